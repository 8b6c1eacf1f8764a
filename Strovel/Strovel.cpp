/*
 * Holds the application's unit managers and joins their separate states into one for the user
 * interface. The constructor runs a table of steps whose order matters, as later steps use objects
 * made by earlier ones. Each added unit manager has its signals forwarded as signals of this
 * object; a connection status change also leads to a new choice of main unit and to metering being
 * started or stopped. The lists of available units are rebuilt whole whenever the unit finder
 * reports a unit found or lost. Connecting outside a project replaces the units already held,
 * while inside a project it adds to or reuses them.
 */
#include "Strovel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSharedMemory>
#include <QRegularExpression>
#include <cmath>
#include <cstring>

#include "Encryption.h"
#include "EventLogServer.h"
#include "Keyring.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitFinder.h"
#include "UserPermissionsQuery.h"

namespace {
const char* const LOCAL_EVENT_LOG_CLIENT_NAME = "SV Local Event Log Client";
const char* const EVENT_LOG_SERVER_NAME = "Event Log Server";
const char* const DISCOVERY_FIND_STRING = "Vosker Find";
}  // namespace

// The objects the application object creates, in order. A row without a function is
// not built yet; its member stays null until then.
const cStrovel::sConstructionStep cStrovel::CONSTRUCTION_STEPS[] = {
    {"own signal connections", &cStrovel::ConnectOwnSignals},
    {"local event log client", &cStrovel::CreateLocalEventLogClient},
    {"keyring", &cStrovel::CreateKeyring},
    {"last connected units", &cStrovel::ReadLastConnectedUnits},
    {"unit finder connections", &cStrovel::ConnectUnitFinder},
    {"recent projects, available-unit models and units model", &cStrovel::CreateRecentProjectsAndUnitModels},
    {"updater backend", nullptr},
    {"available units", &cStrovel::AvailableUnitsForConnectionChangedSlot},
    {"library manager", nullptr},
    {"user permissions query", &cStrovel::CreateUserPermissionsQuery},
    {"channel view models", &cStrovel::CreateChannelViewModels},
    {"channel view edit backend", nullptr},
    {"PEQ multi-control", nullptr},
    {"level multi-control", nullptr},
    {"delay multi-control", nullptr},
    {"gate multi-control", nullptr},
    {"compressor multi-control", nullptr},
    {"colour multi-control", nullptr},
    {"limiter multi-control", nullptr},
    {"copy/reset backend", nullptr},
    {"primary-window crossover graph backend", nullptr},
    {"secondary-window crossover graph backend", nullptr},
    {"UI configuration manager", nullptr},
};

// The object pointers start as null because the steps at the end fill in only some of them; a
// member whose row has no function stays null.
cStrovel::cStrovel()
    : cQObjectCppOwned(nullptr),
      mBusy(false),
      mSelectedZone(0),
      mSelectedInput(0),
      mSelectedGroup(0),
      mShiftKeyDown(false),
      mControlKeyDown(false),
      mRecentProjects(nullptr),
      mAvailableUnitsForConnection(nullptr),
      mAvailableRecentUnits(nullptr),
      mAvailableUnitsExcludingRecent(nullptr),
      mAvailableUnitsNotInProject(nullptr),
      mInProjectMode(false),
      mProjectClosing(false),
      mProjectDocument(),
      mProjectAutoConnecting(false),
      mDisconnectRequested(false),
      mMultiConfigRestoring(false),
      mMultiConfigWriting(false),
      mMultiConfigProceeding(false),
      mKeyring(nullptr),
      mUnits(nullptr),
      mMainUnit(nullptr),
      mLibraryManager(nullptr),
      mOfflineLock(new QSharedMemory()),
      mHelpViewer(nullptr),
      mUpdaterBackend(nullptr),
      mUserPermissionsQuery(nullptr),
      mPrimaryWindowInputViews(nullptr),
      mPrimaryWindowZoneViews(nullptr),
      mSecondaryWindowInputViews(nullptr),
      mSecondaryWindowZoneViews(nullptr),
      mPrimaryWindowInputViewIndex(0),
      mPrimaryWindowZoneViewIndex(0),
      mSecondaryWindowInputViewIndex(0),
      mSecondaryWindowZoneViewIndex(0),
      mPrimaryWindowInputView(nullptr),
      mPrimaryWindowZoneView(nullptr),
      mSecondaryWindowInputView(nullptr),
      mSecondaryWindowZoneView(nullptr),
      mChannelViewEditBackend(nullptr),
      mPEQMultiControl(nullptr),
      mLevelMultiControl(nullptr),
      mDelayMultiControl(nullptr),
      mGateMultiControl(nullptr),
      mCompMultiControl(nullptr),
      mColourMultiControl(nullptr),
      mLimiterMultiControl(nullptr),
      mCopyResetBackend(nullptr),
      mPrimaryWindowXoverGraphBackend(nullptr),
      mSecondaryWindowXoverGraphBackend(nullptr),
      mDestroying(false),
      mUIConfig(nullptr),
      mErrorSeen(false),
      mNotificationSeen(false) {
  // Runs once the members are initialised, in table order. The available units step, for instance,
  // clears lists that the models step creates and compares with the last connected units read
  // before it.
  for (const sConstructionStep& step : CONSTRUCTION_STEPS)
    if (step.create) (this->*step.create)();
}

cStrovel::~cStrovel() {
  // Set before anything is torn down: disconnectFromUnits tests it and then leaves the unit list
  // and the main unit alone.
  mDestroying = true;
  // The event log client is destroyed under the syscall poll lock, just as it is created under a
  // syscall lock. The event lists are emptied under the same lock.
  SyscallMessagesPollLock();
  mLocalEventLogClient.reset();
  DeleteObjectsLater(mLocalEvents);
  DeleteObjectsLater(mSuppressedLocalEvents);
  SyscallMessagesPollUnLock();

  mMonitoredUnit.clear();
  mPendingUnitConfirmSyncTime.clear();
  mPrimaryWindowInputViewTitles.clear();
  mPrimaryWindowZoneViewTitles.clear();
  mSecondaryWindowInputViewTitles.clear();
  mSecondaryWindowZoneViewTitles.clear();
  delete mOfflineLock;  // releases a held offline lock
  mOfflineLock = nullptr;
}

// Reads the same table as the constructor, so giving a row its function both builds the object and
// removes its name from this list.
QStringList cStrovel::PendingConstructionSteps() {
  QStringList names;
  for (const sConstructionStep& step : CONSTRUCTION_STEPS)
    if (step.create == nullptr) names.append(QString::fromLatin1(step.name));
  return names;
}

// --- Construction steps

void cStrovel::ConnectOwnSignals() {
  // Qt calls directly connected slots in the order they were connected. The check comes first so
  // that the main unit is settled before the index signal below makes listeners read it.
  connect(this, &cStrovel::connectionStatusChanged, this, &cStrovel::CheckUnitsAfterConnectionStatusChange);
  connect(this, &cStrovel::connectionStatusChanged, this, &cStrovel::mainUnitIndexInConnectedProjectUnitsChanged);
  connect(this, &cStrovel::connectionStatusChanged, this, &cStrovel::connectedProjectUnitNamesChanged);
  connect(this, &cStrovel::connectionStatusChanged, this, &cStrovel::isBusyChanged);
  connect(this, &cStrovel::connectionStatusChanged, this, &cStrovel::CheckMeteringStatus);
  // The index depends on the main unit as well as on which units are connected, so both changes
  // announce it.
  connect(this, &cStrovel::mainUnitChanged, this, &cStrovel::mainUnitIndexInConnectedProjectUnitsChanged);
}

void cStrovel::CreateLocalEventLogClient() {
  // Held until the end of the step, so the client is created, connected and linked as one action
  // under the lock.
  cSyscallLocker lock;
  mLocalEventLogClient.reset(new cEventLogClient(LOCAL_EVENT_LOG_CLIENT_NAME));
  // These connections are matched by signature text at run time. Changing a parameter type on one
  // side still compiles, but the connection then fails with only a warning.
  connect(mLocalEventLogClient.get(), SIGNAL(PriorEventsOccurred(QList<sTraceEvent>, bool)), this,
          SLOT(PriorEventsOccurredLocal(QList<sTraceEvent>, bool)));
  connect(mLocalEventLogClient.get(), SIGNAL(EventOccurred(sTraceEvent)), this, SLOT(EventOccurredLocal(sTraceEvent)));
  // Linked last, when both signals already have their receivers, so events delivered as a result
  // of linking are not missed.
  mLocalEventLogClient->LinkToServer(EVENT_LOG_SERVER_NAME, true, true);
}

void cStrovel::CreateKeyring() {
  mKeyring = new cKeyring(this);
  // The keyring is a child of this object; this keeps the QML engine from ever taking it over and
  // deleting it as garbage.
  QQmlEngine::setObjectOwnership(mKeyring, QQmlEngine::CppOwnership);
}

void cStrovel::ConnectUnitFinder() {
  // Not fatal: without a finder the lists of available units are simply rebuilt as empty.
  if (gMultiUnitFinder == nullptr) {
    ERR_TRACE("No unit finder to follow");
    return;
  }
  // Found and lost share one slot because it rebuilds the lists from the finder's present state
  // and does not need to know which unit changed.
  connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, this, &cStrovel::AvailableUnitsForConnectionChangedSlot);
  connect(gMultiUnitFinder, &cMultiUnitFinder::UnitLost, this, &cStrovel::AvailableUnitsForConnectionChangedSlot);
}

void cStrovel::CreateRecentProjectsAndUnitModels() {
  mRecentProjects = new QQmlObjectListModel<cRecentProject>(this);
  ReadRecentProjects();
  // These four lists are cleared without a null test when the available units are rebuilt, so they
  // must exist before that step runs.
  mAvailableUnitsForConnection = new QQmlObjectListModel<cAvailableUnit>(this);
  mAvailableRecentUnits = new QQmlObjectListModel<cAvailableUnit>(this);
  mAvailableUnitsExcludingRecent = new QQmlObjectListModel<cAvailableUnit>(this);
  mAvailableUnitsNotInProject = new QQmlObjectListModel<cAvailableUnit>(this);
  // Most methods that walk the units use this list without a null test, so they may be called only
  // after this step.
  mUnits = new QQmlObjectListModel<cUnitManager>(this);
}

void cStrovel::CreateUserPermissionsQuery() { mUserPermissionsQuery = new cUserPermissionsQuery(this); }

void cStrovel::CreateChannelViewModels() {
  mPrimaryWindowInputViews = new QQmlObjectListModel<cChannelView>(this);
  mPrimaryWindowZoneViews = new QQmlObjectListModel<cChannelView>(this);
  mSecondaryWindowInputViews = new QQmlObjectListModel<cChannelView>(this);
  mSecondaryWindowZoneViews = new QQmlObjectListModel<cChannelView>(this);
}

// --- Keyboard state

bool cStrovel::eventFilter(QObject* watched, QEvent* event) {
  // The state is taken from the application and not from the event, so an event of another kind
  // also brings the two flags up to date.
  const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  if (shift != mShiftKeyDown) {
    mShiftKeyDown = !mShiftKeyDown;
    emit shiftKeyDownChanged();
  }
  if (control != mControlKeyDown) {
    mControlKeyDown = !mControlKeyDown;
    emit controlKeyDownChanged();
  }
  // The event is only observed: the base class returns false, so it goes on to its target.
  return QObject::eventFilter(watched, event);
}

// --- Busy and aggregate unit state

bool cStrovel::isBusy() const {
  // The own flag is enough by itself. Otherwise one unit that is busy or still connecting makes
  // the whole application busy.
  if (mBusy) return true;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && (unit->isBusy() || unit->connectionStatus() == cUnitManager::STATUS_CONNECTING)) return true;
  return false;
}

// Changes only the own flag. After setIsBusy(false), isBusy() can still be true because of a unit,
// so listeners must read the value again.
void cStrovel::setIsBusy(bool busy) {
  if (busy == mBusy) return;
  mBusy = busy;
  emit isBusyChanged();
}

bool cStrovel::connectingToUnit() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTING) return true;
  return false;
}

bool cStrovel::connectedToUnit() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTED) return true;
  return false;
}

// With several units connecting, the first in list order is named; the text is empty when there is
// none.
QString cStrovel::connectingToUnitName() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTING) return unit->unitName();
  return QString();
}

// The mean over all units, rounded: units at 100 and 50 percent give 150 / 2 = 75. A null entry
// counts as 0 but still belongs to the divisor. An empty list gives 0 and avoids a division by
// zero.
int cStrovel::connectionCompletionPercent() const {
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

bool cStrovel::restoringConfig() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->restoringConfig()) return true;
  return false;
}

bool cStrovel::writingConfig() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->writingConfig()) return true;
  return false;
}

// Not a mean: the progress of the first unit in the list that is restoring or writing. With none
// at work it is 100, so an idle state reads as finished.
int cStrovel::configProgress() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && (unit->restoringConfig() || unit->writingConfig())) return unit->configProgress();
  return 100;
}

bool cStrovel::isMultiUnit() const { return mUnits->count() > 1; }

// The index counts only connected units, to match the list of connectedProjectUnitNames. With one
// unit connecting, one connected and then the main unit, the result is 1, not 2. It is -1 without
// a main unit or when that unit is not in the list.
int cStrovel::mainUnitIndexInConnectedProjectUnits() const {
  if (mMainUnit == nullptr) return -1;
  int connectedBefore = 0;
  for (cUnitManager* unit : mUnits->toList()) {
    if (unit == mMainUnit) return connectedBefore;
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTED) ++connectedBefore;
  }
  return -1;
}

QStringList cStrovel::connectedProjectUnitNames() const {
  QStringList names;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->connectionStatus() == cUnitManager::STATUS_CONNECTED) names.append(unit->unitName());
  return names;
}

bool cStrovel::projectUnitsAvailableToDisconnect() const { return mInProjectMode && connectedToUnit(); }

// One unit is enough: it must be neither connecting nor connected, and its version must not
// mismatch. AddUnitManager ties the change signal to both of these conditions.
bool cStrovel::projectUnitsAvailableToConnect() const {
  if (!mInProjectMode) return false;
  for (cUnitManager* unit : mUnits->toList()) {
    if (unit == nullptr) continue;
    const int status = unit->connectionStatus();
    if (status != cUnitManager::STATUS_CONNECTING && status != cUnitManager::STATUS_CONNECTED &&
        !unit->availableUnitVersionMismatch())
      return true;
  }
  return false;
}

// An unchanged value emits nothing, which keeps a binding that writes the value back from going
// round in circles.
void cStrovel::setProjectLocation(const QString& location) {
  if (location == mProjectLocation) return;
  mProjectLocation = location;
  emit projectLocationChanged();
}

void cStrovel::setImportSource(const QString& source) {
  if (source == mImportSource) return;
  mImportSource = source;
  emit importSourceChanged();
}

// --- Unit list

int cStrovel::NextUniqueId() const {
  // One above the highest number in use: units 0 and 4 give 5, so gaps are not filled, and an
  // empty list gives 0. A number can return once the unit with the highest one has gone.
  int next = 0;
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->uniqueId() + 1 > next) next = unit->uniqueId() + 1;
  return next;
}

// An exact comparison, case included; the first match in list order wins.
cUnitManager* cStrovel::FindUnitManagerByName(const QString& unitName) const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->unitName() == unitName) return unit;
  return nullptr;
}

// The password is brought to exactly 16 bytes before it is encrypted: "abc" becomes those three
// letters and 13 spaces, and characters after the sixteenth are ignored. A change to this padding
// would give other hashes than those already stored in a keyring.
ULONG cStrovel::HashPassword(const QString& password) {
  char bytes[17];
  memset(bytes, ' ', 16);
  bytes[16] = '\0';
  for (int i = 0; i < 16 && i < password.size(); ++i) {
    // One byte per character: code 233 is kept, while code 8364 does not fit and becomes a zero
    // byte.
    const ushort code = password.at(i).unicode();
    bytes[i] = code >= 256 ? char(0) : char(code);
  }
  return cEncryption::EncryptPassword(bytes);
}

bool cStrovel::isIPAddressValid(const QString& IPAddress, bool AllowDomainNames) const {
  // The last number is held to 254 where the first three may reach 255, so an address ending in
  // 255 is refused. The whole text must match, without spaces around it.
  static const QRegularExpression ipv4(QStringLiteral(
      "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-4]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
  // At least one dot is needed, labels have 1 to 63 characters without a hyphen at either end, and
  // the last part is 2 to 6 letters. A single word without a dot therefore fails.
  static const QRegularExpression domain(QStringLiteral("^((?!-)[A-Za-z0-9-]{1,63}(?<!-)\\.)+([A-Za-z]{2,6})$"));
  if (ipv4.match(IPAddress).hasMatch()) return true;
  return AllowDomainNames && domain.match(IPAddress).hasMatch();
}

// The length is measured after trimming, so a name with spaces around it can pass; the caller's
// text itself is not changed.
bool cStrovel::isUnitNameValid(const QString& text) const {
  const QString name = text.trimmed();
  return !name.isEmpty() && name.size() <= 16 && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char('\\'));
}

namespace {
const QRgb CHANNEL_COLOURS[] = {qRgb(50, 50, 50),   qRgb(116, 0, 0),    qRgb(0, 78, 0),     qRgb(110, 110, 0),
                                qRgb(0, 99, 150),   qRgb(61, 34, 134),  qRgb(22, 114, 114), qRgb(220, 220, 220)};
// Guards the array index in the two methods below, so it must change together with the table.
const int NUMBER_OF_CHANNEL_COLOURS = 8;
// The one light entry of the table, the last, on which white text would be hard to read.
const int LIGHT_CHANNEL_COLOUR = 7;
}  // namespace

// Index 8 and above are traced and answered with the first, dark colour. contrastColourForIndex
// answers them with white, so the two fallbacks still go together.
QColor cStrovel::colourForIndex(UBYTE index) {
  if (index >= NUMBER_OF_CHANNEL_COLOURS) {
    ERR_TRACE("Invalid colour index requested");
    return QColor(CHANNEL_COLOURS[0]);
  }
  return QColor(CHANNEL_COLOURS[index]);
}

QColor cStrovel::contrastColourForIndex(UBYTE index) {
  if (index >= NUMBER_OF_CHANNEL_COLOURS) {
    ERR_TRACE("Invalid colour index requested");
    return QColor(Qt::white);
  }
  return index == LIGHT_CHANNEL_COLOUR ? QColor(Qt::black) : QColor(Qt::white);
}

// Keeps the table's order, so a position in this list is also the index that colourForIndex takes.
QList<QColor> cStrovel::availableLEDColours() {
  QList<QColor> colours;
  for (QRgb colour : CHANNEL_COLOURS) colours.append(QColor(colour));
  return colours;
}

// The same trimmed length of 1 to 16 as for a unit name, but slashes are allowed here.
bool cStrovel::isUserNameValid(const QString& text) const {
  const QString name = text.trimmed();
  return !name.isEmpty() && name.size() <= 16;
}

// The connection is tested first, so a simulated unit is called simulated only while it is
// connected.
QString cStrovel::UnitLocationText(cUnitManager* unit) const {
  if (unit == nullptr || !unit->connectedToUnit()) return QStringLiteral("N/A");
  if (unit->isConnectedOffline()) return QStringLiteral("(Simulated)");
  return QStringLiteral("at %1").arg(unit->connectedUnitIPAddressActual());
}

void cStrovel::connectToUnit(const QString& UnitName, const QString& UserName, const QString& Password) {
  ConnectToUnitWithHash(UnitName, UserName, HashPassword(Password), false);
}

// Returns without a signal when the keyring is missing or locked or holds no entry for this unit
// and user; the units already held are then untouched.
void cStrovel::connectToUnitWithKeyring(const QString& UnitName, const QString& UserName) {
  if (mKeyring == nullptr || mKeyring->locked()) return;
  ULONG hashedPassword = 0;
  if (!mKeyring->GetUnitUserHashedPassword(UnitName, UserName, hashedPassword)) return;
  ConnectToUnitWithHash(UnitName, UserName, hashedPassword, true);
}

void cStrovel::ConnectToUnitWithHash(const QString& unitName, const QString& userName, ULONG hashedPassword,
                                     bool fromKeyring) {
  // Outside a project the new unit replaces all others. Inside one they stay, and a manager of the
  // same name is used again below.
  if (!mInProjectMode) disconnectFromUnits();
  // Taken from the unit's announcement. It stays 0 when no available unit has this name, and the
  // connection is attempted all the same.
  int unitType = 0;
  for (cAvailableUnit* item : mAvailableUnitsForConnection->toList()) {
    if (item && item->unitName() == unitName) {
      unitType = item->unitType();
      break;
    }
  }
  cUnitManager* unit = mInProjectMode ? FindUnitManagerByName(unitName) : nullptr;
  if (unit == nullptr) {
    unit = new cUnitManager(this, NextUniqueId(), unitName, userName, unitType);
    AddUnitManager(unit, true);
  }
  // Comes after AddUnitManager, so the status changes of this attempt already reach the
  // application's signals.
  unit->ConnectToUnitWithHashedPassword(userName, hashedPassword, fromKeyring);
}

// A unit already in the list is refused, as connecting its signals a second time would run every
// slot twice.
void cStrovel::AddUnitManager(cUnitManager* unit, bool updateProject) {
  if (unit == nullptr || mUnits->contains(unit)) return;
  mUnits->append(unit);
  emit isMultiUnitChanged();
  emit projectUnitsAvailableToConnectChanged();
  // Forwarded signal to signal: a unit's change also triggers what ConnectOwnSignals attached to
  // the application's own signal, including the choice of the main unit.
  connect(unit, &cUnitManager::connectionStatusChanged, this, &cStrovel::connectionStatusChanged);
  connect(unit, &cUnitManager::isBusyChanged, this, &cStrovel::isBusyChanged);
  connect(unit, &cUnitManager::connectionCompletionPercentChanged, this,
          &cStrovel::connectionCompletionPercentChanged);
  connect(unit, &cUnitManager::restoringConfigChanged, this, &cStrovel::restoringConfigChanged);
  connect(unit, &cUnitManager::writingConfigChanged, this, &cStrovel::writingConfigChanged);
  connect(unit, &cUnitManager::configProgressChanged, this, &cStrovel::configProgressChanged);
  connect(unit, &cUnitManager::hostLostComms, this, &cStrovel::CheckUnitsAfterLostCommsOrDisconnected);
  connect(unit, &cUnitManager::hostDisconnected, this, &cStrovel::CheckUnitsAfterLostCommsOrDisconnected);
  connect(unit, &cUnitManager::connectionStatusChanged, this, &cStrovel::projectUnitsAvailableToConnectChanged);
  connect(unit, &cUnitManager::availableUnitVersionMismatchChanged, this,
          &cStrovel::projectUnitsAvailableToConnectChanged);
  connect(unit, &cUnitManager::errorOrNotificationActiveChanged, this, &cStrovel::errorOrNotificationActiveChanged);
  // Restoring, writing and being busy have no path to the metering check through the status
  // signal, so they are connected to it directly.
  connect(unit, &cUnitManager::restoringConfigChanged, this, &cStrovel::CheckMeteringStatus);
  connect(unit, &cUnitManager::isBusyChanged, this, &cStrovel::CheckMeteringStatus);
  connect(unit, &cUnitManager::writingConfigChanged, this, &cStrovel::CheckMeteringStatus);
  // With false the unit is only listed and connected; the project and the list of units outside it
  // are left as they are.
  if (!updateProject) return;
  if (mInProjectMode && !mProjectClosing)
    UpdateProjectUnits();
  else
    UpdateAvailableUnitsNotInProject();
}

void cStrovel::disconnectFromUnits() {
  if (mPendingUnitConfirmSyncTime) mPendingUnitConfirmSyncTime.clear();
  if (!mDestroying) {
    // A copy, because the list is emptied before the units are dealt with.
    const QList<cUnitManager*> units = mUnits->toList();
    if (mMainUnit) SetMainUnit(nullptr);
    // Emptied before the units disconnect, so a slot that runs meanwhile finds no units and cannot
    // make one of the departing ones the main unit.
    mUnits->clear();
    for (cUnitManager* unit : units) {
      if (unit == nullptr) continue;
      unit->disconnectFromUnit();
      // Cut after the disconnection, so signals emitted during it still arrive, but before the
      // deletion, so nothing later from this unit does.
      disconnect(unit, nullptr, this, nullptr);
      // Deferred to the event loop, as this method may have been reached from a signal of the unit
      // itself.
      unit->deleteLater();
    }
    // Announced once for all units and only when there were any, after the list has reached its
    // final state.
    if (!units.isEmpty()) {
      emit isMultiUnitChanged();
      emit connectionStatusChanged();
    }
  }
  emit pendingUnitConfirmSyncTimeChanged();
}

// The first unit with something to ask decides the text; an empty result means that no unit asks
// for confirmation.
QString cStrovel::disconnectFromUnitsConfirm() const {
  for (cUnitManager* unit : mUnits->toList()) {
    const QString text = unit ? unit->disconnectFromUnitConfirm() : QString();
    if (!text.isEmpty()) return text;
  }
  return QString();
}

void cStrovel::DisconnectFromUnitsUnlessProjectOpen() {
  if (!mInProjectMode) disconnectFromUnits();
}

bool cStrovel::AnyUnitConnectedOffline() const {
  for (cUnitManager* unit : mUnits->toList())
    if (unit && unit->isConnectedOffline()) return true;
  return false;
}

// A unit that is not fully connected is refused and the present main unit stays. Null is accepted
// and means that there is none.
void cStrovel::SetMainUnit(cUnitManager* unit) {
  if (unit && unit->connectionStatus() != cUnitManager::STATUS_CONNECTED) return;
  // The old unit loses its mark before the new one gets it, so two units are never marked at once.
  // Naming the same unit again still emits both signals.
  if (mMainUnit) mMainUnit->SetIsMainUnit(false);
  mMainUnit = unit;
  if (mMainUnit) mMainUnit->SetIsMainUnit(true);
  emit mainUnitChanged();
  emit forceCloseAllPopups();
}

// The channel lists are announced for whichever unit went. A successor is sought only when it was
// the main unit: the first that is connected and not itself disconnecting.
void cStrovel::HandleUnitDisconnected(cUnitManager* unit) {
  emit primaryWindowFilteredInputChannelsChanged();
  emit secondaryWindowFilteredInputChannelsChanged();
  emit primaryWindowFilteredZoneChannelsChanged();
  emit secondaryWindowFilteredZoneChannelsChanged();
  if (unit != mMainUnit) return;
  for (cUnitManager* other : mUnits->toList()) {
    if (other && other->connectedToUnit() && !other->isDisconnecting()) {
      SetMainUnit(other);
      return;
    }
  }
  SetMainUnit(nullptr);
}

void cStrovel::closingMainWindow() {
  // Deleting a null pointer does nothing, so this also works when the help was never opened; the
  // reset keeps a second call harmless.
  delete mHelpViewer;
  mHelpViewer = nullptr;
  closeProject();
  emit closingMainWindowSignal();
}

// Moves the pointers and deletes nothing: the events stay alive in the suppressed list, which the
// destructor hands to DeleteObjectsLater.
void cStrovel::FlushPendingEvents() {
  mSuppressedLocalEvents.append(mLocalEvents);
  mLocalEvents.clear();
}

// The caller's list is emptied first, so it holds no pointers to these objects when the event loop
// deletes them. Null entries are skipped.
void cStrovel::DeleteObjectsLater(QList<QObject*>& objects) {
  const QList<QObject*> copy = objects;
  objects.clear();
  for (QObject* object : copy)
    if (object) object->deleteLater();
}

// --- Dialogs, navigation, small services

void cStrovel::showMainDialog(const QString& dialogMessage, bool jumpToUnitTab) {
  emit showMainDialogSignal(dialogMessage, jumpToUnitTab);
}

void cStrovel::groupSelected(int group) {
  if (group == mSelectedGroup) return;
  mSelectedGroup = group;
  emit selectedGroupChanged();
}

void cStrovel::jumpToZonesConfig() { emit jumpToZonesConfigSignal(); }

// The result is empty for a URL that is not a local file.
QString cStrovel::fileNameForQUrl(const QUrl& Url) const { return Url.toLocalFile(); }

// A day the target month lacks becomes its last day: 31 January plus one month is 28 or 29
// February.
QDate cStrovel::addMonthsToDate(const QDate& Date, int Months) const { return Date.addMonths(Months); }

QDate cStrovel::addYearsToDate(const QDate& Date, int Years) const { return Date.addYears(Years); }

void cStrovel::PriorEventsOccurredLocal(QList<sTraceEvent> Events, bool SyncComplete) {
  // The local event list comes with the PC event log.
  Q_UNUSED(Events);
  Q_UNUSED(SyncComplete);
}

void cStrovel::EventOccurredLocal(sTraceEvent Event) { Q_UNUSED(Event); }

void cStrovel::CheckUnitsAfterConnectionStatusChange() {
  RunProjectAutoConnection();
  if (mMainUnit && (!mMainUnit->connectedToUnit() || mMainUnit->isDisconnecting())) {
    // Done by hand and not with SetMainUnit(nullptr), which would also close all popups. They are
    // closed only if a successor is chosen below.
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
  // Reached with no usable unit left, so the user is taken to where one can be connected.
  if (mMainUnit == nullptr) emit jumpToUnitTabSignal();
}

void cStrovel::CheckUnitsAfterLostCommsOrDisconnected() {
  // A lost unit ends the automatic connection of a project. The flag must be cleared before the
  // check below, which calls RunProjectAutoConnection first.
  if (mProjectAutoConnecting) {
    mProjectAutoConnecting = false;
    emit projectAutoConnectingChanged();
  }
  CheckUnitsAfterConnectionStatusChange();
}

// Metering runs while everything is quiet: no project auto-connection, no unit manager
// connecting to a unit on the network, none restoring or writing a configuration.
void cStrovel::CheckMeteringStatus() {
  // The status signal is connected to this slot before the step that creates the list, so the list
  // may not exist yet.
  if (mUnits == nullptr) return;
  const QList<cUnitManager*> units = mUnits->toList();
  bool quiet = !(mInProjectMode && mProjectAutoConnecting);
  for (const cUnitManager* unit : units) {
    // A simulated unit that is connecting does not count as activity.
    if (unit->connectingToUnit() && !unit->IsOfflineUnitActive()) quiet = false;
    if (unit->restoringConfig() || unit->writingConfig()) quiet = false;
  }
  // The outcome is applied to all units alike: one unit restoring its configuration stops the
  // metering of the others too.
  for (cUnitManager* unit : units) {
    if (quiet)
      unit->StartMetering();
    else
      unit->StopMetering();
  }
}

// --- Units found on the network

void cStrovel::AvailableUnitsForConnectionChangedSlot() {
  // The lists that only refer to the items are emptied before the one that owns them, so none is
  // left holding an item due for deletion.
  mAvailableRecentUnits->clear();
  mAvailableUnitsExcludingRecent->clear();
  mAvailableUnitsNotInProject->clear();
  mAvailableUnitsForConnection->clear();  // owns the items: they go later
  // Starts from all the units connected last and loses those that are found. With A and B
  // remembered and B and C found, B is recent, C is excluded from the recent ones and A remains
  // unavailable.
  mUnavailableRecentUnits = mLastConnectedUnits;

  QList<cAvailableUnit*> items;
  const QList<sUnit> found = gMultiUnitFinder
                                 ? gMultiUnitFinder->GetFoundUnitsOfFindString(QString::fromLatin1(DISCOVERY_FIND_STRING))
                                 : QList<sUnit>();
  for (const sUnit& unit : found) {
    // The first list owns the items; the other lists only refer to them.
    cAvailableUnit* item = cAvailableUnit::FromAnnouncement(mAvailableUnitsForConnection, unit.unitName, unit.infoJSON);
    items.append(item);
    if (mUnavailableRecentUnits.contains(unit.unitName)) {
      mUnavailableRecentUnits.removeAll(unit.unitName);
      mAvailableRecentUnits->append(item);
    } else {
      mAvailableUnitsExcludingRecent->append(item);
    }
  }
  // Added in one call after sorting, so the model reports one insertion and not one per unit.
  mAvailableUnitsForConnection->append(items);
  // Needs the owning list filled, and comes before the two signals so that listeners see all lists
  // in agreement.
  UpdateAvailableUnitsNotInProject();
  emit unavailableRecentUnitsChanged();
  emit availableUnitsChanged();
}

void cStrovel::UpdateAvailableUnitsNotInProject() {
  // Holds the same item pointers as the list of available units, so it has to be rebuilt whenever
  // that one is.
  mAvailableUnitsNotInProject->clear();
  for (cAvailableUnit* item : mAvailableUnitsForConnection->toList()) {
    if (item == nullptr) continue;
    item->SetProjectUnitType(item->unitType());
    emit item->projectUnitTypeChanged();
    // Project units and their availability marks come with projects.
    mAvailableUnitsNotInProject->append(item);
  }
}
