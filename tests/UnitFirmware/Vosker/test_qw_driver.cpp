// The built-in expander port of the 64-channel board over the board-controller model:
// start-up frames, link speed and protocol switching, the bounded management wait and the
// port objects.
#include <gtest/gtest.h>

#include "NonVolatileStorage.h"
#include "QWDriver.h"
#include "RegistryRouter.h"
#include "Support/VoskerLink.h"
#include "Syscall.h"
#include "TraceCapture.h"
#include "USBSPIMaster.h"

namespace {

// Compared with byte 7 of the recorded frames to pick out the expander-port traffic.
constexpr UBYTE EXPANDER_PIN = 43;

// Drives the expander port against the simulated board by calling its triggers and ticks directly,
// then judges it by the register traffic and by its own state. Tests take a mark, act, and decode
// what was sent since the mark. StartPort suits tests that don't look at start-up traffic; the
// others call StartBoard and CreatePort separately.
class QWDriver : public cVoskerLinkFixture {
protected:
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mRoot.filePath("nvs.bin"), 0x200000, true, true));
  }
  // Undoes the set-up from the user down to what it uses: the port goes before the SPI master and
  // storage it was given, and the master before the link is stopped.
  void TearDown() override {
    DropPort();
    mMaster.reset();
    Stop();
    mStorage.reset();
    UninitialiseSyscall();
  }
  void StartPort(const QByteArray& profile = "{}") {
    StartBoard(profile);
    CreatePort();
  }
  // StartBoard must have run, as the SPI master is built on the manager's open link. The port is
  // created and destroyed under the syscall lock.
  void CreatePort() {
    mMaster.reset(new cUSBSPIMaster(mManager->mFile.get()));
    cSyscallLocker lock;
    mPort.reset(new cQWDriver(mMaster.get(), "QW Net Object", nullptr, *mStorage, nullptr, 0x33445566, 0x1122,
                              "Unit Orvix Analogue Input, Number %02d", "Unit Orvix Digital Input, Number %02d",
                              "Unit Orvix Digital Output, Number %02d"));
  }
  void DropPort() {
    cSyscallLocker lock;
    mPort.reset();
  }
  // Data of the expander-port transactions since from.
  std::vector<tBytes> PortData(ULONG from) {
    // Without this, frames still on their way to the model would be absent from the list.
    Sync();
    std::vector<tBytes> out;
    // The first 10 bytes are the link header, so the port's own data starts at byte 10.
    for (const auto& frame : mBoard->GetFrames(2, from, 100000))
      if (frame.mBytes[7] == EXPANDER_PIN) out.push_back(tBytes(frame.mBytes + 10, frame.mBytes + frame.mCount));
    return out;
  }
  // Register writes (01 lo hi value) since from, as (address, value).
  std::vector<std::pair<UWORD, UBYTE>> RegisterWrites(ULONG from) {
    std::vector<std::pair<UWORD, UBYTE>> out;
    // The address is sent low byte first: 01 00 19 02 is the value 2 written to 0x1900. Block
    // writes and reads start with other opcodes and are left out.
    for (const tBytes& d : PortData(from))
      if (d.size() == 4 && d[0] == 0x01) out.emplace_back(UWORD(d[1] | d[2] << 8), d[3]);
    return out;
  }
  // The local-status trigger, then the tick that enters the read and the one that runs it.
  void ReadLocalStatus() {
    mPort->TriggerGetLocalStatus();
    mPort->TickEvent();
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_EQ(cQWDriverBase::SETUP_READ_LOCAL_STATUS, mPort->GetSetupMode());
    mPort->TickEvent();
    EXPECT_EQ(cQWDriverBase::SETUP_IDLE, mPort->GetSetupMode());
  }

  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cUSBSPIMaster> mMaster;
  tOwned<cQWDriver> mPort;
};

TEST_F(QWDriver, StartUpWritesBothAddressBlocksThenTheProtocolSelect) {
  StartBoard();
  // Taken between the board and the port, so that the list holds just what the port's constructor
  // sent.
  const ULONG from = Mark();
  CreatePort();
  const auto data = PortData(from);
  // In both block writes the second byte is the data count less one and the next two are the
  // address, low byte first. The first block has 0x0F for 16 bytes at 0x1300, the second 0x11 for
  // 18 bytes at 0x0308.
  ASSERT_EQ(3u, data.size());
  // MAC bytes as read: 66 55 44 33 22 11.
  EXPECT_EQ((tBytes{0x03, 0x0F, 0x00, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0x22, 0x11, 0xFF, 0xFF,
                    0x66, 0x55, 0x44, 0x33, 0x00, 0x00, 0xDD, 0x00}),
            data[0]);
  EXPECT_EQ((tBytes{0x03, 0x11, 0x08, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x22, 0x11, 0xFF,
                    0xFF, 0x66, 0x55, 0x44, 0x33, 0x00, 0x00, 0xEE, 0x04, 0x00, 0x00}),
            data[1]);
  // Register 0x1900 gets the value 2 at start-up, yet the protocol reads as NONE until a link or a
  // request decides it.
  EXPECT_EQ((tBytes{0x01, 0x00, 0x19, 0x02}), data[2]);
  EXPECT_FALSE(mPort->GetLinkUp(0));
  EXPECT_EQ(ZOZER_PROTOCOL_NONE, mPort->GetProtocol());
}

TEST_F(QWDriver, PHYStatusDecidesLinkAndProtocolOnTheSameTick) {
  typedef std::vector<std::pair<UWORD, UBYTE>> tWrites;
  const struct {
    const char* mName;
    UWORD mBefore;  // status read first (0: none), to bring the link up
    // The cases carry the speed in bits 15-14: 0x6800 gives 1 for 100 Mbit/s, 0xA800 gives 2 for
    // 1000 Mbit/s and 0xE800 gives 3. The 10 Mbit/s status 0x0800 differs from the unresolved
    // 0x0000 in bit 11 alone.
    UWORD mStatus;
    bool mUp;
    eZozerProtocol mProtocol;
    tWrites mProtocolWrites;  // writes other than the PHY release
    const char* mTrace;
  } cases[] = {
      {"100 Mbit/s", 0, 0x6800, true, ZOZER_PROTOCOL_RELLIX, {{0x1900, 6}}, nullptr},
      {"1000 Mbit/s", 0, 0xA800, true, ZOZER_PROTOCOL_GIGABIT, {{0x1900, 3}, {0x0202, 1}}, nullptr},
      {"1000 Mbit/s while up", 0xA800, 0xA800, true, ZOZER_PROTOCOL_GIGABIT, {}, nullptr},
      {"100 Mbit/s while up at 1000", 0xA800, 0x6800, true, ZOZER_PROTOCOL_GIGABIT, {}, nullptr},
      {"10 Mbit/s", 0, 0x0800, false, ZOZER_PROTOCOL_NONE, {}, "Ignoring 10Mbps Link"},
      {"unresolved while up", 0x6800, 0x0000, false, ZOZER_PROTOCOL_RELLIX, {{0x1900, 6}}, nullptr},
      {"unresolved while down", 0, 0x0000, false, ZOZER_PROTOCOL_NONE, {}, nullptr},
      {"speed 3", 0, 0xE800, false, ZOZER_PROTOCOL_NONE, {}, nullptr},
  };
  // A port that is already up keeps its protocol when the speed changes, as the case of 100 after
  // 1000 shows. Losing the link writes 6 to 0x1900 and leaves RELLIX selected, but a port that was
  // already down writes no protocol.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    StartPort();
    if (c.mBefore) {
      mBoard->SetPHYStatus(c.mBefore);
      ReadLocalStatus();
      ASSERT_TRUE(mPort->GetLinkUp(0));
    }
    mBoard->SetPHYStatus(c.mStatus);
    cTraceCapture traces;
    // Marked after the preparatory read, so that its protocol writes don't count towards this
    // case.
    const ULONG from = Mark();
    ReadLocalStatus();
    EXPECT_EQ(c.mUp, mPort->GetLinkUp(0));
    EXPECT_EQ(c.mProtocol, mPort->GetProtocol());
    tWrites writes = RegisterWrites(from);
    ASSERT_FALSE(writes.empty());
    // The PHY release comes before any protocol write and happens even when the status is ignored.
    // It is removed here so that the rest can be compared with the table.
    EXPECT_EQ((std::pair<UWORD, UBYTE>{0x0406, 1}), writes.front());
    writes.erase(writes.begin());
    EXPECT_EQ(c.mProtocolWrites, writes);
    EXPECT_FALSE(mPort->IsProtocolChangePending());
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace));
    }
    // The PHY request went first: 2 bytes at 0x0400.
    EXPECT_EQ((tBytes{0x03, 0x01, 0x00, 0x04, 0x40, 0x11}), PortData(from).front());
    EXPECT_EQ(c.mProtocol == ZOZER_PROTOCOL_GIGABIT, mPort->GetDeviceManager()->IsMirroxLinkKind());
    DropPort();
    mMaster.reset();
    Stop();
  }
}

// A port whose management never finishes is given up on after a bounded number of reads;
// the tick returns and the link state stays as it was.
TEST_F(QWDriver, SilentManagementIsGivenUpOnAfterFiftyReads) {
  // 26624 is 0x6800, the status that brings a 100 Mbit/s link up in the test above. A link that
  // stays down therefore shows that the status was not acted on.
  StartPort(R"({"expanderReady":false,"phyStatus":26624})");
  cTraceCapture traces;
  const ULONG from = Mark();
  ReadLocalStatus();
  EXPECT_EQ(1, traces.Count("Expander port management timeout"));
  // Counts the reads, opcode 0x02, of address 0x0800, which is the register polled for completion.
  size_t statusReads = 0;
  for (const tBytes& d : PortData(from))
    if (d.size() >= 4 && d[0] == 0x02 && d[2] == 0x00 && d[3] == 0x08) ++statusReads;
  EXPECT_EQ(size_t(cQWDriverBase::MANAGEMENT_READS), statusReads);
  EXPECT_TRUE(RegisterWrites(from).empty());  // no release, no protocol
  EXPECT_FALSE(mPort->GetLinkUp(0));
  EXPECT_EQ(ZOZER_PROTOCOL_NONE, mPort->GetProtocol());
}

TEST_F(QWDriver, ProtocolRequestsAndUnknownProtocol) {
  StartPort();
  EXPECT_TRUE(mPort->RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX));
  // Repeating a request that still waits for its tick returns true. Once the tick has written the
  // protocol, the same request returns false.
  EXPECT_TRUE(mPort->RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX));  // still pending
  ULONG from = Mark();
  mPort->TickEvent();
  EXPECT_EQ((std::vector<std::pair<UWORD, UBYTE>>{{0x1900, 2}}), RegisterWrites(from));
  EXPECT_FALSE(mPort->RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX));
  // Puts a value without a case in the driver directly, so that the change routine has to trace it
  // and leave the registers alone.
  mPort->SetProtocol(eZozerProtocol(7));
  cTraceCapture traces;
  from = Mark();
  mPort->ChangeZozerProtocol();
  EXPECT_TRUE(traces.Contains("Unhandled mNewZozerProtocol 7"));
  EXPECT_TRUE(RegisterWrites(from).empty());
}

TEST_F(QWDriver, PortObjectsAndRangeChecks) {
  StartPort();
  for (const char* name :
       {"QW Net Object", "Unit Orvix Analogue Input, Number 01", "Unit Orvix Analogue Input, Number 128",
        "Unit Orvix Digital Input, Number 01", "Unit Orvix Digital Input, Number 64",
        "Unit Orvix Digital Output, Number 01", "Unit Orvix Digital Output, Number 64"})
    EXPECT_NE(INVALID_HANDLE, gRegistryRouter->GetHandle(name)) << name;
  // Object names count from 1 and the getters from 0, so digital input 64 is the last name and 63
  // the last index.
  EXPECT_EQ(INVALID_HANDLE, gRegistryRouter->GetHandle("Unit Orvix Digital Input, Number 65"));
  EXPECT_NE(nullptr, mPort->GetAnalogueInput(127));
  EXPECT_NE(nullptr, mPort->GetDigitalOutput(63));
  const struct {
    // 0 selects the analogue inputs, 1 the digital inputs and 2 the digital outputs. The numbers
    // are the first index past each range.
    int mKind;
    UWORD mNumber;
  } outOfRange[] = {{0, 128}, {1, 64}, {2, 64}};
  for (const auto& c : outOfRange) {
    cTraceCapture traces;
    // The casts give the three branches one common type, which the conditional needs.
    const void* got = c.mKind == 0   ? static_cast<const void*>(mPort->GetAnalogueInput(c.mNumber))
                      : c.mKind == 1 ? static_cast<const void*>(mPort->GetDigitalInput(c.mNumber))
                                     : static_cast<const void*>(mPort->GetDigitalOutput(c.mNumber));
    EXPECT_EQ(nullptr, got);
    EXPECT_TRUE(traces.Contains("Invalid Port Number " + std::to_string(c.mNumber)));
  }
  // Inputs past the port are ignored, not wrapped onto a port input (328 would be 72).
  const GAIN before = mPort->GetStoredGain(72);
  mPort->SetGain(328, 2048);
  mPort->SetGain(200, 2048);
  EXPECT_EQ(before, mPort->GetStoredGain(72));
  // Shows that a gain in range is stored; otherwise the unchanged value above would also pass if
  // SetGain did nothing.
  mPort->SetGain(72, 2048);
  EXPECT_EQ(2048, mPort->GetStoredGain(72));
}

}  // namespace
