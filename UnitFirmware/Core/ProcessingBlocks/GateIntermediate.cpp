/*
 * Keeps an editable copy of a gate's parameters and passes it between clients and one or two gate
 * blocks. The parameter table fixes each method's size and type, the constructor links the methods
 * to the gates, and SetParameter and GetParameter move values between messages and the members.
 * Words are not scaled here, so they read back as they were set.
 */
#include "GateIntermediate.h"

#include "Conversions.h"

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow GATE_INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(cGate::METHOD_TYPE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_THRESHOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_ATTACK, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_HOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_DEPTH, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_RELEASE, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cGate::METHOD_ENABLE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
};
const cParameterTable GATE_INTERMEDIATE_TABLE(GATE_INTERMEDIATE_PARAMETERS);

// Differs from the table's order: depth comes before attack, and release before hold. The enable
// is linked last.
const VX_NET_DATA_SCALE LINK_ORDER[] = {cGate::METHOD_TYPE,    cGate::METHOD_THRESHOLD, cGate::METHOD_DEPTH,
                                        cGate::METHOD_ATTACK,  cGate::METHOD_RELEASE,   cGate::METHOD_HOLD,
                                        cGate::METHOD_ENABLE};
}  // namespace

cGateIntermediate::cGateIntermediate(const char* name, const char* first, const char* second)
    : cBlockIntermediate(name, cGate::NUMBER_OF_PARAMETERS, GATE_INTERMEDIATE_TABLE, first, second) {
  for (VX_NET_DATA_SCALE method : LINK_ORDER) {
    LinkFromFirst({method, true, true});
    LinkToSecond({method, false, false});
  }
}

UWORD cGateIntermediate::GetWord(VX_NET_DATA_SCALE method) const {
  // Type and enable have members of their own. Turning them away, with everything outside them,
  // keeps the index below within 0 to 4.
  if (method <= cGate::METHOD_TYPE || method >= cGate::METHOD_ENABLE) return 0;
  return mWords[method - cGate::METHOD_THRESHOLD];
}

cParameterObject::eSetResult cGateIntermediate::SetParameter(const sParameter& parameter,
                                                             const sParameterValue& value, cVIDurMessage&,
                                                             eParameterOrigin) {
  switch (parameter.mMethod) {
    case cGate::METHOD_TYPE:
      mType = value.Byte();
      break;
    case cGate::METHOD_ENABLE:
      mEnable = UBYTEToBool(value.Byte());
      break;
    default:
      // The five word methods must stay consecutive from METHOD_THRESHOLD: threshold goes to index
      // 0, hold (4099) to index 2.
      mWords[parameter.mMethod - cGate::METHOD_THRESHOLD] = value.Word();
      break;
  }
  return PARAMETER_INFORM;
}

bool cGateIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case cGate::METHOD_TYPE:
      nParameterValue::SetUBYTE(value, mType);
      return true;
    case cGate::METHOD_ENABLE:
      // Held as a bool, so a client reads back the converted value, not necessarily the byte it
      // sent.
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mEnable));
      return true;
    default:
      nParameterValue::SetUWORD(value, GetWord(parameter.mMethod));
      return true;
  }
}
