#pragma once
// The engine of scene capture and recall. A capture asks each object of the action queue
// for its status (method 11), one at a time; a recall sends each stored record back to
// its object (method 14, or 10 for the undo and current-settings scenes) without waiting
// for answers. A five-state machine tells what each reply means:
//
//   state \ event   0 fail    1 OK      2 add     3 remove  4 recall  5 continue
//   0 idle          0, A1     0, A1     0, A3     0, A5     3, A7     0, A12
//   1 finding       0, A10    2, A2     1, A3     1, A1     1, A1     1, A0
//   2 waiting       0, A13    0, A14    2, A3     2, A1     2, A1     2, A0
//   3 pre-recall    3, A1     3, A9     3, A1     3, A1     3, A1     4, A8
//   4 recalling     4, A11    4, A9     4, A1     4, A1     4, A1     0, A6
//
// The scenes, their storage and the objects to capture come from the derived class.
#include <deque>
#include <string>

#include "Scene.h"
#include "SceneRows.h"
#include "SeekObject.h"

class cSceneStorageManagerBase;
struct sMessageWriter;

enum SceneObjectAction : ULONG {
  ADD_OBJECT_TO_SCENE_ACTION = 0,
  MANUAL_SCENE_UPDATE_ACTION = 1,
  AUTO_START_ACTION = 2,
  AUTO_SCOPE_UPDATE_ACTION = 3,
  AUTO_STOP_ACTION = 4,
};

struct sSceneObjectInfo {
  ULONG mRequesterHandle;
  UWORD mRequesterConnectionId;
  UWORD mScene;
  char mName[cSceneData::NAME_SIZE];
  UBYTE mSendStoredStatus;
  UBYTE mRelativeUpdate;
  ULONG mAction;
};

class cSceneManager : public cSeekObject {
public:
  enum eState { IDLE = 0, FINDING = 1, WAITING = 2, PRE_RECALL = 3, RECALLING = 4 };
  enum eEvent { EVENT_FAIL = 0, EVENT_OK = 1, EVENT_ADD = 2, EVENT_REMOVE = 3, EVENT_RECALL = 4, EVENT_CONTINUE = 5 };
  enum eSceneUpdateMode { RELATIVE_UPDATE = 0, ABSOLUTE_UPDATE = 1, NO_UPDATE_MODE = 2 };
  enum eSceneUpdateScope { MANUAL_SCOPE = 0, AUTO_SCOPE = 1, NO_SCOPE = 2 };

  // Methods.
  static const VX_NET_DATA_SCALE M_ADD_OBJECT = sSceneManagerRows::METHOD_ADD_OBJECT;
  static const VX_NET_DATA_SCALE M_REMOVE_OBJECTS = sSceneManagerRows::METHOD_REMOVE_OBJECTS;
  static const VX_NET_DATA_SCALE M_CAPTURE = sSceneManagerRows::METHOD_CAPTURE;
  static const VX_NET_DATA_SCALE M_DELETE = sSceneManagerRows::METHOD_DELETE;
  static const VX_NET_DATA_SCALE M_GET_HEADER = sSceneManagerRows::METHOD_GET_HEADER;
  static const VX_NET_DATA_SCALE M_DOWNLOAD = sSceneManagerRows::METHOD_DOWNLOAD;
  static const VX_NET_DATA_SCALE M_GET_OBJECT = sSceneManagerRows::METHOD_GET_OBJECT;
  static const VX_NET_DATA_SCALE M_UPLOAD = sSceneManagerRows::METHOD_UPLOAD;
  static const VX_NET_DATA_SCALE M_UPLOAD_MESSAGE = sSceneManagerRows::METHOD_UPLOAD_MESSAGE;
  static const VX_NET_DATA_SCALE M_COPY = sSceneManagerRows::METHOD_COPY;
  static const VX_NET_DATA_SCALE M_PASTE = sSceneManagerRows::METHOD_PASTE;
  static const VX_NET_DATA_SCALE M_REMOVE_EMBEDDED_RECALL = sSceneManagerRows::METHOD_REMOVE_EMBEDDED_RECALL;
  static const VX_NET_DATA_SCALE M_SET_NAME = sSceneManagerRows::METHOD_SET_NAME;
  static const VX_NET_DATA_SCALE M_SET_DESCRIPTION = sSceneManagerRows::METHOD_SET_DESCRIPTION;
  static const VX_NET_DATA_SCALE M_SET_LOCKED = sSceneManagerRows::METHOD_SET_LOCKED;
  static const VX_NET_DATA_SCALE M_RECALL_UNDO = sSceneManagerRows::METHOD_RECALL_UNDO;
  static const VX_NET_DATA_SCALE M_LOOPBACK_TEST = sSceneManagerRows::METHOD_LOOPBACK_TEST;
  static const VX_NET_DATA_SCALE M_RELATIVE_MODE = sSceneManagerRows::METHOD_RELATIVE_MODE;
  static const VX_NET_DATA_SCALE M_ABSOLUTE_MODE = sSceneManagerRows::METHOD_ABSOLUTE_MODE;
  static const VX_NET_DATA_SCALE M_MANUAL_SCOPE = sSceneManagerRows::METHOD_MANUAL_SCOPE;
  static const VX_NET_DATA_SCALE M_AUTO_SCOPE = sSceneManagerRows::METHOD_AUTO_SCOPE;
  static const VX_NET_DATA_SCALE M_APPLY_UPDATE = sSceneManagerRows::METHOD_APPLY_UPDATE;
  static const VX_NET_DATA_SCALE M_CANCEL_UPDATE = sSceneManagerRows::METHOD_CANCEL_UPDATE;
  static const VX_NET_DATA_SCALE M_FORGET_PREVIOUS = sSceneManagerRows::METHOD_FORGET_PREVIOUS;
  // Parameters.
  static const VX_NET_DATA_SCALE RECALL = sSceneManagerRows::PARAMETER_RECALL;
  static const VX_NET_DATA_SCALE EMBEDDED_RECALL = sSceneManagerRows::PARAMETER_EMBEDDED_RECALL;
  static const VX_NET_DATA_SCALE RECALL_COMPLETE = sSceneManagerRows::PARAMETER_RECALL_COMPLETE;
  static const VX_NET_DATA_SCALE HEADER_CHANGED = sSceneManagerRows::PARAMETER_HEADER_CHANGED;
  static const VX_NET_DATA_SCALE CURRENT_SCENE = sSceneManagerRows::PARAMETER_CURRENT_SCENE;
  static const VX_NET_DATA_SCALE LAST_EMBEDDED_RECALL = sSceneManagerRows::PARAMETER_LAST_EMBEDDED_RECALL;
  static const VX_NET_DATA_SCALE QUEUE_LENGTH = sSceneManagerRows::PARAMETER_QUEUE_LENGTH;
  static const VX_NET_DATA_SCALE UPDATE_SCOPE = sSceneManagerRows::PARAMETER_UPDATE_SCOPE;
  static const VX_NET_DATA_SCALE UPDATE_SCOPE_2 = sSceneManagerRows::PARAMETER_UPDATE_SCOPE_2;
  static const VX_NET_DATA_SCALE SYNC_CONSTANT = sSceneManagerRows::PARAMETER_SYNC_CONSTANT;
  static const VX_NET_DATA_SCALE STORED_RECALL_STARTING = sSceneManagerRows::PARAMETER_STORED_RECALL_STARTING;
  static const VX_NET_DATA_SCALE BULK_HEADERS = sSceneManagerRows::PARAMETER_BULK_HEADERS;
  // Action ticks an object has to answer its action before it counts as refused. Every
  // captured object is local: its answer is queued before the second tick after the
  // request at the latest.
  static const int REPLY_TIMEOUT_TICKS = 10;

  cSceneManager(const char* name, cSceneStorageManagerBase* storage, UWORD cacheSize);
  ~cSceneManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;
  void FoundObject(const char* name, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  void SceneRecall(UWORD scene);

  int GetState() const { return mState; }
  UWORD GetCurrentScene() const { return mCurrentScene; }
  UWORD GetSceneNumber() const { return mSceneSceneNumber; }
  size_t GetActionQueueLength() const { return mActionQueue.size(); }
  bool IsCaptureInProgress() const { return mCaptureInProgress; }

protected:
  virtual bool GetTrackEmbeddedRecalls() const { return false; }
  virtual cSceneHeader& SceneHeader() = 0;
  virtual const cSceneHeader& SceneHeader() const = 0;
  virtual cSceneData& SceneData() = 0;
  virtual const cSceneData& SceneData() const = 0;
  virtual cSceneHeader& UploadSceneHeader() = 0;
  virtual cSceneData& UploadSceneData() = 0;
  virtual void SceneRecallComplete();
  virtual void AddAllObjectsToSceneQueue(sSceneObjectInfo& info) = 0;
  virtual void SetRecallFilters() = 0;
  virtual void UpdatemScene(UWORD scene) = 0;
  virtual void SavemScene() = 0;
  virtual void ResetmScene() = 0;
  virtual void CopymSceneToUndoScene() = 0;
  virtual void CopymSceneToUpdateScene() = 0;
  virtual void SavemUploadScene(UWORD scene) = 0;
  virtual bool DoPreRecallWork() { return false; }
  virtual void ContinuePreRecallWork() {}
  virtual void RemoveEmbeddedSceneRecall(cVIDurMessage&) {}
  virtual void SceneDownload(cVIDurMessage& message) = 0;
  virtual void DownloadSceneData(UWORD scene, cSceneData& data) = 0;
  virtual void SendCurrentSettings() = 0;
  virtual void SceneSetName(UWORD scene, std::string& name) = 0;
  virtual void SceneSetDescription(UWORD scene, std::string& description) = 0;
  virtual void SceneSetLocked(UWORD scene, bool locked) = 0;
  virtual void CopyScene(cVIDurMessage& message) = 0;
  virtual void PasteScene(cVIDurMessage& message) = 0;
  virtual bool ExtractSceneRecallFilters(cVIDurMessage& message) = 0;
  virtual void StoreUpdateSceneBase() = 0;
  virtual void LogRecallScene(UWORD scene) = 0;
  // Whether the derived class overrides DoPreRecallWork.
  virtual bool HasPreRecallWork() const { return false; }

  void ProcessEvent(int event, cVIDurMessage* message);
  // Header of scene: mScene's when it is the working scene, else the stored one.
  void ReadHeader(UWORD scene, cSceneHeader& header);
  // Informs 4100, except for the scenes kept in memory.
  void InformHeaderChanged(UWORD scene);
  void CaptureAllObjects(UWORD scene);
  void ReplyToRequester(ULONG handle, UWORD connectionId, VX_NET_DATA_SCALE method);
  void DeleteScene(UWORD scene);
  void SetCurrentScene(UWORD scene);
  // The pre-recall self message ends: back to the record loop.
  void ResumeRecall();

  cSceneStorageManagerBase* mStorage;
  UWORD mSceneSceneNumber;
  bool mSceneChanged;
  ULONG mRequesterHandle;
  UWORD mRequesterConnectionId;
  ULONG mRecallCursor;
  bool mPreRecallWork;
  UWORD mCurrentScene;
  UWORD mPreviousScene;
  std::deque<sSceneObjectInfo> mActionQueue;
  bool mCaptureInProgress;
  bool mUpdateInProgress;
  int mUpdateScope;
  int mUpdateMode;

private:
  void RunAction(int action, int event, int oldState, cVIDurMessage* message);
  void ExamineQueue();
  void ExamineQueueOnce();
  void SendHeadAction();
  void ObjectAcknowledged(cVIDurMessage* message);
  void ObjectRefused();
  void DropHeadAndExamine();
  void AddStatusToScene(const sSceneObjectInfo& entry, const cVIDurMessage& reply);
  void QueueObject(cVIDurMessage& message);
  void RemoveObjects(cVIDurMessage& message);
  void RecallNextRecord();
  // Sends the record at the cursor to handle and moves past it; false when the loop must
  // wait (pre-recall work).
  bool SendRecordStatus(UWORD connectionId, VX_NET_DATA_SCALE handle);
  void NextQueuedRecall();
  bool PackStoredStatus(UWORD scene, const char* name, cVIDurMessage& message);
  void Upload(cVIDurMessage& message);
  void EndUpload();
  void BulkHeaders(cVIDurMessage& message);
  void ObjectDownload(cVIDurMessage& message);
  void SetManualScope(cVIDurMessage& message);
  void SetAutoScope(cVIDurMessage& message);
  void ApplyUpdate(cVIDurMessage& message);
  void AutoScopeUpdate();
  void CancelUpdate(cVIDurMessage* message);
  void QueueAll(ULONG handle, UWORD connectionId, UWORD scene, ULONG action);
  void InformScope();
  bool IsLocked(UWORD scene);

  int mState;
  cVIDurMessage mOutMessage;
  UWORD mScopeOwner;
  bool mSeeking;
  VX_NET_DATA_SCALE mFoundHandle;
  UWORD mFoundConnectionId;
  bool mRecallRequestedByParameter;
  UWORD mLastExternalRecall;
  std::deque<UWORD> mRecallQueue;
  std::deque<UWORD> mUpdateScenes;
  UBYTE mTransferStage;
  UWORD mUploadTarget;
  bool mUploadInProgress;
  ULONG mUploadPosition;
  ULONG mUploadLength;
  bool mLoopbackTest;
  ULONG mLastReportedCount;
  int mTickCounter;
  bool mExamining;
  bool mExamineAgain;
  int mWaitTicks;
};
