// The keyring's reader of its stored value. The first byte chooses the form of the rest:
// even, the stored text itself; odd, the inner text, padded as given and enciphered under
// the fixed key, so the inner reader is reached. Whatever arrives, a value that reads gives
// a 32-byte key and entries that a write and a second read give back unchanged, a failed
// read leaves its outputs alone, and the cipher keeps to whole blocks.
#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "AESCipher.h"
#include "FuzzInput.h"
#include "KeyringStore.h"

namespace {

const QByteArray& Key() {
  static const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("fuzz"));
  return key;
}

QString Enciphered(std::vector<UBYTE> plain) {
  const QByteArray iv(16, '\x11');
  QByteArray data(reinterpret_cast<const char*>(plain.data()), int(plain.size()));
  const QByteArray tail = data.right(data.size() % 16);
  sAESContext context;
  AESInitContextIV(&context, reinterpret_cast<const uint8_t*>(Key().constData()),
                   reinterpret_cast<const uint8_t*>(iv.constData()));
  AESCBCEncryptBuffer(&context, reinterpret_cast<uint8_t*>(data.data()), size_t(data.size()));
  // A partial last block is left as it was.
  if (data.right(tail.size()) != tail) abort();
  return QStringLiteral("{\"Data\":\"%1\",\"Aux\":\"%2\"}")
      .arg(QString::fromLatin1(data.toBase64()), QString::fromLatin1(iv.toBase64()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const bool inner = input.Byte() & 1;
  const std::vector<UBYTE> rest = input.Rest();
  const QString stored = inner ? Enciphered(rest)
                               : QString::fromUtf8(reinterpret_cast<const char*>(rest.data()), int(rest.size()));

  QByteArray storedKey = "untouched";
  nKeyringStore::tEntries entries;
  entries.insert({QStringLiteral("u"), QStringLiteral("v")}, 1u);
  const nKeyringStore::tEntries before = entries;
  if (!nKeyringStore::Decode(stored, Key(), storedKey, entries)) {
    if (storedKey != QByteArray("untouched") || entries != before) abort();
    return 0;
  }
  if (storedKey.size() != nKeyringStore::KEY_LENGTH) abort();

  const QString written = nKeyringStore::Encode(storedKey, entries, QByteArray(16, '\x22'));
  QByteArray againKey;
  nKeyringStore::tEntries again;
  if (!nKeyringStore::Decode(written, storedKey, againKey, again)) abort();
  if (againKey != storedKey || again != entries) abort();
  return 0;
}
