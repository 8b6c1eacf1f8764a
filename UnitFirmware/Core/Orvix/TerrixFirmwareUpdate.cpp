// Firmware update of an expander over the link: enter update mode, stream the image in
// 16-byte chunks within the tick budget, end, and let discovery find the reset device.
#include <algorithm>
#include <mutex>

#include "EventLogger.h"
#include "Orvix/TerrixDeviceManager.h"
#include "Orvix/TerrixDriverBase.h"
#include "Trace.h"

typedef std::lock_guard<cRankedMutex> tLinkLock;

namespace {
const ULONG ENTER_TIMEOUT_MS = 30000;
const ULONG DATA_TIMEOUT_MS = 800;
const UBYTE UPDATE_RETRIES = 7;
const int DATA_MESSAGES_AT_START = 8;
const int FRONT_QUEUED_LIMIT = 8;
const int NORMAL_POLL_INTERVAL = 5;
const int DATA_POLL_INTERVAL = 1;
const UBYTE DATA_MARKER = 0x00;
const UBYTE END_MARKER = 0x01;
const UBYTE DATA_KIND = 0x02;

bool IsEnterMessage(UBYTE type) { return type == ZOZER_ENTER_UPDATE_MODE || type == ZOZER_ENTER_UPDATE_MODE_48K; }
}  // namespace

// Picks the lowest position in state 1. No other update may be running, because
// AddEnterUpdateMessage overwrites the shared update fields. The positions lock is released before
// that call, which takes it again.
void cTerrixDeviceManager::StartWaitingUpdate() {
  int position = -1;
  bool rellix = false;
  {
    tLinkLock positions(mPositionsLock);
    for (int p = 0; p < ZOZER_POSITIONS && position < 0; ++p) {
      if (mPositions[p].mUpdateState != 1) continue;
      position = p;
      rellix = mPositions[p].mRellixDevice;
      mPositions[p].mUpdating = true;
    }
  }
  if (position < 0) return;
  // A Rellix device is sent both enter messages, the 48K one first, and one confirmation is
  // enough.
  if (rellix) AddEnterUpdateMessage(static_cast<UBYTE>(position), true);
  AddEnterUpdateMessage(static_cast<UBYTE>(position), false);
}

void cTerrixDeviceManager::AddEnterUpdateMessage(UBYTE position, bool at48k) {
  if (position >= ZOZER_POSITIONS) return;
  sTerrixMessage message(5, at48k ? ZOZER_ENTER_UPDATE_MODE_48K : ZOZER_ENTER_UPDATE_MODE, position);
  message.mTimeout = ENTER_TIMEOUT_MS;
  message.mMaxRetries = UPDATE_RETRIES;
  AddMessageToQueue(message, false);
  const sTerrixFirmware* firmware = GetFirmware(GetDeviceDetails(position).mBoard);
  // The clock for the whole update starts here, before the device has answered. For a Rellix
  // device the second call simply sets the same values again.
  mUpdateElapsed = 0;
  mUpdatePosition = position;
  mUpdateTimeout = firmware ? firmware->mRecord.mTimeout : UPDATE_TIMEOUT_WITHOUT_RECORD_MS;
  mUpdateState = UPDATE_ENTERING;
  {
    tLinkLock positions(mPositionsLock);
    // Position states run from 1, waiting, through 2, started, to 3, end message queued, or 4,
    // failed. ResetUpdateState takes 3 back to 0.
    mPositions[position].mUpdateState = 2;
  }
  MarkChanged(position);
}

// Must run once per tick, since each call adds TICK_MS. The limit itself is still allowed: with a
// timeout of 80000, the update ends when the elapsed time goes beyond 80000.
void cTerrixDeviceManager::CheckUpdateTimeout() {
  if (!UpdateInProgress()) return;
  mUpdateElapsed += TICK_MS;
  if (mUpdateElapsed <= mUpdateTimeout) return;
  DisconnectDevice(mUpdatePosition, UPDATE_TIMED_OUT, true);
  // A position already empty has nothing to disconnect: the update still ends here.
  if (UpdateInProgress()) CancelUpdate();
}

void cTerrixDeviceManager::ProcessUpdateConfirmation(const sTerrixMessage& confirmed) {
  const UBYTE device = confirmed.Device();
  if (IsEnterMessage(confirmed.Type())) {
    // The second enter message of a Rellix device finds the update already entered.
    if (mUpdateState != UPDATE_ENTERING || device != mUpdatePosition) return;
    {
      tLinkLock awaiting(mAwaitingLock);
      // One enter message has been confirmed, so the other should not be retried if it is still
      // waiting for a reply.
      for (sTerrixMessage& waiting : mTerrixMessagesAwaitingReply)
        if (IsEnterMessage(waiting.Type()) && waiting.Device() == device) waiting.mMaxRetries = 0;
    }
    if (!GetDevicePresent(device)) {
      AddDeviceResetMessage(device);
      mUpdateState = UPDATE_IDLE;
      mPollInterval = NORMAL_POLL_INTERVAL;
      return;
    }
    const sTessorDevice* board;
    {
      tLinkLock positions(mPositionsLock);
      mPositions[device].mUpdating = false;
      // The board pointer is copied under the lock because the firmware lookup runs after it is
      // released.
      board = mPositions[device].mBoard;
    }
    const sTerrixFirmware* firmware = GetFirmware(board);
    if (!firmware) {
      ERR_TRACE("No firmware image for %s", board ? board->mName : "an unknown board");
      mUpdateState = UPDATE_IDLE;
      return;
    }
    mUpdateState = UPDATE_SENDING;
    mImage = firmware->mImage;
    mImageSize = firmware->mRecord.mSize;
    mUpdateTimeout = firmware->mRecord.mTimeout;
    mStartAddress = firmware->mRecord.mStartAddress;
    mBytesNotQueued = mImageSize;
    // The extra flag covers a short last chunk. An image of 277211 bytes has 17325 full chunks and
    // 11 bytes left, hence 17326 flags.
    mAcknowledgedChunks.assign(mImageSize / UPDATE_CHUNK + 1, false);
    mPollInterval = DATA_POLL_INTERVAL;
    // These messages prime the stream. After that each accepted confirmation queues one more,
    // which keeps about eight in flight.
    for (int i = 0; i < DATA_MESSAGES_AT_START; ++i) AddUpdateDataMessage(false);
    return;
  }

  // This test has to come before the state check: queueing the end message already set the state
  // to idle, so its confirmation would otherwise be dropped.
  if (confirmed.mBytes[4] == END_MARKER) {
    DisconnectDevice(device, UPDATE_COMPLETE, true);
    return;
  }
  if ((mUpdateState != UPDATE_SENDING && mUpdateState != UPDATE_ALL_QUEUED) || device != mUpdatePosition) return;
  // The confirmed message still holds its 24-bit address, high byte first. With a start address of
  // 0x80000, bytes 08 00 20 give offset 32 and chunk index 2.
  const ULONG address = (static_cast<ULONG>(confirmed.mBytes[6]) << 16) | (static_cast<ULONG>(confirmed.mBytes[7]) << 8) |
                        confirmed.mBytes[8];
  const long index = (static_cast<long>(address) - static_cast<long>(mStartAddress)) / static_cast<long>(UPDATE_CHUNK);
  // A bad index is traced and the stream goes on, since the flags are a tally and do not control
  // what is sent next.
  if (index < 0 || static_cast<size_t>(index) >= mAcknowledgedChunks.size())
    ERR_TRACE("Index: %d >= %d -- SFSize: %d,  Capacity: %d", static_cast<int>(index),
              static_cast<int>(mAcknowledgedChunks.size()), static_cast<int>(mImageSize),
              static_cast<int>(mImageSize / UPDATE_CHUNK));
  else
    mAcknowledgedChunks[static_cast<size_t>(index)] = true;
  bool front;
  {
    tLinkLock count(mFrontCountLock);
    front = mFrontQueued < FRONT_QUEUED_LIMIT;
  }
  AddUpdateDataMessage(front);
}

// While sending, queues the next chunk; once all chunks are queued, queues the end message as soon
// as no data is outstanding.
void cTerrixDeviceManager::AddUpdateDataMessage(bool atFront) {
  if (mUpdateState == UPDATE_SENDING) {
    // Guards the unsigned subtraction below and the copy from the image.
    if (!mImage || mImage->size() < mImageSize || mBytesNotQueued > mImageSize) {
      CancelUpdate();
      return;
    }
    // The position in the image follows from what is left: 464720 of 464752 bytes remaining means
    // offset 32, or address 0x80020 for a start of 0x80000.
    const ULONG offset = mImageSize - mBytesNotQueued;
    const ULONG address = mStartAddress + offset;
    const ULONG count = std::min<ULONG>(UPDATE_CHUNK, mBytesNotQueued);
    sTerrixMessage message(25, ZOZER_UPDATE_DATA, mUpdatePosition);
    message.mBytes[4] = DATA_MARKER;
    message.mBytes[5] = DATA_KIND;
    message.mBytes[6] = static_cast<UBYTE>(address >> 16);
    message.mBytes[7] = static_cast<UBYTE>(address >> 8);
    message.mBytes[8] = static_cast<UBYTE>(address);
    std::copy_n(mImage->begin() + offset, count, message.mBytes + 9);
    message.mTimeout = DATA_TIMEOUT_MS;
    message.mMaxRetries = UPDATE_RETRIES;
    mBytesNotQueued -= count;
    if (mBytesNotQueued == 0) mUpdateState = UPDATE_ALL_QUEUED;
    AddMessageToQueue(message, atFront);
    return;
  }
  if (mUpdateState != UPDATE_ALL_QUEUED) return;
  {
    // Both locks are held together, queue first, so the two lists are checked at one moment. An
    // early return is harmless because a later confirmation calls again. The confirmed message
    // must already be off the awaiting list, or the end message would not be queued.
    tLinkLock queue(mQueueLock);
    for (const sTerrixMessage& queued : mTerrixMessageQueue)
      if (queued.Type() == ZOZER_UPDATE_DATA) return;
    tLinkLock awaiting(mAwaitingLock);
    for (const sTerrixMessage& waiting : mTerrixMessagesAwaitingReply)
      if (waiting.Type() == ZOZER_UPDATE_DATA) return;
  }
  sTerrixMessage message(25, ZOZER_UPDATE_DATA, mUpdatePosition);
  message.mBytes[4] = END_MARKER;
  message.mTimeout = DATA_TIMEOUT_MS;
  message.mMaxRetries = UPDATE_RETRIES;
  AddMessageToQueue(message, false);
  {
    tLinkLock positions(mPositionsLock);
    // State 3 is set when the end message is queued, not when the device confirms it.
    mPositions[mUpdatePosition].mUpdateState = 3;
    mUpdateCompleteMarker[mUpdatePosition] = true;
  }
  mPollInterval = NORMAL_POLL_INTERVAL;
  mUpdateState = UPDATE_IDLE;
  mImage.reset();
}

void cTerrixDeviceManager::UpdateMessageFailed(UBYTE device) {
  if (!UpdateInProgress() || device != mUpdatePosition) return;
  {
    tLinkLock positions(mPositionsLock);
    sDiscoveredZozerDevice& record = mPositions[device];
    // The first failure of a Rellix device is forgiven, as one of its two enter messages may go
    // unanswered. The flag is kept in the position's record, so a second failure cancels the
    // update.
    if (record.mRellixDevice && !record.mUpdateFailedOnce) {
      record.mUpdateFailedOnce = true;
      return;
    }
  }
  CancelUpdate();
}

void cTerrixDeviceManager::CancelUpdate() {
  if (!UpdateInProgress()) return;
  if (cEventLogger* logger = cEventLogger::Instance()) logger->EventLoggerReportEvent("Terrix Device Update Failed.");
  const UBYTE position = mUpdatePosition;
  // The state goes idle before the disconnect, so that a nested cancel finds nothing left to do.
  mUpdateState = UPDATE_IDLE;
  mImage.reset();
  mPollInterval = NORMAL_POLL_INTERVAL;
  DisconnectDevice(position, UPDATE_TIMED_OUT, true);
  // Set after the disconnect, which clears the state, so that "failed" is published.
  {
    tLinkLock positions(mPositionsLock);
    mPositions[position].mUpdateState = 4;
    mPositions[position].mUpdateFailedOnce = false;
    mPositions[position].mUpdating = false;
  }
  MarkChanged(position);
}

void cTerrixDeviceManager::ResetUpdateState(UBYTE position) {
  if (position >= ZOZER_POSITIONS) return;
  tLinkLock positions(mPositionsLock);
  // A failed update, state 4, is not cleared here; it is traced and left as it is.
  if (mPositions[position].mUpdateState != 3) {
    ERR_TRACE("Attempting to reset from invalid update state");
    return;
  }
  mPositions[position].mUpdateState = 0;
}

size_t cTerrixDeviceManager::AcknowledgedChunks() const {
  // Counts distinct chunks, because a repeated confirmation sets the same flag. The tally remains
  // after the update, until the next one reassigns the flags.
  return static_cast<size_t>(std::count(mAcknowledgedChunks.begin(), mAcknowledgedChunks.end(), true));
}
