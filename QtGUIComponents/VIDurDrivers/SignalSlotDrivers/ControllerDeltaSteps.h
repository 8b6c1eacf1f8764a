#pragma once
// The step computation of a controller delta, shared by every driver that turns deltas
// into value moves: fine mode below a range of 136, the acceleration curve above it.
#include "VIDurTypes.h"

namespace nControllerDelta {

const int FINE_MODE_RANGE = 136;
const int FINE_MODE_MAXIMUM_DIVISOR = 10;

// Fraction of the range one delta of |d| units moves at least, for ranges of 136 or more.
double AccelerationFraction(int d);

// Units to move for delta over range (> 0); remainder carries fine-mode delta units not
// used yet. Returns false when nothing moves; sets up to the direction otherwise.
bool Steps(int range, SWORD delta, SWORD& remainder, int& steps, bool& up,
           int fineRange = FINE_MODE_RANGE, int maximumDivisor = FINE_MODE_MAXIMUM_DIVISOR);

// The value after a move of steps from current within minimum..maximum; a move that would
// not change the value goes one unit further unless current is at the limit.
int Move(int current, int steps, bool up, int minimum, int maximum, bool& twice);

}  // namespace nControllerDelta
