/*
 * Links the edited copy of a key filter to one or two DSP objects and answers reads from that
 * copy. Single values go to the first object, whose band and settings messages come back, update
 * the copy and go on to the second.
 */
#include "SideChainPEQIntermediate.h"

using namespace nSideChainPEQ;

namespace {
// Holds the count to 1 to 8, the room in sSettings::mBand: 0 becomes 1 and 12 becomes 8.
UBYTE UsableBands(UBYTE bands) {
  if (bands < 1) return 1;
  return bands > MAX_BANDS ? MAX_BANDS : bands;
}
}  // namespace

cSideChainPEQIntermediate::cSideChainPEQIntermediate(const char* name, UBYTE bands, const char* first,
                                                     const char* second)
    : sSideChainPEQRows(bands),
      cBlockIntermediate(name, NumberOfParameters(UsableBands(bands)), RowTable(), first, second),
      mCopy(*this, UsableBands(bands), METHOD_BYPASSED) {
  const UBYTE n = mCopy.GetNumberOfBands();
  // The pair's second object hears the first object's words through this object.
  for (UBYTE b = 0; b < n; ++b) LinkToSecond({BandMethod(KIND_BAND, n, b), false, false});
  LinkToSecond({METHOD_SETTINGS, false, false});
  LinkToFirst({METHOD_BYPASSED, false, false});
  LinkToFirst({METHOD_BAND_PASS, false, false});
  LinkToFirst({METHOD_BAND_PASS_FREQUENCY, false, false});
  // With two bands this links twelve methods, 4102 (gain of band 0) to 4113 (bypass of band 1).
  for (UBYTE b = 0; b < n; ++b)
    for (int kind = KIND_GAIN; kind <= KIND_BYPASS; ++kind) LinkToFirst({BandMethod(kind, n, b), false, false});
  for (UBYTE b = 0; b < n; ++b) LinkFromFirst({BandMethod(KIND_BAND, n, b), false, false});
  LinkFromFirst({METHOD_SETTINGS, false, true});
}

cParameterObject::eSetResult cSideChainPEQIntermediate::SetParameter(const sParameter&, const sParameterValue&,
                                                                     cVIDurMessage& message, eParameterOrigin) {
  // Only a true result from the copy asks for an inform.
  return mCopy.Set(message) ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cSideChainPEQIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  return mCopy.Read(parameter.mMethod, value);
}
