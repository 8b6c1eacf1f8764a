// cTestDottedIPAddress against raw listeners on 127.0.0.1, and the sleep helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "NetworkConfinement.h"
#include "TestDottedIPAddress.h"
#include "TraceCapture.h"
#include "TransportTestUtil.h"

namespace {

typedef std::chrono::steady_clock tClock;

long long MillisecondsSince(tClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
}

struct cProbe {
  cProbe(const std::string& address, UWORD port) : test(nullptr, address, port) {
    QObject::connect(&test, &cTestDottedIPAddress::FinishedSignal, [this] { ++finished; });
  }
  cTestDottedIPAddress test;
  std::atomic<int> finished{0};
};

TEST(Reachability, ListeningPortReceivesOneByeAndSucceeds) {
  cFd listener = TcpListener();
  cProbe probe("127.0.0.1", LocalPort(listener.Get()));
  EXPECT_EQ(probe.test.GetState(), cTestDottedIPAddress::RUNNING);
  probe.test.Start();
  cFd accepted = Accept(listener.Get());
  ASSERT_GE(accepted.Get(), 0);
  EXPECT_EQ(Hex(ReadUntilEof(accepted.Get())), Hex(kByeFrame));  // then the probe closes
  probe.test.WaitUntilFinished();
  EXPECT_EQ(probe.test.GetState(), cTestDottedIPAddress::SUCCEEDED);
  ASSERT_TRUE(WaitFor([&] { return probe.finished == 1; }));
}

TEST(Reachability, FailsWithoutWaitingForTheTimeLimit) {
  // A bound port without a listener refuses at once.
  cFd bound = BoundSocket(SOCK_STREAM);
  const std::string outside = nNetworkConfinement::IsLoopbackOnly() ? "10.0.0.5" : "";
  struct sCase {
    const char* name;
    std::string address;
    UWORD port;
    const char* trace;
  } cases[] = {
      {"refused port", "127.0.0.1", LocalPort(bound.Get()), nullptr},
      {"not an address", "", 51321, nullptr},
      {"outside loopback", outside, 51321, nullptr},
  };
  if (nNetworkConfinement::IsLoopbackOnly()) cases[2].trace = "Reachability test to 10.0.0.5 refused: outside loopback";
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    cTraceCapture capture;
    const tClock::time_point start = tClock::now();
    cProbe probe(c.address, c.port);
    probe.test.Start();
    probe.test.WaitUntilFinished();
    EXPECT_LT(MillisecondsSince(start), cTestDottedIPAddress::TIME_LIMIT_MS);
    EXPECT_EQ(probe.test.GetState(), cTestDottedIPAddress::FAILED);
    probe.test.WaitUntilFinished();  // finished: returns at once
    ASSERT_TRUE(WaitFor([&] { return probe.finished == 1; }));
    if (c.trace) {
      EXPECT_EQ(capture.Count(c.trace), 1);
    }
  }
}

// A listener whose accept queue is full drops further SYNs, so the probe never
// connects: the time limit ends it, aborts its socket, and the failure sticks.
TEST(Reachability, TimeLimitFailsAbortsTheAttemptAndTheFailureSticks) {
  cFd listener = TcpListener(0);
  const uint16_t port = LocalPort(listener.Get());
  cFd filler = TcpConnect(port);  // fills the queue of length 1
  ASSERT_GE(filler.Get(), 0);

  const tClock::time_point start = tClock::now();
  cProbe probe("127.0.0.1", port);
  probe.test.Start();
  probe.test.WaitUntilFinished();
  EXPECT_GE(MillisecondsSince(start), cTestDottedIPAddress::TIME_LIMIT_MS - 500);  // coarse timer
  EXPECT_EQ(probe.test.GetState(), cTestDottedIPAddress::FAILED);

  // Room in the queue again: a still-running attempt would connect at its next SYN
  // retry (about 3 s later). The aborted one never does.
  cFd first = Accept(listener.Get());
  ASSERT_GE(first.Get(), 0);
  cFd late = Accept(listener.Get(), 5000);
  EXPECT_LT(late.Get(), 0);
  EXPECT_EQ(probe.test.GetState(), cTestDottedIPAddress::FAILED);
  EXPECT_EQ(probe.finished, 1);
}

TEST(Reachability, DestroyingAnUnstartedOrRunningTestIsClean) {
  { cTestDottedIPAddress unstarted(nullptr, "127.0.0.1", 1); }
  cFd listener = TcpListener(0);
  cFd filler = TcpConnect(LocalPort(listener.Get()));
  cTestDottedIPAddress running(nullptr, "127.0.0.1", LocalPort(listener.Get()));
  running.Start();
  EXPECT_EQ(running.GetState(), cTestDottedIPAddress::RUNNING);
}

TEST(Waits, SleepAtLeastTheGivenTime) {
  tClock::time_point start = tClock::now();
  Wait(5);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(tClock::now() - start).count(), 5000);
  start = tClock::now();
  Wait_u(1500);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(tClock::now() - start).count(), 1500);
}

}  // namespace
