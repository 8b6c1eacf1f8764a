// The unit mirror's rows: each needs only rows made before it; teardown tells the pages
// to let go before anything goes, releases the rows newest first and leaves no object of
// the unit on the network, and the mirror builds again afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <cstring>

#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "MirrorRows.h"
#include "QQmlObjectListModel.h"
#include "Support/TestRouter.h"
#include "ParamHub.h"
#include "QtSwitchDrivers.h"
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
    "U1-SV Input Names and Colours", "U1-SV PortB Socket Type", "U1-SV Priority Ducker Hub",
    "U1-SV Input Attenuator 01",  "U1-SV Zone Delay 01",       "U1-SV Global Direct Outputs",
    "U1-SV PSUStatus Hub",        "U1-SV Clock Source Selector", "U1-SV High Jitter Mode",
    "U1-SV Audio Sync Lock",      "U1-SV DELAY SETTINGS HUB",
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
    EXPECT_TRUE(Registered("U1-SV Input Attenuator 01")) << "inputs go after the zones";
  });
  QObject::connect(input, &QObject::destroyed, &scope, [&] {
    events << "inputs";
    EXPECT_EQ(mMirror->inputs()->inputChannelBackends()->count(), 0);
    EXPECT_TRUE(Registered("U1-SV Mixer Hub")) << "the hubs the channels use go after them";
    EXPECT_TRUE(Registered("U1-SV Input Names and Colours"));
  });

  mMirror->TearDown();
  EXPECT_EQ(events, QStringList({"popups", "I/O grid", "zones", "inputs"}));
  Settle();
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

// The unit page shows the clock-source and delay-settings drivers while the mirror is
// built, and reads null, signalled, once it has torn down.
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
