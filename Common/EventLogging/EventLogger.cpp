#include "EventLogger.h"

#include <QMetaObject>
#include <QMutexLocker>

#include "DateTimeInterface.h"
#include "FileEventLogger.h"
#include "FileLocations.h"
#include "SystemClock.h"

namespace {
std::atomic<cBaseEventLogger*> gBaseEventLogger{nullptr};
}  // namespace

cBaseEventLogger::cBaseEventLogger()
    : mDateTimeInterface(nullptr),
      mDirty(false),
      mErrors(false),
      mTimerId(0),
      mNextId(0),
      mInitComplete(false) {
  RegisterEventLogMetaTypes();
  mEventList.reserve(MAX_EVENTS);
}

cBaseEventLogger::~cBaseEventLogger() {
  cBaseEventLogger* self = this;
  gBaseEventLogger.compare_exchange_strong(self, nullptr);
}

cBaseEventLogger* cBaseEventLogger::CreateEventLogger() {
  return new cFileEventLogger(QDir(cFileLocations::EventLogDirectory()), cFileLocations::UnitEventLogFileName(),
                              QDir(cFileLocations::EventExportDirectory()));
}

cBaseEventLogger* cBaseEventLogger::BaseEventLoggerInstance() {
  cBaseEventLogger* logger = gBaseEventLogger.load();
  if (logger == nullptr) cEventLogger::ReportMissingLogger();
  return logger;
}

QDateTime cBaseEventLogger::Now() const {
  if (cDateTimeInterface* source = mDateTimeInterface.load()) return source->GetDateTime();
  return cSystemClock::Instance()->NowLocal();
}

void cBaseEventLogger::InitOnThread() {
  connect(this, &cBaseEventLogger::AddEventSignal, this, &cBaseEventLogger::AddEventSlot, Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::PermanentlyRemoveAllLogsSignal, this,
          &cBaseEventLogger::PermanentlyRemoveAllLogsSlot, Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::CopyEventLogsSignal, this, &cBaseEventLogger::CopyEventLogsSlot,
          Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::ArchiveEventLogsSignal, this, &cBaseEventLogger::ArchiveEventLogsSlot,
          Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::RequestPriorEventListSignal, this, &cBaseEventLogger::RequestPriorEventListSlot,
          Qt::QueuedConnection);
  mTimerId = startTimer(TIMER_PERIOD_MS, Qt::CoarseTimer);
}

void cBaseEventLogger::AddEvent(const char* text, EventLogger::eEventLogLevel level, int value) {
  sTraceEvent event;
  event.mTime = Now();
  event.SetText(text);
  event.mLevel = level;
  event.mValue = value;
  event.mId = 0;
  emit AddEventSignal(event);
}

void cBaseEventLogger::EventLoggerReportEvent(const char* text) { AddEvent(text, EventLogger::EVENT_LOG_EVENT, -1); }

void cBaseEventLogger::EventLoggerReportHistory(const char* text) {
  AddEvent(text, EventLogger::EVENT_LOG_HISTORY, -1);
}

void cBaseEventLogger::EventLoggerReportNotification(const char* text) {
  AddEvent(text, EventLogger::EVENT_LOG_NOTIFICATION, -1);
}

void cBaseEventLogger::EventLoggerReportErrorEvent(const char* text) {
  AddEvent(text, EventLogger::EVENT_LOG_ERROR, -1);
}

void cBaseEventLogger::EventLoggerReportExplicitErrorEvent(const char* text) {
  AddEvent(text, EventLogger::EVENT_LOG_EXPLICIT_ERROR, -1);
}

void cBaseEventLogger::RequestPriorEventList(UWORD connectionId, VX_NET_DATA_SCALE destinationHandle,
                                             VX_NET_DATA_SCALE destinationMethod) {
  emit RequestPriorEventListSignal(connectionId, destinationHandle, destinationMethod);
}

bool cBaseEventLogger::HaveErrorsOccurred() { return mErrors.load(); }

void cBaseEventLogger::PermanentlyRemoveAllLogs() { emit PermanentlyRemoveAllLogsSignal(); }

void cBaseEventLogger::CopyEventLogs() { emit CopyEventLogsSignal(); }

void cBaseEventLogger::ArchiveEventLogs(const char* archiveFilePath) {
  emit ArchiveEventLogsSignal(QString::fromLocal8Bit(archiveFilePath ? archiveFilePath : ""));
}

void cBaseEventLogger::WaitForInitComplete() {
  QMutexLocker locker(&mInitMutex);
  while (!mInitComplete) mInitCondition.wait(&mInitMutex);
}

void cBaseEventLogger::AddEventSlot(sTraceEvent Event) {
  Event.mId = mNextId++;
  InsertEventToList(Event);
  mDirty = true;
  // Every reporter gives the value -1, so the level tells whether this was an error.
  if (Event.mLevel == EventLogger::EVENT_LOG_ERROR || Event.mLevel == EventLogger::EVENT_LOG_EXPLICIT_ERROR)
    mErrors.store(true);
  emit EventOccurred(Event);
}

void cBaseEventLogger::InsertEventToList(const sTraceEvent& event) {
  if (mEventList.size() >= MAX_EVENTS) mEventList.removeFirst();
  mEventList.append(event);
}

void cBaseEventLogger::RequestPriorEventListSlot(UWORD ConnectionId, VX_NET_DATA_SCALE DestinationHandle,
                                                 VX_NET_DATA_SCALE DestinationMethod) {
  emit SendPriorEventList(mEventList, ConnectionId, DestinationHandle, DestinationMethod);
}

void cBaseEventLogger::PermanentlyRemoveAllLogsSlot() {
  mEventList.clear();
  mDirty = false;
  mErrors.store(false);
  emit EventLogsCleared();
}

void cBaseEventLogger::CopyEventLogsSlot() {}

void cBaseEventLogger::ArchiveEventLogsSlot(QString) { emit EventLogsArchived(false); }

cEventLoggerController::cEventLoggerController(cBaseEventLogger* logger)
    : cThreadController(QThread::NormalPriority), mLogger(logger ? logger : cBaseEventLogger::CreateEventLogger()) {
  gBaseEventLogger.store(mLogger);
  cEventLogger::SetInstance(mLogger);
  SetThreadWorkerAndStartThread(mLogger);
}

cEventLoggerController::~cEventLoggerController() {
  cEventLogger::SetInstance(nullptr);
  // Requests are handled in the order they were posted: once this empty call has run,
  // every event reported before it is in the list, and the logger's destructor writes it.
  QMetaObject::invokeMethod(mLogger, [] {}, Qt::BlockingQueuedConnection);
  cBaseEventLogger* logger = mLogger;
  gBaseEventLogger.compare_exchange_strong(logger, nullptr);
}

cEventLoggerController* cEventLoggerController::InitEventLogger(cBaseEventLogger* logger) {
  cEventLoggerController* controller = new cEventLoggerController(logger);
  controller->mLogger->WaitForInitComplete();
  return controller;
}
