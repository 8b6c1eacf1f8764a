#pragma once
// The registry router: handles, names, scan lists and the local message queue.
// Registration, look-ups by name and delivery run under the registry lock; posting
// takes only the queue lock, which is never held during delivery.
#include <QRecursiveMutex>
#include <atomic>
#include <vector>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cNetObject;
class cVIDurMessagePool;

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
  ULONG GetNumberOfMessagesInBuffer();
  int SyscallPoll();
  void SendLocalMessage(cVIDurMessage& message);
  void SetSyscallPollCanRun(bool canRun);
  bool GetSyscallPollCanRun();
  void MessagesPollLock() { mRegistryLock.lock(); }
  void MessagesPollUnLock() { mRegistryLock.unlock(); }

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

  bool AddMessageToMessageBuffer(const cVIDurMessage& message, bool atFront);
  void QueueMessage(const cVIDurMessage& message, bool atFront);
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

  QRecursiveMutex mRegistryLock;
  QRecursiveMutex mQueueLock;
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
  // Message queue: a ring of pointers that grows in blocks of QUEUE_GROWTH.
  static const ULONG QUEUE_GROWTH = 128;
  std::vector<cVIDurMessage*> mQueue;
  ULONG mQueueHead;
  ULONG mQueueCount;
  cVIDurMessagePool* mPool;
  std::atomic<bool> mPollCanRun;
  bool mPoolsFullReported;
};

extern cRegistryRouter* gRegistryRouter;
