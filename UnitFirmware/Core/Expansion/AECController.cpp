/*
 * Carries settings from the channel objects to the card: commands wait in one queue per FPGA until
 * a tick packs them into the transfer buffer. The reply comes back in the same buffer and is
 * decoded as meters or as band records, depending on the running mode. The queues are where the
 * two threads meet, so they are touched only under the recursive lock, which is released before
 * the SPI exchange. The mode parameter is separate from the running mode: changing it writes the
 * mode file but leaves the ticks as they are.
 */
#include "AECController.h"

#include <algorithm>
#include <cstring>

#include "Expansion/AECChannel.h"
#include "Expansion/ExpansionModule.h"
#include "Expansion/FBAChannel.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {
const sParameterRow CONTROLLER_ROWS[] = {
    ParameterRow(cAECController::METHOD_MODE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable CONTROLLER_TABLE(CONTROLLER_ROWS);

// Commands the card does not take from the host.
bool IsDroppedAECCommand(ULONG command) {
  // The commands that pass are 1, 2, 5, 6, 9, 10, 18 to 21 and anything from 27 up.
  return command == 0 || command == 3 || command == 4 || command == 7 || command == 8 ||
         (command >= 11 && command <= 17) || (command >= 22 && command <= 26);
}

// Most significant byte first, whatever the host's byte order: 0x00012345 becomes 00 01 23 45.
void PutLong(UBYTE* at, ULONG value) {
  at[0] = UBYTE(value >> 24);
  at[1] = UBYTE(value >> 16);
  at[2] = UBYTE(value >> 8);
  at[3] = UBYTE(value);
}

// The bytes are promoted to int before the shift, so 0x12, 0x34 gives 0x1234 and the high byte is
// not lost.
UWORD Word(const UBYTE* at) { return UWORD(at[0] << 8 | at[1]); }
}  // namespace

bool cAECCardChannel::HasStatusLength(const cVIDurMessage& status, VX_NET_DATA_SCALE length) {
  if (status.GetLength() == length) return true;
  ERR_TRACE("Problem with message length");
  return false;
}

cAECController::cAECController(cSPIMasterBase* spi, cNonVolatileStorageManager& storage, const char* name,
                               eAEC16Mode mode)
    : cParameterObject(name, 1, CONTROLLER_TABLE),
      mSPIMaster(spi),
      mRunningMode(mode),
      mModeParameter(mode),
      mTransferLength(OTHER_TRANSFER_LENGTH),
      mCurrentFPGA(0),
      mInvalidModeReported(false),
      mTransfer{} {
  // An unknown mode keeps the 128-byte length set above, but TickEvent then starts no exchange.
  switch (mode) {
    case AEC16_MODE_ECHO_CANCELLING:
      mTransferLength = AEC_TRANSFER_LENGTH;
      break;
    case AEC16_MODE_FEEDBACK_SUPPRESSION:
      mTransferLength = FBA_TRANSFER_LENGTH;
      break;
    default:
      ERR_TRACE("Invalid expansion module mode");
      break;
  }
  for (auto& meter : mMeters) meter.store(0, std::memory_order_relaxed);
  // Filled before the channels are made, because ganged commands compare these values. Each
  // channel starts on a number of its own, 64 to 75, so at first no two are ganged.
  for (int c = 0; c < AEC_CHANNELS; ++c) mFarEndSource[c] = UWORD(FAR_END_SOURCE_BASE + c);
  mGanging.reset(new cAECGangingNetObject("AEC Ganging", *this));
  for (int c = 0; c < AEC_CHANNELS; ++c) {
    char channelName[32];
    std::snprintf(channelName, sizeof(channelName), "AEC Channel %d", c + 1);
    mChannels[c].reset(new cAECNetObject(channelName, UBYTE(c), *this, storage));
  }
  // Both kinds of channel exist in either mode, so their settings can be stored and queried; a
  // tick empties just the queues of the running mode.
  for (int c = 0; c < FBA_CHANNELS; ++c) {
    char channelName[32];
    std::snprintf(channelName, sizeof(channelName), "FBA Channel %d", c + 1);
    mFBAChannels[c].reset(new cFBANetObject(storage, *this, UBYTE(c), channelName));
  }
}

cAECController::~cAECController() {
  // The channels hold a reference to this controller, so they are destroyed while its queues and
  // lock still exist.
  for (auto& channel : mChannels) channel.reset();
  for (auto& channel : mFBAChannels) channel.reset();
  mGanging.reset();
}

bool cAECController::IsModeValid() const {
  // The constructor accepts other modes, such as 0 or 254, and those cannot be expressed as the
  // one-bit parameter.
  return mModeParameter == AEC16_MODE_ECHO_CANCELLING || mModeParameter == AEC16_MODE_FEEDBACK_SUPPRESSION;
}

cAECNetObject* cAECController::GetAECChannel(UBYTE channel) const {
  return channel < AEC_CHANNELS ? mChannels[channel].get() : nullptr;
}

// --- Queues

void cAECController::AddAECCommandToQueue(UBYTE channel, eHostCommand command, ULONG value, bool ganged) {
  if (channel >= AEC_CHANNELS) return;
  std::lock_guard<std::recursive_mutex> lock(mQueueLock);
  // Copies commands 1 to 4 to each channel on the same far-end source. The copies pass ganged as
  // false, so the recursion ends after one level, and they take the lock again, which is why it
  // must be recursive. With channels 2 and 7 both on source 5, a trim for 2 is queued for 7 as
  // well.
  if (ganged && command >= HOST_FAR_END_TRIM && command <= HOST_TUNING_3) {
    for (UBYTE other = 0; other < AEC_CHANNELS; ++other)
      if (other != channel && mFarEndSource[other] == mFarEndSource[channel])
        AddAECCommandToQueue(other, command, value, false);
  }
  // Commands 3 and 4 pass the ganging test above but stop here, in their copies too.
  if (IsDroppedAECCommand(command)) return;
  std::deque<sHostMessage>& queue = mAECQueues[channel / AEC_CHANNELS_PER_FPGA];
  // A command still waiting for this channel takes the new value and keeps its place, so a setting
  // changed many times between ticks costs one message.
  for (sHostMessage& entry : queue) {
    if (entry.mCommand == command && entry.mChannel == channel) {
      entry.mValue = value;
      return;
    }
  }
  if (queue.size() <= MAX_QUEUED) queue.push_back(sHostMessage{command, channel, value});
}

void cAECController::AddFBACommandToQueue(const sFBAHostMessage& message) {
  // The channel picks the queue by division (5 / 4 is queue 1), so it must be checked before it is
  // used as an index.
  if (message.mBand >= FBA_BANDS || message.mChannel >= FBA_CHANNELS) {
    ERR_TRACE("Invalid FBA message!");
    return;
  }
  if (message.mCommand == HOST_NONE) return;
  std::lock_guard<std::recursive_mutex> lock(mQueueLock);
  std::deque<sFBAHostMessage>& queue = mFBAQueues[message.mChannel / FBA_CHANNELS_PER_FPGA];
  // A reset makes the channel's waiting commands pointless, so they are removed. The reset then
  // joins the end of the queue, and settings queued after it follow it to the card.
  if (message.mCommand == HOST_FBA_CHANNEL_RESET) {
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const sFBAHostMessage& entry) { return entry.mChannel == message.mChannel; }),
                queue.end());
  } else {
    for (sFBAHostMessage& entry : queue) {
      // The band is part of the match: gains for bands 3 and 4 remain two messages, while a second
      // gain for band 3 replaces the first.
      if (entry.mCommand == message.mCommand && entry.mChannel == message.mChannel && entry.mBand == message.mBand) {
        std::copy(message.mWords, message.mWords + 4, entry.mWords);
        return;
      }
    }
  }
  if (queue.size() > MAX_QUEUED) {
    ERR_TRACE("AEC card command queue full");
    return;
  }
  queue.push_back(message);
}

size_t cAECController::GetAECQueueSize(int fpga) const {
  // The tick thread removes entries, so even reading the size needs the lock. An FPGA number other
  // than 0 or 1 gives 0 here and an empty queue in the copying getters.
  std::lock_guard<std::recursive_mutex> lock(mQueueLock);
  return fpga >= 0 && fpga < FPGAS ? mAECQueues[fpga].size() : 0;
}

size_t cAECController::GetFBAQueueSize(int fpga) const {
  std::lock_guard<std::recursive_mutex> lock(mQueueLock);
  return fpga >= 0 && fpga < FPGAS ? mFBAQueues[fpga].size() : 0;
}

std::deque<sHostMessage> cAECController::GetAECQueue(int fpga) const {
  std::lock_guard<std::recursive_mutex> lock(mQueueLock);
  return fpga >= 0 && fpga < FPGAS ? mAECQueues[fpga] : std::deque<sHostMessage>();
}

std::deque<sFBAHostMessage> cAECController::GetFBAQueue(int fpga) const {
  std::lock_guard<std::recursive_mutex> lock(mQueueLock);
  return fpga >= 0 && fpga < FPGAS ? mFBAQueues[fpga] : std::deque<sFBAHostMessage>();
}

// --- Channels

void cAECController::SetAECRecallFilter(UBYTE channel, bool safe) {
  if (channel < AEC_CHANNELS && mChannels[channel]) mChannels[channel]->SetRecallFilter(safe);
}

bool cAECController::GetAECRecallFilter(UBYTE channel) const {
  return channel < AEC_CHANNELS && mChannels[channel] && mChannels[channel]->GetRecallFilter();
}

cFBANetObject* cAECController::GetFBAChannel(UBYTE channel) const {
  return channel < FBA_CHANNELS ? mFBAChannels[channel].get() : nullptr;
}

void cAECController::SetFBARecallFilter(UBYTE channel, bool safe) {
  if (channel < FBA_CHANNELS && mFBAChannels[channel]) mFBAChannels[channel]->SetRecallFilter(safe);
}

bool cAECController::GetFBARecallFilter(UBYTE channel) const {
  return channel < FBA_CHANNELS && mFBAChannels[channel] && mFBAChannels[channel]->GetRecallFilter();
}

void cAECController::ResetFBAChannel(UBYTE channel) {
  if (channel < FBA_CHANNELS && mFBAChannels[channel]) mFBAChannels[channel]->ResetAllParameters();
}

void cAECController::SetFarEndSourceChannel(UBYTE channel, UWORD source) {
  if (channel >= AEC_CHANNELS) return;
  // Stored before the parameters are sent, because the ganging test in AddAECCommandToQueue
  // compares this value.
  mFarEndSource[channel] = source;
  if (source < FAR_END_SOURCE_BASE && mChannels[channel]) mChannels[channel]->SendGangedParameters();
}

void cAECController::PushBatteryBackedSettings() {
  // Safe to repeat before the queues drain: commands still waiting are overwritten, not doubled.
  for (auto& channel : mChannels)
    if (channel) channel->AddAllParametersToControllerQueue();
}

ULONG cAECController::GetMeterWord(int word) const {
  // A word outside 0 to 47 reads as 0, which also covers GetMeter for channel 12 (12 x 4 = 48).
  // Words are stored one by one, so a group read together may mix two ticks.
  return word >= 0 && word < METER_WORDS ? mMeters[size_t(word)].load(std::memory_order_relaxed) : 0;
}

// --- Tick

void cAECController::TickEvent() {
  switch (mRunningMode) {
    case AEC16_MODE_ECHO_CANCELLING:
      AECTickEvent();
      break;
    case AEC16_MODE_FEEDBACK_SUPPRESSION:
      FBATickEvent();
      break;
    default:
      // Traced once only, as this would otherwise repeat every 20 ms.
      if (!mInvalidModeReported) ERR_TRACE("Invalid expansion module mode %i", int(mRunningMode));
      mInvalidModeReported = true;
      break;
  }
}

void cAECController::Exchange() {
  if (!mSPIMaster) return;
  cSPIMasterBase::sSPIConfig config{false, false, SPI_CLOCK_KHZ, false, false, false, SPI_CS_9};
  // The reply replaces the outgoing frame in mTransfer, so nothing of the frame can be read back
  // afterwards.
  mSPIMaster->SPITransaction(config, mTransfer.data(), mTransferLength);
}

void cAECController::AECTickEvent() {
  const UBYTE fpga = mCurrentFPGA;
  // Clears the previous reply, so the bytes after the last message go out as zeros.
  std::fill(mTransfer.begin(), mTransfer.end(), 0);
  mTransfer[0] = fpga;
  mTransfer[1] = 1;
  {
    // The scope ends before Exchange, so a channel object queuing a command does not wait for the
    // SPI transfer.
    std::lock_guard<std::recursive_mutex> lock(mQueueLock);
    std::deque<sHostMessage>& queue = mAECQueues[fpga];
    int offset = 2;
    // Eight messages fill the frame exactly: 2 + 8 x 6 = 50. The rest wait for this FPGA's next
    // turn, two ticks later.
    while (!queue.empty() && offset + AEC_MESSAGE_BYTES <= mTransferLength) {
      const sHostMessage& message = queue.front();
      mTransfer[size_t(offset)] = UBYTE(message.mCommand);
      mTransfer[size_t(offset) + 1] = UBYTE(message.mChannel % AEC_CHANNELS_PER_FPGA);
      PutLong(&mTransfer[size_t(offset) + 2], message.mValue);
      offset += AEC_MESSAGE_BYTES;
      // Popped last, because message refers to the front entry.
      queue.pop_front();
    }
  }
  Exchange();
  for (int m = 0; m < METERS_PER_FPGA; ++m) {
    const int offset = 2 + 2 * m;
    if (offset + 1 >= mTransferLength) {
      ERR_TRACE("ByteOffset %d out of range", offset);
      break;
    }
    // The 16-bit meter is placed in bits 8 to 23: bytes 0x12, 0x34 become 0x123400.
    const ULONG word = (ULONG(mTransfer[size_t(offset)]) << 16) | (ULONG(mTransfer[size_t(offset) + 1]) << 8);
    // Meter 5 of FPGA 1 goes to word 29, which is channel 7, type 1.
    mMeters[size_t(fpga * METERS_PER_FPGA + m)].store(word, std::memory_order_relaxed);
  }
  mCurrentFPGA = UBYTE(fpga ^ 1);
}

void cAECController::FBATickEvent() {
  const UBYTE fpga = mCurrentFPGA;
  std::fill(mTransfer.begin(), mTransfer.end(), 0);
  mTransfer[0] = fpga;
  mTransfer[1] = 1;
  {
    std::lock_guard<std::recursive_mutex> lock(mQueueLock);
    std::deque<sFBAHostMessage>& queue = mFBAQueues[fpga];
    int offset = 2;
    // Eleven messages end at byte 123, and a twelfth would need 134 of the 126 bytes.
    while (!queue.empty() && offset + FBA_MESSAGE_BYTES <= mTransferLength) {
      const sFBAHostMessage& message = queue.front();
      UBYTE* at = &mTransfer[size_t(offset)];
      at[0] = UBYTE(message.mCommand);
      at[1] = UBYTE(message.mChannel % FBA_CHANNELS_PER_FPGA);
      at[2] = message.mBand;
      for (int w = 0; w < 4; ++w) {
        at[3 + 2 * w] = UBYTE(message.mWords[w] >> 8);
        at[4 + 2 * w] = UBYTE(message.mWords[w]);
      }
      offset += FBA_MESSAGE_BYTES;
      queue.pop_front();
    }
  }
  Exchange();
  ParseBandRecords(mTransfer.data(), mTransferLength, fpga,
                   [this](UBYTE channel, const sFBABand& band) { DeliverBandRecord(channel, band); });
  mCurrentFPGA = UBYTE(fpga ^ 1);
}

void cAECController::ParseBandRecords(const UBYTE* reply, int length, UBYTE fpga,
                                      const std::function<void(UBYTE, const sFBABand&)>& deliver) {
  for (int offset = 2; offset < length; ++offset) {
    // Bytes that are not a lead are stepped over one at a time, so records need not start at a
    // fixed position.
    if (reply[offset] != BAND_RECORD_LEAD) continue;
    // In a 126-byte reply the last start that fits is byte 115.
    if (offset + BAND_RECORD_BYTES > length) {
      DEBUG_TRACE("Band record at byte %d does not fit in the transfer", offset);
      return;
    }
    const UBYTE* record = reply + offset;
    // Only the channel is checked here; the band index is checked by ProcessStatusMessage.
    if (record[1] < FBA_CHANNELS_PER_FPGA) {
      sFBABand band;
      band.mBand = record[2];
      band.mFlags[0] = record[3] != 0;
      band.mFlags[1] = record[4] != 0;
      for (int w = 0; w < 3; ++w) band.mWords[w] = Word(record + 5 + 2 * w);
      deliver(UBYTE(fpga * FBA_CHANNELS_PER_FPGA + record[1]), band);
    } else {
      DEBUG_TRACE("Band record for channel %d of FPGA %d dropped", int(record[1]), int(fpga));
    }
    // Skips the whole record, even a dropped one, so a 0x2D among its data is not taken for a new
    // lead. The loop's own increment adds the eleventh byte.
    offset += BAND_RECORD_BYTES - 1;
  }
}

void cAECController::DeliverBandRecord(UBYTE channel, const sFBABand& band) {
  // Runs on the tick thread, outside the queue lock.
  if (channel < FBA_CHANNELS && mFBAChannels[channel]) mFBAChannels[channel]->ProcessStatusMessage(band.mBand, band);
}

// --- Network object

void cAECController::SetModeParameter(bool feedbackSuppression) {
  // mRunningMode is const and stays as it was.
  mModeParameter = feedbackSuppression ? AEC16_MODE_FEEDBACK_SUPPRESSION : AEC16_MODE_ECHO_CANCELLING;
  WriteExpansionModeToFile(mModeParameter);
}

cParameterObject::eSetResult cAECController::SetParameter(const sParameter&, const sParameterValue& value,
                                                          cVIDurMessage&, eParameterOrigin) {
  SetModeParameter(value.Flag());
  return PARAMETER_INFORM;
}

bool cAECController::GetParameter(const sParameter&, cVIDurMessage& value) const {
  if (!IsModeValid()) return false;
  nParameterValue::SetFlag(value, mModeParameter == AEC16_MODE_FEEDBACK_SUPPRESSION);
  return true;
}

// The status: one byte, 1 for feedback suppression.
struct cAECController::sStatus {
  bool mFeedbackSuppression = false;
};

void cAECController::Layout(cStatusCodec& codec, sStatus& status) { codec.Flag(status.mFeedbackSuppression); }

void cAECController::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // An unreadable status leaves the mode and its file untouched.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  SetModeParameter(status.mFeedbackSuppression);
  InformParameter(METHOD_MODE);
}

void cAECController::GetStoredStatus(const cVIDurMessage& request) {
  if (!IsModeValid()) return;
  sStatus status;
  status.mFeedbackSuppression = mModeParameter == AEC16_MODE_FEEDBACK_SUPPRESSION;
  cStatusCodec::Reply(*this, request, Layout, status);
}
