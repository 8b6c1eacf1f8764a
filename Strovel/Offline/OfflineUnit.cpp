#include "OfflineUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "Trace.h"

#include "BrindelAndQuendle/JTBoxBrindel.h"
#include "DSP/FPGAMixProc.h"
#include "DateTimeDriver.h"
#include "EventLogSetup.h"
#include "MIDI/TCPMidiServer.h"
#include "NTP/NTPServers.h"
#include "NetworkConnection.h"
#include "Simulation/SimulatedBoard.h"
#include "Syscall.h"
#include "Vosker/JTBoxVosker.h"

// The recording board without a clock of its own: the unit keeps the PC's time and
// writes nothing into the simulation folder.
class cOfflineBoard : public cSimulatedBoard {
 public:
  using cSimulatedBoard::cSimulatedBoard;
  tOwned<cDateTimeDriver> NewBoardControllerDateTimeDriver(cNonVolatileStorageManager*) override {
    return tOwned<cDateTimeDriver>();
  }
};

const char* cOfflineUnit::TypeName(int unitType) {
  switch (unitType) {
    case ZMX_64_VOSKER: return "ZMX-64";
    case ZMX_32_BRINDEL: return "ZMX-32";
    case ZMX_16_QUENDLE: return "ZMX-16";
    default: return "Error";
  }
}

void cOfflineUnit::ConnectEventLogToProgram() { ::ConnectEventLogToProgram(); }

bool cOfflineUnit::IsValidNTPServerName(const QByteArray& name) { return cNTPServers::IsValidServerName(name); }

void cOfflineUnit::CopyPackagedNTPConfiguration() {
  const QString target = cFileLocations::NTPConfFilePath();
  if (QFileInfo::exists(target)) return;
  QDir().mkpath(QFileInfo(target).absolutePath());
  // Copied whole: a crash during the copy leaves no file, and the next start copies again.
  const QString packaged = cFileLocations::PackagedNTPConfFilePath();
  QFile source(packaged);
  if (!source.open(QIODevice::ReadOnly) || !cAtomicFile::Write(target, source.readAll()))
    ERR_TRACE("Could not copy %s to %s", packaged.toUtf8().constData(), target.toUtf8().constData());
}

bool cOfflineUnit::TryHoldLock(QSharedMemory& memory, const QString& key) {
  if (memory.isAttached()) memory.detach();
  memory.setKey(key);
  // The last detach of a segment removes it: one left by a dead holder goes here.
  if (memory.attach()) memory.detach();
  if (memory.attach()) {
    memory.detach();
    return false;
  }
  return memory.create(1, QSharedMemory::ReadWrite);
}

cOfflineUnit::cOfflineUnit(eZMXUnitType unitType, const QByteArray& unitName, QObject* serverParent, UWORD port,
                           const QHostAddress& address)
    : mBoard(new cOfflineBoard(unitType)), mServer(nullptr) {
  cSyscallLocker lock;
  mBoard->Install();
  const UBYTE boardId = unitType == ZMX_64_VOSKER ? 1 : unitType == ZMX_16_QUENDLE ? 24 : 16;
  // Several offline units share one machine: the MIDI server takes any free port, as
  // the VIDur server does.
  cTCPMidiServer::SetPort(0);
  if (unitType == ZMX_64_VOSKER)
    mUnit.reset(new cJTBoxVosker(nullptr, false, unitType, mBoard.get(), boardId));
  else
    mUnit.reset(new cJTBoxBrindel(nullptr, false, unitType, mBoard.get(), boardId));
  mUnit->Initialise(unitName.constData());
  mServer = new cVIDurTCPServer(serverParent, port, address);
}

cOfflineUnit::~cOfflineUnit() {
  mUnit->DestroyTCPMIDIServerThread();
  mUnit->DestroyEmailNotificationManagerThread();
  delete mServer;
  mServer = nullptr;
  {
    cSyscallLocker lock;
    mUnit.reset();
    mBoard->Close();
  }
  cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
}

bool cOfflineUnit::IsListening() const { return mServer && mServer->isListening(); }

quint16 cOfflineUnit::Port() const { return mServer ? mServer->serverPort() : 0; }

QString cOfflineUnit::ServerError() const { return mServer ? mServer->errorString() : QString(); }
