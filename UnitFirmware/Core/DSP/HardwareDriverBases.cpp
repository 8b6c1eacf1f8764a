/*
 * Fallbacks for board drivers that do not override them; the deferred read only traces and leaves
 * the buffer unchanged.
 */
#include "HardwareDriverBases.h"

#include "Trace.h"

void cSPIMasterBase::SPIDeferredRead(sSPIConfig&, UBYTE*, ULONG) {
  ERR_TRACE("SPIDeferredRead not available on this platform");
}

void cHWGPIODriverBase::SetupGPODefaultStates() {
  SetGPOState(HW_GPIO_1, false);
  SetGPOState(HW_GPIO_0, false);
  SetGPOState(HW_GPIO_2, true);
  SetGPOState(HW_GPIO_4, true);
  SetGPOState(HW_GPIO_3, true);
}
