// Fake peers for scripted runs on 127.0.0.1.
//
//   fake-peer http --script FILE [--tls CERT,KEY]
//   fake-peer tcp --script FILE
//   fake-peer smtp --script FILE [--tls CERT,KEY [--starttls]]
//
// http: the script is a JSON array of answers: {"verb", "path", "status", "body",
// "delayMs", "headers": {"Name": "value"}}; a request no answer names gets 404.
// tcp: the script is an object {"greeting", "pjlink" ("open", "level1", "level2", "erra"),
// "password", "entries": [{"request" | "requestHex" | "pattern", "answer" | "answerHex",
// "close", "silent", "delayMs"}]}; texts are Latin-1, hex as byte lists ("0D 0A").
// smtp: the script is an object of steps ("GREETING", "EHLO", "STARTTLS", "AUTH", "MAIL",
// "RCPT", "DATA", "END", "QUIT"), each {"line"} or {"silent": true} or {"close": true};
// with --tls it speaks TLS from the first byte, with --starttls too after STARTTLS.
// Prints "LISTEN <port>", then one JSON line per request (smtp: per message) received.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

#include "Support/FakeHttpDevice.h"
#include "Support/FakeSmtpServer.h"
#include "Support/FakeTcpDevice.h"

namespace {

// One of three scripted servers runs until the process ends, chosen by the first argument in main.
// Each Run function follows the same path: read the options and files, create the device, load the
// script into it, register a callback that prints what arrives, announce the port and enter the
// event loop. The Load functions turn JSON into the device's own records and stop at the first
// unusable entry with a reason. Failures before the event loop go through Fail, which writes to
// stderr and gives exit code 2, so stdout holds only the port line and the JSON lines.
int Fail(const QString& text) {
  std::fprintf(stderr, "fake-peer: %s\n", text.toLocal8Bit().constData());
  return 2;
}

// The output is left alone when the file cannot be opened. An empty file counts as read; an empty
// script is then refused by the JSON parser.
bool ReadFile(const QString& path, QByteArray& content) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  content = file.readAll();
  return true;
}

// The script's answers into the device; false with the reason when the file is not usable.
bool LoadHttpScript(const QByteArray& content, cFakeHttpDevice& device, QString& error) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
    error = "script must be a JSON array of answers";
    return false;
  }
  for (const QJsonValue& value : document.array()) {
    const QJsonObject entry = value.toObject();
    // An array element that is not an object turns into an empty object, so it is refused here
    // too.
    if (!entry.value("verb").isString() || !entry.value("path").isString()) {
      error = "every answer needs a \"verb\" and a \"path\"";
      return false;
    }
    sFakeHttpAnswer answer;
    // A missing status, or one that is not a whole number, becomes 200.
    answer.mStatus = entry.value("status").toInt(200);
    answer.mBody = entry.value("body").toString().toUtf8();
    answer.mDelayMs = entry.value("delayMs").toInt(0);
    const QJsonObject headers = entry.value("headers").toObject();
    // Each header becomes one finished line: {"X-A": "1"} adds "X-A: 1" and a line end. A value
    // that is not a string becomes an empty text, so numbers must be quoted in the script.
    for (auto it = headers.begin(); it != headers.end(); ++it)
      answer.mExtraHeaders += it.key().toUtf8() + ": " + it.value().toString().toUtf8() + "\r\n";
    // Answers go into the device one at a time, so those before a bad entry are already loaded
    // when this function fails. RunHttp then exits without serving them.
    device.Script(entry.value("verb").toString().toUtf8(), entry.value("path").toString().toUtf8(), answer);
  }
  return true;
}

// The compact form keeps a request on a single output line, because JSON escapes any line breaks
// in the body.
QByteArray TranscriptLine(const sFakeHttpRequest& request) {
  QJsonObject headers;
  for (auto it = request.mHeaders.begin(); it != request.mHeaders.end(); ++it)
    headers.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
  const QJsonObject line{{"verb", QString::fromUtf8(request.mVerb)},
                         {"path", QString::fromUtf8(request.mPath)},
                         {"headers", headers},
                         {"body", QString::fromUtf8(request.mBody)},
                         {"connection", request.mConnection}};
  return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

int RunHttp(const QStringList& args) {
  QString scriptPath;
  QString tls;
  for (int i = 0; i < args.size(); ++i) {
    // An option given last, without its value, fails the size test and is reported as an unknown
    // argument. The ++i steps over the value so that it is not read as an option.
    if (args[i] == "--script" && i + 1 < args.size())
      scriptPath = args[++i];
    else if (args[i] == "--tls" && i + 1 < args.size())
      tls = args[++i];
    else
      return Fail("unknown argument " + args[i]);
  }
  if (scriptPath.isEmpty()) return Fail("--script FILE is required");
  QByteArray script;
  if (!ReadFile(scriptPath, script)) return Fail("cannot read " + scriptPath);
  QByteArray certificate;
  QByteArray key;
  if (!tls.isEmpty()) {
    const QStringList files = tls.split(',');
    // The count is tested first, so files[1] is only read when it exists. The split is at every
    // comma, so neither path may contain one.
    if (files.size() != 2 || !ReadFile(files[0], certificate) || !ReadFile(files[1], key))
      return Fail("--tls needs readable CERT,KEY files");
  }

  // Without --tls both arrays stay empty. The device is already listening when its constructor
  // returns, and a port of 0 means that it failed.
  cFakeHttpDevice device(certificate, key);
  if (device.Port() == 0) return Fail("cannot listen on 127.0.0.1");
  QString error;
  if (!LoadHttpScript(script, device, error)) return Fail(error);
  device.OnRequest([](const sFakeHttpRequest& request) {
    std::printf("%s\n", TranscriptLine(request).constData());
    // Output to a pipe is buffered in blocks, so without the flush a waiting script would not see
    // the line until much later.
    std::fflush(stdout);
  });
  // The port is announced only after the script and the callback are in place, so a client that
  // waits for this line meets a device that is ready.
  std::printf("LISTEN %u\n", unsigned(device.Port()));
  std::fflush(stdout);
  // The device is a local variable; it lives on because exec does not return until the event loop
  // ends.
  return QCoreApplication::exec();
}

// The hex key wins whenever it is present, even with an empty value. Spaces are skipped in
// decoding, so "0D 0A" gives two bytes. With neither key the result is empty, which LoadTcpScript
// uses to detect a missing request.
QByteArray Latin1OrHex(const QJsonObject& entry, const char* textKey, const char* hexKey) {
  if (entry.contains(hexKey)) return QByteArray::fromHex(entry.value(hexKey).toString().toLatin1());
  return entry.value(textKey).toString().toLatin1();
}

bool LoadTcpScript(const QByteArray& content, cFakeTcpDevice& device, QString& error) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    error = "script must be a JSON object";
    return false;
  }
  const QJsonObject script = document.object();
  device.SetGreeting(script.value("greeting").toString().toLatin1());
  const QString pjlink = script.value("pjlink").toString();
  // A missing mode and an unknown one both end as NONE; the test below tells them apart by whether
  // any text was given.
  const ePJLinkMode mode = pjlink == "open"     ? ePJLinkMode::OPEN
                           : pjlink == "level1" ? ePJLinkMode::LEVEL1
                           : pjlink == "level2" ? ePJLinkMode::LEVEL2
                           : pjlink == "erra"   ? ePJLinkMode::ERRA
                                                : ePJLinkMode::NONE;
  if (!pjlink.isEmpty() && mode == ePJLinkMode::NONE) {
    error = "unknown \"pjlink\" mode " + pjlink;
    return false;
  }
  device.SetPJLink(mode, script.value("password").toString());
  for (const QJsonValue& value : script.value("entries").toArray()) {
    const QJsonObject entry = value.toObject();
    sFakeTcpEntry row;
    row.mExact = Latin1OrHex(entry, "request", "requestHex");
    row.mPattern = entry.value("pattern").toString();
    // An empty "request" counts as missing. An entry may have both an exact request and a pattern,
    // and both are then passed to the device.
    if (row.mExact.isEmpty() && row.mPattern.isEmpty()) {
      error = "every entry needs a \"request\", \"requestHex\" or \"pattern\"";
      return false;
    }
    row.mAnswer = Latin1OrHex(entry, "answer", "answerHex");
    // Missing flags read as false and a missing delay as 0, so a plain entry just answers at once.
    row.mClose = entry.value("close").toBool();
    row.mSilent = entry.value("silent").toBool();
    row.mDelayMs = entry.value("delayMs").toInt();
    device.Add(row);
  }
  return true;
}

int RunTcp(const QStringList& args) {
  // The script is the only option here, so exactly two arguments are accepted.
  if (args.size() != 2 || args[0] != "--script") return Fail("tcp needs --script FILE");
  QByteArray script;
  if (!ReadFile(args[1], script)) return Fail("cannot read " + args[1]);
  cFakeTcpDevice device;
  if (device.Port() == 0) return Fail("cannot listen on 127.0.0.1");
  QString error;
  if (!LoadTcpScript(script, device, error)) return Fail(error);
  device.OnRequest([](const sFakeTcpRequest& request) {
    // The same bytes are given twice: as hex for exact comparison and as Latin-1 for reading,
    // where each byte becomes one character.
    const QJsonObject line{{"hex", QString::fromLatin1(request.mBytes.toHex())},
                           {"text", QString::fromLatin1(request.mBytes)},
                           {"connection", request.mConnection},
                           {"prefixOK", request.mPrefixOK}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
  });
  std::printf("LISTEN %u\n", unsigned(device.Port()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

bool LoadSmtpScript(const QByteArray& content, cFakeSmtpServer& server, QString& error) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    error = "script must be a JSON object of steps";
    return false;
  }
  const QJsonObject script = document.object();
  // Step names are passed on as written, without being compared with a list here.
  for (auto it = script.begin(); it != script.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    cFakeSmtpServer::sReply reply;
    // The order of the tests decides when an entry has several keys: close wins over silent, and
    // silent over line. An entry with both "close": true and a "line" therefore closes and its
    // line is not used.
    if (entry.value("close").toBool()) {
      reply.mKind = cFakeSmtpServer::sReply::CLOSE;
    } else if (entry.value("silent").toBool()) {
      reply.mKind = cFakeSmtpServer::sReply::SILENCE;
    } else if (entry.value("line").isString()) {
      // mKind is left at its default here, so the default of sReply has to be the kind that sends
      // mLine.
      reply.mLine = entry.value("line").toString().toUtf8();
    } else {
      error = "step " + it.key() + " needs \"line\", \"silent\" or \"close\"";
      return false;
    }
    server.Script(it.key().toUtf8(), reply);
  }
  return true;
}

int RunSmtp(const QStringList& args) {
  QString scriptPath;
  QString tls;
  bool startTls = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--script" && i + 1 < args.size())
      scriptPath = args[++i];
    else if (args[i] == "--tls" && i + 1 < args.size())
      tls = args[++i];
    else if (args[i] == "--starttls")
      startTls = true;
    else
      return Fail("unknown argument " + args[i]);
  }
  if (scriptPath.isEmpty()) return Fail("--script FILE is required");
  QByteArray script;
  if (!ReadFile(scriptPath, script)) return Fail("cannot read " + scriptPath);
  QByteArray certificate;
  QByteArray key;
  if (!tls.isEmpty()) {
    const QStringList files = tls.split(',');
    if (files.size() != 2 || !ReadFile(files[0], certificate) || !ReadFile(files[1], key))
      return Fail("--tls needs readable CERT,KEY files");
  }
  // Without this test --starttls on its own would run as a plain server, because the mode below is
  // PLAIN whenever no TLS files are given.
  if (startTls && tls.isEmpty()) return Fail("--starttls needs --tls CERT,KEY");
  const cFakeSmtpServer::eMode mode = tls.isEmpty() ? cFakeSmtpServer::PLAIN
                                      : startTls    ? cFakeSmtpServer::STARTTLS
                                                    : cFakeSmtpServer::IMPLICIT_TLS;
  cFakeSmtpServer server(mode, certificate, key);
  if (server.Port() == 0) return Fail("cannot listen on 127.0.0.1");
  QString error;
  if (!LoadSmtpScript(script, server, error)) return Fail(error);
  // The callback runs for a whole message, so the sender, recipients, subject and body are printed
  // together in one line.
  server.OnMessage([](const sFakeSmtpMessage& message) {
    QJsonArray to;
    for (const QByteArray& recipient : message.mRecipients) to.append(QString::fromUtf8(recipient));
    const QJsonObject line{{"from", QString::fromUtf8(message.mMailFrom)},
                           {"to", to},
                           {"subject", message.Subject()},
                           {"body", message.Body()},
                           {"connection", message.mConnection}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
  });
  std::printf("LISTEN %u\n", unsigned(server.Port()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // The application object comes before any device, since Qt's sockets and exec() depend on it.
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // value(0) gives an empty text when there are no arguments, where args[0] would be out of range;
  // the call then falls through to the usage text. mid(1) removes the mode word, so the Run
  // functions see only their options.
  if (args.value(0) == "http") return RunHttp(args.mid(1));
  if (args.value(0) == "tcp") return RunTcp(args.mid(1));
  if (args.value(0) == "smtp") return RunSmtp(args.mid(1));
  return Fail(
      "usage: fake-peer http --script FILE [--tls CERT,KEY] | fake-peer tcp --script FILE | "
      "fake-peer smtp --script FILE [--tls CERT,KEY [--starttls]]");
}
