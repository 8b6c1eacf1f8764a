// Controller simulators: the drivers and links of each controller type, the simulators'
// names and map, and their removal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "ContinuousController.h"
#include "IPCSimulators.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

using namespace nStrovelControllers;
// Each driver keeps its value in this one parameter of its own, whatever its kind. The unit's
// managers instead give each driver a different parameter, which is why the tables below hold
// numbers only for the manager's end.
const VX_NET_DATA_SCALE kDriverValue = PARAMETER_BASE;
const VX_NET_DATA_SCALE kDriverRange = cContinuousController::CONTROLLER_RANGE;

std::string Num(const char* format, int n) { return QString::asprintf(format, n).toStdString(); }

// Members are destroyed in reverse order, so the manager goes before the unit objects and the
// router goes last. A test makes its unit objects through UnitObject(), opens simulators through
// Open() or Manager(), and reads the links and object counts from the router.
class SimulatorTest : public ::testing::Test {
protected:
  SimulatorTest() : mRouter(true) {}
  void TearDown() override {
    // The manager must go first, because its end may leave QObjects waiting on deleteLater(). With
    // no event loop running, Qt deletes those only when DeferredDelete is asked for by type, and
    // here that happens while the router still exists.
    mManager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The manager is made on first use, so a test that never calls this runs without one.
  cIPCPopoutManager& Manager() {
    if (!mManager) mManager = std::make_unique<cIPCPopoutManager>(cIPCPopoutManager::sUnit{});
    return *mManager;
  }
  // The cast gives null for a front panel, which is a different class; tests that want one call
  // addIPSimulator() themselves.
  cIPCSimulatorBackend* Open(int slot, eControllerType type) {
    return qobject_cast<cIPCSimulatorBackend*>(Manager().addIPSimulator(slot, type));
  }
  // A unit object with every parameter a manager has.
  cRecordingObject* UnitObject(const std::string& name) {
    // The highest parameter in the tables is 4188, the 93rd counting from 4096, so 100 covers them
    // all.
    mUnitObjects.emplace_back(new cRecordingObject(name.c_str(), 100));
    return mUnitObjects.back().get();
  }

  cTestRouter mRouter;
  std::vector<std::unique_ptr<cRecordingObject>> mUnitObjects;
  std::unique_ptr<cIPCPopoutManager> mManager;
};

// ---------------------------------------------------------------- links

enum eKind { SWITCH, LED, CONTROLLER, LATCH };
// One expected link. {C, 3, CONTROLLER, 4158, 4182} says that controller 03 has its value linked
// with the manager's 4158 and its range with 4182.
struct sLink {
  const char* mDriver;  // format of the driver's object name, after the simulator's name
  int mNumber;
  eKind mKind;
  int mParameter;       // the manager's (for a controller: its value parameter)
  int mRange = 0;       // a controller's range parameter
};

TEST_F(SimulatorTest, EachTypeLinksItsDriversToItsSlotsManager) {
  const char* S = "IP Controller Soft Switch %02d";
  const char* L = "IP Controller Soft LED %02d";
  const char* C = "IP Controller Continuous Ctlr %02d";
  const char* T = "IP Controller Latching Switch Control %02d";
  struct sCase {
    eControllerType mType;
    int mSlot;
    const char* mManager;
    int mStrips;
    std::vector<sLink> mLinks;
    // Drivers that must not exist: a number past the type's last one, or a kind the type lacks.
    std::vector<std::pair<const char*, int>> mAbsent;
  };
  // Within a block the parameter rises with the driver's number. For a KP6, switch n is at 4105 +
  // n (3 gives 4108, 19 gives 4124), LED n at 4124 + n, and a controller's range lies 24 above its
  // value. In a KP8 that distance is 16. A KP1's second controller is number 7, not 2, although
  // its parameter directly follows the first one's.
  const std::vector<sCase> cases = {
      {KP_6_TYPE, 0, "KP6 Manager 01", 6,
       {{S, 3, SWITCH, 4108}, {S, 9, SWITCH, 4114}, {L, 3, LED, 4127}, {L, 9, LED, 4133},
        {C, 3, CONTROLLER, 4158, 4182}, {C, 9, CONTROLLER, 4164, 4188}, {T, 3, LATCH, 4146},
        {S, 1, SWITCH, 4106}, {S, 12, SWITCH, 4117},
        // utility strip: view 19, layers 13 to 18
        {S, 19, SWITCH, 4124}, {L, 19, LED, 4143}, {S, 13, SWITCH, 4118}, {S, 18, SWITCH, 4123},
        {L, 13, LED, 4137}, {L, 18, LED, 4142}},
       {{T, 7}, {C, 13}}},
      {KP_8_TYPE, 1, "KP8 Manager 02", 8,
       {{S, 1, SWITCH, 4106}, {S, 8, SWITCH, 4113}, {S, 9, SWITCH, 4114}, {S, 16, SWITCH, 4121},
        {L, 2, LED, 4130}, {L, 16, LED, 4144}, {C, 8, CONTROLLER, 4159, 4175},
        {S, 23, SWITCH, 4128}, {L, 23, LED, 4151}, {S, 17, SWITCH, 4122}, {L, 22, LED, 4150}},
       {{C, 9}, {T, 1}}},
      {KP_1_TYPE, 3, "KP1 Manager 04", 1,
       {{C, 1, CONTROLLER, 4108, 4112}, {C, 7, CONTROLLER, 4109, 4113}, {T, 1, LATCH, 4106}},
       {{S, 1}, {L, 1}}},
      {KP_4_TYPE, 0, "KP4 Manager 01", 4, {{S, 4, SWITCH, 4109}, {L, 4, LED, 4113}}, {{S, 5}, {C, 1}}},
      {KP_GPIO_TYPE, 1, "KPGPIO Manager 02", 8, {{S, 1, SWITCH, 4098}, {L, 8, LED, 4113}}, {{S, 9}}},
      {INTERNAL_GPIO_TYPE, 0, "GPIO Manager", 2, {{S, 2, SWITCH, 4097}, {L, 2, LED, 4099}}, {{S, 3}}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mManager);
    // The manager's object is made before the count is taken, so it belongs to the baseline and
    // must still be there after the removal.
    UnitObject(c.mManager);
    const int before = CountObjects();
    // Slots count from 0 here but from 1 in the managers' names: slot 1 goes with "KP8 Manager
    // 02". The unit's own GPIO manager has no number.
    cIPCSimulatorBackend* sim = Open(c.mSlot, c.mType);
    ASSERT_NE(sim, nullptr);
    RunBuilder();
    // The number in the name rises with each simulator opened, so it is read from the simulator
    // instead of being written in the table. The driver's name follows it with no separator, as in
    // "Sim 0IP Controller Soft Switch 03".
    const std::string name = sim->NetworkName().toStdString();
    EXPECT_EQ(sim->StripList()->count(), c.mStrips);
    EXPECT_EQ(sim->UtilityStrip() != nullptr, c.mType == KP_6_TYPE || c.mType == KP_8_TYPE);
    for (const sLink& l : c.mLinks) {
      const std::string driver = name + Num(l.mDriver, l.mNumber);
      SCOPED_TRACE(driver);
      ASSERT_TRUE(Exists(driver));
      const auto p = VX_NET_DATA_SCALE(l.mParameter);
      EXPECT_TRUE(Informs(c.mManager, p, driver, kDriverValue)) << "from the unit";
      // Comparing with the kind checks both outcomes: switches, controllers and latches must
      // report back to the unit, and an LED must have no link back.
      EXPECT_EQ(Informs(driver, kDriverValue, c.mManager, p), l.mKind != LED) << "back to the unit";
      if (l.mKind == CONTROLLER) EXPECT_TRUE(Informs(c.mManager, VX_NET_DATA_SCALE(l.mRange), driver, kDriverRange));
    }
    for (const auto& [format, number] : c.mAbsent) EXPECT_FALSE(Exists(name + Num(format, number)));
    Manager().removeIpSimulator(sim);
    // No Qt events are processed between the removal and this count, so a network object left to
    // deleteLater() would still be counted and fail it.
    EXPECT_EQ(CountObjects(), before) << "removal deletes every network object at once";
  }
}

// The source's name holds the slot and then the screen, both counted from 1: slot 2 and strip 2 of
// a KP8 give "KP8 - 3 LCD Screen Manager 03".
TEST_F(SimulatorTest, ScreensLinkFromTheirLCDScreenManagers) {
  struct sCase {
    eControllerType mType;
    int mSlot;
    const char* mSource;  // of the third screen (the only one of a KP1)
    int mStrip;
  };
  const std::vector<sCase> cases = {
      {KP_6_TYPE, 0, "KP6 - 1 LCD Screen Manager 03", 2},
      {KP_8_TYPE, 2, "KP8 - 3 LCD Screen Manager 03", 2},
      {KP_1_TYPE, 1, "KP1 - 2 LCD Screen Manager 01", 0},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mSource);
    cRecordingObject* source = UnitObject(c.mSource);
    cIPCSimulatorBackend* sim = Open(c.mSlot, c.mType);
    RunBuilder();
    cQtSignalSlotLCDScreenDriver* screen = sim->StripList()->at(c.mStrip)->screenDriver();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(std::string(screen->NetObject()->GetName()),
              sim->NetworkName().toStdString() + Num("IP Controller LCD Screen %02d", c.mStrip + 1));
    // All 13 parameters keep the same number at both ends, and the links run only from the unit to
    // the screen.
    for (VX_NET_DATA_SCALE p = 4096; p <= 4108; ++p) {
      EXPECT_TRUE(Informs(source, p, screen->NetObject(), p)) << p;
      EXPECT_FALSE(Informs(screen->NetObject(), p, source, p)) << p;
    }
    // The unit's texts reach the screen.
    {
      cSyscallLocker lock;
      const char text[] = "Stage";
      // The size includes the closing zero, so "Stage" is sent as 6 bytes.
      source->InformOwnBytes(4100, reinterpret_cast<const UBYTE*>(text), sizeof text);
    }
    Drain();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(screen->midAreaText1(), QStringLiteral("Stage"));
    Manager().removeIpSimulator(sim);
  }
  // KP4, GPIO boxes and the unit's GPIO have no screens.
  for (eControllerType type : {KP_4_TYPE, KP_GPIO_TYPE, INTERNAL_GPIO_TYPE})
    EXPECT_EQ(Open(0, type)->StripList()->at(0)->screenDriver(), nullptr) << type;
}

// ---------------------------------------------------------------- names, map and removal

TEST_F(SimulatorTest, NamesCountUpAndTheMapKeepsOneSimulatorPerSlotAndType) {
  // The name counts simulators in the order they are opened, while the title shows the slot
  // counted from 1.
  cIPCSimulatorBackend* first = Open(0, KP_6_TYPE);
  cIPCSimulatorBackend* second = Open(1, KP_6_TYPE);
  EXPECT_EQ(first->NetworkName(), QByteArray("Sim 0"));
  EXPECT_EQ(second->NetworkName(), QByteArray("Sim 1"));
  EXPECT_EQ(first->title(), QStringLiteral("KP6 Slot 1"));
  EXPECT_EQ(second->title(), QStringLiteral("KP6 Slot 2"));
  EXPECT_EQ(Open(0, KP_6_TYPE), first) << "the open one again";

  // KP6 slot 2 and KP8 slot 0 hash alike: still two simulators.
  cIPCSimulatorBackend* kp6 = Open(2, KP_6_TYPE);
  cIPCSimulatorBackend* kp8 = Open(0, KP_8_TYPE);
  EXPECT_NE(kp6, kp8);
  EXPECT_EQ(Open(2, KP_6_TYPE), kp6);
  EXPECT_EQ(Open(0, KP_8_TYPE), kp8);
  EXPECT_EQ(kp8->title(), QStringLiteral("KP8 Slot 1"));

  // Closed from its window: no removingSim, and the counter never goes back.
  QSignalSpy removing(first, &cIPCSimulatorBackend::removingSim);
  first->closingWindow();
  EXPECT_EQ(removing.count(), 0);
  // Left open are the KP6s of slots 2 and 3 and the KP8.
  EXPECT_EQ(Manager().OpenCount(), 3);
  cIPCSimulatorBackend* again = Open(0, KP_6_TYPE);
  EXPECT_NE(again, nullptr);
  // Sim 0 to Sim 3 went to the four simulators made above. Asking again for an open one used up no
  // number, and closing the first did not free its own, so slot 1 gets a new simulator with the
  // next number.
  EXPECT_EQ(again->NetworkName(), QByteArray("Sim 4"));

  struct sTitle {
    eControllerType mType;
    const char* mTitle;
  };
  for (const sTitle& t : std::vector<sTitle>{{KP_1_TYPE, "KP1 Slot 4"}, {KP_4_TYPE, "KP4 Slot 4"},
                                             {KP_GPIO_TYPE, "GPIO Slot 4"}, {INTERNAL_GPIO_TYPE, "Unit GPIO Slot 4"},
                                             {LEVEL_SENSING_TYPE, "NonSim Slot 4"}})
    EXPECT_EQ(Open(3, t.mType)->title(), QString::fromLatin1(t.mTitle));
  // This type still gets a simulator and a title, but one without strips, so callers must not
  // assume that a first strip exists.
  cIPCSimulatorBackend* none = Open(3, LEVEL_SENSING_TYPE);
  EXPECT_EQ(none->StripList()->count(), 0);
  EXPECT_EQ(none->UtilityStrip(), nullptr);

  // The front panel is a simulator of its own kind, kept the same way.
  QObject* panel = Manager().addIPSimulator(0, FRONT_PANEL_TYPE);
  EXPECT_NE(qobject_cast<cFrontPanelBackend*>(panel), nullptr);
  EXPECT_EQ(Manager().addIPSimulator(0, FRONT_PANEL_TYPE), panel);
}

TEST_F(SimulatorTest, RemovalTakesNetworkObjectsFirstAndQObjectsLater) {
  // The KP6's 14 utility drivers are a switch and an LED for each number from 13 to 19. With 48 in
  // its strips, 4 for the front panel and 4 for the KP1, the three simulators add 70 objects.
  const int before = CountObjects();
  cIPCSimulatorBackend* kp6 = Open(0, KP_6_TYPE);
  auto* panel = qobject_cast<cFrontPanelBackend*>(Manager().addIPSimulator(0, FRONT_PANEL_TYPE));
  Open(1, KP_1_TYPE);
  // KP6: 6 strips of 2 switches, 2 LEDs, a screen, 2 controllers and a latch; 14 utility drivers.
  // The front panel: itself and Up, Down, Select. KP1: a screen, 2 controllers and a latch.
  EXPECT_EQ(CountObjects(), before + 6 * 8 + 14 + 4 + 4);

  // A QPointer turns null when its object is deleted, which lets the test tell an object waiting
  // for deletion from one already gone.
  QPointer<QObject> strip = kp6->StripList()->at(0);
  QPointer<QObject> upper = kp6->StripList()->at(0)->upperSwitchDriver();
  QSignalSpy kp6Removing(kp6, &cIPCSimulatorBackend::removingSim);
  QSignalSpy panelRemoving(panel, &cFrontPanelBackend::removingSim);
  Manager().removeIpSimulator(kp6);
  // Removal through the manager announces itself once; closing from the window, tested below for
  // the panel, does not.
  EXPECT_EQ(kp6Removing.count(), 1);
  EXPECT_EQ(CountObjects(), before + 4 + 4);
  EXPECT_FALSE(strip.isNull()) << "the QObjects go later";
  EXPECT_FALSE(upper.isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(strip.isNull());
  EXPECT_TRUE(upper.isNull());

  // The front panel closed from its window, then the rest at the unit's release.
  QPointer<QObject> panelAlive = panel;
  panel->closingWindow();
  EXPECT_EQ(panelRemoving.count(), 0);
  // Only the KP1 is left, with its 4 network objects.
  EXPECT_EQ(Manager().OpenCount(), 1);
  EXPECT_EQ(CountObjects(), before + 4);
  Manager().RemoveAllSimulators();
  EXPECT_EQ(Manager().OpenCount(), 0);
  EXPECT_EQ(CountObjects(), before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(panelAlive.isNull());
}

TEST_F(SimulatorTest, TypesWithoutDriversAreTraced) {
  cTraceCapture capture;
  // The parent is declared before the strips so that it is destroyed after them. A QObject deletes
  // the children it still has, and these strips are on the stack.
  QObject parent;
  const sSimulatorNaming naming{QByteArray(), QByteArray("Sim T")};
  // This strip is driven by hand, without a manager or a simulator around it. An unsupported type
  // must leave one trace for the drivers and one for the assignments.
  cIPCSimulatorStripBackend strip(&parent, naming, LEVEL_SENSING_TYPE, 0, 0);
  strip.CreateDrivers();
  strip.CreateAssignments(0);
  EXPECT_EQ(capture.Count("Cannot Create Strip for invalid IP Manager type 6"), 1);
  EXPECT_EQ(capture.Count("Unknown Manager type 6"), 1);
  // Counted again here, so the last check covers just the two utility strips.
  const int before = CountObjects();
  // Constructing a utility strip is enough to cause the trace. A KP4 is a known type without such
  // a strip and a front panel is not known here at all, hence the two different messages.
  cIPCtlrSimUtilityStripBackend kp4(&parent, naming, KP_4_TYPE, 0);
  cIPCtlrSimUtilityStripBackend panel(&parent, naming, FRONT_PANEL_TYPE, 0);
  EXPECT_EQ(capture.Count("IPC Sim utility strip should nt be created for this type 3"), 1);
  EXPECT_EQ(capture.Count("Unknown IPControllerType type: 7"), 1);
  // The refused strip can still be queried: its view switch is null and its list of layer switches
  // is empty.
  EXPECT_EQ(kp4.viewSwitchDriver(), nullptr);
  EXPECT_EQ(kp4.LayerSwitches()->count(), 0);
  EXPECT_EQ(CountObjects(), before);
}

}  // namespace
