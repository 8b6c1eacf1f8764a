// The PEQ graph: dragging and pinching bands, the response curves against their printed
// values, the combined curve, the grid and its labels, geometry changes, thinning and the
// binding to a band interface.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <array>
#include <cmath>
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>

#include "PEQDriverInterface.h"
#include "PEQQmlBackEnd.h"
#include "QuickPathPainterPath.h"
#include "RegisterTypes.h"
#include "TraceCapture.h"

namespace {

// A band interface holding its values; records what the graph writes.
class cFixtureDriver : public cPEQDriverInterface {
 public:
  cFixtureDriver() : cPEQDriverInterface(nullptr) {}
  GAIN GetBandGain(uint b) override { return mGain[b]; }
  UWORD GetBandFreq(uint b) override { return mFreq[b]; }
  UWORD GetBandQualityFactor(uint b) override { return mWidth[b]; }
  UWORD GetBandFreqRangeMin(uint) override { return 12000; }
  UWORD GetBandFreqRangeMax(uint) override { return 50000; }
  UBYTE GetBandType(uint b) override { return mType[b]; }
  bool GetBandBypassed(uint b) override { return mBypass[b]; }
  bool GetFullyBypassed() override { return mFully; }
  // Counts the write but emits no signal, so a value written by the graph does not come back to it
  // as a change. A test emits the change signals by hand.
  void SetBandGain(uint b, GAIN g) override { mGain[b] = g; ++mWrites; }
  void SetBandFreq(uint b, UWORD f) override { mFreq[b] = f; ++mWrites; }
  void SetBandQualityFactor(uint b, UWORD q) override { mWidth[b] = q; ++mWrites; }
  void SetBandFreqRange(uint, UWORD, UWORD) override {}
  // Type and bypass writes are stored without raising mWrites; the count covers gain, frequency
  // and width only.
  void SetBandType(uint b, UBYTE t) override { mType[b] = t; }
  void SetBandBypassed(uint b, bool v) override { mBypass[b] = v; }
  void SetFullyBypassed(bool v) override { mFully = v; }
  // The accessors index these arrays unchecked, so the band must be 0 to 7.
  std::array<GAIN, 8> mGain{};
  std::array<UWORD, 8> mFreq{};
  std::array<UWORD, 8> mWidth{};
  std::array<UBYTE, 8> mType{};
  std::array<bool, 8> mBypass{};
  bool mFully = false;
  int mWrites = 0;
};

// Gives each test a backend with eight bands in its list and no driver bound. Nothing here runs an
// event loop, so a test calls the recalculations and ticks itself.
class PEQGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i) {
      mBands[i] = new cPEQQmlBand2(&mBackend);
      mBackend.AppendBand(mBands[i]);
    }
  }
  // A band's values as the unit would give them, its curve computed.
  cPEQQmlBand2* Band(int i, nPEQ::eParametricEqType type, UWORD freq, GAIN gain, UWORD width) {
    // The setters come first and RecalculatePath last, so Curve() and the paths match all four
    // values on return.
    cPEQQmlBand2* band = mBands[i];
    band->SetBandType(UBYTE(type));
    band->SetFrequency(freq);
    // The signed gain travels as the bits of an unsigned word, in steps of 1/256 dB: 6 * 256 =
    // 1536 is +6 dB.
    band->SetGain(UWORD(gain));
    band->SetQualityFactor(width);
    band->RecalculatePath();
    return band;
  }
  // The first of several equal maxima wins because the comparison is strict. An empty curve gives
  // 0.
  static int PeakPixel(const std::vector<double>& curve) {
    int best = 0;
    for (int i = 1; i < int(curve.size()); ++i)
      if (curve[size_t(i)] > curve[size_t(best)]) best = i;
    return best;
  }
  // Item y grows downwards, so the smallest y is the highest level the path reaches. A path
  // without elements gives 1e9, which no level check accepts.
  static double LowestY(const QPainterPath& path) {
    double y = 1e9;
    for (int i = 0; i < path.elementCount(); ++i) y = std::min(y, path.elementAt(i).y);
    return y;
  }
  cPEQQmlBackEnd2 mBackend;
  cPEQQmlBand2* mBands[8] = {};
};

TEST_F(PEQGraphTest, StartGeometry) {
  EXPECT_EQ(mBackend.W(), 649);
  EXPECT_EQ(mBackend.H(), 325);
  // The height covers -20 to +20 dB: 325 / 40 = 8.125.
  EXPECT_DOUBLE_EQ(mBackend.PixelsPerDb(), 8.125);
  EXPECT_EQ(mBackend.UMin(), 10699);
  // The word of the right edge is one below the upper limit of a band's default range, 56622, so a
  // drag to the edge is not cut by that range.
  EXPECT_EQ(mBackend.UMax(), 56621);
  // One pixel below the plain half height, 20 * 8.125 = 162.5.
  EXPECT_DOUBLE_EQ(mBackend.zeroYPos(), 163.5);
  EXPECT_DOUBLE_EQ(mBackend.width(), 10.0);
  // A band built without a backend shows the defaults; it has no geometry to place a handle in.
  cPEQQmlBand2 band;
  EXPECT_EQ(band.Frequency(), 10699);
  EXPECT_EQ(band.QualityFactor(), 128);
  EXPECT_EQ(band.FrequencyRangeMaxWord(), 56622);
  EXPECT_DOUBLE_EQ(band.gainRangeMax(), 15.0);
  EXPECT_TRUE(band.addToCombined());
  EXPECT_FALSE(band.bandColour().isValid());
  EXPECT_EQ(band.graphDragPoint(), QPointF(0, 0)) << "no backend";
}

// The pixel maps linearly to the frequency word between UMin and UMax. Pixel 300 gives 10699 + 300
// * 45922 / 649 = 31926.4, truncated to 31926. The height maps to gain as 20 dB less y /
// PixelsPerDb, then is limited to 15 dB either way.
TEST_F(PEQGraphTest, DragGivesTheWordsOfThePixelAndTheGainOfTheHeight) {
  struct sCase {
    nPEQ::eParametricEqType mType;
    int mX, mY;
    UWORD mFreq;
    GAIN mGain;
  };
  const sCase CASES[] = {
      {nPEQ::PEQ_BELL, 0, 163, 10699, 0},          // 20 Hz; y = 163 is 20 - 163/8.125 = -0.06 dB -> -15/256
      {nPEQ::PEQ_BELL, 649, 0, 56621, 3840},       // 20 kHz; +20 dB clamps to +15
      {nPEQ::PEQ_BELL, -50, 162, 10699, 15},       // beyond the left edge; (20 - 19.938) * 256 = 15
      {nPEQ::PEQ_BELL, 2000, 1000, 56621, -3840},  // beyond the right and bottom edges
      {nPEQ::PEQ_LPASS_BUTT_12, 300, 0, 31926, 0x123},  // no gain: kept
  };
  int count = 0;
  for (const sCase& c : CASES) {
    cPEQQmlBand2* band = mBands[0];
    band->SetBandType(UBYTE(c.mType));
    // A start gain of 291, which no other row expects, shows whether the drag wrote the gain or
    // left it.
    band->SetGain(0x123);
    // The spies are created after the setup writes, so they count the signals of the drag alone.
    QSignalSpy freq(band, &cPEQQmlBandBase2::FreqChanged);
    QSignalSpy gain(band, &cPEQQmlBandBase2::GainChanged);
    band->setDragPos(c.mX, c.mY);
    EXPECT_EQ(band->Frequency(), c.mFreq) << "case " << count;
    // Just below the 0 dB height: (20 - 163 / 8.125) * 256 = -15.75, truncated towards zero to
    // -15. The row with y = 162 is its mirror, 15.75 to 15.
    if (c.mY == 163) {
      EXPECT_EQ(band->Gain(), -15) << "case " << count;
    } else {
      EXPECT_EQ(band->Gain(), c.mGain) << "case " << count;
    }
    EXPECT_EQ(freq.count(), 1);
    EXPECT_EQ(gain.count(), 1) << "GainChanged whatever the type";
    EXPECT_TRUE(band->IsDirty());
    ++count;
  }
  // The band's frequency range limits the drag.
  mBands[1]->SetFrequencyRangeMinMax(20000, 40000);
  // Pixel 0 stands for 10699, which the band's range lifts to 20000; pixel 649 stands for 56621
  // and is lowered to 40000.
  mBands[1]->setDragPos(0, 100);
  EXPECT_EQ(mBands[1]->Frequency(), 20000);
  mBands[1]->setDragPos(649, 100);
  EXPECT_EQ(mBands[1]->Frequency(), 40000);
  cPEQQmlBand2 loose;
  loose.setDragPos(100, 100);
  EXPECT_EQ(loose.Frequency(), 10699) << "no backend, no drag";
}

// One unit of delta moves the width word by (128 - 3072) / 50 = -58.88, and a smaller word is a
// wider bell. The result is truncated and held within 128 to 3072: 150 - 58.88 = 91.12 becomes
// 128, and 3050 + 58.88 = 3108.88 becomes 3072.
TEST_F(PEQGraphTest, PinchWidensWithAPositiveDeltaWithinTheWidthRange) {
  const struct {
    UWORD mStart;
    double mDelta;
    UWORD mResult;
  } CASES[] = {
      {1024, 1.0, 965},   // 1024 + (128 - 3072) / 50 = 965.12
      {1024, -1.0, 1082}, // 1082.88 truncated
      {150, 1.0, 128},    // below the minimum
      {3050, -1.0, 3072}, // above the maximum
      {1024, 0.0, 1024},
  };
  for (const auto& c : CASES) {
    mBands[2]->SetQualityFactor(c.mStart);
    // Created after the start value is set, so that write is not counted.
    QSignalSpy changed(mBands[2], &cPEQQmlBandBase2::QualityFactorChanged);
    mBands[2]->setPinchDelta(c.mDelta);
    EXPECT_EQ(mBands[2]->QualityFactor(), c.mResult) << c.mStart << " " << c.mDelta;
    // One signal per pinch, also for a delta of 0 that leaves the word as it was.
    EXPECT_EQ(changed.count(), 1);
  }
  // The backend pinches only the selected band.
  mBands[3]->SetQualityFactor(1024);
  mBands[4]->SetQualityFactor(1024);
  // Bands 3 and 4 start from the same word, so only the selection can make them differ afterwards.
  mBands[4]->setBandSelected(true);
  mBackend.setPinchDelta(1.0);
  EXPECT_EQ(mBands[3]->QualityFactor(), 1024);
  EXPECT_EQ(mBands[4]->QualityFactor(), 965);
}

TEST_F(PEQGraphTest, BellPeaksAtItsPixelWithItsGain) {
  cPEQQmlBand2* band = Band(0, nPEQ::PEQ_BELL, 36706, 6 * 256, 256);
  // The centre lies at (36706 - 10699) * 649 / 45922 = 367.55, and the nearest pixel is 368.
  EXPECT_EQ(PeakPixel(band->Curve()), 368);
  EXPECT_NEAR(band->Curve()[368], 6.0, 0.0001);
  EXPECT_NEAR(band->Curve()[0], 0.0, 0.05);
  // The handle sits on the peak: the rounded centre pixel and the height of the band's own gain.
  EXPECT_EQ(band->graphDragPoint(), QPointF(368, mBackend.YOfLevel(6.0)));
  // Both paths start where they must: the fill at 0 dB, the line at the first point.
  const QPainterPath fill = band->path()->painterPath();
  ASSERT_GT(fill.elementCount(), 3);
  EXPECT_EQ(QPointF(fill.elementAt(0)), QPointF(0, mBackend.YOfLevel(0.0)));
  // Only x is fixed for the line, as its first y is the level of the curve there and not 0 dB.
  EXPECT_EQ(QPointF(band->linePath()->painterPath().elementAt(0)).x(), 0.0);
}

TEST_F(PEQGraphTest, NotchReachesMinus40AtItsCentrePixel) {
  // The centre falls between two pixels, at 367.55, so a notch this narrow would be missed by
  // sampling at pixel positions alone. The curve must therefore take its exact centre value at the
  // nearest pixel.
  cPEQQmlBand2* band = Band(0, nPEQ::PEQ_NOTCH, 36706, 0, 0);
  EXPECT_NEAR(band->Curve()[368], -40.0, 0.0001);
  EXPECT_GT(band->Curve()[367], -3.0) << "its true width is far below one pixel";
  // A width word above 3072 also draws its exact centre.
  cPEQQmlBand2* narrow = Band(1, nPEQ::PEQ_BELL, 36706, 6 * 256, 4000);
  // A tolerance of 1e-9 leaves no room for a sample taken slightly beside the centre, unlike the
  // 0.0001 allowed for the wider bell.
  EXPECT_NEAR(narrow->Curve()[368], 6.0, 1e-9);
}

TEST_F(PEQGraphTest, WidthBelow128DrawsTheWidestBell) {
  // Word 100 is below the smallest width, 128, and must be drawn as if it were 128. The curves are
  // copied, so the second band's calculation cannot touch the first.
  const std::vector<double> wide = Band(0, nPEQ::PEQ_BELL, 30000, 9 * 256, 100)->Curve();
  const std::vector<double> half = Band(1, nPEQ::PEQ_BELL, 30000, 9 * 256, 128)->Curve();  // Q 0.5, k = 2
  // The loop below indexes both vectors with one counter, so a different length must end the test
  // here.
  ASSERT_EQ(wide.size(), half.size());
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_NEAR(wide[i], half[i], 1e-9) << i;
}

// A contour has a fixed depth. Its gain word may hold a value, as the +12 dB here, and must not
// change the curve.
TEST_F(PEQGraphTest, ContoursAreMinus9DbShelvesAtAnyGain) {
  // The low contour is read at the left edge, 368 pixels from its centre, where the shelf has
  // settled to within 0.05 dB.
  const double low = Band(0, nPEQ::PEQ_LOW_CONTOUR, 36706, 0, 256)->Curve()[0];
  EXPECT_NEAR(low, -9.0, 0.05);
  const double lowBoosted = Band(1, nPEQ::PEQ_LOW_CONTOUR, 36706, 12 * 256, 256)->Curve()[0];
  EXPECT_NEAR(lowBoosted, low, 1e-9);
  // Word 20000 puts the centre at pixel 131, which leaves more than 500 pixels for the high shelf
  // to settle before the last point.
  const std::vector<double> high = Band(2, nPEQ::PEQ_HIGH_CONTOUR, 20000, 0, 256)->Curve();
  EXPECT_NEAR(high.back(), -9.0, 0.05);
}

// The sum is taken in dB, so two equal 6 dB bells peak at 12 dB. The check reads the highest point
// of the drawn line.
TEST_F(PEQGraphTest, CombinedCurveSumsTheBandsThatCount) {
  Band(0, nPEQ::PEQ_BELL, 36706, 6 * 256, 256);
  Band(1, nPEQ::PEQ_BELL, 36706, 6 * 256, 256);
  // The timer is not started in this test, so the sum is asked for by hand after each change.
  mBackend.UpdateCombinedCalculation();
  // The tolerance is in pixels: 0.15 / 8.125 is under 0.02 dB.
  EXPECT_NEAR(LowestY(mBackend.combinedPathLine()->painterPath()), mBackend.YOfLevel(12.0), 0.15);
  mBands[1]->setAddToCombined(false);
  mBackend.UpdateCombinedCalculation();
  EXPECT_NEAR(LowestY(mBackend.combinedPathLine()->painterPath()), mBackend.YOfLevel(6.0), 0.15);
  mBands[1]->setAddToCombined(true);
  // Band 0 drops out and band 1 is back in, so the peak must be 6 dB. It would be 12 if the band
  // bypass were ignored, and 0 if the full bypass on the next line counted.
  mBackend.SetBypass(0, true);
  mBackend.SetFullyBypassed(true);  // takes no part in the sum
  mBackend.UpdateCombinedCalculation();
  EXPECT_NEAR(LowestY(mBackend.combinedPathLine()->painterPath()), mBackend.YOfLevel(6.0), 0.15);
  const QPainterPath fill = mBackend.combinedPath()->painterPath();
  EXPECT_EQ(QPointF(fill.elementAt(0)), QPointF(0, mBackend.YOfLevel(0.0)));
}

TEST_F(PEQGraphTest, ScalesAndLabelsOfTheStartGeometry) {
  mBackend.BuildScales();
  QStringList texts;
  for (cPEQScaleText* label : mBackend.ScaleTexts()) texts.append(label->scaleText());
  // Eight frequency labels from left to right, then five gain labels from top to bottom, without
  // signs. The indexes used below depend on this order: 4 is 1k and 8 is the upper 12.
  EXPECT_EQ(texts, (QStringList{"50", "100", "200", "500", "1k", "2k", "5k", "10k", "12", "6", "0", "6", "12"}));
  const QList<cPEQScaleText*>& labels = mBackend.ScaleTexts();
  EXPECT_DOUBLE_EQ(labels[4]->position().x(), mBackend.XOfWord(FreqToUWORD(1000)));
  // With no margin set the frequency labels sit at the full height of the graph.
  EXPECT_DOUBLE_EQ(labels[4]->position().y(), 325.0);
  // The +12 dB level lies at (20 - 12) * 8.125 = 65, and the label half a pixel below it.
  EXPECT_DOUBLE_EQ(labels[8]->position().y(), 65.5);

  const QPainterPath major = mBackend.svgPathDataScaleMajor()->painterPath();
  const QPainterPath minor = mBackend.svgPathDataScaleMinor()->painterPath();
  // Each line is a move and a line-to, two elements, so line n starts at element 2 * n. The
  // element indexes below are worked out this way.
  ASSERT_EQ(major.elementCount(), 2 * (3 + 1));  // 100 Hz, 1 kHz, 10 kHz and 0 dB
  ASSERT_EQ(minor.elementCount(), 2 * (24 + 4));
  // Vertical lines stand on a half pixel, which keeps a line one pixel wide from spreading over
  // two columns.
  EXPECT_DOUBLE_EQ(major.elementAt(0).x, std::trunc(mBackend.XOfWord(FreqToUWORD(100))) + 0.5);
  EXPECT_DOUBLE_EQ(major.elementAt(1).y, 325.0);
  // Element 6 starts the fourth major line, the one for 0 dB; it has the same y as zeroYPos.
  EXPECT_DOUBLE_EQ(major.elementAt(6).y, 163.5);
  // Element 48 is 2 * 24. The line lies at 65 + 1, the same one pixel below its level as the 0 dB
  // line.
  EXPECT_DOUBLE_EQ(minor.elementAt(48).y, 66.0);  // the +12 dB line after the 24 frequency lines
  EXPECT_DOUBLE_EQ(minor.elementAt(0).x, 0.5);

  // Margins move the labels and cut lines left of the gain strip.
  QSignalSpy listChanged(&mBackend, &cPEQQmlBackEnd2::scaleTextListChanged);
  // Each margin change replaces the labels, so they are fetched again through ScaleTexts() below;
  // a label pointer kept from before must not be used.
  mBackend.setYScaleMargin(40);
  mBackend.setXScaleMargin(20);
  EXPECT_GE(listChanged.count(), 2) << "old labels are announced as deleted";
  // The labels move to the middle of the margin strip: 325 - 20 / 2 = 315 here, and 40 / 2 = 20
  // for the x of the gain labels.
  EXPECT_DOUBLE_EQ(mBackend.ScaleTexts()[0]->position().y(), 315.0);
  EXPECT_DOUBLE_EQ(mBackend.ScaleTexts()[8]->position().x(), 20.0);
  // The line at x = 0.5 is one of those left of the 40 pixel strip, so fewer than 28 lines remain.
  EXPECT_LT(mBackend.svgPathDataScaleMinor()->painterPath().elementCount(), 2 * (24 + 4));
}

TEST_F(PEQGraphTest, GeometryFollowsTheItemOnlyWhenAllowed) {
  mBackend.setWidth(800.7);
  mBackend.setHeight(400.2);
  EXPECT_EQ(mBackend.W(), 649) << "size changes not allowed yet";
  // Allowing size changes applies the size stored before. Both sides are truncated, 800.7 to 800
  // and 400.2 to 400, and 400 / 40 gives 10 pixels per dB.
  mBackend.setAllowSizeChanges(true);
  EXPECT_EQ(mBackend.W(), 800);
  EXPECT_EQ(mBackend.H(), 400);
  EXPECT_DOUBLE_EQ(mBackend.PixelsPerDb(), 10.0);
  // One point per pixel with both edges included, so W() + 1.
  EXPECT_EQ(mBands[0]->Curve().size(), 801u);
  EXPECT_TRUE(mBands[0]->IsDirty());
  // Both 0.0 and 0.4 truncate to a size of 0, which is not taken over; the last usable geometry
  // stays. The real size is put back between the steps so that one side is tested at a time.
  for (double zero : {0.0, 0.4}) {
    mBackend.setWidth(zero);
    EXPECT_EQ(mBackend.W(), 800);
    mBackend.setWidth(800.7);
    mBackend.setHeight(zero);
    EXPECT_EQ(mBackend.H(), 400);
    mBackend.setHeight(400.2);
  }
  QSignalSpy width(&mBackend, &cPEQQmlBackEnd2::widthChanged);
  // The sum is a different double, as neighbours near 800 are about 1e-13 apart, so an exact
  // comparison would emit. The relative difference is only about 1.2e-14.
  mBackend.setWidth(800.7 + 1e-11);
  EXPECT_EQ(width.count(), 0) << "equal by relative comparison";
}

TEST_F(PEQGraphTest, GainRangeWritesThatLeaveNoSpanAreRefused) {
  cTraceCapture traces;
  // The minimum is already -20, so this maximum would leave a span of 0, by which pixels per dB
  // would be divided. The next line tries the same from the other end.
  mBackend.setGainRangeMax(-20);
  mBackend.setGainRangeMin(20);
  EXPECT_EQ(mBackend.gainRangeMax(), 20);
  EXPECT_EQ(mBackend.gainRangeMin(), -20);
  EXPECT_EQ(traces.Count("Gain range"), 2);
  mBackend.setGainRangeMax(30);
  EXPECT_EQ(mBackend.gainRangeMax(), 30);
  // A span of 50 dB would give 325 / 50 = 6.5; the scale in use stays at the old 40 dB.
  EXPECT_DOUBLE_EQ(mBackend.PixelsPerDb(), 8.125) << "stored without redrawing";
}

TEST_F(PEQGraphTest, BandIndexOutsideTheListIsRefused) {
  cTraceCapture traces;
  // Index 8 is the first one past the eight bands of the fixture.
  mBackend.SetBandGain(8, 100);
  mBackend.SetBandFreq(9, 100);
  mBackend.SetBandType(8, 2);
  mBackend.SetBypass(8, true);
  EXPECT_EQ(mBackend.GetBandFreq(8), 0);
  // Five refused calls leave five traces. Only two of the four with index 8 have the number
  // directly after the common text, so the last line counts by that text alone.
  EXPECT_EQ(traces.Count("Band index out of range 8"), 2);
  EXPECT_EQ(traces.Count("Band index out of range 9"), 1);
  EXPECT_EQ(traces.Count("Band index out of range"), 5);
}

TEST_F(PEQGraphTest, DriverBindingPullsTheBandsAndCarriesDragsBack) {
  // The driver is a local and goes before mBackend, a member of the fixture. The backend must let
  // go of it then, as ADestroyedInterfaceIsDropped checks.
  cFixtureDriver driver;
  for (int b = 0; b < 8; ++b) {
    // Each band gets values of its own, so a band read from the wrong index shows up. Band 5
    // expects 20000 + 5000, -256 * 5, 300 + 5 and 5 % 4.
    driver.mFreq[size_t(b)] = UWORD(20000 + 1000 * b);
    driver.mGain[size_t(b)] = GAIN(-256 * b);
    driver.mWidth[size_t(b)] = UWORD(300 + b);
    driver.mType[size_t(b)] = UBYTE(b % 4);
  }
  driver.mBypass[3] = true;
  driver.mFully = true;
  QSignalSpy bound(&mBackend, &cPEQQmlBackEnd2::driverChanged);
  mBackend.setDriver(&driver);
  // Binding the same driver again changes nothing and emits nothing.
  mBackend.setDriver(&driver);
  EXPECT_EQ(bound.count(), 1);
  EXPECT_EQ(mBands[5]->Frequency(), 25000);
  EXPECT_EQ(mBands[5]->Gain(), -1280);
  EXPECT_EQ(mBands[5]->QualityFactor(), 305);
  EXPECT_EQ(mBands[5]->GetBandType(), 1);
  EXPECT_EQ(mBands[5]->FrequencyRangeMinWord(), 12000);
  EXPECT_TRUE(mBands[3]->bypassed());
  EXPECT_TRUE(mBackend.fullyBypassed());

  // Values from the interface reach the band.
  emit driver.FreqChanged(2, 33333);
  EXPECT_EQ(mBands[2]->Frequency(), 33333);

  // Before the start nothing goes back; after it a drag is written to the interface.
  mBands[2]->setDragPos(0, 0);
  EXPECT_EQ(driver.mWrites, 0);
  // The start accepts a null object. From here on the bands write to the driver.
  mBackend.setQMLPEQObjectAndStart(nullptr);
  EXPECT_TRUE(mBackend.TimerRunning());
  // The right edge gives 56621, limited to 50000. H() / 2 is the integer 162, which gives 15 as in
  // the drag test.
  mBands[2]->setDragPos(mBackend.W(), mBackend.H() / 2);
  EXPECT_EQ(driver.mFreq[2], 50000) << "the band's own range from the interface";
  EXPECT_EQ(driver.mGain[2], 15);
  mBands[2]->setPinchDelta(1.0);
  EXPECT_EQ(driver.mWidth[2], mBands[2]->QualityFactor());

  // The tick redraws dirty bands and tells their handles.
  mBackend.InternalActionTick();
  mBands[2]->setDragPos(10, 10);
  QSignalSpy handle(mBands[2], &cPEQQmlBandBase2::graphDragPointChanged);
  QSignalSpy other(mBands[6], &cPEQQmlBandBase2::graphDragPointChanged);
  mBackend.InternalActionTick();
  EXPECT_EQ(handle.count(), 1);
  EXPECT_FALSE(mBands[2]->IsDirty());
  // Nothing became dirty since the last tick, so the handle is not announced again.
  mBackend.InternalActionTick();
  EXPECT_EQ(handle.count(), 1);
  EXPECT_EQ(other.count(), 0);
}

TEST_F(PEQGraphTest, ADestroyedInterfaceIsDropped) {
  auto* driver = new cFixtureDriver();
  mBackend.setDriver(driver);
  // Created after the binding, so the one signal counted is that of the driver's deletion.
  QSignalSpy changed(&mBackend, &cPEQQmlBackEnd2::driverChanged);
  delete driver;
  EXPECT_EQ(mBackend.driver(), nullptr);
  EXPECT_EQ(changed.count(), 1);
  mBands[0]->setDragPos(10, 10);  // nothing to write to
}

TEST(GraphThinning, HandMadePointLists) {
  using nGraphPaths::Thin;
  // The first and last points are always kept, so a list of two has nothing to drop.
  const std::vector<QPointF> two = {{0, 0}, {1, 5}};
  EXPECT_EQ(Thin(two), two);
  std::vector<QPointF> straight;
  for (int i = 0; i <= 10; ++i) straight.emplace_back(i, 2.0 * i);
  EXPECT_EQ(Thin(straight), (std::vector<QPointF>{{0, 0}, {10, 20}}));
  // A middle point 0.1 pixel off the line is kept, a hair less is dropped.
  EXPECT_EQ(Thin({{0, 0}, {1, 0.1}, {2, 0}}).size(), 3u);
  EXPECT_EQ(Thin({{0, 0}, {1, 0.0999999}, {2, 0}}).size(), 2u);
  // The limit is 0.1 * 0.1 as doubles give it, slightly above 0.01. Thin compares squared
  // distances, and 0.1 itself must stay on the kept side.
  EXPECT_DOUBLE_EQ(nGraphPaths::THIN_DISTANCE_SQUARED, 0.010000000000000002);
  // The first pass keeps point 2 (a pass looks at pairs); the second removes it.
  const std::vector<QPointF> twoPasses = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  EXPECT_EQ(Thin(twoPasses), (std::vector<QPointF>{{0, 0}, {4, 0}}));
  // A corner stays, the straight runs either side of it go.
  EXPECT_EQ(Thin({{0, 0}, {1, 0}, {2, 0}, {3, 5}, {4, 10}}), (std::vector<QPointF>{{0, 0}, {2, 0}, {4, 10}}));
}

TEST(PathPainterPath, FollowsItsWrapperAndJoinsThePathBeingBuilt) {
  QPainterPathWrapper first(nullptr);
  QPainterPathWrapper second(nullptr);
  QPainterPath line;
  line.moveTo(10, 10);
  line.lineTo(20, 5);
  first.setPainterPath(line);
  QQuickPathPainterPath element;
  QSignalSpy pathChanged(&element, &QQuickPathPainterPath::pathChanged);
  QSignalSpy changed(&element, &QQuickPathElement::changed);
  element.setPath(&first);
  // Setting the wrapper already in use emits nothing.
  element.setPath(&first);
  EXPECT_EQ(pathChanged.count(), 1);
  EXPECT_EQ(element.PainterPath(), line);
  first.setPainterPath(line);
  // The count also covers the two setPath calls above, which report through pathChanged and not
  // through changed.
  EXPECT_EQ(changed.count(), 0) << "the same path again is no change";
  QPainterPath other = line;
  other.lineTo(30, 30);
  first.setPainterPath(other);
  EXPECT_EQ(changed.count(), 1);
  element.setPath(&second);
  // The element now follows the empty second wrapper. A connection left to the first would bring
  // the line back.
  first.setPainterPath(line);
  EXPECT_EQ(element.PainterPath(), QPainterPath()) << "the old wrapper is no longer followed";

  // Gives the element a path directly, past the wrapper.
  element.setPathInternal(line);
  QPainterPath built;
  built.moveTo(0, 0);
  built.lineTo(5, 5);
  // The first point of the added path becomes a line-to, so the outline goes on from (5, 5) to
  // (10, 10). A move-to there would start a separate subpath and split the shape.
  element.addToPath(built, QQuickPathData());
  ASSERT_EQ(built.elementCount(), 4);
  EXPECT_TRUE(built.elementAt(2).isLineTo()) << "joined to the previous element";
  EXPECT_EQ(QPointF(built.elementAt(2)), QPointF(10, 10));
  EXPECT_EQ(QPointF(built.elementAt(3)), QPointF(20, 5));
}

TEST(PEQQmlTypes, AGraphBuildsFromQml) {
  // The types must be registered before the component is loaded, or the import of ZMXStrovel in
  // the text fails.
  RegisterTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import QtQuick.Shapes
import ZMXStrovel
Item {
  width: 649; height: 325
  property var backend: PEQQmlBackEnd {
    bandList: [ PEQQmlBand { type: PEQTypes.PEQ_NOTCH }, PEQQmlBand {} ]
  }
  Shape {
    ShapePath { PathPainterPath { objectName: "combined"; path: backend.combinedPathLine } }
  }
}
)",
                    QUrl());
  // create() returns null when the QML has an error, and errorString then names the line. The
  // object is declared after the engine, so it is destroyed first.
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* backend = qvariant_cast<cPEQQmlBackEnd2*>(root->property("backend"));
  ASSERT_NE(backend, nullptr);
  ASSERT_EQ(backend->Bands().size(), 2);
  EXPECT_EQ(backend->Bands()[0]->GetBandType(), nPEQ::PEQ_NOTCH);
  EXPECT_EQ(backend->Bands()[0]->Backend(), backend);
  // The order matters: start, let a tick draw the bands, then sum them into the combined path that
  // the QML element is bound to.
  backend->setQMLPEQObjectAndStart(nullptr);
  backend->InternalActionTick();
  backend->UpdateCombinedCalculation();
  auto* element = root->findChild<QQuickPathPainterPath*>(QStringLiteral("combined"));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->PainterPath(), backend->combinedPathLine()->painterPath());
  // Rules out that the comparison above passed on two empty paths.
  EXPECT_GE(element->PainterPath().elementCount(), 2);
}

}  // namespace
