// "Chromatic Meter": the step a level falls in, the intensity lookup and the colour each
// meter message gives, its parameters, status and stored steps.
#include <gtest/gtest.h>

#include <cstring>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/ChromaticMeter.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

const tBytes DEFAULT_STATUS = Bytes({1,    0xFA, 0x00, 255, 102, 0,  2, 0xF1, 0x00, 210, 159, 0,   2,   0xDA, 0x00, 0,
                                     210, 0,    2,    0xC6, 0x00, 0, 153, 99, 2,    0xBC, 0x00, 0, 153, 99,   2});

class ChromaticMeterTest : public cRouterFixture, public cUnitFiles {
protected:
  ChromaticMeterTest() : cRouterFixture(false) {}
  void SetUp() override {
    mMeter.reset(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, *mStorage));
    Subscribe(mMeter.get(), cChromaticMeter::COLOUR);
  }
  void TearDown() override { mMeter.reset(); }

  // The colour one meter message brings.
  tBytes Colour(SWORD level) {
    const size_t before = Received(cChromaticMeter::COLOUR).size();
    Send(mMeter.get(), 256, Word(UWORD(level)));
    const auto colours = Received(cChromaticMeter::COLOUR);
    if (colours.size() != before + 1) {
      ADD_FAILURE() << "no colour for level " << level;
      return {};
    }
    return colours.back().mPayload;
  }
  // A step set through the parameters: threshold (raw gain), colour, mode.
  void SetStep(int step, SWORD threshold, std::initializer_list<int> colour, int mode) {
    Send(mMeter.get(), VX_NET_DATA_SCALE(4096 + step), Code(threshold));
    Send(mMeter.get(), VX_NET_DATA_SCALE(4101 + step), Bytes(colour));
    Send(mMeter.get(), VX_NET_DATA_SCALE(4106 + step), Byte(mode));
  }

  tOwned<cChromaticMeter> mMeter;
};

TEST_F(ChromaticMeterTest, DefaultStepsGiveTheirColoursDimmedOverTheMeterRange) {
  EXPECT_EQ(Status(mMeter.get()), DEFAULT_STATUS);
  struct sCase {
    SWORD level;
    tBytes colour;
  };
  const sCase cases[] = {
      {0, Bytes({255, 0, 0})},
      {-512, Bytes({255, 0, 0})},        // -2 dB: pure red whatever the steps
      {-767, Bytes({255, 0, 0})},
      {-768, Bytes({243, 97, 0})},       // step 0 at -3 dB: 16640 / 17408
      {-2560, Bytes({179, 135, 0})},     // -10 dB, step 1: (17408 - 2560) / 17408
      {-2600, Bytes({179, 135, 0})},     // the lookup's whole decibel toward zero
      {-9728, Bytes({0, 92, 0})},        // step 2 at its threshold: -38 dB
      {-17000, Bytes({0, 4, 2})},        // step 4 at -66 dB
      {-17408, Bytes({0, 0, 0})},        // -68 dB: past the lookup
      {-17409, Bytes({0, 0, 0})},        // below every threshold
      {-32768, Bytes({0, 0, 0})},
  };
  for (const sCase& c : cases) EXPECT_EQ(Colour(c.level), c.colour) << "level " << c.level;
  // Every meter message gives a colour, changed or not.
  const size_t before = Received(cChromaticMeter::COLOUR).size();
  for (int k = 0; k < 3; ++k) Send(mMeter.get(), 256, Word(UWORD(-2560)));
  EXPECT_EQ(Received(cChromaticMeter::COLOUR).size(), before + 3);
  EXPECT_EQ(mMeter->MeterValueToStep(-1536), 0);
  EXPECT_EQ(mMeter->MeterValueToStep(-1537), 1);
  EXPECT_EQ(mMeter->MeterValueToStep(-17409), 5);
}

TEST_F(ChromaticMeterTest, StepRangeModeMergesRunsOfEqualColours) {
  // Steps 3 and 4 share one colour: one range from below step 2 down to the last threshold.
  Send(mMeter.get(), 4109, Byte(1));
  Send(mMeter.get(), 4110, Byte(1));
  SLONG top = 0, bottom = 0;
  for (int step : {3, 4}) {
    mMeter->GetMaxMinLevelRange(step, top, bottom);
    EXPECT_EQ(top, -9729) << step;
    EXPECT_EQ(bottom, -17408) << step;
  }
  // The factor runs on smoothly from step 3 into step 4.
  const float at60 = 0.01f + 0.89f * float(-15360 + 17408) / float(-9729 + 17408);
  EXPECT_FLOAT_EQ(mMeter->GetLookupEntry(60), at60);
  float previous = 2.0f;
  for (int i = 39; i <= 67; ++i) {
    EXPECT_LT(mMeter->GetLookupEntry(i), previous) << i;
    previous = mMeter->GetLookupEntry(i);
  }
  EXPECT_EQ(Colour(-15360), Bytes({0, UBYTE(153 * at60), UBYTE(99 * at60)}));

  // A colour of its own splits the run: step 3 ends above step 4's threshold.
  Send(mMeter.get(), 4105, Bytes({1, 2, 3}));
  mMeter->GetMaxMinLevelRange(3, top, bottom);
  EXPECT_EQ(top, -9729);
  EXPECT_EQ(bottom, -17407);
  mMeter->GetMaxMinLevelRange(0, top, bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, -3839);
  // Constant and unknown modes.
  Send(mMeter.get(), 4108, Byte(0));
  EXPECT_EQ(Colour(-9728), Bytes({0, 210, 0}));
  Send(mMeter.get(), 4108, Byte(9));
  EXPECT_EQ(Colour(-9728), Bytes({0, 0, 0}));
}

TEST_F(ChromaticMeterTest, EmptyRangeGivesFullColourAndFactorsStayWithinTheColour) {
  // Thresholds two steps apart leave step 1 an empty range.
  SetStep(0, -1536, {255, 0, 0}, 2);
  SetStep(1, -1537, {0, 0, 255}, 1);
  SetStep(2, -1538, {0, 255, 0}, 2);
  SLONG top = 0, bottom = 0;
  mMeter->GetMaxMinLevelRange(1, top, bottom);
  EXPECT_EQ(top, bottom);
  EXPECT_FLOAT_EQ(mMeter->GetColourIntensityFactor(1, -1537), 1.0f);

  // Out of order: step 2 above step 1 makes the range of step 1 upside down (factor above
  // 1), step 1 above step 0 makes it negative.
  SetStep(0, -1536, {255, 102, 0}, 2);
  SetStep(1, -3840, {210, 159, 0}, 1);
  SetStep(2, -1000, {0, 210, 0}, 2);
  EXPECT_FLOAT_EQ(mMeter->GetColourIntensityFactor(1, -3072), 1.0f);
  EXPECT_EQ(Colour(-3072), Bytes({210, 159, 0}));
  SetStep(0, -5000, {255, 102, 0}, 1);
  SetStep(1, -256, {210, 159, 0}, 2);
  EXPECT_FLOAT_EQ(mMeter->GetColourIntensityFactor(0, -4096), 0.0f);
  EXPECT_EQ(Colour(-4096), Bytes({0, 0, 0}));
  for (int i = 0; i < cChromaticMeter::LOOKUP_ENTRIES; ++i) {
    EXPECT_GE(mMeter->GetLookupEntry(i), 0.0f);
    EXPECT_LE(mMeter->GetLookupEntry(i), 1.0f);
  }
}

TEST_F(ChromaticMeterTest, ParametersStoreRebuildAndPassOn) {
  for (VX_NET_DATA_SCALE m = 4096; m <= 4110; ++m) Subscribe(mMeter.get(), m, Other());
  const size_t heard = Other()->ReceivedCount();
  Send(mMeter.get(), 4096, Code(-1024));      // step 0 from -4 dB
  Send(mMeter.get(), 4101, Bytes({1, 2, 3}));
  Send(mMeter.get(), 4106, Byte(0));
  const auto passed = Other()->ReceivedSince(heard);
  ASSERT_EQ(passed.size(), 3u);
  EXPECT_EQ(passed[0].mPayload, Code(-1024));
  EXPECT_EQ(passed[1].mPayload, Bytes({1, 2, 3}));
  EXPECT_EQ(passed[2].mPayload, Byte(0));
  EXPECT_EQ(SyncValue(mMeter.get(), 4096), Code(-1024));
  EXPECT_EQ(SyncValue(mMeter.get(), 4101), Bytes({1, 2, 3}));
  EXPECT_EQ(SyncValue(mMeter.get(), 4108), Byte(2));
  EXPECT_EQ(Colour(-900), Bytes({1, 2, 3}));
  EXPECT_EQ(Colour(-512), Bytes({255, 0, 0}));
  const tBytes status = Status(mMeter.get());
  EXPECT_EQ(tBytes(status.begin(), status.begin() + 7), Bytes({1, 0xFC, 0x00, 1, 2, 3, 0}));

  // What does not fit is dropped; the colour output is not settable.
  cTraceCapture traces;
  Send(mMeter.get(), 4102, Bytes({9, 9}));
  Send(mMeter.get(), 4097, Byte(1));
  Send(mMeter.get(), 4111, Bytes({9, 9, 9}));
  Send(mMeter.get(), 256, Byte(0));
  EXPECT_EQ(Status(mMeter.get()), status);
  EXPECT_EQ(Other()->ReceivedSince(heard).size(), 3u);
  EXPECT_GE(traces.Lines().size(), 4u);
}

TEST_F(ChromaticMeterTest, StatusDefaultsAndRecallMethods) {
  for (VX_NET_DATA_SCALE m = 4096; m <= 4110; ++m) Subscribe(mMeter.get(), m);
  std::vector<VX_NET_DATA_SCALE> order;
  for (VX_NET_DATA_SCALE s = 0; s < 5; ++s)
    for (VX_NET_DATA_SCALE m : {4096, 4101, 4106}) order.push_back(m + s);
  auto methodsSince = [this](size_t from) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : Probe()->ReceivedSince(from))
      if (m.mMethod >= 4096 && m.mMethod != cChromaticMeter::COLOUR) out.push_back(m.mMethod);
    return out;
  };

  // A status stores every step and informs each in step order; the next level uses it.
  tBytes status = DEFAULT_STATUS;
  status[1] = 0xFC;  // step 0 from -4 dB, constant
  status[2] = 0x00;
  status[6] = 0;
  size_t heard = Probe()->ReceivedCount();
  Send(mMeter.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(methodsSince(heard), order);
  EXPECT_EQ(Status(mMeter.get()), status);
  EXPECT_EQ(Colour(-900), Bytes({255, 102, 0}));

  cTraceCapture traces;
  heard = Probe()->ReceivedCount();
  tBytes wrong = DEFAULT_STATUS;
  wrong[0] = 2;
  Send(mMeter.get(), M_ALL_SET_CURRENT_STORE, wrong);
  EXPECT_TRUE(traces.Contains("Mismatch version numbers"));
  Send(mMeter.get(), M_ALL_SET_CURRENT_STORE, tBytes(DEFAULT_STATUS.begin(), DEFAULT_STATUS.end() - 1));
  Send(mMeter.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, DEFAULT_STATUS);
  EXPECT_TRUE(traces.Contains("Unknown Method: 0xE"));
  EXPECT_EQ(Status(mMeter.get()), status);
  EXPECT_EQ(methodsSince(heard), std::vector<VX_NET_DATA_SCALE>{});

  // 12 brings back the defaults, informed the same way.
  Send(mMeter.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(methodsSince(heard), order);
  EXPECT_EQ(Status(mMeter.get()), DEFAULT_STATUS);
  EXPECT_EQ(Colour(-768), Bytes({243, 97, 0}));
}

TEST_F(ChromaticMeterTest, StepsAreKeptBetweenTheirSentinelsInHostOrder) {
  mMeter.reset();
  mStorage.reset(NewStorage());
  UBYTE* start = mStorage->AllocateBBSRAM(0);
  mMeter.reset(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, *mStorage));
  // Three items, each on an 8-byte boundary of this storage.
  EXPECT_EQ(mStorage->AllocateBBSRAM(0) - start, 80);
  UWORD sentinel = 0;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 26293);
  std::memcpy(&sentinel, start + 72, 2);
  EXPECT_EQ(sentinel, 26295);
  SWORD threshold = 0;
  std::memcpy(&threshold, start + 8 + 12, 2);
  EXPECT_EQ(threshold, -3840);
  ULONG mode = 0;
  std::memcpy(&mode, start + 8 + 12 + 8, 4);
  EXPECT_EQ(mode, 2u);

  Send(mMeter.get(), 4098, Code(-5120));
  Send(mMeter.get(), 4108, Byte(1));
  const tBytes kept = Status(mMeter.get());
  mMeter.reset();
  mStorage.reset(NewStorage());
  mMeter.reset(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, *mStorage));
  EXPECT_EQ(Status(mMeter.get()), kept);

  // A broken sentinel brings back the defaults.
  mMeter.reset();
  mStorage.reset(NewStorage());
  start = mStorage->AllocateBBSRAM(0);
  start[73] ^= 0xFF;
  mMeter.reset(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, *mStorage));
  EXPECT_EQ(Status(mMeter.get()), DEFAULT_STATUS);
}

}  // namespace
