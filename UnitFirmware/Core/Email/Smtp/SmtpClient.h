#pragma once
// A small blocking SMTP client: plain TCP, TLS from the first byte or STARTTLS, AUTH
// PLAIN or LOGIN. Every call blocks the calling thread; a failing call emits smtpError
// before it returns false. Hosts and connections pass the program's network choke point.
#include <memory>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpSocket;
class MimeMessage;

class SmtpClient : public QObject {
  Q_OBJECT

public:
  enum ConnectionType { TcpConnection = 0, SslConnection = 1, TlsConnection = 2 };
  enum AuthMethod { AuthPlain = 0, AuthLogin = 1 };
  enum SmtpError {
    ConnectionTimeoutError = 0,
    ResponseTimeoutError = 1,
    SendDataTimeoutError = 2,
    AuthenticationFailedError = 3,
    ServerError = 4,
    ClientError = 5
  };

  SmtpClient(const QString& host = QStringLiteral("localhost"), int port = 25,
             ConnectionType connectionType = TcpConnection);
  ~SmtpClient() override;

  void setHost(const QString& host) { mHost = host; }
  void setPort(int port) { mPort = port; }
  void setUser(const QString& user) { mUser = user; }
  void setPassword(const QString& password) { mPassword = password; }
  void setAuthMethod(AuthMethod method) { mAuthMethod = method; }
  // Makes the socket the next connect uses: QTcpSocket for plain TCP, QSslSocket otherwise.
  void setConnectionType(ConnectionType type);
  ConnectionType getConnectionType() const { return mConnectionType; }
  QTcpSocket* getSocket() const { return mSocket.get(); }

  // Milliseconds; defaults 10 s to connect, 30 s for each reply, 60 s to send a message.
  void setConnectionTimeout(int ms) { mConnectionTimeout = ms; }
  void setResponseTimeout(int ms) { mResponseTimeout = ms; }
  void setSendMessageTimeout(int ms) { mSendMessageTimeout = ms; }

  // The last reply, every line with its code, joined with "\n".
  QString getResponseText() const { return mResponseText; }
  int getResponseCode() const { return mResponseCode; }

  bool connectToHost();
  bool login();
  bool sendMail(MimeMessage& message);
  void quit();

  // True for an address that can go between "<" and ">" unchanged.
  static bool IsSafeAddress(const QString& address);
  // CR LF line ends and dot-stuffing for the DATA phase.
  static QByteArray PrepareData(const QByteArray& message);

signals:
  void smtpError(SmtpClient::SmtpError error);

private:
  bool Fail(SmtpError error);
  bool Write(const QByteArray& data, int timeoutMs);
  // Sends a command line and reads the reply; false when none came.
  bool Command(const QByteArray& command);
  bool ReadReply();
  bool Ehlo();
  bool StartEncryption();

  QString mHost;
  int mPort;
  ConnectionType mConnectionType;
  std::unique_ptr<QTcpSocket> mSocket;
  QString mUser;
  QString mPassword;
  AuthMethod mAuthMethod;
  int mConnectionTimeout;
  int mResponseTimeout;
  int mSendMessageTimeout;
  QString mResponseText;
  int mResponseCode;
  QByteArray mBuffer;
  bool mConnected;
};
