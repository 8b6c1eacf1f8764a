#pragma once
// The clock of the simulated board: keeps the difference to the host clock in
// <directory>clock-offset (decimal milliseconds) and records hardware-clock writes in
// <directory>rtc, so nothing changes the host clock.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <atomic>

#include "SystemClock.h"

class cSimulatedSystemClock : public cSystemClock {
public:
  // directory ends with a separator, as cFileLocations::SimulationDirectory() does.
  explicit cSimulatedSystemClock(const QString& directory);

  qint64 NowMSecsSinceEpoch() const override;
  bool SetNow(qint64 secondsSinceEpoch) override;
  bool SystemToHardwareClock() override;

  qint64 OffsetMSecs() const { return mOffset.load(); }
  QString OffsetFilePath() const { return mDirectory + QStringLiteral("clock-offset"); }

  // The simulated hardware clock file: one line "yyyy-MM-dd hh:mm:ss", UTC.
  static QString RTCFilePath(const QString& directory) { return directory + QStringLiteral("rtc"); }
  static bool WriteRTCFile(const QString& directory, const QDateTime& utc);
  // False (utc unchanged) when the file is missing or unreadable.
  static bool ReadRTCFile(const QString& directory, QDateTime& utc);

private:
  const QString mDirectory;
  std::atomic<qint64> mOffset;
  QMutex mFileMutex;
};
