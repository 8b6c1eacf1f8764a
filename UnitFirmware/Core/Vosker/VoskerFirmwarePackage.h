#pragma once
// Firmware package of the 64-channel unit: "Firmware" with the unit and board-controller
// versions. The start-up system installs it; the uploader only leaves it in place and
// raises the update flags.
#include "UpdateUploader/FirmwarePackage.h"

class cVoskerFirmwarePackage : public cFirmwarePackage {
public:
  const char* Folder() const override { return "Firmware"; }
  const char* UnitVersionFile() const override { return "VoskerUnitVersion"; }
  const char* BoardControllerVersionFile() const override { return "VoskerM4Version"; }
  // A package may carry the 32/16-channel folder too; it is taken out and left.
  QStringList TakenFolders() const override { return {QStringLiteral("BrindelFirmware"), QLatin1String(Folder())}; }
  void Install(cUpdateUploader& uploader) const override {
    FlagForStartUp(uploader, {QStringLiteral(".update_requested"), QStringLiteral(".dsp_update_on_boot_requested"),
                              QStringLiteral(".reboot_required")});
  }
};
