#pragma once
// "MIDI Soft Control Manager": 20 soft controls that MIDI peers press, each made by the
// soft-control factory from its setting. The settings live in battery-backed storage;
// parameter n (4096 + n) carries setting n, the status carries all 20.
#include "NetObject.h"
#include "SoftControls/UnitSoftControlSetting.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cSoftSwitchControl;
class cStatusCodec;

class cMIDISoftControlManager : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "MIDI Soft Control Manager"
  static constexpr int NUMBER_OF_CONTROLS = 20;
  static constexpr UWORD SENTINEL_BEGINNING = 5034;
  static constexpr UWORD SENTINEL_END = 5195;
  static constexpr UBYTE CURRENT_VERSION = 1;
  static constexpr UBYTE VERSION_1 = 1;
  static constexpr VX_NET_DATA_SCALE FIRST_SETTING = 4096;

  cMIDISoftControlManager(const char* name, cNonVolatileStorageManager& storage,
                          cMixerConfigurationBase& configuration);
  ~cMIDISoftControlManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // A MIDI peer pressed soft control n (0-19): it is pressed and released at once.
  void MIDISoftControlRxed(UBYTE n);
  void NewMixerConfiguration();
  void NewSoftSwitchPressSetting(UBYTE n, const cUnitSoftControlSetting& setting);

  const cUnitSoftControlSetting& GetSetting(int n) const { return mSettings[n]; }
  cSoftSwitchControl* GetSoftControl(int n) const { return mSoftControls[n].get(); }

private:
  struct sStatus {
    UBYTE mVersion;
    cSoftControlSetting mSettings[NUMBER_OF_CONTROLS];
  };
  static void Layout(cStatusCodec& codec, sStatus& status, bool sixtyFourInputs);

  void LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage);
  void CreateSoftSwitches();
  void CreateSoftSwitch(int n);
  void StoreSetting(int n);
  void SwitchPressSettingFromMessage(cVIDurMessage& message);
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool SixtyFourInputs() const;

  cMixerConfigurationBase& mConfiguration;
  UBYTE* mStartSentinel;
  UBYTE* mRecords;
  UBYTE* mEndSentinel;
  cUnitSoftControlSetting mSettings[NUMBER_OF_CONTROLS];
  tOwned<cSoftSwitchControl> mSoftControls[NUMBER_OF_CONTROLS];
};
