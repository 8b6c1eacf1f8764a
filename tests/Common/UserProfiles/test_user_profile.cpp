// The user profile record, its message and its file lines. Built into the unit (Qt 5)
// and PC (Qt 6) test programs, which must agree on both forms.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaEnum>
#include <string>
#include <vector>

#include "TraceCapture.h"
#include "UserProfile.h"
#include "VIDurMessage.h"

namespace {
// Checks a user profile in its two stored forms, a binary message and a text file of one value per
// line, against one sample, Bob, whose bytes and lines are written out by hand. Packed and
// FileText turn a record into each form, Unpacked and ReadText turn it back. Profile equality
// leaves out the comment, so the tests compare comments separately. Bad messages give a new record
// and a false valid flag, whereas a refused file leaves the record passed in unchanged.
typedef std::vector<UBYTE> tBytes;

// "Bob", 0x01020304, active, no new password, "hi", 0xABCD, CONFIG and EVENTS.
cUserProfile Bob() {
  cUserProfile profile;
  profile.SetUserName(QStringLiteral("Bob"));
  profile.password = 0x01020304;
  profile.isActive = true;
  profile.needsNewPassword = false;
  profile.SetComment(QStringLiteral("hi"));
  profile.extraWord = 0xABCD;
  profile.SetPermission(true, cUserProfile::CONFIG_PERMISSION);
  profile.SetPermission(true, cUserProfile::EVENTS_PERMISSION);
  return profile;
}

// Version, name with NUL, password high byte first, the active and new-password flags, comment
// with NUL, extraWord, then 17 permission bytes: 1 + 4 + 4 + 2 + 3 + 2 + 17 = 33. Permissions
// start at index 16, so the 1 at index 17 is CONFIG and the last byte is EVENTS.
const tBytes BOB_MESSAGE = {3,   'B', 'o', 'b', 0, 1, 2, 3, 4, 1, 0, 'h', 'i', 0, 0xAB, 0xCD, 0,
                            1,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,   0,   0, 0,    1};
// The same fields in the same order, one per line and numbers in decimal: 16909060 is 0x01020304
// and 43981 is 0xABCD. Seven lines and 17 permissions make 24.
const char* const BOB_FILE = "3\nBob\n16909060\n1\n0\nhi\n43981\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n";

tBytes Packed(const cUserProfile& profile) {
  cVIDurMessage message;
  cUserProfile::PackVIDurMessage(profile, message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

cUserProfile Unpacked(const tBytes& bytes, bool& valid) {
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) message.SetDataBufferUBYTE(bytes[i], VX_NET_DATA_SCALE(i));
  return cUserProfile::UnpackVIDurMessage(message, &valid);
}

QByteArray FileText(const cUserProfile& profile) { return ProfileFileBytes(profile); }

// The profile is taken by value as the starting record, so a caller can pass Bob and see whether a
// refused text changed it.
cUserProfile ReadText(const QByteArray& text, cUserProfile profile = cUserProfile()) {
  ReadProfileFileBytes(text, profile);
  return profile;
}

std::vector<bool> Permissions(const cUserProfile& profile) {
  return std::vector<bool>(profile.permissions, profile.permissions + cUserProfile::NUMBER_OF_PERMISSIONS);
}
}  // namespace

TEST(UserProfile, NewAdministratorAndDefaultRecords) {
  const cUserProfile fresh;
  EXPECT_STREQ(fresh.userName, "");
  EXPECT_EQ(fresh.password, ENCRYPTED_BLANK_PASSWORD);
  EXPECT_FALSE(fresh.isActive);
  EXPECT_TRUE(fresh.needsNewPassword);
  EXPECT_STREQ(fresh.comment, "");
  EXPECT_EQ(fresh.extraWord, 0xFFFF);
  EXPECT_EQ(Permissions(fresh), std::vector<bool>(17, false));

  const cUserProfile admin = cUserProfile::CreateAdminProfile();
  EXPECT_STREQ(admin.userName, "Admin");
  EXPECT_TRUE(admin.isActive);
  EXPECT_FALSE(admin.needsNewPassword);
  EXPECT_EQ(admin.password, ENCRYPTED_BLANK_PASSWORD);
  EXPECT_EQ(admin.extraWord, 0xFFFF);
  EXPECT_EQ(Permissions(admin), std::vector<bool>(17, true));

  cUserProfile user2 = fresh;
  user2.SetUserName(QStringLiteral("User 2"));
  // The index counts from 0 but the name from 1, so index 1 gives User 2 and index 31 gives User
  // 32.
  EXPECT_EQ(cUserProfile::CreateDefaultProfile(1), user2);
  EXPECT_STREQ(cUserProfile::CreateDefaultProfile(1).userName, "User 2");
  EXPECT_STREQ(cUserProfile::CreateDefaultProfile(31).userName, "User 32");

  // Permission names are known by text.
  const QMetaEnum names = QMetaEnum::fromType<cUserProfile::ePermission>();
  // The 17 permissions and NUMBER_OF_PERMISSIONS itself. A new permission would also lengthen the
  // message and the file, which hold one entry for each.
  EXPECT_EQ(names.keyCount(), 18);
  EXPECT_STREQ(names.valueToKey(cUserProfile::ADMIN_PERMISSION), "ADMIN_PERMISSION");
  EXPECT_STREQ(names.valueToKey(12), "MONITORING_PERMISSION");
  EXPECT_STREQ(names.valueToKey(16), "EVENTS_PERMISSION");
  EXPECT_EQ(names.keyToValue("NUMBER_OF_PERMISSIONS"), 17);
}

TEST(UserProfile, EqualityPermissionsAndTextFields) {
  cUserProfile a = Bob(), b = Bob();
  b.SetComment(QStringLiteral("another comment"));
  // Comments differ here and the profiles are still equal; extraWord and the permissions do count,
  // as the next steps show.
  EXPECT_TRUE(a == b);
  b.extraWord = 1;
  EXPECT_TRUE(a != b);
  b = Bob();
  b.SetPermission(true, cUserProfile::PLAYBACK_PERMISSION);
  EXPECT_TRUE(a != b);
  a.CopyPermissions(b);
  EXPECT_TRUE(a == b);

  cTraceCapture traces;
  // 17 is one past the last permission. Setting it changes nothing and asking for it gives false,
  // with one trace for each call.
  a.SetPermission(true, cUserProfile::NUMBER_OF_PERMISSIONS);
  EXPECT_FALSE(a.HasPermission(cUserProfile::ePermission(17)));
  EXPECT_EQ(traces.Count("Unknown permission 17"), 2);
  EXPECT_TRUE(a == b);

  // Texts are cut to their fields.
  a.SetUserName(QStringLiteral("A name longer than sixteen"));
  EXPECT_STREQ(a.userName, "A name longer th");
  a.SetComment(QString(200, QLatin1Char('c')));
  EXPECT_EQ(a.GetComment(), QString(154, QLatin1Char('c')));
}

TEST(UserProfile, MessageLayoutAndRoundTrip) {
  EXPECT_EQ(Packed(Bob()), BOB_MESSAGE);
  bool valid = false;
  const cUserProfile back = Unpacked(BOB_MESSAGE, valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(back, Bob());
  EXPECT_STREQ(back.comment, "hi");

  // Full-length texts; versions 1 and 2 use the same layout.
  cUserProfile full = Bob();
  full.SetUserName(QString(16, QLatin1Char('n')));
  full.SetComment(QString(154, QLatin1Char('c')));
  tBytes bytes = Packed(full);
  // The 28 bytes besides the texts are the version, two NULs, password 4, two flags, extraWord 2
  // and 17 permissions.
  ASSERT_EQ(bytes.size(), 16u + 154u + 28u);
  for (UBYTE version : {1, 2, 3}) {
    bytes[0] = version;
    const cUserProfile read = Unpacked(bytes, valid);
    EXPECT_TRUE(valid) << int(version);
    EXPECT_EQ(read, full) << int(version);
    EXPECT_EQ(read.GetComment(), full.GetComment()) << int(version);
  }
}

TEST(UserProfile, MessageTextsLongerThanTheirFieldsAreCut) {
  // A sender's longer texts: cut, and the fields after each text still read from after
  // its NUL.
  tBytes bytes{3};
  for (int i = 0; i < 20; ++i) bytes.push_back('n');
  // The name's NUL, the password 7 in four bytes, then both flags set. Reading on from the 16th
  // character instead of from after the NUL would shift these fields.
  for (UBYTE b : {0, 0, 0, 0, 7, 1, 1}) bytes.push_back(b);
  for (int i = 0; i < 160; ++i) bytes.push_back('c');
  for (UBYTE b : {0, 0x12, 0x34}) bytes.push_back(b);
  // Only permission 3 is set, so a shift of even one byte in the last field shows.
  for (int i = 0; i < 17; ++i) bytes.push_back(i == 3 ? 1 : 0);
  bool valid = false;
  const cUserProfile read = Unpacked(bytes, valid);
  ASSERT_TRUE(valid);
  EXPECT_STREQ(read.userName, "nnnnnnnnnnnnnnnn");
  EXPECT_EQ(read.password, 7u);
  EXPECT_EQ(read.GetComment(), QString(154, QLatin1Char('c')));
  EXPECT_EQ(read.extraWord, 0x1234);
  std::vector<bool> expected(17, false);
  expected[3] = true;
  EXPECT_EQ(Permissions(read), expected);
}

TEST(UserProfile, BadMessagesGiveANewRecordAndAreMarkedInvalid) {
  cTraceCapture traces;
  bool valid = true;
  for (UBYTE version : {0, 4, 255}) {
    tBytes bytes = BOB_MESSAGE;
    bytes[0] = version;
    EXPECT_EQ(Unpacked(bytes, valid), cUserProfile()) << int(version);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(traces.Contains("Version mismatch " + std::to_string(version)));
  }
  // Every message cut short of its own lengths, and texts that never end.
  for (size_t length = 0; length < BOB_MESSAGE.size(); ++length) {
    // Set to true before each call, so that a false left by the previous length cannot pass for a
    // refusal.
    valid = true;
    // Lengths 0 to 32 of the 33 bytes are tried, which ends the message inside each field in turn,
    // down to the last permission.
    EXPECT_EQ(Unpacked(tBytes(BOB_MESSAGE.begin(), BOB_MESSAGE.begin() + long(length)), valid), cUserProfile());
    EXPECT_FALSE(valid) << length;
  }
  // No byte is 0, so the search for the name's NUL runs to the end of the 40 bytes.
  tBytes unterminated(40, 'x');
  unterminated[0] = 3;
  Unpacked(unterminated, valid);
  EXPECT_FALSE(valid);
  // The name is now empty. The next six bytes pass as password and flags, and the comment runs to
  // the end of the message.
  unterminated[1] = 0;  // a name, then a comment without its NUL
  Unpacked(unterminated, valid);
  EXPECT_FALSE(valid);

  // A flag byte other than 0 or 1 reads as set, with a trace.
  tBytes odd = BOB_MESSAGE;
  // Index 16 is the first permission byte, ADMIN.
  odd[16] = 2;
  EXPECT_TRUE(Unpacked(odd, valid).HasPermission(cUserProfile::ADMIN_PERMISSION));
  EXPECT_TRUE(valid);
  EXPECT_TRUE(traces.Contains("Bad conversion to boolean"));
}

TEST(UserProfile, FileLinesAndRoundTrip) {
  EXPECT_EQ(FileText(Bob()), QByteArray(BOB_FILE));
  const cUserProfile back = ReadText(BOB_FILE);
  EXPECT_EQ(back, Bob());
  EXPECT_STREQ(back.comment, "hi");

  // 8-bit characters keep their bytes.
  cUserProfile accented = Bob();
  // The bytes are put straight into the fields, without a conversion from QString.
  accented.userName[0] = char(0xC9);
  accented.comment[0] = char(0xFF);
  // Six bytes hold the version line and the whole name line only if 0xC9 stays one byte; as UTF-8
  // it would take two.
  EXPECT_EQ(FileText(accented).left(6), QByteArray("3\n\xC9ob\n"));
  EXPECT_EQ(ReadText(FileText(accented)), accented);
  EXPECT_EQ(ReadText(FileText(accented)).comment[0], char(0xFF));
}

TEST(UserProfile, LineEndsInTextsAreWrittenAsBlanks) {
  // Otherwise the comment's lines would become extraWord and permissions on reading.
  cUserProfile profile = Bob();
  profile.SetUserName(QStringLiteral("Ev\nil"));
  profile.SetComment(QStringLiteral("1\n1\r\n1\r"));
  const QByteArray text = FileText(profile);
  // Seven field lines and 17 permission lines, so no line end from the texts got through.
  EXPECT_EQ(text.count('\n'), 24);
  EXPECT_FALSE(text.contains('\r'));
  const cUserProfile back = ReadText(text);
  EXPECT_STREQ(back.userName, "Ev il");
  // Each line-end character becomes its own blank, so the CR LF pair leaves two.
  EXPECT_STREQ(back.comment, "1 1  1 ");
  EXPECT_EQ(back.extraWord, 0xABCD);
  EXPECT_EQ(Permissions(back), Permissions(Bob()));
}

TEST(UserProfile, OlderVersionsDeriveTheNewPasswordFlag) {
  // The file holds the password as a decimal number, so the blank one is inserted in that form.
  const std::string blank = std::to_string(ENCRYPTED_BLANK_PASSWORD);
  struct sCase {
    std::string text;
    bool isActive;
    bool needsNewPassword;
    std::vector<bool> permissions;
  } const cases[] = {
      {"1\nOld\n" + blank + "\n0\nc\n65535\n", false, true, std::vector<bool>(17, false)},
      {"1\nOld\n" + blank + "\n1\nc\n65535\n", true, false, std::vector<bool>(17, false)},
      {"1\nOld\n42\n0\nc\n65535\n", false, false, std::vector<bool>(17, false)},
      // Version 2: permission lines, some empty, the last two missing.
      {"2\nOld\n" + blank + "\n0\nc\n65535\n1\n\n1\n0\n\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n", false, true,
       {true, false, true, false, false, false, false, false, false, false, false, false, false, false, true, false,
        false}},
  };
  for (const sCase& c : cases) {
    const cUserProfile read = ReadText(QByteArray::fromStdString(c.text));
    EXPECT_STREQ(read.userName, "Old") << c.text;
    EXPECT_STREQ(read.comment, "c") << c.text;
    EXPECT_EQ(read.extraWord, 65535) << c.text;
    EXPECT_EQ(read.isActive, c.isActive) << c.text;
    EXPECT_EQ(read.needsNewPassword, c.needsNewPassword) << c.text;
    EXPECT_EQ(Permissions(read), c.permissions) << c.text;
  }
}

TEST(UserProfile, FileVersionsAndNumbers) {
  cTraceCapture traces;
  // A refused version leaves the record as it was.
  for (const char* text : {"4\nX\n1\n1\n1\nc\n1\n", "0\n", "", "abc\n", "-1\n"}) {
    EXPECT_EQ(ReadText(text, Bob()), Bob()) << text;
    EXPECT_STREQ(ReadText(text, Bob()).comment, "hi") << text;
  }
  EXPECT_TRUE(traces.Contains("Bad version number 4. User profile file is corrupt"));
  EXPECT_TRUE(traces.Contains("Bad version number 0. User profile file is corrupt"));

  // The version is taken modulo 256; unparsable and missing numbers read as 0; texts
  // are cut to their fields.
  const cUserProfile read = ReadText(QByteArray("259\n") + QByteArray(20, 'n') + "\nx12\n7\n\n" +
                                     QByteArray(160, 'c') + "\n");
  // 259 modulo 256 is 3, so the text is read with the newest layout, new-password line included.
  EXPECT_STREQ(read.userName, "nnnnnnnnnnnnnnnn");
  EXPECT_EQ(read.password, 0u);
  // The line holds 7: a number other than 0 counts as set.
  EXPECT_TRUE(read.isActive);
  EXPECT_FALSE(read.needsNewPassword);
  EXPECT_EQ(read.GetComment(), QString(154, QLatin1Char('c')));
  // The text ends after the comment. The missing line gives 0 and does not keep the 0xFFFF of a
  // new record.
  EXPECT_EQ(read.extraWord, 0);
  EXPECT_EQ(Permissions(read), std::vector<bool>(17, false));
}
