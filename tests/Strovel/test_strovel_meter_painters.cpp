// The meter, fader and handle painters, checked offscreen against pictures built from
// their numbers.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <set>

#include "BasicGraphicsFactory.h"
#include "FontManager.h"
#include "TraceCapture.h"

namespace {

using cFactory = cBasicGraphicsFactory;

// Some of the painters draw text labels, so the font manager is initialised before each test.
class MeterPainters : public ::testing::Test {
 protected:
  void SetUp() override { cFontManager::Init(1.0f); }
};

// Rows whose pixel in column x has exactly the scale ink.
std::set<int> InkRows(const QImage& image, int x) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y)
    if (image.pixelColor(x, y) == QColor(0, 0, 0, 128)) rows.insert(y);
  return rows;
}

// Counts any pixel that is not fully transparent, label text included, which makes it the wider
// test of the two.
bool AnyInk(const QImage& image, int y) {
  for (int x = 0; x < image.width(); ++x)
    if (qAlpha(image.pixel(x, y)) != 0) return true;
  return false;
}

// The largest difference in a single channel, alpha included: (188, 173, 120) against (180, 175,
// 120) at equal alpha gives 8.
int ColourDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                   std::abs(a.alpha() - b.alpha())});
}

// Interior pixels against a diagonal gradient built from the given stops.
void ExpectGradient(const QImage& image, const QGradientStops& stops) {
  ASSERT_FALSE(image.isNull());
  QImage reference(image.size(), QImage::Format_ARGB32);
  QLinearGradient gradient(0, 0, image.width(), image.height());
  gradient.setStops(stops);
  // The temporary painter ends with this statement, so the reference is finished before its pixels
  // are read.
  QPainter(&reference).fillRect(reference.rect(), gradient);
  // The outer two pixels on each side are left out, so a border does not disturb the comparison.
  // For 8 x 100 this leaves columns 2 to 5 and rows 2 to 97, with a tolerance of 8 per channel.
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x)
      ASSERT_LE(ColourDistance(image.pixelColor(x, y), reference.pixelColor(x, y)), 8) << x << "," << y;
}

// Exact and over the whole image, edges included, so it also shows that the fill has no border.
void ExpectAll(const QImage& image, const QColor& colour) {
  ASSERT_FALSE(image.isNull());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y), colour) << x << "," << y;
}

}  // namespace

TEST_F(MeterPainters, SectionsAndLevelToPixel) {
  // Sections are the parts between the double asterisks, counted from 0: here "METER_STYLE_DEFAULT
  // Min:", "-7680", " Max:", "4608" and "_ACTIVE". The numbers are therefore at 1 and 3. A section
  // that is missing or not a number reads as 0.
  const QString meter = QStringLiteral("METER_STYLE_DEFAULT Min:**-7680** Max:**4608**_ACTIVE");
  EXPECT_EQ(cFactory::SectionInt(meter, 1), -7680);
  EXPECT_EQ(cFactory::SectionInt(meter, 3), 4608);
  EXPECT_EQ(cFactory::SectionInt(QStringLiteral("METER_STYLE_DEFAULT_ACTIVE"), 1), 0);
  EXPECT_EQ(cFactory::SectionInt(QStringLiteral("A**x1**B**12**"), 1), 0);
  EXPECT_FLOAT_EQ(cFactory::SectionFloat(QStringLiteral("F**1.5**C**40**"), 1), 1.5f);
  EXPECT_FLOAT_EQ(cFactory::SectionFloat(QStringLiteral("F**one**C**40**"), 1), 0.0f);
  struct sCase {
    int height, level, bottom, top, pixels;
  };
  // The result is height * (level - bottom) / (top - bottom), rounded: 100 * 3584 / 10240 = 35,
  // and 100 * (3584 - 4608) / 2560 = -40. Levels outside the range are not clamped to it. The last
  // case would give 65535 times the largest int and has to stop at that int.
  const sCase cases[] = {
      {100, 3584, 0, 10240, 35},      {100, 768, 0, 10240, 8},       // 7.5 rounds away from zero
      {100, 3584, 4608, 7168, -40},   {100, 768, 4608, 7168, -150},  // below the range
      {100, 3584, 0, 0, 0},           {100, -768, 0, 10240, -8},     // empty range (mend); -7.5
      {std::numeric_limits<int>::max(), 32767, -32768, -32767, std::numeric_limits<int>::max()},
  };
  for (const sCase& c : cases)
    EXPECT_EQ(cFactory::LevelToPixel(c.height, c.level, c.bottom, c.top), c.pixels) << c.level << " " << c.bottom;
}

// The bands follow from levels 3584 and 768. For 0 to 10240 they are 35 and 8 pixels of 100, so
// red gives way to yellow around 1 - 0.35 = 0.65, from 0.6 to 0.7, and yellow ends at 1 - 0.08 =
// 0.92. For 4608 to 7168 they are -40 and -150, which puts the stops above 1.
TEST_F(MeterPainters, DefaultGradientBands) {
  // Both stops above 0 are capped at 1: a plain red-to-green bar.
  ExpectGradient(cFactory::MeterGradient::GetPixmap(QSize(8, 100), "METER_STYLE_DEFAULT Min:**4608** Max:**7168**"),
                 {{0, QColor(255, 0, 0)}, {1, QColor(0, 255, 0)}});
  // r = 35, u = 8: red to 0.6, yellow 0.7 to 0.92, green from 1.
  ExpectGradient(cFactory::MeterGradient::GetPixmap(QSize(8, 100), "METER_STYLE_DEFAULT Min:**0** Max:**10240**"),
                 {{0, QColor(255, 0, 0)},
                  {0.6, QColor(255, 0, 0)},
                  {0.7, QColor(255, 255, 0)},
                  {0.92, QColor(255, 255, 0)},
                  {1, QColor(0, 255, 0)}});
}

// The inactive styles use 112 where the active ones use 255, and the fill must be flat right to
// the edges.
TEST_F(MeterPainters, SquareFills) {
  const struct {
    const char* style;
    QColor colour;
  } cases[] = {
      {"SQUARE_GREEN_METER", QColor(0, 255, 0)},
      {"SQUARE_GREEN_METER_INACTIVE", QColor(0, 112, 0)},
      {"SQUARE_RED_METER", QColor(255, 0, 0)},
      {"SQUARE_RED_METER_INACTIVE", QColor(112, 0, 0)},
  };
  for (const auto& c : cases) ExpectAll(cFactory::MeterGradient::GetPixmap(QSize(6, 20), c.style), c.colour);
}

TEST_F(MeterPainters, UnknownStylesAndMissingSections) {
  // Created before the first painter call, so that the messages of the refused styles are
  // captured.
  cTraceCapture trace;
  // A style the painter does not know gives a null image and a trace message that ends with the
  // whole style text, range sections included.
  EXPECT_TRUE(cFactory::MeterGradient::GetPixmap(QSize(8, 100), "TINY_METER Min:**0** Max:**10**").isNull());
  EXPECT_TRUE(trace.Contains(
      "cBasicGraphicsFactory: trying to get a meter gradient for a non meter-type widget! TINY_METER Min:**0** Max:**10**"));
  EXPECT_TRUE(cFactory::GetMeterScale(QSize(8, 100), "PANEL NUMERICAL_SCALE").isNull());
  EXPECT_TRUE(trace.Contains(
      "cBasicGraphicsFactory: trying to get a meter scale for an unrecognised/non meter-type widget! PANEL NUMERICAL_SCALE"));
  // Without sections bottom equals top: drawn, no crash.
  for (const char* style : {"METER_STYLE_DEFAULT_ACTIVE", "METER_STEREO_STYLE_DEFAULT RIGHT _INACTIVE",
                            "SQUARE_THREE_COLOUR_METER", "GR_METER NUMERICAL_SCALE"}) {
    // Each style goes through all three painters, including ones it is not meant for; only the
    // size of the result matters here.
    EXPECT_EQ(cFactory::MeterWithScale::GetPixmap(QSize(8, 100), style).size(), QSize(8, 100)) << style;
    EXPECT_EQ(cFactory::StereoMeterWithScale::GetPixmap(QSize(8, 100), style).size(), QSize(8, 100)) << style;
    EXPECT_EQ(cFactory::MeterNumericalScale::GetPixmap(QSize(8, 100), style).size(), QSize(8, 100)) << style;
  }
  // With an empty range LevelToPixel gives 0, and the bar comes out entirely in the lowest colour.
  ExpectAll(cFactory::SquareThreeColourMeter::GetPixmap(QSize(4, 10), "SQUARE_THREE_COLOUR_METER"),
            QColor(0, 255, 0));
}

// Levels are in 1/256 dB, so the first range spans 17920 units over 100 rows. 0 dB is at 15360 /
// 17920 * 100 = 86, hence row 14 as the middle of the zero mark; -10, -20 and -40 dB give 71, 57
// and 29, hence rows 29, 43 and 71.
TEST_F(MeterPainters, ScaleTicksAndZeroMark) {
  // -60..+10 dB: ticks at -10, -20, -40 only; zero mark rows 13..15 with its middle cut out.
  const QImage wide = cFactory::GetMeterScale(QSize(8, 100), "METER_STYLE_DEFAULT Min:**-15360** Max:**2560**");
  EXPECT_EQ(InkRows(wide, 0), (std::set<int>{13, 14, 15, 29, 43, 71}));
  // Column 3 lies in the gap of the zero mark, so its middle row 14 is missing while the rows
  // above and below remain.
  EXPECT_EQ(InkRows(wide, 3), (std::set<int>{13, 15, 29, 43, 71}));
  // Row 50 lies between the ticks at -20 and -40 dB and must stay transparent, which shows that no
  // tick is drawn for -30 nearby.
  EXPECT_EQ(qAlpha(wide.pixel(3, 50)), 0);
  // -10..+20 dB: zero mark and +10 only.
  const QImage high = cFactory::GetMeterScale(QSize(8, 100), "METER_STYLE_DEFAULT Min:**-2560** Max:**5120**");
  // The range spans 7680 units: 0 dB is at 33 and so at row 67, which leaves rows 66 and 68 in
  // this column, and +10 dB is at 67 and so at row 33.
  EXPECT_EQ(InkRows(high, 3), (std::set<int>{33, 66, 68}));
}

// Two styles at the same narrow width show that the limit depends on the style: the mono one drops
// its numbers and ticks, the stereo one keeps them. At 200 rows 0 dB is at 171, which centres the
// zero mark on row 29.
TEST_F(MeterPainters, NumericalScaleWidthLimits) {
  const QString range = QStringLiteral(" NUMERICAL_SCALE Min:**-15360** Max:**2560**");
  // At width 6 the mono default style keeps only the zero mark (rows 28..30 at height 200).
  const QImage mono = cFactory::GetMeterScale(QSize(6, 200), "METER_STYLE_DEFAULT" + range);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(AnyInk(mono, y), y >= 28 && y <= 30) << y;
  const QImage stereo = cFactory::GetMeterScale(QSize(6, 200), "METER_STEREO_STYLE_DEFAULT" + range);
  EXPECT_TRUE(AnyInk(stereo, 58));  // the -10 dB band below its tick at row 56
}

TEST_F(MeterPainters, HistogramLabelsAndGainReductionTicks) {
  // This range spans 15360 units over 200 rows, so -10 dB is at 167 and -20 dB at 133 from the
  // bottom, which are rows 33 and 67.
  const QImage histogram = cFactory::GetMeterScale(QSize(60, 200), "HISTOGRAM NUMERICAL_SCALE Min:**-15360** Max:**0**");
  for (int y : {33, 67}) {  // the lines at -10 and -20 dB
    EXPECT_EQ(histogram.pixelColor(30, y), QColor(0, 0, 0, 128)) << y;
    // The row below must be clear, so the line does not spread downwards.
    EXPECT_EQ(qAlpha(histogram.pixel(30, y + 1)), 0) << y;
    bool label = false;
    for (int x = 0; x < 14; ++x)
      for (int row = y - 10; row < y + 10; ++row) label = label || qAlpha(histogram.pixel(x, row)) != 0;
    EXPECT_TRUE(label) << y;
  }
  // -10 dB at 200 rows: p = 143. Normal: tick row 56, band from row 58.
  const QString range = QStringLiteral(" NUMERICAL_SCALE Min:**-15360** Max:**2560**");
  // 200 - 143 = 57 is the row everything hangs on: the tick is one above it, the band starts one
  // below it, and the rows on either side of the tick stay empty.
  const QImage normal = cFactory::GetMeterScale(QSize(20, 200), "METER_STYLE_DEFAULT" + range);
  EXPECT_EQ(InkRows(normal, 0).count(56), 1u);
  EXPECT_FALSE(AnyInk(normal, 55));
  EXPECT_FALSE(AnyInk(normal, 57));
  EXPECT_TRUE(AnyInk(normal, 58));
  // Gain reduction: l = 56, band ends at row 55, tick row 57 below it.
  const QImage reduction = cFactory::GetMeterScale(QSize(20, 200), "GR_METER" + range);
  EXPECT_EQ(InkRows(reduction, 0).count(57), 1u);
  EXPECT_FALSE(AnyInk(reduction, 56));
  EXPECT_FALSE(AnyInk(reduction, 58));
  EXPECT_TRUE(AnyInk(reduction, 55));
}

// Level 768 in -10240 to 2560 is 11008 / 12800 * 100 = 86 pixels high, which leaves 14 rows, 0 to
// 13, for yellow. Level 3584 is above this maximum, so no red appears. In the last range 3584 is
// 88 high, which leaves rows 0 to 11 for red.
TEST_F(MeterPainters, ThreeColourBands) {
  // The colours are compared exactly, so the inactive yellow has to be given as 111 and 112 rather
  // than as two equal values.
  const struct {
    const char* style;
    QColor yellow, green;
  } cases[] = {
      {"SQUARE_THREE_COLOUR_METER Min:**-10240** Max:**2560**", QColor(255, 255, 0), QColor(0, 255, 0)},
      {"SQUARE_THREE_COLOUR_METER_INACTIVE Min:**-10240** Max:**2560**", QColor(111, 112, 0), QColor(0, 112, 0)},
  };
  for (const auto& c : cases) {
    const QImage image = cFactory::MeterGradient::GetPixmap(QSize(10, 100), c.style);
    // Asserted before the loops, because reading a pixel outside a smaller image would be invalid.
    ASSERT_EQ(image.size(), QSize(10, 100));
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(image.pixelColor(x, y), y <= 13 ? c.yellow : c.green) << c.style << y;
  }
  // The red band: max 5120 at 100 rows for 12800 gives b = 100 - 12, so rows 0..11.
  const QImage red = cFactory::SquareThreeColourMeter::GetPixmap(QSize(4, 100), "S Min:**-7680** Max:**5120**");
  EXPECT_EQ(red.pixelColor(0, 11), QColor(255, 0, 0));
  EXPECT_EQ(red.pixelColor(0, 12), QColor(255, 255, 0));
}

TEST_F(MeterPainters, NumericalScaleLabels) {
  // The first and last column with ink in rows top to bottom - 1. Without any ink the result is
  // (width, -1), so a limit on one side alone does not prove that something was drawn.
  const auto inkColumns = [](const QImage& image, int top, int bottom) {
    int left = image.width(), right = -1;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return std::make_pair(left, right);
  };
  const QImage right = cFactory::MeterNumericalScale::GetPixmap(QSize(40, 128), "METER_SCALE Min:**-10240** Max:**2560**");
  // "0" sits in rows 21..30; "-10" starts at row 46.
  EXPECT_FALSE(AnyInk(right, 16));
  // 0 dB is at 10240 / 12800 * 128 = 102, which is row 26 and the middle of the label. This check
  // also makes sure that there is ink for the column limits below.
  EXPECT_TRUE(AnyInk(right, 26));
  EXPECT_FALSE(AnyInk(right, 38));
  // Rows 16 to 37 hold only the "0". Without LEFT in the style it sits at the left edge, within
  // the first 12 of 40 columns.
  EXPECT_LT(inkColumns(right, 16, 38).second, 12);
  const QImage left =
      cFactory::MeterNumericalScale::GetPixmap(QSize(40, 128), "METER_SCALE LEFT Min:**-10240** Max:**2560**");
  // With LEFT the label moves to the other edge, beyond column 28.
  EXPECT_GT(inkColumns(left, 16, 38).first, 28);
}

// Both halves are cut from a picture one pixel wider than themselves, so for a width of 6 the left
// half is columns 0 to 5 of 7 and the right half columns 1 to 6.
TEST_F(MeterPainters, StereoPlatesAndBarsCrop) {
  const QImage plate = cFactory::MeterBorderedBackground::GetPixmap(QSize(7, 50), QString());
  for (const char* style : {" RIGHT ", " LEFT ", "RIGHT"}) {
    // Only RIGHT with a space on both sides selects the right half. A bare "RIGHT" gets the left
    // crop, as LEFT does.
    const int shift = QString(style) == " RIGHT " ? 1 : 0;
    const QImage half = cFactory::StereoMeterBorderedBackground::GetPixmap(QSize(6, 50), style);
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(half.pixel(x, y), plate.pixel(x + shift, y)) << style << x << "," << y;
  }
  const QString range = QStringLiteral("Min:**0** Max:**10240** ");
  const QImage bar = cFactory::MeterGradient::GetPixmap(QSize(7, 50), "METER_STEREO_STYLE_DEFAULT" + range);
  const QImage leftHalf = cFactory::StereoMeterGradient::GetPixmap(QSize(6, 50), "METER_STEREO_STYLE_DEFAULT LEFT " + range);
  // Here RIGHT runs straight into "Min:" without a space, so it is not recognised and the result
  // must equal the left half.
  const QImage joined = cFactory::StereoMeterGradient::GetPixmap(QSize(6, 50), "METER_STEREO_STYLE_DEFAULT RIGHT" + range);
  const QImage rightHalf = cFactory::StereoMeterGradient::GetPixmap(QSize(6, 50), "METER_STEREO_STYLE_DEFAULT RIGHT " + range);
  EXPECT_EQ(leftHalf, bar.copy(0, 0, 6, 50));
  EXPECT_EQ(joined, leftHalf);
  // QImage compares pixel content here, so the crop has to match in every pixel.
  EXPECT_EQ(rightHalf, bar.copy(1, 0, 6, 50));
}

TEST_F(MeterPainters, FaderBackground) {
  ExpectAll(cFactory::FaderBackground::GetPixmap(QSize(60, 200), "FADER_STYLE_EDITOR_FADER_BACKGROUND**1**x**40**"),
            QColor(0, 0, 0));
  const QImage scale =
      cFactory::FaderBackground::GetPixmap(QSize(100, 300), "FADER_STYLE_EDITOR_FADER_BACKGROUND_SCALE**1**x**40**");
  // Counts the pixels that are not black. Without this count the limits inside the loop would also
  // hold for a picture with no scale at all.
  int white = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 100; ++x) {
      const QColor colour = scale.pixelColor(x, y);
      ASSERT_EQ(colour.alpha(), 255);
      if (colour != QColor(0, 0, 0)) {
        // The minor ticks lie at 20 + 2 * 260 / 7, 20 + 4 * 260 / 7 and 20 + 6 * 260 / 7, which
        // round to 94, 169 and 243. One row on either side is allowed for smoothed edges.
        ++white;
        // The minor ticks run from 48e to the advance of "-40" plus 12e, which is wider
        // than 55e in this font; everything else stays left of 55e.
        const bool minorRow = std::abs(y - 94) <= 1 || std::abs(y - 169) <= 1 || std::abs(y - 243) <= 1;
        ASSERT_LE(x, minorRow ? 99 : 55) << y;
      }
    }
  EXPECT_GT(white, 100);
  // The major tick at y10 = 20 reaches x = 55; the minor tick at 20 + 2 * 260 / 7 starts at 48.
  EXPECT_GT(scale.pixelColor(50, 20).red(), 100);
  EXPECT_GT(scale.pixelColor(50, 94).red(), 100);
  // Column 40 is left of where the minor tick starts, so it must stay close to black.
  EXPECT_LT(scale.pixelColor(40, 94).red(), 30);
}

// The active handle is an open ring, so its centre is transparent; the inactive one is a filled
// disc with an opaque centre. Corner pixels lie outside the round shape and stay clear.
TEST_F(MeterPainters, HandleRingAndLampDisc) {
  const QImage ring = cFactory::ListSelectionHandle::GetPixmap(QSize(24, 24), "LIST_SELECTION_HANDLE");
  EXPECT_EQ(qAlpha(ring.pixel(11, 11)), 0);
  EXPECT_EQ(ring.pixelColor(1, 11), QColor(140, 197, 64));
  EXPECT_EQ(qAlpha(ring.pixel(23, 23)), 0);
  const QImage disc = cFactory::ListSelectionHandle::GetPixmap(QSize(24, 24), "LIST_SELECTION_HANDLE_INACTIVE");
  EXPECT_EQ(qAlpha(disc.pixel(11, 11)), 255);
  // A small tolerance is allowed here, while the ring and the lamps are compared exactly.
  EXPECT_LE(ColourDistance(disc.pixelColor(11, 11), QColor(188, 173, 120)), 10);

  EXPECT_EQ(cFactory::LampDisc::GetPixmap(QSize(20, 20), "LAMP").pixelColor(10, 10), QColor(189, 189, 189));
  const QImage dark = cFactory::LampDisc::GetPixmap(QSize(20, 20), "LAMP_OFF");
  EXPECT_EQ(dark.pixelColor(10, 10), QColor(90, 90, 90));
  EXPECT_EQ(qAlpha(dark.pixel(0, 0)), 0);
}

#include "GraphicsFactoryInterface.h"
#include "QMLFactoryImageProvider.h"

namespace {

using tCache = cGraphicsFactoryInterface<cBasicGraphicsFactory>;

// What the provider must hand out for an id: the cache's image of that element.
template <class Element>
QImage FromCache(QSize size, const char* style) {
  // As a template, this gives one plain function per element with the same signature, so that the
  // test's table can hold a pointer for each case.
  return tCache::Instance().GetCachedImage<Element>(size, QString::fromLatin1(style));
}

}  // namespace

// A QImage copy shares its cacheKey with the original, while a separately drawn picture has
// another one even if its pixels are equal. Equal keys therefore prove that the provider hands out
// the image stored in the cache, under the expected element and style.
TEST_F(MeterPainters, ProviderDrawsTheMeterRulesThroughTheCache) {
  cQMLFactoryImageProvider provider;
  const QSize size(10, 120);
  struct sCase {
    const char* id;
    QImage (*cached)(QSize, const char*);
    const char* style;
  };
  // For the bordered background the element name is a prefix of the id, and only the rest is the
  // style. The other ids are used whole as the style. ICON_SAVE is expected to come from the blank
  // canvas element.
  const sCase cases[] = {
      {"METER_BORDERED_BACKGROUNDMETER_STYLE_DEFAULT", &FromCache<cFactory::MeterBorderedBackground>,
       "METER_STYLE_DEFAULT"},
      {"PEAK_HOLD_METER Min:**0** Max:**10240**", &FromCache<cFactory::MeterGradient>,
       "PEAK_HOLD_METER Min:**0** Max:**10240**"},
      {"METER_STYLE_DEFAULT", &FromCache<cFactory::MeterWithScale>, "METER_STYLE_DEFAULT"},
      {"METER_STEREO_STYLE_DEFAULT LEFT Min:**-7680** Max:**4608** ", &FromCache<cFactory::StereoMeterWithScale>,
       "METER_STEREO_STYLE_DEFAULT LEFT Min:**-7680** Max:**4608** "},
      {"METER_SCALE Min:**-10240** Max:**2560**", &FromCache<cFactory::MeterNumericalScale>,
       "METER_SCALE Min:**-10240** Max:**2560**"},
      {"LIST_SELECTION_HANDLE*DISABLED", &FromCache<cFactory::ListSelectionHandle>, "LIST_SELECTION_HANDLE*DISABLED"},
      {"FADER_STYLE_EDITOR_FADER_BACKGROUND", &FromCache<cFactory::FaderBackground>,
       "FADER_STYLE_EDITOR_FADER_BACKGROUND"},
      {"ICON_SAVE", &FromCache<tCache::cBlankCanvas>, "ICON_SAVE"},
  };
  for (const sCase& c : cases) {
    QSize served;
    const QImage first = provider.requestImage(QString::fromLatin1(c.id), &served, size);
    ASSERT_FALSE(first.isNull()) << c.id;
    EXPECT_EQ(served, size) << c.id;
    // The second request is the stored image, not a new drawing.
    EXPECT_EQ(provider.requestImage(QString::fromLatin1(c.id), &served, size).cacheKey(), first.cacheKey()) << c.id;
    // Asks the cache directly with the expected element and style. Had the provider chosen another
    // element or cut the id differently, this would fetch a different image.
    EXPECT_EQ(c.cached(size, c.style).cacheKey(), first.cacheKey()) << c.id;
  }
  // The plate and the meter with the same size and style keep their own images.
  QSize served;
  const QImage plate = provider.requestImage("METER_BORDERED_BACKGROUNDMETER_STYLE_DEFAULT", &served, size);
  const QImage meter = provider.requestImage("METER_STYLE_DEFAULT", &served, size);
  EXPECT_NE(plate.cacheKey(), meter.cacheKey());
  // The pixels are compared as well as the keys, so the two must really be different drawings and
  // not one picture stored twice.
  EXPECT_NE(plate, meter);
}
