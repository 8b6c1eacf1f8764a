// "Box Identification": replies, the network script and DNS file, unit names, DIP
// switches at start-up, security modes, the credential upload and reboot requests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "Identity/JTIdentification.h"
#include "ServicesTestSupport.h"
#include "Support/FakeNetwork.h"
#include "Simulation/SimulatedSystemReboot.h"
#include "SoftControls/LinuxGPIO.h"
#include "SystemReboot.h"
#include "TestCredentials.h"
#include "TraceCapture.h"
#include "VIDurFileTransfer.h"

namespace {

// Drives one cJTIdentification object through its messages and compares replies, files on disk and
// traces with expected values built here. Make creates the object from a unit type, DIP switches
// and a failure code; calling it again acts as a restart, because the files stay while the object
// is new. Files that start-up should read must therefore be written before Make, and a trace
// capture must be opened before the call it observes. Ask and Tell exchange single messages, and
// Upload feeds a client file through cVIDurFileTransfer into the same path.
typedef cJTIdentification cId;

// A 16-byte field as a settings message carries it: the text padded with blanks.
tBytes Field(const std::string& text) {
  tBytes field(16, ' ');
  std::copy(text.begin(), text.begin() + long(std::min<size_t>(text.size(), 16)), field.begin());
  return field;
}

// Builds the block used both for setting the network values and for the reply that reads them
// back: one DHCP byte and five fields of 16, so 1 + 5 * 16 = 81 bytes. The order is address, mask,
// gateway, first DNS, second DNS.
tBytes Settings(UBYTE dhcp, const std::string& ip, const std::string& mask, const std::string& gateway,
                const std::string& dns1 = "", const std::string& dns2 = "") {
  tBytes payload{dhcp};
  for (const std::string* text : {&ip, &mask, &gateway, &dns1, &dns2}) payload = Concat(payload, Field(*text));
  return payload;
}

// Gives the exact script expected on disk. The DHCP switch only moves the comment marks: with DHCP
// on, the udhcpc line is active and the ifconfig, route and cp lines are commented out, still
// carrying the static values. The directory must end in a slash, because "DNSSettings" is appended
// directly.
std::string Script(bool dhcp, const std::string& ip, const std::string& mask, const std::string& gateway,
                   const QString& directory) {
  const std::string a = dhcp ? "" : "#";
  const std::string b = dhcp ? "#" : "";
  return "# This bash file resets your network configuration settings on boot up.\n"
         "#!/bin/bash \n"
         "\n" +
         a + "/sbin/udhcpc eth0 --background\n" + b + "ifconfig eth0 " + ip + " netmask " + mask + " up\n" + b +
         "route add default gw " + gateway + " eth0\n" + b + "cp " + directory.toStdString() +
         "DNSSettings /etc/resolv.conf\n";
}

class IdentityTest : public cServicesFixture {
 protected:
  // The identity object is destroyed under the syscall lock, and the inner block releases that
  // lock before the rest of the clean-up. The reboot instance is cleared because a test may have
  // set it to a local object that is gone by now; doing it here also covers a test that left early
  // through an ASSERT.
  void TearDown() override {
    {
      cSyscallLocker lock;
      mIdentity.reset();
    }
    cSystemReboot::SetInstance(nullptr);
    cServicesFixture::TearDown();
  }

  // Switch numbers count from 1 as on the board, so {1, 3, 6} sets the states at indexes 0, 2 and
  // 5. Numbers must lie between 1 and NUMBER_OF_SWITCHES. A type other than the 32 and 16 ones
  // gets the text "ZMX-64-Unit".
  cId* Make(eZMXUnitType type = ZMX_32_BRINDEL, std::initializer_list<int> switchesOn = {},
            eHardwareFailure failure = HW_FAILURE_NONE) {
    bool states[cLinuxGPIO::NUMBER_OF_SWITCHES] = {};
    for (int n : switchesOn) states[n - 1] = true;
    // The old object goes first, because it was given a plain pointer to the GPIO object that the
    // next line replaces.
    mIdentity.reset();
    mGPIO.reset(new cLinuxGPIO(states));
    const char* text = type == ZMX_32_BRINDEL ? "ZMX-32-Unit" : type == ZMX_16_QUENDLE ? "ZMX-16-Unit" : "ZMX-64-Unit";
    mIdentity.reset(new cId(mGPIO.get(), failure, type, text));
    return mIdentity.get();
  }

  tBytes Ask(VX_NET_DATA_SCALE method) { return Reply(mIdentity.get(), method); }
  // Returns the messages that Send recorded in answer, so a test can also check that a request
  // stays unanswered.
  std::vector<sRecordedMessage> Tell(VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    return Send(mIdentity.get(), method, payload);
  }

  // Sends one file on 4102 as a client's file sender would; the answers in order.
  std::vector<VX_NET_DATA_SCALE> Upload(const QString& path) {
    // Keeps the OK and FAIL answers and drops other messages, such as status updates to
    // subscribers. The number of answers therefore depends on how many messages the file needs: a
    // short certificate gives one, a key with 50000 added line feeds gives two.
    std::vector<VX_NET_DATA_SCALE> answers;
    std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(path));
    // EXPECT with an explicit return, because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(transfer) << path.toStdString();
    if (!transfer) return answers;
    cVIDurMessage message;
    while (transfer->PackMessage(message)) {
      tBytes payload(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
      for (const sRecordedMessage& m : Tell(cId::P_UPLOAD_SSL_CERT, payload))
        if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL) answers.push_back(m.mMethod);
    }
    return answers;
  }
  // Writes content to a file of the client's side and uploads it.
  std::vector<VX_NET_DATA_SCALE> UploadText(const QString& name, const QByteArray& content) {
    // The file stays in mClientFiles after the upload, so a test can construct a second transfer
    // from the same path.
    const QString path = mClientFiles.path() + "/" + name;
    EXPECT_TRUE(WriteAll(path, content));
    return Upload(path);
  }

  // Callers append file names without a separator, so this path has to end in a slash.
  QString NetworkDirectory() const { return cFileLocations::NetworkSettingsDirectory(); }

  // Generated at the first call; a test that uses them fails when openssl could not.
  const sTestCredentials& Tls() {
    const sTestCredentials& credentials = TestCredentials();
    // This records a failure but does not stop the test, since the function returns a reference
    // and ASSERT would not compile here.
    EXPECT_TRUE(credentials.mMade) << "openssl could not make the test credentials";
    return credentials;
  }

  // Declared before mIdentity, so that it is destroyed after it: members go in reverse order, and
  // the identity object holds a pointer to this one.
  std::unique_ptr<cLinuxGPIO> mGPIO;
  tOwned<cId> mIdentity;
  QTemporaryDir mClientFiles;
};

const std::vector<VX_NET_DATA_SCALE> ALL_OK(2, VX_NET_DATA_SCALE(M_REPLY_OK));

}  // namespace

// ---------------------------------------------------------------------------
// Replies

TEST_F(IdentityTest, FixedRepliesHaveTheirExactBytes) {
  // The three arguments come back in the replies: the type in the box text, the switches as one
  // byte each, and the failure as boot status 2.
  Make(ZMX_32_BRINDEL, {1, 3, 6}, HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED);
  // Longer than the reply can hold. The 13-byte field keeps the first 12 characters, "LPC V2.07
  // lo", and a closing NUL.
  mIdentity->SetM4Version("LPC V2.07 long text");
  mIdentity->SetExpansionModuleInfo(33, 2);
  const std::string version = ZMX_VERSION_TEXT;
  // The cases below spell the version out. After a version change this line stops the test with a
  // clear reason, before the byte comparisons fail one by one.
  ASSERT_EQ(version, "V1.61 - Rev. 94016");

  // Expected values are whole payloads, padding included. The unit name, for example, is 6
  // characters and 11 NULs, 17 bytes in all.
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    tBytes mExpected;
  } cases[] = {
      {cId::M_GET_BOX_TYPE, Terminated("ZMX-32-Unit V1.61 - Rev. 94016")},
      {cId::M_GET_BOOT_STATUS, {2}},
      {cId::M_GET_VERSION_STRING, Terminated("V1.61 - Rev. 94016")},
      {cId::M_GET_UNIT_NAME, Concat(Bytes(std::string("ZMX-32")), tBytes(11, 0))},
      {cId::M_GET_LPC_VERSION, Concat(Bytes(std::string("LPC V2.07 lo")), tBytes(1, 0))},
      {cId::M_GET_DIP_SWITCH_SETTINGS, {1, 0, 1, 0, 0, 1}},
      {cId::M_GET_EXPANSION_MODULE_TYPE, {33}},
      {cId::M_GET_EXPANSION_MODULE_MODE, {2}},
  };
  for (const sCase& c : cases) EXPECT_EQ(Ask(c.mMethod), c.mExpected) << c.mMethod;
  // 11 characters of type text, a blank, 18 of version and the NUL make 31; the version alone with
  // its NUL makes 19.
  EXPECT_EQ(Ask(cId::M_GET_BOX_TYPE).size(), 31u);
  EXPECT_EQ(Ask(cId::M_GET_VERSION_STRING).size(), 19u);

  // Fresh object: no module, board-controller version unknown.
  Make(ZMX_16_QUENDLE);
  // 63 is the value reported while no expansion module has been set; the 33 given to the previous
  // object must not carry over.
  EXPECT_EQ(Ask(cId::M_GET_EXPANSION_MODULE_TYPE), tBytes{63});
  EXPECT_EQ(Ask(cId::M_GET_LPC_VERSION), Concat(Bytes(std::string("Unknown")), tBytes(6, 0)));
  EXPECT_EQ(Ask(cId::M_GET_BOX_TYPE), Terminated("ZMX-16-Unit V1.61 - Rev. 94016"));

  // Addresses: two padded text fields; "Unknown" unless an interface gave values.
  const tBytes addresses = Ask(cId::M_GET_IP_AND_MAC_ADDRESSES);
  // The fields are 16 and 18 bytes wide: room for 15 characters of IP address and 17 of MAC
  // address, each with a NUL. Bytes 15 and 33 are the last of each field. The contents depend on
  // the machine and are not compared.
  ASSERT_EQ(addresses.size(), 34u);
  EXPECT_EQ(addresses[15], 0);
  EXPECT_EQ(addresses[33], 0);
}

// ---------------------------------------------------------------------------
// Files at first start and after restarts

#ifndef ZMX_PC_BUILD
TEST_F(IdentityTest, FirstStartWritesTheDefaults) {
  // ZMX_REAL_HW is listed as well because it shares the default name of the 64 type.
  struct sCase {
    eZMXUnitType mType;
    const char* mName;
  } cases[] = {
      {ZMX_32_BRINDEL, "ZMX-32"}, {ZMX_16_QUENDLE, "ZMX-16"}, {ZMX_64_VOSKER, "ZMX-64"}, {ZMX_REAL_HW, "ZMX-64"}};
  for (const sCase& c : cases) {
    // The directory is emptied and made again for each type. Otherwise the second case would find
    // the files of the first and be an ordinary restart.
    QDir(mDir.path()).removeRecursively();
    QDir().mkpath(mDir.path());
    cTraceCapture traces;
    Make(c.mType);
    EXPECT_TRUE(traces.Contains(
        "Cannot find Network Settings file. Will now create the file and write default settings to it..."));
    EXPECT_EQ(ReadAll(cFileLocations::UnitNameFilePath()), QByteArray(c.mName));
    EXPECT_EQ(ReadAll(cFileLocations::NetworkSettingsFilePath()).toStdString(),
              Script(false, "192.168.1.90", "255.255.255.0", "192.168.1.254", NetworkDirectory()));
    // Neither the temporary file nor the backup may remain once the script is in place.
    EXPECT_FALSE(QFileInfo::exists(cFileLocations::TempNetworkSettingsFilePath()));
    EXPECT_FALSE(QFileInfo::exists(NetworkDirectory() + "networking.old"));
    EXPECT_EQ(ReadAll(cFileLocations::DNSSettingsFilePath()), QByteArray());
    EXPECT_EQ(ReadAll(cFileLocations::NetworkSecuritySettingsFilePath()), QByteArray("<Network Security>\n0\n"));
    // No DNS server is set by default: the file is empty, and the reply carries two fields of 16
    // blanks.
    EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), Settings(0, "192.168.1.90", "255.255.255.0", "192.168.1.254", "", ""));
    EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 0);
  }
}

TEST_F(IdentityTest, SettingsSurviveARestart) {
  Make();
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(0, "10.1.2.3", "255.255.0.0", "10.1.0.1", "8.8.8.8", "1.1.1.1"));
  EXPECT_EQ(ReadAll(cFileLocations::DNSSettingsFilePath()), QByteArray("nameserver 8.8.8.8\nnameserver 1.1.1.1\n"));
  // Empty fields are accepted here because DHCP is on. They do not erase the static values sent
  // before, which the restart below reads back.
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(1, "", "", ""));
  Tell(cId::M_SET_UNIT_NAME, Terminated("Hall 2"));

  Make();
  // DHCP on, and the static values read back from the commented lines.
  EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), Settings(1, "10.1.2.3", "255.255.0.0", "10.1.0.1", "8.8.8.8", "1.1.1.1"));
  EXPECT_STREQ(mIdentity->GetUnitName(), "Hall 2");

  // A DNS file with a non-address first line and a short script.
  ASSERT_TRUE(WriteAll(cFileLocations::DNSSettingsFilePath(), "nameserver dns.example\nnameserver 9.9.9.9\n"));
  ASSERT_TRUE(WriteAll(cFileLocations::NetworkSettingsFilePath(), "ifconfig eth0 172.16.0.5 netmask 255.240.0.0 up\n"));
  // The ifconfig line carries no comment mark, so DHCP counts as off. There is no route line, so
  // the gateway comes back as blanks instead of a default. The DNS name is reported as it stands
  // in the file, though it is not an address.
  Make();
  EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), Settings(0, "172.16.0.5", "255.240.0.0", "", "dns.example", "9.9.9.9"));
  // Rewriting keeps only dotted addresses in the DNS file.
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(1, "", "", ""));
  EXPECT_EQ(ReadAll(cFileLocations::DNSSettingsFilePath()), QByteArray("nameserver 9.9.9.9\n"));
}

// One fixture per DIP switch.
TEST_F(IdentityTest, ResetSwitchRestoresTheDefaultName) {
  ASSERT_TRUE(WriteAll(cFileLocations::UnitNameFilePath(), "Lobby"));
  // A start without the switch keeps the stored name. This shows that the change after the next
  // start comes from switch 1.
  Make(ZMX_16_QUENDLE);
  EXPECT_STREQ(mIdentity->GetUnitName(), "Lobby");
  Make(ZMX_16_QUENDLE, {1});
  EXPECT_STREQ(mIdentity->GetUnitName(), "ZMX-16");
  EXPECT_EQ(ReadAll(cFileLocations::UnitNameFilePath()), QByteArray("ZMX-16"));
}

TEST_F(IdentityTest, SecurityResetSwitchRemovesKeyCertificateAndMode) {
  // A matching pair and mode 1 are put in place first, so the checks before the reset prove there
  // was something to remove.
  ASSERT_TRUE(WriteAll(cFileLocations::TLSKeyFilePath(), Tls().mRsaKeyA));
  ASSERT_TRUE(WriteAll(cFileLocations::TLSCertificateFilePath(), Tls().mCertificateA));
  ASSERT_TRUE(WriteAll(cFileLocations::NetworkSecuritySettingsFilePath(), "<Network Security>\n1\n"));
  Make();
  EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 1);
  EXPECT_EQ(mIdentity->GetActiveSecurityMode(), 1);
  EXPECT_TRUE(mIdentity->IsCertificateAndKeyValid());

  // Switch 2 deletes both credential files, but the mode file is written again with 0 and not
  // deleted. The configured mode follows the file.
  Make(ZMX_32_BRINDEL, {2});
  EXPECT_FALSE(QFileInfo::exists(cFileLocations::TLSKeyFilePath()));
  EXPECT_FALSE(QFileInfo::exists(cFileLocations::TLSCertificateFilePath()));
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSecuritySettingsFilePath()), QByteArray("<Network Security>\n0\n"));
  EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 0);
  EXPECT_FALSE(mIdentity->IsCertificateAndKeyValid());
}

TEST_F(IdentityTest, TlsModeWithoutAValidPairTurnsTheServerOff) {
  ASSERT_TRUE(WriteAll(cFileLocations::NetworkSecuritySettingsFilePath(), "<Network Security>\n1\n"));
  // Key B and certificate A are each sound, but they do not belong together. This covers a
  // mismatch and not merely a missing or unreadable file.
  ASSERT_TRUE(WriteAll(cFileLocations::TLSKeyFilePath(), Tls().mRsaKeyB));
  ASSERT_TRUE(WriteAll(cFileLocations::TLSCertificateFilePath(), Tls().mCertificateA));
  cTraceCapture traces;
  Make();
  EXPECT_TRUE(traces.Contains("TCP MIDI SSL Certificate/key not valid, TCP MIDI has been disabled"));
  // The fallback to mode 2 is stored as well: configured mode, active mode and file all agree, so
  // a later start reads 2 and not the earlier 1.
  EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 2);
  EXPECT_EQ(mIdentity->GetActiveSecurityMode(), 2);
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSecuritySettingsFilePath()), QByteArray("<Network Security>\n2\n"));

  // A file with another first line, or no number, counts as mode 0.
  ASSERT_TRUE(WriteAll(cFileLocations::NetworkSecuritySettingsFilePath(), "something\n1\n"));
  // The number in the second line is not used when the first line is wrong: "1" stood there, and
  // the result is still 0.
  Make();
  EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 0);
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSecuritySettingsFilePath()), QByteArray("<Network Security>\n0\n"));
}

// What a crash during a write of earlier firmware left, or a damaged medium.
TEST_F(IdentityTest, EmptyOrDamagedFilesGiveWayToTheDefaults) {
  // This script has other addresses than the defaults, so a start that kept it can be told from
  // one that replaced it.
  const std::string script = Script(false, "10.1.2.3", "255.255.0.0", "10.1.0.1", NetworkDirectory());
  const std::string defaults = Script(false, "192.168.1.90", "255.255.255.0", "192.168.1.254", NetworkDirectory());
  // mContent is put into mPath before the start, and mRewritten is what the same file must hold
  // afterwards. The two cut scripts differ: one ends inside the ifconfig line after the address,
  // the other ends cleanly after the udhcpc line and so holds whole lines but no address.
  struct sCase {
    const char* mWhat;
    QString mPath;
    QByteArray mContent;
    const char* mTrace;
    QByteArray mRewritten;
  } cases[] = {
      {"empty unit name", cFileLocations::UnitNameFilePath(), "", "holds no valid name, the unit is named ZMX-32",
       "ZMX-32"},
      {"unit name of control bytes", cFileLocations::UnitNameFilePath(), "\x01\x02", "holds no valid name", "ZMX-32"},
      {"empty script", cFileLocations::NetworkSettingsFilePath(), "", "is empty or damaged", defaults.c_str()},
      {"script cut in a line", cFileLocations::NetworkSettingsFilePath(),
       QByteArray::fromStdString(script).left(int(script.find("netmask 255.2"))), "is empty or damaged",
       defaults.c_str()},
      {"script cut before the address", cFileLocations::NetworkSettingsFilePath(),
       QByteArray::fromStdString(script).left(int(script.find("ifconfig"))), "is empty or damaged", defaults.c_str()},
      {"script with a broken address", cFileLocations::NetworkSettingsFilePath(),
       QByteArray::fromStdString(Script(false, "10.1.2", "255.255.0.0", "10.1.0.1", NetworkDirectory())),
       "is empty or damaged", defaults.c_str()},
      {"DNS file cut in a line", cFileLocations::DNSSettingsFilePath(), "nameserver 8.8.8.8\nnameserver 1.1", "is damaged",
       ""},
  };
  for (const sCase& c : cases) {
    // Each case starts from an empty directory, so that a file repaired or damaged by the case
    // before cannot influence it.
    QDir(mDir.path()).removeRecursively();
    Make();  // the files of a first start
    ASSERT_TRUE(WriteAll(cFileLocations::NetworkSettingsFilePath(), QByteArray::fromStdString(script)));
    ASSERT_TRUE(WriteAll(cFileLocations::UnitNameFilePath(), "Stage Left"));
    // Written last, over the sound script or name from the lines above. Just one file is damaged
    // in each case, and the others must survive the start.
    ASSERT_TRUE(WriteAll(c.mPath, c.mContent));
    cTraceCapture traces;
    // The second start is the one under test. The capture is opened between the two, so the traces
    // of the first start do not count.
    Make();
    EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mWhat;
    EXPECT_EQ(ReadAll(c.mPath), c.mRewritten) << c.mWhat;
    EXPECT_NE(std::string(mIdentity->GetUnitName()), "") << c.mWhat;
    const bool nameFile = c.mPath == cFileLocations::UnitNameFilePath();
    // Damage to the script or the DNS file must not cost the unit its name. Only the cases that
    // damage the name file end with the default.
    EXPECT_STREQ(mIdentity->GetUnitName(), nameFile ? "ZMX-32" : "Stage Left") << c.mWhat;
    // For a damaged script, the values in memory must be the defaults too, and not remains of the
    // addresses in the broken file.
    if (c.mPath == cFileLocations::NetworkSettingsFilePath()) {
      EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), Settings(0, "192.168.1.90", "255.255.255.0", "192.168.1.254"))
          << c.mWhat;
    }
  }
}

TEST_F(IdentityTest, UnreadableSecurityFileKeepsTheModeOfAMissingOneAndSaysSo) {
  // A valid pair is installed on purpose. Without one, mode 1 would be turned into 2, and the
  // resulting 0 could not be traced to the damaged file alone.
  ASSERT_TRUE(WriteAll(cFileLocations::TLSKeyFilePath(), Tls().mRsaKeyA));
  ASSERT_TRUE(WriteAll(cFileLocations::TLSCertificateFilePath(), Tls().mCertificateA));
  // The third entry holds a valid number but lacks the closing line feed, so it counts as cut off.
  // 7 is out of range, and "TLS" is not a number. The last entry needs its explicit length,
  // because otherwise the text would end at the first NUL.
  const QByteArray damaged[] = {"",
                                "<Network Security>\n",
                                "<Network Security>\n1",
                                "<Network Security>\n7\n",
                                "<Network Security>\nTLS\n",
                                QByteArray("\0\0\0\0", 4)};
  for (const QByteArray& content : damaged) {
    ASSERT_TRUE(WriteAll(cFileLocations::NetworkSecuritySettingsFilePath(), content));
    cTraceCapture traces;
    Make();
    EXPECT_TRUE(traces.Contains("is unreadable or damaged: TCP MIDI security mode set to 0 (no TLS)"))
        << content.toStdString();
    EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 0) << content.toStdString();
    EXPECT_EQ(mIdentity->GetActiveSecurityMode(), 0) << content.toStdString();
    // The file is repaired at once, so the next start finds a sound one.
    EXPECT_EQ(ReadAll(cFileLocations::NetworkSecuritySettingsFilePath()), QByteArray("<Network Security>\n0\n"));
  }
  // A sound file is taken without a word.
  ASSERT_TRUE(WriteAll(cFileLocations::NetworkSecuritySettingsFilePath(), "<Network Security>\n1\n"));
  cTraceCapture traces;
  Make();
  EXPECT_FALSE(traces.Contains("unreadable or damaged"));
  EXPECT_EQ(mIdentity->GetActiveSecurityMode(), 1);
}

TEST_F(IdentityTest, PairsAndScriptsACrashLeftHalfReplacedAreSettledAtStart) {
  const QString directory = NetworkDirectory();
  ASSERT_TRUE(WriteAll(cFileLocations::NetworkSecuritySettingsFilePath(), "<Network Security>\n1\n"));
  // Pair B is the installed one and pair A the new one throughout, so the contents of each file
  // show which of the two won.
  ASSERT_TRUE(WriteAll(cFileLocations::TLSKeyFilePath(), Tls().mRsaKeyB));
  ASSERT_TRUE(WriteAll(cFileLocations::TLSCertificateFilePath(), Tls().mCertificateB));
  // Before the new pair was complete: the old pair stays.
  ASSERT_TRUE(WriteAll(directory + "tls.staging/key.key", Tls().mRsaKeyA));
  // A staging folder means the new pair was not yet complete. It is thrown away, and mode 1 stays
  // active on the old pair.
  Make();
  EXPECT_EQ(ReadAll(cFileLocations::TLSKeyFilePath()), Tls().mRsaKeyB);
  EXPECT_FALSE(QFileInfo::exists(directory + "tls.staging"));
  EXPECT_EQ(mIdentity->GetActiveSecurityMode(), 1);

  // After the new pair was complete, with only the key moved into place.
  ASSERT_TRUE(WriteAll(cFileLocations::TLSKeyFilePath(), Tls().mRsaKeyA));
  // At this point key A stands beside certificate B, which do not match. In the pending folder the
  // certificate is called key.pem. Start-up has to finish the move, or the mismatch would switch
  // the mode to 2.
  ASSERT_TRUE(WriteAll(directory + "tls.pending/key.pem", Tls().mCertificateA));
  Make();
  EXPECT_EQ(ReadAll(cFileLocations::TLSCertificateFilePath()), Tls().mCertificateA);
  EXPECT_FALSE(QFileInfo::exists(directory + "tls.pending"));
  EXPECT_TRUE(mIdentity->IsCertificateAndKeyValid());
  EXPECT_EQ(mIdentity->GetActiveSecurityMode(), 1);

  // Earlier firmware replaced the script by two renames; between them only the backup
  // existed.
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(0, "10.9.8.7", "255.0.0.0", "10.0.0.1"));
  ASSERT_TRUE(QFile::rename(cFileLocations::NetworkSettingsFilePath(), directory + "networking.old"));
  Make();
  EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), Settings(0, "10.9.8.7", "255.0.0.0", "10.0.0.1"));
  EXPECT_TRUE(QFileInfo::exists(cFileLocations::NetworkSettingsFilePath()));
  EXPECT_FALSE(QFileInfo::exists(directory + "networking.old"));
}
#endif

// ---------------------------------------------------------------------------
// Network settings (262)

TEST_F(IdentityTest, NetworkSettingsAreCheckedBeforeAnythingIsWritten) {
  // All addresses in this block are valid and just the last padding byte is missing, so the length
  // alone is the reason to refuse it.
  tBytes valid80 = Settings(0, "10.0.0.7", "255.255.255.0", "10.0.0.1");
  valid80.pop_back();
  // mReadBack is compared for accepted cases. In the DHCP case the text fields hold junk, yet the
  // block is accepted: they are not taken over, and the static values from before stay. In the NUL
  // case, 8 characters, their NUL and 7 more NULs fill the first 16-byte field.
  struct sCase {
    const char* mWhat;
    tBytes mPayload;
    bool mAccepted;
    tBytes mReadBack;  // 261 afterwards when accepted
  } cases[] = {
      {"static with DNS", Settings(0, "10.0.0.7", "255.255.255.0", "10.0.0.1", "9.9.9.9", ""), true,
       Settings(0, "10.0.0.7", "255.255.255.0", "10.0.0.1", "9.9.9.9", "")},
      {"DHCP on keeps the static values", Settings(1, "$(reboot)", "x", "y", "z", "w"), true,
       Settings(1, "192.168.1.90", "255.255.255.0", "192.168.1.254", "", "")},
      {"fields with NULs instead of blanks",
       Concat(Concat(Concat(Concat(Concat(tBytes{0}, Terminated("10.9.8.7")), tBytes(7, 0)), Field("255.0.0.0")),
                     Field("10.0.0.1")),
              tBytes(32, 0)),
       true, Settings(0, "10.9.8.7", "255.0.0.0", "10.0.0.1", "", "")},
      {"command substitution", Settings(0, "$(reboot)", "255.255.255.0", "10.0.0.1"), false, {}},
      {"command separator", Settings(0, "1.1.1.1;rm -rf /", "255.255.255.0", "10.0.0.1"), false, {}},
      {"blank inside", Settings(0, "1.1.1.1 up;x", "255.255.255.0", "10.0.0.1"), false, {}},
      {"line feed in gateway", Settings(0, "10.0.0.7", "255.255.255.0", "10.0.0.1\nreboot"), false, {}},
      {"two dots", Settings(0, "10.0.7", "255.255.255.0", "10.0.0.1"), false, {}},
      {"octet too large", Settings(0, "10.0.0.256", "255.255.255.0", "10.0.0.1"), false, {}},
      {"mask not contiguous", Settings(0, "10.0.0.7", "255.0.255.0", "10.0.0.1"), false, {}},
      {"DNS not an address", Settings(0, "10.0.0.7", "255.255.255.0", "10.0.0.1", "8.8.8.8", "`id`"), false, {}},
      {"empty gateway", Settings(0, "10.0.0.7", "255.255.255.0", ""), false, {}},
      {"80 bytes", valid80, false, {}},
      {"empty", {}, false, {}},
  };
  for (const sCase& c : cases) {
    QDir(mDir.path()).removeRecursively();
    QDir().mkpath(mDir.path());
    Make();
    // Sets a known starting point for every case. The read-back of the DHCP case relies on exactly
    // these addresses.
    Tell(cId::M_SET_NETWORK_SETTINGS, Settings(0, "192.168.1.90", "255.255.255.0", "192.168.1.254"));
    const QByteArray scriptBefore = ReadAll(cFileLocations::NetworkSettingsFilePath());
    const QByteArray dnsBefore = ReadAll(cFileLocations::DNSSettingsFilePath());
    const tBytes settingsBefore = Ask(cId::M_GET_NETWORK_SETTINGS);

    // Opened after the starting values are sent, so the traces come from the message under test.
    cTraceCapture traces;
    EXPECT_TRUE(Tell(cId::M_SET_NETWORK_SETTINGS, c.mPayload).empty()) << c.mWhat;
    if (c.mAccepted) {
      EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), c.mReadBack) << c.mWhat;
      EXPECT_FALSE(traces.Contains("ERROR")) << c.mWhat;
    } else {
      // A short block gets the one trace every object gives a short message.
      EXPECT_TRUE(traces.Contains(c.mPayload.size() < 81 ? "bytes where 81 are needed" : "Network settings"))
          << c.mWhat;
      // A refusal has to leave the values in memory as well as both files as they were. One bad
      // field, even the last DNS entry, rejects the whole block.
      EXPECT_EQ(Ask(cId::M_GET_NETWORK_SETTINGS), settingsBefore) << c.mWhat;
      EXPECT_EQ(ReadAll(cFileLocations::NetworkSettingsFilePath()), scriptBefore) << c.mWhat;
      EXPECT_EQ(ReadAll(cFileLocations::DNSSettingsFilePath()), dnsBefore) << c.mWhat;
    }
  }
}

TEST_F(IdentityTest, ScriptMarksFollowTheDhcpSwitch) {
  Make();
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(0, "10.0.0.7", "255.255.255.0", "10.0.0.1", "8.8.4.4"));
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSettingsFilePath()).toStdString(),
            Script(false, "10.0.0.7", "255.255.255.0", "10.0.0.1", NetworkDirectory()));
  // The second DNS field is blank and produces no line, not an empty "nameserver" entry.
  EXPECT_EQ(ReadAll(cFileLocations::DNSSettingsFilePath()), QByteArray("nameserver 8.8.4.4\n"));
  // No addresses are sent, so those in the commented lines can only come from the message before.
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(1, "", "", ""));
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSettingsFilePath()).toStdString(),
            Script(true, "10.0.0.7", "255.255.255.0", "10.0.0.1", NetworkDirectory()));
  // Three head lines, one of them blank, and four commands make seven. Switching DHCP changes the
  // marks and leaves the number of lines alone.
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSettingsFilePath()).count('\n'), 7);
  EXPECT_FALSE(QFileInfo::exists(cFileLocations::TempNetworkSettingsFilePath()));
  EXPECT_FALSE(QFileInfo::exists(NetworkDirectory() + "networking.old"));

  // A backup left behind by an interrupted replace does not block the next one.
  ASSERT_TRUE(WriteAll(NetworkDirectory() + "networking.old", "stale"));
  // The stale backup must neither stop the replacement nor end up as the script, and it is gone
  // afterwards.
  Tell(cId::M_SET_NETWORK_SETTINGS, Settings(0, "10.0.0.8", "255.255.255.0", "10.0.0.1"));
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSettingsFilePath()).toStdString(),
            Script(false, "10.0.0.8", "255.255.255.0", "10.0.0.1", NetworkDirectory()));
  EXPECT_FALSE(QFileInfo::exists(NetworkDirectory() + "networking.old"));
}

// ---------------------------------------------------------------------------
// Unit name (260)

TEST_F(IdentityTest, UnitNamesArePrintableWithoutSlashAndAtMostSixteen) {
  Make();
  // "Conference Room North" is cut after 16 characters, which leaves "Conference Room " with its
  // trailing blank. A payload without a closing NUL is refused even though its text would be
  // valid.
  struct sCase {
    const char* mWhat;
    tBytes mPayload;
    const char* mStored;  // null: refused
  } cases[] = {
      {"plain", Terminated("Studio A"), "Studio A"},
      {"cut to sixteen", Terminated("Conference Room North"), "Conference Room "},
      {"slash", Terminated("a/b"), nullptr},
      {"empty", Terminated(""), nullptr},
      {"control character", Terminated("bad\x01name"), nullptr},
      {"line feed", Terminated("two\nlines"), nullptr},
      {"not ASCII", Terminated("caf\xc3\xa9"), nullptr},
      {"no NUL", Bytes(std::string("Unterminated")), nullptr},
      {"no payload", {}, nullptr},
  };
  for (const sCase& c : cases) {
    // Gives every case the same stored name, so a refusal shows as "Before" and not as the result
    // of the previous case.
    Tell(cId::M_SET_UNIT_NAME, Terminated("Before"));
    cTraceCapture traces;
    EXPECT_TRUE(Tell(cId::M_SET_UNIT_NAME, c.mPayload).empty()) << c.mWhat;
    const std::string stored = c.mStored ? c.mStored : "Before";
    EXPECT_EQ(ReadAll(cFileLocations::UnitNameFilePath()).toStdString(), stored) << c.mWhat;
    const tBytes reply = Ask(cId::M_GET_UNIT_NAME);
    // The reply is 17 bytes whatever the length of the name: 16 characters and a NUL. That NUL
    // also lets the next check read the buffer as a C string.
    ASSERT_EQ(reply.size(), 17u) << c.mWhat;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), stored) << c.mWhat;
    // An ERROR trace has to appear exactly when the name is refused. Cutting a long name is not an
    // error.
    EXPECT_EQ(traces.Contains("ERROR"), c.mStored == nullptr) << c.mWhat;
  }
}

// ---------------------------------------------------------------------------
// Security mode (4098) and status (4099)

TEST_F(IdentityTest, SecurityModeIsStoredForwardedAndSynced) {
  Make();
  Subscribe(mIdentity.get(), cId::P_TCP_MIDI_SECURITY, 5000);
  // A second subscriber is needed to see the forwarding, since the sender itself gets no copy.
  cRecordingObject other("Other client");
  mIdentity->AddObjectToInformList(0, other.GetHandle(), 6000, cId::P_TCP_MIDI_SECURITY, 0, 0, false);

  // The sender hears no echo; other subscribers get the message.
  EXPECT_TRUE(Tell(cId::P_TCP_MIDI_SECURITY, {1}).empty());
  Drain();
  ASSERT_EQ(other.ReceivedCount(), 1u);
  // The message arrives under the number the subscriber gave when it linked, 6000, and not under
  // that of the property.
  EXPECT_EQ(other.Received()[0].mMethod, 6000u);
  EXPECT_EQ(other.Received()[0].mPayload, tBytes{1});
  EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 1);
#ifndef ZMX_PC_BUILD
  EXPECT_EQ(ReadAll(cFileLocations::NetworkSecuritySettingsFilePath()), QByteArray("<Network Security>\n1\n"));
#endif

  cTraceCapture traces;
  // 3 lies above the highest mode, 2, and the second message has no byte at all. Each must leave
  // one ERROR, and neither may reach the subscriber or change the stored mode.
  Tell(cId::P_TCP_MIDI_SECURITY, {3});
  Tell(cId::P_TCP_MIDI_SECURITY, {});
  EXPECT_EQ(traces.Count("ERROR"), 2);
  Drain();
  EXPECT_EQ(other.ReceivedCount(), 1u);
  EXPECT_EQ(mIdentity->GetConfiguredSecurityMode(), 1);

  // A link with sync is sent the current value at once.
  const size_t before = mRequester->ReceivedCount();
  Subscribe(mIdentity.get(), cId::P_TCP_MIDI_SECURITY, 5001, true);
  Subscribe(mIdentity.get(), cId::P_SECURITY_STATUS, 5002, true);
  ASSERT_EQ(ReceivedWithMethod(5001, before).size(), 1u);
  EXPECT_EQ(ReceivedWithMethod(5001, before)[0].mPayload, tBytes{1});
  ASSERT_EQ(ReceivedWithMethod(5002, before).size(), 1u);
  // The status is three bytes: active mode, whether certificate and key are valid, and whether an
  // uploaded pair has been installed.
  EXPECT_EQ(ReceivedWithMethod(5002, before)[0].mPayload.size(), 3u);
  {
    // The recording object is local to this test, while mIdentity lives until TearDown. The link
    // must be removed here, or the inform list would keep the handle of an object that no longer
    // exists.
    cSyscallLocker lock;
    mIdentity->RemoveObjectFromInformLists(0, other.GetHandle());
  }
}

// ---------------------------------------------------------------------------
// Credential upload (4102, 4103)

TEST_F(IdentityTest, UploadedPairIsInstalledUnderFixedNamesWithAPrivateKey) {
  Make();
  Subscribe(mIdentity.get(), cId::P_SECURITY_STATUS, 5099);
  Subscribe(mIdentity.get(), cId::P_UPLOAD_INSTALLED, 5100);
  Subscribe(mIdentity.get(), cId::P_UPLOAD_FAILED, 5101);
  const QString temporary = cId::TemporaryUploadDirectory();

  // The sender's names mean nothing: the certificate arrives first, whatever it is called.
  EXPECT_EQ(UploadText("key.key", Tls().mCertificateA), std::vector<VX_NET_DATA_SCALE>{M_REPLY_OK});
  EXPECT_TRUE(QFileInfo(temporary).isDir());
  // The private key will pass through this folder too, so others must be unable to read it from
  // the first file on.
  EXPECT_FALSE(QFileInfo(temporary).permissions().testFlag(QFileDevice::ReadOther));
  EXPECT_FALSE(QFileInfo(temporary).permissions().testFlag(QFileDevice::ReadGroup));
  EXPECT_EQ(ReadAll(temporary + "/cert.pem"), Tls().mCertificateA);
  // A long key takes several messages.
  EXPECT_EQ(UploadText("authorized_keys", Tls().mRsaKeyA + QByteArray(50000, '\n')),
            std::vector<VX_NET_DATA_SCALE>(2, VX_NET_DATA_SCALE(M_REPLY_OK)));

  EXPECT_EQ(ReceivedWithMethod(5100).size(), 1u);
  EXPECT_TRUE(ReceivedWithMethod(5101).empty());
  // One status message for the whole upload: the arrival of the certificate alone must not
  // announce anything.
  ASSERT_EQ(ReceivedWithMethod(5099).size(), 1u);
  EXPECT_EQ(ReceivedWithMethod(5099)[0].mPayload,
            (tBytes{UBYTE(mIdentity->GetActiveSecurityMode()), UBYTE(mIdentity->IsCertificateAndKeyValid()), 1}));
  EXPECT_TRUE(mIdentity->IsUploadedCertificateInstalled());
  EXPECT_EQ(ReadAll(cFileLocations::TLSCertificateFilePath()), Tls().mCertificateA);
  // The file is stored byte for byte, with the added line feeds, and is not written anew from the
  // parsed key.
  EXPECT_EQ(ReadAll(cFileLocations::TLSKeyFilePath()), Tls().mRsaKeyA + QByteArray(50000, '\n'));
  // The key must end up with read and write for its owner and nothing for group or others,
  // whatever the umask of the process.
  const QFileDevice::Permissions keyMode = QFileInfo(cFileLocations::TLSKeyFilePath()).permissions();
  EXPECT_TRUE(keyMode.testFlag(QFileDevice::ReadOwner) && keyMode.testFlag(QFileDevice::WriteOwner));
  for (QFileDevice::Permission other : {QFileDevice::ExeOwner, QFileDevice::ReadGroup, QFileDevice::WriteGroup,
                                        QFileDevice::ReadOther, QFileDevice::WriteOther})
    EXPECT_FALSE(keyMode.testFlag(other));
  EXPECT_FALSE(QFileInfo::exists(temporary));
  EXPECT_TRUE(
      cId::CheckSSLCertificateAndKeyValid(cFileLocations::TLSCertificateFilePath(), cFileLocations::TLSKeyFilePath()));
}

TEST_F(IdentityTest, InvalidPairsLeaveTheInstalledFilesAlone) {
  // The pairs fail for different reasons: a key that needs a password, a key type other than RSA,
  // two halves that do not match, or a file of the wrong kind. All have to give the same answer
  // and the same clean-up.
  struct sCase {
    const char* mWhat;
    QByteArray mCertificate;
    QByteArray mKey;
  } cases[] = {
      {"encrypted key", Tls().mCertificateA, Tls().mEncryptedRsaKeyA},
      {"EC key and certificate", Tls().mEcCertificate, Tls().mEcKey},
      {"EC key with an RSA certificate", Tls().mCertificateA, Tls().mEcKey},
      {"key of another certificate", Tls().mCertificateB, Tls().mRsaKeyA},
      {"certificate is no PEM", "not a certificate", Tls().mRsaKeyA},
      {"key is a certificate", Tls().mCertificateA, Tls().mCertificateA},
  };
  Make();
  Subscribe(mIdentity.get(), cId::P_SECURITY_STATUS, 5099);
  Subscribe(mIdentity.get(), cId::P_UPLOAD_INSTALLED, 5100);
  Subscribe(mIdentity.get(), cId::P_UPLOAD_FAILED, 5101);
  // Written after Make, so start-up does not judge these texts. They are no credentials at all,
  // which makes an unwanted overwrite easy to see.
  ASSERT_TRUE(WriteAll(cFileLocations::TLSKeyFilePath(), "installed key"));
  ASSERT_TRUE(WriteAll(cFileLocations::TLSCertificateFilePath(), "installed certificate"));
  for (const sCase& c : cases) {
    // One object serves all cases, so each looks at the messages that arrived after this count.
    const size_t before = mRequester->ReceivedCount();
    EXPECT_EQ(UploadText("c.pem", c.mCertificate), std::vector<VX_NET_DATA_SCALE>{M_REPLY_OK}) << c.mWhat;
    // The second file is answered with OK as well: that answer concerns the transfer. The verdict
    // on the pair follows separately as the message to the 5101 subscriber.
    EXPECT_EQ(UploadText("k.key", c.mKey), std::vector<VX_NET_DATA_SCALE>{M_REPLY_OK}) << c.mWhat;
    const std::vector<sRecordedMessage> failures = ReceivedWithMethod(5101, before);
    ASSERT_EQ(failures.size(), 1u) << c.mWhat;
    EXPECT_EQ(failures[0].mPayload, Terminated("Credentials invalid")) << c.mWhat;
    EXPECT_TRUE(ReceivedWithMethod(5099, before).empty()) << c.mWhat;
    EXPECT_TRUE(ReceivedWithMethod(5100, before).empty()) << c.mWhat;
    EXPECT_EQ(ReadAll(cFileLocations::TLSKeyFilePath()), QByteArray("installed key")) << c.mWhat;
    EXPECT_EQ(ReadAll(cFileLocations::TLSCertificateFilePath()), QByteArray("installed certificate")) << c.mWhat;
    // The folder has to be gone before the next case, whose first file must again be taken as the
    // certificate.
    EXPECT_FALSE(QFileInfo::exists(cId::TemporaryUploadDirectory())) << c.mWhat;
    EXPECT_FALSE(mIdentity->IsUploadedCertificateInstalled()) << c.mWhat;
  }
}

TEST_F(IdentityTest, CheckAcceptsBothRsaKeyEncodingsOnlyForTheirOwnCertificate) {
  // mRsaKeyA and mRsaKeyAPkcs1 are both accepted with certificate A, and the second is refused
  // with B. Accepting another encoding must not weaken the check that the two belong together.
  struct sCase {
    QByteArray mCertificate;
    QByteArray mKey;
    bool mValid;
  } cases[] = {
      {Tls().mCertificateA, Tls().mRsaKeyA, true},        {Tls().mCertificateA, Tls().mRsaKeyAPkcs1, true},
      {Tls().mCertificateB, Tls().mRsaKeyB, true},        {Tls().mCertificateB, Tls().mRsaKeyAPkcs1, false},
      {Tls().mCertificateA, Tls().mRsaKeyB, false},       {Tls().mCertificateA, "", false},
  };
  int index = 0;
  for (const sCase& c : cases) {
    ASSERT_TRUE(WriteAll(Path("cert.pem"), c.mCertificate));
    ASSERT_TRUE(WriteAll(Path("key.key"), c.mKey));
    EXPECT_EQ(cId::CheckSSLCertificateAndKeyValid(Path("cert.pem"), Path("key.key")), c.mValid) << index++;
  }
  // A missing key file gives false, the same result as an empty one.
  EXPECT_FALSE(cId::CheckSSLCertificateAndKeyValid(Path("cert.pem"), Path("missing.key")));
}

TEST_F(IdentityTest, CancelFailureAndLostConnectionClearTheTemporaryFolder) {
  Make();
  Subscribe(mIdentity.get(), cId::P_UPLOAD_FAILED, 5101);
  const QString temporary = cId::TemporaryUploadDirectory();

  // Cancel after the certificate: folder gone, and the next file is a certificate again.
  UploadText("c.pem", Tls().mCertificateA);
  ASSERT_TRUE(QFileInfo::exists(temporary + "/cert.pem"));
  Tell(cId::P_CANCEL_UPLOAD_SSL_CERT);
  ASSERT_EQ(ReceivedWithMethod(5101).size(), 1u);
  EXPECT_EQ(ReceivedWithMethod(5101)[0].mPayload, Terminated("Upload Cancelled"));
  EXPECT_FALSE(QFileInfo::exists(temporary));
  // The key file lands in cert.pem, which proves that the cancel also reset the order of files and
  // not just the folder.
  UploadText("k.key", Tls().mRsaKeyA);
  EXPECT_EQ(ReadAll(temporary + "/cert.pem"), Tls().mRsaKeyA);
  Tell(cId::P_CANCEL_UPLOAD_SSL_CERT);

  // The uploader's connection ends.
  Send(mIdentity.get(), cId::P_UPLOAD_SSL_CERT, tBytes(), 0);  // a bare cancel of nothing: refused
  EXPECT_FALSE(QFileInfo::exists(temporary));
  UploadText("c.pem", Tls().mCertificateA);
  ASSERT_TRUE(QFileInfo::exists(temporary));
  {
    cSyscallLocker lock;
    // Connection 7 has uploaded nothing, so its end must not disturb the upload that belongs to
    // connection 0.
    mIdentity->ConnectionTerminated(7, false);  // someone else
  }
  EXPECT_TRUE(QFileInfo::exists(temporary));
  {
    cSyscallLocker lock;
    // The uploader itself is gone and can no longer send the key, so the half-finished pair is
    // dropped.
    mIdentity->ConnectionTerminated(0, false);
  }
  EXPECT_FALSE(QFileInfo::exists(temporary));

  // Too large, or cancelled by an empty body: refused, nothing kept.
  EXPECT_EQ(UploadText("big.pem", QByteArray(70 * 1024, 'A')),
            std::vector<VX_NET_DATA_SCALE>(2, VX_NET_DATA_SCALE(M_REPLY_FAIL)));
  EXPECT_FALSE(QFileInfo::exists(temporary));
  std::vector<VX_NET_DATA_SCALE> answers = UploadText("c.pem", Tls().mCertificateA + QByteArray(60000, '\n'));
  // Two answers show that a file padded with 60000 line feeds needs more than one message. The
  // cancel below relies on that.
  ASSERT_EQ(answers.size(), 2u);
  UploadText("k.key", Tls().mRsaKeyA + QByteArray(60000, '\n'));
  // The pair above was complete; start another and cancel it in the middle.
  std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(mClientFiles.path() + "/k.key"));
  ASSERT_TRUE(transfer);
  cVIDurMessage header;
  ASSERT_TRUE(transfer->PackMessage(header));
  Send(mIdentity.get(), cId::P_UPLOAD_SSL_CERT,
       tBytes(header.GetDataBuffer(), header.GetDataBuffer() + header.GetLength()));
  EXPECT_TRUE(QFileInfo::exists(temporary));
  // An empty body in the middle of a file ends the transfer. It is answered with a single FAIL,
  // and what had arrived is deleted.
  std::vector<sRecordedMessage> got = Send(mIdentity.get(), cId::P_UPLOAD_SSL_CERT, tBytes());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(IdentityTest, SecondClientCannotJoinAPendingUpload) {
  cFakeNetwork network;
  // The second client needs a connection of its own in the fake network, because the answer to it
  // is looked up there.
  network.AddConnection(3, true);
  Make();
  // Connection 0 has sent its certificate and still owes the key. Without the check for the
  // sender, the next file would be taken as that key.
  UploadText("c.pem", Tls().mCertificateA);
  const QString temporary = cId::TemporaryUploadDirectory();
  ASSERT_TRUE(QFileInfo::exists(temporary + "/cert.pem"));
  std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(mClientFiles.path() + "/c.pem"));
  cVIDurMessage header;
  ASSERT_TRUE(transfer->PackMessage(header));
  cTraceCapture traces;
  // Sent from connection 3, so the FAIL shows up in network.mSent and not among the messages
  // recorded for the fixture's own client.
  Send(mIdentity.get(), cId::P_UPLOAD_SSL_CERT,
       tBytes(header.GetDataBuffer(), header.GetDataBuffer() + header.GetLength()), 3);
  ASSERT_EQ(network.mSent.size(), 1u);
  EXPECT_EQ(network.mSent[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_TRUE(traces.Contains("another upload is in progress"));
  // Nothing from the second client may be stored as the key of the pending pair.
  EXPECT_FALSE(QFileInfo::exists(temporary + "/key.key"));
}

// ---------------------------------------------------------------------------
// Reboot (266) and sync (264)

TEST_F(IdentityTest, RebootIsRecordedOnTheSimulatedBoardAndRefusedUnlessChosen) {
  Make();
  const QString marker = cSimulatedSystemReboot::MarkerPath();
  // The marker must lie inside the test's own directory, so that no run leaves a file elsewhere or
  // finds one from before.
  EXPECT_TRUE(marker.startsWith(mDir.path()));
  cTraceCapture traces;
  // No reboot instance has been chosen yet. The request has to be refused with a trace, so running
  // the tests cannot restart the machine.
  EXPECT_TRUE(Tell(cId::M_REBOOT).empty());
  EXPECT_TRUE(traces.Contains("Reboot refused"));
  EXPECT_FALSE(QFileInfo::exists(marker));

  cSimulatedSystemReboot simulated;
  // Only a pointer to the local object is handed over; TearDown clears it again.
  cSystemReboot::SetInstance(&simulated);
  Tell(cId::M_REBOOT);
  // Sent between the two reboots to show that a sync does not count as one.
  Tell(cId::M_SYNC);
  Tell(cId::M_REBOOT);
  const QList<QByteArray> lines = ReadAll(marker).split('\n');
  // Two lines, each with its line feed, split into three parts, the last one empty. A sync that
  // wrote to the marker would make it four, and a reboot that overwrote the file instead of
  // appending would make it two.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("reboot "));
  EXPECT_TRUE(lines[1].startsWith("reboot "));
  EXPECT_TRUE(lines[2].isEmpty());
}
