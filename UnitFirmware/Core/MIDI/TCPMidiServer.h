#pragma once
// MIDI peers over TCP (plain, port 51325) or TLS (port 51327, one login packet first), at
// most 20 at once. Each connection gets a receiver that owns its socket and a plain MIDI
// manager "TCP MIDI Manager %02d" linked both ways to "MIDI Manager". The server, its
// sockets and receivers live on the server thread; the managers on the syscall thread.
#include <memory>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>

#include "MIDI/AbstractMIDISendReceiver.h"
#include "NetObject.h"

class cMIDIManager;
class cUserProfileManager;

class cSocketMIDISendReceiver : public QObject, public cAbstractMIDISendReceiver {
  Q_OBJECT
public:
  // The socket stops being read while this much waits for the manager.
  static const int RECEIVE_LIMIT = 64 * 1024;
  // More than this waiting to be written ends the connection.
  static const qint64 SEND_LIMIT = 1024 * 1024;

  cSocketMIDISendReceiver(UBYTE slot, std::unique_ptr<QTcpSocket> socket);
  ~cSocketMIDISendReceiver() override;

  UWORD GetData(UBYTE* destination) override;
  void SendData(UBYTE* data, UWORD length) override;

  void CreateMIDIManager();
  void Disconnect();
  bool GetFinished();
  UBYTE GetSlot() const { return mSlot; }
  QString GetManagerName() const;

signals:
  void MIDIDataToSend();
  void ReadingResumed();

private slots:
  void TCPReadReady();
  void TCPSendReady();
  void SocketStateChanged(QAbstractSocket::SocketState state);

private:
  std::unique_ptr<QTcpSocket> mSocket;
  UBYTE mSlot;
  tOwned<cMIDIManager> mMIDIManager;
  std::atomic<bool> mFinished;
  QMutex mReceiveLock;
  QByteArray mReceiveBuffer;
  bool mDataAvailable;
  bool mReadingPaused;
  QMutex mSendLock;
  QByteArray mSendBuffer;
  QString mAddress;
};

class cTCPMidiServer : public QTcpServer {
  Q_OBJECT
public:
  static const int NUMBER_OF_CONNECTIONS = 20;
  static const int MAX_PENDING_TLS = 20;
  static const quint16 PLAIN_PORT = 51325;
  static const quint16 TLS_PORT = 51327;
  static const int LOGIN_TIMEOUT_MS = 90000;
  static const int HANDSHAKE_TIMEOUT_MS = 30000;
  static const char* const AUTH_OK;   // "AuthOK"
  static const char* const NO_SPACE;  // "NoSpace"

  // The port the next server listens on (0: a free one), printed once listening; negative
  // for the port of the mode.
  static void SetPort(int port);

  cTCPMidiServer(bool tls, cUserProfileManager* profiles);
  ~cTCPMidiServer() override;

  bool SetupSSLConfiguration();
  int GetNextSpareConnection();

  // A login packet: user id 0-31 and at least one more byte; the password up to the
  // first 0 byte, cut or padded with blanks to 16 characters. False when malformed.
  static bool ParseLoginPacket(const QByteArray& packet, UBYTE& user, char (&password)[17]);

protected:
  void incomingConnection(qintptr socketDescriptor) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void SSLHandShake();
  void NewSslSocketConnection();
  void SslSocketErrors(const QList<QSslError>& errors);
  void SslSocketDisconnected();
  void SslSocketDestroyed(QObject* socket);

private:
  void Serve(int slot, std::unique_ptr<QTcpSocket> socket);
  void CloseLater(QTcpSocket* socket);

  QSslConfiguration mSSLConfiguration;
  std::unique_ptr<cSocketMIDISendReceiver> mSlots[NUMBER_OF_CONNECTIONS];
  bool mTLS;
  cUserProfileManager* mProfiles;
  QSet<QObject*> mPendingTLS;
};

class cTCPMidiServerThread : public QThread {
public:
  cTCPMidiServerThread(bool tls, cUserProfileManager* profiles);
  bool IsTLS() const { return mTLS; }

protected:
  void run() override;

private:
  bool mTLS;
  cUserProfileManager* mProfiles;
};
