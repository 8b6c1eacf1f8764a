#pragma once
// The unit's "Metering Repeater": the shared repeater with its ballistics kept in
// non-volatile storage (sentinels 45395 and 5825).
#include "MeteringRepeaterBase.h"

class cNonVolatileStorageManager;

class cUnitMeteringRepeater : public cMeteringRepeaterBase {
public:
  static const char* const OBJECT_NAME;  // "Metering Repeater"
  static const UWORD START_SENTINEL = 45395;
  static const UWORD END_SENTINEL = 5825;

  cUnitMeteringRepeater(const char* name, const char* prefix, cNonVolatileStorageManager& storage, UBYTE inputs,
                        UBYTE mixes);
};
