/*
 * Drives one HTTP device for a device-control slot: it reads the JSON configuration into headers
 * and variables, polls variables with GET-style requests and turns sets into requests of their
 * own. Requests go through one queue with a single request on the network at a time:
 * SendCustomRequest queues, SendNext sends the front one, and ReplyFinished frees the place for
 * the next. A finished request signals RequestFinished with its variable's index, which checks
 * error and status, parses a poll's body and passes the outcome on through Report. Each variable
 * has at most one poll or one set outstanding, plus one queued value. Aborting a request finishes
 * it inside the call, so handlers can run nested in RemoveAndDelete, and the order in which
 * pointers, flags and timers change matters throughout.
 */
#include "DeviceControl/DeviceControlHTTPImpl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QUrl>
#if QT_CONFIG(ssl)
#include <QSslError>
#endif
#include <algorithm>
#include <climits>
#include <cmath>

#include "DeviceControl/DeviceControl.h"
#include "NetworkConfinement.h"

// --- One request

cDeviceControlHTTPReply::cDeviceControlHTTPReply(cDeviceControlHTTPImpl* driver, const QNetworkRequest& request,
                                                 const QByteArray& verb, const QByteArray* body)
    : QObject(driver),
      mDriver(driver),
      mRequest(request),
      mVerb(verb),
      mHasBody(body != nullptr),
      mBody(body ? *body : QByteArray()),
      mReply(nullptr),
      mFinished(false),
      mRemoved(false),
      mHasOwnError(false),
      mOwnError(QNetworkReply::NoError) {}

// Gives 0 when no network reply was made, and also when the connection failed before a status line
// arrived, since the attribute is then an invalid variant.
unsigned cDeviceControlHTTPReply::GetHTTPStatusCode() const {
  return mReply ? mReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toUInt() : 0;
}

// The own error comes first because a refused or cancelled request may never have had a
// QNetworkReply to ask.
QNetworkReply::NetworkError cDeviceControlHTTPReply::Error() const {
  if (mHasOwnError) return mOwnError;
  return mReply ? mReply->error() : QNetworkReply::NoError;
}

QString cDeviceControlHTTPReply::ErrorString() const {
  if (mHasOwnError) return mOwnErrorString;
  return mReply ? mReply->errorString() : QStringLiteral("No Error");
}

// Reading consumes the body, so a second call returns nothing more. RequestFinished therefore
// reads it once and passes the bytes along for both parsing and logging.
QByteArray cDeviceControlHTTPReply::ReadAll() const { return mReply ? mReply->readAll() : QByteArray(); }

// Runs its body at most once per request, although it can be reached from Qt's finished signal,
// from the deferred refusal in SendNext and from RemoveAndDelete. mFinished must be set before the
// signal goes out, because RequestFinished uses it to tell which of a variable's requests has
// ended. The driver is told first, so the next waiting request may already be on its way when the
// owner handles this one.
void cDeviceControlHTTPReply::NetworkReplyFinishedSlot() {
  if (mFinished) return;
  mFinished = true;
  mDriver->ReplyFinished(this);
  emit finished();
}

// --- Driver

namespace {

QString ConfigError(const char* format, const QString& key) { return QString(format).arg(key); }

}  // namespace

// The section is read before the timers are created, because the poll and timeout timers belong to
// the variables that reading adds. An unknown key marks the driver invalid but does not stop
// construction.
cDeviceControlHTTPImpl::cDeviceControlHTTPImpl(cDeviceControl* control, const QJsonObject& deviceConfig,
                                               QString& error, bool isDeviceEnabled)
    : cDeviceControlPollingImpl(control, isDeviceEnabled),
      mDevice(control),
      mIgnoreSSLErrors(false),
      mServerCodePollSuccess(200),
      mServerCodeSetSuccess(200),
      mNetworkAccessManager(nullptr),
      mReplyInFlight(nullptr) {
  ReadSection(deviceConfig, error);
  CreateTimers();
}

// Disabling the device first makes a RequestFinished nested in Stop return at once, so a driver
// being destroyed reports no results for the requests it aborts.
cDeviceControlHTTPImpl::~cDeviceControlHTTPImpl() {
  mIsDeviceEnabled = false;
  Stop();
}

// Reading goes on after an unknown key, so with several of them error names the one met last,
// while mIsValid stays false.
void cDeviceControlHTTPImpl::ReadSection(const QJsonObject& section, QString& error) {
  for (auto it = section.begin(); it != section.end(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    if (key == "mainUrl") {
      mMainUrl = value.toString();
    } else if (key == "getVerb") {
      mGetVerb = value.toString().toUtf8();
    } else if (key == "setVerb") {
      mSetVerb = value.toString().toUtf8();
    } else if (key == "ignoreSSLErrors") {
      mIgnoreSSLErrors = value.toBool();
    } else if (key == "serverCodePollSuccess") {
      // 0 accepts any status code here and for sets. A value that is not a number also reads as 0,
      // whereas leaving the key out keeps 200.
      mServerCodePollSuccess = value.toInt();
    } else if (key == "serverCodeSetSuccess") {
      mServerCodeSetSuccess = value.toInt();
    } else if (key == "httpHeaders") {
      for (const QJsonValue& entry : value.toArray()) {
        sDeviceControlHTTPHeader header;
        const QJsonObject object = entry.toObject();
        for (auto h = object.begin(); h != object.end(); ++h) {
          if (h.key() == "name") {
            header.mName = h.value().toString().toUtf8();
          } else if (h.key() == "value") {
            header.mValue = h.value().toString().toUtf8();
          } else {
            error = ConfigError("Unknown element '%1' in JSON config file http header specifier", h.key());
            mIsValid = false;
          }
        }
        mHeaders.push_back(header);
      }
    } else if (key == "variables") {
      for (const QJsonValue& entry : value.toArray()) ReadVariable(entry, error);
    } else {
      error = ConfigError("Unknown element '%1' in JSON config file", key);
      mIsValid = false;
    }
  }
}

// Appends exactly one variable per array entry, even for an entry that is not an object or has an
// unknown key. The position in the array is the index used by polls, sets and reports, so skipping
// an entry would shift the ones after it.
void cDeviceControlHTTPImpl::ReadVariable(const QJsonValue& entry, QString& error) {
  sDeviceControlHTTPVar var;
  const QJsonObject object = entry.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    // Keys shared with other drivers are consumed here, so only the remaining ones reach the HTTP
    // names and the unknown-key error below.
    if (ReadCommonVariableKey(key, value, var, nullptr)) continue;
    if (key == "provisionInContent") {
      var.mProvisionInContent = value.toBool();
    } else if (key == "urlAddition") {
      var.mUrlAddition = value.toString();
    } else if (key == "urlAdditionSet") {
      var.mUrlAdditionSet = value.toString();
    } else if (key == "urlAdditionGet") {
      var.mUrlAdditionGet = value.toString();
    } else if (key == "setTrue") {
      var.mSetTrue = value.toString().toUtf8();
    } else if (key == "setFalse") {
      var.mSetFalse = value.toString().toUtf8();
    } else if (key == "setPreNum") {
      var.mSetPreNum = value.toString().toUtf8();
    } else if (key == "setPostNum") {
      var.mSetPostNum = value.toString().toUtf8();
    } else if (key == "httpNumDecimalPoints") {
      // Zero or more fixes the number of decimals, a negative value asks NumberText for the
      // shortest exact text. A value that is not a number reads as 0, so 2.7 would be sent as "3".
      var.mHttpNumDecimalPoints = value.toInt();
    } else if (key == "setPreString") {
      var.mSetPreString = value.toString().toUtf8();
    } else if (key == "setPostString") {
      var.mSetPostString = value.toString().toUtf8();
    } else if (key == "httpStringMode") {
      var.mHttpStringMode = StringModeFromString(value.toString());
    } else if (key == "matchTrue") {
      var.mMatchTrue.setPattern(cDeviceControl::UnescapeSpecialCharacters(value.toString()));
    } else if (key == "matchFalse") {
      var.mMatchFalse.setPattern(cDeviceControl::UnescapeSpecialCharacters(value.toString()));
    } else if (key == "matchNum") {
      var.mMatchNum.setPattern(cDeviceControl::UnescapeSpecialCharacters(value.toString()));
    } else if (key == "matchString") {
      var.mMatchString.setPattern(cDeviceControl::UnescapeSpecialCharacters(value.toString()));
    } else if (key == "jsonExtractionSpec") {
      var.mJsonExtraction = ParseExtraction(value.toString());
    } else {
      error = ConfigError("Unknown element '%1' in JSON config http variable specifier", key);
      mIsValid = false;
    }
  }
  mVars.push_back(var);
}

// Any word other than the two tested, including an empty one, selects base64, which matches the
// default branch of StringModeToString.
cDeviceControlHTTPImpl::eDeviceControlHTTPStringMode cDeviceControlHTTPImpl::StringModeFromString(
    const QString& word) {
  if (word == "direct") return HTTP_STRING_DIRECT;
  if (word == "percentEncoded") return HTTP_STRING_PERCENT_ENCODED;
  return HTTP_STRING_BASE64;
}

QString cDeviceControlHTTPImpl::StringModeToString(eDeviceControlHTTPStringMode mode) {
  switch (mode) {
    case HTTP_STRING_DIRECT:
      return "direct";
    case HTTP_STRING_PERCENT_ENCODED:
      return "percentEncoded";
    default:
      return "base64";
  }
}

// With decimals 2, the value 2.5 gives "2.50". With -1, 0.1 is tried as "0", which reads back as a
// different float, then as "0.1", which matches and is returned. The notation is fixed in both
// cases, so no exponent is sent to the device.
QByteArray cDeviceControlHTTPImpl::NumberText(float value, int decimals) {
  if (decimals >= 0) return QByteArray::number(double(value), 'f', decimals);
  // The shortest fixed text that reads back as the same 32-bit float.
  QByteArray text;
  // The bound of 60 lets even the smallest 32-bit floats, near 1e-45, find their digits. It also
  // ends the loop for a NaN, which never compares equal to itself.
  for (int precision = 0; precision <= 60; ++precision) {
    text = QByteArray::number(double(value), 'f', precision);
    if (float(text.toDouble()) == value) break;
  }
  return text;
}

// Splits a path such as "data/3/temp" into key "data", index 3 and key "temp". A part that reads
// as a whole number of zero or more always becomes an array index, so an object member named "3"
// cannot be addressed. "-1" stays a key, and a leading slash yields an empty key as the first
// step. A blank path gives no steps, which ParseResult takes as plain text mode.
std::vector<cDeviceControlHTTPImpl::sJsonExtraction> cDeviceControlHTTPImpl::ParseExtraction(const QString& path) {
  std::vector<sJsonExtraction> steps;
  if (path.trimmed().isEmpty()) return steps;
  for (const QString& part : path.split('/')) {
    sJsonExtraction step;
    bool ok = false;
    const int index = part.toInt(&ok, 10);
    if (ok && index >= 0)
      step.mIndex = index;
    else
      step.mKey = part;
    steps.push_back(step);
  }
  return steps;
}

// Walks the parsed body one step at a time and writes found only on success. For the steps "data",
// 1 and the body {"data":[4,7]} it moves to the array and then to 7. It fails on a body that is
// not valid JSON, an index past the end of the array or a member the object lacks.
bool cDeviceControlHTTPImpl::ApplyExtraction(const std::vector<sJsonExtraction>& steps, const QByteArray& body,
                                             QJsonValue& found) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) return false;
  QJsonValue current = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
  for (const sJsonExtraction& step : steps) {
    if (step.mIndex >= 0) {
      if (!current.isArray() || step.mIndex >= current.toArray().size()) return false;
      current = current.toArray().at(step.mIndex);
    } else if (current.isObject()) {
      const QJsonObject object = current.toObject();
      if (!object.contains(step.mKey)) return false;
      current = object.value(step.mKey);
    }
  }
  // The path has to end on a single value: ParseResult has no text form for an object or array.
  if (current.isObject() || current.isArray()) return false;
  found = current;
  return true;
}

void cDeviceControlHTTPImpl::Log(const QString& text) { mDevice->Log(text); }

void cDeviceControlHTTPImpl::Activate() {
  StartPolling();
  mNetworkAccessManager = new QNetworkAccessManager(this);
  // Every request goes straight to its host, which the confinement check has seen.
  mNetworkAccessManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
#if QT_CONFIG(ssl)
  // Qt lets a request go on after a certificate error only if the reply is told so while the
  // signal is being handled, hence the direct call in the handler. Without it such a request ends
  // with a network error.
  if (mIgnoreSSLErrors)
    connect(mNetworkAccessManager, &QNetworkAccessManager::sslErrors, this,
            [](QNetworkReply* reply, const QList<QSslError>&) { reply->ignoreSslErrors(); });
#endif
}

// Cancels all outstanding requests and timers and drops the network manager. With the manager
// null, SendNext refuses a request instead of sending it.
void cDeviceControlHTTPImpl::Stop() {
  mSanityTimer->stop();
  for (sDeviceControlHTTPVar& var : mVars) {
    var.mPollTimer->stop();
    var.mTimeoutTimer->stop();
    cDeviceControlHTTPReply* poll = var.mPollReply;
    cDeviceControlHTTPReply* set = var.mSetReply;
    // Both pointers are cleared before the requests are removed. Aborting one runs RequestFinished
    // inside the call, and with the pointers still set it would treat the abort as an ordinary
    // result and start the poll timer again.
    var.mPollReply = nullptr;
    var.mSetReply = nullptr;
    RemoveAndDelete(poll);
    RemoveAndDelete(set);
  }
  if (mNetworkAccessManager) mNetworkAccessManager->deleteLater();
  mNetworkAccessManager = nullptr;
}

void cDeviceControlHTTPImpl::Deactivate() { Stop(); }

QNetworkRequest cDeviceControlHTTPImpl::MakeRequest(const QString& url) {
  QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
  // A redirect could lead anywhere: it is never followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Headers without a name are skipped. setRawHeader replaces an earlier header of the same name,
  // so the last one configured wins.
  for (const sDeviceControlHTTPHeader& header : mHeaders) {
    if (header.mName.isEmpty()) continue;
    request.setRawHeader(header.mName, header.mValue);
    Log(QString("Adding header %1 : %2").arg(QString::fromUtf8(header.mName), QString::fromUtf8(header.mValue)));
  }
  return request;
}

// The request may only be queued when this returns. The caller can still connect to finished
// afterwards, because a request sent or refused here finishes on a later pass of the event loop.
cDeviceControlHTTPReply* cDeviceControlHTTPImpl::SendCustomRequest(const QNetworkRequest& request,
                                                                   const QByteArray& verb, const QByteArray* body) {
  auto* reply = new cDeviceControlHTTPReply(this, request, verb, body);
  mWaitingReplies.push_back(reply);
  SendNext();
  return reply;
}

// Does nothing while a request is in flight, so it can be called after any change to the queue.
// The front request takes the in-flight place before the host check, which means a refused one
// also holds back the others until its deferred finish.
void cDeviceControlHTTPImpl::SendNext() {
  if (mReplyInFlight != nullptr || mWaitingReplies.empty()) return;
  cDeviceControlHTTPReply* request = mWaitingReplies.front();
  mWaitingReplies.pop_front();
  mReplyInFlight = request;
  if (mNetworkAccessManager == nullptr ||
      !nNetworkConfinement::IsHostAllowed(request->mRequest.url().host(), "Device control request")) {
    // Never on the network: it fails as a refused connection on the next pass of the loop.
    request->mHasOwnError = true;
    request->mOwnError = QNetworkReply::ConnectionRefusedError;
    request->mOwnErrorString = QStringLiteral("Destination refused: outside loopback");
    // The request can be removed and deleted before the timer fires, so the pointer is guarded. If
    // it was merely cancelled and still exists, mFinished makes the late call harmless.
    QPointer<cDeviceControlHTTPReply> guard(request);
    QTimer::singleShot(0, this, [guard]() {
      if (guard) guard->NetworkReplyFinishedSlot();
    });
    return;
  }
  // Having an empty body differs from having none: a set with empty content in the body still uses
  // the overload that takes data.
  request->mReply = request->mHasBody
                        ? mNetworkAccessManager->sendCustomRequest(request->mRequest, request->mVerb, request->mBody)
                        : mNetworkAccessManager->sendCustomRequest(request->mRequest, request->mVerb);
  connect(request->mReply, &QNetworkReply::finished, request, &cDeviceControlHTTPReply::NetworkReplyFinishedSlot);
}

void cDeviceControlHTTPImpl::ReplyFinished(cDeviceControlHTTPReply* request) {
  if (mReplyInFlight == request) mReplyInFlight = nullptr;
  SendNext();
}

// Takes a request out of the driver whatever its state: waiting, in flight or finished. A waiting
// one is dropped without a finished signal, one in flight is finished here with a cancelled error,
// so its owner's handler runs before this returns. Null is accepted.
void cDeviceControlHTTPImpl::RemoveAndDelete(cDeviceControlHTTPReply* request) {
  if (request == nullptr || request->mRemoved) return;
  // Set before the abort, because the nested RequestFinished may call this method again for the
  // same request and must then return at once.
  request->mRemoved = true;
  auto waiting = std::find(mWaitingReplies.begin(), mWaitingReplies.end(), request);
  if (waiting != mWaitingReplies.end()) {
    mWaitingReplies.erase(waiting);
  } else if (!request->mFinished) {
    if (request->mReply != nullptr) {
      // Qt finishes an aborted reply at once, with the cancelled-operation error.
      request->mReply->abort();
    } else if (mReplyInFlight == request) {
      request->mHasOwnError = true;
      request->mOwnError = QNetworkReply::OperationCanceledError;
      request->mOwnErrorString = QStringLiteral("Operation canceled");
    }
    // After an abort the slot has normally run through Qt's signal and this call does nothing. It
    // is needed for a refused request still awaiting its deferred finish, which has no network
    // reply to signal for it.
    request->NetworkReplyFinishedSlot();
  }
  // Deletion is left to the event loop because this code is often reached from a signal of the
  // very objects being deleted.
  if (request->mReply != nullptr) request->mReply->deleteLater();
  if (mReplyInFlight == request) mReplyInFlight = nullptr;
  request->deleteLater();
  SendNext();
}

void cDeviceControlHTTPImpl::PollTimeout(UWORD index) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size()) return;
  sDeviceControlHTTPVar& var = mVars[index];
  // A variable with a request outstanding is not polled again, so a poll cannot overtake a set and
  // report the device's old value.
  if (var.mValue.mType == DEVICE_CONTROL_VAR_UNDEFINED || var.mPollReply || var.mSetReply) return;
  const QString url = mMainUrl + var.mUrlAddition + var.mUrlAdditionGet;
  Log(QString("Creating request to poll %1 at url %2").arg(var.mValue.mName, url));
  const QNetworkRequest request = MakeRequest(url);
  cDeviceControlHTTPReply* reply = SendCustomRequest(request, mGetVerb, nullptr);
  var.mPollReply = reply;
  connect(reply, &cDeviceControlHTTPReply::finished, this, [this, index]() { RequestFinished(index); });
  // The timeout starts when the request is queued, not when it is sent, so time spent waiting
  // behind requests of other variables counts towards it.
  var.mTimeoutTimer->start(Milliseconds(var.mTimeoutSeconds));
  Log(QString("Submitting request to poll %1 - verb '%2'").arg(var.mValue.mName, QString::fromUtf8(mGetVerb)));
}

// Returns true only if a request for value was created by this call. A rejected value and one
// queued behind a running set both give false, although the queued one may be sent later.
bool cDeviceControlHTTPImpl::SetVar(UWORD index, const sDeviceControlVar& value) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size()) return false;
  sDeviceControlHTTPVar& var = mVars[index];
  if (var.mValue.mType == DEVICE_CONTROL_VAR_UNDEFINED || var.mReadOnly) return false;
  if (value.mType != var.mValue.mType) {
    Log(QString("Request to set %1 with incompatible type").arg(var.mValue.mName));
    return false;
  }
  if (var.mPollReply) {
    cDeviceControlHTTPReply* poll = var.mPollReply;
    RemoveAndDelete(poll);
    // If the poll was in flight, RequestFinished has already run inside the removal, cleared this
    // pointer and restarted the poll timer. If it was still waiting, no signal came and the
    // pointer must be cleared here. Stopping the timers only after the removal covers both cases.
    var.mPollReply = nullptr;
    var.mPollTimer->stop();
    var.mTimeoutTimer->stop();
    Log(QString("Request to set %1 caused pending poll request to be cancelled").arg(var.mValue.mName));
  }
  // There is room for one queued value and a newer one replaces it. For quick sets of 1, 2 and 3,
  // 1 is sent, 2 is queued and then overwritten, and 3 goes out once 1 has succeeded.
  if (var.mSetReply) {
    var.mQueuedValue = value;
    var.mSetQueued = true;
    Log(QString("Request to set %1 - set request already pending, so queued").arg(var.mValue.mName));
    return false;
  }

  // The configured name is kept, since the name carried by the incoming value need not match. The
  // stored value is what RequestFinished later reports as current when the device accepts the set.
  const QString name = var.mValue.mName;
  var.mValue = value;
  var.mValue.mName = name;
  QString url = mMainUrl + var.mUrlAddition + var.mUrlAdditionSet;
  QByteArray content;
  switch (value.mType) {
    case DEVICE_CONTROL_VAR_BOOL:
      content = value.mBoolValue ? var.mSetTrue : var.mSetFalse;
      break;
    case DEVICE_CONTROL_VAR_NUM:
      // With the prefix "level=", one decimal and an empty suffix, 2.5 becomes "level=2.5".
      content = var.mSetPreNum + NumberText(value.mNumValue, var.mHttpNumDecimalPoints) + var.mSetPostNum;
      break;
    default: {
      const QByteArray utf8 = value.mStringValue.toUtf8();
      QByteArray encoded;
      if (var.mHttpStringMode == HTTP_STRING_DIRECT)
        encoded = utf8;
      else if (var.mHttpStringMode == HTTP_STRING_PERCENT_ENCODED)
        encoded = utf8.toPercentEncoding();
      else
        encoded = utf8.toBase64();
      content = var.mSetPreString + encoded + var.mSetPostString;
      break;
    }
  }
  // The content travels in one place only: appended to the URL here, or as the request body below.
  if (!var.mProvisionInContent) url += QString::fromUtf8(content);
  Log(QString("Creating request to set %1 at url %2").arg(name, url));
  const QNetworkRequest request = MakeRequest(url);
  cDeviceControlHTTPReply* reply;
  if (var.mProvisionInContent) {
    // content is local to this call, but the request may still be waiting when it returns. That
    // works because the reply object keeps its own copy of the body.
    reply = SendCustomRequest(request, mSetVerb, &content);
    Log(QString("Using content: %1").arg(QString::fromUtf8(content)));
  } else {
    reply = SendCustomRequest(request, mSetVerb, nullptr);
  }
  var.mSetReply = reply;
  connect(reply, &cDeviceControlHTTPReply::finished, this, [this, index]() { RequestFinished(index); });
  var.mTimeoutTimer->start(Milliseconds(var.mTimeoutSeconds));
  var.mPollTimer->stop();
  return true;
}

// Serves both kinds of request, as the signal carries only the index. The one that ended is found
// by its mFinished flag, polls first. When the pointers were cleared beforehand, as in Stop and
// RequestTimeout, it finds nothing and returns.
void cDeviceControlHTTPImpl::RequestFinished(UWORD index) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size()) return;
  sDeviceControlHTTPVar& var = mVars[index];
  const QString name = var.mValue.mName;
  const QString number = QString::number(index);
  if (var.mPollReply && var.mPollReply->mFinished) {
    cDeviceControlHTTPReply* reply = var.mPollReply;
    sDeviceControlVar result = var.mValue;
    const QByteArray body = reply->ReadAll();
    // Qt reports HTTP statuses from 400 up as network errors, so those fail here even when the
    // configured success code is 0. A redirect is no error to Qt, so a 302 reaches the status
    // check and fails against the default of 200.
    if (reply->Error() != QNetworkReply::NoError) {
      Log(QString("Poll request for %3 (%1) had network error %2").arg(name, reply->ErrorString(), number));
      Report(index, nullptr, nullptr);
    } else {
      const unsigned status = reply->GetHTTPStatusCode();
      if (mServerCodePollSuccess == 0 || unsigned(mServerCodePollSuccess) == status) {
        if (!ParseResult(index, body, result)) {
          Log(QString("Poll request for %2 (%1) FAILED during parse, reply was:'%3'")
                  .arg(name, number, QString::fromUtf8(body)));
          Report(index, nullptr, nullptr);
        } else {
          Log(QString("Poll request for %3 (%1) success, state %2, reply was:'%4'")
                  .arg(name, result.mBoolValue ? QStringLiteral("true") : QStringLiteral("false"), number,
                       QString::fromUtf8(body)));
          // A good poll reports the value read as both current and target, a good set with nothing
          // queued reports only current. Two nulls stand for a failed request.
          Report(index, &result, &result);
        }
      } else {
        Log(QString("Poll request for %3 (%1) failed, server code %2").arg(name, QString::number(status), number));
        Report(index, nullptr, nullptr);
      }
    }
    var.mPollReply = nullptr;
    RemoveAndDelete(reply);
    var.mTimeoutTimer->stop();
    var.mPollTimer->start(Milliseconds(var.mPollSeconds));
    return;
  }
  if (!var.mSetReply || !var.mSetReply->mFinished) return;
  cDeviceControlHTTPReply* reply = var.mSetReply;
  if (reply->Error() != QNetworkReply::NoError) {
    Log(QString("Set request for %1 (%2) had network error %3").arg(number, name, reply->ErrorString()));
    Report(index, nullptr, nullptr);
    // A failed set also discards the value queued behind it; it is not tried on its own.
    var.mSetQueued = false;
  } else {
    const unsigned status = reply->GetHTTPStatusCode();
    if (mServerCodeSetSuccess == 0 || unsigned(mServerCodeSetSuccess) == status) {
      Log(QString("Set request for %1 (%2) success").arg(number, name));
      const sDeviceControlVar value = var.mValue;
      if (var.mSetQueued) {
        Report(index, &value, &value);
        // The pointer has to be cleared before SetVar is called, or SetVar would see a set still
        // running and queue the value again instead of sending it.
        var.mSetReply = nullptr;
        RemoveAndDelete(reply);
        var.mTimeoutTimer->stop();
        var.mSetQueued = false;
        SetVar(index, var.mQueuedValue);
        return;
      }
      Report(index, &value, nullptr);
      if (var.mPollSeconds > 0) var.mPollTimer->start(Milliseconds(var.mPollSeconds));
    } else {
      Log(QString("Set request for %1 (%2) failed, server code %3").arg(number, name, QString::number(status)));
      Report(index, nullptr, nullptr);
      var.mSetQueued = false;
    }
  }
  var.mSetReply = nullptr;
  RemoveAndDelete(reply);
  var.mTimeoutTimer->stop();
}

// Works in two stages: the body is reduced to one text, or directly to a bool, and that is then
// converted by the variable's type and patterns. result is written only on success, so the
// caller's copy is otherwise unchanged.
bool cDeviceControlHTTPImpl::ParseResult(UWORD index, const QByteArray& body, sDeviceControlVar& result) {
  const sDeviceControlHTTPVar& var = mVars[index];
  const eDeviceControlVarType type = var.mValue.mType;
  QString text;
  bool decided = false;
  bool decidedValue = false;
  if (var.mJsonExtraction.empty()) {
    // Plain text ends at the first zero byte, so anything a device sends after it takes no part in
    // matching.
    const int end = body.indexOf('\0');
    text = QString::fromUtf8(end < 0 ? body : body.left(end));
  } else {
    QJsonValue found;
    if (ApplyExtraction(var.mJsonExtraction, body, found)) {
      // A JSON bool is taken as it is only when neither pattern is valid. Otherwise it becomes the
      // text "true" or "false" and the patterns decide, which lets a configuration invert the
      // meaning.
      if (type == DEVICE_CONTROL_VAR_BOOL && found.isBool() && !var.mMatchTrue.isValid() &&
          !var.mMatchFalse.isValid()) {
        decided = true;
        decidedValue = found.toBool();
      } else if (found.isBool()) {
        if (type == DEVICE_CONTROL_VAR_NUM)
          Log(QString("Parsing JSON result found a bool for a numeric variable... %1 (%2) in \n%3")
                  .arg(QString::number(index), var.mValue.mName, QString::fromUtf8(body)));
        text = found.toBool() ? "true" : "false";
      } else if (found.isString()) {
        text = found.toString();
      } else if (found.isDouble()) {
        // For a bool variable the number becomes whole-number text for the patterns: 1.0 gives
        // "1", while 1.5 gives "0". The 9.0e18 bound keeps the conversion within the range of a
        // 64-bit integer. For other types six significant digits are kept, so 21.123456 becomes
        // "21.1235".
        const double number = found.toDouble();
        if (type == DEVICE_CONTROL_VAR_BOOL)
          text = std::floor(number) == number && std::fabs(number) < 9.0e18 ? QString::number(qint64(number))
                                                                             : QStringLiteral("0");
        else
          text = QString::number(number, 'g', 6);
      }
    }
  }

  bool ok = false;
  sDeviceControlVar parsed;
  parsed.mType = type;
  parsed.mName = var.mValue.mName;
  switch (type) {
    case DEVICE_CONTROL_VAR_BOOL:
      if (decided) {
        parsed.mBoolValue = decidedValue;
        // The true pattern is tried first, so a text matching both counts as true. Matching
        // neither is a parse failure, not false.
        ok = true;
      } else if (var.mMatchTrue.match(text).hasMatch()) {
        parsed.mBoolValue = true;
        ok = true;
      } else if (var.mMatchFalse.match(text).hasMatch()) {
        parsed.mBoolValue = false;
        ok = true;
      }
      break;
    case DEVICE_CONTROL_VAR_NUM:
      if (var.mMatchNum.isValid()) {
        // The value comes from the pattern's first group: "temp=(\d+)" applied to "temp=21" gives
        // 21.
        const QRegularExpressionMatch match = var.mMatchNum.match(text);
        if (match.hasMatch()) {
          parsed.mNumValue = float(match.captured(1).toInt());
          ok = true;
        }
      } else {
        parsed.mNumValue = float(text.toDouble());
        ok = true;
      }
      break;
    case DEVICE_CONTROL_VAR_STRING:
      if (var.mMatchString.isValid()) {
        const QRegularExpressionMatch match = var.mMatchString.match(text);
        if (match.hasMatch()) {
          parsed.mStringValue = match.captured(1);
          ok = true;
        }
      } else {
        parsed.mStringValue = text;
        ok = true;
      }
      break;
    default:
      break;
  }
  if (!ok) {
    Log(QString("Parsing JSON result failed... %1 (%2) in \n%3")
            .arg(QString::number(index), var.mValue.mName, QString::fromUtf8(body)));
    return false;
  }
  result = parsed;
  return true;
}

// Gives up on the variable's outstanding request and reports a failure. The pointer is cleared
// before the removal, so the nested RequestFinished finds nothing and the failure is reported
// once, from here.
void cDeviceControlHTTPImpl::RequestTimeout(UWORD index) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size()) return;
  sDeviceControlHTTPVar& var = mVars[index];
  if (var.mPollReply) {
    cDeviceControlHTTPReply* reply = var.mPollReply;
    var.mPollReply = nullptr;
    RemoveAndDelete(reply);
    var.mPollTimer->start(Milliseconds(var.mPollSeconds));
    Log(QString("Poll Request timeout for %1").arg(var.mValue.mName));
    Report(index, nullptr, nullptr);
  } else if (var.mSetReply) {
    // A value queued behind the timed-out set is dropped along with it.
    var.mSetQueued = false;
    cDeviceControlHTTPReply* reply = var.mSetReply;
    var.mSetReply = nullptr;
    RemoveAndDelete(reply);
    if (var.mPollSeconds != 0) var.mPollTimer->start(Milliseconds(var.mPollSeconds));
    Log(QString("Set Request timeout for %1").arg(var.mValue.mName));
    Report(index, nullptr, nullptr);
  }
}
