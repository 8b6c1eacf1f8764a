#pragma once
// Date and time driver base: each hardware family derives its driver from it. The
// driver owns the "Date Time Manager" network object and gives the unit the local
// time of the configured zone.
#include <QDateTime>
#include <QObject>
#include <QString>

#include "DateTimeInterface.h"
#include "NetObject.h"
#include "VIDurTypes.h"

class cDateTimeManager;
class cNonVolatileStorageManager;

class cDateTimeDriver : public QObject {
  Q_OBJECT

 public:
  // Creates the manager; the router must exist.
  explicit cDateTimeDriver(cNonVolatileStorageManager* storage, QObject* parent = nullptr);
  ~cDateTimeDriver() override;

  virtual void TickEvent();
  // Copies the system time to the hardware clock.
  virtual void SyncTimeToLinuxTime();
  // Reads the hardware clock; the base leaves the arguments unchanged.
  virtual void GetDateTime(UWORD& year, UBYTE& month, UBYTE& day, UBYTE& hour, UBYTE& minute, UBYTE& second);
  // Writes the hardware clock; nothing in the base.
  virtual void SetDateTime(UWORD year, UBYTE month, UBYTE day, UBYTE hour, UBYTE minute, UBYTE second);
  // True when SetDateTime already stores a new time in the hardware clock, so setting
  // the date needs no "hwclock --systohc".
  virtual bool HasOwnHardwareClock() const;

  // The current time in the configured zone (wall-clock fields, whole seconds, with the
  // zone's offset), or the system's local time when no zone is set. False, value
  // unchanged, when the zone is unknown. Callable from any thread.
  bool GetLocalTime(QDateTime& value);
  // The same for "UTC".
  bool GetUTCTime(QDateTime& value);

  void ForceNTPAttempt();
  void NotifyNTPDCalled(int exitCode, QString error);
  // Sets the system clock from the hardware clock.
  void SyncDateTime();

  cDateTimeManager* GetDateTimeManager() const { return mDateTimeManager.get(); }

 signals:
  void ForceNTPAttemptSignal();

 private:
  tOwned<cDateTimeManager> mDateTimeManager;
};

// The event logger's time-stamp source over a driver.
class cEventLoggerDateTime : public cDateTimeInterface {
 public:
  explicit cEventLoggerDateTime(cDateTimeDriver* driver) : mDriver(driver) {}
  void SetDateTime(ULONG) override {}
  QDateTime GetDateTime() override;

 private:
  cDateTimeDriver* mDriver;
};
