#pragma once
// The custom-control configuration manager's worker: it copies the layout file to sync
// clients, builds and sends each runner's reduced copy in chunks, remembers which
// layouts each runner was given, and tells runners when a scene change alters that.
// The manager calls it on the syscall thread; files are read and replies sent on the
// worker's own thread. Locks: queue lock over queue and quit flag; scene lock over the
// current scene; selection lock over the selection map, the only lock ever taken while
// the file lock is held.
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

#include "LayoutFile.h"
#include "VIDurMessage.h"

namespace CustomController {

// Layouts last sent to one runner: normal layouts A and B, screensavers C and D; -1 = none.
struct sLayoutSelection {
  qint32 mSlot[4] = {-1, -1, -1, -1};
  bool operator==(const sLayoutSelection& other) const {
    for (int s = 0; s < 4; ++s)
      if (mSlot[s] != other.mSlot[s]) return false;
    return true;
  }
  bool operator!=(const sLayoutSelection& other) const { return !(*this == other); }
};

// (connection id, runner handle cut to 16 bits).
struct sRunnerKey {
  UWORD mConnectionId;
  UWORD mHandle;
  bool operator==(const sRunnerKey& other) const {
    return mConnectionId == other.mConnectionId && mHandle == other.mHandle;
  }
};

struct sLayoutSelectionHash {
  size_t operator()(const sRunnerKey& key) const { return size_t(key.mConnectionId ^ (key.mHandle << 1)); }
};

struct sRunnerInformItem {
  UWORD mConnectionId = 0;
  ULONG mRunnerHandle = 0;
  UBYTE mDeviceType = 0;
  QString mUserName;
};

struct sQueueItem {
  virtual ~sQueueItem() = default;
};

struct sReplyQueueItem : sQueueItem {
  cVIDurMessage mReply;
  bool mFull = false;
  UBYTE mDeviceType = 0;
  QString mUserName;
  std::set<qint32> mHeldIds;
};

struct sSceneChangedQueueItem : sQueueItem {
  QList<sRunnerInformItem> mRunners;
  UWORD mScene = 0;
  QString mSceneName;
  ULONG mSourceHandle = 0;
};

enum eDeviceType : UBYTE { DEVICE_DESKTOP = 0, DEVICE_PHONE = 1, DEVICE_TABLET = 2 };

const int CHUNK_SIZE = 32000;
const VX_NET_DATA_SCALE M_LAYOUTS_CHANGED = 260;

// The layouts for a runner, first come first served, before priorities.
sLayoutSelection ChooseLayouts(const QVector<sLayoutInfo>& layouts, UBYTE deviceType, const QString& userName,
                               UWORD scene, const QString& sceneName);
bool DoesLayoutDataMatch(const sLayoutInfo& layout, UBYTE deviceType, const QString& userName, UWORD scene,
                         const QString& sceneName);
// Keeps a stored layout against a fresh choice of lower priority, or against none when
// its priority is above 1.
sLayoutSelection ApplyPriorities(const QVector<sLayoutInfo>& layouts, const sLayoutSelection& fresh,
                                 const sLayoutSelection& stored);

class cReplyWorkerThread : public QThread {
public:
  // fileLock may be null: the file is then read without a lock.
  cReplyWorkerThread(UWORD scene, UWORD unused, const QString& filePath, QMutex* fileLock);
  ~cReplyWorkerThread() override;

  void AddFullReplyToQueue(const cVIDurMessage& reply);
  void AddRunnerReplyToQueue(const cVIDurMessage& reply, UBYTE deviceType, const QString& userName,
                             const std::set<qint32>& heldIds);
  void SetCurrentSceneNumberAndName(UWORD scene, const QString& name, const QList<sRunnerInformItem>& runners,
                                    ULONG sourceHandle);
  void AddSceneChangedQueueItem(const QList<sRunnerInformItem>& runners, UWORD scene, const QString& name,
                                ULONG sourceHandle);
  // The file was replaced: its layout indices mean nothing any more.
  void UpdatedConfigFile();
  // The connection ended: its runners' selections go.
  void ForgetConnection(UWORD connectionId);
  void Quit();

  sLayoutSelection GetMatchingLayoutSelection(const QVector<sLayoutInfo>& layouts, const sRunnerInformItem& runner);
  sLayoutSelection StoredSelection(UWORD connectionId, ULONG handle);

  // Test hook: runs on the worker thread between reading the layouts and building a
  // runner copy, with the file lock held.
  void SetAfterLayoutsReadHook(std::function<void()> hook) { mAfterLayoutsReadHook = std::move(hook); }

protected:
  void run() override;

private:
  void Append(std::unique_ptr<sQueueItem> item);
  void SendFullConfigData(sReplyQueueItem& item);
  void SendRunnerConfigData(sReplyQueueItem& item);
  void SendSceneChange(sSceneChangedQueueItem& item);
  void CurrentScene(UWORD& scene, QString& name);
  QVector<sLayoutInfo> ReadLayoutsLocked(sLayoutFilePositions* positions);

  std::deque<std::unique_ptr<sQueueItem>> mQueue;
  QMutex mQueueLock;
  QWaitCondition mQueueSignal;
  bool mQuit = false;
  QMutex mSceneLock;
  UWORD mCurrentScene;
  QString mCurrentSceneName;
  QString mFilePath;
  QMutex* mFileLock;
  QMutex mSelectionLock;
  std::unordered_map<sRunnerKey, sLayoutSelection, sLayoutSelectionHash> mSelections;
  std::function<void()> mAfterLayoutsReadHook;
};

}  // namespace CustomController
