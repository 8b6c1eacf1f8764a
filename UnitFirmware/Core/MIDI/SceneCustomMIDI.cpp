/*
 * Holds one short byte string that is replaced as a whole and sent over a parameter link.
 * StringLayout describes its bytes once, for the set message and, behind a version byte, for the
 * status in both directions. Input is read into a temporary and reaches the members through Take
 * only if the codec accepted it.
 */
#include "SceneCustomMIDI.h"

#include <cstdio>
#include <cstring>

#include "StatusCodec.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* const cSceneCustomMIDI::OBJECT_NAME = nObjectNames::SCENE_CUSTOM_MIDI;

// The string: its length byte and its bytes.
struct cSceneCustomMIDI::sString {
  UBYTE mLength = 0;
  UBYTE mData[MAX_LENGTH + 1] = {};
};

struct cSceneCustomMIDI::sStatus {
  UBYTE mVersion = CURRENT_VERSION;
  sString mString;
};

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
    case M_SET_STRING: {
      sString string;
      if (cStatusCodec::Read(message, GetName(), StringLayout, string)) Take(string);
      return;
    }
    default:
      cNetObject::EntrypointMessage(message);
  }
}

void cSceneCustomMIDI::StringLayout(cStatusCodec& codec, sString& string) {
  codec.Byte(string.mLength);
  // Checked before the bytes are read: 49 still fits the 50-byte buffer, while a larger length
  // byte could run past it.
  if (string.mLength > MAX_LENGTH) {
    char reason[64];
    std::snprintf(reason, sizeof(reason), "Length %d greater max allowed MIDI string length", int(string.mLength));
    codec.Refuse(reason);
    return;
  }
  codec.Raw(string.mData, string.mLength);
}

void cSceneCustomMIDI::Layout(cStatusCodec& codec, sStatus& status) {
  // After an unknown version the string is not read, since its format would be uncertain.
  if (!codec.Version(status.mVersion, {CURRENT_VERSION}, "Mismatched version numbers: %u")) return;
  StringLayout(codec, status.mString);
}

void cSceneCustomMIDI::Take(const sString& string) {
  mLength = string.mLength;
  // The whole buffer is copied; a new sString starts zeroed, so nothing of a longer old string
  // remains behind a shorter one.
  memcpy(mData, string.mData, sizeof(mData));
}

void cSceneCustomMIDI::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  Take(status.mString);
  SendMIDIStringMessage();
}

void cSceneCustomMIDI::SendMIDIStringMessage() {
  // An empty string sends no message at all.
  if (mLength == 0) return;
  InformOwnBytes(MIDI_DATA, mData, mLength);
}

void cSceneCustomMIDI::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status;
  status.mString.mLength = mLength;
  memcpy(status.mString.mData, mData, sizeof(mData));
  cStatusCodec::Reply(*this, message, Layout, status);
}
