/*
 * Keeps four limiter settings in non-volatile storage and turns them into coefficient words for
 * the audio processor. A change from a message, a status or the defaults goes to storage first;
 * the matching Write method then reads it back from there and hands it to the driver. Storage is
 * thus the one source for hardware, parameter reads and status. The driver owns the limiter and
 * does the arithmetic, and a limiter without a driver still stores and reports its settings.
 */
#include "Limiter.h"

#include <cmath>

#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAAudioProc.h"
#include "StatusCodec.h"

using namespace nChannelObjects;

namespace {

const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow LIMITER_PARAMETERS[] = {
    ParameterRow(cLimiter::METHOD_THRESHOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cLimiter::METHOD_ATTACK, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cLimiter::METHOD_RELEASE, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cLimiter::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable LIMITER_TABLE(LIMITER_PARAMETERS);

const double SAMPLE_PERIOD = 1.0 / 96000.0;
const int THRESHOLD_OFFSET = 7690;
// The bottom of the coefficient table (GAIN_OFF would give 0).
const int TABLE_BOTTOM = -32768;

}  // namespace

// One layout serves both reading and writing, so the order here is the message format. The fields
// take 1 + 2 + 2 + 2 + 1 = 8 bytes, which STATUS_LENGTH has to match if a field is added.
void cLimiter::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Invalid version number");
  codec.SWord(status.mThreshold);
  codec.Word(status.mAttack);
  codec.Word(status.mRelease);
  codec.Flag(status.mBypass);
}

cLimiter::cLimiter(const char* name, cLimiterDriver* driver, cNonVolatileStorageManager& storage, bool defaults)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, LIMITER_TABLE, storage, START_SENTINEL, END_SENTINEL, false),
      mDriver(driver) {
  // The order of these reservations fixes where each value lies in storage; swapping two would
  // read existing data into the wrong setting.
  mThreshold = Reserve(sizeof(GAIN));
  mAttack = Reserve(sizeof(UWORD));
  mRelease = Reserve(sizeof(UWORD));
  mBypass = Reserve(1);
  // Runs in this constructor, after the reservations, because the overrides it relies on write
  // through these pointers and the driver. In the base constructor the overrides would not be
  // reachable yet.
  StartFromStorage(defaults);
  SetRecallFilter(true);
}

cLimiter::sStatus cLimiter::GetState() const {
  sStatus status;
  status.mThreshold = ReadStored<GAIN>(mThreshold);
  status.mAttack = ReadStored<UWORD>(mAttack);
  status.mRelease = ReadStored<UWORD>(mRelease);
  status.mBypass = ReadStoredFlag(mBypass);
  return status;
}

// --- Hardware

void cLimiter::WriteThreshold() {
  if (mDriver) mDriver->ChangeThreshold(ReadStored<GAIN>(mThreshold));
}
void cLimiter::WriteAttack() {
  if (mDriver) mDriver->ChangeAttack(UWORDToTime(ReadStored<UWORD>(mAttack)));
}
void cLimiter::WriteRelease() {
  if (mDriver) mDriver->ChangeRelease(UWORDToTime(ReadStored<UWORD>(mRelease)));
}
void cLimiter::WriteBypass() {
  if (mDriver) mDriver->ChangeBypass(ReadStoredFlag(mBypass));
}

void cLimiter::WriteAll() {
  WriteThreshold();
  WriteAttack();
  WriteRelease();
  WriteBypass();
}

void cLimiter::LoadDefaults() {
  WriteStored<GAIN>(mThreshold, DEFAULT_THRESHOLD);
  WriteStored<UWORD>(mAttack, DEFAULT_ATTACK);
  WriteStored<UWORD>(mRelease, DEFAULT_RELEASE);
  // A limiter on its defaults is bypassed, so it starts to limit only once bypass is switched off.
  WriteStoredFlag(mBypass, true);
  WriteAll();
  InformParameters({METHOD_THRESHOLD, METHOD_ATTACK, METHOD_RELEASE, METHOD_BYPASS});
}

// --- Messages

cParameterObject::eSetResult cLimiter::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                    cVIDurMessage&, eParameterOrigin) {
  switch (parameter.mMethod) {
    case METHOD_THRESHOLD:
      WriteStored<GAIN>(mThreshold, UWORDToGain(value.Word()));
      WriteThreshold();
      break;
    case METHOD_ATTACK:
      WriteStored<UWORD>(mAttack, value.Word());
      WriteAttack();
      break;
    case METHOD_RELEASE:
      WriteStored<UWORD>(mRelease, value.Word());
      WriteRelease();
      break;
    // Bypass is the one row of the table without a case of its own, so it lands here.
    default:
      WriteStoredFlag(mBypass, UBYTEToBool(value.Byte()));
      WriteBypass();
      break;
  }
  return PARAMETER_INFORM;
}

bool cLimiter::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case METHOD_THRESHOLD:
      nParameterValue::SetUWORD(value, GainToUWORD(ReadStored<GAIN>(mThreshold)));
      return true;
    case METHOD_ATTACK:
      nParameterValue::SetUWORD(value, ReadStored<UWORD>(mAttack));
      return true;
    case METHOD_RELEASE:
      nParameterValue::SetUWORD(value, ReadStored<UWORD>(mRelease));
      return true;
    case METHOD_BYPASS:
      // Sends the stored byte as it is, without a conversion through bool.
      nParameterValue::SetUBYTE(value, mBypass[0]);
      return true;
    default:
      return false;
  }
}

void cLimiter::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  // Compared with a snapshot taken before the first write. A setting that is equal causes no
  // storage write, no hardware write and no message, so recalling the current state is silent. A
  // status that can't be read has already returned with nothing changed.
  const sStatus stored = GetState();
  if (status.mThreshold != stored.mThreshold) {
    WriteStored<GAIN>(mThreshold, status.mThreshold);
    WriteThreshold();
    InformParameter(METHOD_THRESHOLD);
  }
  if (status.mAttack != stored.mAttack) {
    WriteStored<UWORD>(mAttack, status.mAttack);
    WriteAttack();
    InformParameter(METHOD_ATTACK);
  }
  if (status.mRelease != stored.mRelease) {
    WriteStored<UWORD>(mRelease, status.mRelease);
    WriteRelease();
    InformParameter(METHOD_RELEASE);
  }
  if (status.mBypass != stored.mBypass) {
    WriteStoredFlag(mBypass, status.mBypass);
    WriteBypass();
    InformParameter(METHOD_BYPASS);
  }
}

void cLimiter::WriteStatus(cVIDurMessage& message) {
  sStatus status = GetState();
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

// --- Driver

const double cLimiterDriver::ATTACK_DIVISOR = double(24.691f);
const double cLimiterDriver::RELEASE_DIVISOR = double(15.758f);

cLimiterDriver::cLimiterDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                               UWORD thresholdAddress, UWORD bypassAddress, UWORD attackAddress,
                               UWORD releaseAddress, bool defaults)
    : mProcessor(processor),
      mThresholdAddress(thresholdAddress),
      mBypassAddress(bypassAddress),
      mAttackAddress(attackAddress),
      mReleaseAddress(releaseAddress) {
  // Comes after the initialiser list has set the processor and addresses, since the limiter can
  // call back into this driver while it is being constructed.
  Own(tOwned<cLimiter>(new cLimiter(name, this, storage, defaults)));
}

ULONG cLimiterDriver::ThresholdWord(GAIN threshold) {
  // In full: a 16-bit difference would turn the lowest thresholds into a boost.
  const int difference = int(threshold) - THRESHOLD_OFFSET;
  // A threshold of 0 looks up -7690. The lowest, -32768, gives -40458, which 16 bits would wrap to
  // +25078; it is held at -32768 instead, as are all thresholds below -25078.
  return COEFF_LOOKUP.GetCoeffS3d24(GAIN(difference < TABLE_BOTTOM ? TABLE_BOTTOM : difference), false);
}

ULONG cLimiterDriver::TimeWord(double seconds, double divisor) {
  // Written as a negated comparison so that NaN takes this way out too, along with zero and
  // negative times, before the division below.
  if (!(seconds > 0.0)) return UNITY;
  // One-pole smoothing coefficient per sample at 96 kHz. An attack of 0.01 s gives 24.691 / 960 =
  // 0.0257 in the exponent and a coefficient of about 0.0254; shorter times move it towards 1.0.
  const ULONG word = cFPGAAudioProc::DoubleToConstantWord(1.0 - std::exp(-SAMPLE_PERIOD / (seconds / divisor)));
  return word > UNITY ? UNITY : word;
}

void cLimiterDriver::Write(UWORD address, ULONG word) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(address, word);
}

void cLimiterDriver::ChangeThreshold(GAIN threshold) { Write(mThresholdAddress, ThresholdWord(threshold)); }

// Bypass is written inverted: 0 when bypassed, UNITY when the limiter works.
void cLimiterDriver::ChangeBypass(bool bypass) { Write(mBypassAddress, bypass ? 0 : UNITY); }

void cLimiterDriver::ChangeAttack(double seconds) { Write(mAttackAddress, TimeWord(seconds, ATTACK_DIVISOR)); }

void cLimiterDriver::ChangeRelease(double seconds) { Write(mReleaseAddress, TimeWord(seconds, RELEASE_DIVISOR)); }
