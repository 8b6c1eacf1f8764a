// Meters, delay amounts and link status of the 32/16-channel unit on the board model.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"
#include "Syscall.h"
#include "ZynqFDSPDriver.h"
#include "ZynqFPGADelayUnit.h"
#include "ZynqMeteringDriver.h"

namespace {

class ZynqMeters : public BoardWindowsFixture {
protected:
  // Called by each test, as the channel count and the state of the memory device differ. The
  // metering driver keeps working through the DSP driver's pointer, so that one is built first.
  void Make(UBYTE channels) {
    mMapper.reset(new cLinuxMemoryMapper);
    mDSP.reset(new cZynqFDSPDriver(*mMapper));
    cSyscallLocker lock;
    mMeters.reset(new cZynqMeteringDriver("Metering Sources", channels, channels, mDSP.get()));
  }
  void TearDown() override {
    {
      // The metering driver is destroyed under the same lock it was built under. The inner block
      // releases the lock before the DSP driver, which must outlive the metering driver, is
      // destroyed.
      cSyscallLocker lock;
      mMeters.reset();
    }
    mDSP.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqFDSPDriver> mDSP;
  std::unique_ptr<cZynqMeteringDriver> mMeters;
};

// Every table's entry n at its own address, read into its place in the raw store.
TEST_F(ZynqMeters, EveryTableIsReadFromItsAddressIntoItsArray) {
  Make(32);
  // The position gives the array: entry t is read into input meter array t + 1, so 0xE080 fills
  // array 1.
  const UWORD inputBases[] = {0xE080, 0xE140, 0xE280, 0xE000, 0xE040, 0xE0C0,
                              0xE180, 0xE100, 0xE240, 0xE1C0, 0xE200};
  const struct {
    eFPGAProcessors mProcessor;
    UWORD mBase;
  } zoneTables[] = {{FDSP_MIX_PROCESSOR, 0xE000},   {FDSP_MIX_PROCESSOR, 0xE040},   {FDSP_MIX_PROCESSOR, 0xE0C0},
                    {FDSP_MIX_PROCESSOR, 0xE100},   {FDSP_MIX_2_PROCESSOR, 0xE080}, {FDSP_MIX_2_PROCESSOR, 0xE0C0},
                    {FDSP_MIX_2_PROCESSOR, 0xE140}, {FDSP_MIX_2_PROCESSOR, 0xE000}, {FDSP_MIX_2_PROCESSOR, 0xE040},
                    {FDSP_MIX_2_PROCESSOR, 0xE100}};
  // Last entry of each table: table t holds 0x100 * (t + 1) + 31.
  for (int t = 0; t < 11; ++t)
    ASSERT_TRUE(mModel->SetMeters(FDSP_INPUT_PROCESSOR, UWORD(inputBases[t] + 31), {ULONG(0x100 * (t + 1) + 31)}));
  // The values continue after the eleven input tables, from 0xC1F for the first zone table to
  // 0x151F for the last. As no two tables share a value, a table read into the wrong array is
  // noticed.
  for (int t = 0; t < 10; ++t)
    ASSERT_TRUE(mModel->SetMeters(zoneTables[t].mProcessor, UWORD(zoneTables[t].mBase + 31), {ULONG(0x100 * (t + 12) + 31)}));
  ASSERT_TRUE(mModel->SetMeters(FDSP_MONITOR_PROCESSOR, 0xE100, {1, 2, 3, 4, 5, 6, 7, 8}));
  // Band 9: A from 0xE021, B from 0xE025; band 30: A from 0xE0C3, B from 0xE0C7.
  ASSERT_TRUE(mModel->SetMeters(FDSP_MONITOR_PROCESSOR, 0xE021, {0xA09, 0, 0, 0, 0xB09}));
  ASSERT_TRUE(mModel->SetMeters(FDSP_MONITOR_PROCESSOR, 0xE0C3, {0xA30, 0, 0, 0, 0xB30}));
  // Runs still pending from the set-up are flushed before the clear, so that the counters below
  // hold only what the tick caused.
  mModel->FlushAllRuns();
  mRecord.ClearLogAndCounters();

  mMeters->TickEvent();
  for (int t = 0; t < 11; ++t) EXPECT_EQ(ULONG(0x100 * (t + 1) + 31), mMeters->GetInputMeter(t + 1, 31)) << t;
  for (int t = 0; t < 10; ++t) EXPECT_EQ(ULONG(0x100 * (t + 12) + 31), mMeters->GetMixMeter(t, 31)) << t;
  // Array 0 has no table, and entry 0 of the others was never set, so a value here would mean an
  // entry stored in the wrong place.
  for (int a = 0; a < 12; ++a) EXPECT_EQ(0u, mMeters->GetInputMeter(a, 0)) << a;
  for (int u = 0; u < 8; ++u) EXPECT_EQ(ULONG(u + 1), mMeters->GetUtilityMeter(u));
  EXPECT_EQ(0xA09u, mMeters->GetAnalyserMeter(0, 9));
  EXPECT_EQ(0xB09u, mMeters->GetAnalyserMeter(1, 9));
  EXPECT_EQ(0xA30u, mMeters->GetAnalyserMeter(0, 30));
  EXPECT_EQ(0xB30u, mMeters->GetAnalyserMeter(1, 30));
  EXPECT_EQ(0x0E021, cZynqMeteringDriver::BandAddress(9));

  // One toggle per audio processor, none logged as a constant.
  mModel->FlushAllRuns();
  // The toggle goes with the processor and not the table: the input processor has eleven tables
  // here and is still toggled once per tick.
  for (eFPGAProcessors p : {FDSP_INPUT_PROCESSOR, FDSP_MIX_PROCESSOR, FDSP_MIX_2_PROCESSOR, FDSP_MONITOR_PROCESSOR})
    EXPECT_EQ(1u, mRecord.GetCounters(p).mMeteringToggles) << p;
  EXPECT_EQ(0u, mRecord.GetCounters(FDSP_MIXER).mMeteringToggles);
}

TEST_F(ZynqMeters, SixteenChannelUnitLeavesEntriesAbove15) {
  Make(16);
  // A marker in all 64 entries shows which of them the tick overwrites.
  for (int n = 0; n < 64; ++n) {
    mMeters->SetInputMeter(1, n, 0xEEEE);
    mMeters->SetMixMeter(0, n, 0xEEEE);
  }
  // The model offers 32 values although the unit has 16 channels, so reading too far would put
  // 0x55 into entries 16 to 31.
  std::vector<ULONG> values(32, 0x55);
  ASSERT_TRUE(mModel->SetMeters(FDSP_INPUT_PROCESSOR, 0xE080, values));
  ASSERT_TRUE(mModel->SetMeters(FDSP_MIX_PROCESSOR, 0xE000, values));
  mMeters->TickEvent();
  for (int n = 0; n < 64; ++n) {
    const ULONG expected = n < 16 ? 0x55 : 0xEEEE;
    EXPECT_EQ(expected, mMeters->GetInputMeter(1, n)) << n;
    EXPECT_EQ(expected, mMeters->GetMixMeter(0, n)) << n;
  }
}

TEST_F(ZynqMeters, UnmappedProcessorsReadZero) {
  Stop();
  Start(WithoutMemoryDevice());
  // Made only after the restart, so the mapper meets the missing device.
  Make(32);
  // The old value must be replaced: an unmapped processor stores 0 rather than leaving the last
  // reading in place.
  mMeters->SetInputMeter(1, 0, 0x1234);
  mMeters->TickEvent();
  EXPECT_EQ(0u, mMeters->GetInputMeter(1, 0));
}

class ZynqDelayAndLink : public BoardWindowsFixture {
protected:
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    mMapper.reset(new cLinuxMemoryMapper);
  }
  void TearDown() override {
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  uint32_t LinkRegister() { return uint32_t(Peek64(cBrindelMixFPGAHSLinkStatusDriver::LINK_STATUS_REGISTER)); }
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
};

TEST_F(ZynqDelayAndLink, DelayLinesMapToTheirWordsAndAmountsAreStoredPlusOne) {
  cZynqFPGADelayUnit delays(*mMapper);
  // Covers the 64 words of the delay memory and one beyond it, to catch a write past the end.
  for (int w = 0; w < 65; ++w) Poke64(cZynqFPGADelayUnit::DELAY_MEMORY + 8ull * w, 0xAAAAAAAAAAAAAAAAull);
  const struct {
    UWORD mLine;
    ULONG mAmount;
    int mWord;  // -1: nothing written
    uint64_t mStored;
  } cases[] = {
      {0, 0, 0, 1},           {31, 479, 31, 480},  {64, 0xFFFF, 32, 0xFFFF}, {95, 0xFFFE, 63, 0xFFFF},
      {40, 10, -1, 0},        {32, 1, -1, 0},      {63, 1, -1, 0},           {96, 1, -1, 0},
      {0xFFFF, 1, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.mWord, cZynqFPGADelayUnit::WordOfLine(c.mLine)) << c.mLine;
    delays.WriteDelayAmount(c.mLine, c.mAmount);
    if (c.mWord >= 0) {
      EXPECT_EQ(c.mStored, Peek64(cZynqFPGADelayUnit::DELAY_MEMORY + 8ull * c.mWord)) << c.mLine;
    }
  }
  int untouched = 0;
  for (int w = 0; w < 65; ++w)
    if (Peek64(cZynqFPGADelayUnit::DELAY_MEMORY + 8ull * w) == 0xAAAAAAAAAAAAAAAAull) ++untouched;
  // Of the 65 words filled, the four valid lines changed one each, which leaves 61.
  EXPECT_EQ(61, untouched) << "four words written, none past the memory";
}

// The board model gives each stored word back to the delay record as its line and amount.
TEST_F(ZynqDelayAndLink, ModelRecordsTheLineAndAmountOfEachWord) {
  cSimulatedFPGADelayUnit record;
  // The model keeps a pointer to this local record, so it is detached again at the end of the test
  // before the record goes away.
  mModel->SetLineRecords(nullptr, &record);
  cZynqFPGADelayUnit delays(*mMapper);
  const std::pair<UWORD, ULONG> writes[] = {{0, 0}, {31, 479}, {64, 0xFFFF}, {95, 7}, {40, 10}, {96, 1}};
  for (const auto& w : writes) delays.WriteDelayAmount(w.first, w.second);
  // The model takes the one off again, so 480 comes back as 479. A stored 0xFFFF stands for two
  // amounts and is recorded as 0xFFFF.
  EXPECT_EQ((std::map<UWORD, ULONG>{{0, 0}, {31, 479}, {64, 0xFFFF}, {95, 7}}), record.GetDelayAmounts());
  EXPECT_EQ(4u, record.GetWriteCount()) << "lines without a word write nothing";
  mModel->SetLineRecords(nullptr, nullptr);
}

TEST_F(ZynqDelayAndLink, LinkStatusIsWrittenOnceAfterAChange) {
  cBrindelMixFPGAHSLinkStatusDriver link(*mMapper);
  // 0xFF is a value the driver does not write here, so finding it again after a tick proves that
  // the tick wrote nothing.
  Poke64(cBrindelMixFPGAHSLinkStatusDriver::LINK_STATUS_REGISTER, 0xFF);
  link.TickEvent();
  EXPECT_EQ(0xFFu, LinkRegister()) << "nothing changed yet";
  link.SetPortBPresence(true);
  link.SetExpanderPresence(false);
  link.TickEvent();
  // Port B is bit 0 and the expander bit 1: port B alone gives 1, both give 3.
  EXPECT_EQ(1u, LinkRegister());
  // A successful write clears the change, which is why the next tick leaves the register alone.
  EXPECT_FALSE(link.IsChanged());
  Poke64(cBrindelMixFPGAHSLinkStatusDriver::LINK_STATUS_REGISTER, 0xFF);
  link.TickEvent();
  EXPECT_EQ(0xFFu, LinkRegister()) << "written only after a change";
  link.SetExpanderPresence(true);
  link.TickEvent();
  EXPECT_EQ(3u, LinkRegister());
}

TEST_F(ZynqDelayAndLink, WithoutWindowsNothingIsWrittenAndTheChangeStays) {
  Stop();
  Start(WithoutMemoryDevice());
  // The fixture's own mapper was made while the device was still there, so this test needs a new
  // one.
  cLinuxMemoryMapper mapper;
  cZynqFPGADelayUnit delays(mapper);
  delays.WriteDelayAmount(0, 5);
  cBrindelMixFPGAHSLinkStatusDriver link(mapper);
  link.SetPortBPresence(true);
  link.TickEvent();
  // The change is cleared only by a real write, so it stays pending when there is no window.
  EXPECT_TRUE(link.IsChanged());
  EXPECT_EQ(0u, LinkRegister());
  EXPECT_EQ(0u, Peek64(cZynqFPGADelayUnit::DELAY_MEMORY));
}

}  // namespace
