#pragma once
// Level sensing: ten entries, each a press action, a release action and an LED whose
// state follows a meter with an on-threshold, an off-threshold and a hold count. The LED
// state comes back to the manager ("level Sensing Soft Switch Manager") as the entry's
// switch state, which it hands to the entry's press and release controls.
//
// Manager methods (i = entry 0-9):
//   4096 + i press setting   4106 + i release setting   4116 + i LED setting
//   (soft-control settings in message form; an equal setting changes nothing)
//   4126 + i switch state (UBYTE)
//   10 status   11 status to the requester   14 status, entries with their filter set kept
//   status: version 1, per entry its press and release setting, then the ten LED settings
// Stored: 9146, ten press, ten release, ten LED records of 80 bytes, 13675.
#include "ControllerLayout.h"
#include "NetObject.h"
#include "ParameterObject.h"
#include "ProcessingBlocks/LevelSensingSoftLED.h"
#include "SoftControls/SoftSwitchControl.h"
#include "SoftControls/UnitSoftControlSetting.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cStatusCodec;

class cLevelSensingSoftSwitches : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "level Sensing Soft Switch Manager"
  static constexpr int ENTRIES = sLevelSensingRows::ENTRIES;
  static constexpr int SETTINGS = 3 * ENTRIES;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sLevelSensingRows::NUMBER_OF_PARAMETERS;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_PRESS = sLevelSensingRows::METHOD_PRESS,
    METHOD_RELEASE = sLevelSensingRows::METHOD_RELEASE,
    METHOD_LED = sLevelSensingRows::METHOD_LED,
    METHOD_STATE = sLevelSensingRows::METHOD_STATE,
  };
  enum eKind { KIND_SETTING, KIND_STATE };
  static constexpr UWORD START_SENTINEL = 9146;
  static constexpr UWORD END_SENTINEL = 13675;
  static constexpr UBYTE STATUS_VERSION = 1;

  cLevelSensingSoftSwitches(const char* name, cNonVolatileStorageManager& storage,
                            cMixerConfigurationBase& configuration);

  // After a configuration or stereo change: every control and LED made afresh.
  void NewMixerConfiguration();
  // The entries' recall filters (copied); until the first call every entry is kept.
  void SetPresetFilters(const bool* flags);
  const bool* GetPresetFilters() const { return mPresetFilters; }

  const cUnitSoftControlSetting& GetPressSetting(int entry) const { return mSettings[entry]; }
  const cUnitSoftControlSetting& GetReleaseSetting(int entry) const { return mSettings[ENTRIES + entry]; }
  const cUnitSoftControlSetting& GetLEDSetting(int entry) const { return mSettings[2 * ENTRIES + entry]; }
  cSoftSwitchControl* GetPressControl(int entry) const { return mSwitches[entry].get(); }
  cSoftSwitchControl* GetReleaseControl(int entry) const { return mSwitches[ENTRIES + entry].get(); }
  cSoftLEDControl* GetLED(int entry) const { return mLEDs[entry].get(); }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  bool SixtyFourInputs() const;
  void LoadStored(bool sentinelsCorrect);
  // Stores setting index (press 0-9, release 10-19, LED 20-29) and makes its object afresh.
  void Apply(int index, const cSoftControlSetting& setting);
  void Create(int index);
  void SetStatus(const cVIDurMessage& message, bool forced);

  cMixerConfigurationBase& mConfiguration;
  UBYTE* mStored;
  cUnitSoftControlSetting mSettings[SETTINGS];
  tOwned<cSoftSwitchControl> mSwitches[2 * ENTRIES];
  tOwned<cSoftLEDControl> mLEDs[ENTRIES];
  bool mPresetFilters[ENTRIES];
  // The state last handed to each entry's controls.
  bool mHandedState[ENTRIES];
};
