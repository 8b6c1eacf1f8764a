/*
 * Runs the openssl command-line tool on the first call, reads the PEM certificate and key into
 * memory and returns the same record on later calls.
 */
#pragma once
// A self-signed certificate for 127.0.0.1 made once per program, for the mail server's TLS.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

struct sSmtpCredentials {
  QByteArray mCertificate;
  QByteArray mKey;
};

inline const sSmtpCredentials& SmtpCredentials() {
  static const sSmtpCredentials made = []() {
    sSmtpCredentials c;
    QTemporaryDir folder;
    QProcess openssl;
    openssl.setWorkingDirectory(folder.path());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                              "cert.pem", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days",
                              "30"});
    // A tool that is absent, slow or failing leaves both arrays empty, and this result is kept
    // too: later calls do not try again.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return c;
    auto read = [&](const char* name) {
      QFile file(folder.filePath(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Read now, because the temporary folder is deleted when the lambda returns.
    c.mCertificate = read("cert.pem");
    c.mKey = read("key.pem");
    return c;
  }();
  return made;
}
