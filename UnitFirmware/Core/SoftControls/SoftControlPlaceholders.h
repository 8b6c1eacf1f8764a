#pragma once
// Stand-ins for the soft controls whose classes are not built yet: each registers its
// name with its class's parameter count and links nothing; the LED stays dark.
#include "SoftControlFamily.h"

class cPlaceholderSoftSwitch : public cSoftSwitchControl {
public:
  cPlaceholderSoftSwitch(const char* name, bool isPress, UWORD numberOfParameters = 1);
};

class cPlaceholderSoftLED : public cUnusedSoftLED {
public:
  cPlaceholderSoftLED(const char* name, const char* outputPath, UWORD outputMethod, UWORD numberOfParameters = 2);
};
