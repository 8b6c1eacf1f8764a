// Zone channel backends of a unit manager whose unit is not reached: their drivers and
// meters, pairing and relinks, names, the limiters, settled layouts from the mirror and
// the folding of name changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "ChannelMapperManager.h"
#include "DynamicsBackends.h"
#include "ParamHub.h"
#include "SourceSelectorBackend.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Support/TestRouter.h"
#include "UnitManager.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "TraceCapture.h"
#include "UnitHubRows.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "OwnedLater.h"
#include "ZoneChannelBackend.h"
#include "ZoneChainRows.h"
#include "ZoneExpanderCrossBackend.h"

namespace {

// Hubs look drivers up by parameter id minus this base, while messages carry the full id, as in P
// + 1.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
const int INPUTS = 16;
const int MIXES = 16;

// mWays has one entry per zone; the other two lists have one per pair, where pair p covers zones
// 2p and 2p + 1. So {0, 0, 1} pairs zones 4 and 5. Short lists are filled up with zeros by Layout.
struct sLayout {
  int mZones;
  std::vector<int> mWays;
  std::vector<int> mStereoPairs;
  std::vector<int> mMonoSubs;
};

class ZonesTest : public ::testing::Test {
 protected:
  // The last argument of BuildUnreached is the number of expander returns: the crosspoint test
  // finds return 11 and gets null for 12.
  void SetUp() override {
    {
      cSyscallLocker lock;
      mPeer.reset(new cRecordingObject("Zone Test Peer", 4));
    }
    mUnit = new cUnitManager(nullptr, 1, QStringLiteral("Zones"), QStringLiteral("Admin"), 0);
    mUnit->mirror()->BuildUnreached(INPUTS, MIXES, 12);
  }
  // The manager goes first. Deleting it may leave objects queued with deleteLater, and outside a
  // running event loop those are only freed by sending the DeferredDelete events explicitly. The
  // peer is released after them.
  void TearDown() override {
    delete mUnit;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mPeer.reset();
  }
  // A settled status of the unit's mixer configuration, as the mirror receives it.
  void Layout(const sLayout& layout) {
    // 35 bytes in all: the zone count, 16 way counts, 8 pair flags, 8 mono sub flags and two
    // closing bytes. With {6, {}, {0, 0, 1}, {}} byte 0 is 6 and byte 19, the third pair flag, is
    // 1.
    tBytes payload{UBYTE(layout.mZones)};
    // Reads 0 past the end of a list, so a test only spells out the entries it cares about.
    auto at = [](const std::vector<int>& list, int i) { return UBYTE(i < int(list.size()) ? list[size_t(i)] : 0); };
    for (int z = 0; z < MIXES; ++z) payload.push_back(at(layout.mWays, z));
    for (int p = 0; p < MIXES / 2; ++p) payload.push_back(at(layout.mStereoPairs, p));
    for (int p = 0; p < MIXES / 2; ++p) payload.push_back(at(layout.mMonoSubs, p));
    payload.push_back(0);
    payload.push_back(1);
    // Sent in the name of mPeer; events are then processed so that posted consequences have
    // arrived when Layout returns.
    mRouter.Send(mUnit->mirror()->MixerConfiguration()->Hub(), P + 1, payload, mPeer.get());
    QCoreApplication::processEvents();
  }
  // Null for an index outside the mixes. Most tests use the result unchecked, so z must be from 0
  // to 15.
  cZoneChannelBackend* Zone(int z) const { return qobject_cast<cZoneChannelBackend*>(mUnit->mirror()->zones()->zoneChannelBackend(z)); }
  // A running count, so tests read it before and after a step and compare the difference. An
  // unlink and a link add one each.
  static ULONG Queued() { return gSystemBuilder->GetQueuedCount(); }

  // Declared first and so destroyed last, after the peer.
  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mPeer;
  cUnitManager* mUnit = nullptr;
};

// Zone index 4 is used throughout. It appears as 4 in parameter ids and as 5 or 05 in object
// names, which count from one.
TEST_F(ZonesTest, EveryMixHasAZoneWithItsDriversAndMeters) {
  ASSERT_EQ(mUnit->mirror()->zones()->zoneChannelBackends()->count(), MIXES);
  EXPECT_EQ(mUnit->mirror()->zones()->zoneChannelBackend(-1), nullptr);
  EXPECT_EQ(mUnit->mirror()->zones()->zoneChannelBackend(MIXES), nullptr);
  cZoneChannelBackend* zone = Zone(4);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->channelNumber(), 4);

  cParamHub* mixer = mUnit->mirror()->Hub(cUnitMirror::MIXER_HUB);
  struct sDriver {
    QObject* mDriver;
    cParamHub* mHub;
    int mId;
  };
  // Group memberships take 32 ids per zone, so those of zone 4 run from 0x7AE0 + 128 = 0x7B60 to
  // 0x7B7F.
  const sDriver DRIVERS[] = {
      {zone->faderDriver(), mixer, 0x7104},        {zone->muteSwitchDriver(), mixer, 0x71C4},
      {zone->totalGainDriver(), mixer, 0x7204},    {zone->balanceDriver(), mixer, 0x7244},
      {zone->GroupDriver(0), mixer, 0x7AE0 + 4 * 32}, {zone->GroupDriver(31), mixer, 0x7AE0 + 4 * 32 + 31}};
  for (const sDriver& d : DRIVERS) {
    ASSERT_NE(d.mDriver, nullptr) << std::hex << d.mId;
    // Compares identity: the zone must hand out the hub's own driver, not a second one for the
    // same parameter.
    EXPECT_EQ(d.mHub->Driver(d.mId - P), d.mDriver) << std::hex << d.mId;
  }
  // Group 32 must give null and not run on into the ids of the next zone.
  EXPECT_EQ(zone->GroupDriver(32), nullptr);
  EXPECT_EQ(zone->faderDriver()->min(), 0x4400);
  EXPECT_EQ(zone->faderDriver()->max(), 0x8A00);
  EXPECT_TRUE(zone->faderDriver()->zeroAtMin());
  EXPECT_EQ(zone->totalGainDriver()->max(), 0xFFFF);
  EXPECT_EQ(zone->balanceDriver()->max(), 74);
  EXPECT_NE(mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->Driver(0x1004 - P), nullptr);
  EXPECT_NE(mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->Driver(0x1044 - P), nullptr);
  EXPECT_NE(mUnit->mirror()->Hub(cUnitMirror::MIX_MIXER_HUB)->Driver(0x6004 - P), nullptr);

  // Seven meters on the repeater's zone pick-off points.
  const std::pair<cQtSignalSlotMeterDriver*, const char*> METERS[] = {
      {zone->meterPostExtInDriver(), "U1-SV Zone Meter PostExtIn 05"},
      {zone->meterPostMatrixDriver(), "U1-SV Zone Meter PostMatrix 05"},
      {zone->meterPostPEQDriver(), "U1-SV Zone Meter PostPEQ 05"},
      {zone->meterPostCompDriver(), "U1-SV Zone Meter PostComp 05"},
      {zone->meterPostFaderDriver(), "U1-SV Zone Meter PostFader 05"},
      {zone->meterPostLimiterDriver(), "U1-SV Zone Meter PostLimiter 05"},
      {zone->meterPostGEQDriver(), "U1-SV Zone Meter PostGeq 05"}};
  for (const auto& m : METERS) {
    ASSERT_NE(m.first, nullptr) << m.second;
    EXPECT_EQ(m.first->netObjectName(), QString::fromLatin1(m.second));
    EXPECT_EQ(m.first->bottomOfMeter(), GAIN(0xD000));
  }
  // The generic meter property is the post-fader meter, the same object and not another meter.
  EXPECT_EQ(zone->property("meterDriver").value<cQtSignalSlotMeterDriver*>(), zone->meterPostFaderDriver());
  // Delay amount and bypass: one hub on the zone's delay intermediate.
  EXPECT_TRUE(Exists("U1-Key Delay, ZoneChannel 05 - Intermediate"));
  // A driver's parent is its hub, so equal parents show that amount and bypass share one.
  EXPECT_EQ(zone->delayValueDriver()->parent(), zone->delayBypassDriver()->parent());

  // The crossover levels hub: way levels, polarities and link flags of ways 0 to 2.
  cParamHub* levels = zone->XOverLevelsHub();
  ASSERT_NE(levels, nullptr);
  EXPECT_STREQ(levels->GetName(), "U1-Key XOver Levels 05");
  EXPECT_EQ(levels->ParameterCount(), 12);
  EXPECT_TRUE(levels->IsLinked());
  for (int i = 0; i < 12; ++i) {
    const int type = levels->DriverType(i);
    // The twelve slots are three groups of four, one slot per way. Ways 0 to 2 are filled, which
    // leaves the fourth slot of each group, 3, 7 and 11, without a driver.
    if (i == 3 || i == 7 || i == 11) {
      EXPECT_EQ(levels->Driver(i), nullptr) << i;
    } else {
      EXPECT_NE(levels->Driver(i), nullptr) << i << " " << cParamHub::DriverTypeName(type);
    }
  }

  // The zone's source selector hears the zone's renames.
  cSourceSelectorBackend* selector = zone->sourceSelector();
  ASSERT_NE(selector, nullptr);
  EXPECT_STREQ(selector->GetName(), "U1-SV Source Select Ctlr 05");
  QSignalSpy namesOfSources(selector, &cSourceSelectorBackend::fullSourcesNamesChanged);
  // The value enters as if the network had delivered it, so the rename runs without a unit. The
  // spy must exist before this line.
  mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->setValueForStringFromNWSlot(0x1004 - P, QStringLiteral("Foyer"));
  EXPECT_EQ(namesOfSources.count(), 1);

  // The zone's compressor and five limiters know their zone.
  ASSERT_NE(zone->compressorBackend(), nullptr);
  EXPECT_STREQ(zone->compressorBackend()->Hub()->GetName(), "U1-Key Compressor, Zone Channel 05 - Intermediate");
  // Limiter hub names carry the zone number without a leading zero. The way limiters add the way,
  // also counted from one, so way 3 of zone 4 reads "5 4".
  EXPECT_STREQ(zone->limiterBackend()->Hub()->GetName(), "U1-SV Zone Limiter Inter Hub 5");
  EXPECT_STREQ(zone->xover3LimiterBackend()->Hub()->GetName(), "U1-SV ZoneXOver Limiter Inter Hub 5 4");
  cLimiterBackend* limiter = zone->limiterBackend();
  EXPECT_EQ(limiter->zoneNumber(), 4);
  // -1 marks the limiter of the whole zone; the way limiters number their ways from 0.
  EXPECT_EQ(limiter->wayNumber(), -1);
  EXPECT_EQ(zone->xover2LimiterBackend()->wayNumber(), 2);
  struct sCC {
    cParamHubCCDriver* mDriver;
    int mIndex, mMin, mMax;
  };
  const sCC CCS[] = {{limiter->thresholdDriver(), 0, 27648, 37376},
                     {limiter->attackDriver(), 1, 9545, 33376},
                     {limiter->releaseDriver(), 2, 27996, 35747}};
  for (const sCC& cc : CCS) {
    ASSERT_NE(cc.mDriver, nullptr);
    // The index is the driver's slot in the limiter's own hub, so reordering that hub breaks this
    // check.
    EXPECT_EQ(limiter->Hub()->Driver(cc.mIndex), cc.mDriver);
    EXPECT_EQ(cc.mDriver->min(), cc.mMin);
    EXPECT_EQ(cc.mDriver->max(), cc.mMax);
  }
  EXPECT_FALSE(limiter->bypassDriver()->Inverted());
  EXPECT_FALSE(limiter->faderDriver()->valid()) << "inert until the zone relinks";
  // The meter gets its net object only when the zone links, so until then the name is empty while
  // the driver itself already exists.
  EXPECT_TRUE(limiter->meterInputDriver()->netObjectName().isEmpty());
  // The live and the history gain reduction are read from one shared driver.
  EXPECT_EQ(limiter->meterGRDriver(), limiter->historyGRDriver());
}

TEST_F(ZonesTest, PartnersPointAtEachOtherAndPairingShowsTheRightHalf) {
  cZoneChannelBackend* left = Zone(4);
  cZoneChannelBackend* right = Zone(5);
  // Partners follow from position alone and exist without pairing, whereas stereoRHSBackend()
  // stays null until a layout joins the two.
  EXPECT_EQ(left->Partner(), right);
  EXPECT_EQ(right->Partner(), left);
  EXPECT_EQ(left->stereoRHSBackend(), nullptr);
  // An unpaired zone still returns a meter object, one that reports itself invalid, so callers
  // test valid() and not for null.
  EXPECT_FALSE(left->rhsMeterDriver()->valid());

  // The third pair flag joins zones 4 and 5.
  Layout({6, {}, {0, 0, 1}, {}});
  EXPECT_TRUE(left->isStereoLHS());
  EXPECT_TRUE(right->isStereoRHS());
  EXPECT_EQ(left->stereoRHSBackend(), right);
  EXPECT_EQ(left->rhsMeterDriver(), right->meterPostFaderDriver());
  // Only the left half is renamed, yet both halves must show its name under the joint number 5/6.
  // Zone 6 is unpaired and unnamed, which leaves "7: ".
  mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->setValueForStringFromNWSlot(0x1004 - P, QStringLiteral("Hall"));
  EXPECT_EQ(left->numberedName(), QStringLiteral("5/6: Hall"));
  EXPECT_EQ(right->numberedName(), QStringLiteral("5/6: Hall"));
  EXPECT_EQ(Zone(6)->numberedName(), QStringLiteral("7: "));
}

TEST_F(ZonesTest, SetStereoStatusSignalsInItsOrderEvenWhenNothingChanges) {
  cZoneChannelBackend* zone = Zone(2);
  std::vector<std::string> order;
  auto record = [&](auto signal, const char* name) {
    // Sender and context are the same object, so the slots run directly inside each emit and order
    // lists the signals as they were sent. The order of the record calls below doesn't matter.
    QObject::connect(zone, signal, zone, [&order, name] { order.push_back(name); });
  };
  record(&cZoneChannelBackend::outputChangedSignal, "outputs");
  record(&cZoneChannelBackend::isStereoLHSChanged, "lhs");
  record(&cZoneChannelBackend::nameChanged, "name");
  record(&cZoneChannelBackend::xOversChanged, "ways");
  record(&cZoneChannelBackend::xOverMonoSubChanged, "monosub");

  // The arguments are existence, way count, mono sub and membership of a stereo pair. Which half a
  // paired zone is follows from its index: even is left, odd is right.
  zone->SetStereoStatus(false, 0, false, false);
  // All values equal the initial ones, so only the two unconditional signals appear.
  EXPECT_EQ(order, (std::vector<std::string>{"outputs", "name"}));
  order.clear();
  zone->SetStereoStatus(true, 2, true, true);
  // Now ways, mono sub and the left flag have changed and each adds its signal. Ways and mono sub
  // come before "outputs", so a listener to that signal already finds the new way count announced.
  EXPECT_EQ(order, (std::vector<std::string>{"ways", "monosub", "outputs", "lhs", "name"}));
  EXPECT_TRUE(zone->ZoneExists());
  EXPECT_EQ(zone->numberOfXOvers(), 2);
  EXPECT_EQ(zone->zoneOutputs(), (QStringList{"Full Range", "Low", "High"}));

  // A right half also refreshes its partner's outputs.
  QSignalSpy partnerOutputs(Zone(2), &cZoneChannelBackend::outputChangedSignal);
  // Zone 3 is odd and becomes the right half of zone 2, whose outputs must be announced again.
  Zone(3)->SetStereoStatus(true, 0, false, true);
  EXPECT_EQ(partnerOutputs.count(), 1);
}

TEST_F(ZonesTest, UnpairingARightHalfAfterItsLinksRelinksItsMixerParameters) {
  Layout({6, {}, {0, 0, 1}, {}});
  cZoneChannelBackend* right = Zone(5);
  const ULONG before = Queued();
  // A right half counts as connected at once although it queued nothing, so nothing is left
  // waiting for it.
  right->becameVisible(false);
  EXPECT_EQ(Queued(), before) << "a right half links nothing";
  EXPECT_TRUE(right->channelConnectionCompleted());
  EXPECT_TRUE(right->LinksDone());

  // Out of the layout, so only the mixer parameters move: fader, mute and 32 groups,
  // each unlinked and linked again.
  right->SetStereoStatus(false, 0, false, false);
  // 1 fader + 1 mute + 32 groups = 34 parameters, each queued twice, which makes 68.
  EXPECT_EQ(Queued() - before, 2u * 34u);
  const ULONG unpaired = Queued();
  // Only leaving a pair relinks; going back into one must leave the queue as it is.
  right->SetStereoStatus(false, 0, false, true);
  EXPECT_EQ(Queued(), unpaired) << "pairing relinks nothing";
}

TEST_F(ZonesTest, BecameVisibleLinksOnceAndOnlyExistingLeftZones) {
  Layout({4, {}, {}, {}});
  const ULONG before = Queued();
  // With four zones the last index is 3. Zone 6 queues nothing and reports completion straight
  // away.
  Zone(6)->becameVisible(false);  // beyond the zone count
  EXPECT_EQ(Queued(), before);
  EXPECT_TRUE(Zone(6)->channelConnectionCompleted());

  cZoneChannelBackend* zone = Zone(1);
  QSignalSpy recreated(zone->limiterBackend(), &cLimiterBackend::linksRecreated);
  // The first showing makes the links. It also exchanges the limiter's inert fader for the zone's
  // own driver and names its meters, as checked below.
  zone->becameVisible(true);
  const ULONG linked = Queued();
  EXPECT_GT(linked, before);
  EXPECT_FALSE(zone->channelConnectionCompleted()) << "until the compressor hears the unit";
  EXPECT_EQ(recreated.count(), 1);
  EXPECT_EQ(zone->limiterBackend()->faderDriver(), zone->faderDriver());
  EXPECT_EQ(zone->limiterBackend()->meterGRDriver()->netObjectName(), QStringLiteral("U1-SV Zone Meter LimiterGR 02"));
  EXPECT_TRUE(zone->compressorBackend()->Hub()->IsLinked());
  zone->becameVisible(false);
  EXPECT_EQ(Queued(), linked) << "links are made once";

  QSignalSpy completed(zone, &cZoneChannelBackend::channelConnectionCompletedChanged);
  // Stands in for the unit's answer to the compressor, which can't come in this test; it is the
  // last thing completion waits for.
  emit zone->compressorBackend()->initialLinksCompleted();
  EXPECT_TRUE(zone->channelConnectionCompleted());
  EXPECT_EQ(completed.count(), 1);
}

// A zone's delay links once the zone is shown; its mixer rows are the mixer hub's handles by
// key, a group membership at its own (zone, group) entry. Each set shows pending until the
// unit's object answers; a set the unit refuses gives way to the value it holds.
TEST_F(ZonesTest, ZoneDelayAndMixerRowsByKeyAreConfirmedByTheUnit) {
  // Static, so that the hook below can use it without a capture.
  static constexpr VX_NET_DATA_SCALE MUTE = sMixerRows::Of(sMixerRows::ZONE_MUTE, 1);
  // Handed to the mixer object by address, so it is declared before that object and outlives it.
  sObjectHooks refuseMute;
  refuseMute.mOnMessage = [](cRecordingObject& unit, cVIDurMessage& message) {
    // A payload marks the message as a set. Whatever value was asked for, the sender is answered
    // with 0, which is how the refusal reaches the hub.
    if (message.mMethod == MUTE && message.GetLength() >= 1) unit.SendUBYTE(message.mConnectionId, message.mSource, MUTE, 0);
  };
  std::unique_ptr<cRecordingObject> delay;
  std::unique_ptr<cRecordingObject> mixer;
  {
    cSyscallLocker lock;
    // The name has to match what the delay hub of zone index 1 links to, hence 02.
    delay.reset(new cRecordingObject("Delay, ZoneChannel 02 - Intermediate", sDelayIntermediateRows::NUMBER_OF_PARAMETERS));
    mixer.reset(new cRecordingObject(sMixerRows::OBJECT_NAME, sMixerRows::NUMBER_OF_PARAMETERS, false, false, nullptr,
                                     &refuseMute));
  }
  // The mirror's hubs link to the unit objects made above.
  mUnit->mirror()->TearDown();
  // SetUp built the mirror before these objects existed. The old hubs are released before the
  // second build, so zone and hub pointers are fetched only after it.
  mUnit->mirror()->ReleaseNow();
  mUnit->mirror()->BuildUnreached(INPUTS, MIXES, 12);
  Layout({4, {}, {}, {}});
  auto settle = [] {
    // One answer can trigger the next step, such as a link followed by a request and its reply, so
    // the builder, the router and the Qt events take turns for several rounds.
    for (int k = 0; k < 4; ++k) {
      RunBuilder();
      RouterTick();
      QCoreApplication::processEvents();
    }
  };
  cUnitMirror* mirror = mUnit->mirror();
  cZoneChannelBackend* zone = Zone(1);
  // The keyed handle and the zone's getter must be one object, otherwise two drivers would track
  // the same parameter.
  EXPECT_EQ(zone->faderDriver(), mirror->Handle(nUnitHubRows::MIXER, "zoneGain", 1));
  EXPECT_EQ(zone->GroupDriver(5), mirror->Handle(nUnitHubRows::MIXER, "zoneInGroup", 1, 5));
  EXPECT_EQ(mirror->KeyedHub(nUnitHubRows::MIXER), mirror->Hub(cUnitMirror::MIXER_HUB)) << "no second mixer hub";
  cParamHub* delayHub = mirror->KeyedHub(nZoneChainRows::DELAY, 1);
  ASSERT_NE(delayHub, nullptr);
  EXPECT_FALSE(delayHub->IsLinked()) << "made with the zone, joined when it is shown";
  // Joins the delay hub. The settle() after it lets the links and first values arrive before
  // anything is set, so they can't be mistaken for answers to the sets below.
  zone->becameVisible(false);
  EXPECT_TRUE(delayHub->IsLinked());
  settle();

  struct sCase {
    cParamHandle* handle;
    cRecordingObject* unit;
    VX_NET_DATA_SCALE method;
  } const cases[] = {
      {zone->delayBypassDriver(), delay.get(), sDelayIntermediateRows::METHOD_BYPASS},
      {zone->GroupDriver(5), mixer.get(), sMixerRows::InGroup(sMixerRows::ZONE_IN_GROUP, 1, 5)},
  };
  for (const sCase& c : cases) {
    auto* flag = qobject_cast<cParamHubBoolDriver*>(c.handle);
    ASSERT_NE(flag, nullptr) << c.method;
    flag->setValue(true);
    // Has to be read before settle(), because the unit's answer clears it.
    EXPECT_TRUE(flag->pending()) << c.method;
    settle();
    EXPECT_FALSE(flag->pending()) << c.method;
    EXPECT_TRUE(flag->value()) << c.method;
    ASSERT_FALSE(c.unit->Received(c.method).empty()) << c.method;
    // Earlier messages for this method may be there too, so the last one is compared: a single
    // byte holding 1.
    EXPECT_EQ(c.unit->Received(c.method).back().mPayload, (tBytes{1})) << c.method;
  }

  cParamHubBoolDriver* muted = zone->muteSwitchDriver();
  // The full course of a refusal: the driver shows true and pending at once, the hook answers 0,
  // and after settle() the driver shows false and is no longer pending.
  muted->setValue(true);
  EXPECT_TRUE(muted->pending());
  EXPECT_TRUE(muted->value());
  settle();
  EXPECT_FALSE(muted->pending());
  EXPECT_FALSE(muted->value()) << "the refused mute gives way to the unit's value";
}

TEST_F(ZonesTest, NamesAreCutAndPastedOverTheFollowingZones) {
  Layout({4, {}, {}, {}});
  // 20 characters go in and the first 16 are kept.
  Zone(0)->setName(QStringLiteral("Twenty characters!!!"));
  auto* names = qobject_cast<cParamHubStringDriver*>(mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->Driver(0x1000 - P));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->value(), QStringLiteral("Twenty character"));

  // Each line goes to the next zone. The empty line is skipped without using one up and " B "
  // loses its blanks, so A and B land in zones 2 and 3, and C would need zone 4.
  Zone(2)->pasteMultiple(QStringLiteral("A\n\n B \nC"));
  EXPECT_EQ(Zone(2)->name(), QStringLiteral("A"));
  EXPECT_EQ(Zone(3)->name(), QStringLiteral("B"));
  EXPECT_EQ(Zone(4)->name(), QString()) << "zone 4 is beyond the layout";
  // Only blank lines leave nothing to paste, and the present name must not be cleared.
  Zone(3)->pasteMultiple(QStringLiteral("\n  \n"));
  EXPECT_EQ(Zone(3)->name(), QStringLiteral("B"));
}

TEST_F(ZonesTest, WayLimitersOfAMonoSubHaveNoRightHandForTheirFirstWay) {
  // Two zones joined as a pair with a mono sub; the left one has two ways.
  Layout({2, {2, 0}, {1}, {1}});
  cZoneChannelBackend* zone = Zone(0);
  ASSERT_TRUE(zone->isStereoLHS());
  ASSERT_TRUE(zone->xoverMonoSub());
  zone->becameVisible(false);
  // With a mono sub the first way is a single signal, so its right-hand meters stay invalid. The
  // second way and the whole zone's limiter keep theirs.
  EXPECT_FALSE(zone->xover0LimiterBackend()->meterInputRHSDriver()->valid());
  EXPECT_FALSE(zone->xover0LimiterBackend()->historyGRRHSDriver()->valid());
  cLimiterBackend* second = zone->xover1LimiterBackend();
  ASSERT_TRUE(second->meterInputRHSDriver()->valid());
  EXPECT_EQ(second->meterGRRHSDriver(), second->historyGRRHSDriver());
  EXPECT_TRUE(zone->limiterBackend()->meterOutputRHSDriver()->valid());
  // "1 2" is zone index 0 and way index 1, both counted from one.
  EXPECT_EQ(second->meterInputDriver()->netObjectName(), QStringLiteral("U1-SV ZoneXOver LtrMeter In 1 2"));
  EXPECT_EQ(static_cast<cHistoryMeterDriver*>(second->historyGRRHSDriver())->netObjectName(), QStringLiteral("U1-SV ZoneXOver LtrMeter GRRHS 1 2"));
  // In the levels hub a way's level is at slot way and its polarity at slot 4 + way, so way 1 uses
  // 1 and 5.
  EXPECT_EQ(second->faderDriver(), zone->XOverLevelsHub()->Driver(1));
  EXPECT_EQ(second->polarityDriver(), zone->XOverLevelsHub()->Driver(5));
  EXPECT_FALSE(zone->xover2LimiterBackend()->faderDriver()->valid()) << "way 3 does not exist";
  EXPECT_FALSE(zone->limiterBackend()->polarityDriver()->valid());
  // Unpaired, no limiter has a right hand.
  Layout({2, {2, 0}, {0}, {1}});
  // second is the limiter fetched before this layout: the existing object must drop its right-hand
  // meter, not just a newly made one.
  EXPECT_FALSE(second->meterInputRHSDriver()->valid());
}

TEST_F(ZonesTest, SettledLayoutsReachEveryZone) {
  // The starting layout, applied before the spies exist so that it isn't counted.
  Layout({4, {}, {}, {}});
  QSignalSpy stereos(mUnit->mirror()->zones(), &cZonesPage::zoneStereosChanged);
  QSignalSpy zones(mUnit->mirror()->zones(), &cZonesPage::numberOfZonesChanged);
  QSignalSpy spare(mUnit->mirror()->zones(), &cZonesPage::numberOfSpareChannelsChanged);
  QSignalSpy noRHS(mUnit->mirror()->zones(), &cZonesPage::zoneChannelBackendsNoRHSChanged);
  // The order must match the columns of mSignals.
  auto counts = [&] {
    return std::vector<int>{int(stereos.count()), int(zones.count()), int(spare.count()), int(noRHS.count())};
  };
  struct sCase {
    const char* mWhat;
    sLayout mLayout;
    std::vector<int> mSignals;  // stereos, zone count, spare, no-RHS list
  };
  // The mirror applies a layout only when the unit's status changed: the same layout
  // again is applied by hand.
  const sLayout SAME = {-1, {}, {}, {}};
  // Each case starts from the layout the one before it left, so they can't be reordered. The third
  // pairs zones 14 and 15 beyond a count of four: no stereo signal, only the spare one. The fourth
  // keeps the pairs and raises the count.
  const sCase CASES[] = {
      {"joining zones 2 and 3", {4, {}, {0, 1}, {}}, {1, 0, 1, 1}},
      {"the same layout again", SAME, {0, 0, 1, 0}},
      {"a pair beyond the zone count", {4, {}, {0, 1, 0, 0, 0, 0, 0, 1}, {}}, {0, 0, 1, 0}},
      {"more zones", {6, {}, {0, 1, 0, 0, 0, 0, 0, 1}, {}}, {0, 1, 1, 1}},
  };
  for (const sCase& c : CASES) {
    stereos.clear(), zones.clear(), spare.clear(), noRHS.clear();
    // The last zone is beyond the count in every case, so a signal from it shows that the layout
    // isn't applied to the existing zones only.
    QSignalSpy outputs(Zone(MIXES - 1), &cZoneChannelBackend::outputChangedSignal);
    // A negative count marks SAME, which is never turned into a payload.
    if (c.mLayout.mZones < 0)
      mUnit->mirror()->ApplyZoneConfiguration(mUnit->mirror()->zones()->numberOfZones());
    else
      Layout(c.mLayout);
    EXPECT_EQ(counts(), c.mSignals) << c.mWhat;
    EXPECT_GE(outputs.count(), 1) << c.mWhat << ": every zone passes through SetStereoStatus";
  }
  EXPECT_TRUE(Zone(5)->ZoneExists());
  EXPECT_FALSE(Zone(6)->ZoneExists());
  EXPECT_TRUE(Zone(15)->isStereoRHS()) << "a zone beyond the count keeps its pair's flag";
  EXPECT_TRUE(Zone(3)->isStereoRHS());
}

// The page's layout lists may be of any length; a change of zone count, ways or mono subs
// keeps the session busy until the unit's settled report, a stereo pair alone does not.
TEST_F(ZonesTest, ZoneLayoutFromThePageIsFittedAndKeepsTheSessionBusyUntilSettled) {
  Layout({4, {}, {}, {}});
  cZonesPage* page = mUnit->mirror()->zones();
  // Slot 0 of the configuration hub is the layout sent to the unit; the status it reports back
  // comes in under P + 1.
  auto* set = qobject_cast<cParamHubMultiValDriver*>(mUnit->mirror()->MixerConfiguration()->Hub()->Driver(0));
  ASSERT_NE(set, nullptr);
  QSignalSpy busy(mUnit, &cUnitManager::isBusyChanged);

  // One pair in a short list, far too many ways: fitted, sent, not busy.
  page->setZonesConfig(4, {true}, QList<int>(3 * MIXES, 0), {});
  QList<int> expected{4};
  for (int z = 0; z < MIXES; ++z) expected << 0;
  for (int p = 0; p < MIXES / 2; ++p) expected << (p == 0 ? 1 : 0);
  for (int p = 0; p < MIXES / 2; ++p) expected << 0;
  expected << 0;
  EXPECT_EQ(set->value(), expected);
  EXPECT_FALSE(mUnit->isBusy());
  EXPECT_EQ(busy.count(), 0);

  // Both the zone count and the ways change, and either is enough to make the session busy.
  page->setZonesConfig(6, page->zonesStereoConfig(), {2, 2}, {});
  EXPECT_TRUE(mUnit->isBusy());
  EXPECT_EQ(set->value().at(0), 6);
  EXPECT_EQ(set->value().at(1), 2);
  // Plays the unit's settled report, which ends the busy state. The two signals counted below are
  // going busy and coming back.
  Layout({6, {2, 2}, {}, {}});
  EXPECT_FALSE(mUnit->isBusy());
  EXPECT_EQ(busy.count(), 2);
  EXPECT_EQ(page->numberOfZones(), 6);
  EXPECT_EQ(page->zonesXOverWaysConfig().mid(0, 3), (QList<int>{2, 2, 0}));
  // One channel for each of the 6 zones plus one for each way: 6 + 2 + 2 = 10.
  EXPECT_EQ(page->mixChannelsUsed(6, page->zonesXOverWaysConfig()), 10);

  // A zone count the unit cannot have is refused.
  cTraceCapture traces;
  // The capture has to exist before this call. One zone more than there are mixes is refused with
  // a trace, and since nothing was sent the session must not wait for a report.
  page->setZonesConfig(MIXES + 1, {}, {}, {});
  EXPECT_TRUE(traces.Contains("Zone layout not sent"));
  EXPECT_FALSE(mUnit->isBusy());
}

TEST_F(ZonesTest, NameChangesFoldIntoOneNotification) {
  QSignalSpy folded(mUnit->mirror(), &cUnitMirror::anyChannelChangedNameOrStereoStatus);
  // 20 renames over 16 zones, so zones 0 to 3 are renamed twice.
  for (int k = 0; k < 20; ++k)
    mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->setValueForStringFromNWSlot(0x1000 - P + k % MIXES, QStringLiteral("Name %1").arg(k));
  // Nothing may be sent from inside the renames themselves; the single notification follows from
  // the event loop.
  EXPECT_EQ(folded.count(), 0);
  EXPECT_TRUE(folded.wait(2000));
  // wait() returns at the first signal. The extra time gives a second one the chance to show up
  // and fail the count.
  QTest::qWait(150);
  EXPECT_EQ(folded.count(), 1);
}

TEST_F(ZonesTest, PatchAndInsertChangesReachTheZoneAndItsPartner) {
  // Zone 0 has three ways and is paired with zone 1.
  Layout({4, {3, 0}, {1}, {}});
  ASSERT_TRUE(Zone(1)->isStereoRHS());
  QSignalSpy leftOutputs(Zone(0), &cZoneChannelBackend::outputChangedSignal);
  QSignalSpy rightOutputs(Zone(1), &cZoneChannelBackend::outputChangedSignal);
  // Emitted by hand as the mapper would do it. The change is for the left half, and the right half
  // must pass it on too.
  emit mUnit->mirror()->ChannelMapperManager()->zoneOutputsChanged(0);
  EXPECT_EQ(leftOutputs.count(), 1);
  EXPECT_EQ(rightOutputs.count(), 1);

  QSignalSpy leftInserts(Zone(0), &cZoneChannelBackend::insertsChanged);
  QSignalSpy leftLabels(Zone(0), &cZoneChannelBackend::insertLabelsChanged);
  QSignalSpy rightInserts(Zone(1), &cZoneChannelBackend::insertsChanged);
  // The other direction: a change at the right half also reaches the left one, which announces its
  // inserts and their labels.
  emit mUnit->mirror()->zoneInsertsChanged(1);
  EXPECT_EQ(rightInserts.count(), 1);
  EXPECT_EQ(leftInserts.count(), 1);
  EXPECT_EQ(leftLabels.count(), 1);

  // Source names read the zone's output labels.
  EXPECT_EQ(cSocketHubs::SourceName(mUnit->mirror(), AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 0)), QStringLiteral("Zone 1, Full Range"));
  // Ways count from 0 after "Full Range", so with Low, Mid and High way 1 is Mid.
  EXPECT_EQ(cSocketHubs::SourceName(mUnit->mirror(), AudioSource(AUDIO_SOURCE_XOVER_WAY, 0x0001)), QStringLiteral("Zone 1, Mid"));
  // Zone 2 has no ways and therefore a single output, so no label follows its name.
  EXPECT_EQ(cSocketHubs::SourceName(mUnit->mirror(), AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 2)), QStringLiteral("Zone 3"));
}

TEST_F(ZonesTest, ExpanderReturnCrosspointsMakeLevelAndMuteOnceAssignedAndLinked) {
  auto cross = [&](int z, int r) { return qobject_cast<cZoneExpanderCrossBackend*>(mUnit->mirror()->zones()->zoneExpanderCrossBackend(z, r)); };
  // The last valid crosspoint; the pairs below lie one step outside each edge of the 16 by 12
  // grid.
  ASSERT_NE(cross(MIXES - 1, 11), nullptr);
  for (const std::pair<int, int>& outside : {std::pair<int, int>{MIXES, 0}, {0, 12}, {-1, 0}, {0, -1}})
    EXPECT_EQ(mUnit->mirror()->zones()->zoneExpanderCrossBackend(outside.first, outside.second), nullptr)
        << outside.first << "," << outside.second;

  Layout({4, {}, {}, {}});
  cZoneExpanderCrossBackend* c = cross(3, 5);
  EXPECT_EQ(c->zoneNumber(), 3);
  EXPECT_EQ(c->expanderNumber(), 5);
  // The name counts returns from one, so return 5 reads 6.
  EXPECT_EQ(c->name(), QStringLiteral("AEC 6"));
  EXPECT_TRUE(c->isZoneExpanderCross());
  cParamHub* hub = mUnit->mirror()->Hub(cUnitMirror::EXPRET_MIXER_HUB);
  // The ids step by 0x40 per return and by 1 per zone: 0x3000 + 5 * 0x40 + 3 = 0x3143. Level and
  // mute use the same offset 0x143 from 0x1800 and 0x2800.
  EXPECT_EQ(hub->Driver(0x3143 - P), c->assignSwitchDriver());

  // Assigned before its zone links: no level or mute yet.
  QSignalSpy created(c, &cZoneExpanderCrossBackend::additionalDriversCreated);
  QSignalSpy assigned(c, &cZoneExpanderCrossBackend::assignStatusChanged);
  // The assignment arrives as from the network. It is announced at once, but the level and mute
  // drivers wait for the zone to link.
  hub->setValueForBoolFromNWSlot(0x3143 - P, true);
  EXPECT_EQ(assigned.count(), 1);
  EXPECT_EQ(c->faderDriver(), nullptr);
  Zone(3)->becameVisible(false);
  ASSERT_NE(c->faderDriver(), nullptr);
  // Level and mute are announced together by one signal.
  EXPECT_EQ(created.count(), 1);
  EXPECT_EQ(hub->Driver(0x1943 - P), c->faderDriver());
  EXPECT_EQ(hub->Driver(0x2943 - P), c->muteSwitchDriver());
  EXPECT_EQ(c->faderDriver()->min(), 0x4400);
  EXPECT_TRUE(c->faderDriver()->zeroAtMin());
  hub->setValueForBoolFromNWSlot(0x3143 - P, false);
  EXPECT_NE(c->faderDriver(), nullptr) << "drivers stay once made";

  // After the zone linked, an assignment makes them at once.
  cZoneExpanderCrossBackend* other = cross(3, 0);
  // Nothing is outstanding here although this crosspoint has no drivers yet: it isn't assigned.
  EXPECT_FALSE(other->Pending());
  hub->setValueForBoolFromNWSlot(0x3003 - P, true);
  EXPECT_NE(other->faderDriver(), nullptr);

  // Leaving a pair fetches the three parameters again; joining one does not.
  QSignalSpy zoneRows(Zone(3), &cZoneChannelBackend::expanderCrossBackendsChanged);
  const ULONG before = Queued();
  c->SetZoneStereoRHS(true);
  EXPECT_EQ(Queued(), before);
  c->SetZoneStereoRHS(false);
  // Assignment, level and mute, each unlinked and linked again, make six requests.
  EXPECT_EQ(Queued() - before, 2u * 3u);
  // Both calls tell the zone, including the join that queued nothing.
  EXPECT_EQ(zoneRows.count(), 2);
}

TEST_F(ZonesTest, SettledLayoutsTellTheExpanderCrosspointsTheirHalf) {
  // The second pair flag joins zones 2 and 3, and each of the 12 returns has to learn its half.
  Layout({4, {}, {0, 1}, {}});
  for (int r = 0; r < 12; ++r) {
    auto* left = qobject_cast<cZoneExpanderCrossBackend*>(mUnit->mirror()->zones()->zoneExpanderCrossBackend(2, r));
    auto* right = qobject_cast<cZoneExpanderCrossBackend*>(mUnit->mirror()->zones()->zoneExpanderCrossBackend(3, r));
    EXPECT_TRUE(left->isZoneStereoLHS()) << r;
    EXPECT_FALSE(left->isZoneStereoRHS()) << r;
    EXPECT_TRUE(right->isZoneStereoRHS()) << r;
  }
  // Dissolving the pair must clear the flag again, not only set it when pairing.
  Layout({4, {}, {0, 0}, {}});
  EXPECT_FALSE(qobject_cast<cZoneExpanderCrossBackend*>(mUnit->mirror()->zones()->zoneExpanderCrossBackend(3, 0))->isZoneStereoRHS());
}

TEST(ZoneOutputs, LabelsFollowTheWayCount) {
  // Indexed by the way count, so the entries must stay in the order 0 to 4. Without ways the
  // single output has a plain label.
  const QStringList EXPECTED[] = {{"Output"},
                                  {"Full Range", "1-Way Out"},
                                  {"Full Range", "Low", "High"},
                                  {"Full Range", "Low", "Mid", "High"},
                                  {"Full Range", "Low", "Low Mid", "High Mid", "High"}};
  cTestRouter router(true);
  std::unique_ptr<cZoneChannelBackend> zone;
  {
    cSyscallLocker lock;
    // The zone stands alone, with no mirror or manager behind it, so its labels must come from its
    // own status only.
    zone.reset(new cZoneChannelBackend(nullptr, 0, nullptr));
  }
  for (int ways = 0; ways <= 4; ++ways) {
    zone->SetStereoStatus(true, ways, false, false);
    EXPECT_EQ(zone->zoneOutputs(), EXPECTED[ways]) << ways;
  }
  // Destroyed before the router, and objects it queued for deletion are flushed while the router
  // still exists.
  zone.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
