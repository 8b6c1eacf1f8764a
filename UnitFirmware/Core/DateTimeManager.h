#pragma once
// "Date Time Manager": reads and sets the date, time, time zone and NTP switch, lists
// the time zones, and reports NTP results. Runs on the syscall thread.
#include <memory>
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "ClockRows.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cDateTimeDriver;
class cNonVolatileStorageManager;

class cDateTimeManager : public cParameterObject {
 public:
  enum eDateTimeManagerMethods : VX_NET_DATA_SCALE {
    M_SET_DATE_TIME = sDateTimeRows::METHOD_SET_DATE_TIME,
    M_GET_DATE_TIME = sDateTimeRows::METHOD_GET_DATE_TIME,
    M_GET_TOP_LEVEL_TIME_ZONES = sDateTimeRows::METHOD_TOP_LEVEL_TIME_ZONES,
    M_GET_NEXT_LEVEL_TIME_ZONES = sDateTimeRows::METHOD_NEXT_LEVEL_TIME_ZONES,
    M_FORCE_NTP_ATTEMPT = sDateTimeRows::METHOD_FORCE_NTP_ATTEMPT,
    P_NTP_ENABLED = sDateTimeRows::PARAMETER_NTP_ENABLED,
    P_TIME_ZONE = sDateTimeRows::PARAMETER_TIME_ZONE,
    P_NTP_STATUS = sDateTimeRows::PARAMETER_NTP_STATUS,
  };
  enum {
    NUMBER_OF_PARAMETERS = sDateTimeRows::NUMBER_OF_PARAMETERS,
    STATUS_VERSION = 1,
    TIME_ZONE_NAME_SIZE = 256,  // field size; names hold at most 255 bytes
    STATUS_REPLY_LENGTH = 2 + TIME_ZONE_NAME_SIZE,
    DATE_TIME_LENGTH = 7,
    DATE_TIME_REPLY_LENGTH = 2 * DATE_TIME_LENGTH,
  };
  static const UWORD START_SENTINEL = 0x4139;
  static const UWORD END_SENTINEL = 0xC10C;
  static const qint64 NTP_WARNING_PERIOD_MS = 14400000;

  cDateTimeManager(cDateTimeDriver* driver, cNonVolatileStorageManager* storage);
  ~cDateTimeManager() override;

  // Takes the registry lock; callable from any thread.
  void NotifyNTPDCalled(int exitCode, const QString& error);
  // Sets the system clock from the driver's hardware clock.
  void SyncDateTime();

  bool IsNTPEnabled() const;
  // Copy of the configured zone name (empty: the system's local time).
  QByteArray GetTimeZoneName() const;

  // Subdirectories of the zone-info directory without "Etc", "posix" and "right".
  static QStringList GetTopLevelTimeZones();
  // Entries of one directory under the zone-info directory; empty for a name that
  // does not lead to a directory under it.
  static QStringList GetNextLevelTimeZones(const QByteArray& directory);

 protected:
  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  // Elapsed time on the clock's monotonic time; invalid until first restarted.
  struct sTimer {
    qint64 mStart = -1;
    bool IsValid() const { return mStart >= 0; }
    void Restart();
    qint64 Elapsed() const;
  };

  void StoreDateTime(const cVIDurMessage& message);
  void SendDateTime(const cVIDurMessage& request);
  void SendTimeZoneList(const cVIDurMessage& request, const QStringList& names);
  // The zone name in text: at most 255 of its length bytes, ending at a NUL. False
  // (with a trace) when the name is not a safe zone name.
  static bool ReadZoneName(const char* text, size_t length, QByteArray& name);
  // Stores name in the block and the guarded copy; true when it changed.
  bool StoreZoneName(const QByteArray& name);

  cDateTimeDriver* mDriver;
  // Battery-backed block.
  UBYTE* mStartSentinel;
  UBYTE* mNTPEnabled;
  UBYTE* mTimeZoneName;
  UBYTE* mEndSentinel;
  std::unique_ptr<UBYTE[]> mOwnBlock;  // when there is no storage

  mutable QMutex mTimeZoneMutex;
  QByteArray mTimeZoneCopy;

  sTimer mAttemptTimer;
  sTimer mSuccessTimer;
  sTimer mWarningTimer;
  int mLastExitCode;
  QString mLastError;
};
