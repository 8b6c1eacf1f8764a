// "IP Controller Holder": its slots, the status of every assignment by version and unit
// type, target writes, inhibit and the slots' state reports.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <string>

#include "FileLocations.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Support/FakeIPController.h"
#include "Support/TestAddresses.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

typedef cIPCtlrManagerHolderBase H;

// Tests that need a holder build it through Make, on a storage and an application directory that
// come from mFiles. Messages go in with Send, and the outcome is judged in two ways: directly on
// the slot managers, and by what the fixture's own probe or Other() received.
class cIPCtlrHolderTest : public cRouterFixture {
protected:
  cIPCtlrHolderTest() : cRouterFixture(true), mConfiguration(32, 32) {
    // The PC build keeps controller firmware beside the program.
    cFileLocations::SetApplicationDirectory(mFiles.mDir.path());
  }
  ~cIPCtlrHolderTest() override { mHolder.reset(); }

  H* Make(eZMXUnitType type) {
    // The old holder has to go first. With the next line alone the new one would be constructed
    // while the old one still existed, because the argument of reset is evaluated before the call.
    mHolder.reset();
    mHolder.reset(new H(H::OBJECT_NAME, *mFiles.mStorage, mConfiguration, type));
    return mHolder.get();
  }
  // A status of a version with names "<model>-<n>" in every field.
  static tBytes Status(UBYTE version, int kp4Names) {
    tBytes status{version};
    auto add = [&status](const char* model, int count) {
      for (int n = 1; n <= count; ++n) {
        // Zero-filled and 17 bytes wide, so a name has at most 16 characters and its end. "KP1-64"
        // takes 6 bytes and leaves 11 zeros.
        char field[17] = {};
        std::snprintf(field, sizeof(field), "%s-%d", model, n);
        status.insert(status.end(), field, field + 17);
      }
    };
    // The order of the models in a status differs from the slot order, which is KP6, KP8, KP1,
    // KP4, GPIO. Only the number of KP4 names depends on the version: none in version 1, 16 in
    // version 2 and 64 in version 3.
    add("KP1", 64);
    add("KP4", kp4Names);
    add("KP6", 16);
    add("KP8", 16);
    add("GPIO", 8);
    return status;
  }
  std::string Target(int type, int index) { return mHolder->GetManager(type, index)->GetTargetHostName(); }
  // How many slots of a model hold a target.
  int Assigned(int type, int count) {
    int n = 0;
    for (int k = 0; k < count; ++k) n += !Target(type, k).empty();
    return n;
  }

  cUnitFiles mFiles;
  cMixerConfiguration mConfiguration;
  // Declared after the storage and the configuration it is built from, since members are destroyed
  // in reverse order.
  tOwned<H> mHolder;
};

TEST_F(cIPCtlrHolderTest, SlotsAreMadeInOrderWithTheirNamesSizesAndCountdowns) {
  Make(ZMX_64_VOSKER);
  // 168 targets, 168 statuses and one inhibit parameter: 2 * 168 + 1 = 337.
  EXPECT_EQ(mHolder->GetNumberOfParameters(), 337u);
  EXPECT_TRUE(Exists("IP Controller Scene Header Getter"));
  // The countdowns fit 500 + index * (500 / count) in whole numbers, so slots of one model don't
  // run out together. KP6 16 gets 500 + 15 * 31 = 965, KP1 64 gets 500 + 63 * 7 = 941 and KPGPIO 8
  // gets 500 + 7 * 62 = 934. Names count from 1, indexes from 0.
  const struct {
    int mSlot;
    const char* mName;
    eIPControllerManagerType mType;
    int mIndex;
    VX_NET_DATA_SCALE mParameters;
    UWORD mCountdown;
  } cases[] = {
      {0, "KP6 Manager 01", IPCTLR_KP6, 0, 510, 500},     {15, "KP6 Manager 16", IPCTLR_KP6, 15, 510, 965},
      {16, "KP8 Manager 01", IPCTLR_KP8, 0, 542, 500},    {31, "KP8 Manager 16", IPCTLR_KP8, 15, 542, 965},
      {32, "KP1 Manager 01", IPCTLR_KP1, 0, 20, 500},     {95, "KP1 Manager 64", IPCTLR_KP1, 63, 20, 941},
      {96, "KP4 Manager 01", IPCTLR_KP4, 0, 30, 500},     {159, "KP4 Manager 64", IPCTLR_KP4, 63, 30, 941},
      {160, "KPGPIO Manager 01", IPCTLR_KPGPIO, 0, 50, 500}, {167, "KPGPIO Manager 08", IPCTLR_KPGPIO, 7, 50, 934},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    cIPCtlrManagerBase* m = mHolder->GetManager(c.mSlot);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->GetName(), c.mName);
    EXPECT_TRUE(Exists(c.mName));
    EXPECT_EQ(m->GetManagerType(), c.mType);
    EXPECT_EQ(m->GetManagerIndex(), c.mIndex);
    EXPECT_EQ(m->GetNumberOfParameters(), c.mParameters);
    EXPECT_EQ(m->GetCountdown(), c.mCountdown);
    EXPECT_FALSE(m->IsInhibited());
    EXPECT_EQ(H::Slot(c.mType, c.mIndex), c.mSlot);
  }
  // Slots run from 0 to 167, so 168 is the first past the end. Slot answers -1 for an unknown type
  // and for an index equal to the model's count, here 8 for the GPIO boxes.
  EXPECT_EQ(mHolder->GetManager(168), nullptr);
  EXPECT_EQ(H::Slot(5, 0), -1);
  EXPECT_EQ(H::Slot(IPCTLR_KPGPIO, 8), -1);
}

TEST_F(cIPCtlrHolderTest, StatusSizesByVersion) {
  // One version byte and 17 bytes a name. Version 1 has 64 + 16 + 16 + 8 = 104 names, so 1 + 104 *
  // 17 = 1769. Version 2 adds 16 KP4 names (272 bytes), version 3 adds 64 (1088 bytes). An unknown
  // version has size 0.
  EXPECT_EQ(H::StatusSize(1), 1769);
  EXPECT_EQ(H::StatusSize(2), 2041);
  EXPECT_EQ(H::StatusSize(3), 2857);
  EXPECT_EQ(H::StatusSize(4), 0);
  EXPECT_EQ(Status(1, 0).size(), 1769u);
  EXPECT_EQ(Status(2, 16).size(), 2041u);
  EXPECT_EQ(Status(3, 64).size(), 2857u);
}

TEST_F(cIPCtlrHolderTest, StatusSetFollowsTheVersionAndTheUnitsLimits) {
  // The expected count is the smaller of the names in the status and the unit's limit: 64 KP4
  // names on ZMX_32_BRINDEL fill 32 slots, on ZMX_16_QUENDLE 8. The 8 GPIO boxes are the same for
  // the three units.
  const struct {
    eZMXUnitType mUnit;
    UBYTE mVersion;
    int mKP4Names;
    int mKP1, mKP4, mKP6, mKP8;
  } cases[] = {
      {ZMX_64_VOSKER, 1, 0, 64, 0, 16, 16},  {ZMX_64_VOSKER, 2, 16, 64, 16, 16, 16},
      {ZMX_64_VOSKER, 3, 64, 64, 64, 16, 16}, {ZMX_32_BRINDEL, 3, 64, 32, 32, 8, 8},
      {ZMX_16_QUENDLE, 3, 64, 8, 8, 2, 2},    {ZMX_16_QUENDLE, 1, 0, 8, 0, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mUnit) + " v" + std::to_string(c.mVersion));
    // Targets persist, so the storage is emptied between cases, or names from the case before
    // would be counted. The holder is gone before its storage is reopened.
    mHolder.reset();
    mFiles.ReopenStorage();
    mFiles.mStorage->Reset();
    Make(c.mUnit);
    // The check for exactly one message below needs probes without messages from the previous
    // case.
    RenewProbes();
    Subscribe(mHolder.get(), H::PARAMETER_TARGETS + 32);  // KP1 1
    Send(mHolder.get(), M_ALL_SET_CURRENT_STORE, Status(c.mVersion, c.mKP4Names));
    EXPECT_EQ(Assigned(IPCTLR_KP1, 64), c.mKP1);
    EXPECT_EQ(Assigned(IPCTLR_KP4, 64), c.mKP4);
    EXPECT_EQ(Assigned(IPCTLR_KP6, 16), c.mKP6);
    EXPECT_EQ(Assigned(IPCTLR_KP8, 16), c.mKP8);
    EXPECT_EQ(Assigned(IPCTLR_KPGPIO, 8), 8);
    EXPECT_EQ(Target(IPCTLR_KP1, 0), "KP1-1");
    EXPECT_EQ(Target(IPCTLR_KP6, 1), "KP6-2");
    EXPECT_EQ(Target(IPCTLR_KPGPIO, 7), "GPIO-8");
    EXPECT_EQ(Target(IPCTLR_KP4, 0), c.mKP4 ? "KP4-1" : "");
    ASSERT_EQ(Received(H::PARAMETER_TARGETS + 32).size(), 1u);
    EXPECT_EQ(Received(H::PARAMETER_TARGETS + 32).back().Text(), "KP1-1");
  }
}

TEST_F(cIPCtlrHolderTest, StatusGetIsVersionThreeWithZeroFilledFields) {
  Make(ZMX_64_VOSKER);
  Send(mHolder.get(), H::PARAMETER_TARGETS + 96 + 63, cFakeIPController::Text("Last KP4"));
  Send(mHolder.get(), H::PARAMETER_TARGETS, cFakeIPController::Text("10.1.2.3"));
  const tBytes status = cTestRouter::Status(mHolder.get());
  ASSERT_EQ(status.size(), 2857u);
  EXPECT_EQ(status[0], 3);
  // Field n starts at byte 1 + 17 * n, after the version byte. The fields of KP6 start at 64 + 64
  // = 128, though KP6 has the first slots.
  auto field = [&status](int n) { return tBytes(status.begin() + 1 + 17 * n, status.begin() + 1 + 17 * (n + 1)); };
  tBytes kp4 = cFakeIPController::Text("Last KP4");
  kp4.resize(17, 0);
  EXPECT_EQ(field(64 + 63), kp4);  // after the 64 KP1 names
  tBytes kp6 = cFakeIPController::Text("10.1.2.3");
  kp6.resize(17, 0);
  EXPECT_EQ(field(128), kp6);
  EXPECT_EQ(field(0), tBytes(17, 0));
  // And it sets back what it gave.
  Send(mHolder.get(), H::PARAMETER_TARGETS, cFakeIPController::Text(""));
  // The target was cleared just before, so finding the address again proves that it came from the
  // status.
  Send(mHolder.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(Target(IPCTLR_KP6, 0), "10.1.2.3");
}

TEST_F(cIPCtlrHolderTest, RefusedStatusesChangeNothing) {
  Make(ZMX_64_VOSKER);
  cTraceCapture traces;
  // The length is right for version 3, so only the version byte can cause the refusal. The other
  // cases are a status one byte short, a version 1 status cut from 1769 to 1000 bytes, and an
  // empty one without even a version.
  tBytes wrongVersion = Status(3, 64);
  wrongVersion[0] = 4;
  Send(mHolder.get(), M_ALL_SET_CURRENT_STORE, wrongVersion);
  EXPECT_TRUE(traces.Contains("Mismatch version numbers"));
  tBytes shortStatus = Status(3, 64);
  shortStatus.resize(2856);
  Send(mHolder.get(), M_ALL_SET_CURRENT_STORE, shortStatus);
  tBytes version1AsLong = Status(1, 0);
  version1AsLong.resize(1000);
  Send(mHolder.get(), M_ALL_SET_CURRENT_STORE, version1AsLong);
  Send(mHolder.get(), M_ALL_SET_CURRENT_STORE, {});
  EXPECT_EQ(Assigned(IPCTLR_KP1, 64) + Assigned(IPCTLR_KP4, 64) + Assigned(IPCTLR_KP6, 16) +
                Assigned(IPCTLR_KP8, 16) + Assigned(IPCTLR_KPGPIO, 8),
            0);
}

TEST_F(cIPCtlrHolderTest, TargetWritesAreRelayedAndPersist) {
  Make(ZMX_64_VOSKER);
  Subscribe(mHolder.get(), H::PARAMETER_TARGETS + 160);
  Subscribe(mHolder.get(), H::PARAMETER_TARGETS + 160, Other());
  Send(mHolder.get(), H::PARAMETER_TARGETS + 160, cFakeIPController::Text("A very long box name"));
  EXPECT_TRUE(Received(H::PARAMETER_TARGETS + 160).empty());  // no echo to the writer
  ASSERT_EQ(Other()->Received(H::PARAMETER_TARGETS + 160).size(), 1u);
  // The 20 characters are cut to 16, which here keeps the space after "box". Reading the parameter
  // and reloading from storage give the same cut text.
  EXPECT_EQ(Target(IPCTLR_KPGPIO, 0), "A very long box ");
  EXPECT_EQ(SyncValue(mHolder.get(), H::PARAMETER_TARGETS + 160), cFakeIPController::Text("A very long box "));
  // A text without its end is refused.
  Send(mHolder.get(), H::PARAMETER_TARGETS + 161, tBytes{'a', 'b'});
  EXPECT_EQ(Target(IPCTLR_KPGPIO, 1), "");
  // Status parameters are read only.
  Send(mHolder.get(), H::PARAMETER_STATUSES, {3, 0});
  EXPECT_EQ(mHolder->GetManager(0)->GetIPConnectionState(), IP_NOT_CONNECTED);
  EXPECT_EQ(SyncValue(mHolder.get(), H::PARAMETER_STATUSES), (tBytes{0, 0}));

  mHolder.reset();
  mFiles.ReopenStorage();
  Make(ZMX_64_VOSKER);
  EXPECT_EQ(Target(IPCTLR_KPGPIO, 0), "A very long box ");
}

TEST_F(cIPCtlrHolderTest, InhibitReachesEverySlotAndIsNotRelayed) {
  Make(ZMX_64_VOSKER);
  Subscribe(mHolder.get(), H::PARAMETER_INHIBIT, Other());
  Send(mHolder.get(), H::PARAMETER_INHIBIT, {1});
  EXPECT_TRUE(mHolder->IsInhibited());
  // Reads the managers themselves, because the holder's own flag would not show a slot that was
  // left out.
  for (int slot = 0; slot < H::MANAGERS; ++slot) EXPECT_TRUE(mHolder->GetManager(slot)->IsInhibited()) << slot;
  EXPECT_TRUE(Other()->Received(H::PARAMETER_INHIBIT).empty());
  EXPECT_EQ(SyncValue(mHolder.get(), H::PARAMETER_INHIBIT), tBytes{1});
  Send(mHolder.get(), H::PARAMETER_INHIBIT, {0});
  for (int slot = 0; slot < H::MANAGERS; ++slot) EXPECT_FALSE(mHolder->GetManager(slot)->IsInhibited()) << slot;
}

TEST_F(cIPCtlrHolderTest, BadManagerTypesInCallbacksAreTraced) {
  Make(ZMX_64_VOSKER);
  cTraceCapture traces;
  // Type 7 doesn't exist, and KP6 index 16 is one past the last. A bad index gives the same trace
  // as a bad type, hence a count of 2.
  mHolder->ConnectionStateChanged(7, 0);
  mHolder->UnitNameChanged(IPCTLR_KP6, 16);
  EXPECT_EQ(traces.Count("Invalid manager type"), 2);
}

// The holder with a connected controller: status reports, inhibit and a rename.
TEST_F(cIPCtlrHolderTest, SlotStatesReachTheHoldersSubscribers) {
  cRecordingEventLogger events;
  cFakeIPController fake;
  cReachableAddress reachable(nTestAddresses::HostText(40), 51321);
  ASSERT_TRUE(reachable.IsListening());
  const QString folder = QFileInfo(cFileLocations::KP4FirmwarePath()).absolutePath();
  ASSERT_TRUE(WriteAll(folder + "/KP4FirmwareVersion.txt", "V1.50"));
  Make(ZMX_64_VOSKER);
  const VX_NET_DATA_SCALE status = H::PARAMETER_STATUSES + 96;  // KP4 1
  const VX_NET_DATA_SCALE target = H::PARAMETER_TARGETS + 96;
  // Subscribed before the target is written, so that the first state change is seen too.
  Subscribe(mHolder.get(), status, Other());
  Subscribe(mHolder.get(), target, Other());
  cIPCtlrManagerBase* kp4 = mHolder->GetManager(IPCTLR_KP4, 0);
  Send(mHolder.get(), target, cFakeIPController::Text(nTestAddresses::HostText(40)));
  QElapsedTimer timer;
  timer.start();
  // Each tick moves the slot on. The loop sleeps only once the countdown is 0, so the countdown
  // passes quickly and the network still gets real time. The 20 seconds keep a failed connection
  // from hanging the test.
  while (kp4->GetIPConnectionState() != IP_CONNECTED && timer.elapsed() < 20000) {
    RouterTick();
    if (kp4->GetCountdown() == 0) QThread::msleep(2);
  }
  ASSERT_EQ(kp4->GetIPConnectionState(), IP_CONNECTED);
  std::vector<tBytes> states;
  for (const sRecordedMessage& m : Other()->Received(status)) states.push_back(m.mPayload);
  // The exact list also rules out repeated reports and a report of the idle state {0, 0}.
  EXPECT_EQ(states, (std::vector<tBytes>{{1, 0}, {3, 0}}));

  // Inhibit restarts and drops the controller until it is cleared.
  Send(mHolder.get(), H::PARAMETER_INHIBIT, {1});
  EXPECT_EQ(kp4->GetIPConnectionState(), IP_NOT_CONNECTED);
  EXPECT_EQ(fake.Count(4104), 1u);
  EXPECT_EQ(Other()->Received(status).back().mPayload, (tBytes{0, 0}));
  // 600 ticks are more than the 500 this slot's countdown starts with, so an inhibited slot must
  // not connect after a full countdown either.
  RouterTick(600);
  EXPECT_EQ(kp4->GetIPConnectionState(), IP_NOT_CONNECTED);
  Send(mHolder.get(), H::PARAMETER_INHIBIT, {0});
  timer.restart();
  while (kp4->GetIPConnectionState() != IP_CONNECTED && timer.elapsed() < 20000) {
    RouterTick();
    if (kp4->GetCountdown() == 0) QThread::msleep(2);
  }
  EXPECT_EQ(kp4->GetIPConnectionState(), IP_CONNECTED);
  // One event for the first connection and one for the connection after inhibit was cleared.
  EXPECT_EQ(events.Count("event: KP4 Controller connected: Lobby Panel"), 2);
}

}  // namespace
