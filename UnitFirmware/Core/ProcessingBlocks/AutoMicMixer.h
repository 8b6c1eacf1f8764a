#pragma once
// "Automatic Mic Mixer": the unit's inputs are assigned to 1, 2, 4 or 8 automatic mixers
// (AMMs) of equal size, each gating its inputs (number-of-open-mics attenuation, hold,
// chair, solo, last mic on, best mic only) or sharing the gain between them. Every 20 ms
// the action tick thread reads two detector meters per input, computes each input's send
// gain and writes it into the input processor (channel base + 2); the syscall side sends
// the gains to the subscribers of 4096.
//
// Settings live twice in one record type: the settings copy (syscall side, its settings in
// non-volatile storage) and the working copy (tick side, heap). The syscall side edits
// scalars directly in the settings copy under the settings mutex, and structural changes
// on a temporary copy merged in with GetDirtyMembers; then it raises the flush flag. The
// tick merges the settings copy into the working copy under the flush mutex, then the
// settings mutex (never the other way); the output gains go across under the output
// mutex. The tick allocates nothing.
#include <atomic>
#include <memory>
#include <mutex>

#include "Conversions.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cFPGAInputProc;
class cMeteringDriverBase;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cStatusCodec;

// The settings and state the syscall side hands to the tick side.
struct sCrossThreadMembers {
  static const int MAX_INPUTS = 64;
  static const int MAX_AMMS = 8;
  static const UBYTE EMPTY_SLOT = 254;
  static const UBYTE NO_SLOT = 255;
  static const UBYTE NO_AMM = 8;

  // The seven arrays and eight scalars, in the order of their dirty flags.
  enum eArray { SLOTS, ACTIVE, SOLO, PRIORITY, BEST_MIC, BYPASS, CHAIR, ARRAYS };
  enum eScalar { MODE, HOLD_TIME, ATTENUATION, CHAIR_OVERRIDE, FOLLOW_FADER, NUMBER_OF_AMMS, GATE_DEPTH, CHAIR_INDEX, SCALARS };
  enum eOtherDirty { PROCESS_LISTS, LISTED_COUNTS, FADER_GAINS, EFFECTIVE_MUTES, ACTIVE_COUNTS, OTHER_DIRTY };

  static size_t ArrayBytes(eArray array, UBYTE inputs);
  static size_t ScalarBytes(eScalar scalar);

  // The settings copy: the blocks are given (stored, not freed).
  sCrossThreadMembers(UBYTE inputs, UBYTE* const arrays[ARRAYS], UBYTE* const scalars[SCALARS]);
  // A copy with blocks of its own (working and temporary copies).
  sCrossThreadMembers(const sCrossThreadMembers& other);
  ~sCrossThreadMembers();
  sCrossThreadMembers& operator=(const sCrossThreadMembers&) = delete;

  // Every value and every dirty flag of other.
  void CopyMembers(const sCrossThreadMembers& other);
  void CopyDirty(const sCrossThreadMembers& other);
  void ClearDirty();
  // Merge: scalars copied, flagged data moved (flags cleared in source).
  void GetDirtyMembers(sCrossThreadMembers& source);

  // Typed access to the blocks.
  UWORD Slot(int slot) const;
  void SetSlot(int slot, UWORD input);
  bool Active(int input) const { return mArrays[ACTIVE][input] != 0; }
  void SetActive(int input, bool on) { mArrays[ACTIVE][input] = on ? 1 : 0; }
  SWORD Solo(int amm) const;
  void SetSolo(int amm, SWORD input);
  GAIN Priority(int input) const;
  void SetPriority(int input, GAIN gain);
  bool BestMic(int amm) const { return mArrays[BEST_MIC][amm] != 0; }
  void SetBestMic(int amm, bool on) { mArrays[BEST_MIC][amm] = on ? 1 : 0; }
  bool Bypass(int amm) const { return mArrays[BYPASS][amm] != 0; }
  void SetBypass(int amm, bool on) { mArrays[BYPASS][amm] = on ? 1 : 0; }
  bool Chair(int input) const { return mArrays[CHAIR][input] != 0; }
  void SetChair(int input, bool on) { mArrays[CHAIR][input] = on ? 1 : 0; }

  bool Gating() const { return mScalars[MODE][0] != 0; }
  void SetGating(bool on) { mScalars[MODE][0] = on ? 1 : 0; }
  UWORD HoldTime() const { return Word(HOLD_TIME); }
  void SetHoldTime(UWORD ticks) { SetWord(HOLD_TIME, ticks); }
  UBYTE Attenuation() const { return mScalars[ATTENUATION][0]; }
  void SetAttenuation(UBYTE value) { mScalars[ATTENUATION][0] = value; }
  GAIN ChairOverride() const { return GAIN(Word(CHAIR_OVERRIDE)); }
  void SetChairOverride(GAIN gain) { SetWord(CHAIR_OVERRIDE, UWORD(gain)); }
  bool FollowFader() const { return mScalars[FOLLOW_FADER][0] != 0; }
  void SetFollowFader(bool on) { mScalars[FOLLOW_FADER][0] = on ? 1 : 0; }
  UBYTE NumberOfAMMs() const { return mScalars[NUMBER_OF_AMMS][0]; }
  void SetNumberOfAMMs(UBYTE count) { mScalars[NUMBER_OF_AMMS][0] = count; }
  GAIN GateDepth() const { return GAIN(Word(GATE_DEPTH)); }
  void SetGateDepth(GAIN gain) { SetWord(GATE_DEPTH, UWORD(gain)); }
  SWORD ChairIndex() const { return SWORD(Word(CHAIR_INDEX)); }
  void SetChairIndex(SWORD index) { SetWord(CHAIR_INDEX, UWORD(index)); }

  UBYTE mInputs;
  UBYTE* mArrays[ARRAYS];
  UBYTE* mScalars[SCALARS];
  bool mArrayDirty[ARRAYS];

  GAIN mChairThreshold;
  UBYTE mSlotOfInput[MAX_INPUTS];
  UBYTE mAMMOfInput[MAX_INPUTS];
  UWORD mProcessList[MAX_INPUTS];
  UBYTE mListedCount[MAX_AMMS];
  bool mEffectiveMute[MAX_INPUTS];
  GAIN mFaderGain[MAX_INPUTS];
  UBYTE mActiveCount[MAX_AMMS];
  GAIN mPreviousSendGain[MAX_INPUTS];
  GAIN mSendGain[MAX_INPUTS];
  bool mAnyAMMActive;
  bool mResetTickState;
  bool mSendGainsChanged;
  UBYTE mChannelsPerAMM;
  bool mOtherDirty[OTHER_DIRTY];
  bool mPreviousSendGainDirty[MAX_INPUTS];
  bool mPreviousSendGainSummary;
  bool mSendGainDirty[MAX_INPUTS];
  bool mRewrite[MAX_INPUTS];
  bool mSendGainSummary;
  bool mExternalStorage;

  // Both gains of one input, marked to move with the next merge.
  void SetGains(int input, GAIN send, GAIN previous);

private:
  UWORD Word(eScalar scalar) const;
  void SetWord(eScalar scalar, UWORD value);
  std::unique_ptr<UBYTE[]> mHeap;
};

class cAutoMicMixer : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 605;
  static const UBYTE STATUS_VERSION = 2;
  static const UWORD START_SENTINEL = 16345;
  static const UWORD END_SENTINEL = 11022;

  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_OUTPUT_GAINS = 4096,
    METHOD_ACTIVE = 4097,
    METHOD_NUMBER_OF_AMMS = 4161,
    METHOD_AMM_CHANNELS = 4162,
    METHOD_GATE_DEPTH = 4163,
    METHOD_HOLD_TIME = 4164,
    METHOD_ATTENUATION = 4165,
    METHOD_PRIORITY = 4166,
    METHOD_MODE = 4230,
    METHOD_HIGH_PASS = 4231,
    METHOD_LOW_PASS = 4232,
    METHOD_SOLO = 4233,
    METHOD_CHAIR = 4297,
    METHOD_CHAIR_OVERRIDE = 4361,
    METHOD_BEST_MIC = 4362,
    METHOD_INPUT_GAIN = 4370,
    METHOD_CHAIR_THRESHOLD = 4434,
    METHOD_BYPASS = 4435,
    METHOD_FOLLOW_FADER = 4443,
    METHOD_EFFECTIVE_MUTE = 4444,
    METHOD_FADER_GAIN = 4508,
    METHOD_MUTE_B = 4572,
    METHOD_MUTE_A = 4636,
    METHOD_PAFL_SOURCE = 4700,
  };

  // Coefficient offsets in an input's channel block.
  static const UWORD SEND_GAIN_OFFSET = 2;
  static const UWORD INPUT_GAIN_OFFSET = 78;
  static const ULONG UNITY = 0x10000000;
  // Constants of the side-chain filters: b0, b1, b2, c3, c4.
  static const UWORD HIGH_PASS_CONSTANTS[5];
  static const UWORD LOW_PASS_CONSTANTS[5];
  static const GAIN CHAIR_THRESHOLD_LOOKUP[10];

  // Tick-side constants.
  static const UWORD CHAIR_HOLD = 50;
  static const GAIN BEST_MIC_OPEN = -18431;
  static const GAIN ADAPTIVE_OPEN = -2559;
  static const GAIN FLOOR = -24576;
  static const GAIN LOW_LEVEL = -16384;
  static const GAIN BEST_MIC_ADVANTAGE = 512;
  static const GAIN HOLD_BACK = 1535;

  cAutoMicMixer(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                cFPGAInputProc* inputProcessor, UBYTE inputs, cMeteringDriverBase* meters);
  ~cAutoMicMixer() override;

  // Action tick thread, right after the metering driver.
  virtual void TickEvent();
  // Syscall thread: sends pending output gains.
  void ActionTick() override;
  // The input pair (2 pair, 2 pair + 1) became stereo or mono.
  void NewInputStereo(UBYTE pair, bool stereo);

  // Scene safe: while set, method 14 is ignored.
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }
  bool GetRecallFilter() const { return mSceneSafe; }
  cMeteringDriverBase* GetMeteringDriver() const { return mMeters; }

  UBYTE GetNumberOfInputs() const { return mInputs; }
  // The settings copy (syscall thread).
  const sCrossThreadMembers& Settings() const { return *mSettings; }
  UWORD GetHighPassCode() const;
  UWORD GetLowPassCode() const;
  UBYTE GetPAFLSource() const;
  // The tick side's state of one input (tests, on the tick thread or with it stopped).
  UWORD GetHoldCounter(UBYTE input) const { return mHoldCounter[input]; }
  bool IsOpen(UBYTE input) const { return mOpen[input]; }
  SWORD GetLastOpenInput(UBYTE amm) const { return mLastOpen[amm]; }
  UBYTE GetBestMicInput(UBYTE amm) const { return mBestMicInput[amm]; }
  GAIN GetGainSharingGain(UBYTE input) const { return mGainSharingGain[input]; }
  const sCrossThreadMembers& WorkingCopy() const { return *mWorking; }

  // The 6n + 50 byte status.
  void WriteStatus(cVIDurMessage& status) const;
  static VX_NET_DATA_SCALE StatusLength(UBYTE inputs) { return VX_NET_DATA_SCALE(6 * inputs + 50); }

  // Side-chain filter words (b0, b1, b2, c3, c4) for a code pair.
  static void SideChainWords(UWORD highPassCode, UWORD lowPassCode, ULONG highPass[5], ULONG lowPass[5]);
  // Coefficient of an AMM input gain (0 below -26603).
  static ULONG InputGainWord(GAIN gain);
  // Attenuation of NOM open mics for the attenuation setting (false: setting unknown).
  static GAIN NOMAttenuation(UBYTE nom, UBYTE attenuation, bool* known = nullptr);

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool IsRecallSafe() const override { return mSceneSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  int DimensionSize(UBYTE dimension) const override;

private:
  typedef sCrossThreadMembers tRecord;

  // Storage and defaults.
  void Reset();
  void Sanitise(tRecord& m, bool report);
  void RebuildChannelIndex(tRecord& m);

  // Syscall-side steps, on the settings copy or a temporary copy.
  std::unique_ptr<tRecord> TemporaryCopy();
  void Commit(tRecord& copy);
  void FlushDataToUSBFromSyscall();
  void ValidateInputStereoStatusOnSyscall(tRecord& m);
  void ResetIntermediatesOnSyscall(tRecord& m);
  void ResetActiveInputStateOnSyscall(tRecord& m);
  void UpdateInputsToProcessOnSyscall(tRecord& m);
  void CheckAreAnyAMMActive(tRecord& m);
  bool AssignInputToAMMOnSyscall(tRecord& m, int input, int amm, int position);
  bool UnassignInputFromAMMOnSyscall(tRecord& m, int input);
  void UpdateActiveInputStateOnSyscall(tRecord& m, bool on, int input);
  void SetAMMChannel(tRecord& m, int slot, int input);
  bool ChannelIsSoloedOnSyscall(const tRecord& m, int input) const;
  bool InputPairStereo(int input) const;
  void CalculateAMMInputGainFromLocal(int input);
  void UpdateAndCalculateSCCoeffsOnSyscall();

  // Handlers.
  eSetResult SetActive(int input, bool on);
  void SetNumberOfAMMs(UBYTE count);
  eSetResult SetAMMChannels(const cVIDurMessage& message);
  eSetResult SetSolo(int input, bool on);
  eSetResult SetChair(int input, bool on);
  eSetResult SetBestMic(int amm, bool on);
  eSetResult SetBypass(int amm, bool on);
  void SetMute(int input, bool sourceA, bool on);
  eSetResult SetFaderGain(int input, GAIN gain);
  void InformStatusParameters();

  // Tick side.
  void MergeOnUSB();
  void ResetTickStateOnUSB();
  void ReadMetersOnUSB();
  void UpdateLastOpenChannelOnUSB(int amm);
  void NOMCalcOnUSB(int amm);
  UBYTE CalculateBestMicOnUSB(int amm);
  UBYTE CalculateAdaptiveThresholdOnUSB(int amm);
  UBYTE OpenAndHoldOnUSB(int amm, bool bestMic);
  void DGCalcOnUSB(int amm);
  void SendGainControlMessageToFPGAOnUSB();
  bool TreatInputChannelAsBypassedAMM(const tRecord& m, int input) const;

  void PackOutputGainMessage(cVIDurMessage& message, const GAIN* gains) const;

  cMixerConfigurationBase& mConfiguration;
  cFPGAInputProc* mInputProcessor;
  cMeteringDriverBase* mMeters;
  const UBYTE mInputs;
  bool mSceneSafe;

  // Stored outside the record.
  UBYTE* mHighPassCode;
  UBYTE* mLowPassCode;
  UBYTE* mPAFLSource;

  std::unique_ptr<tRecord> mSettings;
  std::unique_ptr<tRecord> mWorking;

  // Syscall side only.
  bool mMuteA[tRecord::MAX_INPUTS];
  bool mMuteB[tRecord::MAX_INPUTS];
  UWORD mBaseAddress[tRecord::MAX_INPUTS];

  // Tick side only.
  UWORD mHoldCounter[tRecord::MAX_INPUTS];
  GAIN mLevel[tRecord::MAX_INPUTS];
  bool mOpen[tRecord::MAX_INPUTS];
  GAIN mDetector[tRecord::MAX_INPUTS];
  GAIN mGainSharingGain[tRecord::MAX_INPUTS];
  UBYTE mOpenChairCount[tRecord::MAX_AMMS];
  UBYTE mBestMicInput[tRecord::MAX_AMMS];
  SWORD mLastOpen[tRecord::MAX_AMMS];

  std::recursive_mutex mSettingsMutex;
  std::recursive_mutex mFlushMutex;
  bool mFlush;
  mutable std::recursive_mutex mOutputMutex;
  bool mOutputPending;
  GAIN mOutputGains[tRecord::MAX_INPUTS];
};
