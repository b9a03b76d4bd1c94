#pragma once

#include "core/Util/ChangeBroadcaster.h"

#include <string>

namespace Aldervine {

class UndoableAction;

// The device client's abstract undo manager. Its subclass broadcasts a change
// each time the instrument reports a new undo status.
class UndoManagerBase : public ChangeBroadcaster {
public:
  ~UndoManagerBase() override = default;

  virtual void ClearUndoHistory() = 0;
  // Undo managers that only forward to the instrument perform nothing here.
  virtual bool Perform(UndoableAction*, const std::string&) { return false; }
  virtual bool IsPerformingAction() const { return false; }
  virtual void BeginNewTransaction(const std::string& actionName) = 0;
  virtual bool CanUndo() const = 0;
  virtual std::string GetUndoDescription() const = 0;
  virtual bool Undo() = 0;
  virtual bool UndoCurrentTransactionOnly() = 0;
  virtual bool CanRedo() const = 0;
  virtual std::string GetRedoDescription() const = 0;
  virtual bool Redo() = 0;
  virtual void ClearFutureTransactions() = 0;
  virtual bool IsDirty() const = 0;
  virtual void SetDirty() = 0;
};

} // namespace Aldervine
