// Conformance cases of the product service.

#include "ConformanceFixture.h"

namespace conformance {

// Builds the product-service conformance cases, each sending one request through t.product and
// checking what the simulator recorded via t.Sim(); neither case expects a notice.
std::vector<MethodCase> ProductCases() {
  return {
      {"ProductService.ShowPopupMessage", nullptr,
       [](Conformance& t) {
         MP::Orlune::ShowPopupMessageRequest q;
         q.set_text("Backing up");
         q.set_time_ms(1500);
         MP::Orlune::ShowPopupMessageResponse r;
         t.product->ShowPopupMessage(q, &r, kDeadline);
         // The popup log must hold exactly the one text and time sent.
         EXPECT_EQ(t.Sim().Popups(), (std::vector<std::pair<std::string, int32_t>>{{"Backing up", 1500}}));
         return Notices{};
       }},
      {"ProductService.PreventActivity", nullptr,
       [](Conformance& t) {
         for (bool prevent : {true, false}) {
           MP::Orlune::PreventActivityRequest q;
           q.set_prevent(prevent);
           MP::Orlune::PreventActivityResponse r;
           t.product->PreventActivity(q, &r, kDeadline);
         }
         // Locks are logged in call order, so prevent then release reads true, false.
         EXPECT_EQ(t.Sim().ActivityLocks(), (std::vector<bool>{true, false}));
         return Notices{};
       }},
  };
}

} // namespace conformance
