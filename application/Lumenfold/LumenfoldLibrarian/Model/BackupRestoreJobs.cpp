/*
 * Runs a backup or a restore as a job: Run brackets the job's Work with the instrument popup and
 * activity lock, catches exceptions, and turns the shared flags into the final state. Stop checks
 * and failure reports follow one rule: a closed connection becomes a cancel, and the job is told
 * of it once. The backup counts the row ids of all seven kinds first, opens the writer with those
 * counts, then streams records batch by batch, the two settings buffers and the calibration data
 * in exactly the order the writer expects; a failure after opening discards the file. The restore
 * scans the whole file first, then walks its messages in file order, skipping unselected parts and
 * replacing selected ones on the instrument.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreJobs.h"

#include "application/Lumenfold/LumenfoldLibrarian/Model/ExportPlan.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"

#include <exception>
#include <filesystem>
#include <utility>

namespace Aldervine::Lumenfold {

using namespace BackupFile;
namespace SD = MirxProtocolMessage::SoundDatabase;

// Appends and never clears, so callers pass an empty vector; the default case covers the settings,
// the calibration data and any out-of-range value.
bool GetDatabaseTypesForObjectType(ObjectType kind, std::vector<BackupDataType>& types) {
  switch (kind) {
  case Performances:
    types.push_back(SD::DATA_TYPE_PERFORMANCE);
    return true;
  case Programs:
    types.push_back(SD::DATA_TYPE_PROGRAM);
    return true;
  case WaveSequencePresets:
    types.push_back(SD::DATA_TYPE_WAVE_SEQUENCER);
    return true;
  case WaveSequenceLanePresets:
    types.push_back(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL);
    types.push_back(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE);
    types.push_back(SD::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
    return true;
  case EffectPresets:
    types.push_back(SD::DATA_TYPE_EFFECT);
    return true;
  case Scales:
    types.push_back(SD::DATA_TYPE_SCALE);
    return true;
  case SetLists:
    types.push_back(SD::DATA_TYPE_SOUND_LIST);
    return true;
  default:
    return false;
  }
}

// Cancel wins over failure: cancelRequested true with failed true gives 3; only failed gives 4;
// neither gives 5.
int GetFinalState(bool cancelRequested, bool failed) {
  return cancelRequested ? 3 : failed ? 4 : 5;
}

namespace {

// Built once for the message texts of the two non-record parts.
const std::string kGlobalSettingsName = ObjectTypeName[GlobalSettings];
const std::string kCalibrationName = ObjectTypeName[CalibrationData];

// kind must lie in 0..8; it indexes the name table directly.
std::string NameOf(int kind) {
  return ObjectTypeName[kind];
}

// Only the last path component, so the read failure shows "x.bak" for "/a/b/x.bak".
std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// done / total in single precision, as the bar shows it; 0 for no steps.
double Quotient(int64_t done, int64_t total) {
  // Divided in float, then widened: 1 of 3 gives about 0.33333334 rather than the double quotient;
  // a total of 0 gives 0.
  return total > 0 ? static_cast<double>(static_cast<float>(done) / static_cast<float>(total)) : 0.0;
}

// What both runs share: the bracket on the instrument, the stop checks and
// the way failures are told.
class Job {
public:
  Job(BackupRestoreDevice& device, BackupRestoreReport& report, BackupRestoreFlags& flags, const char* popup)
      : mDevice(device), mReport(report), mFlags(flags), mPopup(popup) {}
  virtual ~Job() = default;

  // The exceptions are caught inside, so the popup is cleared and the activity lock released on
  // every path out of Work.
  int Run(const char* errorPrefix) {
    mDevice.ShowPopupMessage(mPopup, -1);
    mDevice.PreventActivity(true);
    try {
      Work();
    } catch (const std::exception& e) {
      // Fail may turn into a disconnection when the instrument is gone; Abandon runs either way.
      Fail(errorPrefix + std::string(e.what()));
      Abandon();
    } catch (...) {
      Abandon();
    }
    mDevice.ShowPopupMessage("", -1);
    mDevice.PreventActivity(false);
    return GetFinalState(mFlags.mCancelRequested.load(), mFlags.mFailed.load());
  }

protected:
  virtual void Work() = 0;
  // Whatever the run leaves unfinished is dropped.
  virtual void Abandon() {}
  // The instrument went away while the run was under way.
  virtual void Disconnected() {}

  // True when the run must end here: canceled, or the instrument gone,
  // which counts as a cancel.
  bool ShouldStop() {
    // Checked before the cancel flag so that a lost instrument is recorded as a cancel even when
    // no cancel was requested.
    if (mDevice.IsConnectionClosed()) {
      GoneAway();
      return true;
    }
    return mFlags.mCancelRequested.load();
  }

  // A call failed or a part is missing. When the instrument is gone the
  // failure is the disconnection's, which the main window shows.
  void Fail(const std::string& message) {
    // A closed connection does not set the failed flag; GoneAway sets cancel instead, so the final
    // state is 3.
    if (mDevice.IsConnectionClosed()) {
      GoneAway();
      return;
    }
    mFlags.mFailed = true;
    mReport.NotifyFailure(message);
  }

  BackupRestoreDevice& mDevice;
  BackupRestoreReport& mReport;
  BackupRestoreFlags& mFlags;

private:
  void GoneAway() {
    mFlags.mCancelRequested = true;
    // ShouldStop and Fail can each see the closed connection many times; this keeps Disconnected
    // to one call per run.
    if (!mToldDisconnected) {
      mToldDisconnected = true;
      Disconnected();
    }
  }

  const char* mPopup;
  bool mToldDisconnected = false;
};

class BackupJob : public Job {
public:
  BackupJob(const BackupRequest& request, BackupRestoreDevice& device, BackupRestoreReport& report,
            BackupRestoreFlags& flags)
      : Job(device, report, flags, kBackingUpPopup), mRequest(request) {}

private:
  void Abandon() override { mWriter.Discard(); }

  // A failure after the file was opened: the file is dropped.
  void FailAndDiscard(const std::string& message) {
    Fail(message);
    mWriter.Discard();
  }
  void FailWrite() { FailAndDiscard("Failed to write backup file at\n'" + mRequest.mPath + "'"); }

  void Work() override {
    mReport.SetProgress(0.0);

    // The counts go into the header before any record is read, which is why every kind is queried
    // first.
    RecordCounts counts{};
    std::array<std::vector<long long>, kNumRecordKinds> rowIds;
    int64_t numRecords = 0;
    if (!ShouldStop()) {
      for (int kind = 0; kind < kNumRecordKinds; ++kind) {
        std::vector<BackupDataType> types;
        GetDatabaseTypesForObjectType(static_cast<ObjectType>(kind), types);
        // A kind without items is stored as none; only a query that fails
        // stops the backup.
        if (!mDevice.GetRowIds(types, rowIds[static_cast<std::size_t>(kind)])) {
          Fail("Unable to retrieve info for " + NameOf(kind));
          return;
        }
        counts[static_cast<std::size_t>(kind)] = static_cast<int64_t>(rowIds[static_cast<std::size_t>(kind)].size());
        numRecords += counts[static_cast<std::size_t>(kind)];
        // No check after the last kind, since the check after the loop follows at once.
        if (kind + 1 < kNumRecordKinds && ShouldStop())
          break;
      }
    }
    if (ShouldStop())
      return;
    // Both settings objects are checked before the file exists, so their absence fails without
    // creating or dropping a file.
    if (!mDevice.HasObject(kSystemPreferencesPath) || !mDevice.HasObject(kProductObjectPath)) {
      Fail("Unable to retrieve system info");
      return;
    }
    if (ShouldStop())
      return;

    // From here on the writer expects exactly counts[kind] records per kind; every early return
    // below must discard it.
    if (!mWriter.Open(mRequest.mPath, counts, mRequest.mNotes, mDevice.ReadProductVersion(), CurrentUnixTime())) {
      Fail("Failed to create backup file at\n'" + mRequest.mPath + "'");
      return;
    }

    // The records plus three steps: the two settings buffers and the calibration data. With 10
    // records the total is 13, and after the records the bar shows 10/13, about 0.77.
    const int64_t total = numRecords + 3;
    int64_t done = 0;
    for (int kind = 0; kind < kNumRecordKinds; ++kind) {
      if (ShouldStop()) {
        mWriter.Discard();
        return;
      }
      const std::string name = NameOf(kind);
      mReport.SetMessage("Backing Up " + name);
      const auto& ids = rowIds[static_cast<std::size_t>(kind)];
      for (const Batch& batch : PlanExportBatches(ids.size())) {
        if (ShouldStop()) {
          mWriter.Discard();
          return;
        }
        // A copy of this batch's ids, from mFirst for mCount ids.
        const std::vector<long long> slice(ids.begin() + static_cast<std::ptrdiff_t>(batch.mFirst),
                                           ids.begin() + static_cast<std::ptrdiff_t>(batch.mFirst + batch.mCount));
        std::vector<std::string> images;
        // A short export would leave the writer fewer records than the header promised, so the
        // image count must equal the slice's.
        if (!mDevice.ExportToBuffers(slice, images) || images.size() != slice.size()) {
          FailAndDiscard("Error retrieving " + name);
          return;
        }
        for (const std::string& image : images) {
          if (!mWriter.WriteRecord(static_cast<ObjectType>(kind), image)) {
            FailWrite();
            return;
          }
        }
        done += static_cast<int64_t>(batch.mCount);
        mReport.SetProgress(Quotient(done, total));
      }
      // Paused once per kind, even for a kind with no records.
      mReport.Pause(kBackupRestorePauseMs);
    }

    if (ShouldStop()) {
      mWriter.Discard();
      return;
    }
    // From here on a cancel no longer stops the backup: the file is nearly
    // complete.
    mReport.SetMessage("Backing Up " + kGlobalSettingsName);
    std::string buffer;
    // An object whose buffer does not come would leave its place empty and
    // misplace everything after it.
    if (!mDevice.WriteObjectToBuffer(kSystemPreferencesPath, buffer) || buffer.empty()) {
      FailAndDiscard("Error retrieving " + kGlobalSettingsName);
      return;
    }
    if (!mWriter.WriteSystemPreferences(buffer)) {
      FailWrite();
      return;
    }
    mReport.SetProgress(Quotient(done + 1, total));
    buffer.clear();
    // A missing product buffer is reported with the global settings' name, as both objects form
    // that one restore choice.
    if (!mDevice.WriteObjectToBuffer(kProductObjectPath, buffer) || buffer.empty()) {
      FailAndDiscard("Error retrieving " + kGlobalSettingsName);
      return;
    }
    if (!mWriter.WriteProduct(buffer)) {
      FailWrite();
      return;
    }
    mReport.SetProgress(Quotient(done + 2, total));
    mReport.Pause(kBackupRestorePauseMs);

    mReport.SetMessage("Backing Up " + kCalibrationName);
    std::string calibration;
    // An empty calibration buffer counts as a failure for the same reason as an empty settings
    // buffer.
    if (!mDevice.GetCalibrationData(calibration) || calibration.empty()) {
      FailAndDiscard("Error retrieving " + kCalibrationName);
      return;
    }
    if (!mWriter.WriteCalibrationData(calibration)) {
      FailWrite();
      return;
    }
    mReport.SetProgress(Quotient(done + 3, total));
    mReport.Pause(kBackupRestorePauseMs);
    // The file reaches the path only through Close; its failure is reported as a write error.
    if (!mWriter.Close())
      FailWrite();
  }

  // A reference: the request must outlive the job, as it does in RunBackup.
  const BackupRequest& mRequest;
  BackupFileWriter mWriter;
};

class RestoreJob : public Job {
public:
  RestoreJob(const RestoreRequest& request, BackupRestoreDevice& device, BackupRestoreReport& report,
             BackupRestoreFlags& flags)
      : Job(device, report, flags, kRestoringPopup), mRequest(request),
        mReadFailure("Failed to read backup file at '" + FileNameOf(request.mPath) + "'") {}

private:
  bool Selected(int kind) const { return mRequest.mSelected[static_cast<std::size_t>(kind)]; }

  // Cut off after it changed the instrument: the main window shows only the
  // disconnection, so the user is told that the instrument's data may be
  // incomplete.
  void Disconnected() override {
    if (mChanged) {
      mFlags.mFailed = true;
      mReport.NotifyFailure("Restore canceled. Data on device may be incomplete.");
    }
  }

  void Work() override {
    // The whole file is checked before anything on the instrument changes.
    BackupFileReader reader;
    // A failed scan returns before anything on the instrument is touched, so mChanged stays false.
    if (!reader.Open(mRequest.mPath)) {
      Fail(mReadFailure);
      return;
    }
    const RecordCounts& counts = reader.GetContents().mRecordCounts;

    // Selected records, plus four steps for the settings (two reads, two writes) and two for the
    // calibration (one read, one write). Programs with 5 records and the calibration selected give
    // a total of 7.
    int64_t total = 0;
    for (int kind = 0; kind < kNumRecordKinds; ++kind)
      total += Selected(kind) ? counts[static_cast<std::size_t>(kind)] : 0;
    total += Selected(GlobalSettings) ? 4 : 0;
    total += Selected(CalibrationData) ? 2 : 0;
    mReport.SetProgress(0.0);
    int64_t done = 0;

    for (int kind = 0; kind < kNumRecordKinds; ++kind) {
      // A cancel between kinds ends the restore; later kinds, settings and calibration stay as
      // they are on the instrument.
      if (ShouldStop())
        return;
      const std::string name = NameOf(kind);
      mReport.SetMessage("Restoring " + name);
      const int64_t n = counts[static_cast<std::size_t>(kind)];
      if (!Selected(kind)) {
        // Unselected records must still be passed over: the reader hands out messages only in file
        // order.
        for (int64_t i = 0; i < n; ++i) {
          if (!reader.SkipNext()) {
            Fail("Error parsing " + name);
            return;
          }
        }
        continue;
      }
      std::vector<BackupDataType> types;
      GetDatabaseTypesForObjectType(static_cast<ObjectType>(kind), types);
      // Set before the deletion, so a deletion that fails partway still counts as a change for the
      // disconnection message.
      mChanged = true;
      // Runs even when the file holds no records of the kind, so such a selected kind ends up
      // empty on the instrument.
      if (!mDevice.DeleteAllSoundsForType(types)) {
        Fail("Error deleting " + name + " before restore");
        return;
      }
      for (const Batch& batch : PlanRestoreBatches(static_cast<std::size_t>(n))) {
        // Sized to the batch and filled in file order by ReadNext.
        std::vector<std::string> images(batch.mCount);
        for (std::string& image : images) {
          // The file was checked whole: a read that fails now means it
          // changed on disk since.
          if (!reader.ReadNext(image)) {
            Fail(mReadFailure);
            return;
          }
        }
        int64_t imported = 0;
        // A partial import fails the restore: the imported count must equal the batch size.
        if (!mDevice.ImportFromBuffers(images, imported) || imported != static_cast<int64_t>(images.size())) {
          Fail("Error restoring " + name);
          return;
        }
        done += static_cast<int64_t>(batch.mCount);
        mReport.SetProgress(Quotient(done, total));
      }
      mReport.Pause(kBackupRestorePauseMs);
    }

    // After the last kind the reader stands at the settings' entries, which the next reads depend
    // on.
    if (ShouldStop())
      return;
    if (Selected(GlobalSettings)) {
      mReport.SetMessage("Restoring " + kGlobalSettingsName);
      std::string preferences;
      std::string product;
      // Both buffers are read before either is written, so a file that fails to read leaves the
      // instrument's settings untouched.
      if (!reader.ReadNext(preferences)) {
        Fail("Error restoring " + kGlobalSettingsName);
        return;
      }
      mReport.SetProgress(Quotient(done + 1, total));
      if (!reader.ReadNext(product)) {
        Fail("Error restoring " + kGlobalSettingsName);
        return;
      }
      mReport.SetProgress(Quotient(done + 2, total));
      // Checked before mChanged is set, so missing objects do not count as a change.
      if (!mDevice.HasObject(kSystemPreferencesPath) || !mDevice.HasObject(kProductObjectPath)) {
        Fail("Unable to restore " + kGlobalSettingsName);
        return;
      }
      mChanged = true;
      // A buffer the instrument refuses fails the restore, as a refused
      // calibration does.
      if (!mDevice.ReadObjectFromBuffer(kSystemPreferencesPath, preferences)) {
        Fail("Error restoring " + kGlobalSettingsName);
        return;
      }
      mReport.SetProgress(Quotient(done + 3, total));
      if (!mDevice.ReadObjectFromBuffer(kProductObjectPath, product)) {
        Fail("Error restoring " + kGlobalSettingsName);
        return;
      }
      // Matches the four settings steps added to the total.
      done += 4;
      mReport.SetProgress(Quotient(done, total));
      mReport.Pause(kBackupRestorePauseMs);
    } else {
      // Both settings buffers are passed over so that the calibration data can be read next.
      if (!reader.SkipNext() || !reader.SkipNext()) {
        Fail("Error parsing " + kGlobalSettingsName);
        return;
      }
    }

    if (ShouldStop())
      return;
    // When unselected, nothing is read: the calibration data is the file's last message.
    if (Selected(CalibrationData)) {
      mReport.SetMessage("Restoring " + kCalibrationName);
      std::string calibration;
      if (!reader.ReadNext(calibration)) {
        Fail("Error restoring " + kCalibrationName);
        return;
      }
      mReport.SetProgress(Quotient(done + 1, total));
      mChanged = true;
      if (!mDevice.SetCalibrationData(calibration)) {
        Fail("Error restoring " + kCalibrationName);
        return;
      }
      mReport.SetProgress(Quotient(done + 2, total));
      mReport.Pause(kBackupRestorePauseMs);
    }
  }

  const RestoreRequest& mRequest;
  const std::string mReadFailure;
  // Something on the instrument was deleted or written.
  bool mChanged = false;
};

} // namespace

// The job lives for this call only; the prefix heads the text of a caught exception's failure.
int RunBackup(const BackupRequest& request, BackupRestoreDevice& device, BackupRestoreReport& report,
              BackupRestoreFlags& flags) {
  BackupJob job(request, device, report, flags);
  return job.Run("Backup error: ");
}

// Same as the backup, with the restore's prefix.
int RunRestore(const RestoreRequest& request, BackupRestoreDevice& device, BackupRestoreReport& report,
               BackupRestoreFlags& flags) {
  RestoreJob job(request, device, report, flags);
  return job.Run("Restore error: ");
}

} // namespace Aldervine::Lumenfold
