#pragma once
// Pan and balance gains by position 0..74 (37 = centre).
#include "Conversions.h"
#include "VIDurTypes.h"

class cPanLookup {
public:
  static constexpr UBYTE NUMBER_OF_POSITIONS = 75;
  static constexpr UBYTE CENTRE = 37;
  static const GAIN PanTable[NUMBER_OF_POSITIONS];
  static const GAIN BalanceTable[NUMBER_OF_POSITIONS];

  // left = table[position], right = table[74 - position]; a position above 74 changes
  // nothing and is traced.
  void GetPanGains(GAIN& left, GAIN& right, UBYTE position) const;
  void GetBalanceGains(GAIN& left, GAIN& right, UBYTE position) const;
};
