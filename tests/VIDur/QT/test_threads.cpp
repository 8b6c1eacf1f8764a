// Thread controller/worker and the action tick driver, on real threads.
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "ActionTickDriver.h"
#include "NetObject.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "ThreadController.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls on the calling thread, so anything the condition reads from another thread must be atomic
// or locked. The timeout costs time only when a test fails: a condition that holds is noticed
// within about 2 ms.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    // Asked once more after the deadline, because the condition may have come true while this
    // thread was held up between the check and the clock reading.
    if (Clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Thread controller and worker

struct sWorkerRecord {
  // The atomics are written on the worker thread and polled from the test thread. A null pointer
  // or zero port means "not happened yet", which is what the waits test for.
  std::atomic<QThread*> mInitThread{nullptr};
  std::atomic<QThread*> mTimerThread{nullptr};
  std::atomic<QThread*> mReadThread{nullptr};
  std::atomic<QThread*> mQueuedCallThread{nullptr};
  std::atomic<bool> mInitDoneBeforeQueuedCall{false};
  std::atomic<int> mUdpPort{0};
  std::atomic<QThread*> mDestructorThread{nullptr};
  std::atomic<bool> mDestructorFinished{false};
  // A plain int is enough: the test sets it before the worker exists, and the worker reads it only
  // in its destructor.
  int mDestructorDelayMs = 0;
};

// Creates a timer and a UDP socket on its thread and records where their events arrive.
class cRecordingWorker : public cThreadWorker {
public:
  // The record is borrowed and must outlive the worker, whose destructor still writes to it.
  explicit cRecordingWorker(sWorkerRecord* record) : mRecord(record) {}
  ~cRecordingWorker() override {
    mRecord->mDestructorThread = QThread::currentThread();
    if (mRecord->mDestructorDelayMs > 0) QThread::msleep(mRecord->mDestructorDelayMs);
    // Set after the delay, so a true value proves that the destructor body ran to its end and not
    // merely that it was entered.
    mRecord->mDestructorFinished = true;
  }

  // The timer and socket are created here, not in the constructor, because a QObject belongs to
  // the thread that creates it and the constructor runs on the test thread. As children of the
  // worker they are deleted along with it.
  void InitOnThread() override {
    mRecord->mInitThread = QThread::currentThread();
    QTimer* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] {
      // The timer fires every 10 ms; only the first timeout is recorded.
      if (!mRecord->mTimerThread) mRecord->mTimerThread = QThread::currentThread();
    });
    timer->start(10);
    QUdpSocket* socket = new QUdpSocket(this);
    QObject::connect(socket, &QUdpSocket::readyRead, this, [this, socket] {
      // Reads until nothing is pending, since Qt does not emit readyRead again while an earlier
      // datagram is left unread.
      while (socket->hasPendingDatagrams()) {
        char buffer[64];
        socket->readDatagram(buffer, sizeof buffer);
      }
      mRecord->mReadThread = QThread::currentThread();
    });
    // Port 0 lets the system choose a free port. If the bind fails, mUdpPort stays 0 and the
    // test's wait runs out.
    if (socket->bind(QHostAddress(QHostAddress::LocalHost), 0)) mRecord->mUdpPort = socket->localPort();
  }

  void QueuedCall() {
    // InitOnThread stores mInitThread as its first action, so a non-null value here means that
    // initialisation came before this call.
    mRecord->mInitDoneBeforeQueuedCall = mRecord->mInitThread.load() != nullptr;
    mRecord->mQueuedCallThread = QThread::currentThread();
  }

private:
  sWorkerRecord* mRecord;
};

TEST(ThreadControllerTest, WorkerRunsInitTimersAndSocketsOnItsOwnThread) {
  sWorkerRecord record;
  // Declared outside the inner scope so that the address can still be compared once the controller
  // is gone; after that it is never dereferenced.
  QThread* workerThread = nullptr;
  {
    cThreadController controller(QThread::LowPriority);
    cRecordingWorker* worker = new cRecordingWorker(&record);
    // The test never deletes the worker: the controller's destruction is expected to do it, which
    // the checks after the scope confirm.
    controller.SetThreadWorkerAndStartThread(worker);
    workerThread = controller.GetThread();
    // Posted before the thread's event loop runs: must still come after InitOnThread.
    QMetaObject::invokeMethod(worker, [worker] { worker->QueuedCall(); }, Qt::QueuedConnection);

    // The port has to be known before a datagram can be sent, so the read check needs a second
    // wait of its own.
    ASSERT_TRUE(WaitFor([&] { return record.mUdpPort != 0 && record.mTimerThread && record.mQueuedCallThread; }));
    QUdpSocket sender;
    ASSERT_GT(sender.writeDatagram("ping", 4, QHostAddress::LocalHost, quint16(record.mUdpPort.load())), 0);
    ASSERT_TRUE(WaitFor([&] { return record.mReadThread.load() != nullptr; }));

    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(record.mInitThread.load(), workerThread);
    EXPECT_EQ(record.mTimerThread.load(), workerThread);
    EXPECT_EQ(record.mReadThread.load(), workerThread);
    EXPECT_EQ(record.mQueuedCallThread.load(), workerThread);
    EXPECT_TRUE(record.mInitDoneBeforeQueuedCall);
    // Checked inside the scope because QThread reports its priority only while the thread is
    // running.
    EXPECT_EQ(workerThread->priority(), QThread::LowPriority);
    EXPECT_TRUE(workerThread->isRunning());
  }
  // The worker went with its thread, on that thread.
  EXPECT_TRUE(record.mDestructorFinished);
  EXPECT_EQ(record.mDestructorThread.load(), workerThread);
}

TEST(ThreadControllerTest, DestructorWaitsForSlowWorkerDestructor) {
  sWorkerRecord record;
  record.mDestructorDelayMs = 300;
  QThread* workerThread = nullptr;
  cThreadController* controller = new cThreadController(QThread::NormalPriority);
  controller->SetThreadWorkerAndStartThread(new cRecordingWorker(&record));
  workerThread = controller->GetThread();
  // Makes sure the worker is active on its thread before the controller is deleted.
  ASSERT_TRUE(WaitFor([&] { return record.mInitThread.load() != nullptr; }));

  const Clock::time_point before = Clock::now();
  delete controller;
  const auto elapsed = Clock::now() - before;

  EXPECT_TRUE(record.mDestructorFinished);
  EXPECT_EQ(record.mDestructorThread.load(), workerThread);
  // The worker's destructor sleeps 300 ms; 250 leaves room for timer inaccuracy. A controller that
  // did not wait would return almost at once.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
}

// ---------------------------------------------------------------------------
// Action tick driver

class cCountingParent : public cActionTickParent {
public:
  void TickEvent() override {
    mThread = QThread::currentThread();
    // Null until MakeDriver has stored the pointer and again from the start of teardown; the event
    // is then counted without asking for the pending ticks.
    if (cActionTickDriver* driver = mDriver.load()) {
      const SLONG pending = driver->GetPendingTickCount();
      SLONG seen = mMaxPending.load();
      // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends when
      // the value is stored or a larger one is already there. The exchange matters because a test
      // resets the maximum from its own thread.
      while (pending > seen && !mMaxPending.compare_exchange_weak(seen, pending)) {
      }
    }
    // Incremented last, so a test that sees the new count also sees the thread and maximum
    // recorded by the same event.
    ++mCount;
  }
  std::atomic<int> mCount{0};
  std::atomic<QThread*> mThread{nullptr};
  std::atomic<SLONG> mMaxPending{0};
  std::atomic<cActionTickDriver*> mDriver{nullptr};
};

// Tick-scanned object that counts the router's ticks.
class cTickProbe : public cNetObject {
public:
  cTickProbe() : cNetObject("Tick Test Probe", 0, true, false) {}
  // Unregisters while this class's override and counter still exist; by the time the base
  // destructor runs, both are gone.
  ~cTickProbe() override { Unregister(); }
  void ActionTick() override { ++mTicks; }
  std::atomic<int> mTicks{0};
};

// Blocks the syscall thread in one delivery until released.
class cBlockingObject : public cNetObject {
public:
  static const VX_NET_DATA_SCALE M_BLOCK = NON_PARAMETER_BASE;
  cBlockingObject() : cNetObject("Tick Test Blocker", 0) {}
  ~cBlockingObject() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    // Everything except M_BLOCK keeps the ordinary object behaviour.
    if (message.mMethod != M_BLOCK) return cNetObject::EntrypointMessage(message);
    // Tells the test that the delivering thread is now held here, so no later message can be
    // delivered by it until release.
    mInside = true;
    // The 20 s cap lets the thread go on even if the test never sets mRelease.
    WaitFor([this] { return mRelease.load(); }, 20000);
    mInside = false;
  }
  std::atomic<bool> mInside{false};
  std::atomic<bool> mRelease{false};
};

// Records every message passed to SyscallSendMessage; takes none.
class cRecordingInterceptor : public cSyscallSendMessageCallback {
public:
  bool SendMessageHandler(cVIDurMessage& message) override {
    mMessages.push_back(message);
    // False lets the message continue to the queue, so the construction test can both inspect the
    // tick and find it waiting there.
    return false;
  }
  std::vector<cVIDurMessage> mMessages;
};

// Keeps the tick timing the driver reports.
class cRecordingTimingSink : public cActionTickTimingSink {
public:
  void TickDelivered(qint64 latenessMicroseconds) override {
    ++mDelivered;
    qint64 max = mMaxLatenessUs.load();
    // Same lock-free maximum as in cCountingParent: retry until stored or until a larger lateness
    // is present.
    while (latenessMicroseconds > max && !mMaxLatenessUs.compare_exchange_weak(max, latenessMicroseconds)) {
    }
  }
  void TicksSkipped(ULONG count) override { mSkipped += count; }
  std::atomic<int> mDelivered{0};
  std::atomic<ULONG> mSkipped{0};
  std::atomic<qint64> mMaxLatenessUs{0};
};

class ActionTickDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    SyscallSetStartTicks(false);
  }
  // The order matters. Tick events lose sight of the driver before it is destroyed, and the
  // blocker is released before the wait for the syscall thread, which could otherwise last until
  // the blocker's own timeout. The probe and blocker go only after that thread has ended, since it
  // delivers into them, and the router is shut down after the objects have unregistered.
  void TearDown() override {
    SyscallSetStartTicks(false);
    mParent.mDriver = nullptr;
    mDriver.reset();
    if (mBlocker) mBlocker->mRelease = true;
    if (mSyscall) mSyscall->QuitSyscallAndWait();
    mSyscall.reset();
    mBlocker.reset();
    mProbe.reset();
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
  }

  void MakeDriver() {
    mDriver.reset(new cActionTickDriver(&mParent));
    mParent.mDriver = mDriver.get();
  }
  // Fills the router's queue up to count messages (dropped at delivery: no object).
  void FillQueueTo(ULONG count) {
    // The count is a total that includes the construction tick. This relies on no syscall thread
    // running, as a consumer would drain the queue during the loop.
    cVIDurMessage filler;
    filler.mConnectionId = LOCAL_CONNECTION_ID;
    filler.mDestination = 14000;
    filler.mSource = INVALID_HANDLE;
    filler.mMethod = NON_PARAMETER_BASE;
    while (SyscallGetNumberOfMessagesInBuffer() < count) SyscallSendMessage(filler);
  }
  // Waits for n more TickEvent calls.
  bool WaitForTickEvents(int n) {
    // Relative to the current count, so events that have already happened do not satisfy the wait.
    const int target = mParent.mCount + n;
    return WaitFor([&] { return mParent.mCount >= target; });
  }

  // Declared before the driver, and so destroyed after it, because the driver holds a pointer to
  // it.
  cCountingParent mParent;
  std::unique_ptr<cTickProbe> mProbe;
  std::unique_ptr<cBlockingObject> mBlocker;
  std::unique_ptr<cSyscallThread> mSyscall;
  std::unique_ptr<cActionTickDriver> mDriver;
};

TEST_F(ActionTickDriverTest, ConstructionPostsOneTickAndTheRouterTickDecrementsIt) {
  cRecordingInterceptor interceptor;
  SetSyscallSendMessageCallback(&interceptor);
  MakeDriver();
  // Removed straight after construction, so exactly the messages sent by the constructor are
  // recorded.
  SetSyscallSendMessageCallback(nullptr);

  ASSERT_EQ(interceptor.mMessages.size(), 1u);
  const cVIDurMessage& tick = interceptor.mMessages[0];
  EXPECT_EQ(tick.mConnectionId, 0);
  EXPECT_EQ(tick.mDestination, 0u);
  EXPECT_EQ(tick.mSource, 0xFFFFFFFFu);
  EXPECT_EQ(tick.mMethod, VX_NET_DATA_SCALE(M_REG_TICK));
  EXPECT_EQ(tick.GetLength(), 0u);

  EXPECT_EQ(mDriver->GetPendingTickCount(), 1);
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), 1u);
  EXPECT_EQ(mDriver->objectName(), QString("ActionTickThread"));
  EXPECT_EQ(gRegistryRouter->GetHandle("Action Tick Driver"), mDriver->GetHandle());
  EXPECT_EQ(gRegistryRouter->GetObject(mDriver->GetHandle())->GetNumberOfParameters(), 0u);
  // Construction posts a tick but starts no thread; that takes StartTimer.
  EXPECT_FALSE(mDriver->isRunning());

  // Delivering the tick (and the tock it queues) reaches the driver through the scan list.
  gRegistryRouter->SyscallPoll();
  EXPECT_EQ(mDriver->GetPendingTickCount(), 0);
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), 0u);
}

struct sQueueLimitCase {
  ULONG mQueued;       // messages waiting when the timer starts (construction tick included)
  ULONG mQueuedAfter;  // once the driver has settled
  SLONG mPendingAfter;
};

// Found by GoogleTest through overload lookup, so a failing case is shown as "5000 queued" instead
// of raw bytes.
void PrintTo(const sQueueLimitCase& c, std::ostream* os) { *os << c.mQueued << " queued"; }

class ActionTickQueueLimitTest : public ActionTickDriverTest,
                                 public ::testing::WithParamInterface<sQueueLimitCase> {};

// No syscall thread runs, so nothing leaves the queue. From 4999 the first timer tick makes 5000
// messages and raises pending from 1 to 2, after which no more are posted. From 5000 nothing is
// posted and pending stays 1. Waiting for 25 events shows that TickEvent carries on regardless and
// gives the driver many chances to overstep.
TEST_P(ActionTickQueueLimitTest, QueueLimitStopsTicksButNotTickEvent) {
  const sQueueLimitCase& c = GetParam();
  MakeDriver();
  FillQueueTo(c.mQueued);
  ASSERT_EQ(SyscallGetNumberOfMessagesInBuffer(), c.mQueued);
  SyscallSetStartTicks(true);
  mDriver->StartTimer();
  ASSERT_TRUE(WaitForTickEvents(25));
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), c.mQueuedAfter);
  EXPECT_EQ(mDriver->GetPendingTickCount(), c.mPendingAfter);
}

INSTANTIATE_TEST_SUITE_P(Limits, ActionTickQueueLimitTest,
                         ::testing::Values(
                             // more than 4999 waiting: no tick
                             sQueueLimitCase{5000, 5000, 1},
                             // 4999 waiting: one tick, then the queue (and pending) limit holds
                             sQueueLimitCase{4999, 5000, 2}));

TEST_F(ActionTickDriverTest, TicksOffStillRunTickEventAtAboutFiftyHertzOnTheTickThread) {
  MakeDriver();
  mDriver->StartTimer();
  // Waits for a first event so that thread start-up is not part of the measured time.
  ASSERT_TRUE(WaitForTickEvents(1));
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(WaitForTickEvents(25));
  const auto elapsed = Clock::now() - start;
  // 25 periods of 20 ms; loose bounds only.
  EXPECT_GE(elapsed, std::chrono::milliseconds(350));
  EXPECT_LE(elapsed, std::chrono::milliseconds(5000));

  // The driver is itself the QThread, so the thread seen inside TickEvent must be the driver
  // object.
  EXPECT_EQ(mParent.mThread.load(), static_cast<QThread*>(mDriver.get()));
  EXPECT_EQ(mDriver->priority(), QThread::HighPriority);
  // Only the construction tick was ever posted.
  EXPECT_EQ(SyscallGetNumberOfMessagesInBuffer(), 1u);
  EXPECT_EQ(mDriver->GetPendingTickCount(), 1);

  // Gone: no more TickEvent calls, name released.
  mDriver.reset();
  // Read after the driver is destroyed; the 100 ms that follow would hold about five more events
  // if the timer were still alive.
  const int countAfter = mParent.mCount;
  QThread::msleep(100);
  EXPECT_EQ(mParent.mCount, countAfter);
  EXPECT_EQ(gRegistryRouter->GetHandle("Action Tick Driver"), INVALID_HANDLE);
}

TEST_F(ActionTickDriverTest, BlockedSyscallThreadHoldsAtMostTwoPendingTicks) {
  mProbe.reset(new cTickProbe);
  mBlocker.reset(new cBlockingObject);
  MakeDriver();
  cRecordingTimingSink timing;
  mDriver->SetTimingSink(&timing);
  mSyscall.reset(new cSyscallThread);
  mSyscall->StartSyscall();
  // The construction tick is delivered once the syscall thread runs.
  ASSERT_TRUE(WaitFor([&] { return mProbe->mTicks >= 1; }));
  EXPECT_EQ(mDriver->GetPendingTickCount(), 0);

  SyscallSetStartTicks(true);
  mDriver->StartTimer();
  ASSERT_TRUE(WaitFor([&] { return mProbe->mTicks >= 4; }));

  cVIDurMessage block;
  block.mConnectionId = LOCAL_CONNECTION_ID;
  block.mDestination = mBlocker->GetHandle();
  block.mSource = INVALID_HANDLE;
  block.mMethod = cBlockingObject::M_BLOCK;
  SyscallSendMessage(block);
  // The blocker must be inside its delivery first; only then does a pending count of 2 mean that
  // ticks are piling up behind it.
  ASSERT_TRUE(WaitFor([&] { return mBlocker->mInside.load(); }));
  ASSERT_TRUE(WaitFor([&] { return mDriver->GetPendingTickCount() == 2; }));
  const int ticksWhileBlocked = mProbe->mTicks;

  // Cleared so that the maximum covers just the blocked period.
  mParent.mMaxPending = 0;
  ASSERT_TRUE(WaitForTickEvents(20));
  EXPECT_EQ(mParent.mMaxPending.load(), 2);
  EXPECT_EQ(mDriver->GetPendingTickCount(), 2);
  // Leaves room for one message besides the two pending ticks.
  EXPECT_LE(SyscallGetNumberOfMessagesInBuffer(), 3u);
  EXPECT_EQ(mProbe->mTicks, ticksWhileBlocked);

  // Every tick due while two were pending was skipped and counted.
  EXPECT_GE(timing.mSkipped.load(), 18u);
  const int deliveredWhileBlocked = timing.mDelivered;

  // Released: both pending ticks are processed, then ticks are posted again.
  mBlocker->mRelease = true;
  // Two ticks were held back, so five more prove that at least three new ones were posted after
  // the release.
  ASSERT_TRUE(WaitFor([&] { return mProbe->mTicks >= ticksWhileBlocked + 5; }));
  EXPECT_LE(mDriver->GetPendingTickCount(), 2);
  // The ticks held back behind the blocked delivery are reported late by at least the
  // time the 20 tick events took (19 periods; half of that as a loose lower bound).
  EXPECT_GE(timing.mDelivered.load(), deliveredWhileBlocked + 5);
  // With a 20 ms period this asks for 200 ms, against roughly 380 ms of blocked time.
  EXPECT_GE(timing.mMaxLatenessUs.load(), 10 * qint64(cActionTickDriver::TICK_PERIOD_MS) * 1000);
  // The sink is a local variable while the driver lives until TearDown, so it is detached here.
  mDriver->SetTimingSink(nullptr);
}

}  // namespace
