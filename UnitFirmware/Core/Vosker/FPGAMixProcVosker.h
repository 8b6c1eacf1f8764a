#pragma once
// Mix-processor address map of the 64-channel unit: every zone processing block lives in
// FDSP_MIX_PROCESSOR, 256 words per zone channel. One object serves both mix-processor
// roles. The constructor loads the microcode and program at once and queues the
// constants.
#include <memory>
#include <array>

#include "DSP/FPGAMixProc.h"

class cFPGAMixProcVosker : public cFPGAMixProc {
public:
  static const int NUMBER_OF_ZONES = 64;
  static const int NUMBER_OF_FLAG_WORDS = 64;
  static const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS> MIX_FDSP_CODE;

  // Offsets from a zone channel's base.
  enum eOffset : UWORD {
    TRIM = 0,
    INSERT_RETURN = 1,
    INSERT_BYPASS = 2,
    PEQ = 3,
    ALLPASS = 43,
    POLARITY = 48,
    GEQ = 49,
    GEQ_DRY = 189,
    GEQ_WET = 190,
    SIDE_CHAIN_PEQ = 191,
    INSERT_SEND = 218,
    DIRECT_OUT = 219,
    LIMITER_THRESHOLD = 220,
    LIMITER_ATTACK = 221,
    LIMITER_RELEASE = 222,
    LIMITER_BYPASS = 223,
  };
  static const UWORD COMPRESSOR_OFFSETS[sCompressorParamAddressList::COUNT];

  // The creator the mix-processor manager uses: one processor for both roles.
  static std::unique_ptr<cFPGAMixProc> Create(cFDSPDriver* driver, eFPGAProcessors processor);

  explicit cFPGAMixProcVosker(cFDSPDriver* driver);
  ~cFPGAMixProcVosker() override;
  cFPGAMixProcVosker(const cFPGAMixProcVosker&) = delete;
  cFPGAMixProcVosker& operator=(const cFPGAMixProcVosker&) = delete;

  // An index past the flag words is traced and ignored; a bit past 31 writes the word as it is.
  void SetFlagMemory(UBYTE index, UBYTE bit, bool state) override;
  void ForceUpdate() override;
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
  // Null (traced) past the last zone channel.
  sCompressorParamAddressList* GetCompParameterBase(UBYTE zone) override;
  UWORD GetListenPointPtr(UBYTE output) override;
  UWORD GetListenUnitPtr(UBYTE output) override;

  virtual UWORD GetChannelBaseAddress(UBYTE zone);
  virtual void WriteMathsLookupTable();

  ULONG GetFlagWord(UBYTE index) const { return index < NUMBER_OF_FLAG_WORDS ? mFlagWords[index] : 0; }

private:
  UWORD Address(UBYTE zone, UWORD offset) { return UWORD(GetChannelBaseAddress(zone) + offset); }

  sCompressorParamAddressList mCompressorLists[NUMBER_OF_ZONES];
  ULONG mFlagWords[NUMBER_OF_FLAG_WORDS];
};
