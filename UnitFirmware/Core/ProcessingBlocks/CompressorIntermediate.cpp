/*
 * Holds an editable copy of a compressor's settings and declares the links that tie it to one or
 * two compressors. Methods up to METHOD_PARALLEL live in mValue, indexed by their distance from
 * METHOD_THRESHOLD, and later ones are handed to mSideChain. Setting and reading both go by
 * payload size and IsFlag to pack a value, so the two must change together.
 */
#include "CompressorIntermediate.h"

#include <vector>

#include "Conversions.h"

using namespace nCompressor;

namespace {
// Parameters kept as bools.
bool IsFlag(VX_NET_DATA_SCALE method) {
  return method == METHOD_KNEE || method == METHOD_ENABLE || method == METHOD_PARALLEL || method == 4117;
}
}  // namespace

cCompressorIntermediate::cCompressorIntermediate(const char* name, const char* first, const char* second)
    : cBlockIntermediate(name, NUMBER_OF_PARAMETERS, ParameterTable(), first, second),
      mValue{},
      mSideChain(*this, SIDE_CHAIN_BANDS, METHOD_SC_BYPASSED) {
  // mValue starts as zeros, which would mean COMPRESS_MANUAL_PEAK, so the type gets the same
  // default as in sStatus.
  mValue[METHOD_TYPE - METHOD_THRESHOLD] = COMPRESS_MANUAL_RMS;
  CreateAssignments();
}

void cCompressorIntermediate::CreateAssignments() {
  // The compressor's own parameters but the makeup range, type first.
  std::vector<VX_NET_DATA_SCALE> settings{METHOD_TYPE};
  for (VX_NET_DATA_SCALE m = METHOD_THRESHOLD; m <= METHOD_PARALLEL; ++m)
    if (m != METHOD_MAKEUP_RANGE && m != METHOD_TYPE) settings.push_back(m);

  for (VX_NET_DATA_SCALE m : settings) LinkToSecond({m, false, false});
  for (VX_NET_DATA_SCALE m : settings) {
    LinkFromFirst({m, true, true});
    // 4101 is left out of the settings list and linked here, right after 4100, so apart from the
    // type these links run in method order.
    if (m == METHOD_RELEASE) LinkFromFirst({METHOD_MAKEUP_RANGE, false, true});
  }
  LinkToSecond({METHOD_SC_BAND, false, false});
  LinkToSecond({METHOD_SC_BAND + 1, false, false});
  LinkToSecond({METHOD_SC_SETTINGS, false, false});
  // Single key filter values are linked to the first compressor; no link made here sends them
  // straight to the second.
  LinkToFirst({METHOD_SC_BYPASSED, false, false});
  LinkToFirst({METHOD_SC_BAND_PASS, false, false});
  LinkToFirst({METHOD_SC_BAND_PASS_FREQUENCY, false, false});
  for (VX_NET_DATA_SCALE b = 0; b < SIDE_CHAIN_BANDS; ++b)
    for (VX_NET_DATA_SCALE m : {METHOD_SC_GAIN, METHOD_SC_FREQUENCY, METHOD_SC_WIDTH, METHOD_SC_TYPE, METHOD_SC_Q_TYPE,
                                METHOD_SC_BYPASS})
      LinkToFirst({m + b, false, false});
  LinkFromFirst({METHOD_SC_BAND, false, false});
  LinkFromFirst({METHOD_SC_BAND + 1, false, false});
  LinkFromFirst({METHOD_SC_SETTINGS, false, true});
}

GAIN cCompressorIntermediate::GetMinMakeupGain(ULONG type) { return nCompressor::GetMinMakeupGain(type); }

GAIN cCompressorIntermediate::GetMaxMakeupGain(ULONG type) {
  // 4608 is 18 dB at 256 steps per dB. It affects only the reported range, since SetParameter
  // stores a makeup gain without checking it.
  return type == COMPRESS_TYPE_5 ? GAIN(4608) : nCompressor::GetMaxMakeupGain(type);
}

UWORD cCompressorIntermediate::GetValue(VX_NET_DATA_SCALE method) const {
  // Outside this span the index would leave mValue; the 0 returned looks the same as a held 0.
  if (method < METHOD_THRESHOLD || method > METHOD_PARALLEL) return 0;
  return mValue[method - METHOD_THRESHOLD];
}

cParameterObject::eSetResult cCompressorIntermediate::SetParameter(const sParameter& parameter,
                                                                   const sParameterValue& value,
                                                                   cVIDurMessage& message, eParameterOrigin) {
  const VX_NET_DATA_SCALE method = parameter.mMethod;
  if (method > METHOD_PARALLEL) return mSideChain.Set(message) ? PARAMETER_INFORM : PARAMETER_HANDLED;
  // The range is derived from the type on each read, so its slot in mValue stays 0.
  if (method == METHOD_MAKEUP_RANGE) return PARAMETER_INFORM;
  UWORD& held = mValue[method - METHOD_THRESHOLD];
  if (parameter.mRow->mPayload == 2)
    held = value.Word();
  else
    held = IsFlag(method) ? (UBYTEToBool(value.Byte()) ? 1 : 0) : value.Byte();
  return PARAMETER_INFORM;
}

bool cCompressorIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const VX_NET_DATA_SCALE method = parameter.mMethod;
  if (method > METHOD_PARALLEL) return mSideChain.Read(method, value);
  if (method == METHOD_MAKEUP_RANGE) {
    const ULONG type = GetValue(METHOD_TYPE);
    const UWORD low = GainToUWORD(GetMinMakeupGain(type));
    const UWORD high = GainToUWORD(GetMaxMakeupGain(type));
    // Each bound goes out high byte first, so 0x1200 becomes 0x12, 0x00.
    const UBYTE range[5] = {UBYTE(low >> 8), UBYTE(low), UBYTE(high >> 8), UBYTE(high), 0};
    nParameterValue::SetBytes(value, range, 5);
    return true;
  }
  const UWORD held = GetValue(method);
  if (parameter.mRow->mPayload == 2)
    nParameterValue::SetUWORD(value, held);
  else
    nParameterValue::SetUBYTE(value, IsFlag(method) ? BoolToUBYTE(held != 0) : UBYTE(held));
  return true;
}
