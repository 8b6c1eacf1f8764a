/*
 * Holds the settings of one mail server in fixed-size fields and converts them to and from a
 * packed message layout. Texts enter through CopyText or ReadText, which zero the field before
 * filling it, so a stored text ends inside its field. Packing and unpacking share one order:
 * server name, port, the two type bytes, login name, sender address, sender name and, where
 * included, the password block last. A change to that order must be made in the pack, unpack and
 * size methods together.
 */
#include "EmailConnectionProfile.h"

#include <cstring>

#include "Blowfish.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {

const char DEFAULT_FILLER[] = "0123456789abcdef";
const int DEFAULT_PORT = 465;

// A field without any NUL counts as 255 characters, the same cut CopyText makes when packing, so
// the computed size matches the bytes written.
size_t BoundedLength(const char* field) {
  const void* end = memchr(field, 0, cEmailConnectionProfile::TEXT_SIZE);
  return end ? size_t(static_cast<const char*>(end) - field) : size_t(cEmailConnectionProfile::TEXT_SIZE - 1);
}

}  // namespace

// The leading NUL makes DecipheredPassword return an empty text for this block. The filler then
// repeats every 16 bytes: block[1] is '0', block[16] is 'f', block[17] is '0' again and block[255]
// is 'e'.
void cEmailConnectionProfile::DefaultPlainPasswordBlock(UBYTE block[PASSWORD_BLOCK_SIZE]) {
  block[0] = 0;
  for (int i = 1; i < PASSWORD_BLOCK_SIZE; ++i) block[i] = UBYTE(DEFAULT_FILLER[(i - 1) % 16]);
}

void cEmailConnectionProfile::CopyText(char* field, const char* text) {
  memset(field, 0, TEXT_SIZE);
  if (text == nullptr) return;
  // Only 255 bytes are searched and at most 255 copied, so the last byte of the field keeps its
  // zero. A text of 300 characters is cut to its first 255.
  const void* end = memchr(text, 0, TEXT_SIZE - 1);
  const size_t length = end ? size_t(static_cast<const char*>(end) - text) : size_t(TEXT_SIZE - 1);
  memcpy(field, text, length);
}

bool cEmailConnectionProfile::ReadText(const cVIDurMessage& message, int& offset, char* field) {
  // This check must come before strlen below, which would otherwise run past the end of a message
  // whose text has no NUL.
  if (offset < 0 || !message.HasTerminatedString(VX_NET_DATA_SCALE(offset))) return false;
  const char* text = reinterpret_cast<const char*>(message.GetDataBuffer()) + offset;
  const size_t length = strlen(text);
  // A text of 255 characters still fits with its NUL; one of 256 is refused rather than cut, and
  // field and offset stay unchanged.
  if (length >= size_t(TEXT_SIZE)) return false;
  memset(field, 0, TEXT_SIZE);
  memcpy(field, text, length);
  offset += int(length) + 1;
  return true;
}

cEmailConnectionProfile::cEmailConnectionProfile(const char* serverName, UWORD port, const char* loginName,
                                                 const UBYTE* passwordBlock, const char* senderAddress,
                                                 const char* senderName, UBYTE connectionType, UBYTE authType)
    : mPort(port), mConnectionType(connectionType), mAuthType(authType) {
  CopyText(mServerName, serverName);
  CopyText(mLoginName, loginName);
  CopyText(mSenderAddress, senderAddress);
  CopyText(mSenderName, senderName);
  if (passwordBlock) {
    memcpy(mPasswordBlock, passwordBlock, PASSWORD_BLOCK_SIZE);
  } else {
    UBYTE plain[PASSWORD_BLOCK_SIZE];
    DefaultPlainPasswordBlock(plain);
    InitBlowfish();
    Blowfish_ECB256(plain, mPasswordBlock, true);
  }
}

cEmailConnectionProfile::cEmailConnectionProfile(const cEmailConnectionProfile& other) { *this = other; }

cEmailConnectionProfile& cEmailConnectionProfile::operator=(const cEmailConnectionProfile& other) {
  // CopyText clears its target before copying, so assigning a profile to itself would erase its
  // texts without this return.
  if (this == &other) return *this;
  CopyText(mServerName, other.mServerName);
  mPort = other.mPort;
  CopyText(mLoginName, other.mLoginName);
  memcpy(mPasswordBlock, other.mPasswordBlock, PASSWORD_BLOCK_SIZE);
  mConnectionType = other.mConnectionType;
  mAuthType = other.mAuthType;
  CopyText(mSenderAddress, other.mSenderAddress);
  CopyText(mSenderName, other.mSenderName);
  return *this;
}

UWORD cEmailConnectionProfile::GetConnectionProfileWithoutPasswordMessageSize() const {
  // The 8 covers four NULs, two port bytes and the two type bytes. Texts of 12, 5, 20 and 4
  // characters give 41 + 8 = 49 bytes, or 305 with the password block.
  return UWORD(BoundedLength(mServerName) + BoundedLength(mLoginName) + BoundedLength(mSenderAddress) +
               BoundedLength(mSenderName) + 8);
}

UWORD cEmailConnectionProfile::GetConnectionProfileMessageSize() const {
  return UWORD(GetConnectionProfileWithoutPasswordMessageSize() + PASSWORD_BLOCK_SIZE);
}

void cEmailConnectionProfile::PackConnectionProfileWithoutPasswordMessage(cVIDurMessage& message,
                                                                          int& offset) const {
  auto text = [&](const char* field) {
    char bounded[TEXT_SIZE];
    CopyText(bounded, field);
    message.SetDataBufferString(bounded, VX_NET_DATA_SCALE(offset));
    offset += int(strlen(bounded)) + 1;
  };
  text(mServerName);
  message.SetDataBufferUWORD(mPort, VX_NET_DATA_SCALE(offset));
  offset += 2;
  message.SetDataBufferUBYTE(mConnectionType, VX_NET_DATA_SCALE(offset++));
  message.SetDataBufferUBYTE(mAuthType, VX_NET_DATA_SCALE(offset++));
  text(mLoginName);
  text(mSenderAddress);
  text(mSenderName);
}

void cEmailConnectionProfile::PackConnectionProfileMessage(cVIDurMessage& message, int& offset) const {
  PackConnectionProfileWithoutPasswordMessage(message, offset);
  for (int i = 0; i < PASSWORD_BLOCK_SIZE; ++i) message.SetDataBufferUBYTE(mPasswordBlock[i], VX_NET_DATA_SCALE(offset++));
}

bool cEmailConnectionProfile::UnPack(const cVIDurMessage& message, int& offset, bool withPassword) {
  // Starting from a copy of this profile keeps the present password block when the layout carries
  // none, and a failure halfway leaves the real profile untouched.
  cEmailConnectionProfile scratch(*this);
  int at = offset;
  const int length = int(message.GetLength());
  // The next four bytes are the port and the two types, so they must lie within the message before
  // they are read.
  bool fits = ReadText(message, at, scratch.mServerName) && at + 4 <= length;
  if (fits) {
    scratch.mPort = message.GetDataBufferUWORD(VX_NET_DATA_SCALE(at));
    scratch.mConnectionType = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at + 2));
    scratch.mAuthType = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at + 3));
    at += 4;
    fits = ReadText(message, at, scratch.mLoginName) && ReadText(message, at, scratch.mSenderAddress) &&
           ReadText(message, at, scratch.mSenderName);
  }
  if (fits && withPassword) {
    fits = at + PASSWORD_BLOCK_SIZE <= length;
    if (fits) {
      for (int i = 0; i < PASSWORD_BLOCK_SIZE; ++i)
        scratch.mPasswordBlock[i] = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at++));
    }
  }
  if (!fits) {
    ERR_TRACE("E-mail connection profile refused: it ends inside its layout or holds a text over %d characters "
              "(%d bytes from offset %d)",
              TEXT_SIZE - 1, length - offset, offset);
    return false;
  }
  *this = scratch;
  offset = at;
  return true;
}

bool cEmailConnectionProfile::UnPackConnectionProfileWithoutPasswordMessage(const cVIDurMessage& message,
                                                                            int& offset) {
  return UnPack(message, offset, false);
}

bool cEmailConnectionProfile::UnPackConnectionProfileMessage(const cVIDurMessage& message, int& offset) {
  return UnPack(message, offset, true);
}

QVector<unsigned char> cEmailConnectionProfile::GetSMTPServerPasswordQVector() const {
  QVector<unsigned char> block(PASSWORD_BLOCK_SIZE);
  memcpy(block.data(), mPasswordBlock, PASSWORD_BLOCK_SIZE);
  return block;
}

QByteArray cEmailConnectionProfile::DecipheredPassword() const {
  // The extra byte guarantees a terminator, since 256 deciphered bytes need not contain a NUL.
  UBYTE plain[PASSWORD_BLOCK_SIZE + 1];
  InitBlowfish();
  Blowfish_ECB256(mPasswordBlock, plain, false);
  plain[PASSWORD_BLOCK_SIZE] = 0;
  const QByteArray password(reinterpret_cast<const char*>(plain));
  memset(plain, 0, sizeof(plain));
  return password;
}

cEmailConnectionProfile ScratchEmailConnectionProfile() {
  return cEmailConnectionProfile("", DEFAULT_PORT, "", nullptr, "", "", 0, 0);
}
