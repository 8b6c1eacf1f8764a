/*
 * Builds a continuous row from the limits and zero flags, then adjusts it before the base handle
 * is constructed.
 */
#include "ParamHubCCDriver.h"

#include "ParamHub.h"

cParamHubCCDriver::cParamHubCCDriver(cParamHub* hub, int index, UWORD min, UWORD max, bool zeroAtMin,
                                     bool zeroInfAtMax)
    : cContinuousHandle(hub, hub, index, [&] {
        sHandleRow row = sHandleRow::Continuous(PARAMETER_BASE + index, min, max, zeroAtMin, -1, 0, zeroInfAtMax);
        // The row's default becomes 0 even when min is higher.
        row.mDefault = 0;
        return row;
      }()) {}
