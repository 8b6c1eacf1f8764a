/*
 * Takes events from the process's event log server, lists them and raises the error and
 * notification flags. Earlier events arrive as a batch and live ones singly, but both go through
 * TakeEvent, which does the listing and flagging. The two slots then send the signals that tell
 * the interface to refresh.
 */
#include "LocalEventLog.h"

#include "EventLogServer.h"
#include "ObjectNames.h"
#include "Syscall.h"

namespace {
const char* const LOCAL_EVENT_LOG_CLIENT_NAME = "SV Local Event Log Client";
const char* const EVENT_LOG_SERVER_NAME = nObjectNames::EVENT_LOG_SERVER;
const char* const DEVICE_LOGGING_PREFIX = "DEVICE LOGGING";
}  // namespace

cLocalEventLog::cLocalEventLog(QObject* parent) : QObject(parent), mEvents("the PC") {
  cSyscallLocker lock;
  mClient.reset(new cEventLogClient(LOCAL_EVENT_LOG_CLIENT_NAME));
  // Both signals are connected before LinkToServer, so nothing delivered as a result of linking is
  // missed.
  connect(mClient.get(), &cEventLogClient::PriorEventsOccurred, this, &cLocalEventLog::PriorEventsOccurredLocal);
  connect(mClient.get(), &cEventLogClient::EventOccurred, this, &cLocalEventLog::EventOccurredLocal);
  mClient->LinkToServer(EVENT_LOG_SERVER_NAME, true, true);
}

cLocalEventLog::~cLocalEventLog() = default;

void cLocalEventLog::FlushPendingEvents() {
  mEvents.SuppressShown();
  emit eventLogLocalChanged();
}

void cLocalEventLog::ClearLocalErrorOrNotification() {
  mErrorActive = false;
  mNotificationActive = false;
  emit errorOrNotificationActiveChanged();
}

void cLocalEventLog::AddSuppressionMarker() {
  cSyscallLocker lock;
  mClient->AddSuppressionMarker();
}

const cEventLogItem* cLocalEventLog::TakeEvent(const sTraceEvent& event) {
  cEventLogItem* item = new cEventLogItem(event, false);
  // The marker is appended before the flush, so it is set aside together with the events before
  // it.
  mEvents.Append(item);
  if (item->IsMarker()) {
    FlushPendingEvents();
    return item;
  }
  // Events of earlier boots raise nothing.
  if (item->old()) return item;
  // An error raises just the error flag, even if the item also counts as a notification. Flags
  // stay set until ClearLocalErrorOrNotification.
  if (item->error()) {
    mErrorActive = true;
    emit errorOrNotificationActiveChanged();
  } else if (item->notification()) {
    mNotificationActive = true;
    emit errorOrNotificationActiveChanged();
  }
  return item;
}

void cLocalEventLog::PriorEventsOccurredLocal(QList<sTraceEvent> Events, bool SyncComplete) {
  Q_UNUSED(SyncComplete);
  // The list signals below go out once for the whole batch, while flag changes are signalled event
  // by event inside TakeEvent.
  for (const sTraceEvent& event : Events) TakeEvent(event);
  emit localEventOccurred();
  emit eventLogLocalChanged();
}

void cLocalEventLog::EventOccurredLocal(sTraceEvent Event) {
  // Items leave the list only through deleteLater: this one stays valid here.
  const cEventLogItem* item = TakeEvent(Event);
  // A marker is no news to the user, but it has changed the list, so eventLogLocalChanged follows
  // either way.
  if (!item->IsMarker()) emit localEventOccurred();
  emit eventLogLocalChanged();
  if (item->text().startsWith(QLatin1String(DEVICE_LOGGING_PREFIX))) emit deviceLogSignal(item->text());
}
