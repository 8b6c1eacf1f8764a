/*
 * Exchanges framed messages with a Dante card over SPI and mirrors its remote preamps as network
 * parameters. Incoming bytes go from TickEvent through the frame receiver into a locked queue,
 * which the object's ActionTick empties on the syscall thread and dispatches by command. In the
 * other direction SetParameter stores a preamp value and marks its channel, and a later tick takes
 * one marked channel and sends it as a frame. The preamp values and marks are guarded by the
 * object's mutex, the queue by the driver's own. The tick reaches the object through an atomic
 * pointer that is set once the object is built.
 */
#include "PortBDante.h"

#include <cstdio>
#include <cstring>

#include "PlaceholderData.h"
#include "PortBPlus/PortBCards.h"
#include "PortBPlus/PortBSockets.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "ObjectNames.h"

const char* const cPortBPlusDanteNetObject::OBJECT_NAME = nObjectNames::PORT_B_DANTE;
const char* const cPortBPlusDanteNetObject::PREAMP_NAME_FORMAT = nObjectNames::PORT_B_ANALOGUE_INPUT;

// SetupCard passes these constants as the image lengths, and the first two images share one, so
// both must keep the same size.
static_assert(PLACEHOLDER_DANTE_CARD_FPGA_SIZE == cPortBPlusDante::IMAGE_SIZE, "Dante card image size");
static_assert(PLACEHOLDER_DANTE_CARD_TARVIK_FPGA_SIZE == cPortBPlusDante::IMAGE_SIZE, "Dante card image size");
static_assert(PLACEHOLDER_DANTE_CARD_TARVIK_LATTICE_FPGA_SIZE == cPortBPlusDante::LATTICE_IMAGE_SIZE,
              "Dante card image size");

namespace {
// The kind lets SetParameter and GetParameter switch on the meaning of a row instead of comparing
// parameter numbers.
enum eDanteKind { KIND_VERSION, KIND_GAIN, KIND_PAD, KIND_PHANTOM, KIND_BRIDGE };
const UBYTE SETTABLE = PARAMETER_SETTABLE;
const sParameterRow DANTE_ROWS[] = {
    {cPortBPlusDanteNetObject::VERSION, 1, KIND_VERSION, 0, 0, 0, 1, PARAMETER_TEXT, 0},
    {cPortBPlusDanteNetObject::GAIN, 128, KIND_GAIN, 0, 0, 0, 2, PARAMETER_UWORD, SETTABLE},
    {cPortBPlusDanteNetObject::PAD, 128, KIND_PAD, 0, 0, 0, 1, PARAMETER_BOOL, SETTABLE},
    {cPortBPlusDanteNetObject::PHANTOM, 128, KIND_PHANTOM, 0, 0, 0, 1, PARAMETER_BOOL, SETTABLE},
    {cPortBPlusDanteNetObject::BRIDGE, 1, KIND_BRIDGE, 0, 0, 0, 1, PARAMETER_BOOL, SETTABLE},
};
const cParameterTable DANTE_TABLE(DANTE_ROWS);
// Must equal the sum of the row counts: 1 version, 3 x 128 preamp values and 1 bridge switch,
// which puts the last parameter at 4096 + 385 = 4481.
const VX_NET_DATA_SCALE DANTE_PARAMETERS = 386;

const UBYTE HEADER[4] = {'D', 'N', 'T', 'E'};

// Data bytes a command needs.
int DataNeeded(UBYTE command) {
  // These minimums match what the handlers read: four bytes for a preamp status, 128 bits for the
  // channel status and two version numbers. Unknown commands need 0, so they get through to the
  // trace in HandleCardMessage.
  switch (command) {
    case 1:
      return 4;
    case 2:
      return 16;
    case 3:
      return 2;
    default:
      return 0;
  }
}
}  // namespace

// --- Receiving

void cDanteFrameReceiver::Receive(const UBYTE bytes[4], std::vector<sDanteSPIMessage>& done) {
  switch (mState) {
    case WAITING_FOR_HEADER:
      // The header must fill one 4-byte read exactly; a header straddling two reads is not found.
      // Finding one resets the count, so only 100 misses in a row reach the limit.
      if (std::memcmp(bytes, HEADER, 4) == 0) {
        mFailureCount = 0;
        mState = EXPECTING_LENGTH;
        return;
      }
      // Once set, mFailed is never cleared here, and TickEvent then stops both reading and
      // sending.
      if (mFailed) return;
      if (++mFailureCount >= FAILURE_LIMIT) {
        ERR_TRACE("Dante Failure Detected!");
        mFailed = true;
      }
      return;
    case EXPECTING_LENGTH:
      mMessage = sDanteSPIMessage();
      // The length comes high byte first, so 00 08 means 8 payload bytes. The other two bytes of
      // this read are ignored.
      mMessage.mLength = UWORD(bytes[0] << 8 | bytes[1]);
      mIndex = 0;
      mState = COLLECTING;
      return;
    case COLLECTING:
      // A read may hold more than the payload needs. With length 6, the first read gives the
      // command at index 1, the second gives two data bytes, and its last two bytes are skipped.
      // Data beyond DATA_SIZE is still counted in mIndex but not stored, so the receiver stays in
      // step with the card.
      for (int i = 0; i < 4 && mIndex < mMessage.mLength; ++i, ++mIndex) {
        if (mIndex == 1) {
          mMessage.mCommand = bytes[i];
        } else if (mIndex >= 4 && mMessage.mDataCount < sDanteSPIMessage::DATA_SIZE) {
          mMessage.mData[mMessage.mDataCount++] = bytes[i];
        }
      }
      // A length of 0 also ends here, after one further read whose bytes are not used.
      if (mIndex >= mMessage.mLength) {
        done.push_back(mMessage);
        mState = WAITING_FOR_HEADER;
      }
      return;
  }
}

// --- "Port B Dante"

cPortBPlusDanteNetObject::cPortBPlusDanteNetObject(const char* name, cPortBPlusDante* driver,
                                                   cPortBSocketType* socketType, const char* preampNameFormat,
                                                   cEthernetSwitchSetup* setup, UBYTE channels)
    : cParameterObject(name, DANTE_PARAMETERS, DANTE_TABLE, true),
      mDriver(driver),
      mSocketType(socketType),
      mSetup(setup),
      mChannels(channels > CHANNELS ? CHANNELS : channels),
      mBridged(ReadPortBNetworkBridgeFromFile()) {
  // The stored flag takes effect at construction, before any parameter is set.
  if (mSetup) mSetup->SetPortEnabledState(mBridged);
  std::snprintf(mVersion, sizeof(mVersion), "%s", "Version Unknown");
  // Channels are numbered from 1 here because the preamp names are. Channel 1 links the preamp's
  // 4097, 4100 and 4099 to gain 4097, pad 4225 and phantom 4353 of this object; channel 128 ends
  // at 4224, 4352 and 4480.
  for (int i = 1; i <= mChannels; ++i) {
    char preamp[64];
    std::snprintf(preamp, sizeof(preamp), preampNameFormat, i);
    // The preamp is the sync source: its stored settings reach the card.
    QueueParameterLink(preamp, 4097, GetName(), VX_NET_DATA_SCALE(4096 + i), true, true);
    QueueParameterLink(preamp, 4100, GetName(), VX_NET_DATA_SCALE(4224 + i), true, true);
    QueueParameterLink(preamp, 4099, GetName(), VX_NET_DATA_SCALE(4352 + i), true, true);
  }
}

cParameterObject::eSetResult cPortBPlusDanteNetObject::SetParameter(const sParameter& parameter,
                                                                    const sParameterValue& value, cVIDurMessage&,
                                                                    eParameterOrigin) {
  // The bridge switch belongs to no channel, so it is finished here and never marks a preamp for
  // sending.
  if (parameter.Kind() == KIND_BRIDGE) {
    mBridged = value.Flag();
    if (mSetup) mSetup->SetPortEnabledState(mBridged);
    WritePortBNetworkBridgeToFile(mBridged);
    return PARAMETER_INFORM;
  }
  // Zero-based position within the row, which is the index into mPreamps and mChanged.
  const int c = parameter.mFirst;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  switch (parameter.Kind()) {
    case KIND_GAIN:
      mPreamps[c].mGain = value.Word();
      break;
    case KIND_PAD:
      mPreamps[c].mPad = value.Flag();
      break;
    case KIND_PHANTOM:
      mPreamps[c].mPhantom = value.Flag();
      break;
    default:
      return PARAMETER_HANDLED;
  }
  // The mark is per channel and the value is read only when it is taken, so several changes before
  // the next send collapse into one frame with the latest settings.
  mChanged[c] = true;
  mPending = true;
  return PARAMETER_INFORM;
}

bool cPortBPlusDanteNetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int c = parameter.mFirst;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  switch (parameter.Kind()) {
    case KIND_VERSION:
      // The length includes the terminating zero.
      nParameterValue::SetBytes(value, reinterpret_cast<const UBYTE*>(mVersion),
                                VX_NET_DATA_SCALE(std::strlen(mVersion) + 1));
      return true;
    case KIND_GAIN:
      nParameterValue::SetUWORD(value, mPreamps[c].mGain);
      return true;
    case KIND_PAD:
      nParameterValue::SetFlag(value, mPreamps[c].mPad);
      return true;
    case KIND_PHANTOM:
      nParameterValue::SetFlag(value, mPreamps[c].mPhantom);
      return true;
    case KIND_BRIDGE:
      nParameterValue::SetFlag(value, mBridged);
      return true;
    default:
      return false;
  }
}

bool cPortBPlusDanteNetObject::TakeChangedChannel(UBYTE& channel, sPreamp& preamp) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Spares the tick a scan of 128 marks while nothing has changed.
  if (!mPending) return false;
  // With three channels marked, three calls return them from the lowest up, and a fourth finds
  // none and clears mPending.
  for (int c = 0; c < CHANNELS; ++c) {
    if (!mChanged[c]) continue;
    mChanged[c] = false;
    channel = UBYTE(c);
    preamp = mPreamps[c];
    return true;
  }
  mPending = false;
  return false;
}

cPortBPlusDanteNetObject::sPreamp cPortBPlusDanteNetObject::GetPreamp(UBYTE channel) const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // A channel out of range yields the defaults: gain 0x8500, pad and phantom off.
  return channel < CHANNELS ? mPreamps[channel] : sPreamp();
}

bool cPortBPlusDanteNetObject::IsChanged(UBYTE channel) const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return channel < CHANNELS && mChanged[channel];
}

void cPortBPlusDanteNetObject::ActionTick() {
  if (!mDriver) return;
  // TakeMessages hands over a copy, so the queue lock is already released while the messages are
  // handled and the tick can go on queuing.
  for (const sDanteSPIMessage& message : mDriver->TakeMessages()) HandleCardMessage(message);
}

bool cPortBPlusDanteNetObject::HandleCardMessage(const sDanteSPIMessage& message) {
  // The command is payload byte 1. Without this test a shorter message would keep the default
  // command 0 and pass as an acknowledged preamp setting.
  if (message.mLength < 2) {
    ERR_TRACE("Dante message of %d bytes has no command, dropped", int(message.mLength));
    return false;
  }
  // The handlers index mData without checks of their own. A preamp status of length 7, for
  // example, carries only 3 data bytes and is dropped here.
  if (message.mDataCount < DataNeeded(message.mCommand)) {
    ERR_TRACE("Dante command %d with %d data bytes, %d needed, dropped", int(message.mCommand),
              int(message.mDataCount), DataNeeded(message.mCommand));
    return false;
  }
  switch (message.mCommand) {
    case 0:
      NOTIF_TRACE("Set Micpre Rx'd!");
      return true;
    case 1:
      // The channel byte can be up to 255 but indexes mPreamps, which has 128 entries.
      if (message.mData[0] >= CHANNELS) {
        ERR_TRACE("Dante preamp status for channel %d, dropped", int(message.mData[0]));
        return false;
      }
      PreampStatus(message);
      return true;
    case 2:
      ChannelStatus(message);
      return true;
    case 3:
      std::snprintf(mVersion, sizeof(mVersion), "UF V%d.%d", int(message.mData[0]), int(message.mData[1]));
      InformParameter(VERSION);
      return true;
    default:
      ERR_TRACE("Unknown DanteSPIMessage.mCommand = %d", int(message.mCommand));
      return false;
  }
}

void cPortBPlusDanteNetObject::PreampStatus(const sDanteSPIMessage& message) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const UBYTE c = message.mData[0];
  // The card sends the gain high byte first: 85 00 becomes 0x8500.
  const UWORD gain = UWORD(message.mData[1] << 8 | message.mData[2]);
  const bool phantom = (message.mData[3] & PHANTOM_POWER_MASK) != 0;
  const bool pad = (message.mData[3] & PAD_MASK) != 0;
  sPreamp& preamp = mPreamps[c];
  // Only differences are stored and informed, so a repeated status causes no traffic. The channel
  // is not marked as changed here, so the report is not itself queued for sending back.
  if (preamp.mGain != gain) {
    preamp.mGain = gain;
    InformOwnUWORD(VX_NET_DATA_SCALE(GAIN + c), gain);
  }
  if (preamp.mPhantom != phantom) {
    preamp.mPhantom = phantom;
    InformOwnUBYTE(VX_NET_DATA_SCALE(PHANTOM + c), phantom ? 1 : 0);
  }
  if (preamp.mPad != pad) {
    preamp.mPad = pad;
    InformOwnUBYTE(VX_NET_DATA_SCALE(PAD + c), pad ? 1 : 0);
  }
}

void cPortBPlusDanteNetObject::ChannelStatus(const sDanteSPIMessage& message) {
  for (int c = 0; c < CHANNELS; ++c) {
    // One bit per channel, lowest bit first: channel 10 is bit 2 of byte 1.
    const bool set = (message.mData[c / 8] >> (c % 8)) & 1;
    // Only changes reach the socket type. All channels start as clear, so a first message with a
    // clear bit makes no call for that channel.
    if (set == mChannelStatus[c]) continue;
    mChannelStatus[c] = set;
    if (mSocketType) mSocketType->SetInputSocketType(UBYTE(c), set ? INPUT_SOCKET_MIC_PRE : INPUT_SOCKET_NONE);
  }
}

// --- The driver

cPortBPlusDante::cPortBPlusDante(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message,
                                 cEthernetSwitchSetup* setup, cPortBSocketType* socketType, UBYTE identifier)
    : cOptionCardDriverBase(spi, message),
      mCardSelect(card),
      mSetup(setup),
      mSocketType(socketType),
      mIdentifier(identifier) {
  WriteControl(CONTROL_IDLE);
}

// Runs before the members are destroyed, so the pointer is null by the time mNetObject goes.
cPortBPlusDante::~cPortBPlusDante() { mTickObject.store(nullptr); }

UBYTE cPortBPlusDante::ChannelsOf(UBYTE identifier) {
  switch (identifier) {
    case cPortBPlusManager::CARD_DANTE_64:
    case cPortBPlusManager::CARD_DANTE_64_B:
    case cPortBPlusManager::CARD_DANTE_64_C:
      return 64;
    case cPortBPlusManager::CARD_DANTE_32:
    case cPortBPlusManager::CARD_DANTE_32_B:
      return 32;
    case cPortBPlusManager::CARD_DANTE_128:
      return 128;
    default:
      return 0;
  }
}

void cPortBPlusDante::SetupCard() {
  const UBYTE* image = nullptr;
  // Holds for the four identifiers that do not select the Lattice image; that case must replace
  // the size along with the image.
  ULONG size = IMAGE_SIZE;
  switch (mIdentifier) {
    case cPortBPlusManager::CARD_DANTE_64:
    case cPortBPlusManager::CARD_DANTE_32:
      image = gPlaceholderDanteCardTarvikLatticeFPGAImage;
      size = LATTICE_IMAGE_SIZE;
      break;
    case cPortBPlusManager::CARD_DANTE_64_B:
    case cPortBPlusManager::CARD_DANTE_128:
      image = gPlaceholderDanteCardFPGAImage;
      break;
    case cPortBPlusManager::CARD_DANTE_64_C:
    case cPortBPlusManager::CARD_DANTE_32_B:
      image = gPlaceholderDanteCardTarvikFPGAImage;
      break;
    default:
      ERR_TRACE("Unknown card Id = 0x%X", unsigned(mIdentifier));
      return;
  }
  // The control value is the idle one the constructor wrote, so mShadow still agrees with it.
  if (!LoadOptionCardFPGA(mSPIMaster, mChipSelect, mCardSelect, image, size, CONTROL_IDLE)) {
    ERR_TRACE("FPGA Programming failed");
    mHardwareFailure = FPGA_FAILURE;
  }
}

void cPortBPlusDante::CreateNetObjects(cNonVolatileStorageManager&) {
  if (mNetObject) return;
  UBYTE channels = ChannelsOf(mIdentifier);
  if (channels == 0) {
    ERR_TRACE("Unknown card Id = 0x%X", unsigned(mIdentifier));
    // An unknown identifier still gets an object, with links for all 128 channels.
    channels = cPortBPlusDanteNetObject::CHANNELS;
  }
  mNetObject.reset(new cPortBPlusDanteNetObject(cPortBPlusDanteNetObject::OBJECT_NAME, this, mSocketType,
                                                cPortBPlusDanteNetObject::PREAMP_NAME_FORMAT, mSetup, channels));
  // Published only after construction, so the tick finds either null or a complete object.
  mTickObject.store(mNetObject.get());
}

void cPortBPlusDante::WriteControl(UBYTE value) {
  // The shadow must follow the register, because CardHasData sends it again with each status read.
  mShadow = value;
  SetupProgReg(mCardSelect, value);
}

bool cPortBPlusDante::CardHasData() {
  if (!mSPIMaster) return false;
  // The second byte carries the current control value out and the status back, so polling keeps
  // the card in its present mode.
  UBYTE bytes[2] = {0x00, mShadow};
  cSPIMasterBase::sSPIConfig config{false, false, CLOCK_KHZ, false, false, false, mCardSelect};
  mSPIMaster->SPITransaction(config, bytes, 2);
  return (bytes[1] & STATUS_DATA_BIT) != 0;
}

void cPortBPlusDante::EnterTransferMode() {
  // The flag saves a control write for each further read or send within the same tick.
  if (mTransferMode) return;
  WriteControl(CONTROL_TRANSFER);
  mTransferMode = true;
}

void cPortBPlusDante::ReadMessageBytes() {
  // TickEvent has already checked the master. The receiver keeps its state between calls, so a
  // frame may be spread over several ticks; one with 8 payload bytes takes four reads.
  UBYTE bytes[4] = {};
  cSPIMasterBase::sSPIConfig config{false, false, CLOCK_KHZ, false, false, false, mChipSelect};
  mSPIMaster->SPITransaction(config, bytes, 4);
  std::vector<sDanteSPIMessage> done;
  mReceiver.Receive(bytes, done);
  if (done.empty()) return;
  // Taken only when a message is complete, so most of a frame is read without touching the lock.
  // When the queue is full the new message is lost and the older ones stay.
  std::lock_guard<std::mutex> lock(mQueueMutex);
  for (const sDanteSPIMessage& message : done) {
    if (mQueue.size() >= QUEUE_LIMIT) {
      // Traced on the first loss of a run and then every 1024 losses.
      if (mDropped++ % QUEUE_LIMIT == 0) ERR_TRACE("Dante receive queue full, message dropped");
      continue;
    }
    mQueue.push_back(message);
  }
}

std::vector<sDanteSPIMessage> cPortBPlusDante::TakeMessages() {
  std::lock_guard<std::mutex> lock(mQueueMutex);
  std::vector<sDanteSPIMessage> messages(mQueue.begin(), mQueue.end());
  mQueue.clear();
  // Restarting the count makes the next overflow trace its first loss again.
  mDropped = 0;
  return messages;
}

void cPortBPlusDante::BuildMicPreFrame(UBYTE channel, const cPortBPlusDanteNetObject::sPreamp& preamp,
                                       UBYTE frame[FRAME_SIZE]) {
  const UBYTE flags = UBYTE((preamp.mPad ? cPortBPlusDanteNetObject::PAD_MASK : 0) |
                            (preamp.mPhantom ? cPortBPlusDanteNetObject::PHANTOM_POWER_MASK : 0));
  // The payload is 8 bytes with command 0 at its byte 1 and data from its byte 4. Channel 5 with
  // gain 0x8500 and phantom on ends in 05 00 85 02; with the pad on as well the last byte is 03.
  const UBYTE bytes[FRAME_SIZE] = {'D',     'N', 'T', 'E', 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                   channel, UBYTE(preamp.mGain), UBYTE(preamp.mGain >> 8), flags};
  std::memcpy(frame, bytes, FRAME_SIZE);
}

void cPortBPlusDante::SendMicPre(UBYTE channel, const cPortBPlusDanteNetObject::sPreamp& preamp) {
  UBYTE frame[FRAME_SIZE];
  BuildMicPreFrame(channel, preamp, frame);
  cSPIMasterBase::sSPIConfig config{false, false, CLOCK_KHZ, false, true, false, mChipSelect};
  mSPIMaster->SPITransaction(config, frame, FRAME_SIZE);
}

void cPortBPlusDante::TickEvent() {
  if (!mSPIMaster || mReceiver.HasFailed()) return;
  // CardHasData comes last in the condition, so no status read is spent once the limit or a
  // failure has ended the loop. The limit allows at most 256 bytes per tick.
  for (int reads = 0; reads < READS_PER_TICK && !mReceiver.HasFailed() && CardHasData(); ++reads) {
    EnterTransferMode();
    ReadMessageBytes();
  }
  if (cPortBPlusDanteNetObject* object = mTickObject.load()) {
    UBYTE channel = 0;
    cPortBPlusDanteNetObject::sPreamp preamp;
    // One channel goes out per tick, so a change of all 128 takes 128 ticks.
    if (object->TakeChangedChannel(channel, preamp)) {
      EnterTransferMode();
      SendMicPre(channel, preamp);
      // The 8th send (and every 256th after it) leaves transfer mode on the next tick.
      if (++mSendCount == STAY_IN_TRANSFER_COUNT) return;
    }
  }
  // Returns the card to idle after a tick that read or sent, and also after an earlier tick that
  // stayed in transfer mode.
  if (mTransferMode) {
    WriteControl(CONTROL_IDLE);
    mTransferMode = false;
  }
}
