#pragma once
// One GPIO box slot: 8 inputs used as keys (a press and a release setting each) and 8
// outputs used as key LEDs, turned into soft controls; linked to the box's soft switch
// and soft LED objects once the handshake is complete. Settings persist and travel in
// scenes; the static-on parameters turn an output into a lit or dark static LED.
//
// Threads: the syscall thread.
#include "IPCtlrManagerBase.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "StatusCodec.h"
#include "UnitSceneSafesOrRecallFilter.h"

class cSoftLEDControl;
class cSoftSwitchControl;

class cGPIOUnitManager : public cIPCtlrManagerBase {
public:
  enum { IO = 8, SETTINGS = 3 * IO, STATUS_VERSION = 1, NUMBER_OF_PARAMETERS = 50 };
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_INPUT_STATES = 4098,
    PARAMETER_OUTPUT_STATES = 4106,
    PARAMETER_PRESS_SETTINGS = 4114,
    PARAMETER_RELEASE_SETTINGS = 4122,
    PARAMETER_OUTPUT_SETTINGS = 4130,
    PARAMETER_STATIC_ON = 4138,
  };

  // Version 1, then press and release of each input, then the outputs.
  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    bool mSixtyFourInputs = false;
    cSoftControlSetting mSettings[SETTINGS];
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  cGPIOUnitManager(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type, UBYTE index,
                   cNonVolatileStorageManager& storage, VX_NET_DATA_SCALE numberOfParameters,
                   cMixerConfigurationBase& configuration, UWORD countdown);
  ~cGPIOUnitManager() override;

  void NewMixerConfiguration() override;
  void SetRecallFilters(const sGPIOControllerSceneSafeRecallFilter& filter) { mFilter = filter; }

  void NewSoftSwitchPressSetting(UBYTE input, const cSoftControlSetting& setting);
  void NewSoftSwitchReleaseSetting(UBYTE input, const cSoftControlSetting& setting);
  void NewSoftLEDSetting(UBYTE output, const cSoftControlSetting& setting);
  bool IsStaticOnLED(UBYTE output) const;

  const cUnitSoftControlSetting& GetPressSetting(UBYTE input) const { return mSettings[input % IO]; }
  const cUnitSoftControlSetting& GetReleaseSetting(UBYTE input) const { return mSettings[IO + input % IO]; }
  const cUnitSoftControlSetting& GetOutputSetting(UBYTE output) const { return mSettings[2 * IO + output % IO]; }
  cSoftSwitchControl* GetPressObject(UBYTE input) const { return mPress[input % IO].get(); }
  cSoftSwitchControl* GetReleaseObject(UBYTE input) const { return mRelease[input % IO].get(); }
  cSoftLEDControl* GetLEDObject(UBYTE output) const { return mLEDs[output % IO].get(); }
  const char* GetLabel() const { return mLabel; }

protected:
  void CreateAssignments() override;
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  enum eRecord { PRESS = 0, RELEASE = IO, OUTPUT = 2 * IO };

  bool LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage);
  void CreateSoftSwitches();
  void CreateSoftLEDs();
  void CreateSoftSwitch(UBYTE input, bool press);
  void CreateSoftLED(UBYTE output);
  // Stores a record that differs; false when it was equal.
  bool StoreSetting(int record, const cSoftControlSetting& setting);
  bool SixtyFourInputs() const;
  void SetStatus(const cVIDurMessage& message, bool force);
  void LEDSettingFromMessage(UBYTE output, const cSoftControlSetting& setting);
  void CCStaticLEDSettingFromMessage(UBYTE output, bool state);
  void Link(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
            VX_NET_DATA_SCALE destinationMethod);

  char mLabel[11];
  tOwned<cSoftSwitchControl> mPress[IO];
  tOwned<cSoftSwitchControl> mRelease[IO];
  tOwned<cSoftLEDControl> mLEDs[IO];
  sGPIOControllerSceneSafeRecallFilter mFilter;
  UBYTE* mRecords;  // 24 stored records: press, release, output
  cUnitSoftControlSetting mSettings[SETTINGS];
};
