// BrindelUnit's clock-control block, temperatures, fans, clock source and status LED on
// the board model, over VIDur TCP on 127.0.0.1.
#include <gtest/gtest.h>

#include <QFile>

#include "Metering/MeterLevelLookup.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const uint64_t CLOCK_CONTROL = 0x80280000;
const uint64_t TEMPERATURES = 0x80C00000;

class BoardControlsProgramTest : public cUnitProgramFixture {
protected:
  uint32_t Peek32(uint64_t physical) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(physical))) return 0xDEADBEEF;
    const QByteArray b = file.read(4);
    if (b.size() != 4) return 0xDEADBEEF;
    return uint32_t(UBYTE(b[0])) | uint32_t(UBYTE(b[1])) << 8 | uint32_t(UBYTE(b[2])) << 16 | uint32_t(UBYTE(b[3])) << 24;
  }
  void Poke32(uint64_t physical, uint32_t value) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(physical)));
    const char b[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    ASSERT_EQ(4, file.write(b, 4));
  }
  // The event log and the program's output together.
  QByteArray Logged() { return mUnit->EventLog() + mUnit->ReadOutput(); }
  std::vector<sReceived> Informs(VX_NET_DATA_SCALE method) {
    std::vector<sReceived> out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method) out.push_back(r);
    return out;
  }
  static uint32_t TemperatureWord(double celsius) { return uint32_t((celsius + 273.15) / 0.12304077 + 0.5) << 4; }
};

TEST_F(BoardControlsProgramTest, ClockControlStartValuesFansAndClockSource) {
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  "));
  EXPECT_EQ(0x8000u, Peek32(CLOCK_CONTROL + 0x00));
  EXPECT_EQ(0x8000u, Peek32(CLOCK_CONTROL + 0x08));
  EXPECT_EQ(0x8000u, Peek32(CLOCK_CONTROL + 0x10)) << "the front-panel brightness object's screen value";
  EXPECT_EQ(0x20420200u, Peek32(CLOCK_CONTROL + 0x58));
  EXPECT_EQ(0x7FFFu, Peek32(CLOCK_CONTROL + 0x60));
  EXPECT_TRUE(Spin([&] { return Logged().contains("FPGA-Build "); }));

  // Fans: the start speed at once, the loop's speed within a run (every 4 s).
  const VX_NET_DATA_SCALE fans = Find("PWM Control");
  ASSERT_NE(fans, INVALID_HANDLE);
  Subscribe(fans, 4096, true);
  ASSERT_TRUE(Spin([&] { return !Informs(4096).empty(); }));
  // The start speed first, unless the loop's first run came before the subscription (the
  // fixture waits for the unit's links, which may take longer than a run on a busy host).
  if (Informs(4096)[0].mPayload == tBytes({0x80, 0x00})) {
    ASSERT_TRUE(Spin([&] { return Informs(4096).size() >= 2; }));
  }
  EXPECT_NE(0x80, Informs(4096).back().mPayload[0]) << "the loop moved the fans";
  EXPECT_TRUE(Spin([&] { return uint32_t(Informs(4096).back().mPayload[0]) << 8 == Peek32(CLOCK_CONTROL + 0x00); }));

  // Clock source 1 syncs from Port B; 2 is refused with a notification.
  const VX_NET_DATA_SCALE clock = Find("Audio Clock Source");
  ASSERT_NE(clock, INVALID_HANDLE);
  Send(clock, 4096, {1});
  EXPECT_TRUE(Spin([&] { return Peek32(CLOCK_CONTROL + 0x48) == 1; }));
  Send(clock, 4096, {2});
  EXPECT_TRUE(Spin([&] { return Logged().contains("Invalid clock source - Orvix"); }));
  EXPECT_EQ(1u, Peek32(CLOCK_CONTROL + 0x48));

  // The PLL is read every 25 ticks.
  const VX_NET_DATA_SCALE pll = Find("PLL Locked");
  ASSERT_NE(pll, INVALID_HANDLE);
  Poke32(CLOCK_CONTROL + 0x18, 0);
  Subscribe(pll, 4096, true);
  // Its one-byte informs share method 4096 with the fans' two-byte ones.
  EXPECT_TRUE(Spin([&] {
    tBytes last;
    for (const sReceived& r : Informs(4096))
      if (r.mPayload.size() == 1) last = r.mPayload;
    return last == tBytes{0};
  }));
}

TEST_F(BoardControlsProgramTest, OverTemperatureWarnsOnceAndTheStatusObjectsAnswer) {
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  "));
  // Past one poll (every 100 ticks, on the tick thread, which prints its warning at once).
  Poke32(TEMPERATURES, TemperatureWord(89.9));
  ASSERT_TRUE(TicksPassed(102));
  EXPECT_FALSE(Logged().contains("Over-temperature warning!"));
  Poke32(TEMPERATURES, TemperatureWord(95.0));
  EXPECT_TRUE(Spin([&] { return Logged().contains("Over-temperature warning! - Main"); }));

  // Power supply 1 is published after the first comparison, a client's state corrected.
  const VX_NET_DATA_SCALE psu = Find("Unit PSU Status Monitor");
  ASSERT_NE(psu, INVALID_HANDLE);
  Subscribe(psu, 4096, true);
  ASSERT_TRUE(Spin([&] { return !Informs(4096).empty() && Informs(4096).back().mPayload == tBytes{1}; }));
  Send(psu, 4096, {0});
  const size_t before = Informs(4096).size();
  EXPECT_TRUE(Spin([&] { return Informs(4096).size() > before && Informs(4096).back().mPayload == tBytes{1}; }));

  // Status LED: a whole colour is taken; a new subscriber of green gets its component.
  const VX_NET_DATA_SCALE led = Find("Front Panel RGB LED");
  ASSERT_NE(led, INVALID_HANDLE);
  Send(led, 4099, {10, 20, 30});
  Subscribe(led, 4097, true);
  EXPECT_TRUE(Spin([&] {
    const auto r = Informs(4097);
    return !r.empty() && r.back().mPayload == (tBytes{0, 20});
  }));
}

// A meter value set through the simulator reaches the DSP memory and the next
// "Metering Sources" message; on a 16-channel unit an input above 16 has no meter.
class MetersProgramTest : public BoardControlsProgramTest, public ::testing::WithParamInterface<const char*> {
protected:
  const char* Board() const override { return GetParam(); }
};

TEST_P(MetersProgramTest, SimulatorMeterReachesTheNextMessage) {
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  "));
  const int inputs = std::string(GetParam()) == "ZMX_16" ? 16 : 32;
  const VX_NET_DATA_SCALE sources = Find("Metering Sources");
  ASSERT_NE(sources, INVALID_HANDLE);
  Subscribe(sources, 4097);
  const UWORD value = 12000;
  const SWORD silent = gMeterTodBLookup.GetdBFromMeter(0);
  const SWORD level = gMeterTodBLookup.GetdBFromMeter(value);
  ASSERT_NE(silent, level);
  for (int channel : {inputs - 1, inputs + 4}) {
    tBytes request;
    PutWord(request, UWORD(cSimulatedMeteringDriver::InputIndex(1, channel)));
    PutWord(request, value);
    ASSERT_EQ(Request(Simulator(), 259, request).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  }
  // Input inputs - 1, array 1 lies at 10 x (inputs - 1).
  EXPECT_EQ(uint32_t(value) << 6, Peek32(0x80970000 + 8 * (0x080 + inputs - 1)));
  tBytes last;
  ASSERT_TRUE(Spin([&] {
    const auto r = Informs(4097);
    if (r.empty()) return false;
    last = r.back().mPayload;
    return last.size() == size_t(10 * inputs) && SWORD(last[size_t(10 * (inputs - 1))] << 8 | last[size_t(10 * (inputs - 1) + 1)]) == level;
  }));
  for (int i = 0; i < inputs - 1; ++i)
    EXPECT_EQ(silent, SWORD(last[size_t(10 * i)] << 8 | last[size_t(10 * i + 1)])) << i;
}

INSTANTIATE_TEST_SUITE_P(Units, MetersProgramTest, ::testing::Values("ZMX_32", "ZMX_16"));

}  // namespace
