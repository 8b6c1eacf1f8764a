#pragma once
// Where every file and directory of a unit lives. Static getters over a few roots;
// nothing else builds a root itself.
//
// Start-up configures the roots once, before any path is read:
//   SetUnitFamily   which unit program this is (both share one core library);
//   SetDataRoot     moves every root under a folder (runs off the unit);
//   SetUnitType, SetOfflineFolder, SetApplicationDirectory   (PC build).
#include <QMutex>
#include <QString>

#include "UnitType.h"

enum eUnitFamily {
  UNIT_FAMILY_BRINDEL = 0,  // 32/16-channel unit: data under /mnt/user
  UNIT_FAMILY_VOSKER = 1,   // 64-channel unit: data under the user's home
};

class cFileLocations {
 public:
  // --- Configuration

  static void SetUnitFamily(eUnitFamily family);
  static eUnitFamily GetUnitFamily();
  // Every absolute root ("/mnt/user", the home folder, the firmware base, the
  // controller firmware folder, and what RootedPath is given) moves under directory.
  // An empty text removes the override.
  static void SetDataRoot(const QString& directory);
  static QString DataRoot();
  // An absolute system path with the data root applied ("/mnt/eMMC/" becomes
  // DataRoot() + "/mnt/eMMC/"); unchanged without a data root.
  static QString RootedPath(const QString& absolutePath);
  // Files of the simulated board: DataRoot() + "/sim/", or "sim/" under the working
  // directory without a data root.
  static QString SimulationDirectory();

  // PC build: the unit type of the offline unit (64-channel when none is given), the
  // offline data folder (created at once; empty for none) and the program's directory
  // (the application's own by default).
  static void SetUnitType(eZMXUnitType type);
  static eZMXUnitType GetUnitType();
  static void SetOfflineFolder(const QString& folder);
  static QString OfflineFolder();
  static void SetApplicationDirectory(const QString& directory);
  // The program's folder: the one set, else the application's own (the working
  // directory without an application object).
  static QString ApplicationDirectory();

  // Forgets the configuration (tests and tools).
  static void ResetConfiguration();

  // --- Getters

  static QString DataDirectory();
  static QString PersistentDataDirectory();
  static QString UnitNameFilePath();
  static QString ExpansionModeFilePath();
  static QString PortBNetworkBridgeFilePath();
  static QString NetworkSettingsDirectory();
  static QString NetworkSettingsFilePath();
  static QString TempNetworkSettingsFilePath();
  static QString DNSSettingsFilePath();
  static QString NetworkSecuritySettingsFilePath();
  static QString TLSKeyFilePath();
  static QString TLSCertificateFilePath();
  static QString ScenesDirectory();
  static QString NonVolatileFilePath();
  static QString FirmwareHistoryFilePath();
  static QString UserProfilesDirectory();
  static QString EventLogDirectory();
  static QString UnitEventLogFileName();
  static QString StrovelEventLogFileName();
  static QString EventExportDirectory();
  static QString EventLogsTarTempFilePath();
  static QString KP6FirmwarePath();
  static QString KP8FirmwarePath();
  static QString KP1FirmwarePath();
  static QString KP4FirmwarePath();
  static QString KPG8FirmwarePath();
  static QString KP6FirmwareVersionPath();
  static QString KP8FirmwareVersionPath();
  static QString KP4FirmwareVersionPath();
  static QString KP1FirmwareVersionPath();
  static QString KPG8FirmwareVersionPath();
  static QString CustomControllerConfigPath();
  static QString CustomControllerConfigFilename();
  static QString AudioFileDirectory();      // no separator at the end
  static QString DeviceControlDirectory();  // no separator at the end
  static QString FirmwareUpdateBase();
  // Firmware images of the remote expanders (no separator at the end).
  static QString ExpanderFirmwareDirectory();
  // Boot partition the 32/16-channel firmware update installs into, with a separator
  // at the end.
  static QString BootPartitionDirectory();
  static QString FirmwareUpdateMixerConfigFile();
  static QString FirmwareUpdateSettingsSceneFile();
  static QString FirmwareUpdateSMTPConnectionProfileFile();
  static QString FirmwareUpdateResetConfigFlagFile();
  static QString GIFsAndImagesPath();
  static QString ZoneInfoDirectory();
  static QString NTPConfFilePath();
  static QString UserLibraryPath();
  static QString FactoryLibraryPath();
  static QString HelpFilePath();
  static QString TemplateShowPath();
  static QString QtAssistantApp();

  // Used by the PC application.
  static QString PackagedNTPConfFilePath();
  static QString RecentUnitsFilePath();
  static QString RecentProjectsFilePath();
  static QString UIConfigFilePath();

  // Serialises reading and writing of the custom-controller configuration file.
  static QMutex mCustomControllerConfigFileMutex;

 private:
  struct sRoots;
  static sRoots Roots();
};
