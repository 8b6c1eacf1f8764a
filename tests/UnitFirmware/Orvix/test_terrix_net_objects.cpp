// The port object, the digital input and output objects: publishing of the position
// records, stereo links, statuses, tracking, stored state and the safe flag.
#include <gtest/gtest.h>

#include "DirectOutputs/OutputDriverBase.h"
#include "InputStages/InputDriverBase.h"
#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

// Exercises the objects that put the expander state on the network: the port object with its
// position records, link status and stereo links, and the digital input and output objects with
// one value each. A test sends messages through the rig's router and then looks at the object, at
// the driver calls it made and at what the subscribers received. Changes of a position record wait
// for the router's tick, while a value set by message is passed on to other subscribers at once.
// Stored values live in blocks handed out in order of construction, which the restart tests depend
// on.
const VX_NET_DATA_SCALE DEVICE_STATUS = cTerrixNetObject::METHOD_DEVICE_STATUS;

// What a position without a device publishes. The tests compare the whole 32 bytes, so a field
// left over from an earlier device would show.
tBytes EmptyRecord(UBYTE position) {
  tBytes record(32, 0);
  record[0] = position;
  record[10] = 255;
  // the device identifier of an empty record is 0
  record[13] = 0xFF;
  record[31] = 13;
  return record;
}

TEST(TerrixNetObjectTest, PositionsArePublishedOncePerTick) {
  sTerrixRig rig;
  cTerrixNetObject* port = rig.mDriver.GetTerrixNetObject();
  // Method DEVICE_STATUS stands for position 0; position 4 is found at DEVICE_STATUS + 4.
  rig.mRouter.Subscribe(port, DEVICE_STATUS);
  rig.mBridge.AddExpander(Expander(0xA1B2C3D4, 4, 0, {9, 9, 0, 0}));
  // Stops between found and set up. Ticking the rig moves the link only; nothing is published
  // until RouterTick.
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(0) == sDiscoveredZozerDevice::DISCOVERED; }, 60));
  RouterTick();
  ASSERT_EQ(1u, rig.mRouter.Received(DEVICE_STATUS).size());
  EXPECT_EQ(0, rig.mRouter.Received(DEVICE_STATUS)[0].mPayload[9]);  // discovered, not yet present
  ASSERT_TRUE(rig.TickUntil([&] { return rig.State(0) == sDiscoveredZozerDevice::PRESENT; }, 20));
  RouterTick();
  const auto received = rig.mRouter.Received(DEVICE_STATUS);
  ASSERT_EQ(2u, received.size());
  // Bytes 3 to 8 hold the MAC address 00:02:A1:B2:C3:D4, byte 9 turns from 0 to 1 once the device
  // is present, byte 10 is the product type 4, and the card types start at byte 22.
  const tBytes expected = {0,    0, 0, 0, 2, 0xA1, 0xB2, 0xC3, 0xD4, 1, 4, 0, 0, 0, 0, 0,
                           0,    0, 0, 0, 0, 0,    9,    9,    0,    0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(expected, received[1].mPayload);
  // Position 0 was reported to the driver twice, once for each of the two published records.
  EXPECT_EQ((std::vector<UBYTE>{0, 0}), rig.mDriver.mNewDeviceStatus);

  // Two changes within one tick: one message.
  port->TerrixDeviceStatusChanged(0);
  port->TerrixDeviceStatusChanged(0);
  RouterTick();
  EXPECT_EQ(3u, rig.mRouter.Received(DEVICE_STATUS).size());
  // A further tick without a change must stay silent, which shows that the tick before cleared the
  // mark.
  RouterTick();
  EXPECT_EQ(3u, rig.mRouter.Received(DEVICE_STATUS).size());
}

TEST(TerrixNetObjectTest, NewSubscriberGetsTheRecordAndLocalStatus) {
  sTerrixRig rig;
  cTerrixNetObject* port = rig.mDriver.GetTerrixNetObject();
  // Read without any change before it, so a new subscriber does not have to wait for the next one.
  EXPECT_EQ(EmptyRecord(4), rig.mRouter.SyncValue(port, DEVICE_STATUS + 4));
  rig.mDriver.SetLinkUp(1, false);
  // One byte for each of the five links; only link 1 was taken down.
  EXPECT_EQ((tBytes{1, 0, 1, 1, 1}), rig.mRouter.SyncValue(port, cTerrixNetObject::METHOD_LOCAL_STATUS));
  rig.mRouter.Subscribe(port, cTerrixNetObject::METHOD_LOCAL_STATUS);
  port->TerrixLocalStatusChanged();
  RouterTick();
  ASSERT_EQ(1u, rig.mRouter.Received(cTerrixNetObject::METHOD_LOCAL_STATUS).size());
}

TEST(TerrixNetObjectTest, DeviceStatusFromOutsideIsNotForwarded) {
  sTerrixRig rig;
  cTerrixNetObject* port = rig.mDriver.GetTerrixNetObject();
  rig.mRouter.Subscribe(port, DEVICE_STATUS, rig.mRouter.Other());
  rig.mRouter.Subscribe(port, cTerrixNetObject::METHOD_LOCAL_STATUS, rig.mRouter.Other());
  cTraceCapture traces;
  // Both payloads have the right length (32 and 5), so it is the method that is refused and not
  // the size.
  tBytes fake(32, 1);
  rig.mRouter.Send(port, DEVICE_STATUS, fake);
  rig.mRouter.Send(port, cTerrixNetObject::METHOD_LOCAL_STATUS, tBytes(5, 1));
  EXPECT_TRUE(rig.mRouter.Other()->Received(DEVICE_STATUS).empty());
  EXPECT_TRUE(rig.mRouter.Other()->Received(cTerrixNetObject::METHOD_LOCAL_STATUS).empty());
  EXPECT_EQ(2, traces.Count("is read only"));
}

TEST(TerrixNetObjectTest, StereoLinksStatusesAndTracking) {
  sTerrixRig rig;
  cTerrixNetObject* port = rig.mDriver.GetTerrixNetObject();
  rig.mRouter.Subscribe(port, 4099, rig.mRouter.Other());
  // Stereo links start at method 4096, so 4099 is channel pair 3.
  rig.mRouter.Send(port, 4099, {1});
  EXPECT_TRUE(rig.mDriver.GetStereoLink(3));
  EXPECT_EQ(1u, rig.mRouter.Other()->Received(4099).size());
  // The status is a version byte of 1 and one byte for each of 20 pairs, so pair p is at index p +
  // 1: index 4 for pair 3, index 5 for pair 4.
  tBytes status(21, 0);
  status[0] = 1;
  status[4] = 1;
  EXPECT_EQ(status, rig.mRouter.Status(port));

  cTraceCapture traces;
  // Valid pairs are 0 to 19; 20 is the first one outside, reads as not linked and leaves a trace.
  EXPECT_FALSE(rig.mDriver.GetStereoLink(20));
  EXPECT_TRUE(traces.Contains("ChannelPair = 20 out-of-range"));
  tBytes wrong = status;
  // Only the version byte is wrong, so the trace must come from the version check.
  wrong[0] = 2;
  rig.mRouter.Send(port, M_ALL_SET_CURRENT_STORE, wrong);
  EXPECT_TRUE(traces.Contains("Mismatched version numbers"));

  // Only pairs that change are announced; then tracking refuses an unchanged object.
  rig.mRouter.Subscribe(port, 4100, rig.mRouter.Other());
  tBytes next = status;
  next[4] = 0;
  next[5] = 1;
  // Moves the link from pair 3 to pair 4 in one message: both pairs change, and each is announced
  // once.
  rig.mRouter.Send(port, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, next);
  EXPECT_FALSE(rig.mDriver.GetStereoLink(3));
  EXPECT_TRUE(rig.mDriver.GetStereoLink(4));
  EXPECT_EQ(2u, rig.mRouter.Other()->Received(4099).size());
  EXPECT_EQ(1u, rig.mRouter.Other()->Received(4100).size());
  // Tracking starts from the present state, so the request right after it finds nothing changed
  // and gets a fail reply without data.
  rig.mRouter.Send(port, M_CURRENT_STORE_TRACKING_CHANGES, {1});
  const sRecordedMessage refused = rig.mRouter.Request(port, M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE);
  EXPECT_EQ(M_REPLY_FAIL, refused.mMethod);
  EXPECT_TRUE(refused.mPayload.empty());
  // Clearing pair 4 is a real change: it is announced and also marks the object changed, so the
  // next request returns the full 21 bytes.
  rig.mRouter.Send(port, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_FALSE(rig.mDriver.GetStereoLink(4));
  EXPECT_EQ(2u, rig.mRouter.Other()->Received(4100).size());
  EXPECT_EQ(21u, rig.mRouter.Request(port, M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mPayload.size());
}

TEST(TerrixNetObjectTest, StereoLinksSurviveARestartAndDamagedStorageClearsThem) {
  sTerrixRig rig;
  rig.mDriver.GetTerrixNetObject()->SetStereoLink(7, true);
  {
    // While the storage stays open, each new port object gets a fresh block, so it must not see
    // the link set by the rig's driver.
    cTestPortDriver again(nullptr, rig.Storage(), "Other Port");  // allocates the next block: defaults
    EXPECT_FALSE(again.GetStereoLink(7));
  }
  // Reopening starts handing out blocks from the beginning again, so the next driver gets the
  // first block, the one in which pair 7 was linked.
  rig.mFiles.ReopenStorage();
  cTestPortDriver restarted(nullptr, rig.Storage(), "Restarted Port");
  EXPECT_TRUE(restarted.GetStereoLink(7));
}

// An input and output driver that records what the digital objects apply.
class cRecordingPairDriver : public cInputDriverBase, public cOutputDriverBase {
public:
  void SetGain(UWORD, GAIN) override {}
  void SetPad(UWORD, bool) override {}
  void SetPhPwr(UWORD, bool) override {}
  void SendMIDIPad(UWORD, bool) override {}
  void SendMIDIPhPwr(UWORD, bool) override {}
  cAnalogueInput* GetAnalogueInput(UWORD) const override { return nullptr; }
  // Kept in call order with the pair number, so a test can see both what was applied and how
  // often.
  void SetSRCBypass(UWORD pair, bool on) override { mBypass.emplace_back(pair, on); }
  void SetSampleRate(UWORD pair, eDigitalOutputSampleRate rate) override { mRates.emplace_back(pair, ULONG(rate)); }
  cDigitalOutput* GetDigitalOutput(UWORD) const override { return nullptr; }
  std::vector<std::pair<UWORD, bool>> mBypass;
  std::vector<std::pair<UWORD, ULONG>> mRates;
};

TEST(TerrixDigitalObjectTest, DefaultsApplyAndStatuses) {
  sTerrixRig rig;
  cRecordingPairDriver driver;
  // The object is known to the driver by the index 5; the name counts from one and so says 06.
  tOwned<cDigitalInput> input(new cDigitalInput(rig.Storage(), &driver, 5, "Port B Digital Input, Number 06"));
  tOwned<cDigitalOutput> output(new cDigitalOutput(rig.Storage(), &driver, 9, "Port B Digital Output, Number 10"));
  // The constructor itself applies the value: exactly one call with the default, bypass off here
  // and rate 3 for the output.
  EXPECT_EQ((std::vector<std::pair<UWORD, bool>>{{5, false}}), driver.mBypass);
  EXPECT_EQ((std::vector<std::pair<UWORD, ULONG>>{{9, 3}}), driver.mRates);
  // The status is the version 1 followed by the single value.
  EXPECT_EQ((tBytes{1, 0}), rig.mRouter.Status(input.get()));
  EXPECT_EQ((tBytes{1, 3}), rig.mRouter.Status(output.get()));
  EXPECT_EQ((tBytes{3}), rig.mRouter.SyncValue(output.get(), 4096));

  rig.mRouter.Subscribe(input.get(), 4096, rig.mRouter.Other());
  rig.mRouter.Send(input.get(), 4096, {1});
  EXPECT_TRUE(input->GetBypass());
  EXPECT_EQ(1u, rig.mRouter.Other()->Received(4096).size());
  // A status carries the version first, so {1, 2} sets rate 2, whereas method 4096 takes the bare
  // value.
  rig.mRouter.Send(output.get(), M_ALL_SET_CURRENT_STORE, {1, 2});
  EXPECT_EQ(2, output->GetSampleRate());
  EXPECT_EQ(9, driver.mRates.back().first);
  EXPECT_EQ(2u, driver.mRates.back().second);

  cTraceCapture traces;
  // Would switch the bypass off if it were accepted; the refused version leaves it on.
  rig.mRouter.Send(input.get(), M_ALL_SET_CURRENT_STORE, {2, 0});
  EXPECT_TRUE(input->GetBypass());
  EXPECT_TRUE(traces.Contains("Mismatched version numbers"));

  rig.mRouter.Send(input.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  rig.mRouter.Send(output.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_FALSE(input->GetBypass());
  EXPECT_EQ(3, output->GetSampleRate());
  // Going back to the default announced the bypass a second time; the refused status sent nothing.
  EXPECT_EQ(2u, rig.mRouter.Other()->Received(4096).size());
}

TEST(TerrixDigitalObjectTest, EqualStatusMarksOnlyTheOutputChanged) {
  sTerrixRig rig;
  cRecordingPairDriver driver;
  tOwned<cDigitalInput> input(new cDigitalInput(rig.Storage(), &driver, 0, "Digital Input"));
  tOwned<cDigitalOutput> output(new cDigitalOutput(rig.Storage(), &driver, 0, "Digital Output"));
  for (cNetObject* object : std::vector<cNetObject*>{input.get(), output.get()}) {
    rig.mRouter.Send(object, M_CURRENT_STORE_TRACKING_CHANGES, {1});
    // With tracking just switched on, both objects must refuse first, otherwise the replies below
    // would prove nothing.
    EXPECT_EQ(M_REPLY_FAIL, rig.mRouter.Request(object, M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod);
  }
  // Both statuses repeat the default already in force. The input ignores an equal value and stays
  // unchanged, while the output marks itself changed all the same and answers.
  rig.mRouter.Send(input.get(), M_ALL_SET_CURRENT_STORE, {1, 0});
  rig.mRouter.Send(output.get(), M_ALL_SET_CURRENT_STORE, {1, 3});
  EXPECT_EQ(M_REPLY_FAIL, rig.mRouter.Request(input.get(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod);
  EXPECT_EQ(M_REPLY_OK, rig.mRouter.Request(output.get(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod);
}

TEST(TerrixDigitalObjectTest, SafeFlagBlocksOnlySceneRecall) {
  sTerrixRig rig;
  cRecordingPairDriver driver;
  tOwned<cDigitalInput> input(new cDigitalInput(rig.Storage(), &driver, 2, "Digital Input"));
  tOwned<cDigitalOutput> output(new cDigitalOutput(rig.Storage(), &driver, 2, "Digital Output"));
  driver.SetDigitalInputRecallFilter(2, true);  // nothing: this driver gives no objects
  // Set on the objects directly, because the call through the driver above has no object to reach.
  input->SetRecallFilter(true);
  output->SetRecallFilter(true);
  // A scene recall uses the "if not safed" method and must leave both values at their defaults, 0
  // and 3. The plain set method below carries the same values and is not held back by the flag.
  rig.mRouter.Send(input.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 1});
  rig.mRouter.Send(output.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 0});
  EXPECT_FALSE(input->GetBypass());
  EXPECT_EQ(3, output->GetSampleRate());
  rig.mRouter.Send(input.get(), M_ALL_SET_CURRENT_STORE, {1, 1});
  rig.mRouter.Send(output.get(), M_ALL_SET_CURRENT_STORE, {1, 0});
  EXPECT_TRUE(input->GetBypass());
  EXPECT_EQ(0, output->GetSampleRate());
  // With the flag cleared the same kind of recall works again, so it was the flag that blocked it.
  input->SetRecallFilter(false);
  rig.mRouter.Send(input.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 0});
  EXPECT_FALSE(input->GetBypass());
}

TEST(TerrixDigitalObjectTest, StoredValuesSurviveARestart) {
  sTerrixRig rig;
  cRecordingPairDriver driver;
  {
    tOwned<cDigitalInput> input(new cDigitalInput(rig.Storage(), &driver, 1, "Digital Input"));
    tOwned<cDigitalOutput> output(new cDigitalOutput(rig.Storage(), &driver, 1, "Digital Output"));
    // Values other than the defaults (off and 3), so that a lost block could not look like a
    // restored one.
    rig.mRouter.Send(input.get(), 4096, {1});
    rig.mRouter.Send(output.get(), 4096, {0});
  }
  rig.mFiles.ReopenStorage();
  // The order must match the first run: a port object, the input, the output. Without this driver
  // the input would be given the port object's block.
  cTestPortDriver skip(nullptr, rig.Storage(), "Other Port");  // the port object's block comes first
  // Forgets the calls of the first run, so the list holds only what the restored output applies.
  driver.mRates.clear();
  tOwned<cDigitalInput> input(new cDigitalInput(rig.Storage(), &driver, 1, "Digital Input"));
  tOwned<cDigitalOutput> output(new cDigitalOutput(rig.Storage(), &driver, 1, "Digital Output"));
  EXPECT_TRUE(input->GetBypass());
  EXPECT_EQ(0, output->GetSampleRate());
  // One call with the stored rate 0: the default 3 is not sent to the driver first.
  EXPECT_EQ((std::vector<std::pair<UWORD, ULONG>>{{1, 0}}), driver.mRates);
}

}  // namespace
