/*
 * Each half is a controller that other threads call and a worker that owns a timer and the
 * per-connection state. A controller method emits a signal of its own, the worker's slot of the
 * matching name records it, and the timer acts on what was recorded. Only the receiver signals
 * back, through UnitLowTTLWarning, which its controller passes on. Both workers call the table, so
 * it has to outlive them.
 */
#pragma once
// Keep-alive supervision of every connection's datagram side: a sender thread that
// sends the one-byte keep-alive to every registered connection each period, and a
// receiver thread that ages each connection's time to live, warns when it runs low
// and has the connection table drop the connection when it runs out.
#include <QMutex>
#include <QObject>
#include <QTimer>

#include "ThreadController.h"
#include "VIDurTypes.h"

class cNetworkConnection;

namespace nLostComms {
static const int MAX_CONNECTIONS = 100;
static const int DEFAULT_PERIOD_MS = 1000;
// The receiving side compares the first byte of a utility message with this value, so both ends
// must agree on it.
static const UBYTE KEEP_ALIVE_BYTE = 3;
// Counted in timer periods, not seconds: 30 periods of 1000 ms give 30 seconds of silence.
static const UBYTE TIME_TO_LIVE = 30;
// The warning comes at 25 or below, so after 5 silent periods out of 30.
static const UBYTE LOW_TIME_TO_LIVE = 25;
}  // namespace nLostComms

class cLostCommsSenderWorker : public cThreadWorker {
  Q_OBJECT
public:
  cLostCommsSenderWorker(cNetworkConnection* table, int periodMs);
  ~cLostCommsSenderWorker() override;

  void InitOnThread() override;

public slots:
  void NewUDPConnectionSlot(UWORD ConnectionId);
  void ConnectionClosedSlot(UWORD ConnectionId);

private slots:
  void TimerFired();

private:
  cNetworkConnection* mTable;
  int mPeriodMs;
  // Indexed by id - 1, like the arrays of the receiver.
  bool mActive[nLostComms::MAX_CONNECTIONS];
  // A member and not the constant itself, because the table's datagram call takes a pointer to
  // modifiable bytes.
  UBYTE mKeepAlive;
  QTimer* mTimer;
};

class cLostCommsSenderController : public cThreadController {
  Q_OBJECT
public:
  explicit cLostCommsSenderController(cNetworkConnection* table, int periodMs = nLostComms::DEFAULT_PERIOD_MS);
  ~cLostCommsSenderController() override;

  void NewUDPConnection(UWORD id);
  void ConnectionClosed(UWORD id);

signals:
  void NewUDPConnectionSignal(UWORD ConnectionId);
  void ConnectionClosedSignal(UWORD ConnectionId);

private:
  cLostCommsSenderWorker* mWorker;
};

class cLostCommsReceiverWorker : public cThreadWorker {
  Q_OBJECT
public:
  cLostCommsReceiverWorker(cNetworkConnection* table, int periodMs);
  ~cLostCommsReceiverWorker() override;

  void InitOnThread() override;

  // Any thread.
  void SetReportLostComms(UWORD id, bool report);
  bool GetReportLostComms(UWORD id);

public slots:
  void ReceivedMessageSlot(UWORD LocalConnectionId);
  void NewUDPConnectionSlot(UWORD ConnectionId);
  void ConnectionClosedSlot(UWORD ConnectionId);

signals:
  void UnitLowTTLWarning(UWORD ConnectionId, bool Low);

private slots:
  void TimerFired();

private:
  cNetworkConnection* mTable;
  int mPeriodMs;
  // Periods left for each connection, 0 when it is not supervised. Used in the slots and the timer
  // only, so it has no lock.
  UBYTE mTimeToLive[nLostComms::MAX_CONNECTIONS];
  bool mReport[nLostComms::MAX_CONNECTIONS];
  // Remembers that the low warning was sent, so that it is emitted once per change and not on
  // every tick.
  bool mLowWarning[nLostComms::MAX_CONNECTIONS];
  // Guards mReport alone.
  QMutex mReportLock;
  QTimer* mTimer;
};

class cLostCommsReceiverController : public cThreadController {
  Q_OBJECT
public:
  explicit cLostCommsReceiverController(cNetworkConnection* table, int periodMs = nLostComms::DEFAULT_PERIOD_MS);
  ~cLostCommsReceiverController() override;

  void ReceivedMessage(UWORD id);
  void NewUDPConnection(UWORD id);
  void ConnectionClosed(UWORD id);
  void SetReportLostComms(UWORD id, bool report);
  bool GetReportLostComms(UWORD id);

signals:
  void ReceivedMessageSignal(UWORD LocalConnectionId);
  void NewUDPConnectionSignal(UWORD ConnectionId);
  void ConnectionClosedSignal(UWORD ConnectionId);
  void UnitLowTTLWarning(UWORD ConnectionId, bool Low);

private:
  cLostCommsReceiverWorker* mWorker;
};
