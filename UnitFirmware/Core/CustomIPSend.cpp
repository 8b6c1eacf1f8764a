#include "CustomIPSend.h"

#include <cstring>

#include "Trace.h"
#include "VIDurMessage.h"

const char* const cCustomIPSend::OBJECT_NAME = "Custom IP Send";

cCustomIPSend::cCustomIPSend(const char* name) : cNetObject(name, 0) { memset(&mMessage, 0, sizeof(mMessage)); }

void cCustomIPSend::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_SET_MESSAGE:
      SetMessage(message);
      return;
    default:
      cNetObject::EntrypointMessage(message);
  }
}

void cCustomIPSend::SetStoredStatus(const cVIDurMessage& message, bool) {
  if (!HasPayload(message, 1)) return;
  const UBYTE version = message.GetDataBufferUBYTE(0);
  if (version != 1 && version != 2) {
    ERR_TRACE("Mismatched version numbers: %d", int(version));
    return;
  }
  int offset = 1;
  if (!nCustomIPMessage::FromMessage(message, offset, version, mMessage)) return;
  SendMessage();
}

void cCustomIPSend::GetStoredStatus(const cVIDurMessage& message) {
  cVIDurMessage reply;
  const int length = 1 + nCustomIPMessage::BodyLength(mMessage);
  reply.SetLength(VX_NET_DATA_SCALE(length));
  memset(reply.GetDataBuffer(), 0, size_t(length));
  reply.SetDataBufferUBYTE(STATUS_VERSION, 0);
  int offset = 1;
  nCustomIPMessage::PackMessage(reply, offset, mMessage);
  ReplyMessage(message, reply, M_REPLY_OK);
}

void cCustomIPSend::SetMessage(const cVIDurMessage& message) {
  int offset = 0;
  nCustomIPMessage::FromMessage(message, offset, 2, mMessage);
}

void cCustomIPSend::SendMessage() { mSenders.Send(mMessage); }
