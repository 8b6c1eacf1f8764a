/*
 * Runs a gate or ducker whose settings live in non-volatile storage and whose coefficients go to
 * the input processor. Time words are turned into a sample count or a smoothing coefficient when
 * they are stored, and both forms are kept, so a full hardware update only reads them back.
 * Parameter changes, statuses and defaults follow the same path: store first, then pass the stored
 * value to the driver, which adds the channel's base address and writes the word. Without a driver
 * or processor the stored state still changes, but no hardware is written.
 */
#include "Gate.h"

#include <cmath>

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAAudioProc.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {

const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow GATE_PARAMETERS[] = {
    ParameterRow(cGate::METHOD_TYPE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_THRESHOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_ATTACK, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_HOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_DEPTH, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_RELEASE, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_ENABLE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable GATE_TABLE(GATE_PARAMETERS);

// The default sets below are initialised by position, in the order threshold, depth, hold,
// release, attack. That differs from the parameter table, and swapping two members of the same
// type would compile and silently exchange their values.
struct sDefaults {
  GAIN mThreshold;
  GAIN mDepth;
  UWORD mHold;
  UWORD mRelease;
  UWORD mAttack;
};
const sDefaults GATE_DEFAULTS{-9216, 5120, 31374, 28852, 12072};
const sDefaults DUCKER_DEFAULTS{-1792, 5120, 30428, 28714, 25625};

// The threshold lowered by offset, taken in full; below off it is off.
GAIN LoweredThreshold(GAIN threshold, int offset) {
  // The subtraction is done in int so that a very low threshold cannot wrap round to a high one
  // before it is clamped and narrowed to GAIN.
  const int difference = int(threshold) - offset;
  return GAIN(difference < GAIN_OFF ? GAIN_OFF : difference);
}

}  // namespace

// Rounded to float and then widened, about 10.4 microseconds. Both time conversions use this same
// value, and changing its precision can shift the resulting words slightly.
const double cGate::SAMPLE_INTERVAL = double(float(1.0 / 96000.0));

void cGate::StatusLayout(cStatusCodec& codec, sStatus& status) {
  // One layout serves both reading and writing, so its order is the message format. The fields add
  // up to 1 + 1 + 2 + 2 + 2 + 4 + 2 + 4 + 2 + 4 + 1 = 25 bytes, the value of STATUS_LENGTH.
  codec.Version(status.mVersion, {CURRENT_GATE_VERSION}, "Mismatched version numbers: %d");
  codec.Byte(status.mType);
  codec.SWord(status.mThreshold);
  codec.SWord(status.mDepth);
  codec.Word(status.mHold);
  codec.Long(status.mHoldCount);
  codec.Word(status.mRelease);
  codec.Long(status.mReleaseCoefficient);
  codec.Word(status.mAttack);
  codec.Long(status.mAttackCoefficient);
  codec.Flag(status.mEnable);
}

cGate::cGate(const char* name, cGateDriver* driver, cNonVolatileStorageManager& storage)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, GATE_TABLE, storage, SENTINEL_BEGINNING, SENTINEL_END, false),
      mDriver(driver) {
  // The order of the reservations is the stored layout. All the pointers must be set before
  // StartFromStorage(), since loading defaults and updating the hardware both go through them.
  mType = Reserve(sizeof(ULONG));
  mThreshold = Reserve(sizeof(GAIN));
  mDepth = Reserve(sizeof(GAIN));
  mHold = Reserve(sizeof(UWORD));
  mHoldCount = Reserve(sizeof(ULONG));
  mRelease = Reserve(sizeof(UWORD));
  mReleaseCoefficient = Reserve(sizeof(ULONG));
  mAttack = Reserve(sizeof(UWORD));
  mAttackCoefficient = Reserve(sizeof(ULONG));
  mEnable = Reserve(sizeof(UWORD));
  StartFromStorage(false);
}

// --- Conversions

ULONG cGate::ConvertTimeToCoeff(UWORD word) {
  const double t = UWORDToTime(word);
  // Zero time would divide by zero below; it means an immediate step, hence a coefficient of 1.0.
  if (t <= 0.0) return cGateDriver::UNITY;
  // The fraction of the remaining distance covered in one sample. For t = 10 ms, T/t is about
  // 0.00104 and so is c, which on the 0x10000000 scale is a word of about 279,500.
  const double c = 1.0 - std::exp(-SAMPLE_INTERVAL / t);
  // For a very short t the exponential vanishes in double precision and c comes out as exactly
  // 1.0.
  if (c >= 1.0) return cGateDriver::UNITY;
  return cFPGAAudioProc::DoubleToConstantWord(c);
}

ULONG cGate::ConvertHoldTimeToCoeff(UWORD word) {
  const double samples = UWORDToTime(word) / SAMPLE_INTERVAL;
  // Written as a negation so that a NaN also ends up as no hold.
  if (!(samples > 0.0)) return 0;
  // Tested before the cast, because converting a double that does not fit the integer type is
  // undefined. Below the limit the fraction is cut off; 10 ms gives 960 samples.
  if (samples >= double(MAX_HOLD_COUNT)) return MAX_HOLD_COUNT;
  return ULONG(samples);
}

// --- Stored state

ULONG cGate::GetType() const { return ReadStored<ULONG>(mType); }
GAIN cGate::GetThreshold() const { return ReadStored<GAIN>(mThreshold); }
GAIN cGate::GetDepth() const { return ReadStored<GAIN>(mDepth); }
bool cGate::GetEnable() const { return ReadStoredFlag(mEnable); }

cGate::sStatus cGate::GetState() const {
  sStatus status;
  status.mType = UBYTE(GetType());
  status.mThreshold = GetThreshold();
  status.mDepth = GetDepth();
  status.mHold = ReadStored<UWORD>(mHold);
  status.mHoldCount = ReadStored<ULONG>(mHoldCount);
  status.mRelease = ReadStored<UWORD>(mRelease);
  status.mReleaseCoefficient = ReadStored<ULONG>(mReleaseCoefficient);
  status.mAttack = ReadStored<UWORD>(mAttack);
  status.mAttackCoefficient = ReadStored<ULONG>(mAttackCoefficient);
  status.mEnable = GetEnable();
  return status;
}

void cGate::StoreType(ULONG type) { WriteStored<ULONG>(mType, type); }

void cGate::StoreEnable(bool enable) {
  // The flag takes the first of its two reserved bytes, and the second is cleared so that the
  // stored word is fully defined.
  mEnable[0] = enable ? 1 : 0;
  mEnable[1] = 0;
}

void cGate::StoreHold(UWORD word) {
  // The word and the count derived from it are written together. GetParameter reports the word
  // while the driver gets the count, so storing one alone would let the two disagree. Release and
  // attack follow the same rule.
  WriteStored<UWORD>(mHold, word);
  WriteStored<ULONG>(mHoldCount, ConvertHoldTimeToCoeff(word));
}

void cGate::StoreRelease(UWORD word) {
  WriteStored<UWORD>(mRelease, word);
  WriteStored<ULONG>(mReleaseCoefficient, ConvertTimeToCoeff(word));
}

void cGate::StoreAttack(UWORD word) {
  WriteStored<UWORD>(mAttack, word);
  WriteStored<ULONG>(mAttackCoefficient, ConvertTimeToCoeff(word));
}

// --- Hardware

void cGate::UpdateGate() {
  // The derived words are taken from storage as they stand, not recomputed from the time words.
  if (!mDriver) return;
  mDriver->ChangeBypass(GetEnable());
  mDriver->ChangeThreshold(GetThreshold());
  mDriver->ChangeDepth(GetType(), GetDepth());
  mDriver->ChangeRelease(ReadStored<ULONG>(mReleaseCoefficient));
  mDriver->ChangeAttack(ReadStored<ULONG>(mAttackCoefficient));
  mDriver->ChangeHold(ReadStored<ULONG>(mHoldCount));
}

// --- Defaults

void cGate::LoadDefaultsOf(ULONG type) {
  // Anything but the ducker type picks the gate's values, yet the type is stored as passed, so
  // callers pass only the two known types.
  const sDefaults& d = type == GATE_TYPE_DUCKER ? DUCKER_DEFAULTS : GATE_DEFAULTS;
  StoreType(type);
  WriteStored<GAIN>(mThreshold, d.mThreshold);
  WriteStored<GAIN>(mDepth, d.mDepth);
  StoreHold(d.mHold);
  StoreRelease(d.mRelease);
  StoreAttack(d.mAttack);
  // Loading defaults also switches the processing off, for either type.
  StoreEnable(false);
  InformObjectsOfNewSettings();
  UpdateGate();
}

void cGate::LoadDefaults() { LoadDefaultsOf(GATE_TYPE_GATE); }

void cGate::LoadDefaultsByCurrentType() {
  const ULONG type = GetType();
  // This can happen: SetParameter and SetStatus store whatever type byte they receive. Falling
  // back to the gate also replaces the unknown type in storage.
  if (type != GATE_TYPE_GATE && type != GATE_TYPE_DUCKER) {
    ERR_TRACE("Unhandled Gate Type: %d", int(type));
    LoadDefaultsOf(GATE_TYPE_GATE);
    return;
  }
  LoadDefaultsOf(type);
}

void cGate::InformObjectsOfNewSettings() {
  InformParameters(
      {METHOD_TYPE, METHOD_ENABLE, METHOD_THRESHOLD, METHOD_DEPTH, METHOD_ATTACK, METHOD_RELEASE, METHOD_HOLD});
}

// --- Messages

cParameterObject::eSetResult cGate::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                 cVIDurMessage&, eParameterOrigin) {
  switch (parameter.mMethod) {
    case METHOD_TYPE:
      StoreType(value.Byte());
      // The type has no hardware word of its own. It decides which side of the threshold gets the
      // attenuation, so the depth words are rewritten with the stored depth.
      if (mDriver) mDriver->ChangeDepth(GetType(), GetDepth());
      break;
    case METHOD_THRESHOLD:
      WriteStored<GAIN>(mThreshold, UWORDToGain(value.Word()));
      if (mDriver) mDriver->ChangeThreshold(GetThreshold());
      break;
    case METHOD_DEPTH:
      WriteStored<GAIN>(mDepth, UWORDToGain(value.Word()));
      if (mDriver) mDriver->ChangeDepth(GetType(), GetDepth());
      break;
    case METHOD_ATTACK:
      StoreAttack(value.Word());
      if (mDriver) mDriver->ChangeAttack(ReadStored<ULONG>(mAttackCoefficient));
      break;
    case METHOD_RELEASE:
      StoreRelease(value.Word());
      if (mDriver) mDriver->ChangeRelease(ReadStored<ULONG>(mReleaseCoefficient));
      break;
    case METHOD_HOLD:
      StoreHold(value.Word());
      if (mDriver) mDriver->ChangeHold(ReadStored<ULONG>(mHoldCount));
      break;
    // Enable is the one method of the table not named above, so a new table row needs its own case
    // or it would be stored as the enable flag.
    default:
      StoreEnable(UBYTEToBool(value.Byte()));
      if (mDriver) mDriver->ChangeBypass(GetEnable());
      break;
  }
  return PARAMETER_INFORM;
}

bool cGate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case METHOD_TYPE:
      nParameterValue::SetUBYTE(value, UBYTE(GetType()));
      return true;
    case METHOD_THRESHOLD:
      nParameterValue::SetUWORD(value, GainToUWORD(GetThreshold()));
      return true;
    case METHOD_DEPTH:
      nParameterValue::SetUWORD(value, GainToUWORD(GetDepth()));
      return true;
    case METHOD_ATTACK:
      nParameterValue::SetUWORD(value, ReadStored<UWORD>(mAttack));
      return true;
    case METHOD_RELEASE:
      nParameterValue::SetUWORD(value, ReadStored<UWORD>(mRelease));
      return true;
    case METHOD_HOLD:
      nParameterValue::SetUWORD(value, ReadStored<UWORD>(mHold));
      return true;
    case METHOD_ENABLE:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(GetEnable()));
      return true;
    default:
      return false;
  }
}

void cGate::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  // A status that cannot be decoded changes nothing. After that each setting is compared with
  // storage, and only a differing one is stored, written to the hardware and announced, so
  // repeating the same status causes no traffic.
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  if (status.mThreshold != GetThreshold()) {
    WriteStored<GAIN>(mThreshold, status.mThreshold);
    if (mDriver) mDriver->ChangeThreshold(GetThreshold());
    InformParameter(METHOD_THRESHOLD);
  }
  // Type and depth are handled as a pair because ChangeDepth needs both. Both are stored before
  // the call, and both are announced even if only one differs.
  if (status.mType != GetType() || status.mDepth != GetDepth()) {
    StoreType(status.mType);
    WriteStored<GAIN>(mDepth, status.mDepth);
    if (mDriver) mDriver->ChangeDepth(GetType(), GetDepth());
    InformParameter(METHOD_TYPE);
    InformParameter(METHOD_DEPTH);
  }
  // Counts and coefficients follow the time words, whatever the status carried.
  if (status.mHold != ReadStored<UWORD>(mHold)) {
    StoreHold(status.mHold);
    if (mDriver) mDriver->ChangeHold(ReadStored<ULONG>(mHoldCount));
    InformParameter(METHOD_HOLD);
  }
  if (status.mRelease != ReadStored<UWORD>(mRelease)) {
    StoreRelease(status.mRelease);
    if (mDriver) mDriver->ChangeRelease(ReadStored<ULONG>(mReleaseCoefficient));
    InformParameter(METHOD_RELEASE);
  }
  if (status.mAttack != ReadStored<UWORD>(mAttack)) {
    StoreAttack(status.mAttack);
    if (mDriver) mDriver->ChangeAttack(ReadStored<ULONG>(mAttackCoefficient));
    InformParameter(METHOD_ATTACK);
  }
  if (status.mEnable != GetEnable()) {
    StoreEnable(status.mEnable);
    if (mDriver) mDriver->ChangeBypass(GetEnable());
    InformParameter(METHOD_ENABLE);
  }
}

void cGate::WriteStatus(cVIDurMessage& message) {
  sStatus status = GetState();
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

// --- Driver

cGateDriver::cGateDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                         UWORD channelBaseAddress)
    : mProcessor(processor), mBase(channelBaseAddress) {
  // The gate gets this driver while the driver is still being constructed. That works because
  // mProcessor and mBase are already initialised here, so the gate can write through it while
  // starting from storage.
  Own(tOwned<cGate>(new cGate(name, this, storage)));
}

void cGateDriver::Write(UWORD offset, ULONG word) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(UWORD(mBase + offset), word);
}

void cGateDriver::ChangeThreshold(GAIN threshold) {
  // Two words are derived from one threshold, the second 768 gain steps below the first. The gate
  // default of -9216 gives -16906 and -17674, before the limit at GAIN_OFF.
  Write(OFFSET_THRESHOLD, COEFF_LOOKUP.GetCoeffS3d24(LoweredThreshold(threshold, 7690), false));
  Write(OFFSET_SECOND_THRESHOLD, COEFF_LOOKUP.GetCoeffS3d24(LoweredThreshold(threshold, 8458), false));
}

void cGateDriver::ChangeDepth(ULONG type, GAIN depth) {
  // The attenuation while shut is never a boost.
  const ULONG shut = COEFF_LOOKUP.GetCoeffS3d24(GAIN(depth < 0 ? 0 : -depth), false);
  // A gate passes signal above the threshold at unity and attenuates below it; a ducker does the
  // reverse. A depth of 5120 becomes a gain of -5120, and a negative depth becomes 0, so nothing
  // is attenuated. Both words are written each time, since a change of type swaps them.
  switch (type) {
    case cGate::GATE_TYPE_GATE:
      Write(OFFSET_GAIN_ABOVE, UNITY);
      Write(OFFSET_GAIN_BELOW, shut);
      break;
    case cGate::GATE_TYPE_DUCKER:
      Write(OFFSET_GAIN_ABOVE, shut);
      Write(OFFSET_GAIN_BELOW, UNITY);
      break;
    default:
      ERR_TRACE("Unhandled Tpye: %d", int(type));
      break;
  }
}

void cGateDriver::ChangeAttack(ULONG coefficient) { Write(OFFSET_ATTACK, coefficient); }

// The count sits four bits up in the word: 960 samples are written as 15360. The limit
// MAX_HOLD_COUNT becomes 0xFFFFFFF0, so no bits are lost at the top.
void cGateDriver::ChangeHold(ULONG count) { Write(OFFSET_HOLD, count << 4); }

void cGateDriver::ChangeRelease(ULONG coefficient) { Write(OFFSET_RELEASE, coefficient); }

// The argument is the enable flag, not a bypass flag: true writes unity and false writes 0.
void cGateDriver::ChangeBypass(bool enable) { Write(OFFSET_ENABLE, enable ? UNITY : 0); }
