#pragma once
// A soft switch and a soft LED on one divider of "Room Dividers" (rooms a < b <= 15).
//
// Switch: 4096 the divider state (1 = closed), linked both ways with the divider; 4097 a
// scene number, linked to "Unit Scene Manager" 4096: the scene for the closed or the open
// divider (0xFFFF: none) when the switch changes it. A toggling switch turns the divider
// over on each acting event; otherwise the divider follows the switch, and a divider
// changed elsewhere is sent back to the switch's state.
// LED: 4097 the divider state, 4096 its colour code: 0 when the state differs from the
// invert flag, else 7.
#include "SoftControls/SoftSwitchControl.h"

class cRoomDividerControl : public cSoftSwitchControl {
public:
  static const VX_NET_DATA_SCALE STATE = 4096;
  static const VX_NET_DATA_SCALE SCENE = 4097;
  static const UWORD NO_SCENE = 0xFFFF;

  cRoomDividerControl(const char* name, bool isPress, UBYTE roomA, UBYTE roomB, bool toggle, UWORD sceneWhenClosed,
                      UWORD sceneWhenOpen);

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;
  void SwitchStateChanged(bool state) override;
  bool IsClosed() const { return mClosed; }

private:
  void CreateAssignments(UBYTE roomA, UBYTE roomB);
  void InformObjectsOfNewState();

  bool mToggle;
  UWORD mSceneWhenClosed;
  UWORD mSceneWhenOpen;
  bool mClosed;
};

class cRoomDividerLED : public cSoftLEDControl {
public:
  static const UBYTE SHOWN = 7;
  static const UBYTE DARK = 0;

  cRoomDividerLED(const char* name, const char* outputPath, UWORD outputMethod, UBYTE roomA, UBYTE roomB,
                  bool invert);

  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return eRGBLEDColours(mColour); }

private:
  void CreateAssignments(UBYTE roomA, UBYTE roomB);

  bool mInvert;
  UBYTE mColour;
};

// True for a divider "Room Dividers" has: a < b <= 15.
bool IsRoomDivider(UBYTE roomA, UBYTE roomB);
