// MIDI peers of a 32-channel unit program over TCP on 127.0.0.1: plain peers (mode 0)
// driving the mixer and hearing the unit and each other, the 20 connection slots, and TLS
// peers (mode 1) with their login packet; modes without a server.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <memory>

#include "FileLocations.h"
#include "MIDI/MIDISoftControlManager.h"
#include "MIDI/UnitMIDIManager.h"
#include "Playback/PlaybackManager.h"
#include "Support/UnitFiles.h"
#include "Support/UnitProgramClient.h"
#include "UnitFirmware/Playback/PlaybackTestSupport.h"
#include "UnitFirmware/Services/TestCredentials.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"
#include "UserProfile.h"

namespace {

using namespace nUnitProgram;

const sTestCredentials& Credentials() {
  static const sTestCredentials credentials = nTestCredentials::Make();
  return credentials;
}

tBytes Sysex(UBYTE channel, UBYTE command, const tBytes& data) {
  tBytes out;
  out.reserve(11 + data.size());
  out.insert(out.end(), cUnitMIDIManager::SYSEX_HEADERSTART, cUnitMIDIManager::SYSEX_HEADERSTART + 6);
  out.insert(out.end(), {1, 0, channel, command});
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0xF7);
  return out;
}

// A MIDI peer: a plain socket, or a TLS one that has not logged in yet.
class cPeer {
public:
  explicit cPeer(quint16 port, bool tls = false) {
    if (tls) {
      QSslSocket* ssl = new QSslSocket();
      ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
      ssl->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
      mSocket.reset(ssl);
    } else {
      mSocket.reset(new QTcpSocket());
      mSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
  }
  bool Connected(int timeoutMs = 60000) { return mSocket->waitForConnected(timeoutMs); }
  bool Encrypted(int timeoutMs = 60000) { return static_cast<QSslSocket*>(mSocket.get())->waitForEncrypted(timeoutMs); }
  void Write(const tBytes& bytes) {
    mSocket->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    mSocket->flush();
    mSocket->waitForBytesWritten(1000);
  }
  // Waits until count bytes arrived (or the time is up) and takes them.
  tBytes Read(size_t count, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (size_t(mBuffer.size()) < count && timer.elapsed() < timeoutMs) {
      if (mSocket->bytesAvailable() == 0 && !mSocket->waitForReadyRead(50)) {
        if (mSocket->state() == QAbstractSocket::UnconnectedState) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
      mBuffer += mSocket->readAll();
    }
    const int take = int(std::min<size_t>(count, size_t(mBuffer.size())));
    tBytes out(mBuffer.begin(), mBuffer.begin() + take);
    mBuffer.remove(0, take);
    return out;
  }
  // True when the unit closed the connection within the time, with no byte before.
  bool ClosedWithoutReply(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (mSocket->state() != QAbstractSocket::UnconnectedState && timer.elapsed() < timeoutMs) {
      mSocket->waitForReadyRead(50);
      mBuffer += mSocket->readAll();
    }
    mBuffer += mSocket->readAll();
    return mSocket->state() == QAbstractSocket::UnconnectedState && mBuffer.isEmpty();
  }
  // Waits until bytes arrive and takes everything up to and with them; false when they
  // never came. before, when given, gets what came ahead of them.
  bool ReadThrough(const tBytes& bytes, QByteArray* before = nullptr, int timeoutMs = 60000) {
    const QByteArray wanted(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    QElapsedTimer timer;
    timer.start();
    int at;
    while ((at = mBuffer.indexOf(wanted)) < 0) {
      if (timer.elapsed() > timeoutMs) return false;
      if (mSocket->bytesAvailable() == 0 && !mSocket->waitForReadyRead(50)) {
        if (mSocket->state() == QAbstractSocket::UnconnectedState) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
      mBuffer += mSocket->readAll();
    }
    if (before) *before = mBuffer.left(at);
    mBuffer.remove(0, at + wanted.size());
    return true;
  }
  void Close() {
    mSocket->disconnectFromHost();
    if (mSocket->state() != QAbstractSocket::UnconnectedState) mSocket->waitForDisconnected(2000);
  }
  std::unique_ptr<QTcpSocket> mSocket;
  QByteArray mBuffer;
};

class TCPMidiProgramTest : public cUnitProgramFixture {
protected:
  QStringList Arguments() const override { return {"--midi-port", "0"}; }
  void SetUp() override {
    cUnitProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mUnit->WaitForOutput("[MIDI PORT] ")) << mUnit->mOutput.constData();
    mMixer = Find("Mixer");
    ASSERT_NE(mMixer, INVALID_HANDLE);
  }
  quint16 MIDIPort() {
    const int at = mUnit->mOutput.indexOf("[MIDI PORT] ");
    return at < 0 ? 0 : quint16(mUnit->mOutput.mid(at + 12, mUnit->mOutput.indexOf('\n', at) - at - 12).toUInt());
  }
  // A peer whose manager exists and is linked (a MIDI message of another peer reaches it).
  std::unique_ptr<cPeer> Peer(int slot, bool tls = false) {
    // A slot freed by a peer that left still holds its manager until the next connection
    // takes it: the new peer is served once the unit logs its connection.
    const int served = mUnit->EventLog().count("(Ext-Control)") - mUnit->EventLog().count("Disconnected (Ext-Control)");
    std::unique_ptr<cPeer> peer(new cPeer(MIDIPort(), tls));
    EXPECT_TRUE(peer->Connected());
    if (!tls) {
      EXPECT_TRUE(Spin([&] {
        const QByteArray log = mUnit->EventLog();
        return log.count("(Ext-Control)") - log.count("Disconnected (Ext-Control)") > served;
      }));
      ServedIn(slot);
    }
    return peer;
  }
  // The server thread makes a peer's manager and asks for its links as it takes the
  // connection: once the manager is registered, its links are made when this returns.
  void ServedIn(int slot) {
    EXPECT_TRUE(Spin([&] { return Find(ManagerName(slot)) != INVALID_HANDLE; })) << ManagerName(slot);
    EXPECT_TRUE(LinksMade());
  }
  static std::string ManagerName(int slot) {
    char name[32];
    snprintf(name, sizeof(name), "TCP MIDI Manager %02d", slot + 1);
    return name;
  }
  // The last value the client heard for a parameter (empty when none).
  tBytes Last(VX_NET_DATA_SCALE method) {
    for (auto it = mClient->mInforms.rbegin(); it != mClient->mInforms.rend(); ++it)
      if (it->mMethod == method) return it->mPayload;
    return {};
  }
  bool WaitFor(VX_NET_DATA_SCALE method, const tBytes& value, int timeoutMs = 60000) {
    return Spin([&] { return Last(method) == value; }, timeoutMs);
  }
  // The unit's event log holds text count times or more (polled: the log is written by its
  // own thread).
  bool Logged(const QByteArray& text, int count = 1) {
    return Spin([&] { return mUnit->EventLog().count(text) >= count; });
  }
  VX_NET_DATA_SCALE mMixer = INVALID_HANDLE;
};

TEST_F(TCPMidiProgramTest, PeersDriveTheMixerHearTheUnitAndEachOther) {
  std::unique_ptr<cPeer> a = Peer(0);
  std::unique_ptr<cPeer> b = Peer(1);
  Subscribe(mMixer, 0x7080 + 3);
  Subscribe(mMixer, 0x7000 + 7);

  // A note-on from A mutes input 4; B hears A's bytes; A hears nothing back (nothing
  // comes ahead of what the client sends next).
  const tBytes note = {0x90, 3, 64};
  a->Write(note);
  ASSERT_TRUE(WaitFor(0x7080 + 3, {1}));
  EXPECT_EQ(b->Read(3), note);

  // The client's mute and fader reach both peers as a note pair and an NRPN.
  Send(mMixer, 0x7080 + 5, {1});
  const tBytes mute = {0x90, 5, 127, 5, 0};
  QByteArray ahead;
  EXPECT_TRUE(a->ReadThrough(mute, &ahead));
  EXPECT_TRUE(ahead.isEmpty()) << ahead.toHex().constData();
  EXPECT_TRUE(b->ReadThrough(mute));
  Send(mMixer, 0x7000 + 6, {0x80, 0x00});
  const tBytes fader = {0xB0, 99, 6, 98, 23, 6, 105};
  EXPECT_EQ(a->Read(7), fader);
  EXPECT_EQ(b->Read(7), fader);

  // An NRPN in three writes still sets the fader (a stream read in parts: in process,
  // cMIDIManagerTest).
  a->Write({0xB0, 99, 7});
  a->Write({98, 23});
  a->Write({6, 1});
  EXPECT_TRUE(WaitFor(0x7000 + 7, {0x50, 0x74}));

  // The name of input 3 asked for by SysEx: every peer gets the answer.
  const VX_NET_DATA_SCALE names = Find("Input Channel Name Colour Manager");
  ASSERT_NE(names, INVALID_HANDLE);
  Send(names, 4096 + 2, {'L', 'e', 'c', 't', 'e', 'r', 'n', 0});
  Settle();
  a->Write(Sysex(0, 9, {2}));
  tBytes expected = Sysex(0, 10, {2, 'L', 'e', 'c', 't', 'e', 'r', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(a->Read(28), expected);
  // B hears the answer, then A's query passed on (after what the fader and the name sent
  // to the peers).
  EXPECT_TRUE(b->ReadThrough(expected));
  EXPECT_EQ(b->Read(12), Sysex(0, 9, {2}));

  // A send level to a zone.
  Subscribe(mMixer, 0x2000 + 3 * 64 + 4);
  a->Write(Sysex(0, 2, {3, 1, 4, 105}));
  EXPECT_TRUE(WaitFor(0x2000 + 3 * 64 + 4, {0x80, 0x00}));
}

TEST_F(TCPMidiProgramTest, ScenesFromPeersAndToPeers) {
  std::unique_ptr<cPeer> a = Peer(0);
  const VX_NET_DATA_SCALE map = Find("MIDI Manager");
  const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
  ASSERT_NE(map, INVALID_HANDLE);
  ASSERT_NE(scenes, INVALID_HANDLE);
  Subscribe(map, cUnitMIDIManager::SCENE_REQUEST);
  // Bank 2, program 44: scene 300 asked of the scene manager; scene 500 (bank 3, program
  // 116) is not: the request the peer sends after it is the next one heard.
  const tBytes scene300 = {0xB0, 0, 2, 0xC0, 44};
  a->Write(scene300);
  ASSERT_TRUE(WaitFor(cUnitMIDIManager::SCENE_REQUEST, {0x01, 0x2C}));
  mClient->mInforms.clear();
  a->Write({0xB0, 0, 3, 0xC0, 116});
  a->Write(scene300);
  ASSERT_TRUE(Spin([&] { return mClient->Count(cUnitMIDIManager::SCENE_REQUEST) > 0; }));
  EXPECT_EQ(mClient->mInforms.front().mPayload, tBytes({0x01, 0x2C}));
  // A recall by a client reaches the peer as bank select and program change.
  Send(scenes, 4096, {0x00, 0x07});
  EXPECT_TRUE(a->ReadThrough({0xB0, 0, 0, 0xC0, 7}));
}

TEST_F(TCPMidiProgramTest, TwentyPeersAtOnceAndASlotFreedForTheNext) {
  std::vector<std::unique_ptr<cPeer>> peers;
  for (int k = 0; k < 20; ++k) peers.push_back(Peer(k));
  // The 21st is closed at once.
  cPeer extra(MIDIPort());
  ASSERT_TRUE(extra.Connected());
  EXPECT_TRUE(extra.ClosedWithoutReply(60000));
  EXPECT_TRUE(mUnit->WaitForOutput("No available TCP-MIDI connections", 60000));

  // One peer leaves; once the unit has seen it go, the next connection takes its slot
  // and is served.
  const int gone = mUnit->EventLog().count("Disconnected (Ext-Control)");
  peers[4]->Close();
  ASSERT_TRUE(Logged("Disconnected (Ext-Control)", gone + 1));
  std::unique_ptr<cPeer> next = Peer(4);
  Subscribe(mMixer, 0x7080 + 9);
  next->Write({0x90, 9, 100});
  EXPECT_TRUE(WaitFor(0x7080 + 9, {1}));
  // Every other peer hears it.
  EXPECT_EQ(peers[0]->Read(3), tBytes({0x90, 9, 100}));
  EXPECT_EQ(peers[19]->Read(3), tBytes({0x90, 9, 100}));
}

TEST_F(TCPMidiProgramTest, SysexStartsATrackAndPressesASoftControl) {
  // Track 4 in the library before start (the library is read at start).
  cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL);
  cFileLocations::SetDataRoot(mUnit->mRoot.path());
  const QString audio = cFileLocations::AudioFileDirectory();
  cFileLocations::ResetConfiguration();
  ASSERT_TRUE(QDir().mkpath(audio));
  ASSERT_TRUE(WriteAll(audio + "/" + TrackFileName(4, "Track 4.wav"), WavBytes(30, 48000)));
  ASSERT_TRUE(WriteFakeDf(mUnit->mRoot.path() + "/sim/bin", 3000000));
  RestartUnit();
  ASSERT_TRUE(mUnit->WaitForOutput("[MIDI PORT] ")) << mUnit->mOutput.constData();

  std::unique_ptr<cPeer> a = Peer(0);
  std::unique_ptr<cPeer> b = Peer(1);
  const VX_NET_DATA_SCALE playback = Find("Playback Manager");
  const VX_NET_DATA_SCALE controls = Find(cMIDISoftControlManager::OBJECT_NAME);
  ASSERT_NE(playback, INVALID_HANDLE);
  ASSERT_NE(controls, INVALID_HANDLE);
  const VX_NET_DATA_SCALE channelState = cPlaybackManager::P_CHANNEL_STATE;
  Subscribe(playback, channelState);

  // Player 0, track 3: track 4 plays.
  auto playing = [&] {
    for (const sReceived& r : mClient->mInforms) {
      if (r.mMethod != channelState) continue;
      const sChannelStateMessage state = DecodeChannelState(r.mPayload);
      if (state.mState == cPlayback::Playing && state.mTrack == 4) return true;
    }
    return false;
  };
  a->Write(Sysex(0, 6, {0, 3}));
  EXPECT_TRUE(Spin(playing));

  // Control 4 sends a custom MIDI string: pressed by SysEx 7, every peer hears it.
  cVIDurMessage packed;
  Setting({{0, cSoftControlSetting::CUSTOM_MIDI_STRING}, {4, 3}, {5, 0x90}, {6, 0x3C}, {7, 0x7F}})
      .SetLengthAndPackMessage(packed);
  Send(controls, cMIDISoftControlManager::FIRST_SETTING + 3,
       tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));
  // The manager makes the control as it takes the setting; its links are made then.
  ASSERT_TRUE(LinksMade());
  const tBytes string = {0x90, 0x3C, 0x7F};
  a->Write(Sysex(0, 7, {3}));
  EXPECT_TRUE(b->ReadThrough(string));
  EXPECT_TRUE(a->ReadThrough(string));
}

// Mode 1: the key pair made for the test in the network-settings folder.
class TCPMidiTLSProgramTest : public TCPMidiProgramTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(Credentials().mMade) << "openssl could not make the test credentials";
    cUnitProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    Configure(1, true);
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ")) << mUnit->mOutput.constData();
    Connect();
    ASSERT_TRUE(mUnit->WaitForOutput("[MIDI PORT] ")) << mUnit->mOutput.constData();
    mMixer = Find("Mixer");
  }
  void Configure(int mode, bool keys) {
    const QString folder = mUnit->mRoot.path() + "/mnt/user/config/";
    ASSERT_TRUE(QDir().mkpath(folder));
    auto write = [](const QString& path, const QByteArray& bytes) {
      QFile file(path);
      return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(folder + "Network Security.cfg", "<Network Security>\n" + QByteArray::number(mode) + "\n"));
    if (keys) {
      ASSERT_TRUE(write(folder + "key.key", Credentials().mRsaKeyA));
      ASSERT_TRUE(write(folder + "key.pem", Credentials().mCertificateA));
    }
  }
  // A TLS peer that has sent its login packet.
  std::unique_ptr<cPeer> Login(const tBytes& packet) {
    std::unique_ptr<cPeer> peer(new cPeer(MIDIPort(), true));
    EXPECT_TRUE(peer->Encrypted());
    peer->Write(packet);
    return peer;
  }
};

TEST_F(TCPMidiTLSProgramTest, LoginPacketDecidesAndMIDIWorksOverTLS) {
  // Admin with the blank password.
  std::unique_ptr<cPeer> admin = Login({0, 0});
  EXPECT_EQ(admin->Read(6), tBytes({'A', 'u', 't', 'h', 'O', 'K'}));
  ServedIn(0);
  Subscribe(mMixer, 0x7080 + 3);
  admin->Write({0x90, 3, 64});
  ASSERT_TRUE(WaitFor(0x7080 + 3, {1}));
  Send(mMixer, 0x7080 + 5, {1});
  EXPECT_EQ(admin->Read(5), tBytes({0x90, 5, 127, 5, 0}));

  // Wrong password, inactive user: closed without a byte.
  std::unique_ptr<cPeer> wrong = Login({0, 'n', 'o', 'p', 'e', 0});
  EXPECT_TRUE(wrong->ClosedWithoutReply(60000));
  std::unique_ptr<cPeer> inactive = Login({5, 0});
  EXPECT_TRUE(inactive->ClosedWithoutReply(60000));
  EXPECT_TRUE(Logged("TCP/MIDI Authentication Failed"));
  // Malformed: user 32, and an id without a password.
  std::unique_ptr<cPeer> malformed = Login({32, 'a'});
  EXPECT_TRUE(malformed->ClosedWithoutReply(60000));
  std::unique_ptr<cPeer> idOnly = Login({0});
  EXPECT_TRUE(idOnly->ClosedWithoutReply(60000));
  EXPECT_TRUE(Logged("TCP/MIDI Malformed Authentication Attempt"));
}

TEST_F(TCPMidiTLSProgramTest, APeerThatNeverStartsTLSDelaysNoLogin) {
  // The server takes connections in order: the silent one first. Were the login to wait
  // for its handshake, the server would drop it (after 30 s) before answering.
  cPeer silent(MIDIPort());
  ASSERT_TRUE(silent.Connected());
  std::unique_ptr<cPeer> admin = Login({0, 0});
  EXPECT_EQ(admin->Read(6), tBytes({'A', 'u', 't', 'h', 'O', 'K'}));
  silent.mSocket->waitForReadyRead(0);
  EXPECT_EQ(silent.mSocket->state(), QAbstractSocket::ConnectedState);
}

TEST_F(TCPMidiTLSProgramTest, APlainPeerIsNotServed) {
  // Only the fixture's first start, in mode 0, listened without TLS.
  EXPECT_TRUE(Logged("MIDI Listening via TLS on TCP "));
  const QByteArray log = mUnit->EventLog();
  EXPECT_EQ(log.count("MIDI Listening on TCP "), 1);
  EXPECT_LT(log.lastIndexOf("MIDI Listening on TCP "), log.lastIndexOf("MIDI Listening via TLS on TCP "));
  Subscribe(mMixer, 0x7080 + 3);
  cPeer plain(MIDIPort());
  ASSERT_TRUE(plain.Connected());
  plain.Write({0x90, 3, 64, 0x90, 3, 64});
  QElapsedTimer timer;
  timer.start();
  while (plain.mSocket->state() != QAbstractSocket::UnconnectedState && timer.elapsed() < 60000) {
    plain.mSocket->waitForReadyRead(50);
    plain.mBuffer += plain.mSocket->readAll();
  }
  EXPECT_EQ(plain.mSocket->state(), QAbstractSocket::UnconnectedState);
  EXPECT_FALSE(plain.mBuffer.contains("AuthOK"));
  EXPECT_EQ(Find("TCP MIDI Manager 01"), INVALID_HANDLE);
  EXPECT_NE(Last(0x7080 + 3), tBytes({1}));
}

TEST_F(TCPMidiTLSProgramTest, ASixteenCharacterPasswordTakesALongerOneStartingWithIt) {
  cUserProfile user = cUserProfile::CreateDefaultProfile(3);
  user.isActive = true;
  user.needsNewPassword = false;
  user.password = cEncryption::EncryptPassword("abcdefghijklmnop");
  cVIDurMessage message;
  cUserProfile::PackVIDurMessage(user, message);
  const VX_NET_DATA_SCALE profiles = Find("User Profile Manager");
  ASSERT_NE(profiles, INVALID_HANDLE);
  const tBytes stored(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  Send(profiles, 4096 + 3, stored);
  // Stored once a sync returns it.
  Subscribe(profiles, 4096 + 3, true);
  ASSERT_TRUE(WaitFor(4096 + 3, stored));

  // 15 characters: refused; the 16 and more: taken.
  tBytes shorter = {3};
  for (char c : std::string("abcdefghijklmno")) shorter.push_back(UBYTE(c));
  shorter.push_back(0);
  EXPECT_TRUE(Login(shorter)->ClosedWithoutReply(60000));
  tBytes longer = {3};
  for (char c : std::string("abcdefghijklmnopqrstuvwxyz")) longer.push_back(UBYTE(c));
  std::unique_ptr<cPeer> peer = Login(longer);
  EXPECT_EQ(peer->Read(6), tBytes({'A', 'u', 't', 'h', 'O', 'K'}));
}

// 90 s of waiting: run with ZMX_RUN_SLOW_TESTS=1 (the slow label).
TEST_F(TCPMidiTLSProgramTest, SlowSilentPeerDroppedAndTheTwentyFirstLoginGetsNoSpace) {
  if (qgetenv("ZMX_RUN_SLOW_TESTS") != "1") GTEST_SKIP() << "set ZMX_RUN_SLOW_TESTS=1";
  std::unique_ptr<cPeer> silent(new cPeer(MIDIPort(), true));
  ASSERT_TRUE(silent->Encrypted());
  QElapsedTimer timer;
  timer.start();

  std::vector<std::unique_ptr<cPeer>> peers;
  for (int k = 0; k < 20; ++k) {
    peers.push_back(Login({0, 0}));
    EXPECT_EQ(peers.back()->Read(6), tBytes({'A', 'u', 't', 'h', 'O', 'K'})) << k;
  }
  std::unique_ptr<cPeer> late = Login({0, 0});
  EXPECT_EQ(late->Read(7), tBytes({'N', 'o', 'S', 'p', 'a', 'c', 'e'}));
  EXPECT_TRUE(late->ClosedWithoutReply(60000)) << "end of file after the reply";
  EXPECT_TRUE(Logged("No space for new TCP/MIDI Connection"));

  EXPECT_TRUE(silent->ClosedWithoutReply(120000));
  EXPECT_GE(timer.elapsed(), 80000);
}

TEST_F(TCPMidiTLSProgramTest, WithoutKeysNothingListensAndModeTwoHasNoServer) {
  // The unit starts its MIDI server thread, which prints the port, before "Booted in" or
  // never.
  Disconnect();
  ASSERT_TRUE(mUnit->Terminate());
  QFile::remove(mUnit->mRoot.path() + "/mnt/user/config/key.key");
  QFile::remove(mUnit->mRoot.path() + "/mnt/user/config/key.pem");
  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ")) << mUnit->mOutput.constData();
  EXPECT_TRUE(mUnit->mOutput.contains("TCP MIDI has been disabled"));
  EXPECT_FALSE(mUnit->ThreadNames().contains("TCPMidiServerTh"));
  EXPECT_FALSE(mUnit->mOutput.contains("[MIDI PORT] "));

  Configure(2, false);
  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ")) << mUnit->mOutput.constData();
  EXPECT_FALSE(mUnit->ThreadNames().contains("TCPMidiServerTh"));
  EXPECT_FALSE(mUnit->mOutput.contains("[MIDI PORT] "));
  EXPECT_TRUE(mUnit->Terminate());
  EXPECT_EQ(mUnit->mProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(mUnit->mProcess.exitCode(), 0);
  // Running again for the fixture's own shut-down.
  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ")) << mUnit->mOutput.constData();
  Connect();
}

}  // namespace
