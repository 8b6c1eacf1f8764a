#pragma once
// Start-up wiring of the event log to this program's services.
#include <memory>

class cBaseEventLogger;

// Traces report to the program's logger, which stamps events with the program clock;
// event log servers make their archives at the file locations' temporary path. Called
// once at start-up, before the logger starts.
void ConnectEventLogToProgram();
// The unit's file logger over the file locations' event log folders.
std::unique_ptr<cBaseEventLogger> CreateUnitEventLogger();
