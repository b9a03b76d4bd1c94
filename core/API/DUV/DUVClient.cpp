#include "core/API/DUV/DUVClient.h"

#include "core/API/DUV/DUVConstants.h"
#include "core/Util/Logger.h"

namespace Aldervine {

DUVClient* DUVClient::sInstance = nullptr;
bool DUVClient::sHasBeenCreated = false;

DUVClient::DUVClient() {
  // A second device client is a programming error, not a user's doing.
  LF_BUG(sInstance == nullptr);
  LF_BUG(!sHasBeenCreated);
  sInstance = this;
  sHasBeenCreated = true;
}

DUVClient::~DUVClient() {
  CloseAndStopThread();
  sInstance = nullptr;
}

const char* DUVClient::GetRequiredApiName() { return DUVConstants::AldervineApiName; }

int DUVClient::GetRequiredApiVersion() { return 1; }

} // namespace Aldervine
