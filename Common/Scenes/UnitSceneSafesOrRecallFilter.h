#pragma once
// The scene safes and recall filters of a unit: one byte-sized flag per item. In a scene's
// recall filter (its "Recall Scope") a set flag lets a recall of the scene change the item;
// the objects that own the items are handed the inverse, the safes, where a set flag keeps
// the item from a recall with M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED (SetSafesOf). Files and
// messages carry the recall filter. Every group starts with all flags set.
#include <cstddef>
#include <cstring>

#include "VIDurTypes.h"

class QIODevice;
struct sMessageReader;
struct sMessageWriter;

// Reset and tests shared by the flag groups (every member of a group is a bool).
template <class T>
struct tRecallFilterGroup {
  void Reset() { SetAll(true); }
  void SetAll(bool value) {
    T* self = static_cast<T*>(this);
    std::memset(static_cast<void*>(self), value ? 1 : 0, sizeof(T));
  }
  bool AreAnyFiltersSet() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(static_cast<const T*>(this));
    for (size_t k = 0; k < sizeof(T); ++k)
      if (p[k] != 0) return true;
    return false;
  }
  bool AreAllFiltersSet() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(static_cast<const T*>(this));
    for (size_t k = 0; k < sizeof(T); ++k)
      if (p[k] == 0) return false;
    return true;
  }
};

static const int RECALL_FILTER_INPUTS = 64;
static const int RECALL_FILTER_ZONES = 64;
static const int RECALL_FILTER_GROUPS = 32;
static const int RECALL_FILTER_EXPANDER_RETURNS = 32;

// One input channel (for a stereo pair the first channel's filter governs both).
struct sInputSceneSafeRecallFilter : tRecallFilterGroup<sInputSceneSafeRecallFilter> {
  sInputSceneSafeRecallFilter() { Reset(); }
  using tRecallFilterGroup<sInputSceneSafeRecallFilter>::AreAnyFiltersSet;
  using tRecallFilterGroup<sInputSceneSafeRecallFilter>::AreAllFiltersSet;
  // The stereo-image flag counts only for the first channel of a stereo pair.
  bool AreAnyFiltersSet(bool firstOfStereoPair) const;
  bool AreAllFiltersSet(bool firstOfStereoPair) const;
  bool mDigitalAttenuator;
  bool mStereoImage;
  bool mGate;
  bool mParametricEQ;
  bool mCompressor;
  bool mDelay;
  bool mGain;  // input gain in the mixer
  bool mMute;  // input mute in the mixer
  bool mName;
  bool mInserts;
  bool mDirectOutput;
  bool mGroups;  // group memberships of the input and of its crosspoints
  bool mSendLevel[RECALL_FILTER_ZONES];  // crosspoint into zone z
  bool mSendOn[RECALL_FILTER_ZONES];
  bool mSendMute[RECALL_FILTER_ZONES];
};

// One zone (for a stereo pair the first zone's filter governs both).
struct sMixSceneSafeRecallFilter : tRecallFilterGroup<sMixSceneSafeRecallFilter> {
  sMixSceneSafeRecallFilter() { Reset(); }
  bool mDucker;
  bool mInsert;
  bool mParametricEQ;
  bool mSecondParametricEQ;
  bool mCompressor;
  bool mDelay;
  bool mLimiter;
  bool mGain;     // zone output gain
  bool mMute;     // zone output mute
  bool mBalance;  // zone output balance
  bool mName;
  bool mSourceSelect;
  bool mGroups;  // group memberships of the zone and of every crosspoint into it
  bool mCrossover;
  bool mZoneSendLevel[RECALL_FILTER_ZONES];  // zone-to-zone sends of this zone, by the other zone
  bool mZoneSendOn[RECALL_FILTER_ZONES];
  bool mZoneSendMute[RECALL_FILTER_ZONES];
  bool mExpanderReturnLevel[RECALL_FILTER_EXPANDER_RETURNS];  // expander return e into this zone
  bool mExpanderReturnOn[RECALL_FILTER_EXPANDER_RETURNS];
  bool mExpanderReturnMute[RECALL_FILTER_EXPANDER_RETURNS];
};

struct sGroupSceneSafeRecallFilter : tRecallFilterGroup<sGroupSceneSafeRecallFilter> {
  sGroupSceneSafeRecallFilter() { Reset(); }
  bool mGain;
  bool mMute;
  bool mName;
};

struct sIOSceneSafeRecallFilter : tRecallFilterGroup<sIOSceneSafeRecallFilter> {
  sIOSceneSafeRecallFilter() { Reset(); }
  bool mFlag;
};

// One flag per IP-controller manager, in holder order.
struct sIPControllersSceneSafeRecallFilter : tRecallFilterGroup<sIPControllersSceneSafeRecallFilter> {
  sIPControllersSceneSafeRecallFilter() { Reset(); }
  bool mKP6[16];
  bool mKP8[16];
  bool mKP1[64];
  bool mKP4[64];
};

struct sGPIOControllerSceneSafeRecallFilter : tRecallFilterGroup<sGPIOControllerSceneSafeRecallFilter> {
  sGPIOControllerSceneSafeRecallFilter() { Reset(); }
  bool mInputs[8];
  bool mOutputs[8];
};

struct sChannelMapperSceneSafeRecallFilter : tRecallFilterGroup<sChannelMapperSceneSafeRecallFilter> {
  sChannelMapperSceneSafeRecallFilter() { Reset(); }
  bool mInputSources;
  bool mInsertReturns;
  bool mOutputPatching;
  bool mLocalSocketNames;
  bool mOrvixSocketNames;
  bool mPortBSocketNames;
};

struct sOtherSceneSafeRecallFilter : tRecallFilterGroup<sOtherSceneSafeRecallFilter> {
  sOtherSceneSafeRecallFilter() { Reset(); }
  bool mPortB;
  bool mOutputPolarity;
  bool mAutoMicMixer;
  bool mDucker;  // the ducker's per-input settings
  bool mUnused;
  bool mFrontPanelBrightness;
  bool mRoomCombiner;
  bool mRoomDividers;
  bool mGPIOInputs[2];
  bool mGPIOOutputs[2];
  bool mLevelSensing[10];
  bool mFrontPanelKeys[8];
  bool mFrontPanelLEDs[8];
};

struct sANCSceneSafeRecallFilter : tRecallFilterGroup<sANCSceneSafeRecallFilter> {
  sANCSceneSafeRecallFilter() { Reset(); }
  bool mZones[64];
};

struct sExpanderControlSceneSafeRecallFilter : tRecallFilterGroup<sExpanderControlSceneSafeRecallFilter> {
  sExpanderControlSceneSafeRecallFilter() { Reset(); }
  bool mChannels[64];
};

// Bytes after the version byte of each file version of the block, the sentinel included.
static const int UNIT_SS_V1_DATA_LENGTH = 26915;
static const int UNIT_SS_V2_DATA_LENGTH = 33123;
static const int UNIT_SS_V3_DATA_LENGTH = 33140;
static const int UNIT_SS_V4_DATA_LENGTH = 33142;
static const int UNIT_SS_V5_DATA_LENGTH = 33158;
static const int UNIT_SS_V6_DATA_LENGTH = 33206;
static const int UNIT_SS_V7_DATA_LENGTH = 33209;
static const int UNIT_SS_V8_DATA_LENGTH = 33273;

// What of a mixer configuration the configuration-aware tests look at.
struct sRecallFilterScope {
  bool mInputStereo[RECALL_FILTER_INPUTS / 2];
  bool mZoneStereo[RECALL_FILTER_ZONES / 2];
  int mZones;

  template <class tConfiguration>
  static sRecallFilterScope Of(const tConfiguration& configuration) {
    sRecallFilterScope scope;
    for (int pair = 0; pair < RECALL_FILTER_INPUTS / 2; ++pair)
      scope.mInputStereo[pair] = configuration.IsInputStereo(UBYTE(pair * 2));
    for (int pair = 0; pair < RECALL_FILTER_ZONES / 2; ++pair)
      scope.mZoneStereo[pair] = configuration.IsZoneStereo(UBYTE(pair * 2));
    scope.mZones = configuration.GetZonesInUse();
    return scope;
  }
};

class cUnitSceneSafesOrRecallFilter {
public:
  static constexpr int NUMBER_OF_FLAGS = 33272;
  static constexpr UBYTE FILE_VERSION = 8;
  static constexpr UBYTE FILE_SENTINEL = 0xBA;

  cUnitSceneSafesOrRecallFilter() = default;

  // Sets every flag.
  void Reset();
  // Clears every flag.
  void Clear();
  // The safes of a recall filter: every flag set exactly where the filter's is clear.
  void SetSafesOf(const cUnitSceneSafesOrRecallFilter& filter);
  bool AreAllFiltersSet() const;
  bool AreAnyFiltersSet() const;
  // The same over what the configuration uses (a cMixerConfigurationBase): the first
  // channel of each stereo input pair, the zones in use without the second of a stereo
  // pair, and every flag of the other groups.
  template <class tConfiguration>
  bool AreAnyFiltersSet(const tConfiguration& configuration) const {
    return AreAnyFiltersSet(sRecallFilterScope::Of(configuration));
  }
  template <class tConfiguration>
  bool AreAllFiltersSet(const tConfiguration& configuration) const {
    return AreAllFiltersSet(sRecallFilterScope::Of(configuration));
  }
  bool AreAnyFiltersSet(const sRecallFilterScope& scope) const;
  bool AreAllFiltersSet(const sRecallFilterScope& scope) const;

  // Typed message form: one bool, false when every flag is set; else true and every flag
  // in serial order.
  void AddSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  // False, with the block unchanged, when the message ends early.
  bool GetSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);

  void AddInputSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddMixSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddGroupSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddUnitMicPreSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddOrvixIOSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddPortBIOSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddIPControllerSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddGPIOControllerSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddChannelMapperSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddOtherSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddANCSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddExpanderAECSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void AddExpanderFBASceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const;
  void GetInputSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetMixSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetGroupSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetUnitMicPreSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetOrvixIOSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetPortBIOSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetIPControllerSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetGPIOControllerSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetChannelMapperSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetOtherSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetANCSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetExpanderAECSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);
  void GetExpanderFBASceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader);

  // The flag at serial position k (file byte 331 + k of a scene file), 0 <= k < NUMBER_OF_FLAGS.
  bool& SerialFlag(int k);
  bool SerialFlag(int k) const;

  sInputSceneSafeRecallFilter mInputs[RECALL_FILTER_INPUTS];
  sMixSceneSafeRecallFilter mZones[RECALL_FILTER_ZONES];
  sGroupSceneSafeRecallFilter mGroups[RECALL_FILTER_GROUPS];
  sIOSceneSafeRecallFilter mUnitMicPres[12];
  sIOSceneSafeRecallFilter mOrvixIO[128];
  sIOSceneSafeRecallFilter mPortBIO[128];
  sIPControllersSceneSafeRecallFilter mIPControllers;
  sGPIOControllerSceneSafeRecallFilter mGPIOControllers[8];
  sChannelMapperSceneSafeRecallFilter mChannelMapper;
  sOtherSceneSafeRecallFilter mOther;
  sANCSceneSafeRecallFilter mANC;
  sExpanderControlSceneSafeRecallFilter mExpanderAEC;
  sExpanderControlSceneSafeRecallFilter mExpanderFBA;
};

// File form: version 8, every flag as one byte in serial order, 0xBA. The reader takes
// versions 1 to 8; a bad version or a short block leaves the block as it was.
QIODevice& operator<<(QIODevice& device, const cUnitSceneSafesOrRecallFilter& filter);
QIODevice& operator>>(QIODevice& device, cUnitSceneSafesOrRecallFilter& filter);

static_assert(sizeof(sInputSceneSafeRecallFilter) == 204, "input filter is 204 flags");
static_assert(sizeof(sMixSceneSafeRecallFilter) == 302, "zone filter is 302 flags");
static_assert(sizeof(sGroupSceneSafeRecallFilter) == 3, "group filter is 3 flags");
static_assert(sizeof(sIPControllersSceneSafeRecallFilter) == 160, "IP controllers filter is 160 flags");
static_assert(sizeof(sGPIOControllerSceneSafeRecallFilter) == 16, "GPIO controller filter is 16 flags");
static_assert(sizeof(sChannelMapperSceneSafeRecallFilter) == 6, "channel mapper filter is 6 flags");
static_assert(sizeof(sOtherSceneSafeRecallFilter) == 38, "other filter is 38 flags");
static_assert(offsetof(sInputSceneSafeRecallFilter, mSendLevel) == 12, "input sends follow 12 flags");
static_assert(offsetof(sMixSceneSafeRecallFilter, mZoneSendLevel) == 14, "zone sends follow 14 flags");
static_assert(offsetof(sMixSceneSafeRecallFilter, mExpanderReturnLevel) == 206, "returns follow the zone sends");
static_assert(offsetof(cUnitSceneSafesOrRecallFilter, mZones) == 13056, "zone filters at 13056");
static_assert(offsetof(cUnitSceneSafesOrRecallFilter, mGroups) == 32384, "group filters at 32384");
static_assert(sizeof(cUnitSceneSafesOrRecallFilter) == cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS,
              "one byte per flag");
