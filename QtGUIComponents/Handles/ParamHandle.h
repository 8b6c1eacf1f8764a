#pragma once
// The one face of a unit parameter for QML and the page models. A handle shows what the
// unit holds: the value the unit confirmed, or, while a set is on its way, the value
// set. QML binds to `value`, `text`, `pending`, `min` and `max` and calls `set(...)`; a
// set is clamped to the handle's range before it goes. A handle without a carrier is
// inert: it shows its row's default and ignores sets, so QML never tests for null.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "HandleRow.h"

class cParamHandle;

// What takes a handle's sets to the unit (a hub's parameter).
class cHandleCarrier {
 public:
  virtual ~cHandleCarrier() = default;
  // The handle at index has a new pending value (GUI thread); the carrier reads the
  // handle's PendingBytes and Serial now.
  virtual void HandleSet(int index) = 0;
};

class cParamHandle : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
  Q_PROPERTY(bool valid READ valid CONSTANT)
  Q_PROPERTY(QString text READ text NOTIFY valueChanged)

 public:
  // carrier null with valid false: an inert handle.
  cParamHandle(QObject* parent, cHandleCarrier* carrier, int index, eHandleDomain domain, bool valid);
  ~cParamHandle() override;

  // An inert handle of the row's domain showing the row's default.
  static cParamHandle* NewInert(const sHandleRow& row, QObject* parent);

  virtual bool pending() const { return mPending; }
  bool valid() const { return mValid; }
  virtual QString text() const = 0;
  eHandleDomain Domain() const { return mDomain; }
  int Index() const { return mIndex; }
  cHandleCarrier* Carrier() const { return mCarrier; }

  // The shown value in its wire form, and the number of the last set.
  virtual QByteArray PendingBytes() const { return QByteArray(); }
  quint32 Serial() const { return mSerial; }
  // The unit has taken the set numbered serial; corrected: a value came back from the
  // unit after the set left, and the handle already holds it.
  void Confirm(quint32 serial, bool corrected);

 signals:
  void valueChanged();
  void pendingChanged();

 protected:
  // Marks a new set of the shown value and hands it to the carrier.
  void Pend();
  // On confirmation without a correction the set value becomes the confirmed one; with
  // one, the pending value is dropped. True when the shown value changed.
  virtual bool AdoptPending() = 0;
  virtual bool DropPending() = 0;

 private:
  cHandleCarrier* mCarrier;
  int mIndex;
  eHandleDomain mDomain;
  bool mValid;
  bool mPending = false;
  quint32 mSerial = 0;
};

// The confirmed and pending values of a handle.
template <class T>
struct tHandleValue {
  T mConfirmed{};
  T mPending{};
  bool mHasPending = false;
  const T& Shown() const { return mHasPending ? mPending : mConfirmed; }
  void Set(const T& value) {
    mPending = value;
    mHasPending = true;
  }
  // The set value becomes the confirmed one.
  void Adopt() {
    if (mHasPending) mConfirmed = mPending;
    mHasPending = false;
  }
  // True when the shown value changes.
  bool Drop() {
    const bool changed = mHasPending && !(mPending == mConfirmed);
    mHasPending = false;
    return changed;
  }
  // A value from the unit; true when the shown value changed.
  bool Receive(const T& value) {
    const bool changed = !mHasPending && !(value == mConfirmed);
    mConfirmed = value;
    return changed;
  }
};
