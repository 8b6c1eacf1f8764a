/*
 * Drives two option cards over SPI: both get an FPGA image at setup, one also a switch for
 * bridging its network port, the other a link to supervise. The Orvix driver needs its steps in
 * order: SetupCard loads the image, then DoMoreSetup reads the MAC address that both header writes
 * copy from mMAC. After that TickEvent polls the PHY, and a change of link state leaves a protocol
 * and a request flag in atomics. The same tick then writes the protocol registers and tells the
 * registered port driver. RequestZozerProtocolChange feeds the same pair of atomics from outside
 * the poll.
 */
#include "PortBCards.h"

#include <QThread>
#include <vector>

#include "DSP/FPGALoader.h"
#include "PlaceholderData.h"
#include "PortBPlus/PortBSockets.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cPortBPlusWaves3NetObject::OBJECT_NAME = nObjectNames::PORT_B_WAVES;

namespace {
const sParameterRow WAVES_ROWS[] = {
    ParameterRow(PARAMETER_BASE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable WAVES_TABLE(WAVES_ROWS);
}  // namespace

// SetupCard passes the class constant as the length of the image array, so a mismatch would load
// too few bytes or read past the array's end.
static_assert(PLACEHOLDER_WAVES_CARD_FPGA_SIZE == cPortBPlusWaves3::IMAGE_SIZE, "Waves card image size");
static_assert(PLACEHOLDER_ORVIX_CARD_FPGA_SIZE == cOrvixOptionCardDriver::IMAGE_SIZE, "Orvix card image size");
static_assert(PLACEHOLDER_ORVIX_CARD_LATTICE_FPGA_SIZE == cOrvixOptionCardDriver::LATTICE_IMAGE_SIZE,
              "Orvix card image size");

bool LoadOptionCardFPGA(cSPIMasterBase* spi, eSPIChipSelect message, eSPIChipSelect card, const UBYTE* image,
                        ULONG size, UBYTE controlValue) {
  cFPGALoader loader(spi, message, image, size, card, card, 1, 1, 1, 128, 64, 0, 16000, 3000, controlValue);
  return loader.GetResult();
}

// --- "Port B Waves3"

cPortBPlusWaves3NetObject::cPortBPlusWaves3NetObject(const char* name, cEthernetSwitchSetup* setup)
    : cParameterObject(name, 1, WAVES_TABLE), mSetup(setup), mBridged(ReadPortBNetworkBridgeFromFile()) {
  // The stored flag is applied at once, so the port matches mBridged before the first
  // SetParameter. A null setup leaves only the stored flag in use.
  if (mSetup) mSetup->SetPortEnabledState(mBridged);
}

cParameterObject::eSetResult cPortBPlusWaves3NetObject::SetParameter(const sParameter&, const sParameterValue& value,
                                                                     cVIDurMessage&, eParameterOrigin) {
  mBridged = value.Flag();
  if (mSetup) mSetup->SetPortEnabledState(mBridged);
  WritePortBNetworkBridgeToFile(mBridged);
  return PARAMETER_INFORM;
}

bool cPortBPlusWaves3NetObject::GetParameter(const sParameter&, cVIDurMessage& value) const {
  nParameterValue::SetFlag(value, mBridged);
  return true;
}

// --- The Waves card

cPortBPlusWaves3::cPortBPlusWaves3(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message,
                                   cEthernetSwitchSetup* setup)
    : cOptionCardDriverBase(spi, message), mCardSelect(card), mSetup(setup) {
  SetupProgReg(mCardSelect, CONTROL_VALUE);
}

cPortBPlusWaves3::~cPortBPlusWaves3() = default;

void cPortBPlusWaves3::SetupCard() {
  if (!LoadOptionCardFPGA(mSPIMaster, mChipSelect, mCardSelect, gPlaceholderWavesCardFPGAImage, IMAGE_SIZE,
                          CONTROL_VALUE)) {
    ERR_TRACE("FPGA Programming failed");
    mHardwareFailure = FPGA_FAILURE;
  }
}

void cPortBPlusWaves3::CreateNetObjects(cNonVolatileStorageManager&) {
  // A second call keeps the existing object, so pointers handed out by GetWavesObject stay valid.
  if (!mNetObject) mNetObject.reset(new cPortBPlusWaves3NetObject(cPortBPlusWaves3NetObject::OBJECT_NAME, mSetup));
}

// --- The Orvix card

cOrvixOptionCardDriver::cOrvixOptionCardDriver(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message,
                                               bool variant)
    : cOptionCardDriverBase(spi, message), mCardSelect(card), mVariant(variant) {
  SetupProgReg(mCardSelect, CONTROL_VALUE);
}

void cOrvixOptionCardDriver::SetupCard() {
  // Image and size are chosen by the same flag and must stay paired: 584690 bytes for the variant,
  // 464752 otherwise.
  const UBYTE* image = mVariant ? gPlaceholderOrvixCardLatticeFPGAImage : gPlaceholderOrvixCardFPGAImage;
  const ULONG size = mVariant ? LATTICE_IMAGE_SIZE : IMAGE_SIZE;
  if (!LoadOptionCardFPGA(mSPIMaster, mChipSelect, mCardSelect, image, size, CONTROL_VALUE)) {
    ERR_TRACE("FPGA Programming failed");
    mHardwareFailure = FPGA_FAILURE;
    // A failed load skips the settling delay below; the failure is left in mHardwareFailure.
    return;
  }
  QThread::msleep(20);
}

void cOrvixOptionCardDriver::DoMoreSetup() {
  // The MAC is read under control value 0x7F, and the headers are written under 0xBF. ReadMAC has
  // to come first because both header frames are built from mMAC.
  SetupProgReg(mCardSelect, 0x7F);
  ReadMAC();
  // Only the last three bytes are tested, and the result is only traced: the headers are still
  // written with the address as read.
  if (mMAC[3] == 0xFF && mMAC[4] == 0xFF && mMAC[5] == 0xFF) ERR_TRACE("ORVIX MAC address not set");
  SetupProgReg(mCardSelect, 0xBF);
  SetEthernetHeaders();
  SetPellornEthernetHeaders();
}

void cOrvixOptionCardDriver::Transfer(UBYTE* bytes, ULONG length, bool writeOnly) {
  // Without a master the buffer stays as the caller filled it. ReadLocalStatus then returns zeros,
  // so WaitForStatus uses up its reads and reports false.
  if (!mSPIMaster) return;
  cSPIMasterBase::sSPIConfig config{false, false, REGISTER_CLOCK_KHZ, false, writeOnly, false, mChipSelect};
  mSPIMaster->SPITransaction(config, bytes, length);
}

void cOrvixOptionCardDriver::WriteRegisterValue(UWORD address, UBYTE value) {
  // The address goes low byte first: value 3 to register 0x1900 is sent as 01 00 19 03.
  UBYTE bytes[4] = {0x01, UBYTE(address), UBYTE(address >> 8), value};
  Transfer(bytes, sizeof(bytes), true);
}

void cOrvixOptionCardDriver::ReadLocalStatus(UWORD address, UBYTE count, UBYTE* out) {
  // A count of 0 would wrap to 255 in the count byte below, so nothing is sent and out is left
  // untouched.
  if (count == 0) return;
  std::vector<UBYTE> bytes(4 + size_t(count), 0);
  bytes[0] = 0x02;
  // The card is given the count less one. Three bytes from 0x0800 are requested as 02 02 00 08
  // followed by three zero bytes, whose places receive the reply.
  bytes[1] = UBYTE(count - 1);
  bytes[2] = UBYTE(address);
  bytes[3] = UBYTE(address >> 8);
  Transfer(bytes.data(), ULONG(bytes.size()), false);
  for (UBYTE i = 0; i < count; ++i) out[i] = bytes[4 + i];
}

void cOrvixOptionCardDriver::PHYMDIRequestRead(UBYTE phyRegister) {
  UBYTE bytes[6] = {0x03, 0x01, 0x00, 0x04, 0x40, phyRegister};
  Transfer(bytes, sizeof(bytes), true);
}

void cOrvixOptionCardDriver::ReadMAC() {
  UBYTE bytes[9] = {0x03};
  Transfer(bytes, sizeof(bytes), false);
  // The reply shares the buffer with the request, and the address starts after the three request
  // bytes.
  for (int i = 0; i < 6; ++i) mMAC[i] = bytes[3 + i];
}

void cOrvixOptionCardDriver::SetEthernetHeaders() {
  const UBYTE* m = mMAC;
  // The second byte is the number of bytes after the first four, less one: 0x0F for 16 here, 0x11
  // for 18 in the Pellorn frame. Change it with the array size. The address is split, with its
  // last two bytes ahead of its first four.
  UBYTE bytes[20] = {0x03, 0x0F, 0x00, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, m[4], m[5],
                     0xFF, 0xFF, m[0], m[1], m[2], m[3], 0x00, 0x00, 0xDD, 0x00};
  Transfer(bytes, sizeof(bytes), true);
}

void cOrvixOptionCardDriver::SetPellornEthernetHeaders() {
  const UBYTE* m = mMAC;
  UBYTE bytes[22] = {0x03, 0x11, 0x08, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, m[4], m[5], 0xFF,
                     0xFF, m[0], m[1], m[2], m[3], 0x00, 0x00, 0xEE, 0x04, 0x00, 0x00};
  Transfer(bytes, sizeof(bytes), true);
}

bool cOrvixOptionCardDriver::RequestZozerProtocolChange(eZozerProtocol protocol) {
  // Asking again for the current target starts nothing new and only reports whether that change is
  // still pending. Before any change, a gigabit request returns false, as gigabit is the initial
  // value.
  if (protocol == mNewZozerProtocol.load()) return mProtocolChangeRequested.load();
  // The protocol is stored before the flag, so a tick that sees the flag set also loads the new
  // protocol.
  mNewZozerProtocol = protocol;
  mProtocolChangeRequested = true;
  return true;
}

void cOrvixOptionCardDriver::TickEvent() {
  // The counter runs 0 to 49, so the first tick polls and then every 50th.
  const bool poll = mTickCounter == 0;
  mTickCounter = UBYTE((mTickCounter + 1) % POLL_TICKS);
  if (!poll) return;
  // A poll that gave up also holds back a pending protocol change, which stays requested for the
  // next poll.
  if (!GetLocalStatus()) return;
  if (mProtocolChangeRequested.load()) ChangeZozerProtocol();
}

bool cOrvixOptionCardDriver::WaitForStatus() {
  // The reads follow each other without a pause, so the limit alone bounds how long a card that
  // never gets ready can hold the tick.
  for (int reads = 0; reads < STATUS_WAIT_LIMIT; ++reads) {
    UBYTE status[3] = {};
    ReadLocalStatus(STATUS_REGISTER, 3, status);
    if (status[0] & 0x08) return true;
  }
  DIAG_TRACE("Orvix card status not ready after %d reads, PHY poll abandoned", STATUS_WAIT_LIMIT);
  return false;
}

bool cOrvixOptionCardDriver::GetLocalStatus() {
  // The sequence is request, wait, read the value, acknowledge, wait again. The value register is
  // read only after the ready bit has been seen.
  PHYMDIRequestRead(PHY_STATUS);
  if (!WaitForStatus()) return false;
  UBYTE value[2] = {};
  ReadLocalStatus(PHY_VALUE_REGISTER, 2, value);
  const UWORD v = UWORD(value[0] | (value[1] << 8));
  // Bit 11 decides whether the link is up, and bits 15-14 give its speed. For example 0x8800 is up
  // with speed 2 and selects gigabit, while 0x4800 is up with speed 1 and selects RELLIX.
  if (v & 0x0800) {
    switch (v >> 14) {
      case 2:
      case 1:
        // Only the change from down to up requests a protocol, so repeated polls of a steady link
        // do not switch it again.
        if (!mLinkUp.load()) {
          mLinkUp = true;
          mNewZozerProtocol = (v >> 14) == 2 ? ZOZER_PROTOCOL_GIGABIT : ZOZER_PROTOCOL_RELLIX;
          mProtocolChangeRequested = true;
        }
        break;
      case 0:
        DIAG_TRACE("Ignoring 10Mbps Link");
        // Marking the link down lets a later, faster speed count as a new link.
        mLinkUp = false;
        break;
      default:
        break;
    }
  } else if (mLinkUp.load()) {
    // This runs once per loss, as mLinkUp is already false at the next poll. The driver hears of
    // the loss before the fallback to RELLIX is requested.
    mLinkUp = false;
    if (cOrvixLinkClient* driver = mPortDriver.load()) driver->LinkDown();
    mNewZozerProtocol = ZOZER_PROTOCOL_RELLIX;
    mProtocolChangeRequested = true;
  }
  WriteRegisterValue(PHY_DONE_REGISTER, 1);
  return WaitForStatus();
}

void cOrvixOptionCardDriver::ChangeZozerProtocol() {
  cOrvixLinkClient* driver = mPortDriver.load();
  // Without a port driver the change waits until one is registered.
  if (!driver) return;
  const eZozerProtocol protocol = mNewZozerProtocol.load();
  switch (protocol) {
    case ZOZER_PROTOCOL_TERRIX:
      WriteRegisterValue(PROTOCOL_REGISTER, 2);
      break;
    case ZOZER_PROTOCOL_GIGABIT:
      WriteRegisterValue(PROTOCOL_REGISTER, 3);
      WriteRegisterValue(GIGABIT_REGISTER, 1);
      break;
    case ZOZER_PROTOCOL_RELLIX:
      WriteRegisterValue(PROTOCOL_REGISTER, 6);
      break;
    default:
      ERR_TRACE("Unhandled mNewZozerProtocol %d", int(protocol));
      break;
  }
  // The card's registers are written before the driver is told, and the request is cleared last.
  driver->SetProtocol(protocol);
  mProtocolChangeRequested = false;
}
