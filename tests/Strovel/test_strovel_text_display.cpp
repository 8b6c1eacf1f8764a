// The cached text display and the placement of two displays side by side or stacked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "FontManager.h"
#include "TextDisplay.h"
#include "TraceCapture.h"
#include "UISettings.h"
#include "UIUtility.h"

namespace {

// Checks cTextDisplay through its size hints, its signals and the pixels of its rendered pixmap,
// and checks the placement of two displays through their geometry. One helper class replaces the
// font-based size hint with a fixed one, so that expected positions are exact numbers; another
// counts renders for the tests that wait on a real window. Styles hold pointers to fonts and
// colours in the fixture, and several tests change a font through that pointer to see whether a
// cached hint is still in use.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// A display with a fixed size hint, for the placement cases.
class cFixedHint : public cTextDisplay {
 public:
  // The text is empty, but the style still matters: the placement lines up baselines, which depend
  // on the font's ascent.
  cFixedHint(QSize hint, const sTextStyle& style) : cTextDisplay(QString(), style), mHint(hint) {}
  QSize sizeHint() const override { return mHint; }
  QSize mHint;
};

// Counts renders and paints; may elide.
class cCountingDisplay : public cTextDisplay {
 public:
  using cTextDisplay::cTextDisplay;
  // The pixmap is stored before the count goes up, so a test that has waited for the count finds
  // the finished picture in mLast.
  QPixmap RenderPixmap() override {
    mLast = cTextDisplay::RenderPixmap();
    ++mRenders;
    return mLast;
  }
  // Sets the inherited flag and asks for no repaint, so call it before rendering.
  void SetElide(bool elide) { mElide = elide; }
  std::atomic<int> mRenders{0};
  QPixmap mLast;
};

// The smallest rectangle around all pixels that are not fully transparent, or an empty one if
// nothing was drawn. It measures text only while the display has no background or border colour.
QRect InkBox(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
  return box;
}

class TextDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cFontManager::Init(1.0f);
    mSmall.mFont.setPixelSize(12);
    mLarge.mFont.setPixelSize(30);
    mSmallStyle = {&mSmall, &mWhite};
    mLargeStyle = {&mLarge, &mWhite};
  }
  // The stacked test changes this global scale, which would otherwise carry over into later tests.
  void TearDown() override { gUIScaleFactor = 1.0; }

  sScaledFont mSmall;
  sScaledFont mLarge;
  QColor mWhite{255, 255, 255};
  QColor mBlack{0, 0, 0};
  sTextStyle mSmallStyle;
  sTextStyle mLargeStyle;
};

}  // namespace

// The pair is 30 + 20 = 50 wide in a rectangle of 100 that starts at 10. Centred, it begins at 10
// + (100 - 50) / 2 = 35; for alignment 2 it ends at the right edge and begins at 60. The second
// always follows 30 further on, and the top is 5 + (40 - 20) / 2 = 15.
TEST_F(TextDisplayTest, TwinDisplaysSideBySide) {
  struct sCase {
    int alignment;
    int left1, left2;
  } cases[] = {{0, 35, 65}, {1, 35, 65}, {2, 60, 90}};
  const QRect rect(10, 5, 100, 40);
  for (const sCase& c : cases) {
    cFixedHint first(QSize(30, 20), mSmallStyle), second(QSize(20, 20), mSmallStyle);
    cUIUtility::LayoutTwinTextDisplays(rect, &first, &second, c.alignment, false, false);
    EXPECT_EQ(first.geometry(), QRect(c.left1, 15, 30, 20)) << c.alignment;
    EXPECT_EQ(second.geometry(), QRect(c.left2, 15, 20, 20)) << c.alignment;
  }
}

TEST_F(TextDisplayTest, TwinDisplaysLineUpTheirBaselines) {
  cFixedHint first(QSize(30, 20), mSmallStyle), second(QSize(20, 40), mLargeStyle);
  const int a1 = first.Ascent(), a2 = second.Ascent();
  // The case needs two different ascents; with equal ones the tops would match and no shift would
  // show.
  ASSERT_GT(a2, a1);
  cUIUtility::LayoutTwinTextDisplays(QRect(0, 0, 100, 60), &first, &second, 0, false, false);
  // The top comes from the first display's height, (60 - 20) / 2 = 20, and goes to the one with
  // the larger ascent. The first then sits lower by a2 - a1.
  EXPECT_EQ(second.y(), 20);
  EXPECT_EQ(first.y() + a1, second.y() + a2);
  // The larger first ascent centres the first; align-tops gives the second the same top.
  cUIUtility::LayoutTwinTextDisplays(QRect(0, 0, 100, 60), &second, &first, 0, true, false);
  EXPECT_EQ(second.y(), 10);
  EXPECT_EQ(first.y(), 10);
}

// Each display is aligned on its own: centred, 10 + (100 - 30) / 2 = 45 and 10 + (100 - 20) / 2 =
// 50. The tops lie evenly around the centred top of 15, 7 away at scale 1.0 and 4 away at scale
// 2.0, so the two boxes overlap.
TEST_F(TextDisplayTest, TwinDisplaysStacked) {
  struct sCase {
    double scale;
    int alignment;
    int top1, top2, left1, left2;
  } cases[] = {{1.0, 0, 8, 22, 45, 50}, {2.0, 0, 11, 19, 45, 50}, {1.0, 2, 8, 22, 80, 90}};
  for (const sCase& c : cases) {
    gUIScaleFactor = c.scale;
    cFixedHint first(QSize(30, 20), mSmallStyle), second(QSize(20, 20), mSmallStyle);
    cUIUtility::LayoutTwinTextDisplays(QRect(10, 5, 100, 40), &first, &second, c.alignment, false, true);
    EXPECT_EQ(first.geometry(), QRect(c.left1, c.top1, 30, 20)) << c.scale << " " << c.alignment;
    EXPECT_EQ(second.geometry(), QRect(c.left2, c.top2, 20, 20)) << c.scale << " " << c.alignment;
  }
}

TEST_F(TextDisplayTest, TwinDisplaysMissingSecondAndUnknownAlignment) {
  cFixedHint first(QSize(30, 20), mSmallStyle), second(QSize(20, 20), mSmallStyle);
  cUIUtility::LayoutTwinTextDisplays(QRect(10, 5, 100, 40), &first, nullptr, 0, false, false);
  // 10 + (100 - 29) / 2 gives 45 in whole numbers.
  EXPECT_EQ(first.geometry(), QRect(45, 15, 30, 20));  // the missing one counts as -1 wide

  cTraceCapture traces;
  cUIUtility::LayoutTwinTextDisplays(QRect(10, 5, 100, 40), &first, &second, 7, false, false);
  EXPECT_EQ(traces.Count("Unhandled enum value"), 1);
  // An unknown alignment traces once and leaves the left edge at 0, without the rectangle's 10;
  // the vertical placement still works.
  EXPECT_EQ(first.geometry(), QRect(0, 15, 30, 20));
  EXPECT_EQ(second.geometry(), QRect(30, 15, 20, 20));
}

// The size hint is the one-line size; painting wraps the same text in a narrow widget.
TEST_F(TextDisplayTest, HintIsOneLineWhilePaintingWraps) {
  const QString text = QStringLiteral("alpha beta gamma delta");
  cTextDisplay display(text, mSmallStyle);
  const QFontMetrics metrics(mSmall.mFont, &display);
  EXPECT_EQ(display.sizeHint().height(), metrics.height());
  // Makes sure that the text cannot fit on one line in the 45 pixels set below, so that it has to
  // wrap.
  EXPECT_GT(display.sizeHint().width(), 60);
  display.resize(45, 200);
  const QRect ink = InkBox(display.RenderPixmap());
  EXPECT_GT(ink.height(), 2 * metrics.height());
  EXPECT_LE(ink.width(), 45);
}

TEST_F(TextDisplayTest, HintsStayCachedUntilASizeChange) {
  cTextDisplay display(QStringLiteral("cached"), mSmallStyle);
  const QSize before = display.sizeHint();
  mSmall.mFont.setPixelSize(24);  // behind the display's back
  EXPECT_EQ(display.sizeHint(), before);
  // Even the same text drops the cached hint, and the next call measures with the font as it is
  // now, at 24 pixels.
  display.SetText(QStringLiteral("cached"));
  EXPECT_GT(display.sizeHint().height(), before.height());
}

TEST_F(TextDisplayTest, StyleChangesByPointer) {
  cTextDisplay display(QStringLiteral("style"), mSmallStyle);
  const QSize small = display.sizeHint();
  QSignalSpy visuals(&display, &cTextDisplay::UpdateVisuals);

  display.SetTextStyle(mSmallStyle);
  // Font and colour pointers are both the same as before, so nothing is repainted.
  EXPECT_EQ(visuals.count(), 0);

  mSmall.mFont.setPixelSize(24);  // only a new font pointer may bring new hints
  display.SetTextStyle({&mSmall, &mBlack});
  EXPECT_EQ(visuals.count(), 1);
  // The colour pointer changed and the font pointer did not: one repaint, but the hint stays the
  // old one although the font behind it has grown.
  EXPECT_EQ(display.sizeHint(), small);

  display.SetTextStyle(mLargeStyle);
  EXPECT_EQ(visuals.count(), 2);
  EXPECT_GT(display.sizeHint().height(), small.height());
}

TEST_F(TextDisplayTest, AlignmentKeepsTabExpansion) {
  cTextDisplay display(QStringLiteral("a\tb"), mSmallStyle);
  display.SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  EXPECT_EQ(display.Alignment(), int(Qt::AlignLeft | Qt::AlignTop));
  const QFontMetrics metrics(mSmall.mFont, &display);
  // The 2000 x 2000 area is far larger than the text, so it does not limit the measured width.
  const QRect expanded = metrics.boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                                              QStringLiteral("a\tb"));
  EXPECT_EQ(display.sizeHint().width(), expanded.width());
}

// The first row meets the whole rule: solid background, solid pure blue border and square corners.
// Each other row breaks one part of it, down to a blue or an alpha of 254 instead of 255.
TEST_F(TextDisplayTest, OpaqueRuleNeedsExactlyBlueSquareBorder) {
  struct sCase {
    QColor background, border;
    int radius;
    bool opaque;
  } cases[] = {
      {kGreen, QColor(0x0000FF), 0, true},      {kGreen, QColor(0, 0, 0, 0), 0, false},
      {kGreen, QColor(0, 0, 254), 0, false},    {kGreen, QColor(0, 0, 255, 254), 0, false},
      {kGreen, QColor(0x0000FF), 2, false},     {QColor(0, 255, 0, 200), QColor(0x0000FF), 0, false},
  };
  for (const sCase& c : cases) {
    cTextDisplay display(QString(), mSmallStyle);
    display.SetCornerRadius(c.radius);
    display.SetBorderColour(c.border);
    display.SetBackgroundColour(c.background);
    EXPECT_EQ(display.testAttribute(Qt::WA_OpaquePaintEvent), c.opaque) << c.border.name(QColor::HexArgb).toStdString();
    EXPECT_EQ(display.styleSheet(), c.opaque ? QStringLiteral("background-color: rgb(77, 77, 79);") : QString());
  }
}

TEST_F(TextDisplayTest, EmptyTextPaintsBorderAndBackground) {
  cTextDisplay display(QString(), mSmallStyle);
  display.resize(40, 20);
  display.SetBorderColour(kRed);
  display.SetBackgroundColour(kGreen);
  display.SetBorderWidth(3);
  const QImage image = display.RenderPixmap().toImage();
  EXPECT_EQ(QColor(image.pixel(1, 10)), kRed);
  EXPECT_EQ(QColor(image.pixel(20, 1)), kRed);
  EXPECT_EQ(QColor(image.pixel(20, 10)), kGreen);
  // With a border of 3 on 40 x 20, the border takes columns 37 to 39 and rows 17 to 19, so (36,
  // 16) is the last background pixel in that corner.
  EXPECT_EQ(QColor(image.pixel(36, 16)), kGreen);
}

TEST_F(TextDisplayTest, RotatedTextRunsDownwards) {
  cTextDisplay display(QStringLiteral("a long rotated text"), mSmallStyle);
  display.SetOrientation(2);
  display.resize(40, 300);
  const QRect ink = InkBox(display.RenderPixmap());
  EXPECT_GT(ink.height(), 2 * ink.width());
}

TEST_F(TextDisplayTest, ElidedTextEndsWithTheEllipsis) {
  const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  cCountingDisplay elided(text, mSmallStyle);
  elided.SetElide(true);
  elided.resize(60, 20);
  const QString expected = QFontMetrics(mSmall.mFont).elidedText(text, Qt::ElideRight, 60);
  // Proves that 60 pixels are too few for the text; if it fitted, the comparison below would say
  // nothing about eliding.
  ASSERT_TRUE(expected.endsWith(QChar(0x2026)));
  cTextDisplay reference(expected, mSmallStyle);
  reference.resize(60, 20);
  // The reference gets the text already shortened, so equal pictures mean that the display cut it
  // at the same place.
  EXPECT_EQ(elided.RenderPixmap().toImage(), reference.RenderPixmap().toImage());
}

TEST_F(TextDisplayTest, ActiveColourShowsOnlyWhileActive) {
  cTextDisplay display(QStringLiteral("W"), mLargeStyle);
  display.resize(60, 60);
  QSignalSpy visuals(&display, &cTextDisplay::UpdateVisuals);
  const QColor active(10, 20, 250);
  display.SetActiveColour(active);
  EXPECT_EQ(visuals.count(), 0);
  // Looks for an exact match. Smoothed edges mix colours, so at least one fully covered pixel is
  // needed, which the large letter provides.
  auto hasColour = [&](const QColor& colour) {
    const QImage image = display.RenderPixmap().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (QColor::fromRgba(image.pixel(x, y)) == colour) return true;
    return false;
  };
  EXPECT_FALSE(hasColour(active));
  display.SetActive(true);
  EXPECT_EQ(visuals.count(), 1);
  EXPECT_TRUE(hasColour(active));
  EXPECT_FALSE(hasColour(mWhite));
}

// A zero-sized display renders nothing even when its window repaints.
TEST_F(TextDisplayTest, ZeroSizedDisplayNeverRenders) {
  QWidget window;
  window.resize(80, 40);
  auto* empty = new cCountingDisplay(QStringLiteral("zero"), mSmallStyle, &window);
  auto* witness = new cCountingDisplay(QStringLiteral("seen"), mSmallStyle, &window);
  empty->setGeometry(0, 0, 0, 20);
  witness->setGeometry(0, 20, 80, 20);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The second display shows that the window really painted; without it, a count of 0 could just
  // mean that no paint had come yet.
  QTRY_VERIFY(witness->mRenders.load() > 0);
  empty->SetText(QStringLiteral("still zero"));
  witness->SetText(QStringLiteral("seen again"));
  QTRY_VERIFY(witness->mRenders.load() > 1);
  EXPECT_EQ(empty->mRenders.load(), 0);
}

TEST_F(TextDisplayTest, TextFromAWorkerThreadShowsUp) {
  cCountingDisplay display(QString(), mSmallStyle);
  display.resize(120, 30);
  display.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
  // Waits for the first render, so that it cannot be taken for the one that the new text brings.
  QTRY_VERIFY(display.mRenders.load() > 0);
  std::thread worker([&display] {
    // The queued call only posts an event; SetText() itself runs in the display's own thread.
    QMetaObject::invokeMethod(&display, "SetText", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("worker")));
  });
  worker.join();
  // After join() the call is posted but not yet carried out; the text changes once this wait runs
  // the event loop.
  QTRY_COMPARE(display.Text(), QStringLiteral("worker"));
  QTRY_VERIFY(display.mRenders.load() > 1);
  EXPECT_FALSE(InkBox(display.mLast).isEmpty());
}
