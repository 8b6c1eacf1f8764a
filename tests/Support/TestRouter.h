#pragma once
// A fresh router for a test, messages delivered on the test's thread, and the helpers
// to message, subscribe, tick and look at objects and links.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NetObject.h"
#include "RegistryRouter.h"
#include "Support/Bytes.h"
#include "Support/RecordingObject.h"
#include "Syscall.h"
#include "SystemBuilder.h"

// Delivers everything queued, on this thread.
inline void Drain() { gRegistryRouter->SyscallPoll(); }
inline void Post(const cVIDurMessage& message) { gRegistryRouter->PostLocalMessage(message); }
// Action ticks as the tick driver posts them, each delivered with its tock.
inline void RouterTick(int count = 1) {
  for (int k = 0; k < count; ++k) {
    Post(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
    Drain();
  }
}

inline VX_NET_DATA_SCALE Handle(const std::string& name) { return gRegistryRouter->GetHandle(name.c_str()); }
inline bool Exists(const std::string& name) { return Handle(name) != INVALID_HANDLE; }
inline cNetObject* Object(const std::string& name) {
  const VX_NET_DATA_SCALE handle = Handle(name);
  return handle == INVALID_HANDLE ? nullptr : gRegistryRouter->GetObject(handle);
}
// True when source informs destination's method of its own parameter (a method number).
inline bool Informs(const cNetObject* source, VX_NET_DATA_SCALE sourceParameter, const cNetObject* destination,
                    VX_NET_DATA_SCALE destinationMethod) {
  if (!source || !destination) return false;
  cSyscallLocker lock;
  for (const sInformListEntry* e = source->GetInformList(sourceParameter - PARAMETER_BASE); e; e = e->mNext)
    if (e->mConnectionId == LOCAL_CONNECTION_ID && e->mHandle == destination->GetHandle() &&
        e->mMethod == destinationMethod)
      return true;
  return false;
}
inline bool Informs(const std::string& source, VX_NET_DATA_SCALE sourceParameter, const std::string& destination,
                    VX_NET_DATA_SCALE destinationMethod) {
  return Informs(Object(source), sourceParameter, Object(destination), destinationMethod);
}
// Router ticks until the system builder has made every queued link.
inline void RunBuilder() {
  for (int k = 0; k < 200000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) RouterTick();
}
// Registered objects, counted over every handle.
inline int CountObjects() {
  cSyscallLocker lock;
  int count = 0;
  for (VX_NET_DATA_SCALE h = 1; h <= MAX_HANDLE; ++h)
    if (gRegistryRouter->GetObject(h)) ++count;
  return count;
}
// subscriber's method `method` hears source's parameter `sourceMethod`, as a link makes it.
inline void AddSubscriber(cNetObject* source, VX_NET_DATA_SCALE sourceMethod, const cNetObject* subscriber,
                          VX_NET_DATA_SCALE method, bool sync = false, UWORD connectionId = LOCAL_CONNECTION_ID) {
  {
    cSyscallLocker lock;
    source->AddObjectToInformList(connectionId, subscriber->GetHandle(), method, sourceMethod, 0, sync ? 1 : 0,
                                  false);
  }
  Drain();
}

// A fresh router (and system builder when asked) while it lives, with two probes made
// on first use. Objects the test holds must go before it.
class cTestRouter {
public:
  explicit cTestRouter(bool systemBuilder = false) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, systemBuilder);
  }
  virtual ~cTestRouter() {
    mOther.reset();
    mProbe.reset();
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
  }
  cTestRouter(const cTestRouter&) = delete;
  cTestRouter& operator=(const cTestRouter&) = delete;

  cRecordingObject* Probe() {
    if (!mProbe) mProbe.reset(new cRecordingObject("Probe"));
    return mProbe.get();
  }
  cRecordingObject* Other() {
    if (!mOther) mOther.reset(new cRecordingObject("Other Probe"));
    return mOther.get();
  }
  // Both probes made afresh: nothing heard, no subscriptions.
  void RenewProbes() {
    mProbe.reset();
    mOther.reset();
    Probe();
    Other();
  }

  // A message from a probe (the first one unless told) to an object; everything queued
  // is then delivered.
  void Send(const cNetObject* to, VX_NET_DATA_SCALE method, const tBytes& payload = {},
            cRecordingObject* from = nullptr) {
    SendTo(to->GetHandle(), method, payload, from);
  }
  void SendTo(VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method, const tBytes& payload = {},
              cRecordingObject* from = nullptr) {
    if (!from) from = Probe();
    Post(MakeMessage(LOCAL_CONNECTION_ID, handle, from->GetHandle(), method, payload));
    Drain();
  }
  // The one reply (M_REPLY_OK or M_REPLY_FAIL) a request brings.
  sRecordedMessage Request(const cNetObject* to, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    const size_t before = Probe()->ReceivedCount();
    Send(to, method, payload);
    for (const sRecordedMessage& m : Probe()->ReceivedSince(before))
      if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL) return m;
    ADD_FAILURE() << "no reply to method " << method;
    return sRecordedMessage{};
  }
  // The status block of an object.
  tBytes Status(const cNetObject* object) { return Request(object, M_ALL_GET_CURRENT_STORE).mPayload; }

  // A probe (the first one unless told) hears one parameter under the same method.
  void Subscribe(cNetObject* object, VX_NET_DATA_SCALE method, cRecordingObject* probe = nullptr, bool sync = false) {
    AddSubscriber(object, method, probe ? probe : Probe(), method, sync);
  }
  // What a new subscriber of one parameter is synced with (empty when nothing).
  tBytes SyncValue(cNetObject* object, VX_NET_DATA_SCALE method) {
    cRecordingObject subscriber("Sync Probe");
    Subscribe(object, method, &subscriber, true);
    const auto received = subscriber.Received(method);
    return received.empty() ? tBytes() : received.back().mPayload;
  }
  // What reached the first probe with one method, oldest first.
  std::vector<sRecordedMessage> Received(VX_NET_DATA_SCALE method) { return Probe()->Received(method); }

private:
  std::unique_ptr<cRecordingObject> mProbe;
  std::unique_ptr<cRecordingObject> mOther;
};

// A test on a fresh router; the system builder too when the fixture asks for it.
class cRouterFixture : public ::testing::Test, public cTestRouter {
protected:
  explicit cRouterFixture(bool systemBuilder = false) : cTestRouter(systemBuilder) {}
};
