/*
 * Sets up, for each test, a throwaway configuration directory, an in-process simulator with 300
 * items on a free loopback port, and the librarian application connected to it, and tears them
 * down in the reverse order. The helpers reach editors through the application's set-list window
 * manager, read what cells and titles show, and drive selection and commands the way clicks and
 * menus would. Other helpers read the simulator's database records, live objects and call counts,
 * so tests can compare what an editor shows with what was written. Editors delay their writes, so
 * WaitForWrites combines the ImportFromBuffer count with each editor's pending-write flag and then
 * drains.
 */
#pragma once

// The running librarian connected to the in-process simulator, with its
// set-list editor windows: opening them, reading what they show, and what the
// simulator's database and set-list objects hold.

#include "librarian/LibrarianTestSupport.h"

#include "application/Lumenfold/Common/MainWindow.h"
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianSetListComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListImage.h"
#include "application/Lumenfold/LumenfoldLibrarian/SetListWindowManager.h"
#include "core/Util/UuidUtil.h"
#include "simulator/SimulatorServer.h"
#include "support/AlertWatcher.h"
#include "support/GuiTestEnvironment.h"
#include "support/PopupMenus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace lftest {

class SetListFixture : public ::testing::Test {
protected:
  using Editor = Aldervine::Lumenfold::LibrarianSetListComponent;
  using Slots = Aldervine::Lumenfold::SetListSlots;
  using Slot = Aldervine::Lumenfold::DatabaseIdAndName;

  void SetUp() override {
    // A directory named after the process id under the temp directory, new for this test, holds
    // the configuration; XDG_CONFIG_HOME points there before the application starts.
    mConfigHome = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile("lf-setlist-" + juce::String(static_cast<int>(getpid())), "");
    ASSERT_TRUE(mConfigHome.createDirectory());
    setenv("XDG_CONFIG_HOME", mConfigHome.getFullPathName().toRawUTF8(), 1);
    Aldervine::Simulator::ServerOptions options;
    // Port 0 lets the system choose a free port; the client connects to whatever Port() then
    // reports.
    options.port = 0;
    options.instrument.items = 300;
    mServer = std::make_unique<Aldervine::Simulator::SimulatorServer>(options);
    mServer->Start();
    auto device = std::make_unique<SimulatorDeviceConnection>(ProcessClient(), mServer->Port());
    // The application takes ownership of the connection; mDevice keeps a plain pointer to it for
    // Close and checkpoints.
    mDevice = device.get();
    // The application object is built here by hand, so JUCE's creation hook is given a factory
    // that returns null; TearDown clears it again.
    juce::JUCEApplicationBase::createInstance = &CreateNoApplication;
    mApp = std::make_unique<SimulatorLibrarianApplication>(std::move(device));
    mApp->initialise({});
    // The main window's menu bar may appear only later, so SetUp pumps messages until it exists
    // before connecting.
    ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->GetMainWindow()->getMenuBarComponent() != nullptr; }));
    Connect();
  }

  // The null checks matter because a failed assertion in SetUp stops it partway, and TearDown
  // still runs.
  void TearDown() override {
    if (mApp != nullptr)
      mApp->shutdown();
    mApp.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
    if (mServer != nullptr)
      mServer->Stop(false);
    mServer.reset();
    unsetenv("XDG_CONFIG_HOME");
    // Removes the per-test configuration directory with everything stored in it, such as window
    // places.
    mConfigHome.deleteRecursively();
  }

  static juce::JUCEApplicationBase* CreateNoApplication() { return nullptr; }

  void Connect() {
    mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
    ASSERT_TRUE(mApp->IsConnected());
    // Drained so the notices that follow connecting are handled before a test starts.
    Drain();
  }
  void Disconnect() {
    mDevice->Close();
    // The disconnect is noticed asynchronously, so messages are pumped until the application
    // reports it.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
    Drain();
  }

  // Every notice the instrument published so far handled on the client's
  // thread, and whatever that posted handled on the message thread.
  void Drain() {
    // Without a connection there is no client thread to checkpoint, so only the message thread is
    // drained.
    if (mApp->IsConnected())
      mDevice->MakeCheckpoint(1000);
    ASSERT_TRUE(lftest::Drain());
  }

  Aldervine::Lumenfold::SetListWindowManager& Manager() { return *mApp->GetSetListWindowManager(); }
  Editor& Open(long long rowId) {
    // Returns the existing window when the row is already open.
    auto* window = Manager().OpenSetListWindow(rowId);
    EXPECT_NE(window, nullptr);
    return *window->GetEditor();
  }
  Editor* EditorOf(long long rowId) {
    auto* window = Manager().FindWindowForSetList(rowId);
    return window != nullptr ? window->GetEditor() : nullptr;
  }
  juce::UndoManager& Undo() { return mApp->GetUndoManager(); }
  // Undo descriptions as strings, newest step first.
  std::vector<std::string> UndoSteps() {
    std::vector<std::string> steps;
    for (const auto& step : Undo().getUndoDescriptions())
      steps.push_back(step.toStdString());
    return steps;
  }
  juce::PropertiesFile& Settings() { return *mApp->GetUserSettings(); }

  // The instrument.
  Aldervine::Simulator::Instrument& Sim() { return mServer->GetInstrument(); }
  const Aldervine::Simulator::SeedSummary& Seed() { return Sim().Seed(); }
  // The seed's first set list, which starts as the instrument's active one in these tests.
  long long ActiveSetList() { return Seed().setListRows.at(0); }
  long long OtherSetList() { return Seed().setListRows.at(1); }
  long long Performance(size_t n) { return Seed().performanceRows.at(n); }
  std::string NameOfRow(long long rowId) {
    // The row must exist in the simulator's database.
    return Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->info.name(); });
  }
  Poco::UUID UuidOfRow(long long rowId) {
    // The database keeps the UUID as raw bytes, copied into a Poco::UUID for comparison with
    // editor slots.
    const std::string bytes = Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->info.uuid(); });
    Poco::UUID uuid;
    Aldervine::UuidUtil::CopyFromBytes(bytes, uuid);
    return uuid;
  }
  Slot SlotOfRow(long long rowId) { return {NameOfRow(rowId), UuidOfRow(rowId)}; }
  // The slot UUIDs and name stored for the set list.
  Aldervine::Lumenfold::SetListUuids StoredUuids(long long rowId, std::string* name = nullptr) {
    // Reads the list's stored image and parses it; a parse failure is reported as a test failure.
    const std::string image = Sim().WithDatabase([&](const auto& db) { return db.Find(rowId)->image; });
    MirxProtocolMessage::ObjectInfo info;
    Aldervine::Lumenfold::SetListUuids uuids;
    EXPECT_TRUE(Aldervine::Lumenfold::ParseSetListImage(image, info, uuids));
    if (name != nullptr)
      *name = info.name();
    return uuids;
  }
  // Each write of a set list is one ImportFromBuffer call to the simulator.
  int Writes() { return Sim().CallCount("SoundLibraryService.ImportFromBuffer"); }
  // Waits until no editor has a write pending and at least `writes` were made.
  void WaitForWrites(int writes) {
    ASSERT_TRUE(PumpMessagesUntil([&] {
      // Checks every open window's editor, not only the one a test is using.
      for (int i = 0; i < Manager().GetNumWindows(); ++i)
        if (auto* editor = Manager().GetWindow(i)->GetEditor(); editor != nullptr && editor->HasPendingWrite())
          return false;
      return Writes() >= writes;
    }));
    // Drained afterwards so the instrument's reports of the write are handled too.
    Drain();
  }
  static std::string ItemPath(int slot) {
    // Slot 6 gives "|lumenfold|Set List|Items|A7" and slot 63 ends in "D16", matching the cell
    // titles.
    return std::string("|lumenfold|Set List|Items|") + static_cast<char>('A' + slot / 16) + std::to_string(slot % 16 + 1);
  }

  // What an editor shows.
  static std::vector<std::string> Titles(Editor& editor) {
    std::vector<std::string> titles;
    for (int i = 0; i < Aldervine::Lumenfold::kNumSetListSlots; ++i)
      titles.push_back(editor.GetCell(i).GetTitleLabel().getText().toStdString());
    return titles;
  }
  static std::string Shown(Editor& editor, int slot) {
    return editor.GetCell(slot).GetSlotNameLabel().getText().toStdString();
  }
  static juce::String Title(Editor& editor) { return editor.GetWindow()->getName(); }

  // Selects exactly these slots, as command-clicks would.
  static void Select(Editor& editor, std::initializer_list<int> slots) {
    // The empty range at 0 clears the selection before each slot is added.
    editor.SetSelectedRange(0, 0);
    for (const int slot : slots)
      editor.CellClicked(slot, {false, false, true});
  }
  static bool Invoke(Editor& editor, int commandId) {
    juce::ApplicationCommandInfo info(commandId);
    editor.getCommandInfo(commandId, info);
    // Refuses a disabled command and returns false, so ASSERT_TRUE(Invoke(...)) also checks that
    // the command was enabled.
    if ((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0)
      return false;
    return editor.invoke(juce::ApplicationCommandTarget::InvocationInfo(commandId), false);
  }
  static bool Enabled(Editor& editor, int commandId) {
    juce::ApplicationCommandInfo info(commandId);
    editor.getCommandInfo(commandId, info);
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
  }

  juce::File mConfigHome;
  std::unique_ptr<Aldervine::Simulator::SimulatorServer> mServer;
  SimulatorDeviceConnection* mDevice = nullptr;
  std::unique_ptr<SimulatorLibrarianApplication> mApp;
};

} // namespace lftest
