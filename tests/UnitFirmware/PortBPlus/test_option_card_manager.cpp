// The option-card slot: start-up frames, the card table, "Option Card Discovery" and the
// Waves card with its bridge switch, against the simulated slot.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "FileLocations.h"
#include "PortBPlus/PortBCards.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBSockets.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedOptionCardSlot.h"
#include "Support/AudioCoreFixture.h"
#include "TraceCapture.h"

namespace {

// One logged SPI transfer in the form the tests compare, so that a whole start can be written as a
// list of frames.
struct sFrame {
  ULONG mChipSelect;
  UWORD mClockKHz;
  bool mWriteOnly;
  tBytes mOut;
  size_t mLength = 0;  // of the whole transfer; the log keeps only its first bytes
  // The length is left out because expected frames are built without it and would hold 0; the
  // image size is tested separately.
  bool operator==(const sFrame& o) const {
    return mChipSelect == o.mChipSelect && mClockKHz == o.mClockKHz && mWriteOnly == o.mWriteOnly && mOut == o.mOut;
  }
};
// googletest prints mismatched frames with this: w for write-only, x for an exchange, at most
// eight bytes in hex, then the number of bytes logged.
std::ostream& operator<<(std::ostream& out, const sFrame& f) {
  out << "cs" << f.mChipSelect << " " << f.mClockKHz << "kHz " << (f.mWriteOnly ? "w" : "x") << " [";
  for (size_t i = 0; i < f.mOut.size() && i < 8; ++i) out << std::hex << int(f.mOut[i]) << std::dec << " ";
  return out << "] " << f.mOut.size();
}

// Drives the manager through the simulated slot. Start does not create the net objects of the
// card, so a test that needs them calls CreateNetObjects itself.
class OptionCardManagerTest : public ::testing::Test, public cRouterAndStorage {
protected:
  OptionCardManagerTest() {
    for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, &mSlot);
  }
  void TearDown() override {
    cSyscallLocker lock;
    // Manager first, as it was given a plain pointer to mTypes.
    mManager.reset();
    mTypes.reset();
  }
  void Start(UBYTE cardId, bool backplane = false, bool loaderFails = false) {
    sSimulatedOptionCardSettings settings;
    settings.mCardId = cardId;
    settings.mBackplane = backplane;
    settings.mLoaderFails = loaderFails;
    mSlot.Configure(settings);
    // The backplane is set in the slot and on the GPIO input alike, so the two agree when the
    // manager starts.
    mGPIO.SetGPIState(HW_GPIO_5, backplane);
    cSyscallLocker lock;
    mManager.reset();
    if (!mTypes) mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &mSwitch));
  }
  std::vector<sFrame> Frames() {
    std::vector<sFrame> frames;
    for (const sSimulatedSPILogEntry& e : mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 4096))
      frames.push_back({e.mRequest.mChipSelect, e.mRequest.mClockKHz, (e.mRequest.mFlags & 8) != 0, e.mRequest.mOut,
                        e.mLength});
    return frames;
  }
  // Control register of the slot: two bytes on chip select 5, write only. The helpers leave the
  // length at 0.
  static sFrame Control(UBYTE a, UBYTE b) { return {SPI_CS_5, 2000, true, {a, b}}; }
  // Reading the identifier is an exchange of one zero byte at 2 MHz. It shares chip select 6 with
  // the card's control register, which runs at 3 MHz.
  static sFrame Identifier() { return {SPI_CS_6, 2000, false, {0}}; }
  static sFrame Card(UBYTE value, bool write = true) { return {SPI_CS_6, 3000, write, {value}}; }

  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  cSimulatedOptionCardSlot mSlot;
  cEthernetSwitchSetup mSwitch;
  tOwned<cPortBSocketType> mTypes;
  tOwned<cPortBPlusManager> mManager;
};

TEST_F(OptionCardManagerTest, StartUpFramesByCardAndBackplane) {
  struct sCase {
    const char* mWhat;
    UBYTE mCardId;
    bool mBackplane;
    std::vector<sFrame> mFrames;
  };
  // The outputs are enabled only by the last frame, which clears bit 4 of the first control byte
  // once the image is loaded. An empty slot stops after the identifier and never gets that write.
  const std::vector<sFrame> waves = {Control(0x70, 0xF0), Control(0x70, 0x60), Identifier(),
                                     // the driver's control value, then the loader: PROG low,
                                     // high, INIT, the image, DONE
                                     Card(0x5F), Card(0x5E), Card(0x5F), Card(0x5F, false),
                                     sFrame{SPI_CS_7, 16000, true, {}}, Card(0x5F, false), Control(0x60, 0x60)};
  const sCase cases[] = {
      {"empty slot", 63, false, {Control(0x70, 0xF0), Control(0x70, 0x60), Identifier()}},
      {"empty slot, backplane", 63, true, {Control(0x70, 0xF1), Control(0x71, 0x61), Identifier()}},
      {"Waves card", 33, false, waves},
  };
  for (const sCase& c : cases) {
    // Clearing the log leaves only the transfers of this start for the comparison.
    mSPI.Clear();
    Start(c.mCardId, c.mBackplane);
    std::vector<sFrame> frames = Frames();
    // The image is checked by its size.
    for (sFrame& f : frames)
      if (f.mChipSelect == SPI_CS_7) {
        // The expected list has an empty image frame, so the logged bytes are cleared after the
        // size is checked; otherwise the two would never be equal.
        EXPECT_EQ(f.mLength, cPortBPlusWaves3::IMAGE_SIZE) << c.mWhat;
        f.mOut.clear();
      }
    EXPECT_EQ(frames, c.mFrames) << c.mWhat;
    EXPECT_EQ(mManager->GetOptionCardId(), c.mCardId) << c.mWhat;
    EXPECT_EQ(mManager->GetBackplaneBit(), c.mBackplane ? 1 : 0) << c.mWhat;
    EXPECT_EQ(mManager->GetHardwareFailure(), 0u) << c.mWhat;
  }
  // With the backplane bit the output-enable write carries it too.
  mSPI.Clear();
  Start(35, true);
  // The backplane is bit 0 in both control bytes, so 0x60 becomes 0x61.
  EXPECT_EQ(Frames().back(), Control(0x61, 0x61));
}

TEST_F(OptionCardManagerTest, PowerAndGPIOAroundTheSlot) {
  // Set high beforehand, so the low level after Start is the manager's doing and not the initial
  // state.
  mGPIO.SetGPOState(HW_GPIO_3, true);
  Start(63);
  EXPECT_FALSE(mGPIO.GetGPOStates()[HW_GPIO_3]);
  EXPECT_FALSE(mGPIO.GetGPOStates()[HW_GPIO_4]);
  EXPECT_TRUE(mSlot.GetState().mPowered);
  {
    cSyscallLocker lock;
    mManager.reset();
  }
  // Destroying the manager sets output 4 high again and takes the discovery object with it.
  EXPECT_TRUE(mGPIO.GetGPOStates()[HW_GPIO_4]);
  EXPECT_FALSE(Exists(cOptionCardDiscoveryNetObject::OBJECT_NAME));
}

TEST_F(OptionCardManagerTest, CardTableAndItsTexts) {
  struct sCase {
    UBYTE mCardId;
    bool mDriver;
    const char* mTrace;
  };
  // The empty slot, 63, is the one identifier without a driver that must stay silent. Unsupported
  // and unknown identifiers have different texts, and the unknown one is printed in hex without
  // leading zeros.
  const sCase cases[] = {
      {63, false, nullptr},
      {32, false, "Card type not supported"},
      {34, false, "Card type not supported"},
      {5, false, "Invalid mOptionCardId = 0x5"},
      {0x3E, false, "Invalid mOptionCardId = 0x3E"},
      {33, true, nullptr},
      {35, true, nullptr},
  };
  for (const sCase& c : cases) {
    // A new capture per identifier, so a text from the previous start cannot satisfy this one.
    cTraceCapture capture;
    Start(c.mCardId);
    EXPECT_EQ(mManager->GetDriver() != nullptr, c.mDriver) << int(c.mCardId);
    if (c.mTrace) {
      EXPECT_TRUE(capture.Contains(c.mTrace)) << int(c.mCardId);
    }
    if (!c.mDriver) {
      // Passes when nothing was traced or when a text was expected; only 63 expects none.
      EXPECT_TRUE(capture.Lines().empty() || c.mTrace) << int(c.mCardId);
      // Without a driver every forwarded call does nothing.
      mManager->TickEvent();
      mManager->SetRecallFilter(true);
      EXPECT_EQ(mManager->GetHardwareFailure(), 0u);
      EXPECT_EQ(mManager->GetNetObject(), nullptr);
    }
  }
}

TEST_F(OptionCardManagerTest, DiscoveryReportsTheIdentifierAndRefusesWrites) {
  Start(63);
  cOptionCardDiscoveryNetObject* discovery = mManager->GetDiscoveryObject();
  ASSERT_NE(discovery, nullptr);
  EXPECT_EQ(SyncValue(discovery, 4096), Byte(63));
  Subscribe(discovery, 4096, Other());
  cTraceCapture capture;
  Send(discovery, 4096, Byte(33));
  EXPECT_TRUE(capture.Contains("Option Card ID cannot be set"));
  EXPECT_EQ(SyncValue(discovery, 4096), Byte(63));
  // The refused write informs nobody, so the subscriber hears neither the 33 nor the old value.
  EXPECT_TRUE(Other()->Received(4096).empty());
}

TEST_F(OptionCardManagerTest, WavesFailedLoadIsReported) {
  cTraceCapture capture;
  Start(33, false, true);
  EXPECT_TRUE(capture.Contains("FPGA Programming failed"));
  EXPECT_EQ(mManager->GetHardwareFailure(), cOptionCardDriverBase::FPGA_FAILURE);
}

TEST_F(OptionCardManagerTest, WavesBridgeSwitchIsAppliedStoredAndPassedOn) {
  const QString path = cFileLocations::PortBNetworkBridgeFilePath();
  Start(33);
  {
    cSyscallLocker lock;
    mManager->CreateNetObjects(*mStorage);
  }
  // The cast relies on identifier 33 giving the Waves driver.
  auto* waves = static_cast<cPortBPlusWaves3*>(mManager->GetDriver())->GetWavesObject();
  ASSERT_NE(waves, nullptr);
  EXPECT_FALSE(mSwitch.GetPortEnabledState());
  EXPECT_EQ(SyncValue(waves, 4096), Byte(0));
  Subscribe(waves, 4096, Other());
  Send(waves, 4096, Byte(1));
  EXPECT_TRUE(mSwitch.GetPortEnabledState());
  EXPECT_EQ(ReadAll(path), QByteArray("Bridged"));
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(1));
  // Scenes do not touch it.
  Send(waves, M_ALL_SET_CURRENT_STORE, Byte(0));
  Send(waves, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Byte(0));
  EXPECT_EQ(SyncValue(waves, 4096), Byte(1));

  // The next start reads the flag back and applies it.
  cEthernetSwitchSetup fresh;
  {
    cSyscallLocker lock;
    // The old manager and its objects go first. The new one gets a switch object that has not been
    // told anything, so its enabled port has to come from the file.
    mManager.reset();
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &fresh));
    mManager->CreateNetObjects(*mStorage);
  }
  EXPECT_TRUE(fresh.GetPortEnabledState());
  // Looked up by name because waves points to an object that went with the old manager.
  Send(Object("Port B Waves3"), 4096, Byte(0));
  EXPECT_FALSE(fresh.GetPortEnabledState());
  // Switching off writes its own text rather than removing the file.
  EXPECT_EQ(ReadAll(path), QByteArray("Not Bridged"));
}

}  // namespace

namespace {

// Records what the Orvix card tells its port driver.
class cRecordingLinkClient : public cOrvixLinkClient {
public:
  // The protocol is recorded as its number: gigabit 0, TERRIX 1, RELLIX 2.
  void SetProtocol(eZozerProtocol protocol) override { mEvents.push_back("protocol " + std::to_string(protocol)); }
  void LinkDown() override { mEvents.push_back("down"); }
  // Hands over the events and leaves the list empty, so each call returns only what came since the
  // last one.
  std::vector<std::string> Take() {
    std::vector<std::string> events;
    events.swap(mEvents);
    return events;
  }
  std::vector<std::string> mEvents;
};

// Adds the port driver to the slot tests. Since the poll runs on the tick, most steps are a change
// to the simulated PHY followed by one Second.
class OrvixCardTest : public OptionCardManagerTest {
protected:
  cOrvixOptionCardDriver& Orvix() { return *static_cast<cOrvixOptionCardDriver*>(mManager->GetDriver()); }
  // The port driver is connected after Start, so set-up runs without one. The assertion leaves
  // this helper before a missing driver could be used.
  void StartOrvix(UBYTE cardId = 40) {
    Start(cardId);
    ASSERT_NE(mManager->GetDriver(), nullptr);
    Orvix().SetPortDriver(&mClient);
  }
  // One second of ticks: the first tick polls.
  void Second() {
    // At 20 ms a tick this is 50 ticks, which contain exactly one poll.
    for (int k = 0; k < 50; ++k) mManager->TickEvent();
  }
  // The register writes of the card since start, as "address=value".
  std::vector<std::string> RegisterWrites(ULONG from) {
    std::vector<std::string> writes;
    // Four bytes at 1 MHz starting with 1 are a register write: address low byte first, then the
    // value. 01 06 04 01 becomes "0406=1". Transfers starting with 2 or 3 are left out.
    for (const sSimulatedSPILogEntry& e : mSPI.GetLog(SPI_CS_7, from, 4096))
      if (e.mRequest.mClockKHz == 1000 && e.mRequest.mOut.size() == 4 && e.mRequest.mOut[0] == 1) {
        char text[32];
        std::snprintf(text, sizeof(text), "%04X=%d", unsigned(e.mRequest.mOut[1] | (e.mRequest.mOut[2] << 8)),
                      int(e.mRequest.mOut[3]));
        writes.push_back(text);
      }
    return writes;
  }
  // Marks a place in the log: reading from the returned number shows only later transfers, and an
  // empty log gives 0.
  ULONG NextSequence() {
    const auto log = mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 4096);
    return log.empty() ? 0 : log.back().mSequence + 1;
  }

  cRecordingLinkClient mClient;
};

TEST_F(OrvixCardTest, SetUpLoadsTheImageReadsTheMACAndWritesBothHeaders) {
  struct sCase {
    UBYTE mCardId;
    ULONG mImageSize;
  };
  // Identifiers 40 and 41 use the same driver but load images of different size; the second one
  // counts as the variant.
  for (const sCase& c : {sCase{40, cOrvixOptionCardDriver::IMAGE_SIZE}, sCase{41, 584690}}) {
    mSPI.Clear();
    StartOrvix(c.mCardId);
    EXPECT_EQ(Orvix().GetVariant(), c.mCardId == 41);
    EXPECT_EQ(mManager->GetHardwareFailure(), 0u);
    EXPECT_EQ(mSlot.GetState().mImageBytes, c.mImageSize);
    // The Orvix card drives output 3 high, whereas with an empty slot the manager leaves it low.
    EXPECT_TRUE(mGPIO.GetGPOStates()[HW_GPIO_3]);
    std::vector<sFrame> frames = Frames();
    // After the outputs are enabled: control 7F, the MAC, control BF, the two headers.
    const auto enable = std::find(frames.begin(), frames.end(), Control(0x60, 0x60));
    // Without this check, enable + 1 below would step past the end of the list.
    ASSERT_NE(enable, frames.end());
    // Only the frames after the enabling write are compared, because the card answers its own
    // commands once the image is in and the outputs are on.
    const std::vector<sFrame> after(enable + 1, frames.end());
    const UBYTE* m = Orvix().GetMAC();
    const std::vector<sFrame> expected = {
        Card(0x7F),
        {SPI_CS_7, 1000, false, {0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
        Card(0xBF),
        {SPI_CS_7, 1000, true, {0x03, 0x0F, 0x00, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01,
                                0xFF, 0xFF, 0x02, 0x4F, 0x52, 0x00, 0x00, 0x00, 0xDD, 0x00}},
        {SPI_CS_7, 1000, true, {0x03, 0x11, 0x08, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0xFF,
                                0xFF, 0x02, 0x4F, 0x52, 0x00, 0x00, 0x00, 0xEE, 0x04, 0x00, 0x00}},
    };
    EXPECT_EQ(after, expected) << int(c.mCardId);
    EXPECT_EQ(tBytes(m, m + 6), (tBytes{0x02, 0x4F, 0x52, 0x00, 0x00, 0x01}));
  }
}

TEST_F(OrvixCardTest, UnsetMACAndFailedLoadAreReported) {
  sSimulatedOptionCardSettings settings;
  settings.mCardId = 40;
  settings.mLoaderFails = true;
  // Three bytes of 0xFF at the end of the address make it count as not set. The slot is configured
  // by hand here because Start has no setting for the address.
  for (int i = 3; i < 6; ++i) settings.mMAC[i] = 0xFF;
  mSlot.Configure(settings);
  cTraceCapture capture;
  {
    cSyscallLocker lock;
    mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &mSwitch));
  }
  EXPECT_TRUE(capture.Contains("FPGA Programming failed"));
  // The address is still read after the failed load, so both problems are reported from one start.
  // The three commands at the end are that read and the two headers.
  EXPECT_TRUE(capture.Contains("ORVIX MAC address not set"));
  EXPECT_EQ(mManager->GetHardwareFailure(), 4u);
  // The headers go out anyway.
  EXPECT_EQ(mSlot.GetOrvixCommands().size(), 3u);
}

TEST_F(OrvixCardTest, PollSequenceOncePerSecond) {
  StartOrvix();
  const ULONG from = NextSequence();
  // With the PHY at 0 the link stays down, so the poll makes no protocol change and its bare
  // sequence can be compared.
  mSlot.SetPHY(0);
  Second();
  std::vector<sFrame> polled;
  for (const sSimulatedSPILogEntry& e : mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, from, 4096))
    polled.push_back({e.mRequest.mChipSelect, e.mRequest.mClockKHz, (e.mRequest.mFlags & 8) != 0, e.mRequest.mOut});
  // The request for the PHY value, a status read, the value itself, the write 0406=1 and a second
  // status read. Addresses have their low byte first.
  const std::vector<sFrame> expected = {
      {SPI_CS_7, 1000, true, {0x03, 0x01, 0x00, 0x04, 0x40, 17}},
      {SPI_CS_7, 1000, false, {0x02, 0x02, 0x00, 0x08, 0, 0, 0}},
      {SPI_CS_7, 1000, false, {0x02, 0x01, 0x04, 0x04, 0, 0}},
      {SPI_CS_7, 1000, true, {0x01, 0x06, 0x04, 0x01}},
      {SPI_CS_7, 1000, false, {0x02, 0x02, 0x00, 0x08, 0, 0, 0}},
  };
  EXPECT_EQ(polled, expected);
  Second();
  // Five transfers per second, so two seconds give ten.
  EXPECT_EQ(mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, from, 4096).size(), 10u);
}

TEST_F(OrvixCardTest, LinkSpeedChoosesTheProtocol) {
  StartOrvix();
  struct sStep {
    const char* mWhat;
    UWORD mPHY;
    bool mUp;
    std::vector<std::string> mWrites;
    std::vector<std::string> mEvents;
  };
  // The steps build on each other, so their order matters. Bit 11 of the PHY value is the link and
  // bits 14 and 15 the speed: 0x8800 is speed 2, 0x4800 speed 1, 0x0800 speed 0 and 0xC800 speed
  // 3. The speed is used only when the link comes up, and 0406=1 belongs to each poll.
  const sStep steps[] = {
      {"gigabit link comes up", 0x8800, true, {"0406=1", "1900=3", "0202=1"}, {"protocol 0"}},
      {"stays up, any speed", 0x4800, true, {"0406=1"}, {}},
      {"goes down", 0x0000, false, {"0406=1", "1900=6"}, {"down", "protocol 2"}},
      {"comes up at speed 1", 0x4800, true, {"0406=1", "1900=6"}, {"protocol 2"}},
      {"down again", 0x0000, false, {"0406=1", "1900=6"}, {"down", "protocol 2"}},
      {"10 Mbps keeps it down", 0x0800, false, {"0406=1"}, {}},
      {"speed 3 does nothing", 0xC800, false, {"0406=1"}, {}},
  };
  for (const sStep& s : steps) {
    mSlot.SetPHY(s.mPHY);
    const ULONG from = NextSequence();
    cTraceCapture capture;
    Second();
    // Speeds 0 and 3 leave the link down although the link bit is set.
    EXPECT_EQ(Orvix().IsLinkUp(), s.mUp) << s.mWhat;
    EXPECT_EQ(RegisterWrites(from), s.mWrites) << s.mWhat;
    EXPECT_EQ(mClient.Take(), s.mEvents) << s.mWhat;
    if (s.mPHY == 0x0800) {
      EXPECT_TRUE(capture.Contains("Ignoring 10Mbps Link"));
    }
  }
}

TEST_F(OrvixCardTest, RequestedProtocolsAndAMissingPortDriver) {
  StartOrvix();
  mSlot.SetPHY(0x8800);
  Second();
  // Drops the event of the link coming up, so later comparisons see only requested changes.
  mClient.Take();
  // The current protocol raises nothing; another one is changed at the next poll.
  EXPECT_FALSE(Orvix().RequestZozerProtocolChange(ZOZER_PROTOCOL_GIGABIT));
  EXPECT_TRUE(Orvix().RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX));
  // Still true, because the first request only waits for the poll and the current protocol has not
  // changed yet.
  EXPECT_TRUE(Orvix().RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX));
  ULONG from = NextSequence();
  Second();
  // One poll makes the change once, even though it was requested twice, and clears the request.
  EXPECT_EQ(RegisterWrites(from), (std::vector<std::string>{"0406=1", "1900=2"}));
  EXPECT_EQ(mClient.Take(), std::vector<std::string>{"protocol 1"});
  EXPECT_FALSE(Orvix().IsProtocolChangeRequested());

  // Without a port driver the change waits for one.
  Orvix().SetPortDriver(nullptr);
  Orvix().RequestZozerProtocolChange(ZOZER_PROTOCOL_RELLIX);
  from = NextSequence();
  Second();
  // Without a port driver the protocol register is not written either, so card and port driver
  // cannot end up on different protocols. The request stays until a poll finds a driver.
  EXPECT_EQ(RegisterWrites(from), std::vector<std::string>{"0406=1"});
  EXPECT_TRUE(Orvix().IsProtocolChangeRequested());
  Orvix().SetPortDriver(&mClient);
  Second();
  EXPECT_EQ(mClient.Take(), std::vector<std::string>{"protocol 2"});
}

TEST_F(OrvixCardTest, StatusWaitsAreBounded) {
  StartOrvix();
  mSlot.SetPHY(0x8800);
  // The status never reports ready, so only the wait limit ends the poll.
  mSlot.SetStatusReady(false);
  const ULONG from = NextSequence();
  cTraceCapture capture;
  Second();
  const auto polled = mSPI.GetLog(SPI_CS_7, from, 4096);
  // The request, then 100 status reads; the PHY value is never read.
  ASSERT_EQ(polled.size(), 1u + cOrvixOptionCardDriver::STATUS_WAIT_LIMIT);
  EXPECT_TRUE(capture.Contains("PHY poll abandoned"));
  EXPECT_FALSE(Orvix().IsLinkUp());
  // Once the card answers, the next second brings the link up.
  mSlot.SetStatusReady(true);
  // An abandoned poll leaves nothing behind that stops the next one: it starts again with a new
  // request.
  Second();
  EXPECT_TRUE(Orvix().IsLinkUp());
  EXPECT_EQ(mClient.Take(), std::vector<std::string>{"protocol 0"});
}

}  // namespace
