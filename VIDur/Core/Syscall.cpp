/*
 * Holds the global router and system builder and gives the rest of the program plain functions to
 * reach them. A sent message is first offered to the optional interceptor, then posted to the
 * router when its connection is local, or handed to the network otherwise. InitialiseSyscall must
 * run first: while there is no router, the lock functions do nothing and local messages are
 * dropped.
 */
#include "Syscall.h"

#include <QMutex>
#include <QWaitCondition>
#include <atomic>

#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "SystemBuilder.h"

cRegistryRouter* gRegistryRouter = nullptr;
cSystemBuilder* gSystemBuilder = nullptr;
TCriticalSection StartTicksMutex;
QWaitCondition* gSyscallWaitCondition = nullptr;
QMutex gSyscallWaitMutex;

namespace {
bool StartTicks = false;
// Atomic so that SyscallSendMessage can test for a handler without taking the registry lock.
std::atomic<cSyscallSendMessageCallback*> SyscallSendMessageCallback{nullptr};
const char* const SYSTEM_BUILDER_NAME = "VIDur System Builder";
const UWORD SYSTEM_BUILDER_CACHE_SIZE = 5;
}  // namespace

cRegistryRouter* InitialiseSyscall(
    cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour behaviour, bool createSystemBuilder) {
  // The router comes first because cSyscallLocker locks through gRegistryRouter and would lock
  // nothing while it is null.
  gRegistryRouter = new cRegistryRouter();
  if (createSystemBuilder) {
    cSyscallLocker locker;
    gSystemBuilder = new cSystemBuilder(SYSTEM_BUILDER_NAME, 0, SYSTEM_BUILDER_CACHE_SIZE, behaviour, nullptr);
  }
  NetworkInitialise();
  return gRegistryRouter;
}

void SetSystemBuilder(cSystemBuilder* builder) {
  if (gSystemBuilder) {
    ERR_TRACE("SystemBuilder allready set!");
    return;
  }
  gSystemBuilder = builder;
}

void UninitialiseSyscall() {
  if (gSystemBuilder) {
    // The builder is deleted while the router still exists; the router pointer is then cleared
    // before its delete, so later calls find null.
    sRegistryDeleter()(gSystemBuilder);
    gSystemBuilder = nullptr;
  }
  cRegistryRouter* router = gRegistryRouter;
  gRegistryRouter = nullptr;
  delete router;
}

void SyscallSetStartTicks(bool start) {
  StartTicksMutex.Lock();
  StartTicks = start;
  StartTicksMutex.Unlock();
}

bool SyscallGetStartTicks() {
  StartTicksMutex.Lock();
  bool start = StartTicks;
  StartTicksMutex.Unlock();
  return start;
}

void SetSyscallSendMessageCallback(cSyscallSendMessageCallback* callback) {
  // Under the registry lock, so a handler is never removed while it runs.
  cRegistryRouter* router = gRegistryRouter;
  if (router) router->MessagesPollLock();
  SyscallSendMessageCallback.store(callback);
  if (router) router->MessagesPollUnLock();
}

void SyscallSendMessage(cVIDurMessage& message) {
  cRegistryRouter* router = gRegistryRouter;
  if (SyscallSendMessageCallback.load()) {
    bool taken = false;
    if (router) router->MessagesPollLock();
    // Loaded again under the lock, since the handler may have been replaced or removed after the
    // first test.
    if (cSyscallSendMessageCallback* callback = SyscallSendMessageCallback.load())
      taken = callback->SendMessageHandler(message);
    if (router) router->MessagesPollUnLock();
    if (taken) return;
  }
  if (message.mConnectionId == LOCAL_CONNECTION_ID) {
    if (router) router->PostLocalMessage(message);
  } else {
    SendNetworkMessage(message);
  }
}

// Datagrams go straight to their route and are not offered to the send interceptor.
void SyscallSendDatagramMessage(const cVIDurMessage& message) {
  if (message.mConnectionId == LOCAL_CONNECTION_ID) {
    if (cRegistryRouter* router = gRegistryRouter) router->PostLocalMessage(message);
  } else {
    SendNetworkDatagramMessage(message);
  }
}

void SyscallMessagesPollLock() {
  if (cRegistryRouter* router = gRegistryRouter) router->MessagesPollLock();
}

void SyscallMessagesPollUnLock() {
  if (cRegistryRouter* router = gRegistryRouter) router->MessagesPollUnLock();
}

bool SyscallLockHeldHere() { return cRegistryLock::HeldHere(); }

ULONG SyscallGetNumberOfMessagesInBuffer() {
  cRegistryRouter* router = gRegistryRouter;
  return router ? router->GetNumberOfMessagesInBuffer() : 0;
}
