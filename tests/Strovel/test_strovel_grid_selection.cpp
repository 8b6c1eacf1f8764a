// Grid-selection popup descriptions: cells, grids, computed sizes and ownership.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <QSignalSpy>

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "GridSelectionBackend.h"
#include "RegisterTypes.h"
#include "SceneGridSelection.h"
#include "StrovelTestSupport.h"
#include "Support/WaitFor.h"
#include "Support/QmlModule.h"
#include "ThemeColours.h"
#include "UserPermissionsQuery.h"

namespace {

// Makes cells that are unselected, selectable and visible, with param1 equal to their position and
// param2 zero. They have no parent yet: AddItems puts them under the grid's item list, so until
// then they belong to the caller.
QList<cGridSelectionBackendItem*> Items(int count) {
  QList<cGridSelectionBackendItem*> items;
  for (int i = 0; i < count; ++i)
    items.append(new cGridSelectionBackendItem(nullptr, QString::number(i), false, true, false, true, i, 0, 8));
  return items;
}

// The grid comes back without a parent. The caller must hold it in a smart pointer, delete it or
// hand it to SetGrids.
cGridSelectionBackend* Grid(int columns, int items, int itemWidth = 100, int itemHeight = 30) {
  auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("G"), columns, itemWidth, itemHeight, QString(), false);
  grid->AddItems(Items(items));
  return grid;
}

}  // namespace

TEST(GridSelectionItem, FieldsAfterConstructionAndSelectionStoresOnlyChanges) {
  // The four flags alternate between true and false, so two neighbouring arguments that changed
  // places would show up in the checks below.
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
  // The item is already selected, so nothing changes and no signal goes out. Of the two calls with
  // false below, the first one signals.
  item.setSelected(true);
  EXPECT_EQ(selected.count(), 0);
  item.setSelected(false);
  item.setSelected(false);
  EXPECT_EQ(selected.count(), 1);
  // The starting state stays as constructed. The modes that report changes need it to find the
  // cells that differ.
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
  // Red signals once, the repeated red does not, and the invalid colour signals again because it
  // takes the border away: two in all.
  EXPECT_EQ(border.count(), 2);
}

TEST(GridSelectionGrid, RowsRoundUpAndItemsKeepTheirOrder) {
  struct sCase {
    int columns, items, rows;
  };
  // Rows are items divided by columns, rounded up: 33 cells in 8 columns need 5 rows, 32 need 4,
  // and an empty grid has none.
  const sCase cases[] = {{8, 33, 5}, {8, 32, 4}, {8, 1, 1}, {8, 0, 0}, {1, 3, 3}};
  for (const sCase& c : cases) {
    std::unique_ptr<cGridSelectionBackend> grid(Grid(c.columns, c.items));
    EXPECT_EQ(grid->rows(), c.rows) << c.items << " items in " << c.columns;
  }

  std::unique_ptr<cGridSelectionBackend> grid(Grid(4, 3));
  // A second AddItems appends to the first one's cells, so param1 reads 0, 1, 2 and then 0, 1
  // again.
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
  // The first row's grid is 8 * 100 by 2 * 30. Mode 2 adds a check-box column and row as thick as
  // a cell is high, 30, which gives 830 wide and 90 high. The popup's own 80 brings the height to
  // 170. More than one grid adds 40 for the tab bar, as in 60 + 80 + 40 = 180. The width is also
  // at least that of the tab strip, and both sides are at least the requested minimum.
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
  // Eight tabs at 120 would take 960, so each gets 900 / 8 = 112 and the strip is 896. The
  // division drops the remainder, which is why 11 tabs end at 11 * 81 = 891.
  for (const auto& s : strips) EXPECT_EQ(cGridSelectionTabsBackend::TabStripWidth(s[0]), s[1]) << s[0];
  // The largest grid sets the size, whichever tab it is on.
  cGridSelectionTabsBackend tabs(nullptr, 1, 1, QString(), nullptr, 0, QString(), false, 0, 0, 0, 0);
  // The second grid decides: 35 cells in 10 columns make 4 rows. Mode 1 has check boxes too, which
  // adds 25 each way, and two grids add 80 + 40 to the height, so the popup is 625 by 245.
  tabs.SetGrids({Grid(2, 2, 50, 20), Grid(10, 35, 60, 25)});
  EXPECT_EQ(tabs.width(), 60 * 10 + 25);
  EXPECT_EQ(tabs.height(), 25 * 4 + 25 + 120);
}

TEST(GridSelectionTabs, FieldsModesAndGridReplacement) {
  struct sMode {
    int mode;
    bool single, changedOnly, singleParam;
  };
  // Mode 0 reports one cell at once. Modes 1 and 2 report the selected cells, 3 and 4 just the
  // cells that changed. Modes 1 and 3 give param1 alone, while 2 and 4 give param1 and param2 for
  // each cell. The popup tests further down show the resulting lists.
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
  // Created on the heap because the test deletes it by hand at the end, to see what goes with it.
  auto* tabs = new cGridSelectionTabsBackend(nullptr, 5, 0, QStringLiteral("Pick"), &result, 1, QString(), false, -1,
                                             -2, 0, 0);
  EXPECT_EQ(tabs->resultObject(), &result);
  EXPECT_FALSE(tabs->hasTopLevelChoice());
  EXPECT_EQ(tabs->permission(), -1);
  EXPECT_EQ(tabs->unitManager(), nullptr);
  EXPECT_FALSE(tabs->mayNeedConfirm());
  EXPECT_FALSE(tabs->hasValidation());
  EXPECT_TRUE(tabs->itemUpdatesActive());

  // A QPointer turns null when its object is destroyed, so the test can ask whether a grid is gone
  // without touching freed memory.
  QPointer<cGridSelectionBackend> first = Grid(1, 1);
  tabs->SetGrids({first.data()});
  QPointer<cGridSelectionBackend> second = Grid(1, 1);
  QPointer<cGridSelectionBackendItem> item = second->items()->at(0);
  tabs->SetGrids({second.data(), Grid(1, 1)});
  // Without a running event loop, a grid waiting for deleteLater would still be alive at the next
  // check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());  // a replaced grid goes with the model
  EXPECT_EQ(tabs->grids()->count(), 2);
  EXPECT_EQ(tabs->grids()->at(0), second.data());
  delete tabs;  // QML's delete of the description takes grids and cells with it
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(item.isNull());
}

TEST(SceneGridSelection, TabsItemsAndCurrentSceneByRequest) {
  // The source answers two questions: which scenes are stored, here just number 120, and how a
  // scene is labelled. Labels count from 1, so scene 120 reads "121: S".
  const sSceneGridSource onlyScene120{[](int scene) { return scene == 120; },
                                      [](int scene) { return QStringLiteral("%1: S").arg(scene + 1); }};
  QObject result;
  struct sCase {
    const char* what;
    sSceneGridRequest request;
    QStringList tabTitles;
    int initialTab;
    int selectionMode;
  };
  QStringList allTitles;
  for (int k = 0; k < 10; ++k) allTitles << QStringLiteral("%1-%2").arg(50 * k + 1).arg(50 * k + 50);
  // A tab holds 50 scenes, so scene 120 belongs to 101-150. With stored scenes only, that is the
  // one tab left and its index is 0. With all scenes the index is 120 / 50 = 2, and scene 451
  // gives 9. With no current scene, -1, the first tab opens. Choosing several switches the mode
  // from 0 to 1.
  const sCase cases[] = {
      {"stored scenes only", {QStringLiteral("Select Preset"), 0, 120, true, false, false, false},
       {QStringLiteral("101-150")}, 0, 0},
      {"all scenes", {QStringLiteral("Pick"), 2, 120, false, false, true, false}, allTitles, 2, 0},
      {"all scenes, several", {QStringLiteral("Pick"), 2, 451, false, false, true, true}, allTitles, 9, 1},
      {"none current", {QStringLiteral("Select Preset"), 0, -1, true, true, false, false},
       {QStringLiteral("101-150")}, 0, 0},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<cGridSelectionTabsBackend> popup(
        CreateSceneGridSelection(&result, c.request, onlyScene120, nullptr, -1));
    EXPECT_EQ(popup->title(), c.request.title);
    EXPECT_EQ(popup->gridType(), c.request.gridType);
    EXPECT_EQ(popup->selectionMode(), c.selectionMode);
    EXPECT_EQ(popup->initialTab(), c.initialTab);
    EXPECT_EQ(popup->topLevelChoice(), c.request.offerNone ? QStringLiteral("None") : QString());
    EXPECT_EQ(popup->topLevelChoiceActive(), c.request.noneActive);
    EXPECT_EQ(popup->topLevelChoiceParam1(), -1);
    EXPECT_EQ(popup->resultObject(), &result);
    QStringList titles;
    for (int t = 0; t < popup->grids()->count(); ++t) {
      const cGridSelectionBackend* grid = popup->grids()->at(t);
      titles << grid->title();
      EXPECT_EQ(grid->columns(), 5);
      EXPECT_EQ(grid->itemWidth(), 150);
      EXPECT_EQ(grid->itemHeight(), 30);
      EXPECT_TRUE(grid->elideLabels());
      // Checked with an assertion because the loop below reads fifty cells without looking at the
      // count again.
      ASSERT_EQ(grid->items()->count(), 50);
      const int first = grid->items()->at(0)->param1();
      for (int i = 0; i < 50; ++i) {
        const cGridSelectionBackendItem* item = grid->items()->at(i);
        const int scene = first + i;
        EXPECT_EQ(item->param1(), scene);
        EXPECT_EQ(item->param2(), 0);
        EXPECT_EQ(item->text(), QStringLiteral("%1: S").arg(scene + 1));
        // The tab with the stored scene still shows all 50 cells, but unless all scenes are asked
        // for, just cell 120 can be chosen.
        EXPECT_EQ(item->selectable(), c.request.allScenes || scene == 120) << scene;
        // The current scene is marked by highlighting and not by selection, and when several
        // scenes may be chosen it is not marked at all.
        EXPECT_EQ(item->highlighted(), !c.request.multiSelect && scene == c.request.currentScene) << scene;
        EXPECT_FALSE(item->selected());
      }
    }
    EXPECT_EQ(titles, c.tabTitles);
  }
}

// What a description points to may be missing or gone: QML then sees a stand-in.
TEST(GridSelectionStandIns, NoResultObjectNoUnitNoMultiItemsGrid) {
  // On the heap, so that it can be deleted while both descriptions still point to it.
  auto* result = new QObject();
  cGridSelectionTabsBackend tabs(nullptr, 1, 2, QString(), result, 0, QString(), false, 0, 0, 0, 0);
  cGridSelectionTabsMultiBackend multi(nullptr, 1, 2, QString(), result, 0);
  EXPECT_EQ(tabs.resultObject(), result);
  EXPECT_EQ(multi.resultObject(), result);
  delete result;
  for (QObject* inert : {tabs.resultObject(), multi.resultObject()}) {
    ASSERT_NE(inert, nullptr);
    // Starts with a text, so an empty string afterwards proves that the call really returned one.
    // An empty answer means the choice is accepted.
    QString refusal = QStringLiteral("x");
    EXPECT_TRUE(QMetaObject::invokeMethod(inert, "validateGridItemsChosen", Q_RETURN_ARG(QString, refusal),
                                          Q_ARG(int, 1), Q_ARG(QList<int>, {2})));
    EXPECT_TRUE(refusal.isEmpty());
    EXPECT_TRUE(QMetaObject::invokeMethod(inert, "multiGridItemsChosen", Q_ARG(int, 1), Q_ARG(QVariantList, {})));
  }

  // No unit named: a user who holds every permission.
  EXPECT_EQ(tabs.unitManager(), nullptr);
  auto* permissions = qobject_cast<cUserPermissionsQuery*>(
      tabs.unitManagerObject()->property("currentUserPermissions").value<QObject*>());
  ASSERT_NE(permissions, nullptr);
  // Goes through the whole range, as one refused permission would block part of a popup that has
  // no unit behind it.
  for (int p = 0; p < cUserProfile::NUMBER_OF_PERMISSIONS; ++p) EXPECT_TRUE(permissions->hasPermission(p)) << p;

  // No multi-items grid, or one that has gone: an empty grid of no size.
  ASSERT_NE(multi.multiItemsGrid(), nullptr);
  EXPECT_EQ(multi.multiItemsGrid()->items()->count(), 0);
  auto* buttons = Grid(4, 6, 120, 40);
  multi.SetGrids(buttons, {});
  // Mode 2 adds a check-box column as wide as a cell is high: 480 + 40.
  EXPECT_EQ(multi.multiWidth(), 120 * 4 + 40);
  // The multi description does not own the button grid. After this delete it must answer with an
  // empty grid and with sizes of zero.
  delete buttons;
  EXPECT_EQ(multi.multiItemsGrid()->items()->count(), 0);
  EXPECT_EQ(multi.multiWidth(), 0);
  EXPECT_EQ(multi.multiHeight(), 0);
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
    // Six buttons in 4 columns make 2 rows. Mode 2 adds 40 for the check boxes each way, so the
    // buttons take 520 by 120.
    EXPECT_EQ(multi.multiWidth(), 120 * 4 + 40);
    EXPECT_EQ(multi.multiHeight(), 40 * 2 + 40);
    EXPECT_EQ(multi.tabbedGridsWidth(), 830);
    // The height comes from the large description: 40 cells in 4 columns are 10 rows of 20, plus
    // 20 for the check-box row and 120 for a popup with tabs, so 340. The small one needs just
    // 170.
    EXPECT_EQ(multi.tabbedGridsHeight(), 20 * 10 + 20 + 120);
    EXPECT_EQ(multi.tabbedGrids()->count(), 2);
  }
  // The button grid belongs to whoever parented it.
  EXPECT_EQ(buttons.items()->count(), 6);
  cGridSelectionTabsMultiBackend mode0(nullptr, 9, 0, QString(), nullptr, 0);
  mode0.SetGrids(&buttons, {});
  // Mode 0 has no check boxes, so the buttons take 4 * 120 by 2 * 40 and nothing more.
  EXPECT_EQ(mode0.multiWidth(), 480);
  EXPECT_EQ(mode0.multiHeight(), 80);
  EXPECT_EQ(mode0.tabbedGridsWidth(), 0);
}

// ---------------------------------------------------------------------------
// The popups in a real window, with a result object that records every call.

class cRecordingResult : public QObject {
  Q_OBJECT
 public:
  // One call as it arrived. mParams holds the numbers in argument order, mStates is filled for
  // "changed", and mRecords for the two multi calls. What a call does not use stays empty.
  struct sCall {
    QString mMethod;
    int mGridType = 0;
    QList<int> mParams;
    QList<bool> mStates;
    QVariantList mRecords;
  };
  QList<sCall> mCalls;
  // The cells handed to updateGridItem, in order of the calls. An entry is null for a grid
  // position without a cell.
  QList<QObject*> mUpdated;
  // The answer of each validate method. Empty accepts the choice; a text refuses it and is shown
  // in a dialog.
  QString mValidation;
  // The answer of each shouldConfirm method. Empty means that no question is asked.
  QString mConfirmation;
  // Copied from the watched description at the moment a result arrives. It starts true, so a false
  // value proves that the refresh was switched off before the call.
  bool mUpdatesActiveAtResult = true;
  // Not owned. Tabs points it at the description it made last, which has to be alive when a result
  // comes in.
  cGridSelectionTabsBackend* mWatched = nullptr;

  // The popups reach these methods by name, so a change to a name or to the argument list must be
  // made in the QML as well.
  Q_INVOKABLE void gridItemChosen(int gridType, int param1, int param2) { Record("chosen", gridType, {param1, param2}); }
  Q_INVOKABLE void gridItemsChosen(int gridType, QList<int> params) { Record("items", gridType, params); }
  Q_INVOKABLE void gridItemsChanged(int gridType, QList<int> params, QList<bool> states) {
    Record("changed", gridType, params);
    // Record has just appended the call, so last() is the entry that belongs to these states.
    mCalls.last().mStates = states;
  }
  Q_INVOKABLE QString validateGridItemChosen(int, int, int) { return mValidation; }
  Q_INVOKABLE QString validateGridItemsChosen(int, QList<int>) { return mValidation; }
  Q_INVOKABLE QString validateGridItemsChanged(int, QList<int>, QList<bool>) { return mValidation; }
  Q_INVOKABLE QString shouldConfirmGridItemChosen(int, int, int) { return mConfirmation; }
  Q_INVOKABLE QString shouldConfirmGridItemsChosen(int, QList<int>) { return mConfirmation; }
  Q_INVOKABLE QString shouldConfirmGridItemsChanged(int, QList<int>, QList<bool>) { return mConfirmation; }
  Q_INVOKABLE void updateGridItem(QObject* gridItem, int) { mUpdated.append(gridItem); }
  Q_INVOKABLE void multiGridItemChosen(int multiGridId, QObject* tabResult, int gridId, int param1, int param2) {
    Record("multiChosen", multiGridId, {gridId, param1, param2});
    // Keeps the result object of the tab that was chosen, so a test can check whose tab it was.
    mCalls.last().mRecords = {QVariant::fromValue(tabResult)};
  }
  Q_INVOKABLE void multiGridItemsChosen(int multiGridId, QVariantList results) {
    Record("multiItems", multiGridId, {});
    mCalls.last().mRecords = results;
  }
  Q_INVOKABLE QString validateMultiGridItemChosen(int, QObject*, int, int, int) { return mValidation; }
  Q_INVOKABLE QString validateMultiGridItemsChosen(int, QVariantList) { return mValidation; }

 private:
  void Record(const char* method, int gridType, const QList<int>& params) {
    // Read before the call is stored, while the popup is still inside its result call. Later the
    // value could no longer show the order of the two steps.
    if (mWatched) mUpdatesActiveAtResult = mWatched->itemUpdatesActive();
    sCall call;
    call.mMethod = QString::fromLatin1(method);
    call.mGridType = gridType;
    call.mParams = params;
    mCalls.append(call);
  }
};

// A unit as the permission items see it.
class cPermissionsUnit : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* currentUserPermissions READ currentUserPermissions NOTIFY currentUserPermissionsChanged)
 public:
  QObject* currentUserPermissions() { return &mQuery; }
  void Set(const QList<bool>& permissions) {
    // The new permissions must be in place before the signal. The property's pointer never
    // changes, so the signal is what makes QML read the query again, and it would otherwise see
    // the old values.
    mQuery.SetPermissions(permissions);
    emit currentUserPermissionsChanged();
  }
 signals:
  void currentUserPermissionsChanged();

 private:
  cUserPermissionsQuery mQuery{nullptr};
};

namespace {


// SetUp writes this to a file and loads it. The blocking area is declared after the mouse area and
// so lies above it. Despite its name, blockedClicks counts the clicks that get through to the
// mouse area underneath.
const char* const WINDOW_QML = R"(
import QtQuick
import QtQuick.Controls
import ZMXStrovel
Item {
    width: 1500
    height: 1000
    // A unit whose user holds every permission, until a test sets its own.
    property QtObject noUnit: QtObject {
        readonly property QtObject currentUserPermissions: QtObject {
            function hasPermission(permission) { return true }
            function textForPermission(permission) { return "" }
        }
    }
    property var unit: noUnit
    property int blockedClicks: 0
    GridSelectionTabsPopup { objectName: "gridSelectionTabsPopup" }
    GridSelectionTabsMultiPopup { objectName: "gridSelectionTabsMultiPopup" }
    Item {
        objectName: "guarded"
        x: 10
        y: 10
        width: 300
        height: 100
        MouseArea {
            anchors.fill: parent
            onClicked: blockedClicks++
        }
        PermissionsBlockingArea {
            objectName: "blockingArea"
            anchors.fill: parent
            permission: 2
            unitManager: unit
        }
    }
}
)";

class GridPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the types are registered once for the whole program although SetUp runs for each
    // test.
    static bool registered = false;
    if (!registered) RegisterTypes();
    registered = true;
    // The capture starts before any QML is loaded, so warnings from loading count as well.
    mWarnings.reset(new nStrovelTest::cWarningCapture());
    // A plain global pointer: it has to be set before the view loads its QML and may go only after
    // the view has gone.
    gThemeColours = new cThemeColours();
    ASSERT_TRUE(mFolder.isValid());
    QFile file(mFolder.filePath(QStringLiteral("Window.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WINDOW_QML);
    file.close();
    mView.reset(new QQuickView());
    // Must come before setSource, because the window's text imports ZMXStrovel and would not load
    // without it.
    nTestQml::UseModule(mView->engine());
    mView->setSource(QUrl::fromLocalFile(file.fileName()));
    ASSERT_EQ(mView->status(), QQuickView::Ready) << mView->errors().value(0).toString().toStdString();
    mView->resize(1500, 1000);
    mView->show();
    // The popups are declared directly in the window's root item, so a search of the object tree
    // finds them even while they are closed.
    mPopup = mView->rootObject()->findChild<QObject*>(QStringLiteral("gridSelectionTabsPopup"));
    mMulti = mView->rootObject()->findChild<QObject*>(QStringLiteral("gridSelectionTabsMultiPopup"));
    ASSERT_NE(mPopup, nullptr);
    ASSERT_NE(mMulti, nullptr);
  }
  // The descriptions go after the view; nothing QML did may have warned.
  void TearDown() override {
    // The order matters: the view goes first, then the objects waiting for deletion, then the
    // descriptions its bindings read, and the colours last. The warnings are checked after that,
    // so that a binding which complains while being taken down fails the test too.
    mView.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mKept.clear();
    delete gThemeColours;
    gThemeColours = nullptr;
    EXPECT_TRUE(mWarnings->Messages().isEmpty()) << mWarnings->Messages().join(QLatin1Char('\n')).toStdString();
    mWarnings.reset();
  }
  // Keeps a description (or what it points to) until the view has gone.
  template <typename T>
  T* Keep(T* object) {
    mKept.emplace_back(object);
    return object;
  }

  // Popups and delegates hang outside the QObject tree: search the items.
  QQuickItem* Item(const QString& name) {
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* from) -> QQuickItem* {
      // Items that are not visible are passed over. A null result therefore means "not shown", and
      // several tests use it in that sense. If a name occurs more than once, the first visible
      // item in depth-first order is taken.
      if (from->objectName() == name && from->isVisible()) return from;
      for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = search(child)) return found;
      return nullptr;
    };
    // The search starts from the topmost parent, because the layer that holds popups is not below
    // the window's content.
    QQuickItem* root = mView->contentItem();
    while (root->parentItem()) root = root->parentItem();
    return search(root);
  }
  // Waits for the visible item and clicks its middle.
  void Click(const QString& name) {
    QQuickItem* item = nullptr;
    // The lambda stores the item it found last, so the click goes to the current one and not to a
    // delegate that has been replaced. A positive width means that the item has been laid out. A
    // failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(nTestWait::WaitFor([&] { return (item = Item(name)) != nullptr && item->width() > 0; })) << name.toStdString();
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(mView.get(), Qt::LeftButton, Qt::NoModifier, centre);
    QCoreApplication::processEvents();
  }
  void Open(QObject* popup, QObject* description) {
    // QML may take ownership of an object without a parent that it is handed, and then delete it
    // when collecting garbage. The descriptions belong to the test, so this is ruled out first.
    QQmlEngine::setObjectOwnership(description, QQmlEngine::CppOwnership);
    QMetaObject::invokeMethod(popup, "openSelection", Q_ARG(QVariant, QVariant::fromValue(description)));
    // "opened" turns true when the opening transition has ended, so clicks do not meet a popup
    // that is still moving.
    ASSERT_TRUE(nTestWait::WaitFor([&] { return popup->property("opened").toBool(); }));
  }
  // "visible" stays true during the closing transition. Waiting for this to be false therefore
  // waits for the end of the closing.
  bool IsOpen(QObject* popup) { return popup->property("visible").toBool(); }

  // One grid of 8 columns: cells i = 0..count-1 stand for (i, i + 4).
  cGridSelectionTabsBackend* Tabs(int mode, int count, const QList<int>& preselected = {},
                                  const QString& topLevel = QString(), QObject* result = nullptr) {
    // Each description from here has grid type 7 and the top-level parameters 100 and 101. A null
    // result argument stands for the fixture's own mResult.
    auto* tabs = Keep(new cGridSelectionTabsBackend(nullptr, 7, mode, QStringLiteral("Pick"),
                                                    result ? result : &mResult, 0, topLevel, false, 100, 101, 0, 0));
    auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("Inputs"), 8, 100, 30, QString(), false);
    QList<cGridSelectionBackendItem*> items;
    for (int i = 0; i < count; ++i)
      items.append(new cGridSelectionBackendItem(nullptr, QString::number(i), preselected.contains(i), true, false,
                                                 true, i, i + 4, 8));
    grid->AddItems(items);
    tabs->SetGrids({grid});
    // The newest description is watched, which lets Record note whether its refresh was still on.
    mResult.mWatched = tabs;
    return tabs;
  }

  std::unique_ptr<nStrovelTest::cWarningCapture> mWarnings;
  QTemporaryDir mFolder;
  std::unique_ptr<QQuickView> mView;
  QObject* mPopup = nullptr;
  QObject* mMulti = nullptr;
  cRecordingResult mResult;
  // Owns what Keep was given. TearDown empties it after the view has gone.
  std::vector<std::unique_ptr<QObject>> mKept;
};

TEST_F(GridPopupTest, SingleModeReportsOneClickAndCloses) {
  auto tabs = Tabs(0, 12, {}, QStringLiteral("Self Keyed"));
  Open(mPopup, tabs);
  // Mode 0 has no OK button: one click is the whole choice.
  EXPECT_EQ(Item(QStringLiteral("gridOk")), nullptr);
  // Cells are named by grid and position. Position 9 of grid 0 stands for (9, 9 + 4), hence the 9
  // and 13 below.
  Click(QStringLiteral("gridCell0_9"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup); }));
  ASSERT_EQ(mResult.mCalls.size(), 1);
  EXPECT_EQ(mResult.mCalls[0].mMethod, QStringLiteral("chosen"));
  EXPECT_EQ(mResult.mCalls[0].mGridType, 7);
  EXPECT_EQ(mResult.mCalls[0].mParams, (QList<int>{9, 13}));
  EXPECT_FALSE(mResult.mUpdatesActiveAtResult);  // switched off before the result

  // The top-level button of mode 0 chooses its own params at once.
  auto again = Tabs(0, 4, {}, QStringLiteral("Self Keyed"));
  Open(mPopup, again);
  Click(QStringLiteral("gridTopLevelChoice"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return mResult.mCalls.size() == 2; }));
  EXPECT_EQ(mResult.mCalls[1].mParams, (QList<int>{100, 101}));
}

TEST_F(GridPopupTest, OkReportsSelectedCellsByMode) {
  struct sCase {
    int mode;
    bool topLevel;
    QList<int> params;
  };
  // Cells 3 and 5 stand for (3, 7) and (5, 9).
  const sCase cases[] = {{1, false, {3, 5}}, {2, false, {3, 7, 5, 9}}, {2, true, {100, 101, 3, 7, 5, 9}},
                         {1, true, {100, 3, 5}}};
  for (const sCase& c : cases) {
    mResult.mCalls.clear();
    auto tabs = Tabs(c.mode, 12, {}, QStringLiteral("All"));
    Open(mPopup, tabs);
    Click(QStringLiteral("gridCell0_3"));
    Click(QStringLiteral("gridCell0_5"));
    // The toggle is clicked after the cells but reported before them: 100 and 101 lead the list in
    // mode 2. Mode 1 passes one number per choice, so 100 comes alone.
    if (c.topLevel) Click(QStringLiteral("gridTopLevelChoice"));
    Click(QStringLiteral("gridOk"));
    ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup); })) << c.mode;
    ASSERT_EQ(mResult.mCalls.size(), 1) << c.mode;
    EXPECT_EQ(mResult.mCalls[0].mMethod, QStringLiteral("items"));
    EXPECT_EQ(mResult.mCalls[0].mParams, c.params) << c.mode << " " << c.topLevel;
  }
}

TEST_F(GridPopupTest, ChangedModesReportOnlyCellsThatDifferFromTheStart) {
  struct sCase {
    int mode;
    QList<int> params;
  };
  // Cell 2 starts selected and is cleared; cell 4 is toggled twice; cell 6 is selected.
  const sCase cases[] = {{3, {2, 6}}, {4, {2, 6, 6, 10}}};
  for (const sCase& c : cases) {
    mResult.mCalls.clear();
    auto tabs = Tabs(c.mode, 12, {2});
    Open(mPopup, tabs);
    // Cell 4 ends up as it began and must not be reported. Cell 2 went from selected to clear and
    // cell 6 from clear to selected.
    for (const char* cell : {"gridCell0_2", "gridCell0_4", "gridCell0_4", "gridCell0_6"}) Click(QString::fromLatin1(cell));
    Click(QStringLiteral("gridOk"));
    ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup); }));
    ASSERT_EQ(mResult.mCalls.size(), 1);
    EXPECT_EQ(mResult.mCalls[0].mMethod, QStringLiteral("changed"));
    EXPECT_EQ(mResult.mCalls[0].mParams, c.params) << c.mode;
    // There is one state per cell and not per number. In mode 4 the four numbers are the pairs (2,
    // 6) and (6, 10), and they still go with two states.
    EXPECT_EQ(mResult.mCalls[0].mStates, (QList<bool>{false, true})) << c.mode;
  }
}

TEST_F(GridPopupTest, ValidationKeepsThePopupOpenAndConfirmationCanBeCancelled) {
  auto tabs = Tabs(1, 8);
  // With both flags set, OK first asks for validation and then for confirmation. The two answers
  // are changed along the way to reach one dialog after the other.
  tabs->SetHasValidation(true);
  tabs->SetMayNeedConfirm(true);
  mResult.mValidation = QStringLiteral("Pick another input");
  Open(mPopup, tabs);
  Click(QStringLiteral("gridCell0_1"));
  Click(QStringLiteral("gridOk"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return Item(QStringLiteral("gridValidationText")) != nullptr; }));
  EXPECT_EQ(Item(QStringLiteral("gridValidationText"))->property("text").toString(), mResult.mValidation);
  Click(QStringLiteral("gridValidationClose"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return Item(QStringLiteral("gridValidationText")) == nullptr; }));
  // Closing the message leads back to the grid: the popup is open, nothing has been reported, and
  // the refresh still runs, so the user can choose again.
  EXPECT_TRUE(IsOpen(mPopup));
  EXPECT_TRUE(mResult.mCalls.isEmpty());
  EXPECT_TRUE(tabs->itemUpdatesActive());

  // Valid now, but the result object asks first: Cancel goes back to the grid.
  mResult.mValidation.clear();
  mResult.mConfirmation = QStringLiteral("Overwrite input 2?");
  Click(QStringLiteral("gridOk"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return Item(QStringLiteral("gridConfirmText")) != nullptr; }));
  EXPECT_EQ(Item(QStringLiteral("gridConfirmText"))->width(), 450);
  Click(QStringLiteral("gridConfirmCancel"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return Item(QStringLiteral("gridConfirmText")) == nullptr; }));
  EXPECT_TRUE(IsOpen(mPopup));
  EXPECT_TRUE(mResult.mCalls.isEmpty());
  // After Cancel the question is asked afresh. Click waits until the confirm button is shown, so
  // no wait is needed between these two lines.
  Click(QStringLiteral("gridOk"));
  Click(QStringLiteral("gridConfirmOk"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup); }));
  ASSERT_EQ(mResult.mCalls.size(), 1);
  // The choice of cell 1 outlived the refusal and the cancelled question, and it is reported once.
  EXPECT_EQ(mResult.mCalls[0].mParams, (QList<int>{1}));
}

// Each popup and each dialog over it closes with Escape and with its own button; Escape on
// a dialog closes the dialog and leaves the popup under it open.
TEST_F(GridPopupTest, PopupsAndTheirDialogsCloseWithEscapeAndTheirButton) {
  auto tabs = Tabs(1, 8);
  tabs->SetHasValidation(true);
  tabs->SetMayNeedConfirm(true);
  cGridSelectionBackend buttons(nullptr, QStringLiteral("Units"), 2, 120, 30, QString(), false);
  buttons.AddItems({new cGridSelectionBackendItem(nullptr, "Unit A", false, true, false, true, 0, 0, 8)});
  cRecordingResult tabResult;
  auto* tab = new cGridSelectionTabsBackend(nullptr, 11, 2, QString(), &tabResult, 0, QString(), false, 0, 0, 0, 0);
  auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("A"), 4, 100, 30, QString(), false);
  grid->AddItems({new cGridSelectionBackendItem(nullptr, "a0", true, true, false, true, 0, 10, 8)});
  tab->SetGrids({grid});
  // This description and the button grid live on the stack, so the popups must have closed before
  // the test returns. The end of the test sees to that.
  cGridSelectionTabsMultiBackend multi(nullptr, 20, 2, QStringLiteral("Copy to"), &mResult, 0);
  multi.SetHasValidation(true);
  multi.SetGrids(&buttons, {tab});

  // shown: an item of the popup or of the dialog that openDialog opens over it.
  struct sCase {
    const char* shown;
    const char* button;
    QObject* popup;
    QObject* description;
    // Null for the rows that test the popup itself. A row with a dialog sets the answers so that
    // OK stops at exactly the dialog it wants.
    std::function<void()> openDialog;
  };
  const sCase cases[] = {
      {"gridPopupTitle", "gridCancel", mPopup, tabs, nullptr},
      {"gridValidationText", "gridValidationClose", mPopup, tabs,
       [&] {
         mResult.mValidation = QStringLiteral("Pick another input");
         mResult.mConfirmation.clear();
         Click(QStringLiteral("gridOk"));
       }},
      {"gridConfirmText", "gridConfirmCancel", mPopup, tabs,
       [&] {
         mResult.mValidation.clear();
         // The validation text left by the row before has to be cleared, or OK would stop there
         // and never reach the question.
         mResult.mConfirmation = QStringLiteral("Overwrite input 2?");
         Click(QStringLiteral("gridOk"));
       }},
      {"multiPopupTitle", "multiCancel", mMulti, &multi, nullptr},
      {"multiValidationText", "multiValidationClose", mMulti, &multi,
       [&] {
         mResult.mValidation = QStringLiteral("Pick another unit");
         Click(QStringLiteral("multiOk"));
       }},
  };
  for (const sCase& c : cases) {
    const QString shown = QString::fromLatin1(c.shown);
    for (bool byKey : {true, false}) {
      const char* how = byKey ? " by Escape" : " by its button";
      // A pass with a dialog leaves the popup open for the next one. It is opened again just after
      // the popup itself was closed.
      if (!IsOpen(c.popup)) Open(c.popup, c.description);
      if (c.openDialog) c.openDialog();
      ASSERT_TRUE(nTestWait::WaitFor([&] { return Item(shown) != nullptr; })) << c.shown;
      if (byKey)
        QTest::keyClick(mView.get(), Qt::Key_Escape);
      else
        Click(QString::fromLatin1(c.button));
      EXPECT_TRUE(nTestWait::WaitFor([&] { return Item(shown) == nullptr; })) << c.shown << how;
      // Closing a dialog must leave the popup alone, while in the other rows the popup itself must
      // go.
      if (c.openDialog) {
        EXPECT_TRUE(IsOpen(c.popup)) << c.shown << how << " closed the popup under it too";
      } else {
        EXPECT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(c.popup); })) << c.shown << how;
      }
    }
  }
  EXPECT_TRUE(mResult.mCalls.isEmpty()) << "nothing was chosen";
  // The descriptions of this test go with it: the popups let them go first.
  for (QObject* popup : {mPopup, mMulti}) QMetaObject::invokeMethod(popup, "close");
  EXPECT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup) && !IsOpen(mMulti); }));
}

TEST_F(GridPopupTest, RowCheckBoxSkipsDisabledAndHiddenCells) {
  auto* tabs = Keep(new cGridSelectionTabsBackend(nullptr, 3, 2, QString(), &mResult, 0, QString(), false, 0, 0, 0, 0));
  auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("G"), 4, 100, 30, QString(), false);
  // Five cells in 4 columns: a to d fill row 0 and e is alone in row 1. Cell b cannot be selected
  // and c is hidden.
  grid->AddItems({new cGridSelectionBackendItem(nullptr, "a", false, true, false, true, 0, 0, 8),
                  new cGridSelectionBackendItem(nullptr, "b", false, false, false, true, 1, 0, 8),
                  new cGridSelectionBackendItem(nullptr, "c", false, true, false, false, 2, 0, 8),
                  new cGridSelectionBackendItem(nullptr, "d", false, true, false, true, 3, 0, 8),
                  new cGridSelectionBackendItem(nullptr, "e", false, true, false, true, 4, 0, 8)});
  tabs->SetGrids({grid});
  Open(mPopup, tabs);
  Click(QStringLiteral("rowCheckBox0_0"));
  QList<bool> selected;
  for (cGridSelectionBackendItem* item : grid->items()->toList()) selected.append(item->selected());
  EXPECT_EQ(selected, (QList<bool>{true, false, false, true, false}));
  // The row's box shows a full tick although b and c are clear, because cells that cannot be
  // chosen do not count. The grid's box is partly ticked, as e in the second row is still clear.
  EXPECT_EQ(Item(QStringLiteral("rowCheckBox0_0"))->property("checkState").toInt(), int(Qt::Checked));
  EXPECT_EQ(Item(QStringLiteral("gridCheckBox0"))->property("checkState").toInt(), int(Qt::PartiallyChecked));
  // The grid box selects the rest, a second click clears everything it may touch.
  Click(QStringLiteral("gridCheckBox0"));
  // The click on a partly ticked box selects what is left, here e, and b stays clear.
  EXPECT_TRUE(grid->items()->at(4)->selected());
  EXPECT_FALSE(grid->items()->at(1)->selected());
  Click(QStringLiteral("gridCheckBox0"));
  for (cGridSelectionBackendItem* item : grid->items()->toList()) EXPECT_FALSE(item->selected()) << item->param1();
}

TEST_F(GridPopupTest, RefreshAsksForEveryPositionWhileUpdatesAreActive) {
  auto tabs = Tabs(2, 10);  // 8 columns, 2 rows: positions 10 to 15 are empty
  Open(mPopup, tabs);
  emit tabs->updateGridItems();
  // Ten cells in 8 columns take 2 rows, and the refresh asks for all 2 * 8 = 16 positions. The
  // last six have no cell and pass null, so a result object has to accept null in updateGridItem.
  ASSERT_EQ(mResult.mUpdated.size(), 16);
  EXPECT_EQ(mResult.mUpdated[0], tabs->grids()->at(0)->items()->at(0));
  EXPECT_EQ(mResult.mUpdated[9], tabs->grids()->at(0)->items()->at(9));
  for (int i = 10; i < 16; ++i) EXPECT_EQ(mResult.mUpdated[i], nullptr) << i;
  tabs->setItemUpdatesActive(false);
  emit tabs->updateGridItems();
  // The count has not moved: with updates switched off, the signal asks for nothing.
  EXPECT_EQ(mResult.mUpdated.size(), 16);
}

TEST_F(GridPopupTest, MultiPopupReportsOneRecordPerTabAndSingleChoices) {
  cGridSelectionBackend& buttons = *Keep(new cGridSelectionBackend(nullptr, QStringLiteral("Units"), 2, 120, 30, QString(), false));
  buttons.AddItems({new cGridSelectionBackendItem(nullptr, "Unit A", false, true, false, true, 0, 0, 8),
                    new cGridSelectionBackendItem(nullptr, "Unit B", false, true, false, true, 1, 0, 8)});
  cRecordingResult tabResultA, tabResultB;
  auto* a = new cGridSelectionTabsBackend(nullptr, 11, 2, QString(), &tabResultA, 0, QStringLiteral("All"), false,
                                          -1, -1, 0, 0);
  auto* gridA = new cGridSelectionBackend(nullptr, QStringLiteral("A"), 4, 100, 30, QString(), false);
  // Cell a1 starts selected but is hidden. It must neither appear in the parameters nor keep the
  // tab from counting as fully selected.
  gridA->AddItems({new cGridSelectionBackendItem(nullptr, "a0", true, true, false, true, 0, 10, 8),
                   new cGridSelectionBackendItem(nullptr, "a1", true, true, false, false, 1, 11, 8)});
  a->SetGrids({gridA});
  auto* b = new cGridSelectionTabsBackend(nullptr, 12, 1, QString(), &tabResultB, 0, QString(), false, 0, 0, 0, 0);
  auto* gridB = new cGridSelectionBackend(nullptr, QStringLiteral("B"), 4, 100, 30, QString(), false);
  gridB->AddItems({new cGridSelectionBackendItem(nullptr, "b0", false, true, false, true, 5, 50, 8),
                   new cGridSelectionBackendItem(nullptr, "b1", true, true, false, true, 6, 60, 8)});
  b->SetGrids({gridB});
  cGridSelectionTabsMultiBackend& multi = *Keep(new cGridSelectionTabsMultiBackend(nullptr, 20, 2, QStringLiteral("Copy to"), &mResult, 1));
  multi.SetGrids(&buttons, {a, b});

  Open(mMulti, &multi);
  // The description's last argument is the tab to start on, here the second one.
  EXPECT_EQ(mMulti->property("currentMulti").toInt(), 1);
  // Switches to tab A first, because the top-level button acts on the tab that is shown, and tab B
  // has no such choice.
  Click(QStringLiteral("multiItem0"));
  Click(QStringLiteral("multiTopLevelChoice"));  // tab A's toggle on
  Click(QStringLiteral("multiOk"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mMulti); }));
  ASSERT_EQ(mResult.mCalls.size(), 1);
  EXPECT_EQ(mResult.mCalls[0].mMethod, QStringLiteral("multiItems"));
  EXPECT_EQ(mResult.mCalls[0].mGridType, 20);
  const QVariantList records = mResult.mCalls[0].mRecords;
  ASSERT_EQ(records.size(), 2);
  const QVariantMap first = records[0].toMap();
  const QVariantMap second = records[1].toMap();
  EXPECT_EQ(first.value("resultObject").value<QObject*>(), &tabResultA);
  EXPECT_EQ(first.value("gridId").toInt(), 11);
  EXPECT_TRUE(first.value("allSelected").toBool());  // the hidden cell does not count
  // Tab A is in mode 2: the toggle gives its pair -1, -1 first, then a0 gives 0, 10. Tab B is in
  // mode 1 and gives param1 of b1 alone, 6. As b0 is clear, B is not fully selected.
  EXPECT_EQ(first.value("params").toList(), (QVariantList{-1, -1, 0, 10}));
  EXPECT_EQ(second.value("gridId").toInt(), 12);
  EXPECT_FALSE(second.value("allSelected").toBool());
  EXPECT_EQ(second.value("params").toList(), (QVariantList{6}));

  // A mode 0 tab reports its single choice with the tab's result object.
  auto* single = new cGridSelectionTabsBackend(nullptr, 13, 0, QString(), &tabResultB, 0, QString(), false, 0, 0, 0, 0);
  auto* gridC = new cGridSelectionBackend(nullptr, QStringLiteral("C"), 4, 100, 30, QString(), false);
  gridC->AddItems({new cGridSelectionBackendItem(nullptr, "c0", false, true, false, true, 8, 80, 8)});
  single->SetGrids({gridC});
  cGridSelectionTabsMultiBackend& singleMulti = *Keep(new cGridSelectionTabsMultiBackend(nullptr, 21, 0, QString(), &mResult, 0));
  singleMulti.SetGrids(&buttons, {single});
  Open(mMulti, &singleMulti);
  Click(QStringLiteral("gridCell0_0"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return mResult.mCalls.size() == 2; }));
  EXPECT_EQ(mResult.mCalls[1].mMethod, QStringLiteral("multiChosen"));
  // The numbers are the tab's own id, 13, and then the two parameters of the cell, while mGridType
  // would hold the id of the multi description.
  EXPECT_EQ(mResult.mCalls[1].mParams, (QList<int>{13, 8, 80}));
  EXPECT_EQ(mResult.mCalls[1].mRecords.value(0).value<QObject*>(), &tabResultB);
}

// A popup holds its description until it has closed, then lets it go: its creator may
// delete it, and the result object may go while the popup is open.
TEST_F(GridPopupTest, ClosedPopupsLetTheirDescriptionsGo) {
  // An empty value stands for "no description": both popups must ignore the call and stay closed.
  QMetaObject::invokeMethod(mPopup, "openSelection", Q_ARG(QVariant, QVariant()));
  QMetaObject::invokeMethod(mMulti, "openSelection", Q_ARG(QVariant, QVariant()));
  EXPECT_FALSE(IsOpen(mPopup));  // none offered: nothing opens
  EXPECT_FALSE(IsOpen(mMulti));

  // Held here and not by Keep, because the test deletes it while the view is still alive.
  std::unique_ptr<cGridSelectionTabsBackend> tabs(
      new cGridSelectionTabsBackend(nullptr, 7, 2, QStringLiteral("Pick"), &mResult, 0, QString(), false, 0, 0, 0, 0));
  tabs->SetGrids({Grid(8, 12)});
  Open(mPopup, tabs.get());
  Click(QStringLiteral("gridCell0_3"));
  Click(QStringLiteral("gridCancel"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup); }));
  EXPECT_TRUE(mResult.mCalls.isEmpty());
  // After closing, the popup no longer points at the description, which is what makes the reset
  // below possible.
  EXPECT_NE(mPopup->property("backend").value<QObject*>(), tabs.get());
  tabs.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(Item(QStringLiteral("gridCell0_0")), nullptr);

  // The result object goes while the popup is open: the choice reaches nobody.
  auto* gone = new cRecordingResult();
  // Tabs gets a result object of its own here, so that it can be deleted while the popup shows the
  // grid.
  auto* orphan = Tabs(0, 4, {}, QString(), gone);
  Open(mPopup, orphan);
  delete gone;
  // The description offers an object that accepts calls and does nothing. The click below
  // therefore closes the popup as usual, and mResult hears nothing of it.
  EXPECT_NE(orphan->resultObject(), nullptr);
  Click(QStringLiteral("gridCell0_2"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mPopup); }));
  EXPECT_TRUE(mResult.mCalls.isEmpty());
}

// A multi description without a multi-items grid, or with more buttons than tabs, shows
// an empty tab there and reports only the tabs it has.
TEST_F(GridPopupTest, MultiPopupWithMissingTabsShowsThemEmpty) {
  // No SetGrids call follows: the description has neither buttons nor tabs.
  auto* bare = Keep(new cGridSelectionTabsMultiBackend(nullptr, 30, 2, QStringLiteral("None"), &mResult, 0));
  Open(mMulti, bare);
  EXPECT_EQ(Item(QStringLiteral("multiItems")), nullptr);
  Click(QStringLiteral("multiOk"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mMulti); }));
  ASSERT_EQ(mResult.mCalls.size(), 1);
  // OK still reports once, with an empty list of records.
  EXPECT_TRUE(mResult.mCalls[0].mRecords.isEmpty());

  auto* buttons = Keep(new cGridSelectionBackend(nullptr, QStringLiteral("Units"), 3, 120, 30, QString(), false));
  // Three buttons but a single tab: buttons 1 and 2 have nothing to show.
  buttons->AddItems(Items(3));
  auto* tabs = new cGridSelectionTabsBackend(nullptr, 5, 2, QString(), &mResult, 0, QString(), false, 0, 0, 0, 0);
  tabs->SetGrids({Grid(4, 2)});
  // The initial tab is 2, although the one tab has index 0. The popup falls back to 0.
  auto* multi = Keep(new cGridSelectionTabsMultiBackend(nullptr, 31, 2, QString(), &mResult, 2));
  multi->SetGrids(buttons, {tabs});
  Open(mMulti, multi);
  EXPECT_EQ(mMulti->property("currentMulti").toInt(), 0);  // the initial one past the last tab
  Click(QStringLiteral("gridCell0_1"));
  // Goes to a button without a tab. The cells of tab 0 disappear from view, but the selection made
  // there is kept and reported.
  Click(QStringLiteral("multiItem2"));
  EXPECT_EQ(Item(QStringLiteral("gridCell0_0")), nullptr);
  Click(QStringLiteral("multiOk"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return !IsOpen(mMulti); }));
  ASSERT_EQ(mResult.mCalls.size(), 2);
  const QVariantList records = mResult.mCalls[1].mRecords;
  ASSERT_EQ(records.size(), 1);
  // One record for the one tab, with cell 1 as the pair (1, 0), since Items gives each cell a
  // param2 of zero.
  EXPECT_EQ(records[0].toMap().value("params").toList(), (QVariantList{1, 0}));
}

TEST_F(GridPopupTest, BlockingAreaShowsThePermissionAndTakesClicks) {
  cPermissionsUnit unit;
  // One entry per permission, so that each index used below is inside the list.
  QList<bool> none(cUserProfile::NUMBER_OF_PERMISSIONS, false);
  unit.Set(none);
  mView->rootObject()->setProperty("unit", QVariant::fromValue<QObject*>(&unit));
  QQuickItem* area = nullptr;
  ASSERT_TRUE(nTestWait::WaitFor([&] { return (area = Item(QStringLiteral("blockingArea"))) != nullptr; }));
  EXPECT_TRUE(area->property("hasMissingPermissions").toBool());
  EXPECT_EQ(Item(QStringLiteral("permissionWarningText"))->property("text").toString(),
            QStringLiteral("User does not have the required permission Input Processing"));
  EXPECT_NE(Item(QStringLiteral("padlock")), nullptr);
  // The click aims at the middle of the guarded item, where the blocking area lies on top and
  // takes it.
  Click(QStringLiteral("guarded"));
  EXPECT_EQ(mView->rootObject()->property("blockedClicks").toInt(), 0);

  QList<bool> granted = none;
  granted[cUserProfile::INPUT_PROCESSING_PERMISSION] = true;
  unit.Set(granted);
  // Item finds visible items only, so null means that the area has hidden itself once the
  // permission is granted. The same click then reaches the mouse area and counts 1.
  ASSERT_TRUE(nTestWait::WaitFor([&] { return Item(QStringLiteral("blockingArea")) == nullptr; }));
  Click(QStringLiteral("guarded"));
  EXPECT_EQ(mView->rootObject()->property("blockedClicks").toInt(), 1);
  // The unit lives on the stack, while the window lasts until TearDown. Going back to the window's
  // own unit keeps the bindings from reading one that is gone.
  mView->rootObject()->setProperty("unit", mView->rootObject()->property("noUnit"));
}

}  // namespace

#include "test_strovel_grid_selection.moc"
