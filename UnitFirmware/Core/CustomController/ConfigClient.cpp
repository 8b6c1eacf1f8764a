/*
 * Talks to a configuration manager: finds it, checks versions, logs in, moves layouts in chunks
 * and resolves keys to parameter names for widgets. FoundObject stores the manager's address,
 * which later sends use. Logins, downloads and token requests share one slot, mRequestMethod, by
 * which HandleRequestReply interprets a plain OK or FAIL; uploads have their own flag. Name
 * replies and updates are unpacked on arrival, put in queues and delivered by queued slots. mMutex
 * guards the address, status, request slot and queues, and is released before a signal is emitted,
 * since a slot may call back into this object.
 */
#include "ConfigClient.h"

#include <QMutexLocker>
#include <cstring>

#include "NetworkFront.h"
#include "Trace.h"

namespace CustomController {

namespace {

// A successful token reply starts with this many raw bytes, without a terminator; a NUL-terminated
// text follows.
const VX_NET_DATA_SCALE TOKEN_LENGTH = 64;

// Appending the character adds a real zero byte that size() counts; appending a string literal
// holding only a NUL would add nothing.
QByteArray WithNul(const QByteArray& text) { return text + '\0'; }

// The NUL-terminated text at offset, or false when it does not end inside the payload.
bool ReadText(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, QByteArray& text, VX_NET_DATA_SCALE& next) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  // Has to come before the subtraction below, which then leaves at least one byte to search.
  if (offset >= length) return false;
  const UBYTE* start = message.GetDataBuffer() + offset;
  const void* nul = std::memchr(start, 0, size_t(length - offset));
  if (!nul) return false;
  text = QByteArray(reinterpret_cast<const char*>(start), int(static_cast<const UBYTE*>(nul) - start));
  // One past the NUL: "ab" and its NUL at offset 0 give 3. The result can equal the payload length
  // but never exceed it.
  next = offset + VX_NET_DATA_SCALE(text.size()) + 1;
  return true;
}

// The n pairs from offset: each name to its NUL, then its number (ULONG wide, else UWORD).
// False when they do not all fit in the payload.
bool IsMeterKey(const std::string& key) { return key.rfind("meter/", 0) == 0 || key.rfind("grmeter/", 0) == 0; }

// On false, pairs may already hold the entries read so far, so callers drop the whole record. Each
// entry takes its name, a NUL and the number: "gain" needs 9 bytes when wide and 7 otherwise.
bool UnpackNamesAndParams(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, UWORD count, bool wide,
                          tNameParameterList& pairs) {
  const VX_NET_DATA_SCALE width = wide ? 4 : 2;
  for (UWORD i = 0; i < count; ++i) {
    QByteArray name;
    if (!ReadText(message, offset, name, offset)) return false;
    // ReadText leaves offset no larger than the length, so the remainder cannot go below zero.
    if (message.GetLength() - offset < width) return false;
    const ULONG number = wide ? message.GetDataBufferULONG(offset) : message.GetDataBufferUWORD(offset);
    offset += width;
    pairs.append(qMakePair(QString::fromUtf8(name), number));
  }
  return true;
}

}  // namespace

cCustomControllerConfigClient::cCustomControllerConfigClient(const char* name, UBYTE major, UBYTE minor, UBYTE patch)
    : QObject(nullptr), cSeekObject(name, 0, false, 0), mClientVersion(VersionToLong(major, minor, patch)) {
  mVersionClientName = QByteArray(name) + "_ManagerVersionSeek";
  mVersionClient.reset(new cConfigManagerVersionClient(mVersionClientName.constData()));
  connect(mVersionClient.get(), &cConfigManagerVersionClient::VersionCheckCompleteSignal, this,
          &cCustomControllerConfigClient::VersionManagerCheckComplete);
  mMeteringClient.reset(new cMeteringSourcesClient((QByteArray(name) + "_MeteringClient").constData()));
  connect(mMeteringClient.get(), &cMeteringSourcesClient::SetupCompleteSignal, this,
          &cCustomControllerConfigClient::MeteringSetupCompleteSignal);
  connect(mMeteringClient.get(), &cMeteringSourcesClient::ReLinkRequiredSignal, this,
          &cCustomControllerConfigClient::MeterReLinkRequiredSlot);
  // Queued, so the slots run from the event loop of this object's thread and not inside the
  // network callback. They use mPendingRequests and mSubscriptions without a lock, which a direct
  // connection would turn into a race.
  connect(this, &cCustomControllerConfigClient::NameAndParamReplyReceived, this,
          &cCustomControllerConfigClient::NameAndParamReplyReceivedSlot, Qt::QueuedConnection);
  connect(this, &cCustomControllerConfigClient::NameAndParamUpdateReceived, this,
          &cCustomControllerConfigClient::NameAndParamUpdateReceivedSlot, Qt::QueuedConnection);
}

cCustomControllerConfigClient::~cCustomControllerConfigClient() {
  mMeteringClient.reset();
  mVersionClient.reset();
}

// Takes mMutex itself, so call it without the lock. Connection and handle must both match, since
// other objects can share the manager's connection.
bool cCustomControllerConfigClient::FromManager(const cVIDurMessage& message) {
  QMutexLocker lock(&mMutex);
  return message.mConnectionId == mManagerConnectionId && message.mSource == mManagerHandle;
}

// A connection id of 0xFFFF reports a failed search. Otherwise the address is stored first, and
// success is announced later, from VersionManagerCheckComplete, once the version client has
// finished.
void cCustomControllerConfigClient::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (connectionId == 0xFFFF) {
    {
      QMutexLocker lock(&mMutex);
      mStatus = 2;
    }
    emit SeekFailed();
    return;
  }
  {
    QMutexLocker lock(&mMutex);
    mManagerConnectionId = connectionId;
    mManagerHandle = handle;
  }
  const QString found = QString::fromLatin1(path ? path : "");
  const int slash = found.indexOf('/');
  // Searches on the same unit: "Rack/Manager" gives "Rack", and a path without a slash gives an
  // empty name.
  mVersionClient->StartSeek(slash < 0 ? QString() : found.left(slash));
}

// The second half of the seek. A client equal to the manager's minimum version is accepted; an
// older one ends with status 7 and SeekFailed.
void cCustomControllerConfigClient::VersionManagerCheckComplete() {
  const tAppVersion minimum = mVersionClient->ClientAppMinVersion();
  if (mClientVersion >= VersionToLong(minimum[0], minimum[1], minimum[2])) {
    emit SeekSuccessful();
    return;
  }
  {
    QMutexLocker lock(&mMutex);
    mStatus = 7;
  }
  emit SeekFailed();
}

int cCustomControllerConfigClient::ManagerVersion() { return mVersionClient->ManagerVersion(); }

int cCustomControllerConfigClient::Status() {
  QMutexLocker lock(&mMutex);
  return mStatus;
}

bool cCustomControllerConfigClient::RequestInProgress() {
  QMutexLocker lock(&mMutex);
  return mRequestMethod != 0;
}

void cCustomControllerConfigClient::SetRequestMethod(UWORD method) {
  // Succeeds when nobody holds the mutex, which means the caller forgot to lock. It is only
  // traced, and it relies on mMutex being non-recursive.
  if (mMutex.tryLock()) {
    mMutex.unlock();
    ERR_TRACE("Not locked!");
  }
  // There is a single slot: a new request replaces the pending one after a trace, and the next
  // reply is read as an answer to the new one. Setting 0 frees the slot.
  if (method != 0 && mRequestMethod != 0)
    ERR_TRACE("Overwriting existing request method %d with %d", int(mRequestMethod), int(method));
  mRequestMethod = method;
}

// Caller holds the lock.
void cCustomControllerConfigClient::SendPayload(VX_NET_DATA_SCALE method, const QByteArray& payload) {
  SendBytes(mManagerConnectionId, mManagerHandle, method, reinterpret_cast<const UBYTE*>(payload.constData()),
            VX_NET_DATA_SCALE(payload.size()));
}

void cCustomControllerConfigClient::SendRequest(UWORD method) {
  SetRequestMethod(method);
  SendPayload(method, QByteArray());
}

// Below manager version 1, user and password go out as two terminated texts in one message. From
// version 1 on, both arguments are base64 digests; they are kept here, an empty request goes out,
// and the salt in its reply leads to SendLoginResponse.
void cCustomControllerConfigClient::Authenticate(const QString& user, const QString& password) {
  const bool oldForm = ManagerVersion() < 1;
  QMutexLocker lock(&mMutex);
  if (oldForm) {
    SetRequestMethod(cConfigManager::M_AUTHENTICATE);
    SendPayload(cConfigManager::M_AUTHENTICATE, WithNul(user.toUtf8()) + WithNul(password.toUtf8()));
    return;
  }
  mUserDigest = QByteArray::fromBase64(user.toLatin1());
  mPasswordDigest = QByteArray::fromBase64(password.toLatin1());
  SendRequest(cConfigManager::M_AUTHENTICATE);
}

// Caller holds the lock.
void cCustomControllerConfigClient::SendLoginResponse(const QByteArray& salt) {
  // Each digest is hashed with the decoded salt, so the same login gives different bytes for a
  // different salt. The new request method makes the next OK or FAIL the final login result.
  const QByteArray random = QByteArray::fromBase64(salt);
  SetRequestMethod(cConfigManager::M_AUTHENTICATE_PART_2);
  SendPayload(cConfigManager::M_AUTHENTICATE_PART_2,
              WithNul(cConfigManager::SaltHash(mUserDigest, random).toBase64()) +
                  WithNul(cConfigManager::SaltHash(mPasswordDigest, random).toBase64()));
}

void cCustomControllerConfigClient::DownloadFullConfig() {
  ClearConfigData();
  QMutexLocker lock(&mMutex);
  SendRequest(cConfigManager::M_GET_FULL_CONFIG);
}

void cCustomControllerConfigClient::SendConfigChunk(cVIDurMessage& message, const QByteArray& chunk, UWORD index,
                                                    UWORD last) {
  // Index and last chunk number go in front, high byte first: chunk 258 starts with 1, 2. The
  // message is resized each time because the final chunk is usually shorter.
  message.SetLength(VX_NET_DATA_SCALE(chunk.size() + 4));
  UBYTE* data = message.GetDataBuffer();
  data[0] = UBYTE(index >> 8);
  data[1] = UBYTE(index);
  data[2] = UBYTE(last >> 8);
  data[3] = UBYTE(last);
  if (!chunk.isEmpty()) std::memcpy(data + 4, chunk.constData(), size_t(chunk.size()));
  SendMessageTo(message, mManagerConnectionId, mManagerHandle, cConfigManager::M_STORE_CONFIG);
}

void cCustomControllerConfigClient::UploadConfig(const QByteArray& data) {
  // The number of the last chunk, not the count: exactly two full chunks give 1, one byte more
  // gives 2. Empty data gives -1 / CHUNK_SIZE, which truncates to 0, so one chunk with just its
  // header is still sent.
  const qint64 last = (qint64(data.size()) - 1) / CHUNK_SIZE;
  if (last >= MAX_CHUNKS) {
    ERR_TRACE("Layout of %lld bytes is beyond %d chunks", qint64(data.size()), MAX_CHUNKS);
    {
      QMutexLocker lock(&mMutex);
      mStatus = 4;
    }
    emit UploadConfigFailed();
    return;
  }
  // Held until the last chunk is out, so the manager's address cannot change midway. The flag is
  // set before sending because an upload status is ignored without it.
  QMutexLocker lock(&mMutex);
  mUploadInProgress = true;
  cVIDurMessage message(4);
  for (qint64 index = 0; index <= last; ++index)
    SendConfigChunk(message, data.mid(int(index * CHUNK_SIZE), CHUNK_SIZE), UWORD(index), UWORD(last));
}

void cCustomControllerConfigClient::RequestRunnerConfig(UBYTE deviceType, const std::set<int>& resourceIds) {
  {
    QMutexLocker lock(&mMutex);
    // One runner download at a time: later calls wait in the queue until RequestNextRunnerConfig
    // clears the flag and takes the oldest.
    if (mRunnerDownloadActive) {
      mRunnerRequestQueue.emplace_back(deviceType, resourceIds);
      return;
    }
    mRunnerDownloadActive = true;
  }
  ClearConfigData();
  // Device type, count of ids, then the ids in ascending order, two bytes each with the high byte
  // first. Type 5 with ids 1 and 258 becomes 5, 0, 2, 0, 1, 1, 2.
  QByteArray payload(3, '\0');
  payload[0] = char(deviceType);
  payload[1] = char(UWORD(resourceIds.size()) >> 8);
  payload[2] = char(UWORD(resourceIds.size()));
  for (int id : resourceIds) {
    payload += char(UWORD(id) >> 8);
    payload += char(UWORD(id));
  }
  QMutexLocker lock(&mMutex);
  SetRequestMethod(cConfigManager::M_GET_RUNNER_CONFIG);
  SendPayload(cConfigManager::M_GET_RUNNER_CONFIG, payload);
}

void cCustomControllerConfigClient::RequestNextRunnerConfig() {
  std::pair<UBYTE, std::set<int>> next;
  {
    QMutexLocker lock(&mMutex);
    // Has to be cleared before RequestRunnerConfig is called below, or that call would put the
    // request back in the queue instead of sending it.
    mRunnerDownloadActive = false;
    if (mRunnerRequestQueue.empty()) {
      // ClearConfigData is called without mMutex throughout this code; keep it that way when
      // moving the call.
      lock.unlock();
      ClearConfigData();
      return;
    }
    next = mRunnerRequestQueue.front();
    mRunnerRequestQueue.pop_front();
  }
  ClearConfigData();
  RequestRunnerConfig(next.first, next.second);
}

void cCustomControllerConfigClient::RequestLoginToken(const QString& nameOrAddress, const QString& text) {
  QMutexLocker lock(&mMutex);
  SetRequestMethod(cConfigManager::M_GET_RUNNER_LOGIN_TOKEN);
  SendPayload(cConfigManager::M_GET_RUNNER_LOGIN_TOKEN, WithNul(nameOrAddress.toUtf8()) + WithNul(text.toUtf8()));
}

void cCustomControllerConfigClient::AuthenticateByToken(const QByteArray& token) {
  QMutexLocker lock(&mMutex);
  SetRequestMethod(cConfigManager::M_AUTHENTICATE_BY_TOKEN);
  // The token is sent as it stands, without a terminator. The reply ends like any other login, in
  // Authenticated or AuthenticationFailed.
  SendPayload(cConfigManager::M_AUTHENTICATE_BY_TOKEN, token);
}

void cCustomControllerConfigClient::AddRunnerToInformList(UBYTE value) {
  // Managers below version 1 are sent nothing. No request method is set, so no reply is waited
  // for.
  if (ManagerVersion() < 1) return;
  QMutexLocker lock(&mMutex);
  SendPayload(cConfigManager::M_ADD_RUNNER, QByteArray(1, char(value)));
}

void cCustomControllerConfigClient::RequestNameParam(const std::string& key,
                                                     cVIDurWidgetClientInterface* requester) {
  // Leaves a requester with one subscription at most, the key it asks for now.
  RemoveRequestsFor(requester);
  const ULONG id = ULONG(NextRequestId());
  // Both entries are made before sending: the id matches the single reply to its requester, while
  // the key matches any later updates.
  mPendingRequests.emplace(id, std::make_pair(key, requester));
  mSubscriptions.emplace(key, requester);
  // The id, high byte first, then the key and its NUL; id 258 starts with 0, 0, 1, 2.
  QByteArray payload(4, '\0');
  payload[0] = char(id >> 24);
  payload[1] = char(id >> 16);
  payload[2] = char(id >> 8);
  payload[3] = char(id);
  payload += QByteArray(key.data(), int(key.size())) + '\0';
  QMutexLocker lock(&mMutex);
  SendPayload(cConfigManager::M_REQUEST_NAME_PARAM, payload);
}

void cCustomControllerConfigClient::RemoveRequestsFor(cVIDurWidgetClientInterface* requester) {
  std::vector<std::string> removed;
  for (auto it = mSubscriptions.begin(); it != mSubscriptions.end();) {
    if (it->second == requester) {
      removed.push_back(it->first);
      it = mSubscriptions.erase(it);
    } else {
      ++it;
    }
  }
  // The manager is told to forget a key once its last requester has gone. With two widgets on one
  // key, removing the first sends nothing and removing the second sends the message. Checking
  // after the loop makes the counts final.
  for (const std::string& key : removed)
    if (mSubscriptions.count(key) == 0) SendForgetNameParam(key);
}

void cCustomControllerConfigClient::SendForgetNameParam(const std::string& key) {
  QMutexLocker lock(&mMutex);
  SendPayload(cConfigManager::M_FORGET_NAME_PARAM, QByteArray(key.data(), int(key.size())) + '\0');
}

void cCustomControllerConfigClient::QueueNameParamReply(const cVIDurMessage& message) {
  // The fixed part is the id (4 bytes), kind (2) and pair count (2), with the pairs from byte 8.
  // Exactly 8 bytes with a count of 0 is a valid empty list.
  if (message.GetLength() < 8) {
    ERR_TRACE("Name reply of %d bytes dropped", int(message.GetLength()));
    return;
  }
  sReplyRecord record{message.GetDataBufferULONG(0), message.GetDataBufferUWORD(4), {}};
  if (!UnpackNamesAndParams(message, 8, message.GetDataBufferUWORD(6),
                            NetworkIsConnectionVIDurV2(message.mConnectionId), record.mPairs)) {
    ERR_TRACE("Name reply of %d bytes shorter than its %d pairs, dropped", int(message.GetLength()),
              int(message.GetDataBufferUWORD(6)));
    return;
  }
  {
    QMutexLocker lock(&mMutex);
    mReplyQueue.push_back(std::move(record));
  }
  // One signal for each queued record, because the slot takes one record per call.
  emit NameAndParamReplyReceived();
}

void cCustomControllerConfigClient::QueueNameParamUpdate(const cVIDurMessage& message) {
  QByteArray key;
  VX_NET_DATA_SCALE next = 0;
  // The key comes first, so the other offsets depend on it: for the key "a", kind is at byte 2,
  // the count at 4 and the pairs start at 6.
  if (!ReadText(message, 0, key, next) || message.GetLength() - next < 4) {
    ERR_TRACE("Name update of %d bytes dropped", int(message.GetLength()));
    return;
  }
  sUpdateRecord record{key.toStdString(), message.GetDataBufferUWORD(next), {}};
  const UWORD count = message.GetDataBufferUWORD(next + 2);
  if (!UnpackNamesAndParams(message, next + 4, count, NetworkIsConnectionVIDurV2(message.mConnectionId),
                            record.mPairs)) {
    ERR_TRACE("Name update of %d bytes shorter than its %d pairs, dropped", int(message.GetLength()), int(count));
    return;
  }
  {
    QMutexLocker lock(&mMutex);
    mUpdateQueue.push_back(std::move(record));
  }
  emit NameAndParamUpdateReceived();
}

void cCustomControllerConfigClient::StartMetering() {
  // With metering disabled, completion is reported at once with false, so a listener is not left
  // waiting.
  if (!mMeteringEnabled) {
    emit MeteringSetupCompleteSignal(false);
    return;
  }
  RequestNameParam("metering-sources", mMeteringClient.get());
}

void cCustomControllerConfigClient::MeterReLinkRequiredSlot() {
  // Works on a copy, because RequestNameParam erases and adds entries in mSubscriptions during the
  // loop.
  const auto subscriptions = mSubscriptions;
  for (const auto& entry : subscriptions)
    if (IsMeterKey(entry.first)) RequestNameParam(entry.first, entry.second);
}

// The first pair of a meter key's list becomes the local repeater's parameter.
void cCustomControllerConfigClient::TranslateMeterKey(const std::string& key, UWORD kind, tNameParameterList& pairs) {
  // The pairs stay as the manager sent them unless the kind is 0, the key is a meter key, the list
  // has an entry and a ready repeater exists.
  if (kind != 0 || !mMeteringClient->Ready() || !mMeteringClient->HasRepeater() || !IsMeterKey(key) ||
      pairs.isEmpty())
    return;
  QString name;
  UWORD parameter = 0;
  if (!mMeteringClient->GetRepeatedMeterNameAndParameter(QString::fromStdString(key), name, parameter)) return;
  // Replaces the whole name, so this has to run after PrefixHost; the other way round, the local
  // repeater's name would get the manager's host in front.
  pairs.front() = qMakePair(name, ULONG(parameter));
}

void cCustomControllerConfigClient::PrefixHost(tNameParameterList& pairs) {
  UWORD connectionId;
  {
    QMutexLocker lock(&mMutex);
    connectionId = mManagerConnectionId;
  }
  // A manager in this process has no host: its names stay local.
  const QString host = QString::fromStdString(NetworkGetHostNameFromConnId(connectionId));
  if (host.isEmpty()) return;
  for (auto& pair : pairs) pair.first = host + '/' + pair.first;
}

void cCustomControllerConfigClient::NameAndParamReplyReceivedSlot() {
  sReplyRecord record;
  {
    QMutexLocker lock(&mMutex);
    if (mReplyQueue.empty()) return;
    record = std::move(mReplyQueue.front());
    mReplyQueue.pop_front();
  }
  PrefixHost(record.mPairs);
  const auto pending = mPendingRequests.find(record.mRequestId);
  // A reply whose id is not pending is dropped.
  if (pending == mPendingRequests.end()) return;
  cVIDurWidgetClientInterface* requester = pending->second.second;
  TranslateMeterKey(pending->second.first, record.mKind, record.mPairs);
  // Erased before the callback, since the requester may ask for another name from inside it and
  // change the map.
  mPendingRequests.erase(pending);
  requester->NameAndParamReceived(record.mKind, record.mPairs);
}

void cCustomControllerConfigClient::NameAndParamUpdateReceivedSlot() {
  sUpdateRecord record;
  {
    QMutexLocker lock(&mMutex);
    if (mUpdateQueue.empty()) return;
    record = std::move(mUpdateQueue.front());
    mUpdateQueue.pop_front();
  }
  PrefixHost(record.mPairs);
  TranslateMeterKey(record.mKey, record.mKind, record.mPairs);
  // Collected first, because a callback may subscribe or unsubscribe and so invalidate the range
  // being walked.
  std::vector<cVIDurWidgetClientInterface*> requesters;
  const auto range = mSubscriptions.equal_range(record.mKey);
  for (auto it = range.first; it != range.second; ++it) requesters.push_back(it->second);
  for (cVIDurWidgetClientInterface* requester : requesters) requester->NameAndParamReceived(record.mKind, record.mPairs);
}

// True means the message was consumed. False, for other methods, no matching request or another
// sender, lets EntrypointMessage go on with it.
bool cCustomControllerConfigClient::HandleRequestReply(cVIDurMessage& message) {
  if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return false;
  const bool ok = message.mMethod == M_REPLY_OK;
  QMutexLocker lock(&mMutex);
  const UWORD pending = mRequestMethod;
  switch (pending) {
    case cConfigManager::M_GET_RUNNER_CONFIG:
    case cConfigManager::M_GET_FULL_CONFIG:
    case cConfigManager::M_AUTHENTICATE:
    case cConfigManager::M_AUTHENTICATE_PART_2:
    case cConfigManager::M_GET_RUNNER_LOGIN_TOKEN:
    case cConfigManager::M_AUTHENTICATE_BY_TOKEN:
      break;
    default:
      return false;
  }
  // Only the found manager answers a request of ours.
  if (message.mConnectionId != mManagerConnectionId || message.mSource != mManagerHandle) return false;
  const VX_NET_DATA_SCALE length = message.GetLength();
  if (pending == cConfigManager::M_GET_RUNNER_CONFIG || pending == cConfigManager::M_GET_FULL_CONFIG) {
    // A FAIL or a chunk without its 4-byte header ends the download with status 4. Otherwise the
    // request stays pending, as each chunk arrives as a separate OK.
    if (!ok || length < 4) {
      if (ok) ERR_TRACE("Layout chunk of %d bytes, shorter than its header", int(length));
      mStatus = 4;
      SetRequestMethod(0);
      lock.unlock();
      emit DownloadConfigFailed();
      return true;
    }
    const UWORD index = message.GetDataBufferUWORD(0);
    const UWORD last = message.GetDataBufferUWORD(2);
    lock.unlock();
    // Counts the chunk just received: index 0 with last 3 reports 0.25, and the final chunk
    // reports 1. Adding 1 also keeps the divisor above zero.
    emit DownloadProgress(float(index + 1) / float(last + 1));
    if (index == 0) ClearConfigData();
    if (!AppendConfigData(message.GetDataBuffer() + 4, int(length - 4))) {
      // SetRequestMethod needs the lock again. The slot is freed before the signal, so a listener
      // can start its next request at once.
      lock.relock();
      SetRequestMethod(0);
      lock.unlock();
      emit DownloadConfigFailed();
    } else if (index == last) {
      lock.relock();
      SetRequestMethod(0);
      lock.unlock();
      emit DownloadConfigSuccessful();
    }
    return true;
  }
  if (pending == cConfigManager::M_GET_RUNNER_LOGIN_TOKEN) {
    SetRequestMethod(0);
    lock.unlock();
    QByteArray unit, fallback;
    VX_NET_DATA_SCALE next = 0;
    if (ok) {
      if (length >= TOKEN_LENGTH && ReadText(message, TOKEN_LENGTH, unit, next)) {
        emit LoginTokenReceived(
            QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(TOKEN_LENGTH)),
            unit.toStdString());
        return true;
      }
      ERR_TRACE("Login token reply of %d bytes is short", int(length));
      emit LoginTokenFailure(eReplyFailureCodes(0), std::string(), std::string());
      return true;
    }
    // A failure holds a 2-byte code and a text, and code 4 adds a second text. If a text is
    // missing, the code is still reported, with both texts empty; a reply too short for the code
    // counts as code 0.
    const UWORD code = length >= 2 ? message.GetDataBufferUWORD(0) : 0;
    if (length < 2 || !ReadText(message, 2, unit, next) ||
        (code == 4 && !ReadText(message, next, fallback, next))) {
      ERR_TRACE("Login token failure of %d bytes is short", int(length));
      emit LoginTokenFailure(eReplyFailureCodes(code), std::string(), std::string());
      return true;
    }
    emit LoginTokenFailure(eReplyFailureCodes(code), unit.toStdString(),
                           code == 4 ? fallback.toStdString() : std::string());
    return true;
  }
  // Logins.
  SetRequestMethod(0);
  // From manager version 1 on, OK to the first message means that a salt has arrived, not that the
  // login is done. The lock stays held because SendLoginResponse sets the next request method and
  // sends.
  if (ok && pending == cConfigManager::M_AUTHENTICATE && mVersionClient->ManagerVersion() >= 1) {
    QByteArray salt;
    VX_NET_DATA_SCALE next = 0;
    if (ReadText(message, 0, salt, next)) {
      SendLoginResponse(salt);
      return true;
    }
    ERR_TRACE("Salt reply of %d bytes without a terminated text", int(length));
    mStatus = 5;
    lock.unlock();
    emit AuthenticationFailed();
    return true;
  }
  // The end of token logins, second-step logins and those with older managers; a refusal is status
  // 5.
  if (!ok) mStatus = 5;
  lock.unlock();
  if (ok)
    emit Authenticated();
  else
    emit AuthenticationFailed();
  return true;
}

void cCustomControllerConfigClient::EntrypointMessage(cVIDurMessage& message) {
  // Replies go first, as they carry the generic OK and FAIL methods. Of the rest, those outside
  // the manager's own range go to cSeekObject.
  if (HandleRequestReply(message)) return;
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method < cConfigManager::M_UPLOAD_STATUS || method > cConfigManager::M_UPLOAD_PROGRESS) {
    cSeekObject::EntrypointMessage(message);
    return;
  }
  if (!FromManager(message)) {
    ERR_TRACE("Method %d from a sender other than the manager dropped", int(method));
    return;
  }
  switch (method) {
    case cConfigManager::M_UPLOAD_STATUS: {
      if (message.GetLength() < 2) {
        ERR_TRACE("Upload status of %d bytes dropped", int(message.GetLength()));
        return;
      }
      const UWORD status = message.GetDataBufferUWORD(0);
      QMutexLocker lock(&mMutex);
      // A status that no upload is waiting for is traced and ignored, so it cannot report a result
      // twice.
      if (!mUploadInProgress) {
        ERR_TRACE("M_MANAGER_STATUS received when no upload in progress");
        return;
      }
      mUploadInProgress = false;
      // Status 6 is kept and any other failure becomes 4, so a 3 from the manager is stored as 4.
      // Success leaves mStatus alone.
      if (status != 0) mStatus = status == 6 ? 6 : 4;
      lock.unlock();
      if (status == 0)
        emit UploadConfigSuccessful();
      else
        emit UploadConfigFailed();
      return;
    }
    case cConfigManager::M_CONFIG_UPDATED:
      emit ConfigUpdated();
      return;
    case cConfigManager::M_CONFIG_UPDATED + 1:
      emit SceneChanged();
      return;
    case cConfigManager::M_UPLOAD_PROGRESS:
      if (message.GetLength() < 4) {
        ERR_TRACE("Upload progress of %d bytes dropped", int(message.GetLength()));
        return;
      }
      emit UploadProgress(float(message.GetDataBufferUWORD(0) + 1) / float(message.GetDataBufferUWORD(2) + 1));
      return;
    case cConfigManager::M_NAME_PARAM_REPLY:
      QueueNameParamReply(message);
      return;
    case cConfigManager::M_NAME_PARAM_CHANGED:
      QueueNameParamUpdate(message);
      return;
    default:
      return;
  }
}

// Reacts to the manager's connection alone. Status 3 is set before the signals, so a listener
// reading Status() sees it, and the pending work is copied under the lock to choose which failure
// to report afterwards; a download takes precedence over an upload.
void cCustomControllerConfigClient::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  UWORD pending;
  bool uploading;
  {
    QMutexLocker lock(&mMutex);
    if (connectionId != mManagerConnectionId) return;
    mStatus = 3;
    pending = mRequestMethod;
    uploading = mUploadInProgress;
  }
  cSeekObject::ConnectionTerminated(connectionId, lostComms);
  emit ConnectionTerminated();
  if (pending == cConfigManager::M_GET_RUNNER_CONFIG || pending == cConfigManager::M_GET_FULL_CONFIG)
    emit DownloadConfigFailed();
  else if (uploading)
    emit UploadConfigFailed();
}

}  // namespace CustomController
