/*
 * Turns the limits into an integer row and marks it as a signed two-byte value before the base
 * handle is constructed.
 */
#include "ParamHubSWORDDriver.h"

#include "ParamHub.h"

cParamHubSWORDDriver::cParamHubSWORDDriver(cParamHub* hub, int index, SWORD min, SWORD max)
    : cIntegerHandle(hub, hub, index, [&] {
        sHandleRow row = sHandleRow::Integer(PARAMETER_BASE + index, min, max);
        row.mSigned = true;
        row.mElementBytes = 2;
        return row;
      }()) {}
