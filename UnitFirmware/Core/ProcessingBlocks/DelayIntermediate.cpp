/*
 * Keeps a client-editable copy of a delay's amount and bypass and links it to one or two delays. A
 * value that arrives goes through SetParameter, which stores it and marks it filled; GetParameter
 * serves it back. UpdateNewObject consults the same flags, so construction values are not offered
 * to a new subscriber as if they were real settings.
 */
#include "DelayIntermediate.h"

#include "Conversions.h"

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow DELAY_INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(cDelay::METHOD_AMOUNT, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cDelay::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable DELAY_INTERMEDIATE_TABLE(DELAY_INTERMEDIATE_PARAMETERS);
}  // namespace

cDelayIntermediate::cDelayIntermediate(const char* name, const char* first, const char* second)
    : cBlockIntermediate(name, cDelay::NUMBER_OF_PARAMETERS, DELAY_INTERMEDIATE_TABLE, first, second) {
  LinkDSPObjects({{cDelay::METHOD_AMOUNT, true, true}, {cDelay::METHOD_BYPASS, true, true}},
                 {{cDelay::METHOD_AMOUNT, false, true}, {cDelay::METHOD_BYPASS, false, true}});
}

bool cDelayIntermediate::IsFilled(VX_NET_DATA_SCALE method) const {
  // The range check comes before the subtraction, which indexes a two-entry array: amount gives 0,
  // bypass 4097 - 4096 = 1.
  if (method < cDelay::METHOD_AMOUNT || method > cDelay::METHOD_BYPASS) return false;
  return mFilled[method - cDelay::METHOD_AMOUNT];
}

void cDelayIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                         VX_NET_DATA_SCALE sourceMethod) {
  // Not yet filled: the subscriber hears the value when it arrives.
  if (sourceMethod >= cDelay::METHOD_AMOUNT && sourceMethod <= cDelay::METHOD_BYPASS && !IsFilled(sourceMethod))
    return;
  // Reached for a filled parameter, and also for methods outside the amount and bypass pair, which
  // this gate does not hold back.
  cBlockIntermediate::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

cParameterObject::eSetResult cDelayIntermediate::SetParameter(const sParameter& parameter,
                                                              const sParameterValue& value, cVIDurMessage&,
                                                              eParameterOrigin) {
  // The table lists just amount and bypass, so the other branch can assume bypass.
  if (parameter.mMethod == cDelay::METHOD_AMOUNT)
    mAmount = value.Word();
  else
    mBypass = UBYTEToBool(value.Byte());
  mFilled[parameter.mMethod - cDelay::METHOD_AMOUNT] = true;
  return PARAMETER_INFORM;
}

bool cDelayIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case cDelay::METHOD_AMOUNT:
      nParameterValue::SetUWORD(value, mAmount);
      return true;
    case cDelay::METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mBypass));
      return true;
    default:
      return false;
  }
}
