// Level meters of the widget set: the bar's strips and painting, the level mapping, the
// artwork each kind asks the graphics factory for, margins and style sheets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "BasicGraphicsFactory.h"
#include "FontManager.h"
#include "GraphicsFactoryInterface.h"
#include "MeterWidget.h"
#include "TraceCapture.h"

namespace {

// Exercises level meters from the bare bar up to the full widget with its artwork. The bar helper
// installs two flat colours, so that a grabbed image tells lit rows from unlit ones, and signal
// spies catch the strips to be repainted. Level mapping is checked both on meters that have been
// set up and through static functions that need no meter. For artwork, a log hooks the shared
// graphics cache and records which styles and sizes Setup() asks for, so tests compare the request
// text instead of pixels. Sizes are set before Setup() wherever pixels or geometry are compared.
class cTestBar : public cBasicMeterWidget {
 public:
  using cBasicMeterWidget::cBasicMeterWidget;
  // Both pictures take the bar's size at this moment, so callers resize() first.
  void Set(const QColor& unlit, const QColor& lit, int alignment, bool fromStart) {
    mUnlitPixmap = QPixmap(size());
    mUnlitPixmap.fill(unlit);
    mLitPixmap = QPixmap(size());
    mLitPixmap.fill(lit);
    mAlignment = alignment;
    mFillFromStart = fromStart;
    // A bar that is off paints only the unlit picture, so no level or peak would show while this
    // flag is set.
    mMeterOff = false;
  }
};

class cTestMeter : public cMeterWidget {
 public:
  using cMeterWidget::cMeterWidget;
  // Only stores the name and rebuilds nothing, so it has to come before Setup() for the requested
  // styles to carry it.
  void SetStyleName(const QString& name) { mStyleName = name; }
  float PixelsPerUnit() const { return mPixelsPerUnit; }
};

// Every style the graphics factory is asked for while alive.
class cRequestLog {
 public:
  cRequestLog() { Cache().SetRequestHook(&cRequestLog::Record, this); }
  // The cache is a shared instance and would go on calling Record() with a dead object. This
  // clears the hook without restoring an earlier one, so two logs must not be alive together; the
  // tests give each its own scope.
  ~cRequestLog() { Cache().SetRequestHook(nullptr, nullptr); }
  // Filled in step with mSizes: entry i of both lists belongs to the same request.
  QStringList mStyles;
  QList<QSize> mSizes;
  bool Has(const QString& style) const { return mStyles.contains(style); }

 private:
  static cGraphicsFactoryInterface<cBasicGraphicsFactory>& Cache() {
    return cGraphicsFactoryInterface<cBasicGraphicsFactory>::Instance();
  }
  static void Record(void* context, QSize size, const QString& style) {
    auto* self = static_cast<cRequestLog*>(context);
    self->mStyles << style;
    self->mSizes << size;
  }
};

// The scale painters need the font table.
class cFontsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { cFontManager::Init(1.0f); }
};
// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// environment and deletes it.
const auto* const gFonts = ::testing::AddGlobalTestEnvironment(new cFontsEnvironment);

QRect Strip(const QSignalSpy& spy, int i) { return spy.at(i).at(0).toRect(); }

const QColor UNLIT(10, 20, 30);
const QColor LIT(200, 100, 50);

}  // namespace

// Filling from the start, a vertical bar counts from the bottom: level 30 of 100 lights rows 70 to
// 99, and peak 50 is the single row 100 - 50 = 50.
TEST(MeterBar, PaintsLevelAndPeakRows) {
  cTestBar bar;
  bar.resize(10, 100);
  bar.Set(UNLIT, LIT, cBasicMeterWidget::eVertical, true);
  bar.SetLevelAndPeakInPixels(30, 50);
  const QImage image = bar.grab().toImage();
  for (int y = 0; y < 100; ++y) {
    const QColor expected = (y >= 70 || y == 50) ? LIT : UNLIT;
    EXPECT_EQ(QColor(image.pixel(5, y)), expected) << "row " << y;
  }
}

TEST(MeterBar, PaintsEveryPlacement) {
  // Level 30 and peak 80 on a 100 x 100 bar: a lit and an unlit position along the bar
  // (y when vertical, x when horizontal) and where the peak line lands.
  const struct {
    int alignment;
    bool fromStart;
    // Bars filled from the bottom or the right are mirrored, so peak 80 lands at 100 - 80 = 20;
    // filled from the top or the left it lands at 80 itself.
    int lit, unlit, peak;
  } cases[] = {{cBasicMeterWidget::eVertical, true, 80, 10, 20},
               {cBasicMeterWidget::eVertical, false, 10, 75, 80},
               {cBasicMeterWidget::eHorizontal, true, 10, 75, 80},
               {cBasicMeterWidget::eHorizontal, false, 80, 10, 20}};
  for (const auto& c : cases) {
    cTestBar bar;
    bar.resize(100, 100);
    bar.Set(UNLIT, LIT, c.alignment, c.fromStart);
    bar.SetLevelAndPeakInPixels(30, 80);
    const QImage image = bar.grab().toImage();
    // Samples the middle of the other axis, so p is a row on a vertical bar and a column on a
    // horizontal one.
    const auto at = [&](int p) {
      return QColor(c.alignment == cBasicMeterWidget::eVertical ? image.pixel(50, p) : image.pixel(p, 50));
    };
    EXPECT_EQ(at(c.lit), LIT) << c.alignment << c.fromStart;
    EXPECT_EQ(at(c.unlit), UNLIT) << c.alignment << c.fromStart;
    EXPECT_EQ(at(c.peak), LIT) << c.alignment << c.fromStart;
    EXPECT_EQ(at(c.peak + 1), UNLIT) << c.alignment << c.fromStart;  // one pixel wide
  }
  // A peak equal to the level draws no line; a meter switched off shows only the unlit picture.
  cTestBar bar;
  bar.resize(10, 100);
  bar.Set(UNLIT, LIT, cBasicMeterWidget::eVertical, true);
  bar.SetLevelAndPeakInPixels(30, 30);
  // Level 30 has row 70 as its topmost lit row, so row 69 just above it must stay unlit.
  EXPECT_EQ(QColor(bar.grab().toImage().pixel(5, 69)), UNLIT);
  cMeterWidget meter;
  meter.resize(12, 102);
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QImage blue(4, 4, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  const sMeterImages images{blue, red, QImage(), QImage()};
  meter.Setup(-20, 0, 0, &images, 0);
  meter.SetLevelAndPeak(0, 0);
  // The level is already at the ceiling, so it is the off state that keeps this row blue.
  EXPECT_EQ(meter.Bar()->grab().toImage().pixelColor(5, 90), QColor(Qt::blue));
  meter.SetMeterOn(true);
  EXPECT_EQ(meter.Bar()->grab().toImage().pixelColor(5, 90), QColor(Qt::red));
}

TEST(MeterBar, RepaintsOnlyTheChangedStrip) {
  cTestBar bar;
  bar.resize(10, 100);
  bar.Set(UNLIT, LIT, cBasicMeterWidget::eVertical, true);
  QSignalSpy hidden(&bar, &cBasicMeterWidget::UpdateThisRect);
  // The level is stored although nothing is repainted: the first strip after show() starts from
  // it.
  bar.SetLevelInPixels(30);
  EXPECT_EQ(hidden.count(), 0);  // not visible: no strip
  bar.show();
  QSignalSpy spy(&bar, &cBasicMeterWidget::UpdateThisRect);
  bar.SetLevelInPixels(40);
  ASSERT_EQ(spy.count(), 1);
  // A QRect made from two points includes both, so this is rows 60 to 70: 100 - 40 for the new
  // level, 100 - 30 for the old.
  EXPECT_EQ(Strip(spy, 0), QRect(QPoint(0, 60), QPoint(9, 70)));
  bar.SetLevelInPixels(40);
  EXPECT_EQ(spy.count(), 1);  // unchanged
  bar.SetLevelAndPeakInPixels(35, 45);
  ASSERT_EQ(spy.count(), 2);
  // One strip covers both changes. The peak spans rows 100 - 45 = 55 to 100 - 0 = 100, hence 46
  // rows, and the level's rows 60 to 65 lie inside.
  EXPECT_EQ(Strip(spy, 1), QRect(0, 55, 10, 46));  // peak 0 -> 45, level 40 -> 35

  cTestBar wide;
  wide.resize(100, 8);
  wide.Set(UNLIT, LIT, cBasicMeterWidget::eHorizontal, true);
  wide.show();
  QSignalSpy wideSpy(&wide, &cBasicMeterWidget::UpdateThisRect);
  wide.SetLevelInPixels(25);
  ASSERT_EQ(wideSpy.count(), 1);
  EXPECT_EQ(Strip(wideSpy, 0), QRect(QPoint(0, 0), QPoint(25, 7)));

  // Filling from the far end the old and the new peak lines are repainted as well.
  cTestBar reversed;
  reversed.resize(10, 100);
  reversed.Set(UNLIT, LIT, cBasicMeterWidget::eVertical, false);
  reversed.show();
  QSignalSpy reversedSpy(&reversed, &cBasicMeterWidget::UpdateThisRect);
  reversed.SetLevelAndPeakInPixels(10, 20);
  reversed.SetLevelAndPeakInPixels(10, 30);
  ASSERT_EQ(reversedSpy.count(), 2);
  // A larger strip would pass too; what counts is that rows 20 to 30, holding the old and the new
  // peak line, are in it.
  EXPECT_TRUE(Strip(reversedSpy, 1).contains(QRect(0, 20, 10, 11)));
}

TEST(MeterBar, UnknownAlignmentTracesAndRepaintsAll) {
  cTraceCapture traces;
  cTestBar bar;
  bar.resize(10, 100);
  // 5 is neither alignment. The bar then measures and paints like a vertical one, with level 30
  // lighting row 80, but a change repaints all of it.
  bar.Set(UNLIT, LIT, 5, true);
  bar.show();
  EXPECT_EQ(bar.GetMaxPixels(), 100);
  QSignalSpy spy(&bar, &cBasicMeterWidget::UpdateThisRect);
  bar.SetLevelInPixels(30);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(Strip(spy, 0), QRect(0, 0, 10, 100));
  const QImage image = bar.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(5, 80)), LIT);
  EXPECT_TRUE(traces.Contains("Unhandled Alignment: 5"));
}

TEST(MeterMapping, LinearAndSteppedLevels) {
  cTestMeter meter;
  meter.resize(12, 128);
  meter.Setup(-10240, 2560, 3, nullptr, 0);  // margin 0
  ASSERT_EQ(meter.MaxPixels(), 128);
  const struct {
    // 128 rows over 12800 units make 0.01 pixels per unit: -2560 is 7680 units above the floor,
    // 76.8 pixels, cut to 76. Levels outside the range stop at 0 or 128.
    int level, pixels;
  } linear[] = {{-2560, 76}, {-32767, 0}, {3000, 128}, {-10240, 0}, {2560, 128}};
  for (const auto& c : linear) {
    meter.SetLevelAndPeak(c.level, c.level);
    EXPECT_EQ(meter.Bar()->LevelPixels(), c.pixels) << c.level;
    EXPECT_EQ(meter.Bar()->PeakPixels(), c.pixels) << c.level;
  }
  EXPECT_EQ(meter.MeterLevel(), 2560);

  cTestMeter stepped;
  stepped.resize(12, 18);
  stepped.Setup(-10240, 2560, 3, nullptr, 0);
  static const qint16 thresholds[] = {-5120, -2560, 0};
  stepped.SetStepped(3, thresholds, cBasicMeterWidget::eVertical);
  const struct {
    // Each step is 18 / 3 = 6 pixels, and a level lights one step per threshold passed: -3000 is
    // above -5120 only and gives 6, -100 is above two and gives 12.
    int level, pixels;
  } steps[] = {{-3000, 6}, {500, 18}, {-6000, 0}, {-100, 12}};
  for (const auto& c : steps) {
    stepped.SetLevelAndPeak(c.level, 0);
    EXPECT_EQ(stepped.Bar()->LevelPixels(), c.pixels) << c.level;
  }

  cTraceCapture traces;
  // A step count of zero is refused as a whole: the alignment stays vertical and the earlier three
  // steps still map -3000 to 6.
  stepped.SetStepped(0, thresholds, cBasicMeterWidget::eHorizontal);
  EXPECT_TRUE(traces.Contains("SetStepped needs at least one step"));
  EXPECT_EQ(stepped.Bar()->Alignment(), cBasicMeterWidget::eVertical);
  stepped.SetLevelAndPeak(-3000, 0);
  EXPECT_EQ(stepped.Bar()->LevelPixels(), 6);
}

TEST(MeterMapping, StatelessOperations) {
  EXPECT_EQ(cMeterWidget::LevelToPixelsFloor(-2560, 0.01f, -10240), 76);
  // One unit below the floor is -0.5 pixels; rounding down gives -1, where cutting toward zero
  // would give 0.
  EXPECT_EQ(cMeterWidget::LevelToPixelsFloor(-10241, 0.5f, -10240), -1);
  EXPECT_FLOAT_EQ(cMeterWidget::LevelToPixelsF(-2560, 0.01f, -10240), 76.8f);
  // Above the ceiling the result is the maximum cut to whole pixels, 128.7 to 128, while a level
  // in range keeps its fraction.
  EXPECT_FLOAT_EQ(cMeterWidget::LevelToPixelsClamped(3000, 0.01f, -10240, 2560, 128.7f), 128.0f);
  EXPECT_FLOAT_EQ(cMeterWidget::LevelToPixelsClamped(-20000, 0.01f, -10240, 2560, 128.0f), 0.0f);
  EXPECT_FLOAT_EQ(cMeterWidget::LevelToPixelsClamped(-2560, 0.01f, -10240, 2560, 128.0f), 76.8f);
  // The way back divides by the scale and adds the floor: 76.5 / 0.5 = 153, then 153 - 100 = 53.
  EXPECT_EQ(cMeterWidget::PixelsToLevelCeil(76.5f, 0.5f, -100), 53);
}

TEST(MeterWidget, SpecialKindsScaleSettersAndNames) {
  for (int kind : {0, 4, 10, 14, 1, 5, 13}) {
    cTraceCapture traces;
    cMeterWidget meter;
    meter.Setup(-20, 0, kind, nullptr, 0);
    const bool special = kind == 0 || kind == 4 || kind == 10 || kind == 14;
    EXPECT_EQ(meter.IsSpecialMeterType(), special) << kind;
  }
  cMeterWidget meter;
  QSignalSpy before(&meter, &cMeterWidget::RequestPixmapUpdate);
  meter.SetHideScale(true);  // not set up: stored, no rebuild
  EXPECT_EQ(before.count(), 0);
  EXPECT_FALSE(meter.ShowScale());
  meter.SetHideScale(false);
  meter.Setup(-20, 0, 0, nullptr, 0);
  QSignalSpy spy(&meter, &cMeterWidget::RequestPixmapUpdate);
  meter.SetHideScale(true);
  // Repeating a value asks for no rebuild, and neither does SetActive(true) on a meter that is
  // active from the start.
  meter.SetHideScale(true);
  EXPECT_EQ(spy.count(), 1);
  meter.SetActive(true);
  EXPECT_EQ(spy.count(), 1);
  meter.SetActive(false);
  EXPECT_EQ(spy.count(), 2);

  // Only the meter's own name loses the leading m; the bar keeps the full name behind its prefix.
  meter.SetObjectName("mInputMeter");
  EXPECT_EQ(meter.objectName(), QStringLiteral("InputMeter"));
  EXPECT_EQ(meter.Bar()->objectName(), QStringLiteral("BasicMeterWidget:mInputMeter"));
  EXPECT_EQ(meter.minimumSizeHint(), QSize(5, 3));
  meter.SetChannel(0);
  EXPECT_EQ(meter.sizeHint(), QSize(2, 3));

  cTraceCapture traces;
  cMeterWidget fresh;
  fresh.SetScale();
  fresh.SetChannel(1);
  // Both calls need a meter that is set up and trace the same message, hence two.
  EXPECT_EQ(traces.Count("SetScale() on cMeterWidget before Setup() (did you call SetStereo()?)"), 2);
}

TEST(MeterArtwork, LabelsAndIdsByKind) {
  {
    cRequestLog log;
    cTestMeter meter;
    meter.resize(12, 102);
    meter.Setup(-20, 0, 3, nullptr, 10);
    // The last Setup() argument shifts both labels: -20 + 10 = -10 and 0 + 10 = 10.
    EXPECT_TRUE(log.Has(QStringLiteral("GR_METER Mono Min:**-10** Max:**10** ACTIVE_LINE_SCALE"))) << log.mStyles.join('|').toStdString();
    EXPECT_TRUE(log.Has(QStringLiteral("GR_METER Mono Min:**-10** Max:**10** INACTIVE_LINE_SCALE")));
    EXPECT_TRUE(log.Has(QStringLiteral("GR_METER")));  // the background
  }
  {
    cRequestLog log;
    cTestMeter meter;
    meter.resize(12, 102);
    meter.SetActive(false);
    meter.Setup(-20, 0, 2, nullptr, 10);
    // An inactive meter puts GREY_ before the style, and on this kind 2 meter the offset of 10
    // leaves the labels at -20 and 0.
    EXPECT_TRUE(log.Has(QStringLiteral("GREY_GR_METER Mono Min:**-20** Max:**0** ACTIVE_LINE_SCALE")));
  }
  for (bool hidden : {true, false}) {
    cRequestLog log;
    cTestMeter meter;
    meter.resize(12, 102);
    meter.SetChannel(1);
    meter.SetHideScale(hidden);
    meter.SetNumericalScale(true);
    meter.Setup(-6000, 1000, 0, nullptr, 0);
    const QString text = QStringLiteral("METER_STEREO_STYLE_DEFAULT RIGHT Min:**-6000** Max:**1000** ");
    EXPECT_TRUE(log.Has(text));
    // Hiding wins over the numerical scale, so the hidden case ends in plain ACTIVE.
    const QString active = hidden ? QStringLiteral("ACTIVE") : QStringLiteral("ACTIVE_NUMERICAL_SCALE");
    EXPECT_TRUE(log.Has(text + active)) << hidden;
    // IN in front turns the ending into INACTIVE, the request for the unlit picture.
    EXPECT_TRUE(log.Has(text + QStringLiteral("IN") + active)) << hidden;
  }
  // These kinds show no scale even when it is not hidden, so none of their requests may name one.
  for (int kind : {4, 5, 6, 7, 8, 10, 11, 12, 13}) {
    cRequestLog log;
    cTestMeter meter;
    meter.resize(12, 102);
    meter.SetHideScale(false);
    meter.Setup(-20, 0, kind, nullptr, 0);
    EXPECT_FALSE(meter.ShowScale()) << kind;
    for (const QString& style : log.mStyles) EXPECT_FALSE(style.contains(QStringLiteral("_SCALE"))) << kind;
  }
  {
    cTraceCapture traces;
    cRequestLog log;
    cTestMeter meter;
    meter.resize(12, 102);
    // Kind 14 traces a message and falls back to the default style, with labels shifted by 5 to
    // -15 and 5.
    meter.Setup(-20, 0, 14, nullptr, 5);
    EXPECT_TRUE(traces.Contains("Meter graphics NYI"));
    EXPECT_TRUE(log.Has(QStringLiteral("METER_STYLE_DEFAULT Mono Min:**-15** Max:**5** ACTIVE_LINE_SCALE")));
  }
  {
    cRequestLog log;
    cTestMeter meter;
    // This name replaces SQUARE_THREE_COLOUR_METER, which kind 4 asks for otherwise.
    meter.SetStyleName(QStringLiteral("SQUARE_GREEN_METER"));
    meter.resize(12, 102);
    meter.Setup(-20, 0, 4, nullptr, 0);
    EXPECT_TRUE(log.Has(QStringLiteral("SQUARE_GREEN_METER Mono Min:**-20** Max:**0** ACTIVE")));
  }
}

TEST(MeterArtwork, HorizontalBarAsksSwappedAndShowsRotated) {
  cRequestLog log;
  cTestMeter meter;
  meter.resize(80, 12);
  meter.SetBarAlignment(cBasicMeterWidget::eHorizontal);
  meter.Setup(-20, 0, 6, nullptr, 0);  // margin 0: the bar is 80 x 12
  const QString lit = QStringLiteral("SQUARE_GREEN_METER Mono Min:**-20** Max:**0** ACTIVE");
  const int i = log.mStyles.indexOf(lit);
  ASSERT_GE(i, 0);
  // The request is for an upright 12 x 80 picture, which is then turned to fit the 80 x 12 bar.
  EXPECT_EQ(log.mSizes.at(i), QSize(12, 80));
  EXPECT_EQ(meter.Bar()->LitPixmap().size(), QSize(80, 12));
  EXPECT_EQ(meter.MaxPixels(), 80);
}

TEST(MeterArtwork, MarginsAndStyleSheets) {
  QImage opaque(4, 4, QImage::Format_RGB32);
  opaque.fill(Qt::red);
  QImage alpha(4, 4, QImage::Format_ARGB32);
  alpha.fill(Qt::transparent);
  const sMeterImages opaqueImages{opaque, opaque, QImage(), QImage()};
  // One picture with an alpha channel is enough to drop both style sheets and the opaque paint
  // attribute.
  const sMeterImages alphaImages{opaque, opaque, QImage(), alpha};
  const QString sheet = QStringLiteral("background-color: rgb(77, 77, 79);");
  const struct {
    int kind;
    const sMeterImages* images;
    int margin;
    bool barSheet, meterSheet;
  } cases[] = {{0, nullptr, 1, true, false},
               {11, nullptr, 1, true, false},
               {7, nullptr, 0, true, true},
               {0, &opaqueImages, 0, true, true},
               {0, &alphaImages, 0, false, false}};
  for (const auto& c : cases) {
    cMeterWidget meter;
    meter.resize(12, 102);
    meter.Setup(-20, 0, c.kind, c.images, 0);
    EXPECT_EQ(meter.BarMargin(), c.margin) << c.kind;
    EXPECT_EQ(meter.Bar()->styleSheet() == sheet, c.barSheet) << c.kind;
    EXPECT_EQ(meter.Bar()->testAttribute(Qt::WA_OpaquePaintEvent), c.barSheet) << c.kind;
    EXPECT_EQ(meter.styleSheet() == sheet, c.meterSheet) << c.kind;
    // With margin 1 the bar is 10 x 100 at (1, 1); with margin 0 it fills the meter.
    EXPECT_EQ(meter.Bar()->geometry(), QRect(c.margin, c.margin, 12 - 2 * c.margin, 102 - 2 * c.margin));
    if (c.images != nullptr) {
      EXPECT_EQ(meter.Bar()->LitPixmap().size(), meter.Bar()->size());
      EXPECT_EQ(meter.Bar()->LitPixmap().toImage().pixelColor(2, 2), QColor(Qt::red));
    }
  }
}

TEST(MeterArtwork, ThreeColourBandRows) {
  cTestMeter meter;
  meter.resize(12, 120);
  meter.Setup(-10240, 5120, 4, nullptr, 0);  // kind 4: margin 0, bar 12 x 120
  meter.SetMeterOn(true);
  const int H = meter.Bar()->height();
  ASSERT_EQ(H, 120);
  const float x = float(H) / float(5120 + 10240);
  // Gives a height above the bottom edge. With x = 120 / 15360, level 3584 lies 12 rows below the
  // top, giving 108, and level 768 lies 34 below, giving 86.
  const auto row = [&](int level) { return qBound(0, H - int(std::trunc(float(5120 - level) * x)), H); };
  const int b = row(3584);
  const int f = row(768);
  // Counted from the top, rows 0 to 11 are red, 12 to 33 yellow (108 - 86 = 22 rows) and 34 to 119
  // green.
  const int redEnd = H - b, yellowEnd = redEnd + (b - f);
  // A full level lights all rows, and a peak equal to it adds no line.
  meter.SetLevelAndPeak(5120, 5120);
  const QImage full = meter.Bar()->grab().toImage();
  const QColor red = full.pixelColor(5, 0);
  const QColor yellow = full.pixelColor(5, redEnd);
  const QColor green = full.pixelColor(5, H - 1);
  EXPECT_NE(red, yellow);
  EXPECT_NE(yellow, green);
  for (int y = 0; y < H; ++y) {
    const QColor expected = y < redEnd ? red : y < yellowEnd ? yellow : green;
    EXPECT_EQ(full.pixelColor(5, y), expected) << "row " << y;
  }
  // At a middle level the rows above it show the inactive colours.
  meter.SetLevelAndPeak(-3840, -3840);
  // 6400 units above the floor times 120 / 15360 is 50 pixels, so rows 0 to 69 are unlit and 70 to
  // 119 lit.
  const int L = meter.Bar()->LevelPixels();
  ASSERT_EQ(L, int(std::trunc(float(-3840 + 10240) * (float(H) / 15360.0f))));
  const QImage middle = meter.Bar()->grab().toImage();
  const QImage unlit = cBasicGraphicsFactory::MeterGradient::GetPixmap(
      QSize(12, H), QStringLiteral("SQUARE_THREE_COLOUR_METER Mono Min:**-10240** Max:**5120** INACTIVE"));
  for (int y = 0; y < H; ++y) {
    const QColor expected = y < H - L ? unlit.pixelColor(5, y) : full.pixelColor(5, y);
    EXPECT_EQ(middle.pixelColor(5, y), expected) << "row " << y;
  }
}
