/*
 * Builds the twelve block drivers of one input channel and passes channel-wide operations on to
 * them. Reset, stereo linking, recall filters and side-chain refreshes fan out from here to the
 * blocks concerned. Trims travel both ways: a change in the digital attenuator comes back through
 * NewAttenuation and goes on to the audio core, while MIDITrim hands an incoming value down. The
 * methods use the drivers without null checks, because the constructor creates every one of them,
 * even when there is no input processor.
 */
#include "InputChannel.h"

#include <cstdio>

#include "AudioCore/AudioCoreEvents.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "DigitalAttenuator.h"
#include "DirectOutputs/DirectOutput.h"
#include "Inserts/Insert.h"
#include "ProcessingBlocks/Compressor.h"
#include "ProcessingBlocks/Delay.h"
#include "ProcessingBlocks/Gate.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/SideChainPEQ.h"
#include "ProcessingBlocks/SideChainSelect.h"
#include "ProcessingBlocks/StereoImage.h"
#include "ObjectNames.h"

namespace {
// Name of one block of channel index (numbered from 1).
struct sBlockName {
  // Index 0 gives "Gate Input Channel 01". The text lives in a temporary that lasts until the end
  // of the full expression, so it is valid throughout the driver's constructor but must not be
  // kept as a pointer. snprintf cuts longer names to MAX_OBJECT_NAME_LENGTH characters.
  sBlockName(const char* format, UBYTE index) { std::snprintf(mText, sizeof(mText), format, index + 1); }
  operator const char*() const { return mText; }
  char mText[MAX_OBJECT_NAME_LENGTH + 1];
};

const double GAIN_SCALE = 1.0;
// Period and rate are passed to the filters side by side and must stay reciprocal, so change both
// together.
const double SAMPLE_PERIOD = 1.0 / 96000.0;
const double SAMPLE_RATE = 96000.0;
const ULONG COEFFICIENT_SCALE = 0x10000000;
}  // namespace

cInputChannel::cInputChannel(cAudioCoreEvents* audioCore, UBYTE index, cNonVolatileStorageManager& storage, bool stereo,
                             cFPGAInputProc* in, cFPGADelayUnitBase* delayUnit, cChannelMapper* mapper)
    : mAudioCore(audioCore), mIndex(index) {
  // The attenuator receives this before the channel is complete. NewAttenuation needs just
  // mAudioCore and mIndex, and both are already set by the initializer list.
  mDigitalAttenuator.reset(
      new cInputDigitalAttenuatorDriver(sBlockName(nObjectNames::INPUT_DIGITAL_ATTENUATOR, index), storage, in,
                                        cFPGAInputProc::GetInputTrimCoefficientAddress(index), this, false));
  // The flag is true for even indexes, so indexes 0 and 1, named 01 and 02, get true and false:
  // each neighbouring pair has one of each.
  mStereoImage.reset(new cStereoImageDriver(sBlockName("Stereo Image Input Channel %02d", index), (index % 2) == 0,
                                            storage, index, in, cFPGAInputProc::GetStereoImageInputCoeffAddress(index),
                                            cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(index),
                                            stereo));
  mGateSideChainFilter.reset(new cSideChainPEQDriver(
      sBlockName("SCF Gate, Input Channel %02d", index), 2, storage, GAIN_SCALE, SAMPLE_PERIOD, SAMPLE_RATE,
      COEFFICIENT_SCALE, cFPGAInputProc::GetGateSideChainPEQAddress(index), in, false));
  mGate.reset(new cGateDriver(sBlockName("Gate Input Channel %02d", index), storage, in,
                              cFPGAInputProc::GetChannelBaseAddress(index)));
  mInsert1.reset(new cInsertDriver(sBlockName("Insert 1, Input Channel %02d", index), storage, in,
                                   cFPGAInputProc::GetInsertSend1ParameterAddress(index),
                                   cFPGAInputProc::GetInsertReturn1ParameterAddress(index),
                                   cFPGAInputProc::GetInsertBypass1ParameterAddress(index), false));
  mParametricEQ.reset(new cParametricEQDriver(
      sBlockName(nObjectNames::INPUT_PEQ, index), 8, storage, GAIN_SCALE, SAMPLE_PERIOD, SAMPLE_RATE,
      COEFFICIENT_SCALE, cFPGAInputProc::GetPEQCoeffBase(index), in, false, true, false, 0, 0));
  // The parameter base is asked of the processor object itself, hence the null test. The other
  // addresses come from static functions and can be worked out without a processor.
  mCompressor.reset(new cCompressorDriver(sBlockName("Compressor Input Channel %02d", index), storage, in,
                                          in ? in->GetCompParameterBase(index) : nullptr,
                                                 cFPGAInputProc::GetCompSideChainPEQAddress(index), index, false));
  mDirectOutput.reset(new cDirectOutputDriver(sBlockName(nObjectNames::INPUT_DIRECT_OUTPUT, index), index, stereo,
                                              storage, in, cFPGAInputProc::GetDirectOutTrimAddress(index)));
  mInsert2.reset(new cInsertDriver(sBlockName("Insert 2, Input Channel %02d", index), storage, in,
                                   cFPGAInputProc::GetInsertSend2ParameterAddress(index),
                                   cFPGAInputProc::GetInsertReturn2ParameterAddress(index),
                                   cFPGAInputProc::GetInsertBypass2ParameterAddress(index), false));
  mGateSideChainSelect.reset(new cSideChainSelectDriver(sBlockName("Gate side chain, Input Channel %02d", index),
                                                               mapper, AUDIO_CHANNEL_INPUT, index, stereo, false,
                                                               storage, in, 0, 1, false));
  mCompressorSideChainSelect.reset(
      new cSideChainSelectDriver(sBlockName("Compressor side chain, Input Channel %02d", index), mapper,
                                        AUDIO_CHANNEL_INPUT, index, stereo, true, storage, in, 2, 3, false));
  mDelay.reset(new cInputDelayDriver(sBlockName("Delay, Input Channel %02d", index), delayUnit, index, storage));
  // Comes last, when all the blocks have been created, so the forced update covers the whole
  // channel.
  if (in) in->ForceUpdate();
}

// The explicit resets fix the order of destruction, which would otherwise be the reverse of the
// member declarations. The channel's own fields are still alive while the drivers go.
cInputChannel::~cInputChannel() {
  mStereoImage.reset();
  mGateSideChainFilter.reset();
  mGate.reset();
  mParametricEQ.reset();
  mCompressor.reset();
  mDigitalAttenuator.reset();
  mDirectOutput.reset();
  mGateSideChainSelect.reset();
  mCompressorSideChainSelect.reset();
  mInsert1.reset();
  mInsert2.reset();
  mDelay.reset();
}

void cInputChannel::Reset() {
  mParametricEQ->Reset();
  mDigitalAttenuator->Reset();
  mStereoImage->Reset();
  mGateSideChainFilter->Reset();
  mGate->Reset();
  mCompressor->Reset();
  mDirectOutput->Reset();
  mInsert1->Reset();
  mInsert2->Reset();
  mDelay->Reset();
}

// These are the four blocks that were given the stereo flag at construction. A new block that
// depends on it has to be added here as well, or it would keep its initial state.
void cInputChannel::SetStereo(bool stereo) {
  mStereoImage->SetStereo(stereo);
  mDirectOutput->SetStereo(stereo);
  mGateSideChainSelect->SetStereo(stereo);
  mCompressorSideChainSelect->SetStereo(stereo);
}

void cInputChannel::RefreshSideChainSources() {
  mGateSideChainSelect->RefreshSource();
  mCompressorSideChainSelect->RefreshSource();
}

// Eight flags cover twelve blocks. The gate flag also governs its side-chain filter and source
// select, the compressor flag its source select, and the inserts flag both inserts, so blocks that
// work together are kept or recalled together.
void cInputChannel::RecallFilterChanged(const sInputSceneSafeRecallFilter& filter) {
  mDigitalAttenuator->SetRecallFilter(filter.mDigitalAttenuator);
  mStereoImage->SetRecallFilter(filter.mStereoImage);
  mGateSideChainFilter->SetRecallFilter(filter.mGate);
  mGate->SetRecallFilter(filter.mGate);
  mGateSideChainSelect->SetRecallFilter(filter.mGate);
  mParametricEQ->SetRecallFilter(filter.mParametricEQ);
  mCompressorSideChainSelect->SetRecallFilter(filter.mCompressor);
  mCompressor->SetRecallFilter(filter.mCompressor);
  mDelay->SetRecallFilter(filter.mDelay);
  mInsert1->SetRecallFilter(filter.mInserts);
  mInsert2->SetRecallFilter(filter.mInserts);
  mDirectOutput->SetRecallFilter(filter.mDirectOutput);
}

void cInputChannel::AssignInsert1(bool assign) { mInsert1->AssignInsert(assign, false); }

void cInputChannel::AssignInsert2(bool assign) { mInsert2->AssignInsert(assign, false); }

// Reached from the attenuator's driver when a trim is set from anywhere but MIDI. The index alone
// is passed on, and GetTrim gives the value. Without an audio core nothing is sent.
void cInputChannel::NewAttenuation() {
  if (mAudioCore) mAudioCore->MIDISendInputTrim(mIndex);
}

// Does not lead back to NewAttenuation, so a trim from MIDI causes no echo.
void cInputChannel::MIDITrim(UWORD code) { mDigitalAttenuator->MIDITrim(code); }

// The stored setting, unaffected by mute.
UWORD cInputChannel::GetTrim() const { return mDigitalAttenuator->GetTrim(); }
