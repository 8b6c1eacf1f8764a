/*
 * Holds an input trim in battery-backed storage and turns it into one coefficient of the audio
 * processor. Parameter messages, stored status blocks, MIDI trims and compensation deltas all end
 * in the stored fields, and Refresh then sends the resulting gain and phase through the driver's
 * ChangeDatt. The DSP object and its driver point at each other: the driver owns the object, and
 * the object calls back for the coefficient write and for MIDI. The driver's own fields must
 * therefore be set before it creates the object.
 */
#include "DigitalAttenuator.h"

#include "DSP/CoeffLookup.h"
#include "DSP/FPGAAudioProc.h"
#include "InputChannel.h"
#include "NonVolatileStorage.h"
#include "ObjectMessages.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {

const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// Compensation enable is settable but not recallable, and it is also left out of the status block,
// so a recalled status does not switch it.
const sParameterRow ATTENUATOR_PARAMETERS[] = {
    ParameterRow(cDigitalAttenuator::METHOD_ATTENUATION, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cDigitalAttenuator::METHOD_PHASE, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(cDigitalAttenuator::METHOD_MUTE, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(cDigitalAttenuator::METHOD_COMPENSATION_ENABLED, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable ATTENUATOR_TABLE(ATTENUATOR_PARAMETERS);

}  // namespace

// --- DSP object

cDigitalAttenuator::cDigitalAttenuator(const char* name, cDigitalAttenuatorDriver* driver,
                                       cNonVolatileStorageManager& storage, bool defaults)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, ATTENUATOR_TABLE),
      mDriver(driver),
      mBaseAttenuation(0),
      mSceneSafe(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mAttenuation = storage.AllocateBBSRAM(sizeof(GAIN));
  mPhase = storage.AllocateBBSRAM(1);
  mMute = storage.AllocateBBSRAM(1);
  mCompensation = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // Reset needs no Refresh after it, because LoadDefaults ends in one. The branch below covers the
  // values already in storage, which have not reached the processor yet.
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    Reset();
  }, defaults)) {
    Refresh();
  }
  mSceneSafe = false;
  mTracking.Clear();
  // The base is not stored, so it restarts from the clamped trim. A base of 7000 that was stored
  // as 6144 comes back as 6144.
  mBaseAttenuation = GetAttenuation();
}

GAIN cDigitalAttenuator::GetAttenuation() const { return ReadStored<GAIN>(mAttenuation); }
bool cDigitalAttenuator::GetPhase() const { return ReadStoredFlag(mPhase); }
bool cDigitalAttenuator::GetMute() const { return ReadStoredFlag(mMute); }
bool cDigitalAttenuator::GetCompensationEnabled() const { return ReadStoredFlag(mCompensation); }

void cDigitalAttenuator::StoreAttenuation(GAIN attenuation) {
  WriteStored<GAIN>(mAttenuation, attenuation);
  mBaseAttenuation = attenuation;
}

// Mute replaces the gain on its way out and leaves the stored attenuation alone, so unmuting
// brings the old trim back without anyone having to remember it.
void cDigitalAttenuator::Refresh() {
  if (!mDriver) return;
  mDriver->ChangeDatt(GetMute() ? GAIN_OFF : GetAttenuation(), GetPhase());
}

struct cDigitalAttenuator::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  SWORD mAttenuation = 0;
  bool mPhase = false;
  UBYTE mMute = 0;
};

// One layout serves both reading and writing, so the two cannot drift apart. The bytes add up to 1
// + 2 + 1 + 1 + 2 = 7, which must stay equal to STATUS_LENGTH.
void cDigitalAttenuator::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.SWord(status.mAttenuation);
  codec.Flag(status.mPhase);
  codec.Byte(status.mMute);
  codec.Pad(2);
}

bool cDigitalAttenuator::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      UpdateCurrentStore(message);
      return true;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      mTracking.SetTracking(*this, message);
      return true;
    case METHOD_COMPENSATION_DELTA:
      NewPreAmpCompensationDelta(message);
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cDigitalAttenuator::SetParameter(const sParameter& parameter,
                                                              const sParameterValue& value, cVIDurMessage&,
                                                              eParameterOrigin origin) {
  const bool fromMIDI = origin == PARAMETER_FROM_MIDI;
  switch (parameter.Kind()) {
    case METHOD_ATTENUATION:
      // A trim from MIDI does not count as a change for the tracking, whereas phase and mute count
      // whatever their origin.
      if (!fromMIDI) mTracking.Changed();
      StoreAttenuation(UWORDToGain(value.Word()));
      // While muted the new trim is just stored; the Refresh of the unmute sends it later. The
      // mute case below refreshes unconditionally, since it has to write both the off and the
      // restored gain.
      if (!GetMute()) Refresh();
      // A trim from MIDI is not sent back to MIDI.
      if (mDriver && !fromMIDI) mDriver->NewAttenuation();
      break;
    case METHOD_PHASE:
      mTracking.Changed();
      WriteStoredFlag(mPhase, value.Flag());
      if (!GetMute()) Refresh();
      break;
    case METHOD_MUTE:
      mTracking.Changed();
      WriteStoredFlag(mMute, UBYTEToBool(value.Byte()));
      Refresh();
      break;
    // The switch itself changes no gain and is not tracked. It decides whether later compensation
    // deltas are applied.
    case METHOD_COMPENSATION_ENABLED:
      WriteStoredFlag(mCompensation, UBYTEToBool(value.Byte()));
      break;
  }
  return PARAMETER_INFORM;
}

bool cDigitalAttenuator::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_ATTENUATION:
      nParameterValue::SetUWORD(value, GainToUWORD(GetAttenuation()));
      return true;
    case METHOD_PHASE:
      nParameterValue::SetFlag(value, GetPhase());
      return true;
    case METHOD_MUTE:
      nParameterValue::SetFlag(value, GetMute());
      return true;
    case METHOD_COMPENSATION_ENABLED:
      nParameterValue::SetFlag(value, GetCompensationEnabled());
      return true;
  }
  return false;
}

// The deltas add up in the unclamped base and the clamped result is stored, so a move past the
// limit can be undone exactly. From base 6000, a delta of +400 gives base 6400 and trim 6144; a
// delta of -400 then gives 6000 for both. Clamping the base instead would leave the trim at 5744.
// Deltas that arrive while compensation is off are dropped, not saved up.
void cDigitalAttenuator::NewPreAmpCompensationDelta(const cVIDurMessage& message) {
  if (!HasPayload(message, 2)) return;
  if (!GetCompensationEnabled()) return;
  mBaseAttenuation += message.GetDataBufferSWORD(0);
  SLONG attenuation = mBaseAttenuation;
  if (attenuation < -COMPENSATION_LIMIT) attenuation = -COMPENSATION_LIMIT;
  if (attenuation > COMPENSATION_LIMIT) attenuation = COMPENSATION_LIMIT;
  // Written directly and not through StoreAttenuation, which would overwrite the base with the
  // clamped value.
  WriteStored<GAIN>(mAttenuation, GAIN(attenuation));
  InformParameter(METHOD_ATTENUATION);
  if (!GetMute()) Refresh();
}

// Takes the ordinary parameter path, with the origin telling SetParameter to skip the tracking and
// the send back to MIDI.
void cDigitalAttenuator::MIDITrim(UWORD code) { SetParameterUWORD(METHOD_ATTENUATION, code, PARAMETER_FROM_MIDI); }

void cDigitalAttenuator::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  const bool mute = UBYTEToBool(status.mMute);
  // An identical status causes no storage writes, no coefficient write and no notifications, but
  // it is still marked as a change below. A block that fails to read has already returned and
  // leaves everything as it was.
  if (status.mAttenuation != GetAttenuation() || status.mPhase != GetPhase() || mute != GetMute()) {
    StoreAttenuation(status.mAttenuation);
    WriteStoredFlag(mPhase, status.mPhase);
    WriteStoredFlag(mMute, mute);
    Refresh();
    InformObjectsOfNewSettings();
  }
  mTracking.Changed();
}

void cDigitalAttenuator::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mAttenuation = GetAttenuation();
  status.mPhase = GetPhase();
  status.mMute = BoolToUBYTE(GetMute());
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// The full status is sent when the tracking does not refuse the request as unchanged.
void cDigitalAttenuator::UpdateCurrentStore(const cVIDurMessage& request) {
  if (!mTracking.RefuseUnchanged(*this, request)) GetStoredStatus(request);
}

// Leaves the compensation switch as it is; Reset is the one that clears it too.
void cDigitalAttenuator::LoadDefaults() {
  StoreAttenuation(0);
  WriteStoredFlag(mPhase, false);
  WriteStoredFlag(mMute, false);
  Refresh();
  InformObjectsOfNewSettings();
}

void cDigitalAttenuator::Reset() {
  // Cleared before LoadDefaults, whose notifications include this switch and so report the new
  // value.
  WriteStoredFlag(mCompensation, false);
  LoadDefaults();
}

void cDigitalAttenuator::InformObjectsOfNewSettings() {
  // Stepping through the methods by increment relies on the four numbers being consecutive, 4096
  // to 4099. A parameter added outside that range would not be announced here.
  for (VX_NET_DATA_SCALE method = METHOD_ATTENUATION; method <= METHOD_COMPENSATION_ENABLED; ++method)
    InformParameter(method);
}

// --- Drivers

cDigitalAttenuatorDriver::cDigitalAttenuatorDriver(cFPGAAudioProc* processor, UWORD coefficientAddress)
    : mProcessor(processor), mCoefficientAddress(coefficientAddress) {}

cDigitalAttenuatorDriver::cDigitalAttenuatorDriver(const char* name, cNonVolatileStorageManager& storage,
                                                   cFPGAAudioProc* processor, UWORD coefficientAddress, bool defaults)
    : cDigitalAttenuatorDriver(processor, coefficientAddress) {
  CreateObject(name, storage, defaults);
}

void cDigitalAttenuatorDriver::CreateObject(const char* name, cNonVolatileStorageManager& storage, bool defaults) {
  Own(MakeOwned<cDigitalAttenuator>(name, this, storage, defaults));
}

// Gains are in 1/256 dB, so the window of 51 is about 0.2 dB. A gain of 40 is taken as 0 and
// looked up at -3082; a gain of 100 is looked up at -2982. A gain of -32000 would become -35082
// and is held at -32768. Off bypasses the table and gives an exact 0, with or without invert.
ULONG cDigitalAttenuatorDriver::AttenuatorCoefficient(GAIN gain, bool invert) {
  if (gain == GAIN_OFF) return 0;
  int level = gain;
  if (level >= -UNITY_WINDOW && level <= UNITY_WINDOW) level = 0;
  // In 32 bits: near-off trims must stay at the bottom of the table, not wrap to its top.
  level -= UNITY_OFFSET;
  if (level < -32768) level = -32768;
  return COEFF_LOOKUP.GetCoeffS3d24(GAIN(level), invert);
}

void cDigitalAttenuatorDriver::ChangeDatt(GAIN gain, bool invert) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(mCoefficientAddress, AttenuatorCoefficient(gain, invert));
}

// Reports the stored trim, so a muted attenuator still returns its setting. Without a DSP object
// the answer is 0x8000.
UWORD cDigitalAttenuatorDriver::GetTrim() const {
  return GetDigitalAttenuator() ? GainToUWORD(GetDigitalAttenuator()->GetAttenuation()) : 0x8000;
}

void cDigitalAttenuatorDriver::MIDITrim(UWORD code) {
  if (GetDigitalAttenuator()) GetDigitalAttenuator()->MIDITrim(code);
}

// Uses the protected base constructor, which creates no object, so that mChannel is set before the
// DSP object exists and can call NewAttenuation. The public base constructor would create the
// object before mChannel had a value.
cInputDigitalAttenuatorDriver::cInputDigitalAttenuatorDriver(const char* name, cNonVolatileStorageManager& storage,
                                                             cFPGAAudioProc* processor, UWORD coefficientAddress,
                                                             cInputChannel* channel, bool defaults)
    : cDigitalAttenuatorDriver(processor, coefficientAddress), mChannel(channel) {
  CreateObject(name, storage, defaults);
}

void cInputDigitalAttenuatorDriver::NewAttenuation() {
  if (mChannel) mChannel->NewAttenuation();
}
