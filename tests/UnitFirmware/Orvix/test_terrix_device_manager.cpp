// The device manager: queue, identifier pool and awaiting list, the scheduler's budget,
// retries and time-outs, discovery, status and disconnects.
#include <gtest/gtest.h>

#include "Support/MIDIFakes.h"
#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

typedef cTerrixDeviceManager::sTerrixMessage tMessage;

// Takes no identifier, so a test can send far more of these than the 255 the pool holds. Whether a
// reply is expected decides if the message enters the awaiting list once sent.
tMessage NoIdMessage(UBYTE length, UBYTE type, UBYTE device, bool expectsReply) {
  tMessage message(length, type, device);
  message.mNeedsMessageId = false;
  message.mExpectsReply = expectsReply;
  return message;
}

TEST(TerrixQueueTest, QueueAndPoolLimits) {
  sTerrixRig env;
  // A second driver that is never ticked, so nothing drains its queue or takes identifiers while
  // the limits are tested.
  cTestPortDriver driver(nullptr, env.Storage(), "Other Port");
  cTerrixDeviceManager& manager = *driver.GetDeviceManager();
  cTraceCapture traces;
  for (size_t i = 0; i < cTerrixDeviceManager::QUEUE_LIMIT; ++i)
    manager.AddMessageToQueue(tMessage(4, ZOZER_GET_DEVICE_STATUS, 0), false);
  EXPECT_FALSE(traces.Contains("is full"));
  manager.AddMessageToQueue(tMessage(4, ZOZER_GET_DEVICE_STATUS, 1), true);
  EXPECT_EQ(1, traces.Count("mTerrixMessageQueue is full with 8192 elements."));
  EXPECT_EQ(8192u, manager.QueueSize());
  // The refused message was for device 1. Device 0 at the front shows that it was neither put
  // there nor allowed to push out an older one.
  EXPECT_EQ(0, manager.QueueCopy().front().Device());

  for (int id = 0; id < 255; ++id) ASSERT_EQ(id, manager.TakeMessageID());
  // 0xFF stands for no identifier, which is why the pool ends at 254.
  EXPECT_EQ(0xFF, manager.TakeMessageID());
  EXPECT_EQ(1, traces.Count("No Message IDs available"));
  manager.ReturnMessageID(9);
  manager.ReturnMessageID(3);
  manager.ReturnMessageID(0xFF);  // no identifier: nothing returns
  EXPECT_EQ(2u, manager.FreeMessageIDs());
  // Identifiers come back out in the order they were returned, 9 before 3, not lowest first.
  EXPECT_EQ(9, manager.TakeMessageID());
  EXPECT_EQ(3, manager.TakeMessageID());
}

TEST(TerrixQueueTest, AwaitingListLimit) {
  sTerrixRig env;
  cTestPortDriver driver(nullptr, env.Storage(), "Other Port");  // no SPI master: every poll finds nothing waiting
  cTerrixDeviceManager& manager = *driver.GetDeviceManager();
  cTraceCapture traces;
  // Runs once more than the limit, so exactly one message finds the list full.
  for (size_t i = 0; i <= cTerrixDeviceManager::AWAITING_LIMIT; ++i) {
    tMessage message = NoIdMessage(1, ZOZER_NO_COMMAND, 3, true);
    // 100000 seconds, so that no entry times out and leaves the list while it is being filled.
    message.mTimeout = 100000000;
    manager.AddMessageToQueue(message, false);
    // Sends what has gathered well before the queue reaches its own limit of 8192. The bound on
    // ticks turns a queue that never empties into a failed check instead of an endless loop.
    if (manager.QueueSize() >= 4000)
      for (int tick = 0; tick < 100 && manager.QueueSize() > 0; ++tick) driver.RunLinkTick();
  }
  for (int tick = 0; tick < 100 && manager.QueueSize() > 0; ++tick) driver.RunLinkTick();
  // The extra message was sent but not recorded, so the list stays at its limit.
  EXPECT_EQ(cTerrixDeviceManager::AWAITING_LIMIT, manager.AwaitingSize());
  EXPECT_TRUE(traces.Contains("mTerrixMessagesAwaitingReply is full with 16384 elements."));
}

// A message for the same type, device and card takes the place of the queued one, so a burst of
// changes to a card sends only the latest state.
TEST(TerrixQueueTest, AddOrReplaceCardMessage) {
  sTerrixRig rig;
  cTerrixDeviceManager& manager = rig.Manager();
  tMessage first(6, ZOZER_MIC_PRE_SETTINGS, 1);
  first.mBytes[2] = 42;
  first.mBytes[4] = 2;
  first.mBytes[5] = 0x11;
  manager.AddMessageToQueue(first, false);
  tMessage second(6, ZOZER_MIC_PRE_SETTINGS, 1);
  second.mBytes[4] = 2;
  second.mBytes[5] = 0x22;
  manager.AddOrReplaceCardMessage(second, false);
  ASSERT_EQ(1u, manager.QueueSize());
  EXPECT_EQ(0x22, manager.QueueCopy().front().mBytes[5]);
  // The replacement takes over the payload but keeps the identifier already stored in the queued
  // message; otherwise that identifier would be lost to the pool.
  EXPECT_EQ(42, manager.QueueCopy().front().MessageId());

  tMessage otherCard = second;
  otherCard.mBytes[4] = 3;
  manager.AddOrReplaceCardMessage(otherCard, false);
  EXPECT_EQ(2u, manager.QueueSize());

  // Once sent and awaiting, the old one stops retrying and the new one is queued.
  rig.Tick();
  // No expander is connected to confirm them, so both messages stay in the list.
  ASSERT_EQ(2u, manager.AwaitingSize());
  manager.AddOrReplaceCardMessage(second, false);
  EXPECT_EQ(1u, manager.QueueSize());
  for (const tMessage& waiting : manager.AwaitingCopy())
    EXPECT_EQ(waiting.mBytes[4] == 2 ? 0 : 7, waiting.mMaxRetries);
}

// The first discovery goes out on tick 49 and the next one 50 ticks later, so one a second.
TEST(TerrixSchedulerTest, DiscoveryEveryFiftyTicks) {
  sTerrixRig rig;
  rig.Tick(48);
  EXPECT_EQ(0u, rig.mBridge.CountWritten(ZOZER_DISCOVERY));
  rig.Tick();
  ASSERT_EQ(1u, rig.mBridge.CountWritten(ZOZER_DISCOVERY));
  const std::vector<UBYTE> discovery = rig.mBridge.WrittenMessages().back();
  // Broadcast, as the expanders have no identifiers yet. Byte 0 counts the 15 bytes after it:
  // three of header, eleven of text and the closing zero.
  const std::vector<UBYTE> expected = {15, 0xFF, 0, ZOZER_DISCOVERY, 'D', 'i', 's', 'c', 'o', 'v', 'e', 'r', 'y', 'V', '2', 0};
  EXPECT_EQ(expected, discovery);
  rig.Tick(49);
  EXPECT_EQ(1u, rig.mBridge.CountWritten(ZOZER_DISCOVERY));
  rig.Tick();
  EXPECT_EQ(2u, rig.mBridge.CountWritten(ZOZER_DISCOVERY));
}

TEST(TerrixSchedulerTest, BudgetPerTick) {
  {
    sTerrixRig rig;
    for (int i = 0; i < 20; ++i) rig.Manager().AddMessageToQueue(NoIdMessage(25, ZOZER_CHANNEL_NAMES, 0xFF, false), false);
    rig.Tick();
    // Ten messages of 25 bytes make 250; an eleventh would bring the tick to 275.
    EXPECT_EQ(10u, rig.mBridge.CountWritten(ZOZER_CHANNEL_NAMES));  // fewer than 256 bytes a tick
    rig.Tick();
    EXPECT_EQ(20u, rig.mBridge.CountWritten(ZOZER_CHANNEL_NAMES));
  }
  {
    sTerrixRig rig;
    for (int i = 0; i < 300; ++i) rig.Manager().AddMessageToQueue(NoIdMessage(1, ZOZER_NO_COMMAND, 0, false), false);
    rig.Tick();
    // One-byte messages would stay under the byte limit for longer, so here the other limit
    // applies: 100 transfers a tick. The count adds up over ticks, hence 200 after the second.
    EXPECT_EQ(100u, rig.mSPI.GetTransferCounts()[SPI_CS_7]);
    rig.Tick();
    EXPECT_EQ(200u, rig.mSPI.GetTransferCounts()[SPI_CS_7]);
  }
}

// The time-out changes by the same step on every send, and the direction depends on the
// identifier, which spreads out the retries of messages sent together.
TEST(TerrixSchedulerTest, TimeOutAdjustmentPerIdentifier) {
  struct sCase {
    int takenBefore;  // identifiers taken from the pool first; -1: the message needs none
    ULONG firstSend;
    ULONG secondSend;
  };
  // Identifiers are handed out from 0, so taking seven first gives the message number 7. From the
  // usual 400 ms, 7 adds 20 ms a send, 5 takes off 20, 1 changes nothing, and a message without an
  // identifier loses 20.
  const std::vector<sCase> cases = {{7, 420, 440}, {5, 380, 360}, {-1, 380, 360}, {1, 400, 400}};
  for (const sCase& c : cases) {
    sTerrixRig rig;
    for (int i = 0; i < c.takenBefore; ++i) rig.Manager().TakeMessageID();
    // Nothing is connected at device 5, so the request stays unanswered and is sent again.
    tMessage message(4, ZOZER_GET_DEVICE_STATUS, 5);
    message.mMaxRetries = 2;
    message.mNeedsMessageId = c.takenBefore >= 0;
    rig.Manager().AddMessageToQueue(message, false);
    rig.Tick();
    ASSERT_EQ(1u, rig.Manager().AwaitingSize());
    EXPECT_EQ(c.firstSend, rig.Manager().AwaitingCopy().front().mTimeout) << c.takenBefore;
    ASSERT_TRUE(rig.TickUntil([&] { return rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS) == 2; }, 60));
    // The retry remains the same entry in the awaiting list, with its time-out adjusted a second
    // time, such as 400 to 420 to 440.
    EXPECT_EQ(c.secondSend, rig.Manager().AwaitingCopy().front().mTimeout) << c.takenBefore;
  }
}

TEST(TerrixSchedulerTest, TimeOutNeverGoesBelowOneTick) {
  sTerrixRig rig;
  tMessage message(4, ZOZER_GET_DEVICE_STATUS, 5);  // takes identifier 0: -20 ms a send
  message.mTimeout = 100;
  rig.Manager().AddMessageToQueue(message, false);
  // Eight sends are the first one and seven retries. The time-out falls through 80, 60 and 40 to
  // 20 on the fourth send and stays there; without the floor it would reach 0 on the fifth.
  ASSERT_TRUE(rig.TickUntil([&] { return rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS) == 8; }, 200));
  EXPECT_EQ(20u, rig.Manager().AwaitingCopy().front().mTimeout);
  // The last retry runs out and its identifier comes back.
  ASSERT_TRUE(rig.TickUntil([&] { return rig.Manager().AwaitingSize() == 0; }, 20));
  EXPECT_EQ(8u, rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS));
  EXPECT_EQ(255u, rig.Manager().FreeMessageIDs());
}

TEST(TerrixSchedulerTest, SilentRequestIsSentThreeTimesThenDropped) {
  sTerrixRig rig;
  rig.Manager().AddGetDeviceStatusMessage(5);
  ASSERT_TRUE(rig.TickUntil([&] { return rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS, 5) == 3; }, 100));
  ASSERT_TRUE(rig.TickUntil([&] { return rig.Manager().AwaitingSize() == 0; }, 30));
  // 600 ms more, longer than the 400 ms time-out, to show that no fourth request follows.
  rig.Tick(30);
  EXPECT_EQ(3u, rig.mBridge.CountWritten(ZOZER_GET_DEVICE_STATUS, 5));
  EXPECT_EQ(255u, rig.Manager().FreeMessageIDs() + rig.Manager().AwaitingSize());
  // A lost status request is simply dropped. Only the unconfirmed assignment in the next test
  // leads to a reset.
  EXPECT_EQ(0u, rig.mBridge.CountWritten(ZOZER_SOFT_RESET));
}

// The expander answers discovery but never confirms its identifier. After the first assignment and
// two retries its position is given up, so that it can be discovered again.
TEST(TerrixSchedulerTest, UnconfirmedAssignmentEmptiesThePosition) {
  sTerrixRig rig;
  cSimulatedTerrixBridge::sExpander mute = Expander(0x20, 4, 0);
  mute.mConfirms = false;
  rig.mBridge.AddExpander(mute);
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(0) == sDiscoveredZozerDevice::DISCOVERED; }, 60));
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(0) == sDiscoveredZozerDevice::EMPTY; }, 100));
  size_t assignments = 0;
  // Byte 10 of an assignment is the position. Byte 1 would not do, because assignments are
  // broadcast.
  for (const std::vector<UBYTE>& m : rig.mBridge.WrittenMessages())
    if (m[3] == ZOZER_ASSIGN_ID && m[10] == 0) ++assignments;
  EXPECT_EQ(3u, assignments);
  ASSERT_TRUE(rig.TickUntil([&] { return rig.mBridge.CountWritten(ZOZER_SOFT_RESET, 0) == 1; }, 10));
  // An empty position carries the tag 0xFF; a filled one carries its own number.
  EXPECT_EQ(0xFF, rig.Manager().GetDeviceDetails(0).mSlotTag);
}

// ---- discovery ----

struct sDiscoveryCase {
  const char* name;
  std::vector<UBYTE> reply;
  // Links taken down before the reply is delivered.
  std::vector<UBYTE> linksDown;
  int position;  // -1: ignored
  UBYTE link;
  // The exact list of protocol changes asked of the driver. It can be non-empty for an ignored
  // reply, as the request may come before the reply is turned down.
  std::vector<eZozerProtocol> requests;
  const char* trace;
};

TEST(TerrixDiscoveryTest, BoardGroupsAndPlacement) {
  // An expander goes to position 2 * link, while hubs and the ZA4816 go to 8. Older firmware
  // reports the link pair: pair 1 is links 2 and 3, and with link 2 down the device lands on link
  // 3, position 6. Newer firmware reports the link itself, so 1 gives position 2. Link 4 would
  // give position 8, which an expander cannot have.
  const std::vector<sDiscoveryCase> cases = {
      {"QV-1608, older firmware", DiscoveryReply(0x101, 4, 0x31, 0x32, 0), {}, 0, 0, {ZOZER_PROTOCOL_TERRIX}, nullptr},
      {"older firmware counts link pairs", DiscoveryReply(0x102, 4, 0x31, 0x32, 1), {2}, 6, 3, {ZOZER_PROTOCOL_TERRIX}, nullptr},
      {"newer firmware", DiscoveryReply(0x103, 44, 0x32, 0x35, 1), {}, 2, 1, {ZOZER_PROTOCOL_TERRIX}, nullptr},
      {"QV-1604", DiscoveryReply(0x104, 12, 0x31, 0x30, 2), {}, 4, 2, {ZOZER_PROTOCOL_TERRIX}, nullptr},
      {"QV-88", DiscoveryReply(0x105, 84, 0x31, 0x30, 3), {}, 6, 3, {ZOZER_PROTOCOL_TERRIX}, nullptr},
      {"hub", DiscoveryReply(0x106, 9, 0x31, 0x30, 0), {}, 8, 0, {}, nullptr},
      {"ZA4816", DiscoveryReply(0x107, 48, 0x31, 0x30, 0), {}, 8, 0, {}, nullptr},
      {"Rellix", DiscoveryReply(0x108, 17, 0x20, 0x01, 1), {}, 2, 1, {ZOZER_PROTOCOL_RELLIX}, nullptr},
      {"unknown board", DiscoveryReply(0x109, 77, 0x31, 0x30, 0), {}, -1, 0, {}, "Discovery reply from unknown device type 77"},
      {"unknown Rellix board", DiscoveryReply(0x10A, 5, 0x20, 0x01, 0), {}, -1, 0, {}, "Discovery reply from unknown device type"},
      {"board of a group without a row", DiscoveryReply(0x10B, 92, 0x31, 0x30, 0), {}, -1, 0, {ZOZER_PROTOCOL_TERRIX}, "Unknown device."},
      {"link down", DiscoveryReply(0x10C, 12, 0x31, 0x30, 2), {2}, -1, 0, {}, nullptr},
      {"link beyond the positions", DiscoveryReply(0x10D, 12, 0x31, 0x30, 4), {}, -1, 0, {ZOZER_PROTOCOL_TERRIX}, "out of range"},
      {"link byte 200", DiscoveryReply(0x10E, 12, 0x31, 0x30, 200), {}, -1, 0, {}, nullptr},
  };
  for (const sDiscoveryCase& c : cases) {
    // A new rig for each row, because a device already present affects both the position and the
    // protocol request of the next reply.
    sTerrixRig rig;
    for (UBYTE link : c.linksDown) rig.mDriver.SetLinkUp(link, false);
    cTraceCapture traces;
    rig.Deliver(c.reply);
    EXPECT_EQ(c.requests, rig.mDriver.ProtocolRequests()) << c.name;
    if (c.trace) {
      EXPECT_TRUE(traces.Contains(c.trace)) << c.name;
    }
    // All ten positions are checked, so a reply that also filled a second one, or an ignored one
    // that filled any, is caught.
    for (UBYTE p = 0; p < 10; ++p) {
      const sDiscoveredZozerDevice device = rig.Manager().GetDeviceDetails(p);
      if (p != c.position) {
        EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, device.mState) << c.name << " position " << int(p);
        continue;
      }
      EXPECT_EQ(sDiscoveredZozerDevice::DISCOVERED, device.mState) << c.name;
      EXPECT_EQ(c.link, device.mLink) << c.name;
      EXPECT_EQ(p, device.mDeviceId) << c.name;
      EXPECT_EQ(p, device.mSlotTag) << c.name;
      // The assignment carries the MAC and the position.
      const auto written = rig.mBridge.WrittenMessages();
      const auto assign = std::find_if(written.begin(), written.end(), [](const std::vector<UBYTE>& m) { return m[3] == ZOZER_ASSIGN_ID; });
      ASSERT_NE(written.end(), assign) << c.name;
      // The MAC address is bytes 4 to 9 in the reply and in the assignment alike.
      const std::vector<UBYTE> expected(c.reply.begin() + 4, c.reply.begin() + 10);
      EXPECT_EQ(expected, std::vector<UBYTE>(assign->begin() + 4, assign->begin() + 10)) << c.name;
      EXPECT_EQ(p, (*assign)[10]) << c.name;
      // The new device has no identifier to be addressed by, so the assignment is broadcast and
      // recognised by its MAC address.
      EXPECT_EQ(0xFF, (*assign)[1]) << c.name;
    }
  }
}

TEST(TerrixDiscoveryTest, CascadeHubsAndFamilies) {
  sTerrixRig rig;
  rig.Deliver(DiscoveryReply(0x201, 4, 0x31, 0x32, 0));  // QV-1608 on link 0
  rig.Deliver(DiscoveryReply(0x202, 4, 0x31, 0x32, 0));  // cascaded behind it
  rig.Deliver(DiscoveryReply(0x203, 4, 0x31, 0x32, 0));  // older firmware moves on to link 1
  rig.Deliver(DiscoveryReply(0x204, 1, 0x31, 0x32, 1));  // QV-32 is not cascadable: ignored
  EXPECT_EQ(sDiscoveredZozerDevice::DISCOVERED, rig.State(0));
  EXPECT_EQ(sDiscoveredZozerDevice::DISCOVERED, rig.State(1));
  EXPECT_EQ(sDiscoveredZozerDevice::DISCOVERED, rig.State(2));
  EXPECT_EQ(1, rig.Manager().GetDeviceDetails(2).mLink);
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(3));
  // The device ahead of it on link 0 has 16 inputs, so the cascaded one starts at 16.
  EXPECT_EQ(16, rig.Manager().GetDeviceDetails(1).mFirstInputPort);

  rig.Deliver(DiscoveryReply(0x205, 9, 0x31, 0x30, 0));
  rig.Deliver(DiscoveryReply(0x206, 8, 0x31, 0x30, 0));
  rig.Deliver(DiscoveryReply(0x207, 9, 0x31, 0x30, 0));  // both hub positions taken
  EXPECT_EQ(0x205u, rig.Manager().GetDeviceDetails(8).mMacAddress.mLow);
  // The third hub must not displace either of the first two.
  EXPECT_EQ(0x206u, rig.Manager().GetDeviceDetails(9).mMacAddress.mLow);
  // A hub is described, nothing more; other positions give no text.
  EXPECT_EQ("Setting up QV Hub ID: 8 which is a QV Hub, MAC Address: 00:02:00:00:02:05",
            rig.Manager().SetupQVHubAtPosition(8));
  EXPECT_EQ("", rig.Manager().SetupQVHubAtPosition(0));
  EXPECT_EQ("", rig.Manager().SetupQVHubAtPosition(7));
  EXPECT_EQ("", rig.Manager().SetupQVHubAtPosition(200));

  // A Terrix device present: a Rellix reply gets a position but no protocol change.
  const size_t requests = rig.mDriver.ProtocolRequests().size();
  // Board 2 on link 3 goes to position 6 even though Terrix is already in use.
  rig.Deliver(DiscoveryReply(0x208, 2, 0x20, 0x01, 3));
  EXPECT_EQ(sDiscoveredZozerDevice::DISCOVERED, rig.State(6));
  EXPECT_EQ(requests, rig.mDriver.ProtocolRequests().size());
  EXPECT_EQ(ZOZER_CARD_RELLIX, rig.Manager().GetDeviceDetails(6).mCardTypes[1]);
  EXPECT_EQ(0, rig.Manager().GetDeviceDetails(6).mCardTypes[2]);

  // A Rellix device present: a Terrix reply is ignored.
  sTerrixRig rellix;
  rellix.Deliver(DiscoveryReply(0x301, 16, 0x20, 0x01, 0));
  ASSERT_EQ(sDiscoveredZozerDevice::DISCOVERED, rellix.State(0));
  rellix.Deliver(DiscoveryReply(0x302, 4, 0x31, 0x32, 1));
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rellix.State(2));
}

TEST(TerrixDiscoveryTest, MacAddressNotSetIsAnExplicitError) {
  cExplicitErrorLogger logger;
  sTerrixRig rig;
  // The upper word is 0x1234 in both failing replies, so the lower word alone decides. All zeros
  // and all ones count as not set, while 0x00FF00FF below does not.
  rig.Deliver(DiscoveryReply(0x00000000, 4, 0x31, 0x32, 0, {0, 0, 0, 0}, 0x1234));
  rig.Deliver(DiscoveryReply(0xFFFFFFFF, 4, 0x31, 0x32, 0, {0, 0, 0, 0}, 0x1234));
  rig.Deliver(DiscoveryReply(0x00FF00FF, 4, 0x31, 0x32, 1));
  const std::vector<std::string> expected = {"Discovered QV device MAC address is not set",
                                             "Discovered QV device MAC address is not set"};
  EXPECT_EQ(expected, logger.Errors());
}

TEST(TerrixDiscoveryTest, RedundantModeRoundsTheLinkDown) {
  sTerrixRig rig;
  rig.mDriver.mRedundant = true;
  // The driver's mode is picked up by a tick, so one has to run before the reply arrives.
  rig.Tick();
  // In redundant mode link 1 is the second of the pair 0 and 1, so the device is placed as if it
  // were on link 0.
  rig.Deliver(DiscoveryReply(0x401, 12, 0x31, 0x30, 1));
  EXPECT_EQ(sDiscoveredZozerDevice::DISCOVERED, rig.State(0));
  EXPECT_EQ(0, rig.Manager().GetDeviceDetails(0).mLink);
}

// ---- status and disconnects ----

TEST(TerrixStatusTest, DeviceStatusFillsTheRecord) {
  sTerrixRig rig;
  cSimulatedTerrixBridge::sExpander qv = Expander(0x501, 4, 0, {9, 9, 0, 0});
  qv.mStatusFlags = 0x73;  // links A and B, locked, both supplies
  qv.mAdditionalStatus = 0x42;
  qv.mThru = 1;
  const size_t index = rig.AddAndDiscover(qv, 0);
  // Waits for status replies to arrive. At one a second, 150 ticks leave room for three.
  ASSERT_TRUE(rig.TickUntil([&] { return rig.Manager().GetDeviceDetails(0).mStatusCount == 2; }, 150));
  sDiscoveredZozerDevice device = rig.Manager().GetDeviceDetails(0);
  EXPECT_TRUE(device.mLocked && device.mPSU1Good && device.mPSU2Good && device.mThruMode);
  EXPECT_TRUE(device.mLinkFlags[0] && device.mLinkFlags[1]);
  EXPECT_FALSE(device.mLinkFlags[2] || device.mLinkFlags[3]);
  EXPECT_EQ(0x42, device.mAdditionalStatus);

  // A cascaded device behind it is dropped when link B goes down.
  rig.AddAndDiscover(Expander(0x502, 4, 0), 1);
  ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(1));
  qv = rig.mBridge.GetExpander(index);
  // Clears bit 1, link B, and leaves the lock and both supplies as they were, so the loss of that
  // link alone must drop the cascaded device.
  qv.mStatusFlags = 0x71;
  rig.mBridge.ChangeExpander(index, qv);
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(1) == sDiscoveredZozerDevice::EMPTY; }, 150));
  EXPECT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));

  // A new card type recomputes the mic-pre words.
  const int calls = rig.mDriver.mDigitalGainCalls;
  qv.mCards[1] = 13;
  rig.mBridge.ChangeExpander(index, qv);
  ASSERT_TRUE(rig.TickUntil([&] { return rig.Manager().GetDeviceDetails(0).mCardTypes[1] == 13; }, 150));
  // The words of all 128 inputs are recomputed, not just the eight of the card that changed.
  EXPECT_GE(rig.mDriver.mDigitalGainCalls, calls + 128);
}

TEST(TerrixStatusTest, UnmatchedAndOutOfRangeStatusIgnored) {
  sTerrixRig rig;
  cSimulatedTerrixBridge::sExpander quiet = Expander(0x601, 4, 0);
  // The expander itself must not answer, or its own status would mix with the replies delivered by
  // hand.
  quiet.mAnswersStatus = false;
  rig.AddAndDiscover(quiet, 0);
  cTraceCapture traces;
  // Byte 6 has the lock bit set, so a status taken by mistake would show up as mLocked.
  rig.Deliver({13, 0, 200, ZOZER_DEVICE_STATUS, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});  // matches nothing
  EXPECT_FALSE(rig.Manager().GetDeviceDetails(0).mLocked);

  ASSERT_TRUE(rig.TickUntil([&] { return rig.Manager().AwaitingSize() == 1; }, 100));
  // With the identifier of a request that is really waiting, the next replies pass the match and
  // reach the position and length checks.
  const UBYTE id = rig.Manager().AwaitingCopy().front().MessageId();
  // Byte 4 is the position, and 15 is past the last one, 9.
  rig.Deliver({13, 0, id, ZOZER_DEVICE_STATUS, 15, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(traces.Contains("Device status from position 15 out of range"));
  rig.Deliver({6, 0, id, ZOZER_DEVICE_STATUS, 0, 0, 0x10});  // short
  EXPECT_TRUE(traces.Contains("Device Status Message of 7 bytes is too short"));
  EXPECT_FALSE(rig.Manager().GetDeviceDetails(0).mLocked);
}

TEST(TerrixStatusTest, DisconnectSideEffects) {
  sTerrixRig rig;
  cSimulatedTerrixBridge::sExpander quiet = Expander(0x701, 4, 0, {9, 9, 0, 0});
  // Keeps the status request in the awaiting list, so that the disconnect finds something there.
  quiet.mAnswersStatus = false;
  rig.AddAndDiscover(quiet, 0);
  rig.Manager().AddGetDeviceStatusMessage(0);
  rig.Tick();
  ASSERT_GE(rig.Manager().AwaitingSize(), 1u);
  rig.Manager().AddDeviceResetMessage(0);
  tMessage mine(6, ZOZER_MIC_PRE_SETTINGS, 0);
  // A queued message that already holds an identifier: when the disconnect removes it, the
  // identifier has to go back to the pool.
  mine.mBytes[2] = rig.Manager().TakeMessageID();
  rig.Manager().AddMessageToQueue(mine, false);
  rig.Manager().AddMessageToQueue(tMessage(6, ZOZER_MIC_PRE_SETTINGS, 1), false);
  const size_t free = rig.Manager().FreeMessageIDs();
  rig.mDriver.ClearChanged();

  rig.Manager().DisconnectDevice(0, cTerrixDeviceManager::TIMED_OUT, true);
  const sDiscoveredZozerDevice device = rig.Manager().GetDeviceDetails(0);
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, device.mState);
  EXPECT_EQ(0xFF, device.mSlotTag);
  EXPECT_EQ(0, device.mCardTypes[0]);
  // Only the removed queue message returns its identifier at once. That of the awaiting request is
  // still in use until its time-out.
  EXPECT_EQ(free + 1, rig.Manager().FreeMessageIDs());
  std::vector<std::pair<UBYTE, UBYTE>> queued;
  // Polls are left out, since they belong to the scheduler and not to the disconnect.
  for (const tMessage& m : rig.Manager().QueueCopy())
    if (m.Type() != ZOZER_POLL) queued.emplace_back(m.Type(), m.Device());
  // The reset queued earlier stays, the mic-pre message of device 0 is gone, that of device 1 is
  // untouched, and the disconnect adds its own reset at the end.
  const std::vector<std::pair<UBYTE, UBYTE>> expected = {
      {ZOZER_SOFT_RESET, 0}, {ZOZER_MIC_PRE_SETTINGS, 1}, {ZOZER_SOFT_RESET, 0}};
  EXPECT_EQ(expected, queued);
  for (const tMessage& waiting : rig.Manager().AwaitingCopy())
    if (waiting.Device() == 0) {
      // Awaiting messages are not deleted but lose their retries, so nothing more is sent to the
      // device that has gone.
      EXPECT_EQ(0, waiting.mMaxRetries);
    }
  EXPECT_EQ(std::vector<UBYTE>{0}, rig.mDriver.Changed());

  cTraceCapture traces;
  rig.Deliver(DiscoveryReply(0x702, 9, 0x31, 0x30, 0));
  ASSERT_EQ(sDiscoveredZozerDevice::DISCOVERED, rig.State(8));
  // Position 8 holds a hub, not an expander. The trace is written, but the position must still be
  // emptied.
  rig.Manager().DisconnectDevice(8, cTerrixDeviceManager::LOST_LINK, false);
  EXPECT_TRUE(traces.Contains("Attempting to disconnect device in nonexistent slot 8."));
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(8));
  rig.Manager().DisconnectDevice(15, cTerrixDeviceManager::LOST_LINK, true);  // ignored
}

TEST(TerrixStatusTest, LinkLossEmptiesPositions) {
  sTerrixRig rig;
  rig.AddAndDiscover(Expander(0x801, 4, 0), 0);
  rig.AddAndDiscover(Expander(0x802, 4, 0), 1);
  rig.AddAndDiscover(Expander(0x803, 12, 1, {}, 0x31, 0x30), 2);
  // Positions 0 and 1 share link 0, so both go, the cascaded device included. Position 2 is on
  // link 1 and must stay.
  rig.mDriver.SetLinkUp(0, false);
  rig.Tick();
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(0));
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(1));
  EXPECT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(2));
  // The resets are queued by the tick that notices the loss and need a further tick or two to
  // reach the bridge.
  rig.Tick(2);
  EXPECT_GE(rig.mBridge.CountWritten(ZOZER_SOFT_RESET, 0), 1u);
  EXPECT_GE(rig.mBridge.CountWritten(ZOZER_SOFT_RESET, 1), 1u);

  // The whole link is gone, so position 2 is emptied too, although its own link is still up.
  rig.Manager().LinkDown();
  for (UBYTE p = 0; p < 10; ++p) EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(p));
}

TEST(TerrixStatusTest, RedundantModeResetsTheSecondPairs) {
  sTerrixRig rig;
  rig.Tick();
  // Resets sent before the mode changes are counted first, so that only the new ones are judged.
  const size_t before = rig.mBridge.CountWritten(ZOZER_SOFT_RESET);
  rig.mDriver.mRedundant = true;
  rig.Tick(2);
  std::vector<UBYTE> devices;
  for (const auto& m : rig.mBridge.WrittenMessages())
    if (m[3] == ZOZER_SOFT_RESET) devices.push_back(m[1]);
  EXPECT_EQ(before + 4, devices.size());
  // Positions 2 and 3 belong to link 1, and 6 and 7 to link 3: the second link of each pair, which
  // redundant mode no longer uses for devices of its own.
  EXPECT_EQ((std::vector<UBYTE>{2, 3, 6, 7}), std::vector<UBYTE>(devices.end() - 4, devices.end()));
}

}  // namespace
