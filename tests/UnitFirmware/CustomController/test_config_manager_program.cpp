// "Custom Controller Config Manager" of VoskerUnit on the simulated board, over VIDur TCP:
// the version object, the user list, refusals before a login, salted login, the whole
// file and a runner copy in chunks, name replies on a first-version connection and login
// tokens presented from other loopback addresses, and tokens for a second unit at the
// unit port (a unit program, or the test node standing in for old firmware). The
// layout file and two user profiles are placed under the data root before the unit starts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QtEndian>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "Support/TestAddresses.h"
#include "Support/UnitFiles.h"
#include "Support/UnitProgramClient.h"
#include "UserProfiles/UserProfile.h"

namespace {

using namespace nUnitProgram;

const char* const MANAGER = "Custom Controller Config Manager";
const ULONG ADMIN_PASSWORD = 123456;  // stored values
const ULONG BOB_PASSWORD = 777;

const QByteArray PRELUDE_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CustomControls allowUserList=\"true\">\n"
    "  <Units>\n";
const QByteArray PRELUDE_TAIL = "  </Units>\n";
const QByteArray UNIT_LINE = "    <Unit nameOrIpAddress=\"Hall B\" password=\"c2VjcmV0==\"/>\n";
const QByteArray PLAIN_UNIT_LINE = "    <Unit nameOrIpAddress=\"Hall B\" />\n";
const QByteArray MAIN =
    "    <Layout name=\"Main\" allUsers=\"0\" users=\"anna,bob\" orientation=\"2\">\n"
    "      <Widget type=\"button\" imageResourceId=\"3\" font=\":7\">\n"
    "      </Widget>\n"
    "    </Layout>\n";
const QByteArray WIDE = "    <Layout name=\"Wide\" phone=\"0\" orientation=\"1\"><Widget backgroundResourceId=\"4\"/></Layout>\n";
const QByteArray R3 = "    <Resource id=\"3\" data=\"AAA\"/>\n";
const QByteArray R4 = "    <Resource id=\"4\" data=\"BBB\"/>\n";
const QByteArray R7 = "    <Resource id=\"7\" data=\"CCC\"/>\n";

const QByteArray SAVER =
    "    <Layout name=\"Saver\" screensaver=\"1\" allScenes=\"0\" scenes=\"&quot;Lunch.*&quot;\">\n"
    "      <Widget type=\"clock\" font=\"Sans\">\n"
    "    </Layout>\n";

QByteArray LayoutFile(const QByteArray& head = PRELUDE_HEAD, const QByteArray& more = QByteArray()) {
  return head + UNIT_LINE + PRELUDE_TAIL + "  <Layouts>\n" + MAIN + WIDE + more + "  </Layouts>\n  <Resources>\n" + R3 +
         R4 + R7 + "  </Resources>\n</CustomControls>\n";
}

QByteArray Keccak(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Keccak_512); }
QByteArray Salted(const QByteArray& data, const QByteArray& salt) {
  QByteArray copy = data;
  for (int i = 0; i < qMin(copy.size(), salt.size()); ++i) copy[i] = char(copy[i] ^ salt[i]);
  return Keccak(copy);
}
tBytes Text(const QByteArray& text) {
  tBytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}
tBytes Join(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
QByteArray AsText(const tBytes& bytes, size_t from = 0) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()) + from, int(bytes.size() - from));
}
// Address n of this test's own network.
QByteArray At(int n) { return nTestAddresses::Host(n).toLatin1(); }
int ChunkIndex(const tBytes& p) { return p.size() < 4 ? -1 : (p[0] << 8) | p[1]; }
int ChunkLast(const tBytes& p) { return p.size() < 4 ? -2 : (p[2] << 8) | p[3]; }

// A peer speaking first-version frames over its own TCP connection from a loopback
// address of its choice; it never sends a hello, so the unit keeps the first version.
class cRawPeer {
public:
  struct sFrame {
    VX_NET_DATA_SCALE mMethod = 0;
    tBytes mPayload;
  };
  cRawPeer(const QByteArray& from, quint16 port, const QByteArray& to = "127.0.0.1") {
    mSocket.bind(QHostAddress(QString(from)));
    mSocket.connectToHost(QHostAddress(QString(to)), port);
    mConnected = mSocket.waitForConnected(10000);
  }
  bool Connected() const { return mConnected; }
  void Close() {
    mSocket.abort();
    mConnected = false;
  }
  void Send(UWORD destination, UWORD method, const tBytes& payload = {}) {
    QByteArray frame;
    frame.append(char(0xF0));
    for (UWORD field : {UWORD(0), destination, SOURCE, method, UWORD(payload.size())})
      frame.append(char(field >> 8)).append(char(field));
    frame.append(AsText(payload));
    frame.append(char(0xF7));
    mSocket.write(frame);
    mSocket.waitForBytesWritten(5000);
  }
  // The next frame of the first version to this peer; method 0 when none came in time.
  sFrame Next(int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      sFrame frame;
      if (Take(frame)) return frame;
      if (timer.elapsed() > timeoutMs) return sFrame();
      mSocket.waitForReadyRead(50);
      mBuffer.append(mSocket.readAll());
    }
  }
  // The reply of a request (utility frames and other methods skipped).
  sFrame Request(UWORD destination, UWORD method, const tBytes& payload = {}) {
    Send(destination, method, payload);
    for (;;) {
      sFrame f = Next();
      if (f.mMethod == 0 || f.mMethod == M_REPLY_OK || f.mMethod == M_REPLY_FAIL || f.mMethod == 257) return f;
    }
  }
  UWORD Find(const char* name) {
    const sFrame reply = Request(0, M_REG_FIND_OBJECT, Text(name));
    EXPECT_EQ(reply.mPayload.size(), 2u) << name;
    return reply.mMethod == M_REPLY_OK && reply.mPayload.size() == 2 ? UWORD(reply.mPayload[0] << 8 | reply.mPayload[1])
                                                                       : UWORD(0);
  }
  static constexpr UWORD SOURCE = 0x0101;

private:
  bool Take(sFrame& frame) {
    while (!mBuffer.isEmpty()) {
      const UBYTE start = UBYTE(mBuffer[0]);
      int header = 0, length = 0;
      if (start == 0xE0) {
        if (mBuffer.size() < 3) return false;
        header = 3;
        length = UBYTE(mBuffer[1]) << 8 | UBYTE(mBuffer[2]);
      } else if (start == 0xF0) {
        if (mBuffer.size() < 11) return false;
        header = 11;
        length = UBYTE(mBuffer[9]) << 8 | UBYTE(mBuffer[10]);
      } else {
        ADD_FAILURE() << "unexpected frame start " << int(start);
        mBuffer.clear();
        return false;
      }
      if (mBuffer.size() < header + length + 1) return false;
      if (start == 0xF0) {
        EXPECT_EQ((UBYTE(mBuffer[3]) << 8 | UBYTE(mBuffer[4])), SOURCE);
        frame.mMethod = UBYTE(mBuffer[7]) << 8 | UBYTE(mBuffer[8]);
        frame.mPayload.assign(mBuffer.begin() + header, mBuffer.begin() + header + length);
      }
      mBuffer.remove(0, header + length + 1);
      if (start == 0xF0) return true;
    }
    return false;
  }

  QTcpSocket mSocket;
  QByteArray mBuffer;
  bool mConnected = false;
};

std::vector<tBytes> OthersWith(const cClient& client, VX_NET_DATA_SCALE method) {
  std::vector<tBytes> out;
  for (const sReceived& r : client.mOthers)
    if (r.mMethod == method) out.push_back(r.mPayload);
  return out;
}

tBytes Chunk(UWORD sequence, UWORD last, const QByteArray& bytes = QByteArray()) {
  return Join({UBYTE(sequence >> 8), UBYTE(sequence), UBYTE(last >> 8), UBYTE(last)},
              tBytes(bytes.begin(), bytes.end()));
}

// The cases of a fixture share its unit: each begins on a connection of its own, with the
// fixture's layout file stored.
class ConfigManagerProgramTest : public cUnitProgramFixture {
protected:
  const char* Board() const override { return "ZMX_64"; }
  const char* Program() const override { return ZMX_VOSKER_UNIT_PROGRAM; }
  bool SharedUnit() const override { return true; }
  void Prepare(const QString& root) override {
    const QString home = root + QDir::homePath();
    WriteAll(home + "/Data/Unit/CustomControllerConfig.xml", mLayout);
    cUserProfile admin = cUserProfile::CreateAdminProfile();
    admin.password = ADMIN_PASSWORD;
    cUserProfile bob = cUserProfile::CreateDefaultProfile(1);
    bob.SetUserName("bob");
    bob.password = BOB_PASSWORD;
    bob.isActive = true;
    bob.needsNewPassword = false;
    for (const QString& base : {home, root + "/mnt/user"}) {
      const QString profiles = base + "/PersistentData/Unit/UserProfiles/";
      WriteAll(profiles + "Admin.prof", ProfileFileBytes(admin));
      WriteAll(profiles + "User 002.prof", ProfileFileBytes(bob));
    }
  }
  void SetUp() override {
    cUnitProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    mManager = Find(MANAGER);
    ASSERT_NE(mManager, INVALID_HANDLE);
  }
  // A new connection is not logged in; an upload of an earlier case is undone by uploading
  // the fixture's layout again (as Admin, on a connection left afterwards).
  void ResetSharedUnit() override {
    mManager = Find(MANAGER);
    ASSERT_NE(mManager, INVALID_HANDLE);
    ASSERT_EQ(Request(mManager, 257).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
    if (ReadAll(StoredLayout()) == mLayout) return;
    ASSERT_EQ(Login(Salt(), "Admin", QByteArray::number(ADMIN_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
    Send(mManager, 258, Chunk(0, 0, mLayout));
    ASSERT_TRUE(Spin([&] { return !OthersWith(*mClient, 256).empty(); }));
    ASSERT_EQ(OthersWith(*mClient, 256)[0], (tBytes{0, 0}));
    ASSERT_EQ(ReadAll(StoredLayout()), mLayout);
    Disconnect();
    Connect();
    ASSERT_TRUE(LinksMade());
  }
  QString StoredLayout() const {
    return mUnit->mRoot.path() + QDir::homePath() + "/Data/Unit/CustomControllerConfig.xml";
  }
  // Whether the unit has heard a unit announce name (it says so on its console).
  bool Found(cUnitProcess& unit, const QByteArray& name) {
    return Spin([&] { return unit.ReadOutput().contains("Unit found: \"" + name + "\""); });
  }
  // A message to the manager from a client of the fixture's connection.
  void SendFrom(cClient& client, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = mConnection;
    m.mDestination = mManager;
    m.mSource = client.GetHandle();
    m.mMethod = method;
    cSyscallLocker lock;
    SyscallSendMessage(m);
  }
  sReceived RequestFrom(cClient& client, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    const size_t before = client.mReplies.size();
    SendFrom(client, method, payload);
    if (!Spin([&] { return client.mReplies.size() > before; })) return sReceived{0, {}, 0, 0};
    return client.mReplies[before];
  }
  QByteArray Salt(cClient* client = nullptr) {
    const sReceived reply = RequestFrom(client ? *client : *mClient, 260);
    EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_EQ(reply.mPayload.size(), 89u);
    if (reply.mPayload.size() != 89) return QByteArray();
    EXPECT_EQ(reply.mPayload.back(), 0);
    const QByteArray text = AsText(reply.mPayload).left(88);
    // Standard Base64 with padding.
    const QByteArray salt = QByteArray::fromBase64(text);
    EXPECT_EQ(salt.toBase64(), text);
    return salt;
  }
  VX_NET_DATA_SCALE Login(const QByteArray& salt, const QByteArray& name, const QByteArray& password,
                          cClient* client = nullptr) {
    return RequestFrom(client ? *client : *mClient, 263,
                       Join(Text(Salted(Keccak(name), salt).toBase64()), Text(Salted(Keccak(password), salt).toBase64())))
        .mMethod;
  }
  // A copy in chunks (method 257 or 256): the joined contents; null after a refusal.
  QByteArray Copy(VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    const size_t before = mClient->mReplies.size();
    Send(mManager, method, payload);
    QByteArray joined("");
    size_t next = before;
    bool done = false;
    Spin([&] {
      while (!done && next < mClient->mReplies.size()) {
        const sReceived& r = mClient->mReplies[next++];
        if (r.mMethod != M_REPLY_OK) {
          done = true;
          joined = QByteArray();
          break;
        }
        EXPECT_EQ(ChunkIndex(r.mPayload), int(next - before - 1));
        joined.append(AsText(r.mPayload, 4));
        done = ChunkIndex(r.mPayload) == ChunkLast(r.mPayload);
      }
      return done;
    });
    EXPECT_TRUE(done);
    return joined;
  }

  QByteArray mLayout = LayoutFile();
  VX_NET_DATA_SCALE mManager = INVALID_HANDLE;
};

class ConfigManagerProgramWithoutUserListTest : public ConfigManagerProgramTest {
protected:
  ConfigManagerProgramWithoutUserListTest() {
    mLayout = LayoutFile("<?xml version=\"1.0\"?>\n<CustomControls>\n  <Units>\n");
  }
};

class ConfigManagerProgramScenesTest : public ConfigManagerProgramTest {
protected:
  ConfigManagerProgramScenesTest() { mLayout = LayoutFile(PRELUDE_HEAD, SAVER); }
  // Scene 1 "Lunch service" and scene 2 "Dinner" stored; the second recalled.
  void StoreScenes() {
    mScenes = Find("Unit Scene Manager");
    for (UBYTE scene : {0, 1}) ASSERT_EQ(Request(mScenes, 258, {0, scene}).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    ASSERT_EQ(Request(mScenes, 268, Join({0, 0}, Text("Lunch service"))).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    ASSERT_EQ(Request(mScenes, 268, Join({0, 1}, Text("Dinner"))).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    Subscribe(mScenes, RECALL_COMPLETE);
    ASSERT_TRUE(RecallAndWait(1));
  }
  void Recall(UBYTE scene) { Send(mScenes, PARAMETER_BASE, {0, scene}); }
  // A recall, awaited until the scene manager reports it done.
  bool RecallAndWait(UBYTE scene) {
    const size_t before = mClient->mInforms.size();
    Recall(scene);
    return Spin([&] {
      for (size_t k = before; k < mClient->mInforms.size(); ++k)
        if (mClient->mInforms[k].mMethod == RECALL_COMPLETE && mClient->mInforms[k].mPayload == tBytes{0, scene})
          return true;
      return false;
    });
  }
  static const VX_NET_DATA_SCALE RECALL_COMPLETE = PARAMETER_BASE + 3;
  VX_NET_DATA_SCALE mScenes = INVALID_HANDLE;
  size_t LayoutsChanged(const cClient& client) const {
    size_t n = 0;
    for (const sReceived& r : client.mOthers) n += r.mMethod == 260 ? 1 : 0;
    return n;
  }
};

// The file's unit is named for this test process, so that only its own test node
// announces that name.
QByteArray AnnouncedUnitName() { return nTestAddresses::UniqueName("Hall ").toLatin1(); }

class ConfigManagerProgramFinderTest : public ConfigManagerProgramTest {
protected:
  ConfigManagerProgramFinderTest() { mLayout = LayoutFile().replace("Hall B", AnnouncedUnitName()); }
};

tBytes UserListOf(cClient& client) {
  for (const sReceived& r : client.mInforms)
    if (r.mMethod == PARAMETER_BASE) return r.mPayload;
  return {0xEE};
}

}  // namespace

TEST_F(ConfigManagerProgramTest, VersionUserListAndLogin) {
  // The version object answers whatever the request carries.
  EXPECT_EQ(Request(Find("Custom Controller Manager Version"), 256, {1, 2, 3}).mPayload, (tBytes{0, 1, 1, 3, 0}));
  Subscribe(Find("Custom Controller User List Server"), PARAMETER_BASE, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE) > 0; }));
  EXPECT_EQ(UserListOf(*mClient), Join(Join({2}, Text("Admin")), Join({1}, Join(Text("bob"), {1}))));

  // Not logged in: refusals, and a name request answered with status 1.
  const struct {
    VX_NET_DATA_SCALE method;
    tBytes payload;
    tBytes reply;
  } refusals[] = {{257, {}, {}}, {256, {0, 0, 0}, {}}, {264, Join(Text("Hall B"), Text("127.0.0.9")), {0, 0}}};
  for (const auto& r : refusals) {
    const sReceived reply = Request(mManager, r.method, r.payload);
    EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL)) << r.method;
    EXPECT_EQ(reply.mPayload, r.reply) << r.method;
  }
  ASSERT_TRUE(NetworkIsConnectionVIDurV2(mConnection));
  const size_t others = mClient->mOthers.size();
  Send(mManager, 259, Join({1, 2, 3, 4}, Text("Mute 1")));
  ASSERT_TRUE(Spin([&] { return mClient->mOthers.size() > others; }));
  EXPECT_EQ(mClient->mOthers[others].mMethod, 257u);
  EXPECT_EQ(mClient->mOthers[others].mPayload, (tBytes{1, 2, 3, 4, 0, 1, 0, 1, 0, 0, 0, 0, 0}));

  // A wrong password, then bob.
  EXPECT_EQ(Login(Salt(), "bob", "778"), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  const QByteArray salt = Salt();
  ASSERT_EQ(salt.size(), 64);
  ASSERT_EQ(Login(salt, "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(Copy(257), LayoutFile());
  // The salt is used up; a wrong password fails; the login stays.
  EXPECT_EQ(Login(salt, "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Login(Salt(), "Admin", "1"), VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(Copy(257), LayoutFile());

  // A desktop runner holding resource 3: without the password, only what it lacks.
  EXPECT_EQ(Copy(256, {0, 0, 1, 0, 3}),
            PRELUDE_HEAD + PLAIN_UNIT_LINE + PRELUDE_TAIL + "    <Layouts>\n" + MAIN + WIDE + "    </Layouts>\n" +
                "    <Resources>\n" + R4 + R7 + "    </Resources>\n" + "</CustomControls>");
}

TEST_F(ConfigManagerProgramWithoutUserListTest, UserListIsOneZeroByte) {
  Subscribe(Find("Custom Controller User List Server"), PARAMETER_BASE, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE) > 0; }));
  EXPECT_EQ(UserListOf(*mClient), (tBytes{0}));
}

TEST_F(ConfigManagerProgramTest, FirstVersionPeersAndTokensFromTheirOwnAddresses) {
  // Name replies carry two-byte parameters on a first-version connection.
  cRawPeer other(At(2), mUnit->Port());
  ASSERT_TRUE(other.Connected());
  const UWORD manager = other.Find(MANAGER);
  ASSERT_NE(manager, 0);
  const cRawPeer::sFrame name = other.Request(manager, 259, Join({1, 2, 3, 4}, Text("Mute 1")));
  EXPECT_EQ(name.mMethod, 257u);
  EXPECT_EQ(name.mPayload, (tBytes{1, 2, 3, 4, 0, 1, 0, 1, 0, 0, 0}));

  // Admin stores a token for the runner's address.
  ASSERT_EQ(Login(Salt(), "Admin", QByteArray::number(ADMIN_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  // Unit passwords: a listed unit cannot be reached yet; an unlisted one has no password.
  EXPECT_EQ(Request(mManager, 264, Join(Text("Hall B"), Text("127.0.0.9"))).mPayload, Join({0, 2}, Text("Hall B")));
  EXPECT_EQ(Request(mManager, 264, Join(Text("Foyer"), Text("127.0.0.9"))).mPayload, (tBytes{0, 1}));
  const tBytes token(64, 0x5A);
  ASSERT_EQ(Request(mManager, 265, Join(token, Text(At(3)))).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));

  // Refused from another address, accepted once from its own, refused the second time.
  EXPECT_EQ(other.Request(manager, 266, token).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(other.Request(manager, 257).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  cRawPeer runner(At(3), mUnit->Port());
  ASSERT_TRUE(runner.Connected());
  EXPECT_EQ(runner.Request(manager, 266, token).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  const cRawPeer::sFrame chunk = runner.Request(manager, 257);
  EXPECT_EQ(chunk.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(AsText(chunk.mPayload, 4), LayoutFile());
  cRawPeer again(At(3), mUnit->Port());
  ASSERT_TRUE(again.Connected());
  EXPECT_EQ(again.Request(manager, 266, token).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(again.Request(manager, 257).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
}

TEST_F(ConfigManagerProgramScenesTest, SceneRecallsTellRunnersOnceAfterTheLastOfABurst) {
  ASSERT_NO_FATAL_FAILURE(StoreScenes());
  const auto recall = [&](UBYTE scene) { Recall(scene); };

  // bob runs layouts on a desktop; Admin is logged in on another client and never asks.
  ASSERT_EQ(Login(Salt(), "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_FALSE(Copy(256, {0, 0, 0}).contains("Saver"));
  tOwned<cClient> editor;
  {
    cSyscallLocker lock;
    editor.reset(new cClient("Layout Editor"));
  }
  ASSERT_EQ(Login(Salt(editor.get()), "Admin", QByteArray::number(ADMIN_PASSWORD), editor.get()),
            VX_NET_DATA_SCALE(M_REPLY_OK));
  // Scene changes are told 50 of the manager's ticks after the last: none is pending.
  ASSERT_TRUE(TicksPassed(55));
  ASSERT_EQ(LayoutsChanged(*mClient), 0u);

  // A lunch scene brings the screensaver: told after the debounce, about a second.
  QElapsedTimer timer;
  timer.start();
  recall(0);
  ASSERT_TRUE(Spin([&] { return LayoutsChanged(*mClient) == 1; }));
  EXPECT_GE(timer.elapsed(), 900);
  EXPECT_TRUE(Copy(256, {0, 0, 0}).contains(SAVER));

  // Three recalls ten ticks apart, ending on another scene: told once.
  recall(1);
  ASSERT_TRUE(TicksPassed(10));
  recall(0);
  ASSERT_TRUE(TicksPassed(10));
  recall(1);
  ASSERT_TRUE(Spin([&] { return LayoutsChanged(*mClient) == 2; }));
  ASSERT_TRUE(TicksPassed(55));
  EXPECT_EQ(LayoutsChanged(*mClient), 2u);
  EXPECT_FALSE(Copy(256, {0, 0, 0}).contains("Saver"));
  EXPECT_EQ(LayoutsChanged(*editor), 0u);
  cSyscallLocker lock;
  editor.reset();
}

// A unit the finder has heard announce the file's unit name: the runner copy gives its
// address.
TEST_F(ConfigManagerProgramFinderTest, RunnerCopyNamesTheAddressOfAnAnnouncedUnit) {
  QProcess node;
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(ZMX_TEST_NODE, {"--listen", "0", "--listen-address", QString(At(5)), "--responder",
                             "Vosker Find," + QString::fromUtf8(AnnouncedUnitName()) + ",{}"});
  QByteArray output;
  ASSERT_TRUE(Spin([&] {
    node.waitForReadyRead(5);
    output += node.readAll();
    return output.contains("READY");
  })) << output.constData();
  ASSERT_EQ(Login(Salt(), "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  const QByteArray expected = "    <Unit nameOrIpAddress=\"" + AnnouncedUnitName() +
                              "\"  unitFinderIpAddress=\"" + At(5) + "\" />\n";
  // Asked once the unit has heard the node's announcement.
  ASSERT_TRUE(Found(*mUnit, AnnouncedUnitName()));
  const QByteArray copy = Copy(256, {0, 0, 0});
  EXPECT_TRUE(copy.contains(expected)) << copy.left(300).constData();
  EXPECT_FALSE(copy.contains("password="));
  node.kill();
  node.waitForFinished(10000);
}

// A runner that left is forgotten: the next peer from its address, very likely on its
// connection id, is not told of a scene change meant for it.
TEST_F(ConfigManagerProgramScenesTest, ARunnerThatLeftIsNotToldAnything) {
  ASSERT_NO_FATAL_FAILURE(StoreScenes());
  ASSERT_EQ(Login(Salt(), "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  Send(mManager, 267, {0});
  int disconnections = 0;
  {
    cRawPeer gone(At(2), mUnit->Port());
    ASSERT_TRUE(gone.Connected());
    const UWORD manager = gone.Find(MANAGER);
    const cRawPeer::sFrame salt = gone.Request(manager, 260);
    ASSERT_EQ(salt.mPayload.size(), 89u);
    const QByteArray bytes = QByteArray::fromBase64(AsText(salt.mPayload).left(88));
    ASSERT_EQ(gone.Request(manager, 263,
                           Join(Text(Salted(Keccak("bob"), bytes).toBase64()),
                                Text(Salted(Keccak(QByteArray::number(BOB_PASSWORD)), bytes).toBase64())))
                  .mMethod,
              VX_NET_DATA_SCALE(M_REPLY_OK));
    gone.Send(manager, 267, {0});
    ASSERT_TRUE(RecallAndWait(0));
    cRawPeer::sFrame notice;
    for (int k = 0; k < 5 && notice.mMethod != 260; ++k) notice = gone.Next();
    ASSERT_EQ(notice.mMethod, 260u);
    disconnections = mUnit->EventLog().count("Disconnected (VIDur)");
  }
  // The unit has let the runner go once it logs the disconnection.
  ASSERT_TRUE(Spin([&] { return mUnit->EventLog().count("Disconnected (VIDur)") > disconnections; }));
  cRawPeer next(At(2), mUnit->Port());
  ASSERT_TRUE(next.Connected());
  ASSERT_NE(next.Find(MANAGER), 0);
  const size_t told = LayoutsChanged(*mClient);
  ASSERT_TRUE(RecallAndWait(1));
  ASSERT_TRUE(Spin([&] { return LayoutsChanged(*mClient) > told; }));
  // The runners are told together: what comes next on the peer's connection is the answer
  // to its own request.
  next.Send(0, M_REG_FIND_OBJECT, Text(MANAGER));
  const cRawPeer::sFrame heard = next.Next();
  EXPECT_EQ(heard.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK)) << "method " << heard.mMethod;
}

// --- Login tokens for another unit: the primary here, the secondary at the unit port.

namespace {

QByteArray Secondary() { return At(2); }
const quint16 SECONDARY_PORT = 51321;
const QByteArray RIGHT_PASSWORD = Keccak(QByteArray::number(ADMIN_PASSWORD)).toBase64();
const QByteArray WRONG_PASSWORD = Keccak("654321").toBase64();

// The name the secondary announces: only this test process's secondary bears it.
QByteArray SecondaryName() { return nTestAddresses::UniqueName("Deck ").toLatin1(); }

QByteArray PrimaryLayout() {
  return PRELUDE_HEAD + "    <Unit nameOrIpAddress=\"" + SecondaryName() + "\" password=\"" + RIGHT_PASSWORD +
         "\"/>\n" + "    <Unit nameOrIpAddress=\"" + Secondary() + "\" password=\"" + WRONG_PASSWORD + "\"/>\n" +
         "    <Unit nameOrIpAddress=\"" + At(6) + "\" password=\"" + RIGHT_PASSWORD + "\"/>\n" + PRELUDE_TAIL +
         "  <Layouts>\n" + MAIN + "  </Layouts>\n</CustomControls>\n";
}

// Established TCP connections of a process to address:port (its socket inodes in
// /proc/net/tcp).
int ConnectionsOfProcessTo(qint64 pid, const QByteArray& address, quint16 port) {
  QSet<QByteArray> inodes;
  const QDir fds(QString("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    char target[64] = {0};
    const QByteArray path = fds.filePath(fd).toLocal8Bit();
    const ssize_t n = ::readlink(path.constData(), target, sizeof(target) - 1);
    const QByteArray link(target, n > 0 ? int(n) : 0);
    if (link.startsWith("socket:[")) inodes.insert(link.mid(8, link.size() - 9));
  }
  const quint32 ip = QHostAddress(QString(address)).toIPv4Address();
  const QByteArray remote = QByteArray::number(qFromBigEndian(ip), 16).toUpper().rightJustified(8, '0') + ":" +
                            QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  QFile table("/proc/net/tcp");
  if (!table.open(QIODevice::ReadOnly)) return -1;
  int count = 0;
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 10 || fields[2] != remote || fields[3] != "01") continue;
    if (inodes.contains(fields[9])) ++count;
  }
  return count;
}

class SecondaryUnitProgramTest : public ConfigManagerProgramTest {
protected:
  SecondaryUnitProgramTest() { mLayout = PrimaryLayout(); }
  // Each case its own primary: the first authenticator of a program is named "_0".
  bool SharedUnit() const override { return false; }
  void TearDown() override {
    mSecondary.reset();
    StopNode();
    ConfigManagerProgramTest::TearDown();
  }
  // A VoskerUnit at the secondary's address and port announcing SecondaryName(), Admin's
  // password known.
  void StartSecondary() {
    const QByteArray name = SecondaryName();
    mSecondary.reset(new cUnitProcess(Program(),
                                      {"--simulated-board", "ZMX_64", "--vidur-address", QString(Secondary())},
                                      [name](const QString& root) {
                                        const QString home = root + QDir::homePath();
                                        WriteAll(home + "/Data/Unit/CustomControllerConfig.xml", LayoutFile());
                                        cUserProfile admin = cUserProfile::CreateAdminProfile();
                                        admin.password = ADMIN_PASSWORD;
                                        WriteAll(home + "/PersistentData/Unit/UserProfiles/Admin.prof",
                                                 ProfileFileBytes(admin));
                                        WriteAll(home + "/PersistentData/Unit/UnitName.dat", name);
                                      }));
    ASSERT_TRUE(mSecondary->WaitForOutput("Booted in:  ")) << mSecondary->mOutput.constData();
    // Its users reach its manager through start-up links: it takes logins once they are made.
    ASSERT_TRUE(mSecondary->WaitForOutput("Start-up links made")) << mSecondary->mOutput.constData();
  }
  // zmx_test_node at the secondary's address and port with the given objects.
  void StartNode(const QStringList& objects) {
    QStringList arguments{"--listen-address", QString(Secondary()), "--listen", QString::number(SECONDARY_PORT)};
    for (const QString& object : objects) arguments << "--object" << object;
    mNode.reset(new QProcess);
    mNode->setProcessChannelMode(QProcess::MergedChannels);
    mNode->start(ZMX_TEST_NODE, arguments);
    ASSERT_TRUE(NodeSays("READY")) << mNodeOutput.constData();
  }
  bool NodeSays(const QByteArray& text) {
    return Spin([&] {
      mNode->waitForReadyRead(5);
      mNodeOutput += mNode->readAll();
      return mNodeOutput.contains(text);
    });
  }
  struct sNodeMessage {
    QByteArray mConnection;
    QByteArray mSource;
    QByteArray mHex;
  };
  // The next message a node object receives with a method (after the last one taken).
  sNodeMessage NodeReceives(const QByteArray& object, int method) {
    const QByteArray head = "RECV " + object + " ";
    sNodeMessage found;
    Spin([&] {
      mNode->waitForReadyRead(5);
      mNodeOutput += mNode->readAll();
      for (;;) {
        const int start = mNodeOutput.indexOf(head, mNodeCursor);
        const int end = start < 0 ? -1 : mNodeOutput.indexOf('\n', start);
        if (end < 0) return false;
        mNodeCursor = end;
        const QList<QByteArray> words = mNodeOutput.mid(start + head.size(), end - start - head.size()).trimmed().split(' ');
        if (words.size() != 4 || words[2].toInt() != method) continue;
        found = sNodeMessage{words[0], words[1], words[3]};
        return true;
      }
    });
    return found;
  }
  // A message from a node object back to the sender of one it received.
  void NodeAnswers(const QByteArray& object, const sNodeMessage& to, int method, const QByteArray& hex) {
    mNode->write("send " + object + " " + to.mConnection + " " + to.mSource + " " + QByteArray::number(method) + " " +
                 (hex.isEmpty() ? QByteArray("-") : hex) + "\n");
    mNode->waitForBytesWritten(5000);
  }
  void StopNode() {
    if (!mNode) return;
    mNode->kill();
    mNode->waitForFinished(10000);
    mNode.reset();
    mNodeOutput.clear();
    mNodeCursor = 0;
  }
  // A runner from a loopback address of its own, logged in on the primary as bob.
  std::unique_ptr<cRawPeer> Runner(const QByteArray& from) {
    std::unique_ptr<cRawPeer> runner(new cRawPeer(from, mUnit->Port()));
    EXPECT_TRUE(runner->Connected());
    mRunnerManager = runner->Find(MANAGER);
    const cRawPeer::sFrame salt = runner->Request(mRunnerManager, 260);
    EXPECT_EQ(salt.mPayload.size(), 89u);
    const QByteArray bytes = QByteArray::fromBase64(AsText(salt.mPayload).left(88));
    EXPECT_EQ(runner->Request(mRunnerManager, 263,
                              Join(Text(Salted(Keccak("bob"), bytes).toBase64()),
                                   Text(Salted(Keccak(QByteArray::number(BOB_PASSWORD)), bytes).toBase64())))
                  .mMethod,
              VX_NET_DATA_SCALE(M_REPLY_OK));
    return runner;
  }
  cRawPeer::sFrame AskToken(cRawPeer& runner, const QByteArray& unit, const QByteArray& address) {
    return runner.Request(mRunnerManager, 264, Join(Text(unit), Text(address)));
  }
  int PrimaryConnectionsToSecondary() {
    return ConnectionsOfProcessTo(mUnit->mProcess.processId(), Secondary(), SECONDARY_PORT);
  }
  // Waits until the primary has heard the secondary announce its name: the runner copy
  // names the address the finder has for it then.
  bool PrimaryKnowsSecondaryName(cRawPeer& runner) {
    if (!Found(*mUnit, SecondaryName())) return false;
    runner.Send(mRunnerManager, 256, {0, 0, 0});
    QByteArray copy;
    for (;;) {
      const cRawPeer::sFrame chunk = runner.Next();
      if (chunk.mMethod != M_REPLY_OK) return false;
      copy += AsText(chunk.mPayload, 4);
      if (ChunkIndex(chunk.mPayload) == ChunkLast(chunk.mPayload)) break;
    }
    return copy.contains("unitFinderIpAddress=\"" + Secondary() + "\"");
  }

  std::unique_ptr<cUnitProcess> mSecondary;
  std::unique_ptr<QProcess> mNode;
  QByteArray mNodeOutput;
  int mNodeCursor = 0;
  UWORD mRunnerManager = 0;
};

}  // namespace

TEST_F(SecondaryUnitProgramTest, TokenForASecondaryUnitNamedByItsAnnouncedName) {
  ASSERT_NO_FATAL_FAILURE(StartSecondary());
  std::unique_ptr<cRawPeer> runner = Runner(At(3));
  ASSERT_TRUE(PrimaryKnowsSecondaryName(*runner));

  // An address that is not the named unit's: refused at once, no connection made.
  EXPECT_EQ(AskToken(*runner, SecondaryName(), At(6)).mPayload, Join({0, 2}, Text(SecondaryName())));
  EXPECT_EQ(PrimaryConnectionsToSecondary(), 0);

  const cRawPeer::sFrame reply = AskToken(*runner, SecondaryName(), Secondary());
  ASSERT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK)) << AsText(reply.mPayload).toHex().constData();
  ASSERT_EQ(reply.mPayload.size(), 64u + SecondaryName().size() + 1);
  const tBytes token(reply.mPayload.begin(), reply.mPayload.begin() + 64);
  EXPECT_EQ(AsText(reply.mPayload, 64), SecondaryName() + '\0');
  // The connection opened for the exchange is closed.
  EXPECT_TRUE(Spin([&] { return PrimaryConnectionsToSecondary() == 0; }));

  // The token binds the runner's address: refused from another, taken once from its own.
  cRawPeer stranger(At(4), SECONDARY_PORT, Secondary());
  ASSERT_TRUE(stranger.Connected());
  const UWORD manager = stranger.Find(MANAGER);
  EXPECT_EQ(stranger.Request(manager, 266, token).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  cRawPeer onSecondary(At(3), SECONDARY_PORT, Secondary());
  ASSERT_TRUE(onSecondary.Connected());
  EXPECT_EQ(onSecondary.Request(manager, 266, token).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  const cRawPeer::sFrame chunk = onSecondary.Request(manager, 257);
  EXPECT_EQ(chunk.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(AsText(chunk.mPayload, 4), LayoutFile());
  cRawPeer again(At(3), SECONDARY_PORT, Secondary());
  ASSERT_TRUE(again.Connected());
  EXPECT_EQ(again.Request(manager, 266, token).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));

  // A connection a client of the primary opened to the secondary before the request stays
  // open, though the exchange went by name and the connection by address.
  Send(0, M_REG_FIND_OBJECT, Text(Secondary() + "/" + MANAGER));
  ASSERT_TRUE(Spin([&] { return PrimaryConnectionsToSecondary() == 1; }));
  EXPECT_EQ(AskToken(*runner, SecondaryName(), Secondary()).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  // A second of the primary's ticks later it is still open.
  ASSERT_TRUE(TicksPassed(50));
  EXPECT_EQ(PrimaryConnectionsToSecondary(), 1);

  // Coded failures: a wrong password in the file; nothing listening; not in "Units".
  const struct {
    QByteArray unit;
    QByteArray address;
    tBytes reply;
  } failures[] = {
      {Secondary(), Secondary(), Join({0, 6}, Text(Secondary()))},
      {At(6), At(6), Join({0, 2}, Text(At(6)))},
      {At(7), At(7), {0, 1}},
  };
  for (const auto& f : failures) {
    const cRawPeer::sFrame failure = AskToken(*runner, f.unit, f.address);
    EXPECT_EQ(failure.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL)) << f.unit.constData();
    EXPECT_EQ(failure.mPayload, f.reply) << f.unit.constData();
  }
  EXPECT_EQ(PrimaryConnectionsToSecondary(), 1);
}

// Old firmware, played by the test node: no version object, then one that never answers.
TEST_F(SecondaryUnitProgramTest, SecondaryWithoutOrWithASilentVersionObject) {
  ASSERT_NO_FATAL_FAILURE(StartNode({"Custom Controller Config Manager,3", "Custom Controller Manager Version,0"}));
  {
    std::unique_ptr<cRawPeer> runner = Runner(At(3));
    runner->Send(mRunnerManager, 264, Join(Text(Secondary()), Text(Secondary())));
    ASSERT_TRUE(NodeSays("RECV Custom Controller Manager Version")) << mNodeOutput.constData();
    // The first authenticator of the program and its version client.
    EXPECT_NE(Find("Custom Controller 2ndaryAuth_0"), INVALID_HANDLE);
    EXPECT_NE(Find("Custom Controller 2ndaryAuth_0_ManagerVersionSeek"), INVALID_HANDLE);
    EXPECT_EQ(PrimaryConnectionsToSecondary(), 1);
    // The runner leaves mid-way: the authenticator goes, and with it its connection.
    runner->Close();
  }
  EXPECT_TRUE(Spin([&] { return PrimaryConnectionsToSecondary() == 0; }));
  EXPECT_EQ(Find("Custom Controller 2ndaryAuth_0"), INVALID_HANDLE);

  StopNode();
  ASSERT_NO_FATAL_FAILURE(StartNode({"Custom Controller Config Manager,3"}));
  std::unique_ptr<cRawPeer> runner = Runner(At(3));
  const cRawPeer::sFrame reply = AskToken(*runner, Secondary(), Secondary());
  EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(reply.mPayload, Join(Join({0, 4}, Text(Secondary())), Text(WRONG_PASSWORD)));
  EXPECT_TRUE(Spin([&] { return PrimaryConnectionsToSecondary() == 0; }));
}

// A secondary scripted on the test node: the version it asks for decides; replies from
// another of its objects are not taken; a refused token gives code 8.
TEST_F(SecondaryUnitProgramTest, ScriptedSecondary) {
  const QByteArray manager = MANAGER, version = "Custom Controller Manager Version";
  ASSERT_NO_FATAL_FAILURE(StartNode({"Custom Controller Config Manager,3", "Custom Controller Manager Version,0",
                                     "Forger,0"}));
  std::unique_ptr<cRawPeer> runner = Runner(At(3));
  const auto reply = [&] {
    for (;;) {
      const cRawPeer::sFrame f = runner->Next();
      if (f.mMethod == 0 || f.mMethod == M_REPLY_OK || f.mMethod == M_REPLY_FAIL) return f;
    }
  };

  // Asks for client 1.3.1: code 3.
  runner->Send(mRunnerManager, 264, Join(Text(Secondary()), Text(Secondary())));
  const sNodeMessage first = NodeReceives(version, 256);
  ASSERT_FALSE(first.mSource.isEmpty()) << mNodeOutput.constData();
  NodeAnswers(version, first, M_REPLY_OK, "0001010301");
  cRawPeer::sFrame answer = reply();
  EXPECT_EQ(answer.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(answer.mPayload, Join({0, 3}, Text(Secondary())));
  EXPECT_TRUE(Spin([&] { return PrimaryConnectionsToSecondary() == 0; }));

  // Asks for 1.3.0: the login starts.
  runner->Send(mRunnerManager, 264, Join(Text(Secondary()), Text(Secondary())));
  NodeAnswers(version, NodeReceives(version, 256), M_REPLY_OK, "0001010300");
  const sNodeMessage saltRequest = NodeReceives(manager, 260);
  ASSERT_FALSE(saltRequest.mSource.isEmpty()) << mNodeOutput.constData();
  EXPECT_TRUE(saltRequest.mHex == "-");
  // A salt from another object first: the login must use the manager's.
  NodeAnswers("Forger", saltRequest, M_REPLY_OK, QByteArray("QUFBQQ==").append('\0').toHex());
  const QByteArray salt(64, '\x33');
  NodeAnswers(manager, saltRequest, M_REPLY_OK, (salt.toBase64() + '\0').toHex());
  const sNodeMessage login = NodeReceives(manager, 263);
  EXPECT_EQ(QByteArray::fromHex(login.mHex), Salted(Keccak("Admin"), salt).toBase64() + '\0' +
                                                 Salted(Keccak("654321"), salt).toBase64() + '\0');
  NodeAnswers("Forger", login, M_REPLY_FAIL, "");
  NodeAnswers(manager, login, M_REPLY_OK, "");
  // The token for the runner's address; refused.
  const sNodeMessage store = NodeReceives(manager, 265);
  const QByteArray stored = QByteArray::fromHex(store.mHex);
  ASSERT_EQ(stored.size(), 64 + At(3).size() + 1);
  EXPECT_EQ(stored.mid(64), At(3) + '\0');
  NodeAnswers(manager, store, M_REPLY_FAIL, "");
  answer = reply();
  EXPECT_EQ(answer.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(answer.mPayload, Join({0, 8}, Text(Secondary())));
  EXPECT_TRUE(Spin([&] { return PrimaryConnectionsToSecondary() == 0; }));
}

namespace {

class ConfigManagerProgram16Test : public ConfigManagerProgramTest {
protected:
  const char* Board() const override { return "ZMX_16"; }
  const char* Program() const override { return ZMX_BRINDEL_UNIT_PROGRAM; }
};

class ConfigManagerProgram32Test : public ConfigManagerProgram16Test {
protected:
  const char* Board() const override { return "ZMX_32"; }
};

}  // namespace

TEST_F(ConfigManagerProgramTest, LayoutUploadOverTcp) {
  const QString stored = StoredLayout();
  // The editor (this client) and a runner (bob) on another client of the connection.
  ASSERT_EQ(Login(Salt(), "Admin", QByteArray::number(ADMIN_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  SendFrom(*mClient, 262);
  tOwned<cClient> runner;
  {
    cSyscallLocker lock;
    runner.reset(new cClient("Runner"));
  }
  ASSERT_EQ(Login(Salt(runner.get()), "bob", QByteArray::number(BOB_PASSWORD), runner.get()),
            VX_NET_DATA_SCALE(M_REPLY_OK));
  SendFrom(*runner, 267, {0});
  Subscribe(mManager, PARAMETER_BASE + 2, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE + 2) == 1; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, (tBytes{1}));

  // Busy while an upload runs; a sequence error ends it.
  const QByteArray first = "<CustomControls>\r\n  <Layouts/>\r\n";
  Send(mManager, 258, Chunk(0, 1, first));
  ASSERT_TRUE(Spin([&] { return OthersWith(*mClient, 261).size() == 1; }));
  SendFrom(*runner, 258, Chunk(0, 0, "x"));
  ASSERT_TRUE(Spin([&] { return !OthersWith(*runner, 256).empty(); }));
  EXPECT_EQ(OthersWith(*runner, 256), (std::vector<tBytes>{{0, 4}}));
  Send(mManager, 258, Chunk(3, 1, "y"));
  ASSERT_TRUE(Spin([&] { return OthersWith(*mClient, 256).size() == 1; }));
  EXPECT_EQ(OthersWith(*mClient, 256)[0], (tBytes{0, 2}));
  EXPECT_EQ(ReadAll(stored), LayoutFile());

  // A whole upload.
  const QByteArray second = "</CustomControls>\r\n";
  Send(mManager, 258, Chunk(0, 1, first));
  Send(mManager, 258, Chunk(1, 1, second));
  ASSERT_TRUE(Spin([&] { return OthersWith(*mClient, 256).size() == 2; }));
  EXPECT_EQ(OthersWith(*mClient, 256)[1], (tBytes{0, 0}));
  EXPECT_EQ(OthersWith(*mClient, 261), (std::vector<tBytes>{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}}));
  EXPECT_EQ(ReadAll(stored), first + second);
  ASSERT_TRUE(Spin([&] { return OthersWith(*runner, 259).size() == 1; }));
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE + 2) == 2; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, (tBytes{1}));
  EXPECT_TRUE(OthersWith(*mClient, 259).empty());
  EXPECT_EQ(Copy(257), first + second);

  // An uploader whose connection closes mid-upload leaves no temporary file.
  {
    cRawPeer editor(At(2), mUnit->Port());
    ASSERT_TRUE(editor.Connected());
    const UWORD manager = editor.Find(MANAGER);
    const cRawPeer::sFrame salt = editor.Request(manager, 260);
    ASSERT_EQ(salt.mPayload.size(), 89u);
    const QByteArray bytes = QByteArray::fromBase64(AsText(salt.mPayload).left(88));
    ASSERT_EQ(editor.Request(manager, 263,
                             Join(Text(Salted(Keccak("Admin"), bytes).toBase64()),
                                  Text(Salted(Keccak(QByteArray::number(ADMIN_PASSWORD)), bytes).toBase64())))
                  .mMethod,
              VX_NET_DATA_SCALE(M_REPLY_OK));
    // First-version name replies carry two-byte parameters.
    const cRawPeer::sFrame name = editor.Request(manager, 259, Join({0, 0, 0, 9}, Text("mute/ip/5")));
    EXPECT_EQ(name.mMethod, 257u);
    EXPECT_EQ(name.mPayload, Join({0, 0, 0, 9, 0, 0, 0, 1}, Join(Text("Mixer"), {0x70, 0x85})));
    editor.Send(manager, 258, Chunk(0, 5, "partial"));
    ASSERT_EQ(editor.Next().mMethod, 261u);
    EXPECT_TRUE(QFile::exists(stored + "_tmp"));
  }
  EXPECT_TRUE(Spin([&] { return !QFile::exists(stored + "_tmp"); }));
  EXPECT_EQ(ReadAll(stored), first + second);
  cSyscallLocker lock;
  runner.reset();
}

TEST_F(ConfigManagerProgramScenesTest, SceneNamesForRunners) {
  ASSERT_NO_FATAL_FAILURE(StoreScenes());
  const VX_NET_DATA_SCALE names = Find("Custom Controller Scene Names");
  ASSERT_NE(names, INVALID_HANDLE);
  Subscribe(names, PARAMETER_BASE + 1, true);
  Subscribe(names, PARAMETER_BASE + 2, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE + 1) + mClient->Count(PARAMETER_BASE + 2) == 2; }));
  for (const sReceived& r : mClient->mInforms) {
    if (r.mMethod == PARAMETER_BASE + 1) {
      EXPECT_EQ(r.mPayload, Text("Lunch service"));
    }
    if (r.mMethod == PARAMETER_BASE + 2) {
      EXPECT_EQ(r.mPayload, Text("Dinner"));
    }
  }
}

// A rename through the scene manager reaches a runner that asked for the scene's name.
TEST_F(ConfigManagerProgramScenesTest, RenamedSceneReachesRunners) {
  ASSERT_NO_FATAL_FAILURE(StoreScenes());
  const VX_NET_DATA_SCALE names = Find("Custom Controller Scene Names");
  ASSERT_NE(names, INVALID_HANDLE);
  Subscribe(names, PARAMETER_BASE + 1, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE + 1) == 1; }));
  const std::string name = "Brunch";
  ASSERT_EQ(Request(mScenes, 268, Join({0, 0}, Text(name.c_str()))).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_TRUE(Spin([&] {
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == PARAMETER_BASE + 1 && r.mPayload == Text(name.c_str())) return true;
    return false;
  }));
  // The same name again sends nothing more.
  const size_t count = mClient->Count(PARAMETER_BASE + 1);
  ASSERT_EQ(Request(mScenes, 268, Join({0, 0}, Text(name.c_str()))).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  Settle();
  EXPECT_EQ(mClient->Count(PARAMETER_BASE + 1), count);
}

TEST_F(ConfigManagerProgramTest, KeysAndMeterDescriptionsOfThe64ChannelUnit) {
  ASSERT_EQ(Login(Salt(), "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  const size_t before = mClient->mOthers.size();
  Send(mManager, 259, Join({0, 0, 0, 7}, Text("zmxxplevel/ip/0/zone/5")));
  ASSERT_TRUE(Spin([&] { return mClient->mOthers.size() > before; }));
  EXPECT_EQ(mClient->mOthers[before].mPayload, Join({0, 0, 0, 7, 0, 0, 0, 1}, Join(Text("Mixer"), {0, 0, 0x20, 0x05})));
  const VX_NET_DATA_SCALE describer = Find("Custom Controller Metering Describer");
  Subscribe(describer, PARAMETER_BASE, true);
  Subscribe(describer, PARAMETER_BASE + 7, true);
  Subscribe(describer, PARAMETER_BASE + 15, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE) + mClient->Count(PARAMETER_BASE + 7) == 2; }));
  for (const sReceived& r : mClient->mInforms) {
    if (r.mMethod == PARAMETER_BASE) {
      EXPECT_EQ(r.mPayload, (tBytes{3, 128}));
    }
    if (r.mMethod == PARAMETER_BASE + 7) {
      EXPECT_EQ(r.mPayload, Join(Text("postpre/zone"), {0, 0, 0x10, 0x03, 64, 0, 0, 20, 0}));
    }
  }
  EXPECT_EQ(mClient->Count(PARAMETER_BASE + 15), 0u);
}

// Pairing inputs 4 and 5 through the mixer configuration sends the requester of
// "mute/ip/5" its new answer.
TEST_F(ConfigManagerProgramTest, StereoPairingResendsARequestedKey) {
  ASSERT_EQ(Login(Salt(), "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  const size_t before = mClient->mOthers.size();
  Send(mManager, 259, Join({0, 0, 0, 7}, Text("mute/ip/5")));
  ASSERT_TRUE(Spin([&] { return mClient->mOthers.size() > before; }));
  tBytes unpaired = Join({0, 0, 0, 1}, Text("Mixer"));
  PutLong(unpaired, 28805);
  EXPECT_EQ(mClient->mOthers[before].mPayload, Join({0, 0, 0, 7}, unpaired));

  const VX_NET_DATA_SCALE configuration = Find("Mixer Configuration");
  ASSERT_NE(configuration, INVALID_HANDLE);
  Subscribe(configuration, 4099, true);
  tBytes pairs;
  ASSERT_TRUE(Spin([&] {
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4099) pairs = r.mPayload;
    return !pairs.empty();
  }));
  ASSERT_GT(pairs.size(), 2u);
  pairs[2] = 1;
  Send(configuration, 4098, pairs);
  tBytes paired = Join(Text("mute/ip/5"), Join({0, 0, 0, 1}, Text("Mixer")));
  PutLong(paired, 28804);
  ASSERT_TRUE(Spin([&] {
    for (const tBytes& m : OthersWith(*mClient, 258))
      if (m == paired) return true;
    return false;
  }));

  // Forgotten, the key is not answered again when the pair is split; a key still recorded is.
  const auto answered = [&](const tBytes& head) {
    size_t n = 0;
    for (const tBytes& m : OthersWith(*mClient, 258))
      if (m.size() >= head.size() && std::equal(head.begin(), head.end(), m.begin())) ++n;
    return n;
  };
  const size_t replies = mClient->mOthers.size();
  Send(mManager, 259, Join({0, 0, 0, 8}, Text("channelname/ip/5")));
  ASSERT_TRUE(Spin([&] { return mClient->mOthers.size() > replies; }));
  Send(mManager, 261, Text("mute/ip/5"));
  const size_t muteAnswers = answered(Text("mute/ip/5"));
  pairs[2] = 0;
  Send(configuration, 4098, pairs);
  tBytes split = Join(Text("channelname/ip/5"), Join({0, 0, 0, 2}, Text("Input Channel Name Colour Manager")));
  PutLong(split, 4165);
  split = Join(split, Text("Input Channel Name Colour Manager"));
  PutLong(split, 4101);
  ASSERT_TRUE(Spin([&] {
    for (const tBytes& m : OthersWith(*mClient, 258))
      if (m == split) return true;
    return false;
  }));
  // Answered in order on one connection: a later reply comes after anything sent for the split.
  const size_t others = mClient->mOthers.size();
  Send(mManager, 259, Join({0, 0, 0, 9}, Text("mute/ip/3")));
  ASSERT_TRUE(Spin([&] {
    for (size_t i = others; i < mClient->mOthers.size(); ++i) {
      const tBytes& p = mClient->mOthers[i].mPayload;
      if (p.size() >= 4 && tBytes(p.begin(), p.begin() + 4) == tBytes{0, 0, 0, 9}) return true;
    }
    return false;
  }));
  EXPECT_EQ(answered(Text("mute/ip/5")), muteAnswers);
}

TEST_F(ConfigManagerProgram16Test, MeterCountAndMeteringSources) {
  const VX_NET_DATA_SCALE describer = Find("Custom Controller Metering Describer");
  Subscribe(describer, PARAMETER_BASE, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE) == 1; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, (tBytes{0, 224}));
  ASSERT_EQ(Login(Salt(), "bob", QByteArray::number(BOB_PASSWORD)), VX_NET_DATA_SCALE(M_REPLY_OK));
  const size_t before = mClient->mOthers.size();
  Send(mManager, 259, Join({0, 0, 0, 1}, Text("metering-sources")));
  ASSERT_TRUE(Spin([&] { return mClient->mOthers.size() > before; }));
  const tBytes& reply = mClient->mOthers[before].mPayload;
  ASSERT_GE(reply.size(), 8u);
  EXPECT_EQ(tBytes(reply.begin(), reply.begin() + 8), (tBytes{0, 0, 0, 1, 0, 0, 0, 16}));
  EXPECT_EQ(tBytes(reply.begin() + 8, reply.begin() + 8 + 21), Join(Text("Metering Sources"), {0, 0, 0x10, 0x00}));
}

TEST_F(ConfigManagerProgram32Test, MeterCount) {
  Subscribe(Find("Custom Controller Metering Describer"), PARAMETER_BASE, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(PARAMETER_BASE) == 1; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, (tBytes{1, 192}));
}
