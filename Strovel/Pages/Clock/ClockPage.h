#pragma once
// The clock page's model: the unit's NTP settings and its clock, both made by the
// mirror's "clock" row.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "QObjectCppOwned.h"

class cDateTimeUIManager;
class cNTPBackend;

class cClockPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ClockPageModel)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("DateTimeUIManager.h")
  Q_MOC_INCLUDE("NTPBackend.h")
  Q_PROPERTY(cNTPBackend* ntp READ ntp CONSTANT)
  Q_PROPERTY(cDateTimeUIManager* clock READ clock CONSTANT)

 public:
  cClockPage(cNTPBackend* ntp, cDateTimeUIManager* clock) : cQObjectCppOwned(nullptr), mNTP(ntp), mClock(clock) {}
  cNTPBackend* ntp() const { return mNTP; }
  cDateTimeUIManager* clock() const { return mClock; }

 private:
  cNTPBackend* const mNTP;
  cDateTimeUIManager* const mClock;
};
