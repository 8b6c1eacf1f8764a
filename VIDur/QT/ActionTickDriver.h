#pragma once
// The program's clock: a high-priority thread that every 20 ms posts M_REG_TICK to
// the router (unless ticks are off or the system is overloaded) and calls its
// parent's TickEvent directly.
#include <QObject>
#include <QThread>
#include <atomic>

#include "NetObject.h"
#include "VIDurMessage.h"

class cActionTickParent {
public:
  virtual ~cActionTickParent() = default;
  // Called on the action tick thread every 20 ms, without the registry lock.
  virtual void TickEvent() = 0;
};

class cActionTickDriver;

// Lives on the tick thread and drives the driver from a 20 ms precise timer.
class cActionTickObject : public QObject {
  Q_OBJECT
public:
  explicit cActionTickObject(cActionTickDriver* driver);
  ~cActionTickObject() override;

protected:
  void timerEvent(QTimerEvent* event) override;

private:
  cActionTickDriver* mDriver;
  int mTimerId;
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
  // Entry point of the timer object.
  void TickMe();
  // Posts one tick when allowed.
  void PostSyscallTick();

  // The router processed a tick.
  void ActionTick();

  // Ticks posted and not yet processed by the router.
  SLONG GetPendingTickCount() const { return mPendingTickCount.load(); }
  // Handle of "Action Tick Driver", the object the router's tick scan reaches.
  VX_NET_DATA_SCALE GetHandle() const { return mObject ? mObject->GetHandle() : INVALID_HANDLE; }

protected:
  void run() override;
  void timerEvent(QTimerEvent* event) override;

private:
  class cTickObject;

  cVIDurMessage mTickMessage;
  cActionTickParent* mParent;
  std::atomic<SLONG> mPendingTickCount;
  std::atomic<bool> mStopping;
  // Goes after the thread has stopped.
  tOwned<cNetObject> mObject;
};
