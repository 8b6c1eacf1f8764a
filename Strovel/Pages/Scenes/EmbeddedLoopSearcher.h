#pragma once
// Whether a new embedded recall would close a loop: each searcher fetches one scene from
// one unit's "Unit Scene Manager" and follows the embedded recalls stored in it, depth
// first, each with a nested searcher. All searchers of one search share its state: the
// status, the message, the (prefix, scene) pairs already fetched (none is fetched twice)
// and the depth (at most MAX_DEPTH searchers at once).
//
// A searcher is made, destroyed and walked on the GUI thread; it is made and destroyed
// under the registry lock, and its replies are taken under that lock until Close, so a
// reply after the wait reaches no deleted object and changes no scene being walked.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "EmbeddedRecallScene.h"
#include "SeekObject.h"
#include "UnitFinder.h"

namespace nEmbeddedRecall {
Q_NAMESPACE
QML_NAMED_ELEMENT(EmbeddedRecall)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "Enum definitions only")
enum eLoopSearcherStatus { LS_NO_LOOP = 0, LS_WARNING = 1, LS_LOOP_DETECTED = 2, LS_ERROR = 3 };
Q_ENUM_NS(eLoopSearcherStatus)

constexpr int WAIT_MS = 5000;
constexpr int MAX_DEPTH = 64;
constexpr const char* SEARCHER_NAME = "Embedded Loop Searcher %d";
constexpr const char* ZMX_FIND = "Vosker Find";
extern const char* const NON_ZMX_TEXT;    // "Embedded Recall sequence contains non-ZMX unit(s)."
extern const char* const TOO_DEEP_TEXT;   // "Embedded Recall sequence too deep to check."

class cLoopSearcher;

struct sSearch {
  eLoopSearcherStatus mStatus = LS_NO_LOOP;
  QString mMessage;
  std::set<std::pair<std::string, UWORD>> mFetched;
  int mDepth = 0;
  // The network object name of a searcher from its text.
  std::function<QByteArray(const QString&)> mObjectName;
  // The units found on the network, in the finder's order.
  std::function<QList<sUnit>()> mFoundUnits;
  // How a step waits for its fetch to end; unset: Wait (at most WAIT_MS). The step is
  // closed when it returns, whatever has arrived.
  std::function<void(cLoopSearcher&)> mWait;
};

// Searchers alive in this process.
int LiveSearchers();

class cLoopSearcher : public cSeekObject {
 public:
  // Under the registry lock. A target equal to the host is a loop at once, without traffic.
  cLoopSearcher(const char* name, const std::string& hostPrefix, UWORD hostScene, const std::string& targetPrefix,
                UWORD targetScene, sSearch* search);
  ~cLoopSearcher() override;

  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void EntrypointMessage(cVIDurMessage& message) override;

  // Not under the registry lock: waits at most WAIT_MS for the fetch to end.
  void Wait();
  // Under the registry lock: no reply is taken after this.
  void Close();
  // After Close: walks what was received, following each recall.
  void ExtractScene();
  bool IsDone();

  // Makes, waits for, walks and destroys one searcher (the registry lock is taken here).
  static void Run(const std::string& hostPrefix, UWORD hostScene, const std::string& targetPrefix, UWORD targetScene,
                  sSearch* search);

 private:
  void SearchRecall(const std::string& prefix, UWORD scene);
  void Finish();

  std::string mHostPrefix;
  UWORD mHostScene;
  std::string mTargetPrefix;
  UWORD mTargetScene;
  sSearch* mSearch;
  std::string mTargetPath;
  bool mSeeking = false;
  bool mAwaiting = false;
  bool mClosed = false;
  UWORD mConnectionId = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mHandle = INVALID_HANDLE;
  nEmbeddedRecallScene::cSceneFetch mFetch;
  QMutex mMutex;
  QWaitCondition mDoneCondition;
  bool mDone = false;
};

}  // namespace nEmbeddedRecall
