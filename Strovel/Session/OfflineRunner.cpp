/*
 * Runs a session's offline unit, either as an object in this process or as a child process working
 * on a folder of the open project. StartChild takes the folder's lock, starts the program and
 * leaves the rest to CheckChild, a poll that re-arms itself until the child prints its port,
 * reports a failure, exits or runs out of polls. The outcome goes out as childReady or
 * childFailed. mProcess being null tells a late poll that there is nothing left to watch, and
 * StopChild ends the child before it gives up the lock.
 */
#include "OfflineRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "FileLocations.h"
#include "OfflineChildOutput.h"
#include "OfflineUnit.h"
#include "PathSafety.h"
#include "Projects.h"
#include "Strovel.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitFinder.h"
#include "UnitManager.h"

namespace {

const char* const OFFLINE_FOLDER = "Offline";
const int START_WAIT_MS = 5000;
const int STOP_WAIT_MS = 3000;
const int START_POLLS = 100;
const int POLL_MS = 50;
const UWORD UNIT_PORT = 51321;

QString ChildTypeText(int unitType) {
  switch (unitType) {
    case ZMX_64_VOSKER: return QStringLiteral("ZMX_64");
    case ZMX_32_BRINDEL: return QStringLiteral("ZMX_32");
    case ZMX_16_QUENDLE: return QStringLiteral("ZMX_16");
    default: return QString();
  }
}

QString gOfflineProgram;
int gOfflineStartPolls = START_POLLS;

}  // namespace

cOfflineRunner::cOfflineRunner(cUnitManager* session) : cQObjectCppOwned(session), mSession(session) {}

cOfflineRunner::~cOfflineRunner() { StopAll(); }

void cOfflineRunner::SetProgram(const QString& program) { gOfflineProgram = program; }

void cOfflineRunner::SetStartPolls(int polls) { gOfflineStartPolls = polls > 0 ? polls : START_POLLS; }

void cOfflineRunner::StopAll() {
  StopChild();
  mInAppUnit.reset();
}

// --- In this process

void cOfflineRunner::RunInApp() {
  if (mInAppUnit) return;
  const int unitType = mSession->unitType();
  const eZMXUnitType type = eZMXUnitType(unitType);
  cFileLocations::SetUnitType(type);
  cOfflineUnit::CopyPackagedNTPConfiguration();
  DIAG_TRACE("Running Offline... %d", unitType);
  // A unit name holds at most 15 characters.
  const QByteArray name = QByteArray("Offline ").append(cOfflineUnit::TypeName(unitType)).left(15);
  // Held until the function returns, so the unit is built under the lock.
  cSyscallLocker lock;
  mInAppUnit.reset(new cOfflineUnit(type, name, this, UNIT_PORT));
}

// --- In a child process

QString cOfflineRunner::DataFolder() const {
  const cProjects* projects = mSession->Owner() ? mSession->Owner()->projects() : nullptr;
  if (projects == nullptr || !projects->inProjectMode() || projects->projectName().isEmpty() ||
      projects->projectLocation().isEmpty())
    return QString();
  return projects->projectLocation() + QLatin1Char('/') + projects->projectName() + QLatin1Char('/') +
         QLatin1String(OFFLINE_FOLDER) + QLatin1Char('/') + QString::number(mSession->uniqueId());
}

// "/p/Demo 1/Offline/7" becomes "_p_Demo_1_Offline_7". Letters and digits beyond ASCII, such as
// "é", are kept.
QString cOfflineRunner::LockKey(const QString& folder) {
  QString key = folder;
  for (QChar& c : key) {
    const bool asciiLetterOrDigit = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                    (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                    (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    const bool otherLetterOrNumber = c.unicode() >= 128 && c.isLetterOrNumber();
    if (!asciiLetterOrDigit && !otherLetterOrNumber) c = QLatin1Char('_');
  }
  return key;
}

bool cOfflineRunner::HasData() const {
  const QString folder = DataFolder();
  return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void cOfflineRunner::DeleteData() {
  // Only a unit folder inside the open project's "Offline" folder is ever removed.
  const QString folder = DataFolder();
  if (folder.isEmpty()) return;
  // The parent of the unit folder, that is the "Offline" folder, serves as the root that the
  // removal must stay under.
  const QString root = QFileInfo(folder).absolutePath();
  if (!QFileInfo(root).isDir()) return;
  QString path;
  if (!nPathSafety::ResolveUnderRoot(root, QString::number(mSession->uniqueId()), nPathSafety::SINGLE_NAME,
                                     nPathSafety::REFUSE_LINKS, path)) {
    ERR_TRACE("Offline data %s not removed: not inside the project", path.toUtf8().constData());
    return;
  }
  if (QFileInfo(path).isDir() && !QDir(path).removeRecursively())
    ERR_TRACE("Could not remove offline data %s", path.toUtf8().constData());
}

void cOfflineRunner::StartChild() {
  const QString folder = DataFolder();
  if (folder.isEmpty() || mProcess) return;
  // Taken before the session is marked busy, so a folder in use elsewhere leaves the session as it
  // was. mLock keeps the lock until StopChild detaches it.
  if (!cOfflineUnit::TryHoldLock(mLock, LockKey(folder))) {
    emit childFailed(QStringLiteral("Offline unit for '%1' already in use").arg(mSession->unitName()));
    return;
  }
  mSession->SetBusy(true);
  QDir().mkpath(folder);

  mPortKnown = false;
  mProcess = new QProcess(this);
  // Its traces are read until the port is known and dropped after that.
  mProcess->setStandardErrorFile(QProcess::nullDevice());
  connect(mProcess, &QProcess::readyReadStandardOutput, this, &cOfflineRunner::ReadOutput);
  // The arguments go as a list, so spaces in the folder or the unit name need no quoting.
  mProcess->start(gOfflineProgram.isEmpty() ? QCoreApplication::applicationFilePath() : gOfflineProgram,
                  {QStringLiteral("--offline"), folder, QStringLiteral("--unittype"),
                   ChildTypeText(mSession->unitType()), QStringLiteral("--unitname"), mSession->unitName()},
                  QIODevice::ReadWrite);
  // Blocks for up to 5 seconds. The result is not looked at here: a program that did not start is
  // found as NotRunning by the first CheckChild.
  mProcess->waitForStarted(START_WAIT_MS);
  mPollsLeft = gOfflineStartPolls;
  QTimer::singleShot(POLL_MS, this, &cOfflineRunner::CheckChild);
}

// Until the port is known the output is left in the buffer for CheckChild to parse; afterwards it
// is read and thrown away, so it does not pile up.
void cOfflineRunner::ReadOutput() {
  if (mProcess && mPortKnown) mProcess->readAllStandardOutput();
}

void cOfflineRunner::FailStart(const QString& message) {
  if (mProcess) {
    // Owned by this object: the same handling as StopChild, without the unit finder entry.
    QProcess* process = mProcess;
    mProcess = nullptr;
    // Waiting for the end below can still deliver signals of the process, which must not reach
    // this object any more.
    disconnect(process, nullptr, this, nullptr);
    process->kill();
    process->waitForFinished(STOP_WAIT_MS);
    process->deleteLater();
  }
  emit childFailed(message);
}

// Each call uses up one poll and arms the next. With 100 polls the child is looked at 100 times,
// from 50 ms to 5000 ms, and the call after that, at about 5050 ms, gives up.
void cOfflineRunner::CheckChild() {
  if (mProcess == nullptr || mPortKnown) return;
  if (mPollsLeft <= 0) {
    // A child that never reported must not keep its folder.
    StopChild();
    emit childFailed(QStringLiteral("Timed out waiting for offline unit"));
    return;
  }
  --mPollsLeft;
  if (mProcess->state() == QProcess::NotRunning) {
    FailStart(QStringLiteral("Unable to start offline unit"));
    return;
  }
  if (mProcess->state() == QProcess::Running) {
    // Takes whole lines only; a line still being written stays in the buffer until the next poll.
    while (mProcess->canReadLine()) {
      int port = 0;
      QString failure;
      switch (nOfflineChildOutput::Parse(QString::fromUtf8(mProcess->readLine()), port, failure)) {
        case nOfflineChildOutput::LINE_PORT:
          mPortKnown = true;
          // Drops what arrived together with the port line, as its ready signal may already have
          // passed while mPortKnown was false.
          ReadOutput();
          emit childReady(port);
          return;
        case nOfflineChildOutput::LINE_FAILED:
          FailStart(QStringLiteral("Error starting offline unit\n") + failure);
          return;
        case nOfflineChildOutput::LINE_OTHER:
          break;
      }
    }
  }
  QTimer::singleShot(POLL_MS, this, &cOfflineRunner::CheckChild);
}

// Emits nothing, and may be called when no child runs; the lock is then still given up.
void cOfflineRunner::StopChild() {
  if (mProcess) {
    QProcess* process = mProcess;
    mProcess = nullptr;
    disconnect(process, nullptr, this, nullptr);
    process->kill();
    // The child has up to 3 seconds to end before the lock is detached below, so that another
    // runner does not take a folder still in use.
    process->waitForFinished(STOP_WAIT_MS);
    process->deleteLater();
    // The unit finder forgets the child's port.
    if (gMultiUnitFinder) gMultiUnitFinder->RemoveOverrideUnit(mSession->unitName());
  }
  if (mLock.isAttached()) mLock.detach();
}
