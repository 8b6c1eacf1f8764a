#pragma once
// Mix-processor address maps of the 32/16-channel unit. The zone processing is split
// over two processors: FDSP_MIX_PROCESSOR (Brindel1: trim, inserts, PEQ, GEQ, allpass,
// polarity; 256 words per zone) and FDSP_MIX_2_PROCESSOR (Brindel2: compressor with its
// side-chain EQ, limiter, direct-out level; 32 words per zone). Asking a map for a
// function of the other processor is traced and answered with 0 (null, nothing written).
// Each constructor loads its processor's microcode, program and constants.
#include <memory>
#include <array>

#include "DSP/FPGAMixProc.h"

class cFPGAMixProcBrindel1 : public cFPGAMixProc {
public:
  static const int NUMBER_OF_FLAG_WORDS = 64;
  static const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS> MIX_FDSP_CODE;

  explicit cFPGAMixProcBrindel1(cFDSPDriver* driver);
  ~cFPGAMixProcBrindel1() override;

  void SetFlagMemory(UBYTE word, UBYTE bit, bool state) override;
  UWORD GetExternalInputTrimCoefficientAddress(UBYTE zone) override;
  UWORD GetGEQCoeffBase(UBYTE zone) override;
  void SetMixDirectOutCoefficient(UBYTE zone, ULONG value) override;
  UWORD GetInsertSendParameterAddress(UBYTE zone) override;
  UWORD GetInsertReturnParameterAddress(UBYTE zone) override;
  UWORD GetInsertBypassParameterAddress(UBYTE zone) override;
  UWORD GetPEQCoeffBase(UBYTE zone) override;
  UWORD GetCompSideChainPEQAddress(UBYTE zone) override;
  UWORD GetGEQDryBypassParamAddress(UBYTE zone) override;
  UWORD GetGEQWetBypassParamAddress(UBYTE zone) override;
  UWORD GetCompSCStereoFlag() override;
  UWORD GetCompSCSelfKeyedFlag() override;
  UWORD GetLimiterThresholdAddress(UBYTE zone) override;
  UWORD GetLimiterBypassCoefAddress(UBYTE zone) override;
  UWORD GetLimiterKAttkAddress(UBYTE zone) override;
  UWORD GetLimiterKRelAddress(UBYTE zone) override;
  UWORD GetAllpassFilterCoeffBase(UBYTE zone) override;
  UWORD GetPolarityCoeffBase(UBYTE zone) override;
  sCompressorParamAddressList* GetCompParameterBase(UBYTE zone) override;
  UWORD GetListenPointPtr(UBYTE output) override;
  UWORD GetListenUnitPtr(UBYTE output) override;

  UWORD GetChannelBaseAddress(UBYTE zone) const { return UWORD(zone * 256); }
  void WriteMathsLookupTable() { WriteLogarithmTable(); }

private:
  ULONG mFlagWords[NUMBER_OF_FLAG_WORDS];
};

class cFPGAMixProcBrindel2 : public cFPGAMixProc {
public:
  static const int NUMBER_OF_FLAG_WORDS = 64;
  static const int NUMBER_OF_ZONES = 64;
  static const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS> MIX_FDSP_CODE;

  explicit cFPGAMixProcBrindel2(cFDSPDriver* driver);
  ~cFPGAMixProcBrindel2() override;

  void SetFlagMemory(UBYTE word, UBYTE bit, bool state) override;
  UWORD GetExternalInputTrimCoefficientAddress(UBYTE zone) override;
  UWORD GetGEQCoeffBase(UBYTE zone) override;
  void SetMixDirectOutCoefficient(UBYTE zone, ULONG value) override;
  UWORD GetInsertSendParameterAddress(UBYTE zone) override;
  UWORD GetInsertReturnParameterAddress(UBYTE zone) override;
  UWORD GetInsertBypassParameterAddress(UBYTE zone) override;
  UWORD GetPEQCoeffBase(UBYTE zone) override;
  UWORD GetCompSideChainPEQAddress(UBYTE zone) override;
  UWORD GetGEQDryBypassParamAddress(UBYTE zone) override;
  UWORD GetGEQWetBypassParamAddress(UBYTE zone) override;
  UWORD GetCompSCStereoFlag() override;
  UWORD GetCompSCSelfKeyedFlag() override;
  UWORD GetLimiterThresholdAddress(UBYTE zone) override;
  UWORD GetLimiterBypassCoefAddress(UBYTE zone) override;
  UWORD GetLimiterKAttkAddress(UBYTE zone) override;
  UWORD GetLimiterKRelAddress(UBYTE zone) override;
  UWORD GetAllpassFilterCoeffBase(UBYTE zone) override;
  UWORD GetPolarityCoeffBase(UBYTE zone) override;
  sCompressorParamAddressList* GetCompParameterBase(UBYTE zone) override;
  UWORD GetListenPointPtr(UBYTE output) override;
  UWORD GetListenUnitPtr(UBYTE output) override;

  UWORD GetChannelBaseAddress(UBYTE zone) const { return UWORD(zone * 32); }
  void WriteMathsLookupTable() { WriteLogarithmTable(); }

private:
  std::unique_ptr<sCompressorParamAddressList[]> mCompressorLists;
  ULONG mFlagWords[NUMBER_OF_FLAG_WORDS];
};

// The mix-processor creator of the 32/16-channel family (two processors).
std::unique_ptr<cFPGAMixProc> CreateBrindelMixProc(cFDSPDriver* driver, eFPGAProcessors processor);
