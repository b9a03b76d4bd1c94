/*
 * Registers two product-service methods in the dispatch table; their bodies leave the response
 * untouched, so each call answers with its default-constructed response message.
 */
#include "simulator/services/ProductService.h"

#include "simulator/services/ServiceTable.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

void ProductService::Register(ServiceTable& t) {
  const std::string s = "ProductService";
  // The table keeps this pointer for every call, so the service must outlive the table.
  t.Bind(s, "ShowPopupMessage", this, &ProductService::ShowPopupMessage);
  t.Bind(s, "PreventActivity", this, &ProductService::PreventActivity);
}

void ProductService::ShowPopupMessage(const MP::Orlune::ShowPopupMessageRequest&,
                                      MP::Orlune::ShowPopupMessageResponse&) {}

void ProductService::PreventActivity(const MP::Orlune::PreventActivityRequest&,
                                     MP::Orlune::PreventActivityResponse&) {}

} // namespace Aldervine::Simulator
