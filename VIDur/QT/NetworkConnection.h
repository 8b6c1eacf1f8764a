#pragma once
// The connection table: every VIDur connection of the program, accepted or opened,
// under ids 1 to 100 (lowest free first). Routes outgoing messages by connection id,
// opens connections on demand, removes ended connections and tells every network
// object, and owns the keep-alive supervision threads. Lives on the main thread.
#include <QAbstractSocket>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QTcpServer>
#include <atomic>
#include <set>
#include <string>

#include "LostComms.h"
#include "NetworkFront.h"
#include "UDPConnection.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class QTimer;
class cConnectionThreadControllerBase;
class cClientConnectionThreadController;

class cNetworkConnection : public QObject, public cNetworkFrontend, public cUDPConnectionTable {
  Q_OBJECT
public:
  static constexpr int MAX_CONNECTIONS = 100;
  // Longest an outgoing attempt may take before it is aborted.
  static constexpr int OUTGOING_ATTEMPT_LIMIT_MS = 4000;
  // Unsuccessful attempts are traced for this long after the first one.
  static constexpr int SUPPRESS_TRACE_AFTER_MS = 40000;
  // Once no connection has ended for this long, memory their threads freed is handed
  // back to the system.
  static constexpr int GIVE_BACK_AFTER_MS = 2000;

  // The table; created on first use, on the main thread only.
  static cNetworkConnection* Instance();
  // The table if it exists; never creates it (any thread).
  static cNetworkConnection* InstanceIfExists();
  static void AllowInstanceOf(bool allow);
  static void DeleteInstance();
  // Whether the host of a LostComms or ConnectionDisconnected report is a connection this
  // program accepted: those are reported as "<peer> - Server Side".
  static bool IsServerSideHost(const std::string& hostName);
  void Uninitialise();

  // Keep-alive supervision (main thread only).
  void InitialiseLostComms(int periodMs = nLostComms::DEFAULT_PERIOD_MS);
  void UninitialiseLostComms();
  void RegisterConnectionWithLostComms(UWORD id) override;
  void UtilityMessageReceived(UBYTE* data, int length, UWORD id) override;
  void LostCommsForConnectionID(UWORD id);
  // Whether a loss on `id` writes the history line.
  void SetReportLostComms(UWORD id, bool report);

  // Ids and slots.
  UWORD AcquireNextAvailableConnectionID();
  void ReleaseConnectionID(UWORD id);
  void SetConnectionThreadAtIndex(cConnectionThreadControllerBase* controller, UWORD index);

  // Connections.
  void IncomingRemoteConnection(qintptr socketDescriptor);
  UWORD OutgoingRemoteConnection(const std::string& host);
  void SetPendingClientConnectionThread(cClientConnectionThreadController* controller);
  void AbortPendingClientConnection();
  void DisconnectConnectionID(UWORD id);
  void DisconnectFromHost(const std::string& host);

  // Look-ups.
  UWORD GetConnectionIDFromHostName(const std::string& host);
  bool DoesNetworkConnectionExist(UWORD id) override;
  QHostAddress GetRemoteAddressFromHostName(const std::string& host);
  std::string GetHostNameFromConnectionID(UWORD id);
  // Names one connection across id reuse: a connection is (id, generation). 0 for a
  // free slot or an invalid id.
  ULONG GetConnectionGeneration(UWORD id);
  std::string GetHostStringFromConnectionID(UWORD id);
  cConnectionThreadControllerBase* GetConnectionThreadFromConnectionID(UWORD id);
  UBYTE GetNumberOfConnections();
  bool IsConnectionVIDurV2(UWORD id);

  // Sending.
  void SendNetworkMessage(const cVIDurMessage& message) override;
  // Just after this thread's outermost release of the registry lock: writes the frames
  // it held for its connections.
  static void WriteHeldFramesOfThisThread();
  void SendNetworkDatagramMessage(const cVIDurMessage& message) override;
  void SendNetworkDatagramMessage(UBYTE* data, UWORD length, UWORD id);

  // Trace suppression of unsuccessful attempts.
  void SuppressTrace();
  void ResetTraceSuppression();
  bool IsTraceSuppressed() const { return mSuppressTrace.load(); }

  // Tests shorten these.
  void SetSuppressTraceDelay(int milliseconds) { mSuppressTraceDelayMs.store(milliseconds); }
  void SetOutgoingAttemptLimit(int milliseconds) { mAttemptLimitMs.store(milliseconds); }
  // Controllers taken out of the table whose threads are still ending.
  int GetNumberOfRetiringConnections();

  // Front used by the message core.
  bool DoesNetworkConnectionExist(const char* host) override;
  UWORD NetworkFindConnection(const char* host) override;
  std::string NetworkGetHostNameFromConnId(UWORD id) override;
  UWORD NetworkGetNumberOfConnections() override;
  bool NetworkIsConnectionVIDurV2(UWORD id) override;
  void ResumeConnectionReading(UWORD id) override;

signals:
  void LostComms(UWORD ConnectionId, std::string HostName);
  void ConnectionDisconnected(UWORD ConnectionId, std::string HostName, bool ErrorOccured,
                              QAbstractSocket::SocketError Error);
  void NumberOfConnectionsChanged(UBYTE NumberOfConnections);
  void UnitLowTTLWarning(UWORD ConnectionId, bool Low);
  void HostNotFound(const std::string& host);
  void ConnectionThreadHasDisconnectedSignal(UWORD ConnectionId);
  // A connection in the table has its TCP side set up; HostName as the table names it.
  void ConnectionMade(UWORD ConnectionId, std::string HostName);
  // Queued removal; carries the slot's generation so that a removal meant for an
  // earlier connection never removes a newer one that reused the id.
  void CallDisconnectAtIndex(UWORD Index, bool LostComms, ULONG Generation);

public slots:
  void ConnectionThreadHasDisconnected(UWORD ConnectionID);
  // Removes whatever connection is in slot Index now.
  void DisconnectAtIndex(UWORD Index, bool LostComms);

private slots:
  void DisconnectAtIndexIfCurrent(UWORD Index, bool LostComms, ULONG Generation);
  void ConnectionThreadHasConnected(UWORD ConnectionID);

private:

  cNetworkConnection();
  ~cNetworkConnection() override;

  static bool OnMainThread();
  // Takes the connection in slot index out of the table and tells every object;
  // returns its controller for retiring (null when nothing was removed).
  cConnectionThreadControllerBase* RemoveAtIndex(UWORD index, bool lostComms, ULONG generation);
  // Ends a removed connection's thread without blocking, then deletes the controller.
  void Retire(cConnectionThreadControllerBase* controller);
  void FinishRetire(cConnectionThreadControllerBase* controller);
  void LostCommsVerdict(UWORD id, ULONG generation);
  ULONG CurrentGeneration(UWORD index);
  void StartSuppressTimer();
  void StopSuppressTimer();
  static void CloseDescriptor(qintptr socketDescriptor);

  QRecursiveMutex mTableLock;
  cConnectionThreadControllerBase* mConnections[MAX_CONNECTIONS];
  bool mInUse[MAX_CONNECTIONS];
  ULONG mGeneration[MAX_CONNECTIONS];
  ULONG mNextGeneration;
  UBYTE mNumberOfConnections;

  QMutex mLostCommsLock;
  std::atomic<cLostCommsSenderController*> mLostCommsSender;
  std::atomic<cLostCommsReceiverController*> mLostCommsReceiver;

  QMutex mPendingLock;
  cClientConnectionThreadController* mPendingClient;

  std::atomic<bool> mSuppressTrace;
  std::atomic<bool> mSuppressTimerStarted;
  QTimer* mSuppressTimer;
  QTimer* mGiveBackTimer;
  std::atomic<int> mSuppressTraceDelayMs;
  std::atomic<int> mAttemptLimitMs;

  std::set<cConnectionThreadControllerBase*> mRetiring;  // main thread only

  static cNetworkConnection* mNetworkConnection;
  static QMutex mSingletonMutex;
  static bool mAllowInstanceOf;
  static QMutex mAllowInstanceMutex;
};

// Sets the table the free functions use.
void SetNetworkConnection(cNetworkConnection* table);

// Accepts VIDur connections and hands each socket to the table.
class cVIDurTCPServer : public QTcpServer {
  Q_OBJECT
public:
  // Listens on every IPv4 address (confined to the loopback listen address) at port.
  cVIDurTCPServer(QObject* parent, UWORD port);
  // Listens on `address` (confined likewise) at port; port 0 picks a free one.
  cVIDurTCPServer(QObject* parent, UWORD port, const QHostAddress& address);

protected:
  void incomingConnection(qintptr socketDescriptor) override;
};
