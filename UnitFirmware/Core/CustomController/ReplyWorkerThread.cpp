/*
 * Answers layout file requests from a queue, one item at a time, on a thread of its own. Callers
 * append items under the queue lock; run() takes them off and works with no queue lock held, so
 * callers are not blocked while a file is copied. A runner copy selects layouts by user, device
 * and scene, weighs them against the runner's stored selection, and stores the result. A scene
 * change repeats that selection and sends a notice to each runner whose result differs from what
 * is stored.
 */
#include "ReplyWorkerThread.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cstring>

#include "Syscall.h"
#include "Trace.h"

namespace CustomController {

namespace {

enum eSlot { SLOT_A = 0, SLOT_B = 1, SLOT_C = 2, SLOT_D = 3 };

// Takes the file lock when there is one.
class cFileLockHold {
public:
  // A null lock makes the whole object a no-op, which is how a worker built without a file lock
  // runs.
  explicit cFileLockHold(QMutex* lock) : mLock(lock) {
    if (mLock) mLock->lock();
  }
  ~cFileLockHold() {
    if (mLock) mLock->unlock();
  }
  cFileLockHold(const cFileLockHold&) = delete;
  cFileLockHold& operator=(const cFileLockHold&) = delete;

private:
  QMutex* mLock;
};

// Slots hold -1 for none, and a stored index may lie past the end of a shorter list, so slot
// values pass through here before they index the vector.
bool IsLayout(const QVector<sLayoutInfo>& layouts, qint32 index) { return index >= 0 && index < layouts.size(); }

// The four leading bytes hold this chunk's index and the index of the last one, so a receiver can
// tell when the copy is complete. Ten bytes of payload give a message length of 14. The reply is
// copied first, which leaves the caller's message unchanged for the next chunk.
void SendChunk(const cVIDurMessage& reply, int index, int last, const char* bytes, qint64 length) {
  cVIDurMessage chunk(reply);
  chunk.SetLength(VX_NET_DATA_SCALE(length + 4));
  chunk.SetDataBufferUWORD(UWORD(index), 0);
  chunk.SetDataBufferUWORD(UWORD(last), 2);
  if (length > 0) std::memcpy(chunk.GetDataBuffer() + 4, bytes, size_t(length));
  SyscallSendMessage(chunk);
}

void SendFailure(const cVIDurMessage& reply) {
  cVIDurMessage failure(reply);
  failure.SetLength(0);
  failure.mMethod = M_REPLY_FAIL;
  SyscallSendMessage(failure);
}

bool MissingOrEmpty(const QString& path) {
  const QFileInfo info(path);
  return !info.exists() || info.size() == 0;
}

// Opens the file for a copy; otherwise answers the reply (one empty chunk for a missing
// or empty file, a failure when it cannot be opened) and is false.
bool OpenForReply(QFile& file, const cVIDurMessage& reply) {
  if (MissingOrEmpty(file.fileName())) {
    // Index 0 of last 0 marks a complete reply without payload, so the requester gets an answer
    // instead of waiting.
    SendChunk(reply, 0, 0, nullptr, 0);
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open custom controller config file");
    SendFailure(reply);
    return false;
  }
  return true;
}

// A copy that ended before its last chunk.
void FailShortCopy(const cVIDurMessage& reply, qint64 sent, qint64 last, bool atEnd) {
  ERR_TRACE("Problem sending file %d %d %d", int(sent), int(last), int(atEnd));
  SendFailure(reply);
}

}  // namespace

// User, device and scene must all agree. The device flags are tested only for the three known
// types; the scene test comes last and is skipped for a layout that covers all scenes.
bool DoesLayoutDataMatch(const sLayoutInfo& layout, UBYTE deviceType, const QString& userName, UWORD scene,
                         const QString& sceneName) {
  if (!layout.mAllUsers && !layout.mUsers.contains(userName)) return false;
  switch (deviceType) {
    case DEVICE_DESKTOP:
      if (!layout.mDesktop) return false;
      break;
    case DEVICE_PHONE:
      if (!layout.mPhone) return false;
      break;
    case DEVICE_TABLET:
      if (!layout.mTablet) return false;
      break;
    // An unlisted device type is not filtered: user and scene alone decide.
    default:
      break;
  }
  return layout.mAllScenes || SceneInSceneString(layout.mScenes, scene, sceneName);
}

// File order decides, because a slot once filled is not overwritten. If layout 0 has orientation 1
// and layout 1 has orientation 0, layout 0 takes pair[1] and layout 1 gets only pair[0]. The slots
// store mIndex, which later code uses as a position in the same vector.
sLayoutSelection ChooseLayouts(const QVector<sLayoutInfo>& layouts, UBYTE deviceType, const QString& userName,
                               UWORD scene, const QString& sceneName) {
  sLayoutSelection choice;
  for (const sLayoutInfo& layout : layouts) {
    if (!DoesLayoutDataMatch(layout, deviceType, userName, scene, sceneName)) continue;
    qint32* pair = choice.mSlot + (layout.mScreensaver ? SLOT_C : SLOT_A);
    // pair[0]: the orientation of value 2, pair[1]: that of value 1.
    switch (layout.mOrientation) {
      case 0:
        for (int s = 0; s < 2; ++s)
          if (pair[s] < 0) pair[s] = layout.mIndex;
        break;
      case 1:
        if (pair[1] < 0) pair[1] = layout.mIndex;
        break;
      case 2:
        if (pair[0] < 0) pair[0] = layout.mIndex;
        break;
      default:
        break;
    }
  }
  return choice;
}

// A larger mPriority wins and a tie goes to the fresh choice: stored 3 against fresh 2 keeps the
// stored layout, 2 against 2 does not. With no fresh choice, a stored layout of priority 2 stays
// and one of priority 1 goes. The stored layout is not matched against the scene again here.
sLayoutSelection ApplyPriorities(const QVector<sLayoutInfo>& layouts, const sLayoutSelection& fresh,
                                 const sLayoutSelection& stored) {
  sLayoutSelection result = fresh;
  for (int s = 0; s < 4; ++s) {
    const qint32 old = stored.mSlot[s];
    if (!IsLayout(layouts, old)) continue;
    const qint32 now = fresh.mSlot[s];
    if (IsLayout(layouts, now)) {
      if (layouts[now].mPriority < layouts[old].mPriority) result.mSlot[s] = old;
    } else if (layouts[old].mPriority > 1) {
      result.mSlot[s] = old;
    }
  }
  return result;
}

cReplyWorkerThread::cReplyWorkerThread(UWORD scene, UWORD /*unused*/, const QString& filePath, QMutex* fileLock)
    : mCurrentScene(scene), mFilePath(filePath), mFileLock(fileLock) {}

// The thread must have ended before the members go, since run() uses them. It empties the queue
// before it returns, so items are left here when, for example, the thread was never started.
cReplyWorkerThread::~cReplyWorkerThread() {
  Quit();
  wait();
  QMutexLocker locker(&mQueueLock);
  if (!mQueue.empty()) ERR_TRACE("Queue not empty on destruction");
  mQueue.clear();
}

// Pushing and waking under the queue lock means the worker cannot miss the signal between finding
// the queue empty and starting to wait.
void cReplyWorkerThread::Append(std::unique_ptr<sQueueItem> item) {
  QMutexLocker locker(&mQueueLock);
  mQueue.push_back(std::move(item));
  mQueueSignal.wakeAll();
}

void cReplyWorkerThread::AddFullReplyToQueue(const cVIDurMessage& reply) {
  auto item = std::make_unique<sReplyQueueItem>();
  item->mReply = reply;
  item->mFull = true;
  Append(std::move(item));
}

void cReplyWorkerThread::AddRunnerReplyToQueue(const cVIDurMessage& reply, UBYTE deviceType,
                                               const QString& userName, const std::set<qint32>& heldIds) {
  auto item = std::make_unique<sReplyQueueItem>();
  item->mReply = reply;
  item->mDeviceType = deviceType;
  item->mUserName = userName;
  // Resources with these ids are left out of the copy that the worker builds.
  item->mHeldIds = heldIds;
  Append(std::move(item));
}

void cReplyWorkerThread::SetCurrentSceneNumberAndName(UWORD scene, const QString& name,
                                                      const QList<sRunnerInformItem>& runners, ULONG sourceHandle) {
  {
    QMutexLocker locker(&mSceneLock);
    mCurrentScene = scene;
    mCurrentSceneName = name;
  }
  // Queued after the scene is stored, so the worker finds at least this scene when it handles the
  // item. The scene lock is already released, which keeps the two locks from nesting.
  AddSceneChangedQueueItem(runners, scene, name, sourceHandle);
}

void cReplyWorkerThread::AddSceneChangedQueueItem(const QList<sRunnerInformItem>& runners, UWORD scene,
                                                  const QString& name, ULONG sourceHandle) {
  auto item = std::make_unique<sSceneChangedQueueItem>();
  item->mRunners = runners;
  item->mScene = scene;
  item->mSceneName = name;
  item->mSourceHandle = sourceHandle;
  QMutexLocker locker(&mQueueLock);
  // Only the latest scene change matters.
  for (auto it = mQueue.begin(); it != mQueue.end();) {
    // Replies keep their place and order; only waiting scene changes are dropped. One that the
    // worker has already taken off the queue still runs to its end.
    if (dynamic_cast<sSceneChangedQueueItem*>(it->get())) {
      it = mQueue.erase(it);
    } else {
      ++it;
    }
  }
  mQueue.push_back(std::move(item));
  mQueueSignal.wakeAll();
}

void cReplyWorkerThread::UpdatedConfigFile() {
  QMutexLocker locker(&mSelectionLock);
  // Until its next copy each runner now reads as four times -1, so no old layout can win by
  // priority.
  mSelections.clear();
}

// Without this, a later connection given the same id would inherit the old selections.
void cReplyWorkerThread::ForgetConnection(UWORD connectionId) {
  QMutexLocker locker(&mSelectionLock);
  for (auto it = mSelections.begin(); it != mSelections.end();) {
    if (it->first.mConnectionId == connectionId)
      it = mSelections.erase(it);
    else
      ++it;
  }
}

void cReplyWorkerThread::Quit() {
  QMutexLocker locker(&mQueueLock);
  // run() looks at this flag only when the queue is empty, so items queued before the call are
  // still answered.
  mQuit = true;
  mQueueSignal.wakeAll();
}

// Both values are copied under one lock, so a number is never paired with another scene's name.
void cReplyWorkerThread::CurrentScene(UWORD& scene, QString& name) {
  QMutexLocker locker(&mSceneLock);
  scene = mCurrentScene;
  name = mCurrentSceneName;
}

sLayoutSelection cReplyWorkerThread::StoredSelection(UWORD connectionId, ULONG handle) {
  QMutexLocker locker(&mSelectionLock);
  // An unknown runner gets a new entry with all slots at -1. The handle is cut to 16 bits exactly
  // as where the selection is written; the two must stay alike or lookups would miss.
  return mSelections[sRunnerKey{connectionId, UWORD(handle)}];
}

// The scene lock is released before the selection lock is taken. Nothing is stored here, so asking
// for a selection does not change what the runner counts as having.
sLayoutSelection cReplyWorkerThread::GetMatchingLayoutSelection(const QVector<sLayoutInfo>& layouts,
                                                                const sRunnerInformItem& runner) {
  UWORD scene = 0;
  QString sceneName;
  CurrentScene(scene, sceneName);
  const sLayoutSelection fresh = ChooseLayouts(layouts, runner.mDeviceType, runner.mUserName, scene, sceneName);
  return ApplyPriorities(layouts, fresh, StoredSelection(runner.mConnectionId, runner.mRunnerHandle));
}

// The caller must already hold the file lock, if there is one. A missing, empty or unreadable file
// gives an empty list, not an error.
QVector<sLayoutInfo> cReplyWorkerThread::ReadLayoutsLocked(sLayoutFilePositions* positions) {
  QFile file(mFilePath);
  if (MissingOrEmpty(mFilePath) || !file.open(QIODevice::ReadOnly)) return {};
  return ReadLayouts(file, positions);
}

void cReplyWorkerThread::run() {
  for (;;) {
    std::unique_ptr<sQueueItem> item;
    {
      QMutexLocker locker(&mQueueLock);
      // A loop, because a wait can end without an item: Quit() wakes the thread too, and wakeups
      // may be spurious.
      while (mQueue.empty()) {
        if (mQuit) return;
        mQueueSignal.wait(&mQueueLock);
      }
      item = std::move(mQueue.front());
      mQueue.pop_front();
    }
    if (auto* reply = dynamic_cast<sReplyQueueItem*>(item.get())) {
      if (reply->mFull)
        SendFullConfigData(*reply);
      else
        SendRunnerConfigData(*reply);
    } else if (auto* scene = dynamic_cast<sSceneChangedQueueItem*>(item.get())) {
      SendSceneChange(*scene);
    }
  }
}

void cReplyWorkerThread::SendFullConfigData(sReplyQueueItem& item) {
  cFileLockHold hold(mFileLock);
  QFile file(mFilePath);
  if (!OpenForReply(file, item.mReply)) return;
  // Rounds up without an extra chunk for exact multiples: 64000 bytes give last = 1, 64001 give 2.
  // The file is not empty here, as OpenForReply has answered that case.
  const qint64 last = (file.size() - 1) / CHUNK_SIZE;
  qint64 sent = 0;
  for (qint64 i = 0; i <= last && !file.atEnd(); ++i) {
    const QByteArray bytes = file.read(CHUNK_SIZE);
    if (bytes.isEmpty()) break;
    SendChunk(item.mReply, int(i), int(last), bytes.constData(), bytes.size());
    ++sent;
  }
  // The last index went out with the first chunk, so a copy that stops early must end in a failure
  // or the receiver would wait for the rest.
  if (sent != last + 1) FailShortCopy(item.mReply, sent, last, file.atEnd());
}

void cReplyWorkerThread::SendRunnerConfigData(sReplyQueueItem& item) {
  // One hold for the whole copy: the layouts chosen, the copy and the stored selection
  // all come from the same version of the file.
  cFileLockHold hold(mFileLock);
  QFile file(mFilePath);
  if (!OpenForReply(file, item.mReply)) return;
  sLayoutFilePositions positions;
  const QVector<sLayoutInfo> layouts = ReadLayouts(file, &positions);
  if (mAfterLayoutsReadHook) mAfterLayoutsReadHook();

  sRunnerInformItem runner;
  runner.mConnectionId = item.mReply.mConnectionId;
  runner.mRunnerHandle = item.mReply.mDestination;
  runner.mDeviceType = item.mDeviceType;
  runner.mUserName = item.mUserName;
  const sLayoutSelection selection = GetMatchingLayoutSelection(layouts, runner);

  bool rootOk = false;
  // The root tag is needed again for the closing tag in the tail. A failure is traced and the copy
  // goes on.
  const QString root = GetTopLevelTag(file, &rootOk);
  if (!rootOk) ERR_TRACE("Problem getting top level tag");

  // Sets, because one layout of orientation 0 can fill two slots and layouts can share resources;
  // each must appear once in the copy.
  std::set<int> wanted;
  std::set<qint32> required;
  for (qint32 index : selection.mSlot) {
    if (!IsLayout(layouts, index)) continue;
    wanted.insert(index);
    required.insert(layouts[index].mResourceIds.begin(), layouts[index].mResourceIds.end());
  }
  for (qint32 held : item.mHeldIds) required.erase(held);

  QByteArray head = AddUnitIpAddressesAndRemovePasswords(GetDataUpToLayouts(file));
  head += LAYOUTS_OPEN;
  head += GetLayoutInfoFromStartOfLayouts(file, positions.mLayoutsLine, wanted);
  head += LAYOUTS_CLOSE;
  {
    QMutexLocker locker(&mSelectionLock);
    // Later scene changes compare against this entry to decide whether the runner needs a notice.
    mSelections[sRunnerKey{runner.mConnectionId, UWORD(runner.mRunnerHandle)}] = selection;
  }
  head += RESOURCES_OPEN;
  const QByteArray tail = QByteArray(RESOURCES_CLOSE) + "</" + root.toUtf8() + ">";

  qint64 resourceLength = 0;
  // Only positions and lengths are gathered, so the total is known before the first chunk without
  // keeping the resource data in memory.
  const QVector<sResourceLine> resources =
      GetResourceSeekPositionsAndLength(file, positions.mAfterLayouts, required, resourceLength);
  const qint64 total = head.size() + resourceLength + tail.size();
  // With a head of 30000, resources of 40000 and a tail of 100 the total is 70100, so last is 2
  // and the chunks carry 32000, 32000 and 6100 bytes.
  const qint64 last = (total - 1) / CHUNK_SIZE;

  // The copy is head, resource lines (each re-read at its position), tail, cut into chunks.
  int part = 0;        // 0 head, 1 + r resource r, then the tail
  qint64 offset = 0;   // within the current part
  bool shortRead = false;
  auto partLength = [&](int p) -> qint64 {
    if (p == 0) return head.size();
    if (p <= resources.size()) return resources[p - 1].mLength;
    return tail.size();
  };
  const int parts = resources.size() + 2;
  QByteArray chunk;
  qint64 sent = 0;
  for (qint64 i = 0; i <= last && !shortRead; ++i) {
    chunk.clear();
    while (chunk.size() < CHUNK_SIZE && part < parts) {
      // Takes what fits in the chunk or what is left of the part, whichever is less. With a head
      // of 30000, the first chunk takes all of it and then 2000 bytes of the next part, if that
      // has as many.
      const qint64 take = qMin<qint64>(CHUNK_SIZE - chunk.size(), partLength(part) - offset);
      if (part == 0) {
        chunk.append(head.constData() + offset, int(take));
      } else if (part <= resources.size()) {
        const QByteArray bytes =
            file.seek(resources[part - 1].mPosition + offset) ? file.read(take) : QByteArray();
        // The total and last index are already fixed, so a short piece would shift everything
        // after it. The unfinished chunk is dropped and the copy fails.
        if (bytes.size() != take) {
          shortRead = true;
          break;
        }
        chunk += bytes;
      } else {
        chunk.append(tail.constData() + offset, int(take));
      }
      offset += take;
      if (offset == partLength(part)) {
        ++part;
        offset = 0;
      }
    }
    if (shortRead) break;
    SendChunk(item.mReply, int(i), int(last), chunk.constData(), chunk.size());
    ++sent;
  }
  if (sent != last + 1) FailShortCopy(item.mReply, sent, last, file.atEnd());
}

// The file lock covers only the read, not the matching or sending. If the layouts cannot be read,
// the new selection is empty and runners with a stored layout are told of a change.
void cReplyWorkerThread::SendSceneChange(sSceneChangedQueueItem& item) {
  QVector<sLayoutInfo> layouts;
  {
    cFileLockHold hold(mFileLock);
    layouts = ReadLayoutsLocked(nullptr);
  }
  for (const sRunnerInformItem& runner : item.mRunners) {
    const sLayoutSelection now = GetMatchingLayoutSelection(layouts, runner);
    // The stored selection is left as it is, so a runner that does not fetch a new copy is told
    // again at the next scene change that still differs.
    if (now == StoredSelection(runner.mConnectionId, runner.mRunnerHandle)) continue;
    cVIDurMessage notice(0);
    notice.mConnectionId = runner.mConnectionId;
    notice.mDestination = runner.mRunnerHandle;
    notice.mSource = item.mSourceHandle;
    notice.mMethod = M_LAYOUTS_CHANGED;
    SyscallSendMessage(notice);
  }
}

}  // namespace CustomController
