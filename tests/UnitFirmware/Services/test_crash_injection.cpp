// VoskerUnit killed with SIGKILL at random moments while a client keeps changing its
// unit name, network settings, NTP servers, security mode, TLS key and certificate and
// mixer configuration. After every kill each file is whole and holds a value the client
// sent, never one older than the unit had confirmed; key and certificate belong
// together; and the restarted unit reports what its files hold: a name, the security
// mode, the addresses, the servers and a mixer configuration the client sent.
//
// ZMX_CRASH_KILLS sets the number of kills (a handful by default, for CI).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "Identity/JTIdentification.h"
#include "ServicesTestSupport.h"
#include "NetworkConnection.h"
#include "Support/TestAddresses.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "TestCredentials.h"
#include "UnitFinder.h"
#include "VIDur/Core/FinderTestSupport.h"
#include "VIDurFileTransfer.h"

namespace {

const char* const UNIT = "Crash Unit";
// The unit's address.
QString Address() { return nTestAddresses::Host(74); }
const int INPUT_PAIRS = 32;  // a 64-channel unit
// Client parameters the unit's values are linked to.
const VX_NET_DATA_SCALE SECURITY_STATUS = 4096;
const VX_NET_DATA_SCALE INPUT_STEREO = 4097;
// "Mixer Configuration": input stereo pairs, one byte each.
const VX_NET_DATA_SCALE MIXER_INPUT_STEREO = 4098;
const VX_NET_DATA_SCALE VERSION_REPLY_LENGTH = 19;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// --- The unit program on one data root, restarted after every kill.

class cCrashUnit {
 public:
  explicit cCrashUnit(const QString& root) : mRoot(root), mLog(root + "/unit.log") {}
  ~cCrashUnit() {
    if (mProcess.state() == QProcess::NotRunning) return;
    ::kill(pid_t(mProcess.processId()), SIGTERM);
    if (!mProcess.waitForFinished(20000)) mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  // Starts the unit and waits until it serves; its port, or 0.
  quint16 Start() {
    const qint64 from = QFileInfo(mLog).size();
    mProcess.setStandardOutputFile(mLog, QIODevice::Append);
    mProcess.setStandardErrorFile(mLog, QIODevice::Append);
    mProcess.start(ZMX_VOSKER_UNIT_PROGRAM, {"--simulated-board", "ZMX_64", "--data-root", mRoot, "--vidur-address",
                                             Address(), "--vidur-port", "0"});
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && mProcess.state() != QProcess::NotRunning) {
      const QByteArray output = Read(mLog).mid(int(from));
      const int at = output.indexOf("[UNIT PORT] ");
      if (at >= 0 && output.contains("Booted in:"))
        return quint16(output.mid(at + 12, output.indexOf('\n', at) - at - 12).toUInt());
      mProcess.waitForFinished(50);
    }
    return 0;
  }
  void Kill() {
    ::kill(pid_t(mProcess.processId()), SIGKILL);
    mProcess.waitForFinished(20000);
  }
  QString LogTail() const { return QString::fromLocal8Bit(Read(mLog).right(3000)); }

 private:
  QString mRoot;
  QString mLog;
  QProcess mProcess;
};

// --- The client: a VIDur program of its own in this process, one per unit run.

struct sTarget {
  UWORD mConnection = 0;
  VX_NET_DATA_SCALE mHandle = 0;
};

class cClient {
 public:
  bool Connect(quint16 port) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(
        sUnit{QHostAddress(Address()), UNIT, QString(), "port:" + QString::number(port)});
    mSyscall.reset(new cSyscallThread());
    mSyscall->StartSyscall();
    {
      cSyscallLocker lock;
      mObject.reset(new cRecordingObject("Crash Test Client", 2));
    }
    return Find("Box Identification", mIdentity) && Find("NTP Servers", mServers) &&
           Find("Mixer Configuration", mMixer);
  }
  void Disconnect() {
    if (!mSyscall) return;
    mSyscall->QuitSyscallAndWait();
    {
      cSyscallLocker lock;
      mObject.reset();
    }
    mSyscall.reset();
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    // The next client must not inherit this one's connection to the unit.
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }
  ~cClient() { Disconnect(); }

  void Send(const sTarget& to, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    cVIDurMessage message = MakeMessage(to.mConnection, to.mHandle, mObject->GetHandle(), method, payload);
    cSyscallLocker lock;
    SyscallSendMessage(message);
  }
  // The payload of the reply to one request.
  tBytes Ask(const sTarget& to, VX_NET_DATA_SCALE method) {
    const size_t before = mObject->ReceivedCount();
    Send(to, method);
    if (!WaitUntil([&] { return mObject->ReceivedCount() > before; })) return {};
    return mObject->Received()[before].mPayload;
  }
  // The value the unit sends for one of its parameters when linked with sync.
  tBytes Synced(const char* object, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE into) {
    QueueParameterLink((std::string(UNIT) + "/" + object).c_str(), parameter, mObject->GetName(), into, true, false);
    tBytes value;
    WaitUntil([&] {
      for (const sRecordedMessage& m : mObject->Received())
        if (m.mMethod == into) value = m.mPayload;
      return !value.empty();
    });
    return value;
  }
  // Sends a file by file transfer on method, every message at once.
  void Upload(const sTarget& to, VX_NET_DATA_SCALE method, const QString& path) {
    std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(path));
    cVIDurMessage message;
    while (transfer && transfer->PackMessage(message))
      Send(to, method, tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength()));
  }
  // Replies of the version request, which follow everything sent before them.
  size_t Pongs() {
    size_t count = 0;
    for (const sRecordedMessage& m : mObject->Received())
      if (m.mMethod == M_REPLY_OK && m.mPayload.size() == VERSION_REPLY_LENGTH) ++count;
    return count;
  }

  sTarget mIdentity, mServers, mMixer;

 private:
  // Asked again while the answer is "not found": the connection to a unit just started
  // may not be up yet.
  bool Find(const char* name, sTarget& target) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
      cTestFinder* finder;
      {
        cSyscallLocker lock;
        finder = new cTestFinder("Crash Test Finder");
        finder->SeekObject((std::string(UNIT) + "/" + name).c_str());
      }
      const bool answered = WaitUntil([&] { return finder->mAnswered.load(); });
      target.mConnection = finder->mConnection;
      target.mHandle = finder->mHandle;
      {
        cSyscallLocker lock;
        delete finder;
      }
      if (answered && target.mHandle != 0xFFFFFFFF) return true;
      QThread::msleep(200);
    }
    printf("[CRASH] %s not found\n", name);
    return false;
  }

  std::unique_ptr<cSyscallThread> mSyscall;
  std::unique_ptr<cRecordingObject> mObject;
};

// --- The values sent, per setting, in order. Value 0 is what a first start writes.

struct sHistory {
  std::vector<QByteArray> mNames{"ZMX-64"};
  std::vector<QByteArray> mAddresses{"192.168.1.90"};
  std::vector<QByteArray> mDnsFiles{""};
  std::vector<QByteArray> mNtpFiles{"\n\n\n"};
  std::vector<tBytes> mStereo{tBytes(INPUT_PAIRS, 0)};
  // Sent before the last answered version request: the unit had handled them.
  // The script and the DNS file are two files: a kill between their writes leaves the
  // script newer, so the DNS file is held only to what was confirmed.
  size_t mNamesDone = 0, mAddressesDone = 0, mDnsDone = 0, mNtpDone = 0, mStereoDone = 0;
};

// The index of value in list, or -1.
template <typename T>
int IndexOf(const std::vector<T>& list, const T& value) {
  const auto at = std::find(list.begin(), list.end(), value);
  return at == list.end() ? -1 : int(at - list.begin());
}

QByteArray Dotted(quint32 value) {
  return QByteArray::number(value >> 24) + '.' + QByteArray::number((value >> 16) & 255) + '.' +
         QByteArray::number((value >> 8) & 255) + '.' + QByteArray::number(value & 255);
}

tBytes Field(const QByteArray& text) {
  tBytes field(16, ' ');
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

class CrashInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mRoot.isValid());
    cFileLocations::SetUnitFamily(UNIT_FAMILY_VOSKER);
    cFileLocations::SetDataRoot(mRoot.path());
    const sTestCredentials& tls = TestCredentials();
    ASSERT_TRUE(tls.mMade);
    mPairs[0] = {tls.mRsaKeyA, tls.mCertificateA};
    mPairs[1] = {tls.mRsaKeyB, tls.mCertificateB};
    for (int p = 0; p < 2; ++p) {
      ASSERT_TRUE(WriteAll(Upload(p, "key"), mPairs[p].first));
      ASSERT_TRUE(WriteAll(Upload(p, "cert"), mPairs[p].second));
    }
  }
  void TearDown() override { cFileLocations::ResetConfiguration(); }

  QString Upload(int pair, const char* kind) const {
    return mClientFiles.path() + "/" + QString::number(pair) + kind + ".pem";
  }

  // One change of each setting in turn; step counts every change ever sent.
  void Change(cClient& client, quint32 step) {
    switch (step % 5) {
      case 0: {
        const QByteArray name = "Crash " + QByteArray::number(step);
        mHistory.mNames.push_back(name);
        client.Send(client.mIdentity, cJTIdentification::M_SET_UNIT_NAME, Terminated(name.toStdString()));
        break;
      }
      case 1: {
        const QByteArray address = Dotted(0x0A000000u | (step & 0xFFFFFF));
        const QByteArray dns = Dotted(0xAC100000u | (step & 0xFFFF));
        mHistory.mAddresses.push_back(address);
        mHistory.mDnsFiles.push_back("nameserver " + dns + "\n");
        tBytes settings{0};
        for (const QByteArray& field : {address, QByteArray("255.0.0.0"), QByteArray("10.0.0.1"), dns, QByteArray()})
          settings = Concat(settings, Field(field));
        client.Send(client.mIdentity, cJTIdentification::M_SET_NETWORK_SETTINGS, settings);
        break;
      }
      case 2: {
        const QByteArray server = "s" + QByteArray::number(step) + ".example";
        const QByteArray address = Dotted(0x0A000000u | (step & 0xFFFFFF));
        mHistory.mNtpFiles.push_back("server " + server + "\n\nserver " + address + "\n");
        client.Send(client.mServers, M_ALL_SET_CURRENT_STORE,
                    Concat(Concat(Terminated(server.toStdString()), Terminated("")),
                           Terminated(address.toStdString())));
        break;
      }
      case 3:
        client.Send(client.mIdentity, cJTIdentification::P_TCP_MIDI_SECURITY, {UBYTE(step / 5 % 3)});
        break;
      case 4: {
        tBytes stereo(INPUT_PAIRS, 0);
        for (int p = 0; p < INPUT_PAIRS; ++p) stereo[size_t(p)] = UBYTE((step >> (p % 24)) & 1);
        stereo[31] = UBYTE(step / 5 % 2);
        mHistory.mStereo.push_back(stereo);
        client.Send(client.mMixer, MIXER_INPUT_STEREO, stereo);
        break;
      }
    }
  }

  // The files after a kill: each whole and no older than what the unit had confirmed.
  // Returns the security mode the file holds.
  int CheckFiles(int kill) {
    const QByteArray name = Read(cFileLocations::UnitNameFilePath());
    const int nameAt = IndexOf(mHistory.mNames, name);
    EXPECT_GE(nameAt, int(mHistory.mNamesDone)) << "kill " << kill << ": unit name '" << name.constData() << "'";

    const QByteArray script = Read(cFileLocations::NetworkSettingsFilePath());
    const int from = script.indexOf("ifconfig eth0 ") + 14;
    const QByteArray address = script.mid(from, script.indexOf(' ', from) - from);
    EXPECT_TRUE(script.endsWith("DNSSettings /etc/resolv.conf\n")) << "kill " << kill << ": " << script.constData();
    EXPECT_GE(IndexOf(mHistory.mAddresses, address), int(mHistory.mAddressesDone))
        << "kill " << kill << ": " << script.constData();
    const QByteArray dns = Read(cFileLocations::DNSSettingsFilePath());
    EXPECT_GE(IndexOf(mHistory.mDnsFiles, dns), int(mHistory.mDnsDone)) << "kill " << kill << ": " << dns.constData();

    const QByteArray ntp = Read(cFileLocations::NTPConfFilePath());
    EXPECT_GE(IndexOf(mHistory.mNtpFiles, ntp), int(mHistory.mNtpDone)) << "kill " << kill << ": " << ntp.constData();

    const QByteArray security = Read(cFileLocations::NetworkSecuritySettingsFilePath());
    const int mode = security.mid(19, 1).toInt();
    EXPECT_TRUE(security == "<Network Security>\n" + QByteArray::number(mode) + "\n")
        << "kill " << kill << ": " << security.constData();

    // The pair as the unit reads it at start, which first finishes a replacement the kill
    // interrupted.
    cAtomicFile::CompleteReplacement(QFileInfo(cFileLocations::TLSKeyFilePath()).absolutePath(),
                                     QLatin1String(cJTIdentification::TLS_PAIR_SET));
    const std::pair<QByteArray, QByteArray> pair{Read(cFileLocations::TLSKeyFilePath()),
                                                 Read(cFileLocations::TLSCertificateFilePath())};
    EXPECT_TRUE(pair == mPairs[0] || pair == mPairs[1]) << "kill " << kill << ": key and certificate differ";
    return mode;
  }

  // The restarted unit against its files; what it reports becomes the confirmed state.
  void CheckUnit(cClient& client, int mode, int run) {
    tBytes nameReply = client.Ask(client.mIdentity, cJTIdentification::M_GET_UNIT_NAME);
    nameReply.push_back(0);
    const QByteArray name(reinterpret_cast<const char*>(nameReply.data()));
    EXPECT_FALSE(name.isEmpty()) << "run " << run;
    EXPECT_EQ(name, Read(cFileLocations::UnitNameFilePath())) << "run " << run;
    mHistory.mNamesDone = size_t(std::max(0, IndexOf(mHistory.mNames, name)));

    const tBytes status = client.Synced("Box Identification", cJTIdentification::P_SECURITY_STATUS, SECURITY_STATUS);
    ASSERT_EQ(status.size(), 3u) << "run " << run;
    EXPECT_EQ(int(status[0]), mode) << "run " << run << ": the unit does not run in the mode it had";
    if (run > 0) {
      EXPECT_EQ(status[1], 1) << "run " << run << ": key and certificate not valid";
    }

    const tBytes settings = client.Ask(client.mIdentity, cJTIdentification::M_GET_NETWORK_SETTINGS);
    ASSERT_EQ(settings.size(), 81u);
    const QByteArray address = QByteArray(reinterpret_cast<const char*>(&settings[1]), 16).trimmed();
    EXPECT_GE(IndexOf(mHistory.mAddresses, address), int(mHistory.mAddressesDone)) << "run " << run;
    mHistory.mAddressesDone = size_t(std::max(0, IndexOf(mHistory.mAddresses, address)));

    tBytes servers = client.Ask(client.mServers, M_ALL_GET_CURRENT_STORE);
    servers.push_back(0);
    const QByteArray first(reinterpret_cast<const char*>(servers.data()));
    const QByteArray ntp = Read(cFileLocations::NTPConfFilePath());
    EXPECT_TRUE(ntp.startsWith(first.isEmpty() ? QByteArray("\n") : "server " + first + "\n")) << "run " << run;
    mHistory.mNtpDone = size_t(std::max(0, IndexOf(mHistory.mNtpFiles, ntp)));

    // The unit takes a message of pairs one pair at a time: each pair holds a value sent
    // for it since the last confirmation.
    const tBytes stereo = client.Synced("Mixer Configuration", MIXER_INPUT_STEREO, INPUT_STEREO);
    ASSERT_EQ(stereo.size(), size_t(INPUT_PAIRS)) << "run " << run;
    for (size_t p = 0; p < stereo.size(); ++p) {
      bool sent = false;
      for (size_t k = mHistory.mStereoDone; k < mHistory.mStereo.size() && !sent; ++k)
        sent = mHistory.mStereo[k][p] == stereo[p];
      EXPECT_TRUE(sent) << "run " << run << ": mixer configuration pair " << p;
    }
    const int stereoAt = IndexOf(mHistory.mStereo, stereo);
    if (stereoAt >= int(mHistory.mStereoDone)) mHistory.mStereoDone = size_t(stereoAt);
  }

  // The history as it stood when a version request was sent: once answered, all of it
  // was handled.
  void Confirm(const sHistory& asked) {
    mHistory.mNamesDone = asked.mNames.size() - 1;
    mHistory.mAddressesDone = asked.mAddresses.size() - 1;
    mHistory.mDnsDone = asked.mDnsFiles.size() - 1;
    mHistory.mNtpDone = asked.mNtpFiles.size() - 1;
    mHistory.mStereoDone = asked.mStereo.size() - 1;
  }

  QTemporaryDir mRoot;
  QTemporaryDir mClientFiles;
  std::pair<QByteArray, QByteArray> mPairs[2];
  sHistory mHistory;
};

TEST_F(CrashInjection, EveryStoredFileIsOldOrNewAfterAKill) {
  const int kills = qEnvironmentVariableIntValue("ZMX_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("ZMX_CRASH_KILLS")
                                                                         : 4;
  cCrashUnit unit(mRoot.path());
  quint32 step = 1;
  int pair = 0;
  int landedInWrites = 0;
  int seenLeftovers = 0;
  int mode = 0;
  for (int run = 0; run <= kills; ++run) {
    const quint16 port = unit.Start();
    ASSERT_NE(port, 0) << "run " << run << "\n" << unit.LogTail().toStdString();
    cClient client;
    ASSERT_TRUE(client.Connect(port)) << "run " << run << "\n" << unit.LogTail().toStdString();
    CheckUnit(client, mode, run);
    if (HasFailure()) break;
    if (run == 0) {
      // A valid pair first, so that every mode can run.
      client.Upload(client.mIdentity, cJTIdentification::P_UPLOAD_SSL_CERT, Upload(0, "cert"));
      client.Upload(client.mIdentity, cJTIdentification::P_UPLOAD_SSL_CERT, Upload(0, "key"));
      ASSERT_TRUE(WaitUntil([&] { return Read(cFileLocations::TLSKeyFilePath()) == mPairs[0].first; }));
    }
    if (run == kills) break;

    // Changes until the kill, at most two version requests unanswered; each answered
    // one confirms what was sent before it.
    const qint64 killAt = QRandomGenerator::global()->bounded(20, 700);
    const quint32 uploadAt = step + QRandomGenerator::global()->bounded(5u, 60u);
    std::vector<sHistory> asked;
    size_t confirmed = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < killAt) {
      const size_t answered = client.Pongs();
      if (answered > confirmed) {
        Confirm(asked[answered - 1]);
        confirmed = answered;
      }
      if (asked.size() - answered >= 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        continue;
      }
      if (step >= uploadAt && step < uploadAt + 5) {
        pair = 1 - pair;
        client.Upload(client.mIdentity, cJTIdentification::P_UPLOAD_SSL_CERT, Upload(pair, "cert"));
        client.Upload(client.mIdentity, cJTIdentification::P_UPLOAD_SSL_CERT, Upload(pair, "key"));
      }
      for (int i = 0; i < 5; ++i) Change(client, step++);
      asked.push_back(mHistory);
      client.Send(client.mIdentity, cJTIdentification::M_GET_VERSION_STRING);
    }
    unit.Kill();
    client.Disconnect();

    // A temporary file beside the settings shows the kill landed inside a write.
    const QStringList leftovers =
        QDir(cFileLocations::NetworkSettingsDirectory()).entryList({"*.??????"}, QDir::Files | QDir::Hidden) +
        QDir(cFileLocations::PersistentDataDirectory()).entryList({"*.??????"}, QDir::Files | QDir::Hidden);
    if (leftovers.size() > seenLeftovers) ++landedInWrites;
    seenLeftovers = leftovers.size();
    mode = CheckFiles(run);
    if (HasFailure()) break;
  }
  printf("[CRASH] %d kills, %d inside a write, %u changes sent\n", kills, landedInWrites, unsigned(step - 1));
}

}  // namespace
