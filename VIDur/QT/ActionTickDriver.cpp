#include "ActionTickDriver.h"

#include <chrono>

#include "RegistryRouter.h"
#include "Syscall.h"
#include "ThreadController.h"

namespace {
qint64 SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
const qint64 TICK_PERIOD_NS = qint64(cActionTickDriver::TICK_PERIOD_MS) * 1000000;

}  // namespace

// "Action Tick Driver": scanned by the router's tick, which it reports to the driver.
class cActionTickDriver::cTickObject : public cNetObject {
public:
  explicit cTickObject(cActionTickDriver* driver) : cNetObject("Action Tick Driver", 0, true, false), mDriver(driver) {}
  void ActionTick() override { mDriver->ActionTick(); }

private:
  cActionTickDriver* mDriver;
};

cActionTickDriver::cActionTickDriver(cActionTickParent* parent)
    : QThread(nullptr), mParent(parent), mPendingTickCount(1), mStopping(false) {
  setObjectName("ActionTickThread");

  mTickMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mTickMessage.mDestination = 0;
  mTickMessage.mSource = INVALID_HANDLE;
  mTickMessage.mMethod = M_REG_TICK;
  mTickMessage.SetLength(0);

  // The syscall thread may already deliver ticks: none reaches the object before the
  // driver is complete. The first tick waits in the queue until the syscall thread runs.
  for (std::atomic<qint64>& due : mDueRing) due.store(-1);
  cSyscallLocker lock;
  mObject.reset(new cTickObject(this));
  PushDueTime(-1);
  SyscallSendMessage(mTickMessage);
}

cActionTickDriver::~cActionTickDriver() {
  {
    std::lock_guard<std::mutex> lock(mSleepMutex);
    mStopping = true;
  }
  mSleepWake.notify_all();
  wait();
}

void cActionTickDriver::StartTimer() { start(); }

void cActionTickDriver::run() {
  setPriority(QThread::HighPriority);
  RaiseNiceOfCurrentThread();
  mStartNs = SteadyNs();
  mLastPeriod = 0;
  std::unique_lock<std::mutex> lock(mSleepMutex);
  while (!mStopping) {
    // Due time of the next period; one already past (a stall) fires at once and the
    // periods passed over are counted as skipped.
    const qint64 dueNs = mStartNs + (mLastPeriod + 1) * TICK_PERIOD_NS;
    const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(dueNs)};
    if (mSleepWake.wait_until(lock, due, [this] { return mStopping.load(); })) break;
    lock.unlock();
    PostSyscallTick();
    if (mParent) mParent->TickEvent();
    lock.lock();
  }
}

void cActionTickDriver::PostSyscallTick() {
  // The period this timer event stands for: the nearest one after the last handled.
  // Periods the timer passed over were due and never posted.
  const qint64 now = SteadyNs();
  qint64 period = mStartNs > 0 ? (now - mStartNs + TICK_PERIOD_NS / 2) / TICK_PERIOD_NS : mLastPeriod + 1;
  if (period <= mLastPeriod) period = mLastPeriod + 1;
  if (!SyscallGetStartTicks()) {
    mLastPeriod = period;  // nothing is due while ticks are off
    return;
  }
  cActionTickTimingSink* sink = mTimingSink.load();
  if (sink && mLastPeriod >= 0 && period > mLastPeriod + 1) sink->TicksSkipped(ULONG(period - mLastPeriod - 1));
  mLastPeriod = period;
  if (SyscallGetNumberOfMessagesInBuffer() > MAX_QUEUED_MESSAGES_FOR_TICK ||
      mPendingTickCount.load() > MAX_PENDING_TICKS_FOR_TICK) {
    if (sink) sink->TicksSkipped(1);
    return;
  }
  ++mPendingTickCount;
  PushDueTime(mStartNs > 0 ? mStartNs + period * TICK_PERIOD_NS : -1);
  SyscallSendMessage(mTickMessage);
}

void cActionTickDriver::ActionTick() {
  --mPendingTickCount;
  const qint64 due = PopDueTime();
  cActionTickTimingSink* sink = mTimingSink.load();
  if (!sink || due < 0) return;
  // Lateness counts from the due time to the start of the tick's delivery.
  const qint64 started = gRegistryRouter ? gRegistryRouter->GetLastTickStartNs() : SteadyNs();
  sink->TickDelivered(started > due ? (started - due) / 1000 : 0);
}

void cActionTickDriver::PushDueTime(qint64 dueNs) {
  const unsigned tail = mDueTail.load();
  // At most two ticks are pending; a full ring would mean ticks posted by others.
  if (tail - mDueHead.load() >= unsigned(DUE_RING_SIZE)) return;
  mDueRing[tail % DUE_RING_SIZE].store(dueNs);
  mDueTail.store(tail + 1);
}

qint64 cActionTickDriver::PopDueTime() {
  const unsigned head = mDueHead.load();
  if (head == mDueTail.load()) return -1;
  const qint64 due = mDueRing[head % DUE_RING_SIZE].load();
  mDueHead.store(head + 1);
  return due;
}
