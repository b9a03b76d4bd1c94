/*
 * Keeps an ordered list of listener pointers, none twice, and calls each in turn; the pointers are
 * not owned, and adding a present listener or removing an absent one does nothing.
 */
#include "core/Util/ChangeBroadcaster.h"

#include <algorithm>

namespace Aldervine {

void ChangeBroadcaster::AddChangeListener(Listener* listener) {
  if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
    mListeners.push_back(listener);
}

void ChangeBroadcaster::RemoveChangeListener(Listener* listener) {
  auto it = std::find(mListeners.begin(), mListeners.end(), listener);
  if (it != mListeners.end())
    mListeners.erase(it);
}

void ChangeBroadcaster::SendChangeMessage() {
  // The size is read again after each callback.
  for (std::size_t i = 0; i < mListeners.size(); ++i)
    mListeners[i]->ChangeCallback(this);
}

} // namespace Aldervine
