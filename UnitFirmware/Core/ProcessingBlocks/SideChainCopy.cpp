/*
 * Keeps a client's copy of the key filter settings in step with incoming messages and decides what
 * its subscribers hear. Set turns a method number into an offset from the base, then into a kind
 * and a band, and updates the copy. For a single value it only reports whether to pass the message
 * on, and leaves that to the caller; for a settings or band message it informs through the owner
 * itself and returns false. FromSettings and FromBand break such a message up into single-field
 * informs, and Read serves single fields from the same copy.
 */
#include "SideChainCopy.h"

#include "Conversions.h"
#include "ParameterObject.h"
#include "StatusCodec.h"

using namespace nSideChainPEQ;

namespace {
// At least one band is kept because Set and Read divide by the band count; 0 gives 1.
UBYTE UsableBands(UBYTE bands) {
  if (bands < 1) return 1;
  return bands > MAX_BANDS ? MAX_BANDS : bands;
}
const VX_NET_DATA_SCALE SETTINGS = 3;
const VX_NET_DATA_SCALE FIRST_BAND = 4;
// The band message and the six single fields; the method range in Handles depends on this matching
// eKind.
const int BAND_KINDS = 7;
}  // namespace

cSideChainCopy::cSideChainCopy(cNetObject& owner, UBYTE bands, VX_NET_DATA_SCALE base)
    : mOwner(owner), mBase(base), mCopy(UsableBands(bands)) {
  // These starting values matter: a first single value equal to the one held here counts as
  // unchanged and is not passed on.
  mCopy.mBypassed = false;
  mCopy.mBandPass = false;
  mCopy.mBandPassFrequency = CODE_200_HZ;
  for (UBYTE b = 0; b < mCopy.mBands; ++b) {
    sBand& band = mCopy.mBand[b];
    band.mGain = 0;
    band.mFrequency = CODE_2_KHZ;
    band.mWidth = DEFAULT_WIDTH;
    band.mType = 0;
    band.mQType = 0;
    band.mBypass = false;
  }
}

bool cSideChainCopy::Handles(VX_NET_DATA_SCALE method) const {
  // With 4 bands the range is 4 + 7 * 4 = 32 methods, mBase to mBase + 31.
  return method >= mBase && method < mBase + FIRST_BAND + BAND_KINDS * VX_NET_DATA_SCALE(mCopy.mBands);
}

VX_NET_DATA_SCALE cSideChainCopy::FieldMethod(int kind, UBYTE band) const {
  // With 4 bands, the width (kind 3) of band 2 is mBase + 4 + 12 + 2 = mBase + 18. Set and Read
  // undo this: 18 - 4 = 14, 14 / 4 = 3 and 14 % 4 = 2.
  return mBase + FIRST_BAND + VX_NET_DATA_SCALE(kind) * mCopy.mBands + band;
}

// --- Informs

void cSideChainCopy::InformField(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, const UBYTE* bytes,
                                 VX_NET_DATA_SCALE length) {
  cVIDurMessage message;
  nParameterValue::SetBytes(message, bytes, length);
  message.mConnectionId = cause.mConnectionId;
  message.mSource = cause.mSource;
  message.mDestination = mOwner.GetHandle();
  message.mMethod = method;
  mOwner.InformOtherObjects(message);
}

void cSideChainCopy::InformByte(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, UBYTE value) {
  InformField(cause, method, &value, 1);
}

void cSideChainCopy::InformWord(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, UWORD value) {
  // High byte first: 0x1234 goes out as 0x12, 0x34.
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  InformField(cause, method, bytes, 2);
}

void cSideChainCopy::FromBand(UBYTE b, const sBand& data, const cVIDurMessage& cause) {
  sBand& band = mCopy.mBand[b];
  // Each field is stored before it is informed, so a Read made during the inform gets the new
  // value.
  if (data.mGain != band.mGain) {
    band.mGain = data.mGain;
    InformWord(cause, FieldMethod(KIND_GAIN, b), GainToUWORD(band.mGain));
  }
  if (data.mFrequency != band.mFrequency) {
    band.mFrequency = data.mFrequency;
    InformWord(cause, FieldMethod(KIND_FREQUENCY, b), band.mFrequency);
  }
  if (data.mWidth != band.mWidth) {
    band.mWidth = data.mWidth;
    InformWord(cause, FieldMethod(KIND_WIDTH, b), band.mWidth);
  }
  if (data.mType != band.mType) {
    band.mType = data.mType;
    InformByte(cause, FieldMethod(KIND_TYPE, b), band.mType);
  }
  if (data.mQType != band.mQType) {
    band.mQType = data.mQType;
    InformByte(cause, FieldMethod(KIND_Q_TYPE, b), band.mQType);
  }
  if (data.mBypass != band.mBypass) {
    band.mBypass = data.mBypass;
    InformByte(cause, FieldMethod(KIND_BYPASS, b), BoolToUBYTE(band.mBypass));
  }
}

void cSideChainCopy::FromSettings(const sSettings& settings, const cVIDurMessage& cause) {
  if (settings.mBypassed != mCopy.mBypassed) {
    mCopy.mBypassed = settings.mBypassed;
    InformByte(cause, mBase, BoolToUBYTE(mCopy.mBypassed));
  }
  if (settings.mBandPass != mCopy.mBandPass) {
    mCopy.mBandPass = settings.mBandPass;
    InformByte(cause, mBase + 1, BoolToUBYTE(mCopy.mBandPass));
  }
  if (settings.mBandPassFrequency != mCopy.mBandPassFrequency) {
    mCopy.mBandPassFrequency = settings.mBandPassFrequency;
    InformWord(cause, mBase + 2, mCopy.mBandPassFrequency);
  }
  for (UBYTE b = 0; b < mCopy.mBands; ++b) FromBand(b, settings.mBand[b], cause);
}

// --- Messages

bool cSideChainCopy::Set(const cVIDurMessage& message) {
  // A foreign method also gives false, so a caller that must tell it from an unchanged value has
  // to ask Handles.
  if (!Handles(message.mMethod)) return false;
  const VX_NET_DATA_SCALE offset = message.mMethod - mBase;
  // A single value goes on only when it differs.
  auto differs = [](auto& stored, auto received) {
    if (stored == received) return false;
    stored = received;
    return true;
  };
  const sParameterValue value{message};
  switch (offset) {
    case 0:
      return differs(mCopy.mBypassed, UBYTEToBool(value.Byte()));
    case 1:
      return differs(mCopy.mBandPass, UBYTEToBool(value.Byte()));
    case 2:
      return differs(mCopy.mBandPassFrequency, value.Word());
    case SETTINGS: {
      sSettings settings(mCopy.mBands);
      // A message that cannot be read leaves the copy as it was, and nobody is informed.
      if (!cStatusCodec::Read(message, mOwner.GetName(), SettingsLayout, settings)) return false;
      mOwner.InformOtherObjects(message);
      FromSettings(settings, message);
      // False, as the message has already gone out above; true would tell the caller to send it
      // again.
      return false;
    }
    default:
      break;
  }
  const int kind = int((offset - FIRST_BAND) / mCopy.mBands);
  const UBYTE b = UBYTE((offset - FIRST_BAND) % mCopy.mBands);
  sBand& band = mCopy.mBand[b];
  switch (kind) {
    case KIND_BAND: {
      sBand received;
      if (!cStatusCodec::Read(message, mOwner.GetName(), BandMessageLayout, received)) return false;
      mOwner.InformOtherObjects(message);
      FromBand(b, received, message);
      return false;
    }
    case KIND_GAIN:
      // The comparison is on the converted gain, not the word, so two words that convert to the
      // same gain count as no change.
      return differs(band.mGain, SWORD(UWORDToGain(value.Word())));
    case KIND_FREQUENCY:
      return differs(band.mFrequency, value.Word());
    case KIND_WIDTH:
      return differs(band.mWidth, value.Word());
    case KIND_TYPE:
      return differs(band.mType, value.Byte());
    case KIND_Q_TYPE:
      return differs(band.mQType, value.Byte());
    // Only KIND_BYPASS is left here, as Handles limits the kind to 0 to 6.
    default:
      return differs(band.mBypass, UBYTEToBool(value.Byte()));
  }
}

bool cSideChainCopy::Read(VX_NET_DATA_SCALE method, cVIDurMessage& value) const {
  if (!Handles(method)) return false;
  const VX_NET_DATA_SCALE offset = method - mBase;
  switch (offset) {
    case 0:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mCopy.mBypassed));
      return true;
    case 1:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mCopy.mBandPass));
      return true;
    case 2:
      nParameterValue::SetUWORD(value, mCopy.mBandPassFrequency);
      return true;
    case SETTINGS:
      // Settings and band messages are not served.
      return false;
    default:
      break;
  }
  const int kind = int((offset - FIRST_BAND) / mCopy.mBands);
  const sBand& band = mCopy.mBand[(offset - FIRST_BAND) % mCopy.mBands];
  switch (kind) {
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
    // KIND_BAND, the one kind that is not a single value.
    default:
      return false;
  }
}
