#pragma once
// Does anything accept TCP connections on the VIDur port of a dotted IPv4 address? One
// connection, closed at once with the goodbye frame; exactly one result signal.
#include <QObject>

class QTcpSocket;
class QTimer;

class cDottedIPAddressConnectionCheck : public QObject {
  Q_OBJECT
 public:
  static const int TIME_LIMIT_MS = 4000;
  // A text that is not a dotted IPv4 address of at most 15 characters fails at Start.
  cDottedIPAddressConnectionCheck(const char* address, QObject* parent);
  ~cDottedIPAddressConnectionCheck() override;

  // The port tried; the unit's VIDur port unless a test changes it.
  static void SetPortForTests(quint16 port);

 signals:
  void StartSignal();
  void ConnectedSuccessSignal();
  void ConnectionFailureSignal();

 public slots:
  void Start();
  void AbortTcpPing();
  void TcpPingConnected();
  void TcpPingDisconnected();

 private:
  void DropSocket(bool now);

  bool mFinished;
  bool mConnected;
  bool mReported;
  QTcpSocket* mSocket;
  QTimer* mTimer;
  char mAddress[16];
};
