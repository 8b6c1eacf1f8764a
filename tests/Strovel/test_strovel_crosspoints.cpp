// Input-to-zone and zone-to-zone crosspoints of a unit manager whose unit is not reached:
// their parameters, drivers made on demand, stereo relinks, the zones' and inputs' lists
// of assigned crosspoints and the mix routing popups.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "AssignsHub.h"
#include "GridSelectionBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"
#include "ZonesPage.h"

namespace {

// Runs a unit manager without its unit: the fixture builds the mirror with fixed sizes, and the
// tests play the unit's part by sending layouts and reporting assign switches straight into the
// parameter hubs. A crosspoint's parameter number is a block start plus the source index times 64
// plus the destination zone, so input 3 into zone 5 is 0x5000 + 3 * 64 + 5 = 0x50C5. A report sets
// a switch's value, while a write from a popup also leaves it pending, and the tests tell the two
// apart that way. List rebuilds are deferred, so a test waits for their signal before it reads a
// list.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
const int INPUTS = 16;
const int MIXES = 16;

// The zone count and one flag per zone pair, where entry p stands for zones 2p and 2p + 1. For
// example {8, {0, 1}} means eight zones with zones 2 and 3 paired.
struct sLayout {
  int mZones;
  std::vector<int> mStereoPairs;
};

// Holds what each test starts from: a new unit manager with 16 inputs and 16 mixes, and a peer
// object used as the other end of the layout messages. The accessors take the destination zone
// first and the source second.
class CrosspointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The lock covers only the making of the peer and is released before the unit manager is
      // built.
      cSyscallLocker lock;
      mPeer.reset(new cRecordingObject("Crosspoint Test Peer", 4));
    }
    mUnit = new cUnitManager(nullptr, 1, QStringLiteral("Crosspoints"), QStringLiteral("Admin"), 0);
    mUnit->mirror()->BuildUnreached(INPUTS, MIXES, 12);
  }
  void TearDown() override {
    // The manager has no parent, so it is deleted by hand. Objects that were left to a deferred
    // delete are then removed at once, because no event loop runs here to do it, and the peer goes
    // last.
    delete mUnit;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mPeer.reset();
  }
  // A settled status of the unit's mixer configuration, as the mirror receives it.
  void Layout(const sLayout& layout) {
    tBytes payload{UBYTE(layout.mZones)};
    // Pairs beyond the end of the list read as 0, so a short or empty list leaves the remaining
    // zones unpaired.
    auto at = [](const std::vector<int>& list, int i) { return UBYTE(i < int(list.size()) ? list[size_t(i)] : 0); };
    for (int z = 0; z < MIXES; ++z) payload.push_back(0);
    for (int p = 0; p < MIXES / 2; ++p) payload.push_back(at(layout.mStereoPairs, p));
    for (int p = 0; p < MIXES / 2; ++p) payload.push_back(0);
    payload.push_back(0);
    payload.push_back(1);
    mRouter.Send(mUnit->mirror()->MixerConfiguration()->Hub(), P + 1, payload, mPeer.get());
    // Handles what the message has posted, so that the caller sees the new layout on return.
    QCoreApplication::processEvents();
  }
  cZonesPage* Zones() const { return mUnit->mirror()->zones(); }
  cZoneChannelBackend* Zone(int z) const { return Zones()->At(z); }
  cInputChannelBackend* Input(int i) const { return mUnit->mirror()->inputs()->At(i); }
  cZoneInputCrossBackend* InputCross(int z, int i) const {
    // The page hands out a plain object pointer; the cast passes a null on, so a pair outside the
    // grid stays null.
    return qobject_cast<cZoneInputCrossBackend*>(Zones()->zoneInputCrossBackend(z, i));
  }
  cZoneZoneCrossBackend* ZoneCross(int t, int f) const {
    return qobject_cast<cZoneZoneCrossBackend*>(Zones()->zoneZoneCrossBackend(t, f));
  }
  cParamHub* Mixer() const { return mUnit->mirror()->Hub(cUnitMirror::MIXER_HUB); }
  cParamHub* MixMixer() const { return mUnit->mirror()->Hub(cUnitMirror::MIX_MIXER_HUB); }
  cParamHub* ExpanderMixer() const { return mUnit->mirror()->Hub(cUnitMirror::EXPRET_MIXER_HUB); }
  // The unit reports an assign switch.
  static void Assign(cParamHub* hub, int id, bool on) { hub->setValueForBoolFromNWSlot(id - int(P), on); }
  // A running count of queued requests. The tests use differences between two readings to see how
  // many requests a step has caused and in which order.
  static ULONG Queued() { return gSystemBuilder->GetQueuedCount(); }
  // Waits for the list's deferred rebuild.
  static void Settle(QSignalSpy& spy) {
    // Returns at once if the signal has already come, so a spy that is used again has to be
    // cleared first. The assertion leaves only this helper, not the test that called it.
    if (spy.isEmpty()) ASSERT_TRUE(spy.wait(5000));
  }

  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mPeer;
  cUnitManager* mUnit = nullptr;
};

TEST_F(CrosspointsTest, EveryPairHasItsCrosspointOnTheMixersParameters) {
  struct sAccess {
    int mFirst;
    int mSecond;
    bool mExists;
  };
  // Both grids are 16 by 16, so the same rows serve inputs and zones. The first and last pairs
  // exist; a negative index, an index one past the end and 64, the step between sources in the
  // parameter numbers, give null.
  const sAccess ACCESS[] = {{0, 0, true}, {MIXES - 1, INPUTS - 1, true}, {-1, 0, false}, {0, -1, false},
                            {MIXES, 0, false}, {0, INPUTS, false}, {3, 64, false}};
  for (const sAccess& a : ACCESS) {
    EXPECT_EQ(Zones()->zoneInputCrossBackend(a.mFirst, a.mSecond) != nullptr, a.mExists) << a.mFirst << "," << a.mSecond;
    EXPECT_EQ(Zones()->zoneZoneCrossBackend(a.mFirst, a.mSecond) != nullptr, a.mExists) << a.mFirst << "," << a.mSecond;
  }
  // A zone has a crosspoint with itself as well.
  EXPECT_EQ(ZoneCross(MIXES - 1, MIXES - 1)->zoneFromNumber(), MIXES - 1);

  // Input index 3 into zone index 5.
  cZoneInputCrossBackend* c = InputCross(5, 3);
  EXPECT_EQ(c->zoneNumber(), 5);
  EXPECT_EQ(c->inputNumber(), 3);
  EXPECT_EQ(c->property("channelNumber").toInt(), 3);
  EXPECT_TRUE(c->property("isZoneInputCross").toBool());
  EXPECT_FALSE(c->property("isZoneZoneCross").toBool());
  EXPECT_EQ(c->parent(), mUnit->mirror());
  // The hub counts its drivers from the parameter base, hence the subtraction. The assign switch
  // has its driver from the start, while the fader has none until the crosspoint is assigned.
  EXPECT_EQ(Mixer()->Driver(0x50C5 - P), c->assignSwitchDriver());
  EXPECT_EQ(c->faderDriver(), nullptr);
  Assign(Mixer(), 0x50C5, true);
  // The zone has not been shown, so the report alone does not make the other drivers; this call
  // makes them for the assigned crosspoints.
  Zones()->UpdateZoneInputCrossBackends();
  ASSERT_NE(c->faderDriver(), nullptr);
  // The four drivers share the offset 0xC5 and differ in their block: 0x2000 for the level, 0x4000
  // for mute, 0x5000 for assign and 0x6000 for the total gain.
  EXPECT_EQ(Mixer()->Driver(0x20C5 - P), c->faderDriver());
  EXPECT_EQ(Mixer()->Driver(0x40C5 - P), c->muteSwitchDriver());
  EXPECT_EQ(Mixer()->Driver(0x60C5 - P), c->totalGainDriver());
  EXPECT_EQ(c->faderDriver()->min(), 0x4400);
  EXPECT_EQ(c->faderDriver()->max(), 0x8A00);
  EXPECT_TRUE(c->faderDriver()->zeroAtMin());
  EXPECT_EQ(c->totalGainDriver()->min(), 0);
  EXPECT_EQ(c->totalGainDriver()->max(), 0xFFFF);
  EXPECT_FALSE(c->totalGainDriver()->zeroAtMin());
  // The crosspoint has no meter of its own and shows the input's meter after the fader.
  EXPECT_EQ(c->meterDriver(), Input(3)->meterPostFaderDriver());
  EXPECT_EQ(c->groupGainSummary(), QString());

  // Zone index 2 into zone index 5, on the "Mix Mixer".
  cZoneZoneCrossBackend* z = ZoneCross(5, 2);
  EXPECT_EQ(z->zoneToNumber(), 5);
  EXPECT_EQ(z->zoneFromNumber(), 2);
  EXPECT_EQ(MixMixer()->Driver(0x5085 - P), z->assignSwitchDriver());
  Assign(MixMixer(), 0x5085, true);
  Zones()->UpdateZoneZoneCrossBackends();
  ASSERT_NE(z->faderDriver(), nullptr);
  EXPECT_EQ(MixMixer()->Driver(0x2085 - P), z->faderDriver());
  EXPECT_EQ(MixMixer()->Driver(0x4085 - P), z->muteSwitchDriver());
  EXPECT_TRUE(z->faderDriver()->zeroAtMin());
  EXPECT_EQ(z->meterDriver(), Zone(2)->meterPostFaderDriver());
  // Nothing else on the mixers: unassigned crosspoints keep their switch only.
  EXPECT_EQ(Mixer()->Driver(0x20C4 - P), nullptr);
  // 0x2084 is zone 2 into zone 4, right beside the assigned 0x2085.
  EXPECT_EQ(MixMixer()->Driver(0x2084 - P), nullptr);

  // The assigns hub's news of a crosspoint's group list.
  QSignalSpy groups(c, &cZoneInputCrossBackend::groupGainSummaryChanged);
  // The input comes first here, the reverse of the fixture's accessors. Of the three calls only
  // this one names an existing pair, so the count stays at 1.
  Zones()->NotifyZoneInputCrossChanged(3, 5);
  Zones()->NotifyZoneInputCrossChanged(INPUTS, 4);  // beyond the inputs: no crosspoint
  Zones()->NotifyZoneInputCrossChanged(3, MIXES);
  EXPECT_EQ(groups.count(), 1);
  mUnit->mirror()->AssignsHub()->SetCrosspointGroup(3, 5, 7, true);
  EXPECT_EQ(groups.count(), 2);
}

TEST_F(CrosspointsTest, LevelAndMuteComeOnceAssignedAndTheZoneHasLinked) {
  Layout({8, {}});
  // Input 4 into zone 2 and zone 6 into zone 2 share a destination, so making that one zone
  // visible has to complete both.
  cZoneInputCrossBackend* c = InputCross(2, 4);
  cZoneZoneCrossBackend* z = ZoneCross(2, 6);
  QSignalSpy created(c, &cZoneInputCrossBackend::additionalDriversCreated);
  QSignalSpy assigned(c, &cZoneInputCrossBackend::assignStatusChanged);
  QSignalSpy zoneCreated(z, &cZoneZoneCrossBackend::additionalDriversCreated);
  Assign(Mixer(), 0x5000 + 4 * 64 + 2, true);
  Assign(MixMixer(), 0x5000 + 6 * 64 + 2, true);
  EXPECT_EQ(assigned.count(), 1);
  // Pending means assigned while the zone has not linked yet: the switch is on but level, mute and
  // total gain are still absent.
  EXPECT_TRUE(c->Pending());
  EXPECT_EQ(c->faderDriver(), nullptr);
  EXPECT_EQ(c->muteSwitchDriver(), nullptr);
  EXPECT_EQ(c->totalGainDriver(), nullptr);
  EXPECT_EQ(z->faderDriver(), nullptr);

  // Showing the zone links it, which creates the missing drivers of its assigned crosspoints, with
  // one signal for each crosspoint.
  Zone(2)->becameVisible(false);
  EXPECT_FALSE(c->Pending());
  EXPECT_NE(c->faderDriver(), nullptr);
  EXPECT_NE(z->faderDriver(), nullptr);
  EXPECT_EQ(created.count(), 1);
  EXPECT_EQ(zoneCreated.count(), 1);

  Assign(Mixer(), 0x5000 + 4 * 64 + 2, false);
  EXPECT_EQ(assigned.count(), 2);
  EXPECT_NE(c->faderDriver(), nullptr) << "drivers stay once made";
  Assign(Mixer(), 0x5000 + 4 * 64 + 2, true);
  EXPECT_EQ(assigned.count(), 3);
  // The status signal follows each change of the switch, but the drivers were kept, so nothing is
  // created a second time.
  EXPECT_EQ(created.count(), 1);

  // Linked zone: an assignment makes them at once.
  cZoneInputCrossBackend* other = InputCross(2, 9);
  // Zone 2 is linked by now, so no further call is needed.
  Assign(Mixer(), 0x5000 + 9 * 64 + 2, true);
  EXPECT_NE(other->faderDriver(), nullptr);

  // The input's own links make those of its assigned crosspoints, whatever the zone.
  cZoneInputCrossBackend* elsewhere = InputCross(6, 5);
  Assign(Mixer(), 0x5000 + 5 * 64 + 6, true);
  EXPECT_EQ(elsewhere->faderDriver(), nullptr);
  Input(5)->becameVisible(false);
  EXPECT_NE(elsewhere->faderDriver(), nullptr);
  // Zone 6 itself has still not linked, so the crosspoint stays pending although its drivers
  // exist.
  EXPECT_TRUE(elsewhere->Pending());
}

TEST_F(CrosspointsTest, LeavingAPairFetchesTheCrosspointsAgain) {
  // Input 3's crosspoints hold every driver, and a group list beside them.
  for (int z = 0; z < MIXES; ++z) {
    Assign(Mixer(), 0x5000 + 3 * 64 + z, true);
    // This extra driver is the group list, the fourth link of each crosspoint and the reason for
    // the factor 4 in the check below.
    Mixer()->BoolDriverForParam(int(0x82E0 + 3 * 64 + z));
  }
  Zones()->UpdateZoneInputCrossBackends();
  // Per zone the left crosspoint tells first, then the right one after its relinks (two
  // queued requests each): the links queued at each signal show who relinked what.
  std::vector<ULONG> atLeft(size_t(MIXES), 0), atRight(size_t(MIXES), 0);
  std::vector<int> leftL(size_t(MIXES), 0), leftR(size_t(MIXES), 0), rightL(size_t(MIXES), 0), rightR(size_t(MIXES), 0);
  for (int z = 0; z < MIXES; ++z) {
    // The index is captured by value because each handler needs the zone of its own turn, while
    // the vectors are shared by reference.
    const size_t k = size_t(z);
    QObject::connect(InputCross(z, 2), &cZoneInputCrossBackend::isStereoLHSChanged, [&, k] { ++leftL[k]; atLeft[k] = Queued(); });
    QObject::connect(InputCross(z, 2), &cZoneInputCrossBackend::isStereoRHSChanged, [&, k] { ++leftR[k]; });
    QObject::connect(InputCross(z, 3), &cZoneInputCrossBackend::isStereoLHSChanged, [&, k] { ++rightL[k]; });
    QObject::connect(InputCross(z, 3), &cZoneInputCrossBackend::isStereoRHSChanged, [&, k] { ++rightR[k]; atRight[k] = Queued(); });
  }
  // Input pair 1 is inputs 2 and 3, the left and right crosspoints watched above.
  mUnit->mirror()->InputStereoChanged(1, true);
  EXPECT_TRUE(InputCross(0, 2)->isInputStereoLHS());
  EXPECT_TRUE(InputCross(MIXES - 1, 3)->isInputStereoRHS());
  // If joining queued anything after the last right-half signal, this count would be higher than
  // the one stored there.
  const ULONG joined = Queued();
  EXPECT_EQ(atRight[size_t(MIXES - 1)], joined) << "joining a pair relinks nothing";
  // The handlers overwrite the counts stored at joining, so the loop below sees those of the
  // split.
  mUnit->mirror()->InputStereoChanged(1, false);
  for (int z = 0; z < MIXES; ++z) {
    const size_t k = size_t(z);
    // Four links with two requests each give 8 between the left signal and the right one of the
    // same zone.
    EXPECT_EQ(atRight[k] - atLeft[k], 2u * 4u) << "level, mute, assign and group list of input 3 into zone " << z;
    if (z > 0) EXPECT_EQ(atLeft[k], atRight[k - 1]) << "input 2 relinks nothing, zone " << z;
    // Each half hears of its own side twice, once for joining and once for leaving, and never of
    // the other side.
    EXPECT_EQ(leftL[k], 2) << z;
    EXPECT_EQ(leftR[k], 0) << z;
    EXPECT_EQ(rightL[k], 0) << z;
    EXPECT_EQ(rightR[k], 2) << z;
  }

  // Zone pair 4/5: the crosspoints into zone 5 relink before they tell.
  for (int f = 0; f < MIXES; ++f) Assign(MixMixer(), 0x5000 + f * 64 + 5, true);
  Zones()->UpdateZoneZoneCrossBackends();
  // The third flag is set, which pairs zones 4 and 5 and makes zone 5 the right half, both as
  // destination and as source.
  Layout({8, {0, 0, 1}});
  EXPECT_TRUE(ZoneCross(5, 0)->isZoneToStereoRHS());
  EXPECT_TRUE(ZoneCross(0, 5)->isZoneFromStereoRHS());
  EXPECT_TRUE(ZoneCross(0, 4)->isZoneFromStereoLHS());
  EXPECT_TRUE(InputCross(5, 0)->isZoneStereoRHS());
  std::vector<ULONG> atSignal(size_t(MIXES), 0);
  for (int f = 0; f < MIXES; ++f)
    QObject::connect(ZoneCross(5, f), &cZoneZoneCrossBackend::isStereoRHSChanged, ZoneCross(5, f),
                     [&atSignal, f] {
                       // Zone 5 into itself tells again as the source of the pair.
                       if (atSignal[size_t(f)] == 0) atSignal[size_t(f)] = Queued();
                     });
  const ULONG before = Queued();
  Layout({8, {0, 0, 0}});
  // Only a lower bound, because whatever else the new layout queues before this first signal is
  // counted too.
  EXPECT_GE(atSignal[0] - before, 2u * 3u);
  for (int f = 0; f < MIXES; ++f) {
    EXPECT_FALSE(ZoneCross(5, f)->isZoneToStereoRHS());
    // Exactly 6 requests separate neighbouring signals, so the crosspoints are handled in order of
    // their source. No group lists were made here, hence 3 links and not 4.
    if (f > 0) EXPECT_EQ(atSignal[size_t(f)] - atSignal[size_t(f - 1)], 2u * 3u) << "level, mute and assign from zone " << f;
  }

  // Only the source zone's name reaches a zone-to-zone crosspoint.
  QSignalSpy named(ZoneCross(5, 2), &cZoneZoneCrossBackend::nameChanged);
  Zone(5)->setName(QStringLiteral("Hall"));
  EXPECT_EQ(named.count(), 0);
  Zone(2)->setName(QStringLiteral("Bar"));
  EXPECT_EQ(named.count(), 1);
  EXPECT_EQ(ZoneCross(5, 2)->name(), QStringLiteral("Bar"));
  QSignalSpy zoneNamed(InputCross(5, 1), &cZoneInputCrossBackend::zoneNameChanged);
  Zone(5)->setName(QStringLiteral("Hall 2"));
  EXPECT_EQ(zoneNamed.count(), 1);
  // An input crosspoint does follow its destination zone, through a separate zone name.
  EXPECT_EQ(InputCross(5, 1)->zoneName(), QStringLiteral("Hall 2"));
}

TEST_F(CrosspointsTest, AZoneListsItsAssignedCrosspoints) {
  Layout({8, {0, 1}});  // inputs unpaired, zones 2/3 paired
  cZoneChannelBackend* zone = Zone(0);
  // These lists hold every crosspoint, assigned or not, and are indexed by the source.
  ASSERT_EQ(zone->inputCrossBackends().size(), INPUTS);
  ASSERT_EQ(zone->zoneCrossBackends().size(), MIXES);
  EXPECT_EQ(zone->inputCrossBackends().at(7), InputCross(0, 7));
  EXPECT_EQ(zone->zoneCrossBackends().at(4), ZoneCross(0, 4));
  EXPECT_TRUE(zone->activeCrosspoints().isEmpty());
  // With nothing assigned the first position is -1 and the total 0.
  EXPECT_EQ(zone->firstActiveZoneZoneCrosspoint(), -1);
  EXPECT_EQ(zone->totalActiveZoneZoneCrosspoints(), 0);
  EXPECT_EQ(zone->firstActiveZoneExpanderCrosspoint(), -1);

  QSignalSpy changed(zone, &cZoneChannelBackend::allActiveCrosspointsChanged);
  Assign(Mixer(), 0x5000 + 1 * 64 + 0, true);
  Assign(Mixer(), 0x5000 + 7 * 64 + 0, true);
  Assign(MixMixer(), 0x5000 + 2 * 64 + 0, true);
  Assign(MixMixer(), 0x5000 + 3 * 64 + 0, true);  // the right half of zones 2/3
  Assign(ExpanderMixer(), 0x3000 + 0, true);
  Settle(changed);
  // The list keeps a fixed order: inputs, then zones, then expander returns, each by rising index.
  const QList<QObject*> expected{InputCross(0, 1), InputCross(0, 7), ZoneCross(0, 2), Zones()->zoneExpanderCrossBackend(0, 0)};
  EXPECT_EQ(zone->activeCrosspoints(), expected);
  // This is a position in the list and not a zone number: two inputs come first, so the zone
  // stands at 2 and the return at 3. The total is 1 because zone 3 is hidden as a right half.
  EXPECT_EQ(zone->firstActiveZoneZoneCrosspoint(), 2);
  EXPECT_EQ(zone->totalActiveZoneZoneCrosspoints(), 1);
  EXPECT_EQ(zone->firstActiveZoneExpanderCrosspoint(), 3);
  EXPECT_EQ(zone->totalActiveZoneExpanderCrosspoints(), 1);
  EXPECT_EQ(changed.count(), 1) << "one rebuild for the burst";

  // A paired input is listed once, through its left half.
  changed.clear();
  mUnit->mirror()->InputStereoChanged(1, true);
  Assign(Mixer(), 0x5000 + 2 * 64 + 0, true);
  Assign(Mixer(), 0x5000 + 3 * 64 + 0, true);
  Settle(changed);
  EXPECT_TRUE(zone->activeCrosspoints().contains(InputCross(0, 2)));
  EXPECT_FALSE(zone->activeCrosspoints().contains(InputCross(0, 3)));

  // Fewer zones: the crosspoints of vanished zones leave after the count's rebuild.
  Zone(5)->becameVisible(false);
  Assign(MixMixer(), 0x5000 + 6 * 64 + 5, true);
  Assign(MixMixer(), 0x5000 + 1 * 64 + 5, true);
  // The spy can be set up after the assignments because the rebuild is deferred and has not
  // signalled yet.
  QSignalSpy five(Zone(5), &cZoneChannelBackend::allActiveCrosspointsChanged);
  Settle(five);
  EXPECT_EQ(Zone(5)->totalActiveZoneZoneCrosspoints(), 2);
  five.clear();
  // Zones 0 to 5 remain, so the crosspoint from zone 6 drops out and the one from zone 1 stays.
  Layout({6, {0, 1}});
  Settle(five);
  EXPECT_EQ(Zone(5)->activeCrosspoints(), QList<QObject*>{ZoneCross(5, 1)});

  // The input's list: its assigned crosspoints in zone order, right-half zones left out.
  cInputChannelBackend* input = Input(7);
  ASSERT_EQ(input->inputCrossBackends().size(), MIXES);
  QSignalSpy inputChanged(input, &cInputChannelBackend::activeCrosspointsChanged);
  // Assigned out of order on purpose. Zone 0 was assigned earlier in the test, zone 3 is a right
  // half and zone 9 lies beyond the six zones, which leaves zones 0, 2 and 4.
  for (int z : {4, 3, 2, 9}) Assign(Mixer(), 0x5000 + 7 * 64 + z, true);
  Settle(inputChanged);
  EXPECT_EQ(inputChanged.count(), 1);
  EXPECT_EQ(input->activeCrosspoints(), (QList<QObject*>{InputCross(0, 7), InputCross(2, 7), InputCross(4, 7)}));
}

TEST_F(CrosspointsTest, MixRoutingWritesTheAssignSwitches) {
  Layout({8, {0, 1}});
  mUnit->mirror()->InputStereoChanged(2, true);  // inputs 4/5
  cZoneChannelBackend* zone = Zone(1);
  cTraceCapture traces;
  // The numbers are read in pairs of index and kind, where kind 0 is an input, 1 a zone and 2 an
  // expander return. {3, 0} is input 3 and {4, 1} is zone 4. There are nine pairs but eight
  // states, so the last pair, input 6, has none.
  zone->gridItemsChanged(2, {3, 0, 5, 0, 4, 1, 3, 1, 2, 2, INPUTS, 0, -1, 1, 12, 2, 6, 0},
                         {true, true, true, true, true, true, true, true});
  EXPECT_TRUE(InputCross(1, 3)->assignSwitchDriver()->value());
  // A switch that has not been written is not pending, which is how the skipped entries are told
  // from the written ones.
  EXPECT_FALSE(InputCross(1, 5)->assignSwitchDriver()->pending()) << "a right-half input is not routed";
  EXPECT_TRUE(ZoneCross(1, 4)->assignSwitchDriver()->value());
  EXPECT_FALSE(ZoneCross(1, 3)->assignSwitchDriver()->pending()) << "a right-half zone is not routed";
  auto* aec = qobject_cast<cZoneExpanderCrossBackend*>(Zones()->zoneExpanderCrossBackend(1, 2));
  EXPECT_TRUE(aec->assignSwitchDriver()->value());
  EXPECT_FALSE(InputCross(1, 6)->assignSwitchDriver()->pending()) << "a pair without its state is not read";
  // An index outside the grid leaves a trace naming its kind and the number, and the entries after
  // it are still handled.
  EXPECT_EQ(traces.Count("no input 16"), 1);
  EXPECT_EQ(traces.Count("no zone -1"), 1);
  EXPECT_EQ(traces.Count("no expander return 12"), 1);
  // Other grid types are not the mix routing's.
  zone->gridItemsChanged(4, {7, 0}, {true});
  EXPECT_FALSE(InputCross(1, 7)->assignSwitchDriver()->pending());

  // The zones popup of input 9 writes only the switches of its changed items.
  cInputChannelBackend* input = Input(9);
  // Here the numbers are plain zone indexes and not pairs, because this popup lists nothing but
  // zones.
  input->gridItemsChanged(0, {6, 99, -1}, {true, true, true});
  EXPECT_TRUE(InputCross(6, 9)->assignSwitchDriver()->value());
  EXPECT_EQ(traces.Count("no zone 99"), 1);
}

TEST_F(CrosspointsTest, MixRoutingPopupsShowTheRouting) {
  Layout({6, {0, 1}});
  // The comment beside this counts as the popup does, from 1: these are input indexes 0 and 1.
  mUnit->mirror()->InputStereoChanged(0, true);  // inputs 1/2
  Zone(2)->setName(QStringLiteral("Stage"));
  Assign(Mixer(), 0x5000 + 4 * 64 + 1, true);
  Assign(MixMixer(), 0x5000 + 1 * 64 + 1, true);

  // The popup comes without a parent, so the caller owns it.
  std::unique_ptr<cGridSelectionTabsBackend> popup(Zone(1)->createMixRoutingGridSelection());
  EXPECT_EQ(popup->parent(), nullptr);
  // The zone with index 1 is shown as 2, and its empty name leaves nothing after the colon.
  EXPECT_EQ(popup->title(), QStringLiteral("Channels Routed to 2: "));
  EXPECT_EQ(popup->gridType(), 2);
  EXPECT_EQ(popup->selectionMode(), 4);
  EXPECT_EQ(popup->permission(), 8);
  EXPECT_EQ(popup->unitManager(), mUnit->mirror());
  EXPECT_FALSE(popup->hasTopLevelChoice());
  ASSERT_EQ(popup->grids()->count(), 2) << "no echo canceller: no returns tab";
  cGridSelectionBackend* inputs = popup->grids()->at(0);
  cGridSelectionBackend* zones = popup->grids()->at(1);
  EXPECT_EQ(inputs->title(), QStringLiteral("Inputs"));
  EXPECT_EQ(zones->title(), QStringLiteral("Zones"));
  // The grids belong to the popup, so pointers to them end with it and have to be fetched again
  // after each reset.
  EXPECT_EQ(inputs->parent(), popup.get());
  EXPECT_EQ(inputs->columns(), 8);
  EXPECT_EQ(inputs->itemWidth(), 100);
  EXPECT_EQ(inputs->itemHeight(), 30);
  // Right halves keep their place as invisible items, so an item's position still equals its input
  // index.
  ASSERT_EQ(inputs->items()->count(), INPUTS);
  cGridSelectionBackendItem* pair = inputs->items()->at(0);
  EXPECT_EQ(pair->text(), QStringLiteral("1/2: "));
  EXPECT_TRUE(pair->visible());
  EXPECT_TRUE(pair->hasBorderColour());
  cGridSelectionBackendItem* placeholder = inputs->items()->at(1);
  EXPECT_FALSE(placeholder->visible());
  EXPECT_TRUE(placeholder->text().isEmpty());
  // The two parameters are the index and kind pair that the zone's grid change handler reads, so a
  // selection can be passed back unchanged.
  EXPECT_EQ(placeholder->param1(), 1);
  EXPECT_EQ(placeholder->param2(), 0);
  EXPECT_TRUE(inputs->items()->at(4)->selected());
  EXPECT_FALSE(inputs->items()->at(3)->selected());
  EXPECT_EQ(inputs->items()->at(4)->parent(), inputs);
  // Only the zones of the current layout are listed, not all 16 mixes.
  ASSERT_EQ(zones->items()->count(), 6);
  EXPECT_TRUE(zones->items()->at(1)->selected()) << "the zone itself is listed";
  // A pair appears once, at its left half, with both numbers and the left zone's name.
  EXPECT_EQ(zones->items()->at(2)->text(), QStringLiteral("3/4: Stage"));
  EXPECT_FALSE(zones->items()->at(3)->visible());
  EXPECT_EQ(zones->items()->at(5)->param1(), 5);
  EXPECT_EQ(zones->items()->at(5)->param2(), 1);

  // With the echo canceller, its returns.
  sUnitShape shape = mUnit->mirror()->Shape();
  shape.mExpansionModuleType = 1;
  shape.mExpansionModuleMode = 25;
  shape.mAECChannels = 12;
  // A popup reflects the state at the time it was made, so it has to be created again after the
  // new shape and assignment.
  mUnit->mirror()->SetShape(shape);
  Assign(ExpanderMixer(), 0x3000 + 3 * 64 + 1, true);
  popup.reset(Zone(1)->createMixRoutingGridSelection());
  ASSERT_EQ(popup->grids()->count(), 3);
  cGridSelectionBackend* returns = popup->grids()->at(2);
  EXPECT_EQ(returns->title(), QStringLiteral("AEC SR Returns"));
  ASSERT_EQ(returns->items()->count(), 12);
  EXPECT_EQ(returns->items()->at(3)->text(), QStringLiteral("4"));
  EXPECT_TRUE(returns->items()->at(3)->selected());
  EXPECT_EQ(returns->items()->at(3)->param2(), 2);
  EXPECT_FALSE(returns->items()->at(3)->hasBorderColour());

  // The zones of input 8 (index 7): assigned to zones 1 and 3.
  Assign(Mixer(), 0x5000 + 7 * 64 + 1, true);
  Assign(Mixer(), 0x5000 + 7 * 64 + 3, true);
  Zone(0)->setName(QStringLiteral("Foyer"));
  std::unique_ptr<cGridSelectionTabsBackend> used(Input(7)->createMixRoutingGridSelection());
  EXPECT_EQ(used->title(), QStringLiteral("Zones Using 8: "));
  EXPECT_EQ(used->gridType(), 0);
  // The zones popup differs from the routing popup in grid type and selection mode, and has one
  // grid only.
  EXPECT_EQ(used->selectionMode(), 3);
  EXPECT_EQ(used->permission(), 8);
  ASSERT_EQ(used->grids()->count(), 1);
  cGridSelectionBackend* grid = used->grids()->at(0);
  EXPECT_EQ(grid->title(), QStringLiteral("Zones"));
  ASSERT_EQ(grid->items()->count(), 6);
  EXPECT_EQ(grid->items()->at(0)->text(), QStringLiteral("1: Foyer"));
  EXPECT_EQ(grid->items()->at(2)->text(), QStringLiteral("3/4: Stage"));
  EXPECT_FALSE(grid->items()->at(3)->visible());
  std::vector<bool> selected;
  for (int z = 0; z < 6; ++z) selected.push_back(grid->items()->at(z)->selected());
  // The visible item 3/4 reports the left zone's switch, so an assignment to the right half alone
  // does not show as selected.
  EXPECT_EQ(selected, (std::vector<bool>{false, true, false, false, false, false}))
      << "zone 3 is a right half: shown as its placeholder";
  // With the zones unpaired, zone 3 gets an item of its own and its assignment shows.
  Layout({6, {}});
  used.reset(Input(7)->createMixRoutingGridSelection());
  grid = used->grids()->at(0);
  EXPECT_TRUE(grid->items()->at(1)->selected());
  EXPECT_TRUE(grid->items()->at(3)->selected());
  Input(7)->gridItemsChanged(0, {3}, {false});
  // Deselecting writes the switch: its value goes to false and it becomes pending.
  EXPECT_TRUE(InputCross(3, 7)->assignSwitchDriver()->pending());
  EXPECT_FALSE(InputCross(3, 7)->assignSwitchDriver()->value());
  EXPECT_FALSE(InputCross(1, 7)->assignSwitchDriver()->pending());
  // Zone 1 was not among the changed items, so it keeps the value reported earlier and has nothing
  // pending.
  EXPECT_TRUE(InputCross(1, 7)->assignSwitchDriver()->value());
}

}  // namespace
