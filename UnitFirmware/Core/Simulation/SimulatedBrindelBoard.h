#pragma once
// Device model of the 32/16-channel board behind "/dev/mem": a sparse file
// "<data root>/sim/physmem.bin" whose offsets are physical addresses, so the unit's
// register windows map it as they map the device, and windows sharing a page alias.
// The model installs the store observer of the register access helpers and keeps one
// range table of the windows the mapper reports. Stores it handles:
//   SPI control (0x81000008): bit 1 runs the whole transaction at once (transmit buffer
//     0x20000000, receive buffer 0x20400000); 0x80 is a reset, counted
//   DSP constants windows: consumed into the DSP record (memory keeps the meter side);
//     a store of 1 to word 0x300 is the metering toggle, counted and not logged
//   DSP coefficient, program and microcode windows: memory and the DSP record
//   router windows (map 0x80000000, sequence 0x80040000, coefficients 0x80060000):
//     memory and the router record
//   screen go registers (0x80140008, 0x80140010): the rectangle is copied to the LCD
//     image and "<data root>/sim/lcd.rgb"; go reads 0 then, or after the profile's time
//   processor-system GPIO output data (0xE000A040 + 4 x bank): the output bits, kept;
//     with a line map, a driven line (direction and output enable set) goes to the line
//     record when it is enabled and when its bit changes
//   delay memory (0x80300000, 64 words): words 0-31 are delay lines 0-31, words 32-63
//     lines 64-95; the amount (word - 1, 0xFFFF as it is) goes to the delay record
// Everything else is plain memory. A worker thread advances the playback read offset
// and, with the profile's capture flag, appends the frames it passes while the stream is
// not muted to "<data root>/sim/playback.wav" (stereo, 96 kHz, 32-bit containers).
// Tests read and write the file with pread/pwrite at physical offsets.
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Board/HardwareAccess.h"
#include "Board/RouterDevice.h"
#include "SimulatedBoardDrivers.h"
#include "SimulatedBoardProfile.h"
#include "SimulatedDSPRecord.h"

// The physical address space as a file (or, when the file system refuses the size, an
// anonymous memory file).
class cSimulatedPhysicalMemory {
public:
  static const uint64_t SIZE = 0xE000B000ull;  // end of the processor-system GPIO page
  static const char* const FILE_NAME;         // "physmem.bin"

  ~cSimulatedPhysicalMemory() { Close(); }
  // Creates or truncates the file; false when neither it nor the fallback can be had.
  bool Open(const QString& path);
  void Close();
  int Descriptor() const { return mDescriptor; }
  bool IsFallback() const { return mFallback; }

  uint32_t Read32(uint64_t physical) const;
  uint64_t Read64(uint64_t physical) const;
  void Write32(uint64_t physical, uint32_t value);
  void Write64(uint64_t physical, uint64_t value);
  void Read(uint64_t physical, void* to, size_t length) const;
  void Write(uint64_t physical, const void* from, size_t length);

private:
  int mDescriptor = -1;
  bool mFallback = false;
};

class cSimulatedBrindelBoard : public cHardwareStoreObserver {
public:
  static const char* const MEMORY_DEVICE;  // "/dev/mem"
  static const char* const LCD_FILE_NAME;  // "lcd.rgb"
  static const char* const PLAYBACK_FILE_NAME;  // "playback.wav"
  static const uint64_t PLAYBACK_BUFFER = 0x20420200;
  static const int LCD_WIDTH = 160;
  static const int LCD_HEIGHT = 128;

  // Physical addresses the model handles.
  static const uint64_t SPI_REGISTERS = 0x81000000;
  static const uint64_t SPI_TRANSMIT_BUFFER = 0x20000000;
  static const uint64_t SPI_RECEIVE_BUFFER = 0x20400000;
  static const uint64_t VIDEO_REGISTERS = 0x80140000;
  static const uint64_t FRAME_MEMORY = 0x20400200;
  static const uint64_t CLOCK_CONTROL = 0x80280000;
  static const uint64_t PS_GPIO = 0xE000A000;
  static const uint64_t DELAY_MEMORY = 0x80300000;
  static const int DELAY_WORDS = 64;

  // Chip-select masks of the SPI controller and the chip selects they stand for.
  static bool ChipSelectOfMask(uint32_t mask, ULONG& chipSelect);
  // The lowest clock in kHz of a clock select.
  static UWORD ClockOfSelect(uint32_t select);

  struct sSPIRecord {
    ULONG mCount = 0;
    uint32_t mLength = 0;
    uint32_t mClockSelect = 0;
    uint32_t mControl = 0;
    std::vector<UBYTE> mOut;
    std::vector<UBYTE> mIn;
  };

  // record and spi must outlive the model.
  cSimulatedBrindelBoard(const sSimulatedBoardProfile& profile, cSimulatedDSPRecord* record,
                         cSimulatedSPIMaster* spi, const QString& simulationDirectory);
  ~cSimulatedBrindelBoard() override;
  cSimulatedBrindelBoard(const cSimulatedBrindelBoard&) = delete;
  cSimulatedBrindelBoard& operator=(const cSimulatedBrindelBoard&) = delete;

  // Creates the memory with its start values, registers the board's own SPI devices,
  // installs the observer and enters "/dev/mem" in the device table (unless the profile
  // leaves it out), starts the worker. Close undoes it all.
  bool Open();
  void Close();

  cSimulatedPhysicalMemory& Memory() { return mMemory; }
  // Where the words stored into the router windows are also recorded (before Open).
  void SetRouterRecord(cRouterDevice* router) { mRouterRecord = router; }
  // Where board lines and delay amounts are recorded (before Open); either may be null.
  void SetLineRecords(cSimulatedGPIODriver* lines, cSimulatedFPGADelayUnit* delays);
  // The board line of a processor-system GPIO bit (false: none), from the unit's own
  // line table; until it is set no line is recorded.
  typedef std::function<bool(int bank, int bit, ULONG& line)> tGPIOLineOf;
  void SetGPIOLines(tGPIOLineOf lineOf);
  // Physical address of a virtual one inside a reported window; false outside them.
  bool Translate(const volatile void* address, uint64_t& physical);

  // Inspection, any thread.
  ULONG GetSPIResets();
  std::map<uint32_t, sSPIRecord> GetSPIRecords();  // per chip-select mask
  std::vector<std::vector<UBYTE>> GetPreampFrames();
  std::vector<uint32_t> GetLCDImage();  // 160 x 128 pixel values, row by row
  ULONG GetVideoTransfers();
  uint32_t GetGPIOOutputs(int bank);
  // Raw meter values of a processor with a constants window: the low 32 bits of constants
  // words address - 0xE000 onward; false (nothing set) outside the window.
  bool SetMeters(eFPGAProcessors processor, UWORD address, const std::vector<ULONG>& values);
  // Hands the calling thread's held DSP run to the record; FlushAllRuns every thread's.
  void FlushRun();
  void FlushAllRuns();
  // The clock the worker reads (the monotonic clock unless a test sets its own); the
  // playback stream advances from this moment of it.
  typedef std::chrono::steady_clock tClock;
  void SetClock(std::function<tClock::time_point()> now);

  // The store observer.
  bool Store32(volatile void* address, uint32_t value) override;
  bool Store64(volatile void* address, uint64_t value) override;
  void Mapped(volatile void* start, size_t length, uint64_t physical) override;
  void Unmapped(volatile void* start, size_t length) override;
  // A DSP command ends: its run goes to the record as one.
  void Barrier() override { FlushRun(); }

private:
  struct sRun {
    eFPGAProcessors mProcessor = FDSP_MIXER;
    UWORD mAddress = 0;
    std::vector<ULONG> mWords;
  };
  struct sWindow {
    uintptr_t mStart;
    size_t mLength;
    uint64_t mPhysical;
  };
  class cBoardIdentifier;

  void WriteStartValues();
  // True when the store is consumed.
  bool Store(uint64_t physical, uint64_t value, int width);
  bool StoreDSP(uint64_t physical, uint64_t value);
  void RunSPITransaction(uint32_t control);
  void VideoGo(uint64_t goRegister);
  void WriteLCDRows(int top, int bottom);
  void AddToRun(eFPGAProcessors processor, UWORD address, ULONG word);
  void FlushRunLocked();
  // Hands run to the record when it holds words, and empties it.
  void FlushLocked(sRun& run);
  // Records the driven lines of bank whose output bit is in changed (with the lock).
  void RecordLines(int bank, uint32_t changed);
  void StoreDelayWord(ULONG word, uint64_t value);
  void Work();
  void Capture(uint32_t from, uint64_t frames, uint32_t mask);

  sSimulatedBoardProfile mProfile;
  cSimulatedDSPRecord* mRecord;
  cRouterDevice* mRouterRecord = nullptr;
  cSimulatedSPIMaster* mSPI;
  QString mDirectory;
  cSimulatedPhysicalMemory mMemory;
  std::unique_ptr<cBoardIdentifier> mBoardIdentifier;
  bool mOpen = false;

  std::mutex mLock;  // everything below
  std::vector<sWindow> mWindows;
  // The window the last store fell in: screen and playback stores come in long rows.
  size_t mLastWindow = 0;
  ULONG mSPIResets = 0;
  std::map<uint32_t, sSPIRecord> mSPIRecords;
  std::vector<UBYTE> mOut;
  std::vector<uint32_t> mLCD;
  ULONG mVideoTransfers = 0;
  uint32_t mGPIOOutputs[4] = {};
  uint32_t mGPIODirections[4] = {};
  uint32_t mGPIOEnables[4] = {};
  tGPIOLineOf mGPIOLineOf;
  cSimulatedGPIODriver* mLineRecord = nullptr;
  cSimulatedFPGADelayUnit* mDelayRecord = nullptr;
  // The DSP runs held until a store breaks them, one per storing thread (empty between
  // runs): the metering toggle of the tick thread never splits another thread's command.
  std::map<std::thread::id, sRun> mRuns;
  // Go registers to clear at a time, and the playback clock.
  std::map<uint64_t, std::chrono::steady_clock::time_point> mGoClears;
  std::function<tClock::time_point()> mNow = [] { return tClock::now(); };
  tClock::time_point mLastStep;
  double mPendingFrames = 0;

  uint32_t mCapturedBytes = 0;
  std::thread mWorker;
  std::condition_variable mWake;
  bool mStop = false;
};
