#include "DirectOutput.h"

#include <cstdio>

#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nChannelObjects;

// --- Per-channel object

cDirectOutput::cDirectOutput(const char* name, cDirectOutputDriver* driver, UBYTE channel, bool stereo,
                             cNonVolatileStorageManager& storage)
    : cNetObject(name, NUMBER_OF_PARAMETERS),
      mDriver(driver),
      mSourcePoint(0),
      mChannel(channel),
      mStereo(stereo),
      mFollowFader(false),
      mFollowMute(false),
      mMuted(true),
      mFaderGain(GAIN_OFF),
      mFollowTotal(false),
      mTotalGain(GAIN_OFF),
      mReady(false),
      mSceneSafe(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mTrim = storage.AllocateBBSRAM(sizeof(GAIN));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name)) {
    LoadDefaults();
    WriteSentinels(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL);
  }
  CreateAssignments(false);
  mSceneSafe = false;
  // Silent until the global object's follow-mute value makes it ready.
  if (mDriver) mDriver->SetTrim(GAIN_OFF);
}

GAIN cDirectOutput::GetTrim() const { return ReadStored<GAIN>(mTrim); }

void cDirectOutput::CreateAssignments(bool remove) {
  const VX_NET_DATA_SCALE channel = GetMixerChannel();
  QueueLink("Mixer", MIXER_INPUT_GAIN + channel, GetName(), METHOD_FADER_GAIN, true, false, remove);
  QueueLink("Mixer", MIXER_INPUT_MUTE + channel, GetName(), METHOD_MUTE, true, false, remove);
  QueueLink("Mixer", MIXER_TOTAL_INPUT_GAIN + channel, GetName(), METHOD_TOTAL_GAIN, true, false, remove);
}

void cDirectOutput::SetStereo(bool stereo) {
  if (stereo == mStereo) return;
  CreateAssignments(true);
  mStereo = stereo;
  CreateAssignments(false);
}

GAIN cDirectOutput::Combine(GAIN a, GAIN b) {
  if (a == GAIN_OFF || b == GAIN_OFF) return GAIN_OFF;
  const int sum = int(a) + int(b);
  if (sum < GAIN_OFF) return GAIN_OFF;
  if (sum > 32767) return 32767;
  return GAIN(sum);
}

GAIN cDirectOutput::GetOutputGain() const {
  if (!mReady) return GAIN_OFF;
  if ((mFollowMute || mFollowTotal) && mMuted) return GAIN_OFF;
  if (mFollowTotal) return Combine(GetTrim(), mTotalGain);
  if (mFollowFader) return Combine(GetTrim(), mFaderGain);
  return GetTrim();
}

void cDirectOutput::UpdateDriverTrim() {
  if (!mReady || !mDriver) return;
  mDriver->SetTrim(GetOutputGain());
}

void cDirectOutput::LoadDefaults() { StoreTrim(0); }

void cDirectOutput::StoreTrim(GAIN trim) {
  WriteStored<GAIN>(mTrim, trim);
  UpdateDriverTrim();
  InformUWORD(*this, METHOD_TRIM, GainToUWORD(trim));
}

bool cDirectOutput::ReadFlag(const cVIDurMessage& message, bool& flag) {
  if (!HasLength(*this, message, 1)) return false;
  flag = UBYTEToBool(message.GetDataBufferUBYTE(0));
  return true;
}

void cDirectOutput::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      break;
    case M_ALL_GET_CURRENT_STORE: {
      const UWORD word = UWORD(GetTrim());
      const UBYTE block[STATUS_LENGTH] = {STATUS_VERSION, UBYTE(word >> 8), UBYTE(word)};
      Reply(*this, message, M_REPLY_OK, block, STATUS_LENGTH);
      break;
    }
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      LoadDefaults();
      break;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!mSceneSafe) SetStatus(message);
      break;
    case METHOD_FADER_GAIN:
      if (!HasLength(*this, message, 2)) break;
      mFaderGain = UWORDToGain(message.GetDataBufferUWORD(0));
      if (mFollowFader) UpdateDriverTrim();
      break;
    case METHOD_MUTE:
      if (!ReadFlag(message, mMuted)) break;
      if (mFollowMute || mFollowTotal) UpdateDriverTrim();
      break;
    case METHOD_SOURCE_POINT:
      if (!HasLength(*this, message, 1)) break;
      mSourcePoint = message.GetDataBufferUBYTE(0);
      if (mDriver) mDriver->SetSource(eInputChannelSourcePoint(mSourcePoint));
      InformOtherObjects(message);
      break;
    case METHOD_TRIM:
      if (!HasLength(*this, message, 2)) break;
      WriteStored<GAIN>(mTrim, UWORDToGain(message.GetDataBufferUWORD(0)));
      UpdateDriverTrim();
      InformOtherObjects(message);
      break;
    case METHOD_FOLLOW_FADER:
      if (ReadFlag(message, mFollowFader)) UpdateDriverTrim();
      break;
    case METHOD_FOLLOW_MUTE:
      if (!ReadFlag(message, mFollowMute)) break;
      mReady = true;
      UpdateDriverTrim();
      break;
    case METHOD_FOLLOW_TOTAL:
      if (ReadFlag(message, mFollowTotal)) UpdateDriverTrim();
      break;
    case METHOD_TOTAL_GAIN:
      if (!HasLength(*this, message, 2)) break;
      mTotalGain = UWORDToGain(message.GetDataBufferUWORD(0));
      if (mFollowTotal) UpdateDriverTrim();
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cDirectOutput::SetStatus(const cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  if (message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Direct output version mismatch");
    return;
  }
  if (!HasLength(*this, message, STATUS_LENGTH)) return;
  const GAIN trim = message.GetDataBufferSWORD(1);
  if (trim != GetTrim()) StoreTrim(trim);
}

void cDirectOutput::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                    VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case METHOD_SOURCE_POINT:
      SendUBYTE(*this, connectionId, handle, method, UBYTE(mSourcePoint));
      break;
    case METHOD_TRIM:
      SendUWORD(*this, connectionId, handle, method, GainToUWORD(GetTrim()));
      break;
    case METHOD_FOLLOW_FADER:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(mFollowFader));
      break;
    case METHOD_FOLLOW_MUTE:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(mFollowMute));
      break;
    case METHOD_FOLLOW_TOTAL:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(mFollowTotal));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}

// --- Driver

cDirectOutputDriver::cDirectOutputDriver(const char* name, UBYTE channel, bool stereo,
                                         cNonVolatileStorageManager& storage, cFPGAInputProc* processor,
                                         UWORD trimAddress)
    : mProcessor(processor), mTrimAddress(trimAddress) {
  mAudioObject = new cDirectOutput(name, this, channel, stereo, storage);
}

cDirectOutputDriver::~cDirectOutputDriver() { DestroyAudioObject(); }

ULONG cDirectOutputDriver::TrimCoefficient(GAIN gain) {
  if (gain == GAIN_OFF) return 0;
  if (gain >= -51 && gain <= 51) gain = 0;
  return COEFF_LOOKUP.GetCoeffS3d24(gain, false);
}

void cDirectOutputDriver::SetTrim(GAIN gain) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(mTrimAddress, TrimCoefficient(gain));
}

void cDirectOutputDriver::SetSource(eInputChannelSourcePoint source) {
  if (mProcessor) mProcessor->SetDirectOutSourcePoint(source);
}

void cDirectOutputDriver::SetStereo(bool stereo) {
  if (GetDirectOutput()) GetDirectOutput()->SetStereo(stereo);
}

void cDirectOutputDriver::Reset() {
  if (GetDirectOutput()) GetDirectOutput()->LoadDefaults();
}

void cDirectOutputDriver::SetRecallFilter(bool safe) {
  if (GetDirectOutput()) GetDirectOutput()->SetRecallFilter(safe);
}

// --- Global object

const char* const cDirectOutputGlobal::OBJECT_NAME = "Global Direct Outputs";

cDirectOutputGlobal::cDirectOutputGlobal(cNonVolatileStorageManager& storage, UBYTE inputs)
    : cNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS), mInputs(inputs), mSceneSafe(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mSourcePoint = storage.AllocateBBSRAM(sizeof(ULONG));
  mFollowMute = storage.AllocateBBSRAM(1);
  mFollowFader = storage.AllocateBBSRAM(1);
  mFollowTotal = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME)) {
    WriteStored<ULONG>(mSourcePoint, DEFAULT_SOURCE_POINT);
    WriteStoredFlag(mFollowMute, false);
    WriteStoredFlag(mFollowFader, false);
    WriteStoredFlag(mFollowTotal, false);
    WriteSentinels(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL);
  }
  CreateAssignments();
}

ULONG cDirectOutputGlobal::GetSourcePoint() const { return ReadStored<ULONG>(mSourcePoint); }
bool cDirectOutputGlobal::GetFollowFader() const { return ReadStoredFlag(mFollowFader); }
bool cDirectOutputGlobal::GetFollowMute() const { return ReadStoredFlag(mFollowMute); }
bool cDirectOutputGlobal::GetFollowTotal() const { return ReadStoredFlag(mFollowTotal); }

UBYTE* cDirectOutputGlobal::FlagFor(VX_NET_DATA_SCALE method) const {
  switch (method) {
    case METHOD_FOLLOW_FADER:
      return mFollowFader;
    case METHOD_FOLLOW_MUTE:
      return mFollowMute;
    case METHOD_FOLLOW_TOTAL:
      return mFollowTotal;
    default:
      return nullptr;
  }
}

void cDirectOutputGlobal::CreateAssignments() {
  for (int i = 1; i <= mInputs; ++i) {
    char name[MAX_OBJECT_NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), "Direct Output, Input Channel %02d", i);
    QueueLink(OBJECT_NAME, METHOD_SOURCE_POINT, name, cDirectOutput::METHOD_SOURCE_POINT, true, false, false);
    QueueLink(OBJECT_NAME, METHOD_FOLLOW_FADER, name, cDirectOutput::METHOD_FOLLOW_FADER, true, false, false);
    QueueLink(OBJECT_NAME, METHOD_FOLLOW_TOTAL, name, cDirectOutput::METHOD_FOLLOW_TOTAL, true, false, false);
    QueueLink(OBJECT_NAME, METHOD_FOLLOW_MUTE, name, cDirectOutput::METHOD_FOLLOW_MUTE, true, false, false);
  }
}

void cDirectOutputGlobal::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      break;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!mSceneSafe) SetStatus(message);
      break;
    case M_ALL_GET_CURRENT_STORE: {
      const UBYTE block[STATUS_LENGTH] = {STATUS_VERSION,
                                          UBYTE(GetSourcePoint()),
                                          BoolToUBYTE(GetFollowFader()),
                                          BoolToUBYTE(GetFollowMute()),
                                          BoolToUBYTE(GetFollowTotal()),
                                          0};
      Reply(*this, message, M_REPLY_OK, block, STATUS_LENGTH);
      break;
    }
    case METHOD_SOURCE_POINT:
      if (!HasLength(*this, message, 1)) break;
      if (StoreSourcePoint(message.GetDataBufferUBYTE(0))) InformOtherObjects(message);
      break;
    case METHOD_FOLLOW_FADER:
    case METHOD_FOLLOW_MUTE:
    case METHOD_FOLLOW_TOTAL:
      if (!HasLength(*this, message, 1)) break;
      if (StoreFlag(message.mMethod, UBYTEToBool(message.GetDataBufferUBYTE(0)))) InformOtherObjects(message);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cDirectOutputGlobal::SetStatus(const cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  if (message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Version number mismatch");
    return;
  }
  if (!HasLength(*this, message, STATUS_LENGTH)) return;
  const UBYTE point = message.GetDataBufferUBYTE(1);
  if (StoreSourcePoint(point)) InformUBYTE(*this, METHOD_SOURCE_POINT, point);
  const VX_NET_DATA_SCALE flags[3] = {METHOD_FOLLOW_FADER, METHOD_FOLLOW_MUTE, METHOD_FOLLOW_TOTAL};
  for (int k = 0; k < 3; ++k) {
    const bool value = UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(2 + k)));
    if (StoreFlag(flags[k], value)) InformUBYTE(*this, flags[k], BoolToUBYTE(value));
  }
}

bool cDirectOutputGlobal::StoreSourcePoint(ULONG point) {
  if (point == GetSourcePoint()) return false;
  WriteStored<ULONG>(mSourcePoint, point);
  return true;
}

bool cDirectOutputGlobal::StoreFlag(VX_NET_DATA_SCALE method, bool value) {
  UBYTE* flag = FlagFor(method);
  if (value == ReadStoredFlag(flag)) return false;
  WriteStoredFlag(flag, value);
  return true;
}

void cDirectOutputGlobal::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                          VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case METHOD_SOURCE_POINT:
      SendUBYTE(*this, connectionId, handle, method, UBYTE(GetSourcePoint()));
      break;
    case METHOD_FOLLOW_FADER:
    case METHOD_FOLLOW_MUTE:
    case METHOD_FOLLOW_TOTAL:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(ReadStoredFlag(FlagFor(sourceMethod))));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}
