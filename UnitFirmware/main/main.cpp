// Entry of both unit programs; ZMX_UNIT_BRINDEL selects the 32/16-channel program.
#include <cstdio>
#include <cstdlib>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QDir>
#include <QFileInfo>

#ifdef ZMX_UNIT_BRINDEL
#include <QApplication>
typedef QApplication tQtApplication;
#else
#include <QCoreApplication>
typedef QCoreApplication tQtApplication;
#endif

#include "Application.h"
#include "Board/HardwareDevice.h"
#include "EventLogSetup.h"
#include "EventLogger.h"
#include "FileLocations.h"
#include "NetworkConfinement.h"
#include "NetworkConnection.h"
#include "Profiling.h"
#include "ShellCommand.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedBoardProfile.h"
#include "Simulation/SimulatedPlaybackManager.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Simulation/SimulatedVoskerBoard.h"
#include "Syscall.h"
#include "SystemClock.h"
#include "SystemReboot.h"
#include "Trace.h"
#include "UnixSignals.h"
#ifdef ZMX_UNIT_BRINDEL
#include "BrindelAndQuendle/ZynqPSGPIODriver.h"
#else
#include "Vosker/USBSPIMaster.h"
#include "Vosker/VoskerBoardDrivers.h"
#endif

namespace {
#ifdef ZMX_UNIT_BRINDEL
const bool BRINDEL_PROGRAM = true;
#else
const bool BRINDEL_PROGRAM = false;
#endif
}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // A few shared heaps instead of one per connection thread: what a burst of connections
  // freed is not pinned in many half-used heaps, and goes back to the system.
  mallopt(M_ARENA_MAX, 4);
#endif
  sUnitOptions options;
  QString error;
  if (!ParseUnitOptions(argc, argv, BRINDEL_PROGRAM, options, error)) {
    fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 2;
  }

  // On a simulated board the shell finds the board's own programs first.
  if (options.simulatedBoard)
    PrependShellSearchPath(QDir(options.dataRoot.isEmpty() ? QStringLiteral(".") : options.dataRoot)
                               .absoluteFilePath(QStringLiteral("sim/bin")));
  if (!StartRunShellCommandChildProcess()) return 1;
  if (cUnixSignalManager::SetUpUnixHandler() != 0) return 1;

  // Paths, the board and its clock are fixed before anything reads them. The simulated
  // board is the only one so far; without it the programs run without a board.
  cFileLocations::SetUnitFamily(BRINDEL_PROGRAM ? UNIT_FAMILY_BRINDEL : UNIT_FAMILY_VOSKER);
  if (!options.dataRoot.isEmpty()) cFileLocations::SetDataRoot(options.dataRoot);
  std::unique_ptr<cSimulatedBoard> board;
  if (options.simulatedBoard) {
    // A board number of no known unit: the family's own board, answering that number.
    const eZMXUnitType familyType = BRINDEL_PROGRAM ? ZMX_32_BRINDEL : ZMX_64_VOSKER;
    board.reset(
        new cSimulatedBoard(options.simulatedUnitType == ZMX_REAL_HW ? familyType : options.simulatedUnitType));
    board->SetHardwareFailure(options.simulatedHardwareFailure);
    board->GetGPIODriver()->SetOutputFile(cFileLocations::SimulationDirectory() + QStringLiteral("gpo"));
    cSystemClock::SetInstance(board->GetSystemClock());
    // The board's devices exist before anything opens one.
    if (!board->OpenDeviceModel(
            sSimulatedBoardProfile::Read(cFileLocations::SimulationDirectory(), board->GetUnitType(), options.boardId),
            BRINDEL_PROGRAM))
      ERR_TRACE("Simulated board: the device model could not be built");
#ifdef ZMX_UNIT_BRINDEL
    // The processor GPIO bits are the outputs, by the unit's own line table.
    if (cSimulatedBrindelBoard* model = board->GetBrindelModel()) model->SetGPIOLines(&cZynqPSGPIODriver::LineOfBit);
#else
    // The board controller's port pins are the outputs, by the unit's own pin table.
    if (cSimulatedVoskerBoard* controller = board->GetVoskerModel())
      controller->SetPinIdentifiers(
          [](UBYTE pin, ULONG& ident) {
            eHWGPIOIdents found;
            if (!cUSBHWGPIODriver::GetIdentFromGPIO(pin, found)) return false;
            ident = ULONG(found);
            return true;
          },
          cFileLocations::SimulationDirectory() + QStringLiteral("gpo"));
    if (cSimulatedVoskerBoard* controller = board->GetVoskerModel())
      controller->SetRawMeterMap(&cMeteringDriver::HardwareMeterOf);
    // The player and probe the shell finds first: the fake beside this program.
    nSimulatedPlayback::InstallPlayerPrograms(
        cFileLocations::SimulationDirectory() + QStringLiteral("bin"),
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
            QStringLiteral("/zmx_sim_player"));
#endif
  }
  if (!options.listenAddress.isNull() && !nNetworkConfinement::SetLoopbackListenAddress(options.listenAddress)) {
    cSystemClock::SetInstance(nullptr);
    return 2;
  }
#ifdef ZMX_UNIT_BRINDEL
  if (options.simulatedBoard && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif

  tQtApplication application(argc, argv);
  RegisterMetaTypes();
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  cNetworkConnection::Instance()->InitialiseLostComms();
  ConnectEventLogToProgram();
  std::unique_ptr<cEventLoggerController> loggerController = cEventLoggerController::InitEventLogger(CreateUnitEventLogger());

  std::unique_ptr<cApplication> unitApplication(new cApplication(options, board.get()));
  unitApplication->SetEventLoggerController(std::move(loggerController));
  unitApplication->StartSyscall();
  unitApplication->StartActionTicks();
  SyscallSetStartTicks(true);

  printf("Real device opens: %u\n", nHardwareDevice::RealOpenCount());
  printf("Booted in:  %lld ms\n", static_cast<long long>(cTimingDiagnostics::GetTimeFromStartTime()));
  fflush(stdout);
  DIAG_TRACE("System Started - %s", ZMX_VERSION_TEXT);

  const int result = application.exec();

  SyscallSetStartTicks(false);
  unitApplication->QuitSyscallAndWait();
  cNetworkConnection::Instance()->UninitialiseLostComms();
  cNetworkConnection::DeleteInstance();
  unitApplication.reset();
  if (board) board->CloseDeviceModel();
  printf("cApplication destroyed\n");
  fflush(stdout);
  cSystemReboot::SetInstance(nullptr);
  cSystemClock::SetInstance(nullptr);
  return result;
}
