/*
 * Works through a queue of link commands one at a time, turning two object paths into a request
 * that adds or removes a subscriber. AddLinkCommandToList starts the state machine when the queue
 * was empty; ProcessEvent then finds the source, finds the destination, sends the request and
 * moves to the next command. Answers arrive through FoundObject, and a failed or timed-out find
 * drops the command through ObjectNotFound. The recursive mBuilderLock guards queue and state,
 * because these steps call one another while holding it. Where the registry lock is needed too,
 * GetHead takes it first.
 */
#include "SystemBuilder.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstring>

#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Trace.h"

namespace {
// The same guard type under both Qt majors.
class cRecursiveLocker {
public:
  // The mutex may already be held by this thread: ProcessEvent, FindSource and NextLinkingCommand
  // nest, each with its own locker.
  explicit cRecursiveLocker(QRecursiveMutex& mutex) : mMutex(mutex) { mMutex.lock(); }
  ~cRecursiveLocker() { mMutex.unlock(); }
  cRecursiveLocker(const cRecursiveLocker&) = delete;
  cRecursiveLocker& operator=(const cRecursiveLocker&) = delete;

private:
  QRecursiveMutex& mMutex;
};

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Target must hold MAX_OBJECT_PATH_LENGTH + 1 bytes. A null path is stored as an empty one; a
// longer path is cut to fit and false is returned, with the cut text left in target.
bool CopyPath(char* target, const char* path) {
  if (!path) path = "";
  size_t length = strlen(path);
  strncpy(target, path, MAX_OBJECT_PATH_LENGTH);
  target[MAX_OBJECT_PATH_LENGTH] = '\0';
  return length <= size_t(MAX_OBJECT_PATH_LENGTH);
}

// Host part of a path for matching ended connections: the text before the first "/",
// or the whole path when it has none.
std::string HostOfPath(const char* path) {
  // "Unit1/Gain" gives "Unit1", and "Unit1" alone gives "Unit1" as well, so a path that is only a
  // host name still matches that host.
  const char* slash = strchr(path, '/');
  return slash ? std::string(path, size_t(slash - path)) : std::string(path);
}

// Where the answer to a find of this path comes from: "" for a local name, else the host.
std::string RouteOfPath(const char* path) {
  // "Unit1/Gain" gives "Unit1", but "Gain" gives "", which is how RouteOfAnswer marks a local
  // answer.
  const char* slash = strchr(path, '/');
  return slash ? std::string(path, size_t(slash - path)) : std::string();
}

// Gives an answer the same key that RouteOfPath gave its find, so the two can be compared. A
// remote connection without a host name becomes, for id 7, "#7", which keeps it apart from the
// empty local route.
std::string RouteOfAnswer(const cVIDurMessage& message) {
  if (message.mConnectionId == LOCAL_CONNECTION_ID) return std::string();
  std::string host = NetworkGetHostNameFromConnId(message.mConnectionId);
  if (host.empty()) host = "#" + std::to_string(message.mConnectionId);
  return host;
}

// Bounds the list of abandoned finds; when it is full, AbandonPendingFind gives up the oldest
// entry.
const size_t MAX_LATE_ANSWER_ROUTES = 64;
const size_t MAX_HOST_NAME_LENGTH = 63;
}  // namespace

// ---------------------------------------------------------------------------
// sParameterLinkingCommand

sParameterLinkingCommand::sParameterLinkingCommand()
    : mSourceParameter(0),
      mDestinationParameter(0),
      mDataGram(false),
      mSync(false),
      mRemove(false),
      mBidirect(false),
      mContext(nullptr),
      mNext(nullptr) {
  mSourcePath[0] = '\0';
  mDestinationPath[0] = '\0';
}

// Runs the default constructor first so that mNext is null, since the assignment does not touch
// it.
sParameterLinkingCommand::sParameterLinkingCommand(const sParameterLinkingCommand& other) : sParameterLinkingCommand() {
  *this = other;
}

// Copies everything except mNext: the place in a queue belongs to the command, not to its
// contents, so a copy never points into the builder's list.
sParameterLinkingCommand& sParameterLinkingCommand::operator=(const sParameterLinkingCommand& other) {
  if (this == &other) return *this;
  mSourceParameter = other.mSourceParameter;
  mDestinationParameter = other.mDestinationParameter;
  memcpy(mSourcePath, other.mSourcePath, sizeof(mSourcePath));
  memcpy(mDestinationPath, other.mDestinationPath, sizeof(mDestinationPath));
  mSourcePath[MAX_OBJECT_PATH_LENGTH] = '\0';
  mDestinationPath[MAX_OBJECT_PATH_LENGTH] = '\0';
  mDataGram = other.mDataGram;
  mSync = other.mSync;
  mRemove = other.mRemove;
  mBidirect = other.mBidirect;
  mContext = other.mContext;
  mNotFoundCallback = other.mNotFoundCallback;
  return *this;
}

// False means the path was cut to MAX_OBJECT_PATH_LENGTH; the cut path is stored all the same.
bool sParameterLinkingCommand::SetSourcePath(const char* path) { return CopyPath(mSourcePath, path); }
bool sParameterLinkingCommand::SetDestinationPath(const char* path) { return CopyPath(mDestinationPath, path); }

// ---------------------------------------------------------------------------
// cSystemBuilder

const sSystemBuilderFSMEntry cSystemBuilder::FSM[9] = {
    // idle
    {SB_STATE_IDLE, SB_ACTION_ERROR},
    {SB_STATE_IDLE, SB_ACTION_ERROR},
    {SB_STATE_SEEKING_SOURCE, SB_ACTION_FIND_SOURCE},
    // seeking the source
    {SB_STATE_SEEKING_DESTINATION, SB_ACTION_STORE_SOURCE_FIND_DESTINATION},
    {SB_STATE_SEEKING_SOURCE, SB_ACTION_FIND_SOURCE},
    {SB_STATE_SEEKING_SOURCE, SB_ACTION_FIND_SOURCE},
    // seeking the destination
    {SB_STATE_IDLE, SB_ACTION_STORE_DESTINATION_MAKE_LINK},
    {SB_STATE_SEEKING_DESTINATION, SB_ACTION_FIND_DESTINATION},
    {SB_STATE_SEEKING_SOURCE, SB_ACTION_FIND_SOURCE},
};

// Tick-scanned only to time out a find that is never answered.
cSystemBuilder::cSystemBuilder(const char* name, int numberOfParameters, UWORD cacheSize,
                               cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour behaviour,
                               cConnectionTerminatedBehaviourDelegate* delegate)
    : cSeekObject(name, numberOfParameters, true, cacheSize),
      mState(SB_STATE_IDLE),
      mHead(nullptr),
      mTail(nullptr),
      mSourceConnectionId(INVALID_CONNECTION_ID),
      mSourceHandle(INVALID_HANDLE),
      mDestinationConnectionId(INVALID_CONNECTION_ID),
      mDestinationHandle(INVALID_HANDLE),
      mBehaviour(behaviour),
      mDelegate(delegate),
      mReported(false),
      mQueuedCount(0),
      mBusy(false),
      mRequestedCount(0),
      mMadeCount(0),
      mFindTicks(0),
      mLateAnswerTaken(false) {
  // All zero means no valid report and empty paths, the same state UpdateLinkReport restores when
  // the queue runs empty.
  memset(&mLinkReport, 0, sizeof(mLinkReport));
}

// Commands still queued are deleted without their not-found callbacks being called.
cSystemBuilder::~cSystemBuilder() {
  while (mHead) {
    sParameterLinkingCommand* next = mHead->mNext;
    delete mHead;
    mHead = next;
  }
  mTail = nullptr;
}

void cSystemBuilder::EntrypointMessage(cVIDurMessage& message) {
  cRecursiveLocker locker(mBuilderLock);
  // Replies to abandoned finds are taken out before cSeekObject sees them; otherwise one could be
  // matched to the find now pending and link the wrong object.
  if ((message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) && TakeLateAnswer(message)) return;
  cSeekObject::EntrypointMessage(message);
}

// Drops the current command when its find has stayed unanswered for FIND_TIMEOUT_TICKS ticks. With
// a limit of 3, the first two ticks return early and the third drops the link.
void cSystemBuilder::ActionTick() {
  cRecursiveLocker locker(mBuilderLock);
  if (!mSeekPending || mState == SB_STATE_IDLE || !mHead) return;
  if (++mFindTicks < FIND_TIMEOUT_TICKS) return;

  // Copied because ObjectNotFound moves on to the next command, whose find has a sought path of
  // its own.
  char path[MAX_OBJECT_PATH_LENGTH + 1];
  memcpy(path, mSoughtPath, sizeof(path));
  ERR_TRACE("System builder find timed out after %lu action ticks, dropping link: \"%s\"",
            static_cast<unsigned long>(FIND_TIMEOUT_TICKS), path);
  // Must come before ObjectNotFound, which may start the next find: the route of this one has to
  // be recorded while mSoughtPath still names it.
  AbandonPendingFind();
  ObjectNotFound(path, INVALID_CONNECTION_ID, INVALID_HANDLE, false);
}

void cSystemBuilder::StartFind(const char* path) {
  // Both fields describe the current find only. A tick count carried over from the previous find
  // would time this one out early.
  mFindTicks = 0;
  mLateAnswerTaken = false;
  SeekObject(path);
}

// Gives up the pending find and remembers the route its answer would take, so that TakeLateAnswer
// can recognise the answer if it still comes. Does nothing when no find is pending.
void cSystemBuilder::AbandonPendingFind() {
  if (!mSeekPending) return;
  mSeekPending = false;
  // A find that already had a late answer taken in its place is not counted again, so a
  // lost answer costs at most one more dropped link.
  if (mLateAnswerTaken) return;
  if (mLateAnswerRoutes.size() >= MAX_LATE_ANSWER_ROUTES) mLateAnswerRoutes.erase(mLateAnswerRoutes.begin());
  mLateAnswerRoutes.push_back(RouteOfPath(mSoughtPath));
}

// Returns true when the reply was used up here. If a find of "Unit1/Gain" was abandoned, the list
// holds "Unit1"; the next reply from host Unit1 is dropped and the entry erased, and the reply
// after that goes to the pending find. Routes do not affect one another.
bool cSystemBuilder::TakeLateAnswer(const cVIDurMessage& message) {
  if (mLateAnswerRoutes.empty()) return false;
  // Answers come back in order on each route, so the first answer on a route with an
  // abandoned find belongs to that find.
  std::string route = RouteOfAnswer(message);
  auto it = std::find(mLateAnswerRoutes.begin(), mLateAnswerRoutes.end(), route);
  if (it == mLateAnswerRoutes.end()) return false;
  mLateAnswerRoutes.erase(it);
  mLateAnswerTaken = true;
  DIAG_TRACE("System builder dropped a late find answer, ConnId: %d", int(message.mConnectionId));
  return true;
}

void cSystemBuilder::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  // A delegate, when there is one, decides for each ended connection; mBehaviour is only the
  // fallback. It is asked before this function takes the builder's lock.
  cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour behaviour =
      mDelegate ? mDelegate->GetBehaviour(connectionId, lostComms) : mBehaviour;
  std::string host = NetworkGetHostNameFromConnId(connectionId);
  if (host.size() > MAX_HOST_NAME_LENGTH) host.resize(MAX_HOST_NAME_LENGTH);

  cRecursiveLocker locker(mBuilderLock);
  cSeekObject::ConnectionTerminated(connectionId, lostComms);
  // mEndedHosts is filled only while this call runs; CheckParamHeadForTerminatedUnit compares the
  // head command with it, both below and when FindSource starts a later command.
  if (!host.empty()) mEndedHosts.push_back(host);

  if (behaviour == cConnectionTerminatedBehaviourDelegate::ABORT_ALL_LINKS) {
    AbortAllLinksAndExitbusy();
  } else if (mHead) {
    ClearObjectCache(connectionId);
    // A false result means head commands were removed and the machine left idle, so the next one
    // has to be started here, or the builder marked free. On true, the head does not concern this
    // host and its find goes on undisturbed.
    if (!CheckParamHeadForTerminatedUnit(connectionId)) {
      if (mHead) {
        ProcessEvent(SB_EVENT_NEXT_COMMAND, INVALID_CONNECTION_ID, INVALID_HANDLE);
      } else {
        mState = SB_STATE_IDLE;
        ExitBusy();
      }
    }
  }

  // No answer will come over the ended connection.
  if (!host.empty())
    mLateAnswerRoutes.erase(std::remove(mLateAnswerRoutes.begin(), mLateAnswerRoutes.end(), host),
                            mLateAnswerRoutes.end());
  // Kept any longer, the list would make FindSource drop new links to a host that has connected
  // again.
  mEndedHosts.clear();
}

// Either end is enough: a link needs both objects, so one lost host makes the command useless.
bool cSystemBuilder::HeadNamesEndedHost() const {
  if (!mHead) return false;
  std::string source = HostOfPath(mHead->mSourcePath);
  std::string destination = HostOfPath(mHead->mDestinationPath);
  for (const std::string& host : mEndedHosts)
    if (host == source || host == destination) return true;
  return false;
}

// Returns true when nothing was dropped. It removes commands but starts no find, so the caller
// must start the next command or leave the busy state. The connection id plays no part; the hosts
// come from mEndedHosts.
bool cSystemBuilder::CheckParamHeadForTerminatedUnit(UWORD connectionId) {
  cRecursiveLocker locker(mBuilderLock);
  bool nothingDropped = true;
  // Drop, quietly, every head command that names a host that has just gone away.
  while (mHead && HeadNamesEndedHost()) {
    nothingDropped = false;
    AbandonPendingFind();
    sParameterLinkingCommand* head = mHead;
    if (head->mNotFoundCallback) {
      // The callback gets a copy because it may empty the queue, which would delete the head while
      // it is being used.
      sParameterLinkingCommand copy(*head);
      copy.mNotFoundCallback(copy);
    }
    mState = SB_STATE_IDLE;
    if (mHead != head) continue;  // the callback changed the queue
    // A dropped command counts as finished too, so the queued count still comes down to zero.
    CountFinished();
    PopHead();
    mReported = false;
  }
  (void)connectionId;
  return nothingDropped;
}

void cSystemBuilder::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  cRecursiveLocker locker(mBuilderLock);
  // INVALID_HANDLE is how a search reports that the object does not exist.
  if (handle != INVALID_HANDLE)
    ProcessEvent(SB_EVENT_OBJECT_FOUND, connectionId, handle);
  else
    ObjectNotFound(path, connectionId, handle, false);
}

// Also called from outside the builder (objects destroyed by name): under the builder's lock.
void cSystemBuilder::ClearObjectCache(UWORD connectionId) {
  cRecursiveLocker locker(mBuilderLock);
  cSeekObject::ClearObjectCache(connectionId);
}

bool cSystemBuilder::TryCacheFind(const char* path, UWORD& connectionId, VX_NET_DATA_SCALE& handle) {
  return cSeekObject::TryCacheFind(path, connectionId, handle);
}

void cSystemBuilder::AddObjectToCache(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  cSeekObject::AddObjectToCache(path, connectionId, handle);
}

// Busy lasts from the first command put into an empty queue until the queue is empty again. The
// flag is set with an atomic store, so it can be read without the builder's lock.
void cSystemBuilder::EnterBusy() { mBusy.store(true); }
void cSystemBuilder::ExitBusy() { mBusy.store(false); }

// Queues a copy, so the caller keeps its command; the bidirect argument replaces the command's own
// mBidirect. Only a command that enters an empty queue starts the machine. Later ones just join
// the tail and are reached through NextLinkingCommand.
void cSystemBuilder::AddLinkCommandToList(const sParameterLinkingCommand& command, bool bidirect) {
  cRecursiveLocker locker(mBuilderLock);
  mRequestedCount.fetch_add(1);
  mQueuedCount.fetch_add(1);

  sParameterLinkingCommand* copy = new sParameterLinkingCommand(command);
  copy->mBidirect = bidirect;
  copy->mNext = nullptr;
  bool wasEmpty = (mHead == nullptr);
  if (mTail)
    mTail->mNext = copy;
  else
    mHead = copy;
  mTail = copy;
  if (!wasEmpty) return;

  UpdateLinkReport();
  if (mState != SB_STATE_IDLE) {
    ERR_TRACE("Empty linking list but not idle");
    return;
  }
  // Reached only when a run of commands begins, not for each command queued behind the first.
  ClearObjectCache(INVALID_CONNECTION_ID);
  EnterBusy();
  ProcessEvent(SB_EVENT_NEXT_COMMAND, INVALID_CONNECTION_ID, INVALID_HANDLE);
}

// Returns a copy by value, since the head may be deleted as soon as the locks are released. An
// empty queue gives a default command with empty paths.
sParameterLinkingCommand cSystemBuilder::GetHead() {
  cSyscallLocker registryLocker;
  cRecursiveLocker locker(mBuilderLock);
  return mHead ? sParameterLinkingCommand(*mHead) : sParameterLinkingCommand();
}

// Throws away the whole queue without calling not-found callbacks and without adding to
// mMadeCount. The pending find is abandoned first, so that its answer is not taken for one
// belonging to a later run.
void cSystemBuilder::AbortAllLinksAndExitbusy() {
  cRecursiveLocker locker(mBuilderLock);
  AbandonPendingFind();
  while (mHead) PopHead();
  mQueuedCount.store(0);
  mState = SB_STATE_IDLE;
  mReported = false;
  mSourceConnectionId = mDestinationConnectionId = INVALID_CONNECTION_ID;
  mSourceHandle = mDestinationHandle = INVALID_HANDLE;
  ExitBusy();
}

// Must run whenever the head changes, as AddLinkCommandToList and PopHead do, because
// ReportCurrentLinkAsAnError sees only this copy.
void cSystemBuilder::UpdateLinkReport() {
  QMutexLocker reportLocker(&mReportLock);
  if (!mHead) {
    memset(&mLinkReport, 0, sizeof(mLinkReport));
    return;
  }
  mLinkReport.mValid = true;
  mLinkReport.mSourceParameter = mHead->mSourceParameter;
  mLinkReport.mDestinationParameter = mHead->mDestinationParameter;
  memcpy(mLinkReport.mSourcePath, mHead->mSourcePath, sizeof(mLinkReport.mSourcePath));
  memcpy(mLinkReport.mDestinationPath, mHead->mDestinationPath, sizeof(mLinkReport.mDestinationPath));
  mLinkReport.mDataGram = mHead->mDataGram;
  mLinkReport.mSync = mHead->mSync;
  mLinkReport.mRemove = mHead->mRemove;
  mLinkReport.mBidirect = mHead->mBidirect;
}

void cSystemBuilder::ReportCurrentLinkAsAnError() {
  // Reads a copy kept under a leaf lock: the router calls this under its queue lock, where
  // the builder's lock must not be taken.
  sLinkReport report;
  {
    // Held just for the copy, so that no tracing happens under the lock.
    QMutexLocker reportLocker(&mReportLock);
    report = mLinkReport;
  }
  DIAG_TRACE("mSourcePath = \"%s\", mDestinationPath = \"%s\"", report.mSourcePath, report.mDestinationPath);
  DIAG_TRACE("SourceParam: %d,  DestParam: %d,  Remove: %s,  Sync: %s,  Bidirect: %s,  DataGram: %s,",
             int(report.mSourceParameter), int(report.mDestinationParameter), BoolText(report.mRemove),
             BoolText(report.mSync), BoolText(report.mBidirect), BoolText(report.mDataGram));
}

void cSystemBuilder::ProcessEvent(eSystemBuilderEvent event, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  cRecursiveLocker locker(mBuilderLock);
  int action = -1;
  if (mState >= 0 && mState <= 2 && int(event) >= 0 && int(event) <= 2) {
    // The table has a row of three events for each state. Seeking the source is row 1 and object
    // found is column 0, so index 1 * 3 + 0 = 3 stores the source and looks for the destination.
    const sSystemBuilderFSMEntry& entry = FSM[mState * 3 + int(event)];
    // The new state is set before the action runs, because actions can raise further events: after
    // a link is made the state is already idle when NextLinkingCommand sends the next one.
    mState = entry.mNextState;
    action = entry.mAction;
  }
  switch (action) {
    case SB_ACTION_NONE:
      break;
    case SB_ACTION_ERROR:
      ERR_TRACE("ACTION_ERROR");
      break;
    case SB_ACTION_FIND_SOURCE:
      FindSource();
      break;
    case SB_ACTION_STORE_SOURCE_FIND_DESTINATION:
      StoreSource(connectionId, handle);
      FindDestination();
      break;
    case SB_ACTION_FIND_DESTINATION:
      FindDestination();
      break;
    case SB_ACTION_STORE_DESTINATION_MAKE_LINK:
      StoreDestination(connectionId, handle);
      // A local object found for this command may have gone since (the graph rebuilt
      // while the command waited): the link fails as if it had not been found.
      if (mHead && !LocalEndsRegistered()) {
        char path[MAX_OBJECT_PATH_LENGTH + 1];
        // If both local ends have gone, the source is the one reported.
        const bool sourceGone = mSourceConnectionId == LOCAL_CONNECTION_ID && !IsRegisteredHandle(mSourceHandle);
        memcpy(path, sourceGone ? mHead->mSourcePath : mHead->mDestinationPath, sizeof(path));
        // ObjectNotFound removes this command and starts the next by itself. Going on to
        // NextLinkingCommand as well would remove a second command that was never tried.
        ObjectNotFound(path, INVALID_CONNECTION_ID, INVALID_HANDLE, false);
        break;
      }
      if (mHead && mHead->mRemove)
        RemoveLink();
      else
        MakeLink();
      NextLinkingCommand();
      break;
    default:
      ERR_TRACE("Unhandle action in system builder, %d", action);
      break;
  }
}

// Ends the head command as failed. A callback takes the place of the trace; without one the
// failure is traced once for the command, and not at all for removals or when quiet is set.
void cSystemBuilder::ObjectNotFound(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle, bool quiet) {
  cRecursiveLocker locker(mBuilderLock);
  (void)connectionId;
  (void)handle;
  sParameterLinkingCommand* head = mHead;
  if (!head) {
    mState = SB_STATE_IDLE;
    return;
  }
  if (head->mNotFoundCallback) {
    // The head stays in the queue during the callback, so a link queued from inside it joins the
    // tail and does not start a second find.
    sParameterLinkingCommand copy(*head);
    copy.mNotFoundCallback(copy);
  } else if (!quiet && !head->mRemove && !mReported) {
    DIAG_TRACE("Can't find = \"%s\"", path ? path : "");
    ReportCurrentLinkAsAnError();
    mReported = true;
  }
  mState = SB_STATE_IDLE;
  if (mHead != head) return;  // the callback changed the queue
  CountFinished();
  NextLinkingCommand();
}

// The finished command is removed first because the find and link steps work on mHead. Clearing
// mReported lets the next command trace its own failure.
void cSystemBuilder::NextLinkingCommand() {
  cRecursiveLocker locker(mBuilderLock);
  PopHead();
  mReported = false;
  if (mHead) {
    ProcessEvent(SB_EVENT_NEXT_COMMAND, INVALID_CONNECTION_ID, INVALID_HANDLE);
  } else {
    mState = SB_STATE_IDLE;
    ExitBusy();
  }
}

void cSystemBuilder::FindSource() {
  cRecursiveLocker locker(mBuilderLock);
  // Commands for hosts that have just ended are dropped before a find is spent on them; this can
  // empty the queue, hence the test that follows.
  CheckParamHeadForTerminatedUnit(INVALID_CONNECTION_ID);
  if (!mHead) {
    mState = SB_STATE_IDLE;
    ExitBusy();
    return;
  }
  // ProcessEvent has already set this state, but the check above goes back to idle when it drops a
  // command. Without this line the answer to the find would arrive in the idle state and be an
  // error.
  mState = SB_STATE_SEEKING_SOURCE;
  // Ends found for the previous command must not be taken for ends of this one.
  mSourceConnectionId = mDestinationConnectionId = INVALID_CONNECTION_ID;
  mSourceHandle = mDestinationHandle = INVALID_HANDLE;
  StartFind(mHead->mSourcePath);
}

void cSystemBuilder::FindDestination() {
  cRecursiveLocker locker(mBuilderLock);
  if (!mHead) return;
  StartFind(mHead->mDestinationPath);
}

void cSystemBuilder::StoreSource(UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mSourceConnectionId = connectionId;
  mSourceHandle = handle;
}

void cSystemBuilder::StoreDestination(UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mDestinationConnectionId = connectionId;
  mDestinationHandle = handle;
}

// False as well when there is no router, so a local end then counts as gone.
bool cSystemBuilder::IsRegisteredHandle(VX_NET_DATA_SCALE handle) {
  cRegistryRouter* router = gRegistryRouter;
  return router && router->GetObject(handle) != nullptr;
}

// Only local ends can be looked up in this registry; a remote end passes without a check.
bool cSystemBuilder::LocalEndsRegistered() const {
  if (mSourceConnectionId == LOCAL_CONNECTION_ID && !IsRegisteredHandle(mSourceHandle)) return false;
  if (mDestinationConnectionId == LOCAL_CONNECTION_ID && !IsRegisteredHandle(mDestinationHandle)) return false;
  return true;
}

void cSystemBuilder::MakeLink() {
  cRecursiveLocker locker(mBuilderLock);
  if (!mHead) return;
  // The request goes to the source object and names the destination as subscriber: a change of
  // mSourceParameter is to reach the destination as mDestinationParameter.
  SendInformListRequest(M_OBJECT_ADD_TO_INFORM_LIST, mSourceConnectionId, mSourceHandle, mDestinationConnectionId,
                        mDestinationHandle, mHead->mDestinationParameter, mHead->mSourceParameter, mHead->mDataGram,
                        mHead->mSync);
  CountFinished();
  // The reverse link swaps the ends and their parameters. It is sent with sync false, so only the
  // forward direction asks for it, and the pair counts as one finished command.
  if (mHead->mBidirect)
    SendInformListRequest(M_OBJECT_ADD_TO_INFORM_LIST, mDestinationConnectionId, mDestinationHandle,
                          mSourceConnectionId, mSourceHandle, mHead->mSourceParameter, mHead->mDestinationParameter,
                          mHead->mDataGram, false);
}

void cSystemBuilder::RemoveLink() {
  cRecursiveLocker locker(mBuilderLock);
  if (!mHead) return;
  // The two false flags never leave this side, because a remove request has no bytes for them.
  SendInformListRequest(M_OBJECT_REMOVE_FROM_INFORM_LIST, mSourceConnectionId, mSourceHandle, mDestinationConnectionId,
                        mDestinationHandle, mHead->mDestinationParameter, mHead->mSourceParameter, false, false);
  CountFinished();
  if (mHead->mBidirect)
    SendInformListRequest(M_OBJECT_REMOVE_FROM_INFORM_LIST, mDestinationConnectionId, mDestinationHandle,
                          mSourceConnectionId, mSourceHandle, mHead->mSourceParameter, mHead->mDestinationParameter,
                          false, false);
}

void cSystemBuilder::SendInformListRequest(VX_NET_DATA_SCALE method, UWORD targetConnectionId,
                                           VX_NET_DATA_SCALE targetHandle, UWORD subscriberConnectionId,
                                           VX_NET_DATA_SCALE subscriberHandle, VX_NET_DATA_SCALE subscriberMethod,
                                           VX_NET_DATA_SCALE sourceMethod, bool datagram, bool sync) {
  const bool add = (method == M_OBJECT_ADD_TO_INFORM_LIST);
  // One message object is reused for all requests, so callers must hold the builder's lock, as
  // MakeLink and RemoveLink do.
  cVIDurMessage& request = mRequestMessage;
  request.mConnectionId = targetConnectionId;
  request.mDestination = targetHandle;
  request.mSource = mHandle;
  request.mMethod = method;
  if (NetworkIsConnectionVIDurV2(targetConnectionId)) {
    // A two-byte connection id and three four-byte fields make 14 bytes; an add request has two
    // flag bytes more, 16 in all.
    request.SetLength(add ? 16 : 14);
    request.SetDataBufferUWORD(subscriberConnectionId, 0);
    request.SetDataBufferULONG(subscriberHandle, 2);
    request.SetDataBufferULONG(subscriberMethod, 6);
    request.SetDataBufferULONG(sourceMethod, 10);
    if (add) {
      request.SetDataBufferUBYTE(datagram ? 1 : 0, 14);
      request.SetDataBufferUBYTE(sync ? 1 : 0, 15);
    }
  } else {
    // V1 peers take 16-bit handles and methods.
    request.SetLength(add ? 10 : 8);
    // Four two-byte fields make 8 bytes, or 10 with the flags of an add request. UWORD keeps the
    // low 16 bits, so handles and methods up to 65535 go through unchanged.
    request.SetDataBufferUWORD(subscriberConnectionId, 0);
    request.SetDataBufferUWORD(UWORD(subscriberHandle), 2);
    request.SetDataBufferUWORD(UWORD(subscriberMethod), 4);
    request.SetDataBufferUWORD(UWORD(sourceMethod), 6);
    if (add) {
      request.SetDataBufferUBYTE(datagram ? 1 : 0, 8);
      request.SetDataBufferUBYTE(sync ? 1 : 0, 9);
    }
  }
  SyscallSendMessage(request);
}

void cSystemBuilder::PopHead() {
  if (!mHead) return;
  sParameterLinkingCommand* head = mHead;
  mHead = head->mNext;
  // AddLinkCommandToList decides by mTail whether to append, so a tail left pointing at the
  // deleted command would be written to.
  if (!mHead) mTail = nullptr;
  delete head;
  // Comes after mHead has moved, so that the report describes the new head, or is cleared when
  // none is left. The counters are left to the callers.
  UpdateLinkReport();
}

void cSystemBuilder::CountFinished() {
  // Counts every command that is done with, including those dropped because an object was not
  // found or a host ended.
  mMadeCount.fetch_add(1);
  ULONG queued = mQueuedCount.load();
  // The test keeps the unsigned count from wrapping below zero. Load and store are separate steps,
  // so this relies on the builder's lock, which the callers hold.
  if (queued > 0) mQueuedCount.store(queued - 1);
}

// Unlike QueueControlLink, this also carries the datagram flag and a not-found callback. The
// callback runs later, from the builder and with its lock held, so whatever it captures must live
// until the command is finished.
void QueueParameterLink(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, const char* destinationPath,
                        VX_NET_DATA_SCALE destinationParameter, bool sync, bool bidirect, bool datagram,
                        bool remove, const sParameterLinkingCommand::tNotFoundCallback& notFound) {
  // The global is read once, so the test and the call use the same pointer.
  cSystemBuilder* builder = gSystemBuilder;
  if (builder == nullptr) {
    ERR_TRACE("No system builder to link \"%s\" and \"%s\"", sourcePath, destinationPath);
    return;
  }
  sParameterLinkingCommand command;
  command.SetSourcePath(sourcePath);
  command.mSourceParameter = sourceParameter;
  command.SetDestinationPath(destinationPath);
  command.mDestinationParameter = destinationParameter;
  command.mSync = sync;
  command.mDataGram = datagram;
  command.mRemove = remove;
  command.mNotFoundCallback = notFound;
  builder->AddLinkCommandToList(command, bidirect);
}
