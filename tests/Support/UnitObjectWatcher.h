#pragma once
// Watches what this process sends to named objects of units. Every message this process
// sends passes the registry's send hook; the watcher keeps, in sending order, those that
// leave for a watched object. A message names its object by the object's handle on the
// unit, learnt by a find of "<unit>/<object>" when the sender linked; the watcher learns it
// the same way. One watcher at a time: it holds the process's one send hook.
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "NetObject.h"
#include "RegistryRouter.h"
#include "Support/Bytes.h"
#include "Support/ConnectedPC.h"
#include "Syscall.h"

namespace nConnectedPC {

class cUnitObjectWatcher : public cSyscallSendMessageCallback {
 public:
  struct sSent {
    size_t mObject;  // which watched object: the order of Watch
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::string mSender;  // the sending object's name here; empty when it has none
    // The payload's first word (a scene index for the scene manager); 0xFFFF when shorter.
    UWORD FirstWord() const { return mPayload.size() >= 2 ? UWORD(mPayload[0] << 8 | mPayload[1]) : UWORD(0xFFFF); }
  };

  cUnitObjectWatcher() { SetSyscallSendMessageCallback(this); }
  ~cUnitObjectWatcher() override { SetSyscallSendMessageCallback(nullptr); }
  cUnitObjectWatcher(const cUnitObjectWatcher&) = delete;
  cUnitObjectWatcher& operator=(const cUnitObjectWatcher&) = delete;

  // Watches the object at path ("<unit>/<object>", as the PC names it); false when the
  // unit did not answer or does not hold it.
  bool Watch(const QString& path) {
    const sFindAnswer answer = FindOnUnit(path);
    if (!answer.mFound) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    mObjects.push_back({answer.mConnectionId, answer.mHandle});
    return true;
  }
  // What went to the watched objects so far, in sending order.
  std::vector<sSent> Sent() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent;
  }
  // Of those, the ones of one method to one object.
  std::vector<sSent> Sent(size_t object, VX_NET_DATA_SCALE method) const {
    std::vector<sSent> out;
    for (const sSent& s : Sent())
      if (s.mObject == object && s.mMethod == method) out.push_back(s);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSent.clear();
  }

  // Called under the registry lock (so in sending order) by whichever thread sends; never
  // takes the message.
  bool SendMessageHandler(cVIDurMessage& message) override {
    if (message.mConnectionId == LOCAL_CONNECTION_ID) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    for (size_t object = 0; object < mObjects.size(); ++object) {
      if (mObjects[object].mConnectionId != message.mConnectionId || mObjects[object].mHandle != message.mDestination)
        continue;
      sSent sent{object, message.mMethod, {}, {}};
      if (message.GetLength() > 0)
        sent.mPayload.assign(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
      if (gRegistryRouter && gRegistryRouter->GetObject(message.mSource))
        sent.mSender = gRegistryRouter->GetObjectName(message.mSource);
      mSent.push_back(std::move(sent));
      break;
    }
    return false;
  }

 private:
  struct sObject {
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mHandle;
  };
  mutable std::mutex mMutex;
  std::vector<sObject> mObjects;
  std::vector<sSent> mSent;
};

}  // namespace nConnectedPC
