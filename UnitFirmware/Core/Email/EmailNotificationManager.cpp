#include "EmailNotificationManager.h"

#include <QFile>
#include <QSaveFile>
#include <cstring>

#include "Email/EmailNotificationSender.h"
#include "EventLogServer.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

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

int TextLength(const char* field) { return int(strnlen(field, size_t(TEXT - 1))); }

}  // namespace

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
      mEventLogClient(nullptr) {
  mStartSentinel = storage.AllocateBBSRAM(2);
  mProfile = reinterpret_cast<cEmailConnectionProfile*>(storage.AllocateBBSRAM(sizeof(cEmailConnectionProfile)));
  mReceiver = reinterpret_cast<char*>(storage.AllocateBBSRAM(RECEIVER_SIZE));
  mLoggingLevel = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(2);
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name)) {
    *mProfile = ScratchEmailConnectionProfile();
    memset(mReceiver, 0, RECEIVER_SIZE);
    *mLoggingLevel = 0;
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  } else {
    // Texts read back from storage are terminated within their fields.
    *mProfile = cEmailConnectionProfile(*mProfile);
    mReceiver[TEXT - 1] = 0;
    mReceiver[RECEIVER_SIZE - 1] = 0;
  }
  RestoreProfileFile();

  if (!noEventLog) {
    mEventLogClient = new cEventLogClient("Unit Email Event Log Client");
    mEventLogClient->LinkToServer("Event Log Server", false, true);
    connect(mEventLogClient, &cEventLogClient::EventOccurred, this, &cEmailNotificationManager::EventOccurredSlot,
            Qt::QueuedConnection);
    connect(mEventLogClient, &cEventLogClient::EventLogsCopied, this,
            &cEmailNotificationManager::EventLogsCopiedSlot, Qt::QueuedConnection);
    connect(mEventLogClient, &cEventLogClient::PriorEventsOccurred, this,
            &cEmailNotificationManager::PriorEventsOccurred);
  }
}

cEmailNotificationManager::~cEmailNotificationManager() {
  if (mEventLogClient) mEventLogClient->UnregisterAndDeleteLater();
  mEventLogClient = nullptr;
}

void cEmailNotificationManager::RestoreProfileFile() {
  QFile file(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile());
  if (!file.exists()) return;
  if (file.open(QIODevice::ReadOnly)) {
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
  file.remove();
}

cEmailNotificationManager::sSettings cEmailNotificationManager::ReadSettings() const {
  QMutexLocker lock(&mSettingsLock);
  sSettings settings{*mProfile, {}, *mLoggingLevel};
  memcpy(settings.mReceiver, mReceiver, RECEIVER_SIZE);
  return settings;
}

void cEmailNotificationManager::WriteSettings(const sSettings& settings) {
  QMutexLocker lock(&mSettingsLock);
  *mProfile = settings.mProfile;
  cEmailConnectionProfile::CopyText(mReceiver, settings.mReceiver);
  cEmailConnectionProfile::CopyText(mReceiver + TEXT, settings.mReceiver + TEXT);
  *mLoggingLevel = settings.mLevel;
}

cEmailConnectionProfile cEmailNotificationManager::GetConnectionProfile() const { return ReadSettings().mProfile; }
QByteArray cEmailNotificationManager::GetReceiverAddress() const { return QByteArray(ReadSettings().mReceiver); }
QByteArray cEmailNotificationManager::GetReceiverName() const { return QByteArray(ReadSettings().mReceiver + TEXT); }
UBYTE cEmailNotificationManager::GetLoggingLevel() const { return ReadSettings().mLevel; }

void cEmailNotificationManager::SetEmailNotificationSender(cEmailNotificationSender* sender) {
  QMutexLocker lock(&mSenderLock);
  mSender = sender;
  if (sender)
    connect(sender, &cEmailNotificationSender::messageResult, this, &cEmailNotificationManager::MessageResultSlot,
          Qt::QueuedConnection);
}

bool cEmailNotificationManager::SaveConnectionProfileToFile(const QString& path) const {
  const cEmailConnectionProfile profile = GetConnectionProfile();
  cVIDurMessage message(profile.GetConnectionProfileMessageSize());
  int offset = 0;
  profile.PackConnectionProfileMessage(message, offset);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(reinterpret_cast<const char*>(message.GetDataBuffer()), qint64(message.GetLength()));
  return file.commit();
}

// --- Layouts

void cEmailNotificationManager::StatusLayout(cStatusCodec& codec, sStatus& status) {
  sSettings& s = status.mSettings;
  codec.Version(status.mVersion, {1}, "Version number mismatch, Version  = %u");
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
  message.SetLength(VX_NET_DATA_SCALE(settings.mProfile.GetConnectionProfileMessageSize() + TextLength(address) +
                                      TextLength(name) + 3));
  int offset = 0;
  settings.mProfile.PackConnectionProfileMessage(message, offset);
  message.SetDataBufferUBYTE(settings.mLevel, VX_NET_DATA_SCALE(offset++));
  message.SetDataBufferString(address, VX_NET_DATA_SCALE(offset));
  offset += TextLength(address) + 1;
  message.SetDataBufferString(name, VX_NET_DATA_SCALE(offset));
}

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
    case M_ALL_SET_CURRENT_STORE: SetStatus(message); break;
    case M_ALL_GET_CURRENT_STORE: GetStatus(message); break;
    case M_SERVER_CONFIGURATION: StoreServerConfiguration(message); break;
    case M_TEST_MAIL: TestMail(message); break;
    default: cNetObject::EntrypointMessage(message); break;
  }
}

void cEmailNotificationManager::SetStatus(const cVIDurMessage& message) {
  sStatus status{1, ReadSettings()};
  if (!cStatusCodec::Read(message, GetName(), &cEmailNotificationManager::StatusLayout, status)) return;
  WriteSettings(status.mSettings);
  PackServerConfiguration(status.mSettings, mMessage);
  mMessage.mConnectionId = UWORD(-1);
  mMessage.mDestination = VX_NET_DATA_SCALE(-1);
  InformOwnValue(mMessage, M_SERVER_CONFIGURATION);
}

void cEmailNotificationManager::GetStatus(const cVIDurMessage& message) {
  sStatus status{1, ReadSettings()};
  cStatusCodec::Reply(*this, message, &cEmailNotificationManager::StatusLayout, status);
}

void cEmailNotificationManager::StoreServerConfiguration(cVIDurMessage& message) {
  sSettings settings = ReadSettings();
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
  QMutexLocker senderLock(&mSenderLock);
  if (!mSender) return;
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
  const QVector<sRecipient> recipients{MakeRecipient(receiver, receiver + TEXT)};
  mSender->SendEmail(profile, recipients, QStringLiteral("ZMX Test Message from %1").arg(mUnitName),
                     QStringLiteral("This is an ZMX test message."), QVector<sFileAttachment>(), true);
}

void cEmailNotificationManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != M_SERVER_CONFIGURATION) return;
  PackServerConfiguration(ReadSettings(), mMessage);
  SendMessageTo(mMessage, connectionId, handle, method);
}

void cEmailNotificationManager::MessageResultSlot(bool PassToUI, bool Error, QString Result) {
  if (PassToUI) {
    const QByteArray text = Result.toUtf8();
    cVIDurMessage result(VX_NET_DATA_SCALE(text.size() + 1));
    memcpy(result.GetDataBuffer(), text.constData(), size_t(text.size()) + 1);
    cSyscallLocker lock;
    InformOwnValue(result, M_RESULT);
  }
  if (Error)
    NOTIF_TRACE("%s Error Sending Email: %s", EMAIL_TRACE_SUBSTRING, Result.toUtf8().constData());
  else
    HISTORY_TRACE("%s Sent Email", EMAIL_TRACE_SUBSTRING);
}

// --- Logged events: the pipeline that mails them follows.

void cEmailNotificationManager::EventOccurredSlot(sTraceEvent) {}

void cEmailNotificationManager::PriorEventsOccurred(QList<sTraceEvent> events, bool) {
  for (const sTraceEvent& event : events) EventOccurredSlot(event);
}

void cEmailNotificationManager::EventLogsCopiedSlot() {}

void cEmailNotificationManager::CooldownTimeout() {}
