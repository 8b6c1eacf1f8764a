/*
 * Implements the board's small peripherals, most of them as short command exchanges over the USB
 * link. In each link frame the second byte is the frame's own length and the third the command,
 * and the last argument of Send is the number of reply bytes to expect. Setters in general stage a
 * change that the next tick sends; the real-time clock instead runs its operation at once under
 * the link lock. The user GPIO uses SPI, and the clock selection lines use GPIO pins directly.
 */
#include "VoskerPeripherals.h"

#include <QDateTime>
#include <QMutexLocker>
#include <cstdio>

#include "SystemClock.h"
#include "Syscall.h"
#include "Trace.h"
#include "USBManager.h"

// ---- Clock source

cClockSourceSelectorDriverVosker::cClockSourceSelectorDriverVosker(cUSBLinkStream* link, cHWGPIODriverBase* gpio,
                                                                   cNonVolatileStorageManager& storage)
    : cClockSourceSelectorDriver(storage), mLink(link), mGPIO(gpio), mPollCount(0) {}

// Drops the lock indicator, as no later tick will update it.
cClockSourceSelectorDriverVosker::~cClockSourceSelectorDriverVosker() {
  if (mGPIO) mGPIO->SetGPOState(HW_GPIO_17, false);
}

// The selection pins change at once in the caller, while the link command waits for the tick.
// Internal and port B give the same pin levels, so these pins alone cannot tell the two apart.
void cClockSourceSelectorDriverVosker::SetClkConfigByte(eClockSource source) {
  cClockSourceSelectorDriver::SetClkConfigByte(source);
  const eStageBoxSyncSource sync = GetStageBoxClockSourceFromeClockSource(source);
  if (!mGPIO) return;
  switch (sync) {
    case SYNC_SOURCE_INTERNAL:
    case SYNC_SOURCE_PORT_B:
      mGPIO->SetGPOState(HW_GPIO_18, false);
      mGPIO->SetGPOState(HW_GPIO_19, false);
      break;
    case SYNC_SOURCE_ORVIX:
      mGPIO->SetGPOState(HW_GPIO_18, true);
      mGPIO->SetGPOState(HW_GPIO_19, true);
      break;
    // An unknown source falls back to the pin levels of the internal clock.
    default:
      ERR_TRACE("Unhandled eStageBoxSyncSource");
      mGPIO->SetGPOState(HW_GPIO_18, false);
      mGPIO->SetGPOState(HW_GPIO_19, false);
      break;
  }
  mGPIO->SetGPOState(HW_GPIO_20, false);
}

void cClockSourceSelectorDriverVosker::Send(UBYTE command, UBYTE value) {
  if (!mLink) return;
  const UBYTE frame[] = {0x00, 0x04, command, value};
  if (!mLink->Send(frame, sizeof(frame), 0)) ERR_TRACE("Error Tx File");
}

// Pending changes take priority over polling, and a tick that handles them does not count towards
// the poll interval.
void cClockSourceSelectorDriverVosker::TickEvent() {
  // exchange reads and clears the flag in one step, so a change raised by another thread in
  // between is not lost.
  if (mConfigChanged.exchange(false)) {
    if (mClockSourceChanged.exchange(false)) Send(0x10, GetClkConfigByte());
    if (mJitterModeChanged.exchange(false)) Send(0x21, GetHighJitterModeSetting() ? 1 : 0);
    return;
  }
  if (++mPollCount < PLL_POLL_TICKS) return;
  mPollCount = 0;
  // As clock master the unit shows lock without asking the PLL, and mPLLState keeps its last
  // polled value.
  if (IsInternalClock()) {
    if (mGPIO) mGPIO->SetGPOState(HW_GPIO_17, true);
    return;
  }
  if (!mLink) return;
  const UBYTE request[] = {0x00, 0x03, 0x0E};
  if (!mLink->Send(request, sizeof(request), 1)) ERR_TRACE("Error Tx File");
  UBYTE status = 0;
  mLink->Receive(&status, 1);
  mPLLState = status;
  if (mGPIO) mGPIO->SetGPOState(HW_GPIO_17, status == PLL_LOCKED);
}

// ---- Real-time clock

cDateTimeUSBDriver::cDateTimeUSBDriver(cUSBManager* link, cNonVolatileStorageManager* storage, QObject* parent)
    : cDateTimeDriver(storage, parent), mLink(link), mOperation(OPERATION_NONE), mTimeWord(0), mDateWord(0) {}

cDateTimeUSBDriver::~cDateTimeUSBDriver() = default;

// Unpacks what TimeWord packs, one field per byte: 13:45:30 is 0x000D2D1E. The masks drop any bits
// outside the field widths.
void cDateTimeUSBDriver::DecodeTime(ULONG word, UBYTE& hour, UBYTE& minute, UBYTE& second) {
  second = UBYTE(word & 0x3F);
  minute = UBYTE(word >> 8 & 0x3F);
  hour = UBYTE(word >> 16 & 0x1F);
}

// Year 2000, month 12, day 31 is 0x07D00C1F. The year is read as 12 bits, so it cannot exceed
// 4095.
void cDateTimeUSBDriver::DecodeDate(ULONG word, UWORD& year, UBYTE& month, UBYTE& day) {
  day = UBYTE(word & 0x1F);
  month = UBYTE(word >> 8 & 0x0F);
  year = UWORD(word >> 16 & 0x0FFF);
}

// Runs the staged operation, if there is one. It does not lock by itself: the caller must hold the
// link lock, as GetDateTime and SetDateTime do.
void cDateTimeUSBDriver::TickEvent() {
  const eOperation operation = mOperation;
  // Cleared before the link is checked, so an operation that finds no link is dropped and not
  // repeated on later ticks.
  mOperation = OPERATION_NONE;
  cUSBLinkStream* link = mLink ? mLink->mFile.get() : nullptr;
  if (operation == OPERATION_NONE || !link) return;
  if (operation == OPERATION_READ) {
    // The fourth byte selects the direction, 1 for read and 0 for write; the remaining eight are
    // zero padding in a read and carry the two words, low byte first, in a write.
    const UBYTE request[12] = {0x00, 0x0C, 0x12, 0x01};
    if (!link->Send(request, sizeof(request), 8)) ERR_TRACE("Error Tx File");
    UBYTE reply[8];
    // A reply that did not come leaves the words as they were.
    if (!link->Receive(reply, sizeof(reply))) return;
    mTimeWord = ULONG(reply[0]) | ULONG(reply[1]) << 8 | ULONG(reply[2]) << 16 | ULONG(reply[3]) << 24;
    mDateWord = ULONG(reply[4]) | ULONG(reply[5]) << 8 | ULONG(reply[6]) << 16 | ULONG(reply[7]) << 24;
    return;
  }
  const UBYTE request[12] = {0x00, 0x0C, 0x12, 0x00,
                             UBYTE(mTimeWord), UBYTE(mTimeWord >> 8), UBYTE(mTimeWord >> 16), UBYTE(mTimeWord >> 24),
                             UBYTE(mDateWord), UBYTE(mDateWord >> 8), UBYTE(mDateWord >> 16), UBYTE(mDateWord >> 24)};
  if (!link->Send(request, sizeof(request), 0)) ERR_TRACE("Error Tx File");
}

// Calls TickEvent directly so that the words are fresh on return. If no reply comes, the caller
// gets the words of the last read or write; without a link manager the arguments are left
// untouched.
void cDateTimeUSBDriver::GetDateTime(UWORD& year, UBYTE& month, UBYTE& day, UBYTE& hour, UBYTE& minute,
                                     UBYTE& second) {
  if (!mLink) return;
  QMutexLocker locker(&mLink->mLock);
  mOperation = OPERATION_READ;
  TickEvent();
  DecodeTime(mTimeWord, hour, minute, second);
  DecodeDate(mDateWord, year, month, day);
}

void cDateTimeUSBDriver::SetDateTime(UWORD year, UBYTE month, UBYTE day, UBYTE hour, UBYTE minute, UBYTE second) {
  if (!mLink) return;
  QMutexLocker locker(&mLink->mLock);
  // Both words must be set under the lock, or a tick on another thread could send a new time with
  // an old date.
  mTimeWord = TimeWord(hour, minute, second);
  mDateWord = DateWord(year, month, day);
  mOperation = OPERATION_WRITE;
  TickEvent();
}

void cDateTimeUSBDriver::SyncTimeToLinuxTime() {
  // Milliseconds are cut off, so the board clock may be set up to a second behind.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(cSystemClock::Instance()->NowMSecsSinceEpoch(), Qt::UTC);
  SetDateTime(UWORD(now.date().year()), UBYTE(now.date().month()), UBYTE(now.date().day()), UBYTE(now.time().hour()),
              UBYTE(now.time().minute()), UBYTE(now.time().second()));
}

// ---- Ethernet switch

cEthernetSwitchSetupVosker::cEthernetSwitchSetupVosker(cUSBLinkStream* link) : mLink(link), mSetupDone(false) {
  ReadWriteGSwitchSMI(0xC013, 0x96C1);
  ReadWriteGSwitchSMI(0x0000, 0x9AC1);
  // PHY 3: no gigabit advertisement, then 100 Mbit/s full duplex without and with reset.
  WritePHYRegister(0x0000, 0x9469);
  WritePHYRegister(0x2100, 0x9460);
  // 0x2100 sets bit 13 (100 Mbit/s) and bit 8 (full duplex) of the PHY control register; 0xA100
  // adds bit 15, the reset.
  WritePHYRegister(0xA100, 0x9460);
  mSetupDone = true;
}

cEthernetSwitchSetupVosker::~cEthernetSwitchSetupVosker() = default;

// Data and command go out high byte first, but the reply comes low byte first: bytes 34 12 return
// 0x1234. Bit 11 of the command decides whether a reply is expected, so 0x9AC1 reads and 0x96C1
// writes.
UWORD cEthernetSwitchSetupVosker::ReadWriteGSwitchSMI(UWORD data, UWORD command) {
  if (!mLink) return 0;
  const bool read = (command & SMI_READ) != 0;
  const UBYTE frame[] = {0x00, 0x08, 0x11, 0x10, UBYTE(data >> 8), UBYTE(data), UBYTE(command >> 8), UBYTE(command)};
  if (!mLink->Send(frame, sizeof(frame), read ? 2 : 0)) ERR_TRACE("Error Tx File");
  if (!read) return 0;
  UBYTE reply[2];
  mLink->Receive(reply, sizeof(reply));
  return UWORD(reply[0] | reply[1] << 8);
}

// An indirect write in two steps: the data goes to 0x9799 first, so that it is in place when the
// command reaches 0x9798.
void cEthernetSwitchSetupVosker::WritePHYRegister(UWORD data, UWORD phyCommand) {
  ReadWriteGSwitchSMI(data, 0x9799);
  ReadWriteGSwitchSMI(phyCommand, 0x9798);
}

void cEthernetSwitchSetupVosker::TickEvent() {
  if (!mChanged) return;
  ReadWriteGSwitchSMI(mPortEnabled ? 3 : 16, 0x9661);
  ReadWriteGSwitchSMI(0, 0x9A61);
  mChanged = false;
}

// ---- Status LED

cRGBLEDUSBDriver::cRGBLEDUSBDriver(cUSBLinkStream* link) : mLink(link) { TickEvent(); }

// Stages black and sends it straight away, since no further tick will come.
cRGBLEDUSBDriver::~cRGBLEDUSBDriver() {
  SetRGBLED(0, 0, 0);
  TickEvent();
}

void cRGBLEDUSBDriver::TickEvent() {
  // The link is checked before the colour is taken, so without a link the change stays pending.
  if (!mLink) return;
  UBYTE red = 0, green = 0, blue = 0;
  if (!TakeChangedColour(red, green, blue)) return;
  const UBYTE frame[] = {0x00, 0x06, 0x0D, red, green, blue};
  if (!mLink->Send(frame, sizeof(frame), 0)) ERR_TRACE("Error Tx File");
}

// ---- MAC address

cMacAddressManager::cMacAddressManager(cUSBLinkStream* link) : mBytes{}, mWords{0, 0} {
  if (!link) return;
  const UBYTE request[] = {0x00, 0x03, 0x14};
  if (!link->Send(request, sizeof(request), 6)) ERR_TRACE("Error Tx File ");
  link->Receive(mBytes, sizeof(mBytes));
  // Bytes 01 02 03 04 05 06 give the words 0x04030201 and 0x0605, and the text 06:05:04:03:02:01.
  mWords[0] = ULONG(mBytes[0]) | ULONG(mBytes[1]) << 8 | ULONG(mBytes[2]) << 16 | ULONG(mBytes[3]) << 24;
  mWords[1] = ULONG(mBytes[4]) | ULONG(mBytes[5]) << 8;
  HISTORY_TRACE("Orvix MAC Address: %s", AddressText(mBytes).constData());
}

QByteArray cMacAddressManager::AddressText(const UBYTE* bytes) {
  // Six digit pairs, five colons and the terminator make 18 characters.
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[5], bytes[4], bytes[3], bytes[2], bytes[1],
                bytes[0]);
  return QByteArray(text);
}

// ---- User GPIO

cVoskerGPIODriver::cVoskerGPIODriver(cHWGPIODriverBase* gpio, cSPIMasterBase* spi, cNonVolatileStorageManager& storage,
                                     cMixerConfigurationBase& configuration)
    : mHWGPIO(gpio), mSPI(spi), mConfig{false, false, SPI_CLOCK_KHZ, false, false, false, SPI_CS_12} {
  // The first exchange shifts the output bits out before GPIO 16 goes low, and fills mInputBits
  // before the net objects are created.
  Exchange();
  if (mHWGPIO) mHWGPIO->SetGPOState(HW_GPIO_16, false);
  cSyscallLocker lock;
  CreateNetObjects(storage, configuration);
}

cVoskerGPIODriver::~cVoskerGPIODriver() = default;

// SPI sends and receives at the same time: the one byte goes out as the outputs and is overwritten
// with the inputs. An output changed between ticks therefore reaches the register on the next
// tick.
void cVoskerGPIODriver::Exchange() {
  if (!mSPI) return;
  UBYTE byte = mOutputBits;
  mSPI->SPITransaction(mConfig, &byte, 1);
  mInputBits = byte;
}

void cVoskerGPIODriver::TickEvent() { Exchange(); }
