#pragma once
// An offline unit: the unit object of one hardware family built on the PC on a board
// without hardware (the recording board the simulated unit programs use, with no clock
// of its own and nothing written beside the program), and the VIDur server it is
// reached through. Both the in-process unit of a GUI process and an offline child
// process use it.
//
// Construct with the registry lock held; destroy without it (the unit's threads are
// stopped first, then the objects go under the lock).
#include <QByteArray>
#include <QHostAddress>
#include <memory>

#include "NetObject.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class QObject;
class QSharedMemory;
class cJTBox;
class cOfflineBoard;
class cVIDurTCPServer;

class cOfflineUnit {
 public:
  // "ZMX-64", "ZMX-32", "ZMX-16"; "Error" for any other type.
  static const char* TypeName(int unitType);

  // Traces report to the program's logger, stamped with the unit programs' clock, and
  // event log servers archive at the file locations' temporary path. Once at start-up,
  // before the logger starts, in an interface process and an offline child alike.
  static void ConnectEventLogToProgram();
  // Copies the packaged "ntp.conf" into the unit type's persistent folder when missing.
  static void CopyPackagedNTPConfiguration();
  // Whether the unit takes name as an NTP server name.
  static bool IsValidNTPServerName(const QByteArray& name);
  // Takes the one-byte segment of key into memory (releasing what it held): false when a
  // live process holds it or it cannot be created. A segment whose holder died (System V
  // segments outlive their process) is removed first.
  static bool TryHoldLock(QSharedMemory& memory, const QString& key);

  // unitType: ZMX-64, ZMX-32 or ZMX-16. The server listens on address at port (0: any
  // free port), parented to serverParent.
  cOfflineUnit(eZMXUnitType unitType, const QByteArray& unitName, QObject* serverParent, UWORD port,
               const QHostAddress& address = QHostAddress::Any);
  ~cOfflineUnit();
  cOfflineUnit(const cOfflineUnit&) = delete;
  cOfflineUnit& operator=(const cOfflineUnit&) = delete;

  bool IsListening() const;
  quint16 Port() const;
  QString ServerError() const;
  cJTBox* Unit() const { return mUnit.get(); }

 private:
  std::unique_ptr<cOfflineBoard> mBoard;
  tOwned<cJTBox> mUnit;
  cVIDurTCPServer* mServer;
};
