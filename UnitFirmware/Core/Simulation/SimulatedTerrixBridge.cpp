/*
 * Models the expansion link with a register map, a queue of replies and a list of expanders. A
 * message written through Transfer goes to HandleMessage, where each expander it concerns queues
 * an answer with Reply; a poll then announces the size of the oldest reply and the read that
 * follows takes it. An expander is given its identifier by MAC address and answers messages to
 * that identifier until a soft reset. HandleMessage and Reply run under the lock Transfer holds.
 */
#include "Simulation/SimulatedTerrixBridge.h"

#include <QMutexLocker>

namespace {
// Message types, found in the fourth byte of a message.
const UBYTE TYPE_SOFT_RESET = 1;
const UBYTE TYPE_DISCOVERY = 2;
const UBYTE TYPE_ASSIGN_ID = 3;
const UBYTE TYPE_ENTER_UPDATE_MODE = 5;
const UBYTE TYPE_UPDATE_DATA = 6;
const UBYTE TYPE_ENTER_UPDATE_MODE_48K = 39;
const UBYTE TYPE_GET_DEVICE_STATUS = 8;
// The types from here on are those the expanders answer with.
const UBYTE TYPE_DISCOVERY_REPLY = 12;
const UBYTE TYPE_CONFIRMATION = 14;
const UBYTE TYPE_DEVICE_STATUS = 17;
}  // namespace

void cSimulatedTerrixBridge::Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  // The address below needs bytes 2 and 3, so anything shorter is ignored.
  if (out.size() < 4) return;
  QMutexLocker locker(&mMutex);
  const UWORD address = static_cast<UWORD>(out[2] | (out[3] << 8));
  switch (out[0]) {
    case 0x00: {
      UBYTE size = mReplies.empty() ? 0 : static_cast<UBYTE>(mReplies.front().size());
      // A forced size replaces the real one for a single poll and leaves the queue alone.
      if (mForcedPollSize >= 0) {
        size = static_cast<UBYTE>(mForcedPollSize);
        mForcedPollSize = -1;
      }
      // The reply is to be read one above the polled address: 00 00 0A 00 makes it 0x0A01.
      mMessageReadAddress = static_cast<UWORD>((out[1] | (out[2] << 8)) + 1);  // 00, address low, high, 00
      mAnnouncedSize = size;
      in.assign(out.size(), 0);
      in[3] = size;
      return;
    }
    case 0x01:
      for (size_t i = 4; i < out.size(); ++i) mRegisters[static_cast<UWORD>(address + i - 4)] = out[i];
      return;
    case 0x02: {
      in.assign(out.size(), 0);
      // An announcement is good for one read. A second read without a new poll falls through to
      // the registers.
      if (address == mMessageReadAddress && mAnnouncedSize >= 0) {
        mAnnouncedSize = -1;
        // Happens after a poll that found nothing or had its size forced; the read gives zeros.
        if (mReplies.empty()) return;
        const std::vector<UBYTE> reply = mReplies.front();
        // The reply leaves the queue whole, even when the read is too short to carry all of it.
        mReplies.pop_front();
        for (size_t i = 0; i < reply.size() && 4 + i < in.size(); ++i) in[4 + i] = reply[i];
        return;
      }
      for (size_t i = 4; i < in.size(); ++i) {
        // Uses find, so that reading an unwritten register gives 0 without adding it to the map.
        auto it = mRegisters.find(static_cast<UWORD>(address + i - 4));
        in[i] = it == mRegisters.end() ? 0 : it->second;
      }
      return;
    }
    case 0x03: {
      // Byte 1 holds the length less one: 6 means 7 bytes. The min below cuts the message to the
      // bytes that were sent.
      const size_t n = static_cast<size_t>(out[1]) + 1;
      std::vector<UBYTE> message(out.begin() + 4, out.begin() + 4 + std::min(n, out.size() - 4));
      // Recorded before it is handled, so messages that nobody answers are counted too.
      mWritten.push_back(message);
      HandleMessage(message);
      return;
    }
    default:
      return;
  }
}

void cSimulatedTerrixBridge::Reply(UBYTE device, UBYTE id, UBYTE type, const std::vector<UBYTE>& payload) {
  std::vector<UBYTE> reply = {0, device, id, type};
  reply.insert(reply.end(), payload.begin(), payload.end());
  // The first byte counts those after it: a confirmation with one payload byte is 5 bytes long and
  // starts with 4.
  reply[0] = static_cast<UBYTE>(reply.size() - 1);
  mReplies.push_back(reply);
}

// Offers the message to each expander in turn, so one discovery can queue several replies, in the
// order the expanders were added. The id is echoed in each reply.
void cSimulatedTerrixBridge::HandleMessage(const std::vector<UBYTE>& message) {
  if (message.size() < 4) return;
  const UBYTE device = message[1], id = message[2], type = message[3];
  for (size_t i = 0; i < mExpanders.size(); ++i) {
    if (mRemoved[i]) continue;
    sExpander& e = mExpanders[i];
    if (type == TYPE_DISCOVERY) {
      // An expander that has an identifier stays silent, so repeated discoveries find the
      // remaining ones.
      if (e.mAssignedId >= 0 || !e.mAnswersDiscovery) continue;
      // Sent as device 0xFF, since no identifier is assigned yet; the MAC goes low byte first.
      Reply(0xFF, id, TYPE_DISCOVERY_REPLY,
            {static_cast<UBYTE>(e.mMacLow), static_cast<UBYTE>(e.mMacLow >> 8), static_cast<UBYTE>(e.mMacLow >> 16),
             static_cast<UBYTE>(e.mMacLow >> 24), static_cast<UBYTE>(e.mMacHigh), static_cast<UBYTE>(e.mMacHigh >> 8),
             e.mBoardId, e.mVersion[0], e.mVersion[1], e.mLink, e.mCards[0], e.mCards[1], e.mCards[2], e.mCards[3]});
    } else if (type == TYPE_ASSIGN_ID) {
      // Four header bytes, six of MAC and the new identifier make 11.
      if (message.size() < 11) continue;
      const ULONG low = static_cast<ULONG>(message[4]) | (static_cast<ULONG>(message[5]) << 8) |
                        (static_cast<ULONG>(message[6]) << 16) | (static_cast<ULONG>(message[7]) << 24);
      const UWORD high = static_cast<UWORD>(message[8] | (message[9] << 8));
      // With mConfirms off the identifier is not taken either, so the expander remains open to
      // discovery.
      if (low != e.mMacLow || high != e.mMacHigh || !e.mConfirms) continue;
      e.mAssignedId = message[10];
      // The confirmation already comes from the new identifier.
      Reply(static_cast<UBYTE>(e.mAssignedId), id, TYPE_CONFIRMATION, {static_cast<UBYTE>(e.mAssignedId)});
    } else if (e.mAssignedId >= 0 && e.mAssignedId == device) {
      const UBYTE self = static_cast<UBYTE>(e.mAssignedId);
      if (type == TYPE_GET_DEVICE_STATUS) {
        if (!e.mAnswersStatus) continue;
        Reply(self, id, TYPE_DEVICE_STATUS,
              {self, 0, e.mStatusFlags, e.mCards[0], e.mCards[1], e.mCards[2], e.mCards[3], e.mReconfigureMask, e.mThru,
               e.mAdditionalStatus});
      } else if (e.mConfirms) {
        if (type == TYPE_ENTER_UPDATE_MODE && !e.mConfirmsEnter) continue;
        if (type == TYPE_ENTER_UPDATE_MODE_48K && !e.mConfirmsEnter48k) continue;
        if (type == TYPE_UPDATE_DATA && message.size() >= 9) {
          // High byte first, unlike the MAC address above.
          const long address = (long(message[6]) << 16) | (long(message[7]) << 8) | long(message[8]);
          // Leaves this one data message unconfirmed, as if its answer had been lost.
          if (message[4] == 0 && address == e.mUnansweredDataAddress) continue;
          // A 1 in byte 4 makes the expander report its new version from the next discovery reply
          // on. A version of two zeros means that none is set.
          if (message[4] == 1 && (e.mVersionAfterUpdate[0] || e.mVersionAfterUpdate[1])) {
            e.mVersion[0] = e.mVersionAfterUpdate[0];
            e.mVersion[1] = e.mVersionAfterUpdate[1];
          }
        }
        Reply(self, id, TYPE_CONFIRMATION, {self});
        // Done after the confirmation, which still carries the old identifier. The expander can
        // then be discovered again.
        if (type == TYPE_SOFT_RESET) e.mAssignedId = -1;
      }
    }
  }
}

size_t cSimulatedTerrixBridge::AddExpander(const sExpander& expander) {
  QMutexLocker locker(&mMutex);
  mExpanders.push_back(expander);
  // Both vectors must grow together, because HandleMessage uses one index for the two.
  mRemoved.push_back(false);
  return mExpanders.size() - 1;
}

void cSimulatedTerrixBridge::ChangeExpander(size_t index, const sExpander& expander) {
  QMutexLocker locker(&mMutex);
  // Replaces everything, the assigned identifier included; EditExpander changes single fields.
  if (index < mExpanders.size()) mExpanders[index] = expander;
}

bool cSimulatedTerrixBridge::EditExpander(size_t index, const std::function<void(sExpander&)>& edit) {
  QMutexLocker locker(&mMutex);
  if (index >= mExpanders.size()) return false;
  // Runs under mMutex, so edit must not call a method of this bridge.
  edit(mExpanders[index]);
  return true;
}

cSimulatedTerrixBridge::sExpander cSimulatedTerrixBridge::GetExpander(size_t index) {
  QMutexLocker locker(&mMutex);
  // A bad index gives a default expander, not an error.
  return index < mExpanders.size() ? mExpanders[index] : sExpander();
}

void cSimulatedTerrixBridge::RemoveExpander(size_t index) {
  QMutexLocker locker(&mMutex);
  // The entry is flagged and stays in place, so the indices of later expanders do not shift.
  if (index < mRemoved.size()) mRemoved[index] = true;
}

size_t cSimulatedTerrixBridge::ExpanderCount() {
  QMutexLocker locker(&mMutex);
  return mExpanders.size();
}

bool cSimulatedTerrixBridge::IsRemoved(size_t index) {
  QMutexLocker locker(&mMutex);
  return index < mRemoved.size() && mRemoved[index];
}

void cSimulatedTerrixBridge::QueueReply(const std::vector<UBYTE>& message) {
  QMutexLocker locker(&mMutex);
  // Queued as given: unlike Reply, this does not fill in the length byte.
  mReplies.push_back(message);
}

void cSimulatedTerrixBridge::ForcePollSize(UBYTE size) {
  QMutexLocker locker(&mMutex);
  // A size of 0 makes the next poll report nothing even while replies wait.
  mForcedPollSize = size;
}

std::vector<std::vector<UBYTE>> cSimulatedTerrixBridge::WrittenMessages() {
  QMutexLocker locker(&mMutex);
  return mWritten;
}

// A negative device counts the type for all devices.
size_t cSimulatedTerrixBridge::CountWritten(UBYTE type, int device) {
  QMutexLocker locker(&mMutex);
  size_t n = 0;
  for (const std::vector<UBYTE>& message : mWritten)
    if (message.size() >= 4 && message[3] == type && (device < 0 || message[1] == device)) ++n;
  return n;
}

std::map<UWORD, UBYTE> cSimulatedTerrixBridge::Registers() {
  QMutexLocker locker(&mMutex);
  return mRegisters;
}

size_t cSimulatedTerrixBridge::WaitingReplies() {
  QMutexLocker locker(&mMutex);
  return mReplies.size();
}
