#pragma once
// A list parameter (flags, byte strings, words), one or two bytes per element on the
// wire; a fixed-size list always has its row's count of elements.
#include <QList>
#include <atomic>

#include "ParamHandle.h"

class cMultiValueHandle : public cParamHandle {
  Q_OBJECT
  Q_PROPERTY(QList<int> value READ value WRITE set NOTIFY valueChanged)
  Q_PROPERTY(int min READ min CONSTANT)
  Q_PROPERTY(int max READ max CONSTANT)

 public:
  cMultiValueHandle(QObject* parent, const sHandleRow& row);
  cMultiValueHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row);

  QList<int> value() const { return mValue.Shown(); }
  QList<int> Confirmed() const { return mValue.mConfirmed; }
  // The bounds of one element.
  int min() const { return mMin; }
  int max() const { return mMax; }
  bool IsSigned() const { return mSigned; }
  int ElementBytes() const { return mElementBytes; }
  bool FixedSize() const { return mFixedSize; }
  // The length of the shown list; read on the syscall thread to decode a received list.
  int Count() const { return mCount.load(); }
  QString text() const override;
  // Each element clamped into its bounds; a fixed-size list cut or filled with zeros.
  Q_INVOKABLE void set(const QList<int>& value);
  void NetworkUpdate(const QList<int>& value);
  QByteArray PendingBytes() const override;

 protected:
  // Takes the list as it is.
  void Store(const QList<int>& value);
  bool AdoptPending() override;
  bool DropPending() override;

 private:
  tHandleValue<QList<int>> mValue;
  int mMin;
  int mMax;
  bool mSigned;
  int mElementBytes;
  bool mFixedSize;
  std::atomic<int> mCount;
};
