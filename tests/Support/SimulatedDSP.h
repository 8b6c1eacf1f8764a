#pragma once
// The simulated DSP of a unit with the processors a test puts on it, and the read-back
// of what reached each processor: the memory image and the command log.
#include <memory>
#include <ostream>
#include <vector>

#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "DSP/FPGAMonitorProc.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Support/TestRouter.h"

// (address, first word) of one logged command.
struct sWordWrite {
  UWORD mAddress;
  ULONG mValue;
  bool operator==(const sWordWrite& o) const { return mAddress == o.mAddress && mValue == o.mValue; }
};
inline std::ostream& operator<<(std::ostream& os, const sWordWrite& w) {
  return os << "{" << w.mAddress << ": 0x" << std::hex << w.mValue << std::dec << "}";
}

// The simulated DSP (writing at once) with the processors asked for, made in the order a
// board brings them up and gone in the reverse order.
class cSimulatedDSP {
public:
  enum ePart { INPUT_PROCESSOR = 1, MIXER = 2, MIX_PROCESSORS = 4, MONITOR_PROCESSOR = 8 };

  cSimulatedDSP() = default;
  virtual ~cSimulatedDSP() { StopDSP(); }
  cSimulatedDSP(const cSimulatedDSP&) = delete;
  cSimulatedDSP& operator=(const cSimulatedDSP&) = delete;

  // twoMixProcessors: the 32/16-channel layout, otherwise one mix processor for both roles.
  void StartDSP(int parts, UBYTE inputs = 64, UBYTE mixes = 64, bool twoMixProcessors = false) {
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, inputs, mixes));
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, twoMixProcessors);
    if (parts & INPUT_PROCESSOR) mInputProc.reset(new cFPGAInputProc(mDSP.get()));
    if (parts & MIXER) mFPGAMixer.reset(new cFPGAMixer(mDSP.get(), inputs, mixes));
    if (parts & MIX_PROCESSORS) mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    if (parts & MONITOR_PROCESSOR) mMonitorProc.reset(new cFPGAMonitorProc(mDSP.get()));
  }
  void StopDSP() {
    mMonitorProc.reset();
    mMixProcs.reset();
    mFPGAMixer.reset();
    mInputProc.reset();
    mDSP.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
  }

  // One action tick as the tick driver posts it; the DSP counts it too.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mDSP->TickEvent();
      RouterTick();
    }
  }

  ULONG DSPWord(eFPGAProcessors processor, UWORD address) { return mDSP->GetWord(processor, address); }
  size_t LogSize(eFPGAProcessors processor) { return mDSP->GetLog(processor, 0, 0xFFFFFFFF).size(); }
  // Commands of one processor from log index first on, by their first word.
  std::vector<sWordWrite> WritesFrom(eFPGAProcessors processor, size_t first) {
    std::vector<sWordWrite> out;
    const auto log = mDSP->GetLog(processor, 0, 0xFFFFFFFF);
    for (size_t k = first; k < log.size(); ++k) out.push_back({log[k].mAddress, log[k].mWords[0]});
    return out;
  }
  // Words written to one address of a processor from log index first on.
  std::vector<ULONG> WritesTo(eFPGAProcessors processor, UWORD address, size_t first = 0) {
    std::vector<ULONG> out;
    for (const sWordWrite& w : WritesFrom(processor, first))
      if (w.mAddress == address) out.push_back(w.mValue);
    return out;
  }
  cSimulatedFPGAMixProc* MixProc1() const {
    return static_cast<cSimulatedFPGAMixProc*>(mMixProcs->GetFPGAMixProc1());
  }
  cSimulatedFPGAMixProc* MixProc2() const {
    return static_cast<cSimulatedFPGAMixProc*>(mMixProcs->GetFPGAMixProc2());
  }

  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::unique_ptr<cFPGAMixer> mFPGAMixer;
  std::unique_ptr<cFPGAMixProcManager> mMixProcs;
  std::unique_ptr<cFPGAMonitorProc> mMonitorProc;
};
