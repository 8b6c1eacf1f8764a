/*
 * Finds a wall controller on the network, identifies it, brings its firmware up to date and keeps
 * the link until it is lost or reset. ActionTick starts a connection attempt, and from there each
 * reply from the controller drives a state table through HandleMethod and ProcessEvent: one
 * request outstanding at a time, the position telling which answer is due. The handshake either
 * ends in CreateAssignments or turns aside into a firmware upload, after which the controller is
 * connected to afresh. InitialiseValues is the common way back to the unconnected state, keeping
 * the stored target name so that a later tick can try again.
 */
#include "IPCtlrManagerBase.h"

#include <QHostAddress>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CustomIPMessageSender/CustomIPMessage.h"
#include "EventLogger.h"
#include "FileLocations.h"
#include "IPCtlrHolderEvents.h"
#include "NetworkFront.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "TestDottedIPAddress.h"
#include "Trace.h"
#include "UnitFinder.h"

namespace {
// These two values bracket the target name in storage; loading passes them along with a routine
// that empties the name.
const UWORD START_SENTINEL = 0x82D2;
const UWORD END_SENTINEL = 0x2781;
// One byte more than the longest name, for the terminating NUL.
const int TARGET_FIELD = nIPCtlr::NAME_LENGTH + 1;

const sParameterRow BASE_ROWS[] = {
    ParameterRow(cIPCtlrManagerBase::PARAMETER_UNIT_NAME, 1, PARAMETER_TEXT, PARAMETER_SETTABLE),
    ParameterRow(cIPCtlrManagerBase::PARAMETER_NETWORK_SETTINGS, sIPCtlrNetworkSettings::WIRE_SIZE, PARAMETER_BYTES,
                 PARAMETER_SETTABLE),
};
const cParameterTable BASE_TABLE(BASE_ROWS);

// Most significant byte first, whatever the byte order of the processor: 0x0A0B0C0D becomes 0A 0B
// 0C 0D. GetULONG is the exact inverse.
void PutULONG(UBYTE* at, ULONG value) {
  at[0] = UBYTE(value >> 24);
  at[1] = UBYTE(value >> 16);
  at[2] = UBYTE(value >> 8);
  at[3] = UBYTE(value);
}
ULONG GetULONG(const UBYTE* at) {
  return (ULONG(at[0]) << 24) | (ULONG(at[1]) << 16) | (ULONG(at[2]) << 8) | ULONG(at[3]);
}

// Copies at most max characters of a text of length bytes that may lack its NUL.
void CopyBounded(char* to, const UBYTE* from, VX_NET_DATA_SCALE length, int max) {
  // The target needs room for max + 1 characters, since the NUL is written after the last one
  // copied. With max 5, a payload "V1.43b" without a NUL gives "V1.43".
  int n = 0;
  while (n < max && VX_NET_DATA_SCALE(n) < length && from[n] != 0) {
    to[n] = char(from[n]);
    ++n;
  }
  to[n] = '\0';
}

void LogEvent(const char* text) {
  DEBUG_TRACE("%s", text);
  if (cEventLogger* logger = cEventLogger::Instance()) logger->EventLoggerReportEvent(text);
}
void LogExplicitError(const char* text) {
  DEBUG_TRACE("%s", text);
  if (cEventLogger* logger = cEventLogger::Instance()) logger->EventLoggerReportExplicitErrorEvent(text);
}

// Which reply each position waits for: the least payload it must carry.
const VX_NET_DATA_SCALE REPLY_SIZE[cIPCtlrManagerBase::FSM_STATES] = {2, 1, 1, 1, 1, sIPCtlrNetworkSettings::WIRE_SIZE,
                                                                      0, 0};
}  // namespace

const char* const nIPCtlr::IDENTITY_OBJECT = "IP Controller Identity";

// --- Network settings

void sIPCtlrNetworkSettings::Write(UBYTE* bytes) const {
  // Fourteen bytes in all: the DHCP flag at 0, three big-endian addresses at 1, 5 and 9, and the
  // HTTP flag at 13. Read must use the same offsets.
  bytes[0] = mDHCPEnabled ? 1 : 0;
  PutULONG(bytes + 1, mIPAddress);
  PutULONG(bytes + 5, mSubnet);
  PutULONG(bytes + 9, mGateway);
  bytes[13] = mHTTPEnabled ? 1 : 0;
}

// Reads 14 bytes without a length check, so the caller must ensure they are there; for replies
// ProcessEvent does so through REPLY_SIZE.
sIPCtlrNetworkSettings sIPCtlrNetworkSettings::Read(const UBYTE* bytes) {
  sIPCtlrNetworkSettings s;
  s.mDHCPEnabled = bytes[0] != 0;
  s.mIPAddress = GetULONG(bytes + 1);
  s.mSubnet = GetULONG(bytes + 5);
  s.mGateway = GetULONG(bytes + 9);
  s.mHTTPEnabled = bytes[13] != 0;
  return s;
}

// --- Helpers

int nIPCtlr::VersionHundredths(const char* text) {
  // The first character is skipped unseen, as it is normally the "V". "V1.43" gives 143, "V1.4"
  // gives 140 and "V2" gives 200; decimals after the second are ignored.
  if (!text || !*text) return 0;
  const char* c = text + 1;
  bool digits = false;
  int whole = 0;
  while (*c >= '0' && *c <= '9') {
    digits = true;
    // The cap keeps a long run of digits from overflowing: the largest result is 1000000 * 100 +
    // 99, which still fits a 32-bit int.
    whole = std::min(whole * 10 + (*c - '0'), 1000000);
    ++c;
  }
  int fraction = 0;
  if (*c == '.') {
    ++c;
    // The scale is 10 for the first decimal and 1 for the second; dividing 1 by 10 then gives 0
    // and ends the loop.
    for (int scale = 10; scale >= 1 && *c >= '0' && *c <= '9'; scale /= 10, ++c) {
      digits = true;
      fraction += (*c - '0') * scale;
    }
  }
  // Text without digits counts as 0, which is below the 143 that StoreVersion tests for.
  return digits ? whole * 100 + fraction : 0;
}

// The text is what the unit finder is asked for together with the target name. Null tells
// AttemptToConnectToUnit that the manager type cannot be connected.
const char* nIPCtlr::FindString(int managerType) {
  switch (managerType) {
    case IPCTLR_KP6:
      return "KP 6 Find";
    case IPCTLR_KP8:
      return "KP 8 Find";
    case IPCTLR_KP1:
      return "KP 1 Find";
    case IPCTLR_KPGPIO:
      return "Ordo-8 Find";
    case IPCTLR_KP4:
      return "KP 4 Find";
    default:
      return nullptr;
  }
}

// Each manager type takes two unit types; anything else makes StoreUnitType stop the handshake in
// the error state.
bool nIPCtlr::IsUnitTypeAccepted(int managerType, int unitType) {
  switch (managerType) {
    case IPCTLR_KP6:
      return unitType == 1 || unitType == 3;
    case IPCTLR_KP8:
      return unitType == 2 || unitType == 4;
    case IPCTLR_KP1:
      return unitType == 5 || unitType == 6;
    case IPCTLR_KPGPIO:
      return unitType == 7 || unitType == 8;
    case IPCTLR_KP4:
      return unitType == 17 || unitType == 18;
    default:
      return false;
  }
}

// An empty path means that firmware is not checked for this unit type. That holds for the accepted
// types 1, 2, 5, 7 and 18, which connect without an update. FirmwareFilePath must cover the same
// types, or an update would be decided with no binary to send.
QString nIPCtlr::VersionFilePath(int unitType) {
  switch (unitType) {
    case 3:
      return cFileLocations::KP6FirmwareVersionPath();
    case 4:
      return cFileLocations::KP8FirmwareVersionPath();
    case 6:
      return cFileLocations::KP1FirmwareVersionPath();
    case 8:
      return cFileLocations::KPG8FirmwareVersionPath();
    case 17:
      return cFileLocations::KP4FirmwareVersionPath();
    default:
      return QString();
  }
}

QString nIPCtlr::FirmwareFilePath(int unitType) {
  switch (unitType) {
    case 3:
      return cFileLocations::KP6FirmwarePath();
    case 4:
      return cFileLocations::KP8FirmwarePath();
    case 6:
      return cFileLocations::KP1FirmwarePath();
    case 8:
      return cFileLocations::KPG8FirmwarePath();
    case 17:
      return cFileLocations::KP4FirmwarePath();
    default:
      return QString();
  }
}

// The versions are compared for equality, not order, so a controller newer than the file is also
// updated to the file's version. The exemptions must be tested before the final answer, which is
// to update.
nIPCtlr::eUpdateDecision nIPCtlr::DecideUpdate(int unitType, int faderType, const char* controllerVersion,
                                               const QString& fileText) {
  if (VersionFilePath(unitType).isEmpty()) return UPDATE_NOT_CHECKED;
  // Only the first five characters count, so a version such as "V9.99b" is exempt from updates
  // too.
  if (std::strncmp(controllerVersion, "V9.99", 5) == 0) return UPDATE_NOT_NEEDED;
  const QByteArray file = fileText.toLatin1();
  if (file.size() > VERSION_LENGTH)
    DEBUG_TRACE("Firmware version text \"%s\" is longer than %d characters, its first %d are compared",
                file.constData(), int(VERSION_LENGTH), int(VERSION_LENGTH));
  // The controller's version was cut to the same length when stored. Without this cut a longer
  // file text could never match, and each connection would start another update.
  const QByteArray compared = file.left(VERSION_LENGTH);
  if (compared == QByteArray(controllerVersion)) return UPDATE_NOT_NEEDED;
  // Unit type 4 with fader type 2 never receives a version below 1.43: with "V1.42" in the file
  // and "V1.50" in the controller, the controller keeps its own.
  if (unitType == 4 && faderType == 2 && VersionHundredths(compared.constData()) < 143) return UPDATE_NOT_NEEDED;
  return UPDATE_NEEDED;
}

// Returns an empty string for a unit type not listed, on which StoreNetworkSettings logs no event.
std::string nIPCtlr::ConnectedEventText(int unitType, int faderType, const char* unitName) {
  char text[TRACE_BUFFER_SIZE];
  switch (unitType) {
    case 3:
      std::snprintf(text, sizeof(text), "KP6 Controller connected: %s", unitName);
      break;
    case 4:
      if (faderType == 1)
        std::snprintf(text, sizeof(text), "KP8 Controller with Alps faders connected: %s", unitName);
      else if (faderType == 2)
        std::snprintf(text, sizeof(text), "KP8 Controller with Mingjia faders connected: %s", unitName);
      else
        std::snprintf(text, sizeof(text), "ERROR: KP8 Controller with incorrect faders (FaderType: %d), connected: %s",
                      faderType, unitName);
      break;
    case 6:
      std::snprintf(text, sizeof(text), "KP1 Controller connected: %s", unitName);
      break;
    case 8:
      std::snprintf(text, sizeof(text), "KPG8 Controller connected: %s", unitName);
      break;
    case 17:
      std::snprintf(text, sizeof(text), "KP4 Controller connected: %s", unitName);
      break;
    default:
      ERR_TRACE("Unable to set IP Controller Event Log String due to unrecognised IP Controller Unit Type: %d",
                unitType);
      return std::string();
  }
  return text;
}

// --- The state table

const cIPCtlrManagerBase::sTransition cIPCtlrManagerBase::FSM[FSM_STATES][FSM_EVENTS] = {
    {{1, ACTION_STORE_ID}, {0, ACTION_NOT_FOUND}},
    {{2, ACTION_STORE_UNIT_TYPE}, {1, ACTION_NONE_5}},
    {{3, ACTION_STORE_VERSION}, {2, ACTION_NONE_7}},
    {{4, ACTION_STORE_FADER_TYPE}, {3, ACTION_NONE_9}},
    {{5, ACTION_STORE_UNIT_NAME}, {4, ACTION_NONE_11}},
    {{6, ACTION_STORE_NETWORK_SETTINGS}, {5, ACTION_NONE_13}},
    {{6, ACTION_ERROR}, {6, ACTION_ERROR}},
    {{7, ACTION_SEND_FIRMWARE_DATA}, {6, ACTION_ERROR}},
};

// --- Construction and storage

const cParameterTable& cIPCtlrManagerBase::BaseTable() { return BASE_TABLE; }

// Connections start out inhibited, so nothing is attempted until SetInhibitConnection(false). The
// countdown given here then delays the first attempt. The target name has no storage until the
// body has loaded it.
cIPCtlrManagerBase::cIPCtlrManagerBase(cIPCtlrHolderEvents* holder, const char* name,
                                       eIPControllerManagerType type, UBYTE index,
                                       cNonVolatileStorageManager& storage, VX_NET_DATA_SCALE numberOfParameters,
                                       cMixerConfigurationBase& configuration, UWORD countdown,
                                       const cParameterTable& table)
    : cParameterObject(name, numberOfParameters, table, true),
      mHolder(holder),
      mManagerType(type),
      mManagerIndex(index),
      mConfiguration(&configuration),
      mTargetHostName(nullptr),
      mIPConnectionState(IP_NOT_CONNECTED),
      mCountdown(countdown),
      mRemoteConnectionId(INVALID_CONNECTION_ID),
      mRemoteHandle(INVALID_HANDLE),
      mVersionHundredths(0),
      mErrorState(false),
      mUnitType(0),
      mFaderType(0),
      mFaderTypeQuerySupported(false),
      mFirmwareSize(0),
      mPosition(0),
      mAwaitingReply(false),
      mInhibit(true) {
  mVersion[0] = '\0';
  mUnitName[0] = '\0';
  LoadFromNonVolatileStorage(storage);
}

cIPCtlrManagerBase::~cIPCtlrManagerBase() = default;

// The order of the three allocations fixes the storage layout: sentinel, name, sentinel. The name
// pointer must be set before LoadSentinelBlock, whose reset routine writes through it.
bool cIPCtlrManagerBase::LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage) {
  UBYTE* start = storage.AllocateBBSRAM(2);
  mTargetHostName = reinterpret_cast<char*>(storage.AllocateBBSRAM(TARGET_FIELD));
  UBYTE* end = storage.AllocateBBSRAM(2);
  const bool correct = storage.LoadSentinelBlock(start, START_SENTINEL, end, END_SENTINEL, GetName(),
                                                 [this] { mTargetHostName[0] = '\0'; });
  // Stored bytes may lack a NUL, and the name is used as a C string everywhere else.
  mTargetHostName[TARGET_FIELD - 1] = '\0';
  return correct;
}

// --- Connection attempts

void cIPCtlrManagerBase::ActionTick() {
  // A manager still connecting is served as well: when its countdown runs out before the handshake
  // has reached the connected state, the attempt starts again from the beginning. During a
  // firmware update or once connected, ticks do nothing.
  if (mIPConnectionState != IP_NOT_CONNECTED && mIPConnectionState != IP_CONNECTING) return;
  if (mTargetHostName[0] == '\0' || mInhibit) return;
  // Counts only while there is a target and no inhibit. A countdown of 3 uses up three ticks and
  // the fourth makes the attempt.
  if (mCountdown != 0) {
    --mCountdown;
    return;
  }
  // The error state blocks new attempts until InitialiseValues clears it, so a controller of the
  // wrong type is not retried on its own.
  if (mErrorState || (gSystemBuilder && gSystemBuilder->IsBusy())) return;
  AttemptToConnectToUnit();
}

// One attempt takes several ticks, because the address test runs in the background. Each tick
// comes back here until the test has a result, and only a success goes on to the request.
void cIPCtlrManagerBase::AttemptToConnectToUnit() {
  const char* findString = nIPCtlr::FindString(mManagerType);
  if (!findString) {
    ERR_TRACE("Unknown Manager Type = %d", int(mManagerType));
    return;
  }
  if (IsStringADottedIPAddress(mTargetHostName)) {
    // Zero means either still running or failed. mTest tells them apart: while it exists the next
    // tick asks again at once, and after a failure the retry delay applies.
    if (TestIPAddressIsAvailable(mTargetHostName, nIPCtlr::CONTROLLER_PORT) == 0) {
      if (!mTest) mCountdown = nIPCtlr::RETRY_TICKS;
      return;
    }
  } else {
    if (!gMultiUnitFinder) return;
    const sUnit unit =
        gMultiUnitFinder->GetUnitByUnitName(QString::fromLatin1(findString), QString::fromLatin1(mTargetHostName));
    // The finder has not seen a unit of this kind with the target name, so wait before looking
    // again.
    if (unit.unitName.isEmpty()) {
      mCountdown = nIPCtlr::RETRY_TICKS;
      return;
    }
    quint16 port = nIPCtlr::CONTROLLER_PORT;
    if (!ParseUnitPort(unit.infoJSON, port)) {
      DIAG_TRACE("%s: \"%s\" announces no usable port in \"%s\"", GetName(), mTargetHostName,
                 unit.infoJSON.toLatin1().constData());
      mCountdown = nIPCtlr::RETRY_TICKS;
      return;
    }
    bool isIPv4 = false;
    const quint32 ipv4 = unit.address.toIPv4Address(&isIPv4);
    const std::string address = QHostAddress(ipv4).toString().left(16).toStdString();
    if (TestIPAddressIsAvailable(address, port) == 0) {
      if (!mTest) NOTIF_TRACE("Network infrastructure unstable - %s", mTargetHostName);
      return;
    }
  }
  // Going back to position 0 drops whatever an earlier, unfinished attempt had reached; the next
  // reply is then taken as the answer to the find request.
  SetAndInformIPConnectionState(IP_CONNECTING);
  mPosition = 0;
  ConnectToUnit();
}

// The first call starts a test and returns 0; later calls poll it. A finished test is discarded as
// its result is returned, so a success is reported once and the following call starts a new test.
int cIPCtlrManagerBase::TestIPAddressIsAvailable(const std::string& address, UWORD port) {
  if (mTest) {
    const cTestDottedIPAddress::eState state = mTest->GetState();
    if (state == cTestDottedIPAddress::RUNNING) return 0;
    mTest.reset();
    return state == cTestDottedIPAddress::SUCCEEDED ? 1 : 0;
  }
  mTest.reset(new cTestDottedIPAddress(nullptr, address, port));
  mTest->Start();
  return 0;
}

// Asks the local router to find the controller's identity object by the path "target/IP Controller
// Identity". The reply brings the connection and handle that StoreId keeps.
void cIPCtlrManagerBase::ConnectToUnit() {
  char path[MAX_OBJECT_PATH_LENGTH + 1];
  std::snprintf(path, sizeof(path), "%s/%s", mTargetHostName, nIPCtlr::IDENTITY_OBJECT);
  // The length includes the terminating NUL.
  const VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(std::strlen(path) + 1);
  mRequestMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mRequestMessage.mDestination = 0;
  mRequestMessage.mSource = mHandle;
  mRequestMessage.mMethod = M_REG_FIND_OBJECT;
  mRequestMessage.SetLength(length);
  mRequestMessage.SetDataBufferString(path, 0);
  mAwaitingReply = true;
  // Should no reply come, ActionTick makes a new attempt once this delay has run out.
  mCountdown = nIPCtlr::RETRY_TICKS;
  SyscallSendMessage(mRequestMessage);
}

// --- Messages

bool cIPCtlrManagerBase::IsAwaitedReply(const cVIDurMessage& message) const {
  if (!mAwaitingReply) return false;
  // During the find the remote handle is not known yet, so the reply is recognised by its source
  // 0, the destination the request went to. From then on both connection and handle must match.
  if (mPosition == 0) return message.mSource == 0;
  return message.mConnectionId == mRemoteConnectionId && message.mSource == mRemoteHandle;
}

bool cIPCtlrManagerBase::HandleMethod(cVIDurMessage& message) {
  if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return false;
  // With the handshake over, replies are left unhandled for the caller. At any other position an
  // unexpected reply is consumed below, so that a late answer cannot advance the state table.
  if (mPosition == POSITION_IDLE) return false;
  if (!IsAwaitedReply(message)) {
    DIAG_TRACE("%s: reply 0x%X from 0x%X on connection %d dropped, no request of it outstanding", GetName(),
               message.mMethod, message.mSource, int(message.mConnectionId));
    return true;
  }
  ProcessEvent(message.mMethod == M_REPLY_OK ? 0 : 1, message);
  return true;
}

void cIPCtlrManagerBase::ProcessEvent(int event, cVIDurMessage& message) {
  // Event 0 is a success reply and event 1 a failure.
  if (mPosition < 0 || mPosition >= FSM_STATES) return;
  // The minimum sizes let the store methods read their fields without checks of their own. A reply
  // that is too short changes nothing: the position stays and the request still counts as
  // outstanding.
  if (event == 0 && message.GetLength() < REPLY_SIZE[mPosition]) {
    ERR_TRACE("%s: reply at position %d dropped, length %d, need %d", GetName(), mPosition,
              int(message.GetLength()), int(REPLY_SIZE[mPosition]));
    return;
  }
  mAwaitingReply = false;
  // Handled ahead of the table, whose entry would only trace an error and leave the firmware file
  // open.
  if (mPosition == POSITION_UPLOAD && event == 1) {
    FirmwareUpdateFailed();
    return;
  }
  const sTransition transition = FSM[mPosition][event];
  // The position moves before the action runs, because actions may overwrite it: StoreVersion can
  // skip a position, UpdateIPController can switch to the upload and Disconnect returns to 0. A
  // success at position 2, for example, sets 3 and then stores the version.
  mPosition = int(transition.mNext);
  switch (transition.mAction) {
    case ACTION_NONE:
    case ACTION_NONE_2:
    case ACTION_NONE_5:
    case ACTION_NONE_7:
    case ACTION_NONE_9:
    case ACTION_NONE_11:
    case ACTION_NONE_13:
      break;
    case ACTION_ERROR:
      ERR_TRACE("ACTION_ERROR");
      break;
    case ACTION_STORE_ID:
      StoreId(message);
      break;
    case ACTION_NOT_FOUND:
      SetAndInformIPConnectionState(IP_NOT_CONNECTED);
      break;
    case ACTION_STORE_UNIT_TYPE:
      StoreUnitType(message);
      // No further request is sent to a unit of the wrong type, which ends the handshake here.
      if (!mErrorState) SendRequest(nIPCtlr::FIND_VERSION);
      break;
    case ACTION_STORE_VERSION:
      StoreVersion(message);
      break;
    case ACTION_STORE_FADER_TYPE:
      StoreFaderType(message);
      break;
    case ACTION_STORE_UNIT_NAME: {
      char name[nIPCtlr::NAME_LENGTH + 1];
      CopyBounded(name, message.GetDataBuffer(), message.GetLength(), nIPCtlr::NAME_LENGTH);
      SetAndInformUnitName(name);
      SendRequest(nIPCtlr::FIND_NETWORK_SETTINGS);
      break;
    }
    case ACTION_STORE_NETWORK_SETTINGS:
      StoreNetworkSettings(message);
      // The last step of the handshake: unit type, version, name and network settings are all
      // known by the time the assignments are made.
      CreateAssignments();
      break;
    case ACTION_SEND_FIRMWARE_DATA:
      SendFirmwareData();
      break;
    default:
      ERR_TRACE("Unhandled eActionType - , %d", int(transition.mAction));
      break;
  }
}

void cIPCtlrManagerBase::SendRequest(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  // The two setters and the restart are sent without waiting for an answer. Marking them as
  // awaited would let their replies step the state table.
  const bool awaited = method != nIPCtlr::SET_UNIT_NAME && method != nIPCtlr::SET_NETWORK_SETTINGS &&
                       method != nIPCtlr::RESTART_UNIT;
  if (awaited) mAwaitingReply = true;
  SendBytes(mRemoteConnectionId, mRemoteHandle, method, bytes, length);
}

void cIPCtlrManagerBase::StoreId(const cVIDurMessage& message) {
  // Later requests go to this connection and handle, and IsAwaitedReply matches replies against
  // them.
  mRemoteConnectionId = message.mConnectionId;
  // A V2 router answers with a ULONG handle, an older one with a UWORD.
  mRemoteHandle = message.GetLength() >= 4 ? message.GetDataBufferULONG(0) : message.GetDataBufferUWORD(0);
  SendRequest(nIPCtlr::FIND_UNIT_TYPE);
}

void cIPCtlrManagerBase::StoreUnitType(const cVIDurMessage& message) {
  mUnitType = message.GetDataBufferUBYTE(0);
  if (!nIPCtlr::IsUnitTypeAccepted(mManagerType, mUnitType)) {
    SetAndInformErrorState(true);
    const QString text = QStringLiteral("Invalid IP Controller: MT: %1, UT: %2").arg(int(mManagerType)).arg(mUnitType);
    LogExplicitError(text.toLatin1().constData());
  }
}

void cIPCtlrManagerBase::StoreVersion(const cVIDurMessage& message) {
  CopyBounded(mVersion, message.GetDataBuffer(), message.GetLength(), nIPCtlr::VERSION_LENGTH);
  mVersionHundredths = nIPCtlr::VersionHundredths(mVersion);
  // The fader type is asked for from version 1.43 on. Below that mFaderType stays 0 and the check
  // in StoreFaderType is passed over.
  if (mVersionHundredths >= 143) {
    mFaderTypeQuerySupported = true;
    SendRequest(nIPCtlr::FIND_FADER_TYPE);
    return;
  }
  mFaderTypeQuerySupported = false;
  // Skips position 3, the fader type reply, since the next answer will be the unit name. This must
  // come before UpdateIPController, which may set the upload position instead.
  mPosition = 4;
  UpdateIPController();
}

void cIPCtlrManagerBase::StoreFaderType(const cVIDurMessage& message) {
  mFaderType = message.GetDataBufferUBYTE(0);
  // Unit type 4 must not report 0, the other types must not report 1 or 2, and 3 is wrong for all
  // of them. Unlike a wrong unit type, this sets the error state but lets the handshake go on.
  const bool wrong = (mFaderType == 0 && mUnitType == 4) || ((mFaderType == 1 || mFaderType == 2) && mUnitType != 4) ||
                     mFaderType == 3;
  if (wrong) {
    SetAndInformErrorState(true);
    const QString text =
        QStringLiteral("Invalid IP Controller (fader errror): MT: %1, UT: %2").arg(int(mManagerType)).arg(mUnitType);
    LogExplicitError(text.toLatin1().constData());
  }
  UpdateIPController();
}

void cIPCtlrManagerBase::StoreNetworkSettings(const cVIDurMessage& message) {
  SetAndInformNetworkSettings(sIPCtlrNetworkSettings::Read(message.GetDataBuffer()));
  // The event text contains the unit name, which is why the name is requested before the network
  // settings.
  const std::string text = GetUnitConnectedEventLogString();
  if (!text.empty()) LogEvent(text.c_str());
}

// --- Firmware

void cIPCtlrManagerBase::ConnectedWithoutUpdate() {
  // Both callers arrive through UpdateIPController with the position at 4, where the reply to this
  // request is expected.
  SetAndInformIPConnectionState(IP_CONNECTED);
  SendRequest(nIPCtlr::FIND_UNIT_NAME);
}

void cIPCtlrManagerBase::UpdateIPController() {
  const QString path = nIPCtlr::VersionFilePath(mUnitType);
  if (path.isEmpty()) {
    ERR_TRACE("Invalid unit type for checking firmware version");
    ConnectedWithoutUpdate();
    return;
  }
  QString fileText;
  // A controller at "V9.99" is never updated, so a missing version file does not matter to it.
  if (std::strncmp(mVersion, "V9.99", 5) != 0) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      ERR_TRACE("Could not open Firmware Version file %s. Update will not complete.", path.toLocal8Bit().constData());
      ConnectedWithoutUpdate();
      return;
    }
    QByteArray content = file.readAll();
    // Cutting at a NUL and trimming white space leaves the bare version. A trailing line end would
    // otherwise make "V1.43" differ from itself and trigger an update.
    const int nul = content.indexOf('\0');
    if (nul >= 0) content.truncate(nul);
    fileText = QString::fromLatin1(content).simplified();
  }
  if (nIPCtlr::DecideUpdate(mUnitType, mFaderType, mVersion, fileText) != nIPCtlr::UPDATE_NEEDED) {
    ConnectedWithoutUpdate();
    return;
  }
  LogEvent(QStringLiteral("Updating IP Controller Firmware to - %1").arg(fileText).toLatin1().constData());
  if (!OpenFirmwareBinaryFile()) {
    ERR_TRACE("Could not open Firmware Binary file. Connection will not be completed.");
    return;
  }
  // This state keeps ActionTick from starting a new attempt in the middle of the upload.
  SetAndInformIPConnectionState(IP_UPDATING_FIRMWARE);
  SendFirmwareHeader();
  // From here each success reply, beginning with the one to the header, makes ProcessEvent send
  // the next block.
  mPosition = POSITION_UPLOAD;
}

bool cIPCtlrManagerBase::OpenFirmwareBinaryFile() {
  const QString path = nIPCtlr::FirmwareFilePath(mUnitType);
  if (path.isEmpty()) {
    ERR_TRACE("Invalid mUnitType = %d", mUnitType);
    return false;
  }
  // Opened in a local pointer first, so a failure leaves mFirmwareFile as it was.
  std::unique_ptr<QFile> file(new QFile(path));
  if (!file->open(QIODevice::ReadOnly)) return false;
  mFirmwareFile = std::move(file);
  return true;
}

void cIPCtlrManagerBase::SendFirmwareHeader() {
  mFirmwareSize = ULONG(mFirmwareFile->size());
  // The checksum is the sum of all bytes, wrapping at 32 bits. The cast to UBYTE matters where
  // char is signed: the bytes 01 02 FF add up to 258, not 2.
  ULONG checksum = 0;
  char buffer[4096];
  qint64 got;
  while ((got = mFirmwareFile->read(buffer, sizeof(buffer))) > 0)
    for (qint64 i = 0; i < got; ++i) checksum += UBYTE(buffer[i]);
  // SendFirmwareData takes the file position as its progress, so it has to start from 0 again.
  mFirmwareFile->seek(0);
  UBYTE header[8];
  PutULONG(header, checksum);
  PutULONG(header + 4, mFirmwareSize);
  SendRequest(nIPCtlr::SEND_FIRMWARE_HEADER, header, sizeof(header));
}

// Sends one block per reply. A file of two full blocks and 10 bytes goes out as block, block, 10;
// the fourth reply finds nothing remaining and ends the upload.
void cIPCtlrManagerBase::SendFirmwareData() {
  if (!mFirmwareFile) return;
  const qint64 position = mFirmwareFile->pos();
  const qint64 remaining = qint64(mFirmwareSize) - position;
  if (remaining <= 0) {
    CloseFirmwareFile();
    // No restart request goes out here, as the state is not connected. A later tick connects again
    // and reads the version anew.
    Disconnect();
    return;
  }
  UBYTE block[nIPCtlr::FIRMWARE_BLOCK];
  const qint64 wanted = std::min<qint64>(remaining, nIPCtlr::FIRMWARE_BLOCK);
  if (mFirmwareFile->read(reinterpret_cast<char*>(block), wanted) != wanted) {
    FirmwareUpdateFailed();
    return;
  }
  SendRequest(nIPCtlr::SEND_FIRMWARE_DATA, block, VX_NET_DATA_SCALE(wanted));
}

void cIPCtlrManagerBase::CloseFirmwareFile() {
  mFirmwareFile.reset();
  mFirmwareSize = 0;
}

void cIPCtlrManagerBase::FirmwareUpdateFailed() {
  CloseFirmwareFile();
  char text[TRACE_BUFFER_SIZE];
  std::snprintf(text, sizeof(text), "IP Controller firmware update failed: %s", mTargetHostName);
  LogExplicitError(text);
  InitialiseValues();
  // Set after the reset, which leaves the countdown alone, so that the failed upload is not
  // repeated at once.
  mCountdown = nIPCtlr::RETRY_TICKS;
}

// --- Resets and client changes

void cIPCtlrManagerBase::SetTargetHostName(const char* name) {
  if (!name) name = "";
  // Setting the same name again must not break a working connection. Names that differ only beyond
  // NAME_LENGTH characters count as the same.
  if (std::strncmp(mTargetHostName, name, nIPCtlr::NAME_LENGTH) == 0) return;
  // Writes directly into the stored field, so the name needs no separate save.
  std::strncpy(mTargetHostName, name, nIPCtlr::NAME_LENGTH);
  mTargetHostName[nIPCtlr::NAME_LENGTH] = '\0';
  Disconnect();
}

void cIPCtlrManagerBase::SetInhibitConnection(bool inhibit) {
  // Lifting the inhibit only sets the flag; the next ticks do the connecting.
  mInhibit = inhibit;
  if (inhibit) Disconnect();
}

void cIPCtlrManagerBase::RestartUnit() {
  if (mIPConnectionState == IP_CONNECTED) SendRequest(nIPCtlr::RESTART_UNIT);
}

void cIPCtlrManagerBase::Disconnect() {
  // The restart must go first, because InitialiseValues clears the connection state and the handle
  // it needs.
  RestartUnit();
  InitialiseValues();
}

// Resets everything learned from the controller. The target name, the inhibit and the countdown
// are kept, since they govern the next attempt.
void cIPCtlrManagerBase::InitialiseValues() {
  CloseFirmwareFile();
  SetAndInformIPConnectionState(IP_NOT_CONNECTED);
  mRemoteConnectionId = INVALID_CONNECTION_ID;
  mRemoteHandle = INVALID_HANDLE;
  mPosition = 0;
  mAwaitingReply = false;
  SetAndInformUnitName("");
  mVersion[0] = '\0';
  mVersionHundredths = 0;
  SetAndInformErrorState(false);
  sIPCtlrNetworkSettings cleared;
  cleared.mHTTPEnabled = false;
  SetAndInformNetworkSettings(cleared);
  mUnitType = 0;
  mFaderType = 0;
  mFaderTypeQuerySupported = false;
}

bool cIPCtlrManagerBase::SetUnitName(const char* name) {
  if (mIPConnectionState != IP_CONNECTED) {
    ERR_TRACE("SetUnitName when not connected");
    return false;
  }
  std::strncpy(mUnitName, name, nIPCtlr::NAME_LENGTH);
  mUnitName[nIPCtlr::NAME_LENGTH] = '\0';
  SendRequest(nIPCtlr::SET_UNIT_NAME, reinterpret_cast<const UBYTE*>(mUnitName),
              VX_NET_DATA_SCALE(std::strlen(mUnitName) + 1));
  // A target given as an address still finds the unit after renaming. A target given as a name has
  // to follow the new name, or the finder would keep looking for the old one.
  if (IsStringADottedIPAddress(mTargetHostName)) {
    Disconnect();
    return true;
  }
  // A copy is passed because the disconnect inside SetTargetHostName empties mUnitName.
  char newName[nIPCtlr::NAME_LENGTH + 1];
  std::memcpy(newName, mUnitName, sizeof(newName));
  SetTargetHostName(newName);
  if (mHolder) mHolder->UnitNameChanged(mManagerType, mManagerIndex);
  return true;
}

bool cIPCtlrManagerBase::SetNetworkSettings(const sIPCtlrNetworkSettings& settings) {
  if (mIPConnectionState != IP_CONNECTED) {
    ERR_TRACE("SetNetworkSettings when not connected");
    return false;
  }
  mNetworkSettings = settings;
  UBYTE bytes[sIPCtlrNetworkSettings::WIRE_SIZE];
  settings.Write(bytes);
  SendRequest(nIPCtlr::SET_NETWORK_SETTINGS, bytes, sizeof(bytes));
  // The mirror image of SetUnitName: a target given as a name survives a change of address, while
  // one given as an address must be replaced by the new address.
  if (!IsStringADottedIPAddress(mTargetHostName)) {
    Disconnect();
    return true;
  }
  const QByteArray address = QHostAddress(quint32(settings.mIPAddress)).toString().left(16).toLatin1();
  // Compared before SetTargetHostName overwrites the old target. If the address is unchanged, that
  // call does nothing and the connection stays up.
  const bool changed = std::strncmp(mTargetHostName, address.constData(), nIPCtlr::NAME_LENGTH) != 0;
  SetTargetHostName(address.constData());
  if (changed && mHolder) mHolder->UnitNameChanged(mManagerType, mManagerIndex);
  return true;
}

cParameterObject::eSetResult cIPCtlrManagerBase::SetParameter(const sParameter& parameter,
                                                              const sParameterValue& value, cVIDurMessage& message,
                                                              eParameterOrigin) {
  bool applied = false;
  switch (parameter.Kind()) {
    case PARAMETER_UNIT_NAME:
      applied = SetUnitName(reinterpret_cast<const char*>(value.Bytes()));
      break;
    case PARAMETER_NETWORK_SETTINGS:
      applied = SetNetworkSettings(sIPCtlrNetworkSettings::Read(value.Bytes()));
      break;
    default:
      return PARAMETER_HANDLED;
  }
  // Applied values are reported to the subscribers by the caller on this result.
  if (applied) return PARAMETER_INFORM;
  // Every subscriber, the writer too, sees the value that stays.
  return InformHeldValue(parameter, message);
}

bool cIPCtlrManagerBase::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case PARAMETER_UNIT_NAME:
      nParameterValue::SetBytes(value, reinterpret_cast<const UBYTE*>(mUnitName),
                                VX_NET_DATA_SCALE(std::strlen(mUnitName) + 1));
      return true;
    case PARAMETER_NETWORK_SETTINGS: {
      UBYTE bytes[sIPCtlrNetworkSettings::WIRE_SIZE];
      mNetworkSettings.Write(bytes);
      nParameterValue::SetBytes(value, bytes, sizeof(bytes));
      return true;
    }
    default:
      return false;
  }
}

void cIPCtlrManagerBase::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  cParameterObject::ConnectionTerminated(connectionId, lostComms);
  // Without this check an invalid id would equal mRemoteConnectionId while no controller is known,
  // and cause a needless reset.
  if (connectionId == INVALID_CONNECTION_ID) return;
  if (connectionId == mRemoteConnectionId) {
    InitialiseValues();
    return;
  }
  // During the find no remote connection is known yet, so the lost one is matched by its host name
  // instead.
  if (mIPConnectionState == IP_CONNECTING && mPosition == 0 &&
      NetworkGetHostNameFromConnId(connectionId) == std::string(mTargetHostName))
    InitialiseValues();
}

void cIPCtlrManagerBase::LinkFailedCallback(const sParameterLinkingCommand& command) {
  if (cIPCtlrManagerBase* manager = static_cast<cIPCtlrManagerBase*>(command.mContext))
    manager->FailedLinkingCommand();
}

sParameterLinkingCommand::tNotFoundCallback cIPCtlrManagerBase::LinkFailedHandler() const {
  // The callback holds the handle rather than a pointer, as the manager may be gone by the time it
  // runs. The registry lookup and the cast then simply find no manager.
  const VX_NET_DATA_SCALE handle = mHandle;
  return [handle](const sParameterLinkingCommand&) {
    cNetObject* object = gRegistryRouter ? gRegistryRouter->GetObject(handle) : nullptr;
    if (cIPCtlrManagerBase* manager = dynamic_cast<cIPCtlrManagerBase*>(object)) manager->FailedLinkingCommand();
  };
}

void cIPCtlrManagerBase::FailedLinkingCommand() {
  // Several linking commands may fail together; the first one resets the manager and the others
  // end here.
  if (mIPConnectionState == IP_NOT_CONNECTED) return;
  NOTIF_TRACE("Network infrastructure unstable - %s", mTargetHostName);
  InitialiseValues();
}

std::string cIPCtlrManagerBase::GetUnitConnectedEventLogString() const {
  return nIPCtlr::ConnectedEventText(mUnitType, mFaderType, mUnitName);
}

// --- Informs

void cIPCtlrManagerBase::SetAndInformUnitName(const char* name) {
  // The name is informed on every call, even when unchanged. The terminator is written separately
  // because strncpy omits it for a name that fills the field.
  std::strncpy(mUnitName, name, nIPCtlr::NAME_LENGTH);
  mUnitName[nIPCtlr::NAME_LENGTH] = '\0';
  InformParameter(PARAMETER_UNIT_NAME);
}

void cIPCtlrManagerBase::SetAndInformNetworkSettings(const sIPCtlrNetworkSettings& settings) {
  mNetworkSettings = settings;
  InformParameter(PARAMETER_NETWORK_SETTINGS);
}

void cIPCtlrManagerBase::SetAndInformIPConnectionState(eIPConnectionState state) {
  // The holder hears only of real changes, and the new state is stored first so that it is what
  // the holder finds when called.
  if (state == mIPConnectionState) return;
  mIPConnectionState = state;
  if (mHolder) mHolder->ConnectionStateChanged(mManagerType, mManagerIndex);
}

void cIPCtlrManagerBase::SetAndInformErrorState(bool error) {
  if (error == mErrorState) return;
  mErrorState = error;
  if (mHolder) mHolder->ErrorStateChanged(mManagerType, mManagerIndex);
}
