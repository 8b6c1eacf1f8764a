// The SPI master over the board model's controller registers and DDR buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AXISPIMaster.h"
#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"

namespace {

// Runs the SPI master against the board model, where a transfer passes through memory-mapped
// registers and DDR buffers to a simulated device registered per chip select. The fixture builds a
// memory mapper and then the master on top of it; the tests compare the returned bytes, the
// model's records and the trace lines. The static translation functions are checked without a
// board. A test that needs another board profile first drops master and mapper, then restarts the
// model and creates both again.
cSPIMasterBase::sSPIConfig Config(eSPIChipSelect chipSelect, UWORD clockKHz = 10000, bool writeOnly = false) {
  cSPIMasterBase::sSPIConfig config{};
  config.mClockKHz = clockKHz;
  config.mWriteOnly = writeOnly;
  config.mChipSelect = chipSelect;
  return config;
}

// Answers each byte + offset, and keeps what it saw.
struct cAdder : cSimulatedSPIDevice {
  explicit cAdder(UBYTE offset) : mOffset(offset) {}
  void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
    mLast = request;
    ++mCount;
    // The shorter of the two buffers bounds the loop, and the sum wraps at 8 bits: 0xFF with
    // offset 1 answers 0x00.
    for (size_t i = 0; i < in.size() && i < request.mOut.size(); ++i) in[i] = UBYTE(request.mOut[i] + mOffset);
  }
  UBYTE mOffset;
  sSimulatedSPIRequest mLast{};
  // Atomic, so the count can be read from a thread other than the one that ran the transfers.
  std::atomic<int> mCount{0};
};

class AXISPIMaster : public BoardWindowsFixture {
protected:
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    Create();
  }
  void TearDown() override {
    // The master was built on a reference to the mapper, so it has to go first.
    mMaster.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  void Create() {
    mMapper.reset(new cLinuxMemoryMapper);
    mMaster.reset(new cAXISPIMaster(*mMapper));
    // Drops the traces left by construction, so that tests count just those of their own calls.
    mTraces.Clear();
  }
  uint32_t Peek32(uint64_t physical) { return uint32_t(Peek64(physical)); }

  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cAXISPIMaster> mMaster;
};

TEST(AXISPIMasterTables, ClockSelectsAndChipSelectMasks) {
  // Rows come in pairs around each switch point: 25001 kHz still gives select 2, while 25000 gives
  // 3. A request equal to a limit therefore already falls to the slower side.
  const struct {
    UWORD mKHz;
    ULONG mSelect;
  } clocks[] = {{65535, 2}, {25001, 2}, {25000, 3}, {12501, 3}, {12500, 4}, {6251, 4}, {6250, 5},
                {3126, 5},  {3125, 6},  {1563, 6},  {1562, 7},  {0, 7}};
  for (const auto& c : clocks) EXPECT_EQ(c.mSelect, cAXISPIMaster::ClockFreqSelectTranslation(c.mKHz)) << c.mKHz;

  // This test has no fixture and so needs a trace capture of its own.
  cTraceCapture traces;
  // The masks are active low: chip select 7 clears bit 1 and gives 0xFFFFFFFD. Bit order does not
  // follow the chip select number, and 3 and 10 have no line, so they give all ones.
  const struct {
    ULONG mChipSelect;
    ULONG mMask;
  } masks[] = {{0, 0xFFFFFFEF}, {5, 0xFFFFFFFE}, {6, 0xFFFFFFFB}, {7, 0xFFFFFFFD},
               {8, 0xFFFFFBFF}, {9, 0xFFFFFDFF}, {3, 0xFFFFFFFF}, {10, 0xFFFFFFFF}};
  for (const auto& m : masks)
    EXPECT_EQ(m.mMask, cAXISPIMaster::ChipSelectTranslation(eSPIChipSelect(m.mChipSelect))) << m.mChipSelect;
  EXPECT_EQ(2, traces.Count("Invalid Chip Select"));

  // Bit 0x02 is set whatever the flags say; it is the start bit. Read-only adds 0x08, and
  // write-only with both modes adds 0x70.
  cSPIMasterBase::sSPIConfig config{};
  EXPECT_EQ(0x02u, cAXISPIMaster::ConfigRegTranslation(config));
  config.mReadOnly = true;
  EXPECT_EQ(0x0Au, cAXISPIMaster::ConfigRegTranslation(config));
  config = {};
  config.mWriteOnly = config.mModeA = config.mModeB = true;
  EXPECT_EQ(0x72u, cAXISPIMaster::ConfigRegTranslation(config));
}

TEST_F(AXISPIMaster, TransactionRunsThroughTheBuffersAndRegisters) {
  // The two buffer addresses lie 0x400000 bytes apart, which is also the longest write accepted in
  // the limits test.
  EXPECT_EQ(0x20000000u, Peek32(0x81000010));
  EXPECT_EQ(0x20400000u, Peek32(0x81000014));
  cAdder device(1);
  mSPI.RegisterDevice(7, &device);
  // 3125 kHz is the highest request that still gets select 6, so the device sees about half the
  // clock asked for.
  cSPIMasterBase::sSPIConfig config = Config(SPI_CS_7, 3125);
  config.mModeA = true;
  UBYTE data[3] = {1, 2, 3};
  // The answer replaces the request in the same array: {1, 2, 3} goes out and {2, 3, 4} comes
  // back.
  mMaster->SPITransaction(config, data, 3);
  EXPECT_EQ(2, data[0]);
  EXPECT_EQ(4, data[2]);
  EXPECT_EQ(1, device.mCount.load());
  EXPECT_EQ(1563u, device.mLast.mClockKHz);  // select 6
  const auto records = mModel->GetSPIRecords();
  ASSERT_EQ(1u, records.count(0xFFFFFFFD));
  EXPECT_EQ(3u, records.at(0xFFFFFFFD).mLength);
  EXPECT_EQ(6u, records.at(0xFFFFFFFD).mClockSelect);
  // 0x02 is the start bit and 0x20 comes from mModeA.
  EXPECT_EQ(0x22u, records.at(0xFFFFFFFD).mControl);
  // The start bit is cleared again, and register 0x0C holds 4.
  EXPECT_EQ(0x20u, Peek32(0x81000008));
  EXPECT_EQ(4u, Peek32(0x8100000C));
  // The device is a local of this test, so the model must let go of it before the test returns.
  mSPI.RegisterDevice(7, nullptr);
  EXPECT_TRUE(mTraces.Lines().empty());
}

TEST_F(AXISPIMaster, LengthLimitsAndRefusals) {
  // One byte more than the longest accepted write, so the refused lengths also lie within real
  // memory.
  std::vector<UBYTE> data(0x400001, 0x5A);
  // A write-only transfer may have 0x400000 bytes, one that also reads just 0x200. Each limit is
  // tried at its last good length and one above.
  const struct {
    ULONG mLength;
    bool mWriteOnly;
    bool mDeferred;
    const char* mRefusal;  // null: accepted
  } cases[] = {
      {0x400000, true, false, nullptr},
      {0x400001, true, false, "Too much data for Tx buffer size"},
      {0x200, false, false, nullptr},
      {0x201, false, false, "Too much data for Rx buffer size"},
      {4, false, true, "AXI SPI doesn't support deferred reads"},
  };
  for (const auto& c : cases) {
    mTraces.Clear();
    // Indexing works for a mask that has no transfers yet, where at() would throw.
    const ULONG before = mModel->GetSPIRecords()[0xFFFFFFEF].mCount;
    cSPIMasterBase::sSPIConfig config = Config(SPI_CS_0, 10000, c.mWriteOnly);
    config.mDeferredRead = c.mDeferred;
    mMaster->SPITransaction(config, data.data(), c.mLength);
    const ULONG after = mModel->GetSPIRecords()[0xFFFFFFEF].mCount;
    if (c.mRefusal) {
      EXPECT_EQ(1, mTraces.Count(c.mRefusal)) << c.mLength;
      EXPECT_EQ(before, after) << c.mLength;
    } else {
      EXPECT_EQ(before + 1, after) << c.mLength;
      EXPECT_EQ(c.mLength, mModel->GetSPIRecords()[0xFFFFFFEF].mLength);
    }
  }
  mTraces.Clear();
  cSPIMasterBase::sSPIConfig deferred = Config(SPI_CS_0);
  mMaster->SPIDeferredRead(deferred, data.data(), 4);
  EXPECT_EQ(1, mTraces.Count("SPIDeferredRead not available on this platform"));
}

TEST_F(AXISPIMaster, UnknownChipSelectRunsWithNoneSelected) {
  cSPIMasterBase::sSPIConfig config = Config(SPI_CS_3);
  UBYTE data[2] = {9, 9};
  mMaster->SPITransaction(config, data, 2);
  EXPECT_EQ(1, mTraces.Count("Invalid Chip Select"));
  // An invalid select does not stop the transfer; it is recorded under the all-ones mask.
  EXPECT_EQ(1u, mModel->GetSPIRecords()[0xFFFFFFFF].mCount);
  EXPECT_EQ(0xFF, data[0]);  // nothing answered
}

TEST_F(AXISPIMaster, TwoThreadsNeverInterleaveInsideATransaction) {
  // The offsets differ, so a byte answered by the wrong device comes back off by one.
  cAdder five(5), six(6);
  mSPI.RegisterDevice(5, &five);
  mSPI.RegisterDevice(6, &six);
  std::atomic<int> wrong{0};
  auto run = [&](eSPIChipSelect chipSelect, UBYTE offset, ULONG length) {
    for (int n = 0; n < 300; ++n) {
      cSPIMasterBase::sSPIConfig config = Config(chipSelect);
      std::vector<UBYTE> data(length);
      // The contents change with n, so an answer left over from the previous round is caught too.
      for (ULONG i = 0; i < length; ++i) data[i] = UBYTE(n + i);
      mMaster->SPITransaction(config, data.data(), length);
      for (ULONG i = 0; i < length; ++i)
        if (data[i] != UBYTE(n + i + offset)) ++wrong;
    }
  };
  // Unequal lengths make a length or buffer taken from the other thread show up as wrong bytes.
  std::thread a(run, SPI_CS_5, UBYTE(5), ULONG(7));
  std::thread b(run, SPI_CS_6, UBYTE(6), ULONG(200));
  a.join();
  b.join();
  mSPI.RegisterDevice(5, nullptr);
  mSPI.RegisterDevice(6, nullptr);
  EXPECT_EQ(0, wrong.load());
  // One transfer for each call: none was lost and none was repeated.
  EXPECT_EQ(300, five.mCount.load());
  EXPECT_EQ(300, six.mCount.load());
}

TEST_F(AXISPIMaster, WithoutDeviceNothingHappens) {
  mMaster.reset();
  mMapper.reset();
  Stop();
  Start(WithoutMemoryDevice());
  Create();
  cSPIMasterBase::sSPIConfig config = Config(SPI_CS_0);
  UBYTE data[2] = {1, 2};
  mMaster->SPITransaction(config, data, 2);
  // The caller's byte is unchanged and nothing is traced, so the call gives no sign that it did
  // not run.
  EXPECT_EQ(1, data[0]);
  EXPECT_TRUE(mTraces.Lines().empty());
}

// Slow: five tries of about 200 ms of polling each (more under the sanitizers).
TEST_F(AXISPIMaster, SlowStuckBusyFailsAfterFiveTriesLeavingTheBuffer) {
  mMaster.reset();
  mMapper.reset();
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
  // The busy flag stays set with this profile, so each try ends only when its polling runs out.
  profile.mSPIBusyStuck = true;
  Start(profile);
  Create();
  cSPIMasterBase::sSPIConfig config = Config(SPI_CS_0);
  UBYTE data[2] = {1, 2};
  mMaster->SPITransaction(config, data, 2);
  EXPECT_EQ(1, mTraces.Count("AXI SPI Transaction failed after 5 attempts"));
  // One controller reset for each of the five tries.
  EXPECT_EQ(5u, mModel->GetSPIResets());
  // After a failure the array still holds the request, so the trace is what tells it from a reply.
  EXPECT_EQ(1, data[0]);
  EXPECT_EQ(2, data[1]);
}

}  // namespace
