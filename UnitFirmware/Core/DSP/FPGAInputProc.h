#pragma once
// Address map of the input processor: a block of 128 coefficient words per input
// channel, its compressor address lists, flag shadows and the start-up constants.
#include <memory>
#include "DirectOutputRows.h"
#include "FPGAAudioProc.h"

class cFPGAInputProc : public cFPGAAudioProc {
public:
  static const int NUMBER_OF_CHANNELS = 64;
  static const int CHANNEL_BLOCK_WORDS = 128;
  static const int NUMBER_OF_FLAG_WORDS = 64;
  // Constants index of the direct-output tap register.
  static const UWORD DIRECT_OUT_SOURCE_CONSTANT = 30;

  // Program of the input processor (placeholder data; the real program belongs to the FPGA design).
  static const ULONGLONG INPUT_FDSP_CODE[FDSP_AUDIO_PROC_PROGRAM_WORDS];

  // Loads microcode and program, then writes the start-up constants.
  explicit cFPGAInputProc(cFDSPDriver* driver);
  ~cFPGAInputProc() override;

  void SetFlagMemory(UBYTE word, UBYTE bit, bool on) override;
  virtual void WriteMathsLookupTable();
  void ForceUpdate();
  void SetDirectOutSourcePoint(eInputChannelSourcePoint point);

  static UWORD GetChannelBaseAddress(UBYTE channel) { return UWORD(channel * CHANNEL_BLOCK_WORDS); }
  static UWORD GetStereoImageInputCoeffAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 0); }
  static UWORD GetStereoImageStereoContributionCoeffAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 1); }
  static UWORD GetInputTrimCoefficientAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 3); }
  static UWORD GetGateSideChainPEQAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 4); }
  static UWORD GetInsertReturn1ParameterAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 22); }
  static UWORD GetInsertBypass1ParameterAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 23); }
  static UWORD GetPEQCoeffBase(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 24); }
  static UWORD GetCompSideChainPEQAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 64); }
  static UWORD GetInsertReturn2ParameterAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 92); }
  static UWORD GetInsertBypass2ParameterAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 93); }
  static UWORD GetInsertSend1ParameterAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 94); }
  static UWORD GetInsertSend2ParameterAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 95); }
  static UWORD GetDirectOutTrimAddress(UBYTE c) { return UWORD(GetChannelBaseAddress(c) + 96); }
  // Constants indices of the two listen units (u = 0, 1).
  static UWORD GetListenUnitPtr(UBYTE u) { return UWORD(35 + u); }
  static UWORD GetListenPointPtr(UBYTE u) { return UWORD(31 + u); }

  // The compressor address list of a channel; null (traced) outside the 64 channels.
  sCompressorParamAddressList* GetCompParameterBase(UBYTE channel);
  ULONG GetFlagShadow(UBYTE word) const { return word < NUMBER_OF_FLAG_WORDS ? mFlagShadows[word] : 0; }

  // Constant word of a filter coefficient: signed truncation of r * 2^28, plus 8.
  static ULONG FilterConstantWord(double r);

private:
  void WriteFixedFilters();

  std::unique_ptr<sCompressorParamAddressList[]> mCompressorLists;
  ULONG mFlagShadows[NUMBER_OF_FLAG_WORDS];
};
