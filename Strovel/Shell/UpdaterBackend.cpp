/*
 * Takes one unit through a firmware update. UploadFirmwareFile resets the state and looks for the
 * unit; once found, the object links itself to the unit's uploader, sends the password hash and
 * then the file. The unit answers ready or refused. After confirmUpdate a repeating tick counts
 * the installation, looks for the unit again and waits for its report, which is compared with the
 * uploaded versions. Answers enter through EntrypointMessage and reach the slots as queued
 * signals. mAwaitingRestart, mUpdateFailed and mFinishedUpload tell the stages apart, and
 * mUploadGeneration makes timers of an earlier upload do nothing.
 */
#include "UpdaterBackend.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstring>

#include "AvailableUnit.h"
#include "DiscoveryObject.h"
#include "FileLocations.h"
#include "FoundUnits.h"
#include "Strovel.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "TestDottedIPAddress.h"
#include "Trace.h"
#include "UnitList.h"
#include "UnitTypeEnum.h"
#include "UpdaterReplies.h"
#include "VIDurFileTransfer.h"

namespace {

const char* const DISCOVERY_NAME = "SV Discovery Object";
const char* const FILE_SENDER_NAME = "SV UpdaterFile Sender";
// Only whether this file opens matters: the constructor takes that as the sign that firmware is
// packaged with the program, and does not read the contents.
const char* const VERSION_FILE = "PackagedFirmware/VoskerUnitVersion";
const char* const PACKAGE_64 = "PackagedFirmware/Firmware.tar.xz";
const char* const PACKAGE_32 = "PackagedFirmware32/Firmware.tar.xz";

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
// Gives -1 for anything but 0 to 9. The index is not checked here; ParseVersion makes sure the
// text is long enough.
int DigitAt(const QString& text, int at) { return IsDigit(text.at(at)) ? text.at(at).unicode() - '0' : -1; }

// A path beside the program.
QString InProgramFolder(const char* relative) {
  return cFileLocations::ApplicationDirectory() + QLatin1Char('/') + QLatin1String(relative);
}

}  // namespace

cUpdaterBackend::cUpdaterBackend(cStrovel* strovel)
    : cQObjectCppOwned(strovel), cNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, false, false), mStrovel(strovel) {
  std::memset(mUnitName, 0, sizeof(mUnitName));
  // Queued, so EntrypointMessage only decodes and returns, and the slots run later from this
  // object's event loop, whichever thread delivered the message.
  connect(this, &cUpdaterBackend::ReadyToBeginSignal, this, &cUpdaterBackend::ReadyToBeginSlot, Qt::QueuedConnection);
  connect(this, &cUpdaterBackend::CannotBeginSignal, this, &cUpdaterBackend::CannotBeginSlot, Qt::QueuedConnection);
  connect(this, &cUpdaterBackend::ReestablishedConnectionReceivedInfoSignal, this,
          &cUpdaterBackend::ReestablishedConnectionReceivedInfoSlot, Qt::QueuedConnection);
  QFile version(InProgramFolder(VERSION_FILE));
  mHasPackagedFirmware = version.open(QIODevice::ReadOnly);
}

cUpdaterBackend::~cUpdaterBackend() = default;

// The network side is taken down at once, under the lock, so no further message is delivered to a
// backend on its way out. The object itself goes through deleteLater, which lets a slot of its own
// that is still running finish. ReleaseObjects takes the same lock again inside, so the lock has
// to allow nesting.
void cUpdaterBackend::sRelease::operator()(cUpdaterBackend* backend) const {
  if (backend == nullptr) return;
  {
    cSyscallLocker lock;
    backend->ReleaseObjects();
    if (backend->mRegistered) backend->Unregister();
  }
  backend->deleteLater();
}

// Does nothing for what is already gone, so it may be called at any stage and more than once.
// After it the unit's type is unknown again, since that is read from the discovery object.
void cUpdaterBackend::ReleaseObjects() {
  cSyscallLocker lock;
  mFileSender.reset();
  mDiscoveryObject.reset();
}

// --- Versions

cUpdaterBackend::sVersion cUpdaterBackend::ParseVersion(const QString& text) {
  // Reads single digits at fixed places: V1.43 gives 1, 4, 3, and the character between the first
  // two is not looked at. V1.5 has only four characters and gives -1 throughout; a fifth character
  // that is no digit makes just the third part -1.
  if (!text.startsWith(QLatin1Char('V')) || text.size() <= 4) return {-1, -1, -1};
  return {DigitAt(text, 1), DigitAt(text, 3), DigitAt(text, 4)};
}

// A version counts as a development one when the revision mark is missing, which also holds for an
// empty text.
bool cUpdaterBackend::IsDevModeVersion(const QString& text) { return !text.contains(QStringLiteral("- Rev.")); }

// The two smaller types share one package. Any other type, an unidentified one included, gets the
// 64 package.
QString cUpdaterBackend::PackagedFirmwareFor(int unitType) {
  const bool brindel = unitType == nZMXUnitType::ZMX_32_BRINDEL || unitType == nZMXUnitType::ZMX_16_QUENDLE;
  return QLatin1String(brindel ? PACKAGE_32 : PACKAGE_64);
}

QString cUpdaterBackend::unitTypeString() const {
  if (!mDiscoveryObject || !mDiscoveryObject->mFound) return QString();
  switch (mDiscoveryObject->mUnitType) {
    case 0:
      return QStringLiteral("Error");
    case nZMXUnitType::ZMX_64_VOSKER:
      return QStringLiteral("ZMX-64");
    case nZMXUnitType::ZMX_32_BRINDEL:
      return QStringLiteral("ZMX-32");
    case nZMXUnitType::ZMX_16_QUENDLE:
      return QStringLiteral("ZMX-16");
    default:
      return QString();
  }
}

// StartFileSender picks the package by this, so the discovery object must still be held at that
// point.
int cUpdaterBackend::unitBeingUpdatedType() const {
  if (!mDiscoveryObject || !mDiscoveryObject->mFound) return cDiscoveryObjectBase::UNIDENTIFIED_UNIT_TYPE;
  return mDiscoveryObject->mUnitType;
}

// --- Messages

void cUpdaterBackend::EntrypointMessage(cVIDurMessage& message) {
  const UBYTE* data = message.GetDataBuffer();
  const size_t length = message.GetLength();
  const char* why = "";
  // A case that decodes its message emits and returns. A break means the decoder refused the bytes
  // and set the reason, which is traced at the end; no signal goes out for such a message, so the
  // update's state stays as it was.
  switch (message.mMethod) {
    case M_READY_TO_BEGIN: {
      nUpdaterReplies::sReadyToBegin reply;
      if (!nUpdaterReplies::DecodeReadyToBegin(data, length, reply, why)) break;
      emit ReadyToBeginSignal(reply.currentUnit, reply.currentM4, reply.newUnit, reply.newM4);
      return;
    }
    case M_CANNOT_BEGIN: {
      QString reason;
      if (!nUpdaterReplies::DecodeCannotBegin(data, length, reason, why)) break;
      emit CannotBeginSignal(reason);
      return;
    }
    case M_STATE_AFTER_UPDATE: {
      nUpdaterReplies::sStateAfterUpdate state;
      if (!nUpdaterReplies::DecodeStateAfterUpdate(data, length, state, why)) break;
      emit ReestablishedConnectionReceivedInfoSignal(state.resultCode, state.notRebooted, state.currentUnit,
                                                     state.currentM4, state.status);
      return;
    }
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
  ERR_TRACE("%s: method %u of %u bytes dropped, %s", GetName(), unsigned(message.mMethod), unsigned(length), why);
}

void cUpdaterBackend::Send(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  cSyscallLocker lock;
  InformOwnBytes(method, bytes, length);
}

// Sent once per upload; UploadFirmwareFile clears the flag. The hash goes highest byte first
// whatever the PC's byte order: 0x12345678 leaves as 12 34 56 78.
void cUpdaterBackend::SendAuthorisation() {
  if (mAuthorisationSent) return;
  const UBYTE hash[4] = {UBYTE(mAdminPasswordHash >> 24), UBYTE(mAdminPasswordHash >> 16),
                         UBYTE(mAdminPasswordHash >> 8), UBYTE(mAdminPasswordHash)};
  Send(M_AUTHORISATION, hash, 4);
  mAuthorisationSent = true;
}

QByteArray cUpdaterBackend::UploaderPath() const {
  return QByteArray(mUnitName) + '/' + QByteArray(UPLOADER_NAME);
}

// Returns at once when the links are already in the wanted state, so unlinking twice is harmless.
// The two answers run from the uploader to this object, the three commands the other way.
// Unlinking builds the path from mUnitName again, so the name must still be the one that was
// linked.
void cUpdaterBackend::LinkToUploader(bool unlink) {
  if (mLinkedToUploader != unlink) return;
  const QByteArray uploader = UploaderPath();
  const char* path = uploader.constData();
  QueueParameterLink(path, M_READY_TO_BEGIN, OBJECT_NAME, M_READY_TO_BEGIN, false, false, false, unlink);
  QueueParameterLink(path, M_CANNOT_BEGIN, OBJECT_NAME, M_CANNOT_BEGIN, false, false, false, unlink);
  QueueParameterLink(OBJECT_NAME, M_CONFIRM_UPDATE, path, M_CONFIRM_UPDATE, false, false, false, unlink);
  QueueParameterLink(OBJECT_NAME, M_CANCEL_UPDATE, path, M_CANCEL_UPDATE, false, false, false, unlink);
  QueueParameterLink(OBJECT_NAME, M_AUTHORISATION, path, M_AUTHORISATION, false, false, false, unlink);
  mLinkedToUploader = !unlink;
}

void cUpdaterBackend::SetStatus(const QString& status) {
  mUpdateStatus = status;
  emit updateStatusChanged();
}

// --- Upload

void cUpdaterBackend::uploadPackagedFirmware(const QString& UnitName, const QString& AdminPassword) {
  // An empty path stands for the packaged firmware. Which package that is can only be settled in
  // StartFileSender, when the unit has been found and its type is known.
  UploadFirmwareFile(UnitName, QString(), AdminPassword);
}

void cUpdaterBackend::uploadFirmware(const QString& UnitName, const QUrl& Location, const QString& AdminPassword) {
  UploadFirmwareFile(UnitName, Location.toLocalFile(), AdminPassword);
}

void cUpdaterBackend::UploadFirmwareFile(const QString& unitName, const QString& filePath,
                                         const QString& adminPassword) {
  if (mLinkedToUploader)
    ERR_TRACE("Attempting to begin upload of update file while still linked to previous update unit");
  // What an earlier upload left goes first.
  ReleaseObjects();
  // Timers already running carry the number of the upload that started them. Raising it here makes
  // them find a mismatch and stop, instead of acting on the new upload.
  ++mUploadGeneration;
  mAwaitingRestart = false;
  mInfoCountdown = 0;

  const QByteArray name = unitName.toLatin1().left(UNIT_NAME_BYTES);
  // The name is read back up to its first zero byte, so the old one must be wiped: Hall copied
  // over Balcony would otherwise read Hallony.
  std::memset(mUnitName, 0, sizeof(mUnitName));
  std::memcpy(mUnitName, name.constData(), size_t(name.size()));
  emit unitNameChanged();
  mFirmwareFilePath = filePath;

  mAdminPasswordHash = cStrovel::HashPassword(adminPassword);
  mAuthorisationSent = false;

  {
    cSyscallLocker lock;
    mDiscoveryObject.reset(new cDiscoveryObject(DISCOVERY_NAME, unitName, cDiscoveryObject::DEFAULT_MAXIMUM_ATTEMPTS));
    // Queued, because the slot may release the discovery object, which must not happen while that
    // object is still emitting.
    connect(mDiscoveryObject.get(), &cDiscoveryObject::InitialEnquiryCompleteSignal, this,
            &cUpdaterBackend::ReadyToStartUpload, Qt::QueuedConnection);
  }
  SetStatus(QStringLiteral("Connecting to Unit..."));

  mIsDowngrade = false;
  mCanRestoreSettings = false;
  mReadyToUpdate = false;
  mFinishedUpload = false;
  emit readyToUpdateChanged();
  emit finishedUploadChanged();
  emit uploadedFirmwareVersionChanged();
  mUpdateProgressElapsed = 0;
  emit updateProgressElapsedChanged();
  mUpdateSuccessful = false;
  emit updateSuccessfulChanged();
  mUpdateFailed = false;
  emit updateFailedChanged();
  mLinkedToUploader = false;
  mUploadNoProgressSeconds = 0;
  emit uploadNoProgressSecondsChanged();

  const unsigned generation = mUploadGeneration;
  QTimer::singleShot(mTickMs, this, [this, generation] {
    if (generation == mUploadGeneration) WatchForUploadStall();
  });
}

// Runs when the search has ended, with or without a result. A unit that was not found is handled
// like a refusal by the unit, so both end in the same state.
void cUpdaterBackend::ReadyToStartUpload() {
  if (!mDiscoveryObject || !mDiscoveryObject->mFound) {
    CannotBeginSlot(QStringLiteral("Could not connect to unit"));
    return;
  }
  LinkToUploader(false);
  WaitForLinksThenUpload(0);
}

// Links are made in the background, and what is sent before they stand could be lost. This polls
// until the builder is idle with an empty queue, but no longer than LINK_WAIT_MS, and then goes
// ahead regardless. The wait is the sum of the poll intervals, not measured time; without a
// builder there is no wait.
void cUpdaterBackend::WaitForLinksThenUpload(int waitedMs) {
  cSystemBuilder* builder = gSystemBuilder;
  const bool linking = builder && (builder->IsBusy() || builder->GetQueuedCount() != 0);
  if (linking && waitedMs < LINK_WAIT_MS) {
    const unsigned generation = mUploadGeneration;
    QTimer::singleShot(LINK_POLL_MS, this, [this, generation, waitedMs] {
      // An upload abandoned meanwhile sends nothing.
      if (generation == mUploadGeneration && mDiscoveryObject && mLinkedToUploader)
        WaitForLinksThenUpload(waitedMs + LINK_POLL_MS);
    });
    return;
  }
  // The uploader takes no piece before the password: it leaves first.
  SendAuthorisation();
  StartFileSender();
}

void cUpdaterBackend::StartFileSender() {
  const QByteArray uploader = UploaderPath();
  {
    cSyscallLocker lock;
    mFileSender.reset(new cVIDurFileSender(FILE_SENDER_NAME, uploader.constData(), M_FIRMWARE_FILE));
    connect(mFileSender.get(), &cVIDurFileSenderBase::fileProgressChanged, this, &cUpdaterBackend::fileProgressChanged,
            Qt::QueuedConnection);
  }
  const QString file = mFirmwareFilePath.isEmpty()
                           ? InProgramFolder(PackagedFirmwareFor(unitBeingUpdatedType()).toLatin1().constData())
                           : mFirmwareFilePath;
  mFileSender->SendFiles(QStringList{file});
}

void cUpdaterBackend::fileProgressChanged() {
  // A queued report can still arrive after the sender was released or the unit has answered.
  if (mFinishedUpload || !mFileSender) return;
  ProgressReported(mFileSender->fileProgress());
}

// A progress of 0.42 shows as 42%. Above 0.99 the text changes to extracting, as the unit is then
// unpacking what it has. Zero is not taken as progress and leaves the stall counter running; the
// negated comparison also turns away a NaN.
void cUpdaterBackend::ProgressReported(float progress) {
  if (mFinishedUpload || !(progress > 0)) return;
  mUpdateStatus = progress > 0.99f ? QStringLiteral("Extracting firmware...")
                                   : QStringLiteral("Uploading... %1%").arg(double(progress) * 100, 0, 'f', 0);
  if (mUploadNoProgressSeconds != 0) {
    mUploadNoProgressSeconds = 0;
    emit uploadNoProgressSecondsChanged();
  }
  emit updateStatusChanged();
}

// Adds one per tick, while ProgressReported sets the counter back to zero. Each run schedules the
// next, until the upload has finished, the sender is released or a newer upload begins.
void cUpdaterBackend::WatchForUploadStall() {
  if (!mFileSender || mFinishedUpload) return;
  ++mUploadNoProgressSeconds;
  emit uploadNoProgressSecondsChanged();
  const unsigned generation = mUploadGeneration;
  QTimer::singleShot(mTickMs, this, [this, generation] {
    if (generation == mUploadGeneration) WatchForUploadStall();
  });
}

// --- Confirmation or refusal

void cUpdaterBackend::ReadyToBeginSlot(const QString& currentUnit, const QString& currentM4, const QString& newUnit,
                                       const QString& newM4) {
  mReadyToUpdate = true;
  // Stops the stall watch and keeps progress reports still queued from overwriting the status set
  // below.
  mFinishedUpload = true;
  mCurrentUnitFirmwareVersion = currentUnit;
  mCurrentM4FirmwareVersion = currentM4;
  mUploadedUnitFirmwareVersion = newUnit;
  mUploadedM4FirmwareVersion = newM4;

  const sVersion c = ParseVersion(currentUnit);
  const sVersion n = ParseVersion(newUnit);
  const bool newThirdIsDigit = n.third >= 0;
  // Settings can be carried over from 1.43 on: V1.43 passes, V1.42 does not. The new version must
  // be at least 1.5 with a digit in third place, so V1.50 passes and V1.5x does not, while from
  // 1.6 on the third place no longer matters.
  const bool currentRestores = c.major > 1 || (c.major == 1 && (c.minor > 4 || (c.minor == 4 && c.third >= 3)));
  const bool newRestores = n.major > 1 || (n.major == 1 && (n.minor > 5 || (n.minor == 5 && newThirdIsDigit)));
  // The first part that differs decides: V1.60 to V1.52 is a downgrade by its minor number. The
  // same version is none, nor is V1.53 to V1.5x, whose third place cannot be compared. A new
  // version that cannot be read counts as -1 and so as a downgrade from any readable one.
  bool downgrade = false;
  if (n.major != c.major)
    downgrade = n.major < c.major;
  else if (n.minor != c.minor)
    downgrade = n.minor < c.minor;
  else if (newThirdIsDigit)
    downgrade = n.third < c.third;

  mIsDowngrade = downgrade;
  // A downgrade can still be confirmed, but without the settings and without the prompt in the
  // status.
  if (downgrade) {
    mCanRestoreSettings = false;
    mUpdateStatus.clear();
  } else {
    mCanRestoreSettings = currentRestores && newRestores;
    mUpdateStatus = QStringLiteral("Press OK to proceed with update");
  }
  emit updateStatusChanged();
  emit readyToUpdateChanged();
  emit finishedUploadChanged();
  emit uploadedFirmwareVersionChanged();
  emit currentFirmwareVersionChanged();
}

void cUpdaterBackend::CannotBeginSlot(const QString& reason) {
  // An update already ended keeps its first reason: a unit refuses every piece still in
  // flight after refusing the password.
  if (mUpdateFailed && mFinishedUpload) {
    ERR_TRACE("%s: refusal after the update ended ignored: %s", GetName(), reason.toLocal8Bit().constData());
    return;
  }
  // Besides telling the unit and releasing everything, this marks the update failed. Together with
  // mFinishedUpload below, that makes the test above hold for refusals that follow. If the unit
  // was never found there are no links, and the unlinking inside does nothing.
  cancelUpdate();
  mReadyToUpdate = false;
  mFinishedUpload = true;
  SetStatus(QStringLiteral("Unable to update (%1)").arg(reason));
  emit finishedUploadChanged();
}

// From here the update can no longer be called off: mAwaitingRestart makes cancelUpdate only clean
// up. The settings byte is 1 only if the user asked for it and both versions allow it. The message
// has to leave before the links it travels on are taken down.
void cUpdaterBackend::confirmUpdate(bool StoreCurrentSettings) {
  mAwaitingRestart = true;
  const UBYTE store = StoreCurrentSettings && mCanRestoreSettings ? 1 : 0;
  Send(M_CONFIRM_UPDATE, &store, 1);
  ReleaseObjects();
  LinkToUploader(true);
  QTimer::singleShot(mTickMs, this, &cUpdaterBackend::ProgressTick);
}

// Once the update is confirmed or has ended, nothing is sent to the unit and no failure is
// reported; only links and objects go. Before that, the cancel message must precede the unlinking.
void cUpdaterBackend::cancelUpdate() {
  if (mAwaitingRestart || mUpdateSuccessful || mUpdateFailed) {
    LinkToUploader(true);
    ReleaseObjects();
    mAwaitingRestart = false;
    return;
  }
  Send(M_CANCEL_UPDATE, nullptr, 0);
  LinkToUploader(true);
  ReleaseObjects();
  mUpdateFailed = true;
  mAwaitingRestart = false;
  emit updateFailedChanged();
}

// --- Installation and restart

void cUpdaterBackend::ProgressTick() {
  // Each tick schedules the next, so clearing mAwaitingRestart is what ends the chain.
  if (!mAwaitingRestart) return;
  ++mUpdateProgressElapsed;
  emit updateProgressElapsedChanged();
  // The count rises by one per tick, so the equality holds once and the search is started a single
  // time.
  if (mUpdateProgressElapsed == RECONNECT_AFTER_TICKS) reestablishConnectionAfterUpdate();
  // Zero means no countdown is running. ReestablishedConnectionSlot starts it when the unit is
  // found again, and a report arriving in time ends the update before it runs out.
  if (mInfoCountdown > 0 && --mInfoCountdown == 0) {
    // The unit is back and said nothing more: its announcement tells the version.
    mAwaitingRestart = false;
    mUpdateSuccessful = true;
    emit updateSuccessfulChanged();
    // The old versions are cleared first, so they stay empty, not outdated, if the unit is not
    // among those found.
    mCurrentUnitFirmwareVersion.clear();
    mCurrentM4FirmwareVersion.clear();
    const QString name = unitName();
    if (mStrovel && mStrovel->unitList())
      for (cAvailableUnit* unit : mStrovel->unitList()->found()->availableUnitsForConnection()->toList())
        if (unit && unit->unitName() == name)
          mCurrentUnitFirmwareVersion = QStringLiteral("V") + unit->version() + unit->revision();
    emit currentFirmwareVersionChanged();
    ReleaseObjects();
  }
  QTimer::singleShot(mTickMs, this, &cUpdaterBackend::ProgressTick);
}

// Searches for the same unit as before, but with its own limit of attempts and a different slot at
// the end, since now a report is awaited and no upload.
void cUpdaterBackend::reestablishConnectionAfterUpdate() {
  cSyscallLocker lock;
  mDiscoveryObject.reset(new cDiscoveryObject(DISCOVERY_NAME, unitName(), RECONNECT_FIND_ATTEMPTS));
  connect(mDiscoveryObject.get(), &cDiscoveryObject::InitialEnquiryCompleteSignal, this,
          &cUpdaterBackend::ReestablishedConnectionSlot, Qt::QueuedConnection);
}

void cUpdaterBackend::ReestablishedConnectionSlot() {
  if (!mDiscoveryObject || !mDiscoveryObject->mFound) {
    mUpdateStatus = QStringLiteral("Failed to reconnect to unit (timed out)");
    mUpdateFailed = true;
    mAwaitingRestart = false;
    ReleaseObjects();
    emit updateFailedChanged();
    emit updateSuccessfulChanged();
    emit updateStatusChanged();
    emit currentFirmwareVersionChanged();
    return;
  }
  const QByteArray uploader = UploaderPath();
  QueueParameterLink(uploader.constData(), M_STATE_AFTER_UPDATE, OBJECT_NAME, M_STATE_AFTER_UPDATE, true);
  // From here either the report arrives through EntrypointMessage or ProgressTick counts down to
  // zero, whichever is first.
  mInfoCountdown = INFO_COUNTDOWN_TICKS;
}

void cUpdaterBackend::ReestablishedConnectionReceivedInfoSlot(int resultCode, bool notRebooted,
                                                              const QString& currentUnit, const QString& currentM4,
                                                              const QString& status) {
  // A report that comes after the countdown or a failure has ended the update must not change its
  // outcome.
  if (!mAwaitingRestart) return;
  mUpdateStatus = status;
  mCurrentUnitFirmwareVersion = currentUnit;
  mCurrentM4FirmwareVersion = currentM4;
  mAwaitingRestart = false;

  static const QString NOT_REBOOTED = QStringLiteral("Unit did not reboot - manual reboot required");
  bool success = false;
  // Any status text from the unit means failure, whatever the versions say. A missing reboot comes
  // next and replaces that text. A development version is not compared with the uploaded one, so
  // there the M4 version alone decides; otherwise both must match exactly.
  if (!status.isEmpty()) {
    if (notRebooted) mUpdateStatus = NOT_REBOOTED;
  } else if (notRebooted) {
    mUpdateStatus = NOT_REBOOTED;
  } else if (IsDevModeVersion(currentUnit)) {
    success = currentM4 == mUploadedM4FirmwareVersion;
    if (!success) mUpdateStatus = QStringLiteral("Failed to update LPC");
  } else if (currentUnit != mUploadedUnitFirmwareVersion) {
    mUpdateStatus = QStringLiteral("Failed to update");
  } else {
    success = currentM4 == mUploadedM4FirmwareVersion;
    if (!success) mUpdateStatus = QStringLiteral("Failed to update LPC");
  }
  // Only a failure carries the unit's code: with result code 7 the text reads Failed to update
  // (7).
  if (!success) mUpdateStatus += QStringLiteral(" (%1)").arg(resultCode);

  emit updateStatusChanged();
  emit currentFirmwareVersionChanged();
  mUpdateSuccessful = success;
  mUpdateFailed = !success;
  emit updateFailedChanged();
  emit updateSuccessfulChanged();
  ReleaseObjects();
}

// --- Address check

bool cUpdaterBackend::checkDottedAddress(const QString& UnitName) {
  // Blocks the caller until the test has ended, so the result can be returned directly. It uses a
  // test object of its own and leaves the state of a running update alone.
  cTestDottedIPAddress test(nullptr, UnitName.toUtf8().toStdString(), UNIT_PORT);
  test.Start();
  test.WaitUntilFinished();
  const bool reached = test.GetState() == cTestDottedIPAddress::SUCCEEDED;
  if (!reached && mStrovel) mStrovel->showMainDialog(QStringLiteral("Unable to contact unit"), false);
  return reached;
}
