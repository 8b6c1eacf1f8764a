// The reply worker on its real thread: full and runner copies in chunks, layout choice
// with priorities, scene changes, and the file lock shared with the file's replacement.
// Every message the worker sends is taken by a send interceptor.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <memory>
#include <thread>

#include "CustomController/ReplyWorkerThread.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

using namespace CustomController;

// Copies print as text.
void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }

namespace {

const UWORD CONNECTION = 7;
const ULONG RUNNER = 0x10022;
const ULONG MANAGER = 0x31;

class cSendRecorder : public cSyscallSendMessageCallback {
public:
  bool SendMessageHandler(cVIDurMessage& message) override {
    QMutexLocker locker(&mLock);
    mMessages.push_back(sRecordedMessage::From(message));
    mSignal.wakeAll();
    return true;
  }
  // Waits until count messages were sent (or 10 s passed) and returns them all.
  std::vector<sRecordedMessage> WaitFor(size_t count) {
    QMutexLocker locker(&mLock);
    while (mMessages.size() < count)
      if (!mSignal.wait(&mLock, 10000)) break;
    return mMessages;
  }
  std::vector<sRecordedMessage> Take() {
    QMutexLocker locker(&mLock);
    std::vector<sRecordedMessage> taken;
    taken.swap(mMessages);
    return taken;
  }

private:
  QMutex mLock;
  QWaitCondition mSignal;
  std::vector<sRecordedMessage> mMessages;
};

// A chunk's header.
int Index(const sRecordedMessage& m) { return (m.mPayload.at(0) << 8) | m.mPayload.at(1); }
int Last(const sRecordedMessage& m) { return (m.mPayload.at(2) << 8) | m.mPayload.at(3); }

// The fixture's layout file: a layout for anna and bob (orientation 2), a one-line layout
// for everything but phones (orientation 1), a screensaver for lunch scenes, three
// resources and one other unit.
const QByteArray PRELUDE_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CustomControls allowUserList=\"true\">\n"
    "  <Units>\n";
const QByteArray UNIT_LINE = "    <Unit nameOrIpAddress=\"Hall B\" password=\"c2VjcmV0==\"/>\n";
const QByteArray PRELUDE_TAIL = "  </Units>\n";
const QByteArray MAIN =
    "    <Layout name=\"Main\" allUsers=\"0\" users=\"anna,bob\" orientation=\"2\">\n"
    "      <Widget type=\"button\" imageResourceId=\"3\" font=\":7\">\n"
    "      </Widget>\n"
    "    </Layout>\n";
const QByteArray WIDE = "    <Layout name=\"Wide\" phone=\"0\" orientation=\"1\"><Widget backgroundResourceId=\"4\"/></Layout>\n";
const QByteArray SAVER =
    "    <Layout name=\"Saver\" screensaver=\"1\" allScenes=\"0\" scenes=\"&quot;Lunch.*&quot;\">\n"
    "      <Widget type=\"clock\" font=\"Sans\">\n"
    "    </Layout>\n";
const QByteArray R3 = "    <Resource id=\"3\" data=\"AAA\"/>\n";
const QByteArray R4 = "    <Resource id=\"4\" data=\"BBB\"/>\n";
const QByteArray R7 = "    <Resource id=\"7\" data=\"CCC\"/>\n";

QByteArray FixtureFile() {
  return PRELUDE_HEAD + UNIT_LINE + PRELUDE_TAIL + "  <Layouts>\n" + MAIN + "    <!-- spare -->\n" + WIDE + SAVER +
         "  </Layouts>\n  <Resources>\n" + R3 + R4 + R3 + R7 + "  </Resources>\n</CustomControls>\n";
}

// What a runner receives, written out by hand from the copy's rules.
QByteArray RunnerCopy(const QByteArray& unitLine, const QByteArray& layouts, const QByteArray& resources,
                      const QByteArray& root = "CustomControls") {
  return PRELUDE_HEAD + unitLine + PRELUDE_TAIL + "    <Layouts>\n" + layouts + "    </Layouts>\n" +
         "    <Resources>\n" + resources + "    </Resources>\n" + "</" + root + ">";
}
const QByteArray PLAIN_UNIT_LINE = "    <Unit nameOrIpAddress=\"Hall B\" />\n";

class ReplyWorkerTest : public ::testing::Test, public cTestRouter {
protected:
  ReplyWorkerTest() : mPath(mDir.filePath("CustomControllerConfig.xml")) {
    SetSyscallSendMessageCallback(&mSent);
  }
  ~ReplyWorkerTest() override {
    mWorker.reset();
    SetSyscallSendMessageCallback(nullptr);
  }
  void Write(const QByteArray& bytes, const QString& path = QString()) {
    QFile file(path.isEmpty() ? mPath : path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  cReplyWorkerThread& Worker(bool start = true) {
    if (!mWorker) {
      mWorker.reset(new cReplyWorkerThread(0xFFFF, 0, mPath, &mFileLock));
      if (start) mWorker->start();
    }
    return *mWorker;
  }
  static cVIDurMessage Reply(UWORD connection = CONNECTION, ULONG runner = RUNNER) {
    cVIDurMessage reply(0);
    reply.mConnectionId = connection;
    reply.mDestination = runner;
    reply.mSource = MANAGER;
    reply.mMethod = M_REPLY_OK;
    return reply;
  }
  // Asks for a copy and returns the joined chunks, checking their headers.
  QByteArray Copy(bool full, UBYTE device = DEVICE_TABLET, const QString& user = "bob",
                  const std::set<qint32>& held = {}, UWORD connection = CONNECTION, ULONG runner = RUNNER) {
    if (full)
      Worker().AddFullReplyToQueue(Reply(connection, runner));
    else
      Worker().AddRunnerReplyToQueue(Reply(connection, runner), device, user, held);
    std::vector<sRecordedMessage> chunks = mSent.WaitFor(1);
    EXPECT_FALSE(chunks.empty());
    if (chunks.empty()) return QByteArray();
    const size_t count = size_t(Last(chunks[0])) + 1;
    chunks = mSent.WaitFor(count);
    mSent.Take();
    EXPECT_EQ(chunks.size(), count);
    mChunks = int(chunks.size());
    QByteArray joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      const sRecordedMessage& m = chunks[i];
      EXPECT_EQ(m.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
      EXPECT_EQ(m.mConnectionId, connection);
      EXPECT_EQ(m.mDestination, runner);
      EXPECT_EQ(m.mSource, MANAGER);
      EXPECT_EQ(Index(m), int(i));
      EXPECT_EQ(Last(m), int(count - 1));
      EXPECT_LE(m.mPayload.size(), size_t(CHUNK_SIZE + 4));
      joined.append(reinterpret_cast<const char*>(m.mPayload.data()) + 4, int(m.mPayload.size() - 4));
    }
    return joined;
  }
  // Runs a scene change for the runners and returns the runners sent method 260.
  std::vector<ULONG> SceneChange(UWORD scene, const QString& name, const QList<sRunnerInformItem>& runners) {
    Worker().SetCurrentSceneNumberAndName(scene, name, runners, MANAGER);
    // A full copy queued behind the scene change marks its end.
    Worker().AddFullReplyToQueue(Reply(CONNECTION, 0xEEEE));
    std::vector<ULONG> told;
    for (int tries = 0; tries < 1000; ++tries) {
      const std::vector<sRecordedMessage> sent = mSent.WaitFor(1);
      bool done = false;
      told.clear();
      for (const sRecordedMessage& m : sent) {
        if (m.mDestination == 0xEEEE) {
          done = Index(m) == Last(m);
        } else {
          EXPECT_EQ(m.mMethod, M_LAYOUTS_CHANGED);
          EXPECT_EQ(m.mSource, MANAGER);
          EXPECT_TRUE(m.mPayload.empty());
          told.push_back(m.mDestination);
        }
      }
      if (done) break;
      QThread::msleep(2);
    }
    mSent.Take();
    return told;
  }
  static sRunnerInformItem Runner(ULONG handle, const QString& user, UBYTE device = DEVICE_DESKTOP,
                                  UWORD connection = CONNECTION) {
    sRunnerInformItem runner;
    runner.mConnectionId = connection;
    runner.mRunnerHandle = handle;
    runner.mDeviceType = device;
    runner.mUserName = user;
    return runner;
  }

  QTemporaryDir mDir;
  QString mPath;
  QMutex mFileLock;
  cSendRecorder mSent;
  std::unique_ptr<cReplyWorkerThread> mWorker;
  int mChunks = 0;  // of the last copy
};

}  // namespace

TEST_F(ReplyWorkerTest, RunnerCopyHoldsTheChosenLayoutsAndTheirResources) {
  Write(FixtureFile());
  // Scene "Lunch service": the screensaver applies too. Resource 3 stands twice in the
  // file and goes once.
  Worker().SetCurrentSceneNumberAndName(0, "Lunch service", {}, MANAGER);
  EXPECT_EQ(Copy(false, DEVICE_TABLET, "bob"), RunnerCopy(PLAIN_UNIT_LINE, MAIN + WIDE + SAVER, R3 + R4 + R7));
  // Held resources are not sent again.
  EXPECT_EQ(Copy(false, DEVICE_TABLET, "bob", {3, 4}, CONNECTION, RUNNER + 1),
            RunnerCopy(PLAIN_UNIT_LINE, MAIN + WIDE + SAVER, R7));
  // A phone user not named: only the screensaver.
  EXPECT_EQ(Copy(false, DEVICE_PHONE, "carol", {}, CONNECTION, RUNNER + 2),
            RunnerCopy(PLAIN_UNIT_LINE, SAVER, QByteArray()));
  // Another scene: no screensaver.
  Worker().SetCurrentSceneNumberAndName(1, "Dinner", {}, MANAGER);
  EXPECT_EQ(Copy(false, DEVICE_DESKTOP, "anna", {}, CONNECTION, RUNNER + 3),
            RunnerCopy(PLAIN_UNIT_LINE, MAIN + WIDE, R3 + R4 + R7));
  // The full copy is the stored file, passwords included.
  EXPECT_EQ(Copy(true), FixtureFile());
}

TEST_F(ReplyWorkerTest, RunnerCopyNamesTheAddressOfAUnitTheFinderKnows) {
  Write(FixtureFile());
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress("127.0.0.9"), "Hall B", QString(), QString()});
  const QByteArray copy = Copy(false, DEVICE_DESKTOP, "dave");
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  EXPECT_EQ(copy, RunnerCopy("    <Unit nameOrIpAddress=\"Hall B\"  unitFinderIpAddress=\"127.0.0.9\" />\n", WIDE,
                             R4));
}

TEST_F(ReplyWorkerTest, EmptyMissingAndUnreadableFiles) {
  // "<Layouts/>": no layouts, still both sections and the closing root tag.
  Write("<Root>\n<Layouts/>\n<Resources>\n<Resource id=\"1\"/>\n</Resources>\n</Root>\n");
  EXPECT_EQ(Copy(false), QByteArray("<Root>\n    <Layouts>\n    </Layouts>\n    <Resources>\n    </Resources>\n</Root>"));

  // Missing and empty files: one empty chunk 0 of 0 for both kinds.
  for (const QByteArray& content : {QByteArray(), QByteArray("")}) {
    if (content.isNull())
      QFile::remove(mPath);
    else
      Write(content);
    for (bool full : {true, false}) {
      Worker().AddRunnerReplyToQueue(Reply(), DEVICE_DESKTOP, "bob", {});
      if (full) Worker().AddFullReplyToQueue(Reply());
      const std::vector<sRecordedMessage> sent = mSent.WaitFor(full ? 2 : 1);
      mSent.Take();
      for (const sRecordedMessage& m : sent) {
        EXPECT_EQ(m.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
        EXPECT_EQ(m.mPayload, (tBytes{0, 0, 0, 0}));
      }
    }
  }

  // A file that cannot be opened: the failure without payload.
  QFile::remove(mPath);
  ASSERT_TRUE(QDir().mkdir(mPath));
  cTraceCapture traces;
  for (bool full : {true, false}) {
    if (full)
      Worker().AddFullReplyToQueue(Reply());
    else
      Worker().AddRunnerReplyToQueue(Reply(), DEVICE_DESKTOP, "bob", {});
    const std::vector<sRecordedMessage> sent = mSent.WaitFor(1);
    mSent.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
    EXPECT_TRUE(sent[0].mPayload.empty());
  }
  EXPECT_EQ(traces.Count("Could not open custom controller config file"), 2);

  // No readable root element: the copy closes with an empty name.
  QDir().rmdir(mPath);
  Write("no xml here\n  <Layouts>\n  </Layouts>\n");
  EXPECT_EQ(Copy(false), QByteArray("no xml here\n    <Layouts>\n    </Layouts>\n    <Resources>\n    </Resources>\n</>"));
  EXPECT_TRUE(traces.Contains("Problem getting top level tag"));
}

TEST_F(ReplyWorkerTest, CopiesGoInChunksOfAtMost32000Bytes) {
  for (int size : {1, 32000, 32001, 64000, 100000}) {
    QByteArray bytes(size, 'x');
    for (int i = 0; i < size; i += 97) bytes[i] = char('a' + i % 26);
    Write(bytes);
    EXPECT_EQ(Copy(true), bytes) << size;
    EXPECT_EQ(mChunks, (size - 1) / 32000 + 1) << size;
  }
  // A runner copy cut across head, resource lines and tail.
  const QByteArray big3 = "    <Resource id=\"3\" data=\"" + QByteArray(30000, 'A') + "\"/>\n";
  const QByteArray big7 = "    <Resource id=\"7\" data=\"" + QByteArray(40000, 'C') + "\"/>\n";
  Write(PRELUDE_HEAD + UNIT_LINE + PRELUDE_TAIL + "  <Layouts>\n" + MAIN + "  </Layouts>\n  <Resources>\n" + big3 +
        R4 + big7 + "  </Resources>\n</CustomControls>\n");
  EXPECT_EQ(Copy(false, DEVICE_DESKTOP, "bob"), RunnerCopy(PLAIN_UNIT_LINE, MAIN, big3 + big7));
}

TEST_F(ReplyWorkerTest, SceneChangesTellOnlyRunnersWhoseChoiceChanged) {
  // Layout 0 sticks (priority 5) and applies in scene 1 only; layout 1 applies always;
  // layout 2 is carol's screensaver in scene 3.
  Write("<Root>\n<Layouts>\n"
        "<Layout n=\"0\" allScenes=\"0\" scenes=\"1\" priority=\"5\"/>\n"
        "<Layout n=\"1\"/>\n"
        "<Layout n=\"2\" screensaver=\"1\" allUsers=\"0\" users=\"carol\" allScenes=\"0\" scenes=\"3\"/>\n"
        "</Layouts>\n</Root>\n");
  const sRunnerInformItem bob = Runner(0x101, "bob");
  const sRunnerInformItem carol = Runner(0x102, "carol");
  Worker().SetCurrentSceneNumberAndName(0, "First", {}, MANAGER);
  Copy(false, DEVICE_DESKTOP, "bob", {}, CONNECTION, bob.mRunnerHandle);
  Copy(false, DEVICE_DESKTOP, "carol", {}, CONNECTION, carol.mRunnerHandle);
  sLayoutSelection sticky;
  sticky.mSlot[0] = sticky.mSlot[1] = 0;
  EXPECT_EQ(Worker().StoredSelection(CONNECTION, bob.mRunnerHandle), sticky);

  // Scene 2: only priority-1 layouts match; the sticky layout stays and nobody is told.
  EXPECT_TRUE(SceneChange(1, "Second", {bob, carol}).empty());
  // Scene 3: carol's screensaver appears.
  EXPECT_EQ(SceneChange(2, "Third", {bob, carol}), (std::vector<ULONG>{carol.mRunnerHandle}));
  // Stored selections change only with the next copy.
  EXPECT_EQ(SceneChange(2, "Third", {bob, carol}), (std::vector<ULONG>{carol.mRunnerHandle}));

  // After a new file every runner starts from a fresh choice.
  Worker().UpdatedConfigFile();
  EXPECT_EQ(Copy(false, DEVICE_DESKTOP, "bob", {}, CONNECTION, bob.mRunnerHandle),
            QByteArray("<Root>\n    <Layouts>\n<Layout n=\"1\"/>\n    </Layouts>\n    <Resources>\n    </Resources>\n</Root>"));

  // The file goes: runners that still have layouts are told (carol's selection went
  // with the old file).
  QFile::remove(mPath);
  EXPECT_EQ(SceneChange(2, "Third", {bob, carol, Runner(0x103, "erin")}), (std::vector<ULONG>{bob.mRunnerHandle}));
}

TEST_F(ReplyWorkerTest, OnlyTheLatestQueuedSceneChangeIsChecked) {
  Write("<Root>\n<Layouts>\n<Layout n=\"0\" allScenes=\"0\" scenes=\"1\"/>\n</Layouts>\n</Root>\n");
  cReplyWorkerThread& worker = Worker(false);
  worker.SetCurrentSceneNumberAndName(0, "One", {Runner(0x201, "a")}, MANAGER);
  worker.SetCurrentSceneNumberAndName(0, "One", {Runner(0x202, "b")}, MANAGER);
  worker.AddFullReplyToQueue(Reply(CONNECTION, 0xEEEE));
  worker.start();
  const std::vector<sRecordedMessage> sent = mSent.WaitFor(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].mDestination, 0x202u);
  EXPECT_EQ(sent[0].mMethod, M_LAYOUTS_CHANGED);
  EXPECT_EQ(sent[1].mDestination, 0xEEEEu);
}

TEST_F(ReplyWorkerTest, ForgettingAConnectionDropsOnlyItsSelections) {
  Write("<Root>\n<Layouts>\n<Layout n=\"0\" allUsers=\"0\" users=\"anna\" priority=\"9\"/>\n<Layout n=\"1\"/>\n"
        "</Layouts>\n</Root>\n");
  // anna gets the sticky layout; bob then logs in with the same connection and handle.
  Copy(false, DEVICE_DESKTOP, "anna");
  Copy(false, DEVICE_DESKTOP, "anna", {}, CONNECTION + 1);
  EXPECT_NE(Copy(false, DEVICE_DESKTOP, "bob").indexOf("n=\"0\""), -1);  // kept by priority
  Worker().ForgetConnection(CONNECTION);
  const QByteArray fresh = Copy(false, DEVICE_DESKTOP, "bob");
  EXPECT_EQ(fresh.indexOf("n=\"0\""), -1);
  EXPECT_NE(fresh.indexOf("n=\"1\""), -1);
  EXPECT_EQ(Worker().StoredSelection(CONNECTION + 1, RUNNER).mSlot[0], 0);
}

TEST_F(ReplyWorkerTest, CopyAndStoredSelectionComeFromOneVersionOfTheFile) {
  const QByteArray oldFile =
      "<Root>\n<Layouts>\n<Layout n=\"old0\" orientation=\"9\"/>\n<Layout n=\"old1\"/>\n</Layouts>\n</Root>\n";
  const QByteArray newFile = "<Root>\n<Layouts>\n<Layout n=\"new0\"/>\n<Layout n=\"new1\" orientation=\"9\"/>\n</Layouts>\n</Root>\n";
  Write(oldFile);
  std::atomic<bool> replaced{false};
  std::unique_ptr<std::thread> replacer;
  Worker(false).SetAfterLayoutsReadHook([&] {
    if (replacer) return;
    // The manager stores a new file meanwhile, under the file lock.
    replacer.reset(new std::thread([&] {
      QMutexLocker locker(&mFileLock);
      QFile file(mPath + ".new");
      if (file.open(QIODevice::WriteOnly)) file.write(newFile);
      file.close();
      QFile::remove(mPath);
      QFile::rename(mPath + ".new", mPath);
      replaced = true;
    }));
    for (int i = 0; i < 100 && !replaced; ++i) QThread::msleep(2);
  });
  Worker().start();
  EXPECT_EQ(Copy(false), QByteArray("<Root>\n    <Layouts>\n<Layout n=\"old1\"/>\n    </Layouts>\n    <Resources>\n"
                                    "    </Resources>\n</Root>"));
  EXPECT_EQ(Worker().StoredSelection(CONNECTION, RUNNER).mSlot[0], 1);
  replacer->join();
  Worker().UpdatedConfigFile();
  EXPECT_EQ(Copy(false), QByteArray("<Root>\n    <Layouts>\n<Layout n=\"new0\"/>\n    </Layouts>\n    <Resources>\n"
                                    "    </Resources>\n</Root>"));
}

TEST_F(ReplyWorkerTest, QuitDuringACopyFinishesItAndEndsTheThread) {
  Write(FixtureFile());
  Worker(false).SetAfterLayoutsReadHook([this] { mWorker->Quit(); });
  Worker().start();
  EXPECT_EQ(Copy(false, DEVICE_DESKTOP, "bob"), RunnerCopy(PLAIN_UNIT_LINE, MAIN + WIDE, R3 + R4 + R7));
  EXPECT_TRUE(Worker().wait(10000));
}

TEST_F(ReplyWorkerTest, ItemsLeftUnprocessedAreReported) {
  cTraceCapture traces;
  Worker(false).AddFullReplyToQueue(Reply());
  mWorker.reset();
  EXPECT_TRUE(traces.Contains("Queue not empty on destruction"));
  EXPECT_TRUE(mSent.Take().empty());
}
