#pragma once
// Drawing shared by the front-panel screens and screen controls: the screen-stream
// format of parameters 4115 and 4116, channel colours, the meter and level scales, and
// the meter and level bars. Screen rectangles are inclusive (left, top, right, bottom)
// on the 160 x 128 screen.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <vector>

#include "FrontPanelRows.h"
#include "VIDurTypes.h"

class cFrontPanelDrawing {
public:
  static const int WIDTH = 160;
  static const int HEIGHT = 128;
  static constexpr VX_NET_DATA_SCALE M_SCREEN_UPPER_HALF = sFrontPanelRows::M_SCREEN_UPPER_HALF;
  static constexpr VX_NET_DATA_SCALE M_SCREEN = sFrontPanelRows::M_SCREEN;
  // Largest screen update sent as one message.
  static constexpr int LARGEST_MESSAGE = 40000;

  struct sScreenMessage {
    VX_NET_DATA_SCALE mParameter;
    std::vector<UBYTE> mPayload;  // left, top, width, rows, then red, green, blue per pixel
  };

  static QRect ClipToScreen(const QRect& rect) { return rect.intersected(QRect(0, 0, WIDTH, HEIGHT)); }
  // A fresh black screen image.
  static QImage BlankScreen();
  // The messages of one screen update: one 4116, or 4115 with the upper and 4116 with the
  // lower half of a large one; none (traced) for a large one of odd height. Pixels go
  // column by column, each from its top row down.
  static std::vector<sScreenMessage> ScreenMessages(const QImage& image, QRect rect);

  static QColor GetQtColourFromColour(UBYTE colour);
  // Bar height 0-80 for a meter value in 1/256 dB.
  static UBYTE MeterGainToPixels(SWORD gain);
  // Bar height for a level word (32768 = 0 dB); above 80 for levels past +10 dB.
  static UBYTE LevelToPixels(UWORD level);
  // A meter bar 5 x 80 at x (rows 20-99) lit from the bottom by pixels; the rectangle to
  // transfer.
  static QRect DrawMeterBar(QImage& image, int x, UBYTE pixels);
  // The level bar at x 132-136 with its 0 dB mark; the rectangle to transfer.
  static QRect DrawLevelBar(QImage& image, UBYTE pixels);
};

// Text on a screen image, white, antialiased; the image starts black unless kept. Fonts need the GUI
// application: without one no text is drawn.
class cScreenPainter {
public:
  explicit cScreenPainter(QImage& image, bool sansSerif = false, bool clear = true);
  static bool HasGui();
  // Centred in (0, 0, 159, 15) at 14 pixels.
  void Title(const QString& text);
  // Across the screen at 10 pixels.
  void Line(int top, int bottom, const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
  // In the inclusive rectangle, at the pixel size and weight (QFont::Normal, QFont::Bold).
  void Text(const QRect& rect, const QString& text, int pixels, Qt::Alignment align, int weight = QFont::Normal);

private:
  bool mText;
  bool mSansSerif;
  QPainter mPainter;
};
