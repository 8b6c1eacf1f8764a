// The MADI option card against the simulated slot: control bytes per setter, the control
// message at once and once a second, settings in storage and scenes, status published on
// change and refused values.
#include <memory>

#include "PortBPlus/PortBMADI.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBSockets.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedOptionCardSlot.h"
#include "Support/AudioCoreFixture.h"
#include "TraceCapture.h"

namespace {

using tMessage = std::vector<UBYTE>;

// Runs the MADI driver against the simulated slot, with the net object kept in real storage so
// that settings can be followed across a restart.
class MADICardTest : public ::testing::Test, public cRouterAndStorage {
protected:
  MADICardTest() {
    for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, &mSlot);
  }
  void TearDown() override {
    // The manager holds a plain pointer to mTypes and therefore goes first, with the syscall lock
    // held for both.
    cSyscallLocker lock;
    mManager.reset();
    mTypes.reset();
  }
  // A start on the same storage; the slot keeps its status words.
  void Start(bool loaderFails = false) {
    sSimulatedOptionCardSettings settings;
    settings.mCardId = cPortBPlusManager::CARD_MADI;
    settings.mLoaderFails = loaderFails;
    mSlot.Configure(settings);
    cSyscallLocker lock;
    // Destroys the old manager before the new one is built, so the two never use the slot at the
    // same time.
    mManager.reset();
    if (!mTypes) mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &mSwitch));
    mManager->CreateNetObjects(*mStorage);
  }
  // The manager goes before the storage is reopened because its objects were created on that
  // storage. Start then builds new ones, whose values have to come from what was stored.
  void Restart() {
    {
      cSyscallLocker lock;
      mManager.reset();
    }
    ReopenStorage();
    Start();
  }
  // Unchecked cast, valid after Start because the slot is configured with the MADI identifier.
  cPortBPlusMADIMk2Driver& Driver() { return *static_cast<cPortBPlusMADIMk2Driver*>(mManager->GetDriver()); }
  cNetObject* MADI() { return mManager->GetNetObject(); }
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mManager->TickEvent();
      RouterTick();
    }
  }
  size_t Sent() { return mSlot.GetMADIMessages().size(); }
  tMessage Last() { return mSlot.GetMADIMessages().back(); }
  // Shows the seven bytes the driver would send now, without a tick and without counting as a sent
  // message.
  tMessage Current() {
    tMessage m(7);
    Driver().BuildControlMessage(m.data());
    return m;
  }

  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  cSimulatedOptionCardSlot mSlot;
  cEthernetSwitchSetup mSwitch;
  tOwned<cPortBSocketType> mTypes;
  tOwned<cPortBPlusManager> mManager;
};

TEST_F(MADICardTest, StartUpDefaultsAndTheMessageOnceASecond) {
  Start();
  ASSERT_NE(MADI(), nullptr);
  EXPECT_STREQ(MADI()->GetName(), "Port B MADI Mk2");
  const auto state = mSlot.GetState();
  EXPECT_EQ(state.mImageBytes, cPortBPlusMADIMk2Driver::IMAGE_SIZE);
  EXPECT_EQ(state.mCardControl, 0x81);
  EXPECT_EQ(mManager->GetHardwareFailure(), 0u);
  // Thirteen bytes: the block version 1, receive mode, sync source, word clock out (1 by default),
  // redundant, then eight ignore flags.
  EXPECT_EQ(Status(MADI()), tBytes({1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Word clock out by default: clock byte bit 5.
  EXPECT_EQ(Sent(), 0u);
  Tick();
  ASSERT_EQ(Sent(), 1u) << "at once after the FPGA";
  EXPECT_EQ(Last(), tMessage({1, 0, 0, 0, 0, 0, 0x20}));
  for (const sSimulatedSPILogEntry& e : mSPI.GetLog(SPI_CS_7, 0, 4096))
    if (e.mRequest.mOut.size() == 7) {
      EXPECT_EQ(e.mRequest.mClockKHz, 3000);
    }
  // The first tick sent a message, so 49 more stay silent and the fiftieth sends the next: ticks
  // 1, 51 and 101.
  Tick(49);
  EXPECT_EQ(Sent(), 1u);
  Tick();
  EXPECT_EQ(Sent(), 2u) << "nothing changed: once every 50 ticks";
  Tick(50);
  EXPECT_EQ(Sent(), 3u);

  cTraceCapture capture;
  Start(true);
  EXPECT_TRUE(capture.Contains("Port B Plus MADI Mk2 FPGA Programming failed"));
  EXPECT_EQ(mManager->GetHardwareFailure(), cOptionCardDriverBase::FPGA_FAILURE);
  // A failed load leaves the card control at 0x7F instead of the 0x81 of a good start.
  EXPECT_EQ(mSlot.GetState().mCardControl, 0x7F);
}

// Bytes 3 and 4 belong to links 0 and 1, with the receive mode in the high nibble and the ignore
// flags in the low one. Byte 5 is 0xF0 for a mode other than 0. Byte 6 holds the sync source in
// its low bits, redundant in bit 2 and word clock out in bit 5.
TEST_F(MADICardTest, ControlBytesPerSetter) {
  Start();
  Tick();
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    UBYTE mValue;
    tMessage mMessage;  // after the change, from the defaults
  };
  // A single ignore flag sets the other three bits of the nibble and leaves its own clear: symbol
  // errors give 7, parity E, valid D and active B.
  const sCase cases[] = {
      {"rx mode 1", 4120, 1, {1, 0, 0, 0x10, 0x10, 0xF0, 0x20}},
      {"rx mode 2", 4120, 2, {1, 0, 0, 0x20, 0x20, 0xF0, 0x20}},
      {"sync source 2", 4121, 2, {1, 0, 0, 0, 0, 0, 0x22}},
      {"word clock in", 4122, 0, {1, 0, 0, 0, 0, 0, 0x00}},
      {"redundant", 4123, 1, {1, 0, 0, 0, 0, 0, 0x24}},
      {"link 0 ignore symbol errors", 4124, 1, {1, 0, 0, 0x07, 0, 0, 0x20}},
      {"link 1 ignore parity", 4127, 1, {1, 0, 0, 0, 0x0E, 0, 0x20}},
      {"link 0 ignore valid", 4128, 1, {1, 0, 0, 0x0D, 0, 0, 0x20}},
      {"link 1 ignore active", 4131, 1, {1, 0, 0, 0, 0x0B, 0, 0x20}},
  };
  for (const sCase& c : cases) {
    // Read after the previous case has sent its return to the defaults, so the one message counted
    // is the one for this case.
    const size_t before = Sent();
    Send(MADI(), c.mMethod, Byte(c.mValue));
    Tick();
    ASSERT_EQ(Sent(), before + 1) << c.mWhat << ": in the next exchange";
    EXPECT_EQ(Last(), c.mMessage) << c.mWhat;
    // Back to the defaults.
    Send(MADI(), c.mMethod, Byte(c.mMethod == 4122 ? 1 : 0));
    Tick();
  }
  // Two flags set the whole nibble; the receive mode stays in bits 4-5 under any flags.
  Send(MADI(), 4120, Byte(2));
  Send(MADI(), 4124, Byte(1));
  // Mode 2 gives 0x20 and the symbol error flag alone gives 7. Adding parity makes it 0x2F, and
  // mode 1 then changes only the high nibble.
  EXPECT_EQ(Current()[3], 0x27);
  Send(MADI(), 4126, Byte(1));
  EXPECT_EQ(Current()[3], 0x2F);
  Send(MADI(), 4120, Byte(1));
  EXPECT_EQ(Current()[3], 0x1F);
  Send(MADI(), 4124, Byte(0));
  Send(MADI(), 4126, Byte(0));
  EXPECT_EQ(Current()[3], 0x10);
  EXPECT_EQ(Current()[4], 0x10);
  // A link the card does not have acts on link 0.
  cTraceCapture capture;
  // The second flag is true, so link 0 gets the nibble E beside its mode 1, which makes 0x1E.
  Driver().SetIgnores(5, false, true, false, false);
  EXPECT_TRUE(capture.Contains("Invalid Link Number = 5"));
  EXPECT_EQ(Current()[3], 0x1E);
}

TEST_F(MADICardTest, RefusedValuesAreInformedAndNothingIsStored) {
  Start();
  Tick();
  Subscribe(MADI(), 4120, Other());
  Subscribe(MADI(), 4121, Other());
  // Stores a value other than the default, so that the reply to the refused 3 can be told from a
  // reset to 0.
  Send(MADI(), 4121, Byte(1));
  Tick();
  const tMessage before = Last();
  const size_t sent = Sent();
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    UBYTE mValue;
    const char* mTrace;
    UBYTE mStored;
  };
  const sCase cases[] = {{4121, 3, "Invalid Sync Source = 3", 1}, {4120, 7, "Unknown MADIRxMode = 7", 0}};
  for (const sCase& c : cases) {
    cTraceCapture capture;
    // The earlier change was informed too, so the reply is counted from here.
    const size_t heard = Other()->Received(c.mMethod).size();
    Send(MADI(), c.mMethod, Byte(c.mValue));
    EXPECT_TRUE(capture.Contains(c.mTrace));
    ASSERT_EQ(Other()->Received(c.mMethod).size(), heard + 1);
    EXPECT_EQ(Other()->Received(c.mMethod).back().mPayload, Byte(c.mStored)) << "the stored value, not the refused";
    EXPECT_EQ(SyncValue(MADI(), c.mMethod), Byte(c.mStored));
  }
  Tick();
  // Only a few ticks have passed since the last message, far fewer than 50, so a new one could
  // only mean a change.
  EXPECT_EQ(Sent(), sent) << "no change to send";
  EXPECT_EQ(Current(), before);
  // Through a scene the same.
  cTraceCapture capture;
  // Mode 9 and sync source 3 are both out of range; each is refused by itself and the stored 0 and
  // 1 stay.
  Send(MADI(), M_ALL_SET_CURRENT_STORE, {1, 9, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(capture.Contains("Invalid Sync Source = 3"));
  EXPECT_EQ(Status(MADI())[2], 1);
  EXPECT_EQ(Status(MADI())[1], 0);
}

TEST_F(MADICardTest, ScenesStorageAndTheRecallFilter) {
  Start();
  Tick();
  Subscribe(MADI(), 4120, Other());
  Subscribe(MADI(), 4127, Other());
  Subscribe(MADI(), 4131, Other());
  // The ignore flags in the block run link by link, first four for link 0 and then four for link
  // 1, while the method numbers alternate between the links. Positions 10 and 12 are therefore
  // parity and active of link 1, methods 4127 and 4131.
  const tBytes scene = {1, 2, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1};
  Send(MADI(), M_ALL_SET_CURRENT_STORE, scene);
  EXPECT_EQ(Status(MADI()), scene);
  EXPECT_EQ(Other()->Received(4120).back().mPayload, Byte(2));
  EXPECT_EQ(Other()->Received(4127).back().mPayload, Byte(1));
  EXPECT_EQ(Other()->Received(4131).back().mPayload, Byte(1));
  Tick();
  // Mode 2 gives 0x20 on both links and the two flags of link 1 fill its nibble, hence 0x2F. Sync
  // source 1 plus redundant 4 with word clock out off gives 0x05.
  EXPECT_EQ(Last(), tMessage({1, 0, 0, 0x20, 0x2F, 0xF0, 0x05}));
  // The same scene again changes and informs nothing.
  const size_t heard = Other()->ReceivedCount();
  Send(MADI(), M_ALL_SET_CURRENT_STORE, scene);
  EXPECT_EQ(Other()->ReceivedCount(), heard);

  // Bad blocks: another version, too short, too long.
  for (const tBytes& bad : {tBytes{2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, tBytes{1, 0, 0},
                            tBytes{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    cTraceCapture capture;
    // The right size is 13 bytes, so 3 and 14 are both refused. A bad block is refused as a whole
    // and traced.
    Send(MADI(), M_ALL_SET_CURRENT_STORE, bad);
    EXPECT_FALSE(capture.Lines().empty()) << bad.size();
    EXPECT_EQ(Status(MADI()), scene) << bad.size();
  }
  {
    cTraceCapture capture;
    Send(MADI(), M_ALL_SET_CURRENT_STORE, {2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(capture.Contains("Mismatched version numbers"));
  }

  // Safed: method 14 leaves everything; the manager passes the filter on.
  mManager->SetRecallFilter(true);
  Send(MADI(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Status(MADI()), scene);
  mManager->SetRecallFilter(false);
  // With the filter off the same method applies the block, which shows that the filter was what
  // held it back before.
  Send(MADI(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1});
  EXPECT_EQ(Status(MADI()), tBytes({1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1}));

  // Kept across a restart and sent in the first exchange.
  Restart();
  EXPECT_EQ(Status(MADI()), tBytes({1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
  Tick();
  // The stored mode 1 and two flags on link 1 give 0x10 and 0x1F, so the first message after the
  // restart already carries the settings and not the defaults.
  EXPECT_EQ(Last(), tMessage({1, 0, 0, 0x10, 0x1F, 0xF0, 0x20}));
}

TEST_F(MADICardTest, StatusBitsArePublishedOnceOnChange) {
  Start();
  Tick();
  // Subscribes to the 24 status methods 4096 to 4119. In the expected table the even ones belong
  // to link 0 and the odd ones to link 1.
  for (VX_NET_DATA_SCALE m = 4096; m < 4120; ++m) Subscribe(MADI(), m);
  // Link 0: 56 channels, signal, stream lock and OK, parity stuck high; link 1: symbol
  // error and parity inverted.
  mSlot.SetMADIStatus(0, 0x38 | 0x0100 | 0x0400 | 0x0800 | 0x8000);
  mSlot.SetMADIStatus(1, 0x0080 | 0x2000);
  // The status is picked up with the exchange every 50 ticks, so this many ticks contain exactly
  // one.
  Tick(50);
  struct sExpect {
    VX_NET_DATA_SCALE mMethod;
    UBYTE mValue;
  };
  const sExpect expected[] = {{4096, 56}, {4098, 1}, {4100, 1}, {4102, 1}, {4104, 1},
                              {4112, 1},  {4107, 1}, {4111, 1}};
  for (const sExpect& e : expected) {
    ASSERT_EQ(Received(e.mMethod).size(), 1u) << e.mMethod;
    EXPECT_EQ(Received(e.mMethod).back().mPayload, Byte(e.mValue)) << e.mMethod;
  }
  size_t total = 0;
  for (VX_NET_DATA_SCALE m = 4096; m < 4120; ++m) total += Received(m).size();
  // Summing over all 24 methods also catches a parameter that was informed without being in the
  // table.
  EXPECT_EQ(total, sizeof(expected) / sizeof(expected[0])) << "only the changed parameters";
  // At least one further exchange reads the same status words, and no parameter may be informed
  // again.
  Tick(60);
  total = 0;
  for (VX_NET_DATA_SCALE m = 4096; m < 4120; ++m) total += Received(m).size();
  EXPECT_EQ(total, sizeof(expected) / sizeof(expected[0])) << "once";
  EXPECT_EQ(SyncValue(MADI(), 4096), Byte(56));
  // Bit 9 is not published; the inverted flags stay 0.
  mSlot.SetMADIStatus(1, 0x0080 | 0x2000 | 0x0200);
  Tick(50);
  total = 0;
  for (VX_NET_DATA_SCALE m = 4096; m < 4120; ++m) total += Received(m).size();
  EXPECT_EQ(total, sizeof(expected) / sizeof(expected[0]));
  // Status parameters are read only.
  Send(MADI(), 4096, Byte(3));
  // The write is without effect and the value from the card, 0x38 = 56, stays.
  EXPECT_EQ(SyncValue(MADI(), 4096), Byte(56));
}

}  // namespace
