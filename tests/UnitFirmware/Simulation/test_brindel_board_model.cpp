// The 32/16-channel board model: the physical-memory file behind "/dev/mem", mapped page
// by page as the unit maps it, with the store observer handling SPI, DSP and screen
// registers synchronously.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "Board/HardwareAccess.h"
#include "Board/HardwareDevice.h"
#include "Simulation/SimulatedBrindelBoard.h"

namespace {

// A mapping of the board's memory as the unit's mapper makes it: whole pages from the
// page holding the address, reported to the observer.
struct sWindow {
  // Start of the mapping, a page boundary rather than the requested address. Stop() needs this
  // pointer together with mLength to undo the mapping.
  volatile uint8_t* mPage = nullptr;
  size_t mLength = 0;
  uint64_t mOffset = 0;  // of the address in the page
  // Offsets count from the requested physical address. With 4096-byte pages, Map(0x80280058, 8)
  // gives mOffset 0x58, so At(0) is 0x58 bytes into the page. Nothing checks the offset against
  // mLength.
  volatile void* At(uint64_t offset) const { return mPage + mOffset + offset; }
};

// Fixture with a fresh temporary directory, DSP record, SPI master and opened board model for each
// test. A test that needs another profile calls Stop() and then Start() with it; the directory,
// record and SPI master live on across that.
class BrindelBoardModel : public ::testing::Test {
protected:
  void SetUp() override { Start(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16)); }
  void TearDown() override { Stop(); }

  // The model is opened before "/dev/mem", so that the path leads to its simulated memory file.
  // mDevice is not checked here because one test expects the open to fail.
  void Start(const sSimulatedBoardProfile& profile) {
    mModel.reset(new cSimulatedBrindelBoard(profile, &mRecord, &mSPI, mRoot.path() + "/sim/"));
    ASSERT_TRUE(mModel->Open());
    mDevice = OpenHardwareDevice("/dev/mem", O_RDWR | O_SYNC);
  }
  // May run more than once: a test calls it before its own Start() and TearDown() calls it again.
  // Clearing mWindows, mDevice and mModel makes the second call do nothing.
  void Stop() {
    for (const sWindow& w : mWindows) {
      // The observer hears of the unmapping while the range is still valid; after munmap the
      // system may hand the same addresses to another mapping.
      HwReportUnmapping(w.mPage, w.mLength);
      munmap(const_cast<uint8_t*>(w.mPage), w.mLength);
    }
    mWindows.clear();
    if (mDevice >= 0) ::close(mDevice);
    mDevice = -1;
    if (mModel) mModel->Close();
    mModel.reset();
  }

  // Each call makes a new mapping that lives until Stop(). With 4096-byte pages, 0x20420200 and
  // size 0x8000 give base 0x20420000 and offset 0x200; 0x8200 bytes rounded up to whole pages make
  // a length of 0x9000.
  sWindow Map(uint64_t physical, size_t size) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    // The mask works because a page size is a power of two, and mmap needs a file offset on a page
    // boundary.
    const uint64_t base = physical & ~(page - 1);
    const size_t length = size_t((physical - base + size + page - 1) / page * page);
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mDevice, off_t(base));
    EXPECT_NE(MAP_FAILED, mapped);
    sWindow w{static_cast<volatile uint8_t*>(mapped), length, physical - base};
    // A store reaches the observer with its virtual address only, so this report is what ties that
    // address to a physical register.
    HwReportMapping(w.mPage, length, base);
    mWindows.push_back(w);
    return w;
  }

  // Reads through the file descriptor, past all mappings and access helpers, so it shows what the
  // memory file itself holds.
  uint32_t Peek32(uint64_t physical) {
    uint32_t value = 0;
    EXPECT_EQ(4, pread(mModel->Memory().Descriptor(), &value, 4, off_t(physical)));
    return value;
  }
  // Writes to the file without the Hw helpers, so the observer sees no store. That lets a test
  // plant values, such as meters, that the model would otherwise take as a store by the unit.
  void Poke(uint64_t physical, const void* bytes, size_t length) {
    EXPECT_EQ(ssize_t(length), pwrite(mModel->Memory().Descriptor(), bytes, length, off_t(physical)));
  }
  void Poke32(uint64_t physical, uint32_t value) { Poke(physical, &value, 4); }

  // One transaction as the SPI master writes it.
  std::vector<UBYTE> Transaction(uint32_t mask, uint32_t control, std::vector<UBYTE> out, uint32_t select = 3) {
    sWindow registers = Map(0x81000000, 40);
    sWindow buffers = Map(0x20000000, 0x400200);
    // Data, length, clock select and chip mask all have to be in place before the start bit,
    // because the model runs the transaction on that store.
    HwCopyToDevice(buffers.At(0), out.data(), out.size());
    HwWrite32(registers.At(0x04), uint32_t(out.size()));
    HwWrite32(registers.At(0x00), select);
    HwWrite32(registers.At(0x1C), mask);
    HwWrite32(registers.At(0x0C), 4);
    // Bit 1 is the start bit, raised here and lowered by the next store. The other control bits
    // stay the same in both stores.
    HwWrite32(registers.At(0x08), control | 2);
    HwWrite32(registers.At(0x08), control);
    EXPECT_EQ(0u, HwRead32(registers.At(0x18)) & 1);  // busy read right after the pulse
    // SPI moves a byte in for each byte out, so the reply is as long as the request. It lies
    // 0x400000 above the send buffer, at 0x20400000.
    std::vector<UBYTE> in(out.size());
    HwCopyFromDevice(in.data(), buffers.At(0x400000), in.size());
    return in;
  }

  // The model is given pointers to the record and the SPI master. They are declared before it and
  // therefore outlive it.
  QTemporaryDir mRoot;
  cSimulatedDSPRecord mRecord{32, 32, 64};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedBrindelBoard> mModel;
  int mDevice = -1;
  std::vector<sWindow> mWindows;
};

TEST_F(BrindelBoardModel, FileIsThePhysicalAddressSpaceWithStartValues) {
  ASSERT_GE(mDevice, 0);
  struct stat info;
  ASSERT_EQ(0, stat((mRoot.path() + "/sim/physmem.bin").toLocal8Bit().constData(), &info));
  // File offsets equal physical addresses, so the size is one past the last address covered,
  // 0xE000AFFF.
  EXPECT_EQ(off_t(0xE000B000ull), info.st_size);
  // st_blocks counts units of 512 bytes. Under 1 MiB may be allocated although the file is about
  // 3.5 GiB long.
  EXPECT_LT(info.st_blocks * 512, 1 << 20);  // sparse
  EXPECT_FALSE(mModel->Memory().IsFallback());

  const struct {
    uint64_t mAddress;
    uint32_t mValue;
  } starts[] = {{0x80080FF8, 0x0000FFFF}, {0x80280018, 0x80},       {0x80280040, 0x619A1A40},
                {0x80C00000, 2626u << 4}, {0x80C00100, 2626u << 4}, {0x81000018, 0},
                {0x80140008, 0},          {0x80140010, 0}};
  for (const auto& s : starts) {
    EXPECT_EQ(s.mValue, Peek32(s.mAddress)) << std::hex << s.mAddress;
    // The unit sees the same through its window.
    EXPECT_EQ(s.mValue, HwRead32(Map(s.mAddress, 4).At(0))) << std::hex << s.mAddress;
  }
  // Windows sharing a page alias, as on the board; a test's pwrite shows in them.
  const sWindow a = Map(0x80280000, 4096);
  // Both windows begin in the same page, so a.At(0x58) and b.At(0) are two virtual addresses of
  // one byte in the file.
  const sWindow b = Map(0x80280058, 8);
  HwWrite32(a.At(0x58), 0x20420200);
  EXPECT_EQ(0x20420200u, HwRead32(b.At(0)));
  Poke32(0x80280058, 5);
  EXPECT_EQ(5u, HwRead32(a.At(0x58)));
  EXPECT_EQ(0u, nHardwareDevice::RealOpenCount());
}

TEST_F(BrindelBoardModel, SPITransactionRunsOnTheStartStore) {
  // A device model on chip select 7, none on 8.
  struct cEcho : cSimulatedSPIDevice {
    // The reply buffer arrives already sized. Adding one to each byte proves that the reply comes
    // from this device: {1, 2, 3} returns {2, 3, 4}.
    void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
      mSeen = request;
      for (size_t i = 0; i < in.size(); ++i) in[i] = UBYTE(request.mOut[i] + 1);
    }
    sSimulatedSPIRequest mSeen{};
  } echo;
  mSPI.RegisterDevice(7, &echo);

  // A cleared mask bit selects a chip, and the bit position is not the chip select number:
  // 0xFFFFFFFD clears bit 1 for chip select 7, 0xFFFFFBFF clears bit 10 for chip select 8. A
  // select that nothing answers reads as 0xFF for each byte.
  const struct {
    const char* mName;
    uint32_t mMask;
    uint32_t mControl;
    std::vector<UBYTE> mOut;
    std::vector<UBYTE> mIn;
  } cases[] = {
      {"board identifier", 0xFFFFFFEF, 1u << 3, {0x00}, {16}},
      {"model on chip select 7", 0xFFFFFFFD, 1u << 5, {1, 2, 3}, {2, 3, 4}},
      {"no model on chip select 8", 0xFFFFFBFF, 0, {9, 9}, {0xFF, 0xFF}},
      {"no chip selected", 0xFFFFFFFF, 0, {9}, {0xFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mIn, Transaction(c.mMask, c.mControl, c.mOut)) << c.mName;
  EXPECT_EQ(7u, echo.mSeen.mChipSelect);
  // Follows from clock select 3, the default argument of Transaction().
  EXPECT_EQ(12501, echo.mSeen.mClockKHz);
  EXPECT_EQ(1, echo.mSeen.mFlags);  // mode A

  // Write-only frames on chip select 0 are the mic preamplifiers': recorded, nothing
  // copied back.
  sWindow buffers = Map(0x20000000, 0x400200);
  // A known pattern in the receive buffer. Had the write-only frame copied anything back, the
  // check after it would find the pattern changed.
  HwWrite32(buffers.At(0x400000), 0x5A5A5A5A);
  Transaction(0xFFFFFFEF, 1u << 4, {0x37, 0x77});
  EXPECT_EQ(0x5A5A5A5Au, HwRead32(buffers.At(0x400000)));
  // The earlier identifier read used the same mask 0xFFFFFFEF but does not count as a preamplifier
  // frame.
  ASSERT_EQ(1u, mModel->GetPreampFrames().size());
  EXPECT_EQ(std::vector<UBYTE>({0x37, 0x77}), mModel->GetPreampFrames()[0]);

  // Records are kept by mask and hold the latest transaction. Mask 0xFFFFFFEF has seen the
  // identifier read and the preamplifier frame, so its count is 2 and its length is the 2 bytes of
  // the latter.
  const auto records = mModel->GetSPIRecords();
  EXPECT_EQ(2u, records.at(0xFFFFFFEF).mCount);
  EXPECT_EQ(2u, records.at(0xFFFFFFEF).mLength);
  EXPECT_EQ(3u, records.at(0xFFFFFFEF).mClockSelect);
  EXPECT_EQ(std::vector<UBYTE>({1, 2, 3}), records.at(0xFFFFFFFD).mOut);
  EXPECT_EQ(1u, records.count(0xFFFFFFFF));
  // Every transaction is in the one log, with the replies.
  EXPECT_EQ(4u, mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 100).size());
  EXPECT_EQ(std::vector<UBYTE>({2, 3, 4}), mSPI.GetLog(7, 0, 10).at(0).mIn);

  // A reset is counted.
  HwWrite32(Map(0x81000000, 40).At(0x08), 0x80);
  EXPECT_EQ(1u, mModel->GetSPIResets());
  // The SPI master outlives this test's body while echo does not, so the pointer has to be taken
  // out again.
  mSPI.RegisterDevice(7, nullptr);
}

// The busy bit reads as set although no transaction was started. The profile takes effect only
// through a new model, hence the Stop() and Start().
TEST_F(BrindelBoardModel, StuckBusyProfileKeepsBusySet) {
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_16_QUENDLE, 24);
  profile.mSPIBusyStuck = true;
  Start(profile);
  EXPECT_EQ(1u, HwRead32(Map(0x81000000, 40).At(0x18)) & 1);
}

TEST_F(BrindelBoardModel, ConstantsAreTakenIntoTheRecordAndMemoryKeepsMeters) {
  // The meter side of the input processor's constants.
  Poke32(0x80970000 + 8 * 5, 0x123456);
  // Each constant takes 8 bytes. Slot 5 appears in the record as DSP address 0xE005, that is
  // 0xE000 plus the slot number.
  const sWindow constants = Map(0x80970000, 8192);
  HwWrite64(constants.At(8 * 5), 0x77);
  HwWrite64(constants.At(8 * 6), 0x78);
  EXPECT_EQ(0x123456u, HwRead32(constants.At(8 * 5)));  // reads return meters
  // Nothing was planted in slot 6, so the zero shows that the stored 0x78 never reached memory.
  EXPECT_EQ(0u, HwRead32(constants.At(8 * 6)));
  // The metering toggle: counted, not logged.
  for (int i = 0; i < 3; ++i) HwWrite32(constants.At(8 * 0x300), 1);
  // The tests ask for words and the log only after Drain().
  mRecord.Drain();

  EXPECT_EQ(0x77u, mRecord.GetWord(FDSP_INPUT_PROCESSOR, 0xE005));
  EXPECT_EQ(0x78u, mRecord.GetWord(FDSP_INPUT_PROCESSOR, 0xE006));
  EXPECT_FALSE(mRecord.IsWritten(FDSP_INPUT_PROCESSOR, 0xE300));
  EXPECT_EQ(3u, mRecord.GetCounters(FDSP_INPUT_PROCESSOR).mMeteringToggles);
  const auto log = mRecord.GetLog(FDSP_INPUT_PROCESSOR, 0, 100);
  // Five stores leave one entry: the two neighbouring constants form a run of 2, and the three
  // toggles only raise their counter.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0xE005, log[0].mAddress);
  EXPECT_EQ(2, log[0].mCount);
}

TEST_F(BrindelBoardModel, ConsecutiveDSPStoresAreLoggedAsRunsOfAtMostSix) {
  // DSP words lie 8 bytes apart, so word n of a processor is at byte 8 * n of its window.
  const sWindow mix = Map(0x80600000, 8 * 8192);
  const sWindow monitor = Map(0x80380000, 8 * 2048);
  for (int i = 0; i < 8; ++i) HwWrite64(mix.At(8 * (100 + i)), ULONG(1000 + i));  // 6 + 2
  HwWrite64(mix.At(8 * 200), 5);                                                  // a jump cuts
  HwWrite64(monitor.At(8 * 201), 6);                                              // another processor cuts
  HwWrite64(mix.At(8 * 201), 7);  // so 200 and 201 are two runs
  HwWrite64(mix.At(8 * 200), 8);  // a falling address cuts
  mRecord.Drain();

  const auto log = mRecord.GetLog(FDSP_MIX_PROCESSOR, 0, 100);
  // First address and length of each run. Words 100 to 107 split after six into 100 to 105 and 106
  // to 107. Word 201 follows 200 but stands alone because the monitor store came between them.
  const std::vector<std::pair<UWORD, UBYTE>> expected = {{100, 6}, {106, 2}, {200, 1}, {201, 1}, {200, 1}};
  ASSERT_EQ(expected.size(), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(expected[i].first, log[i].mAddress) << i;
    EXPECT_EQ(expected[i].second, log[i].mCount) << i;
  }
  EXPECT_EQ(1005u, log[0].mWords[5]);
  EXPECT_EQ(6u, mRecord.GetWord(FDSP_MONITOR_PROCESSOR, 201));
  // Coefficients stay in memory as well.
  EXPECT_EQ(1007u, HwRead32(mix.At(8 * 107)));
}

TEST_F(BrindelBoardModel, ProgramAndMicrocodeStoresReachTheRecord) {
  const sWindow program = Map(0x80940000, 8 * 512);
  const sWindow microcode = Map(0x80960000, 416);
  std::vector<ULONGLONG> words(512);
  // Bit 47 is set in every word, so a store that lost its upper half would show. Word 7, for
  // example, is 0x0000800000000016.
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0x0000800000000000ull | (i * 3 + 1);
  for (int load = 0; load < 2; ++load)
    for (size_t i = 0; i < words.size(); ++i) HwWrite64(program.At(8 * i), words[i]);
  for (int i = 0; i < 26; ++i) HwWrite64(microcode.At(8 * i), ULONG(i + 1));

  EXPECT_EQ(words, mRecord.GetProgram(FDSP_INPUT_PROCESSOR));
  EXPECT_TRUE(mRecord.CheckProgram(FDSP_INPUT_PROCESSOR, words.data()));
  // Counted per complete pass of 512 words, not per store. Likewise the 26 microcode stores count
  // as one write.
  EXPECT_EQ(2u, mRecord.GetCounters(FDSP_INPUT_PROCESSOR).mProgramLoads);
  EXPECT_EQ(1u, mRecord.GetCounters(FDSP_INPUT_PROCESSOR).mMicrocodeWrites);
  EXPECT_EQ(26u, mRecord.GetMicrocode(FDSP_INPUT_PROCESSOR).size());
  EXPECT_EQ(words[7], HwRead64(program.At(8 * 7)));
}

TEST_F(BrindelBoardModel, ScreenGoCopiesTheRectangleAndClears) {
  const sWindow video = Map(0x80140000, 104);
  // The frame buffer has 256 pixels of 4 bytes to a row although the screen shows 160, so pixel
  // (x, y) is at 4 * (y * 256 + x). 0x20000 bytes hold 128 rows.
  const sWindow frame = Map(0x20400200, 0x20000);
  // A 3 x 2 rectangle at (10, 20) in slot B.
  for (int y = 20; y <= 21; ++y)
    for (int x = 10; x <= 12; ++x) HwWrite32(frame.At(4 * (y * 256 + x)), 0xFF000000u | uint32_t(x << 16 | y << 8 | 7));
  // First and last column, then first and last row, all inclusive. They are stored before go,
  // which starts the copy.
  const uint64_t slotB[] = {10, 12, 20, 21};
  for (int i = 0; i < 4; ++i) HwWrite64(video.At(0x40 + 8 * i), slotB[i]);
  HwWrite64(video.At(0x10), 1);
  EXPECT_EQ(0u, HwRead32(video.At(0x10)));  // the transfer is done at once
  EXPECT_EQ(1u, mModel->GetVideoTransfers());

  const std::vector<uint32_t> lcd = mModel->GetLCDImage();
  // Pixel (11, 21) carries its own position: 0x0B is 11 and 0x15 is 21. Column 13, just right of
  // the rectangle, must stay zero.
  EXPECT_EQ(0xFF0B1507u, lcd[21 * 160 + 11]);
  EXPECT_EQ(0u, lcd[21 * 160 + 13]);
  QFile file(mRoot.path() + "/sim/lcd.rgb");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray rgb = file.readAll();
  ASSERT_EQ(160 * 128 * 3, rgb.size());
  // The file holds three bytes a pixel, without the top byte of the 32-bit value. Six bytes
  // further on is column 13 again.
  const int at = (21 * 160 + 11) * 3;
  EXPECT_EQ(QByteArray("\x0B\x15\x07", 3), rgb.mid(at, 3));
  EXPECT_EQ(QByteArray(3, '\0'), rgb.mid(at + 6, 3));

  // A rectangle off the screen is refused; go still clears.
  const uint64_t bad[] = {150, 170, 0, 0};
  // Columns 150 to 170 run past the last one, 159. These are the other slot's registers, at 0x20
  // with go at 0x08.
  for (int i = 0; i < 4; ++i) HwWrite64(video.At(0x20 + 8 * i), bad[i]);
  HwWrite64(video.At(0x08), 1);
  EXPECT_EQ(1u, mModel->GetVideoTransfers());
}

TEST_F(BrindelBoardModel, TransferTimeKeepsGoSetUntilItPasses) {
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
  profile.mVideoTransferMs = 50;
  Start(profile);
  const sWindow video = Map(0x80140000, 104);
  HwWrite64(video.At(0x08), 1);
  EXPECT_EQ(1u, HwRead32(video.At(0x08)));
  EXPECT_EQ(0u, HwRead32(video.At(0x10)));  // slot B free meanwhile
  QElapsedTimer timer;
  timer.start();
  while (HwRead32(video.At(0x08)) != 0 && timer.elapsed() < 5000) QThread::msleep(5);
  // The polling loop gives up after 5 seconds, so a go bit that never clears fails here instead of
  // hanging the test.
  EXPECT_EQ(0u, HwRead32(video.At(0x08)));
}

TEST_F(BrindelBoardModel, PlaybackReadOffsetAdvancesWithinItsMask) {
  const sWindow clock = Map(0x80280000, 4096);
  // The mask makes a ring of 32768 bytes, or 4096 frames of 8 bytes. At 96000 frames a second one
  // lap takes about 43 ms.
  HwWrite32(clock.At(0x60), 0x7FFF);
  HwWrite32(clock.At(0x50), 4194304);  // 96000 frames a second
  HwWrite32(clock.At(0x70), 1);
  QElapsedTimer timer;
  timer.start();
  while (HwRead32(clock.At(0x78)) == 0 && timer.elapsed() < 5000) QThread::msleep(2);
  const uint32_t offset = HwRead32(clock.At(0x78));
  EXPECT_NE(0u, offset);
  EXPECT_EQ(0u, offset & ~0x7FFFu);
  EXPECT_EQ(0u, offset % 8);
  // Disabled, it stays.
  HwWrite32(clock.At(0x70), 0);
  // Gives the model time to notice the disable before the first reading. Without it, a last
  // advance between the two readings would fail the comparison.
  QThread::msleep(20);
  const uint32_t stopped = HwRead32(clock.At(0x78));
  QThread::msleep(30);
  EXPECT_EQ(stopped, HwRead32(clock.At(0x78)));
}

// The stream advances by 96000 x 4194304 / ratio frames a second of the model's clock.
TEST_F(BrindelBoardModel, PlaybackRateFollowsTheRatioOnTheModelsClock) {
  // Atomic because the model's worker reads the time while the test moves it forward.
  std::atomic<int64_t> nanoseconds{1000000000};
  mModel->SetClock([&] {
    return cSimulatedBrindelBoard::tClock::time_point(std::chrono::nanoseconds(nanoseconds.load()));
  });
  const sWindow clock = Map(0x80280000, 4096);
  // With this mask the offset does not wrap in this test, whose three steps add up to 1728000
  // bytes.
  HwWrite32(clock.At(0x60), 0xFFFFFFF8);
  HwWrite32(clock.At(0x78), 0);
  HwWrite32(clock.At(0x50), 4194304);
  HwWrite32(clock.At(0x70), 1);
  // Waits in real time for the worker to catch up with the test's clock. It returns the last
  // offset read, so that after a timeout the caller's check shows the wrong value.
  auto settle = [&](uint32_t expected) {
    QElapsedTimer timer;
    timer.start();
    while (HwRead32(clock.At(0x78)) != expected && timer.elapsed() < 5000) QThread::msleep(1);
    return HwRead32(clock.At(0x78));
  };
  QThread::msleep(10);  // the worker has seen the enable at the same moment
  EXPECT_EQ(0u, HwRead32(clock.At(0x78)));
  // The ratio divides: twice the ratio gives half the rate. 4194304 / 3 truncates to 1398101,
  // about 288000 frames a second, hence 72000 whole frames in a quarter second.
  const struct {
    uint32_t mRatio;
    int64_t mNanoseconds;
    uint32_t mBytes;
  } steps[] = {
      {4194304, 1000000000, 96000 * 8},      // 96 kHz for a second
      {8388608, 1000000000, 48000 * 8},      // half the rate
      {4194304 / 3, 250000000, 72000 * 8},   // three times, a quarter second
  };
  uint32_t offset = 0;
  for (const auto& s : steps) {
    HwWrite32(clock.At(0x50), s.mRatio);
    QThread::msleep(10);  // the new ratio is in before the clock moves
    nanoseconds += s.mNanoseconds;
    // A new ratio does not restart the offset, so the expected values add up: 768000, 1152000,
    // 1728000.
    offset += s.mBytes;
    EXPECT_EQ(offset, settle(offset)) << s.mRatio;
    QThread::msleep(10);
    EXPECT_EQ(offset, HwRead32(clock.At(0x78))) << s.mRatio;  // the clock stands still
  }
}

// The SPI receive buffer's window and the playback buffer's window share the page
// 0x20420000 (and the receive buffer's first page is 0x20400000): a store through one
// mapping shows in the other and in the file.
TEST_F(BrindelBoardModel, SharedBufferPagesAliasThroughTwoMappings) {
  // Reaches from the receive buffer over the playback buffer: 0x20400000 + 0x20200 is 0x20420200,
  // the start of the second window.
  const sWindow receive = Map(0x20400000, 0x400200);
  const sWindow playback = Map(0x20420200, 64);
  const sWindow first = Map(0x20400000, 16);
  HwWrite32(receive.At(0x20200), 0xA5A55A5A);
  EXPECT_EQ(0xA5A55A5Au, HwRead32(playback.At(0)));
  HwWrite32(playback.At(8), 0x01020304);
  EXPECT_EQ(0x01020304u, HwRead32(receive.At(0x20208)));
  EXPECT_EQ(0x01020304u, Peek32(0x20420208));
  HwWrite32(first.At(4), 77);
  EXPECT_EQ(77u, HwRead32(receive.At(4)));
  Poke32(0x20400004, 78);
  EXPECT_EQ(78u, HwRead32(first.At(4)));
}

TEST_F(BrindelBoardModel, CapturedPlaybackHoldsTheFramesPassedWhileNotMuted) {
  // The muted run has to come first. Both runs use the same directory, so a file left by the
  // unmuted run would spoil the check that muting writes none.
  for (uint32_t mute : {1u, 0u}) {
    Stop();
    sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
    profile.mCapturePlayback = true;
    Start(profile);
    const sWindow buffer = Map(0x20420200, 0x8000);
    // Numbers every 4-byte word of the ring, so that captured data shows which offset it came
    // from.
    for (uint32_t i = 0; i < 0x8000 / 4; ++i) HwWrite32(buffer.At(4 * i), 0x00100000u + i);
    const sWindow clock = Map(0x80280000, 4096);
    HwWrite32(clock.At(0x60), 0x7FFF);
    HwWrite32(clock.At(0x68), mute);
    HwWrite32(clock.At(0x50), 4194304);
    HwWrite32(clock.At(0x70), 1);
    QElapsedTimer timer;
    timer.start();
    while (HwRead32(clock.At(0x78)) < 64 && timer.elapsed() < 5000) QThread::msleep(2);
    HwWrite32(clock.At(0x70), 0);
    // Lets the worker see the disable and finish with the file before the test looks at it.
    QThread::msleep(20);
    QFile wav(mRoot.path() + "/sim/playback.wav");
    if (mute) {
      EXPECT_FALSE(wav.exists());
      continue;
    }
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    ASSERT_GT(bytes.size(), 44 + 8);
    EXPECT_EQ(QByteArray("RIFF"), bytes.left(4));
    EXPECT_EQ(QByteArray("WAVEfmt "), bytes.mid(8, 8));
    EXPECT_EQ(QByteArray("data"), bytes.mid(36, 4));
    // Samples follow the 44-byte header in little-endian order: words 0x00100000 and 0x00100001
    // make up the first frame.
    const QByteArray data = bytes.mid(44);
    EXPECT_EQ(0, data.size() % 8);
    // The first frame is the one at offset 0: both channels.
    EXPECT_EQ(QByteArray("\x00\x00\x10\x00\x01\x00\x10\x00", 8), data.left(8));
  }
}

TEST_F(BrindelBoardModel, ProfileCanLeaveTheDeviceOut) {
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
  profile.mMissingDevices.insert("/dev/mem");
  Start(profile);
  EXPECT_EQ(-1, mDevice);
  // The open of "/dev/mem" is the last call in Start(), so errno still holds its result.
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
