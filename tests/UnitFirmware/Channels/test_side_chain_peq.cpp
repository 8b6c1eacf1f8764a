// Gate key filter: the two-band engine (formulas, storage, transition), its DSP object and
// driver on the simulated input processor, and the intermediate linked to one or both
// objects of a pair on the real router.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DSP/BiquadFunctions.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/SideChainPEQ.h"
#include "ProcessingBlocks/SideChainPEQIntermediate.h"
#include "ProcessingBlocks/SideChainPEQUnit.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

// The sample period has to agree with the 96000.0 that is passed beside it to the engine and to
// the LPF and HPF formulas.
const double T = 1.0 / 96000.0;
// 1/sqrt(2), the Q of a second-order Butterworth section. Low and high pass are expected with it
// whatever width the band carries.
const double BW = 0.707106781187;
// Band 0 takes the five words from here, band 1 the five from BASE + 5.
const UWORD BASE = cFPGAInputProc::GetGateSideChainPEQAddress(0);
const UWORD PARTNER_BASE = cFPGAInputProc::GetGateSideChainPEQAddress(1);
// The intermediate is given these two names to say which objects it joins, so the drivers must be
// created under the same strings.
const char* const NAME = "SCF Gate, Input Channel 01";
const char* const PARTNER = "SCF Gate, Input Channel 02";
const char* const INTERMEDIATE = "SCF Gate, Input Channel 01 - Intermediate";

typedef std::vector<ULONG> tWords;

// The word of a coefficient, written out here: truncation toward zero of c * 2^28,
// saturated to 32 bits, plus 8 without leaving the range.
ULONG CoefficientWord(double c) {
  // For example 1.0 gives 0x10000000 and then 0x10000008, -0.5 gives 0xF8000008, and 0 gives 8.
  const double scaled = c * 268435456.0;
  double t = std::trunc(scaled);
  // NaN passes both range checks below, since its comparisons are false, and converting it to an
  // integer is undefined.
  if (std::isnan(t)) t = 0;
  // The upper limit leaves room for the 8 added at the end: the largest word is 0x7FFFFFFF. The
  // lower end needs no such margin, as adding 8 moves it back into the range, to 0x80000008.
  if (t > 2147483647.0 - 8.0) t = 2147483647.0 - 8.0;
  if (t < -2147483648.0) t = -2147483648.0;
  // Through SLONG first, because converting a negative double straight to an unsigned type is
  // undefined.
  return ULONG(SLONG(t)) + 8u;
}
// 4608 codes make an octave, starting from 4 Hz at code 0. Code 16791 is 3.644 octaves up, about
// 50 Hz; adding 4608 to a code doubles its frequency.
double Hz(UWORD code) { return 4.0 * std::pow(2.0, code / 4608.0); }

enum eSection { BELL, CQ_BELL, LPF, HPF, LF_SHELF, HF_SHELF, BAND_PASS };
// Gives the expected words in the order c0 to c4. G has no effect on low, high and band pass, and
// Q none on the shelves, so callers pass 0 there.
tWords Section(eSection kind, double G, double f, double Q) {
  double c[5];
  switch (kind) {
    case BELL:
      cBiquadFunctions::Bell(G, f, Q, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
      break;
    case CQ_BELL:
      cBiquadFunctions::ConstantQBell(G, f, Q, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
      break;
    case LPF:
      cBiquadFunctions::LPF(Q, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
      break;
    case HPF:
      cBiquadFunctions::HPF(Q, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
      break;
    case LF_SHELF:
      cBiquadFunctions::LFShelf(G, f, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
      break;
    case HF_SHELF:
      cBiquadFunctions::HFShelf(G, f, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
      break;
    case BAND_PASS:
      cBiquadFunctions::BandPass(Q, f, T, c[0], c[1], c[2], c[3], c[4]);
      break;
  }
  return {CoefficientWord(c[0]), CoefficientWord(c[1]), CoefficientWord(c[2]), CoefficientWord(c[3]),
          CoefficientWord(c[4])};
}
// What a bypassed band or filter is expected to hold: a 0 dB bell, which leaves the signal as it
// is but still carries the band's frequency. Its Q is the constant 2.41, not one derived from the
// width.
tWords FlatBell(double f) { return Section(BELL, 0.0, f, 2.41); }

// One band's five words as the input processor holds them (c2, c1, c0, c4, c3).
tWords InMemory(const tWords& w) {
  // Used for comparisons with logged writes and memory, where the order differs from the engine's
  // c0 to c4. The first word also has bit 0 set, so a raw engine word would not compare equal.
  return {Masked(w[2]) | 1u, Masked(w[1]), Masked(w[0]), Masked(w[4]), Masked(w[3])};
}

// One band as the messages carry it. The words are kept beside the settings because a message can
// bring words that do not follow from its settings, and several tests rely on that.
struct sBandBytes {
  GAIN mGain;
  UWORD mFrequency;
  UWORD mWidth;
  UBYTE mType;
  UBYTE mQType;
  UBYTE mBypass;
  tWords mWords;
};
// 29 bytes: gain, frequency and width with 2 each, three single bytes, then five words of 4 with
// the high byte first.
tBytes BandMessage(const sBandBytes& b) {
  tBytes out = Concat({Code(b.mGain), Word(b.mFrequency), Word(b.mWidth), Bytes({b.mType, b.mQType, b.mBypass})});
  for (ULONG w : b.mWords) out = Concat(out, BigEndian(w, 4));
  return out;
}
// 62 bytes: two flags, a 2-byte frequency and two band messages of 29.
tBytes SettingsMessage(bool bypassed, bool bandPass, UWORD frequency, const sBandBytes& b0, const sBandBytes& b1) {
  return Concat({Bytes({bypassed, bandPass}), Word(frequency), BandMessage(b0), BandMessage(b1)});
}
// 63 bytes: the version, two bands of 29, then the filter's own 4 bytes. Unlike in the settings
// message, a band's words come before its fields and the filter's flags come last.
tBytes StatusMessage(UBYTE version, const sBandBytes (&bands)[2], bool bypassed, bool bandPass, UWORD frequency) {
  // The braces make a vector holding the version byte; parentheses would make one of that length.
  tBytes out{version};
  for (const sBandBytes& b : bands) {
    for (ULONG w : b.mWords) out = Concat(out, BigEndian(w, 4));
    out = Concat({out, Word(UWORD(b.mGain)), Word(b.mFrequency), Word(b.mWidth), Bytes({b.mType, b.mQType, b.mBypass})});
  }
  return Concat({out, Bytes({bypassed, bandPass}), Word(frequency)});
}
tWords WordsOf(const nSideChainPEQ::sBand& band) { return tWords(band.mWords, band.mWords + 5); }

// What the engine hands its driver.
struct cRecordingDriver : cSideChainDriverInterface {
  struct sCall {
    UBYTE mBand;
    tWords mWords;
  };
  void UpdateCoefficients(UBYTE band, ULONG c0, ULONG c1, ULONG c2, ULONG c3, ULONG c4) override {
    mCalls.push_back({band, {c0, c1, c2, c3, c4}});
  }
  // In call order. The engine's constructor already adds entries, so a test that builds a second
  // engine clears the list first.
  std::vector<sCall> mCalls;
};

struct sBiquadWrite {
  UWORD mAddress;
  tWords mWords;
  bool operator==(const sBiquadWrite& o) const { return mAddress == o.mAddress && mWords == o.mWords; }
};
// Lets a failed comparison print address and words in hex instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const sBiquadWrite& w) {
  os << "{" << w.mAddress << ":";
  for (ULONG v : w.mWords) os << " " << std::hex << v << std::dec;
  return os << "}";
}

// Builds one driver, or two with an intermediate between them, on the simulated input processor.
// Tests note LogSize, send messages to the net objects, then compare the writes logged since and
// the memory they left.
class SideChainPEQTest : public cChannelFixture {
protected:
  void TearDown() override {
    // The intermediate is linked to the objects of both drivers, so it goes first; the drivers go
    // before the base fixture takes down what they were built on.
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  cSideChainPEQDriver* NewDriver(const char* name, UWORD base, bool reset = false) {
    // 0x10000000 is 2^28, the same scale CoefficientWord uses; with another value here the
    // expected words would no longer fit.
    return new cSideChainPEQDriver(name, 2, *mStorage, 1.0, T, 96000.0, 0x10000000, base, mInputProc.get(), reset);
  }
  void Create(bool reset = false) {
    mDriver.reset(NewDriver(NAME, BASE, reset));
    Drain();
  }
  void CreatePair() {
    Create();
    // Both objects exist before the intermediate that names them. RunBuilder then makes the links,
    // and Drain delivers the messages they set off, so a test starts with a settled pair.
    mPartner.reset(NewDriver(PARTNER, PARTNER_BASE));
    mIntermediate.reset(new cSideChainPEQIntermediate(INTERMEDIATE, 2, NAME, PARTNER));
    RunBuilder();
    Drain();
  }
  cSideChainPEQNetObject* Filter() const { return mDriver->GetSideChainPEQ(); }
  cSideChainPEQNetObject* Second() const { return mPartner->GetSideChainPEQ(); }
  cSideChainPEQUnit& Unit() const { return Filter()->GetUnit(); }
  // Takes an index into the whole log, as LogSize returns it, not a count of band writes.
  std::vector<sBiquadWrite> BiquadsFrom(size_t first) {
    std::vector<sBiquadWrite> out;
    auto log = mDSP->GetLog(FDSP_INPUT_PROCESSOR, 0, 0xFFFFFFFF);
    // A write of five words is a band; writes of other lengths are left out.
    for (size_t k = first; k < log.size(); ++k)
      if (log[k].mCount == 5) out.push_back({log[k].mAddress, tWords(log[k].mWords, log[k].mWords + 5)});
    return out;
  }
  // Shows what the last write left, where BiquadsFrom shows how often and in which order writes
  // came.
  tWords Memory(UWORD address) {
    tWords out;
    for (int k = 0; k < 5; ++k) out.push_back(InputWord(UWORD(address + k)));
    return out;
  }

  std::unique_ptr<cSideChainPEQDriver> mDriver;
  std::unique_ptr<cSideChainPEQDriver> mPartner;
  tOwned<cSideChainPEQIntermediate> mIntermediate;
};

// --- Engine

TEST_F(SideChainPEQTest, FormulaPathsGiveTheGoldenWords) {
  // 36707 / 4608 is 7.966 octaves above 4 Hz, so 1000 Hz; 12183 gives 25 Hz in the same way.
  const UWORD kHz1 = 36707, hz25 = 12183;
  const double q13 = 2.388;  // width 3328 >> 8 = 13
  struct sCase {
    const char* mName;
    bool mBypassed, mBandPass, mTransition;
    UWORD mBandPassCode;
    nSideChainPEQ::sBand mBand;
    tWords mExpected;
    // Text that the trace has to contain, or nullptr where the case does not look at the traces.
    const char* mTrace;
  };
  auto band = [](SWORD gain, UWORD code, UWORD width, UBYTE type, UBYTE qType, bool bypass) {
    nSideChainPEQ::sBand b;
    b.mGain = gain;
    b.mFrequency = code;
    b.mWidth = width;
    b.mType = type;
    b.mQType = qType;
    b.mBypass = bypass;
    return b;
  };
  // Gains count 256 to the dB, so 1536 is 6 dB. Filter bypass wins over band pass, and the
  // transition replaces the band-pass frequency by 53226, 12 kHz. A low pass set to 25 Hz is
  // computed at 40 Hz, while a high pass keeps 25. The contours use -9 dB whether the gain says
  // +10 or -10. An unknown type falls back to the flat bell with a trace, even in a bypassed band.
  // Code 62441 is just under 48 kHz, half the sample rate; the codes above it here are computed as
  // 56622, 20 kHz.
  const sCase cases[] = {
      {"bell", false, false, false, 0, band(1536, kHz1, 3328, 0, 0, false), Section(BELL, 6, Hz(kHz1), q13), nullptr},
      {"bell, widest width step", false, false, false, 0, band(-768, kHz1, 0xFFFF, 0, 0, false),
       Section(BELL, -3, Hz(kHz1), 12.022), nullptr},
      {"constant-Q bell", false, false, false, 0, band(-1536, kHz1, 3328, 0, 1, false),
       Section(CQ_BELL, -6, Hz(kHz1), q13), nullptr},
      {"low pass below its floor", false, false, false, 0, band(0, hz25, 3328, 4, 0, false), Section(LPF, 0, 40, BW),
       nullptr},
      {"low pass above its floor", false, false, false, 0, band(0, kHz1, 3328, 4, 0, false),
       Section(LPF, 0, Hz(kHz1), BW), nullptr},
      {"high pass without floor", false, false, false, 0, band(0, hz25, 3328, 10, 0, false),
       Section(HPF, 0, Hz(hz25), BW), nullptr},
      {"low contour ignores the gain", false, false, false, 0, band(2560, 26007, 3328, 17, 0, false),
       Section(LF_SHELF, -9, Hz(26007), 0), nullptr},
      {"high contour ignores the gain", false, false, false, 0, band(-2560, 50530, 3328, 18, 0, false),
       Section(HF_SHELF, -9, Hz(50530), 0), nullptr},
      {"bypassed band", false, false, false, 0, band(1536, kHz1, 3328, 0, 0, true), FlatBell(Hz(kHz1)), nullptr},
      {"bypassed filter", true, false, false, 0, band(0, 16791, 3328, 10, 0, false), FlatBell(Hz(16791)), nullptr},
      {"band pass", false, true, false, 30615, band(0, kHz1, 3328, 4, 0, false), Section(BAND_PASS, 0, Hz(30615), 2.9),
       nullptr},
      {"band pass of a bypassed filter", true, true, false, 30615, band(0, kHz1, 3328, 4, 0, false),
       FlatBell(Hz(30615)), nullptr},
      {"12 kHz transition section", false, true, true, 30615, band(0, kHz1, 3328, 4, 0, false),
       Section(BAND_PASS, 0, Hz(53226), 2.9), nullptr},
      {"unknown type", false, false, false, 0, band(1536, kHz1, 3328, 7, 0, false), FlatBell(Hz(kHz1)),
       "Unknown filter type: 7"},
      {"unknown type, bypassed band", false, false, false, 0, band(1536, kHz1, 3328, 99, 0, true),
       FlatBell(Hz(kHz1)), "Unknown filter type: 99"},
      {"frequency code above 62441", false, false, false, 0, band(0, 65000, 3328, 10, 0, false),
       Section(HPF, 0, Hz(56622), BW), nullptr},
      {"band-pass code above 62441", false, true, false, 65535, band(0, kHz1, 3328, 4, 0, false),
       Section(BAND_PASS, 0, Hz(56622), 2.9), nullptr},
  };
  cRecordingDriver driver;
  cSideChainPEQUnit unit(2, &driver, *mStorage, 1.0, T, 96000.0, 0x10000000, true);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    cTraceCapture traces;
    // One engine runs through the whole table, so a case sets bypass, band pass, its frequency and
    // the transition anew; otherwise it would inherit them from the case before.
    unit.PartialSetParametricData(c.mBypassed, c.mBandPass, c.mBandPassCode);
    unit.SetTransitionChange(c.mTransition);
    unit.SetBandFullData(1, c.mBand, false);
    // Storing a band keeps the words it came with, so this is the step that computes them from the
    // settings.
    unit.RefreshBand(1, false);
    const nSideChainPEQ::sBand stored = unit.GetBand(1);
    EXPECT_EQ(WordsOf(stored), c.mExpected);
    // Limits such as the 40 Hz floor apply to the computation alone: code 65000 is computed as
    // 56622 but still reads back as 65000.
    EXPECT_EQ(stored.mFrequency, c.mBand.mFrequency) << "the setting stays as received";
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace));
    }
    // A coefficient of 0 is stored as 8, so a zero word would mean that a place was left unfilled.
    for (ULONG w : WordsOf(stored)) EXPECT_NE(w, 0u);
  }
}

TEST_F(SideChainPEQTest, StoredLayoutAndRestartWithoutRecomputing) {
  // An unaligned file shows the layout byte for byte.
  std::unique_ptr<cNonVolatileStorageManager> storage(
      new cNonVolatileStorageManager(Path("scf.bin"), 0x1000, false, false));
  cRecordingDriver driver;
  // Asking for 0 bytes returns the current position without moving it, so the same call after
  // construction gives the size the engine took.
  UBYTE* start = storage->AllocateBBSRAM(0);
  {
    // The engine lives in a block of its own so that it is gone before the storage under it is
    // replaced.
    cSideChainPEQUnit unit(2, &driver, *storage, 1.0, T, 96000.0, 0x10000000, false);
    EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 90);
    // Copied out because fields such as the one at offset 30 are not aligned for a 4-byte read.
    UWORD value;
    std::memcpy(&value, start, 2);
    EXPECT_EQ(value, 0x4351);
    std::memcpy(&value, start + 88, 2);
    EXPECT_EQ(value, 0xFA72);
    EXPECT_EQ(start[2], 1) << "bypassed";
    std::memcpy(&value, start + 4, 2);
    EXPECT_EQ(value, 26007) << "band-pass frequency";
    std::memcpy(&value, start + 12, 2);
    EXPECT_EQ(value, 56622) << "band 1 frequency";
    ULONG type;
    std::memcpy(&type, start + 18, 4);
    EXPECT_EQ(type, 10u) << "band 0 type, 32 bits";
    ULONG word;
    std::memcpy(&word, start + 30, 4);
    EXPECT_EQ(word, FlatBell(Hz(16791))[0]);
    // Construction already hands both bands to the driver, band 0 first.
    ASSERT_EQ(driver.mCalls.size(), 2u);
    EXPECT_EQ(driver.mCalls[1].mWords, FlatBell(Hz(56622)));
    // These words follow from no setting, so an engine that recomputed them at the restart would
    // be noticed.
    nSideChainPEQ::sBand odd = unit.GetBand(0);
    for (int k = 0; k < 5; ++k) odd.mWords[k] = 0x01234568u + ULONG(k) * 0x100;
    unit.SetBandFullData(0, odd, false);
  }
  // A restart writes the stored words as they are.
  driver.mCalls.clear();
  // A new manager on the same file stands for the restart; the engine's last argument stays false
  // so that the stored data is used.
  storage.reset(new cNonVolatileStorageManager(Path("scf.bin"), 0x1000, false, false));
  {
    cSideChainPEQUnit unit(2, &driver, *storage, 1.0, T, 96000.0, 0x10000000, false);
    ASSERT_EQ(driver.mCalls.size(), 2u);
    EXPECT_EQ(driver.mCalls[0].mWords, (tWords{0x01234568, 0x01234668, 0x01234768, 0x01234868, 0x01234968}));
  }
  // A broken end sentinel brings the defaults back.
  driver.mCalls.clear();
  storage.reset(new cNonVolatileStorageManager(Path("scf.bin"), 0x1000, false, false));
  // Nothing has been allocated from the new manager yet, so position 0 is the start of the block
  // and 88 its end sentinel, where 0xFA72 stood. The start sentinel stays valid: one broken end is
  // enough to drop the stored words.
  cNonVolatileStorageManager::WriteSentinel(storage->AllocateBBSRAM(0) + 88, 0x1234);
  {
    cSideChainPEQUnit unit(2, &driver, *storage, 1.0, T, 96000.0, 0x10000000, false);
    ASSERT_EQ(driver.mCalls.size(), 2u);
    EXPECT_EQ(driver.mCalls[0].mWords, FlatBell(Hz(16791)));
  }
}

// A count the engine has no defaults for is reported but not refused: the three bands are still
// built and handed to the driver.
TEST_F(SideChainPEQTest, OtherBandCountsKeepTypeAndFrequency) {
  cRecordingDriver driver;
  cTraceCapture traces;
  cSideChainPEQUnit unit(3, &driver, *mStorage, 1.0, T, 96000.0, 0x10000000, true);
  EXPECT_TRUE(traces.Contains("Unknown number of bands"));
  EXPECT_FALSE(unit.IsBypassed()) << "bypassed only below three bands";
  EXPECT_EQ(driver.mCalls.size(), 3u);
}

// --- DSP object and driver

TEST_F(SideChainPEQTest, DefaultsWriteFlatBellsAtFiftyHertzAndTwentyKilohertz) {
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Create(true);
  // One for each message from 4096 to 4113.
  EXPECT_EQ(Filter()->GetNumberOfParameters(), 18u);
  EXPECT_FALSE(mDriver->GetRecallFilter());
  // The default bands are a high pass at 50 Hz and a low pass at 20 kHz, but the filter starts
  // bypassed, so flat bells at those frequencies are what gets written.
  const std::vector<sBiquadWrite> expected = {{BASE, InMemory(FlatBell(Hz(16791)))},
                                              {UWORD(BASE + 5), InMemory(FlatBell(Hz(56622)))}};
  EXPECT_EQ(BiquadsFrom(before), expected);
  EXPECT_EQ(Memory(UWORD(BASE + 5)), InMemory(FlatBell(Hz(56622))));
  EXPECT_EQ(BASE, cFPGAInputProc::GetChannelBaseAddress(0) + 4);

  // The settings keep types 10 and 4 although the words are those of a flat bell; bypassing
  // changes the words, not the settings.
  const sBandBytes hp{0, 16791, 3328, 10, 0, 0, FlatBell(Hz(16791))};
  const sBandBytes lp{0, 56622, 3328, 4, 0, 0, FlatBell(Hz(56622))};
  const tBytes status = Status(Filter());
  const sBandBytes bands[2] = {hp, lp};
  EXPECT_EQ(status, StatusMessage(1, bands, true, false, 26007));
  EXPECT_EQ(status.size(), 63u);
  EXPECT_EQ(SyncValue(Filter(), 4099), SettingsMessage(true, false, 26007, hp, lp));
  cTraceCapture traces;
  // The trace capture is there because this request is turned down; a single field such as the
  // gain has no sync value on this object.
  EXPECT_TRUE(SyncValue(Filter(), 4102).empty()) << "only the settings are served";
}

TEST_F(SideChainPEQTest, SingleFieldChangesWriteOneBandAndInformItsBandMessage) {
  Create(true);
  // 4099 carries the whole settings, 4100 and 4101 one band. The single fields come in pairs from
  // 4102 on, even for band 0 and odd for band 1: gain, frequency, width, type, Q type, bypass.
  Subscribe(Filter(), 4100);
  Subscribe(Filter(), 4101);
  Subscribe(Filter(), 4099);
  // The filter on: both bands computed, one settings message.
  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Filter(), 4096, Byte(0));
  // With the bypass off the stored types take effect, so the same two frequencies now give a real
  // high pass and low pass.
  const tWords hp = Section(HPF, 0, Hz(16791), BW), lp = Section(LPF, 0, Hz(56622), BW);
  EXPECT_EQ(BiquadsFrom(before), (std::vector<sBiquadWrite>{{BASE, InMemory(hp)}, {UWORD(BASE + 5), InMemory(lp)}}));
  ASSERT_EQ(Received(4099).size(), 1u);
  EXPECT_EQ(Received(4099)[0].mPayload.size(), 62u);

  // Band 1 becomes a bell: type, then gain, each one write at base + 5 and one band message.
  before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Filter(), 4109, Byte(0));
  Send(Filter(), 4103, Code(1536));
  Send(Filter(), 4103, Code(1536));  // no change: nothing
  const tWords bell = Section(BELL, 6, Hz(56622), 2.388);
  const auto writes = BiquadsFrom(before);
  // Three messages but two writes: the repeated gain is recognised as no change.
  ASSERT_EQ(writes.size(), 2u);
  // Gain 1536 is 6 dB, and the default width 3328 gives step 13 with Q 2.388.
  EXPECT_EQ(writes[1], (sBiquadWrite{UWORD(BASE + 5), InMemory(bell)}));
  ASSERT_EQ(Received(4101).size(), 2u);
  EXPECT_EQ(Received(4101)[1].mPayload, BandMessage({1536, 56622, 3328, 0, 0, 0, bell}));
  EXPECT_TRUE(Received(4100).empty());
  // Still the one from switching the filter on; a change to one field does not send the whole
  // settings.
  EXPECT_EQ(Received(4099).size(), 1u);

  // Bypassing the bell band gives the flat bell at its frequency.
  Send(Filter(), 4113, Byte(1));
  EXPECT_EQ(Memory(UWORD(BASE + 5)), InMemory(FlatBell(Hz(56622))));
}

TEST_F(SideChainPEQTest, BandPassTransitionLastsThreeTicks) {
  Create(true);
  // Switched on first, because a bypassed filter would hold flat bells instead of band-pass
  // sections.
  Send(Filter(), 4096, Byte(0));
  Subscribe(Filter(), 4099);
  // 53226 is 12 kHz and 26007, the default band-pass frequency, is 200 Hz. Both bands get the same
  // section, so two writes carry equal words.
  const tWords twelve = InMemory(Section(BAND_PASS, 0, Hz(53226), 2.9));
  const tWords listen = InMemory(Section(BAND_PASS, 0, Hz(26007), 2.9));

  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Filter(), 4097, Byte(1));
  EXPECT_EQ(BiquadsFrom(before), (std::vector<sBiquadWrite>{{BASE, twelve}, {UWORD(BASE + 5), twelve}}))
      << "the 12 kHz section at once";
  EXPECT_EQ(Received(4099).size(), 1u);
  EXPECT_TRUE(Unit().IsInTransition());

  // While it runs, resending every band writes nothing; a single-band change is written.
  before = LogSize(FDSP_INPUT_PROCESSOR);
  Unit().SendAllCoefsToDriver();
  EXPECT_TRUE(BiquadsFrom(before).empty());
  Send(Filter(), 4104, Word(20000));
  // The new frequency of band 0 is stored, but the words written are still the 12 kHz section,
  // since the transition decides them.
  EXPECT_EQ(BiquadsFrom(before), (std::vector<sBiquadWrite>{{BASE, twelve}}));

  before = LogSize(FDSP_INPUT_PROCESSOR);
  // The log index is taken before these two ticks, so the comparison after the third covers all
  // three.
  Tick(2);
  EXPECT_TRUE(BiquadsFrom(before).empty());
  Tick();
  EXPECT_EQ(BiquadsFrom(before), (std::vector<sBiquadWrite>{{BASE, listen}, {UWORD(BASE + 5), listen}}))
      << "the band-pass section on the third tick";
  EXPECT_FALSE(Unit().IsInTransition());
  Tick(3);
  // Counted from before the first tick, so these are the two writes of the third one: the
  // transition runs out once and does not repeat.
  EXPECT_EQ(BiquadsFrom(before).size(), 2u);

  // With band pass on, a new band-pass frequency is written and informed at once.
  before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Filter(), 4098, Word(30615));
  EXPECT_EQ(BiquadsFrom(before).size(), 2u);
  EXPECT_EQ(Received(4099).size(), 2u);
  // With band pass off it is stored only: nothing written, nothing informed.
  Send(Filter(), 4097, Byte(0));
  // Taken after band pass is switched off, because that switch writes the bands itself.
  before = LogSize(FDSP_INPUT_PROCESSOR);
  const size_t informed = Received(4099).size();
  Send(Filter(), 4098, Word(35223));
  EXPECT_TRUE(BiquadsFrom(before).empty());
  EXPECT_EQ(Received(4099).size(), informed);
  EXPECT_EQ(Unit().GetBandPassFreq(), 35223);
}

TEST_F(SideChainPEQTest, StatusMethodsAndTheRecallFilter) {
  Create(true);
  Subscribe(Filter(), 4099);
  // Words that no formula gives, to show whether a status is stored as received or computed again.
  const sBandBytes odd{-512, 30000, 1000, 0, 1, 0, {0x11111118, 0x22222228, 0x33333338, 0x44444448, 0x55555558}};
  const sBandBytes lp{0, 56622, 3328, 4, 0, 0, FlatBell(Hz(56622))};
  const sBandBytes bands[2] = {odd, lp};
  const tBytes status = StatusMessage(1, bands, false, false, 26007);

  mDriver->SetRecallFilter(true);
  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  // This message respects the recall filter, while M_ALL_SET_CURRENT_STORE further down does not.
  Send(Filter(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_TRUE(BiquadsFrom(before).empty()) << "14 ignored while safe";
  mDriver->Reset();
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "Reset keeps the flag";

  Send(Filter(), M_ALL_SET_CURRENT_STORE, status);
  // Still counted from before the ignored message, so the two band writes of Reset are among the
  // four.
  EXPECT_EQ(BiquadsFrom(before).size(), 4u) << "10 applies whatever the flag (after the two of Reset)";
  EXPECT_EQ(Memory(BASE), InMemory(odd.mWords)) << "the status words as they are";
  EXPECT_EQ(Status(Filter()), status);
  const size_t informed = Received(4099).size();
  Send(Filter(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(Received(4099).size(), informed) << "nothing changed: nothing informed";

  mDriver->SetRecallFilter(false);
  // Differs from the stored band in the frequency alone, which is enough for one settings message.
  const sBandBytes moved{-512, 31000, 1000, 0, 1, 0, odd.mWords};
  const sBandBytes next[2] = {moved, lp};
  Send(Filter(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(1, next, false, false, 26007));
  EXPECT_EQ(Unit().GetBand(0).mFrequency, 31000);
  EXPECT_EQ(Received(4099).size(), informed + 1);

  // Refused: another version, a short status.
  cTraceCapture traces;
  before = LogSize(FDSP_INPUT_PROCESSOR);
  // Asks for bypass and band pass on, so a status accepted by mistake would show in the IsBypassed
  // check below.
  Send(Filter(), M_ALL_SET_CURRENT_STORE, StatusMessage(2, bands, true, true, 26007));
  EXPECT_TRUE(traces.Contains("SideChainPEQ - Mismatch version numbers: 2"));
  // 40 of the 63 bytes; a partial status must not be applied up to where it ends.
  Send(Filter(), M_ALL_SET_CURRENT_STORE, tBytes(status.begin(), status.begin() + 40));
  EXPECT_TRUE(traces.Contains("of 40 bytes refused"));
  EXPECT_TRUE(BiquadsFrom(before).empty());
  EXPECT_FALSE(Unit().IsBypassed());

  // 12: the defaults, informed.
  Send(Filter(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_TRUE(Unit().IsBypassed());
  EXPECT_EQ(Memory(BASE), InMemory(FlatBell(Hz(16791))));
  // One from the recall that moved the frequency and one from the defaults; the two refused
  // messages added none.
  EXPECT_EQ(Received(4099).size(), informed + 2);
}

TEST_F(SideChainPEQTest, ShortMessagesAreDroppedAndNotPassedOn) {
  Create(true);
  // A second client listens, so the test sees whether a message is passed on as well as whether it
  // is applied.
  Subscribe(Filter(), 4099, Other());
  Subscribe(Filter(), 4100, Other());
  const sBandBytes b{0, 30000, 3328, 0, 0, 0, {16, 32, 48, 64, 80}};
  const tBytes settings = SettingsMessage(false, false, 26007, b, b);
  cTraceCapture traces;
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  // One byte short of 62. The next two are 10 bytes where a band needs 29, and one byte where the
  // frequency needs two.
  Send(Filter(), 4099, tBytes(settings.begin(), settings.end() - 1));
  Send(Filter(), 4100, tBytes(10, 0));
  Send(Filter(), 4098, Byte(1));
  EXPECT_TRUE(traces.Contains("10 bytes where 29 are needed"));
  EXPECT_TRUE(traces.Contains("61 bytes where 62 are needed"));
  EXPECT_TRUE(BiquadsFrom(before).empty());
  EXPECT_EQ(Other()->ReceivedCount(), 0u);
  EXPECT_EQ(Unit().GetBandPassFreq(), 26007);

  // Whole ones: stored and written as received, then passed on.
  Send(Filter(), 4099, settings);
  // The filter is on and the type is a bell, yet 16, 32, 48, 64 and 80 are written: a whole
  // message brings its own words and nothing is computed.
  EXPECT_EQ(BiquadsFrom(before), (std::vector<sBiquadWrite>{{BASE, InMemory(b.mWords)}, {UWORD(BASE + 5), InMemory(b.mWords)}}));
  Send(Filter(), 4100, BandMessage(b));
  EXPECT_EQ(Other()->Received(4099).size(), 1u);
  EXPECT_EQ(Other()->Received(4100).size(), 1u);
}

// --- Intermediate and pair

TEST_F(SideChainPEQTest, PairWritesTheFirstObjectsWordsTwice) {
  CreatePair();
  EXPECT_EQ(mIntermediate->GetNumberOfParameters(), 18u);
  // The links make a loop with one calculator. A single field goes from the intermediate to the
  // first object, which computes the words; its band message comes back, and the intermediate
  // passes it on to the second object. The first object's single fields are not linked back, so
  // the intermediate learns of changes from band and settings messages.
  EXPECT_TRUE(Informs(mIntermediate.get(), 4100, Second(), 4100));
  EXPECT_TRUE(Informs(mIntermediate.get(), 4099, Second(), 4099));
  EXPECT_TRUE(Informs(mIntermediate.get(), 4113, Filter(), 4113));
  EXPECT_TRUE(Informs(Filter(), 4101, mIntermediate.get(), 4101));
  EXPECT_FALSE(Informs(Filter(), 4102, mIntermediate.get(), 4102));
  // The sync brought the first object's settings.
  EXPECT_TRUE(mIntermediate->GetCopy().mBypassed);
  EXPECT_EQ(mIntermediate->GetCopy().mBand[1].mFrequency, 56622);

  Subscribe(mIntermediate.get(), 4102, Other());
  // Both objects start bypassed; without this the type, width and gain below would still give flat
  // bells.
  Send(mIntermediate.get(), 4096, Byte(0));
  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  // Type 0 makes band 0 a bell, width 2560 >> 8 is step 10 with Q 1.903, and -1024 is -4 dB.
  Send(mIntermediate.get(), 4108, Byte(0));
  Send(mIntermediate.get(), 4106, Word(2560));
  Send(mIntermediate.get(), 4102, Code(-1024));
  const tWords bell = Section(BELL, -4, Hz(16791), 1.903);
  EXPECT_EQ(Memory(BASE), InMemory(bell));
  EXPECT_EQ(Memory(PARTNER_BASE), InMemory(bell));
  const auto writes = BiquadsFrom(before);
  // Three changes, each written by both objects. The second follows the first because it waits for
  // the first one's words.
  ASSERT_EQ(writes.size(), 6u);
  for (size_t k = 0; k < writes.size(); k += 2) {
    EXPECT_EQ(writes[k].mAddress, BASE);
    EXPECT_EQ(writes[k + 1].mAddress, PARTNER_BASE);
    EXPECT_EQ(writes[k].mWords, writes[k + 1].mWords);
  }
  ASSERT_EQ(Other()->Received(4102).size(), 1u) << "the gain once";
  EXPECT_EQ(Other()->Received(4102)[0].mPayload, Code(-1024));
  // The same value again goes nowhere.
  Send(mIntermediate.get(), 4102, Code(-1024));
  // The repeated gain ends before it reaches a driver, so the count stays where it was.
  EXPECT_EQ(BiquadsFrom(before).size(), 6u);

  // The second object writes the words it receives, formulas or not.
  const sBandBytes odd{0, 16791, 2560, 0, 0, 0, {0x0AAAAAA8, 0x0BBBBBB8, 0x0CCCCCC8, 0x0DDDDDD8, 0x0EEEEEE8}};
  // Sent straight to the second object, past the intermediate: the words are taken as they are,
  // and the first object's memory stays untouched.
  Send(Second(), 4100, BandMessage(odd));
  EXPECT_EQ(Memory(PARTNER_BASE), InMemory(odd.mWords));
  EXPECT_EQ(Memory(BASE), InMemory(bell));
}

TEST_F(SideChainPEQTest, IntermediateInformsOnlyDifferingFieldsSkippingTheSender) {
  CreatePair();
  // The even numbers belong to band 0, 4096 is the filter bypass. Two clients subscribe, so one
  // can be the sender while the other shows what is informed.
  for (VX_NET_DATA_SCALE m : {4096, 4100, 4102, 4104, 4106, 4108, 4110, 4112}) {
    Subscribe(mIntermediate.get(), m);
    Subscribe(mIntermediate.get(), m, Other());
  }
  // A client's band message with a new Q type: passed on, then that field informed under
  // its own method to everyone but its sender, the first object among them.
  const sBandBytes band{0, 16791, 3328, 10, 1, 0, {16, 32, 48, 64, 80}};
  // The last argument names the sender, which is the one the intermediate has to leave out.
  Send(mIntermediate.get(), 4100, BandMessage(band), Other());
  ASSERT_EQ(Received(4110).size(), 1u);
  EXPECT_EQ(Received(4110)[0].mPayload, Byte(1));
  EXPECT_TRUE(Other()->Received(4110).empty()) << "the sender hears nothing back";
  for (VX_NET_DATA_SCALE m : {4096, 4102, 4104, 4106, 4108, 4112}) {
    EXPECT_TRUE(Received(m).empty()) << m;
    EXPECT_TRUE(Other()->Received(m).empty()) << m;
  }
  // The first object took the Q type and reported its band; the pair holds its words.
  const tWords flat = FlatBell(Hz(16791));
  const auto bands = Received(4100);
  // First the client's message passed on with its own words, then the first object's report with
  // the computed ones.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].mPayload, BandMessage(band));
  EXPECT_EQ(bands[1].mPayload, BandMessage({0, 16791, 3328, 10, 1, 0, flat}));
  // Its own message is not returned to it, which leaves the first object's report.
  ASSERT_EQ(Other()->Received(4100).size(), 1u);
  EXPECT_EQ(Memory(BASE), InMemory(flat));
  // The reported words are written last, so the client's 16 to 80 do not remain in the second
  // object.
  EXPECT_EQ(Memory(PARTNER_BASE), InMemory(flat));

  // A change made on the first object reaches the intermediate's clients as its own field.
  Send(Filter(), 4104, Word(20000));
  // The first object sends a band message; the intermediate compares it with its copy and informs
  // the frequency, the field that differs.
  ASSERT_EQ(Received(4104).size(), 1u);
  EXPECT_EQ(Received(4104)[0].mPayload, Word(20000));
  EXPECT_EQ(Other()->Received(4104).size(), 1u);

  // Syncs come from the copy.
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4104), Word(20000));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4110), Byte(1));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4102), Code(0));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4096), Byte(1));
}

}  // namespace
