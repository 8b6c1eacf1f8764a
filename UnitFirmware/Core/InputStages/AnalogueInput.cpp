/*
 * Keeps one input's gain, pad and phantom power in non-volatile bytes and carries changes on to
 * the driver and the subscribers. Client writes enter through SetParameter and reach SetGain or
 * SetSwitch, while MIDI writes and scene status use ChangeGain and ChangeSwitch, which stop when
 * nothing differs. Gain goes to the driver at once; a pad or phantom change is stored first, and
 * ActionTick applies it from storage once the input is muted. mTrackingReference holds the
 * whole-decibel gain that compensation is measured from: some paths announce a delta against it,
 * others only move it.
 */
#include "AnalogueInput.h"

#include "InputDriverBase.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"

using namespace nChannelObjects;

namespace {
// Gain has 256 steps to the decibel, so clearing the low byte drops the fraction: 7040 (27.5 dB)
// becomes 6912 (27 dB).
GAIN WholeDecibels(GAIN gain) { return GAIN(gain & ~0xFF); }

const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow INPUT_PARAMETERS[] = {
    ParameterRow(cAnalogueInput::METHOD_GAIN, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cAnalogueInput::METHOD_GAIN_NO_COMPENSATION, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cAnalogueInput::METHOD_PHANTOM_POWER, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(cAnalogueInput::METHOD_PAD, 1, PARAMETER_BOOL, RECALLABLE),
    // Sent only.
    ParameterRow(cAnalogueInput::METHOD_COMPENSATION_DELTA, 2, PARAMETER_SWORD, 0),
};
const cParameterTable INPUT_TABLE(INPUT_PARAMETERS);
}  // namespace

cAnalogueInput::cAnalogueInput(cNonVolatileStorageManager& storage, cInputDriverBase* driver, UWORD socket,
                               const char* name)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, INPUT_TABLE, true),
      mSequenceState(SEQUENCE_IDLE),
      mSequenceCounter(0),
      mSocket(socket),
      mDriver(driver),
      mTrackingReference(0),
      mRecallFilter(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mGain = storage.AllocateBBSRAM(sizeof(GAIN));
  mPad = storage.AllocateBBSRAM(1);
  mPhantomPower = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // The lambda supplies the defaults for the whole block, so gain, pad and phantom power are
  // replaced together.
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    WriteStored<GAIN>(mGain, DEFAULT_GAIN);
    WriteStoredFlag(mPad, false);
    WriteStoredFlag(mPhantomPower, false);
  });
  // Whatever the file held, the stored gain stays within what the preamplifiers take.
  WriteStored<GAIN>(mGain, LimitGain(ReadStored<GAIN>(mGain)));
  // Starting the reference at the stored gain keeps start-up from counting as a gain change; the
  // first delta is measured from here.
  mTrackingReference = WholeDecibels(GetGain());
  // The driver takes the stored values directly, without the mute sequence that a later switch
  // change goes through.
  if (mDriver) {
    mDriver->SetGain(mSocket, GetGain());
    mDriver->SetPad(mSocket, GetPad());
    mDriver->SetPhPwr(mSocket, GetPhantomPower());
  }
}

// Takes an int so that a sum or a received value outside the range is clamped before it is
// narrowed to GAIN.
GAIN cAnalogueInput::LimitGain(int gain) {
  if (gain < MINIMUM_GAIN) return MINIMUM_GAIN;
  if (gain > MAXIMUM_GAIN) return MAXIMUM_GAIN;
  return GAIN(gain);
}

GAIN cAnalogueInput::GetGain() const { return ReadStored<GAIN>(mGain); }
bool cAnalogueInput::GetPad() const { return ReadStoredFlag(mPad); }
bool cAnalogueInput::GetPhantomPower() const { return ReadStoredFlag(mPhantomPower); }

// These three setters only write the stored value. Limiting the gain, telling the driver and
// informing subscribers are left to the caller.
void cAnalogueInput::SetGainValue(GAIN gain) { WriteStored<GAIN>(mGain, gain); }
void cAnalogueInput::SetPadValue(bool on) { WriteStoredFlag(mPad, on); }
void cAnalogueInput::SetPhantomPowerValue(bool on) { WriteStoredFlag(mPhantomPower, on); }

// --- Messages

void cAnalogueInput::SetStoredStatus(const cVIDurMessage& message, bool) {
  // A stored status moves the reference without sending a delta, so the channel trim is not asked
  // to compensate for it. A status that cannot be read leaves the reference alone.
  if (SetStatus(message)) mTrackingReference = WholeDecibels(GetGain());
}

bool cAnalogueInput::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case METHOD_SET_STATUS_WITH_DELTA:
      // Unlike SetStoredStatus, this announces the gain step, and DoGainTrackingDelta moves the
      // reference itself. The method counts as handled even when the status is refused.
      if (SetStatus(message)) DoGainTrackingDelta();
      return true;
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      if (!mTracking.RefuseUnchanged(*this, message)) ReplyStatus(message, GetGain());
      return true;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      mTracking.SetTracking(*this, message);
      return true;
    case M_ALL_RELATIVE_UPDATE_CURRENT_STORE:
      UpdateRelativeStatus(message);
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cAnalogueInput::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                          cVIDurMessage& message, eParameterOrigin origin) {
  // MIDI changes: no compensation delta, the changed flag untouched, informed only when
  // they change something.
  const bool fromMIDI = origin == PARAMETER_FROM_MIDI;
  switch (parameter.Kind()) {
    case METHOD_GAIN:
    case METHOD_GAIN_NO_COMPENSATION:
      if (fromMIDI)
        ChangeGain(UWORDToGain(value.Word()));
      else
        SetGain(message, parameter.Kind() == METHOD_GAIN);
      // SetGain and ChangeGain inform the subscribers themselves, under both gain parameters, so
      // no further inform is requested here.
      return PARAMETER_HANDLED;
    case METHOD_PHANTOM_POWER:
    case METHOD_PAD: {
      const bool pad = parameter.Kind() == METHOD_PAD;
      const bool on = UBYTEToBool(value.Byte());
      if (fromMIDI) {
        ChangeSwitch(pad, on);
        return PARAMETER_HANDLED;
      }
      // SetSwitch informs nobody; the result returned below requests it, and does so even when the
      // switch already had this value.
      SetSwitch(pad, on);
      return PARAMETER_INFORM;
    }
  }
  return PARAMETER_HANDLED;
}

bool cAnalogueInput::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_GAIN:
    case METHOD_GAIN_NO_COMPENSATION:
      nParameterValue::SetUWORD(value, GainToUWORD(GetGain()));
      return true;
    case METHOD_PHANTOM_POWER:
      nParameterValue::SetFlag(value, GetPhantomPower());
      return true;
    case METHOD_PAD:
      nParameterValue::SetFlag(value, GetPad());
      return true;
  }
  return false;
}

void cAnalogueInput::SetGain(cVIDurMessage& message, bool compensate) {
  // Built before the message buffer is overwritten below with the limited gain, because both
  // informs need the value as it was sent.
  const cSentValue sent(*this, message);
  mTracking.Changed();
  SetGainValue(LimitGain(UWORDToGain(message.GetDataBufferUWORD(0))));
  if (compensate) DoGainTrackingDelta();
  if (mDriver) mDriver->SetGain(mSocket, GetGain());
  // Without compensation the reference follows silently. Otherwise the next compensated change
  // would also announce this step.
  if (!compensate) mTrackingReference = WholeDecibels(GetGain());
  // Both gain parameters carry the gain taken, the received one first; a sender whose gain
  // was limited hears the limit.
  nParameterValue::SetUWORD(message, GainToUWORD(GetGain()));
  InformOtherObjects(message, sent);
  // The same value goes out again under the other gain parameter, so subscribers to either one
  // stay current.
  cVIDurMessage copy(message);
  copy.mMethod = compensate ? METHOD_GAIN_NO_COMPENSATION : METHOD_GAIN;
  InformOtherObjects(copy, sent);
}

// Client path for both switches. It stores the value and starts the sequence, then reports the
// change through SendMIDIPad or SendMIDIPhPwr; ChangeSwitch makes no such report, so a change that
// came from MIDI is not sent back.
void cAnalogueInput::SetSwitch(bool pad, bool on) {
  if (on == (pad ? GetPad() : GetPhantomPower())) return;
  mTracking.Changed();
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

// --- Pad and phantom power switching

void cAnalogueInput::StartSwitchingSequence() {
  // A change during a running sequence starts it again from muting, so the full mute and settling
  // times apply to the latest change.
  mSequenceState = SEQUENCE_MUTING;
  mSequenceCounter = MUTE_TICKS;
}

// Moves the sequence on by one step per call. With 5 mute ticks and 20 settle ticks, the first
// tick mutes, the fifth ends the muting state, the sixth switches, and the twenty-sixth unmutes.
void cAnalogueInput::ActionTick() {
  switch (mSequenceState) {
    case SEQUENCE_MUTING:
      // The counter equals MUTE_TICKS only on the first tick of a sequence, so the mute is
      // requested once per start.
      if (mSequenceCounter == MUTE_TICKS && mDriver) mDriver->MuteInput(mSocket);
      if (mSequenceCounter > 0) --mSequenceCounter;
      if (mSequenceCounter == 0) mSequenceState = SEQUENCE_SWITCHING;
      break;
    case SEQUENCE_SWITCHING:
      if (mDriver) {
        // Both switches are read from storage at this moment, so one pass covers pad and phantom
        // power even if both changed while muting.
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
  // Only whole decibels count: going from 27 dB to 27.5 dB sends nothing.
  const GAIN whole = WholeDecibels(GetGain());
  if (whole == mTrackingReference) return;
  // Old minus new, so that the trim moves against the gain: from 27 dB (6912) to 30 dB (7680) the
  // delta is -768, sent as the word 0xFD00.
  const int delta = int(mTrackingReference) - int(whole);
  mTrackingReference = whole;
  InformOwnUWORD(METHOD_COMPENSATION_DELTA, UWORD(SWORD(delta)));
}

void cAnalogueInput::InformGain() {
  InformParameter(METHOD_GAIN);
  InformParameter(METHOD_GAIN_NO_COMPENSATION);
}

// --- MIDI

void cAnalogueInput::MIDISetGain(GAIN gain) { SetParameterUWORD(METHOD_GAIN, GainToUWORD(gain), PARAMETER_FROM_MIDI); }
// The MIDI entry points use the normal parameter path; the origin alone steers them to ChangeGain
// or ChangeSwitch.
void cAnalogueInput::MIDISetPad(bool on) { SetParameterUBYTE(METHOD_PAD, BoolToUBYTE(on), PARAMETER_FROM_MIDI); }
void cAnalogueInput::MIDISetPhPwr(bool on) {
  SetParameterUBYTE(METHOD_PHANTOM_POWER, BoolToUBYTE(on), PARAMETER_FROM_MIDI);
}

// --- Changes from MIDI and scene status

void cAnalogueInput::ChangeGain(int gain) {
  // Compared after limiting, so a request for 61 dB while 60 dB is stored changes and informs
  // nothing. The tracking reference is left to the caller.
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
  InformParameter(pad ? METHOD_PAD : METHOD_PHANTOM_POWER);
}

// --- Status

struct cAnalogueInput::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  SWORD mGain = 0;
  UBYTE mPad = 0;
  UBYTE mPhantomPower = 0;
};

// One description serves both reading and replying, so the order of these calls is the order of
// the bytes: 1 + 2 + 1 + 1 = STATUS_LENGTH.
void cAnalogueInput::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.SWord(status.mGain);
  codec.Byte(status.mPad);
  codec.Byte(status.mPhantomPower);
}

bool cAnalogueInput::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  // The whole block is decoded before anything is applied, so a bad message leaves gain and
  // switches as they were.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return false;
  mTracking.Changed();
  ChangeGain(status.mGain);
  // If both switches differ, the second call merely restarts the sequence that has not yet ticked,
  // giving a single mute for the two.
  ChangeSwitch(true, UBYTEToBool(status.mPad));
  ChangeSwitch(false, UBYTEToBool(status.mPhantomPower));
  return true;
}

void cAnalogueInput::ReplyStatus(const cVIDurMessage& request, GAIN gain) {
  sStatus status;
  status.mGain = gain;
  status.mPad = BoolToUBYTE(GetPad());
  status.mPhantomPower = BoolToUBYTE(GetPhantomPower());
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// Applies the defaults straight to the driver, without the mute sequence, and informs every
// parameter whether or not it differed.
void cAnalogueInput::ResetStatus() {
  mTracking.Changed();
  SetGainValue(DEFAULT_GAIN);
  SetPadValue(false);
  SetPhantomPowerValue(false);
  if (mDriver) {
    mDriver->SetGain(mSocket, DEFAULT_GAIN);
    mDriver->SetPad(mSocket, false);
    mDriver->SetPhPwr(mSocket, false);
  }
  InformGain();
  InformParameter(METHOD_PAD);
  InformParameter(METHOD_PHANTOM_POWER);
  // Comes after the new gain is stored, since the delta is worked out from it: a reset from 30 dB
  // to 27 dB announces +768.
  DoGainTrackingDelta();
}

// A pair of status blocks, the one a scene holds and the one it is to hold: the stored
// gain moved by their difference, not applied.
void cAnalogueInput::UpdateRelativeStatus(const cVIDurMessage& request) {
  if (mTracking.RefuseUnchanged(*this, request)) return;
  sStatus before;
  sStatus after;
  cStatusCodec codec = cStatusCodec::Reader(request, GetName());
  // One reader takes both blocks in turn, so the message must hold the old status followed
  // directly by the new one. If Finish fails, no reply is sent.
  Layout(codec, before);
  Layout(codec, after);
  if (!codec.Finish()) return;
  // The switches are not moved, but bad values are traced as in a status applied.
  for (const sStatus* status : {&before, &after}) {
    UBYTEToBool(status->mPad);
    UBYTEToBool(status->mPhantomPower);
  }
  // Worked out in int so the sum cannot wrap before it is limited. With 6912 stored, a scene gain
  // going from 5120 to 5888 gives 7680 (30 dB). The lower limit here is 5 dB, not the usual 0 dB.
  int gain = int(GetGain()) + (int(after.mGain) - int(before.mGain));
  if (gain < RELATIVE_MINIMUM_GAIN) gain = RELATIVE_MINIMUM_GAIN;
  if (gain > MAXIMUM_GAIN) gain = MAXIMUM_GAIN;
  ReplyStatus(request, GAIN(gain));
  mTracking.Changed();
}
