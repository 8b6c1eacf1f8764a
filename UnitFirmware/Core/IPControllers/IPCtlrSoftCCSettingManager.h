#pragma once
// One rotary or fader of a wall controller ("%s Continuous Controller Manager %02d"). Its
// setting names a unit parameter (a level, a crosspoint, a source selector, the scene
// manager); the manager links its own parameters to it both ways, so that turning the
// controller changes the unit and a change in the unit moves the controller. It keeps the
// addressed channel's names, colours, meter and mute and draws the controller's screen.
// Pushing a rotary toggles the mute (shift to mute) or enters a selection (source, scene,
// crosspoint input) that applies on release and times out after 10 s.
//
//   256 number of sources (UBYTE)     4096 value (UWORD)      4097 current source
//   4098 + i source name              4118 + i source colour  4138 scene to recall (UWORD)
//   4139 + i channel name             4159 + i channel colour 4179 meter (SWORD, 1/256 dB)
//   4180 mute
//
// Threads: the syscall thread.
#include <string>

#include "IPCtlrContinuousControllerSetting.h"
#include "IPCtlrManagerBase.h"
#include "IPCtlrManagerLayout.h"
#include "NonLinearLookup.h"
#include "ParameterObject.h"

class cIPCtlrLCDScreenManager;
class cMixerConfigurationBase;
class cVeltroSceneHeaderGetter;

class cIPCtlrSoftCCSettingManager;

// What a continuous controller asks of the wall controller it belongs to. The controller's
// slot (cIPCtlrManager) implements it.
class cIPCtlrSoftCCOwner {
public:
  virtual eIPControllerManagerType GetManagerType() const = 0;
  virtual const nIPCtlrLayout::sDimensions& GetDimensions() const = 0;
  virtual UBYTE GetCurrentLayer() const = 0;
  virtual const cIPCtlrContinuousControllerSetting& GetControllerSetting(int layer, int controller) const = 0;
  virtual cIPCtlrSoftCCSettingManager* GetShiftedControl(int controller) const = 0;
  virtual cIPCtlrSoftCCSettingManager* GetNonShiftedControl(int controller) const = 0;
  virtual void SetContinuousControllerValue(int controller, UWORD value) = 0;
  virtual void SetContinuousControllerRange(int controller, UWORD minimum, UWORD maximum, bool flag) = 0;
  virtual void SetCCSwitchState(int pushSwitch, bool pressed) = 0;
  virtual void ShowWidgets(int column) = 0;

protected:
  ~cIPCtlrSoftCCOwner() = default;
};

class cIPCtlrSoftCCSettingManager : public cParameterObject {
public:
  enum { NUMBER_OF_PARAMETERS = 85, NUMBER_OF_SOURCES = 20, NAME_LENGTH = 16, NUMBER_OF_CHANNELS = 20 };
  enum : UWORD { SELECTION_TICKS = 500, VALUE_DISPLAY_TICKS = 75, MAX_SCENES = 500 };
  enum eParameter : VX_NET_DATA_SCALE {
    METHOD_NUMBER_OF_SOURCES = 256,
    PARAMETER_VALUE = 4096,
    PARAMETER_CURRENT_SOURCE = 4097,
    PARAMETER_SOURCE_NAME = 4098,
    PARAMETER_SOURCE_COLOUR = 4118,
    PARAMETER_SCENE = 4138,
    PARAMETER_CHANNEL_NAME = 4139,
    PARAMETER_CHANNEL_COLOUR = 4159,
    PARAMETER_METER = 4179,
    PARAMETER_MUTE = 4180,
  };
  enum eFunction : UBYTE {
    UNUSED = 0,
    INPUT_LEVEL = 1,
    ZONE_LEVEL = 2,
    ZONE_SOURCE_SELECT = 3,
    PRESET_SELECT = 4,
    GROUP_LEVEL = 5,
    INPUT_CROSSPOINT_LEVEL = 6,
    ZONE_CROSSPOINT_LEVEL = 7,
    ROOM_SOURCE_SELECT = 8,
    ROOM_LEVEL = 9,
    CROSSPOINT_INPUT_SELECT = 10,
    CROSSPOINT_SELECT_LEVEL = 11,
  };

  // position: the controller's index in the slot; screen: the LCD screen it draws on.
  cIPCtlrSoftCCSettingManager(const char* name, const cIPCtlrContinuousControllerSetting& setting,
                              cIPCtlrSoftCCOwner* owner, int position, cIPCtlrLCDScreenManager* screen,
                              cVeltroSceneHeaderGetter* sceneHeaders, cMixerConfigurationBase& configuration,
                              bool secondRow);
  ~cIPCtlrSoftCCSettingManager() override;

  void ActionTick() override;

  void NewSetting(const cIPCtlrContinuousControllerSetting& setting, cMixerConfigurationBase& configuration);
  bool IsValid(const cMixerConfigurationBase& configuration) const;
  // The controller moved (value from the controller).
  void ContinuousControllerValueChanged(UWORD value);
  void RotarySwitchStateChanged(bool pushed, bool fromUnit);
  void SetCrosspointInputNumber(UBYTE input);
  void RefreshLCDScreen();

  const cIPCtlrContinuousControllerSetting& GetSetting() const { return mSetting; }
  bool IsOverridden() const;
  bool IsConfigured() const { return mConfigured; }
  bool GetRotarySwitchState() const { return mPushed; }
  bool GetChannelMute() const { return mMute; }
  bool IsSecondRow() const { return mSecondRow; }
  UBYTE GetNumberOfSources() const { return mNumberOfSources; }
  UBYTE GetCurrentSource() const { return mCurrentSource; }
  UBYTE GetTentativeSource() const { return mTentativeSource; }
  UWORD GetTentativeScene() const { return mTentativeScene; }
  UBYTE GetCrosspointInput() const { return mCrosspointInput; }
  UWORD GetSelectionTimeout() const { return mSelectionTimeout; }
  const char* GetChannelName(int k) const { return mChannelNames[k]; }
  const char* GetSourceName(int i) const { return mSourceNames[i]; }

  // East fader byte of a level word: 0 below 17665, else (v - 0x4500) × 255 / 17664, at most 255.
  static UBYTE EastFaderValue(UWORD value);
  // East meter byte of a meter in 1/256 dB: 0 below -80 dB, else (m + 20480) × 255 / 20480, at most 255.
  static UBYTE MeterValue(SWORD meter);
  // "-Inf " for 0, else the gain in dB cut to one decimal ("%5.1f"), 0.0 in (-0.2, 0.1].
  static std::string ValueText(UWORD value);

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  bool HandleMethod(cVIDurMessage& message) override;

private:
  void ConfigureFromSetting(bool remove);
  // Range, value, east widget, push and screen of a setting whose links stay.
  void Reapply();
  void Link(const char* path, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE own, bool sync, bool remove) const;
  void LinkBoth(const char* path, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE own, bool remove) const;
  void LinkNames(const char* path, int name, int colour, bool remove) const;
  void LinkShiftToMute(bool remove) const;
  void LinkToCrosspoint(bool remove) const;
  void LinkSourceNamesAndColours(bool remove) const;
  void SetRange();
  void SetEastWidget();

  void SoftCCParameter(UWORD value);
  void ShowValueOnScreen(UWORD value);
  void ChannelMeter(SWORD meter);
  void ChannelMute(bool mute);
  void ToggleChannelMute();
  void ShowMuteButton();
  void ZoneCurrentSource(UBYTE source);
  void ZoneNumberOfSources(UBYTE count);
  void StoreName(char* name, const cVIDurMessage& message) const;

  void ShowChannel();
  void DisplaySourceSelection(UBYTE source);
  void DisplaySceneSelection(UWORD scene);
  void DisplayInputSelection(UBYTE input);
  void ClearWidgets();

  bool IsSelectFunction() const;
  bool HasPushSwitches() const;
  // The crosspoint input a function-10 value or setting names, kept inside its range.
  UBYTE ClampCrosspointInput(int input) const;
  UBYTE EvenInput(UBYTE input) const;
  const char* InputName(UBYTE input) const;
  cIPCtlrSoftCCSettingManager* Shifted() const;
  cIPCtlrSoftCCSettingManager* NonShifted() const;
  bool IsSourceSelectorFor(const cIPCtlrSoftCCSettingManager& level) const;

  cIPCtlrContinuousControllerSetting mSetting;
  cMixerConfigurationBase* mConfiguration;
  cIPCtlrSoftCCOwner* mOwner;
  int mPosition;
  bool mSecondRow;
  cIPCtlrLCDScreenManager* mScreen;
  cVeltroSceneHeaderGetter* mSceneHeaders;
  UBYTE mNumberOfSources;
  char mSourceNames[NUMBER_OF_SOURCES][NAME_LENGTH + 1];
  UBYTE mSourceColours[NUMBER_OF_SOURCES];
  UBYTE mCurrentSource;
  UBYTE mTentativeSource;
  UWORD mTentativeScene;
  UBYTE mCrosspointInput;
  bool mPushed;
  bool mMute;
  UWORD mSelectionTimeout;
  char mChannelNames[NUMBER_OF_CHANNELS][NAME_LENGTH + 1];
  UBYTE mChannelColours[NUMBER_OF_CHANNELS];
  UBYTE mValueDisplayCountdown;
  bool mConfigured;
  bool mFirstConfiguration;
  UBYTE mSkipSourceNumbers;
  UWORD mValue;
  SWORD mMeter;
};
