#pragma once
// Front functions of the object network: create the router and system builder,
// send messages wherever their connection id says, and take the registry lock.
#include "Trace.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cRegistryRouter;
class cSystemBuilder;
class QMutex;
class QWaitCondition;

// Interface that decides what the system builder does when a connection ends.
class cConnectionTerminatedBehaviourDelegate {
public:
  enum eConnectionTerminatedBehaviour {
    DROP_LINKS_OF_TERMINATED_HOST = 0,
    ABORT_ALL_LINKS = 1,
  };
  virtual ~cConnectionTerminatedBehaviourDelegate() = default;
  virtual eConnectionTerminatedBehaviour GetBehaviour(UWORD connectionId, bool lostComms) = 0;
};

// Send interceptor: true from SendMessageHandler means the message was taken.
class cSyscallSendMessageCallback {
public:
  virtual ~cSyscallSendMessageCallback() = default;
  virtual bool SendMessageHandler(cVIDurMessage&) { return false; }
};

extern cRegistryRouter* gRegistryRouter;
extern cSystemBuilder* gSystemBuilder;
extern TCriticalSection StartTicksMutex;
// Published by the syscall thread; the router wakes it whenever it queues a message.
// gSyscallWaitMutex guards the pointer and is the mutex the thread waits with, so a
// wake between the thread's last look at the queue and its wait cannot be lost.
extern QWaitCondition* gSyscallWaitCondition;
extern QMutex gSyscallWaitMutex;

cRegistryRouter* InitialiseSyscall(
    cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour behaviour, bool createSystemBuilder);
void SetSystemBuilder(cSystemBuilder* builder);
void UninitialiseSyscall();

void SyscallSetStartTicks(bool start);
bool SyscallGetStartTicks();

void SetSyscallSendMessageCallback(cSyscallSendMessageCallback* callback);
void SyscallSendMessage(cVIDurMessage& message);
void SyscallSendDatagramMessage(const cVIDurMessage& message);

void SyscallMessagesPollLock();
void SyscallMessagesPollUnLock();
// Whether the calling thread holds the registry lock (every build).
bool SyscallLockHeldHere();
ULONG SyscallGetNumberOfMessagesInBuffer();

// Holds the registry lock for a scope.
class cSyscallLocker {
public:
  cSyscallLocker() { SyscallMessagesPollLock(); }
  ~cSyscallLocker() { SyscallMessagesPollUnLock(); }
  cSyscallLocker(const cSyscallLocker&) = delete;
  cSyscallLocker& operator=(const cSyscallLocker&) = delete;
};
