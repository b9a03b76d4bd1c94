#pragma once

#include "core/Util/ListenerList.h"
#include "core/Util/SparseSet.h"

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Aldervine {

// The interface of a sound library: every operation on the instrument's sound
// database, the records they take and give, the listeners that learn of
// changes, and the mirror of the instrument's sample collections.
//
// Ownership: a library shared between threads is owned through
// std::shared_ptr (the client's is), so that a holder on another thread (a
// view's page cache, a worker) keeps it alive while it uses it; the
// destructor tells the listeners still registered SoundLibraryDeleted.
class SoundLibraryBase : public std::enable_shared_from_this<SoundLibraryBase> {
public:
  using UuidNameMap = std::map<Poco::UUID, std::string>;
  using Record = MirxProtocolMessage::SoundDatabase::Record;
  using Records = google::protobuf::RepeatedPtrField<Record>;
  using DataType = MirxProtocolMessage::SoundDatabase::DataType;

  struct ImportOption {
    Poco::Path mPath;
    std::string mSoundListNameToCreate;
    bool mMakeUnique = false;
    bool mDryRun = false;
  };

  struct ImportedRecord {
    Poco::UUID mUuid;
    long long mRowId = 0;
    std::vector<std::string> mFiles;
    std::vector<bool> mFileDifferences;
    std::string mName;
    bool mHasVariation = false;
    bool mIsUpdated = false;
    bool mAlreadyExisted = false;
  };

  struct ImportResult {
    int32_t mNumFilesImported = 0;
    int32_t mNumRecordsImported = 0;
    int32_t mNumRecordsUpdated = 0;
    int32_t mNumObjectInfosUpdated = 0;
    int32_t mNumPcmBankFilesImported = 0;
    std::vector<std::string> mSkippedFiles;
    std::vector<ImportedRecord> mImportedRecords;

    void Clear() { *this = ImportResult(); }
  };

  struct DuplicateOption {
    bool mShouldRename = false;
    bool mShouldClearWriteProtect = false;
  };

  struct DuplicateResult {
    std::vector<long long> mResultIds;
    std::vector<long long> mFailedIds;
    std::vector<Poco::UUID> mResultUuids;
  };

  struct SampleCollectionInfo {
    std::string mName;
    std::string mVendorName;
    uint64_t mStorageSizeBytes = 0;
    uint64_t mRamSizeBytes = 0;
    bool mPreload = false;
  };

  struct UpdateProgramInPerformanceOption {
    bool mMakeBackup = false;
  };

  struct UpdateProgramInPerformanceRecord {
    long long mPerformanceRowId = 0;
    long long mBackupRowId = 0;
    std::vector<std::string> mOldProgramNames;
    std::vector<std::string> mNewProgramNames;
  };

  struct UpdateProgramInPerformanceResult {
    std::vector<UpdateProgramInPerformanceRecord> mRecords;
  };

  // Called on the thread that causes the change (the "Client" thread for the
  // instrument's notices), with the list's lock released.
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void SoundLibraryCollectionAdded(SoundLibraryBase*, const UuidNameMap&) {}
    virtual void SoundLibraryCollectionRemoved(SoundLibraryBase*, const UuidNameMap&) {}
    virtual void SoundLibrarySoundAdded(SoundLibraryBase*, const SparseSet<long long>&) {}
    virtual void SoundLibrarySoundRemoved(SoundLibraryBase*, const SparseSet<long long>&) {}
    virtual void SoundLibrarySoundChanged(SoundLibraryBase*, const SparseSet<long long>&) {}
    virtual void SoundLibraryCollectionPreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool) {}
    // The library is going away: drop every pointer to it.
    virtual void SoundLibraryDeleted(SoundLibraryBase*) {}
  };

  SoundLibraryBase() = default;
  virtual ~SoundLibraryBase();

  SoundLibraryBase(const SoundLibraryBase&) = delete;
  SoundLibraryBase& operator=(const SoundLibraryBase&) = delete;

  // Import and update.
  virtual bool ImportFilesFromFolder(const ImportOption& option, ImportResult& result) = 0;
  virtual bool ImportFile(const ImportOption& option, ImportResult& result) = 0;
  virtual bool ImportFromBuffer(const std::string& buffer, const ImportOption& option, ImportResult& result) = 0;
  virtual bool UpdateObjectInfo(const MirxProtocolMessage::ObjectInfo& info, long long& rowId) = 0;
  virtual bool RebuildDatabase(ImportResult& result) = 0;
  virtual bool GetExampleRecord(const SparseSet<long long>& rowIds, std::set<int>& columns, Record& record) = 0;
  // The one-row form goes through the set form.
  virtual bool UpdateMetadata(long long rowId, std::set<int> columns, const Record& exampleRecord);
  virtual bool UpdateMetadata(const SparseSet<long long>& rowIds, std::set<int> columns,
                              const Record& exampleRecord) = 0;
  virtual bool AddTag(const SparseSet<long long>& rowIds, std::vector<std::string>& tags) = 0;
  virtual bool RemoveTag(const SparseSet<long long>& rowIds, std::vector<std::string>& tags) = 0;

  // Deletion, duplication and queries.
  virtual bool DeleteSound(const SparseSet<long long>& rowIds) = 0;
  virtual bool DeleteAllSoundsForType(const std::vector<DataType>& types) = 0;
  virtual bool DuplicateSound(const std::vector<long long>& rowIds, const DuplicateOption& option,
                              DuplicateResult& result) = 0;
  virtual bool GetIdsMatchingDataTypes(const std::vector<DataType>& types, SparseSet<long long>& rowIds) = 0;

  // Collections and remapping.
  virtual bool GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
                                            const std::set<std::string>& collectionNames) = 0;
  virtual int RemapAllMultiSampleReferences(const UuidNameMap& source, const std::set<std::string>& targetCollections,
                                            std::string* log) = 0;
  virtual bool GetMultiSampleRemapTable(const UuidNameMap& source, const std::set<std::string>& targetCollections,
                                        std::map<Poco::UUID, Poco::UUID>* table, std::string* log) = 0;
  virtual bool GetCollectionNames(const std::vector<DataType>& types, std::vector<std::string>& names) = 0;
  virtual bool GetUniqueStringValues(int column, std::set<std::string>& values, DataType type) = 0;
  virtual bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<long long>& rowIds) = 0;
  // The base form follows the mirror (used by the notification handler).
  virtual bool SetCollectionPreload(const Poco::UUID& collection, bool preload);
  virtual uint64_t GetTotalWaveMotionDataSizeBytes() const = 0;
  virtual bool ExportToBuffer(long long rowId, std::string* buffer) = 0;
  virtual bool UpdateProgramInPerformance(const SparseSet<long long>& performances,
                                          const UpdateProgramInPerformanceOption& option,
                                          UpdateProgramInPerformanceResult& result) = 0;
  virtual bool PerformSoundConversionTasks(SparseSet<long long>* rowIds, bool createDerivedObjects) = 0;

  // Listeners: added once; removal waits for a call of that listener running
  // on another thread.
  void AddListener(Listener* listener) { mListeners.Add(listener); }
  void RemoveListener(Listener* listener) { mListeners.Remove(listener); }
  ListenerList<Listener>& GetListeners() { return mListeners; }

  // A copy of the collection mirror (it changes on the "Client" thread).
  std::map<Poco::UUID, SampleCollectionInfo> GetSampleCollections() const;

protected:
  ListenerList<Listener> mListeners;

  // Guards mSampleCollections; a leaf lock, never held while a listener or
  // the instrument is called.
  mutable std::mutex mSampleCollectionsMutex;
  std::map<Poco::UUID, SampleCollectionInfo> mSampleCollections;
};

} // namespace Aldervine
