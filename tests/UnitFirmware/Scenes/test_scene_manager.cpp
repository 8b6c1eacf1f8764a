// "Unit Scene Manager" with its engine over the real router, seek cache and scene files:
// capture, recall, undo, transfers and their bounds, the header operations and options.
// The captured objects are small status holders named as the unit's objects are.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "MessageReaderWriter.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Scenes/UnitSceneManager.h"
#include "Scenes/UnitSceneStorageManager.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

typedef std::vector<std::string> tLog;

// Answers 11 with its status (or M_REPLY_FAIL when told) and logs every 10 and 14.
class cStatusHolder : public cNetObject {
public:
  // The first status byte is what the log shows, so each holder is given a different one.
  cStatusHolder(const char* name, tBytes status, tLog* log) : cNetObject(name, 0), mStatus(status), mLog(log) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_ALL_GET_CURRENT_STORE) {
      // Silence is tested before refusal, so a holder with both flags set does not answer at all.
      if (mSilent) return;
      if (mRefuse)
        Reply(message, M_REPLY_FAIL);
      else
        Reply(message, M_REPLY_OK, mStatus.data(), VX_NET_DATA_SCALE(mStatus.size()));
      return;
    }
    if (message.mMethod == M_CURRENT_STORE_TRACKING_CHANGES) {
      // The log line is the name, "tracking" and the first byte: 1 for start, 0 for stop.
      mLog->push_back(std::string(GetName()) + " tracking " + std::to_string(message.GetDataBuffer()[0]));
      return;
    }
    if (message.mMethod == M_ALL_SET_CURRENT_STORE || message.mMethod == M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED) {
      // The log line is name, method number and first status byte, such as "Mixer 14 2", with -1
      // for an empty status. The holder does not take the new status over, so mStatus changes only
      // when a test sets it.
      const tBytes status(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
      mLog->push_back(std::string(GetName()) + " " + std::to_string(message.mMethod) + " " +
                      std::to_string(status.empty() ? -1 : status[0]));
      return;
    }
    // Everything else goes to the base class.
    cNetObject::EntrypointMessage(message);
  }
  tBytes mStatus;
  bool mRefuse = false;
  bool mSilent = false;

private:
  // One log belongs to the fixture and is shared by all holders, so it also shows the order
  // between objects.
  tLog* mLog;
};

const char* const INPUT_1 = "Unit Analogue Input, Number 01";
const char* const MIXER = "Mixer";
const char* const DIVIDERS = "Room Dividers";

class SceneManagerTest : public ::testing::Test, public cTestRouter, public cUnitFiles {
protected:
  // Storage and configuration must exist before Build, which passes them to the manager. The
  // holders are known under names the manager looks for when it captures.
  SceneManagerTest() : cTestRouter(true) {
    mConfiguration.reset(new cMixerConfiguration(16, 16));
    mSceneStorage.reset(new cUnitSceneStorageManager());
    Build();
    mHolders.emplace_back(new cStatusHolder(INPUT_1, {1, 10}, &mLog));
    mHolders.emplace_back(new cStatusHolder(MIXER, {2, 20}, &mLog));
    mHolders.emplace_back(new cStatusHolder(DIVIDERS, {3, 30}, &mLog));
    Probe();
  }
  ~SceneManagerTest() override {
    // The manager holds the scene storage's pointer, so it is destroyed here, before the members
    // it was given go.
    mHolders.clear();
    mManager.reset();
  }
  void Build() {
    // The old manager goes first, so that two objects never bear the same name at once. The
    // restart test calls this again on reopened storage.
    mManager.reset();
    mManager.reset(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, mSceneStorage.get(), *mStorage,
                                         *mConfiguration, 0, 0, ZMX_32_BRINDEL, 1, false));
    Drain();
  }
  cStatusHolder* Holder(int k) { return mHolders[size_t(k)].get(); }
  // Reads the scene back from storage, so checks see what was saved and not what the manager holds
  // in memory.
  std::unique_ptr<cUnitScene> Stored(UWORD scene) {
    std::unique_ptr<cUnitScene> s(new cUnitScene());
    mSceneStorage->LoadScene(scene, *s);
    return s;
  }
  // Names of the records of a scene, in order.
  static std::vector<std::string> Names(const cSceneData& data) {
    std::vector<std::string> names;
    ULONG offset = 0, length, statusLength;
    const char* name;
    const UBYTE* status;
    // RecordAt returns false past the last record and so ends the walk. Each step moves on by the
    // full length of the record just read.
    while (data.RecordAt(offset, length, name, status, statusLength)) {
      names.push_back(name);
      offset += length;
    }
    return names;
  }
  void SetHolderStatus(int first) {
    // Only the first byte changes: 7 gives 7, 8 and 9 for input, mixer and dividers.
    for (int k = 0; k < 3; ++k) Holder(k)->mStatus[0] = UBYTE(first + k);
  }
  // Every reply the probe got since before.
  std::vector<sRecordedMessage> Replies(size_t before) {
    std::vector<sRecordedMessage> out;
    // Parameter changes the probe has subscribed to are left out, so the counts cover answers
    // only.
    for (const sRecordedMessage& m : Probe()->ReceivedSince(before))
      if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL) out.push_back(m);
    return out;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cUnitSceneStorageManager> mSceneStorage;
  tOwned<cUnitSceneManager> mManager;
  std::vector<tOwned<cStatusHolder>> mHolders;
  tLog mLog;
};

TEST_F(SceneManagerTest, CaptureStoresInCaptureOrderAndRecallSendsFourteen) {
  Subscribe(mManager.get(), cSceneManager::HEADER_CHANGED);
  cTraceCapture traces;
  const size_t before = Probe()->ReceivedCount();
  // Scenes are numbered from 0 on the wire and from 1 in texts, so scene 4 is named "Preset 5" and
  // its recall is traced as 5.
  Send(mManager.get(), cSceneManager::M_CAPTURE, Word(4));
  const std::vector<sRecordedMessage> replies = Replies(before);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].mMethod, M_REPLY_OK);
  // No holder exists for the front panel. A missing object is traced and skipped, and the capture
  // still answers M_REPLY_OK.
  EXPECT_TRUE(traces.Contains("Object could not be found - Unit Front Panel"));
  EXPECT_EQ(Received(cSceneManager::HEADER_CHANGED).back().mPayload, Word(4));
  std::unique_ptr<cUnitScene> stored = Stored(4);
  EXPECT_EQ(Names(stored->mData), (std::vector<std::string>{INPUT_1, MIXER, DIVIDERS}));
  EXPECT_STREQ(stored->mHeader.name, "Preset 5");
  EXPECT_EQ(mManager->GetState(), cSceneManager::IDLE);

  // A recall through 4096: the undo capture first, then the stored records with 14.
  Subscribe(mManager.get(), cSceneManager::RECALL_COMPLETE);
  Subscribe(mManager.get(), cSceneManager::STORED_RECALL_STARTING);
  Subscribe(mManager.get(), cSceneManager::CURRENT_SCENE);
  // The live status now differs from the stored 1, 2 and 3, so the log shows which of the two a
  // recall sends.
  SetHolderStatus(7);
  mLog.clear();
  Send(mManager.get(), cSceneManager::RECALL, Word(4));
  EXPECT_EQ(mLog, (tLog{"Unit Analogue Input, Number 01 14 1", "Mixer 14 2", "Room Dividers 14 3"}));
  EXPECT_EQ(Received(cSceneManager::RECALL_COMPLETE).size(), 2u);
  EXPECT_EQ(Received(cSceneManager::STORED_RECALL_STARTING).back().mPayload, Word(4));
  EXPECT_EQ(Received(cSceneManager::CURRENT_SCENE).back().mPayload, Word(4));
  EXPECT_TRUE(traces.Contains("Preset Recall: 5"));

  // Undo gives back what the objects held before, with 10.
  mLog.clear();
  // The undo scene was captured just before the recall, when the holders had 7, 8 and 9.
  Send(mManager.get(), cSceneManager::M_RECALL_UNDO);
  EXPECT_EQ(mLog, (tLog{"Unit Analogue Input, Number 01 10 7", "Mixer 10 8", "Room Dividers 10 9"}));
}

// An object that refuses its status is dropped; the capture goes on and ends.
TEST_F(SceneManagerTest, RefusedStatusDoesNotWedgeACapture) {
  // The mixer is the second of three objects, so the capture must get past the refusal to reach
  // the dividers.
  Holder(1)->mRefuse = true;
  cTraceCapture traces;
  const size_t before = Probe()->ReceivedCount();
  Send(mManager.get(), cSceneManager::M_CAPTURE, Word(2));
  const std::vector<sRecordedMessage> replies = Replies(before);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].mMethod, M_REPLY_OK);
  EXPECT_TRUE(traces.Contains("M_REPLY_FAIL in ADD_OBJECT_TO_SCENE_ACTION for Mixer"));
  EXPECT_EQ(Names(Stored(2)->mData), (std::vector<std::string>{INPUT_1, DIVIDERS}));
  EXPECT_EQ(mManager->GetState(), cSceneManager::IDLE);
  EXPECT_FALSE(mManager->IsCaptureInProgress());
  // A leftover action would hold up the next request, as the recall below would show.
  EXPECT_EQ(mManager->GetActionQueueLength(), 0u);

  // A recall afterwards runs at once.
  mLog.clear();
  Send(mManager.get(), cSceneManager::RECALL, Word(2));
  // The mixer's record was never stored, so only two objects are set.
  EXPECT_EQ(mLog.size(), 2u);

  // An object that never answers is given up on after its time-out; a late answer from
  // it is not taken for the next object's.
  Holder(1)->mRefuse = false;
  // The input is asked first, so the capture stops right there and waits.
  Holder(0)->mSilent = true;
  const size_t start = Probe()->ReceivedCount();
  Send(mManager.get(), cSceneManager::M_CAPTURE, Word(3));
  EXPECT_EQ(mManager->GetState(), cSceneManager::WAITING);
  // This reply comes from the dividers while the manager waits for the input. It must be dropped
  // with a trace, and its status 9 must not end up in the input's record.
  Post(MakeMessage(LOCAL_CONNECTION_ID, mManager->GetHandle(), Holder(2)->GetHandle(), M_REPLY_OK, Bytes({9})));
  Drain();
  EXPECT_TRUE(traces.Contains("while waiting for"));
  // After the time-out the silent object counts as refused. The remaining two are captured and the
  // client gets its single answer.
  RouterTick(cSceneManager::REPLY_TIMEOUT_TICKS);
  EXPECT_TRUE(traces.Contains("No answer from Unit Analogue Input, Number 01, taken as refused"));
  EXPECT_EQ(Replies(start).size(), 1u);
  EXPECT_EQ(Names(Stored(3)->mData), (std::vector<std::string>{MIXER, DIVIDERS}));
}

// Many records of cached names go out in one loop, in order, without nesting.
TEST_F(SceneManagerTest, LargeRecallRunsIteratively) {
  std::unique_ptr<cUnitScene> scene(new cUnitScene());
  scene->mHeader.SetName("Large");
  // With this many records, handling each one inside the call of the one before would pile up the
  // stack.
  const int records = 20000;
  for (int k = 0; k < records; ++k) {
    // Even records go to the dividers and odd ones to the mixer, with the index modulo 256 as
    // status, so a lost or swapped record shows in the log.
    const UBYTE status[] = {UBYTE(k)};
    ASSERT_TRUE(scene->mData.AppendRecord(k % 2 ? MIXER : DIVIDERS, status, 1));
  }
  mSceneStorage->SaveScene(9, *scene);
  Send(mManager.get(), cSceneManager::RECALL, Word(9));  // finds the names once
  mLog.clear();
  // The second recall is the one measured, since its names are already in the seek cache.
  Send(mManager.get(), cSceneManager::RECALL, Word(9));
  ASSERT_EQ(int(mLog.size()), records);
  EXPECT_EQ(mLog[0], "Room Dividers 14 0");
  EXPECT_EQ(mLog[1], "Mixer 14 1");
  // The last index is 19999, which is odd and leaves 31, so the line reads "Mixer 14 31".
  EXPECT_EQ(mLog[records - 1], "Mixer 14 " + std::to_string((records - 1) % 256));
}

// Download and upload again: the stored file comes out byte for byte.
TEST_F(SceneManagerTest, DownloadUploadRoundTripAndBounds) {
  std::unique_ptr<cUnitScene> scene(new cUnitScene());
  scene->mHeader.SetName("Source");
  scene->mHeader.SetDescription("Round trip");
  // One filter is switched off and the header flag agrees, so the filters have to survive the trip
  // as well and cannot just come out as defaults.
  scene->mRecallFilter.mOther.mRoomDividers = false;
  scene->mHeader.hasAllFiltersSet = false;
  scene->mHeader.hasData = true;
  // Three records of 30000 status bytes, with names and framing, make 90037 bytes, more than two
  // chunks hold.
  std::vector<UBYTE> big(30000, 5);
  for (int k = 0; k < 3; ++k) scene->mData.AppendRecord(k == 0 ? MIXER : DIVIDERS, big.data(), ULONG(big.size()));
  mSceneStorage->SaveScene(3, *scene);

  const size_t before = Probe()->ReceivedCount();
  Send(mManager.get(), cSceneManager::M_DOWNLOAD, Word(3));
  const std::vector<sRecordedMessage> download = Replies(before);
  ASSERT_EQ(download.size(), 3u + 3u);  // header, filters, length, chunks of 35000, 35000, 20037
  EXPECT_EQ(download[0].mPayload.size(), 329u);
  EXPECT_EQ(download[2].mPayload, BigEndian(scene->mData.len, 4));

  Send(mManager.get(), cSceneManager::M_UPLOAD, Word(7));
  // The download's replies are sent back unchanged and in the same order: header, filters, length,
  // chunks. The upload relies on that order, as its messages bear no kind of their own.
  for (const sRecordedMessage& m : download) Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, m.mPayload);
  const QByteArray original = ReadAll(cUnitSceneStorageManager::SceneFilePath(3));
  EXPECT_EQ(ReadAll(cUnitSceneStorageManager::SceneFilePath(7)), original);

  // Bounds: a length past the buffer and a chunk past the announced length are refused,
  // the stored scene stays, and the upload ends.
  struct sCase {
    const char* mName;
    tBytes mLength;
    tBytes mChunk;
    const char* mTrace;
  };
  // The first case is refused at the length, so it has no chunk. The second announces 10 bytes and
  // sends 11.
  const sCase cases[] = {
      {"length", BigEndian(600000, 4), {}, "Scene upload of 600000 bytes refused"},
      {"chunk", BigEndian(10, 4), tBytes(11, 1), "passes the announced length"},
  };
  for (const sCase& c : cases) {
    cTraceCapture traces;
    // Scene 7 already holds the good upload, so a refused one that wrote anything would change the
    // file.
    Send(mManager.get(), cSceneManager::M_UPLOAD, Word(7));
    Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, download[0].mPayload);
    Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, download[1].mPayload);
    Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, c.mLength);
    if (!c.mChunk.empty()) Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, c.mChunk);
    EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mName;
    // One more upload message must be met as if no upload had been started, which shows that the
    // refusal has ended it.
    Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, tBytes(4, 0));
    EXPECT_TRUE(traces.Contains("upload message without an upload")) << c.mName;
    EXPECT_EQ(ReadAll(cUnitSceneStorageManager::SceneFilePath(7)), original) << c.mName;
  }

  // The loopback test copies scene 1 into the loopback scene through both paths.
  mSceneStorage->SaveScene(0, *scene);
  Send(mManager.get(), cSceneManager::M_LOOPBACK_TEST);
  EXPECT_EQ(ReadAll(cUnitSceneStorageManager::SceneFilePath(LOOPBACK_TEST_SCENE_NUMBER)), original);
}

// An upload of current settings is recalled with 10 and announces no header change.
TEST_F(SceneManagerTest, CurrentSettingsTravelBothWays) {
  Subscribe(mManager.get(), cSceneManager::HEADER_CHANGED);
  size_t before = Probe()->ReceivedCount();
  Send(mManager.get(), cSceneManager::M_DOWNLOAD, Word(CURRENT_SETTINGS_SCENE_NUMBER));
  std::vector<sRecordedMessage> download = Replies(before);
  // Header, filters, length and a single chunk, since the small statuses fit into one.
  ASSERT_EQ(download.size(), 4u);
  cSceneData data;
  ULONG position = 0;
  data.UnpackVIDurMessage(MakeMessage(0, 0, 0, M_REPLY_OK, download[3].mPayload), position);
  // Unpacking moves the position to the end of the data, and the length must be set from it before
  // the records can be walked.
  data.len = position;
  // The manager's own record comes last; it is an object with a status like the others.
  EXPECT_EQ(Names(data), (std::vector<std::string>{INPUT_1, MIXER, DIVIDERS, cUnitSceneManager::OBJECT_NAME}));
  EXPECT_TRUE(Received(cSceneManager::HEADER_CHANGED).empty());

  // The holders now have 40, 41 and 42, so the 1, 2 and 3 in the log can only come from the
  // upload. The manager's own record goes to the manager and leaves no line.
  SetHolderStatus(40);
  mLog.clear();
  Send(mManager.get(), cSceneManager::M_UPLOAD, Word(CURRENT_SETTINGS_SCENE_NUMBER));
  for (const sRecordedMessage& m : download) Send(mManager.get(), cSceneManager::M_UPLOAD_MESSAGE, m.mPayload);
  EXPECT_EQ(mLog, (tLog{"Unit Analogue Input, Number 01 10 1", "Mixer 10 2", "Room Dividers 10 3"}));
  EXPECT_TRUE(Received(cSceneManager::HEADER_CHANGED).empty()) << "no 4100 after current settings";
}

TEST_F(SceneManagerTest, RequestsWithBadBoundsAreRefused) {
  // Scene 0 needs content, so that the refusals can be checked for leaving it as it was.
  Send(mManager.get(), cSceneManager::M_CAPTURE, Word(0));
  cTraceCapture traces;
  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    int mReplies;  // -1: a fail reply
  };
  // With its NUL this name takes 65 bytes.
  const std::string longName(64, 'x');
  // Method 262 takes the scene, a length byte and the name without a NUL; 256 takes the scene and
  // a terminated name. Names that are too long or unterminated get a fail reply, while a payload
  // shorter than its own length byte gets no answer at all.
  const sCase cases[] = {
      {"262 with a 64-byte name", cSceneManager::M_GET_OBJECT, Concat(Word(0), Concat(Byte(64), Bytes(longName))), -1},
      {"262 with a 255 length and a short payload", cSceneManager::M_GET_OBJECT, Concat(Word(0), Byte(5)), 0},
      {"256 with a 64-byte name", cSceneManager::M_ADD_OBJECT, Concat(Word(0), Terminated(longName)), -1},
      {"256 unterminated", cSceneManager::M_ADD_OBJECT, Concat(Word(0), Bytes(std::string("Mixer"))), -1},
      {"4109 up to 65535", cSceneManager::BULK_HEADERS, Concat(Word(0), Word(65535)), 0},
      {"4109 first above last", cSceneManager::BULK_HEADERS, Concat(Word(3), Word(2)), 0},
      {"275 from a client", cUnitSceneManager::M_PRE_RECALL, {}, 0},
  };
  for (const sCase& c : cases) {
    const size_t before = Probe()->ReceivedCount();
    Send(mManager.get(), c.mMethod, c.mPayload);
    const std::vector<sRecordedMessage> replies = Replies(before);
    if (c.mReplies < 0) {
      ASSERT_EQ(replies.size(), 1u) << c.mName;
      EXPECT_EQ(replies[0].mMethod, M_REPLY_FAIL) << c.mName;
    } else {
      EXPECT_EQ(int(replies.size()), c.mReplies) << c.mName;
    }
  }
  EXPECT_TRUE(traces.Contains("pre-recall message from elsewhere dropped"));
  // The refused additions have left the three captured records alone.
  EXPECT_EQ(Names(Stored(0)->mData).size(), 3u);

  // 262 and 4109 that fit.
  sRecordedMessage reply = Request(mManager.get(), cSceneManager::M_GET_OBJECT,
                                   Concat(Word(0), Concat(Byte(5), Bytes(std::string("Mixer")))));
  EXPECT_EQ(reply.mMethod, M_REPLY_OK);
  EXPECT_EQ(reply.mPayload, Bytes({2, 20}));
  // The range includes both ends, so scenes 0 and 1 come back. Scene 1 is empty but still has a
  // header in the reply, and a third unpack finds nothing left.
  reply = Request(mManager.get(), cSceneManager::BULK_HEADERS, Concat(Word(0), Word(1)));
  cVIDurMessage bulk = MakeMessage(0, 0, 0, M_REPLY_OK, reply.mPayload);
  sMessageReader reader(bulk);
  cSceneHeader first, second, third;
  EXPECT_TRUE(first.UnpackBulkVIDurMessage(reader) && second.UnpackBulkVIDurMessage(reader));
  EXPECT_FALSE(third.UnpackBulkVIDurMessage(reader));
  EXPECT_STREQ(first.name, "Preset 1");
  EXPECT_TRUE(second.IsEmpty());
}

TEST_F(SceneManagerTest, NameLockDeleteAndPaste) {
  Send(mManager.get(), cSceneManager::M_CAPTURE, Word(1));
  EXPECT_EQ(Request(mManager.get(), cSceneManager::M_SET_NAME, Concat(Word(1), Terminated("A name longer than twenty")))
                .mMethod,
            M_REPLY_OK);
  // The name is cut to 20 characters.
  EXPECT_STREQ(Stored(1)->mHeader.name, "A name longer than t");
  Send(mManager.get(), cSceneManager::M_SET_LOCKED, Concat(Word(1), Byte(1)));
  // A locked scene can be neither deleted nor captured over.
  EXPECT_EQ(Request(mManager.get(), cSceneManager::M_DELETE, Word(1)).mMethod, M_REPLY_FAIL);
  EXPECT_EQ(Request(mManager.get(), cSceneManager::M_CAPTURE, Word(1)).mMethod, M_REPLY_FAIL);

  // Copying only reads, so the lock does not stop it. The copy keeps the records but is named
  // after its new place: scene 6 becomes "Scene 7".
  Send(mManager.get(), cSceneManager::M_COPY, Word(1));
  Send(mManager.get(), cSceneManager::M_PASTE, Word(6));
  std::unique_ptr<cUnitScene> pasted = Stored(6);
  EXPECT_STREQ(pasted->mHeader.name, "Scene 7");
  EXPECT_EQ(Names(pasted->mData).size(), 3u);

  Send(mManager.get(), cSceneManager::M_SET_LOCKED, Concat(Word(1), Byte(0)));
  EXPECT_EQ(Request(mManager.get(), cSceneManager::M_DELETE, Word(1)).mMethod, M_REPLY_OK);
  // Deleting removes the scene's file, not just its contents.
  EXPECT_FALSE(QFile::exists(cUnitSceneStorageManager::SceneFilePath(1)));
}

// Auto scope: every object is told to track its changes, and to stop when the update is
// cancelled; the scope is informed on both parameters.
TEST_F(SceneManagerTest, AutoScopeStartsAndStopsTracking) {
  Subscribe(mManager.get(), cSceneManager::UPDATE_SCOPE);
  // Tracking is switched on object by object in capture order, and the manager is idle again
  // afterwards, so other requests can run while changes are tracked.
  Send(mManager.get(), cSceneManager::M_AUTO_SCOPE, Byte(1));
  EXPECT_EQ(mLog, (tLog{"Unit Analogue Input, Number 01 tracking 1", "Mixer tracking 1", "Room Dividers tracking 1"}));
  EXPECT_EQ(Received(cSceneManager::UPDATE_SCOPE).back().mPayload, Byte(cSceneManager::AUTO_SCOPE));
  EXPECT_EQ(mManager->GetState(), cSceneManager::IDLE);
  mLog.clear();
  // Cancelling goes through the same objects with 0 and sets the scope back to none.
  Send(mManager.get(), cSceneManager::M_CANCEL_UPDATE);
  EXPECT_EQ(mLog, (tLog{"Unit Analogue Input, Number 01 tracking 0", "Mixer tracking 0", "Room Dividers tracking 0"}));
  EXPECT_EQ(Received(cSceneManager::UPDATE_SCOPE).back().mPayload, Byte(cSceneManager::NO_SCOPE));
  EXPECT_EQ(SyncValue(mManager.get(), cSceneManager::SYNC_CONSTANT), Byte(2));
}

TEST_F(SceneManagerTest, OptionsLiveInNonVolatileStorage) {
  // The status is version 3, the power-up scene as a word and two option bytes. Scene 0xFFFF means
  // none, so there is nothing to recall at power-up.
  EXPECT_EQ(Status(mManager.get()), Bytes({3, 0xFF, 0xFF, 1, 0}));
  EXPECT_FALSE(mManager->RecallPowerupScene());

  Subscribe(mManager.get(), cUnitSceneManager::TRACK_EMBEDDED_RECALLS);
  // A version 1 status ends after the scene word and is still accepted.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, Concat(Byte(1), Word(0xFFFF)));
  EXPECT_EQ(Received(cUnitSceneManager::TRACK_EMBEDDED_RECALLS).back().mPayload, Byte(0));
  cTraceCapture traces;
  // Version 4 is turned down with a trace. The next message has the same content under version 3
  // and is taken.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, Bytes({4, 0, 2, 1, 1}));
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 4"));
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, Bytes({3, 0, 2, 1, 1}));
  EXPECT_EQ(Status(mManager.get()), Bytes({3, 0, 2, 1, 1}));

  // A restart keeps them; the power-up scene is recalled behind the undo capture.
  Send(mManager.get(), cSceneManager::M_CAPTURE, Word(2));
  // The manager was given a reference to the storage, so it must be gone before the storage is
  // reopened. The new one then reads its options from what was kept.
  mManager.reset();
  ReopenStorage();
  Build();
  EXPECT_TRUE(mManager->IsStartupUnmuteDelayOn());
  mLog.clear();
  EXPECT_TRUE(mManager->RecallPowerupScene());
  Drain();
  // The undo capture only asks for statuses and logs nothing, so the three lines come from the
  // recall of scene 2.
  EXPECT_EQ(mLog.size(), 3u);
  EXPECT_EQ(mManager->GetCurrentScene(), 2);
}

}  // namespace
