/*
 * Simulates a memory-mapped board on top of a file that stands for physical memory. Each store
 * reported to the observer is translated from its mapped address to a physical one, and Store then
 * acts on the address: DSP and router tables, SPI controller, screen transfer, GPIO or delay
 * memory. Results go to the attached records or back into the memory, where drivers read them. A
 * worker thread advances the playback offset and clears go registers whose time has passed. mLock
 * guards the state shared by these paths and is not recursive, so code that holds it must call the
 * variants that do not lock.
 */
#include "SimulatedBrindelBoard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "Board/HardwareDevice.h"
#include "Trace.h"

const char* const cSimulatedPhysicalMemory::FILE_NAME = "physmem.bin";
const char* const cSimulatedBrindelBoard::MEMORY_DEVICE = "/dev/mem";
const char* const cSimulatedBrindelBoard::LCD_FILE_NAME = "lcd.rgb";
const char* const cSimulatedBrindelBoard::PLAYBACK_FILE_NAME = "playback.wav";

namespace {
// DSP memories of the board's processors.
struct sDSPWindows {
  // The four addresses are physical window starts; the word counts are in 8-byte steps.
  eFPGAProcessors mProcessor;
  uint64_t mMicrocode;
  uint64_t mProgram;
  uint64_t mCoefficients;
  uint64_t mConstants;  // 0: none
  ULONG mProgramWords;
  ULONG mCoefficientWords;
};
// The mixer's 8192 coefficients take 8 * 8192 = 0x10000 bytes from 0x80180000. Its constants
// address is 0, so it has neither a metering toggle nor meters to set.
const sDSPWindows DSP_WINDOWS[] = {
    {FDSP_MIXER, 0x801E0000, 0x801C0000, 0x80180000, 0, 1024, 8192},
    {FDSP_INPUT_PROCESSOR, 0x80960000, 0x80940000, 0x80900000, 0x80970000, 512, 4096},
    {FDSP_MIX_PROCESSOR, 0x80660000, 0x80640000, 0x80600000, 0x80670000, 512, 8192},
    {FDSP_MONITOR_PROCESSOR, 0x803E0000, 0x803C0000, 0x80380000, 0x803F0000, 512, 2048},
    {FDSP_MIX_2_PROCESSOR, 0x80260000, 0x80240000, 0x80200000, 0x80270000, 512, 1024},
};
const uint64_t MICROCODE_BYTES = 416;
const uint64_t CONSTANTS_BYTES = 8192;
const ULONG METERING_TOGGLE_WORD = 0x300;
// Puts constants into the same 16-bit address space as coefficients. They cover 0xE000 to 0xE3FF
// (8192 / 8 = 1024 words), well above the highest coefficient index, 0x1FFF.
const UWORD CONSTANTS_BASE = 0xE000;
// FlushLocked passes the word count as a UBYTE, so this limit has to fit in one.
const size_t MAX_RUN = FDSP_MAX_COMMAND_WORDS;

// Router tables, one 64-bit word per entry.
const uint64_t ROUTER_MAP = 0x80000000;
const uint64_t ROUTER_SEQUENCE = 0x80040000;
const uint64_t ROUTER_COEFFICIENTS = 0x80060000;
const uint64_t ROUTER_TABLE_BYTES = 0x4000;
// 538 words of 8 bytes, the size of the coefficient window in cSimulatedRouter.
const uint64_t ROUTER_COEFFICIENT_BYTES = 4304;

// SPI controller registers.
const uint64_t SPI_CLOCK_SELECT = 0x00;
const uint64_t SPI_LENGTH = 0x04;
const uint64_t SPI_CONTROL = 0x08;
const uint64_t SPI_STATUS = 0x18;
const uint64_t SPI_CHIP_SELECT_MASK = 0x1C;
const uint32_t SPI_START = 1u << 1;
const uint32_t SPI_READ_ONLY = 1u << 3;
const uint32_t SPI_WRITE_ONLY = 1u << 4;
const uint32_t SPI_MODE_A = 1u << 5;
const uint32_t SPI_MODE_B = 1u << 6;
const uint32_t SPI_RESET = 0x80;
const uint32_t SPI_TRANSMIT_BYTES = 0x400000;
const uint32_t SPI_RECEIVE_BYTES = 0x200;

// Screen transfer registers.
const uint64_t VIDEO_GO_A = 0x08;
const uint64_t VIDEO_GO_B = 0x10;
const uint64_t VIDEO_SLOT_A = 0x20;
const uint64_t VIDEO_SLOT_B = 0x40;

// Clock-control registers of the playback stream.
const uint64_t PLAYBACK_RATIO = 0x50;
const uint64_t PLAYBACK_MUTE = 0x68;
const uint64_t PLAYBACK_OFFSET_MASK = 0x60;
const uint64_t PLAYBACK_ENABLE = 0x70;
const uint64_t PLAYBACK_READ_OFFSET = 0x78;

const uint64_t PS_GPIO_OUTPUT_DATA = 0x40;
const uint64_t PS_GPIO_INPUT_DATA = 0x60;
const uint64_t PS_GPIO_DIRECTION = 0x204;
// Each bank has its direction register at the start of its stride and its enable register 4 bytes
// further on.
const uint64_t PS_GPIO_BANK_STRIDE = 0x40;
const int PS_GPIO_BANKS = 4;
}  // namespace

// --- Physical memory

bool cSimulatedPhysicalMemory::Open(const QString& path) {
  // Drops any earlier descriptor first, so opening again does not leak one.
  Close();
  QDir().mkpath(QFileInfo(path).path());
  mDescriptor = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // O_TRUNC empties an old file and ftruncate extends it again, so memory starts as zeros whatever
  // an earlier run left.
  if (mDescriptor >= 0 && ::ftruncate(mDescriptor, off_t(SIZE)) == 0) return true;
  if (mDescriptor >= 0) ::close(mDescriptor);
  ERR_TRACE("Simulated board: %s refused %llu bytes, physical memory kept in an anonymous file",
            path.toLocal8Bit().constData(), static_cast<unsigned long long>(SIZE));
  // The anonymous file is used through a descriptor just like the named one, so Read, Write and
  // Descriptor work the same on either.
  mDescriptor = ::memfd_create("physmem", MFD_CLOEXEC);
  if (mDescriptor >= 0 && ::ftruncate(mDescriptor, off_t(SIZE)) == 0) {
    mFallback = true;
    return true;
  }
  if (mDescriptor >= 0) ::close(mDescriptor);
  mDescriptor = -1;
  ERR_TRACE("Simulated board: no physical memory");
  return false;
}

void cSimulatedPhysicalMemory::Close() {
  if (mDescriptor >= 0) ::close(mDescriptor);
  mDescriptor = -1;
  mFallback = false;
}

// The buffer is zeroed first, so a closed memory or a range beyond SIZE reads as zeros. pread
// takes its own offset, so threads do not disturb each other through a shared file position.
void cSimulatedPhysicalMemory::Read(uint64_t physical, void* to, size_t length) const {
  std::memset(to, 0, length);
  // Comparing length with SIZE - physical avoids a sum that could overflow, and testing physical
  // first keeps that subtraction from wrapping.
  if (mDescriptor < 0 || physical >= SIZE || length > SIZE - physical) return;
  if (::pread(mDescriptor, to, length, off_t(physical)) != ssize_t(length))
    ERR_TRACE("Simulated board: read of 0x%llX failed", static_cast<unsigned long long>(physical));
}

// A range that does not fit entirely is dropped whole and without a trace; only a failing pwrite
// is reported.
void cSimulatedPhysicalMemory::Write(uint64_t physical, const void* from, size_t length) {
  if (mDescriptor < 0 || physical >= SIZE || length > SIZE - physical) return;
  if (::pwrite(mDescriptor, from, length, off_t(physical)) != ssize_t(length))
    ERR_TRACE("Simulated board: write of 0x%llX failed", static_cast<unsigned long long>(physical));
}

uint32_t cSimulatedPhysicalMemory::Read32(uint64_t physical) const {
  uint32_t value = 0;
  Read(physical, &value, sizeof(value));
  return value;
}

uint64_t cSimulatedPhysicalMemory::Read64(uint64_t physical) const {
  uint64_t value = 0;
  Read(physical, &value, sizeof(value));
  return value;
}

void cSimulatedPhysicalMemory::Write32(uint64_t physical, uint32_t value) { Write(physical, &value, sizeof(value)); }
void cSimulatedPhysicalMemory::Write64(uint64_t physical, uint64_t value) { Write(physical, &value, sizeof(value)); }

// --- Chip select 0: the board identifier for a 1-byte read, the mic preamplifiers for
// write-only frames.

class cSimulatedBrindelBoard::cBoardIdentifier : public cSimulatedSPIDevice {
public:
  cBoardIdentifier(UBYTE identifier) : mIdentifier(identifier) {}
  void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
    std::lock_guard<std::mutex> lock(mLock);
    if (request.mFlags & 8) {
      // At 4096 frames the older half goes in one step, so the costly erase at the front happens
      // once per 2048 frames rather than on every one.
      if (mPreampFrames.size() >= 4096) mPreampFrames.erase(mPreampFrames.begin(), mPreampFrames.begin() + 2048);
      mPreampFrames.push_back(request.mOut);
    } else if (in.size() == 1) {
      // Reads of any other length keep the 0xFF bytes the caller preset.
      in[0] = mIdentifier;
    }
  }
  std::vector<std::vector<UBYTE>> GetPreampFrames() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPreampFrames;
  }

private:
  const UBYTE mIdentifier;
  std::mutex mLock;
  std::vector<std::vector<UBYTE>> mPreampFrames;
};

// --- The board

bool cSimulatedBrindelBoard::ChipSelectOfMask(uint32_t mask, ULONG& chipSelect) {
  // The masks are active low with one bit cleared: 0xFFFFFBFF clears bit 10 and selects 8. The
  // numbers do not follow the bit positions, hence a table. Only an exact match counts, and on
  // false chipSelect is left unchanged.
  static const struct {
    uint32_t mMask;
    ULONG mChipSelect;
  } MASKS[] = {{0xFFFFFFEF, 0}, {0xFFFFFFFE, 5}, {0xFFFFFFFB, 6}, {0xFFFFFFFD, 7}, {0xFFFFFBFF, 8}, {0xFFFFFDFF, 9}};
  for (const auto& row : MASKS)
    if (row.mMask == mask) {
      chipSelect = row.mChipSelect;
      return true;
    }
  return false;
}

// Gives kHz, roughly halving with each step from 25001 at select 2. A select outside 2 to 6 gives
// 0.
UWORD cSimulatedBrindelBoard::ClockOfSelect(uint32_t select) {
  switch (select) {
    case 2:
      return 25001;
    case 3:
      return 12501;
    case 4:
      return 6251;
    case 5:
      return 3126;
    case 6:
      return 1563;
    default:
      return 0;
  }
}

// Only stores its arguments and allocates the screen; Open does the rest. The record and the SPI
// master may be null, and otherwise must outlive Close, which still calls them.
cSimulatedBrindelBoard::cSimulatedBrindelBoard(const sSimulatedBoardProfile& profile, cSimulatedDSPRecord* record,
                                               cSimulatedSPIMaster* spi, const QString& simulationDirectory)
    : mProfile(profile),
      mRecord(record),
      mSPI(spi),
      mDirectory(simulationDirectory),
      mBoardIdentifier(new cBoardIdentifier(profile.mBoardId)),
      mLCD(size_t(LCD_WIDTH) * LCD_HEIGHT, 0) {}

// The worker has to be joined before its std::thread member is destroyed, otherwise the program
// terminates.
cSimulatedBrindelBoard::~cSimulatedBrindelBoard() { Close(); }

bool cSimulatedBrindelBoard::Open() {
  if (mOpen) return true;
  if (!mMemory.Open(mDirectory + QLatin1String(cSimulatedPhysicalMemory::FILE_NAME))) return false;
  // The registers get their values before the device is announced, so a driver's first read
  // already finds a locked PLL and an idle SPI controller, unless the profile wants it stuck.
  WriteStartValues();
  {
    // A black screen.
    QFile lcd(mDirectory + QLatin1String(LCD_FILE_NAME));
    if (lcd.open(QIODevice::WriteOnly | QIODevice::Truncate))
      lcd.write(QByteArray(LCD_WIDTH * LCD_HEIGHT * 3, '\0'));
  }
  if (mSPI) mSPI->RegisterDevice(0, mBoardIdentifier.get());
  if (mRecord) {
    // Coefficient words are held back in runs, so the record needs this call to fetch the pending
    // ones. It takes mLock, so it must not be made by a thread that holds it.
    mRecord->SetPendingRunFlush([this] { FlushAllRuns(); });
    for (const sDSPWindows& w : DSP_WINDOWS) mRecord->SetCoefficientWindow(w.mProcessor, UWORD(w.mCoefficientWords));
  }
  HwSetStoreObserver(this);
  nHardwareDevice::BeginSimulation();
  if (!mProfile.IsDeviceMissing(MEMORY_DEVICE)) nHardwareDevice::AddSimulatedDevice(MEMORY_DEVICE, mMemory.Descriptor());
  // Has to be cleared before the thread starts, or a reopened board's worker would exit at once.
  mStop = false;
  {
    // The clock counts from here: the worker may start late, and a clock set meanwhile
    // keeps its own start.
    std::lock_guard<std::mutex> lock(mLock);
    mLastStep = mNow();
  }
  mWorker = std::thread(&cSimulatedBrindelBoard::Work, this);
  mOpen = true;
  return true;
}

// The order matters: the worker is joined while the memory is still open, because it reads and
// writes registers. The held runs are flushed before the record's callback is removed, so the last
// words written still arrive.
void cSimulatedBrindelBoard::Close() {
  if (!mOpen) return;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStop = true;
  }
  mWake.notify_all();
  // Joined without mLock, which the worker must get back before it can see mStop and leave.
  mWorker.join();
  FlushAllRuns();
  HwSetStoreObserver(nullptr);
  if (mRecord) mRecord->SetPendingRunFlush(nullptr);
  if (mSPI) mSPI->RegisterDevice(0, nullptr);
  nHardwareDevice::EndSimulation();
  mMemory.Close();
  mOpen = false;
}

void cSimulatedBrindelBoard::WriteStartValues() {
  // Keys are active low: none is down.
  mMemory.Write32(0x80080FF8, 0x0000FFFF);
  // PLL locked.
  mMemory.Write32(CLOCK_CONTROL + 0x18, 0x80);
  // The unit's two contact inputs (bank 0, bits 30 and 31) are open: active low.
  mMemory.Write32(PS_GPIO + PS_GPIO_INPUT_DATA, 0xC0000000);
  mMemory.Write32(CLOCK_CONTROL + 0x40, mProfile.mBuildStamp);
  // The raw value sits in bits 4 to 15: 2626 is 0xA42 and is stored as 0xA420.
  mMemory.Write32(0x80C00000, uint32_t(mProfile.mTemperatureRaw) << 4);
  mMemory.Write32(0x80C00100, uint32_t(mProfile.mTemperatureRaw) << 4);
  mMemory.Write32(SPI_REGISTERS + SPI_STATUS, mProfile.mSPIBusyStuck ? 1 : 0);
  mMemory.Write32(VIDEO_REGISTERS + VIDEO_GO_A, 0);
  mMemory.Write32(VIDEO_REGISTERS + VIDEO_GO_B, 0);
}

void cSimulatedBrindelBoard::Mapped(volatile void* start, size_t length, uint64_t physical) {
  std::lock_guard<std::mutex> lock(mLock);
  mWindows.push_back({reinterpret_cast<uintptr_t>(start), length, physical});
}

void cSimulatedBrindelBoard::Unmapped(volatile void* start, size_t length) {
  std::lock_guard<std::mutex> lock(mLock);
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  // Both start and length must match, so an unmap of part of a window leaves that window in place.
  mWindows.erase(std::remove_if(mWindows.begin(), mWindows.end(),
                                [&](const sWindow& w) { return w.mStart == at && w.mLength == length; }),
                 mWindows.end());
}

bool cSimulatedBrindelBoard::Translate(const volatile void* address, uint64_t& physical) {
  std::lock_guard<std::mutex> lock(mLock);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  // Subtracting the start, once the address is known not to lie below it, avoids an overflow in
  // start plus length.
  auto inside = [at](const sWindow& w) { return at >= w.mStart && at - w.mStart < w.mLength; };
  // Successive stores tend to hit the same window, so the last index is tried first. Unmapped can
  // make it stale, which is why both the size and the window are checked again.
  if (mLastWindow >= mWindows.size() || !inside(mWindows[mLastWindow])) {
    const auto found = std::find_if(mWindows.begin(), mWindows.end(), inside);
    if (found == mWindows.end()) return false;
    mLastWindow = size_t(found - mWindows.begin());
  }
  const sWindow& w = mWindows[mLastWindow];
  physical = w.mPhysical + (at - w.mStart);
  return true;
}

// An address in no window returns false, which leaves the store to proceed as an ordinary one.
// Translate releases mLock before Store runs, since Store takes it again itself.
bool cSimulatedBrindelBoard::Store32(volatile void* address, uint32_t value) {
  uint64_t physical = 0;
  return Translate(address, physical) && Store(physical, value, 32);
}

bool cSimulatedBrindelBoard::Store64(volatile void* address, uint64_t value) {
  uint64_t physical = 0;
  return Translate(address, physical) && Store(physical, value, 64);
}

// Returns true when the store has been dealt with and must not reach memory, false when the value
// should still be written there. Most branches only observe the store and return false.
bool cSimulatedBrindelBoard::Store(uint64_t physical, uint64_t value, int width) {
  (void)width;
  for (const sDSPWindows& w : DSP_WINDOWS) {
    const bool inDSP = (w.mConstants && physical >= w.mConstants && physical < w.mConstants + CONSTANTS_BYTES) ||
                       (physical >= w.mCoefficients && physical < w.mCoefficients + 8ull * w.mCoefficientWords) ||
                       (physical >= w.mProgram && physical < w.mProgram + 8ull * w.mProgramWords) ||
                       (physical >= w.mMicrocode && physical < w.mMicrocode + MICROCODE_BYTES);
    if (inDSP) return StoreDSP(physical, value);
  }
  if (mRouterRecord && physical >= ROUTER_MAP && physical < ROUTER_COEFFICIENTS + ROUTER_COEFFICIENT_BYTES &&
      physical % 8 == 0) {
    if (physical < ROUTER_MAP + ROUTER_TABLE_BYTES)
      mRouterRecord->WriteMapWord(UWORD((physical - ROUTER_MAP) / 8), uint32_t(value));
    else if (physical >= ROUTER_SEQUENCE && physical < ROUTER_SEQUENCE + ROUTER_TABLE_BYTES)
      mRouterRecord->WriteSequenceWord(UWORD((physical - ROUTER_SEQUENCE) / 8), UWORD(value));
    else if (physical >= ROUTER_COEFFICIENTS)
      mRouterRecord->WriteCoefficient(UWORD((physical - ROUTER_COEFFICIENTS) / 8), uint32_t(value));
    return false;
  }
  if (physical == SPI_REGISTERS + SPI_CONTROL) {
    const uint32_t control = uint32_t(value);
    // A reset is recognised only when the control word is exactly 0x80; a word with further bits
    // set is tested for the start bit instead.
    if (control == SPI_RESET) {
      std::lock_guard<std::mutex> lock(mLock);
      ++mSPIResets;
    } else if (control & SPI_START) {
      // The whole transaction runs inside the store, before the control word lands in memory, so
      // the driver finds the answer ready when its store returns.
      RunSPITransaction(control);
    }
    return false;
  }
  if ((physical == VIDEO_REGISTERS + VIDEO_GO_A || physical == VIDEO_REGISTERS + VIDEO_GO_B) && uint32_t(value) == 1) {
    VideoGo(physical);
    if (mProfile.mVideoTransferMs == 0) {
      // The register is zeroed here and true returned, because letting the store through would put
      // the 1 back and the transfer would look unfinished.
      mMemory.Write32(physical, 0);
      return true;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // Here the 1 is allowed to land, and the worker writes 0 once the time is reached.
    mGoClears[physical] = mNow() + std::chrono::milliseconds(mProfile.mVideoTransferMs);
    return false;
  }
  if (physical >= PS_GPIO + PS_GPIO_OUTPUT_DATA && physical < PS_GPIO + PS_GPIO_OUTPUT_DATA + 4 * PS_GPIO_BANKS) {
    const int bank = int((physical - PS_GPIO - PS_GPIO_OUTPUT_DATA) / 4);
    std::lock_guard<std::mutex> lock(mLock);
    // XOR leaves just the lines whose level differs, so rewriting the same value records nothing.
    const uint32_t changed = mGPIOOutputs[bank] ^ uint32_t(value);
    mGPIOOutputs[bank] = uint32_t(value);
    RecordLines(bank, changed);
    return false;
  }
  // Lets through offsets 0 and 4 of each bank's stride. Offset 0x44 is bank 1 (0x44 / 0x40) with
  // remainder 4, its enable register.
  if (physical >= PS_GPIO + PS_GPIO_DIRECTION && physical < PS_GPIO + PS_GPIO_DIRECTION + PS_GPIO_BANK_STRIDE * PS_GPIO_BANKS &&
      (physical - PS_GPIO - PS_GPIO_DIRECTION) % PS_GPIO_BANK_STRIDE <= 4 && physical % 4 == 0) {
    const uint64_t at = physical - PS_GPIO - PS_GPIO_DIRECTION;
    const int bank = int(at / PS_GPIO_BANK_STRIDE);
    std::lock_guard<std::mutex> lock(mLock);
    const uint32_t drivenBefore = mGPIODirections[bank] & mGPIOEnables[bank];
    (at % PS_GPIO_BANK_STRIDE == 0 ? mGPIODirections : mGPIOEnables)[bank] = uint32_t(value);
    const uint32_t drivenNow = mGPIODirections[bank] & mGPIOEnables[bank];
    // A line that becomes driven shows its latched level from then on, so it is recorded although
    // the output register did not change.
    RecordLines(bank, drivenNow & ~drivenBefore);
    return false;
  }
  if (physical >= DELAY_MEMORY && physical < DELAY_MEMORY + 8 * DELAY_WORDS && physical % 8 == 0) {
    StoreDelayWord(ULONG((physical - DELAY_MEMORY) / 8), value);
    return false;
  }
  return false;
}

// Needs mLock held by the caller. A line is reported only if it is both changed and driven:
// changed 0x9 with driven 0x8 reports bit 3 alone. Bits for which mGPIOLineOf returns false are
// skipped.
void cSimulatedBrindelBoard::RecordLines(int bank, uint32_t changed) {
  if (!mLineRecord || !mGPIOLineOf) return;
  const uint32_t driven = mGPIODirections[bank] & mGPIOEnables[bank];
  for (int bit = 0; bit < 32; ++bit) {
    ULONG line = 0;
    if (!((changed & driven) >> bit & 1) || !mGPIOLineOf(bank, bit, line)) continue;
    mLineRecord->SetGPOState(eHWGPIOIdents(line), (mGPIOOutputs[bank] >> bit) & 1);
  }
}

void cSimulatedBrindelBoard::StoreDelayWord(ULONG word, uint64_t value) {
  const ULONG stored = ULONG(value & 0xFFFFFFFFu);
  if (!mDelayRecord || stored == 0) return;
  const UWORD line = UWORD(word < 32 ? word : 64 + (word - 32));
  // The record may flush the held DSP run, which takes the lock: it is not held here.
  FlushRun();
  // Memory holds the amount plus one, so 101 is recorded as 100; 0xFFFF is passed on unchanged. A
  // stored 0 was already ignored above.
  mDelayRecord->WriteDelayAmount(line, stored == 0xFFFF ? stored : stored - 1);
}

// Either pointer may be null, which turns that recording off. Lines driven earlier are not
// replayed into a new record.
void cSimulatedBrindelBoard::SetLineRecords(cSimulatedGPIODriver* lines, cSimulatedFPGADelayUnit* delays) {
  std::lock_guard<std::mutex> lock(mLock);
  mLineRecord = lines;
  mDelayRecord = delays;
}

// The function is called with mLock held, so it must not call back into board methods that lock.
void cSimulatedBrindelBoard::SetGPIOLines(tGPIOLineOf lineOf) {
  std::lock_guard<std::mutex> lock(mLock);
  mGPIOLineOf = std::move(lineOf);
}

// Only the constants window returns true; program, microcode and coefficient words also go to
// memory, where they can be read back. Words are recorded at 8-byte boundaries only.
bool cSimulatedBrindelBoard::StoreDSP(uint64_t physical, uint64_t value) {
  const ULONG low = ULONG(value & 0xFFFFFFFFu);
  for (const sDSPWindows& w : DSP_WINDOWS) {
    if (w.mConstants && physical >= w.mConstants && physical < w.mConstants + CONSTANTS_BYTES) {
      // Constants are taken, never stored: memory holds the meter side.
      if ((physical - w.mConstants) % 8 != 0) return true;
      const ULONG word = ULONG((physical - w.mConstants) / 8);
      std::lock_guard<std::mutex> lock(mLock);
      if (word == METERING_TOGGLE_WORD && low == 1) {
        // Held words were written before the toggle, so they must reach the record before it is
        // counted.
        FlushRunLocked();
        if (mRecord) mRecord->CountMeteringToggle(w.mProcessor);
        return true;
      }
      AddToRun(w.mProcessor, UWORD(CONSTANTS_BASE + word), low);
      return true;
    }
    if (physical >= w.mCoefficients && physical < w.mCoefficients + 8ull * w.mCoefficientWords) {
      if ((physical - w.mCoefficients) % 8 != 0) return false;
      std::lock_guard<std::mutex> lock(mLock);
      AddToRun(w.mProcessor, UWORD((physical - w.mCoefficients) / 8), low);
      return false;
    }
    if (physical >= w.mProgram && physical < w.mProgram + 8ull * w.mProgramWords) {
      if ((physical - w.mProgram) % 8 != 0) return false;
      std::lock_guard<std::mutex> lock(mLock);
      // Flushed first so the record sees this thread's coefficients and program words in the order
      // they were written.
      FlushRunLocked();
      if (mRecord) mRecord->RecordProgramWord(w.mProcessor, ULONG((physical - w.mProgram) / 8), value, w.mProgramWords);
      return false;
    }
    if (physical >= w.mMicrocode && physical < w.mMicrocode + MICROCODE_BYTES) {
      if ((physical - w.mMicrocode) % 8 != 0) return false;
      std::lock_guard<std::mutex> lock(mLock);
      FlushRunLocked();
      if (mRecord) mRecord->RecordMicrocodeWord(w.mProcessor, ULONG((physical - w.mMicrocode) / 8), low);
      return false;
    }
  }
  return false;
}

// Gathers consecutive words into one command; the caller holds mLock. Writes to 0x10, 0x11 and
// 0x12 form one run, and a following write to 0x20 sends those three and starts anew. Each thread
// has its own run, so interleaved writers do not break up each other's blocks.
void cSimulatedBrindelBoard::AddToRun(eFPGAProcessors processor, UWORD address, ULONG word) {
  sRun& run = mRuns[std::this_thread::get_id()];
  if (!run.mWords.empty() && (processor != run.mProcessor || address != UWORD(run.mAddress + run.mWords.size())))
    FlushLocked(run);
  if (run.mWords.empty()) {
    run.mProcessor = processor;
    run.mAddress = address;
  }
  run.mWords.push_back(word);
  if (run.mWords.size() >= MAX_RUN) FlushLocked(run);
}

// The words are cleared even without a record, so a run cannot grow past MAX_RUN.
void cSimulatedBrindelBoard::FlushLocked(sRun& run) {
  if (run.mWords.empty()) return;
  if (mRecord) mRecord->Apply(run.mProcessor, run.mAddress, run.mWords.data(), UBYTE(run.mWords.size()));
  run.mWords.clear();
}

void cSimulatedBrindelBoard::FlushRunLocked() {
  // find is used instead of the index operator, so a thread that wrote no words gets no empty
  // entry.
  const auto run = mRuns.find(std::this_thread::get_id());
  if (run != mRuns.end()) FlushLocked(run->second);
}

void cSimulatedBrindelBoard::FlushRun() {
  std::lock_guard<std::mutex> lock(mLock);
  FlushRunLocked();
}

// Covers every thread's run, for use at closing and when the record asks. Order holds within a
// thread, not between threads.
void cSimulatedBrindelBoard::FlushAllRuns() {
  std::lock_guard<std::mutex> lock(mLock);
  for (auto& run : mRuns) FlushLocked(run.second);
}

// Length, clock and chip-select mask are read back from memory, so the driver must have stored
// them before the control word that starts the transaction.
void cSimulatedBrindelBoard::RunSPITransaction(uint32_t control) {
  const uint32_t length = mMemory.Read32(SPI_REGISTERS + SPI_LENGTH);
  const uint32_t select = mMemory.Read32(SPI_REGISTERS + SPI_CLOCK_SELECT);
  const uint32_t mask = mMemory.Read32(SPI_REGISTERS + SPI_CHIP_SELECT_MASK);
  const bool readOnly = (control & SPI_READ_ONLY) != 0;
  const bool writeOnly = (control & SPI_WRITE_ONLY) != 0;
  // Limits the buffers to the 4 MiB transmit window however large the length register is.
  const uint32_t count = std::min(length, SPI_TRANSMIT_BYTES);

  sSimulatedSPIRequest request;
  request.mChipSelect = 0;
  request.mClockKHz = ClockOfSelect(select);
  // Moves control bits 5, 6, 3 and 4 to request bits 0 to 3. Control 0x32 (start, write-only, mode
  // A) becomes 1 + 8 = 9.
  request.mFlags = UBYTE(((control & SPI_MODE_A) ? 1 : 0) | ((control & SPI_MODE_B) ? 2 : 0) | (readOnly ? 4 : 0) |
                         (writeOnly ? 8 : 0));
  request.mOut.assign(count, 0);
  // For a read-only transfer the bytes out stay zero and the transmit buffer is not consulted.
  if (!readOnly && count > 0) mMemory.Read(SPI_TRANSMIT_BUFFER, request.mOut.data(), count);

  std::vector<UBYTE> in(count, 0xFF);
  ULONG chipSelect = 0;
  if (ChipSelectOfMask(mask, chipSelect)) {
    request.mChipSelect = chipSelect;
    if (mSPI) mSPI->Transact(request, in);
  } else {
    ERR_TRACE("Simulated board: SPI transaction with chip-select mask 0x%08X", unsigned(mask));
  }
  // A write-only transfer leaves the receive buffer as it was. Otherwise at most 512 bytes are
  // delivered, all 0xFF when the mask is unknown.
  if (!writeOnly && !in.empty())
    mMemory.Write(SPI_RECEIVE_BUFFER, in.data(), std::min<size_t>(in.size(), SPI_RECEIVE_BYTES));

  // The lock is taken only now, so the device models above run without it. Each mask, known or
  // not, keeps its count and its latest transaction; mLength is the register value before the
  // limit.
  std::lock_guard<std::mutex> lock(mLock);
  sSPIRecord& record = mSPIRecords[mask];
  ++record.mCount;
  record.mLength = length;
  record.mClockSelect = select;
  record.mControl = control;
  record.mOut = request.mOut;
  record.mIn = in;
}

void cSimulatedBrindelBoard::VideoGo(uint64_t goRegister) {
  const uint64_t slot = VIDEO_REGISTERS + (goRegister == VIDEO_REGISTERS + VIDEO_GO_A ? VIDEO_SLOT_A : VIDEO_SLOT_B);
  const uint32_t left = mMemory.Read32(slot + 0x00);
  const uint32_t right = mMemory.Read32(slot + 0x08);
  const uint32_t top = mMemory.Read32(slot + 0x10);
  const uint32_t bottom = mMemory.Read32(slot + 0x18);
  // These bounds protect the copy into mLCD below. A refused rectangle is not counted as a
  // transfer.
  if (left > right || top > bottom || right >= uint32_t(LCD_WIDTH) || bottom >= uint32_t(LCD_HEIGHT)) {
    ERR_TRACE("Simulated board: screen rectangle %u,%u - %u,%u outside the screen", unsigned(left), unsigned(top),
              unsigned(right), unsigned(bottom));
    return;
  }
  // Both edges are included: left 10 and right 19 make 10 pixels.
  const size_t width = right - left + 1;
  std::vector<uint32_t> row(width);
  {
    std::lock_guard<std::mutex> lock(mLock);
    for (uint32_t y = top; y <= bottom; ++y) {
      // Frame memory has 256 pixels of 4 bytes per row, while mLCD uses LCD_WIDTH. Row 2, column
      // 10 is pixel 522, byte 2088.
      mMemory.Read(FRAME_MEMORY + (uint64_t(y) * 256 + left) * 4, row.data(), width * 4);
      std::copy(row.begin(), row.end(), mLCD.begin() + y * LCD_WIDTH + left);
    }
    ++mVideoTransfers;
  }
  // Called after the block above has released mLock, because it locks again.
  WriteLCDRows(int(top), int(bottom));
}

// Rewrites whole rows, not just the changed columns, so the file needs a single seek and write.
// The pixels are copied under the lock and the file is written without it.
void cSimulatedBrindelBoard::WriteLCDRows(int top, int bottom) {
  QByteArray rows;
  {
    std::lock_guard<std::mutex> lock(mLock);
    rows.reserve((bottom - top + 1) * LCD_WIDTH * 3);
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < LCD_WIDTH; ++x) {
        const uint32_t pixel = mLCD[size_t(y) * LCD_WIDTH + x];
        // Red, green, blue from the low 24 bits: 0x00112233 gives bytes 11, 22, 33 in hex.
        rows.append(char((pixel >> 16) & 0xFF));
        rows.append(char((pixel >> 8) & 0xFF));
        rows.append(char(pixel & 0xFF));
      }
  }
  QFile lcd(mDirectory + QLatin1String(LCD_FILE_NAME));
  // ReadWrite keeps the rows outside this range; WriteOnly alone would truncate the file.
  if (!lcd.open(QIODevice::ReadWrite) || !lcd.seek(qint64(top) * LCD_WIDTH * 3) || lcd.write(rows) != rows.size())
    ERR_TRACE("Simulated board: could not write %s", lcd.fileName().toLocal8Bit().constData());
}

void cSimulatedBrindelBoard::SetClock(std::function<tClock::time_point()> now) {
  std::lock_guard<std::mutex> lock(mLock);
  mNow = std::move(now);
  // Restarting from the new clock keeps the next step from measuring the distance between two
  // unrelated clocks.
  mLastStep = mNow();
  mPendingFrames = 0;
}

void cSimulatedBrindelBoard::Work() {
  std::unique_lock<std::mutex> lock(mLock);
  while (!mStop) {
    // The lock is released during the wait and held for the rest of each step. An early or late
    // wake does no harm, since the step uses elapsed time and not a count of wakes.
    mWake.wait_for(lock, std::chrono::milliseconds(2));
    if (mStop) break;
    const tClock::time_point now = mNow();
    for (auto it = mGoClears.begin(); it != mGoClears.end();) {
      if (it->second <= now) {
        mMemory.Write32(it->first, 0);
        it = mGoClears.erase(it);
      } else {
        ++it;
      }
    }
    const double seconds = std::chrono::duration<double>(now - mLastStep).count();
    mLastStep = now;
    const uint32_t enable = mMemory.Read32(CLOCK_CONTROL + PLAYBACK_ENABLE);
    const uint32_t ratio = mMemory.Read32(CLOCK_CONTROL + PLAYBACK_RATIO);
    if (enable != 1 || ratio == 0) {
      // mLastStep has already moved on, so time spent stopped is not played back when the stream
      // is enabled again.
      mPendingFrames = 0;
      continue;
    }
    // A ratio of 4194304 gives 96000 frames a second, so 2 ms adds 192 frames; twice the ratio
    // gives half as many. The fraction left after taking whole frames carries over to the next
    // step.
    mPendingFrames += seconds * 96000.0 * 4194304.0 / double(ratio);
    const uint64_t frames = uint64_t(mPendingFrames);
    if (frames == 0) continue;
    mPendingFrames -= double(frames);
    const uint32_t mask = mMemory.Read32(CLOCK_CONTROL + PLAYBACK_OFFSET_MASK);
    const uint32_t offset = mMemory.Read32(CLOCK_CONTROL + PLAYBACK_READ_OFFSET);
    // A frame is 8 bytes and the mask wraps the ring: with mask 0xFFF, offset 0xFF8 plus two
    // frames is 0x1008, which becomes 0x008.
    mMemory.Write32(CLOCK_CONTROL + PLAYBACK_READ_OFFSET, uint32_t((offset + frames * 8) & mask));
    // Capture gets the offset from before the step, where the frames just passed begin. It runs
    // with mLock held.
    if (mProfile.mCapturePlayback && mMemory.Read32(CLOCK_CONTROL + PLAYBACK_MUTE) == 0) Capture(offset, frames, mask);
  }
}

ULONG cSimulatedBrindelBoard::GetSPIResets() {
  std::lock_guard<std::mutex> lock(mLock);
  return mSPIResets;
}

std::map<uint32_t, cSimulatedBrindelBoard::sSPIRecord> cSimulatedBrindelBoard::GetSPIRecords() {
  std::lock_guard<std::mutex> lock(mLock);
  return mSPIRecords;
}

std::vector<std::vector<UBYTE>> cSimulatedBrindelBoard::GetPreampFrames() { return mBoardIdentifier->GetPreampFrames(); }

std::vector<uint32_t> cSimulatedBrindelBoard::GetLCDImage() {
  std::lock_guard<std::mutex> lock(mLock);
  return mLCD;
}

ULONG cSimulatedBrindelBoard::GetVideoTransfers() {
  std::lock_guard<std::mutex> lock(mLock);
  return mVideoTransfers;
}

uint32_t cSimulatedBrindelBoard::GetGPIOOutputs(int bank) {
  std::lock_guard<std::mutex> lock(mLock);
  // A bank outside the array reads as 0.
  return bank >= 0 && bank < PS_GPIO_BANKS ? mGPIOOutputs[bank] : 0;
}

// Writes straight to memory, past the store observer, so the values are not taken for DSP
// commands. Address 0xE3FF takes one value; two would pass the 1024 words and are refused whole. A
// processor without a constants window also gives false.
bool cSimulatedBrindelBoard::SetMeters(eFPGAProcessors processor, UWORD address, const std::vector<ULONG>& values) {
  if (address < CONSTANTS_BASE || ULONG(address - CONSTANTS_BASE) + values.size() > CONSTANTS_BYTES / 8) return false;
  for (const sDSPWindows& w : DSP_WINDOWS) {
    if (w.mProcessor != processor || !w.mConstants) continue;
    for (size_t i = 0; i < values.size(); ++i)
      mMemory.Write32(w.mConstants + 8 * (address - CONSTANTS_BASE + i), values[i]);
    return true;
  }
  return false;
}

void cSimulatedBrindelBoard::Capture(uint32_t from, uint64_t frames, uint32_t mask) {
  // The frames passed, read from the ring as the FPGA reads them.
  QByteArray data;
  // At most 96000 frames are written per step, so a large jump of the clock cannot demand a huge
  // buffer; frames beyond that are left out.
  data.resize(int(std::min<uint64_t>(frames, 96000) * 8));
  for (int i = 0; i < data.size(); i += 8) {
    // Wraps like the read offset, then rounds down to a frame boundary.
    const uint32_t at = uint32_t((from + uint32_t(i)) & mask) & ~7u;
    mMemory.Read(PLAYBACK_BUFFER + at, data.data() + i, 8);
  }
  QFile wav(mDirectory + QLatin1String(PLAYBACK_FILE_NAME));
  if (!wav.open(QIODevice::ReadWrite)) return;
  // The first capture empties a file left by an earlier run; later ones extend it.
  if (mCapturedBytes == 0) wav.resize(0);
  mCapturedBytes += uint32_t(data.size());
  // RIFF header: PCM, 2 channels, 96000 frames a second, 32-bit containers.
  auto le = [](uint32_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
    return out;
  };
  // The header is 44 bytes and is rewritten on every capture because both sizes grow. With 800
  // bytes captured so far, the RIFF size is 836 and the data size 800.
  const QByteArray header = "RIFF" + le(36 + mCapturedBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                            le(96000, 4) + le(96000 * 8, 4) + le(8, 2) + le(32, 2) + "data" + le(mCapturedBytes, 4);
  wav.seek(0);
  wav.write(header);
  // Moves from the end of the header to the end of the file, so the new frames follow those
  // already there.
  wav.seek(wav.size() < header.size() ? header.size() : wav.size());
  wav.write(data);
}
