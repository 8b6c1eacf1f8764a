/*
 * Computes second-order high-pass and low-pass sections by the bilinear transform, with shared
 * divisor and feedback terms and separate numerators, and turns coefficients into fixed-point
 * words.
 */
#include "BiquadFunctions.h"

#include <cmath>

namespace {
const double PI = 3.14159265358979323846;

// Pre-warped corner and the common terms of the two second-order passes.
void SecondOrderTerms(const double& q, const double& frequency, const double& scale, const double& period,
                      const double& rate, double& k2, double& wa2, double& d, double& c3, double& c4) {
  // The period must be 1 / rate and the frequency below rate / 2, where the tangent has its pole.
  // At rate 96000 and frequency 24000 the tangent is 1, so k2 equals wa2 and c3 is 0; with q
  // 0.7071 and scale 1, c4 is about -0.172 and the low pass gets b0 of about 0.293.
  const double t = std::tan(PI * frequency * period);
  const double k = 2.0 * rate;
  const double wa = k * t;
  k2 = k * k;
  wa2 = wa * wa;
  const double cross = wa * k / q;
  d = (k2 + wa2 + cross) * scale;
  c3 = 2.0 * (k2 - wa2) / d;
  c4 = -(k2 + wa2 - cross) / d;
}
}  // namespace

void cBiquadFunctions::HPF(const double& q, const double& frequency, const double& scale, const double& period,
                           const double& rate, double& b0, double& b1, double& b2, double& c3, double& c4) {
  double k2, wa2, d;
  SecondOrderTerms(q, frequency, scale, period, rate, k2, wa2, d, c3, c4);
  b0 = k2 / d;
  b1 = -2.0 * k2 / d;
  b2 = k2 / d;
}

void cBiquadFunctions::LPF(const double& q, const double& frequency, const double& scale, const double& period,
                           const double& rate, double& b0, double& b1, double& b2, double& c3, double& c4) {
  double k2, wa2, d;
  SecondOrderTerms(q, frequency, scale, period, rate, k2, wa2, d, c3, c4);
  b0 = wa2 / d;
  b1 = 2.0 * wa2 / d;
  b2 = wa2 / d;
}

ULONG cBiquadFunctions::CoefficientToWord(double c, double multiplier) {
  double scaled = c * multiplier;
  SLONG truncated;
  // NaN fails both range comparisons and would reach the cast, which is undefined for it.
  if (std::isnan(scaled))
    truncated = 0;
  else if (scaled >= 2147483647.0)
    truncated = 2147483647;
  else if (scaled <= -2147483648.0)
    truncated = SLONG(-2147483647 - 1);
  else
    truncated = SLONG(scaled);
  // 1.0 becomes 0x10000000 + 8 = 0x10000008. Eight is half of 16, so clearing the low 4 bits
  // afterwards rounds to the nearest multiple of 16.
  return ULONG(truncated) + 8u;
}
