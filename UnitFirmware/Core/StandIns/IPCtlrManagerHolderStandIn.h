/*
 * Holds the unit type and the latest recall filters and hands them back through getters, while a
 * configuration change has no effect. Each filter is replaced as a whole, and the getters return
 * references into the object, so a later set shows through them.
 */
#pragma once
// "IP Controller Holder" as far as the audio core uses it: told of configuration changes
// and handed the controllers' recall filters.
#include "UnitSceneSafesOrRecallFilter.h"
#include "NetObject.h"
#include "StandIns/NoStatusStandIn.h"
#include "UnitType.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cIPCtlrManagerHolderBaseStandIn : public cNoStatusStandIn {
public:
  static const char* const OBJECT_NAME;
  static const int GPIO_CONTROLLERS = 8;

  cIPCtlrManagerHolderBaseStandIn(const char* name, cNonVolatileStorageManager& storage,
                                  cMixerConfigurationBase& configuration, eZMXUnitType unitType);

  void NewMixerConfiguration() {}
  void SetRecallFilters(const sIPControllersSceneSafeRecallFilter& filter);
  void SetRecallFilters(UBYTE gpio, const sGPIOControllerSceneSafeRecallFilter& filter);

  eZMXUnitType GetUnitType() const { return mUnitType; }
  const sIPControllersSceneSafeRecallFilter& GetRecallFilter() const { return mFilter; }
  // An index above 7 reads entry 0, so the returned reference is valid for every argument.
  const sGPIOControllerSceneSafeRecallFilter& GetGPIORecallFilter(UBYTE gpio) const {
    return mGPIOFilters[gpio < GPIO_CONTROLLERS ? gpio : 0];
  }

private:
  eZMXUnitType mUnitType;
  sIPControllersSceneSafeRecallFilter mFilter;
  sGPIOControllerSceneSafeRecallFilter mGPIOFilters[GPIO_CONTROLLERS];
};
