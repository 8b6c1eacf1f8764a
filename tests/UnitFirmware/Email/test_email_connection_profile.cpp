/*
 * Checks the byte layout of an e-mail connection profile in both directions, with and without its
 * 256-byte password block. Helpers pack a profile into bytes, turn bytes back into a message and
 * run the block through Blowfish. The tests then compare sizes, exact bytes and fields. A
 * recurring rule is that unpacking either takes over a complete layout and advances the offset, or
 * changes nothing at all.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <string>

#include "Blowfish.h"
#include "Email/EmailConnectionProfile.h"
#include "TraceCapture.h"
#include "VIDurMessage.h"

namespace {

// The message is created with the size the profile announces, and the final offset must equal it.
// Every use of this helper thus also checks that the size calculation and the packing agree.
QByteArray Packed(const cEmailConnectionProfile& profile, bool withPassword) {
  cVIDurMessage message(withPassword ? profile.GetConnectionProfileMessageSize()
                                     : profile.GetConnectionProfileWithoutPasswordMessageSize());
  int offset = 0;
  if (withPassword)
    profile.PackConnectionProfileMessage(message, offset);
  else
    profile.PackConnectionProfileWithoutPasswordMessage(message, offset);
  EXPECT_EQ(offset, int(message.GetLength()));
  return QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength()));
}

cVIDurMessage MessageOf(const QByteArray& bytes) {
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  // An empty array has nothing to copy, and the message's buffer is not touched in that case.
  if (!bytes.isEmpty()) memcpy(message.GetDataBuffer(), bytes.constData(), size_t(bytes.size()));
  return message;
}

// The block must hold 256 bytes, as that many are read whatever the password's length. The last
// argument of Blowfish_ECB256 selects the direction: false deciphers, true enciphers.
QByteArray Deciphered(const UBYTE* block) {
  UBYTE plain[256];
  InitBlowfish();
  Blowfish_ECB256(block, plain, false);
  return QByteArray(reinterpret_cast<const char*>(plain), 256);
}

// The caller must pass exactly 256 bytes; a shorter array would be read past its end.
QByteArray Enciphered(const QByteArray& plain256) {
  UBYTE block[256];
  InitBlowfish();
  Blowfish_ECB256(reinterpret_cast<const UBYTE*>(plain256.constData()), block, true);
  return QByteArray(reinterpret_cast<const char*>(block), 256);
}

// A profile in which every field differs from the scratch profile, so that a field missed in
// unpacking or copying shows. The password is padded with NULs to the block size before it is
// enciphered.
cEmailConnectionProfile Filled() {
  QByteArray plain(256, '\0');
  memcpy(plain.data(), "secret", 6);
  const QByteArray block = Enciphered(plain);
  return cEmailConnectionProfile("mail.example.org", 587, "login", reinterpret_cast<const UBYTE*>(block.constData()),
                                 "unit@example.org", "Unit One", 2, 1);
}

}  // namespace

// An empty profile takes 8 bytes: four terminating NULs, two for the port and two for the types.
// Four texts of 255 characters add 1020, giving 1028, and the block adds 256. Texts of 300
// characters are cut to 255 and give the same sizes.
TEST(EmailConnectionProfileTest, PackedSizesFollowTheTexts) {
  const std::string longest(255, 'x');
  const std::string tooLong(300, 'y');
  struct {
    const char* name;
    std::string text;
    int without, with;
  } cases[] = {{"empty", "", 8, 264}, {"largest", longest, 1028, 1284}, {"cut to 255", tooLong, 1028, 1284}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No password block is passed here, yet the long form still carries a full 256 bytes.
    const cEmailConnectionProfile profile(c.text.c_str(), 25, c.text.c_str(), nullptr, c.text.c_str(),
                                          c.text.c_str(), 0, 0);
    EXPECT_EQ(profile.GetConnectionProfileWithoutPasswordMessageSize(), c.without);
    EXPECT_EQ(profile.GetConnectionProfileMessageSize(), c.with);
    EXPECT_EQ(Packed(profile, false).size(), c.without);
    EXPECT_EQ(Packed(profile, true).size(), c.with);
    EXPECT_EQ(profile.mServerName[255], '\0');
  }
}

TEST(EmailConnectionProfileTest, ScratchProfilePacksToItsBytesAndTheDefaultBlockIsAnEmptyPassword) {
  const cEmailConnectionProfile scratch = ScratchEmailConnectionProfile();
  const QByteArray packed = Packed(scratch, true);
  ASSERT_EQ(packed.size(), 264);
  // Read in order: empty server name, port 0x01D1, which is 465 with the high byte first, both
  // types 0, then three empty texts.
  EXPECT_EQ(packed.left(8), QByteArray("\x00\x01\xD1\x00\x00\x00\x00\x00", 8));

  // Frozen: NUL, then "0123456789abcdef" repeated and cut to 255 characters.
  QByteArray expectedPlain(1, '\0');
  while (expectedPlain.size() < 256) expectedPlain += "0123456789abcdef";
  // The loop adds 16 characters at a time and stops at 257 bytes, one more than the block holds.
  expectedPlain.truncate(256);
  EXPECT_EQ(Deciphered(reinterpret_cast<const UBYTE*>(packed.constData()) + 8), expectedPlain);
  EXPECT_EQ(packed.mid(8), Enciphered(expectedPlain));
  // The password ends at the first NUL. As the default block begins with one, the characters
  // behind it do not count.
  EXPECT_TRUE(scratch.DecipheredPassword().isEmpty());
  EXPECT_EQ(Filled().DecipheredPassword(), QByteArray("secret"));
}

TEST(EmailConnectionProfileTest, UnpackingReplacesEveryFieldAndTheShortFormKeepsTheBlock) {
  const cEmailConnectionProfile source = Filled();
  for (bool withPassword : {true, false}) {
    SCOPED_TRACE(withPassword ? "with password" : "without password");
    // Starting from the scratch profile gives the target a known block of its own. The short form
    // must leave that one in place, while the long form must replace it with the source's.
    cEmailConnectionProfile target = ScratchEmailConnectionProfile();
    const QByteArray scratchBlock = QByteArray(reinterpret_cast<const char*>(target.mPasswordBlock), 256);
    // A leading byte shows the offset is honoured and advanced.
    const cVIDurMessage message = MessageOf(QByteArray(1, '\x01') + Packed(source, withPassword));
    // Unpacking starts behind the extra byte, and the offset must end at the message's length, not
    // at the number of bytes read.
    int offset = 1;
    ASSERT_TRUE(withPassword ? target.UnPackConnectionProfileMessage(message, offset)
                             : target.UnPackConnectionProfileWithoutPasswordMessage(message, offset));
    EXPECT_EQ(offset, int(message.GetLength()));
    EXPECT_STREQ(target.mServerName, "mail.example.org");
    EXPECT_EQ(target.mPort, 587);
    EXPECT_STREQ(target.mLoginName, "login");
    EXPECT_EQ(target.mConnectionType, 2);
    EXPECT_EQ(target.mAuthType, 1);
    EXPECT_STREQ(target.mSenderAddress, "unit@example.org");
    EXPECT_STREQ(target.mSenderName, "Unit One");
    const QByteArray block(reinterpret_cast<const char*>(target.mPasswordBlock), 256);
    EXPECT_EQ(block, withPassword ? QByteArray(reinterpret_cast<const char*>(source.mPasswordBlock), 256)
                                  : scratchBlock);
  }
}

TEST(EmailConnectionProfileTest, CopiesPackIdenticallyAndTheRecordIsZeroFilledBehindTexts) {
  const cEmailConnectionProfile source = Filled();
  cEmailConnectionProfile copy = ScratchEmailConnectionProfile();
  copy = source;
  EXPECT_EQ(Packed(copy, true), Packed(source, true));
  // Compares the whole record, including the bytes behind each text. This holds only if unused
  // bytes are zeroed and not left over from what the target held before.
  EXPECT_EQ(memcmp(&copy, &source, sizeof(copy)), 0);
  for (int i = int(strlen(copy.mServerName)); i < 256; ++i) ASSERT_EQ(copy.mServerName[i], '\0');
  EXPECT_EQ(copy.GetSMTPServerPasswordQVector().size(), 256);
  EXPECT_EQ(memcmp(copy.GetSMTPServerPasswordQVector().constData(), source.mPasswordBlock, 256), 0);
}

// Every prefix of a valid layout, and layouts holding a text of 256 characters, are
// refused whole: no field and not the offset changes.
TEST(EmailConnectionProfileTest, CutOrOverlongLayoutsChangeNothing) {
  cTraceCapture traces;
  const cEmailConnectionProfile source = Filled();
  const QByteArray full = Packed(source, true);
  const QByteArray shortForm = Packed(source, false);
  // The valid server name and its NUL are replaced by 256 characters and a NUL, one more than the
  // 255 a text may have. The rest stays valid, so the length is the only reason to refuse it.
  const QByteArray overlong = QByteArray(256, 'a') + QByteArray(1, '\0') + full.mid(int(strlen(source.mServerName)) + 1);

  struct tCase {
    QByteArray bytes;
    bool withPassword;
  };
  std::vector<tCase> cases;
  // Starts with the empty message and stops one byte short of the full layout. With 53 bytes in
  // the short form and 309 in the long one, this gives 362 cut messages.
  for (int cut = 0; cut < full.size(); ++cut) cases.push_back({full.left(cut), true});
  for (int cut = 0; cut < shortForm.size(); ++cut) cases.push_back({shortForm.left(cut), false});
  cases.push_back({overlong, true});
  // The block is the last part of the layout, so dropping 256 bytes from the end gives the short
  // form of the same overlong profile.
  cases.push_back({overlong.left(overlong.size() - 256), false});

  for (const tCase& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    cEmailConnectionProfile target = ScratchEmailConnectionProfile();
    const cEmailConnectionProfile before = target;
    const cVIDurMessage message = MessageOf(c.bytes);
    int offset = 0;
    EXPECT_FALSE(c.withPassword ? target.UnPackConnectionProfileMessage(message, offset)
                                : target.UnPackConnectionProfileWithoutPasswordMessage(message, offset));
    EXPECT_EQ(offset, 0);
    // A bytewise comparison also catches fields that were written before the fault in the layout
    // was reached.
    ASSERT_EQ(memcmp(&target, &before, sizeof(target)), 0);
  }
  EXPECT_TRUE(traces.Contains("E-mail connection profile refused"));
}
