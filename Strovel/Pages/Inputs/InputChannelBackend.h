#pragma once
// The QML face of one input channel of a connected unit: its name and colour from the
// unit's name and colour hub, its fader and mute from the mixer hub, and the hubs of its
// attenuator, delay, stereo image, converter bypass, direct output and inserts. Every
// handle it hands out exists: without its unit object it is inert.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ChannelMapperRows.h"
#include "DigitalAttenuatorRows.h"
#include "MeteringRepeaterBase.h"
#include "MicPreHub.h"
#include "DirectOutputRows.h"
#include "DuckerRows.h"
#include "MixerRows.h"
#include "NameColourRows.h"
#include "NetObject.h"
#include "OwnedLater.h"
#include "PEQDriverInterface.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"

class cCompressorBackend;
class cGateBackend;
class cGridSelectionTabsBackend;
class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cParamHubStringDriver;
class cParamHubUBYTEDriver;
class cUnitMirror;

class cInputChannelBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(InputChannelBackend)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_PROPERTY(QObject* unitManager READ unitManager CONSTANT)
  Q_PROPERTY(int channelNumber READ channelNumber CONSTANT)
  Q_PROPERTY(bool isStereoLHS READ isStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isStereoRHS READ isStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isChannel READ isChannel CONSTANT)
  Q_PROPERTY(bool isInputChannel READ isChannel CONSTANT)
  Q_PROPERTY(QObject* name READ name CONSTANT)
  Q_PROPERTY(QObject* colourIndex READ colourIndex CONSTANT)
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(QString numberedName READ numberedName NOTIFY nameChanged)
  Q_PROPERTY(QObject* level READ level CONSTANT)
  Q_PROPERTY(QObject* mute READ mute CONSTANT)
  Q_PROPERTY(cPEQBandDriverInterface* bandDriverInterface READ bandDriverInterface NOTIFY isStereoRHSChanged)
  Q_PROPERTY(QString sourceString READ sourceString NOTIFY sourceStringChanged)
  Q_PROPERTY(bool micPreActive READ micPreActive NOTIFY micPreActiveChanged)
  Q_PROPERTY(cAdaptingBoolDriver* micPrePadDriver READ micPrePadDriver CONSTANT)
  Q_PROPERTY(cAdaptingBoolDriver* micPre48VDriver READ micPre48VDriver CONSTANT)
  Q_PROPERTY(cAdaptingCCDriver* micPreGainDriver READ micPreGainDriver CONSTANT)
  Q_PROPERTY(bool isAES READ isAES NOTIFY isAESChanged)
  Q_PROPERTY(cParamHubBoolDriver* srcBypassDriver READ srcBypassDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* polarityDriver READ polarityDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* trimDriver READ trimDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* delayBypassDriver READ delayBypassDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* delayValueDriver READ delayValueDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterDriver READ meterPostFaderDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostFaderDriver READ meterPostFaderDriver CONSTANT)
  Q_PROPERTY(cMeterHandle* rhsMeterDriver READ rhsMeterDriver NOTIFY isStereoLHSChanged)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostDigitalAttenDriver READ meterPostDigitalAttenDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostPEQDriver READ meterPostPEQDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostCompDriver READ meterPostCompDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterPostDelayDriver READ meterPostDelayDriver CONSTANT)
  Q_PROPERTY(cGateBackend* gateBackend READ gateBackend CONSTANT)
  Q_PROPERTY(cCompressorBackend* compressorBackend READ compressorBackend CONSTANT)
  Q_PROPERTY(cInputChannelBackend* stereoRHSBackend READ stereoRHSBackend NOTIFY isStereoLHSChanged)
  Q_PROPERTY(cParamHubBoolDriver* muteSwitchDriver READ muteSwitchDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* totalGainDriver READ totalGainDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* priorityDepthDriver READ priorityDepthDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* priorityReleaseDriver READ priorityReleaseDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* priorityThresholdDriver READ priorityThresholdDriver CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* stereoImageModeDriver READ stereoImageModeDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* stereoImageWidthDriver READ stereoImageWidthDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* directOutLevelDriver READ directOutLevelDriver CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* insertAOperatingLevelDriver READ insertAOperatingLevelDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* insertABypassDriver READ insertABypassDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* insertAAssignedStatus READ insertAAssignedStatus CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* insertBOperatingLevelDriver READ insertBOperatingLevelDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* insertBBypassDriver READ insertBBypassDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* insertBAssignedStatus READ insertBAssignedStatus CONSTANT)
  Q_PROPERTY(bool channelConnectionCompleted READ ChannelConnectionCompleted NOTIFY channelConnectionCompletedChanged)
  Q_PROPERTY(QObject* ammInputBackend READ ammInputBackend NOTIFY ammInputBackendChanged)
  Q_PROPERTY(QList<QObject*> inputCrossBackends READ inputCrossBackends NOTIFY inputCrossBackendsChanged)
  Q_PROPERTY(QList<QObject*> activeCrosspoints READ activeCrosspoints NOTIFY activeCrosspointsChanged)

 public:
  static const int NAME_BASE = nNameColourRows::NAME_BASE;
  static const int COLOUR_BASE = nNameColourRows::INPUT_COLOUR_BASE;
  static const int MIXER_FADER_BASE = sMixerRows::INPUT_GAIN;
  static const int MIXER_MUTE_BASE = sMixerRows::INPUT_MUTE;
  static const int FADER_MIN = nMixer::FADER_MINIMUM;
  static const int FADER_MAX = nMixer::FADER_MAXIMUM;
  static const int TRIM_MIN = sDigitalAttenuatorRows::TRIM_MINIMUM;
  static const int TRIM_MAX = sDigitalAttenuatorRows::TRIM_MAXIMUM;
  static const int TOTAL_GAIN_BASE = sMixerRows::TOTAL_INPUT_GAIN;
  // This channel's membership of control group g: GROUP_MEMBER_BASE + 32 channel + g.
  static const int GROUP_MEMBER_BASE = sMixerRows::INPUT_IN_GROUP;
  static const int GROUPS = sMixerRows::NUMBER_OF_GROUPS;
  // Pick-off points of the five meters, in the order they are made.
  enum eMeter { METER_POST_PEQ, METER_POST_DIG_ATT, METER_POST_COMP, METER_POST_DELAY, METER_POST_FADER, METERS };
  // Meter repeater parameter of pick-off point k of channel c: INPUT_METER_BASE + 64 k + c.
  static const int INPUT_METER_BASE = cMeteringRepeaterBase::INPUT_1_BASE;

  // partner: the backend of the even channel before an odd one, else null. Under the
  // registry lock (the channel's hubs are network objects), and deleted under it.
  cInputChannelBackend(cUnitMirror* unitManager, int channel, cInputChannelBackend* partner, cParamHub* namesHub,
                       cParamHub* mixerHub);
  ~cInputChannelBackend() override;

  QObject* unitManager() const;
  int channelNumber() const { return mChannel; }
  bool isStereoLHS() const;
  bool isStereoRHS() const;
  bool isChannel() const { return true; }
  QObject* name() const;
  QObject* colourIndex() const;
  QColor colour() const;
  QString numberedName() const;
  QObject* level() const;
  QObject* mute() const;
  cPEQBandDriverInterface* bandDriverInterface() const { return mPEQInterface.get(); }
  cParamHubBoolDriver* srcBypassDriver() const { return mSRCBypass; }
  cParamHubBoolDriver* polarityDriver() const { return mPolarity; }
  cParamHubCCDriver* trimDriver() const { return mTrim; }
  cParamHubBoolDriver* delayBypassDriver() const { return mDelayBypass; }
  cParamHubCCDriver* delayValueDriver() const { return mDelayValue; }
  cQtSignalSlotMeterDriver* meterPostFaderDriver() const { return mMeters[METER_POST_FADER]; }
  cMeterHandle* rhsMeterDriver() const;
  cQtSignalSlotMeterDriver* meterPostDigitalAttenDriver() const { return mMeters[METER_POST_DIG_ATT]; }
  cQtSignalSlotMeterDriver* meterPostPEQDriver() const { return mMeters[METER_POST_PEQ]; }
  cQtSignalSlotMeterDriver* meterPostCompDriver() const { return mMeters[METER_POST_COMP]; }
  cQtSignalSlotMeterDriver* meterPostDelayDriver() const { return mMeters[METER_POST_DELAY]; }
  cGateBackend* gateBackend() const { return mGate.get(); }
  cCompressorBackend* compressorBackend() const { return mCompressor.get(); }
  bool ChannelConnectionCompleted() const { return mChannelConnectionCompleted; }
  cInputChannelBackend* stereoRHSBackend() const { return isStereoLHS() ? mPartner : nullptr; }
  cInputChannelBackend* Partner() const { return mPartner; }
  cParamHubBoolDriver* muteSwitchDriver() const { return mMute; }
  cParamHubCCDriver* faderDriver() const { return mLevel; }
  cParamHubCCDriver* totalGainDriver() const { return mTotalGain; }
  cParamHubCCDriver* priorityDepthDriver() const { return mPriorityDepth; }
  cParamHubCCDriver* priorityReleaseDriver() const { return mPriorityRelease; }
  cParamHubCCDriver* priorityThresholdDriver() const { return mPriorityThreshold; }
  cParamHubUBYTEDriver* stereoImageModeDriver() const { return mStereoImageMode; }
  cParamHubCCDriver* stereoImageWidthDriver() const { return mStereoImageWidth; }
  cParamHubCCDriver* directOutLevelDriver() const { return mDirectOutLevel; }
  cParamHubUBYTEDriver* insertAOperatingLevelDriver() const { return mInserts[0].mOperatingLevel; }
  cParamHubBoolDriver* insertABypassDriver() const { return mInserts[0].mBypass; }
  cParamHubBoolDriver* insertAAssignedStatus() const { return mInserts[0].mAssigned; }
  cParamHubUBYTEDriver* insertBOperatingLevelDriver() const { return mInserts[1].mOperatingLevel; }
  cParamHubBoolDriver* insertBBypassDriver() const { return mInserts[1].mBypass; }
  cParamHubBoolDriver* insertBAssignedStatus() const { return mInserts[1].mAssigned; }
  QObject* ammInputBackend() const { return nullptr; }
  bool LinksRequested() const { return mLinksRequested; }

  // The unit manager tells both halves when the pairing of (2k, 2k + 1) changes: the
  // left half first.
  void SetStereoLHS(bool lhs);
  void SetStereoRHS(bool rhs);

  // The label of a source: the pair form ("Local Input 3/4") when stereo; empty for a
  // source type without a label.
  static QString AudioSourceLabel(const sAudioSource& source, bool stereo);
  // An echo-canceller or feedback-suppressor return of a unit without that option.
  static QString DisabledSourceLabel(const sAudioSource& source, bool stereo);
  sAudioSource Source() const { return mSource; }
  QString sourceString() const;
  // A source the unit's channel mapper reported for this channel.
  void SetSource(int sourceType, int sourceNumber);
  // The mirror's current source of this channel.
  void SetSourceFromChannelMapper();
  // Input type of a source from the unit's channel status: 0 none, 1 digital, 2 or 3
  // analogue with a mic pre; 0 without channel status.
  int SourceInputType(const sAudioSource& source) const;
  bool micPreActive() const;
  bool isAES() const;
  cAdaptingBoolDriver* micPrePadDriver() const { return mMicPre ? mMicPre->micPrePadDriver() : nullptr; }
  cAdaptingBoolDriver* micPre48VDriver() const { return mMicPre ? mMicPre->micPre48VDriver() : nullptr; }
  cAdaptingCCDriver* micPreGainDriver() const { return mMicPre ? mMicPre->micPreGainDriver() : nullptr; }
  cMicPreHub* MicPre() const { return mMicPre.get(); }
  bool DigitalLinksActive() const { return mDigitalLinksActive; }
  // The channel and, for a right half, its partner tell their insert labels to refresh.
  void NotifyInsertsChanged();

  // The unit manager's crosspoints of this input into every zone, listed once they are made.
  void CreateCrossBackends();
  // The crosspoints are about to go.
  void ForgetCrossBackends();
  QList<QObject*> inputCrossBackends() const { return mInputCross; }
  QList<QObject*> activeCrosspoints() const { return mActiveCrosspoints; }
  // "Zones Using ...": the zones this channel feeds.
  Q_INVOKABLE cGridSelectionTabsBackend* createMixRoutingGridSelection();
  // The zones popup's result: Params holds each changed zone, RoutingState its state.
  Q_INVOKABLE void gridItemsChanged(int GridType, const QList<int>& Params, const QList<bool>& RoutingState);

  // Queues the channel's links the first time. The unit manager hears the channel is
  // connected once its compressor has the unit's first answer (a right half at once).
  Q_INVOKABLE void becameVisible(bool visible);
  // Links the channel's EQ the first time its editor needs it (a right half links nothing:
  // its left half's intermediate drives both).
  Q_INVOKABLE void linkEqualiser();
  // One name per non-empty line, from this channel on, while there are channels.
  Q_INVOKABLE void pasteMultiple(const QString& text);

 signals:
  void isAESChanged();
  void sourceStringChanged();
  void micPreActiveChanged();
  void isStereoLHSChanged();
  void isStereoRHSChanged();
  void colourChanged();
  void nameChanged();
  void insertsChanged();
  void groupGainSummaryChanged();
  void ammInputBackendChanged();
  void channelConnectionCompletedChanged();
  void inputCrossBackendsChanged();
  void activeCrosspointsChanged();

 public slots:
  // One rebuild of the active list 20 ms after the first of a burst of changes.
  void activeCrosspointsChangedNotify();
  void activeCrosspointsChangedApply();
  void initialLinksCompletedSlot();
  void audioSourceInputTypesChangedSlot();

 private:
  void SetSourceShared(const sAudioSource& source);
  void HandleMicPreLinks();
  // Links the converter bypass to the digital input carrying source, or removes that
  // link; false when no digital input carries that source type.
  bool LinkDigitalInput(const sAudioSource& source, bool remove);

  cUnitMirror* mUnitManager;
  int mChannel;
  cInputChannelBackend* mPartner;
  cParamHubStringDriver* mName;
  cParamHubUBYTEDriver* mColourIndex;
  cParamHubCCDriver* mLevel;
  cParamHubBoolDriver* mMute;
  tOwned<cPEQBandDriverInterface> mPEQInterface;
  void LinkDelay();
  void LinkStereoImage();
  void LinkInserts();
  void LinkInputObjects();
  void LinkDirectOut(bool remove);
  void LinkDirectOutToPartner(bool remove);

  struct sInsert {
    cParamHubUBYTEDriver* mOperatingLevel = nullptr;
    cParamHubBoolDriver* mBypass = nullptr;
    cParamHubBoolDriver* mAssigned = nullptr;
  };
  std::unique_ptr<cMicPreHub> mMicPre;
  bool mDigitalLinksActive = false;
  bool mStereoLHS = false;
  bool mStereoRHS = false;
  cParamHubCCDriver* mTotalGain = nullptr;
  cParamHubCCDriver* mPriorityDepth = nullptr;
  cParamHubCCDriver* mPriorityRelease = nullptr;
  cParamHubCCDriver* mPriorityThreshold = nullptr;
  // "Digital Attenuator Input Channel %02d": trim and polarity.
  cParamHubCCDriver* mTrim = nullptr;
  cParamHubBoolDriver* mPolarity = nullptr;
  // "Delay, Input Channel %02d - Intermediate": amount and bypass.
  cParamHubCCDriver* mDelayValue = nullptr;
  cParamHubBoolDriver* mDelayBypass = nullptr;
  // "Stereo Image Input Channel %02d - Intermediate" of a left half: width and mode.
  cParamHubCCDriver* mStereoImageWidth = nullptr;
  cParamHubUBYTEDriver* mStereoImageMode = nullptr;
  // The converter bypass of the digital input the source comes through.
  tOwnedLater<cParamHub> mSRCBypassHub;
  cParamHubBoolDriver* mSRCBypass = nullptr;
  // "Direct Output, Input Channel %02d" (and the right half's, for a left half).
  cParamHubCCDriver* mDirectOutLevel = nullptr;
  sInsert mInserts[2];
  tOwned<cGateBackend> mGate;
  tOwned<cCompressorBackend> mCompressor;
  cQtSignalSlotMeterDriver* mMeters[METERS] = {};  // children of the backend
  // Shown in place of the right half's meter while the channel is not a left half.
  cMeterHandle* mNoMeter;
  bool mEqualiserLinked;
  bool mLinksRequested;
  bool mChannelConnectionCompleted;
  sAudioSource mSource;
  QList<QObject*> mInputCross;
  QList<QObject*> mActiveCrosspoints;
  bool mCrosspointsPending = false;
};
