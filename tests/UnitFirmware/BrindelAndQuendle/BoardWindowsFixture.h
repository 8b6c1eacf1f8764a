#pragma once
// The 32/16-channel board model opened on a temporary data root, for drivers that map
// their windows through the real mapper. Peek64/Poke64 read and write "physmem.bin" at
// physical addresses; constants stores are consumed by the model into the DSP record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

#include "Simulation/SimulatedBrindelBoard.h"
#include "TraceCapture.h"

class BoardWindowsFixture : public ::testing::Test {
protected:
  void SetUp() override { Start(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16)); }
  void TearDown() override { Stop(); }

  void Start(const sSimulatedBoardProfile& profile) {
    mModel.reset(new cSimulatedBrindelBoard(profile, &mRecord, &mSPI, mRoot.path() + "/sim/"));
    ASSERT_TRUE(mModel->Open());
  }
  void Stop() {
    if (mModel) mModel->Close();
    mModel.reset();
  }
  // A profile without "/dev/mem".
  static sSimulatedBoardProfile WithoutMemoryDevice() {
    sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
    profile.mMissingDevices.insert(cSimulatedBrindelBoard::MEMORY_DEVICE);
    return profile;
  }

  uint64_t Peek64(uint64_t physical) {
    uint64_t value = 0;
    EXPECT_EQ(8, pread(mModel->Memory().Descriptor(), &value, 8, off_t(physical)));
    return value;
  }
  void Poke64(uint64_t physical, uint64_t value) {
    EXPECT_EQ(8, pwrite(mModel->Memory().Descriptor(), &value, 8, off_t(physical)));
  }
  // A constants or coefficient word as the DSP record holds it.
  ULONG Recorded(eFPGAProcessors processor, UWORD address) {
    mModel->FlushAllRuns();
    return mRecord.GetWord(processor, address);
  }
  bool RecordedWritten(eFPGAProcessors processor, UWORD address) {
    mModel->FlushAllRuns();
    return mRecord.IsWritten(processor, address);
  }

  // Forgets what the record took so far (the model's held run included).
  void ClearRecord() {
    mModel->FlushAllRuns();
    mRecord.ClearLogAndCounters();
  }
  // Every word the record took for a processor, oldest first, runs split into words.
  std::vector<std::pair<UWORD, ULONG>> RecordedWrites(eFPGAProcessors processor) {
    mModel->FlushAllRuns();
    std::vector<std::pair<UWORD, ULONG>> out;
    for (const sSimulatedDSPLogEntry& e : mRecord.GetLog(processor, 0, 0xFFFFFFFF))
      for (UBYTE i = 0; i < e.mCount; ++i) out.emplace_back(UWORD(e.mAddress + i), e.mWords[i]);
    return out;
  }

  QTemporaryDir mRoot;
  cTraceCapture mTraces;
  cSimulatedDSPRecord mRecord{32, 32, 256};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedBrindelBoard> mModel;
};
