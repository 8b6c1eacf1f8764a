#pragma once
// The unit's device-control texts, for the PC's device editor: the enumeration words of a
// configuration document, byte lists as hexadecimal text and the stored form of a TCP
// password. Each call goes to the unit's own function, so both programs read and write
// the same words.
#include <QList>
#include <QString>

// The variable record as the unit sends it between its threads and to the PC.
#include "../../UnitFirmware/Core/DeviceControl/DeviceControlVar.h"

namespace nDeviceControlFormat {
QString HandshakeTypeToString(int type);
int HandshakeTypeFromString(const QString& text);
QString EncodePassword(const QString& plain);
QString DecodePassword(const QString& stored);
QString HttpStringModeToString(int mode);
int HttpStringModeFromString(const QString& word);
QString TcpNumTypeToString(int type);
int TcpNumTypeFromString(const QString& word);
QString TcpStringModeToString(int mode);
int TcpStringModeFromString(const QString& word);
QString HexStringFromByteList(const QList<int>& bytes);
QList<int> ByteListFromHexString(const QString& text);
}  // namespace nDeviceControlFormat
