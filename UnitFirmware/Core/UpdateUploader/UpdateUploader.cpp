/*
 * Takes a firmware package from an administrator's connection and hands it to the family's
 * installer. The order is fixed: CheckAdminAuthorisation binds one connection, ReceiveFirmware
 * collects the file, ExtractAndNotify unpacks it and announces the versions, and ConfirmUpdate
 * starts the installation. If the settings are to be kept, a scene fetch runs before BeginUpdate;
 * mFetchStep counts its steps from 1 to 4 and is 0 when none runs. Together with mAuthorised and
 * mUploadAnnounced it decides which messages are accepted. BeginUpdate gives control to the
 * package, which can come back through InstallInPlace or FlagForStartUp.
 */
#include "UpdateUploader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <cstring>

#include "AtomicFile.h"
#include "DirectoryRemoval.h"
#include "FileLocations.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "ShellCommand.h"
#include "Email/EmailNotificationManager.h"
#include "StandIns/ServiceStandIns.h"
#include "Syscall.h"
#include "SystemReboot.h"
#include "Trace.h"
#include "MessageReaderWriter.h"
#include "UnitScene.h"
#include "UserProfiles/UserProfileManager.h"
#include "VIDurFileTransfer.h"

const char* const cUpdateUploader::OBJECT_NAME = sUpdateUploaderRows::OBJECT_NAME;

namespace {
const char* const PACKAGE_FILE = "Firmware.tar.xz";
const char* const UPLOAD_FOLDER = ".firmware_upload";
const char* const EXTRACT_FOLDER = ".firmware_extract";
const int MAX_VERSION_LENGTH = 255;
const char* const TEMPORARY_SUFFIX = ".new";
// Sent on 4100 when a request comes from a connection that is not authorised.
const char* const AUTHENTICATION_ERROR = "Error: Authentication Error";
const char* const OLD_SUFFIX = ".old";

QString Base() { return cFileLocations::FirmwareUpdateBase(); }
QByteArray Latin1(const QString& text) { return text.toLatin1(); }
// The bytes of text (a NUL follows them).
const UBYTE* Bytes(const QByteArray& text) { return reinterpret_cast<const UBYTE*>(text.constData()); }

// The first line of a text file, without its line end; false when it cannot be opened.
bool ReadFirstLine(const QString& path, QString& line) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The limit of 257 leaves room for 255 characters and a two-byte line end. The line end is cut
  // first, then the text is limited to 255.
  QByteArray bytes = file.readLine(MAX_VERSION_LENGTH + 2);
  while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
  line = QString::fromLatin1(bytes.left(MAX_VERSION_LENGTH));
  return true;
}

bool RemoveFolder(const QString& path) { return RecursivelyRemoveDirectory(path); }

bool CreateEmptyFile(const QString& path) { return cAtomicFile::Write(path, QByteArray()); }

// True when every entry under folder is a regular file or a folder.
bool HoldsOnlyFilesAndFolders(const QString& folder, QString& offender) {
  // Hidden and System are needed to see dot files, sockets, devices and broken links, which a
  // plain listing leaves out. Links to folders are listed but not entered.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    // The link test is needed because isFile and isDir follow links: a link to a regular file
    // would otherwise pass as a file.
    if (info.isSymLink() || !(info.isFile() || info.isDir())) {
      offender = path;
      return false;
    }
  }
  return true;
}
}  // namespace

void cFirmwarePackage::InstallInPlace(cUpdateUploader& uploader, const std::vector<sMember>& members) {
  uploader.InstallInPlace(members);
}

void cFirmwarePackage::FlagForStartUp(cUpdateUploader& uploader, const QStringList& flags) {
  uploader.FlagForStartUp(flags);
}

QString cFirmwarePackage::UpdateBase() { return Base(); }

cUpdateUploader::cUpdateUploader(const cFirmwarePackage& package, const char* boardControllerVersion,
                                 cUserProfileManager* profiles)
    : cNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, true),
      mPackage(package),
      mProfiles(profiles),
      mTransfer(nullptr),
      mMixerConfiguration(nullptr),
      mUnitSceneManager(nullptr),
      mEmailNotificationManager(nullptr),
      mFetchStep(0),
      mScenePosition(0),
      mSceneDataSize(0),
      mAuthorised(false),
      mLastUpdateState(0),
      mAuthorisedConnection(INVALID_CONNECTION_ID),
      mUploadAnnounced(false),
      mSettingsFetchTimeoutMs(SETTINGS_FETCH_TIMEOUT_MS) {
  // Clearing the whole array and copying at most its size less one keeps the text NUL-terminated,
  // even when it is cut or no version is given.
  std::memset(mBoardControllerVersion, 0, sizeof(mBoardControllerVersion));
  if (boardControllerVersion)
    std::strncpy(mBoardControllerVersion, boardControllerVersion, sizeof(mBoardControllerVersion) - 1);

  QFile progress(Base() + ".update_progress");
  if (progress.exists() && progress.open(QIODevice::ReadOnly)) {
    // Only a leading sign and digits count: "-3 failed" gives -3, while "abc" leaves nothing to
    // convert, so toInt fails and the state stays 0.
    const QByteArray text = progress.read(64).trimmed();
    int end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    bool ok = false;
    const int state = text.left(end).toInt(&ok);
    if (ok) mLastUpdateState = state;
    HISTORY_TRACE("Unit Firmware Last Update State: %d", int(mLastUpdateState));
  }
}

cUpdateUploader::~cUpdateUploader() = default;

// The flag is tested as well, so a message that carries INVALID_CONNECTION_ID cannot match the
// cleared state.
bool cUpdateUploader::FromAuthorisedConnection(const cVIDurMessage& message) const {
  return mAuthorised && message.mConnectionId == mAuthorisedConnection;
}

bool cUpdateUploader::CheckVersionCompatibility(const QString&) { return true; }

// --- Messages

void cUpdateUploader::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_REPLY_OK:
    case M_REPLY_FAIL:
      // A reply belongs to the settings fetch only while one is running and only when it comes
      // from the scene manager's handle.
      if (mFetchStep != 0 && mUnitSceneManager && message.mSource == mUnitSceneManager->GetHandle())
        ReceiveCurrentSettingsScene(message);
      else
        cNetObject::EntrypointMessage(message);
      return;
    case M_CONFIRM_UPDATE:
      ConfirmUpdate(message);
      return;
    case M_CANCEL_UPDATE:
      // Unlike an upload or a confirmation, a cancel is also accepted during the settings fetch,
      // so a confirmed update can still be stopped while it waits for the scene.
      if (!FromAuthorisedConnection(message)) {
        ERR_TRACE("%s: cancel from connection %u dropped, it is not the authorised one", GetName(),
                  unsigned(message.mConnectionId));
        return;
      }
      CancelUpdate();
      return;
    case M_FIRMWARE_FILE:
      ReceiveFirmware(message);
      return;
    case M_ADMIN_PASSWORD:
      CheckAdminAuthorisation(message);
      return;
    default:
      cNetObject::EntrypointMessage(message);
  }
}

void cUpdateUploader::SendError(const QString& text) {
  const QByteArray bytes = Latin1(text);
  // The extra byte is the NUL that QByteArray keeps behind its data, so the text arrives
  // terminated.
  InformOwnBytes(M_UPDATE_ERROR, Bytes(bytes), VX_NET_DATA_SCALE(bytes.size() + 1));
}

// The three fields are cleared together. If the announcement outlived the authorisation, the next
// administrator could confirm a package without having uploaded it.
void cUpdateUploader::ClearAuthorisation() {
  mAuthorised = false;
  mAuthorisedConnection = INVALID_CONNECTION_ID;
  mUploadAnnounced = false;
}

void cUpdateUploader::ActionTick() {
  // The timer restarts with each reply, so the limit applies to the silence between two replies
  // and not to the whole fetch.
  if (mFetchStep == 0 || mFetchTimer.elapsed() < mSettingsFetchTimeoutMs) return;
  ERR_TRACE("%s: no answer to the current settings request, updating without them", GetName());
  // Ending the fetch first sets mFetchStep to 0, so a late reply is no longer taken for the fetch
  // and the next tick does not begin the update again.
  EndSettingsFetch();
  BeginUpdate();
}

void cUpdateUploader::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  // Losing the administrator drops the upload and the authorisation, except during the settings
  // fetch: by then the update is confirmed and goes on without the connection, so its files must
  // stay.
  if (mAuthorised && connectionId == mAuthorisedConnection && mFetchStep == 0) {
    mTransfer.reset();
    ClearFirmwareFiles();
    ClearAuthorisation();
  }
  cNetObject::ConnectionTerminated(connectionId, lostComms);
}

void cUpdateUploader::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                      VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != M_UPDATE_STATUS) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  static const int BOARD_OFFSET = 21;
  // The version may take 18 characters, bytes 2 to 19 of the status, so byte 20 stays zero as its
  // terminator before the board version starts at 21.
  const QByteArray version = QByteArray(ZMX_VERSION_TEXT).left(BOARD_OFFSET - 3);
  const size_t boardLength = std::strlen(mBoardControllerVersion);
  UBYTE status[BOARD_OFFSET + BOARD_CONTROLLER_VERSION_SIZE + 3] = {};
  // Only the low byte is sent, so a state of -1 goes out as 255.
  status[0] = UBYTE(mLastUpdateState & 0xFF);
  status[1] = QFile::exists(Base() + ".reboot_required") ? 1 : 0;
  std::memcpy(status + 2, version.constData(), size_t(version.size()));
  std::memcpy(status + BOARD_OFFSET, mBoardControllerVersion, boardLength);
  // The length is 21 bytes, the board version and three zero bytes: a version of 5 characters
  // makes 29 bytes, and an empty one 24.
  SendBytes(connectionId, handle, method, status, VX_NET_DATA_SCALE(boardLength + 24));
}

// --- Authorisation and upload

void cUpdateUploader::CheckAdminAuthorisation(const cVIDurMessage& message) {
  if (!HasPayload(message, 4)) return;
  const ULONG value = message.GetDataBufferULONG(0);
  // Without a profile manager nobody can be authorised. A wrong password returns before any state
  // changes, so an authorisation that already exists stays as it was.
  if (!mProfiles || mProfiles->GetUserProfile(cUserProfileManager::ADMIN_USER_ID).password != value) {
    SendError(QStringLiteral("Incorrect Admin password"));
    return;
  }
  // The same connection may repeat the password without losing its upload. During a settings fetch
  // the files stay even when another connection takes over, because the confirmed update still
  // needs them.
  if (mAuthorised && mAuthorisedConnection != message.mConnectionId && mFetchStep == 0) {
    // The package of the previous administrator connection is dropped.
    mTransfer.reset();
    ClearFirmwareFiles();
    mUploadAnnounced = false;
  }
  mAuthorised = true;
  mAuthorisedConnection = message.mConnectionId;
}

void cUpdateUploader::ReceiveFirmware(const cVIDurMessage& message) {
  // A running settings fetch also refuses uploads, since a new one would delete the package that
  // is about to be installed.
  if (!FromAuthorisedConnection(message) || mFetchStep != 0) {
    ERR_TRACE("%s: firmware upload from connection %u refused, not authorised", GetName(),
              unsigned(message.mConnectionId));
    Reply(message, M_REPLY_FAIL);
    SendError(QLatin1String(AUTHENTICATION_ERROR));
    return;
  }
  const QString uploadFolder = Base() + QLatin1String(UPLOAD_FOLDER);
  // Having no transfer object marks the first message of an upload. Leftovers are removed and the
  // announcement is withdrawn, so the earlier package can no longer be confirmed.
  if (!mTransfer) {
    ClearFirmwareFiles();
    mUploadAnnounced = false;
    QDir().mkpath(uploadFolder);
    mTransfer.reset(cVIDurFileTransfer::Construct());
    mTransfer->SetMaximumFileSize(MAX_PACKAGE_SIZE);
    HISTORY_TRACE("Firmware Upload beginning...");
  }
  const bool stored = mTransfer->UnpackMessage(message, QDir(uploadFolder), QString());
  Reply(message, stored ? M_REPLY_OK : M_REPLY_FAIL);
  // Each message gets its own reply above; the steps below run once, after the message that
  // finishes the transfer.
  if (!mTransfer->IsFinished()) return;

  bool ok = stored && !mTransfer->IsFailed();
  // Released on success and failure alike, so the next firmware message starts a new upload.
  mTransfer.reset();
  if (ok) {
    // Whatever the sender called it, the package is stored under one name.
    const QStringList received = QDir(uploadFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QString package = Base() + QLatin1String(PACKAGE_FILE);
    // QFile::rename does not overwrite, so a package left under this name would make the next step
    // fail.
    QFile::remove(package);
    // Exactly one file must have arrived. The count is tested before front() is called, which an
    // empty list does not allow.
    ok = received.size() == 1 && QFile::rename(uploadFolder + QLatin1Char('/') + received.front(), package);
  }
  RemoveFolder(uploadFolder);
  ExtractAndNotify(ok);
}

// Ends the attempt after a failure: the files go, the reason is sent, and the administrator has to
// give the password again before another upload.
void cUpdateUploader::Fail(const QString& error) {
  ClearFirmwareFiles();
  SendError(error);
  ClearAuthorisation();
}

// Unpacks into a folder of its own, inspects the contents there and only then moves the wanted
// folders beside it, so nothing reaches its final place before it has been inspected. Reasons are
// appended to error, which the caller has already begun.
bool cUpdateUploader::ExtractPackage(QString& error) {
  const QString extractFolder = Base() + QLatin1String(EXTRACT_FOLDER);
  RemoveFolder(extractFolder);
  if (!QDir().mkpath(extractFolder)) {
    error += QStringLiteral("Could not extract firmware %1 %2").arg(-1).arg(QStringLiteral("no extraction folder"));
    ERR_TRACE("Firmware upload - Extract failed %d %s", -1, "no extraction folder");
    return false;
  }
  int exitCode = -1;
  QString standardError;
  // The two options make the files belong to the user running tar and apply the process's umask,
  // instead of taking owner and permissions from the archive, as tar does by default for root.
  const bool ok = RunShellProgram(QStringLiteral("tar"),
                                  {QStringLiteral("-xJf"), Base() + QLatin1String(PACKAGE_FILE), QStringLiteral("-C"),
                                   extractFolder, QStringLiteral("--no-same-owner"),
                                   QStringLiteral("--no-same-permissions")},
                                  &exitCode, nullptr, &standardError);
  // A tar error does not return yet. Folders that did come out are still moved, so the caller can
  // recognise an outdated package, and the false result is returned at the end.
  if (!ok) {
    const QString simplified = standardError.simplified();
    error += QStringLiteral("Could not extract firmware %1 %2").arg(exitCode).arg(simplified);
    ERR_TRACE("Firmware upload - Extract failed %d %s", exitCode, simplified.toLocal8Bit().constData());
  }
  QString offender;
  // No text is added to error here. The folders have not been moved, so the caller finds the
  // package folder absent and supplies the reason.
  if (!HoldsOnlyFilesAndFolders(extractFolder, offender)) {
    ERR_TRACE("Firmware upload - package holds a link or special file %s", offender.toLocal8Bit().constData());
    RemoveFolder(extractFolder);
    return false;
  }
  for (const QString& folder : mPackage.TakenFolders()) {
    const QString from = extractFolder + QLatin1Char('/') + folder;
    // A listed folder that the archive lacks is passed over; the caller tests for the one it
    // cannot do without.
    if (QFileInfo(from).isDir()) QFile::rename(from, Base() + folder);
  }
  RemoveFolder(extractFolder);
  return ok;
}

void cUpdateUploader::ExtractAndNotify(bool ok) {
  QString error = QStringLiteral("Error: ");
  if (!ok) {
    error += QStringLiteral("File upload error");
    HISTORY_TRACE("Firmware Upload error");
    Fail(error);
    return;
  }
  if (!mAuthorised) {
    error += QStringLiteral("Authentication Error");
    HISTORY_TRACE("Firmware update halted - incorrect admin password received from Strovel");
    Fail(error);
    return;
  }
  const QString packageFolder = Base() + QLatin1String(mPackage.Folder());
  // The old folder must go first: the rename in ExtractPackage does not replace an existing one,
  // and a leftover would pass the folder test below as if it were new.
  if (!RemoveFolder(packageFolder)) {
    error += QStringLiteral("Could not remove old firmware folder ");
    HISTORY_TRACE("Firmware Upload failed - Could not remove old firmware folder");
    Fail(error);
    return;
  }
  const bool extracted = ExtractPackage(error);
  // Tested before the result of the extraction, so that a package with the outdated folder gets
  // its own explanation even when tar also reported an error.
  if (!QFileInfo(packageFolder).isDir()) {
    const char* outdated = mPackage.OutdatedFolder();
    const QString outdatedFolder = outdated ? Base() + QLatin1String(outdated) : QString();
    if (outdated && QFileInfo(outdatedFolder).isDir()) {
      RemoveFolder(outdatedFolder);
      error += QLatin1String(mPackage.OutdatedText());
    } else {
      error += QStringLiteral("Could not extract firmware");
    }
    Fail(error);
    return;
  }
  // The folder is there but tar failed, so its contents may be incomplete and the package is
  // refused.
  if (!extracted) {
    Fail(error);
    return;
  }

  QString newVersion, newBoardVersion;
  const QString versionFile = packageFolder + QLatin1Char('/') + QLatin1String(mPackage.UnitVersionFile());
  if (!ReadFirstLine(versionFile, newVersion)) {
    error += QStringLiteral("Could not locate Unit version file ");
    ERR_TRACE("Firmware upload failed - Could not locate Unit version file");
    Fail(error);
    return;
  }
  if (!CheckVersionCompatibility(newVersion)) {
    error += QStringLiteral("Firmware version is not compatible with this hardware");
    Fail(error);
    return;
  }
  // For a family without a board controller this is null, and the new board version is announced
  // as an empty string.
  const char* boardVersionFile = mPackage.BoardControllerVersionFile();
  if (boardVersionFile &&
      !ReadFirstLine(packageFolder + QLatin1Char('/') + QLatin1String(boardVersionFile), newBoardVersion)) {
    error += QStringLiteral("Could not locate LPC version file ");
    ERR_TRACE("Firmware upload failed - Could not locate LPC version file");
    Fail(error);
    return;
  }

  const QByteArray texts[4] = {QByteArray(ZMX_VERSION_TEXT), QByteArray(mBoardControllerVersion), Latin1(newVersion),
                               Latin1(newBoardVersion)};
  QByteArray versions;
  // Adding one to the size takes in each terminator, so an empty text still fills its place:
  // "1.2", "", "1.3" and "" make 4 + 1 + 4 + 1 = 10 bytes.
  for (const QByteArray& text : texts) versions.append(text.constData(), text.size() + 1);
  InformOwnBytes(M_UPLOAD_COMPLETE, Bytes(versions), VX_NET_DATA_SCALE(versions.size()));
  // Set only after every check has passed; ConfirmUpdate refuses until then.
  mUploadAnnounced = true;

  HISTORY_TRACE("Firmware update: Current Unit Firmware version %s", ZMX_VERSION_TEXT);
  if (boardVersionFile) HISTORY_TRACE("Firmware update: Current LPC version %s", mBoardControllerVersion);
  HISTORY_TRACE("Firmware update: New Unit Firmware version %s", texts[2].constData());
  if (boardVersionFile) HISTORY_TRACE("Firmware update: New LPC version %s", texts[3].constData());
  HISTORY_TRACE("Firmware upload complete - Waiting for confirmation to continue with update");
}

void cUpdateUploader::CancelUpdate() {
  HISTORY_TRACE("Firmware update cancelled...");
  mTransfer.reset();
  if (mFetchStep != 0) EndSettingsFetch();
  ClearFirmwareFiles();
  ClearAuthorisation();
}

// Runs before a new upload, on cancel and failure, when the administrator is lost or replaced, and
// after an installation in place. Entries may be absent at any of these times, so the results are
// not examined.
void cUpdateUploader::ClearFirmwareFiles() {
  const QString base = Base();
  RemoveFolder(base + QLatin1String(mPackage.Folder()));
  QFile::remove(base + QLatin1String(PACKAGE_FILE));
  RemoveFolder(base + QLatin1String(UPLOAD_FOLDER));
  RemoveFolder(base + QLatin1String(EXTRACT_FOLDER));
}

// --- Confirmation

void cUpdateUploader::ConfirmUpdate(const cVIDurMessage& message) {
  // The connection must be the authorised one, a checked package must be waiting, and no earlier
  // confirmation may still be fetching settings; otherwise the update could begin twice.
  if (!FromAuthorisedConnection(message) || !mUploadAnnounced || mFetchStep != 0) {
    ERR_TRACE("%s: confirmation from connection %u refused", GetName(), unsigned(message.mConnectionId));
    SendError(QLatin1String(AUTHENTICATION_ERROR));
    return;
  }
  // A first byte other than 0 asks to keep the configuration. A 0 or an empty message means it is
  // to be reset.
  if (message.GetLength() >= 1 && message.GetDataBufferUBYTE(0) != 0) {
    StoreCurrentConfigThenBeginUpdate();
    return;
  }
  if (!CreateEmptyFile(cFileLocations::FirmwareUpdateResetConfigFlagFile()))
    ERR_TRACE("%s: could not create the reset configuration flag", GetName());
  BeginUpdate();
}

void cUpdateUploader::StoreCurrentConfigThenBeginUpdate() {
  // Refused before anything changes: the authorisation and the announced package remain, so the
  // administrator can confirm again without keeping the configuration.
  if (!mMixerConfiguration || !mUnitSceneManager) {
    ERR_TRACE("%s: the configuration cannot be kept, no mixer configuration or scene manager", GetName());
    SendError(QStringLiteral("Error: Configuration cannot be kept"));
    return;
  }
  // A flag left by an earlier confirmation would ask for the reset that this one declines.
  QFile::remove(cFileLocations::FirmwareUpdateResetConfigFlagFile());
  // A failed save is traced but does not stop the update; the same holds for the e-mail profile
  // below.
  if (!mMixerConfiguration->SaveToFile(cFileLocations::FirmwareUpdateMixerConfigFile()))
    ERR_TRACE("%s: could not save the mixer configuration", GetName());
  if (mEmailNotificationManager &&
      !mEmailNotificationManager->SaveConnectionProfileToFile(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile()))
    ERR_TRACE("%s: could not save the e-mail connection profile", GetName());

  // The state is complete before the request goes out, so a reply finds step 1 and an empty scene
  // even if it arrives before SendUWORD returns.
  mFetchStep = 1;
  mScenePosition = 0;
  mSettingsScene.reset(new cUnitScene);
  mSceneDataSize = 0;
  mFetchTimer.start();
  SendUWORD(LOCAL_CONNECTION_ID, mUnitSceneManager->GetHandle(), M_SCENE_REQUEST, CURRENT_SETTINGS_SCENE);
}

void cUpdateUploader::EndSettingsFetch() {
  mFetchStep = 0;
  mScenePosition = 0;
  mSettingsScene.reset();
  mSceneDataSize = 0;
}

// Handles one reply of the fetch and moves it one step on. Whatever goes wrong with the scene, the
// update still begins, only without the scene file from this fetch.
void cUpdateUploader::ReceiveCurrentSettingsScene(const cVIDurMessage& reply) {
  if (reply.mMethod != M_REPLY_OK || !mSettingsScene) {
    EndSettingsFetch();
    BeginUpdate();
    return;
  }
  mFetchTimer.start();
  // Step 1 takes the header, 2 the filters, 3 the data length, and the default branch the data.
  // With 3000 bytes announced and 1000 in each reply, the first two data replies return to wait
  // and the third goes on to write the file.
  switch (mFetchStep) {
    case 1:
      if (!mSettingsScene->mHeader.UnpackVIDurMessage(reply)) {
        ERR_TRACE("%s: settings scene header refused, updating without it", GetName());
        EndSettingsFetch();
        BeginUpdate();
        return;
      }
      mFetchStep = 2;
      return;
    case 2: {
      sMessageReader reader(reply);
      if (!mSettingsScene->mRecallFilter.GetSceneSafesOrRecallFilterFromVIDurMessage(reader)) {
        ERR_TRACE("%s: settings scene filters refused, updating without them", GetName());
        EndSettingsFetch();
        BeginUpdate();
        return;
      }
      mFetchStep = 3;
      return;
    }
    case 3:
      // A reply that is too short leaves the step at 3, so the fetch waits for another one until
      // the timeout.
      if (!HasPayload(reply, 4)) return;
      mSceneDataSize = reply.GetDataBufferULONG(0);
      // The length comes from a message, so it is checked against the maximum before the scene
      // takes it over.
      if (mSceneDataSize > cSceneData::MAXIMUM_LENGTH) {
        ERR_TRACE("%s: settings scene of %u bytes refused", GetName(), unsigned(mSceneDataSize));
        EndSettingsFetch();
        BeginUpdate();
        return;
      }
      mSettingsScene->mData.len = mSceneDataSize;
      mFetchStep = 4;
      // A scene without data is already complete. Waiting for a data reply would only run into the
      // timeout, so this case goes straight to writing.
      if (mSceneDataSize != 0) return;
      break;
    default:
      if (!mSettingsScene->mData.UnpackVIDurMessage(reply, mScenePosition, mSceneDataSize)) {
        ERR_TRACE("%s: settings scene longer than announced, updating without it", GetName());
        EndSettingsFetch();
        BeginUpdate();
        return;
      }
      if (mScenePosition < mSceneDataSize) return;
  }
  // Reached by a scene that is complete. The fetch is ended before BeginUpdate, so that no step is
  // active while the package installs.
  if (!WriteSettingsScene()) ERR_TRACE("%s: could not write the settings scene", GetName());
  EndSettingsFetch();
  BeginUpdate();
}

bool cUpdateUploader::WriteSettingsScene() {
  cAtomicFile file(cFileLocations::FirmwareUpdateSettingsSceneFile());
  if (!file.Open()) return false;
  *file.Device() << *mSettingsScene;
  return file.Commit();
}

// --- Installation

void cUpdateUploader::BeginUpdate() { mPackage.Install(*this); }

// The package files are left in place, because the start-up system installs from them. Clearing
// the authorisation keeps the same package from being confirmed a second time.
void cUpdateUploader::FlagForStartUp(const QStringList& flags) {
  ClearAuthorisation();
  HISTORY_TRACE("Firmware update confirmed, starting update...");
  for (const QString& flag : flags)
    if (!CreateEmptyFile(Base() + flag)) ERR_TRACE("%s: could not create %s", GetName(), flag.toLatin1().constData());
}

// Works in stages over all members: check, copy to temporary names, sync, rename, clean up,
// restart. Nothing is renamed until all copies have succeeded and been synced, so a failure up to
// that point leaves the installed targets as they were.
void cUpdateUploader::InstallInPlace(const std::vector<cFirmwarePackage::sMember>& members) {
  typedef cFirmwarePackage::sMember sMember;
  const QString package = Base() + QLatin1String(mPackage.Folder()) + QLatin1Char('/');

  QList<const sMember*> present;
  QStringList temporaries;
  // Captures temporaries by reference, so it also removes copies that are added to the list after
  // this definition.
  auto abandon = [&](const QString& reason) {
    for (const QString& temporary : temporaries) RemoveFolder(temporary);
    HISTORY_TRACE("Firmware update failed - %s", reason.toLocal8Bit().constData());
    Fail(QStringLiteral("Error: ") + reason);
  };

  // Every member is checked before anything is copied.
  for (const sMember& member : members) {
    const QFileInfo source(package + QLatin1String(member.mName));
    // A member the package does not contain is skipped without an error, so a package may carry
    // only some of them.
    if (!source.exists()) continue;
    // The link test comes first because isFile and isDir look at what a link points to.
    if (source.isSymLink() || (member.mFolder ? !source.isDir() : !source.isFile())) {
      abandon(QStringLiteral("Package member %1 has the wrong type").arg(QLatin1String(member.mName)));
      return;
    }
    if (member.mChecked && !CheckChecksum(source.filePath())) {
      abandon(QStringLiteral("Checksum mismatch %1").arg(QLatin1String(member.mName)));
      return;
    }
    present.append(&member);
  }

  // Each member goes to a temporary name beside its target first.
  for (const sMember* member : present) {
    const QString temporary = member->mTarget + QLatin1String(TEMPORARY_SUFFIX);
    // With a leftover folder in the way, cp -r would copy into it: "app" would end up as
    // "app.new/app" instead of "app.new".
    RemoveFolder(temporary);
    // Listed before the copy starts, so a copy that breaks off halfway is removed as well.
    temporaries.append(temporary);
    QStringList arguments;
    if (member->mFolder) arguments << QStringLiteral("-r");
    arguments << package + QLatin1String(member->mName) << temporary;
    int exitCode = -1;
    QString standardError;
    if (!RunShellProgram(QStringLiteral("cp"), arguments, &exitCode, nullptr, &standardError)) {
      const QString simplified = standardError.simplified();
      ERR_TRACE(member->mFailure, exitCode, simplified.toLocal8Bit().constData());
      abandon(QString::asprintf(member->mFailure, exitCode, simplified.toLocal8Bit().constData()));
      return;
    }
  }
  int exitCode = -1;
  QString standardError;
  // The contents must be on the disk before the names change; otherwise a power cut after the
  // rename could leave a target with missing data.
  if (!RunShellProgram(QStringLiteral("sync"), {}, &exitCode, nullptr, &standardError)) {
    const QString simplified = standardError.simplified();
    ERR_TRACE("Sync failed %d %s", exitCode, simplified.toLocal8Bit().constData());
    abandon(QString::asprintf("Sync failed %d %s", exitCode, simplified.toLocal8Bit().constData()));
    return;
  }
  for (const sMember* member : present) {
    const QString temporary = member->mTarget + QLatin1String(TEMPORARY_SUFFIX);
    bool renamed;
    if (member->mFolder) {
      const QString old = member->mTarget + QLatin1String(OLD_SUFFIX);
      RemoveFolder(old);
      const bool hadOld = QFileInfo::exists(member->mTarget);
      // A rename cannot replace a folder that has contents, so "app" first becomes "app.old" and
      // then "app.new" becomes "app". If there is no target yet, the first move is left out.
      renamed = (!hadOld || QFile::rename(member->mTarget, old)) && QFile::rename(temporary, member->mTarget);
      RemoveFolder(old);
    } else {
      // std::rename replaces an existing file in one step on POSIX systems, whereas QFile::rename
      // would refuse because the target exists.
      renamed = std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(member->mTarget).constData()) == 0;
    }
    if (!renamed) {
      ERR_TRACE(member->mFailure, -1, "rename failed");
      abandon(QString::asprintf(member->mFailure, -1, "rename failed"));
      return;
    }
    HISTORY_TRACE("%s", member->mSuccess);
  }

  ClearFirmwareFiles();
  ClearAuthorisation();
  // Flushes the renames and removals before the restart. A failure here is only traced, since the
  // new files already have their names.
  if (!RunShellProgram(QStringLiteral("sync"), {}, &exitCode, nullptr, &standardError))
    ERR_TRACE("Sync failed %d %s", exitCode, standardError.simplified().toLocal8Bit().constData());
  HISTORY_TRACE("Update complete, rebooting...");
  if (!cSystemReboot::Reboot()) ERR_TRACE("Reboot failed %d %s", -1, "refused");
}

// Compares the file's MD5 with the one in the ".md5" file beside it. If either file cannot be
// opened, the result is false, so a member that needs a checksum cannot be installed without one.
bool cUpdateUploader::CheckChecksum(const QString& path) {
  QFile file(path);
  QFile sums(path + QStringLiteral(".md5"));
  if (!file.open(QIODevice::ReadOnly) || !sums.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file)) return false;
  const QString line = QString::fromLatin1(sums.readLine(4096));
  // The digest is the text before the first white space, as md5sum writes it, and the file name
  // after it is ignored. The comparison is exact and toHex gives lower-case digits, so an
  // upper-case digest does not match.
  const QString first = line.split(QRegularExpression(QStringLiteral("\\s+"))).front();
  return first == QString::fromLatin1(hash.result().toHex());
}
