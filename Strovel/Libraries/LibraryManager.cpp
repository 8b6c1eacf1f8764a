/*
 * Keeps the lists of library entries in step with the folders on disk and runs one store or recall
 * at a time against the unit's objects. A store plans one item per object, seeks each in turn,
 * asks for its current store and writes the file after the last one. A recall reads the file
 * first, matches its items to objects and sends the data out target by target. Both advance from
 * FoundObject and EntrypointMessage, so the plan lives in members guarded by mMutex, and mState
 * tells which answer is awaited.
 */
#include "LibraryManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

#include "FileLocations.h"
#include "InputChannelBackend.h"
#include "LibraryArchive.h"
#include "LibraryEntry.h"
#include "LibraryEntryType.h"
#include "LibraryFolders.h"
#include "ObjectNames.h"
#include "Strovel.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "UnitNaming.h"
#include "ZoneChannelBackend.h"

using namespace nLibraryEntryType;

namespace nLibraryKinds {
namespace {
// Index and way are zero-based here and one-based in the names: index 2, way 0 of 3 passes 3, 1
// and 3 to the crossover format, while way -1 names the whole zone by 3 alone.
QString Zone(int index, int way, int ways) {
  if (way < 0) return QString::asprintf(nObjectNames::ZONE, index + 1);
  return QString::asprintf(nObjectNames::XOVER_WAY, index + 1, way + 1, ways);
}

// The object of kind on an input channel or a zone (way -1) or crossover way.
QString Name(quint8 kind, bool input, int index, const QString& zone, bool peqIsGeqPeq) {
  using namespace nObjectNames;
  const int n = index + 1;
  // Held in a named array because the asprintf calls below take pointers into it; a %s argument is
  // read as UTF-8.
  const QByteArray z = zone.toUtf8();
  if (input) {
    switch (kind) {
      case 0: return QString::asprintf(INPUT_DELAY, n);
      case 1: return QString::asprintf(INPUT_GATE, n);
      case 2: return QString::asprintf(INPUT_GATE_SIDE_CHAIN_FILTER, n);
      case 3: return QString::asprintf(INPUT_COMPRESSOR, n);
      case 6: return QString::asprintf(INPUT_PEQ, n);
      default: return QString();
    }
  }
  switch (kind) {
    case 0: return QString::asprintf(MIX_DELAY_OF, z.constData());
    case 3: return QString::asprintf(ZONE_COMPRESSOR, n);
    case 5: return QString::asprintf(GEQ_OF, z.constData());
    // Kind 6 can carry the same object name as kind 7, so the kind alone does not tell which
    // object is meant.
    case 6: return QString::asprintf(peqIsGeqPeq ? GEQ_PEQ_OF : PEQ_OF, z.constData());
    case 7: return QString::asprintf(GEQ_PEQ_OF, z.constData());
    case 8: return QString::asprintf(LIMITER_OF, z.constData());
    case 9: return QString::asprintf(SOURCE_SELECT_CONTROLLER, n);
    case 10: return QString::asprintf(AMBIENT_NOISE_COMPENSATOR, n);
    case 11: return QString::asprintf(ZONE_XOVER_LEVELS, n);
    case 12: return QString::asprintf(ALLPASS_EQ_OF, z.constData());
    default: return QString();
  }
}
}  // namespace

// The order of the result matters: a store writes its items in this order, and a recall counts
// objects of the same kind in it to pick their items. A type that does not fit the channel kind
// falls through to an empty list, which both callers treat as an error.
QVector<sKindObject> ObjectsOfType(int type, bool input, int index, int way, int ways, bool isPrimaryPEQ) {
  QVector<sKindObject> objects;
  auto add = [&](std::initializer_list<quint8> kinds, int onWay, bool peqIsGeqPeq) {
    const QString zone = Zone(index, onWay, ways);
    for (quint8 kind : kinds) objects.append({kind, Name(kind, input, index, zone, peqIsGeqPeq)});
  };
  int xoverWays = 0;
  switch (type) {
    case LIBRARY_ENTRY_INPUT:
      if (input) add({0, 1, 2, 3, 6}, -1, false);
      break;
    case LIBRARY_ENTRY_ZONE:
      if (!input) add({0, 3, 6, 5, 7, 8, 9, 10}, -1, false);
      break;
    case LIBRARY_ENTRY_XOVER_1WAY: xoverWays = 1; break;
    case LIBRARY_ENTRY_XOVER_2WAY: xoverWays = 2; break;
    case LIBRARY_ENTRY_XOVER_3WAY: xoverWays = 3; break;
    case LIBRARY_ENTRY_XOVER_4WAY: xoverWays = 4; break;
    // On a zone only the primary PEQ of the whole zone is named by PEQ_OF. A crossover way or a
    // non-primary PEQ takes the GEQ_PEQ_OF name, though its item still has kind 6.
    case LIBRARY_ENTRY_PEQ:
      if (input) add({6}, -1, false);
      else add({6}, way, way >= 0 || !isPrimaryPEQ);
      break;
    case LIBRARY_ENTRY_GEQ:
      if (!input) add({5}, way, false);
      break;
    case LIBRARY_ENTRY_GATE:
      if (input) add({1, 2}, -1, false);
      break;
    case LIBRARY_ENTRY_COMP: add({3}, -1, false); break;
    // An input has no crossover ways, so a way passed along with one is dropped.
    case LIBRARY_ENTRY_DELAY: add({0}, input ? -1 : way, false); break;
    case LIBRARY_ENTRY_LIMITER:
      if (!input) add({8}, way, false);
      break;
    case LIBRARY_ENTRY_ANC:
      if (!input) add({10}, -1, false);
      break;
    case LIBRARY_ENTRY_SOURCE_SELECT:
      if (!input) add({9}, -1, false);
      break;
    default: break;
  }
  // The number of ways comes from the entry type, while the channel's own count only goes into the
  // names. A 2-way entry gives 1 + 2 * 6 = 13 objects; on a zone with 3 ways they are named as
  // ways 1 and 2 of 3.
  if (xoverWays > 0 && !input) {
    add({11}, -1, false);
    for (int w = 0; w < xoverWays; ++w) add({6, 0, 5, 7, 8, 12}, w, false);
  }
  return objects;
}
}  // namespace nLibraryKinds

namespace {
const QString EXTENSION = QStringLiteral(".lbf");

QList<QObject*> AsObjects(const QVector<cLibraryEntry*>& entries) {
  QList<QObject*> objects;
  objects.reserve(entries.size());
  for (cLibraryEntry* entry : entries) objects.append(entry);
  return objects;
}

QString TempRoot() { return QDir(QDir::tempPath()).absolutePath(); }
}  // namespace

// An action type equal to the number of types stands for no action. The lists are loaded before
// the user list, which is gathered from them.
cLibraryManager::cLibraryManager(cStrovel* owner)
    : QObject(nullptr), cSeekObject(OBJECT_NAME, 0, false, 0), mOwner(owner), mActionType(NUMBER_OF_LIBRARY_ENTRY_TYPES) {
  for (int type = 0; type < NUMBER_OF_LIBRARY_ENTRY_TYPES; ++type) LoadEntriesOfType(type);
  UpdateUserLibraryEntries();
  // Queued because the signal is emitted with mMutex held on the syscall thread; the slot then
  // runs in this object's own thread, where the entry lists are rebuilt.
  connect(this, &cLibraryManager::StoreCompleteSignal, this, &cLibraryManager::StoreCompleteSlot, Qt::QueuedConnection);
}

cLibraryManager::~cLibraryManager() {
  // mUserEntries is left out: it points into these same lists, and deleting through it would free
  // entries twice.
  for (QVector<cLibraryEntry*>& entries : mEntries) qDeleteAll(entries);
  qDeleteAll(mArchiveEntries);
}

bool cLibraryManager::ValidType(int type) { return type >= 0 && type < NUMBER_OF_LIBRARY_ENTRY_TYPES; }

// The objects survive until the event loop gets to them, so QML bindings that still hold the
// pointers can re-read the list before they go.
void cLibraryManager::DeleteLater(QVector<cLibraryEntry*>& entries) {
  for (cLibraryEntry* entry : entries) entry->deleteLater();
  entries.clear();
}

void cLibraryManager::SelectAll(const QVector<cLibraryEntry*>& entries, bool selected) {
  for (cLibraryEntry* entry : entries) entry->setSelected(selected);
}

QList<QObject*> cLibraryManager::libraryEntriesForSelectedType() const {
  return ValidType(mSelectedType) ? AsObjects(mEntries[mSelectedType]) : QList<QObject*>();
}

QList<QObject*> cLibraryManager::userLibraryEntries() const { return AsObjects(mUserEntries); }

QList<QObject*> cLibraryManager::archiveLibraryEntries() const { return AsObjects(mArchiveEntries); }

// An unknown type leaves the selection as it was. The one signal serves both selectedType and the
// list shown for it, as both properties name it as their notifier.
void cLibraryManager::setSelectedType(int type) {
  if (!ValidType(type)) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return;
  }
  mSelectedType = type;
  emit libraryEntriesChanged();
}

// Replaces the entry objects of one type, which leaves mUserEntries pointing at entries about to
// be deleted. Callers therefore run UpdateUserLibraryEntries before returning to the event loop.
void cLibraryManager::LoadEntriesOfType(int type) {
  if (!ValidType(type)) return;
  DeleteLater(mEntries[type]);
  for (const nLibraryFolders::sListed& listed :
       nLibraryFolders::ListEntries(cFileLocations::FactoryLibraryPath(), cFileLocations::UserLibraryPath(), type))
    mEntries[type].append(new cLibraryEntry(listed.name, listed.isUserEntry, type));
  emit libraryEntriesChanged();
}

void cLibraryManager::UpdateUserLibraryEntries() {
  // Clears the pointers only; the entries belong to mEntries.
  mUserEntries.clear();
  for (const QVector<cLibraryEntry*>& entries : mEntries)
    for (cLibraryEntry* entry : entries)
      if (entry->isUserEntry()) mUserEntries.append(entry);
  emit userLibraryEntriesChanged();
}

// Also runs after a refused write, in which case the reload just shows what is still on disk.
void cLibraryManager::StoreCompleteSlot(int WhichType) {
  LoadEntriesOfType(WhichType);
  UpdateUserLibraryEntries();
}

void cLibraryManager::updateAll() {
  for (int type = 0; type < NUMBER_OF_LIBRARY_ENTRY_TYPES; ++type) LoadEntriesOfType(type);
  UpdateUserLibraryEntries();
}

// Checks against factory and user names of the type alike. For an invalid type the list of taken
// names is empty.
QString cLibraryManager::newNameValid(int WhichType, QString Name) const {
  QStringList names;
  if (ValidType(WhichType))
    for (const cLibraryEntry* entry : mEntries[WhichType]) names.append(entry->name());
  return nLibraryNames::NewNameValid(Name, names);
}

// Both paths lie below the user root, so a factory entry cannot be renamed here. QFile::rename
// does not overwrite: if NewName already has a file, the call fails, the trace is written and the
// old entry stays. The lists are reloaded either way.
void cLibraryManager::renameLibraryEntry(int WhichType, QString OldName, QString NewName) {
  QString from;
  QString to;
  if (!nLibraryFolders::EntryPath(cFileLocations::UserLibraryPath(), WhichType, OldName, false, from) ||
      !nLibraryFolders::EntryPath(cFileLocations::UserLibraryPath(), WhichType, NewName, false, to))
    return;
  if (!QFile::rename(from, to)) ERR_TRACE("Library entry %s not renamed", OldName.toUtf8().constData());
  LoadEntriesOfType(WhichType);
  UpdateUserLibraryEntries();
}

void cLibraryManager::deleteLibraryEntry(int WhichType, QString Name) {
  QString path;
  if (!nLibraryFolders::EntryPath(cFileLocations::UserLibraryPath(), WhichType, Name, false, path)) return;
  if (!QFile::remove(path)) ERR_TRACE("Library entry %s not deleted", Name.toUtf8().constData());
  LoadEntriesOfType(WhichType);
  UpdateUserLibraryEntries();
}

// Removes the whole user root whatever is selected. Storing and importing make the type folders
// they need again.
void cLibraryManager::clearUserLibraries() {
  QDir(cFileLocations::UserLibraryPath()).removeRecursively();
  updateAll();
}

// Exports the selected user entries only. The dialog reports either outcome, and the owner's busy
// flag is cleared in both cases.
void cLibraryManager::exportUserLibraries(QUrl Location) {
  QVector<nLibraryArchive::sEntry> chosen;
  for (const cLibraryEntry* entry : mUserEntries)
    if (entry->selected()) chosen.append({entry->libraryTypeInt(), entry->name()});
  const bool done = nLibraryArchive::Export(TempRoot(), cFileLocations::UserLibraryPath(), chosen,
                                            nLibraryArchive::ExportTarget(Location.toLocalFile()));
  ShowDialog(done ? QStringLiteral("Export complete") : QStringLiteral("Unable to export libraries"));
  SetOwnerBusy(false);
}

// The previous archive is dropped first, so its folder is removed before mImportFolder can be
// given a new path. The busy flag is cleared here only on failure; a successful unpack leaves it
// alone.
void cLibraryManager::setImportArchive(QUrl Location) {
  clearImportArchive();
  if (!nLibraryArchive::Unpack(TempRoot(), Location.toLocalFile(), mImportFolder)) {
    ShowDialog(QStringLiteral("Library import failed\nUnable to create temporary path"));
    SetOwnerBusy(false);
    return;
  }
  for (const nLibraryArchive::sEntry& entry : nLibraryArchive::ListUnpacked(mImportFolder))
    mArchiveEntries.append(new cLibraryEntry(entry.name, true, entry.type));
  emit archiveLibraryEntriesChanged();
}

void cLibraryManager::clearImportArchive() {
  // The check matters: QDir of an empty path is the current directory, which would then be removed
  // with all its contents.
  if (!mImportFolder.isEmpty()) QDir(mImportFolder).removeRecursively();
  DeleteLater(mArchiveEntries);
  emit archiveLibraryEntriesChanged();
}

// Compares with factory entries too, although an import writes only below the user root. The match
// is by type and exact name, so a PEQ and a GEQ entry of the same name do not collide.
bool cLibraryManager::importArchiveLibrariesCollide() const {
  for (const cLibraryEntry* archived : mArchiveEntries) {
    if (!archived->selected()) continue;
    for (const cLibraryEntry* entry : mEntries[archived->libraryTypeInt()])
      if (entry->name() == archived->name()) return true;
  }
  return false;
}

void cLibraryManager::importArchiveLibraries() {
  const QString libraries = QDir(mImportFolder).filePath(QStringLiteral("Libraries"));
  for (const cLibraryEntry* archived : mArchiveEntries) {
    if (!archived->selected()) continue;
    QString source;
    QString target;
    // Only the target's type folder is created; the source must already be in the unpacked
    // archive. An entry whose name or type is refused is skipped and the others go on.
    if (!nLibraryFolders::EntryPath(libraries, archived->libraryTypeInt(), archived->name(), false, source) ||
        !nLibraryFolders::EntryPath(cFileLocations::UserLibraryPath(), archived->libraryTypeInt(), archived->name(),
                                    true, target))
      continue;
    // QFile::copy does not overwrite an existing file, so an entry of the same name has to go
    // first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) ERR_TRACE("Library entry %s not imported", archived->name().toUtf8().constData());
  }
  // Comes after the loop, which reads its files from the folder removed here and walks the entries
  // cleared here.
  clearImportArchive();
  ShowDialog(QStringLiteral("Library import complete"));
  updateAll();
  SetOwnerBusy(false);
}

void cLibraryManager::ShowDialog(const QString& text) {
  if (mOwner) mOwner->showMainDialog(text, false);
}

void cLibraryManager::SetOwnerBusy(bool busy) {
  if (mOwner) mOwner->setIsBusy(busy);
}

// --- Store and recall

bool cLibraryManager::busy() const { return mState != IDLE; }

// The input channel wins if both are given. With neither, the result is false and channel is left
// untouched.
bool cLibraryManager::ChannelOf(cInputChannelBackend* input, cZoneChannelBackend* zone,
                                nLibraryKinds::sChannel& channel) {
  if (input) {
    // The cast gives null when the unit manager is no cUnitMirror.
    channel.mirror = qobject_cast<const cUnitMirror*>(input->unitManager());
    channel.input = true;
    channel.index = input->channelNumber();
    channel.ways = 0;
    channel.stereoLHS = input->isStereoLHS();
    return true;
  }
  if (zone) {
    channel.mirror = qobject_cast<const cUnitMirror*>(zone->unitManager());
    channel.input = false;
    channel.index = zone->channelNumber();
    channel.ways = zone->numberOfXOvers();
    channel.stereoLHS = zone->isStereoLHS();
    return true;
  }
  return false;
}

QByteArray cLibraryManager::PathOf(const nLibraryKinds::sChannel& channel, const QString& name) const {
  return cUnitNaming::PathOf(channel.mirror, name);
}

void cLibraryManager::storeLibraryEntry(cInputChannelBackend* InputChannel, cZoneChannelBackend* ZoneChannel,
                                        int XOverWay, bool isPrimaryPEQ, int WhichType, QString Name) {
  nLibraryKinds::sChannel channel;
  if (!ChannelOf(InputChannel, ZoneChannel, channel)) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return;
  }
  StartStore(channel, XOverWay, isPrimaryPEQ, WhichType, Name);
}

QString cLibraryManager::recallLibraryEntry(cInputChannelBackend* InputChannel, cZoneChannelBackend* ZoneChannel,
                                            int XOverWay, bool isPrimaryPEQ, int WhichType, QString Name,
                                            bool IsUserEntry) {
  nLibraryKinds::sChannel channel;
  if (!ChannelOf(InputChannel, ZoneChannel, channel)) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return QStringLiteral("Unhandled eLibraryEntryType");
  }
  return RecallLibraryEntry(channel, XOverWay, isPrimaryPEQ, WhichType, Name, IsUserEntry);
}

void cLibraryManager::StartStore(const nLibraryKinds::sChannel& channel, int way, bool isPrimaryPEQ, int type,
                                 const QString& name) {
  // Planned before any lock is taken, as it depends on the arguments alone.
  const QVector<nLibraryKinds::sKindObject> objects =
      nLibraryKinds::ObjectsOfType(type, channel.input, channel.index, way, channel.ways, isPrimaryPEQ);
  if (objects.isEmpty()) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return;
  }
  // The entry name becomes a file name: refused before anything is asked.
  if (!nLibraryNames::IsEntryName(name)) {
    ERR_TRACE("Library entry name refused: %s", name.toUtf8().constData());
    return;
  }
  // The registry lock comes first and mMutex second, here and in RecallLibraryEntry. Keep that
  // order, since taking them in opposite orders on two threads can deadlock.
  cSyscallLocker registry;
  QMutexLocker lock(&mMutex);
  if (mState != IDLE) {
    ERR_TRACE("%s", ONGOING_TEXT);
    return;
  }
  mItems.clear();
  mTargets.clear();
  // Each item starts without data and has exactly one target, so items and targets share an index.
  // Of a stereo pair only the given channel is stored.
  for (const nLibraryKinds::sKindObject& object : objects) {
    mItems.push_back({object.kind, QByteArray()});
    mTargets.push_back({PathOf(channel, object.name)});
  }
  mActionName = name;
  mActionType = type;
  // State and index are set before the first seek because SeekCurrent picks its path from them.
  SetState(STORE_SEEKING);
  mItemIndex = 0;
  SeekCurrent();
}

// Returns an error text, or an empty string once the recall is under way or when there is nothing
// to send. The sending itself goes on later through FoundObject.
QString cLibraryManager::RecallLibraryEntry(const nLibraryKinds::sChannel& channel, int way, bool isPrimaryPEQ,
                                            int type, const QString& name, bool isUserEntry) {
  if (mState != IDLE) return QLatin1String(ONGOING_TEXT);
  const QVector<nLibraryKinds::sKindObject> objects =
      nLibraryKinds::ObjectsOfType(type, channel.input, channel.index, way, channel.ways, isPrimaryPEQ);
  if (objects.isEmpty()) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return QStringLiteral("Unhandled eLibraryEntryType");
  }
  const QString root = isUserEntry ? cFileLocations::UserLibraryPath() : cFileLocations::FactoryLibraryPath();
  QString path;
  if (!nLibraryFolders::EntryPath(root, type, name, false, path) || !QFileInfo(path).isFile())
    return QStringLiteral("Unable to locate file");
  // For the left channel of a stereo pair the right one is the next index: index 4 is recalled
  // onto 4 and 5. Both lists are built from the same type and ways, so entry k of each means the
  // same kind of object.
  const QVector<nLibraryKinds::sKindObject> partners =
      channel.stereoLHS
          ? nLibraryKinds::ObjectsOfType(type, channel.input, channel.index + 1, way, channel.ways, isPrimaryPEQ)
          : QVector<nLibraryKinds::sKindObject>();

  cSyscallLocker registry;
  QMutexLocker lock(&mMutex);
  // Asked again under the mutex, as another thread may have started an action since the first,
  // unlocked look.
  if (mState != IDLE) return QLatin1String(ONGOING_TEXT);
  const QString error = ReadLibraryFile(path);
  if (!error.isEmpty()) return error;
  // ApplyLibraryEntry: the n-th object of a kind takes the n-th item of that kind (a
  // crossover entry's way n onto way n; one object per kind otherwise).
  mTargets.assign(mItems.size(), {});
  // Counts the objects met so far per kind; a quint8 kind always fits the 256 slots. For the
  // second object of kind 6, wanted is 1: the first item of kind 6 lowers it to 0 and is passed
  // over, the next one is taken. Items of other kinds do not touch wanted, since the kind is
  // compared first.
  int seen[256] = {};
  for (int k = 0; k < objects.size(); ++k) {
    const quint8 kind = objects[k].kind;
    int wanted = seen[kind]++;
    for (size_t i = 0; i < mItems.size(); ++i) {
      if (mItems[i].kind != kind || wanted-- != 0) continue;
      mTargets[i].push_back(PathOf(channel, objects[k].name));
      if (k < partners.size()) mTargets[i].push_back(PathOf(channel, partners[k].name));
      break;
    }
  }
  // The first seek goes to the first target of item 0, so without one the action ends here, still
  // idle, and the caller gets no error text.
  if (mTargets.empty() || mTargets[0].empty()) {
    mItems.clear();
    mTargets.clear();
    return QString();
  }
  SetState(RECALLING);
  mActionType = type;
  mActionName = name;
  mItemIndex = 0;
  mTargetIndex = 0;
  SeekCurrent();
  return QString();
}

// Fills the plan's items and drops old targets with them, so that the two never describe different
// files. The type found in the file is not passed on; the recall keeps the type it was asked for.
QString cLibraryManager::ReadLibraryFile(const QString& path) {
  int type = NUMBER_OF_LIBRARY_ENTRY_TYPES;
  mItems.clear();
  mTargets.clear();
  return nLibraryFile::Read(path, mItems, type);
}

bool cLibraryManager::WriteLibraryFile() {
  const bool written = nLibraryFolders::WriteEntry(cFileLocations::UserLibraryPath(), mActionType, mActionName, mItems);
  // Sent even when the write was refused. The type travels as an argument because EndAction resets
  // mActionType before the queued slot runs.
  emit StoreCompleteSignal(mActionType);
  return written;
}

// Signals only when idle turns to busy or back, so a store switching between seeking and waiting
// stays quiet. The signal goes out with mMutex held; busy() reads the atomic state and can be
// called from a slot without locking.
void cLibraryManager::SetState(int state) {
  const bool wasBusy = mState != IDLE;
  mState = state;
  if (wasBusy != (state != IDLE)) emit busyChanged();
}

void cLibraryManager::SeekCurrent() {
  // A store has one target per item; only a recall steps through several.
  const QByteArray& path = mTargets[mItemIndex][mState == RECALLING ? mTargetIndex : 0];
  SeekObject(path.constData());
}

// Resetting the asked connection and handle keeps a late reply from matching. The state changes
// last, so busyChanged is sent when nothing of the old plan is left.
void cLibraryManager::EndAction() {
  mItems.clear();
  mTargets.clear();
  mItemIndex = 0;
  mTargetIndex = 0;
  mAskedConnection = INVALID_CONNECTION_ID;
  mAskedHandle = INVALID_HANDLE;
  mActionType = NUMBER_OF_LIBRARY_ENTRY_TYPES;
  SetState(IDLE);
}

// Continues the action after a seek, successful or not. A store asks the found object for its data
// and then waits for the reply; a recall sends its data and seeks the next target at once, without
// waiting for one.
void cLibraryManager::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  QMutexLocker lock(&mMutex);
  const bool found = connectionId != INVALID_CONNECTION_ID && handle != INVALID_HANDLE;
  if (mState == STORE_SEEKING) {
    if (!found) {
      // The item stays without data, as a recall skips a missing target.
      ERR_TRACE("Library store: %s not found", path ? path : "");
      StoreReplyReceived();
      return;
    }
    // Remembered before the request goes out, since EntrypointMessage accepts a reply only from
    // this connection and handle.
    mAskedConnection = connectionId;
    mAskedHandle = handle;
    SetState(STORE_WAITING);
    SendBytes(connectionId, handle, M_ALL_GET_CURRENT_STORE, nullptr, 0);
    return;
  }
  // A seek answer that arrives while idle or while a store waits for data belongs to no step and
  // is ignored.
  if (mState != RECALLING) return;
  const nLibraryFile::sItem& item = mItems[mItemIndex];
  // An item stored without data, or a target that was not found, is skipped and the recall carries
  // on.
  if (found && !item.data.isEmpty())
    SendBytes(connectionId, handle, M_ALL_SET_CURRENT_STORE, reinterpret_cast<const UBYTE*>(item.data.constData()),
              VX_NET_DATA_SCALE(item.data.size()));
  NextRecallTarget();
}

// Goes through the targets of an item, then to the next item that has any. With 2, 0 and 1 targets
// the order is item 0 target 0, item 0 target 1, item 2 target 0, then the end.
void cLibraryManager::NextRecallTarget() {
  if (++mTargetIndex < mTargets[mItemIndex].size()) {
    SeekCurrent();
    return;
  }
  mTargetIndex = 0;
  for (++mItemIndex; mItemIndex < mItems.size(); ++mItemIndex)
    if (!mTargets[mItemIndex].empty()) {
      SeekCurrent();
      return;
    }
  EndAction();
}

// Completes one item whether data came, the reply failed or the object was not found, so a store
// cannot stall on one object and the file may hold items without data.
void cLibraryManager::StoreReplyReceived() {
  mAskedConnection = INVALID_CONNECTION_ID;
  mAskedHandle = INVALID_HANDLE;
  if (++mItemIndex < mItems.size()) {
    SetState(STORE_SEEKING);
    SeekCurrent();
    return;
  }
  // The write needs the items, name and type that EndAction clears.
  WriteLibraryFile();
  EndAction();
}

void cLibraryManager::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) {
    // Released at the end of this block, before the base class call below: QMutex is not
    // recursive, and FoundObject locks it again.
    QMutexLocker lock(&mMutex);
    if (mState == STORE_WAITING && message.mConnectionId == mAskedConnection && message.mSource == mAskedHandle) {
      // A failed or empty reply leaves the item without data. QByteArray copies the bytes, so the
      // item does not depend on the message's buffer.
      if (message.mMethod == M_REPLY_OK && message.GetLength() > 0)
        mItems[mItemIndex].data = QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()),
                                             int(message.GetLength()));
      StoreReplyReceived();
      return;
    }
    // Find answers come from a router (source 0); anything else is no answer of ours.
    if (message.mSource != 0) {
      DIAG_TRACE("Library manager: stray answer from 0x%X, ConnId: %d", message.mSource, int(message.mConnectionId));
      return;
    }
  }
  cSeekObject::EntrypointMessage(message);
}

void cLibraryManager::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  // Called before locking, so that a FoundObject call made from it could take mMutex.
  cSeekObject::ConnectionTerminated(connectionId, lostComms);
  QMutexLocker lock(&mMutex);
  // Only a store waiting for data depends on one particular connection; the other states wait for
  // a seek answer. The store ends without writing, so an existing entry of that name stays as it
  // is.
  if (mState != STORE_WAITING || connectionId != mAskedConnection) return;
  ERR_TRACE("Library store of %s abandoned: the unit's connection ended", mActionName.toUtf8().constData());
  EndAction();
}
