#pragma once

// The instrument's sound database as shared state: the records and views,
// the seeded collections and the source of new UUIDs, under one lock, with
// the changes of every edit published before the edit returns.
//
// Lock order: the object service's tree lock, then this one, then the sink's.
// Nothing that takes the tree lock is called while this one is held.

#include "simulator/db/SeedGenerator.h"
#include "simulator/db/SoundDatabase.h"
#include "simulator/services/Notifier.h"

#include <mutex>
#include <type_traits>
#include <vector>

namespace Aldervine::Simulator {

class SoundStore {
public:
  // Seeds the database; UUIDs of new records come from `uuidSeed`.
  SoundStore(const SeedOptions& seed, uint64_t uuidSeed, Notifier& notifier);

  // The content as seeded; never changes afterwards (read without a lock).
  const SeedSummary& Seed() const { return mSeed; }

  // What an edit may change. Changes collected here are published (300, 301,
  // 302 on id 1, then 305 on each touched view) when the edit returns, still
  // under the lock, so the notices of successive edits keep their order.
  struct Edit {
    SoundDatabase& db;
    UuidSource& uuids;
    std::vector<CollectionInfo>& collections;
    Notifier& notify;
    SoundDatabase::Changes changes;
  };

  // Runs f(const SoundDatabase&) under the lock.
  template <class F> auto Read(F&& f) const {
    std::lock_guard<std::mutex> guard(mLock);
    return f(static_cast<const SoundDatabase&>(mDb));
  }
  // Runs f(Edit&) under the lock, then publishes its changes.
  template <class F> auto Write(F&& f) {
    std::lock_guard<std::mutex> guard(mLock);
    Edit edit{mDb, mUuids, mCollections, mNotify, {}};
    if constexpr (std::is_void_v<decltype(f(edit))>) {
      f(edit);
      mNotify.SoundChanges(edit.changes);
    } else {
      auto result = f(edit);
      mNotify.SoundChanges(edit.changes);
      return result;
    }
  }
  // The collections as they are now (preload changes included).
  std::vector<CollectionInfo> Collections() const;

private:
  mutable std::mutex mLock;
  Notifier& mNotify;
  SoundDatabase mDb;
  SeedSummary mSeed;
  UuidSource mUuids;
  std::vector<CollectionInfo> mCollections;
};

} // namespace Aldervine::Simulator
