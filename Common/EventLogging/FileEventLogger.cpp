/*
 * Keeps an event list in memory and appends it to a size-limited set of text log files.
 * mWrittenCount ties the two together: list entries below it are on disk, those from it upward
 * wait for Flush, which the timer calls while mDirty is set. InitOnThread has to run first, since
 * it creates mLogFile and reloads the newest events. An export takes two steps in order: the copy
 * slot fills the export folder, then the archive slot packs that folder and removes it.
 */
#include "FileEventLogger.h"

#include <QMutexLocker>
#include <QTextStream>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "ArchiveManager.h"
#include "DirectoryRemoval.h"
#include "TestDottedIPAddress.h"
#include "Trace.h"

cFileEventLogger::cFileEventLogger(QDir logDirectory, QString logFileName, QDir exportDirectory)
    : mLogDirectory(logDirectory),
      mLogFileName(logFileName),
      mExportDirectory(exportDirectory),
      mLogFileInfo(logDirectory, logFileName),
      mWrittenCount(0),
      mReleased(false),
      mReading(false) {}

cFileEventLogger::~cFileEventLogger() {
  // Without InitOnThread there is no QFile, and ReleaseFile would use a null pointer.
  if (mLogFile) ReleaseFile();
}

void cFileEventLogger::InitOnThread() {
  mLogFile.reset(new QFile(mLogFileInfo.absoluteFilePath()));
  cBaseEventLogger::InitOnThread();
  if (!mLogDirectory.exists()) mLogDirectory.mkpath(mLogDirectory.absolutePath());
  // Rotation comes before reading: an oversized log is moved to ".1", where ReadLogFiles still
  // finds it before it opens a fresh main file.
  Rotate();
  ReadLogFiles();
  connect(this, &cFileEventLogger::RequestingReleaseFiles, this, &cFileEventLogger::ReleaseFile,
          Qt::QueuedConnection);
  // The flag changes under the mutex, so a waiter that checks it under the same mutex cannot miss
  // the wake-up.
  QMutexLocker locker(&mInitMutex);
  mInitComplete = true;
  mInitCondition.wakeAll();
}

// A log of exactly 25000 bytes stays; one of 25001 is moved to ".1". After true the file is
// closed, so the caller has to open it again before more can be written.
bool cFileEventLogger::Rotate() {
  if (!mLogFile->isOpen()) mLogFile->open(QIODevice::ReadOnly);
  if (mLogFile->size() <= MAX_LOG_FILE_SIZE) return false;
  mLogFile->close();
  RotateFile(0, MAX_ROTATION_DEPTH);
  return true;
}

// Works from the oldest file back, because QFile::rename does not replace an existing file. With
// only the log and ".1" present, depth 2 finds nothing and returns ".2", ".1" moves there, then
// the log moves to ".1". At maxDepth the file is deleted to make room. The first unused number
// ends the chain.
QString cFileEventLogger::RotateFile(short depth, short maxDepth) {
  QString name = mLogFileInfo.absoluteFilePath();
  if (depth > 0) name += QLatin1Char('.') + QString::number(depth);
  if (QFile::exists(name)) {
    if (depth < maxDepth) {
      const QString next = RotateFile(short(depth + 1), maxDepth);
      if (!QFile::rename(name, next)) ERR_TRACE("Failed to move file while rotating event logs");
    } else {
      QFile::remove(name);
    }
  }
  return name;
}

bool cFileEventLogger::OpenMainLogFileForWriting(const char* failureFormat) {
  if (mLogFile->isOpen()) mLogFile->close();
  // Appending: two processes that share one log (copies of the PC program past the claimed
  // instances) each add their lines at the end instead of writing over the other's.
  if (!mLogFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text)) {
    ERR_TRACE(failureFormat, mLogFile->errorString().toLocal8Bit().constData(),
              mLogFile->fileName().toLocal8Bit().constData());
    return false;
  }
  // A crash during a write may have left a last line without its end: it goes, so that
  // the next line does not run on from it.
  const qint64 size = mLogFile->size();
  // Starting from a line end lets an empty file skip the repair. If the file holds no line end at
  // all, lastIndexOf gives -1 and the file is cut to 0 bytes.
  char last = '\n';
  if (size > 0 && mLogFile->seek(size - 1)) mLogFile->getChar(&last);
  if (last != '\n' && mLogFile->seek(0)) mLogFile->resize(mLogFile->readAll().lastIndexOf('\n') + 1);
  mLogFile->seek(mLogFile->size());
  return true;
}

void cFileEventLogger::ReopenMainLogFile() { OpenMainLogFileForWriting("Failed to open log file: %s\n%s"); }

// The wildcard also matches names that are not rotated logs: ReadLogFiles filters them out through
// SuffixNumber, while PermanentlyRemoveAllLogsSlot deletes them with the rest.
QFileInfoList cFileEventLogger::ListLogFiles() const {
  QDir directory(mLogDirectory.absolutePath());
  return directory.entryInfoList(QStringList(mLogFileName + QLatin1Char('*')),
                                 QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::Reversed);
}

int cFileEventLogger::SuffixNumber(const QString& fileName) const {
  if (fileName == mLogFileName) return 0;
  if (!fileName.startsWith(mLogFileName + QLatin1Char('.'))) return -1;
  bool ok = false;
  const int number = fileName.mid(mLogFileName.size() + 1).toInt(&ok);
  return ok && number > 0 ? number : -1;
}

void cFileEventLogger::ReadLogFiles() {
  if (mLogFile->isOpen()) mLogFile->close();
  const QFileInfoList files = ListLogFiles();
  // While this is set Flush returns at once, so events just read from disk are not written a
  // second time.
  mReading = true;
  mEventList.clear();

  // The two newest files by suffix number (".10" is older than ".2"), read oldest first.
  std::vector<std::pair<int, QFileInfo>> numbered;
  for (const QFileInfo& info : files) {
    const int number = SuffixNumber(info.fileName());
    if (number >= 0) numbered.emplace_back(number, info);
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const std::pair<int, QFileInfo>& a, const std::pair<int, QFileInfo>& b) { return a.first < b.first; });
  // Suffixes 0, 1, 2 and 10 are cut to 0 and 1, then reversed to 1, 0, so the newest file is read
  // last.
  if (numbered.size() > 2) numbered.resize(2);
  std::reverse(numbered.begin(), numbered.end());

  for (const auto& entry : numbered) {
    QFile file(entry.second.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      ERR_TRACE("Could not open file %s", file.fileName().toLocal8Bit().constData());
      continue;
    }
    QByteArray content = file.readAll();
    int dropped = 0;
    // A last line without its end is what a crash during a write leaves.
    if (!content.isEmpty() && !content.endsWith('\n')) {
      content.truncate(content.lastIndexOf('\n') + 1);
      ++dropped;
    }
    QTextStream in(content);
    while (!in.atEnd()) {
      sTraceEvent event;
      if (ParseEventLogLine(in.readLine(), event)) {
        InsertEventToList(event);
      } else {
        ++dropped;
      }
    }
    if (dropped > 0)
      ERR_TRACE("Skipped %d damaged lines of %s", dropped, file.fileName().toLocal8Bit().constData());
  }

  const int count = mEventList.size();
  // InsertEventToList may have lowered the count during the reload; the entries all came from
  // disk, so it is set to the full list size.
  mWrittenCount = count;
  if (mNextId > count) mNextId = count;
  // Three reloaded events get the ids -3, -2 and -1, oldest first.
  for (int i = 0; i < count; ++i) mEventList[i].mId = i - count;

  OpenMainLogFileForWriting("Failed to open log file: %s\n%s");
  mReading = false;
}

void cFileEventLogger::Flush() {
  if (mReading || mLogFile == nullptr || !mLogFile->isOpen()) return;
  bool rotated = false;
  std::unique_ptr<QTextStream> out(new QTextStream(mLogFile.get()));
  for (int w = mWrittenCount; w < mEventList.size(); ++w) {
    if (!mLogFile->isOpen()) break;
    *out << mEventList.at(w);
    // The size is checked at list indices divisible by 10, so a long backlog can spread over
    // several files. Starting at 7, the first check comes after entry 10 is streamed.
    if (w % 10 == 0 && Rotate()) {
      rotated = true;
      out.reset();
      if (mLogFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text)) {
        mLogFile->seek(mLogFile->size());
      } else {
        ERR_TRACE("Failed to open log file");
      }
      out.reset(new QTextStream(mLogFile.get()));
    }
    mWrittenCount = w + 1;
  }
  // The stream has a buffer of its own, which has to reach the QFile before the QFile is flushed.
  out.reset();
  mDirty = false;
  if (rotated) ReopenMainLogFile();
  if (mLogFile->isOpen()) mLogFile->flush();
}

void cFileEventLogger::timerEvent(QTimerEvent* event) {
  if (event->timerId() != mTimerId) {
    cBaseEventLogger::timerEvent(event);
    return;
  }
  if (!mDirty) return;
  Flush();
  // Catches growth that the checks at every tenth entry did not see. Without the reopening the
  // file would stay closed, and Flush does nothing on a closed file.
  if (Rotate()) ReopenMainLogFile();
}

void cFileEventLogger::InsertEventToList(const sTraceEvent& event) {
  if (CheckIfMaxReached()) {
    // A full list gives up its oldest entry for the new one. If nothing has been written yet,
    // Flush runs first so that this entry reaches the disk. Lowering the count keeps it on the
    // same event after the shift: 40 written entries become 39.
    if (mWrittenCount == 0 && !mReading) Flush();
    if (mWrittenCount > 0) --mWrittenCount;
  }
  cBaseEventLogger::InsertEventToList(event);
}

void cFileEventLogger::CopyEventLogsSlot() {
  if (mDirty) Flush();
  const QString destination = mExportDirectory.absolutePath();
  // An earlier export left behind would make every copy fail on its files.
  if (!RecursivelyRemoveDirectory(destination)) ERR_TRACE("Failed to remove export directory");
  QString error;
  if (!CopyDirectory(mLogDirectory.absolutePath(), destination, error))
    ERR_TRACE("%s", error.toLocal8Bit().constData());
  emit EventLogsCopied();
}

void cFileEventLogger::ArchiveEventLogsSlot(QString EventLogArchiveFilePath) {
  // A file left from an earlier archive must not pass for this one.
  if (QFile::exists(EventLogArchiveFilePath)) QFile::remove(EventLogArchiveFilePath);
  const QString exportDirectory = mExportDirectory.absolutePath();
  cArchiveManager::ArchiveDirectory(exportDirectory, EventLogArchiveFilePath, cArchiveManager::GZIP, nullptr, true);
  if (!RecursivelyRemoveDirectory(exportDirectory)) ERR_TRACE("Failed to remove export directory");
  emit EventLogsArchived(QFile::exists(EventLogArchiveFilePath));
}

void cFileEventLogger::PermanentlyRemoveAllLogsSlot() {
  mLogFile->close();
  for (const QFileInfo& info : ListLogFiles()) QFile::remove(info.absoluteFilePath());
  CleanUpDumpFiles();
  ClearEvents();
  // The new log file exists before anyone hears of the clearing.
  ReadLogFiles();
  emit EventLogsCleared();
}

void cFileEventLogger::CleanUpDumpFiles() {
  QDir directory(mLogDirectory.absolutePath());
  int removed = 0;
  for (const QFileInfo& info : directory.entryInfoList(QStringList(QStringLiteral("*.dmp")), QDir::Files | QDir::Hidden))
    if (QFile::remove(info.absoluteFilePath())) ++removed;
  if (removed > 0)
    DIAG_TRACE("Removed %d dump files from %s", removed, directory.absolutePath().toLocal8Bit().constData());
}

// The timer stops first so that no later tick opens the file again. mReleased is set last because
// PublicReleaseFiles returns as soon as it sees it, and by then the file must be closed. A second
// call, such as the destructor's, does nothing.
void cFileEventLogger::ReleaseFile() {
  if (mReleased.load()) return;
  if (mTimerId != 0) {
    killTimer(mTimerId);
    mTimerId = 0;
  }
  if (mDirty) {
    Flush();
    Rotate();
  }
  mLogFile->close();
  mReleased.store(true);
}

void cFileEventLogger::PublicReleaseFiles() {
  // On the logger's own thread a queued call could not run while this method waits for it. From
  // elsewhere the wait ends only once that thread's event loop has run ReleaseFile.
  if (QThread::currentThread() == thread()) {
    ReleaseFile();
    return;
  }
  emit RequestingReleaseFiles();
  while (!mReleased.load()) Wait(1);
}

// Creates a folder even when it has no files, and stops at the first error, leaving what was
// copied so far.
bool CopyDirectory(QString source, QString destination, QString& error) {
  const QDir sourceDirectory(source);
  const QDir::Filters hidden = QDir::Hidden | QDir::System;
  for (const QString& name : sourceDirectory.entryList(QDir::Dirs | QDir::NoDotAndDotDot | hidden)) {
    if (!CopyDirectory(sourceDirectory.filePath(name), QDir(destination).filePath(name), error)) return false;
  }
  if (!QDir().mkpath(destination)) {
    error = QStringLiteral("Failed to create directory '%1'").arg(destination);
    return false;
  }
  const QDir destinationDirectory(destination);
  for (const QString& name : sourceDirectory.entryList(QDir::Files | hidden)) {
    const QString from = sourceDirectory.filePath(name);
    const QString to = destinationDirectory.filePath(name);
    QFile file(from);
    if (!file.copy(to)) {
      error = QStringLiteral("Failed to copy file '%1' to '%2' %3").arg(from, to, file.errorString());
      return false;
    }
    struct stat status;
    if (stat(QFile::encodeName(from).constData(), &status) != 0) {
      error = QStringLiteral("Error getting stat for '%1'").arg(from);
      return false;
    }
    // utimensat expects the access time first, then the modification time.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0) != 0) {
      error = QStringLiteral("Unable to set mod date time on file '%1'").arg(to);
      return false;
    }
  }
  return true;
}
