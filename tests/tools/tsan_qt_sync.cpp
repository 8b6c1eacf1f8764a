// Preloaded into the programs of scripts/tsan-tests: Qt is not built with
// ThreadSanitizer, so the sanitizer sees neither Qt's mutexes nor the hand-over of queued
// calls between threads, and reports every access they order as a race. This library
// takes the calls into Qt's mutex, wait-condition and posting functions, calls Qt's own,
// and tells the sanitizer what they did:
//  - a mutex is acquired after it is locked and released before it is unlocked (a
//    wait releases it before and acquires it after);
//  - whatever posts to another thread (a queued signal, invokeMethod, postEvent,
//    deleteLater) releases one shared object, and every delivered event acquires it
//    (Qt's event-notify callback), so a slot sees what was written before its post.
// Built without the sanitizer; in a program without it or without Qt it does nothing.
#include <QDeadlineTimer>
#include <QObject>

#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void* address) __attribute__((weak));
void __tsan_release(void* address) __attribute__((weak));
}

namespace {

char gPosted;

void Acquire(void* address) {
  if (__tsan_acquire) __tsan_acquire(address);
}
void Release(void* address) {
  if (__tsan_release) __tsan_release(address);
}

template <class tFunction>
tFunction QtNext(const char* name) {
  return reinterpret_cast<tFunction>(dlvsym(RTLD_NEXT, name, "Qt_5"));
}

bool EventDelivered(void**) {
  Acquire(&gPosted);
  return false;  // delivered as usual
}

struct sRegister {
  sRegister() {
    using tRegister = bool (*)(int, bool (*)(void**));
    if (auto registerCallback = reinterpret_cast<tRegister>(
            dlvsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE", "Qt_5")))
      registerCallback(0 /* QInternal::EventNotifyCallback */, &EventDelivered);
  }
} gRegister;

}  // namespace

#define ZMX_QT(name) extern "C" __attribute__((visibility("default")))

// QMutex (QRecursiveMutex and QMutexLocker go through these).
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

// Posting to other threads.
ZMX_QT(x) void QMetaObjectActivate(QObject* sender, const QMetaObject* meta, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
void QMetaObjectActivate(QObject* sender, const QMetaObject* meta, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, const QMetaObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
  Release(&gPosted);
  real(sender, meta, index, arguments);
}
ZMX_QT(x) void QMetaObjectActivateIndex(QObject* sender, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectiPPv");
void QMetaObjectActivateIndex(QObject* sender, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
  Release(&gPosted);
  real(sender, index, arguments);
}
ZMX_QT(x) void QMetaObjectActivateOffset(QObject* sender, int offset, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectiiPPv");
void QMetaObjectActivateOffset(QObject* sender, int offset, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
  Release(&gPosted);
  real(sender, offset, index, arguments);
}
ZMX_QT(x) bool QMetaObjectInvokeMethodImpl(QObject* object, void* slot, Qt::ConnectionType type, void* ret)
    __asm__("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
bool QMetaObjectInvokeMethodImpl(QObject* object, void* slot, Qt::ConnectionType type, void* ret) {
  static auto real = QtNext<bool (*)(QObject*, void*, Qt::ConnectionType, void*)>(
      "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  Release(&gPosted);
  return real(object, slot, type, ret);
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
  return real(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
ZMX_QT(x) void QCoreApplicationPostEvent(QObject* receiver, QEvent* event, int priority)
    __asm__("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
void QCoreApplicationPostEvent(QObject* receiver, QEvent* event, int priority) {
  static auto real = QtNext<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
  Release(&gPosted);
  real(receiver, event, priority);
}
ZMX_QT(x) void QObjectDeleteLater(QObject* object) __asm__("_ZN7QObject11deleteLaterEv");
void QObjectDeleteLater(QObject* object) {
  static auto real = QtNext<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
  Release(&gPosted);
  real(object);
}
