/*
 * Ties a soft switch and a soft LED to one divider parameter of the room dividers object. The
 * constructors queue the links; from then on a switch event passes through SwitchStateChanged to
 * the divider and, where a scene is set, to the scene manager, while divider changes come back
 * through EntrypointMessage. Both classes take only their own divider method there and leave other
 * methods to their base class. The switch keeps its own copy of the divider state, which toggling
 * depends on.
 */
#include "RoomDividerControls.h"

#include "Conversions.h"
#include "RoomCombiner.h"
#include "SoftControls/SoftControlFamily.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {
const UBYTE LAST_ROOM = 15;
// Rooms 2 and 5 give 4096 + 32 + 5 = 4133. The pair has to pass IsRoomDivider first, since a
// swapped pair would give another method number.
VX_NET_DATA_SCALE DividerParameter(UBYTE roomA, UBYTE roomB) {
  return VX_NET_DATA_SCALE(4096 + 16 * roomA + roomB);
}
sParameterLinkingCommand::tNotFoundCallback NoLink() {
  return [](const sParameterLinkingCommand&) {};
}
}  // namespace

bool IsRoomDivider(UBYTE roomA, UBYTE roomB) { return roomA < roomB && roomB <= LAST_ROOM; }

// --- Switch

cRoomDividerControl::cRoomDividerControl(const char* name, bool isPress, UBYTE roomA, UBYTE roomB, bool toggle,
                                         UWORD sceneWhenClosed, UWORD sceneWhenOpen)
    : cSoftSwitchControl(name, 2, isPress, false),
      mToggle(toggle),
      mSceneWhenClosed(sceneWhenClosed),
      mSceneWhenOpen(sceneWhenOpen),
      mClosed(true) {
  CreateAssignments(roomA, roomB);
}

void cRoomDividerControl::CreateAssignments(UBYTE roomA, UBYTE roomB) {
  if (IsRoomDivider(roomA, roomB))
    QueueParameterLink(cRoomDividers::OBJECT_NAME, DividerParameter(roomA, roomB), GetName(), STATE, true, true, false,
                       false, NoLink());
  else
    ERR_TRACE("Invalid room divider, RoomNumber1 = %d, RoomNumber2 = %d", int(roomA), int(roomB));
  QueueParameterLink(GetName(), SCENE, nSoftControlTargets::UNIT_SCENE_MANAGER, cSceneRecallSoftControl::RECALL,
                     false, false, false, false, NoLink());
}

void cRoomDividerControl::SwitchStateChanged(bool state) {
  // A toggling switch acts on its acting state only; the other event changes nothing.
  if (state != mIsPress && mToggle) return;
  // mClosed starts as true, so without word from the divider the first toggle opens it.
  mClosed = mToggle ? !mClosed : state;
  InformObjectsOfNewState();
}

void cRoomDividerControl::InformObjectsOfNewState() {
  InformOwnUBYTE(STATE, mClosed ? 1 : 0);
  const UWORD scene = mClosed ? mSceneWhenClosed : mSceneWhenOpen;
  if (scene != NO_SCENE) InformOwnUWORD(SCENE, scene);
}

void cRoomDividerControl::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != STATE) {
    cSoftSwitchControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 1)) return;
  if (mToggle) {
    // Taken without informing, so the next toggle starts from the divider's present state and no
    // scene is recalled for a change made elsewhere.
    mClosed = UBYTEToBool(message.GetDataBufferUBYTE(0));
    return;
  }
  // The divider goes back to the switch's state; its scene only follows the switch itself.
  InformOwnUBYTE(STATE, mClosed ? 1 : 0);
}

void cRoomDividerControl::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                          VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != STATE) {
    cSoftSwitchControl::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  SendUBYTE(connectionId, handle, method, mClosed ? 1 : 0);
}

// --- LED

cRoomDividerLED::cRoomDividerLED(const char* name, const char* outputPath, UWORD outputMethod, UBYTE roomA,
                                 UBYTE roomB, bool invert)
    : cSoftLEDControl(name, 2, false, outputPath, outputMethod), mInvert(invert), mColour(invert ? DARK : SHOWN) {
  CreateAssignments(roomA, roomB);
}

void cRoomDividerLED::CreateAssignments(UBYTE roomA, UBYTE roomB) {
  // With an invalid pair no link is made and the LED keeps its starting colour, the one for an
  // open divider.
  if (!IsRoomDivider(roomA, roomB)) {
    ERR_TRACE("Invalid Room divider LED");
    return;
  }
  QueueParameterLink(cRoomDividers::OBJECT_NAME, DividerParameter(roomA, roomB), GetName(), INPUT, true, false, false,
                     false, NoLink());
}

void cRoomDividerLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 1)) return;
  const bool closed = UBYTEToBool(message.GetDataBufferUBYTE(0));
  // Without invert a closed divider gives 0 and an open one 7; with invert it is the other way
  // round.
  mColour = closed != mInvert ? DARK : SHOWN;
  InformOwnUBYTE(COLOUR, mColour);
}
