// The control artwork painters (buttons, tabs, glows, lists, dials, bars, dots, arrows,
// lamps), checked offscreen by sampled pixels and against pictures built from their numbers.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "BasicGraphicsFactory.h"
#include "FontManager.h"
#include "TraceCapture.h"

namespace {

using cFactory = cBasicGraphicsFactory;

class ControlPainters : public ::testing::Test {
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

// src over dst, both straight alpha.
QColor Over(const QColor& src, const QColor& dst) {
  const double sa = src.alphaF();
  const double da = dst.alphaF();
  const double oa = sa + da * (1 - sa);
  if (oa <= 0) return QColor(0, 0, 0, 0);
  const auto mix = [&](int s, int d) { return int(std::lround((s * sa + d * da * (1 - sa)) / oa)); };
  return QColor(mix(src.red(), dst.red()), mix(src.green(), dst.green()), mix(src.blue(), dst.blue()),
                int(std::lround(oa * 255)));
}

bool AllTransparent(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

const QSize BUTTON(80, 40);

}  // namespace

TEST_F(ControlPainters, ButtonColoursAndLooks) {
  const struct {
    const char* prefix;
    QColor colour;
  } cases[] = {
      {"BASIC_GREY_RECT_BUTTON", QColor(130, 130, 130)}, {"BASIC_YELLOW_RECT_BUTTON", QColor(255, 242, 0)},
      {"BASIC_RED_RECT_BUTTON", QColor(255, 0, 0)},      {"BASIC_BLUE_RECT_BUTTON", QColor(68, 108, 179)},
      {"BASIC_GREEN_RECT_BUTTON", QColor(0, 255, 0)},
  };
  const QColor glossBottom(255, 255, 255, 90);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const QString prefix = QString::fromLatin1(c.prefix);
    // On: diagonal body from the colour to darker(200) under the gloss, which is at its
    // bottom stop below half height.
    const QImage on = cFactory::ButtonPixmap::GetPixmap(BUTTON, prefix + " *ON*");
    ASSERT_EQ(on.size(), BUTTON);
    QImage body(BUTTON, QImage::Format_ARGB32);
    QLinearGradient gradient(0, 0, 80, 40);
    gradient.setColorAt(0, c.colour);
    gradient.setColorAt(1, c.colour.darker(200));
    QPainter(&body).fillRect(body.rect(), gradient);
    for (const QPoint p : {QPoint(20, 30), QPoint(40, 25), QPoint(70, 35)})
      EXPECT_NEAR_COLOUR(on, p.x(), p.y(), Over(glossBottom, body.pixelColor(p)), 3);
    // Off: black under a vertical ramp of the dark half-transparent colour.
    QColor dark = c.colour.darker(450);
    dark.setAlpha(128);
    const QImage off = cFactory::ButtonPixmap::GetPixmap(BUTTON, prefix + " *OFF*");
    EXPECT_NEAR_COLOUR(off, 40, 30, Over(glossBottom, Over(dark.darker(500), QColor(0, 0, 0))), 6);
    // The 1-pixel black outline, and the corners outside the radius-8 shape.
    EXPECT_NEAR_COLOUR(on, 40, 0, QColor(0, 0, 0), 90);
    EXPECT_EQ(qAlpha(on.pixel(0, 0)), 0);
  }
  cTraceCapture trace;
  EXPECT_TRUE(cFactory::ButtonPixmap::GetPixmap(BUTTON, "RED_RECT_BUTTON *ON*").isNull());
  EXPECT_TRUE(trace.Contains("Unhandled Switch Style: RED_RECT_BUTTON *ON*"));
}

TEST_F(ControlPainters, PressedAndDisabledAfterOffKeepTheOnLook) {
  const QImage on = cFactory::ButtonPixmap::GetPixmap(BUTTON, "BASIC_RED_RECT_BUTTON *ON*");
  const QImage off = cFactory::ButtonPixmap::GetPixmap(BUTTON, "BASIC_RED_RECT_BUTTON *OFF*");
  ASSERT_NE(on, off);
  // Removing "*DOWN*" or "*DISABLED*" takes the asterisk that closed "*OFF*".
  const QImage down = cFactory::ButtonPixmap::GetPixmap(BUTTON, "BASIC_RED_RECT_BUTTON *OFF*DOWN*");
  const QImage disabled = cFactory::ButtonPixmap::GetPixmap(BUTTON, "BASIC_RED_RECT_BUTTON *OFF*DISABLED*");
  EXPECT_EQ(down, cFactory::OffsetImage(on, 0.95));
  EXPECT_EQ(disabled, cFactory::DarkenImage(on));
  // A pressed look of a closed "*OFF*" word stays off.
  EXPECT_EQ(cFactory::ButtonPixmap::GetPixmap(BUTTON, "BASIC_RED_RECT_BUTTON *OFF* *DOWN*"),
            cFactory::OffsetImage(off, 0.95));
}

TEST_F(ControlPainters, OffsetAndDarkenHelpers) {
  const QImage on = cFactory::ButtonPixmap::GetPixmap(BUTTON, "BASIC_BLUE_RECT_BUTTON *ON*");
  // 80 x 40 at 0.95: 76 x 38, so the source moves to (2, 1).
  const QImage shifted = cFactory::OffsetImage(on, 0.95);
  for (int y = 0; y < 39; ++y)
    for (int x = 0; x < 78; ++x) ASSERT_EQ(shifted.pixel(x + 2, y + 1), on.pixel(x, y)) << x << "," << y;
  EXPECT_EQ(qAlpha(shifted.pixel(1, 20)), 0);
  // The veil (50, 50, 50, 180) over every opaque pixel; transparent pixels stay so.
  const QImage dark = cFactory::DarkenImage(on);
  const QColor veil(50, 50, 50, 180);
  for (const QPoint p : {QPoint(10, 20), QPoint(40, 30), QPoint(60, 10)}) {
    ASSERT_EQ(on.pixelColor(p).alpha(), 255);
    EXPECT_NEAR_COLOUR(dark, p.x(), p.y(), Over(veil, on.pixelColor(p)), 2);
  }
  EXPECT_EQ(qAlpha(dark.pixel(0, 0)), 0);
}

TEST_F(ControlPainters, ButtonShapes) {
  // Neither "_RECT_" nor "_OVAL_": nothing is drawn.
  const QImage none = cFactory::DrawButton(BUTTON, "PLAIN_BUTTON *ON*", QColor(255, 0, 0));
  ASSERT_EQ(none.size(), BUTTON);
  EXPECT_TRUE(AllTransparent(none));
  // The oval keeps its corners clear where the rounded rectangle fills them.
  const QImage oval = cFactory::DrawButton(BUTTON, "X_OVAL_ *ON*", QColor(255, 0, 0));
  const QImage rect = cFactory::DrawButton(BUTTON, "X_RECT_ *ON*", QColor(255, 0, 0));
  EXPECT_EQ(qAlpha(oval.pixel(6, 4)), 0);
  EXPECT_EQ(qAlpha(rect.pixel(6, 4)), 255);
  EXPECT_EQ(qAlpha(oval.pixel(40, 20)), 255);
  // Without a border the outline is the body gradient, not black.
  const QImage borderless = cFactory::DrawButton(BUTTON, "X_RECT__NO_BORDER_ *ON*", QColor(255, 0, 0));
  EXPECT_GT(borderless.pixelColor(40, 39).red(), rect.pixelColor(40, 39).red() + 40);
}

TEST_F(ControlPainters, TabEdgesAndColours) {
  const QSize size(100, 30);
  const QColor blue(68, 108, 179);
  const QImage active = cFactory::TabBackground::GetPixmap(size, "TAB_ACTIVE_TOP_EDGE");
  ASSERT_EQ(active.size(), size);
  // The shape runs 10 pixels past the bottom: square lower corners, radius 3 at the top
  // left and 10 at the top right.
  for (const QPoint p : {QPoint(0, 29), QPoint(99, 29), QPoint(50, 15), QPoint(1, 1)})
    EXPECT_NEAR_COLOUR(active, p.x(), p.y(), blue, 0);
  EXPECT_LT(qAlpha(active.pixel(0, 0)), 64);
  EXPECT_EQ(qAlpha(active.pixel(97, 1)), 0);
  EXPECT_EQ(qAlpha(active.pixel(99, 4)), 0);
  EXPECT_EQ(qAlpha(active.pixel(99, 10)), 255);
  // "LEFT_EDGE" is drawn as "TOP_EDGE"; "BOTTOM_EDGE" mirrors it.
  EXPECT_EQ(cFactory::TabBackground::GetPixmap(size, "TAB_ACTIVE_LEFT_EDGE"), active);
  const QImage bottom = cFactory::TabBackground::GetPixmap(size, "TAB_ACTIVE_BOTTOM_EDGE");
  EXPECT_NEAR_COLOUR(bottom, 99, 0, blue, 0);
  EXPECT_EQ(qAlpha(bottom.pixel(0, 29)), 0);

  // Inactive: grey inside a blue rim, the shade rising from the bottom row.
  const QImage inactive = cFactory::TabBackground::GetPixmap(size, "TAB_INACTIVE_TOP_EDGE");
  EXPECT_NEAR_COLOUR(inactive, 50, 10, QColor(90, 90, 90), 0);
  EXPECT_NEAR_COLOUR(inactive, 50, 0, blue, 0);
  EXPECT_NEAR_COLOUR(inactive, 50, 29, QColor(30, 30, 30), 6);
  EXPECT_LT(inactive.pixelColor(50, 27).red(), 90);
  const QImage inactiveBottom = cFactory::TabBackground::GetPixmap(size, "TAB_INACTIVE_BOTTOM_EDGE");
  EXPECT_NEAR_COLOUR(inactiveBottom, 50, 0, QColor(30, 30, 30), 6);
  EXPECT_NEAR_COLOUR(inactiveBottom, 50, 20, QColor(90, 90, 90), 0);
  // Without an edge word: rounded all round, no shade.
  const QImage plain = cFactory::TabBackground::GetPixmap(size, "TAB_INACTIVE_");
  EXPECT_EQ(qAlpha(plain.pixel(0, 29)), 0);
  EXPECT_NEAR_COLOUR(plain, 50, 27, QColor(90, 90, 90), 0);

  cTraceCapture trace;
  EXPECT_TRUE(cFactory::TabBackground::GetPixmap(size, "TAB_DISABLED_TOP_EDGE").isNull());
  EXPECT_TRUE(trace.Contains("Tab type not recognised! TAB_DISABLED_TOP_EDGE"));
}

TEST_F(ControlPainters, SelectionGlows) {
  // Rotary: alpha 175 inside the focal circle (radius 30), 55 half way to the rim (radius
  // 50), transparent beyond it.
  const QImage rotary = cFactory::SelectionGlow::GetPixmap(QSize(100, 100), "GLOW_EFFECT_ROTARY");
  EXPECT_NEAR_COLOUR(rotary, 50, 50, QColor(247, 173, 52, 175), 3);
  EXPECT_NEAR_COLOUR(rotary, 50, 10, QColor(247, 173, 52, 55), 8);
  EXPECT_EQ(qAlpha(rotary.pixel(2, 2)), 0);
  // Pan: the 80 x 40 picture centred, orange at the middle, clear outside it.
  const QImage pan = cFactory::SelectionGlow::GetPixmap(QSize(100, 60), "GLOW_EFFECT_PAN");
  const QColor middle = pan.pixelColor(50, 30);
  EXPECT_NEAR_COLOUR(pan, 50, 30, QColor(247, 173, 52, middle.alpha()), 2);
  EXPECT_GE(middle.alpha(), 190);
  EXPECT_EQ(qAlpha(pan.pixel(50, 9)), 0);
  EXPECT_EQ(qAlpha(pan.pixel(9, 30)), 0);
  EXPECT_GT(qAlpha(pan.pixel(20, 30)), 0);
  cTraceCapture trace;
  const QImage unknown = cFactory::SelectionGlow::GetPixmap(QSize(20, 20), "GLOW_EFFECT_X");
  EXPECT_EQ(unknown.size(), QSize(20, 20));
  EXPECT_TRUE(AllTransparent(unknown));
  EXPECT_TRUE(trace.Contains("Unkown style \"GLOW_EFFECT_X\""));
}

TEST_F(ControlPainters, RotaryDialPointer) {
  // 40 x 30: circle (7, 2, 26, 26), pointer (20, 0) to (20, 10.5) clipped to it.
  const QImage wide = cFactory::RotaryDial::GetPixmap(QSize(40, 30), "ROTARY_DIAL*DEFAULT");
  EXPECT_NEAR_COLOUR(wide, 19, 6, QColor(0, 0, 0), 0);
  EXPECT_NEAR_COLOUR(wide, 20, 6, QColor(0, 0, 0), 0);
  EXPECT_EQ(qAlpha(wide.pixel(20, 1)), 0);   // above the circle
  EXPECT_EQ(qAlpha(wide.pixel(20, 12)), 0);  // past the end
  EXPECT_EQ(qAlpha(wide.pixel(22, 6)), 0);
  // 30 x 40: circle (2, 7, 26, 26), pointer (15, 5) to (15, 19).
  const QImage tall = cFactory::RotaryDial::GetPixmap(QSize(30, 40), "ROTARY_DIAL*DEFAULT");
  EXPECT_NEAR_COLOUR(tall, 14, 16, QColor(0, 0, 0), 0);
  EXPECT_EQ(qAlpha(tall.pixel(15, 6)), 0);
  EXPECT_EQ(qAlpha(tall.pixel(15, 21)), 0);
}

TEST_F(ControlPainters, LampsAndRadioButtons) {
  // At 16 x 16 (disc (1, 1, 14, 14)) the pixel (12, 4) lies farther than 14 from the gloss
  // centre (3, 19): the gloss there is white at alpha 50 over the lamp colour.
  const QColor gloss(255, 255, 255, 50);
  const auto dim = [](QColor colour) {
    colour = colour.darker(200);
    colour.setAlpha(colour.alpha() / 2);
    return colour;
  };
  const struct {
    const char* id;
    QImage (*paint)(QSize, QString);
    QColor colour;
  } cases[] = {
      {"LED RED*ON*", &cFactory::LedLamp::GetPixmap, QColor(206, 68, 79)},
      {"LED RED*OFF*", &cFactory::LedLamp::GetPixmap, dim(QColor(206, 68, 79))},
      {"LED GREEN*OFF*", &cFactory::LedLamp::GetPixmap, dim(QColor(125, 186, 93))},
      {"LED YELLOW*ON*", &cFactory::LedLamp::GetPixmap, QColor(211, 171, 83)},
      {"LED GREEN YELLOW*ON*", &cFactory::LedLamp::GetPixmap, QColor(125, 186, 93)},
      {"RADIO_BUTTON *ON*", &cFactory::RadioButtonDot::GetPixmap, QColor(0, 174, 239)},
      {"RADIO_BUTTON *OFF*", &cFactory::RadioButtonDot::GetPixmap, QColor(141, 143, 144, 127)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QImage lamp = c.paint(QSize(16, 16), QString::fromLatin1(c.id));
    ASSERT_EQ(lamp.size(), QSize(16, 16));
    EXPECT_NEAR_COLOUR(lamp, 12, 4, Over(gloss, c.colour), 3);
    EXPECT_EQ(qAlpha(lamp.pixel(0, 0)), 0);
  }
  EXPECT_EQ(dim(QColor(125, 186, 93)).alpha(), 127);
}

TEST_F(ControlPainters, ListsFadersAndThumbs) {
  const QImage cap = cFactory::FaderCap::GetPixmap(QSize(40, 60), "FADER_STYLE_DEFAULT KNOB");
  EXPECT_NEAR_COLOUR(cap, 20, 30, QColor(255, 255, 255), 0);  // the 3-pixel line at H / 2
  EXPECT_NEAR_COLOUR(cap, 20, 20, QColor(0, 0, 0), 0);        // black between 0.2 and 0.8
  EXPECT_NEAR_COLOUR(cap, 20, 1, QColor(102, 102, 102), 0);   // the 2-pixel outline
  const QImage thumb = cFactory::SliderThumb::GetPixmap(QSize(40, 20), "SLIDER");
  EXPECT_NEAR_COLOUR(thumb, 20, 5, QColor(70, 70, 70), 4);  // black-to-white ramp, top to bottom
  EXPECT_NEAR_COLOUR(thumb, 20, 15, QColor(197, 197, 197), 4);
  EXPECT_NEAR_COLOUR(thumb, 20, 0, QColor(0, 0, 0), 70);

  const QImage selection = cFactory::ListSelection::GetPixmap(QSize(100, 30), "LIST_SELECTION");
  EXPECT_NEAR_COLOUR(selection, 50, 14, QColor(30, 30, 30), 0);
  EXPECT_EQ(qAlpha(selection.pixel(99, 14)), 0);
  EXPECT_EQ(qAlpha(selection.pixel(50, 29)), 0);
  const QImage item = cFactory::ListItemBackground::GetPixmap(QSize(100, 30), "LIST_ITEM");
  EXPECT_NEAR_COLOUR(item, 50, 3, QColor(189, 189, 189), 0);
  EXPECT_NEAR_COLOUR(item, 25, 15, QColor(65, 65, 65), 4);  // black-to-white, left to right
  EXPECT_NEAR_COLOUR(item, 75, 15, QColor(192, 192, 192), 4);
  const QImage box = cFactory::ListBoxBackground::GetPixmap(QSize(100, 60), "LIST_BOX_BACKGROUND_DEFAULT");
  EXPECT_NEAR_COLOUR(box, 50, 30, QColor(90, 90, 90), 0);
  EXPECT_NEAR_COLOUR(box, 50, 0, QColor(0, 0, 0), 0);

  // The fader track: orange at alpha 170 over black, black when inactive; centred on a
  // half pixel at an odd width; another style is reported and drawn all the same.
  const QColor orangeOverBlack = Over(QColor(255, 165, 0, 170), QColor(0, 0, 0));
  EXPECT_NEAR_COLOUR(cFactory::FaderSlot::GetPixmap(QSize(20, 100), "FADER_STYLE_DEFAULT"), 9, 50, orangeOverBlack, 1);
  EXPECT_NEAR_COLOUR(cFactory::FaderSlot::GetPixmap(QSize(20, 100), "FADER_STYLE_DEFAULT_INACTIVE"), 9, 50,
                     QColor(0, 0, 0), 0);
  const QImage odd = cFactory::FaderSlot::GetPixmap(QSize(21, 100), "FADER_STYLE_DEFAULT");
  for (const int x : {7, 13}) {
    EXPECT_GT(qAlpha(odd.pixel(x, 50)), 100) << x;
    EXPECT_LT(qAlpha(odd.pixel(x, 50)), 230) << x;
  }
  EXPECT_EQ(qAlpha(odd.pixel(6, 50)), 0);
  EXPECT_EQ(qAlpha(odd.pixel(8, 50)), 255);
  EXPECT_EQ(qAlpha(odd.pixel(14, 50)), 0);
  cTraceCapture trace;
  EXPECT_NEAR_COLOUR(cFactory::FaderSlot::GetPixmap(QSize(20, 100), "FADER_STYLE_OTHER"), 9, 50, orangeOverBlack, 1);
  EXPECT_TRUE(trace.Contains("Unhandled Fader Style: FADER_STYLE_OTHER"));
}

TEST_F(ControlPainters, OverlaysBarsDotsAndArrows) {
  const struct {
    const char* style;
    QColor colour;
  } overlays[] = {
      {"ITEM_INACTIVE", QColor(255, 255, 255, 100)},
      {"ITEM_ACTIVE", QColor(255, 165, 0, 128)},
      {"ITEM_HIGHLIGHTED", QColor(255, 255, 255, 100)},
  };
  for (const auto& o : overlays) {
    const QImage overlay = cFactory::ListboxItemOverlay::GetPixmap(QSize(60, 20), o.style);
    EXPECT_NEAR_COLOUR(overlay, 30, 10, o.colour, 1);
    EXPECT_EQ(qAlpha(overlay.pixel(0, 0)), 0) << o.style;
  }
  {
    cTraceCapture trace;
    EXPECT_TRUE(cFactory::ListboxItemOverlay::GetPixmap(QSize(60, 20), "ITEM").isNull());
    EXPECT_TRUE(trace.Contains("Unhandled GraphicsType: ITEM"));
  }

  // Progress bar: (2, 2) to (W - 3, H - 3) inclusive, exactly.
  const QImage bar = cFactory::ProgressBar::GetPixmap(QSize(50, 10), "PROGRESS_BAR");
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool inside = x >= 2 && x <= 47 && y >= 2 && y <= 7;
      ASSERT_EQ(bar.pixelColor(x, y), inside ? QColor(209, 211, 212) : QColor(0, 0, 0, 0)) << x << "," << y;
    }
  const QImage background = cFactory::ProgressBarBackground::GetPixmap(QSize(50, 10), "PROGRESS_BAR_BACKGROUND");
  EXPECT_EQ(background.pixelColor(0, 0), QColor(29, 29, 29));
  EXPECT_EQ(background.pixelColor(49, 9), QColor(29, 29, 29));

  // Pager dot: darker only when the style begins with "OFF".
  EXPECT_EQ(cFactory::PagerDot::GetPixmap(QSize(10, 10), "OFF").pixel(5, 5), QColor(209, 211, 212).darker(200).rgba());
  EXPECT_EQ(cFactory::PagerDot::GetPixmap(QSize(10, 10), "PAGER_DOT_OFF").pixel(5, 5), QColor(209, 211, 212).rgba());

  // Arrows: up or down; filled only when enabled.
  const QColor arrow(40, 170, 225);
  const QImage up = cFactory::EditorArrow::GetPixmap(QSize(20, 20), "EDITOR_ARROW_UP_ENABLED");
  EXPECT_NEAR_COLOUR(up, 10, 12, arrow, 0);
  EXPECT_NEAR_COLOUR(up, 4, 18, arrow, 0);
  const QImage down = cFactory::EditorArrow::GetPixmap(QSize(20, 20), "EDITOR_ARROW_DOWN");
  EXPECT_EQ(qAlpha(down.pixel(10, 7)), 0);
  EXPECT_NEAR_COLOUR(down, 10, 1, arrow, 0);
  EXPECT_EQ(qAlpha(down.pixel(4, 18)), 0);
  EXPECT_NEAR_COLOUR(cFactory::EditorArrow::GetPixmap(QSize(20, 20), "EDITOR_ARROW_DOWN_ENABLED"), 10, 7, arrow, 0);
}
