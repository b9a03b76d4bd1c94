#pragma once

// The work of the backup and restore workers, without threads or a display:
// the calls to the instrument in their order, the batches, the progress and
// messages, the pauses, and the rules for failure and cancel. The workers
// run one of these on their own thread; tests run them with a fake
// instrument.

#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupFile.h"

#include "Database/SoundDatabase.pb.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Aldervine::Lumenfold {

using BackupDataType = MirxProtocolMessage::SoundDatabase::DataType;

// Appends the database data types of a record kind (0 to 6) and returns
// true; false, appending nothing, for the settings, the calibration data and
// any other value.
bool GetDatabaseTypesForObjectType(BackupFile::ObjectType kind, std::vector<BackupDataType>& types);

// Instrument objects whose whole buffers a backup holds.
inline constexpr const char* kSystemPreferencesPath = "|System Preferences";
inline constexpr const char* kProductObjectPath = "|lumenfold";

// What the workers ask of the connected instrument. Every operation may be
// called from any thread and fails (false, nothing done) while no instrument
// is connected.
class BackupRestoreDevice {
public:
  virtual ~BackupRestoreDevice() = default;

  virtual bool IsConnectionClosed() = 0;
  // Popup text ("" removes it; -1 keeps it up) and the user activity lock;
  // failures are the device's to log.
  virtual void ShowPopupMessage(const std::string& text, int timeMs) = 0;
  virtual void PreventActivity(bool prevent) = 0;
  // The text of "|System Preferences|Version|Version"; empty when unknown.
  virtual std::string ReadProductVersion() = 0;

  // The row ids, ascending, of every item of these data types, through a
  // temporary view of them. True with none for a kind without items; false
  // when the view cannot be created or read.
  virtual bool GetRowIds(const std::vector<BackupDataType>& types, std::vector<long long>& rowIds) = 0;
  // One stored-file image per row id, in order; false unless all came.
  virtual bool ExportToBuffers(const std::vector<long long>& rowIds, std::vector<std::string>& images) = 0;
  virtual bool DeleteAllSoundsForType(const std::vector<BackupDataType>& types) = 0;
  // Imports the images as they are (no make-unique, no dry run); the number
  // of records the instrument says it imported.
  virtual bool ImportFromBuffers(const std::vector<std::string>& images, int64_t& numImported) = 0;

  virtual bool HasObject(const std::string& path) = 0;
  // The object's whole buffer as the instrument gives it.
  virtual bool WriteObjectToBuffer(const std::string& path, std::string& buffer) = 0;
  // False when the instrument refuses the buffer or the call fails.
  virtual bool ReadObjectFromBuffer(const std::string& path, const std::string& buffer) = 0;
  virtual bool GetCalibrationData(std::string& data) = 0;
  virtual bool SetCalibrationData(const std::string& data) = 0;
};

// Where a running job reports. Called on the job's thread; none of these may
// wait for another thread (the message thread in particular).
class BackupRestoreReport {
public:
  virtual ~BackupRestoreReport() = default;
  // The panel's message line.
  virtual void SetMessage(const std::string& text) = 0;
  // 0 to 1.
  virtual void SetProgress(double progress) = 0;
  // The job failed with this text: an alert titled with the operation's
  // name and " Failed", and the panel's failed state at once.
  virtual void NotifyFailure(const std::string& message) = 0;
  // The pause after each part; may end early when the job is canceled.
  virtual void Pause(int milliseconds) = 0;
};

// The two flags of a worker: cancel is written by the message thread and
// polled by the job; failed is set by the job.
struct BackupRestoreFlags {
  std::atomic<bool> mCancelRequested{false};
  std::atomic<bool> mFailed{false};
};

// What a run hands the panel at its end: 3 canceled (also when it failed
// too), else 4 failed, else 5 done.
int GetFinalState(bool cancelRequested, bool failed);

// The pause after each kind, the settings and the calibration data.
inline constexpr int kBackupRestorePauseMs = 150;

inline constexpr const char* kBackingUpPopup = "Backing up";
inline constexpr const char* kRestoringPopup = "Restoring";

struct BackupRequest {
  std::string mPath; // absolute path of the file to write
  std::string mNotes;
};

struct RestoreRequest {
  std::string mPath;
  // Per kind 0 to 8 (records 0-6, the global settings, the calibration data).
  std::array<bool, BackupFile::kNumObjectTypes> mSelected{};
};

// Reads every record of kinds 0 to 6, the two settings buffers and the
// calibration data and writes them into a backup file at the request's path.
// The file appears only complete: a failure, a cancel before the settings,
// or a disconnection leaves whatever was at the path before untouched.
// Returns the final state (GetFinalState).
int RunBackup(const BackupRequest& request, BackupRestoreDevice& device, BackupRestoreReport& report,
              BackupRestoreFlags& flags);

// Checks the whole file first; then, for each selected kind, deletes the
// instrument's items of that kind and imports the file's in their place,
// then the global settings and the calibration data when selected. A cancel
// takes effect between kinds. Returns the final state.
int RunRestore(const RestoreRequest& request, BackupRestoreDevice& device, BackupRestoreReport& report,
               BackupRestoreFlags& flags);

} // namespace Aldervine::Lumenfold
