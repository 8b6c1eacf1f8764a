/*
 * Reserves five two-byte cells for the repeater's ballistics: attack, decay and hold between two
 * sentinels.
 */
#include "UnitMeteringRepeater.h"

#include "NonVolatileStorage.h"

const char* const cUnitMeteringRepeater::OBJECT_NAME = "Metering Repeater";

cUnitMeteringRepeater::cUnitMeteringRepeater(const char* name, const char* prefix, cNonVolatileStorageManager& storage,
                                             UBYTE inputs, UBYTE mixes)
    : cMeteringRepeaterBase(name, false, prefix, inputs, mixes) {
  UBYTE* start = storage.AllocateBBSRAM(2);
  UBYTE* attack = storage.AllocateBBSRAM(2);
  UBYTE* decay = storage.AllocateBBSRAM(2);
  UBYTE* hold = storage.AllocateBBSRAM(2);
  UBYTE* end = storage.AllocateBBSRAM(2);
  // The cells are handed over before the load, whose callback may set default ballistics on this
  // object.
  SetBallisticsStorage(attack, decay, hold);
  storage.LoadSentinelBlock(start, START_SENTINEL, end, END_SENTINEL, GetName(), [this] { SetDefaultBallistics(); });
}
