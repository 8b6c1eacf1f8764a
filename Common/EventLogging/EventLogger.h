#pragma once
// The event logger: lives on a thread of its own, keeps the newest 1000 events, numbers
// them and tells its listeners about each new one. Reports may come from any thread.
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <atomic>
#include <memory>

#include "EventRecord.h"
#include "ThreadController.h"
#include "VIDurTypes.h"

class cDateTimeInterface;

// Program-wide event log interface. The logger itself registers with SetInstance.
class cEventLogger {
public:
  virtual void EventLoggerReportEvent(const char* text) = 0;
  virtual void EventLoggerReportNotification(const char* text) = 0;
  virtual void EventLoggerReportErrorEvent(const char* text) = 0;
  virtual void EventLoggerReportExplicitErrorEvent(const char* text) = 0;
  virtual void EventLoggerReportHistory(const char* text) = 0;
  virtual bool HaveErrorsOccurred() = 0;
  virtual void PermanentlyRemoveAllLogs() = 0;
  virtual void CopyEventLogs() = 0;
  virtual void ArchiveEventLogs(const char* archiveFilePath) = 0;
  virtual ~cEventLogger() = default;

  // The logger, or nullptr before it exists and after it is gone. Quiet: every trace
  // asks, and a trace without a logger is printed only.
  static cEventLogger* Instance();
  static void SetInstance(cEventLogger* logger);
  // Writes the debug line "Event Logger has not been created yet!" to standard output,
  // once in the life of the process. Called where a missing logger is a mistake.
  static void ReportMissingLogger();
  // Sends every trace's event to the logger of the moment (Instance()). Installed once
  // at start-up by the programs and by the test mains that expect events.
  static void InstallTraceHook();
};

class cBaseEventLogger : public cThreadWorker, public cEventLogger {
  Q_OBJECT
public:
  static constexpr int MAX_EVENTS = 1000;
  static constexpr int TIMER_PERIOD_MS = 1000;

  cBaseEventLogger();
  ~cBaseEventLogger() override;

  // The program-wide logger, or nullptr (then the missing logger is reported once).
  static cBaseEventLogger* BaseEventLoggerInstance();

  void InitOnThread() override;

  void EventLoggerReportEvent(const char* text) override;
  void EventLoggerReportHistory(const char* text) override;
  void EventLoggerReportNotification(const char* text) override;
  void EventLoggerReportErrorEvent(const char* text) override;
  void EventLoggerReportExplicitErrorEvent(const char* text) override;
  virtual void RequestPriorEventList(UWORD connectionId, VX_NET_DATA_SCALE destinationHandle,
                                     VX_NET_DATA_SCALE destinationMethod);
  bool HaveErrorsOccurred() override;
  void PermanentlyRemoveAllLogs() override;
  void CopyEventLogs() override;
  void ArchiveEventLogs(const char* archiveFilePath) override;

  // Any thread: builds an event stamped now and hands it to the logger thread.
  void AddEvent(const char* text, EventLogger::eEventLogLevel level, int value);

  // Blocks until InitOnThread has run on the logger thread.
  void WaitForInitComplete();
  // Logger thread only.
  bool CheckIfMaxReached() const { return mEventList.size() == MAX_EVENTS; }
  int GetEventCount() const { return mEventList.size(); }
  const QList<sTraceEvent>& GetEventList() const { return mEventList; }

  // The time-stamp source; set once by the unit object, read by every reporting thread.
  // Until then events are stamped with the program clock's local time.
  void SetDateTimeSource(cDateTimeInterface* source) { mDateTimeInterface.store(source); }

  // The program clock's local time, installed once at start-up; the host's local time
  // until then.
  typedef QDateTime (*tProgramClock)();
  static void SetProgramClock(tProgramClock clock);

  std::atomic<cDateTimeInterface*> mDateTimeInterface;

signals:
  void EventOccurred(sTraceEvent Event);
  void EventLogsCleared();
  void EventLogsCopied();
  void EventLogsArchived(bool Success);
  void SendPriorEventList(QList<sTraceEvent> EventList, UWORD ConnectionId, VX_NET_DATA_SCALE DestinationHandle,
                          VX_NET_DATA_SCALE DestinationMethod);
  void AddEventSignal(sTraceEvent Event);
  void PermanentlyRemoveAllLogsSignal();
  void CopyEventLogsSignal();
  void ArchiveEventLogsSignal(QString EventLogArchiveFilePath);
  void RequestPriorEventListSignal(UWORD ConnectionId, VX_NET_DATA_SCALE DestinationHandle,
                                   VX_NET_DATA_SCALE DestinationMethod);

public slots:
  virtual void PermanentlyRemoveAllLogsSlot();
  virtual void CopyEventLogsSlot();
  virtual void ArchiveEventLogsSlot(QString EventLogArchiveFilePath);
  void AddEventSlot(sTraceEvent Event);
  void RequestPriorEventListSlot(UWORD ConnectionId, VX_NET_DATA_SCALE DestinationHandle,
                                 VX_NET_DATA_SCALE DestinationMethod);

protected:
  virtual void InsertEventToList(const sTraceEvent& event);
  // Forgets every event and the error flag; tells no one.
  void ClearEvents();
  QDateTime Now() const;

  bool mDirty;
  std::atomic<bool> mErrors;
  int mTimerId;
  int mNextId;
  QList<sTraceEvent> mEventList;
  QMutex mInitMutex;
  QWaitCondition mInitCondition;
  bool mInitComplete;
};

// Owns the logger's thread.
class cEventLoggerController : public cThreadController {
  Q_OBJECT
public:
  // Takes the program's logger, makes it the program-wide instance and starts its thread.
  explicit cEventLoggerController(std::unique_ptr<cBaseEventLogger> logger);
  // Lets every event reported so far reach the logger, withdraws the instance, then
  // quits and joins the thread; the logger is deleted on its thread as it finishes.
  ~cEventLoggerController() override;

  // Creates the controller and returns once the logger has started on its thread.
  static std::unique_ptr<cEventLoggerController> InitEventLogger(std::unique_ptr<cBaseEventLogger> logger);

  cBaseEventLogger* GetLogger() const { return mLogger; }

private:
  cBaseEventLogger* mLogger;
};
