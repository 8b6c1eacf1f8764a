// "VIDur System Builder": parameter links made by path.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BuilderTestSupport.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"

namespace {

// Queues parameter links by path on a cSystemBuilder and checks the finds, the add and remove
// requests and the traces that follow. The builder takes one link at a time from the head of its
// queue: it finds the source, then the destination, and sends a request to the source object,
// which from then on passes its value changes to the destination. Probe objects are the local
// ends, and mUnits plays the remote hosts and records what is sent to them. Tests call Start
// before Make, because objects need the router, and move messages with Drain, RouterTick or a real
// syscall thread.
typedef cConnectionTerminatedBehaviourDelegate::eConnectionTerminatedBehaviour eBehaviour;
const eBehaviour DROP = cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST;
const eBehaviour ABORT = cConnectionTerminatedBehaviourDelegate::ABORT_ALL_LINKS;

// Takes parameter indexes, not method numbers: index 1 becomes PARAMETER_BASE + 1, which the
// traces below show as 4097. The flags for removal, sync and datagram keep their defaults until a
// test sets them.
sParameterLinkingCommand Link(const char* source, VX_NET_DATA_SCALE sourceIndex, const char* destination,
                              VX_NET_DATA_SCALE destinationIndex) {
  sParameterLinkingCommand command;
  command.SetSourcePath(source);
  command.SetDestinationPath(destination);
  command.mSourceParameter = PARAMETER_BASE + sourceIndex;
  command.mDestinationParameter = PARAMETER_BASE + destinationIndex;
  return command;
}

// Gives the same answer each time and keeps the arguments of each call, so a test can check that
// the builder asked, and how often.
class cFixedDelegate : public cConnectionTerminatedBehaviourDelegate {
public:
  explicit cFixedDelegate(eConnectionTerminatedBehaviour answer) : mAnswer(answer) {}
  eConnectionTerminatedBehaviour GetBehaviour(UWORD connectionId, bool lostComms) override {
    mAsked.push_back({connectionId, lostComms});
    return mAnswer;
  }
  eConnectionTerminatedBehaviour mAnswer;
  std::vector<std::pair<UWORD, bool>> mAsked;
};

class SystemBuilderTest : public ::testing::Test {
protected:
  void TearDown() override { Stop(); }

  void Start(eBehaviour behaviour = DROP, bool createBuilder = true) { InitialiseSyscall(behaviour, createBuilder); }
  // Objects go before the router they are registered with. The check for a router lets a test call
  // this at the end of each loop pass and TearDown call it again. Clearing the units gives the
  // next pass a fresh set of connections.
  void Stop() {
    mObjects.clear();
    if (gRegistryRouter) UninitialiseSyscall();
    mUnits.mConnections.clear();
    mUnits.mSent.clear();
  }
  cProbeObject* Make(const char* name, VX_NET_DATA_SCALE parameters = 3) {
    // The fixture owns the object; the pointer returned is valid until Stop.
    mObjects.emplace_back(new cProbeObject(name, parameters));
    return mObjects.back().get();
  }
  // Builds the expected payload: the receiver's connection, handle and method, then the source's
  // method and two flag bytes. With 4-byte fields that is 2 + 3 * 4 + 2 = 16 bytes, with the
  // 2-byte fields of V1 it is 10.
  static std::vector<UBYTE> AddRequest(UWORD connection, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod, bool datagram, bool sync, bool v2 = true) {
    int width = v2 ? 4 : 2;
    return Concat({BigEndian(connection, 2),
                   BigEndian(handle, width),
                   BigEndian(method, width),
                   BigEndian(sourceMethod, width),
                   {UBYTE(datagram)},
                   {UBYTE(sync)}});
  }

  cFakeUnits mUnits;
  std::vector<std::unique_ptr<cProbeObject>> mObjects;
};

TEST_F(SystemBuilderTest, LinksAreMadeInQueueOrderWhileBusyAndCarryValues) {
  Start();
  cProbeObject* a = Make("A");
  cProbeObject* b = Make("B");
  cProbeObject* c = Make("C");
  cProbeObject* d = Make("D");
  cProbeObject* e = Make("E");
  cProbeObject* f = Make("F");
  // The request travels through the queue, so when it reaches A the builder has already turned to
  // the next link. Behind E there is no next link, which is why the last flag is false.
  std::vector<std::pair<std::string, bool>> adds;  // receiver, builder busy when it arrived
  for (cProbeObject* o : {a, b, c, d, e, f})
    o->mOnMessage = [&adds](cProbeObject& self, cVIDurMessage& m) {
      if (m.mMethod == M_OBJECT_ADD_TO_INFORM_LIST) adds.push_back({self.mLabel, gSystemBuilder->IsBusy()});
    };

  EXPECT_FALSE(gSystemBuilder->IsBusy());
  gSystemBuilder->AddLinkCommandToList(Link("A", 0, "B", 1), false);
  EXPECT_TRUE(gSystemBuilder->IsBusy());
  gSystemBuilder->AddLinkCommandToList(Link("C", 0, "D", 1), false);
  gSystemBuilder->AddLinkCommandToList(Link("E", 0, "F", 1), false);
  EXPECT_EQ(gSystemBuilder->GetRequestedCount(), 3u);
  // The link in progress still counts as queued: all three are in the queue and none is made yet.
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 3u);
  EXPECT_EQ(gSystemBuilder->GetMadeCount(), 0u);
  EXPECT_STREQ(gSystemBuilder->GetHead().mSourcePath, "A");
  Drain();

  // The third link's request is delivered after the builder went idle.
  EXPECT_EQ(adds, (std::vector<std::pair<std::string, bool>>{{"A", true}, {"C", true}, {"E", false}}));
  EXPECT_FALSE(gSystemBuilder->IsBusy());
  EXPECT_EQ(gSystemBuilder->GetMadeCount(), 3u);
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  // With the queue empty, the head reads as a command with an empty path.
  EXPECT_STREQ(gSystemBuilder->GetHead().mSourcePath, "");
  ASSERT_EQ(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).size(), 1u);
  EXPECT_EQ(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST)[0].mPayload,
            AddRequest(0, b->GetHandle(), PARAMETER_BASE + 1, PARAMETER_BASE + 0, false, false));

  a->SetValue(0, 1234);
  e->SetValue(0, 9);
  Drain();
  ASSERT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 1).size(), 1u);
  EXPECT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 1)[0].mSource, a->GetHandle());
  EXPECT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 1)[0].mPayload, BigEndian(1234, 2));
  ASSERT_EQ(f->ReceivedWithMethod(PARAMETER_BASE + 1).size(), 1u);
  EXPECT_EQ(f->ReceivedWithMethod(PARAMETER_BASE + 1)[0].mPayload, BigEndian(9, 2));
  // C was linked to D but its value was not changed, so D must have received nothing.
  EXPECT_TRUE(d->ReceivedWithMethod(PARAMETER_BASE + 1).empty());
}

TEST_F(SystemBuilderTest, BidirectionalLinkSyncsOnlyTheFirstDirection) {
  Start();
  cProbeObject* a = Make("A");
  cProbeObject* b = Make("B");
  // Written straight into the array, so no change is sent out. The two different values show later
  // which side was synced.
  a->mValues[1] = 77;
  b->mValues[2] = 88;
  sParameterLinkingCommand command = Link("A", 1, "B", 2);
  command.mSync = true;
  // The second argument asks for both directions, which gives two requests with the roles swapped.
  // Only the first carries the sync flag: with sync on both, A's 77 and B's 88 would cross.
  gSystemBuilder->AddLinkCommandToList(command, true);
  Drain();

  ASSERT_EQ(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).size(), 1u);
  ASSERT_EQ(b->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).size(), 1u);
  EXPECT_EQ(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST)[0].mPayload,
            AddRequest(0, b->GetHandle(), PARAMETER_BASE + 2, PARAMETER_BASE + 1, false, true));
  EXPECT_EQ(b->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST)[0].mPayload,
            AddRequest(0, a->GetHandle(), PARAMETER_BASE + 1, PARAMETER_BASE + 2, false, false));

  // Sync: the source sends its current value to the new subscriber, and only the source.
  ASSERT_EQ(a->mSyncs.size(), 1u);
  EXPECT_EQ(a->mSyncs[0].mHandle, b->GetHandle());
  EXPECT_EQ(a->mSyncs[0].mMethod, PARAMETER_BASE + 2u);
  EXPECT_TRUE(b->mSyncs.empty());
  ASSERT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 2).size(), 1u);
  EXPECT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 2)[0].mPayload, BigEndian(77, 2));
  EXPECT_TRUE(a->ReceivedWithMethod(PARAMETER_BASE + 1).empty());

  a->SetValue(1, 5);
  b->SetValue(2, 6);
  Drain();
  EXPECT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 2).back().mPayload, BigEndian(5, 2));
  ASSERT_EQ(a->ReceivedWithMethod(PARAMETER_BASE + 1).size(), 1u);
  EXPECT_EQ(a->ReceivedWithMethod(PARAMETER_BASE + 1)[0].mPayload, BigEndian(6, 2));

  // Removing the same link undoes both directions.
  command.mRemove = true;
  gSystemBuilder->AddLinkCommandToList(command, true);
  Drain();
  EXPECT_EQ(a->GetNumberOfInformListItems(PARAMETER_BASE + 1), 0u);
  EXPECT_EQ(b->GetNumberOfInformListItems(PARAMETER_BASE + 2), 0u);
  // A link in both directions counts once, and its removal counts as one more.
  EXPECT_EQ(gSystemBuilder->GetMadeCount(), 2u);
  a->SetValue(1, 1);
  Drain();
  // Still the synced 77 and the later 5; the value set after the removal did not arrive.
  EXPECT_EQ(b->ReceivedWithMethod(PARAMETER_BASE + 2).size(), 2u);
}

TEST_F(SystemBuilderTest, MissingObjectDropsTheLinkAndTheNextOneIsMade) {
  struct sCase {
    const char* mName;
    const char* mSource;
    const char* mDestination;
    bool mRemove;
    bool mCallback;
    // Null where no report is expected: a removal whose object is missing passes in silence, and a
    // callback takes the place of the report.
    const char* mCantFind;  // path in the report, or none
  };
  const sCase cases[] = {
      {"missing source", "Nope", "B", false, false, "Nope"},
      {"missing destination", "A", "Nope", false, false, "Nope"},
      {"unreachable host", "ghost/A", "B", false, false, "ghost/A"},
      {"one-byte answer", "odd/A", "B", false, false, "odd/A"},
      {"missing removal", "Nope", "B", true, false, nullptr},
      {"with callback", "Nope", "B", false, true, nullptr},
  };
  Start();
  cProbeObject* a = Make("A");
  Make("B");
  cFakeUnits::sConnection& odd = mUnits.Add(5, "odd", true);
  // This unit answers a find with the single byte 0x01. That length holds no handle, so the
  // builder must treat it like an object that was not found.
  odd.mRawAnswer = true;
  odd.mAnswerBytes = {0x01};
  cTraceCapture traces;
  int context = 0;

  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    traces.Clear();
    // A lives through all the cases and keeps its earlier messages, so the counts are compared
    // with those at the start of the case.
    const size_t addsBefore = a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).size();
    const ULONG madeBefore = gSystemBuilder->GetMadeCount();
    std::vector<sParameterLinkingCommand> called;

    sParameterLinkingCommand bad = Link(c.mSource, 0, c.mDestination, 1);
    bad.mRemove = c.mRemove;
    // Sync and datagram are switched on so that the report has to show both as True.
    bad.mSync = true;
    bad.mDataGram = true;
    if (c.mCallback) {
      bad.mContext = &context;
      bad.mNotFoundCallback = [&called](const sParameterLinkingCommand& command) { called.push_back(command); };
    }
    gSystemBuilder->AddLinkCommandToList(bad, false);
    // A good link behind the bad one shows that the queue moves on. It alone accounts for the one
    // extra request that A gets.
    gSystemBuilder->AddLinkCommandToList(Link("A", 0, "B", 0), false);
    Drain();

    EXPECT_EQ(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).size(), addsBefore + 1);
    // Counts both links: a dropped link raises the made count just like a completed one.
    EXPECT_EQ(gSystemBuilder->GetMadeCount(), madeBefore + 2);
    EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
    EXPECT_FALSE(gSystemBuilder->IsBusy());
    if (c.mCantFind) {
      EXPECT_EQ(traces.Count("Can't find"), 1);
      EXPECT_EQ(traces.Count(std::string("Can't find = \"") + c.mCantFind + "\""), 1);
      EXPECT_EQ(traces.Count(std::string("mSourcePath = \"") + c.mSource + "\", mDestinationPath = \"" +
                             c.mDestination + "\""),
                1);
      EXPECT_EQ(traces.Count("SourceParam: 4096,  DestParam: 4097,  Remove: False,  Sync: True,  Bidirect: False,  "
                             "DataGram: True,"),
                1);
    } else {
      EXPECT_EQ(traces.Count("Can't find"), 0);
      EXPECT_EQ(traces.Count("mSourcePath"), 0);
    }
    ASSERT_EQ(called.size(), c.mCallback ? 1u : 0u);
    if (c.mCallback) {
      // The callback gets the command with its context pointer, by which a caller can tell its
      // links apart.
      EXPECT_EQ(called[0].mContext, &context);
      EXPECT_STREQ(called[0].mSourcePath, c.mSource);
    }
  }
}

TEST_F(SystemBuilderTest, EndedConnectionDropsLinksByBehaviour) {
  struct sCase {
    const char* mName;
    eBehaviour mConfigured;
    bool mDelegate;
    // Only matters where mDelegate is true. In the two delegate cases it differs from the
    // configured behaviour, so the outcome shows which of them decides.
    eBehaviour mDelegateAnswer;
    bool mDropsAll;
  };
  const sCase cases[] = {
      {"drop links of the host", DROP, false, DROP, false},
      {"abort all links", ABORT, false, ABORT, true},
      {"delegate answers abort", DROP, true, ABORT, true},
      {"delegate answers drop", ABORT, true, DROP, false},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Started without the usual builder, since this test makes its own with the behaviour of the
    // case.
    Start(DROP, false);
    cProbeObject* a = Make("A");
    Make("B");
    // A silent unit leaves finds unanswered, so the builder is still busy with the first link when
    // the connection ends.
    mUnits.Add(3, "unitA", true, /*silent*/ true);
    // Declared before the builder, which gets its address, so it is destroyed after it.
    cFixedDelegate delegate(c.mDelegateAnswer);
    tOwned<cSystemBuilder> builder(
        new cSystemBuilder("Test Builder", 0, 5, c.mConfigured, c.mDelegate ? &delegate : nullptr));
    int callbacks = 0;
    auto count = [&callbacks](const sParameterLinkingCommand&) { ++callbacks; };
    // The second link names the host as its destination and has no callback: it is
    // dropped without a report.
    sParameterLinkingCommand first = Link("unitA/X", 0, "B", 0);
    sParameterLinkingCommand third = Link("A", 1, "B", 1);
    first.mNotFoundCallback = count;
    third.mNotFoundCallback = count;
    builder->AddLinkCommandToList(first, false);
    builder->AddLinkCommandToList(Link("A", 0, "unitA/Y", 0), false);
    builder->AddLinkCommandToList(third, false);
    Drain();
    // One find for three links: the other two have to wait for the first.
    ASSERT_EQ(mUnits.SentWithMethod(M_REG_FIND_OBJECT).size(), 1u);
    ASSERT_TRUE(builder->IsBusy());

    cTraceCapture traces;
    // The second argument arrives at the delegate as lostComms, as the recorded pair {3, true}
    // shows.
    mUnits.End(3, true);
    Drain();

    EXPECT_FALSE(builder->IsBusy());
    EXPECT_EQ(builder->GetQueuedCount(), 0u);
    EXPECT_STREQ(builder->GetHead().mSourcePath, "");
    EXPECT_EQ(traces.Count("Can't find"), 0);
    if (c.mDropsAll) {
      // Aborting drops the links without calling their callbacks, and the third link is lost too,
      // though both its ends are local.
      EXPECT_EQ(callbacks, 0);
      EXPECT_TRUE(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).empty());
    } else {
      // Both head links naming the host are dropped; the third is made.
      EXPECT_EQ(callbacks, 1);
      ASSERT_EQ(a->ReceivedWithMethod(M_OBJECT_ADD_TO_INFORM_LIST).size(), 1u);
      EXPECT_EQ(a->GetNumberOfInformListItems(PARAMETER_BASE + 1), 1u);
      // Two dropped links and one completed link make three.
      EXPECT_EQ(builder->GetMadeCount(), 3u);
    }
    if (c.mDelegate) {
      EXPECT_EQ(delegate.mAsked, (std::vector<std::pair<UWORD, bool>>{{3, true}}));
    }
    {
      // The builder has to leave under the lock before Stop takes the router away, and the next
      // pass starts a new router.
      cSyscallLocker lock;
      builder.reset();
    }
    Stop();
  }
}

TEST_F(SystemBuilderTest, RequestFormFollowsTheSourceConnectionVersion) {
  struct sCase {
    bool mV2;
    bool mRemove;
    size_t mLength;
  };
  // An add takes 2 + 3 * 2 + 2 = 10 bytes on V1 and 2 + 3 * 4 + 2 = 16 on V2. A removal lacks the
  // two flag bytes, which leaves 8 and 14.
  const sCase cases[] = {{false, false, 10}, {true, false, 16}, {false, true, 8}, {true, true, 14}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::string(c.mV2 ? "V2" : "V1") + (c.mRemove ? " remove" : " add"));
    Start();
    cProbeObject* b = Make("B");
    const VX_NET_DATA_SCALE remote = c.mV2 ? 0x00012345 : 0x0123;
    mUnits.Add(3, "unitA", c.mV2).mObjects["Src"] = remote;
    sParameterLinkingCommand command = Link("unitA/Src", 1, "B", 2);
    command.mSync = true;
    command.mDataGram = true;
    command.mRemove = c.mRemove;
    gSystemBuilder->AddLinkCommandToList(command, false);
    Drain();

    std::vector<sRecordedMessage> sent =
        mUnits.SentWithMethod(c.mRemove ? M_OBJECT_REMOVE_FROM_INFORM_LIST : M_OBJECT_ADD_TO_INFORM_LIST);
    ASSERT_EQ(sent.size(), 1u);
    // The request goes to the source's unit over connection 3, with the builder as its sender.
    EXPECT_EQ(sent[0].mConnectionId, 3);
    EXPECT_EQ(sent[0].mDestination, remote);
    EXPECT_EQ(sent[0].mSource, gSystemBuilder->GetHandle());
    ASSERT_EQ(sent[0].mPayload.size(), c.mLength);
    std::vector<UBYTE> expected =
        AddRequest(0, b->GetHandle(), PARAMETER_BASE + 2, PARAMETER_BASE + 1, true, true, c.mV2);
    // Datagram and sync are the last two bytes. A removal has no use for them, so the expected
    // payload ends before them although the command sets both.
    if (c.mRemove) expected.resize(expected.size() - 2);
    EXPECT_EQ(sent[0].mPayload, expected);
    Stop();
  }
}

TEST_F(SystemBuilderTest, UnansweredFindTimesOutAndItsLateAnswerIsDropped) {
  Start();
  Make("B");
  // The unit does not answer by itself, so the test decides when each answer arrives.
  mUnits.Add(3, "unitA", true, /*silent*/ true);
  const VX_NET_DATA_SCALE builder = gSystemBuilder->GetHandle();
  cTraceCapture traces;
  gSystemBuilder->AddLinkCommandToList(Link("unitA/W", 0, "unitA/V", 0), false);
  gSystemBuilder->AddLinkCommandToList(Link("unitA/X", 0, "B", 0), false);
  gSystemBuilder->AddLinkCommandToList(Link("unitA/Y", 0, "B", 0), false);
  Drain();

  // Slow answers within the limit: each find gets its own 500 ticks.
  RouterTick(300);
  cFakeUnits::Answer(3, builder, 0x10);
  Drain();
  // 600 ticks have now passed since the first find, but only 300 since the find for "V", so
  // nothing has run out.
  RouterTick(300);
  cFakeUnits::Answer(3, builder, 0x11);
  Drain();
  std::vector<sRecordedMessage> adds = mUnits.SentWithMethod(M_OBJECT_ADD_TO_INFORM_LIST);
  ASSERT_EQ(adds.size(), 1u);
  // 0x10 was the answer for "W", the source, and a request goes to the source. The 0x11 for "V" is
  // the receiver named inside it.
  EXPECT_EQ(adds[0].mDestination, 0x10u);
  EXPECT_EQ(traces.Count("timed out"), 0);

  // No answer for "unitA/X".
  RouterTick(499);
  EXPECT_EQ(traces.Count("timed out"), 0);
  EXPECT_STREQ(gSystemBuilder->GetHead().mSourcePath, "unitA/X");
  // The 500th tick since the find for X: the link is dropped and the find for Y goes out at once.
  RouterTick(1);
  EXPECT_EQ(traces.Count("System builder find timed out after 500 action ticks, dropping link: \"unitA/X\""), 1);
  EXPECT_EQ(traces.Count("Can't find = \"unitA/X\""), 1);
  EXPECT_STREQ(gSystemBuilder->GetHead().mSourcePath, "unitA/Y");
  // The finds were for W, V, X and Y. B was not looked up for the dropped link, because its source
  // came first. The host's name is stripped, so the unit is asked for "Y" alone.
  ASSERT_EQ(mUnits.SentWithMethod(M_REG_FIND_OBJECT).size(), 4u);
  EXPECT_EQ(mUnits.SentWithMethod(M_REG_FIND_OBJECT).back().Text(), "Y");

  // The late answer for X arrives first and must not be taken for Y.
  cFakeUnits::Answer(3, builder, 0x20);
  // Nothing in an answer says which find it belongs to, so only the order tells. After one
  // time-out the builder still expects one late answer and discards the first, 0x20, which leaves
  // 0x21 for Y.
  cFakeUnits::Answer(3, builder, 0x21);
  Drain();
  adds = mUnits.SentWithMethod(M_OBJECT_ADD_TO_INFORM_LIST);
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[1].mDestination, 0x21u);
  EXPECT_EQ(traces.Count("late find answer"), 1);
  EXPECT_FALSE(gSystemBuilder->IsBusy());
  // The link from W, the dropped X and the link from Y.
  EXPECT_EQ(gSystemBuilder->GetMadeCount(), 3u);

  // Idle ticks count nothing.
  RouterTick(600);
  EXPECT_EQ(traces.Count("timed out"), 1);
}

TEST_F(SystemBuilderTest, FoundWhileIdleIsAnActionError) {
  Start();
  cTraceCapture traces;
  // Events are fed in directly, past the queue. An idle builder has no find running, so each must
  // be traced as an error and leave the state as it was.
  gSystemBuilder->ProcessEvent(SB_EVENT_OBJECT_FOUND, 0, 5);
  gSystemBuilder->ProcessEvent(SB_EVENT_FIND_AGAIN, 0, 5);
  EXPECT_EQ(traces.Count("ACTION_ERROR"), 2);
  EXPECT_EQ(gSystemBuilder->GetState(), SB_STATE_IDLE);
  EXPECT_FALSE(gSystemBuilder->IsBusy());
}

// Links queued from several threads at once while the syscall thread delivers.
TEST_F(SystemBuilderTest, LinksQueuedFromManyThreadsAreAllMade) {
  const int threads = 4;
  const int linksPerThread = 50;
  Start();
  std::vector<cProbeObject*> sources;
  // Each source has 50 parameters and each link uses its own, so all 200 links can be counted one
  // by one.
  for (int t = 0; t < threads; ++t) sources.push_back(Make(("Source " + std::to_string(t)).c_str(), linksPerThread));
  Make("Destination", 1);
  cSyscallThread syscall;
  // Started only after the objects exist, so they can be made without taking the lock.
  syscall.StartSyscall();

  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([t] {
      const std::string source = "Source " + std::to_string(t);
      for (int i = 0; i < linksPerThread; ++i)
        gSystemBuilder->AddLinkCommandToList(Link(source.c_str(), VX_NET_DATA_SCALE(i), "Destination", 0), false);
    });
  for (std::thread& p : posters) p.join();

  // Adds up the subscribers of all parameters. It takes the lock because the syscall thread
  // changes these lists, and releases it on return so that deliveries go on between two polls.
  auto subscribed = [&sources]() {
    int n = 0;
    cSyscallLocker lock;
    for (cProbeObject* source : sources)
      for (int i = 0; i < linksPerThread; ++i)
        n += int(source->GetNumberOfInformListItems(PARAMETER_BASE + VX_NET_DATA_SCALE(i)));
    return n;
  };
  QElapsedTimer timer;
  timer.start();
  // Both conditions are needed: the builder turns idle before its last request is delivered, so
  // being idle does not mean that all links exist. The limit of 30 seconds ends the wait if one is
  // lost, and the checks below then fail.
  while ((subscribed() < threads * linksPerThread || gSystemBuilder->IsBusy()) && timer.elapsed() < 30000)
    QThread::msleep(2);
  // With the thread stopped, the counters below no longer change while they are compared.
  syscall.QuitSyscallAndWait();

  EXPECT_EQ(subscribed(), threads * linksPerThread);
  EXPECT_EQ(gSystemBuilder->GetRequestedCount(), ULONG(threads * linksPerThread));
  EXPECT_EQ(gSystemBuilder->GetMadeCount(), ULONG(threads * linksPerThread));
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  EXPECT_FALSE(gSystemBuilder->IsBusy());
}

}  // namespace
