// SPI transactions as command-2 and command-3 frames, their read-back, and the hardware
// GPIO identifiers on controller port pins.
#include <gtest/gtest.h>

#include "Support/VoskerLink.h"
#include "TraceCapture.h"
#include "USBSPIMaster.h"

namespace {

// Checks how SPI transactions and port-pin calls turn into frames on the board controller's link,
// first through static tables and then against a simulated board or a bare peer driven by the
// test. A transaction leaves as one command-2 frame with a ten-byte header, followed by command-3
// frames for data past 512 bytes, and its reply is copied back over the caller's buffer. Replies
// carry no tag, so they are matched to requests by order alone, and several tests leave one queued
// on purpose to show this.
typedef cSPIMasterBase::sSPIConfig tConfig;

// Leaves the other three flags off, so a frame's flag word shows just the clock divider and the
// write-only bit. At 48000 kHz the divider bits are 0 as well.
tConfig Config(eSPIChipSelect chipSelect, UWORD clockKHz, bool writeOnly, bool deferred = false) {
  return tConfig{false, false, clockKHz, false, writeOnly, deferred, chipSelect};
}

class USBSPIMaster : public cVoskerLinkFixture {};

TEST(USBSPIMasterTables, ChipSelectsDividersAndFlags) {
  const UBYTE pins[] = {58, 34, 15, 14, 9, 40, 83, 41, 18, 44, 95, 43, 10};
  for (ULONG cs = 0; cs < 13; ++cs) EXPECT_EQ(pins[cs], cUSBSPIMaster::TranslateSPI_CS(eSPIChipSelect(cs))) << cs;
  cTraceCapture traces;
  // One past the last entry falls back to the pin of chip select 0 and leaves a trace.
  EXPECT_EQ(58, cUSBSPIMaster::TranslateSPI_CS(eSPIChipSelect(13)));
  EXPECT_TRUE(traces.Contains("Undefined CS translation!"));

  // Clocks come in pairs around each limit: the limit itself keeps the faster step and one kHz
  // less moves on by 0x0400. So 3000 gives 0x1400 and 2999 gives 0x1800.
  const struct {
    UWORD mClock;
    UWORD mBits;
  } dividers[] = {{65535, 0x0000}, {48000, 0x0000}, {47999, 0x0400}, {32000, 0x0400}, {31999, 0x0800},
                  {16000, 0x0800}, {15999, 0x0C00}, {9600, 0x0C00},  {9599, 0x1000},  {4800, 0x1000},
                  {4799, 0x1400},  {3000, 0x1400},  {2999, 0x1800},  {2000, 0x1800},  {1999, 0x1C00},
                  {0, 0x1C00}};
  for (const auto& d : dividers) EXPECT_EQ(d.mBits, cUSBSPIMaster::ClockDividerBits(d.mClock)) << d.mClock;

  tConfig config{true, true, 3000, true, true, true, SPI_CS_1};
  EXPECT_EQ(0xC000 | 0x1400 | 0x0100, cUSBSPIMaster::SPIFlags(config));
  // Dropping these two takes away 0x8000 and 0x0100. The divider for 3000 kHz and 0x4000 must
  // stay.
  config.mModeA = false;
  config.mWriteOnly = false;
  EXPECT_EQ(0x4000 | 0x1400, cUSBSPIMaster::SPIFlags(config));
}

TEST_F(USBSPIMaster, LongTransactionsSplitInto512ByteParts) {
  StartBoard();
  cUSBSPIMaster master(mManager->mFile.get());
  // Frame lengths follow from the headers: 10 bytes for the start frame and 4 for a continuation.
  // A 1025-byte transaction splits into 512, 512 and 1, which gives 522, 516 and 5.
  const struct {
    ULONG mLength;
    std::vector<UWORD> mFrames;
  } cases[] = {{1, {11}}, {512, {522}}, {513, {522, 5}}, {1025, {522, 516, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLength);
    tBytes data(c.mLength, 0x5A);
    tConfig config = Config(SPI_CS_5, 48000, true);
    const ULONG from = Mark();
    master.SPITransaction(config, data.data(), ULONG(data.size()));
    const auto frames = WaitForFrames(from, c.mFrames.size());
    EXPECT_EQ(c.mFrames, Lengths(frames));
    ASSERT_FALSE(frames.empty());
    const ULONG n = c.mLength;
    // The header holds the frame length, command 2, the length of the whole transaction rather
    // than of this part, the pin and the flags, high bytes first. Pin 40 is chip select 5, and
    // 0x0100 is write-only.
    EXPECT_EQ((tBytes{UBYTE(c.mFrames[0] >> 8), UBYTE(c.mFrames[0]), 0x02, UBYTE(n >> 24), UBYTE(n >> 16),
                      UBYTE(n >> 8), UBYTE(n), 40, 0x01, 0x00, 0x5A}),
              Head(frames[0], 11));
    for (size_t i = 1; i < frames.size(); ++i)
      EXPECT_EQ((tBytes{UBYTE(c.mFrames[i] >> 8), UBYTE(c.mFrames[i]), 0x03, 0x00, 0x5A}), Head(frames[i], 5));
  }
}

TEST_F(USBSPIMaster, ReadBackReplacesTheStartOfTheBuffer) {
  StartBoard(R"({"boardId":7})");
  cUSBSPIMaster master(mManager->mFile.get());
  tConfig config = Config(SPI_CS_0, 1000, false);
  UBYTE id = 0;
  master.SPITransaction(config, &id, 1);
  EXPECT_EQ(7, id);
  // Write-only and deferred transactions read nothing now.
  tConfig writeOnly = Config(SPI_CS_0, 1000, true);
  master.SPITransaction(writeOnly, &id, 1);
  tConfig deferred = Config(SPI_CS_0, 1000, false, true);
  UBYTE later = 0;
  // Sends the request but leaves its reply queued on the link, so the buffer keeps its 0.
  master.SPITransaction(deferred, &later, 1);
  EXPECT_EQ(0, later);
  master.SPITransaction(config, &id, 1);  // the deferred reply comes first
  EXPECT_EQ(7, id);
  // Takes the one reply still queued, which belongs to the transaction before it. Both replies
  // carry the board id, so the swap does not change the value.
  master.SPIDeferredRead(deferred, &later, 1);
  EXPECT_EQ(7, later);
}

// The command port answers 4 bytes fewer than it was sent; fewer than 4 gives nothing.
TEST_F(USBSPIMaster, CommandPortReadBackLengths) {
  StartPeer();
  // The test plays the controller itself on this thread, so the version answer has to be waiting
  // before the manager is built.
  PeerWrite({'V', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1', '.', '3', 0});
  mManager.reset(new cUSBManager(DEVICE, "Version 1.3", mLock));
  // Discards what the manager sent while starting, so that later reads hold SPI frames alone.
  PeerRead();
  cUSBSPIMaster master(mManager->mFile.get());
  tConfig config = Config(SPI_CS_10, 48000, false);

  tBytes reply;
  for (int i = 0; i < 16; ++i) reply.push_back(UBYTE(0x10 + i));
  // Twenty bytes sent take 16 back, so this 17th byte must stay queued until the 600-byte
  // transaction below.
  reply.push_back(0xEE);  // the next reply
  PeerWrite(reply);
  tBytes data(20, 0);
  master.SPITransaction(config, data.data(), 20);
  EXPECT_EQ(tBytes(reply.begin(), reply.begin() + 16), tBytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(tBytes(4, 0), tBytes(data.begin() + 16, data.end()));
  EXPECT_EQ(size_t(30), PeerRead().size());

  tBytes tiny{1, 2, 3};
  master.SPIMultipartStartTransaction(config, tiny.data(), 3, 3);
  // With three bytes sent no reply is read. Had one been, the 0xEE would be taken here and the
  // buffer changed.
  EXPECT_EQ((tBytes{1, 2, 3}), tiny);
  EXPECT_EQ((tBytes{0, 13, 2, 0, 0, 0, 3, 95, 0, 0, 1, 2, 3}), PeerRead());

  // Longer than one part: only the start part is answered.
  PeerWrite(tBytes(507, 0x77));
  tBytes big(600, 0);
  master.SPITransaction(config, big.data(), ULONG(big.size()));
  // 508 bytes (512 less 4): the 0xEE still waiting, then 507 bytes of 0x77.
  EXPECT_EQ(0xEE, big[0]);
  EXPECT_EQ(0x77, big[507]);
  EXPECT_EQ(0, big[508]);
  // The 600 bytes go out as 512 and 88, with headers of 10 and 4 bytes.
  EXPECT_EQ(size_t(522 + 92), PeerRead().size());
}

TEST_F(USBSPIMaster, WithoutALinkNothingHappens) {
  cUSBSPIMaster master(nullptr);
  tConfig config = Config(SPI_CS_0, 1000, false);
  UBYTE data[2] = {0xAB, 0xCD};
  master.SPITransaction(config, data, 2);
  master.SPIDeferredRead(config, data, 2);
  EXPECT_EQ(0xAB, data[0]);
  EXPECT_EQ(0xCD, data[1]);
}

TEST_F(USBSPIMaster, HardwareGPIOOnControllerPins) {
  StartBoard(R"({"pinLevels":{"72":true}})");
  // Taken before the driver exists, because its constructor already writes the five pins.
  const ULONG from = mBoard->GetFrameCount() + 1;
  cUSBHWGPIODriver gpio(mManager.get());
  // Default states at construction: 1 off, 0 off, 2 on, 4 on, 3 on.
  const auto frames = WaitForFrames(from, 5);
  ASSERT_EQ(5u, frames.size());
  const tBytes expected[] = {{0, 5, 0x0B, 17, 0}, {0, 5, 0x0B, 73, 0}, {0, 5, 0x0B, 11, 1},
                             {0, 5, 0x0B, 77, 1}, {0, 5, 0x0B, 56, 1}};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], Head(frames[i], 5)) << i;

  const struct {
    eHWGPIOIdents mIdent;
    UBYTE mPin;
  } pins[] = {{HW_GPIO_0, 73},  {HW_GPIO_1, 17},  {HW_GPIO_2, 11},  {HW_GPIO_3, 56},
              {HW_GPIO_4, 77},  {HW_GPIO_16, 27}, {HW_GPIO_17, 32}, {HW_GPIO_18, 88},
              {HW_GPIO_19, 89}, {HW_GPIO_20, 90}, {HW_GPIO_21, 72}, {HW_GPIO_22, 76}};
  for (const auto& p : pins) {
    EXPECT_EQ(p.mPin, cUSBHWGPIODriver::GetGPIOFromIdent(p.mIdent));
    // Starts from an identifier that is not in the table, so a lookup that leaves it untouched
    // fails the comparison.
    eHWGPIOIdents back = HW_GPIO_7;
    EXPECT_TRUE(cUSBHWGPIODriver::GetIdentFromGPIO(p.mPin, back));
    EXPECT_EQ(p.mIdent, back);
  }
  cTraceCapture traces;
  EXPECT_EQ(0, cUSBHWGPIODriver::GetGPIOFromIdent(HW_GPIO_6));
  EXPECT_TRUE(traces.Contains("No GPIO with that Ident"));

  EXPECT_TRUE(gpio.GetGPIState(HW_GPIO_21));
  EXPECT_FALSE(gpio.GetGPIState(HW_GPIO_17));
  gpio.SetGPOState(HW_GPIO_16, true);
  EXPECT_TRUE(gpio.GetGPIState(HW_GPIO_16));  // the model reads back its driven pin
  EXPECT_TRUE(mBoard->GetPinLevel(27));
}

}  // namespace
