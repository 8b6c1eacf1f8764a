#pragma once
// "GPIO Manager": the unit's two inputs as keys (a press and a release setting each) and
// its two outputs as LEDs (one setting each), kept in battery-backed storage, turned into
// soft controls and carried in scenes. "GPI 01"/"GPI 02" reach 4096/4097; 4098/4099 reach
// "GPO 01"/"GPO 02". Static-on parameters turn an output into a lit or dark static LED.
//
// Threads: the syscall thread.
#include "ControllerLayout.h"
#include "ParameterObject.h"
#include "SoftControls/SoftKeyBank.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cSoftLEDControl;
class cSoftSwitchControl;

class cGPIOManager : public cParameterObject {
public:
  enum {
    IO = sGPIOManagerRows::IO,
    SETTINGS = tSoftKeyBank<IO>::SETTINGS,
    STATUS_VERSION = 1,
    NUMBER_OF_PARAMETERS = sGPIOManagerRows::NUMBER_OF_PARAMETERS
  };
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_INPUT_STATES = sGPIOManagerRows::PARAMETER_INPUT_STATES,
    PARAMETER_OUTPUT_STATES = sGPIOManagerRows::PARAMETER_OUTPUT_STATES,
    PARAMETER_PRESS_SETTINGS = sGPIOManagerRows::PARAMETER_PRESS_SETTINGS,
    PARAMETER_RELEASE_SETTINGS = sGPIOManagerRows::PARAMETER_RELEASE_SETTINGS,
    PARAMETER_OUTPUT_SETTINGS = sGPIOManagerRows::PARAMETER_OUTPUT_SETTINGS,
    PARAMETER_STATIC_ON = sGPIOManagerRows::PARAMETER_STATIC_ON,
  };
  static constexpr UWORD START_SENTINEL = 5034;
  static constexpr UWORD END_SENTINEL = 5195;

  // Version 1, then press 1, release 1, press 2, release 2, LED 1, LED 2.
  using sStatus = tSoftKeyBank<IO>::sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status) { tSoftKeyBank<IO>::Layout(codec, status); }

  cGPIOManager(const char* name, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration);

  // Safes of each input (both its settings) and each output; true: a recall that is not
  // forced leaves it.
  void SetSceneFilters(const bool* inputSafes, const bool* outputSafes);
  // Re-creates every soft control.
  void NewMixerConfiguration() { mKeys.CreateSoftControls(); }
  bool IsStaticOnLED(UBYTE output) const { return mKeys.IsStaticOnLED(output); }

  const cUnitSoftControlSetting& GetPressSetting(UBYTE input) const { return mKeys.PressSetting(input); }
  const cUnitSoftControlSetting& GetReleaseSetting(UBYTE input) const { return mKeys.ReleaseSetting(input); }
  const cUnitSoftControlSetting& GetLEDSetting(UBYTE output) const { return mKeys.OutputSetting(output); }
  cSoftSwitchControl* GetPressObject(UBYTE input) const { return mKeys.PressObject(input); }
  cSoftSwitchControl* GetReleaseObject(UBYTE input) const { return mKeys.ReleaseObject(input); }
  cSoftLEDControl* GetLEDObject(UBYTE output) const { return mKeys.LEDObject(output); }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override {
    mKeys.SetStatus(message, !recall, mInputSafes, mOutputSafes);
  }
  void GetStoredStatus(const cVIDurMessage& request) override { mKeys.GetStatus(request); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  tSoftKeyBank<IO> mKeys;
  bool mInputSafes[IO];
  bool mOutputSafes[IO];
};
