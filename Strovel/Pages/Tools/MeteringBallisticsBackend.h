#pragma once
// The meters' ballistics of a unit (attack, decay, peak hold), their peak-hold reset and
// reset to defaults, through the PC's own meter repeater, whose ballistics the unit's
// follow; and an example channel whose meter shows them.
// Threads: FoundObject runs on the syscall thread and only stores the found address.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <atomic>

#include "OwnedLater.h"
#include "ParamHub.h"
#include "SeekObject.h"

class cInputsPage;
class cUnitMirror;
class cZonesPage;

class cMeteringBallisticsBackend : public QObject, public cSeekObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MeteringBallisticsBackend)
  QML_UNCREATABLE("Created by the unit manager")
  Q_PROPERTY(cParamHubCCDriver* attackDriver READ attackDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* decayDriver READ decayDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* peakHoldDriver READ peakHoldDriver CONSTANT)
  Q_PROPERTY(QObject* exampleChannelBackend READ exampleChannelBackend NOTIFY exampleChannelBackendChanged)

 public:
  static constexpr const char* SEEK_NAME = "SV MeterBallistics SeekObject";
  static constexpr const char* HUB_NAME = "SV MeterBallistics Hub";

  // Without a mirror (tests) the names are used as they are; inputs and zones give the
  // example channels (either may be null).
  cMeteringBallisticsBackend(cUnitMirror* mirror, cInputsPage* inputs, cZonesPage* zones);
  ~cMeteringBallisticsBackend() override;

  cParamHubCCDriver* attackDriver() const { return mAttack; }
  cParamHubCCDriver* decayDriver() const { return mDecay; }
  cParamHubCCDriver* peakHoldDriver() const { return mPeakHold; }
  QObject* exampleChannelBackend() const;

  // ChannelType 0: input ChannelIndex, otherwise zone ChannelIndex (none beyond them).
  Q_INVOKABLE void gridItemChosen(int gridType, int ChannelIndex, int ChannelType);
  // Both send nothing before the repeater is found (false).
  Q_INVOKABLE bool peakHoldReset();
  Q_INVOKABLE bool reset();

  cParamHub* Hub() const { return mHub.get(); }
  int RepeaterHandle() const { return mHandle.load(); }

 public slots:
  // An example zone the unit no longer has gives way to input 1.
  void numberOfZonesChanged();

 signals:
  void exampleChannelBackendChanged();

 protected:
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

 private:
  bool SendToRepeater(VX_NET_DATA_SCALE method, const char* what);

  cInputsPage* const mInputs;
  cZonesPage* const mZones;
  tOwnedLater<cParamHub> mHub;
  cParamHubCCDriver* mAttack;
  cParamHubCCDriver* mDecay;
  cParamHubCCDriver* mPeakHold;
  QPointer<QObject> mExampleInput;
  QPointer<QObject> mExampleZone;
  int mExampleZoneIndex = -1;
  std::atomic<int> mConnectionId{0xFFFF};
  std::atomic<int> mHandle{-1};
};
