/*
 * Keeps one custom IP message that arrives by two routes: as a stored status, which replaces it
 * and sends it at once, or through M_SET_MESSAGE, which only replaces it. Layout describes the
 * status once and serves both reading and replying, so the two formats stay in step. Sending takes
 * the message last stored and hands it to the sender slots.
 */
#include "CustomIPSend.h"

#include <cstring>

#include "StatusCodec.h"
#include "Trace.h"
#include "VIDurMessage.h"

const char* const cCustomIPSend::OBJECT_NAME = nObjectNames::CUSTOM_IP_SEND;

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

// The status: a version byte (1: the length of the message in one byte, 2: in two), then
// the message.
struct cCustomIPSend::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  sCustomIPMessageLong mMessage;
};

void cCustomIPSend::Layout(cStatusCodec& codec, sStatus& status) {
  // This comes first because the version read here tells FromMessage how wide the length field is.
  // A reply carries version 2, the default in sStatus.
  if (!codec.Version(status.mVersion, {1, STATUS_VERSION}, "Mismatched version numbers: %u")) return;
  const UBYTE version = status.mVersion;
  sCustomIPMessageLong& body = status.mMessage;
  codec.Block(
      VX_NET_DATA_SCALE(nCustomIPMessage::BodyLength(body)),
      [&body](cVIDurMessage& message, int& offset) { nCustomIPMessage::PackMessage(message, offset, body); },
      [&body, version](const cVIDurMessage& message, int& offset, const char** reason) {
        *reason = "not taken";
        return nCustomIPMessage::FromMessage(message, offset, version, body);
      },
      "custom IP message");
}

void cCustomIPSend::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  memset(&status.mMessage, 0, sizeof(status.mMessage));
  // Decoding goes into a local, so a refused status leaves mMessage as it was and sends nothing.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  mMessage = status.mMessage;
  SendMessage();
}

void cCustomIPSend::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status;
  status.mMessage = mMessage;
  cStatusCodec::Reply(*this, message, Layout, status);
}

void cCustomIPSend::SetMessage(const cVIDurMessage& message) {
  int offset = 0;
  nCustomIPMessage::FromMessage(message, offset, 2, mMessage);
}

void cCustomIPSend::SendMessage() { mSenders.Send(mMessage); }
