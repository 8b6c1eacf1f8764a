/*
 * Holds one set of all-pass EQ values between two linked objects and notes for each value whether
 * it has been set yet. SetParameter stores a value, marks it filled and asks for subscribers to be
 * informed. UpdateNewObject uses those marks to keep a start value from being sent to a new
 * subscriber as if it were real.
 */
#include "AllPassEqIntermediate.h"

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow ALLPASS_INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(cAllpassEQ::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_TYPE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_FREQUENCY, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_Q, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cAllpassEQ::METHOD_POLARITY, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable ALLPASS_INTERMEDIATE_TABLE(ALLPASS_INTERMEDIATE_PARAMETERS);
}  // namespace

cAllPassEqIntermediate::cAllPassEqIntermediate(const char* name, const char* first, const char* second)
    : cBlockIntermediate(name, cAllpassEQ::NUMBER_OF_PARAMETERS, ALLPASS_INTERMEDIATE_TABLE, first, second) {
  // Only a start value: the type still counts as not filled until SetParameter receives one.
  mValues.mType = cAllpassEQ::TYPE_FIRST_ORDER;
  // Both lists name the same five methods and differ only in the first flag, so a change to the
  // set of methods has to be made in both.
  LinkDSPObjects({{cAllpassEQ::METHOD_BYPASS, true, true},
                  {cAllpassEQ::METHOD_TYPE, true, true},
                  {cAllpassEQ::METHOD_FREQUENCY, true, true},
                  {cAllpassEQ::METHOD_Q, true, true},
                  {cAllpassEQ::METHOD_POLARITY, true, true}},
                 {{cAllpassEQ::METHOD_BYPASS, false, true},
                  {cAllpassEQ::METHOD_TYPE, false, true},
                  {cAllpassEQ::METHOD_FREQUENCY, false, true},
                  {cAllpassEQ::METHOD_Q, false, true},
                  {cAllpassEQ::METHOD_POLARITY, false, true}});
}

bool cAllPassEqIntermediate::IsFilled(VX_NET_DATA_SCALE method) const {
  // The range test makes the subtraction below a valid index. Methods outside the range also give
  // false, so false alone does not mean that a value is awaited.
  if (method < cAllpassEQ::METHOD_BYPASS || method > cAllpassEQ::METHOD_POLARITY) return false;
  return mFilled[method - cAllpassEQ::METHOD_BYPASS];
}

// The range is tested here as well as in IsFilled, because IsFilled is false for foreign methods
// too. Without that test, their updates would be dropped instead of going to the base class.
void cAllPassEqIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                             VX_NET_DATA_SCALE sourceMethod) {
  // Not yet filled: the subscriber hears the value when it arrives.
  if (sourceMethod >= cAllpassEQ::METHOD_BYPASS && sourceMethod <= cAllpassEQ::METHOD_POLARITY &&
      !IsFilled(sourceMethod))
    return;
  cBlockIntermediate::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

cParameterObject::eSetResult cAllPassEqIntermediate::SetParameter(const sParameter& parameter,
                                                                  const sParameterValue& value, cVIDurMessage&,
                                                                  eParameterOrigin) {
  switch (parameter.mMethod) {
    case cAllpassEQ::METHOD_BYPASS:
      mValues.mBypass = value.Byte();
      break;
    case cAllpassEQ::METHOD_TYPE:
      mValues.mType = value.Byte();
      break;
    case cAllpassEQ::METHOD_FREQUENCY:
      mValues.mFrequency = value.Word();
      break;
    case cAllpassEQ::METHOD_Q:
      mValues.mQ = value.Word();
      break;
    // Polarity has no case of its own, so a method added to the table without a case would
    // overwrite it.
    default:
      mValues.mPolarity = value.Byte();
      break;
  }
  // Set even when the value equals the one already held, so explicitly setting a start value
  // counts as filled.
  mFilled[parameter.mMethod - cAllpassEQ::METHOD_BYPASS] = true;
  return PARAMETER_INFORM;
}

// Answers with the held value whether or not it has been filled; only UpdateNewObject holds values
// back.
bool cAllPassEqIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case cAllpassEQ::METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, mValues.mBypass);
      return true;
    case cAllpassEQ::METHOD_TYPE:
      nParameterValue::SetUBYTE(value, mValues.mType);
      return true;
    case cAllpassEQ::METHOD_FREQUENCY:
      nParameterValue::SetUWORD(value, mValues.mFrequency);
      return true;
    case cAllpassEQ::METHOD_Q:
      nParameterValue::SetUWORD(value, mValues.mQ);
      return true;
    case cAllpassEQ::METHOD_POLARITY:
      nParameterValue::SetUBYTE(value, mValues.mPolarity);
      return true;
    default:
      return false;
  }
}
