/*
 * Turns unit meter readings into values that QML can bind to. UpdateMeterDisplay hands each level
 * and peak to the virtual WriteMeterValues, the hook that the history meter overrides, and the
 * getters read the two atomics that hold them. Levels are signed gains in 1/256 dB. FloatView maps
 * them to 0 to 1 between the bottom and top limits, so a moved limit changes the float readings
 * even without a new level. The history meter adds a queue of past values and the path drawn from
 * it.
 */
#pragma once
// Meter drivers for QML: each owns one cMeterNet, which takes a unit meter linked to it,
// applies the ballistics and hands value and peak over on the syscall thread. They are
// the live meters of the handle family; one without a net object stays at the bottom.
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>

#include "Conversions.h"
#include "GraphPaths.h"
#include "MeterHandle.h"
#include "MeterObject.h"
#include "VIDurTypes.h"
class cQtSignalSlotMeterDriver : public cMeterHandle, public cMeterDisplayDriverBase {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName NOTIFY netObjectNameChanged)
  Q_PROPERTY(float value READ value NOTIFY FloatValueChanged)
  Q_PROPERTY(GAIN gainValue READ gainValue NOTIFY GainValueChanged)
  Q_PROPERTY(float peak READ peak NOTIFY PeakChanged)
  Q_PROPERTY(GAIN gainPeak READ gainPeak NOTIFY PeakChanged)
  Q_PROPERTY(GAIN bottomOfMeter READ bottomOfMeter WRITE setBottomOfMeter NOTIFY BottomOfMeterChanged)
  Q_PROPERTY(GAIN topOfMeter READ topOfMeter WRITE setTopOfMeter NOTIFY TopOfMeterChanged)
  Q_PROPERTY(GAIN attackStep READ attackStep WRITE setAttackStep NOTIFY attackStepChanged)
  Q_PROPERTY(GAIN decayStep READ decayStep WRITE setDecayStep NOTIFY decayStepChanged)
  Q_PROPERTY(bool noBallistics READ noBallistics WRITE setNoBallistics NOTIFY noBallisticsChanged)

 public:
  // Gains count 1/256 dB in a signed 16-bit number: 0xC400 is -15360, and -15360 / 256 = -60.
  static constexpr GAIN DEFAULT_BOTTOM = GAIN(0xC400);  // -60 dB
  static constexpr GAIN DEFAULT_DECAY = GAIN(0xFD00);   // -3 dB per message

  // Every argument has a default, so this doubles as the default constructor. The attack step
  // 0x7FFF is 32767, more than the whole default span of 15360.
  explicit cQtSignalSlotMeterDriver(const char* netObjectName = nullptr, GAIN bottomOfMeter = DEFAULT_BOTTOM,
                                    GAIN topOfMeter = 0, GAIN attackStep = 0x7FFF, GAIN decayStep = DEFAULT_DECAY,
                                    bool startAtZero = false, UBYTE linkMode = 0, QObject* parent = nullptr);
  // parent has no default here, which keeps a call without arguments from being ambiguous with the
  // constructor above.
  cQtSignalSlotMeterDriver(QObject* parent, const char* netObjectName = nullptr, GAIN bottomOfMeter = DEFAULT_BOTTOM,
                           GAIN topOfMeter = 0, GAIN attackStep = 0x7FFF, GAIN decayStep = DEFAULT_DECAY,
                           bool startAtZero = false, UBYTE linkMode = 0);
  ~cQtSignalSlotMeterDriver() override;

  QString netObjectName() const;
  void setNetObjectName(const QString& name);
  void DeleteNetObject() { DestroyAudioObject(); }
  // From the unit meter object at path to the net object (4096, or 4097 without ballistics).
  void Link(const char* path, UWORD parameter, UBYTE remove);

  // With the default limits a level of -7680 (-30 dB) reads (-7680 + 15360) / 15360 = 0.5.
  float value() const override { return FloatView(mMeterValue); }
  GAIN gainValue() const { return mMeterValue; }
  float peak() const override { return FloatView(mPeakValue); }
  // Level, Bottom and Top give raw gains, in contrast to value and peak, which are already scaled
  // to 0 to 1.
  int Level() const override { return mMeterValue; }
  int Bottom() const override { return mBottomOfMeter; }
  int Top() const override { return mTopOfMeter; }
  GAIN gainPeak() const { return mPeakValue; }
  GAIN bottomOfMeter() const { return mBottomOfMeter; }
  GAIN topOfMeter() const { return mTopOfMeter; }
  GAIN attackStep() const { return mAttackStep; }
  GAIN decayStep() const { return mDecayStep; }
  bool noBallistics() const { return mNoBallistics; }
  void setAttackStep(GAIN step);
  void setDecayStep(GAIN step);

  Q_INVOKABLE void resetMeterBallistics();
  // The word is reinterpreted as signed: 0xE200 becomes -7680, which reads 0.5 with the default
  // limits.
  Q_INVOKABLE float getFloatForUWORD(UWORD Value) const { return FloatView(GAIN(Value)); }

  // Reached through UpdateMeterDisplay on the syscall thread, so an override must not touch GUI
  // objects directly.
  virtual void WriteMeterValues(GAIN value, GAIN peak);
  void UpdateMeterDisplay(SWORD level, SWORD peak) override { WriteMeterValues(level, peak); }
  void AttackStepSet(SWORD step) override;
  void DecayStepSet(SWORD step) override;

 public slots:
  void setBottomOfMeter(GAIN BottomOfMeter);
  void setTopOfMeter(GAIN TopOfMeter);
  void setNoBallistics(bool noBallistics);

 signals:
  void MeterValuesChanged(GAIN NewMeterValue, GAIN NewPeakValue);
  void MeterValuesChanged1();
  // gainValue and value show the same level but have separate notify signals, so a new level has
  // to emit both or the bindings of one go stale.
  void GainValueChanged(GAIN Value);
  void FloatValueChanged(float Value);
  void ValueChanged();
  void PeakChanged();
  void BottomOfMeterChanged(GAIN);
  void TopOfMeterChanged(GAIN);
  void netObjectNameChanged();
  void attackStepChanged();
  void decayStepChanged();
  void noBallisticsChanged(bool noBallistics);

 protected:
  // (g within [bottom, top] - bottom) / range; 0 when bottom equals top.
  float FloatView(GAIN g) const;

 private:
  // Atomic because the syscall thread delivers levels while the GUI reads them. Value and peak are
  // two separate atomics, so a reader may see a new value beside the previous peak.
  std::atomic<GAIN> mMeterValue;
  std::atomic<GAIN> mPeakValue;
  GAIN mBottomOfMeter;
  GAIN mTopOfMeter;
  // Has to follow each change of either limit, since FloatView divides by it; the default limits
  // give 0 + 15360 = 15360.
  SWORD mMeterRange;
  bool mNoBallistics;
};

// A meter with a scrolling history of its last values, drawn as a filled path.
class cHistoryMeterDriver : public cQtSignalSlotMeterDriver {
  Q_OBJECT
  Q_PROPERTY(QPainterPathWrapper* path READ path CONSTANT)
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
  Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)

 public:
  static const size_t HISTORY_LENGTH = 500;

  explicit cHistoryMeterDriver(const char* netObjectName = nullptr, GAIN bottomOfMeter = DEFAULT_BOTTOM,
                               GAIN topOfMeter = 0, GAIN attackStep = 0x7FFF, GAIN decayStep = DEFAULT_DECAY,
                               bool startAtZero = false, UBYTE linkMode = 0, QObject* parent = nullptr);

  // The property is CONSTANT, so QML reads the pointer once: the wrapper must stay the same object
  // and only its contents may change.
  QPainterPathWrapper* path() const { return mPath; }
  double width() const { return mWidth; }
  double height() const { return mHeight; }
  void setWidth(double width);
  void setHeight(double height);
  size_t HistorySize() const { return mHistory.size(); }

  void WriteMeterValues(GAIN value, GAIN peak) override;

 public slots:
  void meterReceivedSlot(GAIN value);

 signals:
  void meterReceivedSignal(GAIN value);
  void heightChanged();
  void widthChanged();

 private:
  void UpdatePath();

  // A plain deque without a lock, so it has to be used from one thread only.
  std::deque<GAIN> mHistory;
  QPainterPathWrapper* mPath;
  double mWidth = 0;
  double mHeight = 0;
};
