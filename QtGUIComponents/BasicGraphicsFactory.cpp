/*
 * Paints the pictures of the user interface's widgets (meters and their scales, buttons, lamps,
 * faders, tabs and list parts), each into a fresh transparent QImage of the requested size. A
 * style string picks the variant: its prefix and the words in it choose shapes and colours, and
 * the numbers between its "**" separators give a meter's level range or a fader's measures. The
 * larger pictures are layered from smaller ones: a meter with scale puts GetMeterScale over
 * MeterGradient, and the stereo drawers cut their halves from wider mono pictures. A null image
 * means an unusable size or, in several drawers, an unknown style, so code that layers pictures
 * has to allow for it.
 */
#include "BasicGraphicsFactory.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "DrawingUtility.h"
#include "FontManager.h"
#include "UISettings.h"
#include "Trace.h"

namespace {

const QColor TRANSPARENT(0, 0, 0, 0);
const QColor BLACK(0, 0, 0);
const QColor WHITE(255, 255, 255);
const QColor DIMMED(90, 90, 90);
// Half transparent, so the colours of a meter bar still show through the scale painted over it.
const QColor SCALE_INK(0, 0, 0, 128);
const QColor METER_RED(255, 0, 0);
const QColor METER_YELLOW(255, 255, 0);
const QColor METER_GREEN(0, 255, 0);
const QColor INACTIVE_RED(112, 0, 0);
const QColor INACTIVE_YELLOW(111, 112, 0);
const QColor INACTIVE_GREEN(0, 112, 0);

// Indices handed to cFontManager::ScaledFont; they have to follow the order of the fonts there.
const int INDEX_FONT8W75 = 7;
const int INDEX_FONT24 = 29;

// A case-sensitive substring test, so the word "ACTIVE" is also found inside "INACTIVE". Code that
// tells the two apart has to ask for INACTIVE first.
bool Has(const QString& style, const char* word) { return style.contains(QLatin1String(word)); }
bool Starts(const QString& style, const char* word) { return style.startsWith(QLatin1String(word)); }
bool Inactive(const QString& style) { return Has(style, "INACTIVE"); }

// The width is in image pixels. An outline lies half on each side of its path, which is why many
// rectangles below are inset by half the pen's width.
QPen SolidPen(const QColor& colour, double width) {
  return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Sections count from 0, the style's name. In "METER_STYLE_DEFAULT**-15360**x**5120" section 1 is
// "-15360" and section 3 is "5120". A section past the end comes back as an empty string, which
// the number readers turn into 0.
QString Section(const QString& style, int section) {
  return style.split(QStringLiteral("**")).value(section);
}

// The scale levels in 1/256 dB and their labels.
struct sScaleLevel {
  int level;
  const char* label;
};
// Labels carry no sign, so 2560 (+10 dB) and -2560 (-10 dB) both read "10". Level 0 is absent
// because GetMeterScale draws its own mark for it.
const sScaleLevel SCALE_LEVELS[] = {{2560, "10"}, {-2560, "10"}, {-5120, "20"}, {-10240, "40"}, {-15360, "60"}};

}  // namespace

// A missing or non-numeric section reads as 0, so a style without a range gives bottom and top
// both 0, which the meter code handles as an empty range. Values have to fit 16 bits, which at
// 1/256 dB is about -128 to +128 dB.
qint16 cBasicGraphicsFactory::SectionInt(const QString& style, int section) {
  bool ok = false;
  const int value = Section(style, section).toInt(&ok);
  return ok ? static_cast<qint16>(value) : qint16(0);
}

// Follows the same rule as SectionInt: text that is not a number gives 0.
float cBasicGraphicsFactory::SectionFloat(const QString& style, int section) {
  bool ok = false;
  const float value = Section(style, section).toFloat(&ok);
  return ok ? value : 0.0f;
}

// Converting a NaN or an out-of-range floating value to int is undefined in C++, so both are
// settled before the cast: NaN becomes 0, and the rest stops at the int limits.
int cBasicGraphicsFactory::ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Gives the distance from the meter's lower edge, not a y coordinate, so callers subtract it from
// the height. With height 200, bottom -10240 and top 5120, level 0 gives 200 * 10240 / 15360 =
// 133.3, rounded to 133. Levels outside the range give results below 0 or above the height. An
// empty range returns 0 instead of dividing by zero.
int cBasicGraphicsFactory::LevelToPixel(int height, int level, int bottom, int top) {
  if (top == bottom) return 0;
  const float pixels = float(height) * float(level - bottom) / float(top - bottom);
  return ClampToInt(std::round(pixels));
}

QImage cBasicGraphicsFactory::NewImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  // QImage leaves its pixels uninitialised, so the fill is needed before anything translucent is
  // painted. An empty size or a failed allocation gives a null image, which callers test for
  // because a QPainter cannot open on it.
  if (!image.isNull()) image.fill(TRANSPARENT);
  return image;
}

// Paints a meter's bar at full deflection. Plain colour styles are answered first. The others
// choose a gradient by prefix and share the painting at the end.
QImage cBasicGraphicsFactory::MeterGradient::GetPixmap(QSize size, QString style) {
  if (Starts(style, "SQUARE_THREE_COLOUR_METER")) return SquareThreeColourMeter::GetPixmap(size, style);
  const bool inactive = Inactive(style);
  if (Starts(style, "SQUARE_GREEN_METER") || Starts(style, "SQUARE_RED_METER")) {
    QImage image = NewImage(size);
    if (Starts(style, "SQUARE_GREEN_METER"))
      image.fill(inactive ? INACTIVE_GREEN : METER_GREEN);
    else
      image.fill(inactive ? INACTIVE_RED : METER_RED);
    return image;
  }
  const int W = size.width();
  const int H = size.height();
  const int bottom = SectionInt(style, 1);
  const int top = SectionInt(style, 3);
  // Runs from the top left corner to the bottom right, so position 0 is the loud end of the bar
  // and the colours change slightly across its width.
  QLinearGradient gradient(0, 0, W, H);
  const auto withAlpha = [](int r, int g, int b, int a) { return QColor(r, g, b, a); };
  if (Starts(style, "METER_STYLE_DEFAULT") || Starts(style, "METER_STEREO_STYLE_DEFAULT")) {
    const int a = inactive ? 60 : 255;
    const float r = float(LevelToPixel(H, 3584, bottom, top));
    const float u = float(LevelToPixel(H, 768, bottom, top));
    const float J = 1.0f - r / float(H);
    const float I = 1.0f - u / float(H);
    // Positions are capped at 1 only; one below 0 is left out, as the toolkit would
    // ignore it (with a warning).
    const auto stop = [&gradient](float position, const QColor& colour) {
      if (position >= 0.0f) gradient.setColorAt(double(std::min(position, 1.0f)), colour);
    };
    gradient.setColorAt(0, withAlpha(255, 0, 0, a));
    stop(J - 0.05f, withAlpha(255, 0, 0, a));
    stop(J + 0.05f, withAlpha(255, 255, 0, a));
    stop(I, withAlpha(255, 255, 0, a));
    stop(I + 0.1f, withAlpha(0, 255, 0, a));
    // Set last on purpose: a stop capped at 1 shares this position, and setColorAt replaces the
    // earlier colour there, so the lower end stays green.
    gradient.setColorAt(1, withAlpha(0, 255, 0, a));
  } else if (Starts(style, "HISTOGRAM") || Starts(style, "GR_METER")) {
    const int a = inactive ? 90 : 255;
    gradient.setColorAt(0, withAlpha(180, 0, 0, a));
    gradient.setColorAt(1, withAlpha(255, 0, 0, a));
  } else if (Starts(style, "GREY_METER") || Starts(style, "GREY_GR_METER") || Starts(style, "GREY_HISTOGRAM")) {
    const int a = inactive ? 90 : 255;
    gradient.setColorAt(0, withAlpha(90, 90, 90, a));
    gradient.setColorAt(1, withAlpha(120, 120, 120, a));
  } else if (Starts(style, "PEAK_HOLD_METER")) {
    const int a = inactive ? 60 : 255;
    gradient.setColorAt(0, withAlpha(255, 190, 150, a));
    gradient.setColorAt(1, withAlpha(255, 255, 20, a));
  } else if (Starts(style, "PEAK_HOLD_PEAK_BAND_METER")) {
    const int a = inactive ? 60 : 255;
    gradient.setColorAt(0, withAlpha(255, 80, 80, a));
    gradient.setColorAt(1, withAlpha(255, 100, 80, a));
  } else {
    ERR_TRACE("cBasicGraphicsFactory: trying to get a meter gradient for a non meter-type widget! %s",
              style.toUtf8().constData());
    // The null image lets MeterWithScale and the stereo drawers leave the bar out and still return
    // a picture.
    return QImage();
  }
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  if (inactive) image.fill(DIMMED);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  QPainterPath path;
  // The path lies half a pixel outside the image, so the one-pixel outline falls beyond the
  // straight edges and shows only around the rounded corners.
  path.addRoundedRect(QRectF(-0.5, -0.5, W + 1, H + 1), 2, 2);
  // Black goes under the gradient because inactive styles use a low alpha: at 60 of 255 the
  // colours come out as dark shades, not as a tint of whatever lies behind the widget.
  painter.fillPath(path, BLACK);
  painter.fillPath(path, gradient);
  painter.strokePath(path, SolidPen(BLACK, 1.0));
  return image;
}

// Collects the marks in one path and fills it once with translucent ink, so overlapping shapes do
// not darken each other. Without NUMERICAL_SCALE in the style it draws plain lines; with it, the
// prefix selects labelled ticks or the histogram's form.
QImage cBasicGraphicsFactory::GetMeterScale(QSize size, const QString& style) {
  const int W = size.width();
  const int H = size.height();
  const int bottom = SectionInt(style, 1);
  const int top = SectionInt(style, 3);
  // Range tests in 1/256 dB: the dB comparison without rounding.
  const auto inside = [bottom, top](int level) { return top > level && bottom < level; };
  QPainterPath path;
  // With the odd-even rule a shape inside another becomes a hole. The zero mark and the cut-out
  // label text depend on this.
  path.setFillRule(Qt::OddEvenFill);
  if (inside(0)) {
    const int z = LevelToPixel(H, 0, bottom, top);
    // A bar three pixels high with a one-pixel slot inside it leaves a thin frame, and its open
    // middle row is level 0.
    path.addRect(0, H - z - 1, W, 3);
    path.addRect(1, H - z, W - 2, 1);
  }
  if (!Has(style, "NUMERICAL_SCALE")) {
    for (const sScaleLevel& tick : SCALE_LEVELS)
      if (inside(tick.level)) path.addRect(0, H - LevelToPixel(H, tick.level, bottom, top), W, 1);
  } else if (Starts(style, "METER_STYLE_DEFAULT") || Starts(style, "METER_STEREO_STYLE_DEFAULT") ||
             Starts(style, "GREY_METER") || Starts(style, "GREY_GR_METER") || Starts(style, "GR_METER")) {
    const int minimumWidth = Starts(style, "METER_STEREO_STYLE_DEFAULT") ? 5 : 7;
    const bool gainReduction = Starts(style, "GR_METER") || Starts(style, "GREY_GR_METER");
    // On a narrower meter the labelled ticks are left out and the zero mark remains. For stereo
    // styles the width tested is that of both halves together, as StereoMeterScale passes double
    // its own.
    if (W >= minimumWidth) {
      for (const sScaleLevel& tick : SCALE_LEVELS)
        if (inside(tick.level))
          AddScaleTick(size, LevelToPixel(H, tick.level, bottom, top), QString::fromLatin1(tick.label), gainReduction,
                       path);
    }
  } else if (Starts(style, "HISTOGRAM") || Starts(style, "GREY_HISTOGRAM")) {
    // These two labels skip the range test. Where the range does not contain the level, the mark
    // falls outside the image and is clipped.
    AddHistogramScaleLabel(size, LevelToPixel(H, -2560, bottom, top), QStringLiteral("10"), path);
    AddHistogramScaleLabel(size, LevelToPixel(H, -5120, bottom, top), QStringLiteral("20"), path);
  } else {
    ERR_TRACE("cBasicGraphicsFactory: trying to get a meter scale for an unrecognised/non meter-type widget! %s",
              style.toUtf8().constData());
    return QImage();
  }
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(path, SCALE_INK);
  return image;
}

// Adds a thin line, an open row and a solid band holding the label, whose letters are cut out by
// the path's odd-even fill. The open row marks the level. For gain reduction the order is
// mirrored, with the band above the row.
void cBasicGraphicsFactory::AddScaleTick(QSize size, int pixels, const QString& label, bool gainReduction,
                                         QPainterPath& path) {
  sScaledFont& scaled = cFontManager::Instance()->ScaledFont(INDEX_FONT8W75);
  // Has to come before mHeight, mAscent and mDescent are read below.
  scaled.EnsureMetrics();
  const int W = size.width();
  const int advance = QFontMetrics(scaled.mFont).horizontalAdvance(label);
  const int x = W / 2 - advance / 2;
  if (!gainReduction) {
    // With height 200 and pixels 50, y is 150: the line takes row 149, row 150 stays open and the
    // band starts at 151. The gain reduction branch has l at 149, so its band ends above row 149
    // and its line is row 150.
    const int y = size.height() - pixels;
    path.addRect(0, y - 1, W, 1);
    path.addRect(0, y + 1, W, scaled.mHeight + 2);
    path.addText(QPointF(x, y + scaled.mAscent + 2), scaled.mFont, label);
  } else {
    const int l = size.height() - pixels - 1;
    path.addRect(0, l - (scaled.mHeight + 2), W, scaled.mHeight + 2);
    path.addText(QPointF(x, l - (scaled.mDescent + 2)), scaled.mFont, label);
    path.addRect(0, l + 1, W, 1);
  }
}

// Writes the label at both edges and joins them with a line that starts 16 pixels in from each
// side, leaving room for the text.
void cBasicGraphicsFactory::AddHistogramScaleLabel(QSize size, int pixels, const QString& label, QPainterPath& path) {
  sScaledFont& scaled = cFontManager::Instance()->ScaledFont(INDEX_FONT8W75);
  scaled.EnsureMetrics();
  const int W = size.width();
  const int y = size.height() - pixels;
  // Drops the baseline so that the text's middle sits on the line: with height 10 and descent 2
  // the baseline is 3 pixels below it.
  const int f = scaled.mHeight / 2 - scaled.mDescent;
  path.addText(QPointF(2, y + f), scaled.mFont, label);
  path.addText(QPointF(W - 14, y + f), scaled.mFont, label);
  path.addRect(16, y, W - 32, 1);
}

// The scale goes on after the bar, as its ink is meant to darken the bar's colours. Either layer
// may be null for an unknown style; what remains is then the other layer or a transparent picture.
QImage cBasicGraphicsFactory::MeterWithScale::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const QImage bar = MeterGradient::GetPixmap(size, style);
  const QImage scale = GetMeterScale(size, style);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  if (!bar.isNull()) painter.drawImage(0, 0, bar);
  if (!scale.isNull()) painter.drawImage(0, 0, scale);
  return image;
}

// Paints one half of a stereo pair from a bar one pixel wider than the half, and lets the column
// at the seam fall outside. At width 10 the bar has 11 columns: the left half shows 0 to 9 and the
// right half, shifted by -1, shows 1 to 10. The rounded corners on the inner side are thus trimmed
// where the halves meet.
QImage cBasicGraphicsFactory::StereoMeterGradient::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  if (Inactive(style)) image.fill(DIMMED);
  const int x = Has(style, " RIGHT ") ? -1 : 0;
  const QSize wider(size.width() + 1, size.height());
  const QImage bar = MeterGradient::GetPixmap(wider, style);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  if (!bar.isNull()) painter.drawImage(QRect(QPoint(x, 0), wider), bar);
  return image;
}

QImage cBasicGraphicsFactory::StereoMeterScale::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  // The scale is made for both halves at once and then cut, so a centred label runs across the
  // seam, half on each meter. Both halves need the same height and range for the parts to line up.
  const QImage full = GetMeterScale(QSize(2 * size.width(), size.height()), style);
  const int c = Has(style, " RIGHT ") ? size.width() : 0;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  if (!full.isNull()) painter.drawImage(QRect(QPoint(0, 0), size), full, QRect(QPoint(c, 0), size));
  return image;
}

QImage cBasicGraphicsFactory::StereoMeterWithScale::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // No null test is needed: with a usable size both calls return an image of that size, at worst
  // without its bar or its marks.
  painter.drawImage(0, 0, StereoMeterGradient::GetPixmap(size, style));
  painter.drawImage(0, 0, StereoMeterScale::GetPixmap(size, style));
  return image;
}

QImage cBasicGraphicsFactory::MeterBorderedBackground::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  QPainterPath path;
  // The inset of half a pixel centres the one-pixel outline on the outermost pixels, which keeps
  // it sharp and inside the image.
  path.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 2, 2);
  painter.fillPath(path, BLACK);
  painter.strokePath(path, SolidPen(BLACK, 1.0));
  return image;
}

// Uses the same extra column and shift as StereoMeterGradient, so the bar and its background are
// trimmed alike at the seam.
QImage cBasicGraphicsFactory::StereoMeterBorderedBackground::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const QSize wider(size.width() + 1, size.height());
  const int x = Has(style, " RIGHT ") ? -1 : 0;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.drawImage(QRect(QPoint(x, 0), wider), MeterBorderedBackground::GetPixmap(wider, style));
  return image;
}

QImage cBasicGraphicsFactory::MeterNumericalScale::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  const int min = SectionInt(style, 1);
  const int max = SectionInt(style, 3);
  // An empty range would divide by zero below, so it yields a transparent image without labels.
  if (image.isNull() || min == max) return image;
  const int W = size.width();
  const int H = size.height();
  const float g = float(H) / float(max - min);
  const sTextStyle& text = cFontManager::Instance()->mStyleGrey;
  QPainter painter(&image);
  painter.setFont(text.mFont->mFont);
  painter.setPen(WHITE);
  // A scale standing to the left of its meter aligns its text right, towards the meter.
  const Qt::Alignment align = Has(style, "LEFT") ? Qt::AlignRight : Qt::AlignLeft;
  static const sScaleLevel LABELS[] = {{2560, "+10"}, {0, "0"}, {-2560, "-10"}, {-5120, "-20"}};
  for (const sScaleLevel& label : LABELS) {
    // The 5 centres the ten-pixel text box on the level. With H 200 and a range of -10240 to 5120,
    // level 0 is 133 pixels up, so y is 200 - 133 - 5 = 62. Levels outside the range are clipped
    // by the image.
    const int y = H - ClampToInt(std::round(float(label.level - min) * g)) - 5;
    painter.drawText(QRect(0, y, W, 10), int(align | Qt::AlignVCenter), QString::fromLatin1(label.label));
  }
  return image;
}

QImage cBasicGraphicsFactory::SquareThreeColourMeter::GetPixmap(QSize size, QString style) {
  const bool inactive = Inactive(style);
  const QColor& red = inactive ? INACTIVE_RED : METER_RED;
  const QColor& yellow = inactive ? INACTIVE_YELLOW : METER_YELLOW;
  const QColor& green = inactive ? INACTIVE_GREEN : METER_GREEN;
  const int min = SectionInt(style, 1);
  const int max = SectionInt(style, 3);
  const int H = size.height();
  // With no range the band heights are all 0, so the whole meter takes the fill colour, green.
  if (min == max) return PaintColourBands(size, green, yellow, red, 0, 0, 0, 0);
  const float x = float(H) / float(max - min);
  // Gives a level's height above the lower edge, held between 0 and H. If max lies below the level
  // the result is H, and the band above that level has no rows.
  const auto row = [H, max, x](int level) {
    return qBound(0, H - ClampToInt(std::trunc(float(max - level) * x)), H);
  };
  const int b = row(3584);
  const int f = row(768);
  // With H 200 and a range of -15360 to 5120, b is 185 and f is 158: red gets the top 15 rows,
  // yellow the 27 from row 15, and green the 158 from row 42. The three heights add up to H.
  return PaintColourBands(size, green, yellow, red, H - b, H - f, b - f, f);
}

QImage cBasicGraphicsFactory::PaintColourBands(QSize size, const QColor& fill, const QColor& middle,
                                               const QColor& top, int topHeight, int bottomStart, int middleHeight,
                                               int bottomHeight) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  // Covers the whole image first, so a row that no band reaches still has the fill colour.
  image.fill(fill);
  const int W = size.width();
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillRect(QRect(0, 0, W, topHeight), top);
  painter.fillRect(QRect(0, topHeight, W, middleHeight), middle);
  painter.fillRect(QRect(0, bottomStart, W, bottomHeight), fill);
  return image;
}

QImage cBasicGraphicsFactory::ListSelectionHandle::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.setPen(SolidPen(QColor(140, 197, 64), 2.0));
  // The inactive handle is the filled one; otherwise only the green ring is drawn.
  if (Inactive(style)) {
    QLinearGradient gradient(W / 2, 0, W / 2, H);
    gradient.setColorAt(0, QColor(245, 215, 110));
    gradient.setColorAt(1, QColor(130, 130, 130));
    painter.setBrush(gradient);
  } else {
    painter.setBrush(Qt::NoBrush);
  }
  painter.drawEllipse(QRectF(1, 1, W - 4, H - 4));
  return image;
}

QImage cBasicGraphicsFactory::LampDisc::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Has(style, "OFF") ? DIMMED : QColor(189, 189, 189));
  painter.drawEllipse(QRectF(0, 0, size.width(), size.height()));
  return image;
}

QImage cBasicGraphicsFactory::FaderBackground::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  image.fill(BLACK);
  // Styles other than an editor fader with a scale get plain black.
  if (!Starts(style, "FADER_STYLE_EDITOR_FADER") || !Has(style, "SCALE")) return image;
  const double e = SectionFloat(style, 1);
  const double c = SectionFloat(style, 3);
  // A copy, because the pixel size set below must not change the font manager's own entry.
  QFont font = cFontManager::Instance()->ScaledFont(INDEX_FONT24).mFont;
  int h = ClampToInt(std::trunc(32.0 * e));
  // QFont accepts only pixel sizes above 0. A missing or tiny factor therefore falls back to 10.
  if (h < 1) h = 10;
  font.setPixelSize(h);
  const QFontMetrics metrics(font);
  const int a10 = metrics.horizontalAdvance(QStringLiteral("10"));
  const int a0 = metrics.horizontalAdvance(QStringLiteral("0"));
  const int a20 = metrics.horizontalAdvance(QStringLiteral("-20"));
  const int a40 = metrics.horizontalAdvance(QStringLiteral("-40"));
  // The scale keeps half of c free at each end and divides the rest into seven equal steps of 10
  // dB. With height 380 and c 30, v is 15 and a step is 50, so 10 stands at 15, 0 at 65, -20 at
  // 165 and -40 at 265.
  const double v = c * 0.5;
  const double d = size.height() - c;
  const double y10 = v, y0 = v + d / 7, y20 = v + 3 * d / 7, y40 = v + 5 * d / 7;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(font);
  painter.setPen(WHITE);
  const int align = int(Qt::AlignRight | Qt::AlignVCenter);
  painter.drawText(QRectF(0, y10 - h, a10, 2.0 * h), align, QStringLiteral("10"));
  painter.drawText(QRectF(0, y0 - h, a10, 2.0 * h), align, QStringLiteral("0"));
  painter.drawText(QRectF(0, y20 - h, a20, 2.0 * h), align, QStringLiteral("-20"));
  painter.drawText(QRectF(0, y40 - h, a40, 2.0 * h), align, QStringLiteral("-40"));
  const double end = 55 * e;
  painter.drawLine(QPointF(a10 + 5 * e, y10), QPointF(end, y10));
  painter.drawLine(QPointF((a10 + a0) / 2 + 5 * e, y0), QPointF(end, y0));
  painter.drawLine(QPointF(a20 + 5 * e, y20), QPointF(end, y20));
  painter.drawLine(QPointF(a40 + 5 * e, y40), QPointF(end, y40));
  // The shorter lines fill the steps without a label: -10, -30 and -50 dB.
  for (int k : {2, 4, 6}) {
    const double y = v + k * d / 7;
    painter.drawLine(QPointF(a40 + 12 * e, y), QPointF(48 * e, y));
  }
  return image;
}

namespace {

const QColor DARK_FILL(30, 30, 30);
const QColor LIGHT_GREY(209, 211, 212);
const QColor ACCENT_BLUE(68, 108, 179);
const QColor ARROW_BLUE(40, 170, 225);
const QColor GLOSS_TOP(255, 255, 255, 180);
const QColor GLOSS_BOTTOM(255, 255, 255, 90);
const QColor VEIL(50, 50, 50, 180);
const QColor GLOW_ORANGE(247, 173, 52);

const char* const PAN_GLOW_PICTURE = "://Buttons/PanGlow.png";

// The returned array is a temporary that lives to the end of the full expression, so its
// constData() may be used inside a trace call but not kept.
QByteArray Utf8(const QString& style) { return style.toUtf8(); }

QPainterPath RoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The tab and title-bar shape: top-right and bottom-left corners take radius b.
QPainterPath TitleBarPath(const QRectF& rect, double a, double b) {
  QPainterPath path;
  cDrawingUtility::BuildRoundedRectPath(path, rect, a, b, false, true, false, true);
  return path;
}

// The lamp of the LED and the radio button: a centred disc with an outline and a gloss.
QImage Lamp(QSize size, const QColor& colour) {
  QImage image = cBasicGraphicsFactory::NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  // Leaves one pixel on each side for the outline. At 21 by 15, d is 13 and the disc starts at x
  // 4, y 1.
  const int d = std::min(W, H) - 2;
  QPainterPath circle;
  circle.addEllipse(QRectF(W / 2 - d / 2, H / 2 - d / 2, d, d));
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.setPen(SolidPen(BLACK, 1.0));
  painter.setBrush(colour);
  painter.drawPath(circle);
  // The gloss is centred just below the lower left corner, so the white is strongest there and
  // thins out towards the opposite side.
  QRadialGradient gloss(QPointF(3, H + 3), d);
  gloss.setColorAt(0, QColor(255, 255, 255, 200));
  gloss.setColorAt(1, QColor(255, 255, 255, 50));
  painter.fillPath(circle, gloss);
  return image;
}

}  // namespace

// Draws the highlight for a rotary or a pan control. Unlike several other drawers it answers an
// unknown style with a transparent image rather than a null one, after tracing it.
QImage cBasicGraphicsFactory::SelectionGlow::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  if (Has(style, "ROTARY")) {
    const QPointF centre(W / 2, H / 2);
    // Centre and focus coincide, so the colours run across a ring 20 scaled pixels wide. With W
    // 200 and a factor of 1, position 0 is at radius 80, 0.5 at 90, and the glow has faded out at
    // 100.
    QRadialGradient gradient(centre, W / 2, centre, W / 2 - 20 * gUIScaleFactor);
    gradient.setColorAt(0, cDrawingUtility::AdjustColourHsv(GLOW_ORANGE, 0, 0, 0, -80));
    gradient.setColorAt(0.5, cDrawingUtility::AdjustColourHsv(GLOW_ORANGE, 0, 0, 0, -200));
    gradient.setColorAt(1, TRANSPARENT);
    QPainter painter(&image);
    cDrawingUtility::SetHighQualityRenderHints(painter);
    painter.fillRect(image.rect(), gradient);
  } else if (Has(style, "PAN")) {
    const QImage picture(QString::fromLatin1(PAN_GLOW_PICTURE));
    if (picture.isNull()) return image;
    const int w = ClampToInt(std::trunc(picture.width() * gUIScaleFactor));
    const int h = ClampToInt(std::trunc(picture.height() * gUIScaleFactor));
    // A small scale factor can truncate a side to 0, which leaves nothing to draw.
    if (w < 1 || h < 1) return image;
    const QImage scaled = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter painter(&image);
    cDrawingUtility::SetHighQualityRenderHints(painter);
    painter.drawImage((W - w) / 2, (H - h) / 2, scaled);
  } else {
    ERR_TRACE("Unkown style \"%s\"", Utf8(style).constData());
  }
  return image;
}

// Paints a one-pixel border shape and a smaller one inside it. Active tabs have both in blue and
// look solid; inactive ones have a grey inside, so the blue remains as an outline.
QImage cBasicGraphicsFactory::TabBackground::GetPixmap(QSize size, QString style) {
  const int W = size.width();
  const int H = size.height();
  QRectF outer(0, 0, W, H);
  QRectF inner(1, 1, W - 2, H - 2);
  if (Has(style, "TOP_EDGE") || Has(style, "LEFT_EDGE")) {
    // The shape is made 10 pixels longer than the image, as much as its largest corner radius, so
    // the lower corners are clipped and that side ends straight. The right and bottom edge styles
    // do the same upwards.
    outer = QRectF(0, 0, W, H + 10);
    inner = QRectF(1, 1, W - 2, H + 8);
  } else if (Has(style, "RIGHT_EDGE") || Has(style, "BOTTOM_EDGE")) {
    outer = QRectF(0, -10, W, H + 10);
    inner = QRectF(1, -9, W - 2, H + 8);
  }
  QColor outerColour = ACCENT_BLUE;
  QColor innerColour = ACCENT_BLUE;
  const bool inactive = Inactive(style);
  // Tested before ACTIVE, which is also found in every inactive style.
  if (inactive) {
    innerColour = DIMMED;
  } else if (!Has(style, "ACTIVE")) {
    ERR_TRACE("Tab type not recognised! %s", Utf8(style).constData());
    return QImage();
  }
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const QPainterPath outerPath = TitleBarPath(outer, 3, 10);
  const QPainterPath innerPath = TitleBarPath(inner, 2, 9);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(outerPath, outerColour);
  painter.fillPath(innerPath, innerColour);
  // Shades an inactive tab along the side where its shape runs off the image. The dark colour
  // fades out within a fifth of the height: with H 51, over 10 pixels.
  if (inactive && Has(style, "EDGE")) {
    QLinearGradient shade(0, 0, 1, 1);
    if (Has(style, "TOP") || Has(style, "LEFT"))
      shade = QLinearGradient(0, H - 1, 0, 0);
    else if (Has(style, "BOTTOM") || Has(style, "RIGHT"))
      shade = QLinearGradient(0, 0, 0, H - 1);
    shade.setColorAt(0, DARK_FILL);
    shade.setColorAt(0.2, TRANSPARENT);
    painter.fillPath(outerPath, shade);
  }
  return image;
}

// Finds the base colour by the style's prefix and leaves the drawing to DrawButton, which comes
// back here for pressed and disabled looks.
QImage cBasicGraphicsFactory::ButtonPixmap::GetPixmap(QSize size, QString style) {
  struct sButtonColour {
    const char* prefix;
    QColor colour;
  };
  static const sButtonColour COLOURS[] = {
      {"BASIC_GREY_RECT_BUTTON", QColor(130, 130, 130)}, {"BASIC_YELLOW_RECT_BUTTON", QColor(255, 242, 0)},
      {"BASIC_RED_RECT_BUTTON", QColor(255, 0, 0)},      {"BASIC_BLUE_RECT_BUTTON", ACCENT_BLUE},
      {"BASIC_GREEN_RECT_BUTTON", QColor(0, 255, 0)},
  };
  for (const sButtonColour& entry : COLOURS)
    if (Starts(style, entry.prefix)) return DrawButton(size, style, entry.colour);
  ERR_TRACE("Unhandled Switch Style: %s", Utf8(style).constData());
  return QImage();
}

// The *DOWN* and *DISABLED* looks are made from the picture of the same style without that marker.
// Each pass removes one marker from a copy of the style, so the recursion ends; a style with both
// is darkened first and then shifted.
QImage cBasicGraphicsFactory::DrawButton(QSize size, const QString& style, const QColor& colour) {
  static const QString DOWN = QStringLiteral("*DOWN*");
  static const QString DISABLED = QStringLiteral("*DISABLED*");
  if (style.contains(DOWN)) return OffsetImage(ButtonPixmap::GetPixmap(size, QString(style).remove(DOWN)), 0.95);
  if (style.contains(DISABLED)) return DarkenImage(ButtonPixmap::GetPixmap(size, QString(style).remove(DISABLED)));
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = qint16(size.width());
  const int H = qint16(size.height());
  QLinearGradient body(0, 0, W, H);
  QColor fill(255, 255, 255, 190);
  // A button that is on runs from its full colour to half its brightness and is opaque. One that
  // is off uses a much darker colour at half alpha over black, so only a trace of its hue remains.
  if (!Has(style, "*OFF*")) {
    body.setColorAt(0, QColor(colour.red(), colour.green(), colour.blue()));
    body.setColorAt(1, colour.darker(200));
  } else {
    QColor c = colour.darker(450);
    c.setAlpha(128);
    body = QLinearGradient(W / 2, 0, W / 2, H);
    body.setColorAt(0, c);
    body.setColorAt(1, c.darker(500));
    fill = BLACK;
  }
  QPainterPath shape;
  const QRectF rect(0.5, 0.5, W - 1, H - 1);
  // The corner radius follows the height in whole pixels: H 32 gives 6.
  if (Has(style, "_RECT_"))
    shape.addRoundedRect(rect, H / 5, H / 5);
  else if (Has(style, "_OVAL_"))
    shape.addEllipse(rect);
  // The gradient ends at half the height. Below that its last colour continues, so the lower half
  // has an even, weaker gloss.
  QLinearGradient gloss(W / 2, 0, W / 2, H / 2);
  gloss.setColorAt(0, GLOSS_TOP);
  gloss.setColorAt(1, GLOSS_BOTTOM);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(shape, fill);
  // Without a border the outline is painted with the body's own gradient and merges with it.
  if (Has(style, "_NO_BORDER_"))
    painter.setPen(QPen(QBrush(body), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  else
    painter.setPen(SolidPen(BLACK, 1.0));
  painter.setBrush(body);
  painter.drawPath(shape);
  painter.fillPath(shape, gloss);
  return image;
}

// Moves the picture without scaling it, by half of what the factor would take off. At 100 by 40
// and 0.95 that is 3 pixels right and 1 down, and what passes the far edges is cut. A null source
// has an empty size and so gives a null result.
QImage cBasicGraphicsFactory::OffsetImage(const QImage& source, double factor) {
  QImage image = NewImage(source.size());
  if (image.isNull()) return image;
  const int W = source.width();
  const int H = source.height();
  const int sw = ClampToInt(std::round(W * factor));
  const int sh = ClampToInt(std::round(H * factor));
  QPainter painter(&image);
  painter.drawImage(W / 2 - sw / 2, H / 2 - sh / 2, source);
  return image;
}

// Lays a grey veil over the picture in the picture's own shape.
QImage cBasicGraphicsFactory::DarkenImage(const QImage& source) {
  QImage image = NewImage(source.size());
  if (image.isNull()) return image;
  // The inner scope ends this painter before the silhouette is used as a source. SourceIn keeps
  // the veil only as far as the button's pixels are opaque, so transparent corners stay
  // transparent.
  QImage silhouette = NewImage(source.size());
  {
    QPainter painter(&silhouette);
    painter.drawImage(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(silhouette.rect(), VEIL);
  }
  QPainter painter(&image);
  painter.drawImage(0, 0, source);
  painter.drawImage(0, 0, silhouette);
  return image;
}

QImage cBasicGraphicsFactory::FaderCap::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  const QPainterPath cap = RoundedRect(QRectF(1, 1, W - 2, H - 2), 5);
  QLinearGradient gradient(W / 2, 2, W / 2, H - 2);
  gradient.setColorAt(0, QColor(55, 56, 57));
  gradient.setColorAt(0.2, BLACK);
  gradient.setColorAt(0.8, BLACK);
  gradient.setColorAt(1, QColor(55, 56, 57));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(cap, gradient);
  // The white line spans the full width and comes before the outline, which then covers its ends.
  painter.setPen(SolidPen(WHITE, 3.0));
  painter.drawLine(QPointF(0, H / 2.0), QPointF(W, H / 2.0));
  painter.strokePath(cap, SolidPen(QColor(102, 102, 102), 2.0));
  return image;
}

QImage cBasicGraphicsFactory::SliderThumb::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  const QPainterPath thumb = RoundedRect(QRectF(0, 0, W, H), 5);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // A gradient without stops runs from black to white in Qt, here from top to bottom.
  painter.fillPath(thumb, QLinearGradient(W / 2, 0, W / 2, H));
  painter.strokePath(thumb, SolidPen(BLACK, 1.0));
  return image;
}

QImage cBasicGraphicsFactory::ListSelection::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  // Qt limits a corner radius to half the side, so H / 2 gives fully round ends: with H 40 the
  // shape is 36 high and its radius becomes 18.
  const QPainterPath selection = RoundedRect(QRectF(1, 1, W - 4, H - 4), H / 2);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(selection, DARK_FILL);
  painter.strokePath(selection, SolidPen(DARK_FILL, 2.0));
  return image;
}

QImage cBasicGraphicsFactory::ListItemBackground::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // Again a gradient without stops, so black at the left edge and white at the right.
  painter.fillPath(RoundedRect(QRectF(0, 0, W, H), 5), QLinearGradient(0, H / 2, W, H / 2));
  painter.strokePath(RoundedRect(QRectF(3, 3, W - 6, H - 6), 3), SolidPen(QColor(189, 189, 189), 2.0));
  return image;
}

QImage cBasicGraphicsFactory::ListBoxBackground::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const QPainterPath box = RoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(box, DIMMED);
  painter.strokePath(box, SolidPen(BLACK, 1.0));
  return image;
}

// Paints only the pointer, a line from the top towards the centre; the circle serves as a clip and
// is not drawn itself.
QImage cBasicGraphicsFactory::RotaryDial::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  const int s = std::min(W, H);
  // Centres the circle along the longer side. At 120 by 100, s is 100 and d is 10, so the circle
  // spans x 12 to 108 and the pointer stands at x 60.
  const int d = std::abs(W - H) / 2;
  const bool wide = W >= H;
  QPainterPath circle;
  circle.addEllipse(wide ? QRectF(d + 2, 2, s - 4, s - 4) : QRectF(2, d + 2, s - 4, s - 4));
  const double cx = wide ? s / 2 + d : s / 2;
  const double y0 = wide ? 0 : d;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.setClipPath(circle);
  painter.setPen(SolidPen(BLACK, 2.0));
  painter.drawLine(QPointF(cx, y0), QPointF(cx, y0 + H * 0.7 * 0.5));
  return image;
}

QImage cBasicGraphicsFactory::ProgressBar::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // The two-pixel margin stays transparent, so a background painted beneath shows as a frame.
  painter.fillRect(QRect(2, 2, size.width() - 4, size.height() - 4), LIGHT_GREY);
  return image;
}

QImage cBasicGraphicsFactory::ProgressBarBackground::GetPixmap(QSize size, QString) {
  QImage image = NewImage(size);
  if (!image.isNull()) image.fill(QColor(29, 29, 29));
  return image;
}

QImage cBasicGraphicsFactory::PagerDot::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Starts(style, "OFF") ? LIGHT_GREY.darker(200) : LIGHT_GREY);
  painter.drawEllipse(QRectF(0, 0, size.width(), size.height()));
  return image;
}

QImage cBasicGraphicsFactory::EditorArrow::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const double W = size.width();
  const double H = size.height();
  // Whole-pixel division: a width of 15 puts the tip at x 7.
  const double middle = size.width() / 2;
  QPolygonF triangle;
  if (Has(style, "UP"))
    triangle << QPointF(1.5, H - 1.5) << QPointF(W - 1.5, H - 1.5) << QPointF(middle, 1.5);
  else
    triangle << QPointF(1.5, 1.5) << QPointF(W - 1.5, 1.5) << QPointF(middle, H - 1.5);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // Round joins with the inset of 1.5 keep the outline's corners inside the image; a mitred tip
  // would reach further out.
  painter.setPen(QPen(QBrush(ARROW_BLUE), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
  painter.setBrush(Has(style, "ENABLED") ? QBrush(ARROW_BLUE) : QBrush(Qt::NoBrush));
  painter.drawPolygon(triangle);
  return image;
}

QImage cBasicGraphicsFactory::LedLamp::GetPixmap(QSize size, QString style) {
  QColor colour(206, 68, 79);
  if (Has(style, "GREEN"))
    colour = QColor(125, 186, 93);
  else if (Has(style, "YELLOW"))
    colour = QColor(211, 171, 83);
  // Unlit unless the style says *ON*: half the brightness and an alpha of 127, still in the lamp's
  // own hue. Red is the colour when neither other one is named.
  if (!Has(style, "*ON*")) {
    colour = colour.darker(200);
    colour.setAlpha(colour.alpha() / 2);
  }
  return Lamp(size, colour);
}

QImage cBasicGraphicsFactory::RadioButtonDot::GetPixmap(QSize size, QString style) {
  QColor colour(0, 174, 239);
  if (Has(style, "*OFF*")) colour = QColor(141, 143, 144, 255 / 2);
  return Lamp(size, colour);
}

QImage cBasicGraphicsFactory::FaderSlot::GetPixmap(QSize size, QString style) {
  // An unknown style is only traced; the slot is drawn all the same.
  if (!Starts(style, "FADER_STYLE_DEFAULT")) ERR_TRACE("Unhandled Fader Style: %s", Utf8(style).constData());
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const QPainterPath track = RoundedRect(QRectF(size.width() * 0.5 - 3, 0.5, 6, size.height() - 1), 3);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(track, BLACK);
  // The translucent orange needs the black track beneath it to get its muted tone, so the order
  // matters.
  if (!Inactive(style)) painter.fillPath(track, QColor(255, 165, 0, 170));
  return image;
}

QImage cBasicGraphicsFactory::ListboxItemOverlay::GetPixmap(QSize size, QString style) {
  QColor brush;
  // INACTIVE has to be asked first, or such items would match ACTIVE and turn orange. Styles with
  // none of the three words give a null image.
  if (Inactive(style))
    brush = QColor(255, 255, 255, 100);
  else if (Has(style, "ACTIVE"))
    brush = QColor(255, 165, 0, 128);
  else if (Has(style, "HIGHLIGHTED"))
    brush = QColor(255, 255, 255, 100);
  else {
    ERR_TRACE("Unhandled GraphicsType: %s", Utf8(style).constData());
    return QImage();
  }
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(RoundedRect(QRectF(0, 0, size.width(), size.height()), 5), brush);
  return image;
}
