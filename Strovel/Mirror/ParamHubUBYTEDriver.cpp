#include "ParamHubUBYTEDriver.h"

#include "ParamHub.h"

cParamHubUBYTEDriver::cParamHubUBYTEDriver(cParamHub* hub, int index)
    : cIntegerHandle(hub, hub, index, sHandleRow::Integer(PARAMETER_BASE + index, 0, 255)) {}
