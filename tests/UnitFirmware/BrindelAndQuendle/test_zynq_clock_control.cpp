// Clock-control registers and the audio clock source of the 32/16-channel unit on the
// board model.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"
#include "NonVolatileStorage.h"
#include "Support/TestRouter.h"
#include "ZynqClockControl.h"

namespace {

// Packs the fields from the top down: day from bit 27, month from 23, years since 2000 from 17,
// hour from 12 and minute from 6. The lowest six bits stay zero. The year has six bits, so 2063,
// stored as 63, is the last one that fits.
uint32_t Stamp(int day, int month, int year, int hour, int minute) {
  return uint32_t(day) << 27 | uint32_t(month) << 23 | uint32_t(year - 2000) << 17 | uint32_t(hour) << 12 |
         uint32_t(minute) << 6;
}

TEST(ZynqBuildStamp, FieldsFormatAsDayMonthYearHourMinute) {
  // The second case also sets the six bits below the minute, which must not show in the text. A
  // zero stamp is formatted like any other and not rejected.
  const struct {
    uint32_t mStamp;
    const char* mText;
  } cases[] = {
      {Stamp(12, 3, 2013, 1, 41), "FPGA-Build 12/03/2013 - 01:41"},
      {Stamp(31, 12, 2063, 23, 59) | 0x3F, "FPGA-Build 31/12/2063 - 23:59"},
      {0, "FPGA-Build 00/00/2000 - 00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mText, cZynqClockControl::FormatBuildStamp(c.mStamp));
}

class ZynqClockControl : public BoardWindowsFixture {
protected:
  static const uint64_t R = cZynqClockControl::REGISTERS;
  // Reads the model's memory directly, without a mapper window, and keeps the low 32 bits.
  uint32_t Register(ULONG offset) { return uint32_t(Peek64(R + offset)); }
  // Stores 64 bits, so the four bytes above the register are set to zero as well.
  void SetRegister(ULONG offset, uint32_t value) { Poke64(R + offset, value); }
};

TEST_F(ZynqClockControl, StartValuesBuildTextAndSetters) {
  // The stamp has to be in place before the block is built, because the text is expected right
  // after construction.
  SetRegister(cZynqClockControl::BUILD_STAMP, Stamp(12, 3, 2013, 1, 41));
  cLinuxMemoryMapper mapper;
  mTraces.Clear();
  std::unique_ptr<cZynqClockControl> clock(new cZynqClockControl(nullptr, nullptr, mapper));
  EXPECT_EQ("FPGA-Build 12/03/2013 - 01:41", clock->GetFPGABuildText());
  EXPECT_TRUE(mTraces.Contains("FPGA-Build 12/03/2013 - 01:41"));
  // A fan register holds the speed times 256: the start speed 128 gives 0x8000, and 200 gives
  // 51200 further down.
  EXPECT_EQ(0x8000u, Register(cZynqClockControl::FAN_1));
  EXPECT_EQ(0x8000u, Register(cZynqClockControl::FAN_2));
  EXPECT_EQ(0xFF00u, Register(cZynqClockControl::BRIGHTNESS));
  EXPECT_EQ(0x20420200u, Register(cZynqClockControl::PLAYBACK_BUFFER));
  // The mask is the size of the 0x8000-byte playback buffer minus one.
  EXPECT_EQ(0x7FFFu, Register(cZynqClockControl::PLAYBACK_MASK));
  // The stored level starts at 0 while the register already holds 0xFF00, the value that level 255
  // also gives. The getter therefore reports the stored level, not the register.
  EXPECT_EQ(0, clock->GetScreenBrightness());
  EXPECT_EQ(128, clock->GetFan1Speed());
  EXPECT_EQ(128, clock->GetFan2Speed());

  clock->SetFan1Speed(200);
  clock->SetFan2Speed(40);
  clock->SetScreenBrightness(255);
  EXPECT_EQ(51200u, Register(cZynqClockControl::FAN_1));
  EXPECT_EQ(200, clock->GetFan1Speed());
  EXPECT_EQ(40u * 256, Register(cZynqClockControl::FAN_2));
  EXPECT_EQ(0xFF00u, Register(cZynqClockControl::BRIGHTNESS));
  // Each switch owns a whole register that reads exactly 1 or 0. The lambdas hold clock by
  // reference, so they may run only before clock.reset().
  const struct {
    std::function<void(bool)> mSet;
    ULONG mOffset;
  } switches[] = {
      {[&](bool on) { clock->SetSyncFromPortB(on); }, cZynqClockControl::SYNC_FROM_PORT_B},
      {[&](bool on) { clock->SetAudioPBMute(on); }, cZynqClockControl::PLAYBACK_MUTE},
      {[&](bool on) { clock->SetAudioPBEnable(on); }, cZynqClockControl::PLAYBACK_ENABLE},
  };
  for (const auto& s : switches) {
    s.mSet(true);
    EXPECT_EQ(1u, Register(s.mOffset)) << s.mOffset;
    s.mSet(false);
    EXPECT_EQ(0u, Register(s.mOffset)) << s.mOffset;
  }
  clock->SetAudioPBRatio(0x12345678);
  EXPECT_EQ(0x12345678u, Register(cZynqClockControl::PLAYBACK_RATIO));
  // Only the low byte of the PLL status is returned, so 0x1234 reads as 0x34, while the playback
  // offset comes back whole.
  SetRegister(cZynqClockControl::PLL_STATUS, 0x1234);
  SetRegister(cZynqClockControl::PLAYBACK_OFFSET, 0x4321);
  EXPECT_EQ(0x34, clock->GetPLLStatus());
  EXPECT_EQ(0x4321u, clock->GetAudioPBOffset());
  // The destructor still writes to the register window, so the mapper has to outlive the block.
  clock.reset();
  EXPECT_EQ(0u, Register(cZynqClockControl::BRIGHTNESS)) << "screen dark once the block is gone";
}

TEST_F(ZynqClockControl, WithoutThePageSettersOnlyStoreAndGettersReadZero) {
  // The fixture has already started the board model with its memory device, so it is restarted
  // without one before the mapper is made.
  Stop();
  Start(WithoutMemoryDevice());
  cLinuxMemoryMapper mapper;
  cZynqClockControl clock(nullptr, nullptr, mapper);
  EXPECT_EQ("", clock.GetFPGABuildText());
  clock.SetFan2Speed(99);
  // The speed comes from the stored value, so it reads back as 99 although the register checked
  // below stays 0.
  EXPECT_EQ(99, clock.GetFan2Speed());
  EXPECT_EQ(0, clock.GetPLLStatus());
  EXPECT_EQ(0u, clock.GetAudioPBOffset());
  EXPECT_EQ(0u, Register(cZynqClockControl::FAN_2));
}

class ZynqClockSource : public ZynqClockControl {
protected:
  // The clock block takes the mapper by reference and Restart() passes the clock block to the
  // driver, which fixes this order.
  void SetUp() override {
    ZynqClockControl::SetUp();
    mRouter.reset(new cTestRouter);
    mMapper.reset(new cLinuxMemoryMapper);
    mClock.reset(new cZynqClockControl(nullptr, nullptr, *mMapper));
    Restart();
  }
  // Takes things down in reverse, so that the driver goes before the storage and clock block it
  // was given, and the clock block before its mapper.
  void TearDown() override {
    mDriver.reset();
    mStorage.reset();
    mClock.reset();
    mMapper.reset();
    mRouter.reset();
    ZynqClockControl::TearDown();
  }
  // A new driver on the same storage file, as after a restart.
  void Restart() {
    // The old driver refers to the old storage manager, so it must be gone before that manager is
    // replaced. Only the file in mStore carries the settings over.
    mDriver.reset();
    mStorage.reset(new cNonVolatileStorageManager(mStore.path() + "/bb.bin", 0x1000, false, false));
    mDriver.reset(new cClockSourceSelectorDriverBrindel(*mStorage, mClock.get()));
    mDriver->Initialise();
  }
  // Looks the object up by name on each call, so no test keeps a pointer from before a Restart().
  cNetObject* Selector() { return Object("Audio Clock Source"); }
  cNetObject* PLLLocked() { return Object("PLL Locked"); }
  void Ticks(int n) {
    for (int k = 0; k < n; ++k) mDriver->TickEvent();
  }

  QTemporaryDir mStore;
  std::unique_ptr<cTestRouter> mRouter;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqClockControl> mClock;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cClockSourceSelectorDriverBrindel> mDriver;
};

TEST_F(ZynqClockSource, PLLIsReadEvery25thTick) {
  ASSERT_NE(Selector(), nullptr);
  // First start: source 0, locked at once by the base.
  EXPECT_EQ(tBytes{0}, mRouter->SyncValue(Selector(), cClockSourceSelector::M_CLOCK_SOURCE));
  EXPECT_TRUE(mDriver->GetPLLLocked());
  // The driver's own state is checked first; the network object is checked only after these router
  // ticks. They do not count towards the 25 driver ticks, or the 24 below would already reach the
  // next read.
  RouterTick(2);
  EXPECT_EQ(tBytes{1}, mRouter->SyncValue(PLLLocked(), 4096));

  // Bit 7 alone decides the lock: 0x7F has every lower bit set and still means unlocked, while
  // 0x80 means locked.
  SetRegister(cZynqClockControl::PLL_STATUS, 0x7F);
  Ticks(24);
  EXPECT_TRUE(mDriver->GetPLLLocked());
  Ticks(1);
  EXPECT_FALSE(mDriver->GetPLLLocked());
  RouterTick(2);
  EXPECT_EQ(tBytes{0}, mRouter->SyncValue(PLLLocked(), 4096));
  SetRegister(cZynqClockControl::PLL_STATUS, 0x80);
  Ticks(25);
  EXPECT_TRUE(mDriver->GetPLLLocked());
}

TEST_F(ZynqClockSource, SourcesDriveTheSyncRegister) {
  const uint32_t untouched = 0x55;
  // Source 2 is refused by this unit: it is traced and the sync register keeps its value, first
  // the 0x55 put there, later the 1 left by source 1. The selector object still reports 2, since
  // only the hardware step is skipped.
  const struct {
    UBYTE mSource;
    uint32_t mSync;
    bool mTraced;
  } cases[] = {{1, 1, false}, {0, 0, false}, {2, untouched, true}, {1, 1, false}, {2, 1, true}};
  for (const auto& c : cases) {
    if (c.mSync == untouched) SetRegister(cZynqClockControl::SYNC_FROM_PORT_B, untouched);
    mTraces.Clear();
    mRouter->Send(Selector(), cClockSourceSelector::M_CLOCK_SOURCE, {c.mSource});
    EXPECT_EQ(c.mSync, Register(cZynqClockControl::SYNC_FROM_PORT_B)) << int(c.mSource);
    EXPECT_EQ(c.mTraced, mTraces.Contains("Invalid clock source - Orvix")) << int(c.mSource);
    EXPECT_EQ(tBytes{c.mSource}, mRouter->SyncValue(Selector(), cClockSourceSelector::M_CLOCK_SOURCE));
  }
  // The stored source comes back after a restart and is applied again.
  mRouter->Send(Selector(), cClockSourceSelector::M_CLOCK_SOURCE, {1});
  // Clearing the register first proves that the 1 seen after the restart was written by the new
  // driver.
  SetRegister(cZynqClockControl::SYNC_FROM_PORT_B, 0);
  Restart();
  EXPECT_EQ(1u, Register(cZynqClockControl::SYNC_FROM_PORT_B));
  EXPECT_FALSE(mDriver->IsInternalClock());
}

TEST_F(ZynqClockSource, StatusBlocksOfBothVersions) {
  // The status block is version, source and high jitter mode. It is reported as version 2 even
  // after a version 1 block was received.
  EXPECT_EQ((tBytes{2, 0, 0}), mRouter->Status(Selector()));
  mRouter->Subscribe(Selector(), cClockSourceSelector::M_CLOCK_SOURCE, mRouter->Other());
  mRouter->Subscribe(Selector(), cClockSourceSelector::M_HIGH_JITTER_MODE, mRouter->Other());
  // Version 1: the source only.
  mRouter->Send(Selector(), M_ALL_SET_CURRENT_STORE, {1, 1});
  EXPECT_EQ((tBytes{2, 1, 0}), mRouter->Status(Selector()));
  EXPECT_EQ(1u, mRouter->Other()->Received(cClockSourceSelector::M_CLOCK_SOURCE).size());
  // Version 2 changing only the mode informs only the mode.
  mRouter->Send(Selector(), M_ALL_SET_CURRENT_STORE, {2, 1, 1});
  EXPECT_EQ((tBytes{2, 1, 1}), mRouter->Status(Selector()));
  // Still one message: the block repeated source 1, and an unchanged value is not sent to
  // subscribers.
  EXPECT_EQ(1u, mRouter->Other()->Received(cClockSourceSelector::M_CLOCK_SOURCE).size());
  EXPECT_EQ(1u, mRouter->Other()->Received(cClockSourceSelector::M_HIGH_JITTER_MODE).size());
  EXPECT_TRUE(mDriver->GetHighJitterModeSetting());
  // Another version, or a short block, changes nothing.
  mTraces.Clear();
  // The first block has an unknown version and is traced; the second has a known version but lacks
  // the mode byte. Both carry source 0, so applying either would show in the status.
  mRouter->Send(Selector(), M_ALL_SET_CURRENT_STORE, {3, 0, 0});
  mRouter->Send(Selector(), M_ALL_SET_CURRENT_STORE, {2, 0});
  EXPECT_TRUE(mTraces.Contains("cClockSourceSelector - Unexpected Version Number"));
  EXPECT_EQ((tBytes{2, 1, 1}), mRouter->Status(Selector()));
}

TEST(ClockSourceSelectorDriver, SourceAboveTwoIsInvalidAndUsesTheInternalClock) {
  cTraceCapture traces;
  EXPECT_EQ(SYNC_SOURCE_INTERNAL, cClockSourceSelectorDriver::GetStageBoxClockSourceFromeClockSource(eClockSource(7)));
  EXPECT_TRUE(traces.Contains("Invalid eClockSource"));
  // This mapping accepts Orvix; it is the Brindel driver that refuses it in the test above.
  EXPECT_EQ(SYNC_SOURCE_ORVIX, cClockSourceSelectorDriver::GetStageBoxClockSourceFromeClockSource(CLOCK_SOURCE_ORVIX));
}

}  // namespace
