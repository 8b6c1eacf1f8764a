// "User Profile Manager": its files under a fresh data root, restarts over hand-edited
// files, and profile messages through the real router, linked by the system builder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileLocations.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"
#include "UserProfiles/UserProfileManager.h"
#include "VIDur/Core/RouterTestSupport.h"

namespace {
typedef std::vector<UBYTE> tBytes;

// A missing or unreadable file gives an empty array, just as an empty file does, so comparisons
// with expected bytes fail rather than crash.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate drops the old content first, so a shorter hand-made file leaves no tail of the profile
// the manager wrote. The data is flushed when the QFile goes out of scope on return, before a
// later Start reads it.
bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The bytes are copied out while the message still exists, so the result can be altered and sent
// as a damaged payload.
tBytes Packed(const cUserProfile& profile) {
  cVIDurMessage message;
  cUserProfile::PackVIDurMessage(profile, message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

QString Path(UWORD id) { return cUserProfileManager::GetUserProfileFilePath(id); }

// Owner, group and other permission bits.
int Mode(const QString& path) { return int(QFileInfo(path).permissions() & 0x7077); }

const ULONG SECRET = 0x5EC12E7u;  // some user's scrambled password
}  // namespace

// Runs the real profile manager over a temporary data root that lasts for one test. Start builds
// the manager, and a second Start rebuilds it over the same files, which stands for a restart. For
// message tests, Start must come before LinkClients, and LinkClients before SendFromA, because
// each uses the objects made by the step before. Results are checked in three places: the
// manager's records, the bytes on disk and the payloads recorded by the clients.
class UserProfileManagerTest : public ::testing::Test {
protected:
  // The folder name contains a space, so each profile path is tested with one. The folder itself
  // is not created here; a test either makes it or leaves that to the manager.
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::ResetConfiguration();
    cFileLocations::SetUnitFamily(UNIT_FAMILY_VOSKER);
    cFileLocations::SetDataRoot(mRoot.path() + QStringLiteral("/zmx root"));
  }
  // The clients and the manager go before UninitialiseSyscall, while the router they are
  // registered with still exists.
  void TearDown() override {
    mClientA.reset();
    mClientB.reset();
    mManager.reset();
    // This setting belongs to the class and outlives the manager, so a value left by one test
    // would show up in the administrator profile of the next.
    cUserProfileManager::SetDefaultAdminPassword(ENCRYPTED_BLANK_PASSWORD);
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
    cFileLocations::ResetConfiguration();
  }

  void Start(bool resetAdmin = false) {
    cSyscallLocker lock;
    // The old manager is destroyed before the new one is constructed. With only the second reset,
    // the new constructor would run while the old object was still alive.
    mManager.reset();
    mManager.reset(new cUserProfileManager(resetAdmin));
  }
  // Client A and B linked with sync to profiles 0 and 5, as the PC links its proxies.
  void LinkClients() {
    mClientA.reset(new cRecordingObject("Client A", 32));
    mClientB.reset(new cRecordingObject("Client B", 32));
    for (const char* client : {"Client A", "Client B"}) {
      for (UWORD id : {0, 5}) {
        sParameterLinkingCommand link;
        link.SetSourcePath(cUserProfileManager::OBJECT_NAME);
        link.SetDestinationPath(client);
        link.mSourceParameter = PARAMETER_BASE + id;
        link.mDestinationParameter = PARAMETER_BASE + id;
        link.mSync = true;
        gSystemBuilder->AddLinkCommandToList(link, true);
      }
    }
    // Link commands are only queued above; this poll carries them out, so tests can look at the
    // synced payloads as soon as LinkClients returns.
    gRegistryRouter->SyscallPoll();
  }
  // Client A's handle goes in as the sender, which is what lets the tests check that A does not
  // get its own message back. The poll runs before returning, so the stored profile, the file and
  // client B can be checked straight away.
  void SendFromA(UWORD id, const tBytes& payload) {
    gRegistryRouter->PostLocalMessage(
        MakeMessage(LOCAL_CONNECTION_ID, mManager->GetHandle(), mClientA->GetHandle(), PARAMETER_BASE + id, payload));
    gRegistryRouter->SyscallPoll();
  }
  // Payloads come in order of arrival and include the one from the link's sync: after LinkClients
  // the first entry is the stored profile, and back() is the newest. Calling back() needs at least
  // one delivery for that id.
  static std::vector<tBytes> Payloads(cRecordingObject& client, UWORD id) {
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : client.Received())
      if (m.mMethod == VX_NET_DATA_SCALE(PARAMETER_BASE + id)) out.push_back(m.mPayload);
    return out;
  }

  QTemporaryDir mRoot;
  tOwned<cUserProfileManager> mManager;
  std::unique_ptr<cRecordingObject> mClientA;
  std::unique_ptr<cRecordingObject> mClientB;
};

TEST_F(UserProfileManagerTest, FirstStartWritesThirtyTwoDefaultFilesPrivately) {
  // The unit's image holds the folder, made with the usual mode.
  const QString folder = cFileLocations::UserProfilesDirectory();
  ASSERT_TRUE(QDir().mkpath(folder));
  Start();

  // File numbers are the id plus one: id 1 is "User 002.prof" and id 31 is "User 032.prof", while
  // id 0 is "Admin.prof". Hidden files are listed too, so a stray temporary file would also fail
  // the comparison.
  QStringList expected{QStringLiteral("Admin.prof")};
  for (int n = 2; n <= 32; ++n) expected << QStringLiteral("User %1.prof").arg(n, 3, 10, QLatin1Char('0'));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  EXPECT_TRUE(Path(31).endsWith(QStringLiteral("/PersistentData/Unit/UserProfiles/User 032.prof")));

  const QByteArray blank = QByteArray::number(ENCRYPTED_BLANK_PASSWORD);
  // One value per line: version 3, name, password, two flags, an empty comment, the word 65535 and
  // 17 permission lines. The replace call turns seventeen '1' characters into seventeen "1\n"
  // lines.
  EXPECT_EQ(ReadAll(Path(0)), "3\nAdmin\n" + blank + "\n1\n0\n\n65535\n" + QByteArray(17, '1').replace("1", "1\n"));
  EXPECT_EQ(ReadAll(Path(1)), "3\nUser 2\n" + blank + "\n0\n1\n\n65535\n" + QByteArray(17, '0').replace("0", "0\n"));
  EXPECT_EQ(mManager->GetUserProfile(0), cUserProfile::CreateAdminProfile());
  EXPECT_EQ(mManager->GetUserProfile(31), cUserProfile::CreateDefaultProfile(31));
  EXPECT_STREQ(mManager->GetUserProfile(31).userName, "User 32");

  // Only the unit's own user reads the profiles.
  EXPECT_EQ(Mode(folder), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // Mode masks out the 0x0700 digit, where Qt reports the rights of the current user, so equality
  // with the owner bits alone proves that group and others have none.
  for (UWORD id : {0, 1, 31}) EXPECT_EQ(Mode(Path(id)), int(QFile::ReadOwner | QFile::WriteOwner)) << id;
}

// The first Start creates the files, the edits replace some of them, and the second Start has only
// the disk to read from. Each edited id covers one case: old versions 1 and 2, an unknown version,
// a truncated file and one that cannot be opened.
TEST_F(UserProfileManagerTest, RestartReadsHandEditedFiles) {
  Start();
  const std::string blank = std::to_string(ENCRYPTED_BLANK_PASSWORD);
  // Versions 1 and 2 have no line for needsNewPassword. The blank password here must come back
  // with the flag set, and the password 42 in the next file with it clear.
  ASSERT_TRUE(WriteAll(Path(2), QByteArray::fromStdString("1\nOld Timer\n" + blank + "\n0\nfrom v1\n65535\n")));
  // The permission lines are 0, 1, empty, empty, 1, and then the file ends. Empty and absent lines
  // must both read as not granted.
  ASSERT_TRUE(WriteAll(Path(3), "2\nOperator\n42\n1\nfrom v2\n7\n0\n1\n\n\n1\n"));
  ASSERT_TRUE(WriteAll(Path(4), "4\nFuture\n42\n1\n0\nfrom v4\n7\n1\n1\n"));
  ASSERT_TRUE(WriteAll(Path(5), "3\nCut Short\n"));
  // A directory of the same name makes the open fail even for a superuser, which removing
  // permissions would not. The file has to go first, since mkpath cannot create a directory where
  // a file stands.
  ASSERT_TRUE(QFile::remove(Path(6)));
  ASSERT_TRUE(QDir().mkpath(Path(6)));  // a file that cannot be opened
  // Capture starts before the manager is rebuilt because the files are read, and the traces
  // written, during construction.
  cTraceCapture traces;
  Start();

  const cUserProfile v1 = mManager->GetUserProfile(2);
  EXPECT_STREQ(v1.userName, "Old Timer");
  EXPECT_TRUE(v1.needsNewPassword);
  EXPECT_FALSE(v1.isActive);

  const cUserProfile v2 = mManager->GetUserProfile(3);
  EXPECT_STREQ(v2.userName, "Operator");
  EXPECT_EQ(v2.password, 42u);
  EXPECT_FALSE(v2.needsNewPassword);
  EXPECT_EQ(v2.extraWord, 7);
  EXPECT_FALSE(v2.HasPermission(cUserProfile::ADMIN_PERMISSION));
  EXPECT_TRUE(v2.HasPermission(cUserProfile::CONFIG_PERMISSION));
  EXPECT_FALSE(v2.HasPermission(cUserProfile::INPUT_PROCESSING_PERMISSION));
  EXPECT_TRUE(v2.HasPermission(cUserProfile::XOVER_PROCESSING_PERMISSION));
  EXPECT_FALSE(v2.HasPermission(cUserProfile::EVENTS_PERMISSION));

  // A refused version: the values of a new record, and the file is left for a look.
  EXPECT_EQ(traces.Count("Bad version number 4. User profile file is corrupt"), 1);
  EXPECT_EQ(mManager->GetUserProfile(4), cUserProfile());
  EXPECT_TRUE(ReadAll(Path(4)).startsWith("4\nFuture"));

  const cUserProfile cut = mManager->GetUserProfile(5);
  EXPECT_STREQ(cut.userName, "Cut Short");
  EXPECT_EQ(cut.password, 0u);
  EXPECT_EQ(cut.extraWord, 0);

  EXPECT_TRUE(traces.Contains("Could not open file " + Path(6).toStdString()));
  // Unlike the refused version above, which leaves a plain cUserProfile, a file that cannot be
  // opened falls back to the default for its id, here named "User 7".
  EXPECT_EQ(mManager->GetUserProfile(6), cUserProfile::CreateDefaultProfile(6));
}

TEST_F(UserProfileManagerTest, AdministratorResetKeepsTheUsers) {
  Start();
  cUserProfile admin = mManager->GetUserProfile(0);
  admin.password = SECRET;
  admin.extraWord = 5;
  admin.SetComment(QStringLiteral("site admin"));
  mManager->SetUserProfile(admin, 0);
  mManager->WriteUserProfile(0);
  cUserProfile user = cUserProfile::CreateDefaultProfile(3);
  user.password = SECRET;
  user.isActive = true;
  mManager->SetUserProfile(user, 3);
  mManager->WriteUserProfile(3);

  // The old manager is gone, so these values can only come from the files that WriteUserProfile
  // wrote.
  Start();
  EXPECT_EQ(mManager->GetUserProfile(0).password, SECRET);
  EXPECT_STREQ(mManager->GetUserProfile(0).comment, "site admin");

  cTraceCapture traces;
  Start(true);
  EXPECT_EQ(traces.Count("Admin User Profile reset"), 1);
  const cUserProfile reset = mManager->GetUserProfile(0);
  EXPECT_EQ(reset, cUserProfile::CreateAdminProfile());
  EXPECT_STREQ(reset.comment, "");
  // The reset must reach the disk as well as memory, or the old password would return at the next
  // restart.
  EXPECT_EQ(ReadAll(Path(0)), ProfileFileBytes(cUserProfile::CreateAdminProfile()));
  EXPECT_EQ(mManager->GetUserProfile(3), user);

  // The default administrator password is a setting: a reset, or an administrator file
  // of a refused version, falls back to it.
  cUserProfileManager::SetDefaultAdminPassword(SECRET + 1);
  Start(true);
  EXPECT_EQ(mManager->GetUserProfile(0).password, SECRET + 1);
  EXPECT_TRUE(ReadAll(Path(0)).contains("\n" + QByteArray::number(SECRET + 1) + "\n"));
  // No reset is requested this time. A refused administrator file still gives a usable
  // administrator, whereas a refused user file gives a plain cUserProfile.
  ASSERT_TRUE(WriteAll(Path(0), "9\nAdmin\n1\n"));
  Start();
  EXPECT_EQ(mManager->GetUserProfile(0).password, SECRET + 1);
  EXPECT_STREQ(mManager->GetUserProfile(0).userName, "Admin");
}

TEST_F(UserProfileManagerTest, ProfileMessagesAreStoredWrittenAndPassedOn) {
  Start();
  cUserProfile five = cUserProfile::CreateDefaultProfile(5);
  five.password = SECRET;
  // Stored before linking, so that the sync has a profile to deliver that differs from the
  // default.
  mManager->SetUserProfile(five, 5);
  LinkClients();

  // The links' sync delivers the stored profiles at once.
  for (cRecordingObject* client : {mClientA.get(), mClientB.get()}) {
    EXPECT_EQ(Payloads(*client, 0), std::vector<tBytes>{Packed(cUserProfile::CreateAdminProfile())});
    EXPECT_EQ(Payloads(*client, 5), std::vector<tBytes>{Packed(five)});
  }

  // A user may not be given the administrator's permission; the message still goes on
  // to the other client as it was sent, and not back to its sender.
  cUserProfile promoted = five;
  promoted.isActive = true;
  promoted.SetComment(QStringLiteral("night shift"));
  promoted.SetPermission(true, cUserProfile::ADMIN_PERMISSION);
  promoted.SetPermission(true, cUserProfile::ROOMS_CONTROL_PERMISSION);
  SendFromA(5, Packed(promoted));
  cUserProfile stored = promoted;
  stored.SetPermission(false, cUserProfile::ADMIN_PERMISSION);
  EXPECT_EQ(mManager->GetUserProfile(5), stored);
  EXPECT_EQ(ReadAll(Path(5)), ProfileFileBytes(stored));
  EXPECT_EQ(Payloads(*mClientB, 5).back(), Packed(promoted));
  // The single payload is the one from the sync; a second would mean that A's message had been
  // echoed to it.
  EXPECT_EQ(Payloads(*mClientA, 5).size(), 1u);

  // The administrator takes only a password, a comment and the word.
  cUserProfile takeover;
  takeover.SetUserName(QStringLiteral("Mallory"));
  takeover.password = SECRET;
  takeover.SetComment(QStringLiteral("changed"));
  takeover.extraWord = 7;
  SendFromA(0, Packed(takeover));
  cUserProfile admin = cUserProfile::CreateAdminProfile();
  admin.password = SECRET;
  admin.extraWord = 7;
  admin.SetComment(QStringLiteral("changed"));
  EXPECT_EQ(mManager->GetUserProfile(0), admin);
  EXPECT_EQ(ReadAll(Path(0)), ProfileFileBytes(admin));
  EXPECT_EQ(Payloads(*mClientB, 0).back(), Packed(takeover));
  EXPECT_EQ(Payloads(*mClientA, 0).size(), 1u);
}

// The stored password differs from the one in the altered administrator payloads, so accepting
// either of them would show in the record and the file.
TEST_F(UserProfileManagerTest, BadMessagesChangeNothing) {
  Start();
  cUserProfile admin = mManager->GetUserProfile(0);
  admin.password = SECRET;
  mManager->SetUserProfile(admin, 0);
  mManager->WriteUserProfile(0);
  const QByteArray file = ReadAll(Path(0));
  LinkClients();
  const size_t heard = mClientB->ReceivedCount();

  cTraceCapture traces;
  tBytes wrongVersion = Packed(cUserProfile::CreateAdminProfile());
  wrongVersion[0] = 4;
  tBytes longTexts = Packed(cUserProfile::CreateAdminProfile());
  // Byte 0 is the version and bytes 1 to 5 spell "Admin", which puts the terminator at byte 6.
  longTexts[6] = 'x';  // the name's NUL: the name now runs on into the fields after it
  // Parentheses matter: this is twelve bytes of value 3, while braces would give the two bytes 12
  // and 3.
  const tBytes shortOne(12, 3);
  for (const tBytes& payload : {wrongVersion, longTexts, shortOne, tBytes()}) SendFromA(0, payload);

  EXPECT_EQ(mManager->GetUserProfile(0).password, SECRET);
  EXPECT_EQ(ReadAll(Path(0)), file);
  EXPECT_EQ(mClientB->ReceivedCount(), heard);
  EXPECT_TRUE(traces.Contains("Version mismatch 4"));
  EXPECT_EQ(traces.Count("profile 0 message dropped"), 2);
  // No trace ever shows a password value.
  for (const std::string& line : traces.Lines())
    EXPECT_EQ(line.find(std::to_string(SECRET)), std::string::npos) << line;
}

// Ids run from 0 to 31, so 32 is the first invalid one. The read and the write each add one trace,
// hence the count of two.
TEST_F(UserProfileManagerTest, OutOfRangeIdsAreTraced) {
  Start();
  cTraceCapture traces;
  EXPECT_EQ(mManager->GetUserProfile(32), cUserProfile());
  mManager->SetUserProfile(cUserProfile::CreateAdminProfile(), 32);
  EXPECT_EQ(traces.Count("Invalid User ID 32"), 2);
}

TEST_F(UserProfileManagerTest, ReadersOnOtherThreadsSeeWholeProfiles) {
  Start();
  // Each record written carries its number in three places.
  auto record = [](ULONG k) {
    cUserProfile profile = cUserProfile::CreateDefaultProfile(9);
    profile.password = k;
    profile.extraWord = UWORD(k);
    profile.SetComment(QString::number(k).repeated(20));
    return profile;
  };
  // A matching record must be in place before the reader starts, because the default profile's
  // empty comment would count as torn.
  mManager->SetUserProfile(record(0), 9);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const cUserProfile seen = mManager->GetUserProfile(9);
      if (seen.extraWord != UWORD(seen.password) ||
          seen.GetComment() != QString::number(seen.password).repeated(20).left(154))
        ++torn;
    }
  });
  for (ULONG k = 1; k < 20000; ++k) mManager->SetUserProfile(record(k), 9);
  done = true;
  // The reader uses this function's locals by reference, so it must finish before they go out of
  // scope and before the final count is read.
  reader.join();
  EXPECT_EQ(torn, 0);
}
