// The controllers of a unit on the PC: the editor of one controller slot (its links to the
// slot's unit object, the settings it stores, the paging rules and the controller's own
// values) and the hub of every slot (names, states, assignment and the device popup).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "GridSelectionBackend.h"
#include "IPCStatusHub.h"
#include "IPCUnitManager.h"
#include "OwnedLater.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"
#include "TextChecks.h"
#include "TraceCapture.h"
#include "UnitFinder.h"
#include "UnitType.h"
#include "VIDurMessage.h"

using namespace nStrovelControllers;

namespace {

// A setting as the unit sends it back.
cSoftControlSetting Setting(UBYTE function) {
  // A zeroed record with just the function byte set, packed and unpacked once more. The result has
  // been through the same message form as a setting from the unit, so whatever packing normalises
  // is already normalised when the tests compare it.
  UBYTE record[cSoftControlSetting::RECORD_SIZE] = {};
  record[0] = function;
  cSoftControlSetting setting;
  EXPECT_TRUE(setting.FromRecord(record));
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  int offset = 0;
  EXPECT_TRUE(setting.FromMessage(message, offset, false));
  return setting;
}
const UBYTE PAGING = cSoftControlSetting::PAGING;
const UBYTE UNUSED = cSoftControlSetting::UNUSED;
const UBYTE MUTE = cSoftControlSetting::INPUT_MUTE;

// Gives the packed bytes of a setting, used both as a payload to send and as the expected value of
// a received one. The overload below does the same for continuous settings.
tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  // Copies the bytes out, because the message and its buffer end with this function.
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
tBytes Packed(const cIPCtlrContinuousControllerSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

// Reads back the function stored in one cell. Mode 0 is the press, 1 the release, and 4 stands for
// the LED, which has its own getter. A failed read is recorded as a failure but does not stop the
// test, and the default setting's function is returned.
ULONG Function(cIPCUnitManager* manager, int layer, int index, int mode) {
  cSoftControlSetting setting;
  if (mode == 4) {
    EXPECT_TRUE(manager->SoftLEDSetting(layer, index, setting));
  } else {
    EXPECT_TRUE(manager->SoftSwitchSetting(layer, index, mode, setting));
  }
  return setting.GetFunction();
}

class ControllerManagerTest : public cRouterFixture {
 protected:
  ControllerManagerTest() : cRouterFixture(true) {}
  void TearDown() override {
    // The release may only post a deferred delete, and no event loop runs between tests, so the
    // deletes are delivered here before the next test starts.
    mManager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Builds a manager for the given type and makes it the fixture's current one. The returned
  // pointer stays owned by the fixture, so it dies with the next Make or at TearDown.
  cIPCUnitManager* Make(eControllerType type, int frontPanel = 0) {
    cIPCUnitManager::sUnit unit;
    unit.mFrontPanelSwitches = frontPanel;
    cSyscallLocker lock;
    // The new manager is constructed before reset lets go of the old one, so for a moment both
    // exist. Tests that count links release the old one first.
    mManager.reset(new cIPCUnitManager(nullptr, "U1-SV IPC Unit Manager", unit, type));
    return mManager.get();
  }
  // The unit's answer (or the test's own message) to the manager.
  void FromUnit(VX_NET_DATA_SCALE method, const tBytes& payload) {
    // The handling may be posted to this thread's event queue, so the events are run before the
    // caller checks anything.
    Send(mManager.get(), method, payload);
    QCoreApplication::processEvents();
  }
  // What the unit's side hears of the manager's parameter.
  void Listen(VX_NET_DATA_SCALE id) { Subscribe(mManager.get(), id); }

  tOwnedLater<cIPCUnitManager> mManager;
};

// Moves a linked manager from one unit object to another and checks both directions of each link.
// A link left behind would let the old keypad go on changing the new slot's values.
TEST_F(ControllerManagerTest, RetargetFromKP8ToKP1RemovesEveryOldLinkAndLinksTheNewSlot) {
  cRecordingObject kp8("KP8 Manager 01", 700);
  cRecordingObject kp1("KP1 Manager 03", 40);
  cIPCUnitManager* m = Make(KP_8_TYPE);
  // Six fixed parameters, 138 press, 138 release, 138 LED and 48 continuous cells.
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 6u + 138 * 3 + 48);
  RunBuilder();
  // Both directions are checked, since a link is two separate entries. For the switch and
  // continuous cells the KP8's id is the manager's plus 73: 4103 + 73 = 4176.
  EXPECT_TRUE(Informs(&kp8, 4176, m, 4103));
  EXPECT_TRUE(Informs(m, 4103, &kp8, 4176));
  // Cells lie press, release, LED, continuous: 4103 + 3 * 138 + 47 = 4564, and 4564 + 73 = 4637 on
  // the KP8. Checking the first and the last cell catches a wrong block length in between.
  EXPECT_TRUE(Informs(&kp8, 4637, m, 4564)) << "the last continuous cell";
  EXPECT_TRUE(Informs(&kp8, 4105, m, 4102)) << "the brightness button";

  QSignalSpy layers(m, &cIPCUnitManager::totalLayersChanged);
  // Slot indexes count from 0 and object names from 1, so index 2 is "KP1 Manager 03".
  m->selectedSlotChanged(KP_1_TYPE, 2);
  // The count is a running total that RunBuilder does not lower: the first 468 links remain in it
  // and the KP1 adds 7, which gives 475.
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 6u + 138 * 3 + 48 + 7);
  EXPECT_EQ(layers.count(), 1);
  RunBuilder();
  // The ASSERT stops at the first id that still informs someone, rather than reporting up to 700
  // failures.
  for (VX_NET_DATA_SCALE id = 4096; id < 4096 + 700; ++id) {
    SCOPED_TRACE(id);
    ASSERT_EQ(kp8.GetNumberOfInformListItems(id), 0u);
  }
  // The other direction: none of the manager's parameters may still inform the KP8. Each pair is
  // tried, because a leftover entry could join ids that were never meant to match.
  for (VX_NET_DATA_SCALE id = 4096; id < 4096 + cIPCUnitManager::NUMBER_OF_PARAMETERS; ++id)
    for (VX_NET_DATA_SCALE unitId = 4096; unitId < 4096 + 700; ++unitId)
      if (Informs(m, id, &kp8, unitId)) {
        ADD_FAILURE() << "still linked: " << id << " to " << unitId;
      }
  const struct {
    VX_NET_DATA_SCALE mUnit, mLocal;
  } links[] = {{4096, 4096}, {4097, 4097}, {4103, 4098}, {4101, 4099}, {4104, 4100}, {4114, 4101}, {4115, 4102}};
  // Seven links: five fixed parameters and the two continuous cells, 4114 and 4115 on the unit.
  // Unlike the KP8's, these ids have no common offset, so the table lists each pair.
  for (const auto& link : links) {
    SCOPED_TRACE(link.mLocal);
    EXPECT_TRUE(Informs(&kp1, link.mUnit, m, link.mLocal));
    EXPECT_TRUE(Informs(m, link.mLocal, &kp1, link.mUnit));
  }
  // Local id 4102 changes meaning with the type: the brightness button on a KP8, the second
  // continuous cell on a KP1. A link to 4105 would write a button flag into that cell.
  EXPECT_FALSE(Informs(&kp1, 4105, m, 4102)) << "a KP1 has no brightness button";
  EXPECT_EQ(m->totalLayers(), 1);
  EXPECT_EQ(m->ContinuousControls(), 2);
}

// Switch, LED and continuous counts are per layer. The front panel takes its strip and switch
// counts from the unit description, so it is tried with 8, 4 and 0 switches.
TEST_F(ControllerManagerTest, DimensionsAndBrightnessDriverPerType) {
  const struct {
    eControllerType mType;
    int mFrontPanel, mLayers, mStrips, mSwitches, mLEDs, mContinuous;
    bool mBrightness;
  } cases[] = {
      {KP_6_TYPE, 0, 6, 6, 19, 19, 12, true},         {KP_8_TYPE, 0, 6, 8, 23, 23, 8, true},
      {KP_1_TYPE, 0, 1, 1, 0, 0, 2, true},            {KP_4_TYPE, 0, 1, 4, 4, 4, 0, true},
      {KP_GPIO_TYPE, 0, 1, 8, 8, 8, 0, false},        {INTERNAL_GPIO_TYPE, 0, 1, 2, 2, 2, 0, false},
      {LEVEL_SENSING_TYPE, 0, 1, 10, 10, 10, 0, false}, {FRONT_PANEL_TYPE, 8, 1, 8, 8, 8, 0, false},
      {FRONT_PANEL_TYPE, 4, 1, 4, 4, 4, 0, false},    {FRONT_PANEL_TYPE, 0, 1, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mType << " front panel " << c.mFrontPanel);
    // Drops the links queued by the previous case, which are never run here, and brings the count
    // back to 0 for the check of the empty front panel below.
    gSystemBuilder->AbortAllLinksAndExitbusy();
    cIPCUnitManager* m = Make(c.mType, c.mFrontPanel);
    EXPECT_EQ(m->totalLayers(), c.mLayers);
    EXPECT_EQ(m->numberOfVisibleStrips(), c.mStrips);
    EXPECT_EQ(m->Switches(), c.mSwitches);
    EXPECT_EQ(m->LEDs(), c.mLEDs);
    EXPECT_EQ(m->ContinuousControls(), c.mContinuous);
    EXPECT_EQ(m->brightnessDriver() != nullptr, c.mBrightness);
    if (c.mType == FRONT_PANEL_TYPE && c.mFrontPanel == 0) {
      EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u) << "a 64-channel unit's front panel links nothing";
    }
    mManager.reset();
  }
  // An unknown type keeps the dimensions it had.
  cIPCUnitManager* m = Make(KP_4_TYPE);
  // The capture starts after the manager is made, so the trace found below comes from the refused
  // type.
  cTraceCapture traces;
  m->selectedSlotChanged(CONTROL_TYPE_INVALID, 0);
  EXPECT_TRUE(traces.Contains("Unknown Manager Type"));
  EXPECT_EQ(m->Type(), KP_4_TYPE);
  EXPECT_EQ(m->Switches(), 4);
}

// Sends payloads as the unit would and checks that a complete one is stored and signalled once,
// while a short one leaves both the stored value and the signal count alone.
TEST_F(ControllerManagerTest, SettingsFromTheUnitAreStoredAndBadOnesChangeNothing) {
  cIPCUnitManager* m = Make(KP_1_TYPE);
  QSignalSpy button(m, &cIPCUnitManager::UnitDisableBrightnessButtonChangedInternalSignal);
  QSignalSpy cc(m, &cIPCUnitManager::CCSettingChangedInternalSignal);
  const cIPCtlrContinuousControllerSetting fader(3, 4, 5, 0x4500, 0x8A00, true, 1, false, true, false, "Fader");
  // On a KP1 4102 is the second continuous cell.
  FromUnit(4102, Packed(fader));
  cIPCtlrContinuousControllerSetting stored;
  ASSERT_TRUE(m->ContinuousControllerSetting(0, 1, stored));
  EXPECT_TRUE(stored == fader);
  EXPECT_EQ(button.count(), 0);
  ASSERT_EQ(cc.count(), 1);
  // The signal's second argument is the index of the cell: 1 for the second one.
  EXPECT_EQ(cc.at(0).at(1).toInt(), 1);

  // A block cut short keeps the stored cell and signals nothing.
  tBytes cut = Packed(cIPCtlrContinuousControllerSetting(7, 0, 0, 0, 0xFFFF, false, 0, false, false, false, ""));
  // The cut block carries other values than the stored fader, so even a partly applied block would
  // show in the comparison.
  cut.resize(10);
  FromUnit(4102, cut);
  ASSERT_TRUE(m->ContinuousControllerSetting(0, 1, stored));
  EXPECT_TRUE(stored == fader);
  EXPECT_EQ(cc.count(), 1);

  // Network settings of 13 bytes are dropped; 14 are shown as dotted addresses.
  QSignalSpy config(m, &cIPCUnitManager::unitConfigChanged);
  FromUnit(4097, {1, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1});
  EXPECT_EQ(config.count(), 0);
  // The layout is a flag byte, three addresses of 4 bytes and another flag byte: 1 + 12 + 1 = 14.
  // The payload of 13 above lacks the last flag, and no part of it is used.
  FromUnit(4097, {1, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 1});
  EXPECT_EQ(config.count(), 1);
  EXPECT_EQ(m->assignedUnitIPAddress(), QStringLiteral("192.168.1.20"));
  EXPECT_EQ(m->assignedUnitSubnet(), QStringLiteral("255.255.255.0"));
  EXPECT_EQ(m->assignedUnitGateway(), QStringLiteral("192.168.1.1"));
  EXPECT_TRUE(m->assignedUnitDHCPEnabled());
  EXPECT_TRUE(m->assignedUnitHTTPEnabled());

  // A name without its NUL is taken to the end of the payload.
  FromUnit(4096, {'L', 'o', 'b', 'b', 'y'});
  EXPECT_EQ(m->assignedUnitName(), QStringLiteral("Lobby"));

  // A KP8's 4102 is the brightness button.
  m->selectedSlotChanged(KP_8_TYPE, 0);
  FromUnit(4102, {1});
  EXPECT_EQ(button.count(), 1);
  EXPECT_TRUE(m->assignedUnitDisableBrightnessButton());
}

// Checks the side effects between the three cells of one switch, which values are sent and which
// only signalled, and the bounds of each setter. Received counts sends to the unit, while the
// spies count signals inside the program.
TEST_F(ControllerManagerTest, PagingRulesAndEqualSettings) {
  // Paging on a press: release Unused, LED the paging setting, also for an unchanged press.
  cIPCUnitManager* m = Make(KP_6_TYPE);
  // Each block holds 6 layers of 19 cells, so the blocks lie 114 apart: 4103, 4217, 4331, then
  // 4445 for the continuous cells. Layer 1, switch 2 is cell 1 * 19 + 2 = 21.
  Listen(4103 + 19 + 2);  // press of layer 1, switch 2
  Listen(4217 + 19 + 2);  // its release
  Listen(4331 + 19 + 2);  // its LED
  // The release gets a function first, so that its change to Unused by the paging press can be
  // seen.
  m->SetSoftSwitchSetting(1, 2, 1, Setting(MUTE));
  Drain();
  EXPECT_EQ(Function(m, 1, 2, 1), MUTE);
  m->SetSoftSwitchSetting(1, 2, 0, Setting(PAGING));
  Drain();
  EXPECT_EQ(Function(m, 1, 2, 0), PAGING);
  EXPECT_EQ(Function(m, 1, 2, 1), UNUSED);
  EXPECT_EQ(Function(m, 1, 2, 4), PAGING);
  EXPECT_EQ(Received(4103 + 19 + 2).size(), 1u);
  EXPECT_EQ(Received(4331 + 19 + 2).back().mPayload, Packed(Setting(PAGING)));

  // Makes the LED differ from the press, so that the copy made by the repeated, unchanged press
  // can be seen.
  m->SetSoftLEDSetting(1, 2, Setting(MUTE));
  m->SetSoftSwitchSetting(1, 2, 0, Setting(PAGING));
  Drain();
  EXPECT_EQ(Function(m, 1, 2, 4), PAGING) << "an unchanged paging press copies its LED again";
  EXPECT_EQ(Received(4103 + 19 + 2).size(), 1u) << "the unchanged press is not sent";

  // Leaving paging: a KP6 keeps the LED.
  m->SetSoftSwitchSetting(1, 2, 0, Setting(MUTE));
  EXPECT_EQ(Function(m, 1, 2, 4), PAGING);

  // A GPIO box resets its output.
  m->selectedSlotChanged(KP_GPIO_TYPE, 0);
  m->SetSoftSwitchSetting(0, 5, 0, Setting(PAGING));
  EXPECT_EQ(Function(m, 0, 5, 4), PAGING);
  // Same step as on the KP6 above, but here the LED goes back to Unused when the press leaves
  // paging.
  m->SetSoftSwitchSetting(0, 5, 0, Setting(MUTE));
  EXPECT_EQ(Function(m, 0, 5, 4), UNUSED);

  // An equal LED sends nothing but signals; an equal continuous setting does nothing.
  m->selectedSlotChanged(KP_6_TYPE, 0);
  Listen(4331);
  Listen(4445);
  QSignalSpy switches(m, &cIPCUnitManager::SwitchSettingChangedInternalSignal);
  QSignalSpy cc(m, &cIPCUnitManager::CCSettingChangedInternalSignal);
  m->SetSoftLEDSetting(0, 0, Setting(MUTE));
  Drain();
  const size_t ledSends = Received(4331).size();
  EXPECT_EQ(ledSends, 1u);
  // A baseline is taken because the calls before have already signalled. The equal LED must then
  // add exactly one signal and no send.
  const int switchSignals = switches.count();
  m->SetSoftLEDSetting(0, 0, Setting(MUTE));
  Drain();
  EXPECT_EQ(Received(4331).size(), ledSends);
  EXPECT_EQ(switches.count(), switchSignals + 1);

  const cIPCtlrContinuousControllerSetting rotary(2, 1, 0, 0, 0xFFFF, false, 0, false, false, false, "Rotary");
  m->SetContinuousControllerSetting(0, 0, rotary);
  Drain();
  ASSERT_EQ(Received(4445).size(), 1u);
  EXPECT_EQ(Received(4445).back().mPayload.size(), 23u);
  const int ccSignals = cc.count();
  m->SetContinuousControllerSetting(0, 0, rotary);
  Drain();
  EXPECT_EQ(Received(4445).size(), 1u);
  EXPECT_EQ(cc.count(), ccSignals);

  // Index and layer checks.
  cTraceCapture traces;
  // Each call is one past the last valid value: indexes run from 0 to 18 for switches and LEDs and
  // 0 to 11 for continuous cells, and layers from 0 to 5.
  m->SetSoftSwitchSetting(0, 19, 0, Setting(MUTE));
  m->SetSoftLEDSetting(0, 19, Setting(MUTE));
  m->SetContinuousControllerSetting(0, 12, rotary);
  m->SetSoftSwitchSetting(6, 0, 0, Setting(MUTE));
  EXPECT_TRUE(traces.Contains("Soft switch index 19 greater than total number of soft switches 19"));
  EXPECT_TRUE(traces.Contains("Soft LED index 19 greater than total number of soft switches 19"));
  EXPECT_TRUE(traces.Contains("ContinuousCtlr index 12 greater than total number of ContinuousCtlrs 12"));
  EXPECT_TRUE(traces.Contains("LayerIndex 6 out of bounds"));
}

// The opposite direction to the settings test: values set on the manager must reach the unit in
// the payload layout it expects.
TEST_F(ControllerManagerTest, ControllerValuesGoToTheUnit) {
  cIPCUnitManager* m = Make(KP_4_TYPE);
  for (VX_NET_DATA_SCALE id : {4096, 4097, 4098, 4099, 4100}) Listen(id);
  m->updateUnitName(QStringLiteral("A name of twenty ch"));
  m->updateUnitName(QStringLiteral("Twenty characters!!"));
  Drain();
  ASSERT_EQ(Received(4096).size(), 2u);
  const tBytes name = Received(4096).back().mPayload;
  // Names are cut to 16 characters and sent with a closing NUL, 17 bytes in all. The length is
  // given to std::string so that the NUL takes part in the comparison.
  EXPECT_EQ(std::string(name.begin(), name.end()), std::string("Twenty character\0", 17));
  m->updateUnitName(QStringLiteral("Twenty characters!!"));
  Drain();
  EXPECT_EQ(Received(4096).size(), 2u) << "an equal name is not sent";

  m->updateUnitConfig(false, QStringLiteral("10.1.2.3"), QStringLiteral("255.0.0.0"), QStringLiteral("bad"), true);
  Drain();
  ASSERT_EQ(Received(4097).size(), 1u);
  // An address that can't be read, here the gateway "bad", goes out as 0.0.0.0. The rest of the
  // block is sent unchanged and its length stays 14.
  EXPECT_EQ(Received(4097).back().mPayload, (tBytes{0, 10, 1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 0, 1}));

  m->setAssignedUnitAutoDim(true);
  m->setIdentifyingUnit(true);
  m->brightnessDriver()->set(7);
  Drain();
  EXPECT_EQ(Received(4098).back().mPayload, tBytes{1});
  EXPECT_EQ(Received(4100).back().mPayload, tBytes{1});
  EXPECT_EQ(Received(4099).back().mPayload, tBytes{7});
  EXPECT_EQ(m->brightnessDriver()->word(), 7);
}

// Builds a hub with the unit manager and the brightness hub it points to, and a unit finder the
// tests can feed by hand. No real device is needed.
class ControllerHubTest : public cRouterFixture {
 protected:
  ControllerHubTest() : cRouterFixture(true) {}
  void SetUp() override {
    // The finder is a global and is set up before any hub is made.
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);  // ephemeral ports: other processes' announcements stay out
    for (const char* find : cIPCStatusHub::FIND_STRINGS) gMultiUnitFinder->StartFindingUnits(find, false);
  }
  // The hub goes first because it holds plain pointers to the other two. The deferred deletes run
  // before the finder is deleted, so a destructor that still uses the finder meets a live one.
  void TearDown() override {
    mHub.reset();
    mManager.reset();
    mBrightness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
  }
  // The hub receives raw pointers, so the manager and the brightness hub are made before it and
  // stay owned by the fixture.
  cIPCStatusHub* Make(int unitType) {
    cSyscallLocker lock;
    mManager.reset(new cIPCUnitManager(nullptr, "U1-SV IPC Unit Manager", {}, KP_6_TYPE));
    mBrightness.reset(new cParamHub("U1-Front Panel Brightness Hub", nullptr, cIPCStatusHub::BRIGHTNESS_PARAMETERS));
    mHub.reset(new cIPCStatusHub(nullptr, {"U1-SV IPC Status Hub", nullptr}, unitType, mManager.get(),
                                 mBrightness.get()));
    return mHub.get();
  }
  void FromUnit(VX_NET_DATA_SCALE method, const tBytes& payload) {
    Send(mHub.get(), method, payload);
    QCoreApplication::processEvents();
  }
  // Reports a device to the finder as if it had announced itself. The controller type picks the
  // find string, so the type values must match the order of FIND_STRINGS.
  void Found(const QString& name, int type) {
    gMultiUnitFinder->UnitSeen(sUnit{QHostAddress(QStringLiteral("127.0.0.1")), name, cIPCStatusHub::FIND_STRINGS[type], {}});
  }

  tOwnedLater<cIPCUnitManager> mManager;
  tOwnedLater<cParamHub> mBrightness;
  tOwnedLater<cIPCStatusHub> mHub;
};

// The number of slots depends on the size of the unit, but their ids do not: an id for a slot the
// unit lacks must be dropped, as must a short status.
TEST_F(ControllerHubTest, SlotsPerUnitTypeAndStatusesOnTheGuiThread) {
  const struct {
    int mUnitType;
    int mSlots[5];
    // One link for the hub plus two per slot. On the smallest unit the slots are 2 + 2 + 8 + 8 + 8
    // = 28, which gives 57.
    size_t mLinks;
  } cases[] = {
      {ZMX_16_QUENDLE, {2, 2, 8, 8, 8}, 1 + 2 * 28},
      {ZMX_32_BRINDEL, {8, 8, 32, 32, 8}, 1 + 2 * 88},
      {ZMX_64_VOSKER, {16, 16, 64, 64, 8}, 1 + 2 * 168},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mUnitType);
    gSystemBuilder->AbortAllLinksAndExitbusy();
    const ULONG before = gSystemBuilder->GetQueuedCount();
    cIPCStatusHub* hub = Make(c.mUnitType);
    for (int t = 0; t < 5; ++t) EXPECT_EQ(hub->ipcStatusManagerLists()->at(t)->managers()->count(), c.mSlots[t]);
    // The hub's links, the unit manager's KP6 links (made, then made again for the hub's
    // first selection) and the brightness hub's (none on a 64).
    const ULONG managerLinks = 3 * (6 + 114 * 3 + 72);
    const ULONG brightness = c.mUnitType == ZMX_64_VOSKER ? 0 : 7;
    // One KP6 set is 6 + 342 + 72 = 420 links and is counted three times, 1260. The 16-channel
    // case therefore expects 57 + 1260 + 7 = 1324.
    EXPECT_EQ(gSystemBuilder->GetQueuedCount() - before, c.mLinks + managerLinks + brightness);
    // Each case gets a fresh finder and hub by calling the fixture's own steps. The last SetUp
    // leaves a finder for the hub made after the loop and for the final TearDown.
    TearDown();
    SetUp();
  }
  cIPCStatusHub* hub = Make(ZMX_16_QUENDLE);
  cIPCStatusManager* slot1 = hub->StatusManager(KP_6_TYPE, 1);
  QSignalSpy state(slot1, &cIPCStatusManager::unitStateChanged);
  FromUnit(4097 + 5, {3, 0});  // KP6 slot 5: not on a 16-channel unit
  FromUnit(4097 + 1, {3});     // short
  EXPECT_EQ(state.count(), 0);
  // A full status is two bytes. One message changes both connected and error, yet gives a single
  // signal.
  FromUnit(4097 + 1, {3, 1});
  EXPECT_EQ(state.count(), 1);
  EXPECT_TRUE(slot1->unitConnected());
  EXPECT_TRUE(slot1->unitError());
}

// An empty name, a lone NUL, is what clears a slot in either direction. A device can sit in one
// slot only, so taking it from another slot needs a confirmation first.
TEST_F(ControllerHubTest, NamesAssignAndUnassignSlots) {
  cIPCStatusHub* hub = Make(ZMX_32_BRINDEL);
  Subscribe(hub, 4265);
  // Name ids leave room for the largest unit: the KP4 block starts after 16 + 16 + 64 slots, 4265
  // + 96 = 4361, on a 32-channel unit too.
  Subscribe(hub, 4361 + 3);
  Subscribe(hub, 4361 + 4);
  cIPCStatusManager* kp6 = hub->StatusManager(KP_6_TYPE, 0);
  FromUnit(4265, {'D', 'e', 's', 'k', 0});
  EXPECT_TRUE(kp6->unitAssigned());
  EXPECT_EQ(kp6->unitName(), QStringLiteral("Desk"));
  FromUnit(4265, {0});
  EXPECT_FALSE(kp6->unitAssigned());
  EXPECT_TRUE(kp6->unitName().isEmpty());

  // No slot has been chosen yet, so this acts on the hub's first selection, KP6 slot 0, whose name
  // id is 4265.
  hub->setDevice(QStringLiteral("<unassigned>"));
  Drain();
  ASSERT_FALSE(Received(4265).empty());
  EXPECT_EQ(Received(4265).back().mPayload, tBytes{0});

  // A controller another KP4 slot holds: asked first, then moved.
  FromUnit(4361 + 3, {'P', 'a', 'n', 'e', 'l', 0});
  Found(QStringLiteral("Panel"), KP_4_TYPE);
  Found(QStringLiteral("Other"), KP_4_TYPE);
  hub->ipcManagerSelectionChanged(KP_4_TYPE, 4);
  EXPECT_EQ(hub->selectedUnitManager()->UnitObjectName(), QByteArray("KP4 Manager 05"));
  std::unique_ptr<cGridSelectionTabsBackend> grid(hub->createIpcAvailableDevicesGrid());
  // "Panel" was found first but is listed second, so item 1 below means "Panel".
  ASSERT_EQ(hub->DeviceList(), (QStringList{"Other", "Panel"}));
  QSignalSpy asked(hub, &cIPCStatusHub::ipcAlreadyConnected);
  // Choosing a device that is in use only asks: the selected slot stays empty until the answer
  // comes.
  hub->gridItemChosen(0, 1, 0);
  EXPECT_EQ(asked.count(), 1);
  EXPECT_EQ(hub->StatusManager(KP_4_TYPE, 4)->unitName(), QString());
  // The refusal must drop the pending move. The acceptance right after it then has nothing to
  // carry out, and slot 3 keeps its name.
  hub->reassignIPControllerAccepted(false);
  hub->reassignIPControllerAccepted(true);
  EXPECT_EQ(hub->StatusManager(KP_4_TYPE, 3)->unitName(), QStringLiteral("Panel")) << "a refused move is forgotten";
  // Asks again and accepts. The old slot is sent the empty name and the selected one the device's
  // name, so the unit never keeps it in both.
  hub->gridItemChosen(0, 1, 0);
  hub->reassignIPControllerAccepted(true);
  Drain();
  EXPECT_TRUE(hub->StatusManager(KP_4_TYPE, 3)->unitName().isEmpty());
  EXPECT_EQ(hub->StatusManager(KP_4_TYPE, 4)->unitName(), QStringLiteral("Panel"));
  EXPECT_EQ(Received(4361 + 3).back().mPayload, tBytes{0});
  EXPECT_EQ(Received(4361 + 4).back().mPayload, (tBytes{'P', 'a', 'n', 'e', 'l', 0}));
  EXPECT_TRUE(hub->isIPControllerNameCurrentlyInUse(QStringLiteral("Desk")) == false);
  hub->ipcManagerSelectionChanged(KP_6_TYPE, 0);
  // Asked with a KP6 slot selected while a KP4 slot holds the name: the check is not limited to
  // the selected type.
  EXPECT_TRUE(hub->isIPControllerNameCurrentlyInUse(QStringLiteral("Panel")));
}

TEST_F(ControllerHubTest, InhibitFlagBothWaysAndSelectionSignalsInOrder) {
  cIPCStatusHub* hub = Make(ZMX_32_BRINDEL);
  Subscribe(hub, cIPCStatusHub::INHIBIT_ID);
  QSignalSpy inhibited(hub, &cIPCStatusHub::connectionsInhibitedChanged);
  hub->setConnectionsInhibited(true);
  // Setting the same value again must neither send nor signal, so both counts below stay at 1.
  hub->setConnectionsInhibited(true);
  Drain();
  ASSERT_EQ(Received(cIPCStatusHub::INHIBIT_ID).size(), 1u);
  EXPECT_EQ(Received(cIPCStatusHub::INHIBIT_ID).back().mPayload, tBytes{1});
  EXPECT_EQ(inhibited.count(), 1);
  FromUnit(cIPCStatusHub::INHIBIT_ID, {});
  EXPECT_TRUE(hub->connectionsInhibited()) << "an empty flag is dropped";
  FromUnit(cIPCStatusHub::INHIBIT_ID, {0});
  EXPECT_FALSE(hub->connectionsInhibited());
  EXPECT_EQ(inhibited.count(), 2);

  // The four lambdas append to one list and run directly on this thread, so the list shows the
  // order in which the signals were emitted.
  QStringList order;
  QObject::connect(hub, &cIPCStatusHub::ipcAvailableDevicesChanged, [&order] { order << "ipcAvailableDevicesChanged"; });
  QObject::connect(hub, &cIPCStatusHub::ipcSelectedIndexChanged, [&order] { order << "ipcSelectedIndexChanged"; });
  QObject::connect(hub, &cIPCStatusHub::ipcSelectedTypeChanged, [&order] { order << "ipcSelectedTypeChanged"; });
  QObject::connect(hub, &cIPCStatusHub::selectedUnitManagerChanged, [&order] { order << "selectedUnitManagerChanged"; });
  QSignalSpy retargeted(hub->selectedUnitManager(), &cIPCUnitManager::SelectedUnitChanged);
  hub->ipcManagerSelectionChanged(KP_GPIO_TYPE, 7);
  EXPECT_EQ(order, (QStringList{"ipcAvailableDevicesChanged", "ipcSelectedIndexChanged", "ipcSelectedTypeChanged",
                                "selectedUnitManagerChanged"}));
  EXPECT_EQ(retargeted.count(), 1);
  EXPECT_EQ(hub->selectedUnitManager()->UnitObjectName(), QByteArray("KPGPIO Manager 08"));
}

// Covers the layout of the device popup: its texts with no devices, then the column and tab counts
// as the list grows.
TEST_F(ControllerHubTest, DeviceGridColumnsTabsAndEmptyText) {
  cIPCStatusHub* hub = Make(ZMX_64_VOSKER);
  hub->ipcManagerSelectionChanged(KP_4_TYPE, 0);
  std::unique_ptr<cGridSelectionTabsBackend> empty(hub->createIpcAvailableDevicesGrid());
  // Even with nothing found there is one grid, since the grid carries the text shown in place of
  // items.
  ASSERT_EQ(empty->grids()->count(), 1);
  EXPECT_EQ(empty->grids()->at(0)->emptyInfoString(), QStringLiteral("No KP4 Devices Found"));
  EXPECT_EQ(empty->title(), QStringLiteral("Select Device to Assign"));
  EXPECT_EQ(empty->topLevelChoice(), QStringLiteral("Unassigned"));

  hub->ipcManagerSelectionChanged(KP_1_TYPE, 0);
  // The larger cases are each one past a full square: 17 after 4 x 4, 37 after 6 x 6, and 65 after
  // 8 x 8, where a second tab starts with the one device left.
  const struct {
    int mDevices, mColumns, mTabs, mLastTabItems;
  } cases[] = {{16, 4, 1, 16}, {17, 6, 1, 17}, {37, 8, 1, 37}, {65, 8, 2, 1}};
  int found = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mDevices);
    // The finder keeps its devices between cases, so each case only adds the difference: 16, then
    // 1, 20 and 28. Zero-padded numbers keep the names distinct and in numeric order when sorted
    // as text.
    for (; found < c.mDevices; ++found) Found(QStringLiteral("KP1 %1").arg(found, 3, 10, QLatin1Char('0')), KP_1_TYPE);
    std::unique_ptr<cGridSelectionTabsBackend> grid(hub->createIpcAvailableDevicesGrid());
    ASSERT_EQ(grid->grids()->count(), c.mTabs);
    EXPECT_EQ(grid->grids()->at(0)->columns(), c.mColumns);
    EXPECT_EQ(grid->grids()->at(c.mTabs - 1)->title(), QString::number(c.mTabs));
    EXPECT_EQ(grid->grids()->at(c.mTabs - 1)->items()->count(), c.mLastTabItems);
  }
}

// The limit of 16 characters equals the length updateUnitName cuts to, so a name accepted here is
// sent whole. The samples sit on both sides of it, at 16 and 17.
TEST(ControllerNames, RenameDialogTakesOnlyValidNames) {
  cTextChecks texts(nullptr);
  const struct {
    const char* mName;
    bool mValid;
  } cases[] = {{"Lobby", true},           {"A", true},          {"Sixteen chars ok", true}, {" padded ", true},
               {"", false},               {"Seventeen chars!!", false}, {"a/b", false},  {"a\\b", false},
               {"tab\there", false}};
  for (const auto& c : cases) EXPECT_EQ(texts.isIPControllerNameValid(QString::fromLatin1(c.mName)), c.mValid) << c.mName;
  // Kept out of the table because its names are plain char strings. An accented letter is refused
  // even though the name is short enough.
  EXPECT_FALSE(texts.isIPControllerNameValid(QStringLiteral("caf\u00e9")));
}

}  // namespace
