// Entry of both unit programs; ZMX_UNIT_BRINDEL selects the 32/16-channel program.
#include <cstdio>
#include <cstdlib>

#ifdef ZMX_UNIT_BRINDEL
#include <QApplication>
typedef QApplication tQtApplication;
#else
#include <QCoreApplication>
typedef QCoreApplication tQtApplication;
#endif

#include "Application.h"
#include "EventLogSetup.h"
#include "EventLogger.h"
#include "FileLocations.h"
#include "NetworkConfinement.h"
#include "NetworkConnection.h"
#include "Profiling.h"
#include "ShellCommand.h"
#include "Syscall.h"
#include "SystemClock.h"
#include "Trace.h"
#include "UnixSignals.h"

namespace {
#ifdef ZMX_UNIT_BRINDEL
const bool BRINDEL_PROGRAM = true;
#else
const bool BRINDEL_PROGRAM = false;
#endif
}  // namespace

int main(int argc, char** argv) {
  sUnitOptions options;
  QString error;
  if (!ParseUnitOptions(argc, argv, BRINDEL_PROGRAM, options, error)) {
    fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 2;
  }

  if (!StartRunShellCommandChildProcess()) return 1;
  if (cUnixSignalManager::SetUpUnixHandler() != 0) return 1;

  // Paths and clock are fixed before anything reads them.
  cFileLocations::SetUnitFamily(BRINDEL_PROGRAM ? UNIT_FAMILY_BRINDEL : UNIT_FAMILY_VOSKER);
  if (!options.dataRoot.isEmpty()) cFileLocations::SetDataRoot(options.dataRoot);
  if (options.simulatedBoard) cSystemClock::SetInstance(new cSimulatedSystemClock(cFileLocations::SimulationDirectory()));
  if (!options.listenAddress.isNull() && !nNetworkConfinement::SetLoopbackListenAddress(options.listenAddress))
    return 2;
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
  cEventLoggerController* loggerController = cEventLoggerController::InitEventLogger(CreateUnitEventLogger());

  cApplication* unitApplication = new cApplication(options);
  unitApplication->SetEventLoggerController(loggerController);
  unitApplication->StartSyscall();
  unitApplication->StartActionTicks();
  SyscallSetStartTicks(true);

  printf("Booted in:  %lld ms\n", static_cast<long long>(cTimingDiagnostics::GetTimeFromStartTime()));
  fflush(stdout);
  DIAG_TRACE("System Started - %s", ZMX_VERSION_TEXT);

  const int result = application.exec();

  SyscallSetStartTicks(false);
  unitApplication->QuitSyscallAndWait();
  cNetworkConnection::Instance()->UninitialiseLostComms();
  cNetworkConnection::DeleteInstance();
  delete unitApplication;
  printf("cApplication destroyed\n");
  fflush(stdout);
  return result;
}
