#pragma once
// One network object per unit for any number of level meters: the hub takes four of the
// level arrays of the unit's "Metering Sources" (by data-gram, every tick), a lookup per
// array keeps each element's smoothed level and held peak, and a driver per meter reads
// one element on the GUI thread. Nothing in the application makes a hub yet.
#include <QMutex>
#include <QObject>
#include <QPair>
#include <vector>

#include "Conversions.h"
#include "MeteringSourcesRows.h"
#include "NetObject.h"

class cUnitManager;

// One element of a level array: the last level, the shown level and the held peak.
struct sMeterHubElement {
  GAIN mLevel = 0;
  GAIN mDisplayed = -32767;
  GAIN mPeak = -32767;
  UWORD mHoldLeft = 0;
};

class cMeterHubLookup : public QObject {
  Q_OBJECT

 public:
  static const GAIN FLOOR = -18432;  // -72 dB
  static const SWORD ATTACK_STEP = 10240;
  static const SWORD DECAY_STEP = -384;
  static const UWORD HOLD_COUNT = 25;

  explicit cMeterHubLookup(int elements);
  ~cMeterHubLookup() override;

  int Size() const { return int(mA.size()); }
  // One array message (syscall thread): min(count, payload / 2) levels, the rest unchanged.
  void ProcessLevels(const cVIDurMessage& message, int count);
  void ProcessLevels(const UBYTE* payload, VX_NET_DATA_SCALE length, int count);
  // (displayed level, peak) of the published element, under the mutex.
  QPair<GAIN, GAIN> GetLevelAndPeak(int index) const;
  GAIN GetRawLevel(int index) const;

 signals:
  void meteringProcessedThreadTransitionSignal();
  void meteringProcessed();

 private slots:
  void meteringProcessedThreadTransitionSlot();

 private:
  std::vector<sMeterHubElement>* mReading;
  std::vector<sMeterHubElement>* mWriting;
  std::vector<sMeterHubElement> mA;
  std::vector<sMeterHubElement> mB;
  mutable QMutex mMutex;
  SWORD mAttackStep = ATTACK_STEP;
  SWORD mDecayStep = DECAY_STEP;
  UWORD mHoldCount = HOLD_COUNT;
};

class cMeterHubDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(float value READ value NOTIFY StateChanged)
  Q_PROPERTY(GAIN gainValue READ gainValue NOTIFY StateChanged)
  Q_PROPERTY(float peak READ peak NOTIFY StateChanged)
  Q_PROPERTY(GAIN gainPeak READ gainPeak NOTIFY StateChanged)
  Q_PROPERTY(GAIN bottomOfMeter READ bottomOfMeter CONSTANT)
  Q_PROPERTY(GAIN topOfMeter READ topOfMeter CONSTANT)

 public:
  cMeterHubDriver(cMeterHubLookup* lookup, int index, GAIN bottom, GAIN top, bool live, bool notifyAlways = false);

  float value() const { return FractionOfGain(LevelAndPeak().first); }
  GAIN gainValue() const { return LevelAndPeak().first; }
  float peak() const { return FractionOfGain(LevelAndPeak().second); }
  GAIN gainPeak() const { return LevelAndPeak().second; }
  GAIN bottomOfMeter() const { return mBottom; }
  GAIN topOfMeter() const { return mTop; }

  QPair<GAIN, GAIN> LevelAndPeak() const;
  QPair<float, float> LevelAndPeakFractions() const;
  float FractionOfGain(GAIN g) const;
  GAIN RawLevel() const { return mLookup->GetRawLevel(mIndex); }
  // StateChanged after every processed message from now on.
  void NotifyOnEveryUpdate();
  cMeterHubLookup* Lookup() const { return mLookup; }
  int Index() const { return mIndex; }
  bool Live() const { return mLive; }

 public slots:
  void MeteringProcessed();

 signals:
  void StateChanged();

 private:
  void GoLive();

  cMeterHubLookup* mLookup;
  int mIndex;
  GAIN mBottom;
  GAIN mTop;
  SWORD mSpan;
  bool mNotifyOnChange;
  bool mNotifyAlways;
  GAIN mCachedLevel = -32767;
  GAIN mCachedPeak = -32767;
  bool mLive = false;
};

class cMeterHub : public cNetObject {
 public:
  static constexpr const char* NAME = "SV MeterHub";
  static constexpr const char* METERING_SOURCES = sMeteringSourcesRows::OBJECT_NAME;
  static const VX_NET_DATA_SCALE INPUT_LEVELS = sMeteringSourcesRows::INPUT_BLOCK_1;    // I x 5
  static const VX_NET_DATA_SCALE INPUT_LEVELS_B = sMeteringSourcesRows::INPUT_BLOCK_2;  // I x 4
  static const VX_NET_DATA_SCALE MIX_LEVELS = sMeteringSourcesRows::MIX_BLOCK;          // M x 10
  static const VX_NET_DATA_SCALE OTHER_LEVELS = sMeteringSourcesRows::MONITOR_BLOCK;    // 70
  static const int OTHER_ELEMENTS = 70;

  // Registers "SV MeterHub" with the unit's prefix: create it under the registry lock.
  explicit cMeterHub(cUnitManager* unit);
  ~cMeterHub() override;

  void LinkToMeteringSources() { QueueLinks(false); }
  void UnlinkFromMeteringSources() { QueueLinks(true); }
  // A driver of the element that meterType and channel select; null for a type outside the
  // table or an element beyond its array.
  cMeterHubDriver* CreateMeterDriver(int meterType, int channel, GAIN bottom, GAIN top, bool live);

  void EntrypointMessage(cVIDurMessage& message) override;

  cUnitManager* Unit() const { return mUnit; }
  cMeterHubLookup* Lookup(VX_NET_DATA_SCALE parameter) const;
  // Lookup parameter and element of a meter type and channel; false for none.
  static bool SelectElement(int meterType, int channel, VX_NET_DATA_SCALE* parameter, int* element);

 private:
  void QueueLinks(bool remove);

  cUnitManager* mUnit;
  QByteArray mSourcePath;
  cMeterHubLookup* mInputs;
  cMeterHubLookup* mInputsB;
  cMeterHubLookup* mMixes;
  cMeterHubLookup* mOthers;
};
