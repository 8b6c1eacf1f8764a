#pragma once
// A mixer whose zone crosspoints take the ducker's depth: "Multi Priority Ducker" has it
// recompute a zone's crosspoints when the zone's ducking changes. The mixer and the mix
// mixer implement it.
#include "VIDurTypes.h"

class cDuckedMixer {
public:
  virtual void CalculateZoneXpointGains(UBYTE zone) = 0;

protected:
  ~cDuckedMixer() = default;
};
