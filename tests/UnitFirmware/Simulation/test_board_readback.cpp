// "DSP Simulator" on a board with its device model: raw hardware meters (262), board
// controller inputs (263) and frame log (264), the SPI transaction log (268) and
// device-model requests (269).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <memory>

#include "Board/HardwareDevice.h"
#include "FileLocations.h"
#include "Simulation/DSPSimulatorReadback.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedBoardProfile.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Support/TestRouter.h"
#include "Syscall.h"

namespace {

// These tests send requests to the "DSP Simulator" object and compare its replies with what the
// simulated board really holds, reached through its memory descriptor, its device link or its SPI
// master. The fixture's Open must come first in each test, as it builds the board for the chosen
// unit type and the client that asks. Ask then posts one request and returns its one reply, which
// is M_REPLY_OK with data or M_REPLY_FAIL. The last test needs no board and works on an SPI
// master's log directly.
tBytes MeterRequest(UBYTE processor, UWORD address, std::vector<ULONG> values, int count = -1) {
  // Left at -1, the count is the number of values. A count given by the caller can disagree with
  // the values, which the refused cases use.
  tBytes p = Concat({Byte(processor), Word(address), Word(UWORD(count < 0 ? int(values.size()) : count))});
  for (ULONG v : values) p = Concat(p, BigEndian(v, 4));
  return p;
}

class BoardReadback : public cRouterFixture {
protected:
  // Called by each test and not by SetUp, because the unit type differs from test to test. The
  // data root is moved to the temporary directory before the board is built.
  void Open(eZMXUnitType type) {
    cFileLocations::SetDataRoot(mRoot.path());
    mBoard.reset(new cSimulatedBoard(type, 1000));
    ASSERT_TRUE(mBoard->OpenDeviceModel(sSimulatedBoardProfile::Defaults(type, 0), type != ZMX_64_VOSKER));
    // Held to the end of the function, so both the board's objects and the client are created
    // under the lock.
    cSyscallLocker lock;
    mBoard->CreateNetObjects();
    mClient.reset(new cRecordingObject("Readback Client"));
  }
  // The client goes before the board, and the data root is put back last, when no board is left.
  void TearDown() override {
    mClient.reset();
    mBoard.reset();
    cFileLocations::SetDataRoot(QString());
  }
  sRecordedMessage Ask(VX_NET_DATA_SCALE method, const tBytes& payload) {
    const size_t before = mClient->ReceivedCount();
    Post(MakeMessage(0, gRegistryRouter->GetHandle("DSP Simulator"), mClient->GetHandle(), method, payload));
    Drain();
    // Exactly one reply per request. EXPECT is used because ASSERT cannot leave a function that
    // returns a value.
    EXPECT_EQ(before + 1, mClient->ReceivedCount());
    return mClient->Received().back();
  }

  QTemporaryDir mRoot;
  std::unique_ptr<cSimulatedBoard> mBoard;
  std::unique_ptr<cRecordingObject> mClient;
};

TEST_F(BoardReadback, HardwareMetersOfTheBrindelBoardAreItsConstantsMemory) {
  Open(ZMX_32_BRINDEL);
  const int memory = mBoard->GetBrindelModel()->Memory().Descriptor();
  EXPECT_EQ(M_REPLY_OK, Ask(262, MeterRequest(FDSP_INPUT_PROCESSOR, 0xE005, {0x11223344, 7})).mMethod);
  ULONG words[4] = {};
  // Each meter takes 8 bytes of this memory, so address 0xE005 lies 8 * 5 bytes in and the second
  // value lands in words[2], not words[1].
  ASSERT_EQ(16, pread(memory, words, 16, 0x80970000 + 8 * 5));
  EXPECT_EQ(0x11223344u, words[0]);
  EXPECT_EQ(7u, words[2]);
  // 0xE3FF is the last address of the window, so a single value still fits. Two values from there
  // are refused below.
  EXPECT_EQ(M_REPLY_OK, Ask(262, MeterRequest(FDSP_MIX_2_PROCESSOR, 0xE3FF, {1})).mMethod);

  const struct {
    const char* mName;
    tBytes mRequest;
  } refused[] = {
      {"the mixer has no constants", MeterRequest(FDSP_MIXER, 0xE000, {1})},
      {"processor 3 has none", MeterRequest(FDSP_DYNAMICS_PROCESSOR, 0xE000, {1})},
      {"past the window", MeterRequest(FDSP_INPUT_PROCESSOR, 0xE3FF, {1, 2})},
      {"below the window", MeterRequest(FDSP_INPUT_PROCESSOR, 0xDFFF, {1})},
      {"count above 1000", MeterRequest(FDSP_INPUT_PROCESSOR, 0xE000, {}, 1001)},
      {"fewer values than the count", MeterRequest(FDSP_INPUT_PROCESSOR, 0xE000, {1}, 2)},
      {"short", Bytes({1, 0xE0})},
      {"invalid processor", MeterRequest(8, 0xE000, {1})},
  };
  for (const auto& c : refused) {
    const sRecordedMessage reply = Ask(262, c.mRequest);
    EXPECT_EQ(M_REPLY_FAIL, reply.mMethod) << c.mName;
    EXPECT_TRUE(reply.mPayload.empty()) << c.mName;
  }
  EXPECT_EQ(M_REPLY_FAIL, Ask(262, {}).mMethod);
  // The controller's methods belong to the other board.
  EXPECT_EQ(M_REPLY_FAIL, Ask(263, Bytes({3, 2})).mMethod);
  EXPECT_EQ(M_REPLY_FAIL, Ask(264, Concat({Byte(255), BigEndian(0, 4), Word(10)})).mMethod);
}

TEST_F(BoardReadback, HardwareMetersOfTheVoskerBoardAreTheControllersMeterImage) {
  Open(ZMX_64_VOSKER);
  // Values have 24 bits here: 0x1000000 is the first that does not fit, and 0xFFFFFF is the
  // largest that does.
  EXPECT_EQ(M_REPLY_FAIL, Ask(262, MeterRequest(FDSP_INPUT_PROCESSOR, 0xE000, {0x1000000})).mMethod);
  EXPECT_EQ(M_REPLY_OK, Ask(262, MeterRequest(FDSP_INPUT_PROCESSOR, 0xE001, {0xFFFFFF})).mMethod);
  // A meter read on the command port answers it.
  const int link = OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR);
  ASSERT_GE(link, 0);
  tBytes frame = {0x00, 0x00, 0x02, 0, 0, 0, 22, 95, 0, 0, 0x68, 0x00, 0xE0, 0x00};
  // A 10-byte header and 22 bytes of data, the number also given in byte 6. The total of 32 goes
  // into the length at the front.
  frame.resize(10 + 22, 0);
  frame[1] = UBYTE(frame.size());
  ASSERT_EQ(ssize_t(frame.size()), write(link, frame.data(), frame.size()));
  tBytes reply(18);
  size_t got = 0;
  // One read may return only part of the reply, so bytes are gathered until all 18 are there. The
  // poll limits each wait to 5 seconds.
  while (got < reply.size()) {
    pollfd fd{link, POLLIN, 0};
    ASSERT_EQ(1, poll(&fd, 1, 5000));
    const ssize_t n = read(link, reply.data() + got, reply.size() - got);
    ASSERT_GT(n, 0);
    got += size_t(n);
  }
  // Bytes 11 to 13 hold the value stored at 0xE001.
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF}), tBytes(reply.begin() + 11, reply.begin() + 14));
  close(link);

  // The frame log shows the frame's length and its first 32 bytes.
  sRecordedMessage log = Ask(264, Concat({Byte(255), BigEndian(0, 4), Word(10)}));
  ASSERT_EQ(M_REPLY_OK, log.mMethod);
  // An entry is the sequence number, the frame's full length, the number of bytes logged and those
  // bytes. The first byte of the request, 255, asks for all commands.
  EXPECT_EQ(Concat({BigEndian(1, 4), Word(UWORD(frame.size())), Byte(32), tBytes(frame.begin(), frame.begin() + 32)}),
            log.mPayload);
  // Only frame 1 has been sent, so asking from sequence 2 on gives an empty list, which is not a
  // failure.
  EXPECT_TRUE(Ask(264, Concat({Byte(255), BigEndian(2, 4), Word(10)})).mPayload.empty());
  EXPECT_EQ(M_REPLY_FAIL, Ask(264, Concat({Byte(255), BigEndian(0, 4), Word(1001)})).mMethod);
  EXPECT_EQ(M_REPLY_FAIL, Ask(264, Concat({BigEndian(0, 4), Word(10)})).mMethod);
  EXPECT_EQ(M_REPLY_FAIL, Ask(264, {}).mMethod);
}

// Reads n bytes from the link, or what came within 2 s.
tBytes ReadLink(int link, size_t n) {
  tBytes got;
  while (got.size() < n) {
    pollfd fd{link, POLLIN, 0};
    // After a timeout the bytes so far are returned, so the caller's comparison fails and the test
    // does not hang.
    if (poll(&fd, 1, 2000) != 1) break;
    UBYTE buffer[256];
    // Never asks for more than is still wanted, so the bytes of a following reply stay in the
    // link.
    const ssize_t r = read(link, buffer, std::min(sizeof(buffer), n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buffer, buffer + r);
  }
  return got;
}

TEST_F(BoardReadback, ControllerInputsAndFrameLogFilter) {
  Open(ZMX_64_VOSKER);
  const int link = OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR);
  ASSERT_GE(link, 0);
  auto send = [&](const tBytes& frame) { ASSERT_EQ(ssize_t(frame.size()), write(link, frame.data(), frame.size())); };
  // Each frame starts with its own length in two bytes, then the command: 0x0E for the PLL query,
  // 0x0A for a pin, 0x02 for the SPI frames.
  const tBytes pll{0x00, 0x03, 0x0E}, pin5{0x00, 0x04, 0x0A, 5}, gpio{0x00, 0x0B, 0x02, 0, 0, 0, 1, 10, 0, 0, 0x00};
  const tBytes sensorSelect{0x00, 0x10, 0x02, 0, 0, 0, 6, 95, 0x01, 0x00, 0xE1, 0x00, 0x00, 0x02, 0x00, 0x03};
  const tBytes sensorRead{0x00, 0x15, 0x02, 0, 0, 0, 11, 95, 0, 0, 0xE4, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0};
  const tBytes phyRead{0x00, 0x10, 0x02, 0, 0, 0, 6, 43, 0, 0, 0x02, 0x00, 0x04, 0x04, 0, 0};

  const struct {
    const char* mName;
    tBytes mInput;
    tBytes mFrame;
    tBytes mReply;
  } cases[] = {
      {"pin level", Bytes({1, 5, 1}), pin5, {1}},
      {"GPIO input byte", Bytes({2, 0x5A}), gpio, {0x5A}},
      {"PLL byte", Bytes({3, 2}), pll, {2}},
      {"PHY status, little-endian", Bytes({4, 0x12, 0x34}), phyRead, {0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12}},
      {"sensor raw, shifted by 4", Bytes({5, 3, 0x0A, 0xBC}), sensorRead, {0, 0, 0, 0, 0, 0xAB, 0xC0}},
  };
  // Sent once before the loop, as frame 1. It brings no bytes back, otherwise the first read in
  // the loop would get them.
  send(sensorSelect);
  for (const auto& c : cases) {
    EXPECT_EQ(M_REPLY_OK, Ask(263, c.mInput).mMethod) << c.mName;
    send(c.mFrame);
    EXPECT_EQ(c.mReply, ReadLink(link, c.mReply.size())) << c.mName;
  }
  const struct {
    const char* mName;
    tBytes mInput;
  } refused[] = {
      {"empty", {}},
      {"unknown item", Bytes({7, 0})},
      {"pin past 127", Bytes({1, 128, 1})},
      {"pin level short", Bytes({1, 5})},
      {"GPIO byte long", Bytes({2, 1, 2})},
      {"PHY status short", Bytes({4, 1})},
      {"sensor raw above 12 bits", Bytes({5, 3, 0x10, 0x00})},
      {"stall short", Bytes({6, 1})},
  };
  for (const auto& c : refused) EXPECT_EQ(M_REPLY_FAIL, Ask(263, c.mInput).mMethod) << c.mName;

  // Stall after one more frame: the second PLL query waits until the stall is lifted.
  ASSERT_EQ(M_REPLY_OK, Ask(263, Bytes({6, 0, 1})).mMethod);
  send(pll);
  EXPECT_EQ(tBytes{2}, ReadLink(link, 1));
  send(pll);
  pollfd fd{link, POLLIN, 0};
  // A poll result of 0 is a timeout: nothing arrived within 200 ms.
  EXPECT_EQ(0, poll(&fd, 1, 200));
  ASSERT_EQ(M_REPLY_OK, Ask(263, Bytes({6, 0, 0})).mMethod);
  // The query is not sent again, so the frame written during the stall was kept and answered
  // afterwards.
  EXPECT_EQ(tBytes{2}, ReadLink(link, 1));

  // The frame log by command: the PLL queries are frames 4, 7 and 8.
  const sRecordedMessage log = Ask(264, Concat({Byte(0x0E), BigEndian(5, 4), Word(1000)}));
  ASSERT_EQ(M_REPLY_OK, log.mMethod);
  EXPECT_EQ(Concat({BigEndian(7, 4), Word(3), Byte(3), pll, BigEndian(8, 4), Word(3), Byte(3), pll}), log.mPayload);
  // Command 2 was also used by frames 5 and 6; the limit of 2 entries cuts the list after frames 1
  // and 3.
  const sRecordedMessage spi = Ask(264, Concat({Byte(2), BigEndian(0, 4), Word(2)}));
  ASSERT_EQ(M_REPLY_OK, spi.mMethod);
  EXPECT_EQ(Concat({BigEndian(1, 4), Word(UWORD(sensorSelect.size())), Byte(UBYTE(sensorSelect.size())), sensorSelect,
                    BigEndian(3, 4), Word(UWORD(gpio.size())), Byte(UBYTE(gpio.size())), gpio}),
            spi.mPayload);
  close(link);
}

TEST_F(BoardReadback, SPILogAndDeviceModelRequests) {
  Open(ZMX_32_BRINDEL);
  // A device whose answers are easy to predict: it returns each byte inverted on a transfer, and a
  // request reversed. It refuses an empty request, which gives the failing case further down.
  struct cCard : cSimulatedSPIDevice {
    void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
      for (size_t i = 0; i < in.size(); ++i) in[i] = UBYTE(~request.mOut[i]);
    }
    bool Request(const std::vector<UBYTE>& request, std::vector<UBYTE>& reply) override {
      if (request.empty()) return false;
      reply.assign(request.rbegin(), request.rend());
      return true;
    }
  } card;
  cSimulatedSPIMaster* spi = mBoard->GetSPIMaster();
  spi->RegisterDevice(6, &card);
  std::vector<UBYTE> in;
  spi->Transact({6, 3126, 1, {0x01, 0x02}}, in);
  // No device is registered here on chip select 8, yet the transaction is logged. Its 400 bytes
  // are more than an entry keeps.
  spi->Transact({8, 25001, 8, std::vector<UBYTE>(400, 0xAA)}, in);

  sRecordedMessage reply = Ask(268, Concat({Byte(255), BigEndian(0, 4), Word(10)}));
  ASSERT_EQ(M_REPLY_OK, reply.mMethod);
  // The entry gives the length twice, as sent and as logged, then the bytes out and the bytes in.
  // The card's answer to 1, 2 is 0xFE, 0xFD.
  const tBytes first = Concat({BigEndian(1, 4), Byte(6), Word(3126), Byte(1), Word(2), Word(2), Bytes({1, 2, 0xFE, 0xFD})});
  // The second entry has a 12-byte head, then 300 bytes out and 300 in.
  ASSERT_EQ(first.size() + 12 + 600, reply.mPayload.size());
  EXPECT_EQ(first, tBytes(reply.mPayload.begin(), reply.mPayload.begin() + long(first.size())));
  EXPECT_EQ(Concat({BigEndian(2, 4), Byte(8), Word(25001), Byte(8), Word(400), Word(300)}),
            tBytes(reply.mPayload.begin() + long(first.size()), reply.mPayload.begin() + long(first.size()) + 12));
  EXPECT_EQ(first, Ask(268, Concat({Byte(6), BigEndian(0, 4), Word(10)})).mPayload);
  EXPECT_TRUE(Ask(268, Concat({Byte(255), BigEndian(3, 4), Word(10)})).mPayload.empty());
  EXPECT_EQ(M_REPLY_FAIL, Ask(268, Concat({Byte(255), BigEndian(0, 4), Word(257)})).mMethod);
  EXPECT_EQ(M_REPLY_FAIL, Ask(268, Bytes({255, 0})).mMethod);

  // The first byte picks the chip select and only the rest reaches the card, so 1, 2, 3 comes back
  // as 3, 2, 1.
  reply = Ask(269, Bytes({6, 1, 2, 3}));
  EXPECT_EQ(M_REPLY_OK, reply.mMethod);
  EXPECT_EQ(Bytes({3, 2, 1}), reply.mPayload);
  EXPECT_EQ(M_REPLY_FAIL, Ask(269, Bytes({6})).mMethod);     // the model has no answer
  EXPECT_EQ(M_REPLY_FAIL, Ask(269, Bytes({9, 1})).mMethod);  // no model
  EXPECT_EQ(M_REPLY_FAIL, Ask(269, {}).mMethod);
  // No board controller on this board.
  EXPECT_EQ(M_REPLY_FAIL, Ask(264, Concat({Byte(255), BigEndian(0, 4), Word(10)})).mMethod);
  // The card is local to this test and the board lives on until TearDown, so the pointer must be
  // taken back.
  spi->RegisterDevice(6, nullptr);
}

}  // namespace

// The SPI log keeps an image-sized transaction's length and its first bytes, and the most
// recent transactions in order once it has wrapped.
TEST(SimulatedSPIMasterLog, KeepsWholeLengthsAndTheMostRecentTransactions) {
  cSimulatedSPIMaster spi;
  std::vector<UBYTE> big(70000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = UBYTE(i * 7);
  std::vector<UBYTE> in;
  spi.Transact({3, 1000, 8, big}, in);
  std::vector<sSimulatedSPILogEntry> log = spi.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 10);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(70000u, log[0].mLength);
  EXPECT_EQ(std::vector<UBYTE>(big.begin(), big.begin() + sSimulatedSPILogEntry::LOGGED_BYTES), log[0].mRequest.mOut);
  // With no device on the chip select, the bytes read are all 0xFF.
  EXPECT_EQ(std::vector<UBYTE>(sSimulatedSPILogEntry::LOGGED_BYTES, 0xFF), log[0].mIn);

  // Ten more than the log holds, besides the big transaction above, so the log is sure to wrap.
  const ULONG count = ULONG(cSimulatedSPIMaster::TRANSFER_LOG_LIMIT) + 10;
  for (ULONG i = 0; i < count; ++i) spi.Transact({i % 2, 1000, 8, {UBYTE(i)}}, in);
  log = spi.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 3);
  ASSERT_EQ(3u, log.size());
  for (ULONG i = 0; i < 3; ++i) {
    // The big transaction was sequence 1, so the newest is count + 1 and the oldest kept is the
    // limit less one before that, which works out as 12. A limit of 3 returns the oldest three,
    // not the newest.
    EXPECT_EQ(count + 1 - cSimulatedSPIMaster::TRANSFER_LOG_LIMIT + 1 + i, log[i].mSequence);
    EXPECT_EQ(1u, log[i].mLength);
  }
  log = spi.GetLog(1, count - 6, 10);  // sequence n holds transaction n - 2
  // Chip select 1 got the odd values of i, which have odd sequence numbers: count - 5, - 3, - 1
  // and + 1.
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ(count - 5, log.front().mSequence);
  EXPECT_EQ(count + 1, log.back().mSequence);
  EXPECT_EQ(std::vector<UBYTE>({UBYTE(count - 1)}), log.back().mRequest.mOut);

  spi.Clear();
  EXPECT_TRUE(spi.GetLog(cSimulatedSPIMaster::ALL_CHIP_SELECTS, 0, 10).empty());
  // Logging goes on after Clear, and the new transaction is the only one found.
  spi.Transact({3, 1000, 8, {1}}, in);
  EXPECT_EQ(1u, spi.GetLog(3, 0, 10).size());
}
