#pragma once
// "Email Notification Manager": keeps the unit's SMTP connection profile, the receiver of
// notification mails and the logging level in non-volatile storage, exchanges them with
// clients (parameters 4096 to 4098 and the status methods), sends test mails through the
// sender and reports each mail's result to the clients that asked. With an event-log
// client it also mails logged events with the recent log, held to about one mail a
// minute by a cooldown.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

#include "Email/EmailConnectionProfile.h"
#include "EventRecord.h"
#include "NetObject.h"
#include "VIDurMessage.h"

class cEmailNotificationSender;
class cEventLogClient;
class cNonVolatileStorageManager;

class cEmailNotificationManager : public QObject, public cNetObject {
  Q_OBJECT

public:
  static const char* const EMAIL_TRACE_SUBSTRING;
  static const char* const EMAIL_REQUEST_LOGS_STRING;
  static const VX_NET_DATA_SCALE M_SERVER_CONFIGURATION = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE M_TEST_MAIL = PARAMETER_BASE + 1;
  static const VX_NET_DATA_SCALE M_RESULT = PARAMETER_BASE + 2;
  static const UWORD START_SENTINEL = 0x3A1C;
  static const UWORD END_SENTINEL = 0x4DE1;
  static const int RECEIVER_SIZE = 2 * cEmailConnectionProfile::TEXT_SIZE;
  // Pipeline of logged events.
  static const int SHORT_WAIT_MS = 1000;
  static const int COOLDOWN_MS = 60000;
  static const int EXPORT_TIMEOUT_MS = 30000;
  static const int MAX_QUEUED_EVENTS = 20;
  static const int MAX_MAILED_LOG_LINES = 1000;

  // Starts a single-shot timer that calls expire on the owner thread after milliseconds.
  using tTimerStarter = std::function<void(int milliseconds, std::function<void()> expire)>;
  struct sPipelineState {
    UBYTE mCooldownState;
    int mQueuedCount;
    int mQueuedSeverity;
    int mStartedSeverity;
    bool mExportInProgress;
    QVector<sTraceEvent> mQueue;
  };

  cEmailNotificationManager(const char* name, QString unitName, bool noEventLog,
                            cNonVolatileStorageManager& storage);
  ~cEmailNotificationManager() override;

  // Called by the sender's thread when it has made its sender, and with null before it
  // deletes it.
  void SetEmailNotificationSender(cEmailNotificationSender* sender);
  // Writes the stored profile in its with-password layout (atomically); false on failure.
  bool SaveConnectionProfileToFile(const QString& path) const;

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Copies of the stored settings, taken under the settings lock.
  cEmailConnectionProfile GetConnectionProfile() const;
  QByteArray GetReceiverAddress() const;
  QByteArray GetReceiverName() const;
  UBYTE GetLoggingLevel() const;
  bool HasEventLogClient() const { return mEventLogClient != nullptr; }
  // True with an event-log client and an export directory that passed its check.
  bool IsPipelineEnabled() const { return mPipelineEnabled; }
  sPipelineState PipelineState() const;
  // Replaces the pipeline's timers (tests shorten or drive them); timers already started
  // keep their old starter.
  void SetTimerStarter(tTimerStarter starter);
  // The directory the pipeline empties before and after every mail: not empty, not "/",
  // and below dataRoot when one is set.
  static bool IsSafeExportDirectory(const QString& directory, const QString& dataRoot);
  // Severity rank of an event level: smaller is more severe.
  static int SeverityRank(SLONG level);
  // One line of a mail body.
  static QString LogEntry(const sTraceEvent& event);
  bool HasSender() const {
    QMutexLocker lock(&mSenderLock);
    return mSender != nullptr;
  }

public slots:
  void EventOccurredSlot(sTraceEvent event);
  void PriorEventsOccurred(QList<sTraceEvent> events, bool syncComplete);
  void EventLogsCopiedSlot();
  void CooldownTimeout();
  void MessageResultSlot(bool PassToUI, bool Error, QString Result);

private:
  struct sSettings {
    cEmailConnectionProfile mProfile;
    char mReceiver[RECEIVER_SIZE];  // address, then name
    UBYTE mLevel;
  };
  struct sStatus;
  static void StatusLayout(class cStatusCodec& codec, sStatus& status);

  sSettings ReadSettings() const;
  void WriteSettings(const sSettings& settings);
  // The server-configuration layout: profile with password, level, receiver address, name.
  static void PackServerConfiguration(const sSettings& settings, cVIDurMessage& message);
  static bool UnPackServerConfiguration(const cVIDurMessage& message, sSettings& settings);
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void StoreServerConfiguration(cVIDurMessage& message);
  void TestMail(const cVIDurMessage& message);
  void RestoreProfileFile();

  int CooldownTime() const;
  void StartTimer(int milliseconds, std::function<void()> expire);
  void StartShortWait();
  void ExportTimeout(quint64 exportNumber);
  void MailPromptingEvents();
  void EmptyExportDirectory() const;
  static void ReadLogFile(const QString& path, QVector<sTraceEvent>& events);

  mutable QMutex mSenderLock;  // held while the sender is used or replaced
  cEmailNotificationSender* mSender;
  QString mUnitName;
  mutable QMutex mSettingsLock;
  UBYTE* mStartSentinel;
  cEmailConnectionProfile* mProfile;
  char* mReceiver;
  UBYTE* mLoggingLevel;
  UBYTE* mEndSentinel;
  std::unique_ptr<cEventLogClient, sRegistryDeleteLater> mEventLogClient;
  cVIDurMessage mMessage;

  // Pipeline, used on the owner thread only.
  bool mPipelineEnabled;
  QString mExportDirectory;
  tTimerStarter mTimerStarter;
  QVector<sTraceEvent> mQueue;
  int mQueuedCount;
  int mQueuedSeverity;
  UBYTE mCooldownState;
  int mStartedSeverity;
  bool mExportInProgress;
  quint64 mExportNumber;
  QVector<sTraceEvent> mPromptingEvents;
  int mPromptingCount;
};
