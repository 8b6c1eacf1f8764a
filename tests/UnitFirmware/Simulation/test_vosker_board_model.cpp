// The 64-channel board controller model: frames over the socket pair behind
// "/dev/vx_mix_rack", replies without header in request order, SPI transactions to the
// controller's own device models.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>

#include "Board/HardwareDevice.h"
#include "PlaceholderData.h"
#include "Simulation/SimulatedSystemClock.h"
#include "Simulation/SimulatedVoskerBoard.h"
#include "TraceCapture.h"

namespace {

typedef std::vector<UBYTE> tBytes;

class VoskerBoardModel : public ::testing::Test {
protected:
  void SetUp() override { Start(sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1)); }
  void TearDown() override { Stop(); }

  void Start(const sSimulatedBoardProfile& profile) {
    mModel.reset(new cSimulatedVoskerBoard(profile, &mRecord, &mSPI, mRoot.path() + "/"));
    ASSERT_TRUE(mModel->Open());
    mLink = OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR);
  }
  void Stop() {
    if (mLink >= 0) ::close(mLink);
    mLink = -1;
    if (mModel) mModel->Close();
    mModel.reset();
  }

  // A frame: its length, then the command and payload.
  static tBytes Frame(UBYTE command, const tBytes& payload = {}) {
    const size_t length = payload.size() + 3;
    tBytes frame;
    frame.reserve(length);
    frame.insert(frame.end(), {UBYTE(length >> 8), UBYTE(length), command});
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
  }
  // Command 2: total length, pin, flags, data.
  static tBytes SPIStart(UBYTE pin, UWORD flags, const tBytes& data, ULONG total = 0) {
    if (total == 0) total = ULONG(data.size());
    tBytes payload{UBYTE(total >> 24), UBYTE(total >> 16), UBYTE(total >> 8), UBYTE(total), pin, UBYTE(flags >> 8),
                   UBYTE(flags)};
    payload.insert(payload.end(), data.begin(), data.end());
    return Frame(2, payload);
  }
  static tBytes SPIPart(const tBytes& data) {
    tBytes payload{0};
    payload.insert(payload.end(), data.begin(), data.end());
    return Frame(3, payload);
  }
  void Send(const tBytes& bytes) { ASSERT_EQ(ssize_t(bytes.size()), ::write(mLink, bytes.data(), bytes.size())); }
  tBytes Read(size_t count, int timeoutMs = 5000) {
    tBytes got;
    while (got.size() < count) {
      pollfd fd{mLink, POLLIN, 0};
      if (::poll(&fd, 1, timeoutMs) <= 0) break;
      UBYTE buffer[4096];
      const ssize_t n = ::read(mLink, buffer, std::min(sizeof(buffer), count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  bool Silent(int ms = 100) {
    pollfd fd{mLink, POLLIN, 0};
    return ::poll(&fd, 1, ms) == 0;
  }
  tBytes Ask(const tBytes& frame, size_t replyLength) {
    Send(frame);
    return Read(replyLength);
  }
  // Replies come in request order: once the PLL answer is in, every earlier frame was handled.
  void Barrier() { ASSERT_EQ(tBytes{3}, Ask(Frame(0x0E), 1)); }

  QTemporaryDir mRoot;
  cSimulatedDSPRecord mRecord{64, 64, 64};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedVoskerBoard> mModel;
  int mLink = -1;
};

TEST_F(VoskerBoardModel, LinkCommandsAnswerInOrder) {
  ASSERT_GE(mLink, 0);
  EXPECT_EQ(0u, nHardwareDevice::RealOpenCount());
  const struct {
    const char* mName;
    tBytes mRequest;
    tBytes mReply;
  } cases[] = {
      {"version", {0x00, 0x03, 0x01}, {'V', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1', '.', '3', 0}},
      {"supply pin 72 high", {0x00, 0x04, 0x0A, 72}, {1}},
      {"pin 73 low", {0x00, 0x04, 0x0A, 73}, {0}},
      {"PLL", {0x00, 0x03, 0x0E}, {3}},
      {"MAC, last byte first", {0x00, 0x03, 0x14}, {0x01, 0x00, 0x58, 0x4D, 0x5A, 0x02}},
      {"pin 0x11 driven high (no flow control eats it)", {0x00, 0x05, 0x0B, 0x11, 1}, {}},
      {"pin 0x13 driven high", {0x00, 0x05, 0x0B, 0x13, 1}, {}},
      {"pin 0x11 reads back", {0x00, 0x04, 0x0A, 0x11}, {1}},
      {"LED colour", {0x00, 0x06, 0x0D, 1, 2, 3}, {}},
      {"master clock", {0x00, 0x04, 0x10, 1}, {}},
      {"unknown command: no reply", {0x00, 0x04, 0x03 + 0x60, 0x03}, {}},
      {"short pin read: no reply", {0x00, 0x03, 0x0A}, {}},
      {"pin 0x13 reads back", {0x00, 0x04, 0x0A, 0x13}, {1}},
  };
  // All requests first, then all replies: they come in request order.
  tBytes expected;
  for (const auto& c : cases) {
    Send(c.mRequest);
    expected.insert(expected.end(), c.mReply.begin(), c.mReply.end());
  }
  EXPECT_EQ(expected, Read(expected.size()));
  EXPECT_TRUE(Silent());
  EXPECT_EQ((std::array<UBYTE, 3>{1, 2, 3}), mModel->GetLEDColour());
  bool unknownRecorded = false;
  for (const auto& r : mModel->GetRecordedCommands()) unknownRecorded |= r.first == 0x63;
  EXPECT_TRUE(unknownRecorded);
}

TEST_F(VoskerBoardModel, ManyRequestsBeforeAnyReplyAreAllAnswered) {
  // A metering tick: a latch, then 38 meter reads written before any reply is read.
  ASSERT_TRUE(mModel->SetMeters(FDSP_INPUT_PROCESSOR, 0, {0x123456, 0xABCDEF}));
  EXPECT_FALSE(mModel->SetMeters(FDSP_INPUT_PROCESSOR, 0, {0x1000000}));
  Send(SPIStart(95, 0x0100, {0x6D, 0x00, 0xE3, 0x00}));
  tBytes read(4 + 6 * 80, 0);
  read[0] = 0x68;
  read[2] = 0xE0;
  for (int i = 0; i < 38; ++i) Send(SPIStart(95, 0, read));
  const tBytes replies = Read(38 * (read.size() - 4));
  ASSERT_EQ(38 * (read.size() - 4), replies.size());
  const tBytes first(replies.begin(), replies.begin() + 17);
  EXPECT_EQ(tBytes({0x12, 0x34, 0x56}), tBytes(first.begin() + 5, first.begin() + 8));
  EXPECT_EQ(tBytes({0xAB, 0xCD, 0xEF}), tBytes(first.begin() + 11, first.begin() + 14));
  EXPECT_EQ(1u, mModel->GetLatchCount());
}

TEST_F(VoskerBoardModel, SPIReachesTheDeviceOfThePinsChipSelect) {
  struct cFixed : cSimulatedSPIDevice {
    void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
      mClock = request.mClockKHz;
      mFlags = request.mFlags;
      for (UBYTE& b : in) b = 0x42;
    }
    UWORD mClock = 0;
    UBYTE mFlags = 0;
  } model;
  mSPI.RegisterDevice(5, &model);  // pin 40
  const struct {
    const char* mName;
    UBYTE mPin;
    UWORD mFlags;
    tBytes mOut;
    tBytes mIn;
  } cases[] = {
      {"board identifier", 58, 0x1C00, {0}, {1}},
      {"GPIO shift register", 10, 0x1C00, {0x05}, {0xFF}},
      {"registered model", 40, 0x8C00, {1, 2}, {0x42, 0x42}},
      {"no model", 41, 0, {1, 2, 3}, {0xFF, 0xFF, 0xFF}},
      {"unknown pin", 99, 0, {7}, {0xFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mIn, Ask(SPIStart(c.mPin, c.mFlags, c.mOut), c.mIn.size())) << c.mName;
  EXPECT_EQ(9600, model.mClock);
  EXPECT_EQ(1, model.mFlags);
  EXPECT_EQ(0x05, mModel->GetGPIOOutput());
  // Write-only transactions get no reply.
  Send(SPIStart(40, 0x0100, {9}));
  EXPECT_TRUE(Silent());
  EXPECT_EQ(2u, mSPI.GetLog(5, 0, 10).size());
  mSPI.RegisterDevice(5, nullptr);
}

// The frames the unit's SPI master writes: up to 512 bytes in the start part, then parts
// of up to 512. A write-only transaction reaches the device whole; a read is answered
// for its start part only, 4 bytes fewer on pin 95.
TEST_F(VoskerBoardModel, SPITransactionsSplitIntoFramesAsTheUnitWritesThem) {
  struct cTaker : cSimulatedSPIDevice {
    void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
      mTaken.push_back(request.mOut);
      for (size_t i = 0; i < in.size(); ++i) in[i] = UBYTE(i);
    }
    std::vector<tBytes> mTaken;
  } device;
  mSPI.RegisterDevice(5, &device);  // pin 40
  // The unit's split: a start part of at most 512 bytes, then parts of at most 512.
  auto frames = [](UBYTE pin, UWORD flags, const tBytes& data) {
    std::vector<tBytes> out;
    const size_t first = std::min<size_t>(data.size(), 512);
    out.push_back(SPIStart(pin, flags, tBytes(data.begin(), data.begin() + long(first)), ULONG(data.size())));
    for (size_t at = first; at < data.size(); at += 512)
      out.push_back(SPIPart(tBytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 512)))));
    return out;
  };
  const struct {
    size_t mLength;
    std::vector<size_t> mFrameLengths;
  } cases[] = {{512, {522}}, {513, {522, 5}}, {1025, {522, 516, 5}}};
  for (const auto& c : cases) {
    tBytes data(c.mLength);
    for (size_t i = 0; i < data.size(); ++i) data[i] = UBYTE(i * 13 + 1);
    device.mTaken.clear();
    std::vector<size_t> lengths;
    for (const tBytes& frame : frames(40, 0x0100, data)) {
      lengths.push_back(frame.size());
      Send(frame);
    }
    EXPECT_EQ(c.mFrameLengths, lengths) << c.mLength;
    Barrier();
    ASSERT_EQ(1u, device.mTaken.size()) << c.mLength;
    EXPECT_EQ(data, device.mTaken[0]) << c.mLength;
    EXPECT_TRUE(Silent(20)) << c.mLength;

    // The same with read-back: only the start part is answered.
    for (const tBytes& frame : frames(40, 0x0000, data)) Send(frame);
    const tBytes reply = Read(512);
    ASSERT_EQ(512u, reply.size()) << c.mLength;
    EXPECT_EQ(UBYTE(511), reply[511]);
    Barrier();
  }
  // The frame log holds each frame's length.
  const auto log = mModel->GetFrames(2, 0, 1000);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(522, log.front().mLength);
  EXPECT_EQ(32, log.front().mCount);
  mSPI.RegisterDevice(5, nullptr);

  // Pin 95 with read-back of 20 bytes: 16 come back.
  tBytes meterRead{0x68, 0x00, 0xE0, 0x00};
  meterRead.resize(20, 0);
  Send(SPIStart(95, 0, meterRead));
  EXPECT_EQ(16u, Read(16).size());
  EXPECT_TRUE(Silent(50));
}

// Byte sequences the unit's drivers send and read, as their documentation gives them.
TEST_F(VoskerBoardModel, GoldenFramesOfTheDrivers) {
  // Router: coefficient 5 and channel-map entry 300.
  Send(SPIStart(95, 0x0100, {0x2D, 0x00, 0xC0, 0x05, 0x00, 0x01, 0x02, 0x03}));
  Send(SPIStart(95, 0x0100, {0x2D, 0x00, 0x01, 0x2C, 0x02, 0x00, 0x70, 0x05}));
  Barrier();
  EXPECT_EQ(0x00010203u, mModel->GetRouterImage(true).at(5));
  EXPECT_EQ(0x02007005u, mModel->GetRouterImage(false).at(300));

  // Meters: the reply 00 00 00 00 00 12 34 56 carries 0x123456 first.
  ASSERT_TRUE(mModel->SetMeters(FDSP_MIX_PROCESSOR, 0, {0x123456, 0x000102}));
  tBytes meterRead{0x88, 0x00, 0xE0, 0x00};
  meterRead.resize(4 + 12, 0);
  EXPECT_EQ(tBytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00}),
            Ask(SPIStart(95, 0, meterRead), 12));

  const struct {
    const char* mName;
    tBytes mFrame;
    tBytes mReply;
  } frames[] = {
      // Switch set-up: SMI device 0x16 register 1 written, then read back low byte first.
      {"SMI write 0xC013 to device 0x16 register 1", {0x00, 0x08, 0x11, 0x10, 0xC0, 0x13, 0x96, 0xC1}, {}},
      {"SMI read back", {0x00, 0x08, 0x11, 0x10, 0x00, 0x00, 0x9A, 0xC1}, {0x13, 0xC0}},
      // PHY 3 register 0 through the indirect data and command registers.
      {"PHY data 0x2100", {0x00, 0x08, 0x11, 0x10, 0x21, 0x00, 0x97, 0x99}, {}},
      {"PHY 3 register 0 written", {0x00, 0x08, 0x11, 0x10, 0x94, 0x60, 0x97, 0x98}, {}},
      {"PHY data cleared", {0x00, 0x08, 0x11, 0x10, 0x00, 0x00, 0x97, 0x99}, {}},
      {"PHY 3 register 0 read", {0x00, 0x08, 0x11, 0x10, 0x98, 0x60, 0x97, 0x98}, {}},
      {"PHY data read", {0x00, 0x08, 0x11, 0x10, 0x00, 0x00, 0x9B, 0x99}, {0x00, 0x21}},
      // Real-time clock: 2024-02-29 23:59:58 written, then read.
      {"clock write", {0x00, 0x0C, 0x12, 0x00, 0x3A, 0x3B, 0x17, 0x00, 0x1D, 0x02, 0xE8, 0x07}, {}},
      {"clock read", {0x00, 0x0C, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, {0x3A, 0x3B, 0x17, 0x00, 0x1D, 0x02, 0xE8, 0x07}},
      {"MAC", {0x00, 0x03, 0x14}, {0x01, 0x00, 0x58, 0x4D, 0x5A, 0x02}},
      {"clock source", {0x00, 0x04, 0x10, 0x02}, {}},
      {"high-jitter mode", {0x00, 0x04, 0x21, 0x01}, {}},
  };
  for (const auto& f : frames) {
    Send(f.mFrame);
    if (f.mReply.empty())
      EXPECT_TRUE(Silent(20)) << f.mName;
    else
      EXPECT_EQ(f.mReply, Read(f.mReply.size())) << f.mName;
  }
  QDateTime kept;
  ASSERT_TRUE(cSimulatedSystemClock::ReadRTCFile(mRoot.path() + "/", kept));
  EXPECT_EQ(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC), kept);
}

// Reads the unit defers are collected later: every read transaction was answered in
// the order of the requests, between the answers of link commands.
TEST_F(VoskerBoardModel, DeferredRepliesComeInRequestOrder) {
  ASSERT_TRUE(mModel->SetMeters(FDSP_INPUT_PROCESSOR, 0, {0x010203}));
  ASSERT_TRUE(mModel->SetMeters(FDSP_MONITOR_PROCESSOR, 0, {0x0A0B0C}));
  tBytes input{0x68, 0x00, 0xE0, 0x00}, monitor{0xC8, 0x00, 0xE0, 0x00};
  input.resize(12, 0);
  monitor.resize(12, 0);
  Send(SPIStart(95, 0, input));
  Send(Frame(0x0E));
  Send(SPIStart(58, 0, {0}));
  Send(SPIStart(95, 0, monitor));
  Send(Frame(0x0A, {72}));
  EXPECT_EQ(tBytes({0, 0, 0, 0, 0, 1, 2, 3, 3, 1, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 1}), Read(19));
  EXPECT_TRUE(Silent(20));
}

TEST_F(VoskerBoardModel, FPGAProgrammingChecksSizeAndCRC) {
  const tBytes image(1500, 0);
  tBytes data(image);
  for (size_t i = 0; i < data.size(); ++i) data[i] = UBYTE(i * 7 + 3);
  const ULONG crc = ULONG(crc32(0, data.data(), uInt(data.size())));
  const struct {
    const char* mName;
    ULONG mSize;
    ULONG mCRC;
    bool mFailInit;
    bool mFailDone;
    UBYTE mStatus;
  } cases[] = {
      {"good image", 1500, crc, false, false, 0x03},
      {"wrong CRC", 1500, crc ^ 1, false, false, 0x01},
      {"wrong size", 1499, crc, false, false, 0x01},
      {"DONE forced to fail", 1500, crc, false, true, 0x01},
      {"INIT forced to fail", 1500, crc, true, false, 0x00},
  };
  for (const auto& c : cases) {
    Stop();
    sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1);
    profile.mImageSizes[0] = c.mSize;
    profile.mImageCRCs[0] = c.mCRC;
    profile.mFailInit[0] = c.mFailInit;
    profile.mFailDone[0] = c.mFailDone;
    Start(profile);
    EXPECT_EQ(tBytes{0x00}, Ask(SPIStart(15, 0, {0}), 1)) << c.mName;
    Send(SPIStart(34, 0x0100, {0xFE}));  // PROG_B of the mix FPGA low
    Send(SPIStart(34, 0x0100, {0xFF}));  // and high
    // The image in a start part and further parts.
    Send(SPIStart(14, 0x0100, tBytes(data.begin(), data.begin() + 500), ULONG(data.size())));
    Send(SPIPart(tBytes(data.begin() + 500, data.begin() + 1000)));
    Send(SPIPart(tBytes(data.begin() + 1000, data.end())));
    EXPECT_EQ((tBytes{c.mStatus, c.mStatus}), Ask(SPIStart(15, 0, {0xFF, 0x00}), 2)) << c.mName;
  }
}

// The default board expects the placeholder images the build embeds: the expander-port
// FPGA takes its image and sets DONE; one byte changed and it does not.
TEST_F(VoskerBoardModel, DefaultBoardExpectsTheEmbeddedPlaceholderImages) {
  const struct {
    const unsigned char* mImage;
    ULONG mSize;
    ULONG mCRC;
  } images[] = {{gPlaceholderMixFPGAImage, PLACEHOLDER_MIX_FPGA_SIZE, PLACEHOLDER_MIX_FPGA_CRC32},
                {gPlaceholderExpanderFPGAImage, PLACEHOLDER_EXPANDER_FPGA_SIZE, PLACEHOLDER_EXPANDER_FPGA_CRC32}};
  const ULONG sizes[] = {6692572, 464752};
  for (int fpga = 0; fpga < 2; ++fpga) {
    EXPECT_EQ(sizes[fpga], images[fpga].mSize);
    EXPECT_EQ(images[fpga].mCRC, ULONG(crc32(0, images[fpga].mImage, uInt(images[fpga].mSize))));
    EXPECT_NE(0, images[fpga].mImage[0]);
    EXPECT_NE(0, images[fpga].mImage[images[fpga].mSize - 1]);
  }
  const tBytes image(gPlaceholderExpanderFPGAImage, gPlaceholderExpanderFPGAImage + PLACEHOLDER_EXPANDER_FPGA_SIZE);
  for (bool changed : {false, true}) {
    tBytes sent = image;
    if (changed) sent[1000] ^= 0x40;
    Send(SPIStart(34, 0x0100, {0xFD}));  // PROG_B of the expander-port FPGA low
    Send(SPIStart(34, 0x0100, {0xFF}));  // and high
    Send(SPIStart(9, 0x0100, tBytes(sent.begin(), sent.begin() + 512), ULONG(sent.size())));
    for (size_t at = 512; at < sent.size(); at += 512)
      Send(SPIPart(tBytes(sent.begin() + long(at), sent.begin() + long(std::min(sent.size(), at + 512)))));
    const UBYTE status = Ask(SPIStart(15, 0, {0}), 1).at(0);
    EXPECT_EQ(0x04, status & 0x04) << changed;                  // INIT
    EXPECT_EQ(changed ? 0x00 : 0x08, status & 0x08) << changed;  // DONE
  }
}

TEST_F(VoskerBoardModel, CommandPortFillsTheDSPRecord) {
  // A program frame of 3 words for the input processor at 0x8000.
  Send(SPIStart(95, 0x0100, {0x75, 0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x7F, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF}));
  // Coefficient writes: 7 consecutive addresses and a jump make runs of 6, 1 and 1.
  tBytes coefficients{0x6F, 0x00};
  for (UWORD a : {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x200}) {
    const ULONG value = 0x01000000u + a;
    coefficients.insert(coefficients.end(), {UBYTE(a >> 8), UBYTE(a), UBYTE(value >> 24), UBYTE(value >> 16),
                                              UBYTE(value >> 8), UBYTE(value)});
  }
  Send(SPIStart(95, 0x0100, coefficients));
  // Microcode of the mix processor.
  Send(SPIStart(95, 0x0100, {0x85, 0x00, 0xC0, 0x00, 0x12, 0x34, 0x56, 0x78}));
  Barrier();
  mRecord.Drain();

  const std::vector<ULONGLONG> program = mRecord.GetProgram(FDSP_INPUT_PROCESSOR);
  ASSERT_EQ(512u, program.size());
  EXPECT_EQ(0x800000000001ull, program[0]);
  EXPECT_EQ(0x000000000002ull, program[1]);
  EXPECT_EQ(0x7FFFFFFFFFFFull, program[2]);
  EXPECT_EQ(1u, mRecord.GetCounters(FDSP_INPUT_PROCESSOR).mProgramLoads);
  const auto log = mRecord.GetLog(FDSP_INPUT_PROCESSOR, 0, 10);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(0x100, log[0].mAddress);
  EXPECT_EQ(6, log[0].mCount);
  EXPECT_EQ(0x106, log[1].mAddress);
  EXPECT_EQ(1, log[1].mCount);
  EXPECT_EQ(0x200, log[2].mAddress);
  EXPECT_EQ(0x01000106u, mRecord.GetWord(FDSP_INPUT_PROCESSOR, 0x106));
  EXPECT_EQ((std::vector<ULONG>{0x1234, 0x5678}), mRecord.GetMicrocode(FDSP_MIX_PROCESSOR));
}

TEST_F(VoskerBoardModel, DelayProgramReadsBackAndCanBeCorrupted) {
  for (ULONG corrupt : {0u, 1u}) {
    Stop();
    sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1);
    profile.mCorruptReadbacks = corrupt;
    Start(profile);
    // Two words of the delay unit's start sequence at 0x85C0.
    Send(SPIStart(95, 0x0100, {0x55, 0x00, 0x85, 0xC0, 0, 0, 0, 0, 0, 9, 0xAB, 0, 0, 0, 0, 0x10}));
    tBytes request{0x54, 0x00, 0x85, 0xC0};
    request.resize(4 + 9 * 2 + 2, 0);
    const tBytes reply = Ask(SPIStart(95, 0, request), request.size() - 4);
    ASSERT_EQ(request.size() - 4, reply.size());
    EXPECT_EQ(tBytes({0, 0, 0, 0, 0, corrupt ? UBYTE(8) : UBYTE(9)}), tBytes(reply.begin() + 5, reply.begin() + 11));
    EXPECT_EQ(tBytes({0xAB, 0, 0, 0, 0, 0x10}), tBytes(reply.begin() + 14, reply.begin() + 20));
    // The second read-back is always sound.
    const tBytes again = Ask(SPIStart(95, 0, request), request.size() - 4);
    EXPECT_EQ(9, again.at(10));
  }
}

TEST_F(VoskerBoardModel, ClockAndSwitchRegisters) {
  // Real-time clock: a write keeps the time in the simulation file, a read answers it.
  Send(Frame(0x12, {0, 5, 4, 3, 0, 14, 12, 0xEA, 0x07}));
  Barrier();
  QDateTime kept;
  ASSERT_TRUE(cSimulatedSystemClock::ReadRTCFile(mRoot.path() + "/", kept));
  EXPECT_EQ(QDateTime(QDate(2026, 12, 14), QTime(3, 4, 5), Qt::UTC), kept);
  EXPECT_EQ(tBytes({5, 4, 3, 0, 14, 12, 0xEA, 0x07}), Ask(Frame(0x12, {1, 0, 0, 0, 0, 0, 0, 0, 0}), 8));

  // Switch SMI: a PHY register written and read through the indirect registers.
  Send(Frame(0x11, {0x10, 0x12, 0x34, 0x97, 0x99}));  // data 0x1234
  Send(Frame(0x11, {0x10, 0x96, 0x24, 0x97, 0x98}));  // write PHY 1 register 4
  Send(Frame(0x11, {0x10, 0x00, 0x00, 0x97, 0x99}));  // clear data
  Send(Frame(0x11, {0x10, 0x9A, 0x24, 0x97, 0x98}));  // read PHY 1 register 4
  EXPECT_TRUE(Silent());                               // writes have no reply
  EXPECT_EQ(tBytes({0x34, 0x12}), Ask(Frame(0x11, {0x10, 0, 0, 0x9B, 0x99}), 2));
}

TEST_F(VoskerBoardModel, StalledControllerAnswersNothingMore) {
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1);
  profile.mStallAfterFrames = 2;
  Start(profile);
  EXPECT_EQ(tBytes{3}, Ask(Frame(0x0E), 1));
  EXPECT_EQ(tBytes{3}, Ask(Frame(0x0E), 1));
  Send(Frame(0x0E));
  EXPECT_TRUE(Silent(200));
}

TEST_F(VoskerBoardModel, FramesOfImpossibleLengthAreDroppedWithATrace) {
  cTraceCapture traces;
  Send({0x00, 0x01, 0xAA});
  EXPECT_TRUE(Silent());
  for (int i = 0; i < 100 && !traces.Contains("frame length 1 refused"); ++i) usleep(2000);
  EXPECT_TRUE(traces.Contains("frame length 1 refused"));
  // The next frame is taken again.
  EXPECT_EQ(tBytes{3}, Ask(Frame(0x0E), 1));
}

TEST_F(VoskerBoardModel, ProfileCanLeaveTheLinkOut) {
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1);
  profile.mMissingDevices.insert("/dev/vx_mix_rack");
  Start(profile);
  EXPECT_EQ(-1, mLink);
}

}  // namespace
