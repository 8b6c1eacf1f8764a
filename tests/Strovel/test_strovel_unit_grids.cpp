// The popups of numbers, tracks and inverted output polarities: their tabs, columns and
// items, and the polarity choice reaching the unit's drivers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include "GridSelectionBackend.h"
#include "ParamHub.h"
#include "SelectionGrids.h"
#include "SocketHubs.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitPage.h"

namespace {

// Checks popups as plain data first, then follows a polarity choice into the drivers. The number
// and track cases build a popup from a factory function alone and compare its grids and items with
// tables of expected values, needing no unit. The polarity cases run on a fixture that builds a
// session's mirror, whose page makes the popup and whose sockets hold the drivers. Items there are
// addressed by patch type and zero-based index, so the tests call the page's change handler with
// such pairs and read the drivers back.
QStringList Texts(const cGridSelectionBackend* grid) {
  QStringList texts;
  for (const cGridSelectionBackendItem* item : grid->items()->toList()) texts << item->text();
  return texts;
}

// Track numbers start at 1, so Tracks(33) ends with number 33 named "T33", and Tracks(0) is an
// empty list.
QList<sTrackGridEntry> Tracks(int count) {
  QList<sTrackGridEntry> tracks;
  for (int n = 0; n < count; ++n) tracks.append({n + 1, QStringLiteral("T%1").arg(n + 1)});
  return tracks;
}

}  // namespace

TEST(NumberedGrid, ListsFromMinInItsStepUpToMax) {
  struct sCase {
    int min, max;
    bool evenOnly;
    QStringList texts;
  };
  // The evenOnly flag means a step of two from min, not even numbers: from 1 it gives 1, 3, 5, 7,
  // 9. From 2 up to 9 it stops at 8, because 10 would pass max. A min above max gives no items.
  const sCase cases[] = {
      {1, 9, true, {"1", "3", "5", "7", "9"}},
      {2, 9, true, {"2", "4", "6", "8"}},
      {3, 6, false, {"3", "4", "5", "6"}},
      {5, 4, false, {}},
  };
  for (const sCase& c : cases) {
    // The current value passed after the column count is min again, so the first item is the one
    // expected to be highlighted.
    std::unique_ptr<cGridSelectionTabsBackend> popup(
        CreateNumberedGridSelection(nullptr, QStringLiteral("N"), 7, c.min, c.max, 5, c.min, c.evenOnly, 180));
    ASSERT_EQ(popup->grids()->count(), 1);
    const cGridSelectionBackend* grid = popup->grids()->at(0);
    EXPECT_EQ(Texts(grid), c.texts) << c.min << ".." << c.max;
    EXPECT_EQ(grid->title(), QString());
    EXPECT_EQ(grid->columns(), 5);
    EXPECT_EQ(grid->itemWidth(), 60);
    EXPECT_EQ(grid->itemHeight(), 35);
    EXPECT_EQ(popup->gridType(), 7);
    EXPECT_TRUE(popup->isSingleSelectionMode());
    // An empty range still has its one grid, but no item 0 to look at.
    if (!c.texts.isEmpty()) {
      const cGridSelectionBackendItem* first = grid->items()->at(0);
      EXPECT_TRUE(first->highlighted());
      EXPECT_FALSE(first->selected());
      EXPECT_EQ(first->param1(), c.min);
      EXPECT_EQ(first->param2(), c.min);
    }
  }
}

TEST(TrackGrid, PagesOfThirtyTwoWithColumnsByTheTrackCount) {
  struct sCase {
    int tracks, current;
    int pages, lastPageItems, columns, initialPage;
  };
  // 33 tracks fill one page of 32 and put one on the next, where current track 33 opens page index
  // 1. Track 9 is not among 4 tracks, so the first page opens. Without tracks there is still one
  // page, which carries the empty text.
  const sCase cases[] = {
      {33, 33, 2, 1, 4, 1}, {2, 1, 1, 2, 1, 0}, {4, 9, 1, 4, 2, 0}, {5, 5, 1, 5, 4, 0}, {0, 1, 1, 0, 1, 0},
  };
  for (const sCase& c : cases) {
    std::unique_ptr<cGridSelectionTabsBackend> popup(CreateTrackGridSelection(nullptr, 3, Tracks(c.tracks), c.current));
    const QString where = QStringLiteral("%1 tracks").arg(c.tracks);
    EXPECT_EQ(popup->title(), QStringLiteral("Select Track"));
    ASSERT_EQ(popup->grids()->count(), c.pages) << where.toStdString();
    const cGridSelectionBackend* last = popup->grids()->at(c.pages - 1);
    EXPECT_EQ(last->items()->count(), c.lastPageItems) << where.toStdString();
    EXPECT_EQ(last->title(), QStringLiteral("Page %1").arg(c.pages));
    EXPECT_EQ(last->columns(), c.columns) << where.toStdString();
    EXPECT_EQ(popup->initialTab(), c.initialPage) << where.toStdString();
    EXPECT_EQ(popup->grids()->at(0)->emptyInfoString(),
              c.tracks == 0 ? QStringLiteral("No Tracks Available") : QString());
  }
  // Page index 0 holds tracks 1 to 32, so the first item of page index 1 is track 33.
  std::unique_ptr<cGridSelectionTabsBackend> popup(CreateTrackGridSelection(nullptr, 3, Tracks(33), 33));
  const cGridSelectionBackendItem* item = popup->grids()->at(1)->items()->at(0);
  EXPECT_EQ(item->text(), QStringLiteral("33: T33"));
  EXPECT_TRUE(item->highlighted());
  EXPECT_EQ(item->param1(), 33);
  EXPECT_EQ(item->param2(), 0);
}

namespace {

class PolarityGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSession = new cUnitManager(nullptr, 1, QStringLiteral("Polarity"), QStringLiteral("Admin"), 0);
    mMirror = mSession->mirror();
    mMirror->BuildUnreached(8, 8, 4);
  }
  // No event loop runs here, so objects given to deleteLater while the session is destroyed would
  // linger. Sending the deferred deletes now removes them while mRouter, destroyed with the
  // fixture, still exists.
  void TearDown() override {
    delete mSession;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  bool Inverted(int patchType, int index) const {
    return mMirror->Sockets()->OutputPolarityDriver(patchType, index)->value();
  }

  cTestRouter mRouter{true};
  cUnitManager* mSession = nullptr;
  // Obtained from the session and not deleted separately.
  cUnitMirror* mMirror = nullptr;
};

}  // namespace

// A unit without Orvix support: local and I/O port outputs only, laid out by their count.
TEST_F(PolarityGridTest, TabsAndLayoutFollowTheUnitsOutputs) {
  // Set before the popup is created, so that its item starts out selected. Index 5 is the sixth
  // output, shown as "6".
  mMirror->Sockets()->OutputPolarityDriver(7, 5)->setValue(true);
  std::unique_ptr<cGridSelectionTabsBackend> popup(mMirror->unitPage()->createOutputPolaritySelection());
  EXPECT_EQ(popup->title(), QStringLiteral("Select Which Outputs Should Have Polarities Inverted"));
  EXPECT_EQ(popup->resultObject(), mMirror->unitPage());
  EXPECT_FALSE(popup->isSingleSelectionMode());
  EXPECT_TRUE(popup->isChangedOnlyMode());
  ASSERT_EQ(popup->grids()->count(), 2);
  const cGridSelectionBackend* local = popup->grids()->at(0);
  const cGridSelectionBackend* ioPort = popup->grids()->at(1);
  EXPECT_EQ(local->title(), QStringLiteral("Local Outputs"));
  EXPECT_EQ(ioPort->title(), QStringLiteral("I/O Port Outputs"));
  EXPECT_EQ(local->items()->count(), 12);
  EXPECT_EQ(local->columns(), 4);
  EXPECT_EQ(local->itemWidth(), 100);
  EXPECT_EQ(ioPort->items()->count(), 128);
  EXPECT_EQ(ioPort->columns(), 16);
  EXPECT_EQ(ioPort->itemWidth(), 37);
  EXPECT_EQ(ioPort->itemHeight(), 25);
  const cGridSelectionBackendItem* sixth = ioPort->items()->at(5);
  EXPECT_EQ(sixth->text(), QStringLiteral("6"));
  EXPECT_EQ(sixth->param1(), 7);
  EXPECT_EQ(sixth->param2(), 5);
  EXPECT_TRUE(sixth->selected());
  EXPECT_TRUE(sixth->initialSelected());
  EXPECT_FALSE(ioPort->items()->at(4)->selected());
}

TEST_F(PolarityGridTest, OnlyWholeItemsWithinTheHubReachTheDrivers) {
  cUnitPage* page = mMirror->unitPage();
  // Must exist before the calls whose messages it is to catch.
  cTraceCapture traces;
  // (local 2 on), (Orvix 127 on), (I/O port 0 on), (type 5 skipped), then one value short of an item.
  page->gridItemsChanged(0, {4, 2, 6, 127, 7, 0, 5, 1, 4}, {true, true, true, true});
  EXPECT_TRUE(Inverted(4, 2));
  EXPECT_TRUE(Inverted(6, 127));
  EXPECT_TRUE(Inverted(7, 0));
  EXPECT_TRUE(traces.Contains("only whole items with a state are set"));
  // Counting over all outputs of the three types also catches a driver switched on by mistake,
  // which the three checks above would miss.
  int on = 0;
  for (int type : {4, 6, 7})
    for (int i = 0; i < cSocketHubs::NumberOfOutputSockets(type); ++i) on += Inverted(type, i) ? 1 : 0;
  EXPECT_EQ(on, 3) << "exactly the drivers named";

  traces.Clear();
  // Local indexes end at 11 and I/O port indexes at 127, so 12 and 128 are the first ones out of
  // range. The third pair turns off local 2, left on by the first call, which shows that a skipped
  // pair does not end the loop.
  page->gridItemsChanged(0, {4, 12, 7, 128, 4, 2}, {true, true, false});
  EXPECT_EQ(traces.Count("no output 12 of patch type 4"), 1);
  EXPECT_EQ(traces.Count("no output 128 of patch type 7"), 1);
  EXPECT_FALSE(Inverted(4, 2)) << "the item after the skipped ones is still set";

  traces.Clear();
  // Two whole pairs but one state: index 3 is set and index 4 is left alone, with the same message
  // as for a dangling value.
  page->gridItemsChanged(0, {4, 3, 4, 4}, {true});
  EXPECT_TRUE(Inverted(4, 3));
  EXPECT_FALSE(Inverted(4, 4)) << "an item without a state";
  EXPECT_TRUE(traces.Contains("only whole items with a state are set"));
}
