// Undoable worker-thread actions in the running librarian under Xvfb, their
// work a call to the simulator that it delays as each test asks: the wait
// window and the instrument's popup and activity lock for short, medium and
// long work, the titles of undo and redo, a failing perform, the commands
// while busy, and a disconnection in the middle of the work.
#include "librarian/LibrarianWindowFixture.h"

#include "application/Lumenfold/Common/CommandIDs.h"
#include "application/Lumenfold/LumenfoldLibrarian/UndoRedoThreadAction.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "core/Database/SoundLibraryBase.h"
#include "support/AlertWatcher.h"

#include "ProductMessages.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>

#include <pthread.h>

namespace {

using namespace Aldervine::Lumenfold;
using lftest::AlertWatcher;
using lftest::PumpMessagesUntil;
using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;
using Popup = std::pair<std::string, int32_t>;
namespace SD = MirxProtocolMessage::SoundDatabase;
namespace StandardIDs = juce::StandardApplicationCommandIDs;

constexpr const char* kWorkMethod = "SoundLibraryService.GetIdsMatchingDataTypes";
// A call with the long deadline: an empty metadata write.
constexpr const char* kLongWorkMethod = "SoundLibraryService.UpdateObjectInfo";

// What the probe's runs did, kept by the test beyond the action's life.
struct ProbeLog {
  std::atomic<int> performs{0};
  std::atomic<int> undos{0};
  std::atomic<int> finished{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> dataIntact{true};
  std::mutex mutex;
  std::string systemThreadName;
  juce::String threadName;
  bool onMessageThread = false;
};

// An action whose work is a number of calls to the instrument (each delayed
// by the test) and a look at its own data afterwards, which a freed action
// would fail.
class ProbeAction : public UndoRedoThreadAction {
public:
  ProbeAction(const juce::String& name, ApplicationBase& application, std::shared_ptr<ProbeLog> log, bool succeed,
              int calls, bool longCall = false)
      : UndoRedoThreadAction(name, application), mLog(std::move(log)), mSucceed(succeed), mCalls(calls),
        mLongCall(longCall), mData(4096) {
    std::iota(mData.begin(), mData.end(), 1);
  }
  ~ProbeAction() override {
    std::fill(mData.begin(), mData.end(), 0);
    ++mLog->destroyed;
  }

protected:
  bool DoPerform() override {
    ++mLog->performs;
    return Work();
  }
  bool DoUndo() override {
    ++mLog->undos;
    return Work();
  }

private:
  bool Work() {
    {
      std::lock_guard<std::mutex> lock(mLog->mutex);
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      mLog->systemThreadName = name;
      mLog->threadName = juce::Thread::getCurrentThread() != nullptr
                             ? juce::Thread::getCurrentThread()->getThreadName()
                             : juce::String("(no juce thread)");
      mLog->onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }
    for (int call = 0; call < mCalls && !IsConnectionClosed(); ++call) {
      auto library = GetDevice().GetSoundLibrary();
      Aldervine::SparseSet<long long> ids;
      if (auto remote = std::dynamic_pointer_cast<Aldervine::RemoteSoundLibrary>(library); remote && mLongCall)
        remote->UpdateObjectInfos({}, ids);
      else if (library != nullptr)
        library->GetIdsMatchingDataTypes({SD::DATA_TYPE_PERFORMANCE}, ids);
    }
    // The action's own data, still there after the call whatever became of
    // the undo history meanwhile.
    const long long sum = std::accumulate(mData.begin(), mData.end(), 0LL);
    if (sum != 4096LL * 4097 / 2)
      mLog->dataIntact = false;
    ++mLog->finished;
    return mSucceed;
  }

  std::shared_ptr<ProbeLog> mLog;
  const bool mSucceed;
  const int mCalls;
  const bool mLongCall;
  std::vector<int> mData;
};

class ActionTest : public lftest::LibrarianWindowTest {
protected:
  int64_t Items() const override { return 60; }

  void Delay(int milliseconds) { mServer->SetDelay(kWorkMethod, milliseconds); }

  // Hands a new probe to the undo manager as a command does.
  void Start(const juce::String& name, bool succeed = true, int calls = 1, bool longCall = false) {
    mStart = Clock::now();
    ASSERT_TRUE(UndoRedoThreadAction::Perform(
        mApp->GetUndoManager(), std::make_shared<ProbeAction>(name, *mApp, mLog, succeed, calls, longCall)));
  }
  void Undo() {
    mStart = Clock::now();
    mApp->GetUndoManager().undo();
  }
  void Redo() {
    mStart = Clock::now();
    mApp->GetUndoManager().redo();
  }
  void WaitForTheEnd(int timeoutMs = 10000) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }, timeoutMs));
    ASSERT_TRUE(lftest::Drain());
  }
  static long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

  // As the main window's menus and keys see it, whatever has the focus.
  bool CommandEnabled(int id) {
    auto* target = TheMain().getTargetForCommand(id);
    if (target == nullptr)
      return false;
    juce::ApplicationCommandInfo info(id);
    target->getCommandInfo(id, info);
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
  }

  // The calls of this run that the instrument's user notices, in order.
  std::vector<std::string> BracketSince(size_t mark) {
    std::vector<std::string> seen;
    const auto calls = Instrument().Calls();
    for (size_t i = mark; i < calls.size(); ++i) {
      const auto& c = calls[i];
      if (c.method == "ProductService.PreventActivity") {
        MirxProtocolMessage::Orlune::PreventActivityRequest r;
        r.ParseFromString(c.request);
        seen.push_back(r.prevent() ? "lock" : "unlock");
      } else if (c.method == "ProductService.ShowPopupMessage") {
        MirxProtocolMessage::Orlune::ShowPopupMessageRequest r;
        r.ParseFromString(c.request);
        seen.push_back("popup '" + r.text() + "' " + std::to_string(r.time_ms()));
      } else if (c.method == kWorkMethod) {
        seen.push_back("work");
      }
    }
    return seen;
  }

  std::shared_ptr<ProbeLog> mLog = std::make_shared<ProbeLog>();
  Clock::time_point mStart;
};

TEST_F(ActionTest, ShortWorkShowsNoWaitWindowAndLocksTheInstrumentAroundIt) {
  // Work of 50 ms. A run seen complete within 100 ms must have shown
  // nothing; a machine too busy to finish one that fast gets a few tries.
  Delay(50);
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    AlertWatcher alerts;
    const size_t mark = Instrument().Calls().size();
    Start("Probe");
    EXPECT_TRUE(mApp->IsBusy());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsBusy(); }));
    const long long seenDoneAfter = Ms(Clock::now() - mStart);
    ASSERT_TRUE(lftest::Drain());
    EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Probe");
    for (const auto& window : alerts.mSeen)
      EXPECT_GE(Ms(window.mShownAt - mStart), 100);
    if (seenDoneAfter >= 100)
      continue;
    EXPECT_TRUE(alerts.mSeen.empty());
    EXPECT_THAT(BracketSince(mark), ElementsAre("lock", "work", "unlock", "popup '' -1"));
    return;
  }
  GTEST_SKIP() << "no run of 50 ms work completed within 100 ms on this machine";
}

TEST_F(ActionTest, WorkOf150MsShowsTheWindowFrom100MsForAtLeast500Ms) {
  // The window can only be held if it came up while the work ran: a run
  // whose window is seen within the 150 ms of the work must keep it and the
  // lock 500 ms; a machine too busy to show it in time gets a few tries.
  Delay(150);
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    AlertWatcher alerts;
    const size_t mark = Instrument().Calls().size();
    Start("Probe");
    std::vector<std::pair<long long, bool>> samples;
    ASSERT_TRUE(PumpMessagesUntil([&] {
      const auto bracket = BracketSince(mark);
      const bool unlocked = std::find(bracket.begin(), bracket.end(), "unlock") != bracket.end();
      // Taken after the look: an unlock seen by then happened by then.
      samples.emplace_back(Ms(Clock::now() - mStart), unlocked);
      return !mApp->IsBusy();
    }));
    ASSERT_TRUE(lftest::Drain());
    for (const auto& window : alerts.mSeen)
      EXPECT_GE(Ms(window.mShownAt - mStart), 100);
    if (alerts.mSeen.size() != 1 || Ms(alerts.mSeen[0].mShownAt - mStart) >= 150)
      continue;

    const auto& window = alerts.mSeen[0];
    EXPECT_EQ(window.mTitle, "Probe");
    EXPECT_EQ(window.mText, "Please wait...");
    EXPECT_TRUE(window.mButtons.isEmpty());
    EXPECT_EQ(window.mIcon, juce::MessageBoxIconType::NoIcon);
    ASSERT_TRUE(window.IsGone());
    EXPECT_GE(Ms(*window.mGoneAt - mStart), 600);
    for (const auto& [at, unlocked] : samples)
      EXPECT_FALSE(unlocked && at < 600) << "lifted by " << at << " ms";
    EXPECT_THAT(BracketSince(mark),
                ElementsAre("lock", "work", "popup 'Transferring data' -1", "unlock", "popup '' -1"));
    EXPECT_TRUE(lftest::NoModalWindows());
    return;
  }
  GTEST_SKIP() << "no wait window came up within the 150 ms of the work on this machine";
}

TEST_F(ActionTest, LongWorkKeepsTheWindowUpToItsEnd) {
  // Five calls of 600 ms, each within its deadline.
  Delay(600);
  AlertWatcher alerts;
  const size_t mark = Instrument().Calls().size();
  Start("Probe", true, 5);
  ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 1; }));
  // Up while the instrument works.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Ms(Clock::now() - mStart) >= 2500 || !mApp->IsBusy(); }, 10000));
  EXPECT_FALSE(alerts.mSeen[0].IsGone());
  WaitForTheEnd();
  ASSERT_TRUE(alerts.mSeen[0].IsGone());
  EXPECT_GE(Ms(*alerts.mSeen[0].mGoneAt - mStart), 3000);
  EXPECT_THAT(BracketSince(mark), ElementsAre("lock", "work", "popup 'Transferring data' -1", "work", "work", "work",
                                              "work", "unlock", "popup '' -1"));
}

TEST_F(ActionTest, UndoIsTitledUndoAndRedoTheNameAloneWhateverTheThreadIsCalled) {
  // Work of 600 ms: long enough for the window on a busy machine.
  Delay(150);
  AlertWatcher alerts;
  Start("Update Categorys Of Many", true, 4);
  WaitForTheEnd();
  Undo();
  WaitForTheEnd();
  Redo();
  WaitForTheEnd();
  ASSERT_EQ(alerts.mSeen.size(), 3u);
  EXPECT_EQ(alerts.mSeen[0].mTitle, "Update Categorys Of Many");
  EXPECT_EQ(alerts.mSeen[1].mTitle, "Undo Update Categorys Of Many");
  EXPECT_EQ(alerts.mSeen[2].mTitle, "Update Categorys Of Many");
  EXPECT_EQ(mLog->performs, 2);
  EXPECT_EQ(mLog->undos, 1);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Update Categorys Of Many");
  // The worker is named after the action: the toolkit keeps the whole name,
  // the system its first 15 bytes.
  std::lock_guard<std::mutex> lock(mLog->mutex);
  EXPECT_EQ(mLog->threadName, "Update Categorys Of Many");
  EXPECT_EQ(mLog->systemThreadName, "Update Category");
  EXPECT_FALSE(mLog->onMessageThread);
}

TEST_F(ActionTest, AFailingPerformKeepsTheTransactionAndItsUndo) {
  Delay(0);
  Start("Delete Items", false);
  WaitForTheEnd();
  EXPECT_FALSE(mApp->IsBusy());
  ASSERT_TRUE(mApp->GetUndoManager().canUndo());
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Delete Items");
  Undo();
  WaitForTheEnd();
  EXPECT_EQ(mLog->undos, 1);
  EXPECT_TRUE(mApp->GetUndoManager().canRedo());
  Redo();
  WaitForTheEnd();
  EXPECT_EQ(mLog->performs, 2);
}

TEST_F(ActionTest, CommandsAreDisabledWhileBusyAndEnabledRightAfterTheWindowCloses) {
  Delay(150);
  AlertWatcher alerts;
  Start("Probe", true, 4);
  for (int id : {static_cast<int>(CommandIDs::Import), static_cast<int>(CommandIDs::Backup),
                 static_cast<int>(StandardIDs::undo), static_cast<int>(StandardIDs::selectAll)})
    EXPECT_FALSE(CommandEnabled(id)) << id;
  // At the first moment the window is seen gone, the application is no
  // longer busy.
  bool busyWhenGone = true;
  ASSERT_TRUE(PumpMessagesUntil([&] {
    if (!alerts.mSeen.empty() && alerts.mSeen[0].IsGone()) {
      busyWhenGone = mApp->IsBusy();
      return true;
    }
    return false;
  }));
  EXPECT_FALSE(busyWhenGone);
  for (int id : {static_cast<int>(CommandIDs::Import), static_cast<int>(CommandIDs::Backup),
                 static_cast<int>(StandardIDs::undo), static_cast<int>(StandardIDs::selectAll)})
    EXPECT_TRUE(CommandEnabled(id)) << id;
  EXPECT_FALSE(CommandEnabled(StandardIDs::redo));
}

TEST_F(ActionTest, DisconnectionInTheMiddleOfTheWorkLeavesTheApplicationUsable) {
  // The instrument holds its answer to the work's call (one with the long
  // deadline).
  mServer->HoldReplies(kLongWorkMethod, true);
  AlertWatcher alerts;
  Start("Probe", true, 1, true);
  ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
  ASSERT_TRUE(PumpMessagesUntil([&] { return alerts.mSeen.size() == 1; }));

  // The connection goes while the worker waits for the answer: the history
  // (and with it the action) is let go at once, the busy flag cleared, the
  // wait window closed.
  mDevice->Close();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_FALSE(mApp->GetUndoManager().canUndo());
  EXPECT_TRUE(alerts.mSeen[0].IsGone());
  EXPECT_TRUE(lftest::NoModalWindows());
  EXPECT_EQ(mLog->finished, 0) << "the work was still running";

  // Connecting again waits for the worker of the old connection, which ends
  // on its own (the answer comes late, or its call's deadline passes).
  mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
  if (mLog->finished == 0) { // still waiting: it was then too
    EXPECT_FALSE(mApp->IsConnected());
  }
  mServer->HoldReplies(kLongWorkMethod, false);
  mServer->Endpoint().ReleaseHeldReplies(false);
  ASSERT_TRUE(PumpMessagesUntil([&] { return mApp->IsConnected(); }, 10000));
  EXPECT_EQ(mLog->finished, 1);
  EXPECT_TRUE(mLog->dataIntact);
  ASSERT_TRUE(lftest::Drain());
  EXPECT_FALSE(mApp->IsBusy());
  EXPECT_TRUE(lftest::NoModalWindows());

  // The application is usable: a new action runs to its end.
  ASSERT_TRUE(PumpMessagesUntil([&] { return TheMain().GetList() != nullptr; }));
  Start("Again");
  WaitForTheEnd();
  EXPECT_EQ(mLog->finished, 2);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Again");
  EXPECT_TRUE(CommandEnabled(CommandIDs::Import));
}

TEST_F(ActionTest, AnOrphanedWorkersLateEndLeavesANewerActionsBusyFlagAndWaitWindowAlone) {
  mServer->HoldReplies(kLongWorkMethod, true);
  AlertWatcher alerts;
  Start("Orphan", true, 1, true);
  ASSERT_TRUE(mServer->Endpoint().WaitForHeldReplies(1, std::chrono::seconds(10)));
  mDevice->Close();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !mApp->IsConnected(); }));
  EXPECT_FALSE(mApp->IsBusy());

  // The orphan's work ends while the message loop is held, so that its
  // completion is still waiting when the connection is made again and a
  // newer action starts.
  mServer->HoldReplies(kLongWorkMethod, false);
  mServer->Endpoint().ReleaseHeldReplies(false);
  ASSERT_TRUE(mApp->GetDeviceWorkers()->WaitUntilIdle(std::chrono::seconds(10)));
  EXPECT_EQ(mLog->finished, 1);
  mApp->ConnectToSynth("127.0.0.1", "Mirx lumenfold Sim");
  ASSERT_TRUE(mApp->IsConnected());
  Delay(600);
  const size_t mark = Instrument().Calls().size();
  Start("Newer", true, 3);
  ASSERT_TRUE(mApp->IsBusy());

  // The orphan's completion runs and the orphan is let go while the newer
  // action's window is up.
  auto newerWindow = [&]() -> const lftest::SeenAlert* {
    for (const auto& window : alerts.mSeen)
      if (window.mTitle == "Newer")
        return &window;
    return nullptr;
  };
  ASSERT_TRUE(PumpMessagesUntil([&] { return mLog->destroyed == 1 && newerWindow() != nullptr; }, 10000));
  EXPECT_FALSE(newerWindow()->IsGone());
  EXPECT_TRUE(mApp->IsBusy());
  EXPECT_EQ(mLog->finished, 1) << "the newer work still runs";
  // Nobody took the instrument's popup from the newer action.
  const auto bracket = BracketSince(mark);
  EXPECT_EQ(std::count(bracket.begin(), bracket.end(), "popup '' -1"), 0);

  WaitForTheEnd();
  EXPECT_TRUE(newerWindow()->IsGone());
  EXPECT_EQ(mLog->finished, 2);
  EXPECT_TRUE(mLog->dataIntact);
  EXPECT_EQ(mApp->GetUndoManager().getUndoDescription(), "Newer");
  EXPECT_EQ(BracketSince(mark).back(), "popup '' -1");
}

} // namespace
