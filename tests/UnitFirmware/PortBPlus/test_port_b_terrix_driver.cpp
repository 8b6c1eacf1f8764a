// The port B expansion-link driver against the simulated slot with an Orvix card and
// expanders behind it: its socket objects, link windows, link state, router trims and
// the socket types of the expanders' cards.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ChannelMapper/ChannelMap.h"
#include "InputStages/AnalogueInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Orvix/TerrixStatusManager.h"
#include "PortBPlus/PortBCards.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBSockets.h"
#include "PortBPlus/PortBTerrixDriver.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedOptionCardSlot.h"
#include "Support/AudioCoreFixture.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

// Runs the port B link driver on a simulated SPI bus, where one simulated slot answers on three
// chip selects. Start sets up the slot and then builds the mapper, socket types, manager and
// driver on top of it. Tick moves that chain on by one 20 ms step and delivers the router's
// messages. Tests change the simulated hardware or call the driver, then look at SPI frames,
// router trims, socket types and informs. Tests that need no link use an empty slot and call the
// driver directly.
const UBYTE ORVIX_CARD = 40;
const UBYTE EMPTY_SLOT = 63;
const UWORD PHY_GIGABIT = 0x8800;  // resolved, 1000 Mbit/s
const UBYTE QV_32 = 1;  // board identifier
// Router pair of port B socket 0; the trims of later sockets follow one pair each.
const UWORD PORT_B_TRIM_PAIR = 141;

class PortBTerrixDriverTest : public ::testing::Test, public cRouterAndStorage {
protected:
  PortBTerrixDriverTest() {
    // The same slot object serves all three selects, so the manager and the driver see one card.
    for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, &mSlot);
    mConfiguration.reset(new cMixerConfiguration(32, 32));
  }
  // Tears down in the reverse order of Start, since the driver was given pointers to the manager,
  // the types and the mapper. The lock is held only for these deletions.
  ~PortBTerrixDriverTest() override {
    {
      cSyscallLocker lock;
      mDriver.reset();
      mManager.reset();
      mTypes.reset();
      mMapper.reset();
    }
    // mSlot is destroyed before mSPI, so the bus must drop its pointers to the slot first.
    for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, nullptr);
  }

  // The slot must be configured before the objects are built: with a card fitted, GetOrvixCard
  // answers straight after Start, before any tick.
  void Start(UBYTE cardId, UWORD phy = PHY_GIGABIT) {
    sSimulatedOptionCardSettings settings;
    settings.mCardId = cardId;
    settings.mPHY = phy;
    mSlot.Configure(settings);
    cSyscallLocker lock;
    mMapper.reset(new cChannelMapper(*mStorage, *mConfiguration, &mAudioCore, 32, 32, false, EXPANSION_MODULE_NONE,
                                     false, AEC16_MODE_DEFAULT));
    mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    // Manager and driver share one socket type object, and the driver also needs the manager,
    // which fixes this order.
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &mSwitch));
    mDriver.reset(new cPortBPlusTerrixDriver(&mSPI, SPI_CS_7, *mStorage, mMapper.get(), &mAudioCore, 0,
                                             "Port B Plus Terrix Option Card", "Port B Analogue Input, Number %02d",
                                             "Port B Digital Input, Number %02d",
                                             "Port B Digital Output, Number %02d", mManager.get(), mTypes.get()));
  }

  // One 20 ms tick as the audio core runs it, then the port object's tick and delivery.
  void Tick(int ticks = 1) {
    // The manager goes first so the driver works with this tick's card state. RouterTick comes
    // last, so informs raised in the step are delivered before the test looks.
    for (int i = 0; i < ticks; ++i) {
      mManager->TickEvent();
      mDriver->TickEvent();
      mDriver->GetTerrixNetObject()->ActionTick();
      RouterTick();
    }
  }
  template <typename F>
  bool TickUntil(F condition, int maxTicks = 600) {
    // The condition is tested before each tick and once more after the last, so one that already
    // holds costs no time. The default 600 ticks stand for 12 seconds.
    for (int i = 0; i < maxTicks; ++i) {
      if (condition()) return true;
      Tick();
    }
    return condition();
  }
  bool Present(UBYTE position) {
    return mDriver->GetDeviceManager()->GetDeviceDetails(position).mState == sDiscoveredZozerDevice::PRESENT;
  }
  static cSimulatedTerrixBridge::sExpander Expander(ULONG mac, UBYTE board, std::vector<UBYTE> cards) {
    cSimulatedTerrixBridge::sExpander e;
    e.mMacLow = mac;
    e.mMacHigh = 0x0002;
    e.mBoardId = board;
    // An expander has four card slots: extra entries are ignored and missing ones keep the
    // simulation's default.
    for (size_t k = 0; k < 4 && k < cards.size(); ++k) e.mCards[k] = cards[k];
    return e;
  }
  std::vector<int> Types(int from, int count) const {
    std::vector<int> out;
    for (int s = from; s < from + count; ++s) out.push_back(mTypes->GetInputSocketType(UBYTE(s)));
    return out;
  }
  // Each pair holds two coefficients and the trim is the first: socket 2 is read at 2 * (141 + 2)
  // = 286.
  SLONG TrimOf(UWORD socket) const { return mMapper->GetCoefficient(UWORD(2 * (PORT_B_TRIM_PAIR + socket))); }
  // The last frame the driver put on the card's message select.
  tBytes LastLinkFrame() {
    const auto log = mSPI.GetLog(SPI_CS_7, 0, 100000);
    // An empty result means nothing was sent on this select, so a comparison with an expected
    // frame fails cleanly.
    return log.empty() ? tBytes() : log.back().mRequest.mOut;
  }

  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  cSimulatedOptionCardSlot mSlot;
  cEthernetSwitchSetup mSwitch;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  cRecordingAudioCore mAudioCore;
  tOwned<cChannelMapper> mMapper;
  tOwned<cPortBSocketType> mTypes;
  tOwned<cPortBPlusManager> mManager;
  tOwned<cPortBPlusTerrixDriver> mDriver;
};

// All socket objects are created whether or not a card is fitted: 128 analogue inputs, 64 digital
// inputs and 64 digital outputs. Names count from 1 while the getters count from 0, so index 2 is
// "Number 03".
TEST_F(PortBTerrixDriverTest, SocketObjectsExistAndAnEmptySlotLeavesTheLinkIdle) {
  Start(EMPTY_SLOT);
  EXPECT_EQ(mDriver->GetOrvixCard(), nullptr);
  for (const char* name : {"Port B Plus Terrix Option Card", "Port B Analogue Input, Number 01",
                           "Port B Analogue Input, Number 128", "Port B Digital Input, Number 01",
                           "Port B Digital Input, Number 64", "Port B Digital Output, Number 64"})
    EXPECT_NE(Handle(name), INVALID_HANDLE) << name;
  EXPECT_EQ(Handle("Port B Digital Input, Number 65"), INVALID_HANDLE);
  EXPECT_EQ(mDriver->GetAnalogueInput(2)->GetName(), std::string("Port B Analogue Input, Number 03"));

  cTraceCapture traces;
  EXPECT_EQ(mDriver->GetAnalogueInput(128), nullptr);
  EXPECT_EQ(mDriver->GetDigitalInput(64), nullptr);
  EXPECT_EQ(mDriver->GetDigitalOutput(64), nullptr);
  EXPECT_TRUE(traces.Contains("Invalid Port Number 128"));
  // One trace from the digital input getter and one from the digital output getter.
  EXPECT_EQ(traces.Count("Invalid Port Number 64"), 2);

  // Start may already have used this select, so the test compares with the count so far and not
  // with zero.
  const size_t before = mSPI.GetLog(SPI_CS_7, 0, 100000).size();
  Tick(60);
  EXPECT_EQ(mSPI.GetLog(SPI_CS_7, 0, 100000).size(), before) << "no card: the link is never ticked";
  EXPECT_FALSE(mDriver->IsLinkUp(0));
  EXPECT_FALSE(mDriver->RequestZozerProtocolChange(ZOZER_PROTOCOL_TERRIX));
}

TEST_F(PortBTerrixDriverTest, ProtocolChoosesTheLinkWindows) {
  Start(EMPTY_SLOT);
  struct sCase {
    eZozerProtocol mProtocol;
    UBYTE mReadLow, mReadHigh;
    bool mMirrox;
  } cases[] = {{ZOZER_PROTOCOL_RELLIX, 0x00, 0x18, false},
               {ZOZER_PROTOCOL_GIGABIT, 0x00, 0x0A, true},
               {ZOZER_PROTOCOL_TERRIX, 0x00, 0x18, false}};
  for (const sCase& c : cases) {
    mDriver->SetProtocol(c.mProtocol);
    // Called by hand, because without a card the driver's tick never reaches the link.
    mDriver->CheckForNewMessage();
    EXPECT_EQ(LastLinkFrame(), (tBytes{0x00, c.mReadLow, c.mReadHigh, 0x00})) << int(c.mProtocol);
    EXPECT_EQ(mDriver->GetDeviceManager()->IsMirroxLinkKind(), c.mMirrox) << int(c.mProtocol);
    EXPECT_EQ(mDriver->GetProtocol(), c.mProtocol);
  }
  cTraceCapture traces;
  // An unhandled protocol is traced and leaves the previous windows in use, here those of the
  // TERRIX case.
  mDriver->SetProtocol(ZOZER_PROTOCOL_NONE);
  EXPECT_TRUE(traces.Contains("Unhandled mNewZozerProtocol 3"));
  mDriver->CheckForNewMessage();
  EXPECT_EQ(LastLinkFrame(), (tBytes{0x00, 0x00, 0x18, 0x00})) << "the windows stay";
}

// The card's PHY drives the link: up at 1000 Mbit/s, the expander found behind the card
// and its cards' socket types published; the local status reports the link both ways.
TEST_F(PortBTerrixDriverTest, CardLinkDiscoversExpandersAndReportsTheLink) {
  Start(ORVIX_CARD);
  ASSERT_NE(mDriver->GetOrvixCard(), nullptr);
  cTerrixNetObject* port = mDriver->GetTerrixNetObject();
  Subscribe(port, cTerrixNetObject::METHOD_LOCAL_STATUS);
  Subscribe(mTypes.get(), 4096 + 16);
  // Four card slots of eight sockets each: card 1 gives mic inputs at 0 to 7, card 2 line outputs
  // at 8 to 15, card 3 digital inputs at 16 to 23, and the last slot is empty.
  mSlot.GetTerrixBridge().AddExpander(Expander(0x10203040, QV_32, {1, 2, 3, 0}));

  ASSERT_TRUE(TickUntil([&] { return Present(0); }));
  EXPECT_TRUE(mDriver->IsLinkUp(0));
  EXPECT_FALSE(mDriver->IsLinkUp(1));
  EXPECT_EQ(mDriver->GetProtocol(), ZOZER_PROTOCOL_GIGABIT);
  EXPECT_EQ((tBytes{1, 0, 0, 0, 0}), SyncValue(port, cTerrixNetObject::METHOD_LOCAL_STATUS));
  // Being present does not yet prove that the card types were published, so this waits for socket
  // 23, the last one of the digital card.
  ASSERT_TRUE(TickUntil([&] { return mTypes->GetInputSocketType(23) == INPUT_SOCKET_DIGITAL; }, 100));
  EXPECT_EQ(Types(0, 8), std::vector<int>(8, INPUT_SOCKET_MIC_PRE));
  EXPECT_EQ(Types(8, 8), std::vector<int>(8, INPUT_SOCKET_NONE)) << "line outputs";
  EXPECT_EQ(Types(16, 8), std::vector<int>(8, INPUT_SOCKET_DIGITAL));
  EXPECT_EQ(Types(24, 8), std::vector<int>(8, INPUT_SOCKET_NONE));
  // Over a second of further ticks, during which an unchanged type must not be informed again.
  Tick(60);
  EXPECT_EQ(Received(4096 + 16).size(), 1u) << "a socket type is informed once, not per status";

  // A gain on a mic socket: card message to the expander, the digital trim in the router
  // and MIDI feedback as a port B socket.
  const size_t written = mSlot.GetTerrixBridge().CountWritten(ZOZER_MIC_PRE_SETTINGS);
  mAudioCore.mCalls.clear();
  {
    cSyscallLocker lock;
    mDriver->SetGain(2, 20 * 256);
  }
  Drain();
  ASSERT_TRUE(TickUntil([&] { return mSlot.GetTerrixBridge().CountWritten(ZOZER_MIC_PRE_SETTINGS) > written; }));
  // The requested gain is split: the lookup gives the digital part, which the router must apply,
  // while the card receives its own settings message.
  const GAIN trim = mDriver->GetMicPreLookup(2, 20 * 256).mTrim;
  EXPECT_EQ(mDriver->GetDigitalGain(2), trim);
  EXPECT_EQ(TrimOf(2), TrimCoefficient(trim));
  bool midi = false;
  // Other calls may be recorded too, so the test searches for one that matches in source, socket
  // and gain.
  for (const auto& call : mAudioCore.mCalls)
    midi |= call.mName == "NewMicPreGain" && call.mSource == AUDIO_SOURCE_PORT_B && call.mIndex == 2 &&
            call.mValue == 20 * 256;
  EXPECT_TRUE(midi);

  // Mute and unmute of a mic socket move its router trim; a line-output socket is left alone.
  mDriver->MuteInput(2);
  EXPECT_EQ(TrimOf(2), TrimCoefficient(cPortBPlusTerrixDriver::MUTED_GAIN));
  mDriver->UnMuteInput(2);
  // Unmuting brings back the trim that belongs to the gain set earlier, not a default value.
  EXPECT_EQ(TrimOf(2), TrimCoefficient(trim));
  // Socket 9 belongs to the line output card, so muting it must not touch its coefficient.
  const SLONG digital = TrimOf(9);
  mDriver->MuteInput(9);
  EXPECT_EQ(TrimOf(9), digital);

  // Link lost: the expander is disconnected and the local status follows.
  Received(cTerrixNetObject::METHOD_LOCAL_STATUS);
  // Clears earlier informs, so the last one read below must come from the loss of the link.
  Probe()->Clear();
  mSlot.SetPHY(0);
  ASSERT_TRUE(TickUntil([&] { return !Present(0); }, 120));
  // Two more ticks give the local status time to follow the disconnected expander.
  Tick(2);
  EXPECT_FALSE(mDriver->IsLinkUp(0));
  EXPECT_EQ((tBytes{0, 0, 0, 0, 0}), SyncValue(port, cTerrixNetObject::METHOD_LOCAL_STATUS));
  const auto informs = Received(cTerrixNetObject::METHOD_LOCAL_STATUS);
  ASSERT_FALSE(informs.empty());
  EXPECT_EQ(informs.back().mPayload, (tBytes{0, 0, 0, 0, 0}));
  // Without a link the driver falls back from gigabit to this protocol.
  EXPECT_EQ(mDriver->GetProtocol(), ZOZER_PROTOCOL_RELLIX);
}

// Socket types by position, product type and card slot, as the device manager reports
// a device before publishing it.
TEST_F(PortBTerrixDriverTest, SocketTypesFollowTheExpandersCards) {
  Start(EMPTY_SLOT);
  struct sCase {
    const char* mWhat;
    UBYTE mPosition;
    eTessorProductType mProduct;
    std::vector<UBYTE> mCards;
    int mFirst;
    // Values are socket types: 0 none, 1 digital, 2 mic pre, 3 the second mic pre kind. For the
    // QV1608 the first socket is 16 times the position, so position 2 starts at 32. Cards fill
    // sockets one after another: card 12 takes none, so the card after it starts at 64 itself,
    // unlike a line output card, which uses up eight. The cases share one driver, so their socket
    // ranges must not overlap.
    std::vector<int> mTypes;  // from mFirst on
  } cases[] = {
      {"mic in, digital in at position 2", 2, TESSOR_PRODUCT_QV1608, {1, 3, 0, 0}, 32,
       {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"position 1 of product type 5 starts at 24", 1, TESSOR_PRODUCT_TR84, {1, 0, 0, 0}, 24, {2, 2, 2, 2, 2, 2, 2, 2}},
      {"product type 7 starts at 0", 3, TESSOR_PRODUCT_ZA4816, {7, 0, 0, 0}, 0, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"card 12 takes no sockets", 4, TESSOR_PRODUCT_QV1608, {12, 1, 0, 0}, 64, {2, 2, 2, 2, 2, 2, 2, 2, 0}},
      {"12-input card", 5, TESSOR_PRODUCT_QV1608, {11, 0, 0, 0}, 80, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
  };
  for (const sCase& c : cases) {
    sDiscoveredZozerDevice device;
    device.mDeviceId = c.mPosition;
    device.mBoard = cTerrixStatusManager::GetTessorDevice(c.mProduct);
    ASSERT_NE(device.mBoard, nullptr) << c.mWhat;
    for (size_t k = 0; k < 4; ++k) device.mCardTypes[k] = c.mCards[k];
    {
      cSyscallLocker lock;
      // Hands the device over directly. With an empty slot no discovery runs that could change the
      // types in between.
      mDriver->NewDeviceStatus(device);
    }
    EXPECT_EQ(Types(c.mFirst, int(c.mTypes.size())), c.mTypes) << c.mWhat;
  }

  // An unknown card is traced and takes no sockets; a device without local I/O changes nothing.
  cTraceCapture traces;
  sDiscoveredZozerDevice device;
  device.mDeviceId = 6;
  device.mBoard = cTerrixStatusManager::GetTessorDevice(TESSOR_PRODUCT_QV1608);
  // The unknown card takes no room, so the digital card in the second slot starts at 6 * 16 = 96.
  device.mCardTypes[0] = 0x55;
  device.mCardTypes[1] = 3;
  sDiscoveredZozerDevice hub;
  hub.mDeviceId = 7;
  hub.mBoard = cTerrixStatusManager::GetTessorDevice(TESSOR_PRODUCT_QV_HUB);
  // This card would give mic inputs on a board with local I/O. On the hub the sockets from 7 * 16
  // = 112 must stay without a type.
  hub.mCardTypes[0] = 1;
  {
    cSyscallLocker lock;
    mDriver->NewDeviceStatus(device);
    mDriver->NewDeviceStatus(hub);
  }
  EXPECT_TRUE(traces.Contains("Unknown Card ID = 0x55"));
  EXPECT_EQ(Types(96, 8), std::vector<int>(8, INPUT_SOCKET_DIGITAL));
  EXPECT_EQ(Types(112, 8), std::vector<int>(8, INPUT_SOCKET_NONE));
}

}  // namespace
