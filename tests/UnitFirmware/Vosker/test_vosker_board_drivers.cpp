// Router, delay unit, meters and high-speed link status of the 64-channel board, over the
// board controller's command port.
#include <gtest/gtest.h>

#include <QMutexLocker>
#include <atomic>
#include <chrono>
#include <thread>

#include "ChannelMapper/ChannelMapper.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Support/VoskerLink.h"
#include "Syscall.h"
#include "TraceCapture.h"
#include "USBDriverFDSP.h"
#include "USBSPIMaster.h"
#include "VoskerBoardDrivers.h"

namespace {

// Runs the router mapper, delay unit, meters and link status drivers against a simulated
// controller and compares the command-port bytes with what the board then holds. Drivers are
// stacked on raw pointers: the SPI master uses the manager's link file, and the FDSP driver,
// mapper and meters use the master. StartDrivers therefore comes first and TearDown releases from
// the top down. Tests usually mark the frame position, change something, tick the driver and
// collect the frames since the mark. Objects bound to the Syscall framework are built and released
// with its lock held.
class VoskerBoardDrivers : public cVoskerLinkFixture {
protected:
  void SetUp() override { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true); }
  void TearDown() override {
    {
      // The mapper and the meters go first, while the master, storage and configuration they were
      // given still exist.
      cSyscallLocker lock;
      mMapperDriver.reset();
      mMeters.reset();
    }
    // Each of these three was built on a raw pointer to the next, and the master on the link file
    // that Stop takes down, so the order matters.
    mDelay.reset();
    mDSP.reset();
    mMaster.reset();
    Stop();
    mStorage.reset();
    mConfiguration.reset();
    UninitialiseSyscall();
  }
  void StartDrivers(const QByteArray& profile = "{}") {
    StartBoard(profile);
    mMaster.reset(new cUSBSPIMaster(mManager->mFile.get()));
    mDSP.reset(new cUSBDriverFDSP(mMaster.get()));
  }
  // Command-port frames since from (all taken once the sync is answered).
  std::vector<cSimulatedVoskerBoard::sFrame> PortFrames(ULONG from) {
    Sync();
    // Command-3 continuation frames are left out, so one entry stands for one transaction however
    // long it is.
    return mBoard->GetFrames(2, from, 100000);
  }
  static tBytes Data(const cSimulatedVoskerBoard::sFrame& frame) {
    // Skips the ten header bytes: frame length (2), command (1), transaction length (4), pin (1)
    // and flags (2).
    return tBytes(frame.mBytes + 10, frame.mBytes + frame.mCount);
  }
  void CreateMapper() {
    // Configuration and storage come first because the mapper is given references to both.
    // TearDown drops them after it for the same reason.
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mStorage.reset(new cNonVolatileStorageManager(mRoot.filePath("nvs.bin"), 0x200000, true, true));
    cSyscallLocker lock;
    mMapperDriver.reset(new cVoskerChannelMapperDriver(mMaster.get(), *mStorage, *mConfiguration, nullptr, 64, 64,
                                                       EXPANSION_MODULE_NONE, AEC16_MODE_DEFAULT));
  }
  void TickMapper() {
    cSyscallLocker lock;
    mMapperDriver->TickEvent();
  }

  std::unique_ptr<cUSBSPIMaster> mMaster;
  std::unique_ptr<cUSBDriverFDSP> mDSP;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cVoskerChannelMapperDriver> mMapperDriver;
  std::unique_ptr<cFPGADelayUnit> mDelay;
  tOwned<cMeteringDriver> mMeters;
};

TEST_F(VoskerBoardDrivers, RouterSequenceOnceThenChangedEntries) {
  StartDrivers();
  const ULONG start = Mark();
  CreateMapper();
  const auto sequence = PortFrames(start);
  ASSERT_EQ(1u, sequence.size());  // 7464 bytes: 512, then 13 parts of 512 and one of 296
  EXPECT_EQ(14u, mBoard->GetFrames(3, start, 100).size());
  // These bytes start at the transaction length: 0x1D28 is 7464, then pin 95 and write-only at the
  // fastest clock. The last four open the payload.
  EXPECT_EQ((tBytes{0, 0, 0x1D, 0x28, 95, 0x01, 0x00, 0x25, 0x00, 0x80, 0x00}),
            tBytes(sequence[0].mBytes + 3, sequence[0].mBytes + 14));
  EXPECT_EQ(3730, mMapperDriver->GetChannelMapper()->GetMapSize());

  // Without this first tick the start-up state would go out together with entry 300, and the count
  // of one frame below would fail.
  TickMapper();  // the whole start-up state
  RouterStructures::sChannelMap entry{};
  entry.mCoefficientIndex = 5;
  entry.mPort = 2;
  entry.mElement = 3;
  {
    cSyscallLocker lock;
    mMapperDriver->GetChannelMapper()->SetChannelMap(300, entry);
  }
  ULONG from = Mark();
  TickMapper();
  auto frames = PortFrames(from);
  ASSERT_EQ(1u, frames.size());
  // Index 300 is 0x012C, sent high byte first after 0x2D 0x00. The four bytes after it are the
  // word 0x02007005, which the board's map image must then hold at 300.
  EXPECT_EQ((tBytes{0x2D, 0x00, 0x01, 0x2C, 0x02, 0x00, 0x70, 0x05}), Data(frames[0]));
  EXPECT_EQ(0x02007005u, mBoard->GetRouterImage(false)[300]);

  from = Mark();
  TickMapper();
  EXPECT_TRUE(PortFrames(from).empty()) << "nothing changed, nothing sent";

  {
    cSyscallLocker lock;
    mMapperDriver->GetChannelMapper()->SetUnitInputGain(2, -600);
  }
  from = Mark();
  TickMapper();
  frames = PortFrames(from);
  // How many coefficients one gain touches is left to the mapper, so the test asks for at least
  // one frame and then checks each of them.
  ASSERT_FALSE(frames.empty());
  for (const auto& frame : frames) {
    const tBytes data = Data(frame);
    ASSERT_EQ(8u, data.size());
    EXPECT_EQ(0x2D, data[0]);
    // Coefficient addresses start at 0xC000, so 0xC005 is coefficient 5. The value is compared
    // with the mapper's own, which leaves the conversion of the gain itself untested here.
    const UWORD index = UWORD((data[2] << 8 | data[3]) - 0xC000);
    EXPECT_EQ(ULONG(mMapperDriver->GetChannelMapper()->GetCoefficient(index)), mBoard->GetRouterImage(true)[index]);
  }
}

TEST_F(VoskerBoardDrivers, DelayUnitConfigurationAttempts) {
  // The count says how many read-backs the board spoils. Two cost one round and pass without a
  // trace, three reach into a second round and are logged, and 1000 outlast the attempts, so the
  // unit ends up not configured.
  const struct {
    int mCorrupt;
    bool mConfigured;
    const char* mTrace;
  } cases[] = {{0, true, nullptr},
               {2, true, nullptr},  // one failed round: nothing logged
               {3, true, "Delay control required 2 configuration attempts"},
               {1000, false, "Delay control configuration failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mCorrupt);
    StartDrivers(QByteArray(R"({"corruptReadbacks":)") + QByteArray::number(c.mCorrupt) + "}");
    cTraceCapture traces;
    // The constructor runs the whole configuration, so the trace capture has to be in place before
    // it.
    mDelay.reset(new cFPGADelayUnit(mDSP.get()));
    EXPECT_EQ(c.mConfigured, mDelay->IsConfigured());
    EXPECT_EQ(c.mTrace != nullptr, traces.Contains("Delay control"));
    EXPECT_TRUE(c.mTrace == nullptr || traces.Contains(c.mTrace));
    // Register writes wait in the FDSP driver until its tick. The zero at 0xE000 is expected after
    // a failed configuration too, and IsWritten tells a written zero from no write.
    mDSP->TickEvent();
    Sync();
    EXPECT_TRUE(mRecord.IsWritten(FDSP_DELAY_UNIT, 0xE000));
    EXPECT_EQ(0u, mRecord.GetWord(FDSP_DELAY_UNIT, 0xE000));
    // Released from the top down before the board stops, since the next round builds a new link
    // and the old drivers would point at the previous one.
    mDelay.reset();
    mDSP.reset();
    mMaster.reset();
    Stop();
  }
}

TEST_F(VoskerBoardDrivers, DelayAmountsQueueOneWrite) {
  StartDrivers();
  mDelay.reset(new cFPGADelayUnit(mDSP.get()));
  // Sends what the constructor queued, so that the single frame counted below is the delay write.
  mDSP->TickEvent();
  // Each block of 32 channels starts 64 addresses after the one before. Channel 40 is 8 into the
  // second block: 64 + 8 = 72. Channel 127 is 31 into the fourth: 192 + 31 = 223.
  const struct {
    UWORD mChannel;
    UWORD mAddress;
  } addresses[] = {{0, 0}, {31, 31}, {32, 64}, {40, 72}, {64, 128}, {96, 192}, {127, 223}};
  for (const auto& a : addresses) EXPECT_EQ(a.mAddress, cFPGADelayUnit::DelayAddress(a.mChannel)) << a.mChannel;

  ULONG from = Mark();
  mDelay->WriteDelayAmount(40, 1000);
  mDSP->TickEvent();
  auto frames = PortFrames(from);
  ASSERT_EQ(1u, frames.size());
  // Address 72 and amount 1000 (0x03E8) each go high byte first. WriteDelayAmount only queues
  // them, and the FDSP tick sends the frame.
  EXPECT_EQ((tBytes{0x4F, 0x00, 0x00, 72, 0x00, 0x00, 0x03, 0xE8}), Data(frames[0]));
  EXPECT_EQ(1000u, mRecord.GetWord(FDSP_DELAY_UNIT, 72));

  cTraceCapture traces;
  from = Mark();
  // Channel 128 is one past the last address checked above, and 65536 does not fit in 16 bits.
  // Each is refused with its own trace before anything is queued.
  mDelay->WriteDelayAmount(128, 5);
  mDelay->WriteDelayAmount(3, 65536);
  mDSP->TickEvent();
  EXPECT_TRUE(PortFrames(from).empty());
  EXPECT_TRUE(traces.Contains("ChannelNumber out of range"));
  EXPECT_TRUE(traces.Contains("Delay value too high"));
}

TEST_F(VoskerBoardDrivers, MetersOfEveryTableEveryTick) {
  StartDrivers();
  {
    cSyscallLocker lock;
    // Counts below 64 are given on purpose: the check of mix meter 63 shows that they do not
    // shorten the reads.
    mMeters.reset(new cMeteringDriver("Metering Sources", mMaster.get(), 32, 16));
  }
  // Input table 0 reads 0xE100, zone table 3 0xE200, the monitor table 0xE200.
  ASSERT_TRUE(mBoard->SetMeters(FDSP_INPUT_PROCESSOR, 0x100, {0x123456, 0, 0, 0, 0, 0x11}));
  ASSERT_TRUE(mBoard->SetMeters(FDSP_INPUT_PROCESSOR, 0x400 - 1, {0x77}));  // table 10 (0xE400 is past the image)
  // Offsets count from 0xE000, so this is the last word of the table at 0xE200.
  ASSERT_TRUE(mBoard->SetMeters(FDSP_MIX_PROCESSOR, 0x200 + 63, {0xABCDEF}));
  ASSERT_TRUE(mBoard->SetMeters(FDSP_MONITOR_PROCESSOR, 0x200 + 2, {0x222}));
  // Band value 17: block 1, word 1 (band A) and word 3 (band B); block 15 word 1 is no value.
  ASSERT_TRUE(mBoard->SetMeters(FDSP_MONITOR_PROCESSOR, 32 + 1, {0xA17, 0, 0xB17}));
  ASSERT_TRUE(mBoard->SetMeters(FDSP_MONITOR_PROCESSOR, 15 * 32 + 1, {0xF00}));
  const ULONG latches = mBoard->GetLatchCount();
  const ULONG from = Mark();
  mMeters->TickEvent();
  const auto frames = PortFrames(from);
  // Each of the three processors gets one latch frame, then its table reads: 11 for input (frames
  // 1 to 11), 10 for mix (13 to 22) and 17 for monitor (24 to 40).
  ASSERT_EQ(3u + 38u, frames.size());
  EXPECT_EQ(latches + 3, mBoard->GetLatchCount());
  EXPECT_EQ((tBytes{0x6D, 0x00, 0xE3, 0x00, 0, 0, 0, 0}), Data(frames[0]));
  EXPECT_EQ(400u, frames[1].mLength);  // 390 bytes of request
  EXPECT_EQ((tBytes{0x68, 0x00, 0xE1, 0x00}), tBytes(frames[1].mBytes + 10, frames[1].mBytes + 14));
  EXPECT_EQ(0x8D, frames[12].mBytes[10]);
  EXPECT_EQ(0xCD, frames[23].mBytes[10]);
  EXPECT_EQ(64u, frames[24].mLength);  // 54 bytes of request
  EXPECT_EQ((tBytes{0xC8, 0x00, 0xE2, 0x00}), tBytes(frames[40].mBytes + 10, frames[40].mBytes + 14));

  EXPECT_EQ(0x123456u, mMeters->GetInputMeter(1, 0));
  EXPECT_EQ(0x11u, mMeters->GetInputMeter(1, 5));
  // The input table at 0xE100 lands in array 1. Array 0 has no meter behind it and stays 0.
  EXPECT_EQ(0u, mMeters->GetInputMeter(0, 0));
  EXPECT_EQ(0xABCDEFu, mMeters->GetMixMeter(3, 63));  // all 64 read whatever the counts
  EXPECT_EQ(0x222u, mMeters->GetUtilityMeter(2));
  EXPECT_EQ(0xA17u, mMeters->GetAnalyserMeter(0, 17));
  EXPECT_EQ(0xB17u, mMeters->GetAnalyserMeter(1, 17));
  for (int n = 0; n < cMeteringDriverBase::ANALYSER_WORDS; ++n) EXPECT_NE(0xF00u, mMeters->GetAnalyserMeter(0, n));

  // The replies were all read: the link is in step for the next request.
  EXPECT_FALSE(mManager->mFile->IsSilent());
  // A new value read correctly on the second tick shows that no reply of the first was left over
  // to shift it.
  ASSERT_TRUE(mBoard->SetMeters(FDSP_INPUT_PROCESSOR, 0x100, {0x654321}));
  mMeters->TickEvent();
  EXPECT_EQ(0x654321u, mMeters->GetInputMeter(1, 0));
}

// A 16-bit level set at a raw store index on the controller, by the driver's own table,
// is what the driver stores there after the next tick.
TEST_F(VoskerBoardDrivers, RawMeterLevelsComeBackAtTheirIndex) {
  StartDrivers();
  {
    cSyscallLocker lock;
    mMeters.reset(new cMeteringDriver("Metering Sources", mMaster.get(), 64, 64));
  }
  mBoard->SetRawMeterMap(&cMeteringDriver::HardwareMeterOf);
  const int C = cMeteringDriverBase::MAX_CHANNELS;
  // The raw store is one flat run of input arrays, mix arrays, utility words and analyser bands.
  // These constants are where each section starts.
  const int MIX = cMeteringDriverBase::INPUT_ARRAYS * C;
  const int UTILITY = MIX + cMeteringDriverBase::MIX_ARRAYS * C;
  const int ANALYSER = UTILITY + cMeteringDriverBase::UTILITY_WORDS;
  enum eKind { INPUT, MIXES, UTILITY_WORD, BAND };
  const struct {
    eKind kind;
    // The shift is how far the driver moves the 16-bit level up to reach the meter's scale, 6 or 8
    // bits depending on the table.
    int array, index, shift;
  } cases[] = {
      {INPUT, 1, 0, 6},    {INPUT, 2, 63, 6},    {INPUT, 3, 5, 6},     {INPUT, 8, 7, 8},   {INPUT, 9, 1, 8},
      {INPUT, 11, 2, 6},   {MIXES, 0, 0, 6},     {MIXES, 5, 9, 6},     {MIXES, 6, 63, 6},  {MIXES, 8, 3, 8},
      {MIXES, 9, 10, 8},   {UTILITY_WORD, 0, 7, 8}, {BAND, 0, 17, 6}, {BAND, 1, 30, 6}, {BAND, 0, 0, 6},
  };
  UWORD level = 0x1000;
  for (const auto& c : cases) {
    const int raw = c.kind == INPUT ? c.array * C + c.index
                  : c.kind == MIXES ? MIX + c.array * C + c.index
                  : c.kind == UTILITY_WORD ? UTILITY + c.index
                                           : ANALYSER + c.array * cMeteringDriverBase::ANALYSER_WORDS + c.index;
    // Each case gets its own level, so a value stored at a wrong index cannot pass for the right
    // one. The third case sets 0x1003 at 3 * C + 5 and expects 0x1003 << 6 = 0x400C0.
    mBoard->SetRawMeters(UWORD(raw), {++level});
  }
  // Input array 0 has no meter: accepted, nothing set.
  mBoard->SetRawMeters(5, {0x7777});
  mMeters->TickEvent();
  // Replays the same count in the same order, so the cases must not be reordered between the two
  // loops.
  level = 0x1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.array << " " << c.index);
    const ULONG expected = ULONG(++level) << c.shift;
    const ULONG got = c.kind == INPUT ? mMeters->GetInputMeter(c.array, c.index)
                    : c.kind == MIXES ? mMeters->GetMixMeter(c.array, c.index)
                    : c.kind == UTILITY_WORD ? mMeters->GetUtilityMeter(c.index)
                                             : mMeters->GetAnalyserMeter(c.array, c.index);
    EXPECT_EQ(expected, got);
  }
  EXPECT_EQ(0u, mMeters->GetInputMeter(0, 5));
}

TEST_F(VoskerBoardDrivers, LinkStatusOnlyAfterAChange) {
  StartDrivers();
  cMixFPGAHSLinkStatusDriver status(mMaster.get());
  ULONG from = Mark();
  status.TickEvent();
  EXPECT_TRUE(PortFrames(from).empty()) << "nothing until the presence is first set";
  // The value is 0x01, plus 0x04 with the expander and 0x08 with port B. Each case differs from
  // the one before, which is what makes a frame due.
  const struct {
    bool mExpander;
    bool mPortB;
    UBYTE mValue;
  } cases[] = {{true, true, 0x0D}, {false, false, 0x01}, {true, false, 0x05}, {false, true, 0x09}};
  for (const auto& c : cases) {
    status.SetExpanderPresence(c.mExpander);
    status.SetPortBPresence(c.mPortB);
    from = Mark();
    // Two ticks for one change: the second must send nothing.
    status.TickEvent();
    status.TickEvent();
    const auto frames = PortFrames(from);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ((tBytes{0xE1, 0x00, 0x80, 0x00, c.mValue}), Data(frames[0]));
    EXPECT_EQ(c.mValue, mBoard->GetRegisterWrites()[0x8000]);
  }
}

// Port-pin calls from another thread take the link lock for each request and its reply,
// so they never take a reply of the tick's deferred meter reads, nor the other way round.
TEST_F(VoskerBoardDrivers, PortPinsRacingMeterTicksKeepTheirReplies) {
  StartDrivers(R"({"pinLevels":{"72":true}})");
  {
    cSyscallLocker lock;
    mMeters.reset(new cMeteringDriver("Metering Sources", mMaster.get(), 64, 64));
  }
  ASSERT_TRUE(mBoard->SetMeters(FDSP_MIX_PROCESSOR, 0x000, {0x345678}));
  std::atomic<bool> running{true};
  std::atomic<int> wrongPins{0};
  std::thread pins([&] {
    while (running) {
      // Pin 72 is high and 73 low, so a reply that belongs to the other pin or to a meter read is
      // likely to show as a wrong level.
      if (!mManager->USBGetPortPin(72)) ++wrongPins;
      if (mManager->USBGetPortPin(73)) ++wrongPins;
      mManager->USBSetPortPin(17, true);
    }
  });
  for (int tick = 0; tick < 20; ++tick) {
    // Held over the whole tick, because the meter requests go out first and their replies are read
    // later.
    QMutexLocker locker(&mLock);
    mManager->mFile->AllowProbe();
    mMeters->TickEvent();
    // Must stay an EXPECT: an ASSERT would return while the thread is still joinable, and
    // destroying it then ends the program.
    EXPECT_EQ(0x345678u, mMeters->GetMixMeter(0, 0)) << tick;
  }
  running = false;
  pins.join();
  EXPECT_EQ(0, wrongPins.load());
  EXPECT_FALSE(mManager->mFile->IsSilent());
}

// A controller that stops answering in the middle of the meter reads costs one bounded
// wait; while it is silent ticks go on at once, and once it answers again its late
// replies are skipped: the next tick reads the right values.
TEST_F(VoskerBoardDrivers, SlowStalledControllerNeverShiftsMeterReads) {
  StartDrivers();
  {
    cSyscallLocker lock;
    mMeters.reset(new cMeteringDriver("Metering Sources", mMaster.get(), 64, 64));
  }
  ASSERT_TRUE(mBoard->SetMeters(FDSP_INPUT_PROCESSOR, 0x100, {0x111111}));
  ASSERT_TRUE(mBoard->SetMeters(FDSP_MIX_PROCESSOR, 0x000, {0x222222}));
  auto tick = [&] {
    QMutexLocker locker(&mLock);
    mManager->mFile->AllowProbe();
    mMeters->TickEvent();
  };
  tick();
  EXPECT_EQ(0x111111u, mMeters->GetInputMeter(1, 0));
  mBoard->Stall(20);  // in the middle of the next tick's 41 frames
  cTraceCapture traces;
  typedef std::chrono::steady_clock tClock;
  tClock::time_point start = tClock::now();
  tick();
  EXPECT_LT(tClock::now() - start, std::chrono::seconds(5));
  // One trace for the whole tick: the reads after the first timeout do not each wait and log
  // again.
  EXPECT_EQ(1, traces.Count("Rx timeout"));
  start = tClock::now();
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_LT(tClock::now() - start, std::chrono::seconds(2)) << "silent ticks do not wait";

  mBoard->Stall(0);
  // Recovery may take several ticks, so they run until the link is no longer silent, with 50 as
  // the bound.
  for (int i = 0; i < 50 && mManager->mFile->IsSilent(); ++i) tick();
  ASSERT_FALSE(mManager->mFile->IsSilent());
  // A value not used before, so a late reply from before the stall cannot satisfy the check.
  ASSERT_TRUE(mBoard->SetMeters(FDSP_INPUT_PROCESSOR, 0x100, {0x333333}));
  tick();
  EXPECT_EQ(0x333333u, mMeters->GetInputMeter(1, 0));
  EXPECT_EQ(0x222222u, mMeters->GetMixMeter(0, 0));
  EXPECT_EQ(0u, mMeters->GetMixMeter(0, 1));
  EXPECT_EQ(1, traces.Count("Rx timeout"));
}

}  // namespace
