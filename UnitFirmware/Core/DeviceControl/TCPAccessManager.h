#pragma once
// One raw TCP connection to a device: a first-in first-out queue of requests with one in
// progress, connect on demand, an optional handshake after each connect, and whether the
// connection stays open between requests. A reply is the data of one read notification.
// Everything runs on the driver's thread; the manager has no timer of its own: a request
// that never completes ends when its requester abandons it (cTCPReply::Timeout).
#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <deque>
#include <vector>

class cDeviceControl;
class cTCPAccessManager;
class QTcpSocket;

enum eTCPAccessManagerHandshakeType : int {
  TCP_HANDSHAKE_NONE = 0,
  TCP_HANDSHAKE_SIMPLE_SEQUENCE = 1,
  TCP_HANDSHAKE_PJLINK = 2,
};

struct sTCPAccessManagerHandshakeStage {
  QByteArray mRequest;           // sent for the stage; empty only waits for data
  QRegularExpression mResponseOK;  // an accepted reply matches it
};

class cTCPAccessManagerHandshake {
public:
  eTCPAccessManagerHandshakeType mType = TCP_HANDSHAKE_NONE;
  QString mPassword;  // plain
  bool mHexMode = false;
  bool mPJLinkLevel2 = false;
  std::vector<sTCPAccessManagerHandshakeStage> mStages;

  static eTCPAccessManagerHandshakeType HandshakeTypeFromString(const QString& text);
  static QString HandshakeTypeToString(eTCPAccessManagerHandshakeType type);
  // Stored form (Base64 of the Blowfish-obscured Latin-1 text) to plain, and back.
  static QString DecodePassword(const QString& stored);
  static QString EncodePassword(const QString& plain);
};

class cTCPReply : public QObject {
  Q_OBJECT
public:
  enum eTCPReplyStatus {
    TCP_REPLY_OK = 0,
    TCP_REPLY_UNREACHABLE = 1,
    TCP_REPLY_SOCKET_ERROR = 2,
    TCP_REPLY_HANDSHAKE_ERROR = 3,
    TCP_REPLY_CONNECTION_CLOSED = 4,
    TCP_REPLY_TIMEOUT_NOT_CONNECTED = 5,
    TCP_REPLY_TIMEOUT_CONNECTED = 6,
    TCP_REPLY_AUTHENTICATION_FAILED = 7,
  };

  cTCPReply(cTCPAccessManager& manager, const QByteArray& request, unsigned int serial, unsigned int index);

  void setSuccess(const QByteArray& reply);
  void setFinishedWithError(eTCPReplyStatus status);
  QString ErrorString() const;
  // Abandons the request: in progress it fails with status 5 or 6, queued it leaves silently.
  void Timeout();

  eTCPReplyStatus Status() const { return mStatus; }
  const QByteArray& Request() const { return mRequest; }
  const QByteArray& Reply() const { return mReply; }
  unsigned int Serial() const { return mSerial; }
  unsigned int Index() const { return mIndex; }

signals:
  void finished();

private:
  cTCPAccessManager& mManager;
  eTCPReplyStatus mStatus = TCP_REPLY_OK;
  QByteArray mRequest;
  QByteArray mReply;
  unsigned int mSerial;
  unsigned int mIndex;
};

class cTCPAccessManager : public QObject {
  Q_OBJECT
public:
  // Most bytes one read notification may give; the rest is dropped with a trace.
  static constexpr int MAX_REPLY_BYTES = 64 * 1024;

  cTCPAccessManager(QObject* parent, cDeviceControl* control, QHostAddress address, unsigned short port,
                    bool keepConnected, double sessionTimeout, cTCPAccessManagerHandshake handshake);
  ~cTCPAccessManager() override;

  // Queues a request; the reply is a child of the manager, released by the caller.
  cTCPReply* SendRequest(const QByteArray& request, unsigned int index);
  void ForceTimeout(cTCPReply* reply);

  bool IsConnected() const { return mConnected; }
  QAbstractSocket::SocketError LastSocketError() const { return mLastSocketError; }
  const QString& LastSocketErrorText() const { return mLastSocketErrorText; }
  // Requests sent by every manager of the process; the first serial number is 1.
  static unsigned int LastSerial();

public slots:
  void ProcessPending();
  void ConnectedSocket();
  void ReadyReadSocket();
  void DisconnectedSocket();
  void SocketErrorSlot(QAbstractSocket::SocketError error);

private:
  void DisconnectWithError(cTCPReply::eTCPReplyStatus status);
  void FinishCurrent(cTCPReply::eTCPReplyStatus status);
  // Detaches the socket and closes it without waiting: flushed, then closed gracefully,
  // aborted once it reports disconnected or after 50 ms.
  void ReleaseSocket();
  void PostProcessPending();
  void ProcessHandshake(const QByteArray& data);
  void ProcessSimpleSequence(const QByteArray& data);
  void ProcessPJLink(const QByteArray& data);
  void HandshakeDone();
  void Log(const QString& text);

  cDeviceControl* mControl;
  cTCPReply* mCurrent = nullptr;
  bool mCurrentWritten = false;
  std::deque<cTCPReply*> mQueue;
  QTcpSocket* mSocket = nullptr;
  bool mConnected = false;
  bool mConnecting = false;
  int mHandshakeStep = 0;
  QByteArray mPJLinkPrefix;
  QHostAddress mAddress;
  unsigned short mPort;
  bool mKeepConnected;
  double mSessionTimeout;
  QElapsedTimer mConnectionAge;
  cTCPAccessManagerHandshake mHandshake;
  QAbstractSocket::SocketError mLastSocketError = QAbstractSocket::UnknownSocketError;
  QString mLastSocketErrorText;
};

// Bytes as log lines show them: printable ASCII (with \r, \n and \t escaped) as text,
// anything else as lower-case hex pairs joined by commas.
QString DeviceControlSafePrintable(const QByteArray& bytes);
