/*
 * Ties the event log to the program's trace hook, clock and file locations, and builds the unit's
 * file logger from those locations.
 */
#include "EventLogSetup.h"

#include <QDir>

#include "EventLogServer.h"
#include "EventLogger.h"
#include "FileEventLogger.h"
#include "FileLocations.h"
#include "SystemClock.h"

void ConnectEventLogToProgram() {
  cEventLogger::InstallTraceHook();
  // Passed as a function, so the time is read at each call, not once at start-up.
  cBaseEventLogger::SetProgramClock([] { return cSystemClock::Instance()->NowLocal(); });
  cEventLogServer::SetProgramArchiveTempFilePath(&cFileLocations::EventLogsTarTempFilePath);
}

std::unique_ptr<cBaseEventLogger> CreateUnitEventLogger() {
  return std::make_unique<cFileEventLogger>(QDir(cFileLocations::EventLogDirectory()),
                                            cFileLocations::UnitEventLogFileName(),
                                            QDir(cFileLocations::EventExportDirectory()));
}
