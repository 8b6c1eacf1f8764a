// The configuration client against "Custom Controller Config Manager" on the real router:
// the manager in the same process with its file in a temporary folder, or a manager
// played on its own connection id (what is sent to it taken by an interceptor).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "CustomController/ConfigClient.h"
#include "CustomController/ConfigManager.h"
#include "Support/FakeNetwork.h"
#include "Support/TestRouter.h"
#include "SyscallThread.h"
#include "TraceCapture.h"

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

// Keeps the downloaded bytes; a set limit makes AppendConfigData refuse beyond it.
class cTestClient : public cCustomControllerConfigClient {
public:
  // Events are noted on the test's thread, whichever thread emits the signal.
  explicit cTestClient(UBYTE minor = 3) : cCustomControllerConfigClient("Test Config Client", 1, minor, 0) {
    // Passing this as the connect context makes Qt run the lambda in the client's thread, queued
    // when the signal comes from another. The blank at the end of each event keeps them apart in
    // mEvents and is part of the endings the tests wait for.
    const auto note = [this](const char* event) { return [this, event] { Note(event); }; };
    connect(this, &cCustomControllerConfigClient::SeekSuccessful, this, note("seek-ok "));
    connect(this, &cCustomControllerConfigClient::SeekFailed, this, note("seek-failed "));
    connect(this, &cCustomControllerConfigClient::Authenticated, this, note("auth-ok "));
    connect(this, &cCustomControllerConfigClient::AuthenticationFailed, this, note("auth-failed "));
    connect(this, &cCustomControllerConfigClient::DownloadProgress, this,
            [this](float f) { Note("progress " + std::to_string(f) + " "); });
    connect(this, &cCustomControllerConfigClient::DownloadConfigSuccessful, this, note("download-ok "));
    connect(this, &cCustomControllerConfigClient::DownloadConfigFailed, this, note("download-failed "));
    connect(this, &cCustomControllerConfigClient::UploadConfigSuccessful, this, note("upload-ok "));
    connect(this, &cCustomControllerConfigClient::UploadConfigFailed, this, note("upload-failed "));
    connect(this, qOverload<>(&cCustomControllerConfigClient::ConnectionTerminated), this, note("terminated "));
    connect(this, &cCustomControllerConfigClient::LoginTokenFailure, this,
            [this](eReplyFailureCodes code, std::string unit, std::string fallback) {
              Note("token-failed " + std::to_string(int(code)) + " '" + unit + "' '" + fallback + "' ");
            });
    connect(this, &cCustomControllerConfigClient::LoginTokenReceived, this, [this](QByteArray token, std::string unit) {
      Note("token " + std::to_string(token.size()) + " '" + unit + "' ");
    });
  }
  void Note(const std::string& event) {
    mEvents += event;
    if (mOnEvent) mOnEvent();
  }
  void ClearConfigData() override { mData.clear(); }
  // A negative limit means none. With a limit of 1, a first chunk of two bytes is refused whole
  // and mData stays empty.
  bool AppendConfigData(const UBYTE* data, int length) override {
    if (mLimit >= 0 && mData.size() + length > mLimit) return false;
    mData.append(reinterpret_cast<const char*>(data), length);
    return true;
  }
  QByteArray mData;
  int mLimit = -1;
  std::string mEvents;
  std::function<void()> mOnEvent;  // after each event
};

QByteArray DigestText(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Keccak_512).toBase64();
}

tBytes Join(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

typedef std::pair<UWORD, VX_NET_DATA_SCALE> tPeer;
const tPeer MANAGER{5, 0x77};

// mSyscall tells the two set-ups apart. MakeLocalManager starts a router thread and its manager
// answers by itself; without that thread nothing is delivered until the test drains the router,
// and FindRemote with FromPeer plays the manager step by step.
class ConfigClientTest : public cRouterFixture, public cSyscallSendMessageCallback {
protected:
  ConfigClientTest() : mPath(mDir.filePath("CustomControllerConfig.xml")) {}
  // The interceptor points at this object, so it is taken off first. The router thread is stopped
  // before the lock is taken and the objects go, so it delivers nothing to them while they are
  // destroyed.
  ~ConfigClientTest() override {
    SetSyscallSendMessageCallback(nullptr);
    if (mSyscall) mSyscall->QuitSyscallAndWait();
    cSyscallLocker lock;
    mClient.reset();
    mManager.reset();
    mVersion.reset();
  }
  bool SendMessageHandler(cVIDurMessage& m) override {
    // False leaves a message to the router, which still has to deliver the local ones. True takes
    // it over, so what is meant for another connection ends in mSent.
    if (m.mConnectionId == LOCAL_CONNECTION_ID) return false;
    mSent.push_back(sRecordedMessage::From(m));
    return true;
  }
  void MakeClient(UBYTE minor = 3) {
    cSyscallLocker lock;
    mClient.reset(new cTestClient(minor));
  }
  // The manager (and its version object) in this process; its worker answers downloads
  // from a thread of its own, so the router delivers on its own thread as in a program.
  void MakeLocalManager(const QByteArray& file) {
    // The file is complete and closed before the manager that uses it exists, and the router
    // thread starts last, when both objects are there.
    QFile out(mPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    cSyscallLocker lock;
    mVersion.reset(new cConfigManagerVersion(MANAGER_VERSION_OBJECT_NAME));
    mManager.reset(new cLocalManager(mPath, &mFileLock));
    mSyscall.reset(new cSyscallThread());
    mSyscall->StartSyscall();
  }
  // Whether the client's events end with ending. With the router on its own thread the
  // event loop runs until the client's signal brings it; on the test's thread everything
  // queued is delivered first.
  bool AwaitEvents(const std::string& ending) {
    // The length check comes first because compare throws when its start lies beyond the string,
    // as the unsigned difference would while mEvents is shorter than the ending. An ending left
    // from an earlier step counts too, so tests clear mEvents before they wait for the same event
    // again.
    const auto done = [&] {
      const std::string& e = mClient->mEvents;
      return e.size() >= ending.size() && e.compare(e.size() - ending.size(), ending.size(), ending) == 0;
    };
    if (mSyscall) {
      QEventLoop loop;
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // only a failure ends it so
      mClient->mOnEvent = [&] {
        if (done()) loop.quit();
      };
      // quit has no effect on a loop that is not running yet, so exec must not be entered when the
      // ending is already there; it could wait until the timer fires.
      if (!done()) loop.exec();
      // The hook refers to loop and done, which end with this call.
      mClient->mOnEvent = nullptr;
    } else {
      while (gRegistryRouter->GetNumberOfMessagesInBuffer() > 0) Drain();
    }
    if (done()) return true;
    ADD_FAILURE() << "events: " << mClient->mEvents;
    return false;
  }
  void Find() {
    {
      cSyscallLocker lock;
      mClient->FindLocalSeekRemote(CONFIG_MANAGER_OBJECT_NAME);
    }
    ASSERT_TRUE(AwaitEvents("seek-ok "));
  }
  // The manager played on its own connection: found there, no version object anywhere.
  void FindRemote() {
    SetSyscallSendMessageCallback(this);
    Locked([this] { mClient->FoundObject(CONFIG_MANAGER_OBJECT_NAME, MANAGER.first, MANAGER.second); });
    ASSERT_TRUE(AwaitEvents("seek-ok "));
    mClient->mEvents.clear();
  }
  void FromPeer(const tPeer& peer, VX_NET_DATA_SCALE method, const tBytes& payload) {
    Post(MakeMessage(peer.first, mClient->GetHandle(), peer.second, method, payload));
    Drain();
  }
  template <typename F>
  void Locked(F f) {
    cSyscallLocker lock;
    f();
  }

  std::unique_ptr<cSyscallThread> mSyscall;
  QTemporaryDir mDir;
  QString mPath;
  QMutex mFileLock;
  tOwned<cConfigManagerVersion> mVersion;
  tOwned<cLocalManager> mManager;
  tOwned<cTestClient> mClient;
  std::vector<sRecordedMessage> mSent;
};

}  // namespace

TEST_F(ConfigClientTest, SaltedLoginThenDownloadAndUploadAgainstTheManager) {
  QByteArray file;
  for (int i = 0; i < 70000; ++i) file.append(char('a' + i % 26));
  MakeLocalManager(file);
  MakeClient();
  Find();
  EXPECT_EQ(mClient->ManagerVersion(), 1);
  Locked([this] { mClient->Authenticate(DigestText("Admin"), DigestText("4000")); });
  ASSERT_TRUE(AwaitEvents("auth-ok "));
  mClient->mEvents.clear();
  Locked([this] { mClient->DownloadFullConfig(); });
  ASSERT_TRUE(AwaitEvents("download-ok "));
  // The first of three chunks gives 1/3, so this also shows that the 70000 bytes did not come in
  // one piece. The 17 characters are "progress " and the eight of the number.
  EXPECT_EQ(mClient->mEvents.substr(0, 17), "progress 0.333333");
  EXPECT_EQ(mClient->mData, file);
  EXPECT_FALSE(mClient->RequestInProgress());

  // 9 bytes 4000 times are 36000, more than the 32000 that one upload chunk carries, so the
  // manager has to put two chunks together.
  const QByteArray upload = QByteArray("<layout/>").repeated(4000);
  mClient->mEvents.clear();
  Locked([&] { mClient->UploadConfig(upload); });
  ASSERT_TRUE(AwaitEvents("upload-ok "));
  mClient->mEvents.clear();
  Locked([this] { mClient->DownloadFullConfig(); });
  ASSERT_TRUE(AwaitEvents("download-ok "));
  EXPECT_EQ(mClient->mData, upload);
  EXPECT_EQ(mClient->Status(), 0);
}

TEST_F(ConfigClientTest, WrongPasswordFailsTheLogin) {
  MakeLocalManager("<layout/>");
  MakeClient();
  Find();
  Locked([this] { mClient->Authenticate(DigestText("Admin"), DigestText("4001")); });
  ASSERT_TRUE(AwaitEvents("auth-failed "));
  EXPECT_EQ(mClient->Status(), 5);
  EXPECT_FALSE(mClient->RequestInProgress());
}

TEST_F(ConfigClientTest, ClientOlderThanTheManagerNeedsIsRefused) {
  MakeLocalManager("<layout/>");
  MakeClient(2);  // 1.2.0 below the minimum 1.3.0
  // Not through Find, which expects the seek to succeed. The manager is there, but the version
  // check ends the seek as failed, with status 7 instead of the 2 of a missing manager.
  Locked([this] { mClient->FindLocalSeekRemote(CONFIG_MANAGER_OBJECT_NAME); });
  ASSERT_TRUE(AwaitEvents("seek-failed "));
  EXPECT_EQ(mClient->Status(), 7);
}

TEST_F(ConfigClientTest, MissingManagerFailsTheSeek) {
  MakeClient();
  // The search result is handed in directly, with the id and handle that stand for an object not
  // found. The client fails the seek within the call, so there is nothing to wait for.
  Locked([this] { mClient->FoundObject(CONFIG_MANAGER_OBJECT_NAME, 0xFFFF, 0xFFFFFFFF); });
  EXPECT_EQ(mClient->mEvents, "seek-failed ");
  EXPECT_EQ(mClient->Status(), 2);
}

TEST_F(ConfigClientTest, UploadChunks) {
  const struct {
    int size;
    // The header is two 16-bit numbers, high byte first: the index of the chunk and that of the
    // last one. 32001 bytes make 32000 + 4 = 32004 with {0, 0, 0, 1}, then 1 + 4 = 5 with {0, 1,
    // 0, 1}. An empty upload still sends one chunk, the header alone.
    std::vector<std::pair<size_t, tBytes>> chunks;  // payload length, header
  } cases[] = {
      {0, {{4, {0, 0, 0, 0}}}},
      {32000, {{32004, {0, 0, 0, 0}}}},
      {32001, {{32004, {0, 0, 0, 1}}, {5, {0, 1, 0, 1}}}},
  };
  MakeClient();
  FindRemote();
  for (const auto& c : cases) {
    mSent.clear();
    QByteArray data(c.size, 'x');
    Locked([&] { mClient->UploadConfig(data); });
    ASSERT_EQ(mSent.size(), c.chunks.size()) << c.size;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(mSent[i].mMethod, VX_NET_DATA_SCALE(cConfigManager::M_STORE_CONFIG));
      EXPECT_EQ(mSent[i].mDestination, MANAGER.second);
      ASSERT_EQ(mSent[i].mPayload.size(), c.chunks[i].first) << c.size;
      EXPECT_EQ(tBytes(mSent[i].mPayload.begin(), mSent[i].mPayload.begin() + 4), c.chunks[i].second);
    }
    FromPeer(MANAGER, cConfigManager::M_UPLOAD_STATUS, {0, 0});
  }
  EXPECT_EQ(mClient->mEvents, "upload-ok upload-ok upload-ok ");
}

TEST_F(ConfigClientTest, UploadStatusesAndStrayStatus) {
  cTraceCapture traces;
  MakeClient();
  FindRemote();
  FromPeer(MANAGER, cConfigManager::M_UPLOAD_STATUS, {0, 0});
  EXPECT_EQ(traces.Count("M_MANAGER_STATUS received when no upload in progress"), 1);
  EXPECT_EQ(mClient->mEvents, "");
  // The order matters: manager status 6 is passed through, 1 becomes the general 4, and the
  // success at the end does not reset Status, which still reads 4 from the case before.
  const struct {
    UWORD status;
    int clientStatus;
  } cases[] = {{6, 6}, {1, 4}, {0, 4}};
  for (const auto& c : cases) {
    Locked([this] { mClient->UploadConfig("x"); });
    FromPeer(MANAGER, cConfigManager::M_UPLOAD_STATUS, {UBYTE(c.status >> 8), UBYTE(c.status)});
    EXPECT_EQ(mClient->Status(), c.clientStatus) << c.status;
  }
  EXPECT_EQ(mClient->mEvents, "upload-failed upload-failed upload-ok ");
}

TEST_F(ConfigClientTest, OldFormLoginWithoutVersionObject) {
  MakeClient();
  FindRemote();
  // Without a version object the version stays -1 and the client logs in the old way, sending name
  // and password as they were given.
  EXPECT_EQ(mClient->ManagerVersion(), -1);
  Locked([this] { mClient->Authenticate("Admin", "4000"); });
  ASSERT_EQ(mSent.size(), 1u);
  EXPECT_EQ(mSent[0].mMethod, VX_NET_DATA_SCALE(cConfigManager::M_AUTHENTICATE));
  // Two literals, because the null and the digits after it would be read as one octal escape in a
  // single literal. The length, 6 + 5 = 11 with both nulls, is given because QByteArray would
  // otherwise stop at the first null.
  EXPECT_EQ(mSent[0].mPayload, Bytes(QByteArray("Admin\0" "4000\0", 11)));
  FromPeer(MANAGER, M_REPLY_OK, {});
  EXPECT_EQ(mClient->mEvents, "auth-ok ");
}

TEST_F(ConfigClientTest, RepliesFromAnyoneButTheManagerAreIgnored) {
  MakeClient();
  FindRemote();
  Locked([this] { mClient->DownloadFullConfig(); });
  // One complete chunk, index 0 with last index 0. From a wrong sender it would finish the
  // download if the client compared the connection or the handle alone. From the manager, progress
  // is (0 + 1) / (0 + 1) = 1.
  const tBytes chunk{0, 0, 0, 0, 'a', 'b'};
  FromPeer({6, MANAGER.second}, M_REPLY_OK, chunk);
  FromPeer({MANAGER.first, 0x78}, M_REPLY_OK, chunk);
  FromPeer({6, MANAGER.second}, cConfigManager::M_UPLOAD_STATUS, {0, 0});
  EXPECT_EQ(mClient->mEvents, "");
  EXPECT_TRUE(mClient->RequestInProgress());
  // A single chunk from the manager: full progress, then success.
  FromPeer(MANAGER, M_REPLY_OK, chunk);
  EXPECT_EQ(mClient->mEvents, "progress 1.000000 download-ok ");
  EXPECT_EQ(mClient->mData, QByteArray("ab"));
}

TEST_F(ConfigClientTest, DownloadFailures) {
  MakeClient();
  FindRemote();
  // With index 0 and last index 1, progress 1 / 2 is reported before AppendConfigData refuses the
  // two bytes, and Status keeps the 0 it had. That case stands first, while no earlier failure has
  // set a status. Three bytes cannot hold the header of four.
  const struct {
    const char* label;
    VX_NET_DATA_SCALE method;
    tBytes payload;
    int limit;
    std::string events;
    int status;
  } cases[] = {
      {"not kept", M_REPLY_OK, {0, 0, 0, 1, 'a', 'b'}, 1, "progress 0.500000 download-failed ", 0},
      {"refused", M_REPLY_FAIL, {}, -1, "download-failed ", 4},
      {"short chunk", M_REPLY_OK, {0, 0, 0}, -1, "download-failed ", 4},
  };
  for (const auto& c : cases) {
    mClient->mEvents.clear();
    mClient->mLimit = c.limit;
    Locked([this] { mClient->DownloadFullConfig(); });
    FromPeer(MANAGER, c.method, c.payload);
    EXPECT_EQ(mClient->mEvents, c.events) << c.label;
    EXPECT_FALSE(mClient->RequestInProgress()) << c.label;
    EXPECT_EQ(mClient->Status(), c.status) << c.label;
  }
}

TEST_F(ConfigClientTest, LoginTokenReplies) {
  MakeClient();
  FindRemote();
  const tBytes token(64, 0xAB);
  // A good reply is the 64 token bytes, then the null-terminated unit; 63 bytes already count as a
  // failure with code 0. A failure is a 16-bit code, the unit and an optional fallback. A single
  // byte holds no code and gives 0, while a text without its null is dropped but its code, 3, is
  // kept.
  const struct {
    const char* label;
    VX_NET_DATA_SCALE method;
    tBytes payload;
    std::string events;
  } cases[] = {
      {"token", M_REPLY_OK, Join(token, Bytes(QByteArray("unit2\0", 6))), "token 64 'unit2' "},
      {"short token", M_REPLY_OK, tBytes(63, 1), "token-failed 0 '' '' "},
      {"failure", M_REPLY_FAIL, Join({0, 2}, Bytes(QByteArray("unit2\0", 6))), "token-failed 2 'unit2' '' "},
      {"fallback", M_REPLY_FAIL, Join({0, 4}, Bytes(QByteArray("unit2\0hash\0", 11))), "token-failed 4 'unit2' 'hash' "},
      {"short failure", M_REPLY_FAIL, {0}, "token-failed 0 '' '' "},
      {"unterminated", M_REPLY_FAIL, {0, 3, 'u'}, "token-failed 3 '' '' "},
  };
  for (const auto& c : cases) {
    mClient->mEvents.clear();
    Locked([this] { mClient->RequestLoginToken("unit2", "x"); });
    FromPeer(MANAGER, c.method, c.payload);
    EXPECT_EQ(mClient->mEvents, c.events) << c.label;
    EXPECT_FALSE(mClient->RequestInProgress()) << c.label;
  }
}

TEST_F(ConfigClientTest, ConnectionLoss) {
  MakeClient();
  FindRemote();
  Locked([this] { mClient->DownloadFullConfig(); });
  // Another connection going away does not touch the download. The loss of the manager's own is
  // told first as terminated, then as the failure of the running request, with status 3.
  Locked([this] { mClient->ConnectionTerminated(6, true); });
  EXPECT_EQ(mClient->mEvents, "");
  EXPECT_EQ(mClient->Status(), 0);
  Locked([this] { mClient->ConnectionTerminated(MANAGER.first, true); });
  EXPECT_EQ(mClient->mEvents, "terminated download-failed ");
  EXPECT_EQ(mClient->Status(), 3);
}

TEST_F(ConfigClientTest, RecordingOverARequestTraces) {
  cTraceCapture traces;
  MakeClient();
  FindRemote();
  Locked([this] {
    mClient->DownloadFullConfig();
    mClient->DownloadFullConfig();
  });
  EXPECT_EQ(traces.Count("Overwriting existing request method 257 with 257"), 1);
}

namespace {

// Writes down every reply or update it is handed.
class cRequester : public cVIDurWidgetClientInterface {
public:
  explicit cRequester(const char* name) : mName(name) {}
  // Writes the kind, then the pairs, closed by a semicolon, as in "B 0: unit5/Mixer=7; ". An empty
  // list leaves "A 3:; ", so a reply without pairs can be told from no reply.
  void NameAndParamReceived(UWORD kind, const tNameParameterList& pairs) override {
    mLog += mName + " " + std::to_string(kind) + ":";
    for (const auto& pair : pairs) mLog += " " + pair.first.toStdString() + "=" + std::to_string(pair.second);
    mLog += "; ";
  }
  std::string mName;
  std::string mLog;
};

tBytes U16(UWORD v) { return {UBYTE(v >> 8), UBYTE(v)}; }
tBytes U32(ULONG v) { return {UBYTE(v >> 24), UBYTE(v >> 16), UBYTE(v >> 8), UBYTE(v)}; }
// The length plus one takes in the terminating null, which ends a text in these messages.
tBytes Text(const char* text) { return Bytes(QByteArray(text, int(std::strlen(text)) + 1)); }

// Kind, count, then the pairs with numbers four bytes wide or two.
tBytes Pairs(UWORD kind, const std::vector<std::pair<const char*, ULONG>>& pairs, bool wide = true) {
  tBytes out = Join(U16(kind), U16(UWORD(pairs.size())));
  for (const auto& p : pairs) out = Join(Join(out, Text(p.first)), wide ? U32(p.second) : U16(UWORD(p.second)));
  return out;
}

// The manager played on a V2 connection to host "unit5".
class NameRequestTest : public ConfigClientTest {
protected:
  // The connection is made known before the manager is found on it. Its host name is what the
  // client puts before object names, as in "unit5/Mixer", and its V2 mark decides that numbers are
  // four bytes wide.
  NameRequestTest() {
    mNetwork.AddConnection(MANAGER.first, true, "unit5");
    MakeClient();
    FindRemote();
  }
  // What went to the manager since the last call: "259 id key" and "261 key".
  std::string Sent() {
    std::string out;
    for (const auto& m : mSent) {
      const tBytes& p = m.mPayload;
      // Four bytes of id and at least the null of the key; a shorter payload is listed by its
      // method number instead. The last byte is left out of the text because it is that null.
      if (m.mMethod == cConfigManager::M_REQUEST_NAME_PARAM && p.size() >= 5)
        out += "259 " + std::to_string((ULONG(p[0]) << 24) | (ULONG(p[1]) << 16) | (ULONG(p[2]) << 8) | p[3]) + " " +
               std::string(p.begin() + 4, p.end() - 1) + "; ";
      else if (m.mMethod == cConfigManager::M_FORGET_NAME_PARAM && !p.empty())
        out += "261 " + std::string(p.begin(), p.end() - 1) + "; ";
      else
        out += "method " + std::to_string(m.mMethod) + "; ";
    }
    mSent.clear();
    return out;
  }
  void Request(const char* key, cRequester& requester) {
    Locked([&] { mClient->RequestNameParam(key, &requester); });
  }
  // From the manager, then the GUI thread's queued dispatch.
  void Deliver(VX_NET_DATA_SCALE method, const tBytes& payload, const tPeer& from = MANAGER) {
    FromPeer(from, method, payload);
    QCoreApplication::processEvents();
  }

  cFakeNetwork mNetwork;
  cRequester mA{"A"};
  cRequester mB{"B"};
};

}  // namespace

// A requester holds one key at a time, and a request gets the next id even when its key is already
// asked for. A's move from k1 to k2 sends no forget, because B still holds k1; asking for k2 again
// does, as A was its one holder. Removing B twice frees k1 once.
TEST_F(NameRequestTest, SharedKeysAreForgottenOnlyWhenNobodyHoldsThem) {
  Request("k1", mA);
  Request("k1", mB);
  EXPECT_EQ(Sent(), "259 0 k1; 259 1 k1; ");
  Request("k2", mA);  // B still holds k1
  EXPECT_EQ(Sent(), "259 2 k2; ");
  Request("k2", mA);  // asked again: its own k2 is forgotten first
  EXPECT_EQ(Sent(), "261 k2; 259 3 k2; ");
  Locked([this] { mClient->RemoveRequestsFor(&mB); });
  Locked([this] { mClient->RemoveRequestsFor(&mB); });
  EXPECT_EQ(Sent(), "261 k1; ");
  EXPECT_EQ(mSent.size(), 0u);
}

TEST_F(NameRequestTest, RepliesReachTheirRequesterOnce) {
  Request("k1", mA);
  Request("k2", mB);
  // Replies are matched by id, not by order, so 1 may be answered before 0. 0x10002 is 65538,
  // which needs the four-byte form. An id is used up by its reply.
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(1), Pairs(0, {{"Input 1", 0x10002}, {"Mixer", 7}})));
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Pairs(3, {})));
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Pairs(0, {{"again", 1}})));  // already dispatched
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(9), Pairs(0, {{"never", 1}})));  // never sent
  EXPECT_EQ(mB.mLog, "B 0: unit5/Input 1=65538 unit5/Mixer=7; ");
  EXPECT_EQ(mA.mLog, "A 3:; ");
  // A V1 connection carries two-byte numbers.
  mNetwork.mV2.erase(MANAGER.first);
  Request("k3", mA);
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(2), Pairs(1, {{"Gate", 300}}, false)));
  EXPECT_EQ(mA.mLog, "A 3:; A 1: unit5/Gate=300; ");
}

TEST_F(NameRequestTest, UpdatesReachEverySubscriberOfThatKey) {
  Request("k1", mA);
  Request("k1", mB);
  // An update names the key instead of an id, goes to both holders and needs no reply before it.
  // The third one shows that keys are compared whole: "k" is no match for "k1".
  Deliver(cConfigManager::M_NAME_PARAM_CHANGED, Join(Text("k1"), Pairs(0, {{"Obj", 4}})));
  Deliver(cConfigManager::M_NAME_PARAM_CHANGED, Join(Text("k2"), Pairs(0, {{"Other", 5}})));  // nobody holds k2
  Deliver(cConfigManager::M_NAME_PARAM_CHANGED, Join(Text("k"), Pairs(0, {{"Prefix", 5}})));
  EXPECT_EQ(mA.mLog, "A 0: unit5/Obj=4; ");
  EXPECT_EQ(mB.mLog, "B 0: unit5/Obj=4; ");
}

TEST_F(NameRequestTest, MalformedOrForeignRepliesAndUpdatesAreDropped) {
  Request("k1", mA);
  // The faulty replies carry id 0, which is pending, so it is their form or sender that gets them
  // dropped. A reply needs 8 bytes before its pairs, 4 of id, 2 of kind and 2 of count; the first
  // case has 7. Where two pairs are counted and one is sent, the message is dropped whole rather
  // than delivering the first.
  const struct {
    const char* label;
    VX_NET_DATA_SCALE method;
    tBytes payload;
    tPeer from;
  } cases[] = {
      {"reply header cut", cConfigManager::M_NAME_PARAM_REPLY, {0, 0, 0, 0, 0, 0, 0}, MANAGER},
      {"fewer pairs than counted", cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Join(U16(0), Join(U16(2), Join(Text("a"), U32(1))))), MANAGER},
      {"unterminated name", cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Join(U16(0), Join(U16(1), {'a', 'b'}))), MANAGER},
      {"number cut", cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Join(U16(0), Join(U16(1), Join(Text("a"), {0, 0, 1})))), MANAGER},
      {"update key unterminated", cConfigManager::M_NAME_PARAM_CHANGED, {'k', '1'}, MANAGER},
      {"update without count", cConfigManager::M_NAME_PARAM_CHANGED, Join(Text("k1"), {0, 0, 0}), MANAGER},
      {"update pairs cut", cConfigManager::M_NAME_PARAM_CHANGED, Join(Text("k1"), Join(U16(0), U16(1))), MANAGER},
      {"reply from another connection", cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Pairs(0, {})), {6, MANAGER.second}},
      {"update from another handle", cConfigManager::M_NAME_PARAM_CHANGED, Join(Text("k1"), Pairs(0, {})), {MANAGER.first, 0x78}},
  };
  for (const auto& c : cases) {
    cTraceCapture traces;
    Deliver(c.method, c.payload, c.from);
    EXPECT_EQ(traces.Lines().size(), 1u) << c.label;
  }
  EXPECT_EQ(mA.mLog, "");
  // The request is still pending: its sound reply gets through.
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(0), Pairs(0, {{"Obj", 1}})));
  EXPECT_EQ(mA.mLog, "A 0: unit5/Obj=1; ");
}

namespace {

// One group "g/p": count 4, two per channel, first 0, stride 4, offset 2, fed by method 4097.
tBytes Description(const char* name = "g/p", ULONG source = 4097) {
  return Join(Join(Text(name), U32(source)), {4, 0, 1, 4, 2});
}

// The describer's pairs are first the parameter count, 4096, then the descriptions; the single one
// here, 4097, is what the setup waits for.
const tNameParameterList METERING_REPLY{
    {"Metering Sources", 4096}, {"Custom Controller Metering Describer", 4096},
    {"Custom Controller Metering Describer", 4097}};

class MeteringTest : public cRouterFixture {
protected:
  MeteringTest() {
    cSyscallLocker lock;
    mClient.reset(new cMeteringSourcesClient("Meters_MeteringClient"));
    QObject::connect(mClient.get(), &cMeteringSourcesClient::SetupCompleteSignal,
                     [this](bool connected) { mEvents += connected ? "setup-ok " : "setup-failed "; });
    QObject::connect(mClient.get(), &cMeteringSourcesClient::ReLinkRequiredSignal, [this] { mEvents += "relink "; });
  }
  ~MeteringTest() override {
    cSyscallLocker lock;
    mClient.reset();
  }
  // The client finishes its setup in a queued call, so the event loop has to turn after the
  // delivery.
  void ToClient(VX_NET_DATA_SCALE method, const tBytes& payload) {
    Post(MakeMessage(5, mClient->GetHandle(), 0x77, method, payload));
    Drain();
    QCoreApplication::processEvents();
  }
  void SetUp16() {
    mClient->NameAndParamReceived(0, METERING_REPLY);
    ToClient(4096, U16(16));
    ToClient(4097, Description());
  }
  std::string Translate(const char* key) {
    QString name;
    UWORD parameter = 0;
    if (!mClient->GetRepeatedMeterNameAndParameter(key, name, parameter)) return "false";
    return name.toStdString() + " " + std::to_string(parameter);
  }

  tOwned<cMeteringSourcesClient> mClient;
  std::string mEvents;
};

}  // namespace

TEST_F(MeteringTest, KeysMapToTheDescribedGroupsParameters) {
  cTraceCapture traces;
  SetUp16();
  ASSERT_EQ(mEvents, "setup-ok ");
  ASSERT_TRUE(mClient->Ready());
  EXPECT_EQ(mClient->Repeater()->GetNumberOfParameters(), 16u);
  // The parameter is 4096 + 2 * channel, plus 1 for the right side: channel 1 gives 4098 for left
  // and 4099 for righths, and without a side the first of the two is taken. The channel is read
  // leniently, so " 3x" is 3 and gives 4102. Channel 4 lies past the group's four and is refused
  // in silence, like an unknown group or a channel without a number. The empty part after a final
  // slash is not counted.
  const struct {
    const char* key;
    std::string result;
    std::string trace;
  } cases[] = {
      {"meter/g/p/1/righths", "Meters_MeteringClient_Repeater 4099", ""},
      {"grmeter/g/p/0", "Meters_MeteringClient_Repeater 4096", ""},
      {"meter/g/p/1/left", "Meters_MeteringClient_Repeater 4098", ""},
      {"meter/g/p/ 3x", "Meters_MeteringClient_Repeater 4102", ""},
      {"meter/g/p/4", "false", ""},
      {"meter/g/q/0", "false", ""},
      {"meter/g/p/x", "false", ""},
      {"", "false", "Unexpected empty ObjectName"},
      {"xmeter/g/p/1", "false", "Expected ObjectParts[0] to be 'meter' or 'grmeter', got 'xmeter'"},
      {"meter/g/p", "false", "Expected at least 4 ObjectParts, got 3"},
      {"meter/g/p/", "false", "Expected at least 4 ObjectParts, got 3"},
      {"meter/g/p/256", "false", "ChannelNumber out of range: 256"},
  };
  for (const auto& c : cases) {
    traces.Clear();
    EXPECT_EQ(Translate(c.key), c.result) << c.key;
    const auto lines = traces.Lines();
    EXPECT_EQ(lines.size(), c.trace.empty() ? 0u : 1u) << c.key;
    if (!c.trace.empty()) {
      EXPECT_TRUE(traces.Contains(c.trace)) << c.key;
    }
  }
}

TEST_F(MeteringTest, LevelsAreTakenFromTheArrayAndSmoothedEveryTick) {
  SetUp16();
  cMeterRepeater* repeater = mClient->Repeater();
  ASSERT_NE(repeater, nullptr);
  // Eight values in entries of four bytes, the level in the last two, high byte first: i = 0 is
  // -100 or 0xFF9C, so bytes 2 and 3 are 0xFF and 0x9C. The other bytes stay 0, so reading at a
  // wrong offset shows.
  tBytes levels(32, 0);
  for (int i = 0; i < 8; ++i) {
    const SWORD v = SWORD(-100 * (i + 1));
    levels[size_t(4 * i + 2)] = UBYTE(UWORD(v) >> 8);
    levels[size_t(4 * i + 3)] = UBYTE(v);
  }
  Post(MakeMessage(5, repeater->GetHandle(), 0x77, 4097, levels));
  Drain();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(repeater->mValues[size_t(i)].first, -100 * (i + 1)) << i;
  // A shorter array leaves the values beyond it as they were.
  Post(MakeMessage(5, repeater->GetHandle(), 0x77, 4097, tBytes(8, 0)));
  Drain();
  EXPECT_EQ(repeater->mValues[1].first, 0);
  EXPECT_EQ(repeater->mValues[2].first, -300);

  Subscribe(repeater, 4096);
  int ticks = 0;
  {
    cSyscallLocker lock;
    // first is the level taken from the array, second the smoothed value that is sent. A rise is
    // followed at once, from -9000 to -2000 in one tick. A fall takes 384 a tick: 18 * 384 = 6912
    // gives -8912, and the 19th step would pass the level, so it ends at -9000.
    repeater->mValues[0] = {-2000, -9000};
    repeater->ActionTick();
    EXPECT_EQ(repeater->mValues[0].second, -2000);
    repeater->mValues[0].first = -9000;
    while (repeater->mValues[0].second != -9000 && ticks < 100) {
      repeater->ActionTick();
      ++ticks;
      if (ticks == 18) {
        EXPECT_EQ(repeater->mValues[0].second, -8912);
      }
    }
  }
  EXPECT_EQ(ticks, 19);
  Drain();
  const auto sent = Received(4096);
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent.front().mPayload, U16(UWORD(SWORD(-2000))));
  EXPECT_EQ(sent.back().mPayload, U16(UWORD(SWORD(-9000))));
}

TEST_F(MeteringTest, UnfinishedOrFailedSetups) {
  cTraceCapture traces;
  // Two pairs: nothing to describe, so the setup never completes.
  mClient->NameAndParamReceived(0, METERING_REPLY.mid(0, 2));
  ToClient(4096, U16(16));
  ToClient(4097, Description());
  EXPECT_EQ(mEvents, "");
  EXPECT_FALSE(mClient->Ready());
  EXPECT_EQ(Translate("meter/g/p/0"), "false");
  EXPECT_EQ(traces.Count("MeterRepeater not connected"), 1);
  // A failed reply: ready without a repeater.
  mClient->NameAndParamReceived(1, METERING_REPLY);
  EXPECT_EQ(mEvents, "setup-failed ");
  // Ready means that the setup is over, not that it worked; HasRepeater tells the two apart.
  EXPECT_TRUE(mClient->Ready());
  EXPECT_FALSE(mClient->HasRepeater());
  EXPECT_EQ(Translate("meter/g/p/0"), "false");
  EXPECT_EQ(traces.Count("MeterRepeater not connected"), 2);
}

TEST_F(MeteringTest, ShortDescriptionsAreDroppedAndNotCounted) {
  cTraceCapture traces;
  mClient->NameAndParamReceived(0, METERING_REPLY);
  ToClient(4096, U16(16));
  // Empty, a name without its null, and four bytes after the source where five are needed. A
  // dropped description does not stand in for the awaited one, so the setup completes with the
  // sound one sent after them.
  const tBytes shortOnes[] = {{}, {'g', '/', 'p'}, Join(Text("g/p"), {0, 0, 0x10, 1, 4, 0, 1, 4})};
  for (const tBytes& payload : shortOnes) ToClient(4097, payload);
  EXPECT_EQ(traces.Count("Meter description of"), 3);
  EXPECT_EQ(mEvents, "");
  ToClient(4097, Description());
  EXPECT_EQ(mEvents, "setup-ok ");
}

TEST_F(NameRequestTest, MeterKeysGoToTheRepeaterAndAreAskedAgainAfterANewLayout) {
  cTraceCapture traces;
  std::string metering;
  QObject::connect(mClient.get(), &cCustomControllerConfigClient::MeteringSetupCompleteSignal,
          [&metering](bool connected) { metering += connected ? "setup-ok " : "setup-failed "; });
  Locked([this] { mClient->StartMetering(); });
  EXPECT_EQ(Sent(), "259 0 metering-sources; ");
  Deliver(cConfigManager::M_NAME_PARAM_REPLY,
          Join(U32(0), Pairs(0, {{"Metering Sources", 4096},
                                 {"Custom Controller Metering Describer", 4096},
                                 {"Custom Controller Metering Describer", 4097}})));
  const VX_NET_DATA_SCALE meters = mClient->MeteringClient()->GetHandle();
  const auto describe = [&] {
    Post(MakeMessage(MANAGER.first, meters, 0x79, 4096, U16(16)));
    Post(MakeMessage(MANAGER.first, meters, 0x79, 4097, Description()));
    Drain();
    QCoreApplication::processEvents();
  };
  describe();
  EXPECT_EQ(metering, "setup-ok ");
  ASSERT_TRUE(mClient->MeteringReady());

  // The unit's own pair is replaced by the repeater's for a meter key only.
  Request("meter/g/p/1/righths", mA);
  Request("xmeter/g/p/1", mB);
  EXPECT_EQ(Sent(), "259 1 meter/g/p/1/righths; 259 2 xmeter/g/p/1; ");
  // For the meter key the pair "Meter" becomes the local repeater's, without the host prefix, and
  // its parameter is worked out from the key: 4096 + 2 * 1 + 1 = 4099, whatever the 4100 in the
  // reply. The second pair stays the unit's. xmeter is no meter key, so its pair passes unchanged.
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(1), Pairs(0, {{"Meter", 4100}, {"Other", 3}})));
  Deliver(cConfigManager::M_NAME_PARAM_REPLY, Join(U32(2), Pairs(0, {{"Meter", 4100}})));
  EXPECT_EQ(mA.mLog, "A 0: Test Config Client_MeteringClient_Repeater=4099 unit5/Other=3; ");
  EXPECT_EQ(mB.mLog, "B 0: unit5/Meter=4100; ");

  // A new layout: descriptions again, translations refused until rebuilt, then the meter key asked again.
  Post(MakeMessage(MANAGER.first, meters, 0x79, 4097, Description()));
  Drain();
  // The delivery has already put the old layout out of use, but the rebuild waits for the event
  // loop. In between a key has to be refused, as the old groups may no longer match it.
  EXPECT_FALSE(mClient->MeteringReady());
  QString name;
  UWORD parameter = 0;
  EXPECT_FALSE(mClient->MeteringClient()->GetRepeatedMeterNameAndParameter("meter/g/p/0", name, parameter));
  EXPECT_EQ(traces.Count("MeterRepeater not connected"), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(metering, "setup-ok ");
  // The finished rebuild raises no second setup-ok. It makes the client forget A's meter key and
  // ask for it again with the next id, 3, while B's key is left alone.
  EXPECT_EQ(Sent(), "261 meter/g/p/1/righths; 259 3 meter/g/p/1/righths; ");
}
