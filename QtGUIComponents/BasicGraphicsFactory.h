#pragma once
// The control artwork: each painter draws a new image of exactly the requested size from
// a style text and keeps no state, so any thread may call it.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QSize>
#include <QString>
#include <QtGlobal>

class cBasicGraphicsFactory {
 public:
  // The numbers between "**" marks: section 1 and section 3 of the style.
  static qint16 SectionInt(const QString& style, int section);
  static float SectionFloat(const QString& style, int section);
  // round(height * (level - bottom) / (top - bottom)); 0 when bottom equals top.
  static int LevelToPixel(int height, int level, int bottom, int top);
  // Float to int, clamped to the int range; NaN gives 0.
  static int ClampToInt(double value);
  // A transparent ARGB32 image of the size.
  static QImage NewImage(QSize size);

  static QImage GetMeterScale(QSize size, const QString& style);
  static void AddScaleTick(QSize size, int pixels, const QString& label, bool gainReduction, QPainterPath& path);
  static void AddHistogramScaleLabel(QSize size, int pixels, const QString& label, QPainterPath& path);
  static QImage PaintColourBands(QSize size, const QColor& fill, const QColor& middle, const QColor& top,
                                 int topHeight, int bottomStart, int middleHeight, int bottomHeight);

  struct MeterGradient { static QImage GetPixmap(QSize size, QString style); };
  struct MeterWithScale { static QImage GetPixmap(QSize size, QString style); };
  struct StereoMeterGradient { static QImage GetPixmap(QSize size, QString style); };
  struct StereoMeterScale { static QImage GetPixmap(QSize size, QString style); };
  struct StereoMeterWithScale { static QImage GetPixmap(QSize size, QString style); };
  struct MeterBorderedBackground { static QImage GetPixmap(QSize size, QString style); };
  struct StereoMeterBorderedBackground { static QImage GetPixmap(QSize size, QString style); };
  struct MeterNumericalScale { static QImage GetPixmap(QSize size, QString style); };
  struct SquareThreeColourMeter { static QImage GetPixmap(QSize size, QString style); };
  struct ListSelectionHandle { static QImage GetPixmap(QSize size, QString style); };
  struct FaderBackground { static QImage GetPixmap(QSize size, QString style); };
  struct LampDisc { static QImage GetPixmap(QSize size, QString style); };

  // Buttons: the body of one look, and the pressed and disabled looks derived from it.
  static QImage DrawButton(QSize size, const QString& style, const QColor& colour);
  static QImage OffsetImage(const QImage& image, double factor);
  static QImage DarkenImage(const QImage& image);

  struct SelectionGlow { static QImage GetPixmap(QSize size, QString style); };
  struct TabBackground { static QImage GetPixmap(QSize size, QString style); };
  struct ButtonPixmap { static QImage GetPixmap(QSize size, QString style); };
  struct FaderCap { static QImage GetPixmap(QSize size, QString style); };
  struct SliderThumb { static QImage GetPixmap(QSize size, QString style); };
  struct ListSelection { static QImage GetPixmap(QSize size, QString style); };
  struct ListItemBackground { static QImage GetPixmap(QSize size, QString style); };
  struct ListBoxBackground { static QImage GetPixmap(QSize size, QString style); };
  struct RotaryDial { static QImage GetPixmap(QSize size, QString style); };
  struct ProgressBar { static QImage GetPixmap(QSize size, QString style); };
  struct ProgressBarBackground { static QImage GetPixmap(QSize size, QString style); };
  struct PagerDot { static QImage GetPixmap(QSize size, QString style); };
  struct EditorArrow { static QImage GetPixmap(QSize size, QString style); };
  struct LedLamp { static QImage GetPixmap(QSize size, QString style); };
  struct RadioButtonDot { static QImage GetPixmap(QSize size, QString style); };
  struct FaderSlot { static QImage GetPixmap(QSize size, QString style); };
  struct ListboxItemOverlay { static QImage GetPixmap(QSize size, QString style); };
};
