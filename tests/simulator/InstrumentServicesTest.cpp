// The simulated instrument's client, object, descriptor, undo, file-system and
// product services, called without a transport.

#include "InstrumentTestSupport.h"

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "ProductMessages.pb.h"

#include <set>

namespace {

using namespace simtest;
using Aldervine::Simulator::Instrument;
using Aldervine::Simulator::InstrumentOptions;
using Aldervine::Simulator::RpcReply;

class InstrumentServices : public ::testing::Test {
protected:
  // The sink is declared before the instrument (see the members below), so it is built before the
  // instrument takes a reference to it.
  InstrumentServices() : instrument(Options(), sink) {}
  static InstrumentOptions Options() {
    InstrumentOptions o;
    o.items = 200;
    return o;
  }
  // Looks an object up by path; the overload below looks it up by id.
  MP::GetDigestResponse Digest(const std::string& path) {
    MP::GetDigestRequest q;
    q.mutable_object_path()->set_path(path);
    return Call<MP::GetDigestResponse>(instrument, "ObjectService", "GetDigest", q);
  }
  MP::GetDigestResponse Digest(int64_t id) {
    MP::GetDigestRequest q;
    q.mutable_object_path()->set_id(id);
    return Call<MP::GetDigestResponse>(instrument, "ObjectService", "GetDigest", q);
  }

  RecordingSink sink;
  Instrument instrument;
};

TEST_F(InstrumentServices, IdentifiesAndRegistersClients) {
  auto id = Call<MP::ClientIdentifyServerResponse>(instrument, "ClientService", "IdentifyServer",
                                                   MP::ClientIdentifyServerRequest());
  // The identification the instrument reports until SetIdentification changes it.
  EXPECT_EQ(id.api_name(), "Aldervine Development");
  EXPECT_EQ(id.api_version(), 1);
  EXPECT_EQ(id.product_name_code(), "v52637");
  EXPECT_EQ(id.product_version(), "1.0.3");

  MP::ClientAddRequest add;
  add.set_name("lumenfold Sound Librarian");
  const auto first = Call<MP::ClientAddResponse>(instrument, "ClientService", "Add", add);
  const auto second = Call<MP::ClientAddResponse>(instrument, "ClientService", "Add", add);
  // Each Add gets a new non-zero client id, even when the name is the same.
  EXPECT_NE(first.client_id(), 0);
  EXPECT_NE(first.client_id(), second.client_id());

  // The next Add answers the result given here.
  instrument.SetAddResponse(0, MP::RESULT_GENERIC_FAILURE);
  EXPECT_EQ(Call<MP::ClientAddResponse>(instrument, "ClientService", "Add", add).result(), MP::RESULT_GENERIC_FAILURE);
  instrument.SetIdentification("Other", 2, "v1", "0.9.9");
  id = Call<MP::ClientIdentifyServerResponse>(instrument, "ClientService", "IdentifyServer",
                                              MP::ClientIdentifyServerRequest());
  // The three fields are joined: "Other" + "v1" + "0.9.9" makes "Otherv10.9.9".
  EXPECT_EQ(id.api_name() + id.product_name_code() + id.product_version(), "Otherv10.9.9");
  // The new product version also shows as the value of the Version object.
  EXPECT_EQ(Digest("|System Preferences|Version|Version").value().string_value(), "0.9.9");

  MP::SetDateTimeRequest when; // 2020-01-01 00:00:05, month counted from 0
  when.set_year(2020);
  when.set_day(1);
  when.set_second(5);
  Call<MP::SetDateTimeResponse>(instrument, "ClientService", "SetDateTime", when);
  // The instrument records each SetDateTime request as received.
  ASSERT_EQ(instrument.DateTimes().size(), 1u);
  // Comparing the serialized form checks every field of the recorded request at once.
  EXPECT_EQ(instrument.DateTimes()[0].SerializeAsString(), std::string("\x08\xE4\x0F\x18\x01\x30\x05", 7));
}

TEST_F(InstrumentServices, CheckpointNoticeFollowsItsReplyUnlessAskedOtherwise) {
  // Drains the notices published while the instrument was built.
  sink.Take();
  // Handle is called directly to get the RpcReply itself, with its payload and afterSent hook.
  RpcReply reply = instrument.Handle("ClientService", "Checkpoint", "");
  MP::CheckpointResponse first;
  ASSERT_TRUE(first.ParseFromString(reply.payload));
  EXPECT_TRUE(sink.Take().empty()); // nothing before the reply is out
  ASSERT_TRUE(reply.afterSent);
  // Running afterSent, as a transport does once the reply is out, is what publishes the checkpoint
  // notice.
  reply.afterSent();
  auto notices = sink.Take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].checkpoint().checkpoint_id(), first.checkpoint_id());

  // With this set, the notice is published inside Handle, and the reply carries no afterSent hook.
  instrument.SetCheckpointBeforeReply(true);
  reply = instrument.Handle("ClientService", "Checkpoint", "");
  MP::CheckpointResponse second;
  ASSERT_TRUE(second.ParseFromString(reply.payload));
  EXPECT_NE(second.checkpoint_id(), first.checkpoint_id());
  EXPECT_FALSE(reply.afterSent);
  notices = sink.Take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].checkpoint().checkpoint_id(), second.checkpoint_id());
}

// Walks the whole tree by id: every digest is one the client accepts.
TEST_F(InstrumentServices, EveryDigestIsConsistent) {
  const auto root = Digest("|");
  EXPECT_EQ(root.full_path(), "|");
  EXPECT_EQ(root.parent_id_size(), 0);
  // Every object id seen so far. A failed insert means one object was reached through two parents.
  std::set<int64_t> ids{root.object_id()};
  // A depth-first walk, using pending as an explicit stack of digests still to visit.
  std::vector<MP::GetDigestResponse> pending{root};
  size_t visited = 0;
  while (!pending.empty()) {
    const auto d = pending.back();
    pending.pop_back();
    ++visited;
    EXPECT_GT(d.object_id(), 1);
    EXPECT_GT(d.undo_manager_id(), 1);
    EXPECT_EQ(d.name().find_first_of("|\n"), std::string::npos) << d.full_path();
    // A descriptor id or a value marks a value object. It must carry a value, and its descriptor
    // id must resolve through ParameterDescriptorService.
    if (d.value_descriptor_id() != 0 || d.has_value()) {
      ASSERT_TRUE(d.has_value()) << d.full_path();
      MP::GetParameterDescriptorDigestRequest q;
      q.set_value_descriptor_id(d.value_descriptor_id());
      EXPECT_EQ(Call<MP::GetParameterDescriptorDigestResponse>(instrument, "ParameterDescriptorService", "GetDigest", q)
                    .result(),
                MP::RESULT_OK)
          << d.full_path();
    }
    for (int i = 0; i < d.child_id_size(); ++i) {
      const auto child = Digest(d.child_id(i));
      ASSERT_EQ(child.result(), MP::RESULT_OK);
      EXPECT_TRUE(ids.insert(child.object_id()).second);
      // The root is special-cased to avoid "||": child "A" of the root is "|A", and its child "B"
      // is "|A|B".
      EXPECT_EQ(child.full_path(), (d.full_path() == "|" ? "" : d.full_path()) + "|" + child.name());
      ASSERT_GE(child.parent_id_size(), 1);
      // parent_id lists ancestors nearest first: the parent at 0, then the parent's own list
      // shifted one place.
      EXPECT_EQ(child.parent_id(0), d.object_id());
      EXPECT_EQ(child.parent_id_size(), d.parent_id_size() + 1);
      for (int k = 0; k < d.parent_id_size(); ++k)
        EXPECT_EQ(child.parent_id(k + 1), d.parent_id(k));
      pending.push_back(child);
    }
  }
  // A lower bound on the tree's size, so an empty or cut-short walk fails.
  EXPECT_GT(visited, 70u);
  for (const char* path : {"|System Preferences", "|lumenfold", "|lumenfold|Set List Select", "|lumenfold|Set List Slot",
                           "|lumenfold|Set List|Name", "|Current Performance|Select", "|System Preferences|Version|Version"})
    EXPECT_EQ(Digest(path).result(), MP::RESULT_OK) << path;
  // The set list always holds 64 slot items.
  EXPECT_EQ(Digest("|lumenfold|Set List|Items").child_id_size(), 64);
  // The slot value starts at -1.
  EXPECT_EQ(Digest("|lumenfold|Set List Slot").value().int_value(), -1);
  EXPECT_EQ(Digest("|nothing").result(), MP::RESULT_NO_OBJECT);

  MP::GetIDRequest getId;
  getId.set_object_path("|lumenfold|Set List Select");
  EXPECT_EQ(Call<MP::GetIDResponse>(instrument, "ObjectService", "GetID", getId).object_id(),
            Digest("|lumenfold|Set List Select").object_id());
  // With the root marked missing, even "|" is not found.
  instrument.SetRootMissing(true);
  EXPECT_EQ(Digest("|").result(), MP::RESULT_NO_OBJECT);
}

TEST_F(InstrumentServices, ValuesChangeOnlyWithTheirNotice) {
  // The digest is read before the sink is drained, so only notices from SetValue are counted.
  const auto slot = Digest("|lumenfold|Set List Slot");
  sink.Take();
  MP::SetValueRequest set;
  set.mutable_object_path()->set_id(slot.object_id());
  set.mutable_value()->set_int_value(5);
  set.set_change_type(MP::OBJECT_CHANGED_INTERNALLY);
  Call<MP::SetValueResponse>(instrument, "ObjectService", "SetValue", set);
  auto notices = sink.Take(); // published inside the call, before its reply
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].object_id(), slot.object_id());
  EXPECT_EQ(notices[0].object_value_changed().value().int_value(), 5);
  // The notice also carries the value as text, "5".
  EXPECT_EQ(notices[0].object_value_changed().value_as_text(), "5");

  MP::SetValueByRelativeStepsRequest steps;
  steps.mutable_object_path()->set_id(slot.object_id());
  steps.set_step(-3);
  steps.set_coarse_change(true); // clamped at the descriptor's minimum
  Call<MP::SetValueByRelativeStepsResponse>(instrument, "ObjectService", "SetValueByRelativeSteps", steps);
  notices = sink.Take();
  ASSERT_EQ(notices.size(), 1u);
  // Starting from 5, three coarse steps down stop at -1.
  EXPECT_EQ(notices[0].object_value_changed().value().int_value(), -1);

  // The same request now targets the Version value, which refuses the change and publishes
  // nothing.
  set.mutable_object_path()->set_path("|System Preferences|Version|Version"); // not editable
  set.mutable_value()->set_string_value("9.9.9");
  EXPECT_NE(Call<MP::SetValueResponse>(instrument, "ObjectService", "SetValue", set).result(), MP::RESULT_OK);
  EXPECT_TRUE(sink.Take().empty());
}

TEST_F(InstrumentServices, SelectingASetListLoadsItsNameAndSlots) {
  const auto& setLists = instrument.Seed().setListRows;
  // At least two set lists are needed, because the second one is selected.
  ASSERT_GE(setLists.size(), 2u);
  sink.Take();
  ASSERT_TRUE(instrument.SelectSetList(setLists[1]));
  const auto notices = sink.Take();
  ASSERT_FALSE(notices.empty());
  // The first notice is the change of the Set List Select value.
  EXPECT_EQ(notices[0].object_id(), Digest("|lumenfold|Set List Select").object_id());
  const std::string listName =
      instrument.WithDatabase([&](const auto& db) { return db.Find(setLists[1])->info.name(); });
  EXPECT_EQ(Digest("|lumenfold|Set List|Name").value().string_value(), listName);
  // Each slot's text is the performance's name, byte for byte.
  const auto items = Digest("|lumenfold|Set List|Items");
  for (int i = 0; i < items.child_id_size(); ++i) {
    const auto item = Digest(items.child_id(i));
    MP::ConvertValueToTextRequest q;
    q.set_value_descriptor_id(item.value_descriptor_id());
    *q.mutable_value() = item.value();
    const auto text = Call<MP::ConvertValueToTextResponse>(instrument, "ParameterDescriptorService",
                                                           "ConvertValueToText", q);
    const std::string name =
        instrument.WithDatabase([&](const auto& db) { return db.Find(item.value().int_64_value())->info.name(); });
    EXPECT_EQ(text.text(), name);
    if (i == items.child_id_size() - 1) { // seeded lists leave the last slots empty
      // The text must match byte for byte, including the leading space.
      EXPECT_EQ(text.text(), " Init Performance");
    }
  }
  // Replaces slot 3 with the last seeded performance. The child ids from the earlier digest still
  // address the same slots.
  ASSERT_TRUE(instrument.ChangeSetListSlot(3, instrument.Seed().performanceRows.back()));
  EXPECT_EQ(Digest(items.child_id(3)).value().int_64_value(), instrument.Seed().performanceRows.back());
}

TEST_F(InstrumentServices, ChildrenAreCreatedRemovedAndRearrangedWithNotices) {
  const auto tracks = Digest("|Current Performance|Tracks");
  // The track list starts with exactly one child.
  ASSERT_EQ(tracks.child_id_size(), 1);
  sink.Take();
  MP::CreateChildRequest create;
  create.mutable_object_path()->set_id(tracks.object_id());
  // Starting at index 0 puts the two new tracks before the existing one, so child 0 is the first
  // created.
  create.set_start_index(0);
  create.set_num_objects(2);
  const auto created = Call<MP::CreateChildResponse>(instrument, "ObjectService", "CreateChildObject", create);
  ASSERT_EQ(created.child_object_id_size(), 2);
  auto notices = sink.Take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].object_child_added().start_index(), created.start_index());
  EXPECT_EQ(notices[0].object_child_added().child_object_id(1), created.child_object_id(1));
  EXPECT_EQ(Digest(tracks.object_id()).child_id(0), created.child_object_id(0));

  MP::RearrangeChildRequest rearrange;
  rearrange.mutable_object_path()->set_id(tracks.object_id());
  // Each entry is the new position of the child at that index. From [c0, c1, old], c0 moves to 2,
  // c1 to 0 and old to 1, giving [c1, old, c0].
  for (int to : {2, 0, 1})
    rearrange.add_index(to);
  Call<MP::RearrangeChildResponse>(instrument, "ObjectService", "RearrangeChildObject", rearrange);
  EXPECT_EQ(sink.Take().at(0).object_child_rearranged().index_size(), 3);
  EXPECT_EQ(Digest(tracks.object_id()).child_id(2), created.child_object_id(0));
  // The list becomes {2, 2, 1}: position 2 appears twice and 0 never does.
  rearrange.set_index(1, 2); // not a permutation
  EXPECT_EQ(Call<MP::RearrangeChildResponse>(instrument, "ObjectService", "RearrangeChildObject", rearrange).result(),
            MP::RESULT_WRONG_PARAMETER);

  MP::DeleteChildRequest remove;
  remove.mutable_object_path()->set_id(tracks.object_id());
  remove.set_start_index(2);
  // With three children, removing two from index 2 would need index 3, which does not exist.
  remove.set_num_objects(2); // past the end: refused, nothing removed
  EXPECT_EQ(Call<MP::DeleteChildResponse>(instrument, "ObjectService", "DeleteChildObject", remove).result(),
            MP::RESULT_WRONG_PARAMETER);
  remove.set_num_objects(1);
  // Removes the child at index 2, c0 after the rearrange, leaving two children.
  Call<MP::DeleteChildResponse>(instrument, "ObjectService", "DeleteChildObject", remove);
  notices = sink.Take();
  ASSERT_GE(notices.size(), 1u);
  EXPECT_EQ(notices[0].object_child_deleted().start_index(), 2);
  EXPECT_EQ(notices[0].object_child_deleted().num_objects(), 1);
  EXPECT_EQ(Digest(tracks.object_id()).child_id_size(), 2);
  EXPECT_EQ(Digest(created.child_object_id(0)).result(), MP::RESULT_NO_OBJECT);
}

TEST_F(InstrumentServices, BuffersRoundTripByteForByte) {
  for (const char* path : {"|System Preferences", "|lumenfold"}) {
    MP::WriteToBufferRequest write;
    write.mutable_object_path()->set_path(path);
    // A round trip of WriteToBuffer, ReadFromBuffer with the same bytes, then WriteToBuffer again
    // must give identical bytes.
    const auto before = Call<MP::WriteToBufferResponse>(instrument, "ObjectService", "WriteToBuffer", write);
    ASSERT_FALSE(before.buffer().empty());
    MP::ReadFromBufferRequest read;
    read.mutable_object_path()->set_path(path);
    read.set_buffer(before.buffer());
    read.set_should_be_undoable(true);
    EXPECT_EQ(Call<MP::ReadFromBufferResponse>(instrument, "ObjectService", "ReadFromBuffer", read).result(),
              MP::RESULT_OK);
    EXPECT_EQ(Call<MP::WriteToBufferResponse>(instrument, "ObjectService", "WriteToBuffer", write).buffer(),
              before.buffer());
    // The same object rejects a buffer it cannot read with a content error.
    read.set_buffer("garbage");
    EXPECT_EQ(Call<MP::ReadFromBufferResponse>(instrument, "ObjectService", "ReadFromBuffer", read).result(),
              MP::RESULT_FILE_CONTENT_ERROR);
  }
  MP::RecallDefaultSettingsRequest recall;
  recall.mutable_object_path()->set_path("|lumenfold");
  // No defaults exist until WriteAsDefaults stores some.
  EXPECT_FALSE(Call<MP::RecallDefaultSettingsResponse>(instrument, "ObjectService", "RecallDefaultSettings", recall)
                   .had_default_settings());
  MP::WriteAsDefaultsRequest defaults;
  defaults.mutable_object_path()->set_path("|lumenfold");
  Call<MP::WriteAsDefaultsResponse>(instrument, "ObjectService", "WriteAsDefaults", defaults);
  EXPECT_TRUE(Call<MP::RecallDefaultSettingsResponse>(instrument, "ObjectService", "RecallDefaultSettings", recall)
                  .had_default_settings());

  // Built with an explicit length of 4, so the leading zero byte is kept; a plain C string would
  // end at that zero.
  const std::string calibration("\x00\x01\xff\x7f", 4);
  MP::SetCalibrationDataRequest setCalibration;
  setCalibration.set_calibration_data(calibration);
  Call<MP::SetCalibrationDataResponse>(instrument, "FileSystemService", "SetCalibrationData", setCalibration);
  EXPECT_EQ(Call<MP::GetCalibrationDataResponse>(instrument, "FileSystemService", "GetCalibrationData",
                                                 MP::GetCalibrationDataRequest())
                .calibration_data(),
            calibration);
}

TEST_F(InstrumentServices, UndoStatusIsPublishedOnEveryChange) {
  // The undo manager that the lumenfold object reports.
  const int64_t undoId = Digest("|lumenfold").undo_manager_id();
  sink.Take();
  MP::BeginNewTransactionRequest begin;
  begin.set_undo_manager_id(undoId);
  begin.set_action_name("Rename");
  Call<MP::BeginNewTransactionResponse>(instrument, "UndoService", "BeginNewTransaction", begin);
  MP::UndoRequest undo;
  undo.set_undo_manager_id(undoId);
  // BeginNewTransaction and Undo each publish one status notice. After the first, "Rename" can be
  // undone; after the second, it can be redone.
  Call<MP::UndoResponse>(instrument, "UndoService", "Undo", undo);
  const auto notices = sink.Take();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].object_id(), undoId);
  EXPECT_TRUE(notices[0].undo_status_changed().status().can_undo());
  EXPECT_EQ(notices[0].undo_status_changed().status().undo_description(), "Rename");
  EXPECT_TRUE(notices[1].undo_status_changed().status().can_redo());

  MP::GetStatusRequest status;
  status.set_undo_manager_id(undoId);
  EXPECT_EQ(Call<MP::GetStatusResponse>(instrument, "UndoService", "GetStatus", status).status().redo_description(),
            "Rename");
  // An undo manager id that no object reported answers RESULT_NO_OBJECT.
  status.set_undo_manager_id(12345678);
  EXPECT_EQ(Call<MP::GetStatusResponse>(instrument, "UndoService", "GetStatus", status).result(),
            MP::RESULT_NO_OBJECT);
}

TEST_F(InstrumentServices, ProductCallsAreLogged) {
  MP::Orlune::ShowPopupMessageRequest popup;
  popup.set_text("Transferring data");
  popup.set_time_ms(-1);
  Call<MP::Orlune::ShowPopupMessageResponse>(instrument, "ProductService", "ShowPopupMessage", popup);
  MP::Orlune::PreventActivityRequest prevent;
  prevent.set_prevent(true);
  Call<MP::Orlune::PreventActivityResponse>(instrument, "ProductService", "PreventActivity", prevent);
  ASSERT_EQ(instrument.Popups().size(), 1u);
  // Each popup is logged with its text and time exactly as sent.
  EXPECT_EQ(instrument.Popups()[0], (std::pair<std::string, int32_t>("Transferring data", -1)));
  EXPECT_EQ(instrument.ActivityLocks(), std::vector<bool>{true});
}

TEST_F(InstrumentServices, UnknownAndUnimplementedCallsAndFaults) {
  // Handle answers four distinct negative codes: for an unknown service, an unknown method,
  // GetProgramFromPool, and GetDigest given these five bytes.
  EXPECT_EQ(instrument.Handle("NoService", "X", "").applicationError, -2);
  EXPECT_EQ(instrument.Handle("ObjectService", "NoMethod", "").applicationError, -3);
  EXPECT_EQ(instrument.Handle("ObjectService", "GetProgramFromPool", "").applicationError, -5);
  EXPECT_EQ(instrument.Handle("ObjectService", "GetDigest", std::string("\x0a\x03\x12\x01\xff", 5)).applicationError, -4);

  instrument.FailNthCall("ClientService.Add", 2, MP::RESULT_GENERIC_FAILURE);
  MP::ClientAddRequest add;
  EXPECT_EQ(Call<MP::ClientAddResponse>(instrument, "ClientService", "Add", add).result(), MP::RESULT_OK);
  const auto failed = Call<MP::ClientAddResponse>(instrument, "ClientService", "Add", add);
  EXPECT_EQ(failed.result(), MP::RESULT_GENERIC_FAILURE);
  // The faulted Add carries no client id.
  EXPECT_EQ(failed.client_id(), 0);
  EXPECT_EQ(Call<MP::ClientAddResponse>(instrument, "ClientService", "Add", add).result(), MP::RESULT_OK);
  // The faulted call is counted along with the two served ones.
  EXPECT_EQ(instrument.CallCount("ClientService.Add"), 3);
}

} // namespace
