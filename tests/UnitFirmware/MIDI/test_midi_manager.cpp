// The MIDI stream parser: the local stream from a link, MIDI in parameter messages, the
// pass-on batch and the link writes of what no handler takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/MIDIFakes.h"
#include "Support/TestRouter.h"

namespace {

typedef std::vector<std::string> tCalls;

// A SysEx of total bytes, F0 and F7 included.
tBytes Sysex(size_t total) {
  // The filler 0x11 is below 0x80 and so a plain data byte that cannot end the SysEx early. total
  // must be at least 2: with 1 the F7 would overwrite the F0, and with 0 front() has no byte to
  // refer to.
  tBytes out(total, 0x11);
  out.front() = 0xF0;
  out.back() = 0xF7;
  return out;
}
tBytes Join(std::initializer_list<tBytes> parts) {
  tBytes out;
  for (const tBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class cMIDIManagerTest : public cRouterFixture {
protected:
  // Starts a case afresh, so a table row sees nothing of the one before. take decides whether the
  // handlers claim what they are called with; they record the call either way.
  void Make(bool take, bool allChannels = false, bool withLink = true) {
    mManager.reset();
    mManager.reset(new cRecordingMIDIManager("MIDI Test", withLink ? &mLink : nullptr, take));
    mManager->mAllChannels = allChannels;
    RenewProbes();
    Subscribe(mManager.get(), cMIDIManager::MIDI_DATA, Other());
    mLink.mSent.clear();
    mLink.mIncoming.clear();
  }
  // What the subscribers of 4096 heard, one payload per message.
  std::vector<tBytes> PassedOn() {
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : Other()->Received(cMIDIManager::MIDI_DATA)) out.push_back(m.mPayload);
    return out;
  }
  void TearDown() override { mManager.reset(); }

  cFakeMIDILink mLink;
  tOwned<cRecordingMIDIManager> mManager;
  cExplicitErrorLogger mLogger;
};

}  // namespace

TEST_F(cMIDIManagerTest, LocalStreamBecomesHandlerCallsAndABatchOfWhatIsNotTaken) {
  // A handler call is written as its name, then the channel where it has one, then the data: on 0
  // 3c 7f is a note-on with status 90, key 3C and velocity 7F. In mPassedOn each element is one
  // message to the subscribers, so the grouping of the bytes counts as well as their order.
  struct sCase {
    const char* mName;
    tBytes mStream;
    bool mTake;
    bool mAllChannels;
    tCalls mCalls;
    std::vector<tBytes> mPassedOn;
  };
  const tBytes sysex1024 = Sysex(1024);
  // With running status, 90 3C 7F 3E 7F gives two note-ons. If they are not taken, the batch
  // repeats the status, so five bytes read become six passed on: 90 3C 7F 90 3E 7F. A real-time
  // byte does not wait for the batch: F8 between 3C and 7F leaves first as its own message and the
  // note follows whole. An oversized SysEx is dropped, yet the status byte after it is parsed
  // normally.
  const sCase cases[] = {
      {"running status", Bytes({0x90, 0x3C, 0x7F, 0x3E, 0x7F}), true, false, {"on 0 3c 7f", "on 0 3e 7f"}, {}},
      {"running status passed on whole", Bytes({0x90, 0x3C, 0x7F, 0x3E, 0x7F}), false, false,
       {"on 0 3c 7f", "on 0 3e 7f"}, {Bytes({0x90, 0x3C, 0x7F, 0x90, 0x3E, 0x7F})}},
      {"real time inside a note-on", Bytes({0x90, 0x3C, 0xF8, 0x7F}), true, false, {"rt f8", "on 0 3c 7f"}, {}},
      {"real time sent at once", Bytes({0x90, 0x3C, 0xF8, 0x7F}), false, false, {"rt f8", "on 0 3c 7f"},
       {Bytes({0xF8}), Bytes({0x90, 0x3C, 0x7F})}},
      {"tune request passed on, never called", Bytes({0xF6, 0x01}), true, false, {}, {Bytes({0xF6})}},
      {"undefined system common passed on", Bytes({0xF4, 0xF5, 0x22}), true, false, {}, {Bytes({0xF4, 0xF5})}},
      {"system common", Bytes({0xF1, 0x22, 0x33, 0xF2, 0x01, 0x02, 0xF3, 0x05}), true, false,
       {"mtc 22", "spp 1 2", "song 5"}, {}},
      {"system common untaken", Bytes({0xF2, 0x01, 0x02, 0x03}), false, false, {"spp 1 2"},
       {Bytes({0xF2, 0x01, 0x02})}},
      {"SysEx of 1024 bytes", sysex1024, true, false, {"sysex 1024"}, {}},
      {"SysEx of 1025 bytes dropped, next status parses", Join({Sysex(1025), Bytes({0x90, 0x3C, 0x7F})}), false,
       false, {"on 0 3c 7f"}, {Bytes({0x90, 0x3C, 0x7F})}},
      {"short SysEx untaken", Bytes({0xF0, 0x01, 0xF8, 0x02, 0xF7, 0x05}), false, false, {"rt f8", "sysex f0 1 2 f7"},
       {Bytes({0xF8}), Bytes({0xF0, 0x01, 0x02, 0xF7})}},
      {"data without status", Bytes({0x3C, 0x7F, 0x80, 0x3C, 0x00}), true, false, {"off 0 3c 0"}, {}},
      {"unfinished message dropped", Bytes({0x90, 0x3C, 0xB0, 0x07, 0x64}), true, false, {"cc 0 7 64"}, {}},
      {"two-byte messages", Bytes({0xC0, 0x05, 0x06, 0xD0, 0x40, 0xE0, 0x00, 0x40, 0xA0, 0x3C, 0x10}), true, false,
       {"program 5", "program 6", "pressure 0 40", "pitch 0 0 40", "poly 0 3c 10"}, {}},
      {"other channel not taken", Bytes({0x91, 0x3C, 0x7F}), true, false, {}, {Bytes({0x91, 0x3C, 0x7F})}},
      {"other channel valid", Bytes({0x91, 0x3C, 0x7F}), true, true, {"on 1 3c 7f"}, {}},
      {"program change on another channel never taken", Bytes({0xC1, 0x05}), true, true, {},
       {Bytes({0xC1, 0x05})}},
      {"stray F7 ends what the buffer holds", Bytes({0x90, 0x3C, 0x7F, 0xF7, 0x3C}), false, false,
       {"on 0 3c 7f", "sysex 90 f7"}, {Bytes({0x90, 0x3C, 0x7F, 0x90, 0xF7})}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    Make(c.mTake, c.mAllChannels);
    mLink.mIncoming = c.mStream;
    // One tick would not do for the longest stream: 1025 SysEx bytes and a 3-byte note make 1028,
    // and a tick reads at most 1024.
    RouterTick(3);
    EXPECT_EQ(mManager->mCalls, c.mCalls);
    EXPECT_EQ(PassedOn(), c.mPassedOn);
    // What the local handlers leave goes to the subscribers, not back out of the link it was read
    // from.
    EXPECT_TRUE(mLink.mSent.empty());
  }
}

TEST_F(cMIDIManagerTest, LinkIsReadAtMost1024BytesPerTick) {
  Make(true);
  for (int i = 0; i < 1000; ++i) {
    const tBytes note = Bytes({0x90, 0x3C, 0x7F});
    mLink.mIncoming.insert(mLink.mIncoming.end(), note.begin(), note.end());
  }
  RouterTick();
  // 341 notes use 1023 of the 1024 bytes. The last byte read is the status of the next note, which
  // has to wait for its data until the following tick.
  EXPECT_EQ(mManager->mCalls.size(), 1024u / 3);
  EXPECT_EQ(mLink.mIncoming.size(), 3000u - 1024);
  RouterTick(2);
  EXPECT_EQ(mManager->mCalls.size(), 1000u);
}

// A peer's writes reach the link in parts, each read on its own tick: the status and a
// half-read message carry over to the next read.
TEST_F(cMIDIManagerTest, AStreamReadInPartsParsesAsOne) {
  Make(true);
  // The values 99 and 23 are decimal and show up as 63 and 17 in the calls. The second part has no
  // status and runs on the B0 of the first; the lone 6 waits a tick for its 1; the 90 that ends
  // the fourth part takes its two data bytes from the fifth.
  for (const tBytes& part : {Bytes({0xB0, 99, 7}), Bytes({98, 23}), Bytes({6}), Bytes({1, 0x90}), Bytes({0x3C, 0x7F})}) {
    mLink.mIncoming.insert(mLink.mIncoming.end(), part.begin(), part.end());
    RouterTick();
  }
  EXPECT_EQ(mManager->mCalls, tCalls({"cc 0 63 7", "cc 0 62 17", "cc 0 6 1", "on 0 3c 7f"}));
}

TEST_F(cMIDIManagerTest, BatchKeepsEveryByteAndSplitsAt39999) {
  Make(false);
  tBytes expected;
  {
    cSyscallLocker lock;
    for (int i = 0; i < 15000; ++i) {
      // The modulo keeps the key below 0x80, where it is a data byte, and the changing key makes a
      // lost or swapped note show in the comparison.
      const tBytes note = Bytes({0x90, i % 128, 0x7F});
      expected.insert(expected.end(), note.begin(), note.end());
      for (UBYTE b : note) mManager->ProcessMessage(b);
    }
  }
  RouterTick();
  const std::vector<tBytes> heard = PassedOn();
  ASSERT_EQ(heard.size(), 2u);
  // 39999 is 13333 whole notes, so the split falls between messages; the other 1667 notes make the
  // second payload of 5001 bytes.
  EXPECT_EQ(heard[0].size(), 39999u);
  EXPECT_EQ(heard[1].size(), 45000u - 39999);
  EXPECT_EQ(Join({heard[0], heard[1]}), expected);
  EXPECT_EQ(mManager->GetPassOnCount(), 0);
}

TEST_F(cMIDIManagerTest, NetworkMessagesAreParsedOneByOneAndUntakenOnesGoToTheLink) {
  struct sCase {
    const char* mName;
    tBytes mPayload;
    bool mTake;
    bool mAllChannels;
    tCalls mCalls;
    tBytes mToLink;
    std::vector<std::string> mErrors;
  };
  // Serves as input and as expected output: a SysEx above 1024 bytes is offered to no handler but
  // reaches the link complete, whereas the local stream drops one of that size.
  const tBytes sysex1100 = Sysex(1100);
  // Here untaken bytes keep their running status: 90 3C 7F 3E 7F goes to the link as five bytes,
  // not the six of the local batch. The payload must start with a status byte, or even a complete
  // note behind the stray data is ignored. F4, F5, F9 and FD log an error and end the parse, so
  // the note after F4 is not reported. A tune request does call its handler here, and a control
  // change arrives through a call of its own, cc-net.
  const sCase cases[] = {
      {"running status", Bytes({0x90, 0x3C, 0x7F, 0x3E, 0x7F}), true, false, {"on 0 3c 7f", "on 0 3e 7f"}, {}, {}},
      {"untaken as received", Bytes({0x90, 0x3C, 0x7F, 0x3E, 0x7F}), false, false, {"on 0 3c 7f", "on 0 3e 7f"},
       Bytes({0x90, 0x3C, 0x7F, 0x3E, 0x7F}), {}},
      {"control change from the network", Bytes({0xB0, 0x63, 0x01}), true, false, {"cc-net 0 63 1"}, {}, {}},
      {"leading data byte drops the message", Bytes({0x3C, 0x7F, 0x90, 0x3C, 0x7F}), false, false, {}, {}, {}},
      {"SysEx cut by a status byte", Bytes({0xF0, 0x01, 0x90, 0x40, 0x7F}), true, false, {"on 0 40 7f"}, {}, {}},
      {"SysEx taken, data after it skipped", Bytes({0xF0, 0x01, 0xF7, 0x3C, 0x90, 0x3C, 0x7F}), true, false,
       {"sysex f0 1 f7", "on 0 3c 7f"}, {}, {}},
      {"SysEx untaken", Bytes({0xF0, 0x01, 0xF7}), false, false, {"sysex f0 1 f7"}, Bytes({0xF0, 0x01, 0xF7}), {}},
      {"real time inside a SysEx", Bytes({0xF0, 0x01, 0xF8, 0x02, 0xF7, 0x90, 0x3C, 0x7F}), false, false,
       {"rt f8", "sysex f0 1 2 f7", "on 0 3c 7f"}, Bytes({0xF8, 0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x7F}), {}},
      {"real time inside a SysEx taken", Bytes({0xF0, 0x01, 0xFE, 0x02, 0xF7}), true, false,
       {"rt fe", "sysex f0 1 2 f7"}, {}, {}},
      {"real time inside a SysEx cut short", Bytes({0xF0, 0x01, 0xF8, 0x02}), false, false, {"rt f8"},
       Bytes({0xF8, 0xF0, 0x01, 0x02}), {}},
      {"invalid real time inside a SysEx", Bytes({0xF0, 0x01, 0xF9, 0x02, 0xF7}), true, false, {}, {},
       {"Invalid MIDI status byte: 0xF9"}},
      {"SysEx cut short", Bytes({0xF0, 0x01, 0x02}), true, false, {}, Bytes({0xF0, 0x01, 0x02}), {}},
      {"SysEx of 1024 bytes offered", Sysex(1024), true, false, {"sysex 1024"}, {}, {}},
      {"SysEx of 1100 bytes goes to the link whole", sysex1100, true, false, {}, sysex1100, {}},
      {"tune request", Bytes({0xF6, 0x3C, 0x90, 0x3C, 0x7F}), true, false, {"tune", "on 0 3c 7f"}, {}, {}},
      {"tune request untaken", Bytes({0xF6}), false, false, {"tune"}, Bytes({0xF6}), {}},
      {"system common repeats", Bytes({0xF1, 0x22, 0x23, 0xF2, 0x01, 0x02, 0x03, 0x04, 0xF3, 0x05}), true, false,
       {"mtc 22", "mtc 23", "spp 1 2", "spp 3 4", "song 5"}, {}, {}},
      {"system common untaken", Bytes({0xF1, 0x22, 0x23}), false, false, {"mtc 22", "mtc 23"},
       Bytes({0xF1, 0x22, 0x23}), {}},
      {"real time in place", Bytes({0x90, 0x3C, 0xF8, 0x7F}), false, false, {"rt f8", "on 0 3c 7f"},
       Bytes({0xF8, 0x90, 0x3C, 0x7F}), {}},
      {"status byte in a data position starts the next message", Bytes({0x90, 0x3C, 0x80, 0x40, 0x00}), true, false,
       {"off 0 40 0"}, {}, {}},
      {"status byte in a system-common data position", Bytes({0xF2, 0x01, 0xB0, 0x07, 0x64}), true, false,
       {"cc-net 0 7 64"}, {}, {}},
      {"stray F7 skips data", Bytes({0xF7, 0x3C, 0x7F, 0x90, 0x3C, 0x7F}), true, false, {"on 0 3c 7f"}, {}, {}},
      {"cut short", Bytes({0x90, 0x3C}), false, false, {}, {}, {}},
      {"program change on another channel", Bytes({0xC1, 0x05, 0x06}), true, true, {}, Bytes({0xC1, 0x05, 0x06}),
       {}},
      {"F4", Bytes({0xF4, 0x90, 0x3C, 0x7F}), true, false, {}, {}, {"Invalid MIDI status byte: 0xF4"}},
      {"F5", Bytes({0xF5}), true, false, {}, {}, {"Invalid MIDI status byte: 0xF5"}},
      {"F9 after a note", Bytes({0x90, 0x3C, 0x7F, 0xF9, 0x3E, 0x7F}), true, false, {"on 0 3c 7f"}, {},
       {"Invalid MIDI status byte: 0xF9"}},
      {"FD inside a note", Bytes({0x90, 0x3C, 0xFD, 0x7F}), true, false, {}, {}, {"Invalid MIDI status byte: 0xFD"}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    Make(c.mTake, c.mAllChannels);
    mLogger.Clear();
    Send(mManager.get(), cMIDIManager::MIDI_DATA, c.mPayload);
    EXPECT_EQ(mManager->mCalls, c.mCalls);
    EXPECT_EQ(mLink.mSent, c.mToLink);
    EXPECT_EQ(mLogger.Errors(), c.mErrors);
    // The message goes on to the other subscribers as it came.
    ASSERT_EQ(PassedOn().size(), 1u);
    // Forwarding does not depend on the parse: a taken, a dropped and an invalid message all go on
    // with the same bytes.
    EXPECT_EQ(PassedOn()[0], c.mPayload);
  }
}

TEST_F(cMIDIManagerTest, WithoutALinkMessagesAreStillParsedAndForwarded) {
  Make(false, false, false);
  Subscribe(mManager.get(), cMIDIManager::MIDI_DATA_SECOND, Other());
  // Bytes are left waiting in mLink although the manager was not given it, so a fetch count of 0
  // means something.
  mLink.mIncoming = Bytes({0x90, 0x3C, 0x7F});
  RouterTick();
  EXPECT_EQ(mLink.mFetches, 0);
  Send(mManager.get(), cMIDIManager::MIDI_DATA_SECOND, Bytes({0x90, 0x3C, 0x7F}));
  EXPECT_EQ(mManager->mCalls, tCalls({"on 0 3c 7f"}));
  ASSERT_EQ(Other()->Received(cMIDIManager::MIDI_DATA_SECOND).size(), 1u);
  // The sender hears no echo.
  Subscribe(mManager.get(), cMIDIManager::MIDI_DATA);
  Send(mManager.get(), cMIDIManager::MIDI_DATA, Bytes({0x90, 0x3C, 0x7F}));
  EXPECT_TRUE(Received(cMIDIManager::MIDI_DATA).empty());
  EXPECT_EQ(PassedOn().size(), 1u);
}

TEST_F(cMIDIManagerTest, DisconnectedManagerNeitherParsesNorFetches) {
  Make(true);
  mManager->SetDisconnected(true);
  mLink.mIncoming = Bytes({0x90, 0x3C, 0x7F});
  RouterTick();
  Send(mManager.get(), cMIDIManager::MIDI_DATA, Bytes({0x90, 0x3C, 0x7F}));
  EXPECT_TRUE(mManager->mCalls.empty());
  // The waiting bytes are not read and thrown away; the link is not asked at all.
  EXPECT_EQ(mLink.mFetches, 0);
  EXPECT_TRUE(mLink.mSent.empty());
}
