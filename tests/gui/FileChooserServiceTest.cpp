// The file-chooser seam: the application's real service hands JUCE the
// request as asked (checked on JUCE's own dialog box, which JUCE shows where
// the desktop has no native dialog) and delivers the user's choice; the
// tests' scripted chooser records requests and answers from its queue.
#include "support/PrivateFolder.h"
#include "application/Lumenfold/Common/FileChooserService.h"
#include "support/AlertWatcher.h"
#include "support/GuiTestEnvironment.h"
#include "support/ScriptedFileChooser.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Aldervine::Lumenfold::FileChooserRequest;
using Aldervine::Lumenfold::FileChooserResult;
using Aldervine::Lumenfold::JuceFileChooserService;
using lftest::AlertWatcher;
using lftest::Drain;
using lftest::NoModalWindows;
using lftest::PumpMessagesUntil;
using lftest::ScriptedFileChooser;
using Flags = juce::FileBrowserComponent;

// A folder of this test's own, removed afterwards.
class TempFolder {
public:
  // create() makes the file empty if it is missing, so the dialog lists a real file of that name.
  juce::File File(const juce::String& name) const {
    auto f = mFolder.getChildFile(name);
    f.create();
    return f;
  }
  // mFolder is declared after mPrivate and built from its path, so this member order must be kept.
  lftest::PrivateFolder mPrivate{"lf-chooser"};
  juce::File mFolder{mPrivate.String()};
};

// Depth-first search: each child is tested, then its whole subtree, before the next sibling. It
// returns the first T that fits, or null. An empty fits accepts any T.
template <typename T>
T* FindChild(juce::Component& parent, const std::function<bool(T&)>& fits = {}) {
  for (auto* child : parent.getChildren()) {
    if (auto* c = dynamic_cast<T*>(child); c != nullptr && (!fits || fits(*c)))
      return c;
    if (auto* found = FindChild<T>(*child, fits))
      return found;
  }
  return nullptr;
}

// Returns the first FileChooserDialogBox among the current modal components, or null if none is
// open.
juce::FileChooserDialogBox* OpenDialog() {
  auto& modal = *juce::ModalComponentManager::getInstance();
  for (int i = 0; i < modal.getNumModalComponents(); ++i)
    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(modal.getModalComponent(i)))
      return box;
  return nullptr;
}

// The ASSERTs only return from this helper, after recording a fatal failure. triggerClick works
// asynchronously, so callers pump messages to see its effect.
void Click(juce::Component& dialog, const juce::String& text) {
  auto* button = FindChild<juce::TextButton>(dialog, [&](juce::TextButton& b) { return b.getButtonText() == text; });
  ASSERT_NE(button, nullptr) << text;
  ASSERT_TRUE(button->isEnabled()) << text;
  button->triggerClick();
}

class RealFileChooser : public ::testing::Test {
protected:
  // A platform dialog would run outside this process, where no component can be inspected or
  // clicked.
  void SetUp() override {
    // The desktop's own dialog would be a separate program, out of reach.
    if (juce::FileChooser::isPlatformDialogAvailable())
      GTEST_SKIP() << "zenity or kdialog is installed: JUCE would use it";
    ASSERT_TRUE(mTemp.mFolder.isDirectory());
  }
  // Every test must leave no dialog or alert open.
  void TearDown() override { EXPECT_TRUE(Drain(NoModalWindows)); }

  // Asks the real service; waits for JUCE's dialog box.
  juce::FileChooserDialogBox* Ask(const FileChooserRequest& request) {
    // Cleared so that each request's completion can be told apart. The check inside the callback
    // catches a second completion for one request.
    mResult.reset();
    mService.Choose(request, [this](const FileChooserResult& r) {
      EXPECT_FALSE(mResult.has_value()) << "one completion per request";
      mResult = r;
    });
    juce::FileChooserDialogBox* box = nullptr;
    // The box is captured inside the predicate. On timeout it stays null, and the failure has
    // already been recorded.
    EXPECT_TRUE(PumpMessagesUntil([&] { return (box = OpenDialog()) != nullptr; }));
    return box;
  }
  bool WaitForResult() {
    return PumpMessagesUntil([&] { return mResult.has_value(); });
  }

  TempFolder mTemp;
  JuceFileChooserService mService;
  std::optional<FileChooserResult> mResult;
};

TEST_F(RealFileChooser, ShowsTheRequestAndCancelsWithoutFiles) {
  // A semicolon-separated list of patterns, with a trailing semicolon.
  const juce::String importPatterns = "*.lfperf;*.lfprog;*.lfbundle;";
  const juce::File backup = mTemp.File("last.lfbackup");
  struct Case {
    const char* what;
    FileChooserRequest request;
    bool saveMode;
    juce::String verb;
    juce::StringArray suitable, unsuitable;
    juce::File root;
  };
  // Open and save requests given a file start in that file's folder. "lfbackup" has no dot, so it
  // fails "*.lfbackup". A folder request accepts no plain files.
  const Case cases[] = {
      {"one file to open", FileChooserRequest::OpenFile("Select File To Restore", backup, "*.lfbackup"), false, "Open",
       {"a.lfbackup"}, {"a.lfbundle", "lfbackup"}, mTemp.mFolder},
      {"files to open", FileChooserRequest::OpenFiles("Select File(s) For Import", mTemp.mFolder, importPatterns),
       false, "Open", {"a.lfperf", "b.lfprog", "c.lfbundle"}, {"a.lfbackup", "a.txt"}, mTemp.mFolder},
      {"a folder", FileChooserRequest::Folder("Choose folder for export...", mTemp.mFolder), false, "Open", {},
       {"a.lfperf"}, mTemp.mFolder},
      {"a file to save", FileChooserRequest::SaveFile("Select File Name for Bundle", backup, "*.lfbundle"), true,
       "Save", {"a.lfbundle"}, {"a.lfperf"}, mTemp.mFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* box = Ask(c.request);
    ASSERT_NE(box, nullptr);
    // The dialog box carries the request's title as its component name.
    EXPECT_EQ(box->getName(), c.request.mTitle);
    auto* browser = FindChild<juce::FileBrowserComponent>(*box);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->isSaveMode(), c.saveMode);
    EXPECT_EQ(browser->getActionVerb(), c.verb);
    EXPECT_EQ(browser->getRoot(), c.root);
    for (const auto& name : c.suitable)
      EXPECT_TRUE(browser->isFileSuitable(mTemp.mFolder.getChildFile(name))) << name;
    for (const auto& name : c.unsuitable)
      EXPECT_FALSE(browser->isFileSuitable(mTemp.mFolder.getChildFile(name))) << name;
    // Cancel must end in a cancelled result carrying no files.
    Click(*box, "Cancel");
    ASSERT_TRUE(WaitForResult());
    EXPECT_TRUE(mResult->IsCancelled());
  }
}

// The list of the dialog's folder, once its files can be selected (the
// folder is read on a thread; the list learns of it by a change message).
juce::ListBox* FileList(juce::FileChooserDialogBox& box, int files) {
  // Pressing the last of the expected rows succeeds only once the list holds at least that many
  // rows. The count check then rejects extra rows. With no list, the && stops before the
  // predicate, which would dereference it.
  auto* list = FindChild<juce::FileListComponent>(box);
  const auto selectable = [&] {
    list->selectRow(files - 1);
    return list->isRowSelected(files - 1);
  };
  if (list == nullptr || !PumpMessagesUntil(selectable) || list->getModel()->getNumRows() != files)
    return nullptr;
  return list;
}

// c.txt exists but fails the filter, so exactly two rows are listed.
TEST_F(RealFileChooser, DeliversTheChosenFilesInOrder) {
  const auto a = mTemp.File("a.lfperf");
  const auto b = mTemp.File("b.lfbundle");
  mTemp.File("c.txt");
  auto* box = Ask(FileChooserRequest::OpenFiles("Select File(s) For Import", mTemp.mFolder, "*.lfperf;*.lfbundle;"));
  ASSERT_NE(box, nullptr);
  auto* list = FileList(*box, 2);
  ASSERT_NE(list, nullptr) << "the two files of the filter are listed";
  // Several files at once: the request allows multiple selection.
  list->selectRow(0);
  // Passing false for deselectOthersFirst adds row 1 to the selection instead of replacing it.
  list->selectRow(1, false, false);
  Click(*box, "Open");
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(mResult->mFiles, juce::Array<juce::File>({a, b}));
}

// A save request warns about overwriting. Picking an existing file brings up JUCE's "File already
// exists" alert, which the watcher answers.
TEST_F(RealFileChooser, WarnsBeforeSavingOverAnExistingFile) {
  const auto existing = mTemp.File("songs.lfbundle");
  const auto fresh = mTemp.mFolder.getChildFile("new.lfbundle");
  struct Case {
    juce::File file;
    const char* answer; // to the overwrite warning; null: none expected
    bool chosen;
  };
  // A fresh name gives no warning. Overwrite accepts the existing file. Cancel returns to the
  // dialog without a result.
  const Case cases[] = {{fresh, nullptr, true}, {existing, "Overwrite", true}, {existing, "Cancel", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.getFileName() + " " + (c.answer != nullptr ? c.answer : ""));
    AlertWatcher alerts;
    // For the fresh file nothing is queued. The count check at the end proves that no alert
    // appeared at all.
    if (c.answer != nullptr)
      alerts.mAnswers = {c.answer};
    auto* box = Ask(FileChooserRequest::SaveFile("Select File Name for Bundle", c.file, "*.lfbundle"));
    ASSERT_NE(box, nullptr);
    Click(*box, "Save");
    if (c.chosen) {
      ASSERT_TRUE(WaitForResult());
      EXPECT_EQ(mResult->mFiles, juce::Array<juce::File>({c.file}));
    } else {
      // Back in the dialog; the user gives up.
      ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 1 && alerts.mSeen[0].IsGone(); }));
      // The same dialog box is still the modal one; it was not reopened.
      ASSERT_EQ(OpenDialog(), box);
      EXPECT_FALSE(mResult.has_value());
      Click(*box, "Cancel");
      ASSERT_TRUE(WaitForResult());
      EXPECT_TRUE(mResult->IsCancelled());
    }
    ASSERT_EQ(alerts.mSeen.size(), c.answer != nullptr ? 1u : 0u);
    if (c.answer != nullptr) {
      EXPECT_EQ(alerts.mSeen[0].mTitle, "File already exists");
      EXPECT_EQ(alerts.mSeen[0].mButtons, juce::StringArray({"Overwrite", "Cancel"}));
    }
  }
}

// Destroying the service closes its open dialog and never calls the callback.
TEST_F(RealFileChooser, ClosesAnOpenDialogWithoutAResultWhenDestroyed) {
  bool called = false;
  {
    JuceFileChooserService service;
    service.Choose(FileChooserRequest::Folder("Choose folder for export...", mTemp.mFolder),
                   [&](const FileChooserResult&) { called = true; });
    ASSERT_TRUE(PumpMessagesUntil([] { return OpenDialog() != nullptr; }));
  }
  // Runs the messages that finish closing the dialog.
  EXPECT_TRUE(Drain(NoModalWindows));
  EXPECT_FALSE(called);
}

// Queued answers are used in order, one per request, and delivered only when messages run. Each
// request is stored as made, with flags derived from its kind.
TEST(ScriptedFileChooser, RecordsRequestsAndAnswersFromItsQueueAfterChooseReturned) {
  ScriptedFileChooser chooser;
  const juce::File file("/tmp/x/a.lfbackup");
  chooser.QueueAnswer({file});
  chooser.QueueCancel();
  std::vector<FileChooserResult> results;
  const auto request = FileChooserRequest::SaveFile("Select File Name for Backup", file, "*.lfbackup");
  chooser.Choose(request, [&](const FileChooserResult& r) { results.push_back(r); });
  EXPECT_TRUE(results.empty()) << "not inside Choose";
  ASSERT_TRUE(Drain());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].mFiles, juce::Array<juce::File>({file}));
  chooser.Choose(FileChooserRequest::OpenFile("Select File To Restore", file, "*.lfbackup"),
                 [&](const FileChooserResult& r) { results.push_back(r); });
  ASSERT_TRUE(Drain());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[1].IsCancelled());
  ASSERT_EQ(chooser.mRequests.size(), 2u);
  EXPECT_EQ(chooser.mRequests[0], request);
  // A save request carries saveMode, canSelectFiles and warnAboutOverwriting. An open-file request
  // carries openMode and canSelectFiles.
  EXPECT_EQ(chooser.mRequests[0].mFlags, Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting);
  EXPECT_EQ(chooser.mRequests[1].mFlags, Flags::openMode | Flags::canSelectFiles);
  EXPECT_FALSE(chooser.IsOpen());
}

// With the queue empty, the request stays open until Answer is called. Answer closes it at once
// but delivers the result only when messages run.
TEST(ScriptedFileChooser, KeepsARequestWithoutAnAnswerOpenUntilAnswered) {
  ScriptedFileChooser chooser;
  std::optional<FileChooserResult> result;
  chooser.Choose(FileChooserRequest::Folder("Choose folder for export...", juce::File("/tmp")),
                 [&](const FileChooserResult& r) { result = r; });
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(chooser.IsOpen());
  EXPECT_FALSE(result.has_value());
  chooser.Answer({juce::File("/tmp/out")});
  EXPECT_FALSE(chooser.IsOpen());
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->mFiles, juce::Array<juce::File>({juce::File("/tmp/out")}));
  // A folder request carries the pattern "*" and may select directories only.
  EXPECT_EQ(chooser.mRequests[0].mPatterns, "*");
  EXPECT_EQ(chooser.mRequests[0].mFlags, Flags::openMode | Flags::canSelectDirectories);

  // A second modal chooser while one is open is a fault of the caller.
  chooser.Choose(FileChooserRequest::Folder("first", {}), [](const FileChooserResult&) {});
  // The failure text names the title of the request that is still open.
  EXPECT_NONFATAL_FAILURE(chooser.Choose(FileChooserRequest::Folder("second", {}), [](const FileChooserResult&) {}),
                          "asked while 'first' is open");
}

// The chooser is destroyed before messages run, so the queued cancel is never delivered.
TEST(ScriptedFileChooser, DropsAnAnswerWhenDestroyedFirst) {
  bool called = false;
  {
    ScriptedFileChooser chooser;
    chooser.QueueCancel();
    chooser.Choose(FileChooserRequest::OpenFile("t", {}, "*"), [&](const FileChooserResult&) { called = true; });
  }
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(called);
}

} // namespace
