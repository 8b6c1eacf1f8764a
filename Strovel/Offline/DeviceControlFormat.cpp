/*
 * Forwards each conversion to the static function of the unit's class that owns the format, and
 * keeps no state. Enumerations cross this interface as plain int, so callers need none of the
 * unit's implementation headers.
 */
#include "DeviceControlFormat.h"

#include "DeviceControl/DeviceControlHTTPImpl.h"
#include "DeviceControl/DeviceControlTCPImpl.h"
#include "DeviceControl/TCPAccessManager.h"

namespace nDeviceControlFormat {

QString HandshakeTypeToString(int type) {
  // The cast checks no range; a number outside the enumeration goes on to the unit's function as
  // it is.
  return cTCPAccessManagerHandshake::HandshakeTypeToString(eTCPAccessManagerHandshakeType(type));
}
int HandshakeTypeFromString(const QString& text) { return cTCPAccessManagerHandshake::HandshakeTypeFromString(text); }
QString EncodePassword(const QString& plain) { return cTCPAccessManagerHandshake::EncodePassword(plain); }
QString DecodePassword(const QString& stored) { return cTCPAccessManagerHandshake::DecodePassword(stored); }

QString HttpStringModeToString(int mode) {
  return cDeviceControlHTTPImpl::StringModeToString(cDeviceControlHTTPImpl::eDeviceControlHTTPStringMode(mode));
}
int HttpStringModeFromString(const QString& word) { return cDeviceControlHTTPImpl::StringModeFromString(word); }

QString TcpNumTypeToString(int type) {
  return cDeviceControlTCPImpl::NumTypeToString(eDeviceControlTCPNumType(type));
}
int TcpNumTypeFromString(const QString& word) { return cDeviceControlTCPImpl::NumTypeFromString(word); }
QString TcpStringModeToString(int mode) {
  // TCP and HTTP string modes are separate enumerations, each with its own words. A number from
  // one must not be passed to the functions of the other.
  return cDeviceControlTCPImpl::StringModeToString(eDeviceControlTCPStringMode(mode));
}
int TcpStringModeFromString(const QString& word) { return cDeviceControlTCPImpl::StringModeFromString(word); }

QString HexStringFromByteList(const QList<int>& bytes) { return cDeviceControlTCPImpl::HexStringFromByteList(bytes); }
QList<int> ByteListFromHexString(const QString& text) { return cDeviceControlTCPImpl::ByteListFromHexString(text); }

}  // namespace nDeviceControlFormat
