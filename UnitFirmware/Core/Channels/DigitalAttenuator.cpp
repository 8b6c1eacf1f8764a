#include "DigitalAttenuator.h"

#include "DSP/CoeffLookup.h"
#include "DSP/FPGAAudioProc.h"
#include "InputChannel.h"
#include "NonVolatileStorage.h"
#include "ObjectMessages.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nChannelObjects;

// --- DSP object

cDigitalAttenuator::cDigitalAttenuator(const char* name, cDigitalAttenuatorDriver* driver,
                                       cNonVolatileStorageManager& storage, bool defaults)
    : cNetObject(name, NUMBER_OF_PARAMETERS),
      mDriver(driver),
      mBaseAttenuation(0),
      mSceneSafe(false),
      mTrackingChanges(false),
      mChanged(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mAttenuation = storage.AllocateBBSRAM(sizeof(GAIN));
  mPhase = storage.AllocateBBSRAM(1);
  mMute = storage.AllocateBBSRAM(1);
  mCompensation = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (defaults || !storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name)) {
    Reset();
    WriteSentinels(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL);
  } else {
    Refresh();
  }
  mSceneSafe = false;
  mChanged = false;
  mTrackingChanges = false;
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

void cDigitalAttenuator::Refresh() {
  if (!mDriver) return;
  mDriver->ChangeDatt(GetMute() ? GAIN_OFF : GetAttenuation(), GetPhase());
}

void cDigitalAttenuator::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      break;
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      break;
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      LoadDefaults();
      break;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!mSceneSafe) SetStatus(message);
      break;
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      UpdateCurrentStore(message);
      break;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      SetTrackingChanges(*this, message, mTrackingChanges, mChanged);
      break;
    case METHOD_COMPENSATION_DELTA:
      NewPreAmpCompensationDelta(message);
      break;
    case METHOD_ATTENUATION:
      SetAttenuation(message);
      break;
    case METHOD_PHASE:
      SetPhase(message);
      break;
    case METHOD_MUTE:
      SetMute(message);
      break;
    case METHOD_COMPENSATION_ENABLED:
      if (!HasLength(*this, message, 1)) break;
      WriteStoredFlag(mCompensation, UBYTEToBool(message.GetDataBufferUBYTE(0)));
      InformOtherObjects(message);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cDigitalAttenuator::SetAttenuation(cVIDurMessage& message) {
  if (!HasLength(*this, message, 2)) return;
  mChanged = true;
  StoreAttenuation(UWORDToGain(message.GetDataBufferUWORD(0)));
  if (!GetMute()) Refresh();
  if (mDriver) mDriver->NewAttenuation();
  InformOtherObjects(message);
}

void cDigitalAttenuator::SetPhase(cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  mChanged = true;
  WriteStoredFlag(mPhase, message.GetDataBufferUBYTE(0) != 0);
  if (!GetMute()) Refresh();
  InformOtherObjects(message);
}

void cDigitalAttenuator::SetMute(cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  mChanged = true;
  WriteStoredFlag(mMute, UBYTEToBool(message.GetDataBufferUBYTE(0)));
  Refresh();
  InformOtherObjects(message);
}

void cDigitalAttenuator::NewPreAmpCompensationDelta(const cVIDurMessage& message) {
  if (!HasLength(*this, message, 2)) return;
  if (!GetCompensationEnabled()) return;
  mBaseAttenuation += message.GetDataBufferSWORD(0);
  SLONG attenuation = mBaseAttenuation;
  if (attenuation < -COMPENSATION_LIMIT) attenuation = -COMPENSATION_LIMIT;
  if (attenuation > COMPENSATION_LIMIT) attenuation = COMPENSATION_LIMIT;
  WriteStored<GAIN>(mAttenuation, GAIN(attenuation));
  InformUWORD(*this, METHOD_ATTENUATION, GainToUWORD(GAIN(attenuation)));
  if (!GetMute()) Refresh();
}

void cDigitalAttenuator::MIDITrim(UWORD code) {
  StoreAttenuation(UWORDToGain(code));
  if (!GetMute()) Refresh();
  InformUWORD(*this, METHOD_ATTENUATION, code);
}

void cDigitalAttenuator::SetStatus(const cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  if (message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Mismatched version numbers");
    return;
  }
  if (!HasLength(*this, message, STATUS_LENGTH)) return;
  const GAIN attenuation = message.GetDataBufferSWORD(1);
  const bool phase = message.GetDataBufferUBYTE(3) != 0;
  const bool mute = UBYTEToBool(message.GetDataBufferUBYTE(4));
  if (attenuation != GetAttenuation() || phase != GetPhase() || mute != GetMute()) {
    StoreAttenuation(attenuation);
    WriteStoredFlag(mPhase, phase);
    WriteStoredFlag(mMute, mute);
    Refresh();
    InformObjectsOfNewSettings();
  }
  mChanged = true;
}

void cDigitalAttenuator::GetStatus(const cVIDurMessage& request) {
  const UWORD word = UWORD(GetAttenuation());
  const UBYTE block[STATUS_LENGTH] = {STATUS_VERSION,         UBYTE(word >> 8), UBYTE(word), BoolToUBYTE(GetPhase()),
                                      BoolToUBYTE(GetMute()), 0,                0};
  Reply(*this, request, M_REPLY_OK, block, STATUS_LENGTH);
}

void cDigitalAttenuator::UpdateCurrentStore(const cVIDurMessage& request) {
  if (!RefuseUnchanged(*this, request, mTrackingChanges, mChanged)) GetStatus(request);
}

void cDigitalAttenuator::LoadDefaults() {
  StoreAttenuation(0);
  WriteStoredFlag(mPhase, false);
  WriteStoredFlag(mMute, false);
  Refresh();
  InformObjectsOfNewSettings();
}

void cDigitalAttenuator::Reset() {
  WriteStoredFlag(mCompensation, false);
  LoadDefaults();
}

void cDigitalAttenuator::InformObjectsOfNewSettings() {
  InformUWORD(*this, METHOD_ATTENUATION, GainToUWORD(GetAttenuation()));
  InformUBYTE(*this, METHOD_PHASE, BoolToUBYTE(GetPhase()));
  InformUBYTE(*this, METHOD_MUTE, BoolToUBYTE(GetMute()));
  InformUBYTE(*this, METHOD_COMPENSATION_ENABLED, BoolToUBYTE(GetCompensationEnabled()));
}

void cDigitalAttenuator::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                         VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case METHOD_ATTENUATION:
      SendUWORD(*this, connectionId, handle, method, GainToUWORD(GetAttenuation()));
      break;
    case METHOD_PHASE:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(GetPhase()));
      break;
    case METHOD_MUTE:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(GetMute()));
      break;
    case METHOD_COMPENSATION_ENABLED:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(GetCompensationEnabled()));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}

// --- Drivers

cDigitalAttenuatorDriver::cDigitalAttenuatorDriver(cFPGAAudioProc* processor, UWORD coefficientAddress)
    : mProcessor(processor), mCoefficientAddress(coefficientAddress) {}

cDigitalAttenuatorDriver::cDigitalAttenuatorDriver(const char* name, cNonVolatileStorageManager& storage,
                                                   cFPGAAudioProc* processor, UWORD coefficientAddress, bool defaults)
    : cDigitalAttenuatorDriver(processor, coefficientAddress) {
  CreateObject(name, storage, defaults);
}

cDigitalAttenuatorDriver::~cDigitalAttenuatorDriver() { DestroyAudioObject(); }

void cDigitalAttenuatorDriver::CreateObject(const char* name, cNonVolatileStorageManager& storage, bool defaults) {
  mAudioObject = new cDigitalAttenuator(name, this, storage, defaults);
}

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

UWORD cDigitalAttenuatorDriver::GetTrim() const {
  return GetDigitalAttenuator() ? GainToUWORD(GetDigitalAttenuator()->GetAttenuation()) : 0x8000;
}

void cDigitalAttenuatorDriver::MIDITrim(UWORD code) {
  if (GetDigitalAttenuator()) GetDigitalAttenuator()->MIDITrim(code);
}

void cDigitalAttenuatorDriver::Reset() {
  if (GetDigitalAttenuator()) GetDigitalAttenuator()->Reset();
}

void cDigitalAttenuatorDriver::SetRecallFilter(bool safe) {
  if (GetDigitalAttenuator()) GetDigitalAttenuator()->SetRecallFilter(safe);
}

cInputDigitalAttenuatorDriver::cInputDigitalAttenuatorDriver(const char* name, cNonVolatileStorageManager& storage,
                                                             cFPGAAudioProc* processor, UWORD coefficientAddress,
                                                             cInputChannel* channel, bool defaults)
    : cDigitalAttenuatorDriver(processor, coefficientAddress), mChannel(channel) {
  CreateObject(name, storage, defaults);
}

void cInputDigitalAttenuatorDriver::NewAttenuation() {
  if (mChannel) mChannel->NewAttenuation();
}
