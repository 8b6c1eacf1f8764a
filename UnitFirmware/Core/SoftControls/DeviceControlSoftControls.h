#pragma once
// A key and an LED bound to a boolean variable of a device-control slot: the key sets
// the variable, the LED shows it and flashes while a set is on its way or the variable
// is not healthy.
#include "DeviceControl/DeviceControlVar.h"
#include "SoftControlSetting.h"
#include "SoftSwitchControl.h"

class cDeviceControlBoolSoftControl : public cSoftSwitchControl {
public:
  cDeviceControlBoolSoftControl(const char* name, bool isPress, UWORD deviceId, UWORD variableId,
                                cSoftControlSetting::eDeviceControlMode mode);

  void EntrypointMessage(cVIDurMessage& message) override;
  void SwitchStateChanged(bool state) override;

  bool GetCurrent() const { return mCurrent; }
  bool GetTarget() const { return mTarget; }

private:
  void CreateAssignments();

  UWORD mDeviceId;
  UWORD mVariableId;
  cSoftControlSetting::eDeviceControlMode mMode;
  bool mCurrent;
  bool mTarget;
};

class cDeviceControlBoolSoftLED : public cSoftLEDControl {
public:
  static constexpr UWORD FLASH_HALF_PERIOD = 50;

  cDeviceControlBoolSoftLED(const char* name, const char* outputPath, UWORD outputMethod, UWORD deviceId,
                            UWORD variableId, eRGBLEDColours onColour, eRGBLEDColours offColour,
                            eRGBLEDColours notHealthyColour);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  // The colour also while a flash cycle is in its dark half.
  eRGBLEDColours GetLEDColour() override { return mColour; }
  bool IsFlashing() const { return mFlashing; }

private:
  void CreateAssignments();

  UWORD mFlashHalfPeriod;
  bool mCurrent;
  bool mTarget;
  eDeviceControlStatus mStatus;
  bool mFlashing;
  UWORD mTickCount;
  UWORD mDeviceId;
  UWORD mVariableId;
  eRGBLEDColours mOnColour;
  eRGBLEDColours mOffColour;
  eRGBLEDColours mNotHealthyColour;
  eRGBLEDColours mColour;
};
