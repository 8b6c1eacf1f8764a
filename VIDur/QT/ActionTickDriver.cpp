#include "ActionTickDriver.h"

#include <QTimerEvent>

#include "Syscall.h"

cActionTickObject::cActionTickObject(cActionTickDriver* driver)
    : QObject(driver), mDriver(driver), mTimerId(0) {
  mTimerId = startTimer(cActionTickDriver::TICK_PERIOD_MS, Qt::PreciseTimer);
  if (mTimerId == 0) ERR_TRACE("Action tick timer could not be started");
}

cActionTickObject::~cActionTickObject() {
  if (mTimerId != 0) killTimer(mTimerId);
}

void cActionTickObject::timerEvent(QTimerEvent* event) {
  if (event->timerId() == mTimerId) mDriver->TickMe();
}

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
  moveToThread(this);
  setObjectName("ActionTickThread");

  mTickMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mTickMessage.mDestination = 0;
  mTickMessage.mSource = INVALID_HANDLE;
  mTickMessage.mMethod = M_REG_TICK;
  mTickMessage.SetLength(0);

  // The syscall thread may already deliver ticks: none reaches the object before the
  // driver is complete. The first tick waits in the queue until the syscall thread runs.
  cSyscallLocker lock;
  mObject.reset(new cTickObject(this));
  SyscallSendMessage(mTickMessage);
}

cActionTickDriver::~cActionTickDriver() {
  mStopping = true;
  quit();
  wait();
}

void cActionTickDriver::StartTimer() { start(); }

void cActionTickDriver::TickMe() { timerEvent(nullptr); }

void cActionTickDriver::run() {
  cActionTickObject* tickObject = new cActionTickObject(this);
  setPriority(QThread::HighPriority);
  exec();
  delete tickObject;
}

void cActionTickDriver::timerEvent(QTimerEvent*) {
  if (mStopping) return;
  PostSyscallTick();
  if (mParent) mParent->TickEvent();
}

void cActionTickDriver::PostSyscallTick() {
  if (!SyscallGetStartTicks()) return;
  if (SyscallGetNumberOfMessagesInBuffer() > MAX_QUEUED_MESSAGES_FOR_TICK) return;
  if (mPendingTickCount.load() > MAX_PENDING_TICKS_FOR_TICK) return;
  ++mPendingTickCount;
  SyscallSendMessage(mTickMessage);
}

void cActionTickDriver::ActionTick() { --mPendingTickCount; }
