/*
 * Runs one session with a unit, from the first enquiry to the disconnection, and leaves the detail
 * to its helper objects. An attempt goes from BeginConnecting through InitialEnquiryComplete,
 * AcceptIdentification and UserProfilesReceived to the mirror's Build, and the last linked input
 * channel makes it a connection. The stages are joined by signals, so these handlers check
 * mConnectionStatus and drop reports of an attempt that has ended. A failed enquiry, a refused
 * login and a lost connection end in ResetConnection. The owner may be null; dialogs, lists and
 * project updates are then left out.
 */
#include "UnitManager.h"
#include "UnitConfigArchive.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>

#include "AudioPlaybackBackend.h"
#include "ConnectionProgress.h"
#include "DateTimeUIManager.h"
#include "DiscoveryObject.h"
#include "DottedIPAddressConnectionCheck.h"
#include "EventLogServer.h"
#include "Keyring.h"
#include "NetworkConnection.h"
#include "NTPBackend.h"
#include "NetworkReports.h"
#include "ObjectNames.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "SelectionGrids.h"
#include "RecentLists.h"
#include "Strovel.h"
#include "SystemBuilder.h"
#include "TextChecks.h"
#include "Trace.h"
#include "UnitFinder.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitTypeEnum.h"

namespace {

// Two kinds of names: those of this side's objects go through Naming().LocalName, those of the
// unit's objects through Naming().UnitPath. The profile manager and the event log each need one of
// both.
const char* const DISCOVERY_OBJECT_NAME = "SV Discovery Object";
const char* const USER_PROFILE_MANAGER_NAME = "SV User Profile Manager";
const char* const UNIT_USER_PROFILE_MANAGER_NAME = nObjectNames::USER_PROFILE_MANAGER;
const char* const UNIT_EVENT_LOG_CLIENT_NAME = "SV Unit Event Log Client";
const char* const UNIT_EVENT_LOG_SERVER_NAME = nObjectNames::EVENT_LOG_SERVER;
// These three counts are not taken from the identification record. AcceptIdentification puts the
// same values into the shape of each unit, whatever its type.
const int EXPANDER_RETURNS = 12;
const int AEC_CHANNELS = 12;
const int FBA_CHANNELS = 8;

// Called for a boot status other than 0, which InitialEnquiryComplete takes as a good start. A
// status above 4 or below 0 gives "Unknown error".
QString HardwareFailureText(int bootStatus) {
  switch (bootStatus) {
    case 1:
      return QStringLiteral("Failed to connect to LPC");
    case 2:
      return QStringLiteral("Failed to program Mixer FPGA");
    case 3:
      return QStringLiteral("Failed to program Orvix FPGA");
    case 4:
      return QStringLiteral("Failed to program I/O Port FPGA");
    default:
      return QStringLiteral("Unknown error");
  }
}

// Both tests are needed. A unit name such as "a.b.c.d" has three dots but doesn't parse as an
// address, while the count of dots keeps out other address forms that QHostAddress would accept.
bool IsDottedAddress(const QString& text) {
  if (text.count(QLatin1Char('.')) != 3) return false;
  QHostAddress address;
  return address.setAddress(text);
}

// The network side's reports reach a session on its own thread, queued.
void FollowNetworkReports(cUnitManager* session) {
  // Looked up at each call, because the table can be replaced: the constructor calls this again on
  // tableReplaced, or the session would hear nothing from the new table.
  cNetworkConnection* network = cNetworkConnection::Instance();
  QObject::connect(network, &cNetworkConnection::LostComms, session, &cUnitManager::HostLostComms,
                   Qt::QueuedConnection);
  QObject::connect(
      network, &cNetworkConnection::ConnectionDisconnected, session,
      [session](UWORD id, std::string host, bool, QAbstractSocket::SocketError) { session->HostDisconnected(id, host); },
      Qt::QueuedConnection);
}

}  // namespace

cUnitManager::cUnitManager(cStrovel* owner, int uniqueId, const QString& unitName, const QString& userName,
                           int unitType)
    : cQObjectCppOwned(nullptr),
      mOwner(owner),
      mUniqueId(uniqueId),
      mUnitName(unitName),
      mUserName(userName),
      mUnitType(unitType),
      mProgress(new cConnectionProgress(this)),
      mLogin(new cUnitLogin(this)),
      mProject(new cProjectUnit(this)),
      mIdentity(new cUnitIdentity(this)),
      mOffline(new cOfflineRunner(this)),
      mMirror(new cUnitMirror(this, uniqueId)),
      mEvents("a unit") {
  // From here on the helpers are wired to the session. The network reports come first, followed by
  // the signals that carry an attempt from stage to stage.
  mConfig = new cUnitConfigArchive(this);
  FollowNetworkReports(this);
  connect(cNetworkReports::Instance(), &cNetworkReports::tableReplaced, this, [this] { FollowNetworkReports(this); });
  connect(mProgress, &cConnectionProgress::percentChanged, this, &cUnitManager::connectionCompletionPercentChanged);
  connect(mLogin, &cUnitLogin::profilesReceived, this, &cUnitManager::UserProfilesReceived);
  connect(mLogin, &cUnitLogin::currentUserPermissionsChanged, this, &cUnitManager::currentUserPermissionsChanged);
  connect(mIdentity, &cUnitIdentity::initialEnquiryComplete, this, &cUnitManager::InitialEnquiryComplete);
  connect(mOffline, &cOfflineRunner::childReady, this, &cUnitManager::ConnectToChild);
  connect(mOffline, &cOfflineRunner::childFailed, this, [this](const QString& message) {
    ShowDialog(message, false);
    SetBusy(false);
  });
  // Channels count from 0, so with 16 inputs the report for channel 15 completes the connection.
  // Reports outside an attempt are ignored; otherwise a channel linked again later would complete
  // the connection a second time.
  connect(mMirror, &cUnitMirror::inputChannelLinked, this, [this](int channel) {
    if (mConnectionStatus != STATUS_CONNECTING) return;
    const int inputs = mMirror->unitNumberOfInputs();
    mProgress->ChannelLinked(channel, inputs);
    if (channel + 1 == inputs) UnitConnectionCompleted();
  });
  if (mOwner) {
    // No multi-edit member outlives the drivers the teardown releases.
    connect(mMirror, &cUnitMirror::closePopups, mOwner, &cStrovel::closeMultiControls);
    connect(mMirror, &cUnitMirror::closePopups, mOwner, &cStrovel::forceCloseAllPopups);
    connect(mMirror, &cUnitMirror::channelListsChangedSignal, mOwner, &cStrovel::ChannelListsChanged);
  }
}

// With mOwner null, the calls below skip the dialogs and the unit list. The mirror is taken down
// before ResetConnection clears the login and the identity.
cUnitManager::~cUnitManager() {
  mOwner = nullptr;  // the owner may be going too
  mMirror->TearDown();
  // The rows' objects ask the session for its state: they go while it is whole.
  mMirror->ReleaseNow();
  ResetConnection();
}

QString cUnitManager::unitTypeString() const {
  switch (mUnitType) {
    case nZMXUnitType::ZMX_64_VOSKER:
      return QStringLiteral("ZMX-64");
    case nZMXUnitType::ZMX_32_BRINDEL:
      return QStringLiteral("ZMX-32");
    case nZMXUnitType::ZMX_16_QUENDLE:
      return QStringLiteral("ZMX-16");
    default:
      return QStringLiteral("Unknown");
  }
}

// The type can change only while there is neither a connection nor an attempt, since
// AcceptIdentification sets it from the record during one. The offline data is deleted while
// mUnitType still holds the old type.
void cUnitManager::setConnectedUnitType(int unitType) {
  if (unitType == mUnitType || mConnectionStatus != STATUS_NOT_CONNECTED) return;
  mOffline->DeleteData();
  mUnitType = unitType;
  emit unitTypeChanged();
  if (mOwner) mOwner->projects()->UpdateProjectUnits();
}

// An attempt in progress also reads "Not Connected", as only STATUS_CONNECTED counts.
QString cUnitManager::connectionStatusString() const {
  if (mConnectionStatus != STATUS_CONNECTED) return QStringLiteral("Not Connected");
  return isConnectedOffline() ? QStringLiteral("Connected to Offline") : QStringLiteral("Connected");
}

bool cUnitManager::isConnectedOffline() const { return mConnectionStatus == STATUS_CONNECTED && mOffline->Active(); }

void cUnitManager::SetIsMainUnit(bool isMain) {
  if (isMain == mIsMainUnit) return;
  mIsMainUnit = isMain;
  emit isMainUnitChanged();
}

// The flag is not set here: the request goes to the unit list, and mIsMainUnit changes when
// SetIsMainUnit is called.
void cUnitManager::setAsMainUnit() {
  if (!mIsMainUnit && mOwner) mOwner->unitList()->SetMainUnit(this);
}

// Emits on each call, even when the flag is already set. A login and the end of a connection clear
// the flag without a signal.
void cUnitManager::FlagUnitTimeSyncNeeded() {
  mUnitTimeSyncNeeded = true;
  emit unitTimeSyncNeededSignal();
}

void cUnitManager::SetAvailableForConnection(bool available) {
  if (available == mAvailableForConnection) return;
  mAvailableForConnection = available;
  emit availableForConnectionChanged();
}

// Each value is compared and signalled on its own, so repeating the same result emits nothing. A
// slot on one of the earlier signals still sees the old values of the fields that follow.
void cUnitManager::SetAvailableUnitInfo(bool versionMismatch, bool laterVersion, const QString& versionString,
                                        bool typeMismatch, const QString& typeString) {
  if (versionMismatch != mAvailableVersionMismatch) {
    mAvailableVersionMismatch = versionMismatch;
    emit availableUnitVersionMismatchChanged();
  }
  if (laterVersion != mAvailableLaterVersion) {
    mAvailableLaterVersion = laterVersion;
    emit availableUnitIsLaterVersionThanMeChanged();
  }
  if (versionString != mAvailableVersionString) {
    mAvailableVersionString = versionString;
    emit availableUnitVersionStringChanged();
  }
  if (typeMismatch != mAvailableTypeMismatch) {
    mAvailableTypeMismatch = typeMismatch;
    emit availableUnitTypeMismatchChanged();
  }
  if (typeString != mAvailableTypeString) {
    mAvailableTypeString = typeString;
    emit availableUnitTypeStringChanged();
  }
}

cGridSelectionTabsBackend* cUnitManager::createGenericNumberedGridSelection(QObject* ResultObject,
                                                                         const QString& Title, int GridID, int Min,
                                                                         int Max, int Columns, int CurrentValue,
                                                                         bool EvenOnly, int MinWidth) {
  return CreateNumberedGridSelection(ResultObject, Title, GridID, Min, Max, Columns, CurrentValue, EvenOnly,
                                     MinWidth);
}

cGridSelectionTabsBackend* cUnitManager::createTrackGridSelection(QObject* ResultObject, int GridID,
                                                                  int CurrentUniqueIndex) {
  // Without a playback backend the list stays empty and the grid is still created.
  QList<sTrackGridEntry> tracks;
  if (const cAudioPlaybackBackend* playback = mMirror->audioPlaybackBackend())
    for (const cAudioPlaybackTrack* track : playback->trackList()->toList())
      tracks.append({track->uniqueIndex(), track->name()});
  return CreateTrackGridSelection(ResultObject, GridID, tracks, CurrentUniqueIndex);
}

// For 23:30 UTC on a computer two hours ahead, true gives 23:30 of the same day and false gives
// 1:30 of the next. The date is therefore taken from the converted time, not from utcNow.
cUnitManager::sClockFields cUnitManager::UnitClockFields(bool unitUsesTimeZone, const QDateTime& utcNow) {
  const QDateTime time = unitUsesTimeZone ? utcNow.toUTC() : utcNow.toLocalTime();
  const QDate date = time.date();
  const QTime clock = time.time();
  return {date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second()};
}

void cUnitManager::syncUnitToLocalTime() {
  // A missing NTP backend counts as one that uses no time zone, so the unit then gets local time.
  const cNTPBackend* ntp = mMirror->ntpBackend();
  const bool utc = ntp && ntp->usingTimeZone();
  DIAG_TRACE(utc ? "Synced Unit Time to Strovel UTC" : "Synced Unit Time without time zone adjustment");
  const sClockFields f = UnitClockFields(utc, QDateTime::currentDateTimeUtc());
  if (cDateTimeUIManager* clock = mMirror->dateTimeManager())
    clock->setUnitDateTimeUTC(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

void cUnitManager::SetAutoConnect(bool autoConnect) { mProject->SetPendingAutoConnect(autoConnect); }

// The present name passes before the validity check, so keeping a name is allowed even if the
// check would refuse it. In project mode the name must also be free among the units of the list;
// outside it duplicates are not looked for.
bool cUnitManager::canChangeUnitName(const QString& UnitNameTo) const {
  const QString name = UnitNameTo.trimmed();
  if (name == mUnitName) return true;
  if (!cTextChecks(nullptr).isUnitNameValid(name)) return false;
  if (mOwner && mOwner->projects()->inProjectMode()) {
    const cUnitManager* other = mOwner->unitList()->FindUnitManagerByName(name);
    return other == nullptr || other == this;
  }
  return true;
}

void cUnitManager::changeUnitName(const QString& UnitNameTo, bool RebootIfConnected) {
  const QString name = UnitNameTo.trimmed();
  if (name == mUnitName) return;
  // Taken once at the start, because both the sending of the name and the reboot at the end depend
  // on it. An offline unit gets neither; only the session's own name changes.
  const bool onNetwork = mConnectionStatus == STATUS_CONNECTED && !mOffline->Active();
  if (onNetwork) {
    QByteArray bytes;
    bytes.reserve(name.size());
    // One byte per character: a code up to 255 is kept, so 233 becomes the single byte 233, and a
    // higher one becomes a zero byte.
    for (QChar c : name) bytes.append(c.unicode() > 255 ? '\0' : char(c.unicode()));
    if (!mIdentity->SendUnitName(bytes)) DIAG_TRACE("Unit name not sent: no discovery object");
  }
  mUnitName = name;
  emit unitNameChanged();
  if (mOwner && mOwner->projects()->inProjectMode()) {
    mOwner->projects()->UpdateProjectUnits();
    emit mOwner->forceViewToConnectionStatus();
  }
  if (onNetwork && RebootIfConnected) {
    // The reboot goes through the discovery object, so it has to be sent before the disconnection,
    // which leads to that object being dropped. The disconnection uses the text the connection was
    // opened with, so the new name doesn't disturb it.
    mIdentity->SendReboot();
    disconnectFromUnit();
  }
}

bool cUnitManager::canChangeUserName(const QString& UserNameTo) const {
  return cTextChecks(nullptr).isUserNameValid(UserNameTo.trimmed());
}

void cUnitManager::changeUserName(const QString& UserNameTo) {
  const QString name = UserNameTo.trimmed();
  if (name == mUserName) return;
  mUserName = name;
  emit userNameChanged();
  if (mOwner && mOwner->projects()->inProjectMode()) mOwner->projects()->UpdateProjectUnits();
}

// An offline unit is only disconnected, as there is no device to restart.
void cUnitManager::requestUnitRestart() {
  if (!isConnectedOffline()) mIdentity->SendReboot();
  disconnectFromUnit();
}

void cUnitManager::SetZoneMixConfigChangedBusy() {
  mZoneMixConfigChanged = true;
  SetBusy(true);
}

// The flag tells whether the busy state was set for a zone mix change. A call without it does
// nothing, so it can't end the busy state of a connection attempt.
void cUnitManager::ClearZoneMixConfigChangedBusy() {
  if (!mZoneMixConfigChanged) return;
  mZoneMixConfigChanged = false;
  SetBusy(false);
}

// A plain state, not a count: one SetBusy(false) ends it however many callers have set it.
void cUnitManager::SetBusy(bool busy) {
  if (busy == mBusy) return;
  mBusy = busy;
  emit isBusyChanged();
}

int cUnitManager::connectionCompletionPercent() const { return mProgress->Percent(); }

QObject* cUnitManager::currentUserPermissions() const { return mLogin->currentUserPermissions(); }

void cUnitManager::ShowDialog(const QString& message, bool jumpToUnitTab) {
  if (mOwner) mOwner->showMainDialog(message, jumpToUnitTab);
}

// --- Connecting

void cUnitManager::ConnectToUnitWithHashedPassword(const QString& UserName, ULONG HashedPassword,
                                                   bool PasswordFromKeyring) {
  // A connection asked for here takes the place of a pending automatic one. The user name below is
  // taken over even if an attempt is already running and the method then returns early.
  mProject->SetPendingAutoConnect(false);
  mPasswordFromKeyring = PasswordFromKeyring;
  if (mOwner) mOwner->recent()->SetLastConnectionUserName(mUserName);
  if (mUserName != UserName) {
    mUserName = UserName;
    emit userNameChanged();
    if (mOwner) mOwner->projects()->UpdateProjectUnits();
  }
  // The record exists from Begin until Clear. For a dotted address the reachability check comes
  // before the record, so both have to be tested to notice an attempt.
  if (mIdentity->Record() || mConnectionCheck) return;  // an attempt is running

  if (!mUnitName.isEmpty()) DIAG_TRACE("Attempting connection to %s...", mUnitName.toUtf8().constData());
  // The in-process unit's objects are in this registry: plain object names.
  BeginConnecting(UserName, HashedPassword, mOffline->IsInApp() ? QByteArray() : mUnitName.toLatin1());
  SetBusy(true);

  // A dotted address is checked for reachability first, and the enquiry starts from
  // CheckConnection once it answers. A name, or the in-process unit, goes straight to the enquiry.
  if (!mOffline->IsInApp() && IsDottedAddress(mUnitName)) {
    mConnectionCheck.reset(new cDottedIPAddressConnectionCheck(mUnitName.toUtf8().constData(), nullptr));
    connect(mConnectionCheck.get(), &cDottedIPAddressConnectionCheck::ConnectedSuccessSignal, this,
            &cUnitManager::CheckConnection, Qt::QueuedConnection);
    connect(mConnectionCheck.get(), &cDottedIPAddressConnectionCheck::ConnectionFailureSignal, this,
            &cUnitManager::CheckConnection, Qt::QueuedConnection);
    // Emitted only after both results are connected, so neither can be missed.
    emit mConnectionCheck->StartSignal();
    return;
  }
  mIdentity->Begin(mOffline->IsInApp() ? QString() : mUnitName, mMirror->Naming().LocalName(DISCOVERY_OBJECT_NAME));
}

// The answer of the reachability check of a dotted address: found, or timed out.
void cUnitManager::CheckConnection() {
  if (!mConnectionCheck) return;
  // One slot serves both signals, so the index of the signal that called it tells success from
  // failure. This has to be read before the check is released below.
  const bool reached = sender() == mConnectionCheck.get() &&
                       senderSignalIndex() ==
                           QMetaMethod::fromSignal(&cDottedIPAddressConnectionCheck::ConnectedSuccessSignal)
                               .methodIndex();
  // Released into deleteLater because the slot handles a signal of this very object. The pointer
  // is now empty, so a second report returns at the top and a new attempt is possible.
  mConnectionCheck.release()->deleteLater();
  // The attempt may have ended while the check ran: ResetConnection doesn't stop the check, so its
  // answer is dropped here.
  if (mConnectionStatus != STATUS_CONNECTING) return;
  if (!reached) {
    // There is no record yet on this path, so InitialEnquiryComplete reports a timeout and resets
    // the session.
    InitialEnquiryComplete();
    return;
  }
  if (!mIdentity->Record()) mIdentity->Begin(mUnitName, mMirror->Naming().LocalName(DISCOVERY_OBJECT_NAME));
}

// Common start for a unit on the network, the in-process unit and an offline child. It must run
// before the enquiry begins, because the callers then ask Naming() for names and the handlers
// accept answers only in STATUS_CONNECTING.
void cUnitManager::BeginConnecting(const QString& userName, ULONG hashedPassword, const QByteArray& hostText) {
  mConnectedUserName = userName;
  mHashedPassword = hashedPassword;
  mConnectionStatus = STATUS_CONNECTING;
  mHardwareFailureTries = 0;
  mProgress->Begin();
  emit unitNameChanged();
  // Keeps the text the attempt was started with. AcceptIdentification may replace mUnitName by the
  // reported name, but the recent units and the closing of the connection still need the original
  // text.
  mConnectedUnitNameOrAddress = mUnitName;
  mDisconnecting = false;
  mMirror->Naming().SetHost(hostText);
  emit connectedUserNameChanged();
  emit connectionStatusChanged();
}

// Reached from the enquiry's signal, from CheckConnection after a failure and from the retry timer
// below. The timer can fire after a reset, which is one reason for the status check.
void cUnitManager::InitialEnquiryComplete() {
  if (mConnectionStatus != STATUS_CONNECTING) return;  // a report of an attempt already ended
  const cDiscoveryObject* record = mIdentity->Record();
  QString message;
  if (record == nullptr || !record->mFound) {
    message = QStringLiteral("Unable to connect to %1 (Timed out)").arg(mUnitName);
  } else if (record->mBootStatus == 0) {
    // Major version 1 is required, with either a version letter or exactly minor 6 and sub-digit
    // 1. So 1.5 without a letter is refused, 1.5 with one is accepted, and major version 2 is
    // refused in both cases.
    const bool accepted = record->mVersionMajor == 1 &&
                          (record->mVersionHasLetter || (record->mVersionMinor == 6 && record->mVersionSubDigit == 1));
    if (accepted) {
      AcceptIdentification();
      return;
    }
    message = QStringLiteral("Unable to connect to %1 (Incompatible version)").arg(mUnitName);
  } else {
    // The unit's own events first, so the report comes with them.
    EnsureUnitEventLogClient();
    // Waits for the event log by calling this method again after a delay, until the client is
    // synced or the tries are used up; then the failure is shown anyway. Without a client, as for
    // the in-process unit, it is shown at once. BeginConnecting sets the count back to 0.
    if (mUnitEventLogClient && !mUnitEventLogClient->IsSynced() &&
        ++mHardwareFailureTries <= HARDWARE_FAILURE_EVENT_TRIES) {
      QTimer::singleShot(HARDWARE_FAILURE_RETRY_MS, this, &cUnitManager::InitialEnquiryComplete);
      return;
    }
    message = QStringLiteral("Error connecting to %1...\nHardware failure: %2")
                  .arg(mUnitName, HardwareFailureText(record->mBootStatus));
  }
  ShowDialog(message, true);
  ResetConnection();
}

// Requires a found record, which InitialEnquiryComplete has checked. The record decides: its type
// and name replace those the session was created with. The shape is set before the mixer
// configuration is created, and the reading of the profiles leads on to UserProfilesReceived.
void cUnitManager::AcceptIdentification() {
  const cDiscoveryObject& record = *mIdentity->Record();
  if (record.mUnitType != mUnitType) {
    mUnitType = record.mUnitType;
    emit unitTypeChanged();
  }
  sUnitShape shape;
  shape.mInputs = record.mNumberOfInputs;
  shape.mMixes = record.mNumberOfMixes;
  shape.mMicPres = record.mNumberOfMicPres;
  shape.mLocalOutputs = record.mNumberOfLocalOutputs;
  shape.mExpansionModuleType = record.mExpansionModuleType;
  shape.mExpansionModuleMode = record.mExpansionModuleMode;
  shape.mExpanderReturns = EXPANDER_RETURNS;
  shape.mAECChannels = AEC_CHANNELS;
  shape.mFBAChannels = FBA_CHANNELS;
  shape.mUnitType = mUnitType;
  mMirror->SetShape(shape);

  // A unit connected to by its address gets its own name here, so messages and keyring entries
  // from now on use that name.
  const QString reportedName = QString::fromLatin1(record.mUnitName);
  if (reportedName != mUnitName) {
    mUnitName = reportedName;
    emit unitNameChanged();
  }
  mMirror->CreateMixerConfiguration(
      mMirror->Naming().UnitPath(cStrovelMixerConfigurationDiscovery::UNIT_OBJECT_NAME));
  mLogin->ReadProfiles(mMirror->Naming().LocalName(USER_PROFILE_MANAGER_NAME).constData(), mUnitType,
                       mMirror->Naming().UnitPath(UNIT_USER_PROFILE_MANAGER_NAME), mMirror);
  mIdentity->TakeDIPSwitches();
  // The identity doesn't announce the filled record itself, so its signal is emitted from here.
  emit mIdentity->recordChanged();
}

void cUnitManager::UserProfilesReceived() {
  if (mConnectionStatus != STATUS_CONNECTING) return;
  if (mLogin->LogIn(mConnectedUserName, mHashedPassword)) {
    // The password is stored under the name the unit reported. connectToUnitWithKeyring searches
    // by mUnitName, so it finds the entry under that name but not under an address.
    cKeyring* keyring = mOwner ? mOwner->keyring() : nullptr;
    if (keyring && !keyring->locked() && !isConnectedOffline())
      keyring->setUnitUserHashedPassword(mUnitName, mConnectedUserName, mHashedPassword);
    mUnitTimeSyncNeeded = false;
    // The login alone doesn't complete the connection. Build starts the linking, and the
    // inputChannelLinked handler in the constructor calls UnitConnectionCompleted at the last
    // channel.
    mMirror->Build();
    return;
  }
  // Names the unit as the user entered it, since mUnitName may have been replaced by the reported
  // name.
  QString message = QStringLiteral("Unable to connect to %1\n(Invalid user name or password)")
                        .arg(mConnectedUnitNameOrAddress);
  if (mPasswordFromKeyring)
    message += QStringLiteral("\n\nNOTE: Credentials were from Keyring - consider updating your Keyring content");
  ShowDialog(message, true);
  if (mOwner) mOwner->projects()->cancelAutoconnect();
  ResetConnection();
}

// Falls back to the login dialog when there is no keyring, when it is locked or when it has no
// entry for this unit and user. The flag passed as true adds the keyring note to the message if
// the login is then refused.
void cUnitManager::connectToUnitWithKeyring() {
  cKeyring* keyring = mOwner ? mOwner->keyring() : nullptr;
  ULONG hashedPassword = 0;
  if (keyring && !keyring->locked() && keyring->GetUnitUserHashedPassword(mUnitName, mUserName, hashedPassword)) {
    ConnectToUnitWithHashedPassword(mUserName, hashedPassword, true);
    return;
  }
  mPasswordFromKeyring = false;
  if (mOwner) emit mOwner->showUserLoginDialogSignal(mUnitName, mUserName);
}

void cUnitManager::changeUser(const QString& UserName, const QString& Password) {
  // Checks against the profiles already read, without a new connection. If the login fails, the
  // connection and the permissions in force stay.
  if (mLogin->LogIn(UserName, cStrovel::HashPassword(Password))) return;
  ShowDialog(QStringLiteral("Invalid user/password"), false);
}

void cUnitManager::UnitConnectionCompleted() {
  DIAG_TRACE("Connection successful");
  // Set before anything else, because isConnectedOffline() below is true only in STATUS_CONNECTED.
  // Set later, an offline unit would get into the recent units.
  mConnectionStatus = STATUS_CONNECTED;
  // The recent units keep what the user typed: the unit's name or its address.
  if (mOwner && !mOwner->projects()->inProjectMode() && !isConnectedOffline())
    mOwner->recent()->AddToRecentUnits(mConnectedUnitNameOrAddress);
  emit unitNameChanged();
  SetBusy(false);
  mProgress->Complete();
  emit connectionStatusChanged();
  emit isConnectedOfflineChanged();
  mMirror->ChannelListsChanged();
}

// Brings the session back to its idle state after a failed attempt or an ended connection.
// mUnitName and mUserName stay, so the same unit can be connected again. It doesn't take the
// mirror down: paths that may have a built mirror call TearDown first.
void cUnitManager::ResetConnection() {
  mZoneMixConfigChanged = false;
  SetBusy(false);
  mUnitTimeSyncNeeded = false;
  // Changed before the helpers are cleared, so slots on their signals already see an unconnected
  // session and late answers of the enquiry are dropped.
  mConnectionStatus = STATUS_NOT_CONNECTED;
  mConnectedUnitNameOrAddress.clear();
  emit connectionStatusChanged();
  mLogin->Clear();
  mMirror->ForgetMixerConfiguration();
  mProgress->Stop();
  mIdentity->Clear();
  ReleaseUnitEventLogClient();
  mOffline->StopAll();
  emit isConnectedOfflineChanged();
  if (mOwner) mOwner->unitList()->DisconnectFromUnitsUnlessProjectOpen();
}

// --- The unit's events

void cUnitManager::EnsureUnitEventLogClient() {
  // Creates the client once and keeps it for later calls. It stays null for the in-process unit,
  // so callers have to test the pointer.
  if (mUnitEventLogClient || mOffline->IsInApp()) return;
  cSyscallLocker lock;
  mUnitEventLogClient.reset(new cEventLogClient(mMirror->Naming().LocalName(UNIT_EVENT_LOG_CLIENT_NAME)));
  connect(mUnitEventLogClient.get(), &cEventLogClient::PriorEventsOccurred, this,
          &cUnitManager::PriorEventsOccurredUnit);
  connect(mUnitEventLogClient.get(), &cEventLogClient::EventOccurred, this, &cUnitManager::EventOccurredUnit);
  // Linked last, when both signals are connected, so that no events sent on linking are missed.
  mUnitEventLogClient->LinkToServer(mMirror->Naming().UnitPath(UNIT_EVENT_LOG_SERVER_NAME).toLatin1().constData(),
                                    true, true);
}

void cUnitManager::ReleaseUnitEventLogClient() {
  if (!mUnitEventLogClient) return;
  // Cut first, so nothing the client still emits while it goes reaches the session.
  disconnect(mUnitEventLogClient.get(), nullptr, this, nullptr);
  mUnitEventLogClient.reset();
}

// The marker is added only with a client, but the flags on this side are cleared in either case.
// The signal is emitted after the lock's scope has ended.
void cUnitManager::SuppressOldEvents() {
  if (mUnitEventLogClient) {
    {
      cSyscallLocker lock;
      mUnitEventLogClient->AddSuppressionMarker();
    }
    emit oldEventsSuppressed();
  }
  ClearLocalErrorOrNotification();
}

void cUnitManager::ClearLocalErrorOrNotification() {
  mErrorActive = false;
  mNotificationActive = false;
  emit errorOrNotificationActiveChanged();
}

// Appends the event to mEvents, which keeps the item; the caller gets it only to look at. A marker
// suppresses what is listed so far and lowers the flags, so only events after it can raise them
// again.
const cEventLogItem* cUnitManager::TakeEvent(const sTraceEvent& event) {
  cEventLogItem* item = new cEventLogItem(event, true);
  mEvents.Append(item);
  if (item->IsMarker()) {
    mEvents.SuppressShown();
    ClearLocalErrorOrNotification();
  }
  return item;
}

// An item that is both an error and a notification raises only the error flag. The flags are never
// lowered here, and a further error emits the signal again although its flag is already up.
void cUnitManager::RaiseFlag(const cEventLogItem& item) {
  if (item.error()) {
    mErrorActive = true;
    emit errorOrNotificationActiveChanged();
  } else if (item.notification()) {
    mNotificationActive = true;
    emit errorOrNotificationActiveChanged();
  }
}

void cUnitManager::EventOccurredUnit(sTraceEvent Event) {
  // Items leave the list only through deleteLater: this one stays valid here.
  const cEventLogItem* item = TakeEvent(Event);
  if (!item->IsMarker()) {
    // A live event raises its flag whatever its id.
    RaiseFlag(*item);
    emit unitEventOccurred();
  }
  // Emitted for a marker too, because it changes what the list shows, whereas unitEventOccurred is
  // kept for real events.
  emit eventLogUnitChanged();
  // The unit's name is put in front, so the text tells which unit it comes from: unit "Hall" gives
  // "Hall DEVICE LOGGING" and the rest.
  if (mOwner && item->text().startsWith(QLatin1String("DEVICE LOGGING")))
    emit mOwner->deviceLogSignal(mUnitName + QLatin1Char(' ') + item->text());
}

void cUnitManager::PriorEventsOccurredUnit(QList<sTraceEvent> Events, bool Final) {
  Q_UNUSED(Final);
  // Handled in order, so a batch of error, marker, notification leaves only the notification flag
  // up: the marker lowers what the error raised. The two signals after the loop are emitted once
  // for the batch, even an empty one.
  for (const sTraceEvent& event : Events) {
    const cEventLogItem* item = TakeEvent(event);
    // Events of earlier boots (negative ids) raise nothing.
    if (!item->IsMarker() && !item->old()) RaiseFlag(*item);
  }
  emit unitEventOccurred();
  emit eventLogUnitChanged();
}

// --- Offline units

void cUnitManager::ConnectToChild(int port) {
  // An offline child is reached like a unit on the network, but through a port of this computer.
  // The child's name is registered with the finder before the enquiry for that name begins; port
  // 5000, for instance, is passed as "port:5000".
  mProject->SetPendingAutoConnect(false);
  mPasswordFromKeyring = false;
  BeginConnecting(QStringLiteral("Admin"), cStrovel::HashPassword(QString()), mUnitName.toLatin1());
  {
    cSyscallLocker lock;
    if (gMultiUnitFinder)
      gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QStringLiteral("127.0.0.1")), mUnitName, QString(),
                                              QStringLiteral("port:%1").arg(port)});
  }
  mIdentity->Begin(mUnitName, mMirror->Naming().LocalName(DISCOVERY_OBJECT_NAME));
}

void cUnitManager::changeNetworkConfig(bool DHCPEnabled, const QString& NewIPAddress, const QString& NewSubnetMask,
                                       const QString& NewGateway, const QString& NewDNS1, const QString& NewDNS2) {
  // Cut to 15 characters, the length of the longest dotted address and the limit
  // ChangeNetworkSettings states for its texts.
  const QString texts[5] = {NewIPAddress.left(15), NewSubnetMask.left(15), NewGateway.left(15), NewDNS1.left(15),
                            NewDNS2.left(15)};
  if (!connectedToUnit()) return;
  static const char* const FIELDS[5] = {"IP address", "subnet mask", "gateway", "first DNS server",
                                        "second DNS server"};
  // With DHCP off the first three texts must be valid addresses, while the DNS servers may be
  // empty. With DHCP on each may be empty, but one that is filled in is still checked. The first
  // invalid text ends the method before anything is sent.
  for (int i = 0; i < 5; ++i) {
    // The unit ignores the addresses while DHCP is on, but the record takes them.
    const bool required = !DHCPEnabled && i < 3;
    if ((required || !texts[i].isEmpty()) && !cTextChecks::IsIPAddressText(texts[i])) {
      ERR_TRACE("Network settings not changed: invalid %s '%s'", FIELDS[i], texts[i].toUtf8().constData());
      return;
    }
  }
  mIdentity->ChangeNetworkSettings(DHCPEnabled, texts[0], texts[1], texts[2], texts[3], texts[4]);
}

void cUnitManager::deleteUnit() {
  if (mOwner) mOwner->unitList()->RemoveUnitManager(this);
  disconnectFromUnit();
}

// --- Lost communication and disconnection

bool cUnitManager::IsOwnConnectionEnd(UWORD connectionId) const {
  // Equal ids are not enough, since an id can be used again. If this session has id 5 with
  // generation 7 and the table still lists 7 for id 5, the connection is alive and the report
  // belongs to an older one. With another generation in the table, an unknown one (0) or no table,
  // the report is accepted.
  UWORD own = 0;
  ULONG generation = 0;
  if (!mIdentity->ConnectionId(&own, &generation) || own != connectionId) return false;
  // Reports are queued: while the table still holds this session's connection, the
  // report is of an earlier connection that had the same id.
  cNetworkConnection* table = cNetworkConnection::InstanceIfExists();
  return generation == 0 || !table || table->GetConnectionGeneration(own) != generation;
}

void cUnitManager::HostLostComms(UWORD ConnectionId, std::string Text) {
  Q_UNUSED(Text);
  if (IsOwnConnectionEnd(ConnectionId)) {
    // Set first, so a disconnection report that follows finds no connection to end. The popups are
    // closed before the teardown, because their controls use objects that it releases.
    mConnectionStatus = STATUS_NOT_CONNECTED;
    if (mOwner) {
      mOwner->closeMultiControls();
      emit mOwner->forceCloseAllPopups();
    }
    const QString message = mUnitName.isEmpty() ? QStringLiteral("Warning: Lost comms to unit selected for update")
                                                : QStringLiteral("Lost connection to %1").arg(mUnitName);
    ShowDialog(message, true);
    mMirror->TearDown();
    ResetConnection();
  }
  emit hostLostComms();
}

// The network side reports to every session that follows it, so reports about other connections
// are dropped here.
void cUnitManager::HostDisconnected(UWORD ConnectionId, std::string Text) {
  Q_UNUSED(Text);
  if (!IsOwnConnectionEnd(ConnectionId)) return;
  HandleOwnDisconnection();
}

// Called for a report of the network and directly for the in-process unit. If the session is
// already unconnected, only the signal is emitted.
void cUnitManager::HandleOwnDisconnection() {
  if (mConnectionStatus != STATUS_NOT_CONNECTED) {
    mConnectionStatus = STATUS_NOT_CONNECTED;
    if (mUnitName.isEmpty()) {
      ShowDialog(QStringLiteral("Unit being updated is rebooting"), true);
    } else if (mOwner) {
      mOwner->closeMultiControls();
      emit mOwner->forceCloseAllPopups();
      // mDisconnecting is true when disconnectFromUnit started this, and the user then gets no
      // message. It is lowered only after this test.
      if (!mDisconnecting) ShowDialog(QStringLiteral("Unexpected disconnection from %1").arg(mUnitName), true);
    }
    mDisconnecting = false;
    mUnitTimeSyncNeeded = false;
    mMirror->TearDown();
    emit hostDisconnected();
    ResetConnection();
    return;
  }
  emit hostDisconnected();
}

void cUnitManager::disconnectFromUnit() {
  // Needs a completed connection; an attempt in progress isn't stopped by this. mDisconnecting
  // keeps a second call out while the report of the first is still on its way.
  if (mConnectionStatus != STATUS_CONNECTED || mDisconnecting) return;
  emit isBusyChanged();
  mDisconnecting = true;
  if (mOwner) mOwner->unitList()->HandleUnitDisconnected(this);
  // Waits in steps of 1 ms, at most 1000 of them or about a second, for the system builder to
  // finish. The calling thread is blocked meanwhile, and the disconnection goes on even if the
  // builder is still busy.
  for (int i = 0; i < 1000 && gSystemBuilder && gSystemBuilder->IsBusy(); ++i) QThread::msleep(1);
  if (mOffline->IsInApp()) {
    // No connection to close: the unit lives in this process and goes with it. The
    // connection table it served from goes too, so no connection of it stays listed.
    HandleOwnDisconnection();
    cNetworkReports::ReplaceTable();
    DIAG_TRACE("Disconnecting from in-app Offline unit");
    return;
  }
  DIAG_TRACE("Disconnecting from %s", mConnectedUnitNameOrAddress.toUtf8().constData());
  // The unit is told to sync its files while the connection is still open.
  if (cDiscoveryObject* record = mIdentity->Record()) {
    cSyscallLocker lock;
    record->SyncUnitFileSystems();
  }
  // Only asks for the end. The teardown follows in HandleOwnDisconnection when the queued report
  // arrives, and until then the identity must stay, as IsOwnConnectionEnd needs its connection id.
  cNetworkConnection::Instance()->DisconnectFromHost(mConnectedUnitNameOrAddress.toLatin1().toStdString());
  // The child has synced its files; it goes now.
  mOffline->StopChild();
}

// Gives 0 for each type other than the two named, ZMX_64_VOSKER included.
int cUnitManager::FrontPanelSwitchesAndLEDs(int unitType) {
  return unitType == ZMX_32_BRINDEL ? 8 : unitType == ZMX_16_QUENDLE ? 4 : 0;
}
