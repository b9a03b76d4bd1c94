#include "core/API/API.h"
#include "core/Util/DeletedAtShutdown.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

int CountOf(const lftest::LogCapture& log, const std::string& text) {
  int count = 0;
  for (const std::string& line : log.Messages())
    count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

// The context and the shutdown registry exist once per process, so each
// scenario runs in a child of its own.
TEST(ZmqContextDeathTest, OneContextWithItsOptionsUntilShutdown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        lftest::LogCapture log;
        zmq::context_t* first = Aldervine::API::GetZeroMQContext();
        zmq::context_t* second = Aldervine::API::GetZeroMQContext();
        if (first == nullptr || first != second)
          std::exit(1);
        if (CountOf(log, "create ZmqContext") != 1 || log.Contains("BUG"))
          std::exit(2);
        if (zmq_ctx_get(first->handle(), ZMQ_IO_THREADS) != 1 ||
            zmq_ctx_get(first->handle(), ZMQ_MAX_SOCKETS) != 1023)
          std::exit(3);
        // A socket brings up the I/O thread with the scheduling options
        // (libzmq would abort the process if it could not apply them).
        {
          zmq::socket_t socket(*first, ZMQ_DEALER);
        }
        Aldervine::DeletedAtShutdown::DeleteAllInstances();
        if (CountOf(log, "destroy ZmqContext") != 1)
          std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ZmqContextDeathTest, AskingAfterShutdownIsABug) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        lftest::StderrLogger log;
        Aldervine::API::GetZeroMQContext();
        Aldervine::DeletedAtShutdown::DeleteAllInstances();
        Aldervine::API::GetZeroMQContext();
      },
      "GetInstance\\(\\)@.*BUG: ! problem");
}

} // namespace
