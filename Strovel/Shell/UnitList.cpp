/*
 * Holds one session per unit, picks the main unit among them and answers questions about them
 * together by walking the list afresh, so no total can go stale. A connect request ends in
 * ConnectToUnitWithHash, which finds or creates the session, has AddUnitManager wire it up and
 * then starts it. From there the units' signals drive the rest: a changed connection status
 * settles the main unit again and, like busy and archive changes, decides whether metering runs.
 * Outside the destructor, a unit taken off the list lives on until the event loop deletes it, so
 * its signals to this object are cut first.
 */
#include "UnitList.h"

#include <cmath>

#include "FoundUnits.h"
#include "Keyring.h"
#include "OfflineRunner.h"
#include "Projects.h"
#include "Strovel.h"
#include "UnitConfigArchive.h"
#include "UnitMirror.h"

// Qt calls directly connected slots in the order they were connected.
// CheckUnitsAfterConnectionStatusChange therefore comes first on connectionStatusChanged: the main
// unit is settled before listeners hear that the busy state or the main unit's index may have
// changed.
cUnitList::cUnitList(cStrovel* owner)
    : QObject(owner),
      mOwner(owner),
      mUnits(new QQmlObjectListModel<cUnitManager>(this)),
      mFound(new cFoundUnits(owner)) {
  connect(this, &cUnitList::connectionStatusChanged, this, &cUnitList::CheckUnitsAfterConnectionStatusChange);
  connect(this, &cUnitList::connectionStatusChanged, this, &cUnitList::isBusyChanged);
  connect(this, &cUnitList::connectionStatusChanged, this, &cUnitList::CheckMeteringStatus);
  connect(this, &cUnitList::mainUnitChanged, this, &cUnitList::FollowMainUnit);
  connect(this, &cUnitList::mainUnitChanged, this, &cUnitList::mainUnitIndexChanged);
  connect(this, &cUnitList::connectionStatusChanged, this, &cUnitList::mainUnitIndexChanged);
  // CheckUnitTimeSyncNeeded starts this timer again while some unit still needs its clock set, so
  // the polling ends by itself when none does.
  mSyncCheck.setSingleShot(true);
  mSyncCheck.setInterval(250);
  connect(&mSyncCheck, &QTimer::timeout, this, &cUnitList::CheckUnitTimeSyncNeeded);
}

// The units leave the model before they are deleted, so the model never holds a dangling pointer.
// Their signals are cut first because a unit may still emit while it is being destroyed, and would
// then call into a list that is half gone.
cUnitList::~cUnitList() {
  const QList<cUnitManager*> units = mUnits->toList();
  mMainUnit = nullptr;
  mUnits->clear();
  for (cUnitManager* unit : units) {
    disconnect(unit, nullptr, this, nullptr);
    disconnect(unit->config(), nullptr, this, nullptr);
    disconnect(unit, nullptr, mOwner, nullptr);
    delete unit;
  }
}

bool cUnitList::mainUnitConnected() const { return mMainUnit && mMainUnit->connectedToUnit(); }

QString cUnitList::mainUnitName() const { return mMainUnit ? mMainUnit->unitName() : QString(); }

// The old main unit's two connections are kept so that just these can be cut; otherwise a former
// main unit would go on raising mainUnitStateChanged. The closing emit is needed because a new
// main unit, or none, changes the name and connection shown without either unit signalling.
void cUnitList::FollowMainUnit() {
  disconnect(mMainUnitName);
  disconnect(mMainUnitStatus);
  if (mMainUnit) {
    mMainUnitName = connect(mMainUnit, &cUnitManager::unitNameChanged, this, &cUnitList::mainUnitStateChanged);
    mMainUnitStatus =
        connect(mMainUnit, &cUnitManager::connectionStatusChanged, this, &cUnitList::mainUnitStateChanged);
  }
  emit mainUnitStateChanged();
}

// A unit that is connecting counts as busy even when its own isBusy says otherwise.
bool cUnitList::UnitsBusy() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && (unit->isBusy() || unit->connectionStatus() == cUnitManager::STATUS_CONNECTING)) return true;
  return false;
}

bool cUnitList::connectingToUnit() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTING) return true;
  return false;
}

bool cUnitList::connectedToUnit() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTED) return true;
  return false;
}

QString cUnitList::connectingToUnitName() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTING) return unit->unitName();
  return QString();
}

// The plain mean over all units, halves rounded up: one unit at 100 and one at 45 give 72.5, shown
// as 73. An empty list gives 0, and a null entry adds 0 but still counts in the divisor.
int cUnitList::connectionCompletionPercent() const {
  const QList<cUnitManager*>& units = mUnits->toList();
  if (units.isEmpty()) return 0;
  bool allComplete = true;
  double sum = 0.0;
  for (cUnitManager* unit : units) {
    const int percent = unit ? unit->connectionCompletionPercent() : 0;
    if (percent != 100) allComplete = false;
    sum += percent;
  }
  if (allComplete) return 100;
  return int(std::lround(sum / double(units.size())));
}

bool cUnitList::restoringConfig() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->config()->restoringConfig()) return true;
  return false;
}

bool cUnitList::writingConfig() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->config()->writingConfig()) return true;
  return false;
}

int cUnitList::configProgress() const {
  for (cUnitManager* unit : mUnits->toList()) {
    const cUnitConfigArchive* config = unit ? unit->config() : nullptr;
    if (config && (config->restoringConfig() || config->writingConfig())) return config->configProgress();
  }
  return 100;
}

void cUnitList::CheckAfterUnitWritingConfigChanged() {
  // With two units writing, the end of the first leaves the busy flag alone and the end of the
  // second clears it. The flag is only cleared here, so whoever starts a write has to set it.
  if (!writingConfig()) mOwner->setIsBusy(false);
  emit writingConfigChanged();
}

// Counts the connected units ahead of the main unit. With A connected, B not connected and C the
// main unit, the result is 1, which matches C's place in connectedProjectUnitNames.
int cUnitList::mainUnitIndexInConnectedProjectUnits() const {
  if (mMainUnit == nullptr) return -1;
  int connectedBefore = 0;
  for (cUnitManager* unit : mUnits->toList()) {
    if (unit == mMainUnit) return connectedBefore;
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTED) ++connectedBefore;
  }
  return -1;
}

QStringList cUnitList::connectedProjectUnitNames() const {
  QStringList names;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTED) names.append(unit->unitName());
  return names;
}

bool cUnitList::AnyUnitConnectedOffline() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->isConnectedOffline()) return true;
  return false;
}

// One above the highest id in use, 0 for an empty list. Gaps are not filled: ids 0 and 3 give 4.
// The highest id does come back once its unit has gone: after 2 is removed from 0, 1, 2 the next
// is 2 again.
int cUnitList::NextUniqueId() const {
  int next = 0;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->uniqueId() + 1 > next) next = unit->uniqueId() + 1;
  return next;
}

cUnitManager* cUnitList::FindUnitManagerByName(const QString& unitName) const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->unitName() == unitName) return unit;
  return nullptr;
}

// --- Connecting

void cUnitList::connectToUnit(const QString& UnitName, const QString& UserName, const QString& Password) {
  // Only the hash goes on from here; the password itself is not kept.
  ConnectToUnitWithHash(UnitName, UserName, cStrovel::HashPassword(Password), false);
}

// Without a keyring, with a locked one or with no entry for this unit and user, this returns
// silently. That happens before ConnectToUnitWithHash, so the present sessions stay as they are.
void cUnitList::connectToUnitWithKeyring(const QString& UnitName, const QString& UserName) {
  cKeyring* keyring = mOwner->keyring();
  if (keyring == nullptr || keyring->locked()) return;
  ULONG hashedPassword = 0;
  if (!keyring->GetUnitUserHashedPassword(UnitName, UserName, hashedPassword)) return;
  ConnectToUnitWithHash(UnitName, UserName, hashedPassword, true);
}

// Outside project mode there is one session at a time: all others are dropped and a new one is
// made. In project mode a unit already listed under that name is reused, so reconnecting adds no
// duplicate. A unit not found on the network has a negative type and is created with type 0.
void cUnitList::ConnectToUnitWithHash(const QString& unitName, const QString& userName, ULONG hashedPassword,
                                      bool fromKeyring) {
  const bool projectMode = mOwner->projects()->inProjectMode();
  if (!projectMode) disconnectFromUnits();
  cUnitManager* unit = projectMode ? FindUnitManagerByName(unitName) : nullptr;
  if (unit == nullptr) {
    const int foundType = mFound->FoundUnitType(unitName);
    unit = new cUnitManager(mOwner, NextUniqueId(), unitName, userName, foundType < 0 ? 0 : foundType);
    AddUnitManager(unit, true);
  }
  // Comes after AddUnitManager, so the status changes of this attempt already reach the list.
  unit->ConnectToUnitWithHashedPassword(userName, hashedPassword, fromKeyring);
}

// A unit already listed is turned away, as wiring it twice would deliver each of its signals
// twice.
void cUnitList::AddUnitManager(cUnitManager* unit, bool updateProject) {
  if (unit == nullptr || mUnits->contains(unit)) return;
  mUnits->append(unit);
  emit isMultiUnitChanged();
  connect(unit, &cUnitManager::connectionStatusChanged, this, &cUnitList::connectionStatusChanged);
  connect(unit, &cUnitManager::isBusyChanged, this, &cUnitList::isBusyChanged);
  connect(unit, &cUnitManager::isBusyChanged, this, &cUnitList::CheckMeteringStatus);
  connect(unit, &cUnitManager::connectionCompletionPercentChanged, this,
          &cUnitList::connectionCompletionPercentChanged);
  connect(unit, &cUnitManager::hostLostComms, mOwner->projects(), &cProjects::UnitsLeft);
  connect(unit, &cUnitManager::hostDisconnected, mOwner->projects(), &cProjects::UnitsLeft);
  connect(unit, &cUnitManager::errorOrNotificationActiveChanged, mOwner, &cStrovel::errorOrNotificationActiveChanged);
  connect(unit, &cUnitManager::unitTimeSyncNeededSignal, this, &cUnitList::CheckUnitTimeSyncNeeded);
  cUnitConfigArchive* config = unit->config();
  connect(config, &cUnitConfigArchive::restoringConfigChanged, this, &cUnitList::restoringConfigChanged);
  connect(config, &cUnitConfigArchive::writingConfigChanged, this, &cUnitList::CheckAfterUnitWritingConfigChanged);
  connect(config, &cUnitConfigArchive::configProgressChanged, this, &cUnitList::configProgressChanged);
  connect(config, &cUnitConfigArchive::restoringConfigChanged, this, &cUnitList::CheckMeteringStatus);
  connect(config, &cUnitConfigArchive::writingConfigChanged, this, &cUnitList::CheckMeteringStatus);
  // Told last, when the unit is both listed and wired.
  mOwner->projects()->UnitsChanged(updateProject);
}

// The unit is taken off the list before the main unit is cleared, so whoever reacts to
// mainUnitChanged no longer finds it there. The projects object is a receiver of its own, so
// cutting the owner's connections does not cover it.
void cUnitList::RemoveUnitManager(cUnitManager* unit) {
  if (unit == nullptr) return;
  unit->offline()->DeleteData();
  if (mUnits->contains(unit)) mUnits->remove(unit);
  disconnect(unit, nullptr, this, nullptr);
  disconnect(unit->config(), nullptr, this, nullptr);
  disconnect(unit, nullptr, mOwner->projects(), nullptr);
  disconnect(unit, nullptr, mOwner, nullptr);
  if (mMainUnit == unit) SetMainUnit(nullptr);
  // Deletion waits for the event loop, which is why the unit can still be asked below whether it
  // had an error or notification active.
  unit->deleteLater();
  emit isMultiUnitChanged();
  // Its error or notification no longer counts.
  if (unit->LocalErrorActive() || unit->LocalNotificationActive()) emit mOwner->errorOrNotificationActiveChanged();
  mOwner->projects()->UnitsChanged(true);
}

// Unlike disconnectFromUnits this does not tell the units to disconnect, and unlike
// RemoveUnitManager it leaves their offline data alone and does not report to the projects.
void cUnitList::ClearUnits() {
  const QList<cUnitManager*> units = mUnits->toList();
  if (mMainUnit) SetMainUnit(nullptr);
  mUnits->clear();
  for (cUnitManager* unit : units) {
    if (unit == nullptr) continue;
    disconnect(unit, nullptr, this, nullptr);
    disconnect(unit->config(), nullptr, this, nullptr);
    disconnect(unit, nullptr, mOwner->projects(), nullptr);
    disconnect(unit, nullptr, mOwner, nullptr);
    unit->deleteLater();
  }
  if (!units.isEmpty()) {
    emit isMultiUnitChanged();
    emit mOwner->errorOrNotificationActiveChanged();
  }
}

// The list is emptied before the units are told to disconnect. Status changes they signal
// meanwhile then find no units to choose a main unit from.
void cUnitList::disconnectFromUnits() {
  mPendingSync = nullptr;
  emit pendingUnitConfirmSyncTimeChanged();
  const QList<cUnitManager*> units = mUnits->toList();
  if (mMainUnit) SetMainUnit(nullptr);
  mUnits->clear();
  for (cUnitManager* unit : units) {
    if (unit == nullptr) continue;
    unit->disconnectFromUnit();
    disconnect(unit, nullptr, this, nullptr);
    disconnect(unit->config(), nullptr, this, nullptr);
    disconnect(unit, nullptr, mOwner->projects(), nullptr);
    unit->deleteLater();
  }
  if (!units.isEmpty()) {
    emit isMultiUnitChanged();
    emit connectionStatusChanged();
  }
}

// The first unit with something to ask decides the text; an empty result means no unit needs a
// confirmation.
QString cUnitList::disconnectFromUnitsConfirm() const {
  for (cUnitManager* unit : mUnits->toList()) {
    const QString text = unit ? unit->disconnectFromUnitConfirm() : QString();
    if (!text.isEmpty()) return text;
  }
  return QString();
}

void cUnitList::DisconnectFromUnitsUnlessProjectOpen() {
  if (!mOwner->projects()->inProjectMode()) disconnectFromUnits();
}

// --- The main unit

void cUnitList::SetMainUnit(cUnitManager* unit) {
  // A unit that is not connected is refused and the present main unit stays. Null is accepted and
  // leaves none.
  if (unit && unit->connectionStatus() != cUnitManager::STATUS_CONNECTED) return;
  if (mMainUnit) mMainUnit->SetIsMainUnit(false);
  mMainUnit = unit;
  if (mMainUnit) mMainUnit->SetIsMainUnit(true);
  emit mainUnitChanged();
  emit mOwner->forceCloseAllPopups();
}

// The inverse of mainUnitIndexInConnectedProjectUnits: units that are not connected take no
// number. A negative index, or one past the last connected unit, changes nothing.
void cUnitList::setMainUnitByIndexInConnectedProjectUnits(int Index) {
  if (Index < 0) return;
  int connected = 0;
  for (cUnitManager* unit : mUnits->toList()) {
    if (!unit || unit->connectionStatus() != cUnitManager::STATUS_CONNECTED) continue;
    if (connected++ == Index) {
      SetMainUnit(unit);
      return;
    }
  }
}

// --- Setting a unit's clock from the PC's

void cUnitList::CheckUnitTimeSyncNeeded() {
  // The pending unit is held by a QPointer, which turns null when the unit is deleted, so a
  // removed unit cannot be asked here.
  if (mPendingSync && !mPendingSync->UnitTimeSyncNeeded()) {
    mPendingSync = nullptr;
    emit pendingUnitConfirmSyncTimeChanged();
  }
  for (cUnitManager* unit : mUnits->toList()) {
    if (unit && unit->UnitTimeSyncNeeded()) {
      mPendingSync = unit;
      emit pendingUnitConfirmSyncTimeChanged();
      mSyncCheck.start();
      return;
    }
  }
}

// The unit's own flag must be cleared before the check at the end, or the same unit would become
// pending again at once. That check then brings up the next unit, so several are handled one after
// another.
void cUnitList::dismissPendingUnitConfirmSyncTime() {
  if (mPendingSync) {
    mPendingSync->ClearUnitTimeSyncNeeded();
    mPendingSync = nullptr;
    emit pendingUnitConfirmSyncTimeChanged();
  }
  CheckUnitTimeSyncNeeded();
}

// Makes the main unit pending without testing whether its clock needs setting.
void cUnitList::setMainUnitConfirmSyncTime() {
  mPendingSync = mMainUnit;
  emit pendingUnitConfirmSyncTimeChanged();
}

// The loop does not skip the given unit by itself; isDisconnecting does. It must already be true
// when this is called, or a unit that still reports a connection could be chosen as its own
// successor.
void cUnitList::HandleUnitDisconnected(cUnitManager* unit) {
  mOwner->ChannelListsChanged();
  if (unit != mMainUnit) return;
  for (cUnitManager* other : mUnits->toList()) {
    if (other && other->connectedToUnit() && !other->isDisconnecting()) {
      SetMainUnit(other);
      return;
    }
  }
  SetMainUnit(nullptr);
}

void cUnitList::CheckUnitsAfterConnectionStatusChange() {
  mOwner->projects()->RunProjectAutoConnection();
  // Cleared by hand instead of through SetMainUnit, so popups are not closed by this step; they
  // are when a successor is set below.
  if (mMainUnit && (!mMainUnit->connectedToUnit() || mMainUnit->isDisconnecting())) {
    mMainUnit->SetIsMainUnit(false);
    mMainUnit = nullptr;
    emit mainUnitChanged();
  }
  if (mMainUnit == nullptr) {
    for (cUnitManager* unit : mUnits->toList()) {
      if (unit && unit->connectedToUnit() && !unit->isDisconnecting()) {
        SetMainUnit(unit);
        break;
      }
    }
  }
  if (mMainUnit == nullptr) emit mOwner->jumpToUnitTabSignal();
}

// Metering runs while everything is quiet: no project auto-connection, no unit connecting
// to a unit on the network, none restoring or writing a configuration.
void cUnitList::CheckMeteringStatus() {
  bool quiet = !(mOwner->projects()->inProjectMode() && mOwner->projects()->projectAutoConnecting());
  const QList<cUnitManager*> units = mUnits->toList();
  for (const cUnitManager* unit : units) {
    if (unit->connectingToUnit() && !unit->offline()->Active()) quiet = false;
    if (unit->config()->restoringConfig() || unit->config()->writingConfig()) quiet = false;
  }
  // The verdict covers all units, so a single one connecting or restoring stops metering on every
  // unit. This runs on many signals, so the mirrors get the same call repeatedly without a change
  // between.
  for (cUnitManager* unit : units) {
    if (quiet)
      unit->mirror()->StartMetering();
    else
      unit->mirror()->StopMetering();
  }
}
