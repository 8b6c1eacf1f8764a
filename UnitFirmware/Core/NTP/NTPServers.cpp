/*
 * Keeps three server names in a text file and exchanges them as a parameter and as a stored
 * status. No copy is held in memory: each request reads the file and each accepted change rewrites
 * it whole. Lists coming in by either way pass through SetNewServers, which checks all names
 * before it writes, so one bad name leaves the file as it was. Lists going out are built by
 * FillStatus. Both directions share Layout, which keeps the read and written formats alike.
 */
#include "NTPServers.h"

#include <QFile>
#include <cstring>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cNTPServers::SERVER_TAG = "server ";

namespace {
const char* const OBJECT_NAME = sNtpServersRows::OBJECT_NAME;
// The list is checked by SetNewServers.
const sParameterRow SERVER_PARAMETERS[] = {
    ParameterRow(cNTPServers::P_SERVERS, 0, PARAMETER_BYTES, PARAMETER_SETTABLE),
};
const cParameterTable SERVER_TABLE(SERVER_PARAMETERS);

// Three unused slots.
const char* const EMPTY_FILE = "\n\n\n";

void WriteFile(const QByteArray& content) {
  const QString path = cFileLocations::NTPConfFilePath();
  if (!cAtomicFile::Write(path, content)) ERR_TRACE("Could not open file %s", path.toLocal8Bit().constData());
}

}  // namespace

cNTPServers::cNTPServers() : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, SERVER_TABLE) {
  if (QFile::exists(cFileLocations::NTPConfFilePath())) {
    ReadServersFromFile();  // a damaged file is replaced at once
    return;
  }
  WriteFile(EMPTY_FILE);
}

// Spaces and line ends are outside the allowed set, so a name cannot spill into another line of
// the file. An empty name passes and marks an unused slot.
bool cNTPServers::IsValidServerName(const QByteArray& name) {
  if (name.size() > MAX_SERVER_NAME_LENGTH) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == ':' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

QList<QString> cNTPServers::ReadServersFromFile() const {
  QList<QString> servers;
  const QString path = cFileLocations::NTPConfFilePath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("Could not open file %s", path.toLocal8Bit().constData());
    return servers;
  }
  const QByteArray content = file.read(NUMBER_OF_SERVERS * 4096);
  // Three line ends split into four pieces, the last one usually empty. A file with only two line
  // ends gives three pieces and so counts as cut short.
  const QList<QByteArray> lines = content.split('\n');
  // The file always holds its three slot lines; fewer line ends mean it was cut short.
  if (lines.size() <= NUMBER_OF_SERVERS) {
    ERR_TRACE("NTP configuration file %s is empty or damaged, its server slots are cleared",
              path.toLocal8Bit().constData());
    WriteFile(EMPTY_FILE);
    return QList<QString>{QString(), QString(), QString()};
  }
  const int tagLength = int(strlen(SERVER_TAG));
  for (int i = 0; i < NUMBER_OF_SERVERS; ++i) {
    QByteArray line = lines[i];
    while (line.endsWith('\r')) line.chop(1);
    // Removes the tag by its length of 7: "server ntp1" gives "ntp1", and an empty line gives an
    // empty name.
    servers.append(QString::fromLatin1(line.mid(tagLength)));
  }
  return servers;
}

void cNTPServers::WriteServersToFile(const QList<QString>& servers) {
  // Always the three slot lines, so that the file reads back whole.
  QByteArray content;
  for (int i = 0; i < NUMBER_OF_SERVERS; ++i) {
    // Past the end of a shorter list value() gives an empty string, so the missing slots become
    // bare line ends.
    const QString name = servers.value(i);
    if (!name.isEmpty()) content += SERVER_TAG + name.toLatin1();
    content += '\n';
  }
  WriteFile(content);
}

// The list: three NUL-terminated names, written padded to STATUS_LENGTH; a list sent may
// end after its last name.
struct cNTPServers::sStatus {
  std::string mNames[NUMBER_OF_SERVERS];
  // Names written: the file's names up to the first that does not fit (all three read).
  int mCount = NUMBER_OF_SERVERS;
};

void cNTPServers::Layout(cStatusCodec& codec, sStatus& status) {
  for (int i = 0; i < status.mCount; ++i) codec.Text(status.mNames[i]);
  // Names of 10, 0 and 0 characters take 11 + 1 + 1 = 13 bytes, which leaves 755 of the 768 to
  // pad.
  if (codec.IsWriting()) codec.Pad(STATUS_LENGTH - codec.Position());
}

bool cNTPServers::SetNewServers(const cVIDurMessage& message) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return false;
  QList<QString> servers;
  for (const std::string& text : status.mNames) {
    const QByteArray name = QByteArray::fromStdString(text);
    if (!IsValidServerName(name)) {
      // Percent encoding keeps control characters out of the trace, and only the first 64 bytes
      // are shown.
      ERR_TRACE("NTP server name rejected: '%s'", name.left(64).toPercentEncoding().constData());
      return false;
    }
    servers.append(QString::fromLatin1(name));
  }
  WriteServersToFile(servers);
  return true;
}

void cNTPServers::FillStatus(cVIDurMessage& message) const {
  sStatus status;
  // Counts up from zero, so a file that cannot be opened yields a list of padding alone.
  status.mCount = 0;
  int length = 0;
  for (const QString& server : ReadServersFromFile()) {
    const QByteArray name = server.toLatin1();
    // Three names of the accepted maximum need 3 * 254 = 762 bytes and fit; the limit matters only
    // for longer names found in the file.
    if (length + name.size() + 1 > STATUS_LENGTH || status.mCount == NUMBER_OF_SERVERS) break;
    status.mNames[status.mCount++] = name.toStdString();
    length += name.size() + 1;
  }
  cStatusCodec::Write(message, Layout, status, STATUS_LENGTH);
}

void cNTPServers::SetStoredStatus(const cVIDurMessage& message, bool) {
  if (!SetNewServers(message)) return;
  // The request stays untouched; the copy carries the parameter's method, so other objects receive
  // the list as a change of P_SERVERS.
  cVIDurMessage forward(message);
  forward.mMethod = P_SERVERS;
  InformOtherObjects(forward);
}

void cNTPServers::GetStoredStatus(const cVIDurMessage& request) {
  cVIDurMessage reply;
  FillStatus(reply);
  ReplyMessage(request, reply, M_REPLY_OK);
}

cParameterObject::eSetResult cNTPServers::SetParameter(const sParameter&, const sParameterValue&,
                                                       cVIDurMessage& message, eParameterOrigin) {
  // Only a list that was written is passed on to others; a rejected one ends here.
  return SetNewServers(message) ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cNTPServers::GetParameter(const sParameter&, cVIDurMessage& value) const {
  FillStatus(value);
  return true;
}
