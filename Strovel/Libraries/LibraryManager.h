#pragma once
// The libraries of channel settings as the QML library window sees them: one entry list
// per type, the user list, the entries of an unpacked import archive, names, renames,
// deletes, export and import.
#include <QtQml/qqmlregistration.h>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>
#include <atomic>
#include <vector>

#include "LibraryFile.h"
#include "SeekObject.h"

class cInputChannelBackend;
class cLibraryEntry;
class cStrovel;
class cUnitMirror;
class cZoneChannelBackend;

// The unit objects an entry type is made of, in item order: object kind and name.
namespace nLibraryKinds {
struct sKindObject {
  quint8 kind = 0;
  QString name;
};
// input: the channel is an input channel (index zero-based); otherwise a zone with ways
// crossover ways and way the zero-based way or -1 for the whole zone. Empty for a type
// outside 0 to 13 or one the channel kind does not have.
QVector<sKindObject> ObjectsOfType(int type, bool input, int index, int way, int ways, bool isPrimaryPEQ);

// The channel an entry is stored from or recalled onto, as its backend tells it.
struct sChannel {
  const cUnitMirror* mirror = nullptr;  // null: plain object names (tests)
  bool input = true;
  int index = 0;
  int ways = 0;
  bool stereoLHS = false;
};
}  // namespace nLibraryKinds

// Also the network object "DI Rivezor Izodaro": it asks a channel's unit objects for their
// current stores and sends them back on a recall.
class cLibraryManager : public QObject, public cSeekObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("InputChannelBackend.h")
  Q_MOC_INCLUDE("ZoneChannelBackend.h")
  Q_PROPERTY(QList<QObject*> libraryEntriesForSelectedType READ libraryEntriesForSelectedType NOTIFY libraryEntriesChanged)
  Q_PROPERTY(QList<QObject*> userLibraryEntries READ userLibraryEntries NOTIFY userLibraryEntriesChanged)
  Q_PROPERTY(QList<QObject*> archiveLibraryEntries READ archiveLibraryEntries NOTIFY archiveLibraryEntriesChanged)
  Q_PROPERTY(int selectedType READ selectedType WRITE setSelectedType NOTIFY libraryEntriesChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  enum eState { IDLE = 0, RECALLING = 1, STORE_SEEKING = 2, STORE_WAITING = 3 };
  static constexpr const char* OBJECT_NAME = "DI Rivezor Izodaro";
  static constexpr const char* ONGOING_TEXT = "Library action request while one is still ongoing - ignored";

  // owner (may be null) shows the dialogs and carries the busy flag of exports and imports.
  // Made under the registry lock; its owner holds it in a tOwnedLater.
  explicit cLibraryManager(cStrovel* owner);
  ~cLibraryManager() override;

  QList<QObject*> libraryEntriesForSelectedType() const;
  QList<QObject*> userLibraryEntries() const;
  QList<QObject*> archiveLibraryEntries() const;
  int selectedType() const { return mSelectedType; }
  void setSelectedType(int type);
  bool busy() const;

  // Exactly one channel is given; the other is null.
  Q_INVOKABLE void storeLibraryEntry(cInputChannelBackend* InputChannel, cZoneChannelBackend* ZoneChannel,
                                     int XOverWay, bool isPrimaryPEQ, int WhichType, QString Name);
  Q_INVOKABLE QString recallLibraryEntry(cInputChannelBackend* InputChannel, cZoneChannelBackend* ZoneChannel,
                                         int XOverWay, bool isPrimaryPEQ, int WhichType, QString Name,
                                         bool IsUserEntry);
  void StartStore(const nLibraryKinds::sChannel& channel, int way, bool isPrimaryPEQ, int type, const QString& name);
  QString RecallLibraryEntry(const nLibraryKinds::sChannel& channel, int way, bool isPrimaryPEQ, int type,
                             const QString& name, bool isUserEntry);

  Q_INVOKABLE void renameLibraryEntry(int WhichType, QString OldName, QString NewName);
  Q_INVOKABLE void deleteLibraryEntry(int WhichType, QString Name);
  Q_INVOKABLE QString newNameValid(int WhichType, QString Name) const;
  Q_INVOKABLE void updateAll();
  Q_INVOKABLE void clearUserLibraries();
  Q_INVOKABLE void exportUserLibraries(QUrl Location);
  Q_INVOKABLE void setImportArchive(QUrl Location);
  Q_INVOKABLE void clearImportArchive();
  Q_INVOKABLE void importArchiveLibraries();
  Q_INVOKABLE bool importArchiveLibrariesCollide() const;
  Q_INVOKABLE void selectAllUserLibraries() { SelectAll(mUserEntries, true); }
  Q_INVOKABLE void deselectAllUserLibraries() { SelectAll(mUserEntries, false); }
  Q_INVOKABLE void selectAllArchiveLibraries() { SelectAll(mArchiveEntries, true); }
  Q_INVOKABLE void deselectAllArchiveLibraries() { SelectAll(mArchiveEntries, false); }

  void LoadEntriesOfType(int type);
  void UpdateUserLibraryEntries();
  // The plan's items into the user file of the action's type (under the mutex, on the
  // syscall thread), then StoreCompleteSignal; false when nothing was written.
  bool WriteLibraryFile();
  // The plan's items from the file at path; the file's error text, empty on success.
  QString ReadLibraryFile(const QString& path);

  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void EntrypointMessage(cVIDurMessage& message) override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;

 signals:
  void libraryEntriesChanged();
  void userLibraryEntriesChanged();
  void archiveLibraryEntriesChanged();
  void busyChanged();
  void StoreCompleteSignal(int WhichType);

 public slots:
  void StoreCompleteSlot(int WhichType);

 private:
  static bool ValidType(int type);
  static void DeleteLater(QVector<cLibraryEntry*>& entries);
  static void SelectAll(const QVector<cLibraryEntry*>& entries, bool selected);
  void ShowDialog(const QString& text);
  void SetOwnerBusy(bool busy);
  static bool ChannelOf(cInputChannelBackend* input, cZoneChannelBackend* zone, nLibraryKinds::sChannel& channel);
  QByteArray PathOf(const nLibraryKinds::sChannel& channel, const QString& name) const;
  // Under the mutex.
  void SeekCurrent();
  void SetState(int state);
  void StoreReplyReceived();
  void NextRecallTarget();
  void EndAction();

  cStrovel* const mOwner;
  QVector<cLibraryEntry*> mEntries[14];
  QVector<cLibraryEntry*> mUserEntries;  // entries of mEntries, not owned twice
  QVector<cLibraryEntry*> mArchiveEntries;
  QString mImportFolder;
  int mSelectedType = 0;

  // The action under way, guarded by mMutex.
  mutable QMutex mMutex;
  std::atomic<int> mState{IDLE};  // read without the mutex by busy()
  int mActionType;
  QString mActionName;
  std::vector<nLibraryFile::sItem> mItems;
  std::vector<std::vector<QByteArray>> mTargets;
  size_t mItemIndex = 0;
  size_t mTargetIndex = 0;
  UWORD mAskedConnection = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mAskedHandle = INVALID_HANDLE;
};
