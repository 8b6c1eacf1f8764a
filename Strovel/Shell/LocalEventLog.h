#pragma once
// The PC's own event log as the application shows it: the client of the process's
// "Event Log Server", the events listed, and the PC's error and notification flags.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>

#include "EventLogItem.h"
#include "EventRecord.h"
#include "OwnedLater.h"

class cEventLogClient;

class cLocalEventLog : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QList<QObject*> eventLogLocal READ eventLogLocal NOTIFY eventLogLocalChanged)

 public:
  explicit cLocalEventLog(QObject* parent);
  ~cLocalEventLog() override;

  QList<QObject*> eventLogLocal() const { return mEvents.Shown(); }
  const cEventLogList& Events() const { return mEvents; }
  // The events shown so far are kept aside, unlisted.
  void FlushPendingEvents();

  bool LocalErrorActive() const { return mErrorActive; }
  bool LocalNotificationActive() const { return mNotificationActive; }
  // Clears both flags and signals the change.
  void ClearLocalErrorOrNotification();
  // The server logs a suppression marker, which comes back and empties the list.
  void AddSuppressionMarker();

 public slots:
  void PriorEventsOccurredLocal(QList<sTraceEvent> Events, bool SyncComplete);
  void EventOccurredLocal(sTraceEvent Event);

 signals:
  void eventLogLocalChanged();
  void localEventOccurred();
  void errorOrNotificationActiveChanged();
  void deviceLogSignal(QString logText);

 private:
  // Lists the event and raises the flags it raises; a suppression marker moves the
  // shown events aside.
  const cEventLogItem* TakeEvent(const sTraceEvent& event);

  tOwnedLater<cEventLogClient> mClient;
  cEventLogList mEvents;
  bool mErrorActive = false;
  bool mNotificationActive = false;
};
