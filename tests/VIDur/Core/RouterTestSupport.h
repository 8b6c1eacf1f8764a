/*
 * Gives router tests something to observe on both sides of the router: network objects that log
 * what is delivered to them, and a connection table that keeps what would have gone out to other
 * units. Messages are copied into plain records, so a test can compare them after the message
 * itself is gone. In the fixture a test posts, drains the queue on its own thread and then reads
 * the records. The recording object and the connection table also guard their message lists with a
 * mutex, for tests in which another thread delivers or sends.
 */
#pragma once
// Shared pieces of the router, network object and syscall thread tests: a recording
// network object, a fake connection table and a fixture with a fresh router.
#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "NetObject.h"
#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Syscall.h"

struct sRecordedMessage {
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mDestination;
  VX_NET_DATA_SCALE mSource;
  VX_NET_DATA_SCALE mMethod;
  std::vector<UBYTE> mPayload;

  static sRecordedMessage From(const cVIDurMessage& m) {
    sRecordedMessage r{m.mConnectionId, m.mDestination, m.mSource, m.mMethod, {}};
    // A message of length zero leaves the payload empty without touching the data buffer.
    if (m.GetLength() > 0) r.mPayload.assign(m.GetDataBuffer(), m.GetDataBuffer() + m.GetLength());
    return r;
  }
};

inline cVIDurMessage MakeMessage(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source,
                                 VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {}) {
  cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
  m.mConnectionId = connectionId;
  m.mDestination = destination;
  m.mSource = source;
  m.mMethod = method;
  // The payload is stored byte by byte in the order given, so callers spell out multi-byte values
  // high byte first: 500 is {0x01, 0xF4}.
  for (size_t i = 0; i < payload.size(); ++i) m.SetDataBufferUBYTE(payload[i], VX_NET_DATA_SCALE(i));
  return m;
}

// The terminating zero counts as payload: "ab" gives three bytes and an empty text gives one.
inline std::vector<UBYTE> TextPayload(const std::string& text) {
  std::vector<UBYTE> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

class cRecordingObject;

// Hooks live outside the objects, so a hook may delete the object that runs it.
struct sObjectHooks {
  std::function<void(cRecordingObject&)> mOnTick;
  std::function<void(cRecordingObject&)> mOnTock;
  std::function<void(cRecordingObject&, cVIDurMessage&)> mOnMessage;
};

// Network object that records what reaches it, in its own list and in a shared log.
class cRecordingObject : public cNetObject {
public:
  cRecordingObject(const char* name, VX_NET_DATA_SCALE parameters = 0, bool tick = false, bool tock = false,
                   std::vector<std::string>* log = nullptr, sObjectHooks* hooks = nullptr)
      : cNetObject(name, parameters, tick, tock), mLabel(name), mLog(log), mHooks(hooks) {}
  ~cRecordingObject() override {
    // Unregisters here and not in a base destructor, because the mutex, the lists and the
    // overrides of this class are already gone by then.
    cSyscallLocker lock;
    Unregister();
  }

  void EntrypointMessage(cVIDurMessage& message) override {
    // Methods below NON_PARAMETER_BASE go to the base class and are not recorded. The two replies
    // are the exception: they are recorded and do not reach the base class.
    if (message.mMethod < NON_PARAMETER_BASE && message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    Record(message);
    // The hook runs last, after Record has released the mutex, because it may delete this object.
    // Nothing may touch a member after it.
    if (mHooks && mHooks->mOnMessage) mHooks->mOnMessage(*this, message);
  }
  void ActionTick() override {
    if (mLog) mLog->push_back("tick " + mLabel);
    if (mHooks && mHooks->mOnTick) mHooks->mOnTick(*this);
  }
  void ActionTock() override {
    if (mLog) mLog->push_back("tock " + mLabel);
    if (mHooks && mHooks->mOnTock) mHooks->mOnTock(*this);
  }
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override {
    // Writes for example "ended A 5", with " lost" added when communication was lost.
    if (mLog) mLog->push_back("ended " + mLabel + " " + std::to_string(connectionId) + (lostComms ? " lost" : ""));
    cNetObject::ConnectionTerminated(connectionId, lostComms);
  }

  std::vector<sRecordedMessage> Received() {
    QMutexLocker locker(&mMutex);
    return mReceived;
  }
  size_t ReceivedCount() {
    QMutexLocker locker(&mMutex);
    return mReceived.size();
  }
  // Waits until at least count messages arrived; false on time-out.
  bool WaitForCount(size_t count, int timeoutMs = 10000) {
    QMutexLocker locker(&mMutex);
    // Each arrival restarts the time-out, so the whole wait can last longer than timeoutMs. After
    // a time-out the count is tested again, as a message may have come in before the mutex was
    // taken back.
    while (mReceived.size() < count)
      if (!mArrived.wait(&mMutex, timeoutMs)) return mReceived.size() >= count;
    return true;
  }

  const std::string mLabel;

private:
  void Record(const cVIDurMessage& message) {
    if (mLog) mLog->push_back("msg " + mLabel + " " + std::to_string(message.mMethod));
    QMutexLocker locker(&mMutex);
    mReceived.push_back(sRecordedMessage::From(message));
    mArrived.wakeAll();
  }

  std::vector<std::string>* mLog;
  sObjectHooks* mHooks;
  QMutex mMutex;
  QWaitCondition mArrived;
  std::vector<sRecordedMessage> mReceived;
};

// Connection table stand-in: which ids exist, which speak V2, which hosts resolve.
class cFakeNetwork : public cNetworkFrontend {
public:
  cFakeNetwork() { SetNetworkFrontend(this); }
  ~cFakeNetwork() override { SetNetworkFrontend(nullptr); }

  bool DoesNetworkConnectionExist(const char* host) override { return mHosts.count(host) > 0; }
  bool DoesNetworkConnectionExist(UWORD id) override {
    // Counts lookups by id only; a lookup by host name leaves the counter alone.
    ++mExistQueries;
    return mConnections.count(id) > 0;
  }
  UWORD NetworkFindConnection(const char* host) override {
    auto it = mHosts.find(host);
    return it == mHosts.end() ? INVALID_CONNECTION_ID : it->second;
  }
  std::string NetworkGetHostNameFromConnId(UWORD id) override {
    // If several names share an id, the first in alphabetical order is returned.
    for (auto& h : mHosts)
      if (h.second == id) return h.first;
    return std::string();
  }
  UWORD NetworkGetNumberOfConnections() override { return UWORD(mConnections.size()); }
  void SendNetworkMessage(const cVIDurMessage& message) override {
    // The mutex covers the two message lists; the connection sets and the host map are not
    // guarded, so set them up before another thread uses the table.
    QMutexLocker locker(&mMutex);
    mSent.push_back(sRecordedMessage::From(message));
  }
  void SendNetworkDatagramMessage(const cVIDurMessage& message) override {
    QMutexLocker locker(&mMutex);
    mDatagrams.push_back(sRecordedMessage::From(message));
  }
  bool NetworkIsConnectionVIDurV2(UWORD id) override { return mV2.count(id) > 0; }

  // Without a host the connection is known by its id only. Adding an id again with v2 false does
  // not take it out of mV2.
  void AddConnection(UWORD id, bool v2, const std::string& host = std::string()) {
    mConnections.insert(id);
    if (v2) mV2.insert(id);
    if (!host.empty()) mHosts[host] = id;
  }

  std::set<UWORD> mConnections;
  std::set<UWORD> mV2;
  std::map<std::string, UWORD> mHosts;
  int mExistQueries = 0;
  QMutex mMutex;
  std::vector<sRecordedMessage> mSent;
  std::vector<sRecordedMessage> mDatagrams;
};

// A fresh router (no system builder, no syscall thread); Drain delivers on this thread.
class cRouterFixture : public ::testing::Test {
protected:
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  }
  void TearDown() override {
    // The callback is cleared first, so that one installed by a test does not carry over into the
    // next.
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
  }
  static void Drain() { gRegistryRouter->SyscallPoll(); }
  static void Post(const cVIDurMessage& message) { gRegistryRouter->PostLocalMessage(message); }
};
