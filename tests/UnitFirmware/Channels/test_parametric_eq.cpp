// Parametric EQ: the DSP object and its driver (band messages, status versions, storage,
// recall filter, enabling, crossover defaults, syncs) and the intermediate linked to one
// or two of them on the real router.
#include <gtest/gtest.h>

#include <algorithm>

#include "Support/ChannelFixture.h"
#include "DSP/BiquadFunctions.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/ParametricEqIntermediate.h"
#include "TraceCapture.h"

using namespace nParametricEQ;

namespace {

// The sample period goes to the drivers, the intermediate and the reference calls of
// cBiquadFunctions alike. Expected words match bit for bit only while these agree, along with the
// 96000.0 rate passed beside it.
const double T = 1.0 / 96000.0;
// Band b takes five consecutive words from BASE + 5 * b, so band 3 starts at BASE + 15 and the
// eight bands fill 40 words.
const UWORD BASE = cFPGAInputProc::GetPEQCoeffBase(0);
const UWORD PARTNER_BASE = cFPGAInputProc::GetPEQCoeffBase(1);
// The intermediate is handed these same strings to link to its DSP objects, so the names given to
// the drivers and to the intermediate must stay equal.
const char* const NAME = "Parametric EQ, Input Channel 01";
const char* const PARTNER = "Parametric EQ, Input Channel 02";
const char* const INTERMEDIATE = "Parametric EQ, Input Channel 01 - Intermediate";
// Reference words for a bell at +15 dB, frequency code 36707 (1000 Hz) and Q code 256 (Q 1.0), in
// the order b0, b1, b2, c3, c4. The client test checks them after asking for +20 dB.
const std::vector<ULONG> BELL_15DB = {307698393, ULONG(-518773173), 212188143, 518773189, ULONG(-251451056)};

// Most significant byte first: 0x01234568 is appended as 01 23 45 68.
void PutLong(std::vector<UBYTE>& out, ULONG v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(UBYTE(v >> shift));
}
void PutWord(std::vector<UBYTE>& out, UWORD v) {
  out.push_back(UBYTE(v >> 8));
  out.push_back(UBYTE(v));
}

// One band as it travels in messages. Packed it takes 28 bytes: five words of four bytes, three of
// two bytes, and two single bytes. Tests often choose words that do not fit the other settings,
// which shows whether the EQ kept the words or recomputed them.
struct sSettings {
  std::vector<ULONG> mWords;
  // Signed, in 1/256 dB: 3840 is +15 dB and -2048 is -8 dB.
  SWORD mGain;
  // Logarithmic frequency with 4608 steps to the octave: 400 Hz is 30615 and 800 Hz is 35223.
  UWORD mCode;
  // A code, not the Q itself: 256 goes with Q 1.0 and the default 512 with Q 2.41.
  UWORD mQ;
  UBYTE mType;
  UBYTE mBypass;
};
// The order of fields is the wire format shared by messages 4096 and 4097 and by the status.
// mWords must hold exactly five entries, or the fields after it shift and the length no longer
// fits.
std::vector<UBYTE> Record(const sSettings& s) {
  std::vector<UBYTE> out;
  for (ULONG w : s.mWords) PutLong(out, w);
  // The cast keeps the two's complement bits, so -768 goes out as FD 00.
  PutWord(out, UWORD(s.mGain));
  PutWord(out, s.mCode);
  PutWord(out, s.mQ);
  out.push_back(s.mType);
  out.push_back(s.mBypass);
  return out;
}
// The band number followed by its record, 29 bytes in all. The band is not checked here, so a test
// can build a message for band 8.
std::vector<UBYTE> BandMessage(UBYTE band, const sSettings& s) {
  std::vector<UBYTE> out{band};
  const std::vector<UBYTE> record = Record(s);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}
// A status of eight records; bands not in `changed` as the EQ has them.
std::vector<UBYTE> StatusOf(UBYTE version, const cParametricEQ* eq, std::initializer_list<std::pair<int, sSettings>> changed,
                          UBYTE bypass = 0) {
  std::vector<UBYTE> out{version};
  for (UBYTE b = 0; b < 8; ++b) {
    // The EQ is read when the status is built, so an unlisted band carries what the EQ holds at
    // that moment and a version 3 status shows no change for it.
    const sBand band = eq->GetBand(b);
    sSettings s{std::vector<ULONG>(band.mWords, band.mWords + WORDS), band.mGain, band.mFrequency, band.mQ,
                band.mType, band.mBypass};
    // The scan does not stop at a match: if a band is listed twice the later entry wins, and a
    // number outside 0-7 has no effect.
    for (const auto& c : changed)
      if (c.first == b) s = c.second;
    const std::vector<UBYTE> record = Record(s);
    out.insert(out.end(), record.begin(), record.end());
  }
  // Unlike the bands, the bypass comes from the argument and not from the EQ. A caller that leaves
  // it out sends 0, even to a bypassed EQ.
  out.push_back(bypass);
  return out;
}
std::vector<ULONG> Words(const sBand& band) { return std::vector<ULONG>(band.mWords, band.mWords + WORDS); }
// Computes the words for a bell at 0 dB and Q 2.41, the values behind a default band. Such a
// filter passes the signal unchanged, yet its coefficients still depend on f, so comparing them
// also catches a wrong frequency.
std::vector<ULONG> FlatBellWords(double f) {
  double c[WORDS];
  cBiquadFunctions::Bell(0.0, f, 2.41, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
  std::vector<ULONG> out;
  for (double v : c) out.push_back(cBiquadFunctions::CoefficientToWord(v));
  return out;
}
// What one band's five words look like in coefficient memory.
std::vector<ULONG> InMemory(const std::vector<ULONG>& w) {
  // Memory order differs from message order: b2, b1, b0, c4, c3. Words {16, 32, 48, 64, 80} become
  // Masked(48) | 1, Masked(32), Masked(16), Masked(80), Masked(64). Masking comes before the OR so
  // that bit 0 of the first word survives.
  return {Masked(w[2]) | 1u, Masked(w[1]), Masked(w[0]), Masked(w[4]), Masked(w[3])};
}

// One five-word command.
struct sBiquadWrite {
  UWORD mAddress;
  std::vector<ULONG> mWords;
  // Lets EXPECT_EQ compare whole vectors of writes, which checks number, order, address and words
  // together.
  bool operator==(const sBiquadWrite& o) const { return mAddress == o.mAddress && mWords == o.mWords; }
};
// GoogleTest finds this through the argument's namespace and prints a readable write when a
// comparison fails. The address is decimal, the words hexadecimal, and std::dec after each word
// keeps the next address decimal.
std::ostream& operator<<(std::ostream& os, const sBiquadWrite& w) {
  os << "{" << w.mAddress << ":";
  for (ULONG v : w.mWords) os << " " << std::hex << v << std::dec;
  return os << "}";
}

// Holds up to two drivers and one intermediate on top of the channel fixture. Tests take a log
// position, send a message, and then compare the writes made since, the coefficient memory and the
// messages clients received.
class ParametricEQTest : public cChannelFixture {
protected:
  // The drivers were given references into the fixture's storage and input processor, so they must
  // be destroyed before the base class takes those down. The intermediate goes first because it is
  // linked to the drivers.
  void TearDown() override {
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  // The caller owns the returned driver. `way` counts from 0, so the lowest of two ways is (2, 0)
  // and the highest (2, 1).
  cParametricEQDriver* NewDriver(const char* name, UWORD base, bool defaults = false, bool enabled = true,
                                 bool crossover = false, UBYTE ways = 0, UBYTE way = 0) {
    return new cParametricEQDriver(name, 8, *mStorage, 1.0, T, 96000.0, 0x10000000, base, mInputProc.get(), defaults,
                                   enabled, crossover, ways, way);
  }
  // With `defaults` false the driver takes its bands from storage if the stored block is valid and
  // falls back to the defaults if not. Restart tests depend on that, so they call this without
  // arguments.
  void Create(bool defaults = false, bool enabled = true) {
    mDriver.reset(NewDriver(NAME, BASE, defaults, enabled));
    Drain();
  }
  // Builds both DSP objects, then the intermediate that names them, and drains the queue so that
  // the intermediate has synced before a test sends client edits.
  void CreatePair() {
    Create();
    mPartner.reset(NewDriver(PARTNER, PARTNER_BASE));
    mIntermediate.reset(new cParametricEqIntermediate(INTERMEDIATE, 8, NAME, PARTNER, 1.0, true, false, 96000.0, T,
                                                      0x10000000));
    Drain();
  }
  // Fetched anew on each call, because the object belongs to the driver and a kept pointer would
  // dangle once a test resets mDriver.
  cParametricEQ* EQ() const { return mDriver->GetParametricEQ(); }
  // `first` is an index from LogSize, which fits because the log is fetched over the whole address
  // range. Writes of another length are skipped, so an empty result does not show that nothing was
  // written; tests that need that compare LogSize.
  std::vector<sBiquadWrite> BiquadsFrom(size_t first) {
    std::vector<sBiquadWrite> out;
    auto log = mDSP->GetLog(FDSP_INPUT_PROCESSOR, 0, 0xFFFFFFFF);
    for (size_t k = first; k < log.size(); ++k)
      if (log[k].mCount == WORDS)
        out.push_back({log[k].mAddress, std::vector<ULONG>(log[k].mWords, log[k].mWords + WORDS)});
    return out;
  }
  // Reads what the memory holds now, whereas BiquadsFrom tells how it got there and in how many
  // commands.
  std::vector<ULONG> Memory(UWORD address) {
    std::vector<ULONG> out;
    for (int k = 0; k < WORDS; ++k) out.push_back(InputWord(UWORD(address + k)));
    return out;
  }

  std::unique_ptr<cParametricEQDriver> mDriver;
  std::unique_ptr<cParametricEQDriver> mPartner;
  tOwned<cParametricEqIntermediate> mIntermediate;
};

// --- DSP object

TEST_F(ParametricEQTest, BandMessageWritesOneBiquadAndGoesOnToTheOtherSubscribers) {
  Create();
  Subscribe(EQ(), 4096);
  Subscribe(EQ(), 4096, Other());
  // These words have low bits set, so the test can tell the two copies apart: the band keeps them
  // as sent, while coefficient memory gets them masked.
  const sSettings s{{0x10000008, 0xF0000008, 0x12345678, 0x0ABCDEF8, 0xF7654328}, -768, 40000, 300, 0, 0};
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(EQ(), 4096, BandMessage(3, s));
  const std::vector<sBiquadWrite> expected = {{UWORD(BASE + 15), InMemory(s.mWords)}};
  EXPECT_EQ(BiquadsFrom(before), expected) << "b2, b1, b0, c4, c3; low bits cleared, bit 0 of the first set";
  EXPECT_EQ(Memory(UWORD(BASE + 15)), InMemory(s.mWords));
  const sBand band = EQ()->GetBand(3);
  EXPECT_EQ(Words(band), s.mWords);
  EXPECT_EQ(band.mGain, -768);
  EXPECT_EQ(band.mFrequency, 40000);
  EXPECT_EQ(band.mQ, 300);
  ASSERT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(Other()->Received(4096)[0].mPayload, BandMessage(3, s));
  EXPECT_TRUE(Received(4096).empty()) << "no echo";

  // Out of range and short messages change nothing.
  cTraceCapture traces;
  const size_t after = LogSize(FDSP_INPUT_PROCESSOR);
  // Bands run from 0 to 7, so 8 is the first number out of range.
  Send(EQ(), 4096, BandMessage(8, s));
  EXPECT_TRUE(traces.Contains("Parametric EQ Band number out-of-range = 8"));
  std::vector<UBYTE> shortMessage = BandMessage(2, s);
  shortMessage.pop_back();
  Send(EQ(), 4096, shortMessage);
  // Eight records of 28 bytes make 224; the message also needs the bypass byte, so this one is a
  // byte short.
  Send(EQ(), 4097, std::vector<UBYTE>(224, 0));
  // One check covers the three refused messages, since the log position was taken before the first
  // of them.
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), after);
  EXPECT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(EQ()->GetBand(2).mFrequency, 30615);

  // All bands: eight writes in band order, then the EQ bypass; 4098 stores only.
  std::vector<UBYTE> all;
  for (int b = 0; b < 8; ++b) {
    // b0 differs from band to band (16, 32, up to 128), while the other fields are the same for
    // the eight.
    const std::vector<UBYTE> record = Record(sSettings{{ULONG(b + 1) << 4, 16, 32, 48, 64}, 0, 36707, 512, 0, 0});
    all.insert(all.end(), record.begin(), record.end());
  }
  all.push_back(1);
  Send(EQ(), 4097, all);
  const auto writes = BiquadsFrom(after);
  ASSERT_EQ(writes.size(), 8u);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(writes[b].mAddress, BASE + 5 * b);
  EXPECT_EQ(EQ()->GetBypass(), 1);
  const size_t end = LogSize(FDSP_INPUT_PROCESSOR);
  // In the DSP object the bypass is a stored flag and leaves the coefficients alone. Silencing the
  // filters is the intermediate's work, which sends flat bands.
  Send(EQ(), 4098, Byte(0));
  EXPECT_EQ(EQ()->GetBypass(), 0);
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), end);
}

TEST_F(ParametricEQTest, DefaultsStatusAndSyncs) {
  Create(true);
  const double flatHz[8] = {63, 200, 400, 800, 1600, 2500, 5000, 7000};
  const UWORD codes[8] = {18327, 26007, 30615, 35223, 39831, 42798, 47406, 49643};
  for (UBYTE b = 0; b < 8; ++b) {
    const sBand band = EQ()->GetBand(b);
    // The edge bands are of types 2 and 3, yet at 0 dB their words are expected to equal those of
    // a flat bell, as for the six between them.
    EXPECT_EQ(band.mType, b == 0 ? 2 : b == 7 ? 3 : 0) << int(b);
    EXPECT_EQ(band.mFrequency, codes[b]);
    EXPECT_EQ(band.mQ, 512);
    EXPECT_EQ(band.mGain, 0);
    EXPECT_EQ(Words(band), FlatBellWords(flatHz[b])) << int(b);
    EXPECT_EQ(Memory(UWORD(BASE + 5 * b)), InMemory(FlatBellWords(flatHz[b])));
  }
  const std::vector<UBYTE> status = Status(EQ());
  // Version byte, eight records of 28 bytes and the bypass: 1 + 224 + 1.
  ASSERT_EQ(status.size(), 226u);
  EXPECT_EQ(status, StatusOf(3, EQ(), {}));

  cTraceCapture traces;
  // Message 4096 carries its band number in the payload, so a sync has no single band to answer
  // with and gets an empty reply.
  EXPECT_TRUE(SyncValue(EQ(), 4096).empty());
  EXPECT_TRUE(traces.Contains("M_EQ_BAND_SET - Cannot by read"));
  // The reply to 4097 is the status without its version byte, 225 bytes.
  EXPECT_EQ(SyncValue(EQ(), 4097), std::vector<UBYTE>(status.begin() + 1, status.end()));
  EXPECT_EQ(SyncValue(EQ(), 4098), Byte(0));
}

TEST_F(ParametricEQTest, StatusVersions) {
  Create(true);
  Subscribe(EQ(), 4097);
  Subscribe(EQ(), 4098);
  // +6 dB at 1000 Hz with Q 1.0, but with words that do not belong to those settings. Version 3
  // must keep the words and version 2 must replace them.
  const sSettings band2{{1 << 4, 2 << 4, 3 << 4, 4 << 4, 5 << 4}, 1536, 36707, 256, 0, 0};

  // Version 3: the changed band only, then 4098 and 4097 to every subscriber (the sender too).
  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  size_t received = Probe()->ReceivedCount();
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(3, EQ(), {{2, band2}}));
  EXPECT_EQ(BiquadsFrom(before), (std::vector<sBiquadWrite>{{UWORD(BASE + 10), InMemory(band2.mWords)}}));
  auto all = Probe()->Received();
  ASSERT_EQ(all.size(), received + 2);
  EXPECT_EQ(all[received].mMethod, 4098u);
  EXPECT_EQ(all[received + 1].mMethod, 4097u);

  // The same status again: nothing written, nothing informed.
  before = LogSize(FDSP_INPUT_PROCESSOR);
  received = Probe()->ReceivedCount();
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(3, EQ(), {}));
  EXPECT_TRUE(BiquadsFrom(before).empty());
  EXPECT_EQ(Probe()->ReceivedCount(), received);

  // Version 2: the words are recomputed from the settings, all eight written.
  before = LogSize(FDSP_INPUT_PROCESSOR);
  // Seven bands are unchanged here and still get written, because version 2 does not compare
  // before writing as version 3 does.
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(2, EQ(), {{2, band2}}));
  EXPECT_EQ(BiquadsFrom(before).size(), 8u);
  const std::vector<ULONG> bell6 = {286435489, ULONG(-499627232), 214264017, 499627248, ULONG(-232264027)};
  EXPECT_EQ(Words(EQ()->GetBand(2)), bell6);
  EXPECT_EQ(Memory(UWORD(BASE + 10)), InMemory(bell6));

  // Refused whole: a foreign version, a short block.
  cTraceCapture traces;
  before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(4, EQ(), {{2, band2}}));
  EXPECT_TRUE(traces.Contains("PEQ - Mismatch version numbers"));
  std::vector<UBYTE> shortStatus = StatusOf(3, EQ(), {{2, band2}});
  shortStatus.pop_back();
  Send(EQ(), M_ALL_SET_CURRENT_STORE, shortStatus);
  // The log position precedes both refused statuses, so this covers the foreign version and the
  // short block together.
  EXPECT_TRUE(BiquadsFrom(before).empty());
  EXPECT_EQ(Words(EQ()->GetBand(2)), bell6);
}

TEST_F(ParametricEQTest, RecallFilterGatesMethodFourteenAndResetClearsIt) {
  Create(true);
  const sSettings band5{{7 << 4, 7 << 4, 7 << 4, 7 << 4, 7 << 4}, 0, 36707, 512, 0, 0};
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "set at construction";
  Send(EQ(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusOf(3, EQ(), {{5, band5}}));
  EXPECT_NE(Words(EQ()->GetBand(5)), band5.mWords);
  mDriver->SetRecallFilter(false);
  Send(EQ(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusOf(3, EQ(), {{5, band5}}));
  EXPECT_EQ(Words(EQ()->GetBand(5)), band5.mWords);
  mDriver->SetRecallFilter(true);
  // Band 5 already holds these words, so the bypass of 1 is the change that shows the status was
  // applied.
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(3, EQ(), {{5, band5}}, 1));
  EXPECT_EQ(EQ()->GetBypass(), 1) << "method 10 applies whatever the flag";

  Send(EQ(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Words(EQ()->GetBand(5)), FlatBellWords(2500));
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "method 12 keeps the flag";
  // Puts band 5 off its default again; otherwise Reset would have nothing to restore and the check
  // after it would prove nothing.
  Send(EQ(), 4096, BandMessage(5, band5));
  mDriver->Reset();
  EXPECT_FALSE(mDriver->GetRecallFilter());
  EXPECT_EQ(Words(EQ()->GetBand(5)), FlatBellWords(2500));
  EXPECT_EQ(EQ()->GetBypass(), 0);
}

TEST_F(ParametricEQTest, StorageKeepsBandsAndWordsAcrossARestart) {
  Create(true);
  // Words no formula gives: a restart must write them back as they are.
  const sSettings s{{0x01234568, 0x02345678, 0x03456788, 0x04567898, 0x056789A8}, 2560, 50000, 1000, 12, 1};
  Send(EQ(), 4096, BandMessage(4, s));
  Send(EQ(), 4098, Byte(1));
  // The driver refers to the storage manager, so it has to go before the storage is reopened.
  mDriver.reset();
  ReopenStorage();
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Create();
  const auto writes = BiquadsFrom(before);
  ASSERT_EQ(writes.size(), 8u);
  EXPECT_EQ(writes[4], (sBiquadWrite{UWORD(BASE + 20), InMemory(s.mWords)}));
  // An untouched band is written at the restart too, with its stored default words.
  EXPECT_EQ(writes[1], (sBiquadWrite{UWORD(BASE + 5), InMemory(FlatBellWords(200))}));
  const sBand band = EQ()->GetBand(4);
  EXPECT_EQ(band.mGain, 2560);
  EXPECT_EQ(band.mFrequency, 50000);
  EXPECT_EQ(band.mQ, 1000);
  EXPECT_EQ(band.mType, 12);
  EXPECT_EQ(band.mBypass, 1);
  EXPECT_EQ(EQ()->GetBypass(), 1);

  // A broken start sentinel brings the defaults back.
  mDriver.reset();
  ReopenStorage();
  // The first allocation after reopening lands where the driver's block begins, on its start
  // sentinel.
  UBYTE* start = mStorage->AllocateBBSRAM(sizeof(UWORD));
  cNonVolatileStorageManager::WriteSentinel(start, 0x1234);
  // Hands the two bytes back, so the next driver allocates from the same address and meets the
  // spoiled sentinel. Without this its block would start further on.
  mStorage->SetNextFreeAddress(start);
  Create();
  EXPECT_EQ(Words(EQ()->GetBand(4)), FlatBellWords(1600));
  EXPECT_EQ(EQ()->GetBand(4).mType, 0);
  EXPECT_EQ(EQ()->GetBypass(), 0);
}

TEST_F(ParametricEQTest, DisabledEQWritesNothingUntilEnabled) {
  // Taken before construction, so the start-up writes of a disabled EQ would be caught as well.
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Create(true, false);
  Send(EQ(), 4096, BandMessage(0, sSettings{{16, 32, 48, 64, 80}, 0, 36707, 512, 0, 0}));
  // Version 2 would write eight bands on an enabled EQ, which makes it a strong test of the gate.
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(2, EQ(), {}));
  EXPECT_TRUE(BiquadsFrom(before).empty());
  EQ()->SetEnabled(true);
  // Counting from the same position shows that the eight writes come from SetEnabled alone, in
  // band order.
  const auto writes = BiquadsFrom(before);
  ASSERT_EQ(writes.size(), 8u);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(writes[b].mAddress, BASE + 5 * b);
}

TEST_F(ParametricEQTest, CrossoverDefaultsAndTheVersionOneCorrection) {
  // Gives the expected words of a second-order crossover filter. The first argument is 1/√2, the Q
  // of a Butterworth response.
  auto filter = [](bool highPass, double f) {
    double c[WORDS];
    if (highPass)
      cBiquadFunctions::HPF(0.707106781187, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
    else
      cBiquadFunctions::LPF(0.707106781187, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
    std::vector<ULONG> out;
    for (double v : c) out.push_back(cBiquadFunctions::CoefficientToWord(v));
    return out;
  };
  // Expected defaults for one way of a crossover: bands 0 and 1 at the low edge, band 3 in the
  // middle, bands 6 and 7 at the high edge. Codes and words are listed apart because one does not
  // follow from the other: the lowest of two ways has code 10699 with the words of a 1600 Hz bell.
  struct sCase {
    UBYTE mWays, mWay;
    UBYTE mLowType;
    UWORD mLowCode;
    std::vector<ULONG> mLowWords;
    UWORD mMidCode;
    UBYTE mHighType;
    UWORD mHighCode;
    std::vector<ULONG> mHighWords;
  } cases[] = {
      {1, 0, 14, 36707, filter(true, 1000), 39831, 8, 50530, filter(false, 8000)},
      {2, 0, 0, 10699, FlatBellWords(1600), 10699, 8, 45922, filter(false, 4000)},
      {3, 1, 14, 36707, filter(true, 1000), 39831, 8, 50530, filter(false, 8000)},
      {4, 3, 14, 50530, filter(true, 8000), 56622, 0, 56622, FlatBellWords(1600)},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mWays) + " ways, way " + std::to_string(c.mWay));
    mDriver.reset(NewDriver("GEQ-PEQ, XOver Zone 01 Way 01 - 02", BASE, true, true, true, c.mWays, c.mWay));
    for (UBYTE b : {0, 1}) {
      EXPECT_EQ(EQ()->GetBand(b).mType, c.mLowType);
      EXPECT_EQ(EQ()->GetBand(b).mFrequency, c.mLowCode);
      EXPECT_EQ(Words(EQ()->GetBand(b)), c.mLowWords);
    }
    EXPECT_EQ(EQ()->GetBand(3).mFrequency, c.mMidCode);
    EXPECT_EQ(Words(EQ()->GetBand(3)), FlatBellWords(1600));
    for (UBYTE b : {6, 7}) {
      EXPECT_EQ(EQ()->GetBand(b).mType, c.mHighType);
      EXPECT_EQ(EQ()->GetBand(b).mFrequency, c.mHighCode);
      EXPECT_EQ(Words(EQ()->GetBand(b)), c.mHighWords);
    }
    // The next pass uses the same object name, and reset(NewDriver(...)) builds the new driver
    // before deleting the old. Clearing here keeps two objects of one name from existing together.
    mDriver.reset();
  }

  // Version 1 moves the outer ways' edge bands and keeps the words it was sent.
  mDriver.reset(NewDriver("GEQ-PEQ, XOver Zone 01 Way 01 - 02", BASE, true, true, true, 2, 0));
  // Code 20000 lies away from both limits, so a move to 10699 (band 0, lowest way) or 56622 (band
  // 6, highest way) is visible.
  const sSettings low{{16, 32, 48, 64, 80}, 0, 20000, 512, 14, 0};
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(1, EQ(), {{0, low}}));
  EXPECT_EQ(EQ()->GetBand(0).mFrequency, 10699);
  EXPECT_EQ(Words(EQ()->GetBand(0)), low.mWords);
  mDriver.reset(NewDriver("GEQ-PEQ, XOver Zone 01 Way 02 - 02", BASE, true, true, true, 2, 1));
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(1, EQ(), {{6, low}}));
  EXPECT_EQ(EQ()->GetBand(6).mFrequency, 56622);

  cTraceCapture traces;
  // Two ways are numbered 0 and 1, so way 2 is out of range; the case below has five ways where
  // the table above ends at four.
  mDriver.reset(NewDriver("GEQ-PEQ, XOver Zone 01 Way 03 - 02", BASE, true, true, true, 2, 2));
  EXPECT_TRUE(traces.Contains("mXOverBandNumber = 2"));
  mDriver.reset(NewDriver("GEQ-PEQ, XOver Zone 01 Way 01 - 05", BASE, true, true, true, 5, 0));
  EXPECT_TRUE(traces.Contains("mNumberOfXOverWays = 5"));
}

// --- Intermediate

TEST_F(ParametricEQTest, ClientEditsAreIgnoredUntilTheDSPObjectSynced) {
  mIntermediate.reset(
      new cParametricEqIntermediate(INTERMEDIATE, 8, NAME, nullptr, 1.0, true, false, 96000.0, T, 0x10000000));
  Drain();
  EXPECT_EQ(mIntermediate->GetNumberOfParameters(), 62u);
  Subscribe(mIntermediate.get(), 4096, Other());
  Send(mIntermediate.get(), 4102, Code(1536));
  Send(mIntermediate.get(), 4099, Byte(1));
  // No driver of that name exists in this test, so the sync cannot complete and the edits above
  // are dropped.
  EXPECT_FALSE(mIntermediate->IsReady());
  EXPECT_TRUE(Other()->Received(4096).empty());
  EXPECT_EQ(mIntermediate->GetBand(0).mGain, 0);
}

TEST_F(ParametricEQTest, ClientChangeBecomesIdenticalWordsInBothDSPObjectsOfAPair) {
  CreatePair();
  ASSERT_TRUE(mIntermediate->IsReady());
  // Per-band methods come in runs of eight, one number per band: gain from 4102, frequency from
  // 4110, Q from 4118. The + 1 picks band 1.
  for (VX_NET_DATA_SCALE m : {4102u + 1, 4110u + 1, 4118u + 1}) {
    Subscribe(mIntermediate.get(), m);
    Subscribe(mIntermediate.get(), m, Other());
  }
  // Frequency and Q are set before the log position is taken, so the writes counted below belong
  // to the gain edit.
  Send(mIntermediate.get(), 4110 + 1, Word(36707));
  Send(mIntermediate.get(), 4118 + 1, Word(256));
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  // 20 * 256 is 5120, above the limit of 15 * 256 = 3840, so the band takes 3840.
  Send(mIntermediate.get(), 4102 + 1, Code(20 * 256));
  // One command per DSP object, the same words (computed at the +15 dB limit).
  std::vector<sBiquadWrite> writes = BiquadsFrom(before);
  // Sorting by address keeps the test from depending on which of the two objects writes first.
  std::sort(writes.begin(), writes.end(),
            [](const sBiquadWrite& a, const sBiquadWrite& b) { return a.mAddress < b.mAddress; });
  EXPECT_EQ(writes, (std::vector<sBiquadWrite>{{UWORD(BASE + 5), InMemory(BELL_15DB)},
                                              {UWORD(PARTNER_BASE + 5), InMemory(BELL_15DB)}}));
  for (cParametricEQDriver* d : {mDriver.get(), mPartner.get()}) {
    const sBand band = d->GetParametricEQ()->GetBand(1);
    EXPECT_EQ(Words(band), BELL_15DB);
    EXPECT_EQ(band.mGain, 3840);
    EXPECT_EQ(band.mFrequency, 36707);
    EXPECT_EQ(band.mQ, 256);
  }
  // The other client gets each value the band took; the sender hears back only the gain,
  // which it sent beyond the limit.
  EXPECT_EQ(Other()->Received(4102 + 1).back().mPayload, Code(15 * 256));
  EXPECT_EQ(Other()->Received(4110 + 1).back().mPayload, Word(36707));
  ASSERT_EQ(Received(4102 + 1).size(), 1u);
  EXPECT_EQ(Received(4102 + 1).back().mPayload, Code(15 * 256));
  EXPECT_TRUE(Received(4110 + 1).empty());
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4102 + 1), Code(15 * 256));

  // Bypass: the DSP side's flag, then eight flat bands to each object.
  Subscribe(mIntermediate.get(), 4099, Other());
  const size_t bypassed = LogSize(FDSP_INPUT_PROCESSOR);
  Send(mIntermediate.get(), 4099, Byte(1));
  // Eight bands for each of two objects.
  EXPECT_EQ(BiquadsFrom(bypassed).size(), 16u);
  double c[WORDS];
  cBiquadFunctions::Bell(0.0, UWORDToFreq(36707), 1.0, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
  std::vector<ULONG> flat;
  for (double v : c) flat.push_back(cBiquadFunctions::CoefficientToWord(v));
  EXPECT_EQ(Memory(UWORD(BASE + 5)), InMemory(flat)) << "a bypassed bell: 0 dB at its own Q";
  for (int b = 0; b < 8; ++b) EXPECT_EQ(Memory(UWORD(PARTNER_BASE + 5 * b)), Memory(UWORD(BASE + 5 * b))) << b;
  EXPECT_EQ(mDriver->GetParametricEQ()->GetBypass(), 1);
  EXPECT_EQ(mPartner->GetParametricEQ()->GetBypass(), 1);
  EXPECT_EQ(Other()->Received(4099).back().mPayload, Byte(1));
}

TEST_F(ParametricEQTest, RangesAndSyncsOfTheIntermediate) {
  CreatePair();
  // A range reply has five bytes: lower and upper limit, high byte first, then a zero. For 0 to
  // 896 that is 00 00 03 80 00.
  auto range = [](UWORD lower, UWORD upper) { return Bytes({lower >> 8, lower & 0xFF, upper >> 8, upper & 0xFF, 0}); };
  const VX_NET_DATA_SCALE type2 = 4126 + 2, qRange2 = 4142 + 2;
  Subscribe(mIntermediate.get(), qRange2, Other());
  Send(mIntermediate.get(), type2, Byte(nPEQ::PEQ_NOTCH));
  EXPECT_EQ(Other()->Received(qRange2).back().mPayload, range(0, 896));
  EXPECT_EQ(SyncValue(mIntermediate.get(), qRange2), range(0, 896));
  Send(mIntermediate.get(), type2, Byte(nPEQ::PEQ_HPASS_BUTT_24));
  EXPECT_EQ(Other()->Received(qRange2).back().mPayload, range(128, 3072));
  EXPECT_EQ(SyncValue(mIntermediate.get(), qRange2), range(128, 3072)) << "every type up to 15";
  // In frequency codes these limits are about 20 Hz and 20 kHz.
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4134 + 7), range(10699, 56622));
  EXPECT_EQ(SyncValue(mIntermediate.get(), type2), Byte(nPEQ::PEQ_HPASS_BUTT_24));

  cTraceCapture traces;
  // The intermediate stores type 17 without complaint; the trace comes when the Q range has to be
  // chosen from it, and the sync is then left empty.
  Send(mIntermediate.get(), type2, Byte(17));
  EXPECT_TRUE(SyncValue(mIntermediate.get(), qRange2).empty());
  EXPECT_TRUE(traces.Contains("Unknown filter type!! - mSelectSwitchValues[2] = 17"));
  EXPECT_TRUE(SyncValue(mIntermediate.get(), 4096).empty());
  EXPECT_TRUE(traces.Contains("M_EQ_BAND_SET - Do not sysnc to this (illogical)"));
  EXPECT_TRUE(SyncValue(mIntermediate.get(), 4101).empty());
  EXPECT_TRUE(traces.Contains("Don't sync to individual channel Full Range PEQ Settings.  Sync to the PEQAttr object"));
  Send(mIntermediate.get(), 4101, Byte(1));
  EXPECT_TRUE(traces.Contains("Setting Full Freq Range for < 4 band PEQ"));

  // Short client messages are dropped.
  const UWORD q = mIntermediate->GetBand(2).mQ;
  // Q is a two-byte value, so one byte is too short and the band keeps what it had.
  Send(mIntermediate.get(), 4118 + 2, Byte(1));
  EXPECT_EQ(mIntermediate->GetBand(2).mQ, q);
}

TEST_F(ParametricEQTest, RecallOnTheDSPObjectReachesTheClientsPerBand) {
  CreatePair();
  Subscribe(mIntermediate.get(), 4102 + 4, Other());
  Subscribe(mIntermediate.get(), 4126 + 4, Other());
  Subscribe(mIntermediate.get(), 4099, Other());
  // The words do not fit -8 dB at 4 kHz, so finding them in the partner shows they were passed on
  // as they are and not computed again.
  const sSettings band4{{16, 32, 48, 64, 80}, -2048, 45922, 700, nPEQ::PEQ_BELL_CONSTANT_Q, 0};
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  // Sent to the first DSP object and not to the intermediate, so the change has to travel up to
  // the clients and across to the partner.
  Send(EQ(), M_ALL_SET_CURRENT_STORE, StatusOf(3, EQ(), {{4, band4}}, 1));
  EXPECT_EQ(Other()->Received(4102 + 4).back().mPayload, Code(-2048));
  EXPECT_EQ(Other()->Received(4126 + 4).back().mPayload, Byte(nPEQ::PEQ_BELL_CONSTANT_Q));
  EXPECT_EQ(Other()->Received(4099).back().mPayload, Byte(1));
  EXPECT_EQ(mIntermediate->GetBand(4).mFrequency, 45922);
  EXPECT_EQ(mIntermediate->GetBypass(), 1);
  // The pair's second object follows the first.
  EXPECT_EQ(Words(mPartner->GetParametricEQ()->GetBand(4)), band4.mWords);
  EXPECT_EQ(mPartner->GetParametricEQ()->GetBypass(), 1);
  // The first writes its changed band; the second, fed all bands, every band.
  const auto writes = BiquadsFrom(before);
  ASSERT_FALSE(writes.empty());
  // The first object's write leads, because the partner is fed from its change.
  EXPECT_EQ(writes[0], (sBiquadWrite{UWORD(BASE + 20), InMemory(band4.mWords)}));
  for (size_t k = 1; k < writes.size(); ++k) EXPECT_GE(writes[k].mAddress, PARTNER_BASE);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(Memory(UWORD(PARTNER_BASE + 5 * b)), Memory(UWORD(BASE + 5 * b))) << b;
}

}  // namespace
