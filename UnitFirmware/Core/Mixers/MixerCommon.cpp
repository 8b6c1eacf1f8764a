#include "MixerCommon.h"

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

namespace nMixer {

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

}  // namespace nMixer

cMixerNetObject::cMixerNetObject(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                 cMixerConfigurationBase& configuration)
    : cNetObject(name, numberOfParameters, true),
      mObjectName(name),
      mConfiguration(configuration),
      mRampActive(0),
      mRampDivider(RAMP_DIVIDER),
      mRecallFilters(nullptr) {}

bool cMixerNetObject::HasPayload(const cVIDurMessage& message, VX_NET_DATA_SCALE needed) const {
  if (message.GetLength() >= needed) return true;
  ERR_TRACE("%s parameter 0x%X: %u bytes, %u expected", mObjectName, message.mMethod, unsigned(message.GetLength()),
            unsigned(needed));
  return false;
}

bool cMixerNetObject::HandleStoreMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      return true;
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message, true);
      return true;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      SetStatus(message, false);
      return true;
    default:
      return false;
  }
}

bool cMixerNetObject::IsRampTickDue() {
  if (!mRampActive) return false;
  if (mRampDivider > 1) {
    --mRampDivider;
    return false;
  }
  mRampDivider = RAMP_DIVIDER;
  return true;
}

bool cMixerNetObject::IsLeftZoneOf(UBYTE zone, int zones) const {
  return (zone & 1) == 0 && zone + 1 < zones && mConfiguration.IsZoneStereo(zone);
}

bool cMixerNetObject::IsRightZone(UBYTE zone) const { return (zone & 1) != 0 && mConfiguration.IsZoneStereo(zone); }

cVIDurMessage& cMixerNetObject::PrepareValueMessage(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE length) {
  mValueMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mValueMessage.mDestination = mHandle;
  mValueMessage.mSource = mHandle;
  mValueMessage.mMethod = method;
  mValueMessage.SetLength(length);
  return mValueMessage;
}

void cMixerNetObject::InformUWORD(VX_NET_DATA_SCALE method, UWORD value) {
  if (GetInformList(method - PARAMETER_BASE) == nullptr) return;
  PrepareValueMessage(method, 2).SetDataBufferUWORD(value, 0);
  InformOtherObjects(mValueMessage);
}

void cMixerNetObject::InformUBYTE(VX_NET_DATA_SCALE method, UBYTE value) {
  if (GetInformList(method - PARAMETER_BASE) == nullptr) return;
  PrepareValueMessage(method, 1).SetDataBufferUBYTE(value, 0);
  InformOtherObjects(mValueMessage);
}

void cMixerNetObject::SendReply(cVIDurMessage& reply, UWORD connectionId, VX_NET_DATA_SCALE destination,
                                VX_NET_DATA_SCALE method) {
  reply.mConnectionId = connectionId;
  reply.mDestination = destination;
  reply.mSource = mHandle;
  reply.mMethod = method;
  SyscallSendMessage(reply);
}

void cMixerNetObject::WriteSendField(cVIDurMessage& reply, eSendField field, GAIN xpointGain, const sGainXFade& gain,
                                     bool mute, bool on) {
  switch (field) {
    case SEND_FIELD_XPOINT:
      reply.SetLength(2);
      reply.SetDataBufferUWORD(GainToUWORD(xpointGain), 0);
      break;
    case SEND_FIELD_LEVEL:
      reply.SetLength(2);
      reply.SetDataBufferUWORD(GainToUWORD(gain.mCurrentGain), 0);
      break;
    case SEND_FIELD_TIME:
      reply.SetLength(2);
      reply.SetDataBufferUWORD(gain.mCrossfadeTime, 0);
      break;
    case SEND_FIELD_MUTE:
      reply.SetLength(1);
      reply.SetDataBufferUBYTE(BoolToUBYTE(mute), 0);
      break;
    default:
      reply.SetLength(1);
      reply.SetDataBufferUBYTE(BoolToUBYTE(on), 0);
      break;
  }
}

void cMixerNetObject::WriteSendRecord(cVIDurMessage& message, VX_NET_DATA_SCALE p, const sGainXFade& gain, bool mute,
                                      bool on) {
  message.SetDataBufferSWORD(gain.mCurrentGain, p);
  message.SetDataBufferUWORD(gain.mCrossfadeTime, p + 2);
  message.SetDataBufferUBYTE(BoolToUBYTE(mute), p + 4);
  message.SetDataBufferUBYTE(BoolToUBYTE(on), p + 5);
}

UBYTE cMixerNetObject::ReadStatusVersion(const cVIDurMessage& message) const {
  if (!mRecallFilters) {
    ERR_TRACE("No filters set!");
    return 0;
  }
  const UBYTE version = message.GetLength() > 0 ? message.GetDataBufferUBYTE(0) : 0;
  if (version != 1 && version != 2) {
    ERR_TRACE("Mismatch version numbers");
    return 0;
  }
  return version;
}

bool cMixerNetObject::ReadMixStatusSize(const cVIDurMessage& message, UBYTE version, int maxMixes,
                                        int (*rowsOf)(int mixes), int& messageMixes, VX_NET_DATA_SCALE& start) const {
  const VX_NET_DATA_SCALE length = message.GetLength();
  if (version == 2 && length < 2) {
    ERR_TRACE("%s status of %u bytes has no size", mObjectName, unsigned(length));
    return false;
  }
  messageMixes = version == 2 ? message.GetDataBufferUBYTE(1) : maxMixes;
  start = version == 2 ? 2 : 1;
  const VX_NET_DATA_SCALE expected = start + VX_NET_DATA_SCALE(SEND_RECORD * rowsOf(messageMixes) * messageMixes);
  if (length < expected) {
    ERR_TRACE("%s status of %u bytes, its size (%d mixes) needs %u", mObjectName, unsigned(length), messageMixes,
              unsigned(expected));
    return false;
  }
  return true;
}

void cMixerNetObject::RecallTime(sGainXFade& gain, UWORD time, VX_NET_DATA_SCALE method) {
  if (time == gain.mCrossfadeTime) return;
  gain.mCrossfadeTime = time;
  InformUWORD(method, time);
}

void cMixerNetObject::RecallFlag(bool& flag, bool value, bool recallable, VX_NET_DATA_SCALE method) {
  if (!recallable || value == flag) return;
  flag = value;
  InformUBYTE(method, BoolToUBYTE(value));
}

void cMixerNetObject::ApplyRecalledGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method) {
  if (gain.SetGain(value, !all))
    mRampActive = 1;
  else
    InformUWORD(method, GainToUWORD(gain.mCurrentGain));
}

void cMixerNetObject::RecallSendRecord(const cVIDurMessage& message, VX_NET_DATA_SCALE p, const sSendMethods& methods,
                                       sGainXFade& gain, bool& mute, bool& on, bool all,
                                       const sSendRecallable& recallable) {
  RecallTime(gain, message.GetDataBufferUWORD(p + 2), methods.mTime);
  const GAIN level = message.GetDataBufferSWORD(p);
  if (recallable.mLevel && level != gain.mTargetGain) ApplyRecalledGain(gain, level, all, methods.mLevel);
  RecallFlag(mute, UBYTEToBool(message.GetDataBufferUBYTE(p + 4)), recallable.mMute, methods.mMute);
  RecallFlag(on, UBYTEToBool(message.GetDataBufferUBYTE(p + 5)), recallable.mOn, methods.mOn);
}
