#pragma once
// Moves a unit's custom-controller layout file between the unit and a folder on the PC for
// the configuration archive: one editor client per transfer, logged in as the connected
// user, and whether the unit holds a layout at all (the manager's M_HAS_CONFIG_FILE).
//
// Threads: EntrypointMessage and FoundObject run on the syscall thread under the registry
// lock; the client's signals reach the slots queued, on the GUI thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

#include "CustomControllerNames.h"
#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "SeekObject.h"

class cEditorCustomControllerConfigClient;

class cCustomControllerConfigTransferClient : public cQObjectCppOwned, public cSeekObject {
  Q_OBJECT
 public:
  static constexpr const char* OBJECT_NAME = "SV CC Config Transfer Client";
  static constexpr const char* CLIENT_NAME = "SV CC Config Client";
  static constexpr int PARAMETERS = 3;
  static constexpr VX_NET_DATA_SCALE HAS_CONFIG = sCustomControllerConfigManagerRows::M_HAS_CONFIG_FILE;

  // What the transfer client needs of its unit and session.
  struct sUnit {
    QByteArray mLocalName;            // this object's name (unit prefix and OBJECT_NAME)
    QByteArray mClientName;           // the editor client's name (unit prefix and CLIENT_NAME)
    QByteArray mManagerPath;          // the unit's "Custom Controller Config Manager"
    QByteArray mTransferManagerPath;  // the unit's "Custom Controller Config Transfer Manager"
    std::function<QString()> mUserName;        // the connected user
    std::function<ULONG()> mHashedPassword;    // that user's hashed login password
  };

  explicit cCustomControllerConfigTransferClient(sUnit unit);
  ~cCustomControllerConfigTransferClient() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  // GUI thread. False while a transfer runs.
  bool StartDownload(const QString& folder);
  // The caller starts no upload while a transfer runs.
  bool StartUpload(const QString& folder);

  bool UnitHasConfig() const { return mUnitHasConfig; }
  bool isUploading() const { return mClient && !mIsDownload; }
  bool isDownloading() const { return mClient && mIsDownload; }
  float downloadProgress() const { return mIsDownload ? mProgress : 0.0f; }
  float uploadProgress() const { return (mClient && !mIsDownload) ? mProgress : 0.0f; }
  QString FilePath() const { return mFilePath; }

  // The login texts: Keccak-512 of the text, in Base64.
  static QString LoginDigest(const QString& text);

 signals:
  void progressChanged();
  void uploadComplete();
  void downloadComplete();
  void uploadError();
  void downloadError();
  void unitHasConfigChanged();

 public slots:
  void progressUpdate(float fraction);
  void downloadCompletedSlot();
  void downloadErrorSlot();
  void uploadCompletedSlot();
  void uploadErrorSlot();
  void Authenticate();
  void ConfigClientStartDownload();
  void ConfigClientStartUpload();

 private:
  void StartTransfer(const QString& folder, bool download);
  void DropClient();

  sUnit mUnit;
  UWORD mConnectionId = 0xFFFF;
  VX_NET_DATA_SCALE mHandle = 0xFFFFFFFF;
  bool mUnitHasConfig = false;
  tOwnedLater<cEditorCustomControllerConfigClient> mClient;
  QString mFilePath;
  float mProgress = 0.0f;
  bool mIsDownload = false;
  const UBYTE mClientVersion[3] = {1, 3, 0};
};
