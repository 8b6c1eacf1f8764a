#pragma once
// The clock page's NTP and time-zone editor: mirrors the unit's zone name, NTP servers,
// NTP switch and last NTP attempt, offers the unit's own zone lists in up to three levels,
// starts an NTP attempt, and decides once whether the unit clock must be offered a sync.
//
// Threads: EntrypointMessage and FoundObject run on the syscall thread and only decode
// and emit the capital-initial signals, queued to their slots on the GUI thread. Sends
// from the GUI thread hold the registry lock.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>

#include "ClockRows.h"
#include "ObjectNames.h"
#include "QObjectCppOwned.h"
#include "SeekObject.h"
#include "VIDurTypes.h"

class cGridSelectionTabsBackend;
class cUnitManager;
class cUnitMirror;

class cNTPBackend : public cQObjectCppOwned, public cSeekObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_PROPERTY(bool ntpConfigured READ ntpConfigured NOTIFY ntpConfiguredChanged)
  Q_PROPERTY(bool ntpEnabled READ ntpEnabled WRITE setNtpEnabled NOTIFY ntpEnabledChanged)
  Q_PROPERTY(bool usingTimeZone READ usingTimeZone NOTIFY timeZoneChanged)
  Q_PROPERTY(QString timeZone READ timeZone NOTIFY timeZoneChanged)
  Q_PROPERTY(QString server1 READ server1 NOTIFY serversChanged)
  Q_PROPERTY(QString server2 READ server2 NOTIFY serversChanged)
  Q_PROPERTY(QString server3 READ server3 NOTIFY serversChanged)
  Q_PROPERTY(bool secondLevelZonesVisible READ secondLevelZonesVisible NOTIFY secondLevelZonesVisibleChanged)
  Q_PROPERTY(bool thirdLevelZonesVisible READ thirdLevelZonesVisible NOTIFY thirdLevelZonesVisibleChanged)
  Q_PROPERTY(int firstLevelZoneSelected READ firstLevelZoneSelected WRITE setFirstLevelZoneSelected NOTIFY
                 firstLevelZoneSelectedChanged)
  Q_PROPERTY(int secondLevelZoneSelected READ secondLevelZoneSelected WRITE setSecondLevelZoneSelected NOTIFY
                 secondLevelZoneSelectedChanged)
  Q_PROPERTY(int thirdLevelZoneSelected READ thirdLevelZoneSelected WRITE setThirdLevelZoneSelected NOTIFY
                 thirdLevelZoneSelectedChanged)
  Q_PROPERTY(QString firstLevelZoneString READ firstLevelZoneString NOTIFY firstLevelZoneStringChanged)
  Q_PROPERTY(QString secondLevelZoneString READ secondLevelZoneString NOTIFY secondLevelZoneStringChanged)
  Q_PROPERTY(QString thirdLevelZoneString READ thirdLevelZoneString NOTIFY thirdLevelZoneStringChanged)
  Q_PROPERTY(QStringList firstLevelZones READ firstLevelZones NOTIFY firstLevelZonesChanged)
  Q_PROPERTY(QStringList secondLevelZones READ secondLevelZones NOTIFY secondLevelZonesChanged)
  Q_PROPERTY(QStringList thirdLevelZones READ thirdLevelZones NOTIFY thirdLevelZonesChanged)
  Q_PROPERTY(bool secondLevelZonesUseCombo READ secondLevelZonesUseCombo NOTIFY secondLevelZonesChanged)
  Q_PROPERTY(bool timeZoneChangesPending READ timeZoneChangesPending NOTIFY timeZoneChangesPendingChanged)
  Q_PROPERTY(bool invalidTimeZoneChangesPending READ invalidTimeZoneChangesPending NOTIFY
                 timeZoneChangesPendingChanged)
  Q_PROPERTY(bool hasAttemptedNTPSync READ hasAttemptedNTPSync NOTIFY lastNTPAttemptStatusChanged)
  Q_PROPERTY(bool isAttemptingNTPSync READ isAttemptingNTPSync NOTIFY lastNTPAttemptStatusChanged)
  Q_PROPERTY(QString lastAttemptedNTPSyncTime READ lastAttemptedNTPSyncTime NOTIFY lastNTPAttemptStatusChanged)
  Q_PROPERTY(QString lastSuccessfulNTPSyncTime READ lastSuccessfulNTPSyncTime NOTIFY lastNTPAttemptStatusChanged)
  Q_PROPERTY(bool lastAttemptedNTPSyncSuccess READ lastAttemptedNTPSyncSuccess NOTIFY lastNTPAttemptStatusChanged)
  Q_PROPERTY(QString lastAttemptedNTPSyncError READ lastAttemptedNTPSyncError NOTIFY lastNTPAttemptStatusChanged)

 public:
  static constexpr const char* OBJECT_NAME = "SV NTP Backend";
  static constexpr const char* UNIT_OBJECT = sDateTimeRows::OBJECT_NAME;
  static constexpr const char* SERVERS_OBJECT = sNtpServersRows::OBJECT_NAME;
  // This object's own parameters, each linked to one of the unit's.
  enum eParameter : VX_NET_DATA_SCALE {
    P_TIME_ZONE = PARAMETER_BASE,
    P_SERVERS,
    P_NTP_ENABLED,
    P_NTP_STATUS,
    PARAMETERS = 4
  };
  enum eUnitParameter : VX_NET_DATA_SCALE {
    UNIT_NTP_ENABLED = sDateTimeRows::PARAMETER_NTP_ENABLED,
    UNIT_TIME_ZONE = sDateTimeRows::PARAMETER_TIME_ZONE,
    UNIT_NTP_STATUS = sDateTimeRows::PARAMETER_NTP_STATUS,
    UNIT_SERVERS = sNtpServersRows::PARAMETER_SERVERS
  };
  enum eMethod : VX_NET_DATA_SCALE {
    M_TOP_LEVEL_ZONES = sDateTimeRows::METHOD_TOP_LEVEL_TIME_ZONES,
    M_NEXT_LEVEL_ZONES = sDateTimeRows::METHOD_NEXT_LEVEL_TIME_ZONES,
    M_FORCE_NTP_ATTEMPT = sDateTimeRows::METHOD_FORCE_NTP_ATTEMPT
  };
  enum {
    SERVERS_LENGTH = sNtpServersRows::SERVERS_LENGTH,
    ZONE_REQUEST_TIMEOUT_MS = 5000,
    COMBO_LIMIT = 13,
    GRID_COLUMNS = 5,
    GRID_ITEM_WIDTH = 150,
    GRID_ITEM_HEIGHT = 30
  };

  // mirror may be null (tests): names and paths are then the plain texts. session, when
  // given, is flagged when the unit time needs a sync.
  cNTPBackend(cUnitMirror* mirror, cUnitManager* session);

  bool ntpConfigured() const { return mNtpConfigured; }
  bool ntpEnabled() const { return mNtpEnabled; }
  // Stores, signals and sends the switch, whether or not it changed.
  void setNtpEnabled(bool Enabled);
  bool usingTimeZone() const { return !mUnitZone.isEmpty(); }
  QString timeZone() const;
  QString server1() const { return mServers[0]; }
  QString server2() const { return mServers[1]; }
  QString server3() const { return mServers[2]; }
  bool secondLevelZonesVisible() const { return mSecondVisible; }
  bool thirdLevelZonesVisible() const { return mThirdVisible; }
  int firstLevelZoneSelected() const { return mLevels[0].mIndex; }
  void setFirstLevelZoneSelected(int Index);
  int secondLevelZoneSelected() const { return mLevels[1].mIndex; }
  void setSecondLevelZoneSelected(int Index);
  int thirdLevelZoneSelected() const { return mLevels[2].mIndex; }
  void setThirdLevelZoneSelected(int Index);
  QString firstLevelZoneString() const { return mLevels[0].mShownName; }
  QString secondLevelZoneString() const { return mLevels[1].mShownName; }
  QString thirdLevelZoneString() const { return mLevels[2].mShownName; }
  QStringList firstLevelZones() const { return mLevels[0].mShown; }
  QStringList secondLevelZones() const { return mLevels[1].mShown; }
  QStringList thirdLevelZones() const { return mLevels[2].mShown; }
  bool secondLevelZonesUseCombo() const { return mLevels[1].mRaw.size() < COMBO_LIMIT; }
  bool timeZoneChangesPending() const;
  bool invalidTimeZoneChangesPending() const { return mLevels[0].mIndex <= 0; }
  bool hasAttemptedNTPSync() const { return !mLastAttemptTime.isEmpty(); }
  bool isAttemptingNTPSync() const { return mAttempting; }
  QString lastAttemptedNTPSyncTime() const { return mLastAttemptTime; }
  QString lastSuccessfulNTPSyncTime() const { return mLastSuccessTime; }
  bool lastAttemptedNTPSyncSuccess() const { return mLastExitCode == 0; }
  QString lastAttemptedNTPSyncError() const { return mLastError; }

  Q_INVOKABLE cGridSelectionTabsBackend* createSecondLevelZoneGridSelection();
  Q_INVOKABLE void gridItemChosen(int GridType, int Param1, int Param2);
  Q_INVOKABLE void forceNTPUpdateAttempt();
  Q_INVOKABLE void revertUIToCurrentSetting();
  Q_INVOKABLE void applyNTPChanges(const QString& Server1, const QString& Server2, const QString& Server3);
  // Whether the unit takes Name as an NTP server name (its own rule).
  Q_INVOKABLE bool isValidServerName(const QString& Name) const;

  // The date-time manager's first comparison of the unit clock with the PC's.
  void ReportClockComparison(bool LocalDiffers, bool UTCDiffers);
  // The pending zone request level: -1 none, 0 to 2.
  int PendingZoneLevel() const { return mPendingLevel.load(); }
  // The found "Date Time Manager", -1 before.
  int ManagerConnectionId() const { return mManagerConnectionId.load(); }
  int ManagerHandle() const { return mManagerHandle.load(); }

  // Whether the clock decision flagged the unit time for a sync.
  bool SyncFlagged() const { return mSyncFlagged; }
  // Whether the clock decision was taken.
  bool ClockDecided() const { return mDecided; }

  // The tabs of the second-level popup for names: title and the entries, in list order.
  struct sZoneTab {
    QString mTitle;
    int mFirst = 0;
    int mCount = 0;
  };
  static QList<sZoneTab> ZoneTabs(const QStringList& names);
  // The second-level popup over names, current selected, choices to resultObject; QML
  // owns it. mirror, when given, gates it on the settings permission.
  static cGridSelectionTabsBackend* BuildZonePopup(QObject* resultObject, const QStringList& names, int current,
                                                   cUnitMirror* mirror);

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

 signals:
  void ntpConfiguredChanged();
  void ntpEnabledChanged();
  void secondLevelZonesVisibleChanged();
  void thirdLevelZonesVisibleChanged();
  void firstLevelZoneSelectedChanged();
  void secondLevelZoneSelectedChanged();
  void thirdLevelZoneSelectedChanged();
  void firstLevelZonesChanged();
  void secondLevelZonesChanged();
  void thirdLevelZonesChanged();
  void firstLevelZoneStringChanged();
  void secondLevelZoneStringChanged();
  void thirdLevelZoneStringChanged();
  void GotTimeZonesSignal(QStringList Zones);
  void GotUnitTimeZoneSignal(QString Zone);
  void timeZoneChanged();
  void serversChanged();
  void timeZoneChangesPendingChanged();
  void ServersReceivedSignal(QString Server1, QString Server2, QString Server3);
  void NTPEnabledReceivedSignal(bool Enabled);
  void LastNTPAttemptStatusReceivedSignal(int TimeSinceLastAttempt, int TimeSinceLastSuccess, int ExitCode,
                                          QString Error);
  void lastNTPAttemptStatusChanged();

 private slots:
  void GotTimeZonesSlot(QStringList Zones);
  void GotUnitTimeZoneSlot(QString Zone);
  void ServersReceivedSlot(QString Server1, QString Server2, QString Server3);
  void NTPEnabledReceivedSlot(bool Enabled);
  void LastNTPAttemptStatusReceivedSlot(int TimeSinceLastAttempt, int TimeSinceLastSuccess, int ExitCode,
                                        QString Error);
  void ZoneRequestTimedOut();

 private:
  struct sLevel {
    QStringList mRaw;
    QStringList mShown;
    int mIndex = -1;
    QString mRawName;
    QString mShownName;
  };
  void RequestZones(int level);
  void ApplyGotTimeZones(int level, const QStringList& zones);
  void SetUnitZone(const QString& zone);
  void RecomputeNtpConfigured();
  void DecideClock();
  // A message from the found "Date Time Manager".
  bool FromManager(const cVIDurMessage& message) const;
  bool SendToManager(VX_NET_DATA_SCALE method, const QByteArray& payload, const char* what);
  void InformParameter(VX_NET_DATA_SCALE parameter, const QByteArray& payload);
  void SetIndex(int level, int index);
  void SetVisible(int level, bool visible);

  cUnitMirror* const mMirror;
  cUnitManager* const mSession;
  std::atomic<int> mManagerConnectionId{-1};
  std::atomic<int> mManagerHandle{-1};
  std::atomic<int> mPendingLevel{-1};
  QTimer mZoneRequestTimer;
  bool mNtpConfigured = false;
  bool mNtpEnabled = false;
  QString mServers[3];
  QString mUnitZone;
  sLevel mLevels[3];
  bool mSecondVisible = false;
  bool mThirdVisible = false;
  bool mAttempting = false;
  QString mLastAttemptTime;
  QString mLastSuccessTime;
  int mLastExitCode = -1;
  QString mLastError;
  bool mCompared = false;
  bool mZoneKnown = false;
  bool mLocalDiffers = false;
  bool mUTCDiffers = false;
  bool mDecided = false;
  bool mSyncFlagged = false;
};
