/*
 * Boots the echo-canceller card with a state machine, one step per DoNextTransaction call, and
 * afterwards regulates its fan. The constructor picks the flash image for the mode and calls
 * TickEvent, which loops until the state is BOOT_RUNNING or BOOT_FAILED. The flash steps share
 * mAddress as their position and mNextState as the state to enter after a wait or a write enable.
 * mFanPWM travels in every card control frame, so a new fan speed reaches the card with the next
 * frame sent.
 */
#include "AEC16ModuleDriver.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <string>

#include "MixFPGASensorsDriver.h"
#include "PlaceholderData.h"
#include "SystemClock.h"
#include "Trace.h"

namespace {
const UBYTE FLASH_PREFIX = 0x04;
const UBYTE CARD_CONTROL = 0x05;
const UBYTE FLASH_READ = 0x03;
const UBYTE FLASH_WRITE_ENABLE = 0x06;
const UBYTE FLASH_ERASE_SECTOR = 0x20;
const UBYTE FLASH_ERASE_BLOCK = 0xD8;
const UBYTE FLASH_STATUS = 0x05;
const UBYTE FLASH_PROGRAM = 0x02;
const UBYTE CARD_HOLD = 0x01;
const UBYTE CARD_RUN = 0xFE;
const UBYTE CARD_RESET_ASSERTED = 0x40;
const UBYTE CARD_BOOTED = 0x80;
const SLONG PAGE = 256;
const SLONG BLOCK = 0x10000;

// Appends the low 24 bits, high byte first: 0x012300 becomes 01, 23, 00.
void PutAddress(std::vector<UBYTE>& bytes, SLONG address) {
  bytes.push_back(UBYTE(address >> 16));
  bytes.push_back(UBYTE(address >> 8));
  bytes.push_back(UBYTE(address));
}
}  // namespace

// --- FPGA status register

cFPGASystemControl::cFPGASystemControl(cSPIMasterBase* spi, eSPIChipSelect chipSelect, UBYTE registerNumber,
                                       std::vector<UBYTE> prefix)
    : mSPIMaster(spi), mChipSelect(chipSelect), mRegisterNumber(registerNumber), mPrefix(std::move(prefix)) {}

// The reply overwrites the frame in place. For register 2 with a two-byte prefix the frame has 16
// bytes, the command byte is 2 * 32 + 0x0C = 0x4C and the value comes from bytes 11 to 14. Without
// an SPI master the result is 0, which fails the link check.
ULONG cFPGASystemControl::ReadGPIO() {
  if (!mSPIMaster) return 0;
  const size_t p = mPrefix.size();
  std::vector<UBYTE> frame(p + 14, 0);
  std::copy(mPrefix.begin(), mPrefix.end(), frame.begin());
  frame[p] = UBYTE(mRegisterNumber * 32 + 0x0C);
  cSPIMasterBase::sSPIConfig config{false, false, 2000, false, false, false, mChipSelect};
  mSPIMaster->SPITransaction(config, frame.data(), ULONG(frame.size()));
  return (ULONG(frame[p + 9]) << 24) | (ULONG(frame[p + 10]) << 16) | (ULONG(frame[p + 11]) << 8) | frame[p + 12];
}

// --- Card driver

cAEC16ModuleDriver::cAEC16ModuleDriver(cSPIMasterBase* spi, cExpansionModule* module)
    : mModule(module),
      mMode(module ? module->GetModuleMode() : AEC16_MODE_DEFAULT),
      mBootState(BOOT_HOLD),
      mNextState(BOOT_HOLD),
      mAddress(0),
      mLastAddress(-1),
      mVerifyFailed(false),
      mNumberOfFPGAs(NUMBER_OF_AEC_FPGAS),
      mOnBoardReset(false),
      mSensorsExist(false),
      mFanPWM(255),
      mFanSpeedPercent(INITIAL_FAN_SPEED_PERCENT),
      mPreviousFanSpeedPercent(INITIAL_FAN_SPEED_PERCENT),
      mHighestCoreTemperature(0.0f),
      mBootStartMSecs(0),
      mImage(nullptr),
      mBootAttempts(0),
      mSPIMaster(spi),
      mSPIConfig{false, false, SPI_CLOCK_KHZ, false, false, false, SPI_CS_9},
      mTickCounter(0) {
  // mLastAddress is the index of the last image byte; -1 marks a mode without an image. An unknown
  // mode falls back to echo cancelling and is handed back to the module so that both agree.
  switch (mMode) {
    case AEC16_MODE_FEEDBACK_SUPPRESSION:
      DIAG_TRACE("AEC12 card FBS mode enabled.");
      mImage = gPlaceholderAECFBAFlashImage;
      mLastAddress = SLONG(FBA_FLASH_IMAGE_SIZE) - 1;
      break;
    case AEC16_MODE_THERMAL_STRESS:
      DIAG_TRACE("AEC12 card DDR test and thermal stress mode enabled. AEC will not work.");
      mImage = nullptr;
      mLastAddress = -1;
      break;
    case AEC16_MODE_ECHO_CANCELLING:
      DIAG_TRACE("AEC12 card normal operation mode enabled.");
      mImage = gPlaceholderAECFlashImage;
      mLastAddress = SLONG(FLASH_IMAGE_SIZE) - 1;
      break;
    default:
      DIAG_TRACE("AEC12 card AEC mode enabled as default when card is installed.");
      mMode = AEC16_MODE_ECHO_CANCELLING;
      if (mModule) mModule->SetModuleMode(mMode);
      mImage = gPlaceholderAECFlashImage;
      mLastAddress = SLONG(FLASH_IMAGE_SIZE) - 1;
      break;
  }
  mBootStartMSecs = cSystemClock::Instance()->MonotonicMSecs();
  SetFanSpeedPercent(INITIAL_FAN_SPEED_PERCENT);
  for (int f = 0; f < mNumberOfFPGAs; ++f)
    mSystemControl[f].reset(new cFPGASystemControl(spi, SPI_CS_9, 2, {UBYTE(f), 0}));
  // Runs the boot to its end. BOOT_CHECK_LINKS needs the mSystemControl objects made above; the
  // sensor drivers come later, and mSensorsExist guards their use until then.
  TickEvent();
  for (int f = 0; f < mNumberOfFPGAs; ++f)
    mSensors[f].reset(new cMixFPGASensorsDriver(spi, SPI_CS_9, 0x40, "AEC FPGA " + std::to_string(f),
                                                cMixFPGASensorsDriver::PRINT_KEPT, false, true, UBYTE(f), true, 0));
  mSensorsExist = true;
}

cAEC16ModuleDriver::~cAEC16ModuleDriver() = default;

// The buffer is both command and reply. Without an SPI master it is zeroed, so callers see zeros
// and not their own command bytes.
void cAEC16ModuleDriver::Send(std::vector<UBYTE>& bytes, bool writeOnly) {
  if (!mSPIMaster) {
    std::fill(bytes.begin(), bytes.end(), UBYTE(0));
    return;
  }
  mSPIConfig.mWriteOnly = writeOnly;
  mSPIMaster->SPITransaction(mSPIConfig, bytes.data(), ULONG(bytes.size()));
}

void cAEC16ModuleDriver::SendCardControl(UBYTE command, bool writeOnly) {
  std::vector<UBYTE> bytes{CARD_CONTROL, mFanPWM, command};
  Send(bytes, writeOnly);
}

// Sends CARD_RUN while reading, so that asking for the status does not put the card back on hold.
UBYTE cAEC16ModuleDriver::ReadCardStatus() {
  std::vector<UBYTE> bytes{CARD_CONTROL, mFanPWM, CARD_RUN};
  Send(bytes, false);
  return bytes[1];
}

void cAEC16ModuleDriver::Poll(eBootState next) {
  mNextState = next;
  mBootState = BOOT_POLL;
}

bool cAEC16ModuleDriver::BootTimeExceeded() const {
  return cSystemClock::Instance()->MonotonicMSecs() - mBootStartMSecs > qint64(BOOT_TIME_LIMIT_SECONDS) * 1000;
}

// With a limit of 5, the first four failures return false and the caller restarts the boot; the
// fifth ends in BOOT_FAILED.
bool cAEC16ModuleDriver::CountFailedAttempt() {
  ++mBootAttempts;
  if (mBootAttempts < MAX_BOOT_ATTEMPTS) return false;
  ERR_TRACE("Expansion module boot failed after %d attempts", int(mBootAttempts));
  mBootState = BOOT_FAILED;
  return true;
}

void cAEC16ModuleDriver::DoNextTransaction() {
  // The time limit covers one attempt, so its start is reset here and after a failed link check.
  // The hold is sent here too, which is why the retry enters at BOOT_READ_MARKER.
  if (mBootState != BOOT_RUNNING && mBootState != BOOT_FAILED && BootTimeExceeded()) {
    mBootStartMSecs = cSystemClock::Instance()->MonotonicMSecs();
    if (CountFailedAttempt()) return;
    SendCardControl(CARD_HOLD, true);
    mBootState = BOOT_READ_MARKER;
    return;
  }
  switch (mBootState) {
    case BOOT_HOLD:
      SendCardControl(CARD_HOLD, true);
      mBootState = BOOT_READ_MARKER;
      break;
    case BOOT_READ_MARKER: {
      // Reads the marker byte at 0x3FFFFF, beyond the end of either image, which tells the mode
      // the flash was programmed for. The reply lands in bytes[5], after prefix, opcode and three
      // address bytes. Where there is an image, a missing mode file forces programming even if the
      // marker matches.
      std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_READ, 0x3F, 0xFF, 0xFF, 0x00};
      Send(bytes, false);
      const UBYTE marker = bytes[5];
      const bool filePresent = !mModule || !mModule->IsModeFileMissing();
      if (filePresent && marker == UBYTE(mMode)) {
        mBootState = BOOT_RELEASE;
      } else if (mLastAddress < 0) {
        // No image for this mode: the flash is left as it is.
        DIAG_TRACE("Expansion module flash holds mode %d and there is no image for mode %d; flash left unchanged",
                   int(marker), int(mMode));
        mBootState = BOOT_RELEASE;
      } else {
        mNextState = BOOT_ERASE_MARKER;
        mBootState = BOOT_WRITE_ENABLE;
      }
      break;
    }
    case BOOT_WRITE_ENABLE: {
      // The flash drops its write enable after each erase or program, so each of them needs a new
      // one first.
      std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_WRITE_ENABLE};
      Send(bytes, true);
      mBootState = mNextState;
      break;
    }
    case BOOT_ERASE_MARKER: {
      // The marker is erased first and written last, so a boot cut off in between leaves no
      // matching marker and the next one programs again.
      std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_ERASE_SECTOR, 0x3F, 0xFF, 0xFF};
      Send(bytes, true);
      mAddress = 0;
      Poll(BOOT_ERASE_BLOCKS);
      break;
    }
    case BOOT_ERASE_BLOCKS:
      // Erases 64 KB blocks until mAddress passes the last image byte: 2674184 bytes take 41
      // blocks, the last at 0x280000, well below the marker.
      if (mAddress <= mLastAddress) {
        std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_ERASE_BLOCK};
        PutAddress(bytes, mAddress);
        Send(bytes, true);
        mAddress += BLOCK;
        Poll(BOOT_ERASE_BLOCKS);
      } else {
        mAddress = 0;
        Poll(BOOT_PROGRAM);
      }
      break;
    case BOOT_POLL: {
      std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_STATUS, 0x00};
      Send(bytes, false);
      // Bit 0 is the flash's busy bit; while it is set the state stays BOOT_POLL and the next call
      // asks again.
      if (bytes[2] & 0x01) break;
      // These two states may send another erase or program, so the write enable is slipped in
      // here.
      if (mNextState == BOOT_ERASE_BLOCKS || mNextState == BOOT_PROGRAM)
        mBootState = BOOT_WRITE_ENABLE;
      else
        mBootState = mNextState;
      break;
    }
    case BOOT_PROGRAM:
      if (mAddress <= mLastAddress && mImage) {
        // Starting at 0 in steps of 256 keeps each program inside one flash page; bytes past a
        // page end would wrap to its start. An image of 2674184 bytes ends with a page of 8.
        const SLONG count = std::min(PAGE, mLastAddress - mAddress + 1);
        std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_PROGRAM};
        PutAddress(bytes, mAddress);
        bytes.insert(bytes.end(), mImage + mAddress, mImage + mAddress + count);
        Send(bytes, true);
        mAddress += count;
        Poll(BOOT_PROGRAM);
      } else {
        mVerifyFailed = false;
        mAddress = 0;
        Poll(BOOT_VERIFY);
      }
      break;
    case BOOT_VERIFY:
      if (mAddress <= mLastAddress && mImage && !mVerifyFailed) {
        std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_READ};
        PutAddress(bytes, mAddress);
        // Five command bytes, then 256 filler bytes that clock the data in. The last read may run
        // past the image, so only count bytes are compared.
        bytes.resize(5 + PAGE, 0x00);
        Send(bytes, false);
        const SLONG count = std::min(PAGE, mLastAddress - mAddress + 1);
        for (SLONG i = 0; i < count; ++i) {
          if (bytes[size_t(5 + i)] != mImage[mAddress + i]) {
            ERR_TRACE("Expansion module program verify failed, address 0x%06x, aborting", unsigned(mAddress + i));
            mVerifyFailed = true;
            break;
          }
        }
        mAddress += PAGE;
      } else if (mVerifyFailed) {
        ERR_TRACE("Expansion module programming operation failed");
        mBootState = BOOT_FAILED;
      } else {
        mNextState = BOOT_WRITE_MARKER;
        mBootState = BOOT_WRITE_ENABLE;
      }
      break;
    case BOOT_WRITE_MARKER: {
      std::vector<UBYTE> bytes{FLASH_PREFIX, FLASH_PROGRAM, 0x3F, 0xFF, 0xFF, UBYTE(mMode)};
      Send(bytes, true);
      // Reached only after a complete verify. The module rereads the file because BOOT_READ_MARKER
      // checks the file as well as the marker.
      WriteExpansionModeToFile(mMode);
      if (mModule) mModule->ReadExpansionModeFromFile();
      Poll(BOOT_RELEASE);
      break;
    }
    case BOOT_RELEASE:
      SendCardControl(CARD_RUN, true);
      mBootState = BOOT_WAIT_FOR_BOOT;
      break;
    case BOOT_WAIT_FOR_BOOT: {
      const UBYTE status = ReadCardStatus();
      if (status & CARD_RESET_ASSERTED) {
        if (!mOnBoardReset) ERR_TRACE("Expansion module on-board reset asserted");
        mOnBoardReset = true;
      } else {
        mOnBoardReset = false;
      }
      if (status & CARD_BOOTED) mBootState = BOOT_CHECK_LINKS;
      break;
    }
    case BOOT_CHECK_LINKS: {
      QThread::msleep(10);
      bool linked = true;
      for (int f = 0; f < mNumberOfFPGAs; ++f) {
        // Bits 3 to 7 carry the test pattern: a low byte of 0xB8 gives 0xB8 >> 3 = 0x17, as
        // expected. A bus stuck at all zeros or all ones gives 0x00 or 0x1F and fails.
        const UBYTE bits = UBYTE((mSystemControl[f]->ReadGPIO() >> 3) & 0x1F);
        if (bits != SPI_TEST_EXPECTED_BYTE) {
          ERR_TRACE("AEC FPGA %d SPI communication failed (expected 0x%02X. received 0x%02X)", f,
                    unsigned(SPI_TEST_EXPECTED_BYTE), unsigned(bits));
          linked = false;
        }
      }
      if (linked) {
        mBootState = BOOT_RUNNING;
      } else if (!CountFailedAttempt()) {
        mBootStartMSecs = cSystemClock::Instance()->MonotonicMSecs();
        mBootState = BOOT_HOLD;
      }
      break;
    }
    case BOOT_RUNNING:
      FanControl();
      break;
    case BOOT_FAILED:
      break;
  }
}

// Moves the previous speed by one percent per degree away from 65, judged by the hotter FPGA: at
// 85% and 70 degrees the next speed is 90%, at 60 degrees 80%. One invalid sensor skips the pass
// and leaves the fan as it is.
void cAEC16ModuleDriver::FanControl() {
  if (!mSensorsExist) return;
  float temperature = -1000.0f;
  for (int f = 0; f < mNumberOfFPGAs; ++f) {
    if (!mSensors[f]->mLastValueValid) return;
    temperature = std::max(temperature, mSensors[f]->mLastValue);
  }
  mHighestCoreTemperature = temperature;
  if (temperature > MAXIMUM_CORE_TEMPERATURE_CELCIUS)
    ERR_TRACE("AEC12 card core temperature %.1f exceeds maximum!", double(temperature));
  mPreviousFanSpeedPercent = mFanSpeedPercent;
  const float speed =
      std::trunc(float(mFanSpeedPercent) + (temperature - TARGET_CORE_TEMPERATURE_CELCIUS) * FAN_CONTROL_KP);
  mFanSpeedPercent = int(std::min(float(MAXIMUM_FAN_SPEED_PERCENT), std::max(float(MINIMUM_FAN_SPEED_PERCENT), speed)));
  SetFanSpeedPercent(mFanSpeedPercent);
  SendCardControl(CARD_RUN, true);
}

// A percent below 30 gives full speed, erring towards cooling; 85% gives 85 * 255 / 100 = 216.
// Only mFanPWM changes: the caller must still send a control frame.
void cAEC16ModuleDriver::SetFanSpeedPercent(int percent) {
  if (percent < MINIMUM_FAN_SPEED_PERCENT) {
    ERR_TRACE("Expansion module minimum fan speed is %d%%", MINIMUM_FAN_SPEED_PERCENT);
    mFanPWM = 255;
  } else if (percent < MAXIMUM_FAN_SPEED_PERCENT) {
    mFanPWM = UBYTE(percent * 255 / 100);
  } else {
    mFanPWM = 255;
  }
}

// The loop finishes the whole boot within one call, as the constructor relies on. Once running,
// every 250th call makes a fan pass, which is every 5 s at a 20 ms tick. The sensors are ticked
// even after a failed boot.
void cAEC16ModuleDriver::TickEvent() {
  while (mBootState != BOOT_RUNNING && mBootState != BOOT_FAILED) DoNextTransaction();
  if (mBootState != BOOT_FAILED && ++mTickCounter >= TICK_INTERLEAVE) {
    mTickCounter = 0;
    DoNextTransaction();
  }
  if (mSensorsExist)
    for (int f = 0; f < mNumberOfFPGAs; ++f) mSensors[f]->TickEvent();
}

float cAEC16ModuleDriver::GetDeviceCoreTemperature(int index) const {
  if (!mSensorsExist || index < 0 || index >= mNumberOfFPGAs) return 0.0f;
  return mSensors[index]->mLastValue;
}
