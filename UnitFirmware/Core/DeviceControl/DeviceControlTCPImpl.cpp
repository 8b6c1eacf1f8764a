/*
 * Drives a device over TCP: it builds request bytes from configured hex fragments and typed
 * values, and turns reply bytes back into values. The constructor reads the config section and
 * makes the timers; Activate starts polling and creates the access manager. PollTimeout and SetVar
 * send through that manager, and both kinds of request end in RequestFinished or RequestTimeout,
 * which report to the slot, release the reply and arrange what comes next. A variable has at most
 * one request pending, held in mPollReply or mSetReply, and these pointers decide what the
 * handlers do.
 */
#include "DeviceControl/DeviceControlTCPImpl.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
#include <cmath>
#include <cstring>

#include "DeviceControl/DeviceControl.h"

namespace {

QString ConfigError(const char* format, const QString& key) { return QString(format).arg(key); }

// Cuts at the first NUL, so "AB\0CD" gives "AB"; bytes without a NUL come back whole.
QByteArray UpToNul(const QByteArray& bytes) {
  const int nul = bytes.indexOf('\0');
  return nul < 0 ? bytes : bytes.left(nul);
}

// A malformed expression is not reported here. It yields an invalid QRegularExpression, which
// users of the optional patterns test with isValid.
QRegularExpression Pattern(const QJsonValue& value) {
  return QRegularExpression(cDeviceControl::UnescapeSpecialCharacters(value.toString()));
}

// The capture of a match: group 1 when the expression captured, else the whole match.
QString Captured(const QRegularExpressionMatch& match) {
  return match.lastCapturedIndex() >= 1 ? match.captured(1) : match.captured(0);
}

}  // namespace

// --- Construction

cDeviceControlTCPImpl::cDeviceControlTCPImpl(cDeviceControl* control, const QJsonObject& deviceConfig,
                                             QString& error, bool isDeviceEnabled)
    : cDeviceControlPollingImpl(control, isDeviceEnabled) {
  // The variables must be complete before CreateTimers, which stores timer pointers in each of
  // them. The timers are made even for a refused section, because the destructor's Deactivate
  // stops them without a null check.
  ReadSection(deviceConfig, error);
  // Raises a missing or too short timeout: 0 and 0.5 both become 30 seconds, while 1.0 stays.
  for (sDeviceControlTCPVar& var : mVars)
    if (var.mTimeoutSeconds < 1.0) var.mTimeoutSeconds = 30.0;
  // Activated by Start: a refused section is deleted by the factory without ever connecting.
  CreateTimers();
}

cDeviceControlTCPImpl::~cDeviceControlTCPImpl() {
  // Deactivation has to happen here: once this destructor is done, the base can no longer reach
  // the TCP override or its replies. The cleared flag makes handlers return early if one is still
  // called.
  mIsDeviceEnabled = false;
  Deactivate();
}

// An unknown key refuses the section but does not stop the loop, so error ends up naming the last
// problem found. QJsonObject iterates in key order, not in the order of the config text, so no key
// may depend on another having been read.
void cDeviceControlTCPImpl::ReadSection(const QJsonObject& section, QString& error) {
  for (auto it = section.begin(); it != section.end(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    if (key == "tcpAddress") {
      mAddress = QHostAddress(value.toString());
    } else if (key == "tcpPort") {
      // Keeps the low 16 bits, so 65537 becomes 1. A value that is not a whole number reads as 0.
      mPort = UWORD(quint32(value.toInt()) & 0xFFFF);
    } else if (key == "tcpKeepConnected") {
      mKeepConnected = value.toBool();
    } else if (key == "tcpSessionTimeout") {
      mSessionTimeout = value.toDouble();
    } else if (key == "tcpHandshakeType") {
      mHandshake.mType = cTCPAccessManagerHandshake::HandshakeTypeFromString(value.toString());
    } else if (key == "tcpPassword") {
      mHandshake.mPassword = cTCPAccessManagerHandshake::DecodePassword(value.toString());
    } else if (key == "tcpHandshakeModeHex") {
      mHandshake.mHexMode = value.toBool();
    } else if (key == "tcpPJLinkSecurityLevel") {
      // Only the number 2 selects level 2; the string "2" reads as 0 and does not.
      mHandshake.mPJLinkLevel2 = value.toInt() == 2;
    } else if (key == "tcpHandshakeStages") {
      // Stages are appended in array order.
      for (const QJsonValue& entry : value.toArray()) ReadStage(entry, error);
    } else if (key == "variables") {
      for (const QJsonValue& entry : value.toArray()) ReadVariable(entry, error);
    } else {
      error = ConfigError("Unknown element '%1' in JSON config file", key);
      mIsValid = false;
    }
  }
}

void cDeviceControlTCPImpl::ReadStage(const QJsonValue& entry, QString& error) {
  sTCPAccessManagerHandshakeStage stage;
  const QJsonObject object = entry.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == "request") {
      stage.mRequest = ByteArrayFromHexString(it.value().toString());
    } else if (it.key() == "responseOK") {
      stage.mResponseOK = Pattern(it.value());
    } else {
      error = ConfigError("Unknown element '%1' in JSON config file tcp handshake header specifier", it.key());
      mIsValid = false;
      break;
    }
  }
  // Appended even after an unknown key; mIsValid is false by then, so the factory discards the
  // whole driver.
  mHandshake.mStages.push_back(stage);
}

// Each array entry appends one variable, even an entry that is not an object, so the position in
// the array is the index used by timers, requests and reports.
void cDeviceControlTCPImpl::ReadVariable(const QJsonValue& entry, QString& error) {
  sDeviceControlTCPVar var;
  const QJsonObject object = entry.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    // The shared keys are tried first. An unknown type word fills error but leaves mIsValid alone,
    // so it does not refuse the section by itself.
    if (ReadCommonVariableKey(key, value, var, &error)) continue;
    if (key == "tcpGet") {
      var.mGet = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpSetTrue") {
      var.mSetTrue = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpSetFalse") {
      var.mSetFalse = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpSetNumPre") {
      var.mSetNumPre = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpSetNumPost") {
      var.mSetNumPost = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpSetStringPre") {
      var.mSetStringPre = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpSetStringPost") {
      var.mSetStringPost = ByteArrayFromHexString(value.toString());
    } else if (key == "tcpMatchSetOK") {
      var.mMatchSetOK = Pattern(value);
    } else if (key == "tcpMatchTrue") {
      var.mMatchTrue = Pattern(value);
    } else if (key == "tcpMatchFalse") {
      var.mMatchFalse = Pattern(value);
    } else if (key == "tcpMatchNum") {
      var.mMatchNum = Pattern(value);
    } else if (key == "tcpMatchString") {
      var.mMatchString = Pattern(value);
    } else if (key == "tcpNumType") {
      var.mNumType = NumTypeFromString(value.toString());
    } else if (key == "tcpNumBigEndian") {
      var.mNumBigEndian = value.toBool();
    } else if (key == "tcpNumDecimalPoints") {
      var.mNumDecimalPoints = value.toInt();
    } else if (key == "tcpStringMode") {
      var.mStringMode = StringModeFromString(value.toString());
    } else if (key == "tcpStringFixedLength") {
      var.mStringFixedLength = value.toInt();
    } else if (key == "tcpMatchModeHex") {
      var.mMatchModeHex = value.toBool();
    } else {
      error = ConfigError("Unknown element '%1' in JSON config http variable specifier", key);
      mIsValid = false;
      break;
    }
  }
  mVars.push_back(var);
}

// --- Codecs

QList<int> cDeviceControlTCPImpl::ByteListFromHexString(const QString& text) {
  QList<int> bytes;
  QString token;
  auto flush = [&]() {
    if (token.isEmpty()) return;
    bool ok = false;
    const int value = token.toInt(&ok, 16);
    bytes.append(ok ? value : 0);
    token.clear();
  };
  for (const QChar c : text) {
    if (c == QChar(' ') || c == QChar(',')) {
      flush();
      continue;
    }
    // Characters above 0xFF turn into a NUL, which makes the token fail to convert and count as 0.
    token.append(c.unicode() > 0xFF ? QChar(0) : c);
  }
  // The last token has no separator after it.
  flush();
  return bytes;
}

QByteArray cDeviceControlTCPImpl::ByteArrayFromHexString(const QString& text) {
  QByteArray bytes;
  // One token makes one byte, its low eight bits. Bytes therefore need separators: "0D,0A" gives
  // two bytes, but "0D0A" only 0A.
  for (int value : ByteListFromHexString(text)) bytes.append(char(value & 0xFF));
  return bytes;
}

QString cDeviceControlTCPImpl::HexStringFromByteList(const QList<int>& bytes) {
  QStringList parts;
  // Two digits are a minimum width: 10 becomes "0A", while 511 becomes "1FF".
  for (int value : bytes) parts << QString("%1").arg(value, 2, 16, QChar('0')).toUpper();
  return parts.join(',');
}

namespace {
// The order must match eDeviceControlTCPNumType, because the position of a word is cast to the
// enum and back.
const char* const NUM_TYPE_WORDS[] = {"text", "float32", "int8", "int16", "int32", "uint8", "uint16", "uint32"};
}

// Compares the first seven words only. "uint32" and unknown words alike end at the fallback.
eDeviceControlTCPNumType cDeviceControlTCPImpl::NumTypeFromString(const QString& word) {
  for (int i = 0; i < 7; ++i)
    if (word == NUM_TYPE_WORDS[i]) return eDeviceControlTCPNumType(i);
  return TCP_NUM_UINT32;
}

QString cDeviceControlTCPImpl::NumTypeToString(eDeviceControlTCPNumType type) {
  return (type >= 0 && type < 7) ? NUM_TYPE_WORDS[type] : "uint32";
}

// An unknown word means fixed length, the same fallback StringModeToString uses.
eDeviceControlTCPStringMode cDeviceControlTCPImpl::StringModeFromString(const QString& word) {
  if (word == "nulExcluded") return TCP_STRING_NUL_EXCLUDED;
  if (word == "nulIncluded") return TCP_STRING_NUL_INCLUDED;
  return TCP_STRING_FIXED_LENGTH;
}

QString cDeviceControlTCPImpl::StringModeToString(eDeviceControlTCPStringMode mode) {
  if (mode == TCP_STRING_NUL_EXCLUDED) return "nulExcluded";
  if (mode == TCP_STRING_NUL_INCLUDED) return "nulIncluded";
  return "fixedLength";
}

// Shifts out the low bytes of value independently of the host's byte order: 0x1234 in two bytes is
// 12 34 big-endian and 34 12 little-endian. Higher bits are dropped, so 300 in one byte is 2C. An
// unsupported size gives that many zero bytes, a negative one an empty array.
QByteArray cDeviceControlTCPImpl::WriteUIntToByteArray(unsigned value, int size, bool bigEndian) {
  if (size != 1 && size != 2 && size != 4) return QByteArray(size > 0 ? size : 0, '\0');
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    const char byte = char((value >> (8 * i)) & 0xFF);
    bytes[bigEndian ? size - 1 - i : i] = byte;
  }
  return bytes;
}

QByteArray cDeviceControlTCPImpl::WriteIntToByteArray(int value, int size, bool bigEndian) {
  // The conversion to unsigned keeps the two's complement bits, so -2 in two bytes is FF FE
  // big-endian.
  return WriteUIntToByteArray(unsigned(value), size, bigEndian);
}

QByteArray cDeviceControlTCPImpl::WriteFloatToByteArray(float value, bool bigEndian) {
  quint32 bits = 0;
  // Copies the bit pattern instead of converting the number: 1.0 becomes 3F 80 00 00 big-endian.
  std::memcpy(&bits, &value, sizeof bits);
  return WriteUIntToByteArray(bits, 4, bigEndian);
}

// Reads the first size bytes and ignores the rest. Too few bytes or an unsupported size give 0,
// which a caller cannot tell from a real 0.
unsigned cDeviceControlTCPImpl::ReadUIntFromByteArray(const QByteArray& bytes, int size, bool bigEndian) {
  if ((size != 1 && size != 2 && size != 4) || bytes.size() < size) return 0;
  unsigned value = 0;
  for (int i = 0; i < size; ++i) {
    // Without the cast, a byte such as 0x80 would be sign-extended where char is signed and would
    // fill the higher bits.
    const unsigned byte = static_cast<unsigned char>(bytes[bigEndian ? size - 1 - i : i]);
    value |= byte << (8 * i);
  }
  return value;
}

int cDeviceControlTCPImpl::ReadIntFromByteArray(const QByteArray& bytes, int size, bool bigEndian) {
  const unsigned value = ReadUIntFromByteArray(bytes, size, bigEndian);
  // Narrowing to the signed type of the same width restores the sign: FE becomes -2.
  if (size == 1) return int(qint8(quint8(value)));
  if (size == 2) return int(qint16(quint16(value)));
  return int(value);
}

float cDeviceControlTCPImpl::ReadFloatFromByteArray(const QByteArray& bytes, bool bigEndian) {
  if (bytes.size() < 4) return 0.0f;
  const quint32 bits = ReadUIntFromByteArray(bytes, 4, bigEndian);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Rounds halves upward and keeps the low 32 bits in two's complement: 2.5 gives 3, -2.5 gives -2,
// and -1 gives FFFFFFFF. The writers then take the one, two or four low bytes they need.
quint32 cDeviceControlTCPImpl::RoundedLowBits(float value) {
  const double rounded = std::floor(double(value) + 0.5);
  // Beyond 64 bits (or not a number) nothing meaningful is left in the low bytes.
  if (!(rounded > -9.2e18 && rounded < 9.2e18)) return 0;
  return quint32(quint64(qint64(rounded)) & 0xFFFFFFFFu);
}

// Spreads the first polls evenly over one period: with 4 variables and 10 seconds, index 1 waits 1
// * 10000 / 4 = 2500 ms. The product is formed in 64 bits because a long period times the index
// can exceed an int.
int cDeviceControlTCPImpl::FirstPollDelay(size_t index, size_t count, double pollSeconds) {
  if (count == 0) return 0;
  return int(qint64(index) * qint64(Milliseconds(pollSeconds)) / qint64(count));
}

// Builds the bytes of a set request. The configured type of var chooses the format, so value must
// already have that type; SetVar checks this before the call.
bool cDeviceControlTCPImpl::GetContentForSettingVar(QByteArray& content, const sDeviceControlTCPVar& var,
                                                     const sDeviceControlVar& value) {
  switch (var.mValue.mType) {
    case DEVICE_CONTROL_VAR_BOOL:
      content = value.mBoolValue ? var.mSetTrue : var.mSetFalse;
      return true;
    case DEVICE_CONTROL_VAR_NUM: {
      QByteArray number;
      const bool big = var.mNumBigEndian;
      switch (var.mNumType) {
        case TCP_NUM_TEXT:
          // With one decimal, 21.46 is sent as "21.5".
          number = QString::number(double(value.mNumValue), 'f', var.mNumDecimalPoints).toUtf8();
          break;
        case TCP_NUM_FLOAT32:
          number = WriteFloatToByteArray(value.mNumValue, big);
          break;
        // Signed and unsigned types share a case because their low bytes are the same: -1 and 255
        // are both FF.
        case TCP_NUM_INT8:
        case TCP_NUM_UINT8:
          number = WriteUIntToByteArray(RoundedLowBits(value.mNumValue), 1, big);
          break;
        case TCP_NUM_INT16:
        case TCP_NUM_UINT16:
          number = WriteUIntToByteArray(RoundedLowBits(value.mNumValue), 2, big);
          break;
        default:
          number = WriteUIntToByteArray(RoundedLowBits(value.mNumValue), 4, big);
          break;
      }
      content = var.mSetNumPre + number + var.mSetNumPost;
      return true;
    }
    case DEVICE_CONTROL_VAR_STRING: {
      QByteArray text = value.mStringValue.toUtf8();
      if (var.mStringMode == TCP_STRING_NUL_INCLUDED) {
        text.append('\0');
      } else if (var.mStringMode == TCP_STRING_FIXED_LENGTH) {
        // The length counts UTF-8 bytes, not characters. With length 5 "abc" gets two NULs
        // appended, with length 2 it becomes "ab", and a negative length counts as 0.
        const int length = var.mStringFixedLength > 0 ? var.mStringFixedLength : 0;
        text = text.left(length);
        if (text.size() < length) text.append(QByteArray(length - text.size(), '\0'));
      }
      content = var.mSetStringPre + text + var.mSetStringPost;
      return true;
    }
    default:
      content.clear();
      return false;
  }
}

// Makes the reply into a text for the expressions, then converts what they captured by the
// variable's type. Changes out only on success, so the caller keeps its old value after a failure.
bool cDeviceControlTCPImpl::ParseResult(UWORD index, const QByteArray& reply, sDeviceControlVar& out) {
  if (size_t(index) >= mVars.size()) return false;
  const sDeviceControlTCPVar& var = mVars[index];
  QString text;
  if (var.mMatchModeHex) {
    QStringList pairs;
    // In hex mode the expressions see the whole reply, NULs included, as uppercase pairs: bytes 02
    // 4F become "02,4F".
    for (char c : reply) pairs << QString("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0')).toUpper();
    text = pairs.join(',');
  } else {
    text = QString::fromUtf8(UpToNul(reply));
  }

  bool ok = false;
  sDeviceControlVar value;
  value.mType = var.mValue.mType;
  switch (var.mValue.mType) {
    case DEVICE_CONTROL_VAR_BOOL:
      // The true pattern wins when both match; when neither does, the parse fails.
      if (var.mMatchTrue.match(text).hasMatch()) {
        value.mBoolValue = true;
        ok = true;
      } else if (var.mMatchFalse.match(text).hasMatch()) {
        value.mBoolValue = false;
        ok = true;
      }
      break;
    case DEVICE_CONTROL_VAR_STRING: {
      QString found = text;
      ok = true;
      if (var.mMatchString.isValid()) {
        const QRegularExpressionMatch match = var.mMatchString.match(text);
        ok = match.hasMatch();
        if (ok) found = Captured(match);
      }
      // fromHex skips the commas, so a captured "4F,4B" becomes "OK".
      if (ok && var.mMatchModeHex) found = QString::fromUtf8(UpToNul(QByteArray::fromHex(found.toLatin1())));
      value.mStringValue = found;
      break;
    }
    case DEVICE_CONTROL_VAR_NUM: {
      // Without a valid expression the raw reply is decoded from its first byte, which suits
      // binary numbers.
      QByteArray bytes = reply;
      ok = true;
      if (var.mMatchNum.isValid()) {
        const QRegularExpressionMatch match = var.mMatchNum.match(text);
        ok = match.hasMatch();
        if (ok) {
          const QString captured = Captured(match);
          bytes = var.mMatchModeHex ? QByteArray::fromHex(captured.toLatin1()) : captured.toUtf8();
        }
      }
      // Leaves the outer switch with ok still false, so the failure is logged below.
      if (!ok) break;
      const bool big = var.mNumBigEndian;
      double number = 0;
      switch (var.mNumType) {
        case TCP_NUM_TEXT: {
          bool converted = false;
          number = QString::fromUtf8(UpToNul(bytes)).toDouble(&converted);
          // Text that is not a number counts as 0 and does not fail the parse.
          if (!converted) number = 0;
          break;
        }
        case TCP_NUM_FLOAT32:
          number = double(ReadFloatFromByteArray(bytes, big));
          break;
        case TCP_NUM_INT8:
          number = ReadIntFromByteArray(bytes, 1, big);
          break;
        case TCP_NUM_INT16:
          number = ReadIntFromByteArray(bytes, 2, big);
          break;
        case TCP_NUM_INT32:
          number = ReadIntFromByteArray(bytes, 4, big);
          break;
        case TCP_NUM_UINT8:
          number = ReadUIntFromByteArray(bytes, 1, big);
          break;
        case TCP_NUM_UINT16:
          number = ReadUIntFromByteArray(bytes, 2, big);
          break;
        default:
          number = ReadUIntFromByteArray(bytes, 4, big);
          break;
      }
      // A float holds whole numbers exactly only up to 16777216, so larger 32-bit readings can be
      // rounded.
      value.mNumValue = float(number);
      break;
    }
    default:
      break;
  }
  if (!ok) {
    mControl->Log(QString("Parsing result failed... %1 (%2) in \n%3")
                      .arg(index)
                      .arg(var.mValue.mName)
                      .arg(QString::fromUtf8(UpToNul(reply))));
    return false;
  }
  // Copies type and value fields only, so the name in out survives.
  out.mType = value.mType;
  out.mBoolValue = value.mBoolValue;
  out.mNumValue = value.mNumValue;
  out.mStringValue = value.mStringValue;
  return true;
}

// --- Run time

void cDeviceControlTCPImpl::Activate() {
  // The poll timers fire from the event loop, so the manager exists before the first PollTimeout.
  // Activate expects that no manager is left over, since it overwrites the pointer.
  StartPolling();
  // The trip through Milliseconds limits the session timeout to whole milliseconds from 0 to
  // INT_MAX.
  mTCPAccessManager = new cTCPAccessManager(this, mControl, mAddress, mPort, mKeepConnected,
                                            Milliseconds(mSessionTimeout) / 1000.0, mHandshake);
}

// Takes the pointer by reference and clears it, which marks the variable as free for its next
// request. Disconnecting first keeps a late finished signal from being taken for that next
// request. Deletion is deferred because this can run inside the reply's own signal.
void cDeviceControlTCPImpl::Release(cTCPReply*& reply) {
  if (reply == nullptr) return;
  QObject::disconnect(reply, nullptr, this, nullptr);
  reply->deleteLater();
  reply = nullptr;
}

// Also called by the destructor and possibly after an earlier Deactivate, so it has to cope with
// replies and a manager that are already gone.
void cDeviceControlTCPImpl::Deactivate() {
  if (mSanityTimer != nullptr) mSanityTimer->stop();
  for (auto& var : mVars) {
    var.mPollTimer->stop();
    var.mTimeoutTimer->stop();
    Release(var.mSetReply);
    Release(var.mPollReply);
  }
  if (mTCPAccessManager != nullptr) {
    mTCPAccessManager->deleteLater();
    mTCPAccessManager = nullptr;
  }
}

void cDeviceControlTCPImpl::PollTimeout(UWORD index) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size() || mTCPAccessManager == nullptr) return;
  sDeviceControlTCPVar& var = mVars[index];
  // Does not queue or restart the timer: the end of the pending request arranges the next poll.
  if (var.mSetReply != nullptr || var.mPollReply != nullptr) return;
  var.mPollReply = mTCPAccessManager->SendRequest(var.mGet, index);
  // A finished signal emitted inside SendRequest would go unheard, as the connection is made
  // afterwards; the timeout timer would then end the request.
  connect(var.mPollReply, &cTCPReply::finished, this, [this, index]() { RequestFinished(index); });
  StartTimer(var.mTimeoutTimer, var.mTimeoutSeconds);
  mControl->Log(QString("Submitting request to poll %1 - using '%2'")
                    .arg(var.mValue.mName)
                    .arg(MakeSafePrintable(var.mGet)));
}

// Sends a set request and returns true only when it went to the manager. A type that differs from
// the configured one is refused, since the content is built by the configured type.
bool cDeviceControlTCPImpl::SetVar(UWORD index, const sDeviceControlVar& value) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size() || mTCPAccessManager == nullptr) return false;
  sDeviceControlTCPVar& var = mVars[index];
  if (var.mValue.mType == DEVICE_CONTROL_VAR_UNDEFINED || var.mReadOnly) return false;
  const QString& name = var.mValue.mName;
  if (value.mType != var.mValue.mType) {
    mControl->Log(QString("Request to set %1 with incompatible type").arg(name));
    return false;
  }
  if (var.mSetReply != nullptr || var.mPollReply != nullptr) {
    var.mSetQueued = true;
    // Holds one value, the latest. If 20 and then 30 arrive while a set of 10 is pending, 30
    // follows 10 and 20 is never sent.
    var.mQueuedValue = value;
    mControl->Log(QString("Request to set %1 - set request already pending, so queued").arg(name));
    return false;
  }
  // Keeps the sent value, which RequestFinished reports once the device accepts it. The configured
  // name and type stay untouched.
  var.mValue.mBoolValue = value.mBoolValue;
  var.mValue.mNumValue = value.mNumValue;
  var.mValue.mStringValue = value.mStringValue;
  mControl->Log(QString("Creating request to set %1").arg(name));
  QByteArray content;
  GetContentForSettingVar(content, var, var.mValue);
  var.mSetReply = mTCPAccessManager->SendRequest(content, index);
  connect(var.mSetReply, &cTCPReply::finished, this, [this, index]() { RequestFinished(index); });
  StartTimer(var.mTimeoutTimer, var.mTimeoutSeconds);
  // The next poll counts from the end of the set; RequestFinished or RequestTimeout starts the
  // timer again.
  var.mPollTimer->stop();
  mControl->Log(QString("Submitting request to set %1 - argument '%2'").arg(name).arg(MakeSafePrintable(content)));
  return true;
}

// Ends a poll or a set. Both share this handler and can tell themselves apart by the pointers,
// because PollTimeout and SetVar send nothing while either is set.
void cDeviceControlTCPImpl::RequestFinished(UWORD index) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size()) return;
  sDeviceControlTCPVar& var = mVars[index];
  const QString& name = var.mValue.mName;
  if (var.mPollReply != nullptr) {
    cTCPReply* reply = var.mPollReply;
    // Works on a copy, so a poll reports its reading without changing mValue.
    sDeviceControlVar reading = var.mValue;
    if (reply->Status() != cTCPReply::TCP_REPLY_OK) {
      // QString::arg fills the lowest marker left, so the index, given third, lands in %3 at the
      // front of the text.
      mControl->Log(QString("Poll request for %3 (%1) had network error type %2: %4")
                        .arg(name)
                        .arg(int(reply->Status()))
                        .arg(index)
                        .arg(reply->ErrorString()));
      if (reply->Status() == cTCPReply::TCP_REPLY_SOCKET_ERROR && mTCPAccessManager != nullptr)
        mControl->Log(QString("Poll request SOCKET ERROR was %1 (%2)")
                          .arg(int(mTCPAccessManager->LastSocketError()))
                          .arg(mTCPAccessManager->LastSocketErrorText()));
      // Two nulls tell the slot that the read failed.
      Report(index, nullptr, nullptr);
    } else if (!ParseResult(index, reply->Reply(), reading)) {
      mControl->Log(QString("Poll request for %2 (%1) FAILED during parse, reply was:'%3'")
                        .arg(name)
                        .arg(index)
                        .arg(QString::fromUtf8(UpToNul(reply->Reply()))));
      Report(index, nullptr, nullptr);
    } else {
      mControl->Log(QString("Poll request for %3 (%1) success, state %2, reply was:'%4'")
                        .arg(name)
                        .arg(reading.mBoolValue ? "true" : "false")
                        .arg(index)
                        .arg(MakeSafePrintable(reply->Reply())));
      Report(index, &reading, &reading);
    }
    Release(var.mPollReply);
    var.mTimeoutTimer->stop();
    // Runs after success and failure alike, so one bad reply does not end polling.
    StartTimer(var.mPollTimer, var.mPollSeconds);
    return;
  }
  // Nothing is pending, so the event has no request to finish.
  if (var.mSetReply == nullptr) return;
  cTCPReply* reply = var.mSetReply;
  bool failed = false;
  if (reply->Status() != cTCPReply::TCP_REPLY_OK) {
    mControl->Log(QString("Set request for %1 (%2) had error type %3").arg(index).arg(name).arg(int(reply->Status())));
    failed = true;
  } else if (var.mMatchSetOK.isValid() &&
             !var.mMatchSetOK.match(QString::fromUtf8(UpToNul(reply->Reply()))).hasMatch()) {
    mControl->Log(QString("Set request for %1 (%2) failed, reply was '%3'")
                      .arg(index)
                      .arg(name)
                      .arg(MakeSafePrintable(reply->Reply())));
    failed = true;
  }
  if (failed) {
    Report(index, nullptr, nullptr);
    // A queued value is dropped along with the failed set. The poll timer is not started here;
    // SanityCheck finds the variable idle and starts it on its next pass.
    var.mSetQueued = false;
    Release(var.mSetReply);
    var.mTimeoutTimer->stop();
    return;
  }
  mControl->Log(QString("Set request for %1 (%2) success").arg(index).arg(name));
  if (!var.mSetQueued) {
    Report(index, &var.mValue, nullptr);
    // Waits a full period before the variable is read back; 0 means it is not polled.
    if (var.mPollSeconds != 0) StartTimer(var.mPollTimer, var.mPollSeconds);
    Release(var.mSetReply);
    var.mTimeoutTimer->stop();
    return;
  }
  Report(index, &var.mValue, &var.mValue);
  var.mSetQueued = false;
  // The reply must be released before SetVar, which would otherwise see a pending set and queue
  // the value again. The timeout timer is stopped first too, because SetVar starts it for the new
  // request.
  Release(var.mSetReply);
  var.mTimeoutTimer->stop();
  SetVar(index, var.mQueuedValue);
}

// Gives up on the pending request, reports a failure and schedules the next poll. The timeout
// timer is single-shot and has already run out, so it needs no stop.
void cDeviceControlTCPImpl::RequestTimeout(UWORD index) {
  if (!mIsDeviceEnabled || size_t(index) >= mVars.size()) return;
  sDeviceControlTCPVar& var = mVars[index];
  const QString& name = var.mValue.mName;
  if (var.mPollReply != nullptr) {
    var.mPollReply->Timeout();  // a request in progress fails through RequestFinished at once
    // Does nothing if RequestFinished has already released the reply during Timeout, since the
    // pointer is null then.
    Release(var.mPollReply);
    StartTimer(var.mPollTimer, var.mPollSeconds);
    mControl->Log(QString("Poll request timed out for %1").arg(name));
    Report(index, nullptr, nullptr);
    return;
  }
  if (var.mSetReply != nullptr) {
    // Cleared before Timeout, so a RequestFinished run from inside it finds no queued value to
    // send.
    var.mSetQueued = false;
    var.mSetReply->Timeout();
    Release(var.mSetReply);
    // A variable that can be set need not be polled, so its timer starts only with a positive
    // period.
    if (var.mPollSeconds > 0) {
      StartTimer(var.mPollTimer, var.mPollSeconds);
      mControl->Log(QString("Set Request timeout for %1").arg(name));
    }
    Report(index, nullptr, nullptr);
  }
}
