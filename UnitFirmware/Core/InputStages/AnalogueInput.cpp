#include "AnalogueInput.h"

#include "Channels/ObjectMessages.h"
#include "InputDriverBase.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {
GAIN WholeDecibels(GAIN gain) { return GAIN(gain & ~0xFF); }
}  // namespace

cAnalogueInput::cAnalogueInput(cNonVolatileStorageManager& storage, cInputDriverBase* driver, UWORD socket,
                               const char* name)
    : cNetObject(name, NUMBER_OF_PARAMETERS, true),
      mSequenceState(SEQUENCE_IDLE),
      mSequenceCounter(0),
      mSocket(socket),
      mDriver(driver),
      mTrackingReference(0),
      mRecallFilter(false),
      mTrackingChanges(false),
      mChanged(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mGain = storage.AllocateBBSRAM(sizeof(GAIN));
  mPad = storage.AllocateBBSRAM(1);
  mPhantomPower = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name)) {
    WriteStored<GAIN>(mGain, DEFAULT_GAIN);
    WriteStoredFlag(mPad, false);
    WriteStoredFlag(mPhantomPower, false);
    WriteSentinels(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL);
  }
  // Whatever the file held, the stored gain stays within what the preamplifiers take.
  WriteStored<GAIN>(mGain, LimitGain(ReadStored<GAIN>(mGain)));
  mTrackingReference = WholeDecibels(GetGain());
  if (mDriver) {
    mDriver->SetGain(mSocket, GetGain());
    mDriver->SetPad(mSocket, GetPad());
    mDriver->SetPhPwr(mSocket, GetPhantomPower());
  }
}

GAIN cAnalogueInput::LimitGain(int gain) {
  if (gain < MINIMUM_GAIN) return MINIMUM_GAIN;
  if (gain > MAXIMUM_GAIN) return MAXIMUM_GAIN;
  return GAIN(gain);
}

GAIN cAnalogueInput::GetGain() const { return ReadStored<GAIN>(mGain); }
bool cAnalogueInput::GetPad() const { return ReadStoredFlag(mPad); }
bool cAnalogueInput::GetPhantomPower() const { return ReadStoredFlag(mPhantomPower); }

void cAnalogueInput::SetGainValue(GAIN gain) { WriteStored<GAIN>(mGain, gain); }
void cAnalogueInput::SetPadValue(bool on) { WriteStoredFlag(mPad, on); }
void cAnalogueInput::SetPhantomPowerValue(bool on) { WriteStoredFlag(mPhantomPower, on); }

// --- Messages

void cAnalogueInput::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case METHOD_GAIN:
      HandleGain(message, true);
      break;
    case METHOD_GAIN_NO_COMPENSATION:
      HandleGain(message, false);
      break;
    case METHOD_PHANTOM_POWER:
      HandleSwitch(message, false);
      break;
    case METHOD_PAD:
      HandleSwitch(message, true);
      break;
    case M_ALL_SET_CURRENT_STORE:
      if (SetStatus(message)) mTrackingReference = WholeDecibels(GetGain());
      break;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!mRecallFilter && SetStatus(message)) mTrackingReference = WholeDecibels(GetGain());
      break;
    case METHOD_SET_STATUS_WITH_DELTA:
      if (SetStatus(message)) DoGainTrackingDelta();
      break;
    case M_ALL_GET_CURRENT_STORE:
      ReplyStatus(message, GetGain());
      break;
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      ResetStatus();
      break;
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      UpdateAbsoluteStatus(message);
      break;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      SetTrackingChanges(*this, message, mTrackingChanges, mChanged);
      break;
    case M_ALL_RELATIVE_UPDATE_CURRENT_STORE:
      UpdateRelativeStatus(message);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cAnalogueInput::HandleGain(cVIDurMessage& message, bool compensate) {
  if (!HasLength(*this, message, 2)) return;
  const UWORD code = message.GetDataBufferUWORD(0);
  mChanged = true;
  SetGainValue(LimitGain(UWORDToGain(code)));
  if (compensate) DoGainTrackingDelta();
  if (mDriver) mDriver->SetGain(mSocket, GetGain());
  if (!compensate) mTrackingReference = WholeDecibels(GetGain());
  InformOtherObjects(message);
  cVIDurMessage copy(message);
  copy.mMethod = compensate ? METHOD_GAIN_NO_COMPENSATION : METHOD_GAIN;
  InformOtherObjects(copy);
}

void cAnalogueInput::HandleSwitch(cVIDurMessage& message, bool pad) {
  if (!HasLength(*this, message, 1)) return;
  const bool on = UBYTEToBool(message.GetDataBufferUBYTE(0));
  const bool current = pad ? GetPad() : GetPhantomPower();
  if (on != current) {
    mChanged = true;
    if (pad)
      SetPadValue(on);
    else
      SetPhantomPowerValue(on);
    StartSwitchingSequence();
    if (mDriver) {
      if (pad)
        mDriver->SendMIDIPad(mSocket, on);
      else
        mDriver->SendMIDIPhPwr(mSocket, on);
    }
  }
  InformOtherObjects(message);
}

void cAnalogueInput::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                     VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case METHOD_GAIN:
    case METHOD_GAIN_NO_COMPENSATION:
      SendUWORD(*this, connectionId, handle, method, GainToUWORD(GetGain()));
      break;
    case METHOD_PHANTOM_POWER:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(GetPhantomPower()));
      break;
    case METHOD_PAD:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(GetPad()));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}

// --- Pad and phantom power switching

void cAnalogueInput::StartSwitchingSequence() {
  mSequenceState = SEQUENCE_MUTING;
  mSequenceCounter = MUTE_TICKS;
}

void cAnalogueInput::ActionTick() {
  switch (mSequenceState) {
    case SEQUENCE_MUTING:
      if (mSequenceCounter == MUTE_TICKS && mDriver) mDriver->MuteInput(mSocket);
      if (mSequenceCounter > 0) --mSequenceCounter;
      if (mSequenceCounter == 0) mSequenceState = SEQUENCE_SWITCHING;
      break;
    case SEQUENCE_SWITCHING:
      if (mDriver) {
        mDriver->SetPhPwr(mSocket, GetPhantomPower());
        mDriver->SetPad(mSocket, GetPad());
      }
      mSequenceCounter = SETTLE_TICKS;
      mSequenceState = SEQUENCE_SETTLING;
      break;
    case SEQUENCE_SETTLING:
      if (mSequenceCounter > 0) --mSequenceCounter;
      if (mSequenceCounter == 0) {
        if (mDriver) mDriver->UnMuteInput(mSocket);
        mSequenceState = SEQUENCE_IDLE;
      }
      break;
    default:
      break;
  }
}

// --- Gain compensation

void cAnalogueInput::DoGainTrackingDelta() {
  const GAIN whole = WholeDecibels(GetGain());
  if (whole == mTrackingReference) return;
  const int delta = int(mTrackingReference) - int(whole);
  mTrackingReference = whole;
  InformUWORD(*this, METHOD_COMPENSATION_DELTA, UWORD(SWORD(delta)));
}

void cAnalogueInput::InformGain() {
  const UWORD code = GainToUWORD(GetGain());
  InformUWORD(*this, METHOD_GAIN, code);
  InformUWORD(*this, METHOD_GAIN_NO_COMPENSATION, code);
}

// --- MIDI

void cAnalogueInput::MIDISetGain(GAIN gain) { ChangeGain(gain); }
void cAnalogueInput::MIDISetPad(bool on) { ChangeSwitch(true, on); }
void cAnalogueInput::MIDISetPhPwr(bool on) { ChangeSwitch(false, on); }

// --- Changes from MIDI and scene status

void cAnalogueInput::ChangeGain(int gain) {
  const GAIN limited = LimitGain(gain);
  if (limited == GetGain()) return;
  SetGainValue(limited);
  if (mDriver) mDriver->SetGain(mSocket, limited);
  InformGain();
}

void cAnalogueInput::ChangeSwitch(bool pad, bool on) {
  if (on == (pad ? GetPad() : GetPhantomPower())) return;
  if (pad)
    SetPadValue(on);
  else
    SetPhantomPowerValue(on);
  StartSwitchingSequence();
  InformUBYTE(*this, pad ? METHOD_PAD : METHOD_PHANTOM_POWER, BoolToUBYTE(on));
}

// --- Status

bool cAnalogueInput::ReadStatus(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, sStatus& status) const {
  if (!HasLength(*this, message, offset + STATUS_LENGTH)) return false;
  if (message.GetDataBufferUBYTE(offset) != STATUS_VERSION) {
    ERR_TRACE("Mismatched version numbers");
    return false;
  }
  status.mGain = message.GetDataBufferSWORD(offset + 1);
  status.mPad = UBYTEToBool(message.GetDataBufferUBYTE(offset + 3));
  status.mPhantomPower = UBYTEToBool(message.GetDataBufferUBYTE(offset + 4));
  return true;
}

bool cAnalogueInput::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  if (!ReadStatus(message, 0, status)) return false;
  mChanged = true;
  ChangeGain(status.mGain);
  ChangeSwitch(true, status.mPad);
  ChangeSwitch(false, status.mPhantomPower);
  return true;
}

void cAnalogueInput::ReplyStatus(const cVIDurMessage& request, GAIN gain) {
  const UWORD word = UWORD(gain);
  const UBYTE block[STATUS_LENGTH] = {STATUS_VERSION, UBYTE(word >> 8), UBYTE(word), BoolToUBYTE(GetPad()),
                                      BoolToUBYTE(GetPhantomPower())};
  Reply(*this, request, M_REPLY_OK, block, STATUS_LENGTH);
}

void cAnalogueInput::ResetStatus() {
  mChanged = true;
  SetGainValue(DEFAULT_GAIN);
  SetPadValue(false);
  SetPhantomPowerValue(false);
  if (mDriver) {
    mDriver->SetGain(mSocket, DEFAULT_GAIN);
    mDriver->SetPad(mSocket, false);
    mDriver->SetPhPwr(mSocket, false);
  }
  InformGain();
  InformUBYTE(*this, METHOD_PAD, 0);
  InformUBYTE(*this, METHOD_PHANTOM_POWER, 0);
  DoGainTrackingDelta();
}

void cAnalogueInput::UpdateAbsoluteStatus(const cVIDurMessage& request) {
  if (!RefuseUnchanged(*this, request, mTrackingChanges, mChanged)) ReplyStatus(request, GetGain());
}

void cAnalogueInput::UpdateRelativeStatus(const cVIDurMessage& request) {
  if (RefuseUnchanged(*this, request, mTrackingChanges, mChanged)) return;
  sStatus before;
  sStatus after;
  if (!ReadStatus(request, 0, before) || !ReadStatus(request, STATUS_LENGTH, after)) return;
  int gain = int(GetGain()) + (int(after.mGain) - int(before.mGain));
  if (gain < RELATIVE_MINIMUM_GAIN) gain = RELATIVE_MINIMUM_GAIN;
  if (gain > MAXIMUM_GAIN) gain = MAXIMUM_GAIN;
  ReplyStatus(request, GAIN(gain));
  mChanged = true;
}
