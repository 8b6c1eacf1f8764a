/*
 * Turns filter parameters into the five coefficients of a second-order section, and coefficients
 * into fixed-point words. ParametricSection and FlatSection choose a formula by band type; the
 * formulas keep no state and write their results through references. The bells, shelves and passes
 * apply the bilinear transform to an analogue prototype, with tan(PI f T) correcting its frequency
 * warping at f. For these f has to lie above 0 and below half the sampling rate: at 0 a bell, for
 * example, divides 0 by 0. ScaledToWord is the last step and saturates instead of wrapping.
 */
#include "BiquadFunctions.h"

#include <cmath>

#include "Trace.h"

namespace nPEQ {
// Q rises with the step, so step 0 is the widest bell and step 24 the narrowest.
const double WIDTH_TO_Q_LOOKUP[WIDTH_STEPS] = {0.92,  0.991, 1.073, 1.169, 1.281, 1.415, 1.492, 1.578, 1.673,
                                               1.781, 1.903, 2.041, 2.145, 2.388, 2.608, 2.872, 3.194, 3.596,
                                               4.319, 4.801, 5.765, 7.209, 8.653, 11.096, 12.022};
}  // namespace nPEQ

using namespace nPEQ;

namespace {
const double PI = 3.14159265358979323846;
const double BELL_BANDWIDTH_FACTOR = 0.3023944391;
// The notch's -3 dB width is about (1 - r) / (PI T): at 96 kHz, 0.999673 gives roughly 10 Hz.
const double NOTCH_RADIUS[4] = {0.999673, 0.998691, 0.997382, 0.996729};
// Butterworth low passes are not computed below this.
const double BUTTERWORTH_LOW_PASS_FLOOR = 40.0;
const double BELL_Q_TO_FREQUENCY = 0.15;

inline double Gain(const double& G) { return std::pow(10.0, G / 20.0); }

// The common end of both bells once U and V are known.
void BellOutputs(double W, double w, double U, double V, const double& S, double& b0, double& b1, double& b2,
                 double& c3, double& c4) {
  // U and V are the middle terms of numerator and denominator. At f the other terms cancel, which
  // leaves a gain of U / V (for S = 1); equal U and V make the whole section a pass-through.
  const double D = (W * W + V + w * w) * S;
  b0 = (W * W + U + w * w) / D;
  b1 = 2.0 * (w * w - W * W) / D;
  b2 = (W * W - U + w * w) / D;
  c3 = -b1;
  c4 = -(W * W - V + w * w) / D;
}

// Pre-warped corner and the common terms of the two second-order passes.
void SecondOrderTerms(const double& Q, const double& f, const double& S, const double& T, const double& fs,
                      double& k2, double& wa2, double& d, double& c3, double& c4) {
  const double t = std::tan(PI * f * T);
  const double K = 2.0 * fs;
  // K squared is a factor of k2, wa2 and cross alike, so it cancels in the quotients and the
  // response depends on f T and Q alone. At a quarter of the sampling rate t is 1, k2 equals wa2
  // and c3 becomes 0.
  const double wa = K * t;
  k2 = K * K;
  wa2 = wa * wa;
  const double cross = wa * K / Q;
  d = (k2 + wa2 + cross) * S;
  c3 = 2.0 * (k2 - wa2) / d;
  c4 = -(k2 + wa2 - cross) / d;
}

void FirstOrderTerms(const double& f, const double& S, const double& T, const double& fs, double& K, double& wa,
                     double& d) {
  // K cancels here as well. With t = 1 and S = 1 the low pass gets b0 = b1 = 0.5 and c3 = 0.
  K = 2.0 * fs;
  wa = K * std::tan(PI * f * T);
  d = (wa + K) * S;
}
}  // namespace

void cBiquadFunctions::Bell(const double& G, const double& f, const double& Q, const double& S, const double& T,
                            double& b0, double& b1, double& b2, double& c3, double& c4) {
  const double A = Gain(G);
  const double t = std::tan(PI * f * T);
  const double w = 2.0 * PI * f;
  const double W = w / t;
  // Makes (1 + k) / (1 - k) equal to A, the gain at f. For A = 2, k is 1/3 and the two factors are
  // 4/3 and 2/3.
  const double k = (A - 1.0) / (A + 1.0);
  // The quotient t / (PI f T) is near 1 at low frequencies and grows towards half the sampling
  // rate, widening the analogue bandwidth to offset the warping. Q has to be nonzero.
  const double B = w * t / (PI * f * T * Q * BELL_BANDWIDTH_FACTOR);
  BellOutputs(W, w, (1.0 + k) * B * W, (1.0 - k) * B * W, S, b0, b1, b2, c3, c4);
}

void cBiquadFunctions::ConstantQBell(const double& G, const double& f, const double& Q, const double& S,
                                     const double& T, double& b0, double& b1, double& b2, double& c3, double& c4) {
  const double A = Gain(G);
  const double t = std::tan(PI * f * T);
  const double w = 2.0 * PI * f;
  const double W = w / t;
  const double B = w * t / (PI * f * T * Q);
  // Boost scales the numerator's middle term, cut the denominator's. Replacing A by 1 / A
  // therefore swaps numerator and denominator, which makes the cut the inverse of the boost when S
  // is 1.
  if (A >= 1.0)
    BellOutputs(W, w, A * B * W, B * W, S, b0, b1, b2, c3, c4);
  else
    BellOutputs(W, w, B * W, B * W / A, S, b0, b1, b2, c3, c4);
}

void cBiquadFunctions::LFShelf(const double& G, const double& f, const double& S, const double& T, double& b0,
                               double& b1, double& b2, double& c3, double& c4) {
  const double A = Gain(G);
  const double w = 2.0 * PI * f;
  const double W = w / std::tan(PI * f * T);
  const double P = 2.0 * PI * w / (A + 1.0);
  // Z / P is the gain at 0 Hz, which is A, while the W terms set the gain at the top to 1. At A =
  // 1, Z equals P and the section cancels to a pass-through for S = 1.
  const double Z = A * P;
  const double D = (W + P) * S;
  b0 = (W + Z) / D;
  b1 = (Z - W) / D;
  b2 = 0.0;
  c3 = (W - P) / D;
  c4 = 0.0;
}

void cBiquadFunctions::HFShelf(const double& G, const double& f, const double& S, const double& T, double& b0,
                               double& b1, double& b2, double& c3, double& c4) {
  const double A = Gain(G);
  const double w = 2.0 * PI * f;
  const double W = w / std::tan(PI * f * T);
  const double C = 0.159 * w;
  const double P = W / (A + 1.0);
  // Mirror image of the low shelf: Z / P = A now sits on the W terms, so the gain is A at half the
  // sampling rate and 1 at 0 Hz.
  const double Z = A * W / (A + 1.0);
  const double D = (P + C) * S;
  b0 = (Z + C) / D;
  b1 = (C - Z) / D;
  b2 = 0.0;
  c3 = (P - C) / D;
  c4 = 0.0;
}

void cBiquadFunctions::HPF(const double& Q, const double& f, const double& S, const double& T, const double& fs,
                           double& b0, double& b1, double& b2, double& c3, double& c4) {
  double k2, wa2, d;
  SecondOrderTerms(Q, f, S, T, fs, k2, wa2, d, c3, c4);
  // The numerator is k2 (1 - z^-1)^2, a double zero at 0 Hz. The gain at the corner equals Q, so
  // 0.7071 gives -3 dB there.
  b0 = k2 / d;
  b1 = -2.0 * k2 / d;
  b2 = k2 / d;
}

void cBiquadFunctions::LPF(const double& Q, const double& f, const double& S, const double& T, const double& fs,
                           double& b0, double& b1, double& b2, double& c3, double& c4) {
  double k2, wa2, d;
  SecondOrderTerms(Q, f, S, T, fs, k2, wa2, d, c3, c4);
  // The numerator is wa2 (1 + z^-1)^2, a double zero at half the sampling rate; the gain at 0 Hz
  // is 1 for S = 1.
  b0 = wa2 / d;
  b1 = 2.0 * wa2 / d;
  b2 = wa2 / d;
}

void cBiquadFunctions::LPRC(const double& f, const double& S, const double& T, const double& fs, double& b0,
                            double& b1, double& b2, double& c3, double& c4) {
  double K, wa, D;
  FirstOrderTerms(f, S, T, fs, K, wa, D);
  b0 = wa / D;
  b1 = wa / D;
  b2 = 0.0;
  c3 = (K - wa) / D;
  c4 = 0.0;
}

void cBiquadFunctions::HPRC(const double& f, const double& S, const double& T, const double& fs, double& b0,
                            double& b1, double& b2, double& c3, double& c4) {
  double K, wa, D;
  FirstOrderTerms(f, S, T, fs, K, wa, D);
  b0 = K / D;
  b1 = -K / D;
  b2 = 0.0;
  c3 = (K - wa) / D;
  c4 = 0.0;
}

void cBiquadFunctions::BandPass(const double& Q, const double& f, const double& T, double& b0, double& b1,
                                double& b2, double& c3, double& c4) {
  const double r = std::sqrt(1.0 / (Q * Q) + 4.0);
  // t1 belongs to the upper edge and t2 to the lower. The edges multiply to f squared and differ
  // by f / Q: for Q = 2.9 they lie at about 1.187 f and 0.842 f. The upper one, not just f, has to
  // stay below half the sampling rate.
  const double t1 = std::tan(PI * T * (f / 2.0) * (1.0 / Q + r));
  const double t2 = std::tan(PI * T * (f / 2.0) * (r - 1.0 / Q));
  const double D = (t1 - t2) + 1.0 + t1 * t2;
  b0 = (t1 - t2) / D;
  b1 = 0.0;
  b2 = -b0;
  c3 = (2.0 - 2.0 * t1 * t2) / D;
  c4 = -(t1 * t2 + 1.0 - (t1 - t2)) / D;
}

void cBiquadFunctions::Notch(const double& f, int index, const double& S, const double& T, double& b0, double& b1,
                             double& b2, double& c3, double& c4) {
  // The zeros cancel the tone at f completely; the poles just inside them restore the level
  // nearby. A smaller radius moves the poles away and widens the notch.
  const double r = NOTCH_RADIUS[index < 0 ? 0 : index > 3 ? 3 : index];
  const double cosine = std::cos(2.0 * PI * f * T);
  b0 = 1.0 / S;
  b1 = -2.0 * cosine / S;
  b2 = 1.0 / S;
  c3 = 2.0 * r * cosine / S;
  c4 = -r * r / S;
}

void cBiquadFunctions::FirstOrderAllpass(const double& f, const double& T, double& b0, double& b1, double& b2,
                                         double& c3, double& c4) {
  const double t = std::tan(PI * f * T);
  // The feedback mirrors the feedforward coefficients, so the magnitude is 1 everywhere and only
  // the phase turns, reaching -90 degrees at f. At a quarter of the sampling rate a is 0 and the
  // section is a plain one-sample delay.
  const double a = (t - 1.0) / (t + 1.0);
  b0 = a;
  b1 = 1.0;
  b2 = 0.0;
  c3 = -a;
  c4 = 0.0;
}

void cBiquadFunctions::SecondOrderAllpass(const double& f, const double& Q, const double& T, double& b0, double& b1,
                                          double& b2, double& c3, double& c4) {
  const double theta = 2.0 * PI * f * T;
  const double alpha = std::sin(theta) / (2.0 * Q);
  const double g = 1.0 / (1.0 + alpha);
  // Numerator and denominator hold the same values in reverse order, which keeps the magnitude at
  // 1. The phase reaches -180 degrees at f, and a larger Q makes the turn steeper.
  b0 = (1.0 - alpha) * g;
  b1 = -2.0 * std::cos(theta) * g;
  b2 = 1.0;
  c3 = -b1;
  c4 = -b0;
}

void cBiquadFunctions::AllpassBPF(const double& Q, const double& f, const double& S, const double& T, double& b0,
                                  double& b1, double& b2, double& c3, double& c4) {
  const double t = std::tan(PI * f * T);
  // For low f this is close to PI f T / Q, so a approaches 1 as Q grows.
  const double x = (PI * f * T) * (PI * f * T) / (t * Q);
  const double a = (1.0 - x) / (1.0 + x);
  b0 = a / S;
  b1 = -std::cos(2.0 * PI * f * T) * (a + 1.0) / S;
  b2 = 1.0 / S;
  c3 = -b1;
  c4 = -b0;
}

void cBiquadFunctions::AllpassLPF(const double& f, const double& S, const double& T, double& b0, double& b1,
                                  double& b2, double& c3, double& c4) {
  const double u = std::tan(2.0 * PI * f * T * 0.556);
  const double a = (u - 1.0) / (u + 1.0);
  // The negated signs make this an inverted allpass, with gain -1 at 0 Hz. The factor 0.556 in
  // place of 0.5 puts the 90 degree turn at 1.112 f.
  b0 = -a / S;
  b1 = -1.0 / S;
  b2 = 0.0;
  c3 = -a / S;
  c4 = 0.0;
}

void cBiquadFunctions::AllpassHPF(const double& f, const double& S, const double& T, double& b0, double& b1,
                                  double& b2, double& c3, double& c4) {
  const double u = std::tan(2.0 * PI * f * T * 0.477);
  const double a = (u - 1.0) / (u + 1.0);
  // Not inverted, unlike AllpassLPF: the gain at 0 Hz is +1. The factor 0.477 puts the 90 degree
  // turn at 0.954 f.
  b0 = a / S;
  b1 = 1.0 / S;
  b2 = 0.0;
  c3 = -a / S;
  c4 = 0.0;
}

namespace {
// The shape terms of both second-order shelves.
struct sShelf2Terms {
  sShelf2Terms(const double& G, const double& f, const double& T) {
    // The square root is taken because the shelves use p and q squared: p / q equals s, so their
    // squares have the ratio A. For A = 4, s is 2, k is 1/3, and p and q are 4/3 PI and 2/3 PI.
    const double s = std::sqrt(Gain(G));
    const double k = (s - 1.0) / (s + 1.0);
    p = (k + 1.0) * PI;
    q = (1.0 - k) * PI;
    w = 2.0 * PI * f;
    W = w / std::tan(PI * f * T);
  }
  double p, q, w, W;
};
}  // namespace

void cBiquadFunctions::LFShelf2nd(const double& G, const double& f, const double& X, const double& S, const double& T,
                                  double& b0, double& b1, double& b2, double& c3, double& c4) {
  const sShelf2Terms s(G, f, T);
  const double p = s.p, q = s.q, w = s.w, W = s.W;
  // At 0 Hz only the p and q squared terms survive, giving the gain A; at half the sampling rate
  // only the X terms do, giving 1 for S = 1. X therefore shapes the transition without moving
  // either end, as long as it is positive.
  const double D = (2.0 * q * W * w + X * W * W + q * q * w * w) * S;
  b0 = (2.0 * p * W * w + X * W * W + p * p * w * w) / D;
  b1 = 2.0 * (p * p * w * w - X * W * W) / D;
  b2 = (X * W * W - 2.0 * p * W * w + p * p * w * w) / D;
  c3 = -2.0 * (q * q * w * w - X * W * W) / D;
  c4 = -(X * W * W - 2.0 * q * W * w + q * q * w * w) / D;
}

void cBiquadFunctions::HFShelf2nd(const double& G, const double& f, const double& X, const double& S, const double& T,
                                  double& b0, double& b1, double& b2, double& c3, double& c4) {
  const sShelf2Terms s(G, f, T);
  const double p = s.p, q = s.q, w = s.w, W = s.W;
  // The roles of w and W are exchanged against LFShelf2nd, so the gain is 1 at 0 Hz and A at the
  // top.
  const double D = (X * w * w + q * q * W * W + 2.0 * q * W * w) * S;
  b0 = (p * p * W * W + X * w * w + 2.0 * p * W * w) / D;
  b1 = 2.0 * (X * w * w - p * p * W * W) / D;
  b2 = (p * p * W * W - 2.0 * p * W * w + X * w * w) / D;
  c3 = -2.0 * (X * w * w - q * q * W * W) / D;
  c4 = -(q * q * W * W - 2.0 * q * W * w + X * w * w) / D;
}

bool cBiquadFunctions::ParametricSection(int band, int type, const double& G, const double& f, const double& Q,
                                         bool widthMode, const double& S, const double& T, const double& fs,
                                         double& b0, double& b1, double& b2, double& c3, double& c4) {
  const bool even = (band % 2) == 0;
  const double lowPassF = f < BUTTERWORTH_LOW_PASS_FLOOR ? BUTTERWORTH_LOW_PASS_FLOOR : f;
  // At 20 Hz, for example, Q is held to 3. The width mode of PEQ_BELL bypasses this limit.
  const double bellQ = Q < BELL_Q_TO_FREQUENCY * f ? Q : BELL_Q_TO_FREQUENCY * f;
  switch (type) {
    case PEQ_BELL:
      if (widthMode) {
        // Clamped before the cast and truncated after: -2 picks step 0, 7.9 step 7 and 30 step 24.
        const int step = Q < 0.0 ? 0 : Q >= WIDTH_STEPS - 1 ? WIDTH_STEPS - 1 : int(Q);
        Bell(G, f, WIDTH_TO_Q_LOOKUP[step], S, T, b0, b1, b2, c3, c4);
      } else {
        Bell(G, f, bellQ, S, T, b0, b1, b2, c3, c4);
      }
      return true;
    case PEQ_BELL_CONSTANT_Q:
      ConstantQBell(G, f, bellQ, S, T, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LFSHELF:
      LFShelf(G, f, S, T, b0, b1, b2, c3, c4);
      return true;
    case PEQ_HFSHELF:
      HFShelf(G, f, S, T, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LPASS_BUTT_12:
      LPF(BUTTERWORTH_12_Q, lowPassF, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LPASS_BUTT_18:
      // Third order is split over two neighbouring bands: the even one is second order with Q 1,
      // the odd one first order. Their corner gains, 1 and 0.7071, multiply to -3 dB.
      if (even)
        LPF(BUTTERWORTH_18_Q, lowPassF, S, T, fs, b0, b1, b2, c3, c4);
      else
        LPRC(lowPassF, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LPASS_BUTT_24:
      // The two Q values multiply to 0.7071, so an even and an odd band together are 3 dB down at
      // the corner. Two bands of equal parity would not form this filter.
      LPF(even ? BUTTERWORTH_24_Q_A : BUTTERWORTH_24_Q_B, lowPassF, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LPASS_LWR_12:
    case PEQ_LPASS_1ST_ORDER:
      // One band gives 6 dB per octave; the 12 dB type needs two such bands, which are then 6 dB
      // down at f. The 40 Hz floor does not apply here.
      LPRC(f, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LPASS_LWR_24:
      LPF(BUTTERWORTH_12_Q, f, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_HPASS_BUTT_12:
    case PEQ_HPASS_LWR_24:
      HPF(BUTTERWORTH_12_Q, f, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_HPASS_BUTT_18:
      if (even)
        HPF(BUTTERWORTH_18_Q, f, S, T, fs, b0, b1, b2, c3, c4);
      else
        HPRC(f, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_HPASS_BUTT_24:
      HPF(even ? BUTTERWORTH_24_Q_A : BUTTERWORTH_24_Q_B, f, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_HPASS_LWR_12:
    case PEQ_HPASS_1ST_ORDER:
      HPRC(f, S, T, fs, b0, b1, b2, c3, c4);
      return true;
    case PEQ_NOTCH:
      // Q carries the width index for this type; Notch() clamps it to 0..3.
      Notch(f, int(Q), S, T, b0, b1, b2, c3, c4);
      return true;
    default:
      ERR_TRACE("Unknown filter type!!");
      return false;
  }
}

bool cBiquadFunctions::FlatSection(int type, const double& f, const double& Q, const double& S, const double& T,
                                   double& b0, double& b1, double& b2, double& c3, double& c4) {
  switch (type) {
    case PEQ_BELL:
      Bell(0.0, f, Q, S, T, b0, b1, b2, c3, c4);
      return true;
    case PEQ_LFSHELF:
      LFShelf(0.0, f, S, T, b0, b1, b2, c3, c4);
      return true;
    case PEQ_HFSHELF:
      HFShelf(0.0, f, S, T, b0, b1, b2, c3, c4);
      return true;
    default:
      // This range test relies on the numeric order of the type values: a new type outside it
      // needs a case of its own.
      if (type >= PEQ_BELL_CONSTANT_Q && type <= PEQ_NOTCH) {
        Bell(0.0, f, FLAT_BELL_Q, S, T, b0, b1, b2, c3, c4);
        return true;
      }
      ERR_TRACE("Unknown filter type!!");
      return false;
  }
}

ULONG cBiquadFunctions::CoefficientToWord(double c, double multiplier) {
  return ScaledToWord(c, multiplier, true, 8u);
}

ULONG cBiquadFunctions::ScaledToWord(double x, double multiplier, bool isSigned, ULONG offset) {
  const double scaled = x * multiplier;
  // A NaN would fail both range tests below and reach the integer cast, whose result is undefined.
  if (std::isnan(scaled)) return offset;
  if (isSigned) {
    // The top word stays positive once the offset is added.
    const double top = 2147483647.0 - double(offset);
    SLONG truncated;
    if (scaled >= top)
      truncated = SLONG(top);
    else if (scaled <= -2147483648.0)
      truncated = SLONG(-2147483647 - 1);
    else
      truncated = SLONG(scaled);
    // The sum is unsigned, so negative values work in two's complement: with 28 fractional bits
    // and offset 8, -1.0 becomes 0xF0000008 and 1.0 becomes 0x10000008. A coefficient of 8.0 is
    // out of range and gives 0x7FFFFFFF.
    return ULONG(truncated) + offset;
  }
  // Lowering the limit by the offset keeps the sums below from wrapping round to small words.
  const double top = 4294967295.0 - double(offset);
  if (!(scaled > 0.0)) return offset;
  if (scaled >= top) return ULONG(top) + offset;
  return ULONG(scaled) + offset;
}
