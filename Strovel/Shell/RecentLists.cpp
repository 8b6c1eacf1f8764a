/*
 * Remembers the last user name and folders in QSettings, and the recent units and projects in two
 * text files. The files are read once, in the constructor; after that the lists in memory lead,
 * and their changes are written out as a whole file. The units file has one name per line, the
 * projects file two lines per project, name and then location, so its reader and writer must keep
 * the same order.
 */
#include "RecentLists.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "Trace.h"

namespace {

const char* const LAST_USER_KEY = "LastUser";
const char* const LAST_CONFIG_DIR_KEY = "LastConfigDir";
const char* const LAST_AUDIO_DIR_KEY = "LastAudioDir";
const char* const DEFAULT_USER_NAME = "Admin";

const int MAX_RECENT_UNITS = 10;
const int MAX_RECENT_PROJECTS = 10;

QString DocumentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// The stored folder when it still exists, else the documents folder.
QString ExistingFolderSetting(const char* key) {
  QSettings settings;
  const QString folder = settings.value(QLatin1String(key)).toString();
  // A folder that has gone, such as one on an unplugged drive, is passed over but its setting
  // stays, so it is used again once the folder is back.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return DocumentsFolder();
}

}  // namespace

QString cRecentLists::getLastConnectionUserName() const {
  QSettings settings;
  const QVariant value = settings.value(QLatin1String(LAST_USER_KEY));
  // The default applies when no name has been stored.
  if (!value.isValid() || value.isNull()) return QString::fromLatin1(DEFAULT_USER_NAME);
  return value.toString();
}

QString cRecentLists::configDirectory() const { return ExistingFolderSetting(LAST_CONFIG_DIR_KEY); }

QString cRecentLists::audioDirectory() const { return ExistingFolderSetting(LAST_AUDIO_DIR_KEY); }

void cRecentLists::SetLastConnectionUserName(const QString& userName) {
  QSettings settings;
  settings.setValue(QLatin1String(LAST_USER_KEY), userName);
}

void cRecentLists::SetConfigDirectory(const QString& filePath) {
  QSettings settings;
  // Expects the path of a file and keeps its folder: "/shows/a.cfg" stores "/shows". Given
  // "/shows" itself, it would store the parent folder.
  settings.setValue(QLatin1String(LAST_CONFIG_DIR_KEY), QFileInfo(filePath).absolutePath());
}

void cRecentLists::SetAudioDirectory(const QString& filePath) {
  QSettings settings;
  settings.setValue(QLatin1String(LAST_AUDIO_DIR_KEY), QFileInfo(filePath).absolutePath());
}

// --- Recent lists

void cRecentLists::clearRecentLists() {
  mLastConnectedUnits.clear();
  emit lastConnectedUnitsChanged();
  WriteLastConnectedUnits();
  // The entries are copied out first and released with deleteLater, which acts when control
  // returns to the event loop, so the objects still exist while the model drops them.
  const QList<cRecentProject*> entries = mRecentProjects->toList();
  for (cRecentProject* entry : entries)
    if (entry) entry->deleteLater();
  mRecentProjects->clear();
  WriteRecentProjects();
}

void cRecentLists::removeUnitFromRecent(const QString& Name) {
  if (mLastConnectedUnits.removeAll(Name) > 0) emit lastConnectedUnitsChanged();
  WriteLastConnectedUnits();
}

void cRecentLists::removeProjectFromRecent(const QString& Location, const QString& Name) {
  // Runs from the last row up, because removing a row shifts those after it. The loop goes on
  // after a match, so duplicates are removed as well.
  for (int row = mRecentProjects->count() - 1; row >= 0; --row) {
    cRecentProject* entry = mRecentProjects->at(row);
    if (entry && entry->location() == Location && entry->name() == Name) {
      entry->deleteLater();
      mRecentProjects->remove(row);
      WriteRecentProjects();
    }
  }
}

void cRecentLists::AddToRecentUnits(const QString& unitName) {
  // A unit already in front changes nothing and sends no signal. Otherwise its old place is
  // removed before it is put in front, so a name is not listed twice: adding C to A, B, C gives C,
  // A, B. An eleventh name pushes out the last.
  if (mLastConnectedUnits.isEmpty() || mLastConnectedUnits.first() != unitName) {
    mLastConnectedUnits.removeAll(unitName);
    mLastConnectedUnits.prepend(unitName);
    while (mLastConnectedUnits.size() > MAX_RECENT_UNITS) mLastConnectedUnits.removeLast();
    emit lastConnectedUnitsChanged();
  }
  WriteLastConnectedUnits();
}

void cRecentLists::AddToRecentProjects(const QString& location, const QString& name) {
  int found = -1;
  for (int row = 0; row < mRecentProjects->count(); ++row) {
    cRecentProject* entry = mRecentProjects->at(row);
    // Name and location must both match, so projects of the same name in two folders are separate
    // entries.
    if (entry && entry->location() == location && entry->name() == name) {
      found = row;
      break;
    }
  }
  if (found >= 0) {
    // A known project keeps its object and just changes its row; a new one gets an object with
    // this list as its parent.
    mRecentProjects->move(found, 0);
  } else {
    mRecentProjects->prepend(new cRecentProject(this, name, location));
  }
  // With the limit at 10 this runs from 11 entries on. Reading the file sets no limit, so a longer
  // list is cut back here at the next addition.
  while (mRecentProjects->count() >= MAX_RECENT_PROJECTS + 1) {
    const int last = mRecentProjects->count() - 1;
    if (cRecentProject* entry = mRecentProjects->at(last)) entry->deleteLater();
    mRecentProjects->remove(last);
  }
  WriteRecentProjects();
}

cRecentLists::cRecentLists(QObject* parent)
    : QObject(parent),
      mLastConnectedUnits(ReadLines(cFileLocations::RecentUnitsFilePath())),
      mRecentProjects(new QQmlObjectListModel<cRecentProject>(this)) {
  // The model must exist by now, as the entries read are appended to it.
  ReadRecentProjects();
}

void cRecentLists::ReadRecentProjects() {
  const QStringList lines = ReadLines(cFileLocations::RecentProjectsFilePath());
  QList<cRecentProject*> entries;
  for (int index = 0; index < lines.size(); index += 2) {
    // With an odd number of lines the last project gets an empty location: five lines give three
    // projects.
    const QString location = index + 1 < lines.size() ? lines.at(index + 1) : QString();
    entries.append(new cRecentProject(this, lines.at(index), location));
  }
  mRecentProjects->append(entries);
}

void cRecentLists::WriteLastConnectedUnits() { WriteLines(cFileLocations::RecentUnitsFilePath(), mLastConnectedUnits); }

void cRecentLists::WriteRecentProjects() {
  QStringList lines;
  for (cRecentProject* entry : mRecentProjects->toList()) {
    if (entry == nullptr) continue;
    lines.append(entry->name());
    lines.append(entry->location());
  }
  WriteLines(cFileLocations::RecentProjectsFilePath(), lines);
}

QStringList cRecentLists::ReadLines(const QString& filePath) {
  QStringList lines;
  QFile file(filePath);
  // A file that cannot be opened, as before the first save, gives an empty list without a trace.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
  const QByteArray content = file.readAll();
  // Every line is written with its end; a file without one at the end was cut short.
  if (!content.isEmpty() && !content.endsWith('\n')) {
    ERR_TRACE("%s is damaged, its list is dropped", filePath.toUtf8().constData());
    return lines;
  }
  QTextStream stream(content);
  while (!stream.atEnd()) lines.append(stream.readLine());
  return lines;
}

void cRecentLists::WriteLines(const QString& filePath, const QStringList& lines) {
  QByteArray content;
  {
    // The stream buffers its output and flushes when destroyed, so this inner block must end
    // before content is written to the file.
    QTextStream stream(&content);
    for (const QString& line : lines) stream << line << '\n';
  }
  // The persistent folder does not exist on a fresh machine; it is made first.
  if (!cAtomicFile::Write(filePath, content)) ERR_TRACE("Could not open file %s", filePath.toUtf8().constData());
}
