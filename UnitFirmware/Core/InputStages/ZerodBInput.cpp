#include "ZerodBInput.h"

#include "Channels/ObjectMessages.h"
#include "Syscall.h"

using namespace nChannelObjects;

const char* const cZerodBInput::OBJECT_NAME = "Zero dB Mic-Pre";

cZerodBInput::cZerodBInput(const char* name) : cNetObject(name, NUMBER_OF_PARAMETERS) {}

bool cZerodBInput::GetFixedValue(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE& width, UWORD& value) {
  switch (method) {
    case 4096:
      width = 2;
      value = 0x9400;
      return true;
    case 4097:
      width = 1;
      value = 0;
      return true;
    case 4098:
      width = 1;
      value = 1;
      return true;
    case 4099:
      width = 2;
      value = 0x8000;
      return true;
    case 4100:
      width = 2;
      value = 0;
      return true;
    default:
      return false;
  }
}

void cZerodBInput::EntrypointMessage(cVIDurMessage& message) {
  VX_NET_DATA_SCALE width = 0;
  UWORD fixed = 0;
  if (!GetFixedValue(message.mMethod, width, fixed)) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (!HasLength(*this, message, width)) return;
  const UWORD received = width == 2 ? message.GetDataBufferUWORD(0) : message.GetDataBufferUBYTE(0);
  if (received == fixed) return;
  // The correction goes out as from nobody, so the sender gets it too.
  cVIDurMessage correction(message);
  if (width == 2)
    correction.SetDataBufferUWORD(fixed, 0);
  else
    correction.SetDataBufferUBYTE(UBYTE(fixed), 0);
  correction.mConnectionId = INVALID_CONNECTION_ID;
  correction.mDestination = INVALID_HANDLE;
  InformOtherObjects(correction);
}

void cZerodBInput::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                   VX_NET_DATA_SCALE sourceMethod) {
  VX_NET_DATA_SCALE width = 0;
  UWORD fixed = 0;
  if (!GetFixedValue(sourceMethod, width, fixed)) return;
  if (width == 2)
    SendUWORD(*this, connectionId, handle, method, fixed);
  else
    SendUBYTE(*this, connectionId, handle, method, UBYTE(fixed));
}
