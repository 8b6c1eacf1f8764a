// The assigns hub: every assign switch of the three mixers through the hubs' drivers with
// row and column, and the crosspoint control-group lists received per crosspoint or in
// run-length records, set and sent back to the unit's "Mixer".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "OwnedLater.h"
#include "AssignsHub.h"
#include "MessageReaderWriter.h"
#include "MixerRows.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// The shape given to the hub under test. Crosspoint ids leave room for 64 inputs by 64 zones, so
// ids for input 32 or zone 40 can be formed here although they lie outside this unit. The bounds
// tests rely on that.
const int INPUTS = 32;
const int MIXES = 32;
const int RETURNS = 12;

// Builds the full-length flag list used by CrosspointGroups and SetCrosspointGroups. Flags({0, 9})
// is false except at 0 and 9. A named group is used as an index, so it must be below GROUPS.
QList<bool> Flags(std::initializer_list<int> groups) {
  QList<bool> list;
  for (int g = 0; g < cAssignsHub::GROUPS; ++g) list.append(false);
  for (int g : groups) list[g] = true;
  return list;
}
// The same list as it travels in a message, one byte per group. The value for a set group can be
// chosen, so a test can send a non-zero byte other than 1.
tBytes ListBytes(std::initializer_list<int> groups, UBYTE on = 1) {
  tBytes bytes(cAssignsHub::GROUPS, 0);
  for (int g : groups) bytes[size_t(g)] = on;
  return bytes;
}
// The stride is 64 whatever the number of mixes: input 2, zone 3 is CROSSPOINT_ID + 131, and input
// 31, zone 31 is CROSSPOINT_ID + 2015.
VX_NET_DATA_SCALE CrosspointId(int input, int zone) {
  return cAssignsHub::CROSSPOINT_ID + VX_NET_DATA_SCALE(input * 64 + zone);
}

// Runs the assigns hub on three real mixer hubs, so a switch can be checked both through the
// assigns hub and at the driver that holds its value. The mixer hubs get nullptr where the link
// test names the unit's mixer, and messages from the unit are sent by hand.
class AssignsHubTest : public ::testing::Test {
 protected:
  // The mixer hubs come first because the assigns hub takes their pointers. Their order in its
  // list is mixer, mix mixer, expander returns.
  void SetUp() override {
    cSyscallLocker lock;
    mMixer = new cParamHub("U1-SV Mixer Hub", nullptr, 33505);
    mMixMixer = new cParamHub("U1-SV Mix Mixer Hub", nullptr, 20544);
    mExpRet = new cParamHub("U1-SV ExpRet Mixer Hub", nullptr, 10240);
    mHub = new cAssignsHub("U1-SV Assigns Hub", nullptr, {INPUTS, MIXES, RETURNS}, {mMixer, mMixMixer, mExpRet});
  }
  // The assigns hub is released before the three hubs whose pointers it was given.
  void TearDown() override {
    sRegistryDeleteLater()(mHub);
    {
      cSyscallLocker lock;
      sRegistryDeleteLater()(mMixer);
      sRegistryDeleteLater()(mMixMixer);
      sRegistryDeleteLater()(mExpRet);
    }
    // Runs deferred deletions now, since no event loop turns between tests and the next SetUp
    // creates objects with the same names.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Delivers a message to the assigns hub as if the unit had sent it. Events are then processed,
  // so a signal that goes through the Qt queue has arrived before the caller counts it.
  void FromUnit(VX_NET_DATA_SCALE method, const tBytes& payload) {
    mRouter.Send(mHub, method, payload);
    QCoreApplication::processEvents();
  }

  cTestRouter mRouter;
  cParamHub* mMixer = nullptr;
  cParamHub* mMixMixer = nullptr;
  cParamHub* mExpRet = nullptr;
  cAssignsHub* mHub = nullptr;
};

// Each case sets a switch through the assigns hub, finds it in the driver with the expected id,
// and then lets the unit turn it off again. Both directions must report the same row and column.
TEST_F(AssignsHubTest, EverySwitchKindReachesItsMixerIdAndComesBackWithRowAndColumn) {
  cAssignsHub* h = mHub;
  const struct {
    const char* signal;
    std::function<void(int, int, bool)> set;
    std::function<bool(int, int)> get;
    int hub;  // 0 "Mixer", 1 "Mix Mixer", 2 "Expander Return Mixer"
    // The id is the table's base plus row times stride plus column. Zone 2 to zone 5 is 0x5000 + 2
    // * 64 + 5 = 0x5085, and input 3 to group 31 is 0x72E0 + 3 * 32 + 31 = 0x735F. Input-to-zone
    // and zone-to-zone share the base 0x5000, so the hub index is needed to tell them apart.
    int row, column, id;
  } cases[] = {
      // Tables are packed with the real counts, ids step by 64 (or 32 for groups).
      {SIGNAL(inputToZoneChanged(int, int)), [h](int r, int c, bool v) { h->SetInputToZone(r, c, v); },
       [h](int r, int c) { return h->InputToZone(r, c); }, 0, 1, 0, 0x5040},
      {SIGNAL(inputToZoneChanged(int, int)), [h](int r, int c, bool v) { h->SetInputToZone(r, c, v); },
       [h](int r, int c) { return h->InputToZone(r, c); }, 0, 31, 31, 0x5000 + 31 * 64 + 31},
      {SIGNAL(zoneToZoneChanged(int, int)), [h](int r, int c, bool v) { h->SetZoneToZone(r, c, v); },
       [h](int r, int c) { return h->ZoneToZone(r, c); }, 1, 2, 5, 0x5085},
      {SIGNAL(inputToGroupChanged(int, int)), [h](int r, int c, bool v) { h->SetInputToGroup(r, c, v); },
       [h](int r, int c) { return h->InputToGroup(r, c); }, 0, 3, 31, 0x72E0 + 3 * 32 + 31},
      {SIGNAL(zoneToGroupChanged(int, int)), [h](int r, int c, bool v) { h->SetZoneToGroup(r, c, v); },
       [h](int r, int c) { return h->ZoneToGroup(r, c); }, 0, 31, 0, 0x7AE0 + 31 * 32},
      {SIGNAL(expanderToZoneChanged(int, int)), [h](int r, int c, bool v) { h->SetExpanderToZone(r, c, v); },
       [h](int r, int c) { return h->ExpanderToZone(r, c); }, 2, 11, 3, 0x3000 + 11 * 64 + 3},
  };
  // The order must match the numbers in the hub column of the table.
  cParamHub* const hubs[] = {mMixer, mMixMixer, mExpRet};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.signal << " " << c.row << "/" << c.column);
    QSignalSpy changed(mHub, c.signal);
    cParamHubBoolDriver* driver = hubs[c.hub]->BoolDriverForParam(c.id);
    ASSERT_NE(driver, nullptr);
    c.set(c.row, c.column, true);
    // The driver holds the new value at once, before any tick has sent it.
    EXPECT_TRUE(driver->value());
    EXPECT_TRUE(c.get(c.row, c.column));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), (QList<QVariant>{c.row, c.column}));
    c.set(c.row, c.column, true);
    EXPECT_EQ(changed.count(), 1) << "an equal value changes nothing";
    // The set leaves on the hub's tick and is taken.
    RouterTick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(driver->pending());

    // The unit's answer to a sync is two bytes; only the first counts.
    mRouter.Send(hubs[c.hub], VX_NET_DATA_SCALE(c.id), {0, 1});
    QCoreApplication::processEvents();
    // The second byte is 1, so reading it instead of the first would leave the switch on.
    EXPECT_FALSE(c.get(c.row, c.column));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1), (QList<QVariant>{c.row, c.column}));
  }
  // Valid returns are 0 to 11. Row 11 is used in the table above, so 12 is the first one refused.
  EXPECT_EQ(mHub->ExpanderToZoneDriver(RETURNS, 0), nullptr);
  EXPECT_EQ(mHub->ExpanderToZoneDriver(0, -1), nullptr);
  EXPECT_FALSE(mHub->InputToZone(INPUTS, 0));
  EXPECT_FALSE(mHub->InputToZone(0, MIXES));
  mHub->SetInputToZone(0, MIXES, true);  // outside the unit: no driver touched
  // Without the column check, mix 32 would give 0x5020, which lies between input 0's last mix at
  // 0x501F and input 1's first at 0x5040. A driver exists for that id, so the check has to come
  // before the id is computed.
  EXPECT_FALSE(mMixer->BoolDriverForParam(0x5000 + MIXES)->value());
}

TEST_F(AssignsHubTest, ReceivedCrosspointListsAreBoundedStoredOnceAndNeverEchoed) {
  QSignalSpy changed(mHub, &cAssignsHub::crosspointToGroupsChanged);
  // Subscribes to the crosspoint so that an echo of the received list would be recorded.
  mRouter.Subscribe(mHub, CrosspointId(31, 31));
  // Group -1 asks whether the crosspoint is in any group at all.
  EXPECT_FALSE(mHub->CrosspointInGroup(31, 31, -1));

  FromUnit(CrosspointId(31, 31), ListBytes({4}, 7));  // any non-zero byte reads as true
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0), (QList<QVariant>{31, 31}));
  EXPECT_TRUE(mHub->CrosspointInGroup(31, 31, -1));
  EXPECT_TRUE(mHub->CrosspointInGroup(31, 31, 4));
  EXPECT_FALSE(mHub->CrosspointInGroup(31, 31, 5));
  EXPECT_TRUE(mRouter.Received(CrosspointId(31, 31)).empty()) << "a received list is not echoed";

  // The set byte is now 1 where the first message had 7. Both read as true, so the lists compare
  // equal as flags although the bytes differ.
  FromUnit(CrosspointId(31, 31), ListBytes({4}));
  EXPECT_EQ(changed.count(), 1) << "the stored list again emits nothing";

  FromUnit(CrosspointId(32, 0), ListBytes({1}));   // input 32 of a 32-input unit
  FromUnit(CrosspointId(0, 40), ListBytes({1}));   // zone 40
  EXPECT_EQ(changed.count(), 1);

  cTraceCapture trace;
  // Group 0 is set in the part that remains, so the checks below would notice if a short list were
  // applied as far as it goes.
  tBytes shortList = ListBytes({0});
  shortList.pop_back();
  FromUnit(CrosspointId(0, 0), shortList);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(trace.Count("is short, dropped"), 1);
  EXPECT_FALSE(mHub->CrosspointInGroup(0, 0, -1));

  // A full-length list of zeros clears the crosspoint. It is a valid message, unlike the short one
  // above.
  FromUnit(CrosspointId(31, 31), ListBytes({}));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(mHub->CrosspointInGroup(31, 31, -1));
}

// Packs records as one count byte and a 32-bit group mask, where bit g stands for group g. The
// record {3, groups 0 and 9} has the mask 0x201 and becomes 03 01 02 00 00.
tBytes RunLength(const std::vector<std::pair<int, ULONG>>& records) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  for (const auto& r : records) {
    writer.WriteUBYTE(UBYTE(r.first));
    // Writes the mask byte by byte, lowest byte first.
    for (int b = 0; b < 4; ++b) writer.WriteUBYTE(UBYTE(r.second >> (8 * b)));
  }
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

TEST_F(AssignsHubTest, RunLengthRecordsWalkTheMatrixInOrder) {
  QSignalSpy changed(mHub, &cAssignsHub::crosspointToGroupsChanged);
  // 64 crosspoints of input 0 without groups, then input 1 zones 0..2 in groups 0 and 9,
  // a record of none, then one more in group 31.
  const tBytes matrix = RunLength({{64, 0}, {3, (1u << 0) | (1u << 9)}, {0, 0xFFFFFFFF}, {1, 1u << 31}});
  ASSERT_EQ(matrix.size(), 4u * cAssignsHub::RECORD_BYTES);
  FromUnit(cAssignsHub::RUN_LENGTH_ID, matrix);
  // Only real changes are counted. The 64 empty crosspoints already were empty and the record with
  // count 0 covers nothing, which leaves 3 + 1 signals.
  EXPECT_EQ(changed.count(), 4);
  // The walk counts 64 zones per input although this unit has 32 mixes, so the first record uses
  // up input 0 completely and the second starts at input 1, zone 0.
  for (int z = 0; z < 3; ++z) EXPECT_EQ(mHub->CrosspointGroups(1, z), Flags({0, 9})) << z;
  // The record with count 0 neither moves the position nor applies its mask, so the last record
  // lands directly after zone 2.
  EXPECT_EQ(mHub->CrosspointGroups(1, 3), Flags({31}));
  EXPECT_FALSE(mHub->CrosspointInGroup(1, 4, -1));
  EXPECT_FALSE(mHub->CrosspointInGroup(0, 31, -1));

  // A cut record ends the walk after the whole ones.
  cTraceCapture trace;
  tBytes cut = RunLength({{1, 1u << 2}, {5, 1u << 3}});
  // Two records are 10 bytes. Cutting 3 leaves one whole record and 2 bytes of the next.
  cut.resize(cut.size() - 3);
  FromUnit(cAssignsHub::RUN_LENGTH_ID, cut);
  EXPECT_EQ(trace.Count("run-length record of 7 bytes is short"), 1);
  // Each message starts again at crosspoint 0, and records before the cut one are applied.
  EXPECT_EQ(mHub->CrosspointGroups(0, 0), Flags({2}));
  EXPECT_FALSE(mHub->CrosspointInGroup(0, 1, -1));

  // Records past the 64 x 64 matrix do not wrap round to crosspoint 0.
  std::vector<std::pair<int, ULONG>> overlong(17, {255, 0});  // 4335 crosspoints
  // Sixteen records of 255 cover 4080 crosspoints, the seventeenth runs past the end at 4096, and
  // this one lies wholly beyond it.
  overlong.push_back({1, 1u << 7});
  FromUnit(cAssignsHub::RUN_LENGTH_ID, RunLength(overlong));
  // The capture was opened before the cut message, so the count covers both messages.
  EXPECT_EQ(trace.Count("rest dropped"), 2);
  // Crosspoint 0 was in group 2 after the cut message. The first empty record of this one clears
  // it.
  EXPECT_FALSE(mHub->CrosspointInGroup(0, 0, -1));
  EXPECT_FALSE(mHub->CrosspointInGroup(0, 0, 7));
}

TEST_F(AssignsHubTest, SetListsAreSentOnceAsThirtyTwoBytes) {
  QSignalSpy changed(mHub, &cAssignsHub::crosspointToGroupsChanged);
  const VX_NET_DATA_SCALE id = CrosspointId(2, 3);
  mRouter.Subscribe(mHub, id);
  // Drain lets queued messages arrive before the recorder is read. The recorder is not cleared
  // between steps, so the sizes below are running totals.
  auto sentToUnit = [&] {
    Drain();
    return mRouter.Received(id);
  };

  mHub->SetCrosspointGroup(2, 3, 5, true);
  auto sent = sentToUnit();
  ASSERT_EQ(sent.size(), 1u);
  // Setting one group sends the crosspoint's whole list, not just the changed flag.
  EXPECT_EQ(sent[0].mPayload, ListBytes({5}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(mHub->CrosspointInGroup(2, 3, -1));

  // Both setters compare with the stored list first, so repeating a state through either one
  // neither sends nor signals.
  mHub->SetCrosspointGroup(2, 3, 5, true);
  mHub->SetCrosspointGroups(2, 3, Flags({5}));
  EXPECT_EQ(sentToUnit().size(), 1u) << "an equal list sends nothing";
  EXPECT_EQ(changed.count(), 1);

  // SetCrosspointGroups replaces the whole list, so group 5 is cleared as 0 and 31 are set.
  mHub->SetCrosspointGroups(2, 3, Flags({0, 31}));
  sent = sentToUnit();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].mPayload, ListBytes({0, 31}));
  EXPECT_EQ(changed.count(), 2);

  cTraceCapture trace;
  // Three refused calls: a list that is not GROUPS long, input 32 and group 32, the last two each
  // one past the end. None of them may send or signal.
  mHub->SetCrosspointGroups(2, 3, QList<bool>{true});
  mHub->SetCrosspointGroup(INPUTS, 0, 1, true);
  mHub->SetCrosspointGroup(0, 0, 32, true);
  EXPECT_EQ(trace.Count("given 1 group flags"), 1);
  EXPECT_EQ(sentToUnit().size(), 2u);
  EXPECT_EQ(changed.count(), 2);
}

TEST(AssignsHubLinks, EachCrosspointIsLinkedBothWaysToTheUnitsMixer) {
  cTestRouter router(true);
  const int inputs = 4;
  const int mixes = 4;
  // The second argument is the id of the row after the last input, so each crosspoint id used
  // below lies under it.
  cRecordingObject unitMixer("Test Unit Mixer", sMixerRows::Send(sMixerRows::XPOINT_GROUPS, inputs, 0));
  cAssignsHub* hub;
  {
    cSyscallLocker lock;
    // Naming the unit's mixer here makes the hub ask for links to it. Null mixer hubs are allowed
    // and leave only the crosspoint lists working.
    hub = new cAssignsHub("U1-SV Assigns Hub", "Test Unit Mixer", {inputs, mixes, RETURNS},
                          {nullptr, nullptr, nullptr});
  }
  // The requested links exist only after the builder has run.
  RunBuilder();
  EXPECT_FALSE(Informs(&unitMixer, VX_NET_DATA_SCALE(sMixerRows::LAST_PARAMETER), hub,
                       cAssignsHub::RUN_LENGTH_ID));
  for (int i = 0; i < inputs; ++i)
    for (int z = 0; z < mixes; ++z) {
      EXPECT_TRUE(Informs(&unitMixer, sMixerRows::Send(sMixerRows::XPOINT_GROUPS, i, z), hub,
                          CrosspointId(i, z)));
      EXPECT_TRUE(Informs(hub, CrosspointId(i, z), &unitMixer,
                          sMixerRows::Send(sMixerRows::XPOINT_GROUPS, i, z)));
    }
  EXPECT_FALSE(hub->InputToZone(0, 0)) << "no hubs: every switch reads off";

  // Drops what the recorder got while the links were made, so that the size below counts the set
  // alone.
  unitMixer.Clear();
  hub->SetCrosspointGroup(3, 1, 17, true);
  Drain();
  const auto sent = unitMixer.Received(sMixerRows::Send(sMixerRows::XPOINT_GROUPS, 3, 1));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mPayload, ListBytes({17}));
  sRegistryDeleteLater()(hub);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
