/*
 * Enciphers and deciphers data with Blowfish, as single 8-byte blocks, 256-byte runs or byte
 * arrays of any length. Two key schedules exist side by side: a program-wide one, built on demand
 * from a set key, a key file or the default key and guarded by a mutex, and one per thread for the
 * Blowfish_ECB functions. A thread must call InitBlowfish or InitialiseBlowfish before those
 * functions, as its schedule starts without a key. The byte array functions use the program
 * schedule directly and need no such call.
 */
#include "Blowfish.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <cstring>
#include <memory>

#include "Trace.h"

namespace {

#include "BlowfishConstants.inc"

// Up to 128 data bytes become a 256-byte chunk: data, random fill, and the data length in the last
// byte.
const int CHUNK_PLAIN_SIZE = 128;
const int CHUNK_SIZE = 256;

inline ULONG ReadWord(const UBYTE* p) {
  return (ULONG(p[0]) << 24) | (ULONG(p[1]) << 16) | (ULONG(p[2]) << 8) | ULONG(p[3]);
}

inline void WriteWord(ULONG w, UBYTE* p) {
  p[0] = UBYTE(w >> 24);
  p[1] = UBYTE(w >> 16);
  p[2] = UBYTE(w >> 8);
  p[3] = UBYTE(w);
}

// The key setting and the schedule made from it, shared read-only once made.
struct sKeySetting {
  QMutex mMutex;
  QString mKeyFile;
  bool mKeyFilePending = false;
  QByteArray mKey;  // empty: the default key
  // Null means not built yet; whatever changes mKey must also reset this, or the old key stays in
  // use.
  std::shared_ptr<const cBlowfish> mSchedule;
};

sKeySetting& KeySetting() {
  static sKeySetting setting;
  return setting;
}

QByteArray DefaultKey() {
  return QByteArray(reinterpret_cast<const char*>(BLOWFISH_DEFAULT_KEY), BLOWFISH_DEFAULT_KEY_LENGTH);
}

bool ValidKeyLength(int length) { return length >= cBlowfish::MIN_KEY_LENGTH && length <= cBlowfish::MAX_KEY_LENGTH; }

// Reads the key file named last; called under the setting's mutex.
void ReadPendingKeyFile(sKeySetting& setting) {
  if (!setting.mKeyFilePending) return;
  // Cleared before the attempt, so a missing or malformed file is tried once and not at each use.
  setting.mKeyFilePending = false;
  QFile file(setting.mKeyFile);
  if (!file.exists()) return;  // no file: the default key
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not read key file %s, using the default key", qPrintable(setting.mKeyFile));
    return;
  }
  // Hex needs two characters a byte, so this limit leaves room for white space, which is removed
  // before decoding.
  const QByteArray text = file.read(4 * cBlowfish::MAX_KEY_LENGTH).simplified().replace(' ', "");
  // Checked separately because fromHex skips characters that are not hex digits and would quietly
  // yield a different key.
  bool hex = text.size() % 2 == 0;
  for (char c : text)
    if (!isxdigit(UBYTE(c))) hex = false;
  const QByteArray key = QByteArray::fromHex(text);
  if (!hex || !ValidKeyLength(key.size())) {
    ERR_TRACE("Malformed key file %s, using the default key", qPrintable(setting.mKeyFile));
    return;
  }
  setting.mKey = key;
  setting.mSchedule.reset();
}

// The program key's schedule, made once per key.
std::shared_ptr<const cBlowfish> ProgramSchedule() {
  sKeySetting& setting = KeySetting();
  QMutexLocker locker(&setting.mMutex);
  ReadPendingKeyFile(setting);
  if (!setting.mSchedule) {
    const QByteArray key = setting.mKey.isEmpty() ? DefaultKey() : setting.mKey;
    setting.mSchedule = std::make_shared<const cBlowfish>(reinterpret_cast<const UBYTE*>(key.constData()), key.size());
  }
  return setting.mSchedule;
}

cBlowfish& ThreadSchedule() {
  // A copy per thread needs no lock, but a later change of the program key does not reach it until
  // that thread calls InitBlowfish again.
  thread_local cBlowfish schedule;
  return schedule;
}

}  // namespace

const UBYTE BLOWFISH_DEFAULT_KEY[BLOWFISH_DEFAULT_KEY_LENGTH] = {0x5b, 0x07, 0xc1, 0xe2, 0xa9, 0x4d, 0x38, 0xf6,
                                                                 0x01, 0x7e, 0xc2, 0xb9, 0x5d, 0xa4, 0x3e, 0x88};

// ---------------------------------------------------------------- cipher

cBlowfish::cBlowfish() {
  memcpy(mP, BLOWFISH_INITIAL_P, sizeof(mP));
  memcpy(mS, BLOWFISH_INITIAL_S, sizeof(mS));
}

cBlowfish::cBlowfish(const UBYTE* key, int keyLength) : cBlowfish() { SetKey(key, keyLength); }

// Starts again from the initial tables, so keys do not pile up on each other. A rejected key
// leaves those plain tables in place, not the previous key.
bool cBlowfish::SetKey(const UBYTE* key, int keyLength) {
  memcpy(mP, BLOWFISH_INITIAL_P, sizeof(mP));
  memcpy(mS, BLOWFISH_INITIAL_S, sizeof(mS));
  if (!key || !ValidKeyLength(keyLength)) {
    ERR_TRACE("Blowfish key length %d out of range", keyLength);
    return false;
  }
  int k = 0;
  for (int i = 0; i < 18; ++i) {
    ULONG word = 0;
    for (int b = 0; b < 4; ++b) {
      // The key repeats to fill 18 words: with 5 bytes, the first word takes bytes 0 to 3 and the
      // second bytes 4, 0, 1, 2.
      word = (word << 8) | key[k];
      k = (k + 1) % keyLength;
    }
    mP[i] ^= word;
  }
  // Each result is the input of the next encipherment, which already uses the entries replaced so
  // far. The order, mP first and then the boxes, is therefore part of the algorithm.
  ULONG left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherWords(left, right);
    mP[i] = left;
    mP[i + 1] = right;
  }
  for (int box = 0; box < 4; ++box) {
    for (int i = 0; i < 256; i += 2) {
      EncipherWords(left, right);
      mS[box][i] = left;
      mS[box][i + 1] = right;
    }
  }
  return true;
}

inline ULONG cBlowfish::F(ULONG x) const {
  // Relies on ULONG having 32 bits: the top byte is the first index and the sums wrap.
  return ((mS[0][x >> 24] + mS[1][(x >> 16) & 0xFF]) ^ mS[2][(x >> 8) & 0xFF]) + mS[3][x & 0xFF];
}

void cBlowfish::EncipherWords(ULONG& left, ULONG& right) const {
  ULONG l = left, r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= mP[i];
    r ^= F(l);
    ULONG t = l;
    l = r;
    r = t;
  }
  // Undoes the swap of the last round before the two remaining subkeys are applied.
  ULONG t = l;
  l = r;
  r = t;
  r ^= mP[16];
  l ^= mP[17];
  left = l;
  right = r;
}

void cBlowfish::DecipherWords(ULONG& left, ULONG& right) const {
  ULONG l = left, r = right;
  // The same rounds with the subkeys in reverse, 17 down to 2 and then 1 and 0, which undoes
  // EncipherWords.
  for (int i = 17; i > 1; --i) {
    l ^= mP[i];
    r ^= F(l);
    ULONG t = l;
    l = r;
    r = t;
  }
  ULONG t = l;
  l = r;
  r = t;
  r ^= mP[1];
  l ^= mP[0];
  left = l;
  right = r;
}

void cBlowfish::ECB(const UBYTE* source, UBYTE* destination, bool encipher) const {
  // Both words are read before anything is written, so source and destination may be the same
  // buffer.
  ULONG left = ReadWord(source), right = ReadWord(source + 4);
  if (encipher)
    EncipherWords(left, right);
  else
    DecipherWords(left, right);
  WriteWord(left, destination);
  WriteWord(right, destination + 4);
}

void cBlowfish::ECB256(const UBYTE* source, UBYTE* destination, bool encipher) const {
  for (int i = 0; i < CHUNK_SIZE; i += BLOCK_SIZE) ECB(source + i, destination + i, encipher);
}

// ---------------------------------------------------------------- key setting

void SetBlowfishKeyFile(const QString& path) {
  sKeySetting& setting = KeySetting();
  QMutexLocker locker(&setting.mMutex);
  setting.mKeyFile = path;
  // Only notes the path; the file is read when the key is next needed. An empty path goes back to
  // the default key.
  setting.mKeyFilePending = !path.isEmpty();
  setting.mKey.clear();
  setting.mSchedule.reset();
}

void SetBlowfishProgramKey(const QByteArray& key) {
  sKeySetting& setting = KeySetting();
  QMutexLocker locker(&setting.mMutex);
  // Cancels a waiting key file, which would otherwise be read later and replace this key. An empty
  // key selects the default; one of invalid length is refused and mKey stays as it is.
  setting.mKeyFilePending = false;
  if (!key.isEmpty() && !ValidKeyLength(key.size())) {
    ERR_TRACE("Blowfish key length %d out of range", int(key.size()));
    return;
  }
  setting.mKey = key;
  setting.mSchedule.reset();
}

QByteArray BlowfishProgramKey() {
  sKeySetting& setting = KeySetting();
  QMutexLocker locker(&setting.mMutex);
  ReadPendingKeyFile(setting);
  return setting.mKey.isEmpty() ? DefaultKey() : setting.mKey;
}

// ---------------------------------------------------------------- free functions

void InitialiseBlowfish(const UBYTE* key, int keyLength) { ThreadSchedule().SetKey(key, keyLength); }

void InitBlowfish() { ThreadSchedule() = *ProgramSchedule(); }

void Blowfish_ECB(const UBYTE* source, UBYTE* destination, bool encipher) {
  ThreadSchedule().ECB(source, destination, encipher);
}

void Blowfish_ECB256(const UBYTE* source, UBYTE* destination, bool encipher) {
  ThreadSchedule().ECB256(source, destination, encipher);
}

QByteArray BlowfishByteArray128(const QByteArray& data, bool encipher) {
  UBYTE chunk[CHUNK_SIZE];
  if (encipher) {
    if (data.size() > CHUNK_PLAIN_SIZE) return QByteArray();
    const int n = int(data.size());
    if (n > 0) memcpy(chunk, data.constData(), size_t(n));
    QRandomGenerator* random = QRandomGenerator::global();
    // Five data bytes leave 5 to 254 random and put 5 in byte 255. Empty data still gives a full
    // chunk, with length 0.
    for (int i = n; i < CHUNK_SIZE - 1; ++i) chunk[i] = UBYTE(random->generate() - 127);
    chunk[CHUNK_SIZE - 1] = UBYTE(n);
    // Masks the first half with the mostly random second half, so equal data gives different
    // chunks. The second half is unchanged, so the same step after deciphering removes the mask.
    for (int i = 0; i < CHUNK_PLAIN_SIZE; ++i) chunk[i] ^= chunk[CHUNK_PLAIN_SIZE + i];
    ProgramSchedule()->ECB256(chunk, chunk, true);
    return QByteArray(reinterpret_cast<const char*>(chunk), CHUNK_SIZE);
  }
  if (data.size() != CHUNK_SIZE) return QByteArray();
  ProgramSchedule()->ECB256(reinterpret_cast<const UBYTE*>(data.constData()), chunk, false);
  for (int i = 0; i < CHUNK_PLAIN_SIZE; ++i) chunk[i] ^= chunk[CHUNK_PLAIN_SIZE + i];
  const int n = chunk[CHUNK_SIZE - 1];
  // The length comes from the deciphered data, so a wrong key or damaged chunk can give up to 255;
  // anything above 128 is refused.
  if (n > CHUNK_PLAIN_SIZE) {
    ERR_TRACE("Obscured chunk holds a length of %d bytes, dropped", n);
    return QByteArray();
  }
  return QByteArray(reinterpret_cast<const char*>(chunk), n);
}

QByteArray BlowfishByteArray(const QByteArray& data, bool encipher) {
  const int step = encipher ? CHUNK_PLAIN_SIZE : CHUNK_SIZE;
  QByteArray result;
  // Rounds up to whole chunks: 300 bytes split into 128, 128 and 44 and give 768, which decipher
  // back to 300. Empty input gives an empty result.
  result.reserve(encipher ? (int(data.size()) + step - 1) / step * CHUNK_SIZE : int(data.size()));
  for (int offset = 0; offset < int(data.size()); offset += step)
    result.append(BlowfishByteArray128(data.mid(offset, step), encipher));
  return result;
}
