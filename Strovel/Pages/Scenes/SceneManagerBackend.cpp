/*
 * Mirrors the unit's scenes in a list of rows and carries the page's edits, fetches and options to
 * the unit. Header requests, fetches and queued edits go out one at a time as jobs: RunNextJob
 * sends one, EntrypointMessage takes the scene manager's reply, and EndJob or FailJob frees the
 * sequencer and starts the next. mJobMutex guards the job state, the headers, the pending slots
 * and the edit queues. Replies reach the rows and properties through queued signals, while the
 * options travel as linked parameters in both directions.
 */
#include "SceneManagerBackend.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstring>

#include "AudioPlaybackBackend.h"
#include "Conversions.h"
#include "CustomIPMessageSender/CustomIPMessage.h"
#include "EmbeddedRecallForm.h"
#include "GridSelectionBackend.h"
#include "MessageReaderWriter.h"
#include "SceneGridSelection.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "UnitNaming.h"

namespace {
const int MIDI_VERSION = 1;
// The track mode is read only from replies with a version above this one, so from version 3 on.
const int PLAYBACK_TRACK_MODE_VERSION = 2;
// Bytes of the address field, its closing NUL included.
const int IP_ADDRESS_FIELD = 16;
const int TRACKS_PER_TAB = 32;
const int TRACK_COLUMNS = 4;
const int TRACK_ITEM_WIDTH = 200;
const int TRACK_ITEM_HEIGHT = 30;
const int POPUP_WIDTH = 200;
const int POPUP_HEIGHT = 100;
// The three selection ids go to a popup as its grid type and come back as SelectionId in
// gridItemChosen, so they must differ from each other.
const int STARTUP_SELECTION = 0;
const int TRACK_SELECTION = 1;
const int FILTER_COPY_SELECTION = 2;

// Two bytes, high byte first: 300 (0x012C) becomes 01 2C. Only the low 16 bits survive, so 65536
// would be sent as 0.
QByteArray Word(int value) { return QByteArray(1, char(UWORD(value) >> 8)) + char(UWORD(value) & 0xFF); }
}  // namespace

cSceneManagerBackend::cSceneManagerBackend(cUnitMirror* mirror, QObject* parent)
    : cQObjectCppOwned(parent),
      cSeekObject(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(OBJECT_NAME)).constData(), PARAMETERS, true, 0),
      mMirror(mirror) {
  for (int t = 0; t < TARGETS; ++t) {
    mConnectionIds[t] = INVALID_CONNECTION_ID;
    mHandles[t] = INVALID_HANDLE;
    mFound[t] = false;
  }
  std::fill(std::begin(mHeaderValid), std::end(mHeaderValid), false);
  // The custom MIDI and custom IP signals carry a QList<int> through queued connections, and Qt
  // can store such an argument only if it knows the type.
  qRegisterMetaType<QList<int>>("QList<int>");
  mScenes = new QQmlObjectListModel<cSceneBackend>(this);
  QList<cSceneBackend*> items;
  items.reserve(SCENES);
  // All rows exist from the start and in scene order, so row n is scene n. sceneHasData and
  // UpdateSceneInternalSlot index the list by scene number and depend on this.
  for (int n = 0; n < SCENES; ++n) items.append(new cSceneBackend(this, n));
  mScenes->append(items);
  mEmbeddedRecalls = new cEmbeddedRecallFormBackend(mirror, this);
  // These signals are emitted while a reply, a report or a timeout is handled, often with
  // mJobMutex held. Queued, their slots run later from this object's event loop, so the rows and
  // properties change there and none of these slots runs under the mutex.
  connect(this, &cSceneManagerBackend::UpdateSceneInternalSignal, this,
          &cSceneManagerBackend::UpdateSceneInternalSlot, Qt::QueuedConnection);
  connect(this, &cSceneManagerBackend::PowerUpSceneNumberInternalSignal, this,
          &cSceneManagerBackend::PowerUpSceneNumberInternalSlot, Qt::QueuedConnection);
  connect(this, &cSceneManagerBackend::gotRecallFilterSignal, this, &cSceneManagerBackend::gotRecallFilterSlot,
          Qt::QueuedConnection);
  connect(this, &cSceneManagerBackend::customMIDIReceivedSignal, this, &cSceneManagerBackend::customMIDIReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cSceneManagerBackend::customIPReceivedSignal, this, &cSceneManagerBackend::customIPReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cSceneManagerBackend::playbackInfoReceivedSignal, this,
          &cSceneManagerBackend::playbackInfoReceivedSlot, Qt::QueuedConnection);
  mNameCollation.setSingleShot(true);
  mNameCollation.setInterval(NAME_COLLATION_MS);
  connect(&mNameCollation, &QTimer::timeout, this, &cSceneManagerBackend::sceneNamesChangedCollationSlot);
  const QByteArray unitManager = cUnitNaming::PathOf(mirror, QString::fromLatin1(UNIT_SCENE_MANAGER));
  {
    // The search and the links start only after the rows and connections exist, so whatever the
    // unit reports first already has a row to update and a slot to reach.
    cSyscallLocker lock;
    SeekObject(unitManager.constData());
    typedef sSceneManagerRows R;
    // Each link ties a parameter of the unit's scene manager to one of this object's own; its
    // reports then arrive in EntrypointMessage with the P_ number as the method.
    QueueParameterLink(unitManager.constData(), R::PARAMETER_HEADER_CHANGED, GetName(), P_HEADER_CHANGED, false, false);
    QueueParameterLink(unitManager.constData(), R::PARAMETER_POWER_UP_SCENE, GetName(), P_POWER_UP_SCENE, true, true);
    QueueParameterLink(unitManager.constData(), R::PARAMETER_CURRENT_SCENE, GetName(), P_LAST_RECALLED, true, false);
    QueueParameterLink(unitManager.constData(), R::PARAMETER_TRACK_EMBEDDED_RECALLS, GetName(),
                       P_TRACK_EMBEDDED_RECALLS, true, true);
    QueueParameterLink(unitManager.constData(), R::PARAMETER_STARTUP_UNMUTE_DELAY, GetName(), P_STARTUP_UNMUTE_DELAY,
                       true, true);
  }
  mSceneNames = new cSceneNameBackend(this);
}

// Unregistering happens here, under the lock, while this class's overrides and members still
// exist; in a base destructor they would already be gone.
cSceneManagerBackend::~cSceneManagerBackend() {
  cSyscallLocker lock;
  Unregister();
}

QObject* cSceneManagerBackend::sceneNameBackend() const { return mSceneNames; }

// ---------------------------------------------------------------- finding the unit's objects

void cSceneManagerBackend::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  // The path is ignored. Objects are sought one at a time, so the one just found belongs to the
  // first slot still empty.
  int target = 0;
  while (target < TARGETS && mFound[target]) ++target;
  // With all slots filled, a further find changes nothing.
  if (target == TARGETS) return;
  mConnectionIds[target] = connectionId;
  mHandles[target] = handle;
  mFound[target] = true;
  // Entry n names the object to seek after slot n is filled, so this order decides which object
  // lands in which slot. It must agree with the T_ targets used by Send; the null entry ends the
  // chain.
  static const char* const NEXT[TARGETS] = {SCENE_CUSTOM_MIDI, PLAYBACK_MANAGER, CUSTOM_IP_SEND, nullptr};
  if (NEXT[target]) {
    SeekObject(cUnitNaming::PathOf(mMirror, QString::fromLatin1(NEXT[target])).constData());
    return;
  }
  // The last object is found. If no job is under way, this sends the first one, normally the
  // request for all headers.
  QMutexLocker locker(&mJobMutex);
  RunNextJob();
}

// ---------------------------------------------------------------- sending

void cSceneManagerBackend::Send(eTarget target, VX_NET_DATA_SCALE method, const QByteArray& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  // An undo request has no payload, so there is nothing to copy.
  if (!payload.isEmpty()) std::memcpy(message.GetDataBuffer(), payload.constData(), size_t(payload.size()));
  message.mMethod = method;
  // Connection and handle are those FoundObject stored, so a target has no valid address before it
  // is found. The source is this object's own handle, which tells the receiver whom to answer.
  message.mConnectionId = mConnectionIds[target];
  message.mDestination = mHandles[target];
  message.mSource = GetHandle();
  SyscallSendMessage(message);
}

void cSceneManagerBackend::SendSceneObject(VX_NET_DATA_SCALE method, int scene, const char* object) {
  // The object's name ends in a NUL here, whereas SendFetch puts a length byte in front and sends
  // no NUL. The two layouts are not interchangeable.
  QByteArray payload = Word(scene) + QByteArray(object) + '\0';
  // Only the add request carries two more zero bytes; a remove request ends with the name's NUL.
  if (method == M_ADD_OBJECT) payload += QByteArray(2, '\0');
  Send(T_SCENE_MANAGER, method, payload);
}

void cSceneManagerBackend::SendFetch(int scene, const char* object) {
  const QByteArray name(object);
  // The length takes one byte, so an object name may have at most 255 bytes.
  Send(T_SCENE_MANAGER, M_GET_OBJECT, Word(scene) + char(UBYTE(name.size())) + name);
}

// Publishes a changed option. The message has no receiver of its own; InformOtherObjects gets it
// with the parameter number as method. The payload must hold the parameter's full value, one byte
// for a flag and two for a scene number.
void cSceneManagerBackend::InformParameter(VX_NET_DATA_SCALE parameter, const QByteArray& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  std::memcpy(message.GetDataBuffer(), payload.constData(), size_t(payload.size()));
  message.mMethod = parameter;
  message.mConnectionId = INVALID_CONNECTION_ID;
  message.mDestination = INVALID_HANDLE;
  message.mSource = INVALID_HANDLE;
  InformOtherObjects(message);
}

// Applies two limits, first characters and then encoded bytes. With a limit of 20 for both, a text
// of 20 characters that take two bytes each encodes to 40 bytes and loses characters from its end
// until 10 remain. Encoding again after each cut avoids ending in half a character. The closing
// NUL is not included; the caller appends it.
QByteArray cSceneManagerBackend::Text8Bit(const QString& text, int characters, int bytes) const {
  QString cut = text.left(characters);
  QByteArray encoded = cut.toLocal8Bit();
  // Whole characters within the unit's field.
  while (encoded.size() > bytes && !cut.isEmpty()) {
    cut.chop(1);
    encoded = cut.toLocal8Bit();
  }
  return encoded;
}

// ---------------------------------------------------------------- the job sequencer

void cSceneManagerBackend::RunNextJob() {
  // Call with mJobMutex held. Only one job may be under way, because a reply is matched to
  // mJobState alone; a call during a job does nothing, and EndJob calls again later.
  if (mJobState != SCENE_JOB_IDLE) return;
  cSyscallLocker lock;
  // Each job gets its full time: ActionTick counts from here.
  mJobTicks = 0;
  if (mHeadersReceived < SCENES) {
    mJobState = SCENE_JOB_HEADERS_BULK;
    mJobScene = mHeadersReceived;
    // Asks for the rest, not for all: if earlier replies brought headers 0 to 119, this asks from
    // 120 up to the last scene.
    Send(T_SCENE_MANAGER, M_BULK_HEADERS, Word(mHeadersReceived) + Word(SCENES - 1));
    return;
  }
  // Headers marked stale come before waiting fetches and edits, one per job. The scan starts again
  // at scene 0 each time, so it also finds a header that went stale during the last job.
  for (int n = 0; n < SCENES; ++n) {
    if (mHeaderValid[n]) continue;
    mJobScene = n;
    mJobState = SCENE_JOB_HEADER;
    Send(T_SCENE_MANAGER, M_GET_HEADER, Word(n));
    return;
  }
  StartPendingJob();
}

// Starts at most one waiting job and returns whether it did. The order of the tests is the
// priority: fetches, then the three set jobs, then names, descriptions, stores and deletes.
// Fetches and sets have one slot each, so a newer request replaces one not yet sent; edits are
// queued per scene.
bool cSceneManagerBackend::StartPendingJob() {
  auto fetch = [this](sFetch& slot, eSceneManagerJob job, VX_NET_DATA_SCALE method, const char* object) {
    if (!slot.mPending) return false;
    // Cleared when the job is sent, not when it is answered, so a request made meanwhile sets the
    // slot again and is sent afterwards.
    slot.mPending = false;
    mJobState = job;
    mJobScene = slot.mScene;
    // With an object name the request asks for that object of the scene; without one the payload
    // is the scene number alone, under the given method.
    if (object)
      SendFetch(slot.mScene, object);
    else
      Send(T_SCENE_MANAGER, method, Word(slot.mScene));
    return true;
  };
  // The recall filter has its own method and needs no object name.
  if (fetch(mRecallFilterFetch, SCENE_JOB_RECALL_FILTER, M_GET_RECALL_FILTER, nullptr)) return true;
  // MIDI goes before IP, and customIPReceivedSlot relies on it: when the IP answer arrives, the
  // MIDI fetch made with it has already ended.
  if (fetch(mCustomMIDIFetch, SCENE_JOB_CUSTOM_MIDI, M_GET_OBJECT, SCENE_CUSTOM_MIDI)) return true;
  if (fetch(mCustomIPFetch, SCENE_JOB_CUSTOM_IP, M_GET_OBJECT, CUSTOM_IP_SEND)) return true;
  if (fetch(mPlaybackFetch, SCENE_JOB_PLAYBACK_INFO, M_GET_OBJECT, PLAYBACK_MANAGER)) return true;
  if (mMIDISet.mPending) {
    mMIDISet.mPending = false;
    mJobState = SCENE_JOB_SET_CUSTOM_MIDI;
    mJobScene = mMIDISet.mScene;
    SendSetCustomMIDIForScene();
    return true;
  }
  if (mIPSet.mPending) {
    mIPSet.mPending = false;
    mJobState = SCENE_JOB_SET_CUSTOM_IP;
    mJobScene = mIPSet.mScene;
    SendSetCustomIPForScene();
    return true;
  }
  if (mPlaybackSet.mPending) {
    mPlaybackSet.mPending = false;
    mJobState = SCENE_JOB_SET_PLAYBACK_INFO;
    mJobScene = mPlaybackSet.mScene;
    SendSetPlaybackInfoForScene();
    return true;
  }
  auto edit = [this](std::deque<sEdit>& queue, eSceneManagerJob job, VX_NET_DATA_SCALE method, bool text,
                     int characters, int bytes) {
    if (queue.empty()) return false;
    // Copied and removed before sending. A later edit of the same scene then finds no waiting
    // entry in Enqueue and gets a job of its own.
    const sEdit next = queue.front();
    queue.pop_front();
    mJobState = job;
    mJobScene = next.mScene;
    QByteArray payload = Word(next.mScene);
    // Names and descriptions end in a NUL; stores and deletes carry only the scene number.
    if (text) payload += Text8Bit(next.mText, characters, bytes) + '\0';
    Send(T_SCENE_MANAGER, method, payload);
    return true;
  };
  if (edit(mNameQueue, SCENE_JOB_SET_NAME, M_SET_NAME, true, cSceneBackend::NAME_CHARACTERS,
           cSceneHeader::NAME_LENGTH))
    return true;
  if (edit(mDescriptionQueue, SCENE_JOB_SET_DESCRIPTION, M_SET_DESCRIPTION, true,
           cSceneBackend::DESCRIPTION_CHARACTERS, cSceneHeader::DESCRIPTION_LENGTH))
    return true;
  if (edit(mStoreQueue, SCENE_JOB_STORE, M_STORE, false, 0, 0)) return true;
  return edit(mDeleteQueue, SCENE_JOB_DELETE, M_DELETE, false, 0, 0);
}

// Also the success path of every job. Because the next job may be sent at once, mJobState and
// mJobScene may describe another job after this call.
void cSceneManagerBackend::EndJob() {
  mJobState = SCENE_JOB_IDLE;
  RunNextJob();
}

// Settles a job that was refused, timed out or got an unusable reply, in a way that cannot start
// the same request over and over, and then moves on. Call with mJobMutex held.
void cSceneManagerBackend::FailJob() {
  // Kept in a local, since EndJob replaces mJobState before the switch below needs it.
  const eSceneManagerJob job = mJobState;
  if (job == SCENE_JOB_HEADERS_BULK) {
    // Asking again would loop: the headers not received are asked for one by one.
    mHeadersReceived = SCENES;
  } else if (job == SCENE_JOB_HEADER && mJobScene < SCENES) {
    // An empty header marked valid stands in for the one that could not be fetched. Left invalid,
    // the scan in RunNextJob would pick the same scene again at once. A later change report from
    // the unit still triggers a new fetch.
    mSceneHeaders[mJobScene].Reset();
    mHeaderValid[mJobScene] = true;
  } else if ((job == SCENE_JOB_SET_NAME || job == SCENE_JOB_SET_DESCRIPTION) && mJobScene < SCENES) {
    // The item shows the refused text: the unit's header puts it back.
    mHeaderValid[mJobScene] = false;
  }
  EndJob();
  switch (job) {
    case SCENE_JOB_CUSTOM_MIDI:
      // A failed fetch is answered with empty values, so whoever waits for the result is not left
      // waiting and does not keep showing another scene's data.
      emit customMIDIReceivedSignal(QList<int>());
      break;
    case SCENE_JOB_PLAYBACK_INFO:
      emit playbackInfoReceivedSignal(0, 0, 0);
      break;
    case SCENE_JOB_CUSTOM_IP:
      // This one also leads to customMIDIAndIPReady through its slot, so the page gets its ready
      // signal after a failure too.
      emit customIPReceivedSignal(QString(), false, 0, QList<int>());
      break;
    default:
      break;
  }
}

void cSceneManagerBackend::ActionTick() {
  QMutexLocker locker(&mJobMutex);
  // Ticks are counted only while a job is under way, and the job fails on the tick that reaches
  // the limit. Without this, one lost reply would stop the sequencer for good.
  if (mJobState == SCENE_JOB_IDLE || ++mJobTicks < JOB_TIMEOUT_TICKS) return;
  ERR_TRACE("Scene manager job %d timed out for scene %d", int(mJobState), mJobScene);
  FailJob();
}

// ---------------------------------------------------------------- messages from the unit

void cSceneManagerBackend::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method == M_REPLY_OK || method == M_REPLY_FAIL) {
    QMutexLocker locker(&mJobMutex);
    // A reply is recognised by its sender, and only the scene manager counts. The set jobs also
    // write to the custom MIDI, IP and playback objects; a reply from one of those goes to the
    // base class and does not end the job early.
    const bool fromUnit = mFound[T_SCENE_MANAGER] && message.mConnectionId == mConnectionIds[T_SCENE_MANAGER] &&
                          message.mSource == mHandles[T_SCENE_MANAGER];
    if (mJobState == SCENE_JOB_IDLE || !fromUnit) {
      // Released before the base class runs, so that an override called from there, such as
      // FoundObject, can take the mutex itself.
      locker.unlock();
      cSeekObject::EntrypointMessage(message);
      return;
    }
    if (method == M_REPLY_FAIL) {
      FailJob();
      return;
    }
    switch (mJobState) {
      case SCENE_JOB_HEADERS_BULK:
        GotSceneHeaders(message);
        return;
      case SCENE_JOB_HEADER:
        GotSceneHeader(message);
        return;
      case SCENE_JOB_RECALL_FILTER:
        GotRecallFilter(message);
        return;
      case SCENE_JOB_CUSTOM_MIDI:
        GotCustomMIDIString(message);
        return;
      case SCENE_JOB_PLAYBACK_INFO:
        GotPlaybackInfo(message);
        return;
      case SCENE_JOB_CUSTOM_IP:
        GotCustomIPInfo(message);
        return;
      default:
        // For sets, stores and deletes the reply's arrival is the whole answer; it has no content
        // to unpack.
        EndJob();
        return;
    }
  }
  switch (method) {
    case P_HEADER_CHANGED: {
      if (!HasPayload(message, 2)) return;
      const UWORD scene = message.GetDataBufferUWORD(0);
      if (scene >= SCENES) return;
      QMutexLocker locker(&mJobMutex);
      // The report says which scene changed, not how, so the header is only marked stale here.
      // During another job RunNextJob returns at once, and the mark is found when that job ends.
      mHeaderValid[scene] = false;
      RunNextJob();
      return;
    }
    case P_POWER_UP_SCENE: {
      if (!HasPayload(message, 2)) return;
      const UWORD scene = message.GetDataBufferUWORD(0);
      // 0xFFFF on the wire means no power-up scene and becomes -1. The field itself is changed in
      // the queued slot, not here.
      emit PowerUpSceneNumberInternalSignal(scene == 0xFFFF ? -1 : int(scene));
      return;
    }
    case P_LAST_RECALLED:
      if (!HasPayload(message, 2)) return;
      mLastRecalled = message.GetDataBufferUWORD(0);
      emit lastRecalledSceneNumberSignal();
      return;
    case P_TRACK_EMBEDDED_RECALLS:
      if (!HasPayload(message, 1)) return;
      mTrackEmbeddedRecalls = UBYTEToBool(message.GetDataBuffer()[0]);
      emit trackEmbeddedRecallsOptionChanged();
      return;
    case P_STARTUP_UNMUTE_DELAY:
      if (!HasPayload(message, 1)) return;
      mUseStartupUnmuteDelay = UBYTEToBool(message.GetDataBuffer()[0]);
      emit useStartupUnmuteDelayOptionChanged();
      return;
    default:
      cSeekObject::EntrypointMessage(message);
      return;
  }
}

// Takes copies of the header's values into the signal, so the slot does not need mJobMutex when it
// runs later.
void cSceneManagerBackend::EmitHeader(int scene) {
  const cSceneHeader& h = mSceneHeaders[scene];
  emit UpdateSceneInternalSignal(scene, QString::fromUtf8(h.name), QString::fromUtf8(h.description), h.locked,
                                 h.hasData, h.hasEmbeddedRecall, h.hasExternalControl, h.hasTrackPlayback,
                                 h.hasAllFiltersSet);
}

// A bulk reply may hold fewer headers than asked for. They are taken in order, with
// mHeadersReceived as the scene number of the next one, and EndJob then leads to a request for the
// rest. If a reply to a request from 0 brings 40 headers, the next one starts at 40.
void cSceneManagerBackend::GotSceneHeaders(const cVIDurMessage& message) {
  sMessageReader reader(message);
  const int before = mHeadersReceived;
  while (mHeadersReceived < SCENES) {
    cSceneHeader header;
    if (!header.UnpackBulkVIDurMessage(reader)) break;
    // Unpacked into a local first, so a header cut off by the end of the reply never reaches
    // mSceneHeaders; it is asked for again as the first of the next request.
    if (reader.Overran() || reader.Mismatched()) {
      ERR_TRACE("%s: scene header %d of the bulk reply incomplete, dropped", GetName(), mHeadersReceived);
      break;
    }
    mSceneHeaders[mHeadersReceived] = header;
    mHeaderValid[mHeadersReceived] = true;
    EmitHeader(mHeadersReceived);
    ++mHeadersReceived;
  }
  // A reply that brings nothing would ask for the same headers for ever.
  if (mHeadersReceived == before) {
    FailJob();
    return;
  }
  EndJob();
}

void cSceneManagerBackend::GotSceneHeader(const cVIDurMessage& message) {
  if (mJobScene >= SCENES) {
    EndJob();
    return;
  }
  // The length must match exactly, as it is the only check made before unpacking into the stored
  // header.
  if (message.GetLength() != cSceneHeader::MESSAGE_LENGTH) {
    ERR_TRACE("%s: header reply of %u bytes for scene %d dropped", GetName(), unsigned(message.GetLength()),
              mJobScene);
    FailJob();
    return;
  }
  mSceneHeaders[mJobScene].UnpackVIDurMessage(message);
  mHeaderValid[mJobScene] = true;
  EmitHeader(mJobScene);
  EndJob();
}

void cSceneManagerBackend::GotRecallFilter(const cVIDurMessage& message) {
  sMessageReader reader(message);
  // Filled as a local, so an incomplete reply leaves the filter fetched before untouched.
  cUnitSceneSafesOrRecallFilter filter;
  if (!filter.GetSceneSafesOrRecallFilterFromVIDurMessage(reader) || reader.Overran()) {
    ERR_TRACE("%s: recall filter reply for scene %d incomplete, dropped", GetName(), mJobScene);
    FailJob();
    return;
  }
  mRecallFilter = filter;
  EndJob();
  emit gotRecallFilterSignal();
}

// The reply holds a version, a count and then the bytes: 01 03 90 3C 7F gives the list 144, 60,
// 127. The count is checked against the maximum and against the reply's real length before any
// byte is read.
void cSceneManagerBackend::GotCustomMIDIString(const cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  const UBYTE* p = message.GetDataBuffer();
  if (length < 2) {
    ERR_TRACE("%s: custom MIDI reply of %u bytes dropped", GetName(), unsigned(length));
    FailJob();
    return;
  }
  if (p[0] != MIDI_VERSION) {
    ERR_TRACE("GotCustomMIDIString - Mismatched version numbers: %d", int(p[0]));
    EndJob();
    return;
  }
  const int count = p[1];
  if (count > MIDI_REPLY_MAXIMUM) {
    ERR_TRACE("Length %d greater max allowed MIDI string length", count);
    EndJob();
    return;
  }
  if (length < VX_NET_DATA_SCALE(2 + count)) {
    ERR_TRACE("%s: custom MIDI reply of %u bytes holds fewer than %d bytes", GetName(), unsigned(length), count);
    FailJob();
    return;
  }
  QList<int> bytes;
  // Bytes after the announced count are ignored.
  for (int k = 0; k < count; ++k) bytes.append(p[2 + k]);
  EndJob();
  emit customMIDIReceivedSignal(bytes);
}

void cSceneManagerBackend::GotCustomIPInfo(const cVIDurMessage& message) {
  if (message.GetLength() < 1) {
    ERR_TRACE("%s: empty custom IP reply dropped", GetName());
    FailJob();
    return;
  }
  const UBYTE version = message.GetDataBuffer()[0];
  if (version != 1 && version != 2) {
    ERR_TRACE("GotCustomIPMessage - Mismatched version numbers: %d", int(version));
    EndJob();
    return;
  }
  sCustomIPMessageLong body;
  std::memset(&body, 0, sizeof(body));
  // The body starts behind the version byte; FromMessage is told the version because both 1 and 2
  // are accepted.
  int offset = 1;
  if (!nCustomIPMessage::FromMessage(message, offset, version, body)) {
    ERR_TRACE("%s: custom IP reply of %u bytes incomplete, dropped", GetName(), unsigned(message.GetLength()));
    FailJob();
    return;
  }
  QList<int> bytes;
  for (int k = 0; k < body.mLength; ++k) bytes.append(body.mData[k]);
  const QString address = QString::fromLatin1(body.mIPAddress);
  // Address and bytes were copied out of the message before this; the signal below uses only these
  // copies and body.
  EndJob();
  emit customIPReceivedSignal(address, body.mSendType == CUSTOM_IP_TCP, int(body.mPort), bytes);
}

// The reply holds a version, the track in two bytes and the channel, and above version 2 also a
// mode in byte 5. So 03 00 07 01 00 02 gives track 7, channel 1 and mode 2, while older versions
// need only four bytes and report mode 0.
void cSceneManagerBackend::GotPlaybackInfo(const cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  const UBYTE* p = message.GetDataBuffer();
  // An empty reply counts as version 0 and then fails the length test below.
  const int version = length > 0 ? p[0] : 0;
  const VX_NET_DATA_SCALE needed = version > PLAYBACK_TRACK_MODE_VERSION ? 6 : 4;
  if (length < needed) {
    ERR_TRACE("%s: playback reply of %u bytes dropped", GetName(), unsigned(length));
    FailJob();
    return;
  }
  const int track = message.GetDataBufferUWORD(1);
  const int channel = p[3];
  const int mode = version > PLAYBACK_TRACK_MODE_VERSION ? p[5] : 0;
  EndJob();
  emit playbackInfoReceivedSignal(track, channel, mode);
}

// ---------------------------------------------------------------- the set jobs

void cSceneManagerBackend::SendSetCustomMIDIForScene() {
  cSyscallLocker lock;
  // The count takes one byte. setCustomMIDIAndIPForScene has already turned away lists above
  // MIDI_SET_MAXIMUM.
  QByteArray midi(1, char(UBYTE(mMIDISet.mBytes.size())));
  for (int value : mMIDISet.mBytes) midi.append(char(UBYTE(value)));
  // The bytes go to the custom MIDI object first, because the add request that follows names only
  // the scene and the object, not the bytes. An empty list takes the object out of the scene
  // instead. The job ends with the scene manager's reply to the second message.
  Send(T_CUSTOM_MIDI, M_SET_OBJECT, midi);
  SendSceneObject(mMIDISet.mBytes.isEmpty() ? M_REMOVE_OBJECT : M_ADD_OBJECT, mMIDISet.mScene, SCENE_CUSTOM_MIDI);
}

void cSceneManagerBackend::SendSetCustomIPForScene() {
  sCustomIPMessageLong body;
  // Zeroed first, so the address field is filled with NULs behind the text.
  std::memset(&body, 0, sizeof(body));
  body.mSendType = mIPSet.mIsTCP ? CUSTOM_IP_TCP : CUSTOM_IP_UDP;
  // At most 15 bytes, so the field always ends in a NUL.
  const QByteArray address = mIPSet.mAddress.toLatin1().left(IP_ADDRESS_FIELD - 1);
  std::memcpy(body.mIPAddress, address.constData(), size_t(address.size()));
  body.mPort = UWORD(mIPSet.mPort);
  int count = mIPSet.mBytes.size();
  // Too long a message is cut and still sent, unlike MIDI, where a list that is too long is not
  // sent at all.
  if (count > IP_MESSAGE_MAXIMUM) {
    ERR_TRACE("CustomIP string too long (%d), truncating", count);
    count = IP_MESSAGE_MAXIMUM;
  }
  body.mLength = UWORD(count);
  for (int k = 0; k < count; ++k) body.mData[k] = UBYTE(mIPSet.mBytes.at(k));
  // The size is worked out from body, so mLength must be set before this line.
  cVIDurMessage message(VX_NET_DATA_SCALE(nCustomIPMessage::BodyLength(body)));
  // Packing starts at 0: what is sent has no version byte in front, while the reply read in
  // GotCustomIPInfo has one.
  int offset = 0;
  nCustomIPMessage::PackMessage(message, offset, body);
  cSyscallLocker lock;
  Send(T_CUSTOM_IP, M_SET_OBJECT,
       QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength())));
  SendSceneObject(count == 0 ? M_REMOVE_OBJECT : M_ADD_OBJECT, mIPSet.mScene, CUSTOM_IP_SEND);
}

void cSceneManagerBackend::SendSetPlaybackInfoForScene() {
  cSyscallLocker lock;
  Send(T_PLAYBACK, M_SET_PLAYBACK,
       Word(mPlaybackSet.mTrack) + char(UBYTE(mPlaybackSet.mChannelMode)) + char(UBYTE(mPlaybackSet.mTrackMode)));
  // Track 0 stands for no track, the value the track popup's "Select None" choice carries, and
  // removes the playback object from the scene.
  SendSceneObject(mPlaybackSet.mTrack != 0 ? M_ADD_OBJECT : M_REMOVE_OBJECT, mPlaybackSet.mScene, PLAYBACK_MANAGER);
}

// ---------------------------------------------------------------- queued edits

bool cSceneManagerBackend::Enqueue(std::deque<sEdit>& queue, int scene, const QString& text) {
  // A waiting edit of the same scene is overwritten in place and keeps its turn. If a name is
  // changed to A, AB and ABC during another job, one request with ABC goes out.
  for (sEdit& waiting : queue)
    if (waiting.mScene == scene) {
      waiting.mText = text;
      return true;
    }
  queue.push_back(sEdit{scene, text});
  return true;
}

void cSceneManagerBackend::QueueStore(int scene) {
  if (!HasFoundSceneManager() || scene < 0 || scene >= SCENES) return;
  // The Queue, set and request methods take the syscall lock first and mJobMutex second. Keep this
  // order in new methods, since two threads taking them the other way round could block each
  // other.
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  Enqueue(mStoreQueue, scene, QString());
  RunNextJob();
}

void cSceneManagerBackend::QueueDelete(int scene) {
  if (!HasFoundSceneManager() || scene < 0 || scene >= SCENES) return;
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  Enqueue(mDeleteQueue, scene, QString());
  RunNextJob();
}

void cSceneManagerBackend::QueueSetName(int scene, const QString& name) {
  if (!HasFoundSceneManager() || scene < 0 || scene >= SCENES) return;
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  Enqueue(mNameQueue, scene, name);
  RunNextJob();
}

void cSceneManagerBackend::QueueSetDescription(int scene, const QString& text) {
  if (!HasFoundSceneManager() || scene < 0 || scene >= SCENES) return;
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  Enqueue(mDescriptionQueue, scene, text);
  RunNextJob();
}

// Sent directly and not as a job, as recall and undo are. Nothing is stored here; the row's flag
// changes when the unit reports the new header.
void cSceneManagerBackend::SetSceneLocked(int scene, bool locked) {
  if (!HasFoundSceneManager() || scene < 0 || scene >= SCENES) return;
  cSyscallLocker lock;
  Send(T_SCENE_MANAGER, M_SET_LOCKED, Word(scene) + char(BoolToUBYTE(locked)));
}

void cSceneManagerBackend::RecallScene(int scene) {
  if (!HasFoundSceneManager()) return;
  cSyscallLocker lock;
  Send(T_SCENE_MANAGER, M_RECALL, Word(scene));
}

void cSceneManagerBackend::undoRecall() {
  if (!HasFoundSceneManager()) return;
  cSyscallLocker lock;
  Send(T_SCENE_MANAGER, M_RECALL_UNDO, QByteArray());
}

// ---------------------------------------------------------------- custom MIDI, IP and playback

void cSceneManagerBackend::setCustomMIDIAndIPForScene(int SceneIndex, QList<int> MIDIString, QString IPAddress,
                                                      bool IPIsTCP, int IPPort, QList<int> IPString) {
  // The page's properties take the new values at once, without waiting for the unit.
  mCustomMIDI = MIDIString;
  mCustomIPAddress = IPAddress;
  mCustomIPIsTCP = IPIsTCP;
  mCustomIPPort = IPPort;
  mCustomIPMessage = IPString;
  emit customMIDIForSceneChanged();
  emit customIPForSceneChanged();
  const bool midiFits = MIDIString.size() <= MIDI_SET_MAXIMUM;
  if (!midiFits) ERR_TRACE("Length %d greater max allowed MIDI string length", int(MIDIString.size()));
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  // A MIDI list that is too long leaves its slot alone, but the IP message is still sent.
  if (midiFits) {
    mMIDISet.mPending = true;
    mMIDISet.mScene = SceneIndex;
    mMIDISet.mBytes = MIDIString;
  }
  // Each slot is filled completely under the mutex, since StartPendingJob may read it from another
  // thread.
  mIPSet.mPending = true;
  mIPSet.mScene = SceneIndex;
  mIPSet.mAddress = IPAddress;
  mIPSet.mIsTCP = IPIsTCP;
  mIPSet.mPort = IPPort;
  mIPSet.mBytes = IPString;
  RunNextJob();
}

// Asks for both objects of one scene as two jobs. Their results arrive in customMIDIReceivedSlot
// and customIPReceivedSlot, and the second of these announces that both are there. A newer call
// replaces whichever fetch has not been sent yet.
void cSceneManagerBackend::requestCustomMIDIAndIPForScene(int SceneIndex) {
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  mCustomMIDIFetch = sFetch{true, SceneIndex};
  mCustomIPFetch = sFetch{true, SceneIndex};
  RunNextJob();
}

void cSceneManagerBackend::requestPlaybackInfoForScene(int SceneIndex) {
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  mPlaybackFetch = sFetch{true, SceneIndex};
  RunNextJob();
}

void cSceneManagerBackend::setPlaybackInfoForScene(int SceneIndex, int Track, int Channel, int TrackMode) {
  mPlaybackTrack = Track;
  mPlaybackChannel = Channel;
  mPlaybackTrackMode = TrackMode;
  emit playbackInfoForSceneChanged();
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  mPlaybackSet.mPending = true;
  mPlaybackSet.mScene = SceneIndex;
  mPlaybackSet.mTrack = Track;
  mPlaybackSet.mChannelMode = Channel;
  mPlaybackSet.mTrackMode = TrackMode;
  RunNextJob();
}

// ---------------------------------------------------------------- power-up scene and options

void cSceneManagerBackend::setPowerUpSceneNumber(int scene) {
  // Any negative number means none; made -1 first, so that -5 after -1 counts as no change.
  if (scene < 0) scene = -1;
  if (scene == mPowerUpScene) return;
  {
    // The inner block ends the lock before the signal is emitted, so slots connected to it do not
    // run while the lock is held.
    cSyscallLocker lock;
    mPowerUpScene = scene;
    InformParameter(P_POWER_UP_SCENE, Word(scene < 0 ? 0xFFFF : scene));
  }
  emit powerUpSceneNumberChanged();
}

void cSceneManagerBackend::setTrackEmbeddedRecallsOption(bool on) {
  // Atomic, because EntrypointMessage stores the unit's reports in it directly. An unchanged value
  // is not sent.
  if (on == mTrackEmbeddedRecalls.load()) return;
  {
    cSyscallLocker lock;
    mTrackEmbeddedRecalls = on;
    InformParameter(P_TRACK_EMBEDDED_RECALLS, QByteArray(1, char(BoolToUBYTE(on))));
  }
  emit trackEmbeddedRecallsOptionChanged();
}

void cSceneManagerBackend::setUseStartupUnmuteDelayOption(bool on) {
  if (on == mUseStartupUnmuteDelay.load()) return;
  {
    cSyscallLocker lock;
    mUseStartupUnmuteDelay = on;
    InformParameter(P_STARTUP_UNMUTE_DELAY, QByteArray(1, char(BoolToUBYTE(on))));
  }
  emit useStartupUnmuteDelayOptionChanged();
}

// ---------------------------------------------------------------- recall filter

// The combined safes-filters editor comes with the recall scope page; until then the
// fetched filter is kept in mRecallFilter.
void cSceneManagerBackend::applySafesFiltersToScene(int) {}

void cSceneManagerBackend::setSafesFiltersFromScene(int ChosenScene) {
  if (ChosenScene < 0 || ChosenScene >= SCENES) return;
  // The old combined filters go before the fetch, so they are not shown as belonging to the newly
  // chosen scene. The reply ends up in mRecallFilter.
  clearSafesFilters();
  cSyscallLocker lock;
  QMutexLocker locker(&mJobMutex);
  mRecallFilterFetch = sFetch{true, ChosenScene};
  RunNextJob();
}

void cSceneManagerBackend::clearSafesFilters() {
  if (!mCombinedSafesFilters) return;
  mCombinedSafesFilters = nullptr;
  emit combinedSafesFiltersBackendChanged();
}

void cSceneManagerBackend::gridItemsChosen(int, QList<int>) {}

void cSceneManagerBackend::gotRecallFilterSlot() {}

// ---------------------------------------------------------------- queued slots

void cSceneManagerBackend::UpdateSceneInternalSlot(int SceneNumber, QString Name, QString Description, bool Locked,
                                                   bool HasData, bool HasEmbeddedRecall, bool HasExternalControl,
                                                   bool HasTrackPlayback, bool HasAllFiltersSet) {
  if (cSceneBackend* item = mScenes->at(SceneNumber))
    item->Update(Name, Description, Locked, HasData, HasEmbeddedRecall, HasExternalControl, HasTrackPlayback,
                 HasAllFiltersSet);
}

void cSceneManagerBackend::PowerUpSceneNumberInternalSlot(int SceneNumber) {
  // Set directly and not through setPowerUpSceneNumber, which would send the unit's own report
  // back to it.
  mPowerUpScene = SceneNumber;
  emit powerUpSceneNumberChanged();
}

void cSceneManagerBackend::customMIDIReceivedSlot(QList<int> MIDIString) {
  mCustomMIDI = MIDIString;
  emit customMIDIForSceneChanged();
}

void cSceneManagerBackend::customIPReceivedSlot(QString DottedAddress, bool IsTCP, int PortNumber,
                                                QList<int> IPString) {
  mCustomIPAddress = DottedAddress;
  mCustomIPIsTCP = IsTCP;
  mCustomIPPort = PortNumber;
  mCustomIPMessage = IPString;
  emit customIPForSceneChanged();
  // Emitted for the IP answer only, since it is the later of the two; a failed MIDI fetch has
  // delivered an empty list by then.
  emit customMIDIAndIPReady();
}

void cSceneManagerBackend::playbackInfoReceivedSlot(int Track, int ChannelMode, int TrackMode) {
  mPlaybackTrack = Track;
  mPlaybackChannel = ChannelMode;
  mPlaybackTrackMode = TrackMode;
  emit playbackInfoForSceneChanged();
  emit playbackInfoReady();
}

// The first change starts the timer and later ones do not restart it. A bulk load of headers thus
// gives few sceneNamesChanged signals, and a steady stream of changes cannot put the signal off
// for ever.
void cSceneManagerBackend::CollateNameChange() {
  if (!mNameCollation.isActive()) mNameCollation.start();
}

void cSceneManagerBackend::sceneNamesChangedCollationSlot() { emit sceneNamesChanged(); }

// ---------------------------------------------------------------- lookups

bool cSceneManagerBackend::sceneHasData(int Index) const {
  if (Index < 0 || Index >= mScenes->count()) return false;
  return mScenes->at(Index)->hasData();
}

// Returns a copy made under the mutex, so the caller can use it while new headers arrive. A number
// out of range gives a default header.
cSceneHeader cSceneManagerBackend::Header(int scene) {
  QMutexLocker locker(&mJobMutex);
  return scene >= 0 && scene < SCENES ? mSceneHeaders[scene] : cSceneHeader();
}

// Valid means that no fetch is due: it is also true for the empty header stored after a failed
// fetch.
bool cSceneManagerBackend::HeaderValid(int scene) {
  QMutexLocker locker(&mJobMutex);
  return scene >= 0 && scene < SCENES && mHeaderValid[scene];
}

// Reaches SCENES after a failed bulk request too, when the headers are still to be fetched one by
// one. Use HeaderValid to ask about a single scene.
int cSceneManagerBackend::HeadersReceived() {
  QMutexLocker locker(&mJobMutex);
  return mHeadersReceived;
}

cSceneManagerBackend::eSceneManagerJob cSceneManagerBackend::JobState() {
  QMutexLocker locker(&mJobMutex);
  return mJobState;
}

QString cSceneManagerBackend::SceneLabel(int scene) const { return mSceneNames->sceneLabelForIndex(scene); }

// ---------------------------------------------------------------- popups

QObject* cSceneManagerBackend::createUnitStartupSceneGridSelection() {
  sSceneGridRequest request;
  request.title = QStringLiteral("Select Preset");
  request.gridType = STARTUP_SELECTION;
  request.currentScene = mPowerUpScene;
  // The None choice carries -1, which gridItemChosen passes on to setPowerUpSceneNumber as no
  // scene. Otherwise only scenes with data can be picked.
  request.offerNone = true;
  request.noneActive = mPowerUpScene == -1;
  // The functions capture this, which is harmless because CreateSceneGridSelection calls them only
  // while it builds the popup.
  sSceneGridSource source{[this](int scene) { return sceneHasData(scene); },
                          [this](int scene) { return SceneLabel(scene); }};
  return CreateSceneGridSelection(this, request, source, mMirror, SCENE_EDIT_PERMISSION);
}

QObject* cSceneManagerBackend::createFilterCopyFromGridSelection() {
  sSceneGridRequest request;
  request.title = QStringLiteral("Select Preset to Copy Recall Scope From");
  request.gridType = FILTER_COPY_SELECTION;
  // Scenes without data can be picked here too. No current scene is given, so no cell is marked
  // and the first tab opens.
  request.allScenes = true;
  sSceneGridSource source{[this](int scene) { return sceneHasData(scene); },
                          [this](int scene) { return SceneLabel(scene); }};
  return CreateSceneGridSelection(this, request, source, mMirror, SCENE_EDIT_PERMISSION);
}

QObject* cSceneManagerBackend::createFilterCopyToGridSelection() {
  sSceneGridRequest request;
  request.title = QStringLiteral("Select Presets to Apply Current Recall Scope To");
  request.gridType = FILTER_COPY_SELECTION;
  request.allScenes = true;
  request.multiSelect = true;
  sSceneGridSource source{[this](int scene) { return sceneHasData(scene); },
                          [this](int scene) { return SceneLabel(scene); }};
  return CreateSceneGridSelection(this, request, source, mMirror, SCENE_EDIT_PERMISSION);
}

// Offers the unit's tracks in pages of 32, so 70 tracks give pages of 32, 32 and 6. Without a
// mirror or a playback backend the list stays empty and only "Select None" is offered.
QObject* cSceneManagerBackend::createTrackGridSelection() {
  QList<const cAudioPlaybackTrack*> tracks;
  cAudioPlaybackBackend* playback = mMirror ? mMirror->audioPlaybackBackend() : nullptr;
  if (playback)
    for (const cAudioPlaybackTrack* track : playback->trackList()->toList()) tracks.append(track);
  QList<cGridSelectionBackend*> grids;
  int initialTab = 0;
  for (int first = 0; first < tracks.size(); first += TRACKS_PER_TAB) {
    auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("Page %1").arg(first / TRACKS_PER_TAB + 1),
                                           TRACK_COLUMNS, TRACK_ITEM_WIDTH, TRACK_ITEM_HEIGHT, QString(), true);
    QList<cGridSelectionBackendItem*> items;
    for (int k = first; k < std::min(int(tracks.size()), first + TRACKS_PER_TAB); ++k) {
      const cAudioPlaybackTrack* track = tracks.at(k);
      // Compared by the track's own index, not by its place in the list; the cell carries the same
      // index back to gridItemChosen.
      const bool current = track->uniqueIndex() == mPlaybackTrack;
      if (current) initialTab = grids.size();
      items.append(new cGridSelectionBackendItem(nullptr,
                                                 QStringLiteral("%1: %2").arg(track->uniqueIndex()).arg(track->name()),
                                                 false, true, current, true, track->uniqueIndex(), 0, 0));
    }
    grid->AddItems(items);
    grids.append(grid);
  }
  auto* popup = new cGridSelectionTabsBackend(nullptr, TRACK_SELECTION, 0, QStringLiteral("Select Track"), this,
                                              initialTab, QStringLiteral("Select None"), true, 0, 0, POPUP_WIDTH,
                                              POPUP_HEIGHT);
  popup->SetGrids(grids);
  if (mMirror) popup->SetUnitManagerAndPermission(mMirror, SCENE_EDIT_PERMISSION);
  return popup;
}

// Answers the single-choice popups made above. Item is the first parameter of the chosen cell: a
// scene number, a track index, or the value of the None choice, -1 for scenes and 0 for tracks.
// The track is only signalled here; it reaches the unit when setPlaybackInfoForScene is called.
void cSceneManagerBackend::gridItemChosen(int SelectionId, int Item, int) {
  switch (SelectionId) {
    case STARTUP_SELECTION:
      setPowerUpSceneNumber(Item);
      return;
    case TRACK_SELECTION:
      emit trackPopupSelectedItem(Item);
      return;
    case FILTER_COPY_SELECTION:
      setSafesFiltersFromScene(Item);
      return;
    default:
      return;
  }
}
