#pragma once
// The module in the expansion slot of the 64- and 32-channel units: its identity read
// over SPI, the splitter FPGA of the echo-canceller card, and the card's mode file.
#include "Expansion/ExpansionModuleTypes.h"
#include "HardwareFailure.h"
#include "UnitType.h"

class cSPIMasterBase;

class cExpansionModule {
public:
  static constexpr ULONG SPLITTER_IMAGE_SIZE = 263732;

  // Reads the identity (only on the 64- and 32-channel units) and, for the card,
  // programs its splitter FPGA.
  cExpansionModule(cSPIMasterBase* spi, eZMXUnitType unitType);

  // The mode from the mode file; a file that does not open or holds no byte gives mode
  // 0 and the missing flag.
  void ReadExpansionModeFromFile();

  UBYTE GetModuleType() const { return mModuleType; }
  eAEC16Mode GetModuleMode() const { return mMode; }
  void SetModuleMode(eAEC16Mode mode) { mMode = mode; }
  bool IsModeFileMissing() const { return mModeFileMissing; }
  eHardwareFailure GetHardwareFailure() const { return mHardwareFailure; }

private:
  eAEC16Mode mMode;
  bool mModeFileMissing;
  eHardwareFailure mHardwareFailure;
  UBYTE mModuleType;
};

// Writes the mode file (two bytes, the mode as a signed 16-bit little-endian number)
// through a temporary file, and only when its content changes. False when it could not
// be written.
bool WriteExpansionModeToFile(eAEC16Mode mode);
