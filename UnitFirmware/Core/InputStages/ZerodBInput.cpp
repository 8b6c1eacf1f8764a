/*
 * Serves five parameters from constants, so the object holds no state of its own. A read returns
 * the constant; a write is only compared with it, ends silently on a match, and otherwise has the
 * constant informed back.
 */
#include "ZerodBInput.h"

#include "Syscall.h"

namespace {
const sParameterRow FIXED_PARAMETERS[] = {
    ParameterRow(4096, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(4097, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(4098, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(4099, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(4100, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
};
const cParameterTable FIXED_TABLE(FIXED_PARAMETERS);
// By parameter: +20 dB, phantom power off, pad on, 0 dB, off.
const UWORD FIXED_VALUES[] = {0x9400, 0, 1, 0x8000, 0};

// The index is the method number less PARAMETER_BASE, so the values must stay in the order of the
// rows above, one for each row.
UWORD FixedValue(const sParameter& parameter) { return FIXED_VALUES[parameter.mMethod - PARAMETER_BASE]; }
}  // namespace

const char* const cZerodBInput::OBJECT_NAME = "Zero dB Mic-Pre";

cZerodBInput::cZerodBInput(const char* name) : cParameterObject(name, NUMBER_OF_PARAMETERS, FIXED_TABLE) {}

cParameterObject::eSetResult cZerodBInput::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                        cVIDurMessage& message, eParameterOrigin) {
  const UWORD fixed = FixedValue(parameter);
  // Two-byte rows carry a word and the others a byte, so the payload length decides how the value
  // is read before the comparison.
  const bool word = parameter.mRow->mPayload == 2;
  if ((word ? value.Word() : value.Byte()) == fixed) return PARAMETER_HANDLED;
  // The correction goes to every subscriber, the sender too.
  return InformHeldValue(parameter, message);
}

bool cZerodBInput::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.mRow->mPayload == 2)
    nParameterValue::SetUWORD(value, FixedValue(parameter));
  else
    nParameterValue::SetUBYTE(value, UBYTE(FixedValue(parameter)));
  return true;
}
