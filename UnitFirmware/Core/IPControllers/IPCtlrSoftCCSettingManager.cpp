#include "IPControllers/IPCtlrSoftCCSettingManager.h"

cIPCtlrSoftCCSettingManager::cIPCtlrSoftCCSettingManager(const char* name,
                                                         const cIPCtlrContinuousControllerSetting& setting,
                                                         bool secondRow)
    : cNetObject(name, NUMBER_OF_PARAMETERS), mSetting(setting), mSecondRow(secondRow) {}

void cIPCtlrSoftCCSettingManager::NewSetting(const cIPCtlrContinuousControllerSetting& setting,
                                             cMixerConfigurationBase&) {
  mSetting = setting;
}
