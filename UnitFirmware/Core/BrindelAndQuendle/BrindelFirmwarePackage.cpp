/*
 * Hands the shared in-place installer a fixed table that pairs each item of the package with its
 * target path, success text and failure text.
 */
#include "BrindelFirmwarePackage.h"

#include "FileLocations.h"

// The outdated folder name is claimed too, after the current one.
QStringList cBrindelFirmwarePackage::TakenFolders() const {
  return {QLatin1String(Folder()), QLatin1String(OutdatedFolder())};
}

void cBrindelFirmwarePackage::Install(cUpdateUploader& uploader) const {
  const QString base = UpdateBase();
  // Targets are joined by plain concatenation, so both base paths must end in a separator. The
  // root file system is renamed on the way, from uramdisk.imageeMMC.gz to uramdisk.image.gz.
  const QString eMMC = cFileLocations::BootPartitionDirectory();
  InstallInPlace(
      uploader,
      {
          {"BrindelUnit", true, false, base + "BrindelUnit", "Firmware updated", "Copy Firmware failed %d %s"},
          {"uramdisk.imageeMMC.gz", true, false, eMMC + "uramdisk.image.gz", "Rootfs updated",
           "Copy rootfs failed %d %s"},
          {"uImage", true, false, eMMC + "uImage", "Kernel updated", "Copy linux kernel failed %d %s"},
          {"devicetree.dtb", true, false, eMMC + "devicetree.dtb", "Device tree updated",
           "Copy device tree failed %d %s"},
          {"FPGAImage", false, true, base + "FPGAImage", "FPGA Image updated", "Copy FPGA Image failed %d %s"},
          {"IPController", false, true, base + "IPController", "IP Controller Firmware updated",
           "Copy IP Controller Firmware failed %d %s"},
          {"GIFsAndImages", false, true, base + "GIFsAndImages", "Media updated", "Copy GIFsAndImages failed %d %s"},
      });
}
