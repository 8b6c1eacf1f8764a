/*
 * Supplies default behaviour for soft switches and soft LEDs, and the helpers that tie them to
 * other parameters. The event handlers do nothing or return a fixed value, so a derived class
 * brings the real action. The Link functions queue links by object name and method number, and the
 * Inform functions pass new values to the control's InformOwn calls. An LED queues its output link
 * while it is being constructed.
 */
#include "SoftSwitchControl.h"

#include "Conversions.h"

namespace {
// Ignores the command, so a link reported through it is dropped silently and the control's
// LinkFailedCallback is not called from here.
sParameterLinkingCommand::tNotFoundCallback NoLink() {
  return [](const sParameterLinkingCommand&) {};
}
}  // namespace

cSoftSwitchControl::cSoftSwitchControl(const char* name, UWORD numberOfParameters, bool isPress, bool actionTick)
    : cNetObject(name, numberOfParameters, actionTick, false), mIsPress(isPress) {}

void cSoftSwitchControl::SwitchStateChanged(bool) {}
void cSoftSwitchControl::UpSwitchStateChanged(bool) {}
void cSoftSwitchControl::DownSwitchStateChanged(bool) {}
bool cSoftSwitchControl::SelSwitchStateChanged(bool) { return true; }
bool cSoftSwitchControl::ScreenControl(bool) { return false; }
void cSoftSwitchControl::NewSceneHeader(UWORD) {}
void cSoftSwitchControl::LinkFailedCallback(const sParameterLinkingCommand&) {}

cSoftLEDControl::cSoftLEDControl(const char* name, UWORD numberOfParameters, bool actionTick, const char* outputPath,
                                 UWORD outputMethod)
    : cNetObject(name, numberOfParameters, actionTick, false) {
  // LinkOutput reads GetName(), so this has to run after the cNetObject base is constructed.
  CreateLEDAssignment(outputPath, outputMethod);
}

void cSoftLEDControl::CreateLEDAssignment(const char* outputPath, UWORD outputMethod) {
  nSoftControlLinks::LinkOutput(*this, outputPath, outputMethod);
}

void cSoftLEDControl::EntrypointMessage(cVIDurMessage& message) {
  // INPUT stops here and does not reach cNetObject, so a derived class that follows a parameter
  // must handle INPUT before calling this version.
  if (message.mMethod == INPUT) return;
  cNetObject::EntrypointMessage(message);
}

void cSoftLEDControl::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                      VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != COLOUR) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  SendUBYTE(connectionId, handle, method, LED_OFF);
}

void cSoftLEDControl::SwitchStateChanged(bool) {}
eRGBLEDColours cSoftLEDControl::GetLEDColour() { return LED_OFF; }
void cSoftLEDControl::LinkFailedCallback(const sParameterLinkingCommand&) {}

namespace nSoftControlLinks {

void LinkDrivenParameter(cNetObject& control, const char* path, VX_NET_DATA_SCALE method) {
  QueueParameterLink(path, method, control.GetName(), cSoftSwitchControl::OUTPUT, true, true, false, false, NoLink());
}

// The control is the first endpoint here and the second in LinkDrivenParameter. bidirect fills the
// argument that is fixed at true there and at false in both LED links.
void LinkSentParameter(cNetObject& control, const char* path, VX_NET_DATA_SCALE method, bool bidirect) {
  QueueParameterLink(control.GetName(), cSoftSwitchControl::OUTPUT, path, method, false, bidirect, false, false,
                     NoLink());
}

void LinkFollowedParameter(cNetObject& control, const char* path, VX_NET_DATA_SCALE method) {
  QueueParameterLink(path, method, control.GetName(), cSoftLEDControl::INPUT, true, false, false, false, NoLink());
}

void LinkOutput(cNetObject& control, const char* path, VX_NET_DATA_SCALE method) {
  QueueParameterLink(control.GetName(), cSoftLEDControl::COLOUR, path, method, true, false, false, false, NoLink());
}

void InformBool(cNetObject& control, VX_NET_DATA_SCALE method, bool value) {
  control.InformOwnUBYTE(method, BoolToUBYTE(value));
}

void InformUWORD(cNetObject& control, VX_NET_DATA_SCALE method, UWORD value) {
  control.InformOwnUWORD(method, value);
}

void InformUBYTE(cNetObject& control, VX_NET_DATA_SCALE method, UBYTE value) {
  control.InformOwnUBYTE(method, value);
}

void InformColour(cNetObject& control, eRGBLEDColours colour) {
  // The cast keeps one byte, so colour values must lie within 0 to 255; UpdateNewObject sends
  // COLOUR in the same width.
  control.InformOwnUBYTE(cSoftLEDControl::COLOUR, UBYTE(colour));
}

}  // namespace nSoftControlLinks
