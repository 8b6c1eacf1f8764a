// The whole processing graph per unit type, its ticks and its configuration hooks.
#include <QThread>
#include <atomic>
#include <set>
#include <thread>

#include "Support/AudioCoreFixture.h"
#include "Support/ChannelMapperMessages.h"
#include "Support/MIDIFakes.h"
#include "ChannelMapper/OutputPolarity.h"
#include "Channels/InputChannel.h"
#include "Channels/MixChannel.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "InputStages/AnalogueInput.h"
#include "Inserts/Insert.h"
#include "Metering/MeteringSources.h"
#include "Metering/UnitMeteringRepeater.h"
#include "NameColour/NameColourManager.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "ProcessingBlocks/DelayIntermediate.h"
#include "ProcessingBlocks/GateIntermediate.h"
#include "ProcessingBlocks/GraphicEQ.h"
#include "ProcessingBlocks/GraphicEqIntermediate.h"
#include "ProcessingBlocks/ParametricEqIntermediate.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "ProcessingBlocks/SideChainPEQIntermediate.h"
#include "ProcessingBlocks/XOverLevelControl.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "SourceSelector/SourceSelectorController.h"
#include "ProcessingBlocks/AutoMicMixer.h"
#include "Expansion/AECController.h"
#include "StandIns/BlockServiceStandIns.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "StandIns/IntermediateStandIns.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBTerrixDriver.h"
#include "TraceCapture.h"

namespace {

// The fixture holds one built unit at a time on top of the registry router and storage inherited
// from cRouterAndStorage. A test calls Build first, changes the configuration or calls a hook on
// Core(), runs the queued work with Drain or Tick, and then looks objects up by their registered
// names. Core() dereferences mUnit without a check, so it is valid only between Build and the
// reset.
class AudioCoreTest : public ::testing::Test, public cRouterAndStorage {
protected:
  // TearDown runs before the fixture's destructors, so the unit leaves while the router, the
  // storage and the rest of the fixture are still whole.
  void TearDown() override { mUnit.reset(); }
  // The argument of reset is evaluated first, so a second Build constructs the new unit while the
  // old one is still alive, on the same storage and with the same object names. A test that builds
  // more than once therefore calls mUnit.reset() itself beforehand. The default module value
  // leaves the expander presence flag false; passing 1 sets it.
  void Build(eZMXUnitType type, UBYTE zones, const std::function<void(cMixerConfiguration&)>& configure = nullptr,
             UBYTE module = 63, bool drain = true) {
    mUnit.reset(new cUnitUnderTest(*mStorage, type, zones, configure, module));
    // Construction only queues the parameter links in the system builder. With drain set to false
    // they stay queued, which lets a test change the configuration while they are still waiting.
    if (drain) Drain();
  }
  cAudioCoreDM& Core() { return *mUnit->mCore; }

  // Every DSP target an intermediate names is a registered object.
  static void ExpectTargetsExist(cNetObject* object, const std::string& where) {
    // A null pointer or an object of another class makes the cast give null and passes without a
    // check, so callers test for null themselves and can hand over a whole set unfiltered.
    auto* intermediate = dynamic_cast<cBlockIntermediateStandIn*>(object);
    if (!intermediate) return;
    EXPECT_TRUE(Exists(intermediate->GetFirstDSPObject()) || intermediate->GetFirstDSPObject().empty())
        << where << ": " << intermediate->GetName() << " -> " << intermediate->GetFirstDSPObject();
    // The second target is used when one intermediate drives both sides of a stereo pair. For a
    // mono channel it is empty and there is nothing to look up.
    if (!intermediate->GetSecondDSPObject().empty()) {
      EXPECT_TRUE(Exists(intermediate->GetSecondDSPObject()))
          << where << ": " << intermediate->GetName() << " -> " << intermediate->GetSecondDSPObject();
    }
  }
  // Every inform-list entry of every registered object names a registered local object.
  static int StaleInformEntries() {
    // The lock is held for the whole walk, so that no object or list entry can disappear between
    // being fetched and being followed.
    cSyscallLocker lock;
    int stale = 0;
    for (VX_NET_DATA_SCALE h = 1; h <= MAX_HANDLE; ++h) {
      cNetObject* object = gRegistryRouter->GetObject(h);
      if (!object) continue;
      // GetInformList takes an index counted from 0, not the parameter numbers from 4096 used in
      // messages and links. Entries for other connections are passed over, because their handles
      // cannot be looked up in the local registry.
      for (VX_NET_DATA_SCALE p = 0; p < object->GetNumberOfParameters(); ++p)
        for (const sInformListEntry* e = object->GetInformList(p); e; e = e->mNext)
          if (e->mConnectionId == LOCAL_CONNECTION_ID && !gRegistryRouter->GetObject(e->mHandle)) ++stale;
    }
    return stale;
  }

  std::unique_ptr<cUnitUnderTest> mUnit;
};

// Each test of this class runs once per entry of UnitSizes(), so its expectations are worked out
// from the sUnitSize parameter and not written for one unit.
class AudioCoreSizeTest : public AudioCoreTest, public ::testing::WithParamInterface<sUnitSize> {};

TEST_P(AudioCoreSizeTest, BuildsTheWholeGraph) {
  const sUnitSize size = GetParam();
  // Counted before Build, so the objects the router and storage already registered are left out of
  // the figure reported at the end.
  const int before = CountObjects();
  // The capture has to exist before Build to catch an allocation trace made inside the
  // constructors.
  cTraceCapture allocations;
  Build(size.mType, size.mDefaultZones);
  EXPECT_FALSE(allocations.Contains("Alloccation out of range"));
  EXPECT_TRUE(Exists("KP6 Manager 01"));
  EXPECT_TRUE(Exists("KPGPIO Manager 08"));
  const int n = size.mChannels;
  EXPECT_EQ(Core().GetNumberOfInputs(), n);
  EXPECT_EQ(Core().GetNumberOfMixes(), n);
  // The 64-channel unit reports NUMBER_OF_ZMX_UNIT_TYPES in place of its own enum value, from the
  // core and from the IP controller holder alike. The other sizes report the type they were built
  // with.
  const eZMXUnitType expectedType = size.mType == ZMX_64_VOSKER ? NUMBER_OF_ZMX_UNIT_TYPES : size.mType;
  EXPECT_EQ(Core().GetUnitType(), expectedType);
  EXPECT_EQ(Core().GetIPControllerHolder()->GetUnitType(), expectedType);

  // Per-channel objects up to the unit size, fixed-size ones whatever it.
  for (int k = 0; k < 64; ++k) {
    // The index counts from 0 and the names from 1. With n = 16, k = 15 asks for number 16, which
    // must exist, and k = 16 asks for number 17, which must not.
    const bool in = k < n;
    EXPECT_EQ(Exists(Format("Source Select Controller %02d", k + 1)), in) << k;
    EXPECT_EQ(Exists(Format("XOver Levels %02d", k + 1)), in) << k;
    EXPECT_EQ(Exists(Format("Digital Attenuator Input Channel %02d", k + 1)), in) << k;
    // There are 64 compensators on each size, so this check does not depend on the channel count.
    EXPECT_TRUE(Exists(Format("Ambient Noise Compensator %02d", k + 1))) << k;
    EXPECT_EQ(Exists(Format("Parametric EQ, Input Channel %02d - Intermediate", k + 1)), in) << k;
  }
  for (int g = 1; g <= 8; ++g) EXPECT_TRUE(Exists(Format("Signal Generator %02d", g)));
  EXPECT_FALSE(Exists("Signal Generator 09"));
  // Both sides of the limit are tested: with 8 sockets, number 08 must exist and number 09 must
  // not.
  const int sockets = size.mType == ZMX_16_QUENDLE ? 8 : 12;
  EXPECT_TRUE(Exists(Format("Unit Analogue Input, Number %02d", sockets)));
  EXPECT_FALSE(Exists(Format("Unit Analogue Input, Number %02d", sockets + 1)));
  EXPECT_EQ(Core().GetInputNameColourManager()->GetCount(), 64);
  EXPECT_EQ(Core().GetZoneNameColourManager()->GetCount(), 64);
  EXPECT_EQ(Core().GetGroupNameColourManager()->GetCount(), 32);
  for (const char* name :
       {"Zero dB Mic-Pre", "Port B Socket Type", "Input Channel Name Colour Manager", "Zone Channel Name Colour Manager",
        "Group Channel Name Colour Manager", "Socket Name Manager", "Monitor Manager", "Multi Priority Ducker",
        "Mixer", "Mix Mixer", "Expander Return Mixer", "Delay Settings", "Metering Repeater", "Metering Sources",
        "IP Controller Holder", "Global Direct Outputs", "Automatic Mic Mixer", "Room Combiner",
        "MIDI Soft Control Manager", "MIDI Manager"})
    EXPECT_TRUE(Exists(name)) << name;
  // The build alone does not create this controller. It appears after
  // CreateExpansionModuleObjects, as the EchoCancellerModule test shows.
  EXPECT_FALSE(Exists("AEC Controller"));

  // Zones in use, then the unused mixes; every intermediate names existing DSP objects.
  for (int z = 0; z < n; ++z) {
    // No crossover ways are configured here, so the unused mixes follow the zones directly. With
    // 10 zones on 16 channels, z = 9 would be Zone 10 and z = 10 would be Unused Mix 11, as an
    // unused mix is named by its mix number and not counted afresh from 1.
    const bool zone = z < size.mDefaultZones;
    EXPECT_EQ(Exists(Format("Parametric EQ, Zone %02d", z + 1)), zone) << z;
    EXPECT_EQ(Exists(Format("Insert, Zone Channel %02d - Intermediate", z + 1)), zone) << z;
    EXPECT_EQ(Exists(Format("Insert, Unused Mix %02d", z + 1)), !zone) << z;
    // GetZoneIntermediates fills nine slots. For a mix that is not a zone in use all nine come
    // back null, so every slot can be compared with the same flag.
    cNetObject* zoneSet[9];
    Core().GetZoneIntermediates(UBYTE(z), zoneSet);
    for (cNetObject* object : zoneSet) {
      EXPECT_EQ(object != nullptr, zone) << z;
      ExpectTargetsExist(object, "zone");
    }
  }
  for (int i = 0; i < n; ++i) {
    // Slot 0 is kept for the stereo image intermediate, which exists only when the pair is stereo.
    // Slots 1 to 9 are filled for every mono input.
    cNetObject* inputSet[10];
    Core().GetInputIntermediates(UBYTE(i), inputSet);
    EXPECT_EQ(inputSet[0], nullptr) << "no stereo image intermediate on a mono input";
    for (int k = 1; k < 10; ++k) {
      EXPECT_NE(inputSet[k], nullptr) << i << " " << k;
      ExpectTargetsExist(inputSet[k], "input");
    }
  }

  // Links made at build, once the system builder has worked through its queue.
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  cNetObject* sources = Object("Metering Sources");
  cNetObject* repeater = Object("Metering Repeater");
  // In these five links the repeater's parameter number is one lower than the source's, for
  // example 4103 feeds 4102. A shift on either side would break the whole row of links.
  for (auto link : std::vector<std::pair<int, int>>{{4097, 4096}, {4098, 4097}, {4099, 4098}, {4103, 4102}, {4104, 4103}})
    EXPECT_TRUE(Informs(sources, link.first, repeater, link.second)) << link.first;
  // Checking the last mix covers the far end of the range. For n = 16, mixer parameter 28879
  // informs repeater parameter 5606; for n = 64 it is 28927 and 5654.
  EXPECT_TRUE(Informs(Object("Mixer"), 28864 + n - 1, repeater, 5591 + n - 1));
  EXPECT_TRUE(Informs(Object("Unit Scene Manager"), 4096, Core().GetSourceSelector(UBYTE(n - 1)), 4161));
  EXPECT_TRUE(Informs(Object(Format("Insert, Zone %02d", size.mDefaultZones)), 4097,
                      Object(Format("Insert, Zone Channel %02d - Intermediate", size.mDefaultZones)), 4097));
  EXPECT_EQ(StaleInformEntries(), 0);

  // What the DSP layer received while the graph was built: nothing lost.
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p)
    EXPECT_EQ(mUnit->mBoard->GetFDSPDriver()->GetCounters(eFPGAProcessors(p)).mLost, 0u) << "processor " << p;
  // Presence flags given to the link status driver once at build.
  EXPECT_FALSE(mUnit->mBoard->GetLinkStatusDriver()->GetPortBPresence());
  EXPECT_FALSE(mUnit->mBoard->GetLinkStatusDriver()->GetExpanderPresence());
  // The object count goes into the test report and onto the console for information. No
  // expectation depends on it, so adding objects to the graph does not fail the test.
  RecordProperty("objects", CountObjects() - before);
  std::printf("[ objects ] %s: %d registered objects\n", size.mLabel, CountObjects() - before);
}

TEST_P(AudioCoreSizeTest, TickPollsEveryDriver) {
  const sUnitSize size = GetParam();
  Build(size.mType, size.mDefaultZones);
  // The static_cast relies on the test board supplying the simulated metering driver. With any
  // other driver behind the pointer, reading the tick count would be undefined behaviour.
  auto* meters = static_cast<cSimulatedMeteringDriver*>(Core().GetMeteringDriver());
  const ULONG appliedBefore = mUnit->mBoard->GetLinkStatusDriver()->GetApplyCount();
  mUnit->Tick(3);
  EXPECT_EQ(meters->GetTickCount(), 3u);
  // The link status driver applies its state once over the three ticks while the metering driver
  // runs on each of them, so the two counters are expected to move by 1 and by 3.
  EXPECT_EQ(mUnit->mBoard->GetLinkStatusDriver()->GetApplyCount(), appliedBefore + 1);
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p)
    EXPECT_EQ(mUnit->mBoard->GetFDSPDriver()->GetQueuedCount(eFPGAProcessors(p)), 0u) << "processor " << p;
  // The preamplifier frame went out on the tick.
  bool pending = true;
  // GetFrame reports through its second argument whether a frame is still waiting. The flag starts
  // as true, so the check passes only if the call really clears it.
  UBYTE frame[cUnitMicPreInputDriver::FRAME_LENGTH];
  mUnit->mMicPre->GetFrame(frame, pending);
  EXPECT_FALSE(pending);
}

// The size label becomes part of the test name, so each label has to be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Units, AudioCoreSizeTest, ::testing::ValuesIn(UnitSizes()),
                         [](const ::testing::TestParamInfo<sUnitSize>& info) { return std::string(info.param.mLabel); });

TEST_F(AudioCoreTest, MixNumberingWithCrossoversAndUnusedMixes) {
  struct sCase {
    UBYTE mZones;
    std::function<void(cMixerConfiguration&)> mConfigure;
    std::vector<std::string> mPresent;
    std::vector<std::string> mAbsent;
  };
  const std::vector<sCase> cases = {
      {16, nullptr, {"Insert, Zone 16"}, {"Insert, Unused Mix 16", "Insert, Unused Mix 01"}},
      {0, nullptr, {"Insert, Unused Mix 01", "Insert, Unused Mix 16"}, {"Insert, Zone 01"}},
      {4,
       [](cMixerConfiguration& c) {
         // Zones are given from 0, so zone 02 gets three ways and zone 04 gets two. Mixes 0 to 3
         // are the four zones, the ways take the next 3 + 2 = 5, and the first unused mix is 4 + 5
         // = 9, named Unused Mix 10. In a way's name the last number is the count of ways, so "Way
         // 04 - 03" must not exist.
         c.SetXOverWays(1, 3);
         c.SetXOverWays(3, 2);
       },
       {"Insert, XOver Zone 02 Way 03 - 03", "Limiter, XOver Zone 04 Way 02 - 02", "XOver 02 - Intermediate",
        "XOver 04 - Intermediate", "AllPass, XOver 04 Way 02 - Intermediate", "Insert, Unused Mix 10",
        "Insert, Unused Mix 16"},
       {"Insert, Unused Mix 09", "XOver 01 - Intermediate", "Insert, XOver Zone 02 Way 04 - 03"}},
  };
  for (const sCase& c : cases) {
    Build(ZMX_16_QUENDLE, c.mZones, c.mConfigure);
    for (const std::string& name : c.mPresent) EXPECT_TRUE(Exists(name)) << name;
    for (const std::string& name : c.mAbsent) EXPECT_FALSE(Exists(name)) << name;
    if (c.mConfigure) {
      // Ways of zone 2 are mixes 4..6, of zone 4 mixes 7..8; their slots stay empty.
      for (int k = 4; k <= 8; ++k) EXPECT_EQ(Core().GetMixChannel(UBYTE(k)), nullptr) << k;
      // The arguments are zone and way, both from 0. Way 2 of zone 1 is mix 4 + 2 = 6, and the
      // first way of zone 3 comes after all three of those, at 4 + 3 = 7.
      EXPECT_EQ(Core().GetXOverMixChannel(1, 2)->GetMix(), 6);
      EXPECT_EQ(Core().GetXOverMixChannel(3, 0)->GetMix(), 7);
      // Past the ways, the slot index and the mix number agree again: slot 9 holds the first
      // unused mix.
      EXPECT_EQ(Core().GetMixChannel(9)->GetMix(), 9);
      for (int kind = 0; kind < 5; ++kind) ExpectTargetsExist(Core().GetXOverWayIntermediate(3, 1, kind), "way");
    }
    // The unit must be gone before the next Build, which would otherwise construct its successor
    // beside it under the same names.
    mUnit.reset();
  }
}

TEST_F(AudioCoreTest, IntermediateNamesAndTargets) {
  Build(ZMX_16_QUENDLE, 4);
  struct sRow {
    const char* mName;
    const char* mTarget;
  };
  // Row k is compared with set[order[k]], so the rows can follow the processing blocks while the
  // order list records where the core puts each one. In the input set, row 0 is the parametric EQ
  // and sits in slot 5.
  auto check = [&](cNetObject* const* set, const std::vector<sRow>& rows, const std::vector<int>& order) {
    for (size_t k = 0; k < rows.size(); ++k) {
      cNetObject* object = set[order[k]];
      // A failed ASSERT inside a lambda returns from the lambda only. The remaining rows of this
      // set are skipped, but the test goes on with the next set.
      ASSERT_NE(object, nullptr) << rows[k].mName;
      EXPECT_STREQ(object->GetName(), rows[k].mName);
      std::string target = rows[k].mTarget;
      if (auto* standIn = dynamic_cast<cBlockIntermediateStandIn*>(object)) target = standIn->GetFirstDSPObject();
      if (auto* intermediate = dynamic_cast<cBlockIntermediate*>(object)) target = intermediate->GetFirstDSPObject();
      EXPECT_EQ(target, rows[k].mTarget) << rows[k].mName;
      EXPECT_TRUE(Exists(target)) << target;
    }
  };
  cNetObject* input[10];
  // Index 4 is input channel 05 in the names, and index 2 below is zone 03.
  Core().GetInputIntermediates(4, input);
  check(input,
        {{"Parametric EQ, Input Channel 05 - Intermediate", "Parametric EQ, Input Channel 05"},
         {"SCF Gate, Input Channel 05 - Intermediate", "SCF Gate, Input Channel 05"},
         {"Gate Input Channel 05 - Intermediate", "Gate Input Channel 05"},
         {"SC Select Gate, Input Channel 05 - Intermediate", "Gate side chain, Input Channel 05"},
         {"Compressor Input Channel 05 - Intermediate", "Compressor Input Channel 05"},
         {"SC Select Compressor, Input Channel 05 - Intermediate", "Compressor side chain, Input Channel 05"},
         {"Insert 1, Input Channel 05 - Intermediate", "Insert 1, Input Channel 05"},
         {"Insert 2, Input Channel 05 - Intermediate", "Insert 2, Input Channel 05"},
         {"Delay, Input Channel 05 - Intermediate", "Delay, Input Channel 05"}},
        {5, 1, 2, 7, 6, 8, 3, 4, 9});
  cNetObject* zone[9];
  Core().GetZoneIntermediates(2, zone);
  // The names are lookup keys and are compared letter for letter. Delay, Limiter and AllPass are
  // registered under "ZoneChannel" without a space and the others under "Zone Channel", so tidying
  // one name breaks whatever finds the object by it.
  check(zone,
        {{"Parametric EQ, Zone Channel 03 - Intermediate", "Parametric EQ, Zone 03"},
         {"Second Parametric EQ, Zone Channel 03 - Intermediate", "GEQ-PEQ, Zone 03"},
         {"GEQ, Zone Channel 03 - Intermediate", "GEQ, Zone 03"},
         {"Compressor, Zone Channel 03 - Intermediate", "Compressor, Zone 03"},
         {"SC Select Compressor, Zone Channel 03 - Intermediate", "Compressor side chain, Zone 03"},
         {"Delay, ZoneChannel 03 - Intermediate", "Mix Delay, Zone 03"},
         {"Limiter, ZoneChannel 03 - Intermediate", "Limiter, Zone 03"},
         {"Insert, Zone Channel 03 - Intermediate", "Insert, Zone 03"},
         {"AllPass, ZoneChannel 03 - Intermediate", "Allpass EQ, Zone 03"}},
        {0, 1, 2, 3, 4, 6, 7, 5, 8});
  // The insert intermediates are the inserts' own, linked both ways to their DSP object.
  EXPECT_TRUE(Informs(Object("Insert 2, Input Channel 05"), 4097, Object("Insert 2, Input Channel 05 - Intermediate"),
                      4097));
  EXPECT_TRUE(Informs(Object("Insert 2, Input Channel 05 - Intermediate"), 4097, Object("Insert 2, Input Channel 05"),
                      4097));
  auto* gate = dynamic_cast<cGateIntermediate*>(input[2]);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->GetNumberOfParameters(), 7u);
  EXPECT_TRUE(Informs(Object("Gate Input Channel 05"), 4097, gate, 4097));
  EXPECT_TRUE(Informs(gate, 4097, Object("Gate Input Channel 05"), 4097));
  auto* keyFilter = dynamic_cast<cSideChainPEQIntermediate*>(input[1]);
  ASSERT_NE(keyFilter, nullptr);
  EXPECT_EQ(keyFilter->GetNumberOfBands(), 2);
  // Counted from 4096, 18 parameters end at 4113, so the link checked on 4113 below is that of the
  // last one.
  EXPECT_EQ(keyFilter->GetNumberOfParameters(), 18u);
  EXPECT_TRUE(Informs(Object("SCF Gate, Input Channel 05"), 4099, keyFilter, 4099));
  EXPECT_TRUE(Informs(keyFilter, 4113, Object("SCF Gate, Input Channel 05"), 4113));
}

TEST_F(AudioCoreTest, StereoZonePairWithCrossover) {
  // Pair 0 is zones 01 and 02. Both get two ways, so that each way on the left has a partner on
  // the right for its intermediate to drive.
  Build(ZMX_32_BRINDEL, 8, [](cMixerConfiguration& c) {
    c.SetZonePairStereo(0, true);
    c.SetXOverWays(0, 2);
    c.SetXOverWays(1, 2);
  });
  EXPECT_TRUE(Exists("XOver 01 - Intermediate"));
  EXPECT_FALSE(Exists("XOver 02 - Intermediate"));
  // The arguments are zone, way and kind of block, where kind 0 is the second parametric EQ. The
  // single object names the left zone's way as its first target and the right zone's as its
  // second.
  auto* peq = dynamic_cast<cParametricEqIntermediate*>(Core().GetXOverWayIntermediate(0, 0, 0));
  ASSERT_NE(peq, nullptr);
  EXPECT_STREQ(peq->GetName(), "Second Parametric EQ,, XOver 01 Way 01 - Intermediate");
  EXPECT_EQ(peq->GetFirstDSPObject(), "GEQ-PEQ, XOver Zone 01 Way 01 - 02");
  EXPECT_EQ(peq->GetSecondDSPObject(), "GEQ-PEQ, XOver Zone 02 Way 01 - 02");
  EXPECT_EQ(peq->GetNumberOfBands(), 8);
  EXPECT_EQ(peq->GetNumberOfParameters(), 62u);
  EXPECT_EQ(peq->GetFilterSetup().mRate, 96000.0);
  // Comparing doubles for equality is exact here: 1.0 / 96000.0 is the same division on both
  // sides, and 268435456 is 2 to the power 28, which a double holds without rounding.
  EXPECT_EQ(peq->GetFilterSetup().mPeriod, 1.0 / 96000.0);
  EXPECT_EQ(peq->GetFilterSetup().mMultiplier, 268435456.0);
  EXPECT_EQ(peq->GetFilterSetup().mScale, 1.0);
  EXPECT_TRUE(peq->IsFullRange());
  EXPECT_FALSE(peq->GetFilterSetup().mWidthMode);
  // The stereo zone set: named with the left zone, linked to both zones.
  cNetObject* set[9];
  Core().GetZoneIntermediates(0, set);
  EXPECT_STREQ(set[6]->GetName(), "Delay, ZoneChannel 01 - Intermediate");
  auto* delay = dynamic_cast<cDelayIntermediate*>(set[6]);
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->GetSecondDSPObject(), "Mix Delay, Zone 02");
  // The right zone of a stereo pair has no intermediates of its own, so its nine slots are null.
  // Code that walks the zones has to expect this even for a zone in use.
  Core().GetZoneIntermediates(1, set);
  for (cNetObject* object : set) EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(Informs(Object("Insert, Zone Channel 01 - Intermediate"), 4097, Object("Insert, Zone 02"), 4097));
}

TEST_F(AudioCoreTest, InputPairStereoAndBack) {
  Build(ZMX_16_QUENDLE, 16);
  // Looks for the link from channel 01 to channel 02 on the same parameter, so the direction
  // matters: only the left attenuator passes its changes on.
  auto dattenLinked = [&](int p) {
    return Informs(Object("Digital Attenuator Input Channel 01"), p, Object("Digital Attenuator Input Channel 02"), p);
  };
  {
    cSyscallLocker lock;
    // The hook receives only the pair number, so the new stereo state has to be in the
    // configuration before the call. One lock covers both steps, so nobody sees the setting
    // changed and the graph not yet rebuilt.
    mUnit->mConfiguration->SetInputPairStereo(0, true);
    Core().InputStereoChanged(0);
  }
  // The hook leaves the new links to the system builder, so they are checked only after Drain,
  // once the locked block has ended.
  Drain();
  cNetObject* set[10];
  Core().GetInputIntermediates(1, set);
  for (cNetObject* object : set) EXPECT_EQ(object, nullptr);
  Core().GetInputIntermediates(0, set);
  ASSERT_NE(set[0], nullptr);
  EXPECT_STREQ(set[0]->GetName(), "Stereo Image Input Channel 01 - Intermediate");
  ASSERT_NE(dynamic_cast<cGateIntermediate*>(set[2]), nullptr);
  EXPECT_EQ(dynamic_cast<cGateIntermediate*>(set[2])->GetSecondDSPObject(), "Gate Input Channel 02");
  EXPECT_TRUE(Informs(set[2], 4097, Object("Gate Input Channel 02"), 4097));
  for (int p = 4096; p <= 4099; ++p) EXPECT_TRUE(dattenLinked(p)) << p;
  EXPECT_FALSE(Informs(Object("Digital Attenuator Input Channel 02"), 4096,
                       Object("Digital Attenuator Input Channel 01"), 4096))
      << "one way only";

  {
    cSyscallLocker lock;
    mUnit->mConfiguration->SetInputPairStereo(0, false);
    Core().InputStereoChanged(0);
  }
  Drain();
  // Going back to mono has to remove the attenuator links. If one were left, moving channel 01
  // would still move channel 02 although each has its own intermediates again.
  for (int p = 4096; p <= 4099; ++p) EXPECT_FALSE(dattenLinked(p)) << p;
  Core().GetInputIntermediates(1, set);
  EXPECT_STREQ(set[5]->GetName(), "Parametric EQ, Input Channel 02 - Intermediate");
  EXPECT_EQ(set[0], nullptr);
  EXPECT_EQ(StaleInformEntries(), 0);
}

TEST_F(AudioCoreTest, StereoZonePairGraphicEQCopiesTheFirstZone) {
  Build(ZMX_32_BRINDEL, 8, [](cMixerConfiguration& c) { c.SetZonePairStereo(0, true); });
  RunBuilder();
  auto* intermediate = dynamic_cast<cGraphicEqIntermediate*>(Object("GEQ, Zone Channel 01 - Intermediate"));
  ASSERT_NE(intermediate, nullptr);
  EXPECT_EQ(intermediate->GetSecondDSPObject(), "GEQ, Zone 02");
  cGraphicEQDriver* left = Core().GetMixChannel(0)->GetGraphicEQDriver();
  cGraphicEQDriver* right = Core().GetMixChannel(1)->GetGraphicEQDriver();
  // Only the intermediate receives the fader values. The right zone's equaliser can therefore
  // match the left one only if the intermediate passes everything on to both targets.
  Send(intermediate, 4129 + 10, Code(3072));
  Send(intermediate, 4129 + 11, Code(-1536));
  mUnit->Tick(2);
  // Band 9 is sent nothing itself, yet its first word must have changed. This makes sure that the
  // comparison below covers words recalculated because of a neighbouring fader, and not just bands
  // at rest.
  EXPECT_NE(left->GetGraphicEQ()->GetBand(9).mWords[0], 0x10000008u) << "a corrected neighbour";
  for (UBYTE b = 0; b < 28; ++b) {
    const cGraphicEQUnit::sBand l = left->GetGraphicEQ()->GetBand(b), r = right->GetGraphicEQ()->GetBand(b);
    EXPECT_EQ(r.mFader, l.mFader) << int(b);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(r.mWords[k], l.mWords[k]) << int(b);
      // Each band takes five words, so word k of band b is at base + 5 * b + k, and band 27 ends
      // at base + 139. Reading the processor memory shows that the words were really written,
      // beyond what the driver holds.
      EXPECT_EQ(right->GetProcessor()->ReadCoefficientMemory(UWORD(right->GetCoefficientBase() + 5 * b + k)),
                left->GetProcessor()->ReadCoefficientMemory(UWORD(left->GetCoefficientBase() + 5 * b + k)))
          << int(b);
    }
  }
}

TEST_F(AudioCoreTest, ZonePairStereoRelinksWithoutNewMixChannels) {
  Build(ZMX_16_QUENDLE, 8, [](cMixerConfiguration& c) {
    c.SetXOverWays(2, 2);
    c.SetXOverWays(3, 2);
  });
  // These pointers are kept only to compare addresses after the relink. A stereo change replaces
  // intermediates and links but must leave the mix channels where they are.
  cMixChannel* left = Core().GetMixChannel(2);
  cMixChannel* way = Core().GetXOverMixChannel(3, 1);
  {
    cSyscallLocker lock;
    // Pair p covers zones 2p and 2p + 1, so pair 1 is zones 03 and 04 in the names. While it is
    // stereo, only the objects named after zone 03 remain.
    mUnit->mConfiguration->SetZonePairStereo(1, true);
    Core().ZoneStereoChanged(1);
  }
  Drain();
  EXPECT_EQ(Core().GetMixChannel(2), left);
  EXPECT_EQ(Core().GetXOverMixChannel(3, 1), way);
  EXPECT_TRUE(Exists("XOver 03 - Intermediate"));
  EXPECT_FALSE(Exists("XOver 04 - Intermediate"));
  EXPECT_FALSE(Exists("Insert, Zone Channel 04 - Intermediate"));
  {
    cSyscallLocker lock;
    mUnit->mConfiguration->SetZonePairStereo(1, false);
    Core().ZoneStereoChanged(1);
  }
  Drain();
  EXPECT_TRUE(Exists("XOver 04 - Intermediate"));
  EXPECT_TRUE(Exists("Insert, Zone Channel 04 - Intermediate"));
  EXPECT_TRUE(Informs(Object("Insert, Zone 04"), 4096, Object("Insert, Zone Channel 04 - Intermediate"), 4096));
  EXPECT_EQ(StaleInformEntries(), 0);
}

TEST_F(AudioCoreTest, ConfigurationChangeRebuildsTheZoneSideInPlace) {
  Build(ZMX_16_QUENDLE, 16);
  cNonVolatileStorageManager& storage = *mStorage;
  // The zone side is rebuilt from this point in storage. Objects allocated after the graph keep
  // their place, so the rebuild must not move the next free address.
  UBYTE* rewind = Core().GetStorageRewindPoint();
  ASSERT_NE(rewind, nullptr);
  UBYTE* next = storage.GetNextFreeAddress();
  mUnit->ChangeConfiguration([](cMixerConfiguration& c) {
    // Six zones take mixes 0 to 5 and the four ways of zone 01 take 6 to 9, so the first unused
    // mix is 10, named Unused Mix 11. The total is still 6 + 4 + 6 = 16 mix channels, as with the
    // 16 zones before.
    c.SetZonesInUse(6);
    c.SetXOverWays(0, 4);
  });
  Drain();
  EXPECT_EQ(storage.GetNextFreeAddress(), next) << "storage after the graph is not disturbed";
  EXPECT_EQ(Core().GetStorageRewindPoint(), rewind);
  // The rebuilt mix channels fill exactly the region the first ones did.
  EXPECT_EQ(Core().GetZoneSideStorageEnd(), Core().GetZoneSideStorageEndAtBuild());
  EXPECT_FALSE(Exists("Insert, Zone 07"));
  EXPECT_TRUE(Exists("Insert, XOver Zone 01 Way 04 - 04"));
  EXPECT_TRUE(Exists("Insert, Unused Mix 11"));
  EXPECT_FALSE(Exists("Insert, Unused Mix 10"));
  EXPECT_TRUE(Informs(Object("Insert, Zone 06"), 4096, Object("Insert, Zone Channel 06 - Intermediate"), 4096));
  // Local outputs 0-11 play zone outputs 0-11 by default: the re-patch silences those
  // of the zones gone.
  const cChannelMapper* mapper = Core().GetChannelMapper();
  EXPECT_FALSE(mapper->GetChannelMapEntry(5).mSilent);
  // In the channel map, zone output z is element 256 + z, so local output 5 still plays zone 06,
  // the last one left.
  EXPECT_EQ(mapper->GetChannelMapEntry(5).mElement, 256 + 5);
  EXPECT_TRUE(mapper->GetChannelMapEntry(6).mSilent) << "zone 7 is gone";
  EXPECT_EQ(StaleInformEntries(), 0);
  Core().CurrentSettingsRestoredAfterMixerConfigChanged();
}

TEST_F(AudioCoreTest, ChangeRightAfterStartFailsQueuedLinksCleanly) {
  // The builder still holds the start-up links when the zone side goes.
  Build(ZMX_64_VOSKER, 52, nullptr, 63, false);
  // The test means something only if links are still waiting, so it stops here when the queue has
  // already been worked off.
  ASSERT_GT(gSystemBuilder->GetQueuedCount(), 1000u);
  // Started after Build, so the capture holds only traces from the change and the drain that
  // follows it.
  cTraceCapture capture;
  mUnit->ChangeConfiguration([](cMixerConfiguration& c) { c.SetZonesInUse(8); });
  Drain();
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  EXPECT_FALSE(gSystemBuilder->IsBusy());
  // Zone 09 is the first zone that no longer exists after the cut to 8. Either end of its queued
  // insert link may be the one reported missing, so both texts are accepted.
  EXPECT_TRUE(capture.Contains("Can't find = \"Insert, Zone Channel 09 - Intermediate\"") ||
              capture.Contains("Can't find = \"Insert, Zone 09\""));
  EXPECT_EQ(StaleInformEntries(), 0);
  // The rebuilt objects are linked as they would be after a quiet start.
  for (int z = 1; z <= 8; ++z)
    EXPECT_TRUE(Informs(Object(Format("Insert, Zone %02d", z)), 4098,
                        Object(Format("Insert, Zone Channel %02d - Intermediate", z)), 4098))
        << z;
  EXPECT_TRUE(Informs(Object("Mixer"), 28864 + 63, Object("Metering Repeater"), 5591 + 63));
}

// Whatever point of its work the system builder has reached when an object it found goes,
// the link fails cleanly: no inform list is left naming the destroyed object.
TEST(SystemBuilderAndDestroyedObjects, NoLinkToAGoneObjectAtAnyPoint) {
  // Each pass builds a fresh router and pair of objects and lets the destination go one message
  // later than the pass before. The 40 passes thereby step the moment of destruction through the
  // builder's work on the four links.
  for (int delay = 0; delay < 40; ++delay) {
    cRouterAndStorage router;
    std::unique_ptr<cRecordingObject> source(new cRecordingObject("Link Source", 4));
    std::unique_ptr<cRecordingObject> destination(new cRecordingObject("Link Destination", 4));
    // The handle is saved now because the object no longer exists when the inform lists are
    // searched for it.
    const VX_NET_DATA_SCALE gone = destination->GetHandle();
    int countdown = delay;
    sObjectHooks hooks;
    hooks.mOnMessage = [&](cRecordingObject& self, cVIDurMessage&) {
      // The hook posts its own message again, which puts it behind other waiting work and lets the
      // builder advance. With delay = 3 the first three messages are reposted and the fourth
      // destroys the destination; with delay = 0 the first one does.
      if (countdown-- > 0) {
        gRegistryRouter->PostLocalMessage(MakeMessage(LOCAL_CONNECTION_ID, self.GetHandle(), 0, 300));
        return;
      }
      // Destruction and clearing of the cache happen under one lock. Between the two, the
      // builder's cache could still hold a pointer to the destroyed object.
      cSyscallLocker lock;
      destination.reset();
      if (gSystemBuilder) gSystemBuilder->ClearObjectCache(INVALID_CONNECTION_ID);
    };
    cRecordingObject hook("Link Hook", 0, false, false, nullptr, &hooks);
    for (VX_NET_DATA_SCALE p = 4096; p < 4100; ++p) {
      sParameterLinkingCommand command;
      command.SetSourcePath("Link Source");
      command.SetDestinationPath("Link Destination");
      command.mSourceParameter = p;
      command.mDestinationParameter = p;
      // The second argument alternates, true for 4096 and 4098 and false for the other two, so
      // both ways of adding a link meet the destruction.
      gSystemBuilder->AddLinkCommandToList(command, p % 2 == 0);
    }
    Post(MakeMessage(LOCAL_CONNECTION_ID, hook.GetHandle(), 0, 300));
    Drain();
    EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u) << delay;
    EXPECT_FALSE(gSystemBuilder->IsBusy()) << delay;
    cSyscallLocker lock;
    // The links were made on parameters 4096 to 4099, which are the inform lists with index 0 to
    // 3.
    for (VX_NET_DATA_SCALE p = 0; p < 4; ++p)
      for (const sInformListEntry* e = source->GetInformList(p); e; e = e->mNext)
        EXPECT_NE(e->mHandle, gone) << "delay " << delay << " parameter " << p;
  }
}

TEST_F(AudioCoreTest, TicksRunWhileHooksRebuild) {
  Build(ZMX_32_BRINDEL, 26);
  std::atomic<bool> stop(false);
  std::atomic<int> ticks(0);
  // The tick runs on its own thread with no lock taken here, so that ticks fall at arbitrary
  // points of the rebuilds in the main thread. The stop flag and the counter are atomic because
  // both threads use them.
  std::thread tickThread([&] {
    while (!stop.load()) {
      Core().TickEvent();
      ++ticks;
      QThread::usleep(200);
    }
  });
  for (int round = 0; round < 4; ++round) {
    mUnit->ChangeConfiguration([round](cMixerConfiguration& c) {
      // Even rounds go to 10 zones with a two-way crossover on zone 02, odd rounds back to 26
      // zones with none, so each round destroys and creates zone objects instead of repeating the
      // same layout.
      c.SetZonesInUse(UBYTE(round % 2 ? 26 : 10));
      c.SetXOverWays(1, UBYTE(round % 2 ? 0 : 2));
    });
    {
      cSyscallLocker lock;
      // Each round makes another input pair stereo and leaves it so, while zone pair 2 switches on
      // in even rounds and off in odd ones.
      mUnit->mConfiguration->SetInputPairStereo(UBYTE(round), true);
      Core().InputStereoChanged(UBYTE(round));
      mUnit->mConfiguration->SetZonePairStereo(2, round % 2 == 0);
      Core().ZoneStereoChanged(2);
      Core().StereosChanged();
    }
    Drain();
    RouterTick();
  }
  while (ticks.load() < 20) QThread::usleep(200);
  stop.store(true);
  // The thread reaches the core through mUnit, so it has to be joined before the unit is
  // destroyed.
  tickThread.join();
  EXPECT_EQ(StaleInformEntries(), 0);
  mUnit.reset();  // destruction while no tick runs
}

TEST_F(AudioCoreTest, RecallFiltersReachTheirOwners) {
  Build(ZMX_16_QUENDLE, 8, [](cMixerConfiguration& c) {
    c.SetInputPairStereo(1, true);
    c.SetZonePairStereo(1, true);
    c.SetXOverWays(2, 2);
    c.SetXOverWays(3, 2);
  });
  // Level controls start safe: the right one of the pair is cleared to show it keeps its own.
  {
    cSyscallLocker lock;
    Core().GetXOverLevelControl(3)->SetRecallFilter(false);
  }
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> filters(new cUnitSceneSafesOrRecallFilter());
  // Everything is cleared first, so any filter found set later must come from one of the
  // assignments below.
  filters->Clear();
  filters->mInputs[2].mName = true;       // first of a stereo pair: also input 3
  // Set to false on purpose: input 3 must still end up true, because the first channel of a stereo
  // pair decides for both.
  filters->mInputs[3].mName = false;
  filters->mInputs[5].mName = true;
  filters->mZones[2].mName = true;        // first of a stereo pair: also zone 3
  filters->mZones[2].mSourceSelect = true;
  // Of the flags for zone 2, the name and the source selection are carried over to zone 3, but the
  // crossover flag reaches the level control of zone 2 only.
  filters->mZones[2].mCrossover = true;
  filters->mGroups[31].mName = true;
  filters->mIPControllers.mKP1[3] = true;
  filters->mGPIOControllers[7].mOutputs[2] = true;
  filters->mOther.mRoomDividers = true;
  filters->mOther.mAutoMicMixer = true;
  filters->mOther.mOutputPolarity = true;
  filters->mChannelMapper.mOutputPatching = true;
  filters->mANC.mZones[40] = true;
  // This unit has no echo canceller controller, so SetRecallFilters has to pass over this flag
  // without an object to give it to.
  filters->mExpanderAEC.mChannels[0] = true;
  Core().SetRecallFilters(*filters);
  cNameColourManager* inputs = Core().GetInputNameColourManager();
  EXPECT_TRUE(inputs->GetChannelRecallFilter(2));
  EXPECT_TRUE(inputs->GetChannelRecallFilter(3));
  EXPECT_TRUE(inputs->GetChannelRecallFilter(5));
  // Input 4 lies just past the pair of inputs 2 and 3, which shows that the copying stops at the
  // pair.
  EXPECT_FALSE(inputs->GetChannelRecallFilter(4));
  EXPECT_TRUE(Core().GetZoneNameColourManager()->GetChannelRecallFilter(3));
  EXPECT_EQ(Core().GetSourceSelector(2)->GetSceneSafe(), 1);
  EXPECT_EQ(Core().GetSourceSelector(3)->GetSceneSafe(), 1);
  EXPECT_EQ(Core().GetSourceSelector(4)->GetSceneSafe(), 0);
  EXPECT_TRUE(Core().GetXOverLevelControl(2)->GetRecallFilter());
  EXPECT_FALSE(Core().GetXOverLevelControl(3)->GetRecallFilter()) << "the pair's right control keeps its own";
  EXPECT_TRUE(Core().GetGroupNameColourManager()->GetChannelRecallFilter(31));
  EXPECT_TRUE(Core().GetIPControllerHolder()->GetRecallFilter().mKP1[3]);
  EXPECT_TRUE(Core().GetIPControllerHolder()->GetGPIORecallFilter(7).mOutputs[2]);
  EXPECT_FALSE(Core().GetIPControllerHolder()->GetGPIORecallFilter(6).mOutputs[2]);
  EXPECT_TRUE(Core().GetRoomCombiner()->GetDividersRecallFilter());
  EXPECT_TRUE(Core().GetAutoMicMixer()->GetRecallFilter());
  EXPECT_TRUE(Core().GetAmbientNoiseCompensator(40)->GetRecallFilter());
  EXPECT_TRUE(Core().GetChannelMapper()->GetRecallFilter().mOutputPatching);
  EXPECT_FALSE(Core().GetChannelMapper()->GetRecallFilter().mInputSources);
  EXPECT_TRUE(Core().GetChannelMapper()->GetOutputPolarity()->GetRecallFilter());
  EXPECT_EQ(Core().GetAECController(), nullptr);
}

TEST_F(AudioCoreTest, EchoCancellerModule) {
  Build(ZMX_64_VOSKER, 52, nullptr, 1);
  EXPECT_TRUE(mUnit->mBoard->GetLinkStatusDriver()->GetExpanderPresence());
  // The presence flag is already set, but the controller does not exist until
  // CreateExpansionModuleObjects is called. A caller must allow for a null GetAECController() in
  // between.
  EXPECT_FALSE(Exists("AEC Controller"));
  {
    cSyscallLocker lock;
    Core().CreateExpansionModuleObjects();
    Core().CreateExpansionModuleObjects();  // once only
  }
  ASSERT_NE(Core().GetAECController(), nullptr);
  EXPECT_TRUE(Exists("AEC Controller"));
  Subscribe(Object("Metering Sources"), 4104);
  mUnit->Tick();
  // One tick has to give exactly one message on parameter 4104.
  EXPECT_EQ(Received(4104).size(), 1u);
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> filters(new cUnitSceneSafesOrRecallFilter());
  filters->Clear();
  filters->mExpanderAEC.mChannels[11] = true;
  filters->mExpanderFBA.mChannels[7] = true;
  Core().SetRecallFilters(*filters);
  EXPECT_TRUE(Core().GetAECController()->GetAECRecallFilter(11));
  EXPECT_TRUE(Core().GetAECController()->GetFBARecallFilter(7));
  Core().ResetFBAChannel(3);
}

TEST_F(AudioCoreTest, PortBFailureIsTracedAndTheGraphBuilt) {
  cTraceCapture capture;
  // A Waves card whose FPGA does not load.
  sSimulatedOptionCardSettings card;
  card.mCardId = 33;
  card.mLoaderFails = true;
  // The unit is constructed directly because Build has no way to pass the function that sets up
  // the board. The capture above starts first, as the failure is traced during construction.
  mUnit.reset(new cUnitUnderTest(*mStorage, ZMX_16_QUENDLE, 16, nullptr, 63,
                                 [&](cSimulatedBoard& board) { board.GetOptionCardSlot()->Configure(card); }));
  Drain();
  EXPECT_TRUE(capture.Contains("FPGA Programming failed"));
  EXPECT_TRUE(capture.Contains("I/O Port H/W failed = 4"));
  EXPECT_TRUE(Exists("Room Combiner"));
  // The port B link driver exists whatever the card, idle without an Orvix card.
  const cPortBPlusTerrixDriver* zozer = Core().GetPortBTerrixDriver();
  EXPECT_STREQ(zozer->GetObjectName(), "Port B Plus Terrix Option Card");
  EXPECT_EQ(zozer->GetOrvixCard(), nullptr);
  for (const char* name : {"Port B Plus Terrix Option Card", "Port B Analogue Input, Number 01",
                           "Port B Analogue Input, Number 128", "Port B Digital Input, Number 64",
                           "Port B Digital Output, Number 01"})
    EXPECT_TRUE(Exists(name)) << name;
  EXPECT_EQ(Core().GetPortBManager()->GetChipSelect(0), SPI_CS_5);
  EXPECT_EQ(Core().GetPortBManager()->GetOptionCardId(), 33);
  // The card's object comes with the others.
  EXPECT_FALSE(Exists("Port B Waves3"));
  {
    cSyscallLocker lock;
    // Calling CreateNetObjects by hand is what registers the card's own object; the check just
    // before shows that building the unit did not.
    Core().CreateNetObjects(*mStorage);
  }
  EXPECT_TRUE(Exists("Port B Waves3"));
}

// The board's router driver: the sequence at start, the patches and trims at the next
// tick (the 64-channel unit's audio core writes them as its last start-up step), and a
// polarity change of one output as one map entry.
TEST_F(AudioCoreTest, ChannelMapperReachesTheBoardRouter) {
  struct sCase {
    eZMXUnitType mType;
    UBYTE mZones;
    ULONG mSequence;
    bool mPatchedAtStartUp;
  } cases[] = {{ZMX_32_BRINDEL, 32, 2048, false}, {ZMX_64_VOSKER, 52, 3730, true}};
  for (const sCase& c : cases) {
    mUnit.reset();
    Build(c.mType, c.mZones);
    cSimulatedRouter* router = mUnit->mBoard->GetRouter();
    // Taken before the first tick, this count separates the map writes made at start from those
    // the tick adds. The 64-channel unit must have some already and add none, while the 32-channel
    // unit must add its patches on the tick.
    const ULONG mapWrites = router->GetWriteCount(cSimulatedRouter::WINDOW_MAP);
    EXPECT_EQ(router->GetWriteCount(cSimulatedRouter::WINDOW_SEQUENCE), c.mSequence);
    ASSERT_NE(Object("Channel Mapper"), nullptr);
    cNetObject* polarity = Object("Output Socket Polarity");
    ASSERT_NE(polarity, nullptr);
    mUnit->Tick();
    const ULONG patched = router->GetWriteCount(cSimulatedRouter::WINDOW_MAP);
    if (c.mPatchedAtStartUp) {
      EXPECT_GT(mapWrites, 0u);
      EXPECT_EQ(patched, mapWrites);
    } else {
      EXPECT_GT(patched, mapWrites);
    }
    EXPECT_EQ(router->GetWriteCount(cSimulatedRouter::WINDOW_COEFFICIENTS), 538u);
    Send(polarity, 4096 + 1, {1});
    mUnit->Tick();
    // One polarity change may cost one map write. Rewriting the whole patch would give the same
    // routing but fail here.
    EXPECT_EQ(router->GetWriteCount(cSimulatedRouter::WINDOW_MAP), patched + 1);
    bool written = false;
    ULONG word = 0;
    // The index is the local output number, 1, the same one addressed as 4096 + 1 above. Only the
    // low 12 bits of the word are compared.
    ASSERT_TRUE(router->Read(cSimulatedRouter::WINDOW_MAP, 1, written, word));
    EXPECT_EQ(word & 0xFFFu, 1u) << "local output 1 takes the negated unity entry";
  }
}

TEST_F(AudioCoreTest, MIDIRequestsReachTheRightObject) {
  Build(ZMX_16_QUENDLE, 4);
  ASSERT_NE(Core().GetUnitMIDIManager(), nullptr);
  cMIDIListener listener(Core().GetUnitMIDIManager());
  cMIDIListener* midi = &listener;
  // Expected bytes come from the manager's own conversion, so these checks cover routing and order
  // of the messages and not the conversion curve.
  auto byte = [](int gain) { return int(cUnitMIDIManager::MicPreGainToMIDIByte(SWORD(gain))); };
  cAnalogueInput* socket3 = mUnit->mMicPre->GetAnalogueInput(3);
  {
    cSyscallLocker lock;
    Core().MIDIInputMicPreGain(3, 40 * 256);
    Core().MIDIInputMicPrePad(3, false);
    Core().MIDIInputMicPrePP(3, true);
  }
  Drain();
  EXPECT_EQ(socket3->GetGain(), 40 * 256);
  EXPECT_TRUE(socket3->GetPhantomPower());
  {
    cSyscallLocker lock;
    // Setting the gain above may already have sent messages, so the listener is emptied before the
    // requests are counted.
    midi->Clear();
    Core().MIDIGetMicPreGain(3);
    Core().MIDIGetMicPrePP(3);
    Core().MIDIGetMicPreGain(12);   // fed from socket 4 (input i from socket i mod 8)
    Core().MIDIGetMicPreGain(200);  // no such input
    Core().NewMicPreGain(AUDIO_SOURCE_UNIT_ANALOGUE, 5, 1234);
    Core().NewMicPreGain(AUDIO_SOURCE_PORT_B, 5, 1234);
    Core().MIDISendInputTrim(2);
    Core().MIDISendInputTrim(40);
  }
  Drain();
  const auto gains = midi->NRPN(0, 25);
  // Inputs 3 and 12 answer one request each, input 200 stays silent, and the change on unit socket
  // 5 is reported for inputs 5 and 13. The port B change adds nothing, because no input is fed
  // from that port yet. That makes 1 + 1 + 2 = 4.
  ASSERT_EQ(gains.size(), 4u);
  EXPECT_EQ(gains[0][2], 3);
  EXPECT_EQ(gains[0][6], byte(40 * 256));
  EXPECT_EQ(gains[1][2], 12);
  EXPECT_EQ(gains[1][6], byte(mUnit->mMicPre->GetAnalogueInput(4)->GetGain()));
  EXPECT_EQ(gains[2][2], 5);
  EXPECT_EQ(gains[2][6], byte(1234));
  EXPECT_EQ(gains[3][2], 13) << "and every other input fed from socket 5";
  EXPECT_EQ(midi->NRPN(0, 27).size(), 1u);
  const auto trims = midi->NRPN(0, 24);
  ASSERT_EQ(trims.size(), 2u);
  EXPECT_EQ(trims[0][6], cUnitMIDIManager::CCTrimValueToMIDIByte(Core().GetInputChannel(2)->GetTrim()));
  EXPECT_EQ(trims[1][2], 40);
  // A trim request for a missing channel is answered, unlike the gain request for input 200, which
  // gets no reply.
  EXPECT_EQ(trims[1][6], 63) << "0 dB for a channel that does not exist";

  // Inputs fed from an option card or the expansion port: the port B driver owns its
  // sockets whatever the card, the 32-channel unit has no expansion-port driver;
  // preamplifier changes reach MIDI for every input fed from the socket.
  using nChannelMapperWire::SetEntry;
  cChannelMapper& mapper = *Core().GetChannelMapper();
  // Inputs 6 and 9 share card socket 3 while input 7 takes socket 3 of the expansion port, so
  // equal socket numbers have to be told apart by their source type.
  SetEntry(mapper, cChannelMapper::METHOD_INPUT_SOURCES, 6, AudioSource(AUDIO_SOURCE_PORT_B, 3));
  SetEntry(mapper, cChannelMapper::METHOD_INPUT_SOURCES, 7, AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 3));
  SetEntry(mapper, cChannelMapper::METHOD_INPUT_SOURCES, 9, AudioSource(AUDIO_SOURCE_PORT_B, 3));
  {
    cSyscallLocker lock;
    midi->Clear();
    Core().MIDIInputMicPreGain(6, 20 * 256);
    Core().MIDIGetMicPreGain(6);
    Core().MIDIGetMicPrePad(7);
    Core().NewMicPreGain(AUDIO_SOURCE_PORT_B, 3, -512);
  }
  Drain();
  // The gain set through input 6 reaches both inputs of the card socket, the request
  // answers it, the later change reaches both again; the expansion port has no driver.
  const auto fromCard = midi->NRPN(0, 25);
  ASSERT_EQ(fromCard.size(), 5u);
  const std::vector<std::pair<int, int>> expected = {
      {6, byte(20 * 256)}, {9, byte(20 * 256)}, {6, byte(20 * 256)}, {6, 0}, {9, 0}};
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(fromCard[k][2], expected[k].first) << k;
    EXPECT_EQ(fromCard[k][6], expected[k].second) << k << " (below 5 dB: the lowest byte)";
  }
  // NewMicPreGain only reports a change to MIDI. The -512 passed to it does not alter the socket,
  // which keeps the 20 * 256 set through input 6.
  EXPECT_EQ(Core().GetPortBTerrixDriver()->GetAnalogueInput(3)->GetGain(), 20 * 256);
  EXPECT_TRUE(midi->NRPN(0, 26).empty());
  EXPECT_EQ(mUnit->mMicPre->GetAnalogueInput(3)->GetGain(), 40 * 256) << "the unit's socket 3 untouched";

  // Source selectors through MIDI.
  std::vector<UBYTE> table(80, 0);
  table[0] = 1;
  table[3] = 3;
  table[4] = 1;
  table[7] = 4;
  // The selector needs its source table before source 1 can be chosen from it, so the table is
  // sent ahead of the MIDI call.
  Send(Core().GetSourceSelector(1), 4096, table);
  {
    cSyscallLocker lock;
    Core().MIDINewSourceSelectorSource(1, 1);
    Core().MIDIGetSourceSelectorSource(1);
    Core().MIDINewSourceSelectorSource(60, 0);  // no such selector
  }
  Drain();
  EXPECT_EQ(Core().GetSourceSelector(1)->GetSelectedSource(), 1);
  // The request for selector 60 must add no message, which is why the count is exact.
  ASSERT_EQ(midi->Sysex(8).size(), 2u) << "the new source, then the list";
  EXPECT_EQ(midi->Sysex(8)[0][11], 1);
  EXPECT_EQ(midi->Sysex(8)[1][12], 1) << "the list with source 1 selected";
  // The mixers report to the MIDI manager.
  Send(Object("Mixer"), 0x7000 + 1, Word(0x8000));
  EXPECT_FALSE(midi->NRPN(0, 23).empty());
}

TEST_F(AudioCoreTest, NamesAndColoursWithBounds) {
  Build(ZMX_16_QUENDLE, 4);
  EXPECT_STREQ(Core().GetInputChannelName(15), "Input 16");
  EXPECT_EQ(Core().GetInputChannelName(16), nullptr);
  EXPECT_STREQ(Core().GetZoneChannelName(3), "Zone 4");
  EXPECT_EQ(Core().GetZoneChannelName(5), nullptr);
  // The limit for zones is the number in use and not the size of the unit: with 4 zones, index 4
  // gives null although the unit has 16 mixes. Callers have to check for null before using a name.
  EXPECT_EQ(Core().GetZoneChannelName(4), nullptr);
  EXPECT_STREQ(Core().GetControlGroupChannelName(31), "Group 32");
  EXPECT_EQ(Core().GetControlGroupChannelName(32), nullptr);
  EXPECT_EQ(Core().GetInputChannelColour(0), 2);
  // For an index out of range the colour functions return 0 instead of signalling an error,
  // whereas the name functions return null.
  EXPECT_EQ(Core().GetInputChannelColour(16), 0);
  EXPECT_EQ(Core().GetZoneChannelColour(0), 4);
  EXPECT_EQ(Core().GetZoneChannelColour(4), 0);
  EXPECT_EQ(Core().GetControlGroupChannelColour(0), 1);
  EXPECT_EQ(Core().GetControlGroupChannelColour(32), 0);
}

TEST_F(AudioCoreTest, InsertsAndSideChainRefresh) {
  Build(ZMX_16_QUENDLE, 4, [](cMixerConfiguration& c) { c.SetXOverWays(0, 2); });
  {
    cSyscallLocker lock;
    // With 4 zones and 2 crossover ways, slot 6 is the first unused mix, 4 + 2 = 6. It holds a mix
    // channel, but the request is still ignored because it is not a zone.
    Core().AssignZoneInsert(6, true);  // not a zone in use: nothing
    Core().AssignZoneInsert(1, true);
    Core().AssignInputInsert2(0, true);
    // There is no input 99 on this unit. The call must do nothing, and the check that insert 1 of
    // input 0 stays unassigned shows that it did not land there.
    Core().AssignInputInsert1(99, true);
  }
  mUnit->Tick(5);
  EXPECT_TRUE(Core().GetMixChannel(1)->GetInsertDriver()->GetInsert()->IsAssigned());
  EXPECT_TRUE(Core().GetInputChannel(0)->GetInsert2Driver()->GetInsert()->IsAssigned());
  EXPECT_FALSE(Core().GetInputChannel(0)->GetInsert1Driver()->GetInsert()->IsAssigned());
  // The refresh reaches every mix slot and the crossover ways, which the slots between the
  // zones in use and the first unused mix do not hold.
  {
    cSyscallLocker lock;
    Core().StereosChanged();
  }
  EXPECT_TRUE(Exists("Compressor side chain, XOver Zone 01 Way 02 - 02"));
  EXPECT_TRUE(Exists("Compressor side chain, Unused Mix 16"));
}

}  // namespace
