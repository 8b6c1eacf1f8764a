/*
 * Serves a unit's layout file over the network and controls who may read or replace it.
 * EntrypointMessage hands each request to a handler, and logins are kept per pair of connection
 * and source handle. Layout downloads are passed to a reply worker thread, whereas an upload is
 * collected in a temporary file, renamed over the stored one and then announced to runners and
 * sync clients. The settings taken from the layout are read at construction and again after an
 * upload. ConnectionTerminated clears what was kept for a connection, because its id can be given
 * to another peer.
 */
#include "ConfigManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <cstring>

#include "AtomicFile.h"
#include "CustomControllerNames.h"
#include "NetworkConnection.h"
#include "NetworkFront.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitFinder.h"

namespace CustomController {

const char* const CONFIG_MANAGER_OBJECT_NAME = nObjectNames::CUSTOM_CONTROLLER_CONFIG_MANAGER;
const char* const USER_LIST_SERVER_OBJECT_NAME = "Custom Controller User List Server";

namespace {

// Has to stay a multiple of four, as the salt is filled as 32-bit words. It equals the 64-byte
// length of a Keccak-512 digest, so SaltHash changes every byte of the digest.
const int SALT_LENGTH = 64;

// A NUL-terminated text of the payload from offset on; false when no NUL lies inside it.
bool ReadText(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, QByteArray& text, VX_NET_DATA_SCALE* next) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  // An offset equal to the length also fails, so a second text that is absent altogether is
  // reported like an unterminated one.
  if (offset >= length) return false;
  const UBYTE* data = const_cast<cVIDurMessage&>(message).GetDataBuffer();
  const void* nul = std::memchr(data + offset, 0, length - offset);
  if (!nul) return false;
  // For the payload "ab", NUL, "cd", NUL the first call finds end 2 and sets next to 3. Calling
  // again from 3 yields "cd" and next 6, the payload length.
  const VX_NET_DATA_SCALE end = VX_NET_DATA_SCALE(static_cast<const UBYTE*>(nul) - data);
  text = QByteArray(reinterpret_cast<const char*>(data + offset), int(end - offset));
  if (next) *next = end + 1;
  return true;
}

// Copies without a bounds check: the caller must first have made sure that offset + count lies
// inside the payload, as both token handlers do.
QByteArray Payload(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, VX_NET_DATA_SCALE count) {
  return QByteArray(reinterpret_cast<const char*>(const_cast<cVIDurMessage&>(message).GetDataBuffer() + offset),
                    int(count));
}

// The first start element of a file; false (after the trace) when it has none.
bool ReadRootElement(QXmlStreamReader& reader) {
  // Success leaves the reader on the root element, so the caller can read its attributes or step
  // into its children.
  if (reader.readNextStartElement()) return true;
  ERR_TRACE("Error reading start element - found %s", reader.name().toString().toUtf8().constData());
  return false;
}

}  // namespace

// --- User-list server

cUserListServer::cUserListServer(const char* name, cConfigManager* manager) : cNetObject(name, 1), mManager(manager) {}

// Sends a count byte, then for each active user the name, a NUL and a byte telling whether a
// password is set. Users "Op" with a password and "X" without give 2, "Op", 0, 1, "X", 0, 0: eight
// bytes. When lists are not allowed the answer is the single byte 0, the same as for no active
// users.
void cUserListServer::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                      VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != PARAMETER_BASE) {
    ERR_TRACE("No matching method at this level.");
    return;
  }
  QByteArray list(1, '\0');
  if (mManager->AllowUserLists()) {
    UBYTE count = 0;
    for (UWORD user = 0; user < mManager->NumberOfUserProfiles(); ++user) {
      // Skipped profiles leave no gap in the list, so a position in it is not a user number.
      if (!mManager->UserIsActive(user)) continue;
      ++count;
      list += mManager->UserName(user).toUtf8();
      list += '\0';
      list += char(mManager->UserHasPassword(user) ? 1 : 0);
    }
    list[0] = char(count);
  }
  SendBytes(connectionId, handle, method, reinterpret_cast<const UBYTE*>(list.constData()),
            VX_NET_DATA_SCALE(list.size()));
}

// --- Manager

cConfigManager::cConfigManager(const char*, UWORD scene, UWORD count, const QString& configPath, QMutex* configLock)
    : cNetObject(CONFIG_MANAGER_OBJECT_NAME, 3, true, false),
      mCurrentSceneNumber(scene),
      mConfigFilePath(configPath),
      mConfigFileLock(configLock) {
  mReplyWorker.reset(new cReplyWorkerThread(scene, count, configPath, configLock));
  mReplyWorker->start(QThread::InheritPriority);
  CheckForAllowUserLists();
  ReadUnitPasswords();
  // Created after the layout has been read, because it answers from this manager's settings
  // through the pointer it is given.
  mUserListServer.reset(new cUserListServer(USER_LIST_SERVER_OBJECT_NAME, this));
  mVersion.reset(new cConfigManagerVersion(MANAGER_VERSION_OBJECT_NAME));
}

// The worker stops with its destructor; the objects go through their owners.
cConfigManager::~cConfigManager() = default;

// Qt's Keccak_512 is not the same function as its Sha3_512: the padding differs and so do the
// digests. A client must use this one or its login will not match.
QByteArray cConfigManager::Hash(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Keccak_512);
}

// XORs the salt into the leading bytes and hashes the result; a byte 0x41 with salt byte 0x0F
// becomes 0x4E. Bytes beyond the shorter of the two stay as they are. AuthenticatePart2 passes
// digests, not plain text, so a client can answer from stored digests.
QByteArray cConfigManager::SaltHash(const QByteArray& data, const QByteArray& salt) {
  QByteArray salted = data;
  const int count = qMin(salted.size(), salt.size());
  for (int i = 0; i < count; ++i) salted[i] = char(salted[i] ^ salt[i]);
  return Hash(salted);
}

// A login belongs to one source handle on one connection, so two objects sharing a connection have
// to log in separately.
bool cConfigManager::Authenticated(UWORD connectionId, ULONG handle) const {
  return mAuthenticatedItems.count(tPair(connectionId, handle)) > 0;
}

// Returns -1 when the pair is not logged in. User 0 is a valid result, namely Admin, so callers
// must test for a negative value and not for zero.
int cConfigManager::AuthenticatedUser(UWORD connectionId, ULONG handle) const {
  const auto it = mAuthenticatedItems.find(tPair(connectionId, handle));
  return it == mAuthenticatedItems.end() ? -1 : int(it->second);
}

// Refreshes the settings this class takes from the stored layout, so it must run after the new
// file is in place. It reports success without delay whatever the two readers found; StoreConfig
// also handles the other two outcomes.
bool cConfigManager::ParseNewConfig(bool& delayed) {
  CheckForAllowUserLists();
  ReadUnitPasswords();
  delayed = false;
  return true;
}

// No login is checked here, so a new handler for protected data has to make its own check. Methods
// not listed go to the base class.
void cConfigManager::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_GET_RUNNER_CONFIG:
      ReplyToGetRunnerConfig(message);
      return;
    case M_GET_FULL_CONFIG:
      ReplyToGetFullConfig(message);
      return;
    case M_REQUEST_NAME_PARAM:
      ReplyToRequestNameParam(message);
      return;
    case M_AUTHENTICATE:
      Authenticate(message);
      return;
    case M_FORGET_NAME_PARAM:
      ForgetNameParam(message);
      return;
    case M_ADD_SYNC_CLIENT:
      AddSyncClientToInformList(message);
      return;
    case M_AUTHENTICATE_PART_2:
      AuthenticatePart2(message);
      return;
    case M_GET_RUNNER_LOGIN_TOKEN:
      GetRunnerLoginToken(message);
      return;
    case M_SET_RUNNER_LOGIN_TOKEN:
      SetRunnerLoginToken(message);
      return;
    case M_AUTHENTICATE_BY_TOKEN:
      AuthenticateByToken(message);
      return;
    case M_ADD_RUNNER:
      AddRunnerToInformList(message);
      return;
    case M_LAST_SCENE_RECALLED:
      LastSceneRecalledChanged(message);
      return;
    case M_SCENE_HEADER_CHANGED:
      SceneHeaderChanged(message);
      return;
    case M_STORE_CONFIG:
      StoreConfig(message);
      return;
    default:
      cNetObject::EntrypointMessage(message);
  }
}

// Swaps source and destination so the answer returns to the asker, and presets M_REPLY_OK. The
// addresses are copied, which lets the worker answer after the request message is gone.
cVIDurMessage cConfigManager::PrepareReply(const cVIDurMessage& request) const {
  cVIDurMessage reply(0);
  reply.mConnectionId = request.mConnectionId;
  reply.mDestination = request.mSource;
  reply.mSource = mHandle;
  reply.mMethod = M_REPLY_OK;
  return reply;
}

// Keeps at most one entry per connection and handle, so a config update is announced once to each
// runner.
void cConfigManager::AddOrUpdateRunner(UWORD connectionId, ULONG handle, UBYTE deviceType, const QString& userName) {
  // A pair that logged in again as another user, or on another device, is updated.
  for (sRunnerInformItem& runner : mRunnerInformList) {
    if (runner.mConnectionId == connectionId && runner.mRunnerHandle == handle) {
      runner.mDeviceType = deviceType;
      runner.mUserName = userName;
      return;
    }
  }
  sRunnerInformItem runner;
  runner.mConnectionId = connectionId;
  runner.mRunnerHandle = handle;
  runner.mDeviceType = deviceType;
  runner.mUserName = userName;
  mRunnerInformList.append(runner);
}

void cConfigManager::ReplyToGetRunnerConfig(const cVIDurMessage& message) {
  const int user = AuthenticatedUser(message.mConnectionId, message.mSource);
  if (user < 0) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const VX_NET_DATA_SCALE length = message.GetLength();
  // The payload is a device type byte, a two-byte count and that many two-byte ids: three ids need
  // 3 + 2 * 3 = 9 bytes. The test for length < 3 must come first, since the count is read from
  // bytes 1 and 2.
  if (length < 3 || length != 3 + 2 * VX_NET_DATA_SCALE(message.GetDataBufferUWORD(1))) {
    ERR_TRACE("Unexpected message size");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const UBYTE deviceType = message.GetDataBufferUBYTE(0);
  std::set<qint32> held;
  for (VX_NET_DATA_SCALE offset = 3; offset + 1 < length; offset += 2) held.insert(message.GetDataBufferUWORD(offset));
  const QString userName = UserName(UWORD(user));
  mReplyWorker->AddRunnerReplyToQueue(PrepareReply(message), deviceType, userName, held);
  // Asking for a config also registers the runner for later updates; it need not send M_ADD_RUNNER
  // as well.
  AddOrUpdateRunner(message.mConnectionId, message.mSource, deviceType, userName);
}

// Only queues the request, so the handler returns without waiting for the file to be read. The
// request carries no data, and a payload of any size is refused.
void cConfigManager::ReplyToGetFullConfig(const cVIDurMessage& message) {
  if (!Authenticated(message.mConnectionId, message.mSource)) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  if (message.GetLength() != 0) {
    ERR_TRACE("Unexpected message size");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  mReplyWorker->AddFullReplyToQueue(PrepareReply(message));
}

// Writes head, status, entry count and then each name with its NUL and parameter, numbers high
// byte first. Parameters take four bytes on a VIDur V2 connection and two otherwise. With a 4-byte
// head and the single name "Gain" that makes 4 + 4 + 5 + 4 = 17 bytes, or 15 on an older
// connection. The caller must not send the message when this returns false.
bool cConfigManager::PackNameList(cVIDurMessage& message, const QByteArray& head, UWORD status,
                                  const tNameParameterList& list, UWORD destinationConnection,
                                  const char* lengthError) const {
  const bool wide = NetworkIsConnectionVIDurV2(destinationConnection);
  VX_NET_DATA_SCALE listSize = 0;
  QList<QByteArray> names;
  for (const auto& entry : list) {
    names.append(entry.first.toUtf8());
    listSize += VX_NET_DATA_SCALE(names.back().size()) + 1 + (wide ? 4 : 2);
  }
  const VX_NET_DATA_SCALE computed = VX_NET_DATA_SCALE(head.size()) + 4 + listSize;
  message.SetLength(computed);
  VX_NET_DATA_SCALE at = 0;
  auto put = [&message, &at, computed](const char* bytes, VX_NET_DATA_SCALE count) {
    if (at + count <= computed) std::memcpy(message.GetDataBuffer() + at, bytes, count);
    // Advances even when the copy was skipped, so an overrun shows up as a mismatch in the final
    // comparison instead of writing past the buffer.
    at += count;
  };
  put(head.constData(), VX_NET_DATA_SCALE(head.size()));
  const char statusBytes[4] = {char(status >> 8), char(status), char(list.size() >> 8), char(list.size())};
  put(statusBytes, 4);
  for (int i = 0; i < list.size(); ++i) {
    // The extra byte is the NUL that QByteArray keeps behind its data.
    put(names[i].constData(), VX_NET_DATA_SCALE(names[i].size()) + 1);
    const ULONG parameter = list[i].second;
    const char bytes[4] = {char(parameter >> 24), char(parameter >> 16), char(parameter >> 8), char(parameter)};
    // The two-byte form sends the low half only: 0x00012345 goes out as 0x2345.
    put(wide ? bytes : bytes + 2, wide ? 4 : 2);
  }
  if (at != computed) {
    ERR_TRACE("%s", lengthError);
    return false;
  }
  return true;
}

void cConfigManager::ReplyToRequestNameParam(const cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  // The shortest valid request is 6 bytes: a four-byte id, one key character and the NUL. The
  // check below also wants the NUL to be the last byte, so the key "Gain" needs exactly 9.
  if (length <= 5) {
    ERR_TRACE("Unexpected message size");
    return;
  }
  QByteArray key;
  VX_NET_DATA_SCALE end = 0;
  if (!ReadText(message, 4, key, &end) || end != length) {
    // Without a NUL the expected length is that of the whole payload plus one.
    const VX_NET_DATA_SCALE expected = end ? 4 + VX_NET_DATA_SCALE(key.size()) + 1 : length + 1;
    ERR_TRACE("Unexpected message size %d %d", int(length), int(expected));
    return;
  }
  const ULONG id = message.GetDataBufferULONG(0);
  // Stays 1 when the asker is not logged in or the name is not valid. Such a request is still
  // answered, with one empty name and parameter 0, so the asker can close the id it is waiting on.
  UWORD status = 1;
  tNameParameterList list;
  const QString keyText = QString::fromUtf8(key);
  if (Authenticated(message.mConnectionId, message.mSource) && ValidateObjectName(keyText))
    GetNetObjectNameAndParameter(keyText, status, list);
  else
    list.append(qMakePair(QString(), ULONG(0)));
  const char idBytes[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
  cVIDurMessage reply;
  if (!PackNameList(reply, QByteArray(idBytes, 4), status, list, message.mConnectionId, "Message length error"))
    return;
  AddToParameterChangeInformList(message.mConnectionId, message.mSource, key);
  ReplyMessage(message, reply, M_NAME_PARAM_REPLY);
}

void cConfigManager::AddToParameterChangeInformList(UWORD connectionId, ULONG handle, const QByteArray& key) {
  const sParamChangeInformItem item{connectionId, handle, key};
  // Comes before the counting, so asking for the same key again does not use up another place.
  if (mParamChangeInformItems.count(item)) return;
  int& recorded = mRecordedKeyCounts[connectionId];
  if (recorded >= MAX_RECORDED_KEYS_PER_CONNECTION) {
    // Answered but not remembered: a peer cannot grow this list without bound.
    if (recorded == MAX_RECORDED_KEYS_PER_CONNECTION)
      ERR_TRACE("Too many request keys on connection %d: further keys are not recorded", int(connectionId));
    // One above the limit marks that the trace has been written. The request that finds the count
    // at the limit traces and moves it up; later ones are dropped silently.
    recorded = MAX_RECORDED_KEYS_PER_CONNECTION + 1;
    return;
  }
  mParamChangeInformItems.insert(item);
  ++recorded;
}

// Uses the layout of a lookup reply, but with the key and its NUL as head in place of the request
// id, as the receiver has no open request to match.
void cConfigManager::SendNameParamChangeMessage(const sParamChangeInformItem& item, UWORD status,
                                                const tNameParameterList& list) {
  cVIDurMessage message;
  if (!PackNameList(message, item.mKey + '\0', status, list, item.mConnectionId, "Invalid length")) return;
  SendMessageTo(message, item.mConnectionId, item.mHandle, M_NAME_PARAM_CHANGED);
}

void cConfigManager::ForgetNameParam(const cVIDurMessage& message) {
  QByteArray key;
  if (!ReadText(message, 0, key, nullptr)) {
    ERR_TRACE("Unexpected message size");
    return;
  }
  if (mParamChangeInformItems.erase(sParamChangeInformItem{message.mConnectionId, message.mSource, key})) {
    int& recorded = mRecordedKeyCounts[message.mConnectionId];
    // The count may stand one above the limit, so it is first brought back to it. With a limit of
    // N, both N and N + 1 become N - 1, and one new key can be recorded. A key that was not
    // recorded leaves the count alone.
    recorded = qMin(recorded, int(MAX_RECORDED_KEYS_PER_CONNECTION)) - 1;
  }
}

// A request from a pair that is not logged in is dropped without an answer. The list holds a
// client once, however often it asks, so it gets one message per update.
void cConfigManager::AddSyncClientToInformList(const cVIDurMessage& message) {
  if (!Authenticated(message.mConnectionId, message.mSource)) return;
  const tPair client(message.mConnectionId, message.mSource);
  if (!mSyncClients.contains(client)) mSyncClients.append(client);
}

void cConfigManager::AddRunnerToInformList(const cVIDurMessage& message) {
  const int user = AuthenticatedUser(message.mConnectionId, message.mSource);
  if (user < 0) return;
  if (message.GetLength() < 1) {
    ERR_TRACE("Unexpected message size");
    return;
  }
  AddOrUpdateRunner(message.mConnectionId, message.mSource, message.GetDataBufferUBYTE(0), UserName(UWORD(user)));
}

// --- Login

void cConfigManager::Authenticate(const cVIDurMessage& message) {
  if (message.GetLength() != 0) {
    ERR_TRACE("Unexpected message size");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  quint32 words[SALT_LENGTH / 4];
  // Fills sixteen 32-bit words from the operating system's generator. A predictable salt would let
  // a recorded login answer be used again.
  QRandomGenerator::system()->fillRange(words);
  const QByteArray salt(reinterpret_cast<const char*>(words), SALT_LENGTH);
  // A new salt replaces one still pending, so the salt sent is always the one in force.
  mPendingLogins[tPair(message.mConnectionId, message.mSource)] = salt;
  // Base64 keeps NUL bytes of the salt out of the text, so the one added here is the terminator.
  // The 64 bytes become 88 characters, 89 with the NUL.
  const QByteArray text = salt.toBase64() + '\0';
  Reply(message, M_REPLY_OK, reinterpret_cast<const UBYTE*>(text.constData()), VX_NET_DATA_SCALE(text.size()));
}

// Second half of the login: checks the answer to the salt sent by Authenticate. A malformed
// message is refused before the salt is looked up and leaves it pending; a well-formed one uses it
// up whether or not it matches.
void cConfigManager::AuthenticatePart2(const cVIDurMessage& message) {
  QByteArray nameText, passwordText;
  VX_NET_DATA_SCALE next = 0;
  if (!ReadText(message, 0, nameText, &next) || !ReadText(message, next, passwordText, nullptr)) {
    ERR_TRACE("Unexpected message size");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const auto pending = mPendingLogins.find(tPair(message.mConnectionId, message.mSource));
  if (pending == mPendingLogins.end()) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const QByteArray salt = pending->second;
  // Erased before the comparison, so each salt allows one attempt and a failed login has to start
  // again with M_AUTHENTICATE.
  mPendingLogins.erase(pending);
  const QByteArray name = QByteArray::fromBase64(nameText);
  const QByteArray password = QByteArray::fromBase64(passwordText);
  // The name arrives salted and hashed and cannot be looked up, so it is compared with the same
  // hash of each active user's name. The first user matching in both name and password is taken.
  for (UWORD user = 0; user < NumberOfUserProfiles(); ++user) {
    if (!UserIsActive(user)) continue;
    if (name != SaltHash(Hash(UserName(user).toUtf8()), salt)) continue;
    if (password != SaltHash(Hash(UserPassword(user).toUtf8()), salt)) continue;
    // Assignment replaces an earlier login of this pair, unlike AuthenticateByToken, which leaves
    // it in place.
    mAuthenticatedItems[tPair(message.mConnectionId, message.mSource)] = user;
    Reply(message, M_REPLY_OK);
    return;
  }
  Reply(message, M_REPLY_FAIL);
}

// Starts a login on another unit for a pair already logged in here, using the Admin password the
// layout holds for that unit. Failures are answered at once with a code, and the password lookup
// comes before the address check.
void cConfigManager::GetRunnerLoginToken(const cVIDurMessage& message) {
  auto fail = [this, &message](UWORD code, const QByteArray& unit = QByteArray(), bool withUnit = false) {
    QByteArray bytes(2, '\0');
    bytes[0] = char(code >> 8);
    bytes[1] = char(code);
    // Only the unit-not-found answer adds the unit's name and a NUL after the two code bytes.
    if (withUnit) bytes += unit + '\0';
    Reply(message, M_REPLY_FAIL, reinterpret_cast<const UBYTE*>(bytes.constData()), VX_NET_DATA_SCALE(bytes.size()));
  };
  if (!Authenticated(message.mConnectionId, message.mSource)) {
    fail(REPLY_FAIL_NOT_AUTHENTICATED);
    return;
  }
  QByteArray unit, address;
  VX_NET_DATA_SCALE next = 0;
  if (!ReadText(message, 0, unit, &next) || !ReadText(message, next, address, nullptr)) {
    ERR_TRACE("Unexpected message size");
    fail(REPLY_FAIL_NO_UNIT_PASSWORD);
    return;
  }
  QString password;
  if (!GetAdminPassword(QString::fromUtf8(unit), password) || password.isEmpty()) {
    fail(REPLY_FAIL_NO_UNIT_PASSWORD);
    return;
  }
  // Never log in as Admin on a host that is not the named unit.
  if (!AddressBelongsToUnit(QString::fromUtf8(unit), QString::fromUtf8(address))) {
    fail(REPLY_FAIL_UNIT_NOT_FOUND, unit, true);
    return;
  }
  // No reply is sent from here. The authenticator receives the asker's connection and handle, and
  // ActionTick removes it once it has finished.
  mAuthenticators.emplace_back(new cSecondaryUnitAuthenticator(message.mConnectionId, message.mSource, mHandle,
                                                               QString::fromUtf8(unit), QString::fromUtf8(address),
                                                               password));
  mAuthenticators.back()->Start();
}

// An address equal to the name given is accepted without a search. Otherwise the unit finder must
// know the unit and its address must match as text; an empty address, an unknown unit or one
// without an IPv4 address fails.
bool cConfigManager::AddressBelongsToUnit(const QString& nameOrAddress, const QString& address) {
  if (address.isEmpty()) return false;
  if (address == nameOrAddress) return true;
  QHostAddress found;
  quint16 port = 0;
  if (!gMultiUnitFinder || !gMultiUnitFinder->FindUnitAddress(nameOrAddress, found, port)) return false;
  bool isV4 = false;
  const quint32 v4 = found.toIPv4Address(&isV4);
  return isV4 && QHostAddress(v4).toString() == address;
}

void cConfigManager::SetRunnerLoginToken(const cVIDurMessage& message) {
  QByteArray address;
  // The payload is TOKEN_LENGTH raw bytes followed by the address and its NUL. A length equal to
  // TOKEN_LENGTH is too short, as at least the NUL must follow.
  if (message.GetLength() <= VX_NET_DATA_SCALE(TOKEN_LENGTH) || !ReadText(message, TOKEN_LENGTH, address, nullptr)) {
    ERR_TRACE("Unexpected message size");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  // Only Admin stores tokens: a token logs its presenter in as Admin.
  if (AuthenticatedUser(message.mConnectionId, message.mSource) != 0) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  // An address can hold several tokens at a time; a new one does not replace those already
  // waiting.
  mRunnerLoginTokens.emplace(QString::fromUtf8(address), Payload(message, 0, TOKEN_LENGTH));
  Reply(message, M_REPLY_OK);
}

// Logs the sender in as user 0 when its token is stored for the address it connects from. That
// address comes from the network connection and not from the message, so a token presented from
// elsewhere does not match.
void cConfigManager::AuthenticateByToken(const cVIDurMessage& message) {
  if (message.GetLength() < VX_NET_DATA_SCALE(TOKEN_LENGTH)) {
    ERR_TRACE("Unexpected message size");
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const QByteArray token = Payload(message, 0, TOKEN_LENGTH);
  QHostAddress peer;
  if (cNetworkConnection* network = cNetworkConnection::InstanceIfExists())
    peer = network->GetRemoteAddressFromHostName(network->GetHostNameFromConnectionID(message.mConnectionId));
  if (peer.isNull()) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  bool isV4 = false;
  const quint32 v4 = peer.toIPv4Address(&isV4);
  // The stored keys are plain text, so the peer must be written in the same form. An IPv4 address
  // mapped into IPv6 is turned back into dotted form first, or the lookup would miss it.
  const QString address = isV4 ? QHostAddress(v4).toString() : peer.toString();
  const auto range = mRunnerLoginTokens.equal_range(address);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second != token) continue;
    // A pair already logged in keeps its user.
    mAuthenticatedItems.emplace(tPair(message.mConnectionId, message.mSource), 0);
    // A token works once. Erasing invalidates the iterator, so the loop must be left right after
    // this.
    mRunnerLoginTokens.erase(it);
    Reply(message, M_REPLY_OK);
    return;
  }
  Reply(message, M_REPLY_FAIL);
}

// The first entry for the name decides: if its password is empty the result is false, even when a
// later entry with that name has one.
bool cConfigManager::GetAdminPassword(const QString& nameOrAddress, QString& password) {
  for (const auto& unit : mUnitPasswords) {
    if (unit.first != nameOrAddress) continue;
    password = unit.second;
    return !password.isEmpty();
  }
  return false;
}

void cConfigManager::ReadUnitPasswords() {
  // Cleared before the file is opened, so a missing or unreadable layout leaves no passwords from
  // the previous one.
  mUnitPasswords.clear();
  // The same lock is held while CommitTempFile replaces the file, so the two cannot overlap.
  // StoreConfig parses only after CommitTempFile has returned and released it; parsing inside
  // would block on a non-recursive mutex.
  QMutexLocker locker(mConfigFileLock);
  QFile file(mConfigFilePath);
  if (!file.open(QIODevice::ReadOnly)) return;
  QXmlStreamReader reader(&file);
  if (!ReadRootElement(reader)) return;
  while (reader.readNextStartElement()) {
    if (reader.name() != QLatin1String("Units")) {
      reader.skipCurrentElement();
      continue;
    }
    // The first "Units" list only.
    while (reader.readNextStartElement()) {
      if (reader.name() == QLatin1String("Unit")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        mUnitPasswords.emplace_back(attributes.value(QLatin1String("nameOrIpAddress")).toString(),
                                    attributes.value(QLatin1String("password")).toString());
      }
      // Needed for "Unit" elements as well: it moves past the end tag, so the next read finds the
      // sibling and not a child.
      reader.skipCurrentElement();
    }
    return;
  }
}

// User lists stay off unless the root element has allowUserList set to exactly "true"; "True" or
// "1" do not count. A missing, empty or unreadable file also means off.
void cConfigManager::CheckForAllowUserLists() {
  mAllowUserLists = false;
  const QFileInfo info(mConfigFilePath);
  if (!info.exists() || info.size() == 0) return;
  QFile file(mConfigFilePath);
  if (!file.open(QIODevice::ReadOnly)) return;
  QXmlStreamReader reader(&file);
  if (!ReadRootElement(reader)) return;
  for (const QXmlStreamAttribute& attribute : reader.attributes()) {
    if (attribute.name() == QLatin1String("allowUserList")) {
      mAllowUserLists = attribute.value() == QLatin1String("true");
      return;
    }
  }
}

// --- Scenes

void cConfigManager::LastSceneRecalledChanged(const cVIDurMessage& message) {
  if (!HasPayload(message, 2)) return;
  const UWORD scene = message.GetDataBufferUWORD(0);
  // A repeat of the current number does not restart the wait.
  if (scene == mCurrentSceneNumber) return;
  mCurrentSceneNumber = scene;
  // A burst of recalls is passed on once, after the last of them.
  mSceneChangePending = true;
  mSceneChangeTicks = 0;
}

// A rename of the current scene is passed on at once, without the wait used for recalls. Headers
// of other scenes and unchanged names are ignored.
void cConfigManager::SceneHeaderChanged(const cVIDurMessage& message) {
  if (!HasPayload(message, 2)) return;
  if (message.GetDataBufferUWORD(0) != mCurrentSceneNumber) return;
  const QString name = GetSceneName(mCurrentSceneNumber);
  if (name == mCurrentSceneName) return;
  mCurrentSceneName = name;
  mReplyWorker->SetCurrentSceneNumberAndName(mCurrentSceneNumber, name, mRunnerInformList, mHandle);
}

void cConfigManager::ActionTick() {
  if (mSceneChangePending) {
    // The count restarts with each change of scene, and the tick after the last counted one sends.
    // If SCENE_CHANGE_TICKS were 3, three ticks would count and the fourth would send. That tick
    // returns early, so finished authenticators are removed on the next one.
    if (mSceneChangeTicks < SCENE_CHANGE_TICKS) {
      ++mSceneChangeTicks;
    } else {
      mReplyWorker->SetCurrentSceneNumberAndName(mCurrentSceneNumber, GetSceneName(mCurrentSceneNumber),
                                                 mRunnerInformList, mHandle);
      mSceneChangePending = false;
      mSceneChangeTicks = 0;
      return;
    }
  }
  for (auto it = mAuthenticators.begin(); it != mAuthenticators.end();)
    it = (*it)->IsFinished() ? mAuthenticators.erase(it) : it + 1;
}

// --- Layout upload

bool cConfigManager::HasConfigFile() const { return QFileInfo::exists(mConfigFilePath); }

void cConfigManager::SendStatusMessage(UWORD code, UWORD connectionId, ULONG handle) {
  SendUWORD(connectionId, handle, M_UPLOAD_STATUS, code);
}

void cConfigManager::SendUploadProgressMessage(const cVIDurMessage& message, UWORD sequence, UWORD last) {
  const UBYTE bytes[4] = {UBYTE(sequence >> 8), UBYTE(sequence), UBYTE(last >> 8), UBYTE(last)};
  SendBytes(message.mConnectionId, message.mSource, M_UPLOAD_PROGRESS, bytes, 4);
}

void cConfigManager::InformRunnersOfConfigUpdate() {
  for (const sRunnerInformItem& runner : mRunnerInformList)
    SendBytes(runner.mConnectionId, runner.mRunnerHandle, M_CONFIG_UPDATED, nullptr, 0);
}

// Leaves out the pair that uploaded, which already has the result from its status message.
void cConfigManager::InformSyncClientsOfConfigUpdate(UWORD connectionId, ULONG handle) {
  for (const tPair& client : mSyncClients)
    if (client.first != connectionId || client.second != handle)
      SendBytes(client.first, client.second, M_CONFIG_UPDATED, nullptr, 0);
}

void cConfigManager::UpdatedConfigFile() {
  mReplyWorker->UpdatedConfigFile();
  SyscallMessagesPollLock();
  InformOwnUBYTE(M_HAS_CONFIG_FILE, HasConfigFile() ? 1 : 0);
  SyscallMessagesPollUnLock();
}

// Gives a new subscriber the current value at once; later changes reach it through the inform call
// in UpdatedConfigFile.
void cConfigManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                     VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != M_HAS_CONFIG_FILE) {
    ERR_TRACE("No matching method at this level.");
    return;
  }
  SendUBYTE(connectionId, handle, method, HasConfigFile() ? 1 : 0);
}

bool cConfigManager::CreateTempFile() {
  if (mTempFile.isOpen()) {
    ERR_TRACE("Temp file was open");
    mTempFile.close();
  }
  mTempFile.setFileName(ConfigFileTempFilename());
  // The file is opened for appending, which does not empty it. Bytes left from an earlier upload
  // would end up in front of the new layout if it were not removed.
  if (mTempFile.exists() && !mTempFile.remove()) {
    ERR_TRACE("Unable to delete temp file");
    return false;
  }
  // Binary: the stored file must be the bytes sent, line ends included.
  if (!mTempFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
    ERR_TRACE("Unable to open temp file");
    return false;
  }
  return true;
}

bool cConfigManager::CommitTempFile() {
  QMutexLocker locker(mConfigFileLock);
  // Closing writes out buffered data, so it has to come before the rename for the stored file to
  // be complete.
  mTempFile.close();
  // The rename replaces the stored file in one step: a failure leaves the old file.
  if (!cAtomicFile::ReplaceByRename(mTempFile.fileName(), mConfigFilePath)) {
    QFile::remove(mTempFile.fileName());
    ERR_TRACE("Unable to move temp file");
    return false;
  }
  // Runs with the config lock still held, so code called from here on this thread must not take
  // that lock again unless it is recursive.
  UpdatedConfigFile();
  return true;
}

// Takes one chunk per message: its number, the last number, then file data. A 70000-byte layout in
// chunks of 32000 arrives as 0, 1 and 2 with last 2, the final one holding 6000 bytes. Chunk 0
// opens the temporary file, and the chunk numbered last commits it, parses the result and tells
// the others.
void cConfigManager::StoreConfig(const cVIDurMessage& message) {
  if (!Authenticated(message.mConnectionId, message.mSource)) {
    SendStatusMessage(STATUS_NOT_AUTHENTICATED, message.mConnectionId, message.mSource);
    return;
  }
  if (message.GetLength() < 4) {
    ERR_TRACE("Unexpected message size");
    return;
  }
  const UWORD sequence = message.GetDataBufferUWORD(0);
  const UWORD last = message.GetDataBufferUWORD(2);
  if (sequence == 0) {
    // One upload runs at a time. A second chunk 0 is refused as busy, even from the pair that is
    // uploading, and leaves the running upload untouched.
    if (UploadInProgress()) {
      SendStatusMessage(STATUS_BUSY, message.mConnectionId, message.mSource);
      return;
    }
    if (!CreateTempFile()) {
      SendStatusMessage(STATUS_FILE_ERROR, message.mConnectionId, message.mSource);
      return;
    }
    mUploadConnectionId = message.mConnectionId;
    mUploadHandle = message.mSource;
  } else {
    if (!UploadInProgress()) {
      ERR_TRACE("Received unexpected sequence number %d", int(sequence));
      return;
    }
    if (message.mConnectionId != mUploadConnectionId) {
      ERR_TRACE("Received unexpected data from connection %d, source %d", int(message.mConnectionId),
                int(message.mSource));
      return;
    }
  }
  if (message.mSource != mUploadHandle) {
    ERR_TRACE("Received unexpected data from connection %d, source %d", int(message.mConnectionId),
              int(message.mSource));
    return;
  }
  if (!mTempFile.isOpen()) {
    ERR_TRACE("Temp file not open");
    return;
  }
  const qint64 count = qint64(message.GetLength()) - 4;
  const char* bytes = reinterpret_cast<const char*>(const_cast<cVIDurMessage&>(message).GetDataBuffer() + 4);
  // A chunk with no data after its four header bytes is accepted and writes nothing.
  if (count > 0 && mTempFile.write(bytes, count) != count) {
    mTempFile.close();
    ERR_TRACE("Failed to write to temp file");
    SendStatusMessage(STATUS_FILE_ERROR, mUploadConnectionId, mUploadHandle);
    EndUpload();
    return;
  }
  if (sequence < last) {
    SendUploadProgressMessage(message, sequence, last);
    return;
  }
  // Copied before EndUpload, because the status messages below still need to know who uploaded.
  const UWORD connectionId = mUploadConnectionId;
  const ULONG handle = mUploadHandle;
  // Every path from here ends the upload.
  EndUpload();
  if (sequence > last) {
    ERR_TRACE("Unexpected sequence number %d %d", int(sequence), int(last));
    SendStatusMessage(STATUS_SEQUENCE_ERROR, connectionId, handle);
    return;
  }
  // Reports full progress before the commit, so this is not yet success; the status message that
  // follows tells the outcome.
  SendUploadProgressMessage(message, sequence, sequence);
  if (!CommitTempFile()) {
    SendStatusMessage(STATUS_FILE_ERROR, connectionId, handle);
    return;
  }
  bool delayed = false;
  if (!ParseNewConfig(delayed)) {
    SendStatusMessage(STATUS_PARSE_FAILED, connectionId, handle);
    return;
  }
  // A delayed parse answers later; the upload has ended all the same.
  if (delayed) return;
  // Sent after the new file is stored and parsed, so a runner that asks again on M_CONFIG_UPDATED
  // gets the new layout.
  SendStatusMessage(STATUS_OK, connectionId, handle);
  InformRunnersOfConfigUpdate();
  InformSyncClientsOfConfigUpdate(connectionId, handle);
}

// --- Connections

void cConfigManager::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  // Ids are reused: nothing of this connection may reach the next peer on it.
  for (auto it = mRunnerInformList.begin(); it != mRunnerInformList.end();)
    it = it->mConnectionId == connectionId ? mRunnerInformList.erase(it) : it + 1;
  for (auto it = mSyncClients.begin(); it != mSyncClients.end();)
    it = it->first == connectionId ? mSyncClients.erase(it) : it + 1;
  for (auto it = mAuthenticatedItems.begin(); it != mAuthenticatedItems.end();)
    it = it->first.first == connectionId ? mAuthenticatedItems.erase(it) : std::next(it);
  for (auto it = mPendingLogins.begin(); it != mPendingLogins.end();)
    it = it->first.first == connectionId ? mPendingLogins.erase(it) : std::next(it);
  for (auto it = mParamChangeInformItems.begin(); it != mParamChangeInformItems.end();)
    it = it->mConnectionId == connectionId ? mParamChangeInformItems.erase(it) : std::next(it);
  // Dropped together with the keys it counts, or the next peer on this id would start with places
  // already used. Login tokens stay, as they belong to an address and not to a connection.
  mRecordedKeyCounts.erase(connectionId);
  // Losing the uploader discards the partial temporary file and frees the upload for others. The
  // stored layout has not been touched at this point.
  if (UploadInProgress() && connectionId == mUploadConnectionId) {
    EndUpload();
    mTempFile.close();
    mTempFile.remove();
  }
  mReplyWorker->ForgetConnection(connectionId);
  cNetObject::ConnectionTerminated(connectionId, lostComms);
}

}  // namespace CustomController
