/*
 * Builds the row of a switch at PARAMETER_BASE plus index and leaves all behaviour to the base
 * handle.
 */
#include "ParamHubBoolDriver.h"

#include "ParamHub.h"

cParamHubBoolDriver::cParamHubBoolDriver(cParamHub* hub, int index, bool inverted)
    : cSwitchHandle(hub, hub, index, sHandleRow::Switch(PARAMETER_BASE + index, inverted)) {}
