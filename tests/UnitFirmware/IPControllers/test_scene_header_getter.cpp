// The scene-header cache against a scripted "Unit Scene Manager": the fill one request at
// a time, changes served after it in order, and replies nobody awaited.
#include <gtest/gtest.h>

#include <string>

#include "IPControllers/IPCtlrManagerHolder.h"
#include "IPControllers/IPCtlrVeltroSceneHeaderGetter.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

typedef cVeltroSceneHeaderGetter G;

tBytes HeaderBytes(const std::string& name) {
  cSceneHeader header;
  header.SetName(name.c_str());
  header.hasData = true;
  cVIDurMessage message;
  header.CreateVIDurMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
std::string Name(UWORD scene) { return "Scene " + std::to_string(scene); }

class cRecordingGetter : public G {
public:
  cRecordingGetter() : G("Test Scene Header Getter", "", false) {}
  void SceneHeaderRxed(UWORD scene) override { mReceived.push_back(scene); }
  std::vector<UWORD> mReceived;
};

class cSceneHeaderGetterTest : public cRouterFixture {
protected:
  cSceneHeaderGetterTest() : cRouterFixture(true), mManager("Unit Scene Manager", 13) {}
  ~cSceneHeaderGetterTest() override { mGetter.reset(); }

  void Make() {
    {
      cSyscallLocker lock;
      mGetter.reset(new cRecordingGetter());
    }
    RunBuilder();
    Drain();
  }
  // The header requests the scene manager received since from.
  std::vector<UWORD> Requests(size_t from = 0) {
    std::vector<UWORD> out;
    for (const sRecordedMessage& m : mManager.ReceivedSince(from))
      if (m.mMethod == G::METHOD_GET_HEADER && m.mPayload.size() == 2) out.push_back(UWORD(m.mPayload[0] << 8 | m.mPayload[1]));
    return out;
  }
  // Answers the last request as the scene manager does, with that scene's name.
  void Answer(const std::string& name = std::string()) {
    const std::vector<UWORD> requests = Requests();
    ASSERT_FALSE(requests.empty());
    const UWORD scene = requests.back();
    Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), mManager.GetHandle(), M_REPLY_OK,
                     HeaderBytes(name.empty() ? Name(scene) : name)));
    Drain();
  }
  // Answers until the fill is complete.
  void Fill() {
    for (int n = 0; n < G::HEADERS && !mGetter->IsFilled(); ++n) Answer();
  }
  void ReportChange(UWORD scene) {
    Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), mManager.GetHandle(), G::PARAMETER_HEADER_CHANGED,
                     {UBYTE(scene >> 8), UBYTE(scene)}));
    Drain();
  }

  cRecordingObject mManager;
  tOwned<cRecordingGetter> mGetter;
};

TEST_F(cSceneHeaderGetterTest, FillsEverySceneOneRequestAtATime) {
  Make();
  EXPECT_FALSE(mGetter->IsAwaitingFind());
  EXPECT_TRUE(Informs("Unit Scene Manager", 4100, "Test Scene Header Getter", 4096));
  for (UWORD scene = 0; scene < G::HEADERS; ++scene) {
    ASSERT_EQ(Requests().size(), size_t(scene) + 1) << "one request outstanding";
    ASSERT_EQ(Requests().back(), scene);
    Answer();
  }
  EXPECT_TRUE(mGetter->IsFilled());
  EXPECT_EQ(Requests().size(), size_t(G::HEADERS));
  EXPECT_EQ(mGetter->mReceived.size(), size_t(G::HEADERS));
  EXPECT_STREQ(mGetter->GetSceneHeader(0)->name, "Scene 0");
  EXPECT_STREQ(mGetter->GetSceneHeader(499)->name, "Scene 499");
  EXPECT_EQ(mGetter->GetSceneHeader(500), nullptr);
}

TEST_F(cSceneHeaderGetterTest, ChangesAreQueuedAndServedAfterTheFillInOrder) {
  Make();
  for (int n = 0; n < 10; ++n) Answer();
  ReportChange(7);
  ReportChange(3);
  ReportChange(7);
  cTraceCapture traces;
  ReportChange(600);
  EXPECT_TRUE(traces.Contains("SceneHeaderChanged invalid Scene: 600"));
  EXPECT_EQ(Requests().size(), 11u);  // still one outstanding
  Fill();
  const size_t afterFill = mManager.ReceivedCount();
  EXPECT_EQ(Requests().back(), 7);
  Answer("Seven renamed");
  EXPECT_EQ(Requests().back(), 3);
  Answer();
  EXPECT_EQ(Requests().back(), 7);  // reported twice, fetched twice
  Answer("Seven again");
  EXPECT_EQ(Requests(afterFill - 1), (std::vector<UWORD>{7, 3, 7}));
  EXPECT_STREQ(mGetter->GetSceneHeader(7)->name, "Seven again");
  EXPECT_EQ(mGetter->GetQueuedChanges(), 0u);
  // Once idle, a change is fetched at once.
  ReportChange(42);
  EXPECT_EQ(Requests().back(), 42);
  Answer("Forty-two");
  EXPECT_STREQ(mGetter->GetSceneHeader(42)->name, "Forty-two");
  EXPECT_EQ(mGetter->mReceived.back(), 42);
}

// Replies nobody awaited change nothing: from another object, after the fill, too short.
TEST_F(cSceneHeaderGetterTest, RepliesNotAwaitedAreDropped) {
  Make();
  Answer();
  // During the fill, from another object: not stored as the next scene.
  Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), Probe()->GetHandle(), M_REPLY_OK, HeaderBytes("Stray")));
  Drain();
  EXPECT_EQ(mGetter->GetNextScene(), 1);
  Answer();
  EXPECT_STREQ(mGetter->GetSceneHeader(1)->name, "Scene 1");
  // A reply too short for a header is dropped, the fill goes on.
  cTraceCapture traces;
  Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), mManager.GetHandle(), M_REPLY_OK, tBytes(40, 'x')));
  Drain();
  EXPECT_EQ(mGetter->GetSceneHeader(2)->name[0], '\0');
  EXPECT_EQ(Requests().back(), 3);
  Fill();
  // After the fill a stray reply reads no queue.
  const size_t received = mGetter->mReceived.size();
  Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), mManager.GetHandle(), M_REPLY_OK, tBytes(40, 'x')));
  Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), mManager.GetHandle(), M_REPLY_OK, HeaderBytes("Late")));
  Drain();
  EXPECT_EQ(mGetter->mReceived.size(), received);
  EXPECT_TRUE(mGetter->IsFilled());
}

// Without a scene manager the find fails; answers go to the seek handling, not the cache.
TEST_F(cSceneHeaderGetterTest, BeforeTheSceneManagerIsFoundRepliesAreNotHeaders) {
  cRecordingGetter* getter;
  {
    cSyscallLocker lock;
    mGetter.reset(new cRecordingGetter());
    getter = mGetter.get();
    // An answer before the router has answered the find.
    Post(MakeMessage(LOCAL_CONNECTION_ID, getter->GetHandle(), mManager.GetHandle(), M_REPLY_OK, HeaderBytes("Early")));
  }
  Drain();
  EXPECT_TRUE(getter->mReceived.empty());
  EXPECT_EQ(getter->GetSceneHeader(0)->name[0], '\0');
}

// The holder's cache waits for the start-up links, then fills the same way and reports
// each header to the holder.
TEST_F(cSceneHeaderGetterTest, TheHoldersCacheFillsOnceTheLinksAreMade) {
  cUnitFiles files;
  cMixerConfiguration configuration(32, 32);
  tOwned<cIPCtlrManagerHolderBase> holder;
  {
    cSyscallLocker lock;
    holder.reset(new cIPCtlrManagerHolderBase(cIPCtlrManagerHolderBase::OBJECT_NAME, *files.mStorage, configuration,
                                              ZMX_32_BRINDEL));
  }
  const cVeltroSceneHeaderGetter* getter = holder->GetSceneHeaderGetter();
  ASSERT_NE(getter, nullptr);
  EXPECT_STREQ(getter->GetName(), "IP Controller Scene Header Getter");
  // The find is answered while the builder still has links to make: no request until a
  // tick finds it idle.
  Drain();
  EXPECT_TRUE(getter->IsFillWaiting());
  EXPECT_TRUE(Requests().empty());
  RunBuilder();
  RouterTick();
  Drain();
  for (int n = 0; n < G::HEADERS && !getter->IsFilled(); ++n) {
    const std::vector<UWORD> requests = Requests();
    ASSERT_EQ(requests.size(), size_t(n + 1));
    ASSERT_EQ(requests.back(), n);
    Post(MakeMessage(LOCAL_CONNECTION_ID, getter->GetHandle(), mManager.GetHandle(), M_REPLY_OK,
                     HeaderBytes(Name(requests.back()))));
    Drain();
  }
  EXPECT_TRUE(getter->IsFilled());
  EXPECT_STREQ(getter->GetSceneHeader(250)->name, "Scene 250");
  holder.reset();
}

}  // namespace
