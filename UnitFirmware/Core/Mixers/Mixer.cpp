#include "Mixer.h"

#include <algorithm>
#include <cstring>

#include "Common/Scenes/UnitSceneSafesOrRecallFilter.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "MIDI/UnitMIDIManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerGainMaths.h"
#include "NonVolatileStorage.h"
#include "StandIns/MultiPriorityDuckerStandIn.h"
#include "Trace.h"

const char* const cMixer::OBJECT_NAME = "Mixer";

namespace {

using nMixerGain::IsOff;
using nMixerGain::Limit;

// Status block sizes.
const int ZONE_BLOCK_HEAD = 38;
const int XPOINT_BLOCK = 10;
const int INPUT_BLOCK = 37;
const int GROUP_BLOCK = 5;

enum eKind {
  K_XPOINT_GAIN,
  K_SEND_LEVEL,
  K_SEND_TIME,
  K_SEND_MUTE,
  K_SEND_ON,
  K_TOTAL_SEND,
  K_INPUT_GAIN,
  K_INPUT_TIME,
  K_INPUT_MUTE,
  K_TOTAL_INPUT,
  K_ZONE_GAIN,
  K_ZONE_POLARITY,
  K_ZONE_TIME,
  K_ZONE_MUTE,
  K_TOTAL_ZONE,
  K_ZONE_BALANCE,
  K_GROUP_GAIN,
  K_GROUP_TIME,
  K_GROUP_MUTE,
  K_INPUT_IN_GROUP,
  K_ZONE_IN_GROUP,
  K_XPOINT_GROUPS,
  K_LAST,
};

// What the first index of a range counts.
enum eIndex { BY_INPUT, BY_ZONE, BY_GROUP, BY_NONE };

struct sRange {
  VX_NET_DATA_SCALE mBase;
  VX_NET_DATA_SCALE mCount;
  eKind mKind;
  VX_NET_DATA_SCALE mStride;  // size of the second index, 0 when there is none
  eIndex mFirst;
  VX_NET_DATA_SCALE mPayload;  // bytes a message must carry
  bool mSettable;
};

const sRange RANGES[] = {
    {cMixer::XPOINT_GAIN, 4096, K_XPOINT_GAIN, 64, BY_INPUT, 2, true},
    {cMixer::SEND_LEVEL, 4096, K_SEND_LEVEL, 64, BY_INPUT, 2, true},
    {cMixer::SEND_TIME, 4096, K_SEND_TIME, 64, BY_INPUT, 2, true},
    {cMixer::SEND_MUTE, 4096, K_SEND_MUTE, 64, BY_INPUT, 1, true},
    {cMixer::SEND_ON, 4096, K_SEND_ON, 64, BY_INPUT, 1, true},
    {cMixer::TOTAL_SEND_GAIN, 4096, K_TOTAL_SEND, 64, BY_INPUT, 0, false},
    {cMixer::INPUT_GAIN, 64, K_INPUT_GAIN, 0, BY_INPUT, 2, true},
    {cMixer::INPUT_TIME, 64, K_INPUT_TIME, 0, BY_INPUT, 2, true},
    {cMixer::INPUT_MUTE, 64, K_INPUT_MUTE, 0, BY_INPUT, 1, true},
    {cMixer::TOTAL_INPUT_GAIN, 64, K_TOTAL_INPUT, 0, BY_INPUT, 0, false},
    {cMixer::ZONE_GAIN, 64, K_ZONE_GAIN, 0, BY_ZONE, 2, true},
    {cMixer::ZONE_POLARITY, 64, K_ZONE_POLARITY, 0, BY_ZONE, 1, true},
    {cMixer::ZONE_TIME, 64, K_ZONE_TIME, 0, BY_ZONE, 2, true},
    {cMixer::ZONE_MUTE, 64, K_ZONE_MUTE, 0, BY_ZONE, 1, true},
    {cMixer::TOTAL_ZONE_GAIN, 64, K_TOTAL_ZONE, 0, BY_ZONE, 0, false},
    {cMixer::ZONE_BALANCE, 64, K_ZONE_BALANCE, 0, BY_ZONE, 2, true},
    {cMixer::GROUP_GAIN, 32, K_GROUP_GAIN, 0, BY_GROUP, 2, true},
    {cMixer::GROUP_TIME, 32, K_GROUP_TIME, 0, BY_GROUP, 2, true},
    {cMixer::GROUP_MUTE, 32, K_GROUP_MUTE, 0, BY_GROUP, 1, true},
    {cMixer::INPUT_IN_GROUP, 2048, K_INPUT_IN_GROUP, 32, BY_INPUT, 1, true},
    {cMixer::ZONE_IN_GROUP, 2048, K_ZONE_IN_GROUP, 32, BY_ZONE, 1, true},
    {cMixer::XPOINT_GROUPS, 4096, K_XPOINT_GROUPS, 64, BY_INPUT, cMixer::NUMBER_OF_GROUPS, true},
    {cMixer::LAST_PARAMETER, 1, K_LAST, 0, BY_NONE, 0, false},
};

struct sParameter {
  const sRange* mRange;
  int mA;  // input, zone or group
  int mB;  // zone (crosspoints) or group (memberships)
};

bool Decode(VX_NET_DATA_SCALE method, sParameter& p) {
  for (const sRange& r : RANGES) {
    if (method < r.mBase || method >= r.mBase + r.mCount) continue;
    const VX_NET_DATA_SCALE offset = method - r.mBase;
    p.mRange = &r;
    p.mA = int(r.mStride ? offset / r.mStride : offset);
    p.mB = int(r.mStride ? offset % r.mStride : 0);
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- attributes

void cMixer::sInputAttributes::Reset() {
  mInputGain = sGainXFade{GAIN_OFF, GAIN_OFF, 0, 0};
  mInputMute = false;
  for (int z = 0; z < MAX_ZONES; ++z) {
    mSendGain[z] = sGainXFade{GAIN_OFF, GAIN_OFF, 0, 0};
    mSendMute[z] = false;
    mSendOn[z] = false;
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g) mXpointGroups[z][g] = false;
  }
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) mInputGroups[g] = false;
}

void cMixer::sOutputAttributes::Reset() {
  mZoneGain = sGainXFade{GAIN_OFF, GAIN_OFF, 0, 0};
  mZoneMute = false;
  mPolarity = false;
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) mZoneGroups[g] = false;
  mLeftBalanceGain = 0;
  mRightBalanceGain = 0;
  mBalance = cPanLookup::CENTRE;
}

// ---------------------------------------------------------------- construction

cMixer::cMixer(cMixerDriver* driver, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
               UBYTE inputs, UBYTE zones, cMultiPriorityDuckerStandIn* ducker)
    : cMixerNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, configuration),
      mDriver(driver),
      mInputs(std::min<UBYTE>(inputs, MAX_INPUTS)),
      mZones(std::min<UBYTE>(zones, MAX_ZONES)),
      mMIDIManager(nullptr),
      mDucker(ducker) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mInputAttributes = reinterpret_cast<sInputAttributes*>(storage.AllocateBBSRAM(mInputs * sizeof(sInputAttributes)));
  mOutputAttributes =
      reinterpret_cast<sOutputAttributes*>(storage.AllocateBBSRAM(mZones * sizeof(sOutputAttributes)));
  mGroupGains = reinterpret_cast<sGainXFade*>(storage.AllocateBBSRAM(NUMBER_OF_GROUPS * sizeof(sGainXFade)));
  mGroupMutes = reinterpret_cast<bool*>(storage.AllocateBBSRAM(NUMBER_OF_GROUPS));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME)) {
    for (int i = 0; i < mInputs; ++i) mInputAttributes[i].Reset();
    for (int z = 0; z < mZones; ++z) mOutputAttributes[z].Reset();
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
      mGroupGains[g] = sGainXFade{0, 0, 0, 0};
      mGroupMutes[g] = false;
    }
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  }

  for (int z = 0; z < MAX_ZONES; ++z) {
    mCombined[z] = false;
    mTotalZoneGain[z] = GAIN_OFF;
  }
  for (int k = 0; k < MAX_INPUTS * MAX_ZONES; ++k) {
    mXpointGain[k] = GAIN_OFF;
    mTotalSendGain[k] = GAIN_OFF;
  }
  for (int i = 0; i < MAX_INPUTS; ++i) mTotalInputGain[i] = GAIN_OFF;

  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalInputMainGain(UBYTE(i));
    for (int z = 0; z < mZones; ++z) {
      CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
      CalculateAndSetGains(UBYTE(i), UBYTE(z));
    }
  }
  for (int z = 0; z < mZones; ++z) SetMixGain(UBYTE(z));
}

// ---------------------------------------------------------------- stereo helpers

bool cMixer::IsLeftInput(UBYTE input) const {
  return (input & 1) == 0 && input + 1 < mInputs && mConfiguration.IsInputStereo(input);
}
bool cMixer::IsRightInput(UBYTE input) const { return (input & 1) != 0 && mConfiguration.IsInputStereo(input); }

int cMixer::BlockMembers(UBYTE input, UBYTE zone, UBYTE inputs[4], UBYTE zones[4]) const {
  return nMixer::BlockMembers(input, zone, IsLeftInput(input), IsLeftZone(zone), inputs, zones);
}

// ---------------------------------------------------------------- gains

bool cMixer::IsInputChannelMutedByGroup(UBYTE input) const {
  const sInputAttributes& in = mInputAttributes[input];
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    if (in.mInputGroups[g] && mGroupMutes[g]) return true;
  return false;
}

bool cMixer::IsMatrixChannelMutedByGroup(UBYTE input, UBYTE zone) const {
  const bool* groups = mInputAttributes[input].mXpointGroups[zone];
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    if (groups[g] && mGroupMutes[g]) return true;
  return false;
}

bool cMixer::IsOutputChannelMutedByGroup(UBYTE zone) const {
  const sOutputAttributes& out = mOutputAttributes[zone];
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    if (out.mZoneGroups[g] && mGroupMutes[g]) return true;
  return false;
}

void cMixer::CalculateTotalInputMainGain(UBYTE input) {
  const sInputAttributes& in = mInputAttributes[input];
  GAIN total = GAIN_OFF;
  if (!in.mInputMute && !IsOff(in.mInputGain.mCurrentGain) && !IsInputChannelMutedByGroup(input)) {
    nMixerGain::cSum sum;
    sum.Add(in.mInputGain.mCurrentGain);
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
      if (in.mInputGroups[g]) sum.Add(mGroupGains[g].mCurrentGain);
    total = sum.Result();
  }
  if (total != mTotalInputGain[input]) {
    mTotalInputGain[input] = total;
    InformGain(TOTAL_INPUT_GAIN + input, total);
  }
}

void cMixer::CalculateTotalMatrixMainGain(UBYTE input, UBYTE zone) {
  const sInputAttributes& in = mInputAttributes[input];
  const bool* groups = in.mXpointGroups[zone];
  GAIN total = GAIN_OFF;
  if (!IsOff(in.mSendGain[zone].mCurrentGain) && !IsMatrixChannelMutedByGroup(input, zone)) {
    nMixerGain::cSum sum;
    sum.Add(in.mSendGain[zone].mCurrentGain);
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
      if (groups[g]) sum.Add(mGroupGains[g].mCurrentGain);
    if (mDucker) sum.Add(mDucker->GetDuckerDepth(input, zone));
    total = sum.Result();
  }
  const int k = Index(input, zone);
  if (total != mTotalSendGain[k]) {
    mTotalSendGain[k] = total;
    InformGain(TOTAL_SEND_GAIN + VX_NET_DATA_SCALE(k), total);
  }
}

void cMixer::CalculateTotalOutputMainGain(UBYTE zone) {
  const sOutputAttributes& out = mOutputAttributes[zone];
  GAIN total = GAIN_OFF;
  if (!IsOff(out.mZoneGain.mCurrentGain) && !IsOutputChannelMutedByGroup(zone)) {
    nMixerGain::cSum sum;
    sum.Add(out.mZoneGain.mCurrentGain);
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
      if (out.mZoneGroups[g]) sum.Add(mGroupGains[g].mCurrentGain);
    total = sum.Result();
  }
  if (total != mTotalZoneGain[zone]) {
    mTotalZoneGain[zone] = total;
    InformGain(TOTAL_ZONE_GAIN + zone, total);
  }
}

GAIN cMixer::CalculateGain(UBYTE input, UBYTE zone) const {
  const sInputAttributes& in = mInputAttributes[input];
  if (in.mInputMute || in.mSendMute[zone] || !in.mSendOn[zone] || zone >= mConfiguration.GetZonesInUse() ||
      mCombined[zone])
    return GAIN_OFF;
  const SLONG send = mTotalSendGain[Index(input, zone)];
  const SLONG total = mTotalInputGain[input];
  const bool zoneStereo = mConfiguration.IsZoneStereo(zone);
  const bool inputStereo = mConfiguration.IsInputStereo(input);
  nMixerGain::cSum sum;
  sum.Add(send);
  sum.Add(total);
  if (zoneStereo && inputStereo) {
    // Left input to left zone and right to right only.
    if ((input & 1) != (zone & 1)) return GAIN_OFF;
    return sum.Result();
  }
  if (!zoneStereo && inputStereo) {
    if (sum.IsOff() || sum.Result() == GAIN_OFF) return GAIN_OFF;
    return Limit(sum.Raw() - nMixerGain::STEREO_TO_MONO_GAIN);
  }
  return sum.Result();
}

void cMixer::CalculateAndSetGains(UBYTE input, UBYTE zone) {
  SetRawGain(input, zone, CalculateGain(input, zone), true);
}

void cMixer::SetRawGain(UBYTE input, UBYTE zone, GAIN gain, bool inform) {
  const int k = Index(input, zone);
  if (gain == mXpointGain[k]) return;
  mXpointGain[k] = gain;
  if (mDriver) mDriver->SetMatrixGain(input, zone, gain);
  if (inform) InformGain(XPOINT_GAIN + VX_NET_DATA_SCALE(k), gain);
}

void cMixer::SetMixGain(UBYTE zone) {
  CalculateTotalOutputMainGain(zone);
  const sOutputAttributes& out = mOutputAttributes[zone];
  GAIN value = out.mZoneMute ? GAIN_OFF : mTotalZoneGain[zone];
  if (mConfiguration.IsZoneStereo(zone) && !IsOff(value)) {
    nMixerGain::cSum sum;
    sum.Add(value);
    sum.Add((zone & 1) == 0 ? out.mLeftBalanceGain : out.mRightBalanceGain);
    value = sum.Result();
  }
  if (mDriver) mDriver->SetMixGain(zone, value, out.mPolarity);
}

void cMixer::RecalculateEverything() {
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalInputMainGain(UBYTE(i));
    for (int z = 0; z < mZones; ++z) {
      CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
      CalculateAndSetGains(UBYTE(i), UBYTE(z));
    }
  }
  for (int z = 0; z < mZones; ++z) SetMixGain(UBYTE(z));
}

void cMixer::RecalculateInputs(UBYTE input) {
  const bool pair = IsLeftInput(input);
  CalculateTotalInputMainGain(input);
  if (pair) CalculateTotalInputMainGain(UBYTE(input + 1));
  for (int z = 0; z < mZones; ++z) {
    CalculateAndSetGains(input, UBYTE(z));
    if (pair) CalculateAndSetGains(UBYTE(input + 1), UBYTE(z));
  }
}

void cMixer::CalculateZoneXpointGains(UBYTE zone) {
  if (zone >= mZones) return;
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalMatrixMainGain(UBYTE(i), zone);
    CalculateAndSetGains(UBYTE(i), zone);
  }
}

// ---------------------------------------------------------------- setters

void cMixer::SetMatrixGain(UBYTE input, UBYTE zone, GAIN gain) {
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  for (int k = 0; k < count; ++k) {
    mInputAttributes[inputs[k]].mSendGain[zones[k]].SetGain(gain, false);
    CalculateTotalMatrixMainGain(inputs[k], zones[k]);
    CalculateAndSetGains(inputs[k], zones[k]);
  }
}

void cMixer::SetMatrixTime(UBYTE input, UBYTE zone, UWORD time) {
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  for (int k = 0; k < count; ++k) mInputAttributes[inputs[k]].mSendGain[zones[k]].mCrossfadeTime = time;
}

void cMixer::SetMatrixMute(UBYTE input, UBYTE zone, bool mute) {
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  for (int k = 0; k < count; ++k) {
    mInputAttributes[inputs[k]].mSendMute[zones[k]] = mute;
    CalculateAndSetGains(inputs[k], zones[k]);
  }
}

void cMixer::SetMatrixOn(UBYTE input, UBYTE zone, bool on) {
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  for (int k = 0; k < count; ++k) {
    mInputAttributes[inputs[k]].mSendOn[zones[k]] = on;
    CalculateAndSetGains(inputs[k], zones[k]);
  }
}

void cMixer::SetInputGain(UBYTE input, GAIN gain) {
  mInputAttributes[input].mInputGain.SetGain(gain, false);
  if (IsLeftInput(input)) mInputAttributes[input + 1].mInputGain.SetGain(gain, false);
  RecalculateInputs(input);
}

void cMixer::SetInputTime(UBYTE input, UWORD time) {
  mInputAttributes[input].mInputGain.mCrossfadeTime = time;
  if (IsLeftInput(input)) mInputAttributes[input + 1].mInputGain.mCrossfadeTime = time;
}

void cMixer::SetInputMute(UBYTE input, bool mute) {
  mInputAttributes[input].mInputMute = mute;
  if (IsLeftInput(input)) mInputAttributes[input + 1].mInputMute = mute;
  RecalculateInputs(input);
}

void cMixer::SetInputGroup(UBYTE input, UBYTE group, bool member) {
  mInputAttributes[input].mInputGroups[group] = member;
  if (IsLeftInput(input)) mInputAttributes[input + 1].mInputGroups[group] = member;
  RecalculateInputs(input);
}

void cMixer::SetOutputGain(UBYTE zone, GAIN gain) {
  mOutputAttributes[zone].mZoneGain.SetGain(gain, false);
  SetMixGain(zone);
  if (IsLeftZone(zone)) {
    mOutputAttributes[zone + 1].mZoneGain.SetGain(gain, false);
    SetMixGain(UBYTE(zone + 1));
  }
}

void cMixer::SetOutputPolarity(UBYTE zone, bool polarity) {
  mOutputAttributes[zone].mPolarity = polarity;
  SetMixGain(zone);
  if (IsLeftZone(zone)) {
    mOutputAttributes[zone + 1].mPolarity = polarity;
    SetMixGain(UBYTE(zone + 1));
  }
}

void cMixer::SetOutputTime(UBYTE zone, UWORD time) {
  mOutputAttributes[zone].mZoneGain.mCrossfadeTime = time;
  if (IsLeftZone(zone)) mOutputAttributes[zone + 1].mZoneGain.mCrossfadeTime = time;
}

void cMixer::SetOutputMute(UBYTE zone, bool mute) {
  mOutputAttributes[zone].mZoneMute = mute;
  SetMixGain(zone);
  if (IsLeftZone(zone)) {
    mOutputAttributes[zone + 1].mZoneMute = mute;
    SetMixGain(UBYTE(zone + 1));
  }
}

void cMixer::SetOutputGroup(UBYTE zone, UBYTE group, bool member) {
  mOutputAttributes[zone].mZoneGroups[group] = member;
  SetMixGain(zone);
  if (IsLeftZone(zone)) {
    mOutputAttributes[zone + 1].mZoneGroups[group] = member;
    SetMixGain(UBYTE(zone + 1));
  }
}

void cMixer::SetOutputBalance(UBYTE zone, UBYTE position) {
  if (IsRightZone(zone)) return;
  const bool next = zone + 1 < mZones;
  sOutputAttributes& out = mOutputAttributes[zone];
  out.mBalance = position;
  GAIN left = out.mLeftBalanceGain;
  GAIN right = next ? mOutputAttributes[zone + 1].mRightBalanceGain : GAIN(0);
  mPanLookup.GetBalanceGains(left, right, position);
  out.mLeftBalanceGain = left;
  if (next) mOutputAttributes[zone + 1].mRightBalanceGain = right;
  SetMixGain(zone);
  if (next) SetMixGain(UBYTE(zone + 1));
}

void cMixer::SetGroupGain(UBYTE group, GAIN gain) {
  mGroupGains[group].SetGain(gain, false);
  RecalculateEverything();
}

void cMixer::SetGroupMute(UBYTE group, bool mute) {
  mGroupMutes[group] = mute;
  RecalculateEverything();
}

void cMixer::SetMatrixGroupAssign(UBYTE input, UBYTE zone, const UBYTE* flags) {
  const bool nextInput = IsLeftInput(input);
  const bool nextZone = IsLeftZone(zone);
  bool changed = false;
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
    const bool member = UBYTEToBool(flags[g]);
    if (member == mInputAttributes[input].mXpointGroups[zone][g]) continue;
    changed = true;
    mInputAttributes[input].mXpointGroups[zone][g] = member;
    if (nextInput) mInputAttributes[input + 1].mXpointGroups[zone][g] = member;
    if (nextZone) mInputAttributes[input].mXpointGroups[zone + 1][g] = member;
    if (nextInput && nextZone) mInputAttributes[input + 1].mXpointGroups[zone + 1][g] = member;
  }
  if (!changed) return;
  auto recalculate = [this](int i, int z) {
    CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
    CalculateAndSetGains(UBYTE(i), UBYTE(z));
  };
  recalculate(input, zone);
  if (nextInput) recalculate(input + 1, zone);
  if (nextZone) recalculate(input, zone + 1);
  if (nextInput && nextZone) recalculate(input + 1, zone + 1);
}

ULONG cMixer::GetMatrixAssignBitwiseInt(UWORD index) const {
  const int input = index / MAX_ZONES;
  const int zone = index % MAX_ZONES;
  if (input >= mInputs || zone >= mZones) return 0;
  ULONG mask = 0;
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    if (mInputAttributes[input].mXpointGroups[zone][g]) mask |= ULONG(1) << g;
  return mask;
}

// ---------------------------------------------------------------- hooks

void cMixer::InputStereoChanged(UBYTE pair) {
  if (mDucker) mDucker->InputStereoChanged(pair);
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= mInputs) return;
  if (mConfiguration.IsInputPairStereo(pair)) {
    sInputAttributes& l = mInputAttributes[left];
    sInputAttributes& r = mInputAttributes[right];
    r.mInputGain = l.mInputGain;
    r.mInputMute = l.mInputMute;
    std::memcpy(r.mInputGroups, l.mInputGroups, sizeof(r.mInputGroups));
    for (int z = 0; z < MAX_ZONES; ++z) {
      r.mSendGain[z] = l.mSendGain[z];
      r.mSendMute[z] = l.mSendMute[z];
      r.mSendOn[z] = l.mSendOn[z];
      std::memcpy(r.mXpointGroups[z], l.mXpointGroups[z], sizeof(r.mXpointGroups[z]));
    }
  }
  CalculateTotalInputMainGain(UBYTE(right));
  for (int z = 0; z < mZones; ++z) {
    CalculateTotalMatrixMainGain(UBYTE(left), UBYTE(z));
    CalculateAndSetGains(UBYTE(left), UBYTE(z));
    CalculateTotalMatrixMainGain(UBYTE(right), UBYTE(z));
    CalculateAndSetGains(UBYTE(right), UBYTE(z));
  }
}

void cMixer::ZoneStereoChanged(UBYTE pair) {
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= mZones) return;
  if (mConfiguration.IsZonePairStereo(pair)) {
    sOutputAttributes& l = mOutputAttributes[left];
    sOutputAttributes& r = mOutputAttributes[right];
    r.mZoneGain = l.mZoneGain;
    r.mZoneMute = l.mZoneMute;
    std::memcpy(r.mZoneGroups, l.mZoneGroups, sizeof(r.mZoneGroups));
    SetMixGain(UBYTE(right));
    for (int i = 0; i < mInputs; ++i) {
      sInputAttributes& in = mInputAttributes[i];
      in.mSendGain[right] = in.mSendGain[left];
      in.mSendMute[right] = in.mSendMute[left];
      in.mSendOn[right] = in.mSendOn[left];
      std::memcpy(in.mXpointGroups[right], in.mXpointGroups[left], sizeof(in.mXpointGroups[right]));
    }
  }
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(left));
    CalculateAndSetGains(UBYTE(i), UBYTE(left));
    CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(right));
    CalculateAndSetGains(UBYTE(i), UBYTE(right));
  }
}

void cMixer::MixerConfigurationChanged() { RecalculateEverything(); }

void cMixer::ZoneIsCombined(bool combined, UBYTE zone) {
  if (zone >= MAX_ZONES) return;
  const bool next = IsLeftZone(zone);
  mCombined[zone] = combined;
  for (int i = 0; i < mInputs; ++i) CalculateAndSetGains(UBYTE(i), zone);
  if (next) {
    mCombined[zone + 1] = combined;
    for (int i = 0; i < mInputs; ++i) CalculateAndSetGains(UBYTE(i), UBYTE(zone + 1));
  }
}

void cMixer::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) {
  mRecallFilters = &filters;
  if (mDucker) mDucker->SetRecallFilters(filters.mZones, filters.mOther.mDucker);
}

// ---------------------------------------------------------------- ramps

void cMixer::ActionTick() {
  if (!IsRampTickDue()) return;
  bool ramped = false;

  for (int i = 0; i < mInputs; ++i) {
    sInputAttributes& in = mInputAttributes[i];
    bool inputChanged = false;
    if (in.mInputGain.IsRamping()) {
      in.mInputGain.RampGain();
      CalculateTotalInputMainGain(UBYTE(i));
      InformGain(INPUT_GAIN + i, in.mInputGain.mCurrentGain);
      inputChanged = true;
      ramped = true;
    }
    for (int z = 0; z < mZones; ++z) {
      if (in.mSendGain[z].IsRamping()) {
        in.mSendGain[z].RampGain();
        CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
        InformGain(SEND_LEVEL + VX_NET_DATA_SCALE(Index(i, z)), in.mSendGain[z].mCurrentGain);
        CalculateAndSetGains(UBYTE(i), UBYTE(z));
        ramped = true;
      } else if (inputChanged) {
        CalculateAndSetGains(UBYTE(i), UBYTE(z));
      }
    }
  }

  for (int z = 0; z < mZones; ++z) {
    sGainXFade& gain = mOutputAttributes[z].mZoneGain;
    if (!gain.IsRamping()) continue;
    gain.RampGain();
    SetMixGain(UBYTE(z));
    InformGain(ZONE_GAIN + z, gain.mCurrentGain);
    ramped = true;
  }

  bool groupRamped = false;
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
    if (!mGroupGains[g].IsRamping()) continue;
    mGroupGains[g].RampGain();
    InformGain(GROUP_GAIN + g, mGroupGains[g].mCurrentGain);
    groupRamped = true;
  }
  if (groupRamped) {
    RecalculateEverything();
    ramped = true;
  }
  mRampActive = ramped ? 1 : 0;
}

// ---------------------------------------------------------------- informs

void cMixer::InformXpointGroups(UBYTE input, UBYTE zone) {
  const VX_NET_DATA_SCALE method = XPOINT_GROUPS + VX_NET_DATA_SCALE(Index(input, zone));
  if (GetInformList(method - PARAMETER_BASE) == nullptr) return;
  PrepareValueMessage(method, NUMBER_OF_GROUPS);
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    mValueMessage.SetDataBufferUBYTE(BoolToUBYTE(mInputAttributes[input].mXpointGroups[zone][g]),
                                     VX_NET_DATA_SCALE(g));
  InformOtherObjects(mValueMessage);
}

// ---------------------------------------------------------------- messages

void cMixer::EntrypointMessage(cVIDurMessage& message) {
  if (HandleStoreMessage(message)) return;
  if (!HandleParameter(message)) cNetObject::EntrypointMessage(message);
}

bool cMixer::HandleParameter(cVIDurMessage& message) {
  sParameter p;
  if (!Decode(message.mMethod, p) || !p.mRange->mSettable) return false;
  const sRange& range = *p.mRange;
  const bool inRange = (range.mFirst == BY_INPUT && p.mA < mInputs) || (range.mFirst == BY_ZONE && p.mA < mZones) ||
                       range.mFirst == BY_GROUP;
  const bool secondInRange = range.mStride != 64 || p.mB < mZones;
  if (!inRange || !secondInRange) {
    ERR_TRACE("Mixer parameter 0x%X out of range for %d inputs and %d zones", message.mMethod, int(mInputs),
              int(mZones));
    return true;
  }
  if (!HasPayload(message, range.mPayload)) return true;

  const UBYTE a = UBYTE(p.mA);
  const UBYTE b = UBYTE(p.mB);
  const UWORD word = range.mPayload >= 2 ? message.GetDataBufferUWORD(0) : 0;
  const bool flag = range.mPayload == 1 ? UBYTEToBool(message.GetDataBufferUBYTE(0)) : false;
  const bool sendIgnored = IsRightInput(a) || IsRightZone(b);

  switch (range.mKind) {
    case K_XPOINT_GAIN:
      SetRawGain(a, b, UWORDToGain(word), false);
      break;
    case K_SEND_LEVEL:
      if (sendIgnored) break;
      SetMatrixGain(a, b, UWORDToGain(word));
      if (mMIDIManager) mMIDIManager->SendInputSendGain(a, b, word);
      break;
    case K_SEND_TIME:
      if (!sendIgnored) SetMatrixTime(a, b, word);
      break;
    case K_SEND_MUTE:
      if (sendIgnored) break;
      SetMatrixMute(a, b, flag);
      if (mMIDIManager) mMIDIManager->SendInputSendMute(a, b, flag);
      break;
    case K_SEND_ON:
      if (!sendIgnored) SetMatrixOn(a, b, flag);
      break;
    case K_INPUT_GAIN:
      if (!IsRightInput(a)) SetInputGain(a, UWORDToGain(word));
      // Passed on even when addressed to a right input.
      if (mMIDIManager) mMIDIManager->SendInputMainGain(a, word);
      break;
    case K_INPUT_TIME:
      SetInputTime(a, word);
      break;
    case K_INPUT_MUTE:
      if (IsRightInput(a)) break;
      SetInputMute(a, flag);
      if (mMIDIManager) mMIDIManager->SendInputMute(a, flag);
      break;
    case K_ZONE_GAIN:
      if (IsRightZone(a)) break;
      SetOutputGain(a, UWORDToGain(word));
      if (mMIDIManager && a < mConfiguration.GetZonesInUse()) mMIDIManager->SendZoneMainGain(a, word);
      break;
    case K_ZONE_POLARITY:
      if (!IsRightZone(a)) SetOutputPolarity(a, flag);
      break;
    case K_ZONE_TIME:
      if (!IsRightZone(a)) SetOutputTime(a, word);
      break;
    case K_ZONE_MUTE:
      if (IsRightZone(a)) break;
      SetOutputMute(a, flag);
      if (mMIDIManager) mMIDIManager->SendZoneMute(a, flag);
      break;
    case K_ZONE_BALANCE:
      SetOutputBalance(a, UBYTE(word & 0xFF));
      break;
    case K_GROUP_GAIN:
      SetGroupGain(a, UWORDToGain(word));
      if (mMIDIManager) mMIDIManager->SendGroupGain(a, word);
      break;
    case K_GROUP_TIME:
      mGroupGains[a].mCrossfadeTime = word;
      break;
    case K_GROUP_MUTE:
      SetGroupMute(a, flag);
      if (mMIDIManager) mMIDIManager->SendGroupMute(a, flag);
      break;
    case K_INPUT_IN_GROUP:
      if (!IsRightInput(a)) SetInputGroup(a, b, flag);
      break;
    case K_ZONE_IN_GROUP:
      if (!IsRightZone(a)) SetOutputGroup(a, b, flag);
      break;
    case K_XPOINT_GROUPS:
      SetMatrixGroupAssign(a, b, message.GetDataBuffer());
      break;
    default:
      return false;
  }
  InformOtherObjects(message);
  return true;
}

bool cMixer::WriteParameterValue(VX_NET_DATA_SCALE method, cVIDurMessage& message) const {
  sParameter p;
  if (!Decode(method, p)) return false;
  const sRange& range = *p.mRange;
  if ((range.mFirst == BY_INPUT && p.mA >= mInputs) || (range.mFirst == BY_ZONE && p.mA >= mZones) ||
      (range.mStride == 64 && p.mB >= mZones))
    return false;
  const int a = p.mA;
  const int b = p.mB;
  auto word = [&message](UWORD value) {
    message.SetLength(2);
    message.SetDataBufferUWORD(value, 0);
  };
  auto byte = [&message](bool value) {
    message.SetLength(1);
    message.SetDataBufferUBYTE(BoolToUBYTE(value), 0);
  };
  switch (range.mKind) {
    case K_XPOINT_GAIN: word(GainToUWORD(mXpointGain[Index(a, b)])); return true;
    case K_SEND_LEVEL: word(GainToUWORD(mInputAttributes[a].mSendGain[b].mCurrentGain)); return true;
    case K_SEND_TIME: word(mInputAttributes[a].mSendGain[b].mCrossfadeTime); return true;
    case K_SEND_MUTE: byte(mInputAttributes[a].mSendMute[b]); return true;
    case K_SEND_ON: byte(mInputAttributes[a].mSendOn[b]); return true;
    case K_TOTAL_SEND: word(GainToUWORD(mTotalSendGain[Index(a, b)])); return true;
    case K_INPUT_GAIN: word(GainToUWORD(mInputAttributes[a].mInputGain.mCurrentGain)); return true;
    case K_INPUT_TIME: word(mInputAttributes[a].mInputGain.mCrossfadeTime); return true;
    case K_INPUT_MUTE: byte(mInputAttributes[a].mInputMute); return true;
    case K_TOTAL_INPUT: word(GainToUWORD(mTotalInputGain[a])); return true;
    case K_ZONE_GAIN: word(GainToUWORD(mOutputAttributes[a].mZoneGain.mCurrentGain)); return true;
    case K_ZONE_POLARITY: byte(mOutputAttributes[a].mPolarity); return true;
    case K_ZONE_TIME: word(mOutputAttributes[a].mZoneGain.mCrossfadeTime); return true;
    case K_ZONE_MUTE: byte(mOutputAttributes[a].mZoneMute); return true;
    case K_TOTAL_ZONE: word(GainToUWORD(mTotalZoneGain[a])); return true;
    case K_ZONE_BALANCE: word(mOutputAttributes[a].mBalance); return true;
    case K_GROUP_GAIN: word(GainToUWORD(mGroupGains[a].mCurrentGain)); return true;
    case K_GROUP_TIME: word(mGroupGains[a].mCrossfadeTime); return true;
    case K_GROUP_MUTE: byte(mGroupMutes[a]); return true;
    case K_INPUT_IN_GROUP: byte(mInputAttributes[a].mInputGroups[b]); return true;
    case K_ZONE_IN_GROUP: byte(mOutputAttributes[a].mZoneGroups[b]); return true;
    case K_XPOINT_GROUPS:
      message.SetLength(NUMBER_OF_GROUPS);
      for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
        message.SetDataBufferUBYTE(BoolToUBYTE(mInputAttributes[a].mXpointGroups[b][g]), VX_NET_DATA_SCALE(g));
      return true;
    default:
      return false;
  }
}

void cMixer::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                             VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod < PARAMETER_BASE) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  cVIDurMessage reply;
  if (!WriteParameterValue(sourceMethod, reply)) return;
  SendReply(reply, connectionId, handle, method);
}

// ---------------------------------------------------------------- status

VX_NET_DATA_SCALE cMixer::GetStatusLength() const {
  return VX_NET_DATA_SCALE(3 + mZones * (ZONE_BLOCK_HEAD + XPOINT_BLOCK * mInputs) + INPUT_BLOCK * mInputs +
                           GROUP_BLOCK * NUMBER_OF_GROUPS);
}

void cMixer::GetStatus(const cVIDurMessage& request) {
  cVIDurMessage& m = mStatusMessage;
  m.SetLength(GetStatusLength());
  VX_NET_DATA_SCALE p = 0;
  m.SetDataBufferUBYTE(STATUS_VERSION, p++);
  m.SetDataBufferUBYTE(mInputs, p++);
  m.SetDataBufferUBYTE(mZones, p++);
  const int zonesInUse = mConfiguration.GetZonesInUse();
  for (int z = 0; z < mZones; ++z) {
    const sOutputAttributes& out = mOutputAttributes[z];
    m.SetDataBufferSWORD(z < zonesInUse ? out.mZoneGain.mCurrentGain : GAIN_OFF, p);
    m.SetDataBufferUWORD(out.mZoneGain.mCrossfadeTime, p + 2);
    m.SetDataBufferUBYTE(BoolToUBYTE(out.mZoneMute), p + 4);
    m.SetDataBufferUBYTE(out.mBalance, p + 5);
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
      m.SetDataBufferUBYTE(BoolToUBYTE(out.mZoneGroups[g]), p + 6 + VX_NET_DATA_SCALE(g));
    p += ZONE_BLOCK_HEAD;
    for (int i = 0; i < mInputs; ++i) {
      const sInputAttributes& in = mInputAttributes[i];
      WriteSendRecord(m, p, in.mSendGain[z], in.mSendMute[z], in.mSendOn[z]);
      for (int k = 0; k < 4; ++k) {
        UBYTE bits = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (in.mXpointGroups[z][8 * k + bit]) bits = UBYTE(bits | (0x80 >> bit));
        m.SetDataBufferUBYTE(bits, p + 6 + VX_NET_DATA_SCALE(k));
      }
      p += XPOINT_BLOCK;
    }
  }
  for (int i = 0; i < mInputs; ++i) {
    const sInputAttributes& in = mInputAttributes[i];
    m.SetDataBufferSWORD(in.mInputGain.mCurrentGain, p);
    m.SetDataBufferUWORD(in.mInputGain.mCrossfadeTime, p + 2);
    m.SetDataBufferUBYTE(BoolToUBYTE(in.mInputMute), p + 4);
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
      m.SetDataBufferUBYTE(BoolToUBYTE(in.mInputGroups[g]), p + 5 + VX_NET_DATA_SCALE(g));
    p += INPUT_BLOCK;
  }
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
    m.SetDataBufferSWORD(mGroupGains[g].mCurrentGain, p);
    m.SetDataBufferUWORD(mGroupGains[g].mCrossfadeTime, p + 2);
    m.SetDataBufferUBYTE(BoolToUBYTE(mGroupMutes[g]), p + 4);
    p += GROUP_BLOCK;
  }
  SendStatus(request);
}

void cMixer::RecallGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method) {
  if (value == gain.mTargetGain && value == gain.mCurrentGain) return;
  ApplyRecalledGain(gain, value, all, method);
}

void cMixer::SetStatus(const cVIDurMessage& message, bool all) {
  const UBYTE version = ReadStatusVersion(message);
  if (version == 0) return;
  const VX_NET_DATA_SCALE length = message.GetLength();
  if (version == 2 && length < 3) {
    ERR_TRACE("Mixer status of %u bytes has no counts", unsigned(length));
    return;
  }
  const int messageInputs = version == 2 ? message.GetDataBufferUBYTE(1) : MAX_INPUTS;
  const int messageZones = version == 2 ? message.GetDataBufferUBYTE(2) : MAX_ZONES;
  const VX_NET_DATA_SCALE start = version == 2 ? 3 : 1;
  const VX_NET_DATA_SCALE zoneBlock = VX_NET_DATA_SCALE(ZONE_BLOCK_HEAD + XPOINT_BLOCK * messageInputs);
  const VX_NET_DATA_SCALE expected = start + VX_NET_DATA_SCALE(messageZones) * zoneBlock +
                                     VX_NET_DATA_SCALE(INPUT_BLOCK * messageInputs + GROUP_BLOCK * NUMBER_OF_GROUPS);
  if (length < expected) {
    ERR_TRACE("Mixer status of %u bytes, its counts (%d inputs, %d zones) need %u", unsigned(length), messageInputs,
              messageZones, unsigned(expected));
    return;
  }

  const cUnitSceneSafesOrRecallFilter& filters = *mRecallFilters;
  const int inputs = std::min<int>(messageInputs, mInputs);
  const int zones = std::min<int>(messageZones, mZones);
  const int zonesInUse = mConfiguration.GetZonesInUse();
  const cVIDurMessage& s = message;

  // Zones and their crosspoints.
  for (int z = 0; z < zones; z += mConfiguration.IsZoneStereo(UBYTE(z)) ? 2 : 1) {
    VX_NET_DATA_SCALE p = start + VX_NET_DATA_SCALE(z) * zoneBlock;
    if (z >= zonesInUse) continue;
    const sMixSceneSafeRecallFilter& zf = filters.mZones[z];
    sOutputAttributes& out = mOutputAttributes[z];

    RecallTime(out.mZoneGain, s.GetDataBufferUWORD(p + 2), ZONE_TIME + z);
    if (all || !zf.mGain) RecallGain(out.mZoneGain, s.GetDataBufferSWORD(p), all, ZONE_GAIN + z);
    RecallFlag(out.mZoneMute, UBYTEToBool(s.GetDataBufferUBYTE(p + 4)), all || !zf.mMute, ZONE_MUTE + z);
    const UBYTE balance = s.GetDataBufferUBYTE(p + 5);
    if ((all || !zf.mBalance) && balance != out.mBalance) {
      SetOutputBalance(UBYTE(z), balance);
      InformUWORD(ZONE_BALANCE + z, balance);
    }
    if (all || !zf.mGroups) {
      for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
        RecallFlag(out.mZoneGroups[g], UBYTEToBool(s.GetDataBufferUBYTE(p + 6 + VX_NET_DATA_SCALE(g))), true,
                   ZONE_IN_GROUP + VX_NET_DATA_SCALE(32 * z + g));
    }

    for (int i = 0; i < inputs; i += mConfiguration.IsInputStereo(UBYTE(i)) ? 2 : 1) {
      const VX_NET_DATA_SCALE q = p + ZONE_BLOCK_HEAD + VX_NET_DATA_SCALE(XPOINT_BLOCK * i);
      const sInputSceneSafeRecallFilter& inf = filters.mInputs[i];
      sInputAttributes& in = mInputAttributes[i];
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(i, z));

      RecallTime(in.mSendGain[z], s.GetDataBufferUWORD(q + 2), SEND_TIME + k);
      if (all || !inf.mSendLevel[z]) RecallGain(in.mSendGain[z], s.GetDataBufferSWORD(q), all, SEND_LEVEL + k);
      RecallFlag(in.mSendMute[z], UBYTEToBool(s.GetDataBufferUBYTE(q + 4)), all || !inf.mSendMute[z], SEND_MUTE + k);
      RecallFlag(in.mSendOn[z], UBYTEToBool(s.GetDataBufferUBYTE(q + 5)), all || !inf.mSendOn[z], SEND_ON + k);
      if (all || !(inf.mGroups || zf.mGroups)) {
        bool groupsChanged = false;
        for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
          const UBYTE bits = s.GetDataBufferUBYTE(q + 6 + VX_NET_DATA_SCALE(g / 8));
          const bool member = (bits & (0x80 >> (g % 8))) != 0;
          if (member == in.mXpointGroups[z][g]) continue;
          in.mXpointGroups[z][g] = member;
          groupsChanged = true;
        }
        if (groupsChanged) InformXpointGroups(UBYTE(i), UBYTE(z));
      }
    }
  }

  // Inputs.
  VX_NET_DATA_SCALE base = start + VX_NET_DATA_SCALE(messageZones) * zoneBlock;
  for (int i = 0; i < inputs; i += mConfiguration.IsInputStereo(UBYTE(i)) ? 2 : 1) {
    const VX_NET_DATA_SCALE p = base + VX_NET_DATA_SCALE(INPUT_BLOCK * i);
    const sInputSceneSafeRecallFilter& inf = filters.mInputs[i];
    sInputAttributes& in = mInputAttributes[i];
    RecallTime(in.mInputGain, s.GetDataBufferUWORD(p + 2), INPUT_TIME + i);
    if (all || !inf.mGain) RecallGain(in.mInputGain, s.GetDataBufferSWORD(p), all, INPUT_GAIN + i);
    RecallFlag(in.mInputMute, UBYTEToBool(s.GetDataBufferUBYTE(p + 4)), all || !inf.mMute, INPUT_MUTE + i);
    if (all || !inf.mGroups) {
      for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
        RecallFlag(in.mInputGroups[g], UBYTEToBool(s.GetDataBufferUBYTE(p + 5 + VX_NET_DATA_SCALE(g))), true,
                   INPUT_IN_GROUP + VX_NET_DATA_SCALE(32 * i + g));
    }
  }

  // Groups.
  base += VX_NET_DATA_SCALE(INPUT_BLOCK * messageInputs);
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
    const VX_NET_DATA_SCALE p = base + VX_NET_DATA_SCALE(GROUP_BLOCK * g);
    const sGroupSceneSafeRecallFilter& gf = filters.mGroups[g];
    RecallTime(mGroupGains[g], s.GetDataBufferUWORD(p + 2), GROUP_TIME + g);
    if (all || !gf.mGain) RecallGain(mGroupGains[g], s.GetDataBufferSWORD(p), all, GROUP_GAIN + g);
    RecallFlag(mGroupMutes[g], UBYTEToBool(s.GetDataBufferUBYTE(p + 4)), all || !gf.mMute, GROUP_MUTE + g);
  }

  // Right members take their left members' values.
  for (int z = 0; z + 1 < mZones; z += 2) {
    if (!mConfiguration.IsZoneStereo(UBYTE(z))) continue;
    sOutputAttributes& l = mOutputAttributes[z];
    sOutputAttributes& r = mOutputAttributes[z + 1];
    r.mZoneGain = l.mZoneGain;
    r.mZoneMute = l.mZoneMute;
    std::memcpy(r.mZoneGroups, l.mZoneGroups, sizeof(r.mZoneGroups));
  }
  for (int i = 0; i + 1 < mInputs; i += 2) {
    if (!mConfiguration.IsInputStereo(UBYTE(i))) continue;
    sInputAttributes& l = mInputAttributes[i];
    sInputAttributes& r = mInputAttributes[i + 1];
    r.mInputGain = l.mInputGain;
    r.mInputMute = l.mInputMute;
    std::memcpy(r.mInputGroups, l.mInputGroups, sizeof(r.mInputGroups));
  }
  for (int i = 0; i < mInputs; ++i) {
    const bool rightInput = IsRightInput(UBYTE(i));
    for (int z = 0; z < mZones; ++z) {
      const bool rightZone = IsRightZone(UBYTE(z));
      if (!rightInput && !rightZone) continue;
      const sInputAttributes& l = mInputAttributes[rightInput ? i - 1 : i];
      const int lz = rightZone ? z - 1 : z;
      sInputAttributes& r = mInputAttributes[i];
      r.mSendGain[z] = l.mSendGain[lz];
      r.mSendMute[z] = l.mSendMute[lz];
      r.mSendOn[z] = l.mSendOn[lz];
      std::memcpy(r.mXpointGroups[z], l.mXpointGroups[lz], sizeof(r.mXpointGroups[z]));
    }
  }

  // Everything recomputed.
  if (mInputs == 0) {
    for (int z = 0; z < mZones; ++z) SetMixGain(UBYTE(z));
  }
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalInputMainGain(UBYTE(i));
    for (int z = 0; z < mZones; ++z) {
      if (i == 0) SetMixGain(UBYTE(z));
      CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
      CalculateAndSetGains(UBYTE(i), UBYTE(z));
    }
  }
  SyncMIDIStashes();
}

// ---------------------------------------------------------------- MIDI

void cMixer::SetUnitMIDIManager(cUnitMIDIManager* manager) {
  mMIDIManager = manager;
  SyncMIDIStashes();
}

void cMixer::SyncMIDIStashes() {
  if (!mMIDIManager) return;
  for (int i = 0; i < mInputs; ++i) {
    const sInputAttributes& in = mInputAttributes[i];
    mMIDIManager->SyncInputMainGain(UBYTE(i), GainToUWORD(in.mInputGain.mTargetGain));
    for (int z = 0; z < mZones; ++z) {
      if (i == 0) mMIDIManager->SyncZoneMainGain(UBYTE(z), GainToUWORD(mOutputAttributes[z].mZoneGain.mTargetGain));
      mMIDIManager->SyncInputSendGain(UBYTE(i), UBYTE(z), GainToUWORD(in.mSendGain[z].mTargetGain));
    }
  }
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    mMIDIManager->SyncGroupGain(UBYTE(g), GainToUWORD(mGroupGains[g].mTargetGain));
}

void cMixer::MIDIGetInputMute(UBYTE input) {
  if (mMIDIManager && input < mInputs) mMIDIManager->SendInputMute(input, mInputAttributes[input].mInputMute);
}

void cMixer::MIDIGetInputGain(UBYTE input) {
  if (mMIDIManager && input < mInputs)
    mMIDIManager->SendInputMainGain(input, GainToUWORD(mInputAttributes[input].mInputGain.mTargetGain));
}

void cMixer::MIDIGetOutputMute(UBYTE zone) {
  if (mMIDIManager && zone < mZones) mMIDIManager->SendZoneMute(zone, mOutputAttributes[zone].mZoneMute);
}

void cMixer::MIDIGetOutputGain(UBYTE zone) {
  if (mMIDIManager && zone < mZones)
    mMIDIManager->SendZoneMainGain(zone, GainToUWORD(mOutputAttributes[zone].mZoneGain.mTargetGain));
}

void cMixer::MIDIGetGroupMute(UBYTE group) {
  if (mMIDIManager && group < NUMBER_OF_GROUPS) mMIDIManager->SendGroupMute(group, mGroupMutes[group]);
}

void cMixer::MIDIGetGroupGain(UBYTE group) {
  if (mMIDIManager && group < NUMBER_OF_GROUPS)
    mMIDIManager->SendGroupGain(group, GainToUWORD(mGroupGains[group].mTargetGain));
}

void cMixer::MIDIGetInputSendMute(UBYTE input, UBYTE zone) {
  if (mMIDIManager && input < mInputs && zone < mZones)
    mMIDIManager->SendInputSendMute(input, zone, mInputAttributes[input].mSendMute[zone]);
}

void cMixer::MIDIGetInputSendGain(UBYTE input, UBYTE zone) {
  if (mMIDIManager && input < mInputs && zone < mZones)
    mMIDIManager->SendInputSendGain(input, zone, GainToUWORD(mInputAttributes[input].mSendGain[zone].mTargetGain));
}

void cMixer::MIDISetInputMainGain(UBYTE input, UWORD code) {
  if (input >= mInputs) return;
  if (IsRightInput(input)) --input;
  SetInputGain(input, UWORDToGain(code));
  InformUWORD(INPUT_GAIN + input, code);
}

void cMixer::MIDISetInputMainMute(UBYTE input, bool mute) {
  if (input >= mInputs) return;
  if (IsRightInput(input)) --input;
  SetInputMute(input, mute);
  InformUBYTE(INPUT_MUTE + input, BoolToUBYTE(mute));
}

void cMixer::MIDISetInputSendGain(UBYTE input, UBYTE zone, UWORD code) {
  if (input >= mInputs || zone >= mZones) return;
  if (IsRightInput(input)) --input;
  if (IsRightZone(zone)) --zone;
  SetMatrixGain(input, zone, UWORDToGain(code));
  InformUWORD(SEND_LEVEL + VX_NET_DATA_SCALE(Index(input, zone)), code);
}

void cMixer::MIDISetInputSendMute(UBYTE input, UBYTE zone, bool mute) {
  if (input >= mInputs || zone >= mZones) return;
  if (IsRightInput(input)) --input;
  if (IsRightZone(zone)) --zone;
  SetMatrixMute(input, zone, mute);
  InformUBYTE(SEND_MUTE + VX_NET_DATA_SCALE(Index(input, zone)), BoolToUBYTE(mute));
}

void cMixer::MIDISetOutputMainGain(UBYTE zone, UWORD code) {
  if (zone >= mZones) return;
  if (IsRightZone(zone)) --zone;
  SetOutputGain(zone, UWORDToGain(code));
  InformUWORD(ZONE_GAIN + zone, code);
}

void cMixer::MIDISetOutputMainMute(UBYTE zone, bool mute) {
  if (zone >= mZones) return;
  if (IsRightZone(zone)) --zone;
  SetOutputMute(zone, mute);
  InformUBYTE(ZONE_MUTE + zone, BoolToUBYTE(mute));
}

void cMixer::MIDISetGroupGain(UBYTE group, UWORD code) {
  if (group >= NUMBER_OF_GROUPS) return;
  SetGroupGain(group, UWORDToGain(code));
  InformUWORD(GROUP_GAIN + group, code);
}

void cMixer::MIDISetGroupMute(UBYTE group, bool mute) {
  if (group >= NUMBER_OF_GROUPS) return;
  SetGroupMute(group, mute);
  InformUBYTE(GROUP_MUTE + group, BoolToUBYTE(mute));
}

// ---------------------------------------------------------------- driver

cMixerDriver::cMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer, cFPGAMixProc* mixProcessor,
                           cMixerConfigurationBase& configuration, UBYTE inputs, UBYTE zones,
                           cMultiPriorityDuckerStandIn* ducker)
    : mFPGAMixer(mixer), mMixProcessor(mixProcessor) {
  mAudioObject = new cMixer(this, storage, configuration, inputs, zones, ducker);
}

cMixerDriver::~cMixerDriver() { DestroyAudioObject(); }

void cMixerDriver::SetMatrixGain(UBYTE input, UBYTE zone, GAIN gain) {
  if (mFPGAMixer)
    mFPGAMixer->SetInputMixCoefficient(input, zone, nMixerGain::MatrixCoefficient(gain), eInputMixSendSourceIndex(0));
}

void cMixerDriver::SetMixGain(UBYTE zone, GAIN gain, bool invert) {
  ULONG coefficient = 0;
  if (gain >= nMixerGain::MINIMUM_COEFFICIENT_GAIN) {
    coefficient = COEFF_LOOKUP.GetCoeffS3d24(gain, false) >> 2;
    if (invert) coefficient = 0u - coefficient;
  }
  if (mMixProcessor) mMixProcessor->SetMixDirectOutCoefficient(zone, coefficient);
}

void cMixerDriver::InputStereoChanged(UBYTE pair) {
  if (cMixer* mixer = GetMixer()) mixer->InputStereoChanged(pair);
}

void cMixerDriver::ZoneStereoChanged(UBYTE pair) {
  if (cMixer* mixer = GetMixer()) mixer->ZoneStereoChanged(pair);
}

void cMixerDriver::MixerConfigurationChanged() {
  if (cMixer* mixer = GetMixer()) mixer->MixerConfigurationChanged();
}

void cMixerDriver::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) {
  if (cMixer* mixer = GetMixer()) mixer->SetRecallFilters(filters);
}

void cMixerDriver::ZoneIsCombined(bool combined, UBYTE zone) {
  if (cMixer* mixer = GetMixer()) mixer->ZoneIsCombined(combined, zone);
}
