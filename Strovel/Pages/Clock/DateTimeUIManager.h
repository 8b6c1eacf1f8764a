#pragma once
// The clock page's view of the unit clock: asks the unit's "Date Time Manager" for its
// local and UTC time (every 200 ms while the page shows it), sets the unit clock, and on
// the first answer compares the unit clock with the PC's for the NTP backend's decision.
//
// Threads: FoundObject and EntrypointMessage run on the syscall thread; the decoded time
// reaches the GUI thread through the queued internal signal. Timers, sets and texts run
// on the GUI thread.
#include <QtQml/qqmlregistration.h>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>

#include "ClockRows.h"
#include "ObjectNames.h"
#include "QObjectCppOwned.h"
#include "SeekObject.h"
#include "VIDurTypes.h"

class cNTPBackend;
class cUnitManager;
class cUnitMirror;

class cDateTimeUIManager : public cQObjectCppOwned, public cSeekObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int year READ year NOTIFY timeChanged)
  Q_PROPERTY(int month READ month NOTIFY timeChanged)
  Q_PROPERTY(int day READ day NOTIFY timeChanged)
  Q_PROPERTY(int hour READ hour NOTIFY timeChanged)
  Q_PROPERTY(int minute READ minute NOTIFY timeChanged)
  Q_PROPERTY(int second READ second NOTIFY timeChanged)
  Q_PROPERTY(QDate date READ date NOTIFY timeChanged)
  Q_PROPERTY(QString localTimeString READ localTimeString NOTIFY timeChanged)
  Q_PROPERTY(QString localUTCTimeString READ localUTCTimeString NOTIFY timeChanged)
  Q_PROPERTY(QString unitTimeString READ unitTimeString NOTIFY timeChanged)
  Q_PROPERTY(QString unitUTCTimeString READ unitUTCTimeString NOTIFY timeChanged)
  Q_PROPERTY(bool liveUpdatesActive READ liveUpdatesActive WRITE setLiveUpdatesActive NOTIFY
                 liveUpdatesActiveChanged)

 public:
  static constexpr const char* OBJECT_NAME = "SV DateTime Manager";
  static constexpr const char* UNIT_OBJECT = sDateTimeRows::OBJECT_NAME;
  enum eMethod : VX_NET_DATA_SCALE {
    M_SET_DATE_TIME = sDateTimeRows::METHOD_SET_DATE_TIME,
    M_GET_DATE_TIME = sDateTimeRows::METHOD_GET_DATE_TIME
  };
  enum {
    REPLY_LENGTH = 14,
    SET_LENGTH = 7,
    POLL_INTERVAL_MS = 200,
    SET_REPLY_TIMEOUT_MS = 5000,
    CLOCK_TOLERANCE_SECONDS = 120
  };

  // Six clock fields.
  struct sFields {
    int mYear = 0, mMonth = 0, mDay = 0, mHour = 0, mMinute = 0, mSecond = 0;
  };

  // mirror may be null (tests): names and paths are then the plain texts. session takes
  // the busy flag of sets; ntp the first comparison. Either may be null.
  cDateTimeUIManager(cUnitMirror* mirror, cUnitManager* session, cNTPBackend* ntp);

  int year() const { return mLocal.mYear; }
  int month() const { return mLocal.mMonth; }
  int day() const { return mLocal.mDay; }
  int hour() const { return mLocal.mHour; }
  int minute() const { return mLocal.mMinute; }
  int second() const { return mLocal.mSecond; }
  QDate date() const { return QDate(mLocal.mYear, mLocal.mMonth, mLocal.mDay); }
  QString localTimeString() const;
  QString localUTCTimeString() const;
  QString unitTimeString() const;
  QString unitUTCTimeString() const;
  bool liveUpdatesActive() const { return mPollTimer.isActive(); }
  void setLiveUpdatesActive(bool Active);
  int UTCSecondOffset() const { return mUTCOffset; }

  Q_INVOKABLE void setUnitDateTimeUTC(int Year, int Month, int Day, int Hour, int Minute, int Second);
  Q_INVOKABLE void setUnitDateTimeTZ(int Year, int Month, int Day, int Hour, int Minute, int Second);
  Q_INVOKABLE void adjustUnitTimeByHours(int Hours);

  // Whether the unit's local fields (read in the PC's zone) and its UTC fields differ from
  // the PC's local and UTC times by more than the tolerance.
  static void CompareClocks(const sFields& unitLocal, const sFields& unitUTC, const QDateTime& pcLocal,
                            const QDateTime& pcUTC, bool& localDiffers, bool& utcDiffers);

  // The found "Date Time Manager", -1 before.
  int ManagerConnectionId() const { return mManagerConnectionId.load(); }
  int ManagerHandle() const { return mManagerHandle.load(); }

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

 signals:
  void timeChanged();
  void InternalUnitDateReceivedSignal(int Year, int Month, int Day, int Hour, int Minute, int Second, int YearUTC,
                                      int MonthUTC, int DayUTC, int HourUTC, int MinuteUTC, int SecondUTC,
                                      int UTCSecondOffset);
  void liveUpdatesActiveChanged();

 public slots:
  void InternalUnitDateReceivedSlot(int Year, int Month, int Day, int Hour, int Minute, int Second, int YearUTC,
                                    int MonthUTC, int DayUTC, int HourUTC, int MinuteUTC, int SecondUTC,
                                    int UTCSecondOffset);
  void requestUpdatedTime();

 private:
  void SetUTC(const QDateTime& utc);
  void SetTimedOut();

  cUnitMirror* const mMirror;
  cUnitManager* const mSession;
  const QPointer<cNTPBackend> mNTP;
  std::atomic<int> mManagerConnectionId{-1};
  std::atomic<int> mManagerHandle{-1};
  std::atomic<bool> mAwaiting{false};
  bool mFirstReply = true;
  sFields mLocal;
  sFields mUTC;
  int mUTCOffset = 0;
  QTimer mPollTimer;
  // Runs while a set waits for its time reply; it holds the session's busy flag.
  QTimer mSetTimer;
};
