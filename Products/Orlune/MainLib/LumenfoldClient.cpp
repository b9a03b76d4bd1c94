#include "Products/Orlune/MainLib/LumenfoldClient.h"

#include "core/Util/Logger.h"

#include "ProductMessages.mrpc.h"

#include "library/mrpc/mrpc.h"

#include <exception>

namespace Aldervine::Orlune {

LumenfoldClient::LumenfoldClient() = default;

LumenfoldClient::~LumenfoldClient() {
  CloseAndStopThread();
  mProductService.reset();
}

void LumenfoldClient::RegisterAdditionalServices() {
  mProductService.reset(new MirxProtocolMessage::Orlune::ProductService_Stub(
      GetRpcApplication()->create_rpc_channel(GetRpcEndpoint()), true));
}

void LumenfoldClient::ShowPopupMessage(const char* text, int timeMs) {
  if (!mProductService)
    return;
  MirxProtocolMessage::Orlune::ShowPopupMessageRequest request;
  request.set_text(text != nullptr ? text : "");
  request.set_time_ms(timeMs);
  MirxProtocolMessage::Orlune::ShowPopupMessageResponse response;
  try {
    mProductService->ShowPopupMessage(request, &response, static_cast<long>(GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("LumenfoldClient::ShowPopupMessage. MRPC Error: %s\n", e.what());
  }
}

void LumenfoldClient::PreventActivity(bool prevent) {
  if (!mProductService)
    return;
  MirxProtocolMessage::Orlune::PreventActivityRequest request;
  request.set_prevent(prevent);
  MirxProtocolMessage::Orlune::PreventActivityResponse response;
  try {
    mProductService->PreventActivity(request, &response, static_cast<long>(GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("LumenfoldClient::PreventActivity. MRPC Error: %s\n", e.what());
  }
}

} // namespace Aldervine::Orlune
