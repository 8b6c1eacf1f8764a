/*
 * Delivers queued messages on one thread: a pass of the loop polls the router, briefly watches for
 * more, then sleeps on a wait condition published through a global pointer. Starting raises the
 * flags before the thread runs; quitting lowers them, wakes the sleeper and joins it. The
 * destructor quits first, so the condition outlives the loop.
 */
#include "SyscallThread.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <chrono>
#include <thread>

#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"

cSyscallThread::cSyscallThread(QObject* parent)
    : QThread(parent), mMutex(&gSyscallWaitMutex), mSyscallRunning(false), mWaitCondition(new QWaitCondition()) {
  QMutexLocker locker(mMutex);
  gSyscallWaitCondition = mWaitCondition;
}

cSyscallThread::~cSyscallThread() {
  QuitSyscallAndWait();
  {
    QMutexLocker locker(mMutex);
    // A thread object created later may have published its own condition; that one stays.
    if (gSyscallWaitCondition == mWaitCondition) gSyscallWaitCondition = nullptr;
  }
  delete mWaitCondition;
}

void cSyscallThread::StartSyscall() {
  if (mSyscallRunning.load() || isRunning()) return;
  if (cRegistryRouter* router = gRegistryRouter) router->SetSyscallPollCanRun(true);
  mSyscallRunning.store(true);
  start(QThread::NormalPriority);
}

void cSyscallThread::QuitSyscallAndWait() {
  mSyscallRunning.store(false);
  if (cRegistryRouter* router = gRegistryRouter) router->SetSyscallPollCanRun(false);
  {
    // run() tests the flag and starts waiting under this mutex, so the wake cannot fall between
    // the two; without the lock it could be lost and the join below might never return.
    QMutexLocker locker(mMutex);
    mWaitCondition->wakeAll();
  }
  wait();
  if (gSystemBuilder) {
    // No reply can be delivered any more: nothing may wait for one.
    cSyscallLocker registry;
    if (gSystemBuilder) gSystemBuilder->AbortAllLinksAndExitbusy();
  }
}

void cSyscallThread::run() {
  while (mSyscallRunning.load()) {
    cRegistryRouter* router = gRegistryRouter;
    if (router) {
      router->SyscallPoll();
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(WATCH_BEFORE_SLEEP_US);
      while (mSyscallRunning.load() && router->GetNumberOfMessagesInBuffer() == 0 &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      // With polling disabled, a filled queue must not loop here or the thread would spin; it
      // sleeps instead.
      if (router->GetNumberOfMessagesInBuffer() > 0 && router->GetSyscallPollCanRun()) continue;
    }
    QMutexLocker locker(mMutex);
    if (!mSyscallRunning.load()) break;
    router = gRegistryRouter;
    // Posters queue first and then, when they see this thread waiting, wake it under
    // this mutex: saying so before looking at the queue cannot miss a message.
    if (router) router->SetDeliveryWaiting(true);
    if (router && router->GetSyscallPollCanRun() && router->GetNumberOfMessagesInBuffer() > 0) {
      router->SetDeliveryWaiting(false);
      continue;
    }
    mWaitCondition->wait(mMutex);
    if (router) router->SetDeliveryWaiting(false);
  }
  if (cRegistryRouter* router = gRegistryRouter) router->DeliveryEnds();
}
