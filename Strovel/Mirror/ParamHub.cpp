/*
 * Mirrors the numbered parameters of a remote object, with at most one typed driver for each, and
 * carries values both ways. Outgoing values are queued per parameter, sent as a batch on the tick,
 * and confirmed once the connections that heard them have answered a marker message. Incoming
 * values are checked against the driver's type and reach the driver through queued signals, on the
 * hub's own thread. Network ids start at PARAMETER_BASE, while the tables here are indexed from
 * zero.
 */
#include "ParamHub.h"

#include <algorithm>
#include <cstring>

#include "Conversions.h"
#include "Syscall.h"
#include "Trace.h"

cParamHubUpdateCallback* gParamHubUpdateCallback = nullptr;

// ---------------------------------------------------------------------------- hub

cParamHub::cParamHub(const char* localName, const char* remotePath, int numberOfParameters)
    : QObject(nullptr),
      cNetObject(localName, VX_NET_DATA_SCALE(numberOfParameters), true, false),
      mDrivers(size_t(numberOfParameters), nullptr),
      mDriverTypes(size_t(numberOfParameters), PARAM_HUB_DRIVER_NONE),
      mParameterCount(numberOfParameters),
      mLinked(false),
      mPending(false),
      mPendingBits(size_t(numberOfParameters), false),
      mSyncBytes(size_t(numberOfParameters), 255),
      mFirstMessageArmed(false),
      mFirstMessageMethod(0),
      mFirstMessageConnected(false) {
  if (remotePath != nullptr && remotePath[0] != '\0') {
    mLinked = true;
    mLinkCommand.SetSourcePath(remotePath);
  }
  // The hub is the destination of its links, the remote object the source. One command object
  // serves all of them: IssueLinkCommand sets the parameter and flags each time, but the paths
  // persist between calls.
  mLinkCommand.SetDestinationPath(localName);
  mLinkCommand.mDataGram = false;
  mLinkCommand.mSync = true;
  mLinkCommand.mRemove = false;
  mLinkCommand.mBidirect = true;
  // Queued, because the signals are emitted while a message is being delivered or a batch sent.
  // The driver is looked up and changed later, from the hub's event loop.
  connect(this, &cParamHub::setValueForBoolFromNWSignal, this, &cParamHub::setValueForBoolFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::setValueForCCFromNWSignal, this, &cParamHub::setValueForCCFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::setValueForUBYTEFromNWSignal, this, &cParamHub::setValueForUBYTEFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::setValueForSWORDFromNWSignal, this, &cParamHub::setValueForSWORDFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::setValueForMultiValFromNWSignal, this, &cParamHub::setValueForMultiValFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::setValueForStringFromNWSignal, this, &cParamHub::setValueForStringFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::setValueForRangeFromNWSignal, this, &cParamHub::setValueForRangeFromNWSlot,
          Qt::QueuedConnection);
  connect(this, &cParamHub::actionTickSignal, this, &cParamHub::actionTickSlot, Qt::QueuedConnection);
  connect(this, &cParamHub::sendConfirmedSignal, this, &cParamHub::sendConfirmedSlot, Qt::QueuedConnection);
}

cParamHub::~cParamHub() = default;

// NAMES is indexed by the driver type constants, so a new type needs an entry at the same position
// here and in MINIMUM_LENGTH.
const char* cParamHub::DriverTypeName(int type) {
  static const char* const NAMES[] = {"None", "Bool", "CC", "UBYTE", "SWORD", "MultiVal", "String", "Range"};
  return type >= 0 && type <= PARAM_HUB_DRIVER_RANGE ? NAMES[type] : "Unknown";
}

// Picks the driver a parameter description calls for. mRange outranks the domain, and signed
// integers take the SWORD driver even when one byte wide. The result is null for a METER row and
// also when the factory refuses the id.
cParamHandle* cParamHub::HandleForRow(const sHandleRow& row) {
  if (row.mRange) return RangeDriverForParam(row.mMethod);
  switch (row.mDomain) {
    case eHandleDomain::SWITCH:
      return BoolDriverForParam(row.mMethod, row.mInverted);
    case eHandleDomain::INTEGER:
      if (row.mSigned || row.mElementBytes == 2) return SWORDDriverForParam(row.mMethod, SWORD(row.mMin), SWORD(row.mMax));
      return UBYTEDriverForParam(row.mMethod, UBYTE(row.mMin), UBYTE(row.mMax));
    case eHandleDomain::CONTINUOUS:
      return CCDriverForParam(row.mMethod, UWORD(row.mMin), UWORD(row.mMax), row.mZeroAtMin, row.mZeroInfAtMax);
    case eHandleDomain::STRING:
      return StringDriverForParam(row.mMethod);
    case eHandleDomain::MULTI_VALUE:
      return MultiValDriverForParam(row.mMethod, row.mSigned, row.mElementBytes, row.mCount, row.mFixedSize);
    case eHandleDomain::METER:
      return nullptr;
  }
  return nullptr;
}

QObject* cParamHub::Driver(int index) const {
  cSyscallLocker lock;
  return index >= 0 && index < mParameterCount ? mDrivers[size_t(index)] : nullptr;
}

int cParamHub::DriverType(int index) const {
  cSyscallLocker lock;
  return index >= 0 && index < mParameterCount ? mDriverTypes[size_t(index)] : PARAM_HUB_DRIVER_NONE;
}

// Returns the driver only if its recorded type matches, which is what makes the static_cast valid.
// The queued slots rely on the null result, since a driver can be removed or replaced by another
// type before they run.
template <class T>
T* cParamHub::DriverAt(int index, int type) const {
  if (index < 0 || index >= mParameterCount) return nullptr;
  cSyscallLocker lock;
  return mDriverTypes[size_t(index)] == type ? static_cast<T*>(mDrivers[size_t(index)]) : nullptr;
}

// Turns a network id into a table index, or -1 when the id is out of range or a driver of another
// type holds the parameter. With 4 parameters, PARAMETER_BASE + 3 gives index 3 and PARAMETER_BASE
// + 4 is refused. A driver of the same type passes, so that the factories can return it.
int cParamHub::FactoryIndex(int id, int type, bool multiVal) {
  if (id < PARAMETER_BASE || id - PARAMETER_BASE >= mParameterCount) {
    ERR_TRACE("Invalid param %d requested", id);
    return -1;
  }
  const int index = id - PARAMETER_BASE;
  const int inUse = DriverType(index);
  if (inUse != PARAM_HUB_DRIVER_NONE && inUse != type) {
    if (multiVal)
      ERR_TRACE("Requested %s driver for param %d but %s driver already in use", DriverTypeName(type), id,
                DriverTypeName(inUse));
    else
      ERR_TRACE("Requested %s driver for param %d but %sw driver already in use", DriverTypeName(type), id,
                DriverTypeName(inUse));
    return -1;
  }
  return index;
}

// The driver is entered before its link is requested, because EntrypointMessage discards values
// for a parameter without a driver. Pointer and type are written under one lock, so a reader
// holding it sees a matching pair.
void cParamHub::Store(int index, cParamHandle* driver, int type) {
  {
    cSyscallLocker lock;
    mDrivers[size_t(index)] = driver;
    mDriverTypes[size_t(index)] = type;
  }
  if (mLinked) IssueLinkCommand(index, false);
}

// Gets or makes the driver, as the other factories do. The first request fixes the settings; a
// later one with different settings leaves a trace and still receives the existing driver.
cParamHubBoolDriver* cParamHub::BoolDriverForParam(int id, bool inverted) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_BOOL);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubBoolDriver>(index, PARAM_HUB_DRIVER_BOOL)) {
    if (existing->Inverted() != inverted) ERR_TRACE("Bool driver requested with different param");
    return existing;
  }
  auto* driver = new cParamHubBoolDriver(this, index, inverted);
  Store(index, driver, PARAM_HUB_DRIVER_BOOL);
  return driver;
}

cParamHubCCDriver* cParamHub::CCDriverForParam(int id, UWORD min, UWORD max, bool zeroAtMin, bool zeroInfAtMax) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_CC);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubCCDriver>(index, PARAM_HUB_DRIVER_CC)) {
    if (existing->min() != min || existing->max() != max || existing->zeroAtMin() != zeroAtMin ||
        existing->zeroInfAtMax() != zeroInfAtMax)
      ERR_TRACE("Requested CCDriver, one already exists for that param but with different range or zero behaviour");
    return existing;
  }
  auto* driver = new cParamHubCCDriver(this, index, min, max, zeroAtMin, zeroInfAtMax);
  Store(index, driver, PARAM_HUB_DRIVER_CC);
  return driver;
}

cParamHubUBYTEDriver* cParamHub::UBYTEDriverForParam(int id, UBYTE min, UBYTE max) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_UBYTE);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubUBYTEDriver>(index, PARAM_HUB_DRIVER_UBYTE)) {
    if (existing->min() != min || existing->max() != max)
      ERR_TRACE("Requested UBYTEDriver, one already exists for that param but with a different range");
    return existing;
  }
  auto* driver = new cParamHubUBYTEDriver(this, index, min, max);
  Store(index, driver, PARAM_HUB_DRIVER_UBYTE);
  return driver;
}

cParamHubSWORDDriver* cParamHub::SWORDDriverForParam(int id, SWORD min, SWORD max) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_SWORD);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubSWORDDriver>(index, PARAM_HUB_DRIVER_SWORD)) {
    if (existing->min() != min || existing->max() != max)
      ERR_TRACE(
          "Requested SWORDDriver, one already exists for that param but with different range or zero behaviour");
    return existing;
  }
  auto* driver = new cParamHubSWORDDriver(this, index, min, max);
  Store(index, driver, PARAM_HUB_DRIVER_SWORD);
  return driver;
}

cParamHubMultiValDriver* cParamHub::MultiValDriverForParam(int id, bool isSigned, int elementBytes, int count,
                                                           bool fixedSize) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_MULTIVAL, true);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubMultiValDriver>(index, PARAM_HUB_DRIVER_MULTIVAL)) {
    if (existing->IsSigned() != isSigned)
      ERR_TRACE("Requested MultiVal driver for param %d but one exists with differing underlying sign", id);
    if (existing->ElementBytes() != elementBytes)
      ERR_TRACE("Requested MultiVal driver for param %d but one exists with differing underlying item size", id);
    if (existing->FixedSize() != fixedSize)
      ERR_TRACE("Requested MultiVal driver for param %d but one exists with differing setting for fixed size", id);
    if (fixedSize && existing->FixedSize() && existing->Count() != count)
      ERR_TRACE("Requested fixed-size MultiVal driver for param %d but one exists with differing fixed size", id);
    return existing;
  }
  // Elements are one or two bytes wide, so a width of 4 becomes 2, and a negative count becomes 0.
  if (elementBytes != 1) elementBytes = 2;
  if (count < 0) count = 0;
  auto* driver = new cParamHubMultiValDriver(this, index, isSigned, elementBytes, count, fixedSize);
  Store(index, driver, PARAM_HUB_DRIVER_MULTIVAL);
  return driver;
}

cParamHubStringDriver* cParamHub::StringDriverForParam(int id) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_STRING);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubStringDriver>(index, PARAM_HUB_DRIVER_STRING)) return existing;
  auto* driver = new cParamHubStringDriver(this, index);
  Store(index, driver, PARAM_HUB_DRIVER_STRING);
  return driver;
}

cParamHubRangeDriver* cParamHub::RangeDriverForParam(int id) {
  const int index = FactoryIndex(id, PARAM_HUB_DRIVER_RANGE);
  if (index < 0) return nullptr;
  if (auto* existing = DriverAt<cParamHubRangeDriver>(index, PARAM_HUB_DRIVER_RANGE)) return existing;
  auto* driver = new cParamHubRangeDriver(this, index);
  Store(index, driver, PARAM_HUB_DRIVER_RANGE);
  return driver;
}

// ---------------------------------------------------------------------------- linking

void cParamHub::IssueLinkCommand(int index, bool remove) {
  // Without a system builder the command is not kept for later; LinkParam or LinkToObject has to
  // issue it again.
  if (gSystemBuilder == nullptr) return;
  mLinkCommand.mSourceParameter = VX_NET_DATA_SCALE(PARAMETER_BASE + index);
  mLinkCommand.mDestinationParameter = VX_NET_DATA_SCALE(PARAMETER_BASE + index);
  mLinkCommand.mSync = mSyncBytes[size_t(index)] != 0;
  mLinkCommand.mRemove = remove;
  mLinkCommand.mBidirect = true;
  gSystemBuilder->AddLinkCommandToList(mLinkCommand, true);
}

// Moves the links of all drivers to another object. The old links are removed while mLinkCommand
// still holds the old source path; after SetSourcePath the removals would name the new object.
// With keep set, the old links stay beside the new ones. A null or empty path leaves the hub
// unlinked, but its drivers remain.
void cParamHub::LinkToObject(const char* remotePath, bool keep) {
  if (mLinked && !keep)
    for (int i = 0; i < mParameterCount; ++i)
      if (DriverType(i) != PARAM_HUB_DRIVER_NONE) IssueLinkCommand(i, true);
  mLinkCommand.mRemove = false;
  if (remotePath == nullptr || remotePath[0] == '\0') {
    mLinked = false;
    return;
  }
  mLinked = true;
  mLinkCommand.SetSourcePath(remotePath);
  for (int i = 0; i < mParameterCount; ++i)
    if (DriverType(i) != PARAM_HUB_DRIVER_NONE) IssueLinkCommand(i, false);
}

void cParamHub::LinkParam(int id) {
  const int index = id - PARAMETER_BASE;
  if (!mLinked || index < 0 || index >= mParameterCount || DriverType(index) == PARAM_HUB_DRIVER_NONE) return;
  IssueLinkCommand(index, true);
  IssueLinkCommand(index, false);
}

// Adds or removes a one-way link from this hub's parameter to the same parameter of another
// object. mOneWay counts them: after two adds, the first remove leaves 1 and the second erases the
// entry together with its remembered value.
void cParamHub::LinkParamTo(int id, const char* path, bool remove) {
  const int index = id - PARAMETER_BASE;
  if (path == nullptr || path[0] == '\0' || index < 0 || index >= mParameterCount) return;
  if (!remove) {
    ++mOneWay[index].mLinks;
  } else {
    auto at = mOneWay.find(index);
    if (at != mOneWay.end() && --at->second.mLinks <= 0) mOneWay.erase(at);
  }
  QueueParameterLink(GetName(), VX_NET_DATA_SCALE(id), path, VX_NET_DATA_SCALE(id), true, false, false, remove);
}

// The link goes first, then the table entry, then the driver. Once the entry is empty, queued
// values and confirmations find nothing and are ignored. deleteLater lets code that is still
// running inside the driver finish.
void cParamHub::RemoveDriverForParam(int id) {
  const int index = id - PARAMETER_BASE;
  if (index < 0 || index >= mParameterCount) return;
  const int type = DriverType(index);
  if (type == PARAM_HUB_DRIVER_NONE) return;
  if (mLinked) IssueLinkCommand(index, true);
  mLinkCommand.mRemove = false;
  QObject* driver = nullptr;
  {
    cSyscallLocker lock;
    driver = mDrivers[size_t(index)];
    mDrivers[size_t(index)] = nullptr;
    mDriverTypes[size_t(index)] = PARAM_HUB_DRIVER_NONE;
  }
  if (driver != nullptr) driver->deleteLater();
}

// Any nonzero byte asks for sync, as the initial 255 does. It is read when a link command is
// issued, so set it before the driver is made, or call LinkParam afterwards.
void cParamHub::SetParamLinkFlags(int id, UBYTE sync) {
  const int index = id - PARAMETER_BASE;
  if (index >= 0 && index < mParameterCount) mSyncBytes[size_t(index)] = sync;
}

// ---------------------------------------------------------------------------- sending

void cParamHub::QueueParamForSend(int index) {
  // Takes a snapshot of the driver's value and serial. A parameter queued again before the tick
  // keeps its place but gets the newer payload: after 4, 2 and 4 again, the batch is 4 with its
  // latest value, then 2. Range drivers never enter the queue.
  if (index < 0 || index >= mParameterCount) return;
  cParamHandle* handle = mDrivers[size_t(index)];
  const int type = mDriverTypes[size_t(index)];
  if (handle == nullptr || type == PARAM_HUB_DRIVER_RANGE) return;
  sOutgoing outgoing;
  outgoing.mPayload = handle->PendingBytes();
  outgoing.mSerial = handle->Serial();
  std::lock_guard<std::mutex> lock(mOutgoingLock);
  mOutgoing[index] = outgoing;
  if (mPendingBits[size_t(index)]) return;
  mPendingBits[size_t(index)] = true;
  mPendingQueue.push_back(index);
  mPending = true;
}

void cParamHub::ActionTick() {
  if (mPending) SendPending();
}

// The sends leave on the tick itself; the slot only empties what a caller queued.
void cParamHub::actionTickSlot() {
  if (!mPending) return;
  cSyscallLocker lock;
  SendPending();
}

// Empties the queue under mOutgoingLock and sends after releasing it, so new values can be queued
// meanwhile. The exchange lets just one of two competing callers take the batch. Each sent
// parameter is noted in mAwaiting, and a barrier records the connections that have yet to answer.
void cParamHub::SendPending() {
  std::vector<std::pair<int, sOutgoing>> batch;
  {
    std::lock_guard<std::mutex> lock(mOutgoingLock);
    if (!mPending.exchange(false)) return;
    batch.reserve(mPendingQueue.size());
    for (int index : mPendingQueue) {
      mPendingBits[size_t(index)] = false;
      batch.emplace_back(index, mOutgoing[index]);
    }
    mPendingQueue.clear();
    mOutgoing.clear();
  }
  if (batch.empty() || !IsRegistered()) return;
  sBarrier barrier;
  barrier.mGeneration = ++mGeneration;
  for (const auto& entry : batch) {
    const int index = entry.first;
    SendPayload(index, entry.second.mPayload);
    barrier.mIndexes.push_back(index);
    sAwaiting& awaiting = mAwaiting[index];
    awaiting.mGeneration = barrier.mGeneration;
    awaiting.mSerial = entry.second.mSerial;
    awaiting.mCorrected = false;
    // A connection is listed once, however many parameters of the batch it hears: two parameters
    // heard by connections 7 and 9 cost two marker messages, not four.
    for (const sInformListEntry* e = GetInformList(VX_NET_DATA_SCALE(index)); e; e = e->mNext)
      if (std::find(barrier.mWaiting.begin(), barrier.mWaiting.end(), e->mConnectionId) == barrier.mWaiting.end())
        barrier.mWaiting.push_back(e->mConnectionId);
  }
  if (barrier.mWaiting.empty()) {
    // Nobody heard the sets: there is no answer to wait for.
    ConfirmBatch(barrier.mGeneration, barrier.mIndexes);
    return;
  }
  // A find of no name, answered by the router behind everything the sets made the unit say.
  const UBYTE noName = 0;
  for (UWORD connection : barrier.mWaiting) SendBytes(connection, 0, M_REG_FIND_OBJECT, &noName, 1);
  mBarriers.push_back(std::move(barrier));
}

// Both the queue and SendStringParam send through here. mLast is refreshed only while the
// parameter has a one-way link, for UpdateNewObject to hand to a new end.
void cParamHub::SendPayload(int index, const QByteArray& payload) {
  if (!mOneWay.empty()) {
    auto at = mOneWay.find(index);
    if (at != mOneWay.end()) at->second.mLast = payload;
  }
  mSendMessage.SetLength(VX_NET_DATA_SCALE(payload.size()));
  if (!payload.isEmpty()) std::memcpy(mSendMessage.GetDataBuffer(), payload.constData(), size_t(payload.size()));
  mSendMessage.mMethod = VX_NET_DATA_SCALE(PARAMETER_BASE + index);
  mSendMessage.mConnectionId = 0xFFFF;
  mSendMessage.mDestination = 0xFFFFFFFF;
  mSendMessage.mSource = 0xFFFFFFFF;
  InformOtherObjects(mSendMessage);
}

// Credits the reply to the oldest barrier still waiting for that connection, which relies on each
// connection answering in order. Finished barriers are confirmed from the front only: if the
// second is complete while the first still waits for connection 9, both stay until 9 answers.
void cParamHub::BarrierAnswered(UWORD connectionId) {
  for (sBarrier& barrier : mBarriers) {
    auto at = std::find(barrier.mWaiting.begin(), barrier.mWaiting.end(), connectionId);
    if (at == barrier.mWaiting.end()) continue;
    barrier.mWaiting.erase(at);
    break;
  }
  while (!mBarriers.empty() && mBarriers.front().mWaiting.empty()) {
    const sBarrier done = std::move(mBarriers.front());
    mBarriers.pop_front();
    ConfirmBatch(done.mGeneration, done.mIndexes);
  }
}

// Parameters sent again since are skipped: if parameter 3 went out in generation 5 and again in 6,
// confirming 5 leaves its entry alone, and only 6 reports a serial.
void cParamHub::ConfirmBatch(uint generation, const std::vector<int>& indexes) {
  for (int index : indexes) {
    auto at = mAwaiting.find(index);
    if (at == mAwaiting.end() || at->second.mGeneration != generation) continue;
    emit sendConfirmedSignal(index, at->second.mSerial, at->second.mCorrected);
    mAwaiting.erase(at);
  }
}

// The driver may have been removed while the signal was queued, hence the null test.
void cParamHub::sendConfirmedSlot(int HubIndex, uint Serial, bool Corrected) {
  if (HubIndex < 0 || HubIndex >= mParameterCount) return;
  if (cParamHandle* handle = mDrivers[size_t(HubIndex)]) handle->Confirm(Serial, Corrected);
}

// A one-way link made with sync: the new end gets the hub's value.
void cParamHub::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                VX_NET_DATA_SCALE sourceMethod) {
  // mLast stays empty until a value passes while the parameter has a one-way link; with nothing
  // remembered, nothing is sent.
  auto at = mOneWay.find(int(sourceMethod) - PARAMETER_BASE);
  if (sourceMethod < PARAMETER_BASE || at == mOneWay.end() || at->second.mLast.isEmpty()) return;
  const QByteArray& last = at->second.mLast;
  SendBytes(connectionId, handle, method, reinterpret_cast<const UBYTE*>(last.constData()),
            VX_NET_DATA_SCALE(last.size()));
}

// Goes straight out instead of through the queue, so no barrier is made and no confirmation
// follows. The terminating zero is part of the payload, since EntrypointMessage drops a string
// without one.
void cParamHub::SendStringParam(int index, const QString& text) {
  if (index < 0 || index >= mParameterCount) return;
  QByteArray latin1 = text.toLatin1();  // characters outside Latin-1 become '?'
  latin1.append('\0');
  cSyscallLocker lock;
  if (!IsRegistered()) return;
  SendPayload(index, latin1);
}

// ---------------------------------------------------------------------------- receiving

void cParamHub::RequestFirstMessageNotification(UWORD id) {
  // Arms a single notice for the next message of parameter id, or of any parameter when id is 0.
  // The flag keeps repeated requests from connecting the slot twice, which would report one
  // message twice.
  if (!mFirstMessageConnected) {
    mFirstMessageConnected = true;
    connect(this, &cParamHub::firstMessageReceivedInternalSignal, this, &cParamHub::firstMessageReceivedInternalSlot,
            Qt::QueuedConnection);
  }
  cSyscallLocker lock;
  mFirstMessageMethod = id;
  mFirstMessageArmed = true;
}

void cParamHub::firstMessageReceivedInternalSlot() { emit firstMessageReceivedSignal(); }

// Sorts messages by method: replies advance the send barriers, methods outside the parameter range
// go to cNetObject, and the rest are values for a driver. Those are checked here but only emitted
// as signals, so no driver changes during delivery.
void cParamHub::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) {
    BarrierAnswered(message.mConnectionId);
    return;
  }
  if (message.mMethod < PARAMETER_BASE || message.mMethod - PARAMETER_BASE >= VX_NET_DATA_SCALE(mParameterCount)) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (gParamHubUpdateCallback != nullptr) gParamHubUpdateCallback->ParameterUpdated();
  // Tested before the driver lookup, so a message for a parameter without a driver counts too.
  if (mFirstMessageArmed && (mFirstMessageMethod == 0 || mFirstMessageMethod == message.mMethod)) {
    mFirstMessageArmed = false;
    emit firstMessageReceivedInternalSignal();
  }
  const int index = int(message.mMethod - PARAMETER_BASE);
  const int type = mDriverTypes[size_t(index)];
  if (type == PARAM_HUB_DRIVER_NONE) return;
  // A value that arrives between a send and the end of its barrier is noted, and the driver's
  // Confirm then gets Corrected as true.
  if (!mAwaiting.empty()) {
    auto awaiting = mAwaiting.find(index);
    if (awaiting != mAwaiting.end()) awaiting->second.mCorrected = true;
  }
  const VX_NET_DATA_SCALE length = message.GetLength();
  // Smallest payload of each type: none, Bool, CC, UBYTE, SWORD, MultiVal, String, Range.
  static const VX_NET_DATA_SCALE MINIMUM_LENGTH[] = {0, 1, 2, 1, 2, 0, 1, 5};
  // The type is tested before it indexes the table. The minimum keeps the fixed reads below inside
  // the message: Range reads two UWORDs and a UBYTE, 2 + 2 + 1 = 5 bytes.
  if (type > PARAM_HUB_DRIVER_RANGE || length < MINIMUM_LENGTH[type]) {
    ERR_TRACE("%s: %s parameter %u with %u bytes dropped", GetName(), DriverTypeName(type), unsigned(message.mMethod),
              unsigned(length));
    return;
  }
  if (!mOneWay.empty()) {
    auto at = mOneWay.find(index);
    if (at != mOneWay.end()) {
      at->second.mLast = QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(length));
      InformOtherObjects(message);  // on to the one-way links; not back to the sender
    }
  }
  switch (type) {
    case PARAM_HUB_DRIVER_BOOL:
      emit setValueForBoolFromNWSignal(index, UBYTEToBool(message.GetDataBufferUBYTE(0)));
      break;
    case PARAM_HUB_DRIVER_CC:
      emit setValueForCCFromNWSignal(index, message.GetDataBufferUWORD(0));
      break;
    case PARAM_HUB_DRIVER_UBYTE:
      emit setValueForUBYTEFromNWSignal(index, message.GetDataBufferUBYTE(0));
      break;
    case PARAM_HUB_DRIVER_SWORD:
      emit setValueForSWORDFromNWSignal(index, message.GetDataBufferSWORD(0));
      break;
    case PARAM_HUB_DRIVER_MULTIVAL: {
      const auto* driver = static_cast<const cParamHubMultiValDriver*>(mDrivers[size_t(index)]);
      // Signed elements are read as two bytes, whatever width the driver reports.
      const bool twoBytes = driver->IsSigned() || driver->ElementBytes() == 2;
      const VX_NET_DATA_SCALE size = twoBytes ? 2 : 1;
      VX_NET_DATA_SCALE count = length / size;
      // A variable driver takes the whole elements that arrived: 5 bytes of two-byte elements give
      // 2, and the odd byte is ignored. A fixed driver of 3 elements drops those 5 bytes, and from
      // 8 bytes takes the first 3.
      if (driver->FixedSize()) {
        if (VX_NET_DATA_SCALE(driver->Count()) > count) {
          ERR_TRACE("%s: MultiVal parameter %u with %u bytes, %d elements expected, dropped", GetName(),
                    unsigned(message.mMethod), unsigned(length), driver->Count());
          return;
        }
        count = VX_NET_DATA_SCALE(driver->Count());
      }
      QList<int> values;
      values.reserve(int(count));
      for (VX_NET_DATA_SCALE i = 0; i < count; ++i) {
        if (driver->IsSigned())
          values.append(message.GetDataBufferSWORD(i * 2));
        else if (twoBytes)
          values.append(message.GetDataBufferUWORD(i * 2));
        else
          values.append(message.GetDataBufferUBYTE(i));
      }
      emit setValueForMultiValFromNWSignal(index, values);
      break;
    }
    case PARAM_HUB_DRIVER_STRING: {
      const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
      // The search stops at the message length, so a missing zero is noticed without reading past
      // the buffer. Bytes after the first zero are ignored.
      const void* end = std::memchr(text, 0, length);
      if (end == nullptr) {
        ERR_TRACE("%s: String parameter %u without its terminating zero dropped", GetName(),
                  unsigned(message.mMethod));
        return;
      }
      emit setValueForStringFromNWSignal(index, QString::fromUtf8(text, int(static_cast<const char*>(end) - text)));
      break;
    }
    case PARAM_HUB_DRIVER_RANGE:
      emit setValueForRangeFromNWSignal(index, message.GetDataBufferUWORD(0), message.GetDataBufferUWORD(2),
                                        UBYTEToBool(message.GetDataBufferUBYTE(4)));
      break;
    default:
      break;
  }
}

// The inequality flips the value for an inverted driver: true from the network becomes false, and
// a plain driver takes it unchanged. Here and in the slots below, the value is dropped if the
// driver has gone.
void cParamHub::setValueForBoolFromNWSlot(int HubIndex, bool Value) {
  if (auto* driver = DriverAt<cParamHubBoolDriver>(HubIndex, PARAM_HUB_DRIVER_BOOL))
    driver->NetworkUpdate(Value != driver->Inverted());
}

void cParamHub::setValueForCCFromNWSlot(int CCHubIndex, UWORD Value) {
  if (auto* driver = DriverAt<cParamHubCCDriver>(CCHubIndex, PARAM_HUB_DRIVER_CC)) driver->NetworkUpdate(Value);
}

void cParamHub::setValueForUBYTEFromNWSlot(int HubIndex, UBYTE Value) {
  if (auto* driver = DriverAt<cParamHubUBYTEDriver>(HubIndex, PARAM_HUB_DRIVER_UBYTE)) driver->NetworkUpdate(Value);
}

void cParamHub::setValueForSWORDFromNWSlot(int HubIndex, SWORD Value) {
  if (auto* driver = DriverAt<cParamHubSWORDDriver>(HubIndex, PARAM_HUB_DRIVER_SWORD)) driver->NetworkUpdate(Value);
}

void cParamHub::setValueForMultiValFromNWSlot(int HubIndex, QList<int> Value) {
  if (auto* driver = DriverAt<cParamHubMultiValDriver>(HubIndex, PARAM_HUB_DRIVER_MULTIVAL))
    driver->NetworkUpdate(Value);
}

void cParamHub::setValueForStringFromNWSlot(int HubIndex, QString Value) {
  if (auto* driver = DriverAt<cParamHubStringDriver>(HubIndex, PARAM_HUB_DRIVER_STRING)) driver->NetworkUpdate(Value);
}

// The three fields travel in one signal, so the driver gets a new minimum together with its own
// maximum.
void cParamHub::setValueForRangeFromNWSlot(int HubIndex, UWORD Min, UWORD Max, bool ZeroAtMin) {
  if (auto* driver = DriverAt<cParamHubRangeDriver>(HubIndex, PARAM_HUB_DRIVER_RANGE))
    driver->NetworkUpdate(Min, Max, ZeroAtMin);
}
