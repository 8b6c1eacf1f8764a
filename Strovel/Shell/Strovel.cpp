/*
 * Builds the application's objects from a table of steps, ties their signals to QML and tears part
 * of them down in a fixed order. The constructor walks the table, so row order is creation order
 * and a step can rely only on what earlier rows made. Error and notification state is not stored
 * here: each read asks the PC's event log first, then the units. Busy joins a flag kept here with
 * the units' own state. Methods that reach the log, units, projects or views test the pointer
 * first, as it is null until its step has run.
 */
#include "Strovel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QTimer>
#include <cstring>

#include "PageTable.h"
#include "ChannelViews.h"
#include "CompMultiControl.h"
#include "Encryption.h"
#include "HelpViewer.h"
#include "Keyring.h"
#include "LocalEventLog.h"
#include "Projects.h"
#include "RecentLists.h"
#include "Syscall.h"
#include "Trace.h"
#include "TextChecks.h"
#include "UnitList.h"
#include "UpdaterBackend.h"
#include "UnitManager.h"
#include "LibraryManager.h"

// The objects the application object creates, in order. A row without a function is
// not built yet; its member stays null until then.
const cStrovel::sConstructionStep cStrovel::CONSTRUCTION_STEPS[] = {
    {"local event log client", &cStrovel::CreateLocalEventLog},
    {"keyring", &cStrovel::CreateKeyring},
    {"last connected units", &cStrovel::CreateRecentLists},
    {"recent projects, available-unit models and units model", &cStrovel::CreateUnitList},
    {"projects", &cStrovel::CreateProjects},
    {"updater backend", &cStrovel::CreateUpdaterBackend},
    {"library manager", &cStrovel::CreateLibraryManager},
    {"channel view models", &cStrovel::CreateChannelViews},
    {"channel view edit backend", nullptr},
    {"PEQ multi-control", nullptr},
    {"level multi-control", nullptr},
    {"delay multi-control", nullptr},
    {"gate multi-control", nullptr},
    {"compressor multi-control", &cStrovel::CreateCompMultiControl},
    {"colour multi-control", nullptr},
    {"limiter multi-control", nullptr},
    {"copy/reset backend", nullptr},
    {"primary-window crossover graph backend", nullptr},
    {"secondary-window crossover graph backend", nullptr},
    {"UI configuration manager", nullptr},
};

// The text checks are made in the initializer list, so they exist before the first step runs. Rows
// with a null function are skipped.
cStrovel::cStrovel() : cQObjectCppOwned(nullptr), mTexts(new cTextChecks(this)) {
  for (const sConstructionStep& step : CONSTRUCTION_STEPS)
    if (step.create) (this->*step.create)();
}

cStrovel::~cStrovel() {
  // QML lets go of the library manager before it leaves the network.
  if (tOwnedLater<cLibraryManager> manager = std::move(mLibraryManager)) emit libraryManagerChanged();
  mUpdaterBackend.reset();
  // The viewer is created without a parent, so it needs this explicit delete. It is null when help
  // was not shown, which delete accepts.
  delete mHelpViewer;
  // The units go first: they call back into the lists and projects.
  delete mUnitList;
  mUnitList = nullptr;
}

QStringList cStrovel::PendingConstructionSteps() {
  QStringList names;
  for (const sConstructionStep& step : CONSTRUCTION_STEPS)
    if (step.create == nullptr) names.append(QString::fromLatin1(step.name));
  return names;
}

// Brings the password to exactly 16 bytes before hashing: "abc" is followed by 13 spaces, and
// characters after the sixteenth are ignored. The padding is part of what is hashed, so changing
// it changes the hash of every shorter password.
ULONG cStrovel::HashPassword(const QString& password) {
  char bytes[17];
  memset(bytes, ' ', 16);
  bytes[16] = '\0';
  for (int i = 0; i < 16 && i < password.size(); ++i) {
    const ushort code = password.at(i).unicode();
    // Codes up to 255 keep their value as one byte. A plain cast of a larger code would keep its
    // low byte, turning U+0141 into "A"; it becomes 0 instead.
    bytes[i] = code >= 256 ? char(0) : char(code);
  }
  return cEncryption::EncryptPassword(bytes);
}

// --- Construction steps

void cStrovel::CreateLocalEventLog() {
  mEventLog = new cLocalEventLog(this);
  // Signal joined to signal: the log's change is passed on as the application's own, which makes
  // QML read errorActive and notificationActive again.
  connect(mEventLog, &cLocalEventLog::errorOrNotificationActiveChanged, this,
          &cStrovel::errorOrNotificationActiveChanged);
  connect(mEventLog, &cLocalEventLog::deviceLogSignal, this, &cStrovel::deviceLogSignal);
}

void cStrovel::CreateKeyring() {
  mKeyring = new cKeyring(this);
  // Explicit C++ ownership keeps the QML engine's garbage collector from deleting the keyring.
  QQmlEngine::setObjectOwnership(mKeyring, QQmlEngine::CppOwnership);
}

void cStrovel::CreateRecentLists() { mRecent = new cRecentLists(this); }

void cStrovel::CreateUnitList() {
  mUnitList = new cUnitList(this);
  connect(mUnitList, &cUnitList::isBusyChanged, this, &cStrovel::isBusyChanged);
}

void cStrovel::CreateProjects() { mProjects = new cProjects(this); }

void cStrovel::CreateUpdaterBackend() {
  {
    // The lock covers only construction and assignment. It is released at the inner brace, so
    // handlers of the change signal do not run under it.
    cSyscallLocker lock;
    mUpdaterBackend.reset(new cUpdaterBackend(this));
  }
  emit updaterBackendChanged();
}

void cStrovel::CreateLibraryManager() {
  {
    cSyscallLocker lock;
    mLibraryManager.reset(new cLibraryManager(this));
  }
  emit libraryManagerChanged();
}

void cStrovel::CreateChannelViews() { mChannelViews = new cChannelViews(this); }

void cStrovel::CreateCompMultiControl() { mCompMultiControl = new cCompMultiControl(this); }

// --- State

bool cStrovel::eventFilter(QObject* watched, QEvent* event) {
  // The event's type is not looked at: every filtered event is just an occasion to compare the
  // current modifiers with the stored ones. A signal goes out only on a difference, so holding
  // Shift through many events gives one change.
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
  // The base implementation returns false, so the event still reaches its target.
  return QObject::eventFilter(watched, event);
}

bool cStrovel::isBusy() const { return mBusy || (mUnitList && mUnitList->UnitsBusy()); }

void cStrovel::setIsBusy(bool busy) {
  // Compares the flag kept here, not isBusy(). Clearing it while a unit is busy still emits the
  // signal, although isBusy() stays true.
  if (busy == mBusy) return;
  mBusy = busy;
  emit isBusyChanged();
}

// --- Events

bool cStrovel::errorActive() const {
  // The first active flag settles the answer; null entries in the unit list are passed over.
  // notificationActive works the same way.
  if (mEventLog && mEventLog->LocalErrorActive()) return true;
  if (mUnitList)
    for (const cUnitManager* unit : mUnitList->units()->toList())
      if (unit && unit->LocalErrorActive()) return true;
  return false;
}

bool cStrovel::notificationActive() const {
  if (mEventLog && mEventLog->LocalNotificationActive()) return true;
  if (mUnitList)
    for (const cUnitManager* unit : mUnitList->units()->toList())
      if (unit && unit->LocalNotificationActive()) return true;
  return false;
}

void cStrovel::suppressOldEvents() {
  if (mEventLog) {
    mEventLog->AddSuppressionMarker();
    // Directly connected listeners run here with the marker already in the log, but before the
    // PC's flag is cleared and before the units suppress their events.
    emit oldEventsSuppressed();
    mEventLog->ClearLocalErrorOrNotification();
  }
  if (mUnitList)
    for (cUnitManager* unit : mUnitList->units()->toList())
      if (unit) unit->SuppressOldEvents();
}

// Handles one source per call. The outer loop puts every error ahead of every notification, and
// within each round the PC comes before the units. With a notification on the PC and an error on a
// unit, the first call shows the unit's error.
void cStrovel::jumpToErrorOrNotification() {
  for (const bool isError : {true, false}) {
    if (mEventLog && (isError ? mEventLog->LocalErrorActive() : mEventLog->LocalNotificationActive())) {
      emit forceViewToLatestErrorOrNotification(isError, false);
      mEventLog->ClearLocalErrorOrNotification();
      return;
    }
    if (!mUnitList) continue;
    for (cUnitManager* unit : mUnitList->units()->toList()) {
      if (!unit || !(isError ? unit->LocalErrorActive() : unit->LocalNotificationActive())) continue;
      // Cleared before the view moves; otherwise the next call, even one made during the switching
      // delay, would stop at this unit again.
      unit->ClearLocalErrorOrNotification();
      if (unit == mUnitList->mainUnit()) {
        emit forceViewToLatestErrorOrNotification(isError, true);
      } else {
        mUnitList->SetMainUnit(unit);
        // The pages follow the new main unit first.
        QTimer::singleShot(MAIN_UNIT_SWITCH_MS, this,
                           [this, isError] { emit forceViewToLatestErrorOrNotification(isError, true); });
      }
      return;
    }
  }
}

void cStrovel::groupSelected(int group) {
  if (group == mSelectedGroup) return;
  mSelectedGroup = group;
  emit selectedGroupChanged();
}

void cStrovel::showMainDialog(const QString& dialogMessage, bool jumpToUnitTab) {
  emit showMainDialogSignal(dialogMessage, jumpToUnitTab);
}

void cStrovel::ChannelListsChanged() {
  // The units are created before the channel views, so a call arriving between those steps finds
  // null and is ignored.
  if (mChannelViews) mChannelViews->FilteredChannelsChanged();
}

void cStrovel::closingMainWindow() {
  delete mHelpViewer;
  // Null lets a later help request build a new viewer and keeps the destructor from deleting this
  // one twice.
  mHelpViewer = nullptr;
  if (mProjects) mProjects->closeProject();
  emit closingMainWindowSignal();
}

void cStrovel::showHelp() { showHelpContext(QString()); }

void cStrovel::showHelpContext(const QString& page) {
  if (mHelpViewer == nullptr) mHelpViewer = new cHelpViewer();
  mHelpViewer->ShowViewerAtPage(page);
}

void cStrovel::launchAdditionalInstance() {
  // An empty mInstanceProgram means this program's own executable.
  const QString program = mInstanceProgram.isEmpty() ? QCoreApplication::applicationFilePath() : mInstanceProgram;
  qint64 pid = 0;
  // On failure the method returns early, so mLastLaunchedInstance keeps the id of the previous
  // successful launch.
  if (!QProcess::startDetached(program, {}, QString(), &pid)) {
    ERR_TRACE("Unable to start another copy of %s", qPrintable(program));
    return;
  }
  mLastLaunchedInstance = pid;
}

void cStrovel::closeMultiControls() {
  // In the order PEQ, level, delay, gate, compressor, colour, limiter; the ones not built
  // yet join here.
  if (mCompMultiControl) mCompMultiControl->requestClose();
}

QVariantList cStrovel::pages() const { return nPageTable::ForQml(); }

namespace {
// The engine's dynamic property that holds the shell it shows.
const char* const SHOWN_SHELL = "zmxShownShell";
}  // namespace

void cStrovel::ShowIn(QQmlEngine* engine, cStrovel* strovel) {
  // The shell is owned by C++ code, so the engine must not delete it when its own objects are
  // collected.
  QJSEngine::setObjectOwnership(strovel, QJSEngine::CppOwnership);
  // Stored as a plain QObject pointer, the type ShownIn has to ask for when it reads the property
  // back.
  engine->setProperty(SHOWN_SHELL, QVariant::fromValue<QObject*>(strovel));
}

cStrovel* cStrovel::ShownIn(QQmlEngine* engine) {
  // Without an earlier ShowIn the property is an invalid variant, which yields a null pointer; the
  // cast passes that on and the caller receives null after the warning.
  auto* strovel = qobject_cast<cStrovel*>(engine->property(SHOWN_SHELL).value<QObject*>());
  if (!strovel) qWarning("No shell was shown in this QML engine");
  return strovel;
}
