// The keyring: the AES-256-CBC cipher against the published vectors, the stored value
// "KRE" in a fresh settings file, its states and signals, and hostile stored values.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "AESCipher.h"
#include "Keyring.h"
#include "KeyringStore.h"
#include "Strovel.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "OwnedLater.h"
#include "StrovelTestSupport.h"

namespace {

// Checks the storage of unit passwords from the bottom up: the AES-256-CBC functions, the
// nKeyringStore text form built on them, and cKeyring, which keeps that text in the settings.
// Decipher and StoredOf take the stored JSON apart and put it together with the cipher alone, so
// encoder and decoder are each held against something other than their counterpart. The key is a
// hash of the master password and also stands inside the plaintext as HashedPassword. The Keyring
// tests share one settings value, and a second cKeyring over the same settings plays the part of a
// restarted program.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// Going through data() detaches a shared QByteArray, so enciphering in place leaves an earlier
// copy such as "before" as it was. Take the pointer anew for each call, since a resize or detach
// of the array invalidates it.
uint8_t* Bytes(QByteArray& array) { return reinterpret_cast<uint8_t*>(array.data()); }
const uint8_t* Bytes(const QByteArray& array) { return reinterpret_cast<const uint8_t*>(array.constData()); }

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256).
const char* const NIST_KEY = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const NIST_IV = "000102030405060708090a0b0c0d0e0f";
// Four blocks of 16 bytes, 64 in all, which the first test splits into calls of 16 and 48 bytes.
const char* const NIST_PLAIN =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const NIST_CIPHER =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

TEST(AESCipher, NistCbcVectorsEncipherDecipherAndChainAcrossCalls) {
  const QByteArray key = Hex(NIST_KEY);
  const QByteArray iv = Hex(NIST_IV);
  QByteArray data = Hex(NIST_PLAIN);
  sAESContext context;
  AESInitContextIV(&context, Bytes(key), Bytes(iv));
  // Two calls continue one chain.
  AESCBCEncryptBuffer(&context, Bytes(data), 16);
  // The first call left its last ciphertext block in context.chain, and block two is mixed with
  // that. Setting the IV again between the calls would give bytes that differ from the vector.
  AESCBCEncryptBuffer(&context, Bytes(data) + 16, 48);
  EXPECT_EQ(data.toHex(), QByteArray(NIST_CIPHER));
  // After a CBC call the chain holds the last ciphertext block, here bytes 48 to 63.
  EXPECT_EQ(0, memcmp(context.chain, Bytes(data) + 48, 16));

  // Enciphering has moved the chain on, so the IV must be set again before deciphering from block
  // one. Key and IV go in separately here to cover the two-step setup as well.
  AESInitContext(&context, Bytes(key));
  AESSetIV(&context, Bytes(iv));
  AESCBCDecryptBuffer(&context, Bytes(data), size_t(data.size()));
  EXPECT_EQ(data.toHex(), QByteArray(NIST_PLAIN));
}

TEST(AESCipher, EmptyAndPartialLengthsTouchOnlyWholeBlocks) {
  const QByteArray key = Hex(NIST_KEY);
  const QByteArray iv = Hex(NIST_IV);
  sAESContext context;
  AESInitContextIV(&context, Bytes(key), Bytes(iv));
  QByteArray data = Hex(NIST_PLAIN).left(20);
  const QByteArray before = data;
  // A length of zero must leave the chain alone too, or the next call would start from the wrong
  // block.
  AESCBCEncryptBuffer(&context, Bytes(data), 0);
  EXPECT_EQ(data, before);
  EXPECT_EQ(0, memcmp(context.chain, Bytes(iv), 16));
  // 20 bytes: one block, the last 4 bytes stay as they were.
  AESCBCEncryptBuffer(&context, Bytes(data), 20);
  EXPECT_EQ(data.left(16).toHex(), QByteArray(NIST_CIPHER).left(32));
  EXPECT_EQ(data.mid(16), before.mid(16));
  // 15 bytes hold no whole block, so nothing is deciphered and the first 16 bytes are still the
  // ciphertext from the call before.
  AESCBCDecryptBuffer(&context, Bytes(data), 15);
  EXPECT_EQ(data.left(16).toHex(), QByteArray(NIST_CIPHER).left(32));
}

// --- The stored form

QJsonObject Outer(const QString& stored) { return QJsonDocument::fromJson(stored.toUtf8()).object(); }

// The plaintext of a stored value, padding left on.
QByteArray Decipher(const QString& stored, const QByteArray& key) {
  // "Data" holds the ciphertext and "Aux" the IV, both as base64. A missing member would turn into
  // an empty array, so pass only values with a full 16-byte IV.
  const QJsonObject outer = Outer(stored);
  QByteArray data = QByteArray::fromBase64(outer.value(QStringLiteral("Data")).toString().toLatin1());
  const QByteArray iv = QByteArray::fromBase64(outer.value(QStringLiteral("Aux")).toString().toLatin1());
  sAESContext context;
  AESInitContextIV(&context, Bytes(key), Bytes(iv));
  AESCBCDecryptBuffer(&context, Bytes(data), size_t(data.size()));
  return data;
}

// A stored value with a chosen plaintext (no padding added) under key.
QString StoredOf(const QByteArray& plain, const QByteArray& key) {
  // The cipher works in place, hence the copy. The plaintext must be a multiple of 16 bytes long,
  // because a shorter tail would go into the stored value unenciphered.
  QByteArray data = plain;
  const QByteArray iv(16, '\x5a');
  sAESContext context;
  AESInitContextIV(&context, Bytes(key), Bytes(iv));
  AESCBCEncryptBuffer(&context, Bytes(data), size_t(data.size()));
  // Base64 contains no quotes or backslashes, so both texts can go into the JSON without escaping.
  return QStringLiteral("{\"Data\":\"%1\",\"Aux\":\"%2\"}")
      .arg(QString::fromLatin1(data.toBase64()), QString::fromLatin1(iv.toBase64()));
}

// Appends 1 to 16 bytes that each hold the number appended. The two characters "[]" get 14 bytes
// of value 14, and a text of 16 bytes gets 16 more of value 16.
QByteArray Pkcs7(const QByteArray& text) {
  const int pad = 16 - text.size() % 16;
  return text + QByteArray(pad, char(pad));
}

TEST(KeyringStore, KeyIsKeccakOfUtf8UpToTheFirstNul) {
  const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("secret"));
  EXPECT_EQ(key, QCryptographicHash::hash("secret", QCryptographicHash::Keccak_256));
  // Keccak-256 and the final SHA3-256 pad their input differently and so give different hashes.
  // Taking one for the other would make keyrings already saved unreadable.
  EXPECT_NE(key, QCryptographicHash::hash("secret", QCryptographicHash::Sha3_256));
  EXPECT_EQ(nKeyringStore::KeyFromPassword(QString::fromUtf8("p\xc3\xa4ss")),
            QCryptographicHash::hash("p\xc3\xa4ss", QCryptographicHash::Keccak_256));
  // The text is five characters long with a NUL in third place, and only "ab" counts towards the
  // key.
  EXPECT_EQ(nKeyringStore::KeyFromPassword(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")),
            nKeyringStore::KeyFromPassword(QStringLiteral("ab")));
}

TEST(KeyringStore, EncodesTheDocumentedLayoutAndReadsItBack) {
  const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("master"));
  const QByteArray iv = nKeyringStore::NewIV();
  nKeyringStore::tEntries entries;
  // Unit B goes in first but Unit A is expected first in the text, so the order written follows
  // the names and not the insertion. 4294967295 is the largest 32-bit value.
  entries.insert({QStringLiteral("Unit B"), QStringLiteral("admin")}, 4294967295u);
  entries.insert({QStringLiteral("Unit A"), QStringLiteral("Admin")}, 7u);
  const QString stored = nKeyringStore::Encode(key, entries, iv);

  // The spaces in the unit names are inside the ciphertext, so a space found here could only come
  // from JSON that was not written compactly.
  EXPECT_FALSE(stored.contains(QLatin1Char(' ')));
  EXPECT_EQ(QByteArray::fromBase64(Outer(stored).value(QStringLiteral("Aux")).toString().toLatin1()), iv);
  const QByteArray plain = Decipher(stored, key);
  // Compared byte for byte: the members stand in alphabetical order and Value is a decimal string,
  // not a JSON number.
  const QByteArray expected = "{\"Entries\":[{\"UnitName\":\"Unit A\",\"UserName\":\"Admin\",\"Value\":\"7\"},"
                              "{\"UnitName\":\"Unit B\",\"UserName\":\"admin\",\"Value\":\"4294967295\"}],"
                              "\"HashedPassword\":\"" +
                              key.toBase64() + "\"}";
  EXPECT_EQ(plain, Pkcs7(expected));

  QByteArray storedKey;
  nKeyringStore::tEntries read;
  ASSERT_TRUE(nKeyringStore::Decode(stored, key, storedKey, read));
  EXPECT_EQ(storedKey, key);
  EXPECT_EQ(read, entries);
}

TEST(KeyringStore, AlignedPlaintextGetsAWholePaddingBlock) {
  const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("k"));
  // Grow a unit name until the inner text is a multiple of 16.
  for (int length = 1; length <= 16; ++length) {
    // Each round makes the inner text one byte longer, so the 16 rounds meet each remainder modulo
    // 16 once and exactly one of them is aligned.
    nKeyringStore::tEntries entries;
    entries.insert({QString(length, QLatin1Char('u')), QStringLiteral("x")}, 1u);
    const QByteArray plain = Decipher(nKeyringStore::Encode(key, entries, nKeyringStore::NewIV()), key);
    const int pad = uchar(plain.back());
    ASSERT_GE(pad, 1);
    ASSERT_LE(pad, 16);
    EXPECT_EQ(plain.right(pad), QByteArray(pad, char(pad)));
    // An aligned text still needs padding because the reader takes the last byte as the pad
    // length. Without the extra block that byte would be the closing brace, 125.
    if ((plain.size() - pad) % 16 == 0) {
      EXPECT_EQ(pad, 16);
    }
  }
}

TEST(KeyringStore, DamagedOrForeignValuesFailAndLeaveTheOutputsAlone) {
  const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("master"));
  // HashedPassword comes before Entries here, the reverse of what Encode writes, so the successful
  // decode at the end also shows that member order does not matter.
  const QByteArray goodInner = "{\"HashedPassword\":\"" + key.toBase64() + "\",\"Entries\":[]}";
  const QString good = StoredOf(Pkcs7(goodInner), key);
  QString oddLength = good;
  // "QUJD" is base64 for three bytes. The ciphertext grows from 80 to 83 bytes and still decodes
  // as base64, but is no longer made of whole blocks.
  oddLength.replace(QStringLiteral("\"Data\":\""), QStringLiteral("\"Data\":\"QUJD"));
  // The cases damage the outer JSON, the block and IV sizes, the padding and the inner text in
  // turn. In "bad padding" the 32 bytes end within the base64 key, whose characters have codes of
  // 43 and up, so the last byte cannot be a pad length of 1 to 16.
  struct sCase {
    const char* what;
    QString stored;
    QByteArray key;
  } cases[] = {
      {"wrong master password", good, nKeyringStore::KeyFromPassword(QStringLiteral("other"))},
      {"not JSON", QStringLiteral("garbage"), key},
      {"JSON array", QStringLiteral("[1,2]"), key},
      {"no Data", QStringLiteral("{\"Aux\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}"), key},
      {"Data not a whole number of blocks", oddLength, key},
      {"short IV", QStringLiteral("{\"Data\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"Aux\":\"AAAA\"}"), key},
      {"bad padding", StoredOf(goodInner.left(32), key), key},
      {"inner not an object", StoredOf(Pkcs7("[]"), key), key},
      {"short HashedPassword", StoredOf(Pkcs7("{\"HashedPassword\":\"AAAA\",\"Entries\":[]}"), key), key},
      {"no HashedPassword", StoredOf(Pkcs7("{\"Entries\":[]}"), key), key},
  };
  for (const sCase& c : cases) {
    // Both outputs start with known contents, so a decoder that fills them before it has checked
    // everything is caught.
    QByteArray storedKey = "unchanged";
    nKeyringStore::tEntries entries;
    entries.insert({QStringLiteral("u"), QStringLiteral("v")}, 1u);
    const nKeyringStore::tEntries before = entries;
    EXPECT_FALSE(nKeyringStore::Decode(c.stored, c.key, storedKey, entries)) << c.what;
    EXPECT_EQ(storedKey, QByteArray("unchanged")) << c.what;
    EXPECT_EQ(entries, before) << c.what;
  }
  // The undamaged value decodes with the right key, which shows that the failures above come from
  // the damage and not from how StoredOf builds its values.
  QByteArray storedKey;
  nKeyringStore::tEntries entries;
  EXPECT_TRUE(nKeyringStore::Decode(good, key, storedKey, entries));
  EXPECT_TRUE(entries.isEmpty());
}

TEST(KeyringStore, ValuesAreLow32BitsOfDecimalAndLaterPairsWin) {
  const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("m"));
  // 4294967297 is 2^32 + 1 and keeps only its low 32 bits, 1. "abc" is no number and the 9 of unit
  // D is no string, so both are read as 0 without failing the decode.
  const QByteArray inner = "{\"HashedPassword\":\"" + key.toBase64() +
                           "\",\"Entries\":["
                           "{\"UnitName\":\"A\",\"UserName\":\"u\",\"Value\":\"4294967297\"},"
                           "{\"UnitName\":\"B\",\"UserName\":\"u\",\"Value\":\"abc\"},"
                           "{\"UnitName\":\"C\",\"UserName\":\"u\",\"Value\":\"5\"},"
                           "{\"UnitName\":\"C\",\"UserName\":\"u\",\"Value\":\"6\"},"
                           "{\"UnitName\":\"D\",\"UserName\":\"u\",\"Value\":9}]}";
  QByteArray storedKey;
  nKeyringStore::tEntries entries;
  ASSERT_TRUE(nKeyringStore::Decode(StoredOf(Pkcs7(inner), key), key, storedKey, entries));
  EXPECT_EQ(entries.value({QStringLiteral("A"), QStringLiteral("u")}), 1u);
  // The default of 99 tells an entry stored as 0 from one that was dropped.
  EXPECT_EQ(entries.value({QStringLiteral("B"), QStringLiteral("u")}, 99u), 0u);
  EXPECT_EQ(entries.value({QStringLiteral("C"), QStringLiteral("u")}), 6u);
  EXPECT_EQ(entries.value({QStringLiteral("D"), QStringLiteral("u")}, 99u), 0u);
  // Five records but four pairs, since the second record of unit C replaces the first.
  EXPECT_EQ(entries.size(), 4);
}

// --- The keyring object

class Keyring : public ::testing::Test {
 protected:
  // The stored value outlives the cKeyring that wrote it, so without the wipe a test would start
  // with the keyring of the one before.
  void SetUp() override { nStrovelTest::WipeHome(); }
  // Gives an empty string when nothing is stored, so tests that care about the difference ask
  // contains() instead.
  static QString Stored() { return QSettings().value(QStringLiteral("KRE")).toString(); }
};

TEST_F(Keyring, ConfigureSavesAnEmptyKeyringAndAnnouncesInOrder) {
  cKeyring keyring(nullptr);
  // With nothing stored the keyring is inactive and yet reports itself locked, so the two
  // properties have to be read together.
  EXPECT_FALSE(keyring.active());
  EXPECT_TRUE(keyring.locked());
  QStringList order;
  // The text is captured by value because the connection is used long after this call has
  // returned; the list is captured by reference so that the signals land in one sequence.
  auto follow = [&order, &keyring](void (cKeyring::*signal)(), const char* name) {
    const QString text = QString::fromLatin1(name);
    QObject::connect(&keyring, signal, &keyring, [&order, text] { order.append(text); });
  };
  follow(&cKeyring::activeChanged, "activeChanged");
  follow(&cKeyring::lockedChanged, "lockedChanged");
  follow(&cKeyring::unlockFailedChanged, "unlockFailedChanged");
  follow(&cKeyring::unlockReadyChanged, "unlockReadyChanged");
  follow(&cKeyring::entriesChanged, "entriesChanged");
  keyring.configure(QStringLiteral("master"));
  // entriesChanged is not among these, although lock and reset below announce it with a list that
  // is just as empty.
  EXPECT_EQ(order, QStringList({"activeChanged", "unlockFailedChanged", "unlockReadyChanged", "lockedChanged"}));
  EXPECT_TRUE(keyring.active());
  EXPECT_FALSE(keyring.locked());
  ASSERT_TRUE(QSettings().contains(QStringLiteral("KRE")));
  EXPECT_TRUE(Decipher(Stored(), nKeyringStore::KeyFromPassword(QStringLiteral("master")))
                  .contains("\"Entries\":[]"));

  // A second configure changes nothing, not even the key.
  const QString before = Stored();
  order.clear();
  keyring.configure(QStringLiteral("other"));
  EXPECT_TRUE(order.isEmpty());
  EXPECT_EQ(Stored(), before);

  order.clear();
  EXPECT_TRUE(keyring.lock());
  EXPECT_EQ(order, QStringList({"lockedChanged", "unlockFailedChanged", "unlockReadyChanged", "entriesChanged"}));
  order.clear();
  // The result tells whether anything was locked: a repeated call returns false and stays silent.
  EXPECT_FALSE(keyring.lock());
  EXPECT_TRUE(order.isEmpty());

  order.clear();
  keyring.reset();
  // The keyring was already locked when reset ran and lockedChanged is sent all the same, so a
  // listener should read the property and not treat the signal as a toggle.
  EXPECT_EQ(order, QStringList({"activeChanged", "unlockFailedChanged", "unlockReadyChanged", "lockedChanged",
                                "entriesChanged"}));
  EXPECT_FALSE(QSettings().contains(QStringLiteral("KRE")));
  order.clear();
  EXPECT_FALSE(keyring.lock());
  EXPECT_TRUE(order.isEmpty());
}

TEST_F(Keyring, EntriesSurviveAFreshProgramAndMatchExactly) {
  {
    cKeyring keyring(nullptr);
    keyring.configure(QStringLiteral("master"));
    // Names are trimmed when an entry is set, so this one is kept as Unit/Admin. The lookup and
    // removal calls take names as they are given.
    keyring.setUnitUserHashedPassword(QStringLiteral("  Unit  "), QStringLiteral(" Admin "), 1234u);
    keyring.setUnitUserPassword(QStringLiteral("unit"), QStringLiteral("Admin"), QStringLiteral("pw"));
    keyring.setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("zed"), 1u);
    keyring.setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Bob"), 2u);
    // Untrimmed names do not find the trimmed entry.
    keyring.removeUnitUserPassword(QStringLiteral("  Unit  "), QStringLiteral(" Admin "));
    // Sorted by character code, with capitals before small letters: Bob comes before zed although
    // it was added later, and "unit" is a different unit from "Unit".
    EXPECT_EQ(keyring.entries(), QStringList({"Unit/Admin", "Unit/Bob", "Unit/zed", "unit/Admin"}));
  }
  cKeyring keyring(nullptr);
  EXPECT_TRUE(keyring.active());
  EXPECT_TRUE(keyring.locked());
  ULONG hash = 0;
  // The entry is in the settings, but while the keyring is locked the lookup fails just as it does
  // for an unknown user.
  EXPECT_FALSE(keyring.GetUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Admin"), hash));
  QSignalSpy entries(&keyring, &cKeyring::entriesChanged);
  ASSERT_TRUE(keyring.unlock(QStringLiteral("master")));
  EXPECT_EQ(entries.count(), 1);
  EXPECT_EQ(keyring.entries(), QStringList({"Unit/Admin", "Unit/Bob", "Unit/zed", "unit/Admin"}));
  EXPECT_EQ(keyring.availableUsers(QStringLiteral("Unit")), QStringList({"Admin", "Bob", "zed"}));
  EXPECT_EQ(keyring.availableUsers(QStringLiteral("UNIT")), QStringList());
  ASSERT_TRUE(keyring.GetUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Admin"), hash));
  EXPECT_EQ(hash, 1234u);
  ASSERT_TRUE(keyring.GetUnitUserHashedPassword(QStringLiteral("unit"), QStringLiteral("Admin"), hash));
  // The keyring holds the password's hash, not its text, so both setters end in the same kind of
  // value.
  EXPECT_EQ(hash, cStrovel::HashPassword(QStringLiteral("pw")));
  EXPECT_FALSE(keyring.GetUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("admin"), hash));
}

TEST_F(Keyring, EntryTextsNeedExactlyOneSlash) {
  cKeyring keyring(nullptr);
  keyring.configure(QStringLiteral("m"));
  keyring.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), 1u);
  const QString before = Stored();
  QSignalSpy entries(&keyring, &cKeyring::entriesChanged);
  // The first text has no slash and the others have two. U/a exists, so a parser that skipped
  // empty parts would change or remove it and be noticed.
  for (const char* text : {"U", "U/a/", "/U/a", "U//a"}) {
    keyring.removeEntryPassword(QString::fromLatin1(text));
    keyring.changeEntryPassword(QString::fromLatin1(text), QStringLiteral("x"));
  }
  EXPECT_EQ(entries.count(), 0);
  EXPECT_EQ(Stored(), before);

  keyring.changeEntryPassword(QStringLiteral("U/a"), QStringLiteral("new"));
  ULONG hash = 0;
  ASSERT_TRUE(keyring.GetUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), hash));
  EXPECT_EQ(hash, cStrovel::HashPassword(QStringLiteral("new")));
  keyring.removeEntryPassword(QStringLiteral("U/a"));
  EXPECT_TRUE(keyring.entries().isEmpty());
  // One signal for the change and one for the removal: a new password is announced even though the
  // list of names stays the same.
  EXPECT_EQ(entries.count(), 2);
}

TEST_F(Keyring, FailedUnlockWaitsASecondAndKeepsTheStoredValue) {
  {
    cKeyring keyring(nullptr);
    keyring.configure(QStringLiteral("right"));
  }
  const QString before = Stored();
  cKeyring keyring(nullptr);
  QSignalSpy ready(&keyring, &cKeyring::unlockReadyChanged);
  EXPECT_FALSE(keyring.unlock(QStringLiteral("wrong")));
  EXPECT_TRUE(keyring.unlockFailed());
  EXPECT_FALSE(keyring.unlockReady());
  // The right password is refused as well during the wait, without being counted as a new failure:
  // the spy below sees only the change to not ready and the one back.
  EXPECT_FALSE(keyring.unlock(QStringLiteral("right")));  // within the second
  EXPECT_TRUE(keyring.locked());
  EXPECT_EQ(Stored(), before);
  // The 60 seconds are only an upper limit for a slow machine; waiting ends as soon as the keyring
  // is ready.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.unlockReady(); }, 60000));
  EXPECT_EQ(ready.count(), 2);
  EXPECT_TRUE(keyring.unlock(QStringLiteral("right")));
  EXPECT_TRUE(keyring.unlockFailed());  // until lock
  EXPECT_TRUE(keyring.lock());
  EXPECT_FALSE(keyring.unlockFailed());
}

TEST_F(Keyring, DamagedStoredValuesAreFailedUnlocks) {
  const QByteArray key = nKeyringStore::KeyFromPassword(QStringLiteral("m"));
  // The first value has three bytes of ciphertext, not a whole block. The second deciphers and
  // unpads correctly, but its HashedPassword is three bytes long where a key has 32.
  const QString values[] = {
      QStringLiteral("{\"Data\":\"QUJD\",\"Aux\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}"),
      StoredOf(Pkcs7("{\"HashedPassword\":\"QUJD\",\"Entries\":[]}"), key),
      QStringLiteral("not json"),
  };
  for (const QString& value : values) {
    nStrovelTest::WipeHome();
    QSettings().setValue(QStringLiteral("KRE"), value);
    cKeyring keyring(nullptr);
    EXPECT_FALSE(keyring.unlock(QStringLiteral("m"))) << value.toStdString();
    EXPECT_TRUE(keyring.locked());
    // A value that cannot be read must stay in the settings; only an absent one is replaced on
    // unlock, as the last test shows.
    EXPECT_EQ(Stored(), value);
  }
}

TEST_F(Keyring, EditsAreRefusedWhileLockedOrNotSetUp) {
  cKeyring fresh(nullptr);
  // Before configure there is no key to encipher with, so the edit is dropped and nothing is
  // written.
  fresh.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), 1u);
  EXPECT_FALSE(QSettings().contains(QStringLiteral("KRE")));
  EXPECT_TRUE(fresh.entries().isEmpty());

  fresh.configure(QStringLiteral("m"));
  fresh.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), 1u);
  ASSERT_TRUE(fresh.lock());
  const QString before = Stored();
  QSignalSpy entries(&fresh, &cKeyring::entriesChanged);
  fresh.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("b"), 2u);
  fresh.removeUnitUserPassword(QStringLiteral("U"), QStringLiteral("a"));
  fresh.changeEntryPassword(QStringLiteral("U/a"), QStringLiteral("x"));
  EXPECT_EQ(entries.count(), 0);
  EXPECT_EQ(Stored(), before);
  ASSERT_TRUE(fresh.unlock(QStringLiteral("m")));
  // Reading the entries back from storage shows that the refused edits were not queued up and
  // applied on unlock either.
  EXPECT_EQ(fresh.entries(), QStringList({"U/a"}));
}

TEST_F(Keyring, ChangePasswordUnlockedOrLocked) {
  cKeyring keyring(nullptr);
  keyring.configure(QStringLiteral("one"));
  keyring.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), 5u);
  // Unlike a failed unlock, a wrong old password here starts no wait: the correct one is accepted
  // on the very next line, and again further down while locked.
  EXPECT_FALSE(keyring.changePassword(QStringLiteral("wrong"), QStringLiteral("two")));
  ASSERT_TRUE(keyring.changePassword(QStringLiteral("one"), QStringLiteral("two")));
  EXPECT_FALSE(keyring.locked());
  ASSERT_TRUE(keyring.lock());

  EXPECT_FALSE(keyring.changePassword(QStringLiteral("one"), QStringLiteral("three")));
  // While locked, the entries have to come from the stored value, deciphered with the old password
  // and saved under the new one. The keyring stays locked and shows none of them.
  ASSERT_TRUE(keyring.changePassword(QStringLiteral("two"), QStringLiteral("three")));
  EXPECT_TRUE(keyring.locked());
  ULONG hash = 0;
  EXPECT_FALSE(keyring.GetUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), hash));
  EXPECT_TRUE(keyring.entries().isEmpty());
  EXPECT_FALSE(keyring.unlock(QStringLiteral("two")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.unlockReady(); }, 60000));
  ASSERT_TRUE(keyring.unlock(QStringLiteral("three")));
  ASSERT_TRUE(keyring.GetUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), hash));
  EXPECT_EQ(hash, 5u);
}

TEST_F(Keyring, SavesUseFreshIVsAndAnAbsentValueTakesAnyPassword) {
  cKeyring keyring(nullptr);
  keyring.configure(QStringLiteral("m"));
  keyring.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), 1u);
  const QString first = Stored();
  // Setting the same hash again still saves. Key and plaintext are unchanged, so the fresh IV
  // alone makes Data differ.
  keyring.setUnitUserHashedPassword(QStringLiteral("U"), QStringLiteral("a"), 1u);
  const QString second = Stored();
  EXPECT_NE(Outer(first).value(QStringLiteral("Aux")), Outer(second).value(QStringLiteral("Aux")));
  EXPECT_NE(Outer(first).value(QStringLiteral("Data")), Outer(second).value(QStringLiteral("Data")));

  ASSERT_TRUE(keyring.lock());
  // Takes the value away behind the keyring's back. The next unlock has nothing to check the
  // password against, so it accepts any, starts with no entries and stores a new value.
  QSettings().remove(QStringLiteral("KRE"));
  ASSERT_TRUE(keyring.unlock(QStringLiteral("anything")));
  EXPECT_TRUE(keyring.entries().isEmpty());
  EXPECT_TRUE(QSettings().contains(QStringLiteral("KRE")));
}

}  // namespace
