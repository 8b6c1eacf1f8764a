#pragma once
// "Unit Front Panel Brightness": normal and dimmed screen, LED and backlight levels in
// non-volatile storage; after the auto-dim time without front-panel activity the dimmed
// values apply until the next activity. Screen brightness goes to the clock-control
// block, LED brightness and backlight to the front-panel driver (either may be null).
// Levels travel as a UWORD whose high byte is the level.
#include "FrontPanelRows.h"
#include "ParameterObject.h"
#include "StatusCodec.h"
#include "VIDurTypes.h"

class cFrontPanelDriver;
class cNonVolatileStorageManager;
class cZynqClockControl;

class cFrontPanelBrightness : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Unit Front Panel Brightness"
  enum : VX_NET_DATA_SCALE {
    M_SCREEN = sFrontPanelBrightnessRows::M_SCREEN,
    M_LED = sFrontPanelBrightnessRows::M_LED,
    M_BACKLIGHT = sFrontPanelBrightnessRows::M_BACKLIGHT,
    M_AUTO_DIM = sFrontPanelBrightnessRows::M_AUTO_DIM,
    M_AUTO_DIM_TIME = sFrontPanelBrightnessRows::M_AUTO_DIM_TIME,
    M_DIMMED_SCREEN = sFrontPanelBrightnessRows::M_DIMMED_SCREEN,
    M_DIMMED_LED = sFrontPanelBrightnessRows::M_DIMMED_LED,
    M_DIMMED_BACKLIGHT = sFrontPanelBrightnessRows::M_DIMMED_BACKLIGHT,
    NUMBER_OF_PARAMETERS = sFrontPanelBrightnessRows::NUMBER_OF_PARAMETERS
  };
  static const UWORD SENTINEL_BEGINNING = 4900;
  static const UWORD SENTINEL_END = 10280;
  static const UBYTE STATUS_VERSION = 2;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mScreen = 0;
    UBYTE mLED = 0;
    UBYTE mBacklight = 0;
    bool mAutoDim = false;
    UWORD mAutoDimTime = 0;
    UBYTE mDimmedScreen = 0;
    UBYTE mDimmedLED = 0;
    UBYTE mDimmedBacklight = 0;
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  cFrontPanelBrightness(cZynqClockControl* clockControl, cFrontPanelDriver* frontPanelDriver,
                        cNonVolatileStorageManager& storage);

  void SetNormalBrightness();
  void DimDisplays();
  // Front-panel activity: the idle time starts again.
  void CancelAutoDim() { mIdleCount = 0; }
  void ActionTick() override;

  // Scene safe: while set, method 14 is ignored.
  void SetSafe(bool safe) { mSafe = safe; }
  bool IsSafe() const { return mSafe; }
  bool IsDimmed() const { return mDimmed; }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void SetStatus(const cVIDurMessage& message, bool force);
  void ApplyScreen(UBYTE level);
  void ApplyLED(UBYTE level);
  void ApplyBacklight(UBYTE level);

  cZynqClockControl* mClockControl;
  cFrontPanelDriver* mFrontPanelDriver;
  UBYTE* mSentinelBeginning;
  UBYTE* mScreen;
  UBYTE* mLED;
  UBYTE* mBacklight;
  UBYTE* mDimmedScreen;
  UBYTE* mDimmedLED;
  UBYTE* mDimmedBacklight;
  UBYTE* mAutoDim;
  UBYTE* mAutoDimTime;  // native UWORD
  UBYTE* mSentinelEnd;
  bool mSafe;
  UWORD mIdleCount;
  bool mDimmed;
};
