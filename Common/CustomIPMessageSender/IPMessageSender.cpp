/*
 * Sends one custom IP message per thread and looks after threads that outlive their owner. Each
 * run() sanitises its own copy of the message and calls Send(), which checks the address and
 * blocks in the TCP or UDP routine until the attempt is over. The waits poll mAbort, which the
 * reaper's Shutdown() sets before joining the threads it has adopted.
 */
#include "IPMessageSender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QUdpSocket>

#include "NetworkConfinement.h"

namespace {
const int STEP_MS = 5;
}

// Named so that the program's running senders can be told among its threads.
cIPMessageSenderBase::cIPMessageSenderBase() : mFinished(false), mAbort(false) {
  setObjectName(QStringLiteral("IPMessageSender"));
}

void cIPMessageSenderBase::Send(ULONG sendType, const char* address, UWORD port, const UBYTE* data, int length) {
  if (!IsStringADottedIPAddress(address)) {
    ERR_TRACE("Invalid IP address - %s", address);
  } else if (sendType == CUSTOM_IP_TCP) {
    DoTCPSend(QString::fromLatin1(address), port, data, length);
  } else if (sendType == CUSTOM_IP_UDP) {
    DoUDPSend(QString::fromLatin1(address), port, data, length);
  } else {
    ERR_TRACE("Unknown send type = %d", int(sendType));
  }
  // Set on every path, also after a rejected address or a failed connection: it tells that the
  // attempt is over, not that it worked. The thread itself ends a little later, so deletion has to
  // depend on QThread's isFinished().
  mFinished.store(true);
}

bool cIPMessageSenderBase::Linger(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!mAbort.load() && timer.elapsed() < milliseconds) msleep(10);
  // Reads the flag again, so an abort during the last sleep still counts.
  return !mAbort.load();
}

void cIPMessageSenderBase::DoTCPSend(const QString& address, UWORD port, const UBYTE* data, int length) {
  const QHostAddress host(address);
  if (!nNetworkConfinement::IsDestinationAllowed(host, "Custom IP message")) return;
  QTcpSocket socket;
  socket.connectToHost(host, port, QIODevice::ReadWrite);
  // Waits in short steps (a timed-out waitForConnected would drop the attempt), so that
  // shut-down can stop the thread.
  QElapsedTimer timer;
  timer.start();
  // UnconnectedState means the attempt has failed; without that test a refused connection would be
  // polled for the full 30 seconds.
  while (!mAbort.load() && socket.state() != QAbstractSocket::ConnectedState &&
         socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < CONNECT_WAIT_MS)
    Step();
  if (socket.state() != QAbstractSocket::ConnectedState) {
    socket.abort();
    return;
  }
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // This only fills the socket's buffer; the loop below flushes it until bytesToWrite() reaches 0.
  socket.write(reinterpret_cast<const char*>(data), length);
  timer.restart();
  while (!mAbort.load() && socket.bytesToWrite() > 0 && timer.elapsed() < WRITE_WAIT_MS &&
         socket.state() == QAbstractSocket::ConnectedState) {
    socket.flush();
    if (socket.bytesToWrite() > 0) Step();
  }
  // The pause runs whatever ended the write loop, unless aborted; an abort discards bytes still
  // unsent.
  if (!Linger(LINGER_MS)) {
    socket.abort();
    return;
  }
  socket.disconnectFromHost();
  // disconnectFromHost() may already have finished, and waiting on an unconnected socket is an
  // error in Qt. This wait does not look at mAbort, but its 1000 ms stay below the reaper's
  // default 2000 ms.
  if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(DISCONNECT_WAIT_MS);
}

void cIPMessageSenderBase::Step() {
  // run() starts no event loop, so the socket's events are handled here.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  msleep(STEP_MS);
}

void cIPMessageSenderBase::DoUDPSend(const QString& address, UWORD port, const UBYTE* data, int length) {
  const QHostAddress host(address);
  if (!nNetworkConfinement::IsDestinationAllowed(host, "Custom IP message")) return;
  QUdpSocket socket;
  socket.writeDatagram(reinterpret_cast<const char*>(data), length, host, port);
}

cIPMessageSender::cIPMessageSender(const sCustomIPMessage& message) : mMessage(message) {}

void cIPMessageSender::run() {
  const int length = mMessage.mLength > sCustomIPMessage::MAX_LENGTH ? 0 : mMessage.mLength;
  char address[sizeof(mMessage.mIPAddress)];
  memcpy(address, mMessage.mIPAddress, sizeof(address));
  // The array may arrive without a NUL; the longest dotted IPv4 text has 15 characters, so nothing
  // valid is lost.
  address[sizeof(address) - 1] = 0;
  Send(mMessage.mSendType, address, mMessage.mPort, mMessage.mData, length);
}

cIPMessageSenderLong::cIPMessageSenderLong(const sCustomIPMessageLong& message) : mMessage(message) {}

void cIPMessageSenderLong::run() {
  const int length = mMessage.mLength > sCustomIPMessageLong::MAX_LENGTH ? 0 : mMessage.mLength;
  char address[sizeof(mMessage.mIPAddress)];
  memcpy(address, mMessage.mIPAddress, sizeof(address));
  address[sizeof(address) - 1] = 0;
  Send(mMessage.mSendType, address, mMessage.mPort, mMessage.mData, length);
}

cIPMessageSenderReaper& cIPMessageSenderReaper::Instance() {
  // Never destroyed: a sender whose thread does not end stays with it.
  static cIPMessageSenderReaper* reaper = [] {
    auto* created = new cIPMessageSenderReaper;
    // Joined when the application object goes, before static destruction.
    if (QCoreApplication::instance()) qAddPostRoutine([] { cIPMessageSenderReaper::Instance().Shutdown(); });
    return created;
  }();
  return *reaper;
}

void cIPMessageSenderReaper::Adopt(std::unique_ptr<cIPMessageSenderBase> sender) {
  // Sweep() takes mLock itself and the mutex is not recursive, so it has to run before the lock
  // below.
  Sweep();
  QMutexLocker locker(&mLock);
  mSenders.push_back(std::move(sender));
}

void cIPMessageSenderReaper::Sweep() {
  QMutexLocker locker(&mLock);
  for (auto it = mSenders.begin(); it != mSenders.end();) {
    if ((*it)->isFinished()) {
      (*it)->wait();
      it = mSenders.erase(it);
    } else {
      ++it;
    }
  }
}

bool cIPMessageSenderReaper::Shutdown(int waitMs) {
  QMutexLocker locker(&mLock);
  // All senders are told first, so that they wind down side by side while the joins wait.
  for (const std::unique_ptr<cIPMessageSenderBase>& sender : mSenders) sender->Abort();
  // One deadline covers all the joins: five stuck senders cost waitMs in total, not five times
  // that.
  QDeadlineTimer deadline(waitMs);
  bool all = true;
  for (auto it = mSenders.begin(); it != mSenders.end();) {
    if ((*it)->wait(deadline)) {
      it = mSenders.erase(it);
    } else {
      // The sender stays in the list, since destroying a running QThread ends the program.
      all = false;
      ++it;
    }
  }
  if (!all) ERR_TRACE("%d IP message senders still running at shut-down", int(mSenders.size()));
  return all;
}

int cIPMessageSenderReaper::GetAdoptedCount() {
  QMutexLocker locker(&mLock);
  return int(mSenders.size());
}
