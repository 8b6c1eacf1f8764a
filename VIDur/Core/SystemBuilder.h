#pragma once
// "VIDur System Builder": makes and removes parameter links described by path. Link
// commands are queued and worked through one at a time: find the source, find the
// destination, then ask the objects to add (or remove) each other on their inform lists.
#include <QMutex>
#include <QRecursiveMutex>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "SeekObject.h"
#include "Syscall.h"
#include "VIDurTypes.h"

struct sParameterLinkingCommand {
  typedef std::function<void(const sParameterLinkingCommand&)> tNotFoundCallback;

  sParameterLinkingCommand();
  sParameterLinkingCommand(const sParameterLinkingCommand& other);
  // Copies every field but the queue link.
  sParameterLinkingCommand& operator=(const sParameterLinkingCommand& other);

  // Copy a path, cut to 127 characters; false when it had to be cut.
  bool SetSourcePath(const char* path);
  bool SetDestinationPath(const char* path);

  VX_NET_DATA_SCALE mSourceParameter;
  VX_NET_DATA_SCALE mDestinationParameter;
  char mSourcePath[MAX_OBJECT_PATH_LENGTH + 1];
  char mDestinationPath[MAX_OBJECT_PATH_LENGTH + 1];
  bool mDataGram;
  bool mSync;
  bool mRemove;
  bool mBidirect;
  void* mContext;
  tNotFoundCallback mNotFoundCallback;
  sParameterLinkingCommand* mNext;
};

enum eSystemBuilderEvent {
  SB_EVENT_OBJECT_FOUND = 0,
  SB_EVENT_FIND_AGAIN = 1,
  SB_EVENT_NEXT_COMMAND = 2,
};

enum eSystemBuilderState {
  SB_STATE_IDLE = 0,
  SB_STATE_SEEKING_SOURCE = 1,
  SB_STATE_SEEKING_DESTINATION = 2,
};

enum eSystemBuilderAction {
  SB_ACTION_NONE = 0,
  SB_ACTION_ERROR = 1,
  SB_ACTION_FIND_SOURCE = 2,
  SB_ACTION_STORE_SOURCE_FIND_DESTINATION = 3,
  SB_ACTION_FIND_DESTINATION = 4,
  SB_ACTION_STORE_DESTINATION_MAKE_LINK = 5,
};

struct sSystemBuilderFSMEntry {
  UBYTE mNextState;
  UBYTE mAction;
};

class cSystemBuilder : public cSeekObject {
public:
  // A find without an answer for this many action ticks (10 s) drops its command.
  static constexpr ULONG FIND_TIMEOUT_TICKS = 500;
  // Indexed by state * 3 + event.
  static const sSystemBuilderFSMEntry FSM[9];

  cSystemBuilder(const char* name, int numberOfParameters, UWORD cacheSize,
                 cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour behaviour,
                 cConnectionTerminatedBehaviourDelegate* delegate);
  ~cSystemBuilder() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void ClearObjectCache(UWORD connectionId) override;
  bool TryCacheFind(const char* path, UWORD& connectionId, VX_NET_DATA_SCALE& handle) override;
  void AddObjectToCache(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  virtual void EnterBusy();
  virtual void ExitBusy();

  // Any thread.
  void AddLinkCommandToList(const sParameterLinkingCommand& command, bool bidirect);
  sParameterLinkingCommand GetHead();
  void AbortAllLinksAndExitbusy();
  // Two diagnostics describing the command being worked on. Safe from any thread, also
  // under the router's queue lock.
  void ReportCurrentLinkAsAnError();

  bool IsBusy() const { return mBusy.load(); }
  ULONG GetRequestedCount() const { return mRequestedCount.load(); }
  ULONG GetMadeCount() const { return mMadeCount.load(); }
  ULONG GetQueuedCount() const { return mQueuedCount.load(); }
  int GetState() const { return mState; }

  void ProcessEvent(eSystemBuilderEvent event, UWORD connectionId, VX_NET_DATA_SCALE handle);
  void ObjectNotFound(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle, bool quiet);
  void NextLinkingCommand();
  void FindSource();
  void FindDestination();
  void StoreSource(UWORD connectionId, VX_NET_DATA_SCALE handle);
  void StoreDestination(UWORD connectionId, VX_NET_DATA_SCALE handle);
  void MakeLink();
  void RemoveLink();
  bool CheckParamHeadForTerminatedUnit(UWORD connectionId);

private:
  // What ReportCurrentLinkAsAnError prints; kept under its own leaf lock.
  struct sLinkReport {
    bool mValid;
    VX_NET_DATA_SCALE mSourceParameter;
    VX_NET_DATA_SCALE mDestinationParameter;
    char mSourcePath[MAX_OBJECT_PATH_LENGTH + 1];
    char mDestinationPath[MAX_OBJECT_PATH_LENGTH + 1];
    bool mDataGram;
    bool mSync;
    bool mRemove;
    bool mBidirect;
  };

  void StartFind(const char* path);
  // Stops waiting for the pending find; its answer may still come and is then dropped.
  void AbandonPendingFind();
  bool TakeLateAnswer(const cVIDurMessage& message);
  // Takes the head off the queue and deletes it.
  void PopHead();
  void CountFinished();
  void UpdateLinkReport();
  void SendInformListRequest(VX_NET_DATA_SCALE method, UWORD targetConnectionId, VX_NET_DATA_SCALE targetHandle,
                             UWORD subscriberConnectionId, VX_NET_DATA_SCALE subscriberHandle,
                             VX_NET_DATA_SCALE subscriberMethod, VX_NET_DATA_SCALE sourceMethod, bool datagram,
                             bool sync);
  bool HeadNamesEndedHost() const;
  // Both ends of the head command, where local, are still registered objects.
  bool LocalEndsRegistered() const;
  static bool IsRegisteredHandle(VX_NET_DATA_SCALE handle);

  int mState;
  sParameterLinkingCommand* mHead;
  sParameterLinkingCommand* mTail;
  UWORD mSourceConnectionId;
  VX_NET_DATA_SCALE mSourceHandle;
  UWORD mDestinationConnectionId;
  VX_NET_DATA_SCALE mDestinationHandle;
  cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour mBehaviour;
  cConnectionTerminatedBehaviourDelegate* mDelegate;
  bool mReported;
  QRecursiveMutex mBuilderLock;
  std::atomic<ULONG> mQueuedCount;
  std::atomic<bool> mBusy;
  std::atomic<ULONG> mRequestedCount;
  std::atomic<ULONG> mMadeCount;
  std::vector<std::string> mEndedHosts;

  // Pending-find time-out.
  ULONG mFindTicks;
  bool mLateAnswerTaken;
  // Route (host text, empty for local) of each abandoned find whose answer may still come.
  std::vector<std::string> mLateAnswerRoutes;

  QMutex mReportLock;
  sLinkReport mLinkReport;
};

// Queues one link with the program's system builder; traces and does nothing without one.
void QueueParameterLink(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, const char* destinationPath,
                        VX_NET_DATA_SCALE destinationParameter, bool sync, bool bidirect = false,
                        bool datagram = false, bool remove = false,
                        const sParameterLinkingCommand::tNotFoundCallback& notFound = nullptr);
