// BrindelUnit with the simulated option-card slot in its board profile, over VIDur TCP
// on 127.0.0.1: the slot is powered and read, the identifier published, socket names and
// the Waves card's bridge flag kept across a restart; the Dante card's frames, card
// messages and bridge flag; the MADI card's control message, settings and status;
// expanders on the Orvix card's link.
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "Conversions.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

class OptionCardProgramTest : public cUnitProgramFixture {
protected:
  void RestartWithProfile(const QByteArray& profile) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    QFile file(mUnit->mRoot.path() + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", 120000)) << mUnit->mOutput.constData();
    Connect();
    ASSERT_TRUE(LinksMade());
  }
  // The value a new subscriber of one parameter is synced with.
  tBytes SyncValue(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    const size_t before = mClient->mInforms.size();
    Subscribe(object, method, true);
    for (size_t k = before;; ++k) {
      if (!Spin([&] { return mClient->mInforms.size() > k; })) return {};
      if (mClient->mInforms[k].mMethod == method) return mClient->mInforms[k].mPayload;
    }
  }
  // The slot model's state: card, backplane, powered, control bytes, card control, DONE,
  // image bytes.
  tBytes SlotState() { return Request(Simulator(), 269, tBytes{5, 0}).mPayload; }
  // The Dante card model's received frames, 16 bytes each.
  tBytes DanteFrames() { return Request(Simulator(), 269, tBytes{6, 2}).mPayload; }
  // The MADI card model's received control messages, 7 bytes each.
  tBytes MADIMessages() { return Request(Simulator(), 269, tBytes{6, 4}).mPayload; }
  tBytes LastInform(VX_NET_DATA_SCALE method, cClient* client = nullptr) {
    if (!client) client = mClient.get();
    tBytes last;
    for (const sReceived& r : client->mInforms)
      if (r.mMethod == method) last = r.mPayload;
    return last;
  }
  // In the event log, or at least on the program's console.
  bool EventLogContains(const char* text) {
    return Spin([&] { return mUnit->EventLog().contains(text) || mUnit->ReadOutput().contains(text); });
  }
};

TEST_F(OptionCardProgramTest, EmptySlotIsPoweredReadAndReported) {
  const tBytes state = SlotState();
  ASSERT_EQ(state.size(), 11u);
  EXPECT_EQ(state[0], 63);
  EXPECT_EQ(state[2], 1);  // powered
  EXPECT_EQ(state[3], 0x70);
  EXPECT_EQ(state[4], 0x60);  // the LVDS write; no card, so no output enable
  const VX_NET_DATA_SCALE discovery = Find("Option Card Discovery");
  ASSERT_NE(discovery, INVALID_HANDLE);
  EXPECT_EQ(SyncValue(discovery, 4096), tBytes{63});
  Send(discovery, 4096, tBytes{33});
  EXPECT_TRUE(EventLogContains("Option Card ID cannot be set"));
  EXPECT_EQ(Find("Port B Waves3"), INVALID_HANDLE);
}

TEST_F(OptionCardProgramTest, SocketNamesSurviveARestart) {
  const VX_NET_DATA_SCALE names = Find("Socket Name Manager");
  ASSERT_NE(names, INVALID_HANDLE);
  EXPECT_EQ(SyncValue(names, 4096 + 300).size(), 17u);
  const std::string name = "Stage Left";
  Send(names, 4096 + 300, tBytes(name.c_str(), name.c_str() + name.size() + 1));
  const sReceived status = Request(names, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mPayload.size(), 9113u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&status.mPayload[1 + 17 * 300])), name);
  RestartWithProfile("{}");
  const tBytes value = SyncValue(Find("Socket Name Manager"), 4096 + 300);
  ASSERT_FALSE(value.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), name);
}

TEST_F(OptionCardProgramTest, WavesCardLoadsAndKeepsItsBridgeFlag) {
  RestartWithProfile("{\"portB\": {\"cardId\": 33}}");
  const tBytes state = SlotState();
  ASSERT_EQ(state.size(), 11u);
  EXPECT_EQ(state[6], 1);  // DONE
  EXPECT_EQ(Long(state, 7), 464196u);
  EXPECT_EQ(SyncValue(Find("Option Card Discovery"), 4096), tBytes{33});
  const VX_NET_DATA_SCALE waves = Find("Port B Waves3");
  ASSERT_NE(waves, INVALID_HANDLE);
  EXPECT_EQ(SyncValue(waves, 4096), tBytes{0});
  Send(waves, 4096, tBytes{1});
  EXPECT_TRUE(Spin([&] { return mUnit->FindFile("PortBNetworkBridge.dat") == "Bridged"; }));
  RestartWithProfile("{\"portB\": {\"cardId\": 33}}");
  EXPECT_EQ(SyncValue(Find("Port B Waves3"), 4096), tBytes{1});
}

TEST_F(OptionCardProgramTest, FailedLoadAndUnknownCardsAreLogged) {
  RestartWithProfile("{\"portB\": {\"cardId\": 33, \"loaderFails\": true}}");
  EXPECT_TRUE(EventLogContains("I/O Port H/W failed = 4"));
  RestartWithProfile("{\"portB\": {\"cardId\": 32}}");
  EXPECT_TRUE(EventLogContains("Card type not supported"));
  RestartWithProfile("{\"portB\": {\"cardId\": 5}}");
  EXPECT_TRUE(EventLogContains("Invalid mOptionCardId = 0x5"));
}

TEST_F(OptionCardProgramTest, DanteCardFramesMessagesAndBridge) {
  RestartWithProfile("{\"portB\": {\"cardId\": 37}}");
  const tBytes state = SlotState();
  ASSERT_EQ(state.size(), 11u);
  EXPECT_EQ(state[6], 1);  // DONE
  EXPECT_EQ(Long(state, 7), 464196u);
  const VX_NET_DATA_SCALE dante = Find("Port B Dante");
  ASSERT_NE(dante, INVALID_HANDLE);
  EXPECT_EQ(SyncValue(dante, 4096), tBytes(std::begin("Version Unknown"), std::end("Version Unknown")));
  // The gains follow their preamps ("Port B Analogue Input, Number %02d"), whose values
  // the card hears at start-up, one frame a tick.
  EXPECT_EQ(SyncValue(dante, 4102).size(), 2u);

  // A client's gain goes out as one frame and reaches another subscriber.
  tOwned<cClient> other(new cClient("Other Client"));
  Subscribe(dante, 4102, false, other.get());
  const size_t before = DanteFrames().size();
  Send(dante, 4102, {0x9A, 0x3C});
  const tBytes expected = {'D', 'N', 'T', 'E', 0, 8, 0, 1, 0, 0, 0, 0, 5, 0x3C, 0x9A, 0};
  EXPECT_TRUE(Spin([&] {
    const tBytes frames = DanteFrames();
    for (size_t at = before; at + 16 <= frames.size(); at += 16)
      if (tBytes(frames.begin() + long(at), frames.begin() + long(at) + 16) == expected) return true;
    return false;
  })) << "the client's gain as one frame, among any start-up frames still going out";
  EXPECT_TRUE(Spin([&] { return LastInform(4102, other.get()) == tBytes({0x9A, 0x3C}); }));

  // Scripted card messages: preamp status, version, channel status.
  Subscribe(dante, 4230);
  Subscribe(dante, 4096);
  const VX_NET_DATA_SCALE types = Find("Port B Socket Type");
  Subscribe(types, 4096 + 9);
  Request(Simulator(), 269, tBytes{6, 1, 1, 5, 0x9A, 0x3C, 0x01});
  Request(Simulator(), 269, tBytes{6, 1, 3, 2, 7});
  tBytes status = {6, 1, 2};
  for (int k = 0; k < 16; ++k) status.push_back(k == 1 ? 0x02 : 0);
  Request(Simulator(), 269, status);
  EXPECT_TRUE(Spin([&] { return LastInform(4230) == tBytes{1}; }));
  EXPECT_TRUE(Spin([&] { return LastInform(4096) == tBytes({'U', 'F', ' ', 'V', '2', '.', '7', 0}); }));
  EXPECT_TRUE(Spin([&] { return LastInform(4096 + 9) == tBytes{2}; }));

  // The bridge flag: the file, and back after a restart.
  Send(dante, 4481, {1});
  EXPECT_TRUE(Spin([&] { return mUnit->FindFile("PortBNetworkBridge.dat") == "Bridged"; }));
  {
    cSyscallLocker lock;
    other.reset();
  }
  RestartWithProfile("{\"portB\": {\"cardId\": 37}}");
  EXPECT_EQ(SyncValue(Find("Port B Dante"), 4481), tBytes{1});

  RestartWithProfile("{\"portB\": {\"cardId\": 37, \"loaderFails\": true}}");
  EXPECT_TRUE(EventLogContains("FPGA Programming failed"));
  EXPECT_TRUE(EventLogContains("I/O Port H/W failed = 4"));
}

TEST_F(OptionCardProgramTest, MADICardControlMessageSettingsAndStatus) {
  RestartWithProfile("{\"portB\": {\"cardId\": 42}}");
  EXPECT_EQ(Long(SlotState(), 7), 2192012u);
  const VX_NET_DATA_SCALE madi = Find("Port B MADI Mk2");
  ASSERT_NE(madi, INVALID_HANDLE);
  EXPECT_EQ(Request(madi, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(Spin([&] { return MADIMessages().size() >= 7; }));
  const tBytes first = MADIMessages();
  EXPECT_EQ(tBytes(first.begin(), first.begin() + 7), tBytes({1, 0, 0, 0, 0, 0, 0x20}));
  // Once a second with nothing changed.
  const size_t before = MADIMessages().size();
  EXPECT_TRUE(Spin([&] { return MADIMessages().size() >= before + 14; }));

  // A changed setting goes in the next exchange; sync source 3 is refused.
  Subscribe(madi, 4121);
  Send(madi, 4121, {2});
  EXPECT_TRUE(Spin([&] {
    const tBytes m = MADIMessages();
    return m.size() >= 7 && m[m.size() - 1] == 0x22;
  }));
  Send(madi, 4121, {3});
  EXPECT_TRUE(Spin([&] { return LastInform(4121) == tBytes{2}; }));
  EXPECT_TRUE(EventLogContains("Invalid Sync Source = 3"));

  // Link status bits published once.
  Subscribe(madi, 4096);
  Subscribe(madi, 4102);
  Request(Simulator(), 269, tBytes{6, 3, 0, 0x04, 0x38});
  EXPECT_TRUE(Spin([&] { return LastInform(4096) == tBytes{56} && LastInform(4102) == tBytes{1}; }));
  // The card is read on the tick thread: more than two seconds of its reads change nothing.
  ASSERT_TRUE(TicksPassed(125));
  EXPECT_EQ(mClient->Count(4102), 1u);

  // A scene keeps the card's settings: captured as scene 3, changed, recalled.
  const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
  ASSERT_EQ(Request(scenes, 258, tBytes{0, 3}, 60000).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  auto redundant = [&] {
    const tBytes status = Request(madi, M_ALL_GET_CURRENT_STORE).mPayload;
    return status.size() == 13 ? int(status[4]) : -1;
  };
  Send(madi, 4123, {1});
  EXPECT_EQ(redundant(), 1);
  Send(scenes, 4096, tBytes{0, 3});
  EXPECT_TRUE(Spin([&] { return redundant() == 0; }, 60000));

  RestartWithProfile("{\"portB\": {\"cardId\": 42}}");
  EXPECT_EQ(Request(Find("Port B MADI Mk2"), M_ALL_GET_CURRENT_STORE).mPayload,
            tBytes({1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Spin([&] {
    const tBytes m = MADIMessages();
    return m.size() >= 7 && m[6] == 0x22;
  }));
}

// An expander with two mic cards behind an Orvix card whose PHY reports 1000 Mbit/s: the
// link comes up, the port reports it, the sockets become mic inputs and a gain on one of
// them reaches the expander as a card message.
TEST_F(OptionCardProgramTest, OrvixCardLinkDrivesAnExpander) {
  RestartWithProfile("{\"portB\": {\"cardId\": 40, \"phy\": 34816, "
                     "\"expanders\": [{\"board\": 4, \"cards\": [1, 1]}]}}");
  const VX_NET_DATA_SCALE types = Find("Port B Socket Type");
  const VX_NET_DATA_SCALE port = Find("Port B Plus Terrix Option Card");
  const VX_NET_DATA_SCALE input = Find("Port B Analogue Input, Number 03");
  ASSERT_NE(types, INVALID_HANDLE);
  ASSERT_NE(port, INVALID_HANDLE);
  ASSERT_NE(input, INVALID_HANDLE);
  // Synced: the link may have come up (and the sockets changed) before the subscription.
  Subscribe(types, 4096 + 15, true);
  EXPECT_TRUE(Spin([&] { return mClient->Last(4096 + 15) == tBytes{2}; })) << "the expander's sockets become mic inputs";
  EXPECT_EQ(SyncValue(types, 4096), tBytes{2});
  EXPECT_EQ(SyncValue(types, 4096 + 16), tBytes{0});
  EXPECT_EQ(SyncValue(port, 4116), (tBytes{1, 0, 0, 0, 0})) << "link 0 is the card's link";

  Send(input, 4098, tBytes{UBYTE(GainToUWORD(30 * 256) >> 8), UBYTE(GainToUWORD(30 * 256))});
  // The mic-pre message (type 9) written into the link's transmit window.
  auto micPreWritten = [&] {
    ULONG from = 0;
    for (int page = 0; page < 200; ++page) {
      tBytes request{7};
      PutLong(request, from);
      PutWord(request, 256);
      const sReceived r = Request(Simulator(), 268, request);
      if (r.mMethod != M_REPLY_OK || r.mPayload.empty()) return false;
      size_t at = 0;
      while (at + 12 <= r.mPayload.size()) {
        const UWORD n = UWORD(r.mPayload[at + 10] << 8 | r.mPayload[at + 11]);
        const UBYTE* sent = &r.mPayload[at + 12];
        if (n >= 8 && sent[0] == 0x03 && sent[2] == 0x00 && sent[3] == 0x09 && sent[7] == 9) return true;
        from = Long(r.mPayload, at) + 1;
        at += 12 + 2 * size_t(n);
      }
    }
    return false;
  };
  EXPECT_TRUE(Spin(micPreWritten, 20000));
}

// Expanders added, changed and removed while the unit runs, through the link model of the
// Orvix card: the new expander is discovered and published on its position, a card it
// reports later turns its sockets into mic inputs, and a removed one falls silent.
TEST_F(OptionCardProgramTest, ExpandersComeAndChangeWhileTheUnitRuns) {
  RestartWithProfile("{\"portB\": {\"cardId\": 40, \"phy\": 34816}}");
  const VX_NET_DATA_SCALE port = Find("Port B Plus Terrix Option Card");
  const VX_NET_DATA_SCALE types = Find("Port B Socket Type");
  ASSERT_NE(port, INVALID_HANDLE);
  ASSERT_NE(types, INVALID_HANDLE);
  EXPECT_EQ(Request(Simulator(), 269, tBytes{7, 8}).mPayload, tBytes{}) << "no expander yet";
  Subscribe(port, 4117, false);
  Subscribe(types, 4096, false);

  // A QV-1608 with no cards.
  const sReceived added = Request(Simulator(), 269, tBytes{7, 5, 4, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78});
  ASSERT_EQ(added.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(added.mPayload, tBytes{0});
  auto published = [&](UBYTE present) {
    return Spin([&] {
      const tBytes record = LastInform(4117);
      return record.size() == 32 && record[0] == 0 && record[9] == present && record[10] == 4;
    }, 30000);
  };
  ASSERT_TRUE(published(1)) << "position 0 present with board 4";
  const tBytes record = LastInform(4117);
  EXPECT_EQ(Long(record, 5), 0x12345678u) << "the MAC's low half";
  EXPECT_EQ(Request(Simulator(), 269, tBytes{7, 8}).mPayload, (tBytes{0, 0, 4, 0, 0, 0, 0}))
      << "given the identifier of its position";

  // It reports a mic card in its first slot, with the card's re-configure bit.
  ASSERT_EQ(Request(Simulator(), 269, tBytes{7, 7, 0, 4, 1, 0, 0, 0, 0x13, 0x01, 1, 1}).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_TRUE(Spin([&] { return LastInform(4096) == tBytes{2}; }, 30000)) << "socket 1 becomes a mic input";
  EXPECT_EQ(SyncValue(types, 4096 + 7), tBytes{2});
  EXPECT_EQ(SyncValue(types, 4096 + 8), tBytes{0});

  // Requests the model cannot take.
  EXPECT_EQ(Request(Simulator(), 269, tBytes{7, 6, 9}).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Request(Simulator(), 269, tBytes{7, 7, 9, 4, 0, 0, 0, 0, 0, 0, 1, 1}).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Request(Simulator(), 269, tBytes{7, 5, 4}).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));

  ASSERT_EQ(Request(Simulator(), 269, tBytes{7, 6, 0}).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(Request(Simulator(), 269, tBytes{7, 8}).mPayload, (tBytes{1, 0, 4, 1, 0, 0, 0}));
}

}  // namespace
