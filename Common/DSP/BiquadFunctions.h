#pragma once
// Second-order section formulas. Every function returns b0, b1, b2 and the two feedback
// coefficients with their sign inverted (c3 = -a1, c4 = -a2), divided by a0 and by the
// scale divisor S where it takes one; the section computes
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + c3 y[n-1] + c4 y[n-2].
// Words in coefficient memory are written b2, b1, b0, c4, c3 (band k of a block at base + 5k).
// Inputs: G gain in dB, f frequency in Hz, Q quality factor, T sampling period, fs rate.
#include "ParametricEqRows.h"
#include "VIDurTypes.h"

// The band types (nPEQ::eParametricEqType) are those clients see: ParametricEqRows.h.
namespace nPEQ {

static constexpr double SAMPLING_FREQ_96k = 96000.0;
static constexpr double SAMPLING_PERIOD_96k = 1.0 / 96000.0;
static constexpr double BUTTERWORTH_12_Q = 0.707106781187;
static constexpr double BUTTERWORTH_18_Q = 1.0;
static constexpr double BUTTERWORTH_24_Q_A = 0.541196100146;
static constexpr double BUTTERWORTH_24_Q_B = 1.306562964876;
static constexpr double COEFF_SCALE_1 = 1.0;
static constexpr double FLAT_BELL_Q = 2.41;
static constexpr double BANDPASS_1_3_OCTAVE_Q = 2.9;
// Coefficient multiplier of every biquad block: 28 fractional bits.
static constexpr double COEFFICIENT_MULTIPLIER = 268435456.0;
// Q of a width step 0..24 (width mode).
static constexpr int WIDTH_STEPS = 25;
extern const double WIDTH_TO_Q_LOOKUP[WIDTH_STEPS];
}  // namespace nPEQ

class cBiquadFunctions {
public:
  cBiquadFunctions() {}

  // Peaking filter; gain at f is exactly A = 10^(G/20), G = 0 an exact pass-through.
  static void Bell(const double& G, const double& f, const double& Q, const double& S, const double& T, double& b0,
                   double& b1, double& b2, double& c3, double& c4);
  // Reciprocal boost and cut: the cut is the exact inverse of the same boost.
  static void ConstantQBell(const double& G, const double& f, const double& Q, const double& S, const double& T,
                            double& b0, double& b1, double& b2, double& c3, double& c4);
  // First-order shelves: gain A at 0 Hz (low) or at high frequency (high).
  static void LFShelf(const double& G, const double& f, const double& S, const double& T, double& b0, double& b1,
                      double& b2, double& c3, double& c4);
  static void HFShelf(const double& G, const double& f, const double& S, const double& T, double& b0, double& b1,
                      double& b2, double& c3, double& c4);
  // Second-order high and low pass (bilinear, pre-warped corner).
  static void HPF(const double& Q, const double& f, const double& S, const double& T, const double& fs, double& b0,
                  double& b1, double& b2, double& c3, double& c4);
  static void LPF(const double& Q, const double& f, const double& S, const double& T, const double& fs, double& b0,
                  double& b1, double& b2, double& c3, double& c4);
  // First-order low and high pass.
  static void LPRC(const double& f, const double& S, const double& T, const double& fs, double& b0, double& b1,
                   double& b2, double& c3, double& c4);
  static void HPRC(const double& f, const double& S, const double& T, const double& fs, double& b0, double& b1,
                   double& b2, double& c3, double& c4);
  // Band pass with edges at f (r +- 1/Q) / 2, r = sqrt(1/Q^2 + 4); no scale divisor.
  static void BandPass(const double& Q, const double& f, const double& T, double& b0, double& b1, double& b2,
                       double& c3, double& c4);
  // Zeros on the unit circle at f, poles at the radius of index (clamped to 0..3; larger
  // is wider).
  static void Notch(const double& f, int index, const double& S, const double& T, double& b0, double& b1, double& b2,
                    double& c3, double& c4);
  static void FirstOrderAllpass(const double& f, const double& T, double& b0, double& b1, double& b2, double& c3,
                                double& c4);
  static void SecondOrderAllpass(const double& f, const double& Q, const double& T, double& b0, double& b1,
                                 double& b2, double& c3, double& c4);
  // Allpass sections no processing block uses.
  static void AllpassBPF(const double& Q, const double& f, const double& S, const double& T, double& b0, double& b1,
                         double& b2, double& c3, double& c4);
  static void AllpassLPF(const double& f, const double& S, const double& T, double& b0, double& b1, double& b2,
                         double& c3, double& c4);
  static void AllpassHPF(const double& f, const double& S, const double& T, double& b0, double& b1, double& b2,
                         double& c3, double& c4);
  // Second-order shelves with a shape factor X.
  static void LFShelf2nd(const double& G, const double& f, const double& X, const double& S, const double& T,
                         double& b0, double& b1, double& b2, double& c3, double& c4);
  static void HFShelf2nd(const double& G, const double& f, const double& X, const double& S, const double& T,
                         double& b0, double& b1, double& b2, double& c3, double& c4);

  // The section of parametric band `band` (0-based: it picks the half of an 18 or 24 dB
  // per octave filter) of type, gain G, frequency f and quality Q. Bells limit Q to 0.15 f;
  // in width mode a bell's Q is a width step instead. Low passes of the Butterworth types
  // stop at 40 Hz. An unknown type traces and leaves the outputs untouched: false.
  static bool ParametricSection(int band, int type, const double& G, const double& f, const double& Q,
                                bool widthMode, const double& S, const double& T, const double& fs, double& b0,
                                double& b1, double& b2, double& c3, double& c4);
  // The pass-through section a bypassed band of type gets: a 0 dB bell (of Q for a bell,
  // 2.41 otherwise) or the type's shelf at 0 dB. An unknown type traces: false.
  static bool FlatSection(int type, const double& f, const double& Q, const double& S, const double& T, double& b0,
                          double& b1, double& b2, double& c3, double& c4);

  // Coefficient to word: signed 32-bit truncation of c * multiplier toward zero, plus 8.
  // Saturating: NaN gives 8, values out of range the largest word of their sign.
  static ULONG CoefficientToWord(double c, double multiplier = nPEQ::COEFFICIENT_MULTIPLIER);
  // The one double-to-word conversion: x * multiplier truncated toward zero, plus offset,
  // saturated to the signed or unsigned 32-bit range (offset included). NaN gives offset;
  // an unsigned conversion of a negative value gives offset.
  static ULONG ScaledToWord(double x, double multiplier, bool isSigned, ULONG offset = 0);
};
