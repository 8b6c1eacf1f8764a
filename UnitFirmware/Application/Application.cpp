/*
 * Builds the services of the unit program in a fixed order, drives the unit object from a tick,
 * and decides at start-up which stored data survives a firmware change. The version check runs
 * first, since it may delete files and its result goes to the unit object. The finder and the
 * board follow, then the unit object, the TCP listener and the tick driver, so each step finds
 * what it depends on. Work on the unit object and the event log server is done under the syscall
 * lock. The base class only forwards start and stop calls to the syscall thread and the tick
 * driver.
 */
#include "Application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <cstdio>

#include "AtomicFile.h"
#include "Board/UnitBoard.h"
#include "Profiling.h"
#include "EventLogServer.h"
#include "EventLogger.h"
#include "EventRecord.h"
#include "DeviceControl/DeviceControlVar.h"
#include "DirectoryRemoval.h"
#include "FileLocations.h"
#include "Identity/JTIdentification.h"
#include "JTBox.h"
#include "MIDI/TCPMidiServer.h"
#include "NTP/NTPClient.h"
#include "NetworkConfinement.h"
#include "NetworkConnection.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "SystemReboot.h"
#include "Trace.h"
#include "UnitFinder.h"
#include "UnixSignals.h"
#include "UserProfiles/UserProfileManager.h"

#ifdef ZMX_UNIT_BRINDEL
#include "BrindelAndQuendle/JTBoxBrindel.h"
typedef cJTBoxBrindel tUnitObject;
#else
#include "Vosker/JTBoxVosker.h"
typedef cJTBoxVosker tUnitObject;
#endif

namespace {
struct sFindStringRow {
  const char* findString;
  bool sendRequests;
};
const sFindStringRow UNIT_FIND_STRINGS[] = {
    {"KP 6 Find", false},   {"KP 8 Find", false},   {"KP 1 Find", false},  {"Ordo-8 Find", false},
    {"Vosker Find", false}, {"KP 4 Find", false},   {"Durude Find", true}, {"QMR Find", false},
};

// Gives -1 for a character that is not a digit. The caller makes sure that the index lies within
// the text.
int DigitAt(const QString& text, int index) {
  const QChar c = text.at(index);
  return c.isDigit() ? c.digitValue() : -1;
}
}  // namespace

// Reads one digit for each part from fixed places: "V1.23" gives 1, 2 and 3. The character at
// index 2 is not checked. The third part may be missing, so "V1.2b" is still ok, with -1 as its
// third part.
sVersionTriple parseVersionString(const QString& text, bool& ok) {
  sVersionTriple triple;
  ok = false;
  // Index 4 is the highest one read, hence at least five characters.
  if (!text.startsWith(QLatin1Char('V')) || text.size() < 5) return triple;
  triple.major = DigitAt(text, 1);
  triple.minor = DigitAt(text, 3);
  triple.third = DigitAt(text, 4);
  ok = triple.major != -1 && triple.minor != -1;
  return triple;
}

// Qt has to know a type before a queued signal can carry it to another thread, so this must run
// before such signals are used.
void RegisterMetaTypes() {
  qRegisterMetaType<UBYTE>("UBYTE");
  qRegisterMetaType<SBYTE>("SBYTE");
  qRegisterMetaType<UWORD>("UWORD");
  qRegisterMetaType<ULONG>("ULONG");
  qRegisterMetaType<VX_NET_DATA_SCALE>("VX_NET_DATA_SCALE");
  qRegisterMetaType<sTraceEvent>("sTraceEvent");
  qRegisterMetaType<QList<sTraceEvent>>("QList<sTraceEvent>");
  qRegisterMetaType<sDeviceControlVar>("sDeviceControlVar");
}

cApplicationBase::cApplicationBase() : mUnixSignalManager(new cUnixSignalManager()) {}

// Defined here because the header only forward-declares the owned classes, and unique_ptr needs
// the complete type to delete them.
cApplicationBase::~cApplicationBase() = default;

void cApplicationBase::StartSyscall() {
  if (mSyscallThread) mSyscallThread->StartSyscall();
}

void cApplicationBase::StartActionTicks() {
  if (mActionTickDriver) mActionTickDriver->StartTimer();
}

void cApplicationBase::QuitSyscallAndWait() {
  if (mSyscallThread) mSyscallThread->QuitSyscallAndWait();
}

void cApplicationBase::DeleteSyscallThread() { mSyscallThread.reset(); }

void cApplicationBase::SetEventLoggerController(std::unique_ptr<cEventLoggerController> controller) {
  // The first controller stays. A later one is refused and destroyed when the parameter goes out
  // of scope.
  if (mEventLoggerController) {
    ERR_TRACE("EventLoggerController already set!");
    return;
  }
  mEventLoggerController = std::move(controller);
}

namespace {
// Has static lifetime, so the pointer given to SetInstance stays valid after the application
// object is gone.
cLinuxSystemReboot gLinuxReboot;
}  // namespace

cApplication::cApplication(const sUnitOptions& options, cUnitBoard* board)
    : mBoard(board), mStartupLinksMade(false) {
  const bool versionChanged = CheckFirmwareVersionCompatibility();
  // Announcements, find replies and datagram sockets leave from the unit's own address.
  if (!options.listenAddress.isNull() && nNetworkConfinement::IsLoopbackOnly())
    nNetworkConfinement::SetLoopbackListenAddress(options.listenAddress);

  // Platform layers of the board (the simulated one never reboots the machine or runs
  // the NTP daemon); a unit without a board reboots for real.
  cSystemReboot::SetInstance(mBoard ? mBoard->GetSystemReboot() : &gLinuxReboot);
  cJTIdentification::SetBoardMACAddress(mBoard ? mBoard->GetEthernetMACAddress() : QString());
  QString ntpProgram;
  QStringList ntpArguments;
  // The command from the options is tried first. If it is empty or SetCommandLine refuses it, the
  // board's own command is used, provided it has one. Without a board neither is set.
  if (mBoard && (options.ntpCommand.isEmpty() || !cNTPClient::SetCommandLine(options.ntpCommand)) &&
      mBoard->GetNTPCommand(ntpProgram, ntpArguments))
    cNTPClient::SetCommand(ntpProgram, ntpArguments);

  if (options.defaultAdminPasswordGiven) cUserProfileManager::SetDefaultAdminPassword(options.defaultAdminPassword);
  cTCPMidiServer::SetPort(options.midiPort);

  mSyscallThread.reset(new cSyscallThread());
  {
    cSyscallLocker lock;
    mEventLogServer.reset(new cEventLogServer("Event Log Server"));
  }

  cNetworkConnection* table = cNetworkConnection::Instance();
  // A direct connection runs the slot in the thread that emits the signal, so code added to these
  // slots must not assume the application's thread.
  connect(table, &cNetworkConnection::LostComms, this, &cApplication::LostComms, Qt::DirectConnection);
  connect(table, &cNetworkConnection::ConnectionDisconnected, this, &cApplication::ConnectionDisconnected,
          Qt::DirectConnection);

  mUnitFinder.reset(new cMultiUnitFinder(this));
  // Set before the searches start. The destructor clears it before the finder is deleted, so it
  // does not dangle.
  gMultiUnitFinder = mUnitFinder.get();
  // Each unit found is noted on the console.
  connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, this, [](const sUnit& unit) {
    DEBUG_TRACE("Unit found: \"%s\" (%s)", unit.unitName.toLocal8Bit().constData(),
                unit.findString.toLocal8Bit().constData());
  });
  for (const sFindStringRow& row : UNIT_FIND_STRINGS) gMultiUnitFinder->StartFindingUnits(row.findString, row.sendRequests);

  {
    cSyscallLocker lock;
    // The board is open before the unit object gets it, and the destructor closes it only after
    // that object is gone.
    if (mBoard) mBoard->Open();
    mUnitObject.reset(new tUnitObject(this, versionChanged, ZMX_REAL_HW, mBoard, options.boardId));
    mUnitObject->Initialise(nullptr);
  }

  mVIDurTCPServer.reset(options.listenAddress.isNull()
                            ? new cVIDurTCPServer(this, options.vidurPort)
                            : new cVIDurTCPServer(this, options.vidurPort, options.listenAddress));
  // With port 0 the system picks the port, so the number printed is the one really bound, not the
  // one asked for. The flush matters when stdout is a pipe: the line would otherwise sit in the
  // buffer while its reader waits.
  if (options.portGiven) {
    if (mVIDurTCPServer->isListening()) {
      printf("[UNIT PORT] %u\n", unsigned(mVIDurTCPServer->serverPort()));
    } else {
      printf("[UNIT PORT FAILED] %s\n", mVIDurTCPServer->errorString().toLocal8Bit().constData());
    }
    fflush(stdout);
  }

  // Made last, as TickEvent works on the unit object. StartActionTicks starts the timer.
  mActionTickDriver.reset(new cActionTickDriver(this));
  mActionTickDriver->SetTimingSink(cTimingDiagnostics::TickTimingSink());
}

// Shut-down in this order: ticks, event log server, listener, the unit's threads, the unit
// object and the board, the finder, the syscall thread, the event logger.
cApplication::~cApplication() {
  // Ticks stop first, so that TickEvent cannot run on a unit object that is being taken down.
  mActionTickDriver.reset();
  mEventLogServer.reset();
  mVIDurTCPServer.reset();
  if (mUnitObject) {
    // These threads end before the lock below is taken, so one that waits for the lock can still
    // run to its end.
    mUnitObject->DestroyTCPMIDIServerThread();
    mUnitObject->DestroyEmailNotificationManagerThread();
  }
  {
    cSyscallLocker lock;
    mUnitObject.reset();
    if (mBoard) mBoard->Close();
  }
  gMultiUnitFinder = nullptr;
  mUnitFinder.reset();
  DeleteSyscallThread();
  UninitialiseSyscall();
  mEventLoggerController.reset();
}

void cApplication::TickEvent() {
  if (mUnitObject) mUnitObject->TickEvent();
  // The start-up asks for all of its links before the first tick: the first time the
  // builder has none left, the unit says so.
  if (!mStartupLinksMade && gSystemBuilder && !gSystemBuilder->IsBusy() && gSystemBuilder->GetQueuedCount() == 0) {
    // Set once and not cleared, so links made later do not print the line again.
    mStartupLinksMade = true;
    printf("Start-up links made\n");
    fflush(stdout);
  }
}

void cApplication::LostComms(UWORD, std::string) {}

void cApplication::ConnectionDisconnected(UWORD, std::string, bool, QAbstractSocket::SocketError) {}

bool cApplication::CheckFirmwareVersionCompatibility() {
  // The starting values describe an unknown history. If the file cannot be opened or its text
  // cannot be parsed, they stand, and the stored data is cleared as for a downgrade.
  bool changed = true;
  bool downgrade = true;
  bool rewrite = true;
  bool canRewrite = false;

  const QString historyPath = cFileLocations::FirmwareHistoryFilePath();
  QDir().mkpath(QFileInfo(historyPath).absolutePath());
  QFile history(historyPath);
  // ReadWrite creates a missing file. On a first start the text is therefore empty, fails to parse
  // and leaves the starting values in place.
  if (!history.open(QIODevice::ReadWrite | QIODevice::Text)) {
    ERR_TRACE("Couldn't open firmware history: %s", history.errorString().toLocal8Bit().constData());
  } else {
    canRewrite = true;
    QByteArray previousBytes = history.readAll();
    history.close();
    // Only the text before the first zero byte counts as the version.
    const int nul = previousBytes.indexOf('\0');
    if (nul >= 0) previousBytes.truncate(nul);
    const QString previousText = QString::fromLatin1(previousBytes);
    const QString currentText = QStringLiteral(ZMX_VERSION_TEXT);
    bool ok = false;
    const sVersionTriple previous = parseVersionString(previousText, ok);
    if (!ok) {
      ERR_TRACE("Could not parse previous version string: %s", previousBytes.constData());
    } else {
      const sVersionTriple current = parseVersionString(currentText, ok);
      if (!ok) {
        ERR_TRACE("Could not parse current version string: %s", ZMX_VERSION_TEXT);
      } else {
        // Compares the whole text and not just the three digits: going from "V1.23" to "V1.23b"
        // rewrites the history but clears nothing.
        rewrite = previousText != currentText;
        // The first part that differs decides. From V1.98 to V2.05 the major number rises, so this
        // is a change but no downgrade, although the minor number falls from 9 to 0.
        if (current.major != previous.major) {
          changed = true;
          downgrade = current.major < previous.major;
        } else if (current.minor != previous.minor) {
          changed = true;
          downgrade = current.minor < previous.minor;
        } else {
          changed = current.third != previous.third;
          // A third part that is not a digit is -1. From V1.23 to "V1.2b" is thus a change, but
          // does not count as a downgrade.
          downgrade = current.third != -1 && current.third < previous.third;
        }
      }
    }
  }

  const bool resetFlag = QFile::exists(cFileLocations::FirmwareUpdateResetConfigFlagFile());
  // Removed as soon as it is read, so one flag causes one reset and not another at each start.
  QFile::remove(cFileLocations::FirmwareUpdateResetConfigFlagFile());

  // An upgrade keeps the scenes and settings; only a downgrade, an unknown history or the flag
  // removes them. The non-volatile file below goes with any change of version.
  if (downgrade || resetFlag) {
    RecursivelyRemoveDirectory(cFileLocations::ScenesDirectory());
    QFile::remove(cFileLocations::FirmwareUpdateMixerConfigFile());
    QFile::remove(cFileLocations::FirmwareUpdateSettingsSceneFile());
    QFile::remove(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile());
  }
  if (changed || resetFlag) QFile::remove(cFileLocations::NonVolatileFilePath());

  // Written after the removals: if power fails between them, the old text is still there and the
  // next start sees the version change again.
  if (canRewrite && rewrite) {
    // Replaced whole, so a power cut leaves the old text or the new one.
    cAtomicFile file(historyPath);
    if (!file.Open() || !file.Write(QByteArray(ZMX_VERSION_TEXT)) || !file.Commit())
      ERR_TRACE("Couldn't open firmware history: %s", file.ErrorString().toLocal8Bit().constData());
  }
  return changed;
}
