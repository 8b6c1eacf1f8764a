/*
 * Converts custom IP messages between their struct and the byte layout in a cVIDurMessage, and
 * checks address text. The body is send type, 16 address bytes, port and length with the high byte
 * first, then the data. Packing and reading both advance the caller's offset past the body, and
 * leave it alone when the bytes do not fit.
 */
#include "CustomIPMessage.h"

#include <QHostAddress>
#include <QString>
#include <cstring>

#include "Trace.h"
#include "VIDurMessage.h"

namespace nCustomIPMessage {

int BodyLength(const sCustomIPMessageLong& message) { return 1 + 16 + 2 + 2 + message.mLength; }

void PackMessage(cVIDurMessage& message, int& offset, const sCustomIPMessageLong& body) {
  // A length over the limit is packed as an empty body, so the copy below cannot read past mData.
  const int length = body.mLength > sCustomIPMessageLong::MAX_LENGTH ? 0 : body.mLength;
  if (offset < 0 || VX_NET_DATA_SCALE(offset) + VX_NET_DATA_SCALE(21 + length) > message.GetLength()) return;
  UBYTE* at = message.GetDataBuffer() + offset;
  at[0] = UBYTE(body.mSendType);
  memcpy(at + 1, body.mIPAddress, 16);
  at[17] = UBYTE(body.mPort >> 8);
  at[18] = UBYTE(body.mPort);
  at[19] = UBYTE(length >> 8);
  at[20] = UBYTE(length);
  memcpy(at + 21, body.mData, size_t(length));
  offset += 21 + length;
}

bool FromMessage(const cVIDurMessage& message, int& offset, UBYTE version, sCustomIPMessageLong& result) {
  const VX_NET_DATA_SCALE total = message.GetLength();
  const int lengthBytes = version == 1 ? 1 : 2;
  if (version != 1 && version != 2) {
    ERR_TRACE("Invalid Version");
    return false;
  }
  if (offset < 0 || VX_NET_DATA_SCALE(offset) + VX_NET_DATA_SCALE(19 + lengthBytes) > total) {
    ERR_TRACE("Custom IP message of %u bytes cut short", unsigned(total));
    return false;
  }
  const UBYTE* at = message.GetDataBuffer() + offset;
  sCustomIPMessageLong fresh;
  // Clears the data bytes beyond the received length too, as the whole struct is copied to result.
  memset(&fresh, 0, sizeof(fresh));
  fresh.mSendType = at[0];
  memcpy(fresh.mIPAddress, at + 1, 16);
  fresh.mIPAddress[15] = 0;
  fresh.mPort = UWORD((at[17] << 8) | at[18]);
  const int length = version == 1 ? at[19] : ((at[19] << 8) | at[20]);
  // A version 1 length byte can say up to 255, but 50 is the limit there.
  const int limit = version == 1 ? sCustomIPMessage::MAX_LENGTH : sCustomIPMessageLong::MAX_LENGTH;
  if (length > limit) {
    ERR_TRACE("Length %d greater max allowed string length", length);
    return false;
  }
  const int header = 19 + lengthBytes;
  // The first size check covered the header only; the data length is known just now.
  if (VX_NET_DATA_SCALE(offset + header) + VX_NET_DATA_SCALE(length) > total) {
    ERR_TRACE("Custom IP message of %u bytes shorter than its length %d", unsigned(total), length);
    return false;
  }
  fresh.mLength = UWORD(length);
  memcpy(fresh.mData, at + header, size_t(length));
  result = fresh;
  offset += header + length;
  return true;
}

}  // namespace nCustomIPMessage

bool IsStringADottedIPAddress(const char* text) {
  if (text == nullptr || *text == 0) return false;
  int dots = 0;
  for (const char* c = text; *c; ++c)
    if (*c == '.') ++dots;
  if (dots != 3) return false;
  QHostAddress address;
  if (!address.setAddress(QString::fromLatin1(text))) return false;
  // An IPv4-mapped IPv6 text can also hold three dots and parse, so the protocol decides.
  return address.protocol() == QAbstractSocket::IPv4Protocol;
}
