/*
 * Answers address queries for a mix processor from a fixed layout: the mix number times 256, plus
 * an offset for the parameter. Callers write to the returned addresses themselves, while flags and
 * the direct out level are written here through the base class. Calls are logged with their result
 * or value, in a list guarded by mMutex, which GetCalls copies out.
 */
#include "SimulatedFPGAMixProc.h"

#include <QMutexLocker>

#include "PlaceholderData.h"
#include "Trace.h"

// Placeholder program: the simulated processor runs nothing, but loads a program of the
// right size like the real ones.
static_assert(PLACEHOLDER_SIMULATED_MIX_PROGRAM_WORDS == FDSP_AUDIO_PROC_PROGRAM_WORDS, "one word per program word");
// Missing initialisers would silently become zero words, which is why the size is asserted above.
const ULONGLONG cSimulatedFPGAMixProc::MIX_FDSP_CODE[FDSP_AUDIO_PROC_PROGRAM_WORDS] = {
#include "PlaceholderSimulatedMixProgram.inc"
};

namespace {
// Indexed in the order of mAddress, which is not ascending: entry 7 is 206, while entries 5 and 6
// are 207 and 208. Together the entries cover 201 to 217 once each, so a changed offset must not
// collide with another.
const UWORD COMPRESSOR_OFFSETS[sCompressorParamAddressList::COUNT] = {201, 202, 203, 204, 205, 207, 208, 206, 209,
                                                                      210, 213, 212, 211, 215, 216, 217, 214};
const size_t CALL_LOG_LIMIT = 100000;
}  // namespace

cSimulatedFPGAMixProc::cSimulatedFPGAMixProc(cFDSPDriver* driver, eFPGAProcessors processor)
    : cFPGAMixProc(driver, processor), mCompressorLists(new sCompressorParamAddressList[NUMBER_OF_MIXES]) {
  for (int w = 0; w < NUMBER_OF_FLAG_WORDS; ++w) mFlagShadows[w] = 0;
  // Filled once, so GetCompParameterBase can hand out pointers to lasting lists. For mix 2 the
  // first address is 512 + 201 = 713.
  for (int m = 0; m < NUMBER_OF_MIXES; ++m)
    for (int i = 0; i < sCompressorParamAddressList::COUNT; ++i)
      mCompressorLists[m].mAddress[i] = UWORD(GetChannelBaseAddress(UBYTE(m)) + COMPRESSOR_OFFSETS[i]);
  // Without a driver the object still answers address queries, but nothing is loaded.
  if (mDriver) {
    mDriver->WriteAudioProcessorMicroCode(mProcessor);
    mDriver->LoadDSPProgramCode(mProcessor, MIX_FDSP_CODE);
  }
}

cSimulatedFPGAMixProc::~cSimulatedFPGAMixProc() = default;

std::unique_ptr<cFPGAMixProc> cSimulatedFPGAMixProc::Create(cFDSPDriver* driver, eFPGAProcessors processor) {
  return std::unique_ptr<cFPGAMixProc>(new cSimulatedFPGAMixProc(driver, processor));
}

void cSimulatedFPGAMixProc::Record(eOperation operation, UBYTE mix, ULONG value) {
  QMutexLocker locker(&mMutex);
  // At 100000 entries the older 50000 go in one step, which bounds the memory without shifting the
  // whole list on each call. The log may therefore start later than the first call.
  if (mCalls.size() >= CALL_LOG_LIMIT) mCalls.erase(mCalls.begin(), mCalls.begin() + CALL_LOG_LIMIT / 2);
  mCalls.push_back({operation, mix, value});
}

// Computes and logs in one place, so the log holds exactly what the caller got. Mix 3 with offset
// 49 gives 768 + 49 = 817.
UWORD cSimulatedFPGAMixProc::Address(eOperation operation, UBYTE mix, UWORD offset) {
  const UWORD address = UWORD(GetChannelBaseAddress(mix) + offset);
  Record(operation, mix, address);
  return address;
}

std::vector<cSimulatedFPGAMixProc::sCall> cSimulatedFPGAMixProc::GetCalls() {
  // The copy is made under the lock, so the caller can walk it while other threads go on
  // recording.
  QMutexLocker locker(&mMutex);
  return mCalls;
}

void cSimulatedFPGAMixProc::ClearCalls() {
  QMutexLocker locker(&mMutex);
  mCalls.clear();
}

void cSimulatedFPGAMixProc::SetFlagMemory(UBYTE word, UBYTE bit, bool on) {
  // Packs bit and state into one value: bit 5 on is logged as 11, bit 5 off as 10. The mix field
  // carries the flag word here, and the entry is made before the range check, so refused calls
  // show up too.
  Record(OP_SET_FLAG_MEMORY, word, (ULONG(bit) << 1) | (on ? 1u : 0u));
  if (word >= NUMBER_OF_FLAG_WORDS) {
    ERR_TRACE("Mix processor flag word %d out of range", int(word));
    return;
  }
  // Shifting a 32-bit value by 32 or more is undefined, so such a bit leaves the shadow alone. The
  // unchanged word is still written below.
  if (bit < 32) {
    if (on)
      mFlagShadows[word] |= (1u << bit);
    else
      mFlagShadows[word] &= ~(1u << bit);
  }
  // Flags share a word and are written as a whole, so the shadow supplies the other bits. With bit
  // 0 already set, turning on bit 4 writes 0x11.
  WriteFlagMemory(word, mFlagShadows[word]);
}

void cSimulatedFPGAMixProc::ForceUpdate() {
  Record(OP_FORCE_UPDATE, 0, 0);
  if (mDriver) mDriver->ForceUpdate();
}

UWORD cSimulatedFPGAMixProc::GetExternalInputTrimCoefficientAddress(UBYTE mix) {
  return Address(OP_EXTERNAL_INPUT_TRIM, mix, 0);
}
UWORD cSimulatedFPGAMixProc::GetInsertReturnParameterAddress(UBYTE mix) { return Address(OP_INSERT_RETURN, mix, 1); }
UWORD cSimulatedFPGAMixProc::GetInsertBypassParameterAddress(UBYTE mix) { return Address(OP_INSERT_BYPASS, mix, 2); }
// A base offset must leave room for its run before the next one: 40 words here, from 3 to 42, and
// 140 for the GEQ, from 49 to 188.
UWORD cSimulatedFPGAMixProc::GetPEQCoeffBase(UBYTE mix) { return Address(OP_PEQ_COEFF_BASE, mix, 3); }
UWORD cSimulatedFPGAMixProc::GetAllpassFilterCoeffBase(UBYTE mix) { return Address(OP_ALLPASS_COEFF_BASE, mix, 43); }
UWORD cSimulatedFPGAMixProc::GetPolarityCoeffBase(UBYTE mix) { return Address(OP_POLARITY_COEFF_BASE, mix, 48); }
UWORD cSimulatedFPGAMixProc::GetGEQCoeffBase(UBYTE mix) { return Address(OP_GEQ_COEFF_BASE, mix, 49); }
UWORD cSimulatedFPGAMixProc::GetGEQDryBypassParamAddress(UBYTE mix) { return Address(OP_GEQ_DRY_BYPASS, mix, 189); }
UWORD cSimulatedFPGAMixProc::GetGEQWetBypassParamAddress(UBYTE mix) { return Address(OP_GEQ_WET_BYPASS, mix, 190); }
UWORD cSimulatedFPGAMixProc::GetCompSideChainPEQAddress(UBYTE mix) {
  return Address(OP_COMP_SIDE_CHAIN_PEQ, mix, 191);
}
UWORD cSimulatedFPGAMixProc::GetInsertSendParameterAddress(UBYTE mix) { return Address(OP_INSERT_SEND, mix, 218); }
UWORD cSimulatedFPGAMixProc::GetLimiterThresholdAddress(UBYTE mix) { return Address(OP_LIMITER_THRESHOLD, mix, 220); }
UWORD cSimulatedFPGAMixProc::GetLimiterKAttkAddress(UBYTE mix) { return Address(OP_LIMITER_K_ATTACK, mix, 221); }
UWORD cSimulatedFPGAMixProc::GetLimiterKRelAddress(UBYTE mix) { return Address(OP_LIMITER_K_RELEASE, mix, 222); }
UWORD cSimulatedFPGAMixProc::GetLimiterBypassCoefAddress(UBYTE mix) { return Address(OP_LIMITER_BYPASS, mix, 223); }

void cSimulatedFPGAMixProc::SetMixDirectOutCoefficient(UBYTE mix, ULONG value) {
  // Logs the coefficient and not its address, unlike the getters. For mix 1 the write goes to 256
  // + 219 = 475.
  Record(OP_SET_MIX_DIRECT_OUT, mix, value);
  WriteCoefficientMemory(UWORD(GetChannelBaseAddress(mix) + 219), value);
}

UWORD cSimulatedFPGAMixProc::GetCompSCStereoFlag() {
  Record(OP_COMP_SC_STEREO_FLAG, 0, 0);
  return 0;
}

UWORD cSimulatedFPGAMixProc::GetCompSCSelfKeyedFlag() {
  Record(OP_COMP_SC_SELF_KEYED_FLAG, 0, 1);
  return 1;
}

sCompressorParamAddressList* cSimulatedFPGAMixProc::GetCompParameterBase(UBYTE mix) {
  // The mix indexes a real array here, so it is checked. A refused call logs 0, which cannot be
  // mistaken for a result, as the lowest first address is 201.
  if (mix >= NUMBER_OF_MIXES) {
    Record(OP_COMP_PARAMETER_BASE, mix, 0);
    ERR_TRACE("Mix processor compressor list %d out of range", int(mix));
    return nullptr;
  }
  Record(OP_COMP_PARAMETER_BASE, mix, mCompressorLists[mix].mAddress[0]);
  // The list stays owned by this object, so the pointer must not be deleted or outlive it.
  return &mCompressorLists[mix];
}

UWORD cSimulatedFPGAMixProc::GetListenPointPtr(UBYTE output) {
  // An index without a mix block base. Outputs 0 to 3 give 22 to 25, just below the listen unit
  // indices that start at 26.
  const UWORD index = UWORD(output + 22);
  Record(OP_LISTEN_POINT, output, index);
  return index;
}

UWORD cSimulatedFPGAMixProc::GetListenUnitPtr(UBYTE output) {
  const UWORD index = UWORD(output + 26);
  Record(OP_LISTEN_UNIT, output, index);
  return index;
}
