// Card messages of the expanders: mic preamps, line outputs, SRC bypass, output rates, the
// card type and device settings, and the set-up of a device once it has its identifier.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "EventLogger.h"
#include "Orvix/TerrixDeviceManager.h"
#include "Orvix/TerrixDriverBase.h"
#include "Trace.h"

// Locks follow eLinkLockRank, so the queue lock is taken before the awaiting lock; debug builds
// assert on the reverse order, while a thread may take a lock it already holds again.
typedef std::lock_guard<cRankedMutex> tLinkLock;

namespace {
// ConfigureNewCard applies this limit to output ports too, before it narrows a port number to a
// UBYTE.
const int LAST_REMOTE_INPUT = cTerrixDriverBase::REMOTE_INPUTS - 1;
// Rellix mic-pre messages carry no position, because GetRellixCardNumber numbers the cards across
// positions. LeavesListWhenBroadcast lets the first confirmation end the wait for them.
const UBYTE RELLIX_DEVICE = 0xFF;
const ULONG MIC_PRE_TIMEOUT_MS = 200;
const ULONG RELLIX_MIC_PRE_TIMEOUT_MS = 100;
const ULONG LINE_OUT_TIMEOUT_MS = 200;
const ULONG CONFIG_TIMEOUT_MS = 400;
const UBYTE CARD_RETRIES = 7;

// The timeout is a base value that PerformTransaction shifts by the message identifier. Payload
// bytes from 4 on are left to the caller.
cTerrixDeviceManager::sTerrixMessage CardMessage(UBYTE length, UBYTE type, UBYTE device, ULONG timeout) {
  cTerrixDeviceManager::sTerrixMessage message(length, type, device);
  message.mTimeout = timeout;
  message.mMaxRetries = CARD_RETRIES;
  return message;
}
}  // namespace

// ---- mic preamps ----

bool cTerrixDeviceManager::PackTerrixMicPreMessage(sTerrixMessage& message, UBYTE input, UBYTE card,
                                                   UBYTE inputsPerCard) const {
  // The whole card is packed whichever input changed, so a newer message can replace an older one
  // of the same card without losing a setting. The caller adds device byte, timeout and retries
  // afterwards, since the assignments below overwrite the entire message.
  sDiscoveredZozerDevice device;
  if (!mParent || inputsPerCard == 0 || !GetDeviceForInputPortNumber(input, device)) return false;
  const int n = inputsPerCard;
  // Blocks are counted from port 0: input 13 with 8 inputs per card gives base 8 and last 15. This
  // agrees with the caller's card number while the device's first port is a multiple of
  // inputsPerCard.
  const int base = input - input % n;
  const int last = base + n - 1;
  // Either helper can set this. It is checked once packing is done, so a message touching a port
  // out of range is dropped whole and not sent with zeros in it.
  bool outside = false;
  auto w = [&](int i) -> UBYTE {
    if (i < 0 || i > LAST_REMOTE_INPUT) {
      outside = true;
      return 0;
    }
    // The cast keeps the low byte of the word; AddRellixMicPreMessage sends both bytes.
    return static_cast<UBYTE>(mParent->GetMicPreWord(static_cast<UBYTE>(i)));
  };
  auto p = [&](int a, int b, int c, int d) -> UBYTE {
    for (int i : {a, b, c, d})
      if (i < 0 || i > LAST_REMOTE_INPUT) outside = true;
    if (outside) return 0;
    return mParent->GetTerrixPPAndPad(static_cast<UBYTE>(a), static_cast<UBYTE>(b), static_cast<UBYTE>(c),
                                      static_cast<UBYTE>(d));
  };
  UBYTE* m = message.mBytes;
  switch (device.ProductType()) {
    // Single-input bytes run from the card's last input down to its first, with the two four-input
    // bytes at 7 and 12. With 8 inputs per card, last - 7 is base.
    case 0: case 1: case 2: case 3: case 8:
      message = sTerrixMessage(15, ZOZER_MIC_PRE_SETTINGS, 0);
      m[5] = w(last);
      m[6] = w(last - 1);
      m[7] = p(base + 4, base + 5, base + 6, base + 7);
      m[8] = w(last - 2);
      m[9] = w(last - 3);
      m[10] = w(last - 4);
      m[11] = w(last - 5);
      m[12] = p(base, base + 1, base + 2, base + 3);
      m[13] = w(last - 6);
      m[14] = w(last - 7);
      break;
    // Same length and positions as the case above, but with the inputs in ascending order and the
    // arguments of p reversed.
    case 9:
      message = sTerrixMessage(15, ZOZER_MIC_PRE_SETTINGS, 0);
      m[5] = w(base);
      m[6] = w(base + 1);
      m[7] = p(base + 3, base + 2, base + 1, base);
      m[8] = w(base + 2);
      m[9] = w(base + 3);
      m[10] = w(base + 4);
      m[11] = w(base + 5);
      m[12] = p(base + 7, base + 6, base + 5, base + 4);
      m[13] = w(base + 6);
      m[14] = w(base + 7);
      break;
    // Twelve inputs are covered by groups of 2, 4, 2 and 4 inputs; the two-input groups repeat
    // base to fill the remaining arguments.
    case 7:
      message = sTerrixMessage(21, ZOZER_MIC_PRE_SETTINGS, 0);
      m[5] = p(base + 10, base + 11, base, base);
      for (int k = 0; k < 4; ++k) m[6 + k] = w(last - k);
      m[10] = p(base + 6, base + 7, base + 8, base + 9);
      m[11] = w(last - 4);
      m[12] = w(last - 5);
      m[13] = p(base + 4, base + 5, base, base);
      for (int k = 0; k < 4; ++k) m[14 + k] = w(last - 6 - k);
      m[18] = p(base, base + 1, base + 2, base + 3);
      m[19] = w(last - 10);
      m[20] = w(last - 11);
      break;
    default:
      ERR_TRACE("Unknown MicPre SPI Length %d", n);
      message = sTerrixMessage(5, ZOZER_MIC_PRE_SETTINGS, 0);
      break;
  }
  if (outside) {
    ERR_TRACE("Mic-pre message of input %d would read inputs beyond %d; not sent", input, LAST_REMOTE_INPUT);
    return false;
  }
  m[4] = card;
  return true;
}

// Packs eight inputs at two bytes each, highest first. Input 13 gives first = 8, so input 15 lands
// in bytes 5 and 6 and input 8 in bytes 19 and 20, which exactly fills the 21 bytes.
bool cTerrixDeviceManager::PackTerrixDeluxeMicPreMessage(sTerrixMessage& message, UBYTE input, UBYTE card) const {
  if (!mParent || input > LAST_REMOTE_INPUT) return false;
  message = sTerrixMessage(21, ZOZER_DELUXE_MIC_PRE_SETTINGS, 0);
  message.mBytes[4] = card;
  static const UBYTE FRACTION[3] = {3, 2, 1};
  const int first = input & 0xF8;
  int at = 5;
  for (int i = first + 7; i >= first; --i) {
    const UBYTE in = static_cast<UBYTE>(i);
    // The gain is cut to whole steps of 256, then split into thirds and a remainder: 5120 gives
    // 20, so the first byte is 6 and remainder 2 selects 1, making the second byte 0x31 with both
    // flags clear.
    const int dB = mParent->GetStoredGain(in) / 256;
    message.mBytes[at++] = static_cast<UBYTE>(dB / 3);
    message.mBytes[at++] = static_cast<UBYTE>(0x30 | (mParent->GetPad(in) ? 0x04 : 0) |
                                              (mParent->GetPhPwr(in) ? 0x08 : 0) | FRACTION[dB % 3]);
  }
  return true;
}

// Needs a device whose identifier is confirmed (PRESENT) and whose card types are recorded,
// because the analogue and deluxe checks may read them. Input 40 on a device starting at 32 with 8
// inputs per card is card 1.
void cTerrixDeviceManager::AddTerrixMicPreMessage(UBYTE input) {
  if (!mParent || input > LAST_REMOTE_INPUT) return;
  sDiscoveredZozerDevice device;
  const int position = FindDeviceForPort(input, true, device);
  if (position < 0 || device.mState != sDiscoveredZozerDevice::PRESENT || !IsAnalogueInput(input)) return;
  const UBYTE perCard = GetNumberOfInputsPerCard(device.ProductType());
  if (perCard == 0) return;
  const UBYTE card = static_cast<UBYTE>((input - device.mFirstInputPort) / perCard);
  sTerrixMessage message;
  const bool packed = IsDeluxeMicPre(input) ? PackTerrixDeluxeMicPreMessage(message, input, card)
                                            : PackTerrixMicPreMessage(message, input, card, perCard);
  if (!packed) return;
  message.mBytes[1] = device.mDeviceId;
  message.mTimeout = MIC_PRE_TIMEOUT_MS;
  message.mMaxRetries = CARD_RETRIES;
  AddOrReplaceCardMessage(message, false);
}

// Sends the eight inputs around this one as 16-bit words, highest input first and high byte before
// low byte.
void cTerrixDeviceManager::AddRellixMicPreMessage(UBYTE input) {
  if (!mParent || input > LAST_REMOTE_INPUT) return;
  sDiscoveredZozerDevice device;
  if (FindDeviceForPort(input, true, device) < 0 || device.mState != sDiscoveredZozerDevice::PRESENT ||
      !IsAnalogueInput(input))
    return;
  sTerrixMessage message = CardMessage(21, ZOZER_MIC_PRE_SETTINGS, RELLIX_DEVICE, RELLIX_MIC_PRE_TIMEOUT_MS);
  message.mBytes[4] = GetRellixCardNumber(input);
  const int first = input & 0xF8;
  int at = 5;
  for (int i = first + 7; i >= first; --i) {
    const UWORD word = mParent->GetMicPreWord(static_cast<UBYTE>(i));
    message.mBytes[at++] = static_cast<UBYTE>(word >> 8);
    message.mBytes[at++] = static_cast<UBYTE>(word);
  }
  AddOrReplaceCardMessage(message, false);
}

// ---- other card messages ----

void cTerrixDeviceManager::AddLineOutMessage(UBYTE output) {
  // The message names only the card and carries no setting, so there is no older value to replace
  // and it is simply appended. Output 28 on a device starting at 16 with 8 outputs per card is
  // card 1.
  sDiscoveredZozerDevice device;
  if (FindDeviceForPort(output, false, device) < 0 || !HasLocalIO(device.ProductType())) return;
  const UBYTE perCard = GetNumberOfOutputsPerCard(device.ProductType());
  if (perCard == 0) return;
  sTerrixMessage message = CardMessage(5, ZOZER_CONFIGURE_LINE_OUT, device.mDeviceId, LINE_OUT_TIMEOUT_MS);
  message.mBytes[4] = static_cast<UBYTE>((output - device.mFirstOutputPort) / perCard);
  AddMessageToQueue(message, false);
}

// One bit per input pair, at most eight because they share byte 5. With 8 inputs per card, input
// 21 is in pair 10, so n is 4 and base is 8; a bypass on pair 9 sets bit 1.
void cTerrixDeviceManager::AddSRCBypassMessage(UBYTE input) {
  sDiscoveredZozerDevice device;
  if (!mParent || FindDeviceForPort(input, true, device) < 0 || !HasLocalIO(device.ProductType())) return;
  const UBYTE perCard = GetNumberOfInputsPerCard(device.ProductType());
  const int n = std::min(perCard / 2, 8);
  if (n == 0) return;
  sTerrixMessage message = CardMessage(10, ZOZER_SET_SRC_BYPASS, device.mDeviceId, CONFIG_TIMEOUT_MS);
  message.mBytes[4] = static_cast<UBYTE>((input - device.mFirstInputPort) / perCard);
  const int base = input / 2 - (input / 2) % n;
  for (int k = 0; k < n; ++k)
    if (mParent->GetSRCBypass(static_cast<UBYTE>(base + k))) message.mBytes[5] |= static_cast<UBYTE>(1 << k);
  AddOrReplaceCardMessage(message, false);
}

// Results stay within 0 to 3, because the caller uses them both as a two-bit field and as a bit
// number inside a nibble.
UBYTE cTerrixDeviceManager::GetDigitalOutputRateUBYTEFromEnum(ULONG rate) {
  switch (rate) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

UBYTE cTerrixDeviceManager::GetDigitalOutputModeUBYTEFromEnum(ULONG mode) {
  switch (mode) {
    case 0: return 4;
    case 1: return 5;
    default: return 0;
  }
}

// Packs the rates of a card's output pairs in three forms. Rates 0, 1, 2, 3 give codes 3, 2, 1, 0,
// hence byte 5 = 0x1B, byte 6 = 0x12, byte 7 = 0x48 and byte 8 = 0x08.
void cTerrixDeviceManager::AddDigitalOutputConfigMessage(UBYTE output) {
  sDiscoveredZozerDevice device;
  if (!mParent || FindDeviceForPort(output, false, device) < 0 || !HasLocalIO(device.ProductType())) return;
  const UBYTE perCard = GetNumberOfOutputsPerCard(device.ProductType());
  const int n = std::min(perCard / 2, 4);
  if (n == 0) return;
  sTerrixMessage message = CardMessage(10, ZOZER_SET_DIGITAL_OUTPUT_RATE, device.mDeviceId, CONFIG_TIMEOUT_MS);
  UBYTE* m = message.mBytes;
  m[4] = static_cast<UBYTE>((output - device.mFirstOutputPort) / perCard);
  const int base = output / 2 - (output / 2) % n;
  ULONG rate[4];
  UBYTE code[4];
  // Four pairs are read even when the card has fewer, because bytes 6 and 7 need all four codes.
  for (int k = 0; k < 4; ++k) {
    // Pairs beyond 63 read as the driver's default rate.
    rate[k] = static_cast<ULONG>(mParent->GetSampleRate(static_cast<UBYTE>(std::min(base + k, 0xFF))));
    code[k] = GetDigitalOutputRateUBYTEFromEnum(rate[k]);
  }
  for (int k = 0; k < n; ++k) {
    m[5] |= static_cast<UBYTE>(code[k] << (2 * k));
    if (rate[k] == 3) m[8] |= static_cast<UBYTE>(1 << k);
  }
  m[6] = static_cast<UBYTE>((1 << code[2]) | (1 << (code[3] + 4)));
  m[7] = static_cast<UBYTE>((1 << code[0]) | (1 << (code[1] + 4)));
  m[9] = GetDigitalOutputModeUBYTEFromEnum(0);
  AddOrReplaceCardMessage(message, false);
}

void cTerrixDeviceManager::AddIOCardTypeMessage(UBYTE position, bool flag) {
  sTerrixMessage message = CardMessage(5, ZOZER_SET_IO_CARD_TYPE, position, CONFIG_TIMEOUT_MS);
  message.mBytes[4] = flag ? 1 : 0;
  AddMessageToQueue(message, false);
}

// The queue lock is held throughout, so the scheduler cannot move a message between the two lists
// while the older one is being retired.
void cTerrixDeviceManager::AddConfigMessage(UBYTE position, UBYTE item, UBYTE value) {
  sTerrixMessage message = CardMessage(6, ZOZER_SET_DEVICE_CONFIG, position, CONFIG_TIMEOUT_MS);
  message.mBytes[4] = item;
  message.mBytes[5] = value;
  tLinkLock queue(mQueueLock);
  {
    tLinkLock awaiting(mAwaitingLock);
    // An older value for the same item must not be resent after the new one. With no retries left
    // it stays listed until answered or timed out, which keeps its identifier reserved.
    for (sTerrixMessage& waiting : mTerrixMessagesAwaitingReply)
      if (waiting.Type() == ZOZER_SET_DEVICE_CONFIG && waiting.Device() == position && waiting.mBytes[4] == item)
        waiting.mMaxRetries = 0;
  }
  AddMessageToQueue(message, false);
}

// ---- set-up ----

void cTerrixDeviceManager::ConfigureNewCard(UBYTE position, UBYTE card, UBYTE cardType) {
  // Turns a card type into the message for the card's first port. Ports come from the device
  // record, so SetPortRanges must have run; on position 2 with first input 32, an 8-input card 1
  // starts at port 40.
  if (position >= ZOZER_POSITIONS || card >= 4) return;
  const int firstInput = GetStartInputPortNumberForDeviceID(position);
  const int firstOutput = GetStartOutputPortNumberForDeviceID(position);
  // Works on int so that a port above 255 is rejected and does not wrap to a low, valid one.
  auto port = [&](int value, UBYTE& out) {
    if (value > LAST_REMOTE_INPUT) {
      ERR_TRACE("Card %d of device %d reaches port %d, beyond %d", card, position, value, LAST_REMOTE_INPUT);
      return false;
    }
    out = static_cast<UBYTE>(value);
    return true;
  };
  UBYTE p = 0;
  switch (cardType) {
    case 0: case 12: case 15:
      return;
    case 1: case 7: case 9: case 10: case 13: case 17: case 18:
      if (port(firstInput + 8 * card, p)) AddTerrixMicPreMessage(p);
      return;
    case 11: case 16:
      if (port(firstInput + 12 * card, p)) AddTerrixMicPreMessage(p);
      return;
    case 2: case 6: case 19:
      if (port(firstOutput + 8 * card, p)) AddLineOutMessage(p);
      return;
    case 3:
      if (port(firstInput + 8 * card, p)) AddSRCBypassMessage(p);
      return;
    case 4:
      if (port(firstOutput + 8 * card, p)) AddDigitalOutputConfigMessage(p);
      return;
    // A mixed card: its outputs are addressed one block of 8 further on than its inputs.
    case 20:
      if (port(firstInput + 8 * card, p)) AddTerrixMicPreMessage(p);
      if (port(firstOutput + 8 * card + 8, p)) AddLineOutMessage(p);
      return;
    case ZOZER_CARD_RELLIX:
      if (port(firstInput + 8 * card, p)) AddRellixMicPreMessage(p);
      return;
    default:
      ERR_TRACE("Unknown Card Type 0x%02x", cardType);
      return;
  }
}

// This one pairing of card types in slots 0 and 1 makes SetupDeviceAtPosition return before it
// queues a message.
bool cTerrixDeviceManager::ValidateUnitCardConfiguration(UBYTE position) const {
  const sDiscoveredZozerDevice device = GetDeviceDetails(position);
  if (device.ProductType() == TESSOR_PRODUCT_QV88 && device.mCardTypes[1] == ZOZER_CARD_DA88_MIC_IN &&
      device.mCardTypes[0] == ZOZER_CARD_DA88_LINE_OUT) {
    ERR_TRACE("Invalid IO card configuration, device %d", position);
    return false;
  }
  return true;
}

namespace {
// mHigh holds the first two bytes and mLow the other four: 0x0011 and 0x22334455 print as
// 00:11:22:33:44:55.
std::string MacText(const cMacAddress& mac) {
  char text[24];
  snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", (mac.mHigh >> 8) & 0xFF, mac.mHigh & 0xFF,
           (mac.mLow >> 24) & 0xFF, (mac.mLow >> 16) & 0xFF, (mac.mLow >> 8) & 0xFF, mac.mLow & 0xFF);
  return text;
}
}  // namespace

std::string cTerrixDeviceManager::SetupQVHubAtPosition(UBYTE position) const {
  if (position >= ZOZER_POSITIONS) return std::string();
  const sDiscoveredZozerDevice device = GetDeviceDetails(position);
  if (device.mState == 0 || !IsHubDevice(device.ProductType())) return std::string();
  char text[160];
  snprintf(text, sizeof(text), "Setting up QV Hub ID: %d which is a %s, MAC Address: %s", position,
           device.mBoard ? device.mBoard->mName : "", MacText(device.mMacAddress).c_str());
  return text;
}

// Runs once the identifier is confirmed. The card type message is queued ahead of the card
// settings, and the device items at the end go to Rellix devices only.
void cTerrixDeviceManager::SetupDeviceAtPosition(UBYTE position) {
  if (position >= ZOZER_POSITIONS || !ValidateUnitCardConfiguration(position)) return;
  const sDiscoveredZozerDevice device = GetDeviceDetails(position);
  const eTessorProductType type = device.ProductType();

  // Only the first slot decides. Types 0 to 4, 6 and 7 match neither branch, so no card type
  // message is sent for them.
  const UBYTE first = device.mCardTypes[0];
  if (first == 13 || first == 15 || first == 16 || first == 17)
    AddIOCardTypeMessage(position, true);
  else if ((first == 5 || (first >= 8 && first <= 12) || first == 14 || first >= 18) && !device.mRellixDevice)
    AddIOCardTypeMessage(position, false);

  for (UBYTE k = 0; k < 4; ++k) ConfigureNewCard(position, k, device.mCardTypes[k]);

  char name[32];
  // Positions come in pairs: 4 prints as Device3 and 5 as Device3 Expander.
  snprintf(name, sizeof(name), "Device%d %s", position / 2 + 1, position % 2 ? "Expander" : "");
  char text[160];
  snprintf(text, sizeof(text), "Setting up device ID: %d which is a %s %s, MAC Address: %s", position, name,
           device.mBoard ? device.mBoard->mName : "", MacText(device.mMacAddress).c_str());
  if (cEventLogger* logger = cEventLogger::Instance()) logger->EventLoggerReportEvent(text);

  if (!device.mRellixDevice || !mParent) return;
  if (position == 0 && type == TESSOR_PRODUCT_TR2412) {
    AddConfigMessage(position, 0x24, mParent->GetAviomStereoByte());
    AddConfigMessage(position, 0x0C, mParent->GetMonitorsPortMode());
  }
  if (position == 1) AddConfigMessage(position, 0x30, 1);
  const int m = device.mBoard ? device.mBoard->mInputs / 8 : 0;
  // These defaults apply to each combination not listed below; TR2412 at position 0, for instance,
  // sends 0, m and 0.
  int a = 0, b = m, c = 0;
  if (position == 0 && type == TESSOR_PRODUCT_TR84) {
    a = 6, b = m + 2, c = 14;
  } else if (position == 1 && type == TESSOR_PRODUCT_TB168) {
    a = 3, b = m, c = 3;
  } else if (position == 1 && type == TESSOR_PRODUCT_TR84) {
    a = 1, b = m + 2, c = 1;
  }
  AddConfigMessage(position, 4, static_cast<UBYTE>(a));
  AddConfigMessage(position, 0x27, static_cast<UBYTE>(b));
  AddConfigMessage(position, 5, static_cast<UBYTE>(c));
}
