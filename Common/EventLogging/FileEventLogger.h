#pragma once
// The logger the program creates: writes each event as a line of the log file once a
// second, rotates the file above 25000 bytes into ".1" (newest) to ".10", reloads the
// newest events at start, and copies, archives and deletes the logs on request.
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <atomic>

#include "EventLogger.h"

class QTimerEvent;

class cFileEventLogger : public cBaseEventLogger {
  Q_OBJECT
public:
  static constexpr qint64 MAX_LOG_FILE_SIZE = 25000;
  static constexpr short MAX_ROTATION_DEPTH = 10;

  cFileEventLogger(QDir logDirectory, QString logFileName, QDir exportDirectory);
  ~cFileEventLogger() override;

  void InitOnThread() override;

  // Logger thread only.
  bool Rotate();
  QString RotateFile(short depth, short maxDepth);
  void ReadLogFiles();
  void Flush();
  void ReopenMainLogFile();
  QFileInfoList ListLogFiles() const;
  void CleanUpDumpFiles();

  // Any thread: has the logger thread give up the file and waits until it has.
  void PublicReleaseFiles();

  QString LogFilePath() const { return mLogFileInfo.absoluteFilePath(); }

signals:
  void RequestingReleaseFiles();

public slots:
  void ReleaseFile();
  void PermanentlyRemoveAllLogsSlot() override;
  void CopyEventLogsSlot() override;
  void ArchiveEventLogsSlot(QString EventLogArchiveFilePath) override;

protected:
  void timerEvent(QTimerEvent* event) override;
  void InsertEventToList(const sTraceEvent& event) override;

private:
  bool OpenMainLogFileForWriting(const char* failureFormat);
  // Suffix number of a log file name: 0 for the current file, N for ".N", -1 otherwise.
  int SuffixNumber(const QString& fileName) const;

  QDir mLogDirectory;
  QString mLogFileName;
  QDir mExportDirectory;
  QFileInfo mLogFileInfo;
  std::unique_ptr<QFile> mLogFile;
  int mWrittenCount;
  std::atomic<bool> mReleased;
  bool mReading;
};

// Copies source into destination, recursively, keeping access and modification times.
bool CopyDirectory(QString source, QString destination, QString& error);
