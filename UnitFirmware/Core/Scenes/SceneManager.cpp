/*
 * Captures the state of objects into scenes, recalls it, and moves scenes in and out. Work that
 * needs an object's answer waits in mActionQueue and runs one entry at a time through a
 * table-driven state machine: find the object, send the action, store the result, take the next. A
 * recall uses the same machine but walks the loaded scene's records with mRecallCursor; recalls
 * requested while it is busy wait in mRecallQueue. These jobs share one loaded scene, so a queue
 * entry or recall loads its own first. When the queue runs empty, the capture or update is closed
 * and the scene stored.
 */
#include "Scenes/SceneManager.h"

#include <cstdio>
#include <cstring>

#include "Conversions.h"
#include "MessageReaderWriter.h"
#include "SceneStorageManagerBase.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {

const char* const EMBEDDED_SCENE_RECALL = "Embedded Scene Recall";
const char* const PLAYBACK_MANAGER = "Playback Manager";
const char* const SCENE_CUSTOM_MIDI = "Scene Custom MIDI";
const char* const CUSTOM_IP_SEND = "Custom IP Send";

enum eAction { A0, A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14 };

struct sTransition {
  UBYTE mNext;
  UBYTE mAction;
};

// The row is the state, the column the event, and the cell the next state and the action to run.
// Rows: idle, finding an object, waiting for its answer, work before a recall, sending records.
// Columns: fail, OK, add, remove, recall, continue. OK while finding, for example, goes to waiting
// and runs A2, which sends the head action. The state and event enumerations must keep this order.
const sTransition FSM[5][6] = {
    {{0, A1}, {0, A1}, {0, A3}, {0, A5}, {3, A7}, {0, A12}},
    {{0, A10}, {2, A2}, {1, A3}, {1, A1}, {1, A1}, {1, A0}},
    {{0, A13}, {0, A14}, {2, A3}, {2, A1}, {2, A1}, {2, A0}},
    {{3, A1}, {3, A9}, {3, A1}, {3, A1}, {3, A1}, {4, A8}},
    {{4, A11}, {4, A9}, {4, A1}, {4, A1}, {4, A1}, {0, A6}},
};

// These three are working scenes: changes to their headers are not announced, and a capture or
// update that ends on one sends no final reply.
bool IsMemoryScene(UWORD scene) {
  return scene == UPDATE_SCENE_NUMBER || scene == UNDO_SCENE_NUMBER || scene == CURRENT_SETTINGS_SCENE_NUMBER;
}

// A NUL-terminated name of at most 63 characters at offset, inside the payload.
bool NameAt(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, const char*& name) {
  // The terminator is checked before the text is read, so strlen cannot run past the payload.
  if (offset >= message.GetLength() || !message.HasTerminatedString(offset)) return false;
  name = message.GetDataBufferString(offset);
  return std::strlen(name) < size_t(cSceneData::NAME_SIZE);
}

}  // namespace

cSceneManager::cSceneManager(const char* name, cSceneStorageManagerBase* storage, UWORD cacheSize)
    : cSeekObject(name, 15, true, cacheSize),
      mStorage(storage),
      mSceneSceneNumber(NO_SCENE),
      mSceneChanged(false),
      mRequesterHandle(INVALID_HANDLE),
      mRequesterConnectionId(INVALID_CONNECTION_ID),
      mRecallCursor(0),
      mPreRecallWork(false),
      mCurrentScene(NO_SCENE),
      mPreviousScene(NO_SCENE),
      mCaptureInProgress(false),
      mUpdateInProgress(false),
      mUpdateScope(NO_SCOPE),
      mUpdateMode(NO_UPDATE_MODE),
      mState(IDLE),
      mScopeOwner(INVALID_CONNECTION_ID),
      mSeeking(false),
      mFoundHandle(INVALID_HANDLE),
      mFoundConnectionId(INVALID_CONNECTION_ID),
      mRecallRequestedByParameter(false),
      mLastExternalRecall(NO_SCENE),
      mTransferStage(0),
      mUploadTarget(NO_SCENE),
      mUploadInProgress(false),
      mUploadPosition(0),
      mUploadLength(0),
      mLoopbackTest(false),
      mLastReportedCount(0),
      mTickCounter(0),
      mExamining(false),
      mExamineAgain(false),
      mWaitTicks(0) {}

cSceneManager::~cSceneManager() = default;

// --- Messages

void cSceneManager::EntrypointMessage(cVIDurMessage& message) {
  const UBYTE* p = message.GetDataBuffer();
  switch (message.mMethod) {
    case M_REPLY_OK:
    case M_REPLY_FAIL:
      // In a loopback test the replies to this object's own download request are fed to the
      // upload. While a search is pending, replies go to the search instead.
      if (message.mMethod == M_REPLY_OK && mLoopbackTest && !IsSeekPending()) {
        Upload(message);
      } else if (IsSeekPending()) {
        cSeekObject::EntrypointMessage(message);
      } else if (mState == WAITING && (message.mSource != mFoundHandle || message.mConnectionId != LOCAL_CONNECTION_ID)) {
        // Only the object asked may answer (a late answer of one given up on is not it).
        ERR_TRACE("%s: reply from handle %u dropped while waiting for %u", GetName(), unsigned(message.mSource),
                  unsigned(mFoundHandle));
      } else {
        ProcessEvent(message.mMethod == M_REPLY_OK ? EVENT_OK : EVENT_FAIL, &message);
      }
      return;
    case M_ADD_OBJECT:
      ProcessEvent(EVENT_ADD, &message);
      return;
    case M_REMOVE_OBJECTS:
      ProcessEvent(EVENT_REMOVE, &message);
      return;
    case M_CAPTURE:
      if (!HasPayload(message, 2)) return;
      // The requester is held in a single pair of members until the queue runs empty, so a second
      // capture started now would redirect the first one's answer.
      if (mState != IDLE) {
        Reply(message, M_REPLY_FAIL);
        return;
      }
      mRequesterHandle = message.mSource;
      mRequesterConnectionId = message.mConnectionId;
      CaptureAllObjects(message.GetDataBufferUWORD(0));
      return;
    case M_DELETE: {
      if (!HasPayload(message, 2)) return;
      const UWORD scene = message.GetDataBufferUWORD(0);
      cSceneHeader header;
      ReadHeader(scene, header);
      if (header.locked) {
        Reply(message, M_REPLY_FAIL);
        return;
      }
      Reply(message, M_REPLY_OK);
      DeleteScene(scene);
      return;
    }
    case M_GET_HEADER: {
      if (!HasPayload(message, 2)) return;
      cSceneHeader header;
      ReadHeader(message.GetDataBufferUWORD(0), header);
      header.CreateVIDurMessage(mOutMessage);
      ReplyMessage(message, mOutMessage, M_REPLY_OK);
      return;
    }
    case M_DOWNLOAD:
      if (HasPayload(message, 2)) SceneDownload(message);
      return;
    case M_GET_OBJECT:
      ObjectDownload(message);
      return;
    case M_UPLOAD:
      if (!HasPayload(message, 2)) return;
      mUploadTarget = message.GetDataBufferUWORD(0);
      // Arms the transfer at its header stage; the content follows in M_UPLOAD_MESSAGE. An upload
      // to the current settings is written straight into the loaded scene, so that scene is loaded
      // first, and the unit no longer counts as being on a stored scene.
      mTransferStage = 0;
      mUploadInProgress = true;
      if (mUploadTarget == CURRENT_SETTINGS_SCENE_NUMBER) {
        UpdatemScene(CURRENT_SETTINGS_SCENE_NUMBER);
        SetCurrentScene(NO_SCENE);
      }
      return;
    case M_UPLOAD_MESSAGE:
      Upload(message);
      return;
    case M_COPY:
      if (HasPayload(message, 2)) CopyScene(message);
      return;
    case M_PASTE:
      if (HasPayload(message, 2)) PasteScene(message);
      return;
    case M_REMOVE_EMBEDDED_RECALL:
      if (HasPayload(message, 4)) RemoveEmbeddedSceneRecall(message);
      return;
    case M_SET_NAME:
    case M_SET_DESCRIPTION: {
      if (!HasPayload(message, 3)) return;
      if (!message.HasTerminatedString(2)) {
        ERR_TRACE("%s: unterminated text in method %d dropped", GetName(), int(message.mMethod));
        return;
      }
      const UWORD scene = message.GetDataBufferUWORD(0);
      std::string text = message.GetDataBufferString(2);
      const size_t limit = message.mMethod == M_SET_NAME ? cSceneHeader::NAME_LENGTH : cSceneHeader::DESCRIPTION_LENGTH;
      // Text over the limit is shortened, not refused.
      if (text.size() > limit) text.resize(limit);
      if (IsLocked(scene)) {
        Reply(message, M_REPLY_FAIL);
        return;
      }
      if (message.mMethod == M_SET_NAME)
        SceneSetName(scene, text);
      else
        SceneSetDescription(scene, text);
      Reply(message, M_REPLY_OK);
      InformHeaderChanged(scene);
      return;
    }
    case M_SET_LOCKED:
      if (!HasPayload(message, 3)) return;
      // There is no lock check here, because a locked scene could then not be unlocked.
      SceneSetLocked(message.GetDataBufferUWORD(0), UBYTEToBool(p[2]));
      InformHeaderChanged(message.GetDataBufferUWORD(0));
      return;
    case M_RECALL_UNDO:
      // If the machine is busy the undo recall is queued, but the current scene number goes back
      // at once to the one noted at the last RECALL.
      SceneRecall(UNDO_SCENE_NUMBER);
      SetCurrentScene(mPreviousScene);
      return;
    case M_LOOPBACK_TEST: {
      mLoopbackTest = true;
      // Both requests go to this object. The upload is sent first so that the transfer is armed
      // when the download's replies come in. Scene numbers travel high byte first.
      const UBYTE target[2] = {UBYTE(LOOPBACK_TEST_SCENE_NUMBER >> 8), UBYTE(LOOPBACK_TEST_SCENE_NUMBER)};
      const UBYTE source[2] = {0, 0};
      SendBytes(LOCAL_CONNECTION_ID, GetHandle(), M_UPLOAD, target, 2);
      SendBytes(LOCAL_CONNECTION_ID, GetHandle(), M_DOWNLOAD, source, 2);
      return;
    }
    case M_RELATIVE_MODE:
    case M_ABSOLUTE_MODE:
      if (!HasPayload(message, 1)) return;
      // A zero clears the mode whichever of the two methods carries it.
      mUpdateMode = UBYTEToBool(p[0]) ? (message.mMethod == M_RELATIVE_MODE ? RELATIVE_UPDATE : ABSOLUTE_UPDATE)
                                      : NO_UPDATE_MODE;
      return;
    case M_MANUAL_SCOPE:
      if (HasPayload(message, 1)) SetManualScope(message);
      return;
    case M_AUTO_SCOPE:
      if (HasPayload(message, 1)) SetAutoScope(message);
      return;
    case M_APPLY_UPDATE:
      if (HasPayload(message, 1)) ApplyUpdate(message);
      return;
    case M_CANCEL_UPDATE:
      CancelUpdate(&message);
      return;
    case M_FORGET_PREVIOUS:
      mPreviousScene = NO_SCENE;
      return;
    case RECALL: {
      if (!HasPayload(message, 2)) return;
      const UWORD scene = message.GetDataBufferUWORD(0);
      // Makes NextQueuedRecall announce one more completion when no recall is left waiting.
      mRecallRequestedByParameter = true;
      if (scene != CURRENT_SETTINGS_SCENE_NUMBER) {
        // The undo capture comes before the recall so that it holds the state about to be
        // replaced. It usually leaves the machine busy, in which case SceneRecall below queues the
        // scene and it runs when the capture ends. The requester is cleared because nobody waits
        // for this capture. If the machine is already busy, no new undo state is taken.
        if (mState == IDLE) {
          mRequesterHandle = INVALID_HANDLE;
          mRequesterConnectionId = INVALID_CONNECTION_ID;
          CaptureAllObjects(UNDO_SCENE_NUMBER);
        }
        mPreviousScene = mCurrentScene;
        SetCurrentScene(scene);
      }
      SceneRecall(scene);
      InformOtherObjects(message);
      return;
    }
    case EMBEDDED_RECALL: {
      if (!HasPayload(message, 2)) return;
      const UWORD scene = message.GetDataBufferUWORD(0);
      // Unlike RECALL, this takes no undo capture and leaves mPreviousScene alone; the current
      // scene follows only when tracking of embedded recalls is on.
      mLastExternalRecall = scene;
      InformOwnUWORD(LAST_EMBEDDED_RECALL, scene);
      if (GetTrackEmbeddedRecalls()) SetCurrentScene(scene);
      SceneRecall(scene);
      InformOtherObjects(message);
      return;
    }
    case RECALL_COMPLETE:
      InformOtherObjects(message);
      return;
    case BULK_HEADERS:
      BulkHeaders(message);
      return;
    default:
      cSeekObject::EntrypointMessage(message);
      return;
  }
}

// Brings one object up to date: sourceMethod names the parameter here, and method is the one
// called on the receiver with its present value.
void cSceneManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                    VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case RECALL:
    case CURRENT_SCENE:
      SendUWORD(connectionId, handle, method, mCurrentScene);
      return;
    case LAST_EMBEDDED_RECALL:
      SendUWORD(connectionId, handle, method, mLastExternalRecall);
      return;
    case UPDATE_SCOPE:
    case UPDATE_SCOPE_2:
      SendUBYTE(connectionId, handle, method, UBYTE(mUpdateScope));
      return;
    case SYNC_CONSTANT:
      SendUBYTE(connectionId, handle, method, 2);
      return;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      return;
  }
}

void cSceneManager::ActionTick() {
  // An object that never answers its action must not hold the queue for good.
  if (mState == WAITING && ++mWaitTicks >= REPLY_TIMEOUT_TICKS) {
    ERR_TRACE("No answer from %s, taken as refused",
              mActionQueue.empty() ? "" : mActionQueue.front().mName);
    // The null message marks a failure with no reply behind it. From the waiting state it leads to
    // ObjectRefused, which drops the head and goes on.
    ProcessEvent(EVENT_FAIL, nullptr);
  }
  const ULONG count = ULONG(mActionQueue.size());
  // The first entries after an empty queue are reported at once, later changes on every tenth
  // tick. A queue going from 0 to 40 is announced on that tick; if it is down to 25 ten ticks
  // later, 25 is sent next.
  if (mLastReportedCount == 0) {
    if (count != 0) InformOwnULONG(QUEUE_LENGTH, count);
    mLastReportedCount = count;
    mTickCounter = 0;
    return;
  }
  if (++mTickCounter < 10) return;
  mTickCounter = 0;
  if (count != mLastReportedCount) InformOwnULONG(QUEUE_LENGTH, count);
  mLastReportedCount = count;
}

void cSceneManager::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  if (connectionId == mScopeOwner) {
    // An update belongs to the connection that set its scope, so losing that connection cancels
    // it. The null message means there is nobody to answer.
    if (mUpdateScope != NO_SCOPE || mUpdateMode != NO_UPDATE_MODE) CancelUpdate(nullptr);
    mScopeOwner = INVALID_CONNECTION_ID;
  }
  cSeekObject::ConnectionTerminated(connectionId, lostComms);
}

// Ends a search, and the state decides what the event means: OK sends the head action while
// finding, and sends the record at the cursor during a recall. ExamineQueueOnce also calls this
// directly for a cached object.
void cSceneManager::FoundObject(const char* name, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mSeeking = false;
  if (name == nullptr || connectionId == INVALID_CONNECTION_ID || handle == INVALID_HANDLE) {
    ProcessEvent(EVENT_FAIL, nullptr);
    return;
  }
  // Stored before the event is raised, because the action it runs sends to this handle at once.
  mFoundHandle = handle;
  mFoundConnectionId = connectionId;
  ProcessEvent(EVENT_OK, nullptr);
}

// --- State machine

void cSceneManager::ProcessEvent(int event, cVIDurMessage* message) {
  if (event < 0 || event > EVENT_CONTINUE) {
    ERR_TRACE("Unknown Scene Manager Event");
    return;
  }
  const int oldState = mState;
  // The new state is set before the action runs, since actions raise events of their own that must
  // be looked up from there. A recall from idle enters the pre-recall state, and A7 may raise
  // continue and reach the sending state before this call returns.
  const sTransition& transition = FSM[oldState][event];
  mState = transition.mNext;
  RunAction(transition.mAction, event, oldState, message);
}

void cSceneManager::RunAction(int action, int event, int oldState, cVIDurMessage* message) {
  switch (action) {
    case A0:
      return;
    case A1:
      ERR_TRACE("cSceneManager Error - Cannot do this operation, mState: %d, Event:  %d, OldmState: %d", mState, event,
                oldState);
      // An add or remove message carries its own sender, who is answered directly. Otherwise the
      // stored requester is told, if there is one.
      if (message && (message->mMethod == M_ADD_OBJECT || message->mMethod == M_REMOVE_OBJECTS))
        Reply(*message, M_REPLY_FAIL);
      else
        ReplyToRequester(mRequesterHandle, mRequesterConnectionId, M_REPLY_FAIL);
      return;
    case A2:
      SendHeadAction();
      return;
    case A3:
      if (message) QueueObject(*message);
      return;
    case A5:
      if (message) RemoveObjects(*message);
      return;
    case A6:
      NextQueuedRecall();
      return;
    case A7:
      if (HasPreRecallWork()) {
        // True means the work is still going on; the recall then stays in this state until
        // ResumeRecall raises continue.
        mPreRecallWork = DoPreRecallWork();
        if (mPreRecallWork) return;
      } else {
        mPreRecallWork = false;
      }
      ProcessEvent(EVENT_CONTINUE, nullptr);
      return;
    case A8:
      RecallNextRecord();
      return;
    case A9:
      // A search had suspended the recall. Its answer sends the record at the cursor, and the loop
      // then takes up the remaining ones.
      if (SendRecordStatus(LOCAL_CONNECTION_ID, mFoundHandle)) RecallNextRecord();
      return;
    case A10: {
      if (mActionQueue.empty()) {
        ExamineQueue();
        return;
      }
      const sSceneObjectInfo head = mActionQueue.front();
      // During a capture a missing object is merely traced, since the requester gets a single
      // answer at the end.
      if (mCaptureInProgress)
        ERR_TRACE("Object could not be found - %s", head.mName);
      else
        ReplyToRequester(head.mRequesterHandle, head.mRequesterConnectionId, M_REPLY_FAIL);
      DropHeadAndExamine();
      return;
    }
    case A11: {
      ULONG recordLength, statusLength;
      const char* name;
      const UBYTE* status;
      // The object of this record was not found, so the record is stepped over. If its length
      // cannot be read there is no next record to step to, and the cursor goes to the end, which
      // completes the recall.
      if (SceneData().RecordAt(mRecallCursor, recordLength, name, status, statusLength))
        mRecallCursor += recordLength;
      else
        mRecallCursor = SceneData().len;
      RecallNextRecord();
      return;
    }
    case A12:
      ExamineQueue();
      return;
    case A13:
      ObjectRefused();
      return;
    case A14:
      ObjectAcknowledged(message);
      return;
    default:
      ERR_TRACE("Unknown Scene Manager Action");
      return;
  }
}

// Runs the queue without nesting: an entry handled at once (a cached find, an action that
// needs no answer) asks for the next one, which this loop then takes.
void cSceneManager::ExamineQueue() {
  // Without this guard, cached objects that need no answer would nest one level per entry through
  // FoundObject, SendHeadAction and DropHeadAndExamine.
  if (mExamining) {
    mExamineAgain = true;
    return;
  }
  mExamining = true;
  do {
    mExamineAgain = false;
    ExamineQueueOnce();
  } while (mExamineAgain);
  mExamining = false;
}

// Takes one step: it starts the head entry or, if the queue is empty, closes the running job,
// stores the loaded scene if it changed and hands over to waiting recalls.
void cSceneManager::ExamineQueueOnce() {
  if (!mActionQueue.empty()) {
    const sSceneObjectInfo& head = mActionQueue.front();
    UpdatemScene(head.mScene);
    // Must precede the lookup, because FoundObject raises OK. In the waiting state that same event
    // would be taken for the object's answer.
    mState = FINDING;
    UWORD connectionId = INVALID_CONNECTION_ID;
    VX_NET_DATA_SCALE handle = INVALID_HANDLE;
    if (TryCacheFind(head.mName, connectionId, handle) && handle != INVALID_HANDLE) {
      FoundObject(head.mName, connectionId, handle);
      return;
    }
    mSeeking = true;
    SeekObject(head.mName);
    return;
  }
  // An empty queue means the capture or update is complete. Scope and mode are cleared this late
  // because the queued update entries read the mode when they are sent.
  if (mCaptureInProgress || mUpdateInProgress) {
    if (mUpdateInProgress) {
      mUpdateScope = NO_SCOPE;
      mUpdateMode = NO_UPDATE_MODE;
      InformScope();
    }
    mCaptureInProgress = false;
    mUpdateInProgress = false;
    if (!IsMemoryScene(mSceneSceneNumber)) {
      ReplyToRequester(mRequesterHandle, mRequesterConnectionId, M_REPLY_OK);
      InformOwnUWORD(HEADER_CHANGED, mSceneSceneNumber);
    }
  }
  // The scene's number decides where it goes: current settings are sent on, undo and update scenes
  // go to their own copies, and other scenes are saved.
  if (mSceneChanged) {
    if (mSceneSceneNumber == CURRENT_SETTINGS_SCENE_NUMBER) {
      SendCurrentSettings();
      mSceneChanged = false;
    } else if (mSceneSceneNumber == UNDO_SCENE_NUMBER) {
      CopymSceneToUndoScene();
    } else if (mSceneSceneNumber == UPDATE_SCENE_NUMBER) {
      CopymSceneToUpdateScene();
    } else {
      SavemScene();
      mSceneChanged = false;
    }
  }
  // Idle has to be set before a waiting recall is taken. SceneRecall would otherwise put it back
  // in the queue, with nothing left to start it.
  mState = IDLE;
  NextQueuedRecall();
}

void cSceneManager::DropHeadAndExamine() {
  if (!mActionQueue.empty()) mActionQueue.pop_front();
  ExamineQueue();
}

// Appends the object's stored status behind what the message already holds, or returns false if
// the scene has no record of it. The scene asked for becomes the loaded one and stays so after the
// call.
bool cSceneManager::PackStoredStatus(UWORD scene, const char* name, cVIDurMessage& message) {
  if (scene != mSceneSceneNumber) UpdatemScene(scene);
  ULONG offset, recordLength, statusLength;
  const char* recordName;
  const UBYTE* status;
  if (!SceneData().FindObjectInScene(name, offset) ||
      !SceneData().RecordAt(offset, recordLength, recordName, status, statusLength))
    return false;
  const VX_NET_DATA_SCALE at = message.GetLength();
  message.ExtendLengthBy(statusLength);
  if (statusLength > 0) std::memcpy(message.GetDataBuffer() + at, status, statusLength);
  return true;
}

// Runs once the head object is found, with the state already at waiting. Add and update entries
// send a request and return; the object's reply or the timeout brings the next event. Start and
// stop entries need no reply and move on by themselves.
void cSceneManager::SendHeadAction() {
  if (mActionQueue.empty()) {
    ExamineQueue();
    return;
  }
  const sSceneObjectInfo head = mActionQueue.front();
  mOutMessage.SetLength(0);
  // Restarts the timeout that ActionTick counts, so this entry gets the full time.
  mWaitTicks = 0;
  switch (head.mAction) {
    case ADD_OBJECT_TO_SCENE_ACTION:
      SendMessageTo(mOutMessage, LOCAL_CONNECTION_ID, mFoundHandle, M_ALL_GET_CURRENT_STORE);
      return;
    case MANUAL_SCENE_UPDATE_ACTION:
    case AUTO_SCOPE_UPDATE_ACTION: {
      // With no mode set there is no method to choose, so the entry is dropped instead of waiting
      // for an answer that was not asked for.
      if (mUpdateMode == NO_UPDATE_MODE) {
        ERR_TRACE("Incorrect eSceneUpdateMode in Auto Scope Update Stop");
        DropHeadAndExamine();
        return;
      }
      VX_NET_DATA_SCALE method = M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE;
      bool found = true;
      // A relative update carries two states, the update scene's first and the target scene's
      // second. The order matters twice: it is the layout of the message, and the second call
      // leaves head.mScene loaded, which is where AddStatusToScene writes the reply.
      if (mUpdateMode == RELATIVE_UPDATE && head.mRelativeUpdate) {
        method = M_ALL_RELATIVE_UPDATE_CURRENT_STORE;
        found = PackStoredStatus(UPDATE_SCENE_NUMBER, head.mName, mOutMessage) &&
                PackStoredStatus(head.mScene, head.mName, mOutMessage);
      } else if (head.mSendStoredStatus) {
        found = PackStoredStatus(head.mScene, head.mName, mOutMessage);
      }
      // An object with no record in one of the scenes needed is left out of the update.
      if (!found) {
        DropHeadAndExamine();
        return;
      }
      SendMessageTo(mOutMessage, LOCAL_CONNECTION_ID, mFoundHandle, method);
      return;
    }
    case AUTO_START_ACTION:
    case AUTO_STOP_ACTION: {
      const UBYTE on = head.mAction == AUTO_START_ACTION ? 1 : 0;
      SendBytes(LOCAL_CONNECTION_ID, mFoundHandle, M_CURRENT_STORE_TRACKING_CHANGES, &on, 1);
      DropHeadAndExamine();
      return;
    }
    default:
      ERR_TRACE("Unhandled SceneObjectAction %d", int(head.mAction));
      DropHeadAndExamine();
      return;
  }
}

// For add and update entries the reply's payload is the status to store. The entry leaves the
// queue whatever the outcome, so the next one can start.
void cSceneManager::ObjectAcknowledged(cVIDurMessage* message) {
  if (mActionQueue.empty()) {
    ExamineQueue();
    return;
  }
  const sSceneObjectInfo head = mActionQueue.front();
  if (head.mAction == AUTO_START_ACTION || head.mAction == AUTO_STOP_ACTION) {
    ERR_TRACE("Auto Start / Stop reply received");
  } else if (head.mAction > AUTO_STOP_ACTION) {
    ERR_TRACE("Unhandled Scene Object Action %d", int(head.mAction));
  } else if (message) {
    AddStatusToScene(head, *message);
  }
  DropHeadAndExamine();
}

// An object that refuses its action is dropped (a refusal kept at the head would stop
// the capture for good), its requester told outside a capture.
void cSceneManager::ObjectRefused() {
  if (mActionQueue.empty()) {
    ExamineQueue();
    return;
  }
  const sSceneObjectInfo head = mActionQueue.front();
  switch (head.mAction) {
    case ADD_OBJECT_TO_SCENE_ACTION:
    case MANUAL_SCENE_UPDATE_ACTION:
      if (head.mAction == ADD_OBJECT_TO_SCENE_ACTION)
        ERR_TRACE("M_REPLY_FAIL in ADD_OBJECT_TO_SCENE_ACTION for %s", head.mName);
      else
        ERR_TRACE("Manual Scene Update M_REPLY_FAIL for %s", head.mName);
      // In a capture a single refusal is not passed on; the requester is answered once, when the
      // queue runs empty.
      if (!mCaptureInProgress) ReplyToRequester(head.mRequesterHandle, head.mRequesterConnectionId, M_REPLY_FAIL);
      break;
    case AUTO_SCOPE_UPDATE_ACTION:
      break;
    case AUTO_START_ACTION:
    case AUTO_STOP_ACTION:
      ERR_TRACE("Auto Start / Stop reply received");
      break;
    default:
      ERR_TRACE("Unhandled Scene Object Action %d", int(head.mAction));
      break;
  }
  DropHeadAndExamine();
}

// A record is a two-byte body length, high byte first, then the name with its NUL, then the
// status. "Mixer" with 10 status bytes has a body of 6 + 10 = 16 and takes 18 bytes. The status
// goes into the loaded scene, either over the object's old record or as a new one at the end.
void cSceneManager::AddStatusToScene(const sSceneObjectInfo& entry, const cVIDurMessage& reply) {
  cSceneData& data = SceneData();
  cSceneHeader& header = SceneHeader();
  const UBYTE* status = reply.GetDataBuffer();
  const ULONG statusLength = reply.GetLength();
  const ULONG nameSize = ULONG(std::strlen(entry.mName)) + 1;
  const ULONG body = nameSize + statusLength;

  // A capture appends without looking, having thinned the scene out beforehand. Embedded recall
  // records are also appended, so one scene can hold several of them.
  if (!mCaptureInProgress && std::strcmp(entry.mName, EMBEDDED_SCENE_RECALL) != 0) {
    ULONG offset, recordLength, oldStatusLength;
    const char* name;
    const UBYTE* oldStatus;
    if (data.FindObjectInScene(entry.mName, offset) &&
        data.RecordAt(offset, recordLength, name, oldStatus, oldStatusLength)) {
      const ULONG size = data.len - oldStatusLength + statusLength;
      // The second limit comes from the two-byte length field, which cannot hold a larger body.
      if (size > cSceneData::MAXIMUM_LENGTH || body > 0xFFFF) {
        ERR_TRACE("Scene exceeds maximum size, mSceneSceneNumber = %d, Size: %d", int(mSceneSceneNumber), int(size));
      } else {
        UBYTE* record = data.Buffer() + offset;
        const ULONG tail = offset + recordLength;
        const ULONG newTail = offset + 2 + body;
        // The records behind this one move first, or a longer status would overwrite them. With
        // the old status at 10 bytes and the new one at 14, they shift by 4 and the scene grows by
        // 4. The ranges overlap, hence memmove.
        std::memmove(data.Buffer() + newTail, data.Buffer() + tail, data.len - tail);
        record[0] = UBYTE(body >> 8);
        record[1] = UBYTE(body);
        if (statusLength > 0) std::memcpy(record + 2 + nameSize, status, statusLength);
        data.len = size;
      }
      mSceneChanged = true;
      ReplyToRequester(entry.mRequesterHandle, entry.mRequesterConnectionId, M_REPLY_OK);
      return;
    }
  }
  if (!data.AppendRecord(entry.mName, status, statusLength)) {
    ERR_TRACE("Scene exceeds maximum size, mSceneSceneNumber = %d, Size: %d", int(mSceneSceneNumber),
              int(data.len + 2 + body));
    return;
  }
  mSceneChanged = true;
  bool headerChanged = !header.hasData;
  header.hasData = true;
  // A scene that gets data while still unnamed receives a default name counted from 1, so scene 0
  // becomes "Preset 1".
  if (header.name[0] == '\0') {
    char name[cSceneHeader::NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), "Preset %d", int(mSceneSceneNumber) + 1);
    header.SetName(name);
    headerChanged = true;
  }
  // Sets a header flag and notes whether that changed anything, so listeners are not informed when
  // the flag was already on.
  auto setFlag = [&headerChanged](bool& flag) {
    if (!flag) headerChanged = true;
    flag = true;
  };
  if (std::strcmp(entry.mName, EMBEDDED_SCENE_RECALL) == 0) setFlag(header.hasEmbeddedRecall);
  if (std::strcmp(entry.mName, PLAYBACK_MANAGER) == 0) setFlag(header.hasTrackPlayback);
  if (std::strcmp(entry.mName, SCENE_CUSTOM_MIDI) == 0 || std::strcmp(entry.mName, CUSTOM_IP_SEND) == 0)
    setFlag(header.hasExternalControl);
  // Entries belonging to the running capture or update stay silent, because ExamineQueueOnce
  // answers and announces once at the end. An object added meanwhile by another requester is
  // answered here.
  if ((mCaptureInProgress || mUpdateInProgress) && entry.mRequesterHandle == mRequesterHandle &&
      entry.mRequesterConnectionId == mRequesterConnectionId)
    return;
  if (headerChanged) InformHeaderChanged(mSceneSceneNumber);
  ReplyToRequester(entry.mRequesterHandle, entry.mRequesterConnectionId, M_REPLY_OK);
}

// The payload is a scene number and a terminated object name, so three bytes is the least
// possible. The sender is kept in the entry, since the answer comes much later, when the object's
// status has been stored or refused.
void cSceneManager::QueueObject(cVIDurMessage& message) {
  const char* name = nullptr;
  if (!HasPayload(message, 3)) return;
  if (!NameAt(message, 2, name)) {
    ERR_TRACE("%s: object name missing or of 64 bytes or more", GetName());
    Reply(message, M_REPLY_FAIL);
    return;
  }
  sSceneObjectInfo entry{};
  entry.mRequesterHandle = message.mSource;
  entry.mRequesterConnectionId = message.mConnectionId;
  entry.mScene = message.GetDataBufferUWORD(0);
  // The entry was zeroed, so leaving its last byte untouched keeps the name terminated.
  std::strncpy(entry.mName, name, sizeof(entry.mName) - 1);
  entry.mAction = ADD_OBJECT_TO_SCENE_ACTION;
  if (IsLocked(entry.mScene)) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  mActionQueue.push_back(entry);
  // A busy machine reaches the new entry by itself after the ones before it; an idle one has to be
  // started.
  if (mState == IDLE) ProcessEvent(EVENT_CONTINUE, nullptr);
}

// The payload is a run of entries, a scene number and a terminated name, which may name different
// scenes. A bad name ends the loop, since the start of the next entry is then unknown.
void cSceneManager::RemoveObjects(cVIDurMessage& message) {
  VX_NET_DATA_SCALE offset = 0;
  while (offset + 2 < message.GetLength()) {
    const UWORD scene = message.GetDataBufferUWORD(offset);
    const char* name = nullptr;
    if (!NameAt(message, offset + 2, name)) {
      ERR_TRACE("%s: object name missing or of 64 bytes or more", GetName());
      break;
    }
    // Moves past the scene number, the name and its NUL: 8 bytes for "Mixer".
    offset += 2 + VX_NET_DATA_SCALE(std::strlen(name)) + 1;
    UpdatemScene(scene);
    ULONG at;
    if (!SceneData().FindObjectInScene(name, at)) continue;
    SceneData().RemoveRecord(at);
    mSceneChanged = true;
    // A scene left without records is deleted as a whole, header included, so there are no flags
    // left to update.
    if (SceneData().IsEmpty()) {
      DeleteScene(scene);
      continue;
    }
    cSceneHeader& header = SceneHeader();
    ULONG other;
    bool cleared = false;
    if (std::strcmp(name, PLAYBACK_MANAGER) == 0 && header.hasTrackPlayback) {
      header.hasTrackPlayback = false;
      cleared = true;
    }
    const bool externalControl = std::strcmp(name, SCENE_CUSTOM_MIDI) == 0 || std::strcmp(name, CUSTOM_IP_SEND) == 0;
    // Two kinds of record share this flag, so it is cleared once neither is left.
    if (externalControl && header.hasExternalControl && !SceneData().FindObjectInScene(SCENE_CUSTOM_MIDI, other) &&
        !SceneData().FindObjectInScene(CUSTOM_IP_SEND, other)) {
      header.hasExternalControl = false;
      cleared = true;
    }
    if (cleared) InformHeaderChanged(scene);
  }
  SavemScene();
  mSceneChanged = false;
  Reply(message, M_REPLY_OK);
}

void cSceneManager::DeleteScene(UWORD scene) {
  // The loaded copy is cleared too, and its change mark dropped, so that a later save does not
  // bring the scene back.
  if (scene == mSceneSceneNumber) {
    ResetmScene();
    mSceneChanged = false;
  }
  if (mStorage) mStorage->DeleteScene(scene);
  InformHeaderChanged(scene);
}

bool cSceneManager::IsLocked(UWORD scene) {
  cSceneHeader header;
  ReadHeader(scene, header);
  return header.locked;
}

// The loaded scene may have changes that storage has not seen yet, so its own header takes
// precedence. With no storage the header comes back reset.
void cSceneManager::ReadHeader(UWORD scene, cSceneHeader& header) {
  if (scene == mSceneSceneNumber)
    header = SceneHeader();
  else if (mStorage)
    mStorage->LoadSceneHeader(scene, header);
  else
    header.Reset();
}

void cSceneManager::InformHeaderChanged(UWORD scene) {
  if (!IsMemoryScene(scene)) InformOwnUWORD(HEADER_CHANGED, scene);
}

void cSceneManager::ReplyToRequester(ULONG handle, UWORD connectionId, VX_NET_DATA_SCALE method) {
  // An invalid requester means nobody is waiting, as with the undo capture before a recall.
  if (handle == INVALID_HANDLE || connectionId == INVALID_CONNECTION_ID) return;
  SendBytes(connectionId, handle, method, nullptr, 0);
}

void cSceneManager::SetCurrentScene(UWORD scene) {
  mCurrentScene = scene;
  InformOwnUWORD(CURRENT_SCENE, scene);
}

// --- Capture

void cSceneManager::CaptureAllObjects(UWORD scene) {
  // Callers set the requester members first and call from idle, since the final event starts the
  // queue just from there. A locked scene is refused before anything in it changes.
  UpdatemScene(scene);
  if (SceneHeader().locked) {
    ReplyToRequester(mRequesterHandle, mRequesterConnectionId, M_REPLY_FAIL);
    return;
  }
  mCaptureInProgress = true;
  // Keep the records a capture does not replace, in their order.
  cSceneData& data = SceneData();
  // Both positions walk the same buffer, and write cannot pass read. With records of 30 bytes
  // (dropped), 20 (kept) and 40 (dropped), the second moves to the front and the length becomes
  // 20.
  ULONG read = 0, write = 0;
  while (read < data.len) {
    ULONG recordLength, statusLength;
    const char* name;
    const UBYTE* status;
    // A record that cannot be read ends the walk, and everything from it on is cut off with the
    // new length.
    if (!data.RecordAt(read, recordLength, name, status, statusLength)) break;
    const bool keep = std::strcmp(name, EMBEDDED_SCENE_RECALL) == 0 || std::strcmp(name, SCENE_CUSTOM_MIDI) == 0 ||
                      std::strcmp(name, CUSTOM_IP_SEND) == 0 || std::strcmp(name, PLAYBACK_MANAGER) == 0;
    if (keep) {
      if (write != read) std::memmove(data.Buffer() + write, data.Buffer() + read, recordLength);
      write += recordLength;
    }
    read += recordLength;
  }
  data.len = write;
  mSceneChanged = true;
  sSceneObjectInfo info{};
  // The entries carry the same requester as the capture, which is how AddStatusToScene knows to
  // leave out a reply per object.
  info.mRequesterHandle = mRequesterHandle;
  info.mRequesterConnectionId = mRequesterConnectionId;
  info.mScene = scene;
  info.mAction = ADD_OBJECT_TO_SCENE_ACTION;
  AddAllObjectsToSceneQueue(info);
  ProcessEvent(EVENT_CONTINUE, nullptr);
}

// Queues one action for the objects without starting the machine, so a caller can queue several
// rounds and raise continue once. The start and stop actions pass NO_SCENE, as they store nothing.
void cSceneManager::QueueAll(ULONG handle, UWORD connectionId, UWORD scene, ULONG action) {
  sSceneObjectInfo info{};
  info.mRequesterHandle = handle;
  info.mRequesterConnectionId = connectionId;
  info.mScene = scene;
  info.mAction = action;
  AddAllObjectsToSceneQueue(info);
}

// --- Recall

void cSceneManager::SceneRecall(UWORD scene) {
  // A busy machine is using the loaded scene, so the recall waits; NextQueuedRecall takes it up
  // later in the order of arrival.
  if (mState != IDLE) {
    mRecallQueue.push_back(scene);
    return;
  }
  if (scene < NUMBER_OF_SCENES) InformOwnUWORD(STORED_RECALL_STARTING, scene);
  if (scene != CURRENT_SETTINGS_SCENE_NUMBER) LogRecallScene(scene);
  UpdatemScene(scene);
  // An empty scene raises no event, so the next waiting recall has to be started here or it would
  // stay in the queue.
  if (SceneData().IsEmpty()) {
    SceneRecallComplete();
    NextQueuedRecall();
    return;
  }
  SetRecallFilters();
  // Reset before the event, because records may already go out before ProcessEvent returns.
  mRecallCursor = 0;
  ProcessEvent(EVENT_RECALL, nullptr);
}

void cSceneManager::SceneRecallComplete() { InformOwnUWORD(RECALL_COMPLETE, mSceneSceneNumber); }

// The records go out one after another in a loop; only a find that the cache cannot
// answer suspends it until the router's answer comes.
void cSceneManager::RecallNextRecord() {
  for (;;) {
    const cSceneData& data = SceneData();
    // The continue event takes the machine back to idle and from there to the next waiting recall.
    if (mRecallCursor >= data.len) {
      SceneRecallComplete();
      ProcessEvent(EVENT_CONTINUE, nullptr);
      return;
    }
    ULONG recordLength, statusLength;
    const char* name;
    const UBYTE* status;
    if (!data.RecordAt(mRecallCursor, recordLength, name, status, statusLength)) {
      ERR_TRACE("Malformed scene record at %u of scene %d", unsigned(mRecallCursor), int(mSceneSceneNumber));
      // Ends the walk through the normal path, so the completion is still announced and waiting
      // recalls go on.
      mRecallCursor = data.len;
      continue;
    }
    UWORD connectionId = INVALID_CONNECTION_ID;
    VX_NET_DATA_SCALE handle = INVALID_HANDLE;
    if (TryCacheFind(name, connectionId, handle) && handle != INVALID_HANDLE) {
      // False means that the work before the recall decides what comes next, so the loop must not
      // go on.
      if (!SendRecordStatus(LOCAL_CONNECTION_ID, handle)) return;
      continue;
    }
    mSeeking = true;
    SeekObject(name);
    return;
  }
}

// Sends the record at the cursor and moves past it. True tells the caller to carry on with the
// next record; an unreadable record also returns true, with the cursor at the end, so the caller
// completes the recall.
bool cSceneManager::SendRecordStatus(UWORD connectionId, VX_NET_DATA_SCALE handle) {
  const cSceneData& data = SceneData();
  ULONG recordLength, statusLength;
  const char* name;
  const UBYTE* status;
  if (!data.RecordAt(mRecallCursor, recordLength, name, status, statusLength)) {
    mRecallCursor = data.len;
    return true;
  }
  // Undo and current settings are restored with the plain set method; other scenes use the one
  // limited to objects that are not safed.
  const VX_NET_DATA_SCALE method =
      mSceneSceneNumber == UNDO_SCENE_NUMBER || mSceneSceneNumber == CURRENT_SETTINGS_SCENE_NUMBER
          ? M_ALL_SET_CURRENT_STORE
          : M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED;
  SendBytes(connectionId, handle, method, status, statusLength);
  mRecallCursor += recordLength;
  if (mPreRecallWork) {
    ContinuePreRecallWork();
    return false;
  }
  return true;
}

// Ends the work before a recall and starts the real pass at the first record, since that work may
// have moved the cursor. The flag has to be off first, or the first record sent would lead back
// into ContinuePreRecallWork.
void cSceneManager::ResumeRecall() {
  mRecallCursor = 0;
  mPreRecallWork = false;
  ProcessEvent(EVENT_CONTINUE, nullptr);
}

// Takes one waiting recall; its end leads back here for the next. It has to be called from idle,
// or SceneRecall would queue the scene again.
void cSceneManager::NextQueuedRecall() {
  if (!mRecallQueue.empty()) {
    const UWORD scene = mRecallQueue.front();
    mRecallQueue.pop_front();
    SceneRecall(scene);
    return;
  }
  // Reached once the queue is empty, so several RECALL requests waiting together share this one
  // extra completion.
  if (mRecallRequestedByParameter) {
    mRecallRequestedByParameter = false;
    SceneRecallComplete();
  }
}

// --- Transfers

void cSceneManager::EndUpload() {
  // Used for success and failure alike, so that the next M_UPLOAD starts from a clean stage and
  // stray data messages are refused.
  mLoopbackTest = false;
  mUploadInProgress = false;
  mTransferStage = 0;
  mUploadPosition = 0;
}

// Takes one message per call, and mTransferStage says what it holds: 0 the header, 1 the recall
// filters, 2 the four-byte data length, 3 a block of data. A message that cannot be unpacked ends
// the transfer.
void cSceneManager::Upload(cVIDurMessage& message) {
  if (!mUploadInProgress) {
    ERR_TRACE("%s: upload message without an upload dropped", GetName());
    mLoopbackTest = false;
    return;
  }
  // Current settings are uploaded into the loaded scene itself. Other targets are collected in a
  // separate scene, so captures and recalls can go on using the loaded one.
  const bool current = mUploadTarget == CURRENT_SETTINGS_SCENE_NUMBER;
  cSceneData& data = current ? SceneData() : UploadSceneData();
  switch (mTransferStage) {
    case 0: {
      cSceneHeader& header = current ? SceneHeader() : UploadSceneHeader();
      if (!header.UnpackVIDurMessage(message)) {
        EndUpload();
        return;
      }
      // If the target happens to be loaded, its header is replaced there as well, because
      // ReadHeader prefers the loaded copy to storage.
      if (!current && mUploadTarget == mSceneSceneNumber) SceneHeader() = header;
      mUploadPosition = 0;
      mTransferStage = 1;
      return;
    }
    case 1:
      if (!ExtractSceneRecallFilters(message)) {
        EndUpload();
        return;
      }
      mTransferStage = 2;
      return;
    case 2: {
      if (!HasPayload(message, 4)) {
        EndUpload();
        return;
      }
      mUploadLength = message.GetDataBufferULONG(0);
      // Checked before the length is taken over, because later blocks are written into a buffer of
      // that maximum size.
      if (mUploadLength > cSceneData::MAXIMUM_LENGTH) {
        ERR_TRACE("Scene upload of %u bytes refused (at most %u)", unsigned(mUploadLength),
                  unsigned(cSceneData::MAXIMUM_LENGTH));
        data.len = 0;
        EndUpload();
        return;
      }
      data.len = mUploadLength;
      // With no data to come there would be no further message to finish the transfer, so it is
      // completed here.
      if (mUploadLength == 0) {
        if (!current) SavemUploadScene(mUploadTarget);
        InformHeaderChanged(mUploadTarget);
        EndUpload();
        return;
      }
      mTransferStage = 3;
      return;
    }
    default:
      if (!data.UnpackVIDurMessage(message, mUploadPosition, mUploadLength)) {
        data.len = 0;
        EndUpload();
        return;
      }
      // More blocks follow until the position reaches the announced length.
      if (mUploadPosition < mUploadLength) return;
      // Uploaded current settings are applied by recalling them; a scene for any other number is
      // saved.
      if (current)
        SceneRecall(CURRENT_SETTINGS_SCENE_NUMBER);
      else
        SavemUploadScene(mUploadTarget);
      InformHeaderChanged(mUploadTarget);
      EndUpload();
      return;
  }
}

void cSceneManager::BulkHeaders(cVIDurMessage& message) {
  if (!HasPayload(message, 4)) return;
  const UWORD first = message.GetDataBufferUWORD(0);
  const UWORD last = message.GetDataBufferUWORD(2);
  if (last == NO_SCENE) {
    ERR_TRACE("%s: bulk headers up to scene %d refused", GetName(), int(last));
    return;
  }
  // The range includes both ends: 3 to 5 gives three headers. A reversed range gets no reply.
  if (first > last) return;
  cVIDurMessage reply;
  sMessageWriter writer(reply);
  cSceneHeader header;
  // The counter is wider than the scene numbers, so the step past a last scene of 65535 does not
  // wrap to 0 and loop for ever.
  for (ULONG scene = first; scene <= last; ++scene) {
    ReadHeader(UWORD(scene), header);
    header.AppendBulkVIDurMessage(writer);
  }
  ReplyMessage(message, reply, M_REPLY_OK);
}

// The request holds a scene number, a length byte and a name without NUL. The size is checked
// twice because the full length is known only after the third byte: "Mixer" has a length of 5 and
// needs 8 bytes.
void cSceneManager::ObjectDownload(cVIDurMessage& message) {
  if (!HasPayload(message, 3)) return;
  const UBYTE length = message.GetDataBuffer()[2];
  if (length >= cSceneData::NAME_SIZE) {
    ERR_TRACE("%s: object name of %d bytes refused", GetName(), int(length));
    Reply(message, M_REPLY_FAIL);
    return;
  }
  if (!HasPayload(message, 3 + VX_NET_DATA_SCALE(length))) return;
  // Zero-filled and longer than the longest name accepted, so the copied text is terminated.
  char name[cSceneData::NAME_SIZE] = {0};
  std::memcpy(name, message.GetDataBuffer() + 3, length);
  std::unique_ptr<cSceneData> data(new cSceneData());
  DownloadSceneData(message.GetDataBufferUWORD(0), *data);
  ULONG offset, recordLength, statusLength;
  const char* recordName;
  const UBYTE* status;
  if (!data->FindObjectInScene(name, offset) ||
      !data->RecordAt(offset, recordLength, recordName, status, statusLength)) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  // status points into data, so the reply has to be built before data goes out of scope.
  Reply(message, M_REPLY_OK, status, statusLength);
}

// --- Scene update

void cSceneManager::InformScope() {
  InformOwnUBYTE(UPDATE_SCOPE, UBYTE(mUpdateScope));
  InformOwnUBYTE(UPDATE_SCOPE_2, UBYTE(mUpdateScope));
}

void cSceneManager::SetManualScope(cVIDurMessage& message) {
  if (mState != IDLE) {
    ERR_TRACE("SetAutoSceneUpdateScope in Non Idle State");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  mUpdateScope = UBYTEToBool(message.GetDataBuffer()[0]) ? MANUAL_SCOPE : NO_SCOPE;
  // Remembered so that ConnectionTerminated can cancel the update if this connection is lost.
  mScopeOwner = message.mConnectionId;
  StoreUpdateSceneBase();
  InformScope();
  // ApplyUpdate reads its scene list only at stage 0, and the counter is shared with uploads.
  mTransferStage = 0;
}

void cSceneManager::SetAutoScope(cVIDurMessage& message) {
  if (mState != IDLE) {
    ERR_TRACE("SetAutoSceneUpdateScope in Non Idle State");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const bool on = UBYTEToBool(message.GetDataBuffer()[0]);
  mUpdateScope = on ? AUTO_SCOPE : NO_SCOPE;
  // Switching the scope on or off queues a tracking start or stop for the objects; the continue
  // event below sets the queue going.
  QueueAll(message.mSource, message.mConnectionId, NO_SCENE, on ? AUTO_START_ACTION : AUTO_STOP_ACTION);
  InformScope();
  ProcessEvent(EVENT_CONTINUE, nullptr);
  mScopeOwner = message.mConnectionId;
  mTransferStage = 0;
  StoreUpdateSceneBase();
}

void cSceneManager::ApplyUpdate(cVIDurMessage& message) {
  if (mState != IDLE) {
    ERR_TRACE("ApplySceneUpdate when not Idle");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  // The payload is a count followed by that many scene numbers, so a count of 3 needs 7 bytes.
  // Locked scenes and scenes without data are passed over silently.
  if (mTransferStage == 0) {
    const UBYTE count = message.GetDataBuffer()[0];
    if (!HasPayload(message, 1 + 2 * VX_NET_DATA_SCALE(count))) return;
    for (UBYTE k = 0; k < count; ++k) {
      const UWORD scene = message.GetDataBufferUWORD(1 + 2 * VX_NET_DATA_SCALE(k));
      cSceneHeader header;
      ReadHeader(scene, header);
      if (!header.locked && header.hasData) mUpdateScenes.push_back(scene);
    }
  }
  mUpdateInProgress = true;
  mRequesterHandle = message.mSource;
  mRequesterConnectionId = message.mConnectionId;
  if (mUpdateScope == AUTO_SCOPE)
    AutoScopeUpdate();
  else if (mUpdateScope == NO_SCOPE)
    ERR_TRACE("ApplySceneUpdate with no Scope");
}

// Queues the objects scene by scene: for scenes 4 and 7, first the entries for 4, then those for
// 7, and then the tracking stops. mUpdateMode stays set when there are scenes, because
// SendHeadAction needs it for each update entry.
void cSceneManager::AutoScopeUpdate() {
  if (mUpdateScenes.empty()) {
    // Nothing will be updated, so the answer is given here. Clearing the flag keeps
    // ExamineQueueOnce from answering a second time after the stop entries.
    mUpdateInProgress = false;
    mUpdateScope = NO_SCOPE;
    mUpdateMode = NO_UPDATE_MODE;
    InformScope();
    ReplyToRequester(mRequesterHandle, mRequesterConnectionId, M_REPLY_OK);
  } else {
    while (!mUpdateScenes.empty()) {
      QueueAll(mRequesterHandle, mRequesterConnectionId, mUpdateScenes.front(), AUTO_SCOPE_UPDATE_ACTION);
      mUpdateScenes.pop_front();
    }
  }
  // Queued last, so tracking ends after the updates have been taken from the objects.
  QueueAll(mRequesterHandle, mRequesterConnectionId, NO_SCENE, AUTO_STOP_ACTION);
  mUpdateScope = NO_SCOPE;
  InformScope();
  ProcessEvent(EVENT_CONTINUE, nullptr);
}

// message is null when the owner's connection was lost; the stop entries then carry an invalid
// requester and nobody is answered.
void cSceneManager::CancelUpdate(cVIDurMessage* message) {
  if (mUpdateScope == AUTO_SCOPE) {
    if (mState == IDLE) {
      QueueAll(message ? message->mSource : INVALID_HANDLE,
               message ? message->mConnectionId : INVALID_CONNECTION_ID, NO_SCENE, AUTO_STOP_ACTION);
      ProcessEvent(EVENT_CONTINUE, nullptr);
    } else if (message) {
      Reply(*message, M_REPLY_FAIL);
    }
  }
  mUpdateScope = NO_SCOPE;
  mUpdateMode = NO_UPDATE_MODE;
  mScopeOwner = INVALID_CONNECTION_ID;
  InformScope();
}
