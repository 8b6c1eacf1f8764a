#pragma once
// The QML face of one channel's compressor and of one input's gate: the rows of the unit's
// intermediates by key (their hubs are the mirror's, linked when the channel asks), the
// side-chain filter and source, and the gain-reduction and side-chain meters.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>

#include "GridSelectionBackend.h"
#include "PEQDriverInterface.h"
#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"
#include "UnitObjectContract.h"

class cInputChannelBackend;
class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cParamHubMultiValDriver;
class cParamHubUBYTEDriver;
class cUnitMirror;
class cZoneChannelBackend;

// The compressor's ratio parameter is an index into this table.
struct sCompressorRatio {
  double mRatio;
  const char* mLabel;
};
static const int COMPRESSOR_RATIO_COUNT = 41;
extern const sCompressorRatio COMPRESSOR_RATIOS[COMPRESSOR_RATIO_COUNT];

// One channel as the side-chain popup lists it.
struct sSideChainChannel {
  QString mName;
  bool mRightHalf = false;
};

// The side-chain source popup of a compressor or gate: "Self Keyed", then an "Inputs"
// and a "Zones" tab, the current source highlighted. current is the select driver's
// [kind, channel]; ownKind 0 for an input, 1 for a zone. Parentless: QML owns it.
cGridSelectionTabsBackend* BuildSideChainSelectGrid(QObject* resultObject, const QString& title, int ownKind,
                                                    int ownChannel, const QList<int>& current,
                                                    const QList<sSideChainChannel>& inputs,
                                                    const QList<sSideChainChannel>& zones);

class cCompressorBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(CompressorBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(cParamHubUBYTEDriver* typeDriver READ typeDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* softKneeDriver READ softKneeDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* attackDriver READ attackDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* releaseDriver READ releaseDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* ratioDriver READ ratioDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* thresholdDriver READ thresholdDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* gainDriver READ gainDriver CONSTANT)
  Q_PROPERTY(cHistoryMeterDriver* historyGRDriver READ historyGRDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterGRDriver READ meterGRDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterSCDriver READ meterSCDriver CONSTANT)
  Q_PROPERTY(cSideChainPEQDriverInterface* sideChainPEQBackend READ sideChainPEQBackend CONSTANT)
  Q_PROPERTY(QString sideChainSourceString READ sideChainSourceString NOTIFY sideChainSourceStringChanged)

 public:
  // Exactly one of the channels is set. Under or outside the registry lock.
  cCompressorBackend(cUnitMirror* unitManager, cInputChannelBackend* inputChannel, cZoneChannelBackend* zoneChannel);
  ~cCompressorBackend() override;

  cParamHubUBYTEDriver* typeDriver() const { return mType; }
  cParamHubBoolDriver* bypassDriver() const { return mBypass; }
  cParamHubBoolDriver* softKneeDriver() const { return mSoftKnee; }
  cParamHubCCDriver* attackDriver() const { return mAttack; }
  cParamHubCCDriver* releaseDriver() const { return mRelease; }
  cParamHubCCDriver* ratioDriver() const { return mRatio; }
  cParamHubCCDriver* thresholdDriver() const { return mThreshold; }
  cParamHubCCDriver* gainDriver() const { return mGain; }
  cHistoryMeterDriver* historyGRDriver() const { return mGRMeter; }
  cQtSignalSlotMeterDriver* meterGRDriver() const { return mGRMeter; }
  cQtSignalSlotMeterDriver* meterSCDriver() const { return mSCMeter; }
  cSideChainPEQDriverInterface* sideChainPEQBackend() const { return mSideChain; }
  cParamHubMultiValDriver* SideChainSelectDriver() const { return mSideChainSelect; }
  // The mirror's hubs of the unit's compressor and its source; null without a built mirror.
  cParamHub* Hub() const;
  cParamHub* SideChainSelectHub() const;
  QString sideChainSourceString() const;

  // Links both hubs to the unit's intermediates (none for a right half or a zone the
  // unit does not have).
  void LinkHubs();

  Q_INVOKABLE void setRatio(float DeltaY, float DeltaX);
  Q_INVOKABLE float actualRatio() const;
  // The ratio index whose slope best matches DeltaY / DeltaX (lower index on a tie).
  static int RatioIndexForSlope(float DeltaY, float DeltaX);
  Q_INVOKABLE cGridSelectionTabsBackend* createSideChainSelectGrid();
  Q_INVOKABLE void gridItemChosen(int unused, int param1, int param2);

 signals:
  void sideChainSourceStringChanged();
  void initialLinksCompleted();

 private:
  int Channel() const;
  cUnitMirror* mUnitManager;
  cInputChannelBackend* mInputChannel;
  cZoneChannelBackend* mZoneChannel;
  const sObjectContract& mObject;
  const sObjectContract& mSourceObject;
  cParamHubUBYTEDriver* mType;
  cParamHubBoolDriver* mBypass;
  cParamHubBoolDriver* mSoftKnee;
  cParamHubCCDriver* mAttack;
  cParamHubCCDriver* mRelease;
  cParamHubCCDriver* mRatio;
  cParamHubCCDriver* mThreshold;
  cParamHubCCDriver* mGain;
  cHistoryMeterDriver* mSCMeter;
  cHistoryMeterDriver* mGRMeter;
  cParamHubMultiValDriver* mSideChainSelect;
  cSideChainPEQDriverInterface* mSideChain;
};

class cGateBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(GateBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(cParamHubUBYTEDriver* typeDriver READ typeDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* attackDriver READ attackDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* releaseDriver READ releaseDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* holdDriver READ holdDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* thresholdDriver READ thresholdDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* depthDriver READ depthDriver CONSTANT)
  Q_PROPERTY(cHistoryMeterDriver* historyGateGRDriver READ historyGateGRDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterGateGRDriver READ meterGateGRDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterGateSCDriver READ meterGateSCDriver CONSTANT)
  Q_PROPERTY(cSideChainPEQDriverInterface* sideChainPEQBackend READ sideChainPEQBackend CONSTANT)
  Q_PROPERTY(QString sideChainSourceString READ sideChainSourceString NOTIFY sideChainSourceStringChanged)

 public:
  cGateBackend(cUnitMirror* unitManager, cInputChannelBackend* inputChannel,
               cZoneChannelBackend* zoneChannel = nullptr);
  ~cGateBackend() override;

  cParamHubUBYTEDriver* typeDriver() const { return mType; }
  cParamHubBoolDriver* bypassDriver() const { return mBypass; }
  cParamHubCCDriver* attackDriver() const { return mAttack; }
  cParamHubCCDriver* releaseDriver() const { return mRelease; }
  cParamHubCCDriver* holdDriver() const { return mHold; }
  cParamHubCCDriver* thresholdDriver() const { return mThreshold; }
  cParamHubCCDriver* depthDriver() const { return mDepth; }
  cHistoryMeterDriver* historyGateGRDriver() const { return mGRMeter; }
  cQtSignalSlotMeterDriver* meterGateGRDriver() const { return mGRMeter; }
  cQtSignalSlotMeterDriver* meterGateSCDriver() const { return mSCMeter; }
  cSideChainPEQDriverInterface* sideChainPEQBackend() const { return mSideChain; }
  cParamHubMultiValDriver* SideChainSelectDriver() const { return mSideChainSelect; }
  // The mirror's hubs of an input's gate and its key filter; null without a built mirror
  // or for a zone.
  cParamHub* Hub() const;
  cParamHub* FilterHub() const;
  QString sideChainSourceString() const;

  void LinkHubs();
  Q_INVOKABLE cGridSelectionTabsBackend* createSideChainSelectGrid();
  Q_INVOKABLE void gridItemChosen(int unused, int param1, int param2);

 signals:
  void sideChainSourceStringChanged();

 private:
  int Channel() const;
  cUnitMirror* mUnitManager;
  cInputChannelBackend* mInputChannel;
  cZoneChannelBackend* mZoneChannel;
  cParamHubUBYTEDriver* mType;
  cParamHubBoolDriver* mBypass;
  cParamHubCCDriver* mAttack;
  cParamHubCCDriver* mRelease;
  cParamHubCCDriver* mHold;
  cParamHubCCDriver* mThreshold;
  cParamHubCCDriver* mDepth;
  cHistoryMeterDriver* mSCMeter;
  cHistoryMeterDriver* mGRMeter;
  cParamHubMultiValDriver* mSideChainSelect;
  cSideChainPEQDriverInterface* mSideChain;
};
