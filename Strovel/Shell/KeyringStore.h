#pragma once
// The stored form of the keyring: one compact JSON text {"Data","Aux"} holding the
// AES-256-CBC ciphertext (PKCS#7 padded) of {"HashedPassword","Entries"} and its IV.
// No QObject and no settings here, so a fuzzer can feed it any stored text.
#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>

#include "VIDurTypes.h"

namespace nKeyringStore {

// Unit name, user name; ordered case-sensitively by UTF-16 code units.
typedef QPair<QString, QString> tEntryKey;
typedef QMap<tEntryKey, ULONG> tEntries;

const int IV_LENGTH = 16;
const int KEY_LENGTH = 32;

// The 32-byte key of a master password: Keccak-256 of its UTF-8 bytes up to the first NUL.
QByteArray KeyFromPassword(const QString& password);

// A fresh initialisation vector from the system's random source.
QByteArray NewIV();

// The stored text of entries under key with iv. Empty when key or iv have a wrong length.
QString Encode(const QByteArray& key, const tEntries& entries, const QByteArray& iv);

// Reads a stored text with key. On success sets storedKey (the "HashedPassword", 32 bytes)
// and entries; on any fault returns false and leaves both untouched.
bool Decode(const QString& stored, const QByteArray& key, QByteArray& storedKey, tEntries& entries);

}  // namespace nKeyringStore
