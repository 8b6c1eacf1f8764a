#pragma once
// The PC's own event log as the application shows it: the client of the process's
// "Event Log Server" and the events listed (the list itself comes with the event-log page).
#include <QList>
#include <QObject>

#include "EventRecord.h"
#include "OwnedLater.h"

class cEventLogClient;

class cLocalEventLog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> eventLogLocal READ eventLogLocal NOTIFY eventLogLocalChanged)

 public:
  explicit cLocalEventLog(QObject* parent);
  ~cLocalEventLog() override;

  QList<QObject*> eventLogLocal() const { return mEvents; }
  // The events shown so far are kept aside, unlisted.
  void FlushPendingEvents();

 public slots:
  void PriorEventsOccurredLocal(QList<sTraceEvent> Events, bool SyncComplete);
  void EventOccurredLocal(sTraceEvent Event);

 signals:
  void eventLogLocalChanged();
  void localEventOccurred();

 private:
  tOwnedLater<cEventLogClient> mClient;
  QList<QObject*> mEvents;
  QList<QObject*> mSuppressedEvents;
};
