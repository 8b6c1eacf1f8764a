#pragma once
// The application object of a GUI process, what QML reaches as "strovel": the
// application's state (busy, errors, selection, keys), its dialogs, and the objects that
// hold the rest: the units (unitList), the projects, the recent lists and settings, the
// channel views, the PC's own event log, the text checks and the keyring.
#include <QDate>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "LibraryManager.h"
#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "UpdaterBackend.h"
#include "VIDurTypes.h"

class cChannelViews;
class cCompMultiControl;
class cHelpViewer;
class cKeyring;
class cLibraryManager;
class cLocalEventLog;
class cProjects;
class cRecentLists;
class cTextChecks;
class cUnitList;
class cUpdaterBackend;

class QQmlEngine;

// QML reaches the shell as the singleton "Strovel" of the module (QmlForeignTypes.h).
class cStrovel : public cQObjectCppOwned {
  Q_OBJECT
  Q_MOC_INCLUDE("ChannelViews.h")
  Q_MOC_INCLUDE("CompMultiControl.h")
  Q_MOC_INCLUDE("Keyring.h")
  Q_MOC_INCLUDE("LocalEventLog.h")
  Q_MOC_INCLUDE("Projects.h")
  Q_MOC_INCLUDE("RecentLists.h")
  Q_MOC_INCLUDE("TextChecks.h")
  Q_MOC_INCLUDE("UnitList.h")
  Q_MOC_INCLUDE("UpdaterBackend.h")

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
  // State
  Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool errorActive READ errorActive NOTIFY errorOrNotificationActiveChanged)
  Q_PROPERTY(bool notificationActive READ notificationActive NOTIFY errorOrNotificationActiveChanged)
  Q_PROPERTY(int selectedZone READ selectedZone NOTIFY selectedZoneChanged)
  Q_PROPERTY(int selectedInput READ selectedInput NOTIFY selectedInputChanged)
  Q_PROPERTY(int selectedGroup READ selectedGroup NOTIFY selectedGroupChanged)
  Q_PROPERTY(bool shiftKeyDown READ shiftKeyDown NOTIFY shiftKeyDownChanged)
  Q_PROPERTY(bool controlKeyDown READ controlKeyDown NOTIFY controlKeyDownChanged)
  // Owned objects; the services not built yet are null.
  Q_PROPERTY(cUnitList* unitList READ unitList CONSTANT)
  // The main window's pages, in tab order (PageTable.h).
  Q_PROPERTY(QVariantList pages READ pages CONSTANT)
  Q_PROPERTY(cProjects* projects READ projects CONSTANT)
  Q_PROPERTY(cRecentLists* recent READ recent CONSTANT)
  Q_PROPERTY(cChannelViews* channelViews READ channelViews CONSTANT)
  Q_PROPERTY(cLocalEventLog* eventLog READ eventLog CONSTANT)
  Q_PROPERTY(cTextChecks* texts READ texts CONSTANT)
  Q_PROPERTY(cKeyring* keyring READ keyring CONSTANT)
  Q_PROPERTY(QObject* uiConfig READ nothing CONSTANT)
  Q_PROPERTY(cUpdaterBackend* updaterBackend READ updaterBackend NOTIFY updaterBackendChanged)
  Q_PROPERTY(cLibraryManager* libraryManager READ libraryManager NOTIFY libraryManagerChanged)
  Q_PROPERTY(QObject* copyResetBackend READ nothing NOTIFY copyResetBackendChanged)
  Q_PROPERTY(QObject* peqMultiControl READ nothing CONSTANT)
  Q_PROPERTY(QObject* levelMultiControl READ nothing CONSTANT)
  Q_PROPERTY(QObject* delayMultiControl READ nothing CONSTANT)
  Q_PROPERTY(QObject* gateMultiControl READ nothing CONSTANT)
  Q_PROPERTY(cCompMultiControl* compMultiControl READ compMultiControl CONSTANT)
  Q_PROPERTY(QObject* colourMultiControl READ nothing CONSTANT)
  Q_PROPERTY(QObject* limiterMultiControl READ nothing CONSTANT)
  Q_PROPERTY(QObject* primaryWindowXoverGraphBackend READ nothing CONSTANT)
  Q_PROPERTY(QObject* secondaryWindowXoverGraphBackend READ nothing CONSTANT)

 public:
  // The shell the engine's QML sees as "Strovel": set before the engine loads a document.
  static void ShowIn(QQmlEngine* engine, cStrovel* strovel);
  // The shell ShowIn gave the engine, which the engine does not own.
  static cStrovel* ShownIn(QQmlEngine* engine);
  // A jump to a unit that is not the main unit signals this long after switching.
  static constexpr int MAIN_UNIT_SWITCH_MS = 100;

  cStrovel();
  ~cStrovel() override;

  // Names of the construction steps whose objects this build does not create yet.
  static QStringList PendingConstructionSteps();
  static ULONG HashPassword(const QString& password);

  bool eventFilter(QObject* watched, QEvent* event) override;

  bool isDebugApp() const { return false; }
  bool allowFirmwareSelection() const { return false; }
  bool allowAECDirectRouting() const { return false; }
  bool isMac() const { return false; }
  bool showSplashScreen() const { return true; }
  bool runningOnWindows() const { return true; }
  QString betaShowInfo() const { return QString(); }
  QString version() const { return QStringLiteral(ZMX_VERSION_TEXT); }
  UBYTE maxChannelNameLength() const { return 16; }
  UBYTE maxSocketNameLength() const { return 16; }

  // Busy on its own or while any unit is.
  bool isBusy() const;
  void setIsBusy(bool busy);
  // The PC's flag or any unit's.
  bool errorActive() const;
  bool notificationActive() const;
  int selectedZone() const { return mSelectedZone; }
  int selectedInput() const { return mSelectedInput; }
  int selectedGroup() const { return mSelectedGroup; }
  bool shiftKeyDown() const { return mShiftKeyDown; }
  bool controlKeyDown() const { return mControlKeyDown; }
  cUnitList* unitList() const { return mUnitList; }
  cProjects* projects() const { return mProjects; }
  cRecentLists* recent() const { return mRecent; }
  cChannelViews* channelViews() const { return mChannelViews; }
  cCompMultiControl* compMultiControl() const { return mCompMultiControl; }
  cLocalEventLog* eventLog() const { return mEventLog; }
  cTextChecks* texts() const { return mTexts; }
  cKeyring* keyring() const { return mKeyring; }
  cUpdaterBackend* updaterBackend() const { return mUpdaterBackend.get(); }
  cLibraryManager* libraryManager() const { return mLibraryManager.get(); }
  QVariantList pages() const;
  QObject* nothing() const { return nullptr; }

  Q_INVOKABLE void closingMainWindow();
  // The help window, made on the first request: at its current page, or at a page of the
  // help folder ("Unit.htm"; an empty page keeps the current one).
  Q_INVOKABLE void showHelp();
  Q_INVOKABLE void showHelpContext(const QString& page);
  // Starts another copy of the program, detached, in this one's environment.
  Q_INVOKABLE void launchAdditionalInstance();
  // Closes the open multi-channel editors (none is built yet).
  Q_INVOKABLE void closeMultiControls();
  cHelpViewer* HelpViewer() const { return mHelpViewer; }
  // The process id of the last copy launchAdditionalInstance started; 0 when none.
  qint64 LastLaunchedInstance() const { return mLastLaunchedInstance; }
  // The program launchAdditionalInstance starts, when not this one (a test's).
  void SetInstanceProgram(const QString& program) { mInstanceProgram = program; }
  Q_INVOKABLE void jumpToZonesConfig() { emit jumpToZonesConfigSignal(); }
  // Opens the window's keyring dialogs at their management popup.
  Q_INVOKABLE void showKeyringManager() { emit showKeyringManagerSignal(); }
  // Hides the events logged so far, on the PC and on every unit.
  Q_INVOKABLE void suppressOldEvents();
  // Shows the latest error, else the latest notification, of the PC or of a unit.
  Q_INVOKABLE void jumpToErrorOrNotification();
  // Every event of the PC and the connected units into one text file.
  Q_INVOKABLE void writeEventLogs(QUrl Location);
  // The text writeEventLogs writes.
  QByteArray EventLogsText() const;

 public slots:
  void showMainDialog(const QString& dialogMessage, bool jumpToUnitTab = false);
  void groupSelected(int group);
  // The units' channels, names or pairs changed: the filtered views follow.
  void ChannelListsChanged();

 signals:
  void isBusyChanged();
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
  void shiftKeyDownChanged();
  void controlKeyDownChanged();
  void updaterBackendChanged();
  void isConnectedOfflineChanged();
  void oldEventsSuppressed();
  void eventLogUnitChanged();
  void forceCloseAllPopups();
  void libraryManagerChanged();
  void anyChannelChangedNameOrStereoStatus();
  void copyResetBackendChanged();
  void deviceLogSignal(QString logText);
  void errorOrNotificationActiveChanged();
  void closingMainWindowSignal();
  // The program's own, after the fixed ones.
  void showKeyringManagerSignal();

 private:
  struct sConstructionStep {
    const char* name;
    void (cStrovel::*create)();  // null: not built yet
  };
  static const sConstructionStep CONSTRUCTION_STEPS[];
  void CreateLocalEventLog();
  void CreateKeyring();
  void CreateRecentLists();
  void CreateUnitList();
  void CreateProjects();
  void CreateUpdaterBackend();
  void CreateLibraryManager();
  void CreateChannelViews();
  void CreateCompMultiControl();

  bool mBusy = false;
  int mSelectedZone = 0;
  int mSelectedInput = 0;
  int mSelectedGroup = 0;
  bool mShiftKeyDown = false;
  bool mControlKeyDown = false;
  cLocalEventLog* mEventLog = nullptr;
  cKeyring* mKeyring = nullptr;
  cRecentLists* mRecent = nullptr;
  cUnitList* mUnitList = nullptr;
  cProjects* mProjects = nullptr;
  tOwnedUpdater mUpdaterBackend;
  tOwnedLater<cLibraryManager> mLibraryManager;
  cChannelViews* mChannelViews = nullptr;
  cCompMultiControl* mCompMultiControl = nullptr;
  cTextChecks* mTexts = nullptr;
  cHelpViewer* mHelpViewer = nullptr;
  qint64 mLastLaunchedInstance = 0;
  QString mInstanceProgram;
};
