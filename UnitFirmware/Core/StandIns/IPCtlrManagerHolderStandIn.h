#pragma once
// "IP Controller Holder" as far as the audio core uses it: told of configuration changes
// and handed the controllers' recall filters.
#include "UnitSceneSafesOrRecallFilter.h"
#include "NetObject.h"
#include "UnitType.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cIPCtlrManagerHolderBaseStandIn : public cNetObject {
public:
  static const char* const OBJECT_NAME;
  static const int GPIO_CONTROLLERS = 8;

  cIPCtlrManagerHolderBaseStandIn(const char* name, cNonVolatileStorageManager& storage,
                                  cMixerConfigurationBase& configuration, eZMXUnitType unitType);

  void NewMixerConfiguration() { ++mConfigurationChanges; }
  void SetRecallFilters(const sIPControllersSceneSafeRecallFilter& filter);
  void SetRecallFilters(UBYTE gpio, const sGPIOControllerSceneSafeRecallFilter& filter);

  eZMXUnitType GetUnitType() const { return mUnitType; }
  int GetConfigurationChanges() const { return mConfigurationChanges; }
  int GetRecallFilterCalls() const { return mRecallFilterCalls; }
  int GetGPIORecallFilterCalls() const { return mGPIORecallFilterCalls; }
  const sIPControllersSceneSafeRecallFilter& GetRecallFilter() const { return mFilter; }

private:
  eZMXUnitType mUnitType;
  int mConfigurationChanges = 0;
  int mRecallFilterCalls = 0;
  int mGPIORecallFilterCalls = 0;
  sIPControllersSceneSafeRecallFilter mFilter;
  sGPIOControllerSceneSafeRecallFilter mGPIOFilters[GPIO_CONTROLLERS];
};
