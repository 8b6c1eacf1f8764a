/*
 * Mixes microphone inputs automatically in one to eight groups called AMMs, either by gating
 * inputs open and shut or by sharing gain between them. Messages reach SetParameter, which changes
 * mSettings, a record laid over non-volatile storage, either directly under mSettingsMutex or
 * through TemporaryCopy and Commit, and then raises mFlush. TickEvent merges the flagged members
 * into its own record, mWorking, reads the meters, works out the send gains and writes the changed
 * ones to the FPGA. ActionTick reports the resulting gains, handed over under mOutputMutex. An
 * array edit reaches the tick only when its dirty flag is set.
 */
#include "AutoMicMixer.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "Metering/MeterLevelLookup.h"
#include "Metering/MeteringSources.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "ObjectNames.h"

using namespace nChannelObjects;

namespace {

// Clamps a sum formed in int to the symmetric range -32767 to 32767 before it is narrowed, so an
// addition of gains cannot wrap round: 40000 becomes 32767, and -40000 becomes -32767.
GAIN Saturated(int value) { return GAIN(value < -32767 ? -32767 : (value > 32767 ? 32767 : value)); }

// --- Record

// Rows: 4096 + index; per-input rows are 64 wide, checked against the number of inputs.
const UBYTE DIMENSION_INPUT = 1;
const UBYTE SETTABLE = PARAMETER_SETTABLE;
const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

// The row spans 64 method numbers whatever the mixer size. DimensionSize returns mInputs for
// DIMENSION_INPUT, which is what limits the index to inputs that exist.
constexpr sParameterRow InputRow(VX_NET_DATA_SCALE base, VX_NET_DATA_SCALE payload, eParameterDomain domain,
                                 UBYTE flags) {
  return sParameterRow{base, 64, int(base), 0, DIMENSION_INPUT, 0, payload, domain, flags};
}
// Eight method numbers, one for each possible AMM, with no input dimension. The index may
// therefore name an AMM beyond the current number in use, and SetBestMic and SetBypass test for
// that themselves.
constexpr sParameterRow AMMRow(VX_NET_DATA_SCALE base, eParameterDomain domain, UBYTE flags) {
  return sParameterRow{base, 8, int(base), 0, 0, 0, 1, domain, flags};
}

typedef cAutoMicMixer M;
// Rows with flags 0, the output gains and the effective mute, are results that a client may read
// but not set. Rows marked SETTABLE alone can be set but are not recalled.
const sParameterRow AMM_PARAMETERS[] = {
    ParameterRow(M::METHOD_OUTPUT_GAINS, 0, PARAMETER_BYTES, 0),
    InputRow(M::METHOD_ACTIVE, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(M::METHOD_NUMBER_OF_AMMS, 1, PARAMETER_UBYTE, RECALLABLE),
    ParameterRow(M::METHOD_AMM_CHANNELS, 1, PARAMETER_BYTES, RECALLABLE),
    ParameterRow(M::METHOD_GATE_DEPTH, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(M::METHOD_HOLD_TIME, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(M::METHOD_ATTENUATION, 1, PARAMETER_UBYTE, RECALLABLE),
    InputRow(M::METHOD_PRIORITY, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(M::METHOD_MODE, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(M::METHOD_HIGH_PASS, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(M::METHOD_LOW_PASS, 2, PARAMETER_UWORD, RECALLABLE),
    InputRow(M::METHOD_SOLO, 1, PARAMETER_BOOL, RECALLABLE),
    InputRow(M::METHOD_CHAIR, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(M::METHOD_CHAIR_OVERRIDE, 2, PARAMETER_UWORD, RECALLABLE),
    AMMRow(M::METHOD_BEST_MIC, PARAMETER_BOOL, RECALLABLE),
    InputRow(M::METHOD_INPUT_GAIN, 2, PARAMETER_UWORD, SETTABLE),
    ParameterRow(M::METHOD_CHAIR_THRESHOLD, 2, PARAMETER_UWORD, RECALLABLE),
    AMMRow(M::METHOD_BYPASS, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(M::METHOD_FOLLOW_FADER, 1, PARAMETER_BOOL, RECALLABLE),
    InputRow(M::METHOD_EFFECTIVE_MUTE, 1, PARAMETER_BOOL, 0),
    InputRow(M::METHOD_FADER_GAIN, 2, PARAMETER_UWORD, SETTABLE),
    InputRow(M::METHOD_MUTE_B, 1, PARAMETER_BOOL, SETTABLE),
    InputRow(M::METHOD_MUTE_A, 1, PARAMETER_BOOL, SETTABLE),
    ParameterRow(M::METHOD_PAFL_SOURCE, 1, PARAMETER_UBYTE, SETTABLE),
};
const cParameterTable AMM_TABLE(AMM_PARAMETERS);

// Gains are counted in steps of 1/256 dB, so -10 * 256 is -10 dB. The priority deadband of 51 is
// about 0.2 dB, and the input gain floor of -26603 is about -103.9 dB.
const GAIN ZERO_DB = 0;
const GAIN DEFAULT_CHAIR_OVERRIDE = -10 * 256;
const UWORD DEFAULT_HIGH_PASS = 10699;
const UWORD DEFAULT_LOW_PASS = 56622;
const GAIN DEFAULT_GATE_DEPTH = -40 * 256;
const UWORD DEFAULT_HOLD_TIME = 150;
const SWORD DEFAULT_CHAIR_INDEX = 5;
const UWORD CHAIR_THRESHOLD_BASE = 0x8000;
const GAIN PRIORITY_DEADBAND = 51;
const GAIN INPUT_GAIN_FLOOR = -26603;

// Zero must be refused because the channel calculations divide the number of inputs by this count.
// The highest value, 8, matches the per-AMM storage reserved in the constructor.
bool ValidNumberOfAMMs(int count) { return count == 1 || count == 2 || count == 4 || count == 8; }
// The code sent to clients steps by 16 for each index: index 5 gives 0x8050. SetParameter and
// SetStoredStatus turn it back by subtracting the base and dividing by 16.
UWORD ChairThresholdCode(SWORD index) { return UWORD(CHAIR_THRESHOLD_BASE + 16 * index); }
UBYTE Bool(bool on) { return on ? 1 : 0; }

}  // namespace

// Size of one array in bytes: two per input for slots and priorities, one per input for the active
// and chair flags, two per AMM for solos, and one per AMM for the rest. The constructor of
// cAutoMicMixer must reserve exactly these sizes, since CopyMembers and GetDirtyMembers copy this
// many bytes through the pointers.
size_t sCrossThreadMembers::ArrayBytes(eArray array, UBYTE inputs) {
  switch (array) {
    case SLOTS:
    case PRIORITY:
      return 2u * inputs;
    case ACTIVE:
    case CHAIR:
      return inputs;
    case SOLO:
      return 2u * MAX_AMMS;
    default:
      return MAX_AMMS;
  }
}

size_t sCrossThreadMembers::ScalarBytes(eScalar scalar) {
  switch (scalar) {
    case HOLD_TIME:
    case CHAIR_OVERRIDE:
    case GATE_DEPTH:
    case CHAIR_INDEX:
      return 2;
    default:
      return 1;
  }
}

// Builds a record over storage it does not own. The arrays and scalars are left untouched because
// they may hold settings from before a restart; only the members derived from them are given
// starting values. RebuildChannelIndex has to run before the slot and AMM maps can be used.
sCrossThreadMembers::sCrossThreadMembers(UBYTE inputs, UBYTE* const arrays[ARRAYS], UBYTE* const scalars[SCALARS])
    : mInputs(inputs), mExternalStorage(true) {
  for (int a = 0; a < ARRAYS; ++a) mArrays[a] = arrays[a];
  for (int s = 0; s < SCALARS; ++s) mScalars[s] = scalars[s];
  mChairThreshold = 0;
  std::memset(mSlotOfInput, NO_SLOT, sizeof(mSlotOfInput));
  std::memset(mAMMOfInput, NO_AMM, sizeof(mAMMOfInput));
  for (UWORD& entry : mProcessList) entry = EMPTY_SLOT;
  std::memset(mListedCount, 0, sizeof(mListedCount));
  std::memset(mEffectiveMute, 0, sizeof(mEffectiveMute));
  std::memset(mFaderGain, 0, sizeof(mFaderGain));
  std::memset(mActiveCount, 0, sizeof(mActiveCount));
  for (int i = 0; i < MAX_INPUTS; ++i) mPreviousSendGain[i] = mSendGain[i] = 0;
  mAnyAMMActive = mResetTickState = mSendGainsChanged = false;
  mChannelsPerAMM = inputs;
  ClearDirty();
}

// Makes an independent copy with its own memory, so edits to it do not touch the stored settings.
// The dirty flags are copied as well, which means a change still waiting for the tick stays
// flagged in the copy and is passed on again by Commit.
sCrossThreadMembers::sCrossThreadMembers(const sCrossThreadMembers& other)
    : mInputs(other.mInputs), mExternalStorage(false) {
  // AllocateHeapMemory: one block for every array and scalar.
  size_t total = 0;
  for (int a = 0; a < ARRAYS; ++a) total += ArrayBytes(eArray(a), mInputs);
  for (int s = 0; s < SCALARS; ++s) total += ScalarBytes(eScalar(s));
  // The trailing parentheses zero the block. The loops below hand out consecutive pieces in the
  // same order in which the total was added up, so the last piece ends exactly at the end of the
  // block.
  mHeap.reset(new UBYTE[total]());
  UBYTE* next = mHeap.get();
  for (int a = 0; a < ARRAYS; ++a) {
    mArrays[a] = next;
    next += ArrayBytes(eArray(a), mInputs);
  }
  for (int s = 0; s < SCALARS; ++s) {
    mScalars[s] = next;
    next += ScalarBytes(eScalar(s));
  }
  CopyMembers(other);
  CopyDirty(other);
}

sCrossThreadMembers::~sCrossThreadMembers() = default;

// Copies values without their dirty flags. Both records must have the same number of inputs,
// because the lengths are taken from this record and applied to the other one's arrays too.
void sCrossThreadMembers::CopyMembers(const sCrossThreadMembers& o) {
  for (int a = 0; a < ARRAYS; ++a) std::memcpy(mArrays[a], o.mArrays[a], ArrayBytes(eArray(a), mInputs));
  for (int s = 0; s < SCALARS; ++s) std::memcpy(mScalars[s], o.mScalars[s], ScalarBytes(eScalar(s)));
  mChairThreshold = o.mChairThreshold;
  std::memcpy(mSlotOfInput, o.mSlotOfInput, sizeof(mSlotOfInput));
  std::memcpy(mAMMOfInput, o.mAMMOfInput, sizeof(mAMMOfInput));
  std::memcpy(mProcessList, o.mProcessList, sizeof(mProcessList));
  std::memcpy(mListedCount, o.mListedCount, sizeof(mListedCount));
  std::memcpy(mEffectiveMute, o.mEffectiveMute, sizeof(mEffectiveMute));
  std::memcpy(mFaderGain, o.mFaderGain, sizeof(mFaderGain));
  std::memcpy(mActiveCount, o.mActiveCount, sizeof(mActiveCount));
  std::memcpy(mPreviousSendGain, o.mPreviousSendGain, sizeof(mPreviousSendGain));
  std::memcpy(mSendGain, o.mSendGain, sizeof(mSendGain));
  mAnyAMMActive = o.mAnyAMMActive;
  mResetTickState = o.mResetTickState;
  mSendGainsChanged = o.mSendGainsChanged;
  mChannelsPerAMM = o.mChannelsPerAMM;
}

void sCrossThreadMembers::CopyDirty(const sCrossThreadMembers& o) {
  std::memcpy(mArrayDirty, o.mArrayDirty, sizeof(mArrayDirty));
  std::memcpy(mOtherDirty, o.mOtherDirty, sizeof(mOtherDirty));
  std::memcpy(mPreviousSendGainDirty, o.mPreviousSendGainDirty, sizeof(mPreviousSendGainDirty));
  mPreviousSendGainSummary = o.mPreviousSendGainSummary;
  std::memcpy(mSendGainDirty, o.mSendGainDirty, sizeof(mSendGainDirty));
  std::memcpy(mRewrite, o.mRewrite, sizeof(mRewrite));
  mSendGainSummary = o.mSendGainSummary;
}

void sCrossThreadMembers::ClearDirty() {
  std::memset(mArrayDirty, 0, sizeof(mArrayDirty));
  std::memset(mOtherDirty, 0, sizeof(mOtherDirty));
  std::memset(mPreviousSendGainDirty, 0, sizeof(mPreviousSendGainDirty));
  mPreviousSendGainSummary = false;
  std::memset(mSendGainDirty, 0, sizeof(mSendGainDirty));
  std::memset(mRewrite, 0, sizeof(mRewrite));
  mSendGainSummary = false;
}

// Moves pending changes from s into this record, and clears the flags in s. It serves both hops of
// a change: from a temporary copy to mSettings, and from mSettings to mWorking. Scalars, the chair
// threshold, the channels per AMM and the active summary have no flag and are copied on each call.
void sCrossThreadMembers::GetDirtyMembers(sCrossThreadMembers& s) {
  for (int k = 0; k < SCALARS; ++k) std::memcpy(mScalars[k], s.mScalars[k], ScalarBytes(eScalar(k)));
  mChairThreshold = s.mChairThreshold;
  mChannelsPerAMM = s.mChannelsPerAMM;
  mAnyAMMActive = s.mAnyAMMActive;
  // Passes a flag on and reports whether it was set. When the source flag is clear the destination
  // is left alone, so a change already waiting there from an earlier commit is not lost.
  auto move = [](bool& to, bool& from) {
    if (!from) return false;
    to = true;
    from = false;
    return true;
  };
  move(mResetTickState, s.mResetTickState);
  move(mSendGainsChanged, s.mSendGainsChanged);
  for (int a = 0; a < ARRAYS; ++a) {
    if (!move(mArrayDirty[a], s.mArrayDirty[a])) continue;
    std::memcpy(mArrays[a], s.mArrays[a], ArrayBytes(eArray(a), mInputs));
    // The two reverse maps have no flag of their own and travel with the slots. Code that alters
    // mSlotOfInput or mAMMOfInput must therefore set the SLOTS flag, or the tick keeps working
    // with the old assignment.
    if (a == SLOTS) {
      std::memcpy(mSlotOfInput, s.mSlotOfInput, sizeof(mSlotOfInput));
      std::memcpy(mAMMOfInput, s.mAMMOfInput, sizeof(mAMMOfInput));
    }
  }
  if (move(mOtherDirty[PROCESS_LISTS], s.mOtherDirty[PROCESS_LISTS]))
    std::memcpy(mProcessList, s.mProcessList, sizeof(mProcessList));
  if (move(mOtherDirty[LISTED_COUNTS], s.mOtherDirty[LISTED_COUNTS]))
    std::memcpy(mListedCount, s.mListedCount, sizeof(mListedCount));
  if (move(mOtherDirty[FADER_GAINS], s.mOtherDirty[FADER_GAINS]))
    std::memcpy(mFaderGain, s.mFaderGain, sizeof(mFaderGain));
  if (move(mOtherDirty[EFFECTIVE_MUTES], s.mOtherDirty[EFFECTIVE_MUTES]))
    std::memcpy(mEffectiveMute, s.mEffectiveMute, sizeof(mEffectiveMute));
  if (move(mOtherDirty[ACTIVE_COUNTS], s.mOtherDirty[ACTIVE_COUNTS]))
    std::memcpy(mActiveCount, s.mActiveCount, sizeof(mActiveCount));
  move(mPreviousSendGainSummary, s.mPreviousSendGainSummary);
  for (int i = 0; i < MAX_INPUTS; ++i) {
    // Gains are moved input by input. The tick computes send gains in mWorking that mSettings does
    // not hold, and copying the whole array would overwrite them with older values.
    if (move(mPreviousSendGainDirty[i], s.mPreviousSendGainDirty[i])) mPreviousSendGain[i] = s.mPreviousSendGain[i];
    if (move(mSendGainDirty[i], s.mSendGainDirty[i])) mSendGain[i] = s.mSendGain[i];
    move(mRewrite[i], s.mRewrite[i]);
  }
  move(mSendGainSummary, s.mSendGainSummary);
}

UWORD sCrossThreadMembers::Slot(int slot) const { return ReadStored<UWORD>(mArrays[SLOTS] + 2 * slot); }
// The setters for stored arrays write the value but do not mark it dirty. The caller must set the
// matching mArrayDirty entry when the change has to pass through GetDirtyMembers.
void sCrossThreadMembers::SetSlot(int slot, UWORD input) { WriteStored<UWORD>(mArrays[SLOTS] + 2 * slot, input); }
SWORD sCrossThreadMembers::Solo(int amm) const { return ReadStored<SWORD>(mArrays[SOLO] + 2 * amm); }
void sCrossThreadMembers::SetSolo(int amm, SWORD input) { WriteStored<SWORD>(mArrays[SOLO] + 2 * amm, input); }
GAIN sCrossThreadMembers::Priority(int input) const { return ReadStored<GAIN>(mArrays[PRIORITY] + 2 * input); }
void sCrossThreadMembers::SetPriority(int input, GAIN gain) { WriteStored<GAIN>(mArrays[PRIORITY] + 2 * input, gain); }
UWORD sCrossThreadMembers::Word(eScalar scalar) const { return ReadStored<UWORD>(mScalars[scalar]); }
void sCrossThreadMembers::SetWord(eScalar scalar, UWORD value) { WriteStored<UWORD>(mScalars[scalar], value); }

// Sets both the wanted gain and the gain taken as last sent. Callers pass two different values,
// such as GAIN_OFF and 0 dB, so that SendGainControlMessageToFPGAOnUSB sees a difference and
// writes the input on its next run.
void sCrossThreadMembers::SetGains(int input, GAIN send, GAIN previous) {
  mSendGain[input] = send;
  mPreviousSendGain[input] = previous;
  mSendGainDirty[input] = mPreviousSendGainDirty[input] = true;
  mPreviousSendGainSummary = true;
  mSendGainsChanged = true;
}

// --- Object

const char* const cAutoMicMixer::OBJECT_NAME = "Automatic Mic Mixer";
// Entry k is the constants memory address that receives coefficient k from SideChainWords. The
// addresses do not rise in step with k, so the order of these entries matters.
const UWORD cAutoMicMixer::HIGH_PASS_CONSTANTS[5] = {12, 11, 10, 14, 13};
const UWORD cAutoMicMixer::LOW_PASS_CONSTANTS[5] = {21, 20, 19, 23, 22};
// Thresholds in 1/256 dB for chair indices 1 to 10, from -20 dB down to -72 dB. The lookup
// subtracts one from the index: the default index 5 reads entry 4, -10240, which is -40 dB.
const GAIN cAutoMicMixer::CHAIR_THRESHOLD_LOOKUP[10] = {-5120,  -6400,  -7680,  -8704,  -10240,
                                                        -11520, -12800, -15360, -16384, -18432};

// Lays the settings over reserved storage, restores or resets them, derives the working members
// and then makes the record for the tick. The number of inputs is capped at MAX_INPUTS because the
// fixed arrays are that long.
cAutoMicMixer::cAutoMicMixer(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                             cFPGAInputProc* inputProcessor, UBYTE inputs, cMeteringDriverBase* meters)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, AMM_TABLE, true),
      mConfiguration(configuration),
      mInputProcessor(inputProcessor),
      mMeters(meters),
      mInputs(inputs > tRecord::MAX_INPUTS ? UBYTE(tRecord::MAX_INPUTS) : inputs),
      mSceneSafe(false),
      mFlush(true),
      mOutputPending(false) {
  const UBYTE n = mInputs;
  UBYTE* arrays[tRecord::ARRAYS];
  UBYTE* scalars[tRecord::SCALARS];
  auto reserve = [&](size_t bytes) { return storage.AllocateBBSRAM(qint64(bytes)); };
  // The reservations run from the start sentinel to the end sentinel. Changing their order or
  // sizes changes where a previously stored block is expected to have its values.
  UBYTE* startSentinel = reserve(2);
  arrays[tRecord::SLOTS] = reserve(2u * n);
  arrays[tRecord::ACTIVE] = reserve(n);
  arrays[tRecord::SOLO] = reserve(16);
  scalars[tRecord::MODE] = reserve(1);
  // The two filter codes and the PAFL source are kept outside the record. The tick does not need
  // them: filter changes are written to the input processor as soon as they are set.
  mHighPassCode = reserve(2);
  mLowPassCode = reserve(2);
  scalars[tRecord::GATE_DEPTH] = reserve(2);
  scalars[tRecord::HOLD_TIME] = reserve(2);
  scalars[tRecord::ATTENUATION] = reserve(1);
  arrays[tRecord::PRIORITY] = reserve(2u * n);
  arrays[tRecord::CHAIR] = reserve(n);
  scalars[tRecord::CHAIR_OVERRIDE] = reserve(2);
  arrays[tRecord::BEST_MIC] = reserve(8);
  scalars[tRecord::CHAIR_INDEX] = reserve(2);
  arrays[tRecord::BYPASS] = reserve(8);
  scalars[tRecord::FOLLOW_FADER] = reserve(1);
  scalars[tRecord::NUMBER_OF_AMMS] = reserve(1);
  mPAFLSource = reserve(1);
  UBYTE* endSentinel = reserve(2);
  // The record points straight at the reserved bytes, so a setter called on mSettings changes the
  // stored settings at once. It has to exist before the sentinel block is loaded, because Reset
  // writes through it.
  mSettings.reset(new tRecord(n, arrays, scalars));

  for (int i = 0; i < tRecord::MAX_INPUTS; ++i) {
    mBaseAddress[i] = cFPGAInputProc::GetChannelBaseAddress(UBYTE(i));
    mMuteA[i] = true;
    mMuteB[i] = false;
    mHoldCounter[i] = 0;
    mLevel[i] = mDetector[i] = 0;
    mOpen[i] = false;
    mGainSharingGain[i] = GAIN_OFF;
    mOutputGains[i] = 0;
  }
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    mOpenChairCount[k] = mBestMicInput[k] = 0;
    mLastOpen[k] = -1;
  }
  // Lets each input pass at unity until the first tick has worked out real send gains.
  for (int i = 0; i < n; ++i)
    if (mInputProcessor) mInputProcessor->WriteCoefficientMemory(UWORD(mBaseAddress[i] + SEND_GAIN_OFFSET), UNITY);

  auto reset = [this] { Reset(); };
  bool valid = storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, OBJECT_NAME, reset);
  // A stored block of an impossible size is not taken either.
  if (valid && !ValidNumberOfAMMs(mSettings->NumberOfAMMs()))
    valid =
        storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, OBJECT_NAME, reset, true);
  // Reset rebuilds the channel index itself, so this is needed only for a block that was loaded.
  // The number of AMMs has been checked by now, as the rebuild divides by it.
  if (valid) Sanitise(*mSettings, true);
  // The order of these three calls matters. Stereo inputs must leave their slots before the
  // process lists are built from the slots, and ResetIntermediatesOnSyscall must clear the active
  // counts before ResetActiveInputStateOnSyscall counts the active inputs again.
  ValidateInputStereoStatusOnSyscall(*mSettings);
  ResetIntermediatesOnSyscall(*mSettings);
  ResetActiveInputStateOnSyscall(*mSettings);
  for (int i = 0; i < n; ++i) {
    // The gains reported before the first tick: 0 dB for an input that the mixer leaves alone, and
    // off for one whose gain has still to be calculated.
    mOutputGains[i] = (!mSettings->Active(i) || TreatInputChannelAsBypassedAMM(*mSettings, i)) ? ZERO_DB : GAIN_OFF;
    mGainSharingGain[i] = GAIN_OFF;
  }
  mOutputPending = true;
  // CreateStaticAssignments.
  for (int i = 0; i < n; ++i) {
    // Links one source method to one of this object's methods for the same input: for input 3,
    // 28803 goes with METHOD_MUTE_A + 3, and 28867 with METHOD_FADER_GAIN + 3 in the second call.
    QueueLink(nObjectNames::MIXER, VX_NET_DATA_SCALE(28800 + i), OBJECT_NAME, VX_NET_DATA_SCALE(METHOD_MUTE_A + i), true, false,
              false);
    QueueLink(nObjectNames::MIXER, VX_NET_DATA_SCALE(28864 + i), OBJECT_NAME, VX_NET_DATA_SCALE(METHOD_FADER_GAIN + i), true,
              false, false);
  }
  // The copy is made last, when the settings are complete. Both records are then equal, so the
  // dirty flags can be dropped. mResetTickState and mSendGainsChanged are not among the flags
  // cleared and still reach the first ticks.
  mWorking.reset(new tRecord(*mSettings));
  mSettings->ClearDirty();
  mWorking->ClearDirty();
}

cAutoMicMixer::~cAutoMicMixer() = default;

UWORD cAutoMicMixer::GetHighPassCode() const { return ReadStored<UWORD>(mHighPassCode); }
UWORD cAutoMicMixer::GetLowPassCode() const { return ReadStored<UWORD>(mLowPassCode); }
UBYTE cAutoMicMixer::GetPAFLSource() const { return mPAFLSource[0]; }

int cAutoMicMixer::DimensionSize(UBYTE dimension) const {
  return dimension == DIMENSION_INPUT ? mInputs : cParameterObject::DimensionSize(dimension);
}

// Writes the defaults straight into mSettings: one AMM with empty slots, gating on and best mic
// on. It is handed to the storage manager as a callback during construction. Mutes and fader gains
// are not touched.
void cAutoMicMixer::Reset() {
  tRecord& m = *mSettings;
  for (int i = 0; i < mInputs; ++i) {
    m.SetActive(i, false);
    m.SetChair(i, false);
    m.SetPriority(i, ZERO_DB);
    m.SetSlot(i, tRecord::EMPTY_SLOT);
  }
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    m.SetSolo(k, -1);
    m.SetBestMic(k, true);
    m.SetBypass(k, false);
  }
  m.SetGating(true);
  m.SetChairOverride(DEFAULT_CHAIR_OVERRIDE);
  WriteStored<UWORD>(mHighPassCode, DEFAULT_HIGH_PASS);
  WriteStored<UWORD>(mLowPassCode, DEFAULT_LOW_PASS);
  m.SetGateDepth(DEFAULT_GATE_DEPTH);
  m.SetHoldTime(DEFAULT_HOLD_TIME);
  m.SetAttenuation(0);
  m.SetChairIndex(DEFAULT_CHAIR_INDEX);
  m.SetFollowFader(true);
  m.SetNumberOfAMMs(1);
  mPAFLSource[0] = 0;
  // Must follow SetNumberOfAMMs, because the rebuild divides the inputs by the stored count.
  RebuildChannelIndex(m);
}

// Values used as indices are brought into range: slots, solos, the chair threshold index.
void cAutoMicMixer::Sanitise(tRecord& m, bool report) {
  // The first slot that names an input keeps it and later ones are emptied: slots 4, 7, 4 become
  // 4, 7, empty. An input in two slots would otherwise be processed twice while the reverse map
  // knew only one of its places.
  bool seen[tRecord::MAX_INPUTS] = {};
  for (int s = 0; s < mInputs; ++s) {
    const UWORD input = m.Slot(s);
    if (input == tRecord::EMPTY_SLOT) continue;
    if (input >= mInputs) {
      if (report) ERR_TRACE("Invalid input number: %d", int(input));
      m.SetSlot(s, tRecord::EMPTY_SLOT);
    } else if (seen[input]) {
      m.SetSlot(s, tRecord::EMPTY_SLOT);
    } else {
      seen[input] = true;
    }
  }
  // Keeps the index within 1 to 10, since ResetIntermediatesOnSyscall uses it minus one as an
  // index into CHAIR_THRESHOLD_LOOKUP.
  if (m.ChairIndex() < 1) m.SetChairIndex(1);
  if (m.ChairIndex() > 10) m.SetChairIndex(10);
  // The solo check below reads mAMMOfInput, so the maps have to be rebuilt from the corrected
  // slots first. A solo survives only if its input is in range, active and assigned to that same
  // AMM; -1 stands for no solo.
  RebuildChannelIndex(m);
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    const SWORD solo = m.Solo(k);
    if (solo == -1) continue;
    if (solo < 0 || solo >= mInputs || m.mAMMOfInput[solo] != k || !m.Active(solo)) m.SetSolo(k, -1);
  }
}

// ReInitialiseAMMChannelIndex and ReCalculateAMMChannelIndex.
void cAutoMicMixer::RebuildChannelIndex(tRecord& m) {
  // Slots are shared out in equal consecutive runs, one per AMM. With 64 inputs and 4 AMMs each
  // run has 16 slots, so slot 35 belongs to AMM 2. The count must not be zero here.
  m.mChannelsPerAMM = UBYTE(mInputs / m.NumberOfAMMs());
  std::memset(m.mSlotOfInput, tRecord::NO_SLOT, sizeof(m.mSlotOfInput));
  std::memset(m.mAMMOfInput, tRecord::NO_AMM, sizeof(m.mAMMOfInput));
  for (int s = 0; s < mInputs; ++s) {
    const UWORD input = m.Slot(s);
    if (input >= mInputs) continue;
    m.mSlotOfInput[input] = UBYTE(s);
    // With fewer inputs than AMMs the integer division above gives 0 channels. The test avoids
    // dividing by that and leaves the input without an AMM.
    m.mAMMOfInput[input] = m.mChannelsPerAMM ? UBYTE(s / m.mChannelsPerAMM) : tRecord::NO_AMM;
  }
  m.mArrayDirty[tRecord::SLOTS] = true;
}

// First step of a larger edit: copy under the lock, change the copy without holding it, mark what
// changed, then call Commit. The tick thus does not see a half-finished change and does not wait
// while messages are sent.
std::unique_ptr<sCrossThreadMembers> cAutoMicMixer::TemporaryCopy() {
  std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
  return std::unique_ptr<tRecord>(new tRecord(*mSettings));
}

void cAutoMicMixer::Commit(tRecord& copy) {
  {
    std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
    // Takes over flagged arrays and gains, and the scalars in any case. An array changed in the
    // copy but not flagged is dropped here without notice.
    mSettings->GetDirtyMembers(copy);
  }
  // Called after mSettingsMutex has been released. MergeOnUSB takes mFlushMutex first and
  // mSettingsMutex inside it, so holding them the other way round here could leave the two threads
  // waiting for each other.
  FlushDataToUSBFromSyscall();
}

void cAutoMicMixer::FlushDataToUSBFromSyscall() {
  std::lock_guard<std::recursive_mutex> lock(mFlushMutex);
  mFlush = true;
}

bool cAutoMicMixer::InputPairStereo(int input) const { return mConfiguration.IsInputStereo(UBYTE(input)); }

// The range test comes first because an unassigned input has no valid AMM number to index the
// bypass flags with. Such an input counts as not bypassed.
bool cAutoMicMixer::TreatInputChannelAsBypassedAMM(const tRecord& m, int input) const {
  const UBYTE amm = m.mAMMOfInput[input];
  return amm < tRecord::MAX_AMMS && m.Bypass(amm);
}

// Takes inputs that belong to a stereo pair out of their AMMs without sending messages. It does
// not correct the active counts or process lists, so the caller must run
// ResetIntermediatesOnSyscall and ResetActiveInputStateOnSyscall afterwards.
void cAutoMicMixer::ValidateInputStereoStatusOnSyscall(tRecord& m) {
  for (int i = 0; i < mInputs; ++i) {
    if (m.mSlotOfInput[i] == tRecord::NO_SLOT || !InputPairStereo(i)) continue;
    // Read before the map entry is cleared below, as it is still needed to drop the solo of that
    // AMM.
    const UBYTE amm = m.mAMMOfInput[i];
    m.SetSlot(m.mSlotOfInput[i], tRecord::EMPTY_SLOT);
    m.mSlotOfInput[i] = tRecord::NO_SLOT;
    m.mAMMOfInput[i] = tRecord::NO_AMM;
    m.SetActive(i, false);
    m.SetChair(i, false);
    m.SetPriority(i, ZERO_DB);
    if (amm < tRecord::MAX_AMMS && m.Solo(amm) != -1) m.SetSolo(amm, -1);
    for (int a : {tRecord::SLOTS, tRecord::ACTIVE, tRecord::CHAIR, tRecord::PRIORITY, tRecord::SOLO})
      m.mArrayDirty[a] = true;
  }
  CheckAreAnyAMMActive(m);
}

// Rebuilds what follows from the settings and asks the tick to drop its gate state. The chair
// index must already lie within 1 to 10. The active counts are left at zero for
// ResetActiveInputStateOnSyscall to fill.
void cAutoMicMixer::ResetIntermediatesOnSyscall(tRecord& m) {
  m.mResetTickState = true;
  std::memset(m.mActiveCount, 0, sizeof(m.mActiveCount));
  m.mOtherDirty[tRecord::ACTIVE_COUNTS] = true;
  m.mChairThreshold = CHAIR_THRESHOLD_LOOKUP[m.ChairIndex() - 1];
  UpdateInputsToProcessOnSyscall(m);
  UpdateAndCalculateSCCoeffsOnSyscall();
}

// Counts the active inputs of each AMM and gives each input a starting gain. It adds to
// mActiveCount without clearing it first, so running it twice without ResetIntermediatesOnSyscall
// in between would double the counts.
void cAutoMicMixer::ResetActiveInputStateOnSyscall(tRecord& m) {
  for (int i = 0; i < mInputs; ++i) {
    const UBYTE amm = m.mAMMOfInput[i];
    if (m.Active(i) && m.mSlotOfInput[i] != tRecord::NO_SLOT && amm < tRecord::MAX_AMMS) {
      ++m.mActiveCount[amm];
      // An active input starts at off with 0 dB as its last sent gain, and an inactive one the
      // other way round. In both cases the values differ, which forces a write on the next send.
      m.SetGains(i, GAIN_OFF, ZERO_DB);
    } else {
      m.SetGains(i, ZERO_DB, GAIN_OFF);
    }
  }
  m.mOtherDirty[tRecord::ACTIVE_COUNTS] = true;
  for (int i = 0; i < mInputs; ++i) CalculateAMMInputGainFromLocal(i);
}

// Packs the occupied slots of each AMM to the front of its run, so that the tick can loop over
// mListedCount entries. With 16 channels per AMM, inputs in slots 16 and 19 are listed at 16 and
// 17, with a count of 2. Inactive inputs are listed too. Run this after slots, the AMM count or
// the channels per AMM change.
void cAutoMicMixer::UpdateInputsToProcessOnSyscall(tRecord& m) {
  const int perAMM = m.mChannelsPerAMM;
  for (UWORD& entry : m.mProcessList) entry = tRecord::EMPTY_SLOT;
  std::memset(m.mListedCount, 0, sizeof(m.mListedCount));
  for (int k = 0; k < m.NumberOfAMMs() && k < tRecord::MAX_AMMS; ++k) {
    for (int j = 0; j < perAMM; ++j) {
      const UWORD input = m.Slot(k * perAMM + j);
      if (input < mInputs) m.mProcessList[k * perAMM + m.mListedCount[k]++] = input;
    }
  }
  m.mOtherDirty[tRecord::PROCESS_LISTS] = m.mOtherDirty[tRecord::LISTED_COUNTS] = true;
}

// Looks through the slots and not the active flags alone, so a flag left on an unassigned input
// does not keep the tick working.
void cAutoMicMixer::CheckAreAnyAMMActive(tRecord& m) {
  m.mAnyAMMActive = false;
  for (int s = 0; s < mInputs; ++s) {
    const UWORD input = m.Slot(s);
    if (input < mInputs && m.Active(input)) m.mAnyAMMActive = true;
  }
}

// Writes the slot and both reverse maps together so that they agree. The caller must already have
// checked that the slot is free and that mChannelsPerAMM is not zero, as it is the divisor.
void cAutoMicMixer::SetAMMChannel(tRecord& m, int slot, int input) {
  m.SetSlot(slot, UWORD(input));
  m.mSlotOfInput[input] = UBYTE(slot);
  m.mAMMOfInput[input] = UBYTE(slot / m.mChannelsPerAMM);
  m.mArrayDirty[tRecord::SLOTS] = true;
}

// Puts a free, mono input into an empty slot and makes it active. It returns false without
// changing anything if the place or the input is taken. The process lists are not updated, so the
// caller runs UpdateInputsToProcessOnSyscall after its last assignment.
bool cAutoMicMixer::AssignInputToAMMOnSyscall(tRecord& m, int input, int amm, int position) {
  if (amm >= tRecord::NO_AMM || input >= mInputs || input < 0 || amm < 0) {
    ERR_TRACE("Invalid Input or AMM - Input: %d AMM: %d", input, amm);
    return false;
  }
  const int slot = amm * m.mChannelsPerAMM + position;
  // The AMM number is compared with the count before it is used as an index. With 0 channels per
  // AMM the listed count test fails the request before any division. That count may lag behind
  // during a run of assignments, so the slot itself is tested as well.
  if (m.mSlotOfInput[input] != tRecord::NO_SLOT || amm >= m.NumberOfAMMs() ||
      m.mListedCount[amm] >= m.mChannelsPerAMM || m.Slot(slot) != tRecord::EMPTY_SLOT || InputPairStereo(input))
    return false;
  SetAMMChannel(m, slot, input);
  // Has to follow SetAMMChannel, because an input without an AMM is refused as active.
  UpdateActiveInputStateOnSyscall(m, true, input);
  InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_ACTIVE + input), 1);
  return true;
}

// Clears all that depends on the assignment: solo, chair, active flag and priority, and tells
// clients about it. It returns false for an unassigned or out-of-range number, so callers may pass
// the content of an empty slot directly. The process lists are left for the caller to rebuild.
bool cAutoMicMixer::UnassignInputFromAMMOnSyscall(tRecord& m, int input) {
  if (input < 0 || input >= mInputs || m.mSlotOfInput[input] == tRecord::NO_SLOT) return false;
  // Forces a write of this input's send gain even if the value is unchanged, because an unassigned
  // input must return to unity.
  m.mRewrite[input] = true;
  m.mSendGainsChanged = true;
  const UBYTE amm = m.mAMMOfInput[input];
  if (amm < tRecord::MAX_AMMS && m.Solo(amm) != -1) {
    if (m.Solo(amm) == input) {
      m.SetSolo(amm, -1);
      m.mArrayDirty[tRecord::SOLO] = true;
    }
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_SOLO + input), 0);
  }
  if (m.Chair(input)) {
    m.SetChair(input, false);
    m.mArrayDirty[tRecord::CHAIR] = true;
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_CHAIR + input), 0);
  }
  if (m.Active(input)) {
    // Runs while mAMMOfInput still holds the AMM, since the active count of that AMM is lowered in
    // there. For the same reason the slot and both maps are cleared last.
    UpdateActiveInputStateOnSyscall(m, false, input);
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_ACTIVE + input), 0);
  }
  m.SetPriority(input, ZERO_DB);
  m.mArrayDirty[tRecord::PRIORITY] = true;
  InformOwnUWORD(VX_NET_DATA_SCALE(METHOD_PRIORITY + input), GainToUWORD(ZERO_DB));
  m.SetSlot(m.mSlotOfInput[input], tRecord::EMPTY_SLOT);
  m.mSlotOfInput[input] = tRecord::NO_SLOT;
  m.mAMMOfInput[input] = tRecord::NO_AMM;
  m.mArrayDirty[tRecord::SLOTS] = true;
  CheckAreAnyAMMActive(m);
  return true;
}

// Switches an input on or off and keeps the active count, gains, chair and solo in step. A request
// for the state it already has does nothing, which stops an input from being counted twice.
void cAutoMicMixer::UpdateActiveInputStateOnSyscall(tRecord& m, bool on, int input) {
  if (m.Active(input) == on) return;
  const UBYTE amm = m.mAMMOfInput[input];
  if (on && amm >= tRecord::MAX_AMMS) {
    ERR_TRACE("Cannot set unassigned input to active.");
    return;
  }
  m.SetActive(input, on);
  m.mArrayDirty[tRecord::ACTIVE] = true;
  CheckAreAnyAMMActive(m);
  m.mOtherDirty[tRecord::ACTIVE_COUNTS] = true;
  if (on) {
    ++m.mActiveCount[amm];
    // In a bypassed AMM the input starts at 0 dB, because the tick leaves bypassed gains as they
    // are. Otherwise it starts at off and the tick raises it.
    if (m.Bypass(amm))
      m.SetGains(input, ZERO_DB, GAIN_OFF);
    else
      m.SetGains(input, GAIN_OFF, ZERO_DB);
    CalculateAMMInputGainFromLocal(input);
    return;
  }
  if (amm < tRecord::MAX_AMMS && m.mActiveCount[amm] > 0) --m.mActiveCount[amm];
  m.SetGains(input, ZERO_DB, GAIN_OFF);
  // SetChair and SetSolo accept only active inputs, so an input that is switched off gives up both
  // roles and clients are told.
  if (m.Chair(input)) {
    m.SetChair(input, false);
    m.mArrayDirty[tRecord::CHAIR] = true;
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_CHAIR + input), 0);
  }
  if (amm < tRecord::MAX_AMMS && m.Solo(amm) == input) {
    m.SetSolo(amm, -1);
    m.mArrayDirty[tRecord::SOLO] = true;
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_SOLO + input), 0);
  }
}

bool cAutoMicMixer::ChannelIsSoloedOnSyscall(const tRecord& m, int input) const {
  for (int k = 0; k < tRecord::MAX_AMMS; ++k)
    if (m.Solo(k) == input) return true;
  return false;
}

// Turns a gain into the coefficient word. Anything below the floor, about -103.9 dB, becomes 0,
// which is full silence and not a very small factor.
ULONG cAutoMicMixer::InputGainWord(GAIN gain) {
  return gain < INPUT_GAIN_FLOOR ? 0 : COEFF_LOOKUP.GetCoeffS3d24(gain, false);
}

void cAutoMicMixer::CalculateAMMInputGainFromLocal(int input) {
  const tRecord& m = *mSettings;
  // A mute wins over the fader, and with fader following off the gain is 0 dB. The values come
  // from mSettings and not from a temporary copy, so a new mute or fader gain has to be stored
  // there before the call.
  const GAIN gain = m.mEffectiveMute[input] ? FLOOR : (m.FollowFader() ? m.mFaderGain[input] : ZERO_DB);
  if (mInputProcessor)
    mInputProcessor->WriteCoefficientMemory(UWORD(mBaseAddress[input] + INPUT_GAIN_OFFSET), InputGainWord(gain));
}

// Works out both side-chain filters for a 96 kHz sample rate, with 1/96000 s as the period, and
// converts five coefficients for each into FPGA words.
void cAutoMicMixer::SideChainWords(UWORD highPassCode, UWORD lowPassCode, ULONG highPass[5], ULONG lowPass[5]) {
  const double T = 1.0 / 96000.0;
  double c[5];
  cBiquadFunctions::HPF(nPEQ::BUTTERWORTH_12_Q, UWORDToFreq(highPassCode), 1.0, T, 96000.0, c[0], c[1], c[2], c[3],
                        c[4]);
  for (int k = 0; k < 5; ++k) highPass[k] = cBiquadFunctions::CoefficientToWord(c[k]);
  double f = UWORDToFreq(lowPassCode);
  // The low-pass frequency is held at 40 Hz or above, so a code that means 25 Hz is treated as 40
  // Hz. The high-pass frequency has no such limit.
  if (f < 40.0) f = 40.0;
  cBiquadFunctions::LPF(nPEQ::BUTTERWORTH_12_Q, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
  for (int k = 0; k < 5; ++k) lowPass[k] = cBiquadFunctions::CoefficientToWord(c[k]);
}

// Reads the stored codes, so a new high-pass or low-pass code has to be written before this is
// called.
void cAutoMicMixer::UpdateAndCalculateSCCoeffsOnSyscall() {
  ULONG highPass[5], lowPass[5];
  SideChainWords(GetHighPassCode(), GetLowPassCode(), highPass, lowPass);
  if (!mInputProcessor) return;
  for (int k = 0; k < 5; ++k) mInputProcessor->WriteConstantsMemoryAsULONG(HIGH_PASS_CONSTANTS[k], highPass[k]);
  for (int k = 0; k < 5; ++k) mInputProcessor->WriteConstantsMemoryAsULONG(LOW_PASS_CONSTANTS[k], lowPass[k]);
}

// --- Messages

void cAutoMicMixer::GetStoredStatus(const cVIDurMessage& request) {
  cVIDurMessage status;
  WriteStatus(status);
  ReplyMessage(request, status, M_REPLY_OK);
}

// Returning PARAMETER_INFORM has the new value echoed to clients. PARAMETER_HANDLED is returned
// where there is nothing to echo, or where the method called has already sent its own messages,
// such as the held value after a refusal.
cParameterObject::eSetResult cAutoMicMixer::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                         cVIDurMessage& message, eParameterOrigin) {
  const VX_NET_DATA_SCALE method = parameter.mMethod;
  const int index = parameter.mFirst;
  tRecord& m = *mSettings;
  // A scalar: stored under the settings mutex, flushed and echoed.
  auto scalar = [&](const std::function<void()>& store) {
    {
      std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
      store();
    }
    // The settings lock ends with the block above, so mFlushMutex is not taken while it is held;
    // MergeOnUSB nests the two in the opposite order.
    FlushDataToUSBFromSyscall();
    return PARAMETER_INFORM;
  };
  switch (parameter.Kind()) {
    case METHOD_ACTIVE:
      return SetActive(index, value.Flag());
    case METHOD_NUMBER_OF_AMMS:
      SetNumberOfAMMs(value.Byte());
      return PARAMETER_HANDLED;
    case METHOD_AMM_CHANNELS:
      return SetAMMChannels(message);
    case METHOD_GATE_DEPTH:
      return scalar([&] { m.SetGateDepth(UWORDToGain(value.Word())); });
    case METHOD_HOLD_TIME:
      return scalar([&] { m.SetHoldTime(value.Word()); });
    case METHOD_ATTENUATION:
      return scalar([&] { m.SetAttenuation(value.Byte()); });
    case METHOD_PRIORITY: {
      GAIN gain = UWORDToGain(value.Word());
      // Small offsets around zero snap to exactly 0 dB: a priority of 40 is stored as 0, while 52
      // is kept.
      if (gain >= -PRIORITY_DEADBAND && gain <= PRIORITY_DEADBAND) gain = 0;
      return scalar([&] {
        m.SetPriority(index, gain);
        // Priority is an array member and needs its flag. The other values stored through this
        // helper are scalars, which are copied at each merge.
        m.mArrayDirty[tRecord::PRIORITY] = true;
      });
    }
    case METHOD_MODE:
      return scalar([&] { m.SetGating(value.Flag()); });
    case METHOD_HIGH_PASS:
    case METHOD_LOW_PASS: {
      UBYTE* code = method == METHOD_HIGH_PASS ? mHighPassCode : mLowPassCode;
      // An unchanged code is echoed but does not cause the filters to be calculated and written
      // again.
      if (ReadStored<UWORD>(code) != value.Word()) {
        WriteStored<UWORD>(code, value.Word());
        UpdateAndCalculateSCCoeffsOnSyscall();
      }
      return PARAMETER_INFORM;
    }
    case METHOD_SOLO:
      return SetSolo(index, value.Flag());
    case METHOD_CHAIR:
      return SetChair(index, value.Flag());
    case METHOD_CHAIR_OVERRIDE:
      return scalar([&] { m.SetChairOverride(UWORDToGain(value.Word())); });
    case METHOD_BEST_MIC:
      return SetBestMic(index, value.Flag());
    case METHOD_INPUT_GAIN:
      // Nothing is stored for this method; GetParameter reports 0 dB for it whatever was sent.
      return PARAMETER_INFORM;
    case METHOD_CHAIR_THRESHOLD: {
      // The code 0x8050 gives 0x50 / 16 = 5. Division drops the remainder, so 0x805F gives 5 as
      // well. Codes below 0x8010 give 0 or less and are refused along with those above index 10.
      const int chairIndex = (int(value.Word()) - int(CHAIR_THRESHOLD_BASE)) / 16;
      if (chairIndex < 1 || chairIndex > 10) {
        ERR_TRACE("Invalid chair threshold: 0x%X", unsigned(value.Word()));
        return InformHeldValue(parameter, message);
      }
      return scalar([&] {
        // The index and the threshold looked up from it change under one lock, so a merge cannot
        // pick up one without the other.
        m.SetChairIndex(SWORD(chairIndex));
        m.mChairThreshold = CHAIR_THRESHOLD_LOOKUP[chairIndex - 1];
      });
    }
    case METHOD_BYPASS:
      return SetBypass(index, value.Flag());
    case METHOD_FOLLOW_FADER: {
      const eSetResult result = scalar([&] { m.SetFollowFader(value.Flag()); });
      // Whether the fader counts affects the gain of each input, so the words are written again
      // once the new setting is stored.
      for (int i = 0; i < mInputs; ++i) CalculateAMMInputGainFromLocal(i);
      return result;
    }
    case METHOD_FADER_GAIN:
      return SetFaderGain(index, UWORDToGain(value.Word()));
    case METHOD_MUTE_A:
    case METHOD_MUTE_B:
      // The client is told the effective mute by SetMute itself, and only when it changes.
      SetMute(index, parameter.Kind() == METHOD_MUTE_A, value.Flag());
      return PARAMETER_HANDLED;
    case METHOD_PAFL_SOURCE: {
      const UBYTE point = value.Byte();
      if (point != 0 && point != 3 && point != 4 && point != 7) {
        ERR_TRACE("Unhandled PAFL Source Point %d", int(point));
        return PARAMETER_HANDLED;
      }
      if (point == mPAFLSource[0]) return PARAMETER_HANDLED;
      mPAFLSource[0] = point;
      return PARAMETER_INFORM;
    }
    default:
      return PARAMETER_HANDLED;
  }
}

cParameterObject::eSetResult cAutoMicMixer::SetActive(int input, bool on) {
  const tRecord& m = *mSettings;
  // An input can become active only when it is assigned and not part of a stereo pair. A refusal
  // sends back the held value so that the client's display returns to it. Switching off is not
  // restricted.
  if (on && (InputPairStereo(input) || m.mSlotOfInput[input] == tRecord::NO_SLOT)) {
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_ACTIVE + input), Bool(m.Active(input)));
    return PARAMETER_HANDLED;
  }
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  UpdateActiveInputStateOnSyscall(*copy, on, input);
  Commit(*copy);
  return PARAMETER_INFORM;
}

// Changes the number of AMMs while keeping as many assignments as fit. Slots that have no place in
// the new layout are unassigned first, then the rest are moved to the new run of their AMM. An
// invalid count is answered with the one in use.
void cAutoMicMixer::SetNumberOfAMMs(UBYTE count) {
  const tRecord& settings = *mSettings;
  if (!ValidNumberOfAMMs(count)) {
    ERR_TRACE("Invalid number of AMMs: %d", int(count));
    InformParameter(METHOD_NUMBER_OF_AMMS);
    return;
  }
  const int oldCount = settings.NumberOfAMMs();
  if (count == oldCount) return;
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  tRecord& m = *copy;
  // C is the number of channels per AMM before the change and C2 the number after it. With 64
  // inputs, going from 2 to 4 AMMs gives C = 32 and C2 = 16.
  const int C = mInputs / oldCount;
  const int C2 = mInputs / count;
  // Moves one slot's content, which may be empty. An input keeps its AMM number in a move, so only
  // mSlotOfInput needs correcting.
  auto move = [&](int from, int to) {
    const UWORD input = m.Slot(from);
    m.SetSlot(from, tRecord::EMPTY_SLOT);
    m.SetSlot(to, input);
    if (input < mInputs) m.mSlotOfInput[input] = UBYTE(to);
  };
  if (count > oldCount) {
    // With more AMMs the runs get shorter, so the positions from C2 upwards are given up. From 2
    // to 4 AMMs with 64 inputs these are slots 16 to 31 and 48 to 63.
    for (int k = 0; k < oldCount; ++k)
      for (int j = C2; j < C; ++j) UnassignInputFromAMMOnSyscall(m, m.Slot(k * C + j));
    // Runs move downwards, lowest AMM first, so each one lands on slots that have just been
    // vacated: slots 32 to 47 go to 16 to 31 in the same example. AMM 0 is already in place.
    for (int k = 1; k < oldCount; ++k)
      for (int j = 0; j < C2; ++j) move(k * C + j, k * C2 + j);
    for (int k = oldCount; k < count; ++k) {
      m.SetBypass(k, false);
      m.SetBestMic(k, true);
    }
  } else {
    // With fewer AMMs the runs of the dropped ones are unassigned. From 4 to 2 AMMs with 64 inputs
    // that is everything from slot 32 on.
    for (int s = count * C; s < mInputs; ++s) UnassignInputFromAMMOnSyscall(m, m.Slot(s));
    // Runs now move upwards, highest AMM first; going from the lowest would overwrite runs that
    // have not moved yet. From 8 to 4 AMMs with 64 inputs, AMM 3 goes from slot 24 to 48 before
    // AMM 2 goes from 16 to 32.
    for (int k = count - 1; k >= 1; --k)
      for (int j = 0; j < C; ++j) move(k * C + j, k * C2 + j);
    // AMMs that go out of use are left bypassed with best mic off. Growing again sets the reverse
    // for the ones that come back.
    for (int k = count; k < oldCount; ++k) {
      m.SetBypass(k, true);
      m.SetBestMic(k, false);
    }
  }
  m.mArrayDirty[tRecord::SLOTS] = m.mArrayDirty[tRecord::BYPASS] = m.mArrayDirty[tRecord::BEST_MIC] = true;
  CheckAreAnyAMMActive(m);
  m.SetNumberOfAMMs(count);
  m.mChannelsPerAMM = UBYTE(C2);
  // Must follow both the new count and the new channels per AMM, as it uses them to find the runs.
  UpdateInputsToProcessOnSyscall(m);
  Commit(m);
  // Bypass and best mic changed only for the AMMs between the two counts, so only these are
  // reported: AMMs 2 and 3 when going from 2 to 4.
  const int first = count > oldCount ? oldCount : count;
  const int last = count > oldCount ? count : oldCount;
  for (int k = first; k < last; ++k) {
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_BYPASS + k), Bool(mSettings->Bypass(k)));
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_BEST_MIC + k), Bool(mSettings->BestMic(k)));
  }
  InformParameter(METHOD_NUMBER_OF_AMMS);
  InformParameter(METHOD_AMM_CHANNELS);
}

// Applies a complete slot table with one byte per slot. Inputs that must leave their slot are
// removed first and the wanted ones assigned afterwards, so two inputs can change places in one
// message. An input that moves comes back active with its priority at 0 dB and without chair or
// solo.
cParameterObject::eSetResult cAutoMicMixer::SetAMMChannels(const cVIDurMessage& message) {
  if (!HasPayload(message, mInputs)) return PARAMETER_HANDLED;
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  tRecord& m = *copy;
  UWORD wanted[tRecord::MAX_INPUTS];
  bool ok = true;
  for (int s = 0; s < mInputs; ++s) {
    const UBYTE v = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(s));
    wanted[s] = v;
    if (v >= mInputs && v != tRecord::EMPTY_SLOT) {
      ERR_TRACE("Invalid input number: %d", int(v));
      // An unknown input number is treated as an empty slot and the rest of the table is still
      // applied, but the message is then answered with the real table.
      wanted[s] = tRecord::EMPTY_SLOT;
      ok = false;
    }
  }
  bool changed = false;
  for (int s = 0; s < mInputs; ++s)
    if (m.Slot(s) != wanted[s] && m.Slot(s) < mInputs) changed |= UnassignInputFromAMMOnSyscall(m, m.Slot(s));
  // The assignments below test mListedCount to see whether an AMM is full, so the positions just
  // freed have to be counted out first.
  if (changed) UpdateInputsToProcessOnSyscall(m);
  changed = false;
  for (int s = 0; s < mInputs; ++s) {
    if (m.Slot(s) == wanted[s]) continue;
    if (wanted[s] == tRecord::EMPTY_SLOT) continue;
    // Fails, among other cases, for an input named twice in the table, since its first slot
    // already holds it.
    if (AssignInputToAMMOnSyscall(m, wanted[s], s / m.mChannelsPerAMM, s % m.mChannelsPerAMM))
      changed = true;
    else
      ok = false;
  }
  if (changed) UpdateInputsToProcessOnSyscall(m);
  Commit(m);
  // A table taken over in full is simply echoed. Otherwise the clients get the table that
  // resulted, which differs from the one requested.
  if (ok) return PARAMETER_INFORM;
  InformParameter(METHOD_AMM_CHANNELS);
  return PARAMETER_HANDLED;
}

// Each AMM holds a single soloed input, so a new solo replaces the previous one, and clients are
// told that the earlier input is no longer soloed. Unassigned or inactive inputs cannot be soloed.
cParameterObject::eSetResult cAutoMicMixer::SetSolo(int input, bool on) {
  const tRecord& settings = *mSettings;
  if (ChannelIsSoloedOnSyscall(settings, input) == on) return PARAMETER_HANDLED;
  const UBYTE amm = settings.mAMMOfInput[input];
  if (amm > 7) {
    ERR_TRACE("Invalid AMMNumber: %d", int(amm));
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_SOLO + input), 0);
    return PARAMETER_HANDLED;
  }
  if (on && !settings.Active(input)) {
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_SOLO + input), 0);
    return PARAMETER_HANDLED;
  }
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  tRecord& m = *copy;
  if (on) {
    const SWORD previous = m.Solo(amm);
    if (previous >= 0 && previous < mInputs) InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_SOLO + previous), 0);
    m.SetSolo(amm, SWORD(input));
  } else if (m.Solo(amm) == input) {
    m.SetSolo(amm, -1);
  }
  m.mArrayDirty[tRecord::SOLO] = true;
  Commit(m);
  return PARAMETER_INFORM;
}

// The chair role can be given only to an active input; a refused request is answered with the held
// state. Taking the role away needs no check.
cParameterObject::eSetResult cAutoMicMixer::SetChair(int input, bool on) {
  if (on && !mSettings->Active(input)) {
    InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_CHAIR + input), Bool(mSettings->Chair(input)));
    return PARAMETER_HANDLED;
  }
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  copy->SetChair(input, on);
  copy->mArrayDirty[tRecord::CHAIR] = true;
  Commit(*copy);
  return PARAMETER_INFORM;
}

cParameterObject::eSetResult cAutoMicMixer::SetBestMic(int amm, bool on) {
  tRecord& m = *mSettings;
  // An AMM that is not in use keeps its flag. A request that matches it is echoed, and one that
  // differs is answered with the held value.
  if (amm >= m.NumberOfAMMs()) {
    if (m.BestMic(amm) == on) return PARAMETER_INFORM;
    InformParameter(VX_NET_DATA_SCALE(METHOD_BEST_MIC + amm));
    return PARAMETER_HANDLED;
  }
  if (m.BestMic(amm) != on) {
    {
      std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
      m.SetBestMic(amm, on);
      m.mArrayDirty[tRecord::BEST_MIC] = true;
    }
    FlushDataToUSBFromSyscall();
  }
  return PARAMETER_INFORM;
}

// The request is refused for an AMM beyond the number in use, and nothing is sent if the state is
// unchanged.
cParameterObject::eSetResult cAutoMicMixer::SetBypass(int amm, bool on) {
  const tRecord& settings = *mSettings;
  if (settings.Bypass(amm) == on) return PARAMETER_HANDLED;
  if (amm >= settings.NumberOfAMMs()) {
    InformParameter(VX_NET_DATA_SCALE(METHOD_BYPASS + amm));
    return PARAMETER_HANDLED;
  }
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  tRecord& m = *copy;
  m.SetBypass(amm, on);
  m.mArrayDirty[tRecord::BYPASS] = true;
  // Forces the words of all inputs to be written again, because bypass changes the word even when
  // the gain value stays the same. mSendGainsChanged lets this happen when no AMM is active.
  m.mSendGainSummary = true;
  m.mSendGainsChanged = true;
  if (on)
    for (int i = 0; i < mInputs; ++i)
      if (m.mAMMOfInput[i] == amm && m.Active(i)) {
        // Once bypassed, the AMM is skipped when the tick works out gains, so the 0 dB has to be
        // put in place here.
        m.mSendGain[i] = ZERO_DB;
        m.mSendGainDirty[i] = true;
      }
  Commit(m);
  return PARAMETER_INFORM;
}

// An input is muted while either source mutes it. If A and B are both on, releasing A changes
// nothing and the method returns early; releasing B as well then lifts the mute.
void cAutoMicMixer::SetMute(int input, bool sourceA, bool on) {
  (sourceA ? mMuteA : mMuteB)[input] = on;
  const bool effective = mMuteA[input] || mMuteB[input];
  tRecord& m = *mSettings;
  if (m.mEffectiveMute[input] == effective) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
    m.mEffectiveMute[input] = effective;
    m.mOtherDirty[tRecord::EFFECTIVE_MUTES] = true;
    // A mute changes the word but not necessarily the gain value, so the comparison in the send
    // step would miss it without this flag.
    m.mSendGainSummary = true;
  }
  FlushDataToUSBFromSyscall();
  CalculateAMMInputGainFromLocal(input);
  InformOwnUBYTE(VX_NET_DATA_SCALE(METHOD_EFFECTIVE_MUTE + input), Bool(effective));
}

cParameterObject::eSetResult cAutoMicMixer::SetFaderGain(int input, GAIN gain) {
  // Off is stored as FLOOR. Converting before the comparison means that a repeated off is
  // recognised as unchanged.
  if (gain == GAIN_OFF) gain = FLOOR;
  tRecord& m = *mSettings;
  if (m.mFaderGain[input] == gain) return PARAMETER_HANDLED;
  {
    std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
    m.mFaderGain[input] = gain;
    m.mOtherDirty[tRecord::FADER_GAINS] = true;
  }
  FlushDataToUSBFromSyscall();
  CalculateAMMInputGainFromLocal(input);
  return PARAMETER_INFORM;
}

// Reads the held values from mSettings. Fader gains and the two mute sources have no case here and
// return false, as they are inputs from the mixer; the effective mute can be read instead.
bool cAutoMicMixer::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const tRecord& m = *mSettings;
  const int index = parameter.mFirst;
  switch (parameter.Kind()) {
    case METHOD_OUTPUT_GAINS: {
      GAIN gains[tRecord::MAX_INPUTS];
      {
        // The tick replaces these gains from its own side, so they are copied under mOutputMutex
        // and packed after it is released.
        std::lock_guard<std::recursive_mutex> lock(mOutputMutex);
        std::memcpy(gains, mOutputGains, sizeof(gains));
      }
      PackOutputGainMessage(value, gains);
      return true;
    }
    case METHOD_ACTIVE:
      nParameterValue::SetFlag(value, m.Active(index));
      return true;
    case METHOD_NUMBER_OF_AMMS:
      nParameterValue::SetUBYTE(value, m.NumberOfAMMs());
      return true;
    case METHOD_AMM_CHANNELS: {
      UBYTE table[tRecord::MAX_INPUTS];
      for (int s = 0; s < mInputs; ++s) table[s] = UBYTE(m.Slot(s));
      nParameterValue::SetBytes(value, table, mInputs);
      return true;
    }
    case METHOD_GATE_DEPTH:
      nParameterValue::SetUWORD(value, GainToUWORD(m.GateDepth()));
      return true;
    case METHOD_HOLD_TIME:
      nParameterValue::SetUWORD(value, m.HoldTime());
      return true;
    case METHOD_ATTENUATION:
      nParameterValue::SetUBYTE(value, m.Attenuation());
      return true;
    case METHOD_PRIORITY:
      nParameterValue::SetUWORD(value, GainToUWORD(m.Priority(index)));
      return true;
    case METHOD_MODE:
      nParameterValue::SetFlag(value, m.Gating());
      return true;
    case METHOD_HIGH_PASS:
      nParameterValue::SetUWORD(value, GetHighPassCode());
      return true;
    case METHOD_LOW_PASS:
      nParameterValue::SetUWORD(value, GetLowPassCode());
      return true;
    case METHOD_SOLO:
      nParameterValue::SetFlag(value, ChannelIsSoloedOnSyscall(m, index));
      return true;
    case METHOD_CHAIR:
      nParameterValue::SetFlag(value, m.Chair(index));
      return true;
    case METHOD_CHAIR_OVERRIDE:
      nParameterValue::SetUWORD(value, GainToUWORD(m.ChairOverride()));
      return true;
    case METHOD_BEST_MIC:
      nParameterValue::SetFlag(value, m.BestMic(index));
      return true;
    case METHOD_INPUT_GAIN:
      nParameterValue::SetUWORD(value, GainToUWORD(ZERO_DB));
      return true;
    case METHOD_CHAIR_THRESHOLD:
      nParameterValue::SetUWORD(value, ChairThresholdCode(m.ChairIndex()));
      return true;
    case METHOD_BYPASS:
      nParameterValue::SetFlag(value, m.Bypass(index));
      return true;
    case METHOD_FOLLOW_FADER:
      nParameterValue::SetFlag(value, m.FollowFader());
      return true;
    case METHOD_EFFECTIVE_MUTE:
      nParameterValue::SetFlag(value, m.mEffectiveMute[index]);
      return true;
    case METHOD_PAFL_SOURCE:
      nParameterValue::SetUBYTE(value, mPAFLSource[0]);
      return true;
    default:
      return false;
  }
}

// Two bytes per input, high byte first: -2560, which is 0xF600, is sent as F6 then 00.
void cAutoMicMixer::PackOutputGainMessage(cVIDurMessage& message, const GAIN* gains) const {
  UBYTE bytes[2 * tRecord::MAX_INPUTS];
  for (int i = 0; i < mInputs; ++i) {
    bytes[2 * i] = UBYTE(UWORD(gains[i]) >> 8);
    bytes[2 * i + 1] = UBYTE(UWORD(gains[i]) & 0xFF);
  }
  nParameterValue::SetBytes(message, bytes, VX_NET_DATA_SCALE(2 * mInputs));
}

// Sends the output gains outside the tick. They are copied under the lock and sent after it is
// released, so the tick does not wait for the message. If several ticks pass between two calls,
// the latest gains alone are reported.
void cAutoMicMixer::ActionTick() {
  GAIN gains[tRecord::MAX_INPUTS];
  bool pending = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mOutputMutex);
    if (mOutputPending) {
      std::memcpy(gains, mOutputGains, sizeof(gains));
      mOutputPending = false;
      pending = true;
    }
  }
  if (!pending) return;
  cVIDurMessage message;
  PackOutputGainMessage(message, gains);
  InformOwnBytes(METHOD_OUTPUT_GAINS, message.GetDataBuffer(), message.GetLength());
}

// When a pair becomes stereo, both its inputs leave their AMMs: pair 3 covers inputs 6 and 7.
// Going back to mono does not restore the earlier assignment.
void cAutoMicMixer::NewInputStereo(UBYTE pair, bool stereo) {
  if (!stereo) return;
  std::unique_ptr<tRecord> copy = TemporaryCopy();
  bool changed = false;
  for (int input : {2 * pair, 2 * pair + 1})
    if (input < mInputs) changed |= UnassignInputFromAMMOnSyscall(*copy, input);
  if (!changed) return;
  UpdateInputsToProcessOnSyscall(*copy);
  Commit(*copy);
  InformParameter(METHOD_AMM_CHANNELS);
}

// --- Status

namespace {
// Holds the values of a stored status in message form, between the codec and the record. Gains are
// kept as unsigned words and the hold time as twice its value. The per-input arrays have room for
// 64 inputs.
struct sAMMStatus {
  UBYTE mVersion = cAutoMicMixer::STATUS_VERSION;
  UBYTE mInputs = 0;
  bool mActive[64] = {};
  SWORD mSolo[8] = {};
  UBYTE mNumberOfAMMs = 1;
  UWORD mSlots[64] = {};
  bool mMode = true;
  UWORD mHighPass = 0;
  UWORD mLowPass = 0;
  UWORD mGateDepth = 0;
  UWORD mHoldTimes2 = 0;
  UBYTE mAttenuation = 0;
  UWORD mPriority[64] = {};
  bool mChair[64] = {};
  UWORD mChairOverride = 0;
  bool mBestMic[8] = {};
  UWORD mChairThreshold = 0;
  bool mBypass[8] = {};
  bool mFollowFader = true;
};

// The fields after the version (and, for version 2, the number of inputs).
void StatusFields(cStatusCodec& codec, sAMMStatus& s, int n) {
  // Used for both writing and reading, so the two cannot drift apart. The order of these calls is
  // the message format: moving a field makes statuses that were stored earlier unreadable.
  for (int i = 0; i < n; ++i) codec.Flag(s.mActive[i]);
  for (SWORD& solo : s.mSolo) codec.SWord(solo);
  codec.Byte(s.mNumberOfAMMs);
  for (int i = 0; i < n; ++i) codec.Word(s.mSlots[i]);
  codec.Flag(s.mMode);
  codec.Word(s.mHighPass);
  codec.Word(s.mLowPass);
  codec.Word(s.mGateDepth);
  codec.Word(s.mHoldTimes2);
  codec.Byte(s.mAttenuation);
  for (int i = 0; i < n; ++i) codec.Word(s.mPriority[i]);
  for (int i = 0; i < n; ++i) codec.Flag(s.mChair[i]);
  codec.Word(s.mChairOverride);
  for (bool& on : s.mBestMic) codec.Flag(on);
  codec.Word(s.mChairThreshold);
  for (bool& on : s.mBypass) codec.Flag(on);
  codec.Flag(s.mFollowFader);
}
}  // namespace

void cAutoMicMixer::WriteStatus(cVIDurMessage& message) const {
  const tRecord& m = *mSettings;
  sAMMStatus s;
  s.mInputs = mInputs;
  for (int i = 0; i < mInputs; ++i) {
    s.mActive[i] = m.Active(i);
    s.mSlots[i] = m.Slot(i);
    s.mPriority[i] = GainToUWORD(m.Priority(i));
    s.mChair[i] = m.Chair(i);
  }
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    s.mSolo[k] = m.Solo(k);
    s.mBestMic[k] = m.BestMic(k);
    s.mBypass[k] = m.Bypass(k);
  }
  s.mNumberOfAMMs = m.NumberOfAMMs();
  s.mMode = m.Gating();
  s.mHighPass = GetHighPassCode();
  s.mLowPass = GetLowPassCode();
  s.mGateDepth = GainToUWORD(m.GateDepth());
  // The hold time is sent doubled and halved again on reading, so 150 travels as 300.
  s.mHoldTimes2 = UWORD(m.HoldTime() << 1);
  s.mAttenuation = m.Attenuation();
  s.mChairOverride = GainToUWORD(m.ChairOverride());
  s.mChairThreshold = ChairThresholdCode(m.ChairIndex());
  s.mFollowFader = m.FollowFader();
  cStatusCodec codec = cStatusCodec::Writer(message, StatusLength(mInputs));
  codec.Version(s.mVersion, {STATUS_VERSION});
  codec.Byte(s.mInputs);
  StatusFields(codec, s, mInputs);
  codec.Finish();
}

// Decodes a status completely before touching any setting, so a message that is too short, has the
// wrong size or names an impossible AMM count changes nothing. The rest then follows the same
// order as a start from stored settings.
void cAutoMicMixer::SetStoredStatus(const cVIDurMessage& message, bool) {
  if (!HasPayload(message, 1)) return;
  const UBYTE version = message.GetDataBufferUBYTE(0);
  if (version != 1 && version != 2) {
    ERR_TRACE("AMM - Mismatch version numbers");
    return;
  }
  sAMMStatus s;
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  codec.Version(s.mVersion, {1, 2}, "AMM - Mismatch version numbers");
  // Version 1 carries no number of inputs and is taken to describe 64. Version 2 states it.
  int n = 64;
  if (version == 2) {
    codec.Byte(s.mInputs);
    n = s.mInputs;
    if (!codec.Ok()) {
      codec.Finish();
      return;
    }
  }
  // Compared before the fields are read, because n is the loop bound for the fixed arrays and for
  // the record below. A status from a mixer of another size is ignored.
  if (n != mInputs) {
    ERR_TRACE("AMM status for %d inputs ignored", n);
    return;
  }
  StatusFields(codec, s, n);
  if (!codec.Finish()) return;
  if (!ValidNumberOfAMMs(s.mNumberOfAMMs)) {
    ERR_TRACE("Invalid number of AMMs: %d", int(s.mNumberOfAMMs));
    return;
  }

  std::unique_ptr<tRecord> copy = TemporaryCopy();
  tRecord& m = *copy;
  for (int i = 0; i < n; ++i) {
    m.SetActive(i, s.mActive[i]);
    m.SetSlot(i, s.mSlots[i]);
    m.SetPriority(i, UWORDToGain(s.mPriority[i]));
    m.SetChair(i, s.mChair[i]);
  }
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    m.SetSolo(k, s.mSolo[k]);
    m.SetBestMic(k, s.mBestMic[k]);
    m.SetBypass(k, s.mBypass[k]);
  }
  m.SetNumberOfAMMs(s.mNumberOfAMMs);
  m.SetGating(s.mMode);
  // The filter codes lie outside the record and are written straight to storage. This has to
  // happen before ResetIntermediatesOnSyscall, which calculates the filters from them.
  WriteStored<UWORD>(mHighPassCode, s.mHighPass);
  WriteStored<UWORD>(mLowPassCode, s.mLowPass);
  m.SetGateDepth(UWORDToGain(s.mGateDepth));
  m.SetHoldTime(UWORD(s.mHoldTimes2 >> 1));
  m.SetAttenuation(s.mAttenuation);
  m.SetChairOverride(UWORDToGain(s.mChairOverride));
  // The range is not checked here; Sanitise brings the index within 1 to 10, so a code of 0x8000
  // ends up as index 1.
  m.SetChairIndex(SWORD((int(s.mChairThreshold) - int(CHAIR_THRESHOLD_BASE)) / 16));
  m.SetFollowFader(s.mFollowFader);
  // Each array has been replaced, so all are flagged; Commit would otherwise keep the old
  // contents.
  for (int a = 0; a < tRecord::ARRAYS; ++a) m.mArrayDirty[a] = true;
  Sanitise(m, true);
  ValidateInputStereoStatusOnSyscall(m);
  ResetIntermediatesOnSyscall(m);
  ResetActiveInputStateOnSyscall(m);
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    // ResetActiveInputStateOnSyscall has set active inputs to off, and the tick does not calculate
    // gains for a bypassed AMM. Their gains are therefore put at 0 dB here.
    if (!s.mBypass[k]) continue;
    for (int i = 0; i < n; ++i)
      if (m.mAMMOfInput[i] == k && m.Active(i)) {
        m.mSendGain[i] = ZERO_DB;
        m.mSendGainDirty[i] = true;
      }
  }
  m.mSendGainsChanged = true;
  Commit(m);
  // Follows Commit so that the values reported from mSettings are the new ones.
  InformStatusParameters();
}

void cAutoMicMixer::InformStatusParameters() {
  for (int i = 0; i < mInputs; ++i) InformParameter(VX_NET_DATA_SCALE(METHOD_ACTIVE + i));
  for (int i = 0; i < mInputs; ++i) InformParameter(VX_NET_DATA_SCALE(METHOD_SOLO + i));
  for (VX_NET_DATA_SCALE method : {METHOD_NUMBER_OF_AMMS, METHOD_AMM_CHANNELS, METHOD_MODE, METHOD_HIGH_PASS,
                                   METHOD_LOW_PASS, METHOD_GATE_DEPTH, METHOD_HOLD_TIME, METHOD_ATTENUATION})
    InformParameter(method);
  for (int i = 0; i < mInputs; ++i) InformParameter(VX_NET_DATA_SCALE(METHOD_PRIORITY + i));
  for (int i = 0; i < mInputs; ++i) InformParameter(VX_NET_DATA_SCALE(METHOD_CHAIR + i));
  InformParameter(METHOD_CHAIR_OVERRIDE);
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) InformParameter(VX_NET_DATA_SCALE(METHOD_BEST_MIC + k));
  InformParameter(METHOD_CHAIR_THRESHOLD);
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) InformParameter(VX_NET_DATA_SCALE(METHOD_BYPASS + k));
  InformParameter(METHOD_FOLLOW_FADER);
}

// --- Tick

void cAutoMicMixer::TickEvent() {
  // Picks up new settings before anything is calculated, so the whole tick works from one
  // consistent record.
  MergeOnUSB();
  tRecord& w = *mWorking;
  if (!w.mAnyAMMActive) {
    // With nothing active there is nothing to calculate, but a pending change still has to go out:
    // the last input switched off must return to unity.
    if (w.mSendGainsChanged) SendGainControlMessageToFPGAOnUSB();
    return;
  }
  if (w.mResetTickState) ResetTickStateOnUSB();
  ReadMetersOnUSB();
  for (int k = 0; k < w.NumberOfAMMs() && k < tRecord::MAX_AMMS; ++k) {
    if (w.Gating()) {
      // Runs before the gate calculation, which falls back on the last open input when no input
      // counts as open.
      UpdateLastOpenChannelOnUSB(k);
      NOMCalcOnUSB(k);
    } else {
      DGCalcOnUSB(k);
    }
  }
  SendGainControlMessageToFPGAOnUSB();
}

void cAutoMicMixer::MergeOnUSB() {
  // This sets the lock order for the object: mFlushMutex first, mSettingsMutex inside it.
  std::lock_guard<std::recursive_mutex> flush(mFlushMutex);
  if (!mFlush) return;
  {
    std::lock_guard<std::recursive_mutex> settings(mSettingsMutex);
    // When nothing is active and no gain is waiting, only the two summary flags are brought up to
    // date. Other dirty flags stay set in mSettings and are moved by a later merge, so those
    // changes are delayed but not lost.
    if (mSettings->mAnyAMMActive || mSettings->mSendGainsChanged) {
      mWorking->GetDirtyMembers(*mSettings);
    } else {
      mWorking->mAnyAMMActive = false;
      mWorking->mSendGainsChanged = false;
    }
  }
  mFlush = false;
}

// Closes all gates and forgets hold times, best mics and last open inputs. A new assignment or a
// loaded status would otherwise inherit state from the inputs that were there before.
void cAutoMicMixer::ResetTickStateOnUSB() {
  mWorking->mResetTickState = false;
  for (int i = 0; i < tRecord::MAX_INPUTS; ++i) {
    mHoldCounter[i] = 0;
    mLevel[i] = mDetector[i] = 0;
    mOpen[i] = false;
  }
  for (int k = 0; k < tRecord::MAX_AMMS; ++k) {
    mOpenChairCount[k] = mBestMicInput[k] = 0;
    mLastOpen[k] = -1;
  }
}

void cAutoMicMixer::ReadMetersOnUSB() {
  if (!mMeters) return;
  auto level = [](ULONG raw) {
    // A reading that means off is replaced by FLOOR, so that comparisons and additions on the
    // level work with an ordinary gain value.
    const GAIN gain = gMeterTodBLookup.GetdBFromMeter(raw >> 6);
    return gain == GAIN_OFF ? FLOOR : gain;
  };
  for (int i = 0; i < mInputs; ++i) {
    mDetector[i] = level(mMeters->GetAMMGateDetectorMeter(i));
    mLevel[i] = level(mMeters->GetAMMLevelMeter(i));
  }
}

void cAutoMicMixer::UpdateLastOpenChannelOnUSB(int amm) {
  const tRecord& w = *mWorking;
  const SWORD last = mLastOpen[amm];
  // The last open input is kept as long as it is active. Otherwise the lowest-numbered active
  // input of the AMM takes over, or -1 if there is none.
  if (last >= 0 && last < mInputs && w.Active(last)) return;
  if (w.mActiveCount[amm] == 0) {
    mLastOpen[amm] = -1;
    return;
  }
  mLastOpen[amm] = -1;
  for (int i = 0; i < mInputs; ++i)
    if (w.Active(i) && w.mAMMOfInput[i] == amm) {
      mLastOpen[amm] = SWORD(i);
      return;
    }
}

// Attenuation for nom open inputs, in 1/256 dB. log10(nom) * 10 / 3 is about 1 for each doubling,
// so the factors give 3, 4.5 or 6 dB per doubling for settings 0, 1 and 2. Four inputs at setting
// 0 give -1541, about -6 dB. Fewer than two give 0. An unknown setting uses 3 dB and reports known
// as false.
GAIN cAutoMicMixer::NOMAttenuation(UBYTE nom, UBYTE attenuation, bool* known) {
  double factor = -768.0;
  if (known) *known = attenuation <= 2;
  if (attenuation == 1) factor = -1152.0;
  if (attenuation == 2) factor = -1536.0;
  if (nom < 2) return 0;
  return GAIN(std::trunc(std::log10(double(nom)) * 10.0 / 3.0 * factor));
}

// Runs the gates of one AMM for one tick and returns the count used for the attenuation. A gate
// opens when its input passes the test, and stays open for the hold time after the input last
// passed. It also counts the open chairs.
UBYTE cAutoMicMixer::OpenAndHoldOnUSB(int amm, bool bestMic) {
  const tRecord& w = *mWorking;
  const int base = amm * w.mChannelsPerAMM;
  UBYTE nom = 0;
  mOpenChairCount[amm] = 0;
  for (int j = 0; j < w.mListedCount[amm]; ++j) {
    const UWORD input = w.mProcessList[base + j];
    if (input >= mInputs) continue;
    // An inactive or muted input closes at once without its hold time. The counter may keep its
    // old value, since it is loaded afresh when the gate next opens.
    if (!w.Active(input) || w.mEffectiveMute[input]) {
      mOpen[input] = false;
      continue;
    }
    const bool chair = w.Chair(input);
    bool pass;
    // A chair is judged by its level against the chair threshold, other inputs by the gate
    // detector. In best mic mode only the chosen input can pass among those that are not chairs.
    if (chair)
      pass = mLevel[input] > w.mChairThreshold;
    else if (bestMic)
      pass = mDetector[input] >= BEST_MIC_OPEN && input == mBestMicInput[amm];
    else
      pass = mDetector[input] >= ADAPTIVE_OPEN;
    if (pass) {
      mOpen[input] = true;
      ++nom;
      // The hold counter is reloaded on each tick that passes, so it runs down only from the last
      // pass. It counts ticks: a value of 150 keeps the gate open for 149 more and closes it on
      // the 150th.
      mHoldCounter[input] = chair ? CHAIR_HOLD : w.HoldTime();
      if (chair) ++mOpenChairCount[amm];
    } else if (mOpen[input]) {
      if (mHoldCounter[input] > 0) --mHoldCounter[input];
      if (mHoldCounter[input] > 0) {
        ++nom;
        if (chair) ++mOpenChairCount[amm];
      } else {
        mOpen[input] = false;
        // The input that has just closed becomes the one kept up when the whole AMM falls silent.
        mLastOpen[amm] = SWORD(input);
        if (nom > 0) --nom;
        if (chair && mOpenChairCount[amm] > 0) --mOpenChairCount[amm];
      }
    }
  }
  return nom;
}

UBYTE cAutoMicMixer::CalculateBestMicOnUSB(int amm) { return OpenAndHoldOnUSB(amm, true); }
UBYTE cAutoMicMixer::CalculateAdaptiveThresholdOnUSB(int amm) { return OpenAndHoldOnUSB(amm, false); }

// Gating mode: adjusts the levels, picks the best mic, runs the gates and then sets the send gains
// of one AMM. The steps depend on this order, as the gates use the best mic found just before.
void cAutoMicMixer::NOMCalcOnUSB(int amm) {
  tRecord& w = *mWorking;
  const int base = amm * w.mChannelsPerAMM;
  const int listed = w.mListedCount[amm];
  const bool bestMic = w.BestMic(amm);
  for (int j = 0; j < listed; ++j) {
    const UWORD input = w.mProcessList[base + j];
    if (input >= mInputs || !w.Active(input)) continue;
    // A level this low also pushes the detector to FLOOR, so the detector cannot open the gate on
    // a nearly silent input. The other inputs are lowered by BEST_MIC_ADVANTAGE, so one of them
    // must be louder by more than that to replace the current best mic.
    if (mLevel[input] < LOW_LEVEL + 1)
      mDetector[input] = FLOOR;
    else if (bestMic && input != mBestMicInput[amm])
      mLevel[input] = GAIN(mLevel[input] - BEST_MIC_ADVANTAGE);
  }
  if (bestMic) {
    // Chairs do not compete for best mic. If no level is above FLOOR the previous choice stays,
    // and on equal levels the first in the list wins.
    GAIN loudest = FLOOR;
    for (int j = 0; j < listed; ++j) {
      const UWORD input = w.mProcessList[base + j];
      if (input >= mInputs || !w.Active(input) || w.Chair(input)) continue;
      if (mLevel[input] > loudest) {
        loudest = mLevel[input];
        mBestMicInput[amm] = UBYTE(input);
      }
    }
  }
  const UBYTE nom = bestMic ? CalculateBestMicOnUSB(amm) : CalculateAdaptiveThresholdOnUSB(amm);
  // The gates above still run in bypass, so their state is current when bypass ends. The send
  // gains keep the 0 dB set when bypass was switched on.
  if (w.Bypass(amm)) return;

  const SWORD solo = w.Solo(amm);
  // With a solo the gates no longer matter: the soloed input gets 0 dB and the other active ones
  // FLOOR. Muted inputs may be skipped, as the send step writes 0 for them.
  if (solo >= 0 && solo < mInputs) {
    for (int j = 0; j < listed; ++j) {
      const UWORD input = w.mProcessList[base + j];
      if (input >= mInputs) continue;
      if (input == solo)
        w.mSendGain[input] = ZERO_DB;
      else if (w.Active(input) && !w.mEffectiveMute[input])
        w.mSendGain[input] = FLOOR;
    }
    return;
  }

  // While a chair is open, the other open inputs are lowered further by the override, by default
  // -10 dB.
  const GAIN chairOffset = mOpenChairCount[amm] != 0 ? w.ChairOverride() : GAIN(0);
  bool known = true;
  const GAIN attenuation = NOMAttenuation(nom, w.Attenuation(), &known);
  if (!known) ERR_TRACE("Unhandled mAttenPerOpenMic: %d", int(w.Attenuation()));
  const SWORD last = mLastOpen[amm];
  // Keeps the last open input up when all is quiet, so the mix does not drop to the gate depth
  // everywhere. The attenuation is 0 dB here because nom is 0. The other inputs keep the gains
  // they had.
  if (nom == 0 && last >= 0 && last < mInputs) {
    w.mSendGain[last] = w.mEffectiveMute[last] ? FLOOR : attenuation;
    return;
  }
  // With two inputs open at setting 0 the attenuation is -770. If a chair is open and the override
  // is -2560, the chair gets -770 and another open input -3330. Closed inputs get the gate depth.
  for (int j = 0; j < listed; ++j) {
    const UWORD input = w.mProcessList[base + j];
    if (input >= mInputs) continue;
    if (w.mEffectiveMute[input])
      w.mSendGain[input] = FLOOR;
    else if (!w.Active(input))
      continue;
    else if (!mOpen[input])
      w.mSendGain[input] = w.GateDepth();
    else if (w.Chair(input))
      w.mSendGain[input] = attenuation;
    else
      w.mSendGain[input] = Saturated(int(attenuation) + int(chairOffset));
  }
}

// Gain sharing mode: each input gets its own level, including priority, minus the combined level
// of all active inputs. Two inputs at -20 dB have amplitude 0.1 each and a combined level of about
// -17 dB, so each gets -771, about -3 dB. A single input gets about 0 dB.
void cAutoMicMixer::DGCalcOnUSB(int amm) {
  tRecord& w = *mWorking;
  const int base = amm * w.mChannelsPerAMM;
  const int listed = w.mListedCount[amm];
  double sum = 0.0;
  for (int j = 0; j < listed; ++j) {
    const UWORD input = w.mProcessList[base + j];
    if (input >= mInputs || !w.Active(input)) continue;
    const GAIN priority = w.Priority(input);
    double amplitude;
    // Levels or priorities at FLOOR add a fixed amplitude equal to -96 dB. The sum is therefore
    // above zero as soon as one listed input is active, and the logarithm below is defined.
    if (mLevel[input] < FLOOR + 1 || priority < FLOOR + 1) {
      mLevel[input] = FLOOR;
      amplitude = std::pow(10.0, -4.8);
    } else {
      // The priority is added into mLevel itself, so the subtraction further down favours inputs
      // with a higher priority by the same amount.
      mLevel[input] = Saturated(int(mLevel[input]) + int(priority));
      amplitude = std::pow(10.0, double(mLevel[input]) / 256.0 / 20.0);
    }
    sum += amplitude * amplitude;
  }
  if (sum <= 0.0) {
    for (int j = 0; j < listed; ++j) {
      const UWORD input = w.mProcessList[base + j];
      if (input < mInputs) mGainSharingGain[input] = GAIN_OFF;
    }
    return;
  }
  const double total = 20.0 * std::log10(std::sqrt(sum)) * 256.0;
  const int negatedTotal = int(std::trunc(-total));
  for (int j = 0; j < listed; ++j) {
    const UWORD input = w.mProcessList[base + j];
    if (input >= mInputs) continue;
    // Worked out for inactive and muted inputs as well, since this array is what gets reported in
    // this mode. The send gain below changes only for active, unmuted inputs of an AMM that is not
    // bypassed.
    mGainSharingGain[input] = Saturated(negatedTotal + int(mLevel[input]));
    const bool muted = w.mEffectiveMute[input];
    GAIN candidate = w.mSendGain[input];
    if (w.Active(input) && !muted && !w.Bypass(amm)) candidate = w.mSendGain[input] = mGainSharingGain[input];
    const GAIN previous = w.mPreviousSendGain[input];
    // Avoids needless writes to the FPGA. Two gains below LOW_LEVEL count as equal, and a fall of
    // up to HOLD_BACK is ignored, while a rise passes at once. Setting the gain back to the
    // previous value makes the send step skip the input.
    if (candidate < LOW_LEVEL && previous < LOW_LEVEL)
      w.mSendGain[input] = previous;
    else if (candidate < previous && int(candidate) >= int(previous) - HOLD_BACK)
      w.mSendGain[input] = previous;
    else if (muted)
      w.mSendGain[input] = FLOOR;
  }
}

void cAutoMicMixer::SendGainControlMessageToFPGAOnUSB() {
  tRecord& w = *mWorking;
  for (int i = 0; i < mInputs; ++i) {
    // Writes an input only if its gain has changed, if it was just unassigned, or if a mute,
    // bypass or similar change asks for all of them to be rewritten.
    if (w.mSendGain[i] == w.mPreviousSendGain[i] && !w.mRewrite[i] && !w.mSendGainSummary) continue;
    w.mPreviousSendGain[i] = w.mSendGain[i];
    w.mRewrite[i] = false;
    ULONG word;
    // Inputs that the mixer does not control pass at unity. This test comes before the mute, so a
    // muted input in a bypassed AMM gets unity here; its mute acts through the input gain word.
    if (w.mAMMOfInput[i] >= tRecord::MAX_AMMS || TreatInputChannelAsBypassedAMM(w, i) || !w.Active(i))
      word = UNITY;
    else if (w.mEffectiveMute[i])
      word = 0;
    else
      word = COEFF_LOOKUP.GetCoeffS3d24(w.mSendGain[i], false);
    if (mInputProcessor) mInputProcessor->WriteCoefficientMemory(UWORD(mBaseAddress[i] + SEND_GAIN_OFFSET), word);
  }
  // Cleared after the loop because the flag applies to all inputs.
  w.mSendGainSummary = false;
  w.mSendGainsChanged = false;
  std::lock_guard<std::recursive_mutex> lock(mOutputMutex);
  // In gating mode the send gains are reported, in sharing mode the calculated shares, without the
  // hold-back applied to the send gains. ActionTick picks them up under the same lock.
  std::memcpy(mOutputGains, w.Gating() ? w.mSendGain : mGainSharingGain, sizeof(mOutputGains));
  mOutputPending = true;
}
