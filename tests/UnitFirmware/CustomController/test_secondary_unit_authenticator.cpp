// The secondary-unit authenticator on the real router, the other unit's manager played by
// a recording object and its version object by a scripted one: version checks, the
// salted login it sends, replies taken only from that manager, the coded failures to the
// runner, connection ends, names, and the manager's address check and clean-up.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "CustomController/ConfigManager.h"
#include "CustomController/SecondaryUnitAuthenticator.h"
#include "Support/TestAddresses.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

using namespace CustomController;

namespace {

QByteArray Keccak(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Keccak_512); }
// Mirrors the salting both sides of the login use: XOR the data with the salt byte by byte, then
// hash the result. The loop stops at the shorter of the two, so a short salt leaves the remaining
// bytes unchanged. A 64-byte salt covers a whole 512-bit digest.
QByteArray Salted(const QByteArray& data, const QByteArray& salt) {
  QByteArray copy = data;
  for (int i = 0; i < qMin(copy.size(), salt.size()); ++i) copy[i] = char(copy[i] ^ salt[i]);
  return Keccak(copy);
}
// Texts travel with a terminating zero byte, which is what lets two of them follow each other in
// one payload.
tBytes Text(const QByteArray& text) { return Bytes(text + '\0'); }
tBytes Join(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The stored form of a unit password: the Base64 text of its digest. The login salts the digest
// bytes rather than this text, so the expected payloads below start from Keccak("4000") again.
const QByteArray UNIT_PASSWORD = Keccak("4000").toBase64();

// "Custom Controller Manager Version" answering 256 as told.
class cScriptedVersion : public cNetObject {
public:
  // Registers under the fixed name that the authenticator looks up, so two of these must not exist
  // at once. Method and payload are kept as members and sent unchanged for every message that
  // arrives.
  cScriptedVersion(VX_NET_DATA_SCALE method, const tBytes& reply)
      : cNetObject(MANAGER_VERSION_OBJECT_NAME, 0), mMethod(method), mReply(reply) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    Reply(message, mMethod, mReply.data(), VX_NET_DATA_SCALE(mReply.size()));
  }
  VX_NET_DATA_SCALE mMethod;
  tBytes mReply;
};

// Plays every party around one real authenticator: Probe() is the runner, mManager lends its
// handle as the source of replies, mRemote records what the other unit would receive, and Other()
// is an object with no part in the login. Objects are created and deleted under the syscall lock,
// which is released again before messages are drained.
class AuthenticatorTest : public cRouterFixture {
protected:
  AuthenticatorTest() {
    cSyscallLocker lock;
    mRemote.reset(new cRecordingObject("Remote Manager"));
    mManager.reset(new cRecordingObject("Local Manager"));
  }
  // The authenticator goes first, while the objects whose handles it was given still exist.
  ~AuthenticatorTest() override {
    cSyscallLocker lock;
    mAuthenticator.reset();
    mVersion.reset();
    mRemote.reset();
    mManager.reset();
  }
  // An authenticator for "Hall B" whose seeks stay on this router (no unit address).
  void Make(const QByteArray& password = UNIT_PASSWORD) {
    cSyscallLocker lock;
    // The new authenticator is constructed before reset() deletes the previous one, so for a
    // moment both exist. That works because each takes a new number in its name.
    mAuthenticator.reset(new cSecondaryUnitAuthenticator(LOCAL_CONNECTION_ID, Probe()->GetHandle(),
                                                         mManager->GetHandle(), "Hall B", QString(),
                                                         QString::fromLatin1(password)));
  }
  // The remote manager found, its version object answering as given, one tick.
  void FoundWithVersion(VX_NET_DATA_SCALE method, const tBytes& reply, UWORD remoteConnection = LOCAL_CONNECTION_ID) {
    {
      cSyscallLocker lock;
      // The old version object has to leave the registry before its successor takes the same name.
      // A single reset(new ...) would construct the second while the first is still registered.
      mVersion.reset();
      mVersion.reset(new cScriptedVersion(method, reply));
      // Hands over the remote manager directly instead of waiting for a seek to find it. The
      // version object is already in place at this point, so the version request that follows can
      // be answered.
      mAuthenticator->FoundObject("Custom Controller Config Manager", remoteConnection, mRemote->GetHandle());
    }
    Drain();
    RouterTick();
  }
  // A fresh remote manager (names are unique: the old one goes first).
  void RenewRemote() {
    cSyscallLocker lock;
    mRemote.reset();
    mRemote.reset(new cRecordingObject("Remote Manager"));
  }
  // What reached the runner from the manager's handle.
  std::vector<sRecordedMessage> ToRunner() {
    // Keeps the replies alone and checks the sender of each one: the runner asked the local
    // manager, so an answer must carry that manager's handle and not the authenticator's.
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : Probe()->Received())
      if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL) out.push_back(m);
    for (const sRecordedMessage& m : out) EXPECT_EQ(m.mSource, mManager->GetHandle());
    return out;
  }
  // Sends a reply to the authenticator. A source of 0 stands for the real remote manager. Passing
  // another source or connection gives a reply that looks the same but comes from elsewhere.
  void FromRemote(VX_NET_DATA_SCALE method, const tBytes& payload, UWORD connection = LOCAL_CONNECTION_ID,
                  VX_NET_DATA_SCALE source = 0) {
    Post(MakeMessage(connection, mAuthenticator->GetHandle(), source ? source : mRemote->GetHandle(), method, payload));
    Drain();
  }
  // Logged in up to the salt request: 260 sent.
  void UpTo260() {
    Make();
    // The version reply is a two-byte manager version, high byte first, followed by major, minor
    // and patch of the version asked for: here manager version 1 and 1.3.0.
    FoundWithVersion(M_REPLY_OK, {0, 1, 1, 3, 0});
    // A fatal assertion leaves this helper but not the test that called it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(mRemote->Received(cConfigManager::M_AUTHENTICATE).size(), 1u);
  }

  tOwned<cRecordingObject> mRemote;
  tOwned<cRecordingObject> mManager;
  tOwned<cScriptedVersion> mVersion;
  tOwned<cSecondaryUnitAuthenticator> mAuthenticator;
};

}  // namespace

// Packs the three parts into one number with major highest, so versions can be compared with a
// single <. For example 1.3.1 is 1 * 65536 + 3 * 256 + 1 = 0x010301, just above 1.3.0.
TEST(SecondaryUnitAuthenticatorVersion, ToVersionLong) {
  const struct {
    UBYTE major, minor, patch;
    ULONG value;
  } cases[] = {{1, 3, 0, 0x010300}, {0, 0, 1, 1}, {1, 3, 1, 0x010301}, {255, 255, 255, 0xFFFFFF}};
  for (const auto& c : cases)
    EXPECT_EQ(cSecondaryUnitAuthenticator::ToVersionLong(c.major, c.minor, c.patch), c.value) << int(c.major);
}

TEST_F(AuthenticatorTest, NamesCountUpAndTheVersionClientFollows) {
  Make();
  const std::string first = mAuthenticator->GetName();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // prefix is 29 characters long, and the number is read from there on.
  ASSERT_EQ(first.rfind("Custom Controller 2ndaryAuth_", 0), 0u) << first;
  const int number = std::stoi(first.substr(29));
  EXPECT_EQ(std::string(mAuthenticator->GetVersionClientNetObjectName()), first + "_ManagerVersionSeek");
  EXPECT_TRUE(Exists(first + "_ManagerVersionSeek"));
  EXPECT_EQ(mAuthenticator->Token().size(), 64);
  // A copy, because the next Make() deletes the authenticator that owns the token.
  const QByteArray token = mAuthenticator->Token();
  Make();
  EXPECT_EQ(std::string(mAuthenticator->GetName()), "Custom Controller 2ndaryAuth_" + std::to_string(number + 1));
  EXPECT_FALSE(Exists(first)) << "the first one left the registry";
  EXPECT_FALSE(Exists(first + "_ManagerVersionSeek"));
  EXPECT_NE(mAuthenticator->Token(), token);
}

// The version the other unit's manager reports decides whether the login starts.
TEST_F(AuthenticatorTest, VersionCheck) {
  // Code 4 is followed by two texts, the unit name and the stored password text. The other codes
  // checked in this file are followed by the unit name alone.
  const tBytes code4 = Join(Join({0, 4}, Text("Hall B")), Text(UNIT_PASSWORD));
  // The rows bracket the limit: requests for 1.2.9 and 1.3.0 pass, while 1.3.1 is already too new
  // and gives code 3. An answer that yields no usable version, whether refused, too short or with
  // manager version 0, gives code 4 instead.
  const struct {
    const char* what;
    VX_NET_DATA_SCALE method;
    tBytes reply;
    tBytes failure;  // empty: 260 is sent
  } cases[] = {
      {"asks for 1.3.0", M_REPLY_OK, {0, 1, 1, 3, 0}, {}},
      {"asks for 1.2.9", M_REPLY_OK, {0, 1, 1, 2, 9}, {}},
      {"asks for 1.3.1", M_REPLY_OK, {0, 1, 1, 3, 1}, Join({0, 3}, Text("Hall B"))},
      {"asks for 2.0.0", M_REPLY_OK, {0, 1, 2, 0, 0}, Join({0, 3}, Text("Hall B"))},
      {"manager version 0", M_REPLY_OK, {0, 0, 1, 3, 0}, code4},
      {"refused", M_REPLY_FAIL, {}, code4},
      {"too short", M_REPLY_OK, {0, 1}, code4},
  };
  for (const auto& c : cases) {
    // New probes and a new remote start each row with empty records, so the counts below belong to
    // that row alone.
    RenewProbes();
    RenewRemote();
    Make();
    FoundWithVersion(c.method, c.reply);
    const std::vector<sRecordedMessage> toRunner = ToRunner();
    // An accepted version starts the login and tells the runner nothing yet. A rejected one must
    // send nothing at all to the remote manager, and its single failure message ends the
    // authenticator.
    if (c.failure.empty()) {
      EXPECT_EQ(mRemote->Received(cConfigManager::M_AUTHENTICATE).size(), 1u) << c.what;
      EXPECT_TRUE(toRunner.empty()) << c.what;
      EXPECT_FALSE(mAuthenticator->IsFinished()) << c.what;
    } else {
      EXPECT_TRUE(mRemote->Received().empty()) << c.what;
      ASSERT_EQ(toRunner.size(), 1u) << c.what;
      EXPECT_EQ(toRunner[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL)) << c.what;
      EXPECT_EQ(toRunner[0].mPayload, c.failure) << c.what;
      EXPECT_TRUE(mAuthenticator->IsFinished()) << c.what;
    }
  }
}

TEST_F(AuthenticatorTest, LoginTakesRepliesOnlyFromTheRemoteManager) {
  ASSERT_NO_FATAL_FAILURE(UpTo260());
  // As long as a 512-bit digest, so every digest byte is changed by the salt.
  const QByteArray salt = QByteArray(64, '\x5C');
  const tBytes saltText = Text(salt.toBase64());
  // Another object, and the manager's handle on another connection, cannot answer.
  FromRemote(M_REPLY_OK, saltText, LOCAL_CONNECTION_ID, Other()->GetHandle());
  // The right handle on the wrong connection. A handle identifies an object on its own router
  // alone, so source and connection both have to match.
  FromRemote(M_REPLY_OK, saltText, 7);
  FromRemote(M_REPLY_FAIL, {}, LOCAL_CONNECTION_ID, Other()->GetHandle());
  // After three foreign replies, one of them a refusal, the login has neither advanced nor failed,
  // and the salt request is still the pending one.
  EXPECT_TRUE(mRemote->Received(cConfigManager::M_AUTHENTICATE_PART_2).empty());
  EXPECT_TRUE(ToRunner().empty());
  EXPECT_EQ(mAuthenticator->PendingRequestMethod(), ULONG(cConfigManager::M_AUTHENTICATE));

  // The manager's salt: Admin's name and the file's password digest, salted.
  FromRemote(M_REPLY_OK, saltText);
  const auto login = mRemote->Received(cConfigManager::M_AUTHENTICATE_PART_2);
  ASSERT_EQ(login.size(), 1u);
  // The payload is the salted user name digest followed by the salted password digest, each as
  // Base64 text with its terminator. The expected value is computed independently from the plain
  // words, while the authenticator was given only the stored digest.
  EXPECT_EQ(login[0].mPayload,
            Join(Text(Salted(Keccak("Admin"), salt).toBase64()), Text(Salted(Keccak("4000"), salt).toBase64())));

  // Accepted: a runner on this router has no peer address to bind a token to.
  FromRemote(M_REPLY_OK, {}, LOCAL_CONNECTION_ID, Other()->GetHandle());
  EXPECT_TRUE(ToRunner().empty());
  // The genuine acceptance. The foreign one just before it produced no answer, so the single
  // message found next must stem from this reply.
  FromRemote(M_REPLY_OK, {});
  const std::vector<sRecordedMessage> toRunner = ToRunner();
  ASSERT_EQ(toRunner.size(), 1u);
  // Even an accepted login can end in a failure: code 7 is sent before any token has gone to the
  // remote manager, as the next check confirms.
  EXPECT_EQ(toRunner[0].mPayload, Join({0, 7}, Text("Hall B")));
  EXPECT_TRUE(mRemote->Received(cConfigManager::M_SET_RUNNER_LOGIN_TOKEN).empty());
  EXPECT_TRUE(mAuthenticator->IsFinished());
}

// Refusals at either stage and malformed salts all reach the runner as the same code 6. The
// difference shows in the trace, which is written for malformed salts.
TEST_F(AuthenticatorTest, RefusedLoginsFailWithCodeSix) {
  const struct {
    const char* what;
    bool saltAccepted;
    VX_NET_DATA_SCALE method;
    tBytes reply;
    const char* trace;
  } cases[] = {
      {"salt refused", false, M_REPLY_FAIL, {}, nullptr},
      {"salt without a terminator", false, M_REPLY_OK, {'Q', 'U', 'J', 'D'}, "Salt reply without a terminated text"},
      {"empty salt reply", false, M_REPLY_OK, {}, "Salt reply without a terminated text"},
      {"login refused", true, M_REPLY_FAIL, {}, nullptr},
  };
  for (const auto& c : cases) {
    RenewProbes();
    RenewRemote();
    ASSERT_NO_FATAL_FAILURE(UpTo260());
    // Valid Base64 for a short salt, enough to move the authenticator on to its second request, so
    // that the refusal under test answers the login and not the salt.
    if (c.saltAccepted) FromRemote(M_REPLY_OK, Text("AAAA"));
    // Created after the earlier steps, so only traces caused by the reply under test are captured.
    cTraceCapture traces;
    FromRemote(c.method, c.reply);
    const std::vector<sRecordedMessage> toRunner = ToRunner();
    ASSERT_EQ(toRunner.size(), 1u) << c.what;
    EXPECT_EQ(toRunner[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL)) << c.what;
    EXPECT_EQ(toRunner[0].mPayload, Join({0, 6}, Text("Hall B"))) << c.what;
    if (c.trace) {
      EXPECT_TRUE(traces.Contains(c.trace)) << c.what;
    }
    // Part 2 must be absent whenever the salt stage failed: without a usable salt there is nothing
    // to send.
    EXPECT_EQ(mRemote->Received(cConfigManager::M_AUTHENTICATE_PART_2).size(), c.saltAccepted ? 1u : 0u) << c.what;
  }
}

TEST_F(AuthenticatorTest, ConnectionEnds) {
  // The remote connection: code 5; nothing more after that.
  Make();
  // The remote is placed on connection 5 so that its end can be told apart from the end of the
  // runner's local connection.
  FoundWithVersion(M_REPLY_OK, {0, 1, 1, 3, 0}, 5);
  {
    cSyscallLocker lock;
    mAuthenticator->ConnectionTerminated(5, true);
    // A repeated notice must not produce a second message; the size check below expects exactly
    // one.
    mAuthenticator->ConnectionTerminated(5, true);
  }
  Drain();
  std::vector<sRecordedMessage> toRunner = ToRunner();
  ASSERT_EQ(toRunner.size(), 1u);
  EXPECT_EQ(toRunner[0].mPayload, Join({0, 5}, Text("Hall B")));
  // Once the connection has ended its id is reset to 0xFFFF.
  EXPECT_EQ(mAuthenticator->RemoteConnectionId(), 0xFFFF);

  // The runner's connection: finished without a message.
  RenewProbes();
  Make();
  {
    cSyscallLocker lock;
    mAuthenticator->ConnectionTerminated(LOCAL_CONNECTION_ID, false);
  }
  Drain();
  // The extra ticks give a late message the chance to appear before the runner's record is
  // checked. With the runner gone there is nobody to answer, so finishing silently is the right
  // outcome.
  RouterTick(3);
  EXPECT_TRUE(mAuthenticator->IsFinished());
  EXPECT_TRUE(ToRunner().empty());
}

// The runner may leave while the reachability test still runs: deleting the
// authenticator then stops and frees the test (its thread is joined).
TEST_F(AuthenticatorTest, DeletedWhileTheReachabilityTestRuns) {
  for (int k = 0; k < 3; ++k) {
    {
      cSyscallLocker lock;
      // Unlike Make(), this passes a unit address, and with it Start() has a reachability test to
      // run.
      mAuthenticator.reset(new cSecondaryUnitAuthenticator(LOCAL_CONNECTION_ID, Probe()->GetHandle(),
                                                           mManager->GetHandle(), "127.0.0.1", "127.0.0.1",
                                                           QString::fromLatin1(UNIT_PASSWORD)));
      mAuthenticator->Start();
      // Makes sure the deletion in the next line really meets a running test; otherwise the case
      // would pass without exercising the join.
      EXPECT_TRUE(mAuthenticator->ReachabilityTestRunning());
      mAuthenticator.reset();
    }
  }
  EXPECT_TRUE(ToRunner().empty());
}

// --- The manager's side

namespace {

// The smallest manager that can serve a login: one active user at index 0, with empty names and
// passwords for other indexes. Login() below must use the same user name and password.
class cManager : public cConfigManager {
public:
  cManager(const QString& path, QMutex* lock) : cConfigManager("any", 0xFFFF, 500, path, lock) {}
  void GetNetObjectNameAndParameter(const QString&, UWORD&, tNameParameterList&) override {}
  QString UserName(UWORD user) override { return user == 0 ? QString("Admin") : QString(); }
  QString UserPassword(UWORD user) override { return user == 0 ? QString("4000") : QString(); }
  bool UserHasPassword(UWORD) override { return true; }
  bool UserIsActive(UWORD user) override { return user == 0; }
  UWORD NumberOfUserProfiles() const override { return 1; }
  QString GetSceneName(UWORD) const override { return QString(); }
};

// Where the finder has "Hall B": nothing listens there.
QString HallB() { return nTestAddresses::Host(7); }

// Runs a real manager against a configuration file and a unit finder of its own. The order of
// set-up matters: the file is written and closed and the finder filled before the manager is
// created.
class ManagerAuthenticatorTest : public cRouterFixture {
protected:
  ManagerAuthenticatorTest() : mPath(mDir.filePath("CustomControllerConfig.xml")) {
    QFile file(mPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Controls><Units>\n"
               "  <Unit nameOrIpAddress=\"Hall B\" password=\"" + UNIT_PASSWORD + "\"/>\n"
               "  <Unit nameOrIpAddress=\"127.0.0.1\" password=\"" + UNIT_PASSWORD + "\"/>\n"
               "</Units></Controls>\n");
    file.close();
    // The finder is reached through a global pointer, so the fixture has to replace and remove it
    // for each test. It is created before the manager and deleted after it.
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(HallB()), "Hall B", "Vosker Find", "{}"});
    cSyscallLocker lock;
    mManager.reset(new cManager(mPath, &mLock));
  }
  ~ManagerAuthenticatorTest() override {
    {
      // The inner block releases the syscall lock once the manager is gone, before the finder is
      // deleted.
      cSyscallLocker lock;
      mManager.reset();
    }
    delete gMultiUnitFinder;
    // Cleared so that later tests do not find a pointer to a deleted finder.
    gMultiUnitFinder = nullptr;
  }
  // Logs in as a client would: fetch a salt, then send both salted digests. The salt is 64 bytes,
  // which Base64 turns into 88 characters, and the terminator makes the payload 89. The 88 passed
  // to the decoder leaves the terminator out.
  void Login() {
    const sRecordedMessage salt = Request(mManager.get(), cConfigManager::M_AUTHENTICATE);
    ASSERT_EQ(salt.mPayload.size(), 89u);
    const QByteArray bytes = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(salt.mPayload.data()), 88));
    ASSERT_EQ(Request(mManager.get(), cConfigManager::M_AUTHENTICATE_PART_2,
                      Join(Text(Salted(Keccak("Admin"), bytes).toBase64()), Text(Salted(Keccak("4000"), bytes).toBase64())))
                  .mMethod,
              VX_NET_DATA_SCALE(M_REPLY_OK));
  }
  // Selects replies without looking at their source; the test checks that separately.
  std::vector<sRecordedMessage> Replies() {
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : Probe()->Received())
      if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL) out.push_back(m);
    return out;
  }

  // Declared before mPath because members are initialised in declaration order and mPath is built
  // from this directory. Likewise mLock comes before the manager that is given a pointer to it.
  QTemporaryDir mDir;
  QString mPath;
  QMutex mLock;
  tOwned<cManager> mManager;
};

}  // namespace

// An address passes if the unit entry is that same address, or if the finder has exactly this
// address for the unit's name. The comparison is on plain text: the IPv6-mapped form of the right
// address is refused, and so are empty addresses. The fixture is needed for its finder, although
// the function itself is static.
TEST_F(ManagerAuthenticatorTest, AddressMustBelongToTheNamedUnit) {
  const struct {
    QString unit;
    QString address;
    bool belongs;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2", true},    // a dotted entry is its own address
      {"Hall B", HallB(), true},           // the address the finder has for the name
      {"Hall B", "127.0.0.2", false},
      {"Hall B", "::ffff:" + HallB(), false},  // plain dotted text only
      {"127.0.0.2", "127.0.0.3", false},
      {"Foyer", HallB(), false},           // not announced
      {"Hall B", "", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cConfigManager::AddressBelongsToUnit(c.unit, c.address), c.belongs)
        << c.unit.toStdString() << " " << c.address.toStdString();
}

TEST_F(ManagerAuthenticatorTest, RequestsMakeAuthenticatorsThatGoOnTheTickAfterTheyFinish) {
  ASSERT_NO_FATAL_FAILURE(Login());
  // Drops whatever the login left in the record, so that the first reply counted below belongs to
  // the token request.
  Probe()->Clear();
  // Refused at once: no authenticator.
  Send(mManager.get(), cConfigManager::M_GET_RUNNER_LOGIN_TOKEN, Join(Text("Hall B"), Text("127.0.0.2")));
  // The address does not belong to the named unit, so the manager itself answers with code 2
  // inside the call, and no authenticator is left behind.
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].mPayload, Join({0, 2}, Text("Hall B")));
  EXPECT_TRUE(mManager->Authenticators().empty());

  // Accepted: the answer comes later, from the authenticator, with the manager as source.
  Probe()->Clear();
  Send(mManager.get(), cConfigManager::M_GET_RUNNER_LOGIN_TOKEN, Join(Text("Hall B"), Text(HallB().toLatin1())));
  EXPECT_TRUE(Replies().empty());
  ASSERT_EQ(mManager->Authenticators().size(), 1u);
  // The name is copied now because the authenticator will be gone by the time it is looked up in
  // the registry.
  const std::string name = mManager->Authenticators()[0]->GetName();
  // Waits for the reachability test, which runs on its own thread, by ticking the router up to 500
  // times with 10 ms between, about five seconds at most. It stops at the first reply.
  for (int k = 0; k < 500 && Replies().empty(); ++k) {
    RouterTick();
    QThread::msleep(10);
  }
  // Nothing listens at HallB():51321.
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Replies()[0].mPayload, Join({0, 2}, Text("Hall B")));
  EXPECT_EQ(Replies()[0].mSource, mManager->GetHandle());
  // A finished authenticator is removed on a tick, not at the moment it answers, so one more is
  // needed before the list is empty and its name has left the registry.
  RouterTick();
  EXPECT_TRUE(mManager->Authenticators().empty());
  EXPECT_FALSE(Exists(name));
}
