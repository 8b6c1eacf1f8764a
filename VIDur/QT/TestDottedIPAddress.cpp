/*
 * Finds out whether a TCP connection to an address and port can be made, using a worker on a
 * thread that the test owns. Start launches the thread and signals the worker, which resolves the
 * address, connects, writes a goodbye and closes. Socket signals and a timer then compete to end
 * the attempt; once it is under way, a null mSocket in the worker means it is decided, so later
 * signals return early. The outcome goes to SetFinishedState, which wakes waiters and emits
 * FinishedSignal. Two sleep helpers follow.
 */
#include "TestDottedIPAddress.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <ctime>

#include "ConnectionBaseQt.h"
#include "NetworkConfinement.h"

cTestDottedIPAddressWorker::cTestDottedIPAddressWorker(cTestDottedIPAddress* test, const std::string& address,
                                                       UWORD port)
    : QObject(nullptr),
      mTest(test),
      mSocket(nullptr),
      mStarted(false),
      mConnected(false),
      mAddress(address),
      mPort(port) {
  connect(this, &cTestDottedIPAddressWorker::StartSignal, this, &cTestDottedIPAddressWorker::Start);
}

cTestDottedIPAddressWorker::~cTestDottedIPAddressWorker() = default;

void cTestDottedIPAddressWorker::Start() {
  if (mStarted) return;  // a test runs once
  mStarted = true;
  // Created here, not in the constructor, so that the socket belongs to the worker's thread.
  mSocket = new QTcpSocket(this);
  connect(mSocket, &QTcpSocket::connected, this, &cTestDottedIPAddressWorker::TcpPingConnected);
  connect(mSocket, &QTcpSocket::disconnected, this, &cTestDottedIPAddressWorker::TcpPingDisconnected);
  connect(mSocket, &QAbstractSocket::errorOccurred, this, &cTestDottedIPAddressWorker::AbortTcpPing);

  const QString host = QString::fromUtf8(mAddress.c_str());
  QHostAddress address;
  if (!address.setAddress(host)) {
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) address = info.addresses().first();
  }
  if (address.isNull() || !nNetworkConfinement::IsDestinationAllowed(address, "Reachability test")) {
    // With mConnected still false this ends as FAILED.
    AbortTcpPing();
    return;
  }
  mSocket->connectToHost(address, mPort, QIODevice::ReadWrite);
  QTimer::singleShot(cTestDottedIPAddress::TIME_LIMIT_MS, Qt::CoarseTimer, this,
                     &cTestDottedIPAddressWorker::TimeOut);
}

void cTestDottedIPAddressWorker::TcpPingConnected() {
  if (mSocket == nullptr) return;
  mConnected = true;
  mSocket->write(cConnectionBaseQt::GetByeMessage());
  // Closes only after the goodbye is written out; the disconnected signal then reports success.
  mSocket->disconnectFromHost();
}

void cTestDottedIPAddressWorker::TcpPingDisconnected() {
  if (mSocket == nullptr) return;
  mSocket = nullptr;
  mTest->SetFinishedState(cTestDottedIPAddress::SUCCEEDED);
}

void cTestDottedIPAddressWorker::AbortTcpPing() {
  if (mSocket == nullptr) return;
  // An error after the connection was made (the peer closing first) still proves it answers.
  const bool reached = mConnected;
  DropSocket();
  mTest->SetFinishedState(reached ? cTestDottedIPAddress::SUCCEEDED : cTestDottedIPAddress::FAILED);
}

void cTestDottedIPAddressWorker::TimeOut() {
  if (mSocket == nullptr) return;
  DropSocket();
  mTest->SetFinishedState(cTestDottedIPAddress::FAILED);
}

void cTestDottedIPAddressWorker::DropSocket() {
  // mSocket is cleared and the signals are cut before abort(), because abort() can emit
  // disconnected at once and would otherwise re-enter the slots above.
  QTcpSocket* socket = mSocket;
  mSocket = nullptr;
  socket->disconnect(this);
  socket->abort();
}

cTestDottedIPAddress::cTestDottedIPAddress(QObject* parent, const std::string& address, UWORD port)
    : QObject(parent), mWorker(new cTestDottedIPAddressWorker(this, address, port)), mStarted(false), mState(RUNNING) {
  mWorker->moveToThread(&mThread);
  connect(&mThread, &QThread::finished, mWorker, &QObject::deleteLater);
}

// A started worker is deleted on its own thread as that finishes, and joining also keeps this
// object valid for a SetFinishedState still under way. A thread that never ran emits no finished
// signal, so the worker is deleted directly.
cTestDottedIPAddress::~cTestDottedIPAddress() {
  if (mStarted) {
    mThread.quit();
    mThread.wait();
  } else {
    delete mWorker;
  }
}

void cTestDottedIPAddress::Start() {
  if (mStarted) return;
  mStarted = true;
  mThread.start();
  emit mWorker->StartSignal();
}

cTestDottedIPAddress::eState cTestDottedIPAddress::GetState() {
  QMutexLocker locker(&mStateMutex);
  return mState;
}

void cTestDottedIPAddress::WaitUntilFinished() {
  QMutexLocker locker(&mStateMutex);
  while (mState == RUNNING) mStateChanged.wait(&mStateMutex);
}

void cTestDottedIPAddress::SetFinishedState(eState state) {
  {
    QMutexLocker locker(&mStateMutex);
    if (mState != RUNNING) return;
    mState = state;
    mStateChanged.wakeAll();
  }
  // Emitted on the worker's thread with the mutex released, so a directly connected slot can call
  // GetState.
  emit FinishedSignal();
}

namespace {
void SleepMicroseconds(unsigned long long microseconds) {
  timespec request;
  request.tv_sec = time_t(microseconds / 1000000ULL);
  // 2500000 microseconds become 2 s and 500000000 ns. If a signal interrupts the sleep, it goes on
  // with the time left.
  request.tv_nsec = long((microseconds % 1000000ULL) * 1000ULL);
  timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}
}  // namespace

void Wait(int milliseconds) { SleepMicroseconds(ULONG(ULONG(milliseconds) * 1000u)); }

void Wait_u(int microseconds) {
  if (microseconds > 0) SleepMicroseconds((unsigned long long)microseconds);
}
