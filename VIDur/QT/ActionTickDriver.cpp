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

// The syscall thread may already deliver ticks while this driver is built; the
// registry lock is taken before the network object part registers and released at
// the end of the constructor, so no tick reaches a half-built driver.
const char* cActionTickDriver::LockRegistryForConstruction(const char* name) {
  SyscallMessagesPollLock();
  return name;
}

cActionTickDriver::cActionTickDriver(cActionTickParent* parent)
    : QThread(nullptr),
      cNetObject(LockRegistryForConstruction("Action Tick Driver"), 0, true, false),
      mParent(parent),
      mPendingTickCount(1),
      mStopping(false) {
  moveToThread(this);
  setObjectName("ActionTickThread");

  mTickMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mTickMessage.mDestination = 0;
  mTickMessage.mSource = INVALID_HANDLE;
  mTickMessage.mMethod = M_REG_TICK;
  mTickMessage.SetLength(0);

  // The first tick waits in the queue until the syscall thread runs.
  SyscallSendMessage(mTickMessage);
  SyscallMessagesPollUnLock();
}

cActionTickDriver::~cActionTickDriver() {
  mStopping = true;
  quit();
  wait();
  SyscallMessagesPollLock();
  Unregister();
  SyscallMessagesPollUnLock();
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
