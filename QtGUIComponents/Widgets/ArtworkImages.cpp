/*
 * Draws the pictures with QPainter, each painter starting from a transparent image, choosing
 * colours and shape from words found in the style text, and returning the image by value. The
 * value and pan pictures take their frame and colours from one shared struct, while the full panel
 * is the background picture with the title strip laid over it. Panel colours come from the "|...|"
 * section, which is cut out first and then searched for items. Words are matched as plain
 * substrings, so the order of the tests matters where one word contains another. When no image can
 * be created, a null one goes back before a painter is opened on it.
 */
#include "ArtworkImages.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

#include "DrawingUtility.h"
#include "FontManager.h"

namespace {

const int INDEX_FONT12 = 15;
const int INDEX_FONT24W75 = 28;

const QColor WHITE(255, 255, 255);
const QColor DARK_FILL(30, 30, 30);
const QColor LIGHT_OUTLINE(189, 189, 189);
const QColor ORANGE(255, 165, 0);

// A case-sensitive substring test. The asterisks in words such as "*ON*" are ordinary characters
// that must stand in the style, not wildcards.
bool Has(const QString& style, const char* word) { return style.contains(QLatin1String(word)); }

// Null for a size with a zero or negative side. A new QImage holds undefined pixels, so the
// clearing is needed before anything translucent is painted on it.
QImage NewImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  if (!image.isNull()) image.fill(Qt::transparent);
  return image;
}

QPen SolidPen(const QColor& colour, double width) {
  return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QPainterPath RoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The field shared by the value and pan pictures: path, outline colour, base and body.
struct sField {
  QPainterPath path;
  QColor outline;
  QBrush base;
  QBrush body;

  // The path lies 0.75 inside the image because the 1.5 wide outline is centred on it. With W =
  // 100 the path runs from 0.75 to 99.25 and the outline reaches exactly 0 and 100, so nothing of
  // it is cut off.
  sField(QSize size, const QString& style) {
    const int W = size.width();
    const int H = size.height();
    path = RoundedRect(QRectF(0.75, 0.75, W - 1.5, H - 1.5), 5);
    // "INACTIVE" contains "ACTIVE" and must be tested first. With none of the three words, base
    // has no brush and fills nothing.
    if (Has(style, "INACTIVE")) {
      outline = LIGHT_OUTLINE;
      base = QBrush(DARK_FILL);
    } else if (Has(style, "ACTIVE")) {
      outline = ORANGE;
      base = QBrush(ORANGE);
    } else if (Has(style, "DISABLED")) {
      outline = LIGHT_OUTLINE;
      base = QBrush(QColor(0, 0, 0, 128));
    }
    // Tested apart from the chain above, so the words can combine: a style with both ACTIVE and
    // DISABLED gets the orange outline and base but the flat grey body.
    if (Has(style, "DISABLED")) {
      body = QBrush(QColor(70, 70, 70, 190));
    } else {
      // The gradient runs straight down, from lighter grey to an even dark tone at 60 percent of
      // the height. Its colours are translucent, which lets the base colour shine through the
      // body.
      QLinearGradient gradient(W / 2, 0, W / 2, H);
      gradient.setColorAt(0, QColor(70, 70, 70, 190));
      gradient.setColorAt(0.6, QColor(0, 0, 0, 128));
      gradient.setColorAt(1, QColor(0, 0, 0, 128));
      body = QBrush(gradient);
    }
  }
};

// The panel's colour section and its items. Compiled once per thread: a compiled
// expression is not to be shared between threads that match at the same time.
const QString SECTION_PATTERN = QStringLiteral("\\|[\\S]*\\|");
// The lazy capture ends at the next hyphen, and a match uses up both of its hyphens. Neighbouring
// items therefore each need their own: "-BGCOLOUR:#102030--FGCOLOUR:#405060-" yields two matches,
// but with a single hyphen between them the second item is not found.
const QString BGCOLOUR_PATTERN = QStringLiteral("-BGCOLOUR:(?<bgcolour>#[\\S]*?)-");
const QString FGCOLOUR_PATTERN = QStringLiteral("-FGCOLOUR:(?<fgcolour>#[\\S]*?)-");
const QString BGPATTERN_PATTERN = QStringLiteral("-BGPATTERN:(?<bgpattern>[\\S]*?)-");

struct sPanelPatterns {
  QRegularExpression section{SECTION_PATTERN};
  // One alternative matches at a time, so the named groups of the other two are empty in that
  // match.
  QRegularExpression items{BGCOLOUR_PATTERN + QLatin1Char('|') + FGCOLOUR_PATTERN + QLatin1Char('|') +
                           BGPATTERN_PATTERN};
  QRegularExpression foreground{FGCOLOUR_PATTERN};
};

// The reference belongs to the calling thread and must not be handed to another one.
const sPanelPatterns& PanelPatterns() {
  thread_local const sPanelPatterns patterns;
  return patterns;
}

// The first "|...|" run of the style, or an empty text.
QString ColourSection(const QString& style) {
  // The match is greedy up to white space: "a|b|c|d" gives "|b|c|", not "|b|". Without a match the
  // captured text is null, which ApplyColours treats as empty.
  return PanelPatterns().section.match(style).captured(0);
}

// Every match of the pattern over the section, in order; a later item of a kind wins and an
// empty capture changes nothing.
void ApplyColours(const QRegularExpression& pattern, const QString& section, QColor* background,
                  QColor* foreground) {
  if (section.isEmpty()) return;
  QRegularExpressionMatchIterator matches = pattern.globalMatch(section);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    // The title strip passes no background, and its pattern has no such group to ask for.
    const QString bg = background ? match.captured(QStringLiteral("bgcolour")) : QString();
    const QString fg = match.captured(QStringLiteral("fgcolour"));
    // Text that is no colour gives an invalid QColor, and that still replaces the default.
    if (!bg.isEmpty()) *background = QColor::fromString(bg);
    if (!fg.isEmpty() && foreground) *foreground = QColor::fromString(fg);
    // "bgpattern" is recognised and ignored: no pattern picture is loaded.
  }
}

// Radius b goes to the top right and bottom left corners, a to the other two. With 3 and 10 the
// strip is nearly square at top left and bottom right and well rounded at the others.
QPainterPath TitleBarPath(const QRectF& rect, double a, double b) {
  QPainterPath path;
  cDrawingUtility::BuildRoundedRectPath(path, rect, a, b, false, true, false, true);
  return path;
}

}  // namespace

QImage ValueImage::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const sField field(size, style);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // The base goes down first because the body drawn over it is translucent. The later drawPath
  // fills the body and strokes the outline in one call.
  painter.fillPath(field.path, field.base);
  painter.setPen(SolidPen(field.outline, 1.5));
  painter.setBrush(field.body);
  painter.drawPath(field.path);
  return image;
}

QImage PanImage::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  const sField field(size, style);
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(field.path, field.base);
  painter.fillPath(field.path, field.body);
  QPen dotted = SolidPen(WHITE, 1.0);
  dotted.setStyle(Qt::DotLine);
  painter.setPen(dotted);
  // The half pixel puts a one-pixel line on the middle of a pixel row. With H = 30 it lies at 15.5
  // and covers row 15 alone, where 15.0 would smear it over two rows under antialiasing.
  painter.drawLine(QPointF(0, H / 2 + 0.5), QPointF(W, H / 2 + 0.5));
  painter.setPen(SolidPen(WHITE, 1.0));
  painter.drawLine(QPointF(W / 2 + 0.5, 0), QPointF(W / 2 + 0.5, H));
  painter.setFont(cFontManager::Instance()->ScaledFont(INDEX_FONT12).mFont);
  // The letters are larger than their boxes: centred on them, not cut to them.
  painter.drawText(QRectF(4, 4, 6, 8), Qt::AlignCenter | Qt::TextDontClip, QStringLiteral("L"));
  painter.drawText(QRectF(W - 10, 4, 6, 8), Qt::AlignCenter | Qt::TextDontClip, QStringLiteral("R"));
  // Stroked last so that the outline covers the ends of the centre lines.
  painter.strokePath(field.path, SolidPen(field.outline, 1.5));
  return image;
}

QImage RotaryImage::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  struct sLook {
    const char* word;
    QColor ring;
    QColor disc;
  };
  // The first word found wins, so a disabled knob keeps its black ring and dark disc even when the
  // style also names a colour.
  static const sLook LOOKS[] = {
      {"*DISABLED*", QColor(0, 0, 0), DARK_FILL},         {"YELLOW", DARK_FILL, QColor(255, 242, 0)},
      {"RED", DARK_FILL, QColor(255, 0, 0)},              {"BLUE", DARK_FILL, QColor(68, 108, 179)},
      {"GREEN", DARK_FILL, QColor(0, 255, 0)},
  };
  QColor ring = DARK_FILL;
  QColor disc(90, 90, 90);
  for (const sLook& look : LOOKS) {
    if (Has(style, look.word)) {
      ring = look.ring;
      disc = look.disc;
      break;
    }
  }
  // Applied after the table, so the orange ring replaces whatever ring colour was chosen, the
  // disabled one included.
  if (Has(style, "*ON*")) ring = ORANGE;
  const int W = size.width();
  const int H = size.height();
  // The knob is a circle centred along the longer side. For 50 x 30, s = 30 and d = 10, so it
  // spans x from 10 to 40; for 30 x 50 the same offset moves it down instead.
  const int s = std::min(W, H);
  const int d = std::abs(W - H) / 2;
  QRectF outer(d, 0, s, s);
  QRectF inner(d + 2, 2, s - 4, s - 4);
  if (W < H) {
    outer = QRectF(0, d, s, s);
    inner = QRectF(2, d + 2, s - 4, s - 4);
  }
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // Without a pen the ellipses keep their exact size, and the disc, 2 pixels smaller on each side,
  // leaves a ring 2 pixels wide.
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  painter.drawEllipse(outer);
  painter.setBrush(disc);
  painter.drawEllipse(inner);
  return image;
}

QImage CellImage::GetPixmap(QSize size, QString style) {
  QImage image = NewImage(size);
  if (image.isNull()) return image;
  const int W = size.width();
  const int H = size.height();
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // The dark shape fills the whole cell and the next one is inset by half a pixel, which leaves a
  // thin dark edge around it.
  painter.fillPath(RoundedRect(QRectF(0, 0, W, H), 4), DARK_FILL);
  painter.fillPath(RoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 4),
                   Has(style, "INACTIVE") ? QColor(37, 37, 37) : LIGHT_OUTLINE);
  if (Has(style, "STEREO")) {
    QFont font = cFontManager::Instance()->ScaledFont(INDEX_FONT24W75).mFont;
    // The letters grow with the cell height: a 10-point font at H = 40 becomes 10 * 40 * 0.03 = 12
    // points. A font sized in pixels reports -1 here and ends up drawing no letters either.
    const double points = font.pointSizeF() * H * 0.03;
    // A height too small for a point size draws no letters.
    if (points <= 0) return image;
    font.setPointSizeF(points);
    // Two equal boxes side by side: with W = 81, half is 40, so "L" is centred between 0.5 and
    // 40.5 and "R" between 40.5 and 80.5.
    const double half = (W - 1) / 2.0;
    painter.setFont(font);
    painter.setPen(SolidPen(DARK_FILL, 1.0));
    painter.drawText(QRectF(0.5, 0.5, half, H - 1), Qt::AlignCenter, QStringLiteral("L"));
    painter.drawText(QRectF(half + 0.5, 0.5, half, H - 1), Qt::AlignCenter, QStringLiteral("R"));
  }
  return image;
}

// "TITLEBAR" contains "TITLE", so such a style gets the strip too. A TRANSPARENT panel also keeps
// its title, since that word only empties the background.
QImage PanelImage::GetPixmap(QSize size, QString style) {
  QImage image = PanelBackground::GetPixmap(size, style);
  if (image.isNull() || !Has(style, "TITLE")) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // The strip is blended over the top of the panel, whose background stays visible behind the
  // strip's transparent corners. What exceeds the panel's height is cut off.
  painter.drawImage(0, 0, PanelTitle::GetPixmap(size, style));
  return image;
}

QImage PanelBackground::GetPixmap(QSize size, QString style) {
  QColor background = DARK_FILL;
  QColor foreground(68, 108, 179);
  ApplyColours(PanelPatterns().items, ColourSection(style), &background, &foreground);
  const double r = Has(style, "MAIN") ? 16 : 8;
  QImage image = NewImage(size);
  if (image.isNull() || Has(style, "TRANSPARENT")) return image;
  int left = 0;
  int top = 0;
  int right = size.width() - 1;
  int bottom = size.height() - 1;
  if (Has(style, "TABBAR")) {
    if (Has(style, "TOP")) top += 32;
    if (Has(style, "RIGHT")) right += 32;
    if (Has(style, "BOTTOM")) bottom += 32;
    if (Has(style, "LEFT")) left += 32;
  }
  // The edges are inclusive pixel positions, hence the 1: an image 200 wide has right = 199 and w
  // = 200.
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  QPainterPath outer;
  QPainterPath inner;
  if (Has(style, "TITLEBAR")) {
    outer = TitleBarPath(QRectF(left, top, w, h), 3, 10);
    // Radii one smaller than the outer ones go with the one-pixel inset, so the rim keeps its
    // width around the corners.
    inner = TitleBarPath(QRectF(left + 1, top + 1, w - 2, h - 2), 2, 9);
  } else {
    outer = RoundedRect(QRectF(left, top, w, h), r);
    inner = RoundedRect(QRectF(left + 1, top + 1, w - 2, h - 2), r - 1);
  }
  QBrush fill(background);
  // A left-to-right gradient derived from the background. The default fill has value 30 and no
  // saturation, so it runs from value 0, clamped from -30, to value 190: black to light grey.
  if (Has(style, "NORTH")) {
    QLinearGradient gradient(left + 1, top + 1, right - 1, top + 1);
    gradient.setColorAt(0, cDrawingUtility::AdjustColourHsv(background, -15, -60, -60, 0));
    gradient.setColorAt(1, cDrawingUtility::AdjustColourHsv(background, 0, -100, 160, 0));
    fill = QBrush(gradient);
  }
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  // The whole outer shape takes the foreground and the inner one covers it, leaving a one-pixel
  // rim. A translucent background colour lets the foreground show through the middle as well.
  painter.fillPath(outer, foreground);
  painter.fillPath(inner, fill);
  return image;
}

QImage PanelTitle::GetPixmap(QSize size, QString style) {
  QColor rim(68, 108, 179);
  // Only the foreground is looked up, so a BGCOLOUR item leaves the strip's dark fill as it is.
  ApplyColours(PanelPatterns().foreground, ColourSection(style), nullptr, &rim);
  const int W = size.width();
  QImage image = NewImage(QSize(W, 40));
  if (image.isNull()) return image;
  QPainter painter(&image);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.fillPath(TitleBarPath(QRectF(0, 0, W, 40), 3, 10), rim);
  painter.fillPath(TitleBarPath(QRectF(1, 1, W - 2, 38), 2, 9), DARK_FILL);
  return image;
}
