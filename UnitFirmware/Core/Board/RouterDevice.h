#pragma once
// The router's three RAM windows, as a board hands them to its channel-mapper driver:
// the destination sequence (one word per map position), the channel map (one word per
// map position) and the coefficient table.
//
// Map word: see cZynqChannelMapperDriver::MapWord. Coefficients are S4.27 (1.0 = 2^27).
#include "VIDurTypes.h"

class cRouterDevice {
public:
  virtual ~cRouterDevice() = default;
  virtual void WriteSequenceWord(UWORD position, UWORD word) = 0;
  virtual void WriteMapWord(UWORD position, ULONG word) = 0;
  virtual void WriteCoefficient(UWORD index, ULONG coefficient) = 0;
};
