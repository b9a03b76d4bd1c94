#pragma once

// One flow of the musician's work, end to end: the librarian as shipped (its
// real device client and DNS-SD discovery) runs in the test process on lab
// host b of the private mDNS lab; the built `lumenfold-sim` runs as a process
// of its own on host a, announced by DNS-SD, and takes the test's questions
// and knobs on its control socket. The window is on the test's own Xvfb
// (E2eLabMain.cpp). Each flow gets a fresh simulator and application, so a
// flow that fails leaves nothing behind for the next.

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianHeaderComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianInspectorComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSelectButtonsComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/API/DUV/DUVClient.h"
#include "support/AlertWatcher.h"
#include "support/ChildProcess.h"
#include "support/GuiTestEnvironment.h"
#include "support/MdnsLab.h"
#include "support/PrivateFolder.h"
#include "support/ScriptedFileChooser.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lftest {

// The librarian as shipped, except that it does not end the test's message
// loop or the process's singletons, and its file choosers answer from the
// test's queue.
class FlowLibrarianApplication : public Aldervine::Lumenfold::LibrarianApplication {
public:
  FlowLibrarianApplication() {
    auto chooser = std::make_unique<ScriptedFileChooser>();
    mFileChooser = chooser.get();
    SetFileChooser(std::move(chooser));
  }
  void systemRequestedQuit() override {}

  ScriptedFileChooser* mFileChooser = nullptr;

protected:
  void ReleaseProcessServices() override {}
  void OpenDocument(const juce::String&) override {}
};

// Sends one line to a simulator's control socket; its answer, or "" when the
// simulator did not answer within 10 s.
inline std::string SendToSimulator(const std::string& path, const std::string& line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return "";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  std::string received;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string out = line + "\n";
    if (write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      char buffer[4096];
      while (received.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
          continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
          break;
        received.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  close(fd);
  const size_t end = received.find('\n');
  return end == std::string::npos ? std::string() : received.substr(0, end);
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    parts.push_back(part);
  return parts;
}

class LibrarianFlow : public ::testing::Test {
protected:
  using Main = Aldervine::Lumenfold::LibrarianMainComponent;
  using Model = Aldervine::Lumenfold::LibrarianDatabaseListModel;

  // The simulator's content and knobs for this flow.
  virtual std::vector<std::string> SimulatorOptions() const { return {"--items", "300"}; }

  void SetUp() override {
    if (const char* lab = std::getenv("LF_SHELL_LAB")) {
      mLabDirectory = lab;
    } else if (const char* why = std::getenv("LF_SHELL_LAB_UNAVAILABLE")) {
      GTEST_SKIP() << why;
    } else {
      FAIL() << "the private mDNS lab did not come up: " << std::getenv("LF_SHELL_LAB_PROBLEM");
    }
    mConfigFolder.emplace("lf-e2e");
    mFiles.emplace("lf-e2e-files");
    setenv("XDG_CONFIG_HOME", mConfigFolder->String().c_str(), 1);
    mControl = (mConfigFolder->Path() / "sim").string();
    if (!mStartLater)
      StartSimulator();
    StartApplication();
    if (!mStartLater)
      WaitForTheListView();
  }

  void TearDown() override {
    if (mApp != nullptr) {
      mApp->shutdown();
      mApp.reset();
    }
    // The process's client outlives the application: its thread is joined so
    // that no flow leaves a thread behind.
    if (Aldervine::DUVClient* client = Aldervine::DUVClient::sInstance) {
      client->Close();
      client->StopThread(-1);
    }
    mSimulator.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
    mFiles.reset();
    mConfigFolder.reset();
  }

  static juce::JUCEApplicationBase* CreateNoApplication() { return nullptr; }

  // The announced name is the flow's own, so that nothing of an earlier flow
  // can be mistaken for it (DNS-SD takes at most 63 bytes).
  std::string InstanceName() const {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 40);
  }

  void StartSimulator() {
    std::vector<std::string> command = {LF_SIMULATOR_BINARY, "--bind", "169.254.10.1", "--announce", InstanceName(),
                                        "--control", mControl};
    for (const auto& option : SimulatorOptions())
      command.push_back(option);
    mSimulator = std::make_unique<ChildProcess>(MdnsLab::CommandOnHost(mLabDirectory, "a", command));
    ASSERT_TRUE(mSimulator->WaitForOutput("Announced ")) << mSimulator->GetOutput();
  }

  void StartApplication() {
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<FlowLibrarianApplication>();
    mApp->initialise({});
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }));
    mApp->GetMainWindow()->setTopLeftPosition(0, 0);
    mApp->GetMainWindow()->setSize(1100, 760);
  }

  // Discovery finds the instrument, the application connects by itself, and
  // the table has its rows with the header's sort in force.
  void WaitForTheListView() {
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected() && TheMain().GetList() != nullptr; }, 30000))
        << mSimulator->GetOutput();
    ASSERT_TRUE(WaitForSim([&] { return Calls("SoundLibraryService.SetSortCondition") > 0; }));
    ASSERT_TRUE(Drain());
  }

  // ---- The instrument, through its control socket

  std::string Sim(const std::string& line) { return SendToSimulator(mControl, line); }
  // The answer after "ok " (the test fails on a refusal).
  std::string SimOk(const std::string& line) {
    const std::string answer = Sim(line);
    EXPECT_TRUE(answer == "ok" || answer.starts_with("ok ")) << line << " -> " << answer;
    return answer.size() > 3 ? answer.substr(3) : std::string();
  }
  long long SimNumber(const std::string& line) {
    const std::string text = SimOk(line);
    return text.empty() ? -1 : std::atoll(text.c_str());
  }
  int Calls(const std::string& method) { return static_cast<int>(SimNumber("calls " + method)); }
  long long Count(const std::string& kind = "") { return SimNumber(kind.empty() ? "count" : "count " + kind); }
  std::vector<long long> RowsNamed(const std::string& name) {
    std::vector<long long> rows;
    for (const auto& part : Split(SimOk("rows " + name), ' '))
      if (!part.empty())
        rows.push_back(std::atoll(part.c_str()));
    return rows;
  }
  // kind, write protection, name, category, author, UUID.
  std::vector<std::string> Record(long long row) { return Split(SimOk("record " + std::to_string(row)), '\t'); }
  std::string NameOf(long long row) {
    const auto fields = Record(row);
    return fields.size() > 2 ? fields[2] : std::string();
  }
  std::vector<std::string> Names(const std::string& kind = "") {
    return Split(SimOk(kind.empty() ? "names" : "names " + kind), '\t');
  }
  std::string Value(const std::string& path) { return SimOk("value " + path); }
  std::vector<long long> Ids(const std::string& kind) {
    std::vector<long long> rows;
    for (const auto& part : Split(SimOk("ids " + kind), ' '))
      if (!part.empty())
        rows.push_back(std::atoll(part.c_str()));
    return rows;
  }
  // Items of the kind that may be edited.
  std::vector<long long> Editable(const std::string& kind) {
    std::vector<long long> rows;
    for (long long id : Ids(kind))
      if (Record(id).at(1) == "0")
        rows.push_back(id);
    return rows;
  }
  std::vector<std::string> Trace(const std::string& filters) { return Split(SimOk("trace " + filters), '\t'); }

  // Runs the message loop until the instrument's state holds (asked between
  // short rounds of the loop, not on every message).
  bool WaitForSim(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      PumpMessagesUntil([] { return false; }, 20);
    }
    return true;
  }

  // ---- The window

  Main& TheMain() { return *dynamic_cast<Main*>(mApp->GetMainComponent()); }
  Main::ListComponent& TheList() { return *TheMain().GetList(); }
  juce::TableListBox& Table() { return TheList().GetTable(); }
  Model& TheModel() { return TheList().GetListModel(); }
  Main::InspectorComponent& Inspector() { return *TheMain().GetInspector(); }
  Main::HeaderComponent& Header() { return *TheMain().GetHeaderComponent(); }
  juce::PropertiesFile& Settings() { return *mApp->GetUserSettings(); }
  ScriptedFileChooser& Chooser() { return *mApp->mFileChooser; }
  juce::UndoManager& History() { return mApp->GetUndoManager(); }
  bool OverlayShown() { return TheMain().GetConnectionComponent().isVisible(); }

  juce::String Cell(int row, int column) { return TheModel().GetCellValue(row, column).toString(); }
  // The names the table shows, top to bottom.
  std::vector<std::string> ShownNames() {
    std::vector<std::string> names;
    for (int row = 0; row < Table().getNumRows(); ++row)
      names.push_back(Cell(row, Model::NameColumn).toStdString());
    return names;
  }
  // The table's row showing that record, or -1.
  int RowShowing(long long rowId) {
    for (int row = 0; row < Table().getNumRows(); ++row)
      if (TheModel().GetCellValue(row, Model::RowIdColumn).toString() == juce::String(rowId))
        return row;
    return -1;
  }

  void SelectIds(const std::vector<long long>& rowIds) {
    Aldervine::SparseSet<long long> ids;
    for (long long id : rowIds)
      ids.AddRange({id, id + 1});
    TheModel().RefreshAndSelectDatabaseIds(ids);
    ASSERT_TRUE(Drain());
  }
  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    TheModel().GetSelectedDatabaseIds(ids);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Until no action runs and every alert it raised is answered.
  void WaitUntilIdle(int timeoutMs = 20000) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy() && !Chooser().IsOpen(); }, timeoutMs));
    ASSERT_TRUE(Drain(NoModalWindows));
  }
  void Undo() {
    ASSERT_TRUE(History().canUndo());
    History().undo();
    WaitUntilIdle();
  }
  void Redo() {
    ASSERT_TRUE(History().canRedo());
    History().redo();
    WaitUntilIdle();
  }

  // The messages the musician was shown ("title: text"), in order; the
  // button-less wait windows of actions, which a loaded machine shows for
  // actions that are quick otherwise, are left out.
  static std::vector<std::string> Messages(const AlertWatcher& alerts) {
    std::vector<std::string> messages;
    for (const auto& seen : alerts.mSeen)
      if (!seen.mButtons.isEmpty())
        messages.push_back((seen.mTitle + ": " + seen.mText).toStdString());
    return messages;
  }

  // ---- Files, in the flow's own folder

  juce::File FileOf(const std::string& name) const { return juce::File((*mFiles / name).string()); }
  static std::vector<std::string> FilesIn(const juce::File& folder) {
    std::vector<std::string> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
      names.push_back(file.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
  // ---- Commands, through the application's command manager by id, as the
  // menus and keys invoke them

  juce::ApplicationCommandManager& Commands() { return *mApp->GetCommandManager(); }
  // The table holds the keyboard focus, as after a click on it: the command
  // manager's first target is then the main window's content.
  void FocusTheTable() {
    if (TheMain().GetList() == nullptr || Table().hasKeyboardFocus(true))
      return;
    // The window system hands the window the focus a moment later.
    Table().grabKeyboardFocus();
    EXPECT_TRUE(PumpMessagesUntil([&] { return Table().hasKeyboardFocus(true); }, 3000));
  }
  bool Enabled(int command) {
    FocusTheTable();
    juce::ApplicationCommandInfo info(command);
    auto* target = Commands().getTargetForCommand(command, info);
    return target != nullptr && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
  }
  // Invokes the command (false when it is disabled) and handles what it
  // posted.
  bool Invoke(int command) {
    FocusTheTable();
    const bool invoked = Commands().invokeDirectly(command, false);
    EXPECT_TRUE(Drain());
    return invoked;
  }

  // The Export, Export Bundle and Import commands once the musician has
  // answered the chooser; they return when everything they started has ended.
  void Export(const juce::File& folder) {
    folder.createDirectory();
    Chooser().QueueAnswer({folder});
    EXPECT_TRUE(Invoke(Aldervine::Lumenfold::CommandIDs::Export));
    WaitUntilIdle();
  }
  void ExportBundle(const juce::File& file) {
    Chooser().QueueAnswer({file});
    EXPECT_TRUE(Invoke(Aldervine::Lumenfold::CommandIDs::ExportBundle));
    WaitUntilIdle();
  }
  void Import(const juce::Array<juce::File>& files) {
    Chooser().QueueAnswer(files);
    EXPECT_TRUE(Invoke(Aldervine::Lumenfold::CommandIDs::Import));
    WaitUntilIdle();
  }

  // ---- Screenshots, kept in LF_E2E_SHOTS when it names a folder

  void Screenshot(const std::string& name) {
    const char* folder = std::getenv("LF_E2E_SHOTS");
    if (folder == nullptr)
      return;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i) {
      auto* window = juce::Desktop::getInstance().getComponent(i);
      window->repaint();
      if (auto* peer = window->getPeer())
        peer->performAnyPendingRepaintsNow();
    }
    ChildProcess shot({"/usr/bin/import", "-window", "root", std::string(folder) + "/" + name + ".png"});
    EXPECT_EQ(shot.Wait(std::chrono::seconds(20)), 0) << shot.GetOutput();
  }

  // The flow starts the simulator itself, after the application.
  bool mStartLater = false;
  // Takes a picture of a modal alert once it has been up for a while (so that
  // it is drawn), then presses one of its buttons.
  class AlertShooter : private juce::Timer {
  public:
    AlertShooter(LibrarianFlow& flow, juce::String title, std::string shot, juce::String press)
        : mFlow(flow), mTitle(std::move(title)), mShot(std::move(shot)), mPress(std::move(press)) {
      startTimer(20);
    }
    bool mDone = false;

  private:
    void timerCallback() override {
      auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
      if (alert == nullptr || alert->getName() != mTitle) {
        mPolls = 0;
        return;
      }
      if (++mPolls < 10)
        return;
      stopTimer();
      mFlow.Screenshot(mShot);
      for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == mPress)
          button->triggerClick();
      mDone = true;
    }
    LibrarianFlow& mFlow;
    juce::String mTitle;
    std::string mShot;
    juce::String mPress;
    int mPolls = 0;
  };

  std::string mLabDirectory;
  std::optional<PrivateFolder> mConfigFolder;
  std::optional<PrivateFolder> mFiles;
  std::string mControl;
  std::unique_ptr<ChildProcess> mSimulator;
  std::unique_ptr<FlowLibrarianApplication> mApp;
};

} // namespace lftest
