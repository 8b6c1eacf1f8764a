// "Custom Controller Config Manager" on the real router with a fixed user table: login
// with salted digests, refusals, name requests, login tokens, the "Units" passwords,
// scene notices through the real reply worker, the user list and the clean-up of an
// ended connection.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>

#include "CustomController/ConfigManager.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

using namespace CustomController;

namespace {

struct sTestUser {
  QString mName;
  QString mPassword;  // the stored value's decimal text
  bool mActive;
};

class cTestManager : public cConfigManager {
public:
  cTestManager(const QString& path, QMutex* lock) : cConfigManager("any", 0xFFFF, 500, path, lock) {}
  void GetNetObjectNameAndParameter(const QString& key, UWORD& status, tNameParameterList& list) override {
    if (key != "Mute 1") return;
    status = 0;
    list.append(qMakePair(QString("Mixer"), ULONG(0x12345)));
    list.append(qMakePair(QString("Zone 1"), ULONG(4096)));
  }
  QString UserName(UWORD user) override { return user < mUsers.size() ? mUsers[user].mName : QString(); }
  QString UserPassword(UWORD user) override { return user < mUsers.size() ? mUsers[user].mPassword : QString(); }
  bool UserHasPassword(UWORD user) override { return UserPassword(user) != "1234"; }
  bool UserIsActive(UWORD user) override { return user < mUsers.size() && mUsers[user].mActive; }
  UWORD NumberOfUserProfiles() const override { return 32; }
  QString GetSceneName(UWORD scene) const override { return QString("Scene %1").arg(scene + 1); }

  QVector<sTestUser> mUsers;
};

QByteArray Keccak(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Keccak_512); }
QByteArray Salted(const QByteArray& data, const QByteArray& salt) {
  QByteArray copy = data;
  for (int i = 0; i < qMin(copy.size(), salt.size()); ++i) copy[i] = char(copy[i] ^ salt[i]);
  return Keccak(copy);
}
tBytes Text(const QByteArray& text) { return Bytes(text + '\0'); }
tBytes Join(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char* const LAYOUT_FILE =
    "<?xml version=\"1.0\"?>\n"
    "<Controls allowUserList=\"true\">\n"
    "  <Other><Unit nameOrIpAddress=\"Hall A\" password=\"inOther\"/></Other>\n"
    "  <Units>\n"
    "    <Unit nameOrIpAddress=\"Hall B\" password=\"Ymhh\"/>\n"
    "    <Unit nameOrIpAddress=\"Foyer\" password=\"\"/>\n"
    "    <Unit nameOrIpAddress=\"Foyer\" password=\"later\"/>\n"
    "  </Units>\n"
    "  <Units><Unit nameOrIpAddress=\"Bar\" password=\"second list\"/></Units>\n"
    "  <Layouts>\n"
    "    <Layout n=\"lunch\" allScenes=\"0\" scenes=\"3\"/>\n"
    "  </Layouts>\n"
    "</Controls>\n";

class ConfigManagerTest : public cRouterFixture {
protected:
  ConfigManagerTest() : mPath(mDir.filePath("CustomControllerConfig.xml")) {
    WriteFile(LAYOUT_FILE);
    cSyscallLocker lock;
    mManager.reset(new cTestManager(mPath, &mLock));
    mManager->mUsers = {{"Admin", "4000", true}, {"bob", "77", true}, {"eve", "5", false}, {"bob", "78", true},
                        {"bob", "77", true}};
  }
  void WriteFile(const QByteArray& bytes) {
    QFile file(mPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // Logs the first probe in with a name and password text; the reply's method.
  VX_NET_DATA_SCALE Login(const QByteArray& name, const QByteArray& password, cRecordingObject* from = nullptr) {
    const QByteArray salt = Salt(from);
    return Login2(Keccak(name), Keccak(password), salt, from);
  }
  QByteArray Salt(cRecordingObject* from = nullptr) {
    const sRecordedMessage reply = Ask(cConfigManager::M_AUTHENTICATE, {}, from);
    EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_EQ(reply.mPayload.size(), 89u);
    EXPECT_EQ(reply.mPayload.back(), 0);
    const QByteArray salt = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(reply.mPayload.data()), 88));
    EXPECT_EQ(salt.size(), 64);
    return salt;
  }
  VX_NET_DATA_SCALE Login2(const QByteArray& nameHash, const QByteArray& passwordHash, const QByteArray& salt,
                           cRecordingObject* from = nullptr) {
    return Ask(cConfigManager::M_AUTHENTICATE_PART_2,
               Join(Text(Salted(nameHash, salt).toBase64()), Text(Salted(passwordHash, salt).toBase64())), from)
        .mMethod;
  }
  // The one reply a request brings from a probe.
  sRecordedMessage Ask(VX_NET_DATA_SCALE method, const tBytes& payload, cRecordingObject* from = nullptr) {
    if (!from) from = Probe();
    const size_t before = from->ReceivedCount();
    Send(mManager.get(), method, payload, from);
    for (const sRecordedMessage& m : from->ReceivedSince(before))
      if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL || m.mMethod == cConfigManager::M_NAME_PARAM_REPLY)
        return m;
    return sRecordedMessage{0, 0, 0, 0, {}};
  }
  // Waits for the worker's messages to arrive at a probe.
  std::vector<sRecordedMessage> Await(cRecordingObject* probe, VX_NET_DATA_SCALE method, size_t count) {
    for (int i = 0; i < 500 && probe->Received(method).size() < count; ++i) {
      QThread::msleep(2);
      Drain();
    }
    return probe->Received(method);
  }

  QTemporaryDir mDir;
  QString mPath;
  QMutex mLock;
  tOwned<cTestManager> mManager;
};

}  // namespace

TEST(ConfigManagerHash, IsKeccak512NotSha3) {
  EXPECT_EQ(cConfigManager::Hash(QByteArray()).toHex(),
            QByteArray("0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304"
                       "c00fa9caf9d87976ba469bcbe06713b435f091ef2769fb160cdab33d3670680e"));
  const QByteArray salt("\x01\x02\x03", 3);
  EXPECT_EQ(cConfigManager::SaltHash("abcdef", salt), cConfigManager::Hash("```def"));
  EXPECT_EQ(cConfigManager::SaltHash("a", salt), cConfigManager::Hash("`"));
}

TEST_F(ConfigManagerTest, RequestsNeedALoginAndAWellFormedPayload) {
  cTraceCapture traces;
  const struct {
    const char* label;
    bool loggedIn;
    VX_NET_DATA_SCALE method;
    tBytes payload;
    VX_NET_DATA_SCALE reply;  // 0: none
    tBytes replyPayload;
    const char* trace;
  } cases[] = {
      {"256 not logged in", false, 256, {0, 0, 0}, M_REPLY_FAIL, {}, nullptr},
      {"256 short", true, 256, {0, 0}, M_REPLY_FAIL, {}, "Unexpected message size"},
      {"256 count too large", true, 256, {0, 0, 2, 0, 1}, M_REPLY_FAIL, {}, "Unexpected message size"},
      {"257 not logged in", false, 257, {}, M_REPLY_FAIL, {}, nullptr},
      {"257 with payload", true, 257, {1}, M_REPLY_FAIL, {}, "Unexpected message size"},
      {"259 five bytes", false, 259, {0, 0, 0, 1, 0}, 0, {}, "Unexpected message size"},
      {"259 without NUL", true, 259, {0, 0, 0, 1, 'a', 'b'}, 0, {}, "Unexpected message size 6 7"},
      {"259 bytes after the key", true, 259, {0, 0, 0, 1, 'a', 0, 'b'}, 0, {}, "Unexpected message size 7 6"},
      {"260 with payload", false, 260, {1}, M_REPLY_FAIL, {}, "Unexpected message size"},
      {"263 one text", false, 263, {'a', 0}, M_REPLY_FAIL, {}, "Unexpected message size"},
      {"263 without salt", false, 263, {'a', 0, 'b', 0}, M_REPLY_FAIL, {}, nullptr},
      {"264 not logged in", false, 264, {'x', 0, 'y', 0}, M_REPLY_FAIL, {0, 0}, nullptr},
      {"264 one text", true, 264, {'x', 0}, M_REPLY_FAIL, {0, 1}, "Unexpected message size"},
      {"265 short", true, 265, tBytes(64, 1), M_REPLY_FAIL, {}, "Unexpected message size"},
      {"265 not logged in", false, 265, Join(tBytes(64, 1), Text("127.0.0.2")), M_REPLY_FAIL, {}, nullptr},
      {"266 short", false, 266, tBytes(63, 1), M_REPLY_FAIL, {}, "Unexpected message size"},
      {"266 local peer", false, 266, tBytes(64, 1), M_REPLY_FAIL, {}, nullptr},
  };
  for (const auto& c : cases) {
    RenewProbes();
    if (c.loggedIn) {
      ASSERT_EQ(Login("Admin", "4000"), VX_NET_DATA_SCALE(M_REPLY_OK));
    }
    traces.Clear();
    const size_t before = Probe()->ReceivedCount();
    Send(mManager.get(), c.method, c.payload);
    const std::vector<sRecordedMessage> got = Probe()->ReceivedSince(before);
    if (c.reply == 0) {
      EXPECT_TRUE(got.empty()) << c.label;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.label;
      EXPECT_EQ(got[0].mMethod, c.reply) << c.label;
      EXPECT_EQ(got[0].mPayload, c.replyPayload) << c.label;
    }
    if (c.trace) {
      EXPECT_TRUE(traces.Contains(c.trace)) << c.label;
    } else {
      EXPECT_EQ(traces.Lines().size(), 0u) << c.label;
    }
  }
}

TEST_F(ConfigManagerTest, SaltedLogin) {
  // Without a salt, and after a failed attempt used the salt up.
  EXPECT_EQ(Login2(Keccak("Admin"), Keccak("4000"), QByteArray(64, 0)), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  const QByteArray salt = Salt();
  EXPECT_EQ(Login2(Keccak("Admin"), Keccak("4001"), salt), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Login2(Keccak("Admin"), Keccak("4000"), salt), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  // A second salt request replaces the first: its salt is the one that works.
  const QByteArray first = Salt();
  const QByteArray second = Salt();
  EXPECT_NE(first, second);
  EXPECT_EQ(Login2(Keccak("Admin"), Keccak("4000"), second), VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(mManager->AuthenticatedUser(LOCAL_CONNECTION_ID, Probe()->GetHandle()), 0);

  // bob's first entry with a wrong password is passed over for the next bob; equal users:
  // the lower index; an inactive user never logs in; a failure keeps the earlier login.
  EXPECT_EQ(Login("bob", "78"), VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(mManager->AuthenticatedUser(LOCAL_CONNECTION_ID, Probe()->GetHandle()), 3);
  EXPECT_EQ(Login("bob", "77"), VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(mManager->AuthenticatedUser(LOCAL_CONNECTION_ID, Probe()->GetHandle()), 1);
  EXPECT_EQ(Login("eve", "5"), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(mManager->AuthenticatedUser(LOCAL_CONNECTION_ID, Probe()->GetHandle()), 1);
  EXPECT_FALSE(mManager->Authenticated(LOCAL_CONNECTION_ID, Other()->GetHandle()));
}

TEST_F(ConfigManagerTest, NameRequestsAreAnsweredAndRecorded) {
  // Not logged in: status 1 and one empty entry, recorded all the same.
  const tBytes request = Join({0x00, 0x00, 0x01, 0x02}, Text("Mute 1"));
  EXPECT_EQ(Ask(259, request).mPayload, (tBytes{0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Login("bob", "77"), VX_NET_DATA_SCALE(M_REPLY_OK));
  // The local connection speaks the second frame version: parameters are four bytes.
  EXPECT_EQ(Ask(259, request).mPayload,
            Join(Join({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02}, Text("Mixer")),
                 Join({0x00, 0x01, 0x23, 0x45}, Join(Text("Zone 1"), {0x00, 0x00, 0x10, 0x00}))));
  EXPECT_EQ(mManager->ParamChangeInformItems().size(), 1u);
  Ask(259, Join({0, 0, 0, 9}, Text("Other key")));
  EXPECT_EQ(mManager->ParamChangeInformItems().size(), 2u);
  Send(mManager.get(), 261, Text("Mute 1"));
  ASSERT_EQ(mManager->ParamChangeInformItems().size(), 1u);

  // A changed mapping goes to who asked.
  {
    cSyscallLocker lock;
    mManager->SendNameParamChangeMessage(*mManager->ParamChangeInformItems().begin(), 0,
                                         {qMakePair(QString("A"), ULONG(7))});
  }
  Drain();
  ASSERT_EQ(Received(258).size(), 1u);
  EXPECT_EQ(Received(258)[0].mPayload, Join(Text("Other key"), Join({0, 0, 0, 1}, Join(Text("A"), {0, 0, 0, 7}))));
}

TEST_F(ConfigManagerTest, LoginTokensAndUnitPasswords) {
  ASSERT_EQ(Login("bob", "77"), VX_NET_DATA_SCALE(M_REPLY_OK));
  // Only Admin stores tokens.
  const tBytes store = Join(tBytes(64, 7), Text("127.0.0.2"));
  EXPECT_EQ(Ask(265, store).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  const struct {
    const char* unit;
    tBytes reply;
  } units[] = {
      {"Hall B", Join({0, 2}, Text("Hall B"))},
      {"Hall A", {0, 1}},  // only in another element
      {"Foyer", {0, 1}},   // the first entry decides: empty password
      {"Bar", {0, 1}},     // in the second "Units" list
      {"Nowhere", {0, 1}},
  };
  for (const auto& u : units) {
    const sRecordedMessage reply = Ask(264, Join(Text(u.unit), Text("127.0.0.9")));
    EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL)) << u.unit;
    EXPECT_EQ(reply.mPayload, u.reply) << u.unit;
  }
  QString password;
  EXPECT_TRUE(mManager->GetAdminPassword("Hall B", password));
  EXPECT_EQ(password, QString("Ymhh"));

  ASSERT_EQ(Login("Admin", "4000"), VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(Ask(265, store).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  // A token is presented on a connection: the local one has no peer address.
  EXPECT_EQ(Ask(266, tBytes(64, 7), Other()).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));

  // The list is read again when a new file is taken.
  cTraceCapture traces;
  WriteFile("not xml");
  EXPECT_TRUE(mManager->GetAdminPassword("Hall B", password));
  {
    cSyscallLocker lock;
    bool delayed = true;
    EXPECT_TRUE(mManager->ParseNewConfig(delayed));
  }
  EXPECT_FALSE(mManager->GetAdminPassword("Hall B", password));
  EXPECT_TRUE(traces.Contains("Error reading start element - found"));
}

// The reply worker holds the file lock through a copy and needs the router to send each
// chunk: a unit-password request must not wait for the file lock on the syscall thread.
TEST_F(ConfigManagerTest, UnitPasswordRequestDoesNotWaitForTheFileLock) {
  ASSERT_EQ(Login("Admin", "4000"), VX_NET_DATA_SCALE(M_REPLY_OK));
  mLock.lock();
  std::future<sRecordedMessage> reply =
      std::async(std::launch::async, [this] { return Ask(264, Join(Text("Hall B"), Text("127.0.0.9"))); });
  const bool answered = reply.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  mLock.unlock();
  ASSERT_TRUE(answered);
  EXPECT_EQ(reply.get().mPayload, Join({0, 2}, Text("Hall B")));
}

TEST_F(ConfigManagerTest, AllowUserListAndTheUserList) {
  WriteFile("<Controls allowUserList=\"true\"><Layouts/></Controls>\n");
  {
    cSyscallLocker lock;
    mManager->CheckForAllowUserLists();
  }
  EXPECT_TRUE(mManager->AllowUserLists());
  // The inactive eve is left out.
  tBytes expected = {4};
  for (const char* name : {"Admin", "bob", "bob", "bob"}) {
    expected = Join(expected, Text(name));
    expected.push_back(1);
  }
  EXPECT_EQ(SyncValue(Object(USER_LIST_SERVER_OBJECT_NAME), PARAMETER_BASE), expected);

  for (const char* root : {"<Controls allowUserList=\"TRUE\">", "<Controls>", "<Controls allowUserList=\"false\">"}) {
    WriteFile(QByteArray(root) + "<Layouts/></Controls>\n");
    {
      cSyscallLocker lock;
      mManager->CheckForAllowUserLists();
    }
    EXPECT_FALSE(mManager->AllowUserLists()) << root;
    EXPECT_EQ(SyncValue(Object(USER_LIST_SERVER_OBJECT_NAME), PARAMETER_BASE), (tBytes{0})) << root;
  }
  // Only Admin active, without password.
  mManager->mUsers = {{"Admin", "1234", true}};
  WriteFile("<Controls allowUserList=\"true\"><Layouts/></Controls>\n");
  {
    cSyscallLocker lock;
    mManager->CheckForAllowUserLists();
  }
  EXPECT_EQ(SyncValue(Object(USER_LIST_SERVER_OBJECT_NAME), PARAMETER_BASE), Join({1}, Join(Text("Admin"), {0})));

  // The version object lives beside the manager.
  EXPECT_EQ(Request(Object(MANAGER_VERSION_OBJECT_NAME), 256).mPayload, (tBytes{0, 1, 1, 3, 0}));
}

TEST_F(ConfigManagerTest, SceneRecallsReachRunnersOnceAfterTheLastOfABurst) {
  ASSERT_EQ(Login("bob", "77"), VX_NET_DATA_SCALE(M_REPLY_OK));
  Send(mManager.get(), 267, {0});
  ASSERT_EQ(mManager->RunnerInformList().size(), 1u);
  // A client logged in that never asked to be a runner is not told.
  ASSERT_EQ(Login("Admin", "4000", Other()), VX_NET_DATA_SCALE(M_REPLY_OK));

  auto recall = [this](UWORD scene) { Send(mManager.get(), PARAMETER_BASE, {UBYTE(scene >> 8), UBYTE(scene)}); };
  // Scene 3 (internal 2) brings the lunch layout: the runner's choice changes.
  recall(0);
  RouterTick(10);
  recall(5);
  RouterTick(10);
  recall(2);
  RouterTick(50);
  QThread::msleep(50);
  Drain();
  EXPECT_TRUE(Received(260).empty());
  RouterTick(1);
  EXPECT_EQ(Await(Probe(), 260, 1).size(), 1u);
  QThread::msleep(50);
  Drain();
  EXPECT_EQ(Received(260).size(), 1u);
  EXPECT_TRUE(Other()->Received(260).empty());

  // A recall of the current scene does nothing; nor does a rename of another scene.
  recall(2);
  Send(mManager.get(), PARAMETER_BASE + 1, {0, 7});
  RouterTick(60);
  QThread::msleep(50);
  Drain();
  EXPECT_EQ(Received(260).size(), 1u);
}

TEST_F(ConfigManagerTest, AnEndedConnectionLeavesNothingForTheNextPeerOnItsId) {
  // A peer on connection 5: its messages are posted as if from the network, replies to it
  // are taken by an interceptor.
  struct cRemote : cSyscallSendMessageCallback {
    bool SendMessageHandler(cVIDurMessage& m) override {
      if (m.mConnectionId != 5) return false;
      mSent.push_back(sRecordedMessage::From(m));
      return true;
    }
    std::vector<sRecordedMessage> mSent;
  } remote;
  SetSyscallSendMessageCallback(&remote);
  auto fromPeer = [this](VX_NET_DATA_SCALE method, const tBytes& payload) {
    Post(MakeMessage(5, mManager->GetHandle(), 0x77, method, payload));
    Drain();
  };
  fromPeer(260, {});
  ASSERT_EQ(remote.mSent.size(), 1u);
  const QByteArray salt = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(remote.mSent[0].mPayload.data()), 88));
  fromPeer(263, Join(Text(Salted(Keccak("bob"), salt).toBase64()), Text(Salted(Keccak("77"), salt).toBase64())));
  ASSERT_EQ(remote.mSent.back().mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  fromPeer(267, {0});
  fromPeer(259, Join({0, 0, 0, 1}, Text("Mute 1")));
  fromPeer(260, {});  // a pending login too
  ASSERT_TRUE(mManager->Authenticated(5, 0x77));
  ASSERT_EQ(mManager->RunnerInformList().size(), 1u);
  ASSERT_EQ(mManager->ParamChangeInformItems().size(), 1u);
  {
    cSyscallLocker lock;
    mManager->ConnectionTerminated(5, true);
  }
  EXPECT_FALSE(mManager->Authenticated(5, 0x77));
  EXPECT_TRUE(mManager->RunnerInformList().empty());
  EXPECT_TRUE(mManager->ParamChangeInformItems().empty());
  // The next peer on id 5 has no pending salt either.
  remote.mSent.clear();
  fromPeer(263, {'a', 0, 'b', 0});
  ASSERT_EQ(remote.mSent.size(), 1u);
  EXPECT_EQ(remote.mSent[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  SetSyscallSendMessageCallback(nullptr);
}
