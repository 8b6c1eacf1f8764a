/*
 * Gives network objects handles and names, and carries messages between them. Posters copy a
 * message into a pooled one and put it on a ring under the queue lock; SyscallPoll takes batches
 * off the ring and hands each message to its destination under the registry lock, handle 0 being
 * the router itself. The registry lock guards the tables and scan lists, is re-entrant, and must
 * be taken before the queue lock, not after it. Messages from connections are also counted per
 * account, so that a connection filling the queue is paused and resumed as delivery drains it.
 * Memory grown in a burst is given back after a quiet spell.
 */
#include "RegistryRouter.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>

#include "MessagePool.h"
#include "NetObject.h"
#include "NetworkFront.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* cRegistryRouter::MESSPOOLS_FILE_NAME = "Messpools.txt";
// The values stand in the class; these definitions give the constants storage, which code that
// binds one to a reference needs before C++17.
const qint64 cRegistryRouter::MESSPOOLS_MAX_FILE_SIZE;
const ULONG cRegistryRouter::QUEUE_INITIAL;
const ULONG cRegistryRouter::QUEUE_MAXIMUM;
const UWORD cRegistryRouter::MAX_QUEUE_ACCOUNTS;
const ULONG cRegistryRouter::ACCOUNT_QUOTA_MESSAGES;
const ULONG cRegistryRouter::ACCOUNT_QUOTA_BYTES;
const ULONG cRegistryRouter::REMOTE_BUSY_MESSAGES;
const ULONG cRegistryRouter::REMOTE_MAX_MESSAGES;
const ULONG cRegistryRouter::REMOTE_MAX_BYTES;
const int cRegistryRouter::TRIM_AFTER_QUIET_TICKS;
const ULONG cRegistryRouter::TRIM_QUIET_QUEUE_LENGTH;
const ULONG cRegistryRouter::TRIM_CHUNK;

namespace {

// Posters hold the queue lock for a few dozen instructions: a waiter tries it a little
// longer before it sleeps in the kernel, which spares many threads posting at once the
// sleeps and the wake-up system calls.
class tQueueLocker {
public:
  explicit tQueueLocker(std::mutex& mutex) : mMutex(mutex) {
    // Up to SPINS attempts are made without blocking; after that the lock call sleeps until the
    // holder lets go, so a long hold costs a bounded amount of spinning.
    for (int i = 0; i < SPINS; ++i) {
      if (mMutex.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
      asm volatile("yield");
#endif
    }
    mMutex.lock();
  }
  ~tQueueLocker() { mMutex.unlock(); }
  tQueueLocker(const tQueueLocker&) = delete;
  tQueueLocker& operator=(const tQueueLocker&) = delete;

private:
  static const int SPINS = 100;
  std::mutex& mMutex;
};

// The undelivered rest of the batch the calling thread delivers from, for the queue
// dump, which runs during a delivery.
struct sBatchRest {
  // Untyped here; PrintMesspools casts it back to sQueueEntry, so it must point at a SyscallPoll
  // batch whenever mNext is below mEnd.
  const void* mEntries = nullptr;
  // The rest is the half-open range mNext to mEnd. The message now being delivered is not in it:
  // while entry 2 of 5 is handed over, mNext is 3 and mEnd is 5.
  unsigned long mNext = 0;
  unsigned long mEnd = 0;
};
thread_local sBatchRest tBatchRest;
typedef std::lock_guard<cRegistryLock> tRegistryLocker;

const ULONG HASH_MAP_INITIAL_BUCKETS = 800;
const double HASH_MAP_MAX_LOAD_FACTOR = 7.0;

// Entry count above which the map grows: 800 buckets allow 5600 entries, so the 5601st insert
// triggers Grow.
ULONG GrowthThreshold(ULONG buckets) { return ULONG(double(buckets) * HASH_MAP_MAX_LOAD_FACTOR); }

// Handle 0 is refused because it stands for the router, which has no table slot; handle h uses
// index h - 1, so 0 would index before the tables.
bool IsValidHandle(VX_NET_DATA_SCALE handle) { return handle >= 1 && handle <= MAX_HANDLE; }

// Writes 19 characters and a terminator, so the buffer needs at least 20 bytes. localtime_r fills
// the caller's own struct, which keeps concurrent calls apart.
void FormatLocalTime(char* out, size_t size) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(out, size, "%H:%M:%S %d/%m/%Y", &local);
}

}  // namespace

// ---------------------------------------------------------------------------
// Name index

cNetObjectHashMap::cNetObjectHashMap()
    : mBuckets(new sEntry*[HASH_MAP_INITIAL_BUCKETS]()),
      mBucketCount(HASH_MAP_INITIAL_BUCKETS),
      mEntryCount(0),
      mGrowthThreshold(GrowthThreshold(HASH_MAP_INITIAL_BUCKETS)) {}

// Frees the chain entries alone. Keys and objects belong to others, and the keys are not read
// here, which matters because the router frees its name table before this destructor runs.
cNetObjectHashMap::~cNetObjectHashMap() {
  for (ULONG b = 0; b < mBucketCount; ++b) {
    sEntry* entry = mBuckets[b];
    while (entry) {
      sEntry* next = entry->mNext;
      delete entry;
      entry = next;
    }
  }
  delete[] mBuckets;
}

// Multiplies by 31 and adds each byte, wrapping on overflow: "ab" gives 97 * 31 + 98 = 3105, which
// is bucket 705 of 800. Bytes are read as unsigned, so that names with characters above 127 hash
// alike whether or not plain char is signed.
ULONG cNetObjectHashMap::HashFunction(const char* name) {
  ULONG h = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) h = h * 31 + *c;
  return h;
}

int cNetObjectHashMap::CompareFunction(const char* a, const char* b) { return strcmp(a, b); }

// Keeps the key pointer without copying the text, so the text must stay put and unchanged until
// Remove. Duplicates are not looked for; the caller does that with Find first.
void cNetObjectHashMap::Insert(const char* key, cNetObject* object) {
  sEntry* entry = new sEntry{key, object, nullptr};
  sEntry** link = &mBuckets[HashFunction(key) % mBucketCount];
  while (*link) link = &(*link)->mNext;
  *link = entry;
  ++mEntryCount;
  if (mEntryCount > mGrowthThreshold) Grow();
}

// The returned entry stays valid until its name is removed, even across Grow, which relinks
// entries instead of reallocating them.
cNetObjectHashMap::sEntry* cNetObjectHashMap::Find(const char* name) const {
  for (sEntry* entry = mBuckets[HashFunction(name) % mBucketCount]; entry; entry = entry->mNext)
    if (CompareFunction(entry->mKey, name) == 0) return entry;
  return nullptr;
}

bool cNetObjectHashMap::Remove(const char* name) {
  // Walking the links instead of the entries lets the first entry of a bucket be unhooked in the
  // same way as one further down the chain.
  for (sEntry** link = &mBuckets[HashFunction(name) % mBucketCount]; *link; link = &(*link)->mNext) {
    if (CompareFunction((*link)->mKey, name) == 0) {
      sEntry* entry = *link;
      *link = entry->mNext;
      delete entry;
      --mEntryCount;
      return true;
    }
  }
  return false;
}

void cNetObjectHashMap::Grow() {
  // Doubling plus one gives an odd count: 800 becomes 1601, with a new threshold of 11207 entries.
  ULONG newCount = mBucketCount * 2 + 1;
  sEntry** newBuckets = new sEntry*[newCount]();
  // Tail pointers keep every moved entry appended in old bucket order.
  sEntry*** tails = new sEntry**[newCount];
  for (ULONG b = 0; b < newCount; ++b) tails[b] = &newBuckets[b];
  for (ULONG b = 0; b < mBucketCount; ++b) {
    sEntry* entry = mBuckets[b];
    while (entry) {
      // Read before the entry is relinked, because its mNext is cleared below so that it can end
      // its new chain.
      sEntry* next = entry->mNext;
      ULONG nb = HashFunction(entry->mKey) % newCount;
      entry->mNext = nullptr;
      *tails[nb] = entry;
      tails[nb] = &entry->mNext;
      entry = next;
    }
  }
  delete[] tails;
  delete[] mBuckets;
  mBuckets = newBuckets;
  mBucketCount = newCount;
  mGrowthThreshold = GrowthThreshold(newCount);
}

// ---------------------------------------------------------------------------
// Router

cRegistryRouter::cRegistryRouter()
    : mNameTable(new char[MAX_HANDLE][MAX_OBJECT_NAME_LENGTH + 1]()),
      mObjectTable(new cNetObject*[MAX_HANDLE]()),
      mSlots(new VX_NET_DATA_SCALE[MAX_HANDLE]),
      mSlotsHead(0),
      mSlotsTail(0),
      mScanWalkDepth(0),
      mScanListsNeedSweep(false),
      mQueue(QUEUE_INITIAL, sQueueEntry{nullptr, 0}),
      mQueueHead(0),
      mQueueCount(0),
      mPool(new cVIDurMessagePool()),
      mPollCanRun(true),
      mPoolsFullReported(false) {
  // The slots form a ring of free handles, at first 1 to MAX_HANDLE in order. Head is where the
  // next handle is taken and tail where a released one is put back; equal positions mean that no
  // handle is in use.
  for (VX_NET_DATA_SCALE i = 0; i < MAX_HANDLE; ++i) mSlots[i] = i + 1;
}

// Undelivered messages go back to the pool before the pool is deleted, and the tables are freed
// last. Registered objects are not deleted, as the router does not own them.
cRegistryRouter::~cRegistryRouter() {
  {
    tRegistryLocker registry(mRegistryLock);
    mTickList.clear();
    mTockList.clear();
  }
  {
    tQueueLocker queue(mQueueLock);
    while (mRingCount > 0) {
      cVIDurMessage* message = RingPopFront().mMessage;
      --mQueueCount;
      mPool->ReturnVIDurMessage(message);
    }
    delete mPool;
    mPool = nullptr;
  }
  delete[] mSlots;
  delete[] mObjectTable;
  delete[] mNameTable;
}

// --- Handles and registration

VX_NET_DATA_SCALE cRegistryRouter::TakeHandle() {
  tRegistryLocker registry(mRegistryLock);
  // One handle is held back: if head caught up with tail, a full registry would look the same as
  // an empty one. At most MAX_HANDLE - 1 handles are therefore in use at a time.
  ULONG next = (mSlotsHead + 1) % MAX_HANDLE;
  if (next == mSlotsTail) {
    ERR_TRACE("Not enough handles available! *mSlotsHead = %d", int(mSlots[mSlotsHead]));
    return INVALID_HANDLE;
  }
  VX_NET_DATA_SCALE handle = mSlots[mSlotsHead];
  mSlotsHead = next;
  return handle;
}

void cRegistryRouter::ReleaseHandle(VX_NET_DATA_SCALE handle) {
  tRegistryLocker registry(mRegistryLock);
  if (mSlotsTail == mSlotsHead) {
    ERR_TRACE("There are no used handles to release!");
    return;
  }
  // Released handles join the end of the ring, so a handle is reused only after the ones that were
  // already free. This delays the moment when a late message for an old handle could reach a new
  // object.
  mSlots[mSlotsTail] = handle;
  mSlotsTail = (mSlotsTail + 1) % MAX_HANDLE;
}

// Nothing is returned on failure: an object that is refused for its name or for lack of a handle
// simply gets no YourHandleIs call. The lock is held throughout, so the uniqueness test and the
// insertion act as one step.
void cRegistryRouter::RegisterNetworkObject(cNetObject* object, const char* name) {
  if (name == nullptr) name = "";
  tRegistryLocker registry(mRegistryLock);
  size_t length = strlen(name);
  if (length > size_t(MAX_OBJECT_NAME_LENGTH)) {
    ERR_TRACE("ObjectName length too long: %d", int(length));
    ERR_TRACE("Name: \"%s\"", name);
    return;
  }
  VX_NET_DATA_SCALE handle = TakeHandle();
  if (handle == INVALID_HANDLE) {
    ERR_TRACE("Registry is full - Handle = %d", int(handle));
    return;
  }
  // The name goes into its table slot before the uniqueness test because the index keeps the
  // slot's address as its key, and GetHandle later computes the handle from that address.
  char* slot = mNameTable[handle - 1];
  memcpy(slot, name, length + 1);
  if (mNameIndex.Find(slot)) {
    ReleaseHandle(handle);
    ERR_TRACE("Net object name is not unique, %s", name);
    return;
  }
  mNameIndex.Insert(slot, object);
  object->YourHandleIs(handle, slot);
  mObjectTable[handle - 1] = object;
}

// The scan lists are cleaned first, so that an object that was scanned but not registered is taken
// off them as well. The name text stays in its slot, where SendLocalMessage uses it to tell a
// departed object from a handle that had none.
void cRegistryRouter::UnRegisterNetworkObject(cNetObject* object) {
  tRegistryLocker registry(mRegistryLock);
  RemoveFromScanList(mTickList, object);
  RemoveFromScanList(mTockList, object);
  VX_NET_DATA_SCALE handle = object->GetHandle();
  // The table must still point at this very object; otherwise the handle is not its own, and
  // releasing it would take the slot from another object or put the handle in the free ring twice.
  if (!IsValidHandle(handle) || mObjectTable[handle - 1] != object) return;
  mNameIndex.Remove(mNameTable[handle - 1]);
  mObjectTable[handle - 1] = nullptr;
  ReleaseHandle(handle);
}

// Duplicates are not checked: an object added twice is called twice per walk, and one removal
// takes out a single entry, so add an object once.
void cRegistryRouter::AddObjectToScan(cNetObject* object) {
  tRegistryLocker registry(mRegistryLock);
  mTickList.push_back(object);
}

void cRegistryRouter::AddObjectToTockScan(cNetObject* object) {
  tRegistryLocker registry(mRegistryLock);
  mTockList.push_back(object);
}

void cRegistryRouter::RemoveFromScanList(std::vector<cNetObject*>& list, cNetObject* object) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != object) continue;
    // Erasing during a walk would shift later entries under its index. If A removed itself from A,
    // B, C while being called at index 0, B would move to 0 and the walk would go on with C,
    // skipping B.
    if (mScanWalkDepth > 0) {
      // A walk is indexing this list: clear the entry now, sweep it afterwards.
      list[i] = nullptr;
      mScanListsNeedSweep = true;
    } else {
      list.erase(list.begin() + i);
    }
    return;
  }
}

// Packs the remaining objects towards the front in their old order, then cuts off the tail. It
// must run when no walk is active, since it moves entries.
void cRegistryRouter::SweepScanLists() {
  for (std::vector<cNetObject*>* list : {&mTickList, &mTockList}) {
    size_t kept = 0;
    for (cNetObject* object : *list)
      if (object) (*list)[kept++] = object;
    list->resize(kept);
  }
  mScanListsNeedSweep = false;
}

// --- Look-ups

VX_NET_DATA_SCALE cRegistryRouter::GetHandle(const char* name) {
  if (name == nullptr) return INVALID_HANDLE;
  tRegistryLocker registry(mRegistryLock);
  cNetObjectHashMap::sEntry* entry = mNameIndex.Find(name);
  if (entry == nullptr) return INVALID_HANDLE;
  // Keys are the name slots: slot h - 1 belongs to handle h.
  return VX_NET_DATA_SCALE((entry->mKey - mNameTable[0]) / (MAX_OBJECT_NAME_LENGTH + 1)) + 1;
}

// Returns the slot text whether or not an object is registered there now. The pointer leads into
// the table, so the text changes when the handle is given out again.
const char* cRegistryRouter::GetObjectName(VX_NET_DATA_SCALE handle) {
  if (!IsValidHandle(handle)) {
    ERR_TRACE("Invalid Handle %d", int(handle));
    return nullptr;
  }
  return mNameTable[handle - 1];
}

cNetObject* cRegistryRouter::GetObject(VX_NET_DATA_SCALE handle) {
  if (!IsValidHandle(handle)) return nullptr;
  tRegistryLocker registry(mRegistryLock);
  return mObjectTable[handle - 1];
}

// Name of a registered handle if the registry lock is free right now; posting
// threads must not wait for a delivery in progress just to name a handle.
const char* cRegistryRouter::RegisteredNameNoWait(VX_NET_DATA_SCALE handle) {
  // Null can mean a bad handle, a vacant one or a busy lock, so callers use the name as an extra
  // in their traces and go on without it.
  if (!IsValidHandle(handle) || !mRegistryLock.tryLock()) return nullptr;
  const char* name = mObjectTable[handle - 1] ? mNameTable[handle - 1] : nullptr;
  mRegistryLock.unlock();
  return name;
}

// In debug builds, tells whether the calling thread may touch registered objects: it holds the
// registry lock, or it is the delivery thread, or no delivery thread is recorded. Release builds
// always answer yes.
bool cRegistryRouter::MayUseObjects() const {
#ifndef NDEBUG
  if (mRegistryLock.IsHeldByCurrentThread()) return true;
  const Qt::HANDLE delivery = mDeliveryThread.load(std::memory_order_relaxed);
  return delivery == nullptr || delivery == QThread::currentThreadId();
#else
  return true;
#endif
}

void cRegistryRouter::DeliveryEnds() {
#ifndef NDEBUG
  Qt::HANDLE self = QThread::currentThreadId();
  // Clears the record only if it still names the calling thread, so that a thread that is not
  // delivering cannot wipe out another one's entry.
  mDeliveryThread.compare_exchange_strong(self, nullptr);
#endif
}

// --- Queue

cVIDurMessage* cRegistryRouter::GetPooledMessage(VX_NET_DATA_SCALE length) { return mPool->GetVIDurMessage(length); }

// Destination 0 passes, being the router. Being in range does not mean that an object is
// registered there; that is settled at delivery, when the object table can be read under its lock.
bool cRegistryRouter::CheckDestination(const cVIDurMessage& message) {
  if (message.mDestination <= MAX_HANDLE) return true;
  DIAG_TRACE("Message->mDestination = %d, Invalid Handle, Max: %d", int(message.mDestination), int(MAX_HANDLE));
  DIAG_TRACE("Message->mConnectionId = %d, Message->mSource = %d", int(message.mConnectionId),
             int(message.mSource));
  if (message.mConnectionId == LOCAL_CONNECTION_ID) {
    if (const char* name = RegisteredNameNoWait(message.mSource))
      DIAG_TRACE("If Local source, Object was \"%s\"", name);
  }
  return false;
}

// Needs the queue lock. The message is copied, so the poster keeps its own; false means that the
// pool had none to give, and then no count has changed. Account 0 stands for local traffic, which
// is not counted against the remote limits.
bool cRegistryRouter::AddMessageToMessageBuffer(const cVIDurMessage& message, bool atFront, UWORD account) {
  cVIDurMessage* copy = GetPooledMessage(message.GetLength());
  if (copy == nullptr) return false;
  *copy = message;
  const sQueueEntry entry{copy, account};
  if (atFront) {
    RingPushFront(entry);
    // SyscallPoll compares this counter with its value when the batch was taken to notice that a
    // message has jumped ahead of that batch.
    mPrepended.fetch_add(1);
  } else {
    if (mRingCount == mQueue.size()) GrowQueue();
    mQueue[(mQueueHead + mRingCount) % mQueue.size()] = entry;
    ++mRingCount;
  }
  if (account != 0) {
    sQueueAccount& a = mAccounts[account];
    a.mMessages.fetch_add(1);
    a.mBytes.fetch_add(message.GetLength());
    mRemoteMessages.fetch_add(1);
    mRemoteBytes.fetch_add(message.GetLength());
  }
  // Sequentially consistent: a delivery thread that has just said it is waiting either
  // sees this message or is seen waiting by the poster.
  mQueueCount.fetch_add(1);
  return true;
}

void cRegistryRouter::GrowQueue() {
  // Unroll the ring into one twice its size; the pools refuse long before the maximum.
  const size_t size = std::min<size_t>(mQueue.size() * 2, QUEUE_MAXIMUM);
  // At the maximum the ring still grows by one entry, because the callers write a new entry right
  // after this returns and need a free place.
  std::vector<sQueueEntry> grown(size > mQueue.size() ? size : mQueue.size() + 1, sQueueEntry{nullptr, 0});
  // Entries are copied in queue order. A full ring of 4 with its head at 3 is read from 3, 0, 1, 2
  // and lands at 0 to 3, which is why the head can restart at 0.
  for (ULONG i = 0; i < mRingCount; ++i) grown[i] = mQueue[(mQueueHead + i) % mQueue.size()];
  mQueue.swap(grown);
  mQueueHead = 0;
}

ULONG cRegistryRouter::GetQueueCapacity() {
  tQueueLocker queue(mQueueLock);
  return ULONG(mQueue.size());
}

void cRegistryRouter::ReportPoolsFull(const sQueuedMessageInfo& info) {
  ERR_TRACE("Message Pools Full, Length: %d,  CID:%d, S:%d, D:%d, M:%d", int(info.mLength), int(info.mConnectionId),
            int(info.mSource), int(info.mDestination), int(info.mMethod));
  if (const char* name = RegisteredNameNoWait(info.mSource))
    ERR_TRACE("Possible Local Source = 0x%X :- \"%s\"", info.mSource, name);
  if (const char* name = RegisteredNameNoWait(info.mDestination))
    ERR_TRACE("Possible Local Destination = 0x%X :- \"%s\"", info.mDestination, name);
  if (cSystemBuilder* builder = gSystemBuilder) {
    if (builder->IsBusy()) {
      ERR_TRACE("SysBuild is busy. Current link is:");
      builder->ReportCurrentLinkAsAnError();
    }
    ERR_TRACE("SysBuild LinkPerformance:-  Requested: %lu   Made: %lu   Queued: %lu",
              (unsigned long)builder->GetRequestedCount(), (unsigned long)builder->GetMadeCount(),
              (unsigned long)builder->GetQueuedCount());
  }
}

// Returns whether the message was queued. The flag is tested and set under the queue lock, so of
// several posters refused together one writes the report. Refused connection messages are not
// reported here, since PostConnectionMessage retries them and traces a drop itself.
bool cRegistryRouter::QueueMessage(const cVIDurMessage& message, bool atFront, UWORD account) {
  bool queued;
  bool report = false;
  {
    tQueueLocker queue(mQueueLock);
    queued = AddMessageToMessageBuffer(message, atFront, account);
    if (!queued && account == 0 && !mPoolsFullReported) {
      mPoolsFullReported = true;
      report = true;
    }
  }
  if (queued) {
    // The wake-up mutex is taken only when delivery has said that it is waiting, which spares
    // posters that cost while delivery is busy.
    if (mDeliveryWaiting.load()) WakeSyscallThread();
  } else if (report) {
    // Reported outside the queue lock: naming handles and asking the system builder
    // take locks that come before the queue lock.
    ReportPoolsFull(sQueuedMessageInfo{message.mConnectionId, message.mSource, message.mDestination,
                                       message.mMethod, message.GetLength()});
  }
  return queued;
}

void cRegistryRouter::WakeSyscallThread() {
  // Holding the mutex keeps the wake-up from falling between a waiter's check and its sleep. The
  // condition may be null, in which case there is nobody to wake.
  QMutexLocker locker(&gSyscallWaitMutex);
  if (gSyscallWaitCondition) gSyscallWaitCondition->wakeAll();
}

void cRegistryRouter::PostLocalMessage(const cVIDurMessage& message) {
  if (CheckDestination(message)) QueueMessage(message, false, 0);
}

void cRegistryRouter::PrependLocalMessage(const cVIDurMessage& message) {
  if (CheckDestination(message)) QueueMessage(message, true, 0);
}

// A message longer than the whole byte limit is let through when no remote bytes are queued;
// otherwise it could wait for ever for room that cannot exist.
bool cRegistryRouter::RemoteRoomFor(VX_NET_DATA_SCALE length) const {
  const ULONG bytes = mRemoteBytes.load();
  return mRemoteMessages.load() < REMOTE_MAX_MESSAGES && (bytes == 0 || bytes + length <= REMOTE_MAX_BYTES);
}

// Blocks until there is room or delivery is stopped, and returns false in the latter case. The
// waiter count goes up before the room is tested, so AfterReturn either made the room that is seen
// here or sees the waiter and notifies.
bool cRegistryRouter::WaitForRemoteRoom(VX_NET_DATA_SCALE length) {
  std::unique_lock<std::mutex> lock(mRoomMutex);
  ++mRoomWaiters;
  while (!RemoteRoomFor(length) && mPollCanRun.load())
    mRoomCondition.wait_for(lock, std::chrono::milliseconds(100));
  --mRoomWaiters;
  return mPollCanRun.load();
}

// Blocks the calling thread while the remote share is full, so it must not be called by the thread
// that delivers. An account out of range is treated as 0 and goes uncounted. False means that the
// message was dropped.
bool cRegistryRouter::PostConnectionMessage(const cVIDurMessage& message, UWORD account) {
  if (account >= MAX_QUEUE_ACCOUNTS) account = 0;
  if (!CheckDestination(message)) return false;
  for (;;) {
    if (!RemoteRoomFor(message.GetLength()) && !WaitForRemoteRoom(message.GetLength())) break;
    if (QueueMessage(message, false, account)) return true;
    // The pools are full with local traffic: wait for delivery as for the remote share.
    if (account == 0 || mRemoteMessages.load() == 0) break;
    std::unique_lock<std::mutex> lock(mRoomMutex);
    ++mRoomWaiters;
    mRoomCondition.wait_for(lock, std::chrono::milliseconds(20));
    --mRoomWaiters;
    if (!mPollCanRun.load()) break;
  }
  ERR_TRACE("Message from connection %d dropped: no room in the queue while delivery is stopped or the pools are "
            "full, Length: %d, D:%d, M:%d",
            int(message.mConnectionId), int(message.GetLength()), int(message.mDestination), int(message.mMethod));
  return false;
}

// When the remote share is busy, each account gets an eighth of its usual message quota. With a
// quota of 800, an account would be over at 101 messages, and would resume at 50.
ULONG cRegistryRouter::AccountQuotaMessages() const {
  return mRemoteMessages.load() > REMOTE_BUSY_MESSAGES ? ACCOUNT_QUOTA_MESSAGES / 8 : ACCOUNT_QUOTA_MESSAGES;
}

bool cRegistryRouter::IsAccountOverQuota(UWORD account) const {
  if (account == 0 || account >= MAX_QUEUE_ACCOUNTS) return false;
  const sQueueAccount& a = mAccounts[account];
  return a.mMessages.load() > AccountQuotaMessages() || a.mBytes.load() > ACCOUNT_QUOTA_BYTES;
}

ULONG cRegistryRouter::GetAccountQueuedMessages(UWORD account) const {
  return account < MAX_QUEUE_ACCOUNTS ? mAccounts[account].mMessages.load() : 0;
}

// True means that the caller must stop reading the connection until NetworkResumeConnectionReading
// is called for it; false means that it may read on.
bool cRegistryRouter::PauseAccount(UWORD account) {
  if (account == 0 || account >= MAX_QUEUE_ACCOUNTS) return false;
  sQueueAccount& a = mAccounts[account];
  a.mPaused.store(true);
  // Delivery may have drained the account before the flag was seen: whoever clears the
  // flag first resumes.
  if (a.mMessages.load() <= AccountQuotaMessages() / 2 && a.mBytes.load() <= ACCOUNT_QUOTA_BYTES / 2)
    return !a.mPaused.exchange(false);
  return true;
}

void cRegistryRouter::SetSyscallPollCanRun(bool canRun) {
  // Stored before the wake-ups, so that the delivery thread and the posters waiting for room find
  // the new value when they look again.
  mPollCanRun.store(canRun);
  WakeSyscallThread();
  if (!canRun) {
    std::lock_guard<std::mutex> lock(mRoomMutex);
    mRoomCondition.notify_all();
  }
}

bool cRegistryRouter::GetSyscallPollCanRun() { return mPollCanRun.load(); }

// --- Delivery

void cRegistryRouter::ReturnDelivered(const sQueueEntry& entry) {
  // Needs the queue lock, for the pool. The length is read before the message goes back, since the
  // pool may hand it out again afterwards.
  if (entry.mAccount != 0) {
    const VX_NET_DATA_SCALE length = entry.mMessage->GetLength();
    sQueueAccount& a = mAccounts[entry.mAccount];
    a.mMessages.fetch_sub(1);
    // The message's length may have been changed during delivery, so the subtraction is capped to
    // keep the unsigned total from wrapping: with 100 bytes counted and a length of 120, 100 are
    // taken off.
    a.mBytes.fetch_sub(std::min<ULONG>(length, a.mBytes.load()));
    mRemoteMessages.fetch_sub(1);
    mRemoteBytes.fetch_sub(std::min<ULONG>(length, mRemoteBytes.load()));
  }
  mPool->ReturnVIDurMessage(entry.mMessage);
}

// Runs after ReturnDelivered and outside the queue lock, because it calls into the network code
// and takes the room mutex.
void cRegistryRouter::AfterReturn(UWORD account) {
  if (account == 0) return;
  sQueueAccount& a = mAccounts[account];
  // Resuming at half the quota, not just below it, keeps a connection from flipping between paused
  // and reading with each message. The exchange comes last, so the flag is cleared only when the
  // counts are low, and one thread alone resumes.
  if (a.mPaused.load() && a.mMessages.load() <= AccountQuotaMessages() / 2 &&
      a.mBytes.load() <= ACCOUNT_QUOTA_BYTES / 2 && a.mPaused.exchange(false)) {
    NetworkResumeConnectionReading(account);
  }
  if (mRoomWaiters.load() > 0) {
    std::lock_guard<std::mutex> lock(mRoomMutex);
    mRoomCondition.notify_all();
  }
}

void cRegistryRouter::RingPushFront(const sQueueEntry& entry) {
  if (mRingCount == mQueue.size()) GrowQueue();
  // The size is added before 1 is taken off so that the unsigned head cannot go below zero: head 0
  // in a ring of 8 becomes 7.
  mQueueHead = (mQueueHead + ULONG(mQueue.size()) - 1) % mQueue.size();
  mQueue[mQueueHead] = entry;
  ++mRingCount;
}

// Needs the queue lock and a ring that is not empty. mQueueCount is left alone, as it also covers
// messages taken into a batch but not yet delivered.
cRegistryRouter::sQueueEntry cRegistryRouter::RingPopFront() {
  const sQueueEntry entry = mQueue[mQueueHead];
  mQueue[mQueueHead] = sQueueEntry{nullptr, 0};
  mQueueHead = (mQueueHead + 1) % mQueue.size();
  --mRingCount;
  return entry;
}

// Needs the queue lock. If A of batch A, B, C was delivered while P was prepended to a ring
// holding E, then P is lifted off, C and B are pushed to the front, and P goes back on top: P, B,
// C, E. Pushing from the last entry to the first keeps the order.
void cRegistryRouter::PutBackUndelivered(const sQueueEntry* entries, ULONG count, ULONG prependedSince) {
  // The messages prepended meanwhile lead the ring (only delivery takes from it).
  std::vector<sQueueEntry> prepended;
  for (ULONG i = 0; i < prependedSince && mRingCount > 0; ++i) prepended.push_back(RingPopFront());
  for (ULONG i = count; i-- > 0;) RingPushFront(entries[i]);
  for (size_t i = prepended.size(); i-- > 0;) RingPushFront(prepended[i]);
}

// Each round takes the queue lock once, both to return the messages delivered in the last round
// and to take the next batch. It ends when the ring is empty or delivery is stopped, after the
// last delivered messages have been returned.
int cRegistryRouter::SyscallPoll() {
#ifndef NDEBUG
  mDeliveryThread.store(QThread::currentThreadId(), std::memory_order_relaxed);
#endif
  sQueueEntry batch[DELIVERY_BATCH];
  ULONG taken = 0;      // in batch
  ULONG delivered = 0;  // batch[0 .. delivered) handed to their objects
  for (;;) {
    ULONG prependedAtTake = 0;
    UWORD returnedAccounts[DELIVERY_BATCH];
    {
      tQueueLocker queue(mQueueLock);
      for (ULONG i = 0; i < delivered; ++i) {
        ReturnDelivered(batch[i]);
        returnedAccounts[i] = batch[i].mAccount;
      }
      taken = 0;
      if (mPollCanRun.load()) {
        while (taken < DELIVERY_BATCH && mRingCount > 0) batch[taken++] = RingPopFront();
      }
      // Read under the same lock as the take, so that a message prepended from here on changes the
      // counter, while an earlier one is already in the batch or still in the ring.
      prependedAtTake = mPrepended.load();
    }
    for (ULONG i = 0; i < delivered; ++i) AfterReturn(returnedAccounts[i]);
    if (taken == 0) break;
    // In order; delivery stops where it would have without the batch: when told to stop,
    // and before the rest of the batch when a message was prepended meanwhile.
    delivered = 0;
    while (delivered < taken) {
      // The first message of a batch goes out even if another was prepended since, just as a
      // message already taken singly would. From the second on, the rest is put back so that the
      // prepended one comes first.
      if (!mPollCanRun.load() || (delivered > 0 && mPrepended.load() != prependedAtTake)) {
        tQueueLocker queue(mQueueLock);
        PutBackUndelivered(batch + delivered, taken - delivered, mPrepended.load() - prependedAtTake);
        break;
      }
      // Counted down as each message is handed over, not when the batch is taken, so mQueueCount
      // needs no correction when the rest is put back.
      mQueueCount.fetch_sub(1);
      // Saved and restored so that a SyscallPoll run from inside this delivery leaves the outer
      // batch's record intact.
      const sBatchRest outer = tBatchRest;
      tBatchRest = sBatchRest{batch, delivered + 1, taken};
      SendLocalMessage(*batch[delivered].mMessage);
      tBatchRest = outer;
      ++delivered;
    }
  }
  return 0;
}

// Runs on each tick. A queue above the quiet length restarts the count; after
// TRIM_AFTER_QUIET_TICKS quiet ticks, every further quiet tick may give back one more chunk,
// because the count is not reset by a trim.
void cRegistryRouter::CheckGiveBack() {
  if (mQueueCount.load() > TRIM_QUIET_QUEUE_LENGTH) {
    mQuietTicks = 0;
    return;
  }
  if (mQuietTicks < TRIM_AFTER_QUIET_TICKS) {
    ++mQuietTicks;
    return;
  }
  bool aboveSteadySize;
  {
    tQueueLocker queue(mQueueLock);
    aboveSteadySize = mPool->IsAboveSteadySize() || mQueue.size() > QUEUE_INITIAL;
  }
  if (aboveSteadySize) GiveBackMemory();
}

// Returns true while the pool has more to give back. Trimming by TRIM_CHUNK limits how long
// posters are kept from the queue lock in one call.
bool cRegistryRouter::GiveBackMemory() {
  bool more;
  bool freed;
  {
    tQueueLocker queue(mQueueLock);
    freed = mPool->IsAboveSteadySize();
    more = mPool->TrimToSteadySize(TRIM_CHUNK);
    const ULONG count = mRingCount;
    // The ring shrinks once the pool is done, and only if it would be less than half full at its
    // initial size, so that it does not have to grow again at once.
    if (!more && mQueue.size() > QUEUE_INITIAL && count < QUEUE_INITIAL / 2) {
      std::vector<sQueueEntry> smaller(QUEUE_INITIAL, sQueueEntry{nullptr, 0});
      for (ULONG i = 0; i < count; ++i) smaller[i] = mQueue[(mQueueHead + i) % mQueue.size()];
      mQueue.swap(smaller);
      mQueueHead = 0;
      freed = true;
    }
  }
  // Remembers across calls that something was freed, so that malloc_trim, which can be slow, runs
  // once after the last chunk and outside the queue lock.
  if (freed) mTrimPending = true;
#ifdef __GLIBC__
  // The freed blocks go back to the system, not only to the allocator.
  if (!more && mTrimPending) malloc_trim(0);
#endif
  if (!more) mTrimPending = false;
  return more;
}

void cRegistryRouter::SendLocalMessage(cVIDurMessage& message) {
  // Held through the whole call into the object, so another thread cannot unregister it midway.
  // The object may still call the router itself, since the lock is re-entrant.
  tRegistryLocker registry(mRegistryLock);
  if (message.mDestination == 0) {
    EntrypointMessage(message);
  } else if (IsValidHandle(message.mDestination)) {
    if (cNetObject* object = mObjectTable[message.mDestination - 1]) {
      // A message for a handle with no object is otherwise dropped without a trace, and
      // SyscallPoll still returns it to the pool.
      object->EntrypointMessage(message);
    } else if (message.mMethod == M_OBJECT_ADD_TO_DELETE_LIST && mNameTable[message.mDestination - 1][0] != '\0') {
      // The subscriber went while the subscription was on its way: the object that took it
      // on its inform list is told, as the subscriber would have told it when it went.
      cVIDurMessage gone(0);
      gone.mConnectionId = message.mConnectionId;
      gone.mDestination = message.mSource;
      gone.mSource = message.mDestination;
      gone.mMethod = M_OBJECT_DELETED;
      SyscallSendMessage(gone);
    }
  }
}

// --- The router as handle 0

void cRegistryRouter::EntrypointMessage(cVIDurMessage& message) {
  // Methods listed with an empty case are accepted and ignored, which keeps them out of the
  // unknown method trace.
  switch (message.mMethod) {
    case M_REG_TICK:
      RegistryTick();
      break;
    case M_REG_FIND_OBJECT:
      FindObject(message);
      break;
    case M_TEST_PRINT_REGISTRY:
      break;
    case M_REG_TOCK:
      RegistryTock();
      break;
    case M_TEST_PRINT_MESS_POOLS:
      PrintMesspools(message);
      break;
    case M_REG_DO_WORK:
      break;
    default:
      ERR_TRACE("Reg EntrypointMessage unknown method 0x%X, Message->mSource = 0x%X, Message->mConnectionId = 0x%X",
                message.mMethod, message.mSource, unsigned(message.mConnectionId));
      break;
  }
}

void cRegistryRouter::WalkScanList(std::vector<cNetObject*>& list, bool tock) {
  tRegistryLocker registry(mRegistryLock);
  // Walks can nest, so a depth is kept and not a flag: sweeping at the end of an inner walk would
  // move entries under the index of the outer one.
  ++mScanWalkDepth;
  // Objects added during the walk are scanned from the next walk on; objects removed
  // during it are cleared from the list and never called again.
  const size_t count = list.size();
  for (size_t i = 0; i < count && i < list.size(); ++i) {
    cNetObject* object = list[i];
    if (object == nullptr) continue;
    if (tock)
      object->ActionTock();
    else
      object->ActionTick();
  }
  if (--mScanWalkDepth == 0 && mScanListsNeedSweep) SweepScanLists();
}

void cRegistryRouter::RegistryTick() {
  // The steady clock is used because it does not jump when the system time is set.
  mTickStartNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count());
  CheckGiveBack();
  WalkScanList(mTickList, false);
  // FindObject uses the same mMessage for its replies and leaves its own values in it, so every
  // field is set again here. The tock goes out as a message to handle 0 and comes back through
  // EntrypointMessage.
  mMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mMessage.mDestination = 0;
  mMessage.mSource = 0;
  mMessage.mMethod = M_REG_TOCK;
  mMessage.SetLength(0);
  SyscallSendMessage(mMessage);
}

void cRegistryRouter::RegistryTock() { WalkScanList(mTockList, true); }

// Expects FindObject to have filled in connection, destination and any data; a failure reply goes
// out with length 0.
void cRegistryRouter::SendFindReply(VX_NET_DATA_SCALE method) {
  mMessage.mMethod = method;
  SyscallSendMessage(mMessage);
}

// Answers a request to turn a name into a handle. A plain name is looked up here; a name of the
// form host/object is passed on to the router at that host.
void cRegistryRouter::FindObject(cVIDurMessage& message) {
  tRegistryLocker registry(mRegistryLock);
  mMessage.mConnectionId = message.mConnectionId;
  mMessage.mDestination = message.mSource;
  mMessage.mSource = 0;
  mMessage.SetLength(0);

  // Checked before any string function reads the data, since a request can come from a connection
  // and an unterminated name would be read past its end.
  if (!message.HasTerminatedString(0)) {
    ERR_TRACE("Find object request without a terminated name, length: %d, Source: 0x%X, ConnId: %d",
              int(message.GetLength()), message.mSource, int(message.mConnectionId));
    SendFindReply(M_REPLY_FAIL);
    return;
  }
  const char* path = message.GetDataBufferString(0);
  // The split is at the first slash: "north/pump/speed" asks host "north" for "pump/speed".
  if (const char* slash = strchr(path, '/')) {
    std::string host(path, size_t(slash - path));
    // Must be a copy, because the forwarded message is rewritten below in the same buffer that
    // path points into.
    std::string name(slash + 1);
    UWORD connection = NetworkFindConnection(host.c_str());
    if (connection == INVALID_CONNECTION_ID) {
      SendFindReply(M_REPLY_FAIL);
      return;
    }
    // Forward the request with the object name alone; the other router answers the
    // requester directly over that connection.
    message.mConnectionId = connection;
    message.SetLength(VX_NET_DATA_SCALE(name.size() + 1));
    message.SetDataBufferString(name.c_str(), 0);
    SendNetworkMessage(message);
    return;
  }

  cNetObjectHashMap::sEntry* entry = mNameIndex.Find(path);
  if (entry == nullptr || entry->mObject == nullptr) {
    SendFindReply(M_REPLY_FAIL);
    return;
  }
  VX_NET_DATA_SCALE handle = GetHandle(path);
  // The width of the handle in the reply depends on the requester's connection: 4 bytes for V2, 2
  // bytes otherwise.
  if (NetworkIsConnectionVIDurV2(message.mConnectionId)) {
    mMessage.SetLength(4);
    mMessage.SetDataBufferULONG(handle, 0);
  } else {
    mMessage.SetLength(2);
    mMessage.SetDataBufferUWORD(UWORD(handle), 0);
  }
  SendFindReply(M_REPLY_OK);
}

void cRegistryRouter::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  tRegistryLocker registry(mRegistryLock);
  for (VX_NET_DATA_SCALE handle = 1; handle <= MAX_HANDLE; ++handle) {
    // The table is read afresh for each handle, so an object that is unregistered by an earlier
    // object's callback is skipped.
    if (cNetObject* object = mObjectTable[handle - 1]) object->ConnectionTerminated(connectionId, lostComms);
  }
}

// --- Queue dump

const char* cRegistryRouter::NameForDump(VX_NET_DATA_SCALE handle, char* buffer, size_t size) {
  if (handle == 0) return "Registry";
  if (handle > MAX_HANDLE) return "INVALID_HANDLE";
  if (mObjectTable[handle - 1]) return mNameTable[handle - 1];
  snprintf(buffer, size, "NULL Object - Handle %u", handle);
  return buffer;
}

void cRegistryRouter::PrintMesspools(const cVIDurMessage& request) {
  if (request.mConnectionId != LOCAL_CONNECTION_ID) {
    DIAG_TRACE("M_TEST_PRINT_MESS_POOLS from connection %d dropped: only local requests are honoured",
               int(request.mConnectionId));
    return;
  }
  QFile file(QString::fromLatin1(MESSPOOLS_FILE_NAME));
  // The dump is appended to earlier ones, so the size already on disk counts towards the limit.
  qint64 fileSize = QFileInfo::exists(file.fileName()) ? file.size() : 0;
  if (fileSize >= MESSPOOLS_MAX_FILE_SIZE) {
    ERR_TRACE("%s has reached its size limit of %lld bytes, no printout written", MESSPOOLS_FILE_NAME,
              (long long)MESSPOOLS_MAX_FILE_SIZE);
    return;
  }
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    ERR_TRACE("Could not open Messpools.txt for writing");
    return;
  }

  std::vector<sQueuedMessageInfo> snapshot;
  {
    tQueueLocker queue(mQueueLock);
    const ULONG count = mRingCount;
    // Messages already taken into the current batch are no longer in the ring. They are listed
    // first because they will be delivered first.
    const sBatchRest rest = tBatchRest;
    // Only a snapshot is taken under the queue lock; the slow file writing happens after it is
    // released, so posters are not held up by the disk.
    snapshot.reserve(count + (rest.mEnd - rest.mNext));
    for (ULONG i = rest.mNext; i < rest.mEnd; ++i) {
      const cVIDurMessage* m = static_cast<const sQueueEntry*>(rest.mEntries)[i].mMessage;
      snapshot.push_back(sQueuedMessageInfo{m->mConnectionId, m->mSource, m->mDestination, m->mMethod, m->GetLength()});
    }
    for (ULONG i = 0; i < count; ++i) {
      const cVIDurMessage* m = mQueue[(mQueueHead + i) % mQueue.size()].mMessage;
      snapshot.push_back(sQueuedMessageInfo{m->mConnectionId, m->mSource, m->mDestination, m->mMethod, m->GetLength()});
    }
  }

  char time[64];
  FormatLocalTime(time, sizeof(time));
  char line[512];
  snprintf(line, sizeof(line), "-------------------Messpools Printout: %s\n", time);
  fileSize += file.write(line);

  bool cut = false;
  for (const sQueuedMessageInfo& m : snapshot) {
    // Tested before each line, so the file can pass the limit by the last line written and the
    // closing line.
    if (fileSize >= MESSPOOLS_MAX_FILE_SIZE) {
      cut = true;
      break;
    }
    VX_NET_DATA_SCALE adjusted = m.mMethod;
    char kind[64];
    // The adjusted number is the offset from the base that applies: with a base of 1000, method
    // 1005 is shown as 5. Below both bases the raw number is kept and a generic name is looked up.
    if (m.mMethod >= PARAMETER_BASE) {
      adjusted = m.mMethod - PARAMETER_BASE;
      snprintf(kind, sizeof(kind), "PARAMETER_BASE method");
    } else if (m.mMethod >= NON_PARAMETER_BASE) {
      adjusted = m.mMethod - NON_PARAMETER_BASE;
      snprintf(kind, sizeof(kind), "NON_PARAMETER_BASE method");
    } else if (const char* generic = GenericMethodName(m.mMethod)) {
      snprintf(kind, sizeof(kind), "Is: %s", generic);
    } else {
      snprintf(kind, sizeof(kind), "unspecified base method");
    }
    char sourceBuffer[64];
    char destinationBuffer[64];
    const char* source;
    // A remote source handle belongs to the other side's registry; looking it up in the local
    // table would print the name of an unrelated object.
    if (m.mConnectionId != LOCAL_CONNECTION_ID) {
      snprintf(sourceBuffer, sizeof(sourceBuffer), "Remote Object - Handle %u", m.mSource);
      source = sourceBuffer;
    } else {
      source = NameForDump(m.mSource, sourceBuffer, sizeof(sourceBuffer));
    }
    const char* destination = NameForDump(m.mDestination, destinationBuffer, sizeof(destinationBuffer));
    snprintf(line, sizeof(line),
             "Message - Connection ID: %d   RawMethod: %d  Adjusted: %d  %s   Length: %d   Source: \"%s\"   "
             "Destination: \"%s\"\n",
             int(m.mConnectionId), int(m.mMethod), int(adjusted), kind, int(m.mLength), source, destination);
    fileSize += file.write(line);
  }
  if (cut)
    ERR_TRACE("%s reached its size limit of %lld bytes, printout cut short", MESSPOOLS_FILE_NAME,
              (long long)MESSPOOLS_MAX_FILE_SIZE);

  FormatLocalTime(time, sizeof(time));
  snprintf(line, sizeof(line), "----------------------------------End: %s\n", time);
  file.write(line);
  file.close();
}
