#pragma once
// "Multi Priority Ducker": per zone a priority-1 and a priority-2 input. While a priority
// input's level is above its threshold, the other sends into its zones are lowered by its
// depth; when the level falls, the reduction holds for 16 meter messages and then returns
// to 0 at the release rate. The mixers add GetDuckerDepth to every send; the ducker
// recomputes a zone's crosspoints in both mixers when its reductions change.
//
// Methods: DuckerRows.h, and
//   10 status, 14 status subject to the recall filters, 11 status to the requester,
//   12 the defaults (applied as a forced status)
// Status version 2: [2, N, Z, N x (threshold, depth, step), Z x (p1, p2)]; version 1
// carries 64 input and 64 zone records right after the version byte.
//
// Threads: the syscall thread only; GetDuckerDepth is a look-up without side effects.
#include "Conversions.h"
#include "DuckerRows.h"
#include "ProcessingBlock.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cDuckedMixer;
class cMixerConfigurationBase;
class cStatusCodec;
struct sMixSceneSafeRecallFilter;

class cMultiPriorityDucker : public cProcessingBlock, public sDuckerRows {
public:
  static constexpr UBYTE WHOLE_ZONE = 255;  // input index of a zone-to-zone send
  static constexpr int MAX_CHANNELS = 64;

  static constexpr UWORD START_SENTINEL = 45474;
  static constexpr UWORD END_SENTINEL = 4731;
  static constexpr UBYTE STATUS_VERSION_1 = 1;
  static constexpr UBYTE STATUS_VERSION_2 = 2;
  static constexpr GAIN DEFAULT_THRESHOLD = -12288;
  static constexpr GAIN DEFAULT_DEPTH = -7680;
  static constexpr GAIN DEFAULT_STEP = 256;
  static constexpr UBYTE HOLD_TIME = 16;
  static constexpr int THRESHOLD_OFFSET = 4608;
  static constexpr int MESSAGES_PER_SECOND = 50;
  static constexpr VX_NET_DATA_SCALE METER_REPEATER_TYPE = 20;  // meter type of the input levels

  struct sInputSettings {
    SWORD mThreshold = DEFAULT_THRESHOLD;
    SWORD mDepth = DEFAULT_DEPTH;
    SWORD mStep = DEFAULT_STEP;
  };
  struct sStatus {
    UBYTE mVersion = STATUS_VERSION_2;
    UBYTE mInputs = 0;
    UBYTE mZones = 0;
    sInputSettings mInput[MAX_CHANNELS];
    UBYTE mPriority1[MAX_CHANNELS];
    UBYTE mPriority2[MAX_CHANNELS];
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  cMultiPriorityDucker(const char* name, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                       eZMXUnitType unitType, UBYTE inputs, UBYTE zones);

  // The mixers it recomputes (set by the audio core after construction).
  void SetMixers(cDuckedMixer* mixer, cDuckedMixer* mixMixer);

  // Reduction (0 or negative, 1/256 dB) to add to the send of input into zone; input 255
  // is a zone-to-zone send.
  GAIN GetDuckerDepth(UBYTE input, UBYTE zone) const;

  // The stereo flag of an input pair changed: its meter links follow.
  void InputStereoChanged(UBYTE pair);
  // zoneFilters: one per zone (null: every zone guarded); set flags keep method 14 away.
  void SetRecallFilters(const sMixSceneSafeRecallFilter* zoneFilters, bool inputFilter);

  sInputSettings GetInputSettings(UBYTE input) const;
  UBYTE GetPriority1(UBYTE zone) const;
  UBYTE GetPriority2(UBYTE zone) const;
  GAIN GetReduction(UBYTE input) const { return input < mInputs ? mReduction[input] : GAIN(0); }
  GAIN GetApplied1(UBYTE zone) const { return zone < mZones ? mApplied1[zone] : GAIN(0); }
  GAIN GetApplied2(UBYTE zone) const { return zone < mZones ? mApplied2[zone] : GAIN(0); }
  bool IsMetered(UBYTE input) const { return input < mInputs && mMetered[input]; }
  // -1 when no input is metered.
  int GetHighestMeteredInput() const { return mHighestMetered; }

  // A meter message of input i (method 256 + i).
  void MeterValueRxed(UBYTE input, GAIN level);

protected:
  void SetStatus(const cVIDurMessage& status) override { ApplyStatusMessage(status, true); }
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override {}
  // A recall (14) is filtered field by field by the ducker's flag and the zone filters,
  // never dropped whole.
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { ApplyStatusMessage(message, !recall); }
  bool IsRecallSafe() const override { return false; }
  bool HandleBlockMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  int DimensionSize(UBYTE dimension) const override;

private:
  void ApplyStatusMessage(const cVIDurMessage& message, bool forced);
  void ApplyStatus(const sStatus& status, bool forced);
  void WriteInput(UBYTE input, const sInputSettings& settings);
  void WritePriority(UBYTE zone, bool second, UBYTE input);
  // Stores a zone's priority and follows it with the reductions, crosspoints and links.
  void ChangePriority(UBYTE zone, bool second, UBYTE input);
  void RecomputeZone(UBYTE zone);
  // Makes or removes meter links so that exactly the priority inputs are metered.
  void UpdateMetering();
  bool IsPriorityInput(UBYTE input) const;
  void Link(UBYTE input, bool remove);
  void CalculateDuckerXPointGains();
  // A zone's first zone (the pair's first for a stereo zone pair).
  UBYTE SettingsZone(UBYTE zone) const;
  bool IsStereoSecondInput(UBYTE input) const;
  GAIN ReductionOfPriority(UBYTE input) const;
  bool ZoneGuarded(UBYTE zone) const;

  cMixerConfigurationBase& mConfiguration;
  const bool mStatusSetsPriority2;
  const UBYTE mInputs;
  const UBYTE mZones;
  cDuckedMixer* mMixer = nullptr;
  cDuckedMixer* mMixMixer = nullptr;
  bool mStarted = false;

  // Stored state: N x 6 bytes of input settings, Z x 2 bytes of priorities.
  UBYTE* mSettings = nullptr;
  UBYTE* mPriorities = nullptr;

  GAIN mReduction[MAX_CHANNELS] = {};
  UBYTE mHold[MAX_CHANNELS] = {};
  UBYTE mHoldTime[MAX_CHANNELS] = {};
  bool mMetered[MAX_CHANNELS] = {};
  GAIN mPairLevel[MAX_CHANNELS / 2] = {};
  GAIN mApplied1[MAX_CHANNELS] = {};
  GAIN mApplied2[MAX_CHANNELS] = {};
  int mHighestMetered = -1;
  bool mChanged = false;
  const sMixSceneSafeRecallFilter* mZoneFilters = nullptr;
  bool mInputFilter = true;
};
