#pragma once
// A network object that turns a path ("Name" or "Host/Name") into a connection id and
// a handle, optionally remembering recent answers in a small ring cache.
#include "NetObject.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

struct sObjectHandleCacheItem {
  char mPath[MAX_OBJECT_PATH_LENGTH + 1];
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mHandle;
  bool mValid;
};

// Fixed ring of recent find answers. No lock of its own.
class cObjectHandleCache {
public:
  explicit cObjectHandleCache(UWORD count);
  ~cObjectHandleCache();
  cObjectHandleCache(const cObjectHandleCache&) = delete;
  cObjectHandleCache& operator=(const cObjectHandleCache&) = delete;

  // Writes at the insert position and moves it on; an earlier entry of the same path stays.
  void AddObjectToCache(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle);
  bool TryCacheFind(const char* path, UWORD& connectionId, VX_NET_DATA_SCALE& handle);
  // 0xFFFF invalidates every entry, any other id the entries of that connection.
  void ClearObjectCache(UWORD connectionId);

  UWORD GetCount() const { return mCount; }
  const sObjectHandleCacheItem& GetItem(UWORD index) const { return mItems[index]; }

private:
  UWORD mCount;
  sObjectHandleCacheItem* mItems;
  UWORD mInsertPosition;
  UWORD mLastHit;
};

class cSeekObject : public cNetObject {
public:
  cSeekObject(const char* name, int numberOfParameters, bool tickScan, UWORD cacheSize);
  ~cSeekObject() override;

  // Starts a find unless one is pending; answered through FoundObject.
  void SeekObject(const char* path);
  // Sends the find request to the router; leaves the pending flag alone.
  void FindObject(const char* path);
  // As SeekObject, but a registered local name is answered ahead of the queue.
  void FindLocalSeekRemote(const char* path);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;

  // Handle 0xFFFFFFFF with connection 0xFFFF means not found.
  virtual void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) = 0;
  virtual void ClearObjectCache(UWORD connectionId);
  virtual bool TryCacheFind(const char* path, UWORD& connectionId, VX_NET_DATA_SCALE& handle);
  virtual void AddObjectToCache(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle);

  bool IsSeekPending() const { return mSeekPending; }
  const char* GetSoughtPath() const { return mSoughtPath; }
  const cObjectHandleCache* GetCache() const { return mCache; }

protected:
  // Self-answer: an M_REPLY_OK from the router's handle to this object.
  void PrepareAnswer(UWORD connectionId, VX_NET_DATA_SCALE handle, bool longForm);
  void CopySoughtPath(const char* path);

  cVIDurMessage mAnswerMessage;
  cObjectHandleCache* mCache;
  bool mSeekPending;
  UWORD mCacheSize;
  char mSoughtPath[MAX_OBJECT_PATH_LENGTH + 1];
};
