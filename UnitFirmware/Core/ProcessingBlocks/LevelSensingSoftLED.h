#pragma once
#include "SoftControls/SoftSwitchControl.h"

// An LED on one meter: on at once at the on-threshold, off once the level has gone below
// the off-threshold and then stayed below the on-threshold for the hold count of meter
// messages. 4096 the state (0 or 1, to its target), 4097 the meter level (SWORD).
class cLevelSensingSoftLED : public cSoftLEDControl {
public:
  static const VX_NET_DATA_SCALE METER_LEVEL = 4097;

  cLevelSensingSoftLED(const char* name, const char* outputPath, UWORD outputMethod, ULONG meterType, UBYTE channel,
                       SWORD onLevel, SWORD offLevel, UWORD holdCount, UBYTE zones, UBYTE inputs);

  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return eRGBLEDColours(mState); }

  // "Metering Repeater" parameter the LED follows; 0 when it follows none.
  UWORD GetMeterParameter() const { return mMeterParameter; }
  UBYTE GetState() const { return mState; }

  // The repeater parameter of meterType and channel when that meter exists: zone meters
  // (9-18) below zones, input meters (1-8, 20) below inputs, meter 19 below 8; else 0.
  static UWORD MeterParameter(ULONG meterType, UBYTE channel, UBYTE zones, UBYTE inputs);

private:
  void LevelSensingMeterLevel(SWORD level);

  SWORD mOnLevel;
  SWORD mOffLevel;
  UWORD mHoldCount;
  UWORD mCountdown;
  bool mArmedForOff;
  UBYTE mState;
  UWORD mMeterParameter;
};
