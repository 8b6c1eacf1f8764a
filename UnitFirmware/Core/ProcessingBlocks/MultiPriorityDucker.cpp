/*
 * Lowers the other inputs of a zone while one of its two priority inputs is above its threshold.
 * Meter messages update a reduction per input, and the message of the highest metered input then
 * copies these reductions to the zones that use them and has the mixers recalculate.
 * GetDuckerDepth supplies the reduction for an input in a zone, from the applied values and the
 * priorities. Priorities also decide which inputs are metered, so a change of priority or input
 * stereo state has to pass through UpdateMetering.
 */
#include "MultiPriorityDucker.h"

#include <algorithm>
#include <climits>

#include "Channels/ObjectMessages.h"
#include "Metering/MeteringSources.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "ProcessingBlocks/DuckedMixer.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "UnitSceneSafesOrRecallFilter.h"

using namespace nChannelObjects;

namespace {

const cParameterTable DUCKER_TABLE(nDuckerRows::ROWS);

// Three SWORDs per input: threshold at byte 0, depth at 2, release step at 4.
const VX_NET_DATA_SCALE INPUT_RECORD_BYTES = 6;

// Takes an int so that sums and negations are made in full before they are narrowed: the negative
// of -32768 becomes 32767 instead of wrapping back to -32768.
SWORD Clamp16(int value) { return SWORD(std::min(std::max(value, int(SHRT_MIN)), int(SHRT_MAX))); }
UWORD Word(int gain) { return GainToUWORD(GAIN(Clamp16(gain))); }
// Release steps below 1 would never release (or deepen the reduction).
SWORD Step(int step) { return Clamp16(std::max(step, 1)); }

}  // namespace

// Version 1 carries no counts and is taken to hold MAX_CHANNELS inputs and zones. In version 2 the
// counts come from the message and may exceed the arrays; surplus records are still read, into
// spares, so that the bytes after them stay aligned.
void cMultiPriorityDucker::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION_1, STATUS_VERSION_2}, "Mismatched version numbers");
  if (status.mVersion == STATUS_VERSION_2) {
    codec.Byte(status.mInputs);
    codec.Byte(status.mZones);
  } else {
    status.mInputs = status.mZones = MAX_CHANNELS;
  }
  sInputSettings spare;
  for (int i = 0; i < status.mInputs; ++i) {
    sInputSettings& record = i < MAX_CHANNELS ? status.mInput[i] : spare;
    codec.SWord(record.mThreshold);
    codec.SWord(record.mDepth);
    codec.SWord(record.mStep);
  }
  UBYTE spare1 = 0, spare2 = 0;
  for (int z = 0; z < status.mZones; ++z) {
    codec.Byte(z < MAX_CHANNELS ? status.mPriority1[z] : spare1);
    codec.Byte(z < MAX_CHANNELS ? status.mPriority2[z] : spare2);
  }
}

namespace {
// Whether a status sets the second priority of a zone, by eZMXUnitType.
const bool STATUS_SETS_PRIORITY_2[NUMBER_OF_ZMX_UNIT_TYPES] = {true, true, true, false};
}  // namespace

// The counts are capped at MAX_CHANNELS before they size the reservations, which keeps later
// indexes inside the fixed arrays. An unknown unit type is treated as ZMX_REAL_HW.
cMultiPriorityDucker::cMultiPriorityDucker(const char* name, cNonVolatileStorageManager& storage,
                                           cMixerConfigurationBase& configuration, eZMXUnitType unitType,
                                           UBYTE inputs, UBYTE zones)
    : cProcessingBlock(name ? name : OBJECT_NAME, NUMBER_OF_PARAMETERS, DUCKER_TABLE, storage, START_SENTINEL,
                       END_SENTINEL, false),
      mConfiguration(configuration),
      mStatusSetsPriority2(STATUS_SETS_PRIORITY_2[unitType < NUMBER_OF_ZMX_UNIT_TYPES ? unitType : ZMX_REAL_HW]),
      mInputs(std::min<UBYTE>(inputs, MAX_CHANNELS)),
      mZones(std::min<UBYTE>(zones, MAX_CHANNELS)) {
  mSettings = Reserve(size_t(mInputs) * INPUT_RECORD_BYTES);
  mPriorities = Reserve(size_t(mZones) * 2);
  StartFromStorage(false);
  std::fill(mHoldTime, mHoldTime + MAX_CHANNELS, HOLD_TIME);
  // From here on LoadDefaults takes its full path, with messages and recalculation.
  mStarted = true;
  // Queues the meter links for the priorities found in storage; without this a restored ducker
  // would receive no levels until a priority changed.
  UpdateMetering();
}

// Either mixer may be null; RecomputeZone then leaves it out.
void cMultiPriorityDucker::SetMixers(cDuckedMixer* mixer, cDuckedMixer* mixMixer) {
  mMixer = mixer;
  mMixMixer = mixMixer;
}

// The array is kept by pointer and read at each recall, so it has to outlive its use here and hold
// an entry for each zone.
void cMultiPriorityDucker::SetRecallFilters(const sMixSceneSafeRecallFilter* zoneFilters, bool inputFilter) {
  mZoneFilters = zoneFilters;
  mInputFilter = inputFilter;
}

// --- Stored state

cMultiPriorityDucker::sInputSettings cMultiPriorityDucker::GetInputSettings(UBYTE input) const {
  sInputSettings settings;
  // An input out of range gets the default settings rather than a read past the records.
  if (input >= mInputs) return settings;
  const UBYTE* record = mSettings + input * INPUT_RECORD_BYTES;
  settings.mThreshold = ReadStored<SWORD>(record);
  settings.mDepth = ReadStored<SWORD>(record + 2);
  settings.mStep = ReadStored<SWORD>(record + 4);
  return settings;
}

// Two bytes per zone, first priority then second: zone 3 uses bytes 6 and 7.
UBYTE cMultiPriorityDucker::GetPriority1(UBYTE zone) const { return zone < mZones ? mPriorities[2 * zone] : NO_INPUT; }
UBYTE cMultiPriorityDucker::GetPriority2(UBYTE zone) const {
  return zone < mZones ? mPriorities[2 * zone + 1] : NO_INPUT;
}

// Writes the whole record without a range check, so the caller must pass an input below mInputs.
void cMultiPriorityDucker::WriteInput(UBYTE input, const sInputSettings& settings) {
  UBYTE* record = mSettings + input * INPUT_RECORD_BYTES;
  WriteStored<SWORD>(record, settings.mThreshold);
  WriteStored<SWORD>(record + 2, settings.mDepth);
  WriteStored<SWORD>(record + 4, Step(settings.mStep));
}

void cMultiPriorityDucker::WritePriority(UBYTE zone, bool second, UBYTE input) {
  mPriorities[2 * zone + (second ? 1 : 0)] = input;
}

void cMultiPriorityDucker::LoadDefaults() {
  sStatus defaults;
  defaults.mInputs = mInputs;
  defaults.mZones = mZones;
  std::fill(defaults.mPriority1, defaults.mPriority1 + MAX_CHANNELS, NO_INPUT);
  std::fill(defaults.mPriority2, defaults.mPriority2 + MAX_CHANNELS, NO_INPUT);
  if (!mStarted) {
    // At construction: stored defaults only, nothing informed, no links yet.
    for (UBYTE i = 0; i < mInputs; ++i) WriteInput(i, defaults.mInput[i]);
    for (UBYTE z = 0; z < mZones; ++z) {
      WritePriority(z, false, NO_INPUT);
      WritePriority(z, true, NO_INPUT);
    }
    return;
  }
  // Forced, so neither the input filter nor the zone filters hold anything back.
  ApplyStatus(defaults, true);
  // Nothing left ducked: no input is metered any more.
  std::fill(mReduction, mReduction + MAX_CHANNELS, GAIN(0));
  std::fill(mHold, mHold + MAX_CHANNELS, UBYTE(0));
  for (UBYTE z = 0; z < mZones; ++z) {
    // Zones whose reduction was already cleared by ChangePriority show no change here and are not
    // informed a second time.
    const bool changed = mApplied1[z] != 0 || mApplied2[z] != 0;
    mApplied1[z] = mApplied2[z] = 0;
    if (!changed) continue;
    InformParameter(METHOD_APPLIED_1 + z);
    InformParameter(METHOD_APPLIED_2 + z);
    RecomputeZone(z);
  }
}

// --- Messages

bool cMultiPriorityDucker::HandleBlockMethod(cVIDurMessage& message) {
  if (message.mMethod < METHOD_METER || message.mMethod >= VX_NET_DATA_SCALE(METHOD_METER + mInputs)) return false;
  // A message too short for a level is consumed without effect.
  if (!HasPayload(message, 2)) return true;
  const UBYTE input = UBYTE(message.mMethod - METHOD_METER);
  MeterValueRxed(input, message.GetDataBufferSWORD(0));
  // The zones are updated once per round of meter messages instead of once per input. With inputs
  // 1 and 4 metered, the level of 1 is only recorded and that of 4 starts the calculation, so this
  // expects levels in ascending input order.
  if (int(input) == mHighestMetered) CalculateDuckerXPointGains();
  return true;
}

// INT_MAX sets no limit for a dimension other than these two.
int cMultiPriorityDucker::DimensionSize(UBYTE dimension) const {
  return dimension == DIMENSION_INPUTS ? mInputs : dimension == DIMENSION_ZONES ? mZones : INT_MAX;
}

cParameterObject::eSetResult cMultiPriorityDucker::SetParameter(const sParameter& parameter,
                                                                const sParameterValue& value, cVIDurMessage& message,
                                                                eParameterOrigin) {
  const UBYTE index = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case METHOD_THRESHOLD:
    case METHOD_DEPTH:
    case METHOD_RELEASE: {
      // The record is written as a whole, so the two settings not addressed are read first and
      // written back.
      sInputSettings settings = GetInputSettings(index);
      const int gain = UWORDToGain(value.Word());
      int wanted;
      if (parameter.Kind() == METHOD_THRESHOLD) {
        wanted = gain - THRESHOLD_OFFSET;
        settings.mThreshold = Clamp16(wanted);
      } else if (parameter.Kind() == METHOD_DEPTH) {
        // Clients set the depth with the opposite sign of the stored reduction: a gain of 2560 is
        // stored as -2560.
        wanted = -gain;
        settings.mDepth = Clamp16(wanted);
      } else {
        // The client gives a rate per second, and storage holds the step per meter message. The
        // integer division drops the remainder, so reading it back gives a multiple of
        // MESSAGES_PER_SECOND.
        settings.mStep = Step(gain / MESSAGES_PER_SECOND);
        WriteInput(index, settings);
        return PARAMETER_INFORM;
      }
      WriteInput(index, settings);
      const sInputSettings stored = GetInputSettings(index);
      const int held = parameter.Kind() == METHOD_THRESHOLD ? stored.mThreshold : stored.mDepth;
      if (held == wanted) return PARAMETER_INFORM;
      // Kept in range: the sender and every subscriber learn the value held.
      return InformHeldValue(parameter, message);
    }
    case METHOD_PRIORITY_1:
    case METHOD_PRIORITY_2: {
      const UBYTE input = value.Byte();
      // NO_INPUT is accepted and clears the priority.
      if (input != NO_INPUT && input >= mInputs) {
        ERR_TRACE("%s: priority input %d of zone %d refused", GetName(), int(input), int(index));
        return InformHeldValue(parameter, message);
      }
      ChangePriority(index, parameter.Kind() == METHOD_PRIORITY_2, input);
      return PARAMETER_INFORM;
    }
    default:
      return PARAMETER_HANDLED;
  }
}

bool cMultiPriorityDucker::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE index = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case METHOD_THRESHOLD:
      // Undoes the offset taken off in SetParameter; the sum is made as int and clamped before
      // conversion.
      nParameterValue::SetUWORD(value, Word(GetInputSettings(index).mThreshold + THRESHOLD_OFFSET));
      return true;
    case METHOD_DEPTH:
      nParameterValue::SetUWORD(value, Word(-GetInputSettings(index).mDepth));
      return true;
    case METHOD_RELEASE:
      nParameterValue::SetUWORD(value, Word(GetInputSettings(index).mStep * MESSAGES_PER_SECOND));
      return true;
    case METHOD_PRIORITY_1:
      nParameterValue::SetUBYTE(value, GetPriority1(index));
      return true;
    case METHOD_PRIORITY_2:
      nParameterValue::SetUBYTE(value, GetPriority2(index));
      return true;
    // The applied reductions go out as signed values in stored form, without the sign change used
    // for the depth.
    case METHOD_APPLIED_1:
      nParameterValue::SetSWORD(value, mApplied1[index]);
      return true;
    case METHOD_APPLIED_2:
      nParameterValue::SetSWORD(value, mApplied2[index]);
      return true;
    default:
      return false;
  }
}

// --- Status

void cMultiPriorityDucker::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  status.mInputs = mInputs;
  status.mZones = mZones;
  for (UBYTE i = 0; i < mInputs; ++i) status.mInput[i] = GetInputSettings(i);
  for (UBYTE z = 0; z < mZones; ++z) {
    status.mPriority1[z] = GetPriority1(z);
    status.mPriority2[z] = GetPriority2(z);
  }
  // Three bytes for version and counts, six per input, two per zone: 8 inputs and 8 zones make 67.
  cStatusCodec::Write(message, StatusLayout, status, VX_NET_DATA_SCALE(3 + 6 * mInputs + 2 * mZones));
}

void cMultiPriorityDucker::ApplyStatusMessage(const cVIDurMessage& message, bool forced) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  ApplyStatus(status, forced);
}

void cMultiPriorityDucker::ApplyStatus(const sStatus& status, bool forced) {
  if (forced || !mInputFilter) {
    // Inputs beyond the shorter of the two counts are left alone, so a status from a smaller unit
    // keeps the remaining settings here.
    const int inputs = std::min<int>(status.mInputs, mInputs);
    for (UBYTE i = 0; i < inputs; ++i) {
      const sInputSettings held = GetInputSettings(i);
      sInputSettings wanted = status.mInput[i];
      // Limited before the comparison, to match what WriteInput stores. Otherwise a step of 0
      // against a held 1 would be announced as a change.
      wanted.mStep = Step(wanted.mStep);
      WriteInput(i, wanted);
      if (wanted.mThreshold != held.mThreshold) InformParameter(METHOD_THRESHOLD + i);
      if (wanted.mDepth != held.mDepth) InformParameter(METHOD_DEPTH + i);
      if (wanted.mStep != held.mStep) InformParameter(METHOD_RELEASE + i);
    }
  }
  const int zones = std::min<int>(status.mZones, mZones);
  for (UBYTE z = 0; z < zones; ++z) {
    if (!forced && ZoneGuarded(z)) continue;
    UBYTE p1 = status.mPriority1[z];
    UBYTE p2 = status.mPriority2[z];
    // An input this unit lacks clears the priority here, whereas a single set message with such an
    // input is refused.
    if (p1 >= mInputs) p1 = NO_INPUT;
    if (p2 >= mInputs || !mStatusSetsPriority2) p2 = NO_INPUT;
    // Tested here although ChangePriority ignores equal values, because the message to subscribers
    // must follow real changes only.
    if (p1 != GetPriority1(z)) {
      ChangePriority(z, false, p1);
      InformParameter(METHOD_PRIORITY_1 + z);
    }
    if (p2 != GetPriority2(z)) {
      ChangePriority(z, true, p2);
      InformParameter(METHOD_PRIORITY_2 + z);
    }
  }
}

bool cMultiPriorityDucker::ZoneGuarded(UBYTE zone) const {
  // Before filters are handed over every zone is guarded.
  return !mZoneFilters || mZoneFilters[zone].mDucker;
}

// --- Priorities and meter links

void cMultiPriorityDucker::ChangePriority(UBYTE zone, bool second, UBYTE input) {
  const UBYTE old = second ? GetPriority2(zone) : GetPriority1(zone);
  if (old == input) return;
  // Stored first, as the recalculation and the meter links below both read the priorities back
  // from storage.
  WritePriority(zone, second, input);
  GAIN& applied = second ? mApplied2[zone] : mApplied1[zone];
  // The reduction belonged to the previous input, so it ends at once instead of being released;
  // the new input's reduction follows with the next calculation.
  if (applied != 0) {
    applied = 0;
    InformParameter((second ? METHOD_APPLIED_2 : METHOD_APPLIED_1) + zone);
  }
  // Needed even if no reduction was cleared, since the priorities also decide which inputs are
  // exempt from ducking.
  RecomputeZone(zone);
  UpdateMetering();
}

void cMultiPriorityDucker::RecomputeZone(UBYTE zone) {
  // The first zone of a stereo pair brings its partner along, so stereo zone 2 recalculates 2 and
  // 3. The last test keeps a pair from running past the final zone.
  const bool pair = (zone % 2) == 0 && mConfiguration.IsZoneStereo(zone) && zone + 1 < mZones;
  for (UBYTE z = zone; z <= zone + (pair ? 1 : 0); ++z) {
    if (mMixer) mMixer->CalculateZoneXpointGains(z);
    if (mMixMixer) mMixMixer->CalculateZoneXpointGains(z);
  }
}

bool cMultiPriorityDucker::IsPriorityInput(UBYTE input) const {
  const bool stereo = mConfiguration.IsInputStereo(input);
  // Flipping the lowest bit gives the other half of a pair: 4 and 5 name each other. Both halves
  // of a stereo input are metered even if a priority names just one, because MeterValueRxed
  // combines their levels.
  const UBYTE partner = UBYTE(input ^ 1);
  for (UBYTE z = 0; z < mZones; ++z) {
    for (UBYTE p : {GetPriority1(z), GetPriority2(z)}) {
      if (p == NO_INPUT) continue;
      if (p == input || (stereo && p == partner)) return true;
    }
  }
  return false;
}

void cMultiPriorityDucker::Link(UBYTE input, bool remove) {
  const UWORD source = GetMeteringParameter(eMeterType(METER_REPEATER_TYPE), input);
  // A source of 0 means there is nothing to link to.
  if (source == 0) return;
  QueueLink("Metering Repeater", source, GetName(), METHOD_METER + input, false, false, remove);
}

void cMultiPriorityDucker::UpdateMetering() {
  // Stays -1 if no input is metered, which no meter message can match.
  mHighestMetered = -1;
  for (UBYTE i = 0; i < mInputs; ++i) {
    const bool wanted = IsPriorityInput(i);
    // Links are queued for differences only, so repeated calls neither add nor remove a link
    // twice.
    if (wanted != mMetered[i]) {
      mMetered[i] = wanted;
      Link(i, !wanted);
    }
    if (wanted) mHighestMetered = i;
  }
}

void cMultiPriorityDucker::InputStereoChanged(UBYTE) { UpdateMetering(); }

// --- Ducking

bool cMultiPriorityDucker::IsStereoSecondInput(UBYTE input) const {
  return (input % 2) == 1 && mConfiguration.IsInputStereo(input);
}

GAIN cMultiPriorityDucker::ReductionOfPriority(UBYTE input) const {
  if (input >= mInputs) return 0;
  // A stereo pair keeps its reduction at its first input.
  return mReduction[IsStereoSecondInput(input) ? input - 1 : input];
}

void cMultiPriorityDucker::MeterValueRxed(UBYTE input, GAIN level) {
  if (input >= mInputs) return;
  if (mConfiguration.IsInputStereo(input)) {
    GAIN& remembered = mPairLevel[input / 2];
    // The first half of a pair only leaves its level behind. The second half takes the louder of
    // the two and continues under the first half's index, so a pair is evaluated once per round.
    if ((input % 2) == 0) {
      remembered = level;
      return;
    }
    level = std::max(level, remembered);
    --input;
  }
  const sInputSettings settings = GetInputSettings(input);
  GAIN& reduction = mReduction[input];
  // The full depth applies at once, and each further message above the threshold restarts the
  // hold. With depth -2560, hold 2 and step 100, two quiet messages keep -2560, the next gives
  // -2460, and the 26th step would reach +40 and stops at 0.
  if (level > settings.mThreshold) {
    reduction = settings.mDepth;
    mHold[input] = mHoldTime[input];
    mChanged = true;
  } else if (reduction < 0) {
    mChanged = true;
    if (mHold[input] != 0)
      --mHold[input];
    else
      reduction = GAIN(std::min(int(reduction) + int(settings.mStep), 0));
  }
}

// The second zone of a stereo pair follows the priorities and reductions of the first.
UBYTE cMultiPriorityDucker::SettingsZone(UBYTE zone) const {
  return (zone % 2) == 1 && mConfiguration.IsZoneStereo(zone) ? UBYTE(zone - 1) : zone;
}

void cMultiPriorityDucker::CalculateDuckerXPointGains() {
  if (!mChanged) return;
  for (UBYTE z = 0; z < mZones; ++z) {
    // Second zones of stereo pairs are skipped; RecomputeZone reaches them through the first.
    if (SettingsZone(z) != z) continue;
    const UBYTE p1 = GetPriority1(z);
    const UBYTE p2 = GetPriority2(z);
    if (p1 == NO_INPUT && p2 == NO_INPUT) continue;
    bool changed = false;
    // Compared with the value last applied, so a steady reduction costs no messages and no
    // recalculation.
    if (p1 != NO_INPUT && ReductionOfPriority(p1) != mApplied1[z]) {
      mApplied1[z] = ReductionOfPriority(p1);
      InformParameter(METHOD_APPLIED_1 + z);
      changed = true;
    }
    if (p2 != NO_INPUT && ReductionOfPriority(p2) != mApplied2[z]) {
      mApplied2[z] = ReductionOfPriority(p2);
      InformParameter(METHOD_APPLIED_2 + z);
      changed = true;
    }
    if (changed) RecomputeZone(z);
  }
}

GAIN cMultiPriorityDucker::GetDuckerDepth(UBYTE input, UBYTE zone) const {
  if (zone >= mZones) return 0;
  const UBYTE z = SettingsZone(zone);
  const UBYTE p1 = GetPriority1(z);
  const UBYTE p2 = GetPriority2(z);
  // Reductions are negative, so the minimum is the stronger one; the two are not added.
  const GAIN lower = std::min(mApplied1[z], mApplied2[z]);
  if (input == WHOLE_ZONE) return p1 == NO_INPUT ? GAIN(0) : lower;
  if (input >= mInputs) return 0;
  const bool second = IsStereoSecondInput(input);
  // The second input of a stereo pair also counts as the priority when the first is named.
  auto is = [&](UBYTE priority) {
    return priority != NO_INPUT && (priority == input || (second && priority == input - 1));
  };
  // The first priority is not ducked, the second is ducked by the first alone, and other inputs
  // take the stronger reduction. With -1280 and -2560 applied these are 0, -1280 and -2560. An
  // input named in both places counts as first.
  if (is(p1)) return 0;
  if (is(p2)) return mApplied1[z];
  return lower;
}
