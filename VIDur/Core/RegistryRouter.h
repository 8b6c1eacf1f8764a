#pragma once
// The registry router: handles, names, scan lists and the local message queue.
// Registration, look-ups by name and delivery run under the registry lock; posting
// takes only the queue lock, which is never held during delivery.
#include <QRecursiveMutex>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cNetObject;
class cVIDurMessagePool;

// The registry lock. Debug builds also keep the thread that holds it, so code can check
// cheaply that it runs under it.
class cRegistryLock {
public:
  void lock() {
    mMutex.lock();
    Enter();
  }
  bool tryLock() {
    if (!mMutex.tryLock()) return false;
    Enter();
    return true;
  }
  void unlock() {
    const bool work = tHeldHere == 1 && tReleaseWorkPending;
    Leave();
    mMutex.unlock();
    if (work) RunReleaseWork();
  }
  // Work that this thread's outermost release of the lock runs just after it: the
  // network layer writes there the frames it held while the lock was held.
  static void SetReleaseHook(void (*hook)()) { sReleaseHook.store(hook); }
  static void RequestReleaseWork() { tReleaseWorkPending = true; }
  // True when the calling thread holds the lock, in every build.
  static bool HeldHere() { return tHeldHere > 0; }
  // True when the calling thread holds the lock (release builds: always true).
  bool IsHeldByCurrentThread() const {
#ifndef NDEBUG
    return mOwner.load(std::memory_order_relaxed) == QThread::currentThreadId();
#else
    return true;
#endif
  }

private:
  static void RunReleaseWork() {
    tReleaseWorkPending = false;
    if (void (*hook)() = sReleaseHook.load()) hook();
  }
  // The same layout in every build; only debug builds keep it up to date.
  void Enter() {
    ++tHeldHere;
#ifndef NDEBUG
    if (mDepth++ == 0) mOwner.store(QThread::currentThreadId(), std::memory_order_relaxed);
#endif
  }
  void Leave() {
    --tHeldHere;
#ifndef NDEBUG
    if (--mDepth == 0) mOwner.store(nullptr, std::memory_order_relaxed);
#endif
  }
  // Read in debug builds only.
  [[maybe_unused]] std::atomic<Qt::HANDLE> mOwner{nullptr};
  [[maybe_unused]] int mDepth = 0;  // changed by the holder only
  static inline thread_local int tHeldHere = 0;  // one registry per program
  static inline thread_local bool tReleaseWorkPending = false;
  static inline std::atomic<void (*)()> sReleaseHook{nullptr};
  QRecursiveMutex mMutex;
};

class cNetObjectHashMap {
public:
  struct sEntry {
    const char* mKey;
    cNetObject* mObject;
    sEntry* mNext;
  };

  cNetObjectHashMap();
  virtual ~cNetObjectHashMap();

  static ULONG HashFunction(const char* name);
  static int CompareFunction(const char* a, const char* b);

  void Insert(const char* key, cNetObject* object);
  sEntry* Find(const char* name) const;
  bool Remove(const char* name);  // first entry that compares equal
  ULONG BucketCount() const { return mBucketCount; }
  ULONG EntryCount() const { return mEntryCount; }

private:
  void Grow();

  sEntry** mBuckets;
  ULONG mBucketCount;
  ULONG mEntryCount;
  ULONG mGrowthThreshold;
};

class cRegistryRouter {
public:
  cRegistryRouter();
  virtual ~cRegistryRouter();

  // Registration (called by cNetObject).
  void RegisterNetworkObject(cNetObject* object, const char* name);
  void UnRegisterNetworkObject(cNetObject* object);
  void AddObjectToScan(cNetObject* object);
  void AddObjectToTockScan(cNetObject* object);
  VX_NET_DATA_SCALE TakeHandle();
  void ReleaseHandle(VX_NET_DATA_SCALE handle);
  void CheckNetObjectNameLength(const char*) {}

  // Look-ups.
  VX_NET_DATA_SCALE GetHandle(const char* name);
  const char* GetObjectName(VX_NET_DATA_SCALE handle);
  cNetObject* GetObject(VX_NET_DATA_SCALE handle);  // under the registry lock

  // Queue and delivery.
  void PostLocalMessage(const cVIDurMessage& message);
  void PrependLocalMessage(const cVIDurMessage& message);
  ULONG GetNumberOfMessagesInBuffer() const { return mQueueCount.load(); }

  // Messages received on a connection are queued on the connection's account: its
  // queued, undelivered messages are counted so that it can stop reading while they
  // exceed the quota. Connections together may fill only part of the pools; past that
  // the poster waits until delivery makes room (it gives up, with a trace, only when
  // delivery has stopped). False when the message was not queued.
  static const UWORD MAX_QUEUE_ACCOUNTS = 256;  // accounts 1 .. 255; 0 is not accounted
  static const ULONG ACCOUNT_QUOTA_MESSAGES = 64;
  static const ULONG ACCOUNT_QUOTA_BYTES = 64 * 1024;
  static const ULONG REMOTE_MAX_MESSAGES = 30000;
  static const ULONG REMOTE_MAX_BYTES = 16 * 1024 * 1024;
  // Past this many queued remote messages each connection may hold only an eighth of its
  // quota, so that what many busy peers queue cannot hold up another client's requests.
  static const ULONG REMOTE_BUSY_MESSAGES = 256;
  bool PostConnectionMessage(const cVIDurMessage& message, UWORD account);
  // Whether the account's queued messages exceed its quota.
  bool IsAccountOverQuota(UWORD account) const;
  // The account's poster stops reading. True: paused; once the account has drained to
  // half its quota the delivery thread, without router locks, tells the connection to
  // read again (NetworkResumeConnectionReading). False: it drained meanwhile; go on.
  bool PauseAccount(UWORD account);
  ULONG GetAccountQueuedMessages(UWORD account) const;
  ULONG GetRemoteQueuedMessages() const { return mRemoteMessages.load(); }
  ULONG GetRemoteQueuedBytes() const { return mRemoteBytes.load(); }

  // The delivery thread is about to sleep (true) or runs again (false); posters wake it
  // only while it may be sleeping.
  void SetDeliveryWaiting(bool waiting) { mDeliveryWaiting.store(waiting); }

  // Pools and queue beyond their steady size are given back once the queue has stayed
  // short for TRIM_AFTER_QUIET_TICKS ticks, TRIM_CHUNK messages per tick. Also callable
  // directly; true when more is left to give back.
  static const int TRIM_AFTER_QUIET_TICKS = 50;
  static const ULONG TRIM_QUIET_QUEUE_LENGTH = 1000;
  static const ULONG TRIM_CHUNK = 5000;
  bool GiveBackMemory();
  // Steady-clock nanoseconds at which the last M_REG_TICK began to be delivered.
  qint64 GetLastTickStartNs() const { return mTickStartNs.load(); }
  const cVIDurMessagePool& Pool() const { return *mPool; }
  ULONG GetQueueCapacity();
  int SyscallPoll();
  void SendLocalMessage(cVIDurMessage& message);
  void SetSyscallPollCanRun(bool canRun);
  bool GetSyscallPollCanRun();
  void MessagesPollLock() { mRegistryLock.lock(); }
  void MessagesPollUnLock() { mRegistryLock.unlock(); }
  // Debug builds: whether the calling thread may create, destroy or call network
  // objects, that is holds the registry lock, or is the only thread that has delivered
  // messages. Release builds: always true.
  bool MayUseObjects() const;
  // The calling thread delivers no more messages (the syscall thread as it stops).
  void DeliveryEnds();

  // The router as handle 0.
  void EntrypointMessage(cVIDurMessage& message);
  void ConnectionTerminated(UWORD connectionId, bool lostComms);

  // Path of the queue dump file ("Messpools.txt" in the working directory).
  static const char* MESSPOOLS_FILE_NAME;
  static const qint64 MESSPOOLS_MAX_FILE_SIZE = 1024 * 1024;

protected:
  // Pooled copy of the given length, or nullptr when the pools refuse; called under
  // the queue lock.
  virtual cVIDurMessage* GetPooledMessage(VX_NET_DATA_SCALE length);

private:
  struct sQueuedMessageInfo {
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mSource;
    VX_NET_DATA_SCALE mDestination;
    VX_NET_DATA_SCALE mMethod;
    VX_NET_DATA_SCALE mLength;
  };

  struct sQueueEntry {
    cVIDurMessage* mMessage;
    UWORD mAccount;  // 0: not accounted
  };
  struct sQueueAccount {
    std::atomic<ULONG> mMessages{0};
    std::atomic<ULONG> mBytes{0};
    std::atomic<bool> mPaused{false};
  };

  // Under the queue lock: a pooled copy at the back (or front); false when the pools refuse.
  bool AddMessageToMessageBuffer(const cVIDurMessage& message, bool atFront, UWORD account);
  // Queues; true when queued, false when the pools refused (reported once).
  bool QueueMessage(const cVIDurMessage& message, bool atFront, UWORD account);
  bool RemoteRoomFor(VX_NET_DATA_SCALE length) const;
  ULONG AccountQuotaMessages() const;
  bool WaitForRemoteRoom(VX_NET_DATA_SCALE length);
  // Returns a delivered message to its pool and settles its account. Queue lock held.
  void ReturnDelivered(const sQueueEntry& entry);
  // After ReturnDelivered, without the queue lock.
  void AfterReturn(UWORD account);
  // Delivery takes up to DELIVERY_BATCH messages per hold of the queue lock, so that it
  // does not queue up behind every poster for each message.
  static const ULONG DELIVERY_BATCH = 64;
  // Under the queue lock: puts undelivered messages of a batch back at the front, behind
  // the prepended ones that came in since the batch was taken.
  void PutBackUndelivered(const sQueueEntry* entries, ULONG count, ULONG prependedSince);
  // The ring's two ends, under the queue lock.
  void RingPushFront(const sQueueEntry& entry);
  sQueueEntry RingPopFront();
  void GrowQueue();
  void CheckGiveBack();
  void ReportPoolsFull(const sQueuedMessageInfo& info);
  bool CheckDestination(const cVIDurMessage& message);
  void WakeSyscallThread();
  void RegistryTick();
  void RegistryTock();
  void FindObject(cVIDurMessage& message);
  void SendFindReply(VX_NET_DATA_SCALE method);
  void PrintMesspools(const cVIDurMessage& message);
  void WalkScanList(std::vector<cNetObject*>& list, bool tock);
  void RemoveFromScanList(std::vector<cNetObject*>& list, cNetObject* object);
  void SweepScanLists();
  const char* NameForDump(VX_NET_DATA_SCALE handle, char* buffer, size_t size);
  const char* RegisteredNameNoWait(VX_NET_DATA_SCALE handle);

  // Lock order of the program (a thread holding a lock takes only locks below it):
  //   1. the registry lock (cSyscallLocker): registration, look-ups, delivery, and every
  //      creation and destruction of, and call into, a network object; owners delete
  //      objects through tOwned, which takes it;
  //   2. the audio core's tick lock (after the unit object's own lock on the tick thread);
  //   3. the system builder's lock and the connection table's lock, nested in each other
  //      only while the registry lock is held (a closing connection is taken out under
  //      the registry and table locks); the table's lost-comms lock is never taken under
  //      the table lock;
  //   4. the syscall thread's wake-up mutex (gSyscallWaitMutex) and the connections'
  //      room mutex (posters waiting for the pools);
  //   5. the queue lock: posting only, never held during delivery;
  //   6. leaf locks that call out to nothing: driver locks (DSP command rings, mic-pre
  //      frame, simulated drivers), the builder's report lock, the trace lock.
  cRegistryLock mRegistryLock;
  std::mutex mQueueLock;
  cNetObjectHashMap mNameIndex;
  char (*mNameTable)[MAX_OBJECT_NAME_LENGTH + 1];
  cNetObject** mObjectTable;
  VX_NET_DATA_SCALE* mSlots;
  ULONG mSlotsHead;
  ULONG mSlotsTail;
  // Scan lists; an entry removed while a list is walked is cleared and swept afterwards.
  std::vector<cNetObject*> mTickList;
  std::vector<cNetObject*> mTockList;
  int mScanWalkDepth;
  bool mScanListsNeedSweep;
  cVIDurMessage mMessage;
  // Message queue: a ring that doubles when full, up to QUEUE_MAXIMUM entries (more
  // than the pools can hand out), and shrinks back when memory is given back.
  static const ULONG QUEUE_INITIAL = 4096;
  static const ULONG QUEUE_MAXIMUM = 1UL << 18;
  std::vector<sQueueEntry> mQueue;
  ULONG mQueueHead;
  ULONG mRingCount = 0;  // entries in the ring (queue lock)
  std::atomic<ULONG> mPrepended{0};  // messages ever queued at the front (changed under the queue lock)
  // Messages not yet handed to an object: the ring and the rest of a delivery batch.
  std::atomic<ULONG> mQueueCount;
  cVIDurMessagePool* mPool;
  std::atomic<bool> mPollCanRun;
  bool mPoolsFullReported;
  std::atomic<bool> mDeliveryWaiting{false};
  sQueueAccount mAccounts[MAX_QUEUE_ACCOUNTS];
  std::atomic<ULONG> mRemoteMessages{0};
  std::atomic<ULONG> mRemoteBytes{0};
  std::mutex mRoomMutex;
  std::condition_variable mRoomCondition;
  std::atomic<int> mRoomWaiters{0};
  int mQuietTicks = 0;        // delivery thread only
  bool mTrimPending = false;  // memory was freed and not yet handed back to the system
  std::atomic<qint64> mTickStartNs{0};
  std::atomic<Qt::HANDLE> mDeliveryThread{nullptr};  // the last thread that delivered (debug builds)
};

extern cRegistryRouter* gRegistryRouter;
