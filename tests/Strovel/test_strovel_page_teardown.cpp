// Every page of the page table with a popup of it open in the main window, left by a
// disconnect from the PC and by a unit program that is killed: no QML warning or
// TypeError, the popup closed, the page's slot empty; connecting again shows the page
// live. One 32-channel unit program on this test's own loopback address, one PC and one
// main window, shared by the cases: a case leaves the unit connected for the next.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <string>
#include <tuple>

#include "PageSlot.h"
#include "PageTable.h"
#include "Support/QmlPageHarness.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// A page of the table, an item shown while it is live and one of its popups: opened by
// clicking its opener, by hovering over it, or (no opener) through the popup's open();
// whether the popup shows the unit (and closes when the unit goes).
struct sPagePopup {
  const char* mPage;
  const char* mLive;
  const char* mOpener;
  bool mHover;
  const char* mPopup;
  bool mOfTheUnit;
};
const sPagePopup PAGE_POPUPS[] = {
    {"unit", "usersButton", "usersButton", false, "usersPopup", true},
    {"unit", "outputPolarityButton", "outputPolarityButton", false, "outputPolarityPopup", true},
    {"inputs", "channelName0", "channelEQ0", false, "inputEQPopup", true},
    {"ioGrid", "ioGridCells", "ioGridCells", true, "ioGridCellToolTip", true},
    {"zones", "zoneName0", "zoneEQ0", false, "zoneEQPopup", true},
    {"playback", "playbackPage", nullptr, false, "deleteAllDialog", true},
    {"controllers", "controllersPage", nullptr, false, "controllerReassignDialog", true},
    {"clock", "clockPage", nullptr, false, "zoneSelectionPopup", true},
    {"tools", "toolsPage", nullptr, false, "chromResetDialog", true},
    {"devices", "devicesPage", nullptr, false, "deviceVarCopyPopup", true},
    {"presets", "scenesPage", nullptr, false, "sceneDeleteDialog", true},
    {"events", "eventsPage", "exportEventsButton", false, "exportEventsDialog", false},
};

enum eEnd { DISCONNECTED, UNIT_KILLED };

class StrovelPageTeardown : public nQmlHarness::tUnitTest<StrovelPageTeardown>,
                            public ::testing::WithParamInterface<std::tuple<sPagePopup, eEnd>> {
 public:
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_32;
  static constexpr int HOST = 9;
  static constexpr const char* PREFIX = "K";

 protected:
  static void TearDownTestSuite() {
    sWindow.reset();
    sPC.reset();
    tUnitTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (sUnit && !sUnit->Running()) StartUnit();
    ASSERT_TRUE(sStarted) << (sUnit ? sUnit->Output().constData() : "no unit");
    if (!sPC) {
      sPC.reset(new nConnectedPC::cPCSession());
      ASSERT_TRUE(sPC->WaitListed(sName));
    }
    if (!sWindow) sWindow = nQmlHarness::cWindow::Main(sPC->Shell());
    ASSERT_NE(sWindow->Window(), nullptr);
  }
  void TearDown() override {}
  // The main unit, connected as Admin (still connected from the last case, or now).
  static cUnitManager* Connected() {
    cUnitManager* unit = sPC->MainUnit();
    return unit && unit->connectedToUnit() ? unit : sPC->Connect(sName);
  }
  // Shown: a popup once opened, a dialog while visible.
  static bool Open(const QObject* popup) {
    return popup->property(popup->metaObject()->indexOfProperty("opened") >= 0 ? "opened" : "visible").toBool();
  }

  static inline std::unique_ptr<nConnectedPC::cPCSession> sPC;
  static inline std::unique_ptr<nQmlHarness::cWindow> sWindow;
};

// The page's name, with the popup's after the page's first popup.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<sPagePopup, eEnd>>& info) {
  const sPagePopup& entry = std::get<0>(info.param);
  std::string name = entry.mPage;
  for (const sPagePopup& first : PAGE_POPUPS)
    if (std::string(first.mPage) == entry.mPage) {
      if (std::string(first.mPopup) != entry.mPopup) name += std::string("_") + entry.mPopup;
      break;
    }
  return name + (std::get<1>(info.param) == UNIT_KILLED ? "_killed" : "_disconnected");
}

}  // namespace

TEST(StrovelPageTeardownTable, EveryPageOfTheTableHasAPopupToTest) {
  for (int p = 0; p < nPageTable::PAGE_COUNT; ++p) {
    bool listed = false;
    for (const sPagePopup& entry : PAGE_POPUPS) listed = listed || QLatin1String(entry.mPage) == nPageTable::PAGES[p].mName;
    EXPECT_TRUE(listed) << nPageTable::PAGES[p].mName << " has no popup to test";
  }
}

TEST_P(StrovelPageTeardown, APopupOpenOutlivesTheEndOfTheConnection) {
  const sPagePopup& entry = std::get<0>(GetParam());
  const bool killed = std::get<1>(GetParam()) == UNIT_KILLED;
  const QString name = QString::fromLatin1(entry.mPage);
  const sPageEntry* page = nPageTable::Find(name);
  ASSERT_NE(page, nullptr);
  nQmlHarness::cWindow& main = *sWindow;
  nConnectedPC::cPCSession& pc = *sPC;
  cUnitManager* session = Connected();
  ASSERT_NE(session, nullptr) << pc.Dialogs().join(QLatin1Char('|')).toStdString();
  QPointer<cPageSlot> slot = page->mNeedsUnit ? session->mirror()->pageSlot(name) : nullptr;
  ASSERT_TRUE(!page->mNeedsUnit || (slot && slot->present()));
  ASSERT_TRUE(main.OpenPage(name));
  QPointer<QQuickItem> live = main.WaitShown(QString::fromLatin1(entry.mLive));
  ASSERT_FALSE(live.isNull()) << "the page is not live";

  QPointer<QObject> popup = main.Object(QString::fromLatin1(entry.mPopup));
  ASSERT_FALSE(popup.isNull());
  if (!entry.mOpener) {
    QMetaObject::invokeMethod(popup, "open");
  } else if (entry.mHover) {
    QQuickItem* over = main.WaitShown(QString::fromLatin1(entry.mOpener));
    ASSERT_NE(over, nullptr);
    const QPointF at = over->mapToScene(QPointF(over->width() / 4, over->height() / 4));
    QTest::mouseMove(main.Window(), at.toPoint());
    QTest::mouseMove(main.Window(), (at + QPointF(2, 2)).toPoint());
  } else {
    ASSERT_TRUE(main.ClickShown(QString::fromLatin1(entry.mOpener)));
  }
  ASSERT_TRUE(WaitFor([&] { return Open(popup); })) << "the popup did not open";
  ASSERT_TRUE(main.NextFrame());
  ASSERT_TRUE(main.NoWarnings());

  if (killed) {
    const int dialogs = pc.Dialogs().size();
    sUnit->Process().Kill();
    ASSERT_TRUE(WaitFor([&] { return pc.Shell()->unitList()->units()->count() == 0; }));
    // The lost unit is reported in a dialog over the window; it closes on Escape.
    ASSERT_TRUE(WaitFor([&] { return pc.Dialogs().size() > dialogs; }));
    ASSERT_TRUE(main.NextFrame());
    QTest::keyClick(main.Window(), Qt::Key_Escape);
  } else {
    ASSERT_TRUE(pc.DisconnectAll());
  }
  if (entry.mOfTheUnit)
    EXPECT_TRUE(WaitFor([&] { return popup.isNull() || !Open(popup); })) << "the popup stayed open";
  if (page->mNeedsUnit) {
    EXPECT_TRUE(WaitFor([&] { return slot.isNull() || !slot->present(); }));
    EXPECT_TRUE(WaitFor([&] { return live.isNull(); })) << "the page outlived its slot";
  }
  ASSERT_TRUE(main.NextFrame());
  EXPECT_TRUE(main.NoWarnings());

  // Connected again (the window shows the Unit page after a connection ends): the page is
  // live once more, a new one where the page went.
  if (killed) {
    ASSERT_TRUE(StartUnit()) << sUnit->Output().constData();
    ASSERT_TRUE(pc.WaitListed(sName));
  }
  session = pc.Connect(sName);
  ASSERT_NE(session, nullptr) << pc.Dialogs().join(QLatin1Char('|')).toStdString();
  if (page->mNeedsUnit) EXPECT_TRUE(session->mirror()->pageSlot(name)->present());
  ASSERT_TRUE(main.OpenPage(name));
  EXPECT_NE(main.WaitShown(QString::fromLatin1(entry.mLive)), nullptr) << "the page is not live again";
  EXPECT_TRUE(main.NoWarnings());
}

INSTANTIATE_TEST_SUITE_P(Pages, StrovelPageTeardown,
                         ::testing::Combine(::testing::ValuesIn(PAGE_POPUPS), ::testing::Values(DISCONNECTED, UNIT_KILLED)),
                         CaseName);
