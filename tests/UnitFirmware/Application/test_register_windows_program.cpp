// BrindelUnit on its register windows, over VIDur TCP on 127.0.0.1: what its drivers left
// in the board's physical memory ("sim/physmem.bin"), what "DSP Simulator" reads back
// from the board model, the board identifier read over SPI and the board table, and a
// board without "/dev/mem".
#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <vector>

#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAAudioProc.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

UWORD WordAt(const tBytes& b, size_t at) { return UWORD(b[at] << 8 | b[at + 1]); }

struct sWindows {
  eFPGAProcessors mProcessor;
  uint64_t mMicrocode;
  uint64_t mProgram;
  uint64_t mCoefficients;
  uint64_t mConstants;
};
const sWindows WINDOWS[] = {
    {FDSP_MIXER, 0x801E0000, 0x801C0000, 0x80180000, 0},
    {FDSP_INPUT_PROCESSOR, 0x80960000, 0x80940000, 0x80900000, 0x80970000},
    {FDSP_MIX_PROCESSOR, 0x80660000, 0x80640000, 0x80600000, 0x80670000},
    {FDSP_MONITOR_PROCESSOR, 0x803E0000, 0x803C0000, 0x80380000, 0x803F0000},
    {FDSP_MIX_2_PROCESSOR, 0x80260000, 0x80240000, 0x80200000, 0x80270000},
};

class RegisterWindowsProgramTest : public cUnitProgramFixture {
protected:
  // Little-endian 64-bit words of the board's physical memory.
  std::vector<uint64_t> Memory(uint64_t physical, int words) {
    std::vector<uint64_t> out(size_t(words), 0xDEADBEEFDEADBEEFull);
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(physical))) return out;
    const QByteArray bytes = file.read(8 * words);
    for (int i = 0; i < words && 8 * i + 8 <= bytes.size(); ++i) {
      uint64_t word = 0;
      for (int b = 7; b >= 0; --b) word = (word << 8) | UBYTE(bytes[8 * i + b]);
      out[size_t(i)] = word;
    }
    return out;
  }
  // Written flags and words of a processor through "DSP Simulator" 256.
  std::vector<std::pair<bool, ULONG>> Read(eFPGAProcessors processor, UWORD address, UWORD count) {
    tBytes request{UBYTE(processor)};
    PutWord(request, address);
    PutWord(request, count);
    const sReceived r = Request(Simulator(), 256, request);
    std::vector<std::pair<bool, ULONG>> out;
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != size_t(count) * 5) return out;
    for (UWORD i = 0; i < count; ++i) out.emplace_back(r.mPayload[5 * i] != 0, Long(r.mPayload, 5 * i + 1));
    return out;
  }
  QByteArray EventLog() { return mUnit->EventLog(); }
  // Restarts the unit with a board profile.
  void RestartWithProfile(const QByteArray& profile) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    QFile file(mUnit->mRoot.path() + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ")) << mUnit->mOutput.constData();
    Connect();
    mSimulator = INVALID_HANDLE;
  }
};

TEST_F(RegisterWindowsProgramTest, DriversWriteThePhysicalMemoryTheSimulatorReadsBack) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  // Microcode of every processor, zero-extended words.
  for (const sWindows& w : WINDOWS) {
    SCOPED_TRACE(int(w.mProcessor));
    if (w.mProcessor == FDSP_MIXER) {
      const std::vector<uint64_t> words = Memory(w.mMicrocode, 5);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(words[size_t(i)], cFDSPDriver::FDSP_MIXER_MICROCODE[i]) << i;
    } else {
      const std::vector<uint64_t> words = Memory(w.mMicrocode, 26);
      for (int i = 0; i < 26; ++i) EXPECT_EQ(words[size_t(i)], cFDSPDriver::FDSP_AUDIO_PROC_MICROCODE[i]) << i;
    }
  }
  // The two mix-processor programs, full 64-bit words, the unused ones 0.
  const struct {
    uint64_t mProgram;
    const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS>& mCode;
    int mUsed;
  } programs[] = {{0x80640000, cFPGAMixProcBrindel1::MIX_FDSP_CODE, 279},
                  {0x80240000, cFPGAMixProcBrindel2::MIX_FDSP_CODE, 172}};
  for (const auto& p : programs) {
    const std::vector<uint64_t> words = Memory(p.mProgram, FDSP_AUDIO_PROC_PROGRAM_WORDS);
    for (int i = 0; i < FDSP_AUDIO_PROC_PROGRAM_WORDS; ++i) {
      EXPECT_EQ(words[size_t(i)], p.mCode[size_t(i)]) << std::hex << p.mProgram << " " << i;
      if (i >= p.mUsed) {
        EXPECT_EQ(words[size_t(i)], 0u) << i;
      }
    }
  }
  // Both maps' logarithm tables went to the constants: the simulator has them, the
  // meter side of memory stays 0.
  for (const sWindows& w : {WINDOWS[2], WINDOWS[4]}) {
    SCOPED_TRACE(int(w.mProcessor));
    const auto read = Read(w.mProcessor, 0xE100, 32);
    ASSERT_EQ(read.size(), 32u);
    const std::vector<uint64_t> meters = Memory(w.mConstants + 8 * 0x100, 32);
    for (int i = 0; i < 32; ++i) {
      EXPECT_TRUE(read[size_t(i)].first) << i;
      EXPECT_EQ(read[size_t(i)].second, cFPGAAudioProc::LogarithmTableWord(i)) << i;
      EXPECT_EQ(meters[size_t(i)], 0u) << i;
    }
  }
  // Every coefficient word the simulator saw written lies in the coefficient window. The
  // automatic mic mixer may still be writing its start-up gains: both sides are read
  // again until they agree.
  for (const sWindows& w : WINDOWS) {
    if (w.mProcessor == FDSP_MONITOR_PROCESSOR) continue;
    SCOPED_TRACE(int(w.mProcessor));
    decltype(Read(w.mProcessor, 0, 1000)) read;
    std::vector<uint64_t> memory;
    Spin(
        [&] {
          read = Read(w.mProcessor, 0, 1000);
          memory = Memory(w.mCoefficients, 1000);
          if (read.size() != 1000u) return false;
          for (int i = 0; i < 1000; ++i)
            if (read[size_t(i)].first && memory[size_t(i)] != uint64_t(read[size_t(i)].second)) return false;
          return true;
        },
        5000);
    ASSERT_EQ(read.size(), 1000u);
    int written = 0;
    for (int i = 0; i < 1000; ++i) {
      if (!read[size_t(i)].first) continue;
      ++written;
      EXPECT_EQ(memory[size_t(i)], uint64_t(read[size_t(i)].second)) << i;
    }
    if (w.mProcessor != FDSP_MIXER) {
      EXPECT_GT(written, 0);
    }
  }
  // This driver queues nothing: no processor lost a command.
  const sReceived counters = Request(Simulator(), 257);
  ASSERT_EQ(counters.mPayload.size(), 4u + 8u * 16u);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(Long(counters.mPayload, 4 + 16 * p + 4), 0u) << p;
}

TEST_F(RegisterWindowsProgramTest, BoardIdentifierIsReadOverSPI) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  // The first transaction on chip select 0 is the 1-byte identifier read, answered 16.
  tBytes request{0};
  PutLong(request, 0);
  PutWord(request, 1);
  const sReceived log = Request(Simulator(), 268, request);
  ASSERT_EQ(log.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  ASSERT_EQ(log.mPayload.size(), 4u + 1 + 2 + 1 + 2 + 2 + 1 + 1);
  EXPECT_EQ(log.mPayload[4], 0);                 // chip select
  EXPECT_EQ(log.mPayload[7], 4);                 // read-only
  EXPECT_EQ(WordAt(log.mPayload, 8), 1u);          // length
  EXPECT_EQ(log.mPayload[13], 16);               // the board's answer
  // 260: chip select 0 as the controller was programmed (1000 kHz is clock select 7).
  const sReceived spi = Request(Simulator(), 260);
  ASSERT_EQ(spi.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  ASSERT_GE(spi.mPayload.size(), 1u + 4 + 4 + 2 + 1 + 4 + 2);
  ASSERT_GE(spi.mPayload[0], 1);
  EXPECT_EQ(Long(spi.mPayload, 1), 0u);
  EXPECT_GE(Long(spi.mPayload, 5), 1u);
  EXPECT_EQ(WordAt(spi.mPayload, 9), 0u);
  EXPECT_EQ(spi.mPayload[11] & 0x10, 0) << "never deferred";
  // The event log is written behind the traces.
  EXPECT_TRUE(Spin([&] { return EventLog().contains("ZMX-32 :: 3"); }));
}

// Board numbers of the start option only set the model's identifier; the unit reads it
// and the audio core applies its board table.
class BoardTableProgramTest : public RegisterWindowsProgramTest, public ::testing::WithParamInterface<const char*> {
protected:
  const char* Board() const override { return GetParam(); }
};

TEST_P(BoardTableProgramTest, IdentifierGivesTracesAndChannels) {
  const std::string board = GetParam();
  const struct {
    const char* mBoard;
    const char* mTrace;
    int mInputs;
  } rows[] = {{"ZMX_16", nullptr, 16}, {"40", "Wrong BoardID!", 32}, {"99", "Unknown Board ID", 32}};
  for (const auto& row : rows) {
    if (board != row.mBoard) continue;
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  "));
    char last[40], past[40];
    std::snprintf(last, sizeof(last), "Gate Input Channel %02d", row.mInputs);
    std::snprintf(past, sizeof(past), "Gate Input Channel %02d", row.mInputs + 1);
    EXPECT_NE(Find(last), INVALID_HANDLE);
    EXPECT_EQ(Find(past), INVALID_HANDLE);
    // The event log is written behind the traces: wait for the start to reach it.
    QByteArray log;
    EXPECT_TRUE(Spin([&] { return (log = EventLog()).contains("System Started"); }));
    if (row.mTrace) {
      EXPECT_TRUE(log.contains(row.mTrace)) << row.mTrace;
    } else {
      EXPECT_FALSE(log.contains("Wrong BoardID!"));
      EXPECT_FALSE(log.contains("Unknown Board ID"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardTableProgramTest, ::testing::Values("ZMX_16", "40", "99"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("Board_") + info.param;
                         });

TEST_F(RegisterWindowsProgramTest, WithoutDevMemTheUnitStartsInert) {
  RestartWithProfile("{\"missingDevices\": [\"/dev/mem\"]}");
  EXPECT_NE(Find("Box Identification"), INVALID_HANDLE);
  // The event log is written behind the traces.
  QByteArray log;
  EXPECT_TRUE(Spin(
      [&] {
        log = EventLog();
        return log.contains("Failed to map memory - Address = 0x80960000") &&
               log.contains("Failed to map memory - Address = 0x81000000") &&
               log.contains("Failed to map memory - Address = 0x80600000");
      },
      10000));
  EXPECT_EQ(log.count("/dev/mem failed open"), 1);
  EXPECT_TRUE(log.contains("Failed to map memory - Address = 0x81000000, Size = 0x28"));
  EXPECT_TRUE(log.contains("Failed to map memory - Address = 0x80600000"));
  // Nothing reached memory: no microcode in the windows.
  EXPECT_EQ(Memory(0x80960000, 26), std::vector<uint64_t>(26, 0));
}

// Every try of the identifier read polls busy 40000 times, so this start takes tens of
// seconds; the unit is killed once it has shown what it did.
TEST_F(RegisterWindowsProgramTest, StuckSPIBusyFailsTheIdentifierReadAndTheUnitStillStarts) {
  Disconnect();
  ASSERT_TRUE(mUnit->Terminate());
  QFile file(mUnit->mRoot.path() + "/sim/board.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{\"spiBusyStuck\": true}");
  file.close();
  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", 300000)) << mUnit->mOutput.constData();
  QByteArray log;
  EXPECT_TRUE(Spin([&] { return (log = EventLog()).contains("AXI SPI Transaction failed after 5 attempts"); }));
  EXPECT_TRUE(log.contains("Unknown Board ID"));
  mUnit.reset();  // killed: its tick thread still waits on the controller
}

}  // namespace
