/*
 * Passes the caller's name and parameter count on to the base constructors, adding no state or
 * links of its own.
 */
#include "SoftControlPlaceholders.h"

cPlaceholderSoftSwitch::cPlaceholderSoftSwitch(const char* name, bool isPress, UWORD numberOfParameters)
    : cSoftSwitchControl(name, numberOfParameters, isPress, false) {}

cPlaceholderSoftLED::cPlaceholderSoftLED(const char* name, const char* outputPath, UWORD outputMethod,
                                         UWORD numberOfParameters)
    : cUnusedSoftLED(name, outputPath, outputMethod, numberOfParameters) {}
