// Preloaded into the programs of scripts/tsan-tests: Qt is not built with
// ThreadSanitizer, so the sanitizer sees neither Qt's mutexes nor the hand-over of queued
// calls between threads nor a thread's end, and reports every access they order as a
// race. This library takes the calls into Qt's mutex, wait-condition, posting and thread
// functions, calls Qt's own, and tells the sanitizer what they did:
//  - a mutex is acquired after it is locked and released before it is unlocked (a
//    wait releases it before and acquires it after);
//  - whatever posts to another thread (a queued signal, invokeMethod, postEvent,
//    deleteLater) releases one shared object before and after, and every delivered event
//    acquires it (Qt's event-notify callback), so a slot sees what was written before
//    its post, and a later event what the post itself read and wrote;
//    the copy of a queued argument (made inside Qt, after the post began) releases it
//    again (Qt 5: the copy constructor a type registers is wrapped);
//  - a functor handed to invokeMethod releases its own object once it has run, and its
//    destruction and a blocking caller's return acquire it;
//  - QThread::quit and exit release what the ending thread acquires as it finishes;
//  - a QThread's end releases the thread twice: at its finished signal (connected first
//    when the thread object is made), which queued receivers of finished acquire, and at
//    its exit, after the deferred deletes Qt runs behind finished; QThread::wait and
//    isFinished, once the thread has ended, wait for that exit and acquire both.
// Built twice, against Qt 5 and Qt 6 (ZMX_TSAN_QT_VERSION "Qt_5" or "Qt_6"), linked to
// neither: each takes only its own Qt's versioned symbols, so both may be preloaded into
// any program. Built without the sanitizer; in a program without it or without its Qt it
// does nothing.
#include <QDeadlineTimer>
#include <QMetaType>
#include <QObject>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

extern "C" {
void __tsan_acquire(void* address) __attribute__((weak));
void __tsan_release(void* address) __attribute__((weak));
}

namespace {

const char* const QT_VERSION_TAG = ZMX_TSAN_QT_VERSION;

char gPosted;

void Acquire(void* address) {
  if (__tsan_acquire) __tsan_acquire(address);
}
void Release(void* address) {
  if (__tsan_release) __tsan_release(address);
}

void* QtSymbol(const char* name) { return dlvsym(RTLD_DEFAULT, name, QT_VERSION_TAG); }

template <class tFunction>
tFunction QtNext(const char* name) {
  return reinterpret_cast<tFunction>(dlvsym(RTLD_NEXT, name, QT_VERSION_TAG));
}

bool EventDelivered(void**) {
  Acquire(&gPosted);
  return false;  // delivered as usual
}

struct sRegister {
  sRegister() {
    using tRegister = bool (*)(int, bool (*)(void**));
    if (auto registerCallback =
            reinterpret_cast<tRegister>(QtSymbol("_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE")))
      registerCallback(0 /* QInternal::EventNotifyCallback */, &EventDelivered);
  }
} gRegister;

// ---- Thread ends

// One per thread object: the ending thread releases it once it has ended entirely (after
// the deferred deletes Qt runs behind finished), and a waiter acquires it then.
struct sThreadEnd {
  std::atomic<bool> mStarted{false};
  std::atomic<bool> mEnded{false};
  char mQuit = 0;  // released by quit and exit, acquired as the thread finishes
};
std::mutex gThreadLock;
std::map<const void*, sThreadEnd*> gThreadEnds;  // never freed: an ending thread may outlive its object

sThreadEnd* ThreadEndOf(const void* thread) {
  std::lock_guard<std::mutex> lock(gThreadLock);
  const auto found = gThreadEnds.find(thread);
  return found == gThreadEnds.end() ? nullptr : found->second;
}

// Runs when the thread exits, after Qt's finish.
void ThreadExited(void* value) {
  sThreadEnd* end = static_cast<sThreadEnd*>(value);
  Release(end);
  end->mEnded.store(true, std::memory_order_release);
}

pthread_key_t ThreadExitKey() {
  static pthread_key_t key;
  static const bool made = pthread_key_create(&key, &ThreadExited) == 0;
  (void)made;
  return key;
}

// Once the thread is known to have ended: the rest of its exit is short.
void AcquireThreadEnd(const void* thread) {
  sThreadEnd* end = ThreadEndOf(thread);
  if (!end || !end->mStarted.load(std::memory_order_acquire)) return;
  for (int spins = 0; !end->mEnded.load(std::memory_order_acquire) && spins < 100000; ++spins) sched_yield();
  Acquire(end);
}

// Connected directly to a thread's finished signal: runs on the ending thread after its
// run() and before any queued receiver of finished is posted (being connected first).
struct sFinished : QtPrivate::QSlotObjectBase {
  sFinished(void* thread, sThreadEnd* end) : QSlotObjectBase(&Impl), mThread(thread), mEnd(end) {}
  static void Impl(int which, QtPrivate::QSlotObjectBase* self, QObject*, void**, bool* ret) {
    sFinished* finished = static_cast<sFinished*>(self);
    if (which == Destroy) {
      delete finished;
    } else if (which == Call) {
      Acquire(&finished->mEnd->mQuit);
      pthread_setspecific(ThreadExitKey(), finished->mEnd);
      Release(finished->mThread);
      Release(&gPosted);
    } else if (which == Compare && ret) {
      *ret = false;
    }
  }
  void* mThread;
  sThreadEnd* mEnd;
};

void WatchThreadEnd(void* thread) {
  // QObject::connectImpl returns a QMetaObject::Connection (one pointer) through a
  // hidden result pointer.
  using tConnect = void (*)(void* result, const void* sender, void** signal, const void* receiver, void** slotPointer,
                            QtPrivate::QSlotObjectBase* slot, int type, const int* types, const void* metaObject);
  using tDestroy = void (*)(void*);
  static const auto connect = reinterpret_cast<tConnect>(QtSymbol(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject"));
  static const auto destroy = reinterpret_cast<tDestroy>(QtSymbol("_ZN11QMetaObject10ConnectionD1Ev"));
  static void* const finished = QtSymbol("_ZN7QThread8finishedENS_14QPrivateSignalE");
  static void* const metaObject = QtSymbol("_ZN7QThread16staticMetaObjectE");
  if (!connect || !destroy || !finished || !metaObject) return;
  sThreadEnd* end = new sThreadEnd;
  {
    std::lock_guard<std::mutex> lock(gThreadLock);
    gThreadEnds[thread] = end;
  }
  void* signal[2] = {finished, nullptr};  // a pointer to a non-virtual member function
  alignas(void*) unsigned char connection[sizeof(void*)];
  connect(connection, thread, signal, thread, nullptr, new sFinished(thread, end), Qt::DirectConnection, nullptr,
          metaObject);
  destroy(connection);
}

// ---- Functors handed to invokeMethod

struct sInvokedSlot : QtPrivate::QSlotObjectBase {
  sInvokedSlot(QtPrivate::QSlotObjectBase* inner, void* blockingCaller)
      : QSlotObjectBase(&Impl), mInner(inner), mBlockingCaller(blockingCaller) {}
  static void Impl(int which, QtPrivate::QSlotObjectBase* self, QObject* receiver, void** arguments, bool* ret) {
    sInvokedSlot* slot = static_cast<sInvokedSlot*>(self);
    if (which == Destroy) {
      Acquire(slot);
      slot->mInner->destroyIfLastRef();
      delete slot;
    } else if (which == Call) {
      slot->mInner->call(receiver, arguments);
      Release(slot);
      if (slot->mBlockingCaller) Release(slot->mBlockingCaller);
    } else if (which == Compare && ret) {
      *ret = false;
    }
  }
  QtPrivate::QSlotObjectBase* mInner;
  void* mBlockingCaller;  // on the stack of a caller that waits for the call
};

// ---- Copies of queued arguments (Qt 5 registers a copy constructor per type)

#if ZMX_TSAN_QT_MAJOR == 5
using tConstructor = void* (*)(void*, const void*);
constexpr size_t COPY_SLOTS = 1024;
std::array<tConstructor, COPY_SLOTS> gConstructors{};
std::mutex gConstructorLock;
size_t gConstructorCount = 0;

template <size_t N>
void* CopyThenRelease(void* where, const void* copy) {
  void* made = gConstructors[N](where, copy);
  Release(&gPosted);
  return made;
}
template <size_t... N>
constexpr std::array<tConstructor, sizeof...(N)> MakeCopySlots(std::index_sequence<N...>) {
  return {{&CopyThenRelease<N>...}};
}
const std::array<tConstructor, COPY_SLOTS> gCopySlots = MakeCopySlots(std::make_index_sequence<COPY_SLOTS>());

// The same wrapper for every registration of one constructor.
tConstructor WrapConstructor(tConstructor real) {
  if (!real) return real;
  std::lock_guard<std::mutex> lock(gConstructorLock);
  for (size_t i = 0; i < gConstructorCount; ++i)
    if (gConstructors[i] == real) return gCopySlots[i];
  if (gConstructorCount == COPY_SLOTS) return real;
  gConstructors[gConstructorCount] = real;
  return gCopySlots[gConstructorCount++];
}
#endif

}  // namespace

#define ZMX_QT(name) extern "C" __attribute__((visibility("default")))

// QMutex (Qt 5: QRecursiveMutex and QMutexLocker go through these).
#if ZMX_TSAN_QT_MAJOR == 5
ZMX_QT(x) void QMutexLock(void* mutex) __asm__("_ZN6QMutex4lockEv");
void QMutexLock(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN6QMutex4lockEv");
  real(mutex);
  Acquire(mutex);
}
ZMX_QT(x) void QMutexUnlock(void* mutex) __asm__("_ZN6QMutex6unlockEv");
void QMutexUnlock(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN6QMutex6unlockEv");
  Release(mutex);
  real(mutex);
}
ZMX_QT(x) bool QMutexTryLock(void* mutex, int timeout) __asm__("_ZN6QMutex7tryLockEi");
bool QMutexTryLock(void* mutex, int timeout) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN6QMutex7tryLockEi");
  const bool locked = real(mutex, timeout);
  if (locked) Acquire(mutex);
  return locked;
}
#else
// Qt 6's recursive mutex is a class of its own; its lock() is tryLock(-1).
ZMX_QT(x) bool QRecursiveMutexTryLock(void* mutex, int timeout) __asm__("_ZN15QRecursiveMutex7tryLockEi");
bool QRecursiveMutexTryLock(void* mutex, int timeout) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN15QRecursiveMutex7tryLockEi");
  const bool locked = real(mutex, timeout);
  if (locked) Acquire(mutex);
  return locked;
}
ZMX_QT(x) void QRecursiveMutexUnlock(void* mutex) __asm__("_ZN15QRecursiveMutex6unlockEv");
void QRecursiveMutexUnlock(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN15QRecursiveMutex6unlockEv");
  Release(mutex);
  real(mutex);
}
#endif
// The slow paths of QBasicMutex, whose fast paths are inline (atomics the sanitizer sees).
ZMX_QT(x) void QBasicMutexLockInternal(void* mutex) __asm__("_ZN11QBasicMutex12lockInternalEv");
void QBasicMutexLockInternal(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN11QBasicMutex12lockInternalEv");
  real(mutex);
  Acquire(mutex);
}
ZMX_QT(x) bool QBasicMutexLockInternalTimed(void* mutex, int timeout) __asm__("_ZN11QBasicMutex12lockInternalEi");
bool QBasicMutexLockInternalTimed(void* mutex, int timeout) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN11QBasicMutex12lockInternalEi");
  const bool locked = real(mutex, timeout);
  if (locked) Acquire(mutex);
  return locked;
}
ZMX_QT(x) void QBasicMutexUnlockInternal(void* mutex) __asm__("_ZN11QBasicMutex14unlockInternalEv");
void QBasicMutexUnlockInternal(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN11QBasicMutex14unlockInternalEv");
  Release(mutex);
  real(mutex);
}

// QWaitCondition: the mutex is unlocked while waiting.
ZMX_QT(x) bool QWaitConditionWait(void* condition, void* mutex, QDeadlineTimer deadline)
    __asm__("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
bool QWaitConditionWait(void* condition, void* mutex, QDeadlineTimer deadline) {
  static auto real = QtNext<bool (*)(void*, void*, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
  Release(mutex);
  const bool woken = real(condition, mutex, deadline);
  Acquire(mutex);
  return woken;
}
ZMX_QT(x) bool QWaitConditionWaitMs(void* condition, void* mutex, unsigned long ms)
    __asm__("_ZN14QWaitCondition4waitEP6QMutexm");
bool QWaitConditionWaitMs(void* condition, void* mutex, unsigned long ms) {
  static auto real = QtNext<bool (*)(void*, void*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
  Release(mutex);
  const bool woken = real(condition, mutex, ms);
  Acquire(mutex);
  return woken;
}

// Threads: made (their end watched), waited for, asked whether ended.
ZMX_QT(x) void QThreadConstruct(void* thread, QObject* parent) __asm__("_ZN7QThreadC1EP7QObject");
void QThreadConstruct(void* thread, QObject* parent) {
  static auto real = QtNext<void (*)(void*, QObject*)>("_ZN7QThreadC1EP7QObject");
  real(thread, parent);
  WatchThreadEnd(thread);
}
ZMX_QT(x) void QThreadConstructBase(void* thread, QObject* parent) __asm__("_ZN7QThreadC2EP7QObject");
void QThreadConstructBase(void* thread, QObject* parent) {
  static auto real = QtNext<void (*)(void*, QObject*)>("_ZN7QThreadC2EP7QObject");
  real(thread, parent);
  WatchThreadEnd(thread);
}
ZMX_QT(x) void QThreadStart(void* thread, int priority) __asm__("_ZN7QThread5startENS_8PriorityE");
void QThreadStart(void* thread, int priority) {
  static auto real = QtNext<void (*)(void*, int)>("_ZN7QThread5startENS_8PriorityE");
  if (sThreadEnd* end = ThreadEndOf(thread)) {
    end->mEnded.store(false, std::memory_order_relaxed);
    end->mStarted.store(true, std::memory_order_release);
  }
  real(thread, priority);
}
ZMX_QT(x) void QThreadExit(void* thread, int code) __asm__("_ZN7QThread4exitEi");
void QThreadExit(void* thread, int code) {
  static auto real = QtNext<void (*)(void*, int)>("_ZN7QThread4exitEi");
  if (sThreadEnd* end = ThreadEndOf(thread)) Release(&end->mQuit);
  real(thread, code);
}
ZMX_QT(x) void QThreadQuit(void* thread) __asm__("_ZN7QThread4quitEv");
void QThreadQuit(void* thread) {
  static auto real = QtNext<void (*)(void*)>("_ZN7QThread4quitEv");
  if (sThreadEnd* end = ThreadEndOf(thread)) Release(&end->mQuit);
  real(thread);
}
ZMX_QT(x) bool QThreadWait(void* thread, QDeadlineTimer deadline) __asm__("_ZN7QThread4waitE14QDeadlineTimer");
bool QThreadWait(void* thread, QDeadlineTimer deadline) {
  static auto real = QtNext<bool (*)(void*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
  const bool ended = real(thread, deadline);
  if (ended) {
    Acquire(thread);
    AcquireThreadEnd(thread);
  }
  return ended;
}
#if ZMX_TSAN_QT_MAJOR == 5
ZMX_QT(x) bool QThreadWaitMs(void* thread, unsigned long ms) __asm__("_ZN7QThread4waitEm");
bool QThreadWaitMs(void* thread, unsigned long ms) {
  static auto real = QtNext<bool (*)(void*, unsigned long)>("_ZN7QThread4waitEm");
  const bool ended = real(thread, ms);
  if (ended) {
    Acquire(thread);
    AcquireThreadEnd(thread);
  }
  return ended;
}
#endif
ZMX_QT(x) bool QThreadIsFinished(const void* thread) __asm__("_ZNK7QThread10isFinishedEv");
bool QThreadIsFinished(const void* thread) {
  static auto real = QtNext<bool (*)(const void*)>("_ZNK7QThread10isFinishedEv");
  const bool ended = real(thread);
  if (ended) {
    Acquire(const_cast<void*>(thread));
    AcquireThreadEnd(thread);
  }
  return ended;
}

#if ZMX_TSAN_QT_MAJOR == 5
// Registered types: their copy constructor, which copies the arguments of queued calls.
ZMX_QT(x) int QMetaTypeRegister(const QByteArray& name, QMetaType::Destructor destructor,
                                QMetaType::Constructor constructor, int size, QMetaType::TypeFlags flags,
                                const QMetaObject* metaObject)
    __asm__("_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
int QMetaTypeRegister(const QByteArray& name, QMetaType::Destructor destructor, QMetaType::Constructor constructor,
                      int size, QMetaType::TypeFlags flags, const QMetaObject* metaObject) {
  using tReal = int (*)(const QByteArray&, QMetaType::Destructor, QMetaType::Constructor, int, QMetaType::TypeFlags,
                        const QMetaObject*);
  static auto real = QtNext<tReal>(
      "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
  return real(name, destructor, WrapConstructor(constructor), size, flags, metaObject);
}
#endif

// Posting to other threads.
ZMX_QT(x) void QMetaObjectActivate(QObject* sender, const QMetaObject* meta, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
void QMetaObjectActivate(QObject* sender, const QMetaObject* meta, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, const QMetaObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
  Release(&gPosted);
  real(sender, meta, index, arguments);
  Release(&gPosted);
}
ZMX_QT(x) void QMetaObjectActivateIndex(QObject* sender, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectiPPv");
void QMetaObjectActivateIndex(QObject* sender, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
  Release(&gPosted);
  real(sender, index, arguments);
  Release(&gPosted);
}
ZMX_QT(x) void QMetaObjectActivateOffset(QObject* sender, int offset, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectiiPPv");
void QMetaObjectActivateOffset(QObject* sender, int offset, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
  Release(&gPosted);
  real(sender, offset, index, arguments);
  Release(&gPosted);
}
ZMX_QT(x) bool QMetaObjectInvokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                          void* ret)
    __asm__("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
bool QMetaObjectInvokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                 void* ret) {
  static auto real = QtNext<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
      "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  char caller = 0;
  const bool blocking = type == Qt::BlockingQueuedConnection;
  QtPrivate::QSlotObjectBase* wrapped = slot ? new sInvokedSlot(slot, blocking ? &caller : nullptr) : nullptr;
  Release(&gPosted);
  const bool invoked = real(object, wrapped, type, ret);
  Release(&gPosted);
  if (blocking) Acquire(&caller);
  return invoked;
}
ZMX_QT(x) bool QMetaObjectInvokeMethod(QObject* object, const char* member, Qt::ConnectionType type,
                                      QGenericReturnArgument ret, QGenericArgument a0, QGenericArgument a1,
                                      QGenericArgument a2, QGenericArgument a3, QGenericArgument a4,
                                      QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                                      QGenericArgument a8, QGenericArgument a9)
    __asm__("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
bool QMetaObjectInvokeMethod(QObject* object, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret,
                             QGenericArgument a0, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3,
                             QGenericArgument a4, QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                             QGenericArgument a8, QGenericArgument a9) {
  using tReal = bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                         QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                         QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
  static auto real = QtNext<tReal>(
      "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
  Release(&gPosted);
  const bool invoked = real(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  Release(&gPosted);
  return invoked;
}
ZMX_QT(x) void QCoreApplicationPostEvent(QObject* receiver, QEvent* event, int priority)
    __asm__("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
void QCoreApplicationPostEvent(QObject* receiver, QEvent* event, int priority) {
  static auto real = QtNext<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
  Release(&gPosted);
  real(receiver, event, priority);
  Release(&gPosted);
}
ZMX_QT(x) void QObjectDeleteLater(QObject* object) __asm__("_ZN7QObject11deleteLaterEv");
void QObjectDeleteLater(QObject* object) {
  static auto real = QtNext<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
  Release(&gPosted);
  real(object);
  Release(&gPosted);
}
