#pragma once
// A soft key that selects one given source of a zone's source selector or of a room of
// "Room Combiner", and the soft LED that lights white while that source is selected.
#include "SoftSwitchControl.h"

namespace nSourceSelectionTargets {
// Selector object, its gate (source count) and selected-source parameters for function
// 36 (zone selector, index 0-based) or 37 (room); false for any other function.
bool Parameters(ULONG function, UBYTE index, char* path, size_t pathSize, VX_NET_DATA_SCALE& gate,
                VX_NET_DATA_SCALE& selected);
}  // namespace nSourceSelectionTargets

class cSourceSelectSelectionSoftControl : public cSoftSwitchControl {
public:
  cSourceSelectSelectionSoftControl(const char* name, bool isPress, ULONG function, UBYTE index, UBYTE source);
  void SwitchStateChanged(bool state) override;

private:
  void CreateAssignments(UBYTE index, ULONG function);
  void SendSourceSelectMessage();
  UBYTE mSource;
};

class cSourceSelectSelectionSoftLED : public cSoftLEDControl {
public:
  static constexpr VX_NET_DATA_SCALE GATE = 4097;
  static constexpr VX_NET_DATA_SCALE SELECTED = 4098;
  cSourceSelectSelectionSoftLED(const char* name, const char* outputPath, UWORD outputMethod, ULONG function, UBYTE index,
                          UBYTE source);
  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return mColour; }

private:
  void CreateAssignments(UBYTE index, ULONG function);
  void ControlLED();
  UBYTE mSource;
  UBYTE mGate;
  UBYTE mSelectedSource;
  eRGBLEDColours mColour;
};
