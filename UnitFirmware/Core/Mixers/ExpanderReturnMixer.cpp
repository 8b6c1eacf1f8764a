#include "ExpanderReturnMixer.h"

#include <algorithm>

#include "Common/Scenes/UnitSceneSafesOrRecallFilter.h"
#include "DSP/FPGAMixer.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerGainMaths.h"
#include "NonVolatileStorage.h"
#include "Trace.h"

const char* const cExpanderReturnMixer::OBJECT_NAME = "Expander Return Mixer";

cExpanderReturnMixer::cExpanderReturnMixer(cExpanderReturnMixerDriver* driver, cNonVolatileStorageManager& storage,
                                           cMixerConfigurationBase& configuration, UBYTE mixes)
    : cMixerNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, configuration),
      mDriver(driver),
      mMixes(std::min<UBYTE>(mixes, MAX_MIXES)) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  nMixer::AllocateSends(storage, NUMBER_OF_RETURNS, mMixes, mSendGains, mSendMutes, mSendOn);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME)) {
    nMixer::ResetSends(NUMBER_OF_RETURNS, mMixes, mSendGains, mSendMutes, mSendOn);
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  }
  for (int z = 0; z < MAX_MIXES; ++z) mCombined[z] = false;
  for (int k = 0; k < NUMBER_OF_RETURNS * MAX_MIXES; ++k) mXpointGain[k] = GAIN_OFF;
  RecalculateEverything();
}

GAIN cExpanderReturnMixer::CalculateGain(UBYTE ret, UBYTE zone) const {
  if (mSendMutes[ret][zone] || !mSendOn[ret][zone] || mCombined[zone]) return GAIN_OFF;
  const GAIN level = mSendGains[ret][zone].mCurrentGain;
  return nMixerGain::IsOff(level) ? GAIN_OFF : level;
}

void cExpanderReturnMixer::SetRawGain(UBYTE ret, UBYTE zone, GAIN gain) {
  const int k = Index(ret, zone);
  if (gain == mXpointGain[k]) return;
  mXpointGain[k] = gain;
  if (mDriver) mDriver->SetMatrixGain(ret, zone, gain);
  InformUWORD(XPOINT_GAIN + VX_NET_DATA_SCALE(k), GainToUWORD(gain));
}

void cExpanderReturnMixer::RecalculateEverything() {
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r)
    for (int z = 0; z < mMixes; ++z) Recalculate(UBYTE(r), UBYTE(z));
}

// ---------------------------------------------------------------- hooks

void cExpanderReturnMixer::ZoneStereoChanged(UBYTE pair) {
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= mMixes) return;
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
  mCombined[zone] = combined;
  if (zone >= mMixes) return;
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) Recalculate(UBYTE(r), zone);
}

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
      Recalculate(UBYTE(r), UBYTE(z));
      InformUWORD(SEND_LEVEL + VX_NET_DATA_SCALE(Index(r, z)), GainToUWORD(gain.mCurrentGain));
      ramped = true;
    }
  }
  mRampActive = ramped ? 1 : 0;
}

// ---------------------------------------------------------------- messages

void cExpanderReturnMixer::EntrypointMessage(cVIDurMessage& message) {
  if (HandleStoreMessage(message)) return;
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method < SEND_LEVEL || method >= PARAMETERS_END) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  const VX_NET_DATA_SCALE range = method & ~VX_NET_DATA_SCALE(0x7FF);
  const UBYTE ret = UBYTE((method & 0x7FF) / MAX_MIXES);
  const UBYTE zone = UBYTE((method & 0x7FF) % MAX_MIXES);
  if (zone >= mMixes) {
    ERR_TRACE("Expander Return Mixer parameter 0x%X out of range for %d mixes", method, int(mMixes));
    return;
  }
  if (!HasPayload(message, (range == SEND_MUTE || range == SEND_ON) ? 1 : 2)) return;
  if (!IsRightZone(zone)) {
    const int zones = IsLeftZone(zone) ? 2 : 1;
    for (int k = 0; k < zones; ++k) {
      const UBYTE z = UBYTE(zone + k);
      switch (range) {
        case SEND_LEVEL:
          mSendGains[ret][z].SetGain(UWORDToGain(message.GetDataBufferUWORD(0)), false);
          Recalculate(ret, z);
          break;
        case SEND_TIME:
          mSendGains[ret][z].mCrossfadeTime = message.GetDataBufferUWORD(0);
          break;
        case SEND_MUTE:
          mSendMutes[ret][z] = UBYTEToBool(message.GetDataBufferUBYTE(0));
          Recalculate(ret, z);
          break;
        default:
          mSendOn[ret][z] = UBYTEToBool(message.GetDataBufferUBYTE(0));
          Recalculate(ret, z);
          break;
      }
    }
  }
  InformOtherObjects(message);
}

void cExpanderReturnMixer::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                           VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod < XPOINT_GAIN || sourceMethod >= PARAMETERS_END) return;
  const VX_NET_DATA_SCALE range = sourceMethod & ~VX_NET_DATA_SCALE(0x7FF);
  const int ret = int((sourceMethod & 0x7FF) / MAX_MIXES);
  const int zone = int((sourceMethod & 0x7FF) % MAX_MIXES);
  if (zone >= mMixes) return;
  cVIDurMessage reply;
  WriteSendField(reply, eSendField((range - XPOINT_GAIN) / (SEND_LEVEL - XPOINT_GAIN)), mXpointGain[Index(ret, zone)],
                 mSendGains[ret][zone], mSendMutes[ret][zone], mSendOn[ret][zone]);
  SendReply(reply, connectionId, handle, method);
}

// ---------------------------------------------------------------- status

void cExpanderReturnMixer::GetStatus(const cVIDurMessage& request) {
  cVIDurMessage& m = mStatusMessage;
  m.SetLength(GetStatusLength());
  m.SetDataBufferUBYTE(STATUS_VERSION, 0);
  m.SetDataBufferUBYTE(mMixes, 1);
  VX_NET_DATA_SCALE p = 2;
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
    for (int z = 0; z < mMixes; ++z) {
      WriteSendRecord(m, p, mSendGains[r][z], mSendMutes[r][z], mSendOn[r][z]);
      p += SEND_RECORD;
    }
  }
  SendStatus(request);
}

void cExpanderReturnMixer::SetStatus(const cVIDurMessage& message, bool all) {
  const UBYTE version = ReadStatusVersion(message);
  if (version == 0) return;
  int messageMixes = 0;
  VX_NET_DATA_SCALE start = 0;
  if (!ReadMixStatusSize(message, version, MAX_MIXES, [](int) { return int(NUMBER_OF_RETURNS); }, messageMixes, start))
    return;

  const int mixes = std::min<int>(messageMixes, mMixes);
  const int zones = mConfiguration.GetZonesInUse();
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
    for (int z = 0; z < mixes; z += mConfiguration.IsZoneStereo(UBYTE(z)) ? 2 : 1) {
      if (z >= zones) continue;
      const VX_NET_DATA_SCALE p = start + VX_NET_DATA_SCALE(SEND_RECORD * (r * messageMixes + z));
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(r, z));
      const sMixSceneSafeRecallFilter& filter = mRecallFilters->mZones[z];
      sGainXFade& gain = mSendGains[r][z];
      RecallSendRecord(message, p, {SEND_LEVEL + k, SEND_TIME + k, SEND_MUTE + k, SEND_ON + k}, gain,
                       mSendMutes[r][z], mSendOn[r][z], all,
                       {all || !filter.mExpanderReturnLevel[r], all || !filter.mExpanderReturnMute[r],
                        all || !filter.mExpanderReturnOn[r]});
      if (IsLeftZone(UBYTE(z))) {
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
  mAudioObject = new cExpanderReturnMixer(this, storage, configuration, mixes);
}

cExpanderReturnMixerDriver::~cExpanderReturnMixerDriver() { DestroyAudioObject(); }

void cExpanderReturnMixerDriver::SetMatrixGain(UBYTE ret, UBYTE zone, GAIN gain) {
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
