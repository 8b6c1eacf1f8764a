#pragma once
// Mix processor map of the simulated board: one processor for both mix roles, laid out
// as the 64-channel board's (a block of 256 words per mix), so the blocks' writes land in
// distinct places of the simulated image. Every call is recorded.
#include <memory>
#include <QMutex>
#include <vector>

#include "DSP/FPGAMixProc.h"

class cSimulatedFPGAMixProc : public cFPGAMixProc {
public:
  enum eOperation {
    OP_SET_FLAG_MEMORY = 0,
    OP_FORCE_UPDATE,
    OP_EXTERNAL_INPUT_TRIM,
    OP_GEQ_COEFF_BASE,
    OP_SET_MIX_DIRECT_OUT,
    OP_INSERT_SEND,
    OP_INSERT_RETURN,
    OP_INSERT_BYPASS,
    OP_PEQ_COEFF_BASE,
    OP_COMP_SIDE_CHAIN_PEQ,
    OP_GEQ_DRY_BYPASS,
    OP_GEQ_WET_BYPASS,
    OP_COMP_SC_STEREO_FLAG,
    OP_COMP_SC_SELF_KEYED_FLAG,
    OP_LIMITER_THRESHOLD,
    OP_LIMITER_BYPASS,
    OP_LIMITER_K_ATTACK,
    OP_LIMITER_K_RELEASE,
    OP_ALLPASS_COEFF_BASE,
    OP_POLARITY_COEFF_BASE,
    OP_COMP_PARAMETER_BASE,
    OP_LISTEN_POINT,
    OP_LISTEN_UNIT,
  };
  struct sCall {
    eOperation mOperation;
    UBYTE mMix;
    ULONG mValue;  // the value set, or the address returned
  };

  static const int NUMBER_OF_MIXES = 64;
  static const int MIX_BLOCK_WORDS = 256;
  static const int NUMBER_OF_FLAG_WORDS = 64;
  // Program of the simulated mix processor (placeholder data).
  static const ULONGLONG MIX_FDSP_CODE[FDSP_AUDIO_PROC_PROGRAM_WORDS];

  cSimulatedFPGAMixProc(cFDSPDriver* driver, eFPGAProcessors processor);
  ~cSimulatedFPGAMixProc() override;

  // The creator cFPGAMixProcManager uses on the simulated board.
  static std::unique_ptr<cFPGAMixProc> Create(cFDSPDriver* driver, eFPGAProcessors processor);

  void SetFlagMemory(UBYTE word, UBYTE bit, bool on) override;
  void ForceUpdate() override;
  UWORD GetExternalInputTrimCoefficientAddress(UBYTE mix) override;
  UWORD GetGEQCoeffBase(UBYTE mix) override;
  void SetMixDirectOutCoefficient(UBYTE mix, ULONG value) override;
  UWORD GetInsertSendParameterAddress(UBYTE mix) override;
  UWORD GetInsertReturnParameterAddress(UBYTE mix) override;
  UWORD GetInsertBypassParameterAddress(UBYTE mix) override;
  UWORD GetPEQCoeffBase(UBYTE mix) override;
  UWORD GetCompSideChainPEQAddress(UBYTE mix) override;
  UWORD GetGEQDryBypassParamAddress(UBYTE mix) override;
  UWORD GetGEQWetBypassParamAddress(UBYTE mix) override;
  UWORD GetCompSCStereoFlag() override;
  UWORD GetCompSCSelfKeyedFlag() override;
  UWORD GetLimiterThresholdAddress(UBYTE mix) override;
  UWORD GetLimiterBypassCoefAddress(UBYTE mix) override;
  UWORD GetLimiterKAttkAddress(UBYTE mix) override;
  UWORD GetLimiterKRelAddress(UBYTE mix) override;
  UWORD GetAllpassFilterCoeffBase(UBYTE mix) override;
  UWORD GetPolarityCoeffBase(UBYTE mix) override;
  sCompressorParamAddressList* GetCompParameterBase(UBYTE mix) override;
  UWORD GetListenPointPtr(UBYTE output) override;
  UWORD GetListenUnitPtr(UBYTE output) override;

  static UWORD GetChannelBaseAddress(UBYTE mix) { return UWORD(mix * MIX_BLOCK_WORDS); }
  std::vector<sCall> GetCalls();
  void ClearCalls();

private:
  UWORD Address(eOperation operation, UBYTE mix, UWORD offset);
  void Record(eOperation operation, UBYTE mix, ULONG value);

  QMutex mMutex;
  std::vector<sCall> mCalls;
  std::unique_ptr<sCompressorParamAddressList[]> mCompressorLists;
  ULONG mFlagShadows[NUMBER_OF_FLAG_WORDS];
};
