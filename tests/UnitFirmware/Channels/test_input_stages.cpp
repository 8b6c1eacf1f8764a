// Input stages: the mic-pre driver's lookup, SPI frame, board identity and tick work,
// the analogue input object (gain compensation, switching sequence, status blocks,
// storage) and the fixed "Zero dB Mic-Pre".
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Support/ChannelFixture.h"
#include "InputStages/AnalogueInput.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "InputStages/ZerodBInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "TraceCapture.h"

namespace {

// The low byte of a table entry is the code sent to the mic-pre; there is one entry per whole
// decibel.
UBYTE CodeOf(int dB) { return UBYTE(MIC_PRE_LOOKUP[dB]); }
// The upper 16 bits of an entry hold a signed trim in 1/256 dB that the router applies. The cast
// through SWORD keeps the sign: 0xFF00 becomes -256, or -1 dB.
GAIN TrimOf(int dB) { return GAIN(SWORD(UWORD(MIC_PRE_LOOKUP[dB] >> 16))); }

class InputStageTest : public cChannelFixture {
protected:
  void SetUp() override {
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    // No input channels here, so no socket links.
    mMapper.reset(new cChannelMapper(*mMapperStorage, *mConfiguration, &mAudioCore, 0, 32, false, EXPANSION_MODULE_NONE,
                                     false, AEC16_MODE_DEFAULT));
  }
  // Taken down in reverse order of creation: the driver holds a pointer to the mapper, and the
  // mapper was built on the configuration.
  void TearDown() override {
    mDriver.reset();
    mMapper.reset();
    mConfiguration.reset();
  }
  // The default type is a known one, so the constructor reads no board identity over SPI and the
  // transfer log starts empty.
  void CreateDriver(eZMXUnitType type = ZMX_64_VOSKER) {
    mDriver.reset(new cUnitMicPreInputDriver(&mSPI, &mGPIO, type));
    mDriver->CreateNetObjects(*mStorage, &mAudioCore, mMapper.get());
    Drain();
  }
  // The driver's start-up ticks (frame, then output 2), then clean logs.
  void StartUp() {
    mDriver->TickEvent();
    mDriver->TickEvent();
    mSPI.Clear();
    ClearTrims();
    mAudioCore.mCalls.clear();
  }
  // One 20 ms period of the unit: the router's tick, then the driver's.
  void UnitTick() {
    Tick();
    mDriver->TickEvent();
  }
  cAnalogueInput* Input(int socket) { return mDriver->GetAnalogueInput(UWORD(socket)); }
  std::vector<UBYTE> LastFrame() { return mSPI.GetLastFrames()[SPI_CS_0].mSent; }
  ULONG FrameCount() { return mSPI.GetTransferCounts()[SPI_CS_0]; }
  // The router trim coefficients of a socket, as written since the last ClearTrims.
  std::vector<SLONG> TrimsOf(int socket) {
    for (const auto& c : TakeMapperChanges(*mMapper).mCoefficients) mTrims.push_back(c);
    std::vector<SLONG> out;
    for (const auto& c : mTrims)
      if (c.first == 2 * (socket + 1)) out.push_back(c.second);
    return out;
  }
  void ClearTrims() {
    TakeMapperChanges(*mMapper);
    mTrims.clear();
  }
  // The stored trim of a socket and its negation.
  void ExpectTrim(int socket, GAIN gain) {
    EXPECT_EQ(mMapper->GetCoefficient(UWORD(2 * (socket + 1))), TrimCoefficient(gain)) << socket;
    EXPECT_EQ(mMapper->GetCoefficient(UWORD(2 * (socket + 1) + 1)), -TrimCoefficient(gain)) << socket;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
  std::vector<std::pair<UWORD, SLONG>> mTrims;
  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  std::unique_ptr<cUnitMicPreInputDriver> mDriver;
};

// The code sets a coarse gain and the trim fills in the rest. 0 and 4 dB share code 0x88, and
// their trims differ by 768 + 256 = 1024, which is 4 dB. 51 and 60 dB share 0x77, with the trim
// making up the 9 dB to within 1/256 dB.
TEST(MicPreLookup, EntriesOfTheTable) {
  struct sCase {
    int mDB;
    UBYTE mCode;
    int mTrim;
  } cases[] = {{0, 0x88, -256}, {4, 0x88, 768},  {5, 0x48, -691}, {15, 0x82, 0},    {27, 0x14, -25},
               {29, 0x12, 128}, {44, 0x35, 204}, {50, 0x37, 358},  {51, 0x77, -25}, {60, 0x77, 2278}};
  for (const sCase& c : cases) {
    EXPECT_EQ(CodeOf(c.mDB), c.mCode) << c.mDB << " dB";
    EXPECT_EQ(TrimOf(c.mDB), c.mTrim) << c.mDB << " dB";
  }
}

TEST_F(InputStageTest, GainIsLimitedAndTruncatedToWholeDecibels) {
  CreateDriver();
  StartUp();
  // The entry used and the gain reported can differ. The gain is limited to 0 to 60 dB, the table
  // is then entered with whole decibels, and the report keeps the fraction: 7040 uses entry 27 but
  // is reported as 7040.
  struct sCase {
    GAIN mGain;
    int mEntry;
    GAIN mReported;
  } cases[] = {
      {7040, 27, 7040},      // 27.5 dB uses entry 27
      {-768, 0, 0},          // -3 dB as 0 dB
      {16640, 60, 15360},    // 65 dB as 60 dB
      {255, 0, 255},         // just under 1 dB
      {GAIN_OFF, 0, 0},      // off as 0 dB
      {11264, 44, 11264},
  };
  for (const sCase& c : cases) {
    ClearTrims();
    mAudioCore.mCalls.clear();
    mDriver->SetGain(4, c.mGain);
    mDriver->TickEvent();
    EXPECT_EQ(LastFrame().at(9), CodeOf(c.mEntry)) << c.mGain;  // socket 4: position 10
    ExpectTrim(4, TrimOf(c.mEntry));
    EXPECT_EQ(mDriver->GetTrim(4), TrimOf(c.mEntry));
    auto reported = mAudioCore.Named("NewMicPreGain");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].mSource, AUDIO_SOURCE_UNIT_ANALOGUE);
    EXPECT_EQ(reported[0].mIndex, 4);
    EXPECT_EQ(reported[0].mValue, c.mReported) << c.mGain;
  }
}

// Frame position (0-based) of each socket's code: for k = 2, 1, 0 the codes of sockets
// 4k + 3, 4k + 2, the pad and phantom byte k, then 4k + 1 and 4k.
const int CODE_POSITIONS[12] = {14, 13, 11, 10, 9, 8, 6, 5, 4, 3, 1, 0};

// Each of the three flag bytes serves four sockets with two bits apiece: for socket s, phantom
// power is bit 2 * (s % 4) and the pad is the bit above it. Socket 5 thus has bits 2 and 3 of byte
// 1, and with both on the byte is 0x0C.
TEST_F(InputStageTest, FramePositionsOfCodesPadsAndPhantomPower) {
  CreateDriver();
  StartUp();
  // Gains with twelve different codes.
  const int dB[12] = {0, 5, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20};
  // Different codes in every socket make a swapped position show up; with equal codes the frame
  // would look right in any order.
  for (int s = 0; s < 12; ++s) mDriver->SetGain(UWORD(s), GAIN(256 * dB[s]));
  mDriver->SetPad(5, true);    // byte 1, bit 3
  mDriver->SetPhPwr(5, true);  // byte 1, bit 2
  mDriver->SetPhPwr(0, true);  // byte 0, bit 0
  mDriver->SetPad(11, true);   // byte 2, bit 7
  mDriver->TickEvent();
  const std::vector<UBYTE> frame = LastFrame();
  ASSERT_EQ(frame.size(), 15u);
  for (int s = 0; s < 12; ++s) EXPECT_EQ(frame[CODE_POSITIONS[s]], CodeOf(dB[s])) << "socket " << s;
  EXPECT_EQ(frame[2], 0x80);   // pad and phantom byte 2
  EXPECT_EQ(frame[7], 0x0C);   // byte 1 in position 8 (counting from 1)
  EXPECT_EQ(frame[12], 0x01);  // byte 0
  mDriver->SetPad(5, false);
  mDriver->TickEvent();
  EXPECT_EQ(LastFrame()[7], 0x04) << "clearing the pad leaves the phantom power";
}

TEST_F(InputStageTest, StartUpSendsTheStoredSettingsThenReleasesOutputTwo) {
  CreateDriver();
  EXPECT_EQ(FrameCount(), 0u);
  mDriver->TickEvent();
  ASSERT_EQ(FrameCount(), 1u);
  const sSimulatedSPITransfer transfer = mSPI.GetLastFrames()[SPI_CS_0];
  EXPECT_EQ(transfer.mConfig.mClockKHz, 1000);
  EXPECT_FALSE(transfer.mConfig.mModeA);
  EXPECT_FALSE(transfer.mConfig.mModeB);
  EXPECT_FALSE(transfer.mConfig.mReadOnly);
  EXPECT_TRUE(transfer.mConfig.mWriteOnly);
  EXPECT_FALSE(transfer.mConfig.mDeferredRead);
  const UBYTE c = CodeOf(27);  // defaults: 27 dB, pads and phantom power off
  EXPECT_EQ(transfer.mSent, std::vector<UBYTE>({c, c, 0, c, c, c, c, 0, c, c, c, c, 0, c, c}));
  // The stored settings must have reached the board before output 2 changes, so the first tick
  // sends the frame and leaves the output alone until the second.
  EXPECT_TRUE(mGPIO.GetGPOHistory().empty());
  mDriver->TickEvent();
  ASSERT_EQ(mGPIO.GetGPOHistory().size(), 1u);
  EXPECT_EQ(mGPIO.GetGPOHistory()[0], std::make_pair(ULONG(HW_GPIO_2), false));
  mDriver->TickEvent();
  mDriver->TickEvent();
  EXPECT_EQ(FrameCount(), 1u) << "nothing changed";
  EXPECT_EQ(mGPIO.GetGPOHistory().size(), 1u) << "output 2 is switched off once";
}

TEST_F(InputStageTest, EightSocketBoardLeavesTheLastFourCodesAtTheirInitialValue) {
  CreateDriver(ZMX_16_QUENDLE);
  EXPECT_EQ(mDriver->GetNumberOfSockets(), 8);
  EXPECT_EQ(mDriver->GetZMXUnitType(), ZMX_16_QUENDLE);
  mDriver->TickEvent();
  const UBYTE c = CodeOf(27);
  // The frame keeps its 15 bytes on the smaller board. The first five belong to sockets 8 to 11
  // and keep their initial values; the other ten carry the defaults of the eight sockets that
  // exist.
  EXPECT_EQ(LastFrame(), std::vector<UBYTE>({0x88, 0x88, 0xAA, 0x88, 0x88, c, c, 0, c, c, c, c, 0, c, c}));
  cTraceCapture traces;
  EXPECT_EQ(Input(8), nullptr);
  EXPECT_TRUE(traces.Contains("Invalid Port Number 8"));
  // A setting for a socket outside the board is ignored and must not mark a frame as pending.
  mDriver->SetPad(9, true);  // no such socket
  // Starts as true so that the check below proves GetFrame has written the flag.
  bool pending = true;
  UBYTE frame[15];
  mDriver->GetFrame(frame, pending);
  EXPECT_FALSE(pending);
}

// With the real-hardware type the constructor reads one identity byte and derives the type and the
// socket count from it. Identities it does not accept are traced and treated as the twelve-socket
// ZMX_64_VOSKER, so the driver still comes up.
TEST_F(InputStageTest, BoardIdentityReadOverSPIOnRealHardware) {
  struct sCase {
    UBYTE mIdentity;
    UBYTE mSockets;
    eZMXUnitType mType;
    const char* mTrace;
  } cases[] = {{1, 12, ZMX_64_VOSKER, nullptr},          {2, 12, ZMX_64_VOSKER, nullptr},
               {16, 12, ZMX_32_BRINDEL, nullptr},        {24, 8, ZMX_16_QUENDLE, nullptr},
               {32, 12, ZMX_64_VOSKER, "Wrong BoardID!"}, {40, 12, ZMX_64_VOSKER, "Wrong BoardID!"},
               {7, 12, ZMX_64_VOSKER, "Unknown Board ID"}};
  for (const sCase& c : cases) {
    cSimulatedSPIMaster spi;
    // The simulated board answers one-byte transfers with the identity and leaves longer ones,
    // such as the 15-byte frame, untouched.
    spi.SetResponder([&](const cSPIMasterBase::sSPIConfig&, UBYTE* data, ULONG length) {
      if (length == 1) data[0] = c.mIdentity;
    });
    // Created before the driver, because the identity is read and traced inside the constructor.
    cTraceCapture traces;
    cUnitMicPreInputDriver driver(&spi, &mGPIO, ZMX_REAL_HW);
    auto transfers = spi.GetTransfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].mConfig.mChipSelect, SPI_CS_0);
    EXPECT_EQ(transfers[0].mConfig.mClockKHz, 1000);
    EXPECT_TRUE(transfers[0].mConfig.mReadOnly);
    EXPECT_FALSE(transfers[0].mConfig.mWriteOnly);
    EXPECT_EQ(driver.GetNumberOfSockets(), c.mSockets) << int(c.mIdentity);
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace)) << int(c.mIdentity);
    }
    EXPECT_EQ(driver.GetZMXUnitType(), c.mType) << int(c.mIdentity);
  }
  cTraceCapture traces;
  // A value outside the known types is not the real-hardware type either, so nothing is read; it
  // ends in the same twelve-socket fallback.
  cUnitMicPreInputDriver unknown(&mSPI, &mGPIO, eZMXUnitType(7));
  EXPECT_TRUE(traces.Contains("Unknown unit type"));
  EXPECT_TRUE(traces.Contains("Unknown Board ID"));
  EXPECT_EQ(unknown.GetNumberOfSockets(), 12);
  EXPECT_TRUE(mSPI.GetTransfers().empty()) << "a known unit type reads nothing";
}

// Setters on one thread, ticks on another: after the last tick the board holds the
// last setting of every socket.
TEST_F(InputStageTest, NoChangeIsLostBetweenSettersAndTheTickThread) {
  CreateDriver();
  StartUp();
  std::atomic<bool> done{false};
  // The setter thread writes these arrays and the main thread reads them after join(), so they
  // need no lock.
  GAIN last[12];
  bool lastPad[12];
  for (GAIN& g : last) g = 0;
  for (bool& p : lastPad) p = false;
  std::thread ticks([&] {
    while (!done.load()) mDriver->TickEvent();
  });
  std::thread setters([&] {
    for (int i = 0; i < 20000; ++i) {
      const int socket = i % 12;
      // The multiplier spreads the gains over 0 to 15360, which is the full 0 to 60 dB, so
      // successive settings of a socket rarely share a code.
      const GAIN gain = GAIN((i * 977) % 15361);
      mDriver->SetGain(UWORD(socket), gain);
      const bool pad = (i / 7) % 2 == 0;
      mDriver->SetPad(UWORD(socket), pad);
      last[socket] = gain;
      lastPad[socket] = pad;
    }
    done.store(true);
  });
  // The setters are joined first because the tick thread ends when they set done.
  setters.join();
  ticks.join();
  // The tick thread may have run its last tick just before the final settings, so one more tick
  // picks up what is still pending.
  mDriver->TickEvent();
  const std::vector<UBYTE> frame = LastFrame();
  for (int s = 0; s < 12; ++s) EXPECT_EQ(frame[CODE_POSITIONS[s]], CodeOf(last[s] / 256)) << "socket " << s;
  for (int s = 0; s < 12; ++s) {
    // Sockets 0 to 3 have their flags in frame byte 12, 4 to 7 in byte 7 and 8 to 11 in byte 2,
    // since the frame starts with the highest sockets.
    const UBYTE byte = frame[s < 4 ? 12 : (s < 8 ? 7 : 2)];
    EXPECT_EQ((byte >> (2 * (s % 4) + 1)) & 1, lastPad[s] ? 1 : 0) << "pad of socket " << s;
  }
  bool pending = true;
  UBYTE copy[15];
  mDriver->GetFrame(copy, pending);
  EXPECT_FALSE(pending);
}

TEST_F(InputStageTest, AnalogueInputDefaultsAndStorageAcrossARestart) {
  CreateDriver();
  cAnalogueInput* input = Input(3);
  ASSERT_NE(input, nullptr);
  EXPECT_STREQ(input->GetName(), "Unit Analogue Input, Number 04");
  EXPECT_NE(Handle("Unit Analogue Input, Number 12"), INVALID_HANDLE);
  EXPECT_EQ(Handle("Unit Analogue Input, Number 13"), INVALID_HANDLE);
  EXPECT_EQ(input->GetGain(), 6912);
  EXPECT_FALSE(input->GetPad());
  EXPECT_FALSE(input->GetPhantomPower());
  Send(input, 4098, Code(10240));
  Send(input, 4100, Byte(1));
  Send(input, 4099, Byte(1));
  // The driver owns the input objects and must be gone before the storage is reopened, so that the
  // new objects can take their values from nowhere but the storage.
  mDriver.reset();
  ReopenStorage();
  CreateDriver();
  input = Input(3);
  EXPECT_EQ(input->GetGain(), 10240);
  EXPECT_TRUE(input->GetPad());
  EXPECT_TRUE(input->GetPhantomPower());
  mDriver->TickEvent();
  EXPECT_EQ(LastFrame().at(10), CodeOf(40));  // socket 3
  EXPECT_EQ(LastFrame().at(12), 0xC0);        // socket 3: pad bit 7, phantom bit 6
}

// Method 4097 sets a gain and sends 4101 with the old gain minus the new one, so that a listener
// can make up for the change. Both are cut to whole decibels first: 27 to 30 dB gives 6912 - 7680
// = -768, and 27 to 27.5 dB gives none. Every case has its own socket and so starts from the 27 dB
// default.
TEST_F(InputStageTest, GainCompensationDeltas) {
  CreateDriver();
  struct sCase {
    const char* mName;
    int mSocket;
    UWORD mCode;
    GAIN mStored;
    int mDelta;  // 0: none sent
  } cases[] = {
      {"3 dB up", 0, GainToUWORD(7680), 7680, -768},
      {"fraction only", 1, GainToUWORD(7040), 7040, 0},
      {"off at 27 dB goes to 0 dB, not a wrapped delta", 2, 0, 0, 6912},
      {"65 dB is 60 dB", 3, GainToUWORD(16640), 15360, 6912 - 15360},
      {"down to 20 dB", 4, GainToUWORD(5120), 5120, 1792},
  };
  for (const sCase& c : cases) {
    Subscribe(Input(c.mSocket), 4101, Other());
    Subscribe(Input(c.mSocket), 4098, Other());
    // Counts are taken after subscribing and compared as differences, because the recorder keeps
    // the messages of the earlier cases.
    const size_t before = Other()->Received(4101).size();
    const size_t copies = Other()->Received(4098).size();
    Send(Input(c.mSocket), 4097, Word(c.mCode));
    EXPECT_EQ(Input(c.mSocket)->GetGain(), c.mStored) << c.mName;
    auto deltas = Other()->Received(4101);
    if (c.mDelta == 0) {
      EXPECT_EQ(deltas.size(), before) << c.mName;
    } else {
      ASSERT_EQ(deltas.size(), before + 1) << c.mName;
      EXPECT_EQ(SWORD(WordAt(deltas.back().mPayload, 0)), c.mDelta) << c.mName;
    }
    auto copy = Other()->Received(4098);
    ASSERT_EQ(copy.size(), copies + 1) << c.mName;
    EXPECT_EQ(WordAt(copy.back().mPayload, 0), GainToUWORD(c.mStored)) << c.mName << ": the copy carries the gain taken";
  }
}

// Method 4098 changes the gain without a delta but still becomes the point the next delta is
// measured from. 30 to 33 dB then gives -768; measured from the 27 dB default it would be -1536.
TEST_F(InputStageTest, GainWithoutCompensationMovesTheReference) {
  CreateDriver();
  cAnalogueInput* input = Input(0);
  Subscribe(input, 4097, Other());
  Subscribe(input, 4098, Other());
  Subscribe(input, 4101, Other());
  Subscribe(input, 4098);  // the sender gets no echo
  Send(input, 4098, Code(7680));
  EXPECT_EQ(Other()->Received(4097).size(), 1u);
  EXPECT_EQ(Other()->Received(4098).size(), 1u);
  EXPECT_TRUE(Other()->Received(4101).empty());
  EXPECT_TRUE(Received(4098).empty());
  Send(input, 4097, Code(8448));
  auto deltas = Other()->Received(4101);
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(SWORD(WordAt(deltas[0].mPayload, 0)), -768) << "measured from the 4098 gain";
}

// A pad change is hidden by a mute. The router trim goes to off in the first tick, the board is
// switched in the sixth, 100 ms later, and the trim returns in tick 26, another 400 ms on.
// Switching earlier or unmuting sooner would let the step of the pad be heard.
TEST_F(InputStageTest, PadChangeMutesSwitchesAndUnmutes) {
  CreateDriver();
  StartUp();
  Send(Input(2), 4100, Byte(1));
  std::vector<int> muteTicks;
  std::vector<int> unmuteTicks;
  std::vector<int> frameTicks;
  size_t trims = 0;
  ULONG frames = 0;
  for (int tick = 1; tick <= 30; ++tick) {
    UnitTick();
    auto log = TrimsOf(2);
    // Looks at just the trims added in this tick and sorts them by whether they carry the
    // coefficient of a gain that is off.
    for (size_t k = trims; k < log.size(); ++k) (log[k] == TrimCoefficient(GAIN_OFF) ? muteTicks : unmuteTicks).push_back(tick);
    trims = log.size();
    if (FrameCount() != frames) frameTicks.push_back(tick);
    frames = FrameCount();
  }
  EXPECT_EQ(muteTicks, std::vector<int>({1}));
  EXPECT_EQ(frameTicks, std::vector<int>({6}));
  EXPECT_EQ(unmuteTicks, std::vector<int>({26}));
  EXPECT_EQ(LastFrame().at(12), 0x20) << "socket 2 pad bit 5";
  // The sequence ends with the trim of the present gain, entry 27, and not with unity.
  EXPECT_EQ(TrimsOf(2).back(), TrimCoefficient(TrimOf(27)));
  auto pads = mAudioCore.Named("NewMicPrePad");
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].mIndex, 2);
  EXPECT_EQ(pads[0].mValue, 1);
}

TEST_F(InputStageTest, TwoPadChangesSixtyMillisecondsApartSwitchOnce) {
  CreateDriver();
  StartUp();
  Send(Input(7), 4100, Byte(1));
  // Three ticks of 20 ms leave the first change still in its mute, before its frame is due in the
  // sixth tick. The second change starts the wait again, so both reach the board in one frame.
  for (int k = 0; k < 3; ++k) UnitTick();
  Send(Input(7), 4099, Byte(1));
  std::vector<int> frameTicks;
  ULONG frames = FrameCount();
  for (int tick = 1; tick <= 30; ++tick) {
    UnitTick();
    if (FrameCount() != frames) frameTicks.push_back(tick);
    frames = FrameCount();
  }
  EXPECT_EQ(frameTicks, std::vector<int>({6})) << "the sixth tick after the second change";
  EXPECT_EQ(LastFrame().at(7), 0xC0) << "socket 7: pad and phantom power together";
  EXPECT_EQ(Input(7)->GetSequenceState(), ULONG(cAnalogueInput::SEQUENCE_IDLE));
}

TEST_F(InputStageTest, StatusBlocks) {
  CreateDriver();
  cAnalogueInput* input = Input(1);
  // A status block is the version 1, the gain as two bytes with the high one first, the pad and
  // the phantom power. 0x1B00 is 6912, the 27 dB default.
  EXPECT_EQ(Status(input), Bytes({1, 0x1B, 0x00, 0, 0}));
  cTraceCapture traces;
  Send(input, M_ALL_SET_CURRENT_STORE, Bytes({2, 0x28, 0x00, 1, 1}));
  EXPECT_TRUE(traces.Contains("Mismatched version numbers"));
  Send(input, M_ALL_SET_CURRENT_STORE, Bytes({1, 0x28, 0x00}));
  EXPECT_EQ(Status(input), Bytes({1, 0x1B, 0x00, 0, 0})) << "wrong version and short blocks change nothing";

  input->SetRecallFilter(true);
  Send(input, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 0x28, 0x00, 1, 1}));
  EXPECT_EQ(Status(input), Bytes({1, 0x1B, 0x00, 0, 0})) << "safe from a recall";
  Subscribe(input, 4101, Other());
  Send(input, M_ALL_SET_CURRENT_STORE, Bytes({1, 0x28, 0x00, 1, 1}));
  EXPECT_EQ(Status(input), Bytes({1, 0x28, 0x00, 1, 1})) << "method 10 applies regardless";
  EXPECT_TRUE(Other()->Received(4101).empty()) << "10 moves the reference without a delta";
  // Method 256 applies a block with compensation. The delta is 40 - 43 dB = -768, which also shows
  // that method 10 had moved the reference to 40 dB.
  Send(input, 256, Bytes({1, 0x2B, 0x00, 1, 1}));
  auto deltas = Other()->Received(4101);
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(SWORD(WordAt(deltas[0].mPayload, 0)), -768);
}

TEST_F(InputStageTest, ChangeTrackingAndRelativeUpdates) {
  CreateDriver();
  cAnalogueInput* input = Input(0);
  // With tracking on, an update request fails until a setting has changed since tracking began;
  // the pad change below is what makes the requests succeed.
  Send(input, M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  EXPECT_EQ(Request(input, M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Request(input, M_ALL_RELATIVE_UPDATE_CURRENT_STORE, Bytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0})).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_FAIL));
  Send(input, 4100, Byte(1));
  sRecordedMessage reply = Request(input, M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE);
  EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(reply.mPayload, Bytes({1, 0x1B, 0x00, 1, 0}));

  struct sCase {
    GAIN mOld;
    GAIN mNew;
    GAIN mExpected;
  } cases[] = {{5120, 7680, 6912 + 2560}, {15360, 0, 1280}, {0, 15360, 15360}, {7000, 7000, 6912}};
  // The reply is the stored gain plus the step from the first block to the second: 6912 + (7680 -
  // 5120) = 9472. It is limited to 1280 (5 dB) below and 15360 above, as the second and third
  // cases show. Pad and phantom power have no relative form and come back as stored, although they
  // differ between the blocks.
  for (const sCase& c : cases) {
    const UWORD o = UWORD(c.mOld);
    const UWORD n = UWORD(c.mNew);
    reply = Request(input, M_ALL_RELATIVE_UPDATE_CURRENT_STORE,
                    Bytes({1, o >> 8, o & 0xFF, 0, 0, 1, n >> 8, n & 0xFF, 1, 1}));
    ASSERT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_EQ(SWORD(WordAt(reply.mPayload, 1)), c.mExpected) << c.mOld << " -> " << c.mNew;
    EXPECT_EQ(reply.mPayload.at(3), 1) << "the stored pad";
    EXPECT_EQ(reply.mPayload.at(4), 0) << "the stored phantom power";
  }
  EXPECT_EQ(input->GetGain(), 6912) << "nothing is applied";
  cTraceCapture traces;
  const size_t before = Probe()->ReceivedCount();
  // Two whole blocks need ten bytes; seven are refused without a reply.
  Send(input, M_ALL_RELATIVE_UPDATE_CURRENT_STORE, Bytes({1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Probe()->ReceivedCount(), before) << "a short pair of blocks is dropped";
  EXPECT_EQ(traces.Count("status version 1 of 7 bytes refused"), 1);
}

TEST_F(InputStageTest, ResetAndMIDIRequests) {
  CreateDriver();
  cAnalogueInput* input = Input(5);
  for (VX_NET_DATA_SCALE m : {4097u, 4098u, 4099u, 4100u, 4101u}) Subscribe(input, m, Other());
  // A gain from MIDI is passed on to subscribers like any other, but it sends no delta and does
  // not move the compensation reference.
  mDriver->MIDISetGain(5, 10240);
  Drain();
  EXPECT_EQ(Other()->Received(4097).size(), 1u);
  EXPECT_EQ(Other()->Received(4098).size(), 1u);
  EXPECT_TRUE(Other()->Received(4101).empty()) << "no compensation delta from MIDI";
  EXPECT_EQ(mDriver->MIDIGetGain(5), 10240);
  mDriver->MIDISetPad(5, true);
  EXPECT_TRUE(mDriver->MIDIGetPad(5));
  EXPECT_EQ(input->GetSequenceState(), ULONG(cAnalogueInput::SEQUENCE_MUTING));
  EXPECT_TRUE(mAudioCore.Named("NewMicPrePad").empty()) << "a MIDI change is not sent back to MIDI";
  {
    cTraceCapture traces;
    // Port 12 is the first one past the twelve sockets; a getter traces it and answers with off
    // instead of using a missing object.
    EXPECT_EQ(mDriver->MIDIGetGain(12), GAIN_OFF);
    EXPECT_FALSE(mDriver->MIDIGetPhantomPower(12));
    EXPECT_TRUE(traces.Contains("Invalid Port Number 12"));
  }
  // A MIDI gain leaves the compensation reference; a user gain moves it.
  Send(input, 4097, Code(7680));
  auto deltas = Other()->Received(4101);
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(SWORD(WordAt(deltas[0].mPayload, 0)), -768) << "27 dB reference to 30 dB";
  // Restoring the defaults is compensated like a user's gain: back from 30 to 27 dB gives +768.
  Send(input, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(input->GetGain(), 6912);
  EXPECT_FALSE(input->GetPad());
  EXPECT_EQ(WordAt(Other()->Received(4097).back().mPayload, 0), GainToUWORD(6912));
  EXPECT_EQ(Other()->Received(4100).back().mPayload, Byte(0));
  deltas = Other()->Received(4101);
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_EQ(SWORD(WordAt(deltas[1].mPayload, 0)), 768);
}

// This input cannot be adjusted. A message carrying the fixed value is accepted silently, while
// any other value makes the object inform all subscribers of the fixed one. The sender is included
// because its own display would otherwise keep the refused value.
TEST_F(InputStageTest, ZeroDecibelMicPreAnswersWithItsFixedValues) {
  tOwned<cZerodBInput> owned(new cZerodBInput());
  cZerodBInput& zero = *owned;
  EXPECT_STREQ(zero.GetName(), "Zero dB Mic-Pre");
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    std::vector<UBYTE> mSent;
    std::vector<UBYTE> mFixed;
    bool mCorrected;
  } cases[] = {
      {4096, Word(0x9400), Word(0x9400), false}, {4096, Word(0x8000), Word(0x9400), true},
      {4097, Byte(0), Byte(0), false},           {4097, Byte(1), Byte(0), true},
      {4098, Byte(1), Byte(1), false},           {4098, Byte(0), Byte(1), true},
      {4099, Word(0x8000), Word(0x8000), false}, {4099, Word(0x9400), Word(0x8000), true},
      {4100, Word(0), Word(0), false},           {4100, Word(0x8000), Word(0), true},
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(SyncValue(&zero, c.mMethod), c.mFixed) << "sync of " << c.mMethod;
    Subscribe(&zero, c.mMethod, Probe());
    Subscribe(&zero, c.mMethod, Other());
    // Counted after subscribing, so that neither a message from the subscription nor one of an
    // earlier case with the same method is taken for a correction.
    const size_t mine = Received(c.mMethod).size();
    const size_t others = Other()->Received(c.mMethod).size();
    Send(&zero, c.mMethod, c.mSent);
    const size_t expected = c.mCorrected ? 1 : 0;
    ASSERT_EQ(Received(c.mMethod).size(), mine + expected) << c.mMethod;
    ASSERT_EQ(Other()->Received(c.mMethod).size(), others + expected) << c.mMethod;
    if (c.mCorrected) {
      EXPECT_EQ(Received(c.mMethod).back().mPayload, c.mFixed) << "the sender is corrected too";
      EXPECT_EQ(Other()->Received(c.mMethod).back().mPayload, c.mFixed);
    }
  }
  cTraceCapture traces;
  // The value of this method is two bytes long, so a single byte is dropped with a trace instead
  // of being read past its end.
  Send(&zero, 4096, Byte(0x94));
  EXPECT_TRUE(traces.Contains("dropped"));
}

}  // namespace
