// The test-signal generators: the silent update that brings a new signal type in over
// nineteen ticks, the words of each type on the monitor processor, the gain codes clients
// see, the status and stored state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DSP/BiquadFunctions.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/SignalGenerator.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

// Generator 03: base address 512 on the monitor processor.
const UBYTE INDEX = 2;
// Offsets from here used below: 0 and 1 are the oscillator and noise gains, 2 to 6 and 7 to 11 the
// two filter groups, 54 and 55 the oscillator's coefficient and start tap.
const UWORD B = 512;
// This is 2^30, so a signed word spans -2.0 to just under 2.0.
const double UNITY = 1073741824.0;

tBytes StatusMessage(UBYTE type, UWORD frequency, SWORD gain, bool mute, UBYTE version = 1) {
  return Concat({Byte(version), Byte(type), Word(frequency), Word(UWORD(gain)), Byte(mute ? 1 : 0)});
}

// Truncation of x * 2^30 toward zero plus offset, kept inside the signed range.
ULONG Reference(double x, SLONG offset = 0) {
  const long double scaled = std::trunc((long double)x * UNITY);
  // The room for the offset is taken off before it is added: with 127 the limit is 2147483520, and
  // the sum ends at 0x7FFFFFFF instead of wrapping. Clamping also has to come before the cast, as
  // converting an out-of-range floating value to an integer is undefined.
  const long double top = 2147483647.0L - offset;
  const long double bottom = -2147483648.0L;
  const long double clamped = scaled > top ? top : (scaled < bottom ? bottom : scaled);
  return ULONG(SLONG(clamped)) + ULONG(offset);
}

ULONG Gain(SWORD stored) { return Masked(COEFF_LOOKUP.GetCoeffS1d23(stored)); }

// One command on the monitor processor as the read-back logs it.
struct sCommand {
  UWORD mAddress;
  std::vector<ULONG> mWords;
  ULONG mTick;
  bool operator==(const sCommand& o) const {
    return mAddress == o.mAddress && mWords == o.mWords && mTick == o.mTick;
  }
};
std::ostream& operator<<(std::ostream& os, const sCommand& c) {
  os << "{" << c.mAddress << " @" << c.mTick << ":";
  for (ULONG w : c.mWords) os << " " << std::hex << w << std::dec;
  return os << "}";
}

// The commands a gain, oscillator or filter write leaves in the log, at tick.
std::vector<sCommand> GainCommands(ULONG oscillator, ULONG noise, ULONG tick) {
  // Both outputs are written together, so silence is two zeros and the output not in use gets a
  // zero too.
  return {{B, {Masked(oscillator)}, tick}, {UWORD(B + 1), {Masked(noise)}, tick}};
}
std::vector<sCommand> OscCommands(ULONG coefficient, ULONG startTap, ULONG tick) {
  // The start tap comes before the coefficient although its address is higher. The vectors are
  // compared in order, so the sequence is part of the expectation.
  return {{UWORD(B + 55), {Masked(startTap)}, tick}, {UWORD(B + 54), {Masked(coefficient)}, tick}};
}
std::vector<sCommand> FilterCommands(const std::vector<ULONG>& w, ULONG tick) {
  // Ten words go out as two commands of five. The first word of each reads back with its lowest
  // bit set, so even an all-zero filter shows as 1, 0, 0, 0, 0.
  return {{UWORD(B + 2), {Masked(w[0]) | 1u, Masked(w[1]), Masked(w[2]), Masked(w[3]), Masked(w[4])}, tick},
          {UWORD(B + 7), {Masked(w[5]) | 1u, Masked(w[6]), Masked(w[7]), Masked(w[8]), Masked(w[9])}, tick}};
}
std::vector<sCommand> Join(std::initializer_list<std::vector<sCommand>> parts) {
  std::vector<sCommand> out;
  for (const std::vector<sCommand>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<ULONG> ZEROS(10, 0);
const std::vector<ULONG> PINK{0xFF7FA845, 0x00582386, 0x00D87BBF, 0x0B780227, 0x346F189C,
                              0x2550E240, 0xB3816B08, 0x272FBB4F, 0xFC9030E4, 0x076DC900};

class SignalGeneratorTest : public cChannelFixture {
protected:
  void TearDown() override {
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  void Create(cNonVolatileStorageManager* storage = nullptr) {
    // The log is cleared and the start tick taken before the driver exists, so the writes made
    // during its construction are kept and count as tick 0.
    mDSP->ClearLogAndCounters();
    mStart = mDSP->GetTickNumber();
    mDriver.reset(new cSignalGeneratorDriver(mMonitorProc.get(), storage ? *storage : *mStorage, INDEX));
    Drain();
  }
  // Created and through its start-up.
  void CreateSettled() {
    Create();
    // Creation starts the same nineteen-tick update as a type change; without these ticks a gain
    // sent next would be held back.
    Tick(19);
  }
  cSignalGeneratorManager* Generator() const { return mDriver->GetGenerator(); }
  // The commands since the log was cleared, with ticks counted from mStart.
  std::vector<sCommand> Commands() {
    std::vector<sCommand> out;
    for (const sSimulatedDSPLogEntry& e : mDSP->GetLog(FDSP_MONITOR_PROCESSOR, 0, 0xFFFFFFFF))
      out.push_back({e.mAddress, std::vector<ULONG>(e.mWords, e.mWords + e.mCount), e.mTick - mStart});
    return out;
  }
  // The tick origin moves with the log but an update under way goes on, so its later steps show up
  // at smaller tick numbers.
  void ClearLog() {
    mDSP->ClearLogAndCounters();
    mStart = mDSP->GetTickNumber();
  }
  std::vector<VX_NET_DATA_SCALE> MethodsSince(size_t before) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : Probe()->ReceivedSince(before))
      if (m.mMethod >= 4096) out.push_back(m.mMethod);
    return out;
  }
  static std::vector<ULONG> SineWords(UWORD code) {
    // The angle per sample at 96 kHz. For 440 Hz it is about 0.0288, which gives 2 cos = 1.99917
    // and sin = 0.02879. The first word is the coefficient and the second the start tap, the order
    // OscCommands takes.
    const double phase = 2.0 * M_PI * UWORDToFreq(code) / 96000.0;
    return {Reference(2.0 * std::cos(phase)), Reference(std::sin(phase))};
  }

  std::unique_ptr<cSignalGeneratorDriver> mDriver;
  ULONG mStart = 0;
};

TEST_F(SignalGeneratorTest, StartsSilentlyAndReachesItsStoredStateOnTheNineteenthTick) {
  Create();
  EXPECT_EQ(Generator()->GetName(), std::string("Signal Generator 03"));
  EXPECT_EQ(Status(Generator()), StatusMessage(0, 31249, -7680, false));
  const std::vector<ULONG> sine = SineWords(31249);
  Tick(19);
  // Silence and a cleared filter at once, the oscillator words on tick 10, the level on tick 19:
  // the words change only while both gains are zero.
  EXPECT_EQ(Commands(), Join({GainCommands(0, 0, 0), FilterCommands(ZEROS, 0), OscCommands(sine[0], sine[1], 10),
                              GainCommands(Gain(-7680), 0, 19)}));
  EXPECT_FALSE(Generator()->IsUpdating());
  Tick(5);
  EXPECT_EQ(Commands().size(), 8u) << "nothing more once settled";
  // 440 Hz: 2 cos and sin of the step at 2^30.
  EXPECT_NEAR(double(SLONG(sine[0])) / UNITY, 2.0 * std::cos(2.0 * M_PI * 440.0 / 96000.0), 1e-5);
  EXPECT_NEAR(double(SLONG(sine[1])) / UNITY, std::sin(2.0 * M_PI * 440.0 / 96000.0), 1e-5);
}

TEST_F(SignalGeneratorTest, TypeChangesAreSilentWithTheirWordsOnTheTenthTick) {
  CreateSettled();
  ULONG white[10] = {};
  white[2] = 0x40000000;
  white[7] = 0x04000000;
  ULONG bandPass[10];
  cSignalGeneratorManager::BandPassWords(UWORDToFreq(31249), bandPass);
  struct sCase {
    const char* mWhat;
    UBYTE mType;
    std::vector<sCommand> mTenth;
    std::vector<sCommand> mNineteenth;
  };
  // The order matters: each case starts from the type before it, and the last one leaves the sine
  // that the frequency check below relies on.
  const sCase cases[] = {
      {"pink", 2, FilterCommands(PINK, 10), GainCommands(0, Gain(-7680), 19)},
      {"white", 1, FilterCommands(std::vector<ULONG>(white, white + 10), 10), GainCommands(0, Gain(-7680), 19)},
      {"band pass", 3, FilterCommands(std::vector<ULONG>(bandPass, bandPass + 10), 10),
       GainCommands(0, Gain(-7680), 19)},
      {"sine", 0, OscCommands(SineWords(31249)[0], SineWords(31249)[1], 10), GainCommands(Gain(-7680), 0, 19)},
  };
  for (const sCase& c : cases) {
    ClearLog();
    Send(Generator(), 4096, Byte(c.mType));
    EXPECT_EQ(Generator()->GetType(), c.mType) << c.mWhat << ": stored before the update";
    Tick(19);
    EXPECT_EQ(Commands(), Join({GainCommands(0, 0, 0), FilterCommands(ZEROS, 0), c.mTenth, c.mNineteenth}))
        << c.mWhat;
  }

  // A frequency change during the update writes its words at once; the update completes.
  Send(Generator(), 4096, Byte(0));
  // The type was 0 already, and sending it still ran a full update. Four ticks are used up here,
  // so the steps due on ticks 10 and 19 appear at 6 and 15.
  Tick(4);
  ClearLog();
  Send(Generator(), 4097, Word(40000));
  const std::vector<ULONG> sine = SineWords(40000);
  EXPECT_EQ(Commands(), OscCommands(sine[0], sine[1], 0));
  Tick(15);
  EXPECT_EQ(Commands(), Join({OscCommands(sine[0], sine[1], 0), OscCommands(sine[0], sine[1], 6),
                              GainCommands(Gain(-7680), 0, 15)}));

  // An unknown type: traced, no words, the level still returns (on the noise output).
  cTraceCapture traces;
  ClearLog();
  Send(Generator(), 4096, Byte(5));
  Tick(19);
  EXPECT_TRUE(traces.Contains("Unknown SignalType = 5"));
  // There are no words for tick 10, so the filter stays cleared, while the gain goes to the noise
  // output as it does for types 1 to 3.
  EXPECT_EQ(Commands(), Join({GainCommands(0, 0, 0), FilterCommands(ZEROS, 0), GainCommands(0, Gain(-7680), 19)}));
}

TEST_F(SignalGeneratorTest, GainAndMuteApplyAtOnceButNotDuringAnUpdate) {
  CreateSettled();
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::vector<sCommand> mWrites;
  };
  // The cases build on one another. The gain sent while muted writes zeros but is kept, and
  // unmuting brings it out: 30000 - 32768 - 7690 = -10458.
  const sCase cases[] = {
      {"0 dB", 4098, Word(32768), GainCommands(Gain(-7690), 0, 0)},
      {"mute", 4099, Byte(1), GainCommands(0, 0, 0)},
      {"gain while muted", 4098, Word(30000), GainCommands(0, 0, 0)},
      {"unmute", 4099, Byte(0), GainCommands(Gain(SWORD(30000 - 32768 - 7690)), 0, 0)},
      {"off", 4098, Word(0), GainCommands(0, 0, 0)},
  };
  for (const sCase& c : cases) {
    ClearLog();
    Send(Generator(), c.mMethod, c.mPayload);
    EXPECT_EQ(Commands(), c.mWrites) << c.mWhat;
  }
  // During an update the level waits for the nineteenth tick.
  Send(Generator(), 4098, Word(32768));
  Send(Generator(), 4096, Byte(1));
  ClearLog();
  Send(Generator(), 4098, Word(32768 + 256));
  Send(Generator(), 4099, Byte(0));
  EXPECT_TRUE(Commands().empty());
  Tick(19);
  // The newest gain is used, not the one from before the update: 256 - 7690 = -7434, on the noise
  // output because type 1 is set. 256 steps make 1 dB.
  EXPECT_EQ(Commands().back(), (sCommand{UWORD(B + 1), {Gain(SWORD(256 - 7690))}, 19}));
}

TEST_F(SignalGeneratorTest, ClientGainCodes) {
  CreateSettled();
  EXPECT_EQ(SyncValue(Generator(), 4098), Word(32768 + 10)) << "the kept default: +10/256 dB";
  struct sCase {
    const char* mWhat;
    bool mStatus;  // the gain as a status gives it (stored), else as a client's code
    int mValue;
    SWORD mStored;
    UWORD mSynced;
  };
  // A client code c is stored as c - 40458 (32768 + 7690) and comes back as the reverse sum, both
  // limited. Code 2 would be -40456, which 16 bits wrap to 25080, a high level; it must become
  // -32767, off. A stored 32000 would come back as 72458 and is held at 65535.
  const sCase cases[] = {
      {"0 dB", false, 32768, -7690, 32768},
      {"off", false, 0, -32767, 0},
      {"code 1 is off", false, 1, -32767, 0},
      {"code 2 is off, not wrapped", false, 2, -32767, 0},
      {"low code limited at off", false, 7000, -32767, 0},
      {"top code", false, 65535, 32767 - 7690, 65535},
      {"status near the top: no wrap", true, 32000, 32000, 65535},
      {"status at the top", true, 32767, 32767, 65535},
      {"status at the bottom", true, -32768, -32768, UWORD(-32768 + 7690 + 32768)},
      {"status off", true, -32767, -32767, 0},
  };
  for (const sCase& c : cases) {
    // A status carries the stored value itself, without the shift, so it can hold gains no client
    // code reaches: the top code stops at 25077.
    if (c.mStatus)
      Send(Generator(), M_ALL_SET_CURRENT_STORE, StatusMessage(0, 31249, SWORD(c.mValue), false));
    else
      Send(Generator(), 4098, Word(UWORD(c.mValue)));
    EXPECT_EQ(Generator()->GetStoredGain(), c.mStored) << c.mWhat;
    EXPECT_EQ(SyncValue(Generator(), 4098), Word(c.mSynced)) << c.mWhat;
  }
  EXPECT_EQ(cSignalGeneratorManager::StoredGain(32768), -7690);
  EXPECT_EQ(cSignalGeneratorManager::ClientGainCode(-7680), 32778);
}

TEST_F(SignalGeneratorTest, BandPassWordsStayInsideTheirRange) {
  struct sCase {
    const char* mWhat;
    UWORD mCode;
  };
  const sCase cases[] = {{"4 Hz", 0}, {"1 kHz", FreqToUWORD(1000.0)}, {"20 kHz", FreqToUWORD(20000.0)},
                         {"just above fs/2", 62500}, {"top code", 65535}};
  for (const sCase& c : cases) {
    const double f = UWORDToFreq(c.mCode);
    ULONG words[10];
    cSignalGeneratorManager::BandPassWords(f, words);
    const double w = 2.0 * M_PI * f;
    // Just above half the sample rate the tangent turns negative, and W and d with it. That makes
    // r larger and pushes word 4 below -2.0, where the limit must catch it.
    const double W = w / std::tan(M_PI * f / 96000.0);
    const double d = 0.22936 * w * W;
    const double r = 1.0 / (W * W + w * w + d);
    // This is about 89.1 / sqrt(f). At 4 Hz it gives 44.6, and times 0.0625 that is 2.79, more
    // than a word can hold, hence the largest word expected below.
    const double b = std::pow(10.0, 1.95 - 0.5 * std::log10(f));
    const ULONG expected[10] = {Reference(-d * r, 127), 127, Reference(d * r, 127),
                                Reference(-(W * W - d + w * w) * r, 127), Reference(-(2 * w * w - 2 * W * W) * r, 127),
                                0, 0, Reference(b * 0.0625, 127), 0, 0};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(words[k], expected[k]) << c.mWhat << " word " << k;
  }
  // At 4 Hz the output word is the largest positive word, not a wrapped one; just above
  // fs/2 word 4 is the smallest.
  ULONG low[10], high[10];
  cSignalGeneratorManager::BandPassWords(UWORDToFreq(0), low);
  cSignalGeneratorManager::BandPassWords(UWORDToFreq(62500), high);
  EXPECT_EQ(low[7], 0x7FFFFFFFu);
  EXPECT_EQ(high[4], 0x8000007Fu);

  // On the processor, through a band-pass generator at 4 Hz.
  CreateSettled();
  Send(Generator(), 4097, Word(0));
  Send(Generator(), 4096, Byte(3));
  Tick(19);
  // B + 9 is word 7 and B + 3 is word 1. The processor's words read back without their four lowest
  // bits, so 0x7FFFFFFF reads 0x7FFFFFF0 and 127 (0x7F) reads 0x70.
  EXPECT_EQ(DSPWord(FDSP_MONITOR_PROCESSOR, B + 9), 0x7FFFFFF0u);
  EXPECT_EQ(DSPWord(FDSP_MONITOR_PROCESSOR, B + 3), 0x70u);
}

TEST_F(SignalGeneratorTest, StatusMethodsAndBadMessages) {
  CreateSettled();
  for (VX_NET_DATA_SCALE m : {4096, 4097, 4098, 4099}) Subscribe(Generator(), m);

  // A status stores the hardware-side gain as is, informs all four (the gain as the
  // client's code) and starts the silent update.
  size_t heard = Probe()->ReceivedCount();
  ClearLog();
  Send(Generator(), M_ALL_SET_CURRENT_STORE, StatusMessage(2, 20000, -1000, false));
  EXPECT_EQ(MethodsSince(heard), (std::vector<VX_NET_DATA_SCALE>{4096, 4097, 4098, 4099}));
  EXPECT_EQ(Probe()->Received(4098).back().mPayload, Word(32768 - 1000 + 7690));
  EXPECT_EQ(Status(Generator()), StatusMessage(2, 20000, -1000, false));
  EXPECT_EQ(Commands(), Join({GainCommands(0, 0, 0), FilterCommands(ZEROS, 0)}));
  Tick(19);
  EXPECT_EQ(Commands().back(), (sCommand{UWORD(B + 1), {Gain(-1000)}, 19}));

  // 14 is applied like 10: no scene safe protects a generator.
  Send(Generator(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(1, 30000, -2000, true));
  EXPECT_EQ(Status(Generator()), StatusMessage(1, 30000, -2000, true));

  // Parameters are passed on to the other subscribers; the sync answers each.
  heard = Probe()->ReceivedCount();
  Send(Generator(), 4097, Word(12345), Other());
  Send(Generator(), 4099, Byte(0), Other());
  EXPECT_EQ(MethodsSince(heard), (std::vector<VX_NET_DATA_SCALE>{4097, 4099}));
  EXPECT_EQ(SyncValue(Generator(), 4096), Byte(1));
  EXPECT_EQ(SyncValue(Generator(), 4097), Word(12345));
  EXPECT_EQ(SyncValue(Generator(), 4099), Byte(0));

  // 12 is no method of its own; another version, a short status or a short parameter is
  // traced and changes nothing.
  const tBytes kept = Status(Generator());
  cTraceCapture traces;
  heard = Probe()->ReceivedCount();
  // No tick runs from here on, so the update started by the earlier status stays where it is, and
  // an empty log means the bad messages wrote nothing.
  ClearLog();
  Send(Generator(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_TRUE(traces.Contains("Unknown Method: 0xC"));
  Send(Generator(), M_ALL_SET_CURRENT_STORE, StatusMessage(0, 1, 2, false, 2));
  EXPECT_TRUE(traces.Contains("Mismatched version numbers"));
  Send(Generator(), M_ALL_SET_CURRENT_STORE, Bytes({1, 0, 0, 1, 0, 2}));
  EXPECT_TRUE(traces.Contains("of 6 bytes refused"));
  Send(Generator(), 4097, Byte(1));
  EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
  Send(Generator(), 4096, tBytes{});
  EXPECT_EQ(Status(Generator()), kept);
  EXPECT_EQ(MethodsSince(heard), std::vector<VX_NET_DATA_SCALE>{});
  EXPECT_TRUE(Commands().empty());
}

TEST_F(SignalGeneratorTest, StoredStateSurvivesARestart) {
  auto open = [this] { return new cNonVolatileStorageManager(Path("generator.bin"), 0x1000, false, false); };
  std::unique_ptr<cNonVolatileStorageManager> storage(open());
  // Asking for 0 bytes gives the current position without taking space, so asking again after
  // Create measures what the generator took: a two-byte mark, nine bytes of state and a two-byte
  // mark make 13.
  UBYTE* start = storage->AllocateBBSRAM(0);
  Create(storage.get());
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 13);
  UWORD sentinel;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 0xEFEF);
  std::memcpy(&sentinel, start + 11, 2);
  EXPECT_EQ(sentinel, 0xAAAA);
  SWORD gain;
  std::memcpy(&gain, start + 8, 2);
  EXPECT_EQ(gain, -7680);

  Send(Generator(), 4096, Byte(2));
  Send(Generator(), 4098, Word(32768 - 512));
  // No tick has run since the two messages, so what is read back below was stored on arrival and
  // not at the end of the update.
  mDriver.reset();
  storage.reset(open());
  Create(storage.get());
  EXPECT_EQ(Status(Generator()), StatusMessage(2, 31249, SWORD(-512 - 7690), false));
  Tick(19);
  EXPECT_EQ(Commands(), Join({GainCommands(0, 0, 0), FilterCommands(ZEROS, 0), FilterCommands(PINK, 10),
                              GainCommands(0, Gain(SWORD(-512 - 7690)), 19)}));
}

}  // namespace
