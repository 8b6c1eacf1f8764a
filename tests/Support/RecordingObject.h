#pragma once
// The tests' network object: it records every message that reaches it apart from the
// generic ones (subscriptions, deletions), which do what they do on any object, and
// runs hooks the test gives it.
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <functional>
#include <string>
#include <vector>

#include "NetObject.h"
#include "RegistryRouter.h"
#include "Support/Bytes.h"
#include "Syscall.h"

struct sRecordedMessage {
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mDestination;
  VX_NET_DATA_SCALE mSource;
  VX_NET_DATA_SCALE mMethod;
  tBytes mPayload;

  static sRecordedMessage From(const cVIDurMessage& m) {
    sRecordedMessage r{m.mConnectionId, m.mDestination, m.mSource, m.mMethod, {}};
    if (m.GetLength() > 0) r.mPayload.assign(m.GetDataBuffer(), m.GetDataBuffer() + m.GetLength());
    return r;
  }
  // The payload as a text without its terminating zero.
  std::string Text() const {
    if (mPayload.empty()) return std::string();
    return std::string(mPayload.begin(), mPayload.end() - (mPayload.back() == 0 ? 1 : 0));
  }
};

inline cVIDurMessage MakeMessage(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source,
                                 VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
  cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
  m.mConnectionId = connectionId;
  m.mDestination = destination;
  m.mSource = source;
  m.mMethod = method;
  for (size_t i = 0; i < payload.size(); ++i) m.SetDataBufferUBYTE(payload[i], VX_NET_DATA_SCALE(i));
  return m;
}

inline std::vector<sRecordedMessage> WithMethod(const std::vector<sRecordedMessage>& messages,
                                                VX_NET_DATA_SCALE method) {
  std::vector<sRecordedMessage> out;
  for (const sRecordedMessage& m : messages)
    if (m.mMethod == method) out.push_back(m);
  return out;
}

class cRecordingObject;

// Hooks live outside the objects, so a hook may delete the object that runs it.
struct sObjectHooks {
  std::function<void(cRecordingObject&)> mOnTick;
  std::function<void(cRecordingObject&)> mOnTock;
  std::function<void(cRecordingObject&, cVIDurMessage&)> mOnMessage;
};

class cRecordingObject : public cNetObject {
public:
  // log, when given, gets "msg <name> <method>", "tick <name>", "tock <name>" and
  // "ended <name> <connection>[ lost]" lines in the order they happen.
  cRecordingObject(const char* name, VX_NET_DATA_SCALE parameters = 0, bool tick = false, bool tock = false,
                   std::vector<std::string>* log = nullptr, sObjectHooks* hooks = nullptr)
      : cNetObject(name, parameters, tick, tock), mLabel(name), mLog(log), mHooks(hooks) {}
  // A probe may live on the test's stack: it leaves the registry as it goes.
  ~cRecordingObject() override {
    cSyscallLocker lock;
    Unregister();
  }

  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod < NON_PARAMETER_BASE && message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    Record(message);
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
    if (mLog) mLog->push_back("ended " + mLabel + " " + std::to_string(connectionId) + (lostComms ? " lost" : ""));
    cNetObject::ConnectionTerminated(connectionId, lostComms);
  }

  std::vector<sRecordedMessage> Received() {
    QMutexLocker locker(&mMutex);
    return mReceived;
  }
  // What arrived with one method, oldest first.
  std::vector<sRecordedMessage> Received(VX_NET_DATA_SCALE method) { return WithMethod(Received(), method); }
  // What arrived from index `from` on.
  std::vector<sRecordedMessage> ReceivedSince(size_t from) {
    QMutexLocker locker(&mMutex);
    return from >= mReceived.size() ? std::vector<sRecordedMessage>()
                                    : std::vector<sRecordedMessage>(mReceived.begin() + long(from), mReceived.end());
  }
  size_t ReceivedCount() {
    QMutexLocker locker(&mMutex);
    return mReceived.size();
  }
  // Forgets what arrived so far (subscriptions stay).
  void Clear() {
    QMutexLocker locker(&mMutex);
    mReceived.clear();
  }
  // Waits until at least count messages arrived; false on time-out.
  bool WaitForCount(size_t count, int timeoutMs = 10000) {
    QMutexLocker locker(&mMutex);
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
