// Port B socket types, socket names and the network-bridge file.
#include <cstring>

#include "FileLocations.h"
#include "PortBPlus/PortBSockets.h"
#include "Support/AudioCoreFixture.h"
#include "TraceCapture.h"
#include "UnitSceneSafesOrRecallFilter.h"

namespace {

// Checks the port B socket types, the stored socket names and the small bridge file through the
// same messages a client sends. The fixture builds both objects under the syscall lock, and the
// names are backed by the fixture's storage so that they can be rebuilt from it. Tests subscribe a
// probe, send a payload, then compare the getter, the value a sync returns and the informs
// received. Names also travel as one status block, a version byte followed by 17-byte fields.
class PortBSocketsTest : public ::testing::Test, public cRouterAndStorage {
protected:
  void SetUp() override {
    cSyscallLocker lock;
    mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    mNames.reset(new cSocketName(cSocketName::OBJECT_NAME, *mStorage));
  }
  void TearDown() override {
    cSyscallLocker lock;
    mTypes.reset();
    mNames.reset();
  }
  // Rebuilds only the name object, as a reboot would. The old one holds a reference to the
  // storage, so it has to be gone before ReopenStorage, which runs outside the lock.
  void Restart() {
    {
      cSyscallLocker lock;
      mNames.reset();
    }
    ReopenStorage();
    cSyscallLocker lock;
    mNames.reset(new cSocketName(cSocketName::OBJECT_NAME, *mStorage));
  }
  // A status of version 1 whose names are "<prefix><index>".
  static tBytes NameStatus(const std::string& prefix, UBYTE version = 1) {
    // Zero fill ends every name: at most 16 bytes are copied into a 17-byte field, so its last
    // byte stays 0.
    tBytes block(cSocketName::STATUS_LENGTH, 0);
    block[0] = version;
    for (int k = 0; k < cSocketName::NAMES; ++k) {
      const std::string name = prefix + std::to_string(k);
      memcpy(&block[1 + 17 * size_t(k)], name.data(), std::min<size_t>(name.size(), 16));
    }
    return block;
  }
  // Reads up to the first NUL, so the bytes from offset on must contain one.
  static std::string Text(const tBytes& bytes, size_t offset = 0) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
  }

  tOwned<cPortBSocketType> mTypes;
  tOwned<cSocketName> mNames;
};

TEST_F(PortBSocketsTest, SocketTypesInformOnChangeAndRefuseUnknownTypes) {
  Subscribe(mTypes.get(), 4096 + 7);
  {
    cSyscallLocker lock;
    mTypes->SetInputSocketType(7, INPUT_SOCKET_MIC_PRE);
    // Setting the same type again must stay silent, which is why one inform is expected below for
    // two calls.
    mTypes->SetInputSocketType(7, INPUT_SOCKET_MIC_PRE);
  }
  Drain();
  ASSERT_EQ(Received(4096 + 7).size(), 1u);
  EXPECT_EQ(Received(4096 + 7)[0].mPayload, Byte(2));
  EXPECT_EQ(SyncValue(mTypes.get(), 4096 + 7), Byte(2));
  EXPECT_EQ(SyncValue(mTypes.get(), 4096 + 127), Byte(0));

  cTraceCapture capture;
  {
    cSyscallLocker lock;
    // Channels run from 0 to 127, so 128 is the first one refused.
    mTypes->SetInputSocketType(128, INPUT_SOCKET_DIGITAL);
  }
  EXPECT_TRUE(capture.Contains("Out-of-range ChannelNumber = 128"));

  // A client's type is passed on to the others; a type above 3 is answered with the
  // unchanged value to everyone.
  Subscribe(mTypes.get(), 4096 + 7, Other());
  Send(mTypes.get(), 4096 + 7, Byte(3));
  EXPECT_EQ(mTypes->GetInputSocketType(7), INPUT_SOCKET_MIC_PRE_2);
  EXPECT_EQ(Other()->Received(4096 + 7).back().mPayload, Byte(3));
  // Counted before the bad value goes out, because the refusal must add exactly one inform for the
  // sender too.
  const size_t before = Received(4096 + 7).size();
  Send(mTypes.get(), 4096 + 7, Byte(4));
  EXPECT_EQ(mTypes->GetInputSocketType(7), INPUT_SOCKET_MIC_PRE_2);
  ASSERT_EQ(Received(4096 + 7).size(), before + 1);
  EXPECT_EQ(Received(4096 + 7).back().mPayload, Byte(3));
  EXPECT_EQ(Other()->Received(4096 + 7).back().mPayload, Byte(3));
}

TEST_F(PortBSocketsTest, DefaultNamesStatusAndRestart) {
  const tBytes status = Status(mNames.get());
  // 536 names of 17 bytes plus the version byte: 1 + 17 * 536 = 9113.
  ASSERT_EQ(status.size(), 9113u);
  EXPECT_EQ(status[0], 1);
  struct sCase {
    int mIndex;
    const char* mName;
  };
  // First and last entries on both sides of group borders. Numbers restart at 1 in each group, so
  // index 151 is Orvix input 151 - 24 + 1 = 128.
  const sCase cases[] = {{0, "Local In 1"},      {11, "Local In 12"},  {12, "Local Out 1"}, {24, "Orvix In 1"},
                         {151, "Orvix In 128"},  {152, "Orvix Out 1"}, {280, "I/O In 1"},   {408, "I/O Out 1"},
                         {535, "I/O Out 128"}};
  for (const sCase& c : cases) {
    EXPECT_EQ(Text(status, 1 + 17 * size_t(c.mIndex)), c.mName) << c.mIndex;
    EXPECT_STREQ(mNames->GetSocketName(c.mIndex), c.mName);
  }
  // The groups begin where the status layout puts them.
  EXPECT_EQ(1 + 17 * cSocketName::GroupStart(cSocketName::ORVIX_INPUTS), 409);
  EXPECT_EQ(1 + 17 * cSocketName::GroupStart(cSocketName::PORT_B_OUTPUTS), 6937);

  // Methods from 4096 on address one name each. Index 300 is the 21st I/O input, and its neighbour
  // 301 must keep the default after the restart.
  Send(mNames.get(), 4096 + 300, Terminated("Stage Left"));
  Restart();
  EXPECT_STREQ(mNames->GetSocketName(300), "Stage Left");
  EXPECT_STREQ(mNames->GetSocketName(301), "I/O In 22");
}

TEST_F(PortBSocketsTest, NamesAreCutToSixteenAndToTheirPayload) {
  Subscribe(mNames.get(), 4120, Other());
  // Twenty characters go in and the first 16 are kept. Method 4120 is 4096 + 24, the first Orvix
  // input.
  Send(mNames.get(), 4120, Terminated("Twenty characters!!!"));
  EXPECT_STREQ(mNames->GetSocketName(24), "Twenty character");
  EXPECT_EQ(Text(SyncValue(mNames.get(), 4120)), "Twenty character");
  // The answer has the full field width: 16 characters and the closing NUL.
  EXPECT_EQ(SyncValue(mNames.get(), 4120).size(), 17u);
  EXPECT_EQ(Other()->Received(4120).size(), 1u);
  // Without its NUL a name ends with the payload.
  Send(mNames.get(), 4120, {'A', 'b', 'c'});
  // Nothing of the longer earlier name may remain behind the three new characters.
  EXPECT_STREQ(mNames->GetSocketName(24), "Abc");
}

TEST_F(PortBSocketsTest, RecallLoadsEveryGroupButSafedOnes) {
  sChannelMapperSceneSafeRecallFilter filter;
  filter.SetAll(false);
  // A flag that is set holds its group back from a recall. This one covers Orvix inputs and
  // outputs together, indexes 24 to 279.
  filter.mOrvixSocketNames = true;
  mNames->SetRecallFilter(filter);
  Subscribe(mNames.get(), 4096 + 24);
  Subscribe(mNames.get(), 4096 + 280);
  Send(mNames.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, NameStatus("S"));
  EXPECT_STREQ(mNames->GetSocketName(0), "S0");
  EXPECT_STREQ(mNames->GetSocketName(24), "Orvix In 1");
  // Last safed index; 280 right after it is loaded again.
  EXPECT_STREQ(mNames->GetSocketName(279), "Orvix Out 128");
  EXPECT_STREQ(mNames->GetSocketName(280), "S280");
  EXPECT_STREQ(mNames->GetSocketName(535), "S535");
  EXPECT_TRUE(Received(4096 + 24).empty());
  ASSERT_EQ(Received(4096 + 280).size(), 1u);
  // Every loaded name is informed, changed or not; method 10 ignores the filter.
  Send(mNames.get(), M_ALL_SET_CURRENT_STORE, NameStatus("S"));
  EXPECT_STREQ(mNames->GetSocketName(24), "S24");
  // The second status carries the same name for 280, yet the count rises from 1 to 2.
  EXPECT_EQ(Received(4096 + 280).size(), 2u);
  // Byte-for-byte comparison, so the unused bytes after each name must be zero as well.
  EXPECT_EQ(Status(mNames.get()), NameStatus("S"));
}

TEST_F(PortBSocketsTest, BadStatusesChangeNothing) {
  struct sCase {
    const char* mWhat;
    tBytes mStatus;
    const char* mTrace;
  };
  tBytes shortStatus = NameStatus("X");
  // One byte less than the 9113 a complete status needs.
  shortStatus.resize(9112);
  const sCase cases[] = {
      {"wrong version", NameStatus("X", 2), "Unexpected version in cSocketName::SetStatus, got: 2"},
      {"one byte short", shortStatus, "refused"},
      {"empty", {}, "refused"},
  };
  for (const sCase& c : cases) {
    cTraceCapture capture;
    Send(mNames.get(), M_ALL_SET_CURRENT_STORE, c.mStatus);
    EXPECT_TRUE(capture.Contains(c.mTrace)) << c.mWhat;
    // The first and last names are checked, so a status refused halfway through loading would show
    // up here.
    EXPECT_STREQ(mNames->GetSocketName(0), "Local In 1") << c.mWhat;
    EXPECT_STREQ(mNames->GetSocketName(535), "I/O Out 128") << c.mWhat;
  }
}

TEST_F(PortBSocketsTest, BridgeFileBytesAndReading) {
  const QString path = cFileLocations::PortBNetworkBridgeFilePath();
  // Reading without a file gives false, the same answer as "Not Bridged".
  EXPECT_FALSE(ReadPortBNetworkBridgeFromFile());
  WritePortBNetworkBridgeToFile(true);
  EXPECT_EQ(ReadAll(path), QByteArray("Bridged"));
  EXPECT_TRUE(ReadPortBNetworkBridgeFromFile());
  WritePortBNetworkBridgeToFile(false);
  EXPECT_EQ(ReadAll(path), QByteArray("Not Bridged"));
  EXPECT_FALSE(ReadPortBNetworkBridgeFromFile());
  struct sCase {
    QByteArray mContent;
    bool mBridged;
  };
  // Only the first line counts and it must match exactly: case and a trailing space matter, while
  // a newline and anything after it do not.
  const sCase cases[] = {{"bridged", false}, {"Bridged\n", true}, {"Bridged\nNot", true}, {"Bridged ", false}, {"", false}};
  for (const sCase& c : cases) {
    ASSERT_TRUE(WriteAll(path, c.mContent));
    EXPECT_EQ(ReadPortBNetworkBridgeFromFile(), c.mBridged) << c.mContent.constData();
  }
}

}  // namespace
