#pragma once
// The unit side of a soft-control setting: the same record, turned into a live soft
// switch or soft LED once its channels are checked against the mixer configuration.
#include "NetObject.h"
#include "SoftControlSetting.h"

class cFrontPanel;
class cMixerConfigurationBase;
class cSoftLEDControl;
class cSoftSwitchControl;
class cVeltroSceneHeaderGetter;

class cUnitSoftControlSetting : public cSoftControlSetting {
public:
  static constexpr UBYTE NO_PANEL_KEY = 255;
  static constexpr UBYTE MAX_GROUPS = 32;
  static constexpr UBYTE MAX_ROOMS = 16;

  cUnitSoftControlSetting() = default;
  cUnitSoftControlSetting(const cSoftControlSetting& setting) : cSoftControlSetting(setting) {}

  // True when the channels of this setting's function exist in configuration and are not
  // the right-hand side of a stereo pair.
  bool ValidateSoftControl(const cMixerConfigurationBase& configuration, UBYTE first, UBYTE second) const;

  // The switch of this setting or null.
  tOwned<cSoftSwitchControl> CreateSoftControl(const char* name, bool isPress, const char* ownerPath,
                                               cMixerConfigurationBase& configuration, cFrontPanel* panel,
                                               cVeltroSceneHeaderGetter* sceneNames, UBYTE panelKeyIndex) const;
  // The LED of this setting or null.
  tOwned<cSoftLEDControl> CreateSoftLED(const char* name, const char* switchName, const char* outputPath,
                                        UWORD outputMethod, cMixerConfigurationBase& configuration) const;
};

static_assert(sizeof(cUnitSoftControlSetting) == cSoftControlSetting::RECORD_SIZE, "a setting and nothing else");
