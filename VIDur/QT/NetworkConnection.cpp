/*
 * Keeps the table of remote connections: it hands out ids, starts a thread controller for each
 * connection, routes messages to it and takes it down again. A connection reserves an id, is
 * started, is stored in its slot with a new generation number, and leaves through RemoveAtIndex,
 * Retire and FinishRetire, which deletes it once its thread has ended. Requests to disconnect are
 * queued with the generation they were meant for, so they cannot hit a later user of the id. Where
 * both are needed, the registry lock is taken before the table lock.
 */
#include "NetworkConnection.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "ConnectionThreads.h"
#include "NetworkConfinement.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

// The owning pointer, guarded by mSingletonMutex. The atomic gNetworkConnection below is a copy
// that can be read without that lock.
cNetworkConnection* cNetworkConnection::mNetworkConnection = nullptr;
QMutex cNetworkConnection::mSingletonMutex;
// Set to false through AllowInstanceOf to keep a late call of Instance from creating a new table.
bool cNetworkConnection::mAllowInstanceOf = true;
QMutex cNetworkConnection::mAllowInstanceMutex;

namespace {

std::atomic<cNetworkConnection*> gNetworkConnection{nullptr};

void CreateTable() { cNetworkConnection::Instance(); }

// InitialiseSyscall creates the table through the front's initialiser.
[[maybe_unused]] const bool gInitialiserInstalled = (SetNetworkInitialiser(&CreateTable), true);

// Ids count from 1 and slots from 0, so id 1 is slot 0. Checking this first keeps id - 1 inside
// the arrays.
bool ValidId(UWORD id) { return id >= 1 && id <= cNetworkConnection::MAX_CONNECTIONS; }

// Holds the registry lock, then the table lock, for a scope.
class cRegistryAndTableLocker {
public:
  // Every holder of both locks must take them in this order; the reverse order in one thread could
  // deadlock with this one.
  explicit cRegistryAndTableLocker(QRecursiveMutex& table) : mTable(table) {
    SyscallMessagesPollLock();
    mTable.lock();
  }
  ~cRegistryAndTableLocker() {
    // The table lock goes first, because releasing the registry lock can write this thread's held
    // frames, which should not happen under the table lock.
    mTable.unlock();
    SyscallMessagesPollUnLock();
  }

private:
  QRecursiveMutex& mTable;
};

// Connections (their pinned workers) whose frames this thread holds until it has
// released the registry lock.
thread_local std::vector<cConnectionThreadWorkerBase*> tHeldWrites;

}  // namespace

void SetNetworkConnection(cNetworkConnection* table) {
  // Publishes the table to InstanceIfExists, the front and the UDP side together; nullptr
  // withdraws it from all three.
  gNetworkConnection.store(table);
  SetNetworkFrontend(table);
  SetUDPConnectionTable(table);
}

// ---------------------------------------------------------------- singleton

bool cNetworkConnection::OnMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no main thread to compare with, and the answer is
  // false.
  return app && QThread::currentThread() == app->thread();
}

cNetworkConnection* cNetworkConnection::Instance() {
  QMutexLocker allowLocker(&mAllowInstanceMutex);
  if (!mAllowInstanceOf) {
    ERR_TRACE("Network Connection access after destruction");
    return nullptr;
  }
  // Held across the construction, so two callers cannot both create a table.
  QMutexLocker locker(&mSingletonMutex);
  if (!mNetworkConnection) {
    // The table and its timers belong to the thread that creates them, and removals rely on that
    // thread's event loop, so only the main thread may create it.
    if (!OnMainThread()) {
      ERR_TRACE("Attempting to create instance on non-main thread");
      return nullptr;
    }
    mNetworkConnection = new cNetworkConnection();
    SetNetworkConnection(mNetworkConnection);
  }
  return mNetworkConnection;
}

// Never creates a table and takes no lock, unlike Instance. The result is null before creation and
// from the start of DeleteInstance.
cNetworkConnection* cNetworkConnection::InstanceIfExists() { return gNetworkConnection.load(); }

void cNetworkConnection::AllowInstanceOf(bool allow) {
  QMutexLocker locker(&mAllowInstanceMutex);
  mAllowInstanceOf = allow;
}

bool cNetworkConnection::IsServerSideHost(const std::string& hostName) {
  static const std::string SUFFIX = " - Server Side";
  // The length check must come first: for a host name shorter than the suffix the unsigned
  // subtraction would wrap and compare would throw. "Unit 4 - Server Side" matches, "Unit 4" does
  // not.
  return hostName.size() >= SUFFIX.size() &&
         hostName.compare(hostName.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) == 0;
}

void cNetworkConnection::DeleteInstance() {
  if (!OnMainThread()) {
    ERR_TRACE("Attempting to delete instance on non-main thread");
    return;
  }
  // Stays locked to the end. It is not recursive, so nothing the teardown runs on this thread may
  // call Instance.
  QMutexLocker locker(&mSingletonMutex);
  cNetworkConnection* table = mNetworkConnection;
  if (!table) return;
  // Withdrawn before the connections are ended, so that new look-ups find no table while it is
  // being taken apart.
  SetNetworkConnection(nullptr);
  table->Uninitialise();
  mNetworkConnection = nullptr;
  delete table;
}

cNetworkConnection::cNetworkConnection()
    : QObject(nullptr),
      mNextGeneration(1),
      mNumberOfConnections(0),
      mLostCommsSender(nullptr),
      mLostCommsReceiver(nullptr),
      mPendingClient(nullptr),
      mSuppressTrace(false),
      mSuppressTimerStarted(false),
      mSuppressTimer(new QTimer(this)),
      mGiveBackTimer(new QTimer(this)),
      mSuppressTraceDelayMs(SUPPRESS_TRACE_AFTER_MS),
      mAttemptLimitMs(OUTGOING_ATTEMPT_LIMIT_MS) {
  // Signals with these argument types cross threads as queued events, and Qt can copy an argument
  // into an event only if its type is registered.
  qRegisterMetaType<UWORD>("UWORD");
  qRegisterMetaType<UBYTE>("UBYTE");
  qRegisterMetaType<ULONG>("ULONG");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
  for (int i = 0; i < MAX_CONNECTIONS; ++i) {
    mConnections[i] = nullptr;
    mInUse[i] = false;
    // Generations start at 1, which leaves 0 free to mean "do not check" in the removal calls.
    mGeneration[i] = mNextGeneration;
  }
  // Installs the function that writes a thread's held frames when it lets go of the registry lock;
  // SendNetworkMessage depends on it.
  cRegistryLock::SetReleaseHook(&cNetworkConnection::WriteHeldFramesOfThisThread);
  mSuppressTimer->setSingleShot(true);
  mGiveBackTimer->setSingleShot(true);
  mGiveBackTimer->setInterval(GIVE_BACK_AFTER_MS);
#ifdef __GLIBC__
  // Hands freed heap memory back to the system. FinishRetire restarts the timer for each deleted
  // connection, so a burst of closes ends in one trim.
  connect(mGiveBackTimer, &QTimer::timeout, this, [] { malloc_trim(0); });
#endif
  connect(mSuppressTimer, &QTimer::timeout, this, &cNetworkConnection::SuppressTrace);
  // Connected to itself through the queue: any thread may emit the request, and the removal runs
  // later from this object's event loop, when the emitting code is no longer on the stack.
  connect(this, &cNetworkConnection::CallDisconnectAtIndex, this, &cNetworkConnection::DisconnectAtIndexIfCurrent,
          Qt::QueuedConnection);
  ResetTraceSuppression();
}

cNetworkConnection::~cNetworkConnection() {
  // Finds nothing left to do after DeleteInstance. The supervision controllers go second, while
  // the members their workers call into still exist.
  Uninitialise();
  UninitialiseLostComms();
}

void cNetworkConnection::Uninitialise() {
  std::vector<cConnectionThreadControllerBase*> ending;
  {
    // The slots are emptied under the lock, but the waiting is done after it is released, so that
    // a thread which still needs the table can get the lock and finish.
    QMutexLocker locker(&mTableLock);
    for (int index = 0; index < MAX_CONNECTIONS; ++index) {
      cConnectionThreadControllerBase* controller = mConnections[index];
      if (!controller) continue;
      // Frees the slot without ConnectionDisconnected or a call to the router; a teardown changes
      // only the connection count. The lock is recursive, so it can be taken again inside.
      ReleaseConnectionID(UWORD(index + 1));
      controller->Quit();
      ending.push_back(controller);
    }
  }
  for (cConnectionThreadControllerBase* controller : mRetiring) ending.push_back(controller);
  // With the set empty, a FinishRetire that is still queued returns at its first check and does
  // not delete a second time.
  mRetiring.clear();
  // A sender that found a connection under the registry lock is done with it once the
  // lock has been free.
  SyscallMessagesPollLock();
  SyscallMessagesPollUnLock();
  for (cConnectionThreadControllerBase* controller : ending) {
    // Signals are cut first so that no late report comes in, then the thread is stopped and waited
    // for, and only then is its controller deleted.
    disconnect(controller, nullptr, this, nullptr);
    controller->Quit();
    controller->Wait();
    delete controller;
  }
}

// ---------------------------------------------------------------- lost communication

void cNetworkConnection::InitialiseLostComms(int periodMs) {
  if (!OnMainThread()) {
    ERR_TRACE("Must be called on main thread");
    return;
  }
  QMutexLocker locker(&mLostCommsLock);
  // Sender and receiver exist together or not at all, so either one present means that supervision
  // already runs.
  if (mLostCommsSender.load() || mLostCommsReceiver.load()) {
    ERR_TRACE("Inconsistent state");
    return;
  }
  mLostCommsSender.store(new cLostCommsSenderController(this, periodMs));
  cLostCommsReceiverController* receiver = new cLostCommsReceiverController(this, periodMs);
  connect(receiver, &cLostCommsReceiverController::UnitLowTTLWarning, this, &cNetworkConnection::UnitLowTTLWarning);
  mLostCommsReceiver.store(receiver);
}

void cNetworkConnection::UninitialiseLostComms() {
  if (!OnMainThread()) {
    ERR_TRACE("Must be called on main thread");
    return;
  }
  QMutexLocker locker(&mLostCommsLock);
  cLostCommsReceiverController* receiver = mLostCommsReceiver.load();
  cLostCommsSenderController* sender = mLostCommsSender.load();
  // The mismatch is only traced. The code below still clears both, as deleting a null pointer does
  // nothing.
  if ((receiver == nullptr) != (sender == nullptr)) {
    ERR_TRACE("Inconsistent state: %s,  %s", receiver ? "Reciever Present" : "Reciever Null",
              sender ? "Sender Present" : "Sender Null");
  }
  mLostCommsReceiver.store(nullptr);
  mLostCommsSender.store(nullptr);
  delete receiver;
  delete sender;
}

void cNetworkConnection::RegisterConnectionWithLostComms(UWORD id) {
  // The lock keeps both controllers from being deleted during the calls. When supervision is not
  // running, the registration is dropped.
  QMutexLocker locker(&mLostCommsLock);
  if (cLostCommsSenderController* sender = mLostCommsSender.load()) sender->NewUDPConnection(id);
  if (cLostCommsReceiverController* receiver = mLostCommsReceiver.load()) receiver->NewUDPConnection(id);
}

void cNetworkConnection::UtilityMessageReceived(UBYTE* data, int length, UWORD id) {
  if (data == nullptr || length < 1) {
    DIAG_TRACE("Empty Util Message Received on connection %d", int(id));
    return;
  }
  // Only the first byte is compared; whatever follows it is ignored. The match refills the time to
  // live of this id in the receiver.
  if (data[0] == nLostComms::KEEP_ALIVE_BYTE) {
    QMutexLocker locker(&mLostCommsLock);
    if (cLostCommsReceiverController* receiver = mLostCommsReceiver.load()) receiver->ReceivedMessage(id);
    return;
  }
  ERR_TRACE("Unknown Util Message Received Byte[0] %d", int(data[0]));
}

void cNetworkConnection::SetReportLostComms(UWORD id, bool report) {
  QMutexLocker locker(&mLostCommsLock);
  if (cLostCommsReceiverController* receiver = mLostCommsReceiver.load()) receiver->SetReportLostComms(id, report);
}

void cNetworkConnection::LostCommsForConnectionID(UWORD id) {
  if (!ValidId(id)) return;
  if (OnMainThread()) {
    // Generation 0 skips the comparison, as nothing can take the id between this call and the
    // verdict's own look-up.
    LostCommsVerdict(id, 0);
    return;
  }
  // The verdict runs on the main thread, where the controllers live. The generation
  // keeps it from hitting a connection that took the id meanwhile.
  ULONG generation;
  {
    QMutexLocker locker(&mTableLock);
    // The connection has already left, so there is nothing to judge.
    if (!mConnections[id - 1]) return;
    generation = mGeneration[id - 1];
  }
  QMetaObject::invokeMethod(
      this, [this, id, generation]() { LostCommsVerdict(id, generation); }, Qt::QueuedConnection);
}

void cNetworkConnection::LostCommsVerdict(UWORD id, ULONG generation) {
  std::string host;
  cConnectionThreadControllerBase* removed = nullptr;
  {
    // One hold of both locks covers the check, the marking and the removal, so the connection
    // cannot change in between. RemoveAtIndex takes them again, nested.
    cRegistryAndTableLocker locker(mTableLock);
    cConnectionThreadControllerBase* controller = mConnections[id - 1];
    if (!controller || (generation != 0 && mGeneration[id - 1] != generation)) return;
    host = controller->GetHostDescription();
    controller->SetHasLostComms(true);
    // The generation was compared above under the same locks, so 0 is enough here.
    removed = RemoveAtIndex(UWORD(id - 1), true, 0);
  }
  // Done after both locks are released. LostComms therefore comes after the ConnectionDisconnected
  // that the removal emitted.
  Retire(removed);
  emit LostComms(id, host);
}

// ---------------------------------------------------------------- ids and slots

UWORD cNetworkConnection::AcquireNextAvailableConnectionID() {
  QMutexLocker locker(&mTableLock);
  for (int index = 0; index < MAX_CONNECTIONS; ++index) {
    if (mInUse[index]) continue;
    // Reserves the lowest free slot: with ids 1 and 3 taken the result is 2. mConnections stays
    // null until the connection is stored, so look-ups do not find a reserved id.
    mInUse[index] = true;
    ++mNumberOfConnections;
    // Emitted with the table lock held, so a directly connected slot must not wait for a thread
    // that needs the table.
    emit NumberOfConnectionsChanged(mNumberOfConnections);
    return UWORD(index + 1);
  }
  ERR_TRACE("All availible connections are in use");
  return INVALID_CONNECTION_ID;
}

void cNetworkConnection::ReleaseConnectionID(UWORD id) {
  if (!ValidId(id)) return;
  QMutexLocker locker(&mTableLock);
  const int index = id - 1;
  // A second release of the same id ends here, which keeps the count right.
  if (!mInUse[index]) return;
  mInUse[index] = false;
  // Only the pointer goes; the generation stays. A removal still queued for this connection then
  // passes the generation check but finds an empty slot.
  mConnections[index] = nullptr;
  --mNumberOfConnections;
  emit NumberOfConnectionsChanged(mNumberOfConnections);
}

void cNetworkConnection::SetConnectionThreadAtIndex(cConnectionThreadControllerBase* controller, UWORD index) {
  if (index >= MAX_CONNECTIONS) return;
  QMutexLocker locker(&mTableLock);
  // A mismatch between pointer and reservation is traced, and the pointer is stored all the same.
  if ((controller && !mInUse[index]) || (!controller && mInUse[index])) ERR_TRACE("Inconsistent state");
  mConnections[index] = controller;
  // The counter is shared by all slots, so no two connections get the same number: the first
  // stored gets 2, the next 3, even in the same slot.
  if (controller) mGeneration[index] = ++mNextGeneration;
}

ULONG cNetworkConnection::GetConnectionGeneration(UWORD id) {
  if (!ValidId(id)) return 0;
  QMutexLocker locker(&mTableLock);
  // An empty slot gives 0 here, whereas CurrentGeneration returns the number of the last
  // connection it held.
  return mConnections[id - 1] ? mGeneration[id - 1] : 0;
}

ULONG cNetworkConnection::CurrentGeneration(UWORD index) {
  QMutexLocker locker(&mTableLock);
  // Takes a slot index, not an id. An index out of range gives 0, which is harmless in a removal
  // because RemoveAtIndex checks the range itself.
  return index < MAX_CONNECTIONS ? mGeneration[index] : 0;
}

// ---------------------------------------------------------------- connections

void cNetworkConnection::CloseDescriptor(qintptr socketDescriptor) {
  QTcpSocket socket;
  // Once the socket has accepted the descriptor it owns it, and abort closes it at once. Only a
  // descriptor it refuses is closed by hand below.
  if (socket.setSocketDescriptor(socketDescriptor)) {
    socket.abort();
    return;
  }
#ifdef Q_OS_UNIX
  ::close(int(socketDescriptor));
#endif
}

void cNetworkConnection::IncomingRemoteConnection(qintptr socketDescriptor) {
  DIAG_TRACE("Incoming Remote Connection");
  const UWORD id = AcquireNextAvailableConnectionID();
  if (id == INVALID_CONNECTION_ID) {
    ERR_TRACE("Incoming Remote Connection closed: no connection id free");
    // The descriptor is this function's to close, since no controller was made that could take it
    // over.
    CloseDescriptor(socketDescriptor);
    return;
  }
  cServerConnectionThreadController* controller = new cServerConnectionThreadController(id, socketDescriptor);
  // Both reports are connected before Start, so that even an immediate one has a receiver.
  connect(controller, &cConnectionThreadControllerBase::ConnectionThreadDisconnected, this,
          &cNetworkConnection::ConnectionThreadHasDisconnected);
  connect(controller, &cConnectionThreadControllerBase::ConnectionThreadConnected, this,
          &cNetworkConnection::ConnectionThreadHasConnected);
  controller->Start();
  // Qt lets an object be moved only from the thread it lives in, so the creating thread has to do
  // this. Afterwards the reports are handled in the table's thread.
  if (controller->thread() != thread()) {
    controller->GetThread()->moveToThread(thread());
    controller->moveToThread(thread());
  }
  SetConnectionThreadAtIndex(controller, UWORD(id - 1));
}

UWORD cNetworkConnection::OutgoingRemoteConnection(const std::string& host) {
  // Blocks the caller until the attempt succeeds, fails or runs into the limit. The id is reserved
  // for that whole time and given back on failure.
  const UWORD id = AcquireNextAvailableConnectionID();
  if (id == INVALID_CONNECTION_ID) {
    DIAG_TRACE("Outgoing Remote Connection rejected: \"%s\"", host.c_str());
    return INVALID_CONNECTION_ID;
  }
  if (!mSuppressTrace.load()) DIAG_TRACE("Outgoing Remote Connection: %d - \"%s\"", int(id), host.c_str());

  cClientConnectionThreadController* controller = new cClientConnectionThreadController(id, host);
  connect(controller, &cConnectionThreadControllerBase::ConnectionThreadDisconnected, this,
          &cNetworkConnection::ConnectionThreadHasDisconnected);
  connect(controller, &cConnectionThreadControllerBase::ConnectionThreadConnected, this,
          &cNetworkConnection::ConnectionThreadHasConnected);
  controller->Start();
  // From here on AbortPendingClientConnection can end the attempt from another thread.
  SetPendingClientConnectionThread(controller);
  if (!controller->WaitForSocketAttemptingConnection(mAttemptLimitMs.load())) {
    DIAG_TRACE("Outgoing Remote Connection: %d - \"%s\" not made within %d ms, aborted", int(id), host.c_str(),
               mAttemptLimitMs.load());
    // The abort is followed by a second wait, so that the attempt has ended before its result is
    // read. If the connection was made just before the abort, it still counts.
    controller->AbortPendingConnectionAttempt();
    controller->WaitForSocketAttemptingConnection();
  }
  // Must be cleared before the controller can be deleted below, or an abort could reach a dead
  // object.
  SetPendingClientConnectionThread(nullptr);

  if (controller->IsSocketConnected()) {
    // The worker's reports wait in the controller's event queue and move with it; the
    // main thread reads the slot under the table lock, so it sees the controller
    // stored before it handles any of them.
    QMutexLocker locker(&mTableLock);
    if (controller->thread() != thread()) {
      controller->GetThread()->moveToThread(thread());
      controller->moveToThread(thread());
    }
    SetConnectionThreadAtIndex(controller, UWORD(id - 1));
    return id;
  }

  // Only the first failure starts the timer; later ones leave it running, so the delay counts from
  // the first. ResetTraceSuppression arms it again.
  if (!mSuppressTimerStarted.exchange(true)) StartSuppressTimer();
  if (!mSuppressTrace.load()) {
    DIAG_TRACE("Unsuccessful Connection: %d, Code: %d, Resolved: %s - \"%s\"", int(id),
               controller->GetSocketErrorValue(), controller->DidHostNameResolve() ? "True" : "False", host.c_str());
  }
  // The controller was never stored in a slot and its id is about to be free, so its reports must
  // no longer reach the table.
  disconnect(controller, nullptr, this, nullptr);
  // Further registration is stopped first, then one that may already have happened is undone
  // below. The other order would leave a gap for a late registration.
  controller->DontRegisterForLostComms();
  {
    QMutexLocker locker(&mLostCommsLock);
    if (cLostCommsReceiverController* receiver = mLostCommsReceiver.load()) receiver->ConnectionClosed(id);
    if (cLostCommsSenderController* sender = mLostCommsSender.load()) sender->ConnectionClosed(id);
  }
  ReleaseConnectionID(id);
  delete controller;
  return INVALID_CONNECTION_ID;
}

void cNetworkConnection::SetPendingClientConnectionThread(cClientConnectionThreadController* controller) {
  QMutexLocker locker(&mPendingLock);
  if (controller && mPendingClient) ERR_TRACE("Pending thread already set");
  mPendingClient = controller;
}

void cNetworkConnection::AbortPendingClientConnection() {
  // Held during the abort. The connecting thread needs this lock to clear the pointer, so it
  // cannot go on to delete the controller meanwhile.
  QMutexLocker locker(&mPendingLock);
  if (mPendingClient) mPendingClient->AbortPendingConnectionAttempt();
}

void cNetworkConnection::DisconnectConnectionID(UWORD id) {
  if (id == INVALID_CONNECTION_ID) {
    ERR_TRACE("Invalid Connection ID");
    return;
  }
  const UWORD index = UWORD(id - 1);
  // The generation is read now and compared when the request runs. If id 7 was generation 12 and
  // holds 15 by then, the request is dropped.
  emit CallDisconnectAtIndex(index, false, CurrentGeneration(index));
}

void cNetworkConnection::DisconnectFromHost(const std::string& host) {
  const UWORD id = GetConnectionIDFromHostName(host);
  if (id == INVALID_CONNECTION_ID) {
    DIAG_TRACE("Cannot find connection for host: %s", host.c_str());
    emit HostNotFound(host);
    return;
  }
  const UWORD index = UWORD(id - 1);
  // The same queued removal as by id; the connection is still in the table when this returns.
  emit CallDisconnectAtIndex(index, false, CurrentGeneration(index));
}

void cNetworkConnection::ConnectionThreadHasDisconnected(UWORD ConnectionID) {
  if (!ValidId(ConnectionID)) return;
  const UWORD index = UWORD(ConnectionID - 1);
  cConnectionThreadControllerBase* controller;
  ULONG generation;
  {
    // Pointer and generation are read under one lock so that they belong to the same connection.
    QMutexLocker locker(&mTableLock);
    controller = mConnections[index];
    generation = mGeneration[index];
  }
  if (!controller) return;
  // A late report of a connection that already left the table.
  if (sender() && sender() != controller) return;
  // One report is enough; a repeated one would queue a second removal.
  disconnect(controller, &cConnectionThreadControllerBase::ConnectionThreadDisconnected, this,
             &cNetworkConnection::ConnectionThreadHasDisconnected);
  emit ConnectionThreadHasDisconnectedSignal(ConnectionID);
  // Queued, so the controller is not taken down inside the handling of its own signal.
  emit CallDisconnectAtIndex(index, false, generation);
}

void cNetworkConnection::ConnectionThreadHasConnected(UWORD ConnectionID) {
  if (!ValidId(ConnectionID)) return;
  std::string host;
  {
    QMutexLocker locker(&mTableLock);
    cConnectionThreadControllerBase* controller = mConnections[ConnectionID - 1];
    // sender() is null on a direct call, and then whatever connection holds the id is accepted.
    if (!controller || (sender() && sender() != controller)) return;
    host = controller->GetHostName();
  }
  // Emitted after the lock is released, with a copy of the name, so slots may use the table
  // freely.
  emit ConnectionMade(ConnectionID, host);
}

void cNetworkConnection::DisconnectAtIndex(UWORD Index, bool LostComms) {
  if (!OnMainThread()) {
    // No generation travels with this call: it removes whichever connection holds the slot when it
    // runs. DisconnectAtIndexIfCurrent is the variant that checks.
    QMetaObject::invokeMethod(
        this, [this, Index, LostComms]() { DisconnectAtIndex(Index, LostComms); }, Qt::QueuedConnection);
    return;
  }
  Retire(RemoveAtIndex(Index, LostComms, 0));
}

void cNetworkConnection::DisconnectAtIndexIfCurrent(UWORD Index, bool LostComms, ULONG Generation) {
  // Runs in the table's own thread through the queued connection made in the constructor. Retire
  // needs that, as mRetiring has no lock.
  Retire(RemoveAtIndex(Index, LostComms, Generation));
}

cConnectionThreadControllerBase* cNetworkConnection::RemoveAtIndex(UWORD index, bool lostComms, ULONG generation) {
  if (index >= MAX_CONNECTIONS) return nullptr;
  const UWORD id = UWORD(index + 1);
  // Both locks are required: SendNetworkMessage goes on using a controller after dropping the
  // table lock and relies on the registry lock alone to keep it in place.
  cRegistryAndTableLocker locker(mTableLock);
  // Must come before the supervision calls below, or an outdated request would end the keep-alives
  // of the newer connection.
  if (generation != 0 && mGeneration[index] != generation) {
    DIAG_TRACE("Removal of connection %d dropped: the id belongs to a newer connection", int(id));
    return nullptr;
  }
  // Only the main thread changes the supervision controllers, so they are read here
  // without their lock (which is never taken under the table lock).
  if (cLostCommsReceiverController* receiver = mLostCommsReceiver.load()) receiver->ConnectionClosed(id);
  if (cLostCommsSenderController* sender = mLostCommsSender.load()) sender->ConnectionClosed(id);
  cConnectionThreadControllerBase* controller = mConnections[index];
  // The slot may be empty, for example after an earlier removal. Supervision of the id has been
  // ended by then in any case.
  if (!controller) return nullptr;
  const std::string host = controller->GetHostDescription();
  const bool errorReported = controller->WasSocketErrorReported();
  const int error = controller->GetSocketError();
  // Emitted with both locks held and the slot still filled, so a directly connected slot can still
  // look the connection up but must not wait for another thread that needs either lock.
  emit ConnectionDisconnected(id, host, errorReported, QAbstractSocket::SocketError(error));
  // The router hears of the end before the id is released; otherwise a new connection could take
  // the id while the router still holds entries of the old one.
  if (cRegistryRouter* router = gRegistryRouter) router->ConnectionTerminated(id, lostComms);
  ReleaseConnectionID(id);
  // Ownership passes to the caller, which hands it to Retire once the locks are released.
  return controller;
}

void cNetworkConnection::Retire(cConnectionThreadControllerBase* controller) {
  if (!controller) return;
  // Its worker may be gone already: the controller is not asked anything again.
  if (!mRetiring.insert(controller).second) {
    ERR_TRACE("Connection closed twice; the second close is dropped");
    return;
  }
  disconnect(controller, nullptr, this, nullptr);
  // Connected before Shutdown, so the end of the thread cannot be missed. Queued, so the deletion
  // runs in this object's thread and not in the one that is ending.
  connect(
      controller->GetThread(), &QThread::finished, this, [this, controller]() { FinishRetire(controller); },
      Qt::QueuedConnection);
  controller->Shutdown();
}

void cNetworkConnection::FinishRetire(cConnectionThreadControllerBase* controller) {
  // Uninitialise may have taken the controller over and deleted it already; the pointer is only
  // compared here, not followed.
  if (mRetiring.count(controller) == 0) return;
  // Deleting joins the connection's thread, whose worker may wait for frames this
  // thread holds until it releases the registry lock: never join under that lock.
  if (cRegistryLock::HeldHere()) {
    // Tries again from the event loop after 1 ms, by which time the code holding the lock may have
    // returned. The controller stays in mRetiring until then.
    QTimer::singleShot(1, this, [this, controller]() { FinishRetire(controller); });
    return;
  }
  mRetiring.erase(controller);
  delete controller;
  // Starting a running timer begins its interval anew, so the memory is given back only after the
  // last of a series of closes.
  mGiveBackTimer->start();
}

// Reads the set without a lock, so it is meant for the thread that retires connections.
int cNetworkConnection::GetNumberOfRetiringConnections() { return int(mRetiring.size()); }

// ---------------------------------------------------------------- look-ups

UWORD cNetworkConnection::GetConnectionIDFromHostName(const std::string& host) {
  QMutexLocker locker(&mTableLock);
  for (int index = 0; index < MAX_CONNECTIONS; ++index) {
    // The name must match exactly, including case. If two connections share a name, the lower id
    // wins.
    if (mConnections[index] && mConnections[index]->GetHostName() == host) return UWORD(index + 1);
  }
  return INVALID_CONNECTION_ID;
}

bool cNetworkConnection::DoesNetworkConnectionExist(UWORD id) {
  if (!ValidId(id)) return false;
  QMutexLocker locker(&mTableLock);
  return mConnections[id - 1] != nullptr;
}

QHostAddress cNetworkConnection::GetRemoteAddressFromHostName(const std::string& host) {
  QMutexLocker locker(&mTableLock);
  for (int index = 0; index < MAX_CONNECTIONS; ++index) {
    if (mConnections[index] && mConnections[index]->GetHostName() == host) return mConnections[index]->GetRemoteAddress();
  }
  // A null address tells the caller that no connection has this name.
  return QHostAddress();
}

std::string cNetworkConnection::GetHostNameFromConnectionID(UWORD id) {
  if (!ValidId(id)) return std::string();
  QMutexLocker locker(&mTableLock);
  return mConnections[id - 1] ? mConnections[id - 1]->GetHostName() : std::string();
}

std::string cNetworkConnection::GetHostStringFromConnectionID(UWORD id) {
  if (!ValidId(id)) return std::string();
  QMutexLocker locker(&mTableLock);
  return mConnections[id - 1] ? mConnections[id - 1]->GetHostDescription() : std::string();
}

cConnectionThreadControllerBase* cNetworkConnection::GetConnectionThreadFromConnectionID(UWORD id) {
  // Reads the slot without a lock. The pointer is good only while the caller keeps the connection
  // from leaving the table, for which holding the table or registry lock is enough.
  return ValidId(id) ? mConnections[id - 1] : nullptr;
}

UBYTE cNetworkConnection::GetNumberOfConnections() {
  QMutexLocker locker(&mTableLock);
  // Counts reserved ids, so an outgoing attempt that is still in progress is included.
  return mNumberOfConnections;
}

bool cNetworkConnection::IsConnectionVIDurV2(UWORD id) {
  // The local id has no slot in the table and needs its own answer before the range check.
  if (id == LOCAL_CONNECTION_ID) return true;
  if (!ValidId(id)) return false;
  QMutexLocker locker(&mTableLock);
  return mConnections[id - 1] ? mConnections[id - 1]->IsConnectionVIDurV2() : false;
}

// ---------------------------------------------------------------- sending

void cNetworkConnection::SendNetworkMessage(const cVIDurMessage& message) {
  const UWORD id = message.mConnectionId;
  if (!ValidId(id)) return;
  cConnectionThreadControllerBase* controller;
  {
    QMutexLocker locker(&mTableLock);
    controller = mConnections[id - 1];
    if (!controller) return;
    // Decides who writes. Without the registry lock the frame is left to the connection's queue;
    // with it, this thread keeps the frame and writes it on release.
    if (!SyscallLockHeldHere()) {
      // The table lock keeps the connection: the frame is only queued under it.
      controller->SendNetworkMessage(message, cConnectionBaseQt::QUEUE);
      return;
    }
  }
  // Connections leave the table only under the registry lock, which this thread holds.
  // Held frames are written by this thread once it has released the registry lock (so a
  // burst to one peer leaves in one write, and no lock shared by all connections is
  // held across it); the pin keeps the connection's worker until then.
  if (controller->SendNetworkMessage(message, cConnectionBaseQt::HOLD_FOR_CALLER)) {
    // A true result means this thread owes the write. The list and the request go together: the
    // list names the worker, the request makes the release call WriteHeldFramesOfThisThread.
    tHeldWrites.push_back(controller->PinWorkerForWriter());
    cRegistryLock::RequestReleaseWork();
  }
}

void cNetworkConnection::WriteHeldFramesOfThisThread() {
  // Frames held while writing (a nested lock) join the list and are written here too.
  for (size_t i = 0; i < tHeldWrites.size(); ++i) {
    // A copied pointer, not a reference into the vector, for the same reason.
    cConnectionThreadWorkerBase* worker = tHeldWrites[i];
    worker->WriteHeldFrames();
    // Unpinning comes last, since the worker may go away as soon as the pin is gone.
    worker->UnpinForWriter();
  }
  tHeldWrites.clear();
}

void cNetworkConnection::SendNetworkDatagramMessage(const cVIDurMessage& message) {
  const UWORD id = message.mConnectionId;
  if (!ValidId(id)) return;
  // Held through the call, so the connection cannot be removed while the datagram is handed over.
  QMutexLocker locker(&mTableLock);
  if (cConnectionThreadControllerBase* controller = mConnections[id - 1])
    controller->SendNetworkDatagramMessage(message);
}

void cNetworkConnection::SendNetworkDatagramMessage(UBYTE* data, UWORD length, UWORD id) {
  // The keep-alive sender calls this every period from its own thread; an id without a connection
  // is passed over silently.
  if (!ValidId(id)) return;
  QMutexLocker locker(&mTableLock);
  if (cConnectionThreadControllerBase* controller = mConnections[id - 1])
    controller->SendNetworkDatagramMessage(data, length);
}

// ---------------------------------------------------------------- trace suppression

// The queued variants check the flag again when they run, so a start and a stop
// requested from different threads cannot undo each other out of order.
void cNetworkConnection::StartSuppressTimer() {
  const int delay = mSuppressTraceDelayMs.load();
  if (QThread::currentThread() == thread()) {
    mSuppressTimer->start(delay);
  } else {
    // A QTimer can be started only from its own thread, so other threads post the start. The
    // isActive check keeps a late one from beginning the delay again.
    QMetaObject::invokeMethod(
        this,
        [this, delay]() {
          if (mSuppressTimerStarted.load() && !mSuppressTimer->isActive()) mSuppressTimer->start(delay);
        },
        Qt::QueuedConnection);
  }
}

void cNetworkConnection::StopSuppressTimer() {
  if (QThread::currentThread() == thread()) {
    mSuppressTimer->stop();
  } else {
    QMetaObject::invokeMethod(
        this,
        [this]() {
          // A new failure may have set the flag since the stop was posted, and then the timer has
          // to keep running.
          if (!mSuppressTimerStarted.load()) mSuppressTimer->stop();
        },
        Qt::QueuedConnection);
  }
}

void cNetworkConnection::SuppressTrace() {
  // Only the outgoing attempt and failure traces look at this flag, so the message below still
  // appears once.
  mSuppressTrace.store(true);
  DIAG_TRACE("Suppressing Unsuccessful Connection Logging Until the Connection is Reestablished");
}

void cNetworkConnection::ResetTraceSuppression() {
  mSuppressTrace.store(false);
  // Cleared before the stop is requested, because a stop posted from another thread does nothing
  // while the flag is set.
  mSuppressTimerStarted.store(false);
  StopSuppressTimer();
}

// ---------------------------------------------------------------- front

bool cNetworkConnection::DoesNetworkConnectionExist(const char* host) {
  return host && GetConnectionIDFromHostName(host) != INVALID_CONNECTION_ID;
}

UWORD cNetworkConnection::NetworkFindConnection(const char* host) {
  if (!host) return INVALID_CONNECTION_ID;
  const UWORD id = GetConnectionIDFromHostName(host);
  // An existing connection is reused. Otherwise the call below blocks until the attempt is over,
  // at worst for about the attempt limit.
  if (id != INVALID_CONNECTION_ID) return id;
  return OutgoingRemoteConnection(host);
}

std::string cNetworkConnection::NetworkGetHostNameFromConnId(UWORD id) { return GetHostNameFromConnectionID(id); }

UWORD cNetworkConnection::NetworkGetNumberOfConnections() { return GetNumberOfConnections(); }

bool cNetworkConnection::NetworkIsConnectionVIDurV2(UWORD id) { return IsConnectionVIDurV2(id); }

void cNetworkConnection::ResumeConnectionReading(UWORD id) {
  if (!ValidId(id)) return;
  // The lock keeps the controller in its slot during the call; for an id without a connection
  // nothing happens.
  QMutexLocker locker(&mTableLock);
  if (cConnectionThreadControllerBase* controller = mConnections[id - 1]) controller->ResumeReading();
}

// ---------------------------------------------------------------- TCP server

cVIDurTCPServer::cVIDurTCPServer(QObject* parent, UWORD port)
    : cVIDurTCPServer(parent, port, QHostAddress(QHostAddress::AnyIPv4)) {}

cVIDurTCPServer::cVIDurTCPServer(QObject* parent, UWORD port, const QHostAddress& address) : QTcpServer(parent) {
  // The requested address is replaced by a loopback one while confined. A failed listen leaves the
  // object in place, and isListening() tells the caller.
  if (!listen(nNetworkConfinement::ListenAddress(address), port)) return;
#ifdef Q_OS_UNIX
  // Qt listens with a backlog of 50; room for every connection the table can serve
  // keeps a burst of reconnecting peers from waiting for the kernel's retry.
  ::listen(int(socketDescriptor()), 2 * cNetworkConnection::MAX_CONNECTIONS);
#endif
}

void cVIDurTCPServer::incomingConnection(qintptr socketDescriptor) {
  // Can be null, for instance after AllowInstanceOf(false). The descriptor already belongs to this
  // function, so it is then closed here and not left open.
  cNetworkConnection* table = cNetworkConnection::Instance();
  if (!table) {
    QTcpSocket socket;
    if (socket.setSocketDescriptor(socketDescriptor)) socket.abort();
    return;
  }
  // Hands the descriptor over; from here the table closes it or gives it to a connection.
  table->IncomingRemoteConnection(socketDescriptor);
}
