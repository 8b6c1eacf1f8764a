// "Unit Front Panel Brightness": stored values, the auto-dim state machine, status and
// parameters, with the screen register of the clock-control block and the panel's
// backlight and LED registers on the board model.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "BoardWindowsFixture.h"
#include "FrontPanelBrightness.h"
#include "FrontPanelDriver.h"
#include "LinuxMemoryMapper.h"
#include "NonVolatileStorage.h"
#include "Support/TestRouter.h"
#include "ZynqClockControl.h"

namespace {

using B = cFrontPanelBrightness;

// Runs the brightness object against the clock-control and panel drivers, both mapped onto the
// board model. Tests send it messages through the router, step it by hand, and then compare its
// status answer with what the registers hold, so a value that is stored but not applied, or
// applied but not stored, shows up.
class FrontPanelBrightness : public BoardWindowsFixture, public cTestRouter {
protected:
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    // The mapper comes first because both drivers are built on it, and Restart() comes last
    // because the brightness object needs both drivers.
    mMapper.reset(new cLinuxMemoryMapper);
    mClock.reset(new cZynqClockControl(nullptr, nullptr, *mMapper));
    mPanel.reset(new cFrontPanelDriver(false, *mMapper));
    mPanel->SetLED(0, LED_RED);  // its red register shows the LED brightness
    Restart();
  }
  void TearDown() override {
    // Released in the reverse order of use: the brightness object holds the drivers and the
    // storage, and the drivers were built on the mapper. All of it goes before the base fixture
    // takes the board model down.
    mBrightness.reset();
    mStorage.reset();
    mPanel.reset();
    mClock.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  // A new object on the same storage file, as after a restart.
  void Restart() {
    // The old object goes before the storage manager it was built on is replaced. The file lies in
    // mStore, which lives as long as the fixture, so the new manager finds what the last one left
    // there.
    mBrightness.reset();
    mStorage.reset(new cNonVolatileStorageManager(mStore.path() + "/bb.bin", 0x1000, false, true));
    mBrightness.reset(new B(mClock.get(), mPanel.get(), *mStorage));
    RenewProbes();
  }
  // Reads the model's memory directly, with the physical address as the file offset, so the check
  // does not depend on the mapper or the drivers. A failed read is reported and gives 0.
  uint32_t Reg32(uint64_t physical) {
    uint32_t value = 0;
    EXPECT_EQ(4, pread(mModel->Memory().Descriptor(), &value, 4, off_t(physical)));
    return value;
  }
  // Screen, LED brightness and backlight as the registers hold them.
  std::vector<uint32_t> Lights() {
    // The screen level sits above the low eight bits, so a level of 128 is held as 0x8000 and
    // shifted back. The LED value is the red register of LED 0, which follows the brightness only
    // because SetUp() lit that LED red.
    return {Reg32(cZynqClockControl::REGISTERS + cZynqClockControl::BRIGHTNESS) >> 8,
            Reg32(cFrontPanelDriver::REGISTERS + cFrontPanelDriver::LEDS_32 + 16),
            Reg32(cFrontPanelDriver::REGISTERS + cFrontPanelDriver::BACKLIGHT_32)};
  }
  // The idle time is counted in calls to ActionTick(), not in real time, so the tests never have
  // to wait.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) mBrightness->ActionTick();
  }

  QTemporaryDir mStore;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqClockControl> mClock;
  std::unique_ptr<cFrontPanelDriver> mPanel;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<B> mBrightness;
};

// Status layout: version 2, then the normal screen, LED and backlight levels, the auto-dim flag,
// the idle time with its high byte first (0x01F4 is 500 ticks), and the dimmed screen, LED and
// backlight levels.
const tBytes DEFAULTS = {2, 128, 255, 64, 0, 0x01, 0xF4, 16, 32, 5};

TEST_F(FrontPanelBrightness, FirstStartGivesTheDefaultsAndValuesSurviveARestart) {
  EXPECT_EQ(DEFAULTS, Status(mBrightness.get()));
  EXPECT_EQ((std::vector<uint32_t>{128, 255, 64}), Lights());

  Send(mBrightness.get(), B::M_SCREEN, {200, 0});
  // A level travels in two bytes and the first one counts: the 0x55 leaves no mark, and the status
  // after the restart shows 9.
  Send(mBrightness.get(), B::M_DIMMED_BACKLIGHT, {9, 0x55});
  Restart();
  EXPECT_EQ((tBytes{2, 200, 255, 64, 0, 0x01, 0xF4, 16, 32, 9}), Status(mBrightness.get()));
  EXPECT_EQ(200u, Lights()[0]);

  // A damaged sentinel brings the defaults back.
  mBrightness.reset();
  // The sentinel stands at the start of the storage. With a wrong value there the stored 200 and 9
  // are no longer used, although their bytes were not touched.
  UBYTE* first = mStorage->GetStartAddress();
  cNonVolatileStorageManager::WriteSentinel(first, 1234);
  Restart();
  EXPECT_EQ(DEFAULTS, Status(mBrightness.get()));
}

TEST_F(FrontPanelBrightness, AutoDimDimsAfterTheIdleTimeAndActivityRestores) {
  // High byte first, so this is an idle time of 3 ticks: three ticks pass with the panel bright
  // and the fourth dims it.
  Send(mBrightness.get(), B::M_AUTO_DIM_TIME, {0, 3});
  Send(mBrightness.get(), B::M_AUTO_DIM, {1});
  Tick(3);
  EXPECT_FALSE(mBrightness->IsDimmed());
  Tick();
  EXPECT_TRUE(mBrightness->IsDimmed()) << "dims on the tick after the idle time";
  EXPECT_EQ((std::vector<uint32_t>{16, 32, 5}), Lights());

  // A new dimmed value applies at once while dimmed.
  Send(mBrightness.get(), B::M_DIMMED_LED, {40, 0});
  EXPECT_EQ(40u, Lights()[1]);

  // This only notes the activity. The panel stays dimmed until the following tick does the
  // restoring.
  mBrightness->CancelAutoDim();
  EXPECT_TRUE(mBrightness->IsDimmed());
  Tick();
  EXPECT_FALSE(mBrightness->IsDimmed()) << "activity restores at the next tick";
  EXPECT_EQ((std::vector<uint32_t>{128, 255, 64}), Lights());

  // A normal value restarts the idle time too.
  Tick(3);
  // Three idle ticks have passed, so without this message the next tick would be the fourth and
  // would dim. The message starts the count again: one tick and then three more make four, and the
  // panel dims.
  Send(mBrightness.get(), B::M_BACKLIGHT, {70, 0});
  Tick();
  EXPECT_FALSE(mBrightness->IsDimmed());
  Tick(3);
  EXPECT_TRUE(mBrightness->IsDimmed());

  // Turning it off restores and stops the machine.
  Send(mBrightness.get(), B::M_AUTO_DIM, {0});
  EXPECT_FALSE(mBrightness->IsDimmed());
  Tick(10);
  EXPECT_FALSE(mBrightness->IsDimmed());
  EXPECT_EQ((std::vector<uint32_t>{128, 255, 70}), Lights());
}

TEST_F(FrontPanelBrightness, ParametersReachEverySubscriberIncludingTheAutoDimSettings) {
  for (VX_NET_DATA_SCALE m = B::M_SCREEN; m <= B::M_DIMMED_BACKLIGHT; ++m) Subscribe(mBrightness.get(), m, Other());
  const struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mValue;
  } steps[] = {
      {B::M_SCREEN, {10, 0}},        {B::M_LED, {11, 0}},         {B::M_BACKLIGHT, {12, 0}},
      {B::M_AUTO_DIM, {1}},          {B::M_AUTO_DIM_TIME, {1, 2}}, {B::M_DIMMED_SCREEN, {13, 0}},
      {B::M_DIMMED_LED, {14, 0}},    {B::M_DIMMED_BACKLIGHT, {15, 0}},
  };
  // Each method occurs once in the table, so exactly one message per method is expected, carrying
  // the same bytes that were sent.
  for (const auto& s : steps) {
    Send(mBrightness.get(), s.mMethod, s.mValue);
    ASSERT_EQ(1u, Other()->Received(s.mMethod).size()) << s.mMethod;
    EXPECT_EQ(s.mValue, Other()->Received(s.mMethod)[0].mPayload) << s.mMethod;
    EXPECT_EQ(s.mValue, SyncValue(mBrightness.get(), s.mMethod)) << s.mMethod;
  }
  EXPECT_EQ((tBytes{2, 10, 11, 12, 1, 1, 2, 13, 14, 15}), Status(mBrightness.get()));

  // Short values are dropped with a trace.
  mTraces.Clear();
  // The total count covers all methods, so a dropped value must not be published under any of
  // them. A level needs two bytes and the flag one; both messages below are one byte short.
  const size_t before = Other()->ReceivedCount();
  Send(mBrightness.get(), B::M_SCREEN, {99});
  Send(mBrightness.get(), B::M_AUTO_DIM, {});
  EXPECT_EQ(before, Other()->ReceivedCount());
  EXPECT_EQ(10u, Lights()[0]);
  EXPECT_GE(mTraces.Count("Unit Front Panel Brightness"), 2);
}

TEST_F(FrontPanelBrightness, StatusVersionsSafeFlagAndPublicationOrder) {
  for (VX_NET_DATA_SCALE m = B::M_SCREEN; m <= B::M_DIMMED_BACKLIGHT; ++m) Subscribe(mBrightness.get(), m, Other());
  const tBytes v2 = {2, 100, 101, 102, 1, 0x00, 0x20, 3, 4, 5};
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE, v2);
  EXPECT_EQ(v2, Status(mBrightness.get()));
  EXPECT_EQ((std::vector<uint32_t>{100, 101, 102}), Lights());
  std::vector<VX_NET_DATA_SCALE> order;
  // The publication order differs from the status layout: the dimmed levels come before the idle
  // time, and the auto-dim flag comes last.
  for (const sRecordedMessage& m : Other()->Received()) order.push_back(m.mMethod);
  EXPECT_EQ((std::vector<VX_NET_DATA_SCALE>{B::M_SCREEN, B::M_LED, B::M_BACKLIGHT, B::M_DIMMED_SCREEN, B::M_DIMMED_LED,
                                            B::M_DIMMED_BACKLIGHT, B::M_AUTO_DIM_TIME, B::M_AUTO_DIM}),
            order);
  EXPECT_EQ((tBytes{0x00, 0x20}), Other()->Received(B::M_AUTO_DIM_TIME)[0].mPayload);

  // Version 1: three levels, auto-dim off.
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE, {1, 7, 8, 9});
  // Version 1 has no bytes for the idle time and the dimmed levels, so those keep the values of
  // the version 2 status before it. The answer is in version 2 all the same.
  EXPECT_EQ((tBytes{2, 7, 8, 9, 0, 0x00, 0x20, 3, 4, 5}), Status(mBrightness.get()));

  // Refused whole: another version, or shorter than its version's layout.
  const struct {
    tBytes mStatus;
    const char* mTrace;
  } refused[] = {
      {{3, 1, 2, 3, 0, 0, 1, 1, 1, 1}, "Version number mismatch, Version  = 3"},
      {{2, 1, 2, 3, 1, 0, 1, 1, 1}, "Unit Front Panel Brightness"},
      {{1, 1, 2}, "Unit Front Panel Brightness"},
      {{}, "Unit Front Panel Brightness"},
  };
  // Nine bytes are one short for version 2, three are one short for version 1, and an empty status
  // lacks even the version. The unchanged status after each shows that no leading part was
  // applied.
  for (const auto& r : refused) {
    mTraces.Clear();
    Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE, r.mStatus);
    EXPECT_TRUE(mTraces.Contains(r.mTrace)) << r.mTrace;
    EXPECT_EQ((tBytes{2, 7, 8, 9, 0, 0x00, 0x20, 3, 4, 5}), Status(mBrightness.get()));
  }

  // Method 14 is ignored while safe; 10 applies in any case.
  mBrightness->SetSafe(true);
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 50, 50, 50});
  EXPECT_EQ(7u, Lights()[0]);
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE, {1, 50, 50, 50});
  EXPECT_EQ(50u, Lights()[0]);
  mBrightness->SetSafe(false);
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 60, 50, 50});
  EXPECT_EQ(60u, Lights()[0]);
}

TEST_F(FrontPanelBrightness, VersionTwoStatusKeepsThePanelDimmedOnlyWithAutoDim) {
  Send(mBrightness.get(), B::M_AUTO_DIM_TIME, {0, 0});
  Send(mBrightness.get(), B::M_AUTO_DIM, {1});
  Tick();
  ASSERT_TRUE(mBrightness->IsDimmed()) << "a time of 0 dims at the next tick";
  // The fifth byte keeps auto-dim on, so the panel stays dimmed and shows the new dimmed levels 3,
  // 4 and 5 at once. The levels 100 to 102 are stored but not shown.
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE, {2, 100, 101, 102, 1, 0, 0, 3, 4, 5});
  EXPECT_TRUE(mBrightness->IsDimmed());
  EXPECT_EQ((std::vector<uint32_t>{3, 4, 5}), Lights());
  // Only the flag differs from the status before, and that alone brings the normal levels to the
  // registers without a tick.
  Send(mBrightness.get(), M_ALL_SET_CURRENT_STORE, {2, 100, 101, 102, 0, 0, 0, 3, 4, 5});
  EXPECT_FALSE(mBrightness->IsDimmed());
  EXPECT_EQ((std::vector<uint32_t>{100, 101, 102}), Lights());
}

}  // namespace
