#pragma once
// The program's clock: a high-priority thread that every 20 ms posts M_REG_TICK to
// the router (unless ticks are off or the system is overloaded) and calls its
// parent's TickEvent directly. It sleeps to absolute due times on the monotonic
// clock, so the cadence does not depend on the event loop's timer resolution.
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "NetObject.h"
#include "VIDurMessage.h"

class cActionTickParent {
public:
  virtual ~cActionTickParent() = default;
  // Called on the action tick thread every 20 ms, without the registry lock.
  virtual void TickEvent() = 0;
};

// Receives the timing of the ticks: how late each was delivered against its due time,
// and ticks that were due and not posted.
class cActionTickTimingSink {
public:
  virtual ~cActionTickTimingSink() = default;
  virtual void TickDelivered(qint64 latenessMicroseconds) = 0;
  virtual void TicksSkipped(ULONG count) = 0;
};

// Not owned through tOwned: its destructor waits for the tick thread, which it must not
// do while holding the registry lock.
class cActionTickDriver : public QThread {
  Q_OBJECT
public:
  static const int TICK_PERIOD_MS = 20;
  // Ticks are not posted while more messages than this are queued.
  static const ULONG MAX_QUEUED_MESSAGES_FOR_TICK = 4999;
  // Ticks are not posted while more than this many are pending.
  static const SLONG MAX_PENDING_TICKS_FOR_TICK = 1;

  explicit cActionTickDriver(cActionTickParent* parent);
  ~cActionTickDriver() override;

  // Starts the tick thread; run() raises it to high priority.
  void StartTimer();
  // Posts one tick when allowed.
  void PostSyscallTick();

  // The router processed a tick.
  void ActionTick();

  // Ticks posted and not yet processed by the router.
  SLONG GetPendingTickCount() const { return mPendingTickCount.load(); }
  // Handle of "Action Tick Driver", the object the router's tick scan reaches.
  VX_NET_DATA_SCALE GetHandle() const { return mObject ? mObject->GetHandle() : INVALID_HANDLE; }
  // Where the tick timing goes (none by default); set before StartTimer.
  void SetTimingSink(cActionTickTimingSink* sink) { mTimingSink.store(sink); }

protected:
  void run() override;

private:
  class cTickObject;

  // Due times (steady clock, ns) of posted ticks, oldest first; -1 for a tick with none.
  void PushDueTime(qint64 dueNs);
  qint64 PopDueTime();

  cVIDurMessage mTickMessage;
  cActionTickParent* mParent;
  std::atomic<SLONG> mPendingTickCount;
  std::atomic<bool> mStopping;
  // Wakes the sleeping tick thread when the driver stops.
  std::mutex mSleepMutex;
  std::condition_variable mSleepWake;
  std::atomic<cActionTickTimingSink*> mTimingSink{nullptr};
  // Tick thread: when period 0 was due, and the index of the last period handled.
  qint64 mStartNs = 0;
  qint64 mLastPeriod = -1;
  static const int DUE_RING_SIZE = 8;
  std::atomic<qint64> mDueRing[DUE_RING_SIZE];
  std::atomic<unsigned> mDueHead{0};  // next to pop (syscall thread)
  std::atomic<unsigned> mDueTail{0};  // next to push (tick thread)
  // Goes after the thread has stopped.
  tOwned<cNetObject> mObject;
};
