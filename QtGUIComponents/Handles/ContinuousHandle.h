#pragma once
// A continuous parameter (a fader, a threshold, a time): a network word in a range with
// the fraction of the travel it stands for, and a value text in the row's format. The
// word 0 may stand for the bottom (zeroAtMin: off, minus infinity) or for the top
// (zeroInfAtMax: infinity).
#include <memory>

#include "ParamHandle.h"

class cVXCCFormat;

class cContinuousHandle : public cParamHandle {
  Q_OBJECT
  Q_PROPERTY(int value READ word WRITE set NOTIFY valueChanged)
  // The word again, under the name sliders and value editors read: a hub driver's
  // `value` is the fraction.
  Q_PROPERTY(int networkValue READ word WRITE set NOTIFY valueChanged)
  Q_PROPERTY(float fraction READ fraction WRITE setFraction NOTIFY valueChanged)
  Q_PROPERTY(int min READ min NOTIFY rangeChanged)
  Q_PROPERTY(int max READ max NOTIFY rangeChanged)
  Q_PROPERTY(bool zeroAtMin READ zeroAtMin NOTIFY rangeChanged)
  Q_PROPERTY(bool zeroInfAtMax READ zeroInfAtMax CONSTANT)
  Q_PROPERTY(cVXCCFormat* format READ format WRITE setFormat NOTIFY valueChanged)

 public:
  struct sWord {
    int mWord = 0;
    float mFraction = 0.0f;
    bool operator==(const sWord& other) const { return mWord == other.mWord && mFraction == other.mFraction; }
  };

  cContinuousHandle(QObject* parent, const sHandleRow& row);
  cContinuousHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row);
  ~cContinuousHandle() override;

  virtual int word() const { return mValue.Shown().mWord; }
  virtual float fraction() const { return mValue.Shown().mFraction; }
  int ConfirmedWord() const { return mValue.mConfirmed.mWord; }
  int min() const { return mMin; }
  int max() const { return mMax; }
  bool zeroAtMin() const { return mZeroAtMin; }
  bool zeroInfAtMax() const { return mZeroInfAtMax; }
  cVXCCFormat* format() const { return mFormat; }
  void setFormat(cVXCCFormat* format);
  QString text() const override;

  // A word: at or below min it is the bottom (0 with zeroAtMin), above max the top (0
  // with zeroInfAtMax, where 0 also stands for the top).
  Q_INVOKABLE virtual void set(int word);
  // A fraction of the travel: 0 or less is the bottom, above 1 the top.
  Q_INVOKABLE virtual void setFraction(float fraction);
  // New bounds: the word is clamped into them and sent.
  void SetRange(int min, int max, bool zeroAtMin);
  // A word from the unit, kept as received; only the fraction is limited.
  void NetworkUpdate(int word);
  QByteArray PendingBytes() const override;

 signals:
  void rangeChanged();

 protected:
  bool AdoptPending() override;
  bool DropPending() override;
  sWord Clamped(int word) const;
  float FractionOf(int word) const;

 private:
  tHandleValue<sWord> mValue;
  int mMin;
  int mMax;
  bool mZeroAtMin;
  bool mZeroInfAtMax;
  cVXCCFormat* mFormat = nullptr;
  std::unique_ptr<cVXCCFormat> mOwnFormat;
};
