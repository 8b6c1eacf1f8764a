/*
 * Holds a copy of four limiter parameters in memory and passes changes on through links to one or
 * two limiters. Values arrive through SetParameter, which also marks the parameter as filled;
 * UpdateNewObject consults that mark before it lets the base class send a value to a new
 * subscriber. No hardware or storage is touched here.
 */
#include "LimiterIntermediate.h"

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow LIMITER_INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(cLimiter::METHOD_THRESHOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cLimiter::METHOD_ATTACK, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cLimiter::METHOD_RELEASE, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cLimiter::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable LIMITER_INTERMEDIATE_TABLE(LIMITER_INTERMEDIATE_PARAMETERS);
}  // namespace

cLimiterIntermediate::cLimiterIntermediate(const char* name, const char* first, const char* second)
    : cBlockIntermediate(name, cLimiter::NUMBER_OF_PARAMETERS, LIMITER_INTERMEDIATE_TABLE, first, second) {
  // Both lists name the same four parameters and differ in the first flag alone. A parameter added
  // to one belongs in the other too, or the two limiters of a stereo pair would drift apart.
  LinkDSPObjects({{cLimiter::METHOD_THRESHOLD, true, true},
                  {cLimiter::METHOD_ATTACK, true, true},
                  {cLimiter::METHOD_RELEASE, true, true},
                  {cLimiter::METHOD_BYPASS, true, true}},
                 {{cLimiter::METHOD_THRESHOLD, false, true},
                  {cLimiter::METHOD_ATTACK, false, true},
                  {cLimiter::METHOD_RELEASE, false, true},
                  {cLimiter::METHOD_BYPASS, false, true}});
}

bool cLimiterIntermediate::IsFilled(VX_NET_DATA_SCALE method) const {
  // The range check protects the array index below, which relies on the four method numbers being
  // consecutive: 4098 gives index 2.
  if (method < cLimiter::METHOD_THRESHOLD || method > cLimiter::METHOD_BYPASS) return false;
  return mFilled[method - cLimiter::METHOD_THRESHOLD];
}

void cLimiterIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                           VX_NET_DATA_SCALE sourceMethod) {
  // Not yet filled: the subscriber hears the value when it arrives.
  if (sourceMethod >= cLimiter::METHOD_THRESHOLD && sourceMethod <= cLimiter::METHOD_BYPASS &&
      !IsFilled(sourceMethod))
    return;
  // Methods outside the four parameters also get here. IsFilled answers false for them, so without
  // the range test above they would be held back for good.
  cBlockIntermediate::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

cParameterObject::eSetResult cLimiterIntermediate::SetParameter(const sParameter& parameter,
                                                                const sParameterValue& value, cVIDurMessage&,
                                                                eParameterOrigin) {
  switch (parameter.mMethod) {
    case cLimiter::METHOD_THRESHOLD:
      mThreshold = value.Word();
      break;
    case cLimiter::METHOD_ATTACK:
      mAttack = value.Word();
      break;
    case cLimiter::METHOD_RELEASE:
      mRelease = value.Word();
      break;
    default:
      mBypass = UBYTEToBool(value.Byte());
      break;
  }
  // Set on the first value and never cleared, even if that value equals the construction value:
  // what counts is that it arrived.
  mFilled[parameter.mMethod - cLimiter::METHOD_THRESHOLD] = true;
  return PARAMETER_INFORM;
}

// A read is answered whether or not the parameter is filled; before the first value it returns the
// construction value.
bool cLimiterIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case cLimiter::METHOD_THRESHOLD:
      nParameterValue::SetUWORD(value, mThreshold);
      return true;
    case cLimiter::METHOD_ATTACK:
      nParameterValue::SetUWORD(value, mAttack);
      return true;
    case cLimiter::METHOD_RELEASE:
      nParameterValue::SetUWORD(value, mRelease);
      return true;
    case cLimiter::METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mBypass));
      return true;
    default:
      return false;
  }
}
