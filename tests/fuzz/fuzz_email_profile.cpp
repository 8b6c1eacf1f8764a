// The e-mail connection profile's readers. The first byte chooses the form (even: with the
// password block, odd: without) and the start offset. Whatever arrives, a refused read
// changes neither the profile nor the offset; an accepted one ends inside the message,
// leaves every text terminated within its field, and packs back to the bytes it read.
#include <cstdlib>
#include <cstring>

#include "Email/EmailConnectionProfile.h"
#include "VIDurMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool withPassword = (data[0] & 1) == 0;
  const int start = (data[0] >> 1) % 4;
  cVIDurMessage message(VX_NET_DATA_SCALE(size - 1));
  if (size > 1) memcpy(message.GetDataBuffer(), data + 1, size - 1);

  cEmailConnectionProfile profile = ScratchEmailConnectionProfile();
  const cEmailConnectionProfile before = profile;
  int offset = start;
  const bool read = withPassword ? profile.UnPackConnectionProfileMessage(message, offset)
                                 : profile.UnPackConnectionProfileWithoutPasswordMessage(message, offset);
  if (!read) {
    if (offset != start || memcmp(&profile, &before, sizeof(profile)) != 0) abort();
    return 0;
  }
  if (offset > int(message.GetLength())) abort();
  for (const char* field : {profile.mServerName, profile.mLoginName, profile.mSenderAddress, profile.mSenderName})
    if (field[cEmailConnectionProfile::TEXT_SIZE - 1] != 0) abort();

  cVIDurMessage packed(withPassword ? profile.GetConnectionProfileMessageSize()
                                    : profile.GetConnectionProfileWithoutPasswordMessageSize());
  int written = 0;
  if (withPassword)
    profile.PackConnectionProfileMessage(packed, written);
  else
    profile.PackConnectionProfileWithoutPasswordMessage(packed, written);
  if (written != offset - start || written != int(packed.GetLength())) abort();
  if (memcmp(packed.GetDataBuffer(), message.GetDataBuffer() + start, size_t(written)) != 0) abort();
  return 0;
}
