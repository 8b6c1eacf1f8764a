// Stereo image of the input channels: the gain tables, the two coefficients each mode
// writes into the simulated input processor, the DSP object's messages, status and stored
// state, and the intermediate that keeps the two channels of a pair in step.
#include <gtest/gtest.h>

#include <cmath>

#include "DSP/FPGAInputProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/StereoImage.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

using namespace nStereoImage;

namespace {

const double PI = 3.14159265358979323846;

class StereoImageTest : public cChannelFixture {
protected:
  // Destroys the intermediate before the drivers of the pair it works with, and both while the
  // fixture's storage and input processor, which Add hands to the drivers, still exist.
  void TearDown() override {
    mIntermediate.reset();
    mDrivers.clear();
  }
  // The channel is zero-based while the object name counts from one, so channel 4 becomes "Stereo
  // Image Input Channel 05". An even channel is the first of its pair. The Drain handles what
  // construction queued before a test reads any coefficient. mDrivers owns the driver, so the
  // returned pointer dies with mDrivers.clear().
  cStereoImageDriver* Add(UBYTE channel, bool stereo) {
    mDrivers.emplace_back(new cStereoImageDriver(Format("Stereo Image Input Channel %02d", channel + 1).c_str(),
                                                 channel % 2 == 0, *mStorage, channel, mInputProc.get(),
                                                 cFPGAInputProc::GetStereoImageInputCoeffAddress(channel),
                                                 cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(channel),
                                                 stereo));
    Drain();
    return mDrivers.back().get();
  }
  // The input and stereo contribution coefficients of a channel.
  std::pair<ULONG, ULONG> Words(UBYTE channel) {
    return {InputWord(cFPGAInputProc::GetStereoImageInputCoeffAddress(channel)),
            InputWord(cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(channel))};
  }
  // Gains are in 1/256 dB: the tables' factor 5120 is 20 * 256, so -1541 is -6.02 dB, one half. A
  // gain in dB can't hold a sign, hence the separate negate flags.
  static std::pair<ULONG, ULONG> Expected(GAIN input, bool negateInput, GAIN contribution, bool negateContribution) {
    return {S3d24(input, negateInput), S3d24(contribution, negateContribution)};
  }

  std::vector<tOwned<cStereoImageDriver>> mDrivers;
  tOwned<cStereoImageIntermediate> mIntermediate;
};

TEST(StereoImageTableTest, GainTablesFromTheirFormulas) {
  // At width 50, s is 0.7071: (1 + s) / 2 = 0.8536 gives -352 and (1 - s) / 2 = 0.1464 gives
  // -4271. Both formulas truncate toward zero.
  for (int x = 0; x <= 100; ++x) {
    const double s = std::sin(PI * x / 200.0);
    EXPECT_EQ(INVERSE_WIDTH_GAIN_LOOKUP[size_t(x)], GAIN(std::trunc(5120.0 * std::log10((1.0 + s) / 2.0)))) << x;
    // Width 100 makes s equal to 1 and the logarithm's argument 0, so that entry has no formula
    // and is checked as an anchor below.
    if (x < 100) {
      EXPECT_EQ(WIDTH_GAIN_LOOKUP[size_t(x)], GAIN(std::trunc(5120.0 * std::log10((1.0 - s) / 2.0)))) << x;
    }
    // At 0 the formula would give -18618, but the table holds -32767 there, so the step from width
    // 1 to width 0 is a jump. Integer division truncates: width 30 gives -13032.
    if (x > 0) {
      EXPECT_EQ(MS_WIDTH_GAIN_LOOKUP[size_t(x)], GAIN(-18432 * (100 - x) / 99)) << x;
    }
  }
  struct sAnchor {
    const tGainTable* mTable;
    int mWidth;
    GAIN mGain;
  } anchors[] = {
      {&INVERSE_WIDTH_GAIN_LOOKUP, 0, -1541}, {&WIDTH_GAIN_LOOKUP, 0, -1541},     {&INVERSE_WIDTH_GAIN_LOOKUP, 100, 0},
      {&MS_WIDTH_GAIN_LOOKUP, 100, 0},        {&MS_WIDTH_GAIN_LOOKUP, 1, -18432}, {&INVERSE_WIDTH_GAIN_LOOKUP, 50, -352},
      {&WIDTH_GAIN_LOOKUP, 50, -4271},        {&WIDTH_GAIN_LOOKUP, 100, -32767},  {&MS_WIDTH_GAIN_LOOKUP, 0, -32767},
  };
  for (const sAnchor& a : anchors) EXPECT_EQ((*a.mTable)[size_t(a.mWidth)], a.mGain) << a.mWidth;
}

TEST_F(StereoImageTest, ModesWriteBothChannelsCoefficients) {
  cStereoImageDriver* left = Add(4, true);
  cStereoImageDriver* right = Add(5, true);
  const GAIN I50 = -352, W50 = -4271, S30 = GAIN(-18432 * 70 / 99), OFF = GAIN_OFF;
  // The rows give both channels' words because a mode is defined by the pair. Modes 0 and 1
  // exchange the two gains between input and contribution. Modes 2 and 3 use the same gains but
  // negate one input and the opposite channel's contribution. Modes 4 to 6 have fixed gains in
  // their rows. Mode 7 leaves the left input and the right contribution at 0 dB and scales the
  // other two by the width, the right input negated.
  struct sCase {
    UWORD mWidth;
    UBYTE mMode;
    std::pair<ULONG, ULONG> mLeft, mRight;
  } cases[] = {
      {100, 0, Expected(0, false, OFF, false), Expected(0, false, OFF, false)},
      {0, 0, Expected(-1541, false, -1541, false), Expected(-1541, false, -1541, false)},
      {50, 0, Expected(I50, false, W50, false), Expected(I50, false, W50, false)},
      {50, 1, Expected(W50, false, I50, false), Expected(W50, false, I50, false)},
      {50, 2, Expected(I50, true, W50, false), Expected(I50, false, W50, true)},
      {50, 3, Expected(W50, false, I50, true), Expected(W50, true, I50, false)},
      {50, 4, Expected(-1541, false, -1541, false), Expected(-1541, false, -1541, false)},
      {50, 5, Expected(0, false, OFF, false), Expected(OFF, false, 0, false)},
      {50, 6, Expected(OFF, false, 0, false), Expected(0, false, OFF, false)},
      {100, 7, Expected(0, false, 0, false), Expected(0, true, 0, false)},
      {30, 7, Expected(0, false, S30, false), Expected(S30, true, 0, false)},
      {0, 7, Expected(0, false, OFF, false), Expected(OFF, true, 0, false)},
  };
  // The drivers are set one after the other because SetStereoImage writes only its own channel's
  // coefficients; a pair is consistent once both calls are made.
  for (const sCase& c : cases) {
    left->SetStereoImage(c.mWidth, c.mMode);
    right->SetStereoImage(c.mWidth, c.mMode);
    EXPECT_EQ(Words(4), c.mLeft) << "width " << c.mWidth << " mode " << int(c.mMode);
    EXPECT_EQ(Words(5), c.mRight) << "width " << c.mWidth << " mode " << int(c.mMode);
  }
  EXPECT_EQ(Words(4).second, 0u) << "off is a zero coefficient";

  // The input coefficient is written before the contribution.
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  // The log size taken before the call limits the check to this call, and the count of two shows
  // that nothing else is written.
  left->SetStereoImage(100, 0);
  const auto writes = WritesFrom(FDSP_INPUT_PROCESSOR, before);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].mAddress, cFPGAInputProc::GetStereoImageInputCoeffAddress(4));
  EXPECT_EQ(writes[1].mAddress, cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(4));

  // Out-of-range values never silence the channel.
  cTraceCapture traces;
  left->SetStereoImage(150, 0);
  EXPECT_EQ(Words(4), Expected(0, false, OFF, false));
  EXPECT_TRUE(traces.Contains("Width is 150, max allowed is 100"));
  // Width 0 makes the fallback visible: mode 0 at that width would write -1541 into both
  // coefficients instead of 0 dB and off.
  left->SetStereoImage(0, 8);
  EXPECT_EQ(Words(4), Expected(0, false, OFF, false));
  EXPECT_TRUE(traces.Contains("Invalid stereo image mode 8"));
}

TEST_F(StereoImageTest, ParametersStatusDefaultsAndStorage) {
  // Kept so that the later restarts can hand the same storage to a new driver.
  UBYTE* start = mStorage->GetNextFreeAddress();
  cStereoImageDriver* driver = Add(2, true);
  cStereoImage* image = driver->GetStereoImage();
  // Items of 2, 2, 1 and 2 bytes, each on the storage's 8-byte alignment.
  UBYTE* end = mStorage->GetNextFreeAddress();
  // Four slots 8 bytes apart with a 2-byte item last put the end 26 bytes after the first slot:
  // opening sentinel at end - 26, mode at end - 10, closing sentinel at end - 2.
  UBYTE* mode = end - 10;
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(end - 26), 0x2B55);
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(end - 2), 0x9771);
  EXPECT_EQ(*mode, 0);
  EXPECT_FALSE(image->GetRecallFilter()) << "clear at construction";
  // Version 1, the width as a two-byte value with the high byte first, then the mode.
  EXPECT_EQ(Status(image), Bytes({1, 0, 100, 0}));
  Subscribe(image, 4096);
  Subscribe(image, 4097);

  Send(image, 4096, Word(50), Other());
  EXPECT_EQ(Words(2), Expected(-352, false, -4271, false));
  EXPECT_EQ(Received(4096).size(), 1u) << "passed on once";

  // A mode above 7: refused, passed on, then the mode held informed.
  cTraceCapture traces;
  Send(image, 4097, Byte(9), Other());
  EXPECT_EQ(image->GetMode(), 0);
  // The second message corrects clients that took over the 9 from the first one, so the order
  // matters.
  ASSERT_EQ(Received(4097).size(), 2u);
  EXPECT_EQ(Received(4097)[0].mPayload, Byte(9));
  EXPECT_EQ(Received(4097)[1].mPayload, Byte(0));
  EXPECT_TRUE(traces.Contains("Invalid stereo image mode 9"));

  // A width above 100 is kept as sent and run as 100.
  Send(image, 4096, Word(150), Other());
  EXPECT_EQ(image->GetWidth(), 150);
  EXPECT_EQ(Words(2), Expected(0, false, GAIN_OFF, false));

  // Statuses.
  RenewProbes();
  Subscribe(image, 4096);
  Subscribe(image, 4097);
  // The rows build on each other: the second is equal only because the first was applied, and the
  // refused ones must leave 30 and 2 standing. The last row carries a valid width of 40, which
  // must not be taken when the mode is refused.
  struct sCase {
    const char* mName;
    tBytes mStatus;
    UWORD mWidth;
    UBYTE mMode;
    size_t mInforms;
  } cases[] = {
      {"applied", Bytes({1, 0, 30, 2}), 30, 2, 2},
      {"equal: nothing", Bytes({1, 0, 30, 2}), 30, 2, 0},
      {"other version", Bytes({2, 0, 40, 1}), 30, 2, 0},
      {"short", Bytes({1, 0, 40}), 30, 2, 0},
      {"mode above 7 refused whole", Bytes({1, 0, 40, 8}), 30, 2, 0},
  };
  for (const sCase& c : cases) {
    const size_t before = Probe()->ReceivedCount();
    Send(image, M_ALL_SET_CURRENT_STORE, c.mStatus);
    EXPECT_EQ(image->GetWidth(), c.mWidth) << c.mName;
    EXPECT_EQ(image->GetMode(), c.mMode) << c.mName;
    const auto informs = Probe()->ReceivedSince(before);
    ASSERT_EQ(informs.size(), c.mInforms) << c.mName;
    if (c.mInforms == 2) {
      // The width is informed before the mode.
      EXPECT_EQ(informs[0].mMethod, 4096u);
      EXPECT_EQ(informs[1].mMethod, 4097u);
    }
  }
  EXPECT_TRUE(traces.Contains("Invalid version 2"));
  EXPECT_EQ(Words(2), Expected(INVERSE_WIDTH_GAIN_LOOKUP[30], true, WIDTH_GAIN_LOOKUP[30], false)) << "width 30, mode 2";

  // Stored state survives a restart.
  mDrivers.clear();
  Drain();
  // Rewinding the allocator gives the new driver the addresses of the old one, where it finds the
  // values kept there. Without it the driver would get fresh storage. The old image pointer is
  // dead after the clear and is assigned again here.
  mStorage->SetNextFreeAddress(start);
  image = Add(2, true)->GetStereoImage();
  EXPECT_EQ(image->GetWidth(), 30);
  EXPECT_EQ(image->GetMode(), 2);
  EXPECT_EQ(Words(2), Expected(INVERSE_WIDTH_GAIN_LOOKUP[30], true, WIDTH_GAIN_LOOKUP[30], false));

  // A mode that old storage may hold runs as the channel alone.
  mDrivers.clear();
  Drain();
  *mode = 12;
  mStorage->SetNextFreeAddress(start);
  image = Add(2, true)->GetStereoImage();
  // The stored 12 is reported unchanged; only the coefficients fall back, and the stored width of
  // 30 has no effect on them.
  EXPECT_EQ(image->GetMode(), 12);
  EXPECT_EQ(Words(2), Expected(0, false, GAIN_OFF, false));

  // Defaults: 12 and Reset, the recall-filter flag untouched.
  image->SetRecallFilter(true);
  // The recall filter makes the object ignore this message, but the copy of the defaults below
  // still applies.
  Send(image, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 0, 20, 1}));
  EXPECT_EQ(image->GetMode(), 12) << "safe";
  Send(image, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(image->GetWidth(), 100);
  EXPECT_EQ(image->GetMode(), 0);
  // Moves the width off its default so that Reset has something to undo.
  Send(image, 4096, Word(10));
  mDrivers.back()->Reset();
  EXPECT_EQ(image->GetWidth(), 100);
  EXPECT_TRUE(image->GetRecallFilter());
}

TEST_F(StereoImageTest, MonoChannelRunsAloneAndLinkingLoadsTheDefaults) {
  cStereoImageDriver* driver = Add(6, false);
  cStereoImage* image = driver->GetStereoImage();
  Send(image, 4096, Word(20));
  Send(image, 4097, Byte(1));
  // A mono channel still keeps the width and mode it is sent; they just don't reach the
  // coefficients.
  EXPECT_EQ(image->GetWidth(), 20);
  EXPECT_EQ(Words(6), Expected(0, false, GAIN_OFF, false)) << "a mono channel passes through";
  // Only a change of the stereo state loads the defaults, so this call must keep the width of 20.
  driver->SetStereo(false);
  EXPECT_EQ(image->GetWidth(), 20) << "unchanged: nothing";
  driver->SetStereo(true);
  EXPECT_TRUE(image->IsStereo());
  EXPECT_EQ(image->GetWidth(), 100);
  Send(image, 4096, Word(0));
  EXPECT_EQ(Words(6), Expected(-1541, false, -1541, false));
  driver->SetStereo(false);
  EXPECT_EQ(image->GetWidth(), 100) << "unlinking resets";
  EXPECT_EQ(Words(6), Expected(0, false, GAIN_OFF, false));
}

TEST_F(StereoImageTest, IntermediateKeepsThePairInStep) {
  cStereoImage* left = Add(0, true)->GetStereoImage();
  cStereoImage* right = Add(1, true)->GetStereoImage();
  // Sent before the intermediate exists, so the two channels start out different, 70 against the
  // default 100, and the sync has to settle which one wins.
  Send(left, 4096, Word(70));
  mIntermediate.reset(new cStereoImageIntermediate("Stereo Image Input Channel 01 - Intermediate", 0));
  // The builder makes the queued links, and the Drain then delivers the syncs they cause.
  RunBuilder();
  Drain();
  EXPECT_EQ(mIntermediate->GetWidth(), 70) << "the first channel's sync";
  EXPECT_EQ(right->GetWidth(), 70) << "the second follows";
  // The intermediate's numbers are one higher than the objects': 4097 is its width but an object's
  // mode, and 4098 is its mode.
  Subscribe(mIntermediate.get(), 4097);
  Subscribe(mIntermediate.get(), 4098);

  Send(mIntermediate.get(), 4097, Word(30), Other());
  Send(mIntermediate.get(), 4098, Byte(7), Other());
  EXPECT_EQ(left->GetWidth(), 30);
  EXPECT_EQ(right->GetWidth(), 30);
  EXPECT_EQ(left->GetMode(), 7);
  EXPECT_EQ(right->GetMode(), 7);
  EXPECT_EQ(Words(0), Expected(0, false, MS_WIDTH_GAIN_LOOKUP[30], false));
  EXPECT_EQ(Words(1), Expected(MS_WIDTH_GAIN_LOOKUP[30], true, 0, false));

  // The second channel changed directly is put back.
  Send(right, 4096, Word(60));
  // The intermediate answers the second channel's change with the value it holds, so neither 60
  // nor mode 3 spreads to the first channel.
  EXPECT_EQ(right->GetWidth(), 30);
  EXPECT_EQ(mIntermediate->GetWidth(), 30);
  Send(right, 4097, Byte(3));
  EXPECT_EQ(right->GetMode(), 7);

  // The first channel leads: clients hear it.
  Send(left, 4096, Word(45));
  EXPECT_EQ(right->GetWidth(), 45);
  EXPECT_EQ(Received(4097).back().mPayload, Word(45));

  // A mode the objects refuse comes back from the first channel as the mode it holds.
  Send(mIntermediate.get(), 4098, Byte(9), Other());
  EXPECT_EQ(left->GetMode(), 7);
  EXPECT_EQ(right->GetMode(), 7);
  EXPECT_EQ(mIntermediate->GetMode(), 7);

  cTraceCapture traces;
  // A sync to this parameter yields no value and leaves a trace, while width and mode are answered
  // with what the pair now holds.
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4101), tBytes());
  EXPECT_TRUE(traces.Contains("No one should sync to this parameter"));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4097), Word(45));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4098), Byte(7));
}

}  // namespace
