// The traces' hook into the event log: each kind reaches its report, and a diagnostic
// reaches the console only while no logger exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLogger.h"
#include "Trace.h"
#include "TraceCapture.h"

namespace {

// Stores each report as a prefix plus its text in one list, so a single comparison shows which
// report a trace reached and in what order.
class cRecordingLogger : public cEventLogger {
public:
  // Registers itself for its own lifetime. The destructor sets the instance back to null, so the
  // end of a scope is what brings about the state without a logger.
  cRecordingLogger() { cEventLogger::SetInstance(this); }
  ~cRecordingLogger() override { cEventLogger::SetInstance(nullptr); }

  void EventLoggerReportEvent(const char* text) override { mEvents.push_back("event: " + std::string(text)); }
  void EventLoggerReportNotification(const char* text) override {
    mEvents.push_back("notification: " + std::string(text));
  }
  void EventLoggerReportErrorEvent(const char* text) override { mEvents.push_back("error: " + std::string(text)); }
  void EventLoggerReportExplicitErrorEvent(const char* text) override {
    mEvents.push_back("explicit: " + std::string(text));
  }
  void EventLoggerReportHistory(const char* text) override { mEvents.push_back("history: " + std::string(text)); }
  bool HaveErrorsOccurred() override { return false; }
  void PermanentlyRemoveAllLogs() override {}
  void CopyEventLogs() override {}
  void ArchiveEventLogs(const char*) override {}

  std::vector<std::string> mEvents;
};

TEST(TraceRouting, EachKindReachesItsReportAndDiagnosticsNeedALogger) {
  cEventLogger::InstallTraceHook();
  cTraceCapture capture;
  // Filled from the logger before its scope ends, since mEvents is destroyed with it.
  std::vector<std::string> events;
  {
    cRecordingLogger logger;
    DebugErrTrace("e.cpp", 1, "f", "error %d", 1);
    DebugNotifTrace("n.cpp", 2, "f", "note %d", 2);
    DebugHistoryTrace("h.cpp", 3, "f", "history %d", 3);
    DebugDiagnosticTrace("d.cpp", 4, "f", "diag %d", 4);
    // Has no counterpart in the expected list: a plain debug trace reaches none of the reports.
    DebugTrace("t.cpp", 5, "f", "debug %d", 5);
    events = logger.mEvents;
  }
  EXPECT_EQ(events, (std::vector<std::string>{
                        "error: ERROR: error 1\t(file:///e.cpp:1:)",
                        "notification: note 2",
                        "history: history 3",
                        "event: diag 4",
                    }));
  EXPECT_FALSE(capture.Contains("diag 4"));

  DebugDiagnosticTrace("d.cpp", 6, "f", "diag %d", 6);
  EXPECT_TRUE(capture.Contains("diag 6"));
}

}  // namespace
