#pragma once
// One GPIO box slot: 8 inputs used as keys (a press and a release setting each) and 8
// outputs used as key LEDs, turned into soft controls; linked to the box's soft switch
// and soft LED objects once the handshake is complete. Settings persist and travel in
// scenes; the static-on parameters turn an output into a lit or dark static LED.
//
// Threads: the syscall thread.
#include "ControllerLayout.h"
#include "IPCtlrManagerBase.h"
#include "SoftControls/SoftKeyBank.h"
#include "UnitSceneSafesOrRecallFilter.h"

class cSoftLEDControl;
class cSoftSwitchControl;

class cGPIOUnitManager : public cIPCtlrManagerBase {
public:
  enum {
    IO = sGPIOBoxManagerRows::IO,
    SETTINGS = tSoftKeyBank<IO>::SETTINGS,
    STATUS_VERSION = 1,
    NUMBER_OF_PARAMETERS = sGPIOBoxManagerRows::NUMBER_OF_PARAMETERS
  };
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_INPUT_STATES = sGPIOBoxManagerRows::PARAMETER_INPUT_STATES,
    PARAMETER_OUTPUT_STATES = sGPIOBoxManagerRows::PARAMETER_OUTPUT_STATES,
    PARAMETER_PRESS_SETTINGS = sGPIOBoxManagerRows::PARAMETER_PRESS_SETTINGS,
    PARAMETER_RELEASE_SETTINGS = sGPIOBoxManagerRows::PARAMETER_RELEASE_SETTINGS,
    PARAMETER_OUTPUT_SETTINGS = sGPIOBoxManagerRows::PARAMETER_OUTPUT_SETTINGS,
    PARAMETER_STATIC_ON = sGPIOBoxManagerRows::PARAMETER_STATIC_ON,
  };

  // Version 1, then press and release of each input, then the outputs.
  using sStatus = tSoftKeyBank<IO>::sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status) { tSoftKeyBank<IO>::Layout(codec, status); }

  cGPIOUnitManager(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type, UBYTE index,
                   cNonVolatileStorageManager& storage, VX_NET_DATA_SCALE numberOfParameters,
                   cMixerConfigurationBase& configuration, UWORD countdown);

  void NewMixerConfiguration() override { mKeys.CreateSoftControls(); }
  void SetRecallFilters(const sGPIOControllerSceneSafeRecallFilter& filter) { mFilter = filter; }

  void NewSoftSwitchPressSetting(UBYTE input, const cSoftControlSetting& setting) {
    mKeys.NewPressSetting(input, setting);
  }
  void NewSoftSwitchReleaseSetting(UBYTE input, const cSoftControlSetting& setting) {
    mKeys.NewReleaseSetting(input, setting);
  }
  void NewSoftLEDSetting(UBYTE output, const cSoftControlSetting& setting) { mKeys.NewLEDSetting(output, setting); }
  bool IsStaticOnLED(UBYTE output) const { return mKeys.IsStaticOnLED(output); }

  const cUnitSoftControlSetting& GetPressSetting(UBYTE input) const { return mKeys.PressSetting(input); }
  const cUnitSoftControlSetting& GetReleaseSetting(UBYTE input) const { return mKeys.ReleaseSetting(input); }
  const cUnitSoftControlSetting& GetOutputSetting(UBYTE output) const { return mKeys.OutputSetting(output); }
  cSoftSwitchControl* GetPressObject(UBYTE input) const { return mKeys.PressObject(input); }
  cSoftSwitchControl* GetReleaseObject(UBYTE input) const { return mKeys.ReleaseObject(input); }
  cSoftLEDControl* GetLEDObject(UBYTE output) const { return mKeys.LEDObject(output); }
  const char* GetLabel() const { return mKeys.Label(); }

protected:
  void CreateAssignments() override;
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override {
    mKeys.SetStatus(message, !recall, mFilter.mInputs, mFilter.mOutputs);
  }
  void GetStoredStatus(const cVIDurMessage& request) override { mKeys.GetStatus(request); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void Link(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
            VX_NET_DATA_SCALE destinationMethod);

  tSoftKeyBank<IO> mKeys;
  sGPIOControllerSceneSafeRecallFilter mFilter;
};
