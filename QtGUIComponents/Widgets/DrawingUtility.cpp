/*
 * Helpers that append shapes to a caller's path, adjust colours, and move, shrink or recolour
 * rectangles and pictures, mostly in place. Both rounded rectangle builders end in the same
 * corner-by-corner routine, and both quarter arc methods in one table-driven function. The path
 * builders add to whatever the path already holds and do not clear it. Sizes are taken as given,
 * except that the chord arc also depends on the global gUIScaleFactor.
 */
#include "DrawingUtility.h"

#include <QPainter>
#include <QTransform>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "Trace.h"
#include "UISettings.h"

cDrawingUtility* gDrawingUtility = nullptr;

cDrawingUtility::cDrawingUtility() = default;
cDrawingUtility::~cDrawingUtility() = default;

// The trace does not stop the call: a null pointer still goes back to the caller.
cDrawingUtility* cDrawingUtility::Instance() {
  if (gDrawingUtility == nullptr) ERR_TRACE("gDrawingUtility is NULL");
  return gDrawingUtility;
}

namespace {
// Clockwise quarter arc of each sector from the current point: the corner of its
// bounding square relative to that point, in radii, and its start angle. The
// anticlockwise arc of a sector runs the clockwise arc of the next sector backwards.
struct sQuarterArc {
  double mSquareX;
  double mSquareY;
  double mStartAngle;
};
// For example, clockwise top left with radius 10 from (0, 0): the square starts at (0, -10) and
// has its centre at (10, 0), so 180 degrees is the current point and the arc ends at (10, -10).
const sQuarterArc CLOCKWISE_ARCS[] = {{0, -1, 180.0}, {-1, 0, 90.0}, {-2, -1, 0.0}, {-1, -2, 270.0}};
const int NUMBER_OF_SECTORS = 4;

void DrawQuarterArc(QPainterPath& path, int sector, bool clockwise, int radius) {
  if (sector < 0 || sector >= NUMBER_OF_SECTORS) {
    ERR_TRACE("Unhandled enum value");
    // An arc in a rectangle without size adds nothing, so an unknown sector leaves the path
    // unchanged.
    path.arcTo(QRectF(), 0.0, clockwise ? -90.0 : 90.0);
    return;
  }
  // Anticlockwise top left takes the top right entry, which starts at 90 degrees, and sweeps +90
  // to the left side. The modulo brings the last sector back to the first entry.
  const sQuarterArc& arc = CLOCKWISE_ARCS[clockwise ? sector : (sector + 1) % NUMBER_OF_SECTORS];
  const QPointF current = path.currentPosition();
  const double r = radius;
  const QRectF square(current.x() + arc.mSquareX * r, current.y() + arc.mSquareY * r, 2 * r, 2 * r);
  path.arcTo(square, arc.mStartAngle, clockwise ? -90.0 : 90.0);
}
}  // namespace

void cDrawingUtility::DrawClockwiseQuarterEllipse(QPainterPath& path, eEllipseSector sector, int radius) {
  DrawQuarterArc(path, int(sector), true, radius);
}

void cDrawingUtility::DrawAntiClockwiseQuarterEllipse(QPainterPath& path, eEllipseSector sector, int radius) {
  DrawQuarterArc(path, int(sector), false, radius);
}

void cDrawingUtility::SetHighQualityRenderHints(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void cDrawingUtility::BuildRoundedRectPath(QPainterPath& path, const QRectF& rect, double radiusA, double radiusB,
                                           bool topLeftB, bool topRightB, bool bottomRightB, bool bottomLeftB) {
  BuildPartlyRoundedRectPath(path, rect, radiusA, radiusB, true, true, true, true, topLeftB, topRightB, bottomRightB,
                             bottomLeftB);
}

void cDrawingUtility::BuildPartlyRoundedRectPath(QPainterPath& path, const QRectF& rect, double radiusA,
                                                 double radiusB, bool topLeftRounded, bool topRightRounded,
                                                 bool bottomRightRounded, bool bottomLeftRounded, bool topLeftB,
                                                 bool topRightB, bool bottomRightB, bool bottomLeftB) {
  // A corner that is not rounded gets radius 0 whatever its B flag says. Its arc rectangle then
  // has no size and arcTo adds nothing, so the two sides meet in a square corner.
  auto radius = [&](bool rounded, bool useB) { return rounded ? (useB ? radiusB : radiusA) : 0.0; };
  const double rTL = radius(topLeftRounded, topLeftB);
  const double rTR = radius(topRightRounded, topRightB);
  const double rBR = radius(bottomRightRounded, bottomRightB);
  const double rBL = radius(bottomLeftRounded, bottomLeftB);
  const double left = rect.x();
  const double top = rect.y();
  const double right = left + rect.width();
  const double bottom = top + rect.height();

  // Runs clockwise from just after the top left corner, each line ending where the next arc
  // begins. For a 100 x 40 rectangle at the origin with rTR = 10, the line stops at (90, 0) and
  // the arc in the box (80, 0, 20, 20) ends at (100, 10). Radii are not reduced to fit, so two on
  // one side should not add up to more than its length.
  path.moveTo(left + rTL, top);
  path.lineTo(right - rTR, top);
  path.arcTo(QRectF(right - 2 * rTR, top, 2 * rTR, 2 * rTR), 90.0, -90.0);
  path.lineTo(right, bottom - rBR);
  path.arcTo(QRectF(right - 2 * rBR, bottom - 2 * rBR, 2 * rBR, 2 * rBR), 0.0, -90.0);
  path.lineTo(left + rBL, bottom);
  path.arcTo(QRectF(left, bottom - 2 * rBL, 2 * rBL, 2 * rBL), 270.0, -90.0);
  path.lineTo(left, top + rTL);
  path.arcTo(QRectF(left, top, 2 * rTL, 2 * rTL), 180.0, -90.0);
  path.closeSubpath();
}

void cDrawingUtility::BuildChordArcPath(QPainterPath& path, int width, double angle, double top) {
  const double s = gUIScaleFactor;
  // Half the chord divided by the sine of half the angle, which is in radians and must not make
  // that sine zero. At scale 1, width 216 and 60 degrees give (108 - 8) / 0.5 = 200; the arc then
  // starts at 120 degrees, where x = 108 - 100 = 8.
  const double radius = (double(width / 2) - 8.0 * s) / std::sin(angle / 2.0);
  const double degrees = qRadiansToDegrees(angle);
  const QRectF square(width / 2 - radius, top + 4.0 * s, 2 * radius, 2 * radius);
  const double startDegrees = 90.0 + degrees / 2.0;
  const double startRadians = qDegreesToRadians(startDegrees);
  // Qt's angles run anticlockwise with y pointing down.
  const QPointF start(square.center().x() + radius * std::cos(startRadians),
                      square.center().y() - radius * std::sin(startRadians));
  // Without this move arcTo would first draw a line from the path's old position.
  path.moveTo(start);
  path.arcTo(square, startDegrees, -degrees);
}

QColor cDrawingUtility::AdjustColourHsv(const QColor& colour, int hueOffset, int saturationOffset, int valueOffset,
                                        int alphaOffset) {
  int hue = 0;
  int saturation = 0;
  int value = 0;
  int alpha = 0;
  colour.getHsv(&hue, &saturation, &value, &alpha);
  // The remainder of a negative number is negative in C++, so 360 is added and the remainder taken
  // again: hue 10 with offset -15 gives -5 and then 355. Greys report hue -1, which becomes a
  // valid hue here too.
  hue = ((hue + hueOffset) % 360 + 360) % 360;
  saturation = std::clamp(saturation + saturationOffset, 0, 255);
  value = std::clamp(value + valueOffset, 0, 255);
  alpha = std::clamp(alpha + alphaOffset, 0, 255);
  return QColor::fromHsv(hue, saturation, value, alpha);
}

// The result is as large as the turned picture's bounding box: 100 x 100 turned by 45 degrees
// becomes about 142 pixels wide and high.
void cDrawingUtility::RotatePixmap(QPixmap& pixmap, double angle) {
  QTransform transform;
  transform.rotate(angle);
  pixmap = pixmap.transformed(transform, Qt::SmoothTransformation);
}

// A negative d enlarges the rectangle.
void cDrawingUtility::InsetRect(QRect& rect, int d) { rect.adjust(d, d, -d, -d); }

QRect cDrawingUtility::InsetRect(const QRect& rect, int d) { return rect.adjusted(d, d, -d, -d); }

void cDrawingUtility::InsetRectF(QRectF& rect, double d) {
  rect = QRectF(rect.x() + d, rect.y() + d, rect.width() - 2 * d, rect.height() - 2 * d);
}

QRectF cDrawingUtility::InsetRectF(const QRectF& rect, double d) {
  QRectF copy = rect;
  InsetRectF(copy, d);
  return copy;
}

// Moves without resizing. Whole-number division drops a half: a width of 50 in 101 starts 25 in,
// where CentreRectF gives 25.5. A larger rectangle sticks out on both sides.
void cDrawingUtility::CentreRect(QRect& rect, const QRect& outer) {
  rect.moveTo(outer.left() + (outer.width() - rect.width()) / 2, outer.top() + (outer.height() - rect.height()) / 2);
}

void cDrawingUtility::CentreRectF(QRectF& rect, const QRectF& outer) {
  rect.moveTo(outer.left() + (outer.width() - rect.width()) / 2.0,
              outer.top() + (outer.height() - rect.height()) / 2.0);
}

void cDrawingUtility::SetImageAlpha(QImage& image, int alpha) {
  if (image.isNull()) return;
  // The loop reads each pixel as a 32-bit QRgb with unmultiplied colour, which this format
  // guarantees, so alpha can change without rescaling the colours. The caller's image keeps the
  // new format.
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  const int a = std::clamp(alpha, 0, 255);
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Clear surroundings stay clear. Setting alpha 0 cannot be undone by a later call, because
      // those pixels are then skipped.
      if (qAlpha(line[x]) != 0) line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), a);
    }
  }
}
