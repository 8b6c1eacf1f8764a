#pragma once
// Board-controller clock of the simulated board: a running UTC clock kept in memory,
// started from <simulation directory>rtc or from the host's UTC, and written back to
// that file whenever it is set.
#include <QDateTime>
#include <QMutex>
#include <QString>

#include "DateTimeDriver.h"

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
