// Registry router: handles, names, finds, queueing, ticks and the queue dump.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "MessagePool.h"
#include "Support/FakeNetwork.h"
#include "Support/TestRouter.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"

namespace {

// Owning the objects by pointer lets a test destroy one in mid-run. A reset slot stays in the
// vector as null, so in a test that starts with an empty registry, index i keeps standing for
// handle i + 1.
typedef std::vector<std::unique_ptr<cRecordingObject>> tObjects;

// Gives each index its own name, for example "Obj 7", so that no registration here fails as a
// duplicate.
std::string Name(int i) { return "Obj " + std::to_string(i); }

class RouterTest : public cRouterFixture {};

// ---------------------------------------------------------------------------
// Handles

TEST_F(RouterTest, GivesOutAtMost14999HandlesThenRefusesWithBothTraces) {
  // Holds each object until the test ends. An object destroyed inside the loop would return its
  // handle and the limit would not be reached.
  tObjects objects;
  for (int i = 1; i <= 14999; ++i) {
    objects.emplace_back(new cRecordingObject(Name(i).c_str()));
    // Fresh handles come out in rising order from 1; 0 is the address of the router itself.
    ASSERT_EQ(objects.back()->GetHandle(), VX_NET_DATA_SCALE(i));
  }
  cTraceCapture capture;
  cRecordingObject refused("One too many");
  // The object is still constructed when the registry is full. It carries INVALID_HANDLE and its
  // name is not entered in the index, which the next check confirms.
  EXPECT_EQ(refused.GetHandle(), INVALID_HANDLE);
  EXPECT_EQ(gRegistryRouter->GetHandle("One too many"), INVALID_HANDLE);
  EXPECT_TRUE(capture.Contains("Not enough handles available! *mSlotsHead = 15000"));
  EXPECT_TRUE(capture.Contains("Registry is full - Handle = -1"));
}

// Free handles form a first-in, first-out ring, so a released handle goes behind those not yet
// given out. One entry of the ring must stay free: there are 15000 handles, but at most 14999 can
// be out at a time.
TEST_F(RouterTest, ReleasedHandleIsReusedOnlyAfterEveryHandleFreeBeforeIt) {
  tObjects objects;
  for (int i = 1; i <= 10; ++i) objects.emplace_back(new cRecordingObject(Name(i).c_str()));
  objects[6].reset();  // handle 7
  objects[2].reset();  // handle 3

  std::vector<VX_NET_DATA_SCALE> given;
  // The loop has no end condition of its own. It leaves at the first refusal, and the size check
  // below stops it if a refusal does not come.
  for (int i = 11;; ++i) {
    // A new capture for each object ties the trace to this very registration.
    cTraceCapture capture;
    objects.emplace_back(new cRecordingObject(Name(i).c_str()));
    if (objects.back()->GetHandle() == INVALID_HANDLE) {
      EXPECT_TRUE(capture.Contains("Registry is full"));
      break;
    }
    given.push_back(objects.back()->GetHandle());
    ASSERT_LT(given.size(), 15000u);
  }
  // 11..15000, then 7 (released first); 3 would need one more free entry in the ring.
  ASSERT_EQ(given.size(), 14991u);
  // Handles 11 to 15000 are 14990 values at indexes 0 to 14989, so the last entry, index 14990, is
  // the reused 7. With the 8 objects still alive from the start, 14991 more make 14999 in use.
  for (VX_NET_DATA_SCALE h = 11; h <= 15000; ++h) ASSERT_EQ(given[h - 11], h);
  EXPECT_EQ(given.back(), 7u);
}

// A release with nothing taken must leave the ring untouched. If 5 were put back anyway, the
// bookkeeping of free entries would no longer match the handles in use.
TEST_F(RouterTest, ReleasingWithNoHandleOutIsRefused) {
  cTraceCapture capture;
  gRegistryRouter->ReleaseHandle(5);
  EXPECT_TRUE(capture.Contains("There are no used handles to release!"));
  // The first handle is still 1, so the refused release did not move the ring.
  EXPECT_EQ(gRegistryRouter->TakeHandle(), 1u);
}

// ---------------------------------------------------------------------------
// Names

TEST_F(RouterTest, NameLengthLimitIs63Characters) {
  const std::string name63(63, 'n');
  // A different letter is used so that the refusal can come from the length alone and not from a
  // clash with the first name.
  const std::string name64(64, 'm');
  cTraceCapture capture;
  cRecordingObject accepted(name63.c_str());
  cRecordingObject refused(name64.c_str());
  EXPECT_NE(accepted.GetHandle(), INVALID_HANDLE);
  EXPECT_STREQ(accepted.GetName(), name63.c_str());
  EXPECT_EQ(gRegistryRouter->GetHandle(name63.c_str()), accepted.GetHandle());
  // A name that is too long leaves the object unregistered; it is not cut to fit. The trace gives
  // the full 64-character name.
  EXPECT_EQ(refused.GetHandle(), INVALID_HANDLE);
  EXPECT_TRUE(capture.Contains("ObjectName length too long: 64"));
  EXPECT_TRUE(capture.Contains("Name: \"" + name64 + "\""));
}

TEST_F(RouterTest, DuplicateNameIsRefusedAndFirstObjectKeepsIt) {
  cRecordingObject requester("Requester");
  // Held by pointer because the test destroys this object before the others, to free its name.
  std::unique_ptr<cRecordingObject> first(new cRecordingObject("Dup"));
  cTraceCapture capture;
  cRecordingObject second("Dup");
  EXPECT_EQ(second.GetHandle(), INVALID_HANDLE);
  EXPECT_TRUE(capture.Contains("Net object name is not unique, Dup"));
  EXPECT_EQ(gRegistryRouter->GetHandle("Dup"), first->GetHandle());

  // Destination 0 addresses the router. The lookup by message must agree with the direct GetHandle
  // call above, so both ways of finding a name are checked after the refused duplicate.
  Post(MakeMessage(0, 0, requester.GetHandle(), M_REG_FIND_OBJECT, Terminated("Dup")));
  Drain();
  ASSERT_EQ(requester.ReceivedCount(), 1u);
  // The recorder keeps raw bytes. Wrapping them in a message again lets its accessor read the
  // four-byte handle at offset 0.
  cVIDurMessage reply = MakeMessage(0, 0, 0, 0, requester.Received()[0].mPayload);
  EXPECT_EQ(reply.GetDataBufferULONG(0), first->GetHandle());

  // Once the first object is gone the name is free again.
  first.reset();
  EXPECT_EQ(gRegistryRouter->GetHandle("Dup"), INVALID_HANDLE);
  // The refused second object is still alive here and does not block the name, since it was never
  // entered under it.
  cRecordingObject third("Dup");
  EXPECT_NE(third.GetHandle(), INVALID_HANDLE);
  EXPECT_EQ(gRegistryRouter->GetHandle("Dup"), third.GetHandle());
}

TEST_F(RouterTest, ObjectNamesByHandle) {
  cRecordingObject object("Named");
  EXPECT_STREQ(gRegistryRouter->GetObjectName(object.GetHandle()), "Named");
  EXPECT_EQ(gRegistryRouter->GetObject(object.GetHandle()), &object);
  cTraceCapture capture;
  // 15001 is one above the highest handle and 0 is below the first one an object can hold. Both
  // give a null name and a trace, so callers must check the result before using it as a string.
  EXPECT_EQ(gRegistryRouter->GetObjectName(15001), nullptr);
  EXPECT_EQ(gRegistryRouter->GetObjectName(0), nullptr);
  EXPECT_TRUE(capture.Contains("Invalid Handle 15001"));
  EXPECT_TRUE(capture.Contains("Invalid Handle 0"));
}

// The hash of "abc" goes 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354. A signed char
// would turn the byte 0xFF into -1 and give another result than 255.
TEST(NameIndexTest, HashIsTimes31PlusByteModulo2To32) {
  struct {
    const char* name;
    ULONG hash;
  } cases[] = {
      {"", 0},
      {"a", 97},
      {"abc", 96354},
      {"\xff", 255},  // bytes are unsigned
      {"Mixer Zone 1", 0},
  };
  // The last case: computed in 64 bits and cut to 32.
  unsigned long long h = 0;
  // Cutting to 32 bits at each step gives the same result as cutting once at the end, and it keeps
  // the 64-bit value from overflowing.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>("Mixer Zone 1"); *c; ++c)
    h = (h * 31 + *c) & 0xFFFFFFFFull;
  // Replaces the 0 that holds the place of this case in the table.
  cases[4].hash = ULONG(h);
  for (const auto& c : cases) EXPECT_EQ(cNetObjectHashMap::HashFunction(c.name), c.hash) << c.name;
}

// Growth is triggered by an entry count above 7 * buckets. 800 buckets hold 5600 entries, and
// entry 5601 grows the table to 2 * 800 + 1 = 1601. Those hold 11207, and entry 11208 grows it to
// 3203.
TEST(NameIndexTest, GrowsTo2nPlus1BucketsWhenEntriesExceedSevenPerBucket) {
  cNetObjectHashMap map;
  std::vector<std::string> keys;
  keys.reserve(11300);
  for (int i = 0; i < 11300; ++i) keys.push_back("Parametric EQ, Input Channel " + std::to_string(i));
  struct {
    ULONG entries;
    ULONG buckets;
  } steps[] = {{5600, 800}, {5601, 1601}, {11207, 1601}, {11208, 3203}};
  ULONG inserted = 0;
  // The count carries over between steps, so each pair of steps looks at the same map just before
  // and just after it grows.
  for (const auto& step : steps) {
    while (inserted < step.entries) {
      // The object pointers are plain numbers from 1 up that no one may dereference. They let the
      // check below tell which entry was found, and starting at 1 avoids a null pointer.
      map.Insert(keys[inserted].c_str(), reinterpret_cast<cNetObject*>(uintptr_t(inserted + 1)));
      ++inserted;
    }
    EXPECT_EQ(map.BucketCount(), step.buckets) << step.entries;
  }
  // Looks up all keys after two growths, which shows that rehashing lost no entry and mixed up no
  // values.
  for (ULONG i = 0; i < inserted; ++i) {
    cNetObjectHashMap::sEntry* entry = map.Find(keys[i].c_str());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->mObject, reinterpret_cast<cNetObject*>(uintptr_t(i + 1)));
  }
  EXPECT_TRUE(map.Remove(keys[17].c_str()));
  // Removing an absent key reports false and must not lower the count, which is why the count ends
  // just one below the number inserted.
  EXPECT_FALSE(map.Remove(keys[17].c_str()));
  EXPECT_EQ(map.Find(keys[17].c_str()), nullptr);
  EXPECT_EQ(map.EntryCount(), inserted - 1);
}

// ---------------------------------------------------------------------------
// Finding

TEST_F(RouterTest, LocalFindAnswersHandleOrEmptyFail) {
  cRecordingObject requester("Requester");
  cRecordingObject target("Target");
  struct {
    std::vector<UBYTE> payload;
    VX_NET_DATA_SCALE method;
  } cases[] = {
      {Terminated("Target"), M_REPLY_OK},
      {Terminated("Nobody"), M_REPLY_FAIL},
      {Terminated(""), M_REPLY_FAIL},
      {{'T', 'a', 'r'}, M_REPLY_FAIL},  // no NUL: nothing is read past the payload
      {{}, M_REPLY_FAIL},
  };
  // Draining after each post handles the requests one by one, so reply i belongs to case i.
  for (const auto& c : cases) {
    Post(MakeMessage(0, 0, requester.GetHandle(), M_REG_FIND_OBJECT, c.payload));
    Drain();
  }
  std::vector<sRecordedMessage> replies = requester.Received();
  ASSERT_EQ(replies.size(), 5u);
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].mMethod, cases[i].method) << i;
    // Replies come from handle 0, the router, and connection 0 marks them as local.
    EXPECT_EQ(replies[i].mSource, 0u);
    EXPECT_EQ(replies[i].mDestination, requester.GetHandle());
    EXPECT_EQ(replies[i].mConnectionId, 0);
  }
  // A local reply carries the handle as four bytes, highest first. The requester holds 1 and the
  // target 2, so the payload is 0, 0, 0, 2; the cast to one byte works because the handle is below
  // 256.
  EXPECT_EQ(replies[0].mPayload, (std::vector<UBYTE>{0, 0, 0, UBYTE(target.GetHandle())}));
  for (size_t i = 1; i < replies.size(); ++i) EXPECT_TRUE(replies[i].mPayload.empty()) << i;
}

TEST_F(RouterTest, FindFromConnectionAnswersHandleWidthByConnectionVersion) {
  cFakeNetwork network;
  // The flag picks the handle width of the connection: the replies below have two bytes on
  // connection 3 and four on connection 4.
  network.AddConnection(3, false);
  network.AddConnection(4, true);
  std::vector<std::unique_ptr<cRecordingObject>> filler;
  // The 299 fillers take handles 1 to 299. Handle 300 has two different non-zero bytes, so a wrong
  // byte order or a lost high byte would show.
  for (int i = 0; i < 299; ++i) filler.emplace_back(new cRecordingObject(Name(i).c_str()));
  cRecordingObject target("Target");  // handle 300 = 0x012C
  ASSERT_EQ(target.GetHandle(), 300u);

  Post(MakeMessage(3, 0, 77, M_REG_FIND_OBJECT, Terminated("Target")));
  // The source 0x12345 does not fit in 16 bits. It has to come back whole as the destination of
  // the reply.
  Post(MakeMessage(4, 0, 0x12345, M_REG_FIND_OBJECT, Terminated("Target")));
  Post(MakeMessage(4, 0, 78, M_REG_FIND_OBJECT, Terminated("Nobody")));
  Drain();
  // A request that came in on a connection is answered on the same connection, so all three
  // replies go to the network and none to a local object.
  ASSERT_EQ(network.mSent.size(), 3u);
  const sRecordedMessage& v1 = network.mSent[0];
  EXPECT_EQ(v1.mConnectionId, 3);
  EXPECT_EQ(v1.mDestination, 77u);
  EXPECT_EQ(v1.mSource, 0u);
  EXPECT_EQ(v1.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(v1.mPayload, (std::vector<UBYTE>{0x01, 0x2C}));
  const sRecordedMessage& v2 = network.mSent[1];
  EXPECT_EQ(v2.mConnectionId, 4);
  EXPECT_EQ(v2.mDestination, 0x12345u);
  EXPECT_EQ(v2.mPayload, (std::vector<UBYTE>{0, 0, 0x01, 0x2C}));
  EXPECT_EQ(network.mSent[2].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_TRUE(network.mSent[2].mPayload.empty());
}

TEST_F(RouterTest, HostPathIsForwardedWithTheObjectNameOrFailsLocally) {
  cRecordingObject requester("Requester");
  {
    // The fake network lives only inside this block, so that the last request below runs without
    // one.
    cFakeNetwork network;
    network.AddConnection(5, true, "unitB");
    // The path is split at the first slash: "unitB" selects the connection, and the rest,
    // "Mixer/Zone 1", is the object name and may hold more slashes.
    Post(MakeMessage(0, 0, requester.GetHandle(), M_REG_FIND_OBJECT, Terminated("unitB/Mixer/Zone 1")));
    Post(MakeMessage(0, 0, requester.GetHandle(), M_REG_FIND_OBJECT, Terminated("nohost/Mixer")));
    Drain();
    ASSERT_EQ(network.mSent.size(), 1u);
    const sRecordedMessage& forwarded = network.mSent[0];
    EXPECT_EQ(forwarded.mConnectionId, 5);
    EXPECT_EQ(forwarded.mDestination, 0u);
    // The requester stays the source, so the remote side can address its reply straight to it.
    EXPECT_EQ(forwarded.mSource, requester.GetHandle());
    EXPECT_EQ(forwarded.mMethod, VX_NET_DATA_SCALE(M_REG_FIND_OBJECT));
    EXPECT_EQ(forwarded.mPayload, Terminated("Mixer/Zone 1"));
  }
  // Without any connection layer a host path cannot be reached either.
  Post(MakeMessage(0, 0, requester.GetHandle(), M_REG_FIND_OBJECT, Terminated("unitB/Mixer")));
  Drain();
  std::vector<sRecordedMessage> replies = requester.Received();
  // The two replies belong to the unknown host and to the request without a network. The forwarded
  // request has no local answer; that is left to the remote host.
  ASSERT_EQ(replies.size(), 2u);
  for (const sRecordedMessage& r : replies) {
    EXPECT_EQ(r.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
    EXPECT_TRUE(r.mPayload.empty());
  }
}

// ---------------------------------------------------------------------------
// Queueing and delivery

TEST_F(RouterTest, DestinationAbove15000IsRefusedWithThreeDiagnostics) {
  cRecordingObject source("Sender");
  cTraceCapture capture;
  // The handle is checked when the message is posted, so a bad destination never takes up room in
  // the queue.
  Post(MakeMessage(0, 15001, source.GetHandle(), 300));
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 0u);
  EXPECT_TRUE(capture.Contains("Message->mDestination = 15001, Invalid Handle, Max: 15000"));
  EXPECT_TRUE(capture.Contains("Message->mConnectionId = 0, Message->mSource = " +
                               std::to_string(source.GetHandle())));
  EXPECT_TRUE(capture.Contains("If Local source, Object was \"Sender\""));

  // 15000 is a valid handle: queued, and dropped silently when nobody holds it.
  capture.Clear();
  // The front insertion must accept the same highest handle, 15000, as valid.
  gRegistryRouter->PrependLocalMessage(MakeMessage(0, 15000, source.GetHandle(), 300));
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 1u);
  Drain();
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 0u);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(RouterTest, PrependPutsMessageAheadOfEverythingQueued) {
  cRecordingObject target("Target");
  for (VX_NET_DATA_SCALE method : {301u, 302u, 303u}) Post(MakeMessage(0, target.GetHandle(), 0, method));
  gRegistryRouter->PrependLocalMessage(MakeMessage(0, target.GetHandle(), 0, 300));
  Drain();
  std::vector<sRecordedMessage> got = target.Received();
  ASSERT_EQ(got.size(), 4u);
  // Method 300 was posted last but arrives first, and 301 to 303 keep their order behind it.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].mMethod, 300 + i);
}

TEST_F(RouterTest, QueueKeepsOrderAcrossGrowthAndFrontInsertions) {
  cRecordingObject target("Target");
  // Enough to grow the pointer ring several times, with front insertions in between.
  std::vector<VX_NET_DATA_SCALE> expected;
  for (VX_NET_DATA_SCALE i = 0; i < 1000; ++i) {
    // True for 0, 97, and so on up to 970, which makes 11 front insertions and 1011 messages in
    // all. Each one goes ahead of the earlier ones, so 10970 is delivered first and 10000 last of
    // them.
    if (i % 97 == 0) {
      gRegistryRouter->PrependLocalMessage(MakeMessage(0, target.GetHandle(), 0, 10000 + i));
      expected.insert(expected.begin(), 10000 + i);
    }
    // Methods from 20000 mark messages added at the back and those from 10000 the front ones, so a
    // failure shows which kind was misplaced.
    Post(MakeMessage(0, target.GetHandle(), 0, 20000 + i, {UBYTE(i)}));
    expected.push_back(20000 + i);
  }
  // Nothing is delivered until Drain, so the ring has to hold all messages at once, and its growth
  // must keep them in order even when the front has moved.
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), expected.size());
  Drain();
  std::vector<sRecordedMessage> got = target.Received();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].mMethod, expected[i]) << i;
}

TEST_F(RouterTest, SendingOneMessageTwiceQueuesTwoIndependentCopies) {
  cRecordingObject target("Target");
  cVIDurMessage message = MakeMessage(0, target.GetHandle(), 0, 4096, {1, 2});
  SyscallSendMessage(message);
  // Writes 9 at index 0. The first queued copy must still read 1, 2, so sending may not leave the
  // queue sharing the sender's buffer.
  message.SetDataBufferUBYTE(9, 0);
  SyscallSendMessage(message);
  message.SetLength(0);  // the caller may reuse its message at once
  Drain();
  std::vector<sRecordedMessage> got = target.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].mPayload, (std::vector<UBYTE>{1, 2}));
  EXPECT_EQ(got[1].mPayload, (std::vector<UBYTE>{9, 2}));
}

TEST_F(RouterTest, InterceptorTakesMessagesBeforeQueueAndNetwork) {
  struct cTakeMethod300 : cSyscallSendMessageCallback {
    bool SendMessageHandler(cVIDurMessage& m) override {
      ++mSeen;
      // True means the interceptor has taken the message, and it is then neither queued nor sent.
      // False lets it go its normal way.
      return m.mMethod == 300;
    }
    int mSeen = 0;
  } interceptor;
  cFakeNetwork network;
  network.AddConnection(3, true);
  cRecordingObject target("Target");
  SetSyscallSendMessageCallback(&interceptor);

  cVIDurMessage local300 = MakeMessage(0, target.GetHandle(), 0, 300);
  cVIDurMessage local301 = MakeMessage(0, target.GetHandle(), 0, 301);
  cVIDurMessage remote300 = MakeMessage(3, 40, 0, 300);
  cVIDurMessage remote301 = MakeMessage(3, 40, 0, 301);
  // All four pass through the interceptor before it matters whether they are local or remote. Of
  // the two let through, 301 for the target goes into the queue and 301 for connection 3 to the
  // network.
  for (cVIDurMessage* m : {&local300, &local301, &remote300, &remote301}) SyscallSendMessage(*m);
  EXPECT_EQ(interceptor.mSeen, 4);
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 1u);
  ASSERT_EQ(network.mSent.size(), 1u);
  EXPECT_EQ(network.mSent[0].mMethod, 301u);

  // Datagram sends do not consult it.
  SyscallSendDatagramMessage(local300);
  // The count stays at 4 although the method is 300, and the message reaches the queue as the
  // second one.
  EXPECT_EQ(interceptor.mSeen, 4);
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 2u);

  // The interceptor is a local variable, so the pointer to it must be cleared before the test
  // returns.
  SetSyscallSendMessageCallback(nullptr);
  SyscallSendMessage(local300);
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 3u);
  Drain();
  std::vector<sRecordedMessage> got = target.Received();
  ASSERT_EQ(got.size(), 3u);
  // The 301 let through comes first, then the datagram 300, then the 300 sent with no interceptor
  // set.
  EXPECT_EQ(got[0].mMethod, 301u);
  EXPECT_EQ(got[1].mMethod, 300u);
  EXPECT_EQ(got[2].mMethod, 300u);
}

TEST_F(RouterTest, UnknownRouterMethodIsReported) {
  cTraceCapture capture;
  // 0x12C is 300, a method the router does not handle itself. The trace prints method, source and
  // connection in hexadecimal.
  Post(MakeMessage(2, 0, 0x55, 0x12C));
  Drain();
  EXPECT_TRUE(capture.Contains(
      "Reg EntrypointMessage unknown method 0x12C, Message->mSource = 0x55, Message->mConnectionId = 0x2"));
}

TEST_F(RouterTest, EndedConnectionIsToldToEveryObjectInHandleOrder) {
  std::vector<std::string> log;
  std::unique_ptr<cRecordingObject> a(new cRecordingObject("A", 0, false, false, &log));
  cRecordingObject b("B", 0, false, false, &log);
  // Destroyed before the connection ends, so A must get no call. C is created afterwards and still
  // takes a later handle than B, because A's handle goes to the back of the free ring.
  a.reset();
  cRecordingObject c("C", 0, false, false, &log);
  {
    // The call is made directly and not through the queue, so the test takes the system lock
    // itself.
    cSyscallLocker lock;
    gRegistryRouter->ConnectionTerminated(3, true);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"ended B 3 lost", "ended C 3 lost"}));
}

// ---------------------------------------------------------------------------
// Pools full

class cRefusingRouter : public cRegistryRouter {
public:
  // Switches the refusal on and off, so the objects can register normally before the pools appear
  // full.
  bool mRefuse = false;

protected:
  cVIDurMessage* GetPooledMessage(VX_NET_DATA_SCALE length) override {
    // A null result stands for full pools. Overriding this one step reaches the failure path
    // without using up real memory.
    return mRefuse ? nullptr : cRegistryRouter::GetPooledMessage(length);
  }
};

TEST(RouterPoolsTest, PoolsFullIsReportedOncePerRouterAndMessageDropped) {
  // These tests build their own router, as the fixture would install a plain one without the
  // switch.
  cRefusingRouter* router = new cRefusingRouter;
  gRegistryRouter = router;
  {
    // The objects live in an inner block so that they are destroyed, and give back their handles,
    // while the router still exists.
    cRecordingObject source("Source");
    cRecordingObject destination("Destination");
    router->mRefuse = true;
    cTraceCapture capture;
    // Three posts fail but one report is expected: a full pool under load would otherwise flood
    // the trace. The messages themselves are dropped, not kept for later.
    for (int i = 0; i < 3; ++i) router->PostLocalMessage(MakeMessage(0, destination.GetHandle(), source.GetHandle(), 4097, {1, 2}));
    EXPECT_EQ(router->GetNumberOfMessagesInBuffer(), 0u);
    char expected[128];
    // The first line prints the handles in decimal and the two lines about source and destination
    // print them in hexadecimal, so the expected texts use different formats.
    snprintf(expected, sizeof(expected), "Message Pools Full, Length: 2,  CID:0, S:%u, D:%u, M:4097",
             source.GetHandle(), destination.GetHandle());
    EXPECT_EQ(capture.Count(expected), 1);
    EXPECT_EQ(capture.Count("Message Pools Full"), 1);
    snprintf(expected, sizeof(expected), "Possible Local Source = 0x%X :- \"Source\"", source.GetHandle());
    EXPECT_EQ(capture.Count(expected), 1);
    snprintf(expected, sizeof(expected), "Possible Local Destination = 0x%X :- \"Destination\"",
             destination.GetHandle());
    EXPECT_EQ(capture.Count(expected), 1);
    router->mRefuse = false;
    // After a refusal the router takes messages again at once; the earlier failure leaves nothing
    // behind that blocks posting.
    router->PostLocalMessage(MakeMessage(0, destination.GetHandle(), source.GetHandle(), 4097, {1, 2}));
    EXPECT_EQ(router->GetNumberOfMessagesInBuffer(), 1u);
    router->SyscallPoll();
    EXPECT_EQ(destination.ReceivedCount(), 1u);
  }
  // The global pointer is cleared first, so that it does not point at a deleted router.
  gRegistryRouter = nullptr;
  delete router;
}

TEST(RouterPoolsTest, PoolsFullReportIncludesSystemBuilderFigures) {
  cRefusingRouter* router = new cRefusingRouter;
  gRegistryRouter = router;
  {
    cSyscallLocker lock;
    SetSystemBuilder(new cSystemBuilder("VIDur System Builder", 0, 5,
                                        cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST,
                                        nullptr));
  }
  router->mRefuse = true;
  {
    cTraceCapture capture;
    router->PostLocalMessage(MakeMessage(0, 1, 0, 300));
    // The builder has had no links to make, so its figures are all 0 and the line about being busy
    // must be absent.
    EXPECT_TRUE(capture.Contains("SysBuild LinkPerformance:-  Requested: 0   Made: 0   Queued: 0"));
    EXPECT_FALSE(capture.Contains("SysBuild is busy"));
  }
  router->mRefuse = false;
  // With a system builder installed, the test ends through the common shutdown and not by deleting
  // the router itself.
  UninitialiseSyscall();
}

TEST_F(RouterTest, MemoryBeyondTheSteadySizeIsGivenBackAfterTheLoad) {
  cRecordingObject target("Target");
  // Both figures are taken after the target has registered, and they are the steady sizes that
  // memory must return to.
  const ULONG smallBefore = gRegistryRouter->Pool().SmallPool().GetCreatedCount();
  const ULONG queueBefore = gRegistryRouter->GetQueueCapacity();
  // A burst larger than the initial stock and queue.
  for (int i = 0; i < 30000; ++i) gRegistryRouter->PostLocalMessage(MakeMessage(0, target.GetHandle(), 0, 4096, {1}));
  // Payloads of 300 bytes come from the medium pool and those of 1 byte from the small one, so
  // both pools have to grow and shrink.
  for (int i = 0; i < 1500; ++i)
    gRegistryRouter->PostLocalMessage(MakeMessage(0, target.GetHandle(), 0, 4096, std::vector<UBYTE>(300, 2)));
  EXPECT_GT(gRegistryRouter->Pool().SmallPool().GetCreatedCount(), smallBefore);
  EXPECT_GT(gRegistryRouter->GetQueueCapacity(), queueBefore);
  // One poll delivers the whole burst of 30000 + 1500 messages.
  gRegistryRouter->SyscallPoll();
  EXPECT_EQ(target.ReceivedCount(), 31500u);
  // Kept while the load lasts; given back in chunks once it is over.
  EXPECT_GT(gRegistryRouter->Pool().SmallPool().GetCreatedCount(), smallBefore);
  // Starts at 1 to count the last call, the one that returns false. Two or more calls therefore
  // mean that at least one chunk was given back with work still left.
  int calls = 1;
  while (gRegistryRouter->GiveBackMemory()) ++calls;
  EXPECT_GE(calls, 2);
  EXPECT_EQ(gRegistryRouter->Pool().SmallPool().GetCreatedCount(), smallBefore);
  EXPECT_EQ(gRegistryRouter->Pool().MediumPool().GetCreatedCount(), cVIDurMessagePool::MEDIUM_INITIAL);
  EXPECT_EQ(gRegistryRouter->GetQueueCapacity(), queueBefore);
  // Still usable at its steady size.
  gRegistryRouter->PostLocalMessage(MakeMessage(0, target.GetHandle(), 0, 4096, {3}));
  gRegistryRouter->SyscallPoll();
  EXPECT_EQ(target.ReceivedCount(), 31501u);
}

TEST_F(RouterTest, ConnectionAccountsCountQueuedMessagesUntilDelivered) {
  cRecordingObject target("Target");
  // The quota is a mark and not a hard limit: an account that holds exactly this many messages is
  // not over it, and one more is still accepted but puts it over.
  const ULONG quota = cRegistryRouter::ACCOUNT_QUOTA_MESSAGES;
  for (ULONG i = 0; i < quota; ++i)
    EXPECT_TRUE(gRegistryRouter->PostConnectionMessage(MakeMessage(3, target.GetHandle(), 9, 4096, {1}), 3));
  EXPECT_FALSE(gRegistryRouter->IsAccountOverQuota(3));
  EXPECT_TRUE(gRegistryRouter->PostConnectionMessage(MakeMessage(3, target.GetHandle(), 9, 4096, {1}), 3));
  EXPECT_TRUE(gRegistryRouter->IsAccountOverQuota(3));
  EXPECT_FALSE(gRegistryRouter->IsAccountOverQuota(4));
  // Local posts are not accounted; byte totals follow the payloads.
  gRegistryRouter->PostLocalMessage(MakeMessage(0, target.GetHandle(), 0, 4096, {1}));
  EXPECT_EQ(gRegistryRouter->GetAccountQueuedMessages(3), quota + 1);
  // Each connection message has a payload of one byte, so the byte total equals the message count.
  // The local message adds to neither.
  EXPECT_EQ(gRegistryRouter->GetRemoteQueuedMessages(), quota + 1);
  EXPECT_EQ(gRegistryRouter->GetRemoteQueuedBytes(), quota + 1);
  // Paused while over; the flag clears once delivery drained the account.
  EXPECT_TRUE(gRegistryRouter->PauseAccount(3));
  gRegistryRouter->SyscallPoll();
  EXPECT_EQ(gRegistryRouter->GetAccountQueuedMessages(3), 0u);
  EXPECT_EQ(gRegistryRouter->GetRemoteQueuedBytes(), 0u);
  EXPECT_FALSE(gRegistryRouter->PauseAccount(3));
  // Account 0 stands for local traffic, which is not accounted and so cannot be paused.
  EXPECT_FALSE(gRegistryRouter->PauseAccount(0));
  // Made up of quota + 1 messages from the connection and one local message.
  EXPECT_EQ(target.ReceivedCount(), size_t(quota + 2));
}

TEST(RouterRemoteShareTest, ConnectionPosterWaitsForRoomAndGivesUpOnlyWhenDeliveryStops) {
  cRegistryRouter* router = new cRegistryRouter;
  gRegistryRouter = router;
  {
    cRecordingObject target("Target");
    // Each payload is 1 << 20 bytes, or 1 MiB, so 16 of them fill a share of 16 MiB.
    cVIDurMessage large = MakeMessage(2, target.GetHandle(), 9, 4096, std::vector<UBYTE>(1 << 20, 7));
    // The connections' share of bytes holds 16 such messages.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(router->PostConnectionMessage(large, 2));
    // Written by the poster thread and read here while that thread may still run, so it has to be
    // atomic.
    std::atomic<bool> posted{false};
    // Posts on the account of connection 5, although connection 2 filled the share. The byte limit
    // covers all connections together.
    std::thread poster([&] { posted = router->PostConnectionMessage(large, 5); });
    // Gives the thread time to reach its wait. If posting did not block, the flag would be true by
    // now.
    QThread::msleep(200);
    EXPECT_FALSE(posted.load());
    // Delivery makes room: the waiting poster goes on.
    router->SyscallPoll();
    // The poll has to come before the join, since the thread cannot finish until delivery has made
    // room.
    poster.join();
    EXPECT_TRUE(posted.load());
    // Delivers the 17th message if it was queued after the first poll had already finished.
    router->SyscallPoll();
    EXPECT_EQ(target.ReceivedCount(), 17u);
    // With delivery stopped, a waiting poster drops its message with a trace.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(router->PostConnectionMessage(large, 2));
    cTraceCapture capture;
    std::thread stopped([&] { posted = router->PostConnectionMessage(large, 5); });
    QThread::msleep(100);
    // Nothing will free any room from here on, so the waiting thread must wake and give up;
    // otherwise the join below would hang.
    router->SetSyscallPollCanRun(false);
    stopped.join();
    // The flag was still true from the first poster, so false shows that the second one did return
    // and reported its failure.
    EXPECT_FALSE(posted.load());
    // The trace names connection 2, the one stored in the message, and not account 5 under which
    // it was posted.
    EXPECT_TRUE(capture.Contains("Message from connection 2 dropped"));
  }
  gRegistryRouter = nullptr;
  delete router;
}

// ---------------------------------------------------------------------------
// Ticks and tocks

TEST_F(RouterTest, TockFollowsTheMessagesSentDuringTheTick) {
  std::vector<std::string> log;
  sObjectHooks hooks;
  // The hook sends a message to its own object during the tick. It is queued, so it arrives after
  // the tick walk and not inside it.
  hooks.mOnTick = [](cRecordingObject& self) {
    cVIDurMessage m = MakeMessage(0, self.GetHandle(), self.GetHandle(), 300);
    SyscallSendMessage(m);
  };
  // The two flags ask for ticks and tocks separately: First gets both, Second ticks alone and
  // Third tocks alone.
  cRecordingObject first("First", 0, true, true, &log, &hooks);
  cRecordingObject second("Second", 0, true, false, &log);
  cRecordingObject third("Third", 0, false, true, &log);
  Post(MakeMessage(0, 0, INVALID_HANDLE, M_REG_TICK));
  Drain();
  // The message lies between the ticks and the tocks, so by the time of its tock an object has
  // handled what was sent during the tick.
  EXPECT_EQ(log, (std::vector<std::string>{"tick First", "tick Second", "msg First 300", "tock First",
                                           "tock Third"}));
}

TEST_F(RouterTest, ObjectsMayUnregisterDuringTickAndTockWalks) {
  std::vector<std::string> log;
  // Raw pointers, because an object here deletes itself in its own callback. Whoever deletes one
  // must also take it out of the map, or the cleanup at the end would delete it twice.
  std::map<std::string, cRecordingObject*> objects;
  sObjectHooks hooks;
  std::unique_ptr<cRecordingObject> late;
  hooks.mOnTick = [&](cRecordingObject& self) {
    if (self.mLabel != "B") return;
    // B removes a later object, creates a new one and deletes itself.
    delete objects["C"];
    objects.erase("C");
    // E is created in the middle of the walk and asks for ticks, but it gets none for the tick in
    // progress.
    late.reset(new cRecordingObject("E", 0, true, true, &log));
    objects.erase("B");
    // This must be the last step of the hook, as self does not exist after it.
    delete &self;
  };
  hooks.mOnTock = [&](cRecordingObject& self) {
    if (self.mLabel != "D") return;
    // D removes an earlier object and a later one.
    delete objects["A"];
    objects.erase("A");
    // Removes E before the walk gets to it, so E never logs a tock. A was called before D and has
    // already logged its own.
    late.reset();
  };
  for (const char* name : {"A", "B", "C", "D"}) objects[name] = new cRecordingObject(name, 0, true, true, &log, &hooks);

  Post(MakeMessage(0, 0, INVALID_HANDLE, M_REG_TICK));
  Drain();
  // C was deleted before its turn and D is still reached, so the walk survives losing both the
  // current object and the next one.
  EXPECT_EQ(log, (std::vector<std::string>{"tick A", "tick B", "tick D", "tock A", "tock D"}));

  log.clear();
  // D still uses these hooks. If the tock hook stayed, D would destroy F before F had its tock.
  hooks.mOnTick = nullptr;
  hooks.mOnTock = nullptr;
  late.reset(new cRecordingObject("F", 0, true, true, &log));
  Post(MakeMessage(0, 0, INVALID_HANDLE, M_REG_TICK));
  Drain();
  EXPECT_EQ(log, (std::vector<std::string>{"tick D", "tick F", "tock D", "tock F"}));
  late.reset();
  // D alone is left in the map by now.
  for (auto& o : objects) delete o.second;
}

// ---------------------------------------------------------------------------
// Queue dump

class MesspoolsTest : public RouterTest {
protected:
  void SetUp() override {
    // The router is set up first and taken down last, so the change of directory lies inside its
    // lifetime.
    RouterTest::SetUp();
    mOldDir = QDir::currentPath();
    ASSERT_TRUE(mDir.isValid());
    // The router writes Messpools.txt to the current directory, so each test gets its own empty
    // one and leaves no file behind.
    ASSERT_TRUE(QDir::setCurrent(mDir.path()));
  }
  void TearDown() override {
    // Goes back before mDir is destroyed, as the process should not stand in a directory that is
    // being deleted.
    QDir::setCurrent(mOldDir);
    RouterTest::TearDown();
  }
  QByteArray ReadDump() {
    QFile file(mDir.filePath("Messpools.txt"));
    // A missing file reads as empty, so the checks on its content fail without a separate error
    // path.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
  }
  QString mOldDir;
  QTemporaryDir mDir;
};

TEST_F(MesspoolsTest, LocalRequestDumpsTheQueue) {
  cRecordingObject target("Target");
  Post(MakeMessage(0, target.GetHandle(), 0, 4097, {1, 2}));
  Post(MakeMessage(2, target.GetHandle(), 9, 300));
  Post(MakeMessage(0, 0, INVALID_HANDLE, M_REG_TICK));
  Post(MakeMessage(0, 14000, target.GetHandle(), 100));
  // Delivered first, so it dumps the four messages behind it.
  gRegistryRouter->PrependLocalMessage(MakeMessage(0, 0, target.GetHandle(), M_TEST_PRINT_MESS_POOLS));
  Drain();
  const QByteArray dump = ReadDump();
  EXPECT_TRUE(dump.startsWith("-------------------Messpools Printout: "));
  // The adjusted number is the distance from the base of the method's range: 4097 - 4096 = 1 and
  // 300 - 256 = 44, while 100 lies below both and stays as it is.
  const char* lines[] = {
      "Message - Connection ID: 0   RawMethod: 4097  Adjusted: 1  PARAMETER_BASE method   Length: 2   "
      "Source: \"Registry\"   Destination: \"Target\"\n",
      "Message - Connection ID: 2   RawMethod: 300  Adjusted: 44  NON_PARAMETER_BASE method   Length: 0   "
      "Source: \"Remote Object - Handle 9\"   Destination: \"Target\"\n",
      "Message - Connection ID: 0   RawMethod: 1  Adjusted: 1  Is: M_REG_TICK   Length: 0   "
      "Source: \"INVALID_HANDLE\"   Destination: \"Registry\"\n",
      "Message - Connection ID: 0   RawMethod: 100  Adjusted: 100  unspecified base method   Length: 0   "
      "Source: \"Target\"   Destination: \"NULL Object - Handle 14000\"\n",
  };
  int previous = -1;
  for (const char* line : lines) {
    int at = dump.indexOf(line);
    // A missing line gives -1, which is not greater than the previous position, so this one check
    // covers both presence and order.
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
  EXPECT_EQ(dump.count("Message - "), 4);
  EXPECT_TRUE(dump.contains("----------------------------------End: "));
  EXPECT_TRUE(dump.endsWith("\n"));
}

TEST_F(MesspoolsTest, RequestFromAConnectionWritesNoFile) {
  cTraceCapture capture;
  // Source 40 on connection 2 is remote. Writing the file is left to local requests, so this one
  // ends in a trace.
  Post(MakeMessage(2, 0, 40, M_TEST_PRINT_MESS_POOLS));
  Drain();
  EXPECT_FALSE(QFile::exists(mDir.filePath("Messpools.txt")));
  EXPECT_TRUE(capture.Contains("M_TEST_PRINT_MESS_POOLS from connection 2 dropped"));
}

TEST_F(MesspoolsTest, FileIsNotAppendedOnceAtItsSizeLimit) {
  cRecordingObject target("Target");
  {
    QFile file(mDir.filePath("Messpools.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Leaves 200 bytes below the limit. A line for one message is over 100 characters long, so 50
    // queued messages cannot fit.
    file.write(QByteArray(int(cRegistryRouter::MESSPOOLS_MAX_FILE_SIZE) - 200, 'x'));
  }
  for (int i = 0; i < 50; ++i) Post(MakeMessage(0, target.GetHandle(), 0, 300));
  cTraceCapture capture;
  // Just below the limit a dump starts but stops at the limit.
  gRegistryRouter->PrependLocalMessage(MakeMessage(0, 0, 0, M_TEST_PRINT_MESS_POOLS));
  Drain();
  const qint64 size = QFileInfo(mDir.filePath("Messpools.txt")).size();
  EXPECT_GE(size, cRegistryRouter::MESSPOOLS_MAX_FILE_SIZE);
  // The size may pass the limit a little, because the dump still closes with its end line after it
  // has been cut short.
  EXPECT_LT(size, cRegistryRouter::MESSPOOLS_MAX_FILE_SIZE + 1024);
  EXPECT_TRUE(capture.Contains("printout cut short"));
  EXPECT_TRUE(ReadDump().endsWith("\n"));
  EXPECT_TRUE(ReadDump().contains("----------------------------------End: "));

  // At the limit nothing more is written.
  capture.Clear();
  // The queue was emptied by the drain above, so this gives the second request something to print;
  // the unchanged size is then due to the limit.
  Post(MakeMessage(0, target.GetHandle(), 0, 300));
  gRegistryRouter->PrependLocalMessage(MakeMessage(0, 0, 0, M_TEST_PRINT_MESS_POOLS));
  Drain();
  EXPECT_EQ(QFileInfo(mDir.filePath("Messpools.txt")).size(), size);
  EXPECT_TRUE(capture.Contains("Messpools.txt has reached its size limit"));
}

}  // namespace
