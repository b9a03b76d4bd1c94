/*
 * Seeds the sound database at construction, keeps the seed's collections as a separate copy that
 * preload changes can edit, and hands out snapshots of them under the lock.
 */
#include "simulator/services/SoundStore.h"

namespace Aldervine::Simulator {

SoundStore::SoundStore(const SeedOptions& seed, uint64_t uuidSeed, Notifier& notifier)
    : mNotify(notifier), mUuids(uuidSeed) {
  mSeed = SeedDatabase(mDb, seed);
  mCollections = mSeed.collections;
}

std::vector<CollectionInfo> SoundStore::Collections() const {
  std::lock_guard<std::mutex> guard(mLock);
  return mCollections;
}

} // namespace Aldervine::Simulator
