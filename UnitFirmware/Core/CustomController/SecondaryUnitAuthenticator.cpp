/*
 * Logs in to a second unit on behalf of a runner and gives both the same random token, so that the
 * runner can then present it there. ActionTick drives the first half: reachability test, seek for
 * the remote manager, version check. From CheckVersion on, replies drive it through
 * EntrypointMessage: salt, salted digests, token to the unit, token to the runner. One request is
 * outstanding at a time, held in mPendingRequestMethod. The answer to the runner, good or bad,
 * goes through SendToRunner, which sets mFinished and so stops further ticks.
 */
#include "SecondaryUnitAuthenticator.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <atomic>
#include <cstring>

#include "ConfigManager.h"
#include "NetworkConnection.h"
#include "Syscall.h"
#include "TestDottedIPAddress.h"
#include "Trace.h"

namespace CustomController {

namespace {

// Numbers the instances so that each gets its own object name; atomic, so two created at once on
// different threads still differ.
std::atomic<int> gAuthenticatorCount{0};

QByteArray WithNul(const QByteArray& text) { return text + '\0'; }

}  // namespace

cSecondaryUnitAuthenticator::cSecondaryUnitAuthenticator(UWORD runnerConnectionId, ULONG runnerHandle,
                                                         ULONG managerHandle, const QString& nameOrAddress,
                                                         const QString& unitAddress, const QString& password)
    : cSeekObject(GetNextNetObjectName().constData(), 0, true, 0),
      mRunnerConnectionId(runnerConnectionId),
      mRunnerHandle(runnerHandle),
      mManagerHandle(managerHandle),
      mNameOrAddress(nameOrAddress),
      mUnitAddress(unitAddress),
      mAdminNameDigest(cConfigManager::Hash("Admin")),
      mUnitPasswordDigest(QByteArray::fromBase64(password.toUtf8())),
      mRequiredVersion(ToVersionLong(1, 3, 0)) {
  mVersionClientName = QByteArray(GetName()) + "_ManagerVersionSeek";
  mVersionClient.reset(new cConfigManagerVersionClient(mVersionClientName.constData()));
  // The token is filled in 32-bit words, so TOKEN_LENGTH has to be a multiple of 4 for the words
  // to cover it.
  quint32 words[TOKEN_LENGTH / 4];
  QRandomGenerator::system()->fillRange(words);
  mToken = QByteArray(reinterpret_cast<const char*>(words), int(TOKEN_LENGTH));
}

cSecondaryUnitAuthenticator::~cSecondaryUnitAuthenticator() {
  mVersionClient.reset();
  // A test still running stops here: its destructor quits and joins its thread.
  mReachabilityTest.reset();
  // Closes only a connection that was not open before the seek. The value 0xFFFF means there is
  // none to close, which is also what ConnectionTerminated leaves behind after a loss.
  if (!mConnectionExisted && mRemoteConnectionId != 0xFFFF) {
    if (cNetworkConnection* network = cNetworkConnection::InstanceIfExists())
      network->DisconnectConnectionID(mRemoteConnectionId);
  }
}

QByteArray cSecondaryUnitAuthenticator::GetNextNetObjectName() {
  return "Custom Controller 2ndaryAuth_" + QByteArray::number(gAuthenticatorCount.fetch_add(1));
}

ULONG cSecondaryUnitAuthenticator::ToVersionLong(UBYTE major, UBYTE minor, UBYTE patch) {
  return ULONG(patch) | ULONG(minor) << 8 | ULONG(major) << 16;
}

void cSecondaryUnitAuthenticator::Start() {
  mReachabilityTest.reset(new cTestDottedIPAddress(nullptr, mUnitAddress.toStdString(), UNIT_PORT));
  mReachabilityTest->Start();
}

// The seek and the version check both use this host, so mUseNameOrAddress must be settled before
// either starts.
QString cSecondaryUnitAuthenticator::Host() const { return mUseNameOrAddress ? mNameOrAddress : mUnitAddress; }

void cSecondaryUnitAuthenticator::ActionTick() {
  if (mFinished) return;
  if (mReachabilityTest && mReachabilityTest->GetState() != cTestDottedIPAddress::RUNNING) {
    const bool reachable = mReachabilityTest->GetState() == cTestDottedIPAddress::SUCCEEDED;
    // Dropping the finished test makes this branch run once; later ticks go on to the version
    // check.
    mReachabilityTest.reset();
    if (!reachable) {
      SendFailMessage(REPLY_FAIL_UNIT_NOT_FOUND);
      return;
    }
    cNetworkConnection* network = cNetworkConnection::InstanceIfExists();
    // The name is used only if a connection is already open under it; otherwise the address that
    // has just been tested is used.
    mUseNameOrAddress =
        network && network->GetConnectionIDFromHostName(mNameOrAddress.toStdString()) != INVALID_CONNECTION_ID;
    // The seek by address takes a connection already open to it: that one is not ours to close.
    mConnectionExisted = mUseNameOrAddress || (network && network->GetConnectionIDFromHostName(
                                                              mUnitAddress.toStdString()) != INVALID_CONNECTION_ID);
    const QString path = Host() + "/" + CONFIG_MANAGER_OBJECT_NAME;
    SeekObject(path.toLatin1().constData());
    return;
  }
  if (mVersionCheckRunning && mVersionClient->IsComplete()) {
    mVersionCheckRunning = false;
    CheckVersion();
  }
}

void cSecondaryUnitAuthenticator::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  // A seek result can still come in after the runner has gone, and is then dropped.
  if (mFinished) return;
  if (connectionId == INVALID_CONNECTION_ID) {
    SendFailMessage(REPLY_FAIL_UNIT_NOT_FOUND);
    return;
  }
  mRemoteConnectionId = connectionId;
  mRemoteManagerHandle = handle;
  mVersionCheckRunning = true;
  mVersionClient->StartSeek(Host());
}

void cSecondaryUnitAuthenticator::CheckVersion() {
  const tAppVersion minimum = mVersionClient->ClientAppMinVersion();
  // Fails if 1.3.0 is below the minimum client version reported for the other unit: a minimum of
  // 1.3.0 passes, 1.3.1 (66305) does not.
  if (SLONG(mRequiredVersion) < SLONG(ToVersionLong(minimum[0], minimum[1], minimum[2]))) {
    SendFailMessage(REPLY_FAIL_INCOMPATIBLE_VERSION);
    return;
  }
  if (mVersionClient->ManagerVersion() <= 0) {
    SendFailMessage(REPLY_FAIL_NO_VERSION_MANAGER);
    return;
  }
  SendToRemote(cConfigManager::M_AUTHENTICATE, QByteArray());
  SetPendingRequest(cConfigManager::M_AUTHENTICATE);
}

void cSecondaryUnitAuthenticator::EntrypointMessage(cVIDurMessage& message) {
  const bool isReply = message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL;
  // Only the other unit's manager can answer a request of ours.
  if (!isReply || mPendingRequestMethod == 0 || message.mConnectionId != mRemoteConnectionId ||
      message.mSource != mRemoteManagerHandle) {
    cSeekObject::EntrypointMessage(message);
    return;
  }
  const ULONG pending = mPendingRequestMethod;
  // Cleared before the next step runs, because that step sets its own pending request. A repeated
  // reply then finds nothing pending and goes to the base class.
  mPendingRequestMethod = 0;
  if (message.mMethod == M_REPLY_FAIL) {
    // A refusal of the token is told apart from a refusal in either of the two login steps.
    SendFailMessage(pending == cConfigManager::M_SET_RUNNER_LOGIN_TOKEN ? REPLY_FAIL_TOKEN_REFUSED
                                                                        : REPLY_FAIL_UNIT_AUTHENTICATION);
    return;
  }
  switch (pending) {
    case cConfigManager::M_AUTHENTICATE:
      AuthenticatePart2(message);
      break;
    case cConfigManager::M_AUTHENTICATE_PART_2:
      SendLoginTokenToUnit();
      break;
    case cConfigManager::M_SET_RUNNER_LOGIN_TOKEN:
      SendLoginTokenToClient();
      break;
    default:
      break;
  }
}

void cSecondaryUnitAuthenticator::AuthenticatePart2(const cVIDurMessage& reply) {
  const VX_NET_DATA_SCALE length = reply.GetLength();
  const UBYTE* data = const_cast<cVIDurMessage&>(reply).GetDataBuffer();
  // The salt is Base64 text ended by a NUL. An empty reply or one without the NUL fails here,
  // before any text is read from it; bytes after the NUL are ignored.
  const void* nul = length > 0 ? std::memchr(data, 0, length) : nullptr;
  if (!nul) {
    ERR_TRACE("Salt reply without a terminated text, length %d", int(length));
    SendFailMessage(REPLY_FAIL_UNIT_AUTHENTICATION);
    return;
  }
  const QByteArray salt = QByteArray::fromBase64(
      QByteArray(reinterpret_cast<const char*>(data), int(static_cast<const UBYTE*>(nul) - data)));
  // Two NUL-terminated Base64 texts, name first and password second, each the stored digest hashed
  // with this salt. The digests themselves are not part of this request.
  const QByteArray payload =
      WithNul(cConfigManager::SaltHash(mAdminNameDigest, salt).toBase64()) +
      WithNul(cConfigManager::SaltHash(mUnitPasswordDigest, salt).toBase64());
  SendToRemote(cConfigManager::M_AUTHENTICATE_PART_2, payload);
  SetPendingRequest(cConfigManager::M_AUTHENTICATE_PART_2);
}

void cSecondaryUnitAuthenticator::SendLoginTokenToUnit() {
  // The unit is told the address the runner is connected from, looked up from its connection. The
  // address stays null if there is no network object or the lookup gives none, and the login ends
  // there.
  QHostAddress peer;
  if (cNetworkConnection* network = cNetworkConnection::InstanceIfExists())
    peer = network->GetRemoteAddressFromHostName(network->GetHostNameFromConnectionID(mRunnerConnectionId));
  if (peer.isNull()) {
    SendFailMessage(REPLY_FAIL_RUNNER_ADDRESS);
    return;
  }
  // Plain dotted text, as the other unit compares it.
  bool isV4 = false;
  // The conversion also succeeds for an IPv4-mapped IPv6 address, which is thereby reduced to its
  // dotted form; a true IPv6 address keeps its own text.
  const quint32 v4 = peer.toIPv4Address(&isV4);
  const QString address = isV4 ? QHostAddress(v4).toString() : peer.toString();
  // The token is binary and may contain zero bytes, so its fixed length, not a NUL, separates it
  // from the address.
  SendToRemote(cConfigManager::M_SET_RUNNER_LOGIN_TOKEN, mToken + WithNul(address.toUtf8()));
  SetPendingRequest(cConfigManager::M_SET_RUNNER_LOGIN_TOKEN);
}

void cSecondaryUnitAuthenticator::SetPendingRequest(ULONG method) {
  if (mPendingRequestMethod != 0) ERR_TRACE("Overwriting existing request method %d", int(mPendingRequestMethod));
  mPendingRequestMethod = method;
}

void cSecondaryUnitAuthenticator::SendToRemote(VX_NET_DATA_SCALE method, const QByteArray& payload) {
  SendBytes(mRemoteConnectionId, mRemoteManagerHandle, method, reinterpret_cast<const UBYTE*>(payload.constData()),
            VX_NET_DATA_SCALE(payload.size()));
}

void cSecondaryUnitAuthenticator::SendToRunner(VX_NET_DATA_SCALE method, const QByteArray& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  if (!payload.isEmpty()) std::memcpy(message.GetDataBuffer(), payload.constData(), size_t(payload.size()));
  message.mConnectionId = mRunnerConnectionId;
  message.mDestination = mRunnerHandle;
  // The message carries the manager's handle as its source, so to the runner the answer comes from
  // the manager and not from this helper object.
  message.mSource = mManagerHandle;
  message.mMethod = method;
  SyscallSendMessage(message);
  mFinished = true;
}

void cSecondaryUnitAuthenticator::SendLoginTokenToClient() {
  SendToRunner(M_REPLY_OK, mToken + WithNul(mNameOrAddress.toUtf8()));
}

// The payload is the code with its high byte first, then the name or address the runner asked for:
// code 0x0102 is sent as bytes 1 and 2.
void cSecondaryUnitAuthenticator::SendFailMessage(UWORD code) {
  QByteArray payload(2, '\0');
  payload[0] = char(code >> 8);
  payload[1] = char(code);
  payload += WithNul(mNameOrAddress.toUtf8());
  if (code == REPLY_FAIL_NO_VERSION_MANAGER) payload += WithNul(mUnitPasswordDigest.toBase64());
  SendToRunner(M_REPLY_FAIL, payload);
}

void cSecondaryUnitAuthenticator::ConnectionTerminated(UWORD connectionId, bool) {
  if (connectionId == mRemoteConnectionId) {
    // Forgetting the id keeps the destructor from disconnecting a connection that is already gone.
    // The runner hears of the loss only if it has had no answer yet.
    mRemoteConnectionId = 0xFFFF;
    if (!mFinished) SendFailMessage(REPLY_FAIL_CONNECTION_LOST);
  } else if (connectionId == mRunnerConnectionId) {
    mRunnerConnectionId = 0xFFFF;
    // With the runner gone there is nobody to answer, so the login ends without a message.
    mFinished = true;
  }
}

}  // namespace CustomController
