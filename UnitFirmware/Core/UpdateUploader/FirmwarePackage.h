#pragma once
// What a hardware family's firmware package holds and how a confirmed update installs
// it. The family unit object hands its package to the "Update Uploader"; the uploader
// itself knows no family.
#include <QString>
#include <QStringList>
#include <vector>

class cUpdateUploader;

class cFirmwarePackage {
public:
  // A package member installed in place.
  struct sMember {
    const char* mName;
    bool mChecked;  // against its ".md5"
    bool mFolder;
    QString mTarget;
    const char* mSuccess;
    const char* mFailure;  // printf form: exit code, error text
  };

  virtual ~cFirmwarePackage() = default;

  // Folder of the package that holds this family's firmware.
  virtual const char* Folder() const = 0;
  // File in that folder that names the new unit firmware version.
  virtual const char* UnitVersionFile() const = 0;
  // File in that folder that names the new board-controller version; null when the
  // family has no board controller.
  virtual const char* BoardControllerVersionFile() const { return nullptr; }
  // Package folders taken out of an extracted package (Folder() among them); the others
  // stay beside it.
  virtual QStringList TakenFolders() const = 0;
  // A folder older PC software packs in place of Folder(): found alone it is removed
  // and the update refused with OutdatedText(). Null when there is none.
  virtual const char* OutdatedFolder() const { return nullptr; }
  virtual const char* OutdatedText() const { return nullptr; }

  // Carries out a confirmed update.
  virtual void Install(cUpdateUploader& uploader) const = 0;

protected:
  // The uploader's two ways of installing.
  // Every member found in the package is checked, copied beside its target, synced and
  // renamed over it; then the unit restarts. Any failure ends the update with its reason.
  static void InstallInPlace(cUpdateUploader& uploader, const std::vector<sMember>& members);
  // Leaves the package for the start-up system, which installs it, and raises its flags.
  static void FlagForStartUp(cUpdateUploader& uploader, const QStringList& flags);
  // Folder the package is extracted to and installed from (with a separator at the end).
  static QString UpdateBase();
};
