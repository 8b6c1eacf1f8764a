/*
 * Passes the byte limits on as an integer row at PARAMETER_BASE plus index.
 */
#include "ParamHubUBYTEDriver.h"

#include "ParamHub.h"

cParamHubUBYTEDriver::cParamHubUBYTEDriver(cParamHub* hub, int index, UBYTE min, UBYTE max)
    : cIntegerHandle(hub, hub, index, sHandleRow::Integer(PARAMETER_BASE + index, min, max)) {}
