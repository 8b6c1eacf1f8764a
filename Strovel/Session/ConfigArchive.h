#pragma once
// The configuration archive of one unit: a gzip'ed tar of the folder "archive" with the
// unit type, the archive version, the scenes, optionally the user profiles, the audio
// tracks and the custom-controller layout, the mixer configuration and the device files.
// What the save and the restore decide from names, files and figures lives here; the
// chains that move the parts run in the unit manager.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nConfigOptionsNameSpace {
Q_NAMESPACE
QML_NAMED_ELEMENT(ConfigOptions)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "Config restore/write options definitions only")

enum eConfigOptions {
  CONFIG_OPTIONS_AUDIO = 1,
  CONFIG_OPTIONS_USERS = 2,
  CONFIG_OPTIONS_CUSTOM_CONTROLLER = 4,
  CONFIG_OPTIONS_CLEAR_AUDIO_ON_RESTORE = 8,
  CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX16 = 16,
  CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32 = 32,
  CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX64 = 64,
};
Q_ENUM_NS(eConfigOptions)
}  // namespace nConfigOptionsNameSpace

namespace nConfigArchive {

constexpr int WRITTEN_VERSION = 7;

constexpr const char* ARCHIVE_FOLDER = "archive";
constexpr const char* ARCHIVE_NAME = "archived.tar";
constexpr const char* VERSION_FILE = "Version.txt";
constexpr const char* USER_PROFILES_FOLDER = "UserProfiles";
constexpr const char* AUDIO_FOLDER = "Audio";
constexpr const char* MIXER_FILE = "Mixer.cfg";
constexpr const char* DEVICES_FOLDER = "Devices";
constexpr const char* SCENES_ARCHIVER_NAME = "SV Scenes Archiver";
constexpr int SAVE_POLL_MS = 100;
constexpr int RESTORE_POLL_MS = 500;
// The owner gives the scenes archiver this long without an answer.
constexpr int SCENES_SILENCE_MS = 30000;

// The target of a save: ".cfg" appended unless the name ends so (case-sensitive).
QString TargetFileName(const QString& name);
// "ZMX-64-Unit", "ZMX-32-Unit", "ZMX-16-Unit", "Error" for 1, 2, 3, 0; "Error" for any other.
QString UnitTypeName(int unitType);
// "UnitType_<name>.txt".
QString UnitTypeFileName(int unitType);
// The unit-type file and "Version.txt" ("7", the program's version text) in folder.
bool WriteHeaderFiles(const QString& folder, int unitType, const QString& versionText);
// The type an archive folder names: the first unit-type file found of "Error",
// "ZMX-64-Unit", "ZMX-32-Unit", "ZMX-16-Unit"; 1 (ZMX-64) when none.
int ArchiveUnitType(const QString& folder);
// The first line of "Version.txt" as a number; 0 when missing or not a number.
int ArchiveVersion(const QString& folder);
// The first line of a version text as a number; 0 when it is not one.
int VersionFromText(const QByteArray& text);
bool AcceptedVersion(int version);
// The audio files of an archive's audio folder a unit of this type takes.
QStringList AudioNameFilters(int unitType);
// What an archive folder offers a restore into a unit of unitType; audioFiles gets the
// number of audio files.
int OfferedOptions(const QString& folder, int archiveType, int unitType, bool administrator, int* audioFiles);
// The name a track is uploaded under: the text after the first " - " when that stands
// after the start, else the name.
QString AudioUploadName(const QString& fileName);
// The user-profile file of a profile index: "User001.dat" for 0.
QString UserProfileFileName(int index);

// A unit's part in saving or restoring every unit of a project at once.
enum eMultiConfigStatus {
  MULTI_NONE = 0,
  MULTI_SAVE_PENDING = 1,
  MULTI_SAVING = 2,
  MULTI_SAVE_COMPLETE = 3,
  MULTI_SAVE_SKIPPED = 4,
  MULTI_SAVE_CANCELLED = 5,
  MULTI_SAVE_ERROR = 6,
  MULTI_RESTORE_PENDING = 7,
  MULTI_RESTORING = 8,
  MULTI_RESTORE_COMPLETE = 9,
  MULTI_NO_CONFIG = 10,
  MULTI_RESTORE_SKIPPED = 11,
  MULTI_RESTORE_CANCELLED = 12,
  MULTI_RESTORE_ERROR = 13,
};
// The status as the project's dialog shows it; progress fills "Saving: %1%" and
// "Restoring: %1%". Empty for 0 and anything outside the table.
QString MultiConfigStatusText(int status, int progress);

// Save progress, 0 to 100.
struct sSaveProgress {
  int mOptions = 0;
  int mStep = 0;
  bool mArchiver = false;
  int mSceneIndex = 0;  // 0 to 499, above 500 for the current settings
  int mTracks = 0;
  bool mAudioDownloading = false;
  int mDownloadPercent = 0;
  float mLayoutFraction = 0.0f;
};
int SaveProgress(const sSaveProgress& p);
// Restore progress, 0 to 100.
struct sRestoreProgress {
  int mOptions = 0;
  int mStep = 0;
  bool mArchiver = false;
  int mSceneIndex = 0;
  bool mWaitingForMixerConfiguration = false;
  int mAudioFiles = 0;
  int mFilesRemaining = 0;
  float mFileFraction = 0.0f;
  float mLayoutFraction = 0.0f;
};
int RestoreProgress(const sRestoreProgress& p);

}  // namespace nConfigArchive
