// The layout transfer of the configuration archive against a manager in the same process:
// a download into a folder, an upload from one, the connected user's own login, and the
// failures that end a transfer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CustomController/ConfigManager.h"
#include "CustomControllerConfigTransferClient.h"
#include "Support/TestRouter.h"
#include "Support/WaitFor.h"
#include "SyscallThread.h"

using namespace CustomController;

namespace {

// Admin (password 4000) and an operator (password 1234), both active.
class cTwoUserManager : public cConfigManager {
 public:
  cTwoUserManager(const QString& path, QMutex* lock)
      : cConfigManager(CONFIG_MANAGER_OBJECT_NAME, 0xFFFF, 500, path, lock) {}
  void GetNetObjectNameAndParameter(const QString&, UWORD&, tNameParameterList&) override {}
  // The manager reports 32 profiles but only users 0 and 1 have a name; the other 30 get an empty
  // one and are inactive. A login as "Nobody" therefore matches no profile.
  QString UserName(UWORD user) override { return user == 0 ? "Admin" : user == 1 ? "Operator" : QString(); }
  QString UserPassword(UWORD user) override { return user == 0 ? "4000" : "1234"; }
  bool UserHasPassword(UWORD) override { return true; }
  bool UserIsActive(UWORD user) override { return user <= 1; }
  UWORD NumberOfUserProfiles() const override { return 32; }
  QString GetSceneName(UWORD) const override { return QString(); }
};

// The manager and the transfer client under test live in one process and exchange messages through
// the syscall thread. The unit's side is mUnitDir with mLayoutPath in it, the PC's side is mPCDir,
// so each test can compare the two files after a transfer.
class ConfigTransferClientTest : public cRouterFixture {
 protected:
  ConfigTransferClientTest() {
    mLayoutPath = mUnitDir.filePath("CustomControllerConfig.xml");
    {
      // The manager is built with the syscall lock held and before StartSyscall, so no message is
      // handled while it is half constructed.
      cSyscallLocker lock;
      mManager.reset(new cTwoUserManager(mLayoutPath, &mFileLock));
    }
    mSyscall.StartSyscall();
  }
  ~ConfigTransferClientTest() override {
    // The order matters: the syscall thread stops first so that no message reaches an object being
    // destroyed, then the client goes, then the manager it talked to.
    mSyscall.QuitSyscallAndWait();
    mTransfer.reset();
    // The client is deleted later by way of the event loop, and no loop runs any more at this
    // point. Sending the deferred deletes by hand makes it go now, before the manager.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cSyscallLocker lock;
    mManager.reset();
  }
  // The transfer client logged in as user with his hashed password.
  void Make(const QString& user, ULONG password) {
    cCustomControllerConfigTransferClient::sUnit unit;
    unit.mLocalName = cCustomControllerConfigTransferClient::OBJECT_NAME;
    unit.mClientName = cCustomControllerConfigTransferClient::CLIENT_NAME;
    unit.mManagerPath = CONFIG_MANAGER_OBJECT_NAME;
    unit.mTransferManagerPath = "Custom Controller Config Transfer Manager";
    // The login is given as callbacks and not as values. They capture copies, because the client
    // may call them after Make has returned.
    unit.mUserName = [user] { return user; };
    unit.mHashedPassword = [password] { return password; };
    mTransfer.reset();  // its name is free at once
    cSyscallLocker lock;
    mTransfer.reset(new cCustomControllerConfigTransferClient(unit));
  }
  static QByteArray Layout(int size) {
    QByteArray bytes;
    // Byte i is the letter 'a' + i % 26, so byte 27 is 'b'. Data that is lost, or shifted by
    // anything but a multiple of 26, no longer compares equal.
    for (int i = 0; i < size; ++i) bytes.append(char('a' + i % 26));
    return bytes;
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on its own
    // comparison.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so that it differs from an empty file,
    // which UnitWithoutLayoutGivesAnEmptyFile expects as its result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Waits until the transfer client has no transfer left.
  void Flag(const tBytes& payload) {
    // The flag message goes straight to the client's own handle, which lets a test choose the
    // payload, even an empty one, without asking the manager to change its state.
    Post(MakeMessage(LOCAL_CONNECTION_ID, mTransfer->GetHandle(), 0, cCustomControllerConfigTransferClient::HAS_CONFIG,
                     payload));
  }
  bool Idle() {
    // Gives false when a transfer still runs at the time limit, so callers wrap it in an
    // expectation.
    return nTestWait::WaitFor([this] { return !mTransfer->isDownloading() && !mTransfer->isUploading(); });
  }

  cSyscallThread mSyscall;
  QTemporaryDir mUnitDir;
  QTemporaryDir mPCDir;
  QString mLayoutPath;
  QMutex mFileLock;
  tOwned<cTwoUserManager> mManager;
  tOwnedLater<cCustomControllerConfigTransferClient> mTransfer;
};

}  // namespace

// The connected user logs in with his own password; an administrator the same way.
TEST_F(ConfigTransferClientTest, DownloadsTheLayoutForTheConnectedUser) {
  // 40000 bytes already take two chunks, so 70000 bytes take at least two as well and the download
  // has to join them in order.
  const QByteArray layout = Layout(70000);
  Write(mLayoutPath, layout);
  for (const auto& [user, password] : {std::pair<QString, ULONG>{"Operator", 1234}, {"Admin", 4000}}) {
    SCOPED_TRACE(user.toStdString());
    Make(user, password);
    QSignalSpy complete(mTransfer.get(), &cCustomControllerConfigTransferClient::downloadComplete);
    QSignalSpy error(mTransfer.get(), &cCustomControllerConfigTransferClient::downloadError);
    // Without this the second round could pass on the file that the first round left behind.
    QFile::remove(mPCDir.filePath("CustomControllerConfig.xml"));
    ASSERT_TRUE(mTransfer->StartDownload(mPCDir.path()));
    EXPECT_TRUE(mTransfer->isDownloading());
    EXPECT_FALSE(mTransfer->StartDownload(mPCDir.path())) << "a second download while one runs";
    EXPECT_EQ(mTransfer->uploadProgress(), 0.0f);
    // Waiting for either signal ends the wait at once when the transfer fails, and the two counts
    // below then tell which one came.
    ASSERT_TRUE(nTestWait::WaitFor([&] { return complete.count() + error.count() > 0; }));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(Read(mPCDir.filePath("CustomControllerConfig.xml")), layout);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(mTransfer->downloadProgress(), 0.0f);
    EXPECT_EQ(mTransfer->uploadProgress(), 0.0f);
  }
}

TEST_F(ConfigTransferClientTest, UnitWithoutLayoutGivesAnEmptyFile) {
  Make("Admin", 4000);
  QSignalSpy complete(mTransfer.get(), &cCustomControllerConfigTransferClient::downloadComplete);
  // The old content shows that the download replaces the file and does not leave it alone when the
  // unit has nothing to send.
  Write(mPCDir.filePath("CustomControllerConfig.xml"), "old");
  ASSERT_TRUE(mTransfer->StartDownload(mPCDir.path()));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return complete.count() == 1; }));
  EXPECT_EQ(Read(mPCDir.filePath("CustomControllerConfig.xml")), QByteArray());
}

TEST_F(ConfigTransferClientTest, UploadsTheFolderLayout) {
  Make("Operator", 1234);
  const QByteArray layout = Layout(40000);  // two chunks
  Write(mPCDir.filePath("CustomControllerConfig.xml"), layout);
  QSignalSpy complete(mTransfer.get(), &cCustomControllerConfigTransferClient::uploadComplete);
  QSignalSpy progress(mTransfer.get(), &cCustomControllerConfigTransferClient::progressChanged);
  ASSERT_TRUE(mTransfer->StartUpload(mPCDir.path()));
  EXPECT_TRUE(mTransfer->isUploading());
  EXPECT_EQ(mTransfer->downloadProgress(), 0.0f);
  ASSERT_TRUE(nTestWait::WaitFor([&] { return complete.count() == 1; }));
  EXPECT_GT(progress.count(), 0);
  EXPECT_EQ(Read(mLayoutPath), layout);
  EXPECT_TRUE(Idle());
}

// Each failure ends the transfer with one error signal and no client left.
TEST_F(ConfigTransferClientTest, FailuresEndTheTransfer) {
  struct sCase {
    const char* mName;
    const char* mUser;
    ULONG mPassword;
    bool mDownload;
    bool mLayoutInFolder;
  };
  // 4000 is the Admin's password, so it is a wrong one for the Operator, while "Nobody" fails on
  // the name. The last column decides whether the folder holds a file to upload.
  const sCase cases[] = {
      {"upload without a layout file in the folder", "Admin", 4000, false, false},
      {"upload with a wrong password", "Operator", 4000, false, true},
      {"download with an unknown user", "Nobody", 1234, true, false},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // The three cases share one folder, so the file of an earlier case must go before this one
    // sets up its own.
    QFile::remove(mPCDir.filePath("CustomControllerConfig.xml"));
    if (c.mLayoutInFolder) Write(mPCDir.filePath("CustomControllerConfig.xml"), "layout");
    Make(c.mUser, c.mPassword);
    QSignalSpy error(mTransfer.get(), c.mDownload ? &cCustomControllerConfigTransferClient::downloadError
                                                  : &cCustomControllerConfigTransferClient::uploadError);
    QSignalSpy done(mTransfer.get(), c.mDownload ? &cCustomControllerConfigTransferClient::downloadComplete
                                                 : &cCustomControllerConfigTransferClient::uploadComplete);
    ASSERT_TRUE(c.mDownload ? mTransfer->StartDownload(mPCDir.path()) : mTransfer->StartUpload(mPCDir.path()));
    ASSERT_TRUE(nTestWait::WaitFor([&] { return error.count() > 0; }));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(done.count(), 0);
    // The manager's layout never came into being, so the refused upload has not left a partial
    // file on the unit's side.
    EXPECT_FALSE(QFile::exists(mLayoutPath));
    // A new transfer may start.
    EXPECT_TRUE(mTransfer->StartDownload(mPCDir.path()));
    EXPECT_TRUE(Idle());
    // The spy watches only the error signal of the case's own direction. The extra download
    // repeats the failure in the download case, giving 2, and cannot raise uploadError in the
    // upload cases, which stay at 1.
    EXPECT_EQ(error.count(), c.mDownload ? 2 : 1) << "one error per transfer";
  }
}

// The manager's layout flag, with a short message dropped.
TEST_F(ConfigTransferClientTest, FollowsTheUnitsLayoutFlag) {
  Make("Admin", 4000);
  QSignalSpy changed(mTransfer.get(), &cCustomControllerConfigTransferClient::unitHasConfigChanged);
  // The payload's byte is the flag: 1 for a unit that holds a layout, 0 for one that does not.
  Flag({1});
  ASSERT_TRUE(nTestWait::WaitFor([&] { return changed.count() == 1; }));
  EXPECT_TRUE(mTransfer->UnitHasConfig());
  Flag({});
  Flag({0});
  ASSERT_TRUE(nTestWait::WaitFor([&] { return changed.count() == 2; }));
  EXPECT_FALSE(mTransfer->UnitHasConfig());
}
