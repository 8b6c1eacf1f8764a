// Value, pan, rotary, cell and panel pictures, checked offscreen by sampled pixels and
// against pictures built from their numbers.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "ArtworkImages.h"
#include "DrawingUtility.h"
#include "FontManager.h"

namespace {

class ArtworkImages : public ::testing::Test {
 protected:
  void SetUp() override { cFontManager::Init(1.0f); }
};

int Distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                   std::abs(a.alpha() - b.alpha())});
}

#define EXPECT_NEAR_COLOUR(image, x, y, colour, tolerance)                                                   \
  EXPECT_LE(Distance((image).pixelColor((x), (y)), (colour)), (tolerance))                                   \
      << "(" << (x) << "," << (y) << ") is " << qPrintable((image).pixelColor((x), (y)).name(QColor::HexArgb)) \
      << ", expected " << qPrintable(QColor(colour).name(QColor::HexArgb))

// Pixels of the area whose colour is within tolerance of colour.
int Count(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Distance(image.pixelColor(x, y), colour) <= tolerance) ++n;
  return n;
}

const QColor BLUE(68, 108, 179);
const QColor DARK(30, 30, 30);

}  // namespace

TEST_F(ArtworkImages, ValueFieldLooks) {
  const QSize size(80, 30);
  const QBrush none;
  const struct {
    const char* id;
    QBrush base;
    QColor outline;
    bool solidBody;
  } cases[] = {
      // "INACTIVE" is tested before "ACTIVE", which it contains.
      {"VALUE_INACTIVE ACTIVE", QBrush(QColor(30, 30, 30)), QColor(189, 189, 189), false},
      {"VALUE_ACTIVE", QBrush(QColor(255, 165, 0)), QColor(255, 165, 0), false},
      {"VALUE_DISABLED", QBrush(QColor(0, 0, 0, 128)), QColor(189, 189, 189), true},
      // No keyword: the body alone, outlined with the invalid colour, which draws black.
      {"VALUE", none, QColor(0, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QImage value = ValueImage::GetPixmap(size, QString::fromLatin1(c.id));
    ASSERT_EQ(value.size(), size);
    // The interior against the base under the body built from the numbers.
    QImage reference(size, QImage::Format_ARGB32);
    reference.fill(Qt::transparent);
    {
      QPainter painter(&reference);
      painter.fillRect(reference.rect(), c.base);
      QLinearGradient body(40, 0, 40, 30);
      body.setColorAt(0, QColor(70, 70, 70, 190));
      body.setColorAt(0.6, QColor(0, 0, 0, 128));
      body.setColorAt(1, QColor(0, 0, 0, 128));
      painter.fillRect(reference.rect(), c.solidBody ? QBrush(QColor(70, 70, 70, 190)) : QBrush(body));
    }
    for (int y = 3; y < 27; y += 4)
      for (int x = 6; x < 74; x += 9) EXPECT_NEAR_COLOUR(value, x, y, reference.pixelColor(x, y), 3);
    EXPECT_NEAR_COLOUR(value, 40, 0, c.outline, 2);
    EXPECT_NEAR_COLOUR(value, 0, 15, c.outline, 2);
    EXPECT_EQ(qAlpha(value.pixel(0, 0)), 0);
  }
}

TEST_F(ArtworkImages, PanFieldCrossAndLetters) {
  const QImage pan = PanImage::GetPixmap(QSize(60, 30), "PAN_ACTIVE");
  const QColor white(255, 255, 255);
  // The solid vertical line at x = 30.5 and the dotted horizontal one at y = 15.5.
  for (int y = 2; y < 28; ++y) {
    if (y != 15) {
      EXPECT_NEAR_COLOUR(pan, 30, y, white, 0);
    }
  }
  const int dots = Count(pan, QRect(12, 15, 16, 1), white, 0);
  EXPECT_GT(dots, 3);
  EXPECT_LT(dots, 14);
  EXPECT_EQ(Count(pan, QRect(12, 12, 16, 1), white, 40), 0);
  // "L" and "R" near the top corners, nothing white between them.
  EXPECT_GT(Count(pan, QRect(3, 3, 8, 10), white, 60), 2);
  EXPECT_GT(Count(pan, QRect(49, 3, 8, 10), white, 60), 2);
  EXPECT_EQ(Count(pan, QRect(14, 3, 14, 10), white, 60), 0);
  // The 12-point "L" is taller than its 8-pixel box and is not cut to it.
  int rows = 0;
  for (int y = 0; y < 15; ++y)
    if (Count(pan, QRect(3, y, 8, 1), white, 60) > 0) ++rows;
  EXPECT_GT(rows, 8);
  // The orange outline is stroked last, over the vertical line.
  EXPECT_NEAR_COLOUR(pan, 30, 0, QColor(255, 165, 0), 2);
  EXPECT_NEAR_COLOUR(PanImage::GetPixmap(QSize(60, 30), "PAN_INACTIVE"), 20, 0, QColor(189, 189, 189), 2);
}

TEST_F(ArtworkImages, RotaryRingsAndDiscs) {
  const QColor orange(255, 165, 0);
  const struct {
    const char* id;
    QColor ring;
    QColor disc;
  } cases[] = {
      {"ROTARY*GLOW*DEFAULT*DISABLED*", QColor(0, 0, 0), DARK},
      {"ROTARY*GLOW*RED*DISABLED**ON*", orange, DARK},
      {"ROTARY*GLOW*YELLOW*OFF*", DARK, QColor(255, 242, 0)},
      {"ROTARY*GLOW*RED*OFF*", DARK, QColor(255, 0, 0)},
      {"ROTARY*GLOW*BLUE*OFF*", DARK, BLUE},
      {"ROTARY*GLOW*GREEN*ON*", orange, QColor(0, 255, 0)},
      {"ROTARY*GLOW*DEFAULT*OFF*", DARK, QColor(90, 90, 90)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // 30 x 20: outer circle (5, 0, 20, 20), inner (7, 2, 16, 16).
    const QImage wide = RotaryImage::GetPixmap(QSize(30, 20), QString::fromLatin1(c.id));
    EXPECT_NEAR_COLOUR(wide, 15, 10, c.disc, 0);
    EXPECT_NEAR_COLOUR(wide, 6, 10, c.ring, 8);
    EXPECT_NEAR_COLOUR(wide, 23, 10, c.ring, 8);
    EXPECT_EQ(qAlpha(wide.pixel(4, 10)), 0);
    EXPECT_EQ(qAlpha(wide.pixel(25, 10)), 0);
  }
  // 20 x 30: outer (0, 5, 20, 20), inner (2, 7, 16, 16).
  const QImage tall = RotaryImage::GetPixmap(QSize(20, 30), "ROTARY");
  EXPECT_EQ(qAlpha(tall.pixel(10, 4)), 0);
  EXPECT_NEAR_COLOUR(tall, 10, 6, DARK, 8);
  EXPECT_NEAR_COLOUR(tall, 10, 15, QColor(90, 90, 90), 0);
  EXPECT_EQ(qAlpha(tall.pixel(10, 25)), 0);
}

TEST_F(ArtworkImages, CellsAndStereoLetters) {
  const QSize size(40, 20);
  EXPECT_NEAR_COLOUR(CellImage::GetPixmap(size, "CELL"), 20, 10, QColor(189, 189, 189), 0);
  EXPECT_NEAR_COLOUR(CellImage::GetPixmap(size, "CELL_INACTIVE"), 20, 10, QColor(37, 37, 37), 0);
  EXPECT_EQ(qAlpha(CellImage::GetPixmap(size, "CELL").pixel(0, 0)), 0);
  // Stereo: "L" in the left half, "R" in the right, in dark ink, at 0.6 of the 24-point
  // size: taller than the 12-point letters would be.
  for (const char* id : {"CELL_STEREO", "CELL_STEREO_INACTIVE"}) {
    SCOPED_TRACE(id);
    const QImage cell = CellImage::GetPixmap(size, QString::fromLatin1(id));
    const QColor background = QString::fromLatin1(id).contains("INACTIVE") ? QColor(37, 37, 37) : QColor(189, 189, 189);
    int top = size.height();
    int bottom = -1;
    for (int y = 1; y < 19; ++y)
      for (int x = 2; x < 38; ++x)
        if (Distance(cell.pixelColor(x, y), background) > 4) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_GT(Count(cell, QRect(2, 1, 17, 18), DARK, 3), 3);
    EXPECT_GT(Count(cell, QRect(21, 1, 17, 18), DARK, 3), 3);
    EXPECT_EQ(Count(cell, QRect(18, 1, 4, 18), DARK, 3), 0);
    EXPECT_GE(bottom - top + 1, 9);
  }
  EXPECT_NE(CellImage::GetPixmap(size, "CELL_STEREO"), CellImage::GetPixmap(size, "CELL"));
}

TEST_F(ArtworkImages, PanelColourSections) {
  const QSize size(100, 50);
  const QImage plain = PanelImage::GetPixmap(size, "PANEL");
  const struct {
    const char* id;
    QColor rim;
    QColor inside;
  } cases[] = {
      {"PANEL", BLUE, DARK},
      {"PANEL_MAIN|-BGCOLOUR:#102030--FGCOLOUR:#ffffff-|", QColor(255, 255, 255), QColor(16, 32, 48)},
      // The second item of a kind wins.
      {"PANEL|-FGCOLOUR:#ff0000--FGCOLOUR:#00ff00-|", QColor(0, 255, 0), DARK},
      // Only the first section counts.
      {"PANEL |-FGCOLOUR:#ff0000-| |-FGCOLOUR:#00ff00-|", QColor(255, 0, 0), DARK},
      // An item's closing "-" is not the next item's opening one.
      {"PANEL|-BGCOLOUR:#102030-FGCOLOUR:#ffffff-|", BLUE, QColor(16, 32, 48)},
      {"PANEL|-FGCOLOUR:#80ff0000-|", QColor(255, 0, 0, 128), DARK},
      // A pattern item is read and ignored; an empty section changes nothing.
      {"PANEL|-BGPATTERN:Stripes-|", BLUE, DARK},
      {"PANEL||", BLUE, DARK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QImage panel = PanelImage::GetPixmap(size, QString::fromLatin1(c.id));
    ASSERT_EQ(panel.size(), size);
    EXPECT_NEAR_COLOUR(panel, 50, 0, c.rim, 0);
    EXPECT_NEAR_COLOUR(panel, 0, 25, c.rim, 0);
    EXPECT_NEAR_COLOUR(panel, 99, 25, c.rim, 0);
    EXPECT_NEAR_COLOUR(panel, 50, 25, c.inside, 0);
    EXPECT_NEAR_COLOUR(panel, 1, 25, c.inside, 0);
  }
  // Radius 8 (inner 7) fills (3, 3); radius 16 leaves it clear.
  EXPECT_EQ(qAlpha(plain.pixel(3, 3)), 255);
  EXPECT_LT(qAlpha(plain.pixel(1, 1)), 64);
  EXPECT_EQ(qAlpha(PanelImage::GetPixmap(size, "PANEL_MAIN").pixel(3, 3)), 0);
  // A colour that does not read gives an invalid colour: drawn, no crash.
  EXPECT_EQ(PanelImage::GetPixmap(size, "PANEL|-BGCOLOUR:#12-|").size(), size);
}

TEST_F(ArtworkImages, PanelTitlesTabBarsAndGradient) {
  // "TRANSPARENT" with "TITLE": only the 40-pixel strip.
  const QImage strip = PanelImage::GetPixmap(QSize(100, 80), "PANEL_TRANSPARENT_TITLE");
  EXPECT_NEAR_COLOUR(strip, 50, 0, BLUE, 0);
  EXPECT_NEAR_COLOUR(strip, 50, 20, DARK, 0);
  EXPECT_NEAR_COLOUR(strip, 50, 39, BLUE, 0);
  EXPECT_EQ(qAlpha(strip.pixel(50, 41)), 0);
  EXPECT_EQ(qAlpha(strip.pixel(50, 70)), 0);
  EXPECT_EQ(PanelTitle::GetPixmap(QSize(100, 10), "PANEL").size(), QSize(100, 40));
  EXPECT_NEAR_COLOUR(PanelImage::GetPixmap(QSize(100, 80), "PANEL_TITLE|-FGCOLOUR:#ffffff-|"), 50, 39,
                     QColor(255, 255, 255), 0);

  // "TITLEBAR": the strip too, and title-bar corners (3 and 10 alternating) on the frame.
  const QImage titlebar = PanelImage::GetPixmap(QSize(100, 80), "PANEL_TITLEBAR");
  EXPECT_NEAR_COLOUR(titlebar, 50, 39, BLUE, 0);
  EXPECT_NEAR_COLOUR(titlebar, 50, 60, DARK, 0);
  EXPECT_GT(qAlpha(titlebar.pixel(1, 1)), 128);
  EXPECT_EQ(qAlpha(titlebar.pixel(98, 1)), 0);
  EXPECT_EQ(qAlpha(titlebar.pixel(1, 78)), 0);
  EXPECT_GT(qAlpha(titlebar.pixel(98, 78)), 128);

  // "TABBAR" with "RIGHT": the frame reaches x = 131, so no right rim is seen.
  const QImage right = PanelImage::GetPixmap(QSize(100, 50), "PANEL_TABBAR_RIGHT");
  EXPECT_NEAR_COLOUR(right, 99, 25, DARK, 0);
  EXPECT_NEAR_COLOUR(right, 99, 0, BLUE, 0);
  EXPECT_NEAR_COLOUR(right, 0, 25, BLUE, 0);
  const QImage top = PanelImage::GetPixmap(QSize(100, 50), "PANEL_TABBAR_TOP");
  EXPECT_EQ(qAlpha(top.pixel(50, 31)), 0);
  EXPECT_NEAR_COLOUR(top, 50, 32, BLUE, 0);
  EXPECT_NEAR_COLOUR(top, 50, 49, BLUE, 0);

  // "NORTH": the inside runs left to right between the two adjusted colours.
  const QImage north = PanelImage::GetPixmap(QSize(100, 50), "PANEL_NORTH|-BGCOLOUR:#406080-|");
  const QColor from = cDrawingUtility::AdjustColourHsv(QColor(64, 96, 128), -15, -60, -60, 0);
  const QColor to = cDrawingUtility::AdjustColourHsv(QColor(64, 96, 128), 0, -100, 160, 0);
  EXPECT_NEAR_COLOUR(north, 1, 25, from, 4);
  EXPECT_NEAR_COLOUR(north, 98, 25, to, 4);
  EXPECT_NEAR_COLOUR(north, 50, 0, BLUE, 0);
}
