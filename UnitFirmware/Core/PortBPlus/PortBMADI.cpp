/*
 * Keeps the settings of the MADI option card in battery-backed memory, turns them into the bytes
 * of the card's control message and publishes the status the card sends back. A setting arrives
 * through SetParameter or SetStoredStatus, is checked in ApplySetting, stored, and handed to the
 * driver, which marks a send request. The driver's TickEvent performs the exchange and keeps the
 * two status words, and the net object's ActionTick picks them up and informs what changed. Driver
 * state is shared under mMutex. The net object also works with a null driver: settings are stored,
 * and status reads as zero.
 */
#include "PortBMADI.h"

#include <cstring>

#include "Channels/ObjectMessages.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "PlaceholderData.h"
#include "PortBPlus/PortBCards.h"
#include "StatusCodec.h"
#include "Trace.h"

const char* const cPortBPlusMADINetObject::OBJECT_NAME = nObjectNames::PORT_B_MADI;

// SetupCard passes IMAGE_SIZE to the loader, not the size of the array, so a mismatch has to stop
// the build.
static_assert(PLACEHOLDER_MADI_CARD_FPGA_SIZE == cPortBPlusMADIMk2Driver::IMAGE_SIZE, "MADI card image size");

namespace {
enum eMADIKind { KIND_STATUS, KIND_SETTING };
const sParameterRow MADI_ROWS[] = {
    {cPortBPlusMADINetObject::CHANNEL_COUNT, cPortBPlusMADINetObject::STATUS_PARAMETERS, KIND_STATUS, 0, 0, 0, 1,
     PARAMETER_UBYTE, 0},
    {cPortBPlusMADINetObject::RX_MODE, 2, KIND_SETTING, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {cPortBPlusMADINetObject::WORD_CLOCK_OUT, 10, KIND_SETTING, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
};
const cParameterTable MADI_TABLE(MADI_ROWS);

// Status word bit of each status parameter pair (index / 2); -1: the channel count, -2: none.
const int STATUS_BITS[12] = {-1, 8, 8, 10, 11, 7, 12, 13, 15, 14, -2, -2};

// Error-ignore bit of each flag: symbol errors, parity, valid, active.
const UBYTE IGNORE_BITS[4] = {0x08, 0x01, 0x02, 0x04};
}  // namespace

// Battery-backed settings, between the sentinels.
struct cPortBPlusMADINetObject::sStored {
  // Bytes throughout, so the struct has no padding and can lie at any address the storage returns.
  // Changing the fields changes the layout of what is already stored between the sentinels.
  UBYTE mRxMode[4];  // 32-bit receive mode
  UBYTE mSyncSource;
  UBYTE mWordClockOut;
  UBYTE mRedundant;
  UBYTE mIgnoreSymbolErrors[2];
  UBYTE mIgnoreParity[2];
  UBYTE mIgnoreValid[2];
  UBYTE mIgnoreActive[2];

  // Copied with memcpy because mRxMode has no ULONG alignment.
  ULONG RxMode() const {
    ULONG mode;
    std::memcpy(&mode, mRxMode, sizeof(mode));
    return mode;
  }
  void SetRxMode(ULONG mode) { std::memcpy(mRxMode, &mode, sizeof(mode)); }
  // Returns the two-element array, indexed by link, of one flag group. The group order matches
  // IGNORE_BITS and the parameter pairs from IGNORE_SYMBOL_ERRORS on, so the three must change
  // together.
  UBYTE* Ignores(int group) {
    UBYTE* groups[4] = {mIgnoreSymbolErrors, mIgnoreParity, mIgnoreValid, mIgnoreActive};
    return groups[group];
  }
};

// Unpacked form of the stored status message. Its fields take one byte each there: 5 + 2 * 4 = 13,
// which is STATUS_LENGTH.
struct cPortBPlusMADINetObject::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mRxMode = 0;
  UBYTE mSyncSource = 0;
  bool mWordClockOut = false;
  bool mRedundant = false;
  bool mIgnores[2][4] = {};
};

// Used by both Reply and Read, so the two directions cannot drift apart. The order of the calls is
// the byte order of the message.
void cPortBPlusMADINetObject::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.Byte(status.mRxMode);
  codec.Byte(status.mSyncSource);
  codec.Flag(status.mWordClockOut);
  codec.Flag(status.mRedundant);
  for (int link = 0; link < 2; ++link)
    for (int g = 0; g < 4; ++g) codec.Flag(status.mIgnores[link][g]);
}

// --- "Port B MADI Mk2"

cPortBPlusMADINetObject::cPortBPlusMADINetObject(const char* name, cPortBPlusMADIMk2Driver* driver,
                                                 cNonVolatileStorageManager& storage)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, MADI_TABLE, true), mDriver(driver) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mStored = reinterpret_cast<sStored*>(storage.AllocateBBSRAM(sizeof(sStored)));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // The reset function clears everything and then turns word clock out on, the one default that is
  // not zero.
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    std::memset(mStored, 0, sizeof(sStored));
    mStored->mWordClockOut = 1;
  });
  // The driver starts with zeroed control bytes, so each stored setting is handed over here. The
  // order does not matter: receive mode and ignore bits are kept apart in the driver and combined
  // again by either setter.
  if (mDriver) {
    mDriver->SetRxMode(eMADIRxMode(mStored->RxMode()));
    mDriver->SetWordClockDirection(mStored->mWordClockOut != 0);
    mDriver->SetSyncSource(mStored->mSyncSource);
    mDriver->SetRedundant(mStored->mRedundant != 0);
    ApplyLink(0);
    ApplyLink(1);
  }
  // Without inform, mPublished and mLastStatus are just filled in, so the first ActionTick reports
  // differences from this state.
  for (UBYTE link = 0; link < 2; ++link) Publish(link, mDriver ? mDriver->GetStatusWord(link) : 0, false);
}

// Even and odd index of a pair share one entry, since the caller already chose the link's word.
// For status 0x0840, index 0 gives 0x40 = 64 channels, and index 8 uses entry 4, bit 11, and gives
// 1.
UBYTE cPortBPlusMADINetObject::StatusValue(int index, UWORD status) {
  const int bit = STATUS_BITS[index / 2];
  if (bit == -1) return UBYTE(status & 0x7F);
  if (bit == -2) return 0;
  return UBYTE((status >> bit) & 1);
}

// The driver takes the four flags of a link together, so a change to one resends all of them from
// storage.
void cPortBPlusMADINetObject::ApplyLink(UBYTE link) {
  if (!mDriver || link > 1) return;
  mDriver->SetIgnores(link, mStored->mIgnoreSymbolErrors[link] != 0, mStored->mIgnoreParity[link] != 0,
                      mStored->mIgnoreValid[link] != 0, mStored->mIgnoreActive[link] != 0);
}

// Like the setters below, this neither checks the value nor informs anyone; ApplySetting does the
// check and its callers the informing.
void cPortBPlusMADINetObject::RxMode(UBYTE mode) {
  mStored->SetRxMode(mode);
  if (mDriver) mDriver->SetRxMode(eMADIRxMode(mode));
}

void cPortBPlusMADINetObject::SyncSourceLinkNumber(UBYTE source) {
  mStored->mSyncSource = source;
  if (mDriver) mDriver->SetSyncSource(source);
}

void cPortBPlusMADINetObject::WordClockDirection(bool out) {
  mStored->mWordClockOut = out ? 1 : 0;
  if (mDriver) mDriver->SetWordClockDirection(out);
}

void cPortBPlusMADINetObject::Redundant(bool redundant) {
  mStored->mRedundant = redundant ? 1 : 0;
  if (mDriver) mDriver->SetRedundant(redundant);
}

// A link above 1 is dropped before it can index past the two-element arrays. The three setters
// below do the same.
void cPortBPlusMADINetObject::IgnoreSymbolErrors(UBYTE link, bool ignore) {
  if (link > 1) return;
  mStored->mIgnoreSymbolErrors[link] = ignore ? 1 : 0;
  ApplyLink(link);
}

void cPortBPlusMADINetObject::IgnoreParity(UBYTE link, bool ignore) {
  if (link > 1) return;
  mStored->mIgnoreParity[link] = ignore ? 1 : 0;
  ApplyLink(link);
}

void cPortBPlusMADINetObject::IgnoreValid(UBYTE link, bool ignore) {
  if (link > 1) return;
  mStored->mIgnoreValid[link] = ignore ? 1 : 0;
  ApplyLink(link);
}

void cPortBPlusMADINetObject::IgnoreActive(UBYTE link, bool ignore) {
  if (link > 1) return;
  mStored->mIgnoreActive[link] = ignore ? 1 : 0;
  ApplyLink(link);
}

// Range checks apply to the two numeric settings; for the rest, nonzero means true.
bool cPortBPlusMADINetObject::ApplySetting(VX_NET_DATA_SCALE method, UBYTE value) {
  const bool flag = value != 0;
  switch (method) {
    case RX_MODE:
      if (value > MADI_RX_MODE_2) {
        ERR_TRACE("Unknown MADIRxMode = %d", int(value));
        // Nothing was stored, so the value still in force is sent out to correct whoever asked for
        // another.
        InformOwnUBYTE(RX_MODE, UBYTE(mStored->RxMode()));
        return false;
      }
      RxMode(value);
      return true;
    case SYNC_SOURCE:
      if (value > 2) {
        ERR_TRACE("Invalid Sync Source = %d", int(value));
        InformOwnUBYTE(SYNC_SOURCE, mStored->mSyncSource);
        return false;
      }
      SyncSourceLinkNumber(value);
      return true;
    case WORD_CLOCK_OUT:
      WordClockDirection(flag);
      return true;
    case REDUNDANT:
      Redundant(flag);
      return true;
    default:
      break;
  }
  // The ignore flags are numbered in pairs, link 0 before link 1. Method 4129 gives offset 5: link
  // 5 % 2 = 1, group 5 / 2 = 2, so ignore valid of link 1.
  const int offset = int(method - IGNORE_SYMBOL_ERRORS);
  // A method outside the eight flags is refused without an inform.
  if (offset < 0 || offset >= 8) return false;
  const UBYTE link = UBYTE(offset % 2);
  switch (offset / 2) {
    case 0:
      IgnoreSymbolErrors(link, flag);
      break;
    case 1:
      IgnoreParity(link, flag);
      break;
    case 2:
      IgnoreValid(link, flag);
      break;
    default:
      IgnoreActive(link, flag);
      break;
  }
  return true;
}

cParameterObject::eSetResult cPortBPlusMADINetObject::SetParameter(const sParameter& parameter,
                                                                   const sParameterValue& value, cVIDurMessage&,
                                                                   eParameterOrigin) {
  // A refused value has been answered inside ApplySetting where needed, so it counts as handled
  // and the requested value is not informed.
  return ApplySetting(parameter.mMethod, value.Byte()) ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cPortBPlusMADINetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  // Answered from the published copy and not from the driver, so a read agrees with the last value
  // informed.
  if (parameter.Kind() == KIND_STATUS) {
    nParameterValue::SetUBYTE(value, mPublished[parameter.mFirst]);
    return true;
  }
  UBYTE v = 0;
  switch (parameter.mMethod) {
    case RX_MODE:
      v = UBYTE(mStored->RxMode());
      break;
    case SYNC_SOURCE:
      v = mStored->mSyncSource;
      break;
    case WORD_CLOCK_OUT:
      v = mStored->mWordClockOut;
      break;
    case REDUNDANT:
      v = mStored->mRedundant;
      break;
    default: {
      const int offset = int(parameter.mMethod - IGNORE_SYMBOL_ERRORS);
      v = mStored->Ignores(offset / 2)[offset % 2];
      break;
    }
  }
  // Receive mode and sync source go out as numbers. The settings numbered after SYNC_SOURCE are
  // flags, and any nonzero stored byte is reported as 1.
  nParameterValue::SetUBYTE(value, v ? (parameter.mMethod <= SYNC_SOURCE ? v : 1) : 0);
  return true;
}

void cPortBPlusMADINetObject::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mRxMode = UBYTE(mStored->RxMode());
  status.mSyncSource = mStored->mSyncSource;
  status.mWordClockOut = mStored->mWordClockOut != 0;
  status.mRedundant = mStored->mRedundant != 0;
  for (int link = 0; link < 2; ++link)
    for (int g = 0; g < 4; ++g) status.mIgnores[link][g] = mStored->Ignores(g)[link] != 0;
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

void cPortBPlusMADINetObject::SetStoredStatus(const cVIDurMessage& message, bool) {
  // Longer messages are dropped before decoding; the codec judges the rest by version and content.
  if (message.GetLength() > STATUS_LENGTH) {
    ERR_TRACE("%s: status of %d bytes, %d expected, dropped", GetName(), int(message.GetLength()),
              int(STATUS_LENGTH));
    return;
  }
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  // Only differences are applied, so recalling the current state causes no traffic. When
  // ApplySetting refuses a value it has already informed the stored one, and the && skips a second
  // inform.
  if (status.mRxMode != UBYTE(mStored->RxMode()) && ApplySetting(RX_MODE, status.mRxMode))
    InformOwnUBYTE(RX_MODE, status.mRxMode);
  if (status.mSyncSource != mStored->mSyncSource && ApplySetting(SYNC_SOURCE, status.mSyncSource))
    InformOwnUBYTE(SYNC_SOURCE, status.mSyncSource);
  if (status.mWordClockOut != (mStored->mWordClockOut != 0)) {
    WordClockDirection(status.mWordClockOut);
    InformOwnUBYTE(WORD_CLOCK_OUT, status.mWordClockOut ? 1 : 0);
  }
  if (status.mRedundant != (mStored->mRedundant != 0)) {
    Redundant(status.mRedundant);
    InformOwnUBYTE(REDUNDANT, status.mRedundant ? 1 : 0);
  }
  for (UBYTE link = 0; link < 2; ++link) {
    for (int g = 0; g < 4; ++g) {
      const bool wanted = status.mIgnores[link][g];
      if (wanted == (mStored->Ignores(g)[link] != 0)) continue;
      // The inverse of the split in ApplySetting: g = 2 and link = 1 give 4124 + 4 + 1 = 4129.
      const VX_NET_DATA_SCALE method = VX_NET_DATA_SCALE(IGNORE_SYMBOL_ERRORS + 2 * g + link);
      ApplySetting(method, wanted ? 1 : 0);
      InformOwnUBYTE(method, wanted ? 1 : 0);
    }
  }
}

// Steps by two from the link number, so link 0 owns the even indexes and link 1 the odd ones. With
// inform off every value is written silently; with it on, unchanged values are skipped.
void cPortBPlusMADINetObject::Publish(UBYTE link, UWORD status, bool inform) {
  mLastStatus[link] = status;
  for (int index = link; index < STATUS_PARAMETERS; index += 2) {
    const UBYTE value = StatusValue(index, status);
    if (value == mPublished[index] && inform) continue;
    mPublished[index] = value;
    if (inform) InformOwnUBYTE(VX_NET_DATA_SCALE(CHANNEL_COUNT + index), value);
  }
}

void cPortBPlusMADINetObject::ActionTick() {
  if (!mDriver) return;
  for (UBYTE link = 0; link < 2; ++link) {
    const UWORD status = mDriver->GetStatusWord(link);
    // Comparing whole words keeps the idle tick cheap. A change in a bit that STATUS_BITS does not
    // use, such as bit 9, updates mLastStatus but informs nothing.
    if (status != mLastStatus[link]) Publish(link, status, true);
  }
}

// --- The driver

cPortBPlusMADIMk2Driver::cPortBPlusMADIMk2Driver(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message)
    : cOptionCardDriverBase(spi, message), mCardSelect(card) {
  SetupProgReg(mCardSelect, CONTROL_START);
}

cPortBPlusMADIMk2Driver::~cPortBPlusMADIMk2Driver() = default;

// The running value is written only after the FPGA has loaded. On failure the register is not
// switched to running, and the failure code is left for GetHardwareFailure.
void cPortBPlusMADIMk2Driver::SetupCard() {
  if (!LoadOptionCardFPGA(mSPIMaster, mChipSelect, mCardSelect, gPlaceholderMADICardFPGAImage, IMAGE_SIZE,
                          CONTROL_START)) {
    ERR_TRACE("Port B Plus MADI Mk2 FPGA Programming failed");
    mHardwareFailure = FPGA_FAILURE;
    return;
  }
  SetupProgReg(mCardSelect, CONTROL_RUNNING);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Makes the next TickEvent exchange at once and not wait for the periodic send.
  mSendRequest = true;
}

void cPortBPlusMADIMk2Driver::CreateNetObjects(cNonVolatileStorageManager& storage) {
  // Created once; later calls keep the existing object. Its constructor calls back into this
  // driver's setters, so the stored settings are in the control bytes when this returns.
  if (!mNetObject) mNetObject.reset(new cPortBPlusMADINetObject(cPortBPlusMADINetObject::OBJECT_NAME, this, storage));
}

void cPortBPlusMADIMk2Driver::SetRecallFilter(bool safe) {
  // Has an effect only once CreateNetObjects has run.
  if (mNetObject) mNetObject->SetRecallFilter(safe);
}

void cPortBPlusMADIMk2Driver::SetRxMode(eMADIRxMode mode) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  switch (mode) {
    case MADI_RX_MODE_0:
      mRxModeByte = 0x00;
      mRxModeBits = 0x00;
      break;
    case MADI_RX_MODE_1:
      mRxModeByte = 0xF0;
      mRxModeBits = 0x10;
      break;
    case MADI_RX_MODE_2:
      mRxModeByte = 0xF0;
      mRxModeBits = 0x20;
      break;
    default:
      // Nothing changes on the card.
      ERR_TRACE("Unknown MADIRxMode = %d", int(mode));
      return;
  }
  // The mode bits are shared by both links and joined with each link's own ignore bits: mode 2
  // with ignore bits 0x07 gives 0x27.
  for (int link = 0; link < 2; ++link) mLinkControl[link] = UBYTE(mRxModeBits | mIgnoreBits[link]);
  mSendRequest = true;
}

void cPortBPlusMADIMk2Driver::SetSyncSource(UBYTE source) {
  // The value is ORed into a two-bit field, so a larger one would spill into the redundant bit.
  if (source > 2) {
    ERR_TRACE("Invalid Sync Source = %d", int(source));
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Replaces bits 0-1 and keeps the others: 0x21 with source 2 becomes 0x22.
  mClock = UBYTE((mClock & ~0x03) | source);
  mSendRequest = true;
}

void cPortBPlusMADIMk2Driver::SetWordClockDirection(bool out) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mClock = UBYTE(out ? (mClock | 0x20) : (mClock & ~0x20));
  mSendRequest = true;
}

void cPortBPlusMADIMk2Driver::SetRedundant(bool redundant) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mClock = UBYTE(redundant ? (mClock | 0x04) : (mClock & ~0x04));
  mSendRequest = true;
}

void cPortBPlusMADIMk2Driver::SetIgnores(UBYTE link, bool symbolErrors, bool parity, bool valid, bool active) {
  if (link > 1) {
    ERR_TRACE("Invalid Link Number = %d", int(link));
    link = 0;
  }
  const bool flags[4] = {symbolErrors, parity, valid, active};
  UBYTE bits = 0;
  // Each flag adds the low four bits except its own. Symbol errors alone gives 0x0F & ~0x08 =
  // 0x07; adding parity ORs in 0x0E and gives 0x0F.
  for (int g = 0; g < 4; ++g)
    if (flags[g]) bits = UBYTE(bits | (0x0F & ~IGNORE_BITS[g]));
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mIgnoreBits[link] = bits;
  mLinkControl[link] = UBYTE(mRxModeBits | bits);
  mSendRequest = true;
}

UWORD cPortBPlusMADIMk2Driver::GetStatusWord(UBYTE link) const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return link < 2 ? mStatus[link] : 0;
}

void cPortBPlusMADIMk2Driver::BuildControlMessage(UBYTE message[MESSAGE_SIZE]) const {
  // TickEvent already holds this mutex when it gets here through Exchange, which is why it is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const UBYTE bytes[MESSAGE_SIZE] = {0x01, 0x00, 0x00, mLinkControl[0], mLinkControl[1], mRxModeByte, mClock};
  std::memcpy(message, bytes, MESSAGE_SIZE);
}

// The reply replaces the outgoing message in the same buffer, so the status words are read from it
// after the transaction. Reply bytes 2 and 3 of 0x08 and 0x40 give 0x0840. Called with mMutex
// held, as mStatus is written here.
void cPortBPlusMADIMk2Driver::Exchange() {
  UBYTE bytes[MESSAGE_SIZE];
  BuildControlMessage(bytes);
  if (mSPIMaster) {
    cSPIMasterBase::sSPIConfig config{false, false, CLOCK_KHZ, false, false, false, mChipSelect};
    mSPIMaster->SPITransaction(config, bytes, MESSAGE_SIZE);
  }
  mStatus[0] = UWORD(bytes[2] << 8 | bytes[3]);
  mStatus[1] = UWORD(bytes[5] << 8 | bytes[6]);
}

void cPortBPlusMADIMk2Driver::TickEvent() {
  // Held across the exchange and the clearing of mSendRequest, so a setter on another thread
  // cannot have its request cleared before its bytes were sent.
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  ++mTickCounter;
  if (!mSendRequest && mTickCounter < SEND_TICKS) return;
  // Restarts with every exchange, so a change also puts off the next periodic one, and the counter
  // does not pass SEND_TICKS.
  mTickCounter = 0;
  Exchange();
  mSendRequest = false;
}
