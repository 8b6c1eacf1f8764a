#pragma once
// The PC's copy of one unit's objects. After a login the mirror makes them from one
// ordered table of rows (cMirrorRows: name, factory, the rows it needs); each row owns
// what it made, and teardown releases the rows newest first, after the pages let go
// (popups closed, channel lists emptied). QML reaches the pages through slots that live as
// long as the mirror and hold a page's model from the end of a build to the start of a
// teardown (PageSlot.h).
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "KeyedHandles.h"
#include "MirrorParts.h"
#include "NameColourRows.h"
#include "PageSlot.h"
#include "PortBRows.h"
#include "ParamHub.h"
#include "Orvix/TerrixStatusManager.h"
#include "QObjectCppOwned.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "UnitNaming.h"

class cAssignsHub;
class cAudioPlaybackBackend;
class cSceneManagerBackend;
class cCustomControllerConfigTransferClient;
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
class cParamHandle;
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
  QML_NAMED_ELEMENT(UnitMirror)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("UnitPage.h")
  Q_PROPERTY(int unitNumberOfInputs READ unitNumberOfInputs NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfMixes READ unitNumberOfMixes NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfMicPres READ unitNumberOfMicPres NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfExpanderReturns READ unitNumberOfExpanderReturns NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfAECChannels READ unitNumberOfAECChannels NOTIFY shapeChanged)
  Q_PROPERTY(int unitNumberOfFBAChannels READ unitNumberOfFBAChannels NOTIFY shapeChanged)
  Q_PROPERTY(bool hasAEC READ hasAEC NOTIFY shapeChanged)
  // An expansion module (echo canceller or feedback suppressor) of any mode.
  Q_PROPERTY(bool hasExpansionModule READ hasExpansionModule NOTIFY shapeChanged)
  Q_PROPERTY(bool hasFBA READ hasFBA NOTIFY shapeChanged)
  Q_PROPERTY(cUnitPage* unitPage READ unitPage CONSTANT)
  // The pages' slots (the page table's pages that need a unit).
  Q_PROPERTY(cInputsPageSlot* inputs READ inputsSlot CONSTANT)
  Q_PROPERTY(cZonesPageSlot* zones READ zonesSlot CONSTANT)
  Q_PROPERTY(cIOGridPageSlot* ioGrid READ ioGridSlot CONSTANT)
  Q_PROPERTY(cPlaybackPageSlot* playback READ playbackSlot CONSTANT)
  Q_PROPERTY(cControllersPageSlot* controllers READ controllersSlot CONSTANT)
  Q_PROPERTY(cClockPageSlot* clock READ clockSlot CONSTANT)
  Q_PROPERTY(cToolsPageSlot* tools READ toolsSlot CONSTANT)
  Q_PROPERTY(cDevicesPageSlot* devices READ devicesSlot CONSTANT)
  Q_PROPERTY(cScenesPageSlot* presets READ presetsSlot CONSTANT)

 public:
  // The unit's hubs of the mirror, by row.
  enum eHub { MIXER_HUB, MIX_MIXER_HUB, EXPRET_MIXER_HUB, INPUT_NAMES_HUB, ZONE_NAMES_HUB, GROUP_NAMES_HUB,
              PORT_B_SOCKET_TYPE_HUB, HUBS };
  static constexpr const char* METER_REPEATER_NAME = "SV Meter Repeater";
  static constexpr const char* PORT_B_SOCKET_TYPE_HUB_NAME = "SV PortB Socket Type";
  static const int PORT_B_SOCKET_TYPES = sPortBSocketTypeRows::CHANNELS;
  // Zone names and colour indexes on the zone names hub.
  static const int ZONE_NAME_BASE = nNameColourRows::NAME_BASE;
  static const int ZONE_COLOUR_BASE = nNameColourRows::ZONE_COLOUR_BASE;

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
  bool hasExpansionModule() const { return mShape.mExpansionModuleType == 1; }
  bool hasAEC() const { return mShape.mExpansionModuleType == 1 && mShape.mExpansionModuleMode == 25; }
  bool hasFBA() const { return mShape.mExpansionModuleType == 1 && mShape.mExpansionModuleMode == 128; }
  cInputsPage* inputs() const { return mInputs; }
  cZonesPage* zones() const { return mZones; }
  cUnitPage* unitPage() const { return mUnitPage; }
  cIOGridBackend* ioGrid() const { return mIOGrid; }
  cAudioPlaybackBackend* audioPlaybackBackend() const { return mAudioPlaybackBackend; }
  cIPCStatusHub* ipcHub() const { return mIPCHub; }
  cIPCUnitManager* internalGPIOManager() const { return mInternalGPIOManager; }
  cNTPBackend* ntpBackend() const { return mNTPBackend; }
  cDateTimeUIManager* dateTimeManager() const { return mDateTimeManager; }
  cDeviceControlManagerBackend* deviceControlManager() const { return mDeviceControlManager; }
  cSceneManagerBackend* sceneManager() const { return mSceneManager; }
  // The layout transfer of the configuration archive.
  cCustomControllerConfigTransferClient* ConfigTransfer() const { return mConfigTransfer; }
  cInputsPageSlot* inputsSlot() const { return mInputsSlot; }
  cZonesPageSlot* zonesSlot() const { return mZonesSlot; }
  cIOGridPageSlot* ioGridSlot() const { return mIOGridSlot; }
  cPlaybackPageSlot* playbackSlot() const { return mPlaybackSlot; }
  cControllersPageSlot* controllersSlot() const { return mControllersSlot; }
  cClockPageSlot* clockSlot() const { return mClockSlot; }
  cToolsPageSlot* toolsSlot() const { return mToolsSlot; }
  cDevicesPageSlot* devicesSlot() const { return mDevicesSlot; }
  cScenesPageSlot* presetsSlot() const { return mPresetsSlot; }
  // The slot of a page of the page table that needs a unit; null for any other name.
  Q_INVOKABLE cPageSlot* pageSlot(const QString& name) const;
  bool IsBuilt() const { return mBuilt; }

  // The handle of a unit object's row (and channel) from that object's hub, made on
  // demand; while the mirror is not built, or for a row without one, an inert handle of
  // the row. Never null.
  cParamHandle* Handle(const sObjectContract& object, const char* row, int channel = -1, int second = 0);
  Q_INVOKABLE cParamHandle* handle(const QString& object, const QString& row, int channel = -1, int second = 0);
  const cKeyedHandles& KeyedHandles() const { return *mKeyed; }
  // A late-linking object's hub joins the unit's object, or leaves it (link false; keep:
  // its links are made again without being removed first); nothing while the mirror is
  // not built.
  void LinkKeyed(const sObjectContract& object, int channel = -1, bool link = true, bool keep = false);
  // That object's hub while the mirror is built, null otherwise.
  cParamHub* KeyedHub(const sObjectContract& object, int channel = -1);
  // A hub of an object of the whole unit that a row made answers for the object's keys
  // until the row forgets it (cKeyedHandles::Adopt).
  void AdoptKeyed(const sObjectContract& object, cParamHub* hub) { mKeyed->Adopt(object, hub); }
  void ForgetKeyed(const sObjectContract& object) { mKeyed->Forget(object); }
  // The same handle as the hub's typed face (a cParamHub...Driver) while the mirror is
  // built; null otherwise, or when the row has another face.
  template <class T>
  T* KeyedDriver(const sObjectContract& object, const char* row, int channel = -1, int second = 0) {
    return mBuilt ? qobject_cast<T*>(Handle(object, row, channel, second)) : nullptr;
  }
  // KeyedDriver, or an inert stand-in owned by owner (made with arguments) when it is null.
  template <class T, class... Arguments>
  static T* KeyedOrInert(cUnitMirror* mirror, QObject* owner, const sObjectContract& object, const char* row,
                         int channel, int second, Arguments... arguments) {
    T* driver = mirror ? mirror->KeyedDriver<T>(object, row, channel, second) : nullptr;
    return driver ? driver : InertDriver<T>(owner, arguments...);
  }
  // True while a session reaches the unit (or there is no session: tests).
  bool Connected() const;

  // The mixer-configuration mirror of an identified unit, made before the login and
  // released with the rows; remotePath empty: no unit to reach.
  void CreateMixerConfiguration(const QString& remotePath);
  cStrovelMixerConfigurationDiscovery* MixerConfiguration() const { return mMixerConfiguration.get(); }
  void ForgetMixerConfiguration();

  // Makes every row, in order, under the registry lock; then, with the lock released,
  // the page slots show what the rows made.
  void Build();
  // The page slots let go (popups closed, pages gone), then the rows are released newest
  // first under the registry lock. Never waits.
  void TearDown();
  // Releases at once the rows a teardown left to the event loop (the session is going).
  void ReleaseNow() { delete mRelease; }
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
  // Keyed handles were made available (a build) or are about to go (a teardown).
  void handlesChanged();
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
  // Rows torn down but not yet released: the event loop releases them after the pages that
  // went (deleted later by their loaders), or the next build or the mirror's end does.
  QPointer<QObject> mRelease;
  void ReleaseRows();
  std::unique_ptr<cKeyedHandles> mKeyed;
  // Inert handles by key, for requests while nothing is built.
  std::map<QByteArray, cParamHandle*> mInertHandles;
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
  cCustomControllerConfigTransferClient* mConfigTransfer = nullptr;
  cInputsPageSlot* mInputsSlot;
  cZonesPageSlot* mZonesSlot;
  cIOGridPageSlot* mIOGridSlot;
  cPlaybackPageSlot* mPlaybackSlot;
  cControllersPageSlot* mControllersSlot;
  cClockPageSlot* mClockSlot;
  cToolsPageSlot* mToolsSlot;
  cDevicesPageSlot* mDevicesSlot;
  cScenesPageSlot* mPresetsSlot;
};
