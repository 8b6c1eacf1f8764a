// Seek object and its handle cache.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BuilderTestSupport.h"
#include "SeekObject.h"
#include "TraceCapture.h"

namespace {

// Sends seeks through the router's queue and checks what the seeker reports, what it caches and
// how long the answer behind each result was. A test calls SeekObject or FindLocalSeekRemote, runs
// Drain to deliver the queued messages, then reads mFound and mAnswerLengths, which the overrides
// in cTestSeeker fill. The remote hosts are played by mUnits, whose mSent shows whether a path
// went over the network. A seeker handles one seek at a time, so a test has to drain one before it
// starts the next.
const UWORD NOT_FOUND_CONNECTION = 0xFFFF;
const VX_NET_DATA_SCALE NOT_FOUND_HANDLE = 0xFFFFFFFF;
const VX_NET_DATA_SCALE TEST_METHOD = 300;

class cTestSeeker : public cSeekObject {
public:
  struct sFound {
    std::string mPath;
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mHandle;
  };

  cTestSeeker(const char* name, UWORD cacheSize, std::vector<std::string>* log = nullptr)
      : cSeekObject(name, 0, false, cacheSize), mLog(log) {}
  // Unregisters under the syscall lock while the derived part still exists. Left to a base
  // destructor, a message could arrive after mFound and mAnswerLengths are gone.
  ~cTestSeeker() override {
    cSyscallLocker lock;
    Unregister();
  }

  void EntrypointMessage(cVIDurMessage& message) override {
    // Marker messages stop here and never reach the base class. They only leave their place in the
    // log, so a test can compare their order with that of "found".
    if (message.mMethod == TEST_METHOD) {
      if (mLog) mLog->push_back("message");
      return;
    }
    // The length is noted before the base class handles the answer, because it shows where the
    // answer came from: 2 or 4 bytes from a router, 3 or 5 from the cache.
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) mAnswerLengths.push_back(message.GetLength());
    cSeekObject::EntrypointMessage(message);
  }

  // Runs for failed seeks too, then with connection 0xFFFF and handle 0xFFFFFFFF, so a test sees
  // one entry in mFound per finished seek, found or not.
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override {
    if (mLog) mLog->push_back("found");
    mFound.push_back({path, connectionId, handle});
  }

  // Counts matching slots instead of stopping at the first, so a path cached twice shows up as 2.
  // Without a cache the loop does not run and the result is 0.
  int CacheEntriesFor(const std::string& path) const {
    int n = 0;
    const cObjectHandleCache* cache = GetCache();
    for (UWORD i = 0; cache && i < cache->GetCount(); ++i)
      if (cache->GetItem(i).mValid && path == cache->GetItem(i).mPath) ++n;
    return n;
  }
  int ValidCacheEntries() const {
    int n = 0;
    const cObjectHandleCache* cache = GetCache();
    for (UWORD i = 0; cache && i < cache->GetCount(); ++i)
      if (cache->GetItem(i).mValid) ++n;
    return n;
  }

  std::vector<sFound> mFound;
  std::vector<VX_NET_DATA_SCALE> mAnswerLengths;

private:
  std::vector<std::string>* mLog;
};

TEST(ObjectHandleCacheTest, RingOverwritesOldestAndClearsByConnection) {
  cObjectHandleCache cache(5);
  // Six entries go into five slots: Path5 wraps round to slot 0 and replaces Path0, the oldest.
  // The index doubles as connection id, and handles run from 100 to 105.
  for (UWORD i = 0; i < 6; ++i) cache.AddObjectToCache(("Path" + std::to_string(i)).c_str(), i, 100 + i);

  UWORD connection = 0;
  VX_NET_DATA_SCALE handle = 0;
  EXPECT_FALSE(cache.TryCacheFind("Path0", connection, handle));
  EXPECT_STREQ(cache.GetItem(0).mPath, "Path5");
  for (UWORD i = 1; i < 6; ++i) {
    ASSERT_TRUE(cache.TryCacheFind(("Path" + std::to_string(i)).c_str(), connection, handle)) << i;
    EXPECT_EQ(connection, i);
    EXPECT_EQ(handle, 100u + i);
  }

  // Path3 is the one entry on connection 3, so its neighbours Path2 and Path4 must survive.
  cache.ClearObjectCache(3);
  EXPECT_FALSE(cache.TryCacheFind("Path3", connection, handle));
  EXPECT_TRUE(cache.TryCacheFind("Path2", connection, handle));
  EXPECT_TRUE(cache.TryCacheFind("Path4", connection, handle));

  // 0xFFFF is no single connection here: it empties the whole cache.
  cache.ClearObjectCache(0xFFFF);
  for (UWORD i = 0; i < 6; ++i)
    EXPECT_FALSE(cache.TryCacheFind(("Path" + std::to_string(i)).c_str(), connection, handle)) << i;
}

class SeekObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The router has to exist before mTarget, which registers with it under the name that the
    // seeks look for.
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mTarget.reset(new cProbeObject("Target", 0));
    // The two units differ in protocol version: unitA is V1 with a handle that fits two bytes,
    // unitB is V2 with one that needs more than 16 bits.
    mUnits.Add(3, "unitA", false).mObjects["Far"] = 0x0123;
    mUnits.Add(4, "unitB", true).mObjects["Far"] = 0x00012345;
  }
  void TearDown() override {
    // The object goes first, while there is still a router to leave.
    mTarget.reset();
    UninitialiseSyscall();
  }

  cFakeUnits mUnits;
  std::unique_ptr<cProbeObject> mTarget;
};

TEST_F(SeekObjectTest, CachedPathIsAnsweredThroughTheQueueAndNotCachedAgain) {
  struct sCase {
    const char* mPath;
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mRouterAnswerLength;
    // One byte longer than the router's answer for the same path, 5 against 4 or 3 against 2. The
    // extra byte marks an answer as one that must not be cached again.
    VX_NET_DATA_SCALE mCachedAnswerLength;
    size_t mNetworkFinds;
  };
  const sCase cases[] = {
      {"Target", 0, 4, 5, 0},
      {"unitA/Far", 3, 2, 3, 1},  // V1 connection
      {"unitB/Far", 4, 4, 5, 1},  // V2 connection
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mPath);
    // The units outlive one case, so old sends would be counted in this one's network finds.
    mUnits.mSent.clear();
    cTestSeeker seeker("Seeker", 5);
    const VX_NET_DATA_SCALE expected =
        c.mConnectionId == 0 ? mTarget->GetHandle() : mUnits.mConnections[c.mConnectionId].mObjects["Far"];

    // Round 0 is answered by a router and round 1 from the cache. Both answers pass through the
    // queue, so the seek is still pending until Drain even on a cache hit.
    for (int round = 0; round < 2; ++round) {
      seeker.SeekObject(c.mPath);
      EXPECT_TRUE(seeker.IsSeekPending());
      Drain();
      EXPECT_FALSE(seeker.IsSeekPending());
    }

    ASSERT_EQ(seeker.mFound.size(), 2u);
    for (const auto& found : seeker.mFound) {
      EXPECT_EQ(found.mPath, c.mPath);
      EXPECT_EQ(found.mConnectionId, c.mConnectionId);
      EXPECT_EQ(found.mHandle, expected);
    }
    EXPECT_EQ(seeker.mAnswerLengths, (std::vector<VX_NET_DATA_SCALE>{c.mRouterAnswerLength, c.mCachedAnswerLength}));
    EXPECT_EQ(seeker.CacheEntriesFor(c.mPath), 1);
    // Two seeks cause one network find for a remote path and none for the local one.
    EXPECT_EQ(mUnits.SentWithMethod(M_REG_FIND_OBJECT).size(), c.mNetworkFinds);
  }
}

TEST_F(SeekObjectTest, SecondSeekWhilePendingIsIgnored) {
  cTestSeeker seeker("Seeker", 5);
  seeker.SeekObject("Target");
  // This path would need a network find, so the empty mSent below proves that the call did nothing
  // at all.
  seeker.SeekObject("unitB/Far");
  EXPECT_STREQ(seeker.GetSoughtPath(), "Target");
  Drain();

  ASSERT_EQ(seeker.mFound.size(), 1u);
  EXPECT_EQ(seeker.mFound[0].mPath, "Target");
  EXPECT_EQ(seeker.mFound[0].mHandle, mTarget->GetHandle());
  EXPECT_TRUE(mUnits.mSent.empty());
}

TEST_F(SeekObjectTest, ClosingAConnectionDropsExactlyItsCacheEntries) {
  cTestSeeker seeker("Seeker", 5);
  for (const char* path : {"unitA/Far", "unitB/Far", "Target"}) {
    seeker.SeekObject(path);
    Drain();
  }
  ASSERT_EQ(mUnits.SentWithMethod(M_REG_FIND_OBJECT).size(), 2u);

  {
    // The router is called directly here, not through the queue, so the test takes the lock
    // itself.
    cSyscallLocker lock;
    gRegistryRouter->ConnectionTerminated(3, false);
  }
  EXPECT_EQ(seeker.CacheEntriesFor("unitA/Far"), 0);
  EXPECT_EQ(seeker.CacheEntriesFor("unitB/Far"), 1);
  EXPECT_EQ(seeker.CacheEntriesFor("Target"), 1);

  // The reopened connection gets the same id: the path goes to its router again.
  seeker.mAnswerLengths.clear();
  for (const char* path : {"unitA/Far", "unitB/Far", "Target"}) {
    seeker.SeekObject(path);
    Drain();
  }
  EXPECT_EQ(mUnits.SentWithMethod(M_REG_FIND_OBJECT).size(), 3u);
  // 2 bytes come from unitA's V1 router, which is asked again. The two answers of 5 bytes come
  // from the entries that stayed in the cache.
  EXPECT_EQ(seeker.mAnswerLengths, (std::vector<VX_NET_DATA_SCALE>{2, 5, 5}));
  EXPECT_EQ(seeker.mFound.back().mHandle, mTarget->GetHandle());
}

TEST_F(SeekObjectTest, FindLocalSeekRemoteAnswersAheadOfQueuedMessages) {
  std::vector<std::string> log;
  // With a cache size of 0, the 5-byte answer checked below cannot come from a cache entry. It is
  // the form that FindLocalSeekRemote gives its own local answer.
  cTestSeeker seeker("Seeker", 0, &log);
  const cVIDurMessage queued = MakeMessage(0, seeker.GetHandle(), 0, TEST_METHOD);

  Post(queued);
  Post(queued);
  // Called after two posts, yet "found" is logged first: the local answer goes to the head of the
  // queue.
  seeker.FindLocalSeekRemote("Target");
  Drain();
  EXPECT_EQ(log, (std::vector<std::string>{"found", "message", "message"}));
  ASSERT_EQ(seeker.mFound.size(), 1u);
  EXPECT_EQ(seeker.mFound[0].mConnectionId, 0);
  EXPECT_EQ(seeker.mFound[0].mHandle, mTarget->GetHandle());
  EXPECT_EQ(seeker.mAnswerLengths, std::vector<VX_NET_DATA_SCALE>{5});

  // A plain seek waits its turn.
  log.clear();
  Post(queued);
  seeker.SeekObject("Target");
  Drain();
  EXPECT_EQ(log, (std::vector<std::string>{"message", "found"}));

  // Unknown local names and host paths go to the router.
  seeker.FindLocalSeekRemote("Missing");
  Drain();
  seeker.FindLocalSeekRemote("unitB/Far");
  Drain();
  // Entries 0 and 1 are the two seeks for Target, 2 is "Missing" and 3 is "unitB/Far".
  ASSERT_EQ(seeker.mFound.size(), 4u);
  EXPECT_EQ(seeker.mFound[2].mHandle, NOT_FOUND_HANDLE);
  EXPECT_EQ(seeker.mFound[2].mConnectionId, NOT_FOUND_CONNECTION);
  EXPECT_EQ(seeker.mFound[3].mConnectionId, 4);
  EXPECT_EQ(seeker.mFound[3].mHandle, 0x00012345u);
}

// Answers are read by their length, whatever the connection's version.
TEST_F(SeekObjectTest, AnswerIsDecodedByPayloadLength) {
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    size_t mLength;
    UWORD mConnectionId;
    UWORD mExpectedConnection;
    VX_NET_DATA_SCALE mExpectedHandle;
    int mCached;
  };
  // Lengths 2 and 4 are plain handles and are cached. Lengths 3 and 5 carry one more byte, which
  // is left out of the handle, and are not cached: 12 34 56 still gives 0x1234. Other lengths
  // count as not found, and a failure reply is not decoded even when it holds four bytes.
  const sCase cases[] = {
      {M_REPLY_OK, 0, 0, NOT_FOUND_CONNECTION, NOT_FOUND_HANDLE, 0},
      {M_REPLY_OK, 1, 0, NOT_FOUND_CONNECTION, NOT_FOUND_HANDLE, 0},
      {M_REPLY_OK, 2, 0, 0, 0x1234, 1},
      {M_REPLY_OK, 3, 0, 0, 0x1234, 0},
      {M_REPLY_OK, 4, 0, 0, 0x12345678, 1},
      {M_REPLY_OK, 5, 0, 0, 0x12345678, 0},
      {M_REPLY_OK, 6, 0, NOT_FOUND_CONNECTION, NOT_FOUND_HANDLE, 0},
      {M_REPLY_OK, 2, 4, 4, 0x1234, 1},      // 2 bytes on a V2 connection
      {M_REPLY_OK, 4, 3, 3, 0x12345678, 1},  // 4 bytes on a V1 connection
      {M_REPLY_OK, 1, 3, NOT_FOUND_CONNECTION, NOT_FOUND_HANDLE, 0},
      {M_REPLY_FAIL, 0, 0, NOT_FOUND_CONNECTION, NOT_FOUND_HANDLE, 0},
      {M_REPLY_FAIL, 4, 4, NOT_FOUND_CONNECTION, NOT_FOUND_HANDLE, 0},
  };
  const std::vector<UBYTE> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  for (const sCase& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.mMethod) + ", length " + std::to_string(c.mLength) + ", connection " +
                 std::to_string(c.mConnectionId));
    cTestSeeker seeker("Seeker", 5);
    seeker.SeekObject("Unknown");
    // The answer overtakes the find, whose own answer then finds nothing pending.
    gRegistryRouter->PrependLocalMessage(MakeMessage(c.mConnectionId, seeker.GetHandle(), 0, c.mMethod,
                                                      std::vector<UBYTE>(bytes.begin(), bytes.begin() + c.mLength)));
    Drain();
    ASSERT_EQ(seeker.mFound.size(), 1u);
    EXPECT_EQ(seeker.mFound[0].mPath, "Unknown");
    EXPECT_EQ(seeker.mFound[0].mConnectionId, c.mExpectedConnection);
    EXPECT_EQ(seeker.mFound[0].mHandle, c.mExpectedHandle);
    EXPECT_EQ(seeker.CacheEntriesFor("Unknown"), c.mCached);
  }
}

TEST_F(SeekObjectTest, AnswersWithoutAPendingFindAreIgnored) {
  cTestSeeker seeker("Seeker", 5);
  // A well-formed answer with handle 7. Only the missing pending seek keeps it from being reported
  // and cached.
  Post(MakeMessage(0, seeker.GetHandle(), 0, M_REPLY_OK, BigEndian(7, 4)));
  Post(MakeMessage(0, seeker.GetHandle(), 0, M_REPLY_FAIL));
  Drain();
  EXPECT_TRUE(seeker.mFound.empty());
  EXPECT_EQ(seeker.ValidCacheEntries(), 0);
}

TEST_F(SeekObjectTest, OverlongPathIsNotFound) {
  cTraceCapture traces;
  cTestSeeker seeker("Seeker", 5);
  const std::string path(200, 'x');
  seeker.SeekObject(path.c_str());
  Drain();
  ASSERT_EQ(seeker.mFound.size(), 1u);
  // The report carries the first 127 of the 200 characters, while the trace gives the full length.
  EXPECT_EQ(seeker.mFound[0].mPath, std::string(127, 'x'));
  EXPECT_EQ(seeker.mFound[0].mHandle, NOT_FOUND_HANDLE);
  EXPECT_TRUE(traces.Contains("Seek path too long: 200"));
}

}  // namespace
