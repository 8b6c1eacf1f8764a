#pragma once
// The PC program's own log file: each running interface process claims an instance
// number and writes its own file; an offline-unit process writes the unit's log name
// in its offline folder.
#include <QString>
#include <memory>

class cBaseEventLogger;

// Set once by the start-up when "--offline" names an existing folder.
void SetOfflineProcess(bool offline);
bool IsOfflineProcess();

// Claims the first free instance number 1 to 9 and returns its suffix: empty for 1,
// ".instance<n>" otherwise, ".instance10" unclaimed when all nine are held.
QString LogInstanceSuffix();

// The folder, file name and export folder of the log, as the logger is made from them.
QString StrovelLogDirectory();
QString StrovelLogFileName();  // claims the instance in an interface process

// The event logger of this process, for cEventLoggerController::InitEventLogger.
std::unique_ptr<cBaseEventLogger> CreateStrovelEventLogger();
