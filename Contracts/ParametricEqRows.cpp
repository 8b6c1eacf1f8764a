/*
 * Builds the parameter table of a parametric EQ as clients edit it, sized at run time by its band
 * count. The constructor first turns the requested count into a usable one, then fills five rows
 * for the whole EQ and, through BandRow, seven that span its bands.
 */
#include "ParametricEqRows.h"

using namespace nParametricEQ;

namespace {

typedef sParametricEqMethods M;

// The row starts at band 0's method and runs for bands entries. BandMethod takes the same count,
// so start and length must come from one number. The zero dimensions leave the band index unnamed.
sParameterRow BandRow(UBYTE bands, M::eBandKind kind, VX_NET_DATA_SCALE payload, eParameterDomain domain, UBYTE flags,
                      SLONG minimum = 0, SLONG maximum = 0, SLONG fallback = 0, eParameterText text = TEXT_NONE) {
  return sParameterRow{M::BandMethod(kind, bands, 0),
                       bands,
                       int(kind),
                       0,
                       0,
                       0,
                       payload,
                       domain,
                       flags,
                       minimum,
                       maximum,
                       fallback,
                       UBYTE(text)};
}

}  // namespace

sParametricEqIntermediateRows::sParametricEqIntermediateRows(UBYTE requested) {
  // Message length, method numbers and row lengths below must all use this count, not the
  // requested one, or they would disagree.
  const UBYTE bands = M::UsableBands(requested);
  const UBYTE SET = PARAMETER_SETTABLE;
  mRows[0] = ParameterRow(M::METHOD_BAND, BAND_MESSAGE_LENGTH, PARAMETER_BYTES, SET);
  mRows[1] = ParameterRow(M::METHOD_ALL_BANDS, AllBandsLength(bands), PARAMETER_BYTES, SET);
  mRows[2] = ParameterRow(M::METHOD_DSP_BYPASS, 1, PARAMETER_UBYTE, SET);
  mRows[3] = ParameterRow(M::METHOD_BYPASS, 1, PARAMETER_UBYTE, SET);
  mRows[4] = ParameterRow(M::METHOD_FULL_RANGE, 1, PARAMETER_BOOL, SET);
  // The fallback 0x8000 is 0 dB in the gain code.
  mRows[5] = BandRow(bands, M::KIND_GAIN, 2, PARAMETER_UWORD, SET, M::GAIN_MINIMUM, M::GAIN_MAXIMUM, 0x8000,
                     TEXT_GAIN_DB);
  mRows[6] = BandRow(bands, M::KIND_FREQUENCY, 2, PARAMETER_UWORD, SET, CODE_20_HZ, CODE_20_KHZ, 0,
                     TEXT_FREQUENCY_HZ);
  mRows[7] = BandRow(bands, M::KIND_Q, 2, PARAMETER_UWORD, SET, M::Q_RANGE_LOW, M::Q_RANGE_HIGH, DEFAULT_Q_WORD,
                     TEXT_Q);
  // PEQ_NOTCH is the upper limit, so a type numbered above it falls outside this row.
  mRows[8] = BandRow(bands, M::KIND_TYPE, 1, PARAMETER_UBYTE, SET, 0, nPEQ::PEQ_NOTCH, nPEQ::PEQ_BELL);
  mRows[9] = BandRow(bands, M::KIND_FREQUENCY_RANGE, RANGE_LENGTH, PARAMETER_BYTES, SET);
  // Informed and synced only.
  mRows[10] = BandRow(bands, M::KIND_Q_RANGE, RANGE_LENGTH, PARAMETER_BYTES, 0);
  mRows[11] = BandRow(bands, M::KIND_BAND_BYPASS, 1, PARAMETER_UBYTE, SET, 0, 1, 0);
}
