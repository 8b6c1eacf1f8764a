// Fake peers for scripted runs on 127.0.0.1.
//
//   fake-peer http --script FILE [--tls CERT,KEY]
//
// The script is a JSON array of answers: {"verb", "path", "status", "body", "delayMs",
// "headers": {"Name": "value"}}; a request no answer names gets 404. Prints "LISTEN <port>",
// then one JSON line per request received (verb, path, headers, body, connection).
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

#include "Support/FakeHttpDevice.h"

namespace {

int Fail(const QString& text) {
  std::fprintf(stderr, "fake-peer: %s\n", text.toLocal8Bit().constData());
  return 2;
}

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
    if (!entry.value("verb").isString() || !entry.value("path").isString()) {
      error = "every answer needs a \"verb\" and a \"path\"";
      return false;
    }
    sFakeHttpAnswer answer;
    answer.mStatus = entry.value("status").toInt(200);
    answer.mBody = entry.value("body").toString().toUtf8();
    answer.mDelayMs = entry.value("delayMs").toInt(0);
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
      answer.mExtraHeaders += it.key().toUtf8() + ": " + it.value().toString().toUtf8() + "\r\n";
    device.Script(entry.value("verb").toString().toUtf8(), entry.value("path").toString().toUtf8(), answer);
  }
  return true;
}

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
    if (files.size() != 2 || !ReadFile(files[0], certificate) || !ReadFile(files[1], key))
      return Fail("--tls needs readable CERT,KEY files");
  }

  cFakeHttpDevice device(certificate, key);
  if (device.Port() == 0) return Fail("cannot listen on 127.0.0.1");
  QString error;
  if (!LoadHttpScript(script, device, error)) return Fail(error);
  device.OnRequest([](const sFakeHttpRequest& request) {
    std::printf("%s\n", TranscriptLine(request).constData());
    std::fflush(stdout);
  });
  std::printf("LISTEN %u\n", unsigned(device.Port()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.value(0) == "http") return RunHttp(args.mid(1));
  return Fail("usage: fake-peer http --script FILE [--tls CERT,KEY]");
}
