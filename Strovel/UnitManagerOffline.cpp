// Offline units of a unit manager: the unit built in this process, or started as an
// offline child on the unit's folder inside the open project.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTimer>

#include "DiscoveryObject.h"
#include "FileLocations.h"
#include "OfflineChildOutput.h"
#include "OfflineUnit.h"
#include "PathSafety.h"
#include "Strovel.h"
#include "Trace.h"
#include "UnitFinder.h"
#include "UnitManager.h"

namespace {

const char* const DISCOVERY_OBJECT_NAME = "SV Discovery Object";
const char* const OFFLINE_FOLDER = "Offline";
const int START_WAIT_MS = 5000;
const int STOP_WAIT_MS = 3000;
// 100 polls spaced 50 ms apart give the child about 5 seconds to report its port.
const int START_POLLS = 100;
const int POLL_MS = 50;
const UWORD UNIT_PORT = 51321;

// A type not listed here gives a null string, which reaches the child as an empty value after
// --unittype.
QString ChildTypeText(int unitType) {
  switch (unitType) {
    case ZMX_64_VOSKER: return QStringLiteral("ZMX_64");
    case ZMX_32_BRINDEL: return QStringLiteral("ZMX_32");
    case ZMX_16_QUENDLE: return QStringLiteral("ZMX_16");
    default: return QString();
  }
}

// Shared by all unit managers of the process. While it is empty, the child is started from this
// application's own executable.
QString gOfflineProgram;
int gOfflineStartPolls = START_POLLS;

}  // namespace

void cUnitManager::SetOfflineProgram(const QString& program) { gOfflineProgram = program; }

// Zero or a negative count brings back the default of 100 polls.
void cUnitManager::SetOfflineStartPolls(int polls) { gOfflineStartPolls = polls > 0 ? polls : START_POLLS; }

// --- In this process

void cUnitManager::RunInAppOffline() {
  // One unit per manager: a further call does nothing while the first unit exists.
  if (mInAppUnit) return;
  const eZMXUnitType type = eZMXUnitType(mUnitType);
  cFileLocations::SetUnitType(type);
  cOfflineUnit::CopyPackagedNTPConfiguration();
  DIAG_TRACE("Running Offline... %d", mUnitType);
  // A unit name holds at most 15 characters.
  const QByteArray name = QByteArray("Offline ").append(cOfflineUnit::TypeName(mUnitType)).left(15);
  // The lock is held while the unit is built and stored, and let go at the end of the method.
  cSyscallLocker lock;
  mInAppUnit.reset(new cOfflineUnit(type, name, this, UNIT_PORT));
}

// --- In a child process

QString cUnitManager::OfflineDataFolder() const {
  // An empty result means that no named project is open, and the callers then do nothing offline.
  // With location /home/p, project Show and id 7 the folder is /home/p/Show/Offline/7.
  if (mOwner == nullptr || !mOwner->inProjectMode() || mOwner->projectName().isEmpty() ||
      mOwner->projectLocation().isEmpty())
    return QString();
  return mOwner->projectLocation() + QLatin1Char('/') + mOwner->projectName() + QLatin1Char('/') +
         QLatin1String(OFFLINE_FOLDER) + QLatin1Char('/') + QString::number(mUniqueId);
}

// Makes a lock name from the folder path by turning each separator, space or punctuation mark into
// an underscore: /home/p/My Show/Offline/7 becomes _home_p_My_Show_Offline_7. Letters and digits
// outside ASCII stay, so project names in other scripts remain distinct.
QString cUnitManager::OfflineLockKey(const QString& folder) {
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

bool cUnitManager::hasOfflineUnitData() const {
  const QString folder = OfflineDataFolder();
  return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void cUnitManager::DeleteOfflineData() {
  // Only a unit folder inside the open project's "Offline" folder is ever removed.
  if (OfflineDataFolder().isEmpty()) return;
  // The non-empty folder has shown that mOwner is set and a project is open, so mOwner is used
  // here without a check.
  const QString root = mOwner->projectLocation() + QLatin1Char('/') + mOwner->projectName() + QLatin1Char('/') +
                       QLatin1String(OFFLINE_FOLDER);
  if (!QFileInfo(root).isDir()) return;
  QString path;
  // The id is passed as a single name below the root and links are refused. The removal then works
  // on the resolved path alone, not on the text from OfflineDataFolder.
  if (!nPathSafety::ResolveUnderRoot(root, QString::number(mUniqueId), nPathSafety::SINGLE_NAME,
                                     nPathSafety::REFUSE_LINKS, path)) {
    ERR_TRACE("Offline data %s not removed: not inside the project", path.toUtf8().constData());
    return;
  }
  // A unit folder that does not exist is no error: the unit may never have run offline.
  if (QFileInfo(path).isDir() && !QDir(path).removeRecursively())
    ERR_TRACE("Could not remove offline data %s", path.toUtf8().constData());
}

void cUnitManager::connectToOffline() { StartOfflineUnitProcess(); }

// Takes the folder's lock, starts the child on the folder and returns;
// CheckConnectToSpawnedOfflineUnit does the rest from a timer. Nothing happens without an open
// project or while a child is already held.
void cUnitManager::StartOfflineUnitProcess() {
  const QString folder = OfflineDataFolder();
  if (folder.isEmpty() || mOfflineProcess) return;
  // The lock comes before the folder is made and the child started, so two children never work on
  // one folder. StopOfflineUnitProcess gives it up again.
  if (!cOfflineUnit::TryHoldLock(mOfflineLock, OfflineLockKey(folder))) {
    if (mOwner) mOwner->showMainDialog(QStringLiteral("Offline unit for '%1' already in use").arg(mUnitName), false);
    SetBusy(false);
    return;
  }
  SetBusy(true);
  QDir().mkpath(folder);

  // Must be false before the output signal is connected, or ReadOfflineOutput would throw away the
  // line that holds the port.
  mOfflinePortKnown = false;
  mOfflineProcess = new QProcess(this);
  // Its traces are read until the port is known and dropped after that.
  mOfflineProcess->setStandardErrorFile(QProcess::nullDevice());
  connect(mOfflineProcess, &QProcess::readyReadStandardOutput, this, &cUnitManager::ReadOfflineOutput);
  mOfflineProcess->start(gOfflineProgram.isEmpty() ? QCoreApplication::applicationFilePath() : gOfflineProgram,
                         {QStringLiteral("--offline"), folder, QStringLiteral("--unittype"), ChildTypeText(mUnitType),
                          QStringLiteral("--unitname"), mUnitName},
                         QIODevice::ReadWrite);
  // Blocks for up to 5 seconds. The result is not needed here: a child that failed to start is in
  // the state NotRunning, which the first poll detects.
  mOfflineProcess->waitForStarted(START_WAIT_MS);
  mStartupPollsLeft = gOfflineStartPolls;
  QTimer::singleShot(POLL_MS, this, &cUnitManager::CheckConnectToSpawnedOfflineUnit);
}

// Until the port is known the output has to stay in the buffer, where the poll looks for whole
// lines. After that it is read and dropped, so that the buffer does not grow while the child runs.
void cUnitManager::ReadOfflineOutput() {
  if (mOfflineProcess && mOfflinePortKnown) mOfflineProcess->readAllStandardOutput();
}

void cUnitManager::FailOfflineStart(const QString& message) {
  if (mOfflineProcess) {
    QProcess* process = mOfflineProcess;
    // The member is cleared and the signals cut before the kill, because waitForFinished can emit
    // signals of the process. This runs from the poll timer and not from one of those signals, so
    // the process can be deleted at once.
    mOfflineProcess = nullptr;
    disconnect(process, nullptr, this, nullptr);
    process->kill();
    process->waitForFinished(STOP_WAIT_MS);
    delete process;
  }
  if (mOwner) mOwner->showMainDialog(message, false);
  SetBusy(false);
}

void cUnitManager::CheckConnectToSpawnedOfflineUnit() {
  // Ends the chain of timers: with no process, or with the port known, no further poll is
  // scheduled.
  if (mOfflineProcess == nullptr || mOfflinePortKnown) return;
  if (mStartupPollsLeft <= 0) {
    // A child that never reported must not keep its folder.
    StopOfflineUnitProcess();
    if (mOwner) mOwner->showMainDialog(QStringLiteral("Timed out waiting for offline unit"), false);
    SetBusy(false);
    return;
  }
  --mStartupPollsLeft;
  // A process that is still starting passes both this test and the next one and is looked at again
  // in 50 ms.
  if (mOfflineProcess->state() == QProcess::NotRunning) {
    FailOfflineStart(QStringLiteral("Unable to start offline unit"));
    return;
  }
  if (mOfflineProcess->state() == QProcess::Running) {
    // Only complete lines are taken; half a line stays in the buffer for the next poll. Lines that
    // are neither a port nor a failure are skipped.
    while (mOfflineProcess->canReadLine()) {
      int port = 0;
      QString failure;
      switch (nOfflineChildOutput::Parse(QString::fromUtf8(mOfflineProcess->readLine()), port, failure)) {
        case nOfflineChildOutput::LINE_PORT:
          ConnectToSpawnedOfflineUnit(port);
          return;
        case nOfflineChildOutput::LINE_FAILED:
          FailOfflineStart(QStringLiteral("Error starting offline unit\n") + failure);
          return;
        case nOfflineChildOutput::LINE_OTHER:
          break;
      }
    }
  }
  QTimer::singleShot(POLL_MS, this, &cUnitManager::CheckConnectToSpawnedOfflineUnit);
}

void cUnitManager::ConnectToSpawnedOfflineUnit(int port) {
  mOfflinePortKnown = true;
  // The flag is already set, so this call drops what the child wrote after its port line. No new
  // signal would come for output that is already in the buffer.
  ReadOfflineOutput();
  mPendingAutoConnect = false;
  mPasswordFromKeyring = false;
  BeginConnecting(QStringLiteral("Admin"), cStrovel::HashPassword(QString()), mUnitName.toLatin1());
  {
    cSyscallLocker lock;
    // The finder learns the unit's name, local address and port before the discovery object is
    // made for the same name. Port 51400 is entered as "port:51400".
    if (gMultiUnitFinder)
      gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QStringLiteral("127.0.0.1")), mUnitName, QString(),
                                              QStringLiteral("port:%1").arg(port)});
    mDiscoveryObject = new cDiscoveryObject(UniqueObjectName(DISCOVERY_OBJECT_NAME), mUnitName, -1);
  }
  connect(mDiscoveryObject, &cDiscoveryObject::InitialEnquiryCompleteSignal, this,
          &cUnitManager::InitialEnquiryCompleteSlot);
}

// Can be called with no child running; it then only gives up the lock. It also serves the timeout
// of the poll, so a late child is killed there.
void cUnitManager::StopOfflineUnitProcess() {
  if (mOfflineProcess) {
    QProcess* process = mOfflineProcess;
    mOfflineProcess = nullptr;
    disconnect(process, nullptr, this, nullptr);
    process->kill();
    process->waitForFinished(STOP_WAIT_MS);
    process->deleteLater();
    if (gMultiUnitFinder) gMultiUnitFinder->RemoveOverrideUnit(mUnitName);
  }
  // Detached after the child was killed and waited for, so that whoever takes the lock next does
  // not meet the old child in the folder.
  if (mOfflineLock.isAttached()) mOfflineLock.detach();
}

// --- Type and removal

void cUnitManager::setConnectedUnitType(int unitType) {
  // The type is fixed while a connection exists or is being made.
  if (unitType == mUnitType || mConnectionStatus != STATUS_NOT_CONNECTED) return;
  // The folder is named by the unit's id and not by its type, so a child of the new type would
  // otherwise start on data of the old one.
  DeleteOfflineData();
  mUnitType = unitType;
  emit unitTypeChanged();
  if (mOwner) mOwner->UpdateProjectUnits();
}

void cUnitManager::deleteUnit() {
  if (mOwner) mOwner->DeleteUnitManager(this);
  disconnectFromUnit();
}

void cUnitManager::setUnitDescription(const QString& description) {
  // An unchanged text returns early, without a signal or an update of the project; the colour
  // below follows the same rule.
  if (description == mUnitDescription) return;
  mUnitDescription = description;
  emit unitDescriptionChanged();
  if (mOwner) mOwner->UpdateProjectUnits();
}

void cUnitManager::setUnitColour(const QColor& colour) {
  if (colour == mUnitColour) return;
  mUnitColour = colour;
  emit unitColourChanged();
  if (mOwner) mOwner->UpdateProjectUnits();
}
