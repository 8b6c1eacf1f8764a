/*
 * Checks whether recalling a target scene would lead back to the host scene, by a depth-first walk
 * over the units. Run makes a searcher, whose constructor seeks the target's scene manager;
 * FoundObject then asks for the scene, EntrypointMessage gathers the replies, and Finish wakes the
 * thread in Wait. After Close, ExtractScene hands the stored recalls to SearchRecall, which calls
 * Run again for a scene not seen yet. A status other than LS_NO_LOOP in the shared sSearch stops
 * the walk.
 */
#include "EmbeddedLoopSearcher.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <atomic>

#include "Syscall.h"
#include "Trace.h"

namespace nEmbeddedRecall {

const char* const NON_ZMX_TEXT = "Embedded Recall sequence contains non-ZMX unit(s).";
const char* const TOO_DEEP_TEXT = "Embedded Recall sequence too deep to check.";

namespace {
std::atomic<int> gLiveSearchers{0};
}  // namespace

int LiveSearchers() { return gLiveSearchers.load(); }

cLoopSearcher::cLoopSearcher(const char* name, const std::string& hostPrefix, UWORD hostScene,
                             const std::string& targetPrefix, UWORD targetScene, sSearch* search)
    : cSeekObject(name, 1, false, 0),
      mHostPrefix(hostPrefix),
      mHostScene(hostScene),
      mTargetPrefix(targetPrefix),
      mTargetScene(targetScene),
      mSearch(search),
      mTargetPath(targetPrefix + nEmbeddedRecallScene::UNIT_SCENE_MANAGER) {
  ++gLiveSearchers;
  // mDone is set along with the status, so Wait returns at once and ExtractScene walks nothing.
  if (mTargetPrefix == mHostPrefix && mTargetScene == mHostScene) {
    mSearch->mStatus = LS_LOOP_DETECTED;
    mDone = true;
    return;
  }
  // Set before the seek, as FoundObject drops an answer that comes while mSeeking is false.
  mSeeking = true;
  SeekObject(mTargetPath.c_str());
}

cLoopSearcher::~cLoopSearcher() { --gLiveSearchers; }

void cLoopSearcher::Finish() {
  mDone = true;
  mDoneCondition.wakeAll();
}

bool cLoopSearcher::IsDone() {
  QMutexLocker lock(&mMutex);
  return mDone;
}

void cLoopSearcher::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  QMutexLocker lock(&mMutex);
  if (mClosed) return;
  if (handle == INVALID_HANDLE) {
    ERR_TRACE("Could not find unit scene manager: %s", path ? path : "");
    mSearch->mStatus = LS_ERROR;
    mSeeking = false;
    Finish();
    return;
  }
  if (!mSeeking) {
    ERR_TRACE("Spurious SeekObject - FoundObject");
    return;
  }
  mConnectionId = connectionId;
  mHandle = handle;
  mSeeking = false;
  mFetch.Begin();
  // High byte first: scene 300 goes out as 1, 44.
  const UBYTE bytes[2] = {UBYTE(mTargetScene >> 8), UBYTE(mTargetScene)};
  SendBytes(mConnectionId, mHandle, nEmbeddedRecallScene::M_DOWNLOAD, bytes, 2);
  mAwaiting = true;
}

void cLoopSearcher::EntrypointMessage(cVIDurMessage& message) {
  const bool fromSceneManager = mHandle != INVALID_HANDLE && message.mConnectionId == mConnectionId &&
                                message.mSource == mHandle &&
                                (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL);
  if (!fromSceneManager) {
    // Passed on before mMutex is taken: the mutex is not recursive and FoundObject locks it too.
    cSeekObject::EntrypointMessage(message);
    return;
  }
  QMutexLocker lock(&mMutex);
  if (mClosed || !mAwaiting) return;
  if (message.mMethod == M_REPLY_FAIL) {
    mAwaiting = false;
    mSearch->mStatus = LS_WARNING;
    mSearch->mMessage = QStringLiteral("Failed to fetch data for Unit ") + QString::fromLocal8Bit(mTargetPrefix.c_str()) +
                        QStringLiteral(" Preset ") + QString::number(int(mTargetScene) + 1);
    Finish();
    return;
  }
  switch (mFetch.Reply(message)) {
    case nEmbeddedRecallScene::cSceneFetch::MORE:
      return;
    case nEmbeddedRecallScene::cSceneFetch::COMPLETE:
      mAwaiting = false;
      Finish();
      return;
    case nEmbeddedRecallScene::cSceneFetch::REFUSED:
      mAwaiting = false;
      mSearch->mStatus = LS_WARNING;
      mSearch->mMessage = QStringLiteral("Failed to fetch data for Unit ") +
                          QString::fromLocal8Bit(mTargetPrefix.c_str()) + QStringLiteral(" Preset ") +
                          QString::number(int(mTargetScene) + 1);
      Finish();
      return;
  }
}

void cLoopSearcher::Wait() {
  QMutexLocker lock(&mMutex);
  // One deadline covers the whole loop, so spurious wake-ups do not lengthen the wait.
  QDeadlineTimer deadline(WAIT_MS);
  while (!mDone && !deadline.hasExpired()) mDoneCondition.wait(&mMutex, deadline);
}

void cLoopSearcher::Close() {
  QMutexLocker lock(&mMutex);
  mClosed = true;
}

void cLoopSearcher::ExtractScene() {
  if (mSearch->mStatus != LS_NO_LOOP) return;
  nEmbeddedRecallScene::ForEachRecall(mFetch.Scene().mData, [this](const nEmbeddedRecallScene::sRecall& recall) {
    if (recall.mVersion == nEmbeddedRecallScene::RECORD_VERSION) {
      // A local recall is relative to the unit that stores it, so it resolves to the target's
      // prefix and not to the host's.
      const std::string prefix = recall.mUnit == nEmbeddedRecallScene::LOCAL_UNIT
                                     ? mTargetPrefix
                                     : std::string(recall.mUnit.constData()) + "/";
      SearchRecall(prefix, recall.mScene);
    } else {
      ERR_TRACE("Unknown Embedded Patch Recall Get/Set Version %d", int(recall.mVersion));
      mSearch->mStatus = LS_ERROR;
    }
    return mSearch->mStatus == LS_NO_LOOP;
  });
}

void cLoopSearcher::SearchRecall(const std::string& prefix, UWORD scene) {
  if (prefix == mHostPrefix && scene == mHostScene) {
    mSearch->mStatus = LS_LOOP_DETECTED;
    return;
  }
  const QList<sUnit> units = mSearch->mFoundUnits ? mSearch->mFoundUnits() : QList<sUnit>();
  // A unit absent from the found list is still followed; a listed one of another kind ends the
  // search with a warning.
  for (const sUnit& unit : units) {
    if (unit.unitName.toLocal8Bit().toStdString() + "/" != prefix) continue;
    if (unit.findString != QLatin1String(ZMX_FIND)) {
      mSearch->mStatus = LS_WARNING;
      mSearch->mMessage = QLatin1String(NON_ZMX_TEXT);
      return;
    }
    break;
  }
  // Keeps a cycle that does not pass through the host from recursing until the depth limit: with
  // host A, B recalling C and C recalling B, the second visit to B returns here.
  if (mSearch->mFetched.count({prefix, scene}) != 0) return;
  Run(mHostPrefix, mHostScene, prefix, scene, mSearch);
}

void cLoopSearcher::Run(const std::string& hostPrefix, UWORD hostScene, const std::string& targetPrefix,
                        UWORD targetScene, sSearch* search) {
  if (search->mDepth >= MAX_DEPTH) {
    search->mStatus = LS_WARNING;
    search->mMessage = QLatin1String(TOO_DEEP_TEXT);
    return;
  }
  // Recorded before the fetch, so that nested searchers already find this scene in the set.
  search->mFetched.insert({targetPrefix, targetScene});
  // The count is taken before construction: with none alive the first searcher is number 0 and the
  // one nested in it 1, which keeps the names within one chain apart.
  const QString text = QString::asprintf(SEARCHER_NAME, int(UBYTE(LiveSearchers())));
  const QByteArray name = search->mObjectName ? search->mObjectName(text) : text.toLatin1();
  tOwned<cLoopSearcher> searcher;
  {
    // Held for construction alone: replies are taken under this lock, so waiting with it held
    // would keep them out.
    cSyscallLocker lock;
    searcher.reset(new cLoopSearcher(name.constData(), hostPrefix, hostScene, targetPrefix, targetScene, search));
  }
  ++search->mDepth;
  if (search->mWait)
    search->mWait(*searcher);
  else
    searcher->Wait();
  {
    cSyscallLocker lock;
    searcher->Close();
  }
  searcher->ExtractScene();
  searcher.reset();
  --search->mDepth;
}

}  // namespace nEmbeddedRecall
