/*
 * Converts the login map to enciphered text and back, keeping no state between calls. Encode
 * builds the inner JSON, pads it, enciphers it and wraps it with its IV; Decode undoes these steps
 * in reverse order and stops at the first one that fails. The cipher itself does not report a
 * wrong key: that shows up afterwards as bad padding, broken JSON or a key field of the wrong
 * length.
 */
#include "KeyringStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "AESCipher.h"

namespace nKeyringStore {

namespace {

// Adds 1 to 16 bytes, each holding the number added: 20 bytes get twelve bytes of value 12. A text
// of 32 bytes still gets a full block of 16, so the last byte is padding in every case and Unpad
// can rely on it.
QByteArray Pad(const QByteArray& text) {
  const int pad = int(AES_BLOCK_LENGTH) - text.size() % int(AES_BLOCK_LENGTH);
  return text + QByteArray(pad, char(pad));
}

// Empty when the padding is not well formed.
QByteArray Unpad(const QByteArray& text) {
  if (text.isEmpty()) return QByteArray();
  const int pad = uchar(text.at(text.size() - 1));
  // The range is checked before the loop, so its start index cannot fall below zero.
  if (pad < 1 || pad > int(AES_BLOCK_LENGTH) || pad > text.size()) return QByteArray();
  for (int i = text.size() - pad; i < text.size(); ++i)
    if (uchar(text.at(i)) != pad) return QByteArray();
  return text.left(text.size() - pad);
}

}  // namespace

QByteArray KeyFromPassword(const QString& password) {
  // UTF-8 on every platform, so a master password opens the same keyring everywhere.
  QByteArray bytes = password.toUtf8();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  // This is the original Keccak padding, which gives other digests than Sha3_256; changing the
  // algorithm would make stored keyrings unreadable.
  return QCryptographicHash::hash(bytes, QCryptographicHash::Keccak_256);
}

QByteArray NewIV() {
  QByteArray iv(IV_LENGTH, '\0');
  QRandomGenerator::system()->generate(iv.begin(), iv.end());
  return iv;
}

QString Encode(const QByteArray& key, const tEntries& entries, const QByteArray& iv) {
  if (key.size() != KEY_LENGTH || iv.size() != IV_LENGTH) return QString();
  QJsonArray list;
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
    QJsonObject entry;
    entry.insert(QStringLiteral("UnitName"), it.key().first);
    entry.insert(QStringLiteral("UserName"), it.key().second);
    // The hash is written as decimal text because Decode reads it with toString, which gives an
    // empty string for a JSON number, and that would count as 0.
    entry.insert(QStringLiteral("Value"), QString::number(it.value()));
    list.append(entry);
  }
  QJsonObject inner;
  inner.insert(QStringLiteral("HashedPassword"), QString::fromLatin1(key.toBase64()));
  inner.insert(QStringLiteral("Entries"), list);
  QByteArray data = Pad(QJsonDocument(inner).toJson(QJsonDocument::Compact));

  sAESContext context;
  AESInitContextIV(&context, reinterpret_cast<const uint8_t*>(key.constData()),
                   reinterpret_cast<const uint8_t*>(iv.constData()));
  // Enciphers in place: from here on data holds ciphertext, and its length must be a multiple of
  // the block size, which Pad ensures.
  AESCBCEncryptBuffer(&context, reinterpret_cast<uint8_t*>(data.data()), size_t(data.size()));

  QJsonObject outer;
  outer.insert(QStringLiteral("Data"), QString::fromLatin1(data.toBase64()));
  // The IV travels in the clear beside the data, as CBC needs the same IV to decipher the first
  // block.
  outer.insert(QStringLiteral("Aux"), QString::fromLatin1(iv.toBase64()));
  return QString::fromUtf8(QJsonDocument(outer).toJson(QJsonDocument::Compact));
}

bool Decode(const QString& stored, const QByteArray& key, QByteArray& storedKey, tEntries& entries) {
  if (key.size() != KEY_LENGTH) return false;
  const QJsonDocument outerDocument = QJsonDocument::fromJson(stored.toUtf8());
  if (!outerDocument.isObject()) return false;
  const QJsonObject outer = outerDocument.object();
  QByteArray data = QByteArray::fromBase64(outer.value(QStringLiteral("Data")).toString().toLatin1());
  const QByteArray iv = QByteArray::fromBase64(outer.value(QStringLiteral("Aux")).toString().toLatin1());
  // Only whole blocks under a whole IV reach the cipher.
  if (iv.size() != IV_LENGTH || data.isEmpty() || data.size() % int(AES_BLOCK_LENGTH) != 0) return false;

  sAESContext context;
  AESInitContextIV(&context, reinterpret_cast<const uint8_t*>(key.constData()),
                   reinterpret_cast<const uint8_t*>(iv.constData()));
  AESCBCDecryptBuffer(&context, reinterpret_cast<uint8_t*>(data.data()), size_t(data.size()));

  QJsonParseError error;
  // Unpad returns an empty array for bad padding, and that is no valid JSON, so both faults end at
  // the check below.
  const QJsonDocument innerDocument = QJsonDocument::fromJson(Unpad(data), &error);
  if (error.error != QJsonParseError::NoError || !innerDocument.isObject()) return false;
  const QJsonObject inner = innerDocument.object();
  const QByteArray hashed = QByteArray::fromBase64(inner.value(QStringLiteral("HashedPassword")).toString().toLatin1());
  if (hashed.size() != KEY_LENGTH) return false;

  tEntries read;
  // A missing "Entries" value reads as an empty array, so the result is an empty map and still a
  // success. If a pair occurs twice, the later one wins.
  for (const QJsonValue& value : inner.value(QStringLiteral("Entries")).toArray()) {
    const QJsonObject entry = value.toObject();
    // Low 32 bits of an unsigned decimal; anything else counts as 0.
    bool ok = false;
    // "4294967297", which is 2^32 + 1, becomes 1, while "12x" becomes 0 and its entry is kept.
    const qulonglong number = entry.value(QStringLiteral("Value")).toString().toULongLong(&ok, 10);
    read.insert(tEntryKey(entry.value(QStringLiteral("UnitName")).toString(),
                          entry.value(QStringLiteral("UserName")).toString()),
                ok ? ULONG(number & 0xffffffffu) : 0u);
  }
  storedKey = hashed;
  entries = read;
  return true;
}

}  // namespace nKeyringStore
