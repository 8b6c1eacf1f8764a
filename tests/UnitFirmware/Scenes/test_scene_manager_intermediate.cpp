// "Unit Scene Manager Intermediate" against a recording "Unit Scene Manager": the
// download stages and their bounds, the upload sequence, whose replies count, and a
// capture that is refused, never completes or has no scene manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "JTBox.h"
#include "MessageReaderWriter.h"
#include "Scenes/SceneManager.h"
#include "Scenes/SceneManagerIntermediate.h"
#include "Scenes/UnitSceneManager.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

// A unit object that notes what the intermediate reports.
class cReportingUnit : public cJTBox {
public:
  cReportingUnit() : cJTBox(false) {}
  // Each report is appended, so comparing the vector with a single element checks the flag and
  // also that the report came exactly once.
  void CurrentSettingsStored(bool settingsNotKept) override { mStored.push_back(settingsNotKept); }
  void CurrentSettingSceneRestored() override { ++mRestored; }
  std::vector<bool> mStored;
  int mRestored = 0;
};

// Common start of the traces for settings that were not kept. Tests that care about the reason
// spell out the whole line instead.
const char* const NOT_KEPT = "Settings not kept over the mixer configuration change";

// A downloaded scene as the scene manager sends it: header, filter block, length, chunks.
std::vector<tBytes> Download(const char* name, ULONG length, UBYTE fill = 0x5A) {
  cVIDurMessage message;
  cSceneHeader header;
  header.SetName(name);
  header.CreateVIDurMessage(message);
  std::vector<tBytes> replies;
  // The bytes are copied out here because the same message is filled again with the filter block
  // below.
  replies.emplace_back(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  cUnitSceneSafesOrRecallFilter filter;
  // One filter is switched off so that the capture test can see that the block's content arrived,
  // not just that some reply was counted.
  filter.mInputs[3].mParametricEQ = false;
  {
    sMessageWriter writer(message);
    filter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  }
  replies.emplace_back(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  replies.push_back(BigEndian(length, 4));
  // A length of 0 skips the loop and leaves three replies. With chunks of 35000, a length of 35001
  // gives one full chunk and one of a single byte.
  for (ULONG at = 0; at < length; at += cSceneData::CHUNK_LENGTH) {
    const ULONG chunk = length - at < cSceneData::CHUNK_LENGTH ? length - at : cSceneData::CHUNK_LENGTH;
    tBytes bytes(chunk);
    // The value depends on the offset in the whole scene, not in the chunk, and wraps at 256. With
    // the default fill the second chunk starts at 0x5A + 35000, which is 0x12 as a byte, so data
    // stored at a wrong offset shows up.
    for (ULONG k = 0; k < chunk; ++k) bytes[k] = UBYTE(fill + at + k);
    replies.push_back(bytes);
  }
  return replies;
}

class SceneManagerIntermediateTest : public ::testing::Test, public cTestRouter, public cUnitFiles {
protected:
  SceneManagerIntermediateTest() : cTestRouter(false) {}
  // The intermediate was given a raw pointer to the unit, so it goes first and the unit last.
  // Member destruction would follow the same order, but only after this body has released the
  // syscall lock.
  ~SceneManagerIntermediateTest() override {
    cSyscallLocker lock;
    mIntermediate.reset();
    mManager.reset();
    mUnit.reset();
  }
  void Build(bool withManager = true) {
    {
      cSyscallLocker lock;
      mUnit.reset(new cReportingUnit());
      // The manager is created before the intermediate, so that it is already there to be found.
      // With withManager false the pointer stays null, and then neither ToManager nor a Reply with
      // the default source may be used.
      if (withManager) mManager.reset(new cRecordingObject(cUnitSceneManager::OBJECT_NAME));
      mIntermediate.reset(new cSceneManagerIntermediate(mUnit.get()));
    }
    Drain();
  }
  void Store() {
    {
      cSyscallLocker lock;
      mIntermediate->StoreCurrentSettings();
    }
    Drain();
  }
  void Restore() {
    {
      cSyscallLocker lock;
      mIntermediate->RestoreCurrentSettings();
    }
    Drain();
  }
  // A reply to the intermediate, from the scene manager unless told otherwise.
  void Reply(const tBytes& payload, VX_NET_DATA_SCALE method = M_REPLY_OK, VX_NET_DATA_SCALE source = 0,
             UWORD connectionId = LOCAL_CONNECTION_ID) {
    // A source of 0 stands for the recording manager's handle. Handle and connection id can be set
    // separately, which lets a test present the right handle on the wrong connection.
    Post(MakeMessage(connectionId, mIntermediate->GetHandle(), source ? source : mManager->GetHandle(), method,
                     payload));
    Drain();
  }
  std::vector<sRecordedMessage> ToManager(VX_NET_DATA_SCALE method) { return mManager->Received(method); }

  std::unique_ptr<cReportingUnit> mUnit;
  std::unique_ptr<cRecordingObject> mManager;
  tOwned<cSceneManagerIntermediate> mIntermediate;
};

TEST_F(SceneManagerIntermediateTest, CaptureAsksForTheCurrentSettingsAndCompletesWithTheLastReply) {
  struct sCase {
    ULONG mLength;
    size_t mReplies;  // header, filters, length, chunks
  };
  // The first three replies are header, filters and length, so 70001 bytes need 3 + 3 replies,
  // with chunks of 35000, 35000 and 1. An empty scene completes with the length reply itself.
  const sCase cases[] = {{0, 3}, {1, 4}, {35000, 4}, {35001, 5}, {70001, 6}};
  Build();
  EXPECT_EQ(mIntermediate->GetSceneManagerHandle(), mManager->GetHandle());
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mLength);
    // All cases run on one intermediate, so earlier reports are cleared and download requests are
    // counted relative to what was already asked. This also shows that a capture can follow a
    // completed one.
    mUnit->mStored.clear();
    const size_t asked = ToManager(cSceneManager::M_DOWNLOAD).size();
    Store();
    ASSERT_EQ(ToManager(cSceneManager::M_DOWNLOAD).size(), asked + 1);
    // The request carries 0xFFFE, which is 65534 with the high byte first. The upload test expects
    // the same two bytes to open a restore.
    EXPECT_EQ(ToManager(cSceneManager::M_DOWNLOAD).back().mPayload, Bytes({0xFF, 0xFE}));
    const std::vector<tBytes> replies = Download("Captured", c.mLength);
    ASSERT_EQ(replies.size(), c.mReplies);
    for (size_t k = 0; k < replies.size(); ++k) {
      // Checked before every reply, so a report that comes one stage or one chunk early fails here
      // and names the reply.
      EXPECT_TRUE(mUnit->mStored.empty()) << "before reply " << k;
      Reply(replies[k]);
    }
    EXPECT_EQ(mUnit->mStored, std::vector<bool>{false});
    EXPECT_FALSE(mIntermediate->IsAwaitingCapture());
    const cUnitScene& scene = mIntermediate->GetScene();
    EXPECT_STREQ(scene.mHeader.name, "Captured");
    EXPECT_FALSE(scene.mRecallFilter.mInputs[3].mParametricEQ);
    ASSERT_EQ(scene.mData.len, c.mLength);
    // Sampling every 4999 bytes keeps the loop short and still reads both sides of the first chunk
    // boundary, at 34993 and 39992 for the longest scene.
    for (ULONG k = 0; k < c.mLength; k += 4999) EXPECT_EQ(scene.mData.Buffer()[k], UBYTE(0x5A + k)) << k;
  }
}

TEST_F(SceneManagerIntermediateTest, DownloadOutOfBoundsLetsTheChangeGoOnWithoutSettings) {
  struct sCase {
    const char* mWhat;
    std::vector<tBytes> mReplies;
  };
  std::vector<tBytes> overshoot = Download("Over", 10);
  overshoot.back().push_back(0);  // 11 bytes of 10
  // With a length of 0 there are no chunks, so back() is the length reply, which is then replaced
  // by the first value above the maximum.
  std::vector<tBytes> oversize = Download("Big", 0);
  oversize.back() = BigEndian(cSceneData::MAXIMUM_LENGTH + 1, 4);
  std::vector<tBytes> shortHeader = Download("Short", 0);
  // Only the header is cut. The intact filter and length replies still follow, so this case also
  // covers replies that arrive after the refusal.
  shortHeader[0].resize(328);
  std::vector<tBytes> shortLength = Download("Length", 0);
  shortLength[2] = Bytes({0, 0, 0});
  const sCase cases[] = {
      {"chunk past the length", overshoot},
      {"length past the buffer", oversize},
      {"short header", shortHeader},
      {"short length", shortLength},
  };
  Build();
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    mUnit->mStored.clear();
    Store();
    cTraceCapture traces;
    // Every reply is sent even when an early one is refused. The single expected report therefore
    // also means that the later replies neither complete the capture nor report a second failure.
    for (const tBytes& reply : c.mReplies) Reply(reply);
    EXPECT_EQ(mUnit->mStored, std::vector<bool>{true});
    EXPECT_TRUE(traces.Contains(NOT_KEPT));
    EXPECT_FALSE(mIntermediate->IsAwaitingCapture());
  }
  // Nothing left of a refused capture holds the next one.
  mUnit->mStored.clear();
  Store();
  for (const tBytes& reply : Download("Next", 12)) Reply(reply);
  EXPECT_EQ(mUnit->mStored, std::vector<bool>{false});
}

TEST_F(SceneManagerIntermediateTest, SecondCaptureRestartsAtTheHeader) {
  Build();
  Store();
  // 40000 bytes make two chunks. Only the first is delivered below, so the capture is left waiting
  // for the last 5000 bytes when the second one starts.
  const std::vector<tBytes> first = Download("First", 40000);
  Reply(first[0]);
  Reply(first[1]);
  Reply(first[2]);
  Reply(first[3]);
  Store();
  // The second request goes out at once, without waiting for the unfinished download or for a
  // tick.
  EXPECT_EQ(ToManager(cSceneManager::M_DOWNLOAD).size(), 2u);
  for (const tBytes& reply : Download("Second", 5, 0x10)) Reply(reply);
  EXPECT_EQ(mUnit->mStored, std::vector<bool>{false});
  EXPECT_STREQ(mIntermediate->GetScene().mHeader.name, "Second");
  EXPECT_EQ(mIntermediate->GetScene().mData.len, 5u);
  // The second download fills from 0x10, so byte 4 is 0x14. Data left from the first one would
  // read 0x5E here, and a length carried over would not be 5.
  EXPECT_EQ(mIntermediate->GetScene().mData.Buffer()[4], 0x14);
}

TEST_F(SceneManagerIntermediateTest, OnlyTheSceneManagersRepliesAreTaken) {
  Build();
  Store();
  const std::vector<tBytes> replies = Download("Real", 3);
  cTraceCapture traces;
  // Another local object, and the scene manager's handle on a network connection.
  Reply(Download("Injected", 0)[0], M_REPLY_OK, Probe()->GetHandle());
  // Source 0 selects the manager's own handle, so only connection 3 differs from a valid reply.
  // Handle and connection must both match.
  Reply(Download("Injected", 0)[0], M_REPLY_OK, 0, 3);
  EXPECT_EQ(traces.Count("dropped while awaiting the capture"), 2);
  // The real download still starts at its header, so it completes only if the two dropped replies
  // did not move the stage on.
  for (const tBytes& reply : replies) Reply(reply);
  EXPECT_EQ(mUnit->mStored, std::vector<bool>{false});
  EXPECT_STREQ(mIntermediate->GetScene().mHeader.name, "Real");
  // Out of a capture a reply is nobody's business.
  Reply(Download("Late", 0)[0]);
  EXPECT_EQ(mUnit->mStored.size(), 1u);
  EXPECT_STREQ(mIntermediate->GetScene().mHeader.name, "Real");
}

TEST_F(SceneManagerIntermediateTest, RefusedCaptureIsAskedAgainOnTheNextTick) {
  Build();
  Store();
  Reply({}, M_REPLY_FAIL);
  // The refusal alone triggers no new request. It waits for the tick, which keeps a busy manager
  // from being asked again in a tight loop.
  EXPECT_EQ(ToManager(cSceneManager::M_DOWNLOAD).size(), 1u);
  // While the new request is not out, a stray reply does not start the download.
  Reply(Download("Early", 0)[0]);
  RouterTick();
  ASSERT_EQ(ToManager(cSceneManager::M_DOWNLOAD).size(), 2u);
  // If the stray header had been taken, this header would arrive where the filters are expected
  // and the name would not be "Retried".
  for (const tBytes& reply : Download("Retried", 0)) Reply(reply);
  EXPECT_EQ(mUnit->mStored, std::vector<bool>{false});
  EXPECT_STREQ(mIntermediate->GetScene().mHeader.name, "Retried");
}

TEST_F(SceneManagerIntermediateTest, CaptureNotCompleteAfterSixtySecondsGivesUp) {
  Build();
  Store();
  // The header moves the capture past its first stage, so the limit is tested on a download that
  // has begun and then stalled.
  Reply(Download("Slow", 10)[0]);
  cTraceCapture traces;
  // One tick short of the limit nothing may be reported yet. The single tick after it makes the
  // difference, which pins the limit exactly.
  RouterTick(int(cSceneManagerIntermediate::CAPTURE_LIMIT_TICKS) - 1);
  EXPECT_TRUE(mUnit->mStored.empty());
  EXPECT_TRUE(mIntermediate->IsAwaitingCapture());
  RouterTick();
  EXPECT_EQ(mUnit->mStored, std::vector<bool>{true});
  EXPECT_TRUE(traces.Contains("Settings not kept over the mixer configuration change: capture timed out"));
  // Giving up must end the wait, otherwise further ticks would report the same capture again.
  RouterTick(10);
  EXPECT_EQ(mUnit->mStored.size(), 1u);
}

TEST_F(SceneManagerIntermediateTest, WithoutASceneManagerTheChangeGoesOnAtOnce) {
  Build(false);
  EXPECT_EQ(mIntermediate->GetSceneManagerHandle(), INVALID_HANDLE);
  cTraceCapture traces;
  // No tick is run after this, so the report has to come from the store call and the messages it
  // leaves to drain.
  Store();
  EXPECT_EQ(mUnit->mStored, std::vector<bool>{true});
  EXPECT_TRUE(traces.Contains("Settings not kept over the mixer configuration change: Unit Scene Manager not found"));
}

TEST_F(SceneManagerIntermediateTest, UploadSendsHeaderFiltersLengthAndChunks) {
  struct sCase {
    ULONG mLength;
    std::vector<size_t> mChunks;
  };
  const sCase cases[] = {{0, {}}, {35000, {35000}}, {70001, {35000, 35000, 1}}};
  Build();
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mLength);
    // A restore sends the scene held from the last capture, so each case first completes a capture
    // of its own length.
    Store();
    const std::vector<tBytes> download = Download("Kept", c.mLength);
    for (const tBytes& reply : download) Reply(reply);
    const size_t before = mManager->ReceivedCount();
    mUnit->mRestored = 0;
    Restore();
    const std::vector<sRecordedMessage> sent = mManager->ReceivedSince(before);
    // The four fixed messages are the upload request, header, filters and length. The cases thus
    // send 4, 5 and 7 messages.
    ASSERT_EQ(sent.size(), 4 + c.mChunks.size());
    EXPECT_EQ(sent[0].mMethod, VX_NET_DATA_SCALE(cSceneManager::M_UPLOAD));
    EXPECT_EQ(sent[0].mPayload, Bytes({0xFF, 0xFE}));
    for (size_t k = 1; k < sent.size(); ++k) {
      // The parts after the request share one method and carry no stage number, so their order is
      // the only thing that tells them apart.
      EXPECT_EQ(sent[k].mMethod, VX_NET_DATA_SCALE(cSceneManager::M_UPLOAD_MESSAGE));
      EXPECT_EQ(sent[k].mConnectionId, LOCAL_CONNECTION_ID);
      EXPECT_EQ(sent[k].mSource, mIntermediate->GetHandle());
    }
    EXPECT_EQ(sent[1].mPayload, download[0]);
    EXPECT_EQ(sent[2].mPayload, download[1]);
    EXPECT_EQ(sent[3].mPayload, BigEndian(c.mLength, 4));
    // The upload request comes first in what was sent but has no counterpart in the download,
    // hence the index is one higher. Comparing payloads checks chunk sizes as well as content.
    for (size_t k = 0; k < c.mChunks.size(); ++k) EXPECT_EQ(sent[4 + k].mPayload, download[3 + k]);
    // Empty data is not recalled by the scene manager, so the change ends here.
    EXPECT_EQ(mUnit->mRestored, c.mLength == 0 ? 1 : 0);
  }
}

}  // namespace
