#pragma once
// A raw TCP device on 127.0.0.1: an optional greeting on connect, then each read is
// matched against a table (exact bytes or a regular expression) and answered with one
// write. Per entry: close after the reply, never answer, delay. PJLink modes greet with
// a challenge and check the prefix the client sends before each request. Every request is
// recorded with its connection number. Script and record may be used from any thread;
// cFakeTcpDeviceThread runs the device on a thread of its own.
#include <QByteArray>
#include <QCryptographicHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "Support/FakePeerThread.h"

struct sFakeTcpEntry {
  QByteArray mExact;     // matches a read of exactly these bytes, or
  QString mPattern;      // when not empty, a regular expression the read (Latin-1) matches
  QByteArray mAnswer;
  bool mClose = false;   // close the connection after the answer
  bool mSilent = false;  // never answer
  int mDelayMs = 0;
};

struct sFakeTcpRequest {
  QByteArray mBytes;  // as read, PJLink prefix removed
  int mConnection = 0;
  bool mPrefixOK = true;  // PJLink: the prefix the client sent was the expected one
  QByteArray mPrefix;
};

enum class ePJLinkMode { NONE, OPEN, LEVEL1, LEVEL2, ERRA };

class cFakeTcpDevice {
public:
  cFakeTcpDevice() {
    QObject::connect(&mServer, &QTcpServer::newConnection, [this]() { Accept(); });
    mServer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  }
  ~cFakeTcpDevice() {
    for (auto& socket : mSockets)
      if (socket) socket->abort();
    mServer.close();
  }

  quint16 Port() const { return mServer.serverPort(); }

  void SetGreeting(const QByteArray& greeting) {
    QMutexLocker lock(&mMutex);
    mGreeting = greeting;
  }
  void Add(const sFakeTcpEntry& entry) {
    QMutexLocker lock(&mMutex);
    mTable.push_back(entry);
  }
  // Answers exactly request with first, and 300 ms later with second (one reply in two pieces).
  void AddInTwoPieces(const QByteArray& request, const QByteArray& first, const QByteArray& second) {
    QMutexLocker lock(&mMutex);
    mTable.push_back({request, {}, first, false, false, 0});
    mSecondPieces[request] = second;
  }
  // PJLink: OPEN greets "PJLINK 0\r"; LEVEL1 and LEVEL2 greet with a challenge and check
  // the prefix (LEVEL2 after the "PJLINK 2\r" exchange); ERRA answers every request so.
  void SetPJLink(ePJLinkMode mode, const QString& password) {
    QMutexLocker lock(&mMutex);
    mPJLink = mode;
    mPassword = password;
  }
  // Called on the device's thread with every request as it is recorded.
  void OnRequest(std::function<void(const sFakeTcpRequest&)> callback) {
    QMutexLocker lock(&mMutex);
    mOnRequest = std::move(callback);
  }
  std::vector<sFakeTcpRequest> Requests() const {
    QMutexLocker lock(&mMutex);
    return mRequests;
  }
  size_t RequestCount() const {
    QMutexLocker lock(&mMutex);
    return mRequests.size();
  }
  int Connections() const {
    QMutexLocker lock(&mMutex);
    return mConnectionCount;
  }

  static constexpr const char* LEVEL1_CHALLENGE = "498e4a67";
  static constexpr const char* LEVEL2_CHALLENGE = "0123456789abcdef";

private:
  struct sConnection {
    int mNumber = 0;
    int mPJLinkStep = 0;  // LEVEL2: 0 waiting for "PJLINK 2\r", 1 authenticated
  };

  void Accept() {
    while (QTcpSocket* socket = mServer.nextPendingConnection()) {
      auto connection = std::make_shared<sConnection>();
      QByteArray greeting;
      {
        QMutexLocker lock(&mMutex);
        connection->mNumber = ++mConnectionCount;
        greeting = mGreeting;
        if (mPJLink == ePJLinkMode::OPEN) greeting = "PJLINK 0\r";
        if (mPJLink == ePJLinkMode::LEVEL1 || mPJLink == ePJLinkMode::LEVEL2 || mPJLink == ePJLinkMode::ERRA)
          greeting = QByteArray("PJLINK 1 ") + LEVEL1_CHALLENGE + "\r";
      }
      mSockets.push_back(socket);
      QPointer<QTcpSocket> guarded(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, [this, guarded, connection]() { Read(guarded, *connection); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      if (!greeting.isEmpty()) socket->write(greeting);
    }
  }

  void Read(QPointer<QTcpSocket> socket, sConnection& connection) {
    if (!socket) return;
    QByteArray bytes = socket->readAll();
    QMutexLocker lock(&mMutex);
    sFakeTcpRequest request;
    request.mConnection = connection.mNumber;
    if (mPJLink == ePJLinkMode::LEVEL2 && connection.mPJLinkStep == 0) {
      connection.mPJLinkStep = 1;
      if (bytes == "PJLINK 2\r") {
        socket->write(QByteArray("PJLINK 2 ") + LEVEL2_CHALLENGE + "\r");
        return;
      }
    }
    if (mPJLink == ePJLinkMode::LEVEL1 || mPJLink == ePJLinkMode::ERRA) {
      const QByteArray expected =
          QCryptographicHash::hash(QByteArray(LEVEL1_CHALLENGE) + mPassword.toUtf8(), QCryptographicHash::Md5).toHex();
      request.mPrefix = bytes.left(32);
      request.mPrefixOK = request.mPrefix == expected;
      bytes = bytes.mid(32);
    } else if (mPJLink == ePJLinkMode::LEVEL2) {
      request.mPrefix = bytes.left(96);
      const QByteArray own = QByteArray::fromHex(request.mPrefix.left(32));
      const QByteArray device = QByteArray::fromHex(LEVEL2_CHALLENGE);
      QByteArray mixed(16, '\0');
      for (int i = 0; i < 16 && i < own.size(); ++i) mixed[i] = char((i < 8 ? device[i] : '\0') ^ own[i]);
      const QByteArray digest =
          QCryptographicHash::hash(mixed.toHex() + mPassword.toUtf8(), QCryptographicHash::Sha256).toHex();
      request.mPrefixOK = request.mPrefix.mid(32) == digest;
      bytes = bytes.mid(96);
    }
    request.mBytes = bytes;
    mRequests.push_back(request);
    if (mOnRequest) mOnRequest(request);
    if (mPJLink == ePJLinkMode::ERRA) {
      socket->write("PJLINK ERRA\r");
      return;
    }
    for (const sFakeTcpEntry& entry : mTable) {
      const bool matches = entry.mPattern.isEmpty()
                               ? entry.mExact == bytes
                               : QRegularExpression(entry.mPattern).match(QString::fromLatin1(bytes)).hasMatch();
      if (!matches) continue;
      if (entry.mSilent) return;
      const QByteArray second = mSecondPieces.value(entry.mExact);
      auto answer = [socket, entry, second]() {
        if (!socket) return;
        socket->write(entry.mAnswer);
        if (!second.isEmpty())
          QTimer::singleShot(300, socket.data(), [socket, second]() {
            if (socket) socket->write(second);
          });
        if (entry.mClose) socket->disconnectFromHost();
      };
      if (entry.mDelayMs > 0)
        QTimer::singleShot(entry.mDelayMs, socket.data(), answer);
      else
        answer();
      return;
    }
  }

  QTcpServer mServer;
  mutable QMutex mMutex;
  QMap<QByteArray, QByteArray> mSecondPieces;
  QByteArray mGreeting;
  std::vector<sFakeTcpEntry> mTable;
  ePJLinkMode mPJLink = ePJLinkMode::NONE;
  QString mPassword;
  std::vector<sFakeTcpRequest> mRequests;
  std::function<void(const sFakeTcpRequest&)> mOnRequest;
  std::vector<QPointer<QTcpSocket>> mSockets;
  int mConnectionCount = 0;
};

using cFakeTcpDeviceThread = cFakePeerThread<cFakeTcpDevice>;
