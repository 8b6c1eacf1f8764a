#pragma once
// Shared pieces of the DSP layer tests.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "DSP/FDSPDriver.h"
#include "Simulation/SimulatedFDSPDriver.h"

// Implements only what the base leaves pure; records the drain calls.
class cBareDSPDriver : public cFDSPDriver {
public:
  void LoadDSPProgramCode(eFPGAProcessors, const ULONGLONG*) override {}
  void WriteMixerMicroCode() override {}
  void WriteAudioProcessorMicroCode(eFPGAProcessors) override {}
  void SendAtomicTransaction(eFPGAProcessors processor) override {
    mTransactions.push_back(processor);
    if (mDrain) {
      cFDSPCommandBuffer* buffer = GetCommandBuffer(processor);
      while (buffer->BufferNotEmpty()) {
        const sFDSPCommand& c = buffer->GetOutFDSPCommand();
        mSent.push_back({processor, c});
        buffer->OutFDSPCommandSent();
      }
    }
  }
  std::vector<eFPGAProcessors> mTransactions;
  std::vector<std::pair<eFPGAProcessors, sFDSPCommand>> mSent;
  bool mDrain = true;
};

// (address, words) of every logged command of one processor, oldest first.
struct sWrite {
  UWORD mAddress;
  std::vector<ULONG> mWords;
  bool operator==(const sWrite& o) const { return mAddress == o.mAddress && mWords == o.mWords; }
};

inline std::ostream& operator<<(std::ostream& os, const sWrite& w) {
  os << "{0x" << std::hex << w.mAddress << ":";
  for (ULONG v : w.mWords) os << " 0x" << v;
  return os << std::dec << "}";
}

inline std::vector<sWrite> Writes(cSimulatedFDSPDriver& dsp, eFPGAProcessors processor) {
  std::vector<sWrite> out;
  for (const sSimulatedDSPLogEntry& e : dsp.GetLog(processor, 0, 0xFFFFFFFF))
    out.push_back({e.mAddress, std::vector<ULONG>(e.mWords, e.mWords + e.mCount)});
  return out;
}

// A driver that writes at once and keeps everything.
inline cSimulatedFDSPDriver* NewImmediateDriver(UBYTE inputs = 64, UBYTE mixes = 64) {
  return new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, inputs, mixes);
}
