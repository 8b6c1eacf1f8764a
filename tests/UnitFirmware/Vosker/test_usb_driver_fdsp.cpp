// The 64-channel DSP driver on the mix FPGA's command port: program frames, read-back,
// microcode and the coefficient writes drained on the tick.
#include <gtest/gtest.h>

#include "Support/VoskerLink.h"
#include "TraceCapture.h"
#include "USBDriverFDSP.h"
#include "USBSPIMaster.h"

namespace {

// Runs the DSP driver against the simulated FPGA and checks each transfer from two sides: the
// frames on the link, and the program, microcode or coefficient words the model's record ends up
// with. Program loads and read-backs send at once, while coefficient writes wait in a queue until
// TickEvent. Tests mark the link before the action they examine.
class USBDriverFDSP : public cVoskerLinkFixture {
protected:
  void StartDriver(const QByteArray& profile = "{}") {
    StartBoard(profile);
    mMaster.reset(new cUSBSPIMaster(mManager->mFile.get()));
    mDriver.reset(new cUSBDriverFDSP(mMaster.get()));
  }
  // The driver holds a pointer to the SPI master, which uses the manager's link, so they are
  // released in that order.
  void TearDown() override {
    mDriver.reset();
    mMaster.reset();
    Stop();
  }
  // Gives repeatable 48-bit words that differ with the seed. The top 16 bits stay clear because a
  // word travels as 6 bytes and could not bring them back.
  static std::vector<ULONGLONG> Program(size_t words, ULONGLONG seed) {
    std::vector<ULONGLONG> program(words);
    for (size_t i = 0; i < words; ++i) program[i] = ((seed + i) * 0x9E3779B97ULL) & 0xFFFFFFFFFFFFULL;
    return program;
  }
  // Command-port frames since from, once the model has taken everything sent: the SPI
  // data's length, then its first bytes.
  std::vector<tBytes> PortFrames(ULONG from) {
    Sync();
    std::vector<tBytes> frames;
    for (const auto& frame : mBoard->GetFrames(2, from, 100000)) {
      // The command port sits on pin 95, and a frame to another pin after the mark fails the test.
      EXPECT_EQ(95, frame.mBytes[7]);
      // The data length comes from the frame's own length field less the 10-byte header, not from
      // the number of captured bytes. In the result, bytes 0-1 are that length and byte 2 is the
      // command.
      tBytes head{UBYTE((frame.mLength - 10) >> 8), UBYTE(frame.mLength - 10)};
      head.insert(head.end(), frame.mBytes + 10, frame.mBytes + frame.mCount);
      frames.push_back(head);
    }
    return frames;
  }

  std::unique_ptr<cUSBSPIMaster> mMaster;
  std::unique_ptr<cUSBDriverFDSP> mDriver;
};

TEST_F(USBDriverFDSP, ProgramLoadsInFramesOf84Words) {
  StartDriver();
  // The frame count is the word count over 84, rounded up: 512 words make six full frames and one
  // of 8. The delay unit's init sequence shares command 0x55 and starts at 0x85C0, which is 0x8000
  // + 1472, right behind the delay program.
  const struct {
    eFPGAProcessors mProcessor;
    size_t mWords;
    UBYTE mCommand;
    UWORD mAddress;
    size_t mFrames;
  } cases[] = {{FDSP_MIXER, 1024, 0x15, 0x8000, 13},
               {FDSP_INPUT_PROCESSOR, 512, 0x75, 0x8000, 7},
               {FDSP_DELAY_UNIT, 1472, 0x55, 0x8000, 18},
               {FDSP_DELAY_UNIT_INIT_SEQUENCE, 64, 0x55, 0x85C0, 1},
               {FDSP_MONITOR_PROCESSOR, 512, 0xD5, 0x8000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mProcessor));
    const std::vector<ULONGLONG> program = Program(c.mWords, c.mProcessor);
    const ULONG from = Mark();
    mDriver->LoadDSPProgramCode(c.mProcessor, program.data());
    const auto frames = PortFrames(from);
    ASSERT_EQ(c.mFrames, frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
      // The last frame carries the remainder. For the 1472-word delay program, frame 17 has 1472 -
      // 1428 = 44 words, so 6 * 44 + 4 = 268 bytes at address 0x8594. The 4 extra bytes are the
      // command, a zero and the address.
      const size_t words = std::min<size_t>(84, c.mWords - 84 * f);
      const UWORD address = UWORD(c.mAddress + 84 * f);
      EXPECT_EQ((tBytes{UBYTE((6 * words + 4) >> 8), UBYTE(6 * words + 4), c.mCommand, 0, UBYTE(address >> 8),
                        UBYTE(address)}),
                tBytes(frames[f].begin(), frames[f].begin() + 6));
    }
    Sync();
    EXPECT_EQ(program, mRecord.GetProgram(c.mProcessor));
  }
  // Processor 0's last frame: 16 words at 0x83F0.
  cTraceCapture traces;
  const ULONG from = Mark();
  // This processor has no program to load: the driver traces it and sends nothing.
  mDriver->LoadDSPProgramCode(FDSP_MIX_2_PROCESSOR, Program(512, 0).data());
  EXPECT_TRUE(traces.Contains("Unhandled FPGAProcessor = 7"));
  EXPECT_TRUE(PortFrames(from).empty());
}

TEST_F(USBDriverFDSP, ReadBackOfTheDelayPrograms) {
  // The model spoils one read-back, so the first check below must fail and the same check must
  // pass when repeated.
  StartDriver(R"({"corruptReadbacks":1})");
  const std::vector<ULONGLONG> delay = Program(1472, 4), init = Program(64, 5);
  mDriver->LoadDSPProgramCode(FDSP_DELAY_UNIT, delay.data());
  mDriver->LoadDSPProgramCode(FDSP_DELAY_UNIT_INIT_SEQUENCE, init.data());
  const ULONG from = Mark();
  EXPECT_FALSE(mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT, delay.data()));  // first read-back corrupted
  const auto request = PortFrames(from);
  ASSERT_FALSE(request.empty());
  // The read command is the write command 0x55 with bit 0 clear. The transaction is 510 bytes
  // long, against 508 for writing 84 words.
  EXPECT_EQ((tBytes{UBYTE(510 >> 8), UBYTE(510), 0x54, 0x00, 0x80, 0x00}), tBytes(request[0].begin(), request[0].begin() + 6));
  EXPECT_TRUE(mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT, delay.data()));
  EXPECT_TRUE(mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT_INIT_SEQUENCE, init.data()));
  // Bit 50 lies outside the 48 bits that were loaded, so the copy read back cannot match it. A
  // comparison of the low 48 bits alone would wrongly pass.
  std::vector<ULONGLONG> high = init;
  high[10] |= 1ULL << 50;  // bits 63-48 must be clear to match
  EXPECT_FALSE(mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT_INIT_SEQUENCE, high.data()));

  cTraceCapture traces;
  // Three refusals with separate traces: a processor without read-back, a null program and an
  // unknown processor.
  EXPECT_FALSE(mDriver->CheckDSPProgramCode(FDSP_INPUT_PROCESSOR, delay.data()));
  EXPECT_TRUE(traces.Contains("Selected FPGAProcessor 1 does not support read back"));
  EXPECT_FALSE(mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT, nullptr));
  EXPECT_TRUE(traces.Contains("Pointer to the program code for the mixer must be passed into LoadDSPProgramCode"));
  EXPECT_FALSE(mDriver->CheckDSPProgramCode(FDSP_MIX_2_PROCESSOR, delay.data()));
  EXPECT_TRUE(traces.Contains("Unhandled FPGAProcessor = 7"));
  EXPECT_EQ(0u, mDriver->ReadDSP(FDSP_INPUT_PROCESSOR, 0x10));
}

TEST_F(USBDriverFDSP, Microcode) {
  StartDriver();
  const ULONG from = Mark();
  mDriver->WriteMixerMicroCode();
  mDriver->WriteAudioProcessorMicroCode(FDSP_MIX_PROCESSOR);
  cTraceCapture traces;
  // The delay unit has no audio microcode, so this call leaves a trace and adds no frame to the
  // two counted below.
  mDriver->WriteAudioProcessorMicroCode(FDSP_DELAY_UNIT);
  EXPECT_TRUE(traces.Contains("Unhandled Audio FPGAProcessor = 4"));
  Sync();
  const auto frames = PortFrames(from);
  ASSERT_EQ(2u, frames.size());
  // After the 4-byte header, the mixer's 5 microcode words take one byte each, giving 9. The audio
  // processor's 26 words take two bytes each, giving 4 + 52 = 56.
  EXPECT_EQ((tBytes{0, 9, 0x01, 0x00, 0xC0, 0x00}), tBytes(frames[0].begin(), frames[0].begin() + 6));
  EXPECT_EQ((tBytes{0, 56, 0x85, 0x00, 0xC0, 0x00}), tBytes(frames[1].begin(), frames[1].begin() + 6));
  EXPECT_EQ(std::vector<ULONG>(cFDSPDriver::FDSP_AUDIO_PROC_MICROCODE, cFDSPDriver::FDSP_AUDIO_PROC_MICROCODE + 26),
            mRecord.GetMicrocode(FDSP_MIX_PROCESSOR));
  EXPECT_EQ(std::vector<ULONG>(cFDSPDriver::FDSP_MIXER_MICROCODE, cFDSPDriver::FDSP_MIXER_MICROCODE + 5),
            mRecord.GetMicrocode(FDSP_MIXER));
}

TEST_F(USBDriverFDSP, QueuedWritesGoOutInWholeEntriesOnTheTick) {
  StartDriver();
  // An entry of 6 values takes 36 bytes, as a value is sent as a 2-byte address and 4 bytes of
  // data, and a frame adds 2 bytes of header. Ten entries make 362 bytes. Fifteen are split into
  // 14 entries, 506 bytes, and one of 38, so that no entry is cut in two.
  const struct {
    int mEntries;
    std::vector<size_t> mFrames;
  } cases[] = {{10, {362}}, {15, {506, 38}}, {1, {38}}};
  // Each case gets its own range of 0x100 addresses, more than the 90 that 15 entries use, so
  // words left by an earlier case cannot satisfy a later check.
  UWORD base = 0x100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mEntries);
    for (int e = 0; e < c.mEntries; ++e) {
      // The last value carries the entry number, which ties the final word in the record to the
      // last entry queued.
      const ULONG values[6] = {ULONG(base + 1), 2, 3, 4, 5, ULONG(0xA0000000 + e)};
      mDriver->SetDSPCommand(FDSP_INPUT_PROCESSOR, UWORD(base + 6 * e), values, 6);
    }
    const ULONG from = Mark();
    mDriver->TickEvent();
    const auto frames = PortFrames(from);
    ASSERT_EQ(c.mFrames.size(), frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
      EXPECT_EQ(c.mFrames[f], size_t(frames[f][0]) << 8 | frames[f][1]);
      // A frame that continues the queue repeats the command header.
      EXPECT_EQ(0x6F, frames[f][2]);
    }
    EXPECT_EQ((tBytes{0x6F, 0x00, UBYTE(base >> 8), UBYTE(base), 0, 0, UBYTE((base + 1) >> 8), UBYTE(base + 1)}),
              tBytes(frames[0].begin() + 2, frames[0].begin() + 10));
    Sync();
    // For 10 entries from 0x100 this is address 0x13B with the value 0xA0000009.
    EXPECT_EQ(ULONG(0xA0000000 + c.mEntries - 1), mRecord.GetWord(FDSP_INPUT_PROCESSOR, UWORD(base + 6 * c.mEntries - 1)));
    base = UWORD(base + 0x100);
  }
  // Nothing queued: nothing sent.
  const ULONG from = Mark();
  mDriver->TickEvent();
  EXPECT_TRUE(PortFrames(from).empty());

  cTraceCapture traces;
  // The init sequence has no command buffer to send, so the request is only traced.
  mDriver->SendAtomicTransaction(FDSP_DELAY_UNIT_INIT_SEQUENCE);
  EXPECT_TRUE(traces.Contains("Unhandled command buffer, FPGAProcessor =  5"));
}

}  // namespace
