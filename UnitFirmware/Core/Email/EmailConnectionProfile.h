#pragma once
// Everything needed to reach an outgoing mail server: a plain 1284-byte record, stored
// verbatim in non-volatile storage and copied by value into every queued mail. The
// password is only ever held enciphered (Blowfish, 256 bytes).
#include <QVector>

#include "VIDurTypes.h"

class cVIDurMessage;

#pragma pack(push, 1)
class cEmailConnectionProfile {
public:
  static const int TEXT_SIZE = 256;  // at most 255 characters and a NUL
  static const int PASSWORD_BLOCK_SIZE = 256;

  // A null password block stores the enciphered default block (empty password).
  cEmailConnectionProfile(const char* serverName, UWORD port, const char* loginName, const UBYTE* passwordBlock,
                          const char* senderAddress, const char* senderName, UBYTE connectionType, UBYTE authType);
  cEmailConnectionProfile(const cEmailConnectionProfile& other);
  cEmailConnectionProfile& operator=(const cEmailConnectionProfile& other);

  UWORD GetConnectionProfileWithoutPasswordMessageSize() const;
  UWORD GetConnectionProfileMessageSize() const;

  // Write or read the packed layout at offset and advance it. Packing does not size the
  // message. Unpacking is all or nothing: a layout that ends past the message's length or
  // holds a text over 255 characters returns false with a trace, leaving the profile and
  // the offset as they were.
  void PackConnectionProfileWithoutPasswordMessage(cVIDurMessage& message, int& offset) const;
  bool UnPackConnectionProfileWithoutPasswordMessage(const cVIDurMessage& message, int& offset);
  void PackConnectionProfileMessage(cVIDurMessage& message, int& offset) const;
  bool UnPackConnectionProfileMessage(const cVIDurMessage& message, int& offset);

  QVector<unsigned char> GetSMTPServerPasswordQVector() const;
  // The password deciphered, up to its first NUL.
  QByteArray DecipheredPassword() const;

  // The plain default block: NUL and 255 hexadecimal characters.
  static void DefaultPlainPasswordBlock(UBYTE block[PASSWORD_BLOCK_SIZE]);
  // Copies at most 255 characters of text into a 256-byte field, zero-filled behind.
  static void CopyText(char* field, const char* text);
  // Reads one NUL-terminated text of at most 255 characters at offset into field;
  // false (nothing written) when it is unterminated within the message or too long.
  static bool ReadText(const cVIDurMessage& message, int& offset, char* field);

  char mServerName[TEXT_SIZE];
  UWORD mPort;
  char mLoginName[TEXT_SIZE];
  UBYTE mPasswordBlock[PASSWORD_BLOCK_SIZE];
  UBYTE mConnectionType;
  UBYTE mAuthType;
  char mSenderAddress[TEXT_SIZE];
  char mSenderName[TEXT_SIZE];

private:
  bool UnPack(const cVIDurMessage& message, int& offset, bool withPassword);
};
#pragma pack(pop)

static_assert(sizeof(cEmailConnectionProfile) == 1284, "the stored record is 1284 bytes");

// A scratch profile: empty texts, port 465, the default password block, types 0.
cEmailConnectionProfile ScratchEmailConnectionProfile();
