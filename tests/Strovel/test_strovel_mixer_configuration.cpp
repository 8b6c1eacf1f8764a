// The mixer-configuration mirror: settled statuses fill the zone layout and the mix
// channel of every zone way, input pairs follow the unit, and new configurations go out
// in the unit's layout.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// The tests stand a recording object in for the unit and drive the mirror from both ends. Status
// and FromUnit push unit messages through the router into the mirror, whose getters are then
// checked. Sent flushes the router and returns what the mirror sent back. The mirror's layout
// changes only on a unit report, so tests of outgoing settings look at the recorded payload
// instead of the getters. The file tests reuse the same fixture and add a temporary folder for
// saved configurations.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
const int INPUTS = 16;
const int MIXES = 16;

class MixerConfigurationTest : public ::testing::Test {
 protected:
  // The recording object is made first because its handle goes into the mirror's inform list. It
  // is listed for P and P + 2, the two methods the mirror sends on; P + 1 and P + 3 come from the
  // unit.
  void SetUp() override {
    {
      cSyscallLocker lock;
      mUnit.reset(new cRecordingObject("Unit Mixer Configuration", 4));
    }
    mMirror = new cStrovelMixerConfigurationDiscovery(nullptr, "U1-SV MixerConfig Hub", QString(), INPUTS, MIXES);
    cSyscallLocker lock;
    for (VX_NET_DATA_SCALE m : {P, P + 2})
      mMirror->Hub()->AddObjectToInformList(LOCAL_CONNECTION_ID, mUnit->GetHandle(), m, m, 0, 0, false);
  }
  // The mirror goes before the unit object it informs, and the deferred deletes are run in between
  // so that nothing of it is left pending when the unit object is freed.
  void TearDown() override {
    sRegistryDeleter()(mMirror);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mUnit.reset();
  }
  // The message carries the unit object as its sender. Events are processed before returning, so
  // callers can check the mirror straight away.
  void FromUnit(VX_NET_DATA_SCALE method, const tBytes& payload) {
    mRouter.Send(mMirror->Hub(), method, payload, mUnit.get());
    QCoreApplication::processEvents();
  }
  // A 4097 status: zone count, ways, zone stereo pairs, mono subs, store now 0, settled.
  void Status(int zones, const std::vector<int>& ways, const std::vector<int>& stereo, bool settled = true) {
    tBytes payload{UBYTE(zones)};
    // Zones and pairs missing from the given lists are sent as 0, so the payload has its full
    // length of 1 + 16 + 8 + 8 + 1 + 1 = 35 bytes.
    for (int z = 0; z < MIXES; ++z) payload.push_back(UBYTE(z < int(ways.size()) ? ways[size_t(z)] : 0));
    for (int p = 0; p < MIXES / 2; ++p) payload.push_back(UBYTE(p < int(stereo.size()) ? stereo[size_t(p)] : 0));
    for (int p = 0; p < MIXES / 2; ++p) payload.push_back(0);
    payload.push_back(0);
    payload.push_back(settled ? 1 : 0);
    FromUnit(P + 1, payload);
  }
  // Nothing is cleared here, and messages below P are left out so that counts cover parameter
  // messages alone.
  std::vector<sRecordedMessage> Sent() {
    RouterTick();
    QCoreApplication::processEvents();
    Drain();
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : mUnit->Received())
      if (m.mMethod >= P) out.push_back(m);
    return out;
  }

  // Declared first so that it is built before the objects registered on it and destroyed after
  // them.
  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mUnit;
  cStrovelMixerConfigurationDiscovery* mMirror = nullptr;
};

TEST_F(MixerConfigurationTest, SettledStatusGivesTheMixChannelOfEveryZoneWay) {
  Status(4, {0, 0, 3, 2}, {}, false);
  EXPECT_EQ(mMirror->NumberOfZones(), 0) << "a status with settled 0 is ignored";

  Status(4, {0, 0, 3, 2}, {});
  EXPECT_EQ(mMirror->NumberOfZones(), 4);
  // Each of the 4 zones takes one mix channel first, 0 to 3, and the ways follow in zone order:
  // zone 2's three ways are 4 to 6, zone 3's two are 7 and 8.
  EXPECT_EQ(mMirror->MixChannelForZoneWay(2, 0), 4);
  EXPECT_EQ(mMirror->MixChannelForZoneWay(2, 2), 6);
  EXPECT_EQ(mMirror->MixChannelForZoneWay(3, 0), 7);
  EXPECT_EQ(mMirror->MixChannelForZoneWay(3, 1), 8);
  // MIXES is the answer for "no channel": way 3 is past zone 2's three ways, and zone 0 has no
  // ways.
  EXPECT_EQ(mMirror->MixChannelForZoneWay(2, 3), MIXES);
  EXPECT_EQ(mMirror->MixChannelForZoneWay(0, 0), MIXES);
  int zone = -1, way = -1;
  EXPECT_TRUE(mMirror->ZoneAndWayForMixChannel(8, &zone, &way));
  EXPECT_EQ(zone, 3);
  EXPECT_EQ(way, 1);
  EXPECT_FALSE(mMirror->ZoneAndWayForMixChannel(9, &zone, &way));
  EXPECT_FALSE(mMirror->ZoneAndWayForMixChannel(-1, nullptr, nullptr));
  // 16 mixes less 4 zones and 3 + 2 ways.
  EXPECT_EQ(mMirror->SpareMixChannels(), 7);

  // Zones 2 and 3 stereo: zone 3 counts with zone 2's ways, keeps its own count.
  Status(4, {0, 0, 3, 1}, {0, 1});
  EXPECT_TRUE(mMirror->ZoneIsStereoRight(3));
  EXPECT_FALSE(mMirror->ZoneIsStereoLeft(3));
  // Zone 2 still fills 4 to 6, so zone 3 starts at 7. Its own count of 1 leaves way 1 without a
  // channel and channel 8 without an owner.
  EXPECT_EQ(mMirror->MixChannelForZoneWay(3, 0), 7);
  EXPECT_EQ(mMirror->MixChannelForZoneWay(3, 1), MIXES);
  EXPECT_TRUE(mMirror->ZoneAndWayForMixChannel(7, &zone, &way));
  EXPECT_EQ(zone, 3);
  EXPECT_FALSE(mMirror->ZoneAndWayForMixChannel(8, &zone, &way));
}

TEST_F(MixerConfigurationTest, ShortStatusIsTracedAndIgnored) {
  cTraceCapture traces;
  FromUnit(P + 1, {4, 1, 1});
  EXPECT_EQ(mMirror->NumberOfZones(), 0);
  EXPECT_TRUE(traces.Contains("Mixer configuration status of 3 bytes ignored"));
}

TEST_F(MixerConfigurationTest, InputPairsFollowTheUnitAndGoOutInItsLayout) {
  // One byte for each input pair: byte 0 is inputs 0 and 1, byte 3 is inputs 6 and 7.
  FromUnit(P + 3, {1, 0, 0, 1, 0, 0, 0, 0});
  EXPECT_TRUE(mMirror->InputIsStereoLeft(0));
  EXPECT_TRUE(mMirror->InputIsStereoRight(7));
  EXPECT_FALSE(mMirror->InputIsStereoLeft(1));
  mMirror->SetInputStereoPairs({true, true});
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mMethod, P + 2);
  // The two pairs given are padded to the unit's 8.
  EXPECT_EQ(sent[0].mPayload, (tBytes{1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(mMirror->InputIsStereoLeft(2)) << "the mirror waits for the unit";
}

TEST_F(MixerConfigurationTest, SetZonesConfigClearsUnusedPairsAndSendsOnlyChanges) {
  Status(4, {0, 0, 0, 0}, {});
  QList<bool> stereo(MIXES / 2, false), subs(MIXES / 2, false);
  QList<int> ways(MIXES, 0);
  // This equals what the unit reported, so the call returns false and sends nothing.
  EXPECT_FALSE(mMirror->SetZonesConfig(4, stereo, ways, subs, false));
  EXPECT_TRUE(Sent().empty());

  stereo[0] = stereo[1] = true;
  subs[0] = subs[1] = true;
  ways[0] = 2;
  ways[2] = 3;
  // With 2 zones, just pair 0 is in use. Pair 1, its mono sub and the 3 ways of zone 2 must
  // therefore go out as 0.
  EXPECT_TRUE(mMirror->SetZonesConfig(2, stereo, ways, subs, false));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  tBytes expected{2, 2, 2};  // zone count, then zone 1 takes zone 0's ways
  expected.resize(1 + MIXES, 0);
  tBytes pairs(MIXES / 2, 0), monoSubs(MIXES / 2, 0);
  pairs[0] = 1;
  monoSubs[0] = 1;
  expected.insert(expected.end(), pairs.begin(), pairs.end());
  expected.insert(expected.end(), monoSubs.begin(), monoSubs.end());
  expected.push_back(0);
  EXPECT_EQ(sent[0].mPayload, expected);
  EXPECT_EQ(mMirror->NumberOfZones(), 4) << "stored lists wait for the settled report";
}

TEST_F(MixerConfigurationTest, CheckXOverChangeReportsTheShortfall) {
  Status(4, {}, {});
  bool changed = false;
  int shortfall = -1;
  EXPECT_FALSE(mMirror->CheckXOverChange(4, false, {0, 1, 2, 3}, &changed, &shortfall));
  EXPECT_TRUE(changed);
  // 4 zones plus 4 ways on each of the 4 listed zones need 20 channels, 4 more than the 16 mixes.
  EXPECT_EQ(shortfall, 4);
  EXPECT_TRUE(mMirror->CheckXOverChange(0, false, {0, 1}, &changed, &shortfall));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(mMirror->CheckXOverChange(3, false, {1}, &changed, &shortfall));
  EXPECT_TRUE(changed);
  EXPECT_EQ(shortfall, 0);
  // 2 zones + 3 + 1 ways; the third entry lies past the zone count and is not added.
  EXPECT_EQ(cStrovelMixerConfigurationDiscovery::MixChannelsUsed(2, {3, 1, 5}), 6);
}

}  // namespace

namespace {

class MixerConfigurationFileTest : public MixerConfigurationTest {
 protected:
  // Each call overwrites the same file. The local QFile closes on return, so the text is on disk
  // before the path is used.
  QString Write(const QByteArray& text) {
    const QString path = mFolder.filePath(QStringLiteral("Mixer.cfg"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
  }
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The last configuration sent on 4096: zone count, ways, stereo pairs, mono subs, store now.
  tBytes LastSet() {
    // A test may restore several times, so the newest message counts; an empty result means none
    // was sent.
    const auto sent = WithMethod(Sent(), P);
    return sent.empty() ? tBytes() : sent.back().mPayload;
  }
  QTemporaryDir mFolder;
};

TEST_F(MixerConfigurationFileTest, SavesTheSixLinesAndRestoresThemAtOnce) {
  FromUnit(P + 3, {1, 0, 0, 0, 0, 0, 0, 0});
  Status(4, {0, 0, 0, 2}, {1});
  const QString path = mFolder.filePath(QStringLiteral("saved.cfg"));
  mMirror->SaveConfig(path);
  // After the header come input pairs, zone pairs, zone count, one digit of ways per zone, and
  // mono subs.
  EXPECT_EQ(Read(path), QByteArray("MixerConfigV2\nSmmmmmmm\nSmmmmmmm\n4\n0002000000000000\nNNNNNNNN\n"));

  bool changed = true;
  EXPECT_TRUE(mMirror->RestoreConfig(path, &changed));
  EXPECT_FALSE(changed) << "the unit already holds it";
  EXPECT_TRUE(mMirror->RestoreConfig(Write("MixerConfigV2\nmSmmmmmm\nmSmmmmmm\n6\n0031300000000000\nNNYNNNNN\n"),
                                     &changed));
  EXPECT_TRUE(changed);
  tBytes expected{6, 0, 0, 3, 3, 3};  // zone 3 takes zone 2's ways; zones from 6 on none
  expected.resize(17, 0);
  const tBytes pairs{0, 1, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.end(), pairs.begin(), pairs.end());
  const tBytes subs(8, 0);  // zone pair 2 is not stereo: no mono sub
  expected.insert(expected.end(), subs.begin(), subs.end());
  // A restore asks the unit to store now.
  expected.push_back(1);
  EXPECT_EQ(LastSet(), expected);
}

TEST_F(MixerConfigurationFileTest, RestoreFitsOtherUnitsAndStopsAtForeignCharacters) {
  cTraceCapture traces;
  bool changed = true;
  EXPECT_FALSE(mMirror->RestoreConfig(mFolder.filePath(QStringLiteral("missing.cfg")), &changed));
  // The flag was true beforehand, so a failed restore must clear it itself.
  EXPECT_FALSE(changed);
  EXPECT_TRUE(traces.Contains("Unable to open path for config restore"));

  // A 64-mix unit's file: 20 zones is above 16, so every way goes.
  const QByteArray wide = "MixerConfigV2\n" + QByteArray(32, 'S') + "\n" + QByteArray(32, 'S') + "\n20\n" +
                          QByteArray(64, '2') + "\n" + QByteArray(32, 'Y') + "\n";
  EXPECT_TRUE(mMirror->RestoreConfig(Write(wide), &changed));
  tBytes set = LastSet();
  ASSERT_EQ(set.size(), 34u);
  EXPECT_EQ(set[0], 16);
  // 16 zones already take all 16 mix channels, leaving none for ways.
  EXPECT_EQ(tBytes(set.begin() + 1, set.begin() + 17), tBytes(16, 0));

  // Ways that do not fit are dropped from the end, a stereo pair's together.
  EXPECT_TRUE(mMirror->RestoreConfig(Write("MixerConfigV2\nmmmmmmmm\nmSmmmmmm\n4\n4444\nNYNN\n"), &changed));
  set = LastSet();
  // 4 zones + 16 ways is 20. Dropping only zone 3 would split the stereo pair, so zones 2 and 3
  // both go, leaving 4 + 8 = 12.
  EXPECT_EQ(tBytes(set.begin(), set.begin() + 5), (tBytes{4, 4, 4, 0, 0}));

  // A digit 5 ends the ways; the mono-sub line is then not read.
  EXPECT_TRUE(mMirror->RestoreConfig(Write("MixerConfigV2\nmmmmmmmm\nSmmmmmmm\n2\n1512\nYNNN\n"), &changed));
  set = LastSet();
  // Zone 0 keeps the 1 read before the 5, and zone 1 copies it as the right side of stereo pair 0.
  EXPECT_EQ(tBytes(set.begin(), set.begin() + 5), (tBytes{2, 1, 1, 0, 0}));
  // Index 25 is the first mono sub, after 1 zone count, 16 ways and 8 stereo pairs.
  EXPECT_EQ(set[25], 0) << "no mono sub read";
}

}  // namespace

namespace {

// A stereo pair whose right zone has no ways entry still counts with its left zone's ways,
// so the configuration sent fits the mixes.
TEST_F(MixerConfigurationFileTest, StereoRightZoneWithoutEntryCountsInTheFit) {
  bool changed = false;
  // The three digits alone give 4 + 12 = 16, which seems to fit. Zone 3 takes zone 2's 4 ways as
  // its right side, making 20, so the pair has to be dropped.
  EXPECT_TRUE(mMirror->RestoreConfig(Write("MixerConfigV2\nmmmmmmmm\nmSmmmmmm\n4\n444\nNNNN\n"), &changed));
  const tBytes set = LastSet();
  ASSERT_EQ(set.size(), 34u);
  QList<int> ways;
  for (int z = 0; z < MIXES; ++z) ways.append(set[size_t(1 + z)]);
  EXPECT_LE(cStrovelMixerConfigurationDiscovery::MixChannelsUsed(set[0], ways), MIXES);
  EXPECT_EQ(ways.mid(0, 4), (QList<int>{4, 4, 0, 0}));
}

}  // namespace
