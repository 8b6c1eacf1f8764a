#pragma once
// Shared pieces of the identity, NTP and scheduled-event tests: a router fixture whose
// file locations point into a fresh temporary data root, and request helpers.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileLocations.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"

// Runs the event loop until done() holds; false on time-out.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (gRegistryRouter) gRegistryRouter->SyscallPoll();
  }
  return true;
}

class cServicesFixture : public cRouterFixture, public cUnitFiles {
 protected:
  cServicesFixture() : cUnitFiles(false) { cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL); }
  void SetUp() override { mRequester.reset(new cRecordingObject("Requester")); }
  void TearDown() override { mRequester.reset(); }

  // Delivers one request from the requester; returns what reached the requester.
  std::vector<sRecordedMessage> Send(cNetObject* target, VX_NET_DATA_SCALE method, const tBytes& payload = {},
                                     UWORD connectionId = 0) {
    const size_t before = mRequester->ReceivedCount();
    Post(MakeMessage(connectionId, target->GetHandle(), mRequester->GetHandle(), method, payload));
    Drain();
    std::vector<sRecordedMessage> all = mRequester->Received();
    return std::vector<sRecordedMessage>(all.begin() + long(before), all.end());
  }
  // Payload of the one M_REPLY_OK a request gets.
  tBytes Reply(cNetObject* target, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    std::vector<sRecordedMessage> got = Send(target, method, payload);
    EXPECT_EQ(got.size(), 1u) << "method " << method;
    if (got.size() != 1) return {};
    EXPECT_EQ(got[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_OK)) << "method " << method;
    return got[0].mPayload;
  }
  // The requester hears parameter of source as method.
  void Subscribe(cNetObject* source, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE method, bool sync = false) {
    source->AddObjectToInformList(0, mRequester->GetHandle(), method, parameter, 0, sync ? 1 : 0, false);
    Drain();
  }
  // Messages of one method that reached the requester after `from`.
  std::vector<sRecordedMessage> ReceivedWithMethod(VX_NET_DATA_SCALE method, size_t from = 0) {
    std::vector<sRecordedMessage> all = mRequester->Received(), out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].mMethod == method) out.push_back(all[i]);
    return out;
  }

  std::unique_ptr<cRecordingObject> mRequester;
};
