/*
 * Hands a page model to QML and takes it back. Both directions check the lock before they change
 * mModel or signal anything.
 */
#include "PageSlot.h"

#include "Syscall.h"
#include "Trace.h"

namespace {
cPageSlot::tLockViolation& LockViolationHandler() {
  static cPageSlot::tLockViolation handler;
  return handler;
}
}  // namespace

cPageSlot::cPageSlot(QObject* parent, const QString& name) : QObject(parent), mName(name) {}

cPageSlot::~cPageSlot() = default;

void cPageSlot::SetLockViolationHandler(tLockViolation handler) { LockViolationHandler() = std::move(handler); }

void cPageSlot::CheckNotUnderLock() const {
#ifndef NDEBUG
  if (!SyscallLockHeldHere()) return;
  if (LockViolationHandler())
    LockViolationHandler()(mName);
  else
    qFatal("Page slot \"%s\" changed under the registry lock", qPrintable(mName));
#endif
}

void cPageSlot::Publish(QObject* model) {
  if (model == mModel) return;
  CheckNotUnderLock();
  if (mModel) Withdraw();
  mModel = model;
  // The model is announced before its presence, so a page built on presentChanged finds it;
  // Withdraw uses the reverse order.
  emit modelChanged();
  if (mModel) emit presentChanged();
}

void cPageSlot::Withdraw() {
  if (!mModel) return;
  CheckNotUnderLock();
  // Sent while mModel is still set, so closing popups can still read it.
  emit closing();
  mModel = nullptr;
  emit presentChanged();
  emit modelChanged();
}
