/*
 * Ties a key and an LED to one source of a selector, with both getting the target's path and
 * parameter numbers from Parameters. The key's OUTPUT is linked to the selected-source parameter,
 * so informing OUTPUT with the source number makes the selection. The LED is linked the other way:
 * gate and selected source arrive as messages, are kept, and together give the colour. For any
 * other function no link is queued.
 */
#include "SourceSelectionSoftControls.h"

#include <cstdio>

#include "SoftControlSetting.h"
#include "ObjectNames.h"

namespace nSourceSelectionTargets {
bool Parameters(ULONG function, UBYTE index, char* path, size_t pathSize, VX_NET_DATA_SCALE& gate,
                VX_NET_DATA_SCALE& selected) {
  switch (function) {
    case cSoftControlSetting::ZONE_CONTROL_SOURCE_SELECTION:
      // Each zone has its own selector object, numbered from 1, so the index goes into the path
      // and the parameter numbers stay fixed.
      snprintf(path, pathSize, nObjectNames::SOURCE_SELECT_CONTROLLER, index + 1);
      gate = 4159;
      selected = 4160;
      return true;
    case cSoftControlSetting::ROOM_CONTROL_SOURCE_SELECTION:
      snprintf(path, pathSize, "Room Combiner");
      // All rooms share one object, so the index moves the parameter numbers instead: index 2
      // gives gate 4195 and selected source 4867.
      gate = VX_NET_DATA_SCALE(4193 + index);
      selected = VX_NET_DATA_SCALE(4865 + index);
      return true;
    default: return false;
  }
}
}  // namespace nSourceSelectionTargets

namespace {
const size_t PATH_SIZE = 64;
// A selector that is not there is no link.
sParameterLinkingCommand::tNotFoundCallback NoLink() {
  return [](const sParameterLinkingCommand&) {};
}
}  // namespace

cSourceSelectSelectionSoftControl::cSourceSelectSelectionSoftControl(const char* name, bool isPress, ULONG function,
                                                                     UBYTE index, UBYTE source)
    : cSoftSwitchControl(name, 1, isPress, false), mSource(source) {
  CreateAssignments(index, function);
}

void cSourceSelectSelectionSoftControl::CreateAssignments(UBYTE index, ULONG function) {
  char path[PATH_SIZE];
  VX_NET_DATA_SCALE gate = 0;
  VX_NET_DATA_SCALE selected = 0;
  // On false the path was never written, so it must not be used.
  if (!nSourceSelectionTargets::Parameters(function, index, path, sizeof(path), gate, selected)) return;
  QueueParameterLink(GetName(), OUTPUT, path, selected, false, false, false, false,
                     NoLink());
}

void cSourceSelectSelectionSoftControl::SwitchStateChanged(bool state) {
  // A press control acts when the key closes and a release control when it opens, so one stroke
  // sends the source once.
  if (state == mIsPress) SendSourceSelectMessage();
}

void cSourceSelectSelectionSoftControl::SendSourceSelectMessage() { InformOwnUBYTE(OUTPUT, mSource); }

cSourceSelectSelectionSoftLED::cSourceSelectSelectionSoftLED(const char* name, const char* outputPath,
                                                             UWORD outputMethod, ULONG function, UBYTE index,
                                                             UBYTE source)
    : cSoftLEDControl(name, 3, false, outputPath, outputMethod),
      mSource(source),
      mGate(0),
      mSelectedSource(0),
      mColour(LED_OFF) {
  CreateAssignments(index, function);
}

void cSourceSelectSelectionSoftLED::CreateAssignments(UBYTE index, ULONG function) {
  char path[PATH_SIZE];
  VX_NET_DATA_SCALE gate = 0;
  VX_NET_DATA_SCALE selected = 0;
  if (!nSourceSelectionTargets::Parameters(function, index, path, sizeof(path), gate, selected)) return;
  QueueParameterLink(path, gate, GetName(), GATE, true, false, false, false, NoLink());
  QueueParameterLink(path, selected, GetName(), SELECTED, true, false, false, false, NoLink());
}

void cSourceSelectSelectionSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != GATE && message.mMethod != SELECTED) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  // A message without its one byte is dropped before the stored values change.
  if (!HasPayload(message, 1)) return;
  if (message.mMethod == GATE)
    mGate = message.GetDataBufferUBYTE(0);
  else
    mSelectedSource = message.GetDataBufferUBYTE(0);
  // The two values come in separate messages, so the colour is worked out again after either one.
  ControlLED();
}

void cSourceSelectSelectionSoftLED::ControlLED() {
  // The gate test matters before anything has arrived: both values start at 0, and an LED for
  // source 0 would otherwise match and light.
  mColour = mGate != 0 && mSelectedSource == mSource ? LED_WHITE : LED_OFF;
  InformOwnUBYTE(COLOUR, UBYTE(mColour));
}
