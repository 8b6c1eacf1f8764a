#pragma once
// Pieces of the seek object and system builder tests: a fake connection table that
// plays the routers of other units, and a network object with parameters.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "NetObject.h"
#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Support/TestRouter.h"
#include "Syscall.h"

// Connection table stand-in. Each connection has a host name, a version and, unless it is
// silent, a remote router that answers finds for the objects it knows, as a peer would:
// the answer comes back on that connection, its handle 4 bytes on V2 and 2 bytes on V1.
class cFakeUnits : public cNetworkFrontend {
public:
  struct sConnection {
    std::string mHost;
    bool mV2;
    bool mSilent;
    std::map<std::string, VX_NET_DATA_SCALE> mObjects;
    bool mRawAnswer = false;  // answer every find with mAnswerBytes instead
    std::vector<UBYTE> mAnswerBytes;
  };

  // Stands in for the connection table: InitialiseSyscall must not make the real one (it
  // would when the network layer is linked in, as in a build of shared layers).
  cFakeUnits() {
    SetNetworkInitialiser(nullptr);
    SetNetworkFrontend(this);
  }
  ~cFakeUnits() override { SetNetworkFrontend(nullptr); }

  sConnection& Add(UWORD id, const std::string& host, bool v2, bool silent = false) {
    sConnection& c = mConnections[id];
    c.mHost = host;
    c.mV2 = v2;
    c.mSilent = silent;
    return c;
  }

  bool DoesNetworkConnectionExist(const char* host) override {
    for (auto& c : mConnections)
      if (c.second.mHost == host) return true;
    return false;
  }
  bool DoesNetworkConnectionExist(UWORD id) override { return mConnections.count(id) > 0; }
  UWORD NetworkFindConnection(const char* host) override {
    for (auto& c : mConnections)
      if (c.second.mHost == host) return c.first;
    return INVALID_CONNECTION_ID;
  }
  std::string NetworkGetHostNameFromConnId(UWORD id) override {
    auto it = mConnections.find(id);
    return it == mConnections.end() ? std::string() : it->second.mHost;
  }
  UWORD NetworkGetNumberOfConnections() override { return UWORD(mConnections.size()); }
  void SendNetworkDatagramMessage(const cVIDurMessage& message) override {
    mDatagrams.push_back(sRecordedMessage::From(message));
  }
  bool NetworkIsConnectionVIDurV2(UWORD id) override {
    auto it = mConnections.find(id);
    return it != mConnections.end() && it->second.mV2;
  }

  void SendNetworkMessage(const cVIDurMessage& message) override {
    mSent.push_back(sRecordedMessage::From(message));
    auto it = mConnections.find(message.mConnectionId);
    if (it == mConnections.end() || message.mMethod != M_REG_FIND_OBJECT || it->second.mSilent) return;
    const sConnection& c = it->second;
    std::vector<UBYTE> payload;
    VX_NET_DATA_SCALE method = M_REPLY_FAIL;
    auto object = c.mObjects.find(mSent.back().Text());
    if (c.mRawAnswer) {
      method = M_REPLY_OK;
      payload = c.mAnswerBytes;
    } else if (object != c.mObjects.end()) {
      method = M_REPLY_OK;
      payload = BigEndian(object->second, c.mV2 ? 4 : 2);
    }
    gRegistryRouter->PostLocalMessage(MakeMessage(message.mConnectionId, message.mSource, 0, method, payload));
  }

  // The answer a silent peer would send late.
  static void Answer(UWORD connectionId, VX_NET_DATA_SCALE requester, VX_NET_DATA_SCALE handle) {
    gRegistryRouter->PostLocalMessage(MakeMessage(connectionId, requester, 0, M_REPLY_OK, BigEndian(handle, 4)));
  }

  // The connection layer's report of an ended connection, then the connection is gone.
  void End(UWORD id, bool lostComms = false) {
    {
      cSyscallLocker lock;
      gRegistryRouter->ConnectionTerminated(id, lostComms);
    }
    mConnections.erase(id);
  }

  std::vector<sRecordedMessage> SentWithMethod(VX_NET_DATA_SCALE method) const {
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : mSent)
      if (m.mMethod == method) out.push_back(m);
    return out;
  }

  std::map<UWORD, sConnection> mConnections;
  std::vector<sRecordedMessage> mSent;
  std::vector<sRecordedMessage> mDatagrams;
};

// Object with UWORD parameters. Records every message (generic ones too) and answers
// sync requests with the parameter's current value.
class cProbeObject : public cNetObject {
public:
  struct sSync {
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mHandle;
    VX_NET_DATA_SCALE mMethod;
    VX_NET_DATA_SCALE mSourceMethod;
  };

  cProbeObject(const char* name, VX_NET_DATA_SCALE parameters, std::vector<std::string>* log = nullptr)
      : cNetObject(name, parameters), mLabel(name), mValues(parameters, 0), mLog(log) {}
  ~cProbeObject() override {
    cSyscallLocker lock;
    Unregister();
  }

  void EntrypointMessage(cVIDurMessage& message) override {
    mReceived.push_back(sRecordedMessage::From(message));
    if (mLog) mLog->push_back(mLabel + " " + std::to_string(message.mMethod));
    if (mOnMessage) mOnMessage(*this, message);
    if (message.mMethod < NON_PARAMETER_BASE) cNetObject::EntrypointMessage(message);
  }

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override {
    mSyncs.push_back({connectionId, handle, method, sourceMethod});
    cVIDurMessage m(2);
    m.mConnectionId = connectionId;
    m.mDestination = handle;
    m.mSource = mHandle;
    m.mMethod = method;
    m.SetDataBufferUWORD(mValues.at(sourceMethod - PARAMETER_BASE), 0);
    SyscallSendMessage(m);
  }

  // A local change of parameter index, informed to its subscribers.
  void SetValue(VX_NET_DATA_SCALE index, UWORD value) {
    mValues.at(index) = value;
    cVIDurMessage m(2);
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = mHandle;
    m.mSource = mHandle;
    m.mMethod = PARAMETER_BASE + index;
    m.SetDataBufferUWORD(value, 0);
    cSyscallLocker lock;
    InformOtherObjects(m);
  }

  std::vector<sRecordedMessage> ReceivedWithMethod(VX_NET_DATA_SCALE method) const {
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : mReceived)
      if (m.mMethod == method) out.push_back(m);
    return out;
  }

  const std::string mLabel;
  std::vector<UWORD> mValues;
  std::vector<sRecordedMessage> mReceived;
  std::vector<sSync> mSyncs;
  std::function<void(cProbeObject&, cVIDurMessage&)> mOnMessage;

private:
  std::vector<std::string>* mLog;
};
