#pragma once
// Base of every addressable object: a registered name and handle, per-parameter
// inform lists (subscribers) and a delete list (objects this one subscribed to).
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Syscall.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

struct sInformListEntry {
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mHandle;
  VX_NET_DATA_SCALE mMethod;
  UBYTE mDatagram;
  sInformListEntry* mNext;
};

struct sDeleteListEntry {
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mHandle;
  ULONG mRefCount;
  sDeleteListEntry* mNext;
};

class cNetObject;

// What a sender sent with a set, kept while the object applies it, when the sender listens
// to the parameter it set. What the object then informs is compared with it: a sender whose
// value was not taken as sent (a clamp, a refusal) hears the value the object holds, so a
// client shows what the object took. Empty when the sender does not listen.
class cSentValue {
public:
  cSentValue() = default;
  cSentValue(const cNetObject& owner, const cVIDurMessage& message);

  bool IsKept() const { return mKept; }
  UWORD GetConnectionId() const { return mConnectionId; }
  VX_NET_DATA_SCALE GetSender() const { return mSender; }
  VX_NET_DATA_SCALE GetMethod() const { return mMethod; }
  // True when value's payload is the one sent (always true when nothing was kept).
  bool Matches(const cVIDurMessage& value) const;

private:
  bool mKept = false;
  UWORD mConnectionId = 0;
  VX_NET_DATA_SCALE mSender = 0;
  VX_NET_DATA_SCALE mMethod = 0;
  std::vector<UBYTE> mBytes;
};

class cNetObject {
public:
  cNetObject(const char* name, VX_NET_DATA_SCALE numberOfParameters, bool tickScan = false, bool tockScan = false);
  virtual ~cNetObject();

  virtual void EntrypointMessage(cVIDurMessage& message);
  virtual void ActionTick();
  virtual void ActionTock();
  virtual void ConnectionTerminated(UWORD connectionId, bool lostComms);
  virtual void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                               VX_NET_DATA_SCALE sourceMethod);

  // Called by the router when registration succeeds.
  void YourHandleIs(VX_NET_DATA_SCALE handle, const char* name);
  // Leaves the router, tells subscribed-to objects, frees the lists. The owner's deleter
  // (sRegistryDeleter) calls it before the object's destructor runs.
  void Unregister();

  bool AddObjectToInformList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                             VX_NET_DATA_SCALE sourceMethod, UBYTE datagram, UBYTE sync, bool addToDeleteList);
  bool AddObjectToInformList(cVIDurMessage* message);
  bool RemoveObjectFromInformList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                  VX_NET_DATA_SCALE sourceMethod, bool removeFromDeleteList);
  bool RemoveObjectFromInformList(cVIDurMessage* message);
  void AddObjectToDeleteList(cVIDurMessage* message, ULONG count);
  void DecrementDeleteListRefCount(UWORD connectionId, VX_NET_DATA_SCALE handle, ULONG count);
  void DecrementDeleteListRefCount(cVIDurMessage* message, ULONG count);
  void RemoveObjectFromInformLists(UWORD connectionId, VX_NET_DATA_SCALE handle);
  void RemoveObjectFromParamInformList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE parameterIndex);
  void ObjectDeleted(cVIDurMessage* message);

  void InformOtherObjects(const cVIDurMessage& message);
  // The value this object stored from a set (message, its header still the sender's):
  // every subscriber but the sender hears it, and the sender too when it differs from what
  // the sender sent.
  void InformOtherObjects(const cVIDurMessage& message, const cSentValue& sent);
  // A set refused: the sender, if it listens to held's parameter, hears held (the value
  // this object holds) when that differs from what it sent; nobody else is informed.
  void InformSender(const cVIDurMessage& held, const cSentValue& sent);
  // True when (connectionId, handle) is on the inform list of method.
  bool IsListening(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method) const;
  // Informs the subscribers of parameter of this object's own value: the header becomes
  // the local connection, with this object as source and destination.
  void InformOwnValue(cVIDurMessage& message, VX_NET_DATA_SCALE parameter);
  // The same for a value given as bytes (the payload of the parameter's own message).
  void InformOwnBytes(VX_NET_DATA_SCALE parameter, const UBYTE* bytes, VX_NET_DATA_SCALE length);
  void InformOwnUBYTE(VX_NET_DATA_SCALE parameter, UBYTE value);
  void InformOwnUWORD(VX_NET_DATA_SCALE parameter, UWORD value);
  void InformOwnULONG(VX_NET_DATA_SCALE parameter, ULONG value);
  void InformThisObject(const cVIDurMessage& message);

  // Sends bytes from this object to one object: a reply to a requester, or the value a
  // new subscriber is synced with.
  void SendBytes(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const UBYTE* bytes,
                 VX_NET_DATA_SCALE length) const;
  void SendUBYTE(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, UBYTE value) const;
  void SendUWORD(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, UWORD value) const;
  void SendULONG(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, ULONG value) const;
  // Sends message (its payload as it is) from this object to one object.
  void SendMessageTo(cVIDurMessage& message, UWORD connectionId, VX_NET_DATA_SCALE destination,
                     VX_NET_DATA_SCALE method) const;
  // Answers the sender of request.
  void Reply(const cVIDurMessage& request, VX_NET_DATA_SCALE method, const UBYTE* bytes = nullptr,
             VX_NET_DATA_SCALE length = 0) const;
  void ReplyMessage(const cVIDurMessage& request, cVIDurMessage& reply, VX_NET_DATA_SCALE method) const {
    SendMessageTo(reply, request.mConnectionId, request.mSource, method);
  }

  // True when message carries at least needed payload bytes; otherwise one trace line
  // and false (the message is to be dropped).
  bool HasPayload(const cVIDurMessage& message, VX_NET_DATA_SCALE needed) const;
  ULONG GetNumberOfInformListItems(VX_NET_DATA_SCALE method) const;

  VX_NET_DATA_SCALE GetHandle() const { return mHandle; }
  const char* GetName() const { return mName ? mName : ""; }
  bool IsRegistered() const { return mRegistered; }
  VX_NET_DATA_SCALE GetNumberOfParameters() const { return mNumberOfParameters; }
  // Delete-list reference count for (connection, handle); 0 when absent.
  ULONG GetDeleteListRefCount(UWORD connectionId, VX_NET_DATA_SCALE handle) const;
  const sInformListEntry* GetInformList(VX_NET_DATA_SCALE parameterIndex) const;

protected:
  // Sends message to every entry of its parameter's inform list, skipping the originator
  // (the message's connection and source) when skipSender.
  void InformList(const cVIDurMessage& message, bool skipSender);
  // Traces a method the object does not take.
  void UnknownMethod(const cVIDurMessage& message) const;

  // The stored status (scene get and set). EntrypointMessage takes the generic store
  // methods an object names in StatusMethods and calls its hooks; a method not named is an
  // unknown method, as for an object without a status.
  enum eStatusMethod : UBYTE {
    STATUS_SET = 1,       // 10: SetStoredStatus(message, false)
    STATUS_GET = 2,       // 11: GetStoredStatus
    STATUS_DEFAULTS = 4,  // 12: LoadStatusDefaults
    STATUS_RECALL = 8,    // 14: SetStoredStatus(message, true), nothing while IsRecallSafe()
    STATUS_SET_GET_RECALL = STATUS_SET | STATUS_GET | STATUS_RECALL,
    STATUS_ALL = STATUS_SET_GET_RECALL | STATUS_DEFAULTS,
  };
  virtual UBYTE StatusMethods() const;
  // Applies a status block; recall is true for a scene recall (14), which an object may
  // filter by its recall filters. Read it with cStatusCodec and apply nothing it refuses.
  virtual void SetStoredStatus(const cVIDurMessage& message, bool recall);
  // Answers request with the status (cStatusCodec::Reply).
  virtual void GetStoredStatus(const cVIDurMessage& request);
  virtual void LoadStatusDefaults();
  // True while the object's scene safe keeps recalls (14) from it.
  virtual bool IsRecallSafe() const;

  const char* mName;
  sDeleteListEntry* mDeleteList;
  bool mRegistered;
  VX_NET_DATA_SCALE mNumberOfParameters;
  sInformListEntry** mInformLists;
  cVIDurMessage mInformMessage;
  VX_NET_DATA_SCALE mHandle;
  cVIDurMessage mRequestMessage;
};

// Deleter of what is or owns a network object: under the registry lock a network object
// leaves the registry, then it is deleted, so nothing reaches it while its destructor
// runs and no destructor unregisters by hand. Drivers and other owners are deleted under
// the same lock, and the objects they own go the same way.
struct sRegistryDeleter {
  template <class T>
  void operator()(T* owned) const {
    if (!owned) return;
    cSyscallLocker lock;
    if constexpr (std::is_base_of<cNetObject, T>::value) static_cast<cNetObject*>(owned)->Unregister();
    delete owned;
  }
};

// The one way to own a network object, a driver or another owner of network objects.
template <class T>
using tOwned = std::unique_ptr<T, sRegistryDeleter>;

// A T owned from the moment it is made.
template <class T, class... tArgs>
tOwned<T> MakeOwned(tArgs&&... args) {
  return tOwned<T>(new T(std::forward<tArgs>(args)...));
}

// Releases a network object that is also a QObject and may be running one of its own
// slots: it leaves the registry now and is deleted by its thread's event loop.
struct sRegistryDeleteLater {
  template <class T>
  void operator()(T* owned) const {
    if (!owned) return;
    cSyscallLocker lock;
    static_cast<cNetObject*>(owned)->Unregister();
    owned->deleteLater();
  }
};

// Base of drivers that own one network object. A concrete driver destroys it in its own
// destructor (DestroyAudioObject), while the object may still call the whole driver.
class cAudioDriver {
public:
  cAudioDriver();
  virtual ~cAudioDriver();
  // Deletes the object through sRegistryDeleter.
  void DestroyAudioObject();

protected:
  tOwned<cNetObject> mAudioObject;
};
