// Compressor intermediate: its links to one compressor or both of a stereo pair on the real
// router and system builder, what each message does to its copy and who hears it, and the
// makeup range it answers from its own copy.
#include <gtest/gtest.h>

#include <functional>

#include "ProcessingBlocks/Compressor.h"
#include "ProcessingBlocks/CompressorIntermediate.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

using namespace nCompressor;

namespace {

// The intermediate is given only these names, so they must match the names its compressors are
// created with or no link can be made.
const char* const FIRST = "Compressor Input Channel 01";
const char* const SECOND = "Compressor Input Channel 02";
const char* const INTERMEDIATE = "Compressor Input Channel 01 - Intermediate";

// Builds the 29 bytes of a band: three words and three flags, then five filter words from offset
// 9. The words are invented (0x01000008, 0x01000108 and so on) and do not follow from the fields,
// so a receiver that recalculated them would be noticed.
tBytes BandMessage(GAIN gain, UWORD frequency, UWORD width, UBYTE type, UBYTE qType, UBYTE bypass) {
  tBytes out = Concat({Code(gain), Word(frequency), Word(width), Bytes({type, qType, bypass})});
  for (ULONG w = 0; w < 5; ++w) out = Concat(out, BigEndian(0x01000008 + 0x100 * w, 4));
  return out;
}
// Two flags and the frequency, then both bands, give 2 + 2 + 29 + 29 = 62 bytes.
tBytes SettingsMessage(bool bypassed, bool bandPass, UWORD frequency, const tBytes& band0, const tBytes& band1) {
  return Concat({Bytes({bypassed, bandPass}), Word(frequency), band0, band1});
}

// The compressor's parameters but the makeup range, in the order of their links.
std::vector<VX_NET_DATA_SCALE> SettingMethods() {
  std::vector<VX_NET_DATA_SCALE> out{METHOD_TYPE};
  for (VX_NET_DATA_SCALE m = METHOD_THRESHOLD; m <= METHOD_PARALLEL; ++m)
    if (m != METHOD_MAKEUP_RANGE && m != METHOD_TYPE) out.push_back(m);
  return out;
}
std::vector<VX_NET_DATA_SCALE> SingleFieldMethods() {
  std::vector<VX_NET_DATA_SCALE> out{METHOD_SC_BYPASSED, METHOD_SC_BAND_PASS, METHOD_SC_BAND_PASS_FREQUENCY};
  // Each band field uses two consecutive methods, one per band, so the loop has to run one past
  // METHOD_SC_BYPASS to include the last field of band 1.
  for (VX_NET_DATA_SCALE m = METHOD_SC_GAIN; m <= METHOD_SC_BYPASS + 1; ++m) out.push_back(m);
  return out;
}

std::vector<VX_NET_DATA_SCALE> Methods(const std::vector<sRecordedMessage>& messages) {
  std::vector<VX_NET_DATA_SCALE> out;
  for (const sRecordedMessage& m : messages) out.push_back(m.mMethod);
  return out;
}

class CompressorIntermediateTest : public cChannelFixture {
protected:
  // The intermediate is released before the compressors it is linked to, and all three before the
  // base class takes down what they were built on.
  void TearDown() override {
    mIntermediate.reset();
    mSecond.reset();
    mFirst.reset();
    cChannelFixture::TearDown();
  }
  // The caller takes ownership. Both compressors start from defaults, so a difference between them
  // can only come from messages sent by the test.
  cCompressorDriver* NewCompressor(const char* name, UWORD channel) {
    return new cCompressorDriver(name, *mStorage, mInputProc.get(), mInputProc->GetCompParameterBase(channel),
                                 cFPGAInputProc::GetCompSideChainPEQAddress(channel), channel, true);
  }
  // Both compressors exist; the intermediate links the second one only for a pair.
  void Create(bool pair, const std::function<void()>& beforeLinks = {}) {
    mFirst.reset(NewCompressor(FIRST, 0));
    mSecond.reset(NewCompressor(SECOND, 1));
    Drain();
    if (beforeLinks) beforeLinks();
    mIntermediate.reset(new cCompressorIntermediate(INTERMEDIATE, FIRST, pair ? SECOND : nullptr));
    RunBuilder();
    Drain();
  }
  cCompressor* First() const { return mFirst->GetCompressor(); }
  cCompressor* Second() const { return mSecond->GetCompressor(); }
  cCompressorIntermediate* I() const { return mIntermediate.get(); }
  // Reads the parameter straight from the object without subscribing, so no message is caused by
  // looking. A method the object does not serve gives an empty result, which also compares equal
  // to another empty result.
  static tBytes Value(const cParameterObject* object, VX_NET_DATA_SCALE method) {
    cVIDurMessage value;
    if (!object->ReadParameter(method, value)) return {};
    return tBytes(value.GetDataBuffer(), value.GetDataBuffer() + value.GetLength());
  }
  static nSideChainPEQ::sSettings SideChain(cCompressor* compressor) {
    nSideChainPEQ::sSettings settings(SIDE_CHAIN_BANDS);
    compressor->GetSideChain().GetSettings(settings);
    return settings;
  }
  // A band occupies five consecutive addresses, so band 1 begins five above the channel's
  // key-filter address.
  std::vector<ULONG> KeyBand(UWORD channel, UBYTE band) {
    return MemoryWords(FDSP_INPUT_PROCESSOR, UWORD(cFPGAInputProc::GetCompSideChainPEQAddress(channel) + 5 * band));
  }

  std::unique_ptr<cCompressorDriver> mFirst;
  std::unique_ptr<cCompressorDriver> mSecond;
  tOwned<cCompressorIntermediate> mIntermediate;
};

// Settings run both ways between the intermediate and the first compressor, and onward to the
// second, which never answers. Single key-filter fields go only to the first compressor, and the
// whole settings and band messages come back from it and go on to the second. That keeps one
// compressor in charge of the filter words, so both channels of a pair end up with the same ones.
TEST_F(CompressorIntermediateTest, LinksOfAPairAndAMonoChannel) {
  for (bool pair : {true, false}) {
    SCOPED_TRACE(pair ? "pair" : "mono");
    // Values the first compressor holds before the links: the syncs bring them to the copy
    // and, through the intermediate, to the second compressor of a pair.
    Create(pair, [&] {
      // Values unlike the defaults, so a missed sync would show: ratio index 30 is 5.5 : 1, -2048
      // is -8 dB and -768 is -3 dB.
      Send(First(), METHOD_RATIO, Word(30));
      Send(First(), METHOD_THRESHOLD, Code(-2048));
      Send(First(), METHOD_SC_BYPASSED, Byte(0));
      Send(First(), METHOD_SC_GAIN + 1, Code(-768));
    });
    EXPECT_EQ(I()->GetNumberOfParameters(), 53u);
    for (VX_NET_DATA_SCALE m : SettingMethods()) {
      EXPECT_EQ(Informs(I(), m, Second(), m), pair) << m;
      EXPECT_FALSE(Informs(Second(), m, I(), m)) << m;
      EXPECT_TRUE(Informs(First(), m, I(), m)) << m;
      EXPECT_TRUE(Informs(I(), m, First(), m)) << "two-way " << m;
      EXPECT_EQ(Value(I(), m), Value(First(), m)) << "synced " << m;
      if (pair) {
        EXPECT_EQ(Value(Second(), m), Value(First(), m)) << "through the intermediate " << m;
      }
    }
    // The range follows from the type, so it only travels from the first compressor to the
    // intermediate and is never sent to either compressor.
    EXPECT_TRUE(Informs(First(), METHOD_MAKEUP_RANGE, I(), METHOD_MAKEUP_RANGE));
    EXPECT_FALSE(Informs(I(), METHOD_MAKEUP_RANGE, First(), METHOD_MAKEUP_RANGE));
    EXPECT_FALSE(Informs(I(), METHOD_MAKEUP_RANGE, Second(), METHOD_MAKEUP_RANGE));
    for (VX_NET_DATA_SCALE m : {4134u, 4135u, 4136u}) {
      EXPECT_EQ(Informs(I(), m, Second(), m), pair) << m;
      EXPECT_TRUE(Informs(First(), m, I(), m)) << m;
      EXPECT_FALSE(Informs(I(), m, First(), m)) << m;
    }
    for (VX_NET_DATA_SCALE m : SingleFieldMethods()) {
      EXPECT_TRUE(Informs(I(), m, First(), m)) << m;
      EXPECT_FALSE(Informs(First(), m, I(), m)) << m;
      EXPECT_FALSE(Informs(I(), m, Second(), m)) << m;
    }
    // The key filter's settings sync reached the copy and, for a pair, the second one.
    EXPECT_EQ(Value(I(), METHOD_SC_BYPASSED), Byte(0));
    EXPECT_EQ(I()->GetSideChain().mBand[1].mGain, -768);
    EXPECT_EQ(Value(I(), METHOD_RATIO), Word(30));
    if (pair) {
      // The key filter's fields are not linked to the second compressor, so this state can only
      // have arrived inside the settings message passed on by the intermediate.
      EXPECT_FALSE(SideChain(Second()).mBypassed);
      EXPECT_EQ(KeyBand(1, 1), KeyBand(0, 1)) << "the first one's words";
    } else {
      EXPECT_EQ(Value(Second(), METHOD_RATIO), Word(DEFAULT_RATIO)) << "a mono channel leaves channel 2 alone";
    }
    TearDown();
  }
}

// The probe is a plain listener and Other is the sender, which makes it possible to tell a
// passed-on message, heard by the probe alone, from a value reported back by the compressor, heard
// by both.
TEST_F(CompressorIntermediateTest, SettingsAreStoredAndPassedOnWithoutComparison) {
  Create(true);
  for (VX_NET_DATA_SCALE m : {METHOD_RATIO, METHOD_KNEE, METHOD_MAKEUP_RANGE, METHOD_TYPE}) {
    Subscribe(I(), m);
    Subscribe(I(), m, Other());
  }
  // The heard counts are totals per method, so the repeated ratio expects 2. A knee byte of 7 is
  // also heard twice, as 7 and then as the 1 the compressor holds. The range message leaves the
  // copy at 0, and a new subscriber still gets the limits worked out from the type.
  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    UWORD mCopy;    // the copy's value afterwards
    tBytes mSync;   // what a new subscriber gets
    size_t mHeard;  // by the probe (all so far)
    tBytes mLast;   // the last the probe heard
  } cases[] = {
      {"ratio", METHOD_RATIO, Word(30), 30, Word(30), 1, Word(30)},
      {"the same ratio again", METHOD_RATIO, Word(30), 30, Word(30), 2, Word(30)},
      // The compressor keeps a flag and informs it after the pass-on; it comes back.
      {"a knee byte of 7", METHOD_KNEE, Byte(7), 1, Byte(1), 2, Byte(1)},
      {"makeup range: passed on only", METHOD_MAKEUP_RANGE, Bytes({1, 2, 3, 4, 5}), 0,
       Concat({Code(0), Code(4608), Byte(0)}), 1, Bytes({1, 2, 3, 4, 5})},
  };
  for (const sCase& c : cases) {
    const size_t writes = LogSize(FDSP_INPUT_PROCESSOR);
    Send(I(), c.mMethod, c.mPayload, Other());
    EXPECT_EQ(I()->GetValue(c.mMethod), c.mCopy) << c.mName;
    EXPECT_EQ(SyncValue(I(), c.mMethod), c.mSync) << c.mName;
    ASSERT_EQ(Received(c.mMethod).size(), c.mHeard) << c.mName;
    // For the knee the message as received is the first of the two heard; in the other cases it is
    // the latest one.
    EXPECT_EQ(Received(c.mMethod)[c.mHeard == 2 && c.mMethod == METHOD_KNEE ? 0 : c.mHeard - 1].mPayload, c.mPayload)
        << c.mName << ": as received";
    EXPECT_EQ(Received(c.mMethod).back().mPayload, c.mLast) << c.mName;
    // Counted from the log size taken before this message. One write for the repeated value as
    // well shows that neither the intermediate nor the second compressor filters out an unchanged
    // ratio.
    if (c.mMethod == METHOD_RATIO) {
      EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, UWORD(mInputProc->GetCompParameterBase(1)->mAddress[sCompressorParamAddressList::RATIO]), writes).size(), 1u)
          << c.mName << ": the second compressor writes it each time";
    }
  }
  EXPECT_TRUE(Other()->Received(METHOD_RATIO).empty()) << "no echo to the sender";
  EXPECT_EQ(Other()->Received(METHOD_KNEE).size(), 1u) << "only the value the compressor holds";
  EXPECT_TRUE(Other()->Received(METHOD_MAKEUP_RANGE).empty());
  EXPECT_EQ(Value(First(), METHOD_RATIO), Word(30));
  EXPECT_EQ(Value(Second(), METHOD_RATIO), Word(30));

  // A type the compressors refuse: the first one informs the type it holds, which puts the
  // copy right, so a new subscriber gets that type's range.
  Send(I(), METHOD_TYPE, Byte(COMPRESS_TYPE_5), Other());
  EXPECT_EQ(I()->GetValue(METHOD_TYPE), COMPRESS_MANUAL_RMS);
  EXPECT_EQ(Received(METHOD_TYPE).back().mPayload, Byte(COMPRESS_MANUAL_RMS));
  EXPECT_EQ(Other()->Received(METHOD_TYPE).back().mPayload, Byte(COMPRESS_MANUAL_RMS));
  EXPECT_EQ(SyncValue(I(), METHOD_MAKEUP_RANGE), Concat({Code(0), Code(4608), Byte(0)}));
}

// Runs on a bare router without compressors, so nothing corrects the copy and even types a
// compressor would refuse stay in it. This isolates the intermediate's own range table, which must
// not be merged with the compressor's: for type 5 one gives 4608 and the other 0.
TEST(CompressorIntermediateRangeTest, MakeupRangeComesFromTheCopysType) {
  cTestRouter router;
  tOwned<cCompressorIntermediate> intermediate(new cCompressorIntermediate(INTERMEDIATE, FIRST, nullptr));
  struct sCase {
    UBYTE mType;
    GAIN mMin;
    GAIN mMax;
  } cases[] = {
      {COMPRESS_MANUAL_PEAK, 0, 4608}, {COMPRESS_MANUAL_RMS, 0, 4608}, {COMPRESS_TYPE_2, -4608, 4608},
      {COMPRESS_TYPE_5, 0, 4608},      {COMPRESS_MIGHTY, -4608, 4608}, {COMPRESS_SSLBUS, -1280, 3840},
  };
  EXPECT_EQ(router.SyncValue(intermediate.get(), METHOD_MAKEUP_RANGE), Concat({Code(0), Code(4608), Byte(0)}))
      << "type 1 at the start";
  for (const sCase& c : cases) {
    router.Send(intermediate.get(), METHOD_TYPE, Byte(c.mType));
    EXPECT_EQ(router.SyncValue(intermediate.get(), METHOD_MAKEUP_RANGE), Concat({Code(c.mMin), Code(c.mMax), Byte(0)}))
        << int(c.mType);
  }
  EXPECT_EQ(cCompressorIntermediate::GetMaxMakeupGain(COMPRESS_TYPE_5), 4608);
  EXPECT_EQ(nCompressor::GetMaxMakeupGain(COMPRESS_TYPE_5), 0) << "the compressor's own table differs there";
  intermediate.reset();
}

TEST_F(CompressorIntermediateTest, KeyFilterMessagesInformOnlyTheFieldsThatDiffer) {
  Create(true);
  const std::vector<VX_NET_DATA_SCALE> heard = {METHOD_SC_BYPASSED,  METHOD_SC_BAND_PASS,    METHOD_SC_BAND_PASS_FREQUENCY,
                                                METHOD_SC_SETTINGS,  METHOD_SC_BAND,         METHOD_SC_BAND + 1,
                                                METHOD_SC_GAIN + 1,  METHOD_SC_FREQUENCY + 1, METHOD_SC_TYPE,
                                                METHOD_SC_Q_TYPE + 1};
  for (VX_NET_DATA_SCALE m : heard) {
    Subscribe(I(), m);
    Subscribe(I(), m, Other());
  }
  // A copy by value, so the two band references keep the starting state while the intermediate's
  // own settings change from case to case.
  const nSideChainPEQ::sSettings copy = I()->GetSideChain();
  const nSideChainPEQ::sBand& b0 = copy.mBand[0];
  const nSideChainPEQ::sBand& b1 = copy.mBand[1];
  const tBytes band0 = BandMessage(b0.mGain, b0.mFrequency, b0.mWidth, b0.mType, b0.mQType, b0.mBypass);
  // Chooses a type that is certain to differ from the current one, whatever the default is.
  const UBYTE type = b0.mType == 3 ? 4 : 3;

  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::vector<VX_NET_DATA_SCALE> mInformed;  // after the pass-on, in order
    // The cases run in sequence on the same copy. Band 1's frequency becomes 30000 in the first,
    // so the second repeats 30000 to keep it from being reported, and the last repeats the type
    // that the third introduced and expects no field at all.
    std::vector<tBytes> mValues;
  } cases[] = {
      {"settings: bypassed and band 1's frequency differ", METHOD_SC_SETTINGS,
       SettingsMessage(!copy.mBypassed, copy.mBandPass, copy.mBandPassFrequency, band0,
                       BandMessage(b1.mGain, 30000, b1.mWidth, b1.mType, b1.mQType, b1.mBypass)),
       {METHOD_SC_BYPASSED, METHOD_SC_FREQUENCY + 1},
       {Byte(!copy.mBypassed), Word(30000)}},
      {"band 1: gain and Q type differ", METHOD_SC_BAND + 1,
       BandMessage(-1024, 30000, b1.mWidth, b1.mType, 1, b1.mBypass),
       {METHOD_SC_GAIN + 1, METHOD_SC_Q_TYPE + 1},
       {Code(-1024), Byte(1)}},
      {"band 0: type differs", METHOD_SC_BAND, BandMessage(b0.mGain, b0.mFrequency, b0.mWidth, type, b0.mQType, b0.mBypass),
       {METHOD_SC_TYPE},
       {Byte(type)}},
      {"band 0 as the copy holds it", METHOD_SC_BAND,
       BandMessage(b0.mGain, b0.mFrequency, b0.mWidth, type, b0.mQType, b0.mBypass), {}, {}},
  };
  for (const sCase& c : cases) {
    // As the first compressor reports them: the clients hear the message, then each field
    // that differs; the sender (the first compressor) gets neither back.
    const nSideChainPEQ::sSettings first = SideChain(First());
    const size_t probe = Probe()->ReceivedCount();
    const size_t other = Other()->ReceivedCount();
    // Posted with the first compressor's handle as the source, which lets the message look like
    // its report without changing the compressor itself. Its state must then stay as it was, since
    // the fields that differ are not sent back to the source.
    Post(MakeMessage(LOCAL_CONNECTION_ID, I()->GetHandle(), First()->GetHandle(), c.mMethod, c.mPayload));
    Drain();
    const auto got = Probe()->ReceivedSince(probe);
    // An exact count is required here because the loop below indexes the received messages by
    // position.
    ASSERT_EQ(got.size(), 1 + c.mInformed.size()) << c.mName << " " << ::testing::PrintToString(Methods(got));
    EXPECT_EQ(got[0].mMethod, c.mMethod) << c.mName << ": passed on first";
    EXPECT_EQ(got[0].mPayload, c.mPayload) << c.mName;
    for (size_t k = 0; k < c.mInformed.size(); ++k) {
      EXPECT_EQ(got[1 + k].mMethod, c.mInformed[k]) << c.mName;
      EXPECT_EQ(got[1 + k].mPayload, c.mValues[k]) << c.mName;
    }
    // Neither client is the sender in this test, so both must hear the same sequence.
    EXPECT_EQ(Methods(Other()->ReceivedSince(other)), Methods(got)) << c.mName;
    const nSideChainPEQ::sSettings now = SideChain(First());
    EXPECT_EQ(now.mBypassed, first.mBypassed) << c.mName << ": nothing back to the sender";
    EXPECT_EQ(now.mBand[1].mFrequency, first.mBand[1].mFrequency) << c.mName;
    EXPECT_EQ(now.mBand[1].mGain, first.mBand[1].mGain) << c.mName;
  }
  // The second compressor took the words as they came.
  EXPECT_EQ(KeyBand(1, 0), BiquadInMemory(std::vector<ULONG>({0x01000008, 0x01000108, 0x01000208, 0x01000308, 0x01000408}).data()));
  EXPECT_EQ(I()->GetSideChain().mBand[1].mGain, -1024);
  EXPECT_EQ(SyncValue(I(), METHOD_SC_GAIN + 1), Code(-1024));
  EXPECT_EQ(SyncValue(I(), METHOD_SC_Q_TYPE + 1), Byte(1));
  EXPECT_TRUE(SyncValue(I(), METHOD_SC_SETTINGS).empty()) << "not served";
}

// Follows a gain along its whole path: the intermediate stores it and passes it to the first
// compressor, which calculates the words and reports the band; the intermediate then hands that
// band to the second compressor and to its listeners.
TEST_F(CompressorIntermediateTest, BandGainGoesToTheFirstCompressorWhoseWordsReachTheSecond) {
  Create(true);
  Subscribe(I(), METHOD_SC_GAIN + 1);
  Subscribe(I(), METHOD_SC_BAND + 1);
  Send(I(), METHOD_SC_BYPASSED, Byte(0), Other());
  // Both counters are taken after the bypass message, so its own reports and writes are not mixed
  // with those of the gain.
  const size_t heard = Probe()->ReceivedCount();
  const size_t writes = LogSize(FDSP_INPUT_PROCESSOR);
  // Sends back the value the copy already holds. Single key-filter fields are compared first and
  // dropped when equal, in contrast to the ratio, which is passed on every time.
  Send(I(), METHOD_SC_GAIN + 1, Code(I()->GetSideChain().mBand[1].mGain), Other());
  EXPECT_EQ(Probe()->ReceivedCount(), heard) << "the copy's value: nothing";
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), writes);

  Send(I(), METHOD_SC_GAIN + 1, Code(-1024), Other());
  EXPECT_EQ(First()->GetSideChain().GetBand(1).mGain, -1024);
  EXPECT_EQ(Second()->GetSideChain().GetBand(1).mGain, -1024) << "inside the first one's band message";
  EXPECT_EQ(KeyBand(1, 1), KeyBand(0, 1));
  EXPECT_NE(KeyBand(0, 1), KeyBand(0, 0));
  const auto got = Probe()->ReceivedSince(heard);
  // When the first compressor's band message returns, the copy already has -1024, so no field
  // differs and the gain is not announced a second time. This is what keeps the exchange from
  // going round in a loop.
  ASSERT_EQ(got.size(), 2u) << "the gain, then the band with its words; no field again";
  EXPECT_EQ(got[0].mMethod, VX_NET_DATA_SCALE(METHOD_SC_GAIN + 1));
  EXPECT_EQ(got[1].mMethod, VX_NET_DATA_SCALE(METHOD_SC_BAND + 1));
  EXPECT_EQ(SWordAt(got[1].mPayload, 0), SWORD(GainToUWORD(-1024)));
}

// Each length is one byte short of what is needed, so an off-by-one in the check would let it
// through. The bytes are 0x11 and not zero, so that a partly applied message would leave a
// recognisable change in the copy.
TEST_F(CompressorIntermediateTest, ShortMessagesAreDroppedWithATrace) {
  Create(true);
  for (VX_NET_DATA_SCALE m : {4098u, 4134u, 4136u}) Subscribe(I(), m, Other());
  const nSideChainPEQ::sSettings before = I()->GetSideChain();
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    size_t mLength;
    const char* mTrace;
  } cases[] = {
      {METHOD_RATIO, 1, "1 bytes where 2 are needed"},
      {METHOD_SC_SETTINGS, 61, "61 bytes where 62 are needed"},
      {METHOD_SC_BAND + 1, 28, "28 bytes where 29 are needed"},
  };
  for (const sCase& c : cases) {
    cTraceCapture traces;
    Send(I(), c.mMethod, tBytes(c.mLength, 0x11));
    EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mMethod;
  }
  // A message that is too short must not be passed on either, so neither the listener nor the
  // second compressor may notice anything of it.
  EXPECT_EQ(Other()->ReceivedCount(), 0u);
  EXPECT_EQ(I()->GetValue(METHOD_RATIO), DEFAULT_RATIO);
  EXPECT_EQ(I()->GetSideChain().mBand[1].mFrequency, before.mBand[1].mFrequency);
  EXPECT_EQ(Value(Second(), METHOD_RATIO), Word(DEFAULT_RATIO));
}

}  // namespace
