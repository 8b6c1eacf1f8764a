/*
 * Keeps the mail settings in non-volatile storage and turns logged events into mails. Message
 * handlers work on a private copy from ReadSettings and hand it to WriteSettings only once a
 * message was read completely. Logged events pass a filter into a short queue; CooldownTimeout
 * sets the queue aside and asks for a log export, and the end of that export or its timeout builds
 * the mail. The cooldown state and the export flag steer this path and belong to the owner thread.
 * The sender has a lock of its own, held for as long as it is being used.
 */
#include "EmailNotificationManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "DirectoryRemoval.h"
#include "Email/EmailNotificationSender.h"
#include "EventLogServer.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "PathSafety.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

// EventOccurredSlot looks for this mark in event texts to recognise the mail system's own traces.
// The request text below starts with the same mark and therefore needs an exception there.
const char* const cEmailNotificationManager::EMAIL_TRACE_SUBSTRING = "EMAIL SYSTEM: ";
const char* const cEmailNotificationManager::EMAIL_REQUEST_LOGS_STRING =
    "EMAIL SYSTEM: Scheduled email of logs requested";

namespace {

const int TEXT = cEmailConnectionProfile::TEXT_SIZE;

// One NUL-terminated text of at most 255 characters, read into a 256-byte field.
bool ReadBoundedText(const cVIDurMessage& message, int& offset, char* field, const char** reason) {
  if (cEmailConnectionProfile::ReadText(message, offset, field)) return true;
  if (reason) *reason = "a text is unterminated or longer than 255 characters";
  return false;
}

// The cap of 255 agrees with the longest text CopyText stores, so sizes computed from this leave
// room for exactly the text and its NUL.
int TextLength(const char* field) { return int(strnlen(field, size_t(TEXT - 1))); }

}  // namespace

// The profile has no default constructor, so a status has to be built from existing settings, as
// in {1, ReadSettings()}. That also supplies values for whatever the status layout does not carry.
struct cEmailNotificationManager::sStatus {
  UBYTE mVersion = 1;
  sSettings mSettings;
};

cEmailNotificationManager::cEmailNotificationManager(const char* name, QString unitName, bool noEventLog,
                                                     cNonVolatileStorageManager& storage)
    : QObject(nullptr),
      cNetObject(name, 3, false, false),
      mSender(nullptr),
      mUnitName(unitName),
      mPipelineEnabled(false),
      mQueuedCount(0),
      mQueuedSeverity(3),
      mCooldownState(0),
      mStartedSeverity(3),
      mExportInProgress(false),
      mExportNumber(0),
      mPromptingCount(0) {
  // Passing this as the context object ties the timer to the manager: Qt drops the call if the
  // manager is destroyed first.
  mTimerStarter = [this](int milliseconds, std::function<void()> expire) {
    QTimer::singleShot(milliseconds, this, std::move(expire));
  };
  // The settings live directly in the allocated storage, and these pointers stay in use for the
  // manager's whole life. The profile can be laid over raw bytes because its fields are packed
  // without alignment gaps.
  mStartSentinel = storage.AllocateBBSRAM(2);
  mProfile = reinterpret_cast<cEmailConnectionProfile*>(storage.AllocateBBSRAM(sizeof(cEmailConnectionProfile)));
  mReceiver = reinterpret_cast<char*>(storage.AllocateBBSRAM(RECEIVER_SIZE));
  mLoggingLevel = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(2);
  // The callback supplies the defaults: a scratch profile, an empty receiver and logging level 0,
  // which mails nothing but explicit log requests.
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    *mProfile = ScratchEmailConnectionProfile();
    memset(mReceiver, 0, RECEIVER_SIZE);
    *mLoggingLevel = 0;
  })) {
    // Texts read back from storage are terminated within their fields.
    *mProfile = cEmailConnectionProfile(*mProfile);
    // Bytes 0 to 255 hold the receiver's address and 256 to 511 its name, so each half gets its
    // own terminator.
    mReceiver[TEXT - 1] = 0;
    mReceiver[RECEIVER_SIZE - 1] = 0;
  }
  // This must follow the loading of the storage block, because the file replaces only the profile
  // and the receiver and level are taken from what was loaded.
  RestoreProfileFile();

  // Without an event log the client stays null and the pipeline disabled, while settings and test
  // mails still work.
  if (!noEventLog) {
    mEventLogClient.reset(new cEventLogClient("Unit Email Event Log Client"));
    mEventLogClient->LinkToServer("Event Log Server", false, true);
    // Queued delivery runs the slot from the manager's event loop, which keeps the pipeline's
    // unlocked state on one thread.
    connect(mEventLogClient.get(), &cEventLogClient::EventOccurred, this, &cEmailNotificationManager::EventOccurredSlot,
            Qt::QueuedConnection);
    connect(mEventLogClient.get(), &cEventLogClient::EventLogsCopied, this,
            &cEmailNotificationManager::EventLogsCopiedSlot, Qt::QueuedConnection);
    connect(mEventLogClient.get(), &cEventLogClient::PriorEventsOccurred, this,
            &cEmailNotificationManager::PriorEventsOccurred);
    mExportDirectory = cFileLocations::EventExportDirectory();
    // The pipeline deletes files in this directory around every mail, so a refused path switches
    // off the whole pipeline and not just the clean-up.
    mPipelineEnabled = IsSafeExportDirectory(mExportDirectory, cFileLocations::DataRoot());
    if (!mPipelineEnabled)
      ERR_TRACE("%s Export directory \"%s\" refused: no notification mails will be sent", EMAIL_TRACE_SUBSTRING,
                mExportDirectory.toLocal8Bit().constData());
  }
}

cEmailNotificationManager::~cEmailNotificationManager() {
  // The event-log client leaves first, before the pipeline it feeds.
  mEventLogClient.reset();
}

void cEmailNotificationManager::RestoreProfileFile() {
  QFile file(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile());
  if (!file.exists()) return;
  if (file.open(QIODevice::ReadOnly)) {
    // The read is capped at 64 KiB, far above the 1284 bytes that the longest packed profile
    // takes.
    const QByteArray bytes = file.read(64 * 1024);
    file.close();
    cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
    if (!bytes.isEmpty()) memcpy(message.GetDataBuffer(), bytes.constData(), size_t(bytes.size()));
    sSettings settings = ReadSettings();
    int offset = 0;
    if (settings.mProfile.UnPackConnectionProfileMessage(message, offset)) {
      WriteSettings(settings);
      HISTORY_TRACE("%s: connection profile taken over from before the firmware update", GetName());
    } else {
      ERR_TRACE("%s: connection profile file %s refused, the stored profile stays", GetName(),
                file.fileName().toLocal8Bit().constData());
    }
  } else {
    ERR_TRACE("%s: could not read %s", GetName(), file.fileName().toLocal8Bit().constData());
  }
  // The file goes whether it was accepted, refused or unreadable. Left in place, it would be
  // applied again at the next start and overwrite a profile stored since.
  file.remove();
}

// Profile, receiver and level are copied under one lock, so a caller never sees half of an update
// made by WriteSettings.
cEmailNotificationManager::sSettings cEmailNotificationManager::ReadSettings() const {
  QMutexLocker lock(&mSettingsLock);
  sSettings settings{*mProfile, {}, *mLoggingLevel};
  memcpy(settings.mReceiver, mReceiver, RECEIVER_SIZE);
  return settings;
}

void cEmailNotificationManager::WriteSettings(const sSettings& settings) {
  QMutexLocker lock(&mSettingsLock);
  *mProfile = settings.mProfile;
  // Address and name are copied separately, because a single CopyText stops at the first NUL and
  // would lose the name.
  cEmailConnectionProfile::CopyText(mReceiver, settings.mReceiver);
  cEmailConnectionProfile::CopyText(mReceiver + TEXT, settings.mReceiver + TEXT);
  *mLoggingLevel = settings.mLevel;
}

cEmailConnectionProfile cEmailNotificationManager::GetConnectionProfile() const { return ReadSettings().mProfile; }
QByteArray cEmailNotificationManager::GetReceiverAddress() const { return QByteArray(ReadSettings().mReceiver); }
QByteArray cEmailNotificationManager::GetReceiverName() const { return QByteArray(ReadSettings().mReceiver + TEXT); }
UBYTE cEmailNotificationManager::GetLoggingLevel() const { return ReadSettings().mLevel; }

void cEmailNotificationManager::SetEmailNotificationSender(cEmailNotificationSender* sender) {
  // TestMail and MailPromptingEvents hold this lock throughout SendEmail. Once a call with null
  // has returned, neither of them is still using the old sender.
  QMutexLocker lock(&mSenderLock);
  mSender = sender;
  if (sender)
    connect(sender, &cEmailNotificationSender::messageResult, this, &cEmailNotificationManager::MessageResultSlot,
          Qt::QueuedConnection);
}

bool cEmailNotificationManager::SaveConnectionProfileToFile(const QString& path) const {
  const cEmailConnectionProfile profile = GetConnectionProfile();
  // The message gets its full size here because packing only writes into the buffer.
  cVIDurMessage message(profile.GetConnectionProfileMessageSize());
  int offset = 0;
  profile.PackConnectionProfileMessage(message, offset);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The result of the write is not needed here: QSaveFile remembers a write error, and commit then
  // returns false and leaves any earlier file as it was.
  file.write(reinterpret_cast<const char*>(message.GetDataBuffer()), qint64(message.GetLength()));
  return file.commit();
}

// --- Layouts

void cEmailNotificationManager::StatusLayout(cStatusCodec& codec, sStatus& status) {
  // One description serves both directions, GetStoredStatus for writing and SetStoredStatus for
  // reading, so the two cannot drift apart.
  sSettings& s = status.mSettings;
  codec.Version(status.mVersion, {1}, "Version number mismatch, Version  = %u");
  // The first function packs the profile and the second unpacks it, both without the password
  // block. The size given first must agree with what the packing function writes.
  codec.Block(
      s.mProfile.GetConnectionProfileWithoutPasswordMessageSize(),
      [&](cVIDurMessage& message, int& offset) { s.mProfile.PackConnectionProfileWithoutPasswordMessage(message, offset); },
      [&](const cVIDurMessage& message, int& offset, const char** reason) {
        *reason = "connection profile";
        return s.mProfile.UnPackConnectionProfileWithoutPasswordMessage(message, offset);
      },
      "connection profile");
  codec.Byte(s.mLevel);
  for (char* text : {s.mReceiver, s.mReceiver + TEXT}) {
    codec.Block(
        VX_NET_DATA_SCALE(TextLength(text) + 1),
        [text](cVIDurMessage& message, int& offset) {
          message.SetDataBufferString(text, VX_NET_DATA_SCALE(offset));
          offset += TextLength(text) + 1;
        },
        [text](const cVIDurMessage& message, int& offset, const char** reason) {
          return ReadBoundedText(message, offset, text, reason);
        },
        "receiver");
  }
  codec.Byte(s.mLevel);
}

void cEmailNotificationManager::PackServerConfiguration(const sSettings& settings, cVIDurMessage& message) {
  const char* address = settings.mReceiver;
  const char* name = settings.mReceiver + TEXT;
  // The 3 stands for the level byte and the NULs of address and name. An address of 10 characters
  // and a name of 4 add 17 bytes to the packed profile.
  message.SetLength(VX_NET_DATA_SCALE(settings.mProfile.GetConnectionProfileMessageSize() + TextLength(address) +
                                      TextLength(name) + 3));
  int offset = 0;
  settings.mProfile.PackConnectionProfileMessage(message, offset);
  message.SetDataBufferUBYTE(settings.mLevel, VX_NET_DATA_SCALE(offset++));
  message.SetDataBufferString(address, VX_NET_DATA_SCALE(offset));
  offset += TextLength(address) + 1;
  message.SetDataBufferString(name, VX_NET_DATA_SCALE(offset));
}

// A failure can leave settings partly overwritten, for instance with a new profile but the old
// receiver. Callers must pass a copy and discard it when this returns false.
bool cEmailNotificationManager::UnPackServerConfiguration(const cVIDurMessage& message, sSettings& settings) {
  int offset = 0;
  if (!settings.mProfile.UnPackConnectionProfileMessage(message, offset)) return false;
  if (offset + 1 > int(message.GetLength())) return false;
  settings.mLevel = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(offset++));
  return ReadBoundedText(message, offset, settings.mReceiver, nullptr) &&
         ReadBoundedText(message, offset, settings.mReceiver + TEXT, nullptr);
}

// --- Messages

void cEmailNotificationManager::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_SERVER_CONFIGURATION: StoreServerConfiguration(message); break;
    case M_TEST_MAIL: TestMail(message); break;
    default: cNetObject::EntrypointMessage(message); break;
  }
}

void cEmailNotificationManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  // Starting from the stored settings matters because the status carries no password block; the
  // present one is kept and written back.
  sStatus status{1, ReadSettings()};
  if (!cStatusCodec::Read(message, GetName(), &cEmailNotificationManager::StatusLayout, status)) return;
  WriteSettings(status.mSettings);
  // Clients expect the full server configuration, so it is packed anew from the merged settings
  // instead of passing on the shorter status message.
  PackServerConfiguration(status.mSettings, mMessage);
  mMessage.mConnectionId = UWORD(-1);
  mMessage.mDestination = VX_NET_DATA_SCALE(-1);
  InformOwnValue(mMessage, M_SERVER_CONFIGURATION);
}

void cEmailNotificationManager::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status{1, ReadSettings()};
  cStatusCodec::Reply(*this, message, &cEmailNotificationManager::StatusLayout, status);
}

void cEmailNotificationManager::StoreServerConfiguration(cVIDurMessage& message) {
  sSettings settings = ReadSettings();
  // A refused message is neither stored nor passed on, so other objects keep matching what is in
  // storage.
  if (!UnPackServerConfiguration(message, settings)) {
    ERR_TRACE("%s: server configuration of %u bytes dropped: it ends inside its layout or holds a text over 255 "
              "characters",
              GetName(), unsigned(message.GetLength()));
    return;
  }
  WriteSettings(settings);
  InformOtherObjects(message);
}

void cEmailNotificationManager::TestMail(const cVIDurMessage& message) {
  // The lock is taken before the null check and kept until SendEmail returns, so the sender cannot
  // be withdrawn in between.
  QMutexLocker senderLock(&mSenderLock);
  if (!mSender) return;
  // The test uses the profile and receiver from the message, which lets a client try settings
  // before storing them. Unlike the server configuration, this layout has no level byte between
  // profile and address.
  cEmailConnectionProfile profile = ScratchEmailConnectionProfile();
  char receiver[RECEIVER_SIZE] = {};
  int offset = 0;
  if (!profile.UnPackConnectionProfileMessage(message, offset) ||
      !ReadBoundedText(message, offset, receiver, nullptr) ||
      !ReadBoundedText(message, offset, receiver + TEXT, nullptr)) {
    ERR_TRACE("%s: test mail request of %u bytes dropped: it ends inside its layout or holds a text over 255 "
              "characters",
              GetName(), unsigned(message.GetLength()));
    return;
  }
  const QVector<sRecipient> recipients(1, MakeRecipient(receiver, receiver + TEXT));
  mSender->SendEmail(profile, recipients, QStringLiteral("ZMX Test Message from %1").arg(mUnitName),
                     QStringLiteral("This is an ZMX test message."), QVector<sFileAttachment>(), true);
}

void cEmailNotificationManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  // Only the server configuration is a lasting value that a newly linked object needs; a test
  // request or a mail result is a single event.
  if (sourceMethod != M_SERVER_CONFIGURATION) return;
  PackServerConfiguration(ReadSettings(), mMessage);
  SendMessageTo(mMessage, connectionId, handle, method);
}

void cEmailNotificationManager::MessageResultSlot(bool PassToUI, bool Error, QString Result) {
  if (PassToUI) {
    const QByteArray text = Result.toUtf8();
    // The additional byte carries the NUL that QByteArray keeps behind its data, so the result
    // arrives as a terminated text.
    cVIDurMessage result(VX_NET_DATA_SCALE(text.size() + 1));
    memcpy(result.GetDataBuffer(), text.constData(), size_t(text.size()) + 1);
    cSyscallLocker lock;
    InformOwnValue(result, M_RESULT);
  }
  // Both traces carry the mail mark. Should one come back as a logged event, EventOccurredSlot
  // drops it, so a failed mail does not prompt another.
  if (Error)
    NOTIF_TRACE("%s Error Sending Email: %s", EMAIL_TRACE_SUBSTRING, Result.toUtf8().constData());
  else
    HISTORY_TRACE("%s Sent Email", EMAIL_TRACE_SUBSTRING);
}

// --- Logged events: triage, cooldown, log export and the notification mail.

namespace {

// The event's text, never read past its field.
QByteArray EventText(const sTraceEvent& event) {
  return QByteArray(event.mText, int(strnlen(event.mText, sizeof(event.mText))));
}

}  // namespace

bool cEmailNotificationManager::IsSafeExportDirectory(const QString& directory, const QString& dataRoot) {
  if (directory.trimmed().isEmpty() || directory.contains(QChar(0))) return false;
  // Cleaning comes before the checks so that a path such as "/data/.." is seen as "/" and refused.
  // Relative paths are refused too.
  const QString cleaned = QDir::cleanPath(directory);
  if (cleaned == QLatin1String("/") || !QDir::isAbsolutePath(cleaned)) return false;
  // With no data root there is nothing to compare against, and an absolute path other than "/" is
  // accepted as it is.
  if (dataRoot.isEmpty()) return true;
  QString resolved;
  return nPathSafety::ResolveUnderRoot(dataRoot, QDir(dataRoot).relativeFilePath(cleaned), nPathSafety::RELATIVE_PATH,
                                       nPathSafety::FOLLOW_LINKS, resolved);
}

// The logging level is compared with this rank, and an event passes when the level is at least as
// high. Level 1 lets errors through, 2 adds notifications and 3 adds history and diagnostics; an
// unknown level ranks 4 and needs a setting of 4 or more.
int cEmailNotificationManager::SeverityRank(SLONG level) {
  switch (level) {
    case EventLogger::EVENT_LOG_HISTORY: return 3;
    case EventLogger::EVENT_LOG_NOTIFICATION: return 2;
    case EventLogger::EVENT_LOG_ERROR: return 1;
    case EventLogger::EVENT_LOG_EVENT: return 3;
    case EventLogger::EVENT_LOG_EXPLICIT_ERROR: return 1;
    default: return 4;
  }
}

QString cEmailNotificationManager::LogEntry(const sTraceEvent& event) {
  // The C locale keeps the date the same whatever language the unit runs in. The known labels
  // below are padded to equal width so that the texts line up.
  QString line = QLocale::c().toString(event.mTime, QStringLiteral("dd/MM/yyyy hh:mm:ss "));
  switch (event.mLevel) {
    case EventLogger::EVENT_LOG_HISTORY: line += QLatin1String(" (HISTORY)     :"); break;
    case EventLogger::EVENT_LOG_NOTIFICATION: line += QLatin1String(" (NOTIFICATION):"); break;
    case EventLogger::EVENT_LOG_ERROR:
    case EventLogger::EVENT_LOG_EXPLICIT_ERROR: line += QLatin1String(" (ERROR)       :"); break;
    case EventLogger::EVENT_LOG_EVENT: line += QLatin1String(" (DIAGNOSTIC)  :"); break;
    default: line += QLatin1String("***** UNKNOWN TYPE ***** :"); break;
  }
  line += QString::fromLocal8Bit(EventText(event));
  line += QLatin1Char('\n');
  return line;
}

cEmailNotificationManager::sPipelineState cEmailNotificationManager::PipelineState() const {
  // The values are matched to sPipelineState by position, and neighbouring integers would swap
  // without a compile error.
  return {mCooldownState, mQueuedCount, mQueuedSeverity, mStartedSeverity, mExportInProgress, mQueue};
}

void cEmailNotificationManager::SetTimerStarter(tTimerStarter starter) { mTimerStarter = std::move(starter); }

// States 0 and 1 wait one second, states 2 and 3 a full minute.
int cEmailNotificationManager::CooldownTime() const { return mCooldownState <= 1 ? SHORT_WAIT_MS : COOLDOWN_MS; }

// A started timer is never cancelled, so the functions it calls must check for themselves whether
// they still apply.
void cEmailNotificationManager::StartTimer(int milliseconds, std::function<void()> expire) {
  mTimerStarter(milliseconds, std::move(expire));
}

// The state has to become 1 before CooldownTime is asked; coming from state 2 or 3, the wait would
// otherwise be a minute. Recording the severity lets a later event tell whether it is worse than
// the one that started this wait.
void cEmailNotificationManager::StartShortWait() {
  mStartedSeverity = mQueuedSeverity;
  mCooldownState = 1;
  StartTimer(CooldownTime(), [this]() { CooldownTimeout(); });
}

void cEmailNotificationManager::EventOccurredSlot(sTraceEvent event) {
  if (!mPipelineEnabled) return;
  const QByteArray text = EventText(event);
  const bool request = text.contains(EMAIL_REQUEST_LOGS_STRING);
  const UBYTE level = GetLoggingLevel();
  // Level 0 turns off everything except an explicit request for the logs.
  if (!request && level == 0) return;
  const int rank = SeverityRank(event.mLevel);
  // At level 2 a history event of rank 3 stops here, while an error of rank 1 goes on. A request
  // passes in both branches, although its own text contains the mail mark.
  if (level < rank) {
    if (!request) return;
  } else if (!request && text.contains(EMAIL_TRACE_SUBSTRING)) {
    return;
  }
  if (text.contains(EVENT_LOG_SUPPRESSION_MARKER.toLatin1())) return;

  mQueue.append(event);
  // The lowest rank is kept across mails and returns to 3 only when the pipeline goes idle.
  mQueuedSeverity = std::min(mQueuedSeverity, rank);
  ++mQueuedCount;
  // Only the newest 20 events are kept for the mail, but the count still includes those pushed
  // out: after 25 events it reads 25.
  if (mQueue.size() > MAX_QUEUED_EVENTS) mQueue.removeFirst();

  switch (mCooldownState) {
    case 0: StartShortWait(); break;
    case 1: break;
    default:
      // During a cooldown, a worse event does not wait out the minute. If a history event of rank
      // 3 started the last wait, an error of rank 1 begins a new short one; a second error does
      // not, since 1 is not greater than 1.
      if (mStartedSeverity > mQueuedSeverity) StartShortWait();
      break;
  }
}

void cEmailNotificationManager::PriorEventsOccurred(QList<sTraceEvent> events, bool syncComplete) {
  // Earlier events go through the same filter and queue as live ones, so a long list prompts one
  // collected mail rather than many.
  for (const sTraceEvent& event : events) EventOccurredSlot(event);
  if (syncComplete) DIAG_TRACE("%s Following the event log", EMAIL_TRACE_SUBSTRING);
}

void cEmailNotificationManager::CooldownTimeout() {
  // With nothing queued the cooldown steps down. After a single mail the state goes from 2 to 1
  // after a minute, then to 0 a second later, where the severities are reset and no new timer
  // starts.
  if (mQueuedCount <= 0) {
    if (mCooldownState <= 1) {
      mCooldownState = 0;
      mQueuedSeverity = 3;
      mStartedSeverity = 3;
    } else {
      --mCooldownState;
      StartTimer(CooldownTime(), [this]() { CooldownTimeout(); });
    }
    return;
  }
  // A short wait can end while an export is still running. The queue is left alone and tried again
  // a second later, because a second export would empty the directory the first one is filling.
  if (mExportInProgress) {
    StartTimer(SHORT_WAIT_MS, [this]() { CooldownTimeout(); });
    return;
  }
  // The prompting events are set aside so that those arriving during the export collect for the
  // next mail.
  mPromptingCount = mQueuedCount;
  mPromptingEvents = mQueue;
  mQueue.clear();
  mQueuedCount = 0;
  // The flag must be set before the copy is requested, since EventLogsCopiedSlot ignores a report
  // while it is false.
  mExportInProgress = true;
  EmptyExportDirectory();
  if (mEventLogClient) {
    cSyscallLocker lock;
    mEventLogClient->SafeCopyEvents();
  }
  // An export the server never reports done is mailed with what it has after a while.
  const quint64 exportNumber = ++mExportNumber;
  StartTimer(EXPORT_TIMEOUT_MS, [this, exportNumber]() { ExportTimeout(exportNumber); });
  // The first mail moves the state from 1 to 2 and one straight after it to 3, where it stays, so
  // a busy period takes longer to return to idle.
  mCooldownState = UBYTE(std::min(mCooldownState + 1, 3));
  StartTimer(CooldownTime(), [this]() { CooldownTimeout(); });
}

void cEmailNotificationManager::EventLogsCopiedSlot() {
  if (!mExportInProgress) return;
  MailPromptingEvents();
}

void cEmailNotificationManager::ExportTimeout(quint64 exportNumber) {
  // The number tells a stale timer from the current one. If export 5 finished early and export 6
  // is running when the timer of 5 fires, 5 differs from 6 and nothing happens.
  if (!mExportInProgress || exportNumber != mExportNumber) return;
  ERR_TRACE("%s Log export not reported done within %d s, mailing the logs found", EMAIL_TRACE_SUBSTRING,
            EXPORT_TIMEOUT_MS / 1000);
  MailPromptingEvents();
}

void cEmailNotificationManager::ReadLogFile(const QString& path, QVector<sTraceEvent>& events) {
  QFile file(path);
  // A file that cannot be opened adds no events, and the mail still goes out with whatever else
  // was found.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("%s Could not open file %s", EMAIL_TRACE_SUBSTRING, path.toLocal8Bit().constData());
    return;
  }
  QTextStream stream(&file);
  while (!stream.atEnd()) {
    sTraceEvent event;
    // A line the reader refuses is skipped.
    if (ParseEventLogLine(stream.readLine(), event)) events.append(event);
  }
  file.close();
}

void cEmailNotificationManager::EmptyExportDirectory() const {
  // Only files are listed, so subdirectories of the export directory stay.
  const QFileInfoList files = QDir(mExportDirectory).entryInfoList({QStringLiteral("*.*")}, QDir::Files);
  for (const QFileInfo& file : files) RecursivelyRemoveDirectory(file.absoluteFilePath());
}

void cEmailNotificationManager::MailPromptingEvents() {
  const QString mainFile = mExportDirectory + cFileLocations::UnitEventLogFileName();
  QVector<sTraceEvent> logged;
  // The ".1" file is read first, which puts its events before those of the main file; the loops
  // below walk backwards to show the last entries first.
  for (const QString& path : {mainFile + QStringLiteral(".1"), mainFile})
    if (QFileInfo::exists(path)) ReadLogFile(path, logged);

  QString body;
  if (mPromptingCount > 0) {
    body += QLatin1String("Email prompted by:\n");
    for (int i = int(mPromptingEvents.size()) - 1; i >= 0; --i) body += LogEntry(mPromptingEvents[i]);
    body += QLatin1String("\n\n");
  }
  body += logged.size() > MAX_MAILED_LOG_LINES ? QLatin1String("Logs (Limited to last 1000 events):\n")
                                               : QLatin1String("Logs:\n");
  const int count = int(logged.size());
  // With 1500 events read, oldest is 500 and the loop runs from 1499 down to 500, giving 1000
  // lines. With 1000 or fewer it is 0 and everything is included.
  const int oldest = std::max(0, count - MAX_MAILED_LOG_LINES);
  for (int i = count - 1; i >= oldest; --i) body += LogEntry(logged[i]);
  body += QLatin1String("\n\n");

  // Settings are read only now, so a receiver or profile changed during the wait applies to this
  // mail. Their lock is released again before the sender's lock is taken.
  const sSettings settings = ReadSettings();
  {
    QMutexLocker lock(&mSenderLock);
    // Without a sender the mail is dropped, but the clean-up below still has to run.
    if (mSender) {
      const QVector<sRecipient> recipients(1, MakeRecipient(settings.mReceiver, settings.mReceiver + TEXT));
      mSender->SendEmail(settings.mProfile, recipients, QStringLiteral("ZMX Event Notification from %1").arg(mUnitName),
                         body, QVector<sFileAttachment>(), false);
    }
  }
  EmptyExportDirectory();
  // CooldownTimeout starts no new export until this is cleared; if it stayed set, queued events
  // would be put off again every second.
  mExportInProgress = false;
  mPromptingEvents.clear();
  mPromptingCount = 0;
}
