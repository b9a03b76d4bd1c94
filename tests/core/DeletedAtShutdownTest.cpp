/*
 * These tests cover the shutdown registry. Every DeletedAtShutdown object made with new is
 * registered, and DeleteAllInstances destroys them newest first. An object deleted by hand drops
 * out of the registry, and a destructor may delete another registered object during shutdown
 * without a report. Registering after a shutdown is reported as a bug.
 */
#include "core/Util/DeletedAtShutdown.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Aldervine::DeletedAtShutdown;

namespace {

// Each scenario points this at its own vector before making any Named, and every destructor
// appends its name there.
std::vector<std::string>* gOrder = nullptr;

struct Named : DeletedAtShutdown {
  explicit Named(std::string name, DeletedAtShutdown* alsoDelete = nullptr)
      : mName(std::move(name)), mAlsoDelete(alsoDelete) {}
  ~Named() override {
    gOrder->push_back(mName);
    // During DeleteAllInstances, this deletes a second registered object from inside a destructor.
    delete mAlsoDelete;
  }
  std::string mName;
  DeletedAtShutdown* mAlsoDelete;
};

// The registry exists once per process, so each scenario runs in a child.
void RunInChild(void (*scenario)()) {
  EXPECT_EXIT({ scenario(); std::exit(0); }, ::testing::ExitedWithCode(0), "");
}

TEST(DeletedAtShutdownDeathTest, NewestFirstAndHandDeletedOnlyOnce) {
  // The threadsafe style starts a fresh process for each death test, so the child's registry
  // starts empty.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RunInChild([] {
    std::vector<std::string> order;
    gOrder = &order;
    new Named("first");
    auto* second = new Named("second");
    new Named("third");
    delete second;
    DeletedAtShutdown::DeleteAllInstances();
    // "second" is deleted by hand first and must not be deleted again. The shutdown then deletes
    // the remaining objects newest first: "third" before "first".
    const std::vector<std::string> expected{"second", "third", "first"};
    if (order != expected)
      std::exit(1);
  });
}

TEST(DeletedAtShutdownDeathTest, DestructorDeletingAnotherRegisteredObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RunInChild([] {
    std::vector<std::string> order;
    gOrder = &order;
    auto* inner = new Named("inner");
    new Named("outer", inner);
    lftest::LogCapture log;
    DeletedAtShutdown::DeleteAllInstances();
    const std::vector<std::string> expected{"outer", "inner"};
    // The inner object must be destroyed exactly once, by its outer owner, and no "BUG" report may
    // be logged.
    if (order != expected || log.Contains("BUG"))
      std::exit(1);
  });
}

TEST(DeletedAtShutdownDeathTest, EmptyShutdownThenLateRegistrationIsABug) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A shutdown with nothing registered must end normally.
  RunInChild([] { DeletedAtShutdown::DeleteAllInstances(); });
  // A registration after DeleteAllInstances must stop the process. The report goes to stderr so
  // the death test can match it.
  EXPECT_DEATH(
      {
        lftest::StderrLogger toStderr;
        DeletedAtShutdown::DeleteAllInstances();
        std::vector<std::string> order;
        gOrder = &order;
        new Named("late");
      },
      "BUG: ! problem");
}

} // namespace
