/*
 * Saves a unit's configuration into one compressed file and restores it from such a file, working
 * in a temporary folder in between. A save gathers the scenes, then the chosen user profiles,
 * audio and layout, then the mixer and device files, and packs the folder. A restore has two
 * phases: RestoreConfig unpacks and checks the archive, and continueRestoreConfig sends it to the
 * unit once the options are known. Timers and helper signals drive the steps, and mWriting,
 * mRestoring and mArchiveFolder tell a late callback whether its chain still runs. A run over
 * several units uses the same two chains, tracked by mMultiStatus.
 */
#include "UnitConfigArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "ArchiveManager.h"
#include "AtomicFile.h"
#include "AudioPlaybackBackend.h"
#include "CustomControllerConfigTransferClient.h"
#include "DeviceControlBackends.h"
#include "ObjectNames.h"
#include "ParamHub.h"
#include "ScenesArchiverRestorer.h"
#include "Strovel.h"
#include "RecentLists.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "Trace.h"
#include "UIUserProfileManager.h"
#include "UnitIdentity.h"
#include "UnitLogin.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitStatusRows.h"
#include "UserPermissionsQuery.h"
#include "UnitType.h"

using namespace nConfigOptionsNameSpace;
using namespace nConfigArchive;

namespace {
const char* const TEMPORARY_PATH_ERROR = "Unable to create temporary path for config save";
const char* const SCENES_SILENT = "Scenes archiver: no answer from Unit Scene Manager";
}  // namespace

cUnitConfigArchive::cUnitConfigArchive(cUnitManager* unit) : QObject(unit), mUnit(unit) {
  // The template folder depends on the unit's type, so the list is built when the identity enquiry
  // completes and not here.
  connect(unit->identity(), &cUnitIdentity::initialEnquiryComplete, this,
          [this] { RefreshTemplates(QCoreApplication::applicationDirPath()); });
  // The status text shows the progress and the unit's state.
  connect(unit, &cUnitManager::connectionStatusChanged, this, &cUnitConfigArchive::multiConfigStatusChanged);
  connect(this, &cUnitConfigArchive::configProgressChanged, this, &cUnitConfigArchive::multiConfigStatusChanged);
  connect(this, &cUnitConfigArchive::writingConfigChanged, this, &cUnitConfigArchive::multiConfigStatusChanged);
  connect(this, &cUnitConfigArchive::restoringConfigChanged, this, &cUnitConfigArchive::multiConfigStatusChanged);
}

cUnitConfigArchive::~cUnitConfigArchive() {
  DropConnections();
  DropArchiver();
}

// ---------------------------------------------------------------- helpers

void cUnitConfigArchive::DropConnections() {
  for (const QMetaObject::Connection& connection : mConnections) disconnect(connection);
  mConnections.clear();
}

void cUnitConfigArchive::DropArchiver() { mArchiver.reset(); }

// Deleting the QTemporaryDir also removes its directory from disk. The emptied mArchiveFolder then
// tells continueRestoreConfig and ZoneConfigurationApplied that there is no unpacked archive to
// work from.
void cUnitConfigArchive::DropTemporaryFolder() {
  mTemporary.reset();
  mArchiveFolder.clear();
}

// Replaces the temporary directory of an earlier save or restore, whose files are deleted with it.
// On false the caller has to end its chain, as there is no folder to work in.
bool cUnitConfigArchive::NewArchiveFolder() {
  mTemporary.reset(new QTemporaryDir());
  if (!mTemporary->isValid()) {
    mArchiveFolder.clear();
    return false;
  }
  // The working folder is a subfolder of the temporary directory, which leaves room beside it for
  // the packed file of a save.
  mArchiveFolder = QDir(mTemporary->path()).filePath(QLatin1String(ARCHIVE_FOLDER));
  return QDir().mkpath(mArchiveFolder);
}

// Starts the scenes transfer in either direction. The activity count and the quiet clock are reset
// first, so that ArchiverSilent measures from this start and not from an earlier transfer.
void cUnitConfigArchive::StartArchiver(bool restore) {
  cUnitMirror* mirror = mUnit->mirror();
  // Both byte arrays are locals because the constructor below gets raw pointers into them, which
  // must stay valid during the call.
  const QByteArray name = mirror->Naming().LocalName(SCENES_ARCHIVER_NAME);
  const QByteArray path = mirror->Naming().UnitPath(nObjectNames::UNIT_SCENE_MANAGER).toLatin1();
  mArchiverActivity = 0;
  mArchiverQuiet.start();
  cSyscallLocker lock;
  mArchiver.reset(new cScenesArchiverRestorer(name.constData(), path.constData(), mArchiveFolder,
                                              restore ? cScenesArchiverRestorer::RESTORE
                                                      : cScenesArchiverRestorer::ARCHIVE));
}

// Needs a live mArchiver. The clock restarts whenever the activity count differs from the last
// poll: if it reads 5, 6, 6, 6, the silence is measured from the poll that first saw 6. On true
// the archiver is already gone, so the caller must not touch it again.
bool cUnitConfigArchive::ArchiverSilent() {
  const unsigned activity = mArchiver->Activity();
  if (activity != mArchiverActivity) {
    mArchiverActivity = activity;
    mArchiverQuiet.start();
    return false;
  }
  if (mArchiverQuiet.elapsed() < SCENES_SILENCE_MS) return false;
  ERR_TRACE("%s", SCENES_SILENT);
  DropArchiver();
  return true;
}

void cUnitConfigArchive::SetMultiConfigStatus(int status) {
  if (status == mMultiStatus) return;
  mMultiStatus = status;
  emit multiConfigStatusChanged();
}

// Lets the save and restore chains report to a multi-unit run without knowing whether there is
// one. In a plain save with the status at MULTI_NONE, the move from MULTI_SAVE_PENDING to
// MULTI_SAVING does not apply and the status stays as it is.
void cUnitConfigArchive::MoveMultiConfigStatus(int from, int to) {
  if (mMultiStatus == from) SetMultiConfigStatus(to);
}

void cUnitConfigArchive::SetMultiConfigOptions(int options) {
  if (options == mMultiOptions) return;
  mMultiOptions = options;
  emit multiConfigOptionsChanged();
}

void cUnitConfigArchive::setMultiConfigOptionsUser(bool on) {
  if (on == mMultiUsers) return;
  mMultiUsers = on;
  emit multiConfigOptionsUserChanged();
}

void cUnitConfigArchive::setMultiConfigOptionsAudio(bool on) {
  if (on == mMultiAudio) return;
  mMultiAudio = on;
  emit multiConfigOptionsAudioChanged();
}

void cUnitConfigArchive::setMultiConfigOptionsCC(bool on) {
  if (on == mMultiCC) return;
  mMultiCC = on;
  emit multiConfigOptionsCCChanged();
}

// ---------------------------------------------------------------- every unit of a project

bool cUnitConfigArchive::MayTakePartInMultiConfig() {
  // The permissions pointer may be null, and that counts as no permission.
  const cUserPermissionsQuery* permissions = mUnit->login()->Permissions();
  if (mUnit->connectedToUnit() && permissions &&
      permissions->hasPermission(cUserPermissionsEnum::CONFIG_PERMISSION))
    return true;
  // Set directly, without SetMultiConfigStatus, so the signal goes out even when the status
  // already was MULTI_NONE.
  mMultiStatus = MULTI_NONE;
  emit multiConfigStatusChanged();
  return false;
}

void cUnitConfigArchive::ClearMultiConfigChoices() {
  // The three fields are cleared before the first signal, so a listener that reads them together
  // does not see a mix of old and new choices.
  mMultiUsers = false;
  mMultiAudio = false;
  mMultiCC = false;
  emit multiConfigOptionsUserChanged();
  emit multiConfigOptionsAudioChanged();
  emit multiConfigOptionsCCChanged();
}

// Only prepares the save; nothing is written before MultiConfigProceed. A unit with the id A7 and
// the folder /sets/main gets the file /sets/main/A7.cfg, and MultiConfigRestoreInit builds the
// same name to find it again.
void cUnitConfigArchive::MultiConfigWriteInit(const QString& folder) {
  if (!MayTakePartInMultiConfig()) return;
  mMultiFile = folder + QStringLiteral("/%1.cfg").arg(mUnit->uniqueId());
  // File, options and status are in place before ClearMultiConfigChoices sends the first signal,
  // so its listeners read the new values.
  mMultiOptions = availableWriteConfigOptions();
  mMultiStatus = MULTI_SAVE_PENDING;
  ClearMultiConfigChoices();
  emit multiConfigStatusChanged();
  emit multiConfigOptionsChanged();
}

// Runs the first phase of the restore at once, because the options on offer are known only after
// unpacking. The second phase waits for MultiConfigProceed.
void cUnitConfigArchive::MultiConfigRestoreInit(const QString& folder) {
  if (!MayTakePartInMultiConfig()) return;
  const QString file = folder + QStringLiteral("/%1.cfg").arg(mUnit->uniqueId());
  if (QFileInfo(file).isFile()) {
    mMultiFile = file;
    // The status must be pending before RestoreConfig is called: RestoreFailed moves it to an
    // error only from pending or restoring.
    mMultiStatus = MULTI_RESTORE_PENDING;
    // Withdraws the offer of an earlier archive, which would otherwise remain when this one is
    // refused.
    SetMultiConfigOptions(0);
    ClearMultiConfigChoices();
    // Publishes what the archive offers, or moves to an error when it is refused.
    RestoreConfig(file, true, false);
  } else {
    mMultiStatus = MULTI_NO_CONFIG;
  }
  emit multiConfigStatusChanged();
}

// Turns the three choices into option bits and starts the chain that is pending; with another
// status nothing happens. With no choice made the options are 0, and the scenes, mixer and device
// files are still transferred.
void cUnitConfigArchive::MultiConfigProceed() {
  int options = mMultiUsers ? CONFIG_OPTIONS_USERS : 0;
  // The audio choice also sets the clear bit, so a restore deletes the unit's tracks before it
  // uploads those of the archive. The save steps here test only the audio bit.
  if (mMultiAudio) options |= CONFIG_OPTIONS_AUDIO | CONFIG_OPTIONS_CLEAR_AUDIO_ON_RESTORE;
  if (mMultiCC) options |= CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  if (mMultiStatus == MULTI_SAVE_PENDING)
    WriteConfig(mMultiFile, options);
  else if (mMultiStatus == MULTI_RESTORE_PENDING)
    continueRestoreConfig(options);
}

// Acts on a pending run only; a save or restore under way goes on.
void cUnitConfigArchive::MultiConfigCancel() {
  if (mMultiStatus == MULTI_RESTORE_PENDING) {
    // The status changes first, because cancelRestoreConfig signals restoringConfigChanged, which
    // is passed on as multiConfigStatusChanged, and listeners should then read the cancelled
    // status.
    SetMultiConfigStatus(MULTI_RESTORE_CANCELLED);
    cancelRestoreConfig();
  } else if (mMultiStatus == MULTI_SAVE_PENDING) {
    // A pending save has only noted its file and options, so there is nothing to undo.
    SetMultiConfigStatus(MULTI_SAVE_CANCELLED);
  }
}

// Without a profile manager or a current profile the answer is false, so RestoreConfig works out
// its offer as for a user who is not an administrator.
bool cUnitConfigArchive::Administrator() const {
  cUIUserProfileManager* profiles = mUnit->login()->ProfileManager();
  cUserProfileQObj* current = profiles ? profiles->currentUserProfile() : nullptr;
  return current && current->isAdmin();
}

// A type without a factory folder gives an empty name, which RefreshTemplates turns into an empty
// list.
QString cUnitConfigArchive::FactoryFolderName(int unitType) {
  switch (unitType) {
    case ZMX_64_VOSKER:
      return QStringLiteral("FactoryConfigs");
    case ZMX_32_BRINDEL:
      return QStringLiteral("FactoryConfigs32");
    case ZMX_16_QUENDLE:
      return QStringLiteral("FactoryConfigs16");
    default:
      return QString();
  }
}

// The old list is cleared first and the signal is sent in every case, so an unknown type or a
// missing folder shows as an empty list. The entries are bare file names, and
// restoreTemplateConfig takes an index into this list, so an index holds only until the next
// refresh.
void cUnitConfigArchive::RefreshTemplates(const QString& programFolder) {
  mTemplates.clear();
  mTemplateFolder.clear();
  const QString name = FactoryFolderName(mUnit->unitType());
  if (!name.isEmpty()) {
    const QDir folder(QDir(programFolder).filePath(name));
    mTemplateFolder = folder.path();
    if (folder.exists())
      mTemplates = folder.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::NoSort);
  }
  emit templateConfigsChanged();
}

// User profiles are on offer unconditionally. Audio needs a connected unit with at least one
// track, and the custom controller layout needs a transfer client that reports a configuration on
// the unit.
int cUnitConfigArchive::availableWriteConfigOptions() const {
  int options = CONFIG_OPTIONS_USERS;
  cUnitMirror* mirror = mUnit->mirror();
  cAudioPlaybackBackend* audio = mirror->audioPlaybackBackend();
  if (mUnit->connectedToUnit() && audio && audio->trackList()->count() > 0) options |= CONFIG_OPTIONS_AUDIO;
  cCustomControllerConfigTransferClient* transfer = mirror->ConfigTransfer();
  if (transfer && transfer->UnitHasConfig()) options |= CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  return options;
}

// Collects a snapshot of the helpers' state for the running chain and leaves the arithmetic to
// SaveProgress or RestoreProgress. WriteConfig and RestoreConfig each clear the other's flag, so
// one branch at most applies; when idle the progress is 0. A helper that does not exist counts as
// no progress.
int cUnitConfigArchive::configProgress() const {
  cUnitMirror* mirror = mUnit->mirror();
  cAudioPlaybackBackend* audio = mirror->audioPlaybackBackend();
  cCustomControllerConfigTransferClient* transfer = mirror->ConfigTransfer();
  if (mWriting) {
    sSaveProgress p;
    p.mOptions = mOptions;
    p.mStep = mStep;
    p.mArchiver = bool(mArchiver);
    p.mSceneIndex = mArchiver ? mArchiver->SceneIndex() : 0;
    // This count was taken when the save began, so the total stays the same if the unit's track
    // list changes meanwhile.
    p.mTracks = mSaveTracks;
    p.mAudioDownloading = audio && audio->DownloadState() == 1;
    p.mDownloadPercent = audio ? audio->DownloadProgress() : 0;
    p.mLayoutFraction = transfer ? transfer->downloadProgress() : 0.0f;
    return SaveProgress(p);
  }
  if (mRestoring) {
    sRestoreProgress p;
    p.mOptions = mOptions;
    p.mStep = mStep;
    p.mArchiver = bool(mArchiver);
    p.mSceneIndex = mArchiver ? mArchiver->SceneIndex() : 0;
    p.mWaitingForMixerConfiguration = mWaitingForMixerConfiguration;
    p.mAudioFiles = mAudioFiles;
    p.mFilesRemaining = audio ? audio->filesRemaining() : 0;
    p.mFileFraction = audio ? audio->fileProgress() : 0.0f;
    p.mLayoutFraction = transfer ? transfer->uploadProgress() : 0.0f;
    return RestoreProgress(p);
  }
  return 0;
}

// ---------------------------------------------------------------- save

void cUnitConfigArchive::writeConfig(const QUrl& Location, int ConfigOptions) {
  const QString file = Location.toLocalFile();
  // The file name is also empty for a URL that is not a local file and for a path ending in a
  // slash, such as /data/sets/, so a folder is not taken as the target.
  if (QFileInfo(file).fileName().isEmpty()) {
    ERR_TRACE("No configuration file named to save into: '%s'", qPrintable(Location.toString()));
    return;
  }
  WriteConfig(file, ConfigOptions);
}

// Sets up the save and starts its first step, the scenes. An earlier chain's archiver and
// connections are dropped first, so that its signals cannot advance this one. After the return,
// the polls and helper signals carry the save on.
void cUnitConfigArchive::WriteConfig(const QString& file, int options) {
  mUnit->SetBusy(true);
  DropArchiver();
  DropConnections();
  MoveMultiConfigStatus(MULTI_SAVE_PENDING, MULTI_SAVING);
  // Step and flags are set before the signals, since listeners may ask for the progress at once.
  mStep = STEP_SCENES;
  mRestoring = false;
  mWriting = true;
  emit restoringConfigChanged();
  emit writingConfigChanged();
  mOptions = options;
  cAudioPlaybackBackend* audio = mUnit->mirror()->audioPlaybackBackend();
  mSaveTracks = audio ? int(audio->trackList()->count()) : 0;
  mTarget = TargetFileName(file);
  if (!NewArchiveFolder()) {
    ERR_TRACE("%s", TEMPORARY_PATH_ERROR);
    SaveFailed();
    return;
  }
  // RestoreConfig asks for the unit type and the version again before it accepts an archive, so a
  // save without these files is given up here.
  if (!WriteHeaderFiles(mArchiveFolder, mUnit->unitType(), QString::fromLatin1(ZMX_VERSION_TEXT))) {
    ERR_TRACE("Unable to write the archive's unit type and version files");
    SaveFailed();
    return;
  }
  StartArchiver(false);
  // A single-shot timer is armed again by each poll that finds the archiver busy, so polling stops
  // by itself when the step ends.
  QTimer::singleShot(SAVE_POLL_MS, this, &cUnitConfigArchive::writeConfigCheckScenesComplete);
  emit configProgressChanged();
}

void cUnitConfigArchive::writeConfigCheckScenesComplete() {
  // A timer left over from a save that has already failed or ended arrives here and does nothing.
  if (!mWriting || !mArchiver) return;
  emit configProgressChanged();
  if (mArchiver->Busy()) {
    if (ArchiverSilent()) {
      SaveFailed();
      return;
    }
    QTimer::singleShot(SAVE_POLL_MS, this, &cUnitConfigArchive::writeConfigCheckScenesComplete);
    return;
  }
  // The result has to be read before the archiver is dropped.
  const bool failed = mArchiver->Failed();
  DropArchiver();
  if (failed) {
    SaveFailed();
    return;
  }
  if (mOptions & CONFIG_OPTIONS_USERS) {
    mStep = STEP_USERS;
    const QDir users(QDir(mArchiveFolder).filePath(QLatin1String(USER_PROFILES_FOLDER)));
    cUIUserProfileManager* profiles = mUnit->login()->ProfileManager();
    if (!QDir().mkpath(users.path()) || !profiles) {
      SaveFailed();
      return;
    }
    // The files are named by profile index, and the restore uses the same names, so profiles are
    // matched by position and not by user name.
    for (int i = 0; i < profiles->NumberOfProfiles(); ++i)
      profiles->writeUserProfile(i, users.filePath(UserProfileFileName(i)));
  }
  writeConfigAfterUserProfilesComplete();
}

// A step that was not chosen is skipped by calling the next step's completion handler directly,
// here and in the layout step.
void cUnitConfigArchive::writeConfigAfterUserProfilesComplete() {
  cAudioPlaybackBackend* audio = mUnit->mirror()->audioPlaybackBackend();
  if (!(mOptions & CONFIG_OPTIONS_AUDIO)) {
    writeConfigAfterAudioDownloadComplete();
    return;
  }
  mStep = STEP_AUDIO;
  const QString folder = QDir(mArchiveFolder).filePath(QLatin1String(AUDIO_FOLDER));
  if (!audio || !QDir().mkpath(folder)) {
    writeConfigAfterAudioDownloadError();
    return;
  }
  // Connected before the download starts, so a signal sent from within DownloadTracksForConfig is
  // not missed.
  Hold(connect(audio, &cAudioPlaybackBackend::downloadAllAudioComplete, this,
               &cUnitConfigArchive::writeConfigAfterAudioDownloadComplete));
  Hold(connect(audio, &cAudioPlaybackBackend::downloadAllAudioFailed, this,
               &cUnitConfigArchive::writeConfigAfterAudioDownloadError));
  Hold(connect(audio, &cAudioPlaybackBackend::downloadAllAudioProgressChanged, this,
               &cUnitConfigArchive::configProgressChanged));
  audio->DownloadTracksForConfig(folder);
}

void cUnitConfigArchive::writeConfigAfterAudioDownloadComplete() {
  if (!mWriting) return;
  // Lets go of the audio backend before the next step, so that a later download there cannot call
  // back into this chain. When audio was skipped the list is already empty.
  DropConnections();
  if (!(mOptions & CONFIG_OPTIONS_CUSTOM_CONTROLLER)) {
    writeConfigAfterCustomControllerConfigDownloadComplete();
    return;
  }
  mStep = STEP_CUSTOM_CONTROLLER;
  cCustomControllerConfigTransferClient* transfer = mUnit->mirror()->ConfigTransfer();
  if (!transfer) {
    writeConfigAfterCustomControllerConfigDownloadError();
    return;
  }
  Hold(connect(transfer, &cCustomControllerConfigTransferClient::downloadComplete, this,
               &cUnitConfigArchive::writeConfigAfterCustomControllerConfigDownloadComplete));
  Hold(connect(transfer, &cCustomControllerConfigTransferClient::downloadError, this,
               &cUnitConfigArchive::writeConfigAfterCustomControllerConfigDownloadError));
  Hold(connect(transfer, &cCustomControllerConfigTransferClient::progressChanged, this,
               &cUnitConfigArchive::configProgressChanged));
  if (!transfer->StartDownload(mArchiveFolder)) writeConfigAfterCustomControllerConfigDownloadError();
}

void cUnitConfigArchive::writeConfigAfterAudioDownloadError() {
  if (!mWriting) return;
  // The connections go first so that a further failure signal does not end the save twice. The
  // dialog comes last, when the state is settled and the unit is no longer busy.
  DropConnections();
  DropTemporaryFolder();
  SaveFailed();
  if (mUnit->Owner())
    mUnit->Owner()->showMainDialog(QStringLiteral("Error while downloading audio from unit...\nConfiguration not saved"));
}

void cUnitConfigArchive::writeConfigAfterCustomControllerConfigDownloadError() {
  if (!mWriting) return;
  DropConnections();
  DropTemporaryFolder();
  SaveFailed();
  if (mUnit->Owner())
    mUnit->Owner()->showMainDialog(
        QStringLiteral("Error while downloading Custom Controller configuration...\nUnit Configuration not saved"));
}

// Last step of a save, reached with or without a layout download. The mixer and device files are
// added whatever the options are, then the folder is packed and copied to the target.
void cUnitConfigArchive::writeConfigAfterCustomControllerConfigDownloadComplete() {
  if (!mWriting) return;
  DropConnections();
  cUnitMirror* mirror = mUnit->mirror();
  const QDir archive(mArchiveFolder);
  if (cStrovelMixerConfigurationDiscovery* mixer = mirror->MixerConfiguration())
    mixer->SaveConfig(archive.filePath(QLatin1String(MIXER_FILE)));
  if (cDeviceControlManagerBackend* devices = mirror->deviceControlManager()) devices->WriteConfig(mArchiveFolder);
  // The packed file lies beside the working folder and not in it, so it does not become part of
  // its own contents.
  const QString archived = QDir(mTemporary->path()).filePath(QLatin1String(ARCHIVE_NAME));
  if (!cArchiveManager::ArchiveDirectory(mArchiveFolder, archived, cArchiveManager::GZIP, nullptr, true)) {
    ERR_TRACE("Unable to archive configuration folder %s", qPrintable(mArchiveFolder));
    SaveFailed();
    return;
  }
  // The finished archive replaces the target whole, or the target stays as it was.
  QFile in(cArchiveManager::FitArchiveName(archived, cArchiveManager::GZIP));
  cAtomicFile out(mTarget);
  bool copied = in.open(QIODevice::ReadOnly) && out.Open();
  // Copies in pieces of 1 MiB, so a file of 2.5 MiB takes three reads and memory use stays
  // bounded. An empty piece before the end means a read error and ends the loop, which would
  // otherwise not finish.
  while (copied && !in.atEnd()) {
    const QByteArray piece = in.read(1 << 20);
    copied = !piece.isEmpty() && out.Write(piece);
  }
  copied = copied && out.Commit();
  if (!copied) {
    ERR_TRACE("Unable to write configuration file %s", qPrintable(mTarget));
    SaveFailed();
    return;
  }
  // The folder is remembered only after the file has been committed.
  if (mUnit->Owner()) mUnit->Owner()->recent()->SetConfigDirectory(mTarget);
  DropTemporaryFolder();
  mWriting = false;
  mStep = STEP_FINISHED;
  MoveMultiConfigStatus(MULTI_SAVING, MULTI_SAVE_COMPLETE);
  mUnit->SetBusy(false);
  emit writingConfigChanged();
  emit configProgressChanged();
}

// Common end of a failed save. Dropping the connections and clearing mWriting makes late signals
// and timers harmless. The temporary folder is left to the caller; otherwise it lasts until
// NewArchiveFolder replaces it or this object is destroyed.
void cUnitConfigArchive::SaveFailed() {
  DropConnections();
  DropArchiver();
  mWriting = false;
  mStep = STEP_FINISHED;
  MoveMultiConfigStatus(MULTI_SAVING, MULTI_SAVE_ERROR);
  emit writingConfigChanged();
  mUnit->SetBusy(false);
  emit configProgressChanged();
}

// ---------------------------------------------------------------- restore

void cUnitConfigArchive::restoreConfig(const QUrl& Location) {
  const QString file = Location.toLocalFile();
  if (file.isEmpty()) {
    ERR_TRACE("No configuration file named to restore: '%s'", qPrintable(Location.toString()));
    return;
  }
  RestoreConfig(file, false, true);
}

void cUnitConfigArchive::restoreTemplateConfig(int Index) {
  // The index comes from the user interface and may be older than the present list.
  if (Index < 0 || Index >= mTemplates.size()) return;
  // The folder is not remembered, so the program's own template folder does not become the user's
  // recent one.
  RestoreConfig(QDir(mTemplateFolder).filePath(mTemplates.at(Index)), false, false);
}

// First phase of a restore: unpacks the archive, checks its version and works out which options it
// offers. Nothing is sent to the unit here. It then hands over to the multi-unit run, asks the
// user, or goes straight on when there is nothing to choose.
void cUnitConfigArchive::RestoreConfig(const QString& file, bool multiUnit, bool rememberFolder) {
  DropArchiver();
  DropConnections();
  if (rememberFolder && mUnit->Owner()) mUnit->Owner()->recent()->SetConfigDirectory(file);
  DIAG_TRACE("Requested restore config: '%s'", qPrintable(file));
  mStep = STEP_SCENES;
  mRestoring = true;
  mWriting = false;
  // Used by the progress; RestoreConfigScenes clears it when the scenes start.
  mWaitingForMixerConfiguration = true;
  mAwaitingLayout = false;
  emit restoringConfigChanged();
  emit writingConfigChanged();
  emit configProgressChanged();
  if (!NewArchiveFolder()) {
    ERR_TRACE("%s", TEMPORARY_PATH_ERROR);
    RestoreFailed();
    return;
  }
  cArchiveManager::Extract(file, mTemporary->path());
  const int archiveType = ArchiveUnitType(mArchiveFolder);
  const int version = ArchiveVersion(mArchiveFolder);
  // Checked before the offer is worked out, so a refused archive ends the restore with the unit
  // unchanged.
  if (!AcceptedVersion(version)) {
    DIAG_TRACE("Configuration archive version %d refused", version);
    if (mUnit->Owner())
      mUnit->Owner()->showMainDialog(QStringLiteral("Unable to restore configuration - Incompatible version"));
    DropTemporaryFolder();
    RestoreFailed();
    return;
  }
  mOptions = OfferedOptions(mArchiveFolder, archiveType, mUnit->unitType(), Administrator(), &mAudioFiles);
  if (multiUnit) {
    // The run of every unit asks for the choices and proceeds.
    SetMultiConfigOptions(mOptions);
    return;
  }
  if (mOptions != 0) {
    // The unit is not busy while the user decides; continueRestoreConfig marks it busy again.
    mUnit->SetBusy(false);
    emit showRestoreConfigOptions();
  } else {
    continueRestoreConfig(0);
  }
}

// Common end of a failed restore. It does not link the power-supply hub again: callers that fail
// after continueRestoreConfig has unlinked it do that themselves.
void cUnitConfigArchive::RestoreFailed() {
  DropConnections();
  DropArchiver();
  mRestoring = false;
  mWaitingForMixerConfiguration = false;
  mAwaitingLayout = false;
  mStep = STEP_FINISHED;
  // One of the two moves applies at most: pending when the archive was refused in the first phase,
  // restoring when the second phase failed. After the first move the status is the error, which
  // the second leaves alone.
  MoveMultiConfigStatus(MULTI_RESTORE_PENDING, MULTI_RESTORE_ERROR);
  MoveMultiConfigStatus(MULTI_RESTORING, MULTI_RESTORE_ERROR);
  emit restoringConfigChanged();
  mUnit->SetBusy(false);
  emit configProgressChanged();
}

void cUnitConfigArchive::cancelRestoreConfig() {
  // With the folder gone and mRestoring false, a late continueRestoreConfig returns without doing
  // anything.
  DropTemporaryFolder();
  mRestoring = false;
  mWaitingForMixerConfiguration = false;
  mAwaitingLayout = false;
  mStep = STEP_FINISHED;
  emit restoringConfigChanged();
}

// The hub is unlinked while a restore runs and linked again at its end. The first message after
// linking shows that the unit is answering, and restoreConfigCompletedSlot then clears the busy
// state.
void cUnitConfigArchive::LinkPSUHub(bool link) {
  cParamHub* hub = mUnit->mirror()->KeyedHub(nUnitStatusRows::PSU_CONTRACT);
  if (!hub) return;
  if (!link) {
    hub->LinkToObject(nullptr, false);
    return;
  }
  const QByteArray path = mUnit->mirror()->Naming().UnitPath(nUnitStatusRows::PSU_CONTRACT.mObjectName).toLatin1();
  // Drops the connection of an earlier link, so that one message does not call the slot twice.
  disconnect(mPSUFirst);
  mPSUFirst = connect(hub, &cParamHub::firstMessageReceivedSignal, this, &cUnitConfigArchive::restoreConfigCompletedSlot);
  hub->LinkToObject(path.constData());
  hub->RequestFirstMessageNotification(0);
}

// Second phase of a restore, which changes the unit. It needs a first phase that is still waiting
// with its unpacked folder; after a cancel or a failure the call is ignored. Profiles, mixer
// configuration and device files go first, then the scenes.
void cUnitConfigArchive::continueRestoreConfig(int ConfigOptions) {
  if (!mRestoring || mArchiveFolder.isEmpty()) return;
  MoveMultiConfigStatus(MULTI_RESTORE_PENDING, MULTI_RESTORING);
  mOptions = ConfigOptions;
  DIAG_TRACE("Restoring configuration...");
  mUnit->SetBusy(true);
  LinkPSUHub(false);
  cUnitMirror* mirror = mUnit->mirror();
  const QDir archive(mArchiveFolder);
  if (mOptions & CONFIG_OPTIONS_USERS) {
    if (cUIUserProfileManager* profiles = mUnit->login()->ProfileManager()) {
      const QDir users(archive.filePath(QLatin1String(USER_PROFILES_FOLDER)));
      for (int i = 0; i < profiles->NumberOfProfiles(); ++i)
        profiles->restoreUserProfile(i, users.filePath(UserProfileFileName(i)));
    }
  }
  // Stays false when there is no mixer object, and the scenes then start at once.
  bool changed = false;
  if (cStrovelMixerConfigurationDiscovery* mixer = mirror->MixerConfiguration())
    mixer->RestoreConfig(archive.filePath(QLatin1String(MIXER_FILE)), &changed);
  if (cDeviceControlManagerBackend* devices = mirror->deviceControlManager()) devices->RestoreConfig(mArchiveFolder);
  // A layout change: the scenes follow once the unit has settled it.
  if (changed)
    mAwaitingLayout = true;
  else
    RestoreConfigScenes();
}

// Only a layout this restore sent starts its scenes: one settled while the restore still
// waits for its options (another client's change) does not.
void cUnitConfigArchive::ZoneConfigurationApplied() {
  // An archiver or a later step means that the scenes have already started, so a repeated layout
  // report does not start them again.
  if (mRestoring && mAwaitingLayout && !mArchiver && mStep == STEP_SCENES && !mArchiveFolder.isEmpty())
    RestoreConfigScenes();
}

void cUnitConfigArchive::RestoreConfigScenes() {
  // Both flags are cleared before the archiver starts, so the progress leaves the waiting stage
  // and a further layout report finds nothing awaited.
  mWaitingForMixerConfiguration = false;
  mAwaitingLayout = false;
  StartArchiver(true);
  QTimer::singleShot(RESTORE_POLL_MS, this, &cUnitConfigArchive::restoreConfigCheckScenesComplete);
}

void cUnitConfigArchive::restoreConfigCheckScenesComplete() {
  if (!mRestoring || !mArchiver) return;
  emit configProgressChanged();
  if (mArchiver->Busy()) {
    if (ArchiverSilent()) {
      // ArchiverSilent has dropped the archiver by now, so the files it worked on can go.
      DropTemporaryFolder();
      RestoreFailed();
      LinkPSUHub(true);
      return;
    }
    QTimer::singleShot(RESTORE_POLL_MS, this, &cUnitConfigArchive::restoreConfigCheckScenesComplete);
    return;
  }
  DropArchiver();
  RestoreAudio();
}

// Clears the unit's tracks if asked, then uploads the archive's audio files. The clear bit works
// by itself: with it set and the audio bit not set, the tracks are deleted and nothing is
// uploaded.
void cUnitConfigArchive::RestoreAudio() {
  cAudioPlaybackBackend* audio = mUnit->mirror()->audioPlaybackBackend();
  const bool clear = mOptions & CONFIG_OPTIONS_CLEAR_AUDIO_ON_RESTORE;
  if (clear && audio) audio->deleteAllTracks();
  if (!(mOptions & CONFIG_OPTIONS_AUDIO) || !audio) {
    RestoreCustomController();
    return;
  }
  mStep = STEP_AUDIO;
  QDir folder(QDir(mArchiveFolder).filePath(QLatin1String(AUDIO_FOLDER)));
  QStringList files;
  for (const QString& name : folder.entryList(AudioNameFilters(mUnit->unitType()), QDir::Files, QDir::NoSort)) {
    QString upload = name;
    if (!clear) {
      // Tracks stay on the unit in this case, so the files go up under the names AudioUploadName
      // gives. The rename touches the unpacked copy and not the user's archive.
      const QString renamed = AudioUploadName(name);
      // A rename that would collide or fails keeps the file's name.
      if (renamed != name && !folder.exists(renamed) && folder.rename(name, renamed)) upload = renamed;
    }
    files.append(folder.filePath(upload));
  }
  // False means that there is no upload to wait for, and the restore goes on with the layout
  // instead of failing.
  if (audio->UploadFilesToUnit(files, clear, clear)) {
    QTimer::singleShot(RESTORE_POLL_MS, this, &cUnitConfigArchive::restoreConfigCheckAudioComplete);
    return;
  }
  RestoreCustomController();
}

void cUnitConfigArchive::restoreConfigCheckAudioComplete() {
  if (!mRestoring) return;
  emit configProgressChanged();
  cAudioPlaybackBackend* audio = mUnit->mirror()->audioPlaybackBackend();
  // If the backend has gone during the upload, the restore moves on rather than polling without
  // end.
  if (audio && audio->IsUploading()) {
    QTimer::singleShot(RESTORE_POLL_MS, this, &cUnitConfigArchive::restoreConfigCheckAudioComplete);
    return;
  }
  RestoreCustomController();
}

void cUnitConfigArchive::RestoreCustomController() {
  cCustomControllerConfigTransferClient* transfer = mUnit->mirror()->ConfigTransfer();
  if (!(mOptions & CONFIG_OPTIONS_CUSTOM_CONTROLLER)) {
    restoreConfigAfterCustomControllerConfigUploadComplete();
    return;
  }
  mStep = STEP_CUSTOM_CONTROLLER;
  // A transfer already running on this client sends the same signals, and its end would be taken
  // for the end of this upload.
  if (!transfer || transfer->isDownloading() || transfer->isUploading()) {
    restoreConfigAfterCustomControllerConfigUploadError();
    return;
  }
  Hold(connect(transfer, &cCustomControllerConfigTransferClient::uploadComplete, this,
               &cUnitConfigArchive::restoreConfigAfterCustomControllerConfigUploadComplete));
  Hold(connect(transfer, &cCustomControllerConfigTransferClient::uploadError, this,
               &cUnitConfigArchive::restoreConfigAfterCustomControllerConfigUploadError));
  Hold(connect(transfer, &cCustomControllerConfigTransferClient::progressChanged, this,
               &cUnitConfigArchive::configProgressChanged));
  transfer->StartUpload(mArchiveFolder);
}

// Successful end of a restore, also called directly when no layout was chosen. The flags are
// settled before completedRestoringConfig is sent, so its listeners read restoringConfig as false.
void cUnitConfigArchive::restoreConfigAfterCustomControllerConfigUploadComplete() {
  if (!mRestoring) return;
  DropConnections();
  DropTemporaryFolder();
  mRestoring = false;
  mStep = STEP_FINISHED;
  MoveMultiConfigStatus(MULTI_RESTORING, MULTI_RESTORE_COMPLETE);
  emit restoringConfigChanged();
  emit completedRestoringConfig();
  emit configProgressChanged();
  // The busy state is not cleared here; that waits for the hub's first message.
  LinkPSUHub(true);
  DIAG_TRACE("Configuration restored");
}

void cUnitConfigArchive::restoreConfigAfterCustomControllerConfigUploadError() {
  if (!mRestoring) return;
  DropConnections();
  DropTemporaryFolder();
  // What was sent before the layout, such as profiles and scenes, stays on the unit; only the rest
  // is given up.
  RestoreFailed();
  // The power-supply state follows the unit again.
  LinkPSUHub(true);
  if (mUnit->Owner())
    mUnit->Owner()->showMainDialog(
        QStringLiteral("Error while uploading Custom Controller configuration...\nConfiguration not fully restored"));
}

void cUnitConfigArchive::restoreConfigCompletedSlot() {
  // One message is enough, so later ones from the hub do not reach this slot.
  disconnect(mPSUFirst);
  mUnit->SetBusy(false);
  emit restoringConfigChanged();
}
