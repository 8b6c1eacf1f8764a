#pragma once
// Shared pieces of the event log tests: waiting with the main event loop running, and
// a program-wide file logger over temporary folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "EventLogger.h"
#include "FileEventLogger.h"

// Waits for a condition with a generous limit, serving the main thread's events.
template <typename F>
bool WaitUntil(F condition, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file logger on its own thread over <root>/EventLogs and <root>/ExportedEventLogs,
// installed as the program's logger while it lives.
class cLoggerHarness {
public:
  static const char* FileName() { return "UnitEventLog.log"; }

  explicit cLoggerHarness(const QString& root) : mRoot(root) {}
  ~cLoggerHarness() { Stop(); }

  QString LogDirectory() const { return mRoot + "/EventLogs"; }
  QString ExportDirectory() const { return mRoot + "/ExportedEventLogs"; }
  QString LogPath(int suffix = 0) const {
    QString path = LogDirectory() + "/" + FileName();
    return suffix == 0 ? path : path + "." + QString::number(suffix);
  }

  void Start() {
    auto logger = std::make_unique<cFileEventLogger>(QDir(LogDirectory()), FileName(), QDir(ExportDirectory()));
    mLogger = logger.get();
    mController = cEventLoggerController::InitEventLogger(std::move(logger));
  }
  void Stop() {
    mController.reset();
    mLogger = nullptr;
  }

  // Runs work on the logger thread and waits for it.
  void OnLoggerThread(const std::function<void(cFileEventLogger&)>& work) {
    cFileEventLogger* logger = mLogger;
    QMetaObject::invokeMethod(logger, [logger, &work] { work(*logger); }, Qt::BlockingQueuedConnection);
  }
  QList<sTraceEvent> Events() {
    QList<sTraceEvent> events;
    OnLoggerThread([&](cFileEventLogger& logger) { events = logger.GetEventList(); });
    return events;
  }
  int EventCount() { return Events().size(); }
  bool WaitForEventCount(int count) {
    return WaitUntil([&] { return EventCount() >= count; });
  }
  void Flush() {
    OnLoggerThread([](cFileEventLogger& logger) { logger.Flush(); });
  }

  cFileEventLogger* Logger() const { return mLogger; }

private:
  QString mRoot;
  cFileEventLogger* mLogger = nullptr;
  std::unique_ptr<cEventLoggerController> mController;
};

// Entry names as the system's tar lists them (tar -tzf / -tf).
inline QStringList TarList(const QString& archive, const char* options = "-tzf") {
  QProcess tar;
  tar.start("tar", QStringList() << options << archive);
  if (!tar.waitForFinished(60000) || tar.exitCode() != 0) return QStringList() << "tar failed";
  QStringList names = QString::fromLocal8Bit(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  names.sort();
  return names;
}
