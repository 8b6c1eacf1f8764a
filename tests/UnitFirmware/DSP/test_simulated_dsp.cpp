// The simulated board: recording DSP driver, mix-processor map, and the "DSP Simulator"
// read-back object reached through the router.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>
#include <set>

#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSPTestSupport.h"
#include "Profiling.h"
#include "Simulation/DSPSimulatorReadback.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "SyscallThread.h"
#include "TraceCapture.h"
#include "Support/TestRouter.h"

namespace {

// --- Recording driver

TEST(SimulatedDSPTest, UnitTypeChoosesModeAndMixerWindow) {
  // The unit type fixes whether writes wait for a tick and how large the mixer window is. The
  // other two windows are the same for every type in the table.
  struct sCase {
    eZMXUnitType mType;
    eSimulatedDSPMode mMode;
    UWORD mMixerWindow;
  };
  const sCase cases[] = {{ZMX_64_VOSKER, SIMULATED_DSP_QUEUED, 160 * 11 * 8},
                         {ZMX_32_BRINDEL, SIMULATED_DSP_IMMEDIATE, 96 * 6 * 8},
                         {ZMX_16_QUENDLE, SIMULATED_DSP_IMMEDIATE, 64 * 3 * 8}};
  for (const sCase& c : cases) {
    cSimulatedFDSPDriver dsp(c.mType, 16);
    EXPECT_EQ(c.mMode, dsp.GetMode()) << c.mType;
    EXPECT_EQ(c.mMixerWindow, dsp.GetCoefficientWindow(FDSP_MIXER)) << c.mType;
    EXPECT_EQ(64 * 128, dsp.GetCoefficientWindow(FDSP_INPUT_PROCESSOR));
    EXPECT_EQ(8 * 256, dsp.GetCoefficientWindow(FDSP_MONITOR_PROCESSOR));
  }
}

TEST(SimulatedDSPTest, QueuedWordsAppearOnTheTickImmediateOnesAtOnce) {
  const ULONG words[5] = {10, 11, 12, 13, 14};
  cSimulatedFDSPDriver queued(SIMULATED_DSP_QUEUED, 64, 64, 16);
  cSimulatedFDSPDriver immediate(SIMULATED_DSP_IMMEDIATE, 64, 64, 16);
  for (cSimulatedFDSPDriver* dsp : {&queued, &immediate}) {
    // Two ticks beforehand, so that the tick stamps tell the modes apart: the immediate write is
    // stamped 2 and the queued one 3, the tick that applied it.
    dsp->TickEvent();
    dsp->TickEvent();
    dsp->SetDSPCommand(FDSP_INPUT_PROCESSOR, 0x1FFE, words, 5);
  }
  EXPECT_FALSE(queued.IsWritten(FDSP_INPUT_PROCESSOR, 0x1FFE));
  // The queue counts commands, not words: five words in one call are one entry.
  EXPECT_EQ(1u, queued.GetQueuedCount(FDSP_INPUT_PROCESSOR));
  EXPECT_TRUE(immediate.IsWritten(FDSP_INPUT_PROCESSOR, 0x1FFE));
  queued.TickEvent();

  for (cSimulatedFDSPDriver* dsp : {&queued, &immediate}) {
    for (UWORD i = 0; i < 5; ++i) {
      EXPECT_TRUE(dsp->IsWritten(FDSP_INPUT_PROCESSOR, UWORD(0x1FFE + i)));
      EXPECT_EQ(10u + i, dsp->ReadDSP(FDSP_INPUT_PROCESSOR, UWORD(0x1FFE + i)));
    }
    // The address just past the block and the same address on another processor must both stay
    // unwritten.
    EXPECT_FALSE(dsp->IsWritten(FDSP_INPUT_PROCESSOR, 0x2003));
    EXPECT_FALSE(dsp->IsWritten(FDSP_MONITOR_PROCESSOR, 0x1FFE));
  }
  // Stamped with the tick that applied them.
  EXPECT_EQ(3u, queued.GetLog(FDSP_INPUT_PROCESSOR, 0, 10).at(0).mTick);
  EXPECT_EQ(2u, immediate.GetLog(FDSP_INPUT_PROCESSOR, 0, 10).at(0).mTick);
}

TEST(SimulatedDSPTest, AddressesOutsideTheKnownWindowsAreTracedAndStillRecorded) {
  // This form takes no unit type; the cases below rely on its mixer window being 64 * 3 * 8.
  cSimulatedFDSPDriver dsp(SIMULATED_DSP_IMMEDIATE, 16, 16, 16);
  struct sCase {
    eFPGAProcessors mProcessor;
    UWORD mAddress;
    UBYTE mCount;
    bool mOutside;
  };
  // A block counts as outside as soon as one word is. From 8190, three words reach 8192, one past
  // the window; from 0xE3FC, four words end exactly on 0xE3FF. The dynamics processor has no
  // coefficient window here, so address 0 is outside while its flag word at 0xE080 is not.
  const sCase cases[] = {
      {FDSP_INPUT_PROCESSOR, 64 * 128 - 1, 1, false}, {FDSP_INPUT_PROCESSOR, 64 * 128 - 2, 3, true},
      {FDSP_INPUT_PROCESSOR, 0xE000, 1, false},       {FDSP_INPUT_PROCESSOR, 0xE3FC, 4, false},
      {FDSP_INPUT_PROCESSOR, 0xE3FF, 2, true},        {FDSP_INPUT_PROCESSOR, 0xDFFF, 1, true},
      {FDSP_MONITOR_PROCESSOR, 2047, 1, false},       {FDSP_MONITOR_PROCESSOR, 2048, 1, true},
      {FDSP_MIXER, 64 * 3 * 8 - 1, 1, false},         {FDSP_MIXER, 64 * 3 * 8, 1, true},
      {FDSP_DYNAMICS_PROCESSOR, 0, 1, true},          {FDSP_DYNAMICS_PROCESSOR, 0xE080, 1, false},
  };
  // All zero, so the image is checked with IsWritten; the values could not show that a write took
  // place.
  const ULONG words[6] = {};
  for (const sCase& c : cases) {
    cTraceCapture traces;
    // The counter runs on across cases on the same processor, so the difference is what matters.
    // It grows by one per call, however many words are outside.
    const ULONG before = dsp.GetCounters(c.mProcessor).mOutOfWindow;
    dsp.SetDSPCommand(c.mProcessor, c.mAddress, words, c.mCount);
    EXPECT_EQ(c.mOutside ? 1 : 0, traces.Count("outside the processor's memory")) << c.mAddress;
    EXPECT_EQ(before + (c.mOutside ? 1 : 0), dsp.GetCounters(c.mProcessor).mOutOfWindow);
    EXPECT_TRUE(dsp.IsWritten(c.mProcessor, c.mAddress));
  }
}

TEST(SimulatedDSPTest, LogIsABoundedRingSearchedBySequence) {
  // The last argument is the number of log entries kept for each processor.
  cSimulatedFDSPDriver dsp(SIMULATED_DSP_IMMEDIATE, 64, 64, 4);
  for (ULONG i = 0; i < 6; ++i) {
    const ULONG word = 100 + i;
    dsp.SetDSPCommand(FDSP_INPUT_PROCESSOR, UWORD(i), &word, 1);
    dsp.SetDSPCommand(FDSP_MONITOR_PROCESSOR, UWORD(i), &word, 1);  // interleaved sequences
  }
  const std::vector<sSimulatedDSPLogEntry> all = dsp.GetLog(FDSP_INPUT_PROCESSOR, 0, 100);
  ASSERT_EQ(4u, all.size());
  for (size_t i = 0; i < 4; ++i) {
    // Both processors draw from one sequence, so the input's numbers are odd. Of 1, 3, 5, 7, 9 and
    // 11 the ring of four keeps 5 to 11; entry 0 is 2 * 2 + 1 = 5.
    EXPECT_EQ(ULONG(2 * (i + 2) + 1), all[i].mSequence);  // input sequences 1, 3, 5, ...; oldest two dropped
    EXPECT_EQ(ULONG(102 + i), all[i].mWords[0]);
  }
  // The search takes entries from the given sequence upward, whether or not that number belongs to
  // this processor: 8 finds 9 and 11, and 12 is past the last.
  EXPECT_EQ(2u, dsp.GetLog(FDSP_INPUT_PROCESSOR, 8, 100).size());  // sequences 9 and 11
  EXPECT_EQ(9u, dsp.GetLog(FDSP_INPUT_PROCESSOR, 8, 100).front().mSequence);
  EXPECT_EQ(1u, dsp.GetLog(FDSP_INPUT_PROCESSOR, 0, 1).size());
  EXPECT_TRUE(dsp.GetLog(FDSP_INPUT_PROCESSOR, 12, 100).empty());
  // Counts all six writes, including the two that have dropped out of the log.
  EXPECT_EQ(6u, dsp.GetCounters(FDSP_INPUT_PROCESSOR).mApplied);

  dsp.ClearLogAndCounters();
  EXPECT_TRUE(dsp.GetLog(FDSP_INPUT_PROCESSOR, 0, 100).empty());
  EXPECT_EQ(0u, dsp.GetCounters(FDSP_INPUT_PROCESSOR).mApplied);
  EXPECT_EQ(105u, dsp.GetWord(FDSP_INPUT_PROCESSOR, 5));  // the image stays
}

TEST(SimulatedDSPTest, ProgramsAreKeptAndCheckedBack) {
  // A queued driver that is never ticked: program and microcode loads must take effect without
  // waiting in the queue.
  cSimulatedFDSPDriver dsp(SIMULATED_DSP_QUEUED, 64, 64, 16);
  std::vector<ULONGLONG> program(512);
  for (size_t i = 0; i < program.size(); ++i) program[i] = 0x0000123400000000ull + i;
  // Before a load there is nothing that could match.
  EXPECT_FALSE(dsp.CheckDSPProgramCode(FDSP_MIX_PROCESSOR, program.data()));
  dsp.LoadDSPProgramCode(FDSP_MIX_PROCESSOR, program.data());
  EXPECT_EQ(program, dsp.GetProgram(FDSP_MIX_PROCESSOR));
  EXPECT_TRUE(dsp.CheckDSPProgramCode(FDSP_MIX_PROCESSOR, program.data()));
  // Changes only the test's array. The check then fails, which shows that the driver holds a copy
  // and compares the last word too.
  program[511] ^= 1;
  EXPECT_FALSE(dsp.CheckDSPProgramCode(FDSP_MIX_PROCESSOR, program.data()));
  // The three checks do not count as loads.
  EXPECT_EQ(1u, dsp.GetCounters(FDSP_MIX_PROCESSOR).mProgramLoads);
  dsp.WriteMixerMicroCode();
  dsp.WriteAudioProcessorMicroCode(FDSP_MIX_PROCESSOR);
  dsp.WriteAudioProcessorMicroCode(FDSP_MIX_PROCESSOR);
  EXPECT_EQ(1u, dsp.GetCounters(FDSP_MIXER).mMicrocodeWrites);
  EXPECT_EQ(2u, dsp.GetCounters(FDSP_MIX_PROCESSOR).mMicrocodeWrites);
}

// --- Mix processor map of the simulated board

TEST(SimulatedMixProcTest, ManagerMakesOneProcessorForBothRolesAndCallsAreRecorded) {
  cSimulatedBoard board(ZMX_32_BRINDEL, 64);
  // Must come before the manager, which gets its processor from the installed creator. The end of
  // this test shows what happens when there is none.
  board.Install();
  {
    cFPGAMixProcManager manager(board.GetFDSPDriver());
    ASSERT_NE(nullptr, manager.GetFPGAMixProc1());
    EXPECT_EQ(manager.GetFPGAMixProc1(), manager.GetFPGAMixProc2());
    // Valid only because the installed board makes its processors of this class.
    cSimulatedFPGAMixProc* proc = static_cast<cSimulatedFPGAMixProc*>(manager.GetFPGAMixProc1());
    EXPECT_EQ(FDSP_MIX_PROCESSOR, proc->GetProcessor());
    // One load, although two roles ask for a processor.
    EXPECT_EQ(1u, board.GetFDSPDriver()->GetCounters(FDSP_MIX_PROCESSOR).mProgramLoads);

    // Every address getter gives a distinct address inside the mix's block.
    UWORD (cFPGAMixProc::*getters[])(UBYTE) = {
        &cFPGAMixProc::GetExternalInputTrimCoefficientAddress, &cFPGAMixProc::GetGEQCoeffBase,
        &cFPGAMixProc::GetInsertSendParameterAddress,          &cFPGAMixProc::GetInsertReturnParameterAddress,
        &cFPGAMixProc::GetInsertBypassParameterAddress,        &cFPGAMixProc::GetPEQCoeffBase,
        &cFPGAMixProc::GetCompSideChainPEQAddress,             &cFPGAMixProc::GetGEQDryBypassParamAddress,
        &cFPGAMixProc::GetGEQWetBypassParamAddress,            &cFPGAMixProc::GetLimiterThresholdAddress,
        &cFPGAMixProc::GetLimiterBypassCoefAddress,            &cFPGAMixProc::GetLimiterKAttkAddress,
        &cFPGAMixProc::GetLimiterKRelAddress,                  &cFPGAMixProc::GetAllpassFilterCoeffBase,
        &cFPGAMixProc::GetPolarityCoeffBase};
    // Collects every address handed out, so a clash between any two parameters makes an insert
    // fail.
    std::set<UWORD> seen;
    for (auto getter : getters) {
      const UWORD address = (proc->*getter)(5);
      // Mix 5 owns addresses 1280 to 1535.
      EXPECT_GE(address, 5 * 256);
      EXPECT_LT(address, 6 * 256);
      EXPECT_TRUE(seen.insert(address).second) << address;
    }
    const sCompressorParamAddressList* compressor = proc->GetCompParameterBase(5);
    ASSERT_NE(nullptr, compressor);
    // The compressor addresses must also differ from those of the getters above, which are already
    // in the set.
    for (UWORD a : compressor->mAddress) EXPECT_TRUE(seen.insert(a).second) << a;
    EXPECT_EQ(22, proc->GetListenPointPtr(0));
    EXPECT_EQ(27, proc->GetListenUnitPtr(1));

    // The getters leave records too, so the calls made above have to go before the list is
    // checked.
    proc->ClearCalls();
    proc->SetMixDirectOutCoefficient(3, 0x0800000F);
    proc->SetFlagMemory(2, 4, true);
    // A getter is recorded with the address it returned, 9 * 256 + 3 = 2307.
    proc->GetPEQCoeffBase(9);
    const std::vector<cSimulatedFPGAMixProc::sCall> calls = proc->GetCalls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(cSimulatedFPGAMixProc::OP_SET_MIX_DIRECT_OUT, calls[0].mOperation);
    EXPECT_EQ(3, calls[0].mMix);
    // The record keeps the word as it was passed, while the image below holds it with the low
    // nibble cleared, at 3 * 256 + 219.
    EXPECT_EQ(0x0800000Fu, calls[0].mValue);
    EXPECT_EQ(cSimulatedFPGAMixProc::OP_PEQ_COEFF_BASE, calls[2].mOperation);
    EXPECT_EQ(9u * 256 + 3, calls[2].mValue);
    EXPECT_EQ(0x08000000u, board.GetFDSPDriver()->GetWord(FDSP_MIX_PROCESSOR, 3 * 256 + 219));
    // Bit 4 of flag word 2, at 0xE080 + 2. This unit type writes at once, so no tick is needed.
    EXPECT_EQ(0x10u, board.GetFDSPDriver()->GetWord(FDSP_MIX_PROCESSOR, 0xE082));
  }
  // The creator is shared by all managers and would otherwise outlast the board. It is cleared
  // after the first manager has gone, and it leaves the next one without a processor.
  cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
  cTraceCapture traces;
  cFPGAMixProcManager none(board.GetFDSPDriver());
  EXPECT_EQ(nullptr, none.GetFPGAMixProc1());
  EXPECT_EQ(1, traces.Count("No mix processor map"));
}

// --- Read-back object through the router

void PutUWORD(std::vector<UBYTE>& p, UWORD v) {
  // High byte first, as the read-back payloads are laid out.
  p.push_back(UBYTE(v >> 8));
  p.push_back(UBYTE(v));
}
void PutULONG(std::vector<UBYTE>& p, ULONG v) {
  // Shifts 24, 16, 8 and 0, so the high byte comes first.
  for (int s = 24; s >= 0; s -= 8) p.push_back(UBYTE(v >> s));
}
// at() throws when a reply is too short, so a wrong length ends the test instead of reading past
// the payload.
UWORD GetUWORD(const std::vector<UBYTE>& p, size_t at) { return UWORD((p.at(at) << 8) | p.at(at + 1)); }
ULONG GetULONG(const std::vector<UBYTE>& p, size_t at) {
  // Each byte is widened before its shift; as an int, a byte of 0x80 or more would not fit after a
  // shift by 24.
  return (ULONG(p.at(at)) << 24) | (ULONG(p.at(at + 1)) << 16) | (ULONG(p.at(at + 2)) << 8) | p.at(at + 3);
}

std::vector<UBYTE> ImageRequest(UBYTE processor, UWORD address, UWORD count) {
  // Five bytes in all: processor, address, count.
  std::vector<UBYTE> p{processor};
  PutUWORD(p, address);
  PutUWORD(p, count);
  return p;
}
std::vector<UBYTE> LogRequest(UBYTE processor, ULONG from, UWORD max) {
  // Seven bytes: processor, first sequence wanted, largest number of entries.
  std::vector<UBYTE> p{processor};
  PutULONG(p, from);
  PutUWORD(p, max);
  return p;
}

class ReadbackTest : public cRouterFixture {
protected:
  void SetUp() override {
    // The base fixture goes first, because objects can register only once the router is up.
    cRouterFixture::SetUp();
    // A queued unit with room for 10000 log entries per processor, so nothing that these tests
    // write falls out of the log.
    mBoard.reset(new cSimulatedBoard(ZMX_64_VOSKER, 10000));
    // Held until the end of SetUp, over the registration of both the board's objects and the
    // client.
    cSyscallLocker lock;
    mBoard->CreateNetObjects();
    mClient.reset(new cRecordingObject("Readback Client"));
  }
  void TearDown() override {
    // In reverse order of creation, with the router last, since both objects are registered with
    // it.
    mClient.reset();
    mBoard.reset();
    cRouterFixture::TearDown();
  }
  // Sends one request and returns the reply (method and payload).
  sRecordedMessage Ask(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    // Counting before and after proves that the request drew exactly one reply, so the last
    // message received is that reply.
    const size_t before = mClient->ReceivedCount();
    Post(MakeMessage(0, gRegistryRouter->GetHandle("DSP Simulator"), mClient->GetHandle(), method, payload));
    Drain();
    EXPECT_EQ(before + 1, mClient->ReceivedCount());
    return mClient->Received().back();
  }
  cSimulatedFDSPDriver* DSP() { return mBoard->GetFDSPDriver(); }

  std::unique_ptr<cSimulatedBoard> mBoard;
  std::unique_ptr<cRecordingObject> mClient;
};

TEST_F(ReadbackTest, ReadsTheImageAfterDrainingTheQueue) {
  ASSERT_NE(INVALID_HANDLE, gRegistryRouter->GetHandle("DSP Simulator"));
  const ULONG words[2] = {0x11223344, 0xA0B0C0D0};
  // Stays queued, as the fixture never ticks by itself; the read request has to drain the queue
  // before it looks at the image.
  DSP()->SetDSPCommand(FDSP_INPUT_PROCESSOR, 0x0101, words, 2);
  ASSERT_EQ(1u, DSP()->GetQueuedCount(FDSP_INPUT_PROCESSOR));

  const sRecordedMessage reply = Ask(256, ImageRequest(1, 0x0100, 4));
  EXPECT_EQ(M_REPLY_OK, reply.mMethod);
  EXPECT_EQ(mClient->GetHandle(), reply.mDestination);
  EXPECT_EQ(gRegistryRouter->GetHandle("DSP Simulator"), reply.mSource);
  // Five bytes per word: a flag that says whether it was ever written, then the value. 0x0100 and
  // 0x0103 lie on either side of the write and come back as unwritten zeros.
  const std::vector<UBYTE> expected = {0, 0, 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 1, 0xA0, 0xB0, 0xC0, 0xD0,
                                       0, 0, 0, 0, 0};
  EXPECT_EQ(expected, reply.mPayload);
  EXPECT_EQ(0u, DSP()->GetQueuedCount(FDSP_INPUT_PROCESSOR));

  // 1000 words is the largest request served. The very last address is readable, and a count of 0
  // is a valid request with an empty reply.
  EXPECT_EQ(5000u, Ask(256, ImageRequest(6, 0xE000, 1000)).mPayload.size());
  EXPECT_EQ(5u, Ask(256, ImageRequest(7, 0xFFFF, 1)).mPayload.size());
  EXPECT_TRUE(Ask(256, ImageRequest(0, 0, 0)).mPayload.empty());
}

TEST_F(ReadbackTest, CountersLogAndClear) {
  {
    // The processor is gone before the first tick, yet its queued writes are still applied,
    // because the queue belongs to the driver.
    cFPGAInputProc input(DSP());  // microcode, program and 67 constants, queued
  }
  const ULONG word = 5;
  // The monitor's queue takes 511 commands and the other 89 are dropped and counted.
  for (int i = 0; i < 600; ++i) DSP()->SetDSPCommand(FDSP_MONITOR_PROCESSOR, 7, &word, 1);  // 511 fit
  for (int i = 0; i < 1500; ++i) DSP()->SetDSPCommand(FDSP_MIXER, UWORD(i), &word, 1);
  // The first tick empties the queues; the second has nothing to apply and only raises the tick
  // number to 2.
  mBoard->TickEvent();
  mBoard->TickEvent();

  sRecordedMessage reply = Ask(257, {});
  ASSERT_EQ(M_REPLY_OK, reply.mMethod);
  // The tick number, then four ULONG counters for each of eight processors.
  ASSERT_EQ(4u + 8 * 16, reply.mPayload.size());
  EXPECT_EQ(2u, GetULONG(reply.mPayload, 0));
  // A processor's counters start at 4 + 16 * its number. They begin with the writes applied and
  // the writes dropped.
  const size_t input = 4 + 16 * 1, monitor = 4 + 16 * 6;
  EXPECT_EQ(67u, GetULONG(reply.mPayload, input));
  EXPECT_EQ(0u, GetULONG(reply.mPayload, input + 4));
  EXPECT_EQ(1u, GetULONG(reply.mPayload, input + 8));
  EXPECT_EQ(1u, GetULONG(reply.mPayload, input + 12));
  EXPECT_EQ(511u, GetULONG(reply.mPayload, monitor));
  EXPECT_EQ(89u, GetULONG(reply.mPayload, monitor + 4));
  EXPECT_EQ(1500u, GetULONG(reply.mPayload, 4));

  // The log of the input processor from its start: constant 0 first, at tick 1.
  reply = Ask(258, LogRequest(1, 0, 3));
  ASSERT_EQ(M_REPLY_OK, reply.mMethod);
  // A log entry with one word takes 15 bytes: sequence 4, tick 4, address 2, word count 1 and the
  // word itself 4.
  ASSERT_EQ(3u * 15, reply.mPayload.size());
  const ULONG firstSequence = GetULONG(reply.mPayload, 0);
  EXPECT_EQ(1u, GetULONG(reply.mPayload, 4));
  EXPECT_EQ(0xE000, GetUWORD(reply.mPayload, 8));
  EXPECT_EQ(1, reply.mPayload.at(10));
  EXPECT_EQ(0x10000000u, GetULONG(reply.mPayload, 11));
  EXPECT_EQ(0xE001, GetUWORD(reply.mPayload, 15 + 8));
  // All 67 entries, then from the last one's sequence: only that one.
  reply = Ask(258, LogRequest(1, firstSequence, 0xFFFF));
  // The starting sequence is included, so asking from the first entry's number returns it again
  // with the rest.
  ASSERT_EQ(67u * 15, reply.mPayload.size());
  const ULONG lastSequence = GetULONG(reply.mPayload, 66 * 15);
  EXPECT_GT(lastSequence, firstSequence);
  reply = Ask(258, LogRequest(1, lastSequence, 5));
  ASSERT_EQ(15u, reply.mPayload.size());
  // Constant 7 is the last one written at start-up.
  EXPECT_EQ(0xE007, GetUWORD(reply.mPayload, 8));
  EXPECT_EQ(0x08802392u, GetULONG(reply.mPayload, 11));
  EXPECT_EQ(511u * 15, Ask(258, LogRequest(6, 0, 0xFFFF)).mPayload.size());
  // A reply carries at most 1000 entries.
  EXPECT_EQ(1000u * 15, Ask(258, LogRequest(0, 0, 0xFFFF)).mPayload.size());

  // 261 clears the counters and the logs but leaves the tick number and the image alone.
  reply = Ask(261, {});
  EXPECT_EQ(M_REPLY_OK, reply.mMethod);
  EXPECT_TRUE(reply.mPayload.empty());
  reply = Ask(257, {});
  EXPECT_EQ(2u, GetULONG(reply.mPayload, 0));  // the tick number stays
  for (size_t i = 4; i < reply.mPayload.size(); i += 4) EXPECT_EQ(0u, GetULONG(reply.mPayload, i)) << i;
  EXPECT_TRUE(Ask(258, LogRequest(1, 0, 10)).mPayload.empty());
  EXPECT_EQ(0x10000000u, DSP()->GetWord(FDSP_INPUT_PROCESSOR, 0xE000));
}

TEST_F(ReadbackTest, TickTimingIsReadFromTheDiagnosticsAndCleared) {
  // The timing figures belong to the whole process, so whatever ran earlier is cleared first.
  cTimingDiagnostics::ResetTickTiming();
  cActionTickTimingSink* sink = cTimingDiagnostics::TickTimingSink();
  // 99 of 100 ticks are 300 late and one is 25000, in microseconds. The median and the 99th
  // percentile both stay at 300, and only the maximum and the late count show the slow one.
  // Skipped ticks are not counted as delivered.
  for (int i = 0; i < 99; ++i) sink->TickDelivered(300);
  sink->TickDelivered(25000);
  sink->TicksSkipped(4);

  sRecordedMessage reply = Ask(270, {});
  ASSERT_EQ(M_REPLY_OK, reply.mMethod);
  ASSERT_EQ(24u, reply.mPayload.size());
  EXPECT_EQ(100u, GetULONG(reply.mPayload, 0));     // delivered
  EXPECT_EQ(4u, GetULONG(reply.mPayload, 4));       // skipped
  EXPECT_EQ(1u, GetULONG(reply.mPayload, 8));       // later than 2 ms
  EXPECT_EQ(25000u, GetULONG(reply.mPayload, 12));  // max
  EXPECT_EQ(300u, GetULONG(reply.mPayload, 16));    // p50
  EXPECT_EQ(300u, GetULONG(reply.mPayload, 20));    // p99

  // 271 clears the figures, and the next read must return zeros in all six places.
  reply = Ask(271, {});
  EXPECT_EQ(M_REPLY_OK, reply.mMethod);
  EXPECT_TRUE(reply.mPayload.empty());
  reply = Ask(270, {});
  ASSERT_EQ(24u, reply.mPayload.size());
  for (size_t i = 0; i < reply.mPayload.size(); i += 4) EXPECT_EQ(0u, GetULONG(reply.mPayload, i)) << i;
}

TEST_F(ReadbackTest, SyscallQueueCountsTheMessagesBehindTheRequest) {
  const size_t before = mClient->ReceivedCount();
  // Posted first, so when it is handled the three messages below are still waiting behind it.
  Post(MakeMessage(0, gRegistryRouter->GetHandle("DSP Simulator"), mClient->GetHandle(), 272, {}));
  for (int i = 0; i < 3; ++i) Post(MakeMessage(0, mClient->GetHandle(), 0, 300, {}));
  Drain();
  // The three messages and the one reply.
  ASSERT_EQ(before + 4, mClient->ReceivedCount());
  // The reply is queued behind the three.
  const sRecordedMessage reply = mClient->Received().back();
  ASSERT_EQ(M_REPLY_OK, reply.mMethod);
  ASSERT_EQ(8u, reply.mPayload.size());
  EXPECT_EQ(3u, GetULONG(reply.mPayload, 0));
  // The request and the three messages were all queued before the drain began, so the figure is at
  // least 4.
  EXPECT_GE(GetULONG(reply.mPayload, 4), 4u);
}

TEST_F(ReadbackTest, RawMetersSPIFramesAndOutputs) {
  std::vector<UBYTE> p;
  // The first index comes before the values, so the three land on meters 1470 to 1472.
  PutUWORD(p, 1470);
  for (UWORD v : {0x7FFF, 0x0001, 0x1234}) PutUWORD(p, v);
  EXPECT_EQ(M_REPLY_OK, Ask(259, p).mMethod);
  EXPECT_EQ(0x7FFF, mBoard->GetMeterStore()->GetValue(1470));
  EXPECT_EQ(0x1234, mBoard->GetMeterStore()->GetValue(1472));
  EXPECT_EQ(M_REPLY_OK, Ask(259, {0x05, 0xC3}).mMethod);  // no values: nothing to set

  cSPIMasterBase::sSPIConfig config{true, false, 16000, false, true, false, SPI_CS_10};
  // Longer than the 256 bytes kept per chip select, to show the cut.
  std::vector<UBYTE> frame(300);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = UBYTE(i);
  mBoard->GetSPIMaster()->SPITransaction(config, frame.data(), ULONG(frame.size()));
  config.mWriteOnly = false;
  config.mReadOnly = true;
  config.mChipSelect = SPI_CS_0;
  config.mClockKHz = 1000;
  // The one-byte buffer is both sent and overwritten by the answer, so the second transfer sends
  // what the first one received.
  UBYTE id = 0x42;
  mBoard->GetSPIMaster()->SPITransaction(config, &id, 1);
  mBoard->GetSPIMaster()->SPITransaction(config, &id, 1);
  // Gives the outputs the states that are read at the end of the reply.
  mBoard->GetGPIODriver()->SetupGPODefaultStates();

  const sRecordedMessage reply = Ask(260, {});
  ASSERT_EQ(M_REPLY_OK, reply.mMethod);
  const std::vector<UBYTE>& r = reply.mPayload;
  // The reply has parts of variable length, so at walks through it and each block moves it on.
  size_t at = 0;
  // Chip selects come in ascending order, 0 before 10, although 10 was used first.
  ASSERT_EQ(2, r.at(at++));
  // Chip select 0: two transfers; the first answer (zeros) replaced 0x42, so the last sent 0x00.
  EXPECT_EQ(0u, GetULONG(r, at));
  EXPECT_EQ(2u, GetULONG(r, at + 4));
  EXPECT_EQ(1000, GetUWORD(r, at + 8));
  EXPECT_EQ(1 | 4, r.at(at + 10));  // mode A and read-only
  EXPECT_EQ(1u, GetULONG(r, at + 11));
  EXPECT_EQ(1, GetUWORD(r, at + 15));
  EXPECT_EQ(0, r.at(at + 17));
  // 17 bytes of header and the one data byte.
  at += 17 + 1;
  EXPECT_EQ(10u, GetULONG(r, at));
  EXPECT_EQ(1u, GetULONG(r, at + 4));
  EXPECT_EQ(16000, GetUWORD(r, at + 8));
  EXPECT_EQ(1 | 8, r.at(at + 10));
  // The header reports the full length of 300 while the stored data stops at 256 bytes.
  EXPECT_EQ(300u, GetULONG(r, at + 11));
  ASSERT_EQ(256, GetUWORD(r, at + 15));
  EXPECT_EQ(std::vector<UBYTE>(frame.begin(), frame.begin() + 256),
            std::vector<UBYTE>(r.begin() + long(at + 17), r.begin() + long(at + 17 + 256)));
  at += 17 + 256;
  // Then the number of outputs, each as a four-byte number and one state byte.
  ASSERT_EQ(5, r.at(at++));
  const std::pair<ULONG, UBYTE> outputs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}};
  for (const auto& o : outputs) {
    EXPECT_EQ(o.first, GetULONG(r, at));
    EXPECT_EQ(o.second, r.at(at + 4));
    at += 5;
  }
  // Nothing may follow the last output.
  EXPECT_EQ(r.size(), at);
}

TEST_F(ReadbackTest, MalformedRequestsAreRefused) {
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    std::vector<UBYTE> mPayload;
    const char* mWhy;
  };
  std::vector<UBYTE> meterPastEnd;
  // Starts on the last meter with two values, so the first would fit and the second would not. The
  // request must be refused as a whole; the check after the loop shows that the last meter was not
  // set.
  PutUWORD(meterPastEnd, cSimulatedMeterStore::RAW_METER_WORDS - 1);
  PutUWORD(meterPastEnd, 1);
  PutUWORD(meterPastEnd, 2);
  // Lengths are tried one byte short and one byte long, and ranges just past their limit. The last
  // rows ask for models that this board does not have.
  const sCase cases[] = {
      {256, {}, "empty image request"},
      {256, {1, 0, 0, 0}, "short image request"},
      {256, {1, 0, 0, 0, 1, 0}, "long image request"},
      {256, ImageRequest(8, 0, 1), "processor 8"},
      {256, ImageRequest(1, 0, 1001), "more than 1000 words"},
      {256, ImageRequest(1, 0xFFFF, 2), "past the address space"},
      {257, {0}, "counters with a payload"},
      {258, {1, 0, 0, 0, 0, 0}, "short log request"},
      {258, LogRequest(9, 0, 1), "log of processor 9"},
      {259, {}, "empty meter request"},
      {259, {0, 0, 1}, "odd meter request"},
      {259, meterPastEnd, "meters past the store"},
      {260, {1}, "SPI request with a payload"},
      {261, {1}, "clear with a payload"},
      {270, {0}, "tick timing with a payload"},
      {271, {0}, "tick timing clear with a payload"},
      {272, {0}, "syscall queue with a payload"},
      {273, {0}, "link builder state with a payload"},
      {262, {}, "hardware meters without a request"},
      {262, {1, 0xE0, 0, 0, 1, 0, 0, 0, 1}, "hardware meters without a board model"},
      {263, {3, 3}, "controller input without a controller model"},
      {264, {}, "frame log without its request (and without a controller model)"},
      {264, {255, 0, 0, 0, 0, 0, 10}, "frame log without a controller model"},
  };
  for (const sCase& c : cases) {
    // A fresh capture for each case, so every refusal must leave exactly one line.
    cTraceCapture traces;
    const sRecordedMessage reply = Ask(c.mMethod, c.mPayload);
    EXPECT_EQ(M_REPLY_FAIL, reply.mMethod) << c.mWhy;
    EXPECT_TRUE(reply.mPayload.empty()) << c.mWhy;
    EXPECT_EQ(1u, traces.Lines().size()) << c.mWhy;
  }
  EXPECT_EQ(0, mBoard->GetMeterStore()->GetValue(cSimulatedMeterStore::RAW_METER_WORDS - 1));
}

// The real syscall thread delivers requests while the tick thread drains the rings.
TEST(ReadbackThreadsTest, RequestsOnTheSyscallThreadWhileTheTickDrains) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  {
    cSimulatedBoard board(ZMX_64_VOSKER, 100000);
    std::unique_ptr<cRecordingObject> client;
    {
      cSyscallLocker lock;
      board.CreateNetObjects();
      client.reset(new cRecordingObject("Readback Client"));
    }
    // Started after the objects are registered, so its messages always have somewhere to go.
    cSyscallThread syscall;
    syscall.StartSyscall();
    // Written by this thread and read by the ticker, hence atomic.
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> ticker(QThread::create([&] {
      while (!stop) {
        board.TickEvent();
        QThread::msleep(1);
      }
    }));
    ticker->start();

    const ULONG total = 20000;
    for (ULONG i = 0; i < total; ++i) {
      // Before each write the producer waits while more than 30000 commands are queued, since a
      // full queue would drop commands and spoil the final count.
      const ULONG word = i;
      while (board.GetFDSPDriver()->GetQueuedCount(FDSP_MIXER) > 30000) QThread::yieldCurrentThread();
      board.GetFDSPDriver()->SetDSPCommand(FDSP_MIXER, UWORD(i % 1000), &word, 1);
      // Ten counter requests, at i = 0, 2000 and so on up to 18000, so the syscall thread works in
      // among the ticks.
      if (i % 2000 == 0)
        gRegistryRouter->PostLocalMessage(
            MakeMessage(0, gRegistryRouter->GetHandle("DSP Simulator"), client->GetHandle(), 257, {}));
    }
    // Posted after the last write, so draining the queue for it must bring in everything written
    // before.
    gRegistryRouter->PostLocalMessage(MakeMessage(0, gRegistryRouter->GetHandle("DSP Simulator"),
                                                  client->GetHandle(), 256, ImageRequest(0, 0, 1000)));
    // Ten counter replies and the image: 20000 / 2000 + 1 = 11.
    ASSERT_TRUE(client->WaitForCount(total / 2000 + 1));
    // The ticker stops first and the syscall thread after it, so neither can touch the board or
    // the client while they are being destroyed.
    stop = true;
    ticker->wait();
    syscall.QuitSyscallAndWait();

    // Requests are answered in the order posted, so the image is the last reply.
    const sRecordedMessage image = client->Received().back();
    ASSERT_EQ(M_REPLY_OK, image.mMethod);
    ASSERT_EQ(5000u, image.mPayload.size());
    for (ULONG a = 0; a < 1000; ++a) {
      EXPECT_EQ(1, image.mPayload[a * 5]);
      // The writes go round addresses 0 to 999 twenty times, and the last round leaves 19000 + a
      // at address a. An older value here would mean that commands were applied out of order.
      EXPECT_EQ(total - 1000 + a, GetULONG(image.mPayload, a * 5 + 1)) << a;
    }
    // Every command was applied once, with none lost or repeated between the two threads.
    EXPECT_EQ(total, board.GetFDSPDriver()->GetCounters(FDSP_MIXER).mApplied);
    // The client and the board's objects leave the registry under the lock, before the syscall
    // layer is shut down.
    cSyscallLocker lock;
    client.reset();
    board.DestroyNetObjects();
  }
  UninitialiseSyscall();
}

}  // namespace
