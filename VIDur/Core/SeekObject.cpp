/*
 * Turns a path into a connection id and a handle by messages instead of a return value. SeekObject
 * either answers itself from the ring cache or sends a find request to handle 0; both ways the
 * reply reaches EntrypointMessage, which passes the result to FoundObject. mSeekPending bridges
 * the gap: SeekObject sets it before a message goes out and EntrypointMessage clears it before
 * FoundObject runs, so replies outside an open seek are dropped. mSoughtPath keeps the path
 * meanwhile, and the reply's length tells a router's answer from a self-made one.
 */
#include "SeekObject.h"

#include <cstring>

#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {
// strncpy leaves the target unterminated when the path fills it, so the last byte is set by hand.
// Targets need MAX_OBJECT_PATH_LENGTH + 1 bytes; longer paths are cut and null becomes empty.
void CopyPath(char* target, const char* path) {
  if (!path) path = "";
  strncpy(target, path, MAX_OBJECT_PATH_LENGTH);
  target[MAX_OBJECT_PATH_LENGTH] = '\0';
}
}  // namespace

// ---------------------------------------------------------------------------
// cObjectHandleCache

cObjectHandleCache::cObjectHandleCache(UWORD count) : mCount(count), mItems(nullptr), mInsertPosition(0), mLastHit(0) {
  // With a count of 0 mItems stays null: add and find return early, and the loops run zero times.
  if (mCount > 0) mItems = new sObjectHandleCacheItem[mCount];
  for (UWORD i = 0; i < mCount; ++i) {
    mItems[i].mPath[0] = '\0';
    mItems[i].mConnectionId = INVALID_CONNECTION_ID;
    mItems[i].mHandle = INVALID_HANDLE;
    mItems[i].mValid = false;
  }
}

cObjectHandleCache::~cObjectHandleCache() { delete[] mItems; }

// Slots are overwritten in turn, valid or not: with 4 items the fifth add replaces the first.
void cObjectHandleCache::AddObjectToCache(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (mCount == 0) return;
  sObjectHandleCacheItem& item = mItems[mInsertPosition];
  CopyPath(item.mPath, path);
  item.mConnectionId = connectionId;
  item.mHandle = handle;
  item.mValid = true;
  if (++mInsertPosition >= mCount) mInsertPosition = 0;
}

// Starts at the last hit, so a path sought repeatedly matches on the first compare. With 4 items
// and a last hit at 2 the order is 2, 3, 0, 1. A miss leaves the outputs untouched.
bool cObjectHandleCache::TryCacheFind(const char* path, UWORD& connectionId, VX_NET_DATA_SCALE& handle) {
  if (mCount == 0 || !path) return false;
  UWORD index = mLastHit < mCount ? mLastHit : 0;
  for (UWORD n = 0; n < mCount; ++n) {
    const sObjectHandleCacheItem& item = mItems[index];
    if (item.mValid && strcmp(item.mPath, path) == 0) {
      connectionId = item.mConnectionId;
      handle = item.mHandle;
      mLastHit = index;
      return true;
    }
    if (++index >= mCount) index = 0;
  }
  return false;
}

void cObjectHandleCache::ClearObjectCache(UWORD connectionId) {
  for (UWORD i = 0; i < mCount; ++i) {
    if (connectionId == INVALID_CONNECTION_ID || mItems[i].mConnectionId == connectionId) mItems[i].mValid = false;
  }
}

// ---------------------------------------------------------------------------
// cSeekObject

cSeekObject::cSeekObject(const char* name, int numberOfParameters, bool tickScan, UWORD cacheSize)
    : cNetObject(name, VX_NET_DATA_SCALE(numberOfParameters), tickScan, false),
      mCache(cacheSize != 0 ? new cObjectHandleCache(cacheSize) : nullptr),
      mSeekPending(false),
      mCacheSize(cacheSize) {
  mSoughtPath[0] = '\0';
}

cSeekObject::~cSeekObject() { delete mCache; }

void cSeekObject::CopySoughtPath(const char* path) { CopyPath(mSoughtPath, path); }

// The short form carries only the low 16 bits: handle 0x00012345 would arrive as 0x2345, so larger
// handles need the long form.
void cSeekObject::PrepareAnswer(UWORD connectionId, VX_NET_DATA_SCALE handle, bool longForm) {
  mAnswerMessage.mMethod = M_REPLY_OK;
  mAnswerMessage.mSource = 0;
  mAnswerMessage.mDestination = mHandle;
  mAnswerMessage.mConnectionId = connectionId;
  // One byte longer than a router's answer, so it is not cached again.
  if (longForm) {
    mAnswerMessage.SetLength(5);
    mAnswerMessage.SetDataBufferULONG(handle, 0);
    mAnswerMessage.SetDataBufferUBYTE(0, 4);
  } else {
    mAnswerMessage.SetLength(3);
    mAnswerMessage.SetDataBufferUWORD(UWORD(handle), 0);
    mAnswerMessage.SetDataBufferUBYTE(0, 2);
  }
}

// A call during an open seek is dropped, not queued; the answer still to come belongs to the
// earlier path.
void cSeekObject::SeekObject(const char* path) {
  if (mSeekPending) return;
  if (!path) path = "";
  CopySoughtPath(path);

  size_t length = strlen(path);
  // Measured on the caller's path, because mSoughtPath is already cut to fit. The failure is
  // posted to this object, so it ends in EntrypointMessage like any other reply.
  if (length > size_t(MAX_OBJECT_PATH_LENGTH)) {
    ERR_TRACE("Seek path too long: %d, \"%s\"", int(length), mSoughtPath);
    mAnswerMessage.mMethod = M_REPLY_FAIL;
    mAnswerMessage.mSource = 0;
    mAnswerMessage.mDestination = mHandle;
    mAnswerMessage.mConnectionId = LOCAL_CONNECTION_ID;
    mAnswerMessage.SetLength(0);
    mSeekPending = true;
    if (gRegistryRouter) gRegistryRouter->PostLocalMessage(mAnswerMessage);
    return;
  }

  UWORD connectionId = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE handle = INVALID_HANDLE;
  if (TryCacheFind(mSoughtPath, connectionId, handle)) {
    PrepareAnswer(connectionId, handle, NetworkIsConnectionVIDurV2(connectionId));
    // Set before posting: a reply delivered while the flag is clear is ignored, and the seek would
    // then stay open.
    mSeekPending = true;
    if (gRegistryRouter) gRegistryRouter->PostLocalMessage(mAnswerMessage);
    return;
  }
  mSeekPending = true;
  FindObject(path);
}

// The length counts the closing NUL, so "Fader" asks for 6 bytes. A caller other than SeekObject
// must have a seek open, or EntrypointMessage drops the reply.
void cSeekObject::FindObject(const char* path) {
  if (!path) path = "";
  VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(strlen(path)) + 1;
  mRequestMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mRequestMessage.mDestination = 0;
  mRequestMessage.mSource = mHandle;
  mRequestMessage.mMethod = M_REG_FIND_OBJECT;
  mRequestMessage.SetLength(length);
  mRequestMessage.SetDataBufferString(path, 0);
  SyscallSendMessage(mRequestMessage);
}

void cSeekObject::FindLocalSeekRemote(const char* path) {
  if (mSeekPending) return;
  if (!path) path = "";
  // A slash or an overlong name cannot be a local name, so those go straight to SeekObject, as do
  // names the router does not know.
  if (strchr(path, '/') == nullptr && strlen(path) <= size_t(MAX_OBJECT_NAME_LENGTH) && gRegistryRouter) {
    VX_NET_DATA_SCALE handle = gRegistryRouter->GetHandle(path);
    if (handle != INVALID_HANDLE) {
      CopySoughtPath(path);
      PrepareAnswer(LOCAL_CONNECTION_ID, handle, true);
      mSeekPending = true;
      gRegistryRouter->PrependLocalMessage(mAnswerMessage);
      return;
    }
  }
  SeekObject(path);
}

void cSeekObject::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_REPLY_OK: {
      if (!mSeekPending) return;
      // Cleared first so that FoundObject may start the next seek. The path it receives is
      // mSoughtPath itself, which such a seek overwrites.
      mSeekPending = false;
      VX_NET_DATA_SCALE length = message.GetLength();
      VX_NET_DATA_SCALE handle;
      // The answer's form is told by its length: 4 (5 from the cache) a ULONG, 2 (3) a UWORD.
      if (length == 4 || length == 5) {
        handle = message.GetDataBufferULONG(0);
      } else if (length == 2 || length == 3) {
        handle = message.GetDataBufferUWORD(0);
      } else {
        DIAG_TRACE("Invalid find answer length: %d, for \"%s\", ConnId: %d", int(length), mSoughtPath,
                   int(message.mConnectionId));
        FoundObject(mSoughtPath, INVALID_CONNECTION_ID, INVALID_HANDLE);
        return;
      }
      // Done before FoundObject, which may change mSoughtPath. Lengths 5 and 3 are self-made
      // answers and stay out of the ring.
      if (mCache && (length == 4 || length == 2) && handle != INVALID_HANDLE)
        AddObjectToCache(mSoughtPath, message.mConnectionId, handle);
      FoundObject(mSoughtPath, message.mConnectionId, handle);
      return;
    }
    case M_REPLY_FAIL:
      if (!mSeekPending) return;
      mSeekPending = false;
      FoundObject(mSoughtPath, INVALID_CONNECTION_ID, INVALID_HANDLE);
      return;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

void cSeekObject::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  cNetObject::ConnectionTerminated(connectionId, lostComms);
  ClearObjectCache(connectionId);
}

void cSeekObject::ClearObjectCache(UWORD connectionId) {
  if (mCache) mCache->ClearObjectCache(connectionId);
}

bool cSeekObject::TryCacheFind(const char* path, UWORD& connectionId, VX_NET_DATA_SCALE& handle) {
  return mCache ? mCache->TryCacheFind(path, connectionId, handle) : false;
}

void cSeekObject::AddObjectToCache(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (mCache) mCache->AddObjectToCache(path, connectionId, handle);
}
