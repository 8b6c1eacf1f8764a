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

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::ADMIN_PASSWORD;
using nConnectedPC::WaitFor;

const int ZMX_64_TYPE = 1;
const int ZMX_32_TYPE = 2;
const int ZMX_16_TYPE = 3;

QString Admin() { return QString::fromLatin1(ADMIN_PASSWORD); }

cUserProfile Profile(const char* name, const char* password, bool active, const std::vector<int>& permissions) {
  cUserProfile profile;
  profile.SetUserName(QString::fromLatin1(name));
  profile.password = cStrovel::HashPassword(QString::fromLatin1(password));
  profile.isActive = active;
  profile.needsNewPassword = false;
  for (int permission : permissions) profile.SetPermission(true, cUserProfile::ePermission(permission));
  return profile;
}

QList<bool> Permissions(const std::vector<int>& set, int length = cUserProfile::NUMBER_OF_PERMISSIONS) {
  QList<bool> list(length, false);
  for (int permission : set) list[permission] = true;
  return list;
}

// A profile manager of no unit (its links find nothing) with the Admin, whose password is
// ADMIN_PASSWORD, logged in.
class cLocalManager {
 public:
  explicit cLocalManager(int unitType = ZMX_64_TYPE, bool logIn = true) {
    static int sCount = 0;
    const QByteArray name = "U" + QByteArray::number(++sCount) + "-SV User Profile Manager";
    {
      cSyscallLocker lock;
      mManager.reset(new cUIUserProfileManager(name.constData(), unitType, QStringLiteral("No Such Profile Manager")));
    }
    cUserProfile admin = cUserProfile::CreateAdminProfile();
    admin.password = cStrovel::HashPassword(Admin());
    admin.SetComment(QStringLiteral("The desk"));
    mManager->UserProfileReceivedSlot(0, admin);
    for (int i = 1; i < mManager->NumberOfProfiles(); ++i)
      mManager->UserProfileReceivedSlot(UWORD(i), cUserProfile::CreateDefaultProfile(UWORD(i)));
    if (logIn) EXPECT_TRUE(mManager->SetCurrentUser(QStringLiteral("Admin"), cStrovel::HashPassword(Admin())));
  }
  cUIUserProfileManager* operator->() const { return mManager.get(); }
  cUIUserProfileManager* get() const { return mManager.get(); }
  cUserProfileQObj* Item(int i) const { return mManager->userProfiles()->at(i); }
  const cUserProfile& Record(int i) const { return Item(i)->mProfile; }

 private:
  std::unique_ptr<cUIUserProfileManager, sRegistryDeleteLater> mManager;
};

// --- Items and edits

TEST(UserProfileItems, ProfilesPerUnitTypeWithTheAdminFirst) {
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
  cLocalManager manager(ZMX_32_TYPE);
  cLocalManager nobody(ZMX_32_TYPE, false);
  cLocalManager user(ZMX_32_TYPE);
  user->UserProfileReceivedSlot(1, Profile("Bob", "pw", true, {1, 2}));
  ASSERT_TRUE(user->SetCurrentUser(QStringLiteral("Bob"), cStrovel::HashPassword(QStringLiteral("pw"))));
  struct sCase {
    const char* what;
    cLocalManager* on;
    int userId;
    QString password;
  };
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
    QSignalSpy names(m.Item(2), &cUserProfileQObj::userNameChanged);
    EXPECT_FALSE(m->changeUserName(c.userId, c.password, QStringLiteral("Carol")));
    EXPECT_FALSE(m->changeUserPassword(c.userId, c.password, QStringLiteral("new")));
    EXPECT_FALSE(m->setUserActive(c.userId, c.password, true));
    EXPECT_EQ(m.Item(2)->userName(), QStringLiteral("User 3"));
    EXPECT_FALSE(m.Record(2).isActive);
    EXPECT_TRUE(m.Record(2).needsNewPassword);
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

  EXPECT_TRUE(manager->changeUserName(2, Admin(), QStringLiteral("Carol")));
  EXPECT_EQ(manager.Item(2)->userName(), QStringLiteral("Carol"));
}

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
  EXPECT_EQ(item->permissions(), Permissions({2, 13}));
  manager->setPermissions(3, Permissions({1, 4}, 5));
  EXPECT_EQ(item->permissions(), Permissions({1, 4, 13}));
  QList<bool> twenty = Permissions({16}, 20);
  twenty[17] = twenty[18] = twenty[19] = true;
  manager->setPermissions(3, twenty);
  EXPECT_EQ(item->permissions(), Permissions({16}));
  EXPECT_EQ(permissions.count(), 3);
  EXPECT_EQ(item->permissionsText(), QStringLiteral("Events"));

  // The Admin's permissions stay whole.
  QSignalSpy adminPermissions(manager.Item(0), &cUserProfileQObj::permissionsChanged);
  manager->setPermissions(0, Permissions({1}));
  EXPECT_EQ(manager.Item(0)->permissions(), Permissions({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(adminPermissions.count(), 0);

  EXPECT_TRUE(manager->changeUserName(3, Admin(), QStringLiteral("Organist")));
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
  QString File(const QString& name) const { return mFolder.path() + QStringLiteral("/UserProfiles/") + name; }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir mFolder;
  cLocalManager mManager{ZMX_32_TYPE};
};

TEST_F(UserProfileFiles, AUserWrittenAndRestoredNeedsANewPassword) {
  cUserProfile organist = Profile("Organist", "pipes", true, {2, 13});
  organist.SetComment(QStringLiteral("Sundays"));
  organist.extraWord = 0x1234;
  mManager->UserProfileReceivedSlot(2, organist);
  const QString path = File(QStringLiteral("User003.dat"));
  ASSERT_TRUE(mManager->writeUserProfile(2, path));
  EXPECT_EQ(Read(path), QByteArray("3\nOrganist\n1\nSundays\n4660\n0\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n0\n0\n0\n"));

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
  EXPECT_FALSE(mManager->SetCurrentUser(QStringLiteral("Organist"), ENCRYPTED_BLANK_PASSWORD));
}

TEST_F(UserProfileFiles, FilesOfEveryFormRestore) {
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
  EXPECT_EQ(Read(path).count('\n'), 22);
  mManager->restoreUserProfile(5, path);
  EXPECT_EQ(mManager.Item(5)->userName(), QStringLiteral("Two Lines"));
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
  ASSERT_TRUE(mManager->writeUserProfile(1, path));
  const cUserProfile admin = mManager.Record(0);
  mManager->restoreUserProfile(0, path);
  EXPECT_EQ(mManager.Item(0)->comment(), QStringLiteral("Restored comment"));
  cUserProfile expected = admin;
  expected.SetComment(QStringLiteral("Restored comment"));
  EXPECT_TRUE(mManager.Record(0) == expected);
  EXPECT_EQ(mManager.Item(0)->userName(), QStringLiteral("Admin"));
  EXPECT_EQ(mManager.Record(0).password, cStrovel::HashPassword(Admin()));
  EXPECT_TRUE(mManager->SetCurrentUser(QStringLiteral("Admin"), cStrovel::HashPassword(Admin())));

  mManager->UserProfileReceivedSlot(3, Profile("Dave", "pw", true, {1}));
  mManager->restoreUserProfile(3, File(QStringLiteral("User004.dat")));
  EXPECT_TRUE(mManager.Record(3) == cUserProfile::CreateDefaultProfile(3));
  EXPECT_EQ(mManager.Item(3)->userName(), QStringLiteral("User 4"));
  EXPECT_EQ(mManager.Record(3).password, ENCRYPTED_BLANK_PASSWORD);
  EXPECT_TRUE(mManager.Record(3).needsNewPassword);
}

TEST_F(UserProfileFiles, WritingFailuresAndBadIndexesAreTraced) {
  cTraceCapture trace;
  ASSERT_TRUE(nConnectedPC::WriteFile(File(QStringLiteral("plain")), "a file, not a folder"));
  const QString path = File(QStringLiteral("plain/User002.dat"));
  EXPECT_FALSE(mManager->writeUserProfile(1, path));
  EXPECT_TRUE(trace.Contains("Unable to write user profile file " + path.toStdString()));
  for (int userId : {-1, 16}) {
    EXPECT_FALSE(mManager->writeUserProfile(userId, File(QStringLiteral("User000.dat"))));
    EXPECT_TRUE(trace.Contains("Invalid UserID " + std::to_string(userId)));
    mManager->restoreUserProfile(userId, File(QStringLiteral("User000.dat")));
    EXPECT_EQ(trace.Count("Invalid UserID " + std::to_string(userId)), 2);
  }
  EXPECT_FALSE(QFile::exists(File(QStringLiteral("User000.dat"))));
  // Neither the password nor its value is in a file.
  ASSERT_TRUE(mManager->writeUserProfile(0, File(QStringLiteral("User001.dat"))));
  const QByteArray written = Read(File(QStringLiteral("User001.dat")));
  EXPECT_FALSE(written.contains(QByteArray::number(cStrovel::HashPassword(Admin()))));
  EXPECT_FALSE(written.contains(ADMIN_PASSWORD));
}

}  // namespace
