/*
 * Scales meter and level values to pixel heights, draws them as bars into a QImage and turns a
 * rectangle of such an image into byte messages for the panel's screen. The bar functions return
 * the rectangle they touched, which tells the caller what part of the image to transfer. The
 * drawing functions keep no state between calls. The text painter holds its QPainter open on the
 * caller's image for its whole life, so the image must outlive it.
 */
#include "FrontPanelDrawing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include "Trace.h"

QImage cFrontPanelDrawing::BlankScreen() {
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

std::vector<cFrontPanelDrawing::sScreenMessage> cFrontPanelDrawing::ScreenMessages(const QImage& image, QRect rect) {
  std::vector<sScreenMessage> messages;
  // Clipping comes first so that left, top, width and rows, at most 160, each fit their one-byte
  // header field.
  rect = ClipToScreen(rect);
  if (rect.isEmpty()) return messages;
  const int w = rect.width();
  const int h = rect.height();
  auto build = [&](VX_NET_DATA_SCALE parameter, int top, int rows) {
    sScreenMessage m;
    m.mParameter = parameter;
    m.mPayload.reserve(size_t(w) * size_t(rows) * 3 + 4);
    m.mPayload = {UBYTE(rect.left()), UBYTE(top), UBYTE(w), UBYTE(rows)};
    for (int x = rect.left(); x <= rect.right(); ++x)
      for (int y = top; y < top + rows; ++y) {
        // Pixels outside a smaller image go out as black, so the payload length still matches the
        // width and rows in the header.
        const QRgb pixel = image.valid(x, y) ? image.pixel(x, y) : 0;
        m.mPayload.push_back(UBYTE(qRed(pixel)));
        m.mPayload.push_back(UBYTE(qGreen(pixel)));
        m.mPayload.push_back(UBYTE(qBlue(pixel)));
      }
    messages.push_back(std::move(m));
  };
  // A full 160 x 128 screen would take 61444 bytes and is split into halves of 30724; a 5 x 80 bar
  // takes 1204 and goes as one message.
  if (w * h * 3 + 4 <= LARGEST_MESSAGE) {
    build(M_SCREEN, rect.top(), h);
    return messages;
  }
  if (h % 2) {
    ERR_TRACE("Large Screen draws must have even number of vertical pixels");
    return messages;
  }
  build(M_SCREEN_UPPER_HALF, rect.top(), h / 2);
  build(M_SCREEN, rect.top() + h / 2, h / 2);
  return messages;
}

QColor cFrontPanelDrawing::GetQtColourFromColour(UBYTE colour) {
  switch (colour) {
    case 1:
      return QColor(Qt::red);
    case 2:
      return QColor(Qt::green);
    case 3:
      return QColor(Qt::yellow);
    case 4:
      return QColor(Qt::blue);
    case 5:
      return QColor(Qt::magenta);
    case 6:
      return QColor(Qt::cyan);
    case 7:
      return QColor(Qt::white);
    default:
      return QColor(Qt::black);
  }
}

UBYTE cFrontPanelDrawing::MeterGainToPixels(SWORD gain) {
  if (gain <= -12288) return 0;
  if (gain >= 0) return 80;
  // The factor is 80 / 12288, which spreads -48 dB to 0 dB over the bar: -2560 (-10 dB) gives 9728
  // * 0.00651 = 63.3, cut to 63.
  const float pixels = float(int(gain) + 12288) * 0.0065104165f;
  const int whole = int(pixels);
  return UBYTE(whole < 0 ? 0 : whole > 80 ? 80 : whole);
}

UBYTE cFrontPanelDrawing::LevelToPixels(UWORD level) {
  if (level <= 17664) return 0;
  // 32768 gives 15104 / 17664 * 80 = 68.4, cut to 68; the largest word, 65535, gives 216, which
  // still fits the byte.
  const float pixels = float(level - 17664) / 17664.0f * 80.0f;
  return UBYTE(unsigned(pixels));
}

QRect cFrontPanelDrawing::DrawMeterBar(QImage& image, int x, UBYTE pixels) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Height 0 puts the first lit row at 100, below the bar, so it stays dark; height 63 lights rows
  // 37 to 99.
  const int firstLit = 100 - int(pixels);
  for (int y = 20; y <= 99; ++y) {
    const bool lit = y >= firstLit;
    Qt::GlobalColor colour;
    if (y >= 46)
      colour = lit ? Qt::green : Qt::darkGreen;
    else if (y >= 26)
      colour = lit ? Qt::yellow : Qt::darkYellow;
    else
      colour = lit ? Qt::red : Qt::darkRed;
    painter.fillRect(QRect(x, y, 5, 1), colour);
  }
  return QRect(QPoint(x, 20), QPoint(x + 4, 99));
}

QRect cFrontPanelDrawing::DrawLevelBar(QImage& image, UBYTE pixels) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRect(QPoint(132, 20), QPoint(136, 20)), Qt::gray);
  painter.fillRect(QRect(QPoint(132, 99), QPoint(136, 99)), Qt::gray);
  painter.fillRect(QRect(QPoint(132, 20), QPoint(132, 99)), Qt::gray);
  painter.fillRect(QRect(QPoint(136, 20), QPoint(136, 99)), Qt::gray);
  const int firstWhite = std::max(20, 100 - int(pixels));
  // At height 0 the black ends at row 98 to keep the grey bottom edge in row 99.
  const int lastBlack = pixels == 0 ? 98 : firstWhite - 1;
  if (lastBlack >= 21) painter.fillRect(QRect(QPoint(133, 21), QPoint(135, lastBlack)), Qt::black);
  if (pixels > 0) painter.fillRect(QRect(QPoint(132, firstWhite), QPoint(136, 99)), Qt::white);
  // Drawn last so that the mark shows over the white part; the height 68 of a 0 dB level starts at
  // row 32, exactly here.
  painter.fillRect(QRect(QPoint(132, 32), QPoint(136, 32)), Qt::gray);
  return QRect(QPoint(132, 20), QPoint(136, 99));
}

cScreenPainter::cScreenPainter(QImage& image, bool sansSerif, bool clear) : mText(HasGui()), mSansSerif(sansSerif) {
  if (clear) image.fill(Qt::black);
  // Without a GUI application the painter is never begun, and Text returns early on the same flag.
  if (!mText) return;
  mPainter.begin(&image);
  mPainter.setRenderHint(QPainter::Antialiasing, true);
  mPainter.setPen(Qt::white);
}

bool cScreenPainter::HasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void cScreenPainter::Title(const QString& text) {
  Text(QRect(QPoint(0, 0), QPoint(159, 15)), text, 14, Qt::AlignCenter);
}

void cScreenPainter::Line(int top, int bottom, const QString& text, Qt::Alignment align) {
  Text(QRect(QPoint(0, top), QPoint(159, bottom)), text, 10, align);
}

void cScreenPainter::Text(const QRect& rect, const QString& text, int pixels, Qt::Alignment align, int weight) {
  if (!mText) return;
  QFont font = mPainter.font();
  if (mSansSerif) font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(weight));
  mPainter.setFont(font);
  mPainter.drawText(rect, int(align), text);
}
