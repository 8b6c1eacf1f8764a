// "Embedded Scene Recall" over the real router: its settings and status, which targets
// start a worker and of which kind, the workers' names, delays and limits, and the
// reachability test of dotted addresses, which runs beside the message handling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "Identity/JTIdentification.h"
#include "Scenes/EmbeddedPatchRecall.h"
#include "Scenes/SceneManager.h"
#include "Scenes/UnitSceneManager.h"
#include "SoftControls/LinuxGPIO.h"
#include "Support/FakeNetwork.h"
#include "Support/TestAddresses.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

namespace {

// The fixture gives the identity this name, so a record with it as target means the unit itself.
// The "own name" case relies on that.
const char* const UNIT_NAME = "Stage Left";

// A recalled record: version, scene, delay, target and NUL.
tBytes Record(UWORD scene, UWORD delay, const std::string& target, UBYTE version = 1) {
  // Words go out high byte first. Record(7, 512, "Local Unit") is 1, 0, 7, 2, 0, then ten
  // characters and the NUL, 16 bytes in all.
  return Concat({Byte(version), Word(scene), Word(delay), Terminated(target)});
}

// Swallows find requests, so a find is never answered.
class cFindSwallower : public cSyscallSendMessageCallback {
public:
  // Every method other than the find gets false here. With its find unanswered a worker stays in
  // the list, so tests can look at its path and type at leisure.
  bool SendMessageHandler(cVIDurMessage& message) override { return message.mMethod == M_REG_FIND_OBJECT; }
};

// Each test gets a fresh recall object, with a recording object standing where the workers look
// for the scene manager.
class EmbeddedSceneRecallTest : public ::testing::Test, public cTestRouter, public cUnitFiles {
protected:
  EmbeddedSceneRecallTest() : cTestRouter(false) {
    // The empty initializer leaves every switch false.
    const bool switches[cLinuxGPIO::NUMBER_OF_SWITCHES] = {};
    mGPIO.reset(new cLinuxGPIO(switches));
    // The lock is held until the constructor ends, so all three router objects are built under it.
    cSyscallLocker lock;
    mIdentity.reset(new cJTIdentification(mGPIO.get(), HW_FAILURE_NONE, ZMX_32_BRINDEL, "ZMX-32-Unit", UNIT_NAME));
    // It carries the real scene manager's object name, so a worker's find for the local unit ends
    // here and the test can read which scenes were requested.
    mManager.reset(new cRecordingObject(cUnitSceneManager::OBJECT_NAME));
    mRecall.reset(new cEmbeddedPatchRecall(mIdentity.get()));
  }
  ~EmbeddedSceneRecallTest() override {
    // A swallower is a local of its test body and is gone by the time this runs, so the callback
    // is cleared before anything else is torn down.
    SetSyscallSendMessageCallback(nullptr);
    cSyscallLocker lock;
    // Reverse order of construction: the recall was given the identity's pointer, and the identity
    // the GPIO's. The GPIO is released last, as a member, after this body.
    mRecall.reset();
    mManager.reset();
    mIdentity.reset();
    delete gMultiUnitFinder;
    // The finder is global and outlives a test unless removed. Null makes the next SeeUnit build a
    // new one, without the units of this test.
    gMultiUnitFinder = nullptr;
  }
  void Recall(const tBytes& status, VX_NET_DATA_SCALE method = M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED) {
    Send(mRecall.get(), method, status);
  }
  std::string WorkerName(size_t index) {
    // An entry whose worker has finished can be null; it reads as an empty name here.
    cEmbeddedPatchRecallWorker* worker = mRecall->GetWorker(index);
    return worker ? worker->GetName() : std::string();
  }
  void SeeUnit(const char* name, const char* findString) {
    // The finder is made on first use and later calls add to it. All units share one address, so
    // only name and find string tell them apart.
    if (!gMultiUnitFinder) gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->UnitSeen(sUnit{QHostAddress(QStringLiteral("127.0.0.9")), QString::fromLatin1(name),
                                     QString::fromLatin1(findString), QString()});
  }

  std::unique_ptr<cLinuxGPIO> mGPIO;
  tOwned<cJTIdentification> mIdentity;
  std::unique_ptr<cRecordingObject> mManager;
  tOwned<cEmbeddedPatchRecall> mRecall;
};

TEST_F(EmbeddedSceneRecallTest, SettingsComeBackAsTheStatus) {
  struct sCase {
    const char* mWhat;
    tBytes mSet;
    tBytes mStatus;
  };
  // The cases run on one recall object, so each set replaces the one before. The status is the
  // version byte 1, the two words as set, and the target with a NUL, whether or not the set
  // carried one.
  const sCase cases[] = {
      {"nothing set", {}, Bytes({1, 0, 0, 0, 0, 0})},
      {"local unit", Concat({Word(7), Word(512), Bytes(std::string("Local Unit"))}),
       Concat({Bytes({1, 0, 7, 2, 0}), Terminated("Local Unit")})},
      {"terminated target", Concat({Word(0x0102), Word(0x0304), Terminated("Zone A")}),
       Concat({Bytes({1, 1, 2, 3, 4}), Terminated("Zone A")})},
      {"target cut to 16", Concat({Word(1), Word(0), Bytes(std::string("A name far too long for it"))}),
       Concat({Bytes({1, 0, 1, 0, 0}), Terminated("A name far too l")})},
      {"no target", Concat({Word(9), Word(1)}), Bytes({1, 0, 9, 0, 1, 0})},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    // An empty set sends nothing, so the first case reads the values the object starts with.
    if (!c.mSet.empty()) {
      const size_t before = Probe()->ReceivedCount();
      Send(mRecall.get(), cEmbeddedPatchRecall::M_SET_SETTINGS, c.mSet);
      EXPECT_EQ(Probe()->ReceivedCount(), before) << "a set is not answered";
    }
    const sRecordedMessage reply = Request(mRecall.get(), M_ALL_GET_CURRENT_STORE);
    EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_EQ(reply.mPayload, c.mStatus);
  }
  // A short set is dropped with a trace and changes nothing.
  cTraceCapture traces;
  // Three bytes hold the scene and only half of the delay. Four bytes are enough, as the "no
  // target" case shows, and its scene 9 with delay 1 is what must still be there afterwards.
  Send(mRecall.get(), cEmbeddedPatchRecall::M_SET_SETTINGS, Bytes({0, 5, 0}));
  EXPECT_EQ(traces.Lines().size(), 1u);
  EXPECT_EQ(Status(mRecall.get()), Bytes({1, 0, 9, 0, 1, 0}));
  EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u) << "settings start nothing";
}

TEST_F(EmbeddedSceneRecallTest, LocalRecallIsSentAfterTheDelay) {
  for (VX_NET_DATA_SCALE method : {M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, M_ALL_SET_CURRENT_STORE}) {
    SCOPED_TRACE(method);
    // The recording object keeps its messages over both passes, so each pass counts from what was
    // there before.
    const size_t before = mManager->Received(cSceneManager::EMBEDDED_RECALL).size();
    Recall(Record(7, 512, "Local Unit"), method);
    ASSERT_EQ(mRecall->GetNumberOfWorkerEntries(), 1u);
    EXPECT_EQ(WorkerName(0), "Embedded Scene Recall Worker 01");
    // "Local Unit" is turned into an empty target, which stands for this unit.
    EXPECT_STREQ(mRecall->GetWorker(0)->GetTarget(), "");
    EXPECT_EQ(mRecall->GetWorker(0)->GetCountdown(), 100);
    // Delay 512 gives a countdown of 100. These ticks only bring it to zero; the request goes out
    // on tick 101 and the entry leaves the list on tick 102.
    RouterTick(100);
    EXPECT_EQ(mManager->Received(cSceneManager::EMBEDDED_RECALL).size(), before);
    RouterTick();
    const auto sent = mManager->Received(cSceneManager::EMBEDDED_RECALL);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().mPayload, Word(7));
    RouterTick();
    EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u);
  }
}

TEST_F(EmbeddedSceneRecallTest, DelayBecomesTicksWithTheFractionDropped) {
  // The pairs fit delay * 100 / 512 cut to a whole number: 5 gives 0.98 and so 0, 6 gives 1.17 and
  // so 1, and 65535 gives 12799.8 and so 12799.
  const std::pair<UWORD, UWORD> cases[] = {{0, 0}, {1, 0}, {5, 0}, {6, 1}, {256, 50}, {384, 75}, {512, 100},
                                           {65535, 12799}};
  for (const auto& c : cases) EXPECT_EQ(cEmbeddedPatchRecallWorker::DelayToTicks(c.first), c.second) << c.first;
  // Delay 1: the request goes out on the first tick.
  Recall(Record(3, 1, "Local Unit"));
  RouterTick();
  ASSERT_EQ(mManager->Received(cSceneManager::EMBEDDED_RECALL).size(), 1u);
  EXPECT_EQ(mManager->Received(cSceneManager::EMBEDDED_RECALL)[0].mPayload, Word(3));
}

TEST_F(EmbeddedSceneRecallTest, RecordsThatStartNothing) {
  struct sCase {
    const char* mWhat;
    tBytes mStatus;
    const char* mTrace;
  };
  // A null trace means that none is looked for. The short record has four bytes where version,
  // scene and delay need five. Three numbers, or one above 255, do not make a dotted address, so
  // these targets are looked up as names and not found.
  const sCase cases[] = {
      {"own name", Record(2, 0, UNIT_NAME), nullptr},
      {"unknown name", Record(2, 0, "Nobody"), "target \"Nobody\" not found"},
      {"other version", Record(2, 0, "Local Unit", 2), "Mismatched version numbers"},
      {"short", Bytes({1, 0, 2, 0}), "Embedded Scene Recall"},
      {"not an address", Record(2, 0, "127.0.0"), "not found"},
      {"bad address", Record(2, 0, "300.1.2.3"), "not found"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    // A new capture for each case keeps a trace of an earlier case from satisfying this one.
    cTraceCapture traces;
    Recall(c.mStatus);
    EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u);
    EXPECT_EQ(mRecall->GetNumberOfTestsRunning(), 0u);
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace));
    }
  }
  // All these records have delay 0, where a started worker would send on the first tick, so three
  // ticks are enough to show that none did.
  RouterTick(3);
  EXPECT_TRUE(mManager->Received(cSceneManager::EMBEDDED_RECALL).empty());
}

TEST_F(EmbeddedSceneRecallTest, BoxTypeFollowsTheTargetAndTheLastUnitOfItsName) {
  cFakeNetwork network;
  network.mHosts["127.0.0.7"] = 4;
  SeeUnit("Foyer", "Vosker Find");
  SeeUnit("Stage Box", "QMR Find");
  SeeUnit("Rack", "Durude Find");
  SeeUnit("Printer", "Other Find");
  // Three units share this name. The last one of a known kind decides: the Vosker entry replaces
  // the QMR one, and the "Other Find" entry after it changes nothing.
  SeeUnit("Both", "QMR Find");
  SeeUnit("Both", "Vosker Find");
  SeeUnit("Both", "Other Find");
  struct sCase {
    const char* mTarget;
    cEmbeddedPatchRecall::eBoxType mType;
    bool mTest;
  };
  // Names are compared with case, so "foyer" is not "Foyer", and five numbers are not an address.
  const sCase cases[] = {
      {"Local Unit", cEmbeddedPatchRecall::LOCAL_BOX, false},
      {"Foyer", cEmbeddedPatchRecall::FAMILY_UNIT, false},
      {"127.0.0.7", cEmbeddedPatchRecall::DOTTED_ADDRESS, false},
      {"127.0.0.8", cEmbeddedPatchRecall::DOTTED_ADDRESS, true},
      {"Stage Box", cEmbeddedPatchRecall::QMR_DEVICE, false},
      {"Rack", cEmbeddedPatchRecall::DURUDE_DEVICE, false},
      {"Printer", cEmbeddedPatchRecall::NOT_FOUND, false},
      {"Both", cEmbeddedPatchRecall::FAMILY_UNIT, false},
      {"foyer", cEmbeddedPatchRecall::NOT_FOUND, false},
      {"1.2.3.4.5", cEmbeddedPatchRecall::NOT_FOUND, false},
  };
  for (const sCase& c : cases) {
    // The flag starts as the opposite of the expected value, so the check fails if the call leaves
    // it untouched.
    bool test = !c.mTest;
    EXPECT_EQ(mRecall->GetBoxTypeFromAddress(c.mTarget, test), c.mType) << c.mTarget;
    EXPECT_EQ(test, c.mTest) << c.mTarget;
  }

  // Workers seek the scene manager the box type names.
  cFindSwallower swallower;
  // Unanswered finds keep all three workers in the list, each with the path it seeks.
  SetSyscallSendMessageCallback(&swallower);
  Recall(Record(4, 0, "Stage Box"));
  Recall(Record(5, 0, "Foyer"));
  Recall(Record(6, 0, "127.0.0.7"));
  ASSERT_EQ(mRecall->GetNumberOfWorkerEntries(), 3u);
  // A QMR device is asked for a differently named scene manager than a family unit or a dotted
  // address.
  EXPECT_STREQ(mRecall->GetWorker(0)->GetSoughtPath(), "Stage Box/StageBox Scene Manager");
  EXPECT_STREQ(mRecall->GetWorker(1)->GetSoughtPath(), "Foyer/Unit Scene Manager");
  EXPECT_STREQ(mRecall->GetWorker(2)->GetSoughtPath(), "127.0.0.7/Unit Scene Manager");
  EXPECT_EQ(mRecall->GetWorker(2)->GetBoxType(), cEmbeddedPatchRecall::DOTTED_ADDRESS);
}

TEST_F(EmbeddedSceneRecallTest, WorkersAreNumberedByTheirListAndTrimmedFromTheEnd) {
  Recall(Record(1, 0, "Local Unit"));
  Recall(Record(2, 512, "Local Unit"));
  EXPECT_EQ(WorkerName(0), "Embedded Scene Recall Worker 01");
  EXPECT_EQ(WorkerName(1), "Embedded Scene Recall Worker 02");
  // The first tick sends scene 1 and the second ends its worker, while worker 02 is still counting
  // down from 100.
  RouterTick(2);
  // The first has finished: its entry stays empty while the second lives.
  ASSERT_EQ(mRecall->GetNumberOfWorkerEntries(), 2u);
  EXPECT_EQ(mRecall->GetWorker(0), nullptr);
  EXPECT_FALSE(Exists("Embedded Scene Recall Worker 01"));
  // A new worker goes to the end of the list and not into the empty entry, so it becomes 03
  // although 01 is free.
  Recall(Record(3, 512, "Local Unit"));
  EXPECT_EQ(WorkerName(2), "Embedded Scene Recall Worker 03");
  // The last worker needs 101 ticks to send and one more to end. Once it is gone the empty entries
  // before it go too, and numbering starts again at 01.
  RouterTick(103);
  EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u);
  Recall(Record(4, 0, "Local Unit"));
  EXPECT_EQ(WorkerName(0), "Embedded Scene Recall Worker 01");
  RouterTick(2);
  std::vector<UWORD> scenes;
  for (const auto& m : mManager->Received(cSceneManager::EMBEDDED_RECALL)) scenes.push_back(WordAt(m.mPayload, 0));
  EXPECT_EQ(scenes, (std::vector<UWORD>{1, 2, 3, 4}));
}

TEST_F(EmbeddedSceneRecallTest, WorkerWhoseFindNeverAnswersEndsThirtySecondsAfterItsCountdown) {
  cFindSwallower swallower;
  // The swallower must be in place before the record is sent, because the worker sends its find at
  // once and not after the countdown.
  SetSyscallSendMessageCallback(&swallower);
  Recall(Record(8, 256, "Local Unit"));
  ASSERT_EQ(mRecall->GetNumberOfWorkerEntries(), 1u);
  cTraceCapture traces;
  // Delay 256 is 50 ticks of countdown, and the find limit counts only from there. One tick short
  // of the sum the worker still lives; the next tick drops the recall and the one after removes
  // the entry.
  RouterTick(50 + cEmbeddedPatchRecallWorker::FIND_LIMIT_TICKS - 1);
  ASSERT_EQ(mRecall->GetNumberOfWorkerEntries(), 1u);
  EXPECT_FALSE(mRecall->GetWorker(0)->IsFinished());
  RouterTick();
  EXPECT_TRUE(traces.Contains("not found in 30 s, recall of scene 8 dropped"));
  RouterTick();
  EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u);
  EXPECT_TRUE(mManager->Received(cSceneManager::EMBEDDED_RECALL).empty());
}

TEST_F(EmbeddedSceneRecallTest, SceneManagerNotFoundFinishesTheWorker) {
  {
    // The scope releases the lock before the record is sent.
    cSyscallLocker lock;
    mManager.reset();
  }
  cTraceCapture traces;
  Recall(Record(8, 0, "Local Unit"));
  // The trace is there before any tick, so the failed find is handled as soon as the record
  // arrives. The quotes are empty because the local target is.
  EXPECT_TRUE(traces.Contains("scene manager of \"\" not found"));
  RouterTick();
  EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u);
}

// Dotted addresses without a connection are tested on their own threads: the records
// are taken at once and each goes on when its own test ends.
TEST_F(EmbeddedSceneRecallTest, ReachabilityTestsRunBesideTheMessagesOnePerRecord) {
  const std::string listening = nTestAddresses::HostText(5), silent = nTestAddresses::HostText(6);
  QTcpServer listener;
  // Only the first address gets a listener, on the port the test tries; the other two records must
  // fail.
  ASSERT_TRUE(listener.listen(QHostAddress(QString::fromStdString(listening)), cEmbeddedPatchRecall::VIDUR_PORT));
  cFindSwallower swallower;
  // The worker that passes its test would otherwise get its find answered and could be gone before
  // the checks below, since the wait loop keeps ticking.
  SetSyscallSendMessageCallback(&swallower);
  cTraceCapture traces;
  Recall(Record(1, 0, listening));
  Recall(Record(2, 0, silent));
  Recall(Record(3, 0, "10.20.30.40"));
  EXPECT_EQ(mRecall->GetNumberOfTestsRunning(), 3u);
  // No worker exists until its own test has succeeded.
  EXPECT_EQ(mRecall->GetNumberOfWorkerEntries(), 0u);
  // Still answered while the tests run.
  EXPECT_EQ(Request(mRecall.get(), M_ALL_GET_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  QElapsedTimer timer;
  timer.start();
  // Qt events and router ticks both have to run for the results to arrive. The 15 s bound turns a
  // hanging test into a failure.
  while (mRecall->GetNumberOfTestsRunning() > 0 && timer.elapsed() < 15000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    RouterTick();
    QThread::msleep(2);
  }
  ASSERT_EQ(mRecall->GetNumberOfTestsRunning(), 0u);
  ASSERT_EQ(mRecall->GetNumberOfWorkerEntries(), 1u);
  // The number comes from the worker list, so the two failed tests have used none up.
  EXPECT_EQ(WorkerName(0), "Embedded Scene Recall Worker 01");
  EXPECT_EQ(mRecall->GetWorker(0)->GetTarget(), listening);
  EXPECT_EQ(mRecall->GetWorker(0)->GetBoxType(), cEmbeddedPatchRecall::DOTTED_ADDRESS);
  EXPECT_TRUE(traces.Contains(silent + " does not answer on port 51321, recall of scene 2 dropped"));
  EXPECT_TRUE(traces.Contains("10.20.30.40 does not answer on port 51321, recall of scene 3 dropped"));
  EXPECT_TRUE(traces.Contains("outside loopback"));
}

}  // namespace
