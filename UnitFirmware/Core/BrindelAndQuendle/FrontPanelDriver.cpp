/*
 * Maps the panel's register page and turns LED colours, brightness and backlight into register
 * writes, and the key word into single key states. Colour and brightness are stored, because an
 * LED register holds their combination and must be rewritten when either changes. The switch and
 * LED objects at the end each pass one key or LED through to a shared panel driver, which must
 * outlive them.
 */
#include "FrontPanelDriver.h"

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "Trace.h"

cFrontPanelDriver::cFrontPanelDriver(bool sixteenChannelPanel, cLinuxMemoryMapper& mapper)
    : mSixteenChannelPanel(sixteenChannelPanel),
      mMemoryMapper(mapper),
      mLEDBrightness(255),
      mNumberOfLEDs(sixteenChannelPanel ? 4 : MAX_LEDS),
      mWindow(nullptr),
      mRegisters(nullptr),
      mSwitchRegister(nullptr),
      mBacklight(64) {
  for (eRGBLEDColours& colour : mLEDColours) colour = LED_OFF;
  mWindow = mapper.MapMemory(REGISTERS, ULONG(mapper.GetPageSize()));
  if (mWindow) {
    mRegisters = HwAt(mWindow, REGISTERS & ULONG(mapper.GetPageMask()));
    mSwitchRegister = HwAt(mRegisters, KEY_STATES);
  }
  // Runs after the register pointer is set; before that, Write would drop the value.
  SetBacklight(64);
  mLEDBrightness = 255;
  for (UBYTE i = 0; i < mNumberOfLEDs; ++i) SetLED(i, LED_OFF);
}

cFrontPanelDriver::~cFrontPanelDriver() {
  if (!mWindow) return;
  // LEDs and backlight go dark while the page is still mapped; once it is unmapped the register
  // pointers must not be used.
  for (UBYTE i = 0; i < mNumberOfLEDs; ++i) SetLED(i, LED_OFF);
  SetBacklight(0);
  mMemoryMapper.UnMapMemory(mWindow, REGISTERS, ULONG(mMemoryMapper.GetPageSize()));
}

void cFrontPanelDriver::Write(ULONG offset, ULONG value) {
  if (mRegisters) HwWrite32(HwAt(mRegisters, offset), value);
}

void cFrontPanelDriver::SetLED(UBYTE index, eRGBLEDColours colour) {
  if (index >= MAX_LEDS) return;
  mLEDColours[index] = colour;
  // The 16-channel panel has no registers for LEDs 5 to 8.
  if (!mRegisters || index >= mNumberOfLEDs) return;
  UBYTE red = 0;
  UBYTE green = 0;
  UBYTE blue = 0;
  GetRGBValues(colour, red, green, blue);
  // LED 2 of the 32-channel panel has its base at 0x008 + 2 * 32 = 0x48, so blue goes to 0x48,
  // green to 0x50 and red to 0x58.
  const ULONG base = (mSixteenChannelPanel ? LEDS_16 : LEDS_32) + LED_STRIDE * index;
  Write(base, blue);
  Write(base + 8, green);
  Write(base + 16, red);
}

void cFrontPanelDriver::SetLEDBrightness(UBYTE brightness) {
  mLEDBrightness = brightness;
  // Setting each stored colour again recomputes its red, green and blue values with the new
  // brightness.
  for (UBYTE i = 0; i < mNumberOfLEDs; ++i) SetLED(i, mLEDColours[i]);
}

void cFrontPanelDriver::SetBacklight(UBYTE level) {
  mBacklight = level;
  Write(mSixteenChannelPanel ? BACKLIGHT_16 : BACKLIGHT_32, level);
}

UWORD cFrontPanelDriver::ReadSwitches() const {
  return mSwitchRegister ? UWORD(HwRead32(mSwitchRegister) & 0xFFFF) : NO_KEY_DOWN;
}

void cFrontPanelDriver::GetRGBValues(eRGBLEDColours colour, UBYTE& red, UBYTE& green, UBYTE& blue) const {
  // Cleared first, so an invalid colour gives a dark LED.
  red = green = blue = 0;
  if (colour < LED_OFF || colour > LED_WHITE) {
    ERR_TRACE("Invalid LED Colour");
    return;
  }
  if (colour & LED_RED) red = mLEDBrightness;
  if (colour & LED_GREEN) green = mLEDBrightness;
  if (colour & LED_BLUE) blue = mLEDBrightness;
}

// --- Keys

cFrontPanelSwitchDriver::cFrontPanelSwitchDriver(const char* name, cFrontPanelDriver* frontPanelDriver, UWORD mask)
    : cSwitchBaseDriver(name, true), mFrontPanelDriver(frontPanelDriver), mSwitchMask(mask) {}

cFrontPanelSwitchDriver::~cFrontPanelSwitchDriver() { DestroyAudioObject(); }

// A pressed key reads as a 0 bit: with Select (0x0020) down, 0xFFD0 & 0x0020 is 0 and the result
// is 1. NO_KEY_DOWN has the bits of all key masks set, so it gives 0 for each key.
UBYTE cFrontPanelSwitchDriver::ReadSwitch() { return (mFrontPanelDriver->ReadSwitches() & mSwitchMask) ? 0 : 1; }

void cFrontPanelSwitchDriver::WriteSwitch(UBYTE) {}

// --- LEDs

cFrontPanelLEDDriver::cFrontPanelLEDDriver(const char* name, cFrontPanelDriver* frontPanelDriver, UBYTE index)
    : cLEDBaseDriver(name), mFrontPanelDriver(frontPanelDriver), mLEDIndex(index) {}

cFrontPanelLEDDriver::~cFrontPanelLEDDriver() { DestroyAudioObject(); }

void cFrontPanelLEDDriver::WriteLed(UBYTE colour) { mFrontPanelDriver->SetLED(mLEDIndex, eRGBLEDColours(colour)); }
