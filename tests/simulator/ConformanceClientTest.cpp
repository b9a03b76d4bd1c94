// Conformance cases of the client service.

#include "ConformanceFixture.h"

namespace conformance {

// Every case here has no arrange step and returns an empty Notices, so none of these calls may
// publish a notice.
std::vector<MethodCase> ClientCases() {
  return {
      {"ClientService.IdentifyServer", nullptr,
       [](Conformance& t) {
         MP::ClientIdentifyServerResponse r;
         t.client->IdentifyServer(MP::ClientIdentifyServerRequest(), &r, kDeadline);
         EXPECT_EQ(r.api_name(), "Aldervine Development");
         EXPECT_EQ(r.api_version(), 1);
         EXPECT_EQ(r.product_name_code(), "v52637");
         EXPECT_EQ(r.product_version(), "1.0.3");
         return Notices{};
       }},
      {"ClientService.Add", nullptr,
       [](Conformance& t) {
         MP::ClientAddRequest q;
         q.set_name("lumenfold Sound Librarian");
         MP::ClientAddResponse first, second;
         t.client->Add(q, &first, kDeadline);
         // The same request sent twice must yield two different non-zero ids.
         t.client->Add(q, &second, kDeadline);
         EXPECT_EQ(first.result(), MP::RESULT_OK);
         EXPECT_NE(first.client_id(), 0);
         EXPECT_NE(second.client_id(), first.client_id());
         return Notices{};
       }},
      {"ClientService.Remove", nullptr,
       [](Conformance& t) {
         MP::ClientRemoveRequest q;
         // Id 17 was never added, yet the simulator must still record the removal.
         q.set_client_id(17);
         MP::ClientRemoveResponse r;
         t.client->Remove(q, &r, kDeadline);
         EXPECT_EQ(t.Sim().RemovedClients(), std::vector<int32_t>{17});
         return Notices{};
       }},
      {"ClientService.SetDateTime", nullptr,
       [](Conformance& t) {
         MP::SetDateTimeRequest q; // 2024-03-09 13:45:07, month counted from 0
         q.set_year(2024);
         q.set_month(2);
         q.set_day(9);
         q.set_hour(13);
         q.set_minute(45);
         q.set_second(7);
         MP::SetDateTimeResponse r;
         t.client->SetDateTime(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         const auto recorded = t.Sim().DateTimes();
         // The instrument must keep the request byte for byte, which is checked by comparing the
         // two serializations.
         EXPECT_TRUE(recorded.size() == 1 && recorded[0].SerializeAsString() == q.SerializeAsString());
         return Notices{};
       }},
      {"ClientService.Checkpoint", nullptr,
       [](Conformance& t) {
         MP::CheckpointResponse first, second;
         t.client->Checkpoint(MP::CheckpointRequest(), &first, kDeadline);
         t.client->Checkpoint(MP::CheckpointRequest(), &second, kDeadline);
         EXPECT_NE(first.checkpoint_id(), second.checkpoint_id());
         // The notices come in the order of the calls.
         std::vector<uint32_t> ids;
         // The filter returns true to stop, so Next collects checkpoint ids until two have been
         // seen.
         t.Next([&](const MP::ServerPublishMessage& m) {
           ids.push_back(m.checkpoint().checkpoint_id());
           return ids.size() == 2;
         });
         EXPECT_EQ(ids, (std::vector<uint32_t>{first.checkpoint_id(), second.checkpoint_id()}));
         return Notices{};
       }},
  };
}

} // namespace conformance
