#pragma once
// Widget, button-image and backlight numbering of a wall controller's LCD screen, shared
// by the unit's screen managers and the PC's screen drivers.

enum eIPCtlrLCDBacklightColours : int { LCD_BACKLIGHT_DEFAULT = 4 };
enum eLCDNorthWidgetType : int { LCD_NORTH_TEXT = 0, LCD_NORTH_BUTTON = 1 };
enum eLCDEastWidgetType : int { LCD_EAST_NONE = 0 };
enum eLCDSouthWidgetType : int { LCD_SOUTH_TEXT = 0, LCD_SOUTH_BUTTON = 1, LCD_SOUTH_GAIN = 2, LCD_SOUTH_PAN = 3 };
enum eLCDButtonImages : int {
  LCD_IMAGE_GREY = 0,
  LCD_IMAGE_RED = 1,
  LCD_IMAGE_GREEN = 2,
  LCD_IMAGE_YELLOW = 3,
  LCD_IMAGE_BLUE = 4,
};
enum eTextHAlign : int { TEXT_ALIGN_LEFT = 0 };
