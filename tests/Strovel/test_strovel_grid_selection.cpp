// Grid-selection popup descriptions: cells, grids, computed sizes and ownership.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <QSignalSpy>

#include "GridSelectionBackend.h"

namespace {

QList<cGridSelectionBackendItem*> Items(int count) {
  QList<cGridSelectionBackendItem*> items;
  for (int i = 0; i < count; ++i)
    items.append(new cGridSelectionBackendItem(nullptr, QString::number(i), false, true, false, true, i, 0, 8));
  return items;
}

cGridSelectionBackend* Grid(int columns, int items, int itemWidth = 100, int itemHeight = 30) {
  auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("G"), columns, itemWidth, itemHeight, QString(), false);
  grid->AddItems(Items(items));
  return grid;
}

}  // namespace

TEST(GridSelectionItem, FieldsAfterConstructionAndSelectionStoresOnlyChanges) {
  cGridSelectionBackendItem item(nullptr, QStringLiteral("Input 3"), true, false, true, false, 3, 7, 9);
  EXPECT_EQ(item.text(), QStringLiteral("Input 3"));
  EXPECT_TRUE(item.selected());
  EXPECT_TRUE(item.initialSelected());
  EXPECT_FALSE(item.selectable());
  EXPECT_TRUE(item.highlighted());
  EXPECT_FALSE(item.visible());
  EXPECT_EQ(item.param1(), 3);
  EXPECT_EQ(item.param2(), 7);
  EXPECT_EQ(item.minimumPixelSize(), 9);
  EXPECT_FALSE(item.dimmedText());
  EXPECT_TRUE(item.hoveredInfoString().isEmpty());
  EXPECT_FALSE(item.hasBorderColour());
  EXPECT_FALSE(item.borderColour().isValid());

  QSignalSpy selected(&item, &cGridSelectionBackendItem::selectedChanged);
  item.setSelected(true);
  EXPECT_EQ(selected.count(), 0);
  item.setSelected(false);
  item.setSelected(false);
  EXPECT_EQ(selected.count(), 1);
  EXPECT_TRUE(item.initialSelected());

  // The same through the property system, as QML writes it.
  EXPECT_TRUE(item.setProperty("selected", true));
  EXPECT_EQ(selected.count(), 2);

  QSignalSpy border(&item, &cGridSelectionBackendItem::borderColourChanged);
  item.setBorderColour(QColor(Qt::red));
  EXPECT_TRUE(item.hasBorderColour());
  item.setBorderColour(QColor(Qt::red));
  item.setBorderColour(QColor());
  EXPECT_FALSE(item.hasBorderColour());
  EXPECT_EQ(border.count(), 2);
}

TEST(GridSelectionGrid, RowsRoundUpAndItemsKeepTheirOrder) {
  struct sCase {
    int columns, items, rows;
  };
  const sCase cases[] = {{8, 33, 5}, {8, 32, 4}, {8, 1, 1}, {8, 0, 0}, {1, 3, 3}};
  for (const sCase& c : cases) {
    std::unique_ptr<cGridSelectionBackend> grid(Grid(c.columns, c.items));
    EXPECT_EQ(grid->rows(), c.rows) << c.items << " items in " << c.columns;
  }

  std::unique_ptr<cGridSelectionBackend> grid(Grid(4, 3));
  grid->AddItems(Items(2));
  ASSERT_EQ(grid->items()->count(), 5);
  const int expected[] = {0, 1, 2, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(grid->items()->at(i)->param1(), expected[i]);
    EXPECT_EQ(grid->items()->at(i)->parent(), grid->items());
  }
}

TEST(GridSelectionTabs, ComputedSizes) {
  struct sCase {
    const char* what;
    int mode, grids, columns, items, minWidth, minHeight, width, height;
  };
  const sCase cases[] = {
      {"one grid, mode 2: check-box column and row", 2, 1, 8, 16, 0, 0, 830, 170},
      {"one grid, mode 0: no check boxes", 0, 1, 8, 16, 0, 0, 800, 140},
      {"minimum size wins", 2, 1, 8, 16, 900, 400, 900, 400},
      {"two grids add the tab bar", 0, 2, 8, 16, 0, 0, 800, 180},
      {"eight narrow grids: the tab strip", 0, 8, 1, 1, 0, 0, 896, 150},
      {"seven narrow grids", 0, 7, 1, 1, 0, 0, 840, 150},
      {"no grid", 1, 0, 1, 1, 300, 0, 300, 80},
  };
  for (const sCase& c : cases) {
    cGridSelectionTabsBackend tabs(nullptr, 1, c.mode, QStringLiteral("T"), nullptr, 0, QString(), false, 0, 0,
                                   c.minWidth, c.minHeight);
    QList<cGridSelectionBackend*> grids;
    for (int g = 0; g < c.grids; ++g) grids.append(Grid(c.columns, c.items));
    tabs.SetGrids(grids);
    EXPECT_EQ(tabs.width(), c.width) << c.what;
    EXPECT_EQ(tabs.height(), c.height) << c.what;
  }
  // The strip alone: 120 a tab below 897, then 900 shared out evenly.
  const int strips[][2] = {{1, 120}, {7, 840}, {8, 896}, {10, 900}, {11, 891}};
  for (const auto& s : strips) EXPECT_EQ(cGridSelectionTabsBackend::TabStripWidth(s[0]), s[1]) << s[0];
  // The largest grid sets the size, whichever tab it is on.
  cGridSelectionTabsBackend tabs(nullptr, 1, 1, QString(), nullptr, 0, QString(), false, 0, 0, 0, 0);
  tabs.SetGrids({Grid(2, 2, 50, 20), Grid(10, 35, 60, 25)});
  EXPECT_EQ(tabs.width(), 60 * 10 + 25);
  EXPECT_EQ(tabs.height(), 25 * 4 + 25 + 120);
}

TEST(GridSelectionTabs, FieldsModesAndGridReplacement) {
  struct sMode {
    int mode;
    bool single, changedOnly, singleParam;
  };
  const sMode modes[] = {{0, true, false, false},
                         {1, false, false, true},
                         {2, false, false, false},
                         {3, false, true, true},
                         {4, false, true, false}};
  QObject result;
  for (const sMode& m : modes) {
    cGridSelectionTabsBackend tabs(nullptr, 5, m.mode, QStringLiteral("Pick"), &result, 1, QStringLiteral("All"), true,
                                   -1, -2, 0, 0);
    EXPECT_EQ(tabs.isSingleSelectionMode(), m.single) << m.mode;
    EXPECT_EQ(tabs.isChangedOnlyMode(), m.changedOnly) << m.mode;
    EXPECT_EQ(tabs.isSingleParamMode(), m.singleParam) << m.mode;
  }
  auto* tabs = new cGridSelectionTabsBackend(nullptr, 5, 0, QStringLiteral("Pick"), &result, 1, QString(), false, -1,
                                             -2, 0, 0);
  EXPECT_EQ(tabs->resultObject(), &result);
  EXPECT_FALSE(tabs->hasTopLevelChoice());
  EXPECT_EQ(tabs->permission(), -1);
  EXPECT_EQ(tabs->unitManager(), nullptr);
  EXPECT_FALSE(tabs->mayNeedConfirm());
  EXPECT_FALSE(tabs->hasValidation());
  EXPECT_TRUE(tabs->itemUpdatesActive());

  QPointer<cGridSelectionBackend> first = Grid(1, 1);
  tabs->SetGrids({first.data()});
  QPointer<cGridSelectionBackend> second = Grid(1, 1);
  QPointer<cGridSelectionBackendItem> item = second->items()->at(0);
  tabs->SetGrids({second.data(), Grid(1, 1)});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());  // a replaced grid goes with the model
  EXPECT_EQ(tabs->grids()->count(), 2);
  EXPECT_EQ(tabs->grids()->at(0), second.data());
  delete tabs;  // QML's delete of the description takes grids and cells with it
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(item.isNull());
}

TEST(GridSelectionMulti, SizesComeFromTheButtonGridAndTheLargestTab) {
  cGridSelectionBackend buttons(nullptr, QStringLiteral("Units"), 4, 120, 40, QString(), false);
  buttons.AddItems(Items(6));
  auto* small = new cGridSelectionTabsBackend(nullptr, 1, 2, QString(), nullptr, 0, QString(), false, 0, 0, 0, 0);
  small->SetGrids({Grid(8, 16)});
  auto* large = new cGridSelectionTabsBackend(nullptr, 2, 2, QString(), nullptr, 0, QString(), false, 0, 0, 0, 0);
  large->SetGrids({Grid(4, 40, 50, 20), Grid(8, 8)});
  {
    cGridSelectionTabsMultiBackend multi(nullptr, 9, 2, QStringLiteral("Copy"), nullptr, 1);
    multi.SetGrids(&buttons, {small, large});
    EXPECT_EQ(multi.multiWidth(), 120 * 4 + 40);
    EXPECT_EQ(multi.multiHeight(), 40 * 2 + 40);
    EXPECT_EQ(multi.tabbedGridsWidth(), 830);
    EXPECT_EQ(multi.tabbedGridsHeight(), 20 * 10 + 20 + 120);
    EXPECT_EQ(multi.tabbedGrids()->count(), 2);
  }
  // The button grid belongs to whoever parented it.
  EXPECT_EQ(buttons.items()->count(), 6);
  cGridSelectionTabsMultiBackend mode0(nullptr, 9, 0, QString(), nullptr, 0);
  mode0.SetGrids(&buttons, {});
  EXPECT_EQ(mode0.multiWidth(), 480);
  EXPECT_EQ(mode0.multiHeight(), 80);
  EXPECT_EQ(mode0.tabbedGridsWidth(), 0);
}
