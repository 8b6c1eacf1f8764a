#pragma once
// Datagram side of a VIDur connection: one frame per datagram to and from the TCP peer's
// address and datagram port. Carries the keep-alives and datagram messages.
#include <QHostAddress>
#include <QUdpSocket>
#include <atomic>
#include <vector>

#include "ConnectionBaseQt.h"

// What the datagram side needs from the connection table. Nothing is called while
// none is installed.
class cUDPConnectionTable {
public:
  virtual ~cUDPConnectionTable() = default;
  virtual void UtilityMessageReceived(UBYTE* data, int length, UWORD connectionId) = 0;
  virtual void RegisterConnectionWithLostComms(UWORD connectionId) = 0;
};

void SetUDPConnectionTable(cUDPConnectionTable* table);
cUDPConnectionTable* GetUDPConnectionTable();

class cUDPConnection : public cConnectionBaseQt {
  Q_OBJECT
public:
  static constexpr UWORD DEFAULT_SERVER_PORT_BASE = 51324;

  // Port the accepting side binds for connection `connectionId` (base + id).
  static quint16 ServerLocalPort(UWORD connectionId);
  // Moves the base of the accepting side's ports (tests run several programs at once).
  static void SetServerPortBase(UWORD base);
  static UWORD GetServerPortBase();

  // Binds localPort (0: any free port), falling back to any free port.
  cUDPConnection(UWORD connectionId, QHostAddress peer, quint16 localPort);
  ~cUDPConnection() override;

  UWORD GetLocalPortNumber() const { return mLocalPort; }
  UWORD GetRemotePortNumber() const { return mRemotePort.load(); }
  void SetRemotePortNumber(UWORD port, bool registerForLostComms);

  // Any thread. Dropped while the remote port is unknown or after UDPDisconnect.
  void SendVIDurMessage(const cVIDurMessage& message);
  void SendUtilMessage(const UBYTE* data, UWORD length);

  // Connection's thread; once only.
  void UDPDisconnect(bool lostComms);

public slots:
  void Transmit() override;
  void ReadPendingDatagrams();

protected:
  void VIDurMessageReceived(cVIDurMessage& message) override;
  void UtilMessageReceived(UBYTE* data, UWORD length) override;
  void CheckDisconnectMessage(UBYTE* data, UWORD length) override;

private:
  bool SendingStopped() const { return mDisconnectStarted.load() || mRemotePort.load() == 0; }

  QUdpSocket mSocket;
  QHostAddress mPeer;
  UWORD mLocalPort;
  std::atomic<UWORD> mRemotePort;
  std::vector<char> mDatagram;
};
