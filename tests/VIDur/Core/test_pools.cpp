// Message pools: tier choice on get and return, growth, bounded configurations, and
// no allocation for steady pooled traffic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "MessagePool.h"
#include "TraceCapture.h"

// Counts operator new calls made on the counting thread while counting is on.
namespace {
thread_local bool tCountAllocations = false;
thread_local long tAllocations = 0;

void* CountedAllocate(std::size_t size) {
  if (tCountAllocations) ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class AllocationCounter {
public:
  AllocationCounter() {
    tAllocations = 0;
    tCountAllocations = true;
  }
  ~AllocationCounter() { tCountAllocations = false; }
  long Count() const { return tAllocations; }
};

TEST(MessagePool, TierTableAtConstruction) {
  cVIDurMessagePool pool;
  EXPECT_EQ(pool.SmallPool().GetMessageSize(), 10u);
  EXPECT_EQ(pool.SmallPool().GetCreatedCount(), 20000u);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20000u);
  EXPECT_EQ(pool.SmallPool().GetMaximum(), 100000u);
  EXPECT_EQ(pool.SmallPool().GetGrowthIncrement(), 1000u);
  EXPECT_EQ(pool.MediumPool().GetMessageSize(), 1280u);
  EXPECT_EQ(pool.MediumPool().GetCreatedCount(), 1000u);
  EXPECT_EQ(pool.MediumPool().GetFreeCount(), 1000u);
  EXPECT_EQ(pool.MediumPool().GetMaximum(), 10000u);
  EXPECT_EQ(pool.MediumPool().GetGrowthIncrement(), 100u);
  EXPECT_EQ(pool.HeapPool().GetCap(), 32u * 1024u * 1024u);
  EXPECT_EQ(pool.HeapPool().GetOutstandingBytes(), 0u);
}

TEST(MessagePool, TierByRequestedLength) {
  enum Tier { SMALL, MEDIUM, HEAP };
  struct Case {
    VX_NET_DATA_SCALE length;
    Tier tier;
  };
  const Case cases[] = {{0, SMALL}, {1, SMALL}, {10, SMALL}, {11, MEDIUM}, {1280, MEDIUM}, {1281, HEAP}, {5000, HEAP}};
  for (const Case& c : cases) {
    cVIDurMessagePool pool;
    cVIDurMessage* message = pool.GetVIDurMessage(c.length);
    ASSERT_NE(message, nullptr) << c.length;
    EXPECT_EQ(pool.SmallPool().GetFreeCount(), c.tier == SMALL ? 19999u : 20000u) << c.length;
    EXPECT_EQ(pool.MediumPool().GetFreeCount(), c.tier == MEDIUM ? 999u : 1000u) << c.length;
    EXPECT_EQ(pool.HeapPool().GetOutstandingBytes(), c.tier == HEAP ? c.length : 0u) << c.length;
    EXPECT_GE(message->GetCapacity(), c.length);
    if (c.tier == HEAP) {
      EXPECT_EQ(message->GetCapacity(), c.length);
    }

    // The router's copy fits without a new array.
    cVIDurMessage original(c.length);
    original.mMethod = 4097;
    const UBYTE* array = message->GetDataBuffer();
    *message = original;
    EXPECT_EQ(message->GetDataBuffer(), array) << c.length;
    EXPECT_EQ(message->mMethod, 4097u);

    pool.ReturnVIDurMessage(message);
    EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20000u);
    EXPECT_EQ(pool.MediumPool().GetFreeCount(), 1000u);
    EXPECT_EQ(pool.HeapPool().GetOutstandingBytes(), 0u);
  }
}

TEST(MessagePool, ReturnPicksTierByCurrentLength) {
  cVIDurMessagePool pool;
  // A medium message coming back short joins the small tier with its larger array.
  cVIDurMessage* medium = pool.GetVIDurMessage(500);
  medium->SetLength(5);
  pool.ReturnVIDurMessage(medium);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20001u);
  EXPECT_EQ(pool.MediumPool().GetFreeCount(), 999u);

  // A small message a handler grew joins the medium tier.
  cVIDurMessage* small = pool.GetVIDurMessage(4);
  small->ExtendLengthTo(300);
  pool.ReturnVIDurMessage(small);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20000u);
  EXPECT_EQ(pool.MediumPool().GetFreeCount(), 1000u);

  // A heap message coming back short joins the small tier; one grown past 1280 is deleted.
  cVIDurMessage* large = pool.GetVIDurMessage(2000);
  large->SetLength(3);
  pool.ReturnVIDurMessage(large);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20001u);
  cVIDurMessage* grown = pool.GetVIDurMessage(8);
  grown->SetLength(1281);
  pool.ReturnVIDurMessage(grown);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20000u);
  // The count drops by the length returned: 2000 went out, 1281 came back.
  EXPECT_EQ(pool.HeapPool().GetOutstandingBytes(), 719u);

  // Every message of the small tier takes a 10-byte copy, whatever array it brought.
  std::vector<cVIDurMessage*> taken;
  cVIDurMessage tenBytes(10);
  for (int i = 0; i < 20000; ++i) {
    taken.push_back(pool.GetVIDurMessage(10));
    *taken.back() = tenBytes;
    EXPECT_EQ(taken.back()->GetLength(), 10u);
  }
  for (cVIDurMessage* m : taken) pool.ReturnVIDurMessage(m);
  pool.ReturnVIDurMessage(nullptr);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20000u);
}

TEST(MessagePool, SmallTierGrowsByThousandAndKeepsAll) {
  cVIDurMessagePool pool;
  std::vector<cVIDurMessage*> pending;
  for (int i = 0; i < 20001; ++i) pending.push_back(pool.GetVIDurMessage(8));
  EXPECT_EQ(pool.SmallPool().GetCreatedCount(), 21000u);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 999u);
  for (cVIDurMessage* m : pending) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetCapacity(), 10u);
  }
  for (cVIDurMessage* m : pending) pool.ReturnVIDurMessage(m);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 21000u);
  EXPECT_EQ(pool.SmallPool().GetCreatedCount(), 21000u);

  std::vector<cVIDurMessage*> medium;
  for (int i = 0; i < 1001; ++i) medium.push_back(pool.GetVIDurMessage(1000));
  EXPECT_EQ(pool.MediumPool().GetCreatedCount(), 1100u);
  for (cVIDurMessage* m : medium) pool.ReturnVIDurMessage(m);
  EXPECT_EQ(pool.MediumPool().GetFreeCount(), 1100u);

  // Once the load is over, what grew beyond the initial stock is given back in chunks.
  EXPECT_TRUE(pool.IsAboveSteadySize());
  EXPECT_TRUE(pool.TrimToSteadySize(600));
  EXPECT_EQ(pool.SmallPool().GetCreatedCount(), 20400u);
  EXPECT_FALSE(pool.TrimToSteadySize(5000));
  EXPECT_EQ(pool.SmallPool().GetCreatedCount(), 20000u);
  EXPECT_EQ(pool.SmallPool().GetFreeCount(), 20000u);
  EXPECT_EQ(pool.MediumPool().GetCreatedCount(), 1000u);
}

TEST(MessagePool, TiersStopAtTheirMaximaAndTrimKeepsMessagesStillOut) {
  cTraceCapture capture;
  cVIDurMessagePool pool;
  std::vector<cVIDurMessage*> out;
  for (ULONG i = 0; i < cVIDurMessagePool::MEDIUM_MAXIMUM; ++i) out.push_back(pool.GetVIDurMessage(100));
  EXPECT_EQ(pool.GetVIDurMessage(100), nullptr);
  EXPECT_EQ(capture.Count("ERROR: Mess Pools Full\t"), 1);
  // The heap tier stops at its cap of outstanding bytes.
  cVIDurMessage* big = pool.GetVIDurMessage(cVIDurMessagePool::HEAP_CAP);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(pool.GetVIDurMessage(2000), nullptr);
  pool.ReturnVIDurMessage(big);
  // Messages still out are not given back; they return to the pool afterwards.
  EXPECT_FALSE(pool.TrimToSteadySize(100000));
  EXPECT_EQ(pool.MediumPool().GetCreatedCount(), ULONG(cVIDurMessagePool::MEDIUM_MAXIMUM));
  for (cVIDurMessage* m : out) pool.ReturnVIDurMessage(m);
  EXPECT_FALSE(pool.TrimToSteadySize(100000));
  EXPECT_EQ(pool.MediumPool().GetCreatedCount(), 1000u);
}

TEST(MessagePool, SteadyTrafficDoesNotAllocate) {
  cVIDurMessagePool pool;
  cVIDurMessage small(6);
  cVIDurMessage medium(700);
  std::vector<cVIDurMessage*> queue;
  queue.reserve(3000);
  // What the router does: take a pooled message, copy into it, return it after delivery.
  auto traffic = [&]() {
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 2000; ++i) *queue.emplace_back(pool.GetVIDurMessage(6)) = small;
      for (int i = 0; i < 500; ++i) *queue.emplace_back(pool.GetVIDurMessage(700)) = medium;
      for (cVIDurMessage* m : queue) pool.ReturnVIDurMessage(m);
      queue.clear();
    }
  };
  traffic();
  AllocationCounter counter;
  traffic();
  EXPECT_EQ(counter.Count(), 0);
}

TEST(MessagePool, StaticPoolConfigurationChecks) {
  struct Case {
    ULONG initial, maximum, growth;
    const char* report;  // nullptr: no report
  };
  const Case cases[] = {
      {10, 25, 10, "ERROR: GrowthIncrement set, but not a modulo of the Max! 5\t"},
      {10, 25, 0, "ERROR: No GrowthIncrement set, but Initial != Max, so growth expected!\t"},
      {10, 30, 10, nullptr},
      {10, 10, 0, nullptr},
      {10, 0, 0, nullptr},
      {0, 0, 5, nullptr},
  };
  for (const Case& c : cases) {
    cTraceCapture capture;
    cStaticVIDurMessPool pool(4, c.initial, c.maximum, c.growth);
    EXPECT_EQ(pool.GetCreatedCount(), c.initial);
    EXPECT_EQ(pool.GetFreeCount(), c.initial);
    if (c.report) {
      ASSERT_EQ(capture.Lines().size(), 1u) << c.report;
      EXPECT_EQ(capture.Lines()[0].find(c.report), 0u) << capture.Lines()[0];
    } else {
      EXPECT_TRUE(capture.Lines().empty()) << c.initial << "/" << c.maximum << "/" << c.growth;
    }
  }
}

TEST(MessagePool, BoundedStaticPoolRefusesWhenFull) {
  cTraceCapture capture;
  cStaticVIDurMessPool pool(4, 2, 6, 2);
  std::vector<cVIDurMessage*> taken;
  for (int i = 0; i < 6; ++i) {
    taken.push_back(pool.GetVIDurMessage());
    ASSERT_NE(taken.back(), nullptr) << i;
    EXPECT_EQ(taken.back()->GetLength(), 4u);
    EXPECT_EQ(taken.back()->GetCapacity(), 4u);
  }
  EXPECT_EQ(pool.GetCreatedCount(), 6u);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(pool.GetVIDurMessage(), nullptr);
  EXPECT_EQ(capture.Count("ERROR: Mess Pools Full\t"), 1);
  EXPECT_EQ(pool.GetCreatedCount(), 6u);

  // Last returned, first given out.
  pool.ReturnVIDurMessage(taken[2]);
  pool.ReturnVIDurMessage(taken[4]);
  EXPECT_EQ(pool.GetVIDurMessage(), taken[4]);
  EXPECT_EQ(pool.GetVIDurMessage(), taken[2]);
  for (cVIDurMessage* m : taken) pool.ReturnVIDurMessage(m);
  EXPECT_EQ(pool.GetFreeCount(), 6u);

  // A pool with no growth set and no maximum refuses instead of failing when empty.
  cStaticVIDurMessPool fixed(4, 1, 0, 0);
  cVIDurMessage* only = fixed.GetVIDurMessage();
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(fixed.GetVIDurMessage(), nullptr);
  fixed.ReturnVIDurMessage(only);
}

TEST(MessagePool, DynamicPoolCap) {
  cTraceCapture capture;
  cDynamicVIDurMessPool pool(100);
  cVIDurMessage* a = pool.GetVIDurMessage(60);
  cVIDurMessage* b = pool.GetVIDurMessage(60);  // below the cap when asked
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetLength(), 60u);
  EXPECT_EQ(a->GetCapacity(), 60u);
  EXPECT_EQ(pool.GetOutstandingBytes(), 120u);
  EXPECT_EQ(pool.GetVIDurMessage(1), nullptr);
  EXPECT_EQ(capture.Count("ERROR: Heap Memory Cap Reached\t"), 1);
  pool.ReturnVIDurMessage(a);
  EXPECT_EQ(pool.GetOutstandingBytes(), 60u);
  cVIDurMessage* c = pool.GetVIDurMessage(10);
  ASSERT_NE(c, nullptr);
  pool.ReturnVIDurMessage(b);
  pool.ReturnVIDurMessage(c);
  EXPECT_EQ(pool.GetOutstandingBytes(), 0u);

  // A message that grew elsewhere does not wrap the count below zero.
  cVIDurMessage* grown = new cVIDurMessage(500);
  pool.ReturnVIDurMessage(grown);
  EXPECT_EQ(pool.GetOutstandingBytes(), 0u);
}

}  // namespace
