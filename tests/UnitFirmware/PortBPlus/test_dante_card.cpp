// The Dante option card against the simulated slot: the receive state machine, preamp
// frames one per tick, the card's messages, the bridge switch and the links to the
// preamps.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "FileLocations.h"
#include "ParameterObject.h"
#include "PortBPlus/PortBDante.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBSockets.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedOptionCardSlot.h"
#include "Support/AudioCoreFixture.h"
#include "TraceCapture.h"

namespace {

// Builds one card frame: "DNTE", a big-endian length, 0 1, then the payload, whose first four
// bytes are 0, the command, 0, 0 and whose data follows. By default the length counts those four
// bytes and the data, so Frame(3, {1, 2}) carries 6. A length passed in changes only the length
// field, not the bytes, so a test can send a frame whose length disagrees with its contents. Zeros
// pad the end to a multiple of 4 because the card is read four bytes at a time.
std::vector<UBYTE> Frame(UBYTE command, const std::vector<UBYTE>& data, int length = -1) {
  const size_t n = length < 0 ? 4 + data.size() : size_t(length);
  std::vector<UBYTE> bytes = {'D', 'N', 'T', 'E', UBYTE(n >> 8), UBYTE(n), 0, 1, 0, command, 0, 0};
  const size_t header = bytes.size();
  bytes.resize(header + data.size());
  std::copy(data.begin(), data.end(), bytes.begin() + header);
  while (bytes.size() % 4) bytes.push_back(0);
  return bytes;
}

struct sReceived {
  std::vector<sDanteSPIMessage> mMessages;
  cDanteFrameReceiver mReceiver;
};

// Hands over four bytes per call, which is one read of the card. A tail shorter than four bytes is
// not fed; the padding in Frame keeps that from happening. Receiver state and messages both live
// in r, so several feeds act as one continuous stream.
void Feed(sReceived& r, const std::vector<UBYTE>& bytes) {
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) r.mReceiver.Receive(&bytes[i], r.mMessages);
}

TEST(DanteFrameReceiver, ByteStreams) {
  std::vector<UBYTE> data125(130);
  // Byte i holds i + 1, so the last of the 125 bytes kept must read 125 and a shift by one
  // position would show.
  for (size_t i = 0; i < data125.size(); ++i) data125[i] = UBYTE(i + 1);
  std::vector<UBYTE> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<UBYTE> afterJunk = junk;
  const std::vector<UBYTE> version = Frame(3, {1, 2});
  afterJunk.insert(afterJunk.end(), version.begin(), version.end());
  // Cut into reads this is 0 0 D N and T E 0 0. Neither read starts with the whole header, so both
  // count as failures and no message comes out.
  std::vector<UBYTE> split = {0, 0, 'D', 'N', 'T', 'E', 0, 0};
  // The length ends inside a read: the rest of that read is dropped, the next frame is read.
  std::vector<UBYTE> shortThenNext = {'D', 'N', 'T', 'E', 0, 5, 0, 1, 0, 3, 0, 0, 9, 0xAA, 0xBB, 0xCC};
  shortThenNext.insert(shortThenNext.end(), version.begin(), version.end());
  struct sCase {
    const char* mWhat;
    std::vector<UBYTE> mBytes;
    // Messages expected in total; the command and data count below describe the last of them.
    size_t mMessages;
    UBYTE mCommand;
    UBYTE mDataCount;
    // Reads without a header since the last one found: the two junk reads bring the count to 2,
    // and the version frame behind them takes it back to 0.
    UWORD mFailures;
  };
  const sCase cases[] = {
      {"version", version, 1, 3, 2, 0},
      {"junk before the header, counted then cleared", afterJunk, 1, 3, 2, 0},
      {"header split across reads is no header", split, 0, 0, 0, 2},
      {"over-long payload keeps 125 data bytes", Frame(7, data125), 1, 7, 125, 0},
      {"bytes beyond the length dropped", shortThenNext, 2, 3, 2, 0},
      {"length 1: no command byte", Frame(0, {}, 1), 1, 0, 0, 0},
  };
  for (const sCase& c : cases) {
    sReceived r;
    Feed(r, c.mBytes);
    ASSERT_EQ(r.mMessages.size(), c.mMessages) << c.mWhat;
    EXPECT_EQ(r.mReceiver.GetFailureCount(), c.mFailures) << c.mWhat;
    // Calling back() on an empty vector is undefined, so the case without a message ends here.
    if (c.mMessages == 0) continue;
    const sDanteSPIMessage& m = r.mMessages.back();
    EXPECT_EQ(m.mCommand, c.mCommand) << c.mWhat;
    EXPECT_EQ(m.mDataCount, c.mDataCount) << c.mWhat;
  }
  // Data from payload byte 4, in order; the first message of the split case has one.
  sReceived r;
  Feed(r, shortThenNext);
  // Length 5 is the four leading payload bytes plus one byte of data, so the 9 is kept and 0xAA,
  // 0xBB and 0xCC from the same read are not.
  EXPECT_EQ(r.mMessages[0].mDataCount, 1);
  EXPECT_EQ(r.mMessages[0].mData[0], 9);
  Feed(r, Frame(7, data125));
  EXPECT_EQ(r.mMessages.back().mData[124], 125);
}

TEST(DanteFrameReceiver, HundredReadsWithoutHeaderGiveTheCardUp) {
  cTraceCapture capture;
  sReceived r;
  // 99 reads stay one short of the limit and the next feed is the hundredth. The last feed adds
  // another hundred reads; the failure is already set by then, so it is traced once and not again.
  Feed(r, std::vector<UBYTE>(4 * 99, 0));
  EXPECT_FALSE(r.mReceiver.HasFailed());
  Feed(r, std::vector<UBYTE>(4, 0));
  EXPECT_TRUE(r.mReceiver.HasFailed());
  Feed(r, std::vector<UBYTE>(400, 0));
  EXPECT_EQ(capture.Count("Dante Failure Detected!"), 1);
}

// A preamp as the unit has it: gain 4097, phantom power 4099, pad 4100.
const sParameterRow PREAMP_ROWS[] = {
    ParameterRow(4097, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(4099, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(4100, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable PREAMP_TABLE(PREAMP_ROWS);
// A parameter object that stores whatever it is sent, without a range check, and has the change
// informed. The values are public so that a test can compare them directly with what the links
// delivered.
class cFakePreamp : public cParameterObject {
public:
  cFakePreamp(const char* name, UWORD gain, bool phantom, bool pad)
      : cParameterObject(name, 5, PREAMP_TABLE), mGain(gain), mPhantom(phantom), mPad(pad) {}
  UWORD mGain;
  bool mPhantom;
  bool mPad;

protected:
  eSetResult SetParameter(const sParameter& p, const sParameterValue& v, cVIDurMessage&, eParameterOrigin) override {
    if (p.mMethod == 4097) mGain = v.Word();
    if (p.mMethod == 4099) mPhantom = v.Flag();
    if (p.mMethod == 4100) mPad = v.Flag();
    return PARAMETER_INFORM;
  }
  bool GetParameter(const sParameter& p, cVIDurMessage& value) const override {
    // The table has three rows, so a method that is neither the gain nor phantom power is the pad.
    if (p.mMethod == 4097)
      nParameterValue::SetUWORD(value, mGain);
    else
      nParameterValue::SetFlag(value, p.mMethod == 4099 ? mPhantom : mPad);
    return true;
  }
};

class DanteCardTest : public ::testing::Test, public cRouterAndStorage {
protected:
  DanteCardTest() {
    // One slot object answers on all three chip selects, so identifier, control writes and image
    // transfer act on the same simulated card.
    for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, &mSlot);
  }
  void TearDown() override {
    // The manager was given a plain pointer to mTypes, so it has to go first. Releasing both here
    // rather than in the member destructors keeps the syscall lock held while they are destroyed.
    cSyscallLocker lock;
    mManager.reset();
    mTypes.reset();
  }
  void Start(UBYTE cardId = cPortBPlusManager::CARD_DANTE_128, bool loaderFails = false) {
    sSimulatedOptionCardSettings settings;
    settings.mCardId = cardId;
    settings.mLoaderFails = loaderFails;
    mSlot.Configure(settings);
    cSyscallLocker lock;
    // The old manager is destroyed before the next is built. With reset(new ...) alone the new one
    // would be constructed while the old one still existed, and both would use the same slot.
    mManager.reset();
    // Socket types are made at the first Start and kept by later ones, so only the manager and its
    // card are rebuilt.
    if (!mTypes) mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &mSwitch));
    if (mManager->GetDriver()) mManager->CreateNetObjects(*mStorage);
  }
  // The cast is unchecked: it holds only after a Start with an identifier that yields the Dante
  // driver.
  cPortBPlusDante& Driver() { return *static_cast<cPortBPlusDante*>(mManager->GetDriver()); }
  cPortBPlusDanteNetObject* Dante() { return Driver().GetDanteObject(); }
  // One 20 ms tick: the card side, then the syscall side.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      // The order matters. TickEvent reads the card and queues its messages, and RouterTick then
      // handles them, so a message waiting in the slot takes effect within one Tick.
      mManager->TickEvent();
      RouterTick();
    }
  }
  // Ticks until the start-up frames are out (bounded).
  void Settle() {
    // A tick that adds no frame ends the loop, and 200 ticks end it in any case. With no frame in
    // the slot yet it does not tick at all.
    for (int k = 0; k < 200 && !mSlot.GetDanteFrames().empty(); ++k) {
      const size_t before = mSlot.GetDanteFrames().size();
      Tick();
      if (mSlot.GetDanteFrames().size() == before) break;
    }
  }
  // Gives the sequence number after the last logged transfer, or 0 for an empty log. Reading the
  // log from this number later shows only what happened in between.
  ULONG NextSequence() {
    const auto log = mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 4096);
    return log.empty() ? 0 : log.back().mSequence + 1;
  }
  // Control register writes since from.
  std::vector<UBYTE> ControlWrites(ULONG from) {
    std::vector<UBYTE> writes;
    // Flag 8 marks a write-only transfer. Testing it together with the size of one byte leaves out
    // the reads that share this chip select.
    for (const sSimulatedSPILogEntry& e : mSPI.GetLog(SPI_CS_6, from, 4096))
      if (e.mRequest.mOut.size() == 1 && (e.mRequest.mFlags & 8)) writes.push_back(e.mRequest.mOut[0]);
    return writes;
  }
  size_t Frames() { return mSlot.GetDanteFrames().size(); }

  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  cSimulatedOptionCardSlot mSlot;
  cEthernetSwitchSetup mSwitch;
  tOwned<cPortBSocketType> mTypes;
  tOwned<cPortBPlusManager> mManager;
};

TEST_F(DanteCardTest, CardTableImagesAndFailedLoad) {
  struct sCase {
    UBYTE mCardId;
    UBYTE mChannels;
    ULONG mImage;
  };
  // The image does not decide the channel count: 0x24 and 0x25 both load 464196 bytes but give 64
  // and 128 channels.
  const sCase cases[] = {{0x15, 64, 1034646}, {0x16, 32, 1034646}, {0x24, 64, 464196},
                         {0x25, 128, 464196}, {0x26, 64, 464196},  {0x27, 32, 464196}};
  for (const sCase& c : cases) {
    Start(c.mCardId);
    ASSERT_NE(mManager->GetDriver(), nullptr) << int(c.mCardId);
    EXPECT_EQ(Dante()->GetChannels(), c.mChannels) << int(c.mCardId);
    EXPECT_EQ(mSlot.GetState().mImageBytes, c.mImage) << int(c.mCardId);
    EXPECT_TRUE(mSlot.GetState().mDone) << int(c.mCardId);
    EXPECT_EQ(mManager->GetHardwareFailure(), 0u);
    EXPECT_EQ(mManager->GetNetObject(), nullptr) << "no part in scenes";
  }
  {
    cTraceCapture capture;
    Start(0x25, true);
    EXPECT_TRUE(capture.Contains("FPGA Programming failed"));
    EXPECT_EQ(mManager->GetHardwareFailure(), cOptionCardDriverBase::FPGA_FAILURE);
  }
  // An identifier the table does not know: no image, 128 channels.
  cTraceCapture capture;
  // The driver below is built without Start, so the lock is taken by hand. It is declared before
  // the driver, which is therefore also destroyed under the lock.
  cSyscallLocker lock;
  // Taken before the constructor runs, so the single 0x99 is the constructor's own write.
  // SetupCard must leave this list as it is.
  const ULONG from = NextSequence();
  cPortBPlusDante unknown(&mSPI, SPI_CS_6, SPI_CS_7, &mSwitch, nullptr, 0x30);
  EXPECT_EQ(ControlWrites(from), std::vector<UBYTE>{0x99});
  unknown.SetupCard();
  EXPECT_EQ(capture.Count("Unknown card Id = 0x30"), 1);
  EXPECT_EQ(ControlWrites(from), std::vector<UBYTE>{0x99}) << "nothing programmed";
  // The manager of the last Start goes, with the objects it owns, before the second driver creates
  // its own.
  mManager.reset();
  unknown.CreateNetObjects(*mStorage);
  // Both SetupCard and CreateNetObjects look the identifier up, so it is traced twice.
  EXPECT_EQ(capture.Count("Unknown card Id = 0x30"), 2);
  EXPECT_EQ(unknown.GetDanteObject()->GetChannels(), 128);
}

TEST_F(DanteCardTest, ClientGainGivesOneFrameOnTheNextTick) {
  Start();
  Settle();
  const size_t before = Frames();
  Subscribe(Dante(), 4102, Other());
  // Method 4102 is 4097 + 5, the gain of channel 5 counted from 0; 0x8500 is the gain before
  // anyone sets it.
  EXPECT_EQ(SyncValue(Dante(), 4102), Word(0x8500));
  Send(Dante(), 4102, Word(0x9A3C));
  EXPECT_EQ(Other()->Received(4102).back().mPayload, Word(0x9A3C));
  EXPECT_EQ(Frames(), before) << "nothing before the tick";
  const ULONG from = NextSequence();
  Tick();
  ASSERT_EQ(Frames(), before + 1);
  // Length 8 is four leading payload bytes plus four of data: channel 5, the gain 0x9A3C with its
  // low byte first, and the flags.
  const std::vector<UBYTE> expected = {'D', 'N', 'T', 'E', 0, 8, 0, 1, 0, 0, 0, 0, 5, 0x3C, 0x9A, 0};
  EXPECT_EQ(mSlot.GetDanteFrames().back(), expected);
  // 0x19 enters transfer mode and 0x99 leaves it; the two differ only in bit 7.
  EXPECT_EQ(ControlWrites(from), (std::vector<UBYTE>{0x19, 0x99}));
  for (const sSimulatedSPILogEntry& e : mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, from, 64))
    EXPECT_EQ(e.mRequest.mClockKHz, 3000);
  Tick();
  EXPECT_EQ(Frames(), before + 1);

  // Pad and phantom power go in the flags; two channels changed in one tick go out on
  // successive ticks, lowest first.
  Send(Dante(), 4353 + 9, Byte(1));
  // Methods come in blocks of 128 channels: gain from 4097, pad from 4225, phantom power from
  // 4353. Channel 9 was changed first, yet channel 3 must go out first.
  Send(Dante(), 4225 + 3, Byte(1));
  Tick();
  Tick();
  Tick();
  const auto frames = mSlot.GetDanteFrames();
  // One frame came from the gain and two from these changes, so the third tick sent nothing.
  ASSERT_EQ(frames.size(), before + 3);
  EXPECT_EQ(frames[before + 1][12], 3);
  EXPECT_EQ(frames[before + 1][15], 1);
  EXPECT_EQ(frames[before + 2][12], 9);
  EXPECT_EQ(frames[before + 2][15], 2);
  // Channel 9 never had its gain set, so its frame carries the starting 0x8500, low byte first.
  EXPECT_EQ(frames[before + 2][13], 0x00);
  EXPECT_EQ(frames[before + 2][14], 0x85);
}

TEST_F(DanteCardTest, EighthSendStaysInTransferModeForOneTick) {
  Start();
  Settle();
  // The loop below names the eighth send by its index, which works only if the count starts at 0.
  ASSERT_EQ(Driver().GetSendCount(), 0);
  // Ten different channels give each of the ten ticks exactly one frame to send. Repeated changes
  // to one channel would not.
  for (int k = 0; k < 10; ++k) Send(Dante(), VX_NET_DATA_SCALE(4097 + k), Word(UWORD(0x8000 + k)));
  std::vector<std::vector<UBYTE>> perTick;
  for (int k = 0; k < 10; ++k) {
    const ULONG from = NextSequence();
    Tick();
    perTick.push_back(ControlWrites(from));
  }
  for (int k = 0; k < 10; ++k) {
    std::vector<UBYTE> expected = {0x19, 0x99};
    // The eighth send enters transfer mode and does not leave it. The ninth finds the mode set and
    // writes only 0x99, and the tenth has both writes again.
    if (k == 7) expected = {0x19};
    if (k == 8) expected = {0x99};  // already in transfer mode: only the leaving write
    EXPECT_EQ(perTick[size_t(k)], expected) << "send " << k + 1;
  }
  EXPECT_EQ(Driver().GetSendCount(), 10);
}

TEST_F(DanteCardTest, CardMessages) {
  Start(0x25);
  Settle();
  Subscribe(Dante(), 4097 + 6);
  Subscribe(Dante(), 4225 + 6);
  Subscribe(Dante(), 4353 + 6);
  Subscribe(Dante(), 4096);
  Subscribe(mTypes.get(), 4096 + 10);

  // Preamp status: only the fields that differ are informed; nothing goes back to the card.
  mSlot.QueueDanteMessage(1, {6, 0x85, 0x00, 0x01});
  // The message names channel 6, gain 0x8500 with its high byte first, and flags 1. The gain
  // equals the stored one and bit 1 is clear, so only the pad changes.
  Tick();
  EXPECT_TRUE(Received(4097 + 6).empty());
  EXPECT_TRUE(Received(4353 + 6).empty());
  ASSERT_EQ(Received(4225 + 6).size(), 1u);
  EXPECT_EQ(Received(4225 + 6).back().mPayload, Byte(1));
  // A change that came from the card is not marked for sending, otherwise it would be echoed back.
  EXPECT_FALSE(Dante()->IsChanged(6));
  mSlot.QueueDanteMessage(1, {6, 0x90, 0x10, 0x03});
  Tick();
  // Flags 3 add phantom power to a pad that was already on, so the pad is not informed a second
  // time.
  EXPECT_EQ(Received(4097 + 6).back().mPayload, Word(0x9010));
  EXPECT_EQ(Received(4353 + 6).back().mPayload, Byte(1));
  EXPECT_EQ(Received(4225 + 6).size(), 1u);
  const size_t frames = Frames();
  Tick(2);
  EXPECT_EQ(Frames(), frames);

  // Channel status to the socket types, only the changes.
  std::vector<UBYTE> status(16, 0);
  // One bit per channel, lowest bit first: byte 1, bit 2 is 8 + 2 = 10. Sixteen bytes cover 128
  // channels.
  status[1] = 0x04;  // channel 10
  mSlot.QueueDanteMessage(2, status);
  Tick();
  EXPECT_EQ(mTypes->GetInputSocketType(10), INPUT_SOCKET_MIC_PRE);
  EXPECT_EQ(mTypes->GetInputSocketType(11), INPUT_SOCKET_NONE);
  EXPECT_EQ(Received(4096 + 10).size(), 1u);
  mSlot.QueueDanteMessage(2, status);
  Tick();
  EXPECT_EQ(Received(4096 + 10).size(), 1u);
  mSlot.QueueDanteMessage(2, std::vector<UBYTE>(16, 0));
  Tick();
  EXPECT_EQ(mTypes->GetInputSocketType(10), INPUT_SOCKET_NONE);

  // Version.
  EXPECT_STREQ(Dante()->GetVersionText(), "Version Unknown");
  mSlot.QueueDanteMessage(3, {4, 17});
  Tick();
  EXPECT_EQ(Received(4096).back().Text(), "UF V4.17");
  // The sync reply carries the terminating zero as well, nine bytes for eight characters.
  EXPECT_EQ(SyncValue(Dante(), 4096), tBytes({'U', 'F', ' ', 'V', '4', '.', '1', '7', 0}));

  // Echo, unknown commands and messages too short for their command or out of range.
  struct sCase {
    UBYTE mCommand;
    std::vector<UBYTE> mData;
    int mLength;
    const char* mTrace;
  };
  // Preamp status needs four data bytes and a channel from 0 to 127, channel status needs 16 bytes
  // and the version two. Each dropped case misses one of these, such as 15 status bytes. The last
  // frame's length of 1 ends before its command byte.
  const sCase cases[] = {
      {0, {}, -1, "Set Micpre Rx'd!"},
      {9, {}, -1, "Unknown DanteSPIMessage.mCommand = 9"},
      {1, {6, 0x70, 0x00}, -1, "dropped"},
      {1, {128, 0x70, 0x00, 0}, -1, "dropped"},
      {1, {255, 0x70, 0x00, 0}, -1, "dropped"},
      {2, std::vector<UBYTE>(15, 0xFF), -1, "dropped"},
      {3, {7}, -1, "dropped"},
      {3, {}, 1, "dropped"},
  };
  for (const sCase& c : cases) {
    cTraceCapture capture;
    mSlot.QueueDanteBytes(Frame(c.mCommand, c.mData, c.mLength));
    Tick();
    EXPECT_TRUE(capture.Contains(c.mTrace)) << int(c.mCommand) << " " << c.mData.size();
  }
  // None of the refused messages left a trace in the state. Had the 15 bytes of 0xFF been used,
  // input 0 would now have a type.
  EXPECT_EQ(Dante()->GetPreamp(6).mGain, 0x9010);
  EXPECT_EQ(mTypes->GetInputSocketType(0), INPUT_SOCKET_NONE);
  EXPECT_STREQ(Dante()->GetVersionText(), "UF V4.17");
}

TEST_F(DanteCardTest, ReadsAreBoundedPerTickAndAStuckCardIsGivenUp) {
  Start();
  Settle();
  // 40 messages of 3 reads each: 64 reads per tick, the rest on the next.
  for (int k = 0; k < 40; ++k) mSlot.QueueDanteMessage(0, {});
  cTraceCapture capture;
  // TickEvent is called without RouterTick, so the messages are read but not yet handled. 40
  // messages are 480 bytes, 64 reads take 256 and 224 are left, which the next tick finishes in 56
  // reads.
  mManager->TickEvent();
  EXPECT_EQ(mSlot.GetDanteBytesLeft(), size_t(40 * 12 - 64 * 4));
  mManager->TickEvent();
  EXPECT_EQ(mSlot.GetDanteBytesLeft(), 0u);
  RouterTick();
  EXPECT_EQ(capture.Count("Set Micpre Rx'd!"), 40);

  // A card that reports data for ever and sends no header.
  mSlot.SetDanteStuck(true);
  mManager->TickEvent();
  EXPECT_FALSE(Driver().HasFailed()) << "64 reads so far";
  // The limit is 100 reads without a header. The first tick used 64, so the second reaches it
  // after 36 more.
  mManager->TickEvent();
  EXPECT_TRUE(Driver().HasFailed());
  EXPECT_EQ(capture.Count("Dante Failure Detected!"), 1);
  // This would normally put a frame on the next tick. After the failure the driver makes no
  // transfer at all, neither frames nor reads.
  Send(Dante(), 4097, Word(0x9000));
  const ULONG from = NextSequence();
  Tick(3);
  EXPECT_TRUE(mSPI.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, from, 16).empty()) << "silent until restart";
}

TEST_F(DanteCardTest, ReceiveQueueIsCapped) {
  Start();
  Settle();
  const size_t messages = cPortBPlusDante::QUEUE_LIMIT + 100;
  for (size_t k = 0; k < messages; ++k) mSlot.QueueDanteMessage(0, {});
  cTraceCapture capture;
  // RouterTick is left out on purpose so that nothing empties the queue. The card is still read to
  // its end when the queue is full; the messages beyond the limit are discarded and traced once.
  for (int k = 0; k < 200 && mSlot.GetDanteBytesLeft() > 0; ++k) mManager->TickEvent();
  EXPECT_EQ(mSlot.GetDanteBytesLeft(), 0u);
  EXPECT_EQ(capture.Count("Dante receive queue full"), 1);
  EXPECT_EQ(Driver().TakeMessages().size(), cPortBPlusDante::QUEUE_LIMIT);
  // Taking the messages hands over the queue and leaves it empty.
  EXPECT_TRUE(Driver().TakeMessages().empty());
}

TEST_F(DanteCardTest, BridgeSwitchIsAppliedStoredAndKeptAcrossARestart) {
  const QString path = cFileLocations::PortBNetworkBridgeFilePath();
  Start();
  EXPECT_FALSE(mSwitch.GetPortEnabledState());
  Subscribe(Dante(), 4481, Other());
  Send(Dante(), 4481, Byte(1));
  EXPECT_TRUE(mSwitch.GetPortEnabledState());
  EXPECT_EQ(ReadAll(path), QByteArray("Bridged"));
  EXPECT_EQ(Other()->Received(4481).back().mPayload, Byte(1));
  // Scenes do not touch it; the version is read only.
  Send(Dante(), M_ALL_SET_CURRENT_STORE, Byte(0));
  Send(Dante(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Byte(0));
  Send(Dante(), 4096, tBytes({'x', 0}));
  // The version and the scene methods were sent 0 or other text; the bridge must still read 1.
  EXPECT_EQ(SyncValue(Dante(), 4481), Byte(1));
  EXPECT_STREQ(Dante()->GetVersionText(), "Version Unknown");

  // A new switch object starts without the setting, so the enabled port below can only come from
  // the stored file.
  cEthernetSwitchSetup fresh;
  {
    cSyscallLocker lock;
    mManager.reset();
    mManager.reset(new cPortBPlusManager(&mGPIO, &mSPI, SPI_CS_5, SPI_CS_6, SPI_CS_7, mTypes.get(), &fresh));
    mManager->CreateNetObjects(*mStorage);
  }
  EXPECT_TRUE(fresh.GetPortEnabledState());
  EXPECT_TRUE(Dante()->GetBridged());
}

TEST_F(DanteCardTest, PreampsAreTheSyncSourceOfTheLinks) {
  // The names follow the format given to the Dante object, numbered from 01, so this one pairs
  // with channel 0. The two preamps hold opposite flags and gains other than 0x8500, so a swapped
  // link or a value taken from the card would show.
  tOwned<cFakePreamp> first(new cFakePreamp("Port B Analogue Input, Number 01", 0x9400, true, false));
  tOwned<cFakePreamp> second(new cFakePreamp("Port B Analogue Input, Number 02", 0x8800, false, true));
  tOwned<cPortBPlusDanteNetObject> dante;
  {
    cSyscallLocker lock;
    dante.reset(new cPortBPlusDanteNetObject("Port B Dante", nullptr, nullptr,
                                             cPortBPlusDanteNetObject::PREAMP_NAME_FORMAT, nullptr, 2));
  }
  RunBuilder();
  // The unit's preamps keep their settings and the card gets them.
  EXPECT_EQ(first->mGain, 0x9400);
  EXPECT_TRUE(first->mPhantom);
  EXPECT_TRUE(second->mPad);
  EXPECT_EQ(dante->GetPreamp(0).mGain, 0x9400);
  EXPECT_TRUE(dante->GetPreamp(0).mPhantom);
  EXPECT_FALSE(dante->GetPreamp(0).mPad);
  EXPECT_EQ(dante->GetPreamp(1).mGain, 0x8800);
  EXPECT_TRUE(dante->GetPreamp(1).mPad);
  // Taking over the preamp values marks both channels, so the card would be sent them on later
  // ticks.
  EXPECT_TRUE(dante->IsChanged(0));
  EXPECT_TRUE(dante->IsChanged(1));
  EXPECT_FALSE(dante->IsChanged(2));
  // Both ways: the preamp control reaches the card, a client on the card reaches the preamp.
  Send(first.get(), 4100, Byte(1));
  EXPECT_TRUE(dante->GetPreamp(0).mPad);
  // 4098 is the gain of channel 1 and so reaches the second preamp; 4354 below is the phantom
  // power of the same channel.
  Send(dante.get(), 4098, Word(0x9100));
  EXPECT_EQ(second->mGain, 0x9100);
  Send(dante.get(), 4354, Byte(1));
  EXPECT_TRUE(second->mPhantom);
}

}  // namespace
