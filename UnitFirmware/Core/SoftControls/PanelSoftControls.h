#pragma once
// The soft controls that draw on a front panel's screen: levels, zone and room source
// selection and scene selection. Their classes belong to the family whose unit has a
// front panel; its unit object registers a provider for as long as it lives, and the
// soft-control factory makes these controls through the provider registered then (the
// level controls only for the panel's own keys, the others for any owner).
#include "NetObject.h"
#include "SoftControlSetting.h"
#include "VIDurTypes.h"

class cFrontPanel;
class cMixerConfigurationBase;
class cSoftSwitchControl;
class cVeltroSceneHeaderGetter;

class cPanelSoftControls {
public:
  virtual ~cPanelSoftControls() = default;

  // Each makes a control.
  virtual tOwned<cSoftSwitchControl> NewLevelControl(const char* name, bool isPress, ULONG function,
                                                     const cSoftControlSetting::sLevelData& data, cFrontPanel* panel,
                                                     UBYTE panelKeyIndex,
                                                     cMixerConfigurationBase& configuration) const = 0;
  virtual tOwned<cSoftSwitchControl> NewSourceSelectControl(const char* name, bool isPress, ULONG function,
                                                            const cSoftControlSetting::sZoneControlSourceData& data,
                                                            cFrontPanel* panel, bool stereo) const = 0;
  virtual tOwned<cSoftSwitchControl> NewSceneSelectSwitch(const char* name, bool isPress, UWORD firstScene,
                                                          UWORD lastScene, cFrontPanel* panel,
                                                          cVeltroSceneHeaderGetter* sceneNames) const = 0;

  // The provider registered last and still alive; null when there is none.
  static const cPanelSoftControls* Current();

  // Makes a provider current while it lives; the one before it comes back afterwards.
  class cRegistration {
  public:
    explicit cRegistration(const cPanelSoftControls& provider);
    ~cRegistration();
    cRegistration(const cRegistration&) = delete;
    cRegistration& operator=(const cRegistration&) = delete;

  private:
    const cPanelSoftControls* mPrevious;
  };
};
