#pragma once
// The events the PC application shows: one item per event, and the list of one source
// (the PC, or one unit) with the items a suppression marker moved out of view.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "EventRecord.h"
#include "QObjectCppOwned.h"

class cEventLogItem : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(EventLogItem)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QDateTime date READ date CONSTANT)
  Q_PROPERTY(int level READ level CONSTANT)
  Q_PROPERTY(bool error READ error CONSTANT)
  Q_PROPERTY(bool notification READ notification CONSTANT)
  Q_PROPERTY(bool old READ old CONSTANT)
  Q_PROPERTY(bool isUnitEvent READ isUnitEvent CONSTANT)

 public:
  static const char* const SUPPRESSION_MARKER_TEXT;

  cEventLogItem(const sTraceEvent& event, bool isUnitEvent);

  QString text() const { return mText; }
  QDateTime date() const { return mDate; }
  int level() const { return mLevel; }
  bool error() const { return mLevel == EventLogger::EVENT_LOG_ERROR || mLevel == EventLogger::EVENT_LOG_EXPLICIT_ERROR; }
  bool notification() const { return mLevel == EventLogger::EVENT_LOG_NOTIFICATION; }
  // Logged in an earlier boot: loaded from the log files, with a negative id.
  bool old() const { return mExtra < 0; }
  bool isUnitEvent() const { return mIsUnitEvent; }
  int Value() const { return mValue; }
  int Extra() const { return mExtra; }
  // The text buffer as received, all of it.
  const QByteArray& RawText() const { return mRawText; }
  bool IsMarker() const { return mMarker; }

 signals:
  void isVisibleToUserChanged();

 private:
  QDateTime mDate;
  QByteArray mRawText;
  int mLevel;
  int mValue;
  int mExtra;
  QString mText;
  bool mIsUnitEvent;
  bool mMarker;
};

// The events of one source: the shown ones and, before them, those a suppression
// marker moved out of view. At most MAX_ITEMS are kept: past that the oldest moved-out
// item goes first, then the oldest shown one. The list owns its items; an item dropped
// or left at the list's end is deleted later, as QML may still hold it.
class cEventLogList {
 public:
  static constexpr int MAX_ITEMS = 20000;

  // source names the list in the trace line of its first dropped event.
  explicit cEventLogList(const char* source);
  ~cEventLogList();
  cEventLogList(const cEventLogList&) = delete;
  cEventLogList& operator=(const cEventLogList&) = delete;

  void Append(cEventLogItem* item);
  // Every shown item moves to the end of the moved-out items.
  void SuppressShown();

  const QList<QObject*>& Shown() const { return mShown; }
  int Count() const { return mShown.size() + mSuppressed.size(); }
  // The export section: its heading, then every item, newest first.
  void WriteSection(QByteArray& out, const QString& title) const;

 private:
  const char* mSource;
  QList<QObject*> mShown;
  QList<QObject*> mSuppressed;
  bool mDropped = false;
};
