/*
 * Holds the rules for a configuration archive unpacked in a folder: how its files are named, how
 * its unit type and version are written and read back, what a restore can offer from it, and how
 * far a save or restore has come. The functions keep no state and work from their arguments and
 * the folder alone. Writer and reader share the same name functions, so a changed name affects
 * both and makes existing archives unreadable by type.
 */
#include "ConfigArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

#include "InterfaceTables.h"
#include "UnitType.h"

using namespace nConfigOptionsNameSpace;

namespace nConfigArchive {

// The test is case-sensitive: "Hall.cfg" stays as it is, while "Hall.CFG" becomes "Hall.CFG.cfg".
QString TargetFileName(const QString& name) {
  return name.endsWith(QLatin1String(".cfg"), Qt::CaseSensitive) ? name : name + QStringLiteral(".cfg");
}

QString UnitTypeName(int unitType) {
  switch (unitType) {
    case ZMX_64_VOSKER:
      return QStringLiteral("ZMX-64-Unit");
    case ZMX_32_BRINDEL:
      return QStringLiteral("ZMX-32-Unit");
    case ZMX_16_QUENDLE:
      return QStringLiteral("ZMX-16-Unit");
    default:
      return QStringLiteral("Error");
  }
}

// The type is stored in the file's name, not its content. Types without a case in UnitTypeName
// share the marker "UnitType_Error.txt".
QString UnitTypeFileName(int unitType) { return QStringLiteral("UnitType_%1.txt").arg(UnitTypeName(unitType)); }

// The folder must exist and should hold no marker of another type, since ArchiveUnitType stops at
// the first it finds. After a failure the type file may already be there.
bool WriteHeaderFiles(const QString& folder, int unitType, const QString& versionText) {
  const QDir dir(folder);
  QFile type(dir.filePath(UnitTypeFileName(unitType)));
  if (!type.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  type.close();
  QFile version(dir.filePath(QLatin1String(VERSION_FILE)));
  if (!version.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // The number must stay alone on the first line, because that line is all VersionFromText reads.
  const QByteArray text = QByteArray::number(WRITTEN_VERSION) + '\n' + versionText.toUtf8() + '\n';
  return version.write(text) == text.size();
}

int ArchiveUnitType(const QString& folder) {
  const QDir dir(folder);
  const int order[] = {ZMX_REAL_HW, ZMX_64_VOSKER, ZMX_32_BRINDEL, ZMX_16_QUENDLE};
  for (int type : order)
    if (QFileInfo::exists(dir.filePath(UnitTypeFileName(type)))) return type;
  // A folder without any marker counts as this type.
  return ZMX_64_VOSKER;
}

// "7\r\nabc" gives 7. An empty, non-numeric or overflowing first line gives 0, the same result as
// a version file that cannot be opened.
int VersionFromText(const QByteArray& text) {
  const int end = text.indexOf('\n');
  QByteArray line = end < 0 ? text : text.left(end);
  if (line.endsWith('\r')) line.chop(1);
  bool ok = false;
  const int version = line.toInt(&ok);
  return ok ? version : 0;
}

int ArchiveVersion(const QString& folder) {
  QFile file(QDir(folder).filePath(QLatin1String(VERSION_FILE)));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  // A first line of a sane length only.
  return VersionFromText(file.readLine(64));
}

// Only exact matches count; a number between two listed versions is refused.
bool AcceptedVersion(int version) {
  const auto& versions = nInterfaceTables::CONFIG_ARCHIVE_VERSIONS;
  return std::find(std::begin(versions), std::end(versions), version) != std::end(versions);
}

QString MultiConfigStatusText(int status, int progress) {
  switch (status) {
    case MULTI_SAVE_PENDING:
    case MULTI_RESTORE_PENDING:
      return QStringLiteral("Pending...");
    case MULTI_SAVING:
      // Only %1 is replaced, so 40 gives "Saving: 40%".
      return QStringLiteral("Saving: %1%").arg(progress);
    case MULTI_SAVE_COMPLETE:
      return QStringLiteral("Save complete");
    case MULTI_SAVE_SKIPPED:
    case MULTI_RESTORE_SKIPPED:
      return QStringLiteral("Skipped by User");
    case MULTI_SAVE_CANCELLED:
    case MULTI_RESTORE_CANCELLED:
      return QStringLiteral("Cancelled");
    case MULTI_SAVE_ERROR:
      return QStringLiteral("Error during save");
    case MULTI_RESTORING:
      return QStringLiteral("Restoring: %1%").arg(progress);
    case MULTI_RESTORE_COMPLETE:
      return QStringLiteral("Restore complete");
    case MULTI_NO_CONFIG:
      return QStringLiteral("No config found for unit");
    case MULTI_RESTORE_ERROR:
      return QStringLiteral("Error during restore");
    default:
      return QString();
  }
}

QStringList AudioNameFilters(int unitType) {
  QStringList filters{QStringLiteral("*.wav"), QStringLiteral("*.mp3")};
  if (unitType == ZMX_64_VOSKER) filters.append(QStringLiteral("*.flac"));
  return filters;
}

// Builds the option bits from what the folder holds. audioFiles may be null; otherwise it receives
// the count, 0 without an audio folder.
int OfferedOptions(const QString& folder, int archiveType, int unitType, bool administrator, int* audioFiles) {
  int options = 0;
  if (archiveType != unitType) {
    if (archiveType == ZMX_32_BRINDEL) options |= CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32;
    if (archiveType == ZMX_16_QUENDLE) options |= CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX16;
    if (archiveType == ZMX_64_VOSKER) options |= CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX64;
  }
  const QDir dir(folder);
  if (administrator && QFileInfo(dir.filePath(QLatin1String(USER_PROFILES_FOLDER))).isDir())
    options |= CONFIG_OPTIONS_USERS;
  int count = 0;
  const QDir audio(dir.filePath(QLatin1String(AUDIO_FOLDER)));
  if (audio.exists()) {
    // The filters follow the receiving unit, not the archive: a folder with only .flac files
    // offers no audio to a unit other than ZMX_64_VOSKER.
    count = int(audio.entryList(AudioNameFilters(unitType), QDir::Files, QDir::NoSort).size());
    if (count > 0) options |= CONFIG_OPTIONS_AUDIO;
  }
  if (audioFiles) *audioFiles = count;
  if (QFileInfo(dir.filePath(QStringLiteral("CustomControllerConfig.xml"))).isFile())
    options |= CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  return options;
}

// Drops the text up to the first " - ": "01 - A - B.wav" gives "A - B.wav". A name that would lose
// everything, or starts with the separator, is kept whole.
QString AudioUploadName(const QString& fileName) {
  const int at = int(fileName.indexOf(QLatin1String(" - ")));
  if (at <= 0) return fileName;
  const QString rest = fileName.mid(at + 3);
  return rest.isEmpty() ? fileName : rest;
}

// Index 0 gives "User001.dat".
QString UserProfileFileName(int index) { return QStringLiteral("User%1.dat").arg(index + 1, 3, 10, QLatin1Char('0')); }

// Scenes weigh 500 and each audio track 50. With audio, 2 tracks and no custom controller, scene
// 250 gives 250 * 95 / 600 = 39. The last 5 percent before 95 are kept for the layout step when it
// takes part.
int SaveProgress(const sSaveProgress& p) {
  const int total = 500 + ((p.mOptions & CONFIG_OPTIONS_AUDIO) ? 50 * p.mTracks : 0);
  const int share = (p.mOptions & CONFIG_OPTIONS_CUSTOM_CONTROLLER) ? 90 : 95;
  switch (p.mStep) {
    case 0:
      if (!p.mArchiver) return 95;
      return p.mSceneIndex > 500 ? 0 : p.mSceneIndex * share / total;
    case 2:
      if (!p.mAudioDownloading) return 95;
      // The percentage covers all tracks together; halved, it matches the weight of 50 per track.
      return (p.mTracks * p.mDownloadPercent / 2 + 500) * share / total;
    case 3:
      return int(5 * p.mLayoutFraction + 90);
    default:
      return 95;
  }
}

int RestoreProgress(const sRestoreProgress& p) {
  const int total = 500 + ((p.mOptions & CONFIG_OPTIONS_AUDIO) ? 50 * p.mAudioFiles : 0);
  const int share = (p.mOptions & CONFIG_OPTIONS_CUSTOM_CONTROLLER) ? 95 : 100;
  switch (p.mStep) {
    case 0:
      if (!p.mArchiver) return 0;
      if (p.mSceneIndex <= 500) return p.mSceneIndex * share / total;
      return p.mWaitingForMixerConfiguration ? 0 : 500 * share / total;
    case 2: {
      // Counts finished files plus the part of the current one. With 4 files, 2 remaining and half
      // a file done, x is 1.5, giving 575 * 100 / 700 = 82. Below 0 no file has begun, and the bar
      // stays at the end of the scenes.
      const double x = p.mAudioFiles - 1 - p.mFilesRemaining + double(p.mFileFraction);
      if (x < 0) return 500 * share / total;
      return int(x * 50 + 500) * share / total;
    }
    case 3:
      return int(5 * p.mLayoutFraction + 95);
    default:
      return 100;
  }
}

}  // namespace nConfigArchive
