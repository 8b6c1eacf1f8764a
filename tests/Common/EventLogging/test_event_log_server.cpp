// "Event Log Server" and its client through the router on the syscall thread, with the
// action tick driver running and a real file logger underneath.
#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <memory>
#include <vector>

#include <QHostAddress>

#include "ActionTickDriver.h"
#include "NetworkConnection.h"
#include "EventLogServer.h"
#include "EventLogTestSupport.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "UnitFinder.h"

namespace {

using namespace nEventLog;

// Drives the event log server end to end, once within this process and once over a local TCP
// connection. Calls on the harness's logger become events that the server hands out; cPeer sends
// raw requests and keeps the raw answers, while sClientLog gathers what a cEventLogClient signals.
// The fixture brings up the logger, the syscall layer and the ticks before the server, and takes
// them down again in nearly the opposite order. Answers arrive later, so the tests wait on a
// condition before they look at results, and the server, peers and client are created and deleted
// under cSyscallLocker.
struct sReceived {
  VX_NET_DATA_SCALE mMethod;
  VX_NET_DATA_SCALE mSource;
  QByteArray mPayload;
};

// A plain requester: sends requests to the server and records what comes back.
class cPeer : public cNetObject {
public:
  explicit cPeer(const char* name) : cNetObject(name, 0) {}
  // Unregister runs while mMutex and mReceived still exist; left to a base destructor, it would
  // come after they are gone.
  ~cPeer() override { Unregister(); }

  // Methods below NON_PARAMETER_BASE go to the base class unrecorded. The others are only stored,
  // under the mutex because the test reads the list while messages still come in.
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod < NON_PARAMETER_BASE) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    QMutexLocker locker(&mMutex);
    mReceived.push_back({message.mMethod, message.mSource,
                         QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength()))});
  }
  // Putting this object's own handle in as the source gives the server an address to answer, which
  // is how replies get to EntrypointMessage.
  void Send(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method) {
    cVIDurMessage message;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = destination;
    message.mSource = mHandle;
    message.mMethod = method;
    SyscallSendMessage(message);
  }
  std::vector<sReceived> Received(VX_NET_DATA_SCALE method) {
    QMutexLocker locker(&mMutex);
    std::vector<sReceived> out;
    for (const sReceived& r : mReceived)
      if (r.mMethod == method) out.push_back(r);
    return out;
  }
  // Prior-list parts received so far that carry the last-part flag.
  int LastParts() {
    // Received does the locking, so mMutex must not be held here: a QMutex is not recursive by
    // default. A complete answer has one flagged part, so the count equals the number of complete
    // answers.
    int n = 0;
    for (const sReceived& r : Received(M_PRIOR_EVENT_LIST))
      if (!r.mPayload.isEmpty() && r.mPayload.at(0) == 1) ++n;
    return n;
  }

private:
  QMutex mMutex;
  std::vector<sReceived> mReceived;
};

// What a client told its listeners, collected on the main thread.
struct sClientLog {
  std::vector<sTraceEvent> mLive;
  std::vector<std::pair<QList<sTraceEvent>, bool>> mPrior;
  int mCleared = 0;
  int mCopied = 0;
  std::vector<bool> mReceived;

  // The context object makes Qt run the lambdas in that object's thread, so the plain vectors need
  // no lock as long as the test reads them there. The lambdas hold this, so the log must not move
  // or go away while the client can still signal.
  void Attach(cEventLogClient* client, QObject* context) {
    QObject::connect(client, &cEventLogClient::EventOccurred, context, [this](sTraceEvent e) { mLive.push_back(e); });
    QObject::connect(client, &cEventLogClient::PriorEventsOccurred, context,
                     [this](QList<sTraceEvent> events, bool synced) { mPrior.push_back({events, synced}); });
    QObject::connect(client, &cEventLogClient::EventLogsCleared, context, [this] { ++mCleared; });
    QObject::connect(client, &cEventLogClient::EventLogsCopied, context, [this] { ++mCopied; });
    QObject::connect(client, &cEventLogClient::EventLogsReceived, context,
                     [this](bool success) { mReceived.push_back(success); });
  }
  bool HasLive(const QString& text) const {
    for (const sTraceEvent& e : mLive)
      if (e.Text() == text) return true;
    return false;
  }
};

// Byte 0 is the last-part flag, bytes 1 and 2 hold the event count, and the events follow from
// offset 3 without gaps. Each unpacking returns the offset of the next event, so ending exactly on
// the message length shows that count and contents agree.
QList<sTraceEvent> UnpackPart(const QByteArray& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  memcpy(message.GetDataBuffer(), payload.constData(), size_t(payload.size()));
  QList<sTraceEvent> events;
  VX_NET_DATA_SCALE offset = 3;
  for (int i = 0; i < message.GetDataBufferUWORD(1); ++i) {
    EXPECT_TRUE(sTraceEvent::PackedEventFits(message, offset));
    sTraceEvent event;
    offset = event.UnpackVIDurMessage(message, offset);
    events.append(event);
  }
  EXPECT_EQ(offset, message.GetLength());
  return events;
}

class EventLogServerTest : public ::testing::Test {
protected:
  // The server comes last because it needs the layers below it, and it is created under the lock
  // because the syscall thread is already running by then.
  void SetUp() override {
    ASSERT_TRUE(mTemp.isValid());
    mHarness.Start();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mSyscall.reset(new cSyscallThread());
    mSyscall->StartSyscall();
    mTicks.reset(new cActionTickDriver(nullptr));
    mTicks->StartTimer();
    SyscallSetStartTicks(true);
    cSyscallLocker lock;
    mServer.reset(new cEventLogServer("Event Log Server"));
    mServer->SetArchiveTempFilePath(ArchiveTempPath());
  }
  void TearDown() override {
    // Ticks are switched off before the objects go. The inner scope then ends the lock, so that it
    // is not held during the wait for the syscall thread to quit.
    SyscallSetStartTicks(false);
    {
      cSyscallLocker lock;
      mClient.reset();
      mPeers.clear();
      mServer.reset();
    }
    mTicks.reset();
    mSyscall->QuitSyscallAndWait();
    mSyscall.reset();
    mTcpServer.reset();
    delete gMultiUnitFinder;
    // Reset because the pointer is global: the next test in this process would otherwise find it
    // dangling.
    gMultiUnitFinder = nullptr;
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
    mHarness.Stop();
  }

  QString ArchiveTempPath() const { return mTemp.path() + "/ExportedEventLogs.tar.gz"; }

  cPeer* AddPeer(const char* name) {
    cSyscallLocker lock;
    mPeers.emplace_back(new cPeer(name));
    return mPeers.back().get();
  }
  // Only the construction happens under the lock. The listeners are attached before LinkToServer,
  // so that a prior list sent on linking cannot arrive unheard.
  cEventLogClient* AddClient(bool includeLoaded = true, const char* serverPath = "Event Log Server") {
    {
      cSyscallLocker lock;
      mClient.reset(new cEventLogClient("SV Unit Event Log Client"));
    }
    mClientLog.Attach(mClient.get(), &mContext);
    mClient->LinkToServer(serverPath, includeLoaded, true);
    EXPECT_TRUE(WaitForLinks());
    return mClient.get();
  }
  static bool WaitForLinks() {
    return WaitUntil([] { return !gSystemBuilder->IsBusy() && gSystemBuilder->GetQueuedCount() == 0; });
  }
  // Logs count events, each padded with dots to length bytes, which must be at least the 11 bytes
  // of "event 0000 ". The awaited number is capped at 1000, the most the logger keeps in memory; a
  // higher one would never be reached.
  void Report(int count, int length) {
    const int before = mHarness.EventCount();
    for (int i = 0; i < count; ++i) {
      QByteArray text = QString("event %1 ").arg(i, 4, 10, QChar('0')).toUtf8();
      text += QByteArray(length - text.size(), '.');
      mHarness.Logger()->EventLoggerReportEvent(text.constData());
    }
    ASSERT_TRUE(mHarness.WaitForEventCount(qMin(before + count, 1000)));
  }
  // Only the flag of the newest batch matters: a list in several parts counts as synced with its
  // last one.
  bool ClientSynced() {
    return WaitUntil([&] { return !mClientLog.mPrior.empty() && mClientLog.mPrior.back().second; });
  }

  // Must stay ahead of mHarness, whose initialiser takes the path: members are initialised in the
  // order of declaration.
  QTemporaryDir mTemp;
  cLoggerHarness mHarness{mTemp.path()};
  std::unique_ptr<cSyscallThread> mSyscall;
  std::unique_ptr<cActionTickDriver> mTicks;
  tOwned<cEventLogServer> mServer;
  std::unique_ptr<cVIDurTCPServer> mTcpServer;
  tOwned<cEventLogClient> mClient;
  std::vector<std::unique_ptr<cPeer>> mPeers;
  QObject mContext;
  sClientLog mClientLog;
};

// A text of 500 bytes packs to 524, and a part has 3 bytes in front: 76 events make 3 + 76 * 524 =
// 39827 bytes, while a 77th would make 40351. So 1000 events go as 13 parts of 76 and one of 12.
TEST_F(EventLogServerTest, PriorListGoesInPartsBelow40000BytesAndLiveEventsFollow) {
  Report(1000, 500);
  cPeer* peer = AddPeer("Peer");
  peer->Send(mServer->GetHandle(), M_REQUEST_PRIOR_EVENT_LIST);
  ASSERT_TRUE(WaitUntil([&] { return peer->LastParts() == 1; }));

  const std::vector<sReceived> parts = peer->Received(M_PRIOR_EVENT_LIST);
  ASSERT_EQ(parts.size(), 14u);
  int nextId = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const QByteArray& payload = parts[i].mPayload;
    EXPECT_EQ(parts[i].mSource, mServer->GetHandle());
    EXPECT_LT(payload.size(), 40000) << i;
    EXPECT_EQ(payload.at(0), i + 1 == parts.size() ? 1 : 0) << i;
    const QList<sTraceEvent> events = UnpackPart(payload);
    EXPECT_EQ(events.size(), i + 1 == parts.size() ? 12 : 76) << i;
    for (const sTraceEvent& e : events) {
      EXPECT_EQ(e.mId, nextId++);
      EXPECT_EQ(e.PackVIDurMessageLength(), 524);
    }
  }
  EXPECT_EQ(nextId, 1000);

  // A client linked with sync gets the same list, then live events with higher ids.
  AddClient();
  ASSERT_TRUE(ClientSynced());
  int priorCount = 0;
  for (const auto& batch : mClientLog.mPrior) priorCount += batch.first.size();
  EXPECT_EQ(priorCount, 1000);
  EXPECT_EQ(mClientLog.mPrior.size(), 14u);
  mHarness.Logger()->EventLoggerReportNotification("live one");
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.HasLive("live one"); }));
  EXPECT_EQ(mClientLog.mLive.back().mId, 1000);
  EXPECT_EQ(mClientLog.mLive.back().mLevel, 1);
  // The peer asked for the prior list but never linked, so live events do not go to it.
  EXPECT_EQ(peer->Received(M_NEW_EVENT).size(), 0u);
}

TEST_F(EventLogServerTest, EmptyListIsAnsweredAndOverlappingRequestsEachGetTheirOwn) {
  cPeer* first = AddPeer("First");
  cPeer* second = AddPeer("Second");
  first->Send(mServer->GetHandle(), M_REQUEST_PRIOR_EVENT_LIST);
  ASSERT_TRUE(WaitUntil([&] { return first->LastParts() == 1; }));
  ASSERT_EQ(first->Received(M_PRIOR_EVENT_LIST).size(), 1u);
  // Last-part flag 1 and an event count of 0. The length is passed because the bytes contain
  // zeros, at which a C string would end.
  EXPECT_EQ(first->Received(M_PRIOR_EVENT_LIST)[0].mPayload, QByteArray("\x01\x00\x00", 3));

  // A client linking to an empty log is synced at once and passes on event id 0.
  AddClient();
  ASSERT_TRUE(ClientSynced());
  EXPECT_TRUE(mClientLog.mPrior.back().first.isEmpty());
  Report(3, 40);
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.mLive.size() == 3; }));
  EXPECT_EQ(mClientLog.mLive.front().mId, 0);

  first->Send(mServer->GetHandle(), M_REQUEST_PRIOR_EVENT_LIST);
  second->Send(mServer->GetHandle(), M_REQUEST_PRIOR_EVENT_LIST);
  second->Send(mServer->GetHandle(), M_REQUEST_PRIOR_EVENT_LIST);
  // The first peer already had one answer and waits for its second, while the second peer gets one
  // for each of its two requests.
  ASSERT_TRUE(WaitUntil([&] { return first->LastParts() == 2 && second->LastParts() == 2; }));
  // Answers keep their order: once a later request is answered, no stray copy is left.
  first->Send(mServer->GetHandle(), M_REQUEST_PRIOR_EVENT_LIST);
  ASSERT_TRUE(WaitUntil([&] { return first->LastParts() == 3; }));
  EXPECT_EQ(first->Received(M_PRIOR_EVENT_LIST).size(), 3u);
  EXPECT_EQ(second->Received(M_PRIOR_EVENT_LIST).size(), 2u);
  for (const sReceived& part : second->Received(M_PRIOR_EVENT_LIST)) EXPECT_EQ(UnpackPart(part.mPayload).size(), 3);
  EXPECT_EQ(mClientLog.mPrior.size(), 1u);
}

TEST_F(EventLogServerTest, MarkerClearCopyAndArchiveInChunks) {
  Report(5, 60);
  cEventLogClient* client = AddClient();
  ASSERT_TRUE(ClientSynced());

  client->AddSuppressionMarker();
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.HasLive(EVENT_LOG_SUPPRESSION_MARKER); }));
  EXPECT_EQ(mClientLog.mLive.back().mLevel, 3);
  EXPECT_EQ(mClientLog.mLive.back().mId, 5);

  // Ids start again after the clearing: the first event heard after it is number 0 (and
  // this process's own traces may come before or after the one reported here).
  client->RemoveAllEvents();
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.mCleared == 1; }));
  const size_t cleared = mClientLog.mLive.size();
  mHarness.Logger()->EventLoggerReportEvent("after clear");
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.HasLive("after clear"); }));
  EXPECT_EQ(mClientLog.mLive[cleared].mId, 0);

  // A file that does not compress, so that the archive needs three chunks.
  QByteArray noise(100000, '\0');
  for (int i = 0; i < noise.size(); i += 4) {
    const quint32 word = QRandomGenerator::global()->generate();
    memcpy(noise.data() + i, &word, 4);
  }
  ASSERT_TRUE(WriteAll(mHarness.LogDirectory() + "/noise.bin", noise));
  client->SafeCopyEvents();
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.mCopied == 1; }));
  EXPECT_EQ(ReadAll(mHarness.ExportDirectory() + "/noise.bin"), noise);

  cPeer* peer = AddPeer("Archive Requester");
  peer->Send(mServer->GetHandle(), M_ARCHIVE_LOGS);
  // Each chunk starts with the number of archive bytes still to come, so four zero bytes mark the
  // last one.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<sReceived> chunks = peer->Received(M_ARCHIVE_CHUNK);
    return !chunks.empty() && chunks.back().mPayload.startsWith(QByteArray(4, '\0'));
  }));
  const std::vector<sReceived> chunks = peer->Received(M_ARCHIVE_CHUNK);
  ASSERT_EQ(chunks.size(), 3u);
  QByteArray archive;
  for (const sReceived& chunk : chunks) {
    ASSERT_GE(chunk.mPayload.size(), 4);
    EXPECT_LE(chunk.mPayload.size(), 4 + 39996);
    archive += chunk.mPayload.mid(4);
  }
  // Recomputes the remaining count: for an archive of, say, 100500 bytes the headers would be
  // 60504, 20508 and 0. The condition covers the last chunk, where the subtraction goes below
  // zero.
  for (size_t i = 0; i < chunks.size(); ++i) {
    cVIDurMessage header(4);
    memcpy(header.GetDataBuffer(), chunks[i].mPayload.constData(), 4);
    EXPECT_EQ(header.GetDataBufferULONG(0), ULONG(archive.size() - 39996 * int(i + 1) > 0
                                                      ? archive.size() - 39996 * int(i + 1)
                                                      : 0))
        << i;
  }
  const QString received = mTemp.path() + "/received.tar.gz";
  ASSERT_TRUE(WriteAll(received, archive));
  EXPECT_EQ(TarList(received), (QStringList{"ExportedEventLogs/UnitEventLog.log", "ExportedEventLogs/noise.bin"}));
  // A finished transfer leaves neither the temporary archive nor the exported copies behind, which
  // is why the next request fails.
  EXPECT_FALSE(QFile::exists(ArchiveTempPath()));
  EXPECT_FALSE(QDir(mHarness.ExportDirectory()).exists());
  EXPECT_TRUE(peer->Received(M_ARCHIVE_FAILED).empty());

  // Nothing copied: the requester is told at once.
  peer->Send(mServer->GetHandle(), M_ARCHIVE_LOGS);
  ASSERT_TRUE(WaitUntil([&] { return peer->Received(M_ARCHIVE_FAILED).size() == 1; }));
  EXPECT_TRUE(peer->Received(M_ARCHIVE_FAILED)[0].mPayload.isEmpty());

  // The client's own request, once its 4104 is linked to the server.
  sParameterLinkingCommand link;
  link.SetSourcePath("SV Unit Event Log Client");
  link.mSourceParameter = M_ARCHIVE_LOGS;
  link.SetDestinationPath("Event Log Server");
  link.mDestinationParameter = M_ARCHIVE_LOGS;
  gSystemBuilder->AddLinkCommandToList(link, false);
  ASSERT_TRUE(WaitForLinks());
  const QString clientFile = mTemp.path() + "/client.tar.gz";
  // The peer's archive used up the export, so this request fails until SafeCopyEvents has filled
  // it again.
  client->GetEventLogs(clientFile);
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.mReceived.size() == 1; }));
  EXPECT_FALSE(mClientLog.mReceived[0]);

  client->SafeCopyEvents();
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.mCopied == 2; }));
  client->GetEventLogs(clientFile);
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.mReceived.size() == 2; }));
  EXPECT_TRUE(mClientLog.mReceived[1]);
  EXPECT_EQ(TarList(clientFile), (QStringList{"ExportedEventLogs/UnitEventLog.log", "ExportedEventLogs/noise.bin"}));
}

TEST_F(EventLogServerTest, ClientLinksOverTcpAndReceivesTheWholeListAndLiveEvents) {
  // Port 0 lets the system choose a free port, which the override entry below passes on as "port:"
  // and the number. The part before the slash in the path given to AddClient names that entry.
  mTcpServer.reset(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
  ASSERT_TRUE(mTcpServer->isListening());
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Log Unit"), QString(),
                                          QStringLiteral("port:") + QString::number(mTcpServer->serverPort())});
  Report(1000, 500);

  // Excluding loaded events changes nothing here: every id is from this run.
  AddClient(false, "Log Unit/Event Log Server");
  ASSERT_TRUE(ClientSynced());
  // The connection layer logs events of its own, so the list is the newest 1000 of
  // all, in order.
  int priorCount = 0;
  // -1 means that no event has been seen yet. The first id is not checked, because the oldest
  // events may have been pushed out of the list by then.
  int nextId = -1;
  for (const auto& batch : mClientLog.mPrior) {
    priorCount += batch.first.size();
    for (const sTraceEvent& e : batch.first) {
      if (nextId >= 0) {
        EXPECT_EQ(e.mId, nextId);
      }
      nextId = e.mId + 1;
    }
  }
  EXPECT_EQ(priorCount, 1000);
  EXPECT_GE(mClientLog.mPrior.size(), 14u);

  mHarness.Logger()->EventLoggerReportErrorEvent("over the wire");
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.HasLive("over the wire"); }));
  // A lower bound and not an exact id, since the connection layer may log more events between the
  // list and this one.
  EXPECT_GE(mClientLog.mLive.back().mId, nextId);
  mClient->AddSuppressionMarker();
  ASSERT_TRUE(WaitUntil([&] { return mClientLog.HasLive(EVENT_LOG_SUPPRESSION_MARKER); }));
}

}  // namespace
