/*
 * Turns event reports from other threads into a numbered, bounded list kept by a worker object on
 * its own thread. The public report and request methods only emit signals, and InitOnThread
 * connects these to the object's own slots through queued connections, so the slots run one after
 * another on the logger's thread. Each stored event is then announced to listeners. Atomic
 * process-wide pointers lead the trace hook and other callers to the current logger; the
 * controller sets them before starting the thread and clears them at shutdown.
 */
#include "EventLogger.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <cstdio>

#include "DateTimeInterface.h"
#include "Trace.h"

namespace {
std::atomic<cEventLogger*> gEventLogger{nullptr};
std::atomic<bool> gMissingReported{false};
std::atomic<cBaseEventLogger*> gBaseEventLogger{nullptr};
std::atomic<cBaseEventLogger::tProgramClock> gProgramClock{nullptr};

// Runs on the tracing thread. Instance() is read once, so the null check and the call use the same
// pointer; false means that no logger took the event.
bool ReportTraceEvent(eTraceEvent kind, const char* text) {
  cEventLogger* logger = cEventLogger::Instance();
  if (logger == nullptr) return false;
  switch (kind) {
    case TRACE_EVENT_ERROR:
      logger->EventLoggerReportErrorEvent(text);
      break;
    case TRACE_EVENT_NOTIFICATION:
      logger->EventLoggerReportNotification(text);
      break;
    case TRACE_EVENT_HISTORY:
      logger->EventLoggerReportHistory(text);
      break;
    case TRACE_EVENT_DIAGNOSTIC:
      logger->EventLoggerReportEvent(text);
      break;
  }
  return true;
}
}  // namespace

// Acquire pairs with the release in SetInstance: a thread that sees the pointer also sees the
// writes made before it was stored.
cEventLogger* cEventLogger::Instance() { return gEventLogger.load(std::memory_order_acquire); }

void cEventLogger::SetInstance(cEventLogger* logger) { gEventLogger.store(logger, std::memory_order_release); }

// Written straight to standard output in the debug-line form, outside the trace sink.
void cEventLogger::ReportMissingLogger() {
  // exchange returns the old value, so of several threads arriving together just one reads false
  // and prints.
  if (gMissingReported.exchange(true)) return;
  const char* file = __FILE__;
  TraceCriticalSection.Lock();
  fprintf(stdout, "Event Logger has not been created yet!\t(file:///%s:%d:)\n", file[0] == '/' ? file + 1 : file,
          __LINE__);
  fflush(stdout);
  TraceCriticalSection.Unlock();
}

void cEventLogger::InstallTraceHook() { SetTraceEventHook(&ReportTraceEvent); }

cBaseEventLogger::cBaseEventLogger()
    : mDateTimeInterface(nullptr),
      mDirty(false),
      mErrors(false),
      mTimerId(0),
      mNextId(0),
      mInitComplete(false) {
  // Must precede the first queued signal, which carries copies of its arguments through Qt's
  // meta-type system.
  RegisterEventLogMetaTypes();
  mEventList.reserve(MAX_EVENTS);
}

cBaseEventLogger::~cBaseEventLogger() {
  // Clears the pointer only if it still names this object, so a logger installed later stays. The
  // exchange needs a variable it can overwrite on failure, hence the local copy.
  cBaseEventLogger* self = this;
  gBaseEventLogger.compare_exchange_strong(self, nullptr);
}

cBaseEventLogger* cBaseEventLogger::BaseEventLoggerInstance() {
  cBaseEventLogger* logger = gBaseEventLogger.load();
  if (logger == nullptr) cEventLogger::ReportMissingLogger();
  return logger;
}

void cBaseEventLogger::SetProgramClock(tProgramClock clock) { gProgramClock.store(clock); }

// Tries the unit's time source, then the program clock, then the host clock. AddEvent calls this
// on the reporting thread, so time spent in the queue does not shift the stamp.
QDateTime cBaseEventLogger::Now() const {
  if (cDateTimeInterface* source = mDateTimeInterface.load()) return source->GetDateTime();
  if (tProgramClock clock = gProgramClock.load()) return clock();
  return QDateTime::currentDateTime();
}

void cBaseEventLogger::InitOnThread() {
  // Queued is stated explicitly because the default would run the slot directly for a caller on
  // the logger's thread, ahead of events already waiting.
  connect(this, &cBaseEventLogger::AddEventSignal, this, &cBaseEventLogger::AddEventSlot, Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::PermanentlyRemoveAllLogsSignal, this,
          &cBaseEventLogger::PermanentlyRemoveAllLogsSlot, Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::CopyEventLogsSignal, this, &cBaseEventLogger::CopyEventLogsSlot,
          Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::ArchiveEventLogsSignal, this, &cBaseEventLogger::ArchiveEventLogsSlot,
          Qt::QueuedConnection);
  connect(this, &cBaseEventLogger::RequestPriorEventListSignal, this, &cBaseEventLogger::RequestPriorEventListSlot,
          Qt::QueuedConnection);
  // Qt requires a timer to be started on the thread its object lives in, so this cannot move to
  // the constructor.
  mTimerId = startTimer(TIMER_PERIOD_MS, Qt::CoarseTimer);
}

void cBaseEventLogger::AddEvent(const char* text, EventLogger::eEventLogLevel level, int value) {
  sTraceEvent event;
  event.mTime = Now();
  // Copies the text into the event, so the caller's buffer need not outlive this call.
  event.SetText(text);
  event.mLevel = level;
  event.mValue = value;
  // A placeholder: AddEventSlot numbers events in queue order, which may differ from time-stamp
  // order when several threads report.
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

// Covers events whose slot has run; an error still in the queue does not show yet.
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
  // Ids start at 0, and ClearEvents leaves the counter alone, so numbers are not reused after
  // clearing.
  Event.mId = mNextId++;
  InsertEventToList(Event);
  mDirty = true;
  // Every reporter gives the value -1, so the level tells whether this was an error.
  if (Event.mLevel == EventLogger::EVENT_LOG_ERROR || Event.mLevel == EventLogger::EVENT_LOG_EXPLICIT_ERROR)
    mErrors.store(true);
  // Sent after the insertion, so a prior list requested in response already contains this event.
  emit EventOccurred(Event);
}

void cBaseEventLogger::InsertEventToList(const sTraceEvent& event) {
  // Drops the oldest event first: with 1000 held, the new one makes it 1000 again, not 1001.
  if (mEventList.size() >= MAX_EVENTS) mEventList.removeFirst();
  mEventList.append(event);
}

void cBaseEventLogger::RequestPriorEventListSlot(UWORD ConnectionId, VX_NET_DATA_SCALE DestinationHandle,
                                                 VX_NET_DATA_SCALE DestinationMethod) {
  // The list goes out by value; Qt's implicit sharing makes that cheap, and later insertions do
  // not alter a receiver's copy.
  emit SendPriorEventList(mEventList, ConnectionId, DestinationHandle, DestinationMethod);
}

void cBaseEventLogger::PermanentlyRemoveAllLogsSlot() {
  ClearEvents();
  emit EventLogsCleared();
}

void cBaseEventLogger::ClearEvents() {
  mEventList.clear();
  mDirty = false;
  mErrors.store(false);
}

void cBaseEventLogger::CopyEventLogsSlot() {}

// Ignores the path and answers with failure at once, so a requester is not left waiting for a
// reply.
void cBaseEventLogger::ArchiveEventLogsSlot(QString) { emit EventLogsArchived(false); }

cEventLoggerController::cEventLoggerController(std::unique_ptr<cBaseEventLogger> logger)
    : cThreadController(QThread::NormalPriority), mLogger(logger.release()) {
  gBaseEventLogger.store(mLogger);
  cEventLogger::SetInstance(mLogger);
  SetThreadWorkerAndStartThread(mLogger);
}

cEventLoggerController::~cEventLoggerController() {
  // Withdrawn before the drain below, so new traces stop adding to the queue. Do not destroy the
  // controller on the logger's thread: the blocking call would wait for itself.
  cEventLogger::SetInstance(nullptr);
  // Requests are handled in the order they were posted: once this empty call has run,
  // every event reported before it is in the list, and the logger's destructor writes it.
  QMetaObject::invokeMethod(mLogger, [] {}, Qt::BlockingQueuedConnection);
  cBaseEventLogger* logger = mLogger;
  gBaseEventLogger.compare_exchange_strong(logger, nullptr);
}

std::unique_ptr<cEventLoggerController> cEventLoggerController::InitEventLogger(
    std::unique_ptr<cBaseEventLogger> logger) {
  auto controller = std::make_unique<cEventLoggerController>(std::move(logger));
  // Returning sooner would let callers report before InitOnThread has connected the signals, and
  // such events would reach no slot.
  controller->mLogger->WaitForInitComplete();
  return controller;
}
