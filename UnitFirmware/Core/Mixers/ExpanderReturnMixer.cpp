#include "ExpanderReturnMixer.h"

#include <algorithm>

#include "Common/Scenes/UnitSceneSafesOrRecallFilter.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAMixer.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerGainMaths.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cExpanderReturnMixer::OBJECT_NAME = "Expander Return Mixer";

namespace {
const int XPOINT_BLOCK = 6;
}  // namespace

cExpanderReturnMixer::cExpanderReturnMixer(cExpanderReturnMixerDriver* driver, cNonVolatileStorageManager& storage,
                                           cMixerConfigurationBase& configuration, UBYTE mixes)
    : cNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, true),
      mDriver(driver),
      mConfiguration(configuration),
      mMixes(std::min<UBYTE>(mixes, MAX_MIXES)),
      mRampActive(0),
      mRampDivider(RAMP_DIVIDER),
      mRecallFilters(nullptr) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
    mSendGains[r] = reinterpret_cast<sGainXFade*>(storage.AllocateBBSRAM(mMixes * sizeof(sGainXFade)));
    mSendMutes[r] = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMixes));
    mSendOn[r] = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMixes));
  }
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME)) {
    for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
      for (int z = 0; z < mMixes; ++z) {
        mSendGains[r][z] = sGainXFade{GAIN_OFF, GAIN_OFF, 0, 0};
        mSendMutes[r][z] = false;
        mSendOn[r][z] = false;
      }
    }
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  }
  for (int z = 0; z < MAX_MIXES; ++z) mCombined[z] = false;
  for (int k = 0; k < NUMBER_OF_RETURNS * MAX_MIXES; ++k) mXpointGain[k] = GAIN_OFF;
  RecalculateEverything();
}

cExpanderReturnMixer::~cExpanderReturnMixer() {
  cSyscallLocker registry;
  Unregister();
}

bool cExpanderReturnMixer::IsLeftZone(UBYTE zone) const {
  return (zone & 1) == 0 && zone + 1 < mMixes && mConfiguration.IsZoneStereo(zone);
}

bool cExpanderReturnMixer::IsRightZone(UBYTE zone) const {
  return (zone & 1) != 0 && mConfiguration.IsZoneStereo(zone);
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
  if (!mRampActive) return;
  if (mRampDivider > 1) {
    --mRampDivider;
    return;
  }
  mRampDivider = RAMP_DIVIDER;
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

void cExpanderReturnMixer::InformUWORD(VX_NET_DATA_SCALE method, UWORD value) {
  if (GetInformList(method - PARAMETER_BASE) == nullptr) return;
  mValueMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mValueMessage.mDestination = mHandle;
  mValueMessage.mSource = mHandle;
  mValueMessage.mMethod = method;
  mValueMessage.SetLength(2);
  mValueMessage.SetDataBufferUWORD(value, 0);
  InformOtherObjects(mValueMessage);
}

void cExpanderReturnMixer::InformUBYTE(VX_NET_DATA_SCALE method, UBYTE value) {
  if (GetInformList(method - PARAMETER_BASE) == nullptr) return;
  mValueMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mValueMessage.mDestination = mHandle;
  mValueMessage.mSource = mHandle;
  mValueMessage.mMethod = method;
  mValueMessage.SetLength(1);
  mValueMessage.SetDataBufferUBYTE(value, 0);
  InformOtherObjects(mValueMessage);
}

void cExpanderReturnMixer::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      return;
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message, true);
      return;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      SetStatus(message, false);
      return;
    default:
      break;
  }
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
  const VX_NET_DATA_SCALE needed = (range == SEND_MUTE || range == SEND_ON) ? 1 : 2;
  if (message.GetLength() < needed) {
    ERR_TRACE("Expander Return Mixer parameter 0x%X: %u bytes, %u expected", method, unsigned(message.GetLength()),
              unsigned(needed));
    return;
  }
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
  switch (range) {
    case XPOINT_GAIN:
      reply.SetLength(2);
      reply.SetDataBufferUWORD(GainToUWORD(mXpointGain[Index(ret, zone)]), 0);
      break;
    case SEND_LEVEL:
      reply.SetLength(2);
      reply.SetDataBufferUWORD(GainToUWORD(mSendGains[ret][zone].mCurrentGain), 0);
      break;
    case SEND_TIME:
      reply.SetLength(2);
      reply.SetDataBufferUWORD(mSendGains[ret][zone].mCrossfadeTime, 0);
      break;
    case SEND_MUTE:
      reply.SetLength(1);
      reply.SetDataBufferUBYTE(BoolToUBYTE(mSendMutes[ret][zone]), 0);
      break;
    default:
      reply.SetLength(1);
      reply.SetDataBufferUBYTE(BoolToUBYTE(mSendOn[ret][zone]), 0);
      break;
  }
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  SyscallSendMessage(reply);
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
      m.SetDataBufferSWORD(mSendGains[r][z].mCurrentGain, p);
      m.SetDataBufferUWORD(mSendGains[r][z].mCrossfadeTime, p + 2);
      m.SetDataBufferUBYTE(BoolToUBYTE(mSendMutes[r][z]), p + 4);
      m.SetDataBufferUBYTE(BoolToUBYTE(mSendOn[r][z]), p + 5);
      p += XPOINT_BLOCK;
    }
  }
  m.mConnectionId = request.mConnectionId;
  m.mDestination = request.mSource;
  m.mSource = mHandle;
  m.mMethod = M_REPLY_OK;
  SyscallSendMessage(m);
}

void cExpanderReturnMixer::SetStatus(const cVIDurMessage& message, bool all) {
  if (!mRecallFilters) {
    ERR_TRACE("No filters set!");
    return;
  }
  const VX_NET_DATA_SCALE length = message.GetLength();
  const UBYTE version = length > 0 ? message.GetDataBufferUBYTE(0) : 0;
  if (version != 1 && version != 2) {
    ERR_TRACE("Mismatch version numbers");
    return;
  }
  if (version == 2 && length < 2) {
    ERR_TRACE("Expander Return Mixer status of %u bytes has no size", unsigned(length));
    return;
  }
  const int messageMixes = version == 2 ? message.GetDataBufferUBYTE(1) : MAX_MIXES;
  const VX_NET_DATA_SCALE start = version == 2 ? 2 : 1;
  const VX_NET_DATA_SCALE expected = start + VX_NET_DATA_SCALE(XPOINT_BLOCK * NUMBER_OF_RETURNS * messageMixes);
  if (length < expected) {
    ERR_TRACE("Expander Return Mixer status of %u bytes, its size (%d mixes) needs %u", unsigned(length),
              messageMixes, unsigned(expected));
    return;
  }

  const int mixes = std::min<int>(messageMixes, mMixes);
  const int zones = mConfiguration.GetZonesInUse();
  for (int r = 0; r < NUMBER_OF_RETURNS; ++r) {
    for (int z = 0; z < mixes; z += mConfiguration.IsZoneStereo(UBYTE(z)) ? 2 : 1) {
      if (z >= zones) continue;
      const VX_NET_DATA_SCALE p = start + VX_NET_DATA_SCALE(XPOINT_BLOCK * (r * messageMixes + z));
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(r, z));
      const sMixSceneSafeRecallFilter& filter = mRecallFilters->mZones[z];
      sGainXFade& gain = mSendGains[r][z];

      const UWORD time = message.GetDataBufferUWORD(p + 2);
      if (time != gain.mCrossfadeTime) {
        gain.mCrossfadeTime = time;
        InformUWORD(SEND_TIME + k, time);
      }
      const GAIN level = message.GetDataBufferSWORD(p);
      if ((all || !filter.mExpanderReturnLevel[r]) && level != gain.mTargetGain) {
        if (gain.SetGain(level, !all))
          mRampActive = 1;
        else
          InformUWORD(SEND_LEVEL + k, GainToUWORD(gain.mCurrentGain));
      }
      const bool mute = UBYTEToBool(message.GetDataBufferUBYTE(p + 4));
      if ((all || !filter.mExpanderReturnMute[r]) && mute != mSendMutes[r][z]) {
        mSendMutes[r][z] = mute;
        InformUBYTE(SEND_MUTE + k, BoolToUBYTE(mute));
      }
      const bool on = UBYTEToBool(message.GetDataBufferUBYTE(p + 5));
      if ((all || !filter.mExpanderReturnOn[r]) && on != mSendOn[r][z]) {
        mSendOn[r][z] = on;
        InformUBYTE(SEND_ON + k, BoolToUBYTE(on));
      }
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
  const ULONG coefficient = gain < nMixerGain::MINIMUM_COEFFICIENT_GAIN ? 0 : COEFF_LOOKUP.GetCoeffS4d27(gain) >> 4;
  if (mFPGAMixer) mFPGAMixer->SetExpanderReturnMixCoefficient(ret, zone, coefficient);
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
