// Password obscuring: the cipher against published vectors, the 256-byte chunk format,
// the key setting and use from several threads at once.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Blowfish.h"
#include "TraceCapture.h"

namespace {

QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

// Borrows the array's buffer without copying it. A temporary, as in Bytes(Hex(...)), lives until
// the end of the full expression, which covers the call it is passed to but not a pointer kept for
// later.
const UBYTE* Bytes(const QByteArray& a) { return reinterpret_cast<const UBYTE*>(a.constData()); }

// Loads the key on each call, so the result does not depend on the key used before, and the
// calling thread is left with this key. Handles a single block: plain must hold at least 8 bytes.
QByteArray Encipher(const QByteArray& key, const QByteArray& plain, bool encipher = true) {
  InitialiseBlowfish(Bytes(key), int(key.size()));
  UBYTE out[8];
  Blowfish_ECB(Bytes(plain), out, encipher);
  return QByteArray(reinterpret_cast<const char*>(out), 8);
}

struct sVector {
  // Hex texts in upper case, because results are compared as toHex().toUpper(). Keys vary in
  // length, while plain and cipher texts are 16 digits, one block of 8 bytes.
  const char* mKey;
  const char* mPlain;
  const char* mCipher;
};

// From the cipher author's published test set (keys of 8 bytes, then of 1, 2, 8 and 16
// bytes of the variable-key-length set).
const sVector PUBLISHED_VECTORS[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
};

// The built-in key, computed with a separate implementation of the published cipher.
const sVector DEFAULT_KEY_VECTORS[] = {
    {"5b07c1e2a94d38f6017ec2b95da43e88", "0000000000000000", "07BC1408173CA451"},
    {"5b07c1e2a94d38f6017ec2b95da43e88", "0123456789ABCDEF", "0C0E7F2054CF3DE1"},
};

// "secret" in an obscured chunk (filler byte i = 7 * i), enciphered under the built-in
// key by a separate implementation: what files written by earlier versions hold.
const char* const SECRET_CHUNK =
    "39E2D3A9EFC9663604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C656"
    "04E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C65604E16CE6AF98C656"
    "04E16CE6AF98C6563F14683566DDF9A19DBF6A2C9F9C34339482DA29366D34854FED9B2674E603BF402BEA1848620E27582ED67985768336"
    "016991BC4FC70AEE6A82FF98465C33E4107CD259C5EA9D03C9AA321863912A1395460C1C046853CAD1E2C415B0C74D64F72D5E70DBF3E171"
    "43CD7791D76B540318B17DB6800B1E5A054A27D3160A88F3863B6DBBFF79A231";

// Repeatable test data: byte 0 is 7, byte 1 is 38, and byte 9 is 286, cut to 30. As 31 is odd, no
// value repeats within 256 bytes, so swapped or doubled blocks would show.
QByteArray Pattern(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i) data[i] = char(i * 31 + 7);
  return data;
}

class BlowfishTest : public ::testing::Test {
 protected:
  // The program key outlives a test. An empty key brings back the built-in one, without which a
  // key set here would leak into the tests that follow.
  void TearDown() override { SetBlowfishProgramKey(QByteArray()); }
};

TEST_F(BlowfishTest, PublishedVectorsEncipherAndDecipher) {
  for (const sVector& v : PUBLISHED_VECTORS) {
    SCOPED_TRACE(v.mKey);
    EXPECT_EQ(Encipher(Hex(v.mKey), Hex(v.mPlain)).toHex().toUpper(), QByteArray(v.mCipher));
    EXPECT_EQ(Encipher(Hex(v.mKey), Hex(v.mCipher), false).toHex().toUpper(), QByteArray(v.mPlain));
  }
}

TEST_F(BlowfishTest, BuiltInKeyIsTheDefaultAndECB256IsThirtyTwoBlocks) {
  EXPECT_EQ(BlowfishProgramKey().toHex(), QByteArray("5b07c1e2a94d38f6017ec2b95da43e88"));
  InitBlowfish();
  for (const sVector& v : DEFAULT_KEY_VECTORS) {
    UBYTE out[8];
    Blowfish_ECB(Bytes(Hex(v.mPlain)), out, true);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 8).toHex().toUpper(), QByteArray(v.mCipher));
  }
  // The 256 bytes are enciphered as 32 independent blocks of 8 with no chaining, so the single
  // call must match the loop byte for byte.
  const QByteArray plain = Pattern(256);
  UBYTE whole[256], blocks[256], back[256];
  Blowfish_ECB256(Bytes(plain), whole, true);
  for (int i = 0; i < 256; i += 8) Blowfish_ECB(Bytes(plain) + i, blocks + i, true);
  EXPECT_EQ(0, memcmp(whole, blocks, 256));
  Blowfish_ECB256(whole, back, false);
  EXPECT_EQ(0, memcmp(back, plain.constData(), 256));
}

TEST_F(BlowfishTest, ChunksWrittenEarlierStillDecipher) {
  EXPECT_EQ(BlowfishByteArray(Hex(SECRET_CHUNK), false), QByteArray("secret"));
  EXPECT_EQ(BlowfishByteArray128(Hex(SECRET_CHUNK), false), QByteArray("secret"));
}

TEST_F(BlowfishTest, ByteArraysTravelAsChunksOf128PlainBytes) {
  struct sCase {
    int mPlain;
    int mObscured;
  };
  // Each started run of 128 plain bytes costs one chunk of 256: 129 bytes need two chunks, so 512,
  // and 300 need three, so 768. No data gives no chunk.
  const sCase cases[] = {{0, 0}, {1, 256}, {20, 256}, {128, 256}, {129, 512}, {256, 512}, {300, 768}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mPlain);
    const QByteArray plain = Pattern(c.mPlain);
    const QByteArray first = BlowfishByteArray(plain, true);
    ASSERT_EQ(first.size(), c.mObscured);
    EXPECT_EQ(BlowfishByteArray(first, false), plain);
    // Empty data is left out because two empty results are equal and the inequality below would
    // fail.
    if (c.mPlain > 0) {
      // Random filler: the same data never looks the same twice.
      const QByteArray second = BlowfishByteArray(plain, true);
      EXPECT_NE(first, second);
      EXPECT_EQ(BlowfishByteArray(second, false), plain);
    }
  }
}

TEST_F(BlowfishTest, IncompleteOrMalformedChunksGiveNothing) {
  // Differs from BlowfishByteArray, which turns empty data into nothing: the single-chunk function
  // gives a full chunk that records a length of 0.
  const QByteArray empty = BlowfishByteArray128(QByteArray(), true);
  ASSERT_EQ(empty.size(), 256);
  EXPECT_TRUE(BlowfishByteArray128(empty, false).isEmpty());
  // One byte more than a chunk can carry is refused as a whole, not cut to 128.
  EXPECT_TRUE(BlowfishByteArray128(Pattern(129), true).isEmpty());

  const QByteArray secret = Hex(SECRET_CHUNK);
  EXPECT_TRUE(BlowfishByteArray(secret.left(255), false).isEmpty());
  // The multi-chunk function drops an incomplete tail and keeps what the whole chunks before it
  // held. The single-chunk function below wants exactly 256 bytes and refuses both 255 and 257.
  EXPECT_EQ(BlowfishByteArray(secret + QByteArray(1, 'x'), false), QByteArray("secret"));
  EXPECT_EQ(BlowfishByteArray(secret + secret.left(200), false), QByteArray("secret"));
  EXPECT_TRUE(BlowfishByteArray128(secret.left(255), false).isEmpty());
  EXPECT_TRUE(BlowfishByteArray128(secret + QByteArray(1, 'x'), false).isEmpty());

  // A chunk whose length byte says more than 128 is corrupt.
  UBYTE chunk[256];
  // Builds a chunk by hand: the upper half is filler with the length in its last byte, the lower
  // half is data XORed with the upper half. The length must be set before the XOR, since byte 127
  // is combined with byte 255: 127 ^ 200 gives 183.
  for (int i = 0; i < 256; ++i) chunk[i] = UBYTE(i);
  chunk[255] = 200;
  for (int i = 0; i < 128; ++i) chunk[i] ^= chunk[128 + i];
  // Loads the program key into the cipher, the same key BlowfishByteArray deciphers with. Under
  // another key the length would not come out as 200.
  InitBlowfish();
  // Works in place, with the same buffer as source and destination.
  Blowfish_ECB256(chunk, chunk, true);
  cTraceCapture capture;
  EXPECT_TRUE(BlowfishByteArray(QByteArray(reinterpret_cast<const char*>(chunk), 256), false).isEmpty());
  EXPECT_TRUE(capture.Contains("Obscured chunk holds a length of 200 bytes"));
}

TEST_F(BlowfishTest, KeyComesFromTheKeyFileReadOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("Blowfish.key");
  const QByteArray plain("smtp password");

  // No file: the built-in key.
  SetBlowfishKeyFile(path);
  EXPECT_EQ(BlowfishProgramKey(), Hex(DEFAULT_KEY_VECTORS[0].mKey));

  // Eighteen bytes, so a key longer than the built-in 16 is taken whole. The line break written
  // after it must not count as part of the key.
  const char* const otherKey = "00112233445566778899aabbccddeeff0011";
  {
    // The inner scope destroys the QFile, which flushes and closes it, before the key is read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(otherKey) + "\n");
  }
  // Naming the same path again discards the earlier result, here the fallback to the built-in key.
  SetBlowfishKeyFile(path);
  const QByteArray obscured = BlowfishByteArray(plain, true);
  EXPECT_EQ(BlowfishProgramKey(), Hex(otherKey));
  EXPECT_EQ(BlowfishByteArray(obscured, false), plain);
  // The old chunk was made under the built-in key, so it must not decipher while another key is in
  // force.
  EXPECT_NE(BlowfishByteArray(Hex(SECRET_CHUNK), false), QByteArray("secret"));
  // Shows that InitBlowfish follows the program key: the block must equal one enciphered with the
  // file's key given directly. It is computed first because Encipher loads a key of its own.
  InitBlowfish();
  UBYTE out[8];
  Blowfish_ECB(Bytes(Hex("0000000000000000")), out, true);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 8), Encipher(Hex(otherKey), Hex("0000000000000000")));

  // Read once: a later change of the file is not seen until the file is named again.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("0102030405060708");
  }
  EXPECT_EQ(BlowfishProgramKey(), Hex(otherKey));

  // Malformed files leave the built-in key.
  const char* const malformed[] = {"xyz123", "abc", ""};
  // "xyz123" holds characters that are not hex digits and "abc" has an odd number of digits.
  // QByteArray::fromHex skips invalid characters, so it would not reject the first by itself.
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Closed by hand because the QFile lives to the end of the iteration, and its buffered text
    // has to be on disk before the key is read.
    file.close();
    cTraceCapture capture;
    SetBlowfishKeyFile(path);
    EXPECT_EQ(BlowfishProgramKey(), Hex(DEFAULT_KEY_VECTORS[0].mKey));
    EXPECT_TRUE(capture.Contains("Malformed key file"));
  }
  EXPECT_EQ(BlowfishByteArray(Hex(SECRET_CHUNK), false), QByteArray("secret"));

  // A key set directly takes the place of the one from the file, and an empty key then withdraws
  // it.
  SetBlowfishProgramKey(Hex("0102030405060708"));
  EXPECT_EQ(BlowfishProgramKey(), Hex("0102030405060708"));
  SetBlowfishProgramKey(QByteArray());
  EXPECT_EQ(BlowfishByteArray(Hex(SECRET_CHUNK), false), QByteArray("secret"));
}

TEST_F(BlowfishTest, OperationsOnSeveralThreadsDoNotDisturbEachOther) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Six threads, with t % 3 giving two to each kind of work, so re-keying, the program key and
  // chunk handling overlap. A key schedule shared between threads would show up as wrong blocks.
  for (int t = 0; t < 6; ++t) {
    // Takes t by value, as the loop goes on changing it, and failures by reference, which is valid
    // because the threads are joined before it goes out of scope.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 150; ++i) {
        if (t % 3 == 0) {
          // Own key schedule, re-keyed again and again.
          const sVector& v = PUBLISHED_VECTORS[(i + t) % (sizeof(PUBLISHED_VECTORS) / sizeof(sVector))];
          if (Encipher(Hex(v.mKey), Hex(v.mPlain)).toHex().toUpper() != QByteArray(v.mCipher)) ++failures;
        } else if (t % 3 == 1) {
          InitBlowfish();
          UBYTE out[8];
          Blowfish_ECB(Bytes(Hex(DEFAULT_KEY_VECTORS[1].mPlain)), out, true);
          if (QByteArray(reinterpret_cast<const char*>(out), 8).toHex().toUpper() !=
              QByteArray(DEFAULT_KEY_VECTORS[1].mCipher))
            ++failures;
        } else {
          // Sizes run from 20 to 169 bytes, so from i = 109 on the data needs two chunks.
          const QByteArray plain = Pattern(20 + i);
          if (BlowfishByteArray(BlowfishByteArray(plain, true), false) != plain) ++failures;
        }
      }
    });
  }
  // Joining makes the final count complete. It is also required, since destroying a std::thread
  // that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
