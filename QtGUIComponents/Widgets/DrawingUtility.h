#pragma once
// Static drawing and geometry helpers of the widgets and painters. One instance,
// gDrawingUtility, exists for code that asks for it.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QRectF>

class QPainter;

class cDrawingUtility {
 public:
  enum eEllipseSector : int {
    SECTOR_TOP_LEFT = 0,
    SECTOR_TOP_RIGHT = 1,
    SECTOR_BOTTOM_RIGHT = 2,
    SECTOR_BOTTOM_LEFT = 3,
  };

  cDrawingUtility();
  ~cDrawingUtility();

  // gDrawingUtility; traces "gDrawingUtility is NULL" when there is none.
  static cDrawingUtility* Instance();

  // A 90-degree arc from the path's current point covering the given quarter.
  static void DrawClockwiseQuarterEllipse(QPainterPath& path, eEllipseSector sector, int radius);
  static void DrawAntiClockwiseQuarterEllipse(QPainterPath& path, eEllipseSector sector, int radius);

  static void SetHighQualityRenderHints(QPainter& painter);

  // Closed rounded rectangle: a corner takes radiusB when its flag is set, else radiusA.
  static void BuildRoundedRectPath(QPainterPath& path, const QRectF& rect, double radiusA, double radiusB,
                                   bool topLeftB, bool topRightB, bool bottomRightB, bool bottomLeftB);
  // As above, but a corner whose rounded flag is clear is square.
  static void BuildPartlyRoundedRectPath(QPainterPath& path, const QRectF& rect, double radiusA, double radiusB,
                                         bool topLeftRounded, bool topRightRounded, bool bottomRightRounded,
                                         bool bottomLeftRounded, bool topLeftB, bool topRightB, bool bottomRightB,
                                         bool bottomLeftB);
  // An arc whose chord spans the width less 8 * scale at each end.
  static void BuildChordArcPath(QPainterPath& path, int width, double angle, double top);

  // Hue wraps into 0..359; saturation, value and alpha are clamped to 0..255.
  static QColor AdjustColourHsv(const QColor& colour, int hueOffset, int saturationOffset, int valueOffset,
                                int alphaOffset);
  static void RotatePixmap(QPixmap& pixmap, double angle);

  static void InsetRect(QRect& rect, int d);
  static QRect InsetRect(const QRect& rect, int d);
  static void InsetRectF(QRectF& rect, double d);
  static QRectF InsetRectF(const QRectF& rect, double d);
  static void CentreRect(QRect& rect, const QRect& outer);
  static void CentreRectF(QRectF& rect, const QRectF& outer);

  // Every pixel that is not fully transparent gets the given alpha.
  static void SetImageAlpha(QImage& image, int alpha);
};

extern cDrawingUtility* gDrawingUtility;
