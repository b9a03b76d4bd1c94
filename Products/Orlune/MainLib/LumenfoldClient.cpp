/*
 * Wraps the instrument's product service for the device client. RegisterAdditionalServices builds
 * a stub on a fresh RPC channel and stores it under a mutex. The request methods take a shared
 * copy through GetProductService, so a stub replaced during a call stays alive for that caller.
 * While no stub exists, a request is dropped silently. Otherwise it is sent with the client's RPC
 * timeout, any std::exception it throws is only logged, and the response is never read.
 */
#include "Products/Orlune/MainLib/LumenfoldClient.h"

#include "core/Util/Logger.h"

#include "ProductMessages.mrpc.h"

#include "library/mrpc/mrpc.h"

#include <exception>

namespace Aldervine::Orlune {

LumenfoldClient::LumenfoldClient() = default;

LumenfoldClient::~LumenfoldClient() {
  CloseAndStopThread();
  std::lock_guard<std::mutex> lock(mProductServiceMutex);
  mProductService.reset();
}

void LumenfoldClient::RegisterAdditionalServices() {
  // The channel and stub are built before the lock is taken, so the mutex guards only the pointer
  // swap and stays a leaf.
  auto stub = std::make_shared<MirxProtocolMessage::Orlune::ProductService_Stub>(
      GetRpcApplication()->create_rpc_channel(GetRpcEndpoint()), true);
  std::lock_guard<std::mutex> lock(mProductServiceMutex);
  mProductService = std::move(stub);
}

std::shared_ptr<MirxProtocolMessage::Orlune::ProductService_Stub> LumenfoldClient::GetProductService() const {
  std::lock_guard<std::mutex> lock(mProductServiceMutex);
  return mProductService;
}

void LumenfoldClient::ShowPopupMessage(const char* text, int timeMs) {
  const auto service = GetProductService();
  if (!service)
    return;
  MirxProtocolMessage::Orlune::ShowPopupMessageRequest request;
  // A null text is sent as an empty string, which the header says removes the popup.
  request.set_text(text != nullptr ? text : "");
  request.set_time_ms(timeMs);
  MirxProtocolMessage::Orlune::ShowPopupMessageResponse response;
  try {
    service->ShowPopupMessage(request, &response, static_cast<long>(GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("LumenfoldClient::ShowPopupMessage. MRPC Error: %s\n", e.what());
  }
}

void LumenfoldClient::PreventActivity(bool prevent) {
  const auto service = GetProductService();
  if (!service)
    return;
  MirxProtocolMessage::Orlune::PreventActivityRequest request;
  request.set_prevent(prevent);
  MirxProtocolMessage::Orlune::PreventActivityResponse response;
  try {
    service->PreventActivity(request, &response, static_cast<long>(GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger("LumenfoldClient::PreventActivity. MRPC Error: %s\n", e.what());
  }
}

} // namespace Aldervine::Orlune
