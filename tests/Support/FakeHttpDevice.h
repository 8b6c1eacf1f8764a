#pragma once
// A device that speaks minimal HTTP/1.1 on 127.0.0.1: request line, headers and a
// Content-Length body, persistent connections, several connections at once. A script
// maps (verb, path) to (status, body, delay); every request is recorded with its
// connection number. Runs on the thread that makes it; the test spins that thread's
// events (WaitForEvents) while it waits, or cFakeHttpDeviceThread runs it on a thread of
// its own. Script and record may be used from any thread. With a certificate and key it
// speaks TLS.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "Support/FakePeerThread.h"

struct sFakeHttpAnswer {
  int mStatus = 200;
  QByteArray mBody;
  int mDelayMs = 0;
  QByteArray mExtraHeaders;  // "Name: value\r\n" lines
};

struct sFakeHttpRequest {
  QByteArray mVerb;
  QByteArray mPath;
  QMap<QByteArray, QByteArray> mHeaders;  // names in lower case
  QByteArray mBody;
  int mConnection = 0;
};

// Runs this thread's events until condition holds or timeoutMs passes.
inline bool WaitForEvents(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

// Hands every accepted connection over as a server-side TLS socket.
class cFakeTlsServer : public QTcpServer {
public:
  cFakeTlsServer(const QByteArray& certificatePem, const QByteArray& keyPem)
      : mCertificate(certificatePem, QSsl::Pem), mKey(keyPem, QSsl::Rsa, QSsl::Pem) {}

protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(mCertificate);
    socket->setPrivateKey(mKey);
    addPendingConnection(socket);
    socket->startServerEncryption();
  }

private:
  QSslCertificate mCertificate;
  QSslKey mKey;
};

class cFakeHttpDevice {
public:
  // Plain HTTP, or HTTPS with a PEM certificate and RSA key.
  cFakeHttpDevice(const QByteArray& certificatePem = QByteArray(), const QByteArray& keyPem = QByteArray())
      : mTls(!certificatePem.isEmpty()) {
    mServer.reset(mTls ? new cFakeTlsServer(certificatePem, keyPem) : new QTcpServer);
    QObject::connect(mServer.get(), &QTcpServer::newConnection, [this]() { Accept(); });
    mServer->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  }
  ~cFakeHttpDevice() {
    for (auto& connection : mConnections)
      if (connection->mSocket) connection->mSocket->abort();
    mServer->close();
  }

  quint16 Port() const { return mServer->serverPort(); }
  QString Url() const { return QStringLiteral("%1://127.0.0.1:%2").arg(mTls ? "https" : "http").arg(Port()); }

  void Script(const QByteArray& verb, const QByteArray& path, const sFakeHttpAnswer& answer) {
    QMutexLocker lock(&mMutex);
    mScript[qMakePair(verb, path)] = answer;
  }
  // Called on the device's thread with every request as it is recorded.
  void OnRequest(std::function<void(const sFakeHttpRequest&)> callback) {
    QMutexLocker lock(&mMutex);
    mOnRequest = std::move(callback);
  }
  // A copy: the record grows on the device's thread.
  std::vector<sFakeHttpRequest> Requests() const {
    QMutexLocker lock(&mMutex);
    return mRequests;
  }
  size_t RequestCount() const {
    QMutexLocker lock(&mMutex);
    return mRequests.size();
  }
  int CountOf(const QByteArray& verb, const QByteArray& path) const {
    QMutexLocker lock(&mMutex);
    int n = 0;
    for (const auto& r : mRequests)
      if (r.mVerb == verb && r.mPath == path) ++n;
    return n;
  }
  bool WaitForRequests(size_t count, int timeoutMs) {
    return WaitForEvents([&]() { return RequestCount() >= count; }, timeoutMs);
  }

private:
  struct sConnection {
    QPointer<QTcpSocket> mSocket;
    QByteArray mBuffer;
    int mNumber = 0;
  };

  void Accept() {
    while (QTcpSocket* socket = mServer->nextPendingConnection()) {
      auto connection = std::make_shared<sConnection>();
      connection->mSocket = socket;
      connection->mNumber = ++mConnectionCount;
      mConnections.push_back(connection);
      QObject::connect(socket, &QTcpSocket::readyRead, [this, connection]() { Read(*connection); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void Read(sConnection& connection) {
    if (!connection.mSocket) return;
    connection.mBuffer += connection.mSocket->readAll();
    for (;;) {
      const int headerEnd = connection.mBuffer.indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      const QList<QByteArray> lines = connection.mBuffer.left(headerEnd).split('\n');
      sFakeHttpRequest request;
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.mVerb = first.value(0);
      request.mPath = first.value(1);
      int length = 0;
      for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.mHeaders[name] = value;
        if (name == "content-length") length = value.toInt();
      }
      if (connection.mBuffer.size() < headerEnd + 4 + length) return;
      request.mBody = connection.mBuffer.mid(headerEnd + 4, length);
      connection.mBuffer.remove(0, headerEnd + 4 + length);
      request.mConnection = connection.mNumber;
      sFakeHttpAnswer answer{404, {}, 0, {}};
      std::function<void(const sFakeHttpRequest&)> onRequest;
      {
        QMutexLocker lock(&mMutex);
        mRequests.push_back(request);
        answer = mScript.value(qMakePair(request.mVerb, request.mPath), answer);
        onRequest = mOnRequest;
      }
      if (onRequest) onRequest(request);
      Answer(connection.mSocket, answer);
    }
  }

  static void Answer(QPointer<QTcpSocket> socket, const sFakeHttpAnswer& answer) {
    const QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.mStatus) + " Fake\r\nContent-Length: " +
                                QByteArray::number(answer.mBody.size()) + "\r\n" + answer.mExtraHeaders +
                                "Connection: keep-alive\r\n\r\n" + answer.mBody;
    auto send = [socket, response]() {
      if (socket) socket->write(response);
    };
    if (answer.mDelayMs > 0)
      QTimer::singleShot(answer.mDelayMs, socket.data(), send);
    else
      send();
  }

  bool mTls;
  mutable QMutex mMutex;
  std::function<void(const sFakeHttpRequest&)> mOnRequest;
  std::unique_ptr<QTcpServer> mServer;
  QMap<QPair<QByteArray, QByteArray>, sFakeHttpAnswer> mScript;
  std::vector<sFakeHttpRequest> mRequests;
  std::vector<std::shared_ptr<sConnection>> mConnections;
  int mConnectionCount = 0;
};

using cFakeHttpDeviceThread = cFakePeerThread<cFakeHttpDevice>;
