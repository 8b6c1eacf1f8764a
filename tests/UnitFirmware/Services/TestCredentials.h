#pragma once
// Key and certificate pairs for the credential tests, made with the openssl tool the
// first time a test program asks for them; none is kept in the sources.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

struct sTestCredentials {
  QByteArray mRsaKeyA;           // RSA private key, PKCS#8, no pass phrase
  QByteArray mRsaKeyAPkcs1;      // the same key, PKCS#1
  QByteArray mCertificateA;      // self-signed certificate of key A
  QByteArray mRsaKeyB;           // a second RSA key
  QByteArray mCertificateB;      // self-signed certificate of key B
  QByteArray mEncryptedRsaKeyA;  // key A, PKCS#1, encrypted with the pass phrase "secret"
  QByteArray mEcKey;             // an EC (P-256) key
  QByteArray mEcCertificate;     // self-signed certificate of the EC key
  bool mMade = false;
};

namespace nTestCredentials {

inline bool Run(const QString& folder, const QStringList& arguments) {
  QProcess openssl;
  openssl.setWorkingDirectory(folder);
  openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  openssl.start(QStringLiteral("openssl"), arguments);
  return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

inline QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline sTestCredentials Make() {
  sTestCredentials made;
  QTemporaryDir folder;
  if (!folder.isValid()) return made;
  const QString f = folder.path();
  auto rsa = [&](const QString& name) {
    return Run(f, {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name + ".key"}) &&
           Run(f, {"req", "-x509", "-new", "-key", name + ".key", "-subj", "/CN=ZMX Test " + name, "-days", "30",
                   "-out", name + ".pem"});
  };
  made.mMade =
      rsa("a") && rsa("b") && Run(f, {"rsa", "-in", "a.key", "-traditional", "-out", "a1.key"}) &&
      Run(f, {"rsa", "-in", "a.key", "-traditional", "-aes128", "-passout", "pass:secret", "-out", "aenc.key"}) &&
      Run(f, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ec.key"}) &&
      Run(f, {"req", "-x509", "-new", "-key", "ec.key", "-subj", "/CN=ZMX Test EC", "-days", "30", "-out", "ec.pem"});
  made.mRsaKeyA = Read(f + "/a.key");
  made.mRsaKeyAPkcs1 = Read(f + "/a1.key");
  made.mCertificateA = Read(f + "/a.pem");
  made.mRsaKeyB = Read(f + "/b.key");
  made.mCertificateB = Read(f + "/b.pem");
  made.mEncryptedRsaKeyA = Read(f + "/aenc.key");
  made.mEcKey = Read(f + "/ec.key");
  made.mEcCertificate = Read(f + "/ec.pem");
  return made;
}

}  // namespace nTestCredentials

// The credentials of this test program (made once); check mMade before use.
inline const sTestCredentials& TestCredentials() {
  static const sTestCredentials credentials = nTestCredentials::Make();
  return credentials;
}
