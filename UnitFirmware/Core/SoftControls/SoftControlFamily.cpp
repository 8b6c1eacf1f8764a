/*
 * Connects keys and LEDs to parameters of the mixers, the room combiner, the scene manager or an
 * owner object. MuteMethod and LevelMethod map a function code to an object path and parameter
 * number; a mute key and its LED both use the first, so they meet at the same parameter. Links are
 * made in the constructors. After that a key edge sends through OUTPUT, and incoming values reach
 * EntrypointMessage, which leaves other methods to the base class. Mute and level keys store what
 * arrives without sending it back, so the next press builds on changes made elsewhere.
 */
#include "SoftControlFamily.h"

#include <algorithm>
#include <cstring>

#include "Trace.h"
#include "ObjectNames.h"

using eFunction = cSoftControlSetting::eSoftControlFunction;

namespace nSoftControlTargets {
const char* const MIXER = nObjectNames::MIXER;
const char* const MIX_MIXER = nObjectNames::MIX_MIXER;
const char* const ROOM_COMBINER = "Room Combiner";
const char* const UNIT_SCENE_MANAGER = "Unit Scene Manager";

// On false, path already names the mixer and method is unchanged, so callers may use the two only
// after true.
bool MuteMethod(ULONG function, UBYTE first, UBYTE second, const char*& path, VX_NET_DATA_SCALE& method) {
  path = MIXER;
  switch (function) {
    case cSoftControlSetting::INPUT_MUTE: method = 0x7080 + first; return true;
    case cSoftControlSetting::ZONE_MUTE: method = 0x71C0 + first; return true;
    case cSoftControlSetting::GROUP_MUTE: method = 0x72C0 + first; return true;
    // A crosspoint is numbered first * 64 + second: 2 and 5 give 0x4000 + 133 = 0x4085. second
    // must stay below 64, or the number runs into the next row.
    case cSoftControlSetting::INPUT_CROSSPOINT_MUTE: method = 0x4000 + first * 64 + second; return true;
    // Zone crosspoints have the same numbers as input crosspoints and differ only in the object,
    // so path has to change with them.
    case cSoftControlSetting::ZONE_CROSSPOINT_MUTE:
      path = MIX_MIXER;
      method = 0x4000 + first * 64 + second;
      return true;
    default: return false;
  }
}

// The up, down and absolute functions of a target share one parameter; cLevelSoftControl decides
// the direction.
bool LevelMethod(ULONG function, UBYTE first, UBYTE second, const char*& path, VX_NET_DATA_SCALE& method) {
  path = MIXER;
  switch (function) {
    case cSoftControlSetting::INPUT_LEVEL_UP:
    case cSoftControlSetting::INPUT_LEVEL_DOWN:
    case cSoftControlSetting::INPUT_LEVEL: method = 0x7000 + first; return true;
    case cSoftControlSetting::ZONE_LEVEL_UP:
    case cSoftControlSetting::ZONE_LEVEL_DOWN:
    case cSoftControlSetting::ZONE_LEVEL: method = 0x7100 + first; return true;
    case cSoftControlSetting::GROUP_LEVEL_UP:
    case cSoftControlSetting::GROUP_LEVEL_DOWN:
    case cSoftControlSetting::GROUP_LEVEL: method = 0x7280 + first; return true;
    case cSoftControlSetting::INPUT_CROSSPOINT_LEVEL_UP:
    case cSoftControlSetting::INPUT_CROSSPOINT_LEVEL_DOWN:
    // Same layout as the mute crosspoints on another base: 1 and 3 give 0x2000 + 67 = 0x2043.
    case cSoftControlSetting::INPUT_CROSSPOINT_LEVEL: method = 0x2000 + first * 64 + second; return true;
    case cSoftControlSetting::ZONE_CROSSPOINT_LEVEL_UP:
    case cSoftControlSetting::ZONE_CROSSPOINT_LEVEL_DOWN:
    case cSoftControlSetting::ZONE_CROSSPOINT_LEVEL:
      path = MIX_MIXER;
      method = 0x2000 + first * 64 + second;
      return true;
    case cSoftControlSetting::ROOM_LEVEL_UP:
    case cSoftControlSetting::ROOM_LEVEL_DOWN:
    case cSoftControlSetting::ROOM_LEVEL:
      path = ROOM_COMBINER;
      method = 0x1011 + first;
      return true;
    default: return false;
  }
}
}  // namespace nSoftControlTargets

// Mute ---------------------------------------------------------------------------------

cMuteSoftControl::cMuteSoftControl(const char* name, bool isPress, ULONG function,
                                   cSoftControlSetting::eMuteType muteType, UBYTE first, UBYTE second)
    : cSoftSwitchControl(name, 1, isPress, false), mMuteType(muteType), mState(false) {
  CreateAssignments(function, first, second);
}

void cMuteSoftControl::CreateAssignments(ULONG function, UBYTE first, UBYTE second) {
  const char* path = nullptr;
  VX_NET_DATA_SCALE method = 0;
  // An unknown function leaves the key in existence but without a link.
  if (!nSoftControlTargets::MuteMethod(function, first, second, path, method)) {
    ERR_TRACE("Unknown MuteFunctionType = %d", int(function));
    return;
  }
  nSoftControlLinks::LinkDrivenParameter(*this, path, method);
}

void cMuteSoftControl::SwitchStateChanged(bool state) {
  if (state != mIsPress) return;
  // Only the toggle depends on the stored state. MUTE_ON sends true and any other type false, even
  // when the state already has that value.
  if (mMuteType == cSoftControlSetting::MUTE_TOGGLE)
    mState = !mState;
  else
    mState = mMuteType == cSoftControlSetting::MUTE_ON;
  nSoftControlLinks::InformBool(*this, OUTPUT, mState);
}

void cMuteSoftControl::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != OUTPUT) {
    cSoftSwitchControl::EntrypointMessage(message);
    return;
  }
  // The test comes before the buffer is read; a message it refuses leaves the state alone.
  if (!HasPayload(message, 1)) return;
  // A mute changed elsewhere lands here, so the next toggle inverts the value last reported and
  // not the one this key last sent.
  mState = message.GetDataBufferUBYTE(0) != 0;
}

cMuteSoftLED::cMuteSoftLED(const char* name, const char* outputPath, UWORD outputMethod, eRGBLEDColours offColour,
                           eRGBLEDColours onColour, ULONG function, UBYTE first, UBYTE second)
    : cSoftLEDControl(name, 2, false, outputPath, outputMethod),
      mOffColour(offColour),
      mOnColour(onColour),
      mColour(offColour) {
  const char* path = nullptr;
  VX_NET_DATA_SCALE method = 0;
  // An unknown function gives the LED no link and is not traced here; the colour starts as
  // mOffColour.
  if (nSoftControlTargets::MuteMethod(function, first, second, path, method))
    nSoftControlLinks::LinkFollowedParameter(*this, path, method);
}

void cMuteSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 1)) return;
  mColour = message.GetDataBufferUBYTE(0) != 0 ? mOnColour : mOffColour;
  nSoftControlLinks::InformColour(*this, mColour);
}

// Layer --------------------------------------------------------------------------------

cLayerSoftControl::cLayerSoftControl(const char* name, bool isPress, const char* ownerPath, UBYTE layer)
    : cSoftSwitchControl(name, 1, isPress, false), mLayer(layer) {
  // strncpy adds no terminator when the path fills the space it is given, so the last byte must
  // already be zero. A null ownerPath leaves the buffer all zero.
  memset(mOwnerPath, 0, sizeof(mOwnerPath));
  if (ownerPath) strncpy(mOwnerPath, ownerPath, sizeof(mOwnerPath) - 1);
  nSoftControlLinks::LinkSentParameter(*this, mOwnerPath, OWNER_LAYER);
}

void cLayerSoftControl::SwitchStateChanged(bool state) {
  if (state != mIsPress) return;
  nSoftControlLinks::InformUBYTE(*this, OUTPUT, mLayer);
}

cLayerSoftLED::cLayerSoftLED(const char* name, const char* outputPath, UWORD outputMethod, const char* ownerPath,
                             UBYTE layer)
    : cSoftLEDControl(name, 2, false, outputPath, outputMethod), mLayer(layer), mColour(LED_OFF) {
  // The LED follows the owner's layer and not the key, so it also reacts when something else
  // changes the layer.
  nSoftControlLinks::LinkFollowedParameter(*this, ownerPath, cLayerSoftControl::OWNER_LAYER);
}

void cLayerSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 1)) return;
  mColour = message.GetDataBufferUBYTE(0) == mLayer ? LED_WHITE : LED_OFF;
  nSoftControlLinks::InformColour(*this, mColour);
}

// Scene recall -------------------------------------------------------------------------

cSceneRecallSoftControl::cSceneRecallSoftControl(const char* name, bool isPress, UWORD scene)
    : cSoftSwitchControl(name, 1, isPress, false), mScene(scene) {
  nSoftControlLinks::LinkSentParameter(*this, nSoftControlTargets::UNIT_SCENE_MANAGER, RECALL);
}

void cSceneRecallSoftControl::SwitchStateChanged(bool state) {
  if (state != mIsPress) return;
  nSoftControlLinks::InformUWORD(*this, OUTPUT, mScene);
}

cSceneSoftLED::cSceneSoftLED(const char* name, const char* outputPath, UWORD outputMethod, UWORD scene,
                             eRGBLEDColours offColour, eRGBLEDColours onColour)
    : cSoftLEDControl(name, 2, false, outputPath, outputMethod),
      mScene(scene),
      mOffColour(offColour),
      mOnColour(onColour),
      mColour(offColour) {
  // Follows the current scene and not the recall key, so a scene recalled by other means lights
  // the LED too.
  nSoftControlLinks::LinkFollowedParameter(*this, nSoftControlTargets::UNIT_SCENE_MANAGER, CURRENT_SCENE);
}

void cSceneSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  // A scene number is a word, so two bytes are needed where mute and layer need one.
  if (!HasPayload(message, 2)) return;
  mColour = message.GetDataBufferUWORD(0) == mScene ? mOnColour : mOffColour;
  nSoftControlLinks::InformColour(*this, mColour);
}

// Level --------------------------------------------------------------------------------

cLevelSoftControl::cLevelSoftControl(const char* name, bool isPress, ULONG function, UBYTE first, UBYTE second,
                                     UWORD minimum, UWORD maximum, bool minusInfAtMinimum, UWORD numberOfParameters)
    : cSoftSwitchControl(name, numberOfParameters, isPress, true),
      mFunction(function),
      mMinimum(minimum),
      mMaximum(maximum),
      mMinusInfAtMinimum(minusInfAtMinimum),
      mLevel(0),
      mRepeating(false),
      mUp(false) {
  // Down functions keep mUp false. Absolute functions do too, but StartRepeat sets their direction
  // at each press.
  switch (function) {
    case cSoftControlSetting::INPUT_LEVEL_UP:
    case cSoftControlSetting::ZONE_LEVEL_UP:
    case cSoftControlSetting::GROUP_LEVEL_UP:
    case cSoftControlSetting::INPUT_CROSSPOINT_LEVEL_UP:
    case cSoftControlSetting::ZONE_CROSSPOINT_LEVEL_UP:
    case cSoftControlSetting::ROOM_LEVEL_UP: mUp = true; break;
    default: break;
  }
  CreateAssignments(first, second);
}

void cLevelSoftControl::CreateAssignments(UBYTE first, UBYTE second) {
  const char* path = nullptr;
  VX_NET_DATA_SCALE method = 0;
  if (!nSoftControlTargets::LevelMethod(mFunction, first, second, path, method)) {
    ERR_TRACE("Unknown mLevelFunctionType = %d", int(mFunction));
    return;
  }
  nSoftControlLinks::LinkDrivenParameter(*this, path, method);
}

// The range test relies on the enum order: no up or down function may stand between INPUT_LEVEL
// and ZONE_CROSSPOINT_LEVEL. ROOM_LEVEL is tested separately.
bool cLevelSoftControl::IsAbsolute(ULONG function) {
  return (function >= cSoftControlSetting::INPUT_LEVEL && function <= cSoftControlSetting::ZONE_CROSSPOINT_LEVEL) ||
         function == cSoftControlSetting::ROOM_LEVEL;
}

// Moves the level one step between mMinimum and mMaximum, with 0 as a separate position below the
// minimum. With limits 100 and 1000 and a step of 30, up goes from 0 to 100 and from 990 to 1000.
void cLevelSoftControl::ChangeLevel(int step) {
  // Signed arithmetic: no wrap near either end of the word.
  int level = mLevel;
  bool send = true;
  if (mUp) {
    // At the maximum nothing is sent, so a held key does not keep repeating the same value. From 0
    // the level jumps to the minimum whatever the step, since 0 + step could land below it.
    if (level == mMaximum)
      send = false;
    else if (level == 0)
      level = mMinimum;
    else
      level = std::min(level + step, int(mMaximum));
  } else {
    // 0 is the bottom even when the minimum is higher, so there is nothing left to send.
    if (level == 0) {
      send = false;
    } else {
      level -= step;
      // With a minimum of 100 and a step of 30, 110 falls to 80 and becomes 0 if
      // mMinusInfAtMinimum is set, otherwise 100.
      if (level < int(mMinimum) || level < 0) level = mMinusInfAtMinimum ? 0 : mMinimum;
    }
  }
  if (send) {
    // A received level may lie above mMaximum. With a maximum of 1000 and a step of 30, going down
    // from 1200 gives 1170, which is cut to 1000 before the cast.
    mLevel = UWORD(std::max(0, std::min(level, int(mMaximum))));
    SendLevel();
  }
  // Runs even when nothing was sent, so a press at the end of the range still reaches DrawLevel.
  DrawLevel();
}

void cLevelSoftControl::SendLevel() { nSoftControlLinks::InformUWORD(*this, OUTPUT, mLevel); }

// Does nothing in this class; it is called after each step and each received level, when mLevel is
// settled.
void cLevelSoftControl::DrawLevel() {}

void cLevelSoftControl::SwitchStateChanged(bool state) {
  // The opposite edge ends the repeat before the function is looked at.
  if (state != mIsPress) {
    mRepeating = false;
    return;
  }
  // Absolute functions take their steps through UpSwitchStateChanged and DownSwitchStateChanged
  // instead.
  if (IsAbsolute(mFunction)) return;
  // A key acting on release steps once only: it is already up, and a repeat would run on until the
  // next press.
  if (mIsPress) mRepeating = true;
  ChangeLevel(FIRST_STEP);
}

// Serves the absolute functions alone. A true state starts the repeat and a false one ends it,
// whatever mIsPress says.
void cLevelSoftControl::StartRepeat(bool state, bool up) {
  if (!IsAbsolute(mFunction)) return;
  if (!state) {
    mRepeating = false;
    return;
  }
  mRepeating = true;
  // Must be set before ChangeLevel, which takes the direction from it.
  mUp = up;
  ChangeLevel(FIRST_STEP);
}

void cLevelSoftControl::UpSwitchStateChanged(bool state) { StartRepeat(state, true); }
void cLevelSoftControl::DownSwitchStateChanged(bool state) { StartRepeat(state, false); }

void cLevelSoftControl::ActionTick() {
  // There is no delay before repeating: the first tick after the press already adds a REPEAT_STEP
  // to the FIRST_STEP.
  if (mRepeating) ChangeLevel(REPEAT_STEP);
}

void cLevelSoftControl::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != OUTPUT) {
    cSoftSwitchControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 2)) return;
  // Stored as it comes, without applying the limits. If it arrives while a key is held, the next
  // repeat step starts from it.
  mLevel = message.GetDataBufferUWORD(0);
  DrawLevel();
}

// Paging -------------------------------------------------------------------------------

cPagingSoftControl::cPagingSoftControl(const char* name, bool isPress, UBYTE input, const bool zones[ZONES],
                                       UBYTE zoneCount)
    : cSoftSwitchControl(name, 1, isPress, true), mActive(false), mLatchTicks(0) {
  // A zoneCount above ZONES is cut so that the loop stays inside the array.
  const int count = std::min(int(zoneCount), ZONES);
  // Each selected zone gets its own link from OUTPUT, so a single Send serves them all. Input 3
  // and zone 4 give 0x4000 + 196 = 0x40C4, the number MuteMethod uses for that crosspoint.
  for (int zone = 0; zone < count; ++zone)
    if (zones[zone])
      nSoftControlLinks::LinkSentParameter(*this, nSoftControlTargets::MIXER, VX_NET_DATA_SCALE(0x4000 + input * 64 + zone),
                                           true);
}

// The target is a mute, so the value is inverted: active paging sends false.
void cPagingSoftControl::Send() { nSoftControlLinks::InformBool(*this, OUTPUT, !mActive); }

// Serves as push-to-talk and as a latch. A press while off starts paging and the countdown:
// released before it reaches 0, paging stays on until the next press; released later, paging ends
// with the release. Both edges matter, so mIsPress is not consulted.
void cPagingSoftControl::SwitchStateChanged(bool state) {
  if (state) {
    if (!mActive) {
      mLatchTicks = LATCH_TICKS;
      mActive = true;
    } else {
      mActive = false;
    }
    Send();
    return;
  }
  // A short press latches paging on.
  if (mLatchTicks != 0) return;
  // Also reached on the release after a press that ended a latched paging, if the countdown had
  // run out; the mute is then sent a second time.
  mActive = false;
  Send();
}

void cPagingSoftControl::ActionTick() {
  // Stays at 0 once there, which is how the release recognises a long press.
  if (mActive && mLatchTicks != 0) --mLatchTicks;
}

void cPagingSoftControl::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != OUTPUT) {
    cSoftSwitchControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 1)) return;
  // A crosspoint muted elsewhere while paging: unmute it again.
  if (message.GetDataBufferUBYTE(0) != 0 && mActive) Send();
}

void cPagingSoftControl::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                         VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != OUTPUT) {
    cSoftSwitchControl::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  // Gives a newly connected object the present state, inverted as in Send: 0 while paging, 1
  // otherwise. It goes to that connection alone, so the other zones are not sent it again.
  SendUBYTE(connectionId, handle, method, mActive ? 0 : 1);
}

cPagingSoftLED::cPagingSoftLED(const char* name, const char* switchName, const char* outputPath, UWORD outputMethod)
    : cSoftLEDControl(name, 2, false, outputPath, outputMethod), mColour(LED_OFF) {
  // Follows the key itself and not the mixer, so the LED shows whether paging is on and not how a
  // single crosspoint is muted.
  nSoftControlLinks::LinkFollowedParameter(*this, switchName, cSoftSwitchControl::OUTPUT);
}

void cPagingSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 1)) return;
  // The key sends a mute value, so 0 means paging is on.
  mColour = message.GetDataBufferUBYTE(0) == 0 ? LED_GREEN : LED_OFF;
  nSoftControlLinks::InformColour(*this, mColour);
}

// Fixed colours ------------------------------------------------------------------------

cStaticSoftLED::cStaticSoftLED(const char* name, const char* outputPath, UWORD outputMethod, eRGBLEDColours colour)
    : cSoftLEDControl(name, 1, false, outputPath, outputMethod), mColour(colour) {}

void cStaticSoftLED::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                     VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != COLOUR) {
    cSoftLEDControl::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  // The colour goes out when an object connects, because this LED follows no parameter whose
  // messages could prompt it.
  SendUBYTE(connectionId, handle, method, UBYTE(mColour));
}

// Makes no link to a source and chooses no colour; numberOfParameters lets the caller set the
// parameter count passed to the base.
cUnusedSoftLED::cUnusedSoftLED(const char* name, const char* outputPath, UWORD outputMethod,
                               UWORD numberOfParameters)
    : cSoftLEDControl(name, numberOfParameters, false, outputPath, outputMethod) {}

// Custom IP message --------------------------------------------------------------------

cCustomIPMessageSoftSwitch::cCustomIPMessageSoftSwitch(const char* name, bool isPress,
                                                       const sCustomIPMessage& message)
    : cSoftSwitchControl(name, 0, isPress, false), mMessage(message) {}

void cCustomIPMessageSoftSwitch::SwitchStateChanged(bool state) {
  // A message of length 0 is not sent, so a key without content does nothing.
  if (state != mIsPress || mMessage.mLength == 0) return;
  mSenders.Send(mMessage);
}
