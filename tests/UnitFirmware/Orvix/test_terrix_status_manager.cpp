// The status manager mirroring a port's positions: decoding, the announce sequence to its
// owner, its queries, and the links from the real port object.
#include <gtest/gtest.h>

#include <string>

#include "Orvix/TerrixStatusManager.h"
#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

// The status type is nested in the manager, and the short alias is what the overrides and the
// tests below use.
typedef cTerrixStatusManager::sTerrixDeviceStatus tStatus;

// Records owner calls and the manager's inform slots, in order.
class cRecordingStatusManager : public cTerrixStatusManager, public cTerrixStatusManagerParent {
public:
  // The recorder is its own owner, so one object sees both sides of the conversation. With
  // withOwner false the manager gets a null owner and makes no owner calls. The parent base is not
  // constructed yet when this pointer is handed over, so the manager's constructor may store it
  // but must not call through it.
  explicit cRecordingStatusManager(bool withOwner = true, const char* name = "Test Status Manager")
      : cTerrixStatusManager(withOwner ? this : nullptr, TERRIX_LOCATION_PORT_B, name) {}

  // The status is read during the call, because the manager may overwrite its record afterwards;
  // the text keeps the values of that moment.
  void TerrixDeviceStatusChanging(eTerrixLocation location, tStatus& status) override {
    mCalls.push_back("Changing present=" + std::to_string(status.mPresent) + " location=" + std::to_string(location));
  }
  void TerrixDeviceStatusChanged(eTerrixLocation, tStatus& status) override {
    mCalls.push_back("Changed present=" + std::to_string(status.mPresent));
  }
  // Owner calls and slots share one list, so a comparison with it checks their order as well as
  // their content.
  std::vector<std::string> mCalls;

protected:
  // The number is the position the slot was called for, not the new value of the field.
  void Add(const char* what, UBYTE n) { mCalls.push_back(std::string(what) + " " + std::to_string(n)); }
  void InformPresentChanged(UBYTE n) override { Add("Present", n); }
  void InformBoardIdChanged(UBYTE n) override { Add("BoardId", n); }
  void InformUpdateStateChanged(UBYTE n) override { Add("UpdateState", n); }
  void InformLockedChanged(UBYTE n) override { Add("Locked", n); }
  void InformPSU1GoodChanged(UBYTE n) override { Add("PSU1", n); }
  void InformPSU2GoodChanged(UBYTE n) override { Add("PSU2", n); }
  void InformLinkAChanged(UBYTE n) override { Add("LinkA", n); }
  void InformLinkBChanged(UBYTE n) override { Add("LinkB", n); }
  void InformIOCardsChanged(UBYTE n) override { Add("Cards", n); }
  void InformThruModeChanged(UBYTE n) override { Add("Thru", n); }
  void InformPqActiveChanged(UBYTE n) override { Add("PQ", n); }
  void InformAdditionalStatusChanged(UBYTE n) override { Add("Additional", n); }
  void InformStatusChanging(UBYTE n) override { Add("StatusChanging", n); }
  void InformStatusChanged(UBYTE n) override { Add("StatusChanged", n); }
};

// Builds the 32-byte record of one position. Byte 13 repeats the position for a present device and
// is 0xFF for an absent one. Fewer than four cards leave zeros in bytes 22 to 25, and further ones
// are ignored.
tBytes Record(UBYTE position, bool present, UBYTE board, UBYTE type, std::vector<UBYTE> cards = {0, 0, 0, 0},
              UBYTE firstInput = 0, UBYTE firstOutput = 0) {
  tBytes record(32, 0);
  record[0] = position;
  record[9] = present ? 1 : 0;
  record[10] = board;
  record[11] = position;
  record[13] = present ? position : 0xFF;
  for (size_t k = 0; k < 4 && k < cards.size(); ++k) record[22 + k] = cards[k];
  record[29] = firstInput;
  record[30] = firstOutput;
  record[31] = type;
  return record;
}

TEST(TerrixStatusManagerTest, DecodingAndAnnounceSequence) {
  sTerrixRig rig;
  tOwned<cRecordingStatusManager> manager(new cRecordingStatusManager);
  // These bytes differ from their defaults but must cause no call, so the expected list below also
  // proves that they are left out.
  tBytes record = Record(2, true, 4, 1, {9, 9, 0, 0}, 32, 32);
  // Bytes the manager does not mirror (MAC, identifier, link, slot tag, link flags 2-3).
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 20, 21}) record[i] = 0x5A;
  // Byte 15 is the locked flag and byte 18 is link A; they account for "Locked 2" and "LinkA 2"
  // below.
  record[15] = 1;
  record[18] = 1;
  // The method number is 4096 plus the position, so position 2 goes to 4098.
  rig.mRouter.Send(manager.get(), 4098, record);
  // The owner is told first, while the old record still stands (present=0), then the field slots
  // run, then the owner again with the new record. The product type and the first ports change too
  // but have no slot, so they are read back from the status instead.
  const std::vector<std::string> expected = {"Changing present=0 location=1", "StatusChanging 2", "Present 2",
                                             "BoardId 2", "Locked 2", "LinkA 2", "Cards 2",
                                             "Changed present=1", "StatusChanged 2"};
  EXPECT_EQ(expected, manager->mCalls);
  const tStatus& status = manager->GetStatus(2);
  EXPECT_EQ(32, status.mFirstInputPort);
  EXPECT_EQ(TESSOR_PRODUCT_QV1608, status.mProductType);
  EXPECT_FALSE(status.mLinkB);

  // The same record again calls nothing; the locked flag alone is no status change.
  manager->mCalls.clear();
  rig.mRouter.Send(manager.get(), 4098, record);
  EXPECT_TRUE(manager->mCalls.empty());
  record[15] = 0;
  rig.mRouter.Send(manager.get(), 4098, record);
  EXPECT_EQ(std::vector<std::string>{"Locked 2"}, manager->mCalls);

  // A device that goes: the old record first, then the new.
  manager->mCalls.clear();
  rig.mRouter.Send(manager.get(), 4098, Record(2, false, 255, 13));
  ASSERT_GE(manager->mCalls.size(), 2u);
  EXPECT_EQ("Changing present=1 location=1", manager->mCalls.front());
  // StatusChanged is the very last call, which puts the owner's Changed call second from the end.
  EXPECT_EQ("Changed present=0", manager->mCalls[manager->mCalls.size() - 2]);

  // Without an owner only the field slots run; a short record is refused.
  tOwned<cRecordingStatusManager> orphan(new cRecordingStatusManager(false, "Orphan Status Manager"));
  rig.mRouter.Send(orphan.get(), 4096, Record(0, true, 1, 0));
  EXPECT_EQ((std::vector<std::string>{"Present 0", "BoardId 0"}), orphan->mCalls);
  orphan->mCalls.clear();
  // One byte short of a record and all zero: if it were decoded, it would clear the present flag,
  // which the last check finds still set.
  rig.mRouter.Send(orphan.get(), 4096, tBytes(31, 0));
  EXPECT_TRUE(orphan->mCalls.empty());
  EXPECT_TRUE(orphan->GetStatus(0).mPresent);
}

TEST(TerrixStatusManagerTest, SocketTypesAndPortQueries) {
  sTerrixRig rig;
  tOwned<cRecordingStatusManager> manager(new cRecordingStatusManager);
  rig.mRouter.Send(manager.get(), 4096, Record(0, true, 4, 1, {9, 13, 0, 0}, 0, 0));        // QV-1608 at 0
  // The cards take eight ports each from 16 on: 16-23 hold card 1, 24-31 card 3, 32-39 card 2 and
  // 40-47 card 4. That is why the socket types below change at 24 and at 32.
  rig.mRouter.Send(manager.get(), 4097, Record(1, true, 1, 0, {1, 3, 2, 4}, 16, 16));       // QV-32 at 16
  rig.mRouter.Send(manager.get(), 4104, Record(8, true, 9, 3, {}, 0, 0));                   // hub
  ULONG types[128];
  manager->GetSocketTypes(types);
  for (int port = 0; port < 16; ++port) EXPECT_EQ(2u, types[port]) << port;
  for (int port = 16; port < 24; ++port) EXPECT_EQ(2u, types[port]) << port;
  for (int port = 24; port < 32; ++port) EXPECT_EQ(1u, types[port]) << port;
  for (int port = 32; port < 48; ++port) EXPECT_EQ(0u, types[port]) << port;

  EXPECT_TRUE(manager->IsInputConnected(20));   // mic card of the QV-32
  EXPECT_FALSE(manager->IsInputConnected(40));  // its line-out slot
  EXPECT_TRUE(manager->IsInputConnected(100));  // the hub's range
  EXPECT_TRUE(manager->IsOutputConnected(33));  // the QV-32's line out
  // Port 42 lies in the fourth slot, (42 - 16) / 8 = 3, which holds card 4; port 17 lies in the
  // first, with card 1.
  EXPECT_TRUE(manager->IsDigitalOutput(42));
  EXPECT_FALSE(manager->IsDigitalOutput(17));
  EXPECT_TRUE(manager->IsDeviceConnected(0x0105));
  EXPECT_TRUE(manager->AreAnyTerrixDevicesPresent());
  EXPECT_FALSE(manager->AreAnyRellixDevicesPresent());
  EXPECT_FALSE(manager->GetIsQWPresent());
  EXPECT_EQ(TESSOR_PRODUCT_QV_HUB, manager->GetTessorProductType(UBYTE(8)));
  // Position 3 has received no record, so it still has its default and reports no product.
  EXPECT_EQ(TESSOR_PRODUCT_NONE, manager->GetTessorProductType(UBYTE(3)));
  // For a port location 7 is the last value accepted and 8 the first refused, while the unit
  // location accepts 8.
  EXPECT_TRUE(cTerrixStatusManager::IsAudioSourcedFromTerrixLocation(cTerrixStatusManager::TERRIX_LOCATION_PORT_B, 7));
  EXPECT_FALSE(cTerrixStatusManager::IsAudioSourcedFromTerrixLocation(cTerrixStatusManager::TERRIX_LOCATION_PORT_B, 8));
  EXPECT_TRUE(cTerrixStatusManager::IsAudioSourcedFromTerrixLocation(cTerrixStatusManager::TERRIX_LOCATION_UNIT, 8));

  // The capture has to exist before the bad values are passed, since the checks look for the trace
  // each of them leaves.
  cTraceCapture traces;
  EXPECT_EQ(nullptr, cTerrixStatusManager::GetTessorDevice(TESSOR_PRODUCT_NONE));
  EXPECT_EQ(nullptr, cTerrixStatusManager::GetTessorDevice(eTessorProductType(40)));
  EXPECT_TRUE(traces.Contains("Unhandled eTessorProductType 40"));
  // An unknown ID is not refused but mapped to the device value 10; in the other direction an
  // unknown device gives ID 0.
  EXPECT_EQ(10u, ULONG(cTerrixStatusManager::GetTerrixDeviceFromDeviceID(12)));
  EXPECT_TRUE(traces.Contains("Unknown Device ID 12"));
  EXPECT_EQ(0, cTerrixStatusManager::GetTerrixDeviceIDFromDevice(cTerrixStatusManager::eTerrixDevice(11)));
  EXPECT_TRUE(traces.Contains("Unknown Device 11"));
  EXPECT_EQ(8, cTerrixStatusManager::GetNumberOfInputsPerCard(TESSOR_PRODUCT_QV1608));
  EXPECT_EQ(0, cTerrixStatusManager::GetNumberOfCards(TESSOR_PRODUCT_QV_HUB));
}

TEST(TerrixStatusManagerTest, FollowsThePortObject) {
  sTerrixRig rig;
  tOwned<cRecordingStatusManager> manager(new cRecordingStatusManager);
  // Links the manager by name to the port object of the rig; the builder then makes the link, and
  // from here on records come from the port instead of the test.
  manager->CreateAssignments("Test Terrix Port");
  RunBuilder();
  EXPECT_TRUE(manager->mCalls.empty());  // the synced empty records equal the defaults
  rig.AddAndDiscover(Expander(0xD1, 12, 1, {10, 10, 0, 0}, 0x31, 0x30), 2);
  // The port must have accepted the device before its record can be expected, so a failure here
  // stops the test.
  ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(2));
  // The record travels through the router, so the manager holds the old status until the router
  // has run.
  RouterTick();
  EXPECT_TRUE(manager->GetStatus(2).mPresent);
  EXPECT_EQ(12, manager->GetStatus(2).mBoardId);
  EXPECT_EQ(TESSOR_PRODUCT_QV1604, manager->GetTessorProductType(UBYTE(2)));
  EXPECT_TRUE(manager->IsAnalogueInputCardForChannel(32));
  // With the link down the port reports its devices as gone, and the manager follows without any
  // message sent by the test.
  rig.Manager().LinkDown();
  RouterTick();
  EXPECT_FALSE(manager->GetStatus(2).mPresent);
  EXPECT_EQ("Changed present=0", manager->mCalls[manager->mCalls.size() - 2]);
}

}  // namespace
