/*
 * Holds the editable copy of an EQ's settings and keeps it in step with clients on one side and
 * DSP objects on the other. A client edit is stored, the band's words are recomputed, and one band
 * message goes out; a report from the DSP object is stored and passed to clients as single values,
 * without recomputing words. The ready flag, set by the first bypass report, gates client edits of
 * bands and bypass. The range functions tell clients the limits for frequency and Q, and leaving
 * full range also moves stored frequencies into their limits.
 */
#include "ParametricEqIntermediate.h"

#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nParametricEQ;

namespace {

// A range parameter's value: lower UWORD, upper UWORD, UBYTE 0.
struct sRange {
  // High byte first: a range of 128 to 3072 becomes the bytes 0, 128, 12, 0, 0.
  sRange(UWORD lower, UWORD upper) : mBytes{UBYTE(lower >> 8), UBYTE(lower), UBYTE(upper >> 8), UBYTE(upper), 0} {}
  UBYTE mBytes[RANGE_LENGTH];
};

// Normal frequency ranges by band count (codes).
const UWORD LO_2BAND[] = {CODE_20_HZ, 22611};
const UWORD UP_2BAND[] = {CODE_5_KHZ, CODE_20_KHZ};
// By f = 4 * 2^(code / 4608), 14420 is about 35 Hz, 32098 about 500 Hz and 41314 about 2 kHz.
const UWORD LO_4BAND[] = {CODE_20_HZ, 14420, 32098, 41314};
// 54709 is about 15 kHz: 54709 / 4608 = 11.873, and 4 * 2^11.873 is close to 15000.
const UWORD UP_4BAND[] = {CODE_200_HZ, CODE_1_KHZ, 54709, CODE_20_KHZ};
// 19915 is about 80 Hz. Bands share ranges in pairs here.
const UWORD LO_6BAND[] = {CODE_20_HZ, CODE_20_HZ, 19915, 19915, CODE_1_KHZ, CODE_1_KHZ};
const UWORD UP_6BAND[] = {CODE_400_HZ, CODE_400_HZ, CODE_1600_HZ, CODE_1600_HZ, CODE_20_KHZ, CODE_20_KHZ};
const UWORD ONE_BAND_UPPER = 41314;  // 2 kHz

}  // namespace

// Initialisation order matters twice. The rows base has to be built before cBlockIntermediate,
// which receives its table, and mBands has to be declared before mBand, which is sized from it.
cParametricEqIntermediate::cParametricEqIntermediate(const char* name, UBYTE bands, const char* firstDSPObject,
                                                     const char* secondDSPObject, double scale, bool fullRange,
                                                     bool widthMode, double rate, double period, ULONG multiplier)
    : sParametricEqIntermediateRows(bands),
      cBlockIntermediate(name, NumberOfParameters(bands), RowTable(), firstDSPObject,
                         secondDSPObject),
      mBands(UsableBands(bands)),
      mSetup{scale, period, rate, double(multiplier), widthMode},
      mBand(mBands),
      mBypass(0),
      mFullRange(fullRange),
      mReady(false) {
  if (mBands != bands) ERR_TRACE("%s: %d bands, %d kept", name, int(bands), int(mBands));
  // The flags are bidirectional, then sync. All bands are synced one way from the first DSP
  // object, and the bypass link is queued after them because its arrival marks this object ready.
  // Single bands travel both ways but are not synced. The second DSP object only receives, so its
  // links have neither flag.
  LinkDSPObjects({{METHOD_BAND, true, false}, {METHOD_ALL_BANDS, false, true}, {METHOD_DSP_BYPASS, true, true}},
                 {{METHOD_BAND, false, false}, {METHOD_ALL_BANDS, false, false}, {METHOD_DSP_BYPASS, false, false}});
}

bool cParametricEqIntermediate::NormalFrequencyRange(UBYTE bands, UBYTE band, UWORD& lower, UWORD& upper) {
  lower = upper = 0;
  // A band beyond the count is not an error: it gets the empty range 0 to 0 and true.
  if (band >= bands) return true;
  switch (bands) {
    case 1:
      lower = CODE_20_HZ;
      upper = ONE_BAND_UPPER;
      return true;
    case 2:
      lower = LO_2BAND[band];
      upper = UP_2BAND[band];
      return true;
    // Three bands use the first three entries of the four-band tables.
    case 3:
    case 4:
      lower = LO_4BAND[band];
      upper = UP_4BAND[band];
      return true;
    case 6:
    case 8:
      // The tables hold six entries, so bands 6 and 7 of an eight-band EQ get 1 kHz to 20 kHz here
      // instead of indexing past the end.
      lower = band < 6 ? LO_6BAND[band] : UWORD(CODE_1_KHZ);
      upper = band < 6 ? UP_6BAND[band] : UWORD(CODE_20_KHZ);
      return true;
    default:
      ERR_TRACE("Unknown number of bands");
      return false;
  }
}

void cParametricEqIntermediate::FrequencyRange(UBYTE band, UWORD& lower, UWORD& upper) const {
  if (mFullRange) {
    lower = CODE_20_HZ;
    upper = CODE_20_KHZ;
  } else {
    // The result is not checked: for a band count without a table both limits are 0.
    NormalFrequencyRange(mBands, band, lower, upper);
  }
}

// --- Client and DSP messages

cParameterObject::eSetResult cParametricEqIntermediate::SetParameter(const sParameter& parameter,
                                                                     const sParameterValue& value,
                                                                     cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_BAND: {
      sBandMessage band;
      if (!ReadBandMessage(message, GetName(), mBands, band)) return PARAMETER_HANDLED;
      // The message is then informed onwards, which carries the first DSP object's words to the
      // second of a pair.
      FromDSPBand(band);
      return PARAMETER_INFORM;
    }
    case METHOD_ALL_BANDS: {
      sAllBands all(mBands);
      if (!cStatusCodec::Read(message, GetName(), AllBandsLayout, all)) return PARAMETER_HANDLED;
      // The original message is passed on whole, and the per-band values follow as informs of
      // their own; PARAMETER_HANDLED because nothing is left to inform.
      InformOtherObjects(message);
      FromDSPAllBands(all);
      return PARAMETER_HANDLED;
    }
    case METHOD_DSP_BYPASS:
      mBypass = value.Byte();
      // Clients listen to METHOD_BYPASS and DSP objects to METHOD_DSP_BYPASS, so each change on
      // one is repeated on the other.
      InformOwnUBYTE(METHOD_BYPASS, mBypass);
      InformOtherObjects(message);
      mReady = true;
      return PARAMETER_HANDLED;
    case METHOD_BYPASS:
      if (!mReady) return PARAMETER_HANDLED;
      mBypass = value.Byte();
      InformOwnUBYTE(METHOD_DSP_BYPASS, mBypass);
      // A bypass is carried out by flat words in the bands, so every band is recomputed. mBypass
      // must already hold the new value, since RefreshBand reads it.
      for (UBYTE b = 0; b < mBands; ++b) RefreshBand(b);
      return PARAMETER_INFORM;
    case METHOD_FULL_RANGE:
      if (mBands != 4)
        ERR_TRACE("Setting Full Freq Range for < 4 band PEQ");
      else
        SetRangeMode(UBYTEToBool(value.Byte()));
      return PARAMETER_INFORM;
    case KIND_FREQUENCY_RANGE:
      return mReady ? PARAMETER_INFORM : PARAMETER_HANDLED;
    default:
      if (!mReady) return PARAMETER_HANDLED;
      // Applied before the message is rewritten below, because the gain sent on is the stored,
      // limited one.
      ApplyBandChange(parameter.Kind(), UBYTE(parameter.mFirst), value);
      // The subscribers hear the gain the band took (the sender too when it was clamped).
      if (parameter.Kind() == KIND_GAIN) nParameterValue::SetUWORD(message, GainToUWORD(mBand[parameter.mFirst].mGain));
      return PARAMETER_INFORM;
  }
}

void cParametricEqIntermediate::ApplyBandChange(int kind, UBYTE b, const sParameterValue& value) {
  sBand& band = mBand[b];
  switch (kind) {
    case KIND_GAIN: {
      // Kept as an int so that the limits are applied before the value is narrowed to SWORD.
      int gain = UWORDToGain(value.Word());
      if (gain < -MAX_GAIN) gain = -MAX_GAIN;
      if (gain > MAX_GAIN) gain = MAX_GAIN;
      band.mGain = SWORD(gain);
      break;
    }
    case KIND_FREQUENCY:
      band.mFrequency = value.Word();
      break;
    case KIND_Q:
      band.mQ = value.Word();
      break;
    case KIND_TYPE:
      band.mType = value.Byte();
      break;
    // The remaining kind is the band bypass; a new per-band kind needs its own case, or it would
    // be stored as a bypass.
    default:
      band.mBypass = value.Byte();
      break;
  }
  // Runs for every kind, band bypass included, since each of these settings affects the words or
  // travels in the band record.
  RefreshBand(b);
  if (kind == KIND_TYPE) InformQRange(b);
}

void cParametricEqIntermediate::RefreshBand(UBYTE b) {
  sBandMessage message;
  message.mNumber = b;
  message.mBand = mBand[b];
  // The words go into the outgoing copy, not into mBand, so stored words must not be relied on
  // after an edit.
  ComputeBandWords(mSetup, b, mBand[b], mBypass != 0, message.mBand.mWords);
  cStatusCodec::Write(mBandMessage, BandMessageLayout, message, BAND_MESSAGE_LENGTH);
  InformOwnValue(mBandMessage, METHOD_BAND);
}

// Informs just the settings that differ from the stored ones, so a report that repeats known
// values causes no client traffic. It does not call RefreshBand: the DSP object already has its
// words, and sending them back would answer its own report. The band number indexes mBand
// unchecked and must come through ReadBandMessage.
void cParametricEqIntermediate::FromDSPBand(const sBandMessage& message) {
  const UBYTE b = message.mNumber;
  const sBand& in = message.mBand;
  sBand& band = mBand[b];
  if (in.mGain != band.mGain) {
    band.mGain = in.mGain;
    InformOwnUWORD(BandMethod(KIND_GAIN, b), GainToUWORD(band.mGain));
  }
  if (in.mFrequency != band.mFrequency) {
    band.mFrequency = in.mFrequency;
    InformOwnUWORD(BandMethod(KIND_FREQUENCY, b), band.mFrequency);
  }
  if (in.mQ != band.mQ) {
    band.mQ = in.mQ;
    InformOwnUWORD(BandMethod(KIND_Q, b), band.mQ);
  }
  if (in.mType != band.mType) {
    band.mType = in.mType;
    InformOwnUBYTE(BandMethod(KIND_TYPE, b), band.mType);
  }
  if (in.mBypass != band.mBypass) {
    band.mBypass = in.mBypass;
    InformOwnUBYTE(BandMethod(KIND_BAND_BYPASS, b), band.mBypass);
  }
}

void cParametricEqIntermediate::FromDSPAllBands(const sAllBands& all) {
  // All bands and the bypass are stored before the first inform, so a read made during the informs
  // finds the complete new state.
  for (UBYTE b = 0; b < mBands; ++b) mBand[b] = all.mBand[b];
  mBypass = all.mBypass;
  for (UBYTE b = 0; b < mBands; ++b) {
    const sBand& band = mBand[b];
    // Unlike a single band report, every value is informed whether or not it changed. The type and
    // its Q range go out ahead of the Q itself.
    InformOwnUBYTE(BandMethod(KIND_TYPE, b), band.mType);
    InformQRange(b);
    InformOwnUWORD(BandMethod(KIND_GAIN, b), GainToUWORD(band.mGain));
    InformOwnUWORD(BandMethod(KIND_FREQUENCY, b), band.mFrequency);
    InformOwnUWORD(BandMethod(KIND_Q, b), band.mQ);
    InformOwnUBYTE(BandMethod(KIND_BAND_BYPASS, b), band.mBypass);
  }
}

// Sets the flag first, because FrequencyRange reads it. Widening leaves the frequencies alone.
// Narrowing moves an outside frequency to the nearer limit: the second of four bands at 2 kHz
// (code 41314) has a range of 35 Hz to 1 kHz, so it drops to 1 kHz, is informed, and its words are
// recomputed.
void cParametricEqIntermediate::SetRangeMode(bool fullRange) {
  mFullRange = fullRange;
  for (UBYTE b = 0; b < mBands; ++b) {
    UWORD lower, upper;
    FrequencyRange(b, lower, upper);
    InformRange(BandMethod(KIND_FREQUENCY_RANGE, b), lower, upper);
    if (fullRange) continue;
    UWORD& frequency = mBand[b].mFrequency;
    if (frequency >= lower && frequency <= upper) continue;
    frequency = frequency < lower ? lower : upper;
    InformOwnUWORD(BandMethod(KIND_FREQUENCY, b), frequency);
    RefreshBand(b);
  }
}

void cParametricEqIntermediate::InformRange(VX_NET_DATA_SCALE method, UWORD lower, UWORD upper) {
  InformOwnBytes(method, sRange(lower, upper).mBytes, RANGE_LENGTH);
}

void cParametricEqIntermediate::InformQRange(UBYTE b) {
  const bool notch = mBand[b].mType == nPEQ::PEQ_NOTCH;
  // With Q stored as Q * 256, 128 to 3072 means 0.5 to 12, and a notch's 896 means 3.5.
  InformRange(BandMethod(KIND_Q_RANGE, b), notch ? 0 : Q_RANGE_LOW, notch ? NOTCH_Q_RANGE_HIGH : Q_RANGE_HIGH);
}

// --- Reads and syncs

bool cParametricEqIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  // For the EQ bypass the band index is unused; every other kind served here indexes mBand with
  // it.
  const UBYTE b = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, mBypass);
      return true;
    case KIND_GAIN:
      nParameterValue::SetUWORD(value, GainToUWORD(mBand[b].mGain));
      return true;
    case KIND_FREQUENCY:
      nParameterValue::SetUWORD(value, mBand[b].mFrequency);
      return true;
    case KIND_Q:
      nParameterValue::SetUWORD(value, mBand[b].mQ);
      return true;
    case KIND_TYPE:
      nParameterValue::SetUBYTE(value, mBand[b].mType);
      return true;
    case KIND_BAND_BYPASS:
      nParameterValue::SetUBYTE(value, mBand[b].mBypass);
      return true;
    case KIND_FREQUENCY_RANGE:
    case KIND_Q_RANGE: {
      UWORD lower = 0, upper = 0;
      const UBYTE type = mBand[b].mType;
      if (parameter.Kind() == KIND_FREQUENCY_RANGE) {
        FrequencyRange(b, lower, upper);
      } else if (type > nPEQ::PEQ_NOTCH) {
        // Without a known type there is no Q range to give, so the read fails; UpdateNewObject
        // turns away such a sync beforehand.
        return false;
      } else if (mSetup.mWidthMode && (type == nPEQ::PEQ_BELL || type == nPEQ::PEQ_BELL_CONSTANT_Q)) {
        upper = WIDTH_Q_RANGE_HIGH;
      } else if (type == nPEQ::PEQ_NOTCH) {
        upper = NOTCH_Q_RANGE_HIGH;
      } else {
        lower = Q_RANGE_LOW;
        upper = Q_RANGE_HIGH;
      }
      nParameterValue::SetBytes(value, sRange(lower, upper).mBytes, RANGE_LENGTH);
      return true;
    }
    default:
      return false;
  }
}

// Returning early means the base class is never asked to send a value, so the new subscriber gets
// none from here. Methods that do not decode go to the base class unchanged.
void cParametricEqIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  sParameter parameter;
  if (GetParameterTable().Decode(sourceMethod, parameter)) {
    switch (parameter.Kind()) {
      case METHOD_BAND:
        ERR_TRACE("M_EQ_BAND_SET - Do not sysnc to this (illogical)");
        return;
      case METHOD_FULL_RANGE:
        ERR_TRACE("Don't sync to individual channel Full Range PEQ Settings.  Sync to the PEQAttr object");
        return;
      case KIND_Q_RANGE: {
        const UBYTE b = UBYTE(parameter.mFirst);
        if (mBand[b].mType > nPEQ::PEQ_NOTCH) {
          ERR_TRACE("Unknown filter type!! - mSelectSwitchValues[%d] = %d", int(b), int(mBand[b].mType));
          return;
        }
        break;
      }
      default:
        break;
    }
  }
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}
