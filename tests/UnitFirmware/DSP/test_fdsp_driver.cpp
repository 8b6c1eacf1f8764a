// DSP command layer: rings, overflow, argument checks, drain and the lock.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>

#include "DSPTestSupport.h"
#include "TraceCapture.h"

namespace {

// Follows commands from SetDSPCommand into one ring per processor and out again through
// CheckDSPCommandBuffers, which calls SendAtomicTransaction for processors that hold commands.
// cBareDSPDriver shows which transactions the drain makes, while cSimulatedFDSPDriver, drained by
// TickEvent, adds counters, a log and an image of the written words. The cases cover a full ring,
// arguments refused before they are queued, a transaction that queues more work, and a writer
// thread running beside the drain. A ring of length N holds N - 1 commands, and a command carries
// at most six words.
TEST(FDSPDriverTest, RingLengthsAndNamesFollowTheProcessorTable) {
  struct sRow {
    eFPGAProcessors mProcessor;
    const char* mName;
    UWORD mLength;
  };
  const sRow rows[] = {
      {FDSP_MIXER, "FDSP_MIXER", 32768},
      {FDSP_INPUT_PROCESSOR, "FDSP_INPUT_PROCESSOR", 32768},
      {FDSP_MIX_PROCESSOR, "FDSP_MIX_PROCESSOR", 16384},
      {FDSP_DYNAMICS_PROCESSOR, "FDSP_DYNAMICS_PROCESSOR", 32768},
      {FDSP_DELAY_UNIT, "FDSP_DELAY_UNIT", 512},
      {FDSP_DELAY_UNIT_INIT_SEQUENCE, "FDSP_DELAY_UNIT_INIT_SEQUENCE", 512},
      {FDSP_MONITOR_PROCESSOR, "FDSP_MONITOR_PROCESSOR", 512},
      {FDSP_MIX_2_PROCESSOR, "FDSP_MIX_2_PROCESSOR", 512},
  };
  cBareDSPDriver driver;
  for (const sRow& row : rows) {
    SCOPED_TRACE(row.mName);
    EXPECT_STREQ(row.mName, cFDSPDriver::FPGAProcessorToString(row.mProcessor));
    EXPECT_EQ(row.mLength, driver.GetCommandBuffer(row.mProcessor)->GetLength());
    EXPECT_EQ(row.mLength, FDSP_COMMAND_BUFFER_LENGTHS[row.mProcessor]);
  }
  cTraceCapture traces;
  // 8 is one past the last processor number, so the lookup has to fall back to a fixed name and a
  // trace.
  EXPECT_STREQ("Unknown", cFDSPDriver::FPGAProcessorToString(eFPGAProcessors(8)));
  EXPECT_EQ(1, traces.Count("Unknown FPGAProcessor"));
}

TEST(FDSPDriverTest, BaseDefaultsReportNoDataAndAnEmptyDrainCallsNothing) {
  cBareDSPDriver driver;
  const ULONGLONG program[FDSP_AUDIO_PROC_PROGRAM_WORDS] = {};
  EXPECT_EQ(0u, driver.ReadDSP(FDSP_INPUT_PROCESSOR, 0x10));
  EXPECT_FALSE(driver.CheckDSPProgramCode(FDSP_INPUT_PROCESSOR, program));
  // The return value tells whether the pass found commands; with empty rings it is false and no
  // transaction is made.
  EXPECT_FALSE(driver.CheckDSPCommandBuffers());
  EXPECT_TRUE(driver.mTransactions.empty());
}

TEST(FDSPDriverTest, DrainVisitsOnlyProcessorsWithCommandsInProcessorOrder) {
  cBareDSPDriver driver;
  const ULONG words[6] = {1, 2, 3, 4, 5, 6};
  // Processor 6 is queued before processor 1, so the order expected below can only come from the
  // processor numbers and not from the time of queueing.
  driver.SetDSPCommand(FDSP_MONITOR_PROCESSOR, 0x20, words, 2);
  driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, 0x10, words, 6);
  driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, 0xE005, words + 3, 1);

  EXPECT_TRUE(driver.CheckDSPCommandBuffers());
  // Two commands wait for the input processor, yet it appears once: a single transaction empties
  // its ring.
  ASSERT_EQ((std::vector<eFPGAProcessors>{FDSP_INPUT_PROCESSOR, FDSP_MONITOR_PROCESSOR}), driver.mTransactions);
  ASSERT_EQ(3u, driver.mSent.size());
  EXPECT_EQ(0x10, driver.mSent[0].second.mAddress);
  EXPECT_EQ(6, driver.mSent[0].second.mCount);
  EXPECT_EQ(6u, driver.mSent[0].second.mData[5]);
  EXPECT_EQ(0xE005, driver.mSent[1].second.mAddress);
  EXPECT_EQ(4u, driver.mSent[1].second.mData[0]);
  EXPECT_EQ(FDSP_MONITOR_PROCESSOR, driver.mSent[2].first);
  EXPECT_FALSE(driver.CheckDSPCommandBuffers());
}

// A full ring refuses the new command and keeps what it holds (the queue is never discarded).
TEST(FDSPDriverTest, OverflowRefusesTheNewCommandAndKeepsTheQueue) {
  cSimulatedFDSPDriver driver(SIMULATED_DSP_QUEUED, 64, 64, 40000);
  cTraceCapture traces;
  // A ring of 32768 takes 32767 commands, so this loop fills it to the last place without a loss.
  // Addresses wrap at 8192, so later words overwrite earlier ones when the ring is drained.
  for (ULONG i = 0; i < 32767; ++i) {
    const ULONG word = i;
    driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, UWORD(i % 8192), &word, 1);
  }
  EXPECT_EQ(0, traces.Count("FDSP CB Overflow"));
  EXPECT_EQ(32767u, driver.GetQueuedCount(FDSP_INPUT_PROCESSOR));

  // The 32768th and later commands are lost; one trace for the episode.
  for (ULONG i = 0; i < 3; ++i) {
    const ULONG word = 0xDEAD0000 + i;
    driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, 0x100, &word, 1);
  }
  // Three commands are lost but one trace appears; the number of losses is found in the mLost
  // counter.
  EXPECT_EQ(1, traces.Count("FDSP CB Overflow, FPGAProcessor 1 = FDSP_INPUT_PROCESSOR,  Size: 32768"));
  EXPECT_EQ(32767u, driver.GetQueuedCount(FDSP_INPUT_PROCESSOR));
  EXPECT_EQ(3u, driver.GetCounters(FDSP_INPUT_PROCESSOR).mLost);

  driver.TickEvent();
  EXPECT_EQ(0u, driver.GetQueuedCount(FDSP_INPUT_PROCESSOR));
  const sSimulatedDSPCounters counters = driver.GetCounters(FDSP_INPUT_PROCESSOR);
  EXPECT_EQ(32767u, counters.mApplied);
  // The last queued word reached the image; the refused ones did not.
  EXPECT_EQ(32766u, driver.GetWord(FDSP_INPUT_PROCESSOR, 8190));
  // Address 0x100 is 256 and was last written by i = 256 + 3 * 8192 = 24832. The refused words
  // were meant for the same address and would have replaced that value.
  EXPECT_EQ(256u + 8192u * 3u, driver.GetWord(FDSP_INPUT_PROCESSOR, 0x100));

  // After the drain the ring takes commands again; a new overflow traces again.
  const ULONG word = 7;
  driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, 0x200, &word, 1);
  EXPECT_EQ(1u, driver.GetQueuedCount(FDSP_INPUT_PROCESSOR));
}

TEST(FDSPDriverTest, SmallRingOverflowsAtItsOwnLength) {
  cBareDSPDriver driver;
  driver.mDrain = false;
  cTraceCapture traces;
  const ULONG word = 1;
  // 511 commands fit in the ring of 512 and the last one is lost.
  for (int i = 0; i < 512; ++i) driver.SetDSPCommand(FDSP_MONITOR_PROCESSOR, 0, &word, 1);
  EXPECT_EQ(1, traces.Count("FDSP CB Overflow, FPGAProcessor 6 = FDSP_MONITOR_PROCESSOR,  Size: 512"));
  EXPECT_EQ(511u, driver.GetCommandBuffer(FDSP_MONITOR_PROCESSOR)->GetQueuedCount());
  EXPECT_EQ(1u, driver.GetCommandBuffer(FDSP_MONITOR_PROCESSOR)->GetLostCount());
  // Other rings are untouched.
  EXPECT_FALSE(driver.GetCommandBuffer(FDSP_MIX_2_PROCESSOR)->BufferNotEmpty());
}

TEST(FDSPDriverTest, BadProcessorOrWordCountIsRejectedWithATrace) {
  struct sCase {
    int mProcessor;
    int mCount;
    bool mNullWords;
    const char* mTrace;
  };
  const sCase cases[] = {
      {8, 1, false, "invalid FPGAProcessor 8"},
      {-1, 1, false, "invalid FPGAProcessor -1"},
      {1, 7, false, "7 words for FPGAProcessor 1"},
      {6, 255, false, "255 words for FPGAProcessor 6"},
      {1, 2, true, "no words for FPGAProcessor 1"},
  };
  const ULONG words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mTrace);
    // The immediate driver writes at once, so the argument checks have to hold on that path as
    // well as on the queued one.
    for (eSimulatedDSPMode mode : {SIMULATED_DSP_QUEUED, SIMULATED_DSP_IMMEDIATE}) {
      cSimulatedFDSPDriver driver(mode, 64, 64, 16);
      cTraceCapture traces;
      driver.SetDSPCommand(eFPGAProcessors(c.mProcessor), 0x10, c.mNullWords ? nullptr : words, UBYTE(c.mCount));
      // Without the drain, a wrongly accepted command could sit in a ring and leave the applied
      // counters at zero.
      driver.DrainQueues();
      EXPECT_EQ(1, traces.Count(c.mTrace));
      for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
        EXPECT_EQ(0u, driver.GetCounters(eFPGAProcessors(p)).mApplied);
        // A rejected call is not an overflow, so the lost count must not rise. Checking all
        // processors also catches a bad number that ends up in another processor's ring.
        EXPECT_EQ(0u, driver.GetCommandBuffer(eFPGAProcessors(p))->GetLostCount());
      }
    }
  }
}

// SendAtomicTransaction may queue further commands while the drain holds the lock.
class cRequeueDriver : public cBareDSPDriver {
public:
  // The base call records the transaction and empties the ring before the new word is queued for
  // another processor. The countdown runs only for the input processor, because the && stops
  // before it for the others.
  void SendAtomicTransaction(eFPGAProcessors processor) override {
    cBareDSPDriver::SendAtomicTransaction(processor);
    if (processor == FDSP_INPUT_PROCESSOR && mRequeue-- > 0) {
      const ULONG word = 9;
      SetDSPCommand(FDSP_MONITOR_PROCESSOR, 1, &word, 1);
    }
  }
  int mRequeue = 1;
};

// If the lock were not recursive, SetDSPCommand inside the transaction would wait for a lock its
// own thread holds, and the test would hang.
TEST(FDSPDriverTest, LockIsRecursiveForATransactionThatQueues) {
  cRequeueDriver driver;
  const ULONG word = 1;
  driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, 0, &word, 1);
  // Running until a pass finds nothing makes the result independent of whether the extra word
  // leaves in the same pass or in the next one.
  while (driver.CheckDSPCommandBuffers()) {
  }
  ASSERT_EQ(2u, driver.mSent.size());
  EXPECT_EQ(FDSP_MONITOR_PROCESSOR, driver.mSent[1].first);
}

// A writer thread and the tick-thread drain run together; every word arrives in order.
TEST(FDSPDriverTest, ConcurrentWriterAndDrainLoseNothing) {
  cSimulatedFDSPDriver driver(SIMULATED_DSP_QUEUED, 64, 64, 300000);
  const ULONG total = 200000;
  std::atomic<bool> done{false};
  std::unique_ptr<QThread> writer(QThread::create([&] {
    for (ULONG i = 0; i < total; ++i) {
      const ULONG word = i;
      // Wait for room instead of overflowing: the test is about ordering, not loss.
      while (driver.GetQueuedCount(FDSP_INPUT_PROCESSOR) > 30000) QThread::yieldCurrentThread();
      // This thread is the only one adding commands, so the room seen by the wait above can only
      // grow. Since 30000 is below the 32767 the ring holds, this call cannot overflow.
      driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, UWORD(i % 8192), &word, 1);
    }
    done = true;
  }));
  writer->start();
  while (!done) driver.TickEvent();
  writer->wait();
  // Commands queued after the loop's last drain may still be in the ring. The writer has finished
  // by now, so one more tick collects them all before the counters are read.
  driver.TickEvent();
  const sSimulatedDSPCounters counters = driver.GetCounters(FDSP_INPUT_PROCESSOR);
  EXPECT_EQ(total, counters.mApplied);
  EXPECT_EQ(0u, counters.mLost);
  const std::vector<sSimulatedDSPLogEntry> log = driver.GetLog(FDSP_INPUT_PROCESSOR, 0, total);
  ASSERT_EQ(total, log.size());
  // The writer stored the index i as the word, so a lost, repeated or swapped command breaks the
  // match at its position.
  for (ULONG i = 0; i < total; ++i)
    if (log[i].mWords[0] != i) FAIL() << "entry " << i << " holds " << log[i].mWords[0];
}

}  // namespace
