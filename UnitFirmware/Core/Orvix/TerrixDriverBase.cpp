/*
 * Keeps the settings of remote inputs and digital pairs as stored state, queues link messages when
 * they change, and moves the link's bytes over SPI. A setter stores its value under mLock and,
 * where a device needs it, has the device manager queue a message. RunLinkTick runs the manager's
 * scheduler under that same lock, and bytes read back are handed to ProcessTerrixReturnBytes. The
 * SPI methods take no lock themselves, although they read window addresses that SetWindows changes
 * under mLock, so their caller should hold it.
 */
#include "Orvix/TerrixDriverBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Trace.h"

typedef std::lock_guard<cRankedMutex> tLinkLock;

namespace {
const UBYTE SPI_MESSAGE_WRITE = 0x03;
const UBYTE SPI_POLL = 0x00;
const UBYTE SPI_READ = 0x02;
const GAIN MAX_GAIN = 15360;
const eDigitalOutputSampleRate DEFAULT_SAMPLE_RATE = static_cast<eDigitalOutputSampleRate>(3);

// Bit 7 marks an input to skip. The test also bounds the index: whatever passes is 0 to 127, which
// fits the 128-entry input arrays.
bool Ignored(UBYTE input) { return (input & 0x80) != 0; }
}  // namespace

// Members are built in declaration order, so the net object receives this before mLock,
// mSPIMaster, mObjectName and mChipSelect are initialised. Its constructor must not call methods
// that use them.
cTerrixDriverBase::cTerrixDriverBase(cSPIMasterBase* spiMaster, eSPIChipSelect chipSelect, const char* objectName,
                                     cAudioCoreEvents* audioCore, cNonVolatileStorageManager& storage,
                                     std::shared_ptr<cTerrixFirmwareTable> firmware)
    : mDeviceManager(new cTerrixDeviceManager(audioCore, std::move(firmware))),
      mTerrixNetObject(new cTerrixNetObject(storage, this, objectName)),
      mSPIMaster(spiMaster),
      mObjectName(objectName ? objectName : ""),
      mChipSelect(chipSelect) {
  // Pads start on, while phantom power starts off through its member initialiser.
  std::fill(std::begin(mPads), std::end(mPads), true);
  std::fill(std::begin(mSampleRates), std::end(mSampleRates), DEFAULT_SAMPLE_RATE);
}

// Both objects are released here, in the body, while mLock and the other members still exist. The
// net object goes first, and the null tests in the status methods cover calls that arrive after
// that.
cTerrixDriverBase::~cTerrixDriverBase() {
  mTerrixNetObject.reset();
  mDeviceManager.reset();
}

bool cTerrixDriverBase::IsMirroxLinkUp(UBYTE) const { return false; }

bool cTerrixDriverBase::IsLinkUp(UBYTE link) const { return link < LINKS && mLinkUp[link].load(); }

void cTerrixDriverBase::SetLinkUp(UBYTE link, bool up) {
  if (link < LINKS) mLinkUp[link] = up;
}

bool cTerrixDriverBase::GetLinkUp(UBYTE link) const { return link < LINKS && mLinkUp[link].load(); }

void cTerrixDriverBase::SetWindows(UWORD writeAddress, UWORD readAddress) {
  tLinkLock lock(mLock);
  mWriteAddress = writeAddress;
  mReadAddress = readAddress;
}

// A false result from the first call ends the tick. The loop has no limit of its own and relies on
// the scheduler running out of work; setters on other threads wait for mLock until then.
void cTerrixDriverBase::RunLinkTick() {
  tLinkLock lock(mLock);
  if (!mDeviceManager->SetupUSBMessageIfRequired(true)) return;
  while (mDeviceManager->SetupUSBMessageIfRequired(false)) {
  }
}

// ---- SPI transactions ----

cSPIMasterBase::sSPIConfig cTerrixDriverBase::Config(bool writeOnly) const {
  cSPIMasterBase::sSPIConfig config{};
  config.mModeA = false;
  config.mModeB = false;
  config.mClockKHz = SPI_CLOCK_KHZ;
  config.mReadOnly = false;
  config.mWriteOnly = writeOnly;
  config.mDeferredRead = false;
  config.mChipSelect = mChipSelect;
  return config;
}

// The header is command, length minus one, then the window address low byte first. A 5-byte
// message to window 0x1234 starts 03 04 34 12 and takes 9 bytes on the bus, while
// mLastTransferLength records 5. Longer messages are cut to MAX_MESSAGE_LENGTH, which keeps the
// copy inside the buffer.
void cTerrixDriverBase::SendTerrixMessage(const cTerrixDeviceManager::sTerrixMessage& message) {
  const UBYTE n = std::min<UBYTE>(message.mLength, cTerrixDeviceManager::MAX_MESSAGE_LENGTH);
  mLastTransferLength = n;
  UBYTE buffer[4 + cTerrixDeviceManager::MAX_MESSAGE_LENGTH];
  buffer[0] = SPI_MESSAGE_WRITE;
  buffer[1] = static_cast<UBYTE>(n - 1);
  buffer[2] = static_cast<UBYTE>(mWriteAddress);
  buffer[3] = static_cast<UBYTE>(mWriteAddress >> 8);
  memcpy(buffer + 4, message.mBytes, n);
  cSPIMasterBase::sSPIConfig config = Config(true);
  if (mSPIMaster) mSPIMaster->SPITransaction(config, buffer, n + 4u);
}

// The transaction works in place, so the manager gets the same four bytes after the transfer.
// Without an SPI master it gets the request bytes unchanged.
void cTerrixDriverBase::CheckForNewMessage() {
  mLastTransferLength = 4;
  UBYTE buffer[4] = {SPI_POLL, static_cast<UBYTE>(mReadAddress), static_cast<UBYTE>(mReadAddress >> 8), 0};
  cSPIMasterBase::sSPIConfig config = Config(false);
  if (mSPIMaster) mSPIMaster->SPITransaction(config, buffer, sizeof(buffer));
  mDeviceManager->ProcessTerrixReturnBytes(buffer, sizeof(buffer));
}

// Reads from one byte past the window start, the byte there being left to the poll. The length
// field means one less than the bytes wanted, so sending count itself fetches count + 1: a count
// of 20 makes a transfer of 4 + 21 = 25 bytes.
void cTerrixDriverBase::ReadTerrixMessage(UBYTE count) {
  const size_t length = count + 5u;
  mLastTransferLength = static_cast<UBYTE>(length);
  UBYTE buffer[READ_BUFFER_SIZE] = {};
  const UWORD address = static_cast<UWORD>(mReadAddress + 1);
  buffer[0] = SPI_READ;
  buffer[1] = count;
  buffer[2] = static_cast<UBYTE>(address);
  buffer[3] = static_cast<UBYTE>(address >> 8);
  cSPIMasterBase::sSPIConfig config = Config(false);
  if (mSPIMaster) mSPIMaster->SPITransaction(config, buffer, static_cast<ULONG>(length));
  mDeviceManager->ProcessTerrixReturnBytes(buffer, length);
}

// Reads an address of the caller's choice and bypasses both the manager and mLastTransferLength. A
// length of 10 sends 9 in the length field and transfers 14 bytes, of which the last 10 are copied
// out. The buffer fits the largest length, 255, and without an SPI master out is filled with
// zeros.
void cTerrixDriverBase::ReadLocalStatus(UWORD address, UBYTE length, UBYTE* out) {
  if (length == 0 || !out) return;
  UBYTE buffer[4 + 255] = {};
  buffer[0] = SPI_READ;
  buffer[1] = static_cast<UBYTE>(length - 1);
  buffer[2] = static_cast<UBYTE>(address);
  buffer[3] = static_cast<UBYTE>(address >> 8);
  cSPIMasterBase::sSPIConfig config = Config(false);
  if (mSPIMaster) mSPIMaster->SPITransaction(config, buffer, length + 4u);
  memcpy(out, buffer + 4, length);
}

// ---- mic-pre state ----

sMicPreLookup cTerrixDriverBase::GetMicPreLookup(UBYTE input, GAIN gain) const {
  // The zero entry stands for "no analogue word": no device at the input, a dual master device, a
  // deluxe mic-pre or an unknown type.
  const sMicPreLookup none = {0, 0};
  sDiscoveredZozerDevice device;
  if (!mDeviceManager->GetDeviceForInputPortNumber(input, device)) return none;
  const eTessorProductType type = device.ProductType();
  // One table step covers 256 gain units. Gain 1000 gives index 3, and the clamp keeps the index
  // between 0 and 60 even for callers that pass an unclamped gain.
  const int index = std::max(0, std::min<int>(gain, MAX_GAIN)) / 256;
  if (cTerrixDeviceManager::IsTerrixDevice(type) && !cTerrixDeviceManager::IsDualMasterDevice(type)) {
    if (mDeviceManager->IsDeluxeMicPre(input)) return none;
    return MIC_PRE_LOOKUP[index];
  }
  if (cTerrixDeviceManager::IsRellixDevice(type) && !cTerrixDeviceManager::IsDualMasterDevice(type))
    return RELLIX_MIC_PRE_LOOKUP[index];
  if (cTerrixDeviceManager::IsDualMasterDevice(type)) return none;
  ERR_TRACE("Unhandled Device in GetMicPreLookup %d", static_cast<int>(type));
  return none;
}

// The gain is stored even when no device serves the input; the lookup is then zero and
// SendMicPreMessage queues nothing. UpdateMicPreData can later rebuild the word from the stored
// gain. For Rellix the low three bits of the old word survive, so 0x0005 combined with a lookup of
// 0x0120 gives 0x0125.
void cTerrixDriverBase::SetGain(UBYTE input, GAIN gain) {
  if (Ignored(input)) return;
  gain = std::max<GAIN>(0, std::min<GAIN>(gain, MAX_GAIN));
  const sMicPreLookup lookup = GetMicPreLookup(input, gain);
  tLinkLock lock(mLock);
  mGains[input] = gain;
  if (GetProtocol() == ZOZER_PROTOCOL_RELLIX)
    mMicPreWords[input] = static_cast<UWORD>((mMicPreWords[input] & 0x0007) | lookup.mWord);
  else
    mMicPreWords[input] = lookup.mWord;
  UpdateDigitalGain(input);
  SendMicPreMessage(input);
}

void cTerrixDriverBase::SetPad(UBYTE input, bool on) {
  if (Ignored(input)) return;
  tLinkLock lock(mLock);
  mPads[input] = on;
  // Rellix carries the pad as a bit of the mic-pre word, so the word must change before the
  // message is queued. Otherwise the word stays as it is, and the flag is available through
  // GetTerrixPPAndPad.
  if (GetProtocol() == ZOZER_PROTOCOL_RELLIX) {
    mMicPreWords[input] = on ? static_cast<UWORD>(mMicPreWords[input] | RELLIX_PAD_MASK)
                             : static_cast<UWORD>(mMicPreWords[input] & ~RELLIX_PAD_MASK);
    mDeviceManager->AddRellixMicPreMessage(input);
  } else {
    mDeviceManager->AddTerrixMicPreMessage(input);
  }
}

void cTerrixDriverBase::SetPhPwr(UBYTE input, bool on) {
  if (Ignored(input)) return;
  tLinkLock lock(mLock);
  mPhantom[input] = on;
  if (GetProtocol() == ZOZER_PROTOCOL_RELLIX) {
    mMicPreWords[input] = on ? static_cast<UWORD>(mMicPreWords[input] | RELLIX_PP_MASK)
                             : static_cast<UWORD>(mMicPreWords[input] & ~RELLIX_PP_MASK);
    mDeviceManager->AddRellixMicPreMessage(input);
  } else {
    mDeviceManager->AddTerrixMicPreMessage(input);
  }
}

void cTerrixDriverBase::SetSRCBypass(UBYTE pair, bool on) {
  if (pair >= DIGITAL_PAIRS) return;
  tLinkLock lock(mLock);
  mSRCBypass[pair] = on;
  // With no devices present the setting is just stored. The message is addressed by the first
  // channel of the pair, so pair 3 becomes channel 6.
  if (mDeviceManager->AreAnyDevicesPresent()) mDeviceManager->AddSRCBypassMessage(static_cast<UBYTE>(2 * pair));
}

void cTerrixDriverBase::SetSampleRate(UBYTE pair, eDigitalOutputSampleRate rate) {
  if (pair >= DIGITAL_PAIRS) return;
  tLinkLock lock(mLock);
  mSampleRates[pair] = rate;
  if (mDeviceManager->AreAnyDevicesPresent()) mDeviceManager->AddDigitalOutputConfigMessage(static_cast<UBYTE>(2 * pair));
}

// Rebuilds all 128 words for the given protocol, which need not equal mProtocol yet, and queues no
// mic-pre messages itself. UpdateDigitalGain runs with mLock held here, as it does in SetGain, so
// overrides must allow for that.
void cTerrixDriverBase::UpdateMicPreData(eZozerProtocol protocol) {
  tLinkLock lock(mLock);
  for (int input = 0; input < REMOTE_INPUTS; ++input) {
    const UBYTE in = static_cast<UBYTE>(input);
    const UWORD word = GetMicPreLookup(in, mGains[input]).mWord;
    if (protocol == ZOZER_PROTOCOL_RELLIX) {
      UWORD value = static_cast<UWORD>((mMicPreWords[input] & 0x0007) | word);
      // Pad and phantom are applied again from their flags, because a rebuild for another protocol
      // overwrites the whole word with the lookup value.
      value = mPads[input] ? static_cast<UWORD>(value | RELLIX_PAD_MASK) : static_cast<UWORD>(value & ~RELLIX_PAD_MASK);
      value = mPhantom[input] ? static_cast<UWORD>(value | RELLIX_PP_MASK) : static_cast<UWORD>(value & ~RELLIX_PP_MASK);
      mMicPreWords[input] = value;
    } else {
      mMicPreWords[input] = word;
    }
    UpdateDigitalGain(in);
  }
}

void cTerrixDriverBase::SendMicPreMessage(UBYTE input) {
  if (Ignored(input)) return;
  sDiscoveredZozerDevice device;
  if (!mDeviceManager->GetDeviceForInputPortNumber(input, device)) return;
  const eTessorProductType type = device.ProductType();
  if (cTerrixDeviceManager::IsDualMasterDevice(type)) return;
  if (cTerrixDeviceManager::IsTerrixDevice(type))
    mDeviceManager->AddTerrixMicPreMessage(input);
  else if (cTerrixDeviceManager::IsRellixDevice(type))
    mDeviceManager->AddRellixMicPreMessage(input);
  else
    ERR_TRACE("Unhandled Device in SendMicPreMessage %d", static_cast<int>(type));
}

// Packs four inputs into one byte, two bits apart: a is unshifted and d is shifted by 6. An
// ignored input leaves its bits clear.
UBYTE cTerrixDriverBase::GetTerrixPPAndPad(UBYTE a, UBYTE b, UBYTE c, UBYTE d) const {
  tLinkLock lock(mLock);
  const UBYTE inputs[4] = {a, b, c, d};
  UBYTE value = 0;
  for (int k = 0; k < 4; ++k) {
    if (Ignored(inputs[k])) continue;
    if (mPhantom[inputs[k]]) value = static_cast<UBYTE>(value | (TERRIX_PP_MASK << (2 * k)));
    if (mPads[inputs[k]]) value = static_cast<UBYTE>(value | (TERRIX_PAD_MASK << (2 * k)));
  }
  return value;
}

// ---- status ----

sDiscoveredZozerDevice cTerrixDriverBase::GetDeviceDetails(UBYTE position) const {
  if (!mDeviceManager || position >= ZOZER_POSITIONS) return sDiscoveredZozerDevice();
  return mDeviceManager->GetDeviceDetails(position);
}

void cTerrixDriverBase::UpdateCompleteStateSent(UBYTE position) {
  // The manager accepts this just for a position in state 3, update complete, and returns it to 0.
  if (mDeviceManager) mDeviceManager->ResetUpdateState(position);
}

void cTerrixDriverBase::TerrixDeviceStatusChanged(UBYTE position) {
  if (mTerrixNetObject) mTerrixNetObject->TerrixDeviceStatusChanged(position);
}

bool cTerrixDriverBase::GetStereoLink(UBYTE pair) const {
  if (!mTerrixNetObject) {
    ERR_TRACE("mTerrixNetObject not set");
    return false;
  }
  return mTerrixNetObject->GetStereoLink(pair);
}

GAIN cTerrixDriverBase::GetStoredGain(UBYTE input) const {
  tLinkLock lock(mLock);
  // An ignored input reads as zero, and as false in the flag getters below, so callers need no
  // range check.
  return Ignored(input) ? 0 : mGains[input];
}

UWORD cTerrixDriverBase::GetMicPreWord(UBYTE input) const {
  tLinkLock lock(mLock);
  return Ignored(input) ? 0 : mMicPreWords[input];
}

bool cTerrixDriverBase::GetPad(UBYTE input) const {
  tLinkLock lock(mLock);
  return !Ignored(input) && mPads[input];
}

bool cTerrixDriverBase::GetPhPwr(UBYTE input) const {
  tLinkLock lock(mLock);
  return !Ignored(input) && mPhantom[input];
}

bool cTerrixDriverBase::GetSRCBypass(UBYTE pair) const {
  tLinkLock lock(mLock);
  return pair < DIGITAL_PAIRS && mSRCBypass[pair];
}

eDigitalOutputSampleRate cTerrixDriverBase::GetSampleRate(UBYTE pair) const {
  tLinkLock lock(mLock);
  return pair < DIGITAL_PAIRS ? mSampleRates[pair] : DEFAULT_SAMPLE_RATE;
}
