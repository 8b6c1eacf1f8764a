/*
 * Gives a PEQ graph one way to read and change filter bands, whatever holds the values. A graph
 * reads the getters when it binds to a driver, follows the signals after that, and calls the Set
 * slots when the user edits a band. The classes differ in where the answers come from: a band list
 * on the object's own hub, or a few drivers handed in through SetDrivers. Bands are addressed by
 * an index from 0 in each of them.
 */
#pragma once
// The band interface every PEQ graph and multi-channel control talks to, and its
// implementations: the eight-band EQ of a channel behind a parameter hub, a high-pass and
// low-pass filter pair, and a side-chain filter pair that can turn into a band pass.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>

#include "Conversions.h"
#include "OwnedLater.h"
#include "ParametricEqRows.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "SeekObject.h"

class cUnitMirror;

// The graph keeps its own copy of the band values, so an implementation has to emit the matching
// signal whenever a value changes, or the drawn curve goes stale.
class cPEQDriverInterface : public cQObjectCppOwned {
  Q_OBJECT
 public:
  explicit cPEQDriverInterface(QObject* parent);
  ~cPEQDriverInterface() override;

  // Signed, 256 steps to one dB: 3840 is +15 dB and -1536 is -6 dB.
  virtual GAIN GetBandGain(uint BandIndex) = 0;
  // A coded word, not hertz; the graph converts it with UWORDToFreq and spreads the words evenly
  // over its width.
  virtual UWORD GetBandFreq(uint BandIndex) = 0;
  // The graph normally reads this as Q times 256, so 512 is Q 2. In its FBAQ mode it decodes the
  // same word with UWORDToQ instead.
  virtual UWORD GetBandQualityFactor(uint BandIndex) = 0;
  // The two limits are frequency words like GetBandFreq; the graph holds a dragged band between
  // them.
  virtual UWORD GetBandFreqRangeMin(uint BandIndex) = 0;
  virtual UWORD GetBandFreqRangeMax(uint BandIndex) = 0;
  virtual UBYTE GetBandType(uint BandIndex) = 0;
  virtual bool GetBandBypassed(uint BandIndex) = 0;
  virtual bool GetFullyBypassed() = 0;

 public slots:
  virtual void SetBandGain(uint BandIndex, GAIN Gain) = 0;
  virtual void SetBandFreq(uint BandIndex, UWORD Freq) = 0;
  virtual void SetBandQualityFactor(uint BandIndex, UWORD QualityFactor) = 0;
  // Both limits travel in one call, so no reader sees a new minimum paired with an old maximum.
  virtual void SetBandFreqRange(uint BandIndex, UWORD FreqMin, UWORD FreqMax) = 0;
  virtual void SetBandType(uint BandIndex, UBYTE Type) = 0;
  virtual void SetBandBypassed(uint BandIndex, bool Bypass) = 0;
  virtual void SetFullyBypassed(bool Bypass) = 0;

 signals:
  // Receivers take the value from the signal and do not call the getter again, so a signal has to
  // carry the value now in force.
  void GainChanged(uint BandIndex, GAIN Gain);
  void FreqChanged(uint BandIndex, UWORD Freq);
  void QualityFactorChanged(uint BandIndex, UWORD QualityFactor);
  void TypeChanged(uint BandIndex, UBYTE Type);
  void FreqRangeChanged(uint BandIndex, UWORD FreqMin, UWORD FreqMax);
  void BypassChanged(uint BandIndex, bool Bypass);
  void FullyBypassedChanged(bool Bypass);
};

// The five hub drivers of one band (and its two range drivers).
class cPEQBandDrivers : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(cParamHubUBYTEDriver* bandTypeDriver READ bandTypeDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frequencyDriver READ frequencyDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* widthDriver READ widthDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* gainDriver READ gainDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
  Q_PROPERTY(int peqTypeValue READ peqTypeValue WRITE setPeqTypeValue NOTIFY peqTypeValueChanged)
 public:
  cPEQBandDrivers(QObject* parent, cParamHub* hub, uint band);
  uint BandIndex() const { return mBand; }
  cParamHubUBYTEDriver* bandTypeDriver() const { return mType; }
  cParamHubCCDriver* frequencyDriver() const { return mFrequency; }
  cParamHubCCDriver* widthDriver() const { return mWidth; }
  cParamHubCCDriver* gainDriver() const { return mGain; }
  cParamHubBoolDriver* bypassDriver() const { return mBypass; }
  // The two range drivers are no Q_PROPERTY, so unlike the five value drivers they can be reached
  // from C++ only.
  cParamHubRangeDriver* FrequencyRangeDriver() const { return mFrequencyRange; }
  cParamHubRangeDriver* WidthRangeDriver() const { return mWidthRange; }
  int peqTypeValue() const;
  void setPeqTypeValue(int value);
 signals:
  void peqTypeValueChanged();

 private:
  uint mBand;
  cParamHubUBYTEDriver* mType;
  cParamHubCCDriver* mFrequency;
  cParamHubCCDriver* mWidth;
  cParamHubCCDriver* mGain;
  cParamHubBoolDriver* mBypass;
  cParamHubRangeDriver* mFrequencyRange;
  cParamHubRangeDriver* mWidthRange;
};

// The eight-band EQ of an input channel, a zone channel, a zone's secondary EQ or a
// crossover way, bound to the unit's EQ intermediate through its own hub. Created and
// destroyed under the registry lock (it is a network object).
class cPEQBandDriverInterface : public cPEQDriverInterface, public cSeekObject {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> bands READ bands CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
  Q_PROPERTY(bool inMultiPEQ READ inMultiPEQ NOTIFY inMultiPEQChanged)
 public:
  enum eKind { KIND_INPUT = 0, KIND_ZONE = 1, KIND_ZONE_SECONDARY = 2 };
  // Both counts come from the shared row layout, so a change of BANDS there moves the parameter
  // count along with it.
  static const int BAND_COUNT = sParametricEqMethods::BANDS;
  static const int PARAMETER_COUNT = sParametricEqMethods::NumberOfParameters(sParametricEqMethods::BANDS);

  // unitManager may be null (names then stay as they are).
  cPEQBandDriverInterface(QObject* parent, cUnitMirror* unitManager, int kind, int channel, int way);
  ~cPEQBandDriverInterface() override;

  // The four name builders are static and take everything as arguments, so a name can be formed
  // without an interface object.
  static QString InterfaceName(int kind, int channel, int way);
  static QString HubName(int kind, int channel, int way);
  static QString IntermediateName(int kind, int channel, int way);
  static QString DSPObjectName(int kind, int channel, int way, int numberOfXOvers);

  QList<QObject*> bands() const { return mBandObjects; }
  cParamHubBoolDriver* bypassDriver() const { return mEqBypass; }
  bool inMultiPEQ() const { return mInMultiPEQ; }
  void SetInMultiPEQ(bool inMultiPEQ);
  // A borrowed pointer: mHub keeps the ownership, so callers must not delete the hub or hold on to
  // it longer than this object.
  cParamHub* Hub() const { return mHub.get(); }
  cPEQBandDrivers* Band(uint band) const;
  int Kind() const { return mKind; }
  int Channel() const { return mChannel; }
  int Way() const { return mWay; }
  // Set on the syscall thread when the DSP-side EQ is found: read under the syscall lock.
  UWORD DSPConnectionId() const;
  VX_NET_DATA_SCALE DSPHandle() const;
  // Of the zone a crossover way belongs to; part of the way's DSP-side name.
  void SetNumberOfXOvers(int numberOfXOvers) { mNumberOfXOvers = numberOfXOvers; }

  // Links the hub to the channel's intermediate and seeks the DSP-side EQ again.
  void LinkToChannel();
  // Back to the unit's defaults; only once the DSP-side EQ has been found.
  Q_INVOKABLE void reset();

  GAIN GetBandGain(uint BandIndex) override;
  UWORD GetBandFreq(uint BandIndex) override;
  UWORD GetBandQualityFactor(uint BandIndex) override;
  UWORD GetBandFreqRangeMin(uint BandIndex) override;
  UWORD GetBandFreqRangeMax(uint BandIndex) override;
  UBYTE GetBandType(uint BandIndex) override;
  bool GetBandBypassed(uint BandIndex) override;
  bool GetFullyBypassed() override;
  void SetBandGain(uint BandIndex, GAIN Gain) override;
  void SetBandFreq(uint BandIndex, UWORD Freq) override;
  void SetBandQualityFactor(uint BandIndex, UWORD QualityFactor) override;
  void SetBandFreqRange(uint BandIndex, UWORD FreqMin, UWORD FreqMax) override;
  void SetBandType(uint BandIndex, UBYTE Type) override;
  void SetBandBypassed(uint BandIndex, bool Bypass) override;
  void SetFullyBypassed(bool Bypass) override;

  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

 signals:
  void inMultiPEQChanged();

 private:
  // The band, or null after the out-of-range trace.
  cPEQBandDrivers* Checked(uint band) const;
  // Both helpers return a raw pointer to text, so the characters must stay alive after the call;
  // see the two buffers below.
  const char* LocalName(const QString& name);
  const char* UnitPath(const QString& name);

  cUnitMirror* mUnitManager;
  int mKind;
  int mChannel;
  int mWay;
  // Only stored by SetNumberOfXOvers, which starts no seek by itself. Set it before LinkToChannel
  // if the DSP-side name is to be built with it.
  int mNumberOfXOvers;
  tOwnedLater<cParamHub> mHub;
  QList<cPEQBandDrivers*> mBands;
  // What the bands property returns to QML, kept as a list of its own so that a read needs no
  // conversion from mBands.
  QList<QObject*> mBandObjects;
  cParamHubBoolDriver* mEqBypass;
  // This id and the handle below form a pair that is written on the syscall thread. Read them
  // through DSPConnectionId and DSPHandle, not directly.
  UWORD mDSPConnectionId;
  VX_NET_DATA_SCALE mDSPHandle;
  bool mInMultiPEQ;
  // Members and not locals because LocalName and UnitPath hand out raw char pointers. A later call
  // can replace the text, so use a pointer at once.
  QByteArray mNameBuffer;
  QByteArray mPathBuffer;
};

// A high-pass (band 0) and low-pass (band 1) pair; the owner fills the drivers.
class cFilterPEQDriverInterface : public cPEQDriverInterface {
  Q_OBJECT
  Q_PROPERTY(cParamHubCCDriver* hpfFreqDriver READ hpfFreqDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* lpfFreqDriver READ lpfFreqDriver CONSTANT)
 public:
  explicit cFilterPEQDriverInterface(QObject* parent);
  cParamHubCCDriver* hpfFreqDriver() const { return mHighPassFreq; }
  cParamHubCCDriver* lpfFreqDriver() const { return mLowPassFreq; }
  // The driver properties are CONSTANT, so QML is never told of a change. Call this before QML
  // gets to see the object.
  void SetDrivers(cParamHubCCDriver* highPassFreq, cParamHubCCDriver* lowPassFreq);

  // Gain, width and bypass have no meaning for this pair. Fixed answers and empty setters let a
  // graph treat it like any other driver without a special case.
  GAIN GetBandGain(uint) override { return 0; }
  UWORD GetBandFreq(uint BandIndex) override;
  UWORD GetBandQualityFactor(uint) override { return 0; }
  UWORD GetBandFreqRangeMin(uint BandIndex) override;
  UWORD GetBandFreqRangeMax(uint BandIndex) override;
  UBYTE GetBandType(uint BandIndex) override;
  bool GetBandBypassed(uint) override { return false; }
  bool GetFullyBypassed() override { return false; }
  void SetBandGain(uint, GAIN) override {}
  void SetBandFreq(uint BandIndex, UWORD Freq) override;
  void SetBandQualityFactor(uint, UWORD) override {}
  void SetBandFreqRange(uint, UWORD, UWORD) override {}
  void SetBandType(uint, UBYTE) override {}
  void SetBandBypassed(uint, bool) override {}
  void SetFullyBypassed(bool) override {}

 public slots:
  void lpfFreqChanged();
  void hpfFreqChanged();

 private:
  // Picks the driver that a band index stands for, 0 for the high pass and 1 for the low pass.
  cParamHubCCDriver* Chosen(uint band) const;
  cParamHubCCDriver* mHighPassFreq;
  cParamHubCCDriver* mLowPassFreq;
};

// A side-chain filter pair; with band pass enabled band 0 is the band-pass band.
class cSideChainPEQDriverInterface : public cPEQDriverInterface {
  Q_OBJECT
  QML_NAMED_ELEMENT(SideChainPEQDriverInterface)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(cParamHubCCDriver* hpfFreqDriver READ hpfFreqDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* lpfFreqDriver READ lpfFreqDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* bandPassFreqDriver READ bandPassFreqDriver CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* highPassBandTypeDriver READ highPassBandTypeDriver CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* lowPassBandTypeDriver READ lowPassBandTypeDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bandPassEnableDriver READ bandPassEnableDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
 public:
  // Named members instead of seven arguments of only three types, where two drivers could be
  // swapped unnoticed. A member the owner leaves out stays null.
  struct sDrivers {
    cParamHubCCDriver* mHighPassFreq = nullptr;
    cParamHubCCDriver* mLowPassFreq = nullptr;
    cParamHubCCDriver* mBandPassFreq = nullptr;
    cParamHubUBYTEDriver* mHighPassType = nullptr;
    cParamHubUBYTEDriver* mLowPassType = nullptr;
    cParamHubBoolDriver* mBandPassEnable = nullptr;
    cParamHubBoolDriver* mBypass = nullptr;
  };
  explicit cSideChainPEQDriverInterface(QObject* parent);
  cParamHubCCDriver* hpfFreqDriver() const { return mDrivers.mHighPassFreq; }
  cParamHubCCDriver* lpfFreqDriver() const { return mDrivers.mLowPassFreq; }
  cParamHubCCDriver* bandPassFreqDriver() const { return mDrivers.mBandPassFreq; }
  cParamHubUBYTEDriver* highPassBandTypeDriver() const { return mDrivers.mHighPassType; }
  cParamHubUBYTEDriver* lowPassBandTypeDriver() const { return mDrivers.mLowPassType; }
  cParamHubBoolDriver* bandPassEnableDriver() const { return mDrivers.mBandPassEnable; }
  cParamHubBoolDriver* bypassDriver() const { return mDrivers.mBypass; }
  // Copies the pointers, not the drivers. As with the plain filter pair the properties are
  // CONSTANT, so this comes before QML uses the object.
  void SetDrivers(const sDrivers& drivers);

  GAIN GetBandGain(uint) override { return 0; }
  UWORD GetBandFreq(uint BandIndex) override;
  UWORD GetBandQualityFactor(uint) override { return 0; }
  UWORD GetBandFreqRangeMin(uint BandIndex) override;
  UWORD GetBandFreqRangeMax(uint BandIndex) override;
  UBYTE GetBandType(uint BandIndex) override;
  bool GetBandBypassed(uint) override { return false; }
  // Unlike in the plain filter pair, the bypass is real here and has its own driver, so the graph
  // can show it. SetFullyBypassed still does nothing: the state is changed through bypassDriver.
  bool GetFullyBypassed() override;
  void SetBandGain(uint, GAIN) override {}
  void SetBandFreq(uint BandIndex, UWORD Freq) override;
  void SetBandQualityFactor(uint, UWORD) override {}
  void SetBandFreqRange(uint, UWORD, UWORD) override {}
  // Not empty as in the plain filter pair, because the high pass and the low pass each have a type
  // driver here.
  void SetBandType(uint BandIndex, UBYTE Type) override;
  void SetBandBypassed(uint, bool) override {}
  void SetFullyBypassed(bool) override {}

 public slots:
  void lpfFreqChanged();
  void hpfFreqChanged();
  void lpfTypeChanged();
  void hpfTypeChanged();
  void bandPassFreqChanged();
  // Switching the band pass changes what band 0 stands for, so its frequency, range and type can
  // all differ afterwards although no frequency or type driver has moved.
  void bandPassEnableChanged();
  void bypassChanged();

 private:
  bool BandPass() const;
  // The driver behind band 0 depends on BandPass(), so ask again on each use and do not keep the
  // result.
  cParamHubCCDriver* Chosen(uint band) const;
  cParamHubUBYTEDriver* TypeDriver(uint band) const;
  sDrivers mDrivers;
};
