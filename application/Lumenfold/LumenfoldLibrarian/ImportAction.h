#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/Model/ImportModel.h"
#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"

#include <vector>

namespace Aldervine::Lumenfold {

// The undoable import of the items of the chosen files, with the musician's
// decisions taken before it started. Perform and redo import every item that
// the instrument does not hold unchanged (as a copy where the musician chose
// Make Unique), rewriting the slots of set lists to the copies that the same
// run made of their performances, and report what they did; undo puts back
// every version they replaced and deletes every record they added.
//
// Threads: constructed and handed over on the message thread; the items are
// only used by the worker (DoPerform, DoUndo) and freed with the action.
class ImportAction : public UndoRedoThreadAction {
public:
  static constexpr const char* kSuccessTitle = "Import Successful";
  static constexpr const char* kErrorTitle = "Import Error";

  ImportAction(const juce::String& name, ApplicationBase& application, std::vector<ImportFileBuffer> fileBuffers);
  ~ImportAction() override;

protected:
  bool DoPerform() override;
  bool DoUndo() override;

private:
  std::vector<ImportFileBuffer> mFileBuffers;
};

} // namespace Aldervine::Lumenfold
