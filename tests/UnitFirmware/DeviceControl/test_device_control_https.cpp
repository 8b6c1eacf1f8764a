// "http" slots against a device that speaks TLS with a certificate made at run time.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "DeviceControl/DeviceControlHTTPImpl.h"
#include "DeviceControlTestSupport.h"
#include "Support/FakeHttpDevice.h"
#include "TraceCapture.h"

namespace {

const VX_NET_DATA_SCALE VAR0 = cDeviceControl::M_DEVICE_CONTROL_VAR_BASE;

// A self-signed certificate for 127.0.0.1 and its key, made once per program.
struct sCredentials {
  // Both arrays stay empty when openssl cannot be run or fails, so each test asserts on the
  // certificate before it polls.
  QByteArray mCertificate;
  QByteArray mKey;
};
const sCredentials& Credentials() {
  // A function-local static is initialised by the first call only, so openssl runs once and every
  // fixture gets the same certificate and key.
  static const sCredentials made = []() {
    sCredentials c;
    QTemporaryDir folder;
    QProcess openssl;
    openssl.setWorkingDirectory(folder.path());
    // The key is written without a passphrase, and the subjectAltName carries the IP address that
    // host verification compares with the URL.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                              "cert.pem", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days",
                              "30"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return c;
    // Both files must be read before the lambda returns, because QTemporaryDir deletes its folder
    // when it is destroyed.
    c.mCertificate = ReadAll(folder.filePath("cert.pem"));
    c.mKey = ReadAll(folder.filePath("key.pem"));
    return c;
  }();
  return made;
}

class cDeviceControlHTTPSTest : public cDeviceControlFixture {
protected:
  cDeviceControlHTTPSTest() : mDevice(Credentials().mCertificate, Credentials().mKey) {
    mDevice.Script("GET", "/power", {200, "ON", 0, {}});
  }
  // The default SSL configuration is shared by the whole process. Putting the saved one back keeps
  // an authority added by one test from being accepted in later ones.
  ~cDeviceControlHTTPSTest() override { QSslConfiguration::setDefaultConfiguration(mDefault); }

  // Polls once with ignoreSSLErrors as given; true when the variable turned healthy.
  bool PollsHealthy(bool ignoreSSLErrors) {
    QJsonObject var{{"name", "power"},
                    {"typeAndValue", QJsonObject{{"type", "bool"}}},
                    {"urlAddition", "/power"},
                    {"matchTrue", "ON"},
                    {"pollSeconds", 1},
                    {"timeoutSeconds", 3}};
    QJsonObject section{{"mainUrl", mDevice.Url()},
                        {"getVerb", "GET"},
                        {"ignoreSSLErrors", ignoreSSLErrors},
                        {"variables", QJsonArray{var}}};
    QJsonObject top{{"deviceName", "Secure"}, {"deviceControlMode", "http"}, {"deviceConfig", section}};
    Subscribe(mControl.get(), VAR0);
    Configure(QJsonDocument(top).toJson(QJsonDocument::Compact));
    SendAndPump(cDeviceControl::M_DEVICE_CONTROL_LOGGING_ACTIVE, TypedBool(true));
    SendAndPump(cDeviceControl::M_DEVICE_CONTROL_ACTIVE, TypedBool(true));
    cTraceCapture traces;
    // The wait ends with the trace about the poll or after 8 seconds, well beyond the 3 second
    // timeout of the variable.
    WaitForEvents(
        [&]() {
          Pump();
          return traces.Contains("Poll request for 0 (power)");
        },
        8000);
    Pump();
    const auto received = Received(VAR0);
    // The newest record decides, since a test may call this twice on one slot. No record at all
    // counts as not healthy.
    return !received.empty() && ReadVarRecord(received.back().mPayload).mStatus == DEVICE_CONTROL_HEALTHY;
  }

  QSslConfiguration mDefault = QSslConfiguration::defaultConfiguration();
  cFakeHttpDevice mDevice;
};

}  // namespace

TEST_F(cDeviceControlHTTPSTest, UntrustedCertificateFailsUnlessErrorsAreIgnored) {
  ASSERT_FALSE(Credentials().mCertificate.isEmpty());
  EXPECT_FALSE(PollsHealthy(false));
  // The TLS handshake fails before any HTTP is sent, so the device must not have seen a request.
  EXPECT_EQ(mDevice.Requests().size(), 0u);
  EXPECT_TRUE(PollsHealthy(true));
  EXPECT_GE(mDevice.Requests().size(), 1u);
}

TEST_F(cDeviceControlHTTPSTest, CertificateOfATrustedAuthorityIsVerified) {
  ASSERT_FALSE(Credentials().mCertificate.isEmpty());
  QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
  // A self-signed certificate is its own authority, so adding it to the CA list lets verification
  // succeed with ignoreSSLErrors off.
  trusted.addCaCertificates(QSslCertificate::fromData(Credentials().mCertificate, QSsl::Pem));
  QSslConfiguration::setDefaultConfiguration(trusted);
  EXPECT_TRUE(PollsHealthy(false));
}
