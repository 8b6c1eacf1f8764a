/*
 * Ties a key and an LED to one boolean variable of a device slot, both linked to the same method
 * of that slot. Records coming back are decoded by ReadBoolRecord into a current and a target
 * value, plus a status byte for the LED. A key press works out a new target and sends it; the LED
 * turns each record into a colour and a flash state, which ActionTick then plays out tick by tick.
 */
#include "DeviceControlSoftControls.h"

#include <cstdio>

#include "MessageReaderWriter.h"
#include "Trace.h"

namespace {

// Method of variable 0; the variable id is added to it, so variable 3 is reached at 4107.
const VX_NET_DATA_SCALE VAR_BASE = 4104;

// "Device Control NN" of a device id.
void DevicePath(char (&path)[32], UWORD deviceId) { snprintf(path, sizeof(path), "Device Control %02d", deviceId + 1); }

// Reads a variable record up to its values; true for a complete bool record.
bool ReadBoolRecord(const cVIDurMessage& message, bool& current, bool& target, UBYTE* status) {
  // The reads must keep the record's order: string, type byte, current, target, then the status,
  // which is read only if the caller wants it.
  sMessageReader reader(message);
  reader.ReadQString();
  if (reader.ReadUBYTE() != DEVICE_CONTROL_VAR_BOOL) return false;
  const bool c = reader.ReadBool();
  const bool t = reader.ReadBool();
  const UBYTE s = status ? reader.ReadUBYTE() : 0;
  // Values stay in locals until this check passes, so a short or mistyped record leaves the
  // caller's state untouched.
  if (reader.Overran() || reader.Mismatched()) {
    ERR_TRACE("Device control variable record of %u bytes dropped: short or of the wrong types",
              unsigned(message.GetLength()));
    return false;
  }
  current = c;
  target = t;
  if (status) *status = s;
  return true;
}

}  // namespace

// --- Key

cDeviceControlBoolSoftControl::cDeviceControlBoolSoftControl(const char* name, bool isPress, UWORD deviceId,
                                                             UWORD variableId,
                                                             cSoftControlSetting::eDeviceControlMode mode)
    : cSoftSwitchControl(name, 1, isPress, false),
      mDeviceId(deviceId),
      mVariableId(variableId),
      mMode(mode),
      mCurrent(false),
      mTarget(false) {
  CreateAssignments();
}

void cDeviceControlBoolSoftControl::CreateAssignments() {
  char path[32];
  // Ids count from 0 and names from 1: id 0 gives "Device Control 01".
  DevicePath(path, mDeviceId);
  nSoftControlLinks::LinkDrivenParameter(*this, path, VAR_BASE + mVariableId);
}

void cDeviceControlBoolSoftControl::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != OUTPUT) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // The result can be ignored because a rejected record leaves both values as they were.
  ReadBoolRecord(message, mCurrent, mTarget, nullptr);
}

void cDeviceControlBoolSoftControl::SwitchStateChanged(bool state) {
  if (!state) return;
  switch (mMode) {
    case cSoftControlSetting::DEVICE_CONTROL_ON:
      mTarget = true;
      break;
    case cSoftControlSetting::DEVICE_CONTROL_TOGGLE:
      // Flips the last target, not the current value, so a second press before the device has
      // answered takes back the first: false, true, false.
      mTarget = !mTarget;
      break;
    case cSoftControlSetting::DEVICE_CONTROL_OFF:
      mTarget = false;
      break;
    default:
      break;
  }
  // The outgoing message holds just the type and the target, without the leading string that
  // incoming records have.
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteUBYTE(DEVICE_CONTROL_VAR_BOOL);
  writer.WriteBool(mTarget);
  InformOwnValue(message, OUTPUT);
}

// --- LED

cDeviceControlBoolSoftLED::cDeviceControlBoolSoftLED(const char* name, const char* outputPath, UWORD outputMethod,
                                                     UWORD deviceId, UWORD variableId, eRGBLEDColours onColour,
                                                     eRGBLEDColours offColour, eRGBLEDColours notHealthyColour)
    : cSoftLEDControl(name, 2, true, outputPath, outputMethod),
      mFlashHalfPeriod(FLASH_HALF_PERIOD),
      mCurrent(false),
      mTarget(false),
      mStatus(DEVICE_CONTROL_NEVER_HEALTHY),
      mFlashing(false),
      mTickCount(0),
      mDeviceId(deviceId),
      mVariableId(variableId),
      mOnColour(onColour),
      mOffColour(offColour),
      mNotHealthyColour(notHealthyColour),
      mColour(offColour) {
  CreateAssignments();
}

void cDeviceControlBoolSoftLED::CreateAssignments() {
  char path[32];
  DevicePath(path, mDeviceId);
  // Both ways, though the LED never informs its input; a missing slot is no link.
  QueueParameterLink(path, VAR_BASE + mVariableId, GetName(), INPUT, true, true, false, false,
                     [](const sParameterLinkingCommand&) {});
}

void cDeviceControlBoolSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  UBYTE status = 0;
  if (!ReadBoolRecord(message, mCurrent, mTarget, &status)) return;
  mStatus = eDeviceControlStatus(status);
  mFlashing = false;
  mColour = mCurrent ? mOnColour : mOffColour;
  // A set still under way flashes in the colour of the current value, not of the target.
  if (mTarget != mCurrent) {
    mFlashing = true;
    mTickCount = 0;
  }
  // Checked last so that an unhealthy status overrides the on or off colour, whether or not a set
  // is pending.
  if (status != DEVICE_CONTROL_HEALTHY) {
    mFlashing = true;
    mTickCount = 0;
    mColour = mNotHealthyColour;
  }
  // Sent even when flashing has just stopped, since the LED may be in its dark half and ActionTick
  // would no longer light it.
  nSoftControlLinks::InformColour(*this, mColour);
}

void cDeviceControlBoolSoftLED::ActionTick() {
  if (!mFlashing) return;
  ++mTickCount;
  // With a half period of 50, tick 50 turns the LED dark and tick 100 lights it again and restarts
  // the count.
  if (mTickCount == mFlashHalfPeriod) {
    nSoftControlLinks::InformColour(*this, LED_OFF);
  } else if (mTickCount >= 2 * mFlashHalfPeriod) {
    mTickCount = 0;
    nSoftControlLinks::InformColour(*this, mColour);
  }
}
