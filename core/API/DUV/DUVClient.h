#pragma once

#include "core/API/Client/Client.h"
#include "core/Util/DeletedAtShutdown.h"

namespace Aldervine {

// The process's one device client: published through sInstance, deleted with
// the other singletons at shutdown, and requiring the platform's API.
class DUVClient : public Client, public DeletedAtShutdown {
public:
  DUVClient();
  ~DUVClient() override;

  const char* GetRequiredApiName() override;
  int GetRequiredApiVersion() override;

  // The one client; null before its construction and after its destruction.
  static DUVClient* sInstance;
  // Set by the first construction, never cleared: a device client is built
  // once per process.
  static bool sHasBeenCreated;
};

} // namespace Aldervine
