/*
 * Runs one layout transfer at a time as a chain of client signals: a found manager leads to the
 * login, an accepted login to the download or upload, and its outcome to a completed or error slot
 * that drops the client. A set mClient marks a running transfer, and mIsDownload tells its
 * direction. Apart from transfers, a parameter link keeps mUnitHasConfig in step with the unit. A
 * download reaches the disk only after the client has reported success, and an upload file is read
 * only after the login.
 */
#include "CustomControllerConfigTransferClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>

#include "Conversions.h"
#include "EditorCustomControllerConfigClient.h"
#include "FileLocations.h"
#include "SystemBuilder.h"
#include "Syscall.h"
#include "Trace.h"

// The base classes are built before the members, so cSeekObject reads mLocalName before std::move
// empties the unit.
cCustomControllerConfigTransferClient::cCustomControllerConfigTransferClient(sUnit unit)
    : cQObjectCppOwned(nullptr),
      cSeekObject(unit.mLocalName.constData(), PARAMETERS, false, 0),
      mUnit(std::move(unit)) {
  // The manager sends whether it holds a layout at once, and whenever that changes.
  QueueParameterLink(mUnit.mManagerPath.constData(), HAS_CONFIG, GetName(), HAS_CONFIG, true);
  FindLocalSeekRemote(mUnit.mTransferManagerPath.constData());
}

// Defined here, where the editor client is a complete type; the header only declares its name.
cCustomControllerConfigTransferClient::~cCustomControllerConfigTransferClient() = default;

void cCustomControllerConfigTransferClient::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != HAS_CONFIG) {
    cSeekObject::EntrypointMessage(message);
    return;
  }
  // An empty message leaves the last known flag in place, since reading byte 0 needs at least one
  // byte.
  if (message.GetLength() < 1) {
    ERR_TRACE("%s: layout flag without a byte, dropped", GetName());
    return;
  }
  // The signal goes out with every accepted message, even when the flag keeps its value.
  mUnitHasConfig = UBYTEToBool(message.GetDataBufferUBYTE(0));
  emit unitHasConfigChanged();
}

// Only kept: no unit registers the transfer manager.
void cCustomControllerConfigTransferClient::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mConnectionId = connectionId;
  mHandle = handle;
}

QString cCustomControllerConfigTransferClient::LoginDigest(const QString& text) {
  // Keccak-512 yields 64 bytes, so the Base64 text has 88 characters whatever the length of the
  // input.
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Keccak_512).toBase64());
}

bool cCustomControllerConfigTransferClient::StartDownload(const QString& folder) {
  // A client still held means a transfer is under way; it goes on untouched and the caller gets
  // false.
  if (mClient) return false;
  StartTransfer(folder, true);
  return true;
}

bool cCustomControllerConfigTransferClient::StartUpload(const QString& folder) {
  StartTransfer(folder, false);
  return true;
}

void cCustomControllerConfigTransferClient::StartTransfer(const QString& folder, bool download) {
  // Direction, progress and path are set before the client exists, because the slots and the
  // progress getters depend on them.
  mIsDownload = download;
  mProgress = 0.0f;
  mFilePath = folder + QLatin1Char('/') + cFileLocations::CustomControllerConfigFilename();
  // Held to the end of the function, so that creating the client, connecting it and starting the
  // seek happen under one lock.
  cSyscallLocker lock;
  mClient.reset(new cEditorCustomControllerConfigClient(mUnit.mClientName.constData(), mClientVersion[0],
                                                        mClientVersion[1], mClientVersion[2]));
  cEditorCustomControllerConfigClient* client = mClient.get();
  using cClient = CustomController::cCustomControllerConfigClient;
  // A late signal of a client already dropped reaches nothing.
  const auto wire = [this, client](auto signal, void (cCustomControllerConfigTransferClient::*slot)()) {
    connect(client, signal, this, [this, client, slot] {
      // The captured pointer is only compared, never followed, so the test holds even after that
      // client is gone.
      if (mClient.get() == client) (this->*slot)();
    });
  };
  using tSelf = cCustomControllerConfigTransferClient;
  wire(&cClient::SeekSuccessful, &tSelf::Authenticate);
  if (download) {
    // The direction decides what follows the login; a failed seek, login or transfer all end in
    // the same error slot.
    wire(&cClient::Authenticated, &tSelf::ConfigClientStartDownload);
    wire(&cClient::AuthenticationFailed, &tSelf::downloadErrorSlot);
    wire(&cClient::SeekFailed, &tSelf::downloadErrorSlot);
    wire(&cClient::DownloadConfigSuccessful, &tSelf::downloadCompletedSlot);
    wire(&cClient::DownloadConfigFailed, &tSelf::downloadErrorSlot);
    connect(client, &cClient::DownloadProgress, this, [this, client](float fraction) {
      if (mClient.get() == client) progressUpdate(fraction);
    });
  } else {
    wire(&cClient::Authenticated, &tSelf::ConfigClientStartUpload);
    wire(&cClient::AuthenticationFailed, &tSelf::uploadErrorSlot);
    wire(&cClient::SeekFailed, &tSelf::uploadErrorSlot);
    wire(&cClient::UploadConfigSuccessful, &tSelf::uploadCompletedSlot);
    wire(&cClient::UploadConfigFailed, &tSelf::uploadErrorSlot);
    connect(client, &cClient::UploadProgress, this, [this, client](float fraction) {
      if (mClient.get() == client) progressUpdate(fraction);
    });
  }
  // Started last, when every signal is connected, so that no result of the seek can be missed.
  client->FindLocalSeekRemote(mUnit.mManagerPath.constData());
}

void cCustomControllerConfigTransferClient::DropClient() { mClient.reset(); }

void cCustomControllerConfigTransferClient::progressUpdate(float fraction) {
  mProgress = fraction;
  emit progressChanged();
}

// The connected user with his own password: the manager takes any active user.
void cCustomControllerConfigTransferClient::Authenticate() {
  if (!mClient) return;
  const QString user = mUnit.mUserName ? mUnit.mUserName() : QString();
  // The hashed password is digested as decimal text: 1234 becomes "1234" and then its digest.
  // Without a password function the text is "0".
  const QString password = QString::number(mUnit.mHashedPassword ? mUnit.mHashedPassword() : 0u);
  cSyscallLocker lock;
  mClient->Authenticate(LoginDigest(user), LoginDigest(password));
}

void cCustomControllerConfigTransferClient::ConfigClientStartDownload() {
  if (!mClient) return;
  cSyscallLocker lock;
  mClient->DownloadFullConfig();
}

void cCustomControllerConfigTransferClient::ConfigClientStartUpload() {
  if (!mClient) return;
  QFile file(mFilePath);
  // The file is opened only now, so a missing layout shows up after the login and ends the
  // transfer as an upload error.
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("No layout file to upload: %s", qPrintable(mFilePath));
    emit uploadError();
    mIsDownload = false;
    DropClient();
    return;
  }
  const QByteArray data = file.readAll();
  file.close();
  mClient->UploadConfig(data);
}

void cCustomControllerConfigTransferClient::downloadCompletedSlot() {
  mIsDownload = false;
  if (!mClient) return;
  QFile file(mFilePath);
  // Truncate replaces an older layout of the same name, so no tail of a longer one remains.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ERR_TRACE("Unable to write layout file %s", qPrintable(mFilePath));
    emit downloadError();
  } else {
    bool whole;
    {
      // The client appends under this same mutex. The inner block releases it before DropClient(),
      // because the mutex is a member of the client.
      QMutexLocker lock(&mClient->DataMutex());
      const QByteArray& data = mClient->ConfigData();
      // QFile::write returns the number of bytes taken or -1, so a partial write, such as 500 of
      // 800 bytes, is reported as an error.
      whole = file.write(data) == data.size();
      file.close();
    }
    if (whole)
      emit downloadComplete();
    else
      emit downloadError();
  }
  DropClient();
}

void cCustomControllerConfigTransferClient::downloadErrorSlot() {
  emit downloadError();
  mIsDownload = false;
  DropClient();
}

void cCustomControllerConfigTransferClient::uploadCompletedSlot() {
  mIsDownload = false;
  // Dropped before the signal, so a handler finds no running transfer and may start the next one.
  DropClient();
  emit uploadComplete();
}

void cCustomControllerConfigTransferClient::uploadErrorSlot() {
  emit uploadError();
  mIsDownload = false;
  DropClient();
}
