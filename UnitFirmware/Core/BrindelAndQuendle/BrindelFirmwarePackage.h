#pragma once
// Firmware package of the 32/16-channel units: "BrindelFirmware" with the unit program,
// the boot partition's kernel, root file system and device tree, and the FPGA image,
// IP controller firmware and media folders, installed in place before a restart.
#include "UpdateUploader/FirmwarePackage.h"

class cBrindelFirmwarePackage : public cFirmwarePackage {
public:
  const char* Folder() const override { return "BrindelFirmware"; }
  const char* UnitVersionFile() const override { return "UnitVersion"; }
  QStringList TakenFolders() const override;
  const char* OutdatedFolder() const override { return "Firmware"; }
  const char* OutdatedText() const override { return "Updating this unit requires Strovel V1.2 or above"; }
  void Install(cUpdateUploader& uploader) const override;
};
