/*
 * Keeps the settings of one allpass section in reserved storage bytes and turns them into five
 * biquad words and a polarity word for the audio processor. A single parameter, a whole status and
 * the defaults all take the same path: they are written to storage first, then CalculateAllpass
 * reads the storage back, computes the words, hands them to the driver and informs the
 * subscribers. The driver adds only the two addresses and the word order. Coefficients is static
 * and depends on nothing but its arguments, so a state can be evaluated without an object.
 */
#include "AllpassEQ.h"

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "DSP/FPGAAudioProc.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow ALLPASS_PARAMETERS[] = {
    ParameterRow(cAllpassEQ::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_TYPE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_FREQUENCY, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_Q, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_POLARITY, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable ALLPASS_TABLE(ALLPASS_PARAMETERS);

void TraceWrongType(int type) { ERR_TRACE("WRONG TYPE %d", type); }
}  // namespace

void cAllpassEQ::StatusLayout(cStatusCodec& codec, sStatus& status) {
  // The same layout serves Read and Write, so the order here is the message format: 1 + 1 + 2 + 2
  // + 1 + 1 bytes make up STATUS_LENGTH.
  codec.Version(status.mVersion, {STATUS_VERSION}, "PEQ - Mismatch version numbers");
  codec.Byte(status.mBypass);
  codec.Word(status.mFrequency);
  codec.Word(status.mQ);
  codec.Byte(status.mType);
  codec.Byte(status.mPolarity);
}

cAllpassEQ::cAllpassEQ(const char* name, cAllpassEQDriver* driver, cNonVolatileStorageManager& storage,
                       double period, ULONG multiplier, bool defaults, bool enabled)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, ALLPASS_TABLE, storage, START_SENTINEL, END_SENTINEL, true),
      mDriver(driver),
      mPeriod(period),
      mMultiplier(multiplier),
      mEnabled(enabled) {
  // The order and sizes of these reservations fix the stored layout. All pointers must be set
  // before StartFromStorage, because the loading and applying methods work through them.
  mFrequency = Reserve(sizeof(UWORD));
  mQ = Reserve(sizeof(UWORD));
  mBypass = Reserve(1);
  mPolarity = Reserve(1);
  mType = Reserve(sizeof(SLONG));
  StartFromStorage(defaults);
}

cAllpassEQ::sStatus cAllpassEQ::GetState() const {
  sStatus status;
  status.mBypass = mBypass[0];
  status.mFrequency = ReadStored<UWORD>(mFrequency);
  status.mQ = ReadStored<UWORD>(mQ);
  // Only the low byte of the 32-bit type survives here: a stored 277 reads as 21. Callers that
  // must know whether the stored type is valid test the full word instead.
  status.mType = UBYTE(ReadStored<SLONG>(mType));
  status.mPolarity = mPolarity[0];
  return status;
}

void cAllpassEQ::Store(const sStatus& status) {
  mBypass[0] = status.mBypass;
  WriteStored<UWORD>(mFrequency, status.mFrequency);
  WriteStored<UWORD>(mQ, status.mQ);
  WriteStored<SLONG>(mType, status.mType);
  mPolarity[0] = status.mPolarity;
}

void cAllpassEQ::Coefficients(const sStatus& state, double period, double c[5], bool& inverted) {
  // The identity is set up first, so a bypassed section and an unknown type both leave with usable
  // coefficients.
  c[0] = 1.0;
  c[1] = c[2] = c[3] = c[4] = 0.0;
  inverted = false;
  if (UBYTEToBool(state.mBypass)) return;
  inverted = UBYTEToBool(state.mPolarity);
  const double f = UWORDToFreq(state.mFrequency > HIGHEST_FREQUENCY ? HIGHEST_FREQUENCY : state.mFrequency);
  // The code is Q times 256: the default 181 gives about 0.707, and a stored 0 is computed as 128,
  // which is 0.5.
  const double q = (state.mQ < LOWEST_Q ? LOWEST_Q : state.mQ) / 256.0;
  if (state.mType == TYPE_FIRST_ORDER)
    cBiquadFunctions::FirstOrderAllpass(f, period, c[0], c[1], c[2], c[3], c[4]);
  else if (state.mType == TYPE_SECOND_ORDER)
    cBiquadFunctions::SecondOrderAllpass(f, q, period, c[0], c[1], c[2], c[3], c[4]);
}

void cAllpassEQ::CalculateAllpass() {
  const SLONG storedType = ReadStored<SLONG>(mType);
  if (!IsValidType(storedType)) TraceWrongType(int(storedType));
  sStatus state = GetState();
  // Needed because GetState has narrowed the type: without it a stored 277 would run as a first
  // order section. The polarity still applies.
  if (!IsValidType(storedType)) state.mType = 0;  // the identity section
  double c[5];
  bool inverted;
  Coefficients(state, mPeriod, c, inverted);
  // While disabled or without a driver nothing is written, but the subscribers are still informed
  // below.
  if (mEnabled && mDriver) {
    ULONG w[5];
    for (int k = 0; k < 5; ++k) w[k] = cBiquadFunctions::CoefficientToWord(c[k], double(mMultiplier));
    mDriver->UpdateAllpassCoefficients(w[0], w[1], w[2], w[3], w[4]);
    // Inversion is the two's complement of the multiplier: 0x00100000 would become 0xFFF00000.
    mDriver->UpdatePolarity(inverted ? ULONG(-SLONG(mMultiplier)) : mMultiplier);
  }
  InformParameters({METHOD_BYPASS, METHOD_TYPE, METHOD_FREQUENCY, METHOD_Q, METHOD_POLARITY});
}

void cAllpassEQ::SetEnabled(bool enabled) {
  mEnabled = enabled;
  // Enabling writes the current settings out; disabling writes nothing, so this call leaves the
  // last words in place.
  CalculateAllpass();
}

void cAllpassEQ::Reset() {
  SetRecallFilter(false);
  LoadDefaults();
}

void cAllpassEQ::LoadDefaults() {
  sStatus defaults;
  defaults.mBypass = 1;
  defaults.mFrequency = DEFAULT_FREQUENCY;
  defaults.mQ = DEFAULT_Q;
  defaults.mType = TYPE_SECOND_ORDER;
  defaults.mPolarity = 0;
  // Store comes first because CalculateAllpass takes its input from storage, not from an argument.
  Store(defaults);
  CalculateAllpass();
  InformParameters({METHOD_BYPASS, METHOD_TYPE, METHOD_FREQUENCY, METHOD_Q, METHOD_POLARITY});
}

cParameterObject::eSetResult cAllpassEQ::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                      cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.mMethod) {
    case METHOD_BYPASS:
      mBypass[0] = value.Byte();
      break;
    case METHOD_TYPE:
      // Checked before the write, so a refused type never replaces the stored one.
      if (!IsValidType(value.Byte())) {
        // Refused: passed on, then every subscriber, the sender too, hears the type in use.
        TraceWrongType(value.Byte());
        return PassOnThenHeldValue(parameter, message);
      }
      WriteStored<SLONG>(mType, value.Byte());
      break;
    case METHOD_FREQUENCY:
      WriteStored<UWORD>(mFrequency, value.Word());
      break;
    case METHOD_Q:
      WriteStored<UWORD>(mQ, value.Word());
      break;
    // The other four methods of the table have their own case, which leaves METHOD_POLARITY.
    default:
      mPolarity[0] = value.Byte();
      break;
  }
  // Any of the five settings can change the result, so the whole section is computed again.
  CalculateAllpass();
  return PARAMETER_INFORM;
}

bool cAllpassEQ::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  // Clients read the stored codes, not the limited values used in Coefficients.
  const sStatus state = GetState();
  switch (parameter.mMethod) {
    case METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, state.mBypass);
      return true;
    case METHOD_TYPE:
      nParameterValue::SetUBYTE(value, state.mType);
      return true;
    case METHOD_FREQUENCY:
      nParameterValue::SetUWORD(value, state.mFrequency);
      return true;
    case METHOD_Q:
      nParameterValue::SetUWORD(value, state.mQ);
      return true;
    case METHOD_POLARITY:
      nParameterValue::SetUBYTE(value, state.mPolarity);
      return true;
    default:
      return false;
  }
}

void cAllpassEQ::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  // An invalid type drops the whole status, so no part of it is stored.
  if (!IsValidType(status.mType)) {
    TraceWrongType(status.mType);
    return;
  }
  const sStatus stored = GetState();
  // An unchanged status causes no hardware write and no messages. The last test covers a stored
  // type such as 277, which looks equal to 21 after narrowing but still has to be replaced.
  if (status.mBypass == stored.mBypass && status.mFrequency == stored.mFrequency && status.mQ == stored.mQ &&
      status.mType == stored.mType && status.mPolarity == stored.mPolarity && IsValidType(ReadStored<SLONG>(mType)))
    return;
  Store(status);
  CalculateAllpass();
}

void cAllpassEQ::WriteStatus(cVIDurMessage& message) {
  // A local copy is needed because the shared layout takes a reference it can write to.
  sStatus status = GetState();
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

// --- Driver

cAllpassEQDriver::cAllpassEQDriver(const char* name, cNonVolatileStorageManager& storage, double period,
                                   ULONG multiplier, UWORD biquadAddress, UWORD polarityAddress,
                                   cFPGAAudioProc* processor, bool defaults, bool enabled)
    : mProcessor(processor), mBiquadAddress(biquadAddress), mPolarityAddress(polarityAddress) {
  // The new object gets this driver while it is being constructed and may write through it at
  // once, so the processor and addresses are set in the initialiser list before.
  Own(tOwned<cAllpassEQ>(new cAllpassEQ(name, this, storage, period, multiplier, defaults, enabled)));
}

void cAllpassEQDriver::UpdateAllpassCoefficients(ULONG b0, ULONG b1, ULONG b2, ULONG c3, ULONG c4) {
  // All arguments have the same type, so the compiler would not notice a changed order.
  if (mProcessor) mProcessor->WriteOneBiquad(mBiquadAddress, b2, b1, b0, c4, c3);
}

void cAllpassEQDriver::UpdatePolarity(ULONG word) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(mPolarityAddress, word);
}
