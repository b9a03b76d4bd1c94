#pragma once

// The product service: popup messages and the activity lock. The instrument
// only answers; the texts and locks are read from the call log, in order with
// every other call.

#include "ProductMessages.pb.h"

namespace Aldervine::Simulator {

class ServiceTable;

class ProductService {
public:
  void Register(ServiceTable& table);

  void ShowPopupMessage(const MirxProtocolMessage::Orlune::ShowPopupMessageRequest& q,
                        MirxProtocolMessage::Orlune::ShowPopupMessageResponse& r);
  void PreventActivity(const MirxProtocolMessage::Orlune::PreventActivityRequest& q,
                       MirxProtocolMessage::Orlune::PreventActivityResponse& r);
};

} // namespace Aldervine::Simulator
