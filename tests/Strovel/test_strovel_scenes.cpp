// The scenes page's backend: its list of 500 scene headers, the one-at-a-time requests to
// a "Unit Scene Manager" of this process (headers, names, descriptions, stores, deletes,
// a scene's custom MIDI, custom IP message and track), their time-out and the replies
// that do not fit, the power-up scene and options, the labels and the popups; over TCP
// against a unit program, as a second PC and a plain client of the unit see it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>
#include <mutex>
#include <optional>

#include "EmbeddedRecallForm.h"
#include "GridSelectionBackend.h"
#include "MessageReaderWriter.h"
#include "SceneManagerBackend.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "SwitchObject.h"
#include "Syscall.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "TraceCapture.h"

namespace {

// Registered during static initialization, so the network environment exists before main runs the
// tests. GoogleTest takes ownership of it, which is why nothing here deletes the pointer.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;
typedef cSceneManagerBackend B;

// Two bytes, high byte first, which is how the 16-bit fields in the payloads below are laid out.
// Word(499) gives 01 F3 and Word(5000) gives 13 88; Word(-1) and Word(0xFFFF) both give FF FF.
QByteArray Word(int value) { return QByteArray(1, char(UWORD(value) >> 8)) + char(UWORD(value) & 0xFF); }
// Copies by size, not up to a NUL, so payloads with zero bytes compare whole.
QByteArray Payload(const sRecordedMessage& m) {
  return QByteArray(reinterpret_cast<const char*>(m.mPayload.data()), int(m.mPayload.size()));
}

// Fields other than the name and the data flag keep what the default constructor gave them, so two
// headers made here differ only in these two.
cSceneHeader Named(const char* name, bool hasData) {
  cSceneHeader header;
  header.SetName(name);
  header.hasData = hasData;
  return header;
}

// The backend against the four unit objects in this process; the test answers for
// "Unit Scene Manager".
class ScenesLocal : public ::testing::Test {
 protected:
  // The unit objects are made before the backend so that it has something to find. The lock covers
  // construction alone and is released before the waits. The one message awaited from the manager
  // is the backend's first bulk header request, so each test starts with that request already
  // outstanding.
  void SetUp() override {
    {
      cSyscallLocker lock;
      mManager.reset(new cRecordingObject(B::UNIT_SCENE_MANAGER, 15));
      mMIDI.reset(new cRecordingObject(B::SCENE_CUSTOM_MIDI, 1));
      mPlayback.reset(new cRecordingObject(B::PLAYBACK_MANAGER, 11));
      mIP.reset(new cRecordingObject(B::CUSTOM_IP_SEND, 1));
      mBackend.reset(new cSceneManagerBackend(nullptr));
    }
    ASSERT_TRUE(nConnectedPC::LinksDone());
    ASSERT_TRUE(mManager->WaitForCount(1));
    QCoreApplication::sendPostedEvents();
  }
  // The backend goes first, while the objects it is linked to still exist. Its owner deletes
  // through the event queue, and a plain sendPostedEvents() outside an event loop can leave
  // deferred deletes pending, so they are asked for by type before the recording objects are
  // released.
  void TearDown() override {
    mBackend.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mManager.reset();
    mMIDI.reset();
    mPlayback.reset();
    mIP.reset();
  }
  // A message from "Unit Scene Manager" (or from source) as the network delivers it.
  void Deliver(VX_NET_DATA_SCALE method, const QByteArray& payload, VX_NET_DATA_SCALE source = 0) {
    // Source 0 stands for the manager's own handle; a test passes another handle to pose as a
    // different sender.
    cVIDurMessage message =
        MakeMessage(LOCAL_CONNECTION_ID, 0, source ? source : mManager->GetHandle(), method, Bytes(payload));
    {
      cSyscallLocker lock;
      message.mDestination = mBackend->GetHandle();
      mBackend->EntrypointMessage(message);
    }
    // The entry point is called directly, without the network, and what it posts to this thread's
    // objects is run here. When Deliver returns, the signals and properties the message leads to
    // can be checked, except those the backend puts off further.
    QCoreApplication::sendPostedEvents();
  }
  // Takes a message the caller has already filled through sMessageWriter and sets the method and
  // addresses on it. It works on the caller's own object, so one header can be delivered twice, as
  // the refused rename test does.
  void DeliverMessage(VX_NET_DATA_SCALE method, cVIDurMessage& message) {
    message.mMethod = method;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mSource = mManager->GetHandle();
    {
      cSyscallLocker lock;
      message.mDestination = mBackend->GetHandle();
      mBackend->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
  }
  // The headers follow each other with no count and no scene numbers in front: the backend places
  // them by their position from the first scene it asked for.
  void Bulk(const std::vector<cSceneHeader>& headers) {
    cVIDurMessage reply;
    sMessageWriter writer(reply);
    for (const cSceneHeader& header : headers) header.AppendBulkVIDurMessage(writer);
    DeliverMessage(M_REPLY_OK, reply);
  }
  // The first bulk request answered with 500 headers; scene n named "S<n>" with data when
  // n is even.
  void AllHeaders() {
    std::vector<cSceneHeader> headers;
    for (int n = 0; n < B::SCENES; ++n) headers.push_back(Named(QByteArray("S" + QByteArray::number(n)), n % 2 == 0));
    Bulk(headers);
  }
  // What to received of method, once every message sent before now has arrived.
  std::vector<sRecordedMessage> Sent(cRecordingObject& to, VX_NET_DATA_SCALE method) {
    // Without the barrier a message still under way would be missed, and checks such as "exactly
    // one request" could pass too early. Each call leaves one more M_RECALL_UNDO with the manager,
    // so do not call this between a ReceivedCount() and the ReceivedSince() that is compared with
    // it.
    Barrier();
    return to.Received(method);
  }
  // Messages to the unit objects are delivered in order: an undo sent now arrives after
  // everything sent before it.
  void Barrier() {
    // Earlier barriers and the tests' own undos are still in the record, so the wait is for one
    // more than there were. A failed ASSERT here returns from Barrier alone; the test calling
    // Sent() goes on with what has arrived.
    const size_t undos = mManager->Received(B::M_RECALL_UNDO).size();
    mBackend->undoRecall();
    ASSERT_TRUE(WaitSent(B::M_RECALL_UNDO, undos + 1));
    QCoreApplication::sendPostedEvents();
  }
  // Waits until the manager holds count messages of method.
  bool WaitSent(VX_NET_DATA_SCALE method, size_t count) {
    // Satisfied by count or more. Where an exact number matters the tests follow it with Sent(),
    // which also catches a surplus message.
    return WaitFor([&] { return mManager->Received(method).size() >= count; });
  }
  // The four edit methods in order of arrival, leaving out the bulk requests and the undos the
  // barriers add, so that the edits can be counted and compared by index.
  std::vector<sRecordedMessage> Edits() {
    std::vector<sRecordedMessage> edits;
    for (const sRecordedMessage& m : mManager->Received())
      if (m.mMethod == B::M_SET_NAME || m.mMethod == B::M_SET_DESCRIPTION || m.mMethod == B::M_STORE ||
          m.mMethod == B::M_DELETE)
        edits.push_back(m);
    return edits;
  }
  // All the ticks run under one hold of the lock. Posted events are not run here, so a caller that
  // looks at signals afterwards has to send them itself.
  void Tick(int count) {
    cSyscallLocker lock;
    for (int k = 0; k < count; ++k) mBackend->ActionTick();
  }
  cSceneBackend* Item(int n) { return mBackend->sceneBackends()->at(n); }

  tOwned<cRecordingObject> mManager;
  tOwned<cRecordingObject> mMIDI;
  tOwned<cRecordingObject> mPlayback;
  tOwned<cRecordingObject> mIP;
  // Unlike the four above, this owner leaves the deletion to the event queue, which is why
  // TearDown has to run the DeferredDelete events.
  tOwnedLater<cSceneManagerBackend> mBackend;
};

}  // namespace

TEST_F(ScenesLocal, FreshValuesBulkHeadersAndLabels) {
  // "No scene" has two forms here: -1 for the power-up scene, and the plain word 65535 for the
  // last recalled one.
  EXPECT_EQ(mBackend->powerUpSceneNumber(), -1);
  EXPECT_EQ(mBackend->lastSceneNumberRecalled(), 65535);
  EXPECT_EQ(mBackend->playbackChannelForScene(), 2);
  ASSERT_EQ(mBackend->sceneBackends()->count(), 500);
  for (int n = 0; n < 500; ++n) {
    ASSERT_EQ(Item(n)->sceneNumber(), n);
    ASSERT_FALSE(Item(n)->hasData());
  }
  EXPECT_FALSE(mBackend->sceneHasData(-1));
  EXPECT_FALSE(mBackend->sceneHasData(500));
  ASSERT_NE(mBackend->embeddedRecallBackend(), nullptr);

  // One request for the whole range, with first and last scene both inclusive: 00 00 01 F3.
  const std::vector<sRecordedMessage> bulk = Sent(*mManager, B::M_BULK_HEADERS);
  ASSERT_EQ(bulk.size(), 1u);
  EXPECT_EQ(Payload(bulk[0]), Word(0) + Word(499));
  EXPECT_EQ(bulk[0].mSource, mBackend->GetHandle());

  QSignalSpy one(mBackend.get(), &B::sceneNameChanged);
  QSignalSpy all(mBackend.get(), &B::sceneNamesChanged);
  AllHeaders();
  EXPECT_EQ(one.count(), 500);
  // The per-scene signal has come 500 times by now, but the combined one is put off and comes once
  // for the whole batch. wait() succeeds only for a signal emitted after it starts, so this line
  // also proves that sceneNamesChanged had not been sent with the headers.
  ASSERT_TRUE(all.wait());
  EXPECT_EQ(all.count(), 1);
  EXPECT_EQ(mBackend->HeadersReceived(), 500);
  EXPECT_EQ(Sent(*mManager, B::M_BULK_HEADERS).size(), 1u);
  EXPECT_TRUE(mBackend->sceneHasData(4));
  EXPECT_FALSE(mBackend->sceneHasData(5));

  auto* names = qobject_cast<cSceneNameBackend*>(mBackend->sceneNameBackend());
  ASSERT_NE(names, nullptr);
  // Labels count from 1 and names belong to the stored index: 0 gives "1: S0". 65535 is "None",
  // while -1 and 600 lie outside the list and get a number without a name. Scene 5 has a header
  // name but no data, so its label shows "S5" and sceneNameForIndex gives an empty string.
  struct sLabel {
    int index;
    const char* label;
    const char* name;
  } labels[] = {{65535, "None", ""}, {-1, "0: ", ""}, {600, "601: ", ""}, {0, "1: S0", "S0"}, {5, "6: S5", ""}};
  for (const sLabel& c : labels) {
    EXPECT_EQ(names->sceneLabelForIndex(c.index), QString::fromLatin1(c.label)) << c.index;
    EXPECT_EQ(names->sceneNameForIndex(c.index), QString::fromLatin1(c.name)) << c.index;
  }
}

TEST_F(ScenesLocal, BulkRepliesCutShortOrEmptyNeverLoop) {
  // Three whole headers and the start of a fourth: three are kept, the rest asked for.
  cVIDurMessage reply;
  sMessageWriter writer(reply);
  for (int n = 0; n < 3; ++n) Named("A", true).AppendBulkVIDurMessage(writer);
  // A lone string is less than a header, so the reader runs out in the fourth entry. That entry
  // must not count: the next request starts at 3, not 4.
  writer.WriteString("cut");
  DeliverMessage(M_REPLY_OK, reply);
  EXPECT_EQ(mBackend->HeadersReceived(), 3);
  std::vector<sRecordedMessage> bulk = Sent(*mManager, B::M_BULK_HEADERS);
  ASSERT_EQ(bulk.size(), 2u);
  EXPECT_EQ(Payload(bulk[1]), Word(3) + Word(499));
  EXPECT_TRUE(mBackend->sceneHasData(2));

  // A reply with nothing in it: the remaining headers are asked for one by one.
  Deliver(M_REPLY_OK, QByteArray());
  // An empty reply makes no progress, and asking for 3 to 499 again could repeat without end. The
  // bulk count therefore stays at 2 and the backend changes to M_GET_HEADER, with one request
  // outstanding for scene 3.
  EXPECT_EQ(Sent(*mManager, B::M_BULK_HEADERS).size(), 2u);
  std::vector<sRecordedMessage> single = Sent(*mManager, B::M_GET_HEADER);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(Payload(single[0]), Word(3));
}

TEST_F(ScenesLocal, HeaderNoticeFetchesThatHeaderOnceAndUpdatesTheItem) {
  AllHeaders();
  QSignalSpy updates(mBackend.get(), &B::UpdateSceneInternalSignal);
  QSignalSpy hasData(Item(7), &cSceneBackend::hasDataChanged);
  QSignalSpy name(Item(7), &cSceneBackend::nameChanged);
  QSignalSpy locked(Item(7), &cSceneBackend::lockedChanged);
  Deliver(B::P_HEADER_CHANGED, Word(7));
  // 500 is one past the last scene, so this notice must ask for nothing; the single request found
  // below is the one for scene 7.
  Deliver(B::P_HEADER_CHANGED, Word(500));
  std::vector<sRecordedMessage> asked = Sent(*mManager, B::M_GET_HEADER);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(Payload(asked[0]), Word(7));
  cVIDurMessage header;
  // After AllHeaders scene 7 is named "S7" and has no data, being odd. This header repeats the
  // name and sets the flag, so the item should signal hasDataChanged and nothing else.
  Named("S7", true).CreateVIDurMessage(header);
  DeliverMessage(M_REPLY_OK, header);
  ASSERT_EQ(updates.count(), 1);
  EXPECT_EQ(updates.at(0).at(0).toInt(), 7);
  // Only the flag changed.
  EXPECT_EQ(hasData.count(), 1);
  EXPECT_EQ(name.count(), 0);
  EXPECT_EQ(locked.count(), 0);
  EXPECT_TRUE(Item(7)->hasData());
  EXPECT_EQ(Sent(*mManager, B::M_GET_HEADER).size(), 1u);

  // A refused name asks for the header again, which puts the unit's name back.
  Item(7)->setName(QStringLiteral("Refused"));
  ASSERT_TRUE(WaitSent(B::M_SET_NAME, 1));
  Deliver(M_REPLY_FAIL, QByteArray());
  asked = Sent(*mManager, B::M_GET_HEADER);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(Payload(asked[1]), Word(7));
  DeliverMessage(M_REPLY_OK, header);
  EXPECT_EQ(Item(7)->name(), QStringLiteral("S7"));
}

TEST_F(ScenesLocal, PowerUpSceneAndOptionsBothWays) {
  QSignalSpy powerUp(mBackend.get(), &B::powerUpSceneNumberChanged);
  // The unit's word FF FF is read as -1, and setPowerUpSceneNumber(-1) below sends it back as FF
  // FF.
  Deliver(B::P_POWER_UP_SCENE, Word(0xFFFF));
  EXPECT_EQ(mBackend->powerUpSceneNumber(), -1);
  Deliver(B::P_POWER_UP_SCENE, Word(12));
  EXPECT_EQ(mBackend->powerUpSceneNumber(), 12);
  Deliver(B::P_LAST_RECALLED, Word(3));
  EXPECT_EQ(mBackend->lastSceneNumberRecalled(), 3);
  Deliver(B::P_TRACK_EMBEDDED_RECALLS, QByteArray(1, '\1'));
  EXPECT_TRUE(mBackend->trackEmbeddedRecallsOption());
  Deliver(B::P_STARTUP_UNMUTE_DELAY, QByteArray(1, '\1'));
  EXPECT_TRUE(mBackend->useStartupUnmuteDelayOption());
  // Short parameter messages are dropped.
  Deliver(B::P_POWER_UP_SCENE, QByteArray(1, '\0'));
  EXPECT_EQ(mBackend->powerUpSceneNumber(), 12);

  const size_t before = mManager->ReceivedCount();
  // Six calls make four messages. Setting 12 again and the tracking option to true again change
  // nothing and are not sent. Group 0 of gridItemChosen is the power-up popup, so its item 7
  // travels as a power-up scene. What remains is FF FF, 00 07, the tracking option off and the
  // unmute delay option.
  mBackend->setPowerUpSceneNumber(12);
  mBackend->setPowerUpSceneNumber(-1);
  mBackend->gridItemChosen(0, 7, 0);
  mBackend->setTrackEmbeddedRecallsOption(true);
  mBackend->setTrackEmbeddedRecallsOption(false);
  mBackend->setUseStartupUnmuteDelayOption(false);
  ASSERT_TRUE(mManager->WaitForCount(before + 4));
  const std::vector<sRecordedMessage> sent = mManager->ReceivedSince(before);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].mMethod, 4097u);
  EXPECT_EQ(Payload(sent[0]), Word(0xFFFF));
  EXPECT_EQ(Payload(sent[1]), Word(7));
  EXPECT_EQ(sent[2].mMethod, 4108u);
  EXPECT_EQ(Payload(sent[2]), QByteArray(1, '\0'));
  EXPECT_EQ(sent[3].mMethod, 4110u);
  // No notice has come back from the unit: the setter stores the number itself when it sends it.
  EXPECT_EQ(mBackend->powerUpSceneNumber(), 7);
}

TEST_F(ScenesLocal, EditsQueueInOrderAndLatestTextWins) {
  AllHeaders();
  QSignalSpy names(mBackend.get(), &B::sceneNameChanged);
  // This name goes out at once and stays unanswered, so all the edits that follow have to wait in
  // the queue. The items still show their new names right away, without waiting for their turn.
  Item(3)->setName(QStringLiteral("Three"));
  Item(4)->setName(QStringLiteral("Four"));
  Item(5)->setName(QStringLiteral("Five"));
  EXPECT_EQ(names.count(), 3);
  EXPECT_EQ(Item(5)->name(), QStringLiteral("Five"));
  // Ten keystrokes of a description while the name of 3 is outstanding.
  QString typed;
  // typed grows in place, so the calls carry "a", "ab" and so on up to "abcdefghij". None has been
  // sent yet, and each replaces the waiting text of scene 9.
  for (char c = 'a'; c < 'a' + 10; ++c) Item(9)->setDescription(typed += QLatin1Char(c));
  Item(2)->store();
  Item(2)->store();
  Item(1)->deleteScene();
  // A 25-character name keeps 20; the same name again sends nothing.
  Item(6)->setName(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
  Item(6)->setName(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
  EXPECT_EQ(Item(6)->name(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));

  // Waiting for exactly reply + 1 edits checks that one job runs at a time: an edit sent before
  // its predecessor's reply would take the count past the expected number. Seven is four names,
  // one description, one store for the two calls, and one delete.
  for (size_t reply = 0; reply < 7; ++reply) {
    ASSERT_TRUE(WaitFor([&] { return Edits().size() == reply + 1; })) << reply;
    Deliver(M_REPLY_OK, QByteArray());
  }
  const std::vector<sRecordedMessage> order = Edits();
  // This is not the order of the calls. The name of scene 6 was set last, yet it goes ahead of the
  // description, the store and the delete that were already waiting. Texts end in a NUL; store and
  // delete carry the scene number alone.
  struct sExpected {
    VX_NET_DATA_SCALE method;
    QByteArray payload;
  } expected[] = {
      {B::M_SET_NAME, Word(3) + "Three" + '\0'},
      {B::M_SET_NAME, Word(4) + "Four" + '\0'},
      {B::M_SET_NAME, Word(5) + "Five" + '\0'},
      {B::M_SET_NAME, Word(6) + "ABCDEFGHIJKLMNOPQRST" + '\0'},
      {B::M_SET_DESCRIPTION, Word(9) + "abcdefghij" + '\0'},
      {B::M_STORE, Word(2)},
      {B::M_DELETE, Word(1)},
  };
  ASSERT_EQ(order.size(), 7u);
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(order[k].mMethod, expected[k].method) << k;
    EXPECT_EQ(Payload(order[k]), expected[k].payload) << k;
  }
  EXPECT_EQ(B::SCENE_JOB_IDLE, mBackend->JobState());
}

TEST_F(ScenesLocal, DescriptionKeystrokesSendTheFirstAndTheLatestText) {
  AllHeaders();
  QString typed;
  // Here nothing is outstanding, so "a" is sent at once and the other nine texts merge into one
  // waiting job. In the test above a name was under way, and so a single description was enough.
  for (char c = 'a'; c < 'a' + 10; ++c) Item(9)->setDescription(typed += QLatin1Char(c));
  ASSERT_TRUE(WaitSent(B::M_SET_DESCRIPTION, 1));
  Deliver(M_REPLY_OK, QByteArray());
  ASSERT_TRUE(WaitSent(B::M_SET_DESCRIPTION, 2));
  Deliver(M_REPLY_OK, QByteArray());
  const std::vector<sRecordedMessage> sent = Sent(*mManager, B::M_SET_DESCRIPTION);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Payload(sent[0]), Word(9) + "a" + '\0');
  EXPECT_EQ(Payload(sent[1]), Word(9) + "abcdefghij" + '\0');
}

TEST_F(ScenesLocal, AJobWithoutReplyTimesOutAndTheNextRuns) {
  AllHeaders();
  cTraceCapture trace;
  Item(3)->store();
  Item(4)->deleteScene();
  // The delete of scene 4 is queued behind the store and must not go out until the store is
  // answered or gives up.
  ASSERT_EQ(Sent(*mManager, B::M_STORE).size(), 1u);
  // The program's own ticks run as well: a few of them at most while this test runs.
  const int SPARE = 100;
  {
    cSyscallLocker lock;
    // Stops 100 ticks short, and the state is read under the same lock so that no tick of the
    // program can come in between. Background ticks counted earlier use up part of the spare ones;
    // more than that many would make this check fail. The remaining 100 then complete the time-out
    // whatever the background added.
    for (int tick = 0; tick < B::JOB_TIMEOUT_TICKS - SPARE; ++tick) mBackend->ActionTick();
    EXPECT_EQ(mBackend->JobState(), B::SCENE_JOB_STORE);
  }
  Tick(SPARE);
  EXPECT_TRUE(trace.Contains("Scene manager job 12 timed out for scene 3"));
  ASSERT_TRUE(WaitSent(B::M_DELETE, 1));
  EXPECT_EQ(mBackend->JobState(), B::SCENE_JOB_DELETE);

  // A fetch that times out reports the empty values.
  Deliver(M_REPLY_OK, QByteArray());
  QSignalSpy playback(mBackend.get(), &B::playbackInfoReady);
  mBackend->requestPlaybackInfoForScene(4);
  Tick(B::JOB_TIMEOUT_TICKS);
  // Tick does not run posted events, so the signal would not have been counted yet.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(playback.count(), 1);
  EXPECT_EQ(mBackend->playbackTrackForScene(), 0);
  // A fresh backend reports channel 2, so 0 shows that the time-out stored the empty values and
  // did not leave the old ones.
  EXPECT_EQ(mBackend->playbackChannelForScene(), 0);
}

TEST_F(ScenesLocal, RepliesFromAnyoneElseDoNotEndAJob) {
  AllHeaders();
  Item(3)->store();
  Item(4)->store();
  // The right method from the wrong object. If it ended the store of scene 3, the store of scene 4
  // would follow and the count below would be 2.
  Deliver(M_REPLY_OK, QByteArray(), mMIDI->GetHandle());
  EXPECT_EQ(Sent(*mManager, B::M_STORE).size(), 1u);
  Deliver(M_REPLY_OK, QByteArray());
  EXPECT_EQ(Sent(*mManager, B::M_STORE).size(), 2u);
}

TEST_F(ScenesLocal, CustomMIDIAndIPAndPlaybackSetsSendTheObjectsAndTheSceneChange) {
  AllHeaders();
  cTraceCapture trace;
  QSignalSpy midiChanged(mBackend.get(), &B::customMIDIForSceneChanged);
  // List entries are cut to their low byte, 0x17E to 7E. The call makes two jobs, MIDI and then
  // IP; each first sends the values to the object itself and then tells the manager to add that
  // object to the scene.
  mBackend->setCustomMIDIAndIPForScene(4, {0xF0, 0x17E, 0xF7}, QStringLiteral("127.0.0.123"), true, 5000, {1, 2, 3});
  EXPECT_EQ(midiChanged.count(), 1);
  EXPECT_EQ(mBackend->customIPPortForScene(), 5000);
  ASSERT_TRUE(mMIDI->WaitForCount(1));
  // A count byte, then that many MIDI bytes.
  EXPECT_EQ(Payload(mMIDI->Received(256)[0]), QByteArray("\x03\xF0\x7E\xF7"));
  std::vector<sRecordedMessage> add = Sent(*mManager, B::M_ADD_OBJECT);
  ASSERT_EQ(add.size(), 1u);
  // Scene number, object name, the name's NUL and two further zero bytes. The remove message
  // further down ends with the one NUL.
  EXPECT_EQ(Payload(add[0]), Word(4) + "Scene Custom MIDI" + QByteArray(3, '\0'));
  Deliver(M_REPLY_OK, QByteArray());
  ASSERT_TRUE(mIP->WaitForCount(1));
  QByteArray ip = Payload(mIP->Received(256)[0]);
  // 1 byte for the protocol (0 TCP, 1 UDP), 16 for the address padded with NULs, 2 for the port, 2
  // for the length and then the message: 21 + 3 = 24. The second job starts only after the reply
  // to the first.
  ASSERT_EQ(ip.size(), 24);
  EXPECT_EQ(ip.at(0), '\0');
  EXPECT_EQ(ip.mid(1, 16), QByteArray("127.0.0.123") + QByteArray(5, '\0'));
  EXPECT_EQ(ip.mid(17, 4), Word(5000) + Word(3));
  EXPECT_EQ(ip.mid(21), QByteArray("\x01\x02\x03"));
  add = Sent(*mManager, B::M_ADD_OBJECT);
  ASSERT_EQ(add.size(), 2u);
  EXPECT_EQ(Payload(add[1]), Word(4) + "Custom IP Send" + QByteArray(3, '\0'));
  Deliver(M_REPLY_OK, QByteArray());

  // Empty lists take the objects out of the scene; 1200 IP bytes go as 1000, a 20-character
  // address as 15 and its NUL, over UDP.
  QList<int> long1200;
  for (int k = 0; k < 1200; ++k) long1200.append(k & 0x7F);
  mBackend->setCustomMIDIAndIPForScene(5, {}, QStringLiteral("123.123.123.123.123"), false, 1, long1200);
  ASSERT_TRUE(mMIDI->WaitForCount(2));
  // The object is sent an empty string, a count of 0, before the manager is told to remove it from
  // the scene.
  EXPECT_EQ(Payload(mMIDI->Received(256)[1]), QByteArray(1, '\0'));
  std::vector<sRecordedMessage> removed = Sent(*mManager, B::M_REMOVE_OBJECT);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(Payload(removed[0]), Word(5) + "Scene Custom MIDI" + '\0');
  Deliver(M_REPLY_OK, QByteArray());
  ASSERT_TRUE(mIP->WaitForCount(2));
  ip = Payload(mIP->Received(256)[1]);
  ASSERT_EQ(ip.size(), 21 + 1000);
  EXPECT_EQ(ip.at(0), '\1');
  EXPECT_EQ(ip.mid(1, 16), QByteArray("123.123.123.123") + '\0');
  // The length field has to hold the shortened length, 1000, and not the 1200 asked for; otherwise
  // it would announce more bytes than follow.
  EXPECT_EQ(ip.mid(19, 2), Word(1000));
  EXPECT_TRUE(trace.Contains("CustomIP string too long (1200), truncating"));
  Deliver(M_REPLY_OK, QByteArray());

  // A 50-byte MIDI list is refused whole; the IP set still goes.
  QList<int> fifty;
  for (int k = 0; k < 50; ++k) fifty.append(k);
  mBackend->setCustomMIDIAndIPForScene(6, fifty, QString(), false, 0, {});
  // No reply is delivered before this wait: the refused MIDI list made no job, so the IP job is
  // first in line. Its own empty message makes it a remove.
  ASSERT_TRUE(mIP->WaitForCount(3));
  EXPECT_TRUE(trace.Contains("Length 50 greater max allowed MIDI string length"));
  EXPECT_EQ(mMIDI->Received(256).size(), 2u);
  Deliver(M_REPLY_OK, QByteArray());

  // Track 0 takes "Playback Manager" out of the scene, any other adds it.
  mBackend->setPlaybackInfoForScene(7, 0, 1, 0);
  ASSERT_TRUE(mPlayback->WaitForCount(1));
  Deliver(M_REPLY_OK, QByteArray());
  mBackend->setPlaybackInfoForScene(8, 12, 2, 3);
  ASSERT_TRUE(mPlayback->WaitForCount(2));
  const std::vector<sRecordedMessage> tracks = mPlayback->Received(4100);
  ASSERT_EQ(tracks.size(), 2u);
  // Track as a word, then channel and mode as one byte each.
  EXPECT_EQ(Payload(tracks[0]), Word(0) + '\1' + '\0');
  EXPECT_EQ(Payload(tracks[1]), Word(12) + '\2' + '\3');
  removed = Sent(*mManager, B::M_REMOVE_OBJECT);
  // The three are the empty MIDI list of scene 5, the empty IP message of scene 6 and track 0 of
  // scene 7.
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(Payload(removed[2]), Word(7) + "Playback Manager" + '\0');
  add = Sent(*mManager, B::M_ADD_OBJECT);
  EXPECT_EQ(Payload(add.back()), Word(8) + "Playback Manager" + QByteArray(3, '\0'));
  EXPECT_EQ(mBackend->playbackTrackForScene(), 12);
}

TEST_F(ScenesLocal, FetchesReportValuesOrTheEmptyOnes) {
  AllHeaders();
  QSignalSpy ready(mBackend.get(), &B::customMIDIAndIPReady);
  QSignalSpy playbackReady(mBackend.get(), &B::playbackInfoReady);
  // A scene without data: both fetches refused.
  mBackend->requestCustomMIDIAndIPForScene(5);
  std::vector<sRecordedMessage> asked = Sent(*mManager, B::M_GET_OBJECT);
  ASSERT_EQ(asked.size(), 1u);
  // Here the object name follows a length byte, 17 or 14, and has no NUL, unlike in the add and
  // remove messages.
  EXPECT_EQ(Payload(asked[0]), Word(5) + char(17) + "Scene Custom MIDI");
  Deliver(M_REPLY_FAIL, QByteArray());
  asked = Sent(*mManager, B::M_GET_OBJECT);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(Payload(asked[1]), Word(5) + char(14) + "Custom IP Send");
  Deliver(M_REPLY_FAIL, QByteArray());
  ASSERT_EQ(ready.count(), 1);
  EXPECT_TRUE(mBackend->customMIDIForScene().isEmpty());
  EXPECT_EQ(mBackend->customIPAddressForScene(), QString());
  EXPECT_FALSE(mBackend->customIPIsTCPForScene());
  EXPECT_EQ(mBackend->customIPPortForScene(), 0);
  EXPECT_TRUE(mBackend->customIPMessageForScene().isEmpty());

  // Stored values, custom IP of version 2.
  mBackend->requestCustomMIDIAndIPForScene(4);
  // Version 1, a count of 2, then the two bytes. The IP reply after it is version 2 followed by
  // the layout of the set message, with 0 for TCP.
  Deliver(M_REPLY_OK, QByteArray("\x01\x02\xF0\xF7", 4));
  QByteArray ip = QByteArray(1, '\2') + '\0' + QByteArray("127.0.0.5") + QByteArray(7, '\0') + Word(80) + Word(2) + "hi";
  Deliver(M_REPLY_OK, ip);
  ASSERT_EQ(ready.count(), 2);
  EXPECT_EQ(mBackend->customMIDIForScene(), (QList<int>{0xF0, 0xF7}));
  EXPECT_EQ(mBackend->customIPAddressForScene(), QStringLiteral("127.0.0.5"));
  EXPECT_TRUE(mBackend->customIPIsTCPForScene());
  EXPECT_EQ(mBackend->customIPPortForScene(), 80);
  EXPECT_EQ(mBackend->customIPMessageForScene(), (QList<int>{'h', 'i'}));

  mBackend->requestPlaybackInfoForScene(4);
  // The explicit size is needed because the literal contains zero bytes, and QByteArray would
  // otherwise stop at the first. Version 3 holds the track as a word (9), the channel (1), one
  // more byte and the mode (2).
  Deliver(M_REPLY_OK, QByteArray("\x03\x00\x09\x01\x00\x02", 6));
  ASSERT_EQ(playbackReady.count(), 1);
  EXPECT_EQ(mBackend->playbackTrackForScene(), 9);
  EXPECT_EQ(mBackend->playbackChannelForScene(), 1);
  EXPECT_EQ(mBackend->playbackTrackModeForScene(), 2);
  mBackend->requestPlaybackInfoForScene(4);
  // Version 2 ends after the channel. The mode must then read 0 and not keep the 2 of the reply
  // before.
  Deliver(M_REPLY_OK, QByteArray("\x02\x00\x05\x00", 4));
  EXPECT_EQ(mBackend->playbackTrackForScene(), 5);
  EXPECT_EQ(mBackend->playbackTrackModeForScene(), 0);

  // Wrong versions end the job with their trace and no dialog.
  cTraceCapture trace;
  // The version is the first byte: 2 where the MIDI string has 1, and 3 where the IP message has
  // 2. The MIDI fetch must end on its mismatch, or the second reply would not reach the IP fetch.
  mBackend->requestCustomMIDIAndIPForScene(4);
  Deliver(M_REPLY_OK, QByteArray("\x02\x00", 2));
  Deliver(M_REPLY_OK, QByteArray("\x03", 1));
  EXPECT_TRUE(trace.Contains("GotCustomMIDIString - Mismatched version numbers: 2"));
  EXPECT_TRUE(trace.Contains("GotCustomIPMessage - Mismatched version numbers: 3"));
  mBackend->requestCustomMIDIAndIPForScene(4);
  Deliver(M_REPLY_OK, QByteArray(1, '\1') + char(51) + QByteArray(51, '\0'));
  EXPECT_TRUE(trace.Contains("Length 51 greater max allowed MIDI string length"));
  Deliver(M_REPLY_FAIL, QByteArray());
  // The count was 2 before these two requests, so just one of them ends in customMIDIAndIPReady,
  // though both leave the queue idle.
  EXPECT_EQ(ready.count(), 3);
  EXPECT_EQ(mBackend->JobState(), B::SCENE_JOB_IDLE);
}

TEST_F(ScenesLocal, RepliesThatDoNotFitTakeTheFailurePath) {
  AllHeaders();
  cTraceCapture trace;
  QSignalSpy midi(mBackend.get(), &B::customMIDIReceivedSignal);
  QSignalSpy ip(mBackend.get(), &B::customIPReceivedSignal);
  QSignalSpy playback(mBackend.get(), &B::playbackInfoReceivedSignal);
  QSignalSpy filter(mBackend.get(), &B::gotRecallFilterSignal);

  Deliver(B::P_HEADER_CHANGED, Word(7));
  // 328 zero bytes in answer to the header request: scene 7 still counts as valid, but its name is
  // now empty in place of "S7".
  Deliver(M_REPLY_OK, QByteArray(328, '\0'));
  EXPECT_TRUE(mBackend->HeaderValid(7));
  EXPECT_EQ(mBackend->Header(7).name[0], '\0');

  // The first reply ends after the version; the second announces 3 bytes and brings 2. Both must
  // report an empty list, not the bytes that happen to be there, and must let the IP fetch go on.
  struct sCase {
    const char* what;
    QByteArray reply;
  } midiCases[] = {{"no count", QByteArray(1, '\1')}, {"fewer bytes than counted", QByteArray("\x01\x03\x01\x02", 4)}};
  for (const sCase& c : midiCases) {
    midi.clear();
    ip.clear();
    mBackend->requestCustomMIDIAndIPForScene(4);
    Deliver(M_REPLY_OK, c.reply);
    ASSERT_EQ(midi.count(), 1) << c.what;
    EXPECT_TRUE(midi.at(0).at(0).value<QList<int>>().isEmpty()) << c.what;
    // Version 2 with 10 of the 21 bytes that come before the message text. The signal is still
    // sent once, with empty values, so that the page does not wait for it in vain.
    Deliver(M_REPLY_OK, QByteArray(1, '\2') + QByteArray(10, '\0'));
    ASSERT_EQ(ip.count(), 1) << c.what;
    EXPECT_EQ(ip.at(0).at(2).toInt(), 0) << c.what;
  }
  // A version 3 reply two bytes short of its six, and a version 1 reply of two bytes. Each is
  // reported as track 0.
  for (const QByteArray& reply : {QByteArray("\x03\x00\x09\x01", 4), QByteArray(2, '\1')}) {
    playback.clear();
    mBackend->requestPlaybackInfoForScene(4);
    Deliver(M_REPLY_OK, reply);
    ASSERT_EQ(playback.count(), 1);
    EXPECT_EQ(playback.at(0).at(0).toInt(), 0);
  }
  mBackend->setSafesFiltersFromScene(4);
  std::vector<sRecordedMessage> asked = Sent(*mManager, B::M_GET_RECALL_FILTER);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(Payload(asked[0]), Word(4));
  Deliver(M_REPLY_OK, QByteArray(1, '\1'));
  // Unlike the fetches above, a filter that cannot be read is not reported at all; the job ends
  // and the safes are left as they are.
  EXPECT_EQ(filter.count(), 0);
  EXPECT_EQ(mBackend->JobState(), B::SCENE_JOB_IDLE);

  // A whole filter is taken.
  cUnitSceneSafesOrRecallFilter whole;
  cVIDurMessage message;
  sMessageWriter writer(message);
  whole.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  mBackend->setSafesFiltersFromScene(4);
  DeliverMessage(M_REPLY_OK, message);
  EXPECT_EQ(filter.count(), 1);
}

TEST_F(ScenesLocal, RecallUndoLockAndPopups) {
  AllHeaders();
  // Recall, undo and lock do not go through the job queue: all three arrive although no reply is
  // delivered between them.
  Item(3)->recall();
  mBackend->undoRecall();
  Item(3)->setLocked(true);
  // Out of range by one; the single M_SET_LOCKED counted below is the one for scene 3.
  mBackend->SetSceneLocked(500, true);
  ASSERT_TRUE(WaitSent(B::M_RECALL, 1) && WaitSent(B::M_RECALL_UNDO, 1) && WaitSent(B::M_SET_LOCKED, 1));
  EXPECT_EQ(Payload(Sent(*mManager, B::M_RECALL)[0]), Word(3));
  std::vector<sRecordedMessage> lock = Sent(*mManager, B::M_SET_LOCKED);
  ASSERT_EQ(lock.size(), 1u);
  EXPECT_EQ(Payload(lock[0]), Word(3) + '\1');
  // The item waits for the unit's header.
  EXPECT_FALSE(Item(3)->locked());

  QSignalSpy track(mBackend.get(), &B::trackPopupSelectedItem);
  // Taken after the last Sent(), whose barrier adds an undo to the manager's record.
  const size_t before = mManager->ReceivedCount();
  // Group 1 hands the chosen item on as a signal; group 5 belongs to no popup and does nothing.
  // Neither may touch the power-up scene, which belongs to group 0.
  mBackend->gridItemChosen(1, 12, 0);
  mBackend->gridItemChosen(5, 1, 0);
  ASSERT_EQ(track.count(), 1);
  EXPECT_EQ(track.at(0).at(0).toInt(), 12);
  EXPECT_EQ(mBackend->powerUpSceneNumber(), -1);

  // The create functions leave ownership to the caller, here the unique_ptr.
  std::unique_ptr<QObject> startup(mBackend->createUnitStartupSceneGridSelection());
  auto* popup = qobject_cast<cGridSelectionTabsBackend*>(startup.get());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->property("title").toString(), QStringLiteral("Select Preset"));
  std::unique_ptr<QObject> tracks(mBackend->createTrackGridSelection());
  EXPECT_EQ(tracks->property("title").toString(), QStringLiteral("Select Track"));
  std::unique_ptr<QObject> to(mBackend->createFilterCopyToGridSelection());
  EXPECT_EQ(to->property("title").toString(), QStringLiteral("Select Presets to Apply Current Recall Scope To"));
  // Nothing was sent by the popups' results.
  mBackend->undoRecall();
  ASSERT_TRUE(mManager->WaitForCount(before + 1));
  EXPECT_EQ(mManager->ReceivedSince(before)[0].mMethod, B::M_RECALL_UNDO);
}

TEST(ScenesBeforeTheFind, RecallAndEditsSendNothing) {
  // Declared before the backend so that it outlives it. The fixture is not used because its SetUp
  // waits for the links, and this test needs the time before that.
  tOwned<cRecordingObject> manager;
  tOwnedLater<cSceneManagerBackend> backend;
  {
    cSyscallLocker lock;
    manager.reset(new cRecordingObject(B::UNIT_SCENE_MANAGER, 15));
    backend.reset(new cSceneManagerBackend(nullptr));
    // Still under the lock that covered construction, so the manager cannot have been found yet.
    // These calls have to be dropped, not kept for later: a kept recall could change the unit's
    // sound on connecting.
    backend->sceneBackends()->at(2)->recall();
    backend->sceneBackends()->at(2)->store();
    backend->undoRecall();
  }
  // The first message once the objects are found is the bulk request.
  ASSERT_TRUE(manager->WaitForCount(1));
  EXPECT_EQ(manager->Received()[0].mMethod, B::M_BULK_HEADERS);
  backend.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// The page's backend against a real 32-channel unit program; a second PC session follows.
class ScenesOnAUnit : public ::testing::Test {
 protected:
  // One unit program serves the whole suite because booting it is slow. Its presets outlive a
  // test, so the tests keep to different ones: 2 in the first, 5 and 6 in the second. The boot
  // result is only stored here and is checked in each SetUp.
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("S")), 6);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when mPC may not have been made.
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }
  // Takes the result of a connect call as it is: a null unit, or a time-out in either step, gives
  // nullptr.
  static cSceneManagerBackend* ScenesOf(cUnitManager* unit) {
    // A whole connection with its links: slow on a loaded machine.
    const int CONNECTED_MS = 120000;
    if (!unit || !WaitFor([&] { return unit->mirror()->sceneManager() != nullptr; }, CONNECTED_MS)) return nullptr;
    cSceneManagerBackend* scenes = unit->mirror()->sceneManager();
    // With all 500 headers in and no job running, a test's edit is the next job and is not held up
    // behind header fetches.
    return WaitFor([&] { return scenes->HeadersReceived() == B::SCENES && scenes->JobState() == B::SCENE_JOB_IDLE; },
                   CONNECTED_MS)
               ? scenes
               : nullptr;
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};
nConnectedPC::cSimulatedUnit* ScenesOnAUnit::sUnit = nullptr;
bool ScenesOnAUnit::sStarted = false;

// A plain VIDur client of the unit: linked to the scene manager's header notices (4100)
// and last recalled scene (4101), to the MIDI string "Scene Custom MIDI" plays (4096) and
// to the scene track of "Playback Manager" (4100); it also asks an object of the unit for
// its current status.
class cSceneClient : public cNetObject {
 public:
  struct sLink {
    const char* object;
    int method;
  };
  // An entry's position decides the method it arrives on here: header notices 4096, last recalled
  // 4097, the MIDI string 4098 and the track 4099. Two of the sources use 4100, so the original
  // numbers could not tell them apart. EntrypointMessage accepts four methods; a fifth entry needs
  // that range widened, or its messages are dropped.
  static constexpr sLink LINKS[] = {
      {"Unit Scene Manager", 4100}, {"Unit Scene Manager", 4101}, {"Scene Custom MIDI", 4096}, {"Playback Manager", 4100}};

  explicit cSceneClient(const QString& unitName) : cNetObject("Scenes Test Client", 4) {
    for (const sLink& link : LINKS) {
      const QByteArray source = (unitName + QLatin1Char('/') + QLatin1String(link.object)).toLatin1();
      QueueControlLink(source.constData(), VX_NET_DATA_SCALE(link.method), GetName(),
                       VX_NET_DATA_SCALE(Key(link.object, link.method)), false, false, true);
    }
  }
  ~cSceneClient() override {
    // Unregistering in the destructor's body, before the members are destroyed, keeps a late
    // message from reaching the mutex and the lists after they are gone.
    cSyscallLocker lock;
    Unregister();
  }
  // The method a link arrives on here: one per object and parameter.
  static int Key(const char* object, int method) {
    // The pair must match whole. An unknown pair gives -1, which no stored message has as its
    // method, so On() then returns an empty list.
    for (size_t k = 0; k < sizeof(LINKS) / sizeof(LINKS[0]); ++k)
      if (qstrcmp(LINKS[k].object, object) == 0 && LINKS[k].method == method) return 4096 + int(k);
    return -1;
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    // The network delivers messages while the test waits, so both lists are touched under this
    // mutex. Methods other than the replies and the four links are ignored.
    std::lock_guard<std::mutex> lock(mMutex);
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL)
      mReplies.push_back(sRecordedMessage::From(message));
    else if (message.mMethod >= 4096 && message.mMethod < 4096 + 4)
      mInforms.push_back(sRecordedMessage::From(message));
  }
  // The payloads received on object's method so far.
  QList<QByteArray> On(const char* object, int method) {
    std::lock_guard<std::mutex> lock(mMutex);
    QList<QByteArray> payloads;
    for (const sRecordedMessage& m : mInforms)
      if (int(m.mMethod) == Key(object, method)) payloads.append(Payload(m));
    return payloads;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mInforms.clear();
    mReplies.clear();
  }
  // Sends a request of method to the unit's object path (found first); the reply's
  // payload, or nothing when either step fails.
  std::optional<QByteArray> Request(const QString& path, VX_NET_DATA_SCALE method) {
    const QByteArray name = path.toLatin1();
    // One byte more than the name: the loop runs to name.size() inclusive and writes the closing 0
    // there.
    cVIDurMessage find(VX_NET_DATA_SCALE(name.size() + 1));
    for (int k = 0; k <= name.size(); ++k)
      find.SetDataBufferUBYTE(UBYTE(k < name.size() ? name[k] : 0), VX_NET_DATA_SCALE(k));
    find.mMethod = M_REG_FIND_OBJECT;
    find.mDestination = 0;
    const std::optional<sRecordedMessage> found = Ask(find);
    if (!found || found->mMethod != M_REPLY_OK || found->mPayload.size() < 4) return std::nullopt;
    const std::vector<UBYTE>& h = found->mPayload;
    cVIDurMessage request(0);
    request.mMethod = method;
    // The handle comes high byte first: 00 01 00 05 is 0x00010005. The casts come before the
    // shifts because a byte of 0x80 or more shifted by 24 would overflow an int.
    request.mDestination = VX_NET_DATA_SCALE(ULONG(h[0]) << 24 | ULONG(h[1]) << 16 | ULONG(h[2]) << 8 | h[3]);
    // A handle is looked up through the local connection, but the object lives in the unit, so the
    // request goes out on the connection the find was answered from.
    const std::optional<sRecordedMessage> reply = Ask(request, found->mConnectionId);
    if (!reply || reply->mMethod != M_REPLY_OK) return std::nullopt;
    return Payload(*reply);
  }

 private:
  // Replies are not matched to requests, so there must be one question at a time. The list is
  // emptied first so that front() is a reply that came after this call began. The mutex is not
  // held while sending or waiting, since EntrypointMessage needs it to store the reply.
  std::optional<sRecordedMessage> Ask(cVIDurMessage& message, UWORD connectionId = LOCAL_CONNECTION_ID) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mReplies.clear();
    }
    message.mConnectionId = connectionId;
    message.mSource = GetHandle();
    {
      cSyscallLocker lock;
      SyscallSendMessage(message);
    }
    if (!WaitFor([&] {
          std::lock_guard<std::mutex> lock(mMutex);
          return !mReplies.empty();
        }))
      return std::nullopt;
    std::lock_guard<std::mutex> lock(mMutex);
    return mReplies.front();
  }

  std::mutex mMutex;
  std::vector<sRecordedMessage> mInforms;
  std::vector<sRecordedMessage> mReplies;
};
// Before C++17 a static constexpr array that is used by reference, as the constructor's loop does,
// needs this definition outside the class.
constexpr cSceneClient::sLink cSceneClient::LINKS[];

}  // namespace

TEST_F(ScenesOnAUnit, PresetsEditedOnOnePCAreSeenByAnother) {
  cSceneManagerBackend* a = ScenesOf(mPC->Connect(sUnit->Name()));
  ASSERT_NE(a, nullptr) << mPC->Dialogs().join(' ').toStdString();
  cSceneManagerBackend* b = ScenesOf(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(b, nullptr);
  cSceneBackend* mine = a->sceneBackends()->at(2);
  cSceneBackend* theirs = b->sceneBackends()->at(2);
  // Waits until the condition holds for both PCs at the same time, so a step does not start while
  // one of them still shows the state before it.
  auto both = [&](const std::function<bool(cSceneBackend*)>& test) {
    return WaitFor([&] { return test(mine) && test(theirs); });
  };

  // A stored preset gets the unit's default name.
  mine->store();
  ASSERT_TRUE(both([](cSceneBackend* s) { return s->hasData() && !s->name().isEmpty(); }));
  mine->setName(QStringLiteral("Lobby"));
  mine->setDescription(QStringLiteral("Evening"));
  ASSERT_TRUE(both([](cSceneBackend* s) {
    return s->name() == QStringLiteral("Lobby") && s->description() == QStringLiteral("Evening");
  }));
  // The item shows "Lobby" from the moment it is set; the stored header changes when the unit's
  // header comes back. This wait therefore proves that the unit has taken the name, before the
  // lock makes it refuse another.
  EXPECT_TRUE(WaitFor([&] { return QString::fromUtf8(a->Header(2).name) == QStringLiteral("Lobby"); }));

  // Locked: the unit refuses a rename and its header puts the name back.
  mine->setLocked(true);
  ASSERT_TRUE(both([](cSceneBackend* s) { return s->locked(); }));
  mine->setName(QStringLiteral("Other"));
  // Checked at once and without a wait: the new text is visible until the refusal and the fetched
  // header arrive.
  EXPECT_EQ(mine->name(), QStringLiteral("Other"));
  ASSERT_TRUE(WaitFor([&] { return mine->name() == QStringLiteral("Lobby"); }));
  mine->setLocked(false);
  ASSERT_TRUE(both([](cSceneBackend* s) { return !s->locked(); }));

  // Recalled here, seen there; undone.
  mine->recall();
  ASSERT_TRUE(WaitFor([&] { return a->lastSceneNumberRecalled() == 2 && b->lastSceneNumberRecalled() == 2; }));
  a->undoRecall();
  ASSERT_TRUE(WaitFor([&] { return a->lastSceneNumberRecalled() != 2 && b->lastSceneNumberRecalled() != 2; }));
  // A recall by the other client moves this one's last recalled preset.
  theirs->recall();
  ASSERT_TRUE(WaitFor([&] { return a->lastSceneNumberRecalled() == 2; }));

  // Custom MIDI and IP message, read back through the fetch.
  a->setCustomMIDIAndIPForScene(2, {0xF0, 0x7E, 0xF7}, QStringLiteral("127.0.0.1"), false, 4000, {'h', 'i'});
  // The MIDI job lights the flag; the IP job follows it.
  ASSERT_TRUE(WaitFor([&] { return a->JobState() == B::SCENE_JOB_IDLE; }));
  ASSERT_TRUE(both([](cSceneBackend* s) { return s->hasExternalControl(); }));
  QSignalSpy ready(b, &B::customMIDIAndIPReady);
  b->requestCustomMIDIAndIPForScene(2);
  // The signal may have come before wait() starts, and wait() would then miss it, hence the count
  // first.
  ASSERT_TRUE(ready.count() == 1 || ready.wait(30000));
  EXPECT_EQ(b->customMIDIForScene(), (QList<int>{0xF0, 0x7E, 0xF7}));
  EXPECT_EQ(b->customIPAddressForScene(), QStringLiteral("127.0.0.1"));
  EXPECT_FALSE(b->customIPIsTCPForScene());
  EXPECT_EQ(b->customIPPortForScene(), 4000);
  EXPECT_EQ(b->customIPMessageForScene(), (QList<int>{'h', 'i'}));

  // A track, read back.
  a->setPlaybackInfoForScene(2, 3, 3, 2);
  ASSERT_TRUE(both([](cSceneBackend* s) { return s->hasTrackPlayback(); }));
  QSignalSpy playback(b, &B::playbackInfoReady);
  b->requestPlaybackInfoForScene(2);
  ASSERT_TRUE(playback.count() == 1 || playback.wait(30000));
  EXPECT_EQ(b->playbackTrackForScene(), 3);
  EXPECT_EQ(b->playbackChannelForScene(), 3);
  EXPECT_EQ(b->playbackTrackModeForScene(), 2);

  // Power-up preset and options.
  a->setPowerUpSceneNumber(2);
  a->setTrackEmbeddedRecallsOption(true);
  a->setUseStartupUnmuteDelayOption(true);
  ASSERT_TRUE(WaitFor([&] {
    return b->powerUpSceneNumber() == 2 && b->trackEmbeddedRecallsOption() && b->useStartupUnmuteDelayOption();
  }));
  a->setPowerUpSceneNumber(-1);
  ASSERT_TRUE(WaitFor([&] { return b->powerUpSceneNumber() == -1; }));

  mine->deleteScene();
  ASSERT_TRUE(both([](cSceneBackend* s) { return !s->hasData(); }));
}

// A plain client of the unit sees the header changes and recalls one PC causes, and the
// custom MIDI string, custom IP message and scene track exactly as the PC sent them.
TEST_F(ScenesOnAUnit, APlainClientSeesHeadersRecallsAndTheObjectsMessages) {
  std::unique_ptr<cSceneClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cSceneClient(sUnit->Name()));
  }
  cSceneManagerBackend* a = ScenesOf(mPC->Connect(sUnit->Name()));
  ASSERT_NE(a, nullptr) << mPC->Dialogs().join(' ').toStdString();
  // The client's lists are emptied only after the links are made and a round trip to the unit is
  // done, so what they hold afterwards comes from the steps below and not from connecting.
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Name()));
  client->Clear();
  cSceneBackend* preset = a->sceneBackends()->at(5);
  const char* const SCENES = "Unit Scene Manager";
  const auto headers = [&] { return client->On(SCENES, 4100); };

  preset->store();
  // The client's notice and the PC's own update arrive separately, so both are awaited before the
  // list is cleared for the next step. contains() is used because an edit may cause more than one
  // notice.
  ASSERT_TRUE(WaitFor([&] { return headers().contains(Word(5)); }));
  ASSERT_TRUE(WaitFor([&] { return preset->hasData(); }));
  client->Clear();
  preset->setName(QStringLiteral("Chapel"));
  ASSERT_TRUE(WaitFor([&] { return headers().contains(Word(5)); }));
  ASSERT_TRUE(WaitFor([&] { return preset->name() == QStringLiteral("Chapel"); }));

  // The set jobs: the object's message, then the scene change.
  client->Clear();
  a->setCustomMIDIAndIPForScene(5, {0xF0, 0x7E, 0xF7}, QStringLiteral("127.0.0.1"), false, 4000, {'h', 'i'});
  ASSERT_TRUE(WaitFor([&] { return a->JobState() == B::SCENE_JOB_IDLE && preset->hasExternalControl(); }));
  // Each object's status: its version, then the body of the set message the PC sent it.
  const std::optional<QByteArray> midi = client->Request(sUnit->Name() + QStringLiteral("/Scene Custom MIDI"),
                                                         M_ALL_GET_CURRENT_STORE);
  ASSERT_TRUE(midi.has_value());
  EXPECT_EQ(*midi, QByteArray("\x01\x03\xF0\x7E\xF7"));
  const std::optional<QByteArray> ip = client->Request(sUnit->Name() + QStringLiteral("/Custom IP Send"),
                                                       M_ALL_GET_CURRENT_STORE);
  ASSERT_TRUE(ip.has_value());
  // Version 2; 1: UDP.
  EXPECT_EQ(*ip, QByteArray(1, '\2') + '\1' + QByteArray("127.0.0.1") + QByteArray(7, '\0') + Word(4000) + Word(2) + "hi");
  a->setPlaybackInfoForScene(5, 3, 2, 1);
  ASSERT_TRUE(WaitFor([&] { return preset->hasTrackPlayback(); }));
  // Another track set live (for an empty preset), so the recall changes the track back.
  a->setPlaybackInfoForScene(6, 0, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return a->JobState() == B::SCENE_JOB_IDLE; }));
  const std::optional<QByteArray> live =
      client->Request(sUnit->Name() + QStringLiteral("/Playback Manager"), M_ALL_GET_CURRENT_STORE);
  ASSERT_TRUE(live.has_value());
  // Skips the version byte: track 0 as a word, then channel 1. This is the state the recall below
  // has to change to be seen.
  EXPECT_EQ(live->mid(1, 3), Word(0) + '\1');

  // The recall: the last recalled scene, the stored MIDI string played and the track.
  client->Clear();
  preset->recall();
  ASSERT_TRUE(WaitFor([&] { return client->On(SCENES, 4101).contains(Word(5)); }));
  ASSERT_TRUE(WaitFor([&] { return !client->On("Scene Custom MIDI", 4096).isEmpty(); }));
  // The played string comes without the version and count of the stored form. Comparing the whole
  // list also shows that it was played once.
  EXPECT_EQ(client->On("Scene Custom MIDI", 4096), (QList<QByteArray>{QByteArray("\xF0\x7E\xF7")}));
  ASSERT_TRUE(WaitFor([&] { return !client->On("Playback Manager", 4100).isEmpty(); }));
  // Track 3, channel 2 and mode 1 as stored in preset 5, in the layout of the set message.
  EXPECT_EQ(client->On("Playback Manager", 4100), (QList<QByteArray>{Word(3) + '\2' + '\1'}));

  client->Clear();
  preset->deleteScene();
  ASSERT_TRUE(WaitFor([&] { return headers().contains(Word(5)) && !preset->hasData(); }));
}
