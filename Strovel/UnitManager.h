#pragma once
// The PC object of one unit: connects by name or dotted address, identifies the unit,
// logs in against its user profiles, and reports lost communication and disconnection.
// The unit's backends and mirror come later; a good login completes the connection.
#include <QAbstractSocket>
#include <QColor>
#include <QList>
#include <QSharedMemory>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>

#include "ChannelMapperRows.h"
#include "EventRecord.h"
#include "IOGridBackend.h"
#include "MeteringRepeaterBase.h"
#include "Orvix/TerrixStatusManager.h"
#include "ParamHub.h"
#include "QQmlObjectListModel.h"
#include "QObjectCppOwned.h"
#include "VIDurTypes.h"

class QProcess;
class cOfflineUnit;
class cStrovel;
class cChannelMapperManager;
class cChannelStatusBackend;
class cDirectOutFormBackend;
class cPortBBackend;
class cTerrixStatusBackend;
class cAssignsHub;
class cDiscoveryObject;
class cDottedIPAddressConnectionCheck;
class cEventLogClient;
class cInputChannelBackend;
class cStrovelMixerConfigurationDiscovery;
class cUIUserProfileManager;
class cUserPermissionsQuery;
class cZoneChannelBackend;
class cZoneExpanderCrossBackend;

class cUnitManager : public cQObjectCppOwned, public cParamHubUpdateCallback, public cTerrixStatusManagerParent {
  Q_OBJECT
  Q_MOC_INCLUDE("DirectOutFormBackend.h")
  Q_MOC_INCLUDE("PortBBackend.h")
  Q_MOC_INCLUDE("TerrixStatusBackend.h")
  Q_PROPERTY(cPortBBackend* portBBackend READ portBBackend NOTIFY portBBackendChanged)
  Q_PROPERTY(cTerrixStatusBackend* terrixStatusBackendUnit READ terrixStatusBackendUnit NOTIFY
                 terrixStatusBackendUnitChanged)
  Q_PROPERTY(bool connectedUnitSupportsOrvix READ connectedUnitSupportsOrvix NOTIFY terrixStatusBackendUnitChanged)
  Q_PROPERTY(bool psu1Good READ psu1Good NOTIFY psu1GoodChanged)
  Q_PROPERTY(bool psu2Good READ psu2Good NOTIFY psu2GoodChanged)
  Q_PROPERTY(int numberOfZones READ numberOfZones NOTIFY numberOfZonesChanged)
  Q_PROPERTY(int numberOfSpareChannels READ numberOfSpareChannels NOTIFY numberOfSpareChannelsChanged)
  Q_PROPERTY(QQmlObjectListModel<cInputChannelBackend>* inputChannelBackends READ inputChannelBackends CONSTANT)
  Q_PROPERTY(QList<QObject*> inputChannelBackendsNoRHS READ inputChannelBackendsNoRHS NOTIFY
                 inputChannelBackendsNoRHSChanged)
  Q_PROPERTY(QQmlObjectListModel<cZoneChannelBackend>* zoneChannelBackends READ zoneChannelBackends CONSTANT)
  Q_PROPERTY(QList<QObject*> zoneChannelBackendsNoRHS READ zoneChannelBackendsNoRHS NOTIFY
                 zoneChannelBackendsNoRHSChanged)
  Q_PROPERTY(int uniqueId READ uniqueId CONSTANT)
  Q_PROPERTY(QString unitName READ unitName NOTIFY unitNameChanged)
  Q_PROPERTY(QString connectedUnitNameOrAddress READ connectedUnitNameOrAddress NOTIFY unitNameChanged)
  Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
  Q_PROPERTY(QString connectedUserName READ connectedUserName NOTIFY connectedUserNameChanged)
  Q_PROPERTY(int unitType READ unitType NOTIFY unitTypeChanged)
  Q_PROPERTY(int connectedUnitType READ unitType WRITE setConnectedUnitType NOTIFY unitTypeChanged)
  Q_PROPERTY(QString unitDescription READ unitDescription WRITE setUnitDescription NOTIFY unitDescriptionChanged)
  Q_PROPERTY(QColor unitColour READ unitColour WRITE setUnitColour NOTIFY unitColourChanged)
  Q_PROPERTY(QString unitTypeString READ unitTypeString NOTIFY unitTypeChanged)
  Q_PROPERTY(int connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectionStatusString READ connectionStatusString NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectingToUnit READ connectingToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedToUnit READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool isConnectedOffline READ isConnectedOffline NOTIFY isConnectedOfflineChanged)
  Q_PROPERTY(bool isMainUnit READ isMainUnit NOTIFY isMainUnitChanged)
  Q_PROPERTY(bool connectedUnitDHCPEnabled READ connectedUnitDHCPEnabled NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitIPAddressConfigured READ connectedUnitIPAddressConfigured NOTIFY
                 connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitIPAddressActual READ connectedUnitIPAddressActual NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitSubnet READ connectedUnitSubnet NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitGateway READ connectedUnitGateway NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitDNS1 READ connectedUnitDNS1 NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitDNS2 READ connectedUnitDNS2 NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitFirmwareVersion READ connectedUnitFirmwareVersion NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitM4Version READ connectedUnitM4Version NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectedUnitMACAddress READ connectedUnitMACAddress NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedUnitHasPlayback READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(int unitNumberOfInputs READ unitNumberOfInputs NOTIFY unitNumberOfInputsChanged)
  Q_PROPERTY(int unitNumberOfMixes READ unitNumberOfMixes NOTIFY unitNumberOfMixesChanged)
  Q_PROPERTY(int unitNumberOfMicPres READ unitNumberOfMicPres NOTIFY unitNumberOfMicPresChanged)
  Q_PROPERTY(int unitNumberOfExpanderReturns READ unitNumberOfExpanderReturns NOTIFY
                 unitNumberOfExpanderReturnsChanged)
  Q_PROPERTY(int unitNumberOfAECChannels READ unitNumberOfAECChannels NOTIFY unitNumberOfAECChannelsChanged)
  Q_PROPERTY(int unitNumberOfFBAChannels READ unitNumberOfFBAChannels NOTIFY unitNumberOfFBAChannelsChanged)
  Q_PROPERTY(bool hasAEC READ hasAEC NOTIFY hasAECChanged)
  Q_PROPERTY(bool hasFBA READ hasFBA NOTIFY hasFBAChanged)
  Q_PROPERTY(QString dIPSwitchWarning READ dIPSwitchWarning WRITE setDIPSwitchWarning NOTIFY dIPSwitchWarningChanged)
  Q_PROPERTY(QString dIPSwitchWarningShort READ dIPSwitchWarningShort WRITE setDIPSwitchWarningShort NOTIFY
                 dIPSwitchWarningChanged)
  Q_PROPERTY(QObject* userProfileManager READ userProfileManager NOTIFY userProfileManagerChanged)
  Q_PROPERTY(QObject* currentUserPermissions READ currentUserPermissions NOTIFY currentUserPermissionsChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(int connectionCompletionPercent READ connectionCompletionPercent NOTIFY connectionCompletionPercentChanged)
  Q_PROPERTY(bool restoringConfig READ restoringConfig NOTIFY restoringConfigChanged)
  Q_PROPERTY(bool writingConfig READ writingConfig NOTIFY writingConfigChanged)
  Q_PROPERTY(int configProgress READ configProgress NOTIFY configProgressChanged)
  Q_PROPERTY(bool availableUnitVersionMismatch READ availableUnitVersionMismatch NOTIFY
                 availableUnitVersionMismatchChanged)
  Q_PROPERTY(cIOGridBackend* ioGrid READ ioGrid NOTIFY ioGridChanged)
  Q_PROPERTY(cDirectOutFormBackend* directOutFormBackend READ directOutFormBackend NOTIFY directOutFormBackendChanged)

 public:
  // Connection status values.
  enum { STATUS_NOT_CONNECTED = 0, STATUS_CONNECTING = 1, STATUS_CONNECTED = 2 };
  // Hardware-failure reports wait at most this many seconds for the unit's prior events.
  static const int HARDWARE_FAILURE_EVENT_TRIES = 30;
  static const int HARDWARE_FAILURE_RETRY_MS = 1000;

  cUnitManager(cStrovel* owner, int uniqueId, const QString& unitName, const QString& userName, int unitType);
  ~cUnitManager() override;

  // "U<id>-<name>" in a buffer that the next call overwrites.
  const char* UniqueObjectName(const char* name) const;
  // The unit's object path: "<host>/<object>".
  QString UnitObjectPath(const char* object) const;
  // The same as Latin-1 in a buffer that the next call overwrites.
  const char* UnitObjectPathStatic(const char* object) const;
  // For backends that may run without a unit (tests): the local name or the object path
  // of a text on unit, or the text itself without one. With a channel, the format's
  // number is channel + 1.
  static QByteArray LocalNameOf(const cUnitManager* unit, const QString& name);
  static QByteArray LocalNameOf(const cUnitManager* unit, const char* format, int channel);
  static QByteArray PathOf(const cUnitManager* unit, const QString& object);
  static QByteArray PathOf(const cUnitManager* unit, const char* format, int channel);

  int uniqueId() const { return mUniqueId; }
  QString unitName() const { return mUnitName; }
  QString connectedUnitNameOrAddress() const { return mConnectedUnitNameOrAddress; }
  QString userName() const { return mUserName; }
  QString connectedUserName() const { return mConnectedUserName; }
  int unitType() const { return mUnitType; }
  QString unitTypeString() const;
  int connectionStatus() const { return mConnectionStatus; }
  QString connectionStatusString() const;
  bool connectingToUnit() const { return mConnectionStatus == STATUS_CONNECTING; }
  bool connectedToUnit() const { return mConnectionStatus == STATUS_CONNECTED; }
  // Connected to a unit running in this process or in an offline child.
  bool isConnectedOffline() const {
    return mConnectionStatus == STATUS_CONNECTED && (mInAppUnit != nullptr || mOfflineProcess != nullptr);
  }
  QString unitDescription() const { return mUnitDescription; }
  void setUnitDescription(const QString& description);
  QColor unitColour() const { return mUnitColour; }
  void setUnitColour(const QColor& colour);
  // The project's stored values, set while a project is read: the project file is not
  // written.
  void SetUnitDescriptionInternal(const QString& description) { mUnitDescription = description; }
  void SetUnitColourInternal(const QColor& colour) { mUnitColour = colour; }
  // Changes the type of a unit that is not connected; its offline data goes.
  void setConnectedUnitType(int unitType);
  bool pendingAutoConnect() const { return mPendingAutoConnect; }
  void SetPendingAutoConnect(bool pending) { mPendingAutoConnect = pending; }

  // --- Offline units
  // Builds the unit of this manager's type in this process, served on the unit port.
  void RunInAppOffline();
  bool IsInAppOffline() const { return mInAppUnit != nullptr; }
  // Starts the unit as an offline child on its project folder and connects to it
  // (project mode only).
  Q_INVOKABLE void connectToOffline();
  Q_INVOKABLE bool hasOfflineUnitData() const;
  Q_INVOKABLE void deleteUnit();
  // "<location>/<project>/Offline/<unique id>"; empty outside project mode.
  QString OfflineDataFolder() const;
  // Removes the unit's offline data folder, only inside the open project's "Offline" folder.
  void DeleteOfflineData();
  // The shared-memory key of a folder: letters and digits kept, everything else "_".
  static QString OfflineLockKey(const QString& folder);
  QProcess* OfflineProcess() const { return mOfflineProcess; }
  // The program started as offline child; empty: this program.
  static void SetOfflineProgram(const QString& program);
  // Polls of 50 ms a child has to report its port (100 unless set; 0 restores that).
  static void SetOfflineStartPolls(int polls);
  void StartOfflineUnitProcess();
  void StopOfflineUnitProcess();
  bool psu1Good() const { return mPSU1Good && mPSU1Good->value(); }
  bool psu2Good() const { return mPSU2Good && mPSU2Good->value(); }
  int numberOfZones() const;
  int numberOfSpareChannels() const;
  QQmlObjectListModel<cInputChannelBackend>* inputChannelBackends() const { return mInputChannelBackends; }
  QList<QObject*> inputChannelBackendsNoRHS() const;
  Q_INVOKABLE QObject* inputChannelBackend(int InputChannel) const;
  QQmlObjectListModel<cZoneChannelBackend>* zoneChannelBackends() const { return mZoneChannelBackends; }
  // While connected: the zones of the layout without right halves.
  QList<QObject*> zoneChannelBackendsNoRHS() const;
  // Null out of range. Control groups come with their editors.
  Q_INVOKABLE QObject* zoneChannelBackend(int ZoneChannel) const;
  // Expander return ExpanderChannel into zone ZoneChannel; null out of range.
  Q_INVOKABLE QObject* zoneExpanderCrossBackend(int ZoneChannel, int ExpanderChannel) const;
  Q_INVOKABLE QObject* groupBackend(int WhichGroup) const;
  cStrovelMixerConfigurationDiscovery* MixerConfiguration() const { return mMixerConfiguration; }
  cParamHub* MixerHub() const { return mMixerHub; }
  cParamHub* InputNamesHub() const { return mInputNamesHub; }
  // Zone names and colour indexes on the zone names hub.
  static const int ZONE_NAME_BASE = 4096;
  static const int ZONE_COLOUR_BASE = 4160;
  cParamHub* ZoneNamesHub() const { return mZoneNamesHub; }
  cParamHub* MixMixerHub() const { return mMixMixerHub; }
  cParamHub* ExpRetMixerHub() const { return mExpRetMixerHub; }
  cAssignsHub* AssignsHub() const { return mAssignsHub; }
  // The control groups of input-to-zone crosspoint (Input, Zone) changed: its crosspoint
  // backend refreshes its group summary once those backends exist.
  void NotifyZoneInputCrossChanged(int Input, int Zone);
  cChannelMapperManager* ChannelMapperManager() const { return mChannelMapperManager; }
  // --- Option-card slot and expander ports
  static constexpr const char* PORT_B_SOCKET_TYPE_HUB = "SV PortB Socket Type";
  static const int PORT_B_SOCKET_TYPES = 128;
  cParamHub* PortBSocketTypeHub() const { return mPortBSocketTypeHub; }
  cChannelStatusBackend* ChannelStatusBackend() const { return mChannelStatusBackend; }
  cPortBBackend* portBBackend() const { return mPortBBackend; }
  cPortBBackend* PortBBackend() const { return mPortBBackend; }
  // The status of the unit's own expander port: the 64-channel unit only.
  cTerrixStatusBackend* terrixStatusBackendUnit() const { return mTerrixStatusBackendUnit; }
  cTerrixStatusBackend* TerrixStatusBackendUnit() const { return mTerrixStatusBackendUnit; }
  bool connectedUnitSupportsOrvix() const { return mTerrixStatusBackendUnit != nullptr; }
  bool connectedUnitHasPlayback() const { return connectedToUnit(); }
  // Expander status changes reach the QML through the status backends themselves.
  void TerrixDeviceStatusChanging(cTerrixStatusManager::eTerrixLocation,
                                  cTerrixStatusManager::sTerrixDeviceStatus&) override {}
  void TerrixDeviceStatusChanged(cTerrixStatusManager::eTerrixLocation,
                                 cTerrixStatusManager::sTerrixDeviceStatus&) override {}
  // A channel or group renamed: the I/O and assignment grids and the monitoring text
  // refresh once they exist.
  void InputNameChanged(int Input);
  void ZoneNameChanged(int Zone);
  void GroupNameChanged(int Group);
  // The unit's patch grid; null until the unit's objects are built.
  cIOGridBackend* ioGrid() const { return mIOGrid; }

  // Names of patch points, sources and sockets; numbers count from 0 and show from 1.
  static const int SOCKET_NAME_BYTES = 17;
  static QString PatchName(int patchType, int index);
  static QString DisabledPatchName(int patchType, int index);
  QString SourceName(const sAudioSource& source) const;
  // Default names are cut to fit with their NUL; other types leave name untouched.
  static void DefaultOutputSocketName(int patchType, int index, char (&name)[SOCKET_NAME_BYTES]);
  static void DefaultInputSocketName(const sAudioSource& source, char (&name)[SOCKET_NAME_BYTES]);
  static int NumberOfOutputSockets(int patchType);
  static int NumberOfInputSockets(int sourceType);
  cParamHubBoolDriver* OutputPolarityDriver(int patchType, int index) const;
  cParamHubStringDriver* OutputSocketNameDriver(int patchType, int index) const;
  cParamHubStringDriver* InputSocketNameDriver(const sAudioSource& source) const;
  // A patch point without an output socket takes the socket name of its source.
  cParamHubStringDriver* SocketNameDriver(int patchType, int index, const sAudioSource& source) const;
  // Counts a parameter message while connecting (syscall thread).
  void ParameterUpdated() override;
  void NotifyInputChannelLinkCompleted(cInputChannelBackend& backend);

  // --- Metering: the local copy of the unit's "Metering Repeater"
  static constexpr const char* METER_REPEATER_NAME = "SV Meter Repeater";
  // Links the unit's metering sources to the repeater: only a connected unit on the network.
  void StartMetering();
  void StopMetering();
  bool MeteringLinked() const { return mMeteringLinked; }
  cMeteringRepeaterBase* MeterRepeater() const { return mMeterRepeater.get(); }
  bool IsOfflineUnitActive() const { return mInAppUnit != nullptr || mOfflineProcess != nullptr; }
  bool isMainUnit() const { return mIsMainUnit; }
  void SetIsMainUnit(bool isMain);
  bool isDisconnecting() const { return mDisconnecting; }
  bool connectedUnitDHCPEnabled() const;
  QString connectedUnitIPAddressConfigured() const;
  QString connectedUnitIPAddressActual() const;
  QString connectedUnitSubnet() const;
  QString connectedUnitGateway() const;
  QString connectedUnitDNS1() const;
  QString connectedUnitDNS2() const;
  QString connectedUnitFirmwareVersion() const;
  QString connectedUnitM4Version() const;
  QString connectedUnitMACAddress() const;
  int unitNumberOfInputs() const { return mNumberOfInputs; }
  int unitNumberOfMixes() const { return mNumberOfMixes; }
  int unitNumberOfMicPres() const { return mNumberOfMicPres; }
  int unitNumberOfLocalOutputs() const { return mNumberOfLocalOutputs; }
  int unitNumberOfExpanderReturns() const { return mNumberOfExpanderReturns; }
  int unitNumberOfAECChannels() const { return mNumberOfAECChannels; }
  int unitNumberOfFBAChannels() const { return mNumberOfFBAChannels; }
  bool hasAEC() const { return mExpansionModuleType == 1 && mExpansionModuleMode == 25; }
  bool hasFBA() const { return mExpansionModuleType == 1 && mExpansionModuleMode == 128; }
  QString dIPSwitchWarning() const { return mDIPSwitchWarning; }
  void setDIPSwitchWarning(const QString& text);
  QString dIPSwitchWarningShort() const { return mDIPSwitchWarningShort; }
  void setDIPSwitchWarningShort(const QString& text);
  QObject* userProfileManager() const;
  QObject* currentUserPermissions() const;
  cUserPermissionsQuery* CurrentUserPermissions() const { return mCurrentUserPermissions; }
  cUIUserProfileManager* UserProfileManager() const { return mUserProfileManager; }
  cDiscoveryObject* DiscoveryObject() const { return mDiscoveryObject; }
  bool isBusy() const { return mBusy; }
  bool restoringConfig() const { return false; }
  bool writingConfig() const { return false; }
  int configProgress() const { return 100; }
  bool availableUnitVersionMismatch() const { return false; }

  void ResetConnection();

  // Reports of the mixer-configuration mirror; the zone and monitoring pages take them.
  // A settled zone layout from the mixer-configuration mirror, with the zone count it
  // held before: every zone backend takes it. Virtual, so the mirror reaches it without
  // linking the unit manager (its file reader is fuzzed on its own).
  virtual void ApplyZoneConfiguration(int previousZoneCount);
  // Builds the unit's objects for these counts as after an identification, without a
  // unit to reach (the in-process path names no unit): tests and benchmarks.
  void CreateUnitObjectsUnreached(int inputs, int mixes, int micPres);
  // The mirror's report of a changed input pair: both halves follow, then the pages.
  // Virtual for the same reason as ApplyZoneConfiguration.
  virtual void InputStereoChanged(int pair, bool stereo);
  Q_INVOKABLE QList<bool> inputsStereoConfig() const;
  cParamHub* PriorityDuckerHub() const { return mPriorityDuckerHub; }
  cDirectOutFormBackend* directOutFormBackend() const { return mDirectOutFormBackend; }
  void monitorClear() {}
  void SetZoneMixConfigChangedBusy() {}
  void ClearZoneMixConfigChangedBusy() {}

 public slots:
  void ConnectToUnitWithHashedPassword(const QString& UserName, ULONG HashedPassword, bool PasswordFromKeyring);
  // The stored login when the keyring holds one, else the login dialog.
  void connectToUnitWithKeyring();
  void InitialEnquiryCompleteSlot();
  void UserProfilesReceivedSlot();
  int connectionCompletionPercent() const { return mConnectionCompletionPercent; }
  void unitConnectionCompleted();
  void unitInitialConnectionCompletedSlot();
  void HostLostComms(UWORD ConnectionId, std::string Text);
  void HostDisconnected(UWORD ConnectionId, std::string Text);
  void disconnectFromUnit();
  QString disconnectFromUnitConfirm() { return QString(); }
  void changeUser(const QString& UserName, const QString& Password);
  void setAsMainUnit();
  void PriorEventsOccurredUnit(QList<sTraceEvent> Events, bool SyncComplete);
  void EventOccurredUnit(sTraceEvent Event);
  // A patch point's source changed (on the PC or on the unit): the channel backends follow.
  // Sends the input pairs to the unit; the answer comes back as InputStereoChanged.
  void setInputsStereoConfig(QList<bool> StereoPairs);
  void PatchSourceChangedSlot(int PatchType, int IndexNumber, int SourceType, int SourceNumber, int PriorSourceType,
                              int PriorSourceNumber);
  // Name and stereo changes of the channels fold into one signal 100 ms after the first.
  void anyChannelChangedNameOrStereoStatusSlot();
  void anyChannelChangedNameOrStereoStatusCheckFinishedSlot();

 private slots:
  void CheckConnectToSpawnedOfflineUnit();
  void ReadOfflineOutput();
  void ConnectionCheckSuccess();
  void ConnectionCheckFailed();

 signals:
  void unitNameChanged();
  void userNameChanged();
  void connectedUserNameChanged();
  void unitTypeChanged();
  void unitDescriptionChanged();
  void unitColourChanged();
  void connectionStatusChanged();
  void isConnectedOfflineChanged();
  void isMainUnitChanged();
  void errorOrNotificationActiveChanged();
  void userProfileManagerChanged();
  void currentUserPermissionsChanged();
  void inputChannelBackendsNoRHSChanged();
  void zoneChannelBackendsNoRHSChanged();
  void dIPSwitchWarningChanged();
  void unitNumberOfInputsChanged();
  void unitNumberOfMixesChanged();
  void unitNumberOfMicPresChanged();
  void unitNumberOfExpanderReturnsChanged();
  void unitNumberOfAECChannelsChanged();
  void unitNumberOfFBAChannelsChanged();
  void hasAECChanged();
  void hasFBAChanged();
  void hostLostComms();
  void hostDisconnected();
  void HostDisconnectedInternalSignal(UWORD ConnectionId, std::string Text);
  void multiConfigStatusChanged();
  void isBusyChanged();
  void connectionCompletionPercentChanged();
  void restoringConfigChanged();
  void writingConfigChanged();
  void configProgressChanged();
  void availableUnitVersionMismatchChanged();
  void psu1GoodChanged();
  void psu2GoodChanged();
  void numberOfZonesChanged();
  // A channel was renamed or joined or left a stereo pair.
  void anyChannelChangedNameOrStereoStatus();
  void numberOfSpareChannelsChanged();
  void ParameterUpdatedInternalSignal();
  // The inserts of a zone (and its stereo partner) changed; the zone channel backends
  // take it as their NotifyInsertsChanged.
  void zoneInsertsChanged(int Zone);
  void ioGridChanged();
  void inputStereosChanged();
  void directOutFormBackendChanged();
  void portBBackendChanged();
  void terrixStatusBackendUnitChanged();
  void zoneStereosChanged();

 private:
  void ConnectNetworkReports();
  // Reports name the connection by id; only the unit's own connection counts.
  bool IsOwnConnection(UWORD connectionId) const;
  void CreateDiscoveryObject();
  void SetBusy(bool busy);
  // Builds the unit's objects once logged in; the mirror comes later.
  void CreateUnitObjects();
  void DestroyUnitObjects();
  void CreateSocketHubs();
  void CreatePriorityDuckerHub();
  void CreateDirectOutForm();
  void ReleaseDirectOutForm();
  // A zone's output labels ("Full Range", then one per crossover way); empty until the
  // zone channel backends exist.
  QStringList ZoneOutputLabels(int zone) const;
  void ReleaseUnitEventLogClient();
  void ReleaseMixerConfiguration();
  void SetCompletionPercent(int percent);
  void UpdateProgressFromCount();
  // A hub of the unit: "<prefix><name>" with its unit object path, or none when null.
  cParamHub* NewHub(const char* name, const char* unitObject, int parameters);
  static void DeleteHub(cParamHub*& hub);
  void AcceptIdentification();
  // The connection to the unit has ended (or the in-process unit was left).
  void HandleOwnDisconnection();
  // Ends a child start that failed, with the message shown.
  void FailOfflineStart(const QString& message);
  void ConnectToSpawnedOfflineUnit(int port);
  // Resets the progress of a new connection attempt and announces it.
  void BeginConnecting(const QString& userName, ULONG hashedPassword, const QByteArray& hostText);
  QString RecordText(const char* field) const;

  cStrovel* mOwner;
  int mUniqueId;
  QString mUnitName;
  QString mUserName;
  QString mConnectedUserName;
  int mUnitType;
  ULONG mHashedPassword;
  bool mPasswordFromKeyring;
  int mConnectionStatus;
  QString mConnectedUnitNameOrAddress;
  QByteArray mHostText;
  bool mBusy;
  bool mDisconnecting;
  bool mPendingAutoConnect;
  bool mLocalErrorActive;
  bool mLocalNotificationActive;
  bool mUnitTimeSyncNeeded;
  bool mIsMainUnit;
  int mConnectionCompletionPercent;
  int mExpectedUpdates;
  std::atomic<int> mReceivedUpdates;
  int mHardwareFailureTries;
  cDiscoveryObject* mDiscoveryObject;
  cDottedIPAddressConnectionCheck* mConnectionCheck;
  cUIUserProfileManager* mUserProfileManager;
  cEventLogClient* mUnitEventLogClient;
  cUserPermissionsQuery* mCurrentUserPermissions;
  cStrovelMixerConfigurationDiscovery* mMixerConfiguration;
  cChannelMapperManager* mChannelMapperManager;
  cAssignsHub* mAssignsHub = nullptr;
  cIOGridBackend* mIOGrid = nullptr;
  cParamHub* mOutputPolarityHub;
  cParamHub* mSocketNameHub;
  cParamHub* mMixerHub;
  tOwned<cMeteringRepeaterBase> mMeterRepeater;
  bool mMeteringLinked = false;
  cParamHub* mMixMixerHub;
  cParamHub* mExpRetMixerHub;
  cParamHub* mPriorityDuckerHub = nullptr;
  cDirectOutFormBackend* mDirectOutFormBackend = nullptr;
  cParamHub* mInputNamesHub;
  cParamHub* mZoneNamesHub;
  cParamHub* mGroupNamesHub;
  cParamHub* mPSUStatusHub;
  cParamHubBoolDriver* mPSU1Good;
  cParamHubBoolDriver* mPSU2Good;
  QQmlObjectListModel<cInputChannelBackend>* mInputChannelBackends;
  QQmlObjectListModel<cZoneChannelBackend>* mZoneChannelBackends;
  bool mNameChangePending = false;
  // Zone by zone, the expander returns of each.
  QList<cZoneExpanderCrossBackend*> mZoneExpanderCrossBackends;
  int mNumberOfInputs;
  int mNumberOfMixes;
  int mNumberOfMicPres;
  int mNumberOfLocalOutputs;
  int mNumberOfExpanderReturns;
  int mNumberOfAECChannels;
  int mNumberOfFBAChannels;
  int mExpansionModuleType;
  int mExpansionModuleMode;
  QString mDIPSwitchWarning;
  QString mDIPSwitchWarningShort;
  QString mUnitDescription;
  QColor mUnitColour;
  std::unique_ptr<cOfflineUnit> mInAppUnit;
  QProcess* mOfflineProcess;
  QSharedMemory mOfflineLock;
  int mStartupPollsLeft;
  bool mOfflinePortKnown;
  mutable char mUniqueNameBuffer[64];
  mutable QByteArray mObjectPathBuffer;
  // Option-card slot and expander ports.
  cParamHub* mPortBSocketTypeHub = nullptr;
  cChannelStatusBackend* mChannelStatusBackend = nullptr;
  cPortBBackend* mPortBBackend = nullptr;
  cTerrixStatusBackend* mTerrixStatusBackendUnit = nullptr;
  void CreateOptionCardObjects();
  void DestroyChannelStatusBackend();
  void DestroyOptionCardObjects();
};
