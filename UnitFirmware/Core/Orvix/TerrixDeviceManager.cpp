/*
 * Runs the expansion link: it finds devices, gives each a position, and queues, sends, retries and
 * matches the messages exchanged with them. SetupUSBMessageIfRequired drives it; a tick does the
 * periodic work, and each call then starts at most one transaction. Outgoing messages move from
 * the queue to the awaiting list and leave it on an answer or a timeout, while incoming bytes pass
 * through ProcessTerrixReturnBytes to ProcessMessage and its handlers. The device records are
 * shared by all of this under the positions lock, the innermost one, so code releases it before it
 * queues messages or notifies the parent.
 */
#include "Orvix/TerrixDeviceManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "EventLogger.h"
#include "Orvix/TerrixDriverBase.h"
#include "Trace.h"

typedef std::lock_guard<cRankedMutex> tLinkLock;

namespace {
// Positions 0 to 7 belong to links 0 to 3, two per link: 2 * link, then 2 * link + 1 for a
// cascaded device. Hubs use 8 and 9.
const UBYTE LAST_LINK_POSITION = 7;
const UBYTE FIRST_HUB_POSITION = 8;
const UBYTE SECOND_HUB_POSITION = 9;
// DiscoveryTick adds 1000 while the timer is at or below this value, so a silent device's timer
// climbs to 5000 and stops there.
const ULONG SILENCE_LIMIT_MS = 4999;
const ULONG MIN_TIMEOUT_MS = 20;

bool Bit(UBYTE value, int bit) { return (value >> bit) & 1; }

// Lists the messages that one answer completes even when sent to device 0xFF. Others sent to 0xFF,
// such as discovery, stay listed until they time out, so further answers still match.
bool LeavesListWhenBroadcast(UBYTE type) {
  switch (type) {
    case ZOZER_ASSIGN_ID:
    case ZOZER_GET_DEVICE_STATUS:
    case ZOZER_MIC_PRE_SETTINGS:
    case ZOZER_SET_SRC_BYPASS:
    case ZOZER_SET_DIGITAL_OUTPUT_RATE:
    case ZOZER_CONFIGURE_LINE_OUT:
    case ZOZER_DELUXE_MIC_PRE_SETTINGS:
      return true;
    default:
      return false;
  }
}

// Bytes a received message of each type must hold.
size_t RequiredLength(UBYTE type) {
  // Each length is enough for the highest byte its handler reads, such as byte 17 of a discovery
  // reply. ProcessMessage checks it once, so the handlers index without checks of their own. The
  // default of 4 is the bare header.
  switch (type) {
    case ZOZER_DISCOVERY:
      return 4 + TERRIX_V2_DISCOVERY_STRING_LENGTH;
    case ZOZER_DISCOVERY_REPLY:
    case ZOZER_GET_QW_STATUS:
      return 18;
    case ZOZER_DEVICE_STATUS:
      return 14;
    case ZOZER_HUB_STATUS:
      return 13;
    case ZOZER_CONFIRMATION:
      return 5;
    default:
      return 4;
  }
}

// The scan runs to the end, so the last matching row wins and the order of the table matters. The
// family is compared too, because a board identifier alone need not tell the two families apart.
const sTessorDevice* LastRow(UBYTE boardId, bool terrixFamily) {
  const sTessorDevice* found = nullptr;
  for (const sTessorDevice& row : TESSOR_DEVICES)
    if (row.mBoardId == boardId && cTerrixDeviceManager::IsTerrixDevice(row.mProductType) == terrixFamily)
      found = &row;
  return found;
}

const sTessorDevice* LastRowWithId(UBYTE boardId) {
  const sTessorDevice* found = nullptr;
  for (const sTessorDevice& row : TESSOR_DEVICES)
    if (row.mBoardId == boardId) found = &row;
  return found;
}
}  // namespace

// Byte 0 counts the bytes after itself, so length 11 is stored as 10. Byte 2, the message
// identifier, is filled in by PerformTransaction when the message is sent.
cTerrixDeviceManager::sTerrixMessage::sTerrixMessage(UBYTE length, UBYTE type, UBYTE device) : sTerrixMessage() {
  mLength = length;
  mBytes[0] = static_cast<UBYTE>(length - 1);
  mBytes[1] = device;
  mBytes[3] = type;
}

// A null table is replaced by an empty one, so GetFirmware can use mFirmware without a check.
cTerrixDeviceManager::cTerrixDeviceManager(cAudioCoreEvents* audioCore, std::shared_ptr<cTerrixFirmwareTable> firmware)
    : mAudioCore(audioCore), mFirmware(firmware ? std::move(firmware) : std::make_shared<cTerrixFirmwareTable>()) {
  // The pool holds 0 to NO_MESSAGE_ID - 1; the marker value itself never enters it.
  for (int id = 0; id < NO_MESSAGE_ID; ++id) mMessageIds.push_back(static_cast<UBYTE>(id));
}

cTerrixDeviceManager::~cTerrixDeviceManager() {}

// Taking over the redundant setting here keeps the first SuperviseLinks from seeing a mode change
// that did not happen.
void cTerrixDeviceManager::SetParent(cTerrixDriverBase* parent) {
  mParent = parent;
  if (!parent) return;
  mRedundantMode = parent->GetRedundantModeEnabled();
  mSendPQNames = parent->GetSendPQNames();
  mPellornPort = parent->GetIsPellornPort();
}

// ---- queue and identifiers ----

void cTerrixDeviceManager::AddMessageToQueue(const sTerrixMessage& message, bool atFront) {
  // When the queue is full the new message is dropped and logged; those already queued keep their
  // places. Callers may already hold the queue lock, since it is recursive.
  tLinkLock queue(mQueueLock);
  if (mTerrixMessageQueue.size() >= QUEUE_LIMIT) {
    ERR_TRACE("mTerrixMessageQueue is full with %d elements.", static_cast<int>(QUEUE_LIMIT));
    return;
  }
  if (!atFront) {
    mTerrixMessageQueue.push_back(message);
    return;
  }
  mTerrixMessageQueue.push_front(message);
  tLinkLock front(mFrontCountLock);
  ++mFrontQueued;
}

// Keeps at most one queued message per type, device and byte 4 (the card) among those added here,
// so repeated changes do not pile up. The newest content takes the older message's place in the
// queue.
void cTerrixDeviceManager::AddOrReplaceCardMessage(const sTerrixMessage& message, bool atFront) {
  tLinkLock queue(mQueueLock);
  for (sTerrixMessage& queued : mTerrixMessageQueue) {
    if (queued.Type() == message.Type() && queued.Device() == message.Device() && queued.mBytes[4] == message.mBytes[4]) {
      // A queued retry already owns an identifier from the pool. Carrying it over keeps it from
      // being lost when the content is overwritten.
      const UBYTE id = queued.MessageId();
      queued = message;
      queued.mBytes[2] = id;
      return;
    }
  }
  {
    tLinkLock awaiting(mAwaitingLock);
    // A sent message with older settings must not be retried behind the new one. It still waits
    // for its answer or timeout, which frees its identifier.
    for (sTerrixMessage& waiting : mTerrixMessagesAwaitingReply)
      if (waiting.Type() == message.Type() && waiting.Device() == message.Device() && waiting.mBytes[4] == message.mBytes[4])
        waiting.mMaxRetries = 0;
  }
  AddMessageToQueue(message, atFront);
}

// Identifiers leave at the front and return at the back, so a freed one is reused as late as
// possible and a late answer is less likely to match a newer message.
UBYTE cTerrixDeviceManager::TakeMessageID() {
  tLinkLock pool(mIdPoolLock);
  if (mMessageIds.empty()) {
    ERR_TRACE("No Message IDs available");
    return NO_MESSAGE_ID;
  }
  const UBYTE id = mMessageIds.front();
  mMessageIds.pop_front();
  return id;
}

// Messages that never received an identifier may be passed here too; the marker is ignored.
void cTerrixDeviceManager::ReturnMessageID(UBYTE id) {
  if (id == NO_MESSAGE_ID) return;
  tLinkLock pool(mIdPoolLock);
  mMessageIds.push_back(id);
}

// ---- message builders ----

void cTerrixDeviceManager::AddDiscoveryMessage() {
  // No retries are needed, because DiscoveryTick sends a new discovery message periodically.
  sTerrixMessage message(16, ZOZER_DISCOVERY, 0xFF);
  memcpy(&message.mBytes[4], TERRIX_V2_DISCOVERY_STRING, TERRIX_V2_DISCOVERY_STRING_LENGTH);
  message.mMaxRetries = 0;
  AddMessageToQueue(message, false);
}

// Goes to 0xFF because the device has no identifier yet; the address picks it out. Bytes go low
// first, so mLow 0x22334455 is sent as 55 44 33 22, the order ProcessDiscoveryReply reads.
void cTerrixDeviceManager::AddAssignIDMessage(const cMacAddress& mac, UBYTE identifier) {
  sTerrixMessage message(11, ZOZER_ASSIGN_ID, 0xFF);
  for (int i = 0; i < 4; ++i) message.mBytes[4 + i] = static_cast<UBYTE>(mac.mLow >> (8 * i));
  message.mBytes[8] = static_cast<UBYTE>(mac.mHigh);
  message.mBytes[9] = static_cast<UBYTE>(mac.mHigh >> 8);
  // ProcessConfirmation and TimeOutAwaitingMessages read the position back from this byte, as byte
  // 1 does not hold it.
  message.mBytes[10] = identifier;
  message.mMaxRetries = 2;
  AddMessageToQueue(message, false);
}

void cTerrixDeviceManager::AddGetDeviceStatusMessage(UBYTE position) {
  sTerrixMessage message(4, ZOZER_GET_DEVICE_STATUS, position);
  message.mMaxRetries = 2;
  AddOrReplaceCardMessage(message, false);
}

void cTerrixDeviceManager::AddDeviceResetMessage(UBYTE position) {
  sTerrixMessage message(5, ZOZER_SOFT_RESET, position);
  message.mMaxRetries = 0;
  AddMessageToQueue(message, false);
}

// This entry is a marker in the queue and is not sent as it stands: PerformTransaction turns it
// into CheckForNewMessage. It therefore takes no identifier and waits for no reply.
void cTerrixDeviceManager::AddPollForReceivedMessage(bool atFront) {
  sTerrixMessage message(1, ZOZER_POLL, 0);
  message.mExpectsReply = false;
  message.mNeedsMessageId = false;
  AddMessageToQueue(message, atFront);
}

// ---- scheduler ----

bool cTerrixDeviceManager::SetupUSBMessageIfRequired(bool tick) {
  // Returns true when a transaction was started, so the caller can call again, and false when
  // there is nothing more to do for now. Calls with tick false skip the periodic work.
  if (!mParent) return false;
  if (tick) {
    {
      // The block ends both locks before the periodic steps, which take the locks they need
      // themselves.
      tLinkLock queue(mQueueLock);
      mBytesThisTick = 0;
      tLinkLock front(mFrontCountLock);
      mFrontQueued = 0;
    }
    CheckUpdateTimeout();
    TimeOutAwaitingMessages();
    DiscoveryTick();
    SuperviseLinks();
    PollStatus();
    ++mPollCounter;
    if (mPollCounter >= mPollInterval || mMoreToRead) {
      AddPollForReceivedMessage(false);
      mPollCounter = 0;
      mMoreToRead = false;
      // Update data is added only while the queue is short, so that it cannot crowd out other
      // messages.
      if ((mUpdateState == UPDATE_SENDING || mUpdateState == UPDATE_ALL_QUEUED) && QueueSize() < 50)
        AddUpdateDataMessage(false);
    }
  }
  // Both locks stay held through PerformTransaction, which relies on them, and are taken in rank
  // order.
  tLinkLock queue(mQueueLock);
  tLinkLock transaction(mTransactionLock);
  // Reaching the limit resets the count and returns false, which ends the run of transactions for
  // this tick.
  if (mTransactions >= TRANSACTIONS_PER_TICK) {
    mTransactions = 0;
    return false;
  }
  if (!PerformTransaction()) {
    mTransactions = 0;
    return false;
  }
  ++mTransactions;
  return true;
}

// Ages each sent message by one tick and, once it has expired, requeues it or gives it up.
// Outcomes that reach beyond the message are collected first and handled after the loop.
void cTerrixDeviceManager::TimeOutAwaitingMessages() {
  std::vector<UBYTE> timedOutAssignments;
  std::vector<UBYTE> failedUpdates;
  {
    // AddMessageToQueue below needs the queue lock. Taking it before the awaiting lock keeps the
    // rank order.
    tLinkLock queue(mQueueLock);
    tLinkLock awaiting(mAwaitingLock);
    for (auto it = mTerrixMessagesAwaitingReply.begin(); it != mTerrixMessagesAwaitingReply.end();) {
      sTerrixMessage& message = *it;
      if (message.mElapsed < message.mTimeout) {
        message.mElapsed += TICK_MS;
        ++it;
        continue;
      }
      // A limit of 0 means no retry, which is how other methods retire a message that is still
      // awaiting.
      if (message.mMaxRetries != 0 && message.mRetries < message.mMaxRetries) {
        ++message.mRetries;
        // A retry keeps its identifier. The last one goes to the front: with a limit of 2, the
        // first retry joins the back of the queue and the second the front.
        AddMessageToQueue(message, message.mRetries == message.mMaxRetries);
        it = mTerrixMessagesAwaitingReply.erase(it);
        continue;
      }
      if (message.Type() == ZOZER_ASSIGN_ID) timedOutAssignments.push_back(message.mBytes[10]);
      if (message.Type() == ZOZER_ENTER_UPDATE_MODE || message.Type() == ZOZER_ENTER_UPDATE_MODE_48K ||
          message.Type() == ZOZER_UPDATE_DATA)
        failedUpdates.push_back(message.Device());
      ReturnMessageID(message.MessageId());
      it = mTerrixMessagesAwaitingReply.erase(it);
    }
    // DisconnectDevice walks the awaiting list itself, so it runs only after the iteration above
    // has finished.
    for (UBYTE position : timedOutAssignments) {
      if (position >= ZOZER_POSITIONS) {
        ERR_TRACE("Assign ID for position %d out of range", position);
        continue;
      }
      DisconnectDevice(position, ASSIGN_ID_TIMED_OUT, true);
    }
  }
  // Runs after the queue and awaiting locks are released.
  for (UBYTE device : failedUpdates) UpdateMessageFailed(device);
}

// Acts on every 50th call. No discovery is sent during an update, but the silence timers are still
// maintained, with updating devices held at 0.
void cTerrixDeviceManager::DiscoveryTick() {
  if (++mDiscoveryCounter < 50) return;
  mDiscoveryCounter = 0;
  if (!UpdateInProgress() && mParent->ShouldDiscoverUnits()) {
    AddDiscoveryMessage();
    StartWaitingUpdate();
  }
  for (int i = 1; i < ZOZER_POSITIONS; ++i) mRecentMacs[i] = mRecentMacs[0];
  mRecentMacs[0] = cMacAddress();
  tLinkLock positions(mPositionsLock);
  for (sDiscoveredZozerDevice& device : mPositions) {
    if (device.mState == sDiscoveredZozerDevice::EMPTY || device.mUpdating)
      device.mSilenceTimer = 0;
    else if (device.mSilenceTimer <= SILENCE_LIMIT_MS)
      device.mSilenceTimer += 1000;
  }
}

// Compares link states and the redundant setting with the device records, and drops or resets
// devices that can no longer stay. It visits the first position of each link and treats the
// cascaded one, k + 1, along with it.
void cTerrixDeviceManager::SuperviseLinks() {
  // The old value is kept so that a change of mode acts once, on the tick where it happens.
  const bool wasRedundant = mRedundantMode;
  mRedundantMode = mParent->GetRedundantModeEnabled();
  for (int k = 0; k <= 6; k += 2) {
    UBYTE link;
    bool empty;
    {
      // Only copies are used past this block: resetting or disconnecting takes the queue lock,
      // which may not be taken while the positions lock is held.
      tLinkLock positions(mPositionsLock);
      link = mPositions[k].mLink;
      empty = mPositions[k].mState == sDiscoveredZozerDevice::EMPTY;
    }
    if (!mRedundantMode) {
      if (!IsLinkUp(link) && !empty) {
        if (link % 2 == 0) AddDeviceResetMessage(static_cast<UBYTE>(k));
        DisconnectDevice(k, LOST_LINK, true);
        DisconnectDevice(k + 1, CASCADED_DEVICE, true);
      } else if (wasRedundant && link % 2 == 1 && !empty) {
        AddDeviceResetMessage(static_cast<UBYTE>(k));
        AddDeviceResetMessage(static_cast<UBYTE>(k + 1));
      }
    } else {
      // Links pair up as 0 with 1 and 2 with 3. A device is dropped only when both links of its
      // pair are down.
      const int other = link % 2 == 0 ? link + 1 : link - 1;
      if (!IsLinkUp(link) && !IsLinkUp(other)) {
        DisconnectDevice(k, LOST_REDUNDANT_LINK, true);
        DisconnectDevice(k + 1, LOST_REDUNDANT_LINK, true);
      }
      // In redundant mode Terrix link numbers are rounded down to even, so those devices belong at
      // positions 0, 1, 4 and 5. Whatever sits at 2, 3, 6 and 7 is reset on entering the mode.
      if (!wasRedundant && (k == 2 || k == 6)) {
        AddDeviceResetMessage(static_cast<UBYTE>(k));
        AddDeviceResetMessage(static_cast<UBYTE>(k + 1));
      }
    }
  }
}

// Asks one position on every fifth call, so a full round takes five times ZOZER_POSITIONS calls.
// The local status is requested once per round.
void cTerrixDeviceManager::PollStatus() {
  if (++mStatusPollStep < 5) return;
  mStatusPollStep = 0;
  mStatusPollPosition = (mStatusPollPosition + 1) % ZOZER_POSITIONS;
  if (mStatusPollPosition == 0) mParent->TriggerGetLocalStatus();
  bool ask;
  {
    tLinkLock positions(mPositionsLock);
    const sDiscoveredZozerDevice& device = mPositions[mStatusPollPosition];
    ask = device.mState == sDiscoveredZozerDevice::PRESENT && device.mUpdateState != 2;
  }
  if (ask) AddGetDeviceStatusMessage(static_cast<UBYTE>(mStatusPollPosition));
}

// Called under the queue and transaction locks.
bool cTerrixDeviceManager::PerformTransaction() {
  // Reads come before queued messages. After an error answer a single byte is read;
  // ProcessTerrixReturnBytes rejects it as too short but sets mMoreToRead, so a new poll follows.
  if (mErrorRead) {
    mErrorRead = false;
    mWaitingSize = 0;
    mReadInProgress = true;
    mParent->ReadTerrixMessage(1);
    return true;
  }
  if (mWaitingSize != 0) {
    const UBYTE count = mWaitingSize;
    mWaitingSize = 0;
    // Set before the request, so that the returned bytes are taken as a message and not as a poll
    // answer.
    mReadInProgress = true;
    mParent->ReadTerrixMessage(count);
    return true;
  }
  if (mMoreToRead) {
    // The read message may not have been the last one waiting: poll again at once.
    mMoreToRead = false;
    mReadInProgress = false;
    mParent->CheckForNewMessage();
    return true;
  }
  if (mTerrixMessageQueue.empty()) return false;
  sTerrixMessage& front = mTerrixMessageQueue.front();
  if (front.Type() == ZOZER_POLL && front.mLength == 1) {
    mTerrixMessageQueue.pop_front();
    mReadInProgress = false;
    mParent->CheckForNewMessage();
    return true;
  }
  // A message goes out only while the bytes used plus its own length stay below BYTES_PER_TICK.
  // Otherwise it keeps its place at the front until a tick clears the count.
  if (mBytesThisTick >= BYTES_PER_TICK - front.mLength) return false;
  // The front message needs an identifier and the pool is empty, so normally it waits for a sent
  // message to give one back.
  if (front.MessageId() == NO_MESSAGE_ID && front.mNeedsMessageId && FreeMessageIDs() == 0) {
    size_t withIds = 0;
    auto first = mTerrixMessageQueue.end();
    for (auto it = mTerrixMessageQueue.begin() + 1; it != mTerrixMessageQueue.end(); ++it) {
      if (it->MessageId() == NO_MESSAGE_ID) continue;
      if (withIds++ == 0) first = it;
    }
    // If queued messages hold every identifier, nothing awaiting can free one and the queue would
    // stall. Swapping one of them to the front lets it be sent on a later call.
    if (withIds == NO_MESSAGE_ID) std::iter_swap(mTerrixMessageQueue.begin(), first);
    return false;
  }
  sTerrixMessage message = front;
  mTerrixMessageQueue.pop_front();
  if (message.MessageId() == NO_MESSAGE_ID && message.mNeedsMessageId) message.mBytes[2] = TakeMessageID();
  // Spreads the timeouts by identifier, from -20 for remainder 0 to +60 for remainder 4, so
  // messages sent together do not all expire together. Identifier 7 with 200 gives 220.
  const long adjusted = static_cast<long>(message.mTimeout) + (static_cast<long>(message.MessageId() % 5) - 1) * 20;
  message.mTimeout = static_cast<ULONG>(std::max<long>(adjusted, MIN_TIMEOUT_MS));
  mParent->SendTerrixMessage(message);
  mBytesThisTick += std::min<int>(message.mLength, MAX_MESSAGE_LENGTH);
  if (message.mExpectsReply) {
    tLinkLock awaiting(mAwaitingLock);
    // The message has already gone out at this point. With no room to track it, its identifier
    // goes straight back and it gets no retry.
    if (mTerrixMessagesAwaitingReply.size() >= AWAITING_LIMIT) {
      ERR_TRACE("mTerrixMessagesAwaitingReply is full with %d elements.", static_cast<int>(AWAITING_LIMIT));
      ReturnMessageID(message.MessageId());
    } else {
      // A retry passes here as well, so its waiting time starts again from zero.
      message.mElapsed = 0;
      mTerrixMessagesAwaitingReply.push_back(message);
    }
  }
  return true;
}

// ---- receiving ----

void cTerrixDeviceManager::ProcessTerrixReturnBytes(const UBYTE* bytes, size_t length) {
  // The bytes are either a poll answer or a message, and mReadInProgress tells which. Byte 3 of a
  // poll answer is 0 for nothing waiting, 0xFF for an error, and otherwise the count that
  // PerformTransaction reads next.
  if (!bytes) return;
  if (!mReadInProgress) {
    if (length < 4) {
      ERR_TRACE("Poll answer of %d bytes is too short", static_cast<int>(length));
      return;
    }
    mErrorRead = false;
    if (bytes[3] == 0xFF) {
      mErrorRead = true;
      mWaitingSize = 0;
      mMoreToRead = false;
    } else if (bytes[3] == 0) {
      mMoreToRead = false;
    } else {
      mWaitingSize = bytes[3];
    }
    return;
  }
  mReadInProgress = false;
  // Set before the checks below, so that polling continues even when this message is rejected.
  mMoreToRead = true;
  // A read returns 4 header bytes, the message and one filler byte.
  const size_t wireLength = length >= 5 ? length - 5 : 0;
  // A read of 23 bytes leaves a message of 18. Anything shorter than the four header bytes has no
  // type to dispatch on.
  if (wireLength < 4) {
    ERR_TRACE("Link message of %d bytes is too short", static_cast<int>(wireLength));
    return;
  }
  // Must come before the memcpy, because mBytes has room for MAX_MESSAGE_LENGTH bytes.
  if (wireLength > MAX_MESSAGE_LENGTH) {
    ERR_TRACE("Link message of %d bytes is longer than %d", static_cast<int>(wireLength), static_cast<int>(MAX_MESSAGE_LENGTH));
    return;
  }
  sTerrixMessage message;
  memcpy(message.mBytes, bytes + 4, wireLength);
  message.mLength = static_cast<UBYTE>(wireLength);
  ProcessMessage(message);
}

// Checks the length, notes that the sender is alive, settles the message being answered and passes
// the content to its handler. Status answers that match no awaiting message are ignored.
void cTerrixDeviceManager::ProcessMessage(const sTerrixMessage& message) {
  const UBYTE type = message.Type();
  if (message.mLength < RequiredLength(type)) {
    ERR_TRACE("%s of %d bytes is too short", type < ZOZER_COMMAND_COUNT ? ZOZER_COMMAND_STRINGS[type] : "Message",
              message.mLength);
    return;
  }
  // Byte 4 names the sending device here. A discovery reply is left out because its byte 4 is part
  // of the address.
  if (type != ZOZER_DISCOVERY_REPLY && message.mLength > 4) {
    tLinkLock positions(mPositionsLock);
    for (sDiscoveredZozerDevice& device : mPositions)
      if (device.mState != sDiscoveredZozerDevice::EMPTY && device.mDeviceId == message.mBytes[4]) device.mSilenceTimer = 0;
  }
  bool matched = false;
  // Copies outlive the erase below and can be handled once the awaiting lock is released.
  // ProcessConfirmation may take the queue lock, which ranks before it.
  std::vector<sTerrixMessage> confirmed;
  if (type == ZOZER_GET_QW_STATUS || type == ZOZER_HUB_STATUS || type == ZOZER_DEVICE_STATUS || type == ZOZER_CONFIRMATION) {
    std::vector<UBYTE> freed;
    {
      tLinkLock awaiting(mAwaitingLock);
      for (auto it = mTerrixMessagesAwaitingReply.begin(); it != mTerrixMessagesAwaitingReply.end();) {
        if (it->MessageId() != message.MessageId()) {
          ++it;
          continue;
        }
        matched = true;
        confirmed.push_back(*it);
        if (it->Device() != 0xFF || LeavesListWhenBroadcast(it->Type())) {
          freed.push_back(it->MessageId());
          it = mTerrixMessagesAwaitingReply.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (UBYTE id : freed) ReturnMessageID(id);
  }
  switch (type) {
    case ZOZER_DISCOVERY:
      ProcessDiscoveryCommand(message);
      break;
    case ZOZER_DISCOVERY_REPLY:
      ProcessDiscoveryReply(message);
      break;
    case ZOZER_CONFIRMATION:
      for (const sTerrixMessage& original : confirmed) ProcessConfirmation(original);
      break;
    case ZOZER_DEVICE_STATUS:
      if (matched) ProcessDeviceStatus(message);
      break;
    case ZOZER_HUB_STATUS:
      if (matched) ProcessQVHubStatus(message);
      break;
    case ZOZER_GET_QW_STATUS:
      if (matched) ProcessQWStatus(message);
      break;
    default:
      break;
  }
}

// Decides whether a reply is acceptable, finds its link and position, fills the record and queues
// the identifier assignment. The device stays DISCOVERED until ProcessConfirmation sees that
// assignment confirmed.
void cTerrixDeviceManager::ProcessDiscoveryReply(const sTerrixMessage& message) {
  const UBYTE* b = message.mBytes;
  cMacAddress mac;
  mac.mLow = static_cast<ULONG>(b[4]) | (static_cast<ULONG>(b[5]) << 8) | (static_cast<ULONG>(b[6]) << 16) |
             (static_cast<ULONG>(b[7]) << 24);
  mac.mHigh = static_cast<UWORD>(b[8] | (b[9] << 8));
  const UBYTE boardId = b[10];
  {
    tLinkLock positions(mPositionsLock);
    for (int k = 0; k < ZOZER_POSITIONS; ++k)
      if (mPositions[k].mState != sDiscoveredZozerDevice::EMPTY && mRecentMacs[k] == mac) return;
  }
  // Nothing is placed while an update runs, so positions do not change under it.
  if (UpdateInProgress()) return;

  const bool rellix = b[11] < 0x30;
  int link = 0;
  bool olderGroup = false;
  bool hub = false;
  if (rellix) {
    if (NewRellixDeviceAllowed()) {
      static const UBYTE RELLIX_BOARDS[] = {0, 1, 2, 16, 17, 18};
      if (std::find(std::begin(RELLIX_BOARDS), std::end(RELLIX_BOARDS), boardId) == std::end(RELLIX_BOARDS)) {
        ERR_TRACE("Discovery reply from unknown device type");
        return;
      }
      mParent->RequestZozerProtocolChange(ZOZER_PROTOCOL_RELLIX);
    }
    link = b[13];
  } else {
    if (!NewTerrixDeviceAllowed()) return;
    bool newerGroup = false;
    switch (boardId) {
      case 0:
      case 1:
      case 2:
      case 4:
      case 44: {
        // With version bytes holding digit characters, the sum wraps to the number they spell: '2'
        // and '0' give 500 + 48 - 16 = 532, which becomes 20 as a signed char. Versions above 19
        // report a single link.
        const signed char version = static_cast<signed char>(b[11] * 10 + b[12] - 16);
        if (version > 19) {
          newerGroup = true;
          break;
        }
        // The older group reports a pair of links: a value of 1 means links 2 and 3. The first of
        // them that is up is used, and the reply is ignored if neither is.
        const int pair = 2 * b[13];
        if (!IsLinkUp(pair) && !IsLinkUp(pair + 1)) return;
        link = IsLinkUp(pair) ? pair : pair + 1;
        olderGroup = true;
        break;
      }
      case 12:
      case 40:
      case 84:
      case 92:
      case 100:
      case 104:
      case 112:
        newerGroup = true;
        break;
      case 8:
      case 9:
      case 48:
      case 49:
      case 96: {
        hub = true;
        bool occupied;
        {
          tLinkLock positions(mPositionsLock);
          occupied = mPositions[FIRST_HUB_POSITION].mState != sDiscoveredZozerDevice::EMPTY ||
                     mPositions[SECOND_HUB_POSITION].mState != sDiscoveredZozerDevice::EMPTY;
        }
        const bool up0 = mParent->IsMirroxLinkUp(0), up1 = mParent->IsMirroxLinkUp(1);
        // The first hub needs one of the two links up; once a hub is placed, another needs both.
        if (occupied ? !(up0 && up1) : !(up0 || up1)) return;
        break;
      }
      default:
        ERR_TRACE("Discovery reply from unknown device type %d", boardId);
        return;
    }
    if (newerGroup) {
      if (!IsLinkUp(b[13])) return;
      link = b[13];
    }
    if (!hub) {
      if (mRedundantMode) {
        // Links 2 and 3 both become 2, hence position 4. If a device recorded on a different link
        // holds that position, the reply is ignored.
        link &= ~1;
        tLinkLock positions(mPositionsLock);
        const int first = 2 * link;
        if (first <= LAST_LINK_POSITION && mPositions[first].mState != sDiscoveredZozerDevice::EMPTY &&
            mPositions[first].mLink != link)
          return;
      }
      mParent->RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX);
    }
  }

  for (int i = ZOZER_POSITIONS - 1; i > 0; --i) mRecentMacs[i] = mRecentMacs[0];
  mRecentMacs[0] = mac;
  const sTessorDevice* board = LastRow(boardId, !rellix);
  if (!board) {
    ERR_TRACE("Unknown device.");
    return;
  }
  const bool cascadable = IsCascadableDevice(board->mProductType);

  int position = -1;
  if (hub) {
    if (PositionEmpty(FIRST_HUB_POSITION))
      position = FIRST_HUB_POSITION;
    else if (PositionEmpty(SECOND_HUB_POSITION))
      position = SECOND_HUB_POSITION;
    else
      return;
  } else {
    if (2 * link > LAST_LINK_POSITION) {
      ERR_TRACE("Discovery reply on link %d out of range", link);
      return;
    }
    // The link's first position is preferred and its second is open to cascadable products only.
    // Link 1 tries position 2, then 3.
    if (PositionEmpty(2 * link)) {
      position = 2 * link;
    } else if (PositionEmpty(2 * link + 1)) {
      if (!cascadable) return;
      position = 2 * link + 1;
    } else {
      // An older device names only a pair of links, so when this link is full it may move on to
      // the next one if that is up.
      if (!olderGroup || !IsLinkUp(link + 1)) return;
      const int next = 2 * (link + 1);
      if (next > LAST_LINK_POSITION) {
        ERR_TRACE("Discovery reply on link %d out of range", link + 1);
        return;
      }
      if (PositionEmpty(next))
        position = next;
      else if (cascadable && PositionEmpty(next + 1))
        position = next + 1;
      else
        return;
      // Keeps the stored link in step with the position just chosen, as SuperviseLinks tests
      // mLink.
      ++link;
    }
  }

  // Any difference from the stored version asks for an update, whether the device's version is
  // lower or higher. Without a stored version none is asked for.
  const sTerrixFirmware* firmware = GetFirmware(board);
  bool updateNeeded = false;
  if (!firmware)
    ERR_TRACE("Updating of %s devices is not supported. The system will attempt to work with the firmware already in the unit.",
              board->mName);
  else
    updateNeeded = firmware->mRecord.mVersion[0] != b[11] || firmware->mRecord.mVersion[1] != b[12];
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& device = mPositions[position];
    // Starts from a blank record, so nothing of the position's previous device remains.
    device = sDiscoveredZozerDevice();
    device.mLink = static_cast<UBYTE>(link);
    device.mBoard = board;
    device.mDeviceId = static_cast<UBYTE>(position);
    device.mSlotTag = static_cast<UBYTE>(position);
    device.mMacAddress = mac;
    device.mRellixDevice = rellix;
    for (int card = 0; card < 4; ++card) {
      if (rellix)
        device.mCardTypes[card] = card < board->mCards ? ZOZER_CARD_RELLIX : 0;
      else
        device.mCardTypes[card] = b[14 + card];
    }
    // Reads the product type through mBoard, so the board must be set first.
    SetPortRanges(device, static_cast<UBYTE>(position));
    mUpdateCompleteMarker[position] = false;
    device.mUpdateNeeded = updateNeeded;
    device.mState = sDiscoveredZozerDevice::DISCOVERED;
  }
  // Queued after the positions lock is released, because the queue lock must not be taken inside
  // it.
  AddAssignIDMessage(mac, static_cast<UBYTE>(position));
  MarkChanged(static_cast<UBYTE>(position));

  // Only the three low bytes are tested, for all 0x00 or all 0xFF. The device is kept; this just
  // logs an error event.
  if ((b[4] == 0 && b[5] == 0 && b[6] == 0) || (b[4] == 0xFF && b[5] == 0xFF && b[6] == 0xFF)) {
    if (cEventLogger* logger = cEventLogger::Instance())
      logger->EventLoggerReportExplicitErrorEvent("Discovered QV device MAC address is not set");
  }
}

// Handles a discovery message arriving from the other end. Its sender takes position 0 if that is
// free and is PRESENT at once, with no identifier assignment; otherwise the message only clears
// the silence timer of whatever is there.
void cTerrixDeviceManager::ProcessDiscoveryCommand(const sTerrixMessage& message) {
  {
    tLinkLock positions(mPositionsLock);
    if (mPositions[0].mState != sDiscoveredZozerDevice::EMPTY) {
      mPositions[0].mSilenceTimer = 0;
      return;
    }
  }
  UBYTE boardId;
  if (memcmp(&message.mBytes[4], TERRIX_V2_DISCOVERY_STRING, TERRIX_V2_DISCOVERY_STRING_LENGTH) != 0)
    boardId = 0xFD;
  else if (mParent->IsMirroxLinkUp(0) || mParent->IsMirroxLinkUp(1))
    boardId = 0xFC;
  else
    boardId = 0xFE;
  // The three identifiers chosen above come from this side's checks and not from a received byte.
  // The lookup ignores the product family.
  const sTessorDevice* board = LastRowWithId(boardId);
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& device = mPositions[0];
    device = sDiscoveredZozerDevice();
    device.mBoard = board;
    device.mDeviceId = 0;
    device.mSlotTag = 0;
    device.mState = sDiscoveredZozerDevice::PRESENT;
    for (int card = 0; card < 4; ++card)
      device.mCardTypes[card] = board && card < board->mCards ? ZOZER_CARD_DUAL_MASTER : 0;
  }
  MarkChanged(0);
}

// The argument is the message sent earlier, not the answer to it, so the position and type come
// from this side's own data.
void cTerrixDeviceManager::ProcessConfirmation(const sTerrixMessage& confirmed) {
  if (confirmed.Type() == ZOZER_SOFT_RESET) {
    // If the position is still occupied this queues one more reset. The confirmation of that one
    // finds it empty and ends there, so resets do not repeat endlessly.
    DisconnectDevice(confirmed.Device(), SOFT_RESET, true);
    return;
  }
  if (confirmed.Type() == ZOZER_ENTER_UPDATE_MODE || confirmed.Type() == ZOZER_ENTER_UPDATE_MODE_48K ||
      confirmed.Type() == ZOZER_UPDATE_DATA) {
    ProcessUpdateConfirmation(confirmed);
    return;
  }
  if (confirmed.Type() != ZOZER_ASSIGN_ID) return;
  const UBYTE position = confirmed.mBytes[10];
  if (position >= ZOZER_POSITIONS) return;
  bool updateNeeded, localIO;
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& device = mPositions[position];
    // A repeated confirmation, or one for a position dropped in the meantime, changes nothing.
    if (device.mState != sDiscoveredZozerDevice::DISCOVERED) return;
    device.mState = sDiscoveredZozerDevice::PRESENT;
    updateNeeded = device.mUpdateNeeded;
    localIO = HasLocalIO(device.ProductType());
  }
  // Comes before the set-up, which builds its mic-pre messages from the parent's values.
  UpdateMicPreData();
  // A device that needs new firmware is marked for it and gets no set-up messages here.
  if (updateNeeded) {
    {
      tLinkLock positions(mPositionsLock);
      mPositions[position].mUpdateState = 1;
    }
    MarkChanged(position);
    return;
  }
  MarkChanged(position);
  if (localIO) SetupDeviceAtPosition(position);
}

// Stores the reported state and notes what changed under the lock, then configures cards, drops
// neighbours and notifies the parent after releasing it.
void cTerrixDeviceManager::ProcessDeviceStatus(const sTerrixMessage& message) {
  const UBYTE* b = message.mBytes;
  const UBYTE p = b[4];
  if (p >= ZOZER_POSITIONS) {
    ERR_TRACE("Device status from position %d out of range", p);
    return;
  }
  const UBYTE flags = b[6];
  bool changed = false;
  bool cascadeLost = false;
  bool thruLost = false;
  std::vector<std::pair<UBYTE, UBYTE>> cardsToConfigure;
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& device = mPositions[p];
    if (device.mState == sDiscoveredZozerDevice::EMPTY) return;
    const eTessorProductType type = device.ProductType();
    // Writes a field only when it differs, so the parent is told only about real changes.
    auto set = [&changed](auto& field, auto value) {
      if (field != value) {
        field = value;
        changed = true;
      }
    };
    if (IsTerrixDevice(type)) {
      for (UBYTE k = 0; k < 4; ++k) {
        const UBYTE t = b[7 + k];
        const bool differs = device.mCardTypes[k] != t;
        set(device.mCardTypes[k], t);
        // A card is configured when its type changed, or when its bit in byte 11 is set and the
        // slot is not empty. Byte 11 = 0x04 configures card 2 again even with the same type.
        if (differs || (t != 0 && Bit(b[11], k))) cardsToConfigure.emplace_back(k, t);
      }
      set(device.mPSU1Good, Bit(flags, 5));
      set(device.mPSU2Good, Bit(flags, 6));
      set(device.mAdditionalStatus, b[13]);
      set(device.mLocked, Bit(flags, 4));
      const bool linkBWas = device.mLinkFlags[1];
      for (int k = 0; k < 4; ++k) set(device.mLinkFlags[k], Bit(flags, k));
      // Only the change from up to down counts, and only at an even position, where p + 1 holds
      // the cascaded device.
      cascadeLost = linkBWas && !device.mLinkFlags[1] && p % 2 == 0 && p < LAST_LINK_POSITION;
      if (IsCascadableDevice(type)) {
        const bool thruWas = device.mThruMode;
        set(device.mThruMode, b[12] != 0);
        thruLost = thruWas && !device.mThruMode && p < LAST_LINK_POSITION;
      }
    } else {
      set(device.mLocked, Bit(flags, 6));
      const bool linkAWas = device.mLinkFlags[0];
      // Outside the Terrix family the link flags sit in bits 4 to 7, and flag 0 stands for the
      // cascade where the branch above uses flag 1.
      for (int k = 0; k < 4; ++k) set(device.mLinkFlags[k], Bit(flags, 4 + k));
      cascadeLost = linkAWas && !device.mLinkFlags[0] && p % 2 == 0 && p < LAST_LINK_POSITION;
    }
    if (device.mStatusCount < 2) ++device.mStatusCount;
  }
  if (!cardsToConfigure.empty()) {
    UpdateMicPreData();
    // ConfigureNewCard reads the record again and queues messages, so the record must be up to
    // date and its lock released.
    for (const auto& card : cardsToConfigure) ConfigureNewCard(p, card.first, card.second);
  }
  if (cascadeLost) DisconnectDevice(p + 1, CASCADED_DEVICE, true);
  if (thruLost) DisconnectDevice(p + 1, REDUNDANT_MODE_ENABLED, true);
  if (changed) MarkChanged(p);
}

void cTerrixDeviceManager::ProcessQVHubStatus(const sTerrixMessage& message) {
  const UBYTE p = message.mBytes[4];
  if (p >= ZOZER_POSITIONS) {
    ERR_TRACE("Hub status from position %d out of range", p);
    return;
  }
  bool changed = false;
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& device = mPositions[p];
    const bool locked = Bit(message.mBytes[6], 0);
    if (device.mLocked != locked) changed = true;
    device.mLocked = locked;
    for (int k = 0; k < 4; ++k) {
      // The port bits are inverted: a clear bit means the port is up.
      const bool up = !Bit(message.mBytes[12], k);
      if (device.mHubPortUp[k] != up) changed = true;
      device.mHubPortUp[k] = up;
    }
    if (device.mStatusCount < 2) ++device.mStatusCount;
    device.mHubReCheck = false;
  }
  if (changed) MarkChanged(p);
}

void cTerrixDeviceManager::ProcessQWStatus(const sTerrixMessage& message) {
  const UBYTE p = message.mBytes[4];
  if (p >= ZOZER_POSITIONS) {
    ERR_TRACE("QW status from position %d out of range", p);
    return;
  }
  bool changed = false;
  bool lost[4] = {};
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& device = mPositions[p];
    const bool locked = Bit(message.mBytes[6], 4), pq = Bit(message.mBytes[6], 7);
    if (device.mLocked != locked || device.mPQActive != pq) changed = true;
    device.mLocked = locked;
    device.mPQActive = pq;
    for (int k = 2; k < 4; ++k) {
      const bool up = !Bit(message.mBytes[17], k);
      if (device.mHubPortUp[k] != up) changed = true;
      // Acts on the change from up to down, so a port that stays down does not disconnect its
      // positions again with every status.
      lost[k] = device.mHubPortUp[k] && !up;
      device.mHubPortUp[k] = up;
    }
    if (device.mStatusCount < 2) ++device.mStatusCount;
  }
  for (int k = 2; k < 4; ++k) {
    if (!lost[k]) continue;
    // Port k carries link k: losing port 2 drops positions 4 and 5.
    DisconnectDevice(2 * k, LOST_LINK, true);
    DisconnectDevice(2 * k + 1, LOST_LINK, true);
  }
  if (changed) MarkChanged(p);
}

// ---- positions ----

void cTerrixDeviceManager::DisconnectDevice(int position, eDisconnectReason reason, bool sendReset) {
  (void)reason;
  // Empties a position, retires its messages and, on request, queues a reset. Repeated calls are
  // harmless, because an empty position returns early without another reset or notification.
  if (position < 0 || position >= ZOZER_POSITIONS) return;
  if (position > LAST_LINK_POSITION && !mPellornPort)
    ERR_TRACE("Attempting to disconnect device in nonexistent slot %d.", position);
  const UBYTE device = static_cast<UBYTE>(position);
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& record = mPositions[position];
    if (record.mState == sDiscoveredZozerDevice::EMPTY) return;
    // Only part of the record is cleared; board, link and port ranges keep their old values.
    // Readers must therefore check mState first, as FindDeviceForPort does.
    record.mSlotTag = 0xFF;
    record.mState = sDiscoveredZozerDevice::EMPTY;
    record.mHubReCheck = false;
    record.mStatusCount = 0;
    for (int k = 0; k < 4; ++k) {
      record.mCardTypes[k] = 0;
      record.mHubPortUp[k] = false;
    }
    // A completed update keeps its state through the disconnection, as mUpdateCompleteMarker
    // shows.
    if (!mUpdateCompleteMarker[position]) record.mUpdateState = 0;
    record.mLocked = record.mPSU1Good = record.mPSU2Good = false;
    if (position >= FIRST_HUB_POSITION) mPositions[FIRST_HUB_POSITION].mHubReCheck = mPositions[SECOND_HUB_POSITION].mHubReCheck = false;
  }
  if (UpdateInProgress() && mUpdatePosition == position) CancelUpdate();
  {
    tLinkLock queue(mQueueLock);
    {
      tLinkLock awaiting(mAwaitingLock);
      // Sent messages are not erased, only denied further retries, so their identifiers stay
      // reserved until an answer or the timeout.
      for (sTerrixMessage& waiting : mTerrixMessagesAwaitingReply)
        if (waiting.Device() == device) waiting.mMaxRetries = 0;
    }
    for (auto it = mTerrixMessageQueue.begin(); it != mTerrixMessageQueue.end();) {
      // Resets must still reach the device. Polls carry device byte 0 without belonging to
      // position 0, so they have to survive its disconnection.
      if (it->Device() == device && it->Type() != ZOZER_SOFT_RESET && it->Type() != ZOZER_POLL) {
        ReturnMessageID(it->MessageId());
        it = mTerrixMessageQueue.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (sendReset) AddDeviceResetMessage(device);
  MarkChanged(device);
}

// Empty positions are skipped here, which also avoids the nonexistent slot trace for positions 8
// and 9.
void cTerrixDeviceManager::LinkDown() {
  for (int position = 0; position < ZOZER_POSITIONS; ++position)
    if (!PositionEmpty(position)) DisconnectDevice(position, LOST_LINK, true);
}


// The caller holds the positions lock and has set mBoard. The first group gets 16 ports per
// position, so position 3 starts at port 48.
void cTerrixDeviceManager::SetPortRanges(sDiscoveredZozerDevice& device, UBYTE p) {
  const eTessorProductType type = device.ProductType();
  switch (type) {
    case TESSOR_PRODUCT_QV32:
    case TESSOR_PRODUCT_QV1608:
    case TESSOR_PRODUCT_QV1604:
    case TESSOR_PRODUCT_QV88:
      device.mFirstInputPort = device.mFirstOutputPort = static_cast<UBYTE>(16 * p);
      return;
    case TESSOR_PRODUCT_QV012:
      device.mFirstInputPort = 0;
      device.mFirstOutputPort = static_cast<UBYTE>(16 * p);
      return;
    case TESSOR_PRODUCT_QV_HUB:
    case TESSOR_PRODUCT_ZA4816:
      device.mFirstInputPort = device.mFirstOutputPort = 0;
      return;
    case TESSOR_PRODUCT_TR2412:
      device.mFirstInputPort = device.mFirstOutputPort = device.mRellixCardBase = 0;
      return;
    case TESSOR_PRODUCT_TR84:
    case TESSOR_PRODUCT_TB168:
      if (p == 0) {
        device.mFirstInputPort = device.mFirstOutputPort = 0;
        device.mRellixCardBase = type == TESSOR_PRODUCT_TR84 ? 4 : 0;
      } else if (p == 1) {
        // Position 1 continues after 24 inputs and 12 outputs; card base 3 matches 24 inputs at 8
        // per card.
        device.mFirstInputPort = 24;
        device.mFirstOutputPort = 12;
        device.mRellixCardBase = 3;
      } else {
        NOTIF_TRACE("Unhandled Device %d DeviceID", p);
      }
      return;
    default:
      ERR_TRACE("Unhandled Device Type %d", static_cast<int>(type));
      ERR_TRACE("Unhandled Device Type %d", static_cast<int>(type));
      return;
  }
}

// Callers release the positions lock before this call into the parent.
void cTerrixDeviceManager::MarkChanged(UBYTE position) {
  if (mParent) mParent->TerrixDeviceStatusChanged(position);
}

// The range check comes before the cast, so 256 cannot pass as link 0. Without a parent each link
// counts as down.
bool cTerrixDeviceManager::IsLinkUp(int link) const {
  if (link < 0 || link > 0xFF) return false;
  return mParent && mParent->IsLinkUp(static_cast<UBYTE>(link));
}

// The caller must pass a position below ZOZER_POSITIONS. The lock ends on return, so the answer
// can be out of date by the time it is used.
bool cTerrixDeviceManager::PositionEmpty(int position) const {
  tLinkLock positions(mPositionsLock);
  return mPositions[position].mState == sDiscoveredZozerDevice::EMPTY;
}

eZozerProtocol cTerrixDeviceManager::Protocol() const {
  return mParent ? mParent->GetProtocol() : ZOZER_PROTOCOL_NONE;
}

void cTerrixDeviceManager::UpdateMicPreData() {
  if (mParent) mParent->UpdateMicPreData(Protocol());
}

// ---- queries ----

bool cTerrixDeviceManager::GetDevicePresent(UBYTE position) const {
  if (position >= ZOZER_POSITIONS) return false;
  tLinkLock positions(mPositionsLock);
  return mPositions[position].mState == sDiscoveredZozerDevice::PRESENT;
}

// Devices that are DISCOVERED but not yet confirmed do not count.
bool cTerrixDeviceManager::AreAnyDevicesPresent() const {
  tLinkLock positions(mPositionsLock);
  for (const sDiscoveredZozerDevice& device : mPositions)
    if (device.mState == sDiscoveredZozerDevice::PRESENT) return true;
  return false;
}

// Returns a copy, so callers can use it without the lock; it does not follow later changes. A
// position out of range gives a default record.
sDiscoveredZozerDevice cTerrixDeviceManager::GetDeviceDetails(UBYTE position) const {
  if (position >= ZOZER_POSITIONS) return sDiscoveredZozerDevice();
  tLinkLock positions(mPositionsLock);
  return mPositions[position];
}

// Ranges are half open: first 16 with count 16 covers ports 16 to 31, and a count of 0 matches
// nothing. The lowest position wins. DISCOVERED devices match too, so callers that need PRESENT
// check mState; found is untouched when -1 is returned.
int cTerrixDeviceManager::FindDeviceForPort(UBYTE port, bool input, sDiscoveredZozerDevice& found) const {
  tLinkLock positions(mPositionsLock);
  for (int p = 0; p < ZOZER_POSITIONS; ++p) {
    const sDiscoveredZozerDevice& device = mPositions[p];
    if (device.mState == sDiscoveredZozerDevice::EMPTY || !device.mBoard) continue;
    const int first = input ? device.mFirstInputPort : device.mFirstOutputPort;
    const int count = input ? device.mBoard->mInputs : device.mBoard->mOutputs;
    if (port >= first && port < first + count) {
      found = device;
      return p;
    }
  }
  return -1;
}

bool cTerrixDeviceManager::GetDeviceForInputPortNumber(UBYTE port, sDiscoveredZozerDevice& device) const {
  return FindDeviceForPort(port, true, device) >= 0;
}

bool cTerrixDeviceManager::GetDeviceForOutputPortNumber(UBYTE port, sDiscoveredZozerDevice& device) const {
  return FindDeviceForPort(port, false, device) >= 0;
}

UBYTE cTerrixDeviceManager::GetStartInputPortNumberForDeviceID(UBYTE position) const {
  return GetDeviceDetails(position).mFirstInputPort;
}

UBYTE cTerrixDeviceManager::GetStartOutputPortNumberForDeviceID(UBYTE position) const {
  return GetDeviceDetails(position).mFirstOutputPort;
}

// Returns 0 for products without local ports, cards or a table row. Callers must test for it
// before dividing by the result.
UBYTE cTerrixDeviceManager::GetNumberOfInputsPerCard(eTessorProductType type) {
  if (!HasLocalIO(type)) return 0;
  for (const sTessorDevice& row : TESSOR_DEVICES)
    if (row.mProductType == type) return row.mCards ? static_cast<UBYTE>(row.mInputs / row.mCards) : 0;
  return 0;
}

UBYTE cTerrixDeviceManager::GetNumberOfOutputsPerCard(eTessorProductType type) {
  if (!HasLocalIO(type)) return 0;
  for (const sTessorDevice& row : TESSOR_DEVICES)
    if (row.mProductType == type) return row.mCards ? static_cast<UBYTE>(row.mOutputs / row.mCards) : 0;
  return 0;
}

// Card numbers continue across positions: port 40 on a device with first port 24 and card base 3
// gives 3 + 16 / 8 = 5. An unknown port gives 0, which is also a valid card number.
UBYTE cTerrixDeviceManager::GetRellixCardNumber(UBYTE port) const {
  sDiscoveredZozerDevice device;
  if (!GetDeviceForInputPortNumber(port, device)) {
    ERR_TRACE("Unknown Device for Port %d", port);
    return 0;
  }
  return static_cast<UBYTE>(device.mRellixCardBase + (port - device.mFirstInputPort) / 8);
}

namespace {
// A port beyond the four card slots yields type 0, so the comparisons in the callers treat it as
// no match.
UBYTE InputCardType(const sDiscoveredZozerDevice& device, UBYTE port) {
  const UBYTE perCard = cTerrixDeviceManager::GetNumberOfInputsPerCard(device.ProductType());
  if (perCard == 0) return 0;
  const int card = (port - device.mFirstInputPort) / perCard;
  return card >= 0 && card < 4 ? device.mCardTypes[card] : 0;
}
}  // namespace

// For most products the type settles the answer; products 0 and 9 depend on the card fitted, so
// the result follows the card types last reported.
bool cTerrixDeviceManager::IsAnalogueInput(UBYTE port) const {
  sDiscoveredZozerDevice device;
  if (!GetDeviceForInputPortNumber(port, device)) return false;
  const eTessorProductType type = device.ProductType();
  switch (type) {
    case 1: case 2: case 4: case 5: case 6: case 7:
      return true;
    case 3: case 8: case 10: case 11: case 12:
      return false;
    case 0: {
      const UBYTE card = InputCardType(device, port);
      return card == ZOZER_CARD_MIC_IN || card == ZOZER_CARD_MIC_IN_DLX;
    }
    case 9: {
      const UBYTE card = InputCardType(device, port);
      return card == ZOZER_CARD_DA88_MIC_IN || card == ZOZER_CARD_DA88_MIC_LINE;
    }
    default:
      ERR_TRACE("Unhandled mTessorProductType %d", static_cast<int>(type));
      return false;
  }
}

// Differs from IsAnalogueInput for product 9, accepted whatever its card, and for product 0, where
// a deluxe card is refused.
bool cTerrixDeviceManager::PortHasDigitalAssistance(UBYTE port) const {
  sDiscoveredZozerDevice device;
  if (!GetDeviceForInputPortNumber(port, device)) return false;
  const eTessorProductType type = device.ProductType();
  switch (type) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 9:
      return true;
    case 3: case 8: case 10: case 11: case 12: case 13:
      return false;
    case 0:
      return InputCardType(device, port) == ZOZER_CARD_MIC_IN;
    default:
      return IsAnalogueInput(port);
  }
}

bool cTerrixDeviceManager::IsDeluxeMicPre(UBYTE port) const {
  sDiscoveredZozerDevice device;
  if (!GetDeviceForInputPortNumber(port, device) || !HasLocalIO(device.ProductType())) return false;
  return InputCardType(device, port) == ZOZER_CARD_MIC_IN_DLX;
}

// No product is in both families, and 10 is in neither, so a device of product 10 blocks neither
// family from being discovered. A new product number has to be considered in each of the tests
// below.
bool cTerrixDeviceManager::IsTerrixDevice(eTessorProductType t) {
  return t <= 3 || t == 7 || t == 8 || t == 9 || t == 11;
}
bool cTerrixDeviceManager::IsRellixDevice(eTessorProductType t) { return (t >= 4 && t <= 6) || t == 12; }
bool cTerrixDeviceManager::IsHubDevice(eTessorProductType t) { return t == 3 || t == 7; }
bool cTerrixDeviceManager::IsCascadableDevice(eTessorProductType t) {
  return t == 1 || t == 2 || t == 5 || t == 6 || t == 8 || t == 9;
}
// Product 7 counts as a hub and still has local ports; of the two hub products only 3 has none.
bool cTerrixDeviceManager::HasLocalIO(eTessorProductType t) { return t != 3 && t != TESSOR_PRODUCT_NONE; }
bool cTerrixDeviceManager::IsDualMasterDevice(eTessorProductType t) { return t >= 10 && t <= 12; }
bool cTerrixDeviceManager::DeviceUsesTerrixMicPrePack(eTessorProductType t) { return t <= 3 || t == 8 || t == 9; }
bool cTerrixDeviceManager::DeviceUsesQWMicPrePack(eTessorProductType t) { return t == 7; }

// The two families do not share the link: one Rellix device at positions 0 to 7 keeps new Terrix
// devices out. Hub positions are not examined.
bool cTerrixDeviceManager::NewTerrixDeviceAllowed() const {
  tLinkLock positions(mPositionsLock);
  for (int p = 0; p <= LAST_LINK_POSITION; ++p)
    if (mPositions[p].mState != sDiscoveredZozerDevice::EMPTY && IsRellixDevice(mPositions[p].ProductType())) return false;
  return true;
}

bool cTerrixDeviceManager::NewRellixDeviceAllowed() const {
  tLinkLock positions(mPositionsLock);
  for (int p = 0; p <= LAST_LINK_POSITION; ++p)
    if (mPositions[p].mState != sDiscoveredZozerDevice::EMPTY && IsTerrixDevice(mPositions[p].ProductType())) return false;
  return true;
}

// A null result, for no board or no stored firmware, makes ProcessDiscoveryReply leave the
// device's firmware alone.
const sTerrixFirmware* cTerrixDeviceManager::GetFirmware(const sTessorDevice* board) const {
  return board ? mFirmware->Find(board->mBoardId, board->mProductType) : nullptr;
}

void cTerrixDeviceManager::GetCommandString(UBYTE command, char* out) {
  strcpy(out, command < ZOZER_COMMAND_COUNT ? ZOZER_COMMAND_STRINGS[command] : "Invalid Command");
}

void cTerrixDeviceManager::GetCardDescriptionString(UBYTE card, char* out) {
  strcpy(out, card < ZOZER_CARD_DESCRIPTION_COUNT ? ZOZER_CARD_DESCRIPTION_STRINGS[card] : "Invalid Card ID");
}

void cTerrixDeviceManager::GetDisconnectReasonString(eDisconnectReason reason, char* out) {
  strcpy(out, reason < ZOZER_DISCONNECT_REASON_COUNT ? ZOZER_DISCONNECT_REASON_STRINGS[reason] : "Unknown reason");
}

// The lock is recursive, so code already holding it can call this; for other callers the size may
// change right after the return.
size_t cTerrixDeviceManager::QueueSize() const {
  tLinkLock queue(mQueueLock);
  return mTerrixMessageQueue.size();
}

size_t cTerrixDeviceManager::AwaitingSize() const {
  tLinkLock awaiting(mAwaitingLock);
  return mTerrixMessagesAwaitingReply.size();
}

// PerformTransaction calls this under the queue lock, which the rank order allows because the pool
// lock ranks later.
size_t cTerrixDeviceManager::FreeMessageIDs() const {
  tLinkLock pool(mIdPoolLock);
  return mMessageIds.size();
}

// Gives a snapshot that can be walked without holding the lock; changing it does not affect the
// queue.
std::deque<cTerrixDeviceManager::sTerrixMessage> cTerrixDeviceManager::QueueCopy() const {
  tLinkLock queue(mQueueLock);
  return mTerrixMessageQueue;
}

std::list<cTerrixDeviceManager::sTerrixMessage> cTerrixDeviceManager::AwaitingCopy() const {
  tLinkLock awaiting(mAwaitingLock);
  return mTerrixMessagesAwaitingReply;
}
