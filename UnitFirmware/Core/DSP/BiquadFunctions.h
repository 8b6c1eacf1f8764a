#pragma once
// Second-order section formulas. Every function returns b0, b1, b2 and the two feedback
// coefficients with their sign inverted (c3 = -a1, c4 = -a2), divided by a0 and by the
// scale divisor. Words in coefficient memory are written b2, b1, b0, c4, c3.
#include "VIDurTypes.h"

class cBiquadFunctions {
public:
  cBiquadFunctions() {}

  // Second-order high pass (bilinear, pre-warped corner).
  static void HPF(const double& q, const double& frequency, const double& scale, const double& period,
                  const double& rate, double& b0, double& b1, double& b2, double& c3, double& c4);
  // Second-order low pass.
  static void LPF(const double& q, const double& frequency, const double& scale, const double& period,
                  const double& rate, double& b0, double& b1, double& b2, double& c3, double& c4);

  // Coefficient to word: signed 32-bit truncation of c * multiplier, plus 8 (saturates).
  static ULONG CoefficientToWord(double c, double multiplier = 268435456.0);
};
