/*
 * Gives the mixers one way to store, send and recall their sends. A scene get fills the status
 * from the live state and runs the layout through a writing codec; a scene set runs the same
 * layout through a reading codec and applies the result afterwards. The recall helpers compare
 * recalled values with the live ones, change what differs and inform it, or start a fade by
 * setting mRampActive, which the tick divider watches.
 */
#include "MixerCommon.h"

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

namespace nMixer {

// Returns 1, 2 or 4, and entries past that count are left unwritten. Row 2, column 4 with nextRow
// alone gives (2, 4), (3, 4) and a count of 2.
int BlockMembers(UBYTE row, UBYTE column, bool nextRow, bool nextColumn, UBYTE rows[4], UBYTE columns[4]) {
  int count = 0;
  rows[count] = row;
  columns[count++] = column;
  if (nextColumn) {
    rows[count] = row;
    columns[count++] = UBYTE(column + 1);
  }
  if (nextRow) {
    rows[count] = UBYTE(row + 1);
    columns[count++] = column;
  }
  if (nextRow && nextColumn) {
    rows[count] = UBYTE(row + 1);
    columns[count++] = UBYTE(column + 1);
  }
  return count;
}

// Only hands out the memory; values come from what is stored there or from ResetSends. The flag
// rows ask for one byte per column, which relies on a bool taking one byte.
void AllocateSends(cNonVolatileStorageManager& storage, int rows, int columns, sGainXFade* gains[], bool* mutes[],
                   bool* on[]) {
  for (int r = 0; r < rows; ++r) {
    gains[r] = reinterpret_cast<sGainXFade*>(storage.AllocateBBSRAM(columns * sizeof(sGainXFade)));
    mutes[r] = reinterpret_cast<bool*>(storage.AllocateBBSRAM(columns));
    on[r] = reinterpret_cast<bool*>(storage.AllocateBBSRAM(columns));
  }
}

void ResetSends(int rows, int columns, sGainXFade* gains[], bool* mutes[], bool* on[]) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      gains[r][c] = sGainXFade{GAIN_OFF, GAIN_OFF, 0, 0};
      mutes[r][c] = false;
      on[r][c] = false;
    }
  }
}

// Neither rows nor columns may exceed MAX_MIXES, the size of the record array. Records outside
// rows x columns keep their earlier content.
void FillSendStatus(sSendStatus& status, UBYTE version, int rows, int columns, sGainXFade* const gains[],
                    bool* const mutes[], bool* const on[]) {
  status.mVersion = version;
  status.mMixes = UBYTE(columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) status.mRecords[r][c] = SendRecord(gains[r][c], mutes[r][c], on[r][c]);
}

sFaderRecord FaderRecord(GAIN gain, const sGainXFade& fader, bool mute) {
  return sFaderRecord{gain, fader.mCrossfadeTime, BoolToUBYTE(mute)};
}

sSendRecord SendRecord(const sGainXFade& gain, bool mute, bool on) {
  // The current gain is taken, so a status gathered in mid-fade holds the level reached so far,
  // not the target.
  return sSendRecord{FaderRecord(gain.mCurrentGain, gain, mute), BoolToUBYTE(on)};
}

// The order of the codec calls is the byte format: 2 + 2 + 1 bytes here and one more for the on
// flag make the 6 of SEND_RECORD. The skipping below counts on that sum, so change them together.
void Layout(cStatusCodec& codec, sFaderRecord& record) {
  codec.SWord(record.mGain);
  codec.Word(record.mTime);
  codec.Byte(record.mMute);
}

void Layout(cStatusCodec& codec, sSendRecord& record) {
  Layout(codec, record.mFader);
  codec.Byte(record.mOn);
}

void Layout(cStatusCodec& codec, sSendStatus& status, int rows) {
  if (!codec.Version(status.mVersion, {1, STATUS_VERSION}, STATUS_VERSION_MISMATCH)) return;
  if (status.mVersion == 1)
    status.mMixes = MAX_MIXES;
  else
    codec.Byte(status.mMixes);
  // Read only after the codec has passed the count, since a reading codec fills it in. With four
  // mixes more than MAX_MIXES, each stored row ends in 4 x 6 = 24 skipped bytes.
  const int mixes = status.mMixes;
  const int columns = mixes < MAX_MIXES ? mixes : MAX_MIXES;
  const VX_NET_DATA_SCALE skipped = VX_NET_DATA_SCALE(SEND_RECORD * (mixes - columns));
  // Uses the unclamped count, so that surplus rows are still stepped over and the codec ends at
  // the right byte.
  if (rows == 0) rows = mixes;
  for (int r = 0; r < rows; ++r) {
    if (r >= MAX_MIXES) {
      codec.Pad(VX_NET_DATA_SCALE(SEND_RECORD * mixes));
      continue;
    }
    for (int c = 0; c < columns; ++c) Layout(codec, status.mRecords[r][c]);
    if (skipped) codec.Pad(skipped);
  }
}

}  // namespace nMixer

cMixerNetObject::cMixerNetObject(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                 const cParameterTable& table, cMixerConfigurationBase& configuration)
    : cParameterObject(name, numberOfParameters, table, true),
      mConfiguration(configuration),
      mRampActive(0),
      mRampDivider(RAMP_DIVIDER),
      mRecallFilters(nullptr) {}

void cMixerNetObject::GetStoredStatus(const cVIDurMessage& request) {
  // The state must be gathered first, because the layout writes from the status and not from the
  // live values.
  FillStatus();
  cVIDurMessage reply;
  cStatusCodec codec = cStatusCodec::Writer(reply, GetStatusLength());
  StatusLayout(codec);
  codec.Finish();
  ReplyMessage(request, reply, M_REPLY_OK);
}

void cMixerNetObject::SetStatus(const cVIDurMessage& message, bool all) {
  if (!mRecallFilters) {
    ERR_TRACE("No filters set!");
    return;
  }
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  StatusLayout(codec);
  // Until here the message has only reached the status; a failed read leaves the live sends as
  // they were.
  if (codec.Finish()) ApplyStatus(all);
}

void cMixerNetObject::ReportOutOfRange(const cVIDurMessage& message) const {
  ERR_TRACE("%s parameter 0x%X out of range for %d mixes", GetName(), message.mMethod,
            DimensionSize(nMixer::DIMENSION_MIX));
}

void cMixerNetObject::GetSendValue(int kind, GAIN xpointGain, const sGainXFade& gain, bool mute, bool on,
                                   cVIDurMessage& value) {
  switch (kind) {
    case nMixer::KIND_XPOINT:
      nParameterValue::SetUWORD(value, GainToUWORD(xpointGain));
      break;
    case nMixer::KIND_LEVEL:
      nParameterValue::SetUWORD(value, GainToUWORD(gain.mCurrentGain));
      break;
    case nMixer::KIND_TIME:
      nParameterValue::SetUWORD(value, gain.mCrossfadeTime);
      break;
    case nMixer::KIND_MUTE:
      nParameterValue::SetFlag(value, mute);
      break;
    default:
      nParameterValue::SetFlag(value, on);
      break;
  }
}

bool cMixerNetObject::ReadForMIDI(VX_NET_DATA_SCALE method, UWORD& value) const {
  cVIDurMessage message;
  // The MIDI origin lets a mixer answer with the gain a fade is heading for. On failure the value
  // is left untouched.
  if (!ReadParameter(method, message, PARAMETER_FROM_MIDI)) return false;
  value = message.GetLength() >= 2 ? message.GetDataBufferUWORD(0) : message.GetDataBufferUBYTE(0);
  return true;
}

bool cMixerNetObject::IsRampTickDue() {
  if (!mRampActive) return false;
  // From 4, three ticks count down to 1 and the fourth is due and reloads. While no ramp runs the
  // divider stands still.
  if (mRampDivider > 1) {
    --mRampDivider;
    return false;
  }
  mRampDivider = RAMP_DIVIDER;
  return true;
}

bool cMixerNetObject::IsLeftZoneOf(UBYTE zone, int zones) const {
  // The upper bound keeps the last zone of an odd count from being a left member: with 5 zones,
  // zone 4 has no partner.
  return (zone & 1) == 0 && zone + 1 < zones && mConfiguration.IsZoneStereo(zone);
}

bool cMixerNetObject::IsRightZone(UBYTE zone) const { return (zone & 1) != 0 && mConfiguration.IsZoneStereo(zone); }

void cMixerNetObject::RecallTime(sGainXFade& gain, UWORD time, VX_NET_DATA_SCALE method) {
  if (time == gain.mCrossfadeTime) return;
  gain.mCrossfadeTime = time;
  InformOwnUWORD(method, time);
}

void cMixerNetObject::RecallFlag(bool& flag, bool value, bool recallable, VX_NET_DATA_SCALE method) {
  if (!recallable || value == flag) return;
  flag = value;
  InformOwnUBYTE(method, BoolToUBYTE(value));
}

void cMixerNetObject::ApplyRecalledGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method) {
  // True means a fade has started, so there is no final level to inform yet.
  if (gain.SetGain(value, !all))
    mRampActive = 1;
  else
    InformOwnUWORD(method, GainToUWORD(gain.mCurrentGain));
}

void cMixerNetObject::RecallSendRecord(const nMixer::sSendRecord& record, const sSendMethods& methods,
                                       sGainXFade& gain, bool& mute, bool& on, bool all,
                                       const sSendRecallable& recallable) {
  // The time goes first so that a fade started below runs with the recalled time. It is not
  // subject to the recallable flags.
  RecallTime(gain, record.mFader.mTime, methods.mTime);
  const GAIN level = record.mFader.mGain;
  // Compared with the target, not the current gain, so a fade already heading for this level is
  // not started again.
  if (recallable.mLevel && level != gain.mTargetGain) ApplyRecalledGain(gain, level, all, methods.mLevel);
  RecallFlag(mute, UBYTEToBool(record.mFader.mMute), recallable.mMute, methods.mMute);
  RecallFlag(on, UBYTEToBool(record.mOn), recallable.mOn, methods.mOn);
}
