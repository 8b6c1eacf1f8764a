/*
 * Keeps the open project, its units and its project file in step, and connects or disconnects the
 * units one after another. Opening reads the document, enters project mode and then creates a unit
 * for each entry. Later changes go through UpdateProjectUnits, which rebuilds the unit list and
 * writes the file only if the list differs. Requests to connect or disconnect set flags and marks,
 * and each call of RunProjectAutoConnection takes the next step from them. A close with connected
 * units waits for that disconnecting to finish before it leaves the project.
 */
#include "Projects.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QSharedMemory>
#include <utility>

#include "AtomicFile.h"
#include "OfflineUnit.h"
#include "ProjectFile.h"
#include "FoundUnits.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "RecentLists.h"
#include "Strovel.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "Trace.h"
#include "UnitConfigArchive.h"

namespace {

const char* const KEY_UNITS = "units";
const char* const ADMIN_USER = "Admin";

// The order counts: addUnitToProject gives a new unit the first colour not in use and falls back
// to the first entry when all are taken.
const char* const UNIT_COLOUR_PALETTE[] = {
    "#DDDDDD", "#F00080", "#50BE50", "#DEDE50", "#60C3FF", "#9D82F6", "#76D2D2", "#666666",
    "#BBBBBB", "#740000", "#004E00", "#6E6E00", "#006396", "#3D2286", "#167272", "#323232",
    "#FFFFFF", "#FF0000", "#00FF00", "#FFFF00", "#00BFFF", "#FF00FF", "#00FFFF", "#999999",
    "#FF3B3F", "#A8282A", "#FF66C4", "#B84D91", "#FF7F11", "#B05A0F", "#FFAD60", "#B27746",
    "#FFD500", "#BFAF00", "#FFE680", "#BFAE66", "#00C853", "#267B4E", "#66FFA6", "#419B78",
    "#2979FF", "#355CA3", "#00E5FF", "#3C9BA5", "#D500F9", "#7A3792", "#B388EB", "#8264A5",
};

// Indexed by unit type, 1 to 3. Entry 0 is only a filler, and TryLockOfflineUnitType keeps other
// values away from the table.
const char* const OFFLINE_LOCK_KEYS[] = {nullptr, "ZMX64OfflineRunning", "ZMX32OfflineRunning",
                                         "ZMX16OfflineRunning"};

}  // namespace

cProjects::cProjects(cStrovel* owner) : QObject(owner), mOwner(owner) {
  connect(owner->unitList(), &cUnitList::connectionStatusChanged, this, &cProjects::unitsChanged);
  // The list of sets is empty outside a project, so entering or leaving one changes it.
  connect(this, &cProjects::inProjectModeChanged, this, &cProjects::multiConfigEntriesChanged);
}

cProjects::~cProjects() = default;

QList<cUnitManager*> cProjects::Units() const { return mOwner->unitList()->units()->toList(); }

bool cProjects::projectUnitsAvailableToDisconnect() const {
  return mInProjectMode && mOwner->unitList()->connectedToUnit();
}

bool cProjects::projectUnitsAvailableToConnect() const {
  if (!mInProjectMode) return false;
  for (cUnitManager* unit : Units()) {
    if (unit == nullptr) continue;
    const int status = unit->connectionStatus();
    if (status != cUnitManager::STATUS_CONNECTING && status != cUnitManager::STATUS_CONNECTED) return true;
  }
  return false;
}

void cProjects::SetAutoConnecting(bool on) {
  mProjectAutoConnecting = on;
  emit projectAutoConnectingChanged();
}

void cProjects::UnitsChanged(bool updateProject) {
  // A unit that takes part in saving or restoring every unit reports each step of its part.
  // (The unit manager or its configuration archive.)
  const QMetaMethod step = metaObject()->method(metaObject()->indexOfSlot("MultiConfigStatusChangedSlot()"));
  for (cUnitManager* unit : Units()) {
    if (unit == nullptr) continue;
    for (QObject* part : {static_cast<QObject*>(unit), static_cast<QObject*>(unit->config())}) {
      // An index of -1 covers both a missing configuration object and a part without the signal;
      // neither is connected.
      const int index = part ? part->metaObject()->indexOfSignal("multiConfigStatusChanged()") : -1;
      // This method runs again over units already connected. Without the unique connection, one
      // status change would call the slot several times.
      if (index >= 0) connect(part, part->metaObject()->method(index), this, step, Qt::UniqueConnection);
    }
  }
  emit unitsChanged();
  if (!updateProject) return;
  // While closing or outside a project, UpdateProjectUnits returns before it refreshes the found
  // units, so that refresh is called directly instead.
  if (mInProjectMode && !mProjectClosing)
    UpdateProjectUnits();
  else
    mOwner->unitList()->found()->UpdateNotInProject();
}

void cProjects::UnitsLeft() {
  if (mProjectAutoConnecting) SetAutoConnecting(false);
  mOwner->unitList()->CheckUnitsAfterConnectionStatusChange();
}

QList<QColor> cProjects::UnitColourPalette() {
  QList<QColor> colours;
  for (const char* text : UNIT_COLOUR_PALETTE) colours.append(QColor(QLatin1String(text)));
  return colours;
}

QStringList cProjects::unitColours() {
  QStringList names;
  // QColor writes names in lower case, so "#DDDDDD" from the palette is returned as "#dddddd".
  for (const QColor& colour : UnitColourPalette()) names.append(colour.name());
  return names;
}

// --- The project file

QString cProjects::ProjectFilePath() const {
  return mProjectLocation + QLatin1Char('/') + mProjectName + QLatin1Char('/') + QLatin1String(nProjectFile::FILE_NAME);
}

QString cProjects::ReadProjectFile() {
  // Cleared first, so that a file that cannot be opened does not leave the previous project's
  // document in memory.
  mProjectDocument = QJsonObject();
  QFile file(ProjectFilePath());
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Unable to open zmx.prj");
  const QByteArray bytes = file.readAll();
  file.close();
  return nProjectFile::Parse(bytes, mProjectDocument);
}

QString cProjects::WriteProjectFile() {
  // Replaced whole: a crash leaves the old file or the new one.
  if (!cAtomicFile::Write(ProjectFilePath(), QJsonDocument(mProjectDocument).toJson(QJsonDocument::Indented)))
    return QStringLiteral("Unable to open zmx.prj for write");
  return QString();
}

void cProjects::UpdateProjectUnits() {
  // The closing test protects the file: units removed during a close would otherwise be removed
  // from the stored list as well.
  if (!mInProjectMode || mProjectClosing) return;
  QJsonArray units;
  for (cUnitManager* unit : Units()) {
    if (unit == nullptr) continue;
    const int type = unit->unitType();
    // UnitObject accepts only types 1 to 3, so a unit of another type is left out of the file.
    if (type < 1 || type > 3) {
      ERR_TRACE("NOT A VALID UNIT TYPE %d, ignoring", type);
      continue;
    }
    nProjectFile::sUnit entry;
    entry.uniqueId = unit->uniqueId();
    entry.unitName = unit->unitName();
    entry.unitDescription = unit->project()->unitDescription();
    entry.unitColour = unit->project()->unitColour();
    entry.userName = unit->userName();
    entry.unitType = type;
    const QJsonObject object = nProjectFile::UnitObject(entry);
    units.append(object);
  }
  // Compared by content, so a call that changes nothing in the entries does not touch the disk.
  if (QJsonDocument(units) != QJsonDocument(mProjectDocument.value(QLatin1String(KEY_UNITS)).toArray())) {
    // Replaces only the unit list; the document's other keys stay as they were read.
    mProjectDocument.insert(QLatin1String(KEY_UNITS), units);
    const QString error = WriteProjectFile();
    if (!error.isEmpty()) mOwner->showMainDialog(error, true);
  }
  mOwner->unitList()->found()->UpdateNotInProject();
}

// --- Entering and leaving project mode

void cProjects::SetProjectNameAndLocation(const QString& location, const QString& name) {
  mProjectClosing = false;
  mProjectName = name;
  emit projectNameChanged();
  mProjectLocation = location;
  emit projectLocationChanged();
}

// Drops connect and disconnect requests left from an earlier project, so the new one does not
// start in the middle of a round. It does not announce the mode; callers emit inProjectModeChanged
// once the state is complete.
void cProjects::EnterProjectMode() {
  mInProjectMode = true;
  SetAutoConnecting(false);
  mDisconnectRequested = false;
}

void cProjects::newProject(const QString& Location, const QString& Name) {
  if (mInProjectMode) return;
  const QDir location(Location);
  if (Location.isEmpty() || !location.exists()) {
    mOwner->showMainDialog(QStringLiteral("Location does not exist:\n%1").arg(Location), true);
    return;
  }
  // An empty name is refused here too, because filePath then gives the location itself, which
  // exists.
  if (QFileInfo::exists(location.filePath(Name))) {
    mOwner->showMainDialog(QStringLiteral("Project directory already exists:\n%1").arg(Name), true);
    return;
  }
  if (!location.mkdir(Name)) {
    mOwner->showMainDialog(QStringLiteral("Unable to create Project directory:\n%1").arg(Name), true);
    return;
  }
  if (!QFileInfo(location.filePath(Name)).isDir()) return;
  // Needed before the write, as ProjectFilePath is built from these two members.
  SetProjectNameAndLocation(Location, Name);
  mProjectDocument = nProjectFile::NewDocument();
  // A project without its file could not be opened again: it is not entered.
  const QString error = WriteProjectFile();
  if (!error.isEmpty()) {
    mOwner->showMainDialog(error, true);
    return;
  }
  EnterProjectMode();
  emit inProjectModeChanged();
  mOwner->unitList()->found()->UpdateNotInProject();
  mOwner->recent()->AddToRecentProjects(Location, Name);
}

void cProjects::openProject(const QString& Location, const QString& Name) {
  if (mInProjectMode) return;
  const QDir location(Location);
  if (Location.isEmpty() || !location.exists()) {
    mOwner->showMainDialog(QStringLiteral("Project location does not exist:\n%1").arg(Location), true);
    return;
  }
  // The empty name needs its own test: the path would be the location itself and would pass as
  // existing.
  if (Name.isEmpty() || !QFileInfo::exists(location.filePath(Name))) {
    mOwner->showMainDialog(QStringLiteral("Project directory '%1' does not exist in\n%2").arg(Name, Location), true);
    return;
  }
  // Set before the read, which finds the file through them. If the read fails, project mode is not
  // entered, but the name and location stay changed.
  SetProjectNameAndLocation(Location, Name);
  const QString error = ReadProjectFile();
  if (!error.isEmpty()) {
    mOwner->showMainDialog(error, true);
    return;
  }
  EnterProjectMode();
  emit inProjectModeChanged();
  mOwner->recent()->AddToRecentProjects(Location, Name);
  // The entries come as a separate list, so the loop does not depend on the document staying the
  // same while units are added.
  for (const nProjectFile::sUnit& entry : nProjectFile::Units(mProjectDocument)) {
    cUnitManager* unit = new cUnitManager(mOwner, entry.uniqueId, entry.unitName, entry.userName, entry.unitType);
    // SetStored rather than the setters, which would update the project file while only part of
    // the units are loaded.
    unit->project()->SetStored(entry.unitDescription, entry.unitColour);
    mOwner->unitList()->AddUnitManager(unit, false);
  }
  mOwner->unitList()->found()->UpdateNotInProject();
}

void cProjects::openProject(const QUrl& ProjectLocation) {
  // Two steps up from the chosen file: "/work/demo/zmx.prj" gives the folder "/work/demo", which
  // is split into the location "/work" and the name "demo".
  const QFileInfo file(ProjectLocation.toLocalFile());
  const QFileInfo folder(file.absolutePath());
  openProject(folder.absolutePath(), folder.fileName());
}

void cProjects::addUnitToProject(const QString& UnitName, int UnitType) {
  if (!mInProjectMode) return;
  // Names must be unique in a project, since removeUnitFromProject finds its unit by name alone.
  if (mOwner->unitList()->FindUnitManagerByName(UnitName)) {
    mOwner->showMainDialog(QStringLiteral("Unit name '%1' already in project").arg(UnitName), false);
    return;
  }
  cUnitManager* unit = new cUnitManager(mOwner, mOwner->unitList()->NextUniqueId(), UnitName,
                                        QLatin1String(ADMIN_USER), UnitType == 0 ? 1 : UnitType);
  const QList<QColor> palette = UnitColourPalette();
  QColor colour = palette.first();
  for (const QColor& candidate : palette) {
    bool used = false;
    // With "#DDDDDD" and "#F00080" in use, the new unit gets "#50BE50". Once the unit with
    // "#DDDDDD" is removed, that colour is the next one given out.
    for (cUnitManager* other : Units())
      if (other && other->project()->unitColour() == candidate) used = true;
    if (!used) {
      colour = candidate;
      break;
    }
  }
  // The unit is not in the list yet, so a setter would trigger a file update that does not contain
  // it.
  unit->project()->SetStored(QString(), colour);
  mOwner->unitList()->AddUnitManager(unit, true);
}

void cProjects::removeUnitFromProject(const QString& UnitName) {
  if (!mInProjectMode) return;
  if (cUnitManager* unit = mOwner->unitList()->FindUnitManagerByName(UnitName))
    mOwner->unitList()->RemoveUnitManager(unit);
}

// --- Connecting and disconnecting the project units together

void cProjects::projectUnitsConnect() {
  SetAutoConnecting(true);
  mDisconnectRequested = false;
  // The close is given up, and an import waiting for it with it.
  mOpenAfterCloseLocation.clear();
  mOpenAfterCloseName.clear();
  // The mark means "still to be tried in this round". RunProjectAutoConnection clears it when it
  // tries the unit, so a failed attempt is not repeated until the next request.
  for (cUnitManager* unit : Units())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED)
      unit->project()->SetPendingAutoConnect(true);
  mOwner->unitList()->CheckUnitsAfterConnectionStatusChange();
}

void cProjects::projectUnitsDisconnect() {
  // Connecting and disconnecting exclude each other: each request clears the other's flag, because
  // RunProjectAutoConnection serves both in one call.
  SetAutoConnecting(false);
  mDisconnectRequested = true;
  mOwner->setIsBusy(true);
  mOwner->unitList()->CheckUnitsAfterConnectionStatusChange();
}

void cProjects::cancelAutoconnect() {
  SetAutoConnecting(false);
  mDisconnectRequested = false;
  // Takes back the marks of units not yet tried. A unit that is already connecting is not
  // interrupted here.
  for (cUnitManager* unit : Units())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED)
      unit->project()->SetPendingAutoConnect(false);
}

void cProjects::closeProject() {
  // Set before anything else, so that no unit change during the close reaches the project file.
  mProjectClosing = true;
  // With nothing connected the project is left within this call; otherwise
  // RunProjectAutoConnection leaves it after the last unit has disconnected.
  if (!mOwner->unitList()->connectedToUnit()) {
    ClearUnitsAndLeaveProject();
    return;
  }
  SetAutoConnecting(false);
  mDisconnectRequested = true;
  mOwner->setIsBusy(true);
  mOwner->unitList()->CheckUnitsAfterConnectionStatusChange();
}

void cProjects::ClearUnitsAndLeaveProject() {
  mOwner->unitList()->ClearUnits();
  if (mInProjectMode) {
    mInProjectMode = false;
    emit inProjectModeChanged();
  }
  mOwner->unitList()->found()->UpdateNotInProject();
  // Reset only after the units are cleared, as the flag keeps UpdateProjectUnits from storing the
  // emptied list.
  mProjectClosing = false;
  if (!mOpenAfterCloseName.isEmpty()) {
    // Taken out before opening, so that a later close does not open the same project again.
    // Project mode is already off here, without which openProject would return at once.
    const QString location = std::exchange(mOpenAfterCloseLocation, QString());
    const QString name = std::exchange(mOpenAfterCloseName, QString());
    openProject(location, name);
  }
}

// Takes one step per call and has to be called again after each status change. With B and C
// marked, one call starts B, calls while B is connecting do nothing, a later call starts C, and
// the call that finds no mark left ends the round and clears the busy flag.
void cProjects::RunProjectAutoConnection() {
  if (mInProjectMode && mProjectAutoConnecting) {
    const QList<cUnitManager*> units = Units();
    if (units.isEmpty()) {
      SetAutoConnecting(false);
      mOwner->setIsBusy(false);
    } else {
      cUnitManager* candidate = nullptr;
      bool waiting = false;
      for (cUnitManager* unit : units) {
        if (unit == nullptr) continue;
        // Only one unit connects at a time, so any unit under way stops the search.
        if (unit->connectingToUnit()) {
          waiting = true;
          break;
        }
        if (!unit->project()->PendingAutoConnect()) continue;
        // A unit that was connected by other means after it was marked needs no attempt.
        if (unit->connectedToUnit()) {
          unit->project()->SetPendingAutoConnect(false);
        } else if (candidate == nullptr) {
          candidate = unit;
        }
      }
      if (!waiting) {
        if (candidate) {
          // Cleared before the attempt, so that neither a failure nor a nested call picks the same
          // unit again.
          candidate->project()->SetPendingAutoConnect(false);
          // A unit that is not available among the found ones is connected offline instead.
          if (mOwner->unitList()->found()->IsAvailable(candidate->unitName()))
            candidate->connectToUnitWithKeyring();
          else
            candidate->offline()->connectToOffline();
        } else {
          SetAutoConnecting(false);
          mOwner->setIsBusy(false);
        }
      }
    }
  }
  if (mInProjectMode && mDisconnectRequested) {
    bool disconnecting = false;
    cUnitManager* connected = nullptr;
    for (cUnitManager* unit : Units()) {
      if (unit == nullptr) continue;
      if (unit->isDisconnecting()) disconnecting = true;
      // Remembers the first connected unit that is not already leaving; it is used only if no
      // other unit is still disconnecting.
      if (connected == nullptr && unit->connectedToUnit() && !unit->isDisconnecting()) connected = unit;
    }
    if (!disconnecting && connected) {
      connected->disconnectFromUnit();
    } else if (!disconnecting) {
      // Reached when no unit is connected or disconnecting. The request is cleared before the
      // project is left, since leaving may open the next project straight away.
      mDisconnectRequested = false;
      mOwner->setIsBusy(false);
      if (mProjectClosing) ClearUnitsAndLeaveProject();
    }
  }
}

// --- Offline units in this process

bool cProjects::TryLockOfflineUnitType(int unitType) {
  // Types outside 1 to 3 have no lock key and count as locked.
  if (unitType < 1 || unitType > 3) return true;
  return cOfflineUnit::TryHoldLock(mOfflineLock, QLatin1String(OFFLINE_LOCK_KEYS[unitType]));
}

void cProjects::RunOffline(int unitType) {
  if (mOwner->unitList()->AnyUnitConnectedOffline() || mInProjectMode) return;
  mOwner->unitList()->disconnectFromUnits();
  const QString typeName = QLatin1String(cOfflineUnit::TypeName(unitType));
  // Taken before the unit is created, so a refusal leaves no unit in the list.
  if (!TryLockOfflineUnitType(unitType)) {
    mOwner->showMainDialog(QStringLiteral("Unable to run offline unit of type ") + typeName +
                       QStringLiteral("\nAnother instance of that offline unit type is already running."),
                   false);
    return;
  }
  const QString unitName = QStringLiteral("Offline %1").arg(typeName);
  cUnitManager* unit = new cUnitManager(mOwner, 0, unitName, QLatin1String(ADMIN_USER), unitType);
  mOwner->unitList()->AddUnitManager(unit, true);
  unit->offline()->RunInApp();
  DIAG_TRACE("Connecting to %s...", unitName.toUtf8().constData());
  unit->ConnectToUnitWithHashedPassword(QLatin1String(ADMIN_USER), cStrovel::HashPassword(QString()), false);
}
