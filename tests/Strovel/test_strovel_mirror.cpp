// The unit mirror's rows: each needs only rows made before it; teardown tells the pages
// to let go before anything goes, releases the rows newest first and leaves no object of
// the unit on the network, and the mirror builds again afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <cstring>

#include "DirectOutFormBackend.h"
#include "EmbeddedRecallForm.h"
#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "MirrorRows.h"
#include "PageSlot.h"
#include "PageTable.h"
#include "QQmlObjectListModel.h"
#include "Support/TestRouter.h"
#include "ParamHub.h"
#include "QtSwitchDrivers.h"
#include "SceneManagerBackend.h"
#include "UnitManager.h"
#include "UnitPage.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {

const int INPUTS = 8;
const int MIXES = 8;

// One object of each kind of row, by its local name.
const char* const ROW_OBJECTS[] = {
    "U1-SV Meter Repeater",       "U1-SV Mixer Hub",           "U1-SV Assigns Hub",
    "U1-SV Input Names and Colours", "U1-SV PortB Socket Type", "U1-Key Multi Priority Ducker",
    "U1-Key Digital Attenuator Input Channel 01",  "U1-Key Delay, ZoneChannel 01 - Intermediate",       "U1-Key Global Direct Outputs",
    "U1-Key Unit PSU Status Monitor",        "U1-Key Audio Clock Source", "U1-Key PLL Locked",
    "U1-Key Delay Settings",
};

bool Registered(const char* name) {
  cSyscallLocker lock;
  return gRegistryRouter->GetHandle(name) != INVALID_HANDLE;
}

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSession = new cUnitManager(nullptr, 1, QStringLiteral("Mirror"), QStringLiteral("Admin"), 0);
    mMirror = mSession->mirror();
  }
  void TearDown() override {
    delete mSession;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  cTestRouter mRouter{true};
  cUnitManager* mSession = nullptr;
  cUnitMirror* mMirror = nullptr;
};

}  // namespace

TEST(MirrorRows, EveryRowNeedsOnlyRowsMadeBeforeIt) {
  QSet<QString> made;
  for (int r = 0; r < cMirrorRows::ROW_COUNT; ++r) {
    const cMirrorRows::sRow& row = cMirrorRows::ROWS[r];
    for (const char* need : row.mNeeds) {
      if (need == nullptr) continue;
      EXPECT_TRUE(made.contains(QString::fromLatin1(need))) << row.mName << " needs " << need;
    }
    EXPECT_FALSE(made.contains(QString::fromLatin1(row.mName))) << "two rows named " << row.mName;
    made.insert(QString::fromLatin1(row.mName));
  }
}

TEST_F(MirrorTest, TeardownLetsThePagesGoFirstThenReleasesNewestFirst) {
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  for (const char* name : ROW_OBJECTS) ASSERT_TRUE(Registered(name)) << name;
  QObject* input = mMirror->inputs()->inputChannelBackend(0);
  QObject* zone = mMirror->zones()->zoneChannelBackend(0);
  QObject* grid = mMirror->ioGrid();
  ASSERT_TRUE(input && zone && grid);

  QStringList events;
  QObject scope;  // the connections end with the test body
  QObject::connect(mMirror, &cUnitMirror::closePopups, &scope, [&] {
    // A popup still open may use anything of the mirror until it has closed.
    events << "popups";
    EXPECT_EQ(mMirror->ioGrid(), grid);
    EXPECT_EQ(mMirror->inputs()->inputChannelBackends()->count(), INPUTS);
  });
  QObject::connect(grid, &QObject::destroyed, &scope, [&] {
    events << "I/O grid";
    EXPECT_EQ(mMirror->ioGrid(), nullptr) << "the page has let go";
  });
  QObject::connect(zone, &QObject::destroyed, &scope, [&] {
    events << "zones";
    EXPECT_EQ(mMirror->zones()->zoneChannelBackend(0), nullptr);
    EXPECT_TRUE(Registered("U1-SV Input MicPreHub 01")) << "inputs go after the zones";
  });
  QObject::connect(input, &QObject::destroyed, &scope, [&] {
    events << "inputs";
    EXPECT_EQ(mMirror->inputs()->inputChannelBackends()->count(), 0);
    EXPECT_TRUE(Registered("U1-SV Mixer Hub")) << "the hubs the channels use go after them";
    EXPECT_TRUE(Registered("U1-SV Input Names and Colours"));
  });

  // A page goes as its loader lets it: deleted later by the event loop. Its channels are
  // still there then.
  QObject::connect(mMirror->inputsSlot(), &cPageSlot::presentChanged, &scope, [&] {
    auto* page = new QObject();
    QObject::connect(page, &QObject::destroyed, &scope, [&] {
      events << "inputs page";
      EXPECT_TRUE(Registered("U1-SV Input MicPreHub 01")) << "the page's channels went before it";
    });
    page->deleteLater();
  });

  mMirror->TearDown();
  EXPECT_EQ(events, QStringList({"popups"})) << "nothing of the rows goes while a page may still be there";
  Settle();
  EXPECT_EQ(events, QStringList({"popups", "inputs page", "I/O grid", "zones", "inputs"}));
  for (const char* name : ROW_OBJECTS) EXPECT_FALSE(Registered(name)) << name;
  EXPECT_FALSE(mMirror->IsBuilt());

  // A second connection builds the same objects again.
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  for (const char* name : ROW_OBJECTS) EXPECT_TRUE(Registered(name)) << name;
  EXPECT_EQ(mMirror->inputs()->inputChannelBackends()->count(), INPUTS);
  EXPECT_NE(mMirror->ioGrid(), nullptr);
}

TEST_F(MirrorTest, DeletingTheSessionTearsItsMirrorDown) {
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  delete mSession;
  mSession = nullptr;
  Settle();
  for (const char* name : ROW_OBJECTS) EXPECT_FALSE(Registered(name)) << name;
}

// The scene row's embedded-recall form goes with the event loop, after the session and its
// mirror: units found meanwhile reach a form that reads nothing of them (AddressSanitizer).
TEST_F(MirrorTest, AnEmbeddedRecallFormOutlivingItsMirrorReadsNothingOfIt) {
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  QPointer<cEmbeddedRecallFormBackend> form = mMirror->sceneManager()->embeddedRecallBackend();
  ASSERT_FALSE(form.isNull());
  delete mSession;
  mSession = nullptr;
  ASSERT_FALSE(form.isNull()) << "deleted later, by the event loop";
  sUnit found;
  found.unitName = QStringLiteral("Mirror");
  form->UnitFound(found);
  EXPECT_FALSE(form->unitNameConflict(QStringLiteral("Mirror")));
  Settle();
  EXPECT_TRUE(form.isNull());
}

// The form's source driver: a unit value selects its row; 1 and values above 7 leave the
// selection; rows outside the table are refused.
TEST_F(MirrorTest, DirectOutFormSourceValuesMapToTheirRows) {
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  cDirectOutFormBackend* form = mMirror->unitPage()->directOutFormBackend();
  ASSERT_NE(form, nullptr);
  struct {
    int unitValue;
    int row;
  } const cases[] = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {1, 6}, {9, 6}, {0, 0}, {8, 0}};
  for (const auto& c : cases) {
    form->SourceDriver()->NetworkUpdate(c.unitValue);
    EXPECT_EQ(form->sourceIndex(), c.row) << c.unitValue;
  }
  QSignalSpy changed(form, &cDirectOutFormBackend::sourceIndexChanged);
  form->setSourceIndex(1);
  EXPECT_EQ(form->SourceDriver()->value(), 2) << "Post Gate sends 2";
  EXPECT_GE(changed.count(), 1);
  const int told = changed.count();
  for (int refused : {7, 9, -1}) {
    form->setSourceIndex(refused);
    EXPECT_EQ(form->sourceIndex(), 1) << refused;
  }
  EXPECT_EQ(form->SourceDriver()->value(), 2);
  EXPECT_EQ(changed.count(), told);
}

// The unit page shows the clock-source and delay-settings drivers while the mirror is
// built, and reads null, signalled, once it has torn down.
// The unit's objects are made in their order of the unit manager's objects: a fresh
// registry hands out ascending handles, so the handles follow the order they were made
// in; keyed hubs are made when their row first asks for them.
TEST_F(MirrorTest, ObjectsAreMadeInTheUnitsOrder) {
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  const char* const order[] = {
      "U1-SV Meter Repeater",        "U1-SV Mixer Hub",
      "U1-SV Mix Mixer Hub",         "U1-SV ExpRet Mixer Hub",
      "U1-SV Assigns Hub",           "U1-SV Input Names and Colours",
      "U1-SV Zone Names and Colours", "U1-SV Group Names and Colours",
      "U1-SV PortB Socket Type",     "U1-SV Output Polarity",
      "U1-SV Socket Name",           "U1-Key Audio Clock Source",
      "U1-Key PLL Locked",           "U1-Key Delay Settings",       "U1-Key Digital Attenuator Input Channel 01",
      "U1-Key Global Direct Outputs", "U1-Key Delay, ZoneChannel 01 - Intermediate",
      "U1-Key Unit PSU Status Monitor",
  };
  VX_NET_DATA_SCALE previous = 0;
  const char* previousName = "";
  for (const char* name : order) {
    VX_NET_DATA_SCALE handle;
    {
      cSyscallLocker lock;
      handle = gRegistryRouter->GetHandle(name);
    }
    ASSERT_NE(handle, INVALID_HANDLE) << name;
    EXPECT_GT(handle, previous) << name << " was made before " << previousName;
    previous = handle;
    previousName = name;
  }
}

TEST_F(MirrorTest, UnitPageDriversComeAndGoWithTheMirror) {
  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  cUnitPage* page = mMirror->unitPage();
  const char* const drivers[] = {"clockSourceSelectorDriver",    "highJitterDriver",
                                 "audioSyncLockDriver",          "delaySettingsUnitInputDriver",
                                 "delaySettingsUnitZoneDriver",  "delaySettingsUnitXOverDriver",
                                 "delaySettingsTemperatureDriver"};
  for (const char* name : drivers)
    EXPECT_NE(page->property(name).value<QObject*>(), nullptr) << name;
  // No expansion module: no expander-mode hub.
  EXPECT_EQ(page->expanderModeDriver(), nullptr);
  EXPECT_FALSE(Registered("U1-SV Expander Mode Hub"));

  QSignalSpy clock(page, &cUnitPage::clockSourceSelectorDriverChanged);
  QSignalSpy temperature(page, &cUnitPage::delaySettingsTemperatureDriverChanged);
  mMirror->TearDown();
  Settle();
  for (const char* name : drivers) EXPECT_EQ(page->property(name).value<QObject*>(), nullptr) << name;
  EXPECT_EQ(clock.count(), 1);
  EXPECT_EQ(temperature.count(), 1);
}

// --- The page table and the page slots

// Every page names a document that exists and rows of the mirror's table; a page that
// needs a unit has the mirror's slot of its name, any other none.
TEST(PageTable, PagesNameTheirDocumentsRowsAndSlots) {
  cTestRouter router(true);
  cUnitMirror mirror(nullptr, 1);
  QSet<QString> rows;
  for (int r = 0; r < cMirrorRows::ROW_COUNT; ++r) rows.insert(QString::fromLatin1(cMirrorRows::ROWS[r].mName));
  QSet<QString> names;
  for (int p = 0; p < nPageTable::PAGE_COUNT; ++p) {
    const sPageEntry& page = nPageTable::PAGES[p];
    SCOPED_TRACE(page.mName);
    EXPECT_FALSE(names.contains(QString::fromLatin1(page.mName))) << "two pages of one name";
    names.insert(QString::fromLatin1(page.mName));
    EXPECT_TRUE(QFileInfo::exists(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/") + QString::fromLatin1(page.mDocument)))
        << page.mDocument;
    for (const char* row : page.mRows)
      if (row) {
        EXPECT_TRUE(rows.contains(QString::fromLatin1(row))) << row;
      }
    cPageSlot* slot = mirror.pageSlot(QString::fromLatin1(page.mName));
    if (page.mNeedsUnit) {
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->name(), QString::fromLatin1(page.mName));
      EXPECT_NE(page.mRows[0], nullptr) << "a unit's page is made by a row";
    } else {
      EXPECT_EQ(slot, nullptr);
    }
  }
  EXPECT_EQ(nPageTable::Find(QStringLiteral("presets")), &nPageTable::PAGES[8]);
  EXPECT_EQ(nPageTable::Find(QStringLiteral("nothing")), nullptr);
  EXPECT_EQ(nPageTable::ForQml().size(), nPageTable::PAGE_COUNT);
}

// A build shows every page in its slot once the registry lock is released; a teardown
// takes the pages away (popups first) before the lock is taken and anything goes, and
// the next build shows them again.
TEST_F(MirrorTest, SlotsShowThePagesOutsideTheLockWhileTheRowsHoldThem) {
  QStringList violations;
  cPageSlot::SetLockViolationHandler([&](const QString& slot) { violations << slot; });
  QList<cPageSlot*> pageSlots;
  for (int p = 0; p < nPageTable::PAGE_COUNT; ++p)
    if (nPageTable::PAGES[p].mNeedsUnit) pageSlots << mMirror->pageSlot(QString::fromLatin1(nPageTable::PAGES[p].mName));
  cUnitPage* unitPage = mMirror->unitPage();
  pageSlots << unitPage->portBSlot() << unitPage->directOutsSlot();
  QStringList events;
  QObject scope;
  for (cPageSlot* slot : pageSlots) {
    EXPECT_FALSE(slot->present()) << slot->name().toStdString();
    QObject::connect(slot, &cPageSlot::presentChanged, &scope, [&, slot] {
      events << slot->name() + (slot->present() ? "+" : "-");
      EXPECT_FALSE(SyscallLockHeldHere()) << slot->name().toStdString();
      // A page goes while everything the rows made is still there.
      if (!slot->present()) {
        EXPECT_TRUE(Registered("U1-SV Mixer Hub")) << slot->name().toStdString();
      }
    });
    QObject::connect(slot, &cPageSlot::closing, &scope, [&, slot] {
      events << slot->name() + " closing";
      EXPECT_TRUE(slot->present()) << "the popups close before the page goes";
    });
  }

  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  for (cPageSlot* slot : pageSlots) EXPECT_TRUE(slot->present()) << slot->name().toStdString();
  EXPECT_EQ(mMirror->ioGridSlot()->Model(), mMirror->ioGrid());
  EXPECT_EQ(mMirror->inputsSlot()->Model(), mMirror->inputs());
  EXPECT_EQ(mMirror->ioGridSlot()->property("model").value<QObject*>(), mMirror->ioGrid());
  EXPECT_FALSE(unitPage->orvixSlot()->present()) << "a 64-channel unit's port only";
  EXPECT_EQ(events.size(), pageSlots.size());

  events.clear();
  mMirror->TearDown();
  for (cPageSlot* slot : pageSlots) EXPECT_FALSE(slot->present()) << slot->name().toStdString();
  ASSERT_EQ(events.size(), 2 * pageSlots.size());
  // Newest row first: the presets page before the playback page it shows tracks of.
  EXPECT_LT(events.indexOf("presets-"), events.indexOf("playback-"));
  EXPECT_LT(events.indexOf("inputs closing"), events.indexOf("inputs-"));
  Settle();

  mMirror->BuildUnreached(INPUTS, MIXES, 4);
  for (cPageSlot* slot : pageSlots) EXPECT_TRUE(slot->present()) << slot->name().toStdString();
  EXPECT_TRUE(violations.isEmpty()) << violations.join(' ').toStdString();
  cPageSlot::SetLockViolationHandler({});
}

// Debug builds report a page shown or taken away under the registry lock: the check a
// row that published its page model itself would trip.
TEST(PageSlot, ShowingOrTakingAPageUnderTheRegistryLockIsReported) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds";
#else
  cTestRouter router(true);
  QStringList violations;
  cPageSlot::SetLockViolationHandler([&](const QString& slot) { violations << slot; });
  cPageSlot slot(nullptr, QStringLiteral("probe"));
  QObject model;
  slot.Publish(&model);
  slot.Withdraw();
  EXPECT_TRUE(violations.isEmpty());
  {
    cSyscallLocker lock;
    slot.Publish(&model);
  }
  EXPECT_EQ(violations, QStringList({"probe"}));
  EXPECT_TRUE(slot.present());
  {
    cSyscallLocker lock;
    slot.Withdraw();
  }
  EXPECT_EQ(violations, QStringList({"probe", "probe"}));
  cPageSlot::SetLockViolationHandler({});
#endif
}
