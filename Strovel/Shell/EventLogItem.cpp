/*
 * Turns trace events into display items and keeps one source's items in two lists, the moved-out
 * ones before the shown ones. Append adds at the end and trims at the front, so both lists
 * together run from oldest to newest, and WriteSection walks them backwards. An item recognises a
 * suppression marker itself, but the list does not act on it: the caller has to call
 * SuppressShown.
 */
#include "EventLogItem.h"

#include <cstring>

#include "Trace.h"

const char* const cEventLogItem::SUPPRESSION_MARKER_TEXT = "EVENT_LOG_SUPPRESSION_MARKER";

namespace {

// Every label is 26 characters wide, so the event texts line up in the export; a new label needs
// the same width.
const char* LevelLabel(int level) {
  switch (level) {
    case 0:
      return "       (HISTORY)         :";
    case 1:
      return "     (NOTIFICATION)      :";
    case 2:
      return "*****INTERNAL ERROR***** :";
    case 3:
      return "*****  DIAGNOSTIC  ***** :";
    case 4:
      return "*****EXPLICIT ERROR***** :";
    default:
      return "***** UNKNOWN TYPE ***** :";
  }
}

}  // namespace

cEventLogItem::cEventLogItem(const sTraceEvent& event, bool isUnitEvent)
    : cQObjectCppOwned(nullptr),
      mDate(event.mTime),
      mRawText(event.mText, sTraceEvent::EVENT_TEXT_SIZE),
      mLevel(event.mLevel),
      mValue(event.mValue),
      mExtra(event.mId),
      mIsUnitEvent(isUnitEvent) {
  // The text ends at its first NUL, and never past the buffer.
  const size_t length = strnlen(event.mText, sTraceEvent::EVENT_TEXT_SIZE);
  mText = QString::fromUtf8(event.mText, int(length));
  mText.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Compares the original bytes over their full length, so a text that merely starts with the
  // marker is not one.
  mMarker = length == strlen(SUPPRESSION_MARKER_TEXT) && memcmp(event.mText, SUPPRESSION_MARKER_TEXT, length) == 0;
}

cEventLogList::cEventLogList(const char* source) : mSource(source) {}

cEventLogList::~cEventLogList() {
  for (QObject* item : mSuppressed) item->deleteLater();
  for (QObject* item : mShown) item->deleteLater();
}

void cEventLogList::Append(cEventLogItem* item) {
  mShown.append(item);
  if (Count() <= MAX_ITEMS) return;
  // Traced once per list, not for every event dropped after that.
  if (!mDropped) {
    mDropped = true;
    DIAG_TRACE("Event list of %s full (%d events): the oldest events are dropped", mSource, MAX_ITEMS);
  }
  QList<QObject*>& from = mSuppressed.isEmpty() ? mShown : mSuppressed;
  // One item in, one out: 20001 goes back to 20000.
  from.takeFirst()->deleteLater();
}

void cEventLogList::SuppressShown() {
  mSuppressed.append(mShown);
  mShown.clear();
}

void cEventLogList::WriteSection(QByteArray& out, const QString& title) const {
  out += "\n\n######################  ";
  out += title.toUtf8();
  out += "  ######################\n\nSTART OF EVENTS FROM MOST RECENT BOOT\n\n";
  bool previousBoots = false;
  // With 3 moved-out and 2 shown items, k runs from 4 to 0: 4 and 3 read mShown at 1 and 0, then 2
  // to 0 read mSuppressed.
  for (int k = Count() - 1; k >= 0; --k) {
    const cEventLogItem* item = static_cast<const cEventLogItem*>(
        k >= mSuppressed.size() ? mShown.at(k - mSuppressed.size()) : mSuppressed.at(k));
    // Written once, before the first old item met. The split is right as long as old items were
    // appended before those of this boot.
    if (!previousBoots && item->old()) {
      previousBoots = true;
      out += "\n\nSTART OF EVENTS FROM PREVIOUS BOOTS\n\n";
    }
    out += item->date().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss ")).toUtf8();
    out += LevelLabel(item->level());
    out += item->text().toUtf8();
    out += '\n';
  }
}
