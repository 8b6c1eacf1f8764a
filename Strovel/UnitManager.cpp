/*
 * Carries one mixer unit through its connection, from the first enquiry to the teardown, and holds
 * the objects that mirror the unit for the GUI. Each stage starts the next by a signal: an address
 * check where needed, identification, user profiles, unit objects, channel links, completion.
 * mConnectionStatus gates these stages, so late reports of an ended attempt are dropped. Network
 * objects are created and released under cSyscallLocker, as the syscall thread works on them too.
 * When a connection ends, DestroyUnitObjects runs before ResetConnection.
 */
#include "UnitManager.h"

#include <QHostAddress>
#include <QJSEngine>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "AssignsHub.h"
#include "ChannelMapperManager.h"
#include "DiscoveryObject.h"
#include "DottedIPAddressConnectionCheck.h"
#include "EventLogServer.h"
#include "InputChannelBackend.h"
#include "NetworkConnection.h"
#include "OfflineUnit.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UIUserProfileManager.h"
#include "UnitTypeEnum.h"
#include "UserPermissionsQuery.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "ObjectNames.h"

namespace {

const char* const DISCOVERY_OBJECT_NAME = "SV Discovery Object";
const char* const USER_PROFILE_MANAGER_NAME = "SV User Profile Manager";
const char* const UNIT_USER_PROFILE_MANAGER_NAME = "User Profile Manager";
const char* const UNIT_EVENT_LOG_CLIENT_NAME = "SV Unit Event Log Client";
const char* const UNIT_EVENT_LOG_SERVER_NAME = "Event Log Server";
// The number of parameter messages taken as a full load when progress is worked out. Further
// messages do not raise the figure.
const int EXPECTED_UPDATES = 15000;
// Progress: parameter messages fill the first 68 %, input channel links the rest.
const int PARAMETER_PROGRESS = 68;
const int CHANNEL_PROGRESS = 32;
const int NUMBER_OF_GROUPS = 32;
// Each wait is one millisecond, so the teardown is held up for about a second at most.
const int SYSTEM_BUILDER_WAITS = 1000;
const int EXPANDER_RETURNS = 12;
const int AEC_CHANNELS = 12;
const int FBA_CHANNELS = 8;
// Name and stereo changes within this time give one notification.
const int NAME_CHANGE_FOLD_MS = 100;

// Only called for a non-zero boot status; InitialEnquiryCompleteSlot takes 0 as a unit that
// started properly.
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

// The dots are counted first because QHostAddress also accepts IPv6 text. A name such as
// "Rack.A.B.C" has three dots too, but fails in setAddress and is treated as a name.
bool IsDottedAddress(const QString& text) {
  if (text.count(QLatin1Char('.')) != 3) return false;
  QHostAddress address;
  return address.setAddress(text);
}

}  // namespace

// Starts unconnected. The channel counts set here are only starting values that
// AcceptIdentification replaces with those of the unit.
cUnitManager::cUnitManager(cStrovel* owner, int uniqueId, const QString& unitName, const QString& userName,
                           int unitType)
    : cQObjectCppOwned(nullptr),
      mOwner(owner),
      mUniqueId(uniqueId),
      mUnitName(unitName),
      mUserName(userName),
      mUnitType(unitType),
      mHashedPassword(0),
      mPasswordFromKeyring(false),
      mConnectionStatus(STATUS_NOT_CONNECTED),
      mBusy(false),
      mDisconnecting(false),
      mPendingAutoConnect(false),
      mLocalErrorActive(false),
      mLocalNotificationActive(false),
      mUnitTimeSyncNeeded(false),
      mIsMainUnit(false),
      mConnectionCompletionPercent(0),
      mExpectedUpdates(EXPECTED_UPDATES),
      mReceivedUpdates(0),
      mHardwareFailureTries(0),
      mDiscoveryObject(nullptr),
      mConnectionCheck(nullptr),
      mUserProfileManager(nullptr),
      mUnitEventLogClient(nullptr),
      mCurrentUserPermissions(new cUserPermissionsQuery(this)),
      mMixerConfiguration(nullptr),
      mChannelMapperManager(nullptr),
      mOutputPolarityHub(nullptr),
      mSocketNameHub(nullptr),
      mMixerHub(nullptr),
      mMixMixerHub(nullptr),
      mExpRetMixerHub(nullptr),
      mInputNamesHub(nullptr),
      mZoneNamesHub(nullptr),
      mGroupNamesHub(nullptr),
      mPSUStatusHub(nullptr),
      mPSU1Good(nullptr),
      mPSU2Good(nullptr),
      mInputChannelBackends(new QQmlObjectListModel<cInputChannelBackend>(this)),
      mZoneChannelBackends(new QQmlObjectListModel<cZoneChannelBackend>(this)),
      mNumberOfInputs(1),
      mNumberOfMixes(1),
      mNumberOfMicPres(1),
      mNumberOfLocalOutputs(0),
      mNumberOfExpanderReturns(0),
      mNumberOfAECChannels(0),
      mNumberOfFBAChannels(0),
      mExpansionModuleType('?'),
      mExpansionModuleMode(0),
      mOfflineProcess(nullptr),
      mStartupPollsLeft(0),
      mOfflinePortKnown(false),
      mUniqueNameBuffer() {
  ConnectNetworkReports();
  connect(this, &cUnitManager::connectionStatusChanged, this, &cUnitManager::multiConfigStatusChanged);
  connect(this, &cUnitManager::configProgressChanged, this, &cUnitManager::multiConfigStatusChanged);
  connect(this, &cUnitManager::writingConfigChanged, this, &cUnitManager::multiConfigStatusChanged);
  connect(this, &cUnitManager::restoringConfigChanged, this, &cUnitManager::multiConfigStatusChanged);
  // Queued, because ParameterUpdated emits on the syscall thread while the progress belongs to the
  // GUI thread.
  connect(this, &cUnitManager::ParameterUpdatedInternalSignal, this, &cUnitManager::UpdateProgressFromCount,
          Qt::QueuedConnection);
  // A zone number out of range gives a null backend, which the cast passes on as null, so nothing
  // is called.
  connect(this, &cUnitManager::zoneInsertsChanged, this, [this](int zone) {
    if (auto* backend = qobject_cast<cZoneChannelBackend*>(zoneChannelBackend(zone))) backend->NotifyInsertsChanged();
  });
}

// Clearing the owner first makes the calls below skip everything that would reach back into it.
// The unit objects go before the connection they were linked through.
cUnitManager::~cUnitManager() {
  mOwner = nullptr;  // the owner may be going too
  DestroyUnitObjects();
  ResetConnection();
  delete mConnectionCheck;
  mConnectionCheck = nullptr;
}

// Made once for the life of the manager and not per connection. The reports therefore cover all
// connections of the process, and IsOwnConnection picks out those meant for this unit.
void cUnitManager::ConnectNetworkReports() {
  cNetworkConnection* network = cNetworkConnection::Instance();
  connect(network, &cNetworkConnection::LostComms, this, &cUnitManager::HostLostComms, Qt::QueuedConnection);
  // The relay drops the two arguments HostDisconnected has no use for. Its own signal is connected
  // queued, so the teardown does not run inside the network's emit.
  connect(network, &cNetworkConnection::ConnectionDisconnected, this,
          [this](UWORD id, std::string host, bool, QAbstractSocket::SocketError) {
            emit HostDisconnectedInternalSignal(id, host);
          });
  connect(this, &cUnitManager::HostDisconnectedInternalSignal, this, &cUnitManager::HostDisconnected,
          Qt::QueuedConnection);
}

// Puts the unit's id in front, so that the objects of several units do not clash: id 3 and "SV
// Mixer Hub" give "U3-SV Mixer Hub". The result points into one buffer per manager and lasts only
// until the next call; copy it to keep it longer.
const char* cUnitManager::UniqueObjectName(const char* name) const {
  const QByteArray text = QStringLiteral("U%1-%2").arg(mUniqueId).arg(QString::fromUtf8(name)).toUtf8();
  // A name too long for the buffer is returned as it came, without the prefix.
  if (text.size() >= int(sizeof(mUniqueNameBuffer)) - 1) return name;
  memcpy(mUniqueNameBuffer, text.constData(), size_t(text.size()) + 1);
  return mUniqueNameBuffer;
}

// With host text "Hall", the object "Metering Sources" becomes "Hall/Metering Sources".
QString cUnitManager::UnitObjectPath(const char* object) const {
  if (mHostText.isEmpty()) return QString::fromLatin1(object);  // the unit runs in this process
  return QString::fromLatin1(mHostText) + QLatin1Char('/') + QString::fromLatin1(object);
}

// Keeps the text in a member so that a plain pointer can be handed out. The next call on this
// manager replaces it, so one call may hold only one such path.
const char* cUnitManager::UnitObjectPathStatic(const char* object) const {
  mObjectPathBuffer = UnitObjectPath(object).toLatin1();
  return mObjectPathBuffer.constData();
}

QByteArray cUnitManager::LocalNameOf(const cUnitManager* unit, const QString& name) {
  const QByteArray plain = name.toLatin1();
  // Copied into an array of its own, so the result outlives the next use of the shared name
  // buffer. Without a unit the plain name is used.
  return unit ? QByteArray(unit->UniqueObjectName(plain.constData())) : plain;
}

QByteArray cUnitManager::LocalNameOf(const cUnitManager* unit, const char* format, int channel) {
  // Channels count from 0 in the code and from 1 in object names, so channel 0 puts 1 into the
  // format.
  return LocalNameOf(unit, QString::asprintf(format, channel + 1));
}

QByteArray cUnitManager::PathOf(const cUnitManager* unit, const QString& object) {
  const QByteArray plain = object.toLatin1();
  return unit ? unit->UnitObjectPath(plain.constData()).toLatin1() : plain;
}

QByteArray cUnitManager::PathOf(const cUnitManager* unit, const char* format, int channel) {
  return PathOf(unit, QString::asprintf(format, channel + 1));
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

QString cUnitManager::connectionStatusString() const {
  // An attempt still under way also reads as "Not Connected".
  if (mConnectionStatus != STATUS_CONNECTED) return QStringLiteral("Not Connected");
  return isConnectedOffline() ? QStringLiteral("Connected to Offline") : QStringLiteral("Connected");
}

void cUnitManager::SetIsMainUnit(bool isMain) {
  if (isMain == mIsMainUnit) return;
  mIsMainUnit = isMain;
  emit isMainUnitChanged();
}

void cUnitManager::setAsMainUnit() {
  // Only asks the owner; the flag itself changes when SetIsMainUnit is called.
  if (!mIsMainUnit && mOwner) mOwner->SetMainUnit(this);
}

// Gives text only while connected, though the record exists earlier. The callers test
// mDiscoveryObject themselves, since they reach the field through it before this check can run.
QString cUnitManager::RecordText(const char* field) const {
  return connectedToUnit() && mDiscoveryObject ? QString::fromUtf8(field) : QString();
}

bool cUnitManager::connectedUnitDHCPEnabled() const {
  return connectedToUnit() && mDiscoveryObject && mDiscoveryObject->mDHCPEnabled;
}
QString cUnitManager::connectedUnitIPAddressConfigured() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mIPAddress) : QString();
}
QString cUnitManager::connectedUnitIPAddressActual() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mActualIPAddress) : QString();
}
QString cUnitManager::connectedUnitSubnet() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mSubnetMask) : QString();
}
QString cUnitManager::connectedUnitGateway() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mGateway) : QString();
}
QString cUnitManager::connectedUnitDNS1() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mDNS1) : QString();
}
QString cUnitManager::connectedUnitDNS2() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mDNS2) : QString();
}
QString cUnitManager::connectedUnitFirmwareVersion() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mVersionText) : QString();
}
QString cUnitManager::connectedUnitM4Version() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mLPCVersion) : QString();
}
QString cUnitManager::connectedUnitMACAddress() const {
  return mDiscoveryObject ? RecordText(mDiscoveryObject->mMACAddress) : QString();
}

void cUnitManager::setDIPSwitchWarning(const QString& text) {
  if (text == mDIPSwitchWarning) return;
  mDIPSwitchWarning = text;
  emit dIPSwitchWarningChanged();
}

void cUnitManager::setDIPSwitchWarningShort(const QString& text) {
  if (text == mDIPSwitchWarningShort) return;
  mDIPSwitchWarningShort = text;
  emit dIPSwitchWarningChanged();
}

QObject* cUnitManager::userProfileManager() const { return mUserProfileManager; }

QObject* cUnitManager::currentUserPermissions() const { return mCurrentUserPermissions; }

void cUnitManager::SetBusy(bool busy) {
  if (busy == mBusy) return;
  mBusy = busy;
  emit isBusyChanged();
}

// --- Connecting

void cUnitManager::ConnectToUnitWithHashedPassword(const QString& UserName, ULONG HashedPassword,
                                                   bool PasswordFromKeyring) {
  // Whatever started this attempt, the unit no longer waits for the project's auto-connect.
  mPendingAutoConnect = false;
  mPasswordFromKeyring = PasswordFromKeyring;
  if (mOwner) mOwner->SetLastConnectionUserName(mUserName);
  if (mUserName != UserName) {
    mUserName = UserName;
    emit userNameChanged();
    // The user name is part of the saved project entry, so the project file has to follow.
    if (mOwner) mOwner->UpdateProjectUnits();
  }
  // The discovery object stays for as long as the connection does, so a connected unit is not
  // connected a second time either.
  if (mDiscoveryObject || mConnectionCheck) return;  // an attempt is running

  if (!mUnitName.isEmpty()) DIAG_TRACE("Attempting connection to %s...", mUnitName.toUtf8().constData());
  // The in-process unit's objects are in this registry: plain object names.
  BeginConnecting(UserName, HashedPassword, mInAppUnit ? QByteArray() : mUnitName.toLatin1());
  SetBusy(true);

  // A typed address is tested first, and the attempt goes on from the queued result. A name goes
  // to the discovery straight away.
  if (!mInAppUnit && IsDottedAddress(mUnitName)) {
    delete mConnectionCheck;
    mConnectionCheck = new cDottedIPAddressConnectionCheck(mUnitName.toUtf8().constData(), nullptr);
    connect(mConnectionCheck, &cDottedIPAddressConnectionCheck::ConnectedSuccessSignal, this,
            &cUnitManager::ConnectionCheckSuccess, Qt::QueuedConnection);
    connect(mConnectionCheck, &cDottedIPAddressConnectionCheck::ConnectionFailureSignal, this,
            &cUnitManager::ConnectionCheckFailed, Qt::QueuedConnection);
    emit mConnectionCheck->StartSignal();
    return;
  }
  CreateDiscoveryObject();
}

// The next stage begins when the enquiry completes. For the in-process unit the unit name is left
// empty, in line with the empty host text.
void cUnitManager::CreateDiscoveryObject() {
  {
    cSyscallLocker lock;
    mDiscoveryObject = new cDiscoveryObject(UniqueObjectName(DISCOVERY_OBJECT_NAME),
                                            mInAppUnit ? QString() : mUnitName, -1);
  }
  connect(mDiscoveryObject, &cDiscoveryObject::InitialEnquiryCompleteSignal, this,
          &cUnitManager::InitialEnquiryCompleteSlot);
}

void cUnitManager::ConnectionCheckSuccess() {
  // Only the check that sent the signal is released, so a late queued report from an earlier one
  // cannot remove its successor.
  if (sender() == mConnectionCheck && mConnectionCheck) {
    mConnectionCheck->deleteLater();
    mConnectionCheck = nullptr;
  }
  // The attempt may have ended while the report was waiting in the queue.
  if (mDiscoveryObject || mConnectionStatus != STATUS_CONNECTING) return;
  CreateDiscoveryObject();
}

void cUnitManager::ConnectionCheckFailed() {
  if (sender() == mConnectionCheck && mConnectionCheck) {
    mConnectionCheck->deleteLater();
    mConnectionCheck = nullptr;
  }
  if (mConnectionStatus != STATUS_CONNECTING) return;
  // Goes on without a discovery object, which the slot reports as a time-out and then resets the
  // connection.
  InitialEnquiryCompleteSlot();
}

// Decides how the enquiry ended. An accepted unit goes on to AcceptIdentification; the other
// outcomes choose a message and share the reset at the end. In the hardware failure case the slot
// calls itself again by timer.
void cUnitManager::InitialEnquiryCompleteSlot() {
  if (mConnectionStatus != STATUS_CONNECTING) return;  // a report of an attempt already ended
  QString message;
  if (mDiscoveryObject == nullptr || !mDiscoveryObject->mFound) {
    message = QStringLiteral("Unable to connect to %1 (Timed out)").arg(mUnitName);
  } else if (mDiscoveryObject->mBootStatus == 0) {
    const cDiscoveryObject& record = *mDiscoveryObject;
    // Major version 1 is required. With a letter any minor version will do; without one only minor
    // 6 with sub-digit 1 is accepted, so 6 with sub-digit 2 is refused.
    const bool accepted = record.mVersionMajor == 1 &&
                          (record.mVersionHasLetter || (record.mVersionMinor == 6 && record.mVersionSubDigit == 1));
    if (accepted) {
      AcceptIdentification();
      return;
    }
    message = QStringLiteral("Unable to connect to %1 (Incompatible version)").arg(mUnitName);
  } else {
    // The unit's own events first, so the report comes with them.
    if (mUnitEventLogClient == nullptr) {
      cSyscallLocker lock;
      mUnitEventLogClient = new cEventLogClient(UniqueObjectName(UNIT_EVENT_LOG_CLIENT_NAME));
      connect(mUnitEventLogClient, &cEventLogClient::PriorEventsOccurred, this,
              &cUnitManager::PriorEventsOccurredUnit);
      connect(mUnitEventLogClient, &cEventLogClient::EventOccurred, this, &cUnitManager::EventOccurredUnit);
      // Linked only after both signals are connected, so events sent at once are not lost.
      mUnitEventLogClient->LinkToServer(UnitObjectPath(UNIT_EVENT_LOG_SERVER_NAME).toLatin1().constData(), true,
                                        true);
    }
    // Gives the event list time to arrive before the failure is reported. The null check above
    // keeps one client over all the retries, and once the tries are used up the report goes out
    // without the events.
    if (!mUnitEventLogClient->IsSynced() && ++mHardwareFailureTries <= HARDWARE_FAILURE_EVENT_TRIES) {
      QTimer::singleShot(HARDWARE_FAILURE_RETRY_MS, this, &cUnitManager::InitialEnquiryCompleteSlot);
      return;
    }
    message = QStringLiteral("Error connecting to %1...\nHardware failure: %2")
                  .arg(mUnitName, HardwareFailureText(mDiscoveryObject->mBootStatus));
  }
  if (mOwner) mOwner->showMainDialog(message, true);
  ReleaseUnitEventLogClient();
  ResetConnection();
}

// Copies the unit's dimensions, then creates the two objects that need them. The attempt goes on
// when the profile manager reports that the profiles have arrived.
void cUnitManager::AcceptIdentification() {
  const cDiscoveryObject& record = *mDiscoveryObject;
  if (record.mUnitType != mUnitType) {
    mUnitType = record.mUnitType;
    emit unitTypeChanged();
  }
  mNumberOfInputs = record.mNumberOfInputs;
  mNumberOfMixes = record.mNumberOfMixes;
  mNumberOfMicPres = record.mNumberOfMicPres;
  mNumberOfLocalOutputs = record.mNumberOfLocalOutputs;
  mExpansionModuleType = record.mExpansionModuleType;
  mExpansionModuleMode = record.mExpansionModuleMode;
  // These three counts are fixed and do not come from the unit's record.
  mNumberOfExpanderReturns = EXPANDER_RETURNS;
  mNumberOfAECChannels = AEC_CHANNELS;
  mNumberOfFBAChannels = FBA_CHANNELS;
  emit unitNumberOfInputsChanged();
  emit unitNumberOfMixesChanged();
  emit unitNumberOfMicPresChanged();
  emit unitNumberOfExpanderReturnsChanged();
  emit unitNumberOfAECChannelsChanged();
  emit hasAECChanged();
  emit unitNumberOfFBAChannelsChanged();
  emit hasFBAChanged();

  const QString reportedName = QString::fromLatin1(record.mUnitName);
  // The names differ when, for instance, the user typed an address. mUnitName then takes the
  // unit's own name, while mConnectedUnitNameOrAddress keeps what was typed.
  if (reportedName != mUnitName) {
    mUnitName = reportedName;
    emit unitNameChanged();
  }

  {
    cSyscallLocker lock;
    mMixerConfiguration = new cStrovelMixerConfigurationDiscovery(
        this, UniqueObjectName(cStrovelMixerConfigurationDiscovery::HUB_NAME),
        UnitObjectPath(cStrovelMixerConfigurationDiscovery::UNIT_OBJECT_NAME), mNumberOfInputs, mNumberOfMixes);
    mUserProfileManager = new cUIUserProfileManager(UniqueObjectName(USER_PROFILE_MANAGER_NAME), mUnitType,
                                                    UnitObjectPath(UNIT_USER_PROFILE_MANAGER_NAME));
  }
  connect(mUserProfileManager, &cUIUserProfileManager::InitialInquiryCompleteSignal, this,
          &cUnitManager::UserProfilesReceivedSlot);

  // Both texts are set directly instead of through their setters, so that one signal at the end
  // covers the two.
  mDIPSwitchWarning.clear();
  QStringList set;
  // Switches are numbered from 1 in the text: entries 0 and 3 set give "DIP Switches 1, 4 Set" and
  // the short form "; DIP 1, 4 Set".
  for (int i = 0; i < 6; ++i)
    if (record.mDIPSwitches[i]) set.append(QString::number(i + 1));
  if (set.isEmpty()) {
    mDIPSwitchWarningShort.clear();
  } else {
    const QString list = set.join(QStringLiteral(", "));
    mDIPSwitchWarningShort = QStringLiteral("; DIP %1 Set").arg(list);
    mDIPSwitchWarning =
        (set.size() == 1 ? QStringLiteral("DIP Switch %1 Set") : QStringLiteral("DIP Switches %1 Set")).arg(list);
  }
  emit dIPSwitchWarningChanged();
}

void cUnitManager::UserProfilesReceivedSlot() {
  if (mUserProfileManager == nullptr || mConnectionStatus != STATUS_CONNECTING) return;
  // This is the login: the name and hash given at the start are checked against the profiles the
  // unit has sent.
  if (mUserProfileManager->SetCurrentUser(mConnectedUserName, mHashedPassword)) {
    cKeyring* keyring = mOwner ? mOwner->keyring() : nullptr;
    // Stored only after the unit's profiles have accepted the pair, so a refused password does not
    // get into the keyring this way.
    if (keyring && !keyring->locked() && !isConnectedOffline())
      keyring->setUnitUserHashedPassword(mUnitName, mConnectedUserName, mHashedPassword);
    CreateUnitObjects();
    emit userProfileManagerChanged();
    if (cUserProfileQObj* current = mUserProfileManager->currentUserProfile())
      mCurrentUserPermissions->SetPermissions(current->permissions());
    emit currentUserPermissionsChanged();
    return;
  }
  QString message = QStringLiteral("Unable to connect to %1\n(Invalid user name or password)")
                        .arg(mConnectedUnitNameOrAddress);
  if (mPasswordFromKeyring)
    message += QStringLiteral("\n\nNOTE: Credentials were from Keyring - consider updating your Keyring content");
  if (mOwner) {
    mOwner->showMainDialog(message, true);
    // A refused login stops auto-connecting for the whole project and not just for this unit.
    mOwner->cancelAutoconnect();
  }
  ResetConnection();
}

// Without a keyring, with a locked one or with no entry for this unit and user, the login dialog
// opens instead.
void cUnitManager::connectToUnitWithKeyring() {
  cKeyring* keyring = mOwner ? mOwner->keyring() : nullptr;
  ULONG hashedPassword = 0;
  if (keyring && !keyring->locked() && keyring->GetUnitUserHashedPassword(mUnitName, mUserName, hashedPassword)) {
    // The last argument marks where the password came from, so that a refusal can point the user
    // to the keyring.
    ConnectToUnitWithHashedPassword(mUserName, hashedPassword, true);
    return;
  }
  mPasswordFromKeyring = false;
  if (mOwner) emit mOwner->showUserLoginDialogSignal(mUnitName, mUserName);
}

void cUnitManager::changeUser(const QString& UserName, const QString& Password) {
  // Switches the user on the existing connection. When the pair is refused, the permissions of the
  // present user are left as they are.
  if (mUserProfileManager && mUserProfileManager->SetCurrentUser(UserName, cStrovel::HashPassword(Password))) {
    if (cUserProfileQObj* current = mUserProfileManager->currentUserProfile())
      mCurrentUserPermissions->SetPermissions(current->permissions());
    emit currentUserPermissionsChanged();
    return;
  }
  if (mOwner) mOwner->showMainDialog(QStringLiteral("Invalid user/password"), false);
}

cParamHub* cUnitManager::NewHub(const char* name, const char* unitObject, int parameters) {
  // Copied at once, as the name lies in the buffer shared by all calls of UniqueObjectName. A null
  // unitObject makes a hub that is not linked yet.
  const QByteArray localName = QByteArray(UniqueObjectName(name));
  const QByteArray path = unitObject ? UnitObjectPath(unitObject).toLatin1() : QByteArray();
  return new cParamHub(localName.constData(), unitObject ? path.constData() : nullptr, parameters);
}

void cUnitManager::DeleteHub(cParamHub*& hub) {
  if (hub == nullptr) return;
  cParamHub* going = hub;
  // The caller's pointer is cleared before the deletion starts, so code that runs during it finds
  // no hub.
  hub = nullptr;
  going->DeleteHub();
}

// Builds the unit's mirror in order of dependence: hubs, then the channel backends that take them,
// then the links to the unit, and last the objects that read the channel mapper. The syscall lock
// is held throughout, which keeps the syscall thread out of a half-built set.
void cUnitManager::CreateUnitObjects() {
  mUnitTimeSyncNeeded = false;
  cSyscallLocker lock;
  {
    const QByteArray prefix = UnitObjectPath("").toLatin1();
    mMeterRepeater.reset(new cMeteringRepeaterBase(UniqueObjectName(METER_REPEATER_NAME), true, prefix.constData(),
                                                   UBYTE(mNumberOfInputs), UBYTE(mNumberOfMixes)));
    // A new repeater has no meter assignments; StartMetering makes them when they are wanted.
    mMeteringLinked = false;
    const QByteArray unitRepeater = UnitObjectPath("Metering Repeater").toLatin1();
    // Attack, decay and hold come from the unit; the peak reset has no value to push.
    for (VX_NET_DATA_SCALE p : {cMeteringRepeaterBase::ATTACK, cMeteringRepeaterBase::DECAY,
                                cMeteringRepeaterBase::HOLD, cMeteringRepeaterBase::PEAK_RESET})
      QueueParameterLink(unitRepeater.constData(), p, mMeterRepeater->GetName(), p,
                         p != cMeteringRepeaterBase::PEAK_RESET, true);
  }
  // This hub and the others made with a null unit object stay unlinked until the backends exist.
  // The LinkToObject calls further down connect them.
  mMixerHub = NewHub("SV Mixer Hub", nullptr, 33505);
  mMixMixerHub = NewHub("SV Mix Mixer Hub", nullptr, 20544);
  mExpRetMixerHub = NewHub("SV ExpRet Mixer Hub", nullptr, 10240);
  mAssignsHub = new cAssignsHub(this);
  mInputNamesHub = NewHub("SV Input Names and Colours", nullptr, 128);
  mZoneNamesHub = NewHub("SV Zone Names and Colours", nullptr, 128);
  mGroupNamesHub = NewHub("SV Group Names and Colours", nullptr, 64);
  CreateOptionCardObjects();

  CreatePriorityDuckerHub();
  // Each odd channel gets its left neighbour, so 1 receives 0 and 3 receives 2, while even ones
  // get null. The list has to be filled in ascending order for that look-up to work.
  QList<cInputChannelBackend*> inputs;
  for (int i = 0; i < mNumberOfInputs; ++i)
    inputs.append(new cInputChannelBackend(this, i, i % 2 == 1 ? inputs.at(i - 1) : nullptr, mInputNamesHub,
                                           mMixerHub));
  mInputChannelBackends->append(inputs);
  for (cInputChannelBackend* backend : inputs)
    connect(backend, &cInputChannelBackend::nameChanged, this, &cUnitManager::inputChannelBackendsNoRHSChanged);
  for (cInputChannelBackend* backend : inputs) {
    // These go through the 100 ms folding, unlike the connection above, which reports each name
    // change at once.
    connect(backend, &cInputChannelBackend::nameChanged, this, &cUnitManager::anyChannelChangedNameOrStereoStatusSlot);
    connect(backend, &cInputChannelBackend::isStereoLHSChanged, this,
            &cUnitManager::anyChannelChangedNameOrStereoStatusSlot);
    connect(backend, &cInputChannelBackend::isStereoRHSChanged, this,
            &cUnitManager::anyChannelChangedNameOrStereoStatusSlot);
  }

  QList<cZoneChannelBackend*> zones;
  for (int z = 0; z < mNumberOfMixes; ++z)
    zones.append(new cZoneChannelBackend(this, z, z % 2 == 1 ? zones.at(z - 1) : nullptr));
  mZoneChannelBackends->append(zones);
  for (cZoneChannelBackend* backend : zones)
    connect(backend, &cZoneChannelBackend::nameChanged, this, &cUnitManager::anyChannelChangedNameOrStereoStatusSlot);
  // The order, all returns of zone 0 and then those of zone 1, is what zoneExpanderCrossBackend
  // relies on when it works out an index.
  for (int z = 0; z < mNumberOfMixes; ++z)
    for (int r = 0; r < mNumberOfExpanderReturns; ++r) {
      auto* crosspoint = new cZoneExpanderCrossBackend(this, z, r);
      mZoneExpanderCrossBackends.append(crosspoint);
      connect(crosspoint, &cZoneExpanderCrossBackend::isStereoRHSChanged, zones.at(z),
              &cZoneChannelBackend::expanderCrossBackendsChanged);
    }

  mInputNamesHub->LinkToObject(UnitObjectPathStatic("Input Channel Name Colour Manager"));
  mZoneNamesHub->LinkToObject(UnitObjectPathStatic("Zone Channel Name Colour Manager"));
  mGroupNamesHub->LinkToObject(UnitObjectPathStatic("Group Channel Name Colour Manager"));
  mMixerHub->LinkToObject(UnitObjectPathStatic(nObjectNames::MIXER));
  mMixMixerHub->LinkToObject(UnitObjectPathStatic(nObjectNames::MIX_MIXER));
  mExpRetMixerHub->LinkToObject(UnitObjectPathStatic(nObjectNames::EXPANDER_RETURN_MIXER));

  CreateSocketHubs();
  CreateDirectOutForm();
  mChannelMapperManager = new cChannelMapperManager(this);
  connect(mChannelMapperManager, &cChannelMapperManager::zoneOutputsChanged, this, [this](int zone) {
    if (auto* backend = qobject_cast<cZoneChannelBackend*>(zoneChannelBackend(zone))) backend->OutputsChanged();
  });
  // Has to wait for the channel mapper manager, from which the sources are read.
  for (cInputChannelBackend* backend : inputs) backend->SetSourceFromChannelMapper();
  mIOGrid = new cIOGridBackend(this);
  for (cInputChannelBackend* backend : inputs) {
    // The number is captured by value, so the handlers below do not touch the backend itself.
    const int input = backend->channelNumber();
    connect(backend, &cInputChannelBackend::nameChanged, this, [this, input] { InputNameChanged(input); });
    connect(backend, &cInputChannelBackend::colourChanged, this, [this, input] { InputNameChanged(input); });
  }
  emit ioGridChanged();

  mPSUStatusHub = NewHub("SV PSUStatus Hub", "Unit PSU Status Monitor", 2);
  // The first message of this hub starts the last stage of the attempt,
  // unitInitialConnectionCompletedSlot.
  mPSUStatusHub->RequestFirstMessageNotification(0);
  mPSU1Good = mPSUStatusHub->BoolDriverForParam(PARAMETER_BASE + 0);
  mPSU2Good = mPSUStatusHub->BoolDriverForParam(PARAMETER_BASE + 1);
  connect(mPSU1Good, &cParamHubBoolDriver::valueChanged, this, &cUnitManager::psu1GoodChanged);
  connect(mPSU2Good, &cParamHubBoolDriver::valueChanged, this, &cUnitManager::psu2GoodChanged);
  connect(mPSUStatusHub, &cParamHub::firstMessageReceivedSignal, this,
          &cUnitManager::unitInitialConnectionCompletedSlot);
  // Both drivers have just changed from null to real objects, so bindings have to read them again.
  emit psu1GoodChanged();
  emit psu2GoodChanged();
}

void cUnitManager::NotifyZoneInputCrossChanged(int, int) {}

void cUnitManager::unitInitialConnectionCompletedSlot() {
  // Taken off again so that the stage runs once per connection.
  if (mPSUStatusHub)
    disconnect(mPSUStatusHub, &cParamHub::firstMessageReceivedSignal, this,
               &cUnitManager::unitInitialConnectionCompletedSlot);
  const QList<cInputChannelBackend*> inputs = mInputChannelBackends->toList();
  const QList<cZoneChannelBackend*> zones = mZoneChannelBackends->toList();
  // Works through both lists side by side: zone 0, input 0, zone 1, input 1 and so on. When one
  // list is shorter, the other carries on alone.
  for (int i = 0; i < std::max(inputs.size(), zones.size()); ++i) {
    if (i < zones.size()) zones.at(i)->becameVisible(false);
    if (i < inputs.size()) inputs.at(i)->becameVisible(false);
  }
}

// Also runs when nothing was ever created, for instance from the destructor, which is why
// DeleteHub and the blocks below accept null pointers.
void cUnitManager::DestroyUnitObjects() {
  mUnitTimeSyncNeeded = false;
  // Lets the system builder finish, but goes on after the last wait even if it is still busy. The
  // waiting is done before the lock is taken, which would otherwise be held all that time.
  for (int k = 0; k < SYSTEM_BUILDER_WAITS && gSystemBuilder && gSystemBuilder->IsBusy(); ++k) QThread::msleep(1);
  cSyscallLocker lock;
  mMeterRepeater.reset();
  mMeteringLinked = false;
  // The drivers came from the PSU hub and are not deleted here. Views are told before that hub
  // goes.
  mPSU1Good = nullptr;
  mPSU2Good = nullptr;
  emit psu1GoodChanged();
  emit psu2GoodChanged();
  ReleaseDirectOutForm();
  DeleteHub(mPriorityDuckerHub);
  DestroyChannelStatusBackend();
  DestroyOptionCardObjects();
  if (mAssignsHub) {
    mAssignsHub->Release();
    mAssignsHub = nullptr;
  }
  DeleteHub(mMixerHub);
  DeleteHub(mMixMixerHub);
  DeleteHub(mPSUStatusHub);
  DeleteHub(mExpRetMixerHub);
  DeleteHub(mInputNamesHub);
  DeleteHub(mZoneNamesHub);
  DeleteHub(mGroupNamesHub);
  DeleteHub(mOutputPolarityHub);
  DeleteHub(mSocketNameHub);
  if (mIOGrid) {
    cIOGridBackend* grid = mIOGrid;
    // Cleared and announced first, so views let go of the grid before its hubs are released.
    mIOGrid = nullptr;
    emit ioGridChanged();
    grid->ReleaseHubs();
    grid->deleteLater();
  }
  if (mChannelMapperManager) {
    disconnect(mChannelMapperManager, nullptr, this, nullptr);
    mChannelMapperManager->Release();
    mChannelMapperManager = nullptr;
  }
  const QList<cInputChannelBackend*> inputs = mInputChannelBackends->toList();
  for (cInputChannelBackend* backend : inputs) {
    disconnect(backend, nullptr, this, nullptr);
    // The network side is released now, under the lock, while the object waits for the event loop
    // because views may still be bound to it.
    backend->ReleaseNetObjects();
    backend->deleteLater();
  }
  mInputChannelBackends->clear();
  const QList<cZoneChannelBackend*> zones = mZoneChannelBackends->toList();
  for (cZoneChannelBackend* backend : zones) {
    disconnect(backend, nullptr, this, nullptr);
    backend->ReleaseNetObjects();
    backend->deleteLater();
  }
  mZoneChannelBackends->clear();
  for (cZoneExpanderCrossBackend* crosspoint : mZoneExpanderCrossBackends) crosspoint->deleteLater();
  mZoneExpanderCrossBackends.clear();
  emit inputChannelBackendsNoRHSChanged();
  emit zoneChannelBackendsNoRHSChanged();
}

// Emits on the first message and then at each multiple of 64. A load of 15000 messages thus posts
// about 235 events to the GUI thread instead of 15000.
void cUnitManager::ParameterUpdated() {
  // Syscall thread: the count only; the GUI thread works out the figure.
  if (mReceivedUpdates.fetch_add(1) == 0 || mReceivedUpdates.load() % 64 == 0) emit ParameterUpdatedInternalSignal();
}

void cUnitManager::UpdateProgressFromCount() {
  if (mConnectionStatus != STATUS_CONNECTING) return;
  // Keeps the division below from dividing by zero.
  const int expected = mExpectedUpdates > 0 ? mExpectedUpdates : 1;
  const long long received = mReceivedUpdates.load();
  // With 15000 expected, 7500 messages give 34 percent. The result stops at 68, the start of the
  // channel stage, and the product is formed in 64 bits.
  SetCompletionPercent(int(std::min<long long>(received * PARAMETER_PROGRESS / expected, PARAMETER_PROGRESS)));
}

void cUnitManager::SetCompletionPercent(int percent) {
  // Progress only rises, so a count that arrives late cannot pull the figure back once the
  // channels have taken over. BeginConnecting sets it to 0 directly.
  if (percent <= mConnectionCompletionPercent) return;
  mConnectionCompletionPercent = percent;
  emit connectionCompletionPercentChanged();
}

void cUnitManager::NotifyInputChannelLinkCompleted(cInputChannelBackend& backend) {
  if (mConnectionStatus != STATUS_CONNECTING || mNumberOfInputs <= 0) return;
  const int index = backend.channelNumber();
  // For 32 inputs, channel 15 gives 15 * 32 / 32 + 68 = 83. The cap of 99 leaves 100 to
  // unitConnectionCompleted.
  SetCompletionPercent(std::min(index * CHANNEL_PROGRESS / mNumberOfInputs + PARAMETER_PROGRESS, 99));
  // The channel with the highest number completes the connection. Links are not counted, so this
  // relies on that channel being the last to finish.
  if (index + 1 == mNumberOfInputs) unitConnectionCompleted();
}

// One patch change can affect three backends: the destination, the new source and the source it
// replaces. If a patch moves from the insert send of input 3 to that of input 5, both are told to
// refresh their insert state.
void cUnitManager::PatchSourceChangedSlot(int PatchType, int IndexNumber, int SourceType, int SourceNumber,
                                          int PriorSourceType, int PriorSourceNumber) {
  // Numbers from the unit may lie outside the channels present; they give null and are passed
  // over.
  auto input = [this](int index) -> cInputChannelBackend* {
    return index >= 0 && index < mInputChannelBackends->count() ? mInputChannelBackends->at(index) : nullptr;
  };
  auto isInsertSend = [](int type) { return type == AUDIO_SOURCE_INSERT_SEND_1 || type == AUDIO_SOURCE_INSERT_SEND_2; };
  if (PatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL)
    if (cInputChannelBackend* backend = input(IndexNumber)) backend->SetSource(SourceType, SourceNumber);
  // The echo-canceller and feedback-suppressor backends refresh here once they exist.
  if (PatchType == cChannelMapperDiscovery::PATCH_INSERT_A_RETURN ||
      PatchType == cChannelMapperDiscovery::PATCH_INSERT_B_RETURN)
    if (cInputChannelBackend* backend = input(IndexNumber)) backend->NotifyInsertsChanged();
  if (isInsertSend(SourceType))
    if (cInputChannelBackend* backend = input(SourceNumber)) backend->NotifyInsertsChanged();
  // The old source has to hear of it too, as its send may now lead nowhere.
  if (isInsertSend(PriorSourceType))
    if (cInputChannelBackend* backend = input(PriorSourceNumber)) backend->NotifyInsertsChanged();
  auto zone = [this](int index) {
    if (index >= 0 && index < mNumberOfMixes) emit zoneInsertsChanged(index);
  };
  if (PatchType == cChannelMapperDiscovery::PATCH_ZONE_INSERT_RETURN) zone(IndexNumber);
  if (SourceType == AUDIO_SOURCE_ZONE_INSERT_SEND) zone(SourceNumber);
  if (PriorSourceType == AUDIO_SOURCE_ZONE_INSERT_SEND) zone(PriorSourceNumber);
}

void cUnitManager::InputNameChanged(int Input) {
  // The assignment grid and the monitoring object come with their pages.
  Q_UNUSED(Input);
  if (mIOGrid) mIOGrid->ScheduleRefresh();
}

void cUnitManager::GroupNameChanged(int Group) {
  Q_UNUSED(Group);
  if (mIOGrid) mIOGrid->ScheduleRefresh();
}

void cUnitManager::ZoneNameChanged(int Zone) {
  Q_UNUSED(Zone);
  if (mIOGrid) mIOGrid->ScheduleRefresh();
}

void cUnitManager::StartMetering() {
  // Meters are assigned once, and only for a connected unit that is not offline. A call made too
  // early leaves the flag unset, so a later one can still do it.
  if (mMeteringLinked || mConnectionStatus != STATUS_CONNECTED || IsOfflineUnitActive() || !mMeterRepeater) return;
  const QByteArray sources = UnitObjectPath("Metering Sources").toLatin1();
  cSyscallLocker lock;
  mMeterRepeater->CreateAssignments(sources.constData(), 0, true);
  mMeteringLinked = true;
}

void cUnitManager::StopMetering() {
  if (!mMeteringLinked) return;
  // Cleared even when the unit can no longer be told, so that metering can start afresh after a
  // new connection.
  mMeteringLinked = false;
  if (mConnectionStatus != STATUS_CONNECTED || IsOfflineUnitActive() || !mMeterRepeater) return;
  const QByteArray sources = UnitObjectPath("Metering Sources").toLatin1();
  cSyscallLocker lock;
  mMeterRepeater->CreateAssignments(sources.constData(), 255, true);
}

int cUnitManager::numberOfZones() const { return mMixerConfiguration ? mMixerConfiguration->NumberOfZones() : 0; }

int cUnitManager::numberOfSpareChannels() const {
  return mMixerConfiguration ? mMixerConfiguration->SpareMixChannels() : 0;
}

QList<QObject*> cUnitManager::inputChannelBackendsNoRHS() const {
  QList<QObject*> list;
  // The backends are created before the connection is complete, but the list stays empty until
  // then; unitConnectionCompleted announces the change.
  if (!connectedToUnit()) return list;
  for (cInputChannelBackend* backend : mInputChannelBackends->toList())
    if (!backend->isStereoRHS()) list.append(backend);
  return list;
}

QObject* cUnitManager::inputChannelBackend(int InputChannel) const {
  if (InputChannel < 0 || InputChannel >= mNumberOfInputs) return nullptr;
  return mInputChannelBackends->at(InputChannel);
}

QObject* cUnitManager::zoneChannelBackend(int ZoneChannel) const {
  if (ZoneChannel < 0 || ZoneChannel >= mZoneChannelBackends->count()) return nullptr;
  return mZoneChannelBackends->at(ZoneChannel);
}

QObject* cUnitManager::zoneExpanderCrossBackend(int ZoneChannel, int ExpanderChannel) const {
  const int returns = mNumberOfExpanderReturns;
  if (ZoneChannel < 0 || ExpanderChannel < 0 || ExpanderChannel >= returns) return nullptr;
  // With 12 returns, zone 2 and return 3 give 2 * 12 + 3 = 27, matching the order in which
  // CreateUnitObjects fills the list. A zone beyond the end gives null.
  const int index = ZoneChannel * returns + ExpanderChannel;
  return index < mZoneExpanderCrossBackends.size() ? mZoneExpanderCrossBackends.at(index) : nullptr;
}

QList<QObject*> cUnitManager::zoneChannelBackendsNoRHS() const {
  QList<QObject*> list;
  const int zones = numberOfZones();
  // If the configuration names more zones than there are backends, the list is left empty instead
  // of reading past the end.
  if (!connectedToUnit() || mMixerConfiguration == nullptr || zones > mZoneChannelBackends->count()) return list;
  for (int z = 0; z < zones; ++z) {
    cZoneChannelBackend* backend = mZoneChannelBackends->at(z);
    if (!backend->isStereoRHS()) list.append(backend);
  }
  return list;
}

// The first change starts the timer and those that follow before it fires are absorbed, so
// switching a stereo pair gives one notification and not several.
void cUnitManager::anyChannelChangedNameOrStereoStatusSlot() {
  if (mNameChangePending) return;
  mNameChangePending = true;
  QTimer::singleShot(NAME_CHANGE_FOLD_MS, this, &cUnitManager::anyChannelChangedNameOrStereoStatusCheckFinishedSlot);
}

void cUnitManager::anyChannelChangedNameOrStereoStatusCheckFinishedSlot() {
  // Cleared before the signal, so a change made by a listener starts a new period.
  mNameChangePending = false;
  emit anyChannelChangedNameOrStereoStatus();
}

// Brings the zone backends and expander crosspoints in line with the mixer configuration. Changes
// are only noted during the loop and announced after it, when all zones agree with one another.
void cUnitManager::ApplyZoneConfiguration(int previousZoneCount) {
  if (mMixerConfiguration == nullptr) return;
  const int zones = mMixerConfiguration->NumberOfZones();
  const QList<int> ways = mMixerConfiguration->ZoneXOverWaysList();
  const QList<bool> monoSubs = mMixerConfiguration->ZoneXOverMonoSubList();
  const bool zoneCountChanged = previousZoneCount != zones;
  bool stereoChanged = false;
  const QList<cZoneChannelBackend*> backends = mZoneChannelBackends->toList();
  // Goes over all backends and not just the zones in use, so those beyond the zone count are told
  // that they are out of use.
  for (int z = 0; z < backends.size(); ++z) {
    cZoneChannelBackend* zone = backends.at(z);
    // Two neighbouring zones share one entry: zones 4 and 5 both ask for pair 2.
    const bool stereo = mMixerConfiguration->ZonePairIsStereo(z / 2);
    // Compared before SetStereoStatus replaces the old state, and only on the even zone, which
    // speaks for the pair.
    if (z < zones && z % 2 == 0 && stereo != zone->isStereoLHS()) stereoChanged = true;
    // value() returns 0 or false past the end of a list, so short lists do no harm for zones out
    // of use.
    zone->SetStereoStatus(z < zones, ways.value(z), monoSubs.value(z / 2), stereo);
    // The input and zone crosspoints of the zone learn its half once their backends exist.
    for (int e = 0; e < mNumberOfExpanderReturns; ++e)
      if (auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(zoneExpanderCrossBackend(z, e))) {
        if (z % 2 == 0)
          crosspoint->SetZoneStereoLHS(stereo);
        else
          crosspoint->SetZoneStereoRHS(stereo);
      }
  }
  // The assignment grid refreshes here once it exists.
  if (mIOGrid) mIOGrid->ScheduleRefresh();
  if (stereoChanged) emit zoneStereosChanged();
  if (zoneCountChanged) emit numberOfZonesChanged();
  if (mOwner) emit mOwner->forceCloseAllPopups();
  emit numberOfSpareChannelsChanged();
  if (stereoChanged || zoneCountChanged) {
    emit zoneChannelBackendsNoRHSChanged();
    if (mOwner) {
      emit mOwner->primaryWindowFilteredZoneChannelsChanged();
      emit mOwner->secondaryWindowFilteredZoneChannelsChanged();
    }
  }
}

// Builds the same objects without a connection: the host text is empty, the mixer configuration
// gets an empty path, and the sizes come from the caller instead of the unit's record.
void cUnitManager::CreateUnitObjectsUnreached(int inputs, int mixes, int micPres) {
  mNumberOfInputs = inputs;
  mNumberOfMixes = mixes;
  mNumberOfMicPres = micPres;
  mNumberOfExpanderReturns = EXPANDER_RETURNS;
  mHostText.clear();
  if (mMixerConfiguration == nullptr) {
    cSyscallLocker lock;
    mMixerConfiguration = new cStrovelMixerConfigurationDiscovery(
        this, UniqueObjectName(cStrovelMixerConfigurationDiscovery::HUB_NAME), QString(), inputs, mixes);
  }
  CreateUnitObjects();
}

QObject* cUnitManager::groupBackend(int WhichGroup) const {
  Q_UNUSED(WhichGroup);
  static_assert(NUMBER_OF_GROUPS == 32, "groups of a unit");
  return nullptr;
}

void cUnitManager::ReleaseMixerConfiguration() {
  if (mMixerConfiguration == nullptr) return;
  cStrovelMixerConfigurationDiscovery* mirror = mMixerConfiguration;
  // Cleared first, so listeners to the two signals below already read 0 zones and 0 spare
  // channels.
  mMixerConfiguration = nullptr;
  mirror->Release();
  emit numberOfZonesChanged();
  emit numberOfSpareChannelsChanged();
}

// Ends the attempt successfully. The status is set before any signal goes out, since listeners ask
// connectedToUnit() when they react.
void cUnitManager::unitConnectionCompleted() {
  DIAG_TRACE("Connection successful");
  mConnectionStatus = STATUS_CONNECTED;
  if (mOwner) {
    // Remembers only units outside a project that are not offline and whose own name is what the
    // user entered. One reached by its address reports another name and is not added here.
    if (!mOwner->inProjectMode() && mUnitName == mConnectedUnitNameOrAddress && !isConnectedOffline())
      mOwner->AddToRecentUnits(mConnectedUnitNameOrAddress);
    emit mOwner->lastConnectedUnitsChanged();
  }
  emit unitNameChanged();
  {
    cSyscallLocker lock;
    // The callback is one global pointer for all units. It is cleared only if it is still this
    // one, as another attempt may have taken it over, and under the lock, as the syscall thread
    // uses it.
    if (gParamHubUpdateCallback == this) gParamHubUpdateCallback = nullptr;
  }
  SetBusy(false);
  mConnectionCompletionPercent = 100;
  emit connectionCompletionPercentChanged();
  emit connectionStatusChanged();
  emit isConnectedOfflineChanged();
  emit inputChannelBackendsNoRHSChanged();
  emit zoneChannelBackendsNoRHSChanged();
}

void cUnitManager::ReleaseUnitEventLogClient() {
  if (mUnitEventLogClient == nullptr) return;
  // Signals already on their way are cut off before the client unregisters, and its memory is
  // released later by the event loop.
  disconnect(mUnitEventLogClient, nullptr, this, nullptr);
  cEventLogClient* client = mUnitEventLogClient;
  mUnitEventLogClient = nullptr;
  client->UnregisterAndDeleteLater();
}

void cUnitManager::PriorEventsOccurredUnit(QList<sTraceEvent> Events, bool SyncComplete) {
  // The unit's event list comes with the unit event page.
  Q_UNUSED(Events);
  Q_UNUSED(SyncComplete);
}

void cUnitManager::EventOccurredUnit(sTraceEvent Event) { Q_UNUSED(Event); }

// Brings the manager back to its unconnected state after a failed attempt or an ended connection,
// and may run when little or nothing was set up. It leaves the unit objects alone;
// DestroyUnitObjects has to come first where they exist.
void cUnitManager::ResetConnection() {
  mUnitTimeSyncNeeded = false;
  SetBusy(false);
  mConnectionStatus = STATUS_NOT_CONNECTED;
  mConnectedUnitNameOrAddress.clear();
  emit connectionStatusChanged();
  {
    cSyscallLocker lock;
    if (mUserProfileManager) {
      cUIUserProfileManager* manager = mUserProfileManager;
      mUserProfileManager = nullptr;
      manager->Release();
      emit userProfileManagerChanged();
    }
    ReleaseMixerConfiguration();
    if (gParamHubUpdateCallback == this) gParamHubUpdateCallback = nullptr;
    if (mDiscoveryObject) {
      cDiscoveryObject* discovery = mDiscoveryObject;
      mDiscoveryObject = nullptr;
      // Taken out of the registry at once but deleted later, because this can run inside a slot
      // called by the discovery object's own signal.
      discovery->Unregister();
      discovery->deleteLater();
    }
  }
  ReleaseUnitEventLogClient();
  StopOfflineUnitProcess();
  // The in-process unit goes after the objects that referred to it, and the signal follows so that
  // listeners read the new offline state.
  mInAppUnit.reset();
  emit isConnectedOfflineChanged();
  // The owner is told last, when this manager is already fully reset.
  if (mOwner) mOwner->DisconnectFromUnitsUnlessProjectOpen();
}

// --- Lost communication and disconnection

bool cUnitManager::IsOwnConnection(UWORD connectionId) const {
  // Each manager hears the reports of all connections, and without a discovery object none of them
  // can be its own.
  if (mDiscoveryObject == nullptr) return false;
  cSyscallLocker lock;  // the enquiry may still be writing the record
  return mDiscoveryObject->mFound && connectionId == mDiscoveryObject->mConnectionId;
}

void cUnitManager::HostLostComms(UWORD ConnectionId, std::string Text) {
  Q_UNUSED(Text);
  // ResetConnection drops the discovery object, so a disconnect report that follows for the same
  // id is no longer taken as this unit's and gives no second message.
  if (IsOwnConnection(ConnectionId)) {
    mConnectionStatus = STATUS_NOT_CONNECTED;
    if (mOwner) emit mOwner->forceCloseAllPopups();
    const QString message = mUnitName.isEmpty() ? QStringLiteral("Warning: Lost comms to unit selected for update")
                                                : QStringLiteral("Lost connection to %1").arg(mUnitName);
    if (mOwner) mOwner->showMainDialog(message, true);
    DestroyUnitObjects();
    ResetConnection();
  }
  // Sent for other connections as well, not only for this unit's.
  emit hostLostComms();
}

void cUnitManager::HostDisconnected(UWORD ConnectionId, std::string Text) {
  Q_UNUSED(Text);
  if (!IsOwnConnection(ConnectionId)) return;
  HandleOwnDisconnection();
}

// Reached by the network's report, or called directly for the in-process unit, which has no
// connection to report on.
void cUnitManager::HandleOwnDisconnection() {
  // Once the unit is already unconnected, a further report only passes the signal on and tears
  // nothing down.
  if (mConnectionStatus != STATUS_NOT_CONNECTED) {
    mConnectionStatus = STATUS_NOT_CONNECTED;
    if (mUnitName.isEmpty()) {
      if (mOwner) mOwner->showMainDialog(QStringLiteral("Unit being updated is rebooting"), true);
    } else if (mOwner) {
      emit mOwner->forceCloseAllPopups();
      // disconnectFromUnit sets the flag, so a disconnection the user asked for gives no warning.
      if (!mDisconnecting)
        mOwner->showMainDialog(QStringLiteral("Unexpected disconnection from %1").arg(mUnitName), true);
    }
    mDisconnecting = false;
    DestroyUnitObjects();
    emit hostDisconnected();
    ResetConnection();
    return;
  }
  emit hostDisconnected();
}

// Only starts the disconnection of a remote unit. The teardown follows when the network reports
// the closed connection and HostDisconnected recognises it.
void cUnitManager::disconnectFromUnit() {
  if (mConnectionStatus != STATUS_CONNECTED || mDisconnecting) return;
  emit isBusyChanged();
  mDisconnecting = true;
  if (mOwner) mOwner->HandleUnitDisconnected(this);
  // Gives the system builder about a second at most to finish before the connection is closed.
  for (int i = 0; i < 1000 && gSystemBuilder && gSystemBuilder->IsBusy(); ++i) QThread::msleep(1);
  if (mInAppUnit) {
    // No connection to close: the unit lives in this process and goes with it.
    DIAG_TRACE("Disconnecting from in-app Offline unit");
    HandleOwnDisconnection();
    return;
  }
  DIAG_TRACE("Disconnecting from %s", mConnectedUnitNameOrAddress.toUtf8().constData());
  // The request to sync the files has to go out while the connection still stands.
  if (mDiscoveryObject) {
    cSyscallLocker lock;
    mDiscoveryObject->SyncUnitFileSystems();
  }
  cNetworkConnection::Instance()->DisconnectFromHost(mConnectedUnitNameOrAddress.toLatin1().toStdString());
  // The child has synced its files; it goes now.
  StopOfflineUnitProcess();
}

// Sets all state of a new attempt before the later stages run, so nothing remains from the one
// before, such as progress, retry count or the disconnecting flag.
void cUnitManager::BeginConnecting(const QString& userName, ULONG hashedPassword, const QByteArray& hostText) {
  mLocalErrorActive = false;
  mLocalNotificationActive = false;
  emit errorOrNotificationActiveChanged();
  mConnectedUserName = userName;
  mHashedPassword = hashedPassword;
  mConnectionStatus = STATUS_CONNECTING;
  mConnectionCompletionPercent = 0;
  mExpectedUpdates = EXPECTED_UPDATES;
  mReceivedUpdates = 0;
  mHardwareFailureTries = 0;
  {
    cSyscallLocker lock;
    // There is one callback for the whole process, so the latest attempt receives the parameter
    // counts, even if another unit was still using it.
    gParamHubUpdateCallback = this;
  }
  emit connectionCompletionPercentChanged();
  emit unitNameChanged();
  // Keeps the name or address as entered. mUnitName may change once the unit reports its own name,
  // but messages and the later disconnect still need this one.
  mConnectedUnitNameOrAddress = mUnitName;
  mDisconnecting = false;
  // Empty for the in-process unit, which makes UnitObjectPath return plain object names.
  mHostText = hostText;
  emit connectedUserNameChanged();
  emit connectionStatusChanged();
}
