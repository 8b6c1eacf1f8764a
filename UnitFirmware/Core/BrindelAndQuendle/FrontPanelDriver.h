#pragma once
// Keys, LEDs and backlight of the 32/16-channel front panel: one register block at
// 0x80080000 (one page). LED and backlight registers take 0-255 as a whole 32-bit word;
// the key-state register is active low. The 16-channel panel has its registers at other
// offsets and four LEDs. Without the window writes only store their values and no key is
// ever down.
#include "SoftControls/RGBLEDColours.h"
#include "SwitchObject.h"
#include "VIDurTypes.h"

class cLinuxMemoryMapper;

class cFrontPanelDriver {
public:
  static const ULONG REGISTERS = 0x80080000;
  static const ULONG BACKLIGHT_32 = 0x000;
  static const ULONG BACKLIGHT_16 = 0x080;
  static const ULONG LEDS_32 = 0x008;
  static const ULONG LEDS_16 = 0x088;
  static const ULONG LED_STRIDE = 32;
  static const ULONG KEY_STATES = 0xFF8;
  static const UWORD NO_KEY_DOWN = 0xFFF0;
  static const UBYTE MAX_LEDS = 8;

  static const UWORD SELECT_KEY = 0x0020;
  static const UWORD UP_KEY = 0x0040;
  static const UWORD DOWN_KEY = 0x0080;
  // Soft key k = 1 to 8.
  static UWORD SoftKeyMask(UBYTE key) { return UWORD(0x0100 << (key - 1)); }

  cFrontPanelDriver(bool sixteenChannelPanel, cLinuxMemoryMapper& mapper);
  virtual ~cFrontPanelDriver();
  cFrontPanelDriver(const cFrontPanelDriver&) = delete;
  cFrontPanelDriver& operator=(const cFrontPanelDriver&) = delete;

  // Stores the colour of any of the eight LEDs; writes only the LEDs the panel has.
  void SetLED(UBYTE index, eRGBLEDColours colour);
  void SetLEDBrightness(UBYTE brightness);
  void SetBacklight(UBYTE level);
  UWORD ReadSwitches() const;
  void GetRGBValues(eRGBLEDColours colour, UBYTE& red, UBYTE& green, UBYTE& blue) const;

  eRGBLEDColours GetLEDColour(UBYTE index) const { return index < MAX_LEDS ? mLEDColours[index] : LED_OFF; }
  UBYTE GetLEDBrightness() const { return mLEDBrightness; }
  UBYTE GetBacklight() const { return mBacklight; }
  UBYTE GetNumberOfLEDs() const { return mNumberOfLEDs; }
  bool IsSixteenChannelPanel() const { return mSixteenChannelPanel; }

private:
  void Write(ULONG offset, ULONG value);

  bool mSixteenChannelPanel;
  cLinuxMemoryMapper& mMemoryMapper;
  eRGBLEDColours mLEDColours[MAX_LEDS];
  UBYTE mLEDBrightness;
  UBYTE mNumberOfLEDs;
  volatile void* mWindow;
  volatile void* mRegisters;
  volatile void* mSwitchRegister;
  UBYTE mBacklight;
};

// One key: a named switch object polled every action tick; 1 while the key is down.
class cFrontPanelSwitchDriver : public cSwitchBaseDriver {
public:
  cFrontPanelSwitchDriver(const char* name, cFrontPanelDriver* frontPanelDriver, UWORD mask);
  ~cFrontPanelSwitchDriver() override;
  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;

private:
  cFrontPanelDriver* mFrontPanelDriver;
  UWORD mSwitchMask;
};

// One soft-key LED: a named LED object whose colour byte goes to the panel.
class cFrontPanelLEDDriver : public cLEDBaseDriver {
public:
  cFrontPanelLEDDriver(const char* name, cFrontPanelDriver* frontPanelDriver, UBYTE index);
  ~cFrontPanelLEDDriver() override;
  void WriteLed(UBYTE colour) override;

private:
  cFrontPanelDriver* mFrontPanelDriver;
  UBYTE mLEDIndex;
};
