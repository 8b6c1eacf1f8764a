// Projects of the application object: the project file "zmx.prj", project mode, the
// project units with their colours, connecting and disconnecting them together, and the
// offline units run in this process.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSharedMemory>

#include "AtomicFile.h"
#include "OfflineUnit.h"
#include "ProjectFile.h"
#include "Strovel.h"
#include "Trace.h"

namespace {

const char* const KEY_UNITS = "units";
// User name given to units added by hand and to offline units of this process.
const char* const ADMIN_USER = "Admin";

// The order matters: addUnitToProject takes the first colour no unit uses, and falls back to the
// first entry once all 48 are taken.
const char* const UNIT_COLOUR_PALETTE[] = {
    "#DDDDDD", "#F00080", "#50BE50", "#DEDE50", "#60C3FF", "#9D82F6", "#76D2D2", "#666666",
    "#BBBBBB", "#740000", "#004E00", "#6E6E00", "#006396", "#3D2286", "#167272", "#323232",
    "#FFFFFF", "#FF0000", "#00FF00", "#FFFF00", "#00BFFF", "#FF00FF", "#00FFFF", "#999999",
    "#FF3B3F", "#A8282A", "#FF66C4", "#B84D91", "#FF7F11", "#B05A0F", "#FFAD60", "#B27746",
    "#FFD500", "#BFAF00", "#FFE680", "#BFAE66", "#00C853", "#267B4E", "#66FFA6", "#419B78",
    "#2979FF", "#355CA3", "#00E5FF", "#3C9BA5", "#D500F9", "#7A3792", "#B388EB", "#8264A5",
};

// Indexed by unit type, 1 to 3, so slot 0 only fills the gap: type 2 gives "ZMX32OfflineRunning".
// TryLockOfflineUnitType checks the range before it looks here.
const char* const OFFLINE_LOCK_KEYS[] = {nullptr, "ZMX64OfflineRunning", "ZMX32OfflineRunning",
                                         "ZMX16OfflineRunning"};

}  // namespace

QList<QColor> cStrovel::UnitColourPalette() {
  QList<QColor> colours;
  for (const char* text : UNIT_COLOUR_PALETTE) colours.append(QColor(QLatin1String(text)));
  return colours;
}

// --- The project file

QString cStrovel::ProjectFilePath() const {
  // A project lives in a folder of its own name: location "/proj" and name "Hall" give a file
  // inside "/proj/Hall". openProject(QUrl) takes such a path apart again.
  return mProjectLocation + QLatin1Char('/') + mProjectName + QLatin1Char('/') + QLatin1String(nProjectFile::FILE_NAME);
}

// Returns an empty string on success and otherwise the text to show the user. WriteProjectFile
// keeps to the same convention.
QString cStrovel::ReadProjectFile() {
  // Emptied before the file is opened, so a failed open does not leave the units of an earlier
  // project in the document.
  mProjectDocument = QJsonObject();
  QFile file(ProjectFilePath());
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Unable to open zmx.prj");
  const QByteArray bytes = file.readAll();
  file.close();
  return nProjectFile::Parse(bytes, mProjectDocument);
}

QString cStrovel::WriteProjectFile() {
  // Replaced whole: a crash leaves the old file or the new one.
  if (!cAtomicFile::Write(ProjectFilePath(), QJsonDocument(mProjectDocument).toJson(QJsonDocument::Indented)))
    return QStringLiteral("Unable to open zmx.prj for write");
  return QString();
}

// Builds the units array anew from the live unit managers and writes the file only when it differs
// from the array in the document. Callers may therefore call it after any change without causing
// needless writes.
void cStrovel::UpdateProjectUnits() {
  // While a project closes, its units leave the list. Saving at that moment would write a project
  // without units over the real one.
  if (!mInProjectMode || mProjectClosing) return;
  QJsonArray units;
  for (cUnitManager* unit : mUnits->toList()) {
    if (unit == nullptr) continue;
    const int type = unit->unitType();
    // Such a unit stays in the list on screen but is left out of the saved array.
    if (type < 1 || type > 3) {
      ERR_TRACE("NOT A VALID UNIT TYPE %d, ignoring", type);
      continue;
    }
    nProjectFile::sUnit entry;
    entry.uniqueId = unit->uniqueId();
    entry.unitName = unit->unitName();
    entry.unitDescription = unit->unitDescription();
    entry.unitColour = unit->unitColour();
    entry.userName = unit->userName();
    entry.unitType = type;
    const QJsonObject object = nProjectFile::UnitObject(entry);
    units.append(object);
  }
  // A document without the key yields an empty array, so a project that has no units yet compares
  // equal and is not written again.
  if (QJsonDocument(units) != QJsonDocument(mProjectDocument.value(QLatin1String(KEY_UNITS)).toArray())) {
    mProjectDocument.insert(QLatin1String(KEY_UNITS), units);
    const QString error = WriteProjectFile();
    if (!error.isEmpty()) showMainDialog(error, true);
  }
  UpdateAvailableUnitsNotInProject();
}

// --- Entering and leaving project mode

void cStrovel::SetProjectNameAndLocation(const QString& location, const QString& name) {
  mProjectClosing = false;
  mProjectName = name;
  emit projectNameChanged();
  mProjectLocation = location;
  emit projectLocationChanged();
}

// Drops any connect or disconnect request, so RunProjectAutoConnection stays idle until the user
// asks for something. The callers emit inProjectModeChanged themselves.
void cStrovel::EnterProjectMode() {
  mInProjectMode = true;
  mProjectAutoConnecting = false;
  emit projectAutoConnectingChanged();
  mDisconnectRequested = false;
}

// Creates the folder and writes the project file into it, and enters project mode only when both
// have worked.
void cStrovel::newProject(const QString& Location, const QString& Name) {
  if (mInProjectMode) return;
  const QDir location(Location);
  // An empty path needs its own test: QDir takes it as the current directory, which exists.
  if (Location.isEmpty() || !location.exists()) {
    showMainDialog(QStringLiteral("Location does not exist:\n%1").arg(Location), true);
    return;
  }
  // A plain file of that name blocks the new project just as a directory does.
  if (QFileInfo::exists(location.filePath(Name))) {
    showMainDialog(QStringLiteral("Project directory already exists:\n%1").arg(Name), true);
    return;
  }
  if (!location.mkdir(Name)) {
    showMainDialog(QStringLiteral("Unable to create Project directory:\n%1").arg(Name), true);
    return;
  }
  if (!QFileInfo(location.filePath(Name)).isDir()) return;
  SetProjectNameAndLocation(Location, Name);
  mProjectDocument = nProjectFile::NewDocument();
  // A project without its file could not be opened again: it is not entered.
  const QString error = WriteProjectFile();
  if (!error.isEmpty()) {
    showMainDialog(error, true);
    return;
  }
  EnterProjectMode();
  emit multiConfigEntriesChanged();
  emit inProjectModeChanged();
  UpdateAvailableUnitsNotInProject();
  AddToRecentProjects(Location, Name);
  mPendingUnitConfirmSyncTime.clear();
  emit pendingUnitConfirmSyncTimeChanged();
}

// Reads the project file and makes one unit manager for each saved unit, none of them connected
// yet.
void cStrovel::openProject(const QString& Location, const QString& Name) {
  if (mInProjectMode) return;
  mPendingUnitConfirmSyncTime.clear();
  emit pendingUnitConfirmSyncTimeChanged();
  const QDir location(Location);
  if (Location.isEmpty() || !location.exists()) {
    showMainDialog(QStringLiteral("Project location does not exist:\n%1").arg(Location), true);
    return;
  }
  // An empty name would resolve to the location itself, which exists, so it is refused separately.
  if (Name.isEmpty() || !QFileInfo::exists(location.filePath(Name))) {
    showMainDialog(QStringLiteral("Project directory '%1' does not exist in\n%2").arg(Name, Location), true);
    return;
  }
  SetProjectNameAndLocation(Location, Name);
  const QString error = ReadProjectFile();
  if (!error.isEmpty()) {
    showMainDialog(error, true);
    return;
  }
  EnterProjectMode();
  emit inProjectModeChanged();
  emit multiConfigEntriesChanged();
  AddToRecentProjects(Location, Name);
  for (const nProjectFile::sUnit& entry : nProjectFile::Units(mProjectDocument)) {
    cUnitManager* unit = new cUnitManager(this, entry.uniqueId, entry.unitName, entry.userName, entry.unitType);
    // Description and colour are put in place before the manager joins the list, so a save that
    // goes through the list finds the stored values.
    unit->SetUnitDescriptionInternal(entry.unitDescription);
    unit->SetUnitColourInternal(entry.unitColour);
    AddUnitManager(unit, false);
  }
  UpdateAvailableUnitsNotInProject();
}

// Splits the path of the chosen file: ".../proj/Hall/zmx.prj" gives the folder ".../proj/Hall",
// hence the name "Hall" and the location ".../proj". The file name itself plays no part.
void cStrovel::openProject(const QUrl& Url) {
  const QFileInfo file(Url.toLocalFile());
  const QFileInfo folder(file.absolutePath());
  openProject(folder.absolutePath(), folder.fileName());
}

void cStrovel::addUnitToProject(const QString& UnitName, int UnitType) {
  if (!mInProjectMode) return;
  // Names must be unique within a project, because removeUnitFromProject finds the unit by name
  // alone.
  if (FindUnitManagerByName(UnitName)) {
    showMainDialog(QStringLiteral("Unit name '%1' already in project").arg(UnitName), false);
    return;
  }
  // Type 0 is turned into 1, as UpdateProjectUnits saves only types 1 to 3.
  cUnitManager* unit =
      new cUnitManager(this, NextUniqueId(), UnitName, QLatin1String(ADMIN_USER), UnitType == 0 ? 1 : UnitType);
  const QList<QColor> palette = UnitColourPalette();
  // Used when each palette colour is already taken. With the first two colours in use, the loop
  // stops at the third, "#50BE50".
  QColor colour = palette.first();
  for (const QColor& candidate : palette) {
    bool used = false;
    for (cUnitManager* other : mUnits->toList())
      if (other && other->unitColour() == candidate) used = true;
    if (!used) {
      colour = candidate;
      break;
    }
  }
  unit->SetUnitColourInternal(colour);
  AddUnitManager(unit, true);
}

void cStrovel::removeUnitFromProject(const QString& UnitName) {
  if (!mInProjectMode) return;
  if (cUnitManager* unit = FindUnitManagerByName(UnitName)) DeleteUnitManager(unit);
}

// Takes the unit off the list before saving, so the project file no longer holds it.
void cStrovel::DeleteUnitManager(cUnitManager* unit) {
  if (unit == nullptr) return;
  unit->DeleteOfflineData();
  if (mUnits->contains(unit)) mUnits->remove(unit);
  // Done before the deferred deletion, because the unit's destructor emits status signals that
  // should not reach this object any more.
  disconnect(unit, nullptr, this, nullptr);
  if (mMainUnit == unit) SetMainUnit(nullptr);
  unit->deleteLater();
  emit isMultiUnitChanged();
  UpdateProjectUnits();
  UpdateAvailableUnitsNotInProject();
  emit projectUnitsAvailableToConnectChanged();
}

// --- Connecting and disconnecting the project units together

void cStrovel::projectUnitsConnect() {
  // Only marks the units that are to be connected; RunProjectAutoConnection then takes them one
  // after another. Clearing the disconnect request keeps the two jobs from running against each
  // other.
  mProjectAutoConnecting = true;
  emit projectAutoConnectingChanged();
  mDisconnectRequested = false;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED &&
        !unit->availableUnitVersionMismatch())
      unit->SetPendingAutoConnect(true);
  CheckUnitsAfterConnectionStatusChange();
}

void cStrovel::projectUnitsDisconnect() {
  mProjectAutoConnecting = false;
  emit projectAutoConnectingChanged();
  // The units are disconnected one at a time by RunProjectAutoConnection, which also clears the
  // busy state once none is left.
  mDisconnectRequested = true;
  setIsBusy(true);
  CheckUnitsAfterConnectionStatusChange();
}

// Takes the unconnected units off the waiting list. A connection already being made is not broken
// off.
void cStrovel::cancelAutoconnect() {
  mProjectAutoConnecting = false;
  emit projectAutoConnectingChanged();
  mDisconnectRequested = false;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED) unit->SetPendingAutoConnect(false);
}

// With nothing connected the project is left at once. Otherwise the units are disconnected first,
// and RunProjectAutoConnection leaves the project after the last one.
void cStrovel::closeProject() {
  mProjectClosing = true;
  if (!connectedToUnit()) {
    ClearUnitsAndLeaveProject();
    return;
  }
  mProjectAutoConnecting = false;
  emit projectAutoConnectingChanged();
  mDisconnectRequested = true;
  setIsBusy(true);
  CheckUnitsAfterConnectionStatusChange();
}

void cStrovel::ClearUnitsAndLeaveProject() {
  // A copy, because the list is emptied before the units are scheduled for deletion.
  const QList<cUnitManager*> units = mUnits->toList();
  if (mMainUnit) SetMainUnit(nullptr);
  mUnits->clear();
  for (cUnitManager* unit : units) {
    if (unit == nullptr) continue;
    disconnect(unit, nullptr, this, nullptr);
    // Deferred, as this can run inside a call that began with a signal of one of these units.
    unit->deleteLater();
  }
  if (!units.isEmpty()) emit isMultiUnitChanged();
  if (mInProjectMode) {
    mInProjectMode = false;
    emit inProjectModeChanged();
    emit multiConfigEntriesChanged();
  }
  UpdateAvailableUnitsNotInProject();
  mPendingUnitConfirmSyncTime.clear();
  emit pendingUnitConfirmSyncTimeChanged();
  // Reset last, so that a save triggered by any step above is still turned away by
  // UpdateProjectUnits.
  mProjectClosing = false;
}

// Takes one step per call: it starts at most one connection and one disconnection, so it has to
// run again after each status change. With A connected and B and C waiting, one call starts B,
// calls during that attempt do nothing, and a later one starts C.
void cStrovel::RunProjectAutoConnection() {
  if (mInProjectMode && mProjectAutoConnecting) {
    const QList<cUnitManager*> units = mUnits->toList();
    if (units.isEmpty()) {
      mProjectAutoConnecting = false;
      emit projectAutoConnectingChanged();
      setIsBusy(false);
    } else {
      cUnitManager* candidate = nullptr;
      bool waiting = false;
      for (cUnitManager* unit : units) {
        if (unit == nullptr) continue;
        // One unit in the middle of connecting holds back all the others.
        if (unit->connectingToUnit()) {
          waiting = true;
          break;
        }
        if (!unit->pendingAutoConnect()) continue;
        if (unit->connectedToUnit()) {
          unit->SetPendingAutoConnect(false);
        } else if (candidate == nullptr) {
          candidate = unit;
        }
      }
      if (!waiting) {
        if (candidate) {
          // Cleared before the attempt, so a unit that cannot be reached is tried once and not
          // again on each following call.
          candidate->SetPendingAutoConnect(false);
          if (IsUnitAvailableForConnection(candidate->unitName()))
            candidate->connectToUnitWithKeyring();
          else
            candidate->connectToOffline();
        } else {
          mProjectAutoConnecting = false;
          emit projectAutoConnectingChanged();
          setIsBusy(false);
        }
      }
    }
  }
  if (mInProjectMode && mDisconnectRequested) {
    bool disconnecting = false;
    cUnitManager* connected = nullptr;
    for (cUnitManager* unit : mUnits->toList()) {
      if (unit == nullptr) continue;
      if (unit->isDisconnecting()) disconnecting = true;
      // Picks the first connected unit that is not already on its way out.
      if (connected == nullptr && unit->connectedToUnit() && !unit->isDisconnecting()) connected = unit;
    }
    if (!disconnecting && connected) {
      connected->disconnectFromUnit();
    } else if (!disconnecting) {
      // The request is cleared only when no unit is connected or disconnecting any more. If the
      // project is being closed, this is the moment it is left.
      mDisconnectRequested = false;
      setIsBusy(false);
      if (mProjectClosing) ClearUnitsAndLeaveProject();
    }
  }
}

bool cStrovel::IsUnitAvailableForConnection(const QString& unitName) const {
  for (cAvailableUnit* item : mAvailableUnitsForConnection->toList())
    if (item && item->unitName() == unitName) return true;
  return false;
}

// --- Offline units in this process

bool cStrovel::TryLockOfflineUnitType(int unitType) {
  // A type outside 1 to 3 has no key and therefore needs no lock.
  if (unitType < 1 || unitType > 3) return true;
  // The lock is kept in the member mOfflineLock and so lasts beyond this call.
  return cOfflineUnit::TryHoldLock(*mOfflineLock, QLatin1String(OFFLINE_LOCK_KEYS[unitType]));
}

void cStrovel::runOfflineVosker() { RunOffline(1); }
void cStrovel::runOfflineBrindel() { RunOffline(2); }
void cStrovel::runOfflineQuendle() { RunOffline(3); }

void cStrovel::RunOffline(int unitType) {
  // One offline unit at a time, and none while a project is open.
  if (AnyUnitConnectedOffline() || mInProjectMode) return;
  disconnectFromUnits();
  const QString typeName = QLatin1String(cOfflineUnit::TypeName(unitType));
  if (!TryLockOfflineUnitType(unitType)) {
    showMainDialog(QStringLiteral("Unable to run offline unit of type ") + typeName +
                       QStringLiteral("\nAnother instance of that offline unit type is already running."),
                   false);
    return;
  }
  const QString unitName = QStringLiteral("Offline %1").arg(typeName);
  cUnitManager* unit = new cUnitManager(this, 0, unitName, QLatin1String(ADMIN_USER), unitType);
  AddUnitManager(unit, true);
  // The in-process unit has to run before the connect below, which looks at mInAppUnit to decide
  // whether objects are addressed by plain name or by host.
  unit->RunInAppOffline();
  emit isMultiUnitChanged();
  DIAG_TRACE("Connecting to %s...", unitName.toUtf8().constData());
  unit->ConnectToUnitWithHashedPassword(QLatin1String(ADMIN_USER), HashPassword(QString()), false);
}
