#include "IPCtlrManagerHolder.h"

#include "Syscall.h"

const char* const cIPCtlrManagerHolderBase::OBJECT_NAME = "IP Controller Holder";

cIPCtlrManagerHolderBase::cIPCtlrManagerHolderBase(const char* name, cNonVolatileStorageManager&,
                                                   cMixerConfigurationBase&, eZMXUnitType unitType)
    : cNetObject(name, 0), mUnitType(unitType) {}

cIPCtlrManagerHolderBase::~cIPCtlrManagerHolderBase() {
  cSyscallLocker lock;
  Unregister();
}

void cIPCtlrManagerHolderBase::SetRecallFilters(const sIPControllersSceneSafeRecallFilter& filter) {
  ++mRecallFilterCalls;
  mFilter = filter;
}

void cIPCtlrManagerHolderBase::SetRecallFilters(UBYTE gpio, const sGPIOControllerSceneSafeRecallFilter& filter) {
  ++mGPIORecallFilterCalls;
  if (gpio < GPIO_CONTROLLERS) mGPIOFilters[gpio] = filter;
}
