#pragma once
// A VIDur client of a unit program started on the simulated board (cUnitProcess), over
// TCP on 127.0.0.1: finds objects by name, sends, requests, subscribes, and reads words
// back through "DSP Simulator" (256 image, 258 log, 261 clear).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DSP/FDSPDriver.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Support/UnitProcess.h"
#include "Syscall.h"
#include "UnitFinder.h"

namespace nUnitProgram {

using tBytes = std::vector<UBYTE>;

// Runs the client's events and router until condition holds (false after timeoutMs).
inline bool Spin(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A test that has disconnected may still wait for a file.
    if (gRegistryRouter) gRegistryRouter->SyscallPoll();
    QThread::msleep(1);
  }
  return true;
}

struct sReceived {
  VX_NET_DATA_SCALE mMethod;
  tBytes mPayload;
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mSource;
};

class cClient : public cNetObject {
public:
  explicit cClient(const char* name = "Unit Program Client") : cNetObject(name, 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    sReceived r{message.mMethod, tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength()),
                message.mConnectionId, message.mSource};
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL)
      mReplies.push_back(r);
    else if (message.mMethod >= PARAMETER_BASE)
      mInforms.push_back(r);
    else
      mOthers.push_back(r);
  }
  size_t Count(VX_NET_DATA_SCALE method) const {
    size_t n = 0;
    for (const sReceived& r : mInforms) n += r.mMethod == method ? 1 : 0;
    return n;
  }
  // The payload of the last inform of method (empty before any).
  tBytes Last(VX_NET_DATA_SCALE method) const {
    for (size_t k = mInforms.size(); k-- > 0;)
      if (mInforms[k].mMethod == method) return mInforms[k].mPayload;
    return {};
  }
  std::vector<sReceived> mReplies;
  std::vector<sReceived> mInforms;
  std::vector<sReceived> mOthers;  // object methods sent to the client
};

struct sLogEntry {
  ULONG mTick;
  UWORD mAddress;
  std::vector<ULONG> mWords;
};

inline ULONG Long(const tBytes& b, size_t at) {
  return ULONG(b[at]) << 24 | ULONG(b[at + 1]) << 16 | ULONG(b[at + 2]) << 8 | b[at + 3];
}
inline void PutWord(tBytes& out, UWORD v) {
  out.push_back(UBYTE(v >> 8));
  out.push_back(UBYTE(v));
}
inline void PutLong(tBytes& out, ULONG v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(UBYTE(v >> s));
}
// Words b0, b1, b2, -a1, -a2 as a biquad command leaves them in memory (b2 first).
inline std::vector<ULONG> InMemory(const ULONG* w) {
  return {(w[2] & ~0xFu) | 1u, w[1] & ~0xFu, w[0] & ~0xFu, w[4] & ~0xFu, w[3] & ~0xFu};
}

// A fixture with one unit program ("Unit" to the client) on a fresh data root.
class cUnitProgramFixture : public ::testing::Test {
protected:
  // The simulated board the program runs on.
  virtual const char* Board() const { return "ZMX_32"; }
  // The program started on it.
  virtual const char* Program() const { return ZMX_BRINDEL_UNIT_PROGRAM; }
  // Further options of the program.
  virtual QStringList Arguments() const { return {}; }
  // Places files under the data root before the program first starts.
  virtual void Prepare(const QString& root) { (void)root; }
  // How long the first start may take (a minute and more on a loaded machine).
  virtual int BootTimeoutMs() const { return 120000; }
  // Whether the client answers the unit's keep-alive supervision: a test may wait longer
  // than its time to live without sending, on a loaded machine.
  virtual bool KeepAlive() const { return true; }
  // Whether the cases of the fixture share one unit program: the first case starts it,
  // ResetSharedUnit() returns it to a known state before each later case, and it ends
  // after the fixture's last case. A case that fails, restarts the unit or finds it gone
  // leaves the next case a fresh one. Cases that test a start keep a fixture of their own.
  virtual bool SharedUnit() const { return false; }
  // Puts a shared unit back into the state the fixture's cases expect, through the unit's
  // own messages; called with the client connected, before each case after the first.
  virtual void ResetSharedUnit() {}
  // Whether this case took the unit over from an earlier case.
  bool Reused() const { return mReused; }
  // Whether SetUp starts the unit; a fixture that places files first calls StartUnit().
  virtual bool StartInSetUp() const { return true; }
  void SetUp() override {
    if (StartInSetUp()) {
      ASSERT_NO_FATAL_FAILURE(StartUnit());
    }
  }
  // The unit is ready once its start-up links are made.
  void StartUnit() {
    std::shared_ptr<cUnitProcess>& shared = SharedProcess();
    const QStringList arguments = QStringList{"--simulated-board", Board(), "--vidur-port", "0"} + Arguments();
    // A parameterised fixture's cases may ask for another board or program.
    if (SharedUnit() && shared && shared->mProcess.state() == QProcess::Running && shared->mProgram == Program() &&
        shared->mArguments == arguments) {
      mUnit = shared;
      mReused = true;
      shared->mOutput.clear();
      Connect();
      ASSERT_TRUE(LinksMade());
      ASSERT_NO_FATAL_FAILURE(ResetSharedUnit());
      return;
    }
    EndSharedUnit();
    mUnit.reset(new cUnitProcess(Program(), arguments, [this](const QString& root) { Prepare(root); }));
    if (SharedUnit()) shared = mUnit;
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", BootTimeoutMs())) << mUnit->mOutput.constData();
    Connect();
    ASSERT_TRUE(LinksMade());
  }
  static void TearDownTestSuite() { EndSharedUnit(); }
  // Whether the unit's link builder has made every link asked of it so far: a start-up
  // asks for all of its links before "Booted in", a change that makes objects asks for
  // theirs while it is handled. One more answer then puts the links' first syncs ahead
  // of whatever the test sends next.
  ::testing::AssertionResult LinksMade(int timeoutMs = 60000) {
    if (Simulator() == INVALID_HANDLE) return ::testing::AssertionFailure() << "no \"DSP Simulator\"";
    sReceived state{0, {}, 0, 0};
    const auto idle = [&] {
      state = Request(Simulator(), 273);
      return state.mMethod == VX_NET_DATA_SCALE(M_REPLY_OK) && state.mPayload.size() == 5 &&
             Long(state.mPayload, 0) == 0 && state.mPayload[4] == 0;
    };
    if (!Spin(idle, timeoutMs))
      return ::testing::AssertionFailure() << "the unit's link builder still works after " << timeoutMs << " ms ("
                                           << (state.mPayload.size() == 5 ? Long(state.mPayload, 0) : 0) << " queued)";
    Settle();
    return ::testing::AssertionSuccess();
  }
  void TearDown() override {
    // A case that ended its unit itself may still hold the client side.
    if (mConnected) Disconnect();
    if (!mUnit) return;
    if (mUnit != SharedProcess() || HasFailure()) {
      mUnit->Terminate();
      if (mUnit == SharedProcess()) SharedProcess().reset();
    }
  }
  // Stops the unit program and starts it again on the same data root, ready as after SetUp.
  void RestartUnit(int bootTimeoutMs = 120000) {
    // A restarted unit is this case's own: the next case starts afresh.
    if (mUnit == SharedProcess()) SharedProcess().reset();
    Disconnect();
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", bootTimeoutMs)) << mUnit->mOutput.constData();
    Connect();
    ASSERT_TRUE(LinksMade());
  }
  // Stops the unit program, gives its simulated board this profile and starts it again,
  // ready as after SetUp.
  void RestartWithProfile(const QByteArray& profile, int bootTimeoutMs = 120000) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    QFile file(mUnit->mRoot.path() + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(profile), profile.size());
    file.close();
    RestartUnit(bootTimeoutMs);
  }
  // The client side, afresh for a unit program on the given port.
  void Connect() {
    mSimulator = INVALID_HANDLE;
    mConnected = true;
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Unit"), QString(),
                                            QStringLiteral("port:") + QString::number(mUnit->Port())});
    {
      cSyscallLocker lock;
      mClient.reset(new cClient);
    }
    // Before the first message: supervision takes connections made after it starts.
    if (KeepAlive()) cNetworkConnection::Instance()->InitialiseLostComms();
  }
  void Disconnect() {
    mConnected = false;
    if (KeepAlive())
      if (cNetworkConnection* table = cNetworkConnection::InstanceIfExists()) table->UninitialiseLostComms();
    if (mConnection && cNetworkConnection::InstanceIfExists()) {
      cNetworkConnection::InstanceIfExists()->DisconnectConnectionID(mConnection);
      Spin([] { return cNetworkConnection::InstanceIfExists()->GetNumberOfConnections() == 0; }, 5000);
    }
    mConnection = 0;
    {
      cSyscallLocker lock;
      mSettledProbe.reset();
      mClient.reset();
    }
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }

  void Send(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = mConnection;
    m.mDestination = destination;
    m.mSource = mClient->GetHandle();
    m.mMethod = method;
    cSyscallLocker lock;
    SyscallSendMessage(m);
  }
  sReceived Request(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const tBytes& payload = {},
                    int timeoutMs = 60000) {
    const size_t before = mClient->mReplies.size();
    Send(destination, method, payload);
    if (!Spin([&] { return mClient->mReplies.size() > before; }, timeoutMs)) return sReceived{0, {}, 0, 0};
    return mClient->mReplies[before];
  }
  VX_NET_DATA_SCALE Find(const std::string& name) {
    const std::string path = "Unit/" + name;
    cVIDurMessage find(VX_NET_DATA_SCALE(path.size() + 1));
    find.SetDataBufferString(path.c_str(), 0);
    find.mConnectionId = LOCAL_CONNECTION_ID;
    find.mDestination = 0;
    find.mSource = mClient->GetHandle();
    find.mMethod = M_REG_FIND_OBJECT;
    const size_t before = mClient->mReplies.size();
    {
      cSyscallLocker lock;
      SyscallSendMessage(find);
    }
    if (!Spin([&] { return mClient->mReplies.size() > before; })) return INVALID_HANDLE;
    const sReceived& r = mClient->mReplies[before];
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 4) return INVALID_HANDLE;
    mConnection = r.mConnectionId;
    return Long(r.mPayload, 0);
  }
  // The client (the fixture's unless told) hears method of an object as the same method.
  void Subscribe(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method, bool sync = false, cClient* client = nullptr) {
    if (!client) client = mClient.get();
    tBytes p;
    if (NetworkIsConnectionVIDurV2(mConnection)) {
      PutWord(p, 0);
      PutLong(p, client->GetHandle());
      PutLong(p, method);
      PutLong(p, method);
    } else {
      PutWord(p, 0);
      PutWord(p, UWORD(client->GetHandle()));
      PutWord(p, UWORD(method));
      PutWord(p, UWORD(method));
    }
    p.push_back(0);
    p.push_back(sync ? 1 : 0);
    Send(object, M_OBJECT_ADD_TO_INFORM_LIST, p);
    Settle();
  }
  // One connection keeps its order: the answer to a later request means the unit has
  // taken everything sent before it (a subscription, say), however loaded the machine.
  // Each further answer lets one more hop through: what an object passed on to another
  // while it took those messages has been taken too.
  void Settle(int hops = 1) {
    for (int k = 0; k < hops; ++k) Find("Unit Scene Manager");
  }
  // Stops "Metering Sources" (which publishes on the router's tick), so that the test sends
  // the meter messages itself; what it published before has passed its repeater and the
  // repeater's subscribers once this returns.
  void StopMeters() {
    const VX_NET_DATA_SCALE sources = Find("Metering Sources");
    ASSERT_NE(sources, INVALID_HANDLE);
    Send(sources, 4096, {0});
    Settle(3);
  }
  // Sends a zone configuration record to "Mixer Configuration"; true once the unit has
  // settled the change (its record with status says no change is pending) and made the
  // links of the rebuilt channels.
  ::testing::AssertionResult ZonesChanged(const tBytes& record) {
    const VX_NET_DATA_SCALE configuration = Find("Mixer Configuration");
    if (configuration == INVALID_HANDLE) return ::testing::AssertionFailure() << "no \"Mixer Configuration\"";
    if (!mSettledProbe) {
      {
        cSyscallLocker lock;
        mSettledProbe.reset(new cClient("Zone Change Probe"));
      }
      Subscribe(configuration, 4097, false, mSettledProbe.get());
    }
    const size_t before = mSettledProbe->mInforms.size();
    Send(configuration, 4096, record);
    const auto settled = [&] {
      for (size_t k = before; k < mSettledProbe->mInforms.size(); ++k)
        if (!mSettledProbe->mInforms[k].mPayload.empty() && mSettledProbe->mInforms[k].mPayload.back() == 1) return true;
      return false;
    };
    if (!Spin(settled)) return ::testing::AssertionFailure() << "the zone change never settled";
    return LinksMade();
  }
  // "DSP Simulator" (found on first use).
  VX_NET_DATA_SCALE Simulator() {
    if (mSimulator == INVALID_HANDLE) mSimulator = Find("DSP Simulator");
    return mSimulator;
  }
  // count words of a processor's memory from address on (empty when refused).
  std::vector<ULONG> Image(eFPGAProcessors processor, UWORD address, UWORD count) {
    tBytes request{UBYTE(processor)};
    PutWord(request, address);
    PutWord(request, count);
    const sReceived r = Request(Simulator(), 256, request);
    std::vector<ULONG> out;
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != size_t(count) * 5) return out;
    for (UWORD i = 0; i < count; ++i) out.push_back(Long(r.mPayload, size_t(i) * 5 + 1));
    return out;
  }
  ULONG ImageWord(eFPGAProcessors processor, UWORD address) {
    const std::vector<ULONG> w = Image(processor, address, 1);
    return w.empty() ? 0xDEADBEEF : w[0];
  }
  void ClearLog() { ASSERT_EQ(Request(Simulator(), 261).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK)); }
  // The action ticks the unit's router has run so far.
  ULONG TicksRun() {
    const sReceived r = Request(Simulator(), 270);
    return r.mPayload.size() >= 4 ? Long(r.mPayload, 0) : 0;
  }
  // Whether the router has run `ticks` whole action ticks after everything sent before: an
  // object's work on its next ticks after those messages is done by then.
  ::testing::AssertionResult TicksPassed(ULONG ticks = 1, int timeoutMs = 60000) {
    const ULONG from = TicksRun();
    if (Spin([&] { return TicksRun() > from + ticks; }, timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the unit ran no " << ticks << " ticks in " << timeoutMs << " ms";
  }
  // Every command of a processor's log.
  std::vector<sLogEntry> Log(eFPGAProcessors processor) {
    std::vector<sLogEntry> out;
    ULONG from = 0;
    for (;;) {
      tBytes request{UBYTE(processor)};
      PutLong(request, from);
      PutWord(request, 1000);
      const sReceived r = Request(Simulator(), 258, request);
      if (r.mMethod != M_REPLY_OK || r.mPayload.empty()) return out;
      size_t at = 0;
      while (at + 11 <= r.mPayload.size()) {
        sLogEntry e;
        from = Long(r.mPayload, at) + 1;
        e.mTick = Long(r.mPayload, at + 4);
        e.mAddress = UWORD(r.mPayload[at + 8] << 8 | r.mPayload[at + 9]);
        const UBYTE count = r.mPayload[at + 10];
        at += 11;
        for (UBYTE k = 0; k < count; ++k, at += 4) e.mWords.push_back(Long(r.mPayload, at));
        out.push_back(e);
      }
    }
  }

  // The unit program shared by the cases of a fixture (SharedUnit()).
  static std::shared_ptr<cUnitProcess>& SharedProcess() {
    static std::shared_ptr<cUnitProcess> shared;
    return shared;
  }
  static void EndSharedUnit() {
    if (SharedProcess()) SharedProcess()->Terminate();
    SharedProcess().reset();
  }

  std::shared_ptr<cUnitProcess> mUnit;
  bool mReused = false;
  tOwned<cClient> mClient;
  tOwned<cClient> mSettledProbe;  // of ZonesChanged
  bool mConnected = false;  // the client side is up (Connect() without Disconnect())
  UWORD mConnection = 0;
  VX_NET_DATA_SCALE mSimulator = INVALID_HANDLE;
};

}  // namespace nUnitProgram
