// The editor's configuration client against a manager in the same process: the download
// lands in its buffer whole, and a new download starts from an empty one.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "CustomController/ConfigManager.h"
#include "EditorCustomControllerConfigClient.h"
#include "Support/TestRouter.h"
#include "SyscallThread.h"

using namespace CustomController;

namespace {

class cLocalManager : public cConfigManager {
public:
  cLocalManager(const QString& path, QMutex* lock) : cConfigManager(CONFIG_MANAGER_OBJECT_NAME, 0xFFFF, 500, path, lock) {}
  void GetNetObjectNameAndParameter(const QString&, UWORD&, tNameParameterList&) override {}
  QString UserName(UWORD user) override { return user == 0 ? "Admin" : QString(); }
  QString UserPassword(UWORD) override { return "4000"; }
  bool UserHasPassword(UWORD) override { return true; }
  bool UserIsActive(UWORD user) override { return user == 0; }
  UWORD NumberOfUserProfiles() const override { return 32; }
  QString GetSceneName(UWORD) const override { return QString(); }
};

// The manager's worker answers from a thread of its own, so the router delivers on its own
// thread as in the application.
class EditorConfigClientTest : public cRouterFixture {
protected:
  EditorConfigClientTest() { mSyscall.StartSyscall(); }
  ~EditorConfigClientTest() override {
    mSyscall.QuitSyscallAndWait();
    cSyscallLocker lock;
    mClient.reset();
    mManager.reset();
    mVersion.reset();
  }
  // Runs the event loop until the client's signal has said what is expected.
  bool Await(const char* event) {
    if (!mEvents.endsWith(event)) {
      QEventLoop loop;
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // only a failure ends it so
      mOnEvent = [&] {
        if (mEvents.endsWith(event)) loop.quit();
      };
      loop.exec();
      mOnEvent = nullptr;
    }
    if (mEvents.endsWith(event)) return true;
    ADD_FAILURE() << mEvents.toStdString();
    return false;
  }
  // Noted on the test's thread, whichever thread emits.
  void Note(const char* event) {
    mEvents += event;
    if (mOnEvent) mOnEvent();
  }
  cSyscallThread mSyscall;
  QTemporaryDir mDir;
  QMutex mFileLock;
  tOwned<cConfigManagerVersion> mVersion;
  tOwned<cLocalManager> mManager;
  tOwned<cEditorCustomControllerConfigClient> mClient;
  QString mEvents;
  std::function<void()> mOnEvent;  // after each event
};

}  // namespace

TEST_F(EditorConfigClientTest, DownloadsTheLayoutIntoItsBuffer) {
  QByteArray file;
  for (int i = 0; i < 70000; ++i) file.append(char('A' + i % 23));
  const QString path = mDir.filePath("CustomControllerConfig.xml");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file);
  out.close();
  {
    cSyscallLocker lock;
    mVersion.reset(new cConfigManagerVersion(MANAGER_VERSION_OBJECT_NAME));
    mManager.reset(new cLocalManager(path, &mFileLock));
    mClient.reset(new cEditorCustomControllerConfigClient("SV CC Config Client", 1, 3, 0));
    cEditorCustomControllerConfigClient* client = mClient.get();
    QObject::connect(client, &cCustomControllerConfigClient::SeekSuccessful, client, [this] { Note("seek "); });
    QObject::connect(client, &cCustomControllerConfigClient::Authenticated, client, [this] { Note("auth "); });
    QObject::connect(client, &cCustomControllerConfigClient::DownloadConfigSuccessful, client,
                     [this] { Note("download "); });
    mClient->FindLocalSeekRemote(CONFIG_MANAGER_OBJECT_NAME);
  }
  ASSERT_TRUE(Await("seek "));
  const auto digest = [](const char* text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Keccak_512).toBase64());
  };
  {
    cSyscallLocker lock;
    mClient->Authenticate(digest("Admin"), digest("4000"));
  }
  ASSERT_TRUE(Await("auth "));
  for (int round = 0; round < 2; ++round) {
    {
      cSyscallLocker lock;
      mClient->DownloadFullConfig();
    }
    ASSERT_TRUE(Await("download "));
    mEvents.clear();
    QMutexLocker lock(&mClient->DataMutex());
    EXPECT_EQ(mClient->ConfigData(), file) << round;
  }
}
