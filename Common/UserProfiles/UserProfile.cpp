/*
 * Creates user records and moves them between three forms: the fixed char fields in memory, a
 * parameter message and a text file. The message path works by byte offsets computed from the two
 * text lengths, and unpacking checks those lengths against the payload before it copies a field.
 * The file path works by line order alone, so operator<< and operator>> must agree line for line,
 * with the leading version deciding which lines exist. ProfileFileBytes and ReadProfileFileBytes
 * wrap these operators and set the encoding before the first character passes.
 */
#include "UserProfile.h"

#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <cstring>

#include "Conversions.h"
#include "Trace.h"
#include "VIDurMessage.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#else
#include <QTextCodec>
#endif

const char* const cUserProfile::ADMIN_USERNAME = "Admin";
const char* const cUserProfile::USER_PROFILE_BASE_NAME = "User %1";
const char* const cUserProfile::USER_PROFILE_EXTENSION = "prof";

namespace {
// Copies at most size - 1 Latin-1 characters of text into a NUL-terminated field.
void CopyText(char* field, size_t size, const QString& text) {
  // A 17-byte name field takes at most 16 bytes. Zeroing the whole field first supplies the
  // terminator and clears what a longer earlier text left behind.
  const QByteArray bytes = text.toLatin1().left(int(size - 1));
  std::memset(field, 0, size);
  std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

QString FieldText(const char* field, size_t size) {
  // The scan stops at size - 1, so a field without a NUL still yields at most 16 characters of a
  // 17-byte name.
  return QString::fromLatin1(field, int(strnlen(field, size - 1)));
}

// A text field as one file line: a line end inside would shift every later line.
QString FileLine(const char* field, size_t size) {
  QString line = FieldText(field, size);
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line;
}

// An empty line, a negative number, other text or a value beyond 64 bits fails to parse and gives
// 0.
qulonglong Number(const QString& line) {
  bool ok = false;
  const qulonglong value = line.trimmed().toULongLong(&ok);
  return ok ? value : 0;
}

// Parsed as signed, so "-1" counts as true just like "1"; a word such as "true" does not parse and
// gives false.
bool Flag(const QString& line) {
  bool ok = false;
  const qlonglong value = line.trimmed().toLongLong(&ok);
  return ok && value != 0;
}
}  // namespace

cUserProfile::cUserProfile()
    : password(ENCRYPTED_BLANK_PASSWORD), isActive(false), needsNewPassword(true), extraWord(0xFFFF) {
  std::memset(userName, 0, sizeof(userName));
  std::memset(comment, 0, sizeof(comment));
  std::fill(permissions, permissions + NUMBER_OF_PERMISSIONS, false);
}

bool cUserProfile::operator==(const cUserProfile& other) const {
  return std::strncmp(userName, other.userName, MAX_USER_NAME_LENGTH) == 0 && password == other.password &&
         isActive == other.isActive && needsNewPassword == other.needsNewPassword && extraWord == other.extraWord &&
         std::equal(permissions, permissions + NUMBER_OF_PERMISSIONS, other.permissions);
}

void cUserProfile::SetPermission(bool granted, ePermission permission) {
  // The cast turns a negative value into a very large one, so this one comparison refuses both
  // ends of the range before the array is indexed.
  if (unsigned(permission) >= unsigned(NUMBER_OF_PERMISSIONS)) {
    ERR_TRACE("Unknown permission %d", int(permission));
    return;
  }
  permissions[permission] = granted;
}

bool cUserProfile::HasPermission(ePermission permission) const {
  if (unsigned(permission) >= unsigned(NUMBER_OF_PERMISSIONS)) {
    ERR_TRACE("Unknown permission %d", int(permission));
    return false;
  }
  return permissions[permission];
}

void cUserProfile::CopyPermissions(const cUserProfile& other) {
  std::copy(other.permissions, other.permissions + NUMBER_OF_PERMISSIONS, permissions);
}

QString cUserProfile::GetUserName() const { return FieldText(userName, sizeof(userName)); }
void cUserProfile::SetUserName(const QString& name) { CopyText(userName, sizeof(userName), name); }
QString cUserProfile::GetComment() const { return FieldText(comment, sizeof(comment)); }
void cUserProfile::SetComment(const QString& text) { CopyText(comment, sizeof(comment), text); }

cUserProfile cUserProfile::CreateAdminProfile() {
  cUserProfile profile;
  profile.SetUserName(QLatin1String(ADMIN_USERNAME));
  profile.isActive = true;
  profile.needsNewPassword = false;
  std::fill(profile.permissions, profile.permissions + NUMBER_OF_PERMISSIONS, true);
  return profile;
}

cUserProfile cUserProfile::CreateDefaultProfile(UWORD index) {
  cUserProfile profile;
  profile.SetUserName(QString::fromLatin1(USER_PROFILE_BASE_NAME).arg(unsigned(index) + 1));
  return profile;
}

// --- Message

void cUserProfile::PackVIDurMessage(cUserProfile profile, cVIDurMessage& message) {
  const VX_NET_DATA_SCALE n = VX_NET_DATA_SCALE(strnlen(profile.userName, MAX_USER_NAME_LENGTH));
  const VX_NET_DATA_SCALE c = VX_NET_DATA_SCALE(strnlen(profile.comment, MAX_COMMENT_LENGTH));
  // Every offset after the name moves with n, and those after the comment with n + c. For "Admin"
  // and no comment, n = 5 and c = 0: length 33, password at 7 to 10, flags at 11 and 12, the
  // comment's NUL at 13, the word at 14 and 15, permissions at 16 to 32.
  message.SetLength(n + c + MESSAGE_FIXED_LENGTH);
  UBYTE* bytes = message.GetDataBuffer();
  bytes[0] = VERSION;
  std::memcpy(bytes + 1, profile.userName, n);
  bytes[n + 1] = 0;
  message.SetDataBufferULONG(profile.password, n + 2);
  bytes[n + 6] = BoolToUBYTE(profile.isActive);
  bytes[n + 7] = BoolToUBYTE(profile.needsNewPassword);
  std::memcpy(bytes + n + 8, profile.comment, c);
  bytes[n + c + 8] = 0;
  message.SetDataBufferUWORD(profile.extraWord, n + c + 9);
  for (int i = 0; i < NUMBER_OF_PERMISSIONS; ++i) bytes[n + c + 11 + i] = BoolToUBYTE(profile.permissions[i]);
}

cUserProfile cUserProfile::UnpackVIDurMessage(const cVIDurMessage& message, bool* valid) {
  cUserProfile profile;
  if (valid) *valid = false;
  const VX_NET_DATA_SCALE length = message.GetLength();
  const UBYTE* bytes = message.GetDataBuffer();
  if (length < 1) {
    ERR_TRACE("User profile message of no bytes");
    return profile;
  }
  const UBYTE version = bytes[0];
  if (version < 1 || version > VERSION) {
    ERR_TRACE("Version mismatch %d", int(version));
    return profile;
  }
  // Each text must end inside the payload and leave room for the fields after it.
  const char* text = reinterpret_cast<const char*>(bytes);
  const VX_NET_DATA_SCALE n = VX_NET_DATA_SCALE(strnlen(text + 1, length - 1));
  const VX_NET_DATA_SCALE commentOffset = n + 8;
  // Must precede the next scan, whose limit is length - commentOffset and would otherwise be zero
  // or wrap around.
  if (commentOffset >= length) {
    ERR_TRACE("User profile message of %u bytes is shorter than its name", unsigned(length));
    return profile;
  }
  const VX_NET_DATA_SCALE c = VX_NET_DATA_SCALE(strnlen(text + commentOffset, length - commentOffset));
  // A comment without a NUL is refused here too: c then equals length - commentOffset, so the sum
  // comes to length + 20.
  if (length < n + c + MESSAGE_FIXED_LENGTH) {
    ERR_TRACE("User profile message of %u bytes is shorter than its texts", unsigned(length));
    return profile;
  }
  // The copy is cut to the field, but the offsets below keep the uncut n and c because they
  // describe the sender's layout. The constructor zeroed both fields, so a text of full length
  // stays terminated.
  std::memcpy(profile.userName, text + 1, std::min<VX_NET_DATA_SCALE>(n, MAX_USER_NAME_LENGTH));
  profile.password = message.GetDataBufferULONG(n + 2);
  profile.isActive = UBYTEToBool(bytes[n + 6]);
  profile.needsNewPassword = UBYTEToBool(bytes[n + 7]);
  std::memcpy(profile.comment, text + commentOffset, std::min<VX_NET_DATA_SCALE>(c, MAX_COMMENT_LENGTH));
  profile.extraWord = message.GetDataBufferUWORD(n + c + 9);
  for (int i = 0; i < NUMBER_OF_PERMISSIONS; ++i) profile.permissions[i] = UBYTEToBool(bytes[n + c + 11 + i]);
  if (valid) *valid = true;
  return profile;
}

// --- File

void UseProfileFileEncoding(QTextStream& stream) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 streams default to UTF-8, which would write a character such as é as two bytes instead of
  // one.
  stream.setEncoding(QStringConverter::Latin1);
#else
  stream.setCodec("ISO-8859-1");
#endif
}

QTextStream& operator<<(QTextStream& stream, const cUserProfile& profile) {
  // The cast makes the version a decimal number; an unsigned char would be written as a character.
  stream << unsigned(cUserProfile::VERSION) << '\n'
         << FileLine(profile.userName, sizeof(profile.userName)) << '\n'
         << profile.password << '\n'
         << int(profile.isActive) << '\n'
         << int(profile.needsNewPassword) << '\n'
         << FileLine(profile.comment, sizeof(profile.comment)) << '\n'
         << profile.extraWord << '\n';
  // The order of ePermission is the order of these lines and of the message's last bytes, so
  // inserting or moving an enumerator changes the meaning of stored data.
  for (bool granted : profile.permissions) stream << int(granted) << '\n';
  return stream;
}

QTextStream& operator>>(QTextStream& stream, cUserProfile& profile) {
  // A missing line reads as an empty one.
  const int version = int(Number(stream.readLine()) % 256);
  // An empty stream reads as version 0 and is refused here, before any field of profile has
  // changed.
  if (version < 1 || version > cUserProfile::VERSION) {
    ERR_TRACE("Bad version number %d. User profile file is corrupt", version);
    return stream;
  }
  profile.SetUserName(stream.readLine());
  profile.password = ULONG(Number(stream.readLine()));
  profile.isActive = Flag(stream.readLine());
  // Files of versions 1 and 2 have the comment straight after isActive; reading a flag there would
  // shift all later lines.
  if (version >= 3) profile.needsNewPassword = Flag(stream.readLine());
  profile.SetComment(stream.readLine());
  profile.extraWord = UWORD(Number(stream.readLine()));
  // A version 1 file ends with extraWord, so permissions keep the values profile had before the
  // call.
  if (version >= 2)
    for (bool& granted : profile.permissions) granted = Flag(stream.readLine());
  // Derived last because it needs the isActive and password just read: an inactive user with the
  // blank password must choose a new one, an active user need not.
  if (version < 3) profile.needsNewPassword = !profile.isActive && profile.password == ENCRYPTED_BLANK_PASSWORD;
  return stream;
}

QByteArray ProfileFileBytes(const cUserProfile& profile) {
  QByteArray bytes;
  QTextStream stream(&bytes, QIODevice::WriteOnly);
  UseProfileFileEncoding(stream);
  stream << profile;
  // The stream buffers its output, so bytes may be incomplete until it is flushed.
  stream.flush();
  return bytes;
}

void ReadProfileFileBytes(QByteArray bytes, cUserProfile& profile) {
  QTextStream stream(&bytes, QIODevice::ReadOnly);
  UseProfileFileEncoding(stream);
  stream >> profile;
}

bool ParseScrambledPasswordLine(const std::string& text, ULONG& value) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // Ten digits hold the largest 32-bit value, 4294967295, and keep the sum below far from
  // overflowing 64 bits.
  if (line.empty() || line.size() > 10) return false;
  unsigned long long parsed = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + unsigned(c - '0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 is refused, and value is not written.
  if (parsed > 0xFFFFFFFFull) return false;
  value = ULONG(parsed);
  return true;
}
