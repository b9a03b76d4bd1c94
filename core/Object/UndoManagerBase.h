#pragma once

#include "core/Util/ChangeBroadcaster.h"

namespace Aldervine {

// The device client's abstract undo manager. Its subclass broadcasts a change
// each time the instrument reports a new undo status.
class UndoManagerBase : public ChangeBroadcaster {
public:
  ~UndoManagerBase() override = default;
};

} // namespace Aldervine
