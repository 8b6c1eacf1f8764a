/*
 * Gives an object its registration, its numbered parameters and, for each parameter, an inform
 * list of the objects to be told of new values. Adding a listener also asks that listener to note
 * this object in its delete list; when the listener unregisters, it notifies the objects noted
 * there and they drop it from their inform lists. Derived classes handle their own parameters in
 * EntrypointMessage, pass the rest down to the base, and send values out through the inform
 * functions. The lists and the two reused member messages have no lock of their own, so callers
 * must hold the registry lock or run on the delivering thread.
 */
#include "NetObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Parameters are numbered from PARAMETER_BASE (4096), and 4096 + 0xFFFFF000 is 2^32, so a smaller
// count keeps every parameter number within 32 bits.
const VX_NET_DATA_SCALE MAX_NUMBER_OF_PARAMETERS = 0xFFFFF000;

// Inform-list request payloads (big-endian).
const VX_NET_DATA_SCALE ADD_TO_INFORM_LIST_V1_LENGTH = 10;
// V2 widens the handle and both methods from 16 to 32 bits, while the connection id stays at 16: 2
// + 3*4 + 2 flag bytes = 16, against 2 + 3*2 + 2 = 10 for V1. Remove requests carry no flag bytes,
// hence 14 and 8.
const VX_NET_DATA_SCALE ADD_TO_INFORM_LIST_V2_LENGTH = 16;
const VX_NET_DATA_SCALE REMOVE_FROM_INFORM_LIST_V1_LENGTH = 8;
const VX_NET_DATA_SCALE REMOVE_FROM_INFORM_LIST_V2_LENGTH = 14;

// mSourceMethod is the parameter of this object being listened to; mMethod is the method under
// which the listener wants to receive it. The two flags stay zero in remove requests.
struct sInformRequest {
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mHandle;
  VX_NET_DATA_SCALE mMethod;
  VX_NET_DATA_SCALE mSourceMethod;
  UBYTE mDatagram;
  UBYTE mSync;
};

// Reads the fields shared by add and remove requests; the caller checked the length.
sInformRequest ReadInformRequest(const cVIDurMessage& message, bool v2) {
  sInformRequest r{};
  r.mConnectionId = message.GetDataBufferUWORD(0);
  if (v2) {
    r.mHandle = message.GetDataBufferULONG(2);
    r.mMethod = message.GetDataBufferULONG(6);
    r.mSourceMethod = message.GetDataBufferULONG(10);
  } else {
    r.mHandle = message.GetDataBufferUWORD(2);
    r.mMethod = message.GetDataBufferUWORD(4);
    r.mSourceMethod = message.GetDataBufferUWORD(6);
  }
  return r;
}

// Debug builds: network objects are created, destroyed and called under the registry
// lock (or on the one thread that delivers messages).
void CheckRegistryLock(const char* what, const char* name) {
#ifndef NDEBUG
  cRegistryRouter* router = gRegistryRouter;
  // With no router there is no lock to check, so the call passes.
  if (router && !router->MayUseObjects()) {
    fprintf(stderr, "Network object %s without the registry lock: \"%s\"\n", what, name ? name : "");
    abort();
  }
#else
  (void)what;
  (void)name;
#endif
}

void FreeInformList(sInformListEntry* entry) {
  while (entry) {
    sInformListEntry* next = entry->mNext;
    delete entry;
    entry = next;
  }
}

}  // namespace

// Captures what a sender sent, so it can later be compared with the value the object ended up
// holding. It must be built before handling alters the message. The bytes are copied only if the
// sender listens to that parameter itself, because otherwise there is nobody to correct.
cSentValue::cSentValue(const cNetObject& owner, const cVIDurMessage& message)
    : mKept(owner.IsListening(message.mConnectionId, message.mSource, message.mMethod)),
      mConnectionId(message.mConnectionId),
      mSender(message.mSource),
      mMethod(message.mMethod) {
  if (mKept) mBytes.assign(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

bool cSentValue::Matches(const cVIDurMessage& value) const {
  // With nothing kept, the answer is a match: InformOtherObjects then skips a sender that was not
  // listening anyway.
  if (!mKept) return true;
  // The empty test keeps memcmp away from the possibly null data pointer of an empty vector.
  return value.GetLength() == mBytes.size() &&
         (mBytes.empty() || std::memcmp(value.GetDataBuffer(), mBytes.data(), mBytes.size()) == 0);
}

cNetObject::cNetObject(const char* name, VX_NET_DATA_SCALE numberOfParameters, bool tickScan, bool tockScan)
    : mName(nullptr),
      mDeleteList(nullptr),
      mRegistered(false),
      mNumberOfParameters(numberOfParameters),
      mInformLists(nullptr),
      mHandle(INVALID_HANDLE) {
  // An excessive count leaves the object registered but without parameters, so later requests to
  // listen to it fail the range check.
  if (mNumberOfParameters >= MAX_NUMBER_OF_PARAMETERS) {
    ERR_TRACE("%s - mNumberOfParameters  = 0x%X, exceeds maximum", name ? name : "", mNumberOfParameters);
    mNumberOfParameters = 0;
  }
  // The trailing parentheses set every list head to null, which the list walks and the quick
  // "nobody listens" tests rely on.
  if (mNumberOfParameters > 0) mInformLists = new sInformListEntry*[mNumberOfParameters]();

  CheckRegistryLock("created", name);
  if (cRegistryRouter* router = gRegistryRouter) {
    router->RegisterNetworkObject(this, name);
    if (tickScan) router->AddObjectToScan(this);
    if (tockScan) router->AddObjectToTockScan(this);
  }
  // Set even without a router, so the destructor's check for a forgotten Unregister still works.
  mRegistered = true;
}

cNetObject::~cNetObject() {
  // Unregister belongs earlier, while the whole object exists. Here the derived part is already
  // destroyed, and virtual calls reach no further than cNetObject.
  if (mRegistered) {
    ERR_TRACE("This object (%s) should have been unregistered by now", GetName());
  }
  // Never leave the router pointing at a destroyed object.
  Unregister();
}

void cNetObject::YourHandleIs(VX_NET_DATA_SCALE handle, const char* name) {
  // Keeps the pointer, not a copy, so the string must outlive the object's use of it.
  mName = name;
  mHandle = handle;
  mRequestMessage.mSource = handle;
}

// Leaves the registry first, then tells the objects in the delete list, then frees the inform
// lists. A second call finds the flag cleared and both lists gone, and does nothing. mHandle is
// kept, because the receivers of the notices find their entries by it.
void cNetObject::Unregister() {
  if (mRegistered) {
    CheckRegistryLock("destroyed", mName);
    if (cRegistryRouter* router = gRegistryRouter) router->UnRegisterNetworkObject(this);
    mRegistered = false;
  }

  while (mDeleteList) {
    sDeleteListEntry* entry = mDeleteList;
    // The entry is unlinked before the send, so that anything the send sets off on this thread
    // finds an intact list.
    mDeleteList = entry->mNext;
    mRequestMessage.mConnectionId = entry->mConnectionId;
    mRequestMessage.mDestination = entry->mHandle;
    mRequestMessage.mSource = mHandle;
    mRequestMessage.mMethod = M_OBJECT_DELETED;
    mRequestMessage.SetLength(0);
    SyscallSendMessage(mRequestMessage);
    delete entry;
  }

  if (mInformLists) {
    for (VX_NET_DATA_SCALE i = 0; i < mNumberOfParameters; ++i) FreeInformList(mInformLists[i]);
    delete[] mInformLists;
    mInformLists = nullptr;
  }
  // Range checks elsewhere compare against this count, so zero keeps them from touching the freed
  // array.
  mNumberOfParameters = 0;
}

// --- Generic methods

void cNetObject::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_OBJECT_ADD_TO_INFORM_LIST:
      AddObjectToInformList(&message);
      break;
    case M_OBJECT_REMOVE_FROM_INFORM_LIST:
      RemoveObjectFromInformList(&message);
      break;
    case M_OBJECT_ADD_TO_DELETE_LIST:
      AddObjectToDeleteList(&message, 1);
      break;
    case M_OBJECT_DELETED:
      ObjectDeleted(&message);
      break;
    case M_OBJECT_REMOVE_FROM_DELETE_LIST:
      DecrementDeleteListRefCount(&message, 1);
      break;
    case M_ALL_SET_CURRENT_STORE:
      // The store methods are opt-in: unless StatusMethods reports the matching bit, the request
      // is traced as unknown and the hook is not called.
      if (!(StatusMethods() & STATUS_SET)) return UnknownMethod(message);
      SetStoredStatus(message, false);
      break;
    case M_ALL_GET_CURRENT_STORE:
      if (!(StatusMethods() & STATUS_GET)) return UnknownMethod(message);
      GetStoredStatus(message);
      break;
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      if (!(StatusMethods() & STATUS_DEFAULTS)) return UnknownMethod(message);
      LoadStatusDefaults();
      break;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!(StatusMethods() & STATUS_RECALL)) return UnknownMethod(message);
      // A recall that meets a recall-safe object is dropped without a trace or a reply.
      if (!IsRecallSafe()) SetStoredStatus(message, true);
      break;
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
    case M_ALL_RELATIVE_UPDATE_CURRENT_STORE:
      if (message.mMethod == M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE)
        ERR_TRACE("NYI - M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE for %s on %d", GetName(), int(message.mConnectionId));
      else
        ERR_TRACE("NYI - M_ALL_RELATIVE_UPDATE_CURRENT_STORE for %s on %d", GetName(), int(message.mConnectionId));
      mRequestMessage.mConnectionId = message.mConnectionId;
      mRequestMessage.mDestination = message.mSource;
      mRequestMessage.mSource = mHandle;
      mRequestMessage.mMethod = M_REPLY_FAIL;
      mRequestMessage.SetLength(0);
      SyscallSendMessage(mRequestMessage);
      break;
    default:
      UnknownMethod(message);
      break;
  }
}

void cNetObject::UnknownMethod(const cVIDurMessage& message) const {
  ERR_TRACE("Unknown Method: 0x%X  Source: 0x%X, ConnId: %d ObjectName: \"%s\", mHandle = 0x%X", message.mMethod,
            message.mSource, int(message.mConnectionId), GetName(), mHandle);
}

// No bits set means no store method is accepted. A class that overrides this must also override
// the hooks its bits enable, since the base versions do nothing.
UBYTE cNetObject::StatusMethods() const { return 0; }

void cNetObject::SetStoredStatus(const cVIDurMessage&, bool) {}

void cNetObject::GetStoredStatus(const cVIDurMessage&) {}

void cNetObject::LoadStatusDefaults() {}

bool cNetObject::IsRecallSafe() const { return false; }

// Reached when a class asks for tick scanning but does not override this function.
void cNetObject::ActionTick() { ERR_TRACE("Object %s, scanned with no ActionTick?", GetName()); }

void cNetObject::ActionTock() { ERR_TRACE("Object %s, tock scanned with no ActionTock?", GetName()); }

// Drops what belongs to the lost connection from both kinds of list. No notices are sent, as the
// other end can no longer be reached through it.
void cNetObject::ConnectionTerminated(UWORD connectionId, bool) {
  for (VX_NET_DATA_SCALE i = 0; i < mNumberOfParameters; ++i) {
    // link points at the pointer that leads to the current entry, so removing the head needs no
    // special case. After a removal it stays put, because it already leads to the next entry.
    sInformListEntry** link = &mInformLists[i];
    while (*link) {
      if ((*link)->mConnectionId == connectionId) {
        sInformListEntry* gone = *link;
        *link = gone->mNext;
        delete gone;
      } else {
        link = &(*link)->mNext;
      }
    }
  }
  sDeleteListEntry** link = &mDeleteList;
  while (*link) {
    if ((*link)->mConnectionId == connectionId) {
      sDeleteListEntry* gone = *link;
      *link = gone->mNext;
      delete gone;
    } else {
      link = &(*link)->mNext;
    }
  }
}

void cNetObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE,
                                 VX_NET_DATA_SCALE sourceMethod) {
  // Called for a new listener that asked for sync. A class with such parameters overrides this to
  // send the current value; the base version just traces the request.
  ERR_TRACE("UpdateNewObject needs overloading to enable sync-up");
  ERR_TRACE("Object Name: \"%s\" SourceMethod: 0x%X, Destination Handle: 0x%X  ConnectionId: %d", GetName(),
            sourceMethod, handle, int(connectionId));
  if (sourceMethod >= PARAMETER_BASE)
    ERR_TRACE("PARAMETER_BASE Adjusted SourceMethod: %d,", int(sourceMethod - PARAMETER_BASE));
  else if (sourceMethod >= NON_PARAMETER_BASE)
    ERR_TRACE("NON_PARAMETER_BASE Adjusted SourceMethod: %d,", int(sourceMethod - NON_PARAMETER_BASE));
}

// --- Inform lists

bool cNetObject::AddObjectToInformList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod, UBYTE datagram, UBYTE sync,
                                       bool addToDeleteList) {
  CheckRegistryLock("called", mName);
  // The subtraction is unsigned and wraps for methods below PARAMETER_BASE, so index means
  // something only once both tests below have passed. PARAMETER_BASE + 2 gives index 2.
  VX_NET_DATA_SCALE index = sourceMethod - PARAMETER_BASE;
  if (sourceMethod < PARAMETER_BASE || index >= mNumberOfParameters) {
    DIAG_TRACE("Add Parameter out of range Object Name: \"%s\" Parameter: %d, mNumberOfParameters: %d", GetName(),
               int(index), int(mNumberOfParameters));
    DIAG_TRACE(
        "ConnectionId: %d \tHandle: %d \tDestinationMethod: 0x%X \tSourceMethod: 0x%X \tDatagramInform: %d \tSync: %d "
        "\tAddToDeleteList: %s",
        int(connectionId), int(handle), method, sourceMethod, int(datagram), int(sync),
        addToDeleteList ? "True" : "False");
    return false;
  }
  for (sInformListEntry* entry = mInformLists[index]; entry; entry = entry->mNext) {
    // A duplicate is refused before anything is sent, so it adds no second count to the listener's
    // delete list and triggers no sync. The same listener may still be entered twice under
    // different methods.
    if (entry->mConnectionId == connectionId && entry->mHandle == handle && entry->mMethod == method) return false;
  }
  // New entries go to the head, so the latest listener is informed first.
  mInformLists[index] = new sInformListEntry{connectionId, handle, method, datagram, mInformLists[index]};

  if (addToDeleteList) {
    // Asks the listener to remember this object. Without that entry, the listener would not notify
    // this object on its destruction, and the inform entry would be left behind.
    mRequestMessage.mConnectionId = connectionId;
    mRequestMessage.mDestination = handle;
    mRequestMessage.mSource = mHandle;
    mRequestMessage.mMethod = M_OBJECT_ADD_TO_DELETE_LIST;
    mRequestMessage.SetLength(0);
    SyscallSendMessage(mRequestMessage);
  }
  // Sync comes last because an override that answers through InformThisObject reaches only objects
  // already in the list.
  if (sync) UpdateNewObject(connectionId, handle, method, sourceMethod);
  return true;
}

bool cNetObject::AddObjectToInformList(cVIDurMessage* message) {
  const VX_NET_DATA_SCALE length = message->GetLength();
  if (length != ADD_TO_INFORM_LIST_V1_LENGTH && length != ADD_TO_INFORM_LIST_V2_LENGTH) {
    ERR_TRACE("Invalid add to inform list message length: %d", int(length));
    return false;
  }
  // The length alone decides how the payload is read. A mismatch with the connection's own version
  // is traced below, but the request is still carried out.
  const bool v2 = length == ADD_TO_INFORM_LIST_V2_LENGTH;
  sInformRequest r = ReadInformRequest(*message, v2);
  // Checks the connection named in the payload, which is where the informs will go; it may differ
  // from the one the request came in on.
  if (r.mConnectionId != LOCAL_CONNECTION_ID && !DoesNetworkConnectionExist(r.mConnectionId)) return false;
  const bool connectionV2 = NetworkIsConnectionVIDurV2(message->mConnectionId);
  if (v2 != connectionV2) {
    if (v2)
      DIAG_TRACE("Object %s - AddToInformList message is packaged as V2, but connection is V1", GetName());
    else
      DIAG_TRACE("Object %s - AddToInformList message is packaged as V1, but connection is V2", GetName());
  }
  // The flags follow the connection id and three fields: 2 + 3*4 = 14 in V2, 2 + 3*2 = 8 in V1.
  const VX_NET_DATA_SCALE flags = v2 ? 14 : 8;
  r.mDatagram = message->GetDataBufferUBYTE(flags);
  r.mSync = message->GetDataBufferUBYTE(flags + 1);
  return AddObjectToInformList(r.mConnectionId, r.mHandle, r.mMethod, r.mSourceMethod, r.mDatagram, r.mSync, true);
}

bool cNetObject::RemoveObjectFromInformList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                            VX_NET_DATA_SCALE sourceMethod, bool removeFromDeleteList) {
  VX_NET_DATA_SCALE index = sourceMethod - PARAMETER_BASE;
  if (sourceMethod < PARAMETER_BASE || index >= mNumberOfParameters) {
    ERR_TRACE("Remove Parameter out of range Object Name: \"%s\" Parameter: %d Adjusted: %d, mNumberOfParameters: %d",
              GetName(), int(sourceMethod), int(index), int(mNumberOfParameters));
    ERR_TRACE("ConnectionId: %d, Handle: %d, Method: %d", int(connectionId), int(handle), int(method));
    return false;
  }
  sInformListEntry** link = &mInformLists[index];
  // The method is part of the match, so another entry of the same listener under a different
  // method survives.
  while (*link &&
         !((*link)->mConnectionId == connectionId && (*link)->mHandle == handle && (*link)->mMethod == method))
    link = &(*link)->mNext;
  if (*link == nullptr) return false;
  sInformListEntry* gone = *link;
  *link = gone->mNext;
  delete gone;

  // Takes back the one count that adding this entry placed on the listener's delete list. It is
  // sent only after an entry was really removed, which keeps the two sides level.
  if (removeFromDeleteList) {
    mRequestMessage.mConnectionId = connectionId;
    mRequestMessage.mDestination = handle;
    mRequestMessage.mSource = mHandle;
    mRequestMessage.mMethod = M_OBJECT_REMOVE_FROM_DELETE_LIST;
    mRequestMessage.SetLength(0);
    SyscallSendMessage(mRequestMessage);
  }
  return true;
}

bool cNetObject::RemoveObjectFromInformList(cVIDurMessage* message) {
  const VX_NET_DATA_SCALE length = message->GetLength();
  if (length != REMOVE_FROM_INFORM_LIST_V1_LENGTH && length != REMOVE_FROM_INFORM_LIST_V2_LENGTH) return false;
  const bool v2 = length == REMOVE_FROM_INFORM_LIST_V2_LENGTH;
  sInformRequest r = ReadInformRequest(*message, v2);
  if (r.mConnectionId != LOCAL_CONNECTION_ID && !DoesNetworkConnectionExist(r.mConnectionId)) return false;
  const bool connectionV2 = NetworkIsConnectionVIDurV2(message->mConnectionId);
  if (v2 != connectionV2) {
    if (v2)
      DIAG_TRACE("Object %s - RemoveFromInformList message is packaged as V2, but connection is V1", GetName());
    else
      DIAG_TRACE("Object %s - RemoveFromInformList message is packaged as V1, but connection is V2", GetName());
  }
  return RemoveObjectFromInformList(r.mConnectionId, r.mHandle, r.mMethod, r.mSourceMethod, true);
}

void cNetObject::RemoveObjectFromInformLists(UWORD connectionId, VX_NET_DATA_SCALE handle) {
  for (VX_NET_DATA_SCALE i = 0; i < mNumberOfParameters; ++i) RemoveObjectFromParamInformList(connectionId, handle, i);
}

void cNetObject::RemoveObjectFromParamInformList(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                 VX_NET_DATA_SCALE parameterIndex) {
  // Removes every entry of the listener for this parameter, whatever its method, and sends no
  // notice. This suits ObjectDeleted, where the listener is going away and needs no count
  // returned.
  if (parameterIndex >= mNumberOfParameters) return;
  sInformListEntry** link = &mInformLists[parameterIndex];
  while (*link) {
    if ((*link)->mConnectionId == connectionId && (*link)->mHandle == handle) {
      sInformListEntry* gone = *link;
      *link = gone->mNext;
      delete gone;
    } else {
      link = &(*link)->mNext;
    }
  }
}

// --- Delete list

void cNetObject::AddObjectToDeleteList(cVIDurMessage* message, ULONG count) {
  // One entry stands for one sender on one connection, and the count tells how many links it has
  // to this object. Three linked parameters make one entry with count 3, which goes when the third
  // link is removed.
  for (sDeleteListEntry* entry = mDeleteList; entry; entry = entry->mNext) {
    if (entry->mConnectionId == message->mConnectionId && entry->mHandle == message->mSource) {
      entry->mRefCount += count;
      return;
    }
  }
  mDeleteList = new sDeleteListEntry{message->mConnectionId, message->mSource, count, mDeleteList};
}

void cNetObject::DecrementDeleteListRefCount(UWORD connectionId, VX_NET_DATA_SCALE handle, ULONG count) {
  for (sDeleteListEntry** link = &mDeleteList; *link; link = &(*link)->mNext) {
    sDeleteListEntry* entry = *link;
    if (entry->mConnectionId != connectionId || entry->mHandle != handle) continue;
    // Testing with <= also covers a count larger than what is left, which would wrap the unsigned
    // subtraction.
    if (entry->mRefCount <= count) {
      *link = entry->mNext;
      delete entry;
    } else {
      entry->mRefCount -= count;
    }
    // Entries are unique, so the search ends here. It also must, because after an unlink the
    // loop's own step would skip an entry or follow a null pointer.
    return;
  }
}

void cNetObject::DecrementDeleteListRefCount(cVIDurMessage* message, ULONG count) {
  DecrementDeleteListRefCount(message->mConnectionId, message->mSource, count);
}

void cNetObject::ObjectDeleted(cVIDurMessage* message) {
  // The sender may be a listener of this object, a source for it, or both, so both lists are
  // cleared of it. The delete-list entry goes whatever its count.
  RemoveObjectFromInformLists(message->mConnectionId, message->mSource);
  for (sDeleteListEntry** link = &mDeleteList; *link; link = &(*link)->mNext) {
    sDeleteListEntry* entry = *link;
    if (entry->mConnectionId == message->mConnectionId && entry->mHandle == message->mSource) {
      *link = entry->mNext;
      delete entry;
      return;
    }
  }
}

ULONG cNetObject::GetDeleteListRefCount(UWORD connectionId, VX_NET_DATA_SCALE handle) const {
  for (const sDeleteListEntry* entry = mDeleteList; entry; entry = entry->mNext)
    if (entry->mConnectionId == connectionId && entry->mHandle == handle) return entry->mRefCount;
  // Zero means the object has no entry, since an entry whose count is used up is removed.
  return 0;
}

const sInformListEntry* cNetObject::GetInformList(VX_NET_DATA_SCALE parameterIndex) const {
  // Takes an index counted from 0, unlike GetNumberOfInformListItems, which takes the full method
  // number. The list still belongs to this object.
  return parameterIndex < mNumberOfParameters ? mInformLists[parameterIndex] : nullptr;
}

// --- Informing

void cNetObject::InformOtherObjects(const cVIDurMessage& message) { InformList(message, true); }

void cNetObject::InformOtherObjects(const cVIDurMessage& message, const cSentValue& sent) {
  // The sender is left out only if the value equals what it sent. If it sent 300 and handling
  // limited that to 255, it is informed too and can correct itself.
  InformList(message, sent.Matches(message));
}

void cNetObject::InformSender(const cVIDurMessage& held, const cSentValue& sent) {
  CheckRegistryLock("called", mName);
  // For a change that left the held value different from the one sent: the sender alone is told
  // what is really held. Nothing goes out if the two agree or the sender does not listen.
  if (!sent.IsKept() || sent.Matches(held)) return;
  const VX_NET_DATA_SCALE index = held.mMethod - PARAMETER_BASE;
  if (held.mMethod < PARAMETER_BASE || index >= mNumberOfParameters) return;
  for (const sInformListEntry* entry = mInformLists[index]; entry; entry = entry->mNext) {
    if (entry->mHandle != sent.GetSender() || entry->mConnectionId != sent.GetConnectionId()) continue;
    mInformMessage = held;
    mInformMessage.mSource = mHandle;
    mInformMessage.mConnectionId = entry->mConnectionId;
    mInformMessage.mDestination = entry->mHandle;
    mInformMessage.mMethod = entry->mMethod;
    if (entry->mDatagram)
      SyscallSendDatagramMessage(mInformMessage);
    else
      SyscallSendMessage(mInformMessage);
  }
}

bool cNetObject::IsListening(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method) const {
  const VX_NET_DATA_SCALE index = method - PARAMETER_BASE;
  // Any entry of that object for the parameter counts, whatever method it asked to be informed
  // under.
  if (method < PARAMETER_BASE || index >= mNumberOfParameters) return false;
  for (const sInformListEntry* entry = mInformLists[index]; entry; entry = entry->mNext)
    if (entry->mHandle == handle && entry->mConnectionId == connectionId) return true;
  return false;
}

void cNetObject::InformList(const cVIDurMessage& message, bool skipSender) {
  CheckRegistryLock("called", mName);
  VX_NET_DATA_SCALE index = message.mMethod - PARAMETER_BASE;
  if (message.mMethod < PARAMETER_BASE || index >= mNumberOfParameters || mInformLists[index] == nullptr) return;
  // The message may be mInformMessage itself: keep what identifies the originator.
  const UWORD originConnection = message.mConnectionId;
  const VX_NET_DATA_SCALE originHandle = message.mSource;
  mInformMessage = message;
  mInformMessage.mSource = mHandle;
  for (const sInformListEntry* entry = mInformLists[index]; entry; entry = entry->mNext) {
    // Leaving out the originator stops two objects linked to each other from sending the same
    // value back and forth.
    if (skipSender && entry->mHandle == originHandle && entry->mConnectionId == originConnection) continue;
    mInformMessage.mConnectionId = entry->mConnectionId;
    mInformMessage.mDestination = entry->mHandle;
    // The listener receives the value under the method it chose when it was added, which need not
    // be this object's parameter number.
    mInformMessage.mMethod = entry->mMethod;
    if (entry->mDatagram)
      SyscallSendDatagramMessage(mInformMessage);
    else
      SyscallSendMessage(mInformMessage);
  }
}

void cNetObject::InformOwnValue(cVIDurMessage& message, VX_NET_DATA_SCALE parameter) {
  message.mConnectionId = LOCAL_CONNECTION_ID;
  // With the object itself as source, the sender test in InformList leaves out no listener except
  // the object itself on the local connection.
  message.mSource = mHandle;
  message.mDestination = mHandle;
  message.mMethod = parameter;
  InformOtherObjects(message);
}

namespace {

// A message reused by the value helpers of one thread, so an inform or reply costs no
// allocation once warm. A nested use (a synchronous interceptor delivering into an
// object that sends again) falls back to a message of its own.
class cScratchMessage {
public:
  cScratchMessage() : mMessage(Take()) {}
  ~cScratchMessage() {
    // Comparing addresses tells the shared message, which is released for the next use, from a
    // heap message, which is deleted.
    if (mMessage == &Slot().mMessage) Slot().mBusy = false;
    else delete mMessage;
  }
  cVIDurMessage& operator*() { return *mMessage; }

private:
  struct sSlot {
    cVIDurMessage mMessage;
    bool mBusy = false;
  };
  static sSlot& Slot() {
    // One slot per thread, so the busy flag needs no lock.
    static thread_local sSlot slot;
    return slot;
  }
  static cVIDurMessage* Take() {
    sSlot& slot = Slot();
    if (slot.mBusy) return new cVIDurMessage;
    // Stays set until the holder is destroyed, so a nested holder on this thread gets its own
    // message and cannot overwrite the outer payload.
    slot.mBusy = true;
    return &slot.mMessage;
  }
  cVIDurMessage* mMessage;
};

void FillBytes(cVIDurMessage& message, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  message.SetLength(length);
  // With a null pointer the length is still set, but no payload bytes are written here.
  if (length > 0 && bytes) memcpy(message.GetDataBuffer(), bytes, length);
}

}  // namespace

void cNetObject::InformOwnBytes(VX_NET_DATA_SCALE parameter, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  // Nothing to build when nobody listens.
  const VX_NET_DATA_SCALE index = parameter - PARAMETER_BASE;
  if (parameter < PARAMETER_BASE || index >= mNumberOfParameters || mInformLists[index] == nullptr) return;
  cScratchMessage message;
  FillBytes(*message, bytes, length);
  InformOwnValue(*message, parameter);
}

void cNetObject::InformOwnUBYTE(VX_NET_DATA_SCALE parameter, UBYTE value) { InformOwnBytes(parameter, &value, 1); }

void cNetObject::InformOwnUWORD(VX_NET_DATA_SCALE parameter, UWORD value) {
  // High byte first, as payloads are big-endian: 0x1234 goes out as 0x12, 0x34.
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  InformOwnBytes(parameter, bytes, 2);
}

void cNetObject::InformOwnULONG(VX_NET_DATA_SCALE parameter, ULONG value) {
  const UBYTE bytes[4] = {UBYTE(value >> 24), UBYTE(value >> 16), UBYTE(value >> 8), UBYTE(value)};
  InformOwnBytes(parameter, bytes, 4);
}

void cNetObject::SendMessageTo(cVIDurMessage& message, UWORD connectionId, VX_NET_DATA_SCALE destination,
                               VX_NET_DATA_SCALE method) const {
  // Overwrites the addressing of the caller's message and leaves its payload alone, so one message
  // can be sent to several places in turn.
  message.mConnectionId = connectionId;
  message.mDestination = destination;
  message.mSource = mHandle;
  message.mMethod = method;
  SyscallSendMessage(message);
}

void cNetObject::SendBytes(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                           const UBYTE* bytes, VX_NET_DATA_SCALE length) const {
  cScratchMessage message;
  FillBytes(*message, bytes, length);
  SendMessageTo(*message, connectionId, destination, method);
}

void cNetObject::SendUBYTE(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                           UBYTE value) const {
  SendBytes(connectionId, destination, method, &value, 1);
}

void cNetObject::SendUWORD(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                           UWORD value) const {
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  SendBytes(connectionId, destination, method, bytes, 2);
}

void cNetObject::SendULONG(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                           ULONG value) const {
  const UBYTE bytes[4] = {UBYTE(value >> 24), UBYTE(value >> 16), UBYTE(value >> 8), UBYTE(value)};
  SendBytes(connectionId, destination, method, bytes, 4);
}

void cNetObject::Reply(const cVIDurMessage& request, VX_NET_DATA_SCALE method, const UBYTE* bytes,
                       VX_NET_DATA_SCALE length) const {
  // The request's sender becomes the destination, on the connection the request came in on.
  SendBytes(request.mConnectionId, request.mSource, method, bytes, length);
}

bool cNetObject::HasPayload(const cVIDurMessage& message, VX_NET_DATA_SCALE needed) const {
  // Call this before reading a payload at fixed offsets, and drop the message if it returns false.
  // Longer payloads pass, so extra bytes at the end are tolerated.
  if (message.GetLength() >= needed) return true;
  ERR_TRACE("%s: message 0x%X dropped, %u bytes where %u are needed", GetName(), message.mMethod,
            unsigned(message.GetLength()), unsigned(needed));
  return false;
}

void cNetObject::InformThisObject(const cVIDurMessage& message) {
  VX_NET_DATA_SCALE index = message.mMethod - PARAMETER_BASE;
  if (message.mMethod < PARAMETER_BASE || index >= mNumberOfParameters || mInformLists[index] == nullptr) return;
  // Copied first because the message may be mInformMessage itself, whose addresses are overwritten
  // below.
  const UWORD askerConnection = message.mConnectionId;
  const VX_NET_DATA_SCALE askerHandle = message.mSource;
  mInformMessage = message;
  mInformMessage.mSource = mHandle;
  for (const sInformListEntry* entry = mInformLists[index]; entry; entry = entry->mNext) {
    // The reverse of the skip in InformList: only the asker's own entries are served, and an asker
    // that is not listed gets nothing.
    if (entry->mHandle != askerHandle || entry->mConnectionId != askerConnection) continue;
    mInformMessage.mConnectionId = entry->mConnectionId;
    mInformMessage.mDestination = entry->mHandle;
    mInformMessage.mMethod = entry->mMethod;
    if (entry->mDatagram)
      SyscallSendDatagramMessage(mInformMessage);
    else
      SyscallSendMessage(mInformMessage);
  }
}

ULONG cNetObject::GetNumberOfInformListItems(VX_NET_DATA_SCALE method) const {
  VX_NET_DATA_SCALE index = method - PARAMETER_BASE;
  if (method < PARAMETER_BASE || index >= mNumberOfParameters) {
    ERR_TRACE("Parameter out of range Object Name: \"%s\" Parameter: %d", GetName(), int(index));
    return 0;
  }
  ULONG count = 0;
  for (const sInformListEntry* entry = mInformLists[index]; entry; entry = entry->mNext) ++count;
  return count;
}

// ---------------------------------------------------------------------------

cAudioDriver::cAudioDriver() = default;

// A driver that did not destroy its object still takes it out of the registry with itself.
cAudioDriver::~cAudioDriver() {
  // The owned object is still deleted after this body, when the member is destroyed. By then the
  // derived driver is gone, so an object that calls back into its driver has to be destroyed
  // earlier through DestroyAudioObject.
  if (mAudioObject) ERR_TRACE("ERROR - The audio object should have been destroyed by now");
}

// Does nothing when no object is held, so destructors at several levels can each call it.
void cAudioDriver::DestroyAudioObject() { mAudioObject.reset(); }
