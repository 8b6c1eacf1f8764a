/*
 * Turns one controller delta into a move in stages: a fraction of the range taken from the delta's
 * size, a step count, then a new value kept within the limits. The caller passes the count and
 * direction from Steps on to Move. The only state between deltas is remainder, which the caller
 * keeps.
 */
#include "ControllerDeltaSteps.h"

#include <algorithm>
#include <cstdlib>

namespace nControllerDelta {

double AccelerationFraction(int d) {
  if (d <= 3) return 0.0001;
  if (d == 4) return 0.00033;
  if (d == 5) return 0.001;
  if (d == 6) return 0.0033;
  if (d == 7) return 0.01;
  if (d == 8) return 0.02;
  if (d <= 10) return 0.04;
  if (d <= 12) return 0.06;
  if (d <= 26) return 0.06 + 0.007 * (d - 12);
  return 0.06 + 0.007 * ((d - 12) % 256) + 0.01 * ((d - 26) % 256);
}

bool Steps(int range, SWORD delta, SWORD& remainder, int& steps, bool& up, int fineRange, int maximumDivisor) {
  steps = 0;
  up = delta > 0;
  if (range <= 0) return false;
  if (range < fineRange) {
    // A range of 50 gives a divisor of 2, so a delta of 3 makes 1 step and leaves 1 for the next
    // delta.
    const int divisor = std::max(1, std::min(fineRange / range, maximumDivisor));
    const int accumulated = int(remainder) + delta;
    if (accumulated >= divisor) {
      steps = accumulated / divisor;
      remainder = SWORD(accumulated % divisor);
      // The direction comes from the sum, because a remainder left from a larger divisor can
      // outweigh the delta.
      up = true;
    } else if (accumulated <= -divisor) {
      steps = -accumulated / divisor;
      remainder = SWORD(-(-accumulated % divisor));
      up = false;
    } else {
      remainder = SWORD(accumulated);
      return false;
    }
    return true;
  }
  const int size = std::abs(int(delta));
  if (size <= 2) {
    steps = size;
  } else {
    // The first term gives at least one unit per delta unit. Over a range of 65535, a delta of 3
    // gives 6.55 and is rounded to 7.
    const double fraction = std::max(double(size) / range, AccelerationFraction(size));
    steps = int(fraction * range + 0.5);
  }
  return true;
}

int Move(int current, int steps, bool up, int minimum, int maximum, bool& twice) {
  // Only the limit in the direction of travel is applied.
  const int moved = up ? std::min(maximum, current + steps) : std::max(minimum, current - steps);
  twice = moved == current && current != (up ? maximum : minimum);
  return twice ? (up ? current + 1 : current - 1) : moved;
}

}  // namespace nControllerDelta
