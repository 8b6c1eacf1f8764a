/*
 * Mixes the expander returns into the zones. Each return and zone pair has a stored level,
 * crossfade time, mute and on switch, from which CalculateGain derives one matrix gain; SetRawGain
 * passes that on to the driver, which sets the FPGA mixer, and to subscribers. Parameter changes,
 * ramp ticks, recalled status and configuration hooks all alter the stored values or flags first
 * and recalculate afterwards. In a stereo pair the left zone leads and the right zone mirrors it.
 * The driver owns the mixer object and forwards the unit's hooks to it.
 */
#include "ExpanderReturnMixer.h"

#include <algorithm>

#include "UnitSceneSafesOrRecallFilter.h"
#include "DSP/FPGAMixer.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerGainMaths.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"


namespace {

const cParameterTable TABLE(nMixerRows::EXPANDER_RETURN_MIXER_ROWS.data(),
                           nMixerRows::EXPANDER_RETURN_MIXER_ROWS.size());

}  // namespace

cExpanderReturnMixer::cExpanderReturnMixer(cExpanderReturnMixerDriver* driver, cNonVolatileStorageManager& storage,
                                           cMixerConfigurationBase& configuration, UBYTE mixes)
    : cMixerNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, TABLE, configuration),
      mDriver(driver),
      mMixes(std::min<UBYTE>(mixes, MAX_MIXES)),
      mStatus(new nMixer::sSendStatus) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  nMixer::AllocateSends(storage, NUMBER_OF_RETURNS, mMixes, mSendGains, mSendMutes, mSendOn);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    nMixer::ResetSends(NUMBER_OF_RETURNS, mMixes, mSendGains, mSendMutes, mSendOn);
  });
  // Both arrays are read during recalculation, so they need known values first: CalculateGain
  // looks at mCombined, and SetRawGain compares with mXpointGain.
  for (int z = 0; z < MAX_MIXES; ++z) mCombined[z] = false;
  for (int k = 0; k < NUMBER_OF_RETURNS * MAX_MIXES; ++k) mXpointGain[k] = GAIN_OFF;
  RecalculateEverything();
}

// Mute, a switched-off send and a combined zone each silence the crosspoint without touching the
// stored level, which returns once they are lifted.
GAIN cExpanderReturnMixer::CalculateGain(UBYTE ret, UBYTE zone) const {
  if (mSendMutes[ret][zone] || !mSendOn[ret][zone] || mCombined[zone]) return GAIN_OFF;
  // The current gain, not the target, is used so that the matrix follows a ramp step by step.
  // Levels that count as off become the single value GAIN_OFF, which lets SetRawGain recognise
  // them as equal.
  const GAIN level = mSendGains[ret][zone].mCurrentGain;
  return nMixerGain::IsOff(level) ? GAIN_OFF : level;
}

void cExpanderReturnMixer::SetRawGain(UBYTE ret, UBYTE zone, GAIN gain) {
  const int k = Index(ret, zone);
  // An unchanged gain causes no hardware write and no message, which keeps RecalculateEverything
  // cheap enough to use after any configuration change.
  if (gain == mXpointGain[k]) return;
  mXpointGain[k] = gain;
  if (mDriver) mDriver->SetMatrixGain(ret, zone, gain);
  InformOwnUWORD(XPOINT_GAIN + VX_NET_DATA_SCALE(k), GainToUWORD(gain));
}

void cExpanderReturnMixer::RecalculateEverything() {
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r)
    for (int z = 0; z < mMixes; ++z) Recalculate(UBYTE(r), UBYTE(z));
}

// ---------------------------------------------------------------- hooks

void cExpanderReturnMixer::ZoneStereoChanged(UBYTE pair) {
  const int left = 2 * pair;
  const int right = left + 1;
  // A pair counts only if its right zone exists: with 7 mixes, pair 3 would need zone 7 and is
  // skipped.
  if (right >= mMixes) return;
  // On becoming stereo the right zone takes over the left's complete send. On becoming mono
  // nothing is copied, so both zones carry on with the same values until one is changed.
  if (mConfiguration.IsZonePairStereo(pair)) {
    for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
      mSendGains[r][right] = mSendGains[r][left];
      mSendMutes[r][right] = mSendMutes[r][left];
      mSendOn[r][right] = mSendOn[r][left];
    }
  }
  RecalculateEverything();
}

void cExpanderReturnMixer::MixerConfigurationChanged() { RecalculateEverything(); }

void cExpanderReturnMixer::ZoneIsCombined(bool combined, UBYTE zone) {
  if (zone >= MAX_MIXES) return;
  // The flag is kept even for a zone beyond mMixes, but only existing mixes have a gain to
  // recalculate.
  mCombined[zone] = combined;
  if (zone >= mMixes) return;
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) Recalculate(UBYTE(r), zone);
}

// Keeps a pointer, so the filters must outlive this object's use of them. ApplyStatus dereferences
// it and needs this call to have come first.
void cExpanderReturnMixer::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) { mRecallFilters = &filters; }

// ---------------------------------------------------------------- ramps

void cExpanderReturnMixer::ActionTick() {
  if (!IsRampTickDue()) return;
  bool ramped = false;
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
    for (int z = 0; z < mMixes; ++z) {
      sGainXFade& gain = mSendGains[r][z];
      if (!gain.IsRamping()) continue;
      gain.RampGain();
      // Follows RampGain because the matrix gain is derived from the current gain it has just
      // moved.
      Recalculate(UBYTE(r), UBYTE(z));
      InformOwnUWORD(SEND_LEVEL + VX_NET_DATA_SCALE(Index(r, z)), GainToUWORD(gain.mCurrentGain));
      ramped = true;
    }
  }
  // The tick that finishes the last ramp still counts as ramped, so the flag drops one due tick
  // later.
  mRampActive = ramped ? 1 : 0;
}

// ---------------------------------------------------------------- parameters

cParameterObject::eSetResult cExpanderReturnMixer::SetParameter(const sParameter& parameter,
                                                                const sParameterValue& value, cVIDurMessage& message,
                                                                eParameterOrigin) {
  const UBYTE ret = UBYTE(parameter.mFirst);
  const UBYTE zone = UBYTE(parameter.mSecond);
  // A right zone of a pair takes nothing of its own: passed on, its sender hears its value.
  if (IsRightZone(zone)) return PassOnAndRefuse(message);
  // A left zone writes its partner too, which keeps both sides equal: a level set on zone 4 of a
  // stereo pair also goes to zone 5.
  const int zones = IsLeftZone(zone) ? 2 : 1;
  for (int k = 0; k < zones; ++k) {
    const UBYTE z = UBYTE(zone + k);
    switch (parameter.Kind()) {
      case nMixer::KIND_LEVEL:
        mSendGains[ret][z].SetGain(UWORDToGain(value.Word()), false);
        Recalculate(ret, z);
        break;
      case nMixer::KIND_TIME:
        // The time does not enter CalculateGain, so no recalculation is needed.
        mSendGains[ret][z].mCrossfadeTime = value.Word();
        break;
      case nMixer::KIND_MUTE:
        mSendMutes[ret][z] = UBYTEToBool(value.Byte());
        Recalculate(ret, z);
        break;
      // The remaining kind is the on switch.
      default:
        mSendOn[ret][z] = UBYTEToBool(value.Byte());
        Recalculate(ret, z);
        break;
    }
  }
  return PARAMETER_INFORM;
}

bool cExpanderReturnMixer::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int r = parameter.mFirst;
  const int z = parameter.mSecond;
  GetSendValue(parameter.Kind(), mXpointGain[Index(r, z)], mSendGains[r][z], mSendMutes[r][z], mSendOn[r][z], value);
  return true;
}

void cExpanderReturnMixer::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                           VX_NET_DATA_SCALE sourceMethod) {
  // Forwards the request only if the source method is one of this object's parameters; others are
  // dropped.
  sParameter parameter;
  if (GetParameterTable().Decode(sourceMethod, parameter))
    cMixerNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// ---------------------------------------------------------------- status

void cExpanderReturnMixer::FillStatus() {
  nMixer::FillSendStatus(*mStatus, STATUS_VERSION, NUMBER_OF_RETURNS, mMixes, mSendGains, mSendMutes, mSendOn);
}

void cExpanderReturnMixer::StatusLayout(cStatusCodec& codec) { nMixer::Layout(codec, *mStatus, NUMBER_OF_RETURNS); }

void cExpanderReturnMixer::ApplyStatus(bool all) {
  const nMixer::sSendStatus& s = *mStatus;
  // A status taken with a different number of mixes is applied as far as both sides have them.
  const int mixes = std::min<int>(s.mMixes, mMixes);
  const int zones = mConfiguration.GetZonesInUse();
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
    // Steps over right zones, which get their values from the left below: if zones 0 and 1 are a
    // pair, z goes from 0 to 2.
    for (int z = 0; z < mixes; z += mConfiguration.IsZoneStereo(UBYTE(z)) ? 2 : 1) {
      if (z >= zones) continue;
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(r, z));
      const sMixSceneSafeRecallFilter& filter = mRecallFilters->mZones[z];
      sGainXFade& gain = mSendGains[r][z];
      // A filter flag that is set protects the present value, so its negation says whether to
      // recall. With all set, the filters are ignored and everything is taken.
      RecallSendRecord(s.mRecords[r][z], {SEND_LEVEL + k, SEND_TIME + k, SEND_MUTE + k, SEND_ON + k}, gain,
                       mSendMutes[r][z], mSendOn[r][z], all,
                       {all || !filter.mExpanderReturnLevel[r], all || !filter.mExpanderReturnMute[r],
                        all || !filter.mExpanderReturnOn[r]});
      if (IsLeftZone(UBYTE(z))) {
        // Comes after the left zone's recall and copies its result, so filtered values stay equal
        // on both sides as well. The target gain is used because the left's current gain may still
        // be on its way there.
        sGainXFade& partner = mSendGains[r][z + 1];
        partner.mCrossfadeTime = gain.mCrossfadeTime;
        if (partner.SetGain(gain.mTargetGain, !all)) mRampActive = 1;
        mSendMutes[r][z + 1] = mSendMutes[r][z];
        mSendOn[r][z + 1] = mSendOn[r][z];
        Recalculate(UBYTE(r), UBYTE(z + 1));
      }
      Recalculate(UBYTE(r), UBYTE(z));
    }
  }
}

// ---------------------------------------------------------------- driver

cExpanderReturnMixerDriver::cExpanderReturnMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer,
                                                       cMixerConfigurationBase& configuration, UBYTE mixes)
    : mFPGAMixer(mixer) {
  // The mixer recalculates in its constructor and may call SetMatrixGain at that point, which
  // works because mFPGAMixer is already set.
  mAudioObject.reset(new cExpanderReturnMixer(this, storage, configuration, mixes));
}

cExpanderReturnMixerDriver::~cExpanderReturnMixerDriver() { DestroyAudioObject(); }

void cExpanderReturnMixerDriver::SetMatrixGain(UBYTE ret, UBYTE zone, GAIN gain) {
  // Without an FPGA mixer the gain is dropped here, while the mixer object still keeps and
  // publishes it.
  if (mFPGAMixer) mFPGAMixer->SetExpanderReturnMixCoefficient(ret, zone, nMixerGain::MatrixCoefficient(gain));
}

void cExpanderReturnMixerDriver::ZoneStereoChanged(UBYTE pair) {
  if (cExpanderReturnMixer* mixer = GetExpanderReturnMixer()) mixer->ZoneStereoChanged(pair);
}

void cExpanderReturnMixerDriver::MixerConfigurationChanged() {
  if (cExpanderReturnMixer* mixer = GetExpanderReturnMixer()) mixer->MixerConfigurationChanged();
}

void cExpanderReturnMixerDriver::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) {
  if (cExpanderReturnMixer* mixer = GetExpanderReturnMixer()) mixer->SetRecallFilters(filters);
}

void cExpanderReturnMixerDriver::ZoneIsCombined(bool combined, UBYTE zone) {
  if (cExpanderReturnMixer* mixer = GetExpanderReturnMixer()) mixer->ZoneIsCombined(combined, zone);
}
