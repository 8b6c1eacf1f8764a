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
#include "VIDur/Core/RouterTestSupport.h"

typedef std::vector<UBYTE> tBytes;

inline tBytes Bytes(const QByteArray& data) { return tBytes(data.begin(), data.end()); }
inline tBytes Bytes(const std::string& text) { return tBytes(text.begin(), text.end()); }
inline tBytes Terminated(const std::string& text) {
  tBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
inline tBytes Concat(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(content) == content.size();
}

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

class cServicesFixture : public cRouterFixture {
 protected:
  void SetUp() override {
    cRouterFixture::SetUp();
    cFileLocations::ResetConfiguration();
    cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL);
    cFileLocations::SetDataRoot(mRoot.path());
    mRequester.reset(new cRecordingObject("Requester"));
  }
  void TearDown() override {
    mRequester.reset();
    cFileLocations::ResetConfiguration();
    cRouterFixture::TearDown();
  }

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

  QString Path(const QString& relative) const { return mRoot.path() + QLatin1Char('/') + relative; }

  QTemporaryDir mRoot;
  std::unique_ptr<cRecordingObject> mRequester;
};
