#pragma once
// The unit program's application object: creates the long-lived services and the unit
// object in a fixed order and takes them down in reverse.
#include <memory>
#include <QAbstractSocket>
#include <QObject>
#include <string>

#include "ActionTickDriver.h"
#include "NetObject.h"
#include "UnitOptions.h"
#include "VIDurTypes.h"

class cEventLogServer;
class cEventLoggerController;
class cJTBox;
class cMultiUnitFinder;
class cSyscallThread;
class cUnitBoard;
class cUnixSignalManager;
class cVIDurTCPServer;

struct sVersionTriple {
  int major = -1;
  int minor = -1;
  int third = -1;
};

sVersionTriple parseVersionString(const QString& text, bool& ok);
void RegisterMetaTypes();

class cApplicationBase : public QObject, public cActionTickParent {
  Q_OBJECT
public:
  cApplicationBase();
  ~cApplicationBase() override;

  void StartSyscall();
  void StartActionTicks();
  void QuitSyscallAndWait();
  void DeleteSyscallThread();
  void SetEventLoggerController(std::unique_ptr<cEventLoggerController> controller);

protected:
  std::unique_ptr<cActionTickDriver> mActionTickDriver;
  std::unique_ptr<cSyscallThread> mSyscallThread;
  tOwned<cEventLogServer> mEventLogServer;
  std::unique_ptr<cEventLoggerController> mEventLoggerController;
  std::unique_ptr<cUnixSignalManager> mUnixSignalManager;
};

class cApplication : public cApplicationBase {
  Q_OBJECT
public:
  // board: the board the program runs on (not owned; it outlives the application), or
  // null on a unit without one.
  cApplication(const sUnitOptions& options, cUnitBoard* board);
  ~cApplication() override;

  void TickEvent() override;
  // True when the firmware version changed since the last start (or is unknown).
  static bool CheckFirmwareVersionCompatibility();

  cJTBox* GetUnitObject() const { return mUnitObject.get(); }

public slots:
  void LostComms(UWORD connectionId, std::string hostName);
  void ConnectionDisconnected(UWORD connectionId, std::string hostName, bool errorOccured,
                              QAbstractSocket::SocketError error);

private:
  tOwned<cJTBox> mUnitObject;
  std::unique_ptr<cVIDurTCPServer> mVIDurTCPServer;
  std::unique_ptr<cMultiUnitFinder> mUnitFinder;  // gMultiUnitFinder while it lives
  cUnitBoard* mBoard;
  // "Start-up links made" has been printed (tick thread only).
  bool mStartupLinksMade;
};
