#pragma once
// The PC's copy of one unit's objects. After a login the mirror makes them from one
// ordered table of rows (cMirrorRows: name, factory, the rows it needs); each row owns
// what it made, and teardown releases the rows newest first, after the pages let go
// (popups closed, channel lists emptied). The page models stay for the life of the
// mirror and show the rows' objects while the unit is connected.
#include <QList>
#include <QObject>
#include <QTimer>

#include "MirrorParts.h"
#include "Orvix/TerrixStatusManager.h"
#include "QObjectCppOwned.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "UnitNaming.h"

class cAssignsHub;
class cAudioPlaybackBackend;
class cSceneManagerBackend;
class cDateTimeUIManager;
class cNTPBackend;
class cDeviceControlManagerBackend;
class cChannelMapperManager;
class cChannelStatusBackend;
class cIOGridBackend;
class cIPCStatusHub;
class cIPCUnitManager;
class cInputsPage;
class cMeteringRepeaterBase;
class cParamHub;
class cSocketHubs;
class cUnitManager;
class cUnitPage;
class cZonesPage;

struct sUnitShape {
  int mInputs = 1;
  int mMixes = 1;
  int mMicPres = 1;
  int mLocalOutputs = 0;
  int mExpanderReturns = 0;
  int mAECChannels = 0;
  int mFBAChannels = 0;
  int mExpansionModuleType = '?';
  int mExpansionModuleMode = 0;
  int mUnitType = 0;
};

class cUnitMirror : public cQObjectCppOwned, public cMixerConfigurationListener, public cTerrixStatusManagerParent {
  Q_OBJECT
  Q_MOC_INCLUDE("AudioPlaybackBackend.h")
  Q_MOC_INCLUDE("DateTimeUIManager.h")
  Q_MOC_INCLUDE("NTPBackend.h")
  Q_MOC_INCLUDE("SceneManagerBackend.h")
  Q_MOC_INCLUDE("DeviceControlBackends.h")
  Q_MOC_INCLUDE("IOGridBackend.h")
  Q_MOC_INCLUDE("IPCStatusHub.h")
  Q_MOC_INCLUDE("IPCUnitManager.h")
  Q_MOC_INCLUDE("InputsPage.h")
  Q_MOC_INCLUDE("UnitPage.h")
  Q_MOC_INCLUDE("ZonesPage.h")
  Q_PROPERTY(int unitNumberOfInputs READ unitNumberOfInputs NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfMixes READ unitNumberOfMixes NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfMicPres READ unitNumberOfMicPres NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfExpanderReturns READ unitNumberOfExpanderReturns NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfAECChannels READ unitNumberOfAECChannels NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfFBAChannels READ unitNumberOfFBAChannels NOTIFY shapeChanged)
  Q_PROPERTY(bool hasAEC READ hasAEC NOTIFY shapeChanged)
  Q_PROPERTY(bool hasFBA READ hasFBA NOTIFY shapeChanged)
  Q_PROPERTY(cInputsPage* inputs READ inputs CONSTANT)
  Q_PROPERTY(cZonesPage* zones READ zones CONSTANT)
  Q_PROPERTY(cUnitPage* unitPage READ unitPage CONSTANT)
  Q_PROPERTY(cIOGridBackend* ioGrid READ ioGrid NOTIFY ioGridChanged)
  Q_PROPERTY(bool hasIOGrid READ hasIOGrid NOTIFY ioGridChanged)
  Q_PROPERTY(cAudioPlaybackBackend* audioPlaybackBackend READ audioPlaybackBackend NOTIFY audioPlaybackBackendChanged)
  Q_PROPERTY(cIPCStatusHub* ipcHub READ ipcHub NOTIFY ipcHubChanged)
  Q_PROPERTY(cIPCUnitManager* internalGPIOManager READ internalGPIOManager NOTIFY internalGPIOManagerChanged)
  Q_PROPERTY(cNTPBackend* ntpBackend READ ntpBackend NOTIFY ntpBackendChanged)
  Q_PROPERTY(cDateTimeUIManager* dateTimeManager READ dateTimeManager NOTIFY dateTimeManagerChanged)
  Q_PROPERTY(cDeviceControlManagerBackend* deviceControlManager READ deviceControlManager NOTIFY deviceControlManagerChanged)
  Q_PROPERTY(cSceneManagerBackend* sceneManager READ sceneManager NOTIFY sceneManagerChanged)

 public:
  // The unit's hubs of the mirror, by row.
  enum eHub { MIXER_HUB, MIX_MIXER_HUB, EXPRET_MIXER_HUB, INPUT_NAMES_HUB, ZONE_NAMES_HUB, GROUP_NAMES_HUB,
              PRIORITY_DUCKER_HUB, PORT_B_SOCKET_TYPE_HUB, PSU_STATUS_HUB, DELAY_SETTINGS_HUB,
              EXPANDER_MODE_HUB, HUBS };
  static constexpr const char* METER_REPEATER_NAME = "SV Meter Repeater";
  static constexpr const char* PORT_B_SOCKET_TYPE_HUB_NAME = "SV PortB Socket Type";
  static const int PORT_B_SOCKET_TYPES = 128;
  // Zone names and colour indexes on the zone names hub.
  static const int ZONE_NAME_BASE = 4096;
  static const int ZONE_COLOUR_BASE = 4160;

  // session may be null (tests and benchmarks build pages without one).
  cUnitMirror(cUnitManager* session, int uniqueId);
  ~cUnitMirror() override;

  cUnitManager* Session() const { return mSession; }
  const cUnitNaming& Naming() const { return mNaming; }
  cUnitNaming& Naming() { return mNaming; }
  const sUnitShape& Shape() const { return mShape; }
  void SetShape(const sUnitShape& shape);
  int unitNumberOfInputs() const { return mShape.mInputs; }
  int unitNumberOfMixes() const { return mShape.mMixes; }
  int unitNumberOfMicPres() const { return mShape.mMicPres; }
  int unitNumberOfLocalOutputs() const { return mShape.mLocalOutputs; }
  int unitNumberOfExpanderReturns() const { return mShape.mExpanderReturns; }
  int unitNumberOfAECChannels() const { return mShape.mAECChannels; }
  int unitNumberOfFBAChannels() const { return mShape.mFBAChannels; }
  bool hasAEC() const { return mShape.mExpansionModuleType == 1 && mShape.mExpansionModuleMode == 25; }
  bool hasFBA() const { return mShape.mExpansionModuleType == 1 && mShape.mExpansionModuleMode == 128; }
  cInputsPage* inputs() const { return mInputs; }
  cZonesPage* zones() const { return mZones; }
  cUnitPage* unitPage() const { return mUnitPage; }
  cIOGridBackend* ioGrid() const { return mIOGrid; }
  bool hasIOGrid() const { return mIOGrid != nullptr; }
  cAudioPlaybackBackend* audioPlaybackBackend() const { return mAudioPlaybackBackend; }
  cIPCStatusHub* ipcHub() const { return mIPCHub; }
  cIPCUnitManager* internalGPIOManager() const { return mInternalGPIOManager; }
  cNTPBackend* ntpBackend() const { return mNTPBackend; }
  cDateTimeUIManager* dateTimeManager() const { return mDateTimeManager; }
  cDeviceControlManagerBackend* deviceControlManager() const { return mDeviceControlManager; }
  cSceneManagerBackend* sceneManager() const { return mSceneManager; }
  bool IsBuilt() const { return mBuilt; }
  // True while a session reaches the unit (or there is no session: tests).
  bool Connected() const;

  // The mixer-configuration mirror of an identified unit, made before the login and
  // released with the rows; remotePath empty: no unit to reach.
  void CreateMixerConfiguration(const QString& remotePath);
  cStrovelMixerConfigurationDiscovery* MixerConfiguration() const { return mMixerConfiguration.get(); }
  void ForgetMixerConfiguration();

  // Makes every row, in order, under the registry lock.
  void Build();
  // Tells the pages to let go, then releases the rows newest first.
  void TearDown();
  // Builds for these counts as after an identification, with nothing to reach: tests and
  // benchmarks.
  void BuildUnreached(int inputs, int mixes, int micPres);

  cParamHub* Hub(eHub hub) const { return mHubs[hub]; }
  cAssignsHub* AssignsHub() const { return mAssignsHub; }
  cChannelMapperManager* ChannelMapperManager() const { return mChannelMapperManager; }
  cChannelStatusBackend* ChannelStatusBackend() const { return mChannelStatusBackend; }
  cSocketHubs* Sockets() const { return mSockets; }
  cMeteringRepeaterBase* MeterRepeater() const { return mMeterRepeater; }

  // Links the unit's metering sources to the repeater (a unit on the network only).
  void StartMetering();
  void StopMetering();
  bool MeteringLinked() const { return mMeteringLinked; }

  // A channel or group renamed: the grids refresh.
  void ChannelRenamed();
  // The channels, their names and pairs reach the QML lists and the filtered views.
  void ChannelListsChanged();
  // An input channel has its first answers (connection progress).
  void NotifyInputChannelLinkCompleted(int channel);
  // cMixerConfigurationListener
  void ApplyZoneConfiguration(int previousZoneCount) override;
  void ZoneLayoutSent() override;
  void InputStereoChanged(int pair, bool stereo) override;
  // Expander status changes reach the QML through the status backends themselves.
  void TerrixDeviceStatusChanging(cTerrixStatusManager::eTerrixLocation,
                                  cTerrixStatusManager::sTerrixDeviceStatus&) override {}
  void TerrixDeviceStatusChanged(cTerrixStatusManager::eTerrixLocation,
                                 cTerrixStatusManager::sTerrixDeviceStatus&) override {}

 public slots:
  // A patch point's source changed (on the PC or on the unit): the channel backends follow.
  void PatchSourceChangedSlot(int PatchType, int IndexNumber, int SourceType, int SourceNumber, int PriorSourceType,
                              int PriorSourceNumber);

 signals:
  void shapeChanged();
  void ioGridChanged();
  void audioPlaybackBackendChanged();
  void ipcHubChanged();
  void internalGPIOManagerChanged();
  void ntpBackendChanged();
  void dateTimeManagerChanged();
  void deviceControlManagerChanged();
  void sceneManagerChanged();
  // Popups showing the unit's objects close (a teardown or a layout change).
  void closePopups();
  void channelListsChangedSignal();
  void inputChannelLinked(int channel);
  // A channel was renamed or joined or left a stereo pair.
  void anyChannelChangedNameOrStereoStatus();
  // The inserts of a zone (and its stereo partner) changed.
  void zoneInsertsChanged(int Zone);

 private:
  // The rows of its table (MirrorRows.h) set what they made.
  friend class cMirrorRows;

  // The first value of the PSU status: every channel links its objects.
  void InitialValuesIn();

  cUnitManager* mSession;
  cUnitNaming mNaming;
  sUnitShape mShape;
  tOwned<cStrovelMixerConfigurationDiscovery> mMixerConfiguration;
  // One entry per row made, in order.
  std::vector<std::unique_ptr<cMirrorParts>> mRows;
  bool mBuilt = false;
  cInputsPage* mInputs;
  cZonesPage* mZones;
  cUnitPage* mUnitPage;
  cParamHub* mHubs[HUBS] = {};
  cMeteringRepeaterBase* mMeterRepeater = nullptr;
  bool mMeteringLinked = false;
  // Renames and pair changes fold into one anyChannelChangedNameOrStereoStatus.
  QTimer mNameFold;
  cAssignsHub* mAssignsHub = nullptr;
  cChannelMapperManager* mChannelMapperManager = nullptr;
  cChannelStatusBackend* mChannelStatusBackend = nullptr;
  cSocketHubs* mSockets = nullptr;
  cIOGridBackend* mIOGrid = nullptr;
  cAudioPlaybackBackend* mAudioPlaybackBackend = nullptr;
  cIPCStatusHub* mIPCHub = nullptr;
  cIPCUnitManager* mInternalGPIOManager = nullptr;
  cNTPBackend* mNTPBackend = nullptr;
  cDateTimeUIManager* mDateTimeManager = nullptr;
  cDeviceControlManagerBackend* mDeviceControlManager = nullptr;
  cSceneManagerBackend* mSceneManager = nullptr;
};
