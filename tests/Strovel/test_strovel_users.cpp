// The users of a unit on the PC: the profile manager's items, edits and archive files,
// and, against a real 32-channel unit program on this test's own loopback address, the
// edits reaching the unit, a VIDur client and other PCs, and the users page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "SwitchObject.h"
#include "Syscall.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UIUserProfileManager.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitManager.h"
#include "UserPermissionsQuery.h"
#include "Support/QmlModule.h"

namespace {

// Registering in the initializer of a namespace-scope variable runs before main starts the tests,
// which is what GoogleTest needs to set the environment up ahead of the first one. GoogleTest owns
// the object and deletes it, so nothing here may delete it through this pointer.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::ADMIN_PASSWORD;
using nConnectedPC::WaitFor;

// The types matter here for their number of profiles: 32, 16 and 4 in this order. The bounds used
// by the tests follow from that; index 16 is the first invalid one on ZMX_32_TYPE, for example.
const int ZMX_64_TYPE = 1;
const int ZMX_32_TYPE = 2;
const int ZMX_16_TYPE = 3;

QString Admin() { return QString::fromLatin1(ADMIN_PASSWORD); }

// The record holds the hash of the password, not its text, so a login against it has to pass
// HashPassword of the same string. needsNewPassword is cleared because a profile with that flag
// set is one whose password still has to be renewed.
cUserProfile Profile(const char* name, const char* password, bool active, const std::vector<int>& permissions) {
  cUserProfile profile;
  profile.SetUserName(QString::fromLatin1(name));
  profile.password = cStrovel::HashPassword(QString::fromLatin1(password));
  profile.isActive = active;
  profile.needsNewPassword = false;
  for (int permission : permissions) profile.SetPermission(true, cUserProfile::ePermission(permission));
  return profile;
}

// The index in the list is the permission number, starting at 0, and the full length is 17. Every
// number in set must be below length, since the list is not grown: a list of length 5 can only set
// permissions 0 to 4.
QList<bool> Permissions(const std::vector<int>& set, int length = cUserProfile::NUMBER_OF_PERMISSIONS) {
  QList<bool> list(length, false);
  for (int permission : set) list[permission] = true;
  return list;
}

// A profile manager of no unit (its links find nothing) with the Admin, whose password is
// ADMIN_PASSWORD, logged in.
class cLocalManager {
 public:
  // The manager is filled by calling the receiving slot directly, as if a unit had sent each
  // profile. Without a unit there is no answer to wait for, so tests can check the result straight
  // after each call.
  explicit cLocalManager(int unitType = ZMX_64_TYPE, bool logIn = true) {
    static int sCount = 0;
    // The counter gives each manager its own object name, U1-SV, U2-SV and so on. Some tests hold
    // three managers at the same time, and they must not share a name.
    const QByteArray name = "U" + QByteArray::number(++sCount) + "-SV User Profile Manager";
    {
      // The lock covers only the construction of the network object. The block ends before the
      // profiles are delivered, so the slots below run without it.
      cSyscallLocker lock;
      mManager.reset(new cUIUserProfileManager(name.constData(), unitType, QStringLiteral("No Such Profile Manager")));
    }
    // The Admin must arrive before the login below, because SetCurrentUser compares the name and
    // the hash with the received records. The comment gives the record a text that tests can tell
    // from a restored one.
    cUserProfile admin = cUserProfile::CreateAdminProfile();
    admin.password = cStrovel::HashPassword(Admin());
    admin.SetComment(QStringLiteral("The desk"));
    mManager->UserProfileReceivedSlot(0, admin);
    // The other indexes get their defaults: index i is named User i+1, is inactive, and has a
    // blank password that must be renewed.
    for (int i = 1; i < mManager->NumberOfProfiles(); ++i)
      mManager->UserProfileReceivedSlot(UWORD(i), cUserProfile::CreateDefaultProfile(UWORD(i)));
    // This is an EXPECT because the fatal ASSERT macros return from the function and cannot be
    // used in a constructor. A failed login is reported, but the test goes on with no current
    // user.
    if (logIn) {
      EXPECT_TRUE(mManager->SetCurrentUser(QStringLiteral("Admin"), cStrovel::HashPassword(Admin())));
    }
  }
  cUIUserProfileManager* operator->() const { return mManager.get(); }
  cUIUserProfileManager* get() const { return mManager.get(); }
  cUserProfileQObj* Item(int i) const { return mManager->userProfiles()->at(i); }
  // The reference is to the live record of the item, so later edits show through it. A test that
  // wants to compare before and after has to copy the record first.
  const cUserProfile& Record(int i) const { return Item(i)->mProfile; }

 private:
  std::unique_ptr<cUIUserProfileManager, sRegistryDeleteLater> mManager;
};

// --- Items and edits

TEST(UserProfileItems, ProfilesPerUnitTypeWithTheAdminFirst) {
  // Type 7 is none of the three constants and gets 32 profiles, the same as ZMX_64_TYPE.
  for (const auto& c : std::vector<std::pair<int, int>>{{ZMX_16_TYPE, 4}, {ZMX_32_TYPE, 16}, {ZMX_64_TYPE, 32}, {7, 32}}) {
    cLocalManager manager(c.first, false);
    EXPECT_EQ(manager->userProfiles()->count(), c.second) << c.first;
    EXPECT_TRUE(manager.Item(0)->isAdmin());
    EXPECT_FALSE(manager.Item(1)->isAdmin());
    EXPECT_EQ(manager->currentUserProfile(), nullptr);
  }
}

TEST(UserProfileItems, PermissionsTextNamesPermissionsOneToSixteen) {
  struct sCase {
    std::vector<int> set;
    const char* text;
  };
  // Permission 0 has no text of its own: alone it reads None, and adding it to 1 to 16 still reads
  // All. Names come in the order of the numbers, so {13, 2} starts with permission 2. The null
  // text marks the case with 15 of the 16 set, which is spelled out and checked at its two ends
  // only.
  const sCase cases[] = {
      {{}, "None"},
      {{0}, "None"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "All"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "All"},
      {{13, 2}, "Input Processing, Recall Presets"},
      {{0, 16}, "Events"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, nullptr},
  };
  cLocalManager manager;
  for (const sCase& c : cases) {
    // Each case overwrites the same profile, so a name left over from the case before would show
    // up in the text.
    manager->UserProfileReceivedSlot(1, Profile("Bob", "pw", true, c.set));
    if (c.text) {
      EXPECT_EQ(manager.Item(1)->permissionsText(), QString::fromLatin1(c.text));
    } else {
      EXPECT_TRUE(manager.Item(1)->permissionsText().startsWith(QStringLiteral("Unit Configuration, Input Processing, ")));
      EXPECT_TRUE(manager.Item(1)->permissionsText().endsWith(QStringLiteral(", Recall Presets, Modify Presets, Playback")));
    }
  }
}

// The Admin's password guards renames, passwords and the active flag: a refused check
// changes nothing.
TEST(UserProfileManager, TheAdministratorCheckRefusesEveryOtherCase) {
  // Three managers separate the reasons for a refusal: one with the Admin logged in, one with
  // nobody, and one where Bob takes the Admin's place. All have 16 profiles, which makes 0 to 15
  // the valid indexes.
  cLocalManager manager(ZMX_32_TYPE);
  cLocalManager nobody(ZMX_32_TYPE, false);
  cLocalManager user(ZMX_32_TYPE);
  user->UserProfileReceivedSlot(1, Profile("Bob", "pw", true, {1, 2}));
  // Logging in as Bob replaces the Admin as the current user. If this failed, the cases on this
  // manager would run as the Admin and test something else, hence the ASSERT.
  ASSERT_TRUE(user->SetCurrentUser(QStringLiteral("Bob"), cStrovel::HashPassword(QStringLiteral("pw"))));
  struct sCase {
    const char* what;
    cLocalManager* on;
    int userId;
    QString password;
  };
  // Each row breaks one condition and keeps the others valid where it can. Bob gives his own
  // correct password, for instance, so only his not being the Admin can cause the refusal.
  const sCase cases[] = {
      {"UserID -1", &manager, -1, Admin()},
      {"UserID N", &manager, 16, Admin()},
      {"a user who is not the Admin", &user, 2, QStringLiteral("pw")},
      {"no current user", &nobody, 2, Admin()},
      {"a wrong password", &manager, 2, QStringLiteral("s3cret")},
      {"the password with another case", &manager, 2, Admin().toUpper()},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    cLocalManager& m = *c.on;
    // Profile 2 is watched in the cases with a bad index too, so an index of -1 or 16 that ended
    // up changing this profile would be noticed.
    QSignalSpy names(m.Item(2), &cUserProfileQObj::userNameChanged);
    EXPECT_FALSE(m->changeUserName(c.userId, c.password, QStringLiteral("Carol")));
    EXPECT_FALSE(m->changeUserPassword(c.userId, c.password, QStringLiteral("new")));
    EXPECT_FALSE(m->setUserActive(c.userId, c.password, true));
    EXPECT_EQ(m.Item(2)->userName(), QStringLiteral("User 3"));
    EXPECT_FALSE(m.Record(2).isActive);
    EXPECT_TRUE(m.Record(2).needsNewPassword);
    // The stored password is compared as well as the return value: a call that returned false
    // after writing the new hash would fail here.
    EXPECT_EQ(m.Record(2).password, ENCRYPTED_BLANK_PASSWORD);
    EXPECT_EQ(names.count(), 0);
  }
  // Comments and permissions take no password, only the Admin logged in.
  user->changeComment(2, QStringLiteral("x"));
  user->setPermissions(2, Permissions({1}));
  nobody->changeComment(2, QStringLiteral("x"));
  nobody->setPermissions(2, Permissions({1}));
  for (cLocalManager* m : {&user, &nobody}) {
    EXPECT_EQ(m->get()->userProfiles()->at(2)->comment(), QString());
    EXPECT_EQ(m->get()->userProfiles()->at(2)->permissionsText(), QStringLiteral("None"));
  }

  // The same edit with the right password succeeds on the manager that refused it before. This
  // shows that the refusals came from the checks and that the wrong attempts did not block the
  // Admin.
  EXPECT_TRUE(manager->changeUserName(2, Admin(), QStringLiteral("Carol")));
  EXPECT_EQ(manager.Item(2)->userName(), QStringLiteral("Carol"));
}

// Each spy counts one kind of change on profile 3 over the whole test, so the expected counts
// depend on the order and number of edits made up to that point.
TEST(UserProfileManager, EditsChangeTheirItems) {
  cLocalManager manager;
  cUserProfileQObj* item = manager.Item(3);
  QSignalSpy needs(item, &cUserProfileQObj::needsNewPasswordChanged);
  QSignalSpy active(item, &cUserProfileQObj::isActiveChanged);
  QSignalSpy permissions(item, &cUserProfileQObj::permissionsChanged);
  QSignalSpy comment(item, &cUserProfileQObj::commentChanged);

  // A new password clears the needs-new-password flag: once active, the user logs in.
  EXPECT_TRUE(manager->changeUserPassword(3, Admin(), QStringLiteral("organ")));
  EXPECT_FALSE(item->needsNewPassword());
  EXPECT_EQ(item->mProfile.password, cStrovel::HashPassword(QStringLiteral("organ")));
  EXPECT_EQ(needs.count(), 1);
  EXPECT_TRUE(manager->setUserActive(3, Admin(), true));
  EXPECT_TRUE(item->isActive());
  EXPECT_EQ(active.count(), 1);
  manager->changeComment(3, QStringLiteral("Sunday services"));
  EXPECT_EQ(item->comment(), QStringLiteral("Sunday services"));
  EXPECT_EQ(comment.count(), 1);

  // Permission 0 ends cleared even when the list sets it; a short list changes only the
  // permissions it holds, a long one is read up to permission 16.
  manager->setPermissions(3, Permissions({0, 2, 13}));
  // The list held 0, 2 and 13, and only 2 and 13 remain.
  EXPECT_EQ(item->permissions(), Permissions({2, 13}));
  // This list has the entries 0 to 4. Entry 2 is false and clears permission 2, while 13 lies
  // beyond the end of the list and stays set, which gives 1, 4 and 13.
  manager->setPermissions(3, Permissions({1, 4}, 5));
  EXPECT_EQ(item->permissions(), Permissions({1, 4, 13}));
  // Twenty entries reach past permission 16. Entries 17 to 19 are true and must have no effect;
  // the false entries 1, 4 and 13 clear what the short list left, so only 16 remains.
  QList<bool> twenty = Permissions({16}, 20);
  twenty[17] = twenty[18] = twenty[19] = true;
  manager->setPermissions(3, twenty);
  EXPECT_EQ(item->permissions(), Permissions({16}));
  // Three calls gave three signals: one per call, however many permissions changed in it.
  EXPECT_EQ(permissions.count(), 3);
  EXPECT_EQ(item->permissionsText(), QStringLiteral("Events"));

  // The Admin's permissions stay whole.
  QSignalSpy adminPermissions(manager.Item(0), &cUserProfileQObj::permissionsChanged);
  // Applied literally, this list would leave the Admin with permission 1 alone. The call returns
  // nothing, so the unchanged list and the missing signal are the only signs of the refusal.
  manager->setPermissions(0, Permissions({1}));
  EXPECT_EQ(manager.Item(0)->permissions(), Permissions({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(adminPermissions.count(), 0);

  EXPECT_TRUE(manager->changeUserName(3, Admin(), QStringLiteral("Organist")));
  // The login needs the new name, the new password and the active flag together, so it confirms
  // all three edits. It also replaces the Admin as the current user and therefore has to come
  // last.
  EXPECT_TRUE(manager->SetCurrentUser(QStringLiteral("Organist"), cStrovel::HashPassword(QStringLiteral("organ"))));
}

TEST(UserProfileManager, NewUserNamesMustBeFreeAndTheIndexShown) {
  cLocalManager manager(ZMX_16_TYPE);
  manager->UserProfileReceivedSlot(1, Profile("Bob", "pw", false, {}));
  struct sCase {
    int userId;
    const char* name;
    bool accepted;
  };
  // The check only answers and reserves nothing: Carol is accepted for profile 2 and then for
  // profile 3. With four profiles the index 4 is the first one refused, and User 4 is taken
  // because it is the default name of profile 3.
  const sCase cases[] = {
      {2, "", false},          // empty
      {2, "Bob", false},       // held by an inactive profile
      {2, "Admin", false},     // the Admin's
      {1, "Bob", true},        // the profile's own name
      {2, "bob", true},        // names differ in case
      {2, "Carol", true},
      {3, "Carol", true},
      {4, "Carol", false},     // N: no such profile
      {-1, "Carol", false},
      {2, "User 4", false},
  };
  for (const sCase& c : cases)
    EXPECT_EQ(manager->verifyNewUserName(c.userId, QString::fromUtf8(c.name)), c.accepted) << c.userId << " " << c.name;
}

// Names keep 16 bytes and comments 154, cut before a character that does not fit whole.
TEST(UserProfileManager, NamesAndCommentsAreCutAtWholeCharacters) {
  cLocalManager manager;
  const QString e = QString::fromUtf8("\xC3\xA9");  // two bytes in UTF-8
  struct sCase {
    bool name;
    QString text;
    QString kept;
  };
  // Limits count UTF-8 bytes. 15 letters and the two-byte character make 17, so the character goes
  // and 15 bytes stay; 14 letters and the character make exactly 16 and fit. For comments, 153 and
  // 2 make 155, one too many, while 77 two-byte characters fill the 154 exactly.
  const sCase cases[] = {
      {true, QStringLiteral("ABCDEFGHIJKLMNOPQRST"), QStringLiteral("ABCDEFGHIJKLMNOP")},
      {true, QStringLiteral("ABCDEFGHIJKLMNO") + e, QStringLiteral("ABCDEFGHIJKLMNO")},
      {true, QStringLiteral("ABCDEFGHIJKLMN") + e, QStringLiteral("ABCDEFGHIJKLMN") + e},
      {true, QString(8, e[0]) + QStringLiteral("x"), QString(8, e[0])},
      {false, QString(160, QLatin1Char('c')), QString(154, QLatin1Char('c'))},
      {false, QString(153, QLatin1Char('c')) + e, QString(153, QLatin1Char('c'))},
      {false, QString(77, e[0]), QString(77, e[0])},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    if (c.name) {
      ASSERT_TRUE(manager->changeUserName(1, Admin(), c.text));
      EXPECT_EQ(manager.Item(1)->userName(), c.kept);
      // The record is read as a C string, so even a name using all 16 bytes must be followed by a
      // NUL in its array. Comparing bytes also catches half a character that the conversion to
      // QString might hide.
      EXPECT_EQ(QByteArray(manager.Record(1).userName), c.kept.toUtf8());
    } else {
      manager->changeComment(1, c.text);
      EXPECT_EQ(manager.Item(1)->comment(), c.kept);
      EXPECT_EQ(QByteArray(manager.Record(1).comment), c.kept.toUtf8());
    }
  }
}

// --- Archive files

class UserProfileFiles : public ::testing::Test {
 protected:
  // The UserProfiles folder does not exist in the fresh temporary folder. The first write in a
  // test therefore also requires the manager to create it.
  QString File(const QString& name) const { return mFolder.path() + QStringLiteral("/UserProfiles/") + name; }
  // A file that cannot be opened gives an empty array, the same as an empty file. The file is
  // opened without text mode, so line ends come back exactly as they were written.
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir mFolder;
  // Every test gets a new fixture object, hence its own folder and its own 16 profiles. Being
  // declared after mFolder, the manager is destroyed while the folder still exists.
  cLocalManager mManager{ZMX_32_TYPE};
};

TEST_F(UserProfileFiles, AUserWrittenAndRestoredNeedsANewPassword) {
  cUserProfile organist = Profile("Organist", "pipes", true, {2, 13});
  organist.SetComment(QStringLiteral("Sundays"));
  organist.extraWord = 0x1234;
  mManager->UserProfileReceivedSlot(2, organist);
  const QString path = File(QStringLiteral("User003.dat"));
  ASSERT_TRUE(mManager->writeUserProfile(2, path));
  // The lines are the version, the name, the active flag, the comment, the extra word in decimal
  // (0x1234 is 4660) and one line for each of the permissions 0 to 16. There is no line for the
  // password, which is why a restored user must get a new one.
  EXPECT_EQ(Read(path), QByteArray("3\nOrganist\n1\nSundays\n4660\n0\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n0\n0\n0\n"));

  // The profile is replaced by one that differs in every restored field. Without this the restore
  // would have nothing to change and the signal counts below would prove nothing.
  mManager->UserProfileReceivedSlot(2, Profile("Someone", "else", false, {5}));
  QSignalSpy names(mManager.Item(2), &cUserProfileQObj::userNameChanged);
  QSignalSpy flags(mManager.Item(2), &cUserProfileQObj::needsNewPasswordChanged);
  mManager->restoreUserProfile(2, path);
  const cUserProfile& restored = mManager.Record(2);
  EXPECT_EQ(mManager.Item(2)->userName(), QStringLiteral("Organist"));
  EXPECT_TRUE(restored.isActive);
  EXPECT_EQ(mManager.Item(2)->comment(), QStringLiteral("Sundays"));
  EXPECT_EQ(restored.extraWord, 0x1234);
  EXPECT_EQ(mManager.Item(2)->permissions(), Permissions({2, 13}));
  EXPECT_EQ(restored.password, ENCRYPTED_BLANK_PASSWORD);
  EXPECT_TRUE(restored.needsNewPassword);
  EXPECT_EQ(names.count(), 1);
  EXPECT_EQ(flags.count(), 1);
  // The value passed is exactly the one stored in the record and the profile is active, yet the
  // login is refused: a blank password cannot be used to get in after a restore.
  EXPECT_FALSE(mManager->SetCurrentUser(QStringLiteral("Organist"), ENCRYPTED_BLANK_PASSWORD));
}

TEST_F(UserProfileFiles, FilesOfEveryFormRestore) {
  // After the word 7 come the 17 permissions, with 0, 1 and 16 set. The expected list holds only 1
  // and 16, since permission 0 is dropped on reading as well.
  const QByteArray lf = "2\nCantor\n1\nChoir\n7\n1\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n";
  QByteArray crlf = lf;
  crlf.replace("\n", "\r\n");
  struct sCase {
    const char* what;
    QByteArray content;
    const char* name;
    const char* comment;
    UWORD word;
    QList<bool> permissions;
  };
  // Versions 2 and 3 are read. Any other version rejects the whole file and gives the default
  // profile, User 3 with the word 0xFFFF, instead of keeping the former one. A cut file keeps what
  // it has: the text where a number belongs reads as 0, and permissions without a line are
  // cleared.
  const sCase cases[] = {
      {"version 2", lf, "Cantor", "Choir", 7, Permissions({1, 16})},
      {"CR LF line ends", crlf, "Cantor", "Choir", 7, Permissions({1, 16})},
      {"a cut file", "3\nCantor\n1\nChoir\nword\n0\n1", "Cantor", "Choir", 0, Permissions({1})},
      {"a bad version", "x\nCantor\n1\nChoir\n7\n", "User 3", "", 0xFFFF, Permissions({})},
      {"version 4", "4\nCantor\n1\nChoir\n7\n", "User 3", "", 0xFFFF, Permissions({})},
      {"an empty file", "", "User 3", "", 0xFFFF, Permissions({})},
      {"a long name", "3\nABCDEFGHIJKLMNO\xC3\xA9\n0\n\n1\n", "ABCDEFGHIJKLMNO", "", 1, Permissions({})},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting to a profile with a usable password and permission 5 before each case exposes any
    // field that a restore leaves untouched.
    mManager->UserProfileReceivedSlot(2, Profile("Someone", "else", false, {5}));
    const QString path = File(QStringLiteral("case.dat"));
    ASSERT_TRUE(nConnectedPC::WriteFile(path, c.content));
    mManager->restoreUserProfile(2, path);
    EXPECT_EQ(mManager.Item(2)->userName(), QString::fromUtf8(c.name));
    EXPECT_EQ(mManager.Item(2)->comment(), QString::fromUtf8(c.comment));
    EXPECT_EQ(mManager.Record(2).extraWord, c.word);
    EXPECT_EQ(mManager.Item(2)->permissions(), c.permissions);
    EXPECT_TRUE(mManager.Record(2).needsNewPassword);
    EXPECT_EQ(mManager.Record(2).password, ENCRYPTED_BLANK_PASSWORD);
  }
  // The capture starts after the loop, so the message can only come from the file written next.
  // Its version line is the letter x, which reads as number 0, and that is the number in the
  // message.
  cTraceCapture trace;
  ASSERT_TRUE(nConnectedPC::WriteFile(File(QStringLiteral("bad.dat")), "x\nCantor\n"));
  mManager->restoreUserProfile(2, File(QStringLiteral("bad.dat")));
  EXPECT_TRUE(trace.Contains("Bad version number 0. User profile file is corrupt"));
}

// A line break in a name or a comment is written as a blank: the lines after it stay in
// place.
TEST_F(UserProfileFiles, LineBreaksInTextsAreWrittenAsBlanks) {
  cUserProfile user = Profile("Two\rLines", "pw", true, {3});
  user.SetComment(QStringLiteral("First\nSecond\r\nThird"));
  user.extraWord = 99;
  mManager->UserProfileReceivedSlot(5, user);
  const QString path = File(QStringLiteral("User006.dat"));
  ASSERT_TRUE(mManager->writeUserProfile(5, path));
  // Five lines of fields and 17 permissions make 22 line ends. The comment holds two line feeds,
  // so writing them unchanged would give 24 and shift every field after the comment when the file
  // is read back.
  EXPECT_EQ(Read(path).count('\n'), 22);
  mManager->restoreUserProfile(5, path);
  EXPECT_EQ(mManager.Item(5)->userName(), QStringLiteral("Two Lines"));
  // Each character is replaced on its own, so the CR LF pair becomes two blanks.
  EXPECT_EQ(mManager.Item(5)->comment(), QStringLiteral("First Second  Third"));
  EXPECT_EQ(mManager.Record(5).extraWord, 99);
  EXPECT_EQ(mManager.Item(5)->permissions(), Permissions({3}));
}

TEST_F(UserProfileFiles, TheAdminTakesOnlyTheCommentAndAMissingFileTheDefault) {
  cUserProfile other = Profile("Boss", "pw", false, {1});
  other.SetComment(QStringLiteral("Restored comment"));
  other.extraWord = 5;
  mManager->UserProfileReceivedSlot(1, other);
  const QString path = File(QStringLiteral("User001.dat"));
  // Profile 1 is written under the file name of the Admin on purpose. The index given to the
  // restore decides which profile receives the content, not the file.
  ASSERT_TRUE(mManager->writeUserProfile(1, path));
  // This is a copy, not a reference, because the record of the Admin changes in the next step.
  const cUserProfile admin = mManager.Record(0);
  mManager->restoreUserProfile(0, path);
  EXPECT_EQ(mManager.Item(0)->comment(), QStringLiteral("Restored comment"));
  // Comparing the whole record covers what the file tried to change besides the comment: the name
  // Boss, the inactive flag, the single permission and the extra word 5.
  cUserProfile expected = admin;
  expected.SetComment(QStringLiteral("Restored comment"));
  EXPECT_TRUE(mManager.Record(0) == expected);
  EXPECT_EQ(mManager.Item(0)->userName(), QStringLiteral("Admin"));
  EXPECT_EQ(mManager.Record(0).password, cStrovel::HashPassword(Admin()));
  EXPECT_TRUE(mManager->SetCurrentUser(QStringLiteral("Admin"), cStrovel::HashPassword(Admin())));

  mManager->UserProfileReceivedSlot(3, Profile("Dave", "pw", true, {1}));
  // No file of this name was written in this test. A missing file does not keep Dave but resets
  // the profile, including his password and active flag.
  mManager->restoreUserProfile(3, File(QStringLiteral("User004.dat")));
  EXPECT_TRUE(mManager.Record(3) == cUserProfile::CreateDefaultProfile(3));
  EXPECT_EQ(mManager.Item(3)->userName(), QStringLiteral("User 4"));
  EXPECT_EQ(mManager.Record(3).password, ENCRYPTED_BLANK_PASSWORD);
  EXPECT_TRUE(mManager.Record(3).needsNewPassword);
}

TEST_F(UserProfileFiles, WritingFailuresAndBadIndexesAreTraced) {
  cTraceCapture trace;
  // A plain file takes the name that the path below uses for a folder. The folder cannot be
  // created then, so the write fails without depending on the access rights of the account running
  // the tests.
  ASSERT_TRUE(nConnectedPC::WriteFile(File(QStringLiteral("plain")), "a file, not a folder"));
  const QString path = File(QStringLiteral("plain/User002.dat"));
  EXPECT_FALSE(mManager->writeUserProfile(1, path));
  EXPECT_TRUE(trace.Contains("Unable to write user profile file " + path.toStdString()));
  for (int userId : {-1, 16}) {
    EXPECT_FALSE(mManager->writeUserProfile(userId, File(QStringLiteral("User000.dat"))));
    EXPECT_TRUE(trace.Contains("Invalid UserID " + std::to_string(userId)));
    mManager->restoreUserProfile(userId, File(QStringLiteral("User000.dat")));
    // One message comes from the write and the other from the restore, so both methods check the
    // index.
    EXPECT_EQ(trace.Count("Invalid UserID " + std::to_string(userId)), 2);
  }
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("User000.dat"))));
  // Neither the password nor its value is in a file.
  ASSERT_TRUE(mManager->writeUserProfile(0, File(QStringLiteral("User001.dat"))));
  // The hash is looked for as a decimal number because the file writes its numbers that way. The
  // Admin is a good subject, as that password is known and not blank.
  const QByteArray written = Read(File(QStringLiteral("User001.dat")));
  EXPECT_FALSE(written.contains(QByteArray::number(cStrovel::HashPassword(Admin()))));
  EXPECT_FALSE(written.contains(ADMIN_PASSWORD));
}

// --- Against a unit program

// The packed form of a profile message, byte by byte: version 3, the name and a NUL, the
// password big-endian, the two flags, the comment and a NUL, the word big-endian and the
// 17 permissions.
tBytes Packed(const cUserProfile& profile) {
  // The bytes are built here by hand and not with PackVIDurMessage, so a mistake in the packing
  // cannot cancel itself out in the comparison. Both text loops stop at the NUL or at the field
  // limit of 16 or 154 bytes, whichever comes first.
  tBytes bytes{3};
  for (const char* c = profile.userName; *c && c < profile.userName + 16; ++c) bytes.push_back(UBYTE(*c));
  bytes.push_back(0);
  for (int shift : {24, 16, 8, 0}) bytes.push_back(UBYTE(profile.password >> shift));
  bytes.push_back(profile.isActive ? 1 : 0);
  bytes.push_back(profile.needsNewPassword ? 1 : 0);
  for (const char* c = profile.comment; *c && c < profile.comment + 154; ++c) bytes.push_back(UBYTE(*c));
  bytes.push_back(0);
  bytes.push_back(UBYTE(profile.extraWord >> 8));
  bytes.push_back(UBYTE(profile.extraWord));
  for (bool permission : profile.permissions) bytes.push_back(permission ? 1 : 0);
  return bytes;
}

// A VIDur client of the unit's "User Profile Manager", linked to the first count
// profiles both ways: it records the profile messages the unit sends it and changes
// profiles itself.
class cProfileClient : public cNetObject {
 public:
  // The caller must hold the cSyscallLocker while constructing this object. Profile i is method
  // 4096 + i at both ends of its link, and count may be at most 32, the range that
  // EntrypointMessage records.
  cProfileClient(const QString& unitName, int count) : cNetObject("Users Test Profile Client", 32) {
    const QByteArray source = (unitName + QStringLiteral("/User Profile Manager")).toLatin1();
    for (int i = 0; i < count; ++i)
      QueueControlLink(source.constData(), VX_NET_DATA_SCALE(4096 + i), GetName(), VX_NET_DATA_SCALE(4096 + i), false,
                       false, true);
  }
  // Unregistering here, in the derived destructor, happens while mMutex and mMessages still exist,
  // so a message arriving until then still finds them.
  ~cProfileClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    // Only profile messages are recorded. Everything else has to go on to the base class, which
    // handles the remaining traffic of the object.
    if (message.mMethod >= 4096 && message.mMethod < 4096 + 32) {
      std::lock_guard<std::mutex> lock(mMutex);
      mMessages.push_back(sRecordedMessage::From(message));
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  // Swapping under the mutex hands each message out exactly once. The next call therefore returns
  // only what has arrived since, and the tests rely on this when they count messages per edit.
  std::vector<sRecordedMessage> Take() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<sRecordedMessage> taken;
    taken.swap(mMessages);
    return taken;
  }
  // mInformMessage belongs to the object and is reused for each send, so the lock is held from
  // filling it until it has been passed on.
  void Send(int userId, const cUserProfile& profile) {
    cSyscallLocker lock;
    mInformMessage.mConnectionId = LOCAL_CONNECTION_ID;
    mInformMessage.mSource = mHandle;
    mInformMessage.mMethod = VX_NET_DATA_SCALE(4096 + userId);
    cUserProfile::PackVIDurMessage(profile, mInformMessage);
    InformOtherObjects(mInformMessage);
  }

 private:
  std::mutex mMutex;
  std::vector<sRecordedMessage> mMessages;
};

// The cast gives null if the login holds another type of manager. Only the first test checks for
// that; the other callers use the result directly.
cUIUserProfileManager* Profiles(cUnitManager* unit) {
  return qobject_cast<cUIUserProfileManager*>(unit->login()->userProfileManager());
}

// A 32-channel unit of its own for the suite; each test on a fresh PC session, with a
// client of the unit's profiles.
class UsersOverTcp : public ::testing::Test {
 protected:
  // The unit is started once and keeps its profiles from one test to the next, while the PCs are
  // new each time. The tests therefore edit different profiles: 1 in the first, 3 and the comment
  // of the Admin in the second, 2 on the page.
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32,
                                             nTestAddresses::UniqueName(QStringLiteral("Users")), 2);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    // A unit that did not boot fails each test here with its own output in the message, before any
    // PC waits for it to be listed.
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
    mA = mPC->Connect(sUnit->Name());
    ASSERT_NE(mA, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
    mB = mPC->ConnectAnother(sUnit->Name());
    ASSERT_NE(mB, nullptr);
    {
      cSyscallLocker lock;
      mClient.reset(new cProfileClient(sUnit->Name(), 16));
    }
    // The client's links are only queued in its constructor. Without waiting for them, the first
    // edits could pass before the client is linked and would be missing from the count.
    ASSERT_TRUE(nConnectedPC::LinksDone());
    ASSERT_TRUE(RoundTrip());
    // Whatever was recorded while the links were being set up is thrown away, so each test starts
    // counting at zero.
    mClient->Take();
  }
  void TearDown() override {
    mClient.reset();
    mPC.reset();
  }
  // The tests use this as a fence. An empty message list straight after a refused edit would prove
  // nothing, because a message could still be on its way; after a round trip it would have
  // arrived.
  bool RoundTrip() { return nConnectedPC::RoundTrip(sUnit->Name()); }
  // One more PC logging in as user.
  cUnitManager* ConnectAs(const QString& user, const QString& password) {
    cStrovel* shell = mPC->Shell();
    // The manager joins the shell's list before connecting and stays there even if the connection
    // fails; the caller then only gets null after 60 seconds.
    auto* other = new cUnitManager(shell, shell->unitList()->NextUniqueId(), sUnit->Name(), user, 0);
    shell->unitList()->AddUnitManager(other, false);
    other->ConnectToUnitWithHashedPassword(user, cStrovel::HashPassword(password), false);
    return WaitFor([&] { return other->connectedToUnit(); }, 60000) ? other : nullptr;
  }
  // What the unit sent the client since the last look: one message of profile userId,
  // whose payload is returned.
  tBytes OneMessage(int userId) {
    if (!RoundTrip()) return {};
    const std::vector<sRecordedMessage> messages = mClient->Take();
    // This has to be an EXPECT because the function returns a value. The test below it then
    // prevents access to the first element when nothing came, and the empty payload makes the
    // caller's comparison fail too.
    EXPECT_EQ(messages.size(), 1u);
    if (messages.size() != 1) return {};
    EXPECT_EQ(messages[0].mMethod, VX_NET_DATA_SCALE(4096 + userId));
    return messages[0].mPayload;
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cUnitManager* mA = nullptr;
  cUnitManager* mB = nullptr;
  std::unique_ptr<cProfileClient> mClient;
};
nConnectedPC::cSimulatedUnit* UsersOverTcp::sUnit = nullptr;
bool UsersOverTcp::sStarted = false;

// The Admin on PC A makes profile 1 a user: each edit is one message the unit passes on
// in the packed form, PC B follows, and the new user logs in from a third PC with exactly
// the permissions granted. Refused edits send nothing; a change made by the client
// reaches both PCs.
TEST_F(UsersOverTcp, EditsReachTheUnitEveryClientAndANewUsersLogin) {
  // The capture starts before the first edit so that the search for passwords at the end covers
  // every trace line of the test.
  cTraceCapture trace;
  cUIUserProfileManager* a = Profiles(mA);
  cUIUserProfileManager* b = Profiles(mB);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->userProfiles()->count(), 16);
  cUserProfileQObj* itemA = a->userProfiles()->at(1);
  cUserProfileQObj* itemB = b->userProfiles()->at(1);

  EXPECT_FALSE(a->changeUserName(1, QStringLiteral("wrong"), QStringLiteral("Organist")));
  EXPECT_FALSE(a->changeUserPassword(1, QString(), QStringLiteral("pipes")));
  EXPECT_FALSE(a->setUserActive(1, QStringLiteral("wrong"), true));
  EXPECT_FALSE(a->changeUserName(16, Admin(), QStringLiteral("Organist")));
  EXPECT_FALSE(a->changeUserName(-1, Admin(), QStringLiteral("Organist")));
  ASSERT_TRUE(RoundTrip());
  EXPECT_TRUE(mClient->Take().empty()) << "a refused edit is sent";

  struct sEdit {
    const char* what;
    std::function<bool()> edit;
    std::function<bool()> followed;  // on PC B
  };
  // The order counts: the password must be set and the profile activated before the login from the
  // third PC below. Each entry pairs an edit on PC A with the condition that shows it on PC B; the
  // two void methods return true only to fit the type.
  const sEdit edits[] = {
      {"rename", [&] { return a->changeUserName(1, Admin(), QStringLiteral("Organist")); },
       [&] { return itemB->userName() == QStringLiteral("Organist"); }},
      {"password", [&] { return a->changeUserPassword(1, Admin(), QStringLiteral("organ pipes")); },
       [&] { return !itemB->needsNewPassword() && itemB->mProfile.password == itemA->mProfile.password; }},
      {"activate", [&] { return a->setUserActive(1, Admin(), true); }, [&] { return itemB->isActive(); }},
      {"permissions", [&] { a->setPermissions(1, Permissions({2, 13})); return true; },
       [&] { return itemB->permissions() == Permissions({2, 13}); }},
      {"comment", [&] { a->changeComment(1, QStringLiteral("Sundays")); return true; },
       [&] { return itemB->comment() == QStringLiteral("Sundays"); }},
  };
  for (const sEdit& e : edits) {
    SCOPED_TRACE(e.what);
    // The copy is needed because mProfile is replaced when the answer of the unit arrives. The
    // pending checks must stay before the wait, which lets that answer in.
    const cUserProfile before = itemA->mProfile;
    ASSERT_TRUE(e.edit());
    // The edit shows, pending, until the unit has answered; the unit's profile then.
    EXPECT_TRUE(itemA->pending());
    EXPECT_TRUE(itemA->mProfile == before) << "the unit's profile is not changed by an edit on its way";
    ASSERT_TRUE(WaitFor([&] { return !itemA->pending(); }));
    const tBytes payload = OneMessage(1);
    EXPECT_EQ(payload, Packed(itemA->mProfile));
    // The 28 bytes are the version (1), two NULs (2), the password (4), two flags (2), the word
    // (2) and the permissions (17). After the last edit, Organist with 8 letters and Sundays with
    // 7 give 43.
    EXPECT_EQ(payload.size(), strlen(itemA->mProfile.userName) + strlen(itemA->mProfile.comment) + 28);
    EXPECT_TRUE(WaitFor(e.followed));
  }
  EXPECT_EQ(itemA->mProfile.password, cStrovel::HashPassword(QStringLiteral("organ pipes")));
  EXPECT_TRUE(itemB->mProfile == itemA->mProfile);
  // PC B's own user keeps the permissions of its login.
  EXPECT_TRUE(qobject_cast<cUserPermissionsQuery*>(mB->currentUserPermissions())->hasPermission(0));

  cUnitManager* c = ConnectAs(QStringLiteral("Organist"), QStringLiteral("organ pipes"));
  ASSERT_NE(c, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
  auto* query = qobject_cast<cUserPermissionsQuery*>(c->currentUserPermissions());
  // The loop runs one past the last permission on purpose: number 17 does not exist and has to be
  // answered with false.
  for (int p = 0; p <= cUserProfile::NUMBER_OF_PERMISSIONS; ++p)
    EXPECT_EQ(query->hasPermission(p), p == 2 || p == 13) << p;
  // The new user edits nothing.
  cUIUserProfileManager* profilesC = Profiles(c);
  // Organist gives the correct password of the account, so it is the missing Admin role that
  // refuses these edits. The comment and permission calls return nothing, and only the empty
  // message list shows that they were refused too.
  EXPECT_FALSE(profilesC->changeUserName(2, QStringLiteral("organ pipes"), QStringLiteral("Thief")));
  EXPECT_FALSE(profilesC->changeUserPassword(1, QStringLiteral("organ pipes"), QStringLiteral("x")));
  EXPECT_FALSE(profilesC->setUserActive(0, QStringLiteral("organ pipes"), false));
  profilesC->changeComment(1, QStringLiteral("mine"));
  profilesC->setPermissions(1, Permissions({1, 2, 3}));
  ASSERT_TRUE(RoundTrip());
  EXPECT_TRUE(mClient->Take().empty());

  // The client's own change shows on both PCs.
  cUserProfile changed = itemA->mProfile;
  changed.SetComment(QStringLiteral("From the client"));
  changed.SetPermission(true, cUserProfile::PLAYBACK_PERMISSION);
  // The client starts from the profile as PC A knows it, because a message carries the whole
  // profile and any other field would be overwritten as well.
  mClient->Send(1, changed);
  EXPECT_TRUE(WaitFor([&] {
    return itemA->comment() == QStringLiteral("From the client") && itemB->comment() == QStringLiteral("From the client");
  }));
  EXPECT_EQ(itemA->permissions(), Permissions({2, 13, 15}));
  EXPECT_EQ(itemB->permissionsText(), QStringLiteral("Input Processing, Recall Presets, Playback"));
  // The logged-in user's item follows; the permissions of its login stay.
  EXPECT_TRUE(WaitFor([&] { return profilesC->userProfiles()->at(1)->permissions() == Permissions({2, 13, 15}); }));
  // The item already shows permission 15, but the query still answers with what was granted at
  // login. The wait above matters: without it this could pass merely because the change had not
  // arrived.
  EXPECT_FALSE(query->hasPermission(cUserProfile::PLAYBACK_PERMISSION));

  // Neither a password nor its value reaches a trace line of the PC or the unit's output.
  const QByteArray unitOutput = sUnit->Output();
  for (const QString& password : {Admin(), QStringLiteral("organ pipes")}) {
    // The hash is searched for as a decimal number in addition to the clear text, since printing
    // it would be a leak of its own.
    const std::string value = std::to_string(cStrovel::HashPassword(password));
    for (const std::string& line : trace.Lines()) {
      EXPECT_EQ(line.find(password.toStdString()), std::string::npos) << line;
      EXPECT_EQ(line.find(value), std::string::npos) << line;
    }
    EXPECT_FALSE(unitOutput.contains(password.toLatin1()));
    EXPECT_FALSE(unitOutput.contains(QByteArray::fromStdString(value)));
  }
}

// A profile restored from an archive file goes to the unit with a blank password that must
// be renewed; the Admin's restore sends the Admin with only its comment changed.
TEST_F(UsersOverTcp, ARestoredProfileIsSentToTheUnit) {
  cUIUserProfileManager* a = Profiles(mA);
  cUIUserProfileManager* b = Profiles(mB);
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/UserProfiles/User004.dat");
  // The word is 0 and the permission lines set 0 and 11. Permission 0 is dropped, which leaves the
  // one added to the expected profile below.
  ASSERT_TRUE(nConnectedPC::WriteFile(path, "3\nTenor\n1\nBack row\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n0\n0\n0\n0\n0\n"));
  a->restoreUserProfile(3, path);
  cUserProfile expected = cUserProfile::CreateDefaultProfile(3);
  expected.SetUserName(QStringLiteral("Tenor"));
  expected.isActive = true;
  expected.SetComment(QStringLiteral("Back row"));
  expected.extraWord = 0;
  expected.SetPermission(true, cUserProfile::ROOMS_CONTROL_PERMISSION);
  // Name, flag, comment, word and permission all change, yet the unit passes on a single message:
  // a restore sends the finished profile and not one edit per field.
  EXPECT_EQ(OneMessage(3), Packed(expected));
  EXPECT_TRUE(WaitFor([&] { return b->userProfiles()->at(3)->userName() == QStringLiteral("Tenor"); }));
  EXPECT_TRUE(b->userProfiles()->at(3)->needsNewPassword());
  EXPECT_EQ(b->userProfiles()->at(3)->mProfile.password, ENCRYPTED_BLANK_PASSWORD);

  const QString adminPath = folder.path() + QStringLiteral("/UserProfiles/User001.dat");
  // This file also stops after the first permission, names another user and marks it inactive.
  // None of that may reach the unit.
  ASSERT_TRUE(nConnectedPC::WriteFile(adminPath, "3\nNot the Admin\n0\nFront desk\n0\n0\n"));
  // The record is copied before the restore, so the expected message is the former Admin with only
  // the comment replaced.
  cUserProfile admin = a->userProfiles()->at(0)->mProfile;
  a->restoreUserProfile(0, adminPath);
  admin.SetComment(QStringLiteral("Front desk"));
  EXPECT_EQ(OneMessage(0), Packed(admin));
  EXPECT_TRUE(WaitFor([&] { return b->userProfiles()->at(0)->comment() == QStringLiteral("Front desk"); }));
  EXPECT_EQ(b->userProfiles()->at(0)->userName(), QStringLiteral("Admin"));
  // The Admin still logs in.
  EXPECT_NE(ConnectAs(QStringLiteral("Admin"), Admin()), nullptr);
}

// --- The users page

QQuickItem* FindVisible(QQuickView& view, const QString& name) {
  // The search begins at the topmost item of the window and not at the page, so that dialogs shown
  // over the page are found as well.
  QQuickItem* root = view.contentItem();
  while (root->parentItem()) root = root->parentItem();
  // The lambda calls itself and so needs a named std::function. The search goes depth first and
  // returns the first match; a hidden item with the right name is passed over, which is what lets
  // Gone treat hidden as gone.
  std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* from) -> QQuickItem* {
    if (from->objectName() == name && from->isVisible()) return from;
    for (QQuickItem* child : from->childItems())
      if (QQuickItem* found = find(child)) return found;
    return nullptr;
  };
  return find(root);
}

// The scene point at the middle of an item, once the item has stopped moving.
QPoint SteadyCentre(QQuickItem* item) {
  // The start value lies far outside any scene, so the first reading cannot count as unchanged.
  // The point must then repeat three times in a row, and any movement sets the count back to 0. If
  // the wait runs out, the last position is used.
  QPointF point(-1e9, -1e9);
  int steady = 0;
  WaitFor([&] {
    const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    steady = now == point ? steady + 1 : 0;
    point = now;
    return steady >= 3;
  });
  return point.toPoint();
}

class cUsersPageView {
 public:
  // The unit is handed over as an initial property before setSource, because the page is created
  // during that call and its bindings may already need the unit.
  explicit cUsersPageView(cUnitManager* unit) {
    nTestQml::ShowShell(mView.engine(), unit->Owner());
    mView.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)}});
    mView.setResizeMode(QQuickView::SizeRootObjectToView);
    mView.resize(1280, 800);
    mView.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/UnitIdentity.qml")));
    mView.show();
  }
  bool Ready() const { return mView.status() == QQuickView::Ready; }
  QString Errors() const { return mView.errors().value(0).toString(); }
  // An item can be visible before it has been laid out, and a click at its middle would then miss;
  // hence the wait for a width. After a timeout the last lookup is returned, so callers have to
  // expect null.
  QQuickItem* Item(const QString& name, int timeoutMs = 10000) {
    QQuickItem* found = nullptr;
    WaitFor([&] { return (found = FindVisible(mView, name)) != nullptr && found->width() > 0; }, timeoutMs);
    return found;
  }
  bool Gone(const QString& name) {
    return WaitFor([&] { return FindVisible(mView, name) == nullptr; }, 10000);
  }
  bool Click(const QString& name) {
    QQuickItem* item = Item(name);
    if (!item) return false;
    QTest::mouseClick(&mView, Qt::LeftButton, Qt::NoModifier, SteadyCentre(item));
    return true;
  }
  // Clicks a text field, selects what it holds and types text, then Return.
  bool Type(const QString& name, const QString& text) {
    QQuickItem* field = Item(name);
    if (!field) return false;
    QTest::mouseClick(&mView, Qt::LeftButton, Qt::NoModifier, SteadyCentre(field));
    // Keys go to whichever item has the focus. Typing before the field has it would lose the first
    // characters or put them into another field.
    if (!WaitFor([&] { return field->hasActiveFocus(); })) return false;
    // With the old content selected, the first key replaces it. The characters are then sent one
    // by one as Latin-1, so the text must not contain any outside that set.
    QMetaObject::invokeMethod(field, "selectAll");
    for (const QChar c : text) QTest::keyClick(&mView, c.toLatin1());
    QTest::keyClick(&mView, Qt::Key_Return);
    return true;
  }
  QString Text(const QString& name) {
    QQuickItem* item = Item(name);
    // A missing item gives a marker instead of an empty string, so a test expecting an empty
    // password field cannot pass when the field is not there.
    return item ? item->property("text").toString() : QStringLiteral("<none>");
  }
  QImage Grab() { return mView.grabWindow(); }

 private:
  QQuickView mView;
};

// Looking at every second pixel in both directions reads a quarter of the image, enough to tell a
// drawn page from a blank one.
int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return colours.size();
}

// The Admin edits profile 2 on the page; the unit passes every edit on and PC B follows.
// Logged in as that user, the page's edits are disabled.
TEST_F(UsersOverTcp, TheUsersPageEditsAUserForTheUnitAndAnotherPC) {
  // The capture covers the whole life of the page. Its messages are checked after the view is
  // gone, so QML warnings raised while closing count too.
  nStrovelTest::cWarningCapture warnings(nStrovelTest::cWarningCapture::QML_ONLY);
  cUserProfileQObj* itemB = Profiles(mB)->userProfiles()->at(2);
  // The colours must exist before the page is loaded and outlive it. The inner block destroys the
  // view before they are deleted below.
  gThemeColours = new cThemeColours();
  {
    cUsersPageView view(mA);
    ASSERT_TRUE(view.Ready()) << view.Errors().toStdString();
    ASSERT_TRUE(view.Click(QStringLiteral("usersButton")));
    ASSERT_NE(view.Item(QStringLiteral("usersPage")), nullptr);
    // Row 15 is the last of the 16 profiles on this unit type.
    ASSERT_NE(view.Item(QStringLiteral("userRow15")), nullptr) << "every profile of the unit type has its row";
    EXPECT_EQ(view.Text(QStringLiteral("userName2")), QStringLiteral("User 3"));

    // A name another profile holds is refused.
    ASSERT_TRUE(view.Type(QStringLiteral("userName2"), QStringLiteral("Admin")));
    EXPECT_EQ(view.Text(QStringLiteral("usersMessageText")), QStringLiteral("User name already in use"));
    QTest::keyClick(view.Item(QStringLiteral("usersMessageText"))->window(), Qt::Key_Escape);
    ASSERT_TRUE(view.Gone(QStringLiteral("usersMessageText")));
    EXPECT_EQ(view.Text(QStringLiteral("userName2")), QStringLiteral("User 3"));

    // A rename asks for the Admin's password; a wrong one is refused and sends nothing.
    ASSERT_TRUE(view.Type(QStringLiteral("userName2"), QStringLiteral("Cantor")));
    // The dialog stays open after a wrong password and its field is emptied, so the right one can
    // be typed into the same dialog further down without asking for the rename again.
    ASSERT_TRUE(view.Type(QStringLiteral("adminPasswordField"), QStringLiteral("wrong")));
    EXPECT_EQ(view.Text(QStringLiteral("passwordError")), QStringLiteral("Incorrect administrator password"));
    EXPECT_EQ(view.Text(QStringLiteral("adminPasswordField")), QString());
    ASSERT_TRUE(RoundTrip());
    EXPECT_TRUE(mClient->Take().empty());
    ASSERT_TRUE(view.Type(QStringLiteral("adminPasswordField"), Admin()));
    EXPECT_TRUE(view.Gone(QStringLiteral("adminPasswordField")));
    EXPECT_TRUE(WaitFor([&] { return itemB->userName() == QStringLiteral("Cantor"); }));
    EXPECT_EQ(view.Text(QStringLiteral("userName2")), QStringLiteral("Cantor"));

    // A new password, typed twice.
    ASSERT_TRUE(view.Click(QStringLiteral("userPasswordButton2")));
    ASSERT_TRUE(view.Type(QStringLiteral("adminPasswordField"), Admin()));
    ASSERT_TRUE(view.Type(QStringLiteral("newPasswordField"), QStringLiteral("choir")));
    ASSERT_TRUE(view.Type(QStringLiteral("newPasswordRepeatField"), QStringLiteral("choir")));
    EXPECT_TRUE(view.Gone(QStringLiteral("newPasswordField")));
    EXPECT_TRUE(WaitFor([&] { return !itemB->needsNewPassword(); }));
    EXPECT_EQ(itemB->mProfile.password, cStrovel::HashPassword(QStringLiteral("choir")));

    // Each dialog opens with empty password fields.
    ASSERT_TRUE(view.Click(QStringLiteral("userActive2")));
    EXPECT_EQ(view.Text(QStringLiteral("adminPasswordField")), QString());
    ASSERT_TRUE(view.Type(QStringLiteral("adminPasswordField"), Admin()));
    EXPECT_TRUE(WaitFor([&] { return itemB->isActive(); }));
    EXPECT_TRUE(view.Item(QStringLiteral("userActive2"))->property("checked").toBool());

    ASSERT_TRUE(view.Click(QStringLiteral("userPermissionsButton2")));
    // The profile has no permissions yet, so the two clicks switch 3 and 12 on. On a profile that
    // already had one of them, the click would switch it off.
    ASSERT_TRUE(view.Click(QStringLiteral("permissionCheck3")));
    ASSERT_TRUE(view.Click(QStringLiteral("permissionCheck12")));
    EXPECT_EQ(view.Text(QStringLiteral("permissionCheck12")), QStringLiteral("Monitoring"));
    ASSERT_TRUE(view.Click(QStringLiteral("permissionsApply")));
    EXPECT_TRUE(WaitFor([&] { return itemB->permissions() == Permissions({3, 12}); }));
    EXPECT_EQ(view.Text(QStringLiteral("userPermissions2")), QStringLiteral("Zone Processing, Monitoring"));

    ASSERT_TRUE(view.Type(QStringLiteral("userComment2"), QStringLiteral("Choir master")));
    EXPECT_TRUE(WaitFor([&] { return itemB->comment() == QStringLiteral("Choir master"); }));

    // The unit passed on one message per accepted edit.
    ASSERT_TRUE(RoundTrip());
    const std::vector<sRecordedMessage> messages = mClient->Take();
    // The five are the rename, the password, the active flag, the permissions and the comment.
    // Applying two permissions counts once, and the list was last emptied after the refused
    // password.
    EXPECT_EQ(messages.size(), 5u);
    for (const sRecordedMessage& m : messages) EXPECT_EQ(m.mMethod, VX_NET_DATA_SCALE(4096 + 2));
    if (!messages.empty()) {
      // A message holds the whole profile, so the last one must equal the final state and not just
      // the edited comment. The check for an empty list avoids reading a last element that does
      // not exist.
      EXPECT_EQ(messages.back().mPayload, Packed(itemB->mProfile));
    }

    // A change the client makes shows on the page.
    cUserProfile fromClient = itemB->mProfile;
    fromClient.SetComment(QStringLiteral("From the desk"));
    mClient->Send(2, fromClient);
    EXPECT_TRUE(WaitFor([&] { return view.Text(QStringLiteral("userComment2")) == QStringLiteral("From the desk"); }));

    const QImage shot = view.Grab();
    shot.save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/users_page.png"));
    EXPECT_GE(Colours(shot), 20) << "the page is drawn";

    // The new user, logged in here, sees the page without editing it.
    ASSERT_TRUE(view.Click(QStringLiteral("changeUserButton")));
    ASSERT_TRUE(view.Type(QStringLiteral("changeUserName"), QStringLiteral("Cantor")));
    ASSERT_TRUE(view.Type(QStringLiteral("changeUserPassword"), QStringLiteral("choir")));
    EXPECT_TRUE(view.Gone(QStringLiteral("changeUserPassword")));
    // The user changes within the same connection of PC A. The current profile must be the very
    // item of the list and not a copy, which is why pointers are compared.
    EXPECT_TRUE(WaitFor([&] { return Profiles(mA)->currentUserProfile() == Profiles(mA)->userProfiles()->at(2); }));
    EXPECT_EQ(mPC->Dialogs(), QStringList());
    // Rows 2 and 0 are both checked: the user may change neither the own profile nor that of the
    // Admin. Each check waits, as the page may follow the change of user with a delay.
    for (const char* name : {"userName2", "userComment2", "userActive2", "userPasswordButton2", "userPermissionsButton2",
                             "userComment0", "userPasswordButton0"})
      EXPECT_TRUE(WaitFor([&] { return !view.Item(QString::fromLatin1(name))->isEnabled(); })) << name;
    EXPECT_NE(view.Item(QStringLiteral("permissionWarningText")), nullptr);
    view.Grab().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/users_page_user.png"));
  }
  delete gThemeColours;
  // The global is reset so that nothing running later in this process finds a pointer to the
  // deleted object.
  gThemeColours = nullptr;
  EXPECT_EQ(warnings.Messages(), QStringList());
}

}  // namespace
