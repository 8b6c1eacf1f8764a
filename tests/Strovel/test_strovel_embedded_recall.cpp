// Embedded recalls of a host scene: the scene walk and its bounds, the form's rows and
// unit list, and, against real unit programs on their own loopback addresses, adding,
// listing and deleting recalls and the loop search across units.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EmbeddedLoopSearcher.h"
#include "EmbeddedRecallForm.h"
#include "SceneManagerBackend.h"
#include "Support/ConnectedPC.h"
#include "UnitPage.h"
#include "UnitMirror.h"

namespace {

using nConnectedPC::WaitFor;
using namespace nEmbeddedRecallScene;

QByteArray RecallStatus(UBYTE version, UWORD scene, UWORD delay, const QByteArray& unit) {
  QByteArray status;
  status.append(char(version)).append(char(scene >> 8)).append(char(scene)).append(char(delay >> 8)).append(char(delay));
  return status + unit + '\0';
}

QByteArray Record(const QByteArray& name, const QByteArray& status) {
  const QByteArray body = name + '\0' + status;
  return QByteArray(1, char(body.size() >> 8)) + char(body.size()) + body;
}

void SetData(cSceneData& data, const QByteArray& bytes) {
  std::memcpy(data.Buffer(), bytes.constData(), size_t(bytes.size()));
  data.len = ULONG(bytes.size());
}

cVIDurMessage Payload(const QByteArray& bytes) {
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  for (int k = 0; k < bytes.size(); ++k) message.SetDataBufferUBYTE(UBYTE(bytes[k]), VX_NET_DATA_SCALE(k));
  return message;
}

cVIDurMessage Length(ULONG length) {
  cVIDurMessage message(4);
  message.SetDataBufferULONG(length, 0);
  return message;
}

std::vector<sRecall> Walk(const QByteArray& bytes) {
  cSceneData data;
  SetData(data, bytes);
  std::vector<sRecall> recalls;
  ForEachRecall(data, [&](const sRecall& recall) {
    recalls.push_back(recall);
    return true;
  });
  return recalls;
}

TEST(EmbeddedRecallScene, WalkKeepsRecordOrderAndStopsAtMalformedRecords) {
  const QByteArray three = Record("Mixer", "xyz") + Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 4, 256, "A")) +
                           Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 0, 0, "Local Unit")) +
                           Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 499, 61440, "127.0.0.9"));
  const std::vector<sRecall> all = Walk(three);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].mScene, 4);
  EXPECT_EQ(all[0].mDelay, 256);
  EXPECT_EQ(all[1].mUnit, QByteArray("Local Unit"));
  EXPECT_EQ(all[2].mUnit, QByteArray("127.0.0.9"));

  const QByteArray good = Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 1, 0, "B"));
  struct sCase {
    const char* what;
    QByteArray bytes;
    size_t recalls;
  } cases[] = {
      {"record past the data", good + QByteArray("\x00\x40", 2) + QByteArray(EMBEDDED_SCENE_RECALL), 1},
      {"name without NUL", good + QByteArray("\x00\x05", 2) + QByteArray("Embed"), 1},
      {"one byte left", good + QByteArray(1, '\x00'), 1},
  };
  for (const sCase& c : cases) EXPECT_EQ(Walk(c.bytes).size(), c.recalls) << c.what;

  // A status too short for version 1, or whose text has no NUL, is an unknown version.
  const std::vector<sRecall> shortOnes =
      Walk(Record(EMBEDDED_SCENE_RECALL, QByteArray("\x01\x00", 2)) +
           Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 2, 0, "ABC").chopped(1)));
  ASSERT_EQ(shortOnes.size(), 2u);
  EXPECT_EQ(shortOnes[0].mVersion, 0);
  EXPECT_EQ(shortOnes[1].mVersion, 0);
}

TEST(EmbeddedRecallScene, FetchRefusesOversizedAndOverrunningScenes) {
  cSceneHeader header;
  header.SetName("Host");
  cVIDurMessage headerMessage;
  header.CreateVIDurMessage(headerMessage);
  const cVIDurMessage filters = Payload("f");
  struct sCase {
    const char* what;
    ULONG announced;
    std::vector<QByteArray> chunks;
    cSceneFetch::eResult last;
    ULONG received;
  } cases[] = {
      {"empty scene", 0, {}, cSceneFetch::COMPLETE, 0},
      {"whole scene in two chunks", 6, {"abc", "def"}, cSceneFetch::COMPLETE, 6},
      {"600001 bytes announced", cSceneData::BUFFER_SIZE + 1, {}, cSceneFetch::REFUSED, 0},
      {"chunk past the announced length", 4, {"abc", "def"}, cSceneFetch::REFUSED, 3},
  };
  for (const sCase& c : cases) {
    cSceneFetch fetch;
    fetch.Begin();
    EXPECT_EQ(fetch.Reply(headerMessage), cSceneFetch::MORE) << c.what;
    EXPECT_EQ(fetch.Reply(filters), cSceneFetch::MORE) << c.what;
    cSceneFetch::eResult result = fetch.Reply(Length(c.announced));
    for (const QByteArray& chunk : c.chunks) result = fetch.Reply(Payload(chunk));
    EXPECT_EQ(result, c.last) << c.what;
    EXPECT_EQ(fetch.Received(), c.received) << c.what;
    EXPECT_EQ(fetch.Scene().mData.len, c.received) << c.what;
    EXPECT_STREQ(fetch.Scene().mHeader.name, "Host") << c.what;
  }
  cSceneFetch shortLength;
  shortLength.Begin();
  shortLength.Reply(headerMessage);
  shortLength.Reply(filters);
  EXPECT_EQ(shortLength.Reply(Payload("ab")), cSceneFetch::REFUSED);
}

// One zmx_test_node process, its output read line by line.
class cNode {
 public:
  ~cNode() {
    if (mProcess.state() == QProcess::NotRunning) return;
    Send("quit");
    if (!mProcess.waitForFinished(10000)) mProcess.kill();
    mProcess.waitForFinished(5000);
  }
  bool Start(const QStringList& arguments) {
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(QString::fromUtf8(ZMX_TEST_NODE), arguments);
    return WaitFor([&] { return !Lines("READY").isEmpty() || mProcess.state() == QProcess::NotRunning; }) &&
           !Lines("READY").isEmpty();
  }
  QList<QByteArray> Lines(const QByteArray& prefix) {
    mOutput += mProcess.readAll();
    QList<QByteArray> lines;
    for (const QByteArray& line : mOutput.split('\n'))
      if (line.startsWith(prefix)) lines.append(line);
    return lines;
  }
  // "<conn> <source> <method> <hex>" of each message that reached object, oldest first.
  QList<QByteArray> Received(const QByteArray& object) {
    QList<QByteArray> messages;
    for (const QByteArray& line : Lines("RECV " + object + ' ')) messages.append(line.mid(6 + object.size()));
    return messages;
  }
  void Send(const QByteArray& command) {
    mProcess.write(command + '\n');
    mProcess.waitForBytesWritten(5000);
  }
  QByteArray Output() { return mOutput + mProcess.readAll(); }

 private:
  QProcess mProcess;
  QByteArray mOutput;
};

// The payload of a unit object's 256 message that sets an embedded recall, and of the
// scene manager's 256 that adds it to a host scene.
QByteArray RecallSettings(UWORD target, UWORD delay, const QByteArray& unit) {
  return QByteArray(1, char(target >> 8)) + char(target) + char(delay >> 8) + char(delay) + unit + '\0';
}
QByteArray AddToScene(UWORD host) {
  QByteArray add(26, '\0');
  add[0] = char(host >> 8);
  add[1] = char(host);
  std::memcpy(add.data() + 2, EMBEDDED_SCENE_RECALL, std::strlen(EMBEDDED_SCENE_RECALL));
  return add;
}

// The replies of a scene manager to a 261 request: header, recall filters, length, data.
QList<QByteArray> SceneReplies(const QByteArray& data) {
  cSceneHeader header;
  header.SetName("Answered");
  cVIDurMessage headerMessage;
  header.CreateVIDurMessage(headerMessage);
  const cVIDurMessage length = Length(ULONG(data.size()));
  return {QByteArray(reinterpret_cast<const char*>(headerMessage.GetDataBuffer()), int(headerMessage.GetLength())),
          QByteArray(1, '\0'), QByteArray(reinterpret_cast<const char*>(length.GetDataBuffer()), 4), data};
}

sUnit Found(const char* name, const char* find, int host) {
  sUnit unit;
  unit.unitName = QLatin1String(name);
  unit.findString = QLatin1String(find);
  unit.address = QHostAddress(nTestAddresses::Host(host));
  return unit;
}

TEST(EmbeddedRecallForm, ListsRecallsAndUnitsAndLimitsTheSceneNumber) {
  cEmbeddedRecallFormBackend form(nullptr);
  form.PopulateUnitsCombo();
  EXPECT_EQ(form.unitNames(), (QStringList{"This ZMX", "Custom"}));

  // A unit seen twice is listed once; other families are not listed.
  form.UnitFound(Found("Ostvik", "Ostvik88 Find", 20));
  form.UnitFound(Found("Ostvik", "Ostvik88 Find", 20));
  form.UnitFound(Found("Printer", "Printer Find", 21));
  form.UnitFound(Found("Other", "Vosker Find", 22));
  EXPECT_EQ(form.unitNames(), (QStringList{"This ZMX", "Custom", "Ostvik", "Other"}));

  form.newUnitSelected(2);
  EXPECT_EQ(form.sceneNumberDriver()->max(), 250);
  EXPECT_EQ(form.selectedSceneName(), QStringLiteral("Preset 1"));
  form.newUnitSelected(3);
  EXPECT_EQ(form.sceneNumberDriver()->max(), 500);
  form.newUnitSelected(2);
  form.newUnitSelected(0);
  EXPECT_EQ(form.sceneNumberDriver()->max(), 500);

  // Losing a row before the selected one keeps the selected unit; losing the selected unit
  // selects "This ZMX".
  form.newUnitSelected(3);
  form.UnitLost(Found("Ostvik", "Ostvik88 Find", 20));
  EXPECT_EQ(form.currentIndex(), 2);
  EXPECT_EQ(form.unitNames(), (QStringList{"This ZMX", "Custom", "Other"}));
  form.UnitLost(Found("Other", "Vosker Find", 22));
  EXPECT_EQ(form.currentIndex(), 0);
  EXPECT_EQ(form.unitNames(), (QStringList{"This ZMX", "Custom"}));
  form.setCurrentIndex(7);
  EXPECT_EQ(form.currentIndex(), 0);

  form.setCustomIpAddress(QStringLiteral("  127.0.0.9 "));
  EXPECT_EQ(form.customIpAddress(), QStringLiteral("127.0.0.9"));
  EXPECT_EQ(form.checkForLoops(0, QStringLiteral("Custom")), nEmbeddedRecall::LS_WARNING);
  EXPECT_EQ(form.loopSearchMessage(), QStringLiteral("Custom IP address used."));

  // Rows in record order, each with the 1-based target scene; unknown versions skipped.
  cScene* scene = new cScene();
  SetData(scene->mData, Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 4, 256, "A")) +
                            Record(EMBEDDED_SCENE_RECALL, RecallStatus(2, 7, 0, "X")) +
                            Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 0, 0, "Local Unit")) +
                            Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 9, 512, "127.0.0.9")));
  form.GotNewPatchSlot(scene);
  ASSERT_EQ(form.RecallRows().count(), 3);
  const char* units[] = {"A", "Local Unit", "127.0.0.9"};
  const char* names[] = {"Preset 5", "Preset 1", "Preset 10"};
  const int delays[] = {256, 0, 512};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(form.RecallRows().at(row)->mUnitName, QLatin1String(units[row]));
    EXPECT_EQ(form.RecallRows().at(row)->mSceneName, QLatin1String(names[row]));
    EXPECT_EQ(form.RecallRows().at(row)->mDelayTime, delays[row]);
  }
}

// The form's traffic with a unit's two objects, caught by a node that holds them: each add
// is one settings message and one add message, a delete one 267, and nothing else is sent.
// The form's fields are handles the form itself confirms: a set shows pending until the
// form has taken it, a value outside the range is clamped, a narrower range clamps the
// value held, and the target scene follows the scene number.
// The form goes with the event loop after its mirror; units found meanwhile still list.
TEST(EmbeddedRecallForm, UnitsFoundAfterItsMirrorWentAreListed) {
  auto* mirror = new cUnitMirror(nullptr, 1);
  cEmbeddedRecallFormBackend form(mirror);
  form.PopulateUnitsCombo();
  delete mirror;
  form.UnitFound(Found("Ostvik", "Ostvik88 Find", 20));
  EXPECT_EQ(form.unitNames(), (QStringList{"This ZMX", "Custom", "Ostvik"}));
}

TEST(EmbeddedRecallForm, FieldsArePendingUntilTheFormTakesThem) {
  cEmbeddedRecallFormBackend form(nullptr);
  cContinuousHandle* scene = form.sceneNumberDriver();
  cContinuousHandle* delay = form.delayControlDriver();
  EXPECT_EQ(scene->word(), 1);
  EXPECT_FALSE(scene->pending());

  scene->set(7);
  EXPECT_TRUE(scene->pending());
  EXPECT_EQ(scene->word(), 7);
  EXPECT_EQ(form.TargetScene(), 6);
  delay->set(cEmbeddedRecallFormBackend::DELAY_MAXIMUM + 100);
  EXPECT_EQ(delay->word(), cEmbeddedRecallFormBackend::DELAY_MAXIMUM);
  ASSERT_TRUE(WaitFor([&] { return !scene->pending() && !delay->pending(); }));
  EXPECT_EQ(scene->ConfirmedWord(), 7);
  EXPECT_EQ(delay->ConfirmedWord(), cEmbeddedRecallFormBackend::DELAY_MAXIMUM);

  scene->set(400);
  ASSERT_TRUE(WaitFor([&] { return !scene->pending(); }));
  form.SetSceneNumberRange(1, cEmbeddedRecallFormBackend::OSTVIK_SCENES);
  EXPECT_EQ(scene->word(), cEmbeddedRecallFormBackend::OSTVIK_SCENES);
  ASSERT_TRUE(WaitFor([&] { return !scene->pending(); }));
  EXPECT_EQ(form.TargetScene(), cEmbeddedRecallFormBackend::OSTVIK_SCENES - 1);
}

TEST(EmbeddedRecallWire, AddsAndDeletesSendExactlyTheirMessages) {
  cNode node;
  const QString host = nTestAddresses::Host(7);
  ASSERT_TRUE(node.Start({"--listen", "51321", "--listen-address", host, "--object", "Embedded Scene Recall,1",
                          "--object", "Unit Scene Manager,1"}))
      << node.Output().constData();
  cEmbeddedRecallFormBackend form(nullptr);
  tOwned<cEmbeddedPatchRecallInt> recalls;
  {
    cSyscallLocker lock;
    recalls.reset(new cEmbeddedPatchRecallInt(&form, "Embedded Recall Naming Intermediate",
                                              host.toStdString() + "/"));
  }
  ASSERT_TRUE(WaitFor([&] {
    cSyscallLocker lock;
    return recalls->IsReady();
  }));

  struct sCase {
    const char* unit;
    UWORD host, target, delay;
    QByteArray sent;
  } cases[] = {
      {"This ZMX", 20, 6, 512, "Local Unit"},
      {"127.0.0.77", 499, 0, 61440, "127.0.0.77"},
      {"Stage Left Rack Unit", 0, 499, 1, "Stage Left Rack "},
  };
  QList<QByteArray> expected;
  for (const sCase& c : cases) {
    {
      cSyscallLocker lock;
      recalls->AddEmbeddedRecall(c.host, QLatin1String(c.unit), c.target, c.delay);
    }
    expected << "Embedded Scene Recall 256 " + RecallSettings(c.target, c.delay, c.sent).toHex()
             << "Unit Scene Manager 256 " + AddToScene(c.host).toHex();
    // The add is answered; the next one waits for that.
    ASSERT_TRUE(WaitFor([&] { return node.Received("Unit Scene Manager").size() == expected.size() / 2; }));
    const QList<QByteArray> add = node.Received("Unit Scene Manager").last().split(' ');
    node.Send("send Unit Scene Manager " + add[0] + ' ' + add[1] + " 2 -");
    ASSERT_TRUE(WaitFor([&] {
      cSyscallLocker lock;
      return !recalls->IsWaitingForAdd();
    }));
  }
  {
    cSyscallLocker lock;
    recalls->DeleteEmbeddedRecall(20, 1);
  }
  expected << "Unit Scene Manager 267 00140001";
  // The delete travels on the node's own connection: wait for it there, not for a round
  // trip on another one.
  ASSERT_TRUE(WaitFor([&] { return node.Received("Unit Scene Manager").size() == 4; }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(host));
  QList<QByteArray> received;
  for (const QByteArray& line : node.Lines("RECV ")) {
    // RECV <object> <conn> <source> <method> <hex>
    const QList<QByteArray> words = line.split(' ');
    const int n = words.size();
    received << words.mid(1, n - 5).join(' ') + ' ' + words[n - 2] + ' ' + words[n - 1];
  }
  EXPECT_EQ(received, expected) << node.Output().constData();
  recalls.reset();
}

// A step whose scene arrives after its wait ends as a scene without recalls; the late
// replies reach no searcher. Answered in time, the same scene closes the loop.
TEST(EmbeddedLoopSearcher, RepliesAfterTheWaitHarmNothing) {
  cNode node;
  const QString host = nTestAddresses::Host(8);
  ASSERT_TRUE(node.Start({"--listen", "51321", "--listen-address", host, "--object", "Unit Scene Manager,1"}))
      << node.Output().constData();
  const std::string target = host.toStdString() + "/";
  const QList<QByteArray> scene = SceneReplies(Record(EMBEDDED_SCENE_RECALL, RecallStatus(1, 7, 0, "Host")));
  auto answer = [&](const QByteArray& request) {
    const QList<QByteArray> words = request.split(' ');
    for (const QByteArray& reply : scene)
      node.Send("send Unit Scene Manager " + words[0] + ' ' + words[1] + " 2 " + reply.toHex());
  };
  auto requests = [&] { return node.Received("Unit Scene Manager"); };

  // The wait ends when the request has reached the unit, before any answer.
  nEmbeddedRecall::sSearch late;
  late.mWait = [&](nEmbeddedRecall::cLoopSearcher&) { WaitFor([&] { return requests().size() == 1; }); };
  nEmbeddedRecall::cLoopSearcher::Run("Host/", 7, target, 1, &late);
  EXPECT_EQ(late.mStatus, nEmbeddedRecall::LS_NO_LOOP);
  EXPECT_EQ(nEmbeddedRecall::LiveSearchers(), 0);
  ASSERT_EQ(requests().size(), 1);
  EXPECT_TRUE(requests()[0].endsWith(" 261 0001")) << requests()[0].constData();
  answer(requests()[0]);
  // The node has sent the replies once it answers a later command; they reach this
  // process ahead of the round trip's answer.
  node.Send("find Unit Scene Manager");
  ASSERT_TRUE(WaitFor([&] { return !node.Lines("FINDREPLY").isEmpty(); }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(host));
  EXPECT_EQ(late.mStatus, nEmbeddedRecall::LS_NO_LOOP);
  EXPECT_TRUE(late.mMessage.isEmpty());

  nEmbeddedRecall::sSearch inTime;
  inTime.mWait = [&](nEmbeddedRecall::cLoopSearcher& searcher) {
    if (WaitFor([&] { return requests().size() == 2; })) answer(requests()[1]);
    searcher.Wait();
  };
  nEmbeddedRecall::cLoopSearcher::Run("Host/", 7, target, 1, &inTime);
  EXPECT_EQ(inTime.mStatus, nEmbeddedRecall::LS_LOOP_DETECTED);
  EXPECT_EQ(requests().size(), 2);
  EXPECT_EQ(nEmbeddedRecall::LiveSearchers(), 0);
}

// A VIDur client of a unit's "Embedded Scene Recall" and "Unit Scene Manager" besides the
// form; counts the scene manager's answers.
class cSceneClient : public cSeekObject {
 public:
  explicit cSceneClient(const std::string& prefix)
      : cSeekObject("Embedded Recall Test Client", 1, false, 0), mPrefix(prefix) {
    SeekObject((mPrefix + EMBEDDED_SCENE_RECALL).c_str());
  }
  void FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) override {
    if (mRecallHandle == INVALID_HANDLE) {
      mRecallConnection = connectionId;
      mRecallHandle = handle;
      SeekObject((mPrefix + UNIT_SCENE_MANAGER).c_str());
      return;
    }
    mManagerConnection = connectionId;
    mManagerHandle = handle;
    mReady = handle != INVALID_HANDLE;
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (mManagerHandle != INVALID_HANDLE && message.mSource == mManagerHandle) {
      if (message.mMethod == M_REPLY_OK) ++mAccepted;
      if (message.mMethod == M_REPLY_FAIL) ++mRefused;
      return;
    }
    cSeekObject::EntrypointMessage(message);
  }
  // Under the registry lock.
  void ToRecall(VX_NET_DATA_SCALE method, const QByteArray& bytes) const {
    SendBytes(mRecallConnection, mRecallHandle, method, reinterpret_cast<const UBYTE*>(bytes.constData()),
              VX_NET_DATA_SCALE(bytes.size()));
  }
  void ToManager(VX_NET_DATA_SCALE method, const QByteArray& bytes) const {
    SendBytes(mManagerConnection, mManagerHandle, method, reinterpret_cast<const UBYTE*>(bytes.constData()),
              VX_NET_DATA_SCALE(bytes.size()));
  }
  std::atomic<bool> mReady{false};
  std::atomic<int> mAccepted{0};
  std::atomic<int> mRefused{0};

 private:
  std::string mPrefix;
  UWORD mRecallConnection = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mRecallHandle = INVALID_HANDLE;
  UWORD mManagerConnection = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mManagerHandle = INVALID_HANDLE;
};

// Two ZMX-64 units, A at host 2 and B at host 3, and a PC connected to A by name.
class EmbeddedRecallUnitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sA.reset(new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_64, nTestAddresses::UniqueName("EA"), 2));
    sB.reset(new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_64, nTestAddresses::UniqueName("EB"), 3));
    sStarted = sA->WaitBooted() && sB->WaitBooted();
  }
  static void TearDownTestSuite() {
    sA.reset();
    sB.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sA->Output().constData() << sB->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sA->Name()) && mPC->WaitListed(sB->Name()));
  }
  void TearDown() override {
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }

  static cEmbeddedRecallFormBackend* FormOf(cUnitManager* unit) {
    cEmbeddedRecallFormBackend* form = (unit->mirror()->sceneManager() ? unit->mirror()->sceneManager()->embeddedRecallBackend() : nullptr);
    if (form) form->initialise();
    return form;
  }
  static bool InterfaceReady(cEmbeddedRecallFormBackend* form) {
    return WaitFor([&] {
      cSyscallLocker lock;
      return form->Interface() && form->Interface()->IsReady();
    });
  }
  static int RowOf(cEmbeddedRecallFormBackend* form, const QString& name) { return form->unitNames().indexOf(name); }
  // Adds a recall by which host recalls target (both 0-based) on unit and waits until the
  // refreshed host scene lists count recalls.
  static bool Idle(cEmbeddedRecallFormBackend* form) {
    cSyscallLocker lock;
    return !form->Interface()->IsWaitingForAdd() && !form->Interface()->IsWaitingForScene();
  }
  static bool Add(cEmbeddedRecallFormBackend* form, int host, const QString& unit, int target, int count) {
    if (!WaitFor([&] { return Idle(form); })) return false;
    form->RecallRows().clear();
    form->sceneNumberDriver()->set(target + 1);
    form->storeEmbeddedRecall(host, unit);
    form->setHostScene(host);
    return WaitFor([&] { return Idle(form) && form->RecallRows().count() == count; });
  }
  static bool Listed(cEmbeddedRecallFormBackend* form, int host, int count) {
    form->RecallRows().clear();
    form->setHostScene(host);
    return WaitFor([&] {
      cSyscallLocker lock;
      return !form->Interface()->IsWaitingForScene() && form->RecallRows().count() == count;
    });
  }
  nEmbeddedRecall::eLoopSearcherStatus Check(cEmbeddedRecallFormBackend* form, int host, const QString& unit,
                                             int target) {
    form->PopulateUnitsCombo();
    if (unit != QLatin1String("This ZMX")) form->newUnitSelected(RowOf(form, unit));
    form->sceneNumberDriver()->set(target + 1);
    return form->checkForLoops(host, unit);
  }

  static std::unique_ptr<nConnectedPC::cSimulatedUnit> sA;
  static std::unique_ptr<nConnectedPC::cSimulatedUnit> sB;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};
std::unique_ptr<nConnectedPC::cSimulatedUnit> EmbeddedRecallUnitsTest::sA;
std::unique_ptr<nConnectedPC::cSimulatedUnit> EmbeddedRecallUnitsTest::sB;
bool EmbeddedRecallUnitsTest::sStarted = false;

TEST_F(EmbeddedRecallUnitsTest, AddsListsAndDeletesRecallsSeenByASecondPC) {
  cUnitManager* a = mPC->Connect(sA->Name());
  ASSERT_NE(a, nullptr) << mPC->Dialogs().join(' ').toStdString();
  cEmbeddedRecallFormBackend* form = FormOf(a);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(InterfaceReady(form));
  EXPECT_TRUE(form->unitNames().contains(sB->Name()));
  EXPECT_FALSE(form->unitNames().contains(sA->Name()));

  form->delayControlDriver()->set(512);
  ASSERT_TRUE(Add(form, 20, QStringLiteral("This ZMX"), 6, 1));
  form->setCustomIpAddress(QStringLiteral(" 127.0.0.77 "));
  ASSERT_TRUE(Add(form, 20, QStringLiteral("Custom"), 1, 2));
  EXPECT_EQ(form->RecallRows().at(0)->mUnitName, QStringLiteral("Local Unit"));
  EXPECT_EQ(form->RecallRows().at(0)->mSceneName, QStringLiteral("Preset 7"));
  EXPECT_EQ(form->RecallRows().at(0)->mDelayTime, 512);
  EXPECT_EQ(form->RecallRows().at(1)->mUnitName, QStringLiteral("127.0.0.77"));

  cUnitManager* second = mPC->ConnectAnother(sA->Name());
  ASSERT_NE(second, nullptr);
  cEmbeddedRecallFormBackend* secondForm = FormOf(second);
  ASSERT_TRUE(InterfaceReady(secondForm));
  ASSERT_TRUE(Listed(secondForm, 20, 2));
  EXPECT_EQ(secondForm->RecallRows().at(1)->mUnitName, QStringLiteral("127.0.0.77"));

  form->deleteEmbeddedRecall(20, 0);
  ASSERT_TRUE(WaitFor([&] { return form->RecallRows().count() == 1; }));
  EXPECT_EQ(form->RecallRows().at(0)->mUnitName, QStringLiteral("127.0.0.77"));
  form->deleteEmbeddedRecall(20, 0);
  ASSERT_TRUE(WaitFor([&] { return form->RecallRows().count() == 0; }));

  // Host scenes 500 and above are never asked for.
  form->setHostScene(500);
  {
    cSyscallLocker lock;
    EXPECT_FALSE(form->Interface()->IsWaitingForScene());
  }
}

// A recall another client adds is listed when the host scene is chosen again; an add the
// unit refuses (a locked host scene) ends the form's wait for it, and the form goes on.
TEST_F(EmbeddedRecallUnitsTest, RecallsOfAnotherClientAreListedAndARefusedAddEndsItsWait) {
  cUnitManager* a = mPC->Connect(sA->Name());
  ASSERT_NE(a, nullptr);
  cEmbeddedRecallFormBackend* form = FormOf(a);
  ASSERT_TRUE(InterfaceReady(form));
  tOwned<cSceneClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cSceneClient(sA->Name().toStdString() + "/"));
  }
  ASSERT_TRUE(WaitFor([&] { return client->mReady.load(); }));
  {
    cSyscallLocker lock;
    client->ToRecall(M_SET_SETTINGS, RecallSettings(8, 256, "Local Unit"));
    client->ToManager(M_ADD_OBJECT, AddToScene(30));
  }
  ASSERT_TRUE(WaitFor([&] { return client->mAccepted == 1; }));
  ASSERT_TRUE(Listed(form, 30, 1));
  EXPECT_EQ(form->RecallRows().at(0)->mUnitName, QStringLiteral("Local Unit"));
  EXPECT_EQ(form->RecallRows().at(0)->mSceneName, QStringLiteral("Preset 9"));
  EXPECT_EQ(form->RecallRows().at(0)->mDelayTime, 256);

  // Locked, then the form's add: both go over the same connection, in that order.
  const VX_NET_DATA_SCALE setLocked = 270;
  {
    cSyscallLocker lock;
    client->ToManager(setLocked, QByteArray("\x00\x1e\x01", 3));
  }
  form->sceneNumberDriver()->set(3);
  form->storeEmbeddedRecall(30, QStringLiteral("This ZMX"));
  ASSERT_TRUE(WaitFor([&] { return Idle(form); }));
  ASSERT_TRUE(Listed(form, 30, 1));
  {
    cSyscallLocker lock;
    client->ToManager(setLocked, QByteArray("\x00\x1e\x00", 3));
  }
  ASSERT_TRUE(Add(form, 30, QStringLiteral("This ZMX"), 2, 2));
  EXPECT_EQ(form->RecallRows().at(1)->mSceneName, QStringLiteral("Preset 3"));
  client.reset();
}

// Scenes fetched by one search: a scene without recalls once, B143 <-> B144 once each, and a
// scene whose first record closes the loop alone (its second record is not followed).
TEST_F(EmbeddedRecallUnitsTest, EachSceneIsFetchedOnceAndALoopEndsTheWalk) {
  cUnitManager* b = mPC->Connect(sB->Name());
  ASSERT_NE(b, nullptr);
  cEmbeddedRecallFormBackend* formB = FormOf(b);
  ASSERT_TRUE(InterfaceReady(formB));
  // Scenes no other test of the suite uses.
  ASSERT_TRUE(Add(formB, 140, sA->Name(), 6, 1));
  ASSERT_TRUE(Add(formB, 140, QStringLiteral("This ZMX"), 141, 2));
  ASSERT_TRUE(Add(formB, 143, QStringLiteral("This ZMX"), 144, 1));
  ASSERT_TRUE(Add(formB, 144, QStringLiteral("This ZMX"), 143, 1));

  struct sCase {
    const char* what;
    UWORD target;
    nEmbeddedRecall::eLoopSearcherStatus status;
    int fetches;
  } cases[] = {
      {"scene without recalls", 145, nEmbeddedRecall::LS_NO_LOOP, 1},
      {"B143 <-> B144", 143, nEmbeddedRecall::LS_NO_LOOP, 2},
      {"first record back to A6", 140, nEmbeddedRecall::LS_LOOP_DETECTED, 1},
  };
  for (const sCase& c : cases) {
    int fetches = 0;
    nEmbeddedRecall::sSearch search;
    search.mFoundUnits = [] { return gMultiUnitFinder->GetFoundUnits(); };
    search.mWait = [&](nEmbeddedRecall::cLoopSearcher& searcher) {
      ++fetches;
      searcher.Wait();
    };
    // Scene 6 of A is to recall the target scene of B.
    nEmbeddedRecall::cLoopSearcher::Run(sA->Name().toStdString() + "/", 6, sB->Name().toStdString() + "/", c.target,
                                        &search);
    EXPECT_EQ(search.mStatus, c.status) << c.what;
    EXPECT_EQ(fetches, c.fetches) << c.what;
  }
}

TEST_F(EmbeddedRecallUnitsTest, LoopSearchFollowsRecallsAcrossUnits) {
  cUnitManager* a = mPC->Connect(sA->Name());
  ASSERT_NE(a, nullptr);
  cUnitManager* b = mPC->ConnectAnother(sB->Name());
  ASSERT_NE(b, nullptr);
  cEmbeddedRecallFormBackend* formA = FormOf(a);
  cEmbeddedRecallFormBackend* formB = FormOf(b);
  ASSERT_TRUE(InterfaceReady(formA) && InterfaceReady(formB));

  // B2 recalls A5; B3 recalls "Local Unit" 4 (B4); B4 recalls B3; B6 recalls A2 on A's address.
  ASSERT_TRUE(Add(formB, 1, sA->Name(), 4, 1));
  ASSERT_TRUE(Add(formB, 2, QStringLiteral("This ZMX"), 3, 1));
  ASSERT_TRUE(Add(formB, 3, QStringLiteral("This ZMX"), 2, 1));
  formB->setCustomIpAddress(sA->Address());
  ASSERT_TRUE(Add(formB, 5, QStringLiteral("Custom"), 1, 1));

  EXPECT_EQ(Check(formA, 3, QStringLiteral("This ZMX"), 3), nEmbeddedRecall::LS_LOOP_DETECTED);
  EXPECT_EQ(Check(formA, 4, sB->Name(), 1), nEmbeddedRecall::LS_LOOP_DETECTED);
  EXPECT_EQ(Check(formA, 4, sB->Name(), 9), nEmbeddedRecall::LS_NO_LOOP);
  // B3 -> B4 -> B3 ends after one fetch of each.
  EXPECT_EQ(Check(formA, 4, sB->Name(), 2), nEmbeddedRecall::LS_NO_LOOP);
  EXPECT_EQ(nEmbeddedRecall::LiveSearchers(), 0);
  // B6 names A by its address: the PC reached A by name, so that is not A's scene here.
  EXPECT_EQ(Check(formA, 1, sB->Name(), 5), nEmbeddedRecall::LS_NO_LOOP);

  // A chain longer than the depth bound: B10 -> B11 -> ... -> B80.
  for (int scene = 10; scene < 80; ++scene) ASSERT_TRUE(Add(formB, scene, QStringLiteral("This ZMX"), scene + 1, 1));
  EXPECT_EQ(Check(formA, 4, sB->Name(), 10), nEmbeddedRecall::LS_WARNING);
  EXPECT_EQ(formA->loopSearchMessage(), QStringLiteral("Embedded Recall sequence too deep to check."));
  EXPECT_EQ(Check(formA, 4, sB->Name(), 40), nEmbeddedRecall::LS_NO_LOOP);
}

TEST_F(EmbeddedRecallUnitsTest, ConnectedByAddressTheSameRecallsCloseNoLoop) {
  cUnitManager* a = mPC->Connect(sA->Address());
  ASSERT_NE(a, nullptr);
  cEmbeddedRecallFormBackend* formA = FormOf(a);
  ASSERT_TRUE(InterfaceReady(formA));
  // B2 names A5 by name (left by the test before, or made here).
  cUnitManager* b = mPC->ConnectAnother(sB->Name());
  ASSERT_NE(b, nullptr);
  cEmbeddedRecallFormBackend* formB = FormOf(b);
  ASSERT_TRUE(InterfaceReady(formB));
  if (!Listed(formB, 1, 1)) {
    ASSERT_TRUE(Add(formB, 1, sA->Name(), 4, 1));
  }
  EXPECT_EQ(Check(formA, 4, sB->Name(), 1), nEmbeddedRecall::LS_NO_LOOP);
  // B6 names A2 by address: now it is A's scene.
  if (!Listed(formB, 5, 1)) {
    formB->setCustomIpAddress(sA->Address());
    ASSERT_TRUE(Add(formB, 5, QStringLiteral("Custom"), 1, 1));
  }
  EXPECT_EQ(Check(formA, 1, sB->Name(), 5), nEmbeddedRecall::LS_LOOP_DETECTED);
}

// A chain through a unit of another family warns; a ZMX unit that never answers a scene
// request ends its step after the wait as a scene without recalls.
TEST_F(EmbeddedRecallUnitsTest, OtherFamiliesWarnAndSilentUnitsEndTheirStep) {
  const QString qmr = nTestAddresses::UniqueName("Q");
  const QString silent = nTestAddresses::UniqueName("S");
  gMultiUnitFinder->StartFindingUnits(QStringLiteral("QMR Find"), true);
  auto startNode = [](QProcess& node, int host, const QString& responder, const QString& object) {
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QString::fromUtf8(ZMX_TEST_NODE), {"--listen", "51321", "--listen-address", nTestAddresses::Host(host),
                                               "--responder", responder, "--object", object});
  };
  QProcess qmrNode, silentNode;
  startNode(qmrNode, 5, QStringLiteral("QMR Find,") + qmr + QStringLiteral(",{}"),
            QStringLiteral("StageBox Scene Manager,8"));
  startNode(silentNode, 6, QStringLiteral("Vosker Find,") + silent + QStringLiteral(",{}"),
            QStringLiteral("Unit Scene Manager,8"));
  ASSERT_TRUE(mPC->WaitListed(silent));
  ASSERT_TRUE(WaitFor([&] { return !gMultiUnitFinder->GetFoundUnitsOfFindString(QStringLiteral("QMR Find")).isEmpty(); }));

  cUnitManager* a = mPC->Connect(sA->Name());
  ASSERT_NE(a, nullptr);
  cUnitManager* b = mPC->ConnectAnother(sB->Name());
  ASSERT_NE(b, nullptr);
  cEmbeddedRecallFormBackend* formA = FormOf(a);
  cEmbeddedRecallFormBackend* formB = FormOf(b);
  ASSERT_TRUE(InterfaceReady(formA) && InterfaceReady(formB));
  ASSERT_TRUE(Add(formB, 100, qmr, 0, 1));
  ASSERT_TRUE(Add(formB, 101, silent, 0, 1));

  EXPECT_EQ(Check(formA, 4, sB->Name(), 100), nEmbeddedRecall::LS_WARNING);
  EXPECT_EQ(formA->loopSearchMessage(), QStringLiteral("Embedded Recall sequence contains non-ZMX unit(s)."));
  // The chosen unit itself of another family.
  formA->PopulateUnitsCombo();
  formA->newUnitSelected(RowOf(formA, qmr));
  EXPECT_EQ(formA->sceneNumberDriver()->max(), 500);
  EXPECT_EQ(formA->checkForLoops(4, qmr), nEmbeddedRecall::LS_WARNING);

  EXPECT_EQ(Check(formA, 4, sB->Name(), 101), nEmbeddedRecall::LS_NO_LOOP);
  EXPECT_EQ(nEmbeddedRecall::LiveSearchers(), 0);
  qmrNode.kill();
  silentNode.kill();
  qmrNode.waitForFinished();
  silentNode.waitForFinished();
}

}  // namespace

int RegisterNetwork = (::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork()), 0);
