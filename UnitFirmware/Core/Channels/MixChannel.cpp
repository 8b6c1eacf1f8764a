/*
 * Builds the block drivers of one mix and forwards resets, recall filters, insert assignment and
 * stereo changes to them. The work is split over two processors: insert, equalisers and polarity
 * use the first, compressor, side chain and limiter the second, and the delay uses the separate
 * delay unit. Either processor may be missing; the drivers are still created, so the other methods
 * can use them without null checks.
 */
#include "MixChannel.h"

#include <cstdio>

#include "UnitSceneSafesOrRecallFilter.h"
#include "DSP/FPGAMixProc.h"
#include "Inserts/Insert.h"
#include "ProcessingBlocks/AllpassEQ.h"
#include "ProcessingBlocks/GraphicEQ.h"
#include "ProcessingBlocks/Compressor.h"
#include "ProcessingBlocks/Delay.h"
#include "ProcessingBlocks/Limiter.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/SideChainSelect.h"
#include "Trace.h"

namespace {
struct sBlockName {
  // Prefix "GEQ" and mix "Mix 1" give "GEQ, Mix 1". The buffer belongs to a temporary, which lasts
  // until the end of the statement that builds the driver.
  sBlockName(const char* prefix, const char* mix) { std::snprintf(mText, sizeof(mText), "%s, %s", prefix, mix); }
  operator const char*() const { return mText; }
  char mText[MAX_OBJECT_NAME_LENGTH + 1];
};

const double GAIN_SCALE = 1.0;
// The reciprocal of SAMPLE_RATE; the allpass EQ gets the period alone, the parametric EQs get
// both.
const double SAMPLE_PERIOD = 1.0 / 96000.0;
const double SAMPLE_RATE = 96000.0;
const ULONG COEFFICIENT_SCALE = 0x10000000;
}  // namespace

cMixChannel::cMixChannel(const char* name, UBYTE mix, cNonVolatileStorageManager& storage, bool stereo,
                         cFPGAMixProcManager* mixProcessors, cFPGADelayUnitBase* delayUnit,
                         cChannelMapper* mapper, bool defaults, bool crossoverWay, UBYTE ways, UBYTE way)
    : mMix(mix) {
  // A null manager is treated like two missing processors. Each address is then replaced by 0 or
  // nullptr, because the address functions are called on the processor object.
  cFPGAMixProc* mix1 = mixProcessors ? mixProcessors->GetFPGAMixProc1() : nullptr;
  cFPGAMixProc* mix2 = mixProcessors ? mixProcessors->GetFPGAMixProc2() : nullptr;
  if (!mix1 || !mix2) ERR_TRACE("%s: no mix processor, the blocks write nowhere", name);

  mInsert.reset(new cInsertDriver(sBlockName("Insert", name), storage, mix1,
                                  mix1 ? mix1->GetInsertSendParameterAddress(mix) : 0,
                                  mix1 ? mix1->GetInsertReturnParameterAddress(mix) : 0,
                                  mix1 ? mix1->GetInsertBypassParameterAddress(mix) : 0, defaults));
  // This equaliser alone takes the crossover settings; the second one below is created with
  // crossover off and 0 ways.
  mParametricEQ.reset(new cParametricEQDriver(
      sBlockName("Parametric EQ", name), 8, storage, GAIN_SCALE, SAMPLE_PERIOD, SAMPLE_RATE, COEFFICIENT_SCALE,
      mix1 ? mix1->GetPEQCoeffBase(mix) : 0, mix1, defaults, true, crossoverWay, ways, way));
  // Shares its coefficient area with the graphic EQ, as both are given GetGEQCoeffBase. It must be
  // created first, because the graphic EQ's constructor takes its DSP object.
  mSecondParametricEQ.reset(new cParametricEQDriver(
      sBlockName("GEQ-PEQ", name), 8, storage, GAIN_SCALE, SAMPLE_PERIOD, SAMPLE_RATE, COEFFICIENT_SCALE,
      mix1 ? mix1->GetGEQCoeffBase(mix) : 0, mix1, defaults, false, false, 0, 0));
  mGraphicEQ.reset(new cGraphicEQDriver(sBlockName("GEQ", name), mix1, mix1 ? mix1->GetGEQCoeffBase(mix) : 0,
                                        mix1 ? mix1->GetGEQDryBypassParamAddress(mix) : 0,
                                        mix1 ? mix1->GetGEQWetBypassParamAddress(mix) : 0, storage,
                                        mSecondParametricEQ->GetParametricEQ(), defaults));
  mAllpassEQ.reset(new cAllpassEQDriver(sBlockName("Allpass EQ", name), storage, SAMPLE_PERIOD, COEFFICIENT_SCALE,
                                        mix1 ? mix1->GetAllpassFilterCoeffBase(mix) : 0,
                                        mix1 ? mix1->GetPolarityCoeffBase(mix) : 0, mix1, defaults, true));
  mCompressor.reset(new cCompressorDriver(sBlockName("Compressor", name), storage, mix2,
                                                 mix2 ? mix2->GetCompParameterBase(mix) : nullptr,
                                                 mix2 ? mix2->GetCompSideChainPEQAddress(mix) : 0, mix, defaults));
  mSideChainSelect.reset(new cSideChainSelectDriver(
      sBlockName("Compressor side chain", name), mapper, AUDIO_CHANNEL_MIX, mix, stereo, true, storage, mix2,
      mix2 ? mix2->GetCompSCStereoFlag() : 0, mix2 ? mix2->GetCompSCSelfKeyedFlag() : 0, defaults));
  mDelay.reset(new cMixDelayDriver(sBlockName("Mix Delay", name), delayUnit, mix, storage, defaults));
  mLimiter.reset(new cLimiterDriver(
      sBlockName("Limiter", name), storage, mix2, mix2 ? mix2->GetLimiterThresholdAddress(mix) : 0,
      mix2 ? mix2->GetLimiterBypassCoefAddress(mix) : 0, mix2 ? mix2->GetLimiterKAttkAddress(mix) : 0,
      mix2 ? mix2->GetLimiterKRelAddress(mix) : 0, defaults));
  // Run after the last block is created, once per processor that exists.
  if (mix1) mix1->ForceUpdate();
  if (mix2) mix2->ForceUpdate();
}

cMixChannel::~cMixChannel() {
  mParametricEQ.reset();
  mSecondParametricEQ.reset();
  mGraphicEQ.reset();
  mCompressor.reset();
  mSideChainSelect.reset();
  mInsert.reset();
  mDelay.reset();
  mLimiter.reset();
  mAllpassEQ.reset();
}

void cMixChannel::Reset() {
  mParametricEQ->Reset();
  mSecondParametricEQ->Reset();
  mGraphicEQ->Reset();
  mCompressor->Reset();
  mSideChainSelect->Reset();
  mInsert->Reset();
  mDelay->Reset();
  mLimiter->Reset();
  mAllpassEQ->Reset();
}

// Six flags cover nine blocks. The allpass EQ follows the parametric EQ, the graphic EQ follows
// the second parametric EQ with which it shares coefficients, and the side-chain select follows
// the compressor.
void cMixChannel::RecallFilterChanged(const sMixSceneSafeRecallFilter& filter) {
  mInsert->SetRecallFilter(filter.mInsert);
  mParametricEQ->SetRecallFilter(filter.mParametricEQ);
  mAllpassEQ->SetRecallFilter(filter.mParametricEQ);
  mSecondParametricEQ->SetRecallFilter(filter.mSecondParametricEQ);
  mGraphicEQ->SetRecallFilter(filter.mSecondParametricEQ);
  mCompressor->SetRecallFilter(filter.mCompressor);
  mSideChainSelect->SetRecallFilter(filter.mCompressor);
  mDelay->SetRecallFilter(filter.mDelay);
  mLimiter->SetRecallFilter(filter.mLimiter);
}

// One flag for eight of the nine blocks. The insert is not touched and keeps the setting it got
// from RecallFilterChanged.
void cMixChannel::XOverRecallFilterChanged(bool safe) {
  mParametricEQ->SetRecallFilter(safe);
  mSecondParametricEQ->SetRecallFilter(safe);
  mGraphicEQ->SetRecallFilter(safe);
  mCompressor->SetRecallFilter(safe);
  mSideChainSelect->SetRecallFilter(safe);
  mDelay->SetRecallFilter(safe);
  mLimiter->SetRecallFilter(safe);
  mAllpassEQ->SetRecallFilter(safe);
}

void cMixChannel::AssignInsert(bool assign) { mInsert->AssignInsert(assign, false); }

// The side-chain select is the one block here that was given the stereo flag at construction.
void cMixChannel::SetStereo(bool stereo) { mSideChainSelect->SetStereo(stereo); }

void cMixChannel::RefreshSideChainSources() { mSideChainSelect->RefreshSource(); }
