// Conformance of the simulator to what the device client relies on: every
// method the client's stubs can send goes through those stubs over loopback,
// its reply is checked, and the notices it causes must be published before its
// reply and be exactly those that precede the next checkpoint notice.

#include "simulator/SimulatorServer.h"
#include "simulator/db/ImageCodec.h"
#include "simulator/db/ItemKinds.h"
#include "simulator/db/SeedGenerator.h"

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"
#include "ProductMessages.mrpc.h"
#include "library/mrpc/mrpc.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <algorithm>
#include "NoticeSubscriber.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#ifndef LF_STUB_METHOD_TABLE
#error "LF_STUB_METHOD_TABLE must name core/API/Message/StubMethods.table"
#endif

namespace {

namespace MP = MirxProtocolMessage;
namespace SD = MirxProtocolMessage::SoundDatabase;
using namespace Aldervine::Simulator;
using namespace std::chrono_literals;

constexpr long kDeadline = 5000;

// A notice as (member number, object id).
using Notices = std::vector<std::pair<int, int64_t>>;

// ASSERT for the cases, which return their notices: fail and stop the case.
#define REQUIRE_EQ(a, b)                                                                                          \
  do {                                                                                                            \
    EXPECT_EQ(a, b);                                                                                              \
    if (!((a) == (b)))                                                                                            \
      return Notices{};                                                                                           \
  } while (0)
#define REQUIRE_GT(a, b)                                                                                          \
  do {                                                                                                            \
    EXPECT_GT(a, b);                                                                                              \
    if (!((a) > (b)))                                                                                             \
      return Notices{};                                                                                           \
  } while (0)

MP::ObjectPath Path(const std::string& path) {
  MP::ObjectPath p;
  p.set_path(path);
  return p;
}

MP::ObjectPath Id(int64_t id) {
  MP::ObjectPath p;
  p.set_id(id);
  return p;
}

template <typename R> void SetRange(R* out, int64_t first, int64_t count = 1) {
  out->Add(first);
  out->Add(first + count);
}

class Conformance;

struct MethodCase {
  std::string method; // "Service.Method"
  // Puts the instrument in the state the call needs (its notices are not the call's).
  std::function<void(Conformance&)> arrange;
  // Makes the call through the stub, checks the reply and returns the notices it must cause.
  std::function<Notices(Conformance&)> act;
};

class Conformance : public ::testing::TestWithParam<MethodCase> {
public:
  Conformance() : server(Options()), mApplication(mrpc::application::options{}) {
    server.Start();
    server.Notifications().SetPings(false); // every frame counted below is a notice of a call
    mNotices = std::make_unique<simtest::NoticeSubscriber>(server.NotificationAddress());
    client = Make<MP::ClientService_Stub>();
    event = Make<MP::EventService_Stub>();
    files = Make<MP::FileSystemService_Stub>();
    undo = Make<MP::UndoService_Stub>();
    object = Make<MP::ObjectService_Stub>();
    descriptor = Make<MP::ParameterDescriptorService_Stub>();
    library = Make<MP::SoundLibraryService_Stub>();
    product = Make<MP::Orlune::ProductService_Stub>();
    EXPECT_TRUE(server.Notifications().WaitForSubscriptions(1, 5s));
  }
  ~Conformance() override { server.Stop(false); }

  static ServerOptions Options() {
    ServerOptions o;
    o.port = 0;
    o.instrument.items = 300;
    o.instrument.seed = 7;
    return o;
  }
  template <typename Stub> std::unique_ptr<Stub> Make() {
    return std::make_unique<Stub>(mApplication.create_rpc_channel(server.RpcAddress()), true);
  }

  Instrument& Sim() { return server.GetInstrument(); }
  uint64_t Sent() { return server.Notifications().FramesSent(); }

  // The next notice that passes the filter, within a bound.
  template <typename Filter> std::optional<MP::ServerPublishMessage> Next(Filter filter) {
    return mNotices->Next(filter);
  }
  // Everything published before the notice of a fresh checkpoint.
  Notices UpToCheckpoint() {
    MP::CheckpointResponse r;
    client->Checkpoint(MP::CheckpointRequest(), &r, kDeadline);
    Notices seen;
    const bool found = Next([&](const MP::ServerPublishMessage& m) {
      if (m.has_checkpoint() && m.checkpoint().checkpoint_id() == r.checkpoint_id())
        return true;
      seen.emplace_back(static_cast<int>(m.server_message_type_case()), m.object_id());
      return false;
    }).has_value();
    EXPECT_TRUE(found) << "checkpoint " << r.checkpoint_id() << " never came";
    return seen;
  }

  // Shorthands for state the cases need.
  int64_t ObjectId(const std::string& path) { return Sim().ObjectId(path); }
  MP::GetDigestResponse Digest(const MP::ObjectPath& path) {
    MP::GetDigestRequest q;
    *q.mutable_object_path() = path;
    MP::GetDigestResponse r;
    object->GetDigest(q, &r, kDeadline);
    return r;
  }
  int64_t UndoManager() { return Digest(Path("|lumenfold")).undo_manager_id(); }
  int64_t DescriptorOf(const std::string& path) { return Digest(Path(path)).value_descriptor_id(); }
  int64_t CountOfType(int32_t dataType) {
    return Sim().WithDatabase([dataType](const SoundDatabase& db) {
      return std::count_if(db.Records().begin(), db.Records().end(),
                           [dataType](const auto& r) { return r.second->dataType == dataType; });
    });
  }
  int64_t NewView(int32_t dataType, SD::SortCondition::Key key = SD::SortCondition::KEY_NAME,
                  bool descending = false) {
    MP::CreateViewRequest q;
    q.mutable_search_condition()->add_data_type(static_cast<SD::DataType>(dataType));
    auto* k = q.mutable_sort_condition()->add_sort_key_order();
    k->set_key(key);
    k->set_order(descending ? SD::SortCondition::ORDER_DESCENDING : SD::SortCondition::ORDER_ASCENDING);
    MP::CreateViewResponse r;
    library->CreateView(q, &r, kDeadline);
    return r.view_id();
  }
  std::vector<SD::Record> Page(int64_t view, int64_t offset, int64_t limit) {
    MP::ReadRecordsRequest q;
    q.set_view_id(view);
    q.set_offset(offset);
    q.set_limit(limit);
    MP::ReadRecordsResponse r;
    library->ReadRecords(q, &r, kDeadline);
    return {r.record().begin(), r.record().end()};
  }
  SD::Record Record(int64_t row) {
    MP::ReadRecordRequest q;
    q.set_row_id(row);
    MP::ReadRecordResponse r;
    library->ReadRecord(q, &r, kDeadline);
    return r.record();
  }
  std::string Export(int64_t row) {
    MP::ExportToBufferRequest q;
    q.add_row_id(row);
    MP::ExportToBufferResponse r;
    library->ExportToBuffer(q, &r, kDeadline);
    return r.buffer_size() == 1 ? r.buffer(0) : std::string();
  }
  MP::ImportFromBufferResponse Import(const std::string& image, bool makeUnique, bool dryRun = false) {
    MP::ImportFromBufferRequest q;
    q.add_buffer(image);
    q.set_make_unique(makeUnique);
    q.set_dry_run(dryRun);
    MP::ImportFromBufferResponse r;
    library->ImportFromBuffer(q, &r, kDeadline);
    return r;
  }
  // A row of a performance other than the Init Performance.
  int64_t SomePerformance() { return Sim().Seed().performanceRows.at(3); }
  void WriteFile(const std::string& path, const std::string& bytes, uint64_t offset = 0) {
    MP::WriteFileRequest q;
    q.set_file_path(path);
    q.set_buffer(bytes);
    q.set_file_offset_bytes(offset);
    MP::WriteFileResponse r;
    files->WriteFile(q, &r, kDeadline);
    EXPECT_EQ(r.result(), MP::RESULT_OK);
  }
  void BeginTransaction(const std::string& name) {
    MP::BeginNewTransactionRequest q;
    q.set_undo_manager_id(UndoManager());
    q.set_action_name(name);
    MP::BeginNewTransactionResponse r;
    undo->BeginNewTransaction(q, &r, kDeadline);
  }
  MP::UndoStatus UndoStatus() {
    MP::GetStatusRequest q;
    q.set_undo_manager_id(UndoManager());
    MP::GetStatusResponse r;
    undo->GetStatus(q, &r, kDeadline);
    return r.status();
  }
  void UndoOnce() {
    MP::UndoRequest q;
    q.set_undo_manager_id(UndoManager());
    MP::UndoResponse r;
    undo->Undo(q, &r, kDeadline);
  }
  MP::CreateChildResponse CreateTracks(int start, int count) {
    MP::CreateChildRequest q;
    *q.mutable_object_path() = Path("|Current Performance|Tracks");
    q.set_start_index(start);
    q.set_num_objects(count);
    MP::CreateChildResponse r;
    object->CreateChildObject(q, &r, kDeadline);
    return r;
  }

  SimulatorServer server;
  std::unique_ptr<MP::ClientService_Stub> client;
  std::unique_ptr<MP::EventService_Stub> event;
  std::unique_ptr<MP::FileSystemService_Stub> files;
  std::unique_ptr<MP::UndoService_Stub> undo;
  std::unique_ptr<MP::ObjectService_Stub> object;
  std::unique_ptr<MP::ParameterDescriptorService_Stub> descriptor;
  std::unique_ptr<MP::SoundLibraryService_Stub> library;
  std::unique_ptr<MP::Orlune::ProductService_Stub> product;

private:
  mrpc::application mApplication;
  std::unique_ptr<simtest::NoticeSubscriber> mNotices;
};

// Member numbers of the notices.
constexpr int kDeleted = 20, kValueChanged = 41, kInfoChanged = 43, kDatabaseIdChanged = 44, kChildAdded = 61,
              kChildRemoved = 62, kChildRearranged = 64, kUndoStatus = 100, kSoundAdded = 300, kSoundRemoved = 301,
              kSoundChanged = 302, kViewUpdated = 305, kPreloadChanged = 306;

const std::string kTracks = "|Current Performance|Tracks";

// ---------------------------------------------------------------------------

// Test names show the method, not the bytes of the case.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.method; }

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
         t.client->Add(q, &second, kDeadline);
         EXPECT_EQ(first.result(), MP::RESULT_OK);
         EXPECT_NE(first.client_id(), 0);
         EXPECT_NE(second.client_id(), first.client_id());
         return Notices{};
       }},
      {"ClientService.Remove", nullptr,
       [](Conformance& t) {
         MP::ClientRemoveRequest q;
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
         t.Next([&](const MP::ServerPublishMessage& m) {
           ids.push_back(m.checkpoint().checkpoint_id());
           return ids.size() == 2;
         });
         EXPECT_EQ(ids, (std::vector<uint32_t>{first.checkpoint_id(), second.checkpoint_id()}));
         return Notices{};
       }},
  };
}

std::vector<MethodCase> EventCases() {
  // Each note or MIDI message is recorded as sent; values outside MIDI's range are refused.
  auto note = [](bool on) {
    return [on](Conformance& t) {
      for (int n : {60, 128}) {
        if (on) {
          MP::NoteOnRequest q;
          q.set_note(n);
          q.set_velocity(100);
          MP::NoteOnResponse r;
          t.event->NoteOn(q, &r, kDeadline);
          EXPECT_EQ(r.result(), n == 60 ? MP::RESULT_OK : MP::RESULT_WRONG_PARAMETER);
        } else {
          MP::NoteOffRequest q;
          q.set_note(n);
          MP::NoteOffResponse r;
          t.event->NoteOff(q, &r, kDeadline);
          EXPECT_EQ(r.result(), n == 60 ? MP::RESULT_OK : MP::RESULT_WRONG_PARAMETER);
        }
      }
      EXPECT_EQ(t.Sim().Calls(on ? "EventService.NoteOn" : "EventService.NoteOff").size(), 2u);
      return Notices{};
    };
  };
  return {
      {"EventService.NoteOn", nullptr, note(true)},
      {"EventService.NoteOff", nullptr, note(false)},
      {"EventService.RawMidiMessage", nullptr,
       [](Conformance& t) {
         MP::RawMidiMessageRequest q;
         q.set_midi_message(std::string("\xB0\x07\x64", 3));
         MP::RawMidiMessageResponse r;
         t.event->RawMidiMessage(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         const auto calls = t.Sim().Calls("EventService.RawMidiMessage");
         EXPECT_TRUE(calls.size() == 1 && calls[0].request == q.SerializeAsString());
         return Notices{};
       }},
  };
}

std::vector<MethodCase> FileSystemCases() {
  auto list = [](Conformance& t, const std::string& folder) {
    MP::GetFileListRequest q;
    q.set_folder_path(folder);
    q.set_recurse_directories(true);
    MP::GetFileListResponse r;
    t.files->GetFileList(q, &r, kDeadline);
    std::string text;
    std::function<void(const google::protobuf::RepeatedPtrField<MP::GetFileListResponse::FileNode>&)> walk =
        [&](const auto& nodes) {
          for (const auto& n : nodes) {
            text += n.name() + (n.is_folder() ? "/(" : " ");
            walk(n.child_node());
            text += n.is_folder() ? ") " : "";
          }
        };
    walk(r.file_node());
    return text;
  };
  auto empty = [](auto call) {
    return [call](Conformance& t) {
      EXPECT_EQ(call(t), MP::RESULT_OK);
      return Notices{};
    };
  };
  return {
      {"FileSystemService.GetExternalRootPath", nullptr,
       [](Conformance& t) {
         MP::GetExternalRootPathResponse r;
         t.files->GetExternalRootPath(MP::GetExternalRootPathRequest(), &r, kDeadline);
         EXPECT_EQ(r.root_path(), "/media/usb");
         return Notices{};
       }},
      {"FileSystemService.GetFileList",
       [](Conformance& t) {
         t.WriteFile("/media/usb/a/b.txt", "b");
         t.WriteFile("/media/usb/a/c/d.bin", "d");
       },
       [list](Conformance& t) {
         EXPECT_EQ(list(t, "/media/usb/a"), "b.txt c/(d.bin ) ");
         return Notices{};
       }},
      {"FileSystemService.Synchronize", nullptr, empty([](Conformance& t) {
         MP::SynchronizeResponse r;
         t.files->Synchronize(MP::SynchronizeRequest(), &r, kDeadline);
         return r.result();
       })},
      {"FileSystemService.WriteGlobalSettings", nullptr, empty([](Conformance& t) {
         MP::WriteGlobalSettingsResponse r;
         t.files->WriteGlobalSettings(MP::WriteGlobalSettingsRequest(), &r, kDeadline);
         return r.result();
       })},
      {"FileSystemService.WriteFile", nullptr,
       [list](Conformance& t) {
         t.WriteFile("/media/usb/x.bin", "abc");
         t.WriteFile("/media/usb/x.bin", "def", 3); // appends at its offset
         MP::WriteFileRequest q;
         q.set_file_path("/media/usb/y.bin");
         q.set_file_offset_bytes(~0ull); // no file is that large
         q.set_buffer("z");
         MP::WriteFileResponse r;
         t.files->WriteFile(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_WRONG_PARAMETER);
         EXPECT_EQ(list(t, "/media/usb"), "x.bin ");
         return Notices{};
       }},
      {"FileSystemService.DeleteFile", [](Conformance& t) { t.WriteFile("/media/usb/gone.txt", "x"); },
       [list](Conformance& t) {
         MP::DeleteFileRequest q;
         q.set_file_path("/media/usb/gone.txt");
         MP::DeleteFileResponse first, second;
         t.files->DeleteFile(q, &first, kDeadline);
         t.files->DeleteFile(q, &second, kDeadline);
         EXPECT_EQ(first.result(), MP::RESULT_OK);
         EXPECT_EQ(second.result(), MP::RESULT_NO_OBJECT);
         EXPECT_EQ(list(t, "/media/usb"), "");
         return Notices{};
       }},
      {"FileSystemService.StartSystemUpdate", nullptr,
       [](Conformance& t) {
         MP::StartSystemUpdateRequest q;
         q.set_updater_path("/media/usb/update.bin");
         MP::StartSystemUpdateResponse missing, started;
         t.files->StartSystemUpdate(q, &missing, kDeadline);
         EXPECT_EQ(missing.result(), MP::RESULT_NO_OBJECT);
         t.WriteFile(q.updater_path(), "image");
         t.files->StartSystemUpdate(q, &started, kDeadline);
         EXPECT_EQ(started.result(), MP::RESULT_OK);
         EXPECT_EQ(started.result_string(), "Update started");
         return Notices{};
       }},
      {"FileSystemService.GetCalibrationData", nullptr,
       [](Conformance& t) {
         MP::GetCalibrationDataResponse r;
         t.files->GetCalibrationData(MP::GetCalibrationDataRequest(), &r, kDeadline);
         EXPECT_EQ(r.calibration_data().size(), 256u);
         EXPECT_EQ(r.calibration_data(), t.Sim().CalibrationData());
         return Notices{};
       }},
      {"FileSystemService.SetCalibrationData", nullptr,
       [](Conformance& t) {
         MP::SetCalibrationDataRequest q;
         q.set_calibration_data(std::string("\0\xff\x01\x80", 4)); // byte exact, zeros included
         MP::SetCalibrationDataResponse r;
         t.files->SetCalibrationData(q, &r, kDeadline);
         MP::GetCalibrationDataResponse back;
         t.files->GetCalibrationData(MP::GetCalibrationDataRequest(), &back, kDeadline);
         EXPECT_EQ(back.calibration_data(), q.calibration_data());
         return Notices{};
       }},
  };
}

std::vector<MethodCase> UndoCases() {
  // Every change of an undo manager's state publishes its new status on its id.
  auto changes = [](std::function<void(Conformance&, int64_t)> call, bool canUndo, bool canRedo) {
    return [call, canUndo, canRedo](Conformance& t) {
      const int64_t manager = t.UndoManager();
      call(t, manager);
      const MP::UndoStatus s = t.UndoStatus();
      EXPECT_EQ(s.can_undo(), canUndo);
      EXPECT_EQ(s.can_redo(), canRedo);
      return Notices{{kUndoStatus, manager}};
    };
  };
  auto begin = [](Conformance& t) { t.BeginTransaction("Edit"); };
  auto beginAndUndo = [](Conformance& t) {
    t.BeginTransaction("Edit");
    t.UndoOnce();
  };
  return {
      {"UndoService.GetStatus", begin,
       [](Conformance& t) {
         const MP::UndoStatus s = t.UndoStatus();
         EXPECT_TRUE(s.can_undo());
         EXPECT_EQ(s.undo_description(), "Edit");
         EXPECT_TRUE(s.is_dirty());
         MP::GetStatusRequest q;
         q.set_undo_manager_id(0x7FFFFFFF);
         MP::GetStatusResponse r;
         t.undo->GetStatus(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"UndoService.BeginNewTransaction", nullptr,
       changes([](Conformance& t, int64_t) { t.BeginTransaction("Edit"); }, true, false)},
      {"UndoService.Undo", begin, changes([](Conformance& t, int64_t) { t.UndoOnce(); }, false, true)},
      {"UndoService.Redo", beginAndUndo, changes([](Conformance& t, int64_t manager) {
         MP::RedoRequest q;
         q.set_undo_manager_id(manager);
         MP::RedoResponse r;
         t.undo->Redo(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
       }, true, false)},
      {"UndoService.ClearFutureTransactions", beginAndUndo, changes([](Conformance& t, int64_t manager) {
         MP::ClearFutureTransactionsRequest q;
         q.set_undo_manager_id(manager);
         MP::ClearFutureTransactionsResponse r;
         t.undo->ClearFutureTransactions(q, &r, kDeadline);
       }, false, false)},
      {"UndoService.ClearUndoHistory", begin, changes([](Conformance& t, int64_t manager) {
         MP::ClearUndoHistoryRequest q;
         q.set_undo_manager_id(manager);
         MP::ClearUndoHistoryResponse r;
         t.undo->ClearUndoHistory(q, &r, kDeadline);
       }, false, false)},
  };
}

std::vector<MethodCase> ObjectCases() {
  auto setValue = [](Conformance& t, const std::string& path, int32_t v) {
    MP::SetValueRequest q;
    *q.mutable_object_path() = Path(path);
    q.mutable_value()->set_int_value(v);
    q.set_change_type(MP::OBJECT_CHANGED_BY_USER_ACTION);
    MP::SetValueResponse r;
    t.object->SetValue(q, &r, kDeadline);
    return r.result();
  };
  auto writeToBuffer = [](Conformance& t, const std::string& path) {
    MP::WriteToBufferRequest q;
    *q.mutable_object_path() = Path(path);
    MP::WriteToBufferResponse r;
    t.object->WriteToBuffer(q, &r, kDeadline);
    return r.buffer();
  };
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
  auto childNames = [](Conformance& t) {
    const auto digest = t.Digest(Path(kTracks));
    return std::vector<int64_t>(digest.child_id().begin(), digest.child_id().end());
  };
  return {
      {"ObjectService.GetID", nullptr,
       [](Conformance& t) {
         for (const std::string path : {"|lumenfold|Set List Slot", "|Current Performance|Select", "|"}) {
           MP::GetIDRequest q;
           q.set_object_path(path);
           MP::GetIDResponse r;
           t.object->GetID(q, &r, kDeadline);
           EXPECT_GT(r.object_id(), 1) << path;
           EXPECT_EQ(r.object_id(), t.ObjectId(path)) << path;
         }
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
         const auto items = t.Digest(Path("|lumenfold|Set List|Items"));
         EXPECT_EQ(items.child_id_size(), 64);
         const auto first = t.Digest(Id(items.child_id(0)));
         EXPECT_EQ(first.full_path(), "|lumenfold|Set List|Items|" + first.name());
         // Parents nearest first, up to the root.
         REQUIRE_EQ(first.parent_id_size(), 4);
         EXPECT_EQ(first.parent_id(0), items.object_id());
         EXPECT_EQ(first.parent_id(3), root.object_id());
         EXPECT_EQ(t.Digest(Path("|System Preferences|Version|Version")).value().string_value(), "1.0.3");
         return Notices{};
       }},
      {"ObjectService.HasDynamicChildren", nullptr,
       [](Conformance& t) {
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
         const auto r = t.CreateTracks(1, 2);
         EXPECT_EQ(r.start_index(), 1);
         REQUIRE_EQ(r.child_object_id_size(), 2);
         const auto after = childNames(t);
         EXPECT_EQ(after, (std::vector<int64_t>{before[0], r.child_object_id(0), r.child_object_id(1)}));
         return Notices{{kChildAdded, t.ObjectId(kTracks)}};
       }},
      {"ObjectService.DeleteChildObject", nullptr,
       [childNames](Conformance& t) -> Notices {
         const std::vector<int64_t> existing = childNames(t);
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
         t.object->DeleteChildObject(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_WRONG_PARAMETER);
         return Notices{{kChildRemoved, t.ObjectId(kTracks)}, {kDeleted, doomed}};
       }},
      {"ObjectService.RearrangeChildObject", [](Conformance& t) { t.CreateTracks(1, 2); },
       [childNames](Conformance& t) -> Notices {
         const auto before = childNames(t);
         REQUIRE_EQ(before.size(), 3u);
         MP::RearrangeChildRequest q;
         *q.mutable_object_path() = Path(kTracks);
         for (int to : {2, 0, 1}) // entry i: the new place of the child now at i
           q.add_index(to);
         MP::RearrangeChildResponse r;
         t.object->RearrangeChildObject(q, &r, kDeadline);
         EXPECT_EQ(childNames(t), (std::vector<int64_t>{before[1], before[2], before[0]}));
         return Notices{{kChildRearranged, t.ObjectId(kTracks)}};
       }},
      {"ObjectService.CanCreateChildObject", nullptr,
       [](Conformance& t) {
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
           q.set_step(3);
           q.set_coarse_change(coarse);
           MP::SetValueByRelativeStepsResponse r;
           t.object->SetValueByRelativeSteps(q, &r, kDeadline);
           EXPECT_EQ(t.Digest(Path(path)).value().int_value(), expected);
         }
         return Notices{{kValueChanged, t.ObjectId(path)}, {kValueChanged, t.ObjectId(path)}};
       }},
      {"ObjectService.SuggestValue", nullptr,
       [](Conformance& t) {
         MP::SuggestValueRequest q;
         *q.mutable_object_path() = Path("|System Preferences|Display Brightness");
         q.mutable_value()->set_int_value(10);
         MP::SuggestValueResponse r;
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
         EXPECT_EQ(t.Digest(Path("|Current Performance")).object_info().name(), "Renamed Live");
         return Notices{{kInfoChanged, t.ObjectId("|Current Performance")}};
       }},
      {"ObjectService.WriteToBuffer", nullptr,
       [writeToBuffer](Conformance& t) {
         ParsedImage parsed;
         std::string error;
         EXPECT_TRUE(ParseImage(writeToBuffer(t, "|Current Performance"), parsed, error)) << error;
         EXPECT_EQ(parsed.TypeName(), "Performance");
         EXPECT_EQ(parsed.Version(), 2);
         return Notices{};
       }},
      {"ObjectService.ReadFromBuffer", nullptr,
       [writeToBuffer](Conformance& t) {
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
         EXPECT_EQ(writeToBuffer(t, "|Current Performance"), image); // kept byte for byte
         return Notices{};
       }},
      {"ObjectService.WriteToDatabase", [](Conformance& t) { t.NewView(DataType::kPerformance); },
       [](Conformance& t) {
         const int64_t next = t.Sim().WithDatabase([](const SoundDatabase& db) { return db.NextRowId(); });
         MP::WriteToDatabaseRequest q;
         *q.mutable_object_path() = Path("|Current Performance");
         MP::WriteToDatabaseResponse r;
         t.object->WriteToDatabase(q, &r, kDeadline);
         EXPECT_EQ(r.database_row_id(), next);
         EXPECT_EQ(t.Digest(Path("|Current Performance")).database_row_id(), next);
         // The view of performances is the newest id of the shared id space but one.
         const int64_t view = t.Sim().WithDatabase([](const SoundDatabase& db) { return db.ViewIds().back(); });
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
         EXPECT_EQ(r.object_info().name(), t.Record(row).info().name());
         const auto digest = t.Digest(Path("|Current Performance"));
         EXPECT_EQ(digest.database_row_id(), row);
         EXPECT_EQ(digest.copied_from_database_row_id(), row);
         return Notices{{kDatabaseIdChanged, digest.object_id()}};
       }},
      {"ObjectService.HasDefaultSettings", nullptr,
       [hasDefaults, writeAsDefaults](Conformance& t) {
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
         const std::string defaults = writeToBuffer(t, "|Current Performance");
         MP::ReadFromBufferRequest change;
         *change.mutable_object_path() = Path("|Current Performance");
         change.set_buffer(BuildImage("Performance", 2, "", nullptr));
         MP::ReadFromBufferResponse changed;
         t.object->ReadFromBuffer(change, &changed, kDeadline);
         MP::RecallDefaultSettingsRequest q;
         *q.mutable_object_path() = Path("|Current Performance");
         MP::RecallDefaultSettingsResponse r;
         t.object->RecallDefaultSettings(q, &r, kDeadline);
         EXPECT_TRUE(r.had_default_settings());
         EXPECT_EQ(writeToBuffer(t, "|Current Performance"), defaults);
         return Notices{};
       }},
      {"ObjectService.DebugString", nullptr,
       [](Conformance& t) {
         MP::DebugStringRequest q;
         *q.mutable_object_path() = Path("|lumenfold|Set List Slot");
         MP::DebugStringResponse r;
         t.object->DebugString(q, &r, kDeadline);
         EXPECT_EQ(r.debug_string().rfind("|lumenfold|Set List Slot", 0), 0u) << r.debug_string();
         return Notices{};
       }},
      {"ObjectService.CollectModulationTargets", nullptr,
       [](Conformance& t) -> Notices {
         MP::CollectModulationTargetsRequest q;
         *q.mutable_object_path() = Path("|");
         MP::CollectModulationTargetsResponse r;
         t.object->CollectModulationTargets(q, &r, kDeadline);
         REQUIRE_EQ(r.digest_size(), 2);
         EXPECT_EQ(r.digest(0).full_path(), "|System Preferences|Display Brightness");
         EXPECT_NE(r.digest(1).value_descriptor_id(), 0);
         return Notices{};
       }},
      {"ObjectService.GetPatchWaveSequenceLaneStatus", nullptr,
       [](Conformance& t) {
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

std::vector<MethodCase> DescriptorCases() {
  // The descriptors of "Display Brightness" (integer 0..100, modulated by the
  // clock) and "Clock Source" (string list "Internal", "MIDI", "USB" from 1).
  const std::string brightness = "|System Preferences|Display Brightness";
  const std::string clock = "|System Preferences|Clock Source";
  auto value = [](int32_t v) {
    MP::Value out;
    out.set_int_value(v);
    return out;
  };
  return {
      {"ParameterDescriptorService.GetDigest", nullptr,
       [brightness](Conformance& t) {
         MP::GetParameterDescriptorDigestRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         MP::GetParameterDescriptorDigestResponse r;
         t.descriptor->GetDigest(q, &r, kDeadline);
         EXPECT_EQ(r.value_descriptor().name(), "Brightness");
         EXPECT_EQ(r.value_descriptor().max_value().int_value(), 100);
         return Notices{};
       }},
      {"ParameterDescriptorService.GetMultipleDigests", nullptr,
       [brightness, clock](Conformance& t) -> Notices {
         MP::GetParameterDescriptorMultipleDigestsRequest q;
         q.add_value_descriptor_id(t.DescriptorOf(brightness));
         q.add_value_descriptor_id(t.DescriptorOf(clock));
         q.add_value_descriptor_id(0x7FFFFFFF);
         MP::GetParameterDescriptorMultipleDigestsResponse r;
         t.descriptor->GetMultipleDigests(q, &r, kDeadline);
         REQUIRE_EQ(r.digest_size(), 3); // one per id asked, in order
         EXPECT_EQ(r.digest(1).string_list_value_size(), 3);
         EXPECT_EQ(r.digest(2).result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"ParameterDescriptorService.IsValidValue", nullptr,
       [brightness, value](Conformance& t) {
         for (const auto& [v, valid] : {std::pair{50, true}, {101, false}}) {
           MP::IsValidValueRequest q;
           q.set_value_descriptor_id(t.DescriptorOf(brightness));
           *q.mutable_value() = value(v);
           MP::IsValidValueResponse r;
           t.descriptor->IsValidValue(q, &r, kDeadline);
           EXPECT_EQ(r.is_valid(), valid) << v;
         }
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertValueToText", nullptr,
       [clock, value](Conformance& t) {
         MP::ConvertValueToTextRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(clock));
         *q.mutable_value() = value(2);
         MP::ConvertValueToTextResponse r;
         t.descriptor->ConvertValueToText(q, &r, kDeadline);
         EXPECT_EQ(r.text(), "MIDI");
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertTextToValue", nullptr,
       [clock](Conformance& t) {
         for (const auto& [text, expected] : {std::pair{"USB", 3}, {"Nope", -1}}) {
           MP::ConvertTextToValueRequest q;
           q.set_value_descriptor_id(t.DescriptorOf(clock));
           q.set_text(text);
           MP::ConvertTextToValueResponse r;
           t.descriptor->ConvertTextToValue(q, &r, kDeadline);
           if (expected < 0)
             EXPECT_EQ(r.result(), MP::RESULT_WRONG_PARAMETER);
           else
             EXPECT_EQ(r.value().int_value(), expected);
         }
         return Notices{};
       }},
      {"ParameterDescriptorService.IsAssociatedLeafObject", nullptr,
       [clock, brightness](Conformance& t) {
         MP::IsAssociatedLeafObjectRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(clock));
         q.set_object_id(t.ObjectId(brightness));
         MP::IsAssociatedLeafObjectResponse r;
         t.descriptor->IsAssociatedLeafObject(q, &r, kDeadline);
         EXPECT_TRUE(r.is_leaf());
         return Notices{};
       }},
      {"ParameterDescriptorService.GetModulationSourceObject", nullptr,
       [brightness, clock](Conformance& t) {
         MP::GetModulationSourceObjectRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         q.set_source_id(1);
         MP::GetModulationSourceObjectResponse r;
         t.descriptor->GetModulationSourceObject(q, &r, kDeadline);
         EXPECT_EQ(r.object_id(), t.ObjectId(clock));
         return Notices{};
       }},
      {"ParameterDescriptorService.GetValueGroup", nullptr,
       [clock, value](Conformance& t) {
         MP::GetValueGroupRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(clock));
         *q.mutable_value() = value(2);
         MP::GetValueGroupResponse r;
         t.descriptor->GetValueGroup(q, &r, kDeadline);
         EXPECT_EQ(r.value_group(), 1);
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertValueToStorage", nullptr,
       [brightness, value](Conformance& t) {
         MP::ConvertValueToStorageRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         *q.mutable_value() = value(42);
         MP::ConvertValueToStorageResponse r;
         t.descriptor->ConvertValueToStorage(q, &r, kDeadline);
         EXPECT_EQ(r.value().int_value(), 42);
         return Notices{};
       }},
      {"ParameterDescriptorService.ConvertValueFromStorage", nullptr,
       [brightness, value](Conformance& t) {
         MP::ConvertValueFromStorageRequest q;
         q.set_value_descriptor_id(t.DescriptorOf(brightness));
         *q.mutable_value() = value(42);
         MP::ConvertValueFromStorageResponse r;
         t.descriptor->ConvertValueFromStorage(q, &r, kDeadline);
         EXPECT_EQ(r.value().int_value(), 42);
         return Notices{};
       }},
  };
}

std::vector<MethodCase> SoundLibraryCases() {
  auto notImplemented = [](auto call) {
    return [call](Conformance& t) {
      EXPECT_EQ(call(t), MP::RESULT_NOT_IMPLEMENTED);
      return Notices{};
    };
  };
  auto ok = [](auto call) {
    return [call](Conformance& t) {
      EXPECT_EQ(call(t), MP::RESULT_OK);
      return Notices{};
    };
  };
  auto performancesView = [](Conformance& t) { t.NewView(DataType::kPerformance); };
  auto viewOf = [](Conformance& t) {
    return t.Sim().WithDatabase([](const SoundDatabase& db) { return db.ViewIds().back(); });
  };
  return {
      {"SoundLibraryService.CreateView", nullptr,
       [](Conformance& t) {
         const int64_t view = t.NewView(DataType::kPerformance);
         EXPECT_GT(view, 1);
         EXPECT_NE(view, t.ObjectId("|")); // one id space with the objects
         MP::CountResultsRequest q;
         q.set_view_id(view);
         MP::CountResultsResponse r;
         t.library->CountResults(q, &r, kDeadline);
         EXPECT_EQ(r.count(), t.CountOfType(DataType::kPerformance));
         return Notices{};
       }},
      {"SoundLibraryService.DeleteView", performancesView,
       [viewOf](Conformance& t) {
         MP::DeleteViewRequest q;
         q.set_view_id(viewOf(t));
         MP::DeleteViewResponse first, second;
         t.library->DeleteView(q, &first, kDeadline);
         t.library->DeleteView(q, &second, kDeadline);
         EXPECT_EQ(first.result(), MP::RESULT_OK);
         EXPECT_EQ(second.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"SoundLibraryService.SetReadColumns", performancesView,
       [viewOf](Conformance& t) {
         for (const auto& [view, result] : {std::pair{viewOf(t), MP::RESULT_OK}, {int64_t{0x7FFFFFFF}, MP::RESULT_NO_OBJECT}}) {
           MP::SetReadColumnsRequest q;
           q.set_view_id(view);
           q.add_read_column(SD::COLUMN_NAME);
           MP::SetReadColumnsResponse r;
           t.library->SetReadColumns(q, &r, kDeadline);
           EXPECT_EQ(r.result(), result);
         }
         return Notices{};
       }},
      {"SoundLibraryService.SetSortCondition", performancesView,
       [viewOf](Conformance& t) -> Notices {
         const int64_t view = viewOf(t);
         MP::SetSortConditionRequest q;
         q.set_view_id(view);
         auto* key = q.mutable_sort_condition()->add_sort_key_order();
         key->set_key(SD::SortCondition::KEY_CREATED_TIME);
         key->set_order(SD::SortCondition::ORDER_DESCENDING);
         MP::SetSortConditionResponse r;
         t.library->SetSortCondition(q, &r, kDeadline);
         const auto page = t.Page(view, 0, 50);
         REQUIRE_EQ(page.size(), 50u);
         for (size_t i = 1; i < page.size(); ++i)
           EXPECT_GE(page[i - 1].info().created_unix_time(), page[i].info().created_unix_time());
         return Notices{{kViewUpdated, view}}; // its listeners re-read it
       }},
      {"SoundLibraryService.SetSearchCondition", performancesView,
       [viewOf](Conformance& t) -> Notices {
         const int64_t view = viewOf(t);
         MP::SetSearchConditionRequest q;
         q.set_view_id(view);
         q.mutable_search_condition()->add_data_type(SD::DATA_TYPE_PERFORMANCE);
         q.mutable_search_condition()->set_keyword("init perf");
         MP::SetSearchConditionResponse r;
         t.library->SetSearchCondition(q, &r, kDeadline);
         const auto page = t.Page(view, 0, 10);
         REQUIRE_EQ(page.size(), 1u);
         EXPECT_EQ(page[0].id(), t.Sim().Seed().initPerformanceRow);
         return Notices{{kViewUpdated, view}};
       }},
      {"SoundLibraryService.CountResults", nullptr,
       [](Conformance& t) {
         for (int32_t type : {DataType::kProgram, DataType::kSoundList}) {
           MP::CountResultsRequest q;
           q.set_view_id(t.NewView(type));
           MP::CountResultsResponse r;
           t.library->CountResults(q, &r, kDeadline);
           EXPECT_EQ(r.count(), t.CountOfType(type)) << type;
         }
         return Notices{};
       }},
      {"SoundLibraryService.ReadRecords", performancesView,
       [viewOf](Conformance& t) -> Notices {
         const auto all = t.Page(viewOf(t), 0, 1000);
         REQUIRE_EQ(static_cast<int64_t>(all.size()), t.CountOfType(DataType::kPerformance));
         auto key = [](const SD::Record& r) { // by name without regard to case, ties by row id
           std::string name = r.info().name();
           std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
           return std::make_pair(name, r.id());
         };
         for (size_t i = 1; i < all.size(); ++i)
           EXPECT_LT(key(all[i - 1]), key(all[i]));
         const auto page = t.Page(viewOf(t), 5, 20);
         REQUIRE_EQ(page.size(), 20u);
         EXPECT_EQ(page[0].id(), all[5].id());
         EXPECT_TRUE(t.Page(viewOf(t), static_cast<int64_t>(all.size()), 20).empty());
         return Notices{};
       }},
      {"SoundLibraryService.GetIndexOfRowID", performancesView,
       [viewOf](Conformance& t) {
         const int64_t view = viewOf(t);
         const auto page = t.Page(view, 0, 8);
         MP::GetIndexOfRowIDRequest q;
         q.set_view_id(view);
         for (int i : {5, 2})
           SetRange(q.mutable_row_id(), page[static_cast<size_t>(i)].id());
         MP::GetIndexOfRowIDResponse r;
         t.library->GetIndexOfRowID(q, &r, kDeadline);
         EXPECT_EQ(std::vector<int32_t>(r.index().begin(), r.index().end()), (std::vector<int32_t>{2, 3, 5, 6}));
         return Notices{};
       }},
      {"SoundLibraryService.GetRowIDOfIndex", performancesView,
       [viewOf](Conformance& t) {
         const int64_t view = viewOf(t);
         const auto page = t.Page(view, 0, 8);
         MP::GetRowIDOfIndexRequest q;
         q.set_view_id(view);
         SetRange(q.mutable_index(), 3, 2);
         MP::GetRowIDOfIndexResponse r;
         t.library->GetRowIDOfIndex(q, &r, kDeadline);
         std::vector<int64_t> expected = {page[3].id(), page[4].id()};
         std::sort(expected.begin(), expected.end());
         std::vector<int64_t> rows;
         for (int i = 0; i + 1 < r.row_id_size(); i += 2)
           for (int64_t v = r.row_id(i); v < r.row_id(i + 1); ++v)
             rows.push_back(v);
         EXPECT_EQ(rows, expected);
         return Notices{};
       }},
      {"SoundLibraryService.GetRowIDVectorOfIndex", performancesView,
       [viewOf](Conformance& t) {
         const int64_t view = viewOf(t);
         const auto page = t.Page(view, 0, 8);
         MP::GetRowIDVectorOfIndexRequest q;
         q.set_view_id(view);
         SetRange(q.mutable_index(), 4, 3);
         MP::GetRowIDVectorOfIndexResponse r;
         t.library->GetRowIDVectorOfIndex(q, &r, kDeadline);
         EXPECT_EQ(std::vector<int64_t>(r.row_id().begin(), r.row_id().end()),
                   (std::vector<int64_t>{page[4].id(), page[5].id(), page[6].id()})); // in index order
         return Notices{};
       }},
      {"SoundLibraryService.GetCollectionMultiSampleList", nullptr, ok([](Conformance& t) {
         MP::GetCollectionMultiSampleListRequest q;
         q.add_from_bank_name("Factory");
         MP::GetCollectionMultiSampleListResponse r;
         t.library->GetCollectionMultiSampleList(q, &r, kDeadline);
         EXPECT_EQ(r.uuid_name_size(), 0); // the simulator holds no multisamples
         return r.result();
       })},
      {"SoundLibraryService.GetRowIdsForUuids", nullptr,
       [](Conformance& t) {
         MP::GetRowIdsForUuidsRequest q;
         q.add_uuid(kInitPerformanceUuid);
         q.add_uuid(std::string(16, '\x7f'));
         MP::GetRowIdsForUuidsResponse r;
         t.library->GetRowIdsForUuids(q, &r, kDeadline);
         EXPECT_EQ(std::vector<int64_t>(r.row_id().begin(), r.row_id().end()),
                   (std::vector<int64_t>{t.Sim().Seed().initPerformanceRow, 0})); // one per UUID asked
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"SoundLibraryService.GetMultiSampleRemapTable", nullptr, ok([](Conformance& t) {
         MP::GetMultiSampleRemapTableResponse r;
         t.library->GetMultiSampleRemapTable(MP::GetMultiSampleRemapTableRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.RemapMultiSampleReferences", nullptr, ok([](Conformance& t) {
         MP::RemapMultiSampleReferencesResponse r;
         t.library->RemapMultiSampleReferences(MP::RemapMultiSampleReferencesRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ImportFile", nullptr, notImplemented([](Conformance& t) {
         MP::ImportFileResponse r;
         t.library->ImportFile(MP::ImportFileRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ImportFolder", nullptr, notImplemented([](Conformance& t) {
         MP::ImportFolderResponse r;
         t.library->ImportFolder(MP::ImportFolderRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ImportFromBuffer", performancesView,
       [viewOf](Conformance& t) -> Notices {
         const std::string image = t.Export(t.SomePerformance());
         // Unchanged on a dry run and on a plain re-import; a copy with make_unique.
         for (const auto& [makeUnique, dryRun] : {std::pair{false, true}, {false, false}, {true, true}}) {
           const auto r = t.Import(image, makeUnique, dryRun);
           EXPECT_EQ(r.imported_record_size(), 1);
           EXPECT_EQ(r.num_records_imported(), makeUnique ? 1 : 0);
           EXPECT_EQ(r.num_records_updated(), 0);
         }
         const auto copy = t.Import(image, true);
         REQUIRE_EQ(copy.imported_record_size(), 1);
         EXPECT_NE(copy.imported_record(0).uuid(), t.Record(t.SomePerformance()).info().uuid());
         EXPECT_EQ(copy.imported_record(0).row_id(), t.Sim().WithDatabase([](const SoundDatabase& db) {
           return db.NextRowId() - 1;
         }));
         return Notices{{kSoundAdded, 1}, {kViewUpdated, viewOf(t)}};
       }},
      {"SoundLibraryService.UpdateObjectInfo", nullptr,
       [](Conformance& t) {
         const int64_t row = t.SomePerformance();
         MP::UpdateObjectInfoRequest q;
         *q.add_object_info() = t.Record(row).info();
         q.mutable_object_info(0)->set_name("Renamed Sound");
         MP::UpdateObjectInfoResponse r;
         t.library->UpdateObjectInfo(q, &r, kDeadline);
         EXPECT_EQ(std::vector<int64_t>(r.updated_row_id_sparse_set().begin(), r.updated_row_id_sparse_set().end()),
                   (std::vector<int64_t>{row, row + 1}));
         // The exported image carries the new metadata.
         ParsedImage parsed;
         std::string error;
         EXPECT_TRUE(ParseImage(t.Export(row), parsed, error));
         EXPECT_EQ(parsed.info.name(), "Renamed Sound");
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.ExportToBuffer", nullptr,
       [](Conformance& t) -> Notices {
         // An image with content the simulator does not know goes back byte for byte.
         MP::ObjectInfo info;
         info.set_uuid(std::string(16, '\x5a'));
         info.set_name("Foreign");
         const std::string payload = std::string("\x0a\x03Odd", 5) + std::string("\xf8\x3e\x07", 3); // + unknown field
         const std::string image = BuildImage("Performance", 2, payload, &info);
         const auto imported = t.Import(image, false);
         REQUIRE_EQ(imported.imported_record_size(), 1);
         EXPECT_EQ(t.Export(imported.imported_record(0).row_id()), image);
         MP::ExportToBufferRequest q;
         q.add_row_id(imported.imported_record(0).row_id());
         q.add_row_id(0x7FFFFFFF);
         MP::ExportToBufferResponse r;
         t.library->ExportToBuffer(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         EXPECT_EQ(r.buffer_size(), 0);
         return Notices{{kSoundAdded, 1}};
       }},
      {"SoundLibraryService.RebuildDatabase", nullptr, notImplemented([](Conformance& t) {
         MP::RebuildDatabaseResponse r;
         t.library->RebuildDatabase(MP::RebuildDatabaseRequest(), &r, kDeadline);
         return r.result();
       })},
      {"SoundLibraryService.ReadRecord", nullptr,
       [](Conformance& t) {
         MP::ReadRecordRequest q;
         q.set_uuid(kInitPerformanceUuid);
         MP::ReadRecordResponse r;
         t.library->ReadRecord(q, &r, kDeadline);
         EXPECT_EQ(r.record().info().name(), "Init Performance");
         EXPECT_EQ(r.record().id(), t.Sim().Seed().initPerformanceRow);
         EXPECT_EQ(t.Record(r.record().id()).info().uuid(), kInitPerformanceUuid);
         q.set_row_id(0x7FFFFFFF);
         t.library->ReadRecord(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"SoundLibraryService.ReadMultipleRecords", nullptr,
       [](Conformance& t) {
         MP::ReadMultipleRecordsRequest q;
         SetRange(q.mutable_row_id(), 10, 3);
         SetRange(q.mutable_row_id(), 20);
         MP::ReadMultipleRecordsResponse r;
         t.library->ReadMultipleRecords(q, &r, kDeadline);
         std::vector<int64_t> ids;
         for (const auto& record : r.record())
           ids.push_back(record.id());
         EXPECT_EQ(ids, (std::vector<int64_t>{10, 11, 12, 20}));
         return Notices{};
       }},
      {"SoundLibraryService.GetExampleRecord", nullptr,
       [](Conformance& t) -> Notices {
         const auto& rows = t.Sim().Seed().performanceRows;
         MP::GetExampleRecordRequest q;
         SetRange(q.mutable_id_range(), rows[1]);
         SetRange(q.mutable_id_range(), rows[2]);
         q.add_column(SD::COLUMN_PRODUCT); // shared by every seeded item
         q.add_column(SD::COLUMN_NAME);    // differs
         MP::GetExampleRecordResponse r;
         t.library->GetExampleRecord(q, &r, kDeadline);
         REQUIRE_EQ(r.column_size(), 1);
         EXPECT_EQ(r.column(0), SD::COLUMN_PRODUCT);
         EXPECT_EQ(r.record().info().product(), "v52637");
         return Notices{};
       }},
      {"SoundLibraryService.UpdateMetadata", nullptr,
       [](Conformance& t) {
         const auto& rows = t.Sim().Seed().performanceRows;
         MP::UpdateMetadataRequest q;
         SetRange(q.mutable_id_range(), rows[1]);
         SetRange(q.mutable_id_range(), rows[2]);
         q.add_column_to_update(SD::COLUMN_AUTHOR);
         q.mutable_example_record()->mutable_info()->set_author("New Author");
         MP::UpdateMetadataResponse r;
         t.library->UpdateMetadata(q, &r, kDeadline);
         EXPECT_EQ(t.Record(rows[1]).info().author(), "New Author");
         EXPECT_EQ(t.Record(rows[2]).info().author(), "New Author");
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.AddTag", nullptr,
       [](Conformance& t) {
         MP::AddTagRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         q.add_tag("Live");
         MP::AddTagResponse r;
         t.library->AddTag(q, &r, kDeadline);
         t.library->AddTag(q, &r, kDeadline); // a tag already there changes nothing
         const auto tags = t.Record(t.SomePerformance()).info().tag();
         EXPECT_EQ(std::count(tags.begin(), tags.end(), "Live"), 1);
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.RemoveTag",
       [](Conformance& t) {
         MP::AddTagRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         q.add_tag("Live");
         MP::AddTagResponse r;
         t.library->AddTag(q, &r, kDeadline);
       },
       [](Conformance& t) {
         MP::RemoveTagRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         q.add_tag("Live");
         MP::RemoveTagResponse r;
         t.library->RemoveTag(q, &r, kDeadline);
         EXPECT_EQ(t.Record(t.SomePerformance()).info().tag_size(), 0);
         return Notices{{kSoundChanged, 1}};
       }},
      {"SoundLibraryService.DeleteSound", nullptr,
       [](Conformance& t) {
         const int64_t row = t.SomePerformance();
         MP::DeleteSoundRequest q;
         SetRange(q.mutable_id_range(), row);
         MP::DeleteSoundResponse r;
         t.library->DeleteSound(q, &r, kDeadline);
         MP::ReadRecordRequest read;
         read.set_row_id(row);
         MP::ReadRecordResponse gone;
         t.library->ReadRecord(read, &gone, kDeadline);
         EXPECT_EQ(gone.result(), MP::RESULT_NO_OBJECT);
         return Notices{{kSoundRemoved, 1}};
       }},
      {"SoundLibraryService.DeleteAllSoundsForType", nullptr,
       [](Conformance& t) {
         MP::DeleteAllSoundsForTypeRequest q;
         q.add_data_type(SD::DATA_TYPE_SCALE);
         MP::DeleteAllSoundsForTypeResponse r;
         t.library->DeleteAllSoundsForType(q, &r, kDeadline);
         EXPECT_EQ(t.CountOfType(DataType::kScale), 0);
         EXPECT_GT(t.CountOfType(DataType::kPerformance), 0);
         return Notices{{kSoundRemoved, 1}};
       }},
      {"SoundLibraryService.DuplicateSound", nullptr,
       [](Conformance& t) -> Notices {
         const int64_t row = t.Sim().Seed().initPerformanceRow; // write-protected
         MP::DuplicateSoundRequest q;
         q.add_source_id(row);
         q.add_source_id(0x7FFFFFFF);
         q.set_should_rename(true);
         q.set_should_clear_write_protect(true);
         MP::DuplicateSoundResponse r;
         t.library->DuplicateSound(q, &r, kDeadline);
         REQUIRE_EQ(r.result_id_size(), 1);
         EXPECT_EQ(std::vector<int64_t>(r.failed_id().begin(), r.failed_id().end()), std::vector<int64_t>{0x7FFFFFFF});
         const auto copy = t.Record(r.result_id(0));
         EXPECT_EQ(copy.info().name(), "Init Performance Copy");
         EXPECT_FALSE(copy.info().write_protected());
         EXPECT_EQ(copy.info().uuid(), r.result_uuid(0));
         // Re-importing the copy's export is a no-op.
         const auto again = t.Import(t.Export(r.result_id(0)), false, true);
         EXPECT_EQ(again.num_records_imported() + again.num_records_updated(), 0);
         return Notices{{kSoundAdded, 1}};
       }},
      {"SoundLibraryService.GetUniqueStringValues", nullptr,
       [](Conformance& t) {
         MP::GetUniqueStringValuesRequest q;
         q.set_column(SD::COLUMN_ADDITIONAL_TYPE);
         q.set_data_type(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
         MP::GetUniqueStringValuesResponse r;
         t.library->GetUniqueStringValues(q, &r, kDeadline);
         const auto expected = t.Sim().WithDatabase([](const SoundDatabase& db) {
           std::set<std::string> types;
           for (const auto& [row, record] : db.Records())
             if (record->dataType == DataType::kValueLane)
               types.insert(record->info.additional_type(0));
           return types;
         });
         EXPECT_EQ(std::set<std::string>(r.value().begin(), r.value().end()), expected);
         EXPECT_GE(expected.size(), 5u);
         return Notices{};
       }},
      {"SoundLibraryService.GetIdsMatchingDataTypes", nullptr,
       [](Conformance& t) {
         MP::GetIdsMatchingDataTypesRequest q;
         q.add_data_type(SD::DATA_TYPE_SOUND_LIST);
         MP::GetIdsMatchingDataTypesResponse r;
         t.library->GetIdsMatchingDataTypes(q, &r, kDeadline);
         std::vector<int64_t> rows;
         for (int i = 0; i + 1 < r.row_id_sparse_set_size(); i += 2)
           for (int64_t v = r.row_id_sparse_set(i); v < r.row_id_sparse_set(i + 1); ++v)
             rows.push_back(v);
         EXPECT_EQ(rows, t.Sim().Seed().setListRows);
         return Notices{};
       }},
      {"SoundLibraryService.GetCollectionNames", nullptr,
       [](Conformance& t) {
         MP::GetCollectionNamesRequest q;
         q.add_data_type(SD::DATA_TYPE_SOUND_LIST);
         MP::GetCollectionNamesResponse r;
         t.library->GetCollectionNames(q, &r, kDeadline);
         EXPECT_EQ(std::vector<std::string>(r.collection_name().begin(), r.collection_name().end()),
                   (std::vector<std::string>{"Factory", "User"}));
         return Notices{};
       }},
      {"SoundLibraryService.GetAllCollectionInfo", nullptr,
       [](Conformance& t) -> Notices {
         MP::GetAllCollectionInfoResponse r;
         t.library->GetAllCollectionInfo(MP::GetAllCollectionInfoRequest(), &r, kDeadline);
         REQUIRE_EQ(r.collection_info_size(), 6);
         for (const auto& c : r.collection_info())
           EXPECT_EQ(c.uuid().size(), 16u) << c.name();
         EXPECT_EQ(r.collection_info(0).name(), "Factory");
         return Notices{};
       }},
      {"SoundLibraryService.GetTotalWaveMotionDataSize", nullptr,
       [](Conformance& t) {
         uint64_t expected = 0;
         for (const auto& c : t.Sim().Seed().collections)
           expected += c.preload ? c.ramSizeBytes : 0;
         MP::GetTotalWaveMotionDataSizeResponse r;
         t.library->GetTotalWaveMotionDataSize(MP::GetTotalWaveMotionDataSizeRequest(), &r, kDeadline);
         EXPECT_EQ(r.size_bytes(), expected);
         EXPECT_GT(expected, 0u);
         return Notices{};
       }},
      {"SoundLibraryService.SetCollectionPreload", nullptr,
       [](Conformance& t) {
         const auto& user = t.Sim().Seed().collections.back(); // not preloaded
         MP::SetCollectionPreloadRequest q;
         q.set_collection_uuid(user.uuid);
         q.set_preload(true);
         MP::SetCollectionPreloadResponse r;
         t.library->SetCollectionPreload(q, &r, kDeadline);
         t.library->SetCollectionPreload(q, &r, kDeadline); // no change, no notice
         EXPECT_EQ(r.result(), MP::RESULT_OK);
         return Notices{{kPreloadChanged, 1}};
       }},
      {"SoundLibraryService.UpdateProgramInPerformance", nullptr,
       [](Conformance& t) -> Notices {
         MP::UpdateProgramInPerformanceRequest q;
         SetRange(q.mutable_id_range(), t.SomePerformance());
         SetRange(q.mutable_id_range(), t.Sim().Seed().setListRows[0]); // not a performance
         MP::UpdateProgramInPerformanceResponse r;
         t.library->UpdateProgramInPerformance(q, &r, kDeadline);
         REQUIRE_EQ(r.record_size(), 1);
         EXPECT_EQ(r.record(0).performance_row_id(), t.SomePerformance());
         return Notices{};
       }},
      {"SoundLibraryService.PerformSoundConversionTasks", nullptr, ok([](Conformance& t) {
         MP::PerformSoundConversionTasksResponse r;
         t.library->PerformSoundConversionTasks(MP::PerformSoundConversionTasksRequest(), &r, kDeadline);
         return r.result();
       })},
  };
}

std::vector<MethodCase> ProductCases() {
  return {
      {"ProductService.ShowPopupMessage", nullptr,
       [](Conformance& t) {
         MP::Orlune::ShowPopupMessageRequest q;
         q.set_text("Backing up");
         q.set_time_ms(1500);
         MP::Orlune::ShowPopupMessageResponse r;
         t.product->ShowPopupMessage(q, &r, kDeadline);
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
         EXPECT_EQ(t.Sim().ActivityLocks(), (std::vector<bool>{true, false}));
         return Notices{};
       }},
  };
}

std::vector<MethodCase> AllCases() {
  std::vector<MethodCase> all;
  for (auto part : {ClientCases(), EventCases(), FileSystemCases(), UndoCases(), ObjectCases(), DescriptorCases(),
                    SoundLibraryCases(), ProductCases()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_P(Conformance, MethodAnswersAndPublishesBeforeItsReply) {
  const MethodCase& c = GetParam();
  if (c.arrange) {
    c.arrange(*this);
    UpToCheckpoint(); // the arrangement's notices are not the call's
  }
  const uint64_t before = Sent();
  const Notices expected = c.act(*this);
  // Every notice the call causes was published by the time its reply came.
  EXPECT_GE(Sent() - before, expected.size());
  // And they are exactly what precedes the next checkpoint notice, in order.
  EXPECT_EQ(UpToCheckpoint(), expected);
  const auto requests = server.Endpoint().Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&](const RecordedRequest& r) { return r.service + "." + r.method == c.method; }))
      << c.method << " was never sent";
}

INSTANTIATE_TEST_SUITE_P(EveryStubMethod, Conformance, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<MethodCase>& info) {
                           std::string name = info.param.method;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The table above covers every method that the client's stubs can send.
TEST(ConformanceTable, CoversEveryMethodOfTheStubs) {
  std::ifstream table(LF_STUB_METHOD_TABLE);
  ASSERT_TRUE(table.good());
  std::set<std::string> stubMethods, cases;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string service, index, method, form;
    if (line.empty() || line[0] == '#' || !(row >> service >> index >> method >> form))
      continue;
    if (form != "none")
      stubMethods.insert(service + "." + method);
  }
  for (const auto& c : AllCases())
    EXPECT_TRUE(cases.insert(c.method).second) << c.method << " twice";
  EXPECT_EQ(cases, stubMethods);
  EXPECT_EQ(stubMethods.size(), 94u);
}

} // namespace
