// "Device Control 01" of a unit program on the simulated board, driven over TCP against a
// fake HTTP device of the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "MessageReaderWriter.h"
#include "DeviceControl/TCPAccessManager.h"
#include "Support/FakeHttpDevice.h"
#include "Support/FakeTcpDevice.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const VX_NET_DATA_SCALE STATUS = 4096, ALL_VARS = 4097, CONFIG = 4098, CONFIG_ERROR = 4099, LOGGING = 4100,
                        ACTIVE = 4102, OFFLINE = 4103, VAR0 = 4104;

template <class F>
tBytes Typed(F fill) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  fill(writer);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
tBytes TypedBool(bool value) {
  return Typed([&](sMessageWriter& w) { w.WriteBool(value); });
}
tBytes Config(bool restore, const QByteArray& content) {
  return Typed([&](sMessageWriter& w) {
    w.WriteBool(restore);
    w.WriteUBYTEQByteArray(content);
  });
}

// Name, type, current and target, status of a bool or number variable record.
struct sVarRecord {
  QString mName;
  int mType = -1;
  bool mCurrent = false;
  bool mTarget = false;
  float mNumCurrent = 0;
  float mNumTarget = 0;
  int mStatus = -1;
};
sVarRecord ReadVarRecord(const tBytes& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  for (size_t k = 0; k < payload.size(); ++k) message.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
  sMessageReader reader(message);
  sVarRecord r;
  r.mName = reader.ReadQString();
  r.mType = reader.ReadUBYTE();
  if (r.mType == 1) {
    r.mCurrent = reader.ReadBool();
    r.mTarget = reader.ReadBool();
  } else if (r.mType == 2) {
    r.mNumCurrent = reader.ReadFloat();
    r.mNumTarget = reader.ReadFloat();
  }
  r.mStatus = reader.ReadUBYTE();
  return r;
}

QByteArray HttpConfig(const QString& url, const char* extraSectionKey = nullptr, const char* mode = "http") {
  QByteArray text = QStringLiteral(R"({"deviceName":"Projector","deviceControlMode":"%1","deviceConfig":{)"
                                   R"("mainUrl":"%2","getVerb":"GET","setVerb":"PUT",)"
                                   R"("httpHeaders":[{"name":"X-Key","value":"abc"}],)"
                                   R"("variables":[{"name":"power","typeAndValue":{"type":"bool","value":false},)"
                                   R"("readOnly":false,"urlAdditionGet":"/power","urlAdditionSet":"/power/set",)"
                                   R"("setTrue":"on","setFalse":"off","matchTrue":"ON","matchFalse":"OFF",)"
                                   R"("pollSeconds":1,"timeoutSeconds":1}]%3}})")
                         .arg(mode, url, extraSectionKey ? QString(",\"%1\":1").arg(extraSectionKey) : QString())
                         .toUtf8();
  return text;
}

class DeviceControlProgramTest : public cUnitProgramFixture {
protected:
  VX_NET_DATA_SCALE Slot() {
    if (mSlot == INVALID_HANDLE) mSlot = Find("Device Control 01");
    return mSlot;
  }
  const sReceived* Last(VX_NET_DATA_SCALE method, cClient* client = nullptr) {
    const auto& informs = (client ? client : mClient.get())->mInforms;
    for (auto it = informs.rbegin(); it != informs.rend(); ++it)
      if (it->mMethod == method) return &*it;
    return nullptr;
  }
  sVarRecord LastVar() {
    const sReceived* r = Last(VAR0);
    return r ? ReadVarRecord(r->mPayload) : sVarRecord{};
  }
  // Subscribes to every parameter of interest, with sync, and waits for the values.
  void SubscribeAll() {
    for (VX_NET_DATA_SCALE m : {STATUS, ALL_VARS, CONFIG, LOGGING, ACTIVE, OFFLINE, VAR0}) Subscribe(Slot(), m, true);
    ASSERT_TRUE(Spin([&] { return mClient->Count(VAR0) > 0; }));
  }
  VX_NET_DATA_SCALE mSlot = INVALID_HANDLE;
  cFakeHttpDevice mDevice;
};

}  // namespace

TEST_F(DeviceControlProgramTest, FreshSlotShowsEmptyValuesAndClearFlags) {
  ASSERT_NE(Slot(), INVALID_HANDLE);
  SubscribeAll();
  ASSERT_TRUE(Spin([&] { return Last(OFFLINE) && Last(ACTIVE) && Last(LOGGING) && Last(CONFIG) && Last(ALL_VARS); }));
  EXPECT_EQ(Last(STATUS)->mPayload, Typed([](sMessageWriter& w) { w.WriteUBYTE(2); }));
  EXPECT_EQ(Last(ALL_VARS)->mPayload, Typed([](sMessageWriter& w) {
              w.WriteQString("");
              w.WriteUWORD(0);
            }));
  EXPECT_EQ(Last(CONFIG)->mPayload, Typed([](sMessageWriter& w) { w.WriteUBYTEQByteArray(QByteArray()); }));
  for (VX_NET_DATA_SCALE m : {LOGGING, ACTIVE, OFFLINE}) EXPECT_EQ(Last(m)->mPayload, TypedBool(false));
  const sVarRecord var = LastVar();
  EXPECT_EQ(var.mName, "");
  EXPECT_EQ(var.mType, 0);
  EXPECT_EQ(var.mStatus, 2);
  const sReceived status = Request(Slot(), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, Typed([](sMessageWriter& w) {
              w.WriteUBYTE(1);
              w.WriteBool(false);
              w.WriteBool(false);
              w.WriteBool(false);
            }));
}

TEST_F(DeviceControlProgramTest, HttpDeviceIsConfiguredPolledSetAndKeptOverARestart) {
  mDevice.Script("GET", "/power", {200, "POWER=ON", 0, {}});
  mDevice.Script("PUT", "/power/set", {200, "", 300, {}});
  ASSERT_NE(Slot(), INVALID_HANDLE);
  SubscribeAll();
  tOwned<cClient> other(new cClient("Other Client"));
  Subscribe(Slot(), CONFIG_ERROR, false, other.get());

  // Refused configurations answer the sender only and change nothing.
  struct {
    QByteArray mContent;
    QString mError;
  } refused[] = {
      {HttpConfig(mDevice.Url(), "pollRate"), "Unknown element 'pollRate' in JSON config file"},
      {"not json", "JSON parse error in Device Control config - not a valid JSON file"},
      {HttpConfig(mDevice.Url(), nullptr, "HTTP"), ""},
  };
  for (const auto& row : refused) {
    const size_t before = mClient->Count(CONFIG_ERROR);
    Send(Slot(), CONFIG, Config(false, row.mContent));
    ASSERT_TRUE(Spin([&] { return mClient->Count(CONFIG_ERROR) > before; }));
    EXPECT_EQ(Last(CONFIG_ERROR)->mPayload, Typed([&](sMessageWriter& w) { w.WriteQString(row.mError); }));
  }
  EXPECT_EQ(other->Count(CONFIG_ERROR), 0u);
  other.reset();
  EXPECT_TRUE(mUnit->FindFile("1.cfg").isEmpty());

  // Accepted: echoed compact, stored indented, the variable never healthy.
  const QByteArray config = HttpConfig(mDevice.Url());
  const size_t configs = mClient->Count(CONFIG);
  Send(Slot(), CONFIG, Config(false, config));
  ASSERT_TRUE(Spin([&] { return mClient->Count(CONFIG) > configs; }));
  const QJsonDocument document = QJsonDocument::fromJson(config);
  EXPECT_EQ(Last(CONFIG)->mPayload,
            Typed([&](sMessageWriter& w) { w.WriteUBYTEQByteArray(document.toJson(QJsonDocument::Compact)); }));
  EXPECT_EQ(mUnit->FindFile("1.cfg"), document.toJson(QJsonDocument::Indented));
  ASSERT_TRUE(Spin([&] { return LastVar().mName == "power"; }));
  EXPECT_EQ(LastVar().mStatus, 2);

  // Active: a poll with its header about half a second later, the value read.
  Send(Slot(), ACTIVE, TypedBool(true));
  ASSERT_TRUE(Spin([&] { return !mDevice.Requests().empty(); }));
  EXPECT_EQ(mDevice.Requests()[0].mHeaders.value("x-key"), "abc");
  ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 1; }));
  EXPECT_TRUE(LastVar().mCurrent);

  // A set: the target first, the current value after the reply.
  mDevice.Script("GET", "/power", {200, "POWER=OFF", 2000, {}});
  Send(Slot(), VAR0, Typed([](sMessageWriter& w) {
         w.WriteUBYTE(1);
         w.WriteBool(false);
       }));
  ASSERT_TRUE(Spin([&] { return !LastVar().mTarget; }));
  ASSERT_TRUE(Spin([&] { return mDevice.CountOf("PUT", "/power/set") == 1; }));
  EXPECT_EQ(mDevice.Requests().back().mBody, "off");
  ASSERT_TRUE(Spin([&] { return !LastVar().mCurrent; }));

  // A 500 reply: not healthy.
  mDevice.Script("GET", "/power", {500, "", 0, {}});
  ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 0; }));

  // After a restart on the same data root the slot is active again and polls.
  mDevice.Script("GET", "/power", {200, "POWER=ON", 0, {}});
  RestartUnit();
  mSlot = INVALID_HANDLE;
  const size_t polls = mDevice.Requests().size();
  ASSERT_NE(Slot(), INVALID_HANDLE);
  SubscribeAll();
  ASSERT_TRUE(Spin([&] { return mDevice.Requests().size() > polls; }));
  ASSERT_TRUE(Spin([&] { return Last(ACTIVE) != nullptr; }));
  EXPECT_EQ(Last(ACTIVE)->mPayload, TypedBool(true));
  ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 1; }));

  // Restore with empty content: the active flag clears for subscribers and the file goes.
  tOwned<cClient> watcher(new cClient("Watcher"));
  Subscribe(Slot(), ACTIVE, false, watcher.get());
  Send(Slot(), CONFIG, Config(true, QByteArray()));
  ASSERT_TRUE(Spin([&] { return watcher->Count(ACTIVE) > 0; }));
  EXPECT_EQ(watcher->mInforms.back().mPayload, TypedBool(false));
  ASSERT_TRUE(Spin([&] { return mUnit->FindFile("1.cfg").isEmpty(); }));
}

namespace {

// A set that comes while a poll is out is dropped (queued, then given up by the watchdog):
// tests that set use a device polled on their own terms (a poll an hour).
QByteArray TcpConfig(quint16 port, const QString& extra = QString(), int pollSeconds = 1) {
  return QStringLiteral(R"({"deviceName":"Projector","deviceControlMode":"tcp","deviceConfig":{)"
                        R"("tcpAddress":"127.0.0.1","tcpPort":%1%2,)"
                        R"("variables":[{"name":"power","typeAndValue":{"type":"bool","value":false},)"
                        R"("readOnly":false,"tcpGet":"50,57,52,3F,0D","tcpSetTrue":"50 4F 4E 0D",)"
                        R"("tcpSetFalse":"50 4F 46 0D","tcpMatchTrue":"PWR=1","tcpMatchFalse":"PWR=0",)"
                        R"("tcpMatchSetOK":"^OK","pollSeconds":%3,"timeoutSeconds":1}]}})")
      .arg(port)
      .arg(extra)
      .arg(pollSeconds)
      .toUtf8();
}

}  // namespace

TEST_F(DeviceControlProgramTest, RawTcpDeviceIsPolledAndSetOnNewConnections) {
  cFakeTcpDeviceThread fake;
  fake->Add({"PWR?\r", {}, "PWR=1\r", false, false, 0});
  fake->Add({"POF\r", {}, "OK\r", false, false, 0});
  fake->Add({"PON\r", {}, "ERR\r", false, false, 0});
  ASSERT_NE(Slot(), INVALID_HANDLE);
  SubscribeAll();
  Send(Slot(), CONFIG, Config(false, TcpConfig(fake->Port())));
  ASSERT_TRUE(Spin([&] { return LastVar().mName == "power"; }));
  EXPECT_EQ(LastVar().mStatus, 2);

  // Polled at once on a connection that closes after the reply; the next poll a second later.
  Send(Slot(), ACTIVE, TypedBool(true));
  ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 1; }));
  EXPECT_TRUE(LastVar().mCurrent);
  ASSERT_TRUE(Spin([&] { return fake->RequestCount() >= 2; }));
  EXPECT_EQ(fake->Requests()[0].mConnection, 1);
  EXPECT_EQ(fake->Requests()[1].mConnection, 2);

  // Sets, with no poll to come between (polled once, at activation, then an hour later):
  // "OK" makes current follow, an error reply makes the variable not healthy (polling
  // brings it back: in process, cDeviceControlTCPTest).
  Send(Slot(), ACTIVE, TypedBool(false));
  Send(Slot(), CONFIG, Config(false, TcpConfig(fake->Port(), QString(), 3600)));
  ASSERT_TRUE(Spin([&] { return LastVar().mName == "power" && LastVar().mStatus == 2; }));
  const size_t polled = fake->RequestCount();
  Send(Slot(), ACTIVE, TypedBool(true));
  ASSERT_TRUE(Spin([&] { return fake->RequestCount() > polled && LastVar().mStatus == 1 && LastVar().mCurrent; }));
  Send(Slot(), VAR0, Typed([](sMessageWriter& w) {
         w.WriteUBYTE(1);
         w.WriteBool(false);
       }));
  ASSERT_TRUE(Spin([&] { return !LastVar().mCurrent; }));
  EXPECT_EQ(fake->Requests().back().mBytes, "POF\r");
  Send(Slot(), VAR0, Typed([](sMessageWriter& w) {
         w.WriteUBYTE(1);
         w.WriteBool(true);
       }));
  ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 0; }));
  EXPECT_EQ(fake->Requests().back().mBytes, "PON\r");
}

TEST_F(DeviceControlProgramTest, PJLinkDevicesOfEachLevelAndARefusedPassword) {
  const struct {
    const char* mName;
    ePJLinkMode mMode;
    const char* mLevel;        // "tcpPJLinkSecurityLevel", or none
    const char* mDevicePassword;
    int mPrefixLength;         // -1: the device refuses, the variable stays unhealthy
  } rows[] = {
      {"no authentication", ePJLinkMode::OPEN, nullptr, "secret", 0},
      {"level 1", ePJLinkMode::LEVEL1, nullptr, "secret", 32},
      {"level 2", ePJLinkMode::LEVEL2, "2", "secret", 96},
      {"refused", ePJLinkMode::ERRA, nullptr, "other", -1},
  };
  ASSERT_NE(Slot(), INVALID_HANDLE);
  SubscribeAll();
  for (const auto& row : rows) {
    cFakeTcpDeviceThread fake;
    fake->SetPJLink(row.mMode, row.mDevicePassword);
    fake->Add({"PWR?\r", {}, "PWR=1\r", false, false, 0});
    QString extra = QString(R"(,"tcpHandshakeType":"PJLink","tcpPassword":"%1")")
                        .arg(cTCPAccessManagerHandshake::EncodePassword("secret"));
    if (row.mLevel) extra += QString(R"(,"tcpPJLinkSecurityLevel":%1)").arg(row.mLevel);
    Send(Slot(), ACTIVE, TypedBool(false));
    Send(Slot(), CONFIG, Config(false, TcpConfig(fake->Port(), extra)));
    ASSERT_TRUE(Spin([&] { return LastVar().mName == "power" && LastVar().mStatus == 2; })) << row.mName;
    Send(Slot(), ACTIVE, TypedBool(true));
    if (row.mPrefixLength < 0) {
      // The device answers "PJLINK ERRA": the unit tries again on later polls and the
      // variable stays never read.
      ASSERT_TRUE(Spin([&] { return fake->Connections() >= 3; })) << row.mName;
      EXPECT_EQ(LastVar().mStatus, 2) << row.mName;
      for (const auto& r : fake->Requests()) EXPECT_FALSE(r.mPrefixOK) << row.mName;
      continue;
    }
    ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 1; })) << row.mName;
    EXPECT_TRUE(LastVar().mCurrent) << row.mName;
    const auto requests = fake->Requests();
    ASSERT_FALSE(requests.empty()) << row.mName;
    EXPECT_TRUE(requests[0].mPrefixOK) << row.mName;
    EXPECT_EQ(requests[0].mPrefix.size(), row.mPrefixLength) << row.mName;
    EXPECT_EQ(requests[0].mBytes, "PWR?\r") << row.mName;
  }
}

TEST_F(DeviceControlProgramTest, KeptConnectionLogsInOnceAndCarriesHexNumbers) {
  // A device that wants "LOG\r" first on each connection, then answers a binary volume
  // query with 02 <big-endian uint16> and acknowledges sets with 06 (the set reply is matched as it came, not as hex).
  cFakeTcpDeviceThread fake;
  fake->Add({"LOG\r", {}, "OK\r", false, false, 0});
  fake->Add({QByteArray("\x02V?", 3), {}, QByteArray("\x02\x01\x2c", 3), false, false, 0});
  fake->Add({QByteArray("\x02V=\x02\x58", 5), {}, QByteArray("\x06", 1), false, false, 0});
  ASSERT_NE(Slot(), INVALID_HANDLE);
  SubscribeAll();
  auto config = [&](int pollSeconds) {
    return QStringLiteral(R"({"deviceName":"Amplifier","deviceControlMode":"tcp","deviceConfig":{)"
                          R"("tcpAddress":"127.0.0.1","tcpPort":%1,"tcpKeepConnected":true,)"
                          R"("tcpHandshakeType":"SimpleSequence","tcpHandshakeStages":[{"request":"4C,4F,47,0D","responseOK":"^OK"}],)"
                          R"("variables":[{"name":"volume","typeAndValue":{"type":"num","value":0},"readOnly":false,)"
                          R"("tcpGet":"02,56,3F","tcpSetNumPre":"02,56,3D","tcpNumType":"uint16","tcpNumBigEndian":true,)"
                          R"("tcpMatchModeHex":true,"tcpMatchNum":"^02,(..,..)$","tcpMatchSetOK":"^\u0006",)"
                          R"("pollSeconds":%2,"timeoutSeconds":2}]}})")
        .arg(fake->Port())
        .arg(pollSeconds)
        .toUtf8();
  };
  Send(Slot(), CONFIG, Config(false, config(1)));
  ASSERT_TRUE(Spin([&] { return LastVar().mName == "volume"; }));
  Send(Slot(), ACTIVE, TypedBool(true));
  ASSERT_TRUE(Spin([&] { return LastVar().mStatus == 1; }));
  EXPECT_EQ(LastVar().mNumCurrent, 300.0f);

  // Polls go on over the one connection, which logged in once.
  ASSERT_TRUE(Spin([&] { return fake->RequestCount() >= 5; }));
  const auto requests = fake->Requests();
  EXPECT_EQ(fake->Connections(), 1);
  EXPECT_EQ(requests[0].mBytes, "LOG\r");
  int logins = 0;
  for (const auto& r : requests) {
    logins += r.mBytes == "LOG\r";
    EXPECT_EQ(r.mConnection, 1);
  }
  EXPECT_EQ(logins, 1);

  // 600 is written as 02 56 3D 02 58; the acknowledgement makes it current. The set goes
  // to a device polled on the test's terms only (a set while a poll is out is dropped).
  Send(Slot(), ACTIVE, TypedBool(false));
  Send(Slot(), CONFIG, Config(false, config(0)));
  ASSERT_TRUE(Spin([&] { return LastVar().mName == "volume" && LastVar().mStatus == 2; }));
  Send(Slot(), ACTIVE, TypedBool(true));
  Send(Slot(), VAR0, Typed([](sMessageWriter& w) {
         w.WriteUBYTE(2);
         w.WriteFloat(600);
       }));
  EXPECT_TRUE(Spin([&] { return LastVar().mNumCurrent == 600.0f; }));
  EXPECT_EQ(fake->Requests().back().mBytes, QByteArray("\x02V=\x02\x58", 5));
}
