#pragma once
// The unit's eight test-signal generators, one at a time: the hub follows the generator
// shown (`index`, 0 to 7) and the level meter its utility meter of the repeater.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "OwnedLater.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"

class cUnitMirror;

class cSignalGeneratorBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(SignalGeneratorBackend)
  QML_UNCREATABLE("Created by the unit manager")
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
  Q_PROPERTY(cParamHubUBYTEDriver* signalTypeDriver READ signalTypeDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* muteDriver READ muteDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frequencyDriver READ frequencyDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* gainDriver READ gainDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterDriver READ meterDriver CONSTANT)

 public:
  static constexpr const char* HUB_NAME = "SV SigGen Hub";
  static constexpr const char* METER_NAME = "SV SigGen Meter";

  // Without a mirror (tests) the names are used as they are.
  explicit cSignalGeneratorBackend(cUnitMirror* mirror);
  ~cSignalGeneratorBackend() override;

  int index() const { return mIndex; }
  // 0 to 7; another value is refused with a trace.
  void setIndex(int index);
  cParamHubUBYTEDriver* signalTypeDriver() const { return mType; }
  cParamHubBoolDriver* muteDriver() const { return mMute; }
  cParamHubCCDriver* frequencyDriver() const { return mFrequency; }
  cParamHubCCDriver* gainDriver() const { return mGain; }
  cQtSignalSlotMeterDriver* meterDriver() const { return mMeter; }
  cParamHub* Hub() const { return mHub.get(); }
  // The repeater's parameter the meter is fed from.
  static UWORD MeterParameter(int index);

 signals:
  void indexChanged();

 private:
  QByteArray GeneratorPath(int index) const;

  cUnitMirror* const mMirror;
  int mIndex = 0;
  QByteArray mRepeater;
  tOwnedLater<cParamHub> mHub;
  cParamHubUBYTEDriver* mType;
  cParamHubBoolDriver* mMute;
  cParamHubCCDriver* mFrequency;
  cParamHubCCDriver* mGain;
  cQtSignalSlotMeterDriver* mMeter;
};
