#pragma once
// Abstract address map of a mix processor (implemented per hardware family) and the
// manager that creates the mix processors of the build.
#include <memory>
#include "FPGAAudioProc.h"

class cFPGAMixProc : public cFPGAAudioProc {
public:
  cFPGAMixProc(cFDSPDriver* driver, eFPGAProcessors processor) : cFPGAAudioProc(driver, processor) {}
  ~cFPGAMixProc() override {}

  // SetFlagMemory stays pure (from cFPGAAudioProc).
  virtual void ForceUpdate() {}
  // Arguments are the mix channel within the processor; the listen operations take the
  // listen output and return constants indices.
  virtual UWORD GetExternalInputTrimCoefficientAddress(UBYTE mix) = 0;
  virtual UWORD GetGEQCoeffBase(UBYTE mix) = 0;
  virtual void SetMixDirectOutCoefficient(UBYTE mix, ULONG value) = 0;
  virtual UWORD GetInsertSendParameterAddress(UBYTE mix) = 0;
  virtual UWORD GetInsertReturnParameterAddress(UBYTE mix) = 0;
  virtual UWORD GetInsertBypassParameterAddress(UBYTE mix) = 0;
  virtual UWORD GetPEQCoeffBase(UBYTE mix) = 0;
  virtual UWORD GetCompSideChainPEQAddress(UBYTE mix) = 0;
  virtual UWORD GetGEQDryBypassParamAddress(UBYTE mix) = 0;
  virtual UWORD GetGEQWetBypassParamAddress(UBYTE mix) = 0;
  virtual UWORD GetCompSCStereoFlag() = 0;
  virtual UWORD GetCompSCSelfKeyedFlag() = 0;
  virtual UWORD GetLimiterThresholdAddress(UBYTE mix) = 0;
  virtual UWORD GetLimiterBypassCoefAddress(UBYTE mix) = 0;
  virtual UWORD GetLimiterKAttkAddress(UBYTE mix) = 0;
  virtual UWORD GetLimiterKRelAddress(UBYTE mix) = 0;
  virtual UWORD GetAllpassFilterCoeffBase(UBYTE mix) = 0;
  virtual UWORD GetPolarityCoeffBase(UBYTE mix) = 0;
  virtual sCompressorParamAddressList* GetCompParameterBase(UBYTE mix) = 0;
  virtual UWORD GetListenPointPtr(UBYTE output) = 0;
  virtual UWORD GetListenUnitPtr(UBYTE output) = 0;
};

// Makes the mix processor of one role. The family (or the simulated board) installs it.
typedef std::unique_ptr<cFPGAMixProc> (*tFPGAMixProcCreator)(cFDSPDriver* driver, eFPGAProcessors processor);

class cFPGAMixProcManager {
public:
  // One processor on FDSP_MIX_PROCESSOR for both roles (64-channel, PC and simulated
  // builds), or two (FDSP_MIX_PROCESSOR, then FDSP_MIX_2_PROCESSOR) where the installed
  // creator asks for two. Without a creator there are no mix processors (traced).
  explicit cFPGAMixProcManager(cFDSPDriver* driver);
  ~cFPGAMixProcManager();
  cFPGAMixProcManager(const cFPGAMixProcManager&) = delete;
  cFPGAMixProcManager& operator=(const cFPGAMixProcManager&) = delete;

  cFPGAMixProc* GetFPGAMixProc1() const { return mMixProc1.get(); }
  cFPGAMixProc* GetFPGAMixProc2() const { return mMixProc2; }

  static void SetMixProcCreator(tFPGAMixProcCreator creator, bool twoProcessors);

private:
  std::unique_ptr<cFPGAMixProc> mMixProc1;
  std::unique_ptr<cFPGAMixProc> mSecondMixProc;  // null: one processor in both roles
  cFPGAMixProc* mMixProc2;
};
