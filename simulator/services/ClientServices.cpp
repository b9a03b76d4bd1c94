// Client, event, file-system, undo and product services of the simulated instrument.

#include "simulator/Instrument.h"
#include "simulator/services/Handler.h"

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "ProductMessages.pb.h"

#include "core/Util/Logger.h"

namespace Aldervine::Simulator {

namespace MP = MirxProtocolMessage;

namespace {

// Adds the nodes below `folder` (a path ending without '|' or '/') to a list.
void ListFolder(const std::map<std::string, std::string>& files, const std::string& folder, bool recurse,
                google::protobuf::RepeatedPtrField<MP::GetFileListResponse::FileNode>* out) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::map<std::string, bool> entries; // name -> is folder
  for (const auto& [path, bytes] : files) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
      continue;
    const std::string rest = path.substr(prefix.size());
    const size_t slash = rest.find('/');
    entries[rest.substr(0, slash)] |= slash != std::string::npos;
  }
  for (const auto& [name, isFolder] : entries) {
    auto* node = out->Add();
    node->set_name(name);
    node->set_is_folder(isFolder);
    if (isFolder && recurse)
      ListFolder(files, prefix + name, true, node->mutable_child_node());
  }
}

} // namespace

void Instrument::RegisterClientServices() {
  // ---- ClientService
  SIM_HANDLER(ClientService, IdentifyServer, MP::ClientIdentifyServerRequest, MP::ClientIdentifyServerResponse) {
    r.set_api_name(mApiName);
    r.set_api_version(mApiVersion);
    r.set_product_name_code(mProductCode);
    r.set_product_name("lumenfold");
    r.set_product_version(mFirmwareVersion);
  });
  SIM_HANDLER(ClientService, Add, MP::ClientAddRequest, MP::ClientAddResponse) {
    if (mAddResult != MP::RESULT_OK) {
      r.set_result(static_cast<MP::QueryResult>(mAddResult));
      r.set_client_id(mAddClientId);
      return;
    }
    r.set_client_id(mAddClientId != 0 ? mAddClientId : mNextClientId++);
    Logger::WriteFormattedToSystemLogger("Client %d connected: %s\n", r.client_id(), q.name().c_str());
  });
  SIM_HANDLER(ClientService, Remove, MP::ClientRemoveRequest, MP::ClientRemoveResponse) {
    mRemovedClients.push_back(q.client_id());
    Logger::WriteFormattedToSystemLogger("Client %d disconnected\n", q.client_id());
  });
  SIM_HANDLER(ClientService, SetDateTime, MP::SetDateTimeRequest, MP::SetDateTimeResponse) {
    if (q.month() > 11 || q.day() < 1 || q.day() > 31 || q.hour() > 23 || q.minute() > 59 || q.second() > 60) {
      r.set_result(MP::RESULT_WRONG_PARAMETER);
      return;
    }
    mDateTimes.push_back(q);
  });
  SIM_HANDLER(ClientService, Quit, MP::ServerQuitRequest, MP::ServerQuitResponse) {
    r.set_result(MP::RESULT_NOT_IMPLEMENTED); // the instrument is not stopped from the network
  });
  SIM_HANDLER(ClientService, Checkpoint, MP::CheckpointRequest, MP::CheckpointResponse) {
    const uint32_t id = mNextCheckpoint++;
    r.set_checkpoint_id(id);
    MP::ServerPublishMessage notice;
    notice.set_object_id(1);
    notice.mutable_checkpoint()->set_checkpoint_id(id);
    // The notice is a barrier behind everything published so far: the sink is FIFO.
    if (mCheckpointBeforeReply)
      Send(notice);
    else
      reply.afterReply.push_back([this, notice] {
        std::lock_guard<std::mutex> guard(mLock);
        Send(notice);
      });
  });

  // ---- EventService: recorded only (the calls themselves are in the call log).
  SIM_HANDLER(EventService, NoteOn, MP::NoteOnRequest, MP::NoteOnResponse) {
    if (q.note() < 0 || q.note() > 127 || q.velocity() < 0 || q.velocity() > 127)
      r.set_result(MP::RESULT_WRONG_PARAMETER);
  });
  SIM_HANDLER(EventService, NoteOff, MP::NoteOffRequest, MP::NoteOffResponse) {
    if (q.note() < 0 || q.note() > 127 || q.velocity() < 0 || q.velocity() > 127)
      r.set_result(MP::RESULT_WRONG_PARAMETER);
  });
  SIM_HANDLER(EventService, RawMidiMessage, MP::RawMidiMessageRequest, MP::RawMidiMessageResponse) {
    if (q.midi_message().empty())
      r.set_result(MP::RESULT_WRONG_PARAMETER);
  });

  // ---- FileSystemService over an in-memory file system.
  SIM_HANDLER(FileSystemService, GetExternalRootPath, MP::GetExternalRootPathRequest,
              MP::GetExternalRootPathResponse) {
    r.set_root_path("/media/usb");
  });
  SIM_HANDLER(FileSystemService, GetFileList, MP::GetFileListRequest, MP::GetFileListResponse) {
    ListFolder(mFiles, q.folder_path(), q.recurse_directories(), r.mutable_file_node());
  });
  SIM_HANDLER(FileSystemService, Synchronize, MP::SynchronizeRequest, MP::SynchronizeResponse) {});
  SIM_HANDLER(FileSystemService, WriteGlobalSettings, MP::WriteGlobalSettingsRequest,
              MP::WriteGlobalSettingsResponse) {});
  SIM_HANDLER(FileSystemService, WriteFile, MP::WriteFileRequest, MP::WriteFileResponse) {
    constexpr uint64_t kMaxFile = 64u << 20;
    if (q.file_path().empty() || q.file_offset_bytes() > kMaxFile || q.buffer().size() > kMaxFile - q.file_offset_bytes()) {
      r.set_result(MP::RESULT_WRONG_PARAMETER);
      return;
    }
    std::string& file = mFiles[q.file_path()];
    const size_t offset = static_cast<size_t>(q.file_offset_bytes());
    if (file.size() < offset + q.buffer().size())
      file.resize(offset + q.buffer().size(), '\0');
    file.replace(offset, q.buffer().size(), q.buffer());
  });
  SIM_HANDLER(FileSystemService, DeleteFile, MP::DeleteFileRequest, MP::DeleteFileResponse) {
    const std::string prefix = q.file_path() + "/";
    bool found = mFiles.erase(q.file_path()) > 0;
    for (auto it = mFiles.lower_bound(prefix); it != mFiles.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
      if (!q.recursive()) {
        r.set_result(MP::RESULT_WRONG_PARAMETER); // a folder that is not empty
        return;
      }
      it = mFiles.erase(it);
      found = true;
    }
    if (!found)
      r.set_result(MP::RESULT_NO_OBJECT);
  });
  SIM_HANDLER(FileSystemService, StartSystemUpdate, MP::StartSystemUpdateRequest, MP::StartSystemUpdateResponse) {
    if (mFiles.count(q.updater_path()) == 0) {
      r.set_result(MP::RESULT_NO_OBJECT);
      r.set_result_string("Updater not found: " + q.updater_path());
      return;
    }
    r.set_result_string("Update started");
  });
  SIM_HANDLER(FileSystemService, GetCalibrationData, MP::GetCalibrationDataRequest, MP::GetCalibrationDataResponse) {
    r.set_calibration_data(mCalibration);
  });
  SIM_HANDLER(FileSystemService, SetCalibrationData, MP::SetCalibrationDataRequest, MP::SetCalibrationDataResponse) {
    mCalibration = q.calibration_data();
  });

  // ---- UndoService: a status per undo manager; every change publishes it.
  auto findUndo = [this](int64_t id) -> UndoState* {
    const auto it = mUndo.find(id);
    return it == mUndo.end() ? nullptr : &it->second;
  };
  SIM_HANDLER(UndoService, GetStatus, MP::GetStatusRequest, MP::GetStatusResponse) {
    const auto it = mUndo.find(q.undo_manager_id());
    if (it == mUndo.end()) {
      r.set_result(MP::RESULT_NO_OBJECT);
      return;
    }
    if (!mUndoStatusMissing)
      *r.mutable_status() = StatusOf(it->second);
  });
  SIM_HANDLER(UndoService, ClearUndoHistory, MP::ClearUndoHistoryRequest, MP::ClearUndoHistoryResponse) {
    UndoState* s = findUndo(q.undo_manager_id());
    if (!s)
      return r.set_result(MP::RESULT_NO_OBJECT);
    s->undo.clear();
    s->redo.clear();
    PublishUndoStatus(q.undo_manager_id());
  });
  SIM_HANDLER(UndoService, BeginNewTransaction, MP::BeginNewTransactionRequest, MP::BeginNewTransactionResponse) {
    UndoState* s = findUndo(q.undo_manager_id());
    if (!s)
      return r.set_result(MP::RESULT_NO_OBJECT);
    s->undo.push_back(q.action_name());
    s->redo.clear();
    s->dirty = true;
    PublishUndoStatus(q.undo_manager_id());
  });
  SIM_HANDLER(UndoService, Undo, MP::UndoRequest, MP::UndoResponse) {
    UndoState* s = findUndo(q.undo_manager_id());
    if (!s)
      return r.set_result(MP::RESULT_NO_OBJECT);
    if (s->undo.empty())
      return r.set_result(MP::RESULT_GENERIC_FAILURE);
    s->redo.push_back(s->undo.back());
    s->undo.pop_back();
    PublishUndoStatus(q.undo_manager_id());
  });
  SIM_HANDLER(UndoService, Redo, MP::RedoRequest, MP::RedoResponse) {
    UndoState* s = findUndo(q.undo_manager_id());
    if (!s)
      return r.set_result(MP::RESULT_NO_OBJECT);
    if (s->redo.empty())
      return r.set_result(MP::RESULT_GENERIC_FAILURE);
    s->undo.push_back(s->redo.back());
    s->redo.pop_back();
    PublishUndoStatus(q.undo_manager_id());
  });
  SIM_HANDLER(UndoService, ClearFutureTransactions, MP::ClearFutureTransactionsRequest,
              MP::ClearFutureTransactionsResponse) {
    UndoState* s = findUndo(q.undo_manager_id());
    if (!s)
      return r.set_result(MP::RESULT_NO_OBJECT);
    s->redo.clear();
    PublishUndoStatus(q.undo_manager_id());
  });
  SIM_HANDLER(UndoService, SetDirty, MP::SetDirtyRequest, MP::SetDirtyResponse) {
    UndoState* s = findUndo(q.undo_manager_id());
    if (!s)
      return r.set_result(MP::RESULT_NO_OBJECT);
    s->dirty = true;
    PublishUndoStatus(q.undo_manager_id());
  });

  // ---- ProductService: popup and activity-lock log.
  SIM_HANDLER(ProductService, ShowPopupMessage, MP::Orlune::ShowPopupMessageRequest,
              MP::Orlune::ShowPopupMessageResponse) {
    mPopups.emplace_back(q.text(), q.time_ms());
  });
  SIM_HANDLER(ProductService, PreventActivity, MP::Orlune::PreventActivityRequest,
              MP::Orlune::PreventActivityResponse) {
    mActivity.push_back(q.prevent());
  });
}

} // namespace Aldervine::Simulator
