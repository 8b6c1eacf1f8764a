#pragma once
// The session with one unit: finds it by name or dotted address, identifies it, logs in
// against its user profiles, keeps the connection state and busy flags, and reports lost
// communication and disconnection. A good login has the session's mirror make the
// unit's objects; the end of the connection tears them down.
#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QString>
#include <memory>
#include <string>

#include "EventLogItem.h"
#include "EventRecord.h"
#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "VIDurTypes.h"

class cConnectionProgress;
class cDottedIPAddressConnectionCheck;
class cEventLogClient;
class cGridSelectionTabsBackend;
class cOfflineRunner;
class cProjectUnit;
class cStrovel;
class cUnitConfigArchive;
class cUnitIdentity;
class cUnitLogin;
class cUnitMirror;

class cUnitManager : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitManager)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_MOC_INCLUDE("OfflineRunner.h")
  Q_MOC_INCLUDE("ProjectUnit.h")
  Q_MOC_INCLUDE("UnitIdentity.h")
  Q_MOC_INCLUDE("UnitConfigArchive.h")
  Q_MOC_INCLUDE("UnitLogin.h")
  Q_MOC_INCLUDE("UnitMirror.h")
  Q_PROPERTY(int uniqueId READ uniqueId CONSTANT)
  Q_PROPERTY(QString unitName READ unitName NOTIFY unitNameChanged)
  Q_PROPERTY(QString connectedUnitNameOrAddress READ connectedUnitNameOrAddress NOTIFY unitNameChanged)
  Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
  Q_PROPERTY(QString connectedUserName READ connectedUserName NOTIFY connectedUserNameChanged)
  Q_PROPERTY(int unitType READ unitType NOTIFY unitTypeChanged)
  Q_PROPERTY(int connectedUnitType READ unitType WRITE setConnectedUnitType NOTIFY unitTypeChanged)
  Q_PROPERTY(QString unitTypeString READ unitTypeString NOTIFY unitTypeChanged)
  Q_PROPERTY(int connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectionStatusString READ connectionStatusString NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectingToUnit READ connectingToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedToUnit READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedUnitHasPlayback READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool isConnectedOffline READ isConnectedOffline NOTIFY isConnectedOfflineChanged)
  Q_PROPERTY(bool isMainUnit READ isMainUnit NOTIFY isMainUnitChanged)
  Q_PROPERTY(bool isBusy READ isBusy WRITE SetBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool availableForConnection READ availableForConnection NOTIFY availableForConnectionChanged)
  Q_PROPERTY(bool availableForIPConnection READ availableForIPConnection NOTIFY availableForIPConnectionChanged)
  Q_PROPERTY(bool availableUnitVersionMismatch READ availableUnitVersionMismatch NOTIFY
                 availableUnitVersionMismatchChanged)
  Q_PROPERTY(bool availableUnitIsLaterVersionThanMe READ availableUnitIsLaterVersionThanMe NOTIFY
                 availableUnitIsLaterVersionThanMeChanged)
  Q_PROPERTY(QString availableUnitVersionString READ availableUnitVersionString NOTIFY
                 availableUnitVersionStringChanged)
  Q_PROPERTY(bool availableUnitTypeMismatch READ availableUnitTypeMismatch NOTIFY availableUnitTypeMismatchChanged)
  Q_PROPERTY(QString availableUnitTypeString READ availableUnitTypeString NOTIFY availableUnitTypeStringChanged)
  Q_PROPERTY(int connectionCompletionPercent READ connectionCompletionPercent NOTIFY
                 connectionCompletionPercentChanged)
  Q_PROPERTY(QObject* currentUserPermissions READ currentUserPermissions NOTIFY currentUserPermissionsChanged)
  Q_PROPERTY(cUnitLogin* login READ login CONSTANT)
  Q_PROPERTY(cProjectUnit* project READ project CONSTANT)
  Q_PROPERTY(cUnitIdentity* identity READ identity CONSTANT)
  Q_PROPERTY(cUnitConfigArchive* config READ config CONSTANT)
  Q_PROPERTY(cOfflineRunner* offline READ offline CONSTANT)
  Q_PROPERTY(cUnitMirror* mirror READ mirror CONSTANT)
  Q_PROPERTY(QList<QObject*> eventLogUnit READ eventLogUnit NOTIFY eventLogUnitChanged)

 public:
  // Connection status values.
  enum { STATUS_NOT_CONNECTED = 0, STATUS_CONNECTING = 1, STATUS_CONNECTED = 2 };
  // Hardware-failure reports wait at most this many seconds for the unit's prior events.
  static const int HARDWARE_FAILURE_EVENT_TRIES = 30;
  static const int HARDWARE_FAILURE_RETRY_MS = 1000;

  // owner may be null (tests and benchmarks).
  cUnitManager(cStrovel* owner, int uniqueId, const QString& unitName, const QString& userName, int unitType);
  ~cUnitManager() override;

  cStrovel* Owner() const { return mOwner; }
  int uniqueId() const { return mUniqueId; }
  QString unitName() const { return mUnitName; }
  QString connectedUnitNameOrAddress() const { return mConnectedUnitNameOrAddress; }
  QString userName() const { return mUserName; }
  QString connectedUserName() const { return mConnectedUserName; }
  ULONG HashedPassword() const { return mHashedPassword; }
  int unitType() const { return mUnitType; }
  // Keys and LEDs of the unit's front panel: 8 on a 32-channel unit, 4 on a 16-channel one.
  Q_INVOKABLE int numberOfFrontPanelSwitchesAndLEDs() const { return FrontPanelSwitchesAndLEDs(mUnitType); }
  static int FrontPanelSwitchesAndLEDs(int unitType);
  QString unitTypeString() const;
  // Changes the type of a unit that is not connected; its offline data goes.
  void setConnectedUnitType(int unitType);
  int connectionStatus() const { return mConnectionStatus; }
  QString connectionStatusString() const;
  bool connectingToUnit() const { return mConnectionStatus == STATUS_CONNECTING; }
  bool connectedToUnit() const { return mConnectionStatus == STATUS_CONNECTED; }
  // Connected to a unit running in this process or in an offline child.
  bool isConnectedOffline() const;
  bool isMainUnit() const { return mIsMainUnit; }
  void SetIsMainUnit(bool isMain);
  bool isBusy() const { return mBusy; }
  void SetBusy(bool busy);
  // A zone layout change is on its way: busy until the unit reports the settled layout.
  void SetZoneMixConfigChangedBusy();
  void ClearZoneMixConfigChangedBusy();
  bool ZoneMixConfigChanged() const { return mZoneMixConfigChanged; }
  // The unit clock differs from the PC's: the user is to be offered a sync.
  void FlagUnitTimeSyncNeeded();
  void ClearUnitTimeSyncNeeded() { mUnitTimeSyncNeeded = false; }
  bool UnitTimeSyncNeeded() const { return mUnitTimeSyncNeeded; }

  // What discovery knows of the unit, set by the application.
  bool availableForConnection() const { return mAvailableForConnection; }
  void SetAvailableForConnection(bool available);
  // Nothing sets it.
  bool availableForIPConnection() const { return false; }
  bool availableUnitVersionMismatch() const { return mAvailableVersionMismatch; }
  bool availableUnitIsLaterVersionThanMe() const { return mAvailableLaterVersion; }
  QString availableUnitVersionString() const { return mAvailableVersionString; }
  bool availableUnitTypeMismatch() const { return mAvailableTypeMismatch; }
  QString availableUnitTypeString() const { return mAvailableTypeString; }
  void SetAvailableUnitInfo(bool versionMismatch, bool laterVersion, const QString& versionString, bool typeMismatch,
                            const QString& typeString);
  void SetAutoConnect(bool autoConnect);

  // The unit keeps 16 characters of a new name; the PC stores the whole trimmed text.
  Q_INVOKABLE bool canChangeUnitName(const QString& UnitNameTo) const;
  Q_INVOKABLE void changeUnitName(const QString& UnitNameTo, bool RebootIfConnected);
  Q_INVOKABLE void changeUnitName(const QString& UnitNameTo) { changeUnitName(UnitNameTo, false); }
  Q_INVOKABLE bool canChangeUserName(const QString& UserNameTo) const;
  Q_INVOKABLE void changeUserName(const QString& UserNameTo);
  // An offline unit is not rebooted; the session disconnects in every case.
  Q_INVOKABLE void requestUnitRestart();
  // Popups of numbers and of the unit's tracks; QML owns what they return.
  Q_INVOKABLE cGridSelectionTabsBackend* createGenericNumberedGridSelection(QObject* ResultObject,
                                                                            const QString& Title, int GridID, int Min,
                                                                            int Max, int Columns, int CurrentValue,
                                                                            bool EvenOnly, int MinWidth);
  // Sets the unit's clock from the PC's: UTC for a unit that uses a time zone, else the
  // PC's local time.
  Q_INVOKABLE void syncUnitToLocalTime();
  struct sClockFields {
    int year, month, day, hour, minute, second;
  };
  static sClockFields UnitClockFields(bool unitUsesTimeZone, const QDateTime& utcNow);
  Q_INVOKABLE cGridSelectionTabsBackend* createTrackGridSelection(QObject* ResultObject, int GridID,
                                                                  int CurrentUniqueIndex);
  int connectionCompletionPercent() const;
  QObject* currentUserPermissions() const;
  cUnitLogin* login() const { return mLogin; }
  cProjectUnit* project() const { return mProject; }
  cUnitIdentity* identity() const { return mIdentity; }
  cUnitConfigArchive* config() const { return mConfig; }
  cOfflineRunner* offline() const { return mOffline; }
  cUnitMirror* mirror() const { return mMirror; }
  bool isDisconnecting() const { return mDisconnecting; }
  // The unit's events: shown, and moved aside by the unit's suppression markers. They
  // outlive the connection.
  QList<QObject*> eventLogUnit() const { return mEvents.Shown(); }
  const cEventLogList& EventLog() const { return mEvents; }
  // The client of the unit's "Event Log Server", made when there is none and the unit
  // is not in this process.
  void EnsureUnitEventLogClient();
  // The unit logs a suppression marker; both flags are cleared.
  void SuppressOldEvents();

  // Leaves the project (its offline data with it) and disconnects.
  Q_INVOKABLE void deleteUnit();
  // New network settings for the connected unit, sent only when one differs from what
  // the unit reported. Each text is cut to 15 characters; a text that is not an address
  // (or, with DHCP off, a missing address, mask or gateway) is traced and nothing is sent.
  Q_INVOKABLE void changeNetworkConfig(bool DHCPEnabled, const QString& NewIPAddress, const QString& NewSubnetMask,
                                       const QString& NewGateway, const QString& NewDNS1, const QString& NewDNS2);
  void ResetConnection();

 public slots:
  void ConnectToUnitWithHashedPassword(const QString& UserName, ULONG HashedPassword, bool PasswordFromKeyring);
  // The stored login when the keyring holds one, else the login dialog.
  void connectToUnitWithKeyring();
  void disconnectFromUnit();
  void ClearLocalErrorOrNotification();
  bool LocalErrorActive() const { return mErrorActive; }
  bool LocalNotificationActive() const { return mNotificationActive; }
  void EventOccurredUnit(sTraceEvent Event);
  void PriorEventsOccurredUnit(QList<sTraceEvent> Events, bool Final);
  QString disconnectFromUnitConfirm() { return QString(); }
  void changeUser(const QString& UserName, const QString& Password);
  void setAsMainUnit();
  void HostLostComms(UWORD ConnectionId, std::string Text);
  void HostDisconnected(UWORD ConnectionId, std::string Text);

 signals:
  void unitNameChanged();
  void userNameChanged();
  void connectedUserNameChanged();
  void unitTypeChanged();
  void connectionStatusChanged();
  void isConnectedOfflineChanged();
  void isMainUnitChanged();
  void isBusyChanged();
  void connectionCompletionPercentChanged();
  void currentUserPermissionsChanged();
  void hostLostComms();
  void hostDisconnected();
  void unitTimeSyncNeededSignal();
  void availableForConnectionChanged();
  void availableForIPConnectionChanged();
  void availableUnitVersionMismatchChanged();
  void availableUnitIsLaterVersionThanMeChanged();
  void availableUnitVersionStringChanged();
  void availableUnitTypeMismatchChanged();
  void availableUnitTypeStringChanged();
  void eventLogUnitChanged();
  void unitEventOccurred();
  void oldEventsSuppressed();
  void errorOrNotificationActiveChanged();

 private:
  // Whether the end of connection `connectionId` reported now is the end of this
  // session's connection (and not of an earlier one whose id it reuses).
  bool IsOwnConnectionEnd(UWORD connectionId) const;
  void BeginConnecting(const QString& userName, ULONG hashedPassword, const QByteArray& hostText);
  void CheckConnection();
  void InitialEnquiryComplete();
  void AcceptIdentification();
  void UserProfilesReceived();
  void ConnectToChild(int port);
  void UnitConnectionCompleted();
  // The connection to the unit has ended (or the in-process unit was left).
  void HandleOwnDisconnection();
  void ShowDialog(const QString& message, bool jumpToUnitTab);
  // Lists the event; a suppression marker moves the shown events aside and clears the
  // flags. Returns the item.
  const cEventLogItem* TakeEvent(const sTraceEvent& event);
  void RaiseFlag(const cEventLogItem& item);
  void ReleaseUnitEventLogClient();

  cStrovel* mOwner;
  int mUniqueId;
  QString mUnitName;
  QString mUserName;
  QString mConnectedUserName;
  int mUnitType;
  ULONG mHashedPassword = 0;
  bool mPasswordFromKeyring = false;
  int mConnectionStatus = STATUS_NOT_CONNECTED;
  QString mConnectedUnitNameOrAddress;
  bool mBusy = false;
  bool mZoneMixConfigChanged = false;
  // Cleared whenever the unit's objects are made or go.
  bool mUnitTimeSyncNeeded = false;
  bool mDisconnecting = false;
  bool mIsMainUnit = false;
  bool mAvailableForConnection = false;
  bool mAvailableVersionMismatch = false;
  bool mAvailableLaterVersion = false;
  QString mAvailableVersionString;
  bool mAvailableTypeMismatch = false;
  QString mAvailableTypeString;
  int mHardwareFailureTries = 0;
  cConnectionProgress* mProgress;
  cUnitLogin* mLogin;
  cProjectUnit* mProject;
  cUnitIdentity* mIdentity;
  cOfflineRunner* mOffline;
  cUnitMirror* mMirror;
  std::unique_ptr<cDottedIPAddressConnectionCheck> mConnectionCheck;
  tOwnedLater<cEventLogClient> mUnitEventLogClient;
  cEventLogList mEvents;
  bool mErrorActive = false;
  bool mNotificationActive = false;
  cUnitConfigArchive* mConfig = nullptr;
};
