// The channel-mapper mirror and manager: tables from the unit with a report per changed
// entry, bounded reads, patch changes within the unit's limits with the stereo rule, the
// announcements to the zones and the folded change signal; and the input source labels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <cstdio>
#include <memory>

#include "ChannelMapperManager.h"
#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "OwnedLater.h"

namespace {

// Every message number in these tests is an offset from this base. For the mapper, P + 0 to P + 9
// are the ten patch tables; the mixer configuration hub counts its own messages from the same
// base.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
// These sizes are handed to the manager and so set the bounds checked below: with 16 inputs, index
// 15 is the last valid one and 16 is refused. Changing one also means changing the numbers written
// out in the expected traces.
const int INPUTS = 16;
const int MIXES = 16;
const int MIC_PRES = 12;

using tSource = std::pair<int, int>;

// Builds a table payload as the unit sends it: three bytes an entry, the source type and then the
// source number with its high byte first. For example {8, 300} becomes 8, 1, 44. A payload length
// that is no multiple of three therefore cannot be a whole table.
tBytes Table(const std::vector<tSource>& entries) {
  tBytes bytes;
  for (const tSource& e : entries) {
    bytes.push_back(UBYTE(e.first));
    bytes.push_back(UBYTE(e.second >> 8));
    bytes.push_back(UBYTE(e.second));
  }
  return bytes;
}
// The default {1, 0} is "no source", which is also what the manager holds for an entry before
// anything is patched. A table built from defaults with one entry altered should thus report just
// that entry.
std::vector<tSource> Entries(size_t count, tSource source = {1, 0}) { return std::vector<tSource>(count, source); }
// Turns a source into plain integers, so that it can be compared with the test rows and printed
// when a check fails.
tSource Pair(const sAudioSource& s) { return {int(s.mSourceType), int(s.mSourceNumber)}; }

// Joins a real manager and mixer configuration to a recording object that plays the unit. Tables
// are pushed in through the router, and whatever the manager announces is collected from the
// recording object.
class ChannelMapperTest : public ::testing::Test {
 protected:
  // The recording object has to exist before the manager is subscribed, because the subscription
  // uses its handle, and the configuration has to exist before the manager, which takes a pointer
  // to it.
  void SetUp() override {
    {
      // The inner block ends this lock before the configuration is built; a second lock then
      // covers making the manager and its subscriptions.
      cSyscallLocker lock;
      mUnit.reset(new cRecordingObject("Unit Channel Mapper", 10));
    }
    mConfiguration =
        new cStrovelMixerConfigurationDiscovery(nullptr, "U1-SV MixerConfig Hub", QString(), INPUTS, MIXES);
    cSyscallLocker lock;
    mManager = new cChannelMapperManager("U1-SV Channel Mapper Manager", nullptr, {INPUTS, MIXES, MIC_PRES},
                                         mConfiguration);
    // Subscribes the unit object to all ten patch tables. Without this the manager's announcements
    // would not reach mUnit and Sent() would stay empty.
    for (VX_NET_DATA_SCALE m = P; m < P + 10; ++m)
      mManager->AddObjectToInformList(LOCAL_CONNECTION_ID, mUnit->GetHandle(), m, m, 0, 0, false);
  }
  void TearDown() override {
    sRegistryDeleteLater()(mManager);
    sRegistryDeleter()(mConfiguration);
    // Runs pending deferred deletions now, while the unit object still exists, so none of them is
    // left to run during the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mUnit.reset();
  }
  // Delivers a payload with the unit as sender and then runs the event loop once, so that signals
  // queued by the manager have arrived when the caller checks its spies.
  void FromUnit(VX_NET_DATA_SCALE method, const tBytes& payload) {
    mRouter.Send(mManager, method, payload, mUnit.get());
    QCoreApplication::processEvents();
  }
  // Input pairs of the mixer configuration: one flag per pair.
  void InputPairs(const std::vector<int>& pairs) {
    tBytes payload;
    // Pads the list to eight flags, so a test names only the leading pairs. Flag p covers input
    // indexes 2p and 2p + 1: {0, 1} makes indexes 2 and 3 a stereo pair and leaves the others
    // mono.
    for (int p = 0; p < INPUTS / 2; ++p) payload.push_back(UBYTE(p < int(pairs.size()) ? pairs[size_t(p)] : 0));
    mRouter.Send(mConfiguration->Hub(), P + 3, payload, mUnit.get());
    QCoreApplication::processEvents();
  }
  // Waits for outstanding messages before reading the record, then keeps only parameter messages,
  // since lower method numbers are not table announcements. The record is not cleared here; a test
  // that counts messages per step calls mUnit->Clear() first.
  std::vector<sRecordedMessage> Sent() {
    Drain();
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : mUnit->Received())
      if (m.mMethod >= P) out.push_back(m);
    return out;
  }

  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mUnit;
  // Both raw pointers belong to the fixture and are released in TearDown, so a test must not
  // delete them.
  cStrovelMixerConfigurationDiscovery* mConfiguration = nullptr;
  cChannelMapperManager* mManager = nullptr;
};

TEST_F(ChannelMapperTest, TablesFromTheUnitReportEachChangedEntryAndArePassedOn) {
  QSignalSpy changes(mManager, &cChannelMapperManager::SourceChangedSignal);
  mRouter.Subscribe(mManager, P + 3);  // zone insert returns
  std::vector<tSource> zoneReturns = Entries(MIXES);
  // The other fifteen entries equal what the manager already holds, so one report is expected
  // although the whole table was sent.
  zoneReturns[4] = {14, 2};
  FromUnit(P + 3, Table(zoneReturns));
  ASSERT_EQ(changes.count(), 1);
  // The signal's arguments are patch type, index, new source type, new number, prior type and
  // prior number. Here zone insert return 4 goes from no source {1, 0} to {14, 2}.
  EXPECT_EQ(changes.at(0), (QList<QVariant>{3, 4, 14, 2, 1, 0}));
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_ZONE_INSERT_RETURN, 4)), tSource(14, 2));

  FromUnit(P + 3, Table(zoneReturns));
  EXPECT_EQ(changes.count(), 1) << "a repeated table changes nothing";
  // Passing a table on does not depend on whether it changed anything, unlike the change signal.
  EXPECT_EQ(mRouter.Received(P + 3).size(), 2u) << "both are passed on to subscribers";

  zoneReturns[4] = {14, 3};
  FromUnit(P + 3, Table(zoneReturns));
  ASSERT_EQ(changes.count(), 2) << "a change of only the number is reported";
  // The prior source is now {14, 2}, which shows that the first table was stored as well as
  // reported.
  EXPECT_EQ(changes.at(1), (QList<QVariant>{3, 4, 14, 3, 14, 2}));

  // Parameter 4102 carries the I/O port table (patch type 7), 4103 the Orvix one (6).
  std::vector<tSource> outputs = Entries(128);
  // Altering the very last entry proves that all 128 entries, 384 bytes, are taken in.
  outputs[127] = {0, 5};
  FromUnit(P + 6, Table(outputs));
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT, 127)), tSource(0, 5));
  // Reading the other 128-entry table at the same index would expose a mix-up of the two, as
  // message offsets 6 and 7 map crosswise to patch types 7 and 6.
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_ORVIX_OUTPUT, 127)), tSource(1, 0));
}

TEST_F(ChannelMapperTest, ShortRaggedAndLongTablesAreBounded) {
  cTraceCapture trace;
  QSignalSpy changes(mManager, &cChannelMapperManager::SourceChangedSignal);
  // A short table is accepted for the entries it holds: indexes 0 and 1 change, and index 2 keeps
  // its old value rather than being cleared.
  FromUnit(P + 4, Table({{0, 0}, {0, 1}}));  // two of twelve local outputs
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_LOCAL_OUTPUT, 1)), tSource(0, 1));
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_LOCAL_OUTPUT, 2)), tSource(1, 0));

  tBytes ragged = Table(Entries(12, {0, 7}));
  // Twelve entries are 36 bytes, so removing one leaves 35, eleven entries and two stray bytes.
  // The whole message has to be dropped: applying the eleven whole entries would raise the change
  // count, and passing it on would hand subscribers a broken table.
  ragged.pop_back();
  mRouter.Subscribe(mManager, P + 4);
  FromUnit(P + 4, ragged);
  EXPECT_EQ(changes.count(), 2) << "a payload of part entries is dropped";
  EXPECT_EQ(trace.Count("is not whole entries, dropped"), 1);
  EXPECT_TRUE(mRouter.Received(P + 4).empty());

  // Only the first four of the 40 entries fit the table, so the count goes from 2 to 6 and the
  // rest are ignored instead of being written past its end.
  FromUnit(P + 5, Table(Entries(40, {5, 1})));  // four serial I/O channels, 40 entries sent
  EXPECT_EQ(changes.count(), 6);
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_IMX6_CHANNEL, 3)), tSource(5, 1));
}

TEST_F(ChannelMapperTest, ReadsOutsideATableTraceAndGiveNoSource) {
  using T = cChannelMapperDiscovery;
  // These tables are filled with sources other than {1, 0}. An invalid read also returns {1, 0},
  // so a valid read of an unpatched entry could not be told from a refused one.
  FromUnit(P + 9, Table(Entries(256, {6, 3})));
  FromUnit(P + 7, Table(Entries(128, {8, 1})));  // the Orvix outputs
  FromUnit(P + 0, Table(Entries(INPUTS, {0, 2})));
  // Most rows sit on the edge of a table: the last index, or the first one past it, such as 127
  // and 128 for the Orvix outputs. The trace text differs by patch type, so each row also checks
  // that the right table was consulted.
  const struct {
    int type;
    int index;
    const char* trace;  // null: a valid read
  } cases[] = {
      {T::PATCH_INPUT_CHANNEL, 15, nullptr},
      {T::PATCH_INPUT_CHANNEL, 16, "Requested audio source for invalid input channel"},
      {T::PATCH_INSERT_A_RETURN, 16, "Requested audio source for invalid input channel insert return 1"},
      {T::PATCH_INSERT_B_RETURN, 16, "Requested audio source for invalid input channel insert return 2"},
      {T::PATCH_ZONE_INSERT_RETURN, MIXES, "Requested audio source for invalid zone insert return"},
      {T::PATCH_LOCAL_OUTPUT, 12, "Requested audio source for invalid local output channel"},
      {T::PATCH_IMX6_CHANNEL, 4, "Requested audio source for invalid imx6 channel"},
      {T::PATCH_ORVIX_OUTPUT, 127, nullptr},
      {T::PATCH_ORVIX_OUTPUT, 128, "Requested audio source for invalid Orvix Output channel"},
      {T::PATCH_IO_PORT_OUTPUT, 128, "Requested audio source for invalid IO Port channel"},
      {T::PATCH_AEC_CHANNEL, 300, "Requested audio source for invalid AEC Output channel - 300"},
      {T::PATCH_FBS_CHANNEL, 255, nullptr},
      {T::PATCH_FBS_CHANNEL, 256, "Requested audio source for invalid FBA Output channel - 256"},
      {10, 0, "Requested audio source for invalid patch type PatchType = 10"},
  };
  for (const auto& c : cases) {
    // A new capture for every row keeps the expected count of one tied to a single read.
    cTraceCapture trace;
    // The cast lets a row carry a number that is no patch type, such as 10, one past the last
    // table.
    const sAudioSource source = mManager->GetSourceForPatch(T::ePatchType(c.type), UWORD(c.index));
    SCOPED_TRACE(testing::Message() << "type " << c.type << " index " << c.index);
    if (c.trace == nullptr) {
      EXPECT_NE(Pair(source), tSource(1, 0));
      EXPECT_TRUE(trace.Lines().empty());
    } else {
      EXPECT_EQ(Pair(source), tSource(1, 0));
      EXPECT_EQ(trace.Count(c.trace), 1);
    }
  }
}

TEST_F(ChannelMapperTest, AStereoLeftInputPatchesItsPairInOneTable) {
  InputPairs({0, 1});  // inputs 3/4 (indexes 2 and 3)
  QSignalSpy changes(mManager, &cChannelMapperManager::SourceChangedSignal);
  // The right half takes the next number where each channel has its own source, and the same
  // number where the source is shared or absent. The row order matters: each row differs from the
  // one before it in both halves, so exactly two changes are due each time.
  const struct {
    tSource source;
    tSource right;
  } cases[] = {
      {{8, 6}, {8, 7}},  // Orvix input 6: the right half takes 7
      {{5, 2}, {5, 2}},  // signal generator 2 on both
      {{1, 0}, {1, 0}},  // no source on both
      {{0, 4}, {0, 5}},
  };
  for (const auto& c : cases) {
    // Only the records are cleared; the manager keeps the patch of the previous row. The expected
    // table can still start from defaults because every row overwrites both indexes 2 and 3.
    mUnit->Clear();
    changes.clear();
    mManager->SetSourceForPatch(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, 2,
                                AudioSource(eAudioSourceType(c.source.first), UWORD(c.source.second)));
    const auto sent = Sent();
    // Both halves have to travel in one message. Two messages would let the unit see the pair half
    // patched in between.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mMethod, P);
    std::vector<tSource> expected = Entries(INPUTS);
    expected[2] = c.source;
    expected[3] = c.right;
    EXPECT_EQ(sent[0].mPayload, Table(expected));
    // Gives queued change signals the chance to arrive before they are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(1).toInt(), 2);
    // Arguments 2 and 3 of the signal are the new source, here that of the right half; the left
    // half is reported first.
    EXPECT_EQ(tSource(changes.at(1).at(2).toInt(), changes.at(1).at(3).toInt()), c.right);
    EXPECT_EQ(changes.at(1).at(1).toInt(), 3);
  }
  // A mono input patches itself only.
  mUnit->Clear();
  // Index 4 belongs to pair 2, whose flag was sent as 0, so index 5 must keep its {1, 0}.
  mManager->SetSourceForPatch(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, 4, AudioSource(AUDIO_SOURCE_PORT_B, 9));
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Pair(mManager->GetSourceForPatch(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, 5)), tSource(1, 0));
}

TEST_F(ChannelMapperTest, SourcesBeyondTheUnitsLimitsAreRefused) {
  using T = cChannelMapperDiscovery;
  // The limit is a count, so the highest accepted number is one below it: {7, 127} passes and {7,
  // 128} does not. The limits of types 0, 3 and 9 come from the sizes given to the manager, while
  // "no source" has a limit of 1, which allows only number 0. The last rows check the patch type
  // and the index instead of the source.
  const struct {
    int patchType;
    int index;
    tSource source;
    const char* trace;  // null: accepted
  } cases[] = {
      {T::PATCH_IO_PORT_OUTPUT, 0, {7, 128}, "SourceNumber out-of-bounds (max 128, value 128, type 7)"},
      {T::PATCH_IO_PORT_OUTPUT, 0, {7, 127}, nullptr},
      {T::PATCH_LOCAL_OUTPUT, 0, {0, MIC_PRES}, "SourceNumber out-of-bounds (max 12, value 12, type 0)"},
      {T::PATCH_LOCAL_OUTPUT, 0, {3, INPUTS}, "SourceNumber out-of-bounds (max 16, value 16, type 3)"},
      {T::PATCH_LOCAL_OUTPUT, 0, {9, MIXES}, "SourceNumber out-of-bounds (max 16, value 16, type 9)"},
      {T::PATCH_LOCAL_OUTPUT, 0, {11, 2}, "SourceNumber out-of-bounds (max 2, value 2, type 11)"},
      {T::PATCH_LOCAL_OUTPUT, 0, {1, 1}, "SourceNumber out-of-bounds (max 1, value 1, type 1)"},
      {T::PATCH_LOCAL_OUTPUT, 0, {10, 0xFFFF}, nullptr},  // crossover ways are never refused
      {T::PATCH_LOCAL_OUTPUT, 0, {15, 0}, "Unknown SourceType"},
      {10, 0, {0, 0}, "Unknown Patch Type 10"},
      {T::PATCH_LOCAL_OUTPUT, 12, {0, 0}, "Patch index out of range 12"},
      {T::PATCH_INPUT_CHANNEL, INPUTS, {0, 0}, "Patch index out of range 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "patch " << c.patchType << " source " << c.source.first << "/"
                                    << c.source.second);
    mUnit->Clear();
    cTraceCapture trace;
    QSignalSpy changes(mManager, &cChannelMapperManager::SourceChangedSignal);
    mManager->SetSourceForPatch(T::ePatchType(c.patchType), UWORD(c.index),
                                AudioSource(eAudioSourceType(c.source.first), UWORD(c.source.second)));
    if (c.trace) {
      EXPECT_EQ(trace.Count(c.trace), 1);
      // A refused patch must leave no mark at all: nothing goes to the unit and no change is
      // signalled.
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(changes.count(), 0);
    } else {
      EXPECT_TRUE(trace.Lines().empty());
      // An accepted patch is traced nowhere, is announced once and can be read back at once.
      EXPECT_EQ(Sent().size(), 1u);
      EXPECT_EQ(Pair(mManager->GetSourceForPatch(T::ePatchType(c.patchType), UWORD(c.index))), c.source);
    }
  }
}

TEST_F(ChannelMapperTest, ZonesNamedByTheNewOrPriorSourceHearOnce) {
  QSignalSpy zones(mManager, &cChannelMapperManager::zoneOutputsChanged);
  // Patches local output 0 and returns the zones signalled, in order of arrival. State carries
  // over between calls, because the prior source of each patch is whatever the previous call set,
  // so the checks below depend on their order.
  auto patch = [&](int type, int number) {
    zones.clear();
    mManager->SetSourceForPatch(cChannelMapperDiscovery::PATCH_LOCAL_OUTPUT, 0,
                                AudioSource(eAudioSourceType(type), UWORD(number)));
    QCoreApplication::processEvents();
    QList<int> heard;
    for (const QList<QVariant>& z : zones) heard.append(z.at(0).toInt());
    return heard;
  };
  // The prior source is still "no source", so only the new zone hears of it.
  EXPECT_EQ(patch(9, 5), QList<int>{5});
  // The new zone is told first and the one losing the output second.
  EXPECT_EQ(patch(9, 6), (QList<int>{6, 5}));
  EXPECT_EQ(patch(9, 5), (QList<int>{5, 6}));
  // A crossover source packs the zone in the high byte and the way in the low byte: 5 * 256 + 2 =
  // 1282. Both the prior source {9, 5} and this one name zone 5, and without folding the two it
  // would be told twice.
  EXPECT_EQ(patch(10, 5 * 256 + 2), QList<int>{5}) << "zone 5 to its crossover way 2: once";
  // The new source is no zone, but the prior one was a way of zone 5, which therefore still has to
  // hear that it lost the output.
  EXPECT_EQ(patch(0, 1), QList<int>{5});
  EXPECT_EQ(patch(0, 2), QList<int>{});

  // The right zone of a stereo pair is heard through its left zone.
  tBytes status{UBYTE(MIXES)};
  // The status holds the zone count, one byte for each of the 16 mixes, two blocks of eight flags
  // per pair and two closing bytes, 35 in all. The first block of pair flags marks stereo, so p ==
  // 3 joins zones 6 and 7.
  for (int z = 0; z < MIXES; ++z) status.push_back(0);
  for (int p = 0; p < MIXES / 2; ++p) status.push_back(p == 3 ? 1 : 0);
  for (int p = 0; p < MIXES / 2; ++p) status.push_back(0);
  status.push_back(0);
  status.push_back(1);
  mRouter.Send(mConfiguration->Hub(), P + 1, status, mUnit.get());
  QCoreApplication::processEvents();
  // Zone 7 is the right half and is reported as 6. The prior source {0, 2} names no zone and adds
  // nothing.
  EXPECT_EQ(patch(9, 7), QList<int>{6});
}

TEST_F(ChannelMapperTest, ManyChangesFoldIntoOneCombinedSignal) {
  QSignalSpy patches(mManager, &cChannelMapperManager::PatchSourceChanged);
  QSignalSpy combined(mManager, &cChannelMapperManager::combinedChanged);
  QElapsedTimer clock;
  // Started before the first patch, so the measured time cannot come out shorter than the real
  // delay.
  clock.start();
  // Each patch goes to a different index and so counts as a change of its own. The source number
  // wraps at 16, k = 19 giving 3, which keeps it within the input count.
  for (int k = 0; k < 20; ++k)
    mManager->SetSourceForPatch(cChannelMapperDiscovery::PATCH_AEC_CHANNEL, UWORD(k),
                                AudioSource(AUDIO_SOURCE_INSERT_SEND_1, UWORD(k % INPUTS)));
  // Returns as soon as the signal comes; the ten seconds are only an upper bound for a slow
  // machine.
  ASSERT_TRUE(combined.wait(10000));
  // Ten milliseconds of slack allow for a timer that fires slightly early.
  EXPECT_GE(clock.elapsed(), cChannelMapperManager::COMBINE_MS - 10);
  EXPECT_EQ(patches.count(), 20);
  // Waits for longer than another folding period, so a second combined signal caused by the same
  // burst would be seen.
  EXPECT_FALSE(combined.wait(cChannelMapperManager::COMBINE_MS + 200));
  EXPECT_EQ(combined.count(), 1);
}

TEST(InputSourceLabel, TextsOfEverySourceType) {
  // Source numbers count from 0 and labels from 1, so number 5 reads "6", or "6/7" in stereo. The
  // signal generator and "no source" ignore the stereo flag, and types without a label give an
  // empty text.
  const struct {
    int type;
    int number;
    bool stereo;
    const char* text;
  } cases[] = {
      {0, 5, false, "Local Input 6"},   {0, 5, true, "Local Input 6/7"},  {1, 0, true, "Unassigned"},
      {4, 0, true, "Playback 1/2"},     {5, 1, false, "Sig Gen 2"},       {5, 1, true, "Sig Gen 2"},
      {6, 3, true, "AEC 4/5"},          {7, 0, false, "I/O Port Input 1"}, {8, 9, true, "Orvix Input 10/11"},
      {9, 2, false, "Zone 3"},          {17, 0, true, "FBS 1/2"},         {2, 0, false, ""},
      {10, 3, true, ""},                {12, 0, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cInputChannelBackend::AudioSourceLabel(AudioSource(eAudioSourceType(c.type), UWORD(c.number)), c.stereo),
              QString::fromLatin1(c.text))
        << c.type << "/" << c.number;
  // Disabled sources are named by group. The AEC rows fit four numbers to a group: 9 / 4 = 2,
  // hence "AEC 3". The FBS rows fit two to a group, with the names stepping back at 24: 23 gives
  // "FBS 12" but 24 gives "FBS 5". Other source types give an empty text.
  const struct {
    int type;
    int number;
    bool stereo;
    const char* text;
  } disabled[] = {
      {6, 9, false, "AEC 3 (Disabled)"}, {6, 9, true, "AEC 3/4 (Disabled)"}, {17, 30, false, "FBS 8 (Disabled)"},
      {17, 23, false, "FBS 12 (Disabled)"}, {17, 24, true, "FBS 5/6 (Disabled)"}, {0, 1, false, ""},
  };
  for (const auto& c : disabled)
    EXPECT_EQ(
        cInputChannelBackend::DisabledSourceLabel(AudioSource(eAudioSourceType(c.type), UWORD(c.number)), c.stereo),
        QString::fromLatin1(c.text))
        << c.type << "/" << c.number;
}

TEST(PatchAndSocketNaming, TextsAndCountsOfPatchPointsAndSockets) {
  // The type here is a patch type, not a source type. The values -1 and 10 lie just outside the
  // known range on either side and must both give the fallback text.
  const struct {
    int type;
    int index;
    const char* text;
  } patches[] = {{0, 0, "I/P 1"},           {1, 3, "I/P 4 InsA Ret"},      {2, 63, "I/P 64 InsB Ret"},
                 {3, 1, "Zone 2 Ins Ret"},  {4, 11, "Local Output 12"},    {5, 0, "iMX6 I/P 1"},
                 {6, 127, "Orvix Output 128"}, {7, 4, "I/O Port Output 5"}, {8, 0, "AEC 1"},
                 {9, 255, "FBS 256"},       {10, 0, "Unknown Patch Type"}, {-1, 0, "Unknown Patch Type"}};
  for (const auto& c : patches)
    EXPECT_EQ(cSocketHubs::PatchName(c.type, c.index), QString::fromLatin1(c.text)) << c.type << "/" << c.index;
  // The same grouping as for disabled sources, keyed by patch type: 8 for AEC and 9 for FBS. Index
  // 7 is the last of the second group of four, so it still reads "AEC 2".
  const struct {
    int type;
    int index;
    const char* text;
  } disabled[] = {{8, 7, "AEC 2 (Disabled)"},  {8, 0, "AEC 1 (Disabled)"},  {9, 24, "FBS 5 (Disabled)"},
                  {9, 23, "FBS 12 (Disabled)"}, {9, 255, "FBS 120 (Disabled)"}, {4, 0, "Unknown Patch Type"}};
  for (const auto& c : disabled)
    EXPECT_EQ(cSocketHubs::DisabledPatchName(c.type, c.index), QString::fromLatin1(c.text))
        << c.type << "/" << c.index;

  char name[cSocketHubs::SOCKET_NAME_BYTES];
  const struct {
    int type;
    int index;
    const char* text;
  } outputs[] = {{4, 0, "Local Out 1"}, {6, 127, "Orvix Out 128"}, {7, 9, "I/O Out 10"}, {5, 0, "untouched"},
                  {6, 99999999, "Orvix Out 100000"}};  // cut to 16 characters and the NUL
  for (const auto& c : outputs) {
    // Filling the buffer beforehand shows when the function writes nothing: patch type 5 has no
    // default socket name and must leave the text as it was.
    std::snprintf(name, sizeof(name), "untouched");
    cSocketHubs::DefaultOutputSocketName(c.type, c.index, name);
    EXPECT_STREQ(name, c.text);
  }
  std::snprintf(name, sizeof(name), "untouched");
  // Number 65534 is shown as 65535; adding the one must not wrap around in 16 bits.
  cSocketHubs::DefaultInputSocketName(AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 65534), name);
  EXPECT_STREQ(name, "Orvix In 65535");
  cSocketHubs::DefaultInputSocketName(AudioSource(AUDIO_SOURCE_PORT_B, 99), name);
  EXPECT_STREQ(name, "I/O In 100");
  // "No source" writes nothing, so the buffer still holds the name from the call before. This
  // check relies on that order.
  cSocketHubs::DefaultInputSocketName(AudioSource(AUDIO_SOURCE_NONE, 0), name);
  EXPECT_STREQ(name, "I/O In 100");

  // Indexed by patch type: 4 is the local outputs, 6 and 7 the two 128-channel ports. Patch points
  // inside the unit have no sockets and count 0.
  const int outputCounts[] = {0, 0, 0, 0, 12, 0, 128, 128, 0, 0};
  for (int type = 0; type < 10; ++type) EXPECT_EQ(cSocketHubs::NumberOfOutputSockets(type), outputCounts[type]);
  // Indexed by source type, so the positions mean something else than in the output list: 0 is the
  // local inputs, and 7 and 8 are the two ports.
  const int inputCounts[] = {12, 0, 0, 0, 0, 0, 0, 128, 128, 0};
  for (int type = 0; type < 10; ++type) EXPECT_EQ(cSocketHubs::NumberOfInputSockets(type), inputCounts[type]);
}

// Assignment lists: what feeds a patch point, and which patch points a source feeds.
TEST_F(ChannelMapperTest, AssignmentTextsNameTheSourceOrThePatchPointsItFeeds) {
  using T = cChannelMapperDiscovery;
  // Four zones, zones 3/4 a stereo pair with a mono sub.
  tBytes status{4};
  // The per-zone and per-pair blocks keep their full length even though the first byte announces
  // only four zones.
  for (int z = 0; z < MIXES; ++z) status.push_back(z == 2 ? 2 : 0);
  for (int p = 0; p < MIXES / 2; ++p) status.push_back(p == 1 ? 1 : 0);
  for (int p = 0; p < MIXES / 2; ++p) status.push_back(p == 1 ? 1 : 0);
  status.push_back(0);
  status.push_back(1);
  mRouter.Send(mConfiguration->Hub(), P + 1, status, mUnit.get());
  QCoreApplication::processEvents();
  // The zone insert checks further down depend on this count, so the test stops here if the status
  // was not taken in.
  ASSERT_EQ(mConfiguration->NumberOfZones(), 4);

  const sAudioSource local1 = AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 0);
  // Patches inputs 0, 2, 4, 6, 8 and 10. No stereo pairs were set, so each call touches one input
  // and six patch points use the source.
  for (int i = 0; i < 6; ++i) mManager->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, UWORD(i * 2), local1);
  // The text names four patch points at most and counts the rest: 6 - 4 = 2.
  EXPECT_EQ(mManager->SourceAssignmentText(local1, true),
            QStringLiteral("Assigned to:\nI/P 1\nI/P 3\nI/P 5\nI/P 7\n+ 2 more"));
  // A limit equal to the number of patch points names them all and adds no "more" ending.
  EXPECT_EQ(mManager->PatchesUsingSource(local1, 6, QStringLiteral(", ")),
            QStringLiteral("I/P 1, I/P 3, I/P 5, I/P 7, I/P 9, I/P 11"));

  // The walk order; zone insert returns only below the zone count; no echo-canceller inputs.
  const sAudioSource io = AudioSource(AUDIO_SOURCE_PORT_B, 3);
  // The patches are made in a different order from the expected text, so the result cannot simply
  // follow the order of the calls.
  mManager->SetSourceForPatch(T::PATCH_IMX6_CHANNEL, 3, io);
  mManager->SetSourceForPatch(T::PATCH_ORVIX_OUTPUT, 127, io);
  mManager->SetSourceForPatch(T::PATCH_IO_PORT_OUTPUT, 0, io);
  mManager->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 11, io);
  mManager->SetSourceForPatch(T::PATCH_ZONE_INSERT_RETURN, 3, io);
  // Index 4 is the fifth zone, beyond the four configured, so this patch is stored but must not be
  // listed, while index 3 is.
  mManager->SetSourceForPatch(T::PATCH_ZONE_INSERT_RETURN, 4, io);
  mManager->SetSourceForPatch(T::PATCH_INSERT_B_RETURN, 15, io);
  mManager->SetSourceForPatch(T::PATCH_INSERT_A_RETURN, 0, io);
  mManager->SetSourceForPatch(T::PATCH_AEC_CHANNEL, 0, io);
  mManager->SetSourceForPatch(T::PATCH_FBS_CHANNEL, 0, io);
  // Ten patches were made and seven are named: the fifth zone, the AEC input and the FBS input are
  // left out.
  EXPECT_EQ(mManager->PatchesUsingSource(io, 100, QStringLiteral("|")),
            QStringLiteral("I/P 1 InsA Ret|I/P 16 InsB Ret|Zone 4 Ins Ret|Local Output 12|Orvix Output 128|"
                           "I/O Port Output 1|iMX6 I/P 4"));
  // With a limit of 0 no name is given, yet the separator still comes before the count, and that
  // count covers the seven listable points only.
  EXPECT_EQ(mManager->PatchesUsingSource(io, 0, QStringLiteral("|")), QStringLiteral("|+ 7 more"));

  const sAudioSource aecOnly = AudioSource(AUDIO_SOURCE_SERIAL_IO, 2);
  // The only patch point using this source is of a kind the list leaves out, so the source reads
  // as unassigned although it is in use.
  mManager->SetSourceForPatch(T::PATCH_AEC_CHANNEL, 5, aecOnly);
  EXPECT_EQ(mManager->SourceAssignmentText(aecOnly, true), QStringLiteral("Unassigned"));
  EXPECT_EQ(mManager->SourceAssignmentText(aecOnly, false), QStringLiteral("Unavailable\n\nUnassigned"));
  EXPECT_TRUE(mManager->SourceAssignmentText(local1, false).startsWith(QStringLiteral("Unavailable\n\nAssigned to:\nI/P 1\n")));

  // Without a source there is nothing to name.
  mManager->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 2, AudioSource(AUDIO_SOURCE_NONE, 0));
  EXPECT_EQ(mManager->PatchAssignmentText(T::PATCH_LOCAL_OUTPUT, 2, true), QStringLiteral("Unassigned"));
  // Type 10 with index -1 is no patch point, and the text says "Unavailable" even though the
  // caller passed true.
  EXPECT_EQ(mManager->PatchAssignmentText(10, -1, true), QStringLiteral("Unavailable\n\nUnassigned"));
  // Index 100 is a valid patch point without a source; here the "Unavailable" comes from the
  // caller's flag alone.
  EXPECT_EQ(mManager->PatchAssignmentText(T::PATCH_IO_PORT_OUTPUT, 100, false),
            QStringLiteral("Unavailable\n\nUnassigned"));
}

TEST(AssignmentText, FourFormsByAvailabilityAndList) {
  // Availability and the list act independently: the flag only puts "Unavailable" and a blank line
  // in front, and an empty list turns "Assigned to:" into "Unassigned".
  const struct {
    bool available;
    const char* list;
    const char* text;
  } cases[] = {{true, "I/P 1", "Assigned to:\nI/P 1"},
               {true, "", "Unassigned"},
               {false, "", "Unavailable\n\nUnassigned"},
               {false, "I/P 1\nI/P 2", "Unavailable\n\nAssigned to:\nI/P 1\nI/P 2"}};
  for (const auto& c : cases)
    EXPECT_EQ(cChannelMapperManager::AssignmentText(c.available, QString::fromLatin1(c.list)),
              QString::fromLatin1(c.text));
}

TEST(IOGridCategories, ListsFollowTheUnitsFeatures) {
  using G = cIOGridBackend;
  const QStringList local{"Local Outputs", "I/O Port"};
  const QStringList localTitles{"Local Outputs", "I/O Port Outputs"};
  // The three conditions are, in order, connected, Orvix port present and echo-canceller routing.
  // The first adds "Serial I/O" to the input sources, the second adds "Orvix" to every list, and
  // the third appends "AEC" to the input sources and direct outputs.
  const struct {
    G::sCategoryConditions conditions;
    G::eCategoryList list;
    QStringList identifiers;
    QStringList titles;
  } cases[] = {
      // A 32- or 16-channel unit has no Orvix port.
      {{true, false, false}, G::ZONE_TARGETS, local, localTitles},
      {{true, false, false}, G::DIRECT_OUT_TARGETS, local, localTitles},
      {{true, false, false}, G::LISTEN_TARGETS, local, localTitles},
      {{true, false, false},
       G::INPUT_SOURCES,
       {"Local Inputs", "Serial I/O", "I/O Port", "SigGen"},
       {"Local Inputs", "Playback", "I/O Port Inputs", "SigGen"}},
      // A connected 64-channel unit.
      {{true, true, false},
       G::INPUT_SOURCES,
       {"Local Inputs", "Serial I/O", "Orvix", "I/O Port", "SigGen"},
       {"Local Inputs", "Playback", "Orvix Inputs", "I/O Port Inputs", "SigGen"}},
      {{true, true, false},
       G::ZONE_TARGETS,
       {"Local Outputs", "Orvix", "I/O Port"},
       {"Local Outputs", "Orvix Outputs", "I/O Port Outputs"}},
      // Not connected: no playback.
      {{false, false, false}, G::INPUT_SOURCES, {"Local Inputs", "I/O Port", "SigGen"},
       {"Local Inputs", "I/O Port Inputs", "SigGen"}},
      // Echo-canceller routing: every list but the listen outputs.
      {{false, true, true},
       G::INPUT_SOURCES,
       {"Local Inputs", "Orvix", "I/O Port", "SigGen", "AEC"},
       {"Local Inputs", "Orvix Inputs", "I/O Port Inputs", "SigGen", "AEC-O"}},
      {{false, false, true}, G::DIRECT_OUT_TARGETS, {"Local Outputs", "I/O Port", "AEC"},
       {"Local Outputs", "I/O Port Outputs", "AEC-I"}},
      {{false, true, true},
       G::LISTEN_TARGETS,
       {"Local Outputs", "Orvix", "I/O Port"},
       {"Local Outputs", "Orvix Outputs", "I/O Port Outputs"}},
  };
  for (const auto& c : cases) {
    // The second argument chooses between fixed identifiers and the titles shown. Both lists must
    // have the same length and order so that a title can be matched to its identifier; "Serial
    // I/O" is titled "Playback", and "AEC" becomes "AEC-O" as a source but "AEC-I" as a target.
    EXPECT_EQ(G::CategoryList(c.list, false, c.conditions), c.identifiers) << c.list;
    EXPECT_EQ(G::CategoryList(c.list, true, c.conditions), c.titles) << c.list;
  }
}

}  // namespace
