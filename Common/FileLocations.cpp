/*
 * Works out paths from one settings record: setters store into gSettings, Roots turns a copy of it
 * into a set of root folders, and many getters append a fixed name to one of these. Roots are not
 * cached, so a getter reflects the settings of that moment, while strings handed out earlier keep
 * their old roots. That is why the settings belong before the first path is read; mRead marks that
 * point. The PC build and the unit build fill the same roots from different tables.
 */
#include "FileLocations.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>

#include "Trace.h"

QMutex cFileLocations::mCustomControllerConfigFileMutex;

namespace {

const char* const EVENT_LOG_NAME = "EventLog.log";
const char* const QT_ASSISTANT_APP = "assistant";
#ifndef ZMX_PC_BUILD
const char* const TIMEZONES_TOP_DIRECTORY = "/usr/share/zoneinfo";
#endif

// These defaults hold until a setter runs, and ResetConfiguration brings them back. An empty text
// means not set, which Roots and ApplicationFolder answer with a fallback.
struct sSettings {
  eUnitFamily mFamily = UNIT_FAMILY_BRINDEL;
  QString mDataRoot;
  eZMXUnitType mUnitType = ZMX_64_VOSKER;
  QString mOfflineFolder;
  QString mApplicationDirectory;
  bool mRead = false;  // a path has been handed out
};

#ifdef ZMX_PC_BUILD
// Folders of an offline unit's type, by eZMXUnitType.
struct sTypeFolders {
  // Last folder of the Data and PersistentData paths when no offline folder is set; it keeps the
  // files of the 64, 32 and 16 types apart.
  const char* mUnit;
  const char* mConfigs;
  // Folder beside the program from which zoneinfo and ntp.conf are taken; two types share
  // PackagedFirmware32.
  const char* mPackaged;
};
const sTypeFolders TYPE_FOLDERS[] = {
    {"Unit", "FactoryConfigs", "PackagedFirmware"},        // ZMX_REAL_HW
    {"Unit", "FactoryConfigs", "PackagedFirmware"},        // ZMX_64_VOSKER
    {"Unit32", "FactoryConfigs32", "PackagedFirmware32"},  // ZMX_32_BRINDEL
    {"Unit16", "FactoryConfigs16", "PackagedFirmware32"},  // ZMX_16_QUENDLE
};
// Checks only the number of rows; their order has to follow the enum by hand, as Roots uses the
// type as index.
static_assert(sizeof(TYPE_FOLDERS) / sizeof(TYPE_FOLDERS[0]) == NUMBER_OF_ZMX_UNIT_TYPES, "a row per unit type");
#else
// Where a unit family keeps its files, by eUnitFamily.
struct sFamilyFolders {
  const char* mUser;  // the user folder; null: the home folder
  const char* mFirmwareUpdateBase;
  const char* mIPFirmware;
};
const sFamilyFolders FAMILY_FOLDERS[] = {
    {"/mnt/user", "/mnt/user/", "/mnt/user/IPController/"},  // UNIT_FAMILY_BRINDEL
    {nullptr, "/home/vosker/", "/usr/share/IPController/"},  // UNIT_FAMILY_VOSKER
};
// Roots uses the family as index, so a new family needs a row at its own number.
static_assert(UNIT_FAMILY_BRINDEL == 0 && UNIT_FAMILY_VOSKER == 1, "rows in family order");
#endif

// Guards gSettings. QMutex is not recursive by default, so code that holds it must not call a
// getter or setter that locks it again; ApplicationFolder and NoteChange work without locking for
// that reason.
QMutex gSettingsMutex;
sSettings gSettings;

// The program's folder: the one configured, else the application's own.
QString ApplicationFolder(const sSettings& settings) {
  QString app = settings.mApplicationDirectory;
  if (app.isEmpty()) app = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  return app;
}

QString Sep() { return QString(QDir::separator()); }

#ifdef ZMX_PC_BUILD
// "V1.61" from "V1.61 - Rev. 94016".
QString VersionNumber() { return QString::fromLatin1(ZMX_VERSION_TEXT).section(QLatin1String(" - "), 0, 0); }
#endif

// Only puts the root in front: "/tmp/u" and "/mnt/user" give "/tmp/u/mnt/user", and "sim" gives
// "/tmp/u/sim". A path that already carries the root would get it twice.
QString Rooted(const QString& dataRoot, const QString& path) {
  if (dataRoot.isEmpty()) return path;
  if (path.startsWith(QLatin1Char('/'))) return dataRoot + path;
  return dataRoot + QLatin1Char('/') + path;
}

// Called with gSettingsMutex held.
void NoteChange(const char* what) {
  // Only reports; the setter then stores the new value all the same.
  if (gSettings.mRead) ERR_TRACE("File locations: %s changed after paths were read", what);
}

}  // namespace

// The roots that getters extend with a name end with a separator, apart from mHome, whose users
// add Sep() themselves. Without it, folder and file name would run together.
struct cFileLocations::sRoots {
  QString mDataDirectory;
  QString mPersistentDataDirectory;
  QString mGIFsAndImagesDirectory;
  QString mNetworkConfigDirectory;
  QString mFirmwareUpdateBase;
  QString mIPFirmwarePath;
  QString mTemplateShowPath;
  QString mFactoryLibraryPath;
  QString mUserLibraryPath;
  QString mHelpFilePath;
  QString mZoneInfoDirectory;
  QString mNTPConfPath;
  QString mHome;
  // PC build only.
  QString mPackagedNTPConfPath;
  QString mUIConfigPath;
};

cFileLocations::sRoots cFileLocations::Roots() {
  sSettings settings;
  {
    // The lock covers just the copy. All roots of one call thus come from one state of the
    // settings, though two calls in a row may see different ones.
    QMutexLocker locker(&gSettingsMutex);
    gSettings.mRead = true;
    settings = gSettings;
  }
  const QString sep = Sep();
  const QString& root = settings.mDataRoot;
  sRoots r;
  r.mHome = Rooted(root, QDir::homePath());
  const QString& home = r.mHome;

#ifdef ZMX_PC_BUILD
  const QString app = ApplicationFolder(settings);
  // A type at or past the number of types falls back to row 0 instead of reading past the table.
  const sTypeFolders& folders = TYPE_FOLDERS[settings.mUnitType < NUMBER_OF_ZMX_UNIT_TYPES ? settings.mUnitType : 0];
  // With the version text "V1.61 - Rev. 94016" this ends in "Vexmor/ZMX V1.61/", so each version
  // has data of its own while its revisions share one folder.
  const QString base = home + sep + "Vexmor" + sep + "ZMX " + VersionNumber() + sep;
  const QString typeFolder = QLatin1String(folders.mUnit);
  // An offline folder replaces just these two roots and gets no unit type folder below it. The
  // names Data and PersistentData have to match those that SetOfflineFolder creates.
  if (!settings.mOfflineFolder.isEmpty()) {
    r.mDataDirectory = settings.mOfflineFolder + sep + "Data" + sep;
    r.mPersistentDataDirectory = settings.mOfflineFolder + sep + "PersistentData" + sep;
  } else {
    r.mDataDirectory = base + "Data" + sep + typeFolder + sep;
    r.mPersistentDataDirectory = base + "PersistentData" + sep + typeFolder + sep;
  }
  const QString packaged = QLatin1String(folders.mPackaged);
  // Always the "Unit" folder, whatever the unit type or offline folder.
  r.mNetworkConfigDirectory = base + "Data" + sep + "Unit" + sep;
  r.mGIFsAndImagesDirectory = app + "/GIFsAndImages";
  r.mHelpFilePath = app + "/Help";
  r.mZoneInfoDirectory = app + "/" + packaged + "/zoneinfo";
  // Built from the persistent root, so it follows the offline folder and has to come after the
  // choice above.
  r.mNTPConfPath = r.mPersistentDataDirectory + "ntp.conf";
  r.mPackagedNTPConfPath = app + "/" + packaged + sep + "ntp.conf";
  r.mTemplateShowPath = app + sep + folders.mConfigs + sep;
  // Packaged folders and the update flag files lie beside the program, wherever it
  // was started from.
  r.mFactoryLibraryPath = app + sep + "FactoryLibraries" + sep;
  // Unlike zoneinfo and ntp.conf, this is the same folder for every unit type.
  r.mIPFirmwarePath = app + sep + "PackagedFirmware" + sep;
  // Carries no version, so user libraries are shared between versions of the program.
  r.mUserLibraryPath = home + sep + "Vexmor" + sep + "ZMX" + sep + "Libraries" + sep;
  r.mFirmwareUpdateBase = app + sep;
  r.mUIConfigPath = base + "PersistentData" + sep + "UIConfig.json";
#else
  const sFamilyFolders& family = FAMILY_FOLDERS[settings.mFamily];
  // home already has the data root in front, so only a folder from the table goes through Rooted;
  // a second pass would add the root twice.
  const QString user = family.mUser ? Rooted(root, QLatin1String(family.mUser)) : home;
  r.mDataDirectory = user + sep + "Data" + sep + "Unit" + sep;
  r.mPersistentDataDirectory = user + sep + "PersistentData" + sep + "Unit" + sep;
  r.mGIFsAndImagesDirectory = user + sep + "GIFsAndImages";
  r.mNetworkConfigDirectory = user + sep + "config" + sep;
  r.mFirmwareUpdateBase = Rooted(root, QLatin1String(family.mFirmwareUpdateBase));
  r.mIPFirmwarePath = Rooted(root, QLatin1String(family.mIPFirmware));
  r.mNTPConfPath = user + sep + "config" + sep + "ntp.conf";
  r.mTemplateShowPath = home + sep + "FactoryConfigs" + sep;
  r.mFactoryLibraryPath = home + sep + "FactoryLibraries" + sep;
  r.mUserLibraryPath = r.mPersistentDataDirectory + "Libraries" + sep;
  r.mHelpFilePath = home + sep + "Help" + sep;
  // Stays at the system folder even when a data root is set.
  r.mZoneInfoDirectory = QString::fromLatin1(TIMEZONES_TOP_DIRECTORY);
  r.mPackagedNTPConfPath = r.mNTPConfPath;
  r.mUIConfigPath = r.mPersistentDataDirectory + "UIConfig.json";
#endif
  return r;
}

// --- Configuration

void cFileLocations::SetUnitFamily(eUnitFamily family) {
  QMutexLocker locker(&gSettingsMutex);
  if (gSettings.mFamily != family) NoteChange("unit family");
  gSettings.mFamily = family;
}

eUnitFamily cFileLocations::GetUnitFamily() {
  QMutexLocker locker(&gSettingsMutex);
  return gSettings.mFamily;
}

void cFileLocations::SetDataRoot(const QString& directory) {
  QString cleaned;
  if (!directory.isEmpty()) {
    // The path is made absolute now, so a later change of the working directory does not move it:
    // "data/" set in "/work" is kept as "/work/data". A plain "/" counts as no root, which also
    // keeps Rooted from producing "//mnt/user".
    cleaned = QDir::cleanPath(QDir(directory).absolutePath());
    if (cleaned == QLatin1String("/")) cleaned.clear();
  }
  QMutexLocker locker(&gSettingsMutex);
  if (gSettings.mDataRoot != cleaned) NoteChange("data root");
  gSettings.mDataRoot = cleaned;
}

QString cFileLocations::DataRoot() {
  QMutexLocker locker(&gSettingsMutex);
  return gSettings.mDataRoot;
}

QString cFileLocations::RootedPath(const QString& absolutePath) { return Rooted(DataRoot(), absolutePath); }

// Bypasses Roots, as RootedPath does, so reading it does not count as the first path read.
QString cFileLocations::SimulationDirectory() {
  const QString root = DataRoot();
  return (root.isEmpty() ? QDir::currentPath() : root) + QStringLiteral("/sim/");
}

void cFileLocations::SetUnitType(eZMXUnitType type) {
  QMutexLocker locker(&gSettingsMutex);
  // Real hardware is stored as the 64-channel type, so GetUnitType never returns ZMX_REAL_HW.
  gSettings.mUnitType = type == ZMX_REAL_HW ? ZMX_64_VOSKER : type;
}

eZMXUnitType cFileLocations::GetUnitType() {
  QMutexLocker locker(&gSettingsMutex);
  return gSettings.mUnitType;
}

void cFileLocations::SetOfflineFolder(const QString& folder) {
  if (!folder.isEmpty()) {
    // Both folders are attempted before the setting changes, so other threads do not get the new
    // roots ahead of this step.
    QDir().mkpath(folder + Sep() + "Data");
    QDir().mkpath(folder + Sep() + "PersistentData");
  }
  QMutexLocker locker(&gSettingsMutex);
  gSettings.mOfflineFolder = folder;
}

QString cFileLocations::OfflineFolder() {
  QMutexLocker locker(&gSettingsMutex);
  return gSettings.mOfflineFolder;
}

void cFileLocations::SetApplicationDirectory(const QString& directory) {
  QMutexLocker locker(&gSettingsMutex);
  gSettings.mApplicationDirectory = directory;
}

QString cFileLocations::ApplicationDirectory() {
  QMutexLocker locker(&gSettingsMutex);
  return ApplicationFolder(gSettings);
}

void cFileLocations::ResetConfiguration() {
  QMutexLocker locker(&gSettingsMutex);
  // Clears mRead as well, so changes made before the next path is read are not reported.
  gSettings = sSettings();
}

// --- Getters

QString cFileLocations::DataDirectory() { return Roots().mDataDirectory; }
QString cFileLocations::PersistentDataDirectory() { return Roots().mPersistentDataDirectory; }
QString cFileLocations::UnitNameFilePath() { return PersistentDataDirectory() + "UnitName.dat"; }
QString cFileLocations::ExpansionModeFilePath() { return PersistentDataDirectory() + "ExpansionMode.dat"; }
QString cFileLocations::PortBNetworkBridgeFilePath() { return PersistentDataDirectory() + "PortBNetworkBridge.dat"; }
QString cFileLocations::NetworkSettingsDirectory() { return Roots().mNetworkConfigDirectory; }
QString cFileLocations::NetworkSettingsFilePath() { return NetworkSettingsDirectory() + "networking.sh"; }
QString cFileLocations::TempNetworkSettingsFilePath() { return NetworkSettingsDirectory() + "tempnetworking.sh"; }
QString cFileLocations::DNSSettingsFilePath() { return NetworkSettingsDirectory() + "DNSSettings"; }
QString cFileLocations::NetworkSecuritySettingsFilePath() {
  return NetworkSettingsDirectory() + "Network Security.cfg";
}
QString cFileLocations::TLSKeyFilePath() { return NetworkSettingsDirectory() + "key.key"; }
QString cFileLocations::TLSCertificateFilePath() { return NetworkSettingsDirectory() + "key.pem"; }
QString cFileLocations::ScenesDirectory() { return DataDirectory() + "Scenes" + Sep(); }
QString cFileLocations::NonVolatileFilePath() { return DataDirectory() + "NonVolatile" + Sep() + "NonVolatileRamFile"; }
QString cFileLocations::FirmwareHistoryFilePath() { return PersistentDataDirectory() + "UnitFirmwareHistory.dat"; }
QString cFileLocations::UserProfilesDirectory() { return PersistentDataDirectory() + "UserProfiles" + Sep(); }
QString cFileLocations::EventLogDirectory() { return PersistentDataDirectory() + "EventLogs" + Sep(); }
QString cFileLocations::UnitEventLogFileName() { return QStringLiteral("Unit") + EVENT_LOG_NAME; }
QString cFileLocations::StrovelEventLogFileName() { return QStringLiteral("Strovel") + EVENT_LOG_NAME; }
QString cFileLocations::EventExportDirectory() { return Roots().mHome + Sep() + "ExportedEventLogs" + Sep(); }
// Lies beside the export folder, not in it, so removing that folder leaves the archive.
QString cFileLocations::EventLogsTarTempFilePath() { return Roots().mHome + Sep() + "ExportedEventLogs.tar.gz"; }
// With the Vosker family and no data root this is "/usr/share/IPController/KP6Firmware.bin"; in
// the PC build it lies in PackagedFirmware beside the program.
QString cFileLocations::KP6FirmwarePath() { return Roots().mIPFirmwarePath + "KP6Firmware.bin"; }
QString cFileLocations::KP8FirmwarePath() { return Roots().mIPFirmwarePath + "KP8Firmware.bin"; }
QString cFileLocations::KP1FirmwarePath() { return Roots().mIPFirmwarePath + "KP1Firmware.bin"; }
QString cFileLocations::KP4FirmwarePath() { return Roots().mIPFirmwarePath + "KP4Firmware.bin"; }
QString cFileLocations::KPG8FirmwarePath() { return Roots().mIPFirmwarePath + "KPG8Firmware.bin"; }
QString cFileLocations::KP6FirmwareVersionPath() { return Roots().mIPFirmwarePath + "KP6FirmwareVersion.txt"; }
QString cFileLocations::KP8FirmwareVersionPath() { return Roots().mIPFirmwarePath + "KP8FirmwareVersion.txt"; }
QString cFileLocations::KP4FirmwareVersionPath() { return Roots().mIPFirmwarePath + "KP4FirmwareVersion.txt"; }
QString cFileLocations::KP1FirmwareVersionPath() { return Roots().mIPFirmwarePath + "KP1FirmwareVersion.txt"; }
QString cFileLocations::KPG8FirmwareVersionPath() { return Roots().mIPFirmwarePath + "KPG8FirmwareVersion.txt"; }
QString cFileLocations::CustomControllerConfigPath() { return DataDirectory() + "CustomControllerConfig.xml"; }
// Repeats the last part of CustomControllerConfigPath; the two have to change together.
QString cFileLocations::CustomControllerConfigFilename() { return QStringLiteral("CustomControllerConfig.xml"); }
QString cFileLocations::AudioFileDirectory() { return PersistentDataDirectory() + "AudioFiles"; }
QString cFileLocations::DeviceControlDirectory() { return PersistentDataDirectory() + "DeviceControl"; }
QString cFileLocations::FirmwareUpdateBase() { return Roots().mFirmwareUpdateBase; }
QString cFileLocations::ExpanderFirmwareDirectory() { return FirmwareUpdateBase() + "ExpanderFirmware"; }
// Not taken from the family table, so both families and the PC build start from the same path.
QString cFileLocations::BootPartitionDirectory() { return RootedPath(QStringLiteral("/mnt/eMMC/")); }
// The leading dot hides the file in Unix listings; for the Brindel family without a data root the
// path is "/mnt/user/.pre_update_mixer_config".
QString cFileLocations::FirmwareUpdateMixerConfigFile() { return FirmwareUpdateBase() + ".pre_update_mixer_config"; }
QString cFileLocations::FirmwareUpdateSettingsSceneFile() {
  return FirmwareUpdateBase() + ".pre_update_settings_scene";
}
QString cFileLocations::FirmwareUpdateSMTPConnectionProfileFile() { return FirmwareUpdateBase() + ".smtp_profile"; }
QString cFileLocations::FirmwareUpdateResetConfigFlagFile() { return FirmwareUpdateBase() + ".reset_config_flag"; }
QString cFileLocations::GIFsAndImagesPath() { return Roots().mGIFsAndImagesDirectory; }
QString cFileLocations::ZoneInfoDirectory() { return Roots().mZoneInfoDirectory; }
QString cFileLocations::NTPConfFilePath() { return Roots().mNTPConfPath; }
QString cFileLocations::UserLibraryPath() { return Roots().mUserLibraryPath; }
QString cFileLocations::FactoryLibraryPath() { return Roots().mFactoryLibraryPath; }
QString cFileLocations::HelpFilePath() { return Roots().mHelpFilePath; }
QString cFileLocations::TemplateShowPath() { return Roots().mTemplateShowPath; }
QString cFileLocations::QtAssistantApp() { return QString::fromLatin1(QT_ASSISTANT_APP); }
QString cFileLocations::PackagedNTPConfFilePath() { return Roots().mPackagedNTPConfPath; }
QString cFileLocations::RecentUnitsFilePath() { return PersistentDataDirectory() + "RecentUnits.txt"; }
QString cFileLocations::RecentProjectsFilePath() { return PersistentDataDirectory() + "RecentProjects.txt"; }
// In the PC build this lies above the unit type folders and ignores the offline folder, so all
// types of one version share it; on the unit it is inside PersistentDataDirectory.
QString cFileLocations::UIConfigFilePath() { return Roots().mUIConfigPath; }
