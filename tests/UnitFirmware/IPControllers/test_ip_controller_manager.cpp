// A controller slot: its handshake table, the version and update rules, its stored
// target, and the handshake with a scripted controller behind a reachable address of the
// test's own network.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <memory>
#include <string>

#include "FileLocations.h"
#include "IPControllers/IPCtlrManagerBase.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Support/FakeIPController.h"
#include "Support/TestAddresses.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

namespace {

using nTestAddresses::HostText;

typedef cIPCtlrManagerBase M;

// Pins the whole table, eight positions by two events. Event 0 moves positions 0 to 5 one step on,
// event 1 keeps them where they are with another action. Position 6 stays put on both events.
// Position 7 repeats itself with action 15 on event 0 and falls back to 6 on event 1.
TEST(IPCtlrManagerTable, EveryCellGivesItsNextPositionAndAction) {
  struct sCell {
    int mPosition;
    int mEvent;
    ULONG mNext;
    ULONG mAction;
  };
  const sCell cells[] = {
      {0, 0, 1, 3},  {0, 1, 0, 4},  {1, 0, 2, 6},  {1, 1, 1, 5},  {2, 0, 3, 8},  {2, 1, 2, 7},
      {3, 0, 4, 10}, {3, 1, 3, 9},  {4, 0, 5, 12}, {4, 1, 4, 11}, {5, 0, 6, 14}, {5, 1, 5, 13},
      {6, 0, 6, 1},  {6, 1, 6, 1},  {7, 0, 7, 15}, {7, 1, 6, 1},
  };
  for (const sCell& c : cells) {
    SCOPED_TRACE(std::to_string(c.mPosition) + "/" + std::to_string(c.mEvent));
    EXPECT_EQ(M::FSM[c.mPosition][c.mEvent].mNext, c.mNext);
    EXPECT_EQ(M::FSM[c.mPosition][c.mEvent].mAction, c.mAction);
  }
}

TEST(IPCtlrManagerRules, VersionsAreReadInHundredths) {
  // Digits after the point count as tenths and hundredths, so "V1.4" gives 140 and not 104, and
  // "V10.5" gives 1050. A text without a number gives 0.
  const std::pair<const char*, int> cases[] = {{"V1.43", 143}, {"V1.42", 142}, {"V10.5", 1050}, {"", 0},
                                               {"Vx", 0},      {"V1.4", 140},  {"V2", 200},     {"V9.99", 999}};
  for (const auto& c : cases) EXPECT_EQ(nIPCtlr::VersionHundredths(c.first), c.second) << c.first;
  // 1.43 is the fader-query threshold and must not fall below itself.
  EXPECT_GE(nIPCtlr::VersionHundredths("V1.43"), 143);
}

TEST(IPCtlrManagerRules, UpdateDecision) {
  cTraceCapture traces;
  // One decision: the unit type and fader type reported, the controller's version, the version in
  // the firmware file and the expected result. Versions are compared for being different, not for
  // being newer. "V9.99" counts as up to date here although the file says "V1.50". For unit type 4
  // with fader type 2 a file of "V1.42" is not installed, while fader type 1 takes the same file.
  struct sCase {
    int mUnitType;
    int mFader;
    const char* mController;
    const char* mFile;
    nIPCtlr::eUpdateDecision mDecision;
  };
  const sCase cases[] = {
      {3, 0, "V1.40", "V1.50", nIPCtlr::UPDATE_NEEDED},
      {3, 0, "V1.50", "V1.50", nIPCtlr::UPDATE_NOT_NEEDED},
      {17, 0, "V1.50", "V1.49", nIPCtlr::UPDATE_NEEDED},  // any difference, downwards too
      {6, 0, "V9.99", "V1.50", nIPCtlr::UPDATE_NOT_NEEDED},
      {4, 2, "V1.50", "V1.42", nIPCtlr::UPDATE_NOT_NEEDED},  // Mingjia faders need 1.43 or later
      {4, 2, "V1.42", "V1.43", nIPCtlr::UPDATE_NEEDED},
      {4, 1, "V1.50", "V1.42", nIPCtlr::UPDATE_NEEDED},
      // The controller reports 6 characters: a longer file text is compared by its first 6.
      {8, 0, "V1.50b", "V1.50beta2", nIPCtlr::UPDATE_NOT_NEEDED},
      {8, 0, "V1.50a", "V1.50beta2", nIPCtlr::UPDATE_NEEDED},
      {1, 0, "V1.00", "V1.50", nIPCtlr::UPDATE_NOT_CHECKED},
      {2, 0, "V1.00", "V1.50", nIPCtlr::UPDATE_NOT_CHECKED},
      {5, 0, "V1.00", "V1.50", nIPCtlr::UPDATE_NOT_CHECKED},
      {7, 0, "V1.00", "V1.50", nIPCtlr::UPDATE_NOT_CHECKED},
      {18, 0, "V1.00", "V1.50", nIPCtlr::UPDATE_NOT_CHECKED},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mUnitType) + " " + c.mController + " " + c.mFile);
    EXPECT_EQ(nIPCtlr::DecideUpdate(c.mUnitType, c.mFader, c.mController, QString::fromLatin1(c.mFile)),
              c.mDecision);
  }
  // The file text that is longer than the controller can report must also show up in the traces.
  EXPECT_TRUE(traces.Contains("V1.50beta2"));
}

TEST(IPCtlrManagerRules, ConnectedEventTexts) {
  // Only unit type 4 has its faders named in the text. A fader type other than 1 or 2 turns it
  // into an error that quotes the number, and unit type 18 gives an empty text.
  const struct {
    int mUnitType;
    int mFader;
    const char* mText;
  } cases[] = {
      {3, 0, "KP6 Controller connected: Desk"},
      {4, 1, "KP8 Controller with Alps faders connected: Desk"},
      {4, 2, "KP8 Controller with Mingjia faders connected: Desk"},
      {4, 5, "ERROR: KP8 Controller with incorrect faders (FaderType: 5), connected: Desk"},
      {6, 0, "KP1 Controller connected: Desk"},
      {8, 0, "KPG8 Controller connected: Desk"},
      {17, 0, "KP4 Controller connected: Desk"},
      {18, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nIPCtlr::ConnectedEventText(c.mUnitType, c.mFader, "Desk"), c.mText);
}

TEST(IPCtlrManagerRules, NetworkSettingsAreFourteenBigEndianBytes) {
  // Byte 0 is the DHCP flag, 1 to 4 the address, 5 to 8 the subnet mask, 9 to 12 the gateway and
  // 13 the HTTP flag. With the highest byte first, 192, 168, 1, 20 reads as 0xC0A80114.
  const tBytes wire = {1, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 0};
  const sIPCtlrNetworkSettings s = sIPCtlrNetworkSettings::Read(wire.data());
  EXPECT_TRUE(s.mDHCPEnabled);
  EXPECT_EQ(s.mIPAddress, 0xC0A80114u);
  EXPECT_EQ(s.mSubnet, 0xFFFFFF00u);
  EXPECT_EQ(s.mGateway, 0xC0A80101u);
  EXPECT_FALSE(s.mHTTPEnabled);
  tBytes back(14);
  // Writing must restore the same fourteen bytes, so reading and writing cannot drift apart in
  // order or size.
  s.Write(back.data());
  EXPECT_EQ(back, wire);
}

// One slot on the router with its storage, a scripted controller and an event log.
class cIPCtlrManagerTest : public cRouterFixture {
protected:
  cIPCtlrManagerTest() : cRouterFixture(true), mConfiguration(32, 32) {
    // The PC build keeps controller firmware beside the program.
    cFileLocations::SetApplicationDirectory(mFiles.mDir.path());
  }
  // The slot was built on the storage and the configuration held here, so it goes before them.
  ~cIPCtlrManagerTest() override { mManager.reset(); }

  // Replaces the slot. The first reset matters: in the second one the new object is constructed
  // before the old one is released, and two slots of the same name would exist at once. The
  // countdown is the number of ticks the slot waits before its first attempt.
  M* Make(eIPControllerManagerType type, UWORD countdown = 0) {
    mManager.reset();
    mManager.reset(new M(nullptr, "KP Test Manager 01", type, 0, *mFiles.mStorage, 20, mConfiguration, countdown));
    return mManager.get();
  }
  // Writes a version file, an image file or both into the firmware folder; a null name leaves that
  // file out. The folder is taken from the KP6 path and used for the other models too. A failed
  // ASSERT here returns from this helper only, and the calling test runs on.
  void PlaceFiles(const char* versionFile, const QByteArray& version, const char* imageFile, const QByteArray& image) {
    const QString folder = QFileInfo(cFileLocations::KP6FirmwarePath()).absolutePath();
    if (versionFile) {
      ASSERT_TRUE(WriteAll(folder + "/" + versionFile, version));
    }
    if (imageFile) {
      ASSERT_TRUE(WriteAll(folder + "/" + imageFile, image));
    }
  }
  // Ticks until the slot has left "not connected" (the reachability test runs on its own
  // thread), at most 8 s.
  bool Attempt(const std::string& address) {
    mManager->SetTargetHostName(address.c_str());
    mManager->SetInhibitConnection(false);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000) {
      RouterTick();
      // A recorded find request counts too, so a slot that has already fallen back to "not
      // connected" is still seen as having tried. A test that attempts a second time must
      // therefore clear mReceived first, or the old request ends this loop on its first pass.
      if (mManager->GetIPConnectionState() != IP_NOT_CONNECTED || mFake.Count(M_REG_FIND_OBJECT) > 0) return true;
      QThread::msleep(2);
    }
    return false;
  }

  cUnitFiles mFiles;
  cMixerConfiguration mConfiguration;
  cRecordingEventLogger mEvents;
  cFakeIPController mFake;
  // Declared last, so it would also be destroyed first among the members.
  tOwned<M> mManager;
};

TEST_F(cIPCtlrManagerTest, TargetIsStoredBoundedAndSurvivesARestart) {
  Make(IPCTLR_KP4);
  // Twenty characters go in and the first sixteen are kept.
  mManager->SetTargetHostName("0123456789ABCDEFGHIJ");
  EXPECT_STREQ(mManager->GetTargetHostName(), "0123456789ABCDEF");
  // The getter's pointer is written through on purpose: the change lands in the stored field, and
  // position 16 is where the terminating zero belongs.
  UBYTE* target = reinterpret_cast<UBYTE*>(const_cast<char*>(mManager->GetTargetHostName()));
  target[16] = 'X';  // a field damaged in storage
  // The slot is released before the storage is reopened, then built again on the reopened storage,
  // as after a restart.
  mManager.reset();
  mFiles.ReopenStorage();
  Make(IPCTLR_KP4);
  EXPECT_STREQ(mManager->GetTargetHostName(), "0123456789ABCDEF");
  // The zero must have been put back on loading; with the 'X' left there, the text would run on
  // past its field.
  EXPECT_EQ(mManager->GetTargetHostName()[16], '\0');

  // Wrong sentinels clear the name.
  UBYTE* start = mFiles.mStorage->GetStartAddress();
  // Inverting the first byte is enough to make the stored block fail its check.
  start[0] ^= 0xFF;
  mManager.reset();
  mFiles.ReopenStorage();
  Make(IPCTLR_KP4);
  EXPECT_STREQ(mManager->GetTargetHostName(), "");
}

TEST_F(cIPCtlrManagerTest, IdleSlotsAndInhibitedSlotsMakeNoAttempt) {
  // Starts at a countdown of 3, so each tick that counts can be seen.
  Make(IPCTLR_KP4, 3);
  mManager->SetInhibitConnection(false);
  RouterTick(10);
  EXPECT_EQ(mManager->GetCountdown(), 3);  // no target: the countdown does not run
  mManager->SetTargetHostName("Somewhere");
  // Now there is a target, but inhibit alone must hold the countdown as well.
  mManager->SetInhibitConnection(true);
  RouterTick(10);
  EXPECT_EQ(mManager->GetCountdown(), 3);
  mManager->SetInhibitConnection(false);
  // Two ticks take 3 to 1. Stopping short of 0 keeps an attempt from starting, so the fake must
  // have received nothing.
  RouterTick(2);
  EXPECT_EQ(mManager->GetCountdown(), 1);
  EXPECT_TRUE(mFake.mReceived.empty());
}

TEST_F(cIPCtlrManagerTest, DottedKP4ConnectsWithoutUpdate) {
  // The slot checks that the address can be reached before it asks for anything, so something must
  // listen there. The handshake itself is answered by mFake on the router.
  cReachableAddress reachable(HostText(1), 51321);
  ASSERT_TRUE(reachable.IsListening());
  // The line break after the version must not make it differ from the controller's, or an update
  // would start. No image is placed, as none should be needed.
  PlaceFiles("KP4FirmwareVersion.txt", "V1.50\n", nullptr, {});
  Make(IPCTLR_KP4);
  cRecordingObject names("Name Probe");
  // Subscribed before the attempt, so this probe shows that the name is also sent live when the
  // controller reports it.
  Subscribe(mManager.get(), 4096, &names);
  ASSERT_TRUE(Attempt(HostText(1)));
  Drain();
  ASSERT_FALSE(mFake.mReceived.empty());
  // The object looked for is the target text followed by the identity's name.
  EXPECT_EQ(mFake.mReceived[0].Text(), HostText(1) + "/IP Controller Identity");
  // The complete request order of a handshake. 4098, which opens an upload, is not in it.
  EXPECT_EQ(mFake.Methods(), (std::vector<VX_NET_DATA_SCALE>{M_REG_FIND_OBJECT, 4096, 4097, 4105, 4100, 4102}));
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  EXPECT_FALSE(mManager->GetErrorState());
  EXPECT_EQ(mManager->GetPosition(), int(M::POSITION_IDLE));
  EXPECT_EQ(SyncValue(mManager.get(), 4096), cFakeIPController::Text("Lobby Panel"));
  EXPECT_EQ(SyncValue(mManager.get(), 4097), mFake.mNetworkSettings);
  EXPECT_EQ(names.Received(4096).back().Text(), "Lobby Panel");
  EXPECT_EQ(mEvents.Count("event: KP4 Controller connected: Lobby Panel"), 1);
}

TEST_F(cIPCtlrManagerTest, OlderKP6GetsNewFirmwareInBlocksAndReconnects) {
  cReachableAddress reachable(HostText(2), 51321);
  // 1025 is two blocks of 512 and one byte more, so the last block is as small as it can be.
  QByteArray image(1025, '\0');
  ULONG checksum = 0;
  for (int i = 0; i < image.size(); ++i) {
    image[i] = char(i * 7 + 3);
    // The checksum adds the bytes as values from 0 to 255. Without the cast, a char of 0x80 or
    // more could count as negative where char is signed.
    checksum += UBYTE(image[i]);
  }
  // The length of 13 is given because a plain C string would end at the embedded zero. The blanks
  // around the version and everything from the zero on must be ignored, leaving "V1.50".
  PlaceFiles("KP6FirmwareVersion.txt", QByteArray("  V1.50 \0junk", 13), "KP6Firmware.bin", image);
  Make(IPCTLR_KP6);
  mFake.mUnitType = 3;
  mFake.mVersion = "V1.40";
  ASSERT_TRUE(Attempt(HostText(2)));
  Drain();
  EXPECT_EQ(mFake.Count(4105), 0u);  // no fader query below 1.43
  EXPECT_EQ(mFake.mHeaderSize, 1025u);
  EXPECT_EQ(mFake.mHeaderChecksum, checksum);
  EXPECT_EQ(mFake.mBlockSizes, (std::vector<size_t>{512, 512, 1}));
  EXPECT_EQ(mFake.mImage, tBytes(image.begin(), image.end()));
  EXPECT_EQ(mEvents.Count("event: Updating IP Controller Firmware to - V1.50"), 1);
  // The end of the upload resets the slot without a restart request; it reconnects and
  // now finds the new version.
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
  EXPECT_FALSE(mManager->IsUploading());
  EXPECT_EQ(mFake.Count(4104), 0u);
  // The fake now reports the installed version, as a controller running the new image would.
  mFake.mVersion = "V1.50";
  mFake.mReceived.clear();
  ASSERT_TRUE(Attempt(HostText(2)));
  Drain();
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  // The versions agree this time, so no upload is opened, and the event count below stays at the
  // one from the first round.
  EXPECT_EQ(mFake.Count(4098), 0u);
  EXPECT_EQ(mEvents.Count("event: Updating IP Controller Firmware to - V1.50"), 1);
}

TEST_F(cIPCtlrManagerTest, AFailedBlockEndsTheUpload) {
  cReachableAddress reachable(HostText(3), 51321);
  // 2000 bytes would take four blocks: three of 512 and one of 464.
  PlaceFiles("KP6FirmwareVersion.txt", "V1.50", "KP6Firmware.bin", QByteArray(2000, 'x'));
  Make(IPCTLR_KP6);
  mFake.mUnitType = 3;
  mFake.mVersion = "V1.40";
  // The second block is refused, so neither the third nor the fourth may follow.
  mFake.mFailDataBlock = 2;
  ASSERT_TRUE(Attempt(HostText(3)));
  Drain();
  EXPECT_EQ(mFake.mBlockSizes.size(), 2u);
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
  EXPECT_FALSE(mManager->IsUploading());
  // The slot waits 500 ticks before it tries again, instead of starting the upload anew at once.
  EXPECT_EQ(mManager->GetCountdown(), 500);
  EXPECT_EQ(mEvents.Count("explicit: IP Controller firmware update failed: " + HostText(3)), 1);
}

TEST_F(cIPCtlrManagerTest, MissingImageLeavesTheSlotConnecting) {
  cReachableAddress reachable(HostText(4), 51321);
  // The version file calls for an update, but there is no image to send.
  PlaceFiles("KP6FirmwareVersion.txt", "V1.50", nullptr, {});
  Make(IPCTLR_KP6);
  mFake.mUnitType = 3;
  mFake.mVersion = "V1.40";
  cTraceCapture traces;
  ASSERT_TRUE(Attempt(HostText(4)));
  Drain();
  // The slot neither connects with the old firmware nor falls back, and the trace below tells why.
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_CONNECTING);
  EXPECT_EQ(mFake.Count(4098), 0u);
  EXPECT_TRUE(traces.Contains("Could not open Firmware Binary file. Connection will not be completed."));
}

TEST_F(cIPCtlrManagerTest, ModelAndFaderChecks) {
  // A slot type against what the controller answers. mFader is what the fake would report if
  // asked; mMethods shows whether it was asked. An empty mEvent means that no event text is
  // checked.
  const struct {
    eIPControllerManagerType mType;
    UBYTE mUnitType;
    const char* mVersion;
    UBYTE mFader;
    bool mError;
    eIPConnectionState mState;
    const char* mEvent;
    std::vector<VX_NET_DATA_SCALE> mMethods;
  } cases[] = {
      // A KP6 slot answered by a KP8: the error, nothing more asked.
      {IPCTLR_KP6, 4, "V1.50", 0, true, IP_CONNECTING, "explicit: Invalid IP Controller: MT: 0, UT: 4",
       {M_REG_FIND_OBJECT, 4096}},
      // Fader type 3: flagged, still connected.
      {IPCTLR_KP8, 4, "V1.50", 3, true, IP_CONNECTED, "explicit: Invalid IP Controller (fader errror): MT: 1, UT: 4",
       {M_REG_FIND_OBJECT, 4096, 4097, 4105, 4100, 4102}},
      {IPCTLR_KP8, 4, "V1.50", 0, true, IP_CONNECTED, "explicit: Invalid IP Controller (fader errror): MT: 1, UT: 4",
       {M_REG_FIND_OBJECT, 4096, 4097, 4105, 4100, 4102}},
      {IPCTLR_KP1, 6, "V1.50", 1, true, IP_CONNECTED, "explicit: Invalid IP Controller (fader errror): MT: 2, UT: 6",
       {M_REG_FIND_OBJECT, 4096, 4097, 4105, 4100, 4102}},
      {IPCTLR_KP8, 4, "V1.50", 2, false, IP_CONNECTED, "event: KP8 Controller with Mingjia faders connected: Lobby Panel",
       {M_REG_FIND_OBJECT, 4096, 4097, 4105, 4100, 4102}},
      // 1.42: no fader query, the next reply is the unit name.
      {IPCTLR_KP8, 4, "V1.42", 9, false, IP_CONNECTED,
       "event: ERROR: KP8 Controller with incorrect faders (FaderType: 0), connected: Lobby Panel",
       {M_REG_FIND_OBJECT, 4096, 4097, 4100, 4102}},
      // A unit type without an image of its own is taken as connected.
      {IPCTLR_KPGPIO, 7, "V1.50", 0, false, IP_CONNECTED, "", {M_REG_FIND_OBJECT, 4096, 4097, 4105, 4100, 4102}},
  };
  // Each case gets its own host number from 10 up, apart from the addresses the other tests use.
  int n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mType) + " " + std::to_string(c.mUnitType) + " " + c.mVersion);
    const std::string address = HostText(n++);
    cReachableAddress reachable(address, 51321);
    // All five version files carry the version the controller reports, so no case turns into an
    // update whatever the model.
    for (const char* file : {"KP6FirmwareVersion.txt", "KP8FirmwareVersion.txt", "KP1FirmwareVersion.txt",
                             "KPG8FirmwareVersion.txt", "KP4FirmwareVersion.txt"})
      PlaceFiles(file, c.mVersion, nullptr, {});
    Make(c.mType);
    mEvents.Clear();
    // Cleared together with the events, since Attempt and the method list below look at everything
    // received so far.
    mFake.mReceived.clear();
    mFake.mUnitType = c.mUnitType;
    mFake.mVersion = c.mVersion;
    mFake.mFaderType = c.mFader;
    ASSERT_TRUE(Attempt(address));
    Drain();
    EXPECT_EQ(mManager->GetErrorState(), c.mError);
    EXPECT_EQ(mManager->GetIPConnectionState(), c.mState);
    EXPECT_EQ(mFake.Methods(), c.mMethods);
    if (*c.mEvent) {
      EXPECT_EQ(mEvents.Count(c.mEvent), 1) << c.mEvent;
    }
    EXPECT_EQ(mFake.mImage.size(), 0u);
    // An error slot makes no further attempt until it is reset.
    if (c.mState == IP_CONNECTING) {
      RouterTick(600);
      EXPECT_EQ(mFake.Count(M_REG_FIND_OBJECT), 1u);
    }
  }
}

TEST_F(cIPCtlrManagerTest, RepliesNobodyAwaitsAreDropped) {
  cReachableAddress reachable(HostText(5), 51321);
  PlaceFiles("KP4FirmwareVersion.txt", "V1.50", nullptr, {});
  Make(IPCTLR_KP4);
  // Without an answer to 4096 the handshake stops at position 1, where the replies below can be
  // tried one by one.
  mFake.mSilent = {4096};  // the handshake waits for the unit type
  ASSERT_TRUE(Attempt(HostText(5)));
  Drain();
  ASSERT_EQ(mManager->GetPosition(), 1);
  // Replies are addressed to the slot's handle. The payload 17 is a valid KP4 unit type, so only
  // the origin of a reply can be the reason for dropping it.
  const VX_NET_DATA_SCALE slot = mManager->GetHandle();
  // Another client, the wrong connection, the wrong source handle: nothing moves.
  Send(mManager.get(), M_REPLY_OK, {17});
  // This reply has the right source handle on a wrong connection; the next has the right
  // connection and a wrong handle. Each must fail on its own.
  cFakeIPController::ReplyTo(slot, M_REPLY_OK, {17}, 9, cFakeIPController::HANDLE);
  cFakeIPController::ReplyTo(slot, M_REPLY_OK, {17}, cFakeIPController::CONNECTION, 0x999);
  Drain();
  EXPECT_EQ(mManager->GetPosition(), 1);
  EXPECT_EQ(mFake.Count(4097), 0u);
  // The controller's own answer goes on.
  cFakeIPController::ReplyTo(slot, M_REPLY_OK, {17});
  Drain();
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  // Idle: a late reply changes nothing.
  const size_t sent = mFake.mReceived.size();
  // Had this late reply been taken, the unit type would have become 3 or a further request would
  // have gone out.
  cFakeIPController::ReplyTo(slot, M_REPLY_OK, {3});
  Drain();
  EXPECT_EQ(mFake.mReceived.size(), sent);
  EXPECT_EQ(mManager->GetUnitType(), 17);
}

TEST_F(cIPCtlrManagerTest, ClientWritesWhenNotConnectedAreAnsweredWithTheValueThatStays) {
  Make(IPCTLR_KP4);
  Subscribe(mManager.get(), 4096);
  // A second listener on the same parameter, to see that the correction reaches it as well and the
  // refused name does not.
  Subscribe(mManager.get(), 4096, Other());
  Subscribe(mManager.get(), 4097, Other());
  cTraceCapture traces;
  Send(mManager.get(), 4096, cFakeIPController::Text("New Name"));
  EXPECT_TRUE(traces.Contains("SetUnitName when not connected"));
  // Exactly one message with the name still held, which is empty as no controller has reported
  // one.
  ASSERT_EQ(Received(4096).size(), 1u);
  EXPECT_EQ(Received(4096).back().Text(), "");
  ASSERT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(Other()->Received(4096).back().Text(), "");
  // Fourteen ones have the right length, so this write is refused only because no controller is
  // connected.
  Send(mManager.get(), 4097, tBytes(14, 1));
  EXPECT_TRUE(traces.Contains("SetNetworkSettings when not connected"));
  tBytes unchanged(14, 0);
  unchanged[13] = 1;  // HTTP enabled until a controller says otherwise
  EXPECT_EQ(Other()->Received(4097).back().mPayload, unchanged);
  // Short settings are refused and not relayed.
  const size_t before = Other()->Received(4097).size();
  // One byte short of the fourteen. Such a write brings no message at all, not even the held
  // value.
  Send(mManager.get(), 4097, tBytes(13, 1));
  EXPECT_EQ(Other()->Received(4097).size(), before);
}

TEST_F(cIPCtlrManagerTest, RenameAndReaddressAConnectedController) {
  cReachableAddress reachable(HostText(6), 51321);
  PlaceFiles("KP4FirmwareVersion.txt", "V1.50", nullptr, {});
  Make(IPCTLR_KP4);
  ASSERT_TRUE(Attempt(HostText(6)));
  Drain();
  ASSERT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  Subscribe(mManager.get(), 4096, Other());
  // A dotted target keeps its address: the controller is renamed and restarted.
  Send(mManager.get(), 4096, cFakeIPController::Text("A name longer than sixteen"));
  ASSERT_GE(mFake.Count(4101), 1u);
  std::vector<sRecordedMessage> sets = WithMethod(mFake.mReceived, 4101);
  EXPECT_EQ(sets.back().Text(), "A name longer th");
  EXPECT_EQ(mFake.Count(4104), 1u);
  // The restart ends the connection, so the slot must go through a new handshake.
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
  EXPECT_EQ(mManager->GetTargetHostName(), HostText(6));
  EXPECT_EQ(Other()->Received(4096).back().Text(), "A name longer than sixteen");  // the write, relayed

  // Re-addressing a dotted target follows the new address.
  mFake.mReceived.clear();
  ASSERT_TRUE(Attempt(HostText(6)));
  Drain();
  ASSERT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  const UBYTE a = UBYTE(nTestAddresses::A()), b = UBYTE(nTestAddresses::B());
  const tBytes settings = {0, 127, a, b, 7, 255, 0, 0, 0, 127, 0, 0, 1, 1};
  Send(mManager.get(), 4097, settings);
  EXPECT_EQ(WithMethod(mFake.mReceived, 4103).back().mPayload, settings);
  EXPECT_EQ(mManager->GetTargetHostName(), HostText(7));
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
}

TEST_F(cIPCtlrManagerTest, LosingTheControllerOrALinkResetsTheSlot) {
  cReachableAddress reachable(HostText(8), 51321);
  PlaceFiles("KP4FirmwareVersion.txt", "V1.50", nullptr, {});
  Make(IPCTLR_KP4);
  ASSERT_TRUE(Attempt(HostText(8)));
  Drain();
  ASSERT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  {
    cSyscallLocker lock;
    // Reports the end of the very connection the fake answers on, under the lock.
    mManager->ConnectionTerminated(cFakeIPController::CONNECTION, true);
  }
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
  // The name belonged to the lost controller, so it is cleared along with the state.
  EXPECT_STREQ(mManager->GetUnitName(), "");

  mFake.mReceived.clear();
  ASSERT_TRUE(Attempt(HostText(8)));
  Drain();
  ASSERT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  sParameterLinkingCommand command;
  // The callback gets no slot as an argument; it finds the one to reset through the command's
  // context pointer.
  command.mContext = mManager.get();
  M::LinkFailedCallback(command);
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
  // A failed link is reported with the target's text, so the event tells which address was
  // affected.
  EXPECT_EQ(mEvents.Count("notification: Network infrastructure unstable - " + HostText(8)), 1);
}

TEST_F(cIPCtlrManagerTest, AnUnreachableAddressIsRetriedAfterTenSeconds) {
  Make(IPCTLR_KP4);
  mManager->SetTargetHostName(HostText(250).c_str());  // nothing listens there
  mManager->SetInhibitConnection(false);
  QElapsedTimer timer;
  timer.start();
  // The countdown starts at 0 and is set once the reachability test has failed, so leaving 0 marks
  // the end of the attempt.
  while (mManager->GetCountdown() == 0 && timer.elapsed() < 8000) {
    RouterTick();
    QThread::msleep(5);
  }
  EXPECT_EQ(mManager->GetCountdown(), 500);
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
  // Not even the find request goes out, since the address has to be reachable first.
  EXPECT_TRUE(mFake.mReceived.empty());
}


// Named targets: the finder's announced units of the model's find string and their port.
class cNamedIPCtlrManagerTest : public cIPCtlrManagerTest {
protected:
  // The global is pointed at this fixture's finder in the body, when mFinder has been constructed.
  cNamedIPCtlrManagerTest() : mFinder(nullptr, 0, 0) { gMultiUnitFinder = &mFinder; }
  // Runs before mFinder is destroyed, so the global never points at a dead finder. The slot lives
  // a little longer: the base destructor releases it, with the global already null.
  ~cNamedIPCtlrManagerTest() override { gMultiUnitFinder = nullptr; }
  // Hands the finder a unit as if its announcement had just been heard. The info text carries the
  // port, as in "port:9".
  void Announce(const std::string& address, const char* name, const char* findString, const QString& info) {
    mFinder.UnitSeen(sUnit{QHostAddress(QString::fromStdString(address)), QString::fromLatin1(name),
                           QString::fromLatin1(findString), info});
  }
  // Ticks until the countdown is set again or the find goes out, at most 8 s.
  void AttemptOnce(const char* name) {
    mManager->SetTargetHostName(name);
    mManager->SetInhibitConnection(false);
    QElapsedTimer timer;
    timer.start();
    // Both ways out are needed: a refused attempt sets the countdown again, while a successful one
    // shows by its find request. The countdown must be 0 on entry, or the loop ends before the
    // first tick.
    while (timer.elapsed() < 8000 && mManager->GetCountdown() == 0 && mFake.Count(M_REG_FIND_OBJECT) == 0) {
      RouterTick();
      QThread::msleep(2);
    }
  }
  cMultiUnitFinder mFinder;
};

TEST_F(cNamedIPCtlrManagerTest, ANamedKP8IsFoundThroughItsAnnouncementAndPort) {
  QTcpServer server;
  // Port 0 lets the system choose a free port, which is then passed on in the announcement below.
  ASSERT_TRUE(server.listen(QHostAddress(QString::fromStdString(HostText(60))), 0));
  PlaceFiles("KP8FirmwareVersion.txt", "V1.50", nullptr, {});
  Announce(HostText(60), "Hall KP8", "KP 8 Find", QStringLiteral("port:%1").arg(server.serverPort()));
  // Comes second and carries no port. If the name alone decided, the slot could end up at this
  // unit.
  Announce(HostText(61), "Hall KP8", "KP 6 Find", QString());  // another model of the same name
  Make(IPCTLR_KP8);
  mFake.mUnitType = 4;
  mFake.mFaderType = 1;
  mFake.mUnitName = "Hall KP8";
  AttemptOnce("Hall KP8");
  Drain();
  ASSERT_FALSE(mFake.mReceived.empty());
  // Although an address was found, the object is still looked for under the unit's name.
  EXPECT_EQ(mFake.mReceived[0].Text(), "Hall KP8/IP Controller Identity");
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_CONNECTED);
  EXPECT_EQ(mEvents.Count("event: KP8 Controller with Alps faders connected: Hall KP8"), 1);

  // A rename moves a named target to the new name.
  Send(mManager.get(), 4096, cFakeIPController::Text("Hall KP8 East"));
  EXPECT_EQ(WithMethod(mFake.mReceived, 4101).back().Text(), "Hall KP8 East");
  // A dotted target would have kept its text; a named one must follow the rename, or the next
  // attempt would look for a name that no longer exists.
  EXPECT_STREQ(mManager->GetTargetHostName(), "Hall KP8 East");
  EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
}

TEST_F(cNamedIPCtlrManagerTest, UnannouncedUnusablePortsAndUnreachableUnits) {
  Announce(HostText(62), "Bad Port", "KP 1 Find", QStringLiteral("port:none"));
  Announce(HostText(63), "Gone", "KP 1 Find", QStringLiteral("port:9"));  // nothing listens there
  // Three ways to fail: a name never announced, a port text that is no number, and a port where
  // nothing answers. The first two only set the retry countdown. The last gets as far as an
  // attempt and ends with a notification and a countdown of 0.
  const struct {
    const char* mName;
    UWORD mCountdown;
    const char* mEvent;
  } cases[] = {
      {"Nobody", 500, nullptr},
      {"Bad Port", 500, nullptr},
      {"Gone", 0, "notification: Network infrastructure unstable - Gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    Make(IPCTLR_KP1);
    mEvents.Clear();
    // With an expected countdown of 0 there is no change to wait for, so the "Gone" case ticks
    // until its event has been logged instead.
    if (c.mCountdown) {
      AttemptOnce(c.mName);
    } else {
      mManager->SetTargetHostName(c.mName);
      mManager->SetInhibitConnection(false);
      QElapsedTimer timer;
      timer.start();
      while (timer.elapsed() < 8000 && mEvents.Count(c.mEvent) == 0) {
        RouterTick();
        QThread::msleep(2);
      }
    }
    EXPECT_EQ(mManager->GetCountdown(), c.mCountdown);
    if (c.mEvent) {
      EXPECT_EQ(mEvents.Count(c.mEvent), 1);
    }
    EXPECT_EQ(mManager->GetIPConnectionState(), IP_NOT_CONNECTED);
    // In none of the three cases may a find request have been sent.
    EXPECT_EQ(mFake.Count(M_REG_FIND_OBJECT), 0u);
  }
}

}  // namespace
