// The knobs tests drive the simulated instrument with, called without a
// transport: wiping the database, the content faults the backup and restore
// paths need, and the one ordered call log.

#include "InstrumentTestSupport.h"

#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"

#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "ProductMessages.pb.h"

#include <functional>

namespace {

using namespace simtest;
namespace SD = MirxProtocolMessage::SoundDatabase;
using Aldervine::Simulator::DataType::kPerformance;
using Aldervine::Simulator::DataType::kProgram;
using Aldervine::Simulator::DataType::kScale;
using Aldervine::Simulator::Instrument;
using Aldervine::Simulator::InstrumentOptions;
using Aldervine::Simulator::KindQuery;
using Aldervine::Simulator::SoundDatabase;

class InstrumentKnobs : public ::testing::Test {
public:
  // The constructor builds the instrument from the seeded options, then drains the sink. Each test
  // therefore starts with only the notices its own calls publish, not those recorded while the
  // instrument was built.
  InstrumentKnobs() : instrument(Options(), sink) { sink.Take(); }
  static InstrumentOptions Options() {
    InstrumentOptions o;
    // The tests below depend on these seed counts. For example, after the 5 scales are wiped,
    // WipeDatabase must report 20 + 30 + 2 = 52 removed records.
    o.kindCounts = {{kPerformance, 20}, {kProgram, 30}, {kScale, 5}, {Aldervine::Simulator::DataType::kSoundList, 2}};
    return o;
  }
  // Sends one request to SoundLibraryService by method name and decodes the reply as Response, so
  // a test only names the method and the request.
  template <typename Response, typename Request> Response Sl(const char* method, const Request& q) {
    return Call<Response>(instrument, "SoundLibraryService", method, q);
  }
  // A view over the data types (none: every record); 0 when refused.
  MP::CreateViewResponse View(std::vector<SD::DataType> types) {
    MP::CreateViewRequest q;
    // Each listed type is added to the search condition. An empty list leaves the condition with
    // no data type at all.
    for (auto t : types)
      q.mutable_search_condition()->add_data_type(t);
    return Sl<MP::CreateViewResponse>("CreateView", q);
  }
  MP::CountResultsResponse Count(int64_t view) {
    MP::CountResultsRequest q;
    q.set_view_id(view);
    return Sl<MP::CountResultsResponse>("CountResults", q);
  }
  int64_t CountOf(int32_t dataType) {
    // Counts records whose dataType equals the given kind by reading the database through
    // WithDatabase, not through a service call.
    return instrument.WithDatabase([dataType](const SoundDatabase& db) {
      return std::count_if(db.Records().begin(), db.Records().end(),
                           [dataType](const auto& r) { return r.second->dataType == dataType; });
    });
  }

  // Declared before instrument because members are built in declaration order, and the
  // instrument's constructor takes a reference to this sink.
  RecordingSink sink;
  Instrument instrument;
};

// Wiping removes records as a deletion does: 301 on id 1, 305 on the views it
// touched, and row ids that are never handed out again.
TEST_F(InstrumentKnobs, WipesOneKindOrEverythingWithTheirNotices) {
  // Both views are made before any wipe, so the test can check which view receives an update
  // notice.
  const int64_t programs = View({SD::DATA_TYPE_PROGRAM}).view_id();
  const int64_t scales = View({SD::DATA_TYPE_SCALE}).view_id();
  // The row id the database would hand out next, captured before any wipe. The restore at the end
  // must get exactly this id, so no wiped id is reused.
  const int64_t next = instrument.WithDatabase([](const SoundDatabase& db) { return db.NextRowId(); });

  // WipeKind returns how many records it removed: all 5 seeded scales.
  EXPECT_EQ(instrument.WipeKind(kScale), 5);
  EXPECT_EQ(CountOf(kScale), 0);
  EXPECT_EQ(CountOf(kProgram), 30);
  auto notices = sink.Take();
  // Two notices arrive: first the removal on object 1 listing the five ids, then one view update
  // for the scale view only.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].object_id(), 1);
  EXPECT_EQ(Members(notices[0].sound_library_sound_removed().id_range()).size(), 5u);
  EXPECT_EQ(notices[1].object_id(), scales); // the program view is untouched
  EXPECT_TRUE(notices[1].has_sound_database_view_updated());
  // A second wipe finds no scales, returns 0 and publishes nothing.
  EXPECT_EQ(instrument.WipeKind(kScale), 0); // nothing left: nothing published
  EXPECT_TRUE(sink.Take().empty());

  // The scales are already gone, so the rest is 20 performances, 30 programs and 2 sound lists.
  EXPECT_EQ(instrument.WipeDatabase(), 20 + 30 + 2);
  EXPECT_EQ(instrument.WithDatabase([](const SoundDatabase& db) { return db.Size(); }), 0u);
  notices = sink.Take();
  // Only the program view still had records to lose, so it is the one updated after the removal
  // notice.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].object_id(), programs);

  // A restore after the wipe gets new row ids, UUIDs kept.
  MP::ObjectInfo info;
  // Sixteen equal bytes make the UUID that the restore must keep, while the row id is newly
  // assigned.
  info.set_uuid(std::string(16, '\x21'));
  info.set_name("Restored");
  MP::ImportFromBufferRequest import;
  import.add_buffer(Aldervine::Simulator::BuildImage("Program", 2, "", &info));
  const auto imported = Sl<MP::ImportFromBufferResponse>("ImportFromBuffer", import);
  ASSERT_EQ(imported.imported_record_size(), 1);
  // The restored record gets the id captured before both wipes, so no id freed by a wipe is handed
  // out again.
  EXPECT_EQ(imported.imported_record(0).row_id(), next);
}

// One row of the table: how to arrange the instrument, and what CreateView and CountResults over
// programs must answer.
struct KindQueryCase {
  const char* name;
  std::function<void(Instrument&)> arrange;
  int32_t viewResult;  // of CreateView over programs
  int32_t countResult; // of CountResults over that view
  // The count CountResults must report. It is only checked when countResult is not negative.
  int64_t count;
};

// An empty kind answers OK with a count of 0; a failing query answers non-OK.
TEST_F(InstrumentKnobs, AFailingKindQueryIsNotAnEmptyKind) {
  // All cases share one instrument and run in this order. The wipe in "empty kind" is never
  // undone, so every later case also expects a program count of 0, and "served" must come first.
  const std::vector<KindQueryCase> cases = {
      {"served", [](Instrument&) {}, MP::RESULT_OK, MP::RESULT_OK, 30},
      {"empty kind", [](Instrument& i) { i.WipeKind(kProgram); }, MP::RESULT_OK, MP::RESULT_OK, 0},
      {"view refused", [](Instrument& i) { i.FailKindQuery(kProgram, KindQuery::CreateView, MP::RESULT_MEMORY_ERROR); },
       MP::RESULT_MEMORY_ERROR, -1, 0},
      {"count refused",
       [](Instrument& i) { i.FailKindQuery(kProgram, KindQuery::CountResults, MP::RESULT_GENERIC_FAILURE); },
       MP::RESULT_OK, MP::RESULT_GENERIC_FAILURE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(instrument);
    const auto view = View({SD::DATA_TYPE_PROGRAM});
    EXPECT_EQ(view.result(), c.viewResult);
    // A countResult of -1 means CountResults is skipped, because a refused view has no id to count
    // over.
    if (c.countResult >= 0) {
      const auto count = Count(view.view_id());
      EXPECT_EQ(count.result(), c.countResult);
      EXPECT_EQ(count.count(), c.count);
    } else {
      // A refused CreateView answers view id 0.
      EXPECT_EQ(view.view_id(), 0);
    }
    // Other kinds are served as before.
    const auto performances = View({SD::DATA_TYPE_PERFORMANCE});
    // Performances still count 20 in every case, so a fault or wipe on programs never reaches
    // another kind.
    EXPECT_EQ(Count(performances.view_id()).count(), 20);
    // Clears only the faults before the next case; the wiped programs stay wiped.
    instrument.ClearFaults();
  }
}

// One backup or restore call to fault: the method, the result to inject, the action that makes the
// call, and a snapshot of the state it could change.
struct FaultCase {
  // Written as "Service.Method", the same key that FailNthCall and Calls take.
  const char* method;
  int32_t result;
  // Makes one call; returns its result and how many entries it delivered
  // (buffers, row ids, bytes).
  std::function<std::pair<int32_t, size_t>(InstrumentKnobs&, int call)> act;
  // What the instrument holds that the call may change.
  std::function<std::string(InstrumentKnobs&)> state;
};

// Each FaultCase runs in a fresh InstrumentKnobs fixture, with its seeded instrument and helpers.
class FailNth : public InstrumentKnobs, public ::testing::WithParamInterface<FaultCase> {};

// The Nth call answers the chosen result, delivers nothing and changes
// nothing; the calls around it are served.
TEST_P(FailNth, TheNthCallFailsAndChangesNothing) {
  const FaultCase& c = GetParam();
  // Arms only the second call to this method; the first and third calls are served normally.
  instrument.FailNthCall(c.method, 2, c.result);
  const auto first = c.act(*this, 1);
  EXPECT_EQ(first.first, MP::RESULT_OK);
  // The first call must deliver something, so an empty result from the faulted call cannot come
  // from the action itself.
  EXPECT_GT(first.second, 0u);
  // The snapshot is taken after the first call, so only a change made by the faulted call could
  // make it differ.
  const std::string before = c.state(*this);
  const auto failed = c.act(*this, 2);
  EXPECT_EQ(failed.first, c.result);
  EXPECT_EQ(failed.second, 0u);
  EXPECT_EQ(c.state(*this), before);
  // The third call is served again, so the fault fires exactly once.
  const auto third = c.act(*this, 3);
  EXPECT_EQ(third.first, MP::RESULT_OK);
  EXPECT_GT(third.second, 0u);
  // The log holds all three calls. Only the second is marked faulted, and it alone is not
  // Accepted.
  const auto calls = instrument.Calls(c.method);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[1].faulted);
  EXPECT_FALSE(calls[1].Accepted());
  EXPECT_TRUE(calls[2].Accepted());
}

// Summarises the database as its size and next row id. A database of 3 records with next id 10
// gives "3/10", so an import that changed either value would show.
std::string DatabaseState(InstrumentKnobs& t) {
  return t.instrument.WithDatabase([](const SoundDatabase& db) {
    return std::to_string(db.Size()) + "/" + std::to_string(db.NextRowId());
  });
}

// Reads the object's buffer with ObjectService.WriteToBuffer, the call a backup makes. Only the
// buffer is returned; the call's result is not checked.
std::string BufferOf(InstrumentKnobs& t, const char* path) {
  MP::WriteToBufferRequest q;
  q.mutable_object_path()->set_path(path);
  return Call<MP::WriteToBufferResponse>(t.instrument, "ObjectService", "WriteToBuffer", q).buffer();
}

INSTANTIATE_TEST_SUITE_P(
    BackupAndRestoreCalls, FailNth,
    ::testing::Values(
        FaultCase{"SoundLibraryService.ExportToBuffer", MP::RESULT_GENERIC_FAILURE,
                  [](InstrumentKnobs& t, int) {
                    // All seeded performance rows go in one request. The delivered count is the
                    // number of buffers returned.
                    MP::ExportToBufferRequest q; // one batch
                    for (int64_t row : t.instrument.Seed().performanceRows)
                      q.add_row_id(row);
                    const auto r = Call<MP::ExportToBufferResponse>(t.instrument, "SoundLibraryService",
                                                                    "ExportToBuffer", q);
                    return std::pair<int32_t, size_t>(r.result(), r.buffer_size());
                  },
                  DatabaseState},
        FaultCase{"SoundLibraryService.ImportFromBuffer", MP::RESULT_FILE_IO_ERROR,
                  [](InstrumentKnobs& t, int call) {
                    MP::ObjectInfo info;
                    // The UUID's byte is 'a' + call, giving 'b', 'c' and 'd' for calls 1 to 3, so
                    // no two imports share a UUID.
                    info.set_uuid(std::string(16, static_cast<char>('a' + call)));
                    MP::ImportFromBufferRequest q;
                    q.add_buffer(Aldervine::Simulator::BuildImage("Program", 2, "", &info));
                    const auto r = Call<MP::ImportFromBufferResponse>(t.instrument, "SoundLibraryService",
                                                                      "ImportFromBuffer", q);
                    return std::pair<int32_t, size_t>(r.result(), r.imported_record_size());
                  },
                  DatabaseState},
        FaultCase{"SoundLibraryService.GetRowIdsForUuids", MP::RESULT_GENERIC_FAILURE,
                  [](InstrumentKnobs& t, int) {
                    MP::GetRowIdsForUuidsRequest q;
                    // Asks for the seeded init performance's UUID, so a served call must deliver
                    // at least one row id.
                    q.add_uuid(Aldervine::Simulator::kInitPerformanceUuid);
                    const auto r = Call<MP::GetRowIdsForUuidsResponse>(t.instrument, "SoundLibraryService",
                                                                       "GetRowIdsForUuids", q);
                    return std::pair<int32_t, size_t>(r.result(), r.row_id_size());
                  },
                  DatabaseState},
        FaultCase{"FileSystemService.SetCalibrationData", MP::RESULT_GENERIC_FAILURE,
                  [](InstrumentKnobs& t, int call) {
                    MP::SetCalibrationDataRequest q;
                    // Eight bytes, each equal to the call number, so each call sends data
                    // different from the last. The stored check then shows whether this very call
                    // took effect.
                    q.set_calibration_data(std::string(8, static_cast<char>(call)));
                    const auto r = Call<MP::SetCalibrationDataResponse>(t.instrument, "FileSystemService",
                                                                        "SetCalibrationData", q);
                    // Delivers 1 only when the instrument now holds exactly the bytes this call
                    // sent.
                    const bool stored = t.instrument.CalibrationData() == q.calibration_data();
                    return std::pair<int32_t, size_t>(r.result(), stored ? 1 : 0);
                  },
                  [](InstrumentKnobs& t) { return t.instrument.CalibrationData(); }},
        FaultCase{"ObjectService.ReadFromBuffer", MP::RESULT_FILE_CONTENT_ERROR,
                  [](InstrumentKnobs& t, int call) {
                    MP::ReadFromBufferRequest q;
                    q.mutable_object_path()->set_path("|lumenfold");
                    // The payload is call characters 'x' long, so each call's image differs and
                    // the read-back comparison tells the calls apart.
                    q.set_buffer(Aldervine::Simulator::BuildImage("LumenfoldSettings", 0, std::string(call, 'x'), nullptr));
                    const auto r = Call<MP::ReadFromBufferResponse>(t.instrument, "ObjectService", "ReadFromBuffer", q);
                    const bool stored = BufferOf(t, "|lumenfold") == q.buffer();
                    return std::pair<int32_t, size_t>(r.result(), stored ? 1 : 0);
                  },
                  [](InstrumentKnobs& t) { return BufferOf(t, "|lumenfold"); }},
        // Answers OK and delivers no buffer.
        FaultCase{"ObjectService.WriteToBuffer", MP::RESULT_OK,
                  [](InstrumentKnobs& t, int) {
                    // Here the injected result is RESULT_OK. The faulted call can only be told
                    // apart by its empty buffer, and DatabaseState shows it changed nothing.
                    MP::WriteToBufferRequest q;
                    q.mutable_object_path()->set_path("|System Preferences");
                    const auto r = Call<MP::WriteToBufferResponse>(t.instrument, "ObjectService", "WriteToBuffer", q);
                    return std::pair<int32_t, size_t>(r.result(), r.buffer().size());
                  },
                  DatabaseState}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // Test names may hold only letters, digits and underscores, so
      // "SoundLibraryService.ExportToBuffer" becomes "SoundLibraryService_ExportToBuffer".
      std::string name = info.param.method;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

TEST_F(InstrumentKnobs, EveryCallFailsUntilTheFaultsAreCleared) {
  // Unlike FailNthCall, this fault hits every call to the method until ClearFaults is called.
  instrument.FailEveryCall("FileSystemService.SetCalibrationData", MP::RESULT_FILE_IO_ERROR);
  // Captured before any call, so the check after the three failures shows that none of them stored
  // "new".
  const std::string original = instrument.CalibrationData();
  MP::SetCalibrationDataRequest q;
  q.set_calibration_data("new");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Call<MP::SetCalibrationDataResponse>(instrument, "FileSystemService", "SetCalibrationData", q).result(),
              MP::RESULT_FILE_IO_ERROR);
  EXPECT_EQ(instrument.CalibrationData(), original);
  instrument.ClearFaults();
  // Once the faults are cleared, the very same request is served and stored.
  EXPECT_EQ(Call<MP::SetCalibrationDataResponse>(instrument, "FileSystemService", "SetCalibrationData", q).result(),
            MP::RESULT_OK);
  EXPECT_EQ(instrument.CalibrationData(), "new");
}

// The settings objects' buffers as the backup tests read and change them.
TEST_F(InstrumentKnobs, SettingsBuffersCanBeReadAndChanged) {
  for (const char* path : {"|System Preferences", "|lumenfold"}) {
    // ObjectBuffer reads the object's buffer directly. It must match what a client gets from
    // WriteToBuffer.
    const std::string buffer = instrument.ObjectBuffer(path);
    EXPECT_FALSE(buffer.empty()) << path;
    EXPECT_EQ(buffer, BufferOf(*this, path)) << path;
    // SetObjectBuffer replaces the contents as a change made on the panel would, and the
    // client-side buffer follows.
    ASSERT_TRUE(instrument.SetObjectBuffer(path, "changed on the panel"));
    EXPECT_EQ(BufferOf(*this, path), "changed on the panel") << path;
    // Puts the original back before the next path.
    ASSERT_TRUE(instrument.SetObjectBuffer(path, buffer));
  }
  // Not storable, or not there.
  EXPECT_EQ(instrument.ObjectBuffer("|System Preferences|Version|Version"), "");
  EXPECT_FALSE(instrument.SetObjectBuffer("|System Preferences|Version|Version", "x"));
  EXPECT_FALSE(instrument.SetObjectBuffer("|No Such Object", "x"));
}

// Popups, activity locks and every other call, asserted together in order.
TEST_F(InstrumentKnobs, OneOrderedLogOfEveryCall) {
  // Sends the product call and ignores its reply; only the call log is asserted.
  auto prevent = [this](bool on) {
    MP::Orlune::PreventActivityRequest q;
    q.set_prevent(on);
    Call<MP::Orlune::PreventActivityResponse>(instrument, "ProductService", "PreventActivity", q);
  };
  auto popup = [this](const std::string& text) {
    MP::Orlune::ShowPopupMessageRequest q;
    q.set_text(text);
    q.set_time_ms(-1);
    Call<MP::Orlune::ShowPopupMessageResponse>(instrument, "ProductService", "ShowPopupMessage", q);
  };
  prevent(true);
  popup("Backing up");
  MP::ExportToBufferRequest batch;
  batch.add_row_id(instrument.Seed().initPerformanceRow);
  batch.add_row_id(instrument.Seed().performanceRows.back());
  Sl<MP::ExportToBufferResponse>("ExportToBuffer", batch);
  // The count starts at arming. Although one export already ran, the very next export is the one
  // that fails.
  instrument.FailNthCall("SoundLibraryService.ExportToBuffer", 1, MP::RESULT_GENERIC_FAILURE);
  Sl<MP::ExportToBufferResponse>("ExportToBuffer", batch);
  MP::GetCalibrationDataRequest calibration;
  Call<MP::GetCalibrationDataResponse>(instrument, "FileSystemService", "GetCalibrationData", calibration);
  popup("");
  prevent(false);

  const std::string rows = std::to_string(instrument.Seed().initPerformanceRow) + ", " +
                           std::to_string(instrument.Seed().performanceRows.back());
  // The filter keeps every ProductService call plus the one export method, so GetCalibrationData
  // is left out. Faulted entries end with their result and "(fault)", while served ones show no
  // result.
  EXPECT_EQ(instrument.CallTrace({"ProductService", "SoundLibraryService.ExportToBuffer"}),
            (std::vector<std::string>{
                "ProductService.PreventActivity(prevent=true)",
                "ProductService.ShowPopupMessage(text=\"Backing up\", time_ms=-1)",
                "SoundLibraryService.ExportToBuffer(row_id=[" + rows + "])",
                "SoundLibraryService.ExportToBuffer(row_id=[" + rows + "]) -> RESULT_GENERIC_FAILURE (fault)",
                "ProductService.ShowPopupMessage(text=\"\", time_ms=-1)",
                "ProductService.PreventActivity(prevent=false)",
            }));
  // Without a filter all 7 calls appear: two locks, two popups, two exports and one calibration
  // read.
  EXPECT_EQ(instrument.CallTrace().size(), 7u);
  // Popups and activity locks are kept in call order, with their arguments as sent.
  EXPECT_EQ(instrument.Popups(), (std::vector<std::pair<std::string, int32_t>>{{"Backing up", -1}, {"", -1}}));
  EXPECT_EQ(instrument.ActivityLocks(), (std::vector<bool>{true, false}));

  // A reset forgets the calls; the fault plan counts on.
  instrument.FailNthCall("FileSystemService.GetCalibrationData", 2, MP::RESULT_GENERIC_FAILURE);
  // Armed for the second call before the reset. The reset clears the log but not the plan's count,
  // so the first call after it is served and the second fails. CallCount is still 2, because the
  // log restarted.
  instrument.ResetCallLog();
  EXPECT_TRUE(instrument.Calls().empty());
  EXPECT_EQ(instrument.CallCount("ProductService.PreventActivity"), 0);
  EXPECT_TRUE(instrument.Popups().empty());
  EXPECT_TRUE(instrument.ActivityLocks().empty());
  Call<MP::GetCalibrationDataResponse>(instrument, "FileSystemService", "GetCalibrationData", calibration);
  EXPECT_EQ(Call<MP::GetCalibrationDataResponse>(instrument, "FileSystemService", "GetCalibrationData", calibration)
                .result(),
            MP::RESULT_GENERIC_FAILURE);
  EXPECT_EQ(instrument.CallCount("FileSystemService.GetCalibrationData"), 2);
}

} // namespace
