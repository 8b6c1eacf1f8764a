/*
 * Keeps a normal and a dimmed level for screen, LEDs and backlight in non-volatile storage and
 * drives the hardware with one set or the other. A network write or a status recall changes the
 * stored bytes first and then applies them, while ActionTick counts idle ticks and switches to the
 * dimmed set when the auto-dim time is reached. The idle count and the dimmed flag tie these paths
 * together: the flag tells which set is showing, and zeroing the count makes a later tick bring
 * back the normal set.
 */
#include "FrontPanelBrightness.h"

#include <cstring>

#include "FrontPanelDriver.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "Trace.h"
#include "ZynqClockControl.h"

const char* const cFrontPanelBrightness::OBJECT_NAME = nObjectNames::UNIT_FRONT_PANEL_BRIGHTNESS;

namespace {
const sParameterRow BRIGHTNESS_PARAMETERS[] = {
    ParameterRow(cFrontPanelBrightness::M_SCREEN, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_LED, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_BACKLIGHT, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_AUTO_DIM, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_AUTO_DIM_TIME, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_DIMMED_SCREEN, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_DIMMED_LED, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cFrontPanelBrightness::M_DIMMED_BACKLIGHT, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
};
const cParameterTable BRIGHTNESS_TABLE(BRIGHTNESS_PARAMETERS);

// Copied bytewise because a UBYTE pointer into storage promises no alignment for a UWORD. The word
// keeps the processor's own byte order, so WriteWord must stay its mirror.
UWORD ReadWord(const UBYTE* at) {
  UWORD value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}
void WriteWord(UBYTE* at, UWORD value) { std::memcpy(at, &value, sizeof(value)); }
}  // namespace

// The order of these calls is the message format, shared by GetStoredStatus and SetStatus, so a
// field can't be moved without breaking stored or exchanged statuses.
void cFrontPanelBrightness::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1, 2}, "Version number mismatch, Version  = %u");
  codec.Byte(status.mScreen);
  codec.Byte(status.mLED);
  codec.Byte(status.mBacklight);
  // A version 1 status ends after the three normal levels; the auto-dim fields exist from version
  // 2 on.
  if (status.mVersion < 2) return;
  codec.Flag(status.mAutoDim);
  codec.Word(status.mAutoDimTime);
  codec.Byte(status.mDimmedScreen);
  codec.Byte(status.mDimmedLED);
  codec.Byte(status.mDimmedBacklight);
}

// Members are initialised in the order the class declares them, not the order of this list, so the
// declarations decide the sequence of the storage allocations.
cFrontPanelBrightness::cFrontPanelBrightness(cZynqClockControl* clockControl, cFrontPanelDriver* frontPanelDriver,
                                             cNonVolatileStorageManager& storage)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, BRIGHTNESS_TABLE, true),
      mClockControl(clockControl),
      mFrontPanelDriver(frontPanelDriver),
      mSentinelBeginning(storage.AllocateBBSRAM(2)),
      mScreen(storage.AllocateBBSRAM(1)),
      mLED(storage.AllocateBBSRAM(1)),
      mBacklight(storage.AllocateBBSRAM(1)),
      mDimmedScreen(storage.AllocateBBSRAM(1)),
      mDimmedLED(storage.AllocateBBSRAM(1)),
      mDimmedBacklight(storage.AllocateBBSRAM(1)),
      mAutoDim(storage.AllocateBBSRAM(1)),
      mAutoDimTime(storage.AllocateBBSRAM(2)),
      mSentinelEnd(storage.AllocateBBSRAM(2)),
      mSafe(false),
      mIdleCount(0),
      mDimmed(false) {
  // The lambda supplies the default contents of the block, with auto-dim off and a time of 500
  // ticks.
  storage.LoadSentinelBlock(mSentinelBeginning, SENTINEL_BEGINNING, mSentinelEnd, SENTINEL_END, GetName(), [this] {
    *mScreen = 128;
    *mLED = 255;
    *mBacklight = 64;
    *mDimmedScreen = 16;
    *mDimmedLED = 32;
    *mDimmedBacklight = 5;
    *mAutoDim = 0;
    WriteWord(mAutoDimTime, 500);
  });
  // Must follow the load, since it sends the stored levels to the hardware.
  SetNormalBrightness();
}

// Without a clock control the level is still stored by the callers and only the hardware write is
// skipped; the two functions below do the same for the panel driver.
void cFrontPanelBrightness::ApplyScreen(UBYTE level) {
  if (mClockControl) mClockControl->SetScreenBrightness(level);
}
void cFrontPanelBrightness::ApplyLED(UBYTE level) {
  if (mFrontPanelDriver) mFrontPanelDriver->SetLEDBrightness(level);
}
void cFrontPanelBrightness::ApplyBacklight(UBYTE level) {
  if (mFrontPanelDriver) mFrontPanelDriver->SetBacklight(level);
}

// Leaves the idle count alone, so with auto-dim on and the count already at the limit the next
// tick dims again.
void cFrontPanelBrightness::SetNormalBrightness() {
  ApplyScreen(*mScreen);
  ApplyLED(*mLED);
  ApplyBacklight(*mBacklight);
  mDimmed = false;
}

void cFrontPanelBrightness::DimDisplays() {
  ApplyScreen(*mDimmedScreen);
  ApplyLED(*mDimmedLED);
  ApplyBacklight(*mDimmedBacklight);
  mDimmed = true;
}

void cFrontPanelBrightness::ActionTick() {
  if (!*mAutoDim) return;
  // The count stops at the limit, so it can't wrap. With a time of 500 and a count of 0, 500 ticks
  // count up and the 501st dims; a time of 0 dims on the first tick.
  if (mIdleCount >= ReadWord(mAutoDimTime)) {
    if (!mDimmed) DimDisplays();
    return;
  }
  ++mIdleCount;
  // Reached while dimmed once the count is below the limit again, for example after a level write
  // zeroed it or a status brought a longer time.
  if (mDimmed) SetNormalBrightness();
}

void cFrontPanelBrightness::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mScreen = *mScreen;
  status.mLED = *mLED;
  status.mBacklight = *mBacklight;
  status.mAutoDim = *mAutoDim != 0;
  status.mAutoDimTime = ReadWord(mAutoDimTime);
  status.mDimmedScreen = *mDimmedScreen;
  status.mDimmedLED = *mDimmedLED;
  status.mDimmedBacklight = *mDimmedBacklight;
  cStatusCodec::Reply(*this, request, &Layout, status, 10);
}

void cFrontPanelBrightness::SetStatus(const cVIDurMessage& message, bool force) {
  // The safe blocks only unforced changes.
  if (!force && mSafe) return;
  sStatus status;
  // Decoding goes into a local copy, so a message that fails to read leaves storage and hardware
  // untouched.
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  *mScreen = status.mScreen;
  *mLED = status.mLED;
  *mBacklight = status.mBacklight;
  if (status.mVersion >= 2) {
    *mAutoDim = status.mAutoDim ? 1 : 0;
    WriteWord(mAutoDimTime, status.mAutoDimTime);
    *mDimmedScreen = status.mDimmedScreen;
    *mDimmedLED = status.mDimmedLED;
    *mDimmedBacklight = status.mDimmedBacklight;
    // If still dimmed, the new dimmed levels are applied at once. If the status turned auto-dim
    // off, the normal levels must return here, because ActionTick then exits early and would not
    // restore them.
    if (*mAutoDim && mDimmed)
      DimDisplays();
    else
      SetNormalBrightness();
  } else {
    *mAutoDim = 0;
    // Version 1 carries no auto-dim settings, so auto-dim goes off while the stored time and
    // dimmed levels stay as they were.
    mDimmed = false;
    SetNormalBrightness();
  }
  // Both versions report all eight values, changed or not.
  for (VX_NET_DATA_SCALE method :
       {M_SCREEN, M_LED, M_BACKLIGHT, M_DIMMED_SCREEN, M_DIMMED_LED, M_DIMMED_BACKLIGHT, M_AUTO_DIM_TIME, M_AUTO_DIM})
    InformParameter(method);
}

cParameterObject::eSetResult cFrontPanelBrightness::SetParameter(const sParameter& parameter,
                                                                 const sParameterValue& value, cVIDurMessage&,
                                                                 eParameterOrigin) {
  // Levels travel in the high byte of a word: 0x80FF stores 128 and reads back as 0x8000.
  const UBYTE level = UBYTE(value.Word() >> 8);
  switch (parameter.Kind()) {
    case M_SCREEN:
      *mScreen = level;
      // A write to a normal level counts as activity. If the panel is dimmed, this level shows at
      // once and the next tick can restore the other two.
      mIdleCount = 0;
      ApplyScreen(level);
      break;
    case M_LED:
      *mLED = level;
      mIdleCount = 0;
      ApplyLED(level);
      break;
    case M_BACKLIGHT:
      *mBacklight = level;
      mIdleCount = 0;
      ApplyBacklight(level);
      break;
    case M_AUTO_DIM:
      *mAutoDim = value.Flag() ? 1 : 0;
      // Needed when auto-dim is switched off while dimmed, since no later tick would undo the
      // dimming.
      SetNormalBrightness();
      break;
    case M_AUTO_DIM_TIME:
      // Uses the whole word as a number of ticks, not the high byte.
      WriteWord(mAutoDimTime, value.Word());
      SetNormalBrightness();
      break;
    case M_DIMMED_SCREEN:
      *mDimmedScreen = level;
      // A dimmed level is always stored but reaches the hardware only while the dimmed set is
      // showing; otherwise it waits for the next DimDisplays.
      if (mDimmed) ApplyScreen(level);
      break;
    case M_DIMMED_LED:
      *mDimmedLED = level;
      if (mDimmed) ApplyLED(level);
      break;
    case M_DIMMED_BACKLIGHT:
      *mDimmedBacklight = level;
      if (mDimmed) ApplyBacklight(level);
      break;
    default:
      return PARAMETER_HANDLED;
  }
  // The auto-dim settings go on like the levels, so every client sees them change.
  return PARAMETER_INFORM;
}

// Reads the stored values, so the normal levels are reported even while the panel is dimmed.
bool cFrontPanelBrightness::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case M_SCREEN:
      nParameterValue::SetUWORD(value, UWORD(*mScreen << 8));
      return true;
    case M_LED:
      nParameterValue::SetUWORD(value, UWORD(*mLED << 8));
      return true;
    case M_BACKLIGHT:
      nParameterValue::SetUWORD(value, UWORD(*mBacklight << 8));
      return true;
    case M_AUTO_DIM:
      nParameterValue::SetFlag(value, *mAutoDim != 0);
      return true;
    case M_AUTO_DIM_TIME:
      nParameterValue::SetUWORD(value, ReadWord(mAutoDimTime));
      return true;
    case M_DIMMED_SCREEN:
      nParameterValue::SetUWORD(value, UWORD(*mDimmedScreen << 8));
      return true;
    case M_DIMMED_LED:
      nParameterValue::SetUWORD(value, UWORD(*mDimmedLED << 8));
      return true;
    case M_DIMMED_BACKLIGHT:
      nParameterValue::SetUWORD(value, UWORD(*mDimmedBacklight << 8));
      return true;
    default:
      return false;
  }
}
