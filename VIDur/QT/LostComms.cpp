/*
 * Runs one timer loop per worker over a table of connection ids. The controllers turn calls into
 * signals, and the workers' slots change the per-id state that the next tick reads. In the
 * receiver a registration starts a countdown, each keep-alive refills it, and the tick that brings
 * it to zero hands the id to the connection table, which does the removal. The report flags take
 * another path: they are set by a direct call, so they sit behind a lock.
 */
#include "LostComms.h"

#include <QMutexLocker>

#include "NetworkConnection.h"
#include "Trace.h"

using namespace nLostComms;

namespace {
// Index of a connection id 1..100, or -1.
int IndexOf(UWORD id) {
  if (id == 0 || id > MAX_CONNECTIONS) {
    ERR_TRACE("Lost Comms: invalid ConnectionId %d", id);
    return -1;
  }
  return id - 1;
}
}  // namespace

// ---------------------------------------------------------------- sender

cLostCommsSenderWorker::cLostCommsSenderWorker(cNetworkConnection* table, int periodMs)
    : mTable(table), mPeriodMs(periodMs > 0 ? periodMs : DEFAULT_PERIOD_MS), mKeepAlive(KEEP_ALIVE_BYTE),
      mTimer(nullptr) {
  // An id gets no keep-alive until NewUDPConnectionSlot marks it.
  for (bool& active : mActive) active = false;
}

cLostCommsSenderWorker::~cLostCommsSenderWorker() = default;

void cLostCommsSenderWorker::InitOnThread() {
  // A QTimer fires in the thread it lives in and its parent must live there too, so it is made
  // here and not in the constructor.
  mTimer = new QTimer(this);
  mTimer->setTimerType(Qt::PreciseTimer);
  connect(mTimer, &QTimer::timeout, this, &cLostCommsSenderWorker::TimerFired);
  mTimer->start(mPeriodMs);
}

void cLostCommsSenderWorker::NewUDPConnectionSlot(UWORD ConnectionId) {
  int index = IndexOf(ConnectionId);
  if (index < 0) return;
  if (mActive[index]) {
    ERR_TRACE("Lost Comms Sender already active, ConnectionId %d", ConnectionId);
    return;
  }
  mActive[index] = true;
}

void cLostCommsSenderWorker::ConnectionClosedSlot(UWORD ConnectionId) {
  int index = IndexOf(ConnectionId);
  if (index < 0) return;
  mActive[index] = false;
}

void cLostCommsSenderWorker::TimerFired() {
  for (int index = 0; index < MAX_CONNECTIONS; ++index) {
    // Slot 0 sends to connection 1. The table ignores an id that has no connection, so a tick that
    // runs before a queued close sends nothing.
    if (mActive[index]) mTable->SendNetworkDatagramMessage(&mKeepAlive, 1, UWORD(index + 1));
  }
}

cLostCommsSenderController::cLostCommsSenderController(cNetworkConnection* table, int periodMs)
    : cThreadController(QThread::HighPriority), mWorker(new cLostCommsSenderWorker(table, periodMs)) {
  // Automatic connections choose between a direct and a queued call when the signal is emitted.
  // With the worker on its own thread, registrations and closes arrive there as events, in the
  // order they were emitted.
  connect(this, &cLostCommsSenderController::NewUDPConnectionSignal, mWorker,
          &cLostCommsSenderWorker::NewUDPConnectionSlot);
  connect(this, &cLostCommsSenderController::ConnectionClosedSignal, mWorker,
          &cLostCommsSenderWorker::ConnectionClosedSlot);
  GetThread()->setObjectName(QStringLiteral("LostCommsSend"));
  SetThreadWorkerAndStartThread(mWorker);
}

cLostCommsSenderController::~cLostCommsSenderController() = default;

void cLostCommsSenderController::NewUDPConnection(UWORD id) { emit NewUDPConnectionSignal(id); }

void cLostCommsSenderController::ConnectionClosed(UWORD id) { emit ConnectionClosedSignal(id); }

// ---------------------------------------------------------------- receiver

cLostCommsReceiverWorker::cLostCommsReceiverWorker(cNetworkConnection* table, int periodMs)
    : mTable(table), mPeriodMs(periodMs > 0 ? periodMs : DEFAULT_PERIOD_MS), mTimer(nullptr) {
  for (int i = 0; i < MAX_CONNECTIONS; ++i) {
    // Zero means unsupervised: TimerFired skips the slot and ReceivedMessageSlot does not refill
    // it.
    mTimeToLive[i] = 0;
    mReport[i] = true;
    mLowWarning[i] = false;
  }
}

cLostCommsReceiverWorker::~cLostCommsReceiverWorker() = default;

void cLostCommsReceiverWorker::InitOnThread() {
  mTimer = new QTimer(this);
  mTimer->setTimerType(Qt::PreciseTimer);
  connect(mTimer, &QTimer::timeout, this, &cLostCommsReceiverWorker::TimerFired);
  mTimer->start(mPeriodMs);
}

void cLostCommsReceiverWorker::SetReportLostComms(UWORD id, bool report) {
  int index = IndexOf(id);
  if (index < 0) return;
  // Callers reach the flag directly and not through a signal, so it can change while TimerFired
  // runs.
  QMutexLocker locker(&mReportLock);
  mReport[index] = report;
}

bool cLostCommsReceiverWorker::GetReportLostComms(UWORD id) {
  int index = IndexOf(id);
  if (index < 0) return false;
  QMutexLocker locker(&mReportLock);
  return mReport[index];
}

void cLostCommsReceiverWorker::ReceivedMessageSlot(UWORD LocalConnectionId) {
  int index = IndexOf(LocalConnectionId);
  if (index < 0) return;
  // An unsupervised id stays unsupervised.
  if (mTimeToLive[index] != 0) mTimeToLive[index] = TIME_TO_LIVE;
}

void cLostCommsReceiverWorker::NewUDPConnectionSlot(UWORD ConnectionId) {
  int index = IndexOf(ConnectionId);
  if (index < 0) return;
  // A running countdown marks the id as taken. A second registration neither refills it nor
  // touches the report flag.
  if (mTimeToLive[index] != 0) {
    ERR_TRACE("Lost Comms Receiver Unit Already in Use, ConnectionId %d", ConnectionId);
    return;
  }
  mTimeToLive[index] = TIME_TO_LIVE;
  QMutexLocker locker(&mReportLock);
  // A suppressed report ends with the connection it was set for; the next one under this id starts
  // with reporting on.
  mReport[index] = true;
}

void cLostCommsReceiverWorker::ConnectionClosedSlot(UWORD ConnectionId) {
  int index = IndexOf(ConnectionId);
  if (index < 0) return;
  // Ends the ageing without a warning or a verdict. The low flag stays as it is, and the first
  // tick of a later connection clears it, since 29 is above 25.
  mTimeToLive[index] = 0;
}

void cLostCommsReceiverWorker::TimerFired() {
  for (int index = 0; index < MAX_CONNECTIONS; ++index) {
    if (mTimeToLive[index] == 0) continue;
    UWORD id = UWORD(index + 1);
    // Without keep-alives the count goes 29, 28, 27, 26, 25: the fifth tick raises the low warning
    // and the thirtieth reaches 0. At the default period that is about 5 and 30 seconds.
    --mTimeToLive[index];
    if (mLowWarning[index]) {
      // The warning is signalled on changes only. After a refill to 30 the next tick sees 29 and
      // emits false once.
      if (mTimeToLive[index] > LOW_TIME_TO_LIVE) {
        mLowWarning[index] = false;
        emit UnitLowTTLWarning(id, false);
      }
    } else if (mTimeToLive[index] <= LOW_TIME_TO_LIVE) {
      mLowWarning[index] = true;
      emit UnitLowTTLWarning(id, true);
    }
    if (mTimeToLive[index] != 0) continue;
    bool report;
    {
      // The flag is copied out so that the report lock is free again before the calls into the
      // table, which take the table's own lock.
      QMutexLocker locker(&mReportLock);
      report = mReport[index];
    }
    if (report) {
      std::string description = mTable->GetHostStringFromConnectionID(id);
      HISTORY_TRACE("Communication lost to unit - %s", description.c_str());
    }
    // Called whether or not the loss is reported. The count is already 0, so later ticks skip this
    // id until it is registered again.
    mTable->LostCommsForConnectionID(id);
  }
}

cLostCommsReceiverController::cLostCommsReceiverController(cNetworkConnection* table, int periodMs)
    : cThreadController(QThread::LowestPriority), mWorker(new cLostCommsReceiverWorker(table, periodMs)) {
  connect(this, &cLostCommsReceiverController::ReceivedMessageSignal, mWorker,
          &cLostCommsReceiverWorker::ReceivedMessageSlot);
  connect(this, &cLostCommsReceiverController::NewUDPConnectionSignal, mWorker,
          &cLostCommsReceiverWorker::NewUDPConnectionSlot);
  connect(this, &cLostCommsReceiverController::ConnectionClosedSignal, mWorker,
          &cLostCommsReceiverWorker::ConnectionClosedSlot);
  connect(mWorker, &cLostCommsReceiverWorker::UnitLowTTLWarning, this,
          &cLostCommsReceiverController::UnitLowTTLWarning);
  GetThread()->setObjectName(QStringLiteral("LostCommsRecv"));
  SetThreadWorkerAndStartThread(mWorker);
}

cLostCommsReceiverController::~cLostCommsReceiverController() = default;

void cLostCommsReceiverController::ReceivedMessage(UWORD id) { emit ReceivedMessageSignal(id); }

void cLostCommsReceiverController::NewUDPConnection(UWORD id) { emit NewUDPConnectionSignal(id); }

void cLostCommsReceiverController::ConnectionClosed(UWORD id) { emit ConnectionClosedSignal(id); }

void cLostCommsReceiverController::SetReportLostComms(UWORD id, bool report) {
  mWorker->SetReportLostComms(id, report);
}

bool cLostCommsReceiverController::GetReportLostComms(UWORD id) { return mWorker->GetReportLostComms(id); }
