#pragma once
// One rotary or fader of a wall controller ("%s Continuous Controller Manager %02d"). This
// form only keeps the controller's setting of the current layer: it links nothing, is never
// overridden or pushed, and takes controller movement, pushes and redraws without acting.
#include "IPCtlrContinuousControllerSetting.h"
#include "NetObject.h"

class cMixerConfigurationBase;

class cIPCtlrSoftCCSettingManager : public cNetObject {
public:
  enum { NUMBER_OF_PARAMETERS = 85 };

  cIPCtlrSoftCCSettingManager(const char* name, const cIPCtlrContinuousControllerSetting& setting,
                              bool secondRow);

  void NewSetting(const cIPCtlrContinuousControllerSetting& setting, cMixerConfigurationBase& configuration);
  void ContinuousControllerValueChanged(UWORD value) { (void)value; }
  void RotarySwitchStateChanged(bool pressed, bool fromUnit) {
    (void)pressed;
    (void)fromUnit;
  }
  void RefreshLCDScreen() {}

  const cIPCtlrContinuousControllerSetting& GetSetting() const { return mSetting; }
  bool IsOverridden() const { return false; }
  bool IsConfigured() const { return false; }
  bool GetRotarySwitchState() const { return false; }
  bool GetChannelMute() const { return false; }
  bool IsSecondRow() const { return mSecondRow; }

private:
  cIPCtlrContinuousControllerSetting mSetting;
  bool mSecondRow;
};
