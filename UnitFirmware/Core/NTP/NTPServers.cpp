#include "NTPServers.h"

#include <QFile>
#include <cstring>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cNTPServers::SERVER_TAG = "server ";

namespace {
const char* const OBJECT_NAME = "NTP Servers";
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
    servers.append(QString::fromLatin1(line.mid(tagLength)));
  }
  return servers;
}

void cNTPServers::WriteServersToFile(const QList<QString>& servers) {
  // Always the three slot lines, so that the file reads back whole.
  QByteArray content;
  for (int i = 0; i < NUMBER_OF_SERVERS; ++i) {
    const QString name = servers.value(i);
    if (!name.isEmpty()) content += SERVER_TAG + name.toLatin1();
    content += '\n';
  }
  WriteFile(content);
}

bool cNTPServers::SetNewServers(const cVIDurMessage& message) {
  QList<QString> servers;
  VX_NET_DATA_SCALE offset = 0;
  for (int i = 0; i < NUMBER_OF_SERVERS; ++i) {
    if (!message.HasTerminatedString(offset)) {
      ERR_TRACE("NTP server list too short: %u bytes", unsigned(message.GetLength()));
      return false;
    }
    const QByteArray name(message.GetDataBufferString(offset));
    if (!IsValidServerName(name)) {
      ERR_TRACE("NTP server name rejected: '%s'", name.left(64).toPercentEncoding().constData());
      return false;
    }
    servers.append(QString::fromLatin1(name));
    offset += VX_NET_DATA_SCALE(name.size()) + 1;
  }
  WriteServersToFile(servers);
  return true;
}

void cNTPServers::FillStatus(cVIDurMessage& message) const {
  message.SetLength(STATUS_LENGTH);
  memset(message.GetDataBuffer(), 0, STATUS_LENGTH);
  int offset = 0;
  for (const QString& server : ReadServersFromFile()) {
    const QByteArray name = server.toLatin1();
    if (offset + name.size() + 1 > STATUS_LENGTH) break;
    memcpy(message.GetDataBuffer() + offset, name.constData(), size_t(name.size()));
    offset += name.size() + 1;
  }
}

void cNTPServers::SetStoredStatus(const cVIDurMessage& message, bool) {
  if (!SetNewServers(message)) return;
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
  return SetNewServers(message) ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cNTPServers::GetParameter(const sParameter&, cVIDurMessage& value) const {
  FillStatus(value);
  return true;
}
