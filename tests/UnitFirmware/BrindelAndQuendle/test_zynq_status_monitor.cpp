// Temperatures, the over-temperature warning and the fan loop of the 32/16-channel unit.
#include <gtest/gtest.h>

#include <cmath>

#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"
#include "MixFPGASensorsDriver.h"
#include "Expansion/AEC16ModuleDriver.h"
#include "Simulation/SimulatedAECCard.h"
#include "Support/UnitFiles.h"
#include "Support/TestRouter.h"
#include "ZynqClockControl.h"
#include "ZynqStatusMonitor.h"

namespace {

// Register word of a temperature the way the FPGA reports it (raw in bits 4-15).
uint32_t TemperatureWord(double celsius) {
  // Inverse of the monitor's conversion: 40.0 degrees is 313.15 / 0.12304077 = 2545.09, rounded to
  // 2545 and moved up to bit 4. Rounding to whole steps costs up to about 0.06 degrees, which the
  // tolerance of 0.1 in the tests covers.
  return uint32_t(std::lround((celsius + 273.15) / 0.12304077)) << 4;
}

TEST(ZynqTemperature, RawValueInBits4To15) {
  // The bits below 4 and above 15 are all set and must not count: 2480 * 0.12304077 - 273.15 =
  // 31.99.
  EXPECT_NEAR(31.99, cZynqStatusMonitor::ConvertTemperature(2480u << 4 | 0xF | 0xFFFF0000u), 0.005);
  EXPECT_NEAR(-273.15, cZynqStatusMonitor::ConvertTemperature(0), 0.001);
}

class ZynqStatusMonitor : public BoardWindowsFixture {
protected:
  // The register holds a normal temperature before the monitor is made, and traces from setting up
  // are dropped so that the tests count only their own.
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    mMapper.reset(new cLinuxMemoryMapper);
    SetTemperature(40.0);
    mMonitor.reset(new cZynqStatusMonitor(*mMapper));
    mTraces.Clear();
  }
  void TearDown() override {
    mMonitor.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  void SetTemperature(double celsius) { Poke64(cZynqStatusMonitor::REGISTERS, TemperatureWord(celsius)); }
  void Ticks(int n) {
    for (int k = 0; k < n; ++k) mMonitor->TickEvent();
  }
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqStatusMonitor> mMonitor;
};

TEST_F(ZynqStatusMonitor, ReadsOnTheFirstTickThenEvery100) {
  // The maximum has its own register; it is given a different value so that a mix-up of the two
  // would show.
  Poke64(cZynqStatusMonitor::REGISTERS + cZynqStatusMonitor::MAXIMUM, TemperatureWord(60.0));
  Ticks(1);
  EXPECT_NEAR(40.0, mMonitor->mMainTemperature, 0.1);
  EXPECT_NEAR(60.0, mMonitor->mMainMaxTemperature, 0.1);
  SetTemperature(50.0);
  // Ticks 2 to 100 must leave the old value in place; tick 101 is the next to read.
  Ticks(99);
  EXPECT_NEAR(40.0, mMonitor->mMainTemperature, 0.1);
  Ticks(1);
  EXPECT_NEAR(50.0, mMonitor->mMainTemperature, 0.1);
}

TEST_F(ZynqStatusMonitor, OneOverTemperatureWarningEver) {
  // Rounded to whole steps this reads as about 89.94 degrees and stays quiet, while 90.2 reads as
  // about 90.19 and warns.
  SetTemperature(89.95);
  Ticks(1);
  EXPECT_EQ(0, mTraces.Count("Over-temperature warning!"));
  SetTemperature(90.2);
  Ticks(100);
  EXPECT_EQ(1, mTraces.Count("Over-temperature warning! - Main"));
  // Three more readings, all still hot, must not repeat the warning.
  Ticks(300);
  EXPECT_EQ(1, mTraces.Count("Over-temperature warning!"));
}

// Either FPGA of the card warns; the first one hot or the second one hot alike.
TEST_F(ZynqStatusMonitor, EitherCardFPGAGivesTheExpanderWarning) {
  for (int hot = 0; hot < 2; ++hot) {
    // A monitor warns once only, so each round needs a new one.
    mMonitor.reset(new cZynqStatusMonitor(*mMapper));
    mTraces.Clear();
    cUnitFiles files(false);
    QDir().mkpath(cFileLocations::PersistentDataDirectory());
    sSimulatedAECCardSettings settings;
    settings.mSensorRaw[hot] = 2960;  // 91.05 degrees
    settings.mSensorRaw[1 - hot] = 2480;
    cSimulatedAECCard model(settings, QString());
    cSimulatedSPIMaster spi;
    // One model answers on both chip selects, with a sensor value for each FPGA.
    spi.RegisterDevice(SPI_CS_8, &model);
    spi.RegisterDevice(SPI_CS_9, &model);
    cExpansionModule module(&spi, ZMX_32_BRINDEL);
    module.ReadExpansionModeFromFile();
    cAEC16ModuleDriver card(&spi, &module);
    // The card driver is ticked first so that it has both temperatures by the time the monitor
    // asks for them.
    for (int k = 0; k < 250; ++k) card.TickEvent();
    EXPECT_NEAR(hot == 0 ? 91.05 : 31.99, card.GetDeviceCoreTemperature(0), 0.01);
    EXPECT_NEAR(hot == 1 ? 91.05 : 31.99, card.GetDeviceCoreTemperature(1), 0.01);
    mMonitor->SetExpansionCard(&card);
    Ticks(1);
    EXPECT_NEAR(card.GetDeviceCoreTemperature(1), mMonitor->mExpanderTemperature2, 0.001);
    EXPECT_EQ(1, mTraces.Count("Over-temperature warning! - Expander")) << hot;
    // The main temperature is still the 40 degrees from SetUp, so the warning can only come from
    // the card.
    EXPECT_EQ(0, mTraces.Count("- Main"));
  }
}

TEST_F(ZynqStatusMonitor, WithoutThePageNothingIsRead) {
  mMonitor.reset();
  Stop();
  Start(WithoutMemoryDevice());
  cLinuxMemoryMapper mapper;
  cZynqStatusMonitor monitor(mapper);
  // 101 ticks cover both the first reading and the one 100 ticks later.
  for (int k = 0; k < 101; ++k) monitor.TickEvent();
  EXPECT_EQ(0.0, monitor.mMainTemperature);
}

class PWMControl : public ZynqStatusMonitor {
protected:
  void SetUp() override {
    ZynqStatusMonitor::SetUp();
    mRouter.reset(new cTestRouter);
    mClock.reset(new cZynqClockControl(mMonitor.get(), nullptr, *mMapper));
  }
  // The clock control was given the monitor and the mapper, so it goes before the base fixture
  // releases them.
  void TearDown() override {
    mClock.reset();
    mRouter.reset();
    ZynqStatusMonitor::TearDown();
  }
  cPWMControl* Fans() { return mClock->GetPWMControl(); }
  uint32_t FanRegister(ULONG offset) { return uint32_t(Peek64(cZynqClockControl::REGISTERS + offset)); }
  std::unique_ptr<cTestRouter> mRouter;
  std::unique_ptr<cZynqClockControl> mClock;
};

// Each row: the three temperatures held for every run, and the speeds of the runs.
TEST_F(PWMControl, LoopRunsFromTheStartValues) {
  // Below 75 degrees the speed falls from run to run, above it rises until it stops at 255. 74.96
  // and 74.94 lie on either side of the rounding to tenths: the first holds 205, the second
  // already drifts down.
  const struct {
    double mMain, mCard1, mCard2;
    std::vector<int> mSpeeds;
  } runs[] = {
      {50.0, 0, 0, {185, 164, 143}},
      {0, 0, 0, {145, 84, 40, 40}},             // no temperatures: down to the lowest speed
      {120.0, 0, 0, {241, 255, 255}},           // integral held at -100
      {74.96, 0, 0, {205, 205}},                // rounds to 75.0: no error
      {74.94, 0, 0, {204, 203}},                // rounds to 74.9
      {30.0, 60.0, 72.0, {202, 199}},           // the hottest drives
  };
  for (const auto& r : runs) {
    // The loop carries its state from run to run, so each row starts with a new control.
    mClock.reset(new cZynqClockControl(mMonitor.get(), nullptr, *mMapper));
    // Written straight into the monitor, which is not ticked here, so no reading replaces the
    // values during the runs.
    mMonitor->mMainTemperature = r.mMain;
    mMonitor->mExpanderTemperature1 = r.mCard1;
    mMonitor->mExpanderTemperature2 = r.mCard2;
    EXPECT_EQ(cPWMControl::START_SPEED, Fans()->GetLastSpeed());
    for (size_t k = 0; k < r.mSpeeds.size(); ++k) {
      cSyscallLocker lock;
      Fans()->PIDFanControl();
      EXPECT_EQ(r.mSpeeds[k], Fans()->GetLastSpeed()) << r.mMain << " run " << k;
      EXPECT_EQ(r.mSpeeds[k], mClock->GetFan1Speed());
      EXPECT_EQ(r.mSpeeds[k], mClock->GetFan2Speed());
      // The register holds the speed in its high byte: 185 * 256 = 0xB900.
      EXPECT_EQ(uint32_t(r.mSpeeds[k]) * 256, FanRegister(cZynqClockControl::FAN_2));
    }
  }
}

TEST_F(PWMControl, ClientSpeedsHoldUntilTheNextRunWhichPublishesBothFans) {
  cNetObject* fans = Object("PWM Control");
  ASSERT_EQ(fans, Fans());
  // Two bytes with the speed in the first: 0x80 is 128.
  EXPECT_EQ((tBytes{0x80, 0x00}), mRouter->SyncValue(fans, cPWMControl::M_FAN_1));
  mRouter->Subscribe(fans, cPWMControl::M_FAN_1);
  mRouter->Subscribe(fans, cPWMControl::M_FAN_2);
  mRouter->Subscribe(fans, cPWMControl::M_FAN_2, mRouter->Other());

  // Only the first byte takes effect: 0xC8 is 200, and the register gets 0xC800 without the 0x34.
  // The other subscriber still sees the payload as sent, while a later sync is built from the
  // speed and ends in 0x00.
  mRouter->Send(fans, cPWMControl::M_FAN_2, {0xC8, 0x34});
  EXPECT_EQ(200, mClock->GetFan2Speed());
  EXPECT_EQ(0xC800u, FanRegister(cZynqClockControl::FAN_2));
  ASSERT_EQ(1u, mRouter->Other()->Received(cPWMControl::M_FAN_2).size());
  EXPECT_EQ((tBytes{0xC8, 0x34}), mRouter->Other()->Received(cPWMControl::M_FAN_2)[0].mPayload);
  EXPECT_EQ((tBytes{0xC8, 0x00}), mRouter->SyncValue(fans, cPWMControl::M_FAN_2));
  // A short value is dropped with a trace.
  mTraces.Clear();
  mRouter->Send(fans, cPWMControl::M_FAN_1, {0x10});
  // Fan 1 keeps its earlier speed, as the one-byte value was not applied.
  EXPECT_EQ(128, mClock->GetFan1Speed());
  EXPECT_EQ(1, mTraces.Count("PWM Control"));

  mMonitor->mMainTemperature = 50.0;
  // The loop runs on the 200th tick, so one tick less must publish nothing.
  RouterTick(199);
  EXPECT_TRUE(mRouter->Received(cPWMControl::M_FAN_1).empty());
  RouterTick(1);
  ASSERT_EQ(1u, mRouter->Received(cPWMControl::M_FAN_1).size());
  // The same 185 as the first run at 50 degrees in the table above: the 200 set by the client does
  // not enter the calculation.
  EXPECT_EQ((tBytes{185, 0}), mRouter->Received(cPWMControl::M_FAN_1)[0].mPayload);
  EXPECT_EQ((tBytes{185, 0}), mRouter->Received(cPWMControl::M_FAN_2).back().mPayload);
  // The probe's full list keeps the order across methods, which the lists per method cannot show.
  const std::vector<sRecordedMessage> all = mRouter->Probe()->Received();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(cPWMControl::M_FAN_1, all[all.size() - 2].mMethod) << "fan 1 first";
  EXPECT_EQ(cPWMControl::M_FAN_2, all.back().mMethod);
  // The run has replaced the client's 200 on fan 2.
  EXPECT_EQ(185, mClock->GetFan2Speed());
}

}  // namespace
