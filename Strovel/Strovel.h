/*
 * Publishes application state to QML through properties, and takes commands back through invokable
 * methods and slots. The list models are handed out as CONSTANT pointers, so QML keeps the pointer
 * it first read and follows row changes through the model itself. Values with a NOTIFY signal
 * refresh only when that signal is emitted, and several properties share one signal. Construction
 * is described by a table of named steps, where a null entry marks a step whose object is not
 * created. Many getters just return a field, so whoever changes the field must also emit the
 * matching signal.
 */
#pragma once
// The application object of a GUI process: what QML reaches as "strovel". Owns the unit
// list, the project state, the recent lists and settings, the local event log client
// and the per-window channel views.
#include <QColor>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "AvailableUnit.h"
#include "ChannelView.h"
#include "EventRecord.h"
#include "Keyring.h"
#include "NetObject.h"
#include "Orvix/TerrixStatusManager.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "RecentProject.h"
#include "UnitManager.h"
#include "VIDurTypes.h"

// Forward declarations are enough for the classes that appear below only as plain pointers.
// Calling into one of them, deleting it or converting it to QObject* needs the full class
// definition.
class QEvent;
class QSharedMemory;
class cEventLogClient;
// Owned services not built yet; their members stay null.
class cLibraryManager;
class cUpdaterBackend;
class cUserPermissionsQuery;
class cPEQMultiControl;
class cLevelMultiControl;
class cDelayMultiControl;
class cGateMultiControl;
class cCompMultiControl;
class cColourMultiControl;
class cLimiterMultiControl;
class cCopyResetBackend;
class cXOverGraphBackend;
class cUIConfigManager;

// The QObject side of the inheritance has to stay first in the base list, because moc requires it
// when a class has several bases. The second base adds only the status callbacks overridden below.
class cStrovel : public cQObjectCppOwned, public cTerrixStatusManagerParent {
  Q_OBJECT

  // Constants
  Q_PROPERTY(bool isDebugApp READ isDebugApp CONSTANT)
  Q_PROPERTY(bool allowFirmwareSelection READ allowFirmwareSelection CONSTANT)
  Q_PROPERTY(bool allowAECDirectRouting READ allowAECDirectRouting CONSTANT)
  Q_PROPERTY(bool isMac READ isMac CONSTANT)
  Q_PROPERTY(bool showSplashScreen READ showSplashScreen CONSTANT)
  Q_PROPERTY(bool runningOnWindows READ runningOnWindows CONSTANT)
  Q_PROPERTY(QString betaShowInfo READ betaShowInfo CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(UBYTE maxChannelNameLength READ maxChannelNameLength CONSTANT)
  Q_PROPERTY(UBYTE maxSocketNameLength READ maxSocketNameLength CONSTANT)
  // Busy and connection
  Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool connectingToUnit READ connectingToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedToUnit READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectingToUnitName READ connectingToUnitName NOTIFY connectionCompletionPercentChanged)
  Q_PROPERTY(int connectionCompletionPercent READ connectionCompletionPercent NOTIFY
                 connectionCompletionPercentChanged)
  // Configuration archives
  Q_PROPERTY(bool restoringConfig READ restoringConfig NOTIFY restoringConfigChanged)
  Q_PROPERTY(bool writingConfig READ writingConfig NOTIFY writingConfigChanged)
  Q_PROPERTY(int configProgress READ configProgress NOTIFY configProgressChanged)
  // Units
  Q_PROPERTY(QQmlObjectListModel<cUnitManager>* units READ units CONSTANT)
  Q_PROPERTY(cUnitManager* mainUnit READ mainUnit NOTIFY mainUnitChanged)
  Q_PROPERTY(bool isMultiUnit READ isMultiUnit NOTIFY isMultiUnitChanged)
  Q_PROPERTY(int mainUnitIndexInConnectedProjectUnits READ mainUnitIndexInConnectedProjectUnits NOTIFY
                 mainUnitIndexInConnectedProjectUnitsChanged)
  Q_PROPERTY(QStringList connectedProjectUnitNames READ connectedProjectUnitNames NOTIFY
                 connectedProjectUnitNamesChanged)
  Q_PROPERTY(cUnitManager* monitoredUnit READ monitoredUnit NOTIFY monitorPointInfoChanged)
  Q_PROPERTY(QString monitorPointInfo READ monitorPointInfo NOTIFY monitorPointInfoChanged)
  Q_PROPERTY(cUnitManager* pendingUnitConfirmSyncTime READ pendingUnitConfirmSyncTime NOTIFY
                 pendingUnitConfirmSyncTimeChanged)
  // Errors
  Q_PROPERTY(bool errorActive READ errorActive NOTIFY errorOrNotificationActiveChanged)
  Q_PROPERTY(bool notificationActive READ notificationActive NOTIFY errorOrNotificationActiveChanged)
  // Discovery and recent lists
  Q_PROPERTY(QQmlObjectListModel<cRecentProject>* recentProjects READ recentProjects CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableUnitsForConnection READ availableUnitsForConnection
                 CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableRecentUnits READ availableRecentUnits CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableUnitsExcludingRecent READ availableUnitsExcludingRecent
                 CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableUnitsNotInProject READ availableUnitsNotInProject CONSTANT)
  Q_PROPERTY(QStringList unavailableRecentUnits READ unavailableRecentUnits NOTIFY unavailableRecentUnitsChanged)
  Q_PROPERTY(QStringList lastConnectedUnits READ lastConnectedUnits NOTIFY lastConnectedUnitsChanged)
  // Project
  Q_PROPERTY(bool inProjectMode READ inProjectMode NOTIFY inProjectModeChanged)
  Q_PROPERTY(bool projectAutoConnecting READ projectAutoConnecting NOTIFY projectAutoConnectingChanged)
  Q_PROPERTY(QString projectName READ projectName NOTIFY projectNameChanged)
  Q_PROPERTY(QString projectLocation READ projectLocation WRITE setProjectLocation NOTIFY projectLocationChanged)
  Q_PROPERTY(QString importSource READ importSource WRITE setImportSource NOTIFY importSourceChanged)
  Q_PROPERTY(QStringList multiConfigEntries READ multiConfigEntries NOTIFY multiConfigEntriesChanged)
  Q_PROPERTY(bool projectUnitsAvailableToDisconnect READ projectUnitsAvailableToDisconnect NOTIFY
                 connectionStatusChanged)
  Q_PROPERTY(bool projectUnitsAvailableToConnect READ projectUnitsAvailableToConnect NOTIFY
                 projectUnitsAvailableToConnectChanged)
  Q_PROPERTY(bool multiConfigActiveWriting READ multiConfigActiveWriting NOTIFY multiConfigStatusChanged)
  Q_PROPERTY(bool multiConfigActiveRestoring READ multiConfigActiveRestoring NOTIFY multiConfigStatusChanged)
  // Channel views
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* primaryWindowInputViews READ primaryWindowInputViews CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* primaryWindowZoneViews READ primaryWindowZoneViews CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* secondaryWindowInputViews READ secondaryWindowInputViews CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cChannelView>* secondaryWindowZoneViews READ secondaryWindowZoneViews CONSTANT)
  Q_PROPERTY(cChannelView* primaryWindowInputView READ primaryWindowInputView NOTIFY primaryWindowInputViewChanged)
  Q_PROPERTY(cChannelView* primaryWindowZoneView READ primaryWindowZoneView NOTIFY primaryWindowZoneViewChanged)
  Q_PROPERTY(cChannelView* secondaryWindowInputView READ secondaryWindowInputView NOTIFY
                 secondaryWindowInputViewChanged)
  Q_PROPERTY(cChannelView* secondaryWindowZoneView READ secondaryWindowZoneView NOTIFY secondaryWindowZoneViewChanged)
  Q_PROPERTY(QStringList primaryWindowInputViewTitles READ primaryWindowInputViewTitles NOTIFY
                 primaryWindowInputViewTitlesChanged)
  Q_PROPERTY(QStringList primaryWindowZoneViewTitles READ primaryWindowZoneViewTitles NOTIFY
                 primaryWindowZoneViewTitlesChanged)
  Q_PROPERTY(QStringList secondaryWindowInputViewTitles READ secondaryWindowInputViewTitles NOTIFY
                 secondaryWindowInputViewTitlesChanged)
  Q_PROPERTY(QStringList secondaryWindowZoneViewTitles READ secondaryWindowZoneViewTitles NOTIFY
                 secondaryWindowZoneViewTitlesChanged)
  Q_PROPERTY(cChannelView* channelViewEditBackend READ channelViewEditBackend CONSTANT)
  // Selection and keys
  Q_PROPERTY(int selectedZone READ selectedZone NOTIFY selectedZoneChanged)
  Q_PROPERTY(int selectedInput READ selectedInput NOTIFY selectedInputChanged)
  Q_PROPERTY(int selectedGroup READ selectedGroup NOTIFY selectedGroupChanged)
  Q_PROPERTY(bool shiftKeyDown READ shiftKeyDown NOTIFY shiftKeyDownChanged)
  Q_PROPERTY(bool controlKeyDown READ controlKeyDown NOTIFY controlKeyDownChanged)
  // Owned services; null until they are built (QML tests them before use).
  Q_PROPERTY(cKeyring* keyring READ keyring CONSTANT)
  Q_PROPERTY(QObject* uiConfig READ uiConfig CONSTANT)
  Q_PROPERTY(QObject* updaterBackend READ updaterBackend NOTIFY updaterBackendChanged)
  Q_PROPERTY(QObject* libraryManager READ libraryManager NOTIFY libraryManagerChanged)
  Q_PROPERTY(QObject* copyResetBackend READ copyResetBackend NOTIFY copyResetBackendChanged)
  // Event log
  Q_PROPERTY(QList<QObject*> eventLogLocal READ eventLogLocal NOTIFY eventLogLocalChanged)

 public:
  // Properties marked CONSTANT have no signal that could make QML read them again. The model
  // pointers behind them therefore have to be in place before QML first evaluates a binding, and
  // must not be replaced later.
  cStrovel();
  ~cStrovel() override;

  // Names of the construction steps whose objects this build does not create yet.
  static QStringList PendingConstructionSteps();

  // Qt calls this only for objects on which this one was installed as an event filter. A true
  // result stops the event there; false lets it travel on to the watched object.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // cTerrixStatusManagerParent
  void TerrixDeviceStatusChanging(cTerrixStatusManager::eTerrixLocation,
                                  cTerrixStatusManager::sTerrixDeviceStatus&) override {}
  // Both status callbacks have empty bodies, so a device status reported through this interface
  // changes nothing here. The status arrives as a non-const reference and is left as the caller
  // passed it.
  void TerrixDeviceStatusChanged(cTerrixStatusManager::eTerrixLocation,
                                 cTerrixStatusManager::sTerrixDeviceStatus&) override {}

  // Constants
  bool isDebugApp() const { return false; }
  bool allowFirmwareSelection() const { return false; }
  bool allowAECDirectRouting() const { return false; }
  bool isMac() const { return false; }
  bool showSplashScreen() const { return true; }
  // A fixed answer, like isMac above: no platform test runs. The two values describe the same fact
  // and have to be changed together.
  bool runningOnWindows() const { return true; }
  QString betaShowInfo() const { return QString(); }
  // QStringLiteral builds its string at compile time, so ZMX_VERSION_TEXT must expand to a string
  // literal; a variable or a function call would not compile here.
  QString version() const { return QStringLiteral(ZMX_VERSION_TEXT); }
  // This limit and the next one are only reported to QML. Neither getter shortens or refuses a
  // longer name, so the check has to happen where the text is entered or stored.
  UBYTE maxChannelNameLength() const { return 16; }
  UBYTE maxSocketNameLength() const { return 16; }

  bool isBusy() const;
  // Runs whenever QML assigns to isBusy, as well as on direct C++ calls. Bindings on the property
  // notice a new value only through isBusyChanged.
  void setIsBusy(bool busy);
  bool connectingToUnit() const;
  bool connectedToUnit() const;
  // Shares its NOTIFY signal with connectionCompletionPercent. A new name therefore needs
  // connectionCompletionPercentChanged even if the percentage is the same as before.
  QString connectingToUnitName() const;
  int connectionCompletionPercent() const;
  bool restoringConfig() const;
  bool writingConfig() const;
  int configProgress() const;

  // Hands out the model itself, not a copy, so callers see and can alter the live list.
  QQmlObjectListModel<cUnitManager>* units() const { return mUnits; }
  cUnitManager* mainUnit() const { return mMainUnit; }
  bool isMultiUnit() const;
  int mainUnitIndexInConnectedProjectUnits() const;
  QStringList connectedProjectUnitNames() const;
  // Reads a QPointer, which turns null by itself once the unit is destroyed. That emits no signal,
  // so a QML binding learns of it only through monitorPointInfoChanged.
  cUnitManager* monitoredUnit() const { return mMonitoredUnit.data(); }
  QString monitorPointInfo() const { return mMonitorPointInfo; }
  cUnitManager* pendingUnitConfirmSyncTime() const { return mPendingUnitConfirmSyncTime.data(); }

  // Returns the flag without inverting it: a true mErrorSeen reads as an active error in QML. The
  // notification flag below works the same way, and both refresh through
  // errorOrNotificationActiveChanged.
  bool errorActive() const { return mErrorSeen; }
  bool notificationActive() const { return mNotificationSeen; }

  QQmlObjectListModel<cRecentProject>* recentProjects() const { return mRecentProjects; }
  QQmlObjectListModel<cAvailableUnit>* availableUnitsForConnection() const { return mAvailableUnitsForConnection; }
  QQmlObjectListModel<cAvailableUnit>* availableRecentUnits() const { return mAvailableRecentUnits; }
  QQmlObjectListModel<cAvailableUnit>* availableUnitsExcludingRecent() const { return mAvailableUnitsExcludingRecent; }
  QQmlObjectListModel<cAvailableUnit>* availableUnitsNotInProject() const { return mAvailableUnitsNotInProject; }
  // Returned by value, so changing the received list does not touch the field. The same goes for
  // the other string lists returned below.
  QStringList unavailableRecentUnits() const { return mUnavailableRecentUnits; }
  QStringList lastConnectedUnits() const { return mLastConnectedUnits; }

  bool inProjectMode() const { return mInProjectMode; }
  bool projectAutoConnecting() const { return mProjectAutoConnecting; }
  QString projectName() const { return mProjectName; }
  QString projectLocation() const { return mProjectLocation; }
  // The WRITE side of the property, covering the location alone; SetProjectNameAndLocation takes
  // the location together with the name.
  void setProjectLocation(const QString& location);
  QString importSource() const { return mImportSource; }
  void setImportSource(const QString& source);
  QStringList multiConfigEntries() const { return QStringList(); }
  bool projectUnitsAvailableToDisconnect() const;
  bool projectUnitsAvailableToConnect() const;
  // Needs both flags. With mMultiConfigWriting true and mMultiConfigProceeding false the result is
  // false; once the second flag is true as well, it becomes true. The restoring getter below pairs
  // the same proceeding flag with mMultiConfigRestoring.
  bool multiConfigActiveWriting() const { return mMultiConfigWriting && mMultiConfigProceeding; }
  bool multiConfigActiveRestoring() const { return mMultiConfigRestoring && mMultiConfigProceeding; }

  QQmlObjectListModel<cChannelView>* primaryWindowInputViews() const { return mPrimaryWindowInputViews; }
  QQmlObjectListModel<cChannelView>* primaryWindowZoneViews() const { return mPrimaryWindowZoneViews; }
  QQmlObjectListModel<cChannelView>* secondaryWindowInputViews() const { return mSecondaryWindowInputViews; }
  QQmlObjectListModel<cChannelView>* secondaryWindowZoneViews() const { return mSecondaryWindowZoneViews; }
  // The current view is a replaceable pointer with its own NOTIFY signal, unlike the CONSTANT
  // models above. Switching views without emitting primaryWindowInputViewChanged would leave QML
  // showing the previous one. The three getters below follow the same rule with their own signals.
  cChannelView* primaryWindowInputView() const { return mPrimaryWindowInputView; }
  cChannelView* primaryWindowZoneView() const { return mPrimaryWindowZoneView; }
  cChannelView* secondaryWindowInputView() const { return mSecondaryWindowInputView; }
  cChannelView* secondaryWindowZoneView() const { return mSecondaryWindowZoneView; }
  // Titles come from a separate string list, not from the view models. Renaming, adding or
  // removing a view shows up here only after that list is updated and its titles signal emitted.
  QStringList primaryWindowInputViewTitles() const { return mPrimaryWindowInputViewTitles; }
  QStringList primaryWindowZoneViewTitles() const { return mPrimaryWindowZoneViewTitles; }
  QStringList secondaryWindowInputViewTitles() const { return mSecondaryWindowInputViewTitles; }
  QStringList secondaryWindowZoneViewTitles() const { return mSecondaryWindowZoneViewTitles; }
  cChannelView* channelViewEditBackend() const { return mChannelViewEditBackend; }

  int selectedZone() const { return mSelectedZone; }
  int selectedInput() const { return mSelectedInput; }
  int selectedGroup() const { return mSelectedGroup; }
  bool shiftKeyDown() const { return mShiftKeyDown; }
  bool controlKeyDown() const { return mControlKeyDown; }

  cKeyring* keyring() const { return mKeyring; }
  // Returns a literal null and does not read mUIConfig. While cUIConfigManager is only forward
  // declared, its pointer cannot convert to QObject* in this header, so returning the field needs
  // the full type or a body placed elsewhere. The next three getters are in the same position.
  QObject* uiConfig() const { return nullptr; }
  QObject* updaterBackend() const { return nullptr; }
  QObject* libraryManager() const { return nullptr; }
  QObject* copyResetBackend() const { return nullptr; }

  // Copies the list but not the event objects: the entries are the same pointers that mLocalEvents
  // holds. An event object must therefore stay alive as long as a reader may still use a list it
  // got earlier.
  QList<QObject*> eventLogLocal() const { return mLocalEvents; }

  // Settings and recent lists
  Q_INVOKABLE QString getLastConnectionUserName() const;
  // An invokable, not a property, so a QML binding that calls it does not run again when
  // SetConfigDirectory is used. The caller has to ask again. This applies to audioDirectory too.
  Q_INVOKABLE QString configDirectory() const;
  Q_INVOKABLE QString audioDirectory() const;
  Q_INVOKABLE void clearRecentLists();
  Q_INVOKABLE void removeUnitFromRecent(const QString& Name);
  Q_INVOKABLE void removeProjectFromRecent(const QString& Location, const QString& Name);

  // From here down to WriteRecentProjects the methods are neither invokable nor slots, so they can
  // be called from C++ but not from QML.
  void SetLastConnectionUserName(const QString& userName);
  void SetConfigDirectory(const QString& filePath);
  void SetAudioDirectory(const QString& filePath);
  void AddToRecentUnits(const QString& unitName);
  // Location comes first and name second, the order used by all methods here that take both. Both
  // are strings, so swapped arguments compile without a warning.
  void AddToRecentProjects(const QString& location, const QString& name);
  void ReadLastConnectedUnits();
  void ReadRecentProjects();
  void WriteLastConnectedUnits();
  void WriteRecentProjects();

  // Text checks and conversions
  static ULONG HashPassword(const QString& password);
  // moc also registers a form without the defaulted argument, so QML may pass just the text.
  // AllowDomainNames is then false.
  Q_INVOKABLE bool isIPAddressValid(const QString& IPAddress, bool AllowDomainNames = false) const;
  Q_INVOKABLE bool isUnitNameValid(const QString& text) const;
  Q_INVOKABLE bool isUserNameValid(const QString& text) const;
  // The eight channel colours; an index above 7 gives index 0's colour and a trace.
  Q_INVOKABLE static QColor colourForIndex(UBYTE index);
  Q_INVOKABLE static QColor contrastColourForIndex(UBYTE index);
  Q_INVOKABLE static QList<QColor> availableLEDColours();
  Q_INVOKABLE QString UnitLocationText(cUnitManager* unit) const;

  // Projects
  Q_INVOKABLE void newProject(const QString& Location, const QString& Name);
  // QML picks between the two overloads by the arguments: a location and a name reach this one, a
  // single URL the one below.
  Q_INVOKABLE void openProject(const QString& Location, const QString& Name);
  // The project of a file inside its folder (normally its "zmx.prj").
  Q_INVOKABLE void openProject(const QUrl& Url);
  Q_INVOKABLE void addUnitToProject(const QString& UnitName, int UnitType);
  Q_INVOKABLE void removeUnitFromProject(const QString& UnitName);
  Q_INVOKABLE void projectUnitsConnect();
  Q_INVOKABLE void projectUnitsDisconnect();
  Q_INVOKABLE void closeProject();
  // Empty, or the error text.
  QString ReadProjectFile();
  QString WriteProjectFile();
  QString ProjectFilePath() const;
  // Returns a copy, so inserting keys into the result leaves mProjectDocument as it was. Qt shares
  // the data until one side is modified, which keeps plain reading cheap.
  QJsonObject ProjectDocument() const { return mProjectDocument; }
  // Rewrites the project's units when they changed.
  void UpdateProjectUnits();
  void DeleteUnitManager(cUnitManager* unit);
  // The 48 unit colours in order of preference.
  static QList<QColor> UnitColourPalette();

  // Offline units in this process, one per type across every running copy.
  Q_INVOKABLE void runOfflineVosker();
  Q_INVOKABLE void runOfflineBrindel();
  Q_INVOKABLE void runOfflineQuendle();
  void RunOffline(int unitType);
  bool TryLockOfflineUnitType(int unitType);

  // Connection and window
  Q_INVOKABLE void disconnectFromUnits();
  // Returns a text and is const, so asking for it cannot alter this object's fields;
  // disconnectFromUnits is the separate call that acts.
  Q_INVOKABLE QString disconnectFromUnitsConfirm() const;
  Q_INVOKABLE void cancelAutoconnect();
  void DisconnectFromUnitsUnlessProjectOpen();
  bool AnyUnitConnectedOffline() const;
  void AddUnitManager(cUnitManager* unit, bool updateProject);
  void SetMainUnit(cUnitManager* unit);
  void HandleUnitDisconnected(cUnitManager* unit);
  Q_INVOKABLE void closingMainWindow();

  // Files, dates and navigation
  Q_INVOKABLE QString fileNameForQUrl(const QUrl& Url) const;
  // The date comes in by const reference and the result is a new value, so a caller that ignores
  // the return value has changed nothing. The same holds for addYearsToDate.
  Q_INVOKABLE QDate addMonthsToDate(const QDate& Date, int Months) const;
  Q_INVOKABLE QDate addYearsToDate(const QDate& Date, int Years) const;
  Q_INVOKABLE void jumpToZonesConfig();

  // Unit list
  int NextUniqueId() const;
  cUnitManager* FindUnitManagerByName(const QString& unitName) const;
  // Expects the number that HashPassword produces, not the typed text; the connectToUnit slot is
  // the entry that accepts a password as text. Not invokable, so QML has to go through the slots.
  void ConnectToUnitWithHash(const QString& unitName, const QString& userName, ULONG hashedPassword,
                             bool fromKeyring);
  void FlushPendingEvents();
  // Takes the list by non-const reference, so it can alter the caller's list and needs a named
  // variable. mLocalEvents and mSuppressedLocalEvents both fit, whereas the temporary copy
  // returned by eventLogLocal() would not compile.
  static void DeleteObjectsLater(QList<QObject*>& objects);

 public slots:
  // As a public slot it can be called from QML without Q_INVOKABLE, and it can also be the target
  // of a signal connection.
  void connectToUnit(const QString& UnitName, const QString& UserName, const QString& Password);
  void connectToUnitWithKeyring(const QString& UnitName, const QString& UserName);
  // The default argument gives moc two signatures, with and without the flag. A string-based
  // connection can thus use a signal that carries only the text, while a connection by member
  // function pointer ignores defaults and needs a sender that supplies both arguments.
  void showMainDialog(const QString& dialogMessage, bool jumpToUnitTab = false);
  void groupSelected(int group);
  // Events arrive by value, so the slot works on its own list and does not depend on the sender's
  // storage. If the connection is queued, the list type must be known to Qt's meta-type system or
  // the call cannot be delivered.
  void PriorEventsOccurredLocal(QList<sTraceEvent> Events, bool SyncComplete);
  void EventOccurredLocal(sTraceEvent Event);
  // This slot and the three after it take no arguments, so a signal of any signature can drive
  // them. What changed is not passed in and has to be worked out from current state.
  void AvailableUnitsForConnectionChangedSlot();
  void CheckUnitsAfterConnectionStatusChange();
  void CheckMeteringStatus();
  void CheckUnitsAfterLostCommsOrDisconnected();

 signals:
  // A NOTIFY signal such as this one has to be emitted after the value has changed. QML calls the
  // getter as soon as the signal arrives, and an early emit would make it read the old value
  // again.
  void isBusyChanged();
  void projectAutoConnectingChanged();
  void isMultiUnitChanged();
  void showMainDialogSignal(QString dialogMessage, bool jumpToUnitTab = false);
  void showUserLoginDialogSignal(QString unitName, QString userName);
  void jumpToZonesConfigSignal();
  void jumpToUnitTabSignal();
  void forceViewToLatestErrorOrNotification(bool isError, bool isUnit);
  void forceViewToLatestNotification();
  void forceViewToConnectionStatus();
  void selectedZoneChanged();
  void selectedInputChanged();
  void selectedGroupChanged();
  void lastConnectedUnitsChanged();
  void unavailableRecentUnitsChanged();
  // No property names this as its NOTIFY signal, since the available-unit models are CONSTANT.
  // Emitting it reaches only handlers connected to it and does not refresh bindings on those
  // models.
  void availableUnitsChanged();
  void localEventOccurred();
  void shiftKeyDownChanged();
  void controlKeyDownChanged();
  void updaterBackendChanged();
  void isConnectedOfflineChanged();
  void oldEventsSuppressed();
  void eventLogUnitChanged();
  void eventLogLocalChanged();
  void forceCloseAllPopups();
  void libraryManagerChanged();
  void connectionCompletionPercentChanged();
  void mainUnitChanged();
  // Refreshes three properties at once: connectingToUnit, connectedToUnit and
  // projectUnitsAvailableToDisconnect. The counterpart projectUnitsAvailableToConnect listens to
  // its own signal, so an event that affects both directions needs both signals.
  void connectionStatusChanged();
  void inProjectModeChanged();
  void projectNameChanged();
  void projectLocationChanged();
  void importSourceChanged();
  void restoringConfigChanged();
  void writingConfigChanged();
  void configProgressChanged();
  void anyChannelChangedNameOrStereoStatus();
  void mainUnitIndexInConnectedProjectUnitsChanged();
  void connectedProjectUnitNamesChanged();
  void multiConfigEntriesChanged();
  void multiConfigStatusChanged();
  void projectUnitsAvailableToConnectChanged();
  void primaryWindowFilteredInputChannelsChanged();
  void primaryWindowFilteredZoneChannelsChanged();
  void secondaryWindowFilteredInputChannelsChanged();
  void secondaryWindowFilteredZoneChannelsChanged();
  void primaryWindowInputViewTitlesChanged();
  void primaryWindowInputViewIndexChanged();
  void secondaryWindowInputViewTitlesChanged();
  void secondaryWindowInputViewIndexChanged();
  void primaryWindowZoneViewTitlesChanged();
  void primaryWindowZoneViewIndexChanged();
  void secondaryWindowZoneViewTitlesChanged();
  void secondaryWindowZoneViewIndexChanged();
  void primaryWindowInputViewChanged();
  void primaryWindowZoneViewChanged();
  void secondaryWindowInputViewChanged();
  void secondaryWindowZoneViewChanged();
  void copyResetBackendChanged();
  // Serves monitoredUnit and monitorPointInfo together. Set both fields before emitting, or QML
  // may combine the new unit with the old text.
  void monitorPointInfoChanged();
  void pendingUnitConfirmSyncTimeChanged();
  void deviceLogSignal(QString logText);
  void errorOrNotificationActiveChanged();
  void closingMainWindowSignal();

 private:
  // One row of the construction table: a label and the member function that does the work. The
  // pointer has to be tested before it is called through an object, because calling a null member
  // function pointer is undefined behaviour.
  struct sConstructionStep {
    const char* name;
    void (cStrovel::*create)();  // null: not built yet
  };
  // Declared without a size, so code that sees only this header cannot use sizeof or a range-based
  // loop on it; counting rows works only after the definition. Row order matters, as a step may
  // use only what earlier rows have created.
  static const sConstructionStep CONSTRUCTION_STEPS[];

  // Construction steps, in order.
  void ConnectOwnSignals();
  // Fits the table because it takes no arguments and returns nothing. A step with any other
  // signature would not convert to the create pointer.
  void CreateLocalEventLogClient();
  void CreateKeyring();
  void ConnectUnitFinder();
  void CreateRecentProjectsAndUnitModels();
  void CreateUserPermissionsQuery();
  void CreateChannelViewModels();

  void UpdateAvailableUnitsNotInProject();
  // Takes both parts in one call, so name and location can change as a pair. projectNameChanged
  // and projectLocationChanged are separate signals, and a handler of the first may already read
  // the other value.
  void SetProjectNameAndLocation(const QString& location, const QString& name);
  void EnterProjectMode();
  void ClearUnitsAndLeaveProject();
  // Connects the next pending project unit, or disconnects the next connected one.
  void RunProjectAutoConnection();
  bool IsUnitAvailableForConnection(const QString& unitName) const;
  // Writes lines to a file of the persistent folder through a save file.
  static void WriteLines(const QString& filePath, const QStringList& lines);
  static QStringList ReadLines(const QString& filePath);

  // Like the other plain numbers, flags and raw pointers below, this has no initial value here.
  // The constructor has to set each of them, since reading one that was left out gives an
  // indeterminate value.
  bool mBusy;
  int mSelectedZone;
  int mSelectedInput;
  int mSelectedGroup;
  QStringList mLastConnectedUnits;
  // The only member held through tOwned. The other services and the models are raw pointers, which
  // free nothing when this object goes, so each of those objects needs a QObject parent or an
  // explicit delete.
  tOwned<cEventLogClient> mLocalEventLogClient;
  QList<QObject*> mLocalEvents;
  // Kept apart from mLocalEvents and not returned by eventLogLocal, so QML does not see these
  // entries through that property. Moving one across calls for eventLogLocalChanged.
  QList<QObject*> mSuppressedLocalEvents;
  bool mShiftKeyDown;
  bool mControlKeyDown;
  QQmlObjectListModel<cRecentProject>* mRecentProjects;
  QQmlObjectListModel<cAvailableUnit>* mAvailableUnitsForConnection;
  QQmlObjectListModel<cAvailableUnit>* mAvailableRecentUnits;
  QQmlObjectListModel<cAvailableUnit>* mAvailableUnitsExcludingRecent;
  QQmlObjectListModel<cAvailableUnit>* mAvailableUnitsNotInProject;
  QStringList mUnavailableRecentUnits;
  bool mInProjectMode;
  bool mProjectClosing;
  QString mProjectName;
  QString mProjectLocation;
  QJsonObject mProjectDocument;
  bool mProjectAutoConnecting;
  bool mDisconnectRequested;
  bool mMultiConfigRestoring;
  bool mMultiConfigWriting;
  // Common to writing and restoring: clearing it makes both active getters return false, whichever
  // of the two other flags is set. A change here therefore needs multiConfigStatusChanged, the
  // signal both properties share.
  bool mMultiConfigProceeding;
  QString mMultiConfigName;
  QString mImportSource;
  cKeyring* mKeyring;
  QQmlObjectListModel<cUnitManager>* mUnits;
  // A raw pointer, unlike mMonitoredUnit, so it does not clear itself when the unit is destroyed.
  // It has to be moved to another unit or set to null before the current one is deleted, or
  // mainUnit() would return a dangling pointer.
  cUnitManager* mMainUnit;
  cLibraryManager* mLibraryManager;
  // A QSharedMemory segment is visible to other processes under its key, and creating one that
  // already exists fails. The object has to live as long as the claim, because destroying it
  // detaches this process from the segment.
  QSharedMemory* mOfflineLock;
  QObject* mHelpViewer;
  cUpdaterBackend* mUpdaterBackend;
  cUserPermissionsQuery* mUserPermissionsQuery;
  QQmlObjectListModel<cChannelView>* mPrimaryWindowInputViews;
  QQmlObjectListModel<cChannelView>* mPrimaryWindowZoneViews;
  QQmlObjectListModel<cChannelView>* mSecondaryWindowInputViews;
  QQmlObjectListModel<cChannelView>* mSecondaryWindowZoneViews;
  QStringList mPrimaryWindowInputViewTitles;
  // The position is stored apart from the view pointer, and each has its own changed signal.
  // Selecting another view means updating both, or they would disagree about which one is shown.
  int mPrimaryWindowInputViewIndex;
  QStringList mPrimaryWindowZoneViewTitles;
  int mPrimaryWindowZoneViewIndex;
  QStringList mSecondaryWindowInputViewTitles;
  int mSecondaryWindowInputViewIndex;
  QStringList mSecondaryWindowZoneViewTitles;
  int mSecondaryWindowZoneViewIndex;
  // This pointer and the three after it do not notice when a view is deleted. Before a view is
  // removed from its model and destroyed, any of them that refers to it must be redirected.
  cChannelView* mPrimaryWindowInputView;
  cChannelView* mPrimaryWindowZoneView;
  cChannelView* mSecondaryWindowInputView;
  cChannelView* mSecondaryWindowZoneView;
  cChannelView* mChannelViewEditBackend;
  cPEQMultiControl* mPEQMultiControl;
  cLevelMultiControl* mLevelMultiControl;
  cDelayMultiControl* mDelayMultiControl;
  cGateMultiControl* mGateMultiControl;
  cCompMultiControl* mCompMultiControl;
  cColourMultiControl* mColourMultiControl;
  cLimiterMultiControl* mLimiterMultiControl;
  cCopyResetBackend* mCopyResetBackend;
  // A QPointer, so deleting the unit leaves null here and not a stale address. The text in
  // mMonitorPointInfo is not cleared along with it and has to be reset separately.
  QPointer<cUnitManager> mMonitoredUnit;
  QString mMonitorPointInfo;
  cXOverGraphBackend* mPrimaryWindowXoverGraphBackend;
  cXOverGraphBackend* mSecondaryWindowXoverGraphBackend;
  bool mDestroying;
  cUIConfigManager* mUIConfig;
  // Guarded in the same way: if the unit disappears while its confirmation is pending, the getter
  // returns null. Code that handles the answer has to test for that first.
  QPointer<cUnitManager> mPendingUnitConfirmSyncTime;
  bool mErrorSeen;
  bool mNotificationSeen;
};
