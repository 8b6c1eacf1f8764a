/*
 * Turns a stored recall record into one recall request to a scene manager on this unit or
 * elsewhere. SetStoredStatus decodes the record, classifies its target, and either starts a worker
 * at once or parks the record with a reachability test. ActionTick then takes the test results and
 * frees finished workers. A worker starts its search in its constructor and sends from its own
 * tick; when done it just raises a flag, and the owner's tick deletes it. The settings in
 * mSettings are separate from the records being carried out.
 */
#include "EmbeddedPatchRecall.h"

#include <QHostAddress>
#include <QString>
#include <cstdio>
#include <cstring>

#include "Identity/JTIdentification.h"
#include "NetworkFront.h"
#include "Scenes/UnitSceneManager.h"
#include "StatusCodec.h"
#include "TestDottedIPAddress.h"
#include "Trace.h"
#include "UnitFinder.h"

namespace {

const char* const STAGE_BOX_SCENE_MANAGER = "StageBox Scene Manager";

// Ties the find string a unit is listed under to the box type, which in turn selects the worker's
// object path and recall method.
struct sFindStringBoxType {
  const char* mFindString;
  UBYTE mBoxType;
};
const sFindStringBoxType FIND_STRING_BOX_TYPES[] = {
    {"Vosker Find", cEmbeddedPatchRecall::FAMILY_UNIT},
    {"QMR Find", cEmbeddedPatchRecall::QMR_DEVICE},
    {"Durude Find", cEmbeddedPatchRecall::DURUDE_DEVICE},
};

// strncpy writes no NUL when the source has 16 characters or more, so the last byte is set by
// hand: a 20-character name is cut to 16. A null source becomes an empty target.
void CopyTarget(char* to, const char* from) {
  std::strncpy(to, from ? from : "", cEmbeddedPatchRecallWorker::TARGET_LENGTH);
  to[cEmbeddedPatchRecallWorker::TARGET_LENGTH] = '\0';
}

}  // namespace

// --- cEmbeddedPatchRecallWorker

cEmbeddedPatchRecallWorker::cEmbeddedPatchRecallWorker(const char* name, const char* target, UBYTE boxType,
                                                       UWORD scene, UWORD delay)
    : cSeekObject(name, 0, true, 0),
      mBoxType(boxType),
      mScene(scene),
      mCountdown(DelayToTicks(delay)),
      mWaitTicks(0),
      mFinished(false),
      mConnectionId(INVALID_CONNECTION_ID),
      mHandle(INVALID_HANDLE) {
  CopyTarget(mTarget, target);
  char path[MAX_OBJECT_PATH_LENGTH + 1];
  // The search begins here, while the countdown still runs, so a slow lookup uses up delay time
  // instead of adding to it.
  switch (boxType) {
    case cEmbeddedPatchRecall::LOCAL_BOX:
      SeekObject(cUnitSceneManager::OBJECT_NAME);
      break;
    case cEmbeddedPatchRecall::FAMILY_UNIT:
    case cEmbeddedPatchRecall::DOTTED_ADDRESS:
      std::snprintf(path, sizeof(path), "%s/%s", mTarget, cUnitSceneManager::OBJECT_NAME);
      SeekObject(path);
      break;
    case cEmbeddedPatchRecall::QMR_DEVICE:
    case cEmbeddedPatchRecall::DURUDE_DEVICE:
      std::snprintf(path, sizeof(path), "%s/%s", mTarget, STAGE_BOX_SCENE_MANAGER);
      SeekObject(path);
      break;
    // An unlisted type starts no search; ActionTick reports it once the countdown is over.
    default:
      break;
  }
}

cEmbeddedPatchRecallWorker::~cEmbeddedPatchRecallWorker() = default;

// 256 is one second and gives 50 ticks; 100 gives 5000 / 256 = 19. Delays under 6 give 0, and the
// largest, 65535, gives 12799, which still fits a UWORD.
UWORD cEmbeddedPatchRecallWorker::DelayToTicks(UWORD delay) { return UWORD(ULONG(delay) * TICKS_PER_SECOND / 256); }

// May run before the countdown ends. An invalid connection id means the search failed and finishes
// the worker; otherwise the stored address is what ActionTick waits for.
void cEmbeddedPatchRecallWorker::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mConnectionId = connectionId;
  mHandle = handle;
  if (connectionId == INVALID_CONNECTION_ID) {
    DIAG_TRACE("%s: scene manager of \"%s\" not found", GetName(), mTarget);
    mFinished = true;
  }
}

// Counts down, then waits for the address, then sends. A countdown of 50 takes 50 ticks, and the
// 51st sends if the address is known by then.
void cEmbeddedPatchRecallWorker::ActionTick() {
  if (mFinished) return;
  if (mCountdown > 0) {
    --mCountdown;
    return;
  }
  VX_NET_DATA_SCALE method;
  switch (mBoxType) {
    case cEmbeddedPatchRecall::LOCAL_BOX:
    case cEmbeddedPatchRecall::FAMILY_UNIT:
    case cEmbeddedPatchRecall::DOTTED_ADDRESS:
      method = cSceneManager::EMBEDDED_RECALL;
      break;
    case cEmbeddedPatchRecall::QMR_DEVICE:
    case cEmbeddedPatchRecall::DURUDE_DEVICE:
      method = M_STAGE_BOX_RECALL;
      break;
    default:
      ERR_TRACE("Unknown Box Type");
      mFinished = true;
      return;
  }
  // The wait is counted from here, after the delay, so a long delay does not eat into the
  // 1500-tick limit.
  if (mConnectionId == INVALID_CONNECTION_ID) {
    if (++mWaitTicks >= FIND_LIMIT_TICKS) {
      ERR_TRACE("%s: scene manager of \"%s\" not found in %d s, recall of scene %d dropped", GetName(), mTarget,
                int(FIND_LIMIT_TICKS / TICKS_PER_SECOND), int(mScene));
      mFinished = true;
    }
    return;
  }
  // No answer is awaited: the worker is finished as soon as it has sent.
  SendUWORD(mConnectionId, mHandle, method, mScene);
  mFinished = true;
}

// --- cEmbeddedPatchRecall

const char* const cEmbeddedPatchRecall::OBJECT_NAME = nObjectNames::EMBEDDED_SCENE_RECALL;
const char* const cEmbeddedPatchRecall::LOCAL_UNIT = sEmbeddedRecallRows::LOCAL_UNIT;
const char* const cEmbeddedPatchRecall::WORKER_NAME = "Embedded Scene Recall Worker %02d";

// Serves both decoding and replying, so the order of these calls is the byte order of the record;
// changing it makes stored records unreadable.
void cEmbeddedPatchRecall::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.Word(status.mScene);
  codec.Word(status.mDelay);
  codec.TailText(status.mTarget, TARGET_LENGTH);
}

cEmbeddedPatchRecall::cEmbeddedPatchRecall(cJTIdentification* identity)
    : cNetObject(OBJECT_NAME, 0, true, false), mIdentity(identity) {}

cEmbeddedPatchRecall::~cEmbeddedPatchRecall() {
  mTests.clear();
  mWorkers.clear();
}

void cEmbeddedPatchRecall::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_SET_SETTINGS:
      SetSettings(message);
      return;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

// Changes the held settings and starts no recall. The buffer is one byte longer than the longest
// copy and zeroed first, so the text stays terminated: a payload of 25 bytes leaves 21 of text, of
// which 16 are kept.
void cEmbeddedPatchRecall::SetSettings(const cVIDurMessage& message) {
  if (!HasPayload(message, 4)) return;
  mSettings.mScene = message.GetDataBufferUWORD(0);
  mSettings.mDelay = message.GetDataBufferUWORD(2);
  const VX_NET_DATA_SCALE left = message.GetLength() - 4;
  const size_t length = left < VX_NET_DATA_SCALE(TARGET_LENGTH) ? size_t(left) : size_t(TARGET_LENGTH);
  std::memset(mSettings.mTarget, 0, sizeof(mSettings.mTarget));
  std::memcpy(mSettings.mTarget, message.GetDataBuffer() + 4, length);
}

// A unit name with three dots fails the parse. IPv6 text with an embedded IPv4 part can also have
// three dots, hence the protocol check after it.
bool cEmbeddedPatchRecall::IsDottedIPAddress(const char* text) {
  int dots = 0;
  for (const char* c = text; *c; ++c) dots += *c == '.' ? 1 : 0;
  if (dots != 3) return false;
  QHostAddress address;
  return address.setAddress(QString::fromLatin1(text)) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

cEmbeddedPatchRecall::eBoxType cEmbeddedPatchRecall::GetBoxTypeFromAddress(const char* target,
                                                                          bool& testNeeded) const {
  testNeeded = false;
  if (IsDottedIPAddress(target)) {
    if (!DoesNetworkConnectionExist(target)) testNeeded = true;
    return DOTTED_ADDRESS;
  }
  if (std::strcmp(target, LOCAL_UNIT) == 0) return LOCAL_BOX;
  // The last unit of that name decides; other find strings leave the type as it is.
  UBYTE type = NOT_FOUND;
  // Without a unit finder no name can be resolved and the result stays NOT_FOUND.
  if (gMultiUnitFinder) {
    const QString name = QString::fromLocal8Bit(target);
    for (const sUnit& unit : gMultiUnitFinder->GetFoundUnits()) {
      if (unit.unitName != name) continue;
      for (const sFindStringBoxType& row : FIND_STRING_BOX_TYPES)
        if (unit.findString == QLatin1String(row.mFindString)) type = row.mBoxType;
    }
  }
  return eBoxType(type);
}

// Replies with what SetSettings stored, not with the record last carried out.
void cEmbeddedPatchRecall::GetStoredStatus(const cVIDurMessage& request) {
  cStatusCodec::Reply(*this, request, &cEmbeddedPatchRecall::Layout, mSettings);
}

void cEmbeddedPatchRecall::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), &cEmbeddedPatchRecall::Layout, status)) return;
  // A record naming this unit is dropped; a recall on this unit is asked for with the LOCAL_UNIT
  // text.
  if (mIdentity && std::strcmp(status.mTarget, mIdentity->GetUnitName()) == 0) return;
  bool testNeeded = false;
  const eBoxType type = GetBoxTypeFromAddress(status.mTarget, testNeeded);
  if (type == NOT_FOUND) {
    DIAG_TRACE("%s: target \"%s\" not found", GetName(), status.mTarget);
    return;
  }
  if (testNeeded) {
    // Tested on its own thread; the tick takes the result.
    sPendingTest pending;
    pending.mTest.reset(new cTestDottedIPAddress(nullptr, status.mTarget, VIDUR_PORT));
    pending.mStatus = status;
    pending.mTest->Start();
    mTests.push_back(std::move(pending));
    return;
  }
  StartWorker(status, type);
}

// The worker's number is its place in mWorkers plus one, which keeps live names distinct: with
// three entries the next is 04, even if the second is already empty.
void cEmbeddedPatchRecall::StartWorker(const sStatus& status, UBYTE boxType) {
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), WORKER_NAME, int(mWorkers.size() + 1));
  const char* target = boxType == LOCAL_BOX ? "" : status.mTarget;
  mWorkers.emplace_back(new cEmbeddedPatchRecallWorker(name, target, boxType, status.mScene, status.mDelay));
}

void cEmbeddedPatchRecall::PollTests() {
  // k moves on past a running test only; after an erase the next entry has slid into place k.
  for (size_t k = 0; k < mTests.size();) {
    const cTestDottedIPAddress::eState state = mTests[k].mTest->GetState();
    if (state == cTestDottedIPAddress::RUNNING) {
      ++k;
      continue;
    }
    // Copied before the erase destroys the entry that holds it.
    const sStatus status = mTests[k].mStatus;
    mTests.erase(mTests.begin() + std::ptrdiff_t(k));
    if (state == cTestDottedIPAddress::SUCCEEDED)
      StartWorker(status, DOTTED_ADDRESS);
    else
      ERR_TRACE("%s: %s does not answer on port %d, recall of scene %d dropped", GetName(), status.mTarget,
                int(VIDUR_PORT), int(status.mScene));
  }
}

void cEmbeddedPatchRecall::ActionTick() {
  PollTests();
  bool deleted = false;
  for (tOwned<cEmbeddedPatchRecallWorker>& worker : mWorkers) {
    if (worker && worker->IsFinished()) {
      worker.reset();
      deleted = true;
    }
  }
  // Empty slots are cut from the end alone. Erasing one in the middle would shift later workers
  // and let a new one take a name in use. With entries done, live, done, the third goes and the
  // first stays until the second ends.
  if (!deleted) return;
  while (!mWorkers.empty() && !mWorkers.back()) mWorkers.pop_back();
}
