/*
 * Builds the named object with no parameters and stores the recall filters handed to it, one for
 * the IP controllers and one for each GPIO controller.
 */
#include "IPCtlrManagerHolderStandIn.h"

#include "Syscall.h"

const char* const cIPCtlrManagerHolderBaseStandIn::OBJECT_NAME = "IP Controller Holder";

cIPCtlrManagerHolderBaseStandIn::cIPCtlrManagerHolderBaseStandIn(const char* name, cNonVolatileStorageManager&,
                                                                 cMixerConfigurationBase&, eZMXUnitType unitType)
    : cNoStatusStandIn(name, 0), mUnitType(unitType) {}

void cIPCtlrManagerHolderBaseStandIn::SetRecallFilters(const sIPControllersSceneSafeRecallFilter& filter) {
  mFilter = filter;
}

void cIPCtlrManagerHolderBaseStandIn::SetRecallFilters(UBYTE gpio, const sGPIOControllerSceneSafeRecallFilter& filter) {
  // An index of 8 or more is dropped without a report.
  if (gpio < GPIO_CONTROLLERS) mGPIOFilters[gpio] = filter;
}
