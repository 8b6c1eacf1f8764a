#pragma once
// The date/time drivers of the two unit families.
#include <QDateTime>
#include <QMutex>
#include <QString>

#include "DateTimeDriver.h"

// 32/16-channel board: no clock of its own to read; the system time goes to the
// hardware clock with "hwclock --systohc" (through cSystemClock, so a simulated board
// records it in the simulation directory instead).
class cZynqDateTimeDriver : public cDateTimeDriver {
  Q_OBJECT

 public:
  explicit cZynqDateTimeDriver(cNonVolatileStorageManager* storage, QObject* parent = nullptr);

  void TickEvent() override {}
  void SyncTimeToLinuxTime() override;
  void GetDateTime(UWORD&, UBYTE&, UBYTE&, UBYTE&, UBYTE&, UBYTE&) override {}
  void SetDateTime(UWORD, UBYTE, UBYTE, UBYTE, UBYTE, UBYTE) override {}
};

// Board-controller clock of a simulated 64-channel board: a running UTC clock kept in
// memory, started from <simulation directory>rtc or from the host's UTC, and written
// back to that file whenever it is set.
class cSimulatedBoardControllerDateTimeDriver : public cDateTimeDriver {
  Q_OBJECT

 public:
  cSimulatedBoardControllerDateTimeDriver(cNonVolatileStorageManager* storage, const QString& simulationDirectory,
                                          QObject* parent = nullptr);

  // Writes the current UTC time (cSystemClock) to the board clock.
  void SyncTimeToLinuxTime() override;
  void GetDateTime(UWORD& year, UBYTE& month, UBYTE& day, UBYTE& hour, UBYTE& minute, UBYTE& second) override;
  void SetDateTime(UWORD year, UBYTE month, UBYTE day, UBYTE hour, UBYTE minute, UBYTE second) override;
  bool HasOwnHardwareClock() const override { return true; }

  QDateTime BoardTime() const;

 private:
  void SetBoardTime(const QDateTime& utc);

  const QString mDirectory;
  mutable QMutex mMutex;
  QDateTime mBase;   // board time when mBaseTick was taken
  qint64 mBaseTick;  // monotonic milliseconds
};
