#pragma once
// The QML face of one zone (one mix channel) of a connected unit: name and colour from
// the zone names hub, fader, mute, total gain, balance and group assignments from the
// mixer hub, delay drivers, meters, the zone's EQ interface, its compressor and its five
// limiters (the zone's own and one per crossover way).
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "MeteringRepeaterBase.h"
#include "MixerRows.h"
#include "NameColourRows.h"
#include "ZoneChainRows.h"
#include "NetObject.h"
#include "OwnedLater.h"
#include "PEQDriverInterface.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"
#include "SourceSelectorBackend.h"
#include "DynamicsBackends.h"

class cCompressorBackend;
class cGridSelectionTabsBackend;
class cLimiterBackend;
class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cParamHubMultiValDriver;
class cParamHubStringDriver;
class cParamHubUBYTEDriver;
class cSourceSelectorBackend;
class cUnitMirror;
class cZoneChannelBackend;

// The limiter of one zone (way -1) or of one crossover way of a zone: its hub on the
// unit's limiter intermediate, the fader and polarity it shows, and six meters that are
// named and linked each time the zone relinks.
class cLimiterBackend : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LimiterBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* attackDriver READ attackDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* releaseDriver READ releaseDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* thresholdDriver READ thresholdDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterInputDriver READ meterInputDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterGRDriver READ meterGRDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterOutputDriver READ meterOutputDriver CONSTANT)
  Q_PROPERTY(int zoneNumber READ zoneNumber CONSTANT)
  Q_PROPERTY(int wayNumber READ wayNumber CONSTANT)
  Q_PROPERTY(QObject* zoneChannelBackend READ zoneChannelBackend CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderDriver NOTIFY linksRecreated)
  Q_PROPERTY(cParamHubBoolDriver* polarityDriver READ polarityDriver NOTIFY linksRecreated)
  Q_PROPERTY(cHistoryMeterDriver* historyGRDriver READ historyGRDriver NOTIFY linksRecreated)
  Q_PROPERTY(cMeterHandle* meterInputRHSDriver READ meterInputRHSDriver NOTIFY linksRecreated)
  Q_PROPERTY(cMeterHandle* meterGRRHSDriver READ meterGRRHSDriver NOTIFY linksRecreated)
  Q_PROPERTY(cMeterHandle* meterOutputRHSDriver READ meterOutputRHSDriver NOTIFY linksRecreated)
  Q_PROPERTY(cMeterHandle* historyGRRHSDriver READ historyGRRHSDriver NOTIFY linksRecreated)

 public:
  static const int HUB_PARAMETERS = sLimiterRows::NUMBER_OF_PARAMETERS;
  // Meter repeater bases of the limiter's pick-off points: mix values 6, 7 and 10.
  static const int INPUT_METER_BASE = cMeteringRepeaterBase::MIX_BASE + 5 * cMeteringRepeaterBase::MAX_CHANNELS;
  static const int OUTPUT_METER_BASE = cMeteringRepeaterBase::MIX_BASE + 6 * cMeteringRepeaterBase::MAX_CHANNELS;
  static const int GR_METER_BASE = cMeteringRepeaterBase::MIX_SINGLE_BASE + cMeteringRepeaterBase::MAX_CHANNELS;

  // way: -1 for the zone's own limiter, else the crossover way from 0.
  cLimiterBackend(cUnitMirror* unitManager, cZoneChannelBackend* zone, int way);
  ~cLimiterBackend() override;

  cParamHubBoolDriver* bypassDriver() const { return mBypass; }
  cParamHubCCDriver* attackDriver() const { return mAttack; }
  cParamHubCCDriver* releaseDriver() const { return mRelease; }
  cParamHubCCDriver* thresholdDriver() const { return mThreshold; }
  cQtSignalSlotMeterDriver* meterInputDriver() const { return mInput; }
  cQtSignalSlotMeterDriver* meterGRDriver() const { return mGR; }
  cQtSignalSlotMeterDriver* meterOutputDriver() const { return mOutput; }
  cHistoryMeterDriver* historyGRDriver() const { return mGR; }
  int zoneNumber() const;
  int wayNumber() const { return mWay; }
  QObject* zoneChannelBackend() const;
  // Inert until the zone links (a right half, and a limiter without its way, keep them).
  cParamHubCCDriver* faderDriver() const { return mFader ? mFader : mNoFader; }
  cParamHubBoolDriver* polarityDriver() const { return mPolarity ? mPolarity : mNoPolarity; }
  // An idle meter unless the zone is a stereo left half, and for way 0 of a mono-sub crossover.
  cMeterHandle* meterInputRHSDriver() const { return HasRightHand() ? mInputRHS : mNoMeter; }
  cMeterHandle* meterGRRHSDriver() const { return HasRightHand() ? mGRRHS : mNoHistory; }
  cMeterHandle* meterOutputRHSDriver() const { return HasRightHand() ? mOutputRHS : mNoMeter; }
  cMeterHandle* historyGRRHSDriver() const { return HasRightHand() ? mGRRHS : mNoHistory; }
  // The drivers of the zone's mixer or crossover levels, null before the zone links.
  cParamHubCCDriver* LinkedFader() const { return mFader; }
  cParamHubBoolDriver* LinkedPolarity() const { return mPolarity; }
  cParamHub* Hub() const { return mHub.get(); }

  // Names and links the meters, links the hub and takes fader and polarity (zone relink).
  void RecreateLinks();

 signals:
  void linksRecreated();

 private:
  bool HasRightHand() const;
  cUnitMirror* mUnitManager;
  cZoneChannelBackend* mZone;
  int mWay;
  tOwnedLater<cParamHub> mHub;
  cParamHubCCDriver* mNoFader;
  cParamHubBoolDriver* mNoPolarity;
  cParamHubBoolDriver* mBypass;
  cParamHubCCDriver* mAttack;
  cParamHubCCDriver* mRelease;
  cParamHubCCDriver* mThreshold;
  cParamHubCCDriver* mFader;
  cQtSignalSlotMeterDriver* mInput;
  cQtSignalSlotMeterDriver* mInputRHS;
  cHistoryMeterDriver* mGR;
  cHistoryMeterDriver* mGRRHS;
  cQtSignalSlotMeterDriver* mOutput;
  cQtSignalSlotMeterDriver* mOutputRHS;
  cMeterHandle* mNoMeter;
  cMeterHandle* mNoHistory;
  cParamHubBoolDriver* mPolarity;
};

class cZoneChannelBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ZoneChannelBackend)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_PROPERTY(QObject* unitManager READ unitManager CONSTANT)
  Q_PROPERTY(int channelNumber READ channelNumber CONSTANT)
  Q_PROPERTY(bool isStereoLHS READ isStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isStereoRHS READ isStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isChannel READ isChannel CONSTANT)
  Q_PROPERTY(bool isZoneChannel READ isChannel CONSTANT)
  Q_PROPERTY(bool isInputChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneInputCross READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneZoneCross READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneExpanderCross READ isNot CONSTANT)
  Q_PROPERTY(bool isGroup READ isNot CONSTANT)
  Q_PROPERTY(int numberOfXOvers READ numberOfXOvers NOTIFY xOversChanged)
  Q_PROPERTY(bool xoverMonoSub READ xoverMonoSub NOTIFY xOverMonoSubChanged)
  Q_PROPERTY(cPEQBandDriverInterface* bandDriverInterface READ bandDriverInterface NOTIFY isStereoRHSChanged)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterDriver READ meterPostFaderDriver CONSTANT)
  Q_PROPERTY(cMeterHandle* rhsMeterDriver READ rhsMeterDriver NOTIFY isStereoLHSChanged)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostExtInDriver READ meterPostExtInDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostMatrixDriver READ meterPostMatrixDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostPEQDriver READ meterPostPEQDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostCompDriver READ meterPostCompDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostFaderDriver READ meterPostFaderDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostLimiterDriver READ meterPostLimiterDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostGEQDriver READ meterPostGEQDriver CONSTANT)
  Q_PROPERTY(cZoneChannelBackend* stereoRHSBackend READ stereoRHSBackend NOTIFY isStereoLHSChanged)
  Q_PROPERTY(cParamHubBoolDriver* muteSwitchDriver READ muteSwitchDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* totalGainDriver READ totalGainDriver CONSTANT)
  Q_PROPERTY(QString groupGainSummary READ groupGainSummary NOTIFY groupGainSummaryChanged)
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(int colourIndex READ colourIndex WRITE setColourIndex NOTIFY colourChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString numberedName READ numberedName NOTIFY nameChanged)
  Q_PROPERTY(cParamHubCCDriver* balanceDriver READ balanceDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* delayBypassDriver READ delayBypassDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* delayValueDriver READ delayValueDriver CONSTANT)
  Q_PROPERTY(cSourceSelectorBackend* sourceSelector READ sourceSelector CONSTANT)
  Q_PROPERTY(cCompressorBackend* compressorBackend READ compressorBackend CONSTANT)
  Q_PROPERTY(cLimiterBackend* limiterBackend READ limiterBackend CONSTANT)
  Q_PROPERTY(cLimiterBackend* xover0LimiterBackend READ xover0LimiterBackend CONSTANT)
  Q_PROPERTY(cLimiterBackend* xover1LimiterBackend READ xover1LimiterBackend CONSTANT)
  Q_PROPERTY(cLimiterBackend* xover2LimiterBackend READ xover2LimiterBackend CONSTANT)
  Q_PROPERTY(cLimiterBackend* xover3LimiterBackend READ xover3LimiterBackend CONSTANT)
  Q_PROPERTY(bool channelConnectionCompleted READ channelConnectionCompleted NOTIFY channelConnectionCompletedChanged)
  Q_PROPERTY(bool isRoomCombined READ isRoomCombined NOTIFY roomCombinedChanged)
  Q_PROPERTY(int roomCombinedZone READ roomCombinedZone NOTIFY roomCombinedChanged)
  Q_PROPERTY(QList<QObject*> inputCrossBackends READ inputCrossBackends NOTIFY inputCrossBackendsChanged)
  Q_PROPERTY(QList<QObject*> zoneCrossBackends READ zoneCrossBackends NOTIFY zoneCrossBackendsChanged)
  Q_PROPERTY(QList<QObject*> activeCrosspoints READ activeCrosspoints NOTIFY allActiveCrosspointsChanged)
  Q_PROPERTY(int firstActiveZoneZoneCrosspoint READ firstActiveZoneZoneCrosspoint NOTIFY allActiveCrosspointsChanged)
  Q_PROPERTY(int totalActiveZoneZoneCrosspoints READ totalActiveZoneZoneCrosspoints NOTIFY allActiveCrosspointsChanged)
  Q_PROPERTY(int firstActiveZoneExpanderCrosspoint READ firstActiveZoneExpanderCrosspoint NOTIFY
                 allActiveCrosspointsChanged)
  Q_PROPERTY(int totalActiveZoneExpanderCrosspoints READ totalActiveZoneExpanderCrosspoints NOTIFY
                 allActiveCrosspointsChanged)

 public:
  static const int NAME_BASE = nNameColourRows::NAME_BASE;
  static const int COLOUR_BASE = nNameColourRows::ZONE_COLOUR_BASE;
  static const int GROUPS = sMixerRows::NUMBER_OF_GROUPS;
  static const int WAYS = 4;
  static const int NAME_CHARACTERS = 16;
  // Pick-off points of the seven meters, in the order they are made.
  enum eMeter { METER_POST_EXT_IN, METER_POST_MATRIX, METER_POST_PEQ, METER_POST_COMP, METER_POST_FADER,
                METER_POST_LIMITER, METER_POST_GEQ, METERS };

  // partner: the backend of the even zone before an odd one, else null. Under the
  // registry lock, and deleted under it; the mixer and name hubs are the mirror's
  // (inert drivers without one).
  cZoneChannelBackend(cUnitMirror* unitManager, int zone, cZoneChannelBackend* partner);
  ~cZoneChannelBackend() override;

  QObject* unitManager() const;
  int channelNumber() const { return mZone; }
  bool isStereoLHS() const { return mIsStereoLHS; }
  bool isStereoRHS() const { return mIsStereoRHS; }
  bool isChannel() const { return true; }
  bool isNot() const { return false; }
  int numberOfXOvers() const { return mNumberOfXOvers; }
  bool xoverMonoSub() const { return mXOverMonoSub; }
  bool ZoneExists() const { return mZoneExists; }
  cPEQBandDriverInterface* bandDriverInterface() const { return mPEQInterface.get(); }
  cQtSignalSlotMeterDriver* meterPostExtInDriver() const { return mMeters[METER_POST_EXT_IN]; }
  cQtSignalSlotMeterDriver* meterPostMatrixDriver() const { return mMeters[METER_POST_MATRIX]; }
  cQtSignalSlotMeterDriver* meterPostPEQDriver() const { return mMeters[METER_POST_PEQ]; }
  cQtSignalSlotMeterDriver* meterPostCompDriver() const { return mMeters[METER_POST_COMP]; }
  cQtSignalSlotMeterDriver* meterPostFaderDriver() const { return mMeters[METER_POST_FADER]; }
  cQtSignalSlotMeterDriver* meterPostLimiterDriver() const { return mMeters[METER_POST_LIMITER]; }
  cQtSignalSlotMeterDriver* meterPostGEQDriver() const { return mMeters[METER_POST_GEQ]; }
  cMeterHandle* rhsMeterDriver() const;
  cZoneChannelBackend* stereoRHSBackend() const { return mIsStereoLHS ? mPartner : nullptr; }
  cZoneChannelBackend* Partner() const { return mPartner; }
  cParamHubBoolDriver* muteSwitchDriver() const { return mMute; }
  cParamHubCCDriver* faderDriver() const { return mFader; }
  cParamHubCCDriver* totalGainDriver() const { return mTotalGain; }
  cParamHubBoolDriver* GroupDriver(int group) const;
  // The control-group texts come with the channel status texts.
  QString groupGainSummary() const { return QString(); }
  QColor colour() const;
  int colourIndex() const;
  void setColourIndex(int index);
  QString name() const;
  void setName(const QString& name);
  QString numberedName() const;
  cParamHubCCDriver* balanceDriver() const { return mBalance; }
  cParamHubBoolDriver* delayBypassDriver() const { return mDelayBypass; }
  cParamHubCCDriver* delayValueDriver() const { return mDelayValue; }
  cSourceSelectorBackend* sourceSelector() const { return mSourceSelector.get(); }
  cCompressorBackend* compressorBackend() const;
  cLimiterBackend* limiterBackend() const { return mLimiters[0].get(); }
  cLimiterBackend* xover0LimiterBackend() const { return mLimiters[1].get(); }
  cLimiterBackend* xover1LimiterBackend() const { return mLimiters[2].get(); }
  cLimiterBackend* xover2LimiterBackend() const { return mLimiters[3].get(); }
  cLimiterBackend* xover3LimiterBackend() const { return mLimiters[4].get(); }
  // way -1: the zone's own limiter.
  cLimiterBackend* LimiterBackend(int way) const;
  // The crossover levels' hub while the mirror is built.
  cParamHub* XOverLevelsHub() const;
  bool channelConnectionCompleted() const { return mChannelConnectionCompleted; }
  bool isRoomCombined() const;
  int roomCombinedZone() const;
  bool LinksDone() const { return mLinksDone; }

  // The unit manager's crosspoints of this zone, listed once they are all made.
  void CreateCrossBackends();
  // The crosspoints are about to go.
  void ForgetCrossBackends();
  QList<QObject*> inputCrossBackends() const { return mInputCross; }
  QList<QObject*> zoneCrossBackends() const { return mZoneCross; }
  QList<QObject*> ExpanderCrossBackends() const { return mExpanderCross; }
  QList<QObject*> activeCrosspoints() const { return mActiveCrosspoints; }
  int firstActiveZoneZoneCrosspoint() const;
  int totalActiveZoneZoneCrosspoints() const;
  int firstActiveZoneExpanderCrosspoint() const;
  int totalActiveZoneExpanderCrosspoints() const;

  // A settled zone layout from the unit manager.
  void SetStereoStatus(bool zoneExists, int ways, bool monoSub, bool stereo);
  // The zone's insert patches changed: the zone and its partner refresh their labels.
  void NotifyInsertsChanged();
  // A patch fed by this zone changed: its output lists refresh, and its partner's.
  void OutputsChanged();

  Q_INVOKABLE QStringList zoneOutputs() const;
  // "Channels Routed to ...": inputs, zones and (with the echo canceller) its returns.
  Q_INVOKABLE cGridSelectionTabsBackend* createMixRoutingGridSelection();
  // Mix routing (grid type 2): Params holds channel and kind (0 input, 1 zone, 2 return)
  // of each changed item, RoutingState its new state.
  Q_INVOKABLE void gridItemsChanged(int GridType, const QList<int>& Params, const QList<bool>& RoutingState);
  Q_INVOKABLE void becameVisible(bool ShowBusy);
  // The EQ editor's request: the zone links (its EQ with it) if it has not yet.
  Q_INVOKABLE void linkEqualiser() { becameVisible(false); }
  Q_INVOKABLE void pasteMultiple(const QString& text);

 signals:
  void isStereoLHSChanged();
  void isStereoRHSChanged();
  void insertsChanged();
  void priorityInput1Changed();
  void priorityInput2Changed();
  void colourChanged();
  void nameChanged();
  void xOversChanged();
  void xOverMonoSubChanged();
  void outputChangedSignal();
  void allActiveCrosspointsChanged();
  void way0LowerSlopeChanged();
  void way0HigherSlopeChanged();
  void way1LowerSlopeChanged();
  void way1HigherSlopeChanged();
  void way2LowerSlopeChanged();
  void way2HigherSlopeChanged();
  void way3LowerSlopeChanged();
  void way3HigherSlopeChanged();
  void showWayFreqChanged();
  void xoverDetailsChanged();
  void xoverDelaysAndLimitersChanged();
  void inputCrossBackendsChanged();
  void zoneCrossBackendsChanged();
  void expanderCrossBackendsChanged();
  void insertLabelsChanged();
  void groupGainSummaryChanged();
  void channelConnectionCompletedChanged();
  void roomCombinedChanged();

 public slots:
  // One rebuild of the active list 20 ms after the first of a burst of changes.
  void allActiveCrosspointsChangedNotify();
  void allActiveCrosspointsChangedApply();
  void colourChangedSlot();
  void nameChangedSlot();
  void initialLinksCompletedSlot();

 private:
  void LinkZoneObjects();
  void RebuildActiveCrosspoints();
  void InvalidateOutputs() { mOutputsValid = false; }

  cUnitMirror* mUnitManager;
  int mZone;
  cZoneChannelBackend* mPartner;
  bool mIsStereoLHS;
  bool mIsStereoRHS;
  int mNumberOfXOvers;
  bool mXOverMonoSub;
  bool mZoneExists;
  cQtSignalSlotMeterDriver* mMeters[METERS] = {};  // children of the backend
  tOwned<cPEQBandDriverInterface> mPEQInterface;
  cParamHubCCDriver* mFader;
  cParamHubBoolDriver* mMute;
  cParamHubCCDriver* mTotalGain;
  cParamHubUBYTEDriver* mColourIndex;
  cParamHubStringDriver* mName;
  cParamHubCCDriver* mBalance;
  // "Delay, ZoneChannel %02d - Intermediate": amount and bypass.
  cParamHubCCDriver* mDelayValue = nullptr;
  cParamHubBoolDriver* mDelayBypass = nullptr;
  tOwnedLater<cSourceSelectorBackend> mSourceSelector;
  tOwned<cCompressorBackend> mCompressor;
  tOwned<cLimiterBackend> mLimiters[WAYS + 1];
  cParamHubBoolDriver* mGroups[GROUPS] = {};
  // Shown in place of the right half's meter while the zone is not a left half.
  cMeterHandle* mNoMeter = nullptr;
  cParamHubMultiValDriver* mRoomCombined;
  bool mLinksDone;
  bool mChannelConnectionCompleted;
  bool mOutputsValid;
  QList<QObject*> mInputCross;
  QList<QObject*> mZoneCross;
  QList<QObject*> mExpanderCross;
  QList<QObject*> mActiveCrosspoints;
  bool mCrosspointsPending = false;
};
