#pragma once
// A text parameter (a name), Latin-1 with a terminating NUL on the wire.
#include "ParamHandle.h"

class cStringHandle : public cParamHandle {
  Q_OBJECT
  Q_PROPERTY(QString value READ value WRITE set NOTIFY valueChanged)
  Q_PROPERTY(int min READ min CONSTANT)
  Q_PROPERTY(int max READ max CONSTANT)

 public:
  cStringHandle(QObject* parent, const sHandleRow& row);
  cStringHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row);

  QString value() const { return mValue.Shown(); }
  QString Confirmed() const { return mValue.mConfirmed; }
  // The shortest and longest text in characters; max 0 for no limit.
  int min() const { return 0; }
  int max() const { return mMaxCharacters; }
  QString text() const override { return value(); }
  // Cut to the longest text the row allows.
  Q_INVOKABLE void set(const QString& value);
  void NetworkUpdate(const QString& value);
  QByteArray PendingBytes() const override;

 protected:
  bool AdoptPending() override;
  bool DropPending() override;

 private:
  tHandleValue<QString> mValue;
  int mMaxCharacters;
};
