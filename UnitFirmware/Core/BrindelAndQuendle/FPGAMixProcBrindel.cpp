/*
 * Turns a zone and a function into a word address on one of the two mix processors, and loads each
 * processor when its object is built. An address is the zone's base plus a fixed offset. Both
 * classes implement the whole interface, and a function that belongs to the other processor ends
 * in WrongProcessor. Flag bits take another path: they are changed in a copy held by the object
 * and then written out as whole words.
 */
#include "FPGAMixProcBrindel.h"

#include "PlaceholderData.h"
#include "Trace.h"

namespace {
// Entry i is the offset of mAddress[i] within a zone's 32 words, so the order follows the list
// type and not the memory: entry 5 is 0x10 while entry 7 is 0x0F. For zone 2, entry 7 gives 2 * 32
// + 15 = 79.
const UWORD COMPRESSOR_OFFSETS[sCompressorParamAddressList::COUNT] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10,
                                                                      0x11, 0x0F, 0x12, 0x13, 0x16, 0x15,
                                                                      0x14, 0x18, 0x19, 0x1A, 0x17};

// The 0 is also a real address, the first word of zone 0, so a caller can tell the refusal from a
// result only by the trace.
UWORD WrongProcessor() {
  ERR_TRACE("Wrong FPGA Mix Proc for this!");
  return 0;
}

// Sets or clears one bit of a flag word; a bit past 31 leaves the word as it is.
bool UpdateFlagWord(ULONG* words, int count, UBYTE word, UBYTE bit, bool state) {
  if (word >= count) {
    ERR_TRACE("Mix processor flag word %d out of range", int(word));
    return false;
  }
  // Shifting 1u by 32 or more is undefined in C++, hence the test. The result is still true, so
  // the caller writes the unchanged word again.
  if (bit < 32) {
    if (state)
      words[word] |= 1u << bit;
    else
      words[word] &= ~(1u << bit);
  }
  return true;
}
}  // namespace

// Placeholder programs: the real ones belong to the FPGA design; the build generates them
// (words 0 to 278 and 0 to 171 in use, bits 47-0, the rest 0).
static_assert(PLACEHOLDER_BRINDEL_MIX1_PROGRAM_WORDS == FDSP_AUDIO_PROC_PROGRAM_WORDS &&
                  PLACEHOLDER_BRINDEL_MIX2_PROGRAM_WORDS == FDSP_AUDIO_PROC_PROGRAM_WORDS,
              "one word per program word");
// A list longer than the array fails to compile, while a shorter one would be filled up with zero
// words without a diagnostic.
const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS> cFPGAMixProcBrindel1::MIX_FDSP_CODE = {{
#include "PlaceholderBrindelMix1Program.inc"
}};
const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS> cFPGAMixProcBrindel2::MIX_FDSP_CODE = {{
#include "PlaceholderBrindelMix2Program.inc"
}};

// A processor other than FDSP_MIX_2_PROCESSOR gets the first map, which works on
// FDSP_MIX_PROCESSOR whatever was asked for.
std::unique_ptr<cFPGAMixProc> CreateBrindelMixProc(cFDSPDriver* driver, eFPGAProcessors processor) {
  if (processor == FDSP_MIX_2_PROCESSOR) return std::unique_ptr<cFPGAMixProc>(new cFPGAMixProcBrindel2(driver));
  return std::unique_ptr<cFPGAMixProc>(new cFPGAMixProcBrindel1(driver));
}

// ---- Brindel1: FDSP_MIX_PROCESSOR ----

cFPGAMixProcBrindel1::cFPGAMixProcBrindel1(cFDSPDriver* driver)
    : cFPGAMixProc(driver, FDSP_MIX_PROCESSOR), mFlagWords() {
  // Without a driver the microcode and program are skipped, but the constant writes below are
  // still issued.
  if (mDriver) {
    mDriver->WriteAudioProcessorMicroCode(FDSP_MIX_PROCESSOR);
    mDriver->LoadDSPProgramCode(FDSP_MIX_PROCESSOR, MIX_FDSP_CODE.data());
  }
  WriteConstantsMemoryAsULONG(0, 0x10000000);
  WriteConstantsMemoryAsULONG(1, 0xF0000000);
  WriteConstantsMemoryAsULONG(2, 0);
  WriteConstantsMemoryAsULONG(4, 0x04000000);
  WriteConstantsMemoryAsULONG(5, 0x40000000);
  WriteMathsLookupTable();
  WriteConstantsMemoryAsULONG(3, 0x08000000);
}

cFPGAMixProcBrindel1::~cFPGAMixProcBrindel1() {}

// WriteFlagMemory is given whole words, so the other 31 bits come from mFlagWords, which starts at
// zero. Setting bit 5 of an untouched word writes 0x20; setting bit 0 of it next writes 0x21.
void cFPGAMixProcBrindel1::SetFlagMemory(UBYTE word, UBYTE bit, bool state) {
  if (UpdateFlagWord(mFlagWords, NUMBER_OF_FLAG_WORDS, word, bit, state)) WriteFlagMemory(word, mFlagWords[word]);
}

// The offsets leave each block a fixed room: PEQ 0x03 to 0x2A (40 words), allpass 0x2B to 0x2F
// (5), polarity one word at 0x30, GEQ 0x31 to 0xBC (140). A longer block would run into its
// neighbour. Zone 3's PEQ starts at 3 * 256 + 3 = 771.
UWORD cFPGAMixProcBrindel1::GetExternalInputTrimCoefficientAddress(UBYTE zone) { return GetChannelBaseAddress(zone); }
UWORD cFPGAMixProcBrindel1::GetInsertReturnParameterAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 1); }
UWORD cFPGAMixProcBrindel1::GetInsertBypassParameterAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 2); }
UWORD cFPGAMixProcBrindel1::GetPEQCoeffBase(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 3); }
UWORD cFPGAMixProcBrindel1::GetAllpassFilterCoeffBase(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x2B); }
UWORD cFPGAMixProcBrindel1::GetPolarityCoeffBase(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x30); }
UWORD cFPGAMixProcBrindel1::GetGEQCoeffBase(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x31); }
UWORD cFPGAMixProcBrindel1::GetGEQDryBypassParamAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0xBD); }
UWORD cFPGAMixProcBrindel1::GetGEQWetBypassParamAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0xBE); }
UWORD cFPGAMixProcBrindel1::GetInsertSendParameterAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0xBF); }
UWORD cFPGAMixProcBrindel1::GetCompSideChainPEQAddress(UBYTE) { return WrongProcessor(); }
void cFPGAMixProcBrindel1::SetMixDirectOutCoefficient(UBYTE, ULONG) { WrongProcessor(); }
UWORD cFPGAMixProcBrindel1::GetLimiterThresholdAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel1::GetLimiterKAttkAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel1::GetLimiterKRelAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel1::GetLimiterBypassCoefAddress(UBYTE) { return WrongProcessor(); }
sCompressorParamAddressList* cFPGAMixProcBrindel1::GetCompParameterBase(UBYTE) {
  WrongProcessor();
  return nullptr;
}
UWORD cFPGAMixProcBrindel1::GetCompSCStereoFlag() { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel1::GetCompSCSelfKeyedFlag() { return WrongProcessor(); }
// Outputs 0 to 3 have their points at 6 to 9 and their units at 10 to 13; a fifth output's point
// would land on the first unit.
UWORD cFPGAMixProcBrindel1::GetListenPointPtr(UBYTE output) { return UWORD(output + 6); }
UWORD cFPGAMixProcBrindel1::GetListenUnitPtr(UBYTE output) { return UWORD(output + 10); }

// ---- Brindel2: FDSP_MIX_2_PROCESSOR ----

cFPGAMixProcBrindel2::cFPGAMixProcBrindel2(cFDSPDriver* driver)
    : cFPGAMixProc(driver, FDSP_MIX_2_PROCESSOR),
      mCompressorLists(new sCompressorParamAddressList[NUMBER_OF_ZONES]),
      mFlagWords() {
  // The address lists are worked out once here, so that GetCompParameterBase only has to hand out
  // a pointer.
  for (int zone = 0; zone < NUMBER_OF_ZONES; ++zone)
    for (int i = 0; i < sCompressorParamAddressList::COUNT; ++i)
      mCompressorLists[zone].mAddress[i] = UWORD(GetChannelBaseAddress(UBYTE(zone)) + COMPRESSOR_OFFSETS[i]);
  if (mDriver) {
    mDriver->WriteAudioProcessorMicroCode(FDSP_MIX_2_PROCESSOR);
    mDriver->LoadDSPProgramCode(FDSP_MIX_2_PROCESSOR, MIX_FDSP_CODE.data());
  }
  WriteConstantsMemoryAsULONG(0, 0x10000000);
  WriteConstantsMemoryAsULONG(1, 0xF0000000);
  WriteConstantsMemoryAsULONG(2, 0);
  WriteConstantsMemoryAsULONG(7, 0x10);
  WriteConstantsMemoryAsULONG(4, 0x04000000);
  WriteConstantsMemoryAsULONG(16, 0x40000000);
  WriteMathsLookupTable();
  WriteConstantsMemoryAsULONG(17, 0x00100000);
  WriteConstantsMemoryAsULONG(18, 0x100);
  WriteConstantsMemoryAsULONG(3, 0x08000000);
  WriteConstantsMemoryAsULONG(5, 0x02000000);
  WriteConstantsMemoryAsULONG(6, 0x84A);
  WriteConstantsMemoryAsULONG(8, 0xFFE4BDA8);
  WriteConstantsMemoryAsULONG(9, 0x0439AB40);
  WriteConstantsMemoryAsULONG(10, 0xFD156540);
  WriteConstantsMemoryAsULONG(11, 0x00E0A540);
  WriteConstantsMemoryAsULONG(12, 0x0FFFEF40);
  WriteConstantsMemoryAsULONG(13, 0x0FFBB960);
  WriteConstantsMemoryAsULONG(14, 0x07D3ED00);
  WriteConstantsMemoryAsULONG(15, 0x02162860);
  WriteConstantsMemoryAsULONG(29, 0x03AB169F);
  WriteConstantsMemoryAsULONG(30, 0x0000DA6E);
}

cFPGAMixProcBrindel2::~cFPGAMixProcBrindel2() = default;

void cFPGAMixProcBrindel2::SetFlagMemory(UBYTE word, UBYTE bit, bool state) {
  if (UpdateFlagWord(mFlagWords, NUMBER_OF_FLAG_WORDS, word, bit, state)) WriteFlagMemory(word, mFlagWords[word]);
}

// The side-chain EQ starts at the zone's first word and has ten words before the lowest compressor
// offset, 0x0A.
UWORD cFPGAMixProcBrindel2::GetCompSideChainPEQAddress(UBYTE zone) { return GetChannelBaseAddress(zone); }
// Word 0x1B lies between the highest compressor offset, 0x1A, and the limiter's 0x1C to 0x1F,
// which end the zone's 32 words. For zone 1 it is 32 + 27 = 59.
void cFPGAMixProcBrindel2::SetMixDirectOutCoefficient(UBYTE zone, ULONG value) {
  WriteCoefficientMemory(UWORD(GetChannelBaseAddress(zone) + 0x1B), value);
}
UWORD cFPGAMixProcBrindel2::GetLimiterThresholdAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x1C); }
UWORD cFPGAMixProcBrindel2::GetLimiterKAttkAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x1D); }
UWORD cFPGAMixProcBrindel2::GetLimiterKRelAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x1E); }
UWORD cFPGAMixProcBrindel2::GetLimiterBypassCoefAddress(UBYTE zone) { return UWORD(GetChannelBaseAddress(zone) + 0x1F); }
// The pointer leads into mCompressorLists, so it is valid only while this object lives. Zones 0 to
// 63 have a list; a caller must expect null for the rest.
sCompressorParamAddressList* cFPGAMixProcBrindel2::GetCompParameterBase(UBYTE zone) {
  if (zone >= NUMBER_OF_ZONES) {
    ERR_TRACE("No compressor list for zone %d", int(zone));
    return nullptr;
  }
  return &mCompressorLists[zone];
}
// Here 0 is a genuine value, whereas the same call on Brindel1 returns 0 as a refusal.
UWORD cFPGAMixProcBrindel2::GetCompSCStereoFlag() { return 0; }
UWORD cFPGAMixProcBrindel2::GetCompSCSelfKeyedFlag() { return 1; }
UWORD cFPGAMixProcBrindel2::GetExternalInputTrimCoefficientAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetInsertReturnParameterAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetInsertBypassParameterAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetPEQCoeffBase(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetAllpassFilterCoeffBase(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetPolarityCoeffBase(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetGEQCoeffBase(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetGEQDryBypassParamAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetGEQWetBypassParamAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetInsertSendParameterAddress(UBYTE) { return WrongProcessor(); }
UWORD cFPGAMixProcBrindel2::GetListenPointPtr(UBYTE output) { return UWORD(output + 22); }
UWORD cFPGAMixProcBrindel2::GetListenUnitPtr(UBYTE output) { return UWORD(output + 26); }
