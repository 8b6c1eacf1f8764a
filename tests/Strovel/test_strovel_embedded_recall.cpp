// Embedded recalls of a host scene: the scene walk and its bounds, the form's rows and
// unit list, and, against real unit programs on their own loopback addresses, adding,
// listing and deleting recalls and the loop search across units.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EmbeddedLoopSearcher.h"
#include "EmbeddedRecallForm.h"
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
    cEmbeddedRecallFormBackend* form = unit->mirror()->unitPage()->embeddedRecallForm();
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
    form->sceneNumberDriver()->SetNetworkValue(target + 1);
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
    form->sceneNumberDriver()->SetNetworkValue(target + 1);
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

  form->delayControlDriver()->SetNetworkValue(512);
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
  if (!Listed(formB, 1, 1)) ASSERT_TRUE(Add(formB, 1, sA->Name(), 4, 1));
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
    node.start(QStringLiteral(ZMX_TEST_NODE), {"--listen", "51321", "--listen-address", nTestAddresses::Host(host),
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
