/*
 * Turns input, send, zone and group faders, with their mutes and group memberships, into
 * crosspoint coefficients and zone output coefficients. Gains build up in stages: input and send
 * totals are cached first, CalculateGain joins them with the flags and stereo rules, and
 * SetRawGain passes on what changed. Zone outputs take a separate path through SetMixGain.
 * Parameter sets, MIDI, ramps, recalls and stereo changes all edit the same stored attributes and
 * must then refresh the stages they touch, in that order. Right members of stereo pairs hold
 * copies of the left ones, and recall filters must be set before a status is applied.
 */
#include "Mixer.h"

#include <algorithm>
#include <cstring>

#include "UnitSceneSafesOrRecallFilter.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "MIDI/UnitMIDIOutput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerGainMaths.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "Trace.h"

namespace {

using nMixerGain::IsOff;
using nMixerGain::Limit;

// Status block sizes.
const int ZONE_BLOCK_HEAD = 38;
// Sizes in bytes. A crosspoint is level 2, time 2, mute 1, on 1 and 32 group bits in 4, which
// makes 10. An input is 2 + 2 + 1 + 32 group bytes, and a zone has one more for balance. Layout
// and GetStatusLength both depend on these, so they must change with the records.
const int XPOINT_BLOCK = 10;
const int INPUT_BLOCK = 37;
const int GROUP_BLOCK = 5;

const cParameterTable TABLE(nMixerRows::MIXER_ROWS.data(), nMixerRows::MIXER_ROWS.size());

}  // namespace

// Version 2: [version, inputs, zones], per zone [gain, time, mute, balance, 32 group bytes]
// followed by its crosspoints [level, time, mute, on, 32 group bits], per input [gain,
// time, mute, 32 group bytes], per group [gain, time, mute]. Version 1 has no counts and is
// 64 x 64. Records beyond MAX_INPUTS inputs or MAX_ZONES zones are skipped.
struct cMixer::sStatus {
  // Group membership is one byte per group here and for inputs, but packed bits for crosspoints,
  // as the status format has it.
  struct sZone {
    nMixer::sFaderRecord mFader;
    UBYTE mBalance;
    UBYTE mGroups[NUMBER_OF_GROUPS];
  };
  struct sXpoint {
    nMixer::sSendRecord mSend;
    bool mGroups[NUMBER_OF_GROUPS];
  };
  struct sInput {
    nMixer::sFaderRecord mFader;
    UBYTE mGroups[NUMBER_OF_GROUPS];
  };
  UBYTE mVersion;
  UBYTE mInputs;
  UBYTE mZones;
  sZone mZone[MAX_ZONES];
  // Indexed zone first, in the order of the status block, whereas the live attributes are indexed
  // input first.
  sXpoint mXpoint[MAX_ZONES][MAX_INPUTS];
  sInput mInput[MAX_INPUTS];
  nMixer::sFaderRecord mGroup[NUMBER_OF_GROUPS];
};

// ---------------------------------------------------------------- attributes

void cMixer::sInputAttributes::Reset() {
  // Inputs start fully closed: fader and sends off, sends not on and no group membership, so
  // nothing passes until it is opened deliberately.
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
  // Balance gains of 0 go with the centre position and add nothing to a stereo zone's output.
  mLeftBalanceGain = 0;
  mRightBalanceGain = 0;
  mBalance = cPanLookup::CENTRE;
}

// ---------------------------------------------------------------- construction

cMixer::cMixer(cMixerDriver* driver, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
               UBYTE inputs, UBYTE zones, cMultiPriorityDucker* ducker)
    : cMixerNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, TABLE, configuration),
      mDriver(driver),
      mInputs(std::min<UBYTE>(inputs, MAX_INPUTS)),
      mZones(std::min<UBYTE>(zones, MAX_ZONES)),
      mMIDIManager(nullptr),
      mDucker(ducker),
      mStatus(new sStatus) {
  // The sentinels enclose the stored block, so the order of the allocations is its layout. The
  // attribute structs are laid directly over storage: swapping fields of equal size would misread
  // kept values while both sentinels still match.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mInputAttributes = reinterpret_cast<sInputAttributes*>(storage.AllocateBBSRAM(mInputs * sizeof(sInputAttributes)));
  mOutputAttributes =
      reinterpret_cast<sOutputAttributes*>(storage.AllocateBBSRAM(mZones * sizeof(sOutputAttributes)));
  mGroupGains = reinterpret_cast<sGainXFade*>(storage.AllocateBBSRAM(NUMBER_OF_GROUPS * sizeof(sGainXFade)));
  mGroupMutes = reinterpret_cast<bool*>(storage.AllocateBBSRAM(NUMBER_OF_GROUPS));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    for (int i = 0; i < mInputs; ++i) mInputAttributes[i].Reset();
    for (int z = 0; z < mZones; ++z) mOutputAttributes[z].Reset();
    // Group faders default to 0 rather than off, because they are added to the gains of their
    // members and 0 leaves those unchanged.
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
      mGroupGains[g] = sGainXFade{0, 0, 0, 0};
      mGroupMutes[g] = false;
    }
  });

  // These caches are not stored. Filling them with GAIN_OFF gives the comparisons below a known
  // start, and combining has to be announced again after each start.
  for (int z = 0; z < MAX_ZONES; ++z) {
    mCombined[z] = false;
    mTotalZoneGain[z] = GAIN_OFF;
  }
  for (int k = 0; k < MAX_INPUTS * MAX_ZONES; ++k) {
    mXpointGain[k] = GAIN_OFF;
    mTotalSendGain[k] = GAIN_OFF;
  }
  for (int i = 0; i < MAX_INPUTS; ++i) mTotalInputGain[i] = GAIN_OFF;

  // CalculateGain reads the cached input and send totals, so both must be computed before the
  // crosspoint.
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
  // True just when input + 1 exists, so callers may index the partner without a check of their
  // own. With 9 inputs, input 8 is never a left input, whatever the configuration says.
  return (input & 1) == 0 && input + 1 < mInputs && mConfiguration.IsInputStereo(input);
}
bool cMixer::IsRightInput(UBYTE input) const { return (input & 1) != 0 && mConfiguration.IsInputStereo(input); }

// Lists the addressed crosspoint and its stereo partners. The arrays hold 4 because a stereo input
// into a stereo zone is the largest block.
int cMixer::BlockMembers(UBYTE input, UBYTE zone, UBYTE inputs[4], UBYTE zones[4]) const {
  return nMixer::BlockMembers(input, zone, IsLeftInput(input), IsLeftZone(zone), inputs, zones);
}

// ---------------------------------------------------------------- gains

bool cMixer::IsInputChannelMutedByGroup(UBYTE input) const {
  // One muted group is enough: membership in other, unmuted groups does not open the channel
  // again.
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

// Adds the gains of the input's groups to its fader: a fader at -600 in groups at -300 and 100
// totals -800. Mute, a fader at off or a muted group gives GAIN_OFF. This refreshes the cached
// total and its report alone, so the caller must recalculate the crosspoints afterwards.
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

// The send's own mute and on flag are left out of this total and applied in CalculateGain.
// Toggling them therefore needs no new total, while a change of level, group or ducker depth does.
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

// The zone's own mute and balance are not part of the reported total; SetMixGain applies them
// afterwards.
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

// Joins the cached totals with the flags and the stereo rules. Zones not in use and combined zones
// get nothing from the inputs here. A mono input reaches both sides of a stereo zone at the full
// sum, while a stereo input into a mono zone is lowered on both sides.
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
    // Off is tested before the reduction, since subtracting from an off value would give something
    // other than GAIN_OFF. The reduction is taken from the raw sum and limited once, at the end.
    if (sum.IsOff() || sum.Result() == GAIN_OFF) return GAIN_OFF;
    return Limit(sum.Raw() - nMixerGain::STEREO_TO_MONO_GAIN);
  }
  return sum.Result();
}

void cMixer::CalculateAndSetGains(UBYTE input, UBYTE zone) {
  SetRawGain(input, zone, CalculateGain(input, zone), true);
}

// Writes and reports just a changed gain, so whole-matrix passes stay cheap. With inform false the
// caller takes care of the report.
void cMixer::SetRawGain(UBYTE input, UBYTE zone, GAIN gain, bool inform) {
  const int k = Index(input, zone);
  if (gain == mXpointGain[k]) return;
  mXpointGain[k] = gain;
  if (mDriver) mDriver->SetMatrixGain(input, zone, gain);
  if (inform) InformGain(XPOINT_GAIN + VX_NET_DATA_SCALE(k), gain);
}

// Refreshes the zone's total itself, so callers need just change the attributes first. Unlike
// SetRawGain it compares nothing and writes to the driver on each call.
void cMixer::SetMixGain(UBYTE zone) {
  CalculateTotalOutputMainGain(zone);
  const sOutputAttributes& out = mOutputAttributes[zone];
  GAIN value = out.mZoneMute ? GAIN_OFF : mTotalZoneGain[zone];
  // Balance counts for stereo zones alone: an even zone uses its left gain, an odd one its right
  // gain. An off value skips this, so balance cannot lift it from off.
  if (mConfiguration.IsZoneStereo(zone) && !IsOff(value)) {
    nMixerGain::cSum sum;
    sum.Add(value);
    sum.Add((zone & 1) == 0 ? out.mLeftBalanceGain : out.mRightBalanceGain);
    value = sum.Result();
  }
  if (mDriver) mDriver->SetMixGain(zone, value, out.mPolarity);
}

// Needed when a change can reach any channel, such as a group fader or the number of zones in use.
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

// Both totals of a pair are ready before any crosspoint is computed. Send totals do not depend on
// the input fader, so they are not recalculated.
void cMixer::RecalculateInputs(UBYTE input) {
  const bool pair = IsLeftInput(input);
  CalculateTotalInputMainGain(input);
  if (pair) CalculateTotalInputMainGain(UBYTE(input + 1));
  for (int z = 0; z < mZones; ++z) {
    CalculateAndSetGains(input, UBYTE(z));
    if (pair) CalculateAndSetGains(UBYTE(input + 1), UBYTE(z));
  }
}

// Refreshes one zone's sends, whose totals include the ducker depth. The input totals are taken
// from the cache.
void cMixer::CalculateZoneXpointGains(UBYTE zone) {
  if (zone >= mZones) return;
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalMatrixMainGain(UBYTE(i), zone);
    CalculateAndSetGains(UBYTE(i), zone);
  }
}

// ---------------------------------------------------------------- setters

void cMixer::SetMatrixGain(UBYTE input, UBYTE zone, GAIN gain) {
  // A stereo input into a stereo zone writes four sends. The two that cross sides also store the
  // level, though CalculateGain holds them off, so all copies agree if a pair is later split.
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  for (int k = 0; k < count; ++k) {
    // False sets the level without a crossfade; a filtered recall is what may start a ramp.
    mInputAttributes[inputs[k]].mSendGain[zones[k]].SetGain(gain, false);
    CalculateTotalMatrixMainGain(inputs[k], zones[k]);
    CalculateAndSetGains(inputs[k], zones[k]);
  }
}

void cMixer::SetMatrixTime(UBYTE input, UBYTE zone, UWORD time) {
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  // The time affects later ramps alone, so no gain is recalculated.
  for (int k = 0; k < count; ++k) mInputAttributes[inputs[k]].mSendGain[zones[k]].mCrossfadeTime = time;
}

void cMixer::SetMatrixMute(UBYTE input, UBYTE zone, bool mute) {
  UBYTE inputs[4], zones[4];
  const int count = BlockMembers(input, zone, inputs, zones);
  for (int k = 0; k < count; ++k) {
    mInputAttributes[inputs[k]].mSendMute[zones[k]] = mute;
    // The send total ignores the mute, so the crosspoint alone has to be recalculated.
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
  // Both members are set before RecalculateInputs, which refreshes the pair in one call.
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
  // Membership changes the input's total through the group's fader and also through its mute.
  mInputAttributes[input].mInputGroups[group] = member;
  if (IsLeftInput(input)) mInputAttributes[input + 1].mInputGroups[group] = member;
  RecalculateInputs(input);
}

void cMixer::SetOutputGain(UBYTE zone, GAIN gain) {
  mOutputAttributes[zone].mZoneGain.SetGain(gain, false);
  // SetMixGain handles a single zone, so the right partner needs its own call after its attributes
  // have changed.
  SetMixGain(zone);
  if (IsLeftZone(zone)) {
    mOutputAttributes[zone + 1].mZoneGain.SetGain(gain, false);
    SetMixGain(UBYTE(zone + 1));
  }
}

void cMixer::SetOutputPolarity(UBYTE zone, bool polarity) {
  // Polarity takes no part in the gain sum. SetMixGain hands it to the driver, which negates the
  // coefficient.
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
  // A pair's balance is held by its left zone, so a request for the right one changes nothing.
  if (IsRightZone(zone)) return;
  const bool next = zone + 1 < mZones;
  sOutputAttributes& out = mOutputAttributes[zone];
  out.mBalance = position;
  // The left gain is kept in this zone and the right gain in the next one, which is where
  // SetMixGain looks for them. The next zone is written even if the pair is mono: its balance gain
  // is then ignored, and it counts once the pair is stereo.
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
  // Any input, send or zone may belong to the group, so everything is recalculated; crosspoints
  // whose gain stays the same are not written again.
  RecalculateEverything();
}

void cMixer::SetGroupMute(UBYTE group, bool mute) {
  mGroupMutes[group] = mute;
  RecalculateEverything();
}

// Takes one flag byte for each group, so flags must point to NUMBER_OF_GROUPS bytes. Comparison is
// with the addressed crosspoint alone, which relies on its stereo partners holding the same
// membership.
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
  // Run after the loop, because each total depends on the complete set of groups.
  auto recalculate = [this](int i, int z) {
    CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
    CalculateAndSetGains(UBYTE(i), UBYTE(z));
  };
  recalculate(input, zone);
  if (nextInput) recalculate(input + 1, zone);
  if (nextZone) recalculate(input, zone + 1);
  if (nextInput && nextZone) recalculate(input + 1, zone + 1);
}

// Splits a flat index and returns membership as a mask with bit g for group g. With 64 zones,
// index 130 is input 2, zone 2, and membership in groups 0 and 3 gives 0x9. An index outside the
// mixer gives 0, the same as no membership.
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
  // The ducker adapts first, because the send totals below read its depths.
  if (mDucker) mDucker->InputStereoChanged(pair);
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= mInputs) return;
  // On becoming stereo the right input takes over the left one's settings. On becoming mono
  // nothing is copied, so it carries on with the values it shared. The loop covers MAX_ZONES, the
  // full size of the arrays, not just the zones present.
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
  // The left input's own settings have not changed, so its total still holds. Crosspoints of both
  // members are recalculated because the stereo state enters CalculateGain.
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
  // The right zone takes the left one's fader, mute and groups, and each input's send to the right
  // zone becomes a copy of its send to the left.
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
  // Runs for either direction of the change, because the stereo state alters the crosspoint gains
  // even where the stored sends stay the same.
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(left));
    CalculateAndSetGains(UBYTE(i), UBYTE(left));
    CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(right));
    CalculateAndSetGains(UBYTE(i), UBYTE(right));
  }
}

// The number of zones in use may have moved, and crosspoints into zones beyond it have to go off.
void cMixer::MixerConfigurationChanged() { RecalculateEverything(); }

// Combining closes the zone's input crosspoints without touching the stored sends, so releasing
// the zone brings them back as they were. Totals are unaffected, and a left zone takes its right
// partner along.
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
  // Held by pointer, so the filters must outlive their use here. The ducker gets the zone filters
  // and its own part from the same set.
  mRecallFilters = &filters;
  if (mDucker) mDucker->SetRecallFilters(filters.mZones, filters.mOther.mDucker);
}

// ---------------------------------------------------------------- ramps

void cMixer::ActionTick() {
  if (!IsRampTickDue()) return;
  bool ramped = false;

  for (int i = 0; i < mInputs; ++i) {
    sInputAttributes& in = mInputAttributes[i];
    // Remembers that this input's total moved, so that crosspoints whose own send is not ramping
    // are refreshed as well. Where both ramp in the same tick, the crosspoint is computed once,
    // with both new values.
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
        // The total must follow the new level before CalculateAndSetGains reads it.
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

  // Steps all group faders first and then recalculates once, however many of them are ramping.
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
  // Cleared by the first pass in which nothing was left to ramp.
  mRampActive = ramped ? 1 : 0;
}

// ---------------------------------------------------------------- informs

void cMixer::InformXpointGroups(UBYTE input, UBYTE zone) {
  UBYTE groups[NUMBER_OF_GROUPS];
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) groups[g] = BoolToUBYTE(mInputAttributes[input].mXpointGroups[zone][g]);
  InformOwnBytes(XPOINT_GROUPS + VX_NET_DATA_SCALE(Index(input, zone)), groups, NUMBER_OF_GROUPS);
}

// ---------------------------------------------------------------- parameters

int cMixer::DimensionSize(UBYTE dimension) const { return dimension == nMixer::DIMENSION_INPUT ? mInputs : mZones; }

void cMixer::ReportOutOfRange(const cVIDurMessage& message) const {
  ERR_TRACE("Mixer parameter 0x%X out of range for %d inputs and %d zones", message.mMethod, int(mInputs),
            int(mZones));
}

cParameterObject::eSetResult cMixer::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                  cVIDurMessage& message, eParameterOrigin origin) {
  const UBYTE a = UBYTE(parameter.mFirst);
  const UBYTE b = UBYTE(parameter.mSecond);
  const VX_NET_DATA_SCALE payload = parameter.mRow->mPayload;
  // The payload size decides which form of the value is read, so a flag is never read as a word or
  // a word as a flag.
  const UWORD word = payload >= 2 ? value.Word() : 0;
  const bool flag = payload == 1 ? UBYTEToBool(value.Byte()) : false;
  // Worked out for every kind but meaningful just for crosspoint kinds, where the first index is
  // an input and the second a zone.
  const bool sendIgnored = IsRightInput(a) || IsRightZone(b);
  // MIDI hears of the changes that do not come from it.
  cUnitMIDIOutput* midi = origin == PARAMETER_FROM_MIDI ? nullptr : mMIDIManager;
  // The right member of a stereo pair takes nothing of its own: passed on all the same,
  // and its sender hears the value the member holds.
  bool refused = false;

  switch (parameter.Kind()) {
    case nMixer::KIND_XPOINT:
      // Writes the crosspoint directly without storing it as a setting, so it lasts until the next
      // recalculation finds a different gain. The report is left to the PARAMETER_INFORM result.
      SetRawGain(a, b, UWORDToGain(word), false);
      break;
    case nMixer::KIND_LEVEL:
      // The assignment inside the condition is intended: it records the refusal for the return
      // value and tests it at once.
      if ((refused = sendIgnored)) break;
      SetMatrixGain(a, b, UWORDToGain(word));
      if (midi) midi->SendInputSendGain(a, b, word);
      break;
    case nMixer::KIND_TIME:
      if (!(refused = sendIgnored)) SetMatrixTime(a, b, word);
      break;
    case nMixer::KIND_MUTE:
      if ((refused = sendIgnored)) break;
      SetMatrixMute(a, b, flag);
      if (midi) midi->SendInputSendMute(a, b, flag);
      break;
    case nMixer::KIND_ON:
      if (!(refused = sendIgnored)) SetMatrixOn(a, b, flag);
      break;
    case K_INPUT_GAIN:
      if (!(refused = IsRightInput(a))) SetInputGain(a, UWORDToGain(word));
      // Passed on even when addressed to a right input.
      if (midi) midi->SendInputMainGain(a, word);
      break;
    case K_INPUT_TIME:
      SetInputTime(a, word);
      break;
    case K_INPUT_MUTE:
      if ((refused = IsRightInput(a))) break;
      SetInputMute(a, flag);
      if (midi) midi->SendInputMute(a, flag);
      break;
    case K_ZONE_GAIN:
      if ((refused = IsRightZone(a))) break;
      SetOutputGain(a, UWORDToGain(word));
      // MIDI hears of zone gains just for zones in use, although the gain itself is stored for the
      // others too.
      if (midi && a < mConfiguration.GetZonesInUse()) midi->SendZoneMainGain(a, word);
      break;
    case K_ZONE_POLARITY:
      if (!(refused = IsRightZone(a))) SetOutputPolarity(a, flag);
      break;
    case K_ZONE_TIME:
      if (!(refused = IsRightZone(a))) SetOutputTime(a, word);
      break;
    case K_ZONE_MUTE:
      if ((refused = IsRightZone(a))) break;
      SetOutputMute(a, flag);
      if (midi) midi->SendZoneMute(a, flag);
      break;
    case K_ZONE_BALANCE:
      SetOutputBalance(a, UBYTE(word & 0xFF));
      break;
    case K_GROUP_GAIN:
      SetGroupGain(a, UWORDToGain(word));
      if (midi) midi->SendGroupGain(a, word);
      break;
    case K_GROUP_TIME:
      // Groups have no stereo partners, and a time changes no present gain.
      mGroupGains[a].mCrossfadeTime = word;
      break;
    case K_GROUP_MUTE:
      SetGroupMute(a, flag);
      if (midi) midi->SendGroupMute(a, flag);
      break;
    case K_INPUT_IN_GROUP:
      if (!(refused = IsRightInput(a))) SetInputGroup(a, b, flag);
      break;
    case K_ZONE_IN_GROUP:
      if (!(refused = IsRightZone(a))) SetOutputGroup(a, b, flag);
      break;
    case K_XPOINT_GROUPS:
      SetMatrixGroupAssign(a, b, value.Bytes());
      break;
  }
  // A refused value is still passed on, while an accepted one is reported as the new value.
  return refused ? PassOnAndRefuse(message) : PARAMETER_INFORM;
}

// Finds the fader behind a level parameter and gives null for any other kind. GetParameter and
// GetParameterFor share it, reading the current and the target gain respectively.
const sGainXFade* cMixer::FadedGain(const sParameter& parameter) const {
  const int a = parameter.mFirst;
  switch (parameter.Kind()) {
    case nMixer::KIND_LEVEL: return &mInputAttributes[a].mSendGain[parameter.mSecond];
    case K_INPUT_GAIN: return &mInputAttributes[a].mInputGain;
    case K_ZONE_GAIN: return &mOutputAttributes[a].mZoneGain;
    case K_GROUP_GAIN: return &mGroupGains[a];
    default: return nullptr;
  }
}

bool cMixer::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int a = parameter.mFirst;
  const int b = parameter.mSecond;
  auto word = [&value](UWORD v) { nParameterValue::SetUWORD(value, v); };
  auto flag = [&value](bool v) { nParameterValue::SetFlag(value, v); };
  // The crosspoint kinds are numbered below SEND_KINDS and answered here, so a send level never
  // gets as far as FadedGain in this method.
  if (parameter.Kind() < nMixer::SEND_KINDS) {
    const sInputAttributes& in = mInputAttributes[a];
    GetSendValue(parameter.Kind(), mXpointGain[Index(a, b)], in.mSendGain[b], in.mSendMute[b], in.mSendOn[b], value);
    return true;
  }
  if (const sGainXFade* gain = FadedGain(parameter)) {
    word(GainToUWORD(gain->mCurrentGain));
    return true;
  }
  switch (parameter.Kind()) {
    case K_TOTAL_SEND: word(GainToUWORD(mTotalSendGain[Index(a, b)])); return true;
    case K_INPUT_TIME: word(mInputAttributes[a].mInputGain.mCrossfadeTime); return true;
    case K_INPUT_MUTE: flag(mInputAttributes[a].mInputMute); return true;
    case K_TOTAL_INPUT: word(GainToUWORD(mTotalInputGain[a])); return true;
    case K_ZONE_POLARITY: flag(mOutputAttributes[a].mPolarity); return true;
    case K_ZONE_TIME: word(mOutputAttributes[a].mZoneGain.mCrossfadeTime); return true;
    case K_ZONE_MUTE: flag(mOutputAttributes[a].mZoneMute); return true;
    case K_TOTAL_ZONE: word(GainToUWORD(mTotalZoneGain[a])); return true;
    case K_ZONE_BALANCE: word(mOutputAttributes[a].mBalance); return true;
    case K_GROUP_TIME: word(mGroupGains[a].mCrossfadeTime); return true;
    case K_GROUP_MUTE: flag(mGroupMutes[a]); return true;
    case K_INPUT_IN_GROUP: flag(mInputAttributes[a].mInputGroups[b]); return true;
    case K_ZONE_IN_GROUP: flag(mOutputAttributes[a].mZoneGroups[b]); return true;
    case K_XPOINT_GROUPS:
      // The length is set first, then one byte for each group.
      value.SetLength(NUMBER_OF_GROUPS);
      for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
        value.SetDataBufferUBYTE(BoolToUBYTE(mInputAttributes[a].mXpointGroups[b][g]), VX_NET_DATA_SCALE(g));
      return true;
    default:
      return false;
  }
}

// During a ramp from -2000 to 0, a MIDI reader gets 0 from the start while others get the level
// reached so far. Parameters without a fader read the same for both.
bool cMixer::GetParameterFor(const sParameter& parameter, cVIDurMessage& value, eParameterOrigin origin) const {
  const sGainXFade* gain = origin == PARAMETER_FROM_MIDI ? FadedGain(parameter) : nullptr;
  if (!gain) return GetParameter(parameter, value);
  nParameterValue::SetUWORD(value, GainToUWORD(gain->mTargetGain));
  return true;
}

// ---------------------------------------------------------------- status

void cMixer::Layout(cStatusCodec& codec, sStatus& s) {
  // An unaccepted version stops the walk before any count or record is taken.
  if (!codec.Version(s.mVersion, {1, STATUS_VERSION}, nMixer::STATUS_VERSION_MISMATCH)) return;
  // Version 1 carries no counts, so they are filled in for the common code below.
  if (s.mVersion == 1) {
    s.mInputs = MAX_INPUTS;
    s.mZones = MAX_ZONES;
  } else {
    codec.Byte(s.mInputs);
    codec.Byte(s.mZones);
  }
  // Counts above the array sizes are walked but not stored. With 80 inputs and room for 64, 16 are
  // skipped: 160 bytes after the crosspoints of each stored zone and 592 after the input records.
  // Without this padding the records that follow would be read from the wrong place.
  const int inputs = std::min<int>(s.mInputs, MAX_INPUTS);
  const VX_NET_DATA_SCALE skippedInputs = VX_NET_DATA_SCALE(s.mInputs - inputs);
  for (int z = 0; z < s.mZones; ++z) {
    if (z >= MAX_ZONES) {
      // The whole zone is passed over here, so its padding counts all inputs of the status, not
      // just the skipped ones.
      codec.Pad(ZONE_BLOCK_HEAD + XPOINT_BLOCK * VX_NET_DATA_SCALE(s.mInputs));
      continue;
    }
    sStatus::sZone& zone = s.mZone[z];
    nMixer::Layout(codec, zone.mFader);
    codec.Byte(zone.mBalance);
    codec.Raw(zone.mGroups, NUMBER_OF_GROUPS);
    for (int i = 0; i < inputs; ++i) {
      nMixer::Layout(codec, s.mXpoint[z][i].mSend);
      codec.Bits(s.mXpoint[z][i].mGroups, NUMBER_OF_GROUPS);
    }
    codec.Pad(XPOINT_BLOCK * skippedInputs);
  }
  for (int i = 0; i < inputs; ++i) {
    nMixer::Layout(codec, s.mInput[i].mFader);
    codec.Raw(s.mInput[i].mGroups, NUMBER_OF_GROUPS);
  }
  codec.Pad(INPUT_BLOCK * skippedInputs);
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) nMixer::Layout(codec, s.mGroup[g]);
}

void cMixer::StatusLayout(cStatusCodec& codec) { Layout(codec, *mStatus); }

VX_NET_DATA_SCALE cMixer::GetStatusLength() const {
  // The 3 is version, input count and zone count. For 8 inputs and 4 zones this gives 3 + 4 * (38
  // + 80) + 296 + 160 = 931 bytes. It must agree with what Layout walks for the present version.
  return VX_NET_DATA_SCALE(3 + mZones * (ZONE_BLOCK_HEAD + XPOINT_BLOCK * mInputs) + INPUT_BLOCK * mInputs +
                           GROUP_BLOCK * NUMBER_OF_GROUPS);
}

void cMixer::FillStatus() {
  sStatus& s = *mStatus;
  s.mVersion = STATUS_VERSION;
  s.mInputs = mInputs;
  s.mZones = mZones;
  // A zone not in use is given out with its gain at off, while its time, mute, balance and groups
  // are the stored ones.
  const int zonesInUse = mConfiguration.GetZonesInUse();
  for (int z = 0; z < mZones; ++z) {
    const sOutputAttributes& out = mOutputAttributes[z];
    sStatus::sZone& zone = s.mZone[z];
    zone.mFader = nMixer::FaderRecord(z < zonesInUse ? out.mZoneGain.mCurrentGain : GAIN_OFF, out.mZoneGain,
                                      out.mZoneMute);
    zone.mBalance = out.mBalance;
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g) zone.mGroups[g] = BoolToUBYTE(out.mZoneGroups[g]);
    for (int i = 0; i < mInputs; ++i) {
      const sInputAttributes& in = mInputAttributes[i];
      s.mXpoint[z][i].mSend = nMixer::SendRecord(in.mSendGain[z], in.mSendMute[z], in.mSendOn[z]);
      std::memcpy(s.mXpoint[z][i].mGroups, in.mXpointGroups[z], sizeof(in.mXpointGroups[z]));
    }
  }
  for (int i = 0; i < mInputs; ++i) {
    const sInputAttributes& in = mInputAttributes[i];
    s.mInput[i].mFader = nMixer::FaderRecord(in.mInputGain.mCurrentGain, in.mInputGain, in.mInputMute);
    for (int g = 0; g < NUMBER_OF_GROUPS; ++g) s.mInput[i].mGroups[g] = BoolToUBYTE(in.mInputGroups[g]);
  }
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
    s.mGroup[g] = nMixer::FaderRecord(mGroupGains[g].mCurrentGain, mGroupGains[g], mGroupMutes[g]);
}

// Both gains have to match before the recall is skipped. A fader still at 0 but about to ramp to
// -1000 is not settled at 0, so recalling 0 must still act on it.
void cMixer::RecallGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method) {
  if (value == gain.mTargetGain && value == gain.mCurrentGain) return;
  ApplyRecalledGain(gain, value, all, method);
}

void cMixer::RecallFader(const nMixer::sFaderRecord& record, sGainXFade& gain, bool& mute, const sFaderMethods& methods,
                         bool gainRecallable, bool muteRecallable, bool all) {
  // The time is recalled first, so a ramp started by the gain can use the new time. It has no
  // filter flag and is recalled whenever the fader's record is.
  RecallTime(gain, record.mTime, methods.mTime);
  if (gainRecallable) RecallGain(gain, record.mGain, all, methods.mGain);
  RecallFlag(mute, UBYTEToBool(record.mMute), muteRecallable, methods.mMute);
}

// Works in passes: recall into left and mono members, copy to the right members, recalculate, then
// sync MIDI. Filter flags protect a setting when set, and all overrides them. The filters are
// dereferenced in either case, so SetRecallFilters must have been called. Sizes are cut to the
// smaller of the status and this mixer.
void cMixer::ApplyStatus(bool all) {
  const sStatus& s = *mStatus;
  const cUnitSceneSafesOrRecallFilter& filters = *mRecallFilters;
  const int inputs = std::min<int>(s.mInputs, mInputs);
  const int zones = std::min<int>(s.mZones, mZones);
  const int zonesInUse = mConfiguration.GetZonesInUse();

  // Zones and their crosspoints.
  for (int z = 0; z < zones; z += mConfiguration.IsZoneStereo(UBYTE(z)) ? 2 : 1) {
    // Zones not in use keep their stored settings and their sends, whatever the status holds for
    // them.
    if (z >= zonesInUse) continue;
    const sMixSceneSafeRecallFilter& zf = filters.mZones[z];
    const sStatus::sZone& zone = s.mZone[z];
    sOutputAttributes& out = mOutputAttributes[z];

    RecallFader(zone.mFader, out.mZoneGain, out.mZoneMute, {ZONE_GAIN + z, ZONE_TIME + z, ZONE_MUTE + z},
                all || !zf.mGain, all || !zf.mMute, all);
    if ((all || !zf.mBalance) && zone.mBalance != out.mBalance) {
      // Updates the gains of both members at once, which is why the pair pass below does not copy
      // balance. The setter makes no report, so it follows here.
      SetOutputBalance(UBYTE(z), zone.mBalance);
      InformOwnUWORD(ZONE_BALANCE + z, zone.mBalance);
    }
    if (all || !zf.mGroups) {
      for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
        RecallFlag(out.mZoneGroups[g], UBYTEToBool(zone.mGroups[g]), true,
                   ZONE_IN_GROUP + VX_NET_DATA_SCALE(32 * z + g));
    }

    for (int i = 0; i < inputs; i += mConfiguration.IsInputStereo(UBYTE(i)) ? 2 : 1) {
      const sStatus::sXpoint& xpoint = s.mXpoint[z][i];
      const sInputSceneSafeRecallFilter& inf = filters.mInputs[i];
      sInputAttributes& in = mInputAttributes[i];
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(i, z));

      RecallFader(xpoint.mSend.mFader, in.mSendGain[z], in.mSendMute[z], {SEND_LEVEL + k, SEND_TIME + k, SEND_MUTE + k},
                  all || !inf.mSendLevel[z], all || !inf.mSendMute[z], all);
      RecallFlag(in.mSendOn[z], UBYTEToBool(xpoint.mSend.mOn), all || !inf.mSendOn[z], SEND_ON + k);
      // Crosspoint groups are kept if either the input or the zone protects its groups, whereas
      // level, mute and on look at the input's filter alone.
      if (all || !(inf.mGroups || zf.mGroups)) {
        // Compared as a whole, so one differing group gives a single report of all memberships,
        // and an equal set gives none.
        if (std::memcmp(in.mXpointGroups[z], xpoint.mGroups, sizeof(xpoint.mGroups)) != 0) {
          std::memcpy(in.mXpointGroups[z], xpoint.mGroups, sizeof(xpoint.mGroups));
          InformXpointGroups(UBYTE(i), UBYTE(z));
        }
      }
    }
  }

  // Inputs.
  for (int i = 0; i < inputs; i += mConfiguration.IsInputStereo(UBYTE(i)) ? 2 : 1) {
    const sStatus::sInput& input = s.mInput[i];
    const sInputSceneSafeRecallFilter& inf = filters.mInputs[i];
    sInputAttributes& in = mInputAttributes[i];
    RecallFader(input.mFader, in.mInputGain, in.mInputMute, {INPUT_GAIN + i, INPUT_TIME + i, INPUT_MUTE + i},
                all || !inf.mGain, all || !inf.mMute, all);
    if (all || !inf.mGroups) {
      for (int g = 0; g < NUMBER_OF_GROUPS; ++g)
        RecallFlag(in.mInputGroups[g], UBYTEToBool(input.mGroups[g]), true,
                   INPUT_IN_GROUP + VX_NET_DATA_SCALE(32 * i + g));
    }
  }

  // Groups.
  for (int g = 0; g < NUMBER_OF_GROUPS; ++g) {
    const sGroupSceneSafeRecallFilter& gf = filters.mGroups[g];
    // Just the group faders and mutes change here; their effect on members comes with the full
    // recalculation at the end.
    RecallFader(s.mGroup[g], mGroupGains[g], mGroupMutes[g], {GROUP_GAIN + g, GROUP_TIME + g, GROUP_MUTE + g},
                all || !gf.mGain, all || !gf.mMute, all);
  }

  // Right members take their left members' values.
  for (int z = 0; z + 1 < mZones; z += 2) {
    if (!mConfiguration.IsZoneStereo(UBYTE(z))) continue;
    sOutputAttributes& l = mOutputAttributes[z];
    sOutputAttributes& r = mOutputAttributes[z + 1];
    // Copies the whole fader, ramp state included, so both members start level and cross over in
    // step.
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
      // The source is the left or mono input at the left or mono zone. Such crosspoints are
      // skipped by the test above and never overwritten, so the order of the loops cannot spoil a
      // copy. For right input 3 and right zone 5 of stereo pairs, the source is input 2, zone 4.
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
  // Must follow the copying above, since totals and gains of right members are computed from their
  // own attributes.
  for (int i = 0; i < mInputs; ++i) {
    CalculateTotalInputMainGain(UBYTE(i));
    for (int z = 0; z < mZones; ++z) {
      if (i == 0) SetMixGain(UBYTE(z));
      CalculateTotalMatrixMainGain(UBYTE(i), UBYTE(z));
      CalculateAndSetGains(UBYTE(i), UBYTE(z));
    }
  }
  // The recall sends no individual MIDI messages, so the MIDI side receives the new levels here.
  SyncMIDIStashes();
}

// ---------------------------------------------------------------- MIDI

void cMixer::SetUnitMIDIManager(cUnitMIDIOutput* manager) {
  mMIDIManager = manager;
  // A newly attached manager is given the present levels at once.
  SyncMIDIStashes();
}

void cMixer::SyncMIDIStashes() {
  if (!mMIDIManager) return;
  for (int i = 0; i < mInputs; ++i) {
    const sInputAttributes& in = mInputAttributes[i];
    // Target gains are used, so during a ramp MIDI holds the level being headed for, as
    // GetParameterFor also answers.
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
  // Filled by ReadForMIDI, so it is used just when that returns true. The checks before it keep a
  // missing manager or an input outside the mixer from getting that far; the other MIDI getters
  // follow the same pattern.
  UWORD mute;
  if (mMIDIManager && input < mInputs && ReadForMIDI(INPUT_MUTE + input, mute))
    mMIDIManager->SendInputMute(input, mute != 0);
}

void cMixer::MIDIGetInputGain(UBYTE input) {
  UWORD code;
  if (mMIDIManager && input < mInputs && ReadForMIDI(INPUT_GAIN + input, code))
    mMIDIManager->SendInputMainGain(input, code);
}

void cMixer::MIDIGetOutputMute(UBYTE zone) {
  UWORD mute;
  if (mMIDIManager && zone < mZones && ReadForMIDI(ZONE_MUTE + zone, mute)) mMIDIManager->SendZoneMute(zone, mute != 0);
}

void cMixer::MIDIGetOutputGain(UBYTE zone) {
  UWORD code;
  if (mMIDIManager && zone < mZones && ReadForMIDI(ZONE_GAIN + zone, code)) mMIDIManager->SendZoneMainGain(zone, code);
}

void cMixer::MIDIGetGroupMute(UBYTE group) {
  UWORD mute;
  if (mMIDIManager && group < NUMBER_OF_GROUPS && ReadForMIDI(GROUP_MUTE + group, mute))
    mMIDIManager->SendGroupMute(group, mute != 0);
}

void cMixer::MIDIGetGroupGain(UBYTE group) {
  UWORD code;
  if (mMIDIManager && group < NUMBER_OF_GROUPS && ReadForMIDI(GROUP_GAIN + group, code))
    mMIDIManager->SendGroupGain(group, code);
}

void cMixer::MIDIGetInputSendMute(UBYTE input, UBYTE zone) {
  UWORD mute;
  // Both indexes are checked separately, because they are merged into a single method offset and
  // an oversized zone could no longer be told apart from another crosspoint.
  if (mMIDIManager && input < mInputs && zone < mZones && ReadForMIDI(SEND_MUTE + SendIndex(input, zone), mute))
    mMIDIManager->SendInputSendMute(input, zone, mute != 0);
}

void cMixer::MIDIGetInputSendGain(UBYTE input, UBYTE zone) {
  UWORD code;
  if (mMIDIManager && input < mInputs && zone < mZones && ReadForMIDI(SEND_LEVEL + SendIndex(input, zone), code))
    mMIDIManager->SendInputSendGain(input, zone, code);
}

void cMixer::MIDISetInputMainGain(UBYTE input, UWORD code) {
  // A right input is redirected to its left partner, since SetParameter would refuse it. The MIDI
  // origin keeps the change from being sent back to MIDI. The setters below work the same way.
  if (input < mInputs) SetParameterUWORD(INPUT_GAIN + LeftInput(input), code, PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetInputMainMute(UBYTE input, bool mute) {
  if (input < mInputs) SetParameterUBYTE(INPUT_MUTE + LeftInput(input), BoolToUBYTE(mute), PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetInputSendGain(UBYTE input, UBYTE zone, UWORD code) {
  // Input and zone are redirected independently, so any of the four crosspoints in a stereo block
  // leads to the one that controls it.
  if (input < mInputs && zone < mZones)
    SetParameterUWORD(SEND_LEVEL + SendIndex(LeftInput(input), LeftZone(zone)), code, PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetInputSendMute(UBYTE input, UBYTE zone, bool mute) {
  if (input < mInputs && zone < mZones)
    SetParameterUBYTE(SEND_MUTE + SendIndex(LeftInput(input), LeftZone(zone)), BoolToUBYTE(mute),
                      PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetOutputMainGain(UBYTE zone, UWORD code) {
  if (zone < mZones) SetParameterUWORD(ZONE_GAIN + LeftZone(zone), code, PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetOutputMainMute(UBYTE zone, bool mute) {
  if (zone < mZones) SetParameterUBYTE(ZONE_MUTE + LeftZone(zone), BoolToUBYTE(mute), PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetGroupGain(UBYTE group, UWORD code) {
  // Groups have no left and right members, so the number is used as it comes.
  if (group < NUMBER_OF_GROUPS) SetParameterUWORD(GROUP_GAIN + group, code, PARAMETER_FROM_MIDI);
}

void cMixer::MIDISetGroupMute(UBYTE group, bool mute) {
  if (group < NUMBER_OF_GROUPS) SetParameterUBYTE(GROUP_MUTE + group, BoolToUBYTE(mute), PARAMETER_FROM_MIDI);
}

// ---------------------------------------------------------------- driver

cMixerDriver::cMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer, cFPGAMixProc* mixProcessor,
                           cMixerConfigurationBase& configuration, UBYTE inputs, UBYTE zones,
                           cMultiPriorityDucker* ducker)
    : mFPGAMixer(mixer), mMixProcessor(mixProcessor) {
  // The mixer's constructor already writes crosspoint and zone gains through this driver, so both
  // hardware pointers must be initialised before it runs.
  mAudioObject.reset(new cMixer(this, storage, configuration, inputs, zones, ducker));
}

// Done while the hardware pointers still exist, because the mixer holds a pointer back to this
// driver.
cMixerDriver::~cMixerDriver() { DestroyAudioObject(); }

void cMixerDriver::SetMatrixGain(UBYTE input, UBYTE zone, GAIN gain) {
  // Without an FPGA mixer the coefficient is dropped, but the mixer's cached gain has already
  // changed.
  if (mFPGAMixer)
    mFPGAMixer->SetInputMixCoefficient(input, zone, nMixerGain::MatrixCoefficient(gain), eInputMixSendSourceIndex(0));
}

void cMixerDriver::SetMixGain(UBYTE zone, GAIN gain, bool invert) {
  // Gains below the minimum keep this 0, which is the same for either polarity.
  ULONG coefficient = 0;
  if (gain >= nMixerGain::MINIMUM_COEFFICIENT_GAIN) {
    coefficient = COEFF_LOOKUP.GetCoeffS3d24(gain, false) >> 2;
    // Unsigned subtraction gives the two's complement negative: 0x400000 becomes 0xFFC00000. It
    // must come after the shift, as shifting a negated unsigned value right would bring zeros into
    // the sign bits.
    if (invert) coefficient = 0u - coefficient;
  }
  if (mMixProcessor) mMixProcessor->SetMixDirectOutCoefficient(zone, coefficient);
}

void cMixerDriver::InputStereoChanged(UBYTE pair) {
  // Does nothing while there is no mixer object, as do the other forwarding methods below.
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
