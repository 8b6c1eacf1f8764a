// The link end to end against the bridge model: discovery, supervision, oversized
// reads and the lock order under load.
#include <gtest/gtest.h>

#include <thread>

#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

// Follows one expander from its first discovery reply through DISCOVERED to PRESENT, which it
// reaches once the assignment is confirmed, and then into steady polling.
TEST(TerrixBridgeTest, ExpanderIsDiscoveredAssignedAndPolled) {
  sTerrixRig rig;
  rig.mBridge.AddExpander(Expander(0xA1B2C3D4, 4, 0, {9, 9, 0, 0}));
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(0) == sDiscoveredZozerDevice::DISCOVERED; }, 60));
  const std::vector<UBYTE> changedOnDiscovery = rig.mDriver.Changed();
  EXPECT_EQ(std::vector<UBYTE>{0}, changedOnDiscovery);
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(0) == sDiscoveredZozerDevice::PRESENT; }, 20));
  EXPECT_EQ(0, rig.mBridge.GetExpander(0).mAssignedId);
  const sDiscoveredZozerDevice device = rig.Manager().GetDeviceDetails(0);
  ASSERT_NE(nullptr, device.mBoard);
  EXPECT_STREQ("QV-1608", device.mBoard->mName);
  EXPECT_EQ(0xA1B2C3D4u, device.mMacAddress.mLow);
  EXPECT_EQ(0x0002, device.mMacAddress.mHigh);
  EXPECT_EQ(9, device.mCardTypes[1]);
  EXPECT_GE(rig.mDriver.Changed().size(), 2u);
  EXPECT_EQ(ZOZER_PROTOCOL_TERRIX, rig.mDriver.GetProtocol());

  // Asked for its status once a second.
  const size_t asked = rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS, 0);
  // A tick is 20 ms, so 250 ticks are five seconds. The window can start anywhere between two
  // requests, hence one more or one fewer than five is accepted.
  rig.Tick(250);
  const size_t perFiveSeconds = rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS, 0) - asked;
  EXPECT_GE(perFiveSeconds, 4u);
  EXPECT_LE(perFiveSeconds, 6u);
  // At least four more requests went out in the window, yet the count still reads 2: it is not a
  // running total of replies.
  EXPECT_EQ(2, rig.Manager().GetDeviceDetails(0).mStatusCount);
  // The pool holds 255 identifiers, 0 to 254. Each must be either free or held by an awaiting
  // message; a smaller sum would mean one was lost.
  EXPECT_EQ(255u, rig.Manager().FreeMessageIDs() + rig.Manager().AwaitingSize());
}

TEST(TerrixBridgeTest, SilentPresentDeviceKeepsItsPosition) {
  sTerrixRig rig;
  const size_t index = rig.AddAndDiscover(Expander(0xB1, 12, 1, {}, 0x31, 0x30), 2);
  ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(2));
  cSimulatedTerrixBridge::sExpander silent = rig.mBridge.GetExpander(index);
  silent.mAnswersStatus = false;
  silent.mConfirms = false;
  rig.mBridge.ChangeExpander(index, silent);
  // 500 ticks are ten seconds of silence, well past the 5000 ms checked below. Unlike an
  // unconfirmed assignment, silence alone must neither empty the position nor queue a reset.
  rig.Tick(500);
  EXPECT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(2));
  EXPECT_GE(rig.Manager().GetDeviceDetails(2).mSilenceTimer, 5000u);
  EXPECT_EQ(0u, rig.mBridge.CountWritten(ZOZER_SOFT_RESET, 2));
}

TEST(TerrixBridgeTest, OversizedReadStaysInBounds) {
  sTerrixRig rig;
  cTraceCapture traces;
  std::vector<UBYTE> big(200, 0xEE);
  rig.mBridge.QueueReply(big);  // the poll announces 200 bytes
  rig.TickUntil([&] { return rig.mBridge.WaitingReplies() == 0; }, 20);
  EXPECT_TRUE(traces.Contains("Link message of 200 bytes is longer than 25"));
  rig.mBridge.ForcePollSize(254);
  rig.Tick(6);
  EXPECT_TRUE(traces.Contains("Link message of 254 bytes is longer than 25"));
  rig.mBridge.ForcePollSize(0xFF);  // an error: one message byte is read out
  rig.Tick(6);
  bool errorRead = false;
  // The error read is looked for in the SPI log because it leaves no trace text: a six-byte
  // request whose second byte, the count, is 1.
  for (const sSimulatedSPILogEntry& entry : rig.mSPI.GetLog(SPI_CS_7, 0, 4096))
    if (entry.mRequest.mOut.size() == 6 && entry.mRequest.mOut[0] == 0x02 && entry.mRequest.mOut[1] == 1) errorRead = true;
  EXPECT_TRUE(errorRead);
  for (UBYTE p = 0; p < 10; ++p) EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(p));
}

// Gain changes on one thread, ticks with re-configure bits on every status on another,
// and card messages queued from the syscall side: every lock is taken in rank order
// (debug builds assert it) and nothing deadlocks.
TEST(TerrixBridgeTest, GainChangesAgainstTicksKeepTheLockOrder) {
  sTerrixRig rig;
  cSimulatedTerrixBridge::sExpander busy = Expander(0xC1, 4, 0, {9, 9, 0, 0});
  busy.mReconfigureMask = 0x03;
  rig.AddAndDiscover(busy, 0);
  ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));

  std::atomic<bool> done{false};
  // The lambda holds the rig and the flag by reference, so the thread must be joined before either
  // goes out of scope.
  std::thread ticks([&] {
    while (!done) {
      rig.Tick();
      rig.Manager().AddGetDeviceStatusMessage(0);
    }
  });
  for (int i = 0; i < 10000; ++i) {
    // Gains run in steps of 1/256 dB, and 15360 is 60 dB. Successive writes to one input differ,
    // since 16 * 97 = 1552.
    rig.mDriver.SetGain(static_cast<UBYTE>(i % 16), static_cast<GAIN>((i * 97) % 15360));
    if (i % 100 == 0) rig.Manager().AddGetDeviceStatusMessage(0);
    if (i % 250 == 0) (void)rig.Manager().IsAnalogueInput(3);
  }
  done = true;
  ticks.join();
  // The last pass has i = 9999: input 15 and gain 969903 % 15360 = 2223. No later write touches
  // that input, so the stored value must be exactly this one.
  EXPECT_EQ(static_cast<GAIN>((9999 * 97) % 15360), rig.mDriver.GetStoredGain(9999 % 16));
  EXPECT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));
}

}  // namespace

#ifndef NDEBUG
TEST(TerrixLockRankDeathTest, OutOfOrderLockAborts) {
  cRankedMutex driver(LINK_RANK_DRIVER), queue(LINK_RANK_QUEUE);
  {
    std::lock_guard<cRankedMutex> outer(driver);
    std::lock_guard<cRankedMutex> inner(queue);
    std::lock_guard<cRankedMutex> again(driver);  // held already: allowed
  }
  // The statement runs in a child process, so the abort does not end the test run. Taking the
  // queue lock first and the driver lock second reverses the permitted order above.
  EXPECT_DEATH(
      {
        std::lock_guard<cRankedMutex> inner(queue);
        std::lock_guard<cRankedMutex> outer(driver);
      },
      "rank order");
}
#endif
