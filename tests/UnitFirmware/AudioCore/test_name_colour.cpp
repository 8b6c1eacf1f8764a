// Names and colours of inputs, zones and groups.
#include <cstring>

#include "Support/AudioCoreFixture.h"
#include "NameColour/NameColourManager.h"
#include "TraceCapture.h"

namespace {

// Runs two name and colour managers side by side on one storage: 64 inputs with default colour 2
// and 32 groups with default colour 1. Tests call Make first, then change names and colours
// through parameters, direct setters or a whole status block, and check both the stored value and
// what subscribers receive. Names start at parameter 4096, and for the inputs the colours follow
// 64 further on. Creation and destruction of the managers happen under the system lock.
class NameColourTest : public ::testing::Test, public cRouterAndStorage {
protected:
  void Make() {
    cSyscallLocker lock;
    mInputs.reset(new cNameColourManager("Input Channel Name Colour Manager", 64, 2, "Input ", *mStorage, 1));
    mGroups.reset(new cNameColourManager("Group Channel Name Colour Manager", 32, 1, "Group ", *mStorage, 1));
  }
  void TearDown() override {
    cSyscallLocker lock;
    mInputs.reset();
    mGroups.reset();
  }
  // A status block of the given version: every name and colour as given.
  static std::vector<UBYTE> Status(int version, int count, const char* name, UBYTE colour) {
    // A field is the name plus its NUL: 16 + 1 bytes in version 2, 8 + 1 in version 1. Other
    // version numbers get the short layout too, which is enough to test their refusal.
    const size_t field = version == 2 ? 17 : 9;
    std::vector<UBYTE> block(1 + (field + 1) * size_t(count), 0);
    block[0] = UBYTE(version);
    for (int c = 0; c < count; ++c) {
      // A name longer than the field fills it to the end without a NUL, so the receiver has to cut
      // it itself.
      const size_t n = std::min(strlen(name), field);
      memcpy(&block[1 + field * size_t(c)], name, n);
      // The colours come after the last name, one byte per channel, not next to each name.
      block[1 + field * size_t(count) + size_t(c)] = colour;
    }
    return block;
  }
  // Reads up to the first NUL, so there must be one at or after the offset.
  static std::string Text(const std::vector<UBYTE>& bytes, size_t offset = 0) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
  }

  tOwned<cNameColourManager> mInputs;
  tOwned<cNameColourManager> mGroups;
};

TEST_F(NameColourTest, FreshNamesColoursAndStatus) {
  Make();
  EXPECT_STREQ(mInputs->GetChannelName(0), "Input 1");
  EXPECT_STREQ(mInputs->GetChannelName(63), "Input 64");
  EXPECT_EQ(mInputs->GetChannelColour(40), 2);
  EXPECT_STREQ(mGroups->GetChannelName(31), "Group 32");
  EXPECT_EQ(mGroups->GetChannelColour(0), 1);
  const auto status = Request(mInputs.get(), M_ALL_GET_CURRENT_STORE).mPayload;
  // One version byte plus 18 bytes per channel: 1 + 18 * 64 = 1153, and 1 + 18 * 32 = 577 for the
  // groups.
  ASSERT_EQ(status.size(), 1153u);
  EXPECT_EQ(status[0], 2);
  // Channels count from 0 but default names from 1, so the field at index 9 reads "Input 10".
  EXPECT_EQ(Text(status, 1 + 17 * 9), "Input 10");
  EXPECT_EQ(status[1 + 17 * 64 + 63], 2);
  EXPECT_EQ(Request(mGroups.get(), M_ALL_GET_CURRENT_STORE).mPayload.size(), 577u);
}

TEST_F(NameColourTest, ParametersStoreCutAndPassOn) {
  Make();
  Subscribe(mInputs.get(), 4096 + 5, Other());
  Subscribe(mInputs.get(), 4096 + 64 + 5, Other());
  Send(mInputs.get(), 4096 + 5, Terminated("A name far longer than sixteen"));
  // Sixteen characters are kept, and the rest is cut without refusing the message.
  EXPECT_STREQ(mInputs->GetChannelName(5), "A name far longe");
  EXPECT_EQ(Other()->Received(4096 + 5).size(), 1u);
  Send(mInputs.get(), 4096 + 64 + 5, Byte(9));
  EXPECT_EQ(mInputs->GetChannelColour(5), 9);
  EXPECT_EQ(Other()->Received(4096 + 69).back().mPayload, Byte(9));
  // A name without its NUL is read only as far as the payload goes.
  Send(mInputs.get(), 4096 + 5, {'Q', 'r'});
  // The shorter name replaces the old one completely; nothing of the sixteen characters before it
  // may show behind "Qr".
  EXPECT_STREQ(mInputs->GetChannelName(5), "Qr");
  cTraceCapture capture;
  Send(mInputs.get(), 4096 + 64 + 5, {});
  EXPECT_TRUE(capture.Contains("dropped"));
  EXPECT_EQ(mInputs->GetChannelColour(5), 9);
}

// Setting a value that is already there sends nothing, so each pair of equal calls gives one
// message. StoreChannelName changes the name without telling subscribers.
TEST_F(NameColourTest, SetOnlySendsChanges) {
  Make();
  Subscribe(mInputs.get(), 4096 + 1);
  Subscribe(mInputs.get(), 4096 + 64 + 1);
  mInputs->SetChannelName(1, "Lectern");
  mInputs->SetChannelName(1, "Lectern");
  mInputs->SetChannelColour(1, 5);
  mInputs->SetChannelColour(1, 5);
  Drain();
  ASSERT_EQ(Received(4096 + 1).size(), 1u);
  // The whole 17-byte field is sent, even for a name of seven characters.
  EXPECT_EQ(Received(4096 + 1)[0].mPayload.size(), 17u);
  EXPECT_EQ(Text(Received(4096 + 1)[0].mPayload), "Lectern");
  EXPECT_EQ(Received(4096 + 65).size(), 1u);
  mInputs->StoreChannelName(1, "Quiet");
  Drain();
  EXPECT_STREQ(mInputs->GetChannelName(1), "Quiet");
  EXPECT_EQ(Received(4096 + 1).size(), 1u);
}

TEST_F(NameColourTest, SetStatusVersionsAndFilters) {
  Make();
  Subscribe(mGroups.get(), 4096 + 3);
  // Version 1: names of 8 characters.
  Send(mGroups.get(), M_ALL_SET_CURRENT_STORE, Status(1, 32, "Twelve chars", 6));
  // The block carries nine bytes, "Twelve ch", with no NUL. Only eight belong to a version 1 name.
  EXPECT_STREQ(mGroups->GetChannelName(3), "Twelve c");
  EXPECT_EQ(mGroups->GetChannelColour(3), 6);
  EXPECT_EQ(Received(4096 + 3).size(), 1u);
  // The same again: nothing changes, nothing is sent.
  Send(mGroups.get(), M_ALL_SET_CURRENT_STORE, Status(1, 32, "Twelve chars", 6));
  EXPECT_EQ(Received(4096 + 3).size(), 1u);

  // The filter protects channel 3 only against the "if not safed" form of the status message; the
  // plain form further down still overwrites it.
  mGroups->SetChannelRecallFilter(3, true);
  // Groups run from 0 to 31, so 32 is the first index that must be ignored.
  mGroups->SetChannelRecallFilter(32, true);  // out of range: ignored
  Send(mGroups.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Status(2, 32, "Sixteen chars ok", 7));
  EXPECT_STREQ(mGroups->GetChannelName(3), "Twelve c");
  EXPECT_EQ(mGroups->GetChannelColour(3), 6);
  EXPECT_STREQ(mGroups->GetChannelName(4), "Sixteen chars ok");
  EXPECT_EQ(mGroups->GetChannelColour(4), 7);
  Send(mGroups.get(), M_ALL_SET_CURRENT_STORE, Status(2, 32, "Sixteen chars ok", 7));
  EXPECT_STREQ(mGroups->GetChannelName(3), "Sixteen chars ok");
  EXPECT_EQ(mGroups->GetChannelColour(3), 7);

  cTraceCapture capture;
  // This block has the version 1 length, and it is the version number that the trace reports as
  // bad.
  Send(mGroups.get(), M_ALL_SET_CURRENT_STORE, Status(3, 32, "Never", 1));
  EXPECT_TRUE(capture.Contains("Bad version number in NameColourManager message, Version = 3"));
  std::vector<UBYTE> shortBlock = Status(2, 32, "Never", 1);
  // One byte short of 577 is enough to refuse the block as a whole, so channel 0 keeps its name
  // although its field had arrived intact.
  shortBlock.pop_back();
  Send(mGroups.get(), M_ALL_SET_CURRENT_STORE, shortBlock);
  EXPECT_TRUE(capture.Contains("status version 2 of 576 bytes refused"));
  EXPECT_STREQ(mGroups->GetChannelName(0), "Sixteen chars ok");
}

// Changes a name in one manager and a colour in the other, so both kinds of value and both
// managers are covered. After the restart Make passes the same defaults again, and the stored
// values must win over them.
TEST_F(NameColourTest, StoredAcrossRestart) {
  Make();
  mInputs->SetChannelName(7, "Pulpit");
  mGroups->SetChannelColour(2, 11);
  {
    cSyscallLocker lock;
    mInputs.reset();
    mGroups.reset();
  }
  ReopenStorage();
  Make();
  EXPECT_STREQ(mInputs->GetChannelName(7), "Pulpit");
  EXPECT_EQ(mGroups->GetChannelColour(2), 11);
}

}  // namespace
