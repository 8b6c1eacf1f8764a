#pragma once
// Program-wide event log interface. The logger itself registers with SetInstance.
class cEventLogger {
public:
  virtual void EventLoggerReportEvent(const char* text) = 0;
  virtual void EventLoggerReportNotification(const char* text) = 0;
  virtual void EventLoggerReportErrorEvent(const char* text) = 0;
  virtual void EventLoggerReportExplicitErrorEvent(const char* text) = 0;
  virtual void EventLoggerReportHistory(const char* text) = 0;
  virtual bool HaveErrorsOccurred() = 0;
  virtual void PermanentlyRemoveAllLogs() = 0;
  virtual void CopyEventLogs() = 0;
  virtual void ArchiveEventLogs(const char* archiveFilePath) = 0;
  virtual ~cEventLogger() = default;

  // The logger, or nullptr before it exists and after it is gone. Quiet: every trace
  // asks, and a trace without a logger is printed only.
  static cEventLogger* Instance();
  static void SetInstance(cEventLogger* logger);
  // Writes the debug line "Event Logger has not been created yet!" to standard output,
  // once in the life of the process. Called where a missing logger is a mistake.
  static void ReportMissingLogger();
};
