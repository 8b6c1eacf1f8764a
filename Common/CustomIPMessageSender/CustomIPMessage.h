#pragma once
// A custom IP message: bytes sent to another device by TCP or UDP. The soft-key form
// holds 50 bytes, the "Custom IP Send" form 1000.
#include <cstddef>

#include "VIDurTypes.h"

class cVIDurMessage;

enum eCustomIPSendType : ULONG { CUSTOM_IP_TCP = 0, CUSTOM_IP_UDP = 1 };

struct sCustomIPMessage {
  static constexpr int MAX_LENGTH = 50;
  ULONG mSendType;
  char mIPAddress[16];
  UWORD mPort;
  UBYTE mLength;
  UBYTE mData[53];
};

struct sCustomIPMessageLong {
  static constexpr int MAX_LENGTH = 1000;
  ULONG mSendType;
  char mIPAddress[16];
  UWORD mPort;
  UWORD mLength;
  UBYTE mData[1000];
};

static_assert(sizeof(sCustomIPMessage) == 76 && offsetof(sCustomIPMessage, mLength) == 22 &&
                  offsetof(sCustomIPMessage, mData) == 23,
              "soft-key custom IP message is 76 bytes");
static_assert(sizeof(sCustomIPMessageLong) == 1024 && offsetof(sCustomIPMessageLong, mLength) == 22 &&
                  offsetof(sCustomIPMessageLong, mData) == 24,
              "custom IP message is 1024 bytes");

namespace nCustomIPMessage {
// Bytes of a version-2 body (no version byte) for message.
int BodyLength(const sCustomIPMessageLong& message);
// Writes the version-2 body at offset (the caller sized the message) and advances it.
void PackMessage(cVIDurMessage& message, int& offset, const sCustomIPMessageLong& body);
// Reads a body of version 1 or 2 at offset into a zeroed message and takes it only when
// it is whole and its length within the version's limit; the address always ends in a
// NUL. False leaves result and offset unchanged.
bool FromMessage(const cVIDurMessage& message, int& offset, UBYTE version, sCustomIPMessageLong& result);
}  // namespace nCustomIPMessage

// Exactly three '.' and an IPv4 address QHostAddress accepts.
bool IsStringADottedIPAddress(const char* text);
