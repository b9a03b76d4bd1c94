#pragma once

// File choosers in GUI tests: stands in for the application's file chooser
// service (ApplicationBase::SetFileChooser), records every request and
// answers from a queue, so no test drives a real file dialog.
//
// Use: the test applications install one (mFileChooser of
// TestLibrarianApplication and SimulatorLibrarianApplication).
//   chooser.QueueAnswer({file});            // or QueueCancel()
//   ... run the command, Drain() ...
//   EXPECT_EQ(chooser.mRequests.back(), FileChooserRequest::SaveFile(...));
// Without a queued answer the request stays open, as a dialog the user has
// not answered yet: check the state meanwhile, then Answer() or Cancel().
// Answers arrive like the real ones: on the message thread, after Choose has
// returned.

#include "application/Lumenfold/Common/FileChooserService.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace lftest {

class ScriptedFileChooser : public Aldervine::Lumenfold::FileChooserService {
public:
  using Request = Aldervine::Lumenfold::FileChooserRequest;
  using Result = Aldervine::Lumenfold::FileChooserResult;

  ~ScriptedFileChooser() override { *mAlive = false; }

  // Every request, in order.
  std::vector<Request> mRequests;

  // The answer to the next request without one: these files, in this order.
  void QueueAnswer(juce::Array<juce::File> files) { mQueued.push_back({std::move(files)}); }
  // The user will cancel the next request.
  void QueueCancel() { mQueued.push_back({}); }

  // A request waits for its answer.
  bool IsOpen() const { return mOpen != nullptr; }
  // Answers the waiting request.
  void Answer(juce::Array<juce::File> files) { Deliver({std::move(files)}); }
  void Cancel() { Deliver({}); }

  void Choose(const Request& request, Completion completion) override {
    mRequests.push_back(request);
    if (IsOpen())
      ADD_FAILURE() << "'" << request.mTitle << "' asked while '" << mRequests[mRequests.size() - 2].mTitle
                    << "' is open; the choosers are modal";
    mOpen = std::make_unique<Completion>(std::move(completion));
    if (!mQueued.empty()) {
      auto answer = std::move(mQueued.front());
      mQueued.pop_front();
      Deliver(std::move(answer));
    }
  }

private:
  void Deliver(Result result) {
    if (!IsOpen()) {
      ADD_FAILURE() << "no file chooser is open";
      return;
    }
    std::shared_ptr<Completion> completion = std::move(mOpen);
    juce::MessageManager::callAsync([alive = mAlive, completion, result = std::move(result)] {
      if (*alive && *completion)
        (*completion)(result);
    });
  }

  std::deque<Result> mQueued;
  std::unique_ptr<Completion> mOpen;
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace lftest
