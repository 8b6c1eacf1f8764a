// Hardware driver bases, the FPGA loader and the test-module driver, on the recording
// board drivers.
#include <gtest/gtest.h>

#include <memory>

#include "DSP/FPGALoader.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "TraceCapture.h"

namespace {

// Judges board drivers by the traffic they leave behind: a simulated SPI master stores the
// transfers, and a responder callback fills in the bytes a device would answer. For the loader and
// the test module, the responder is installed first, the driver is built on that master and asked
// for its result, and then the transfers are read back in order. The other simulations keep
// histories or counters, which show whether a base acted at once, on a tick or not at all. Each
// loader and module case gets a new SPI master, so transfer indexes start at zero.
TEST(DriverBasesTest, BaseBehaviours) {
  cSimulatedGPIODriver gpio;
  gpio.SetupGPODefaultStates();
  // The comparison covers the order of the writes and not only the final levels: 1 and 0 go low
  // before 2, 4 and 3 go high.
  const std::vector<std::pair<ULONG, bool>> order = {{1, false}, {0, false}, {2, true}, {4, true}, {3, true}};
  EXPECT_EQ(order, gpio.GetGPOHistory());

  cSimulatedSPIMaster spi;
  cSPIMasterBase& base = spi;
  cSPIMasterBase::sSPIConfig config{false, false, 1000, false, false, true, SPI_CS_10};
  UBYTE byte = 0;
  cTraceCapture traces;
  base.SPIDeferredRead(config, &byte, 1);
  EXPECT_EQ(1, traces.Count("SPIDeferredRead not available on this platform"));

  cEthernetSwitchSetup ethernet;
  EXPECT_FALSE(ethernet.GetPortEnabledState());
  EXPECT_FALSE(ethernet.IsChanged());
  ethernet.SetPortEnabledState(true);
  EXPECT_TRUE(ethernet.GetPortEnabledState());
  EXPECT_TRUE(ethernet.IsChanged());

  cSimulatedLinkStatusDriver link;
  EXPECT_FALSE(link.IsChanged());
  // The setter only records the value and raises the changed flag; the applied value stays false
  // until a tick. The second tick finds no change, so the apply count stays at 1.
  link.SetExpanderPresence(true);
  EXPECT_TRUE(link.IsChanged());
  EXPECT_FALSE(link.GetAppliedExpanderPresence());
  link.TickEvent();
  link.TickEvent();  // nothing changed since
  EXPECT_TRUE(link.GetAppliedExpanderPresence());
  EXPECT_FALSE(link.GetAppliedPortBPresence());
  EXPECT_EQ(1u, link.GetApplyCount());

  cSimulatedFPGADelayUnit delay;
  cFPGADelayUnitBase& delayBase = delay;
  delayBase.WriteDelayAmount(64, 480);
  // The second amount replaces the first under key 64, yet both writes reach the unit, so the
  // count is 2.
  delayBase.WriteDelayAmount(64, 960);
  EXPECT_EQ((std::map<UWORD, ULONG>{{64, 960}}), delay.GetDelayAmounts());
  EXPECT_EQ(2u, delay.GetWriteCount());
}

// The result rests on the DONE bit alone: when INIT never shows, the loader stops polling after
// 100 reads, still sends the image and takes its result from the last status read.
TEST(FPGALoaderTest, ProgramsWithPulseInitWaitImageAndDoneCheck) {
  struct sCase {
    const char* mName;
    int mInitAfter;  // status reads before INIT shows; 1000 = never
    bool mDone;
    int mExpectedPolls;
    bool mResult;
  };
  const sCase cases[] = {
      {"INIT at once", 1, true, 1, true},
      {"INIT on the fifth read", 5, true, 5, true},
      {"INIT never, DONE set", 1000, true, 100, true},
      {"INIT never, DONE clear", 1000, false, 100, false},
  };
  const UBYTE image[] = {0xAA, 0x99, 0x55, 0x66, 0x01};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    cSimulatedSPIMaster spi;
    int statusReads = 0;
    spi.SetResponder([&](const cSPIMasterBase::sSPIConfig& config, UBYTE* data, ULONG length) {
      // Other chip selects must not be counted, or the control writes and the image would shift
      // the read numbers used below.
      if (config.mChipSelect != SPI_CS_2) return;
      ++statusReads;
      const bool init = statusReads >= c.mInitAfter;
      // With INIT on the fifth read, reads 1 to 5 are polls and read 6 is the final one. A loader
      // that took its result from a poll would fail the cases that expect true.
      const bool done = c.mDone && statusReads == c.mExpectedPolls + 1;  // only the final read
      data[length - 1] = UBYTE((init ? 128 : 0) | (done ? 64 : 0));
    });
    // The masks 128 and 64 match the bits set by the responder. The last of the three 1s is the
    // PROG_B mask: 0x0F without that bit is 0x0E, the first control byte.
    cFPGALoader loader(&spi, SPI_CS_3, image, sizeof(image), SPI_CS_1, SPI_CS_2, 1, 1, 1, 128, 64, 0, 16000, 3000,
                       0x0F);
    EXPECT_EQ(c.mResult, loader.GetResult());

    // Two control writes, the status polls, the image, the final status read.
    const std::vector<sSimulatedSPITransfer> transfers = spi.GetTransfers();
    // For INIT on the fifth read this is 2 + 5 + 1 + 1 = 9 transfers, with the image at index 7.
    // The check is fatal because the indexing below relies on it.
    ASSERT_EQ(size_t(2 + c.mExpectedPolls + 1 + 1), transfers.size());
    // PROG_B asserted (bit cleared), then released; transmit-only at the control clock.
    EXPECT_EQ(SPI_CS_1, transfers[0].mConfig.mChipSelect);
    EXPECT_EQ(std::vector<UBYTE>{0x0E}, transfers[0].mSent);
    EXPECT_TRUE(transfers[0].mConfig.mWriteOnly);
    EXPECT_EQ(3000, transfers[0].mConfig.mClockKHz);
    EXPECT_EQ(std::vector<UBYTE>{0x0F}, transfers[1].mSent);
    // Status reads send the default outputs and want an answer.
    EXPECT_EQ(SPI_CS_2, transfers[2].mConfig.mChipSelect);
    EXPECT_FALSE(transfers[2].mConfig.mWriteOnly);
    EXPECT_EQ(std::vector<UBYTE>{0x0F}, transfers[2].mSent);
    // One image transfer, then one DONE read.
    const sSimulatedSPITransfer& data = transfers[2 + c.mExpectedPolls];
    EXPECT_EQ(SPI_CS_3, data.mConfig.mChipSelect);
    EXPECT_EQ(16000, data.mConfig.mClockKHz);
    EXPECT_TRUE(data.mConfig.mWriteOnly);
    EXPECT_EQ(std::vector<UBYTE>(image, image + sizeof(image)), data.mSent);
    EXPECT_EQ(SPI_CS_2, transfers.back().mConfig.mChipSelect);
  }
}

TEST(FPGALoaderTest, LongControlTransfersPutTheRegisterFirstAndOutputsLast) {
  cSimulatedSPIMaster spi;
  // 0xFF satisfies both the INIT mask 0x01 and the DONE mask 0x02, so the first poll ends the wait
  // and five transfers remain. The answer overwrites the transfer buffer, but mSent keeps the
  // bytes that went out.
  spi.SetResponder([](const cSPIMasterBase::sSPIConfig&, UBYTE* data, ULONG length) { data[length - 1] = 0xFF; });
  const UBYTE image[] = {1};
  cFPGALoader loader(&spi, SPI_CS_4, image, 1, SPI_CS_1, SPI_CS_2, 3, 2, 0x04, 0x01, 0x02, 0x80, 48000, 1000, 0x35);
  EXPECT_TRUE(loader.GetResult());
  const std::vector<sSimulatedSPITransfer> t = spi.GetTransfers();
  ASSERT_EQ(5u, t.size());
  // Clearing the PROG_B mask 0x04 in the outputs 0x35 gives 0x31; the next write restores 0x35.
  EXPECT_EQ((std::vector<UBYTE>{0x80, 0x00, 0x31}), t[0].mSent);
  EXPECT_EQ((std::vector<UBYTE>{0x80, 0x00, 0x35}), t[1].mSent);
  EXPECT_EQ((std::vector<UBYTE>{0x80, 0x00}), t[2].mSent);  // read length 2
}

// Only the bits under 0x3F count: 0xE1 becomes 0x21 and passes, while 0x20 fails. The driver
// writes once to one chip select, reads the answer from another and then reports the verdict there
// as 27 or 0.
TEST(ModMiniTestDriverTest, PassesOnlyWhenTheLowSixBitsAre0x21) {
  const std::pair<UBYTE, bool> answers[] = {{0x61, true}, {0x21, true}, {0xE1, true}, {0x20, false}, {0x00, false}};
  for (const auto& answer : answers) {
    cSimulatedSPIMaster spi;
    spi.SetResponder([&](const cSPIMasterBase::sSPIConfig&, UBYTE* data, ULONG) { data[0] = answer.first; });
    cModMiniTestDriver driver(&spi);
    EXPECT_EQ(answer.second, driver.Passed()) << int(answer.first);
    const std::vector<sSimulatedSPITransfer> t = spi.GetTransfers();
    ASSERT_EQ(3u, t.size());
    EXPECT_EQ(SPI_CS_9, t[0].mConfig.mChipSelect);
    EXPECT_EQ(std::vector<UBYTE>{54}, t[0].mSent);
    EXPECT_TRUE(t[0].mConfig.mWriteOnly);
    EXPECT_EQ(1000, t[0].mConfig.mClockKHz);
    EXPECT_EQ(SPI_CS_8, t[1].mConfig.mChipSelect);
    EXPECT_TRUE(t[1].mConfig.mReadOnly);
    EXPECT_FALSE(t[1].mConfig.mWriteOnly);
    EXPECT_EQ(1000, t[1].mConfig.mClockKHz);
    EXPECT_EQ(SPI_CS_8, t[2].mConfig.mChipSelect);
    EXPECT_EQ(std::vector<UBYTE>{UBYTE(answer.second ? 27 : 0)}, t[2].mSent);
  }
}

}  // namespace
