/*
 * Implements the non-virtual parts of a sound library: the deletion notice sent from the
 * destructor, the one-row metadata update, and the preload flag of the collection mirror. The
 * preload setter changes the mirror under its lock and tells listeners only after that lock is
 * released.
 */
#include "core/Database/SoundLibraryBase.h"

namespace Aldervine {

SoundLibraryBase::~SoundLibraryBase() {
  mListeners.Notify([this](Listener* listener) { listener->SoundLibraryDeleted(this); });
}

bool SoundLibraryBase::UpdateMetadata(long long rowId, std::set<int> columns, const Record& exampleRecord) {
  SparseSet<long long> rowIds;
  // A half-open range, so row 42 becomes [42, 43).
  rowIds.AddRange({rowId, rowId + 1});
  return UpdateMetadata(rowIds, std::move(columns), exampleRecord);
}

bool SoundLibraryBase::SetCollectionPreload(const Poco::UUID& collection, bool preload) {
  {
    std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
    auto it = mSampleCollections.find(collection);
    // An unknown collection or an unchanged flag still answers true, and no listener is told.
    if (it == mSampleCollections.end() || it->second.mPreload == preload)
      return true;
    it->second.mPreload = preload;
  }
  mListeners.Notify([this, &collection, preload](Listener* listener) {
    listener->SoundLibraryCollectionPreloadChanged(this, collection, preload);
  });
  return true;
}

std::map<Poco::UUID, SoundLibraryBase::SampleCollectionInfo> SoundLibraryBase::GetSampleCollections() const {
  std::lock_guard<std::mutex> lock(mSampleCollectionsMutex);
  return mSampleCollections;
}

} // namespace Aldervine
