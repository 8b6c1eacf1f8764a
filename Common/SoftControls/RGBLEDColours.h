#pragma once
// Colour of an RGB LED: bit 0 red, bit 1 green, bit 2 blue; one byte on the wire.

// Fixed width: a stored setting may hold any number here.
enum eRGBLEDColours : int {
  LED_OFF = 0,
  LED_RED = 1,
  LED_GREEN = 2,
  LED_YELLOW = 3,
  LED_BLUE = 4,
  LED_MAGENTA = 5,
  LED_CYAN = 6,
  LED_WHITE = 7
};
