#include "LocalEventLog.h"

#include "EventLogServer.h"
#include "Syscall.h"

namespace {
const char* const LOCAL_EVENT_LOG_CLIENT_NAME = "SV Local Event Log Client";
const char* const EVENT_LOG_SERVER_NAME = "Event Log Server";
}  // namespace

cLocalEventLog::cLocalEventLog(QObject* parent) : QObject(parent) {
  cSyscallLocker lock;
  mClient.reset(new cEventLogClient(LOCAL_EVENT_LOG_CLIENT_NAME));
  connect(mClient.get(), &cEventLogClient::PriorEventsOccurred, this, &cLocalEventLog::PriorEventsOccurredLocal);
  connect(mClient.get(), &cEventLogClient::EventOccurred, this, &cLocalEventLog::EventOccurredLocal);
  mClient->LinkToServer(EVENT_LOG_SERVER_NAME, true, true);
}

cLocalEventLog::~cLocalEventLog() {
  qDeleteAll(mEvents);
  qDeleteAll(mSuppressedEvents);
}

void cLocalEventLog::FlushPendingEvents() {
  mSuppressedEvents.append(mEvents);
  mEvents.clear();
  emit eventLogLocalChanged();
}

void cLocalEventLog::PriorEventsOccurredLocal(QList<sTraceEvent> Events, bool SyncComplete) {
  // The local event list comes with the PC event log.
  Q_UNUSED(Events);
  Q_UNUSED(SyncComplete);
}

void cLocalEventLog::EventOccurredLocal(sTraceEvent Event) { Q_UNUSED(Event); }
