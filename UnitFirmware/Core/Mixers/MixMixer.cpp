/*
 * Computes the gain of the crosspoints in a square source-by-destination matrix and passes changes
 * to the FPGA and to listeners. Send levels, times, mutes and on flags sit in non-volatile
 * storage, while crossover bases, combining and last written gains are held in RAM. Parameter
 * sets, recalls, ramps and configuration changes alter that state first and then recalculate, and
 * a result that differs from mXpointGain goes out through cMixMixerDriver. Crossover bases must be
 * current before gains are computed, and recall filters must be set before a status is applied. A
 * stereo pair is controlled through its left zone.
 */
#include "MixMixer.h"

#include <algorithm>

#include "UnitSceneSafesOrRecallFilter.h"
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

const UBYTE MIX_MIX_SOURCE = 3;

const cParameterTable TABLE(nMixerRows::MIX_MIXER_ROWS.data(), nMixerRows::MIX_MIXER_ROWS.size());

}  // namespace

cMixMixer::cMixMixer(cMixMixerDriver* driver, cNonVolatileStorageManager& storage,
                     cMixerConfigurationBase& configuration, UBYTE mixes, cMultiPriorityDucker* ducker)
    : cMixerNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, TABLE, configuration),
      mDriver(driver),
      mMixes(std::min<UBYTE>(mixes, MAX_MIXES)),
      mDucker(ducker),
      mMIDIManager(nullptr),
      mStatus(new nMixer::sSendStatus) {
  // The two sentinels enclose the sends, so the allocation order is the storage layout and must
  // not change.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // Starts from null so that no row pointer is left indeterminate if the allocation, asked for
  // mMixes rows, does not reach it.
  for (int r = 0; r < MAX_MIXES; ++r) {
    mSendGains[r] = nullptr;
    mSendMutes[r] = nullptr;
    mSendOn[r] = nullptr;
  }
  nMixer::AllocateSends(storage, mMixes, mMixes, mSendGains, mSendMutes, mSendOn);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    nMixer::ResetSends(mMixes, mMixes, mSendGains, mSendMutes, mSendOn);
  });

  // Combining is not kept in storage: after a start no zone is combined until ZoneIsCombined says
  // so.
  for (int z = 0; z < MAX_MIXES; ++z) {
    mCombined[z] = false;
    mCombinedWith[z] = 0;
  }
  // The bases come first because CalculateXOverGains reads them. Filling the cache with GAIN_OFF
  // means the first pass writes just the crosspoints that are not off.
  CalculateZoneXOverChannelNumberBases();
  for (int k = 0; k < MAX_MIXES * MAX_MIXES; ++k) mXpointGain[k] = GAIN_OFF;
  RecalculateEverything();
}

// ---------------------------------------------------------------- gains

int cMixMixer::BlockMembers(UBYTE row, UBYTE column, UBYTE rows[4], UBYTE columns[4]) const {
  return nMixer::BlockMembers(row, column, IsLeftZone(row), IsLeftZone(column), rows, columns);
}

// Packs the crossover ways of the zones into the channels directly above the zones in use. With 4
// zones in use and way counts 2, 0, 3, 0, zone 0 gets channels 4 and 5, zone 1 gets none and zone
// 2 gets 6 to 8. A base of 0 goes with a way count of 0, so check the count before using the base.
void cMixMixer::CalculateZoneXOverChannelNumberBases() {
  const int zones = mConfiguration.GetZonesInUse();
  int running = zones;
  for (int z = 0; z < MAX_MIXES; ++z) {
    mXOverBase[z] = 0;
    mXOverWays[z] = 0;
    if (z >= zones || z >= mMixes) continue;
    const int ways = mConfiguration.GetXOverWays(UBYTE(z));
    mXOverWays[z] = UBYTE(ways);
    if (ways == 0) continue;
    mXOverBase[z] = UBYTE(running);
    running += ways;
  }
  for (int p = 0; p < MAX_MIXES / 2; ++p) mMonoSub[p] = mConfiguration.IsMonoSub(UBYTE(p));
}

// A crosspoint follows its send when both ends are zones in use. Any other goes to the crossover
// rule, which turns off rows that are not zones in use.
GAIN cMixMixer::CalculateGain(UBYTE row, UBYTE column) const {
  const int zones = mConfiguration.GetZonesInUse();
  if (row < zones && column < zones) return CalculateZoneToZoneGain(row, column);
  return CalculateXOverGains(row, column);
}

// A combined destination takes its partner regardless of the stored level, mute and on flag; other
// sources still follow their sends. Stereo to stereo keeps the sides apart, a mono source feeds
// both sides, and a stereo source into a mono zone is lowered on both rows by STEREO_TO_MONO_GAIN.
GAIN cMixMixer::CalculateZoneToZoneGain(UBYTE row, UBYTE column) const {
  const bool sourceStereo = mConfiguration.IsZoneStereo(row);
  const bool destinationStereo = mConfiguration.IsZoneStereo(column);
  const bool sameSide = (row & 1) == (column & 1);
  nMixerGain::cSum sum;
  // Combining is matched on the left zone of a stereo source. If zones 2 and 3 are a pair and
  // column 5 is combined with 2, row 3 also gives partner 2 and so matches.
  const UBYTE partner = sourceStereo ? UBYTE(row & ~1) : row;
  if (mCombined[column] && mCombinedWith[column] == partner) {
    if (!destinationStereo)
      sum.Add(sourceStereo ? -nMixerGain::STEREO_TO_MONO_GAIN : 0);
    else if (!sourceStereo || sameSide)
      sum.Add(0);
    else
      return GAIN_OFF;
  } else {
    if (mSendMutes[row][column] || !mSendOn[row][column]) return GAIN_OFF;
    const GAIN level = mSendGains[row][column].mCurrentGain;
    if (destinationStereo) {
      if (sourceStereo && !sameSide) return GAIN_OFF;
      sum.Add(level);
    } else {
      sum.Add(level);
      if (sourceStereo) sum.Add(-nMixerGain::STEREO_TO_MONO_GAIN);
    }
  }
  // An off sum returns before ducking, so the ducker's depth is added just to a send that is
  // passing signal. The depth applies to combined sources as well.
  if (sum.IsOff()) return GAIN_OFF;
  if (mDucker) sum.Add(mDucker->GetDuckerDepth(cMultiPriorityDucker::WHOLE_ZONE, column));
  return sum.Result();
}

// Gives the fixed gains from a zone to its own crossover channels, 0 for an ordinary way. With
// zones 0 and 1 as a stereo pair, two ways each and a mono sub, zone 0 has base 2: column 2 takes
// rows 0 and 1, both lowered by STEREO_TO_MONO_GAIN, and column 3 takes row 0 at 0.
GAIN cMixMixer::CalculateXOverGains(UBYTE row, UBYTE column) const {
  if (row >= mConfiguration.GetZonesInUse() || row >= MAX_MIXES) return GAIN_OFF;
  const int ways = mXOverWays[row];
  if (ways == 0) return GAIN_OFF;
  const int base = mXOverBase[row];
  const bool stereo = mConfiguration.IsZoneStereo(row);
  const bool monoSub = stereo && mMonoSub[row / 2];
  // The left zone's lowest way also takes the right side.
  if (monoSub && (row & 1) != 0 && column == mXOverBase[row - 1]) return GAIN(-nMixerGain::STEREO_TO_MONO_GAIN);
  if (column >= base && column < base + ways)
    return (column == base && monoSub) ? GAIN(-nMixerGain::STEREO_TO_MONO_GAIN) : GAIN(0);
  return GAIN_OFF;
}

// Every recalculation ends here. Unchanged gains stop at the comparison, which is what lets
// callers recompute the whole matrix without flooding the FPGA and the listeners.
void cMixMixer::SetRawGain(UBYTE row, UBYTE column, GAIN gain) {
  const int k = Index(row, column);
  if (gain == mXpointGain[k]) return;
  mXpointGain[k] = gain;
  if (mDriver) mDriver->SetMatrixGain(row, column, gain);
  InformOwnUWORD(XPOINT_GAIN + VX_NET_DATA_SCALE(k), GainToUWORD(gain));
}

void cMixMixer::RecalculateEverything() {
  for (int r = 0; r < mMixes; ++r)
    for (int c = 0; c < mMixes; ++c) Recalculate(UBYTE(r), UBYTE(c));
}

// Recomputes one destination, as needed when its ducker depth or combining changes. The range
// check also covers ZoneIsCombined, which accepts zones up to MAX_MIXES.
void cMixMixer::CalculateZoneXpointGains(UBYTE column) {
  if (column >= mMixes) return;
  for (int r = 0; r < mMixes; ++r) Recalculate(UBYTE(r), column);
}

// ---------------------------------------------------------------- changes

void cMixMixer::ZoneStereoChanged(UBYTE pair) {
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= mMixes) return;
  // On becoming stereo, the right row and column take the left ones' values. Where they cross, the
  // ascending loop settles it: at i = left, [right][left] and [left][right] take [left][left], and
  // at i = right, [right][right] takes those copies. On becoming mono nothing is copied back, so
  // the right zone starts from the values it shared.
  if (mConfiguration.IsZonePairStereo(pair)) {
    for (int i = 0; i < mMixes; ++i) {
      mSendGains[right][i] = mSendGains[left][i];
      mSendMutes[right][i] = mSendMutes[left][i];
      mSendOn[right][i] = mSendOn[left][i];
      mSendGains[i][right] = mSendGains[i][left];
      mSendMutes[i][right] = mSendMutes[i][left];
      mSendOn[i][right] = mSendOn[i][left];
    }
  }
  RecalculateEverything();
}

// The bases must be refreshed before the gains, or crossover signals would be computed for the
// channels of the former configuration.
void cMixMixer::MixerConfigurationChanged() {
  CalculateZoneXOverChannelNumberBases();
  RecalculateEverything();
}

void cMixMixer::ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone) {
  if (zone >= MAX_MIXES) return;
  // A left zone takes its right partner along with the same withZone, so both columns match the
  // same source pair in CalculateZoneToZoneGain.
  const bool next = IsLeftZone(zone);
  mCombined[zone] = combined;
  mCombinedWith[zone] = withZone;
  if (next) {
    mCombined[zone + 1] = combined;
    mCombinedWith[zone + 1] = withZone;
  }
  const UBYTE combining[2] = {BoolToUBYTE(combined), withZone};
  InformOwnBytes(COMBINING + zone, combining, 2);
  CalculateZoneXpointGains(zone);
  if (next) CalculateZoneXpointGains(UBYTE(zone + 1));
}

// Keeps a pointer, so the filters must outlive their use here. ApplyStatus dereferences it even
// when it recalls everything.
void cMixMixer::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) { mRecallFilters = &filters; }

// ---------------------------------------------------------------- ramps

void cMixMixer::ActionTick() {
  if (!IsRampTickDue()) return;
  // Stays false in a pass that finds nothing ramping, and that pass clears mRampActive. The pass
  // that takes the last step still leaves it set.
  bool ramped = false;
  for (int r = 0; r < mMixes; ++r) {
    for (int c = 0; c < mMixes; ++c) {
      sGainXFade& gain = mSendGains[r][c];
      if (!gain.IsRamping()) continue;
      gain.RampGain();
      Recalculate(UBYTE(r), UBYTE(c));
      InformOwnUWORD(SEND_LEVEL + VX_NET_DATA_SCALE(Index(r, c)), GainToUWORD(gain.mCurrentGain));
      ramped = true;
    }
  }
  mRampActive = ramped ? 1 : 0;
}

// ---------------------------------------------------------------- parameters

cParameterObject::eSetResult cMixMixer::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                     cVIDurMessage& message, eParameterOrigin origin) {
  const UBYTE row = UBYTE(parameter.mFirst);
  const UBYTE column = UBYTE(parameter.mSecond);
  // A right zone of a pair takes nothing of its own: passed on, its sender hears its value.
  if (IsRightZone(row) || IsRightZone(column)) return PassOnAndRefuse(message);
  const int kind = parameter.Kind();
  const bool flagKind = kind == nMixer::KIND_MUTE || kind == nMixer::KIND_ON;
  // Flags are reduced to 0 or 1 and levels and times stay 16-bit, so one word serves all four
  // kinds below.
  const UWORD word = flagKind ? UWORD(UBYTEToBool(value.Byte())) : value.Word();
  UBYTE rows[4], columns[4];
  // The block is the addressed crosspoint plus its stereo partners: a stereo source into a stereo
  // zone gives four, a mono source into a mono zone just one.
  const int count = BlockMembers(row, column, rows, columns);
  for (int k = 0; k < count; ++k) {
    const UBYTE r = rows[k], c = columns[k];
    switch (kind) {
      case nMixer::KIND_LEVEL: mSendGains[r][c].SetGain(UWORDToGain(word), false); break;
      case nMixer::KIND_TIME: mSendGains[r][c].mCrossfadeTime = word; break;
      case nMixer::KIND_MUTE: mSendMutes[r][c] = word != 0; break;
      default: mSendOn[r][c] = word != 0; break;
    }
    // A crossfade time matters to later ramps alone and leaves the present gain as it is.
    if (kind != nMixer::KIND_TIME) Recalculate(r, c);
  }
  // MIDI hears of the changes that do not come from it.
  cUnitMIDIOutput* midi = origin == PARAMETER_FROM_MIDI ? nullptr : mMIDIManager;
  // Sent once for the addressed crosspoint, not once per block member.
  if (midi && kind == nMixer::KIND_LEVEL) midi->SendMixSendGain(row, column, word);
  if (midi && kind == nMixer::KIND_MUTE) midi->SendMixSendMute(row, column, word != 0);
  return PARAMETER_INFORM;
}

bool cMixMixer::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int r = parameter.mFirst;
  const int c = parameter.mSecond;
  // Combining has a single index, so it is answered before the second index is used to reach a
  // crosspoint.
  if (parameter.Kind() == K_COMBINING) {
    const UBYTE combining[2] = {BoolToUBYTE(mCombined[r]), mCombinedWith[r]};
    nParameterValue::SetBytes(value, combining, 2);
  } else {
    GetSendValue(parameter.Kind(), mXpointGain[Index(r, c)], mSendGains[r][c], mSendMutes[r][c], mSendOn[r][c],
                 value);
  }
  return true;
}

bool cMixMixer::GetParameterFor(const sParameter& parameter, cVIDurMessage& value, eParameterOrigin origin) const {
  if (origin != PARAMETER_FROM_MIDI || parameter.Kind() != nMixer::KIND_LEVEL) return GetParameter(parameter, value);
  nParameterValue::SetUWORD(value, GainToUWORD(mSendGains[parameter.mFirst][parameter.mSecond].mTargetGain));
  return true;
}

// ---------------------------------------------------------------- status

void cMixMixer::FillStatus() {
  // mStatus is the staging copy shared by the three status methods: filled here, walked by
  // StatusLayout and read by ApplyStatus.
  nMixer::FillSendStatus(*mStatus, STATUS_VERSION, mMixes, mMixes, mSendGains, mSendMutes, mSendOn);
}

void cMixMixer::StatusLayout(cStatusCodec& codec) { nMixer::Layout(codec, *mStatus, 0); }

// With all set, filters are bypassed and gains are set without a ramp. Otherwise a set filter flag
// keeps the present level, mute or on state; the crossfade time has no filter flag. Sizes are cut
// to the smaller of the status and this mixer, and a stereo pair is visited once, through its left
// zone.
void cMixMixer::ApplyStatus(bool all) {
  const nMixer::sSendStatus& s = *mStatus;
  const int mixes = std::min<int>(s.mMixes, mMixes);
  const int zones = mConfiguration.GetZonesInUse();
  for (int r = 0; r < mixes; r += mConfiguration.IsZoneStereo(UBYTE(r)) ? 2 : 1) {
    const sMixSceneSafeRecallFilter& filter = mRecallFilters->mZones[r];
    for (int c = 0; c < mixes; c += mConfiguration.IsZoneStereo(UBYTE(c)) ? 2 : 1) {
      if (r >= zones || c >= zones) continue;
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(r, c));
      sGainXFade& gain = mSendGains[r][c];
      RecallSendRecord(s.mRecords[r][c], {SEND_LEVEL + k, SEND_TIME + k, SEND_MUTE + k, SEND_ON + k}, gain,
                       mSendMutes[r][c], mSendOn[r][c], all,
                       {all || !filter.mZoneSendLevel[c], all || !filter.mZoneSendMute[c],
                        all || !filter.mZoneSendOn[c]});

      // Stereo partners follow, then the whole block is recomputed.
      UBYTE rows[4], columns[4];
      const int count = BlockMembers(UBYTE(r), UBYTE(c), rows, columns);
      // Starts at 1 because member 0 is the crosspoint recalled above.
      for (int m = 1; m < count; ++m) {
        sGainXFade& partner = mSendGains[rows[m]][columns[m]];
        partner.mCrossfadeTime = gain.mCrossfadeTime;
        // The partner may start a ramp of its own, and mRampActive must then be set for it.
        if (partner.SetGain(gain.mTargetGain, !all)) mRampActive = 1;
        mSendMutes[rows[m]][columns[m]] = mSendMutes[r][c];
        mSendOn[rows[m]][columns[m]] = mSendOn[r][c];
      }
      for (int m = 0; m < count; ++m) Recalculate(rows[m], columns[m]);
    }
  }
  // The recall sends no MIDI messages itself, so the MIDI side is brought up to date in one go.
  SyncMIDIStashes();
}

// ---------------------------------------------------------------- MIDI

void cMixMixer::SetUnitMIDIManager(cUnitMIDIOutput* manager) {
  mMIDIManager = manager;
  SyncMIDIStashes();
}

void cMixMixer::SyncMIDIStashes() {
  if (!mMIDIManager) return;
  for (int r = 0; r < mMixes; ++r)
    for (int c = 0; c < mMixes; ++c)
      mMIDIManager->SyncMixSendGain(UBYTE(r), UBYTE(c), GainToUWORD(mXpointGain[Index(r, c)]));
}

void cMixMixer::MIDIGetZoneSendGain(UBYTE row, UBYTE column) {
  // Filled by ReadForMIDI, and used just when that returns true.
  UWORD code;
  if (mMIDIManager && row < mMixes && column < mMixes && ReadForMIDI(SEND_LEVEL + SendIndex(row, column), code))
    mMIDIManager->SendMixSendGain(row, column, code);
}

void cMixMixer::MIDIGetZoneSendMute(UBYTE row, UBYTE column) {
  UWORD mute;
  if (mMIDIManager && row < mMixes && column < mMixes && ReadForMIDI(SEND_MUTE + SendIndex(row, column), mute))
    mMIDIManager->SendMixSendMute(row, column, mute != 0);
}

void cMixMixer::MIDISetZoneSendGain(UBYTE row, UBYTE column, UWORD code) {
  // Both indexes are checked before the method is formed: column 64 of row 0 would otherwise
  // address column 0 of row 1.
  if (row < mMixes && column < mMixes)
    SetParameterUWORD(SEND_LEVEL + SendIndex(LeftZone(row), LeftZone(column)), code, PARAMETER_FROM_MIDI);
}

void cMixMixer::MIDISetZoneSendMute(UBYTE row, UBYTE column, bool mute) {
  if (row < mMixes && column < mMixes)
    SetParameterUBYTE(SEND_MUTE + SendIndex(LeftZone(row), LeftZone(column)), BoolToUBYTE(mute), PARAMETER_FROM_MIDI);
}

// ---------------------------------------------------------------- driver

cMixMixerDriver::cMixMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer,
                                 cMixerConfigurationBase& configuration, UBYTE mixes,
                                 cMultiPriorityDucker* ducker)
    : mFPGAMixer(mixer) {
  // The mixer's constructor already calls SetMatrixGain on this driver, so mFPGAMixer has to be
  // initialised before this line.
  mAudioObject.reset(new cMixMixer(this, storage, configuration, mixes, ducker));
}

// Done here, while mFPGAMixer still exists, because the mixer holds a pointer back to this driver.
cMixMixerDriver::~cMixMixerDriver() { DestroyAudioObject(); }

void cMixMixerDriver::SetMatrixGain(UBYTE row, UBYTE column, GAIN gain) {
  // Without an FPGA mixer the write is dropped, yet the mixer's cached gain and its report still
  // change.
  if (mFPGAMixer)
    mFPGAMixer->SetMixMixCoefficient(row, column, nMixerGain::MatrixCoefficient(gain),
                                     eMixMixSendSourceIndex(MIX_MIX_SOURCE));
}

void cMixMixerDriver::ZoneStereoChanged(UBYTE pair) {
  if (cMixMixer* mixer = GetMixMixer()) mixer->ZoneStereoChanged(pair);
}

void cMixMixerDriver::MixerConfigurationChanged() {
  if (cMixMixer* mixer = GetMixMixer()) mixer->MixerConfigurationChanged();
}

void cMixMixerDriver::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) {
  if (cMixMixer* mixer = GetMixMixer()) mixer->SetRecallFilters(filters);
}

void cMixMixerDriver::ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone) {
  if (cMixMixer* mixer = GetMixMixer()) mixer->ZoneIsCombined(combined, zone, withZone);
}
