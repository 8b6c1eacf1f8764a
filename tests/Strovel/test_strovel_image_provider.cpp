// The "graphicsfactory" image provider: every id family drawn by its painter through the
// cache, the ids whose rest a painter does not know, and many loading threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ArtworkImages.h"
#include "BasicGraphicsFactory.h"
#include "FontManager.h"
#include "GraphicsFactoryInterface.h"
#include "QMLFactoryImageProvider.h"
#include "TraceCapture.h"

namespace {

using cFactory = cBasicGraphicsFactory;
using tCache = cGraphicsFactoryInterface<cBasicGraphicsFactory>;

// GoogleTest builds a new fixture, and so a new provider, for each test. The image cache is
// reached through Instance() and is shared by them, so pictures drawn in one test can already be
// there in the next.
class ImageProvider : public ::testing::Test {
 protected:
  void SetUp() override { cFontManager::Init(1.0f); }
  cQMLFactoryImageProvider mProvider;
};

// One row of the table: an id as QML asks for it, and two independent ways to get the picture it
// should give, through the cache and straight from the painter.
struct sRule {
  const char* id;
  QImage (*cached)(QSize, const QString&);
  QImage (*paint)(QSize, QString);
  const char* style;  // what the painter receives
  QSize size;         // what it draws at
};

// Gives each painter a plain function around the cache's member template, so that its address fits
// the function pointer in sRule.
template <class Element>
QImage FromCache(QSize size, const QString& style) {
  return tCache::Instance().GetCachedImage<Element>(size, style);
}

// Takes the painter once and fills both pointers from it, so a row cannot compare one painter's
// cache entry with another painter's drawing.
#define RULE(id, Element, style, size) \
  sRule { id, &FromCache<Element>, &Element::GetPixmap, style, size }

// Must stay above RULES, which copies it during static initialization. It also serves as a marker:
// a row whose size differs from it has a fixed size of its own.
const QSize ASKED(64, 32);

// Several ids begin with another family's name, such as PANEL and PAN, ROTARY_DIAL and ROTARY, or
// PROGRESS_BAR_BACKGROUND and PROGRESS_BAR, so the rows also prove that the longer name is not
// taken for the shorter. The button rows expect "BUTTON_" to be cut off before the painter sees
// the style.
const sRule RULES[] = {
    RULE("CELL_STEREO_INACTIVE", CellImage, "CELL_STEREO_INACTIVE", ASKED),
    RULE("CELL", CellImage, "CELL", ASKED),
    RULE("SLIDER_H", cFactory::SliderThumb, "SLIDER_H", QSize(40, 20)),
    RULE("BUTTON_BASIC_RED_RECT_BUTTON *ON*", cFactory::ButtonPixmap, "BASIC_RED_RECT_BUTTON *ON*", ASKED),
    RULE("BUTTON_BASIC_GREEN_RECT_BUTTON *OFF* *DOWN*", cFactory::ButtonPixmap, "BASIC_GREEN_RECT_BUTTON *OFF* *DOWN*",
         ASKED),
    RULE("TAB_ACTIVE_TOP_EDGE", cFactory::TabBackground, "TAB_ACTIVE_TOP_EDGE", ASKED),
    RULE("ROTARY_DIAL*DEFAULT", cFactory::RotaryDial, "ROTARY_DIAL*DEFAULT", ASKED),
    RULE("ROTARY*GLOW*RED*ON*", RotaryImage, "ROTARY*GLOW*RED*ON*", ASKED),
    RULE("VALUE_ACTIVE", ValueImage, "VALUE_ACTIVE", ASKED),
    RULE("PANEL_TITLE|-FGCOLOUR:#ffffff-|", PanelImage, "PANEL_TITLE|-FGCOLOUR:#ffffff-|", ASKED),
    RULE("PAN_INACTIVE", PanImage, "PAN_INACTIVE", ASKED),
    RULE("LIST_SELECTION*DISABLED", cFactory::ListSelection, "LIST_SELECTION*DISABLED", ASKED),
    RULE("LIST_ITEM", cFactory::ListItemBackground, "LIST_ITEM", ASKED),
    RULE("LIST_BOX_BACKGROUND_DEFAULT", cFactory::ListBoxBackground, "LIST_BOX_BACKGROUND_DEFAULT", ASKED),
    RULE("FADER_STYLE_DEFAULT KNOB", cFactory::FaderCap, "FADER_STYLE_DEFAULT KNOB", ASKED),
    RULE("EDITOR_ARROW_UP_ENABLED", cFactory::EditorArrow, "EDITOR_ARROW_UP_ENABLED", ASKED),
    RULE("GLOW_EFFECT_ROTARY", cFactory::SelectionGlow, "GLOW_EFFECT_ROTARY", ASKED),
    RULE("GLOW_EFFECT_PAN", cFactory::SelectionGlow, "GLOW_EFFECT_PAN", ASKED),
    RULE("LED GREEN*ON*", cFactory::LedLamp, "LED GREEN*ON*", ASKED),
    RULE("RADIO_BUTTON *OFF*", cFactory::RadioButtonDot, "RADIO_BUTTON *OFF*", ASKED),
    RULE("PROGRESS_BAR", cFactory::ProgressBar, "PROGRESS_BAR", ASKED),
    RULE("PROGRESS_BAR_BACKGROUND", cFactory::ProgressBarBackground, "PROGRESS_BAR_BACKGROUND", ASKED),
    RULE("PAGER_DOT", cFactory::PagerDot, "PAGER_DOT", ASKED),
};

}  // namespace

TEST_F(ImageProvider, EveryRuleDrawsThroughItsPainterOnce) {
  // Opened before the first request, so that the check after the loop covers every row.
  cTraceCapture trace;
  for (const sRule& rule : RULES) {
    SCOPED_TRACE(rule.id);
    QSize served;
    const QImage first = mProvider.requestImage(QString::fromLatin1(rule.id), &served, ASKED);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(served, rule.size);
    EXPECT_EQ(first.size(), rule.size);
    // The painter's own picture for the style it was given, kept in the cache.
    EXPECT_EQ(first, rule.paint(rule.size, QString::fromLatin1(rule.style)));
    // Equal cache keys mean that both images share the same pixel data. Comparing pixels would
    // also pass if the picture had been drawn a second time.
    EXPECT_EQ(mProvider.requestImage(QString::fromLatin1(rule.id), &served, ASKED).cacheKey(), first.cacheKey());
    // Asking the cache directly finds the same entry only if the provider stored it under exactly
    // this painter, size and style.
    EXPECT_EQ(rule.cached(rule.size, QString::fromLatin1(rule.style)).cacheKey(), first.cacheKey());
  }
  EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(ImageProvider, IdsWhoseRestThePainterDoesNotKnow) {
  QSize served;
  // List entries read no style.
  const QImage item = mProvider.requestImage("LIST_ITEM", &served, ASKED);
  // Pixels are compared here, not cache keys, because ids with different styles may have entries
  // of their own.
  EXPECT_EQ(mProvider.requestImage("LIST_ITEM_SELECTED", &served, ASKED), item);
  EXPECT_EQ(mProvider.requestImage("LIST_ITEM_TOUCHED", &served, ASKED), item);
  // The slider is 40 x 20 whatever is asked.
  for (const QSize asked : {QSize(1, 1), QSize(300, 300), QSize(40, 20)}) {
    EXPECT_EQ(mProvider.requestImage("SLIDER", &served, asked).size(), QSize(40, 20));
    EXPECT_EQ(served, QSize(40, 20));
  }
  // "PANEL" and "PAN" ids reach their own painters.
  EXPECT_EQ(mProvider.requestImage("PANEL_MAIN", &served, ASKED), PanelImage::GetPixmap(ASKED, "PANEL_MAIN"));
  EXPECT_EQ(mProvider.requestImage("PAN_ACTIVE", &served, ASKED), PanImage::GetPixmap(ASKED, "PAN_ACTIVE"));

  // The engine passes ids in their URL form: a colour section's "|" arrives as "%7C".
  EXPECT_EQ(mProvider.requestImage("PANEL_MAIN%7C-BGCOLOUR:#102030--FGCOLOUR:#ffffff-%7C", &served, ASKED),
            PanelImage::GetPixmap(ASKED, "PANEL_MAIN|-BGCOLOUR:#102030--FGCOLOUR:#ffffff-|"));

  // Started only now, so the traces checked below come from the ids that follow.
  cTraceCapture trace;
  // The factory button's default style loses "BUTTON_" and no colour word is left.
  EXPECT_TRUE(mProvider.requestImage("BUTTON_RED_RECT_BUTTON *ON*", &served, ASKED).isNull());
  EXPECT_TRUE(served.isEmpty());
  EXPECT_TRUE(trace.Contains("Unhandled Switch Style: RED_RECT_BUTTON *ON*"));
  // With "BASIC_" in the id, the style left after the cut is "BASIC_RED_RECT_BUTTON *ON*", which
  // the painter knows.
  EXPECT_FALSE(mProvider.requestImage("BUTTON_BASIC_RED_RECT_BUTTON *ON*", &served, ASKED).isNull());
  EXPECT_TRUE(mProvider.requestImage("TAB_DISABLED_TOP_EDGE", &served, ASKED).isNull());
  EXPECT_TRUE(trace.Contains("Tab type not recognised! TAB_DISABLED_TOP_EDGE"));
  EXPECT_TRUE(mProvider.requestImage("FADER_STYLE_DEFAULT", &served, ASKED).isNull());

  // An unknown id: magenta, one trace.
  trace.Clear();
  // The pixel at (9, 9) is the last corner of a 10 x 10 image, so the colour has to reach the far
  // edge.
  const QImage unknown = mProvider.requestImage("XYZ", &served, QSize(10, 10));
  EXPECT_EQ(served, QSize(10, 10));
  EXPECT_EQ(unknown.pixelColor(9, 9), QColor(255, 0, 255));
  EXPECT_EQ(trace.Lines().size(), 1u);
  EXPECT_EQ(trace.Count("Unhandled style in cQMLFactoryImageProvider: XYZ"), 1);
}

TEST_F(ImageProvider, BypassIdsWithEmptySizesDrawNothingAndKeepGoing) {
  // The painter is chosen from the id alone, with "BI_" skipped, even when the size is invalid.
  EXPECT_EQ(cQMLFactoryImageProvider::Select("BI_ROTARY*GLOW*DEFAULT*ON*", QSize()).painter,
            cQMLFactoryImageProvider::PAINTER_ROTARY);
  // Zero sizes stop at the cache; negative ones reach the painter, which draws nothing.
  for (const QSize asked : {QSize(), QSize(0, 0), QSize(-3, 10), QSize(10, -1)}) {
    for (const sRule& rule : RULES) {
      // Skips the slider row, which draws at 40 x 20 whatever size is asked and so never comes
      // back empty.
      if (rule.size != ASKED) continue;
      // Starts as a non-empty size, so an empty one afterwards proves that the provider wrote it.
      QSize served(7, 7);
      const QImage image = mProvider.requestImage(QStringLiteral("BI_") + QString::fromLatin1(rule.id), &served, asked);
      EXPECT_TRUE(image.isNull()) << rule.id << " " << asked.width() << "x" << asked.height();
      EXPECT_TRUE(served.isEmpty()) << rule.id;
    }
  }
}

TEST_F(ImageProvider, EightLoadingThreadsAtOnce) {
  // Distinct sizes per run keep the first draws inside the threads.
  const QSize asked(53, 29);
  // Painted on this thread without the cache, so the reference pictures do not fill the entries
  // that the threads are meant to race for.
  std::vector<QImage> expected;
  for (const sRule& rule : RULES)
    expected.push_back(rule.paint(rule.size == ASKED ? asked : rule.size, QString::fromLatin1(rule.style)));
  // One counter for each thread, all created before the threads start, so no two threads write the
  // same element and no lock is needed.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the threads run. The rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < std::size(RULES); ++i) {
          // Each thread starts three rows after the previous one, so different painters run side
          // by side. With 23 rows, thread 7 starts at row 21, then takes 22 and wraps to 0, and
          // still visits every row once in a round.
          const size_t k = (i + size_t(t) * 3) % std::size(RULES);
          QSize served;
          const QImage image = mProvider.requestImage(QString::fromLatin1(RULES[k].id), &served, asked);
          if (image != expected[k] || served != image.size()) ++mismatches[size_t(t)];
        }
      }
    });
  }
  // The counters may be read only after all threads have ended.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}
