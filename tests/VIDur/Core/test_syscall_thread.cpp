// Syscall thread and front functions: delivery on the real thread, wake-ups, locks.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "Support/TestRouter.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"

namespace {

// Runs the real cSyscallThread against posts from other threads and checks that messages arrive,
// in what order and under which lock. The fixture creates the router before the thread and stops
// the thread before the router goes. While the thread runs, objects are created and destroyed
// under cSyscallLocker, and results come back through atomics, a mutex or WaitForCount. The
// SyscallFrontTest cases start no thread and call the front functions directly.
class SyscallThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mThread.reset(new cSyscallThread());
    mThread->StartSyscall();
  }
  void TearDown() override {
    mThread.reset();
    UninitialiseSyscall();
  }
  std::unique_ptr<cSyscallThread> mThread;
};

// Waits for a condition with a generous limit; false on time-out.
template <typename F>
bool WaitUntil(F condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds succeeds whatever the
  // limit.
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    std::this_thread::yield();
  }
  return true;
}

// Busy-waits (no sleeping, so this thread reacts within nanoseconds); false on time-out.
template <typename F>
bool SpinUntil(F condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  // The clock is read on one pass in 1024, when the low ten bits of n are zero, so that the other
  // passes do nothing but test the condition.
  for (unsigned n = 0; !condition(); ++n)
    if ((n & 0x3FF) == 0 && timer.elapsed() > timeoutMs) return false;
  return true;
}

TEST_F(SyscallThreadTest, MessagePostedWhileThePollEndsIsDeliveredWithoutAnotherPost) {
  std::atomic<size_t> delivered{0};
  sObjectHooks hooks;
  // Runs on the syscall thread while the test thread reads the counter, hence the atomic.
  hooks.mOnMessage = [&](cRecordingObject&, cVIDurMessage&) { delivered.fetch_add(1); };
  std::unique_ptr<cRecordingObject> target;
  {
    // Creating an object registers it with the router, which the running thread is already using.
    cSyscallLocker lock;
    target.reset(new cRecordingObject("Target", 0, false, false, nullptr, &hooks));
  }
  // Each post follows the previous delivery by a varying few hundred nanoseconds, so
  // posts land all over the stretch where the thread ends its poll and goes to sleep.
  // A lost wake-up leaves a message undelivered, and nothing else would post again.
  cVIDurMessage m = MakeMessage(0, target->GetHandle(), 0, 300);
  const size_t rounds = 20000;
  for (size_t i = 0; i < rounds; ++i) {
    SyscallSendMessage(m);
    ASSERT_TRUE(SpinUntil([&] { return delivered.load() == i + 1; })) << "message " << i << " was not delivered";
    // The delay grows by 7 passes a round and wraps at 512: 0, 7, 14 up to 511, then 6. As 7 and
    // 512 share no factor, 512 rounds use each length once. The volatile counter keeps the
    // compiler from removing the empty loop.
    for (volatile unsigned k = 0; k < (i * 7) % 512; ++k) {
    }
  }
  // Declared last, so it is released first when the test ends, before TearDown has to stop the
  // thread. The object goes while the hooks and the counter it refers to still exist.
  cSyscallLocker lock;
  target.reset();
}

TEST_F(SyscallThreadTest, ManyPostingThreadsAreAllDeliveredInOrderPerThread) {
  std::unique_ptr<cRecordingObject> target;
  {
    cSyscallLocker lock;
    target.reset(new cRecordingObject("Target"));
  }
  const int threads = 4;
  const int perThread = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      // The method number tells the posters apart, 300 to 303, and the two payload bytes hold the
      // running number set in the loop.
      cVIDurMessage m = MakeMessage(0, target->GetHandle(), 0, 300 + VX_NET_DATA_SCALE(t), {0, 0});
      for (int i = 0; i < perThread; ++i) {
        m.SetDataBufferUWORD(UWORD(i), 0);
        SyscallSendMessage(m);
      }
    });
  }
  for (std::thread& p : posters) p.join();
  ASSERT_TRUE(target->WaitForCount(threads * perThread));
  std::vector<int> next(threads, 0);
  for (const sRecordedMessage& r : target->Received()) {
    int t = int(r.mMethod) - 300;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, threads);
    // The payload is read high byte first. Messages of different posters may mix freely, but each
    // poster's own numbers must come as 0, 1, 2 without a gap.
    ASSERT_EQ((r.mPayload[0] << 8) | r.mPayload[1], next[t]);
    ++next[t];
  }
  cSyscallLocker lock;
  target.reset();
}

TEST_F(SyscallThreadTest, PostingNeverWaitsForAHandlerInProgress) {
  std::atomic<bool> inHandler{false};
  std::atomic<bool> posted{false};
  std::atomic<bool> sawPosted{false};
  sObjectHooks hooks;
  hooks.mOnMessage = [&](cRecordingObject&, cVIDurMessage& m) {
    // Only the first message blocks; the 200 that follow, with methods 301 and 302, pass straight
    // through.
    if (m.mMethod != 300) return;
    inHandler = true;
    // The handler holds up the syscall thread until the posts are done. If posting waited for the
    // handler, this would run into its time limit and store false.
    sawPosted = WaitUntil([&] { return posted.load(); });
  };
  std::unique_ptr<cRecordingObject> target;
  {
    cSyscallLocker lock;
    target.reset(new cRecordingObject("Target", 0, false, false, nullptr, &hooks));
  }
  cVIDurMessage block = MakeMessage(0, target->GetHandle(), 0, 300);
  SyscallSendMessage(block);
  // Posting must not begin before the handler is really in progress, or the test would prove
  // nothing.
  ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
  // While the handler runs, posting (from this thread and another) completes.
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      cVIDurMessage m = MakeMessage(0, target->GetHandle(), 0, 301);
      SyscallSendMessage(m);
    }
  });
  other.join();
  for (int i = 0; i < 100; ++i) {
    cVIDurMessage m = MakeMessage(0, target->GetHandle(), 0, 302);
    SyscallSendMessage(m);
  }
  posted = true;
  // One blocking message and twice 100 others.
  ASSERT_TRUE(target->WaitForCount(201));
  EXPECT_TRUE(sawPosted.load());
  cSyscallLocker lock;
  target.reset();
}

TEST_F(SyscallThreadTest, RegistryLockIsHeldForTheWholeOfOneDelivery) {
  std::vector<std::string> order;
  QMutex orderMutex;
  auto note = [&](const std::string& s) {
    QMutexLocker locker(&orderMutex);
    order.push_back(s);
  };
  std::atomic<bool> lockerWaiting{false};
  sObjectHooks hooks;
  hooks.mOnMessage = [&](cRecordingObject&, cVIDurMessage&) {
    note("handler start");
    // The handler goes on only once the other thread is about to ask for the lock, so that the two
    // really compete.
    WaitUntil([&] { return lockerWaiting.load(); });
    QThread::msleep(50);  // a lock that is not held would be taken meanwhile
    note("handler end");
  };
  std::unique_ptr<cRecordingObject> target;
  {
    cSyscallLocker lock;
    target.reset(new cRecordingObject("Target", 0, false, false, nullptr, &hooks));
  }
  cVIDurMessage m = MakeMessage(0, target->GetHandle(), 0, 300);
  SyscallSendMessage(m);
  // The second thread starts only after "handler start" is logged. Otherwise it could take the
  // lock before the delivery began.
  ASSERT_TRUE(WaitUntil([&] {
    QMutexLocker locker(&orderMutex);
    return !order.empty();
  }));
  std::thread locker([&] {
    // Set before the lock is requested: set afterwards, it would leave the handler waiting until
    // its time limit.
    lockerWaiting = true;
    SyscallMessagesPollLock();
    // Logged while the lock is still held, so its place in the order shows when the lock was
    // obtained.
    note("locked");
    SyscallMessagesPollUnLock();
  });
  locker.join();
  EXPECT_EQ(order, (std::vector<std::string>{"handler start", "handler end", "locked"}));
  cSyscallLocker lock;
  target.reset();
}

TEST_F(SyscallThreadTest, StartTwiceRunsOneThreadAndQuitStopsDelivery) {
  mThread->StartSyscall();
  EXPECT_TRUE(mThread->isRunning());
  mThread->QuitSyscallAndWait();
  EXPECT_FALSE(mThread->isRunning());
  EXPECT_FALSE(gRegistryRouter->GetSyscallPollCanRun());
  mThread->QuitSyscallAndWait();  // already stopped: returns at once

  // No lock is needed here, as the thread has stopped.
  std::unique_ptr<cRecordingObject> target(new cRecordingObject("Target"));
  cVIDurMessage m = MakeMessage(0, target->GetHandle(), 0, 300);
  SyscallSendMessage(m);
  // A post made while the thread is stopped stays in the queue and is delivered after the restart
  // below.
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), 1u);
  EXPECT_EQ(target->ReceivedCount(), 0u);

  mThread->StartSyscall();
  ASSERT_TRUE(target->WaitForCount(1));
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), 0u);
  cSyscallLocker lock;
  target.reset();
}

TEST_F(SyscallThreadTest, TicksReachObjectsOnTheSyscallThread) {
  std::atomic<int> ticks{0};
  std::atomic<int> tocks{0};
  std::atomic<bool> onSyscallThread{true};
  sObjectHooks hooks;
  hooks.mOnTick = [&](cRecordingObject&) {
    // The flag starts true and is only ever cleared, so a single tick on another thread fails the
    // test.
    if (QThread::currentThread() != mThread.get()) onSyscallThread = false;
    ++ticks;
  };
  hooks.mOnTock = [&](cRecordingObject&) { ++tocks; };
  std::unique_ptr<cRecordingObject> ticked;
  {
    cSyscallLocker lock;
    ticked.reset(new cRecordingObject("Ticked", 0, true, true, nullptr, &hooks));
  }
  for (int i = 0; i < 10; ++i) {
    cVIDurMessage tick = MakeMessage(0, 0, INVALID_HANDLE, M_REG_TICK);
    SyscallSendMessage(tick);
  }
  // Waits for the tocks because the tick of a round comes before its tock: with ten tocks counted,
  // the ticks are complete too.
  ASSERT_TRUE(WaitUntil([&] { return tocks.load() == 10; }));
  EXPECT_EQ(ticks.load(), 10);
  EXPECT_TRUE(onSyscallThread.load());
  cSyscallLocker lock;
  ticked.reset();
}

// ---------------------------------------------------------------------------
// Front functions

TEST(SyscallFrontTest, InitialiseCreatesRouterSystemBuilderAndTheRest) {
  cRegistryRouter* router =
      InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  ASSERT_NE(router, nullptr);
  EXPECT_EQ(router, gRegistryRouter);
  ASSERT_NE(gSystemBuilder, nullptr);
  EXPECT_EQ(router->GetHandle("VIDur System Builder"), gSystemBuilder->GetHandle());

  cTraceCapture capture;
  cSystemBuilder* installed = gSystemBuilder;
  // The address belongs to no object, so the call has to turn it down without following it. The
  // installed builder must stay in place.
  SetSystemBuilder(reinterpret_cast<cSystemBuilder*>(0x10));
  EXPECT_TRUE(capture.Contains("SystemBuilder allready set!"));
  EXPECT_EQ(gSystemBuilder, installed);

  UninitialiseSyscall();
  EXPECT_EQ(gRegistryRouter, nullptr);
  EXPECT_EQ(gSystemBuilder, nullptr);
  // Without a router the front functions do nothing.
  cVIDurMessage m = MakeMessage(0, 1, 0, 300);
  SyscallSendMessage(m);
  SyscallSendDatagramMessage(m);
  SyscallMessagesPollLock();
  SyscallMessagesPollUnLock();
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), 0u);
}

TEST(SyscallFrontTest, StartTicksFlag) {
  EXPECT_FALSE(SyscallGetStartTicks());
  SyscallSetStartTicks(true);
  EXPECT_TRUE(SyscallGetStartTicks());
  // The flag is global and outlives the test, so it is put back to the value expected at the
  // start.
  SyscallSetStartTicks(false);
  EXPECT_FALSE(SyscallGetStartTicks());
}

TEST(SyscallFrontTest, QuitAbortsPendingLinksOfTheSystemBuilder) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  {
    cSyscallThread thread;
    // Not started: the builder's finds wait in the queue and it stays busy.
    sParameterLinkingCommand command;
    command.SetSourcePath("Nobody Here");
    command.SetDestinationPath("Nobody There");
    command.mSourceParameter = 4096;
    command.mDestinationParameter = 4096;
    // Two links, so that both the one in progress and the one waiting behind it have to be
    // cleared.
    gSystemBuilder->AddLinkCommandToList(command, false);
    gSystemBuilder->AddLinkCommandToList(command, false);
    EXPECT_TRUE(gSystemBuilder->IsBusy());
    // The thread never ran, yet quitting must still abort the builder's links.
    thread.QuitSyscallAndWait();
    EXPECT_FALSE(gSystemBuilder->IsBusy());
    EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  }
  UninitialiseSyscall();
}

}  // namespace
