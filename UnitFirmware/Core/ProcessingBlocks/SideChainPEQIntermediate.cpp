#include "SideChainPEQIntermediate.h"

#include "Conversions.h"
#include "StatusCodec.h"

using namespace nSideChainPEQ;

namespace {
UBYTE UsableBands(UBYTE bands) {
  if (bands < 1) return 1;
  return bands > MAX_BANDS ? MAX_BANDS : bands;
}
}  // namespace

cSideChainPEQIntermediate::cSideChainPEQIntermediate(const char* name, UBYTE bands, const char* first,
                                                     const char* second)
    : sSideChainPEQRows(bands),
      cBlockIntermediate(name, NumberOfParameters(UsableBands(bands)), RowTable(), first, second),
      mCopy(UsableBands(bands)) {
  const UBYTE n = mCopy.mBands;
  mCopy.mBypassed = false;
  mCopy.mBandPass = false;
  mCopy.mBandPassFrequency = CODE_200_HZ;
  for (UBYTE b = 0; b < n; ++b) {
    sBand& band = mCopy.mBand[b];
    band.mGain = 0;
    band.mFrequency = CODE_2_KHZ;
    band.mWidth = DEFAULT_WIDTH;
    band.mType = 0;
    band.mQType = 0;
    band.mBypass = false;
  }
  // The pair's second object hears the first object's words through this object.
  for (UBYTE b = 0; b < n; ++b) LinkToSecond({BandMethod(KIND_BAND, n, b), false, false});
  LinkToSecond({METHOD_SETTINGS, false, false});
  LinkToFirst({METHOD_BYPASSED, false, false});
  LinkToFirst({METHOD_BAND_PASS, false, false});
  LinkToFirst({METHOD_BAND_PASS_FREQUENCY, false, false});
  for (UBYTE b = 0; b < n; ++b)
    for (int kind = KIND_GAIN; kind <= KIND_BYPASS; ++kind) LinkToFirst({BandMethod(kind, n, b), false, false});
  for (UBYTE b = 0; b < n; ++b) LinkFromFirst({BandMethod(KIND_BAND, n, b), false, false});
  LinkFromFirst({METHOD_SETTINGS, false, true});
}

// --- Informs

void cSideChainPEQIntermediate::InformField(const cVIDurMessage& cause, VX_NET_DATA_SCALE method,
                                            const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  cVIDurMessage message;
  nParameterValue::SetBytes(message, bytes, length);
  message.mConnectionId = cause.mConnectionId;
  message.mSource = cause.mSource;
  message.mDestination = GetHandle();
  message.mMethod = method;
  InformOtherObjects(message);
}

void cSideChainPEQIntermediate::InformByte(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, UBYTE value) {
  InformField(cause, method, &value, 1);
}

void cSideChainPEQIntermediate::InformWord(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, UWORD value) {
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  InformField(cause, method, bytes, 2);
}

void cSideChainPEQIntermediate::FromBand(UBYTE b, const sBand& data, const cVIDurMessage& cause) {
  const UBYTE n = GetNumberOfBands();
  sBand& band = mCopy.mBand[b];
  if (data.mGain != band.mGain) {
    band.mGain = data.mGain;
    InformWord(cause, BandMethod(KIND_GAIN, n, b), GainToUWORD(band.mGain));
  }
  if (data.mFrequency != band.mFrequency) {
    band.mFrequency = data.mFrequency;
    InformWord(cause, BandMethod(KIND_FREQUENCY, n, b), band.mFrequency);
  }
  if (data.mWidth != band.mWidth) {
    band.mWidth = data.mWidth;
    InformWord(cause, BandMethod(KIND_WIDTH, n, b), band.mWidth);
  }
  if (data.mType != band.mType) {
    band.mType = data.mType;
    InformByte(cause, BandMethod(KIND_TYPE, n, b), band.mType);
  }
  if (data.mQType != band.mQType) {
    band.mQType = data.mQType;
    InformByte(cause, BandMethod(KIND_Q_TYPE, n, b), band.mQType);
  }
  if (data.mBypass != band.mBypass) {
    band.mBypass = data.mBypass;
    InformByte(cause, BandMethod(KIND_BYPASS, n, b), BoolToUBYTE(band.mBypass));
  }
}

void cSideChainPEQIntermediate::FromSettings(const sSettings& settings, const cVIDurMessage& cause) {
  if (settings.mBypassed != mCopy.mBypassed) {
    mCopy.mBypassed = settings.mBypassed;
    InformByte(cause, METHOD_BYPASSED, BoolToUBYTE(mCopy.mBypassed));
  }
  if (settings.mBandPass != mCopy.mBandPass) {
    mCopy.mBandPass = settings.mBandPass;
    InformByte(cause, METHOD_BAND_PASS, BoolToUBYTE(mCopy.mBandPass));
  }
  if (settings.mBandPassFrequency != mCopy.mBandPassFrequency) {
    mCopy.mBandPassFrequency = settings.mBandPassFrequency;
    InformWord(cause, METHOD_BAND_PASS_FREQUENCY, mCopy.mBandPassFrequency);
  }
  for (UBYTE b = 0; b < GetNumberOfBands(); ++b) FromBand(b, settings.mBand[b], cause);
}

// --- Messages

cParameterObject::eSetResult cSideChainPEQIntermediate::SetParameter(const sParameter& parameter,
                                                                     const sParameterValue& value,
                                                                     cVIDurMessage& message, eParameterOrigin) {
  const UBYTE b = UBYTE(parameter.mFirst);
  sBand& band = mCopy.mBand[b < GetNumberOfBands() ? b : 0];
  // A single value goes on (to the first object and the other clients) only when it differs.
  auto differs = [](auto& stored, auto received) {
    if (stored == received) return PARAMETER_HANDLED;
    stored = received;
    return PARAMETER_INFORM;
  };
  switch (parameter.Kind()) {
    case METHOD_BYPASSED:
      return differs(mCopy.mBypassed, UBYTEToBool(value.Byte()));
    case METHOD_BAND_PASS:
      return differs(mCopy.mBandPass, UBYTEToBool(value.Byte()));
    case METHOD_BAND_PASS_FREQUENCY:
      return differs(mCopy.mBandPassFrequency, value.Word());
    case METHOD_SETTINGS: {
      sSettings settings(GetNumberOfBands());
      if (!cStatusCodec::Read(message, GetName(), SettingsLayout, settings)) return PARAMETER_HANDLED;
      InformOtherObjects(message);
      FromSettings(settings, message);
      return PARAMETER_HANDLED;
    }
    case KIND_BAND: {
      sBand received;
      if (!cStatusCodec::Read(message, GetName(), BandMessageLayout, received)) return PARAMETER_HANDLED;
      InformOtherObjects(message);
      FromBand(b, received, message);
      return PARAMETER_HANDLED;
    }
    case KIND_GAIN:
      return differs(band.mGain, SWORD(UWORDToGain(value.Word())));
    case KIND_FREQUENCY:
      return differs(band.mFrequency, value.Word());
    case KIND_WIDTH:
      return differs(band.mWidth, value.Word());
    case KIND_TYPE:
      return differs(band.mType, value.Byte());
    case KIND_Q_TYPE:
      return differs(band.mQType, value.Byte());
    default:
      return differs(band.mBypass, UBYTEToBool(value.Byte()));
  }
}

bool cSideChainPEQIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE b = UBYTE(parameter.mFirst);
  const sBand& band = mCopy.mBand[b < GetNumberOfBands() ? b : 0];
  switch (parameter.Kind()) {
    case METHOD_BYPASSED:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mCopy.mBypassed));
      return true;
    case METHOD_BAND_PASS:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mCopy.mBandPass));
      return true;
    case METHOD_BAND_PASS_FREQUENCY:
      nParameterValue::SetUWORD(value, mCopy.mBandPassFrequency);
      return true;
    case KIND_GAIN:
      nParameterValue::SetUWORD(value, GainToUWORD(band.mGain));
      return true;
    case KIND_FREQUENCY:
      nParameterValue::SetUWORD(value, band.mFrequency);
      return true;
    case KIND_WIDTH:
      nParameterValue::SetUWORD(value, band.mWidth);
      return true;
    case KIND_TYPE:
      nParameterValue::SetUBYTE(value, band.mType);
      return true;
    case KIND_Q_TYPE:
      nParameterValue::SetUBYTE(value, band.mQType);
      return true;
    case KIND_BYPASS:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(band.mBypass));
      return true;
    default:
      // Settings and band messages are not served.
      return false;
  }
}
