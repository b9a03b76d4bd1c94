// Conformance cases of the object service.

#include "ConformanceFixture.h"

namespace conformance {

// Builds the object-service conformance cases, each a name, an optional setup callable (nullptr
// for none) and a body that makes one call through t.object and checks the result and the
// simulator's state via t.Digest, t.ObjectId and the fixture helpers. Every body returns the
// Notices it expects, as pairs of a notice kind and an object id, and an empty list where the call
// should announce nothing. The helper lambdas declared first wrap recurring requests and are
// captured by the cases that need them. Several cases depend on the seeded tree, such as a track
// list that starts with one child.
std::vector<MethodCase> ObjectCases() {
  // Sends an int value marked as a user action and hands back only the result code, so callers
  // check the outcome and read the value back through a digest themselves.
  auto setValue = [](Conformance& t, const std::string& path, int32_t v) {
    MP::SetValueRequest q;
    *q.mutable_object_path() = Path(path);
    q.mutable_value()->set_int_value(v);
    q.set_change_type(MP::OBJECT_CHANGED_BY_USER_ACTION);
    MP::SetValueResponse r;
    t.object->SetValue(q, &r, kDeadline);
    return r.result();
  };
  // Returns the serialized image of the object at path; the ReadFromBuffer and
  // RecallDefaultSettings cases compare these images byte for byte.
  auto writeToBuffer = [](Conformance& t, const std::string& path) {
    MP::WriteToBufferRequest q;
    *q.mutable_object_path() = Path(path);
    MP::WriteToBufferResponse r;
    t.object->WriteToBuffer(q, &r, kDeadline);
    return r.buffer();
  };
  // Both default-settings helpers are fixed on "|Current Performance", so every case that shares
  // them acts on that one object.
  auto hasDefaults = [](Conformance& t) {
    MP::HasDefaultSettingsRequest q;
    *q.mutable_object_path() = Path("|Current Performance");
    MP::HasDefaultSettingsResponse r;
    t.object->HasDefaultSettings(q, &r, kDeadline);
    return r.has_default_settings();
  };
  auto writeAsDefaults = [](Conformance& t) {
    MP::WriteAsDefaultsRequest q;
    *q.mutable_object_path() = Path("|Current Performance");
    MP::WriteAsDefaultsResponse r;
    t.object->WriteAsDefaults(q, &r, kDeadline);
  };
  // Gives the ids of the track list's children in their current order, taken from its digest, so
  // cases can compare whole orderings.
  auto childNames = [](Conformance& t) {
    const auto digest = t.Digest(Path(kTracks));
    return std::vector<int64_t>(digest.child_id().begin(), digest.child_id().end());
  };
  return {
      {"ObjectService.GetID", nullptr,
       [](Conformance& t) {
         // Each known path must map to an id above 1 that agrees with the fixture's own lookup;
         // the path is streamed into the message so a failure names it.
         for (const std::string path : {"|lumenfold|Set List Slot", "|Current Performance|Select", "|"}) {
           MP::GetIDRequest q;
           q.set_object_path(path);
           MP::GetIDResponse r;
           t.object->GetID(q, &r, kDeadline);
           EXPECT_GT(r.object_id(), 1) << path;
           EXPECT_EQ(r.object_id(), t.ObjectId(path)) << path;
         }
         // An unknown path yields RESULT_NO_OBJECT instead of an id.
         MP::GetIDRequest q;
         q.set_object_path("|No Such Object");
         MP::GetIDResponse r;
         t.object->GetID(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"ObjectService.GetDigest", nullptr,
       [](Conformance& t) -> Notices {
         const auto root = t.Digest(Path("|"));
         EXPECT_EQ(root.full_path(), "|");
         EXPECT_GT(root.undo_manager_id(), 1);
         REQUIRE_GT(root.child_id_size(), 2);
         // The items list is expected to hold 64 children, and its first child checks that
         // full_path joins the parent's path and the child's name with "|".
         const auto items = t.Digest(Path("|lumenfold|Set List|Items"));
         EXPECT_EQ(items.child_id_size(), 64);
         const auto first = t.Digest(Id(items.child_id(0)));
         EXPECT_EQ(first.full_path(), "|lumenfold|Set List|Items|" + first.name());
         // Parents nearest first, up to the root.
         REQUIRE_EQ(first.parent_id_size(), 4);
         // For "|lumenfold|Set List|Items|<name>" the four ancestors are Items, Set List,
         // lumenfold and the root "|", so entry 0 must be Items and entry 3 the root.
         EXPECT_EQ(first.parent_id(0), items.object_id());
         EXPECT_EQ(first.parent_id(3), root.object_id());
         EXPECT_EQ(t.Digest(Path("|System Preferences|Version|Version")).value().string_value(), "1.0.3");
         return Notices{};
       }},
      {"ObjectService.HasDynamicChildren", nullptr,
       [](Conformance& t) {
         // The track list reports dynamic children and "|lumenfold" does not; the path is streamed
         // so a failure shows which one broke.
         for (const auto& [path, dynamic] : {std::pair{kTracks, true}, {std::string("|lumenfold"), false}}) {
           MP::HasDynamicChildrenRequest q;
           *q.mutable_object_path() = Path(path);
           MP::HasDynamicChildrenResponse r;
           t.object->HasDynamicChildren(q, &r, kDeadline);
           EXPECT_EQ(r.has_dynamic_children(), dynamic) << path;
         }
         return Notices{};
       }},
      {"ObjectService.CreateChildObject", nullptr,
       [childNames](Conformance& t) -> Notices {
         const auto before = childNames(t);
         // The two new tracks are expected at start index 1, so they follow the one existing child
         // and the order becomes the old child, then the first and the second new id.
         const auto r = t.CreateTracks(1, 2);
         EXPECT_EQ(r.start_index(), 1);
         REQUIRE_EQ(r.child_object_id_size(), 2);
         const auto after = childNames(t);
         EXPECT_EQ(after, (std::vector<int64_t>{before[0], r.child_object_id(0), r.child_object_id(1)}));
         // One kChildAdded on the track list covers both new children.
         return Notices{{kChildAdded, t.ObjectId(kTracks)}};
       }},
      {"ObjectService.DeleteChildObject", nullptr,
       [childNames](Conformance& t) -> Notices {
         const std::vector<int64_t> existing = childNames(t);
         // The case assumes exactly one track at the start, so deleting one object from index 0
         // empties the list.
         REQUIRE_EQ(existing.size(), 1u);
         const int64_t doomed = existing[0];
         MP::DeleteChildRequest q;
         *q.mutable_object_path() = Path(kTracks);
         q.set_start_index(0);
         q.set_num_objects(1);
         MP::DeleteChildResponse r;
         t.object->DeleteChildObject(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         EXPECT_TRUE(childNames(t).empty());
         q.set_num_objects(1); // nothing left to delete
         // Rerunning the same range on the now empty list must fail with RESULT_WRONG_PARAMETER;
         // the response object is reused, so only this second result is read.
         t.object->DeleteChildObject(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_WRONG_PARAMETER);
         // Only the successful delete appears: kChildRemoved on the parent and kDeleted on the
         // removed child's id, which was captured before the call.
         return Notices{{kChildRemoved, t.ObjectId(kTracks)}, {kDeleted, doomed}};
       }},
      {"ObjectService.RearrangeChildObject", [](Conformance& t) { t.CreateTracks(1, 2); },
       [childNames](Conformance& t) -> Notices {
         // The setup adds two tracks to the one already there, giving three children.
         const auto before = childNames(t);
         REQUIRE_EQ(before.size(), 3u);
         MP::RearrangeChildRequest q;
         *q.mutable_object_path() = Path(kTracks);
         for (int to : {2, 0, 1}) // entry i: the new place of the child now at i
           q.add_index(to);
         MP::RearrangeChildResponse r;
         t.object->RearrangeChildObject(q, &r, kDeadline);
         // With indices {2, 0, 1} the child at 0 moves to 2, the child at 1 to 0 and the child at
         // 2 to 1, so the order reads before[1], before[2], before[0].
         EXPECT_EQ(childNames(t), (std::vector<int64_t>{before[1], before[2], before[0]}));
         return Notices{{kChildRearranged, t.ObjectId(kTracks)}};
       }},
      {"ObjectService.CanCreateChildObject", nullptr,
       [](Conformance& t) {
         // The track list accepts new children and "|lumenfold" does not.
         for (const auto& [path, can] : {std::pair{kTracks, true}, {std::string("|lumenfold"), false}}) {
           MP::CanCreateChildRequest q;
           *q.mutable_object_path() = Path(path);
           MP::CanCreateChildResponse r;
           t.object->CanCreateChildObject(q, &r, kDeadline);
           EXPECT_EQ(r.can_create_child(), can) << path;
         }
         return Notices{};
       }},
      {"ObjectService.CanCreateType", nullptr,
       [](Conformance& t) {
         // Under the track list a "Track" may be created and a "Performance" may not; the type
         // name is streamed on failure.
         for (const auto& [type, can] : {std::pair{"Track", true}, {"Performance", false}}) {
           MP::CanCreateTypeRequest q;
           *q.mutable_object_path() = Path(kTracks);
           q.set_storage_type_name(type);
           MP::CanCreateTypeResponse r;
           t.object->CanCreateType(q, &r, kDeadline);
           EXPECT_EQ(r.can_create_type(), can) << type;
         }
         return Notices{};
       }},
      {"ObjectService.SetValue", nullptr,
       [setValue](Conformance& t) {
         EXPECT_EQ(setValue(t, "|lumenfold|Set List Slot", 5), MP::RESULT_OK);
         // Reading the value back through a digest shows that the write took effect, not only that
         // the call returned OK.
         EXPECT_EQ(t.Digest(Path("|lumenfold|Set List Slot")).value().int_value(), 5);
         // A value that is not editable is refused without a notice.
         EXPECT_EQ(setValue(t, "|System Preferences|Version|Version", 1), MP::RESULT_WRONG_PARAMETER);
         return Notices{{kValueChanged, t.ObjectId("|lumenfold|Set List Slot")}};
       }},
      {"ObjectService.SetValueByRelativeSteps", nullptr,
       [](Conformance& t) {
         const std::string path = "|System Preferences|Display Brightness";
         for (const auto& [coarse, expected] : {std::pair{false, 83}, {true, 100}}) { // 80 + 3, then clipped
           MP::SetValueByRelativeStepsRequest q;
           *q.mutable_object_path() = Path(path);
           // The loop does not reset the value, so the coarse call starts from 83 and its result
           // must stop at 100.
           q.set_step(3);
           q.set_coarse_change(coarse);
           MP::SetValueByRelativeStepsResponse r;
           t.object->SetValueByRelativeSteps(q, &r, kDeadline);
           EXPECT_EQ(t.Digest(Path(path)).value().int_value(), expected);
         }
         // Each of the two calls raises its own kValueChanged on the same object.
         return Notices{{kValueChanged, t.ObjectId(path)}, {kValueChanged, t.ObjectId(path)}};
       }},
      {"ObjectService.SuggestValue", nullptr,
       [](Conformance& t) {
         MP::SuggestValueRequest q;
         *q.mutable_object_path() = Path("|System Preferences|Display Brightness");
         q.mutable_value()->set_int_value(10);
         MP::SuggestValueResponse r;
         // Only the result code is checked and no notice is expected, so the suggested value is
         // never read back.
         t.object->SuggestValue(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         return Notices{};
       }},
      {"ObjectService.SetObjectInfo", nullptr,
       [](Conformance& t) {
         MP::SetObjectInfoRequest q;
         *q.mutable_object_path() = Path("|Current Performance");
         q.mutable_object_info()->set_name("Renamed Live");
         MP::SetObjectInfoResponse r;
         t.object->SetObjectInfo(q, &r, kDeadline);
         // The new name is read back from the digest's object info.
         EXPECT_EQ(t.Digest(Path("|Current Performance")).object_info().name(), "Renamed Live");
         return Notices{{kInfoChanged, t.ObjectId("|Current Performance")}};
       }},
      {"ObjectService.WriteToBuffer", nullptr,
       [writeToBuffer](Conformance& t) {
         ParsedImage parsed;
         std::string error;
         // ParseImage fills error on failure, and that message is streamed into the expectation.
         EXPECT_TRUE(ParseImage(writeToBuffer(t, "|Current Performance"), parsed, error)) << error;
         EXPECT_EQ(parsed.TypeName(), "Performance");
         EXPECT_EQ(parsed.Version(), 2);
         return Notices{};
       }},
      {"ObjectService.ReadFromBuffer", nullptr,
       [writeToBuffer](Conformance& t) {
         // The first buffer is a valid "Performance" image, the second an image of another type
         // and the third a short string; both rejected buffers give RESULT_FILE_CONTENT_ERROR.
         const std::string image = BuildImage("Performance", 2, std::string("\x0a\x03New", 5), nullptr);
         for (const auto& [buffer, result] :
              {std::pair{image, MP::RESULT_OK}, {BuildImage("Program", 2, "", nullptr), MP::RESULT_FILE_CONTENT_ERROR},
               {std::string("Mirx"), MP::RESULT_FILE_CONTENT_ERROR}}) {
           MP::ReadFromBufferRequest q;
           *q.mutable_object_path() = Path("|Current Performance");
           q.set_buffer(buffer);
           MP::ReadFromBufferResponse r;
           t.object->ReadFromBuffer(q, &r, kDeadline);
           EXPECT_EQ(r.result(), result);
         }
         // Because the accepted image is read first, this comparison also shows that the two
         // rejected buffers left the object unchanged.
         EXPECT_EQ(writeToBuffer(t, "|Current Performance"), image); // kept byte for byte
         return Notices{};
       }},
      {"ObjectService.WriteToDatabase", [](Conformance& t) { t.NewView(DataType::kPerformance); },
       [](Conformance& t) {
         // The next row id is read before the write, so the write must use exactly that id.
         const int64_t next = t.Sim().WithDatabase([](const SoundDatabase& db) { return db.NextRowId(); });
         MP::WriteToDatabaseRequest q;
         *q.mutable_object_path() = Path("|Current Performance");
         MP::WriteToDatabaseResponse r;
         t.object->WriteToDatabase(q, &r, kDeadline);
         EXPECT_EQ(r.database_row_id(), next);
         // The live object keeps the new row id in its digest.
         EXPECT_EQ(t.Digest(Path("|Current Performance")).database_row_id(), next);
         // The view of performances is the newest id of the shared id space but one.
         const int64_t view = t.Sim().WithDatabase([](const SoundDatabase& db) { return db.ViewIds().back(); });
         // The setup's performance view is the one that must get kViewUpdated; kSoundAdded carries
         // 1 instead of an id.
         return Notices{{kSoundAdded, 1}, {kViewUpdated, view}, {kDatabaseIdChanged, t.ObjectId("|Current Performance")}};
       }},
      {"ObjectService.CopyFromDatabase", nullptr,
       [](Conformance& t) {
         const int64_t row = t.SomePerformance();
         MP::CopyFromDatabaseRequest q;
         *q.mutable_object_path() = Path("|Current Performance");
         q.set_database_row_id(row);
         MP::CopyFromDatabaseResponse r;
         t.object->CopyFromDatabase(q, &r, kDeadline);
         // The response names the copied record, and the digest then holds the row both as its
         // database row id and as the row it was copied from.
         EXPECT_EQ(r.object_info().name(), t.Record(row).info().name());
         const auto digest = t.Digest(Path("|Current Performance"));
         EXPECT_EQ(digest.database_row_id(), row);
         EXPECT_EQ(digest.copied_from_database_row_id(), row);
         return Notices{{kDatabaseIdChanged, digest.object_id()}};
       }},
      {"ObjectService.HasDefaultSettings", nullptr,
       [hasDefaults, writeAsDefaults](Conformance& t) {
         // The case assumes the performance starts without stored defaults, so the flag must flip
         // only after writeAsDefaults.
         EXPECT_FALSE(hasDefaults(t));
         writeAsDefaults(t);
         EXPECT_TRUE(hasDefaults(t));
         return Notices{};
       }},
      {"ObjectService.WriteAsDefaults", nullptr,
       [hasDefaults, writeAsDefaults](Conformance& t) {
         writeAsDefaults(t);
         EXPECT_TRUE(hasDefaults(t));
         return Notices{};
       }},
      {"ObjectService.RecallDefaultSettings", writeAsDefaults,
       [writeToBuffer](Conformance& t) {
         // The setup stored the defaults, so the current image is exactly what a recall must
         // restore.
         const std::string defaults = writeToBuffer(t, "|Current Performance");
         MP::ReadFromBufferRequest change;
         *change.mutable_object_path() = Path("|Current Performance");
         // Overwriting the object with an empty-payload image first gives the recall something to
         // undo; the result of this read is not checked.
         change.set_buffer(BuildImage("Performance", 2, "", nullptr));
         MP::ReadFromBufferResponse changed;
         t.object->ReadFromBuffer(change, &changed, kDeadline);
         MP::RecallDefaultSettingsRequest q;
         *q.mutable_object_path() = Path("|Current Performance");
         MP::RecallDefaultSettingsResponse r;
         t.object->RecallDefaultSettings(q, &r, kDeadline);
         EXPECT_TRUE(r.had_default_settings());
         // had_default_settings confirms defaults existed, and the byte-for-byte match confirms
         // they were applied.
         EXPECT_EQ(writeToBuffer(t, "|Current Performance"), defaults);
         return Notices{};
       }},
      {"ObjectService.DebugString", nullptr,
       [](Conformance& t) {
         MP::DebugStringRequest q;
         *q.mutable_object_path() = Path("|lumenfold|Set List Slot");
         MP::DebugStringResponse r;
         t.object->DebugString(q, &r, kDeadline);
         // rfind with position 0 only tries a match at offset 0, so this is a starts-with check on
         // the object path.
         EXPECT_EQ(r.debug_string().rfind("|lumenfold|Set List Slot", 0), 0u) << r.debug_string();
         return Notices{};
       }},
      {"ObjectService.CollectModulationTargets", nullptr,
       [](Conformance& t) -> Notices {
         MP::CollectModulationTargetsRequest q;
         *q.mutable_object_path() = Path("|");
         MP::CollectModulationTargetsResponse r;
         t.object->CollectModulationTargets(q, &r, kDeadline);
         // Collecting from the root must find exactly two targets, the first being display
         // brightness and the second carrying a non-zero value descriptor id.
         REQUIRE_EQ(r.digest_size(), 2);
         EXPECT_EQ(r.digest(0).full_path(), "|System Preferences|Display Brightness");
         EXPECT_NE(r.digest(1).value_descriptor_id(), 0);
         return Notices{};
       }},
      {"ObjectService.GetPatchWaveSequenceLaneStatus", nullptr,
       [](Conformance& t) {
         // The simulator's lane count is set before each call, first 6 then 2, so the reply must
         // follow it both up and down while the timing lane stays at 16 steps.
         for (int lanes : {6, 2}) {
           t.Sim().SetLaneStatusCount(lanes);
           MP::GetPatchWaveSequenceLaneStatusRequest q;
           *q.mutable_patch_path() = Path("|Current Performance");
           MP::GetPatchWaveSequenceLaneStatusResponse r;
           t.object->GetPatchWaveSequenceLaneStatus(q, &r, kDeadline);
           EXPECT_EQ(r.value_lane_status_size(), lanes);
           EXPECT_EQ(r.timing_lane_status().num_steps(), 16);
         }
         return Notices{};
       }},
  };
}

} // namespace conformance
