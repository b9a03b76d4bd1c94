/*
 * Registers itself with the library for its lifetime. On each changed or added notice it checks
 * the thread and lets the refresh queue read and queue what the rows touch. It wakes the editor
 * only when something was queued.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListLibraryWatch.h"

#include "core/API/Client/ClientThreadCheck.h"
#include "core/API/Client/RemoteSoundLibrary.h"

namespace Aldervine::Lumenfold {

SetListLibraryWatch::SetListLibraryWatch(std::shared_ptr<SoundLibraryBase> library, SetListRefreshQueue& queue,
                                         SetListRecordReader& reader, std::function<void()> wake)
    : mLibrary(std::move(library)), mQueue(queue), mReader(reader), mWake(std::move(wake)) {
  if (mLibrary != nullptr)
    mLibrary->AddListener(this);
}

SetListLibraryWatch::~SetListLibraryWatch() {
  if (mLibrary != nullptr)
    mLibrary->RemoveListener(this);
}

// Libraries other than the instrument's, and a remote library without a client, are not checked.
void SetListLibraryWatch::CheckThread(SoundLibraryBase* library) {
  // The instrument's notices come on its client's "Client" thread.
  if (auto* remote = dynamic_cast<RemoteSoundLibrary*>(library); remote != nullptr && remote->GetClient() != nullptr)
    LF_CHECK_CLIENT_THREAD(*remote->GetClient());
}

void SetListLibraryWatch::SoundLibrarySoundChanged(SoundLibraryBase* library, const SparseSet<long long>& rowIds) {
  CheckThread(library);
  // There is no wake when the queue found nothing, so unrelated library changes cost the editor
  // nothing.
  if (mQueue.SoundChanged(rowIds, mReader))
    mWake();
}

void SetListLibraryWatch::SoundLibrarySoundAdded(SoundLibraryBase* library, const SparseSet<long long>& rowIds) {
  CheckThread(library);
  if (mQueue.SoundAdded(rowIds, mReader))
    mWake();
}

} // namespace Aldervine::Lumenfold
