/*
 * Builds a string row at PARAMETER_BASE plus index for the base handle.
 */
#include "ParamHubStringDriver.h"

#include "ParamHub.h"

cParamHubStringDriver::cParamHubStringDriver(cParamHub* hub, int index)
    : cStringHandle(hub, hub, index, sHandleRow::String(PARAMETER_BASE + index)) {}
