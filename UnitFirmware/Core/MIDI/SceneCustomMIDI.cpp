#include "SceneCustomMIDI.h"

#include <cstring>

#include "SystemBuilder.h"
#include "Trace.h"

const char* const cSceneCustomMIDI::OBJECT_NAME = "Scene Custom MIDI";

cSceneCustomMIDI::cSceneCustomMIDI(const char* name, const char* destination)
    : cNetObject(name, 1), mLength(0) {
  memset(mData, 0, sizeof(mData));
  CreateAssignments(destination);
}

void cSceneCustomMIDI::CreateAssignments(const char* destination) {
  QueueParameterLink(GetName(), MIDI_DATA, destination, MIDI_DATA, false, false, false, false,
                     [](const sParameterLinkingCommand&) {});
}

void cSceneCustomMIDI::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_SET_STRING:
      UnpackMessageData(message, 0);
      return;
    default:
      cNetObject::EntrypointMessage(message);
  }
}

bool cSceneCustomMIDI::UnpackMessageData(const cVIDurMessage& message, VX_NET_DATA_SCALE offset) {
  if (!HasPayload(message, offset + 1)) return false;
  const UBYTE length = message.GetDataBufferUBYTE(offset);
  if (length > MAX_LENGTH) {
    ERR_TRACE("Length %d greater max allowed MIDI string length", int(length));
    return false;
  }
  if (!HasPayload(message, offset + 1 + length)) return false;
  mLength = length;
  memset(mData, 0, sizeof(mData));
  if (length) memcpy(mData, message.GetDataBuffer() + offset + 1, length);
  return true;
}

void cSceneCustomMIDI::SetStoredStatus(const cVIDurMessage& message, bool) {
  if (!HasPayload(message, 1)) return;
  const UBYTE version = message.GetDataBufferUBYTE(0);
  if (version != CURRENT_VERSION) {
    ERR_TRACE("Mismatched version numbers: %d", int(version));
    return;
  }
  if (UnpackMessageData(message, 1)) SendMIDIStringMessage();
}

void cSceneCustomMIDI::SendMIDIStringMessage() {
  if (mLength == 0) return;
  InformOwnBytes(MIDI_DATA, mData, mLength);
}

void cSceneCustomMIDI::GetStoredStatus(const cVIDurMessage& message) {
  mReply.SetLength(VX_NET_DATA_SCALE(2 + mLength));
  mReply.SetDataBufferUBYTE(CURRENT_VERSION, 0);
  mReply.SetDataBufferUBYTE(mLength, 1);
  if (mLength) memcpy(mReply.GetDataBuffer() + 2, mData, mLength);
  ReplyMessage(message, mReply, M_REPLY_OK);
}
