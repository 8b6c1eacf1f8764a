/*
 * Moves soft-control and continuous-controller settings between objects and message bytes. The
 * field functions give the codec's Block a room in bytes, a packing lambda and a reading lambda,
 * so one call describes both directions. A run is packed as one block but read setting by setting,
 * and its count is not packed, so both sides must agree on it. PackSoftControlSettings fills a
 * whole message without the codec.
 */
#include "SoftControlStatusFields.h"

#include <cstdio>
#include <cstring>

#include "VIDurMessage.h"

void SoftControlSettingField(cStatusCodec& codec, cSoftControlSetting& setting, bool sixtyFourInputs, int index) {
  char name[48];
  // The longest text is 27 characters plus an 11-character int and the NUL, 39 in all, so it fits
  // the 48 bytes.
  snprintf(name, sizeof(name), "soft-control setting block %d", index);
  codec.Block(
      setting.GetStatusLength(), [&setting](cVIDurMessage& message, int& offset) { setting.PackMessage(message, offset); },
      [&setting, sixtyFourInputs](const cVIDurMessage& message, int& offset, const char** reason) {
        return setting.FromMessage(message, offset, sixtyFourInputs, reason);
      },
      name);
}

void SoftControlSettingRun(cStatusCodec& codec, cSoftControlSetting* settings, int count, bool sixtyFourInputs) {
  if (codec.IsWriting()) {
    VX_NET_DATA_SCALE room = 0;
    for (int i = 0; i < count; ++i) room += settings[i].GetStatusLength();
    // The reader and name are null because this branch runs only while writing. Two UNUSED
    // settings give a room of 2 * 12 = 24.
    codec.Block(
        room,
        [settings, count](cVIDurMessage& message, int& offset) {
          for (int i = 0; i < count; ++i) settings[i].PackMessage(message, offset);
        },
        nullptr, nullptr);
    return;
  }
  // Decoded into copies: the caller's settings change only when every block is good.
  for (int i = 0; i < count && codec.Ok(); ++i) {
    cSoftControlSetting copy = settings[i];
    SoftControlSettingField(codec, copy, sixtyFourInputs, i);
    if (codec.Ok()) settings[i] = copy;
  }
}

void ContinuousControllerSettingField(cStatusCodec& codec, cIPCtlrContinuousControllerSetting& setting, int index) {
  char name[48];
  snprintf(name, sizeof(name), "continuous-controller setting %d", index);
  codec.Block(
      VX_NET_DATA_SCALE(cIPCtlrContinuousControllerSetting::GetSizeofData()),
      [&setting](cVIDurMessage& message, int& offset) { setting.PackMessage(message, offset); },
      [&setting](const cVIDurMessage& message, int& offset, const char** reason) {
        return setting.FromMessage(message, offset, reason);
      },
      name);
}

int PackSoftControlSettings(cVIDurMessage& message, int headerLength, const cSoftControlSetting* settings, int count) {
  int length = headerLength;
  for (int i = 0; i < count; ++i) length += settings[i].GetStatusLength();
  message.SetLength(VX_NET_DATA_SCALE(length));
  // SetLength must come first so that the buffer has length bytes to clear; the guard skips this
  // when header and run are both empty.
  if (length) memset(message.GetDataBuffer(), 0, size_t(length));
  int offset = headerLength;
  for (int i = 0; i < count; ++i) settings[i].PackMessage(message, offset);
  return offset;
}
