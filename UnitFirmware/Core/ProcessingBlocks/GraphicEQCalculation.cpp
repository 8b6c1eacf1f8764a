/*
 * Turns fader words into gains corrected for the overlap of neighbouring bells, and a gain into
 * the five words of a biquad. ModifyGainsForCombinationalGainReduction picks a bell type and an
 * error set per band, then moves each gain against an estimate of what its neighbours add. Its
 * corrected gains and bell types are what BellWords needs next. Both steps read constant tables
 * that are built once from the band frequencies and the polynomials.
 */
#include "GraphicEQCalculation.h"

#include <cmath>

#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "Trace.h"

namespace nGraphicEQ {

namespace {
const double PI = 3.14159265358979323846;
const double PERIOD = 1.0 / 96000.0;
// tan(pi f T) of band 0 as the table is built with.
const double BAND0_TANGENT = 0.001022654215094841;
const double CONST_Q_DIVISOR = 4.318;
const double HYBRID_DIVISOR = 0.401520018;

// Non-constant-Q error polynomials, coefficients of v^1 ... v^6 per distance.
const double NON_CONST_Q_POLYNOMIALS[3][6] = {
    {0.7751, 0.04032, -0.02241, 0.00184, -3.889e-5, -5.447e-7},
    {0.4642, 0.05109, -0.03701, 0.005445, -3.402e-4, 7.986e-6},
    {0.273, 0.02509, -0.02381, 0.003857, -2.596e-4, 6.478e-6},
};

float Limited(float x, float low, float high) {
  // Both comparisons below are false for NaN, which would otherwise pass through unlimited.
  if (std::isnan(x)) return 0.0f;
  return x < low ? low : x > high ? high : x;
}

// Errors are computed on |x| and carry the sign of x.
float Signed(float x, float magnitudeError) { return x < 0.0f ? -magnitudeError : magnitudeError; }
}  // namespace

// Bands are a third of an octave apart: band 9 is 250 Hz, band 12 is 500 Hz. They must stay in
// ascending order, because the correction takes the difference of two indices as their distance.
const double GEQ_BAND_FREQUENCIES[NUMBER_OF_BANDS] = {
    31.25, 39.37, 49.6, 62.5, 78.75, 99.2, 125,  157.49, 198.4, 250,  314.98, 396.85, 500,   629.963,
    793.702, 1000, 1260, 1587, 1999, 2519, 3174, 3999,   5038,  6347, 7997,   10080,  12699, 16000};

sGraphicEQBiquadCalculationConsts BuildBiquadCalculationConsts(int bands) {
  if (bands != NUMBER_OF_BANDS) ERR_TRACE("Unhandled number of bands (%d)", bands);
  sGraphicEQBiquadCalculationConsts consts{};
  // A wrong count is traced but still kept inside the arrays; entries not filled stay zero.
  const int count = bands < 0 ? 0 : bands > NUMBER_OF_BANDS ? NUMBER_OF_BANDS : bands;
  for (int b = 0; b < count; ++b) {
    const double f = GEQ_BAND_FREQUENCIES[b];
    const double w = 2.0 * PI * f;
    const double tangent = b == 0 ? BAND0_TANGENT : std::tan(PI * f * PERIOD);
    // Widens the bells towards the top, where c falls well below 1. At 1000 Hz c is 1.0023 and the
    // constant-Q bandwidth is w / 4.33; at 16000 Hz c is 0.367 and it is w / 1.58.
    const double c = 1.0 + 5.06e-6 * f - 2.79e-9 * f * f;
    consts.mW[b] = w;
    // Bilinear transform constant, prewarped so that the digital bell peaks exactly at f.
    consts.mK[b] = w / tangent;
    consts.mConstQBandwidth[b] = w / (CONST_Q_DIVISOR * c);
    consts.mNonConstQBandwidth[b] = w / c;
    consts.mHybridBandwidth[b] = consts.mConstQBandwidth[b] / HYBRID_DIVISOR;
  }
  return consts;
}

sGraphicEQBandErrorApproximationConsts BuildBandErrorApproximationConsts() {
  sGraphicEQBandErrorApproximationConsts consts{};
  // Distance 1 uses entries 0 and 1, distance 2 entries 2 and 3, distance 3 entries 4 to 6. The
  // powers they belong to are fixed in ConstQApproxBellError, so both must change together. The
  // hybrid set holds one pair per distance.
  const float constQ[7] = {0.177f, 0.0266f, 0.073f, 0.001f, 0.0255f, 0.0004f, 0.00053f};
  const float hybrid[6] = {0.597f, 0.0007f, 0.2599f, 0.0003f, 0.126f, 0.00013f};
  for (int k = 0; k < 7; ++k) consts.mConstQ[k] = constQ[k];
  for (int k = 0; k < 6; ++k) consts.mHybrid[k] = hybrid[k];
  for (int d = 0; d < 3; ++d) {
    consts.mNonConstQ[d][0] = 0.0f;
    for (int i = 1; i < NON_CONST_Q_TABLE_SIZE; ++i) {
      // One entry per 0.125 dB; NonConstQApproxBellError indexes with 8 times the gain and must
      // use the same step. Entry 8 of distance 1 is the polynomial at 1 dB, about 0.795.
      const double v = 0.125 * i;
      double sum = 0.0, power = 1.0;
      for (int k = 0; k < 6; ++k) {
        power *= v;
        sum += NON_CONST_Q_POLYNOMIALS[d][k] * power;
      }
      consts.mNonConstQ[d][i] = float(sum);
    }
  }
  return consts;
}

// Filled during static initialisation, so static objects in other source files cannot count on
// these tables while they are being constructed.
const sGraphicEQBiquadCalculationConsts g28BandGraphicEQBiquadCalculationConsts =
    BuildBiquadCalculationConsts(NUMBER_OF_BANDS);
const sGraphicEQBandErrorApproximationConsts gGraphicEQBandErrorApproximationConsts =
    BuildBandErrorApproximationConsts();

// These three tables are indexed by error set and pass: how many bands to look at on each side,
// the factor for the error, and its power. The powers are odd so that the error keeps its sign; an
// even one would push cuts and boosts the same way.
const UBYTE MAX_OFFSET[ERROR_SETS][PASSES] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
const float TORR[ERROR_SETS][PASSES] = {
    {0.00092f, 0.00092f, 0.00092f}, {0.05f, 0.05f, 0.08f}, {0.07f, 0.2f, 0.35f}, {0.11f, 0.0007f, 0.0007f}};
const UBYTE EXPONENT[ERROR_SETS][PASSES] = {{3, 3, 3}, {1, 1, 1}, {1, 1, 1}, {1, 3, 3}};

// Generated from the constant-Q bell at 0 dB (see ComputedBellCoefficients).
const ULONG DEFAULT_FLAT_GEQ_COEFS[NUMBER_OF_BANDS][WORDS] = {
    {0x10000008u, 0xE001F4E7u, 0x0FFE0F8Cu, 0x1FFE0B29u, 0xF001F084u},
    {0x10000008u, 0xE002786Cu, 0x0FFD8E9Au, 0x1FFD87A4u, 0xF0027176u},
    {0x10000008u, 0xE0031EEBu, 0x0FFCEC31u, 0x1FFCE125u, 0xF00313DFu},
    {0x10000008u, 0xE003F227u, 0x0FFC1F72u, 0x1FFC0DE9u, 0xF003E09Eu},
    {0x10000008u, 0xE004FE47u, 0x0FFB1DA0u, 0x1FFB01C9u, 0xF004E270u},
    {0x10000008u, 0xE00652EBu, 0x0FF9D950u, 0x1FF9AD25u, 0xF00626C0u},
    {0x10000008u, 0xE00805CCu, 0x0FF84062u, 0x1FF7FA44u, 0xF007BFAEu},
    {0x10000008u, 0xE00A3192u, 0x0FF63DC5u, 0x1FF5CE7Eu, 0xF009C24Bu},
    {0x10000008u, 0xE00CFA42u, 0x0FF3B658u, 0x1FF305CEu, 0xF00C49B8u},
    {0x10000008u, 0xE01091AAu, 0x0FF08699u, 0x1FEF6E66u, 0xF00F7977u},
    {0x10000008u, 0xE01537FAu, 0x0FEC84A6u, 0x1FEAC816u, 0xF0137B6Au},
    {0x10000008u, 0xE01B4746u, 0x0FE77A0Au, 0x1FE4B8CAu, 0xF0188606u},
    {0x10000008u, 0xE0233BAEu, 0x0FE122FFu, 0x1FDCC462u, 0xF01EDD11u},
    {0x10000008u, 0xE02DC366u, 0x0FD92A89u, 0x1FD23CAAu, 0xF026D587u},
    {0x10000008u, 0xE03BD5F4u, 0x0FCF2640u, 0x1FC42A1Cu, 0xF030D9D0u},
    {0x10000008u, 0xE04ED819u, 0x0FC29074u, 0x1FB127F7u, 0xF03D6F9Cu},
    {0x10000008u, 0xE068D434u, 0x0FB2BFBDu, 0x1F972BDCu, 0xF04D4053u},
    {0x10000008u, 0xE08CB76Bu, 0x0F9EE959u, 0x1F7348A5u, 0xF06116B7u},
    {0x10000008u, 0xE0BF01E5u, 0x0F85F6ADu, 0x1F40FE2Bu, 0xF07A0963u},
    {0x10000008u, 0xE106878Eu, 0x0F6678EFu, 0x1EF97882u, 0xF0998721u},
    {0x10000008u, 0xE16D536Bu, 0x0F3EA537u, 0x1E92ACA5u, 0xF0C15AD9u},
    {0x10000008u, 0xE202C645u, 0x0F0BE8DAu, 0x1DFD39CBu, 0xF0F41736u},
    {0x10000008u, 0xE2DE36DCu, 0x0ECA6E20u, 0x1D21C934u, 0xF13591F0u},
    {0x10000008u, 0xE42323ABu, 0x0E73E522u, 0x1BDCDC65u, 0xF18C1AEEu},
    {0x10000008u, 0xE6071F83u, 0x0DFC9788u, 0x19F8E08Du, 0xF2036888u},
    {0x10000008u, 0xE8DAEDC0u, 0x0D4A9E81u, 0x17251250u, 0xF2B5618Fu},
    {0x10000008u, 0xED113733u, 0x0C16C57Bu, 0x12EEC8DDu, 0xF3E93A95u},
    {0x10000008u, 0xF36F8CB3u, 0x0920E6B2u, 0x0C90735Du, 0xF6DF195Eu},
};

// The analogue bell is (s^2 + n s + w^2) / (s^2 + m s + w^2), so its gain at the centre is n / m,
// and each branch below chooses n and m with the ratio A. At 0 dB n equals m and the response is
// flat, although the single coefficients are not trivial.
void ComputedBellCoefficients(UBYTE bellType, int band, double gain, double c[WORDS]) {
  const sGraphicEQBiquadCalculationConsts& consts = g28BandGraphicEQBiquadCalculationConsts;
  const double A = std::pow(10.0, gain / 20.0);
  const double w = consts.mW[band];
  const double K = consts.mK[band];
  double n, m;
  switch (bellType) {
    case GEQ_BELL_HYBRID_BOOST: {
      const double B = consts.mHybridBandwidth[band];
      // (1 + g) / (1 - g) equals A. For +6 dB, A is 1.995 and g 0.332, giving n = 1.332 B and m =
      // 0.668 B.
      const double g = (A - 1.0) / (A + 1.0);
      n = (1.0 + g) * B;
      m = (1.0 - g) * B;
      break;
    }
    case GEQ_BELL_NON_CONSTANT_Q:
    case GEQ_BELL_CONSTANT_Q:
    default: {
      double B = consts.mConstQBandwidth[band];
      // The bell narrows as the gain grows: the divisor is 1.1 at 0 dB and 5.58 at 10 dB, for
      // boost and cut alike.
      if (bellType == GEQ_BELL_NON_CONSTANT_Q) B = consts.mNonConstQBandwidth[band] / (1.1 + 0.0448 * gain * gain);
      // Splitting at 0 dB makes a cut the exact inverse of the same boost: n and m change places
      // between +6 dB and -6 dB.
      if (A >= 1.0) {
        n = A * B;
        m = B;
      } else {
        n = B;
        m = B / A;
      }
      break;
    }
  }
  const double K2 = K * K, w2 = w * w;
  const double a0 = K2 + m * K + w2;
  const double b1 = 2.0 * (w2 - K2) / a0;
  c[0] = (K2 + n * K + w2) / a0;
  // Numerator and denominator share the same middle term, so b1 equals a1. The feedback
  // coefficients are stored negated, which is why c[3] is -b1.
  c[1] = b1;
  c[2] = (K2 - n * K + w2) / a0;
  c[3] = -b1;
  c[4] = -(K2 - m * K + w2) / a0;
}

void BellWords(UBYTE bellType, int band, double gain, ULONG words[WORDS]) {
  double c[WORDS];
  ComputedBellCoefficients(bellType, band, gain, c);
  for (int k = 0; k < WORDS; ++k) words[k] = cBiquadFunctions::CoefficientToWord(c[k]);
}

// Estimates how many dB a bell of gain x adds at the centre of a band 1 to 3 places away. For 10
// dB this gives 4.43, 1.73 and about 0.83.
float ConstQApproxBellError(int distance, float x) {
  const float* p = gGraphicEQBandErrorApproximationConsts.mConstQ;
  const float a = std::fabs(x);
  switch (distance) {
    case 1:
      return Signed(x, p[0] * a + p[1] * a * a);
    case 2:
      return Signed(x, p[2] * a + p[3] * a * a * a);
    case 3:
      return Signed(x, p[4] * a + p[5] * a * a + p[6] * a * a * a);
    default:
      ERR_TRACE("Unhandled OffsetDistance for ConstQApproxBellError");
      return 0.0f;
  }
}

float NonConstQApproxBellError(int distance, float x) {
  if (distance < 1 || distance > 3) return 0.0f;
  const float a = std::fabs(x);
  // Nearest table step: 1.3 dB gives 10.4, rounded to entry 10, which is 1.25 dB. Larger gains use
  // the last entry. NaN needs its own test because lround leaves that result unspecified.
  long index = std::lround(8.0f * a);
  if (index > NON_CONST_Q_TABLE_SIZE - 1 || std::isnan(a)) index = NON_CONST_Q_TABLE_SIZE - 1;
  return Signed(x, gGraphicEQBandErrorApproximationConsts.mNonConstQ[distance - 1][index]);
}

float HybridApproxBellError(int distance, float x) {
  if (distance < 1 || distance > 3) return 0.0f;
  const float* p = gGraphicEQBandErrorApproximationConsts.mHybrid + 2 * (distance - 1);
  const float a = std::fabs(x);
  // The cubic term is subtracted, so the error grows less than linearly: 10 dB at distance 1 gives
  // 5.97 - 0.7 = 5.27.
  return Signed(x, p[0] * a - p[1] * a * a * a);
}

float ApproxBellError(UBYTE bellType, int distance, float x) {
  switch (bellType) {
    case GEQ_BELL_NON_CONSTANT_Q:
      return NonConstQApproxBellError(distance, x);
    case GEQ_BELL_HYBRID_BOOST:
      return HybridApproxBellError(distance, x);
    default:
      return ConstQApproxBellError(distance, x);
  }
}

float FaderGain(UWORD faderWord) {
  const float gain = float(UWORDToGain(faderWord)) / 256.0f;
  return Limited(gain, -FADER_LIMIT_DB, FADER_LIMIT_DB);
}

void BandKinds(UBYTE type, float gain, UBYTE& bellType, UBYTE& errorSet) {
  switch (type) {
    case GEQ_NON_CONSTANT_Q:
      bellType = GEQ_BELL_NON_CONSTANT_Q;
      errorSet = 1;
      return;
    case GEQ_CONSTANT_Q_STRONG:
      bellType = GEQ_BELL_CONSTANT_Q;
      errorSet = 2;
      return;
    case GEQ_HYBRID:
      // Only boosts get the hybrid bell; cuts behave as in the constant-Q type. Exactly 0 dB
      // counts as a boost.
      bellType = gain < 0.0f ? GEQ_BELL_CONSTANT_Q : GEQ_BELL_HYBRID_BOOST;
      errorSet = gain < 0.0f ? 0 : 3;
      return;
    default:
      bellType = GEQ_BELL_CONSTANT_Q;
      errorSet = 0;
      return;
  }
}

void ModifyGainsForCombinationalGainReduction(UBYTE type, const UWORD faders[NUMBER_OF_BANDS],
                                              float corrected[NUMBER_OF_BANDS], UBYTE bellTypes[NUMBER_OF_BANDS],
                                              UBYTE errorSets[NUMBER_OF_BANDS]) {
  if (type > GEQ_PARAMETRIC) {
    ERR_TRACE("Unhandled GEQType(%d)", int(type));
    // An unknown type is computed as constant Q. GEQ_PARAMETRIC itself passes this test and ends
    // up the same through the default case of BandKinds.
    type = GEQ_CONSTANT_Q;
  }
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    corrected[b] = FaderGain(faders[b]);
    // Bell type and error set follow from the uncorrected fader gain and stay fixed, even if the
    // passes move a band across 0 dB.
    BandKinds(type, corrected[b], bellTypes[b], errorSets[b]);
  }
  for (int pass = 0; pass < PASSES; ++pass) {
    // Passes run up, down, up. Gains are corrected in place, so the direction decides which
    // neighbours of a band already carry this pass's correction; working on a copy would give
    // other results.
    const bool down = pass == 1;
    for (int step = 0; step < NUMBER_OF_BANDS; ++step) {
      const int k = down ? NUMBER_OF_BANDS - 1 - step : step;
      const UBYTE e = errorSets[k];
      const int reach = MAX_OFFSET[e][pass];
      float error = 0.0f;
      for (int j = k - reach; j <= k + reach; ++j) {
        if (j == k || j < 0 || j >= NUMBER_OF_BANDS) continue;
        error += ApproxBellError(bellTypes[j], std::abs(j - k), corrected[j]);
      }
      float term = error;
      for (int p = 1; p < EXPONENT[e][pass]; ++p) term *= error;
      // Constant Q, one band at 10 dB and the rest at 0: in the first pass each direct neighbour
      // sees an error of 4.43, cubed 86.9, times 0.00092, and goes to about -0.08 dB.
      corrected[k] = corrected[k] - TORR[e][pass] * term;
    }
  }
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    // Cuts towards zero to whole steps of 1/256 dB, so -0.08 becomes -20/256 = -0.078. Smaller
    // differences vanish, which spares the caller rewriting bands for them.
    const float truncated = std::trunc(corrected[b] * 256.0f) / 256.0f;
    corrected[b] = Limited(truncated, CORRECTED_MIN_DB, CORRECTED_MAX_DB);
  }
}

}  // namespace nGraphicEQ
