// The project as one archive (export, import) and its configuration sets: the folders
// below "Config", and the run that saves every unit into one or restores every unit from
// one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "ArchiveManager.h"
#include "AtomicFile.h"
#include "PathSafety.h"
#include "Projects.h"
#include "Strovel.h"
#include "Trace.h"
#include "UnitConfigArchive.h"
#include "UnitManager.h"

namespace {

const char* const CONFIG_SETS_FOLDER = "Config";
const char* const EXPORT_FOLDER = "strovelexportprj";
const char* const EXPORT_ARCHIVE = "proj.tar";
const char* const EXPORT_EXTENSION = ".exp";
// Export and import leave the QML call before they start.
constexpr int START_DELAY_MS = 50;

// A URL's local path; text that is no URL is taken as a path.
QString LocalPath(const QString& text) {
  const QUrl url(text);
  return url.isLocalFile() ? url.toLocalFile() : text;
}

// Copies from over to through the atomic writer: to is whole, old or new.
bool CopyReplacing(const QString& from, const QString& to) {
  // An empty source is at its end at once, so the loop is skipped and an empty file is committed.
  QFile in(from);
  cAtomicFile out(to);
  bool copied = in.open(QIODevice::ReadOnly) && out.Open();
  while (copied && !in.atEnd()) {
    const QByteArray piece = in.read(1 << 20);
    // The loop runs only while data is left, so an empty piece means that the read failed.
    // Counting it as a failure also ends the loop.
    copied = !piece.isEmpty() && out.Write(piece);
  }
  // Commit is reached only when every piece was read and written; on any failure the writer goes
  // out of scope without it.
  return copied && out.Commit();
}

}  // namespace

// --- Locations

void cProjects::setProjectLocation(const QString& location) {
  // The open project's files are found through it.
  if (mInProjectMode) {
    ERR_TRACE("Project location not changed while a project is open");
    return;
  }
  const QString path = LocalPath(location);
  if (path.isEmpty() || !QFileInfo(path).isDir()) {
    mOwner->showMainDialog(QStringLiteral("Project location '%1' does not exist").arg(path), false);
    return;
  }
  // The same path again is not announced, so a binding that writes the value back does not loop.
  if (path == mProjectLocation) return;
  mProjectLocation = path;
  emit projectLocationChanged();
}

// Only remembers the path; the archive is opened later, by ImportProjectSlot. A refused path
// leaves the earlier source in place.
void cProjects::setImportSource(const QString& source) {
  const QString path = LocalPath(source);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    mOwner->showMainDialog(QStringLiteral("Import source file '%1' does not exist").arg(path), false);
    return;
  }
  if (path == mImportSource) return;
  mImportSource = path;
  emit importSourceChanged();
}

QString cProjects::ProjectFolder() const { return mProjectLocation + QLatin1Char('/') + mProjectName; }

QString cProjects::ConfigSetsFolder() const {
  return ProjectFolder() + QLatin1Char('/') + QLatin1String(CONFIG_SETS_FOLDER);
}

// --- Export and import

void cProjects::exportProject(const QUrl& Location) {
  if (!mInProjectMode) return;
  mOwner->setIsBusy(true);
  const QString path = Location.toLocalFile();
  // The path is captured by value because the caller's URL may be gone when the timer fires.
  // Passing this as context drops the call if the object is destroyed first.
  QTimer::singleShot(START_DELAY_MS, this, [this, path] { ExportProjectSlot(path); });
}

void cProjects::ExportProjectSlot(const QString& Location) {
  // The project may have been closed during the delay, so the mode is tested again. The busy flag
  // is cleared on either way out.
  if (mInProjectMode) {
    const QString temporary = QDir::tempPath() + QLatin1Char('/') + QLatin1String(EXPORT_FOLDER);
    QDir(temporary).removeRecursively();
    QDir().mkpath(temporary);
    QString target = Location;
    // The comparison is case sensitive: "demo" becomes "demo.exp", "demo.exp" stays, and
    // "demo.EXP" becomes "demo.EXP.exp".
    if (!target.endsWith(QLatin1String(EXPORT_EXTENSION))) target += QLatin1String(EXPORT_EXTENSION);
    const QString archive = temporary + QLatin1Char('/') + QLatin1String(EXPORT_ARCHIVE);
    bool exported =
        cArchiveManager::ArchiveDirectory(ProjectFolder(), archive, cArchiveManager::GZIP, nullptr, false);
    if (!exported) ERR_TRACE("Unable to archive project folder %s", qPrintable(ProjectFolder()));
    // The finished archive replaces the target whole, or the target stays as it was.
    if (exported && !CopyReplacing(cArchiveManager::FitArchiveName(archive, cArchiveManager::GZIP), target)) {
      ERR_TRACE("Unable to write project export %s", qPrintable(target));
      exported = false;
    }
    // Removed only after the copy, which reads the archive from this folder.
    QDir(temporary).removeRecursively();
    mOwner->showMainDialog(exported ? QStringLiteral("Export complete") : QStringLiteral("Unable to export project"),
                           false);
  }
  mOwner->setIsBusy(false);
}

void cProjects::importProject(const QString& Folder, const QString& Name) {
  const QString folder = Folder + QLatin1Char('/') + Name;
  if (!nPathSafety::IsSafeName(Name, nPathSafety::SINGLE_NAME)) {
    ERR_TRACE("Import refused: project name '%s' is not one folder name", qPrintable(Name));
    mOwner->showMainDialog(QStringLiteral("Unable to create folder %1").arg(folder), false);
    return;
  }
  // This test is what turns away a name already taken: the mkpath in ImportProjectSlot succeeds on
  // a folder that exists.
  if (QFileInfo::exists(folder)) {
    mOwner->showMainDialog(QStringLiteral("Import location already exists"), false);
    return;
  }
  mOwner->setIsBusy(true);
  QTimer::singleShot(START_DELAY_MS, this, [this, Folder, Name] { ImportProjectSlot(Folder, Name); });
}

void cProjects::ImportProjectSlot(const QString& Folder, const QString& Name) {
  const QString folder = Folder + QLatin1Char('/') + Name;
  // Must be asked before mkpath creates the folder; afterwards the answer would be yes for a new
  // folder too, and a failed import would leave it behind.
  const bool existed = QFileInfo::exists(folder);
  // Stays true on the failure paths, so they clear the busy flag below. Only an open that has to
  // wait for a close makes it false.
  bool done = true;
  if (!nPathSafety::IsSafeName(Name, nPathSafety::SINGLE_NAME) || !QDir().mkpath(folder)) {
    mOwner->showMainDialog(QStringLiteral("Unable to create folder %1").arg(folder), false);
  } else {
    mOwner->setIsBusy(true);
    if (cArchiveManager::Extract(mImportSource, folder)) {
      done = OpenImportedProject(Folder, Name);
    } else {
      // No half-extracted project stays behind; a folder that was there before stays.
      if (!existed) QDir(folder).removeRecursively();
      mOwner->showMainDialog(QStringLiteral("Invalid archive"), false);
    }
  }
  // A close still disconnecting the units clears the busy flag at its end.
  if (done) mOwner->setIsBusy(false);
}

// Returns true when nothing is left to wait for, and false while the open project still has units
// to disconnect.
bool cProjects::OpenImportedProject(const QString& Folder, const QString& Name) {
  if (!mInProjectMode) {
    openProject(Folder, Name);
    return true;
  }
  // Opening takes a closed project: the import would otherwise only land on disk, unseen.
  mOpenAfterCloseLocation = Folder;
  // Both values must be set before closeProject: with no unit connected it leaves the project and
  // opens the import within the same call.
  mOpenAfterCloseName = Name;
  closeProject();
  // ClearUnitsAndLeaveProject empties the name when it takes it over, so a name still present
  // means the close is not finished.
  return mOpenAfterCloseName.isEmpty();
}

// --- Configuration sets

QStringList cProjects::multiConfigEntries() const {
  // Outside a project the list is empty, and so it is in a project until a first save has created
  // the "Config" folder.
  if (!mInProjectMode) return QStringList();
  const QDir sets(ConfigSetsFolder());
  if (!sets.exists()) return QStringList();
  QStringList names = sets.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::NoSort);
  std::sort(names.begin(), names.end());  // by code point: "A" before "a"
  return names;
}

// Turns a set's name into its path, and must pass before the path is used for writing, renaming or
// removal. Whether the folder exists is not tested, so the name of a set still to be saved is
// accepted. On false the caller must not use folder, which may or may not have been filled.
bool cProjects::SetFolder(const QString& Name, QString& folder) const {
  if (!nPathSafety::IsSafeName(Name, nPathSafety::SINGLE_NAME)) {
    ERR_TRACE("Configuration set name '%s' is not one folder name, ignored", qPrintable(Name));
    return false;
  }
  folder = ConfigSetsFolder() + QLatin1Char('/') + Name;
  // A link in place of a set would take its removal elsewhere.
  if (QFileInfo(folder).isSymLink()) {
    ERR_TRACE("Configuration set '%s' is a link, ignored", qPrintable(Name));
    return false;
  }
  return true;
}

// Returns the text to show the user; an empty text means that the name can be used.
QString cProjects::multiConfigNameValid(const QString& Name) const {
  if (!nPathSafety::IsSafeName(Name, nPathSafety::SINGLE_NAME)) return QStringLiteral("Invalid name");
  if (multiConfigEntries().contains(Name)) return QStringLiteral("Name already in use");
  return QString();
}

void cProjects::renameMultiConfig(const QString& From, const QString& To) {
  QString from;
  QString to;
  if (!mInProjectMode || !SetFolder(From, from) || !SetFolder(To, to)) return;
  if (QFileInfo(ConfigSetsFolder()).isDir()) {
    // Never over another set.
    if (QFileInfo::exists(to) || !QDir().rename(from, to))
      DIAG_TRACE("Configuration set '%s' not renamed to '%s'", qPrintable(From), qPrintable(To));
  }
  // Sent even when the rename did not happen, so that a view showing the new name reads the real
  // list again.
  emit multiConfigEntriesChanged();
}

void cProjects::deleteMultiConfig(const QString& Name) {
  QString folder;
  if (!mInProjectMode || !SetFolder(Name, folder)) return;
  if (QFileInfo(folder).isDir()) QDir(folder).removeRecursively();
  emit multiConfigEntriesChanged();
}

// --- Saving or restoring every unit

QList<iMultiConfigUnit*> cProjects::MultiConfigUnits() const {
  // A function set here supplies the participants in place of the project's units.
  if (mMultiConfigUnits) return mMultiConfigUnits();
  QList<iMultiConfigUnit*> units;
  for (cUnitManager* unit : Units()) {
    if (unit == nullptr) continue;
    // Each unit gives at most one participant: the unit itself if it implements the interface,
    // otherwise its configuration object. A unit where neither does is left out.
    if (iMultiConfigUnit* part = dynamic_cast<iMultiConfigUnit*>(unit))
      units << part;
    else if (iMultiConfigUnit* archive = dynamic_cast<iMultiConfigUnit*>(unit->config()))
      units << archive;
  }
  return units;
}

void cProjects::multiConfigWriteInit(const QString& Name) {
  // One run at a time, since the name and the three flags are shared by saving and restoring.
  if (mMultiConfigWriting || mMultiConfigRestoring || mMultiConfigProceeding) return;
  QString folder;
  if (!mInProjectMode || !SetFolder(Name, folder)) return;
  mMultiConfigName = Name;
  // Set before the units are called. Status changes they report meanwhile are only passed on,
  // because no unit may start until multiConfigProceed.
  mMultiConfigWriting = true;
  for (iMultiConfigUnit* unit : MultiConfigUnits()) unit->MultiConfigWriteInit(folder);
  emit multiConfigStatusChanged();
}

void cProjects::multiConfigRestoreInit(const QString& Name) {
  if (mMultiConfigWriting || mMultiConfigRestoring || mMultiConfigProceeding) return;
  QString folder;
  if (!mInProjectMode || !SetFolder(Name, folder)) return;
  mMultiConfigName = Name;
  mMultiConfigRestoring = true;
  for (iMultiConfigUnit* unit : MultiConfigUnits()) unit->MultiConfigRestoreInit(folder);
  emit multiConfigStatusChanged();
}

void cProjects::multiConfigProceed() {
  if (mMultiConfigProceeding) return;
  if (mMultiConfigWriting) {
    QString folder;
    // The name is checked again because the folder may have been replaced by a link since the run
    // was prepared.
    if (!SetFolder(mMultiConfigName, folder)) return;
    // The set holds this save only.
    if (QFileInfo(folder).isDir()) QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    emit multiConfigEntriesChanged();
  } else if (!mMultiConfigRestoring) {
    return;
  }
  // Set before the first step, so that a unit reporting a change from within its own start already
  // moves the run on.
  mMultiConfigProceeding = true;
  emit multiConfigStatusChanged();
  MultiConfigNextStep();
}

void cProjects::MultiConfigStatusChangedSlot() {
  emit multiConfigStatusChanged();
  if (mMultiConfigProceeding) MultiConfigNextStep();
}

// Runs the units one at a time, starting at most one per call. With A and B pending, the first
// call starts A; calls while A is writing return early; the call after A has finished starts B;
// the next one finds nothing pending and ends the run. Any status other than running or pending
// counts as finished.
void cProjects::MultiConfigNextStep() {
  const QList<iMultiConfigUnit*> units = MultiConfigUnits();
  for (iMultiConfigUnit* unit : units) {
    const int status = unit->MultiConfigStatus();
    if (status == iMultiConfigUnit::STATUS_WRITING || status == iMultiConfigUnit::STATUS_RESTORING) return;
  }
  for (iMultiConfigUnit* unit : units) {
    const int status = unit->MultiConfigStatus();
    if (status == iMultiConfigUnit::STATUS_WRITE_PENDING || status == iMultiConfigUnit::STATUS_RESTORE_PENDING) {
      unit->MultiConfigProceed();
      // Returning here matters: the start may already have re-entered this method through the
      // status slot, and going on would work from an outdated view.
      return;
    }
  }
  // Also reached at once when there are no units.
  EndMultiConfig();
}

void cProjects::EndMultiConfig() {
  // Makes a second call harmless, for example when nested steps have already ended the run.
  if (!(mMultiConfigWriting || mMultiConfigRestoring || mMultiConfigProceeding)) return;
  mMultiConfigWriting = false;
  mMultiConfigRestoring = false;
  mMultiConfigProceeding = false;
  mOwner->setIsBusy(false);
  emit multiConfigStatusChanged();
}

void cProjects::multiConfigCancel() {
  if (!(mMultiConfigWriting || mMultiConfigRestoring || mMultiConfigProceeding)) return;
  // No unit proceeds on the status changes the cancels make.
  mMultiConfigProceeding = false;
  // The writing or restoring flag is still set here, which is what lets EndMultiConfig pass its
  // own test afterwards.
  for (iMultiConfigUnit* unit : MultiConfigUnits()) unit->MultiConfigCancel();
  EndMultiConfig();
  emit multiConfigEntriesChanged();
}
