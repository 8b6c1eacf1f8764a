#pragma once
// A whole-number parameter in a range (a choice, a count, a signed step), one byte or
// two on the wire; a list of choice texts gives its value text.
#include <QStringList>

#include "ParamHandle.h"

class cIntegerHandle : public cParamHandle {
  Q_OBJECT
  Q_PROPERTY(int value READ value WRITE set NOTIFY valueChanged)
  Q_PROPERTY(int min READ min NOTIFY rangeChanged)
  Q_PROPERTY(int max READ max NOTIFY rangeChanged)
  Q_PROPERTY(float fraction READ fraction WRITE setFraction NOTIFY valueChanged)
  Q_PROPERTY(QStringList choices READ choices WRITE setChoices NOTIFY rangeChanged)

 public:
  struct sNumber {
    int mValue = 0;
    float mFraction = 0.0f;
    bool operator==(const sNumber& other) const {
      return mValue == other.mValue && mFraction == other.mFraction;
    }
  };

  cIntegerHandle(QObject* parent, const sHandleRow& row);
  cIntegerHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row);

  int value() const { return mValue.Shown().mValue; }
  float fraction() const { return mValue.Shown().mFraction; }
  int Confirmed() const { return mValue.mConfirmed.mValue; }
  int min() const { return mMin; }
  int max() const { return mMax; }
  bool IsSigned() const { return mSigned; }
  int ElementBytes() const { return mElementBytes; }
  QStringList choices() const { return mChoices; }
  void setChoices(const QStringList& choices);
  QString text() const override;
  // Clamped into min..max.
  Q_INVOKABLE void set(int value);
  Q_INVOKABLE void setFraction(float fraction);
  // New bounds: the value is clamped into them and sent.
  void SetRange(int min, int max);
  // A value from the unit, clamped into the range.
  void NetworkUpdate(int value);
  QByteArray PendingBytes() const override;

 signals:
  void rangeChanged();

 protected:
  bool AdoptPending() override;
  bool DropPending() override;
  void Store(int value);
  void StoreFraction(float fraction);
  sNumber Clamped(int value) const;

 private:
  tHandleValue<sNumber> mValue;
  int mMin;
  int mMax;
  bool mSigned;
  int mElementBytes;
  QStringList mChoices;
};
