// Metering sources, the dB table, meter-type parameters and the metering repeater.
#include <algorithm>

#include "Support/AudioCoreFixture.h"
#include "Metering/MeterLevelLookup.h"
#include "Metering/MeteringSources.h"
#include "Metering/UnitMeteringRepeater.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Expansion/AECController.h"
#include "TraceCapture.h"

namespace {

// Pins six table entries, then the lookup that works on top of them. The curve check starts at
// entry 2 because entry 1 is already tied to entry 0 by the fixed cases (-32767, then -21551).
// Levels count 256 steps per dB.
TEST(MeterLookup, TableEntriesAndConversion) {
  struct sCase {
    int mEntry;
    GAIN mValue;
  };
  for (const sCase& c : std::vector<sCase>{{0, -32767}, {1, -21551}, {62, -12397}, {4095, -3068}, {8192, -1531},
                                           {16383, 14}})
    EXPECT_EQ(gMeterTodBLookup.GetEntry(c.mEntry), c.mValue) << "entry " << c.mEntry;
  // Each piece of the curve joins the next: the table never falls.
  for (int i = 2; i < cMeterLevelTodBConvertLookup::NUMBER_OF_ENTRIES; ++i)
    ASSERT_GE(gMeterTodBLookup.GetEntry(i), gMeterTodBLookup.GetEntry(i - 1)) << "entry " << i;

  // 0x00200000 shifted right by 6 is 32768, the first meter value that gives 0 dB directly.
  EXPECT_EQ(gMeterTodBLookup.GetdBFromMeter(0x00200000u >> 6), 0);  // 32768: full scale
  // Meter values below 32768 are halved to find their entry, so 32767 lands on 16383. That last
  // entry is 14, a shade above 0 dB, while larger meter values give exactly 0.
  EXPECT_EQ(gMeterTodBLookup.GetdBFromMeter(32767), gMeterTodBLookup.GetEntry(16383));
  EXPECT_EQ(gMeterTodBLookup.GetdBFromMeter(3), gMeterTodBLookup.GetEntry(1));  // halved
  EXPECT_EQ(gMeterTodBLookup.GetdBFromMeter(0), GAIN_OFF);
  EXPECT_EQ(gMeterTodBLookup.GetdBFromMeter(0xFFFFFFFFu), 0);
}

// The array is indexed by meter type, so its first element is only a filler and the loop starts at
// 1. Two bases occur twice: types 11 and 13 share 5000, types 16 and 17 share 5320.
TEST(MeterLookup, MeteringParameterOfEachType) {
  const UWORD bases[21] = {0,    4104, 4168, 4232, 4296, 4424, 4488, 4552, 4616, 4744, 4808,
                           5000, 4936, 5000, 5064, 5192, 5320, 5320, 5128, 5448, 4680};
  for (int type = 1; type <= 20; ++type)
    EXPECT_EQ(GetMeteringParameter(eMeterType(type), 7), bases[type] + 7) << "type " << type;
  EXPECT_EQ(GetMeteringParameter(METERING_POINT_16, 3), 5323);
  cTraceCapture capture;
  // A type just outside 1 to 20 gives 0 without the channel added, and the trace names the bad
  // type. A caller can therefore tell 0 from a real parameter.
  EXPECT_EQ(GetMeteringParameter(eMeterType(0), 3), 0);
  EXPECT_EQ(GetMeteringParameter(eMeterType(21), 3), 0);
  EXPECT_TRUE(capture.Contains("Unknown MeteringPoint = 0"));
  EXPECT_TRUE(capture.Contains("Unknown MeteringPoint = 21"));
}

// "Metering Sources" on the simulated meter store.
class MeteringSourcesTest : public ::testing::Test, public cRouterAndStorage {
protected:
  // Builds the driver with equal input and mix counts, then subscribes to the five block
  // parameters before the first tick so that no block is missed. The sources pointer comes from
  // the driver and is not freed here, so use it only while the driver lives.
  void Make(UBYTE channels) {
    mDriver.reset(new cSimulatedMeteringDriver("Metering Sources", channels, channels, &mStore));
    mSources = mDriver->GetMeteringSources();
    for (VX_NET_DATA_SCALE p : {4097u, 4098u, 4099u, 4103u, 4104u}) Subscribe(mSources, p);
  }
  void TearDown() override {
    cSyscallLocker lock;
    mDriver.reset();
  }
  // ASSERT_TRUE leaves only this helper when the store refuses a value; the calling test carries
  // on with a recorded failure.
  void SetStore(int index, UWORD value) { ASSERT_TRUE(mStore.SetValues(UWORD(index), &value, 1)); }
  // The driver must tick before the router: the blocks it sends are delivered by the router tick,
  // so a test can look at them straight after this call.
  void Tick() {
    mDriver->TickEvent();
    RouterTick();
  }
  // Gives the newest payload of a parameter, or an empty vector when nothing arrived. Callers
  // check the size before they read words from it.
  std::vector<UBYTE> Last(VX_NET_DATA_SCALE method) {
    auto got = Received(method);
    return got.empty() ? std::vector<UBYTE>() : got.back().mPayload;
  }

  // Declared before the driver, which holds its address, so the store is still there when the
  // driver is destroyed.
  cSimulatedMeterStore mStore;
  std::unique_ptr<cSimulatedMeteringDriver> mDriver;
  cMeteringSources* mSources = nullptr;
};

TEST_F(MeteringSourcesTest, BlocksCarryEachArrayInItsPlace) {
  // With 64 channels the last input and last mix can be set as well, which puts expected values in
  // the final word of each block.
  Make(64);
  using D = cSimulatedMeteringDriver;
  // Known table points: 2 -> entry 1, 16384 -> entry 8192, above 32767 -> 0 dB.
  SetStore(D::InputIndex(1, 0), 2);        // I1 of input 0
  SetStore(D::InputIndex(5, 3), 16384);    // I5 of input 3
  SetStore(D::InputIndex(6, 2), 40000);    // I6 of input 2
  SetStore(D::InputIndex(9, 63), 16384);   // I9 of input 63 (shifted by 8)
  // These get an audible level on purpose. If one of them leaked into a block, a word expected to
  // be GAIN_OFF would differ and the check below would fail.
  SetStore(D::InputIndex(0, 5), 16384);    // I0, I10, I11: not published here
  SetStore(D::InputIndex(10, 5), 16384);
  SetStore(D::InputIndex(11, 5), 16384);
  SetStore(D::MixIndex(0, 1), 2);          // M0 of mix 1
  SetStore(D::MixIndex(9, 63), 40000);     // M9 of mix 63
  SetStore(D::UtilityIndex(7), 16384);
  SetStore(D::AnalyserIndex(1, 30), 2);
  Tick();

  const std::vector<UBYTE> in1 = Last(4097), in2 = Last(4098), mix = Last(4099), mon = Last(4103);
  // Sizes follow from two bytes per value: 64 inputs with five values make 640, 64 inputs with
  // four make 512, and 64 mixes with ten make 1280. The monitor block is 8 utility words plus two
  // analyser channels of 31 bands, 70 words or 140 bytes.
  ASSERT_EQ(in1.size(), 640u);
  ASSERT_EQ(in2.size(), 512u);
  ASSERT_EQ(mix.size(), 1280u);
  ASSERT_EQ(mon.size(), 140u);
  EXPECT_TRUE(Received(4104).empty()) << "no echo-canceller block without its controller";

  // Walks the whole block word by word and expects GAIN_OFF wherever no value is listed, so a
  // misplaced value fails twice: at its wrong offset and at the right one. A listed offset that is
  // odd or past the end is never compared.
  auto expectOnly = [](const std::vector<UBYTE>& block, std::vector<std::pair<size_t, GAIN>> set, const char* what) {
    for (size_t offset = 0; offset < block.size(); offset += 2) {
      GAIN expected = GAIN_OFF;
      for (auto& s : set)
        if (s.first == offset) expected = s.second;
      EXPECT_EQ(SWordAt(block, offset), expected) << what << " offset " << offset;
    }
  };
  // Offset is channel times record size plus twice the value's place. I5 of input 3 is the fifth
  // value, so 3 * 10 + 8 = 38.
  expectOnly(in1, {{0, -21551}, {3 * 10 + 8, -1531}}, "4097");
  expectOnly(in2, {{2 * 8 + 0, 0}, {63 * 8 + 6, -1531}}, "4098");
  expectOnly(mix, {{1 * 20 + 0, -21551}, {63 * 20 + 18, 0}}, "4099");
  // Utility 7 sits at 2 * 7 = 14. The analyser word skips 16 utility bytes and the 62 bytes of the
  // first channel, then 30 bands: 16 + 62 + 60 = 138, the last word.
  expectOnly(mon, {{14, -1531}, {16 + 2 * 31 + 2 * 30, -21551}}, "4103");
}

// Input and mix blocks shrink with the unit, for example 16 * 10 = 160 bytes, while the monitor
// block keeps its 140 bytes because it does not depend on the channel count.
TEST_F(MeteringSourcesTest, SmallUnitSendsItsOwnChannelsOnly) {
  Make(16);
  Tick();
  EXPECT_EQ(Last(4097).size(), 160u);
  EXPECT_EQ(Last(4098).size(), 128u);
  EXPECT_EQ(Last(4099).size(), 320u);
  EXPECT_EQ(Last(4103).size(), 140u);
}

TEST_F(MeteringSourcesTest, EnableSwitchesAllBlocks) {
  Make(64);
  Send(mSources, 4096, Byte(0));
  // Counted after the switch-off message, so anything that message itself caused is not mistaken
  // for a block.
  const size_t before = Probe()->ReceivedCount();
  Tick();
  Tick();
  EXPECT_EQ(Probe()->ReceivedCount(), before);
  // A non-zero byte other than 1 also has to switch the sources on.
  Send(mSources, 4096, Byte(7));
  Tick();
  // Four blocks per tick: 4097, 4098, 4099 and 4103. Parameter 4104 stays silent because no
  // controller is attached.
  EXPECT_EQ(Probe()->ReceivedCount(), before + 4);
  cTraceCapture capture;
  // An empty payload must be dropped rather than read as 0, so the sources stay enabled.
  Send(mSources, 4096, {});
  EXPECT_TRUE(capture.Contains("message 0x1000 dropped, 0 bytes where 1 are needed"));
  EXPECT_TRUE(mSources->IsEnabled());
}

// The card's reply to one host transfer: FPGA 0's 24 meter words from byte 2.
class cMeterReplySPI : public cSPIMasterBase {
public:
  // The buffer holds the request on entry and the reply on return, so byte 0 is read to see which
  // FPGA is asked for and is left alone. Words are high byte first: 0x40 in byte 2 makes 0x4000,
  // and word 23 starts at 2 + 2 * 23 = 48.
  void SPITransaction(sSPIConfig&, UBYTE* data, ULONG length) override {
    for (ULONG i = 2; i + 1 < length && i < 50; ++i) data[i] = 0;
    if (data[0] == 0) {
      data[2] = 0x40;  // word 0: 0x4000
      data[48] = 0xFF;  // word 23
      data[49] = 0xFF;
    }
  }
};

TEST_F(MeteringSourcesTest, EchoCancellerBlockOnlyWithItsController) {
  Make(64);
  cMeterReplySPI spi;
  tOwned<cAECController> aec;
  {
    cSyscallLocker lock;
    aec.reset(new cAECController(&spi, *mStorage, "AEC Controller", AEC16_MODE_ECHO_CANCELLING));
  }
  // The controller reads its meters in its own tick, so this has to come before the driver ticks
  // that publish them.
  aec->TickEvent();
  // The controller already has levels here, but the driver has not been told about it, so no block
  // may appear yet.
  Tick();
  EXPECT_TRUE(Last(4104).empty());
  mDriver->SetAECController(aec.get());
  Tick();
  const std::vector<UBYTE> block = Last(4104);
  // Two groups of 24 words give 96 bytes. Offset 46 is word 23, the end of the first group, and
  // offset 94 is word 47, the end of the second.
  ASSERT_EQ(block.size(), 96u);
  EXPECT_EQ(SWordAt(block, 0), -1531);
  EXPECT_EQ(SWordAt(block, 2), GAIN_OFF);
  EXPECT_EQ(SWordAt(block, 46), gMeterTodBLookup.GetdBFromMeter(0xFFFF));
  EXPECT_EQ(SWordAt(block, 94), GAIN_OFF);  // FPGA 1 not read yet
  // Detach first, then delete: the driver lives on until TearDown and must not keep a pointer to a
  // destroyed controller.
  mDriver->SetAECController(nullptr);
  cSyscallLocker lock;
  aec.reset();
}

// "Metering Repeater" fed with blocks of exact levels.
class RepeaterTest : public ::testing::Test, public cRouterAndStorage {
protected:
  // The fake mixer is in place before any repeater is built and is removed after it, as the order
  // in TearDown shows.
  void SetUp() override { mMixer.reset(new cFakeMixer()); }
  void Make(UBYTE channels) {
    cSyscallLocker lock;
    mRepeater.reset(new cUnitMeteringRepeater("Metering Repeater", "", *mStorage, channels, channels));
  }
  void TearDown() override {
    {
      cSyscallLocker lock;
      mRepeater.reset();
    }
    mMixer.reset();
  }
  // An input block 1 with value v of every input at level (others off).
  std::vector<UBYTE> InputBlock1(int inputs, int value, GAIN level) {
    std::vector<UBYTE> block(size_t(10 * inputs));
    for (size_t k = 0; k < block.size(); k += 2) {
      block[k] = UBYTE(UWORD(GAIN_OFF) >> 8);
      block[k + 1] = UBYTE(UWORD(GAIN_OFF));
    }
    for (int i = 0; i < inputs; ++i) {
      block[size_t(10 * i + 2 * value)] = UBYTE(UWORD(level) >> 8);
      block[size_t(10 * i + 2 * value + 1)] = UBYTE(UWORD(level));
    }
    return block;
  }
  // An odd length leaves the last byte at 0, since levels are written in pairs of bytes.
  std::vector<UBYTE> Filled(size_t length, GAIN level) {
    std::vector<UBYTE> block(length);
    for (size_t k = 0; k + 1 < length; k += 2) {
      block[k] = UBYTE(UWORD(level) >> 8);
      block[k + 1] = UBYTE(UWORD(level));
    }
    return block;
  }
  // Splits a meter payload into current level and held peak. It needs four bytes, so it does not
  // suit the three-byte single levels such as 5320.
  static std::pair<GAIN, GAIN> Meter(const sRecordedMessage& m) {
    return {SWordAt(m.mPayload, 0), SWordAt(m.mPayload, 2)};
  }

  std::unique_ptr<cFakeMixer> mMixer;
  tOwned<cUnitMeteringRepeater> mRepeater;
};

// Runs on the default ballistics: attack 10240 (40 dB), decay -384 (1.5 dB) and a hold of 25
// updates. Each block fed in counts as one update.
TEST_F(RepeaterTest, BallisticsAttackDecayAndHold) {
  Make(64);
  const VX_NET_DATA_SCALE p = 4104 + 5;  // input 5, value 1
  Subscribe(mRepeater.get(), p);
  auto feed = [&](GAIN level) {
    Send(mRepeater.get(), 4096, InputBlock1(64, 0, level));
    return Meter(Received(p).back());
  };
  // Two blocks are needed to settle: from -32767 the first step of 10240 reaches only -22527, and
  // the second would pass -15360 and is stopped there.
  feed(-15360);  // -60 dB settles: peak and level
  feed(-15360);
  // -15360 + 10240 = -5120; the next step would overshoot and stops at the received 0.
  EXPECT_EQ(feed(0).first, -5120);  // +40 dB per update
  EXPECT_EQ(feed(0).first, 0);
  // Back to -60 dB: 1.5 dB per update down; the 0 dB peak is held 25 updates.
  std::vector<std::pair<GAIN, GAIN>> seen;
  for (int k = 0; k < 26; ++k) seen.push_back(feed(-15360));
  for (int k = 0; k < 26; ++k) EXPECT_EQ(seen[size_t(k)].first, -384 * (k + 1)) << "update " << k;
  // The two 0 dB updates above and these 23 make up the 25 updates of the hold.
  for (int k = 0; k < 23; ++k) EXPECT_EQ(seen[size_t(k)].second, 0) << "update " << k;
  // The peak drops to the received -15360, not to the decaying level, which is still at -384 * 24
  // = -9216. For a while the peak is therefore lower than the level.
  EXPECT_EQ(seen[23].second, -15360) << "the peak takes the value just received after the hold";
  EXPECT_EQ(seen[24].second, -15360);
}

// The meter shows the fifth input value plus the fader's offset from 0x8000, which stands for 0
// dB. For example, -1536 with a fader 2560 below 0x8000 gives -4096.
TEST_F(RepeaterTest, PostFaderMeterFollowsTheFader) {
  Make(64);
  Subscribe(mRepeater.get(), 4680 + 2);
  struct sCase {
    UWORD mFader;
    GAIN mLevel;
    GAIN mExpected;
  };
  // In the fourth case -5000 - 20000 = -25000 is under -96 * 256 = -24576, so the result becomes
  // GAIN_OFF instead of a very low level.
  const std::vector<sCase> cases = {
      {0, 0, GAIN_OFF},                       // fader off
      {0x8000, -1536, -1536},                 // 0 dB fader
      {UWORD(0x8000 - 2560), -1536, -4096},   // -10 dB
      {UWORD(0x8000 - 20000), -5000, GAIN_OFF},  // below -96 dB
      {0x8000, GAIN_OFF, GAIN_OFF},
  };
  for (const sCase& c : cases) {
    // The fader goes in before the block, because the block is what triggers the meter message
    // being checked.
    Send(mRepeater.get(), 5591 + 2, Word(c.mFader));
    // Instant ballistics for the check.
    Send(mRepeater.get(), 5587, Word(GainToUWORD(32767)));
    // A decay of 0 has to mean falling at once: the third case drops from -1536 to -4096 within a
    // single block.
    Send(mRepeater.get(), 5588, Word(0));
    Send(mRepeater.get(), 4096, InputBlock1(64, 4, c.mLevel));
    EXPECT_EQ(Meter(Received(4680 + 2).back()).first, c.mExpected) << c.mFader << " " << c.mLevel;
  }
}

// Mix values are placed by a zero-based index, so value 8 in the comments is index 7. The levels
// at indexes 7, 8 and 9 are all louder than the expected loudest of -1000, which shows that they
// are left out of that search.
TEST_F(RepeaterTest, MixBlockMetersLoudestAndSilence) {
  Make(64);
  for (VX_NET_DATA_SCALE p : {4744u + 3, 5256u + 3, 5192u + 3, 5320u + 3, 5384u + 3, 5584u, 5585u, 5586u, 4098u})
    Subscribe(mRepeater.get(), p);
  // From -32767 an attack of 32767 reaches 0 in one step, so one block is enough for the rising
  // meters here.
  Send(mRepeater.get(), 5587, Word(GainToUWORD(32767)));
  std::vector<UBYTE> block = Filled(20 * 64, GAIN_OFF);
  auto put = [&](int mix, int value, GAIN level) {
    block[size_t(20 * mix + 2 * value)] = UBYTE(UWORD(level) >> 8);
    block[size_t(20 * mix + 2 * value + 1)] = UBYTE(UWORD(level));
  };
  put(3, 0, -2000);
  put(3, 7, -700);   // value 8: not a loudest candidate
  put(3, 8, -900);   // values 9 and 10 single
  put(3, 9, -800);
  put(10, 6, -1000);  // value 7 of another mix: the loudest
  Send(mRepeater.get(), 4098, block, Other());  // as "Metering Sources" would
  EXPECT_EQ(Meter(Received(4744 + 3).back()).first, -2000);
  EXPECT_EQ(Meter(Received(5256 + 3).back()).first, -700);
  // The meter-type 15 parameter carries value 8 as well.
  EXPECT_EQ(Meter(Received(5192 + 3).back()).first, -700);
  EXPECT_EQ(Received(GetMeteringParameter(METERING_POINT_15, 3)).size(), 1u);
  // Single levels carry two level bytes and a third byte, 0 here, but no peak.
  const auto single = Received(5320 + 3).back();
  EXPECT_EQ(single.mPayload, (std::vector<UBYTE>{UBYTE(UWORD(-900) >> 8), UBYTE(UWORD(-900)), 0}));
  EXPECT_EQ(SWordAt(Received(5384 + 3).back().mPayload, 0), -800);
  EXPECT_EQ(Meter(Received(5584).back()), std::make_pair(GAIN_OFF, GAIN_OFF));
  EXPECT_EQ(Received(5585).back().mPayload, std::vector<UBYTE>{0});
  EXPECT_EQ(Meter(Received(5586).back()).first, -1000);
  EXPECT_EQ(Received(4098).back().mPayload, block) << "the block is passed on unchanged";
}

// Each meter type keeps 64 parameter numbers whatever the unit size, so on a 16-input unit 4120
// and 4167 exist as numbers but must stay silent.
TEST_F(RepeaterTest, SixteenInputsUseTheirOwnParametersOnly) {
  Make(16);
  Subscribe(mRepeater.get(), 4104 + 15);
  Subscribe(mRepeater.get(), 4104 + 16);
  Subscribe(mRepeater.get(), 4104 + 63);
  Send(mRepeater.get(), 4096, InputBlock1(16, 0, -100));
  EXPECT_EQ(Received(4104 + 15).size(), 1u);
  EXPECT_TRUE(Received(4104 + 16).empty());
  EXPECT_TRUE(Received(4104 + 63).empty());
  cTraceCapture capture;
  // 15 inputs make 150 bytes where 160 are expected. The block is dropped whole, so even the
  // inputs it does hold send nothing.
  Send(mRepeater.get(), 4096, InputBlock1(15, 0, -100));
  EXPECT_TRUE(capture.Contains("dropped"));
  EXPECT_EQ(Received(4104 + 15).size(), 1u);
}

// The summary holds the louder of the two analyser channels for each of 31 bands, then one byte
// with the loudest band: 2 * 31 + 1 = 63 bytes. Band 4 is at byte 8 and takes -2000 over -3000.
TEST_F(RepeaterTest, MonitorBlockSummaryAndLoudestBand) {
  Make(64);
  for (VX_NET_DATA_SCALE p : {5448u, 5456u + 4, 5487u + 4, 5580u, 5581u}) Subscribe(mRepeater.get(), p);
  Send(mRepeater.get(), 5587, Word(GainToUWORD(32767)));
  std::vector<UBYTE> block = Filled(140, -6000);
  auto put = [&](size_t word, GAIN level) {
    block[2 * word] = UBYTE(UWORD(level) >> 8);
    block[2 * word + 1] = UBYTE(UWORD(level));
  };
  put(8 + 4, -3000);        // first channel band 4
  put(8 + 31 + 4, -2000);   // second channel band 4: larger
  // On a tie the lower band number wins, so band 9 must not replace band 4.
  put(8 + 9, -2000);        // band 9 as loud: band 4 comes first
  Send(mRepeater.get(), 4102, block);
  const auto summary = Received(5580).back().mPayload;
  ASSERT_EQ(summary.size(), 63u);
  EXPECT_EQ(SWordAt(summary, 8), -2000);
  EXPECT_EQ(SWordAt(summary, 0), -6000);
  EXPECT_EQ(summary[62], 4);
  EXPECT_EQ(Received(5581).back().mPayload, std::vector<UBYTE>{4});
  EXPECT_EQ(Meter(Received(5456 + 4).back()).first, -3000);
  EXPECT_EQ(Meter(Received(5487 + 4).back()).first, -2000);
}

// Under a long queue the repeater leaves out the meters of single mixes but still passes the block
// on and sends 5584 and 5586.
TEST_F(RepeaterTest, LoadSheddingKeepsPassOnSilenceAndLoudest) {
  Make(64);
  for (VX_NET_DATA_SCALE p : {4744u, 4098u, 5584u, 5586u}) Subscribe(mRepeater.get(), p);
  // The block first, then enough messages behind it that the handler sheds.
  Post(MakeMessage(LOCAL_CONNECTION_ID, mRepeater->GetHandle(), Other()->GetHandle(), 4098, Filled(1280, -1000)));
  // These fillers only lengthen the queue. They are posted before Drain so that they are still
  // waiting when the block is handled.
  for (int k = 0; k < 2001; ++k) Post(MakeMessage(LOCAL_CONNECTION_ID, Other()->GetHandle(), 0, 300));
  Drain();
  EXPECT_TRUE(Received(4744).empty());
  EXPECT_EQ(Received(4098).size(), 1u);
  EXPECT_EQ(Received(5584).size(), 1u);
  EXPECT_EQ(Received(5586).size(), 1u);
  // With the queue empty again the same block yields the mix meter, so shedding does not outlast
  // the backlog.
  Send(mRepeater.get(), 4098, Filled(1280, -1000));
  EXPECT_EQ(Received(4744).size(), 1u);
}

TEST_F(RepeaterTest, StatusDefaultsAndPeakReset) {
  Make(64);
  for (VX_NET_DATA_SCALE p : {5587u, 5588u, 5589u, 4104u}) Subscribe(mRepeater.get(), p);
  // Set status takes code-form ballistics.
  Send(mRepeater.get(), M_ALL_SET_CURRENT_STORE, {1, 0x90, 0x00, 0x7F, 0x00, 0x00, 0x0A});
  // Code form adds 0x8000 to a signed gain: 0x9000 is 0x1000 and 0x7F00 is -256. The hold is a
  // plain count, so 0x000A is 10.
  EXPECT_EQ(mRepeater->GetAttack(), 0x1000);
  EXPECT_EQ(mRepeater->GetDecay(), -256);
  EXPECT_EQ(mRepeater->GetHold(), 10);
  EXPECT_EQ(Received(5587).back().mPayload, Word(0x9000));
  EXPECT_EQ(Received(5589).back().mPayload, Word(10));
  EXPECT_EQ(Request(mRepeater.get(), M_ALL_GET_CURRENT_STORE).mPayload,
            (std::vector<UBYTE>{1, 0x90, 0x00, 0x7F, 0x00, 0x00, 0x0A}));
  {
    cTraceCapture capture;
    // An unknown version is refused before its values are used; otherwise the attack would have
    // become 0.
    Send(mRepeater.get(), M_ALL_SET_CURRENT_STORE, {2, 0x80, 0x00, 0x80, 0x00, 0x00, 0x01});
    EXPECT_TRUE(capture.Contains("Surface Metering Repeater - Mismatch version numbers"));
    EXPECT_EQ(mRepeater->GetAttack(), 0x1000);
    Send(mRepeater.get(), M_ALL_SET_CURRENT_STORE, {1, 0x80});
    EXPECT_TRUE(capture.Contains("status version 1 of 2 bytes refused"));
    EXPECT_EQ(mRepeater->GetAttack(), 0x1000);
  }
  Send(mRepeater.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(mRepeater->GetAttack(), 10240);
  EXPECT_EQ(mRepeater->GetDecay(), -384);
  EXPECT_EQ(mRepeater->GetHold(), 25);
  EXPECT_EQ(Received(5588).back().mPayload, Word(GainToUWORD(-384)));

  // A peak, then the reset request: input peaks off, analyser peaks kept.
  Send(mRepeater.get(), 4096, InputBlock1(64, 0, -100));
  std::vector<UBYTE> monitor = Filled(140, -500);
  Send(mRepeater.get(), 4102, monitor);
  // One block is enough although the attack is back at 40 dB per update: the peak takes the
  // received value at once, while the level still climbs.
  ASSERT_EQ(mRepeater->GetMeter(4104)->mPeak, -100);
  // The reset needs no payload. It clears input and utility peaks and leaves the analyser's alone.
  Send(mRepeater.get(), 5590, {});
  EXPECT_EQ(mRepeater->GetMeter(4104)->mPeak, GAIN_OFF);
  EXPECT_EQ(mRepeater->GetMeter(5456)->mPeak, -500);
  EXPECT_EQ(mRepeater->GetMeter(5448)->mPeak, GAIN_OFF) << "utility peaks are reset";
}

// Attack and hold are changed and must come back from storage, while the untouched decay shows its
// default. The repeater is destroyed before the storage is reopened because it was built on the
// old storage object.
TEST_F(RepeaterTest, BallisticsSurviveRestart) {
  Make(64);
  Send(mRepeater.get(), 5587, Word(GainToUWORD(777)));
  Send(mRepeater.get(), 5589, Word(40));
  {
    cSyscallLocker lock;
    mRepeater.reset();
  }
  ReopenStorage();
  Make(64);
  EXPECT_EQ(mRepeater->GetAttack(), 777);
  EXPECT_EQ(mRepeater->GetHold(), 40);
  EXPECT_EQ(mRepeater->GetDecay(), -384);
}

// The chain as the unit runs it: store -> "Metering Sources" -> "Metering Repeater".
TEST_F(RepeaterTest, MetersFlowFromTheStoreOverTicks) {
  cSimulatedMeterStore store;
  // The store is declared before the driver that points to it, so it outlives the driver if the
  // test ends early.
  std::unique_ptr<cSimulatedMeteringDriver> driver(new cSimulatedMeteringDriver("Metering Sources", 32, 32, &store));
  Make(32);
  mRepeater->CreateAssignments("Metering Sources", 0, false);
  // Lets the link messages be handled before the first tick, so that the first block already
  // reaches the repeater.
  Drain();
  Subscribe(mRepeater.get(), 4744 + 31);
  const UWORD value = 16384;  // -1531
  ASSERT_TRUE(store.SetValues(UWORD(cSimulatedMeteringDriver::MixIndex(0, 31)), &value, 1));
  std::vector<GAIN> levels;
  for (int k = 0; k < 4; ++k) {
    driver->TickEvent();
    RouterTick();
    levels.push_back(Meter(Received(4744 + 31).back()).first);
  }
  // One attack step per tick: -32767 + 10240 = -22527, then -12287, then -2047, and the last step
  // stops at the stored level of -1531.
  EXPECT_EQ(levels, (std::vector<GAIN>{-22527, -12287, -2047, -1531}));
  // Removing the links stops the flow.
  mRepeater->CreateAssignments("Metering Sources", 1, false);
  Drain();
  const size_t before = Received(4744 + 31).size();
  driver->TickEvent();
  RouterTick();
  EXPECT_EQ(Received(4744 + 31).size(), before);
  cSyscallLocker lock;
  driver.reset();
}

}  // namespace
