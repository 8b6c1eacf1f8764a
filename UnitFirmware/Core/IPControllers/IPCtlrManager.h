#pragma once
// A wall-controller slot (KP6, KP8, KP1, KP4): per layer the settings of every key (press
// and release), key LED and continuous controller, kept in storage; the current layer's
// keys and LEDs as soft controls, one screen image per LCD screen and one setting manager
// per controller, linked to the controller once its handshake is complete. Runs the
// screen brightness, automatic dimming and the identify blink. Clients read and write the
// settings as parameters, as a status (10/11/14) and per layer (256-261 get, 262-267 set).
//
// Threads: the syscall thread.
#include <vector>

#include "IPControllers/IPCtlrManagerBase.h"
#include "IPControllers/IPCtlrManagerLayout.h"
#include "IPControllers/IPCtlrSoftCCSettingManager.h"
#include "IPCtlrContinuousControllerSetting.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "StatusCodec.h"

class cIPCtlrLCDScreenManager;
class cIPCtlrSoftCCSettingManager;
class cSoftLEDControl;
class cSoftSwitchControl;
class cVeltroSceneHeaderGetter;

class cIPCtlrManager : public cIPCtlrManagerBase, public cIPCtlrSoftCCOwner {
public:
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_BRIGHTNESS_KEY = sControllerManagerRows::PARAMETER_BRIGHTNESS_KEY,
    PARAMETER_BRIGHTNESS_VALUE = sControllerManagerRows::PARAMETER_BRIGHTNESS_VALUE,
    PARAMETER_BRIGHTNESS_LEVEL = sControllerManagerRows::PARAMETER_BRIGHTNESS_LEVEL,
    PARAMETER_LAYER = sControllerManagerRows::PARAMETER_LAYER,
    PARAMETER_AUTOMATIC_DIMMING = sControllerManagerRows::PARAMETER_AUTOMATIC_DIMMING,
    PARAMETER_IDENTIFY = sControllerManagerRows::PARAMETER_IDENTIFY,
    PARAMETER_KEY_DISABLED = sControllerManagerRows::PARAMETER_KEY_DISABLED,
  };
  enum : VX_NET_DATA_SCALE { METHOD_GET_LAYER = 256, METHOD_SET_LAYER = 262 };
  enum : int {
    STATUS_VERSION = 3,
    DEFAULT_LEVEL = 9,
    MAX_LEVEL = 10,
    BRIGHTNESS_STEP = 102,
    DIMMED_BRIGHTNESS = 50,
    IDENTIFY_BRIGHT = 918,
    DIMMING_TICKS = 500,
    IDENTIFY_TICKS = 3000,
    IDENTIFY_BLINK_TICKS = 25,
  };
  // Functions of a continuous controller that pair two rows of a column.
  enum : UBYTE { CC_CROSSPOINT_INPUT_SELECT = 10, CC_CROSSPOINT_SELECT_LEVEL = 11 };

  // A status (version, level, dimming, key disabled, then per layer the keys' press and
  // release settings interleaved, the LEDs and the controller settings) or, without the
  // header, one layer.
  struct sStatus {
    bool mHeader = true;
    UBYTE mVersion = STATUS_VERSION;
    UWORD mLevel = 0;
    UBYTE mAutomaticDimming = 0;
    UBYTE mKeyDisabled = 0;
    int mLayers = 0;
    int mKeys = 0;
    int mLEDs = 0;
    int mContinuous = 0;
    bool mSixtyFourInputs = false;
    std::vector<cSoftControlSetting> mSwitches;  // layer × keys × 2
    std::vector<cSoftControlSetting> mLEDSettings;  // layer × LEDs
    std::vector<cIPCtlrContinuousControllerSetting> mControllers;  // layer × controllers
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  cIPCtlrManager(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type, UBYTE index,
                 cNonVolatileStorageManager& storage, VX_NET_DATA_SCALE numberOfParameters,
                 cMixerConfigurationBase& configuration, UWORD countdown, cVeltroSceneHeaderGetter* sceneHeaders);
  ~cIPCtlrManager() override;

  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  void NewMixerConfiguration() override;
  void NewSceneHeader(UWORD scene) override;
  void SetRecallFilter(bool safe) { mRecallFilter = safe; }

  void NewSoftSwitchPressSetting(int layer, int key, const cSoftControlSetting& setting);
  void NewSoftSwitchReleaseSetting(int layer, int key, const cSoftControlSetting& setting);
  void NewSoftLEDSetting(int layer, int led, const cSoftControlSetting& setting);
  void NewContinuousControllerSetting(int layer, int controller, const cIPCtlrContinuousControllerSetting& setting);

  // Used by the controller setting managers.
  void SetContinuousControllerValue(int controller, UWORD value) override;
  void SetContinuousControllerRange(int controller, UWORD minimum, UWORD maximum, bool flag) override;
  void SetContinuousControllerLatching(int pushSwitch, bool latching);
  void SetCCSwitchState(int pushSwitch, bool pressed) override;
  void ShowWidgets(int column) override;

  const nIPCtlrLayout::sDimensions& GetDimensions() const override { return mDimensions; }
  eIPControllerManagerType GetManagerType() const override { return cIPCtlrManagerBase::GetManagerType(); }
  const char* GetLabel() const { return mLabel; }
  UBYTE GetCurrentLayer() const override { return mCurrentLayer; }
  UBYTE GetBrightnessLevel() const { return *mLevel; }
  UWORD GetBrightnessValue() const { return mBrightnessValue; }
  bool IsAutomaticDimming() const { return *mAutomaticDimming != 0; }
  bool IsKeyDisabled() const { return *mKeyDisabled != 0; }
  bool IsDimmed() const { return mDimmed; }
  bool IsIdentifying() const { return mIdentify; }
  UWORD GetDimmingCounter() const { return mDimmingCounter; }
  bool GetLatchingState(int pushSwitch) const;
  const cUnitSoftControlSetting& GetPressSetting(int layer, int key) const;
  const cUnitSoftControlSetting& GetReleaseSetting(int layer, int key) const;
  const cUnitSoftControlSetting& GetLEDSetting(int layer, int led) const;
  const cIPCtlrContinuousControllerSetting& GetControllerSetting(int layer, int controller) const override;
  cSoftSwitchControl* GetPressObject(int key) const;
  cSoftSwitchControl* GetReleaseObject(int key) const;
  cSoftLEDControl* GetLEDObject(int led) const;
  cIPCtlrLCDScreenManager* GetScreen(int screen) const;
  cIPCtlrSoftCCSettingManager* GetSettingManager(int controller) const;
  // Controller n + half, or n - half; null without push switches or outside the row.
  cIPCtlrSoftCCSettingManager* GetShiftedControl(int controller) const override;
  cIPCtlrSoftCCSettingManager* GetNonShiftedControl(int controller) const override;

protected:
  void CreateAssignments() override;
  bool HandleMethod(cVIDurMessage& message) override;
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool IsRecallSafe() const override { return mRecallFilter; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  bool LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage);
  void CreateSubObjects();
  void CreateSoftSwitches();
  void CreateSoftLEDs();
  void CreateSoftSwitch(int key, bool press);
  void CreateSoftLED(int led);
  void SetupScreen(int n);

  // Record indices in the stored tables.
  int SwitchRecord(int layer, int key, bool press) const { return (layer * mDimensions.mKeys + key) * 2 + (press ? 0 : 1); }
  int LEDRecord(int layer, int led) const { return layer * mDimensions.mLEDs + led; }
  int ControllerRecord(int layer, int controller) const { return layer * mDimensions.mContinuous + controller; }
  UBYTE* SwitchStorage(int layer, int key, bool press) const;
  UBYTE* LEDStorage(int layer, int led) const;
  UBYTE* ControllerStorage(int layer, int controller) const;
  bool StoreSwitch(int layer, int key, bool press, const cSoftControlSetting& setting);
  bool StoreLED(int layer, int led, const cSoftControlSetting& setting);
  void StoreController(int layer, int controller, const cIPCtlrContinuousControllerSetting& setting);
  VX_NET_DATA_SCALE Method(nIPCtlrLayout::eBlock block, int layer, int item) const;
  bool SixtyFourInputs() const;
  int Half() const { return mDimensions.mContinuous / 2; }
  bool IsSecondRow(int controller) const { return controller >= Half(); }
  // A controller's setting manager resets its value and range and takes the setting of
  // the current layer.
  void RenewController(int controller);

  void GetLayerStatus(const cVIDurMessage& message);
  void SetLayerStatus(const cVIDurMessage& message);
  sStatus MakeStatus(int firstLayer, int layers, bool header) const;
  void ApplyStatus(const sStatus& status, int firstLayer);

  void LayerChanged(UBYTE layer);
  void UpdateContinuousControllerLatching(int controller);
  void MultiCCSwitchStateChanged(int pushSwitch, bool pressed);

  void SetBrightnessValue(UWORD value);
  void SetNormalBrightness();
  void DimDisplays();
  void BrightnessSwitchPressed(bool pressed);
  void SetIdentify(bool on);
  void EndIdentify();

  cVeltroSceneHeaderGetter* mSceneHeaders;
  nIPCtlrLayout::sDimensions mDimensions;
  char mLabel[10];
  UBYTE* mLevel;
  UBYTE* mAutomaticDimming;
  UBYTE* mKeyDisabled;
  UBYTE* mLayerStorage;  // every layer: controllers, keys (press, release), LEDs
  std::vector<cUnitSoftControlSetting> mSwitches;
  std::vector<cUnitSoftControlSetting> mLEDSettings;
  std::vector<cIPCtlrContinuousControllerSetting> mControllers;
  std::vector<tOwned<cIPCtlrLCDScreenManager>> mScreens;
  std::vector<tOwned<cIPCtlrSoftCCSettingManager>> mSettingManagers;
  std::vector<tOwned<cSoftSwitchControl>> mPress;
  std::vector<tOwned<cSoftSwitchControl>> mRelease;
  std::vector<tOwned<cSoftLEDControl>> mLEDs;
  std::vector<UWORD> mValues;
  std::vector<UWORD> mRangeMinimum;
  std::vector<UWORD> mRangeMaximum;
  std::vector<bool> mRangeFlag;
  std::vector<bool> mLatching;
  UBYTE mCurrentLayer;
  bool mRecallFilter;
  UWORD mBrightnessValue;
  UWORD mDimmingCounter;
  bool mDimmed;
  bool mIdentify;
  UWORD mIdentifyCounter;
  UBYTE mIdentifyPhase;
};
