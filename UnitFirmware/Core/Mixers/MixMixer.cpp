#include "MixMixer.h"

#include <algorithm>
#include <cstring>

#include "Common/Scenes/UnitSceneSafesOrRecallFilter.h"
#include "DSP/FPGAMixer.h"
#include "MIDI/UnitMIDIManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerGainMaths.h"
#include "NonVolatileStorage.h"
#include "StandIns/MultiPriorityDuckerStandIn.h"
#include "Trace.h"

const char* const cMixMixer::OBJECT_NAME = "Mix Mixer";

namespace {

using nMixerGain::IsOff;

const UBYTE MIX_MIX_SOURCE = 3;

}  // namespace

cMixMixer::cMixMixer(cMixMixerDriver* driver, cNonVolatileStorageManager& storage,
                     cMixerConfigurationBase& configuration, UBYTE mixes, cMultiPriorityDuckerStandIn* ducker)
    : cMixerNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, configuration),
      mDriver(driver),
      mMixes(std::min<UBYTE>(mixes, MAX_MIXES)),
      mDucker(ducker),
      mMIDIManager(nullptr) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  for (int r = 0; r < MAX_MIXES; ++r) {
    mSendGains[r] = nullptr;
    mSendMutes[r] = nullptr;
    mSendOn[r] = nullptr;
  }
  nMixer::AllocateSends(storage, mMixes, mMixes, mSendGains, mSendMutes, mSendOn);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME)) {
    nMixer::ResetSends(mMixes, mMixes, mSendGains, mSendMutes, mSendOn);
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  }

  for (int z = 0; z < MAX_MIXES; ++z) {
    mCombined[z] = false;
    mCombinedWith[z] = 0;
  }
  CalculateZoneXOverChannelNumberBases();
  for (int k = 0; k < MAX_MIXES * MAX_MIXES; ++k) mXpointGain[k] = GAIN_OFF;
  RecalculateEverything();
}

// ---------------------------------------------------------------- gains

int cMixMixer::BlockMembers(UBYTE row, UBYTE column, UBYTE rows[4], UBYTE columns[4]) const {
  return nMixer::BlockMembers(row, column, IsLeftZone(row), IsLeftZone(column), rows, columns);
}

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

GAIN cMixMixer::CalculateGain(UBYTE row, UBYTE column) const {
  const int zones = mConfiguration.GetZonesInUse();
  if (row < zones && column < zones) return CalculateZoneToZoneGain(row, column);
  return CalculateXOverGains(row, column);
}

GAIN cMixMixer::CalculateZoneToZoneGain(UBYTE row, UBYTE column) const {
  const bool sourceStereo = mConfiguration.IsZoneStereo(row);
  const bool destinationStereo = mConfiguration.IsZoneStereo(column);
  const bool sameSide = (row & 1) == (column & 1);
  nMixerGain::cSum sum;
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
  if (sum.IsOff()) return GAIN_OFF;
  if (mDucker) sum.Add(mDucker->GetDuckerDepth(cMultiPriorityDuckerStandIn::WHOLE_ZONE, column));
  return sum.Result();
}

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

void cMixMixer::SetRawGain(UBYTE row, UBYTE column, GAIN gain) {
  const int k = Index(row, column);
  if (gain == mXpointGain[k]) return;
  mXpointGain[k] = gain;
  if (mDriver) mDriver->SetMatrixGain(row, column, gain);
  InformUWORD(XPOINT_GAIN + VX_NET_DATA_SCALE(k), GainToUWORD(gain));
}

void cMixMixer::RecalculateEverything() {
  for (int r = 0; r < mMixes; ++r)
    for (int c = 0; c < mMixes; ++c) Recalculate(UBYTE(r), UBYTE(c));
}

void cMixMixer::CalculateZoneXpointGains(UBYTE column) {
  if (column >= mMixes) return;
  for (int r = 0; r < mMixes; ++r) Recalculate(UBYTE(r), column);
}

// ---------------------------------------------------------------- changes

void cMixMixer::SetSendGain(UBYTE row, UBYTE column, GAIN gain) {
  UBYTE rows[4], columns[4];
  const int count = BlockMembers(row, column, rows, columns);
  for (int k = 0; k < count; ++k) {
    mSendGains[rows[k]][columns[k]].SetGain(gain, false);
    Recalculate(rows[k], columns[k]);
  }
}

void cMixMixer::SetSendTime(UBYTE row, UBYTE column, UWORD time) {
  UBYTE rows[4], columns[4];
  const int count = BlockMembers(row, column, rows, columns);
  for (int k = 0; k < count; ++k) mSendGains[rows[k]][columns[k]].mCrossfadeTime = time;
}

void cMixMixer::SetSendMute(UBYTE row, UBYTE column, bool mute) {
  UBYTE rows[4], columns[4];
  const int count = BlockMembers(row, column, rows, columns);
  for (int k = 0; k < count; ++k) {
    mSendMutes[rows[k]][columns[k]] = mute;
    Recalculate(rows[k], columns[k]);
  }
}

void cMixMixer::SetSendOn(UBYTE row, UBYTE column, bool on) {
  UBYTE rows[4], columns[4];
  const int count = BlockMembers(row, column, rows, columns);
  for (int k = 0; k < count; ++k) {
    mSendOn[rows[k]][columns[k]] = on;
    Recalculate(rows[k], columns[k]);
  }
}

void cMixMixer::ZoneStereoChanged(UBYTE pair) {
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= mMixes) return;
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

void cMixMixer::MixerConfigurationChanged() {
  CalculateZoneXOverChannelNumberBases();
  RecalculateEverything();
}

void cMixMixer::ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone) {
  if (zone >= MAX_MIXES) return;
  const bool next = IsLeftZone(zone);
  mCombined[zone] = combined;
  mCombinedWith[zone] = withZone;
  if (next) {
    mCombined[zone + 1] = combined;
    mCombinedWith[zone + 1] = withZone;
  }
  PrepareValueMessage(COMBINING + zone, 2).SetDataBufferUBYTE(BoolToUBYTE(combined), 0);
  mValueMessage.SetDataBufferUBYTE(withZone, 1);
  InformOtherObjects(mValueMessage);
  CalculateZoneXpointGains(zone);
  if (next) CalculateZoneXpointGains(UBYTE(zone + 1));
}

void cMixMixer::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) { mRecallFilters = &filters; }

// ---------------------------------------------------------------- ramps

void cMixMixer::ActionTick() {
  if (!IsRampTickDue()) return;
  bool ramped = false;
  for (int r = 0; r < mMixes; ++r) {
    for (int c = 0; c < mMixes; ++c) {
      sGainXFade& gain = mSendGains[r][c];
      if (!gain.IsRamping()) continue;
      gain.RampGain();
      Recalculate(UBYTE(r), UBYTE(c));
      InformUWORD(SEND_LEVEL + VX_NET_DATA_SCALE(Index(r, c)), GainToUWORD(gain.mCurrentGain));
      ramped = true;
    }
  }
  mRampActive = ramped ? 1 : 0;
}

// ---------------------------------------------------------------- messages

void cMixMixer::EntrypointMessage(cVIDurMessage& message) {
  if (HandleStoreMessage(message)) return;
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method < SEND_LEVEL || method >= COMBINING) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  const VX_NET_DATA_SCALE range = method & 0xF000;
  const UBYTE row = UBYTE((method & 0xFFF) / MAX_MIXES);
  const UBYTE column = UBYTE((method & 0xFFF) % MAX_MIXES);
  if (row >= mMixes || column >= mMixes) {
    ERR_TRACE("Mix Mixer parameter 0x%X out of range for %d mixes", method, int(mMixes));
    return;
  }
  if (!HasPayload(message, (range == SEND_MUTE || range == SEND_ON) ? 1 : 2)) return;
  const bool ignored = IsRightZone(row) || IsRightZone(column);
  if (!ignored) {
    switch (range) {
      case SEND_LEVEL: {
        const UWORD code = message.GetDataBufferUWORD(0);
        SetSendGain(row, column, UWORDToGain(code));
        if (mMIDIManager) mMIDIManager->SendMixSendGain(row, column, code);
        break;
      }
      case SEND_TIME:
        SetSendTime(row, column, message.GetDataBufferUWORD(0));
        break;
      case SEND_MUTE: {
        const bool mute = UBYTEToBool(message.GetDataBufferUBYTE(0));
        SetSendMute(row, column, mute);
        if (mMIDIManager) mMIDIManager->SendMixSendMute(row, column, mute);
        break;
      }
      default:
        SetSendOn(row, column, UBYTEToBool(message.GetDataBufferUBYTE(0)));
        break;
    }
  }
  InformOtherObjects(message);
}

void cMixMixer::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod < XPOINT_GAIN || sourceMethod >= COMBINING + MAX_MIXES) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  cVIDurMessage reply;
  if (sourceMethod >= COMBINING) {
    const int zone = int(sourceMethod - COMBINING);
    reply.SetLength(2);
    reply.SetDataBufferUBYTE(BoolToUBYTE(mCombined[zone]), 0);
    reply.SetDataBufferUBYTE(mCombinedWith[zone], 1);
  } else {
    const VX_NET_DATA_SCALE range = sourceMethod & 0xF000;
    const int row = int((sourceMethod & 0xFFF) / MAX_MIXES);
    const int column = int((sourceMethod & 0xFFF) % MAX_MIXES);
    if (row >= mMixes || column >= mMixes) return;
    WriteSendField(reply, eSendField((range - XPOINT_GAIN) / (SEND_LEVEL - XPOINT_GAIN)),
                   mXpointGain[Index(row, column)], mSendGains[row][column], mSendMutes[row][column],
                   mSendOn[row][column]);
  }
  SendReply(reply, connectionId, handle, method);
}

// ---------------------------------------------------------------- status

void cMixMixer::GetStatus(const cVIDurMessage& request) {
  cVIDurMessage& m = mStatusMessage;
  m.SetLength(GetStatusLength());
  m.SetDataBufferUBYTE(STATUS_VERSION, 0);
  m.SetDataBufferUBYTE(mMixes, 1);
  VX_NET_DATA_SCALE p = 2;
  for (int r = 0; r < mMixes; ++r) {
    for (int c = 0; c < mMixes; ++c) {
      WriteSendRecord(m, p, mSendGains[r][c], mSendMutes[r][c], mSendOn[r][c]);
      p += SEND_RECORD;
    }
  }
  SendStatus(request);
}

void cMixMixer::SetStatus(const cVIDurMessage& message, bool all) {
  const UBYTE version = ReadStatusVersion(message);
  if (version == 0) return;
  int messageMixes = 0;
  VX_NET_DATA_SCALE start = 0;
  if (!ReadMixStatusSize(message, version, MAX_MIXES, [](int mixes) { return mixes; }, messageMixes, start)) return;

  const int mixes = std::min<int>(messageMixes, mMixes);
  const int zones = mConfiguration.GetZonesInUse();
  for (int r = 0; r < mixes; r += mConfiguration.IsZoneStereo(UBYTE(r)) ? 2 : 1) {
    const sMixSceneSafeRecallFilter& filter = mRecallFilters->mZones[r];
    for (int c = 0; c < mixes; c += mConfiguration.IsZoneStereo(UBYTE(c)) ? 2 : 1) {
      if (r >= zones || c >= zones) continue;
      const VX_NET_DATA_SCALE p = start + VX_NET_DATA_SCALE(SEND_RECORD * (r * messageMixes + c));
      const VX_NET_DATA_SCALE k = VX_NET_DATA_SCALE(Index(r, c));
      sGainXFade& gain = mSendGains[r][c];
      RecallSendRecord(message, p, {SEND_LEVEL + k, SEND_TIME + k, SEND_MUTE + k, SEND_ON + k}, gain,
                       mSendMutes[r][c], mSendOn[r][c], all,
                       {all || !filter.mZoneSendLevel[c], all || !filter.mZoneSendMute[c],
                        all || !filter.mZoneSendOn[c]});

      // Stereo partners follow, then the whole block is recomputed.
      UBYTE rows[4], columns[4];
      const int count = BlockMembers(UBYTE(r), UBYTE(c), rows, columns);
      for (int m = 1; m < count; ++m) {
        sGainXFade& partner = mSendGains[rows[m]][columns[m]];
        partner.mCrossfadeTime = gain.mCrossfadeTime;
        if (partner.SetGain(gain.mTargetGain, !all)) mRampActive = 1;
        mSendMutes[rows[m]][columns[m]] = mSendMutes[r][c];
        mSendOn[rows[m]][columns[m]] = mSendOn[r][c];
      }
      for (int m = 0; m < count; ++m) Recalculate(rows[m], columns[m]);
    }
  }
  SyncMIDIStashes();
}

// ---------------------------------------------------------------- MIDI

void cMixMixer::SetUnitMIDIManager(cUnitMIDIManager* manager) {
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
  if (mMIDIManager && row < mMixes && column < mMixes)
    mMIDIManager->SendMixSendGain(row, column, GainToUWORD(mSendGains[row][column].mTargetGain));
}

void cMixMixer::MIDIGetZoneSendMute(UBYTE row, UBYTE column) {
  if (mMIDIManager && row < mMixes && column < mMixes)
    mMIDIManager->SendMixSendMute(row, column, mSendMutes[row][column]);
}

void cMixMixer::MIDISetZoneSendGain(UBYTE row, UBYTE column, UWORD code) {
  if (row >= mMixes || column >= mMixes) return;
  if (IsRightZone(row)) --row;
  if (IsRightZone(column)) --column;
  SetSendGain(row, column, UWORDToGain(code));
  InformUWORD(SEND_LEVEL + VX_NET_DATA_SCALE(Index(row, column)), code);
}

void cMixMixer::MIDISetZoneSendMute(UBYTE row, UBYTE column, bool mute) {
  if (row >= mMixes || column >= mMixes) return;
  if (IsRightZone(row)) --row;
  if (IsRightZone(column)) --column;
  SetSendMute(row, column, mute);
  InformUBYTE(SEND_MUTE + VX_NET_DATA_SCALE(Index(row, column)), BoolToUBYTE(mute));
}

// ---------------------------------------------------------------- driver

cMixMixerDriver::cMixMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer,
                                 cMixerConfigurationBase& configuration, UBYTE mixes,
                                 cMultiPriorityDuckerStandIn* ducker)
    : mFPGAMixer(mixer) {
  mAudioObject = new cMixMixer(this, storage, configuration, mixes, ducker);
}

cMixMixerDriver::~cMixMixerDriver() { DestroyAudioObject(); }

void cMixMixerDriver::SetMatrixGain(UBYTE row, UBYTE column, GAIN gain) {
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
