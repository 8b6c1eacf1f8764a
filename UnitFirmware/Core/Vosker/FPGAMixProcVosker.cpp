/*
 * Lays out the mixer's zone processing in one mix processor's memory and prepares that processor
 * for use. The address getters add a fixed offset to a zone's base, so parameter writers need not
 * know the layout. The constructor works out the compressor addresses, loads microcode and then
 * program code, and writes the constants. Flag words are kept as a local copy, through which
 * single bits are changed.
 */
#include "FPGAMixProcVosker.h"

#include "PlaceholderData.h"
#include "Trace.h"

// Placeholder program: the real one belongs to the FPGA design; the build generates it
// (words 0 to 403 in use, bits 47-0, the rest 0).
static_assert(PLACEHOLDER_VOSKER_MIX_PROGRAM_WORDS == FDSP_AUDIO_PROC_PROGRAM_WORDS, "one word per program word");
const std::array<ULONGLONG, FDSP_AUDIO_PROC_PROGRAM_WORDS> cFPGAMixProcVosker::MIX_FDSP_CODE = {{
#include "PlaceholderVoskerMixProgram.inc"
}};

// The offsets listed fill 201 to 217 without a gap, below the insert send at 218. They follow the
// order of the parameter list and not of the addresses: entry 5 is 207 while entry 7 is 206.
// Sorting them would give parameters each other's addresses.
const UWORD cFPGAMixProcVosker::COMPRESSOR_OFFSETS[sCompressorParamAddressList::COUNT] = {
    201, 202, 203, 204, 205, 207, 208, 206, 209, 210, 213, 212, 211, 215, 216, 217, 214};

std::unique_ptr<cFPGAMixProc> cFPGAMixProcVosker::Create(cFDSPDriver* driver, eFPGAProcessors) {
  return std::unique_ptr<cFPGAMixProc>(new cFPGAMixProcVosker(driver));
}

cFPGAMixProcVosker::cFPGAMixProcVosker(cFDSPDriver* driver)
    : cFPGAMixProc(driver, FDSP_MIX_PROCESSOR), mCompressorLists(), mFlagWords() {
  for (int zone = 0; zone < NUMBER_OF_ZONES; ++zone) {
    // One loop serves both arrays because the zone count and the flag word count are both 64. If
    // either changes, the flag words need a loop of their own.
    mFlagWords[zone] = 0;
    // Entry 0 of zone 2 becomes 2 * 256 + 201 = 713.
    for (int i = 0; i < sCompressorParamAddressList::COUNT; ++i)
      mCompressorLists[zone].mAddress[i] = Address(UBYTE(zone), COMPRESSOR_OFFSETS[i]);
  }
  // Without a driver the code load is skipped; the address getters still work, being plain
  // arithmetic.
  if (mDriver) {
    mDriver->WriteAudioProcessorMicroCode(FDSP_MIX_PROCESSOR);
    mDriver->LoadDSPProgramCode(FDSP_MIX_PROCESSOR, MIX_FDSP_CODE.data());
  }
  // The first argument is the constant's address. Addresses 0 to 18, 221 and 222 are each written
  // once here, though not in numerical order. The value at address 1 is the negative of the one at
  // address 0 in 32-bit two's complement.
  WriteConstantsMemoryAsULONG(0, 0x10000000);
  WriteConstantsMemoryAsULONG(1, 0xF0000000);
  WriteConstantsMemoryAsULONG(2, 0);
  WriteConstantsMemoryAsULONG(7, 0x00000010);
  WriteConstantsMemoryAsULONG(4, 0x04000000);
  WriteConstantsMemoryAsULONG(16, 0x40000000);
  // A virtual call made during construction runs this class's version, so an override in a derived
  // class has no effect here. The same holds for GetChannelBaseAddress in the compressor loop
  // above.
  WriteMathsLookupTable();
  WriteConstantsMemoryAsULONG(17, 0x00100000);
  WriteConstantsMemoryAsULONG(18, 0x00000100);
  WriteConstantsMemoryAsULONG(3, 0x08000000);
  WriteConstantsMemoryAsULONG(5, 0x02000000);
  WriteConstantsMemoryAsULONG(6, 0x0000084A);
  WriteConstantsMemoryAsULONG(8, 0xFFE4BDA8);
  WriteConstantsMemoryAsULONG(9, 0x0439AB40);
  WriteConstantsMemoryAsULONG(10, 0xFD156540);
  WriteConstantsMemoryAsULONG(11, 0x00E0A540);
  WriteConstantsMemoryAsULONG(12, 0x0FFFEF40);
  WriteConstantsMemoryAsULONG(13, 0x0FFBB960);
  WriteConstantsMemoryAsULONG(14, 0x07D3ED00);
  WriteConstantsMemoryAsULONG(15, 0x02162860);
  WriteConstantsMemoryAsULONG(221, 0x03AB169F);
  WriteConstantsMemoryAsULONG(222, 0x0000DA6E);
}

cFPGAMixProcVosker::~cFPGAMixProcVosker() = default;

// Changes one bit in the local copy and writes the whole word, so the other bits keep their state
// without being read back. Setting bit 3 of a word that holds 0x1 writes 0x9.
void cFPGAMixProcVosker::SetFlagMemory(UBYTE index, UBYTE bit, bool state) {
  if (index >= NUMBER_OF_FLAG_WORDS) {
    ERR_TRACE("Mix processor flag word %d out of range", int(index));
    return;
  }
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such a bit must not reach the
  // shifts.
  if (bit < 32) {
    if (state)
      mFlagWords[index] |= 1u << bit;
    else
      mFlagWords[index] &= ~(1u << bit);
  }
  WriteFlagMemory(index, mFlagWords[index]);
}

void cFPGAMixProcVosker::ForceUpdate() {
  if (mDriver) mDriver->ForceUpdate();
}

// Zone 63 starts at 16128. The zone must be below 64, as neither this product nor the getters
// check it.
UWORD cFPGAMixProcVosker::GetChannelBaseAddress(UBYTE zone) { return UWORD(zone * 256); }
void cFPGAMixProcVosker::WriteMathsLookupTable() { WriteLogarithmTable(); }

// For a block of several words the getter gives the first address, and the next offset bounds its
// room: the PEQ has 3 to 42, as the all-pass filter starts at 43. The GEQ of zone 1 starts at 256
// + 49 = 305.
UWORD cFPGAMixProcVosker::GetExternalInputTrimCoefficientAddress(UBYTE zone) { return Address(zone, TRIM); }
UWORD cFPGAMixProcVosker::GetInsertReturnParameterAddress(UBYTE zone) { return Address(zone, INSERT_RETURN); }
UWORD cFPGAMixProcVosker::GetInsertBypassParameterAddress(UBYTE zone) { return Address(zone, INSERT_BYPASS); }
UWORD cFPGAMixProcVosker::GetPEQCoeffBase(UBYTE zone) { return Address(zone, PEQ); }
UWORD cFPGAMixProcVosker::GetAllpassFilterCoeffBase(UBYTE zone) { return Address(zone, ALLPASS); }
UWORD cFPGAMixProcVosker::GetPolarityCoeffBase(UBYTE zone) { return Address(zone, POLARITY); }
UWORD cFPGAMixProcVosker::GetGEQCoeffBase(UBYTE zone) { return Address(zone, GEQ); }
UWORD cFPGAMixProcVosker::GetGEQDryBypassParamAddress(UBYTE zone) { return Address(zone, GEQ_DRY); }
UWORD cFPGAMixProcVosker::GetGEQWetBypassParamAddress(UBYTE zone) { return Address(zone, GEQ_WET); }
UWORD cFPGAMixProcVosker::GetCompSideChainPEQAddress(UBYTE zone) { return Address(zone, SIDE_CHAIN_PEQ); }
UWORD cFPGAMixProcVosker::GetInsertSendParameterAddress(UBYTE zone) { return Address(zone, INSERT_SEND); }
UWORD cFPGAMixProcVosker::GetLimiterThresholdAddress(UBYTE zone) { return Address(zone, LIMITER_THRESHOLD); }
UWORD cFPGAMixProcVosker::GetLimiterKAttkAddress(UBYTE zone) { return Address(zone, LIMITER_ATTACK); }
UWORD cFPGAMixProcVosker::GetLimiterKRelAddress(UBYTE zone) { return Address(zone, LIMITER_RELEASE); }
UWORD cFPGAMixProcVosker::GetLimiterBypassCoefAddress(UBYTE zone) { return Address(zone, LIMITER_BYPASS); }
UWORD cFPGAMixProcVosker::GetCompSCStereoFlag() { return 0; }
UWORD cFPGAMixProcVosker::GetCompSCSelfKeyedFlag() { return 1; }
// Listen pointers are indexed by output, with no zone base. Points start at 22 and units at 26, so
// the ranges stay apart for outputs 0 to 3; output 4 would give the point address 26, which is
// unit 0's.
UWORD cFPGAMixProcVosker::GetListenPointPtr(UBYTE output) { return UWORD(output + 22); }
UWORD cFPGAMixProcVosker::GetListenUnitPtr(UBYTE output) { return UWORD(output + 26); }

void cFPGAMixProcVosker::SetMixDirectOutCoefficient(UBYTE zone, ULONG value) {
  WriteCoefficientMemory(Address(zone, DIRECT_OUT), value);
}

sCompressorParamAddressList* cFPGAMixProcVosker::GetCompParameterBase(UBYTE zone) {
  if (zone >= NUMBER_OF_ZONES) {
    ERR_TRACE("Compressor parameters of zone channel %d out of range", int(zone));
    return nullptr;
  }
  // The pointer leads into this object: it is valid while the object lives and is not the caller's
  // to free.
  return &mCompressorLists[zone];
}
