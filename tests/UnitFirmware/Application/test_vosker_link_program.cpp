// VoskerUnit on its board-controller link, over VIDur TCP on 127.0.0.1: the start-up
// frames the controller took ("DSP Simulator" 264), the words the DSP driver sent, an
// idle tick's meter traffic, the failure profiles, a supply's pin level, the clock write
// of a date set, the clock source's frames and a controller that stops answering.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DSP/FDSPDriver.h"
#include "DSP/FPGAAudioProc.h"
#include "Identity/JTIdentification.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

struct sFrame {
  ULONG mSequence;
  UWORD mLength;
  tBytes mBytes;  // the first 32 at most
  UBYTE Command() const { return mBytes.size() > 2 ? mBytes[2] : 0; }
  // An SPI start on a pin; its first data byte.
  bool OnPin(UBYTE pin) const { return Command() == 2 && mBytes.size() > 7 && mBytes[7] == pin; }
  UBYTE PortCommand() const { return OnPin(95) && mBytes.size() > 10 ? mBytes[10] : 0; }
};

class VoskerLinkProgramTest : public cUnitProgramFixture {
protected:
  const char* Board() const override { return "ZMX_64"; }
  const char* Program() const override { return ZMX_VOSKER_UNIT_PROGRAM; }

  // Frames the controller took from sequence from on, all of them.
  std::vector<sFrame> Frames(ULONG from) {
    std::vector<sFrame> out;
    for (;;) {
      tBytes request{255};
      PutLong(request, from);
      PutWord(request, 1000);
      const sReceived r = Request(Simulator(), 264, request);
      if (r.mMethod != M_REPLY_OK) return out;
      size_t at = 0;
      size_t got = 0;
      while (at + 7 <= r.mPayload.size()) {
        const UBYTE n = r.mPayload[at + 6];
        if (at + 7 + n > r.mPayload.size()) break;
        out.push_back(sFrame{Long(r.mPayload, at), UWORD(r.mPayload[at + 4] << 8 | r.mPayload[at + 5]),
                             tBytes(r.mPayload.begin() + long(at) + 7, r.mPayload.begin() + long(at) + 7 + n)});
        at += 7 + n;
        ++got;
      }
      if (got < 1000) return out;
      from = out.back().mSequence + 1;
    }
  }
  QByteArray EventLog() { return mUnit->EventLog(); }
  void Restart(const QByteArray& profile, const QStringList& extra = {}) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    QFile file(mUnit->mRoot.path() + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();
    mUnit->mArguments = QStringList{"--simulated-board", Board(), "--vidur-port", "0"} + extra;
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ")) << mUnit->mOutput.constData();
    Connect();
    mSimulator = INVALID_HANDLE;
  }
  int BootStatus() {
    const sReceived r = Request(Find("Box Identification"), cJTIdentification::M_GET_BOOT_STATUS);
    return r.mMethod == M_REPLY_OK && r.mPayload.size() == 1 ? r.mPayload[0] : -1;
  }
};

TEST_F(VoskerLinkProgramTest, StartUpFramesThenProgramsAndConstants) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  EXPECT_EQ(BootStatus(), 0);
  const std::vector<sFrame> frames = Frames(1);
  ASSERT_GT(frames.size(), 100u);
  const tBytes head[] = {{0x00, 0x03, 0x01},       {0x00, 0x05, 0x0B, 17, 0}, {0x00, 0x05, 0x0B, 73, 0},
                         {0x00, 0x05, 0x0B, 11, 1}, {0x00, 0x05, 0x0B, 77, 1}, {0x00, 0x05, 0x0B, 56, 1}};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(frames[i].mBytes, head[i]) << i;
  EXPECT_TRUE(frames[6].OnPin(58)) << "the board identifier";
  auto first = [&](const std::function<bool(const sFrame&)>& match) {
    for (size_t i = 0; i < frames.size(); ++i)
      if (match(frames[i])) return i;
    return frames.size();
  };
  const size_t control = first([](const sFrame& f) { return f.OnPin(34); });
  const size_t status = first([](const sFrame& f) { return f.OnPin(15); });
  const size_t image = first([](const sFrame& f) { return f.OnPin(14); });
  const size_t load = first([](const sFrame& f) { return f.PortCommand() == 0x15; });
  EXPECT_LT(6u, control);
  EXPECT_LT(control, status);
  EXPECT_LT(status, image);
  EXPECT_LT(image, load);
  EXPECT_LT(load, frames.size());
  // The mix map's logarithm table reached the record within the first ticks.
  std::vector<ULONG> table;
  EXPECT_TRUE(Spin([&] {
    table = Image(FDSP_MIX_PROCESSOR, UWORD(FDSP_CONSTANTS_BASE + cFPGAAudioProc::LOGARITHM_TABLE_BASE), 32);
    return table.size() == 32 && table[31] == cFPGAAudioProc::LogarithmTableWord(31);
  }));
  for (int i = 0; i < int(table.size()); ++i) EXPECT_EQ(table[size_t(i)], cFPGAAudioProc::LogarithmTableWord(i)) << i;
  // The version went to the log.
  EXPECT_TRUE(Spin([&] { return EventLog().contains("System Started"); }));
  EXPECT_FALSE(EventLog().contains("Unable to open"));
}

// Between two input-meter latches: the other two latches and 38 read requests.
TEST_F(VoskerLinkProgramTest, AnIdleTickLatchesThreeTimesAndReadsEveryTable) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  std::vector<sFrame> frames;
  size_t a = 0, b = 0;
  ASSERT_TRUE(Spin([&] {
    frames = Frames(1);
    std::vector<size_t> latches;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].PortCommand() == 0x6D) latches.push_back(i);
    if (latches.size() < 3) return false;
    a = latches[latches.size() - 3];
    b = latches[latches.size() - 2];
    return true;
  }));
  int latches = 0, requests = 0;
  for (size_t i = a; i < b; ++i) {
    const UBYTE c = frames[i].PortCommand();
    if (c == 0x6D || c == 0x8D || c == 0xCD) ++latches;
    if (c == 0x68 || c == 0x88 || c == 0xC8) ++requests;
  }
  EXPECT_EQ(latches, 3);
  EXPECT_EQ(requests, 38);
}

// A delay change is one write to the delay unit, a router change one router frame, and
// an unchanged router none.
TEST_F(VoskerLinkProgramTest, DelayAndRouterChangesSendOneFrameEach) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  auto next = [&] {
    const std::vector<sFrame> frames = Frames(1);
    return frames.empty() ? ULONG(1) : frames.back().mSequence + 1;
  };
  auto count = [&](ULONG from, UBYTE command) {
    int n = 0;
    for (const sFrame& f : Frames(from)) n += f.PortCommand() == command ? 1 : 0;
    return n;
  };
  // The controller link is drained on the unit's ticks. Once the start-up's have run, an
  // idle stretch of ticks writes nothing to the router.
  ASSERT_TRUE(TicksPassed(25));
  ULONG mark = next();
  ASSERT_TRUE(TicksPassed(15));
  EXPECT_EQ(count(mark, 0x2D), 0);

  // Bypass off (written on its own), then an amount: one write, and none once its
  // countdown could have run again.
  const VX_NET_DATA_SCALE intermediate = Find("Delay, Input Channel 01 - Intermediate");
  ASSERT_NE(intermediate, INVALID_HANDLE);
  mark = next();
  Send(intermediate, 4097, {0});
  ASSERT_TRUE(Spin([&] { return count(mark, 0x4F) > 0; }));
  mark = next();
  Send(intermediate, 4096, {0x01, 0xE0});
  EXPECT_TRUE(Spin([&] { return count(mark, 0x4F) > 0; }));
  ASSERT_TRUE(TicksPassed(3));
  EXPECT_EQ(count(mark, 0x4F), 1);

  const VX_NET_DATA_SCALE mapper = Find("Channel Mapper");
  ASSERT_NE(mapper, INVALID_HANDLE);
  const tBytes status = Request(mapper, M_ALL_GET_CURRENT_STORE).mPayload;
  ASSERT_GE(status.size(), size_t(4 + 3 * 64));
  tBytes inputs(status.begin() + 4, status.begin() + 4 + 3 * 64);
  inputs[3 * 1 + 2] = UBYTE(inputs[3 * 1 + 2] + 4);  // channel 1 from another unit socket
  mark = next();
  Send(mapper, 4096, inputs);
  EXPECT_TRUE(Spin([&] { return count(mark, 0x2D) > 0; }));
  ASSERT_TRUE(TicksPassed(3));
  EXPECT_EQ(count(mark, 0x2D), 1);
}

// Levels set on the controller (raw store index with 259, meter address with 262) come
// back in "Metering Sources" at the place of their table; their neighbours stay silent.
TEST_F(VoskerLinkProgramTest, ControllerMetersReachMeteringSources) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE sources = Find("Metering Sources");
  ASSERT_NE(sources, INVALID_HANDLE);
  Subscribe(sources, 4097);
  Subscribe(sources, 4099);
  auto latest = [&](VX_NET_DATA_SCALE method) {
    tBytes out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method) out = r.mPayload;
    return out;
  };
  auto level = [](const tBytes& block, size_t at) { return block.size() >= at + 2 ? SWORD(block[at] << 8 | block[at + 1]) : SWORD(0); };
  ASSERT_TRUE(Spin([&] { return latest(4097).size() == 640 && latest(4099).size() == 1280; }));
  const SWORD silent = level(latest(4097), 0);

  // 259: input 5 at I3 (its table at 0xE500), mix 3 at M9; 262: input 0 at I1 (0xE100).
  tBytes raw;
  PutWord(raw, UWORD(3 * 64 + 5));
  PutWord(raw, 0x7000);
  ASSERT_EQ(Request(Simulator(), 259, raw).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  raw.clear();
  PutWord(raw, UWORD(12 * 64 + 9 * 64 + 3));
  PutWord(raw, 0x7000);
  ASSERT_EQ(Request(Simulator(), 259, raw).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  tBytes hardware{UBYTE(FDSP_INPUT_PROCESSOR)};
  PutWord(hardware, 0xE100);
  PutWord(hardware, 1);
  PutLong(hardware, 0x400000);
  ASSERT_EQ(Request(Simulator(), 262, hardware).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));

  // Per input I1..I5; per mix M0..M9.
  EXPECT_TRUE(Spin([&] {
    const tBytes inputs = latest(4097), mixes = latest(4099);
    return level(inputs, 10 * 5 + 2 * 2) > silent && level(inputs, 0) > silent && level(mixes, 20 * 3 + 2 * 9) > silent;
  }));
  const tBytes inputs = latest(4097), mixes = latest(4099);
  EXPECT_EQ(level(inputs, 10 * 5 + 2 * 1), silent);
  EXPECT_EQ(level(inputs, 10 * 4 + 2 * 2), silent);
  EXPECT_EQ(level(inputs, 2), silent);
  EXPECT_EQ(level(mixes, 20 * 3 + 2 * 8), silent);
}

TEST_F(VoskerLinkProgramTest, FailureProfilesGiveTheirCodeAndTexts) {
  const struct {
    const char* profile;
    QStringList extra;
    int code;
    const char* text;
  } cases[] = {
      {"{}", {"--simulate-hw-failure", "1"}, 1, "Unable to open /dev/vx_mix_rack"},
      {"{\"controllerVersion\": \"Bogus\"}", {}, 1, "Failed to get Version = /dev/vx_mix_rack - Bogus"},
      {"{\"controllerVersion\": \"Version 1.2\"}", {}, 0,
       "Device version is Version 1.2, when it should be Version 1.3. System update required."},
      {"{}", {"--simulate-hw-failure", "2"}, 2, "Mix FPGA Programming failed"},
      {"{\"failDone\": [false, true]}", {}, 3, "QW FPGA Programming failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    Restart(c.profile, c.extra);
    EXPECT_EQ(BootStatus(), c.code);
    QByteArray log;
    EXPECT_TRUE(Spin([&] { return (log = EventLog()).contains(c.text); })) << log.right(2000).constData();
  }
}

// Port pin 76 is the second supply's good signal: low, "Unit PSU Status Monitor"
// reports it off on a later poll (every 25th tick); high again, on.
TEST_F(VoskerLinkProgramTest, PinLevelsReachThePowerSupplyStatus) {
  const VX_NET_DATA_SCALE psu = Find("Unit PSU Status Monitor");
  ASSERT_NE(psu, INVALID_HANDLE);
  auto second = [&] {
    tBytes last;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4097) last = r.mPayload;
    return last;
  };
  Subscribe(psu, 4097, true);
  ASSERT_TRUE(Spin([&] { return second() == tBytes{1}; }));
  ASSERT_EQ(Request(Simulator(), 263, {1, 76, 0}).mMethod, M_REPLY_OK);
  EXPECT_TRUE(Spin([&] { return second() == tBytes{0}; }));
  ASSERT_EQ(Request(Simulator(), 263, {1, 76, 1}).mMethod, M_REPLY_OK);
  EXPECT_TRUE(Spin([&] { return second() == tBytes{1}; }));
}

// A date and time set on "Date Time Manager" goes to the controller's clock as one
// command-18 write (time word, date word, least significant byte first); the host clock
// stays where it was.
TEST_F(VoskerLinkProgramTest, SettingTheDateWritesTheControllerClock) {
  const VX_NET_DATA_SCALE manager = Find("Date Time Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  const ULONG from = Frames(1).empty() ? 1 : Frames(1).back().mSequence + 1;
  const qint64 hostBefore = QDateTime::currentSecsSinceEpoch();
  Send(manager, 256, {0x07, 0xE8, 2, 29, 23, 59, 58});
  const tBytes write{0x00, 0x0C, 0x12, 0x00, 0x3A, 0x3B, 0x17, 0x00, 0x1D, 0x02, 0xE8, 0x07};
  EXPECT_TRUE(Spin([&] {
    for (const sFrame& f : Frames(from))
      if (f.mBytes == write) return true;
    return false;
  }));
  EXPECT_LT(std::llabs(QDateTime::currentSecsSinceEpoch() - hostBefore), 600);
}

// Clock source 0 (internal): one master-clock frame, then the lock LED (GPIO 17, port
// pin 32) on every 25th tick and no PLL query; an external source queries the PLL.
TEST_F(VoskerLinkProgramTest, InternalClockDrivesTheLockLedWithoutPLLQueries) {
  const VX_NET_DATA_SCALE clock = Find("Audio Clock Source");
  ASSERT_NE(clock, INVALID_HANDLE);
  const tBytes pllQuery{0x00, 0x03, 0x0E};
  const tBytes ledOn{0x00, 0x05, 0x0B, 32, 1};
  auto isClockFrame = [](const sFrame& f) { return f.mBytes.size() == 4 && f.Command() == 0x10; };
  auto next = [&] { return Frames(1).empty() ? ULONG(1) : Frames(1).back().mSequence + 1; };

  ULONG from = next();
  Send(clock, 4096, {1});
  EXPECT_TRUE(Spin([&] {
    for (const sFrame& f : Frames(from))
      if (f.mBytes == pllQuery) return true;
    return false;
  }));

  from = next();
  Send(clock, 4096, {0});
  std::vector<sFrame> frames;
  size_t clockFrame = 0;
  ASSERT_TRUE(Spin([&] {
    frames = Frames(from);
    clockFrame = frames.size();
    for (size_t i = 0; i < frames.size(); ++i)
      if (isClockFrame(frames[i])) clockFrame = i;
    size_t leds = 0;
    for (size_t i = clockFrame; i < frames.size(); ++i) leds += frames[i].mBytes == ledOn ? 1 : 0;
    return clockFrame < frames.size() && leds >= 3;
  }));
  for (size_t i = clockFrame; i < frames.size(); ++i) EXPECT_NE(frames[i].mBytes, pllQuery) << i;
}

// A controller that stops answering costs the first reply at most the link's 2-second
// wait ("Rx timeout"); a request and a port-pin set that come meanwhile are answered
// within that bound too, and once resumed the replies are in step again.
TEST_F(VoskerLinkProgramTest, StalledControllerTimesOutWithinTheReplyBoundAndKeepsServing) {
  // The 2-second wait with room for a loaded machine: a unit that waited for the stalled
  // controller would answer only after the resume below.
  const int bound = 15000;
  const VX_NET_DATA_SCALE identity = Find("Box Identification");
  const VX_NET_DATA_SCALE clock = Find("Audio Clock Source");
  ASSERT_NE(identity, INVALID_HANDLE);
  ASSERT_NE(clock, INVALID_HANDLE);
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  tBytes stall{6};
  PutWord(stall, 10);
  QElapsedTimer sinceStall;
  sinceStall.start();
  const sReceived stalled = Request(Simulator(), 263, stall);
  ASSERT_EQ(stalled.mMethod, M_REPLY_OK);
  ASSERT_EQ(stalled.mPayload.size(), 4u);
  const ULONG lastTaken = Long(stalled.mPayload, 0);
  // The controller has taken its last frame: the unit's next request waits for a reply.
  ASSERT_TRUE(Spin([&] { return !Frames(lastTaken).empty(); }));

  // A clock source set drives port pins on the link (syscall thread), then the identity
  // answers: the reply means both were handled.
  QElapsedTimer sinceRequests;
  sinceRequests.start();
  const size_t before = mClient->mReplies.size();
  Send(clock, 4096, {1});
  Send(identity, cJTIdentification::M_GET_BOX_TYPE);
  EXPECT_TRUE(Spin([&] { return mClient->mReplies.size() > before; }, 60000));
  EXPECT_LE(sinceRequests.elapsed(), bound);
  ASSERT_GT(mClient->mReplies.size(), before);
  EXPECT_EQ(mClient->mReplies[before].mMethod, M_REPLY_OK);

  // The trace reaches the program's output at once.
  const QByteArray timeout = "/dev/vx_mix_rack - Rx timeout";
  EXPECT_TRUE(Spin(
      [&] {
        mUnit->mOutput += mUnit->mProcess.readAllStandardOutput();
        return mUnit->mOutput.contains(timeout);
      },
      60000))
      << mUnit->mOutput.right(2000).constData();
  EXPECT_LE(sinceStall.elapsed(), bound);
  EXPECT_EQ(BootStatus(), 0);

  tBytes resume{6};
  PutWord(resume, 0);
  ASSERT_EQ(Request(Simulator(), 263, resume).mMethod, M_REPLY_OK);
  ASSERT_TRUE(Spin([&] { return !Frames(lastTaken + 1).empty(); }));
  EXPECT_EQ(BootStatus(), 0);
}

}  // namespace
