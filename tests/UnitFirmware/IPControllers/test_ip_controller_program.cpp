// Controller slots of a unit program on the simulated board, over TCP: fake controllers
// (test nodes) listen on addresses of the test's own network, announce themselves and
// answer as the controller's identity object; a GPIO box links its keys and LEDs to the
// slot.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "IPControllers/IPCtlrManagerBase.h"
#include "IPControllers/IPCtlrManagerLayout.h"
#include "IPControllers/IPCtlrSoftCCSettingManager.h"
#include "IPCtlrContinuousControllerSetting.h"
#include "MessageReaderWriter.h"
#include "Scenes/UnitSceneManager.h"
#include "Support/FakeIPController.h"
#include "Support/TestAddresses.h"
#include "Support/UnitProgramClient.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"
#include "UnitSceneSafesOrRecallFilter.h"

namespace {

using namespace nUnitProgram;

const char* const HOLDER = "IP Controller Holder";
// Holder parameters of the first slot of each model.
const VX_NET_DATA_SCALE KP6_TARGET = 4096, KP8_TARGET = 4112, KP4_TARGET = 4192, GPIO_TARGET = 4256;
const VX_NET_DATA_SCALE KP6_STATUS = 4264, KP8_STATUS = 4280, KP4_STATUS = 4360, GPIO_STATUS = 4424;
const VX_NET_DATA_SCALE INHIBIT = 4432;
// A slot's first attempt waits for its countdown (10 s), a retry as long again.
const int CONNECT_MS = 60000;

tBytes Text(const std::string& text) {
  tBytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}
tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

// A fake controller: the test node with an identity object, killed with the object.
class cFakeController {
public:
  explicit cFakeController(const QStringList& arguments) {
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(QString::fromUtf8(ZMX_TEST_NODE), arguments);
  }
  ~cFakeController() {
    mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  // Waits (keeping the client's connections alive) for a line containing text.
  bool Heard(const QByteArray& text, int timeoutMs = 60000) {
    return Spin([&] { return Read().contains(text); }, timeoutMs);
  }
  // Waits until object has taken a subscription (M_OBJECT_ADD_TO_INFORM_LIST).
  bool Subscribed(const QByteArray& object) {
    const QByteArray head = "RECV " + object + " ";
    return Spin([&] {
      for (const QByteArray& line : Read().split('\n'))
        if (line.startsWith(head) && line.mid(head.size()).split(' ').value(2) == "6") return true;
      return false;
    });
  }
  const QByteArray& Read() {
    mOutput += mProcess.readAll();
    return mOutput;
  }
  void Command(const QByteArray& line) { mProcess.write(line + "\n"); }
  int Count(const QByteArray& text) { return Read().count(text); }
  // The methods the identity object received, in order.
  std::vector<int> IdentityMethods() {
    std::vector<int> out;
    for (const QByteArray& line : Read().split('\n')) {
      if (!line.startsWith("RECV IP Controller Identity ")) continue;
      const QList<QByteArray> words = line.mid(28).split(' ');
      if (words.size() >= 3) out.push_back(words[2].toInt());
    }
    return out;
  }
  QProcess mProcess;
  QByteArray mOutput;
};

QStringList ControllerArguments(const QString& address, const QString& identity, const QString& model) {
  return {"--listen",        "51321",    "--listen-address",        address,
          "--ip-controller", identity,   "--ip-controller-objects", model};
}

class IPControllerProgramTest : public cUnitProgramFixture {
protected:
  // A file of the unit's controller firmware folder.
  void PutFirmwareFile(const QString& name, const QByteArray& content) {
    const QString folder = mUnit->mRoot.path() + "/mnt/user/IPController/";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  VX_NET_DATA_SCALE Holder() {
    if (mHolder == INVALID_HANDLE) mHolder = Find(HOLDER);
    return mHolder;
  }
  // Times text is in the unit's event logs since the case began.
  int EventLogCount(const QByteArray& text) { return EventLogCountAll(text) - mEventLogBefore.count(text); }
  QByteArray EventLogs() {
    QByteArray all;
    QDirIterator files(mUnit->mRoot.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (!path.contains("EventLogs")) continue;
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
  }
  int EventLogCountAll(const QByteArray& text) { return int(EventLogs().count(text)); }
  bool Logged(const QByteArray& text) {
    return Spin([&] { return EventLogCount(text) > 0; });
  }
  // The payloads informed on method since before.
  std::vector<tBytes> Informed(VX_NET_DATA_SCALE method, size_t before = 0) {
    std::vector<tBytes> out;
    for (size_t k = before; k < mClient->mInforms.size(); ++k)
      if (mClient->mInforms[k].mMethod == method) out.push_back(mClient->mInforms[k].mPayload);
    return out;
  }
  bool StatusBecomes(VX_NET_DATA_SCALE method, const tBytes& status, size_t before = 0, int timeoutMs = CONNECT_MS) {
    return Spin([&] {
      const std::vector<tBytes> seen = Informed(method, before);
      return !seen.empty() && seen.back() == status;
    }, timeoutMs);
  }
  bool Seen(VX_NET_DATA_SCALE method, const tBytes& status, size_t before = 0) {
    for (const tBytes& s : Informed(method, before))
      if (s == status) return true;
    return false;
  }
  void Reconnect() {
    RestartUnit();
    mHolder = INVALID_HANDLE;
  }

  // The unit's last output and its errors, for a failure's message.
  std::string UnitOutput() {
    mUnit->mOutput += mUnit->mProcess.readAllStandardOutput();
    mErrors += mUnit->mProcess.readAllStandardError();
    return (mUnit->mOutput.right(3000) + "\n--- errors:\n" + mErrors.right(6000)).toStdString();
  }
  // Waits until the identity object has received count requests.
  std::vector<int> IdentityMethods(cFakeController& fake, size_t count) {
    Spin([&] { return fake.IdentityMethods().size() >= count; });
    return fake.IdentityMethods();
  }

  // The value a sync of object's method returns.
  tBytes Synced(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    const size_t before = Informed(method).size();
    Subscribe(object, method, true);
    if (!Spin([&] { return Informed(method).size() > before; })) return {0xEE};
    return Informed(method).back();
  }
  // A holder status of a version with "<model>-<n>" in every field.
  static tBytes HolderStatus(UBYTE version) {
    tBytes status{version};
    auto add = [&status](const char* model, int count) {
      for (int n = 1; n <= count; ++n) {
        const tBytes field = Field(model, n);
        status.insert(status.end(), field.begin(), field.end());
      }
    };
    add("KP1", 64);
    add("KP4", version == 1 ? 0 : version == 2 ? 16 : 64);
    add("KP6", 16);
    add("KP8", 16);
    add("GPIO", 8);
    return status;
  }
  static tBytes Field(const char* model, int n) {
    char field[17] = {};
    std::snprintf(field, sizeof(field), "%s-%d", model, n);
    return tBytes(field, field + 17);
  }
  // A holder status set of version 1, a short one of version 3 and a whole one of version
  // 3, each read back (always as version 3) within the unit's limits.
  void HolderStatusFollowsTheUnitsLimits(int kp1, int kp4, int kp6, int kp8) {
    ASSERT_NE(Holder(), INVALID_HANDLE);
    Send(Holder(), KP4_TARGET, Text("Kept KP4"));
    Send(Holder(), M_ALL_SET_CURRENT_STORE, HolderStatus(1));
    const tBytes afterVersion1 = Request(Holder(), M_ALL_GET_CURRENT_STORE).mPayload;
    ASSERT_EQ(afterVersion1.size(), 2857u);
    EXPECT_EQ(afterVersion1[0], 3);
    tBytes kept = Text("Kept KP4");
    kept.resize(17, 0);
    auto expect = [&](const tBytes& got, int kp4Names, const tBytes& firstKP4) {
      size_t at = 1;
      auto check = [&](const char* model, int count, int limit, const tBytes* first) {
        for (int n = 1; n <= count; ++n, at += 17) {
          const tBytes field(got.begin() + long(at), got.begin() + long(at + 17));
          const tBytes wanted = n == 1 && first ? *first : n <= limit ? Field(model, n) : tBytes(17, 0);
          EXPECT_EQ(field, wanted) << model << " " << n;
        }
      };
      check("KP1", 64, kp1, nullptr);
      check("KP4", 64, kp4Names, firstKP4.empty() ? nullptr : &firstKP4);
      check("KP6", 16, kp6, nullptr);
      check("KP8", 16, kp8, nullptr);
      check("GPIO", 8, 8, nullptr);
    };
    expect(afterVersion1, 0, kept);

    tBytes cut = HolderStatus(3);
    cut.resize(cut.size() - 1);
    Send(Holder(), M_ALL_SET_CURRENT_STORE, cut);
    EXPECT_EQ(Request(Holder(), M_ALL_GET_CURRENT_STORE).mPayload, afterVersion1);

    Send(Holder(), M_ALL_SET_CURRENT_STORE, HolderStatus(3));
    const tBytes afterVersion3 = Request(Holder(), M_ALL_GET_CURRENT_STORE).mPayload;
    ASSERT_EQ(afterVersion3.size(), 2857u);
    expect(afterVersion3, kp4, {});
  }

  VX_NET_DATA_SCALE mHolder = INVALID_HANDLE;
  QByteArray mErrors;
  QByteArray mEventLogBefore;  // of a shared unit, when the case began
};

// Cases on the first slot of each model share a unit: before each later case the holder
// gets the status it had after the start (no targets), inhibit is cleared, the slots are
// idle again and the firmware folder is gone; the case then runs on a new connection.
class IPControllerSlotProgramTest : public IPControllerProgramTest {
protected:
  bool SharedUnit() const override { return true; }
  void SetUp() override {
    IPControllerProgramTest::SetUp();
    if (HasFatalFailure()) return;
    if (!Reused()) {
      FreshHolder() = Request(Holder(), M_ALL_GET_CURRENT_STORE).mPayload;
      ASSERT_FALSE(FreshHolder().empty());
    }
  }
  void ResetSharedUnit() override {
    ASSERT_FALSE(FreshHolder().empty());
    ASSERT_TRUE(QDir(mUnit->mRoot.path() + "/mnt/user/IPController").removeRecursively());
    ASSERT_NE(Holder(), INVALID_HANDLE);
    Send(Holder(), INHIBIT, {0});
    Send(Holder(), M_ALL_SET_CURRENT_STORE, FreshHolder());
    ASSERT_EQ(Request(Holder(), M_ALL_GET_CURRENT_STORE).mPayload, FreshHolder());
    for (const VX_NET_DATA_SCALE status : {KP4_STATUS, KP6_STATUS, KP8_STATUS, GPIO_STATUS}) {
      Subscribe(Holder(), status, true);
      ASSERT_TRUE(StatusBecomes(status, {0, 0})) << status;
    }
    Disconnect();
    Connect();
    ASSERT_TRUE(LinksMade());
    mHolder = INVALID_HANDLE;
    mEventLogBefore = EventLogs();
  }
  static tBytes& FreshHolder() {
    static tBytes fresh;
    return fresh;
  }
};

class IPControllerProgramTest16 : public IPControllerProgramTest {
protected:
  const char* Board() const override { return "ZMX_16"; }
};

class IPControllerProgramTest64 : public IPControllerProgramTest {
protected:
  const char* Board() const override { return "ZMX_64"; }
  const char* Program() const override { return ZMX_VOSKER_UNIT_PROGRAM; }
};

TEST_F(IPControllerSlotProgramTest, DottedKP4AnswersTheHandshakeAndConnects) {
  const QString address = nTestAddresses::Host(101);
  cFakeController fake(ControllerArguments(address, "17,V1.50,0,Lobby KP4", "KP4"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP4FirmwareVersion.txt", "V1.50\n");
  ASSERT_NE(Holder(), INVALID_HANDLE);
  Subscribe(Holder(), KP4_STATUS);
  Send(Holder(), KP4_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {3, 0})) << fake.Read().constData();
  EXPECT_TRUE(Seen(KP4_STATUS, {1, 0}));
  // The identity's requests in order, no firmware among them.
  EXPECT_EQ(IdentityMethods(fake, 5), (std::vector<int>{4096, 4097, 4105, 4100, 4102}));

  const VX_NET_DATA_SCALE manager = Find("KP4 Manager 01");
  ASSERT_NE(manager, INVALID_HANDLE);
  Subscribe(manager, 4096, true);
  Subscribe(manager, 4097, true);
  ASSERT_TRUE(Spin([&] { return !Informed(4096).empty() && !Informed(4097).empty(); }))
      << fake.Read().constData() << UnitOutput();
  EXPECT_EQ(Informed(4096).back(), Text("Lobby KP4"));
  const UBYTE a = UBYTE(nTestAddresses::A()), b = UBYTE(nTestAddresses::B());
  EXPECT_EQ(Informed(4097).back(), (tBytes{0, 127, a, b, 101, 255, 0, 0, 0, 127, 0, 0, 1, 1}));
  EXPECT_TRUE(Logged("KP4 Controller connected: Lobby KP4"));

  // A rename reaches the controller, which answers the new name after its restart.
  const size_t before = mClient->mInforms.size();
  Send(manager, 4096, Text("Stage KP4"));
  EXPECT_TRUE(fake.Heard(" 4101 537461676520"));
  EXPECT_TRUE(Spin([&] { return Seen(4096, Text("Stage KP4"), before); }, CONNECT_MS));
}

TEST_F(IPControllerSlotProgramTest, NamedKP8IsFoundByItsAnnouncementAndPort) {
  const std::string name = nTestAddresses::UniqueName("KP8-").toStdString();
  cFakeController fake({"--listen", "0", "--announce", QString::fromStdString("KP 8 Find," + name),
                        "--ip-controller", QString::fromStdString("4,V1.50,1," + name), "--ip-controller-objects",
                        "KP8"});
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP8FirmwareVersion.txt", "V1.50");
  ASSERT_NE(Holder(), INVALID_HANDLE);
  Subscribe(Holder(), KP8_STATUS);
  Send(Holder(), KP8_TARGET, Text(name));
  ASSERT_TRUE(StatusBecomes(KP8_STATUS, {3, 0})) << fake.Read().constData();
  EXPECT_EQ(IdentityMethods(fake, 5), (std::vector<int>{4096, 4097, 4105, 4100, 4102}));
  EXPECT_TRUE(Logged(QByteArray("KP8 Controller with Alps faders connected: ") + name.c_str()));
}

TEST_F(IPControllerSlotProgramTest, OlderKP6IsUpdatedAndAFailedBlockEndsTheUpload) {
  const QString address = nTestAddresses::Host(102);
  cFakeController fake(ControllerArguments(address, "3,V1.40,0,Hall KP6", "KP6"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP6FirmwareVersion.txt", "V1.50");
  QByteArray image(1025, '\0');
  ULONG checksum = 0;
  for (int k = 0; k < image.size(); ++k) {
    image[k] = char(k * 7 + 3);
    checksum += UBYTE(image[k]);
  }
  PutFirmwareFile("KP6Firmware.bin", image);
  // The first upload fails at its first block.
  fake.Command("ipc fail 4099");
  ASSERT_NE(Holder(), INVALID_HANDLE);
  Subscribe(Holder(), KP6_STATUS);
  Send(Holder(), KP6_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP6_STATUS, {2, 0})) << fake.Read().constData();
  ASSERT_TRUE(Logged("IP Controller firmware update failed: " + address.toLatin1()));
  EXPECT_TRUE(StatusBecomes(KP6_STATUS, {0, 0}));
  // An older version: no fader query before the update.
  EXPECT_EQ(IdentityMethods(fake, 4), (std::vector<int>{4096, 4097, 4098, 4099}));

  // The retry after 10 s uploads the whole image in blocks of 512, 512 and 1.
  fake.Command("ipc answer 4099");
  // From the first attempt's end: on a loaded machine the retry may have begun already.
  size_t before = 0;
  for (size_t k = 0; k < mClient->mInforms.size(); ++k)
    if (mClient->mInforms[k].mMethod == KP6_STATUS && mClient->mInforms[k].mPayload == tBytes{0, 0}) before = k + 1;
  ASSERT_TRUE(fake.Heard("IMAGE 1025 " + QByteArray::number(qulonglong(checksum)) + " 1025 " +
                             QByteArray::number(qulonglong(checksum)),
                         CONNECT_MS))
      << fake.Read().constData();
  EXPECT_TRUE(Seen(KP6_STATUS, {2, 0}, before));
  EXPECT_EQ(fake.Count(" 4099 "), 4);
  // The controller restarts on the new image and reports it.
  fake.Command("ipc version V1.50");
  ASSERT_TRUE(StatusBecomes(KP6_STATUS, {3, 0}, before)) << fake.Read().constData() << UnitOutput();
  EXPECT_EQ(EventLogCount("Updating IP Controller Firmware to - V1.50"), 2);
  EXPECT_TRUE(Logged("KP6 Controller connected: Hall KP6"));
}

TEST_F(IPControllerSlotProgramTest, WrongModelIsReportedAndLeftAlone) {
  const QString address = nTestAddresses::Host(103);
  cFakeController fake(ControllerArguments(address, "4,V1.50,0,Not A KP6", "KP8"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  ASSERT_NE(Holder(), INVALID_HANDLE);
  Subscribe(Holder(), KP6_STATUS);
  Send(Holder(), KP6_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP6_STATUS, {1, 1})) << fake.Read().constData();
  EXPECT_TRUE(Logged("Invalid IP Controller: MT: 0, UT: 4"));
  // Three seconds of the unit's ticks (its slot runs on them) ask nothing more.
  ASSERT_TRUE(TicksPassed(150));
  EXPECT_EQ(fake.IdentityMethods(), std::vector<int>{4096});
}

TEST_F(IPControllerSlotProgramTest, InhibitDisconnectsAndClearingItReconnects) {
  const QString address = nTestAddresses::Host(104);
  cFakeController fake(ControllerArguments(address, "17,V1.50,0,Door KP4", "KP4"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP4FirmwareVersion.txt", "V1.50");
  ASSERT_NE(Holder(), INVALID_HANDLE);
  Subscribe(Holder(), KP4_STATUS);
  Send(Holder(), KP4_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {3, 0})) << fake.Read().constData();
  const size_t before = mClient->mInforms.size();
  Send(Holder(), INHIBIT, {1});
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {0, 0}, before));
  EXPECT_TRUE(fake.Heard(" 4104 "));
  Send(Holder(), INHIBIT, {0});
  EXPECT_TRUE(StatusBecomes(KP4_STATUS, {3, 0}, before)) << fake.Read().constData();
}

TEST_F(IPControllerProgramTest16, HolderStatusFollowsTheUnitsLimits) { HolderStatusFollowsTheUnitsLimits(8, 8, 2, 2); }

TEST_F(IPControllerProgramTest64, HolderStatusFollowsTheUnitsLimits) {
  HolderStatusFollowsTheUnitsLimits(64, 64, 16, 16);
}

// While the slot waits for the unit type (held by the controller), a reply from this
// client moves nothing; the controller's own answer then completes the handshake.
TEST_F(IPControllerSlotProgramTest, AReplyFromAnotherClientMovesNothing) {
  const QString address = nTestAddresses::Host(106);
  cFakeController fake(ControllerArguments(address, "17,V1.50,0,Late KP4", "KP4"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP4FirmwareVersion.txt", "V1.50");
  fake.Command("ipc hold 4096");
  const VX_NET_DATA_SCALE manager = Find("KP4 Manager 01");
  ASSERT_NE(manager, INVALID_HANDLE);
  Subscribe(Holder(), KP4_STATUS);
  Send(Holder(), KP4_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(Spin([&] { return !IdentityMethods(fake, 1).empty(); }, CONNECT_MS)) << fake.Read().constData();
  Send(manager, M_REPLY_OK, {17});
  Send(manager, M_REPLY_OK, {0, 17});
  // The manager has taken both (and would have asked on, and reported, at once).
  Settle();
  EXPECT_EQ(fake.IdentityMethods(), std::vector<int>{4096});
  EXPECT_FALSE(Seen(KP4_STATUS, {3, 0}));
  fake.Command("ipc release 4096");
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {3, 0})) << fake.Read().constData();
  EXPECT_EQ(IdentityMethods(fake, 5), (std::vector<int>{4096, 4097, 4105, 4100, 4102}));
}

// The controller drops the connection instead of answering its name: the slot starts
// again and connects on the retry once the name is answered.
TEST_F(IPControllerSlotProgramTest, ADroppedConnectionIsRetried) {
  const QString address = nTestAddresses::Host(107);
  cFakeController fake(ControllerArguments(address, "17,V1.50,0,Flaky KP4", "KP4"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP4FirmwareVersion.txt", "V1.50");
  fake.Command("ipc drop 4100");
  Subscribe(Holder(), KP4_STATUS);
  Send(Holder(), KP4_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {1, 0})) << fake.Read().constData();
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {0, 0})) << fake.Read().constData();
  EXPECT_EQ(fake.Count(" 4100 "), 1);
  fake.Command("ipc answer 4100");
  const size_t before = mClient->mInforms.size();
  EXPECT_TRUE(StatusBecomes(KP4_STATUS, {3, 0}, before)) << fake.Read().constData();
}

TEST_F(IPControllerSlotProgramTest, ARefusedNameWriteIsAnsweredWithTheNameThatStays) {
  const VX_NET_DATA_SCALE manager = Find("KP4 Manager 02");
  ASSERT_NE(manager, INVALID_HANDLE);
  Subscribe(manager, 4096);
  Send(manager, 4096, Text("New Name"));
  ASSERT_TRUE(Spin([&] { return !Informed(4096).empty(); }));
  const tBytes answer = Informed(4096).back();
  EXPECT_EQ(std::string(answer.begin(), std::find(answer.begin(), answer.end(), UBYTE(0))), "");
}

// Junk sent as a header reply to the holder's scene-header cache changes nothing.
TEST_F(IPControllerSlotProgramTest, JunkToTheSceneHeaderCacheIsDropped) {
  const VX_NET_DATA_SCALE cache = Find("IP Controller Scene Header Getter");
  ASSERT_NE(cache, INVALID_HANDLE);
  Send(cache, M_REPLY_OK, tBytes(40, 0xA5));
  Send(cache, M_REPLY_OK, tBytes(329, 'x'));
  Send(cache, 4096, {0x02, 0x58});
  Settle();
  ASSERT_EQ(mUnit->mProcess.state(), QProcess::Running);
  EXPECT_NE(Find("Unit Scene Manager"), INVALID_HANDLE);
  EXPECT_EQ(Request(Holder(), M_ALL_GET_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
}

// A GPIO box on slot 1: its keys run the slot's soft controls, its LEDs show the outputs.
TEST_F(IPControllerProgramTest, GPIOBoxLinksItsKeysAndLEDs) {
  typedef cSoftControlSetting S;
  const QString address = nTestAddresses::Host(105);
  cFakeController fake(ControllerArguments(address, "7,V1.50,0,Box", "KPGPIO"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  const VX_NET_DATA_SCALE box = Find("KPGPIO Manager 01");
  ASSERT_NE(box, INVALID_HANDLE);
  // A press setting on input 3 persists across a restart.
  Send(box, 4116, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Subscribe(box, 4116, true);
  ASSERT_TRUE(Spin([&] { return !Informed(4116).empty(); }));
  EXPECT_EQ(Informed(4116).back(), Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Reconnect();
  ASSERT_NE(Holder(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE restarted = Find("KPGPIO Manager 01");
  Subscribe(restarted, 4116, true);
  ASSERT_TRUE(Spin([&] { return !Informed(4116).empty(); }));
  EXPECT_EQ(Informed(4116).back(), Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  EXPECT_NE(Find("GPIO - 1 Soft Switch Press 03 - Type = 01"), INVALID_HANDLE);

  Subscribe(Holder(), GPIO_STATUS);
  Send(Holder(), GPIO_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(GPIO_STATUS, {3, 0})) << fake.Read().constData();
  // Every output LED of the box is linked with its state, every key subscribed to.
  for (int n = 1; n <= 8; ++n) {
    const QByteArray led = QByteArray("RECV IP Controller Soft LED 0") + QByteArray::number(n) + " ";
    EXPECT_TRUE(fake.Heard(led)) << n << fake.Read().constData();
    EXPECT_TRUE(fake.Subscribed("IP Controller Soft Switch 0" + QByteArray::number(n))) << n << fake.Read().constData();
  }

  // The box's key toggles the input's mute in "Mixer"; the state is relayed.
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(mixer, INVALID_HANDLE);
  Send(mixer, 0x7083, {0});
  Subscribe(mixer, 0x7083);
  Subscribe(restarted, 4100);
  fake.Command("set IP Controller Soft Switch 03 0 01");
  fake.Command("set IP Controller Soft Switch 03 0 00");
  EXPECT_TRUE(Spin([&] { return Informed(4100).size() >= 2; })) << fake.Read().constData() << UnitOutput();
  ASSERT_TRUE(Spin([&] { return !Informed(0x7083).empty() && Informed(0x7083).back() == tBytes{1}; }))
      << UnitOutput();

  // 4140 makes output 3 statically on: the box's third LED gets the lit state.
  Subscribe(restarted, 4132);
  const int lit = fake.Count("RECV IP Controller Soft LED 03");
  Send(restarted, 4140, {1});
  EXPECT_TRUE(Spin([&] { return !Informed(4132).empty(); }));
  EXPECT_TRUE(Spin([&] { return fake.Count("RECV IP Controller Soft LED 03") > lit; }));
  EXPECT_TRUE(fake.Read().contains(" 4096 01\n"));
  // The same again is no change: nothing informed while the manager takes it.
  const size_t settings = Informed(4132).size();
  Send(restarted, 4140, {1});
  Settle();
  EXPECT_EQ(Informed(4132).size(), settings);
  // A status of another version is refused and changes no setting.
  tBytes status(1 + 24 * 80, 0);
  status[0] = 2;
  const size_t pressBefore = Informed(4116).size();
  Send(restarted, M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(Spin([&] { return mUnit->WaitForOutput("Version number mismatch, Version  = 2", 20); }));
  Settle();
  EXPECT_EQ(Informed(4116).size(), pressBefore);
  EXPECT_EQ(Informed(4116).back(), Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
}

// A scene with input 5 of box 1 safed: its two settings stay, the other inputs are
// recalled; a status set with method 10 changes all.
TEST_F(IPControllerProgramTest, SceneRecallKeepsASafedBoxInput) {
  typedef cSoftControlSetting S;
  const VX_NET_DATA_SCALE box = Find("KPGPIO Manager 01");
  const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
  ASSERT_NE(box, INVALID_HANDLE);
  ASSERT_NE(scenes, INVALID_HANDLE);
  auto press = [](int n, bool stored) { return Packed(Mute(S::INPUT_MUTE, n, 0, stored ? S::MUTE_ON : S::MUTE_TOGGLE)); };
  auto release = [](int n, bool stored) { return Packed(Mute(S::INPUT_MUTE, n, 0, stored ? S::MUTE_OFF : S::MUTE_TOGGLE)); };
  // The start of the box's status: its version, then press and release of each input.
  auto inputs = [&](const std::function<bool(int)>& stored) {
    tBytes out{1};
    for (int n = 0; n < 8; ++n) {
      const tBytes p = press(n, stored(n)), r = release(n, stored(n));
      out.insert(out.end(), p.begin(), p.end());
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  };
  auto current = [&](size_t size) {
    tBytes status = Request(box, M_ALL_GET_CURRENT_STORE).mPayload;
    status.resize(std::min(status.size(), size));
    return status;
  };
  auto set = [&](bool stored) {
    for (int n = 0; n < 8; ++n) {
      Send(box, VX_NET_DATA_SCALE(4114 + n), press(n, stored));
      Send(box, VX_NET_DATA_SCALE(4122 + n), release(n, stored));
    }
  };
  const tBytes stored = inputs([](int) { return true; });
  set(true);
  ASSERT_EQ(current(stored.size()), stored);
  ASSERT_EQ(Request(scenes, cSceneManager::M_CAPTURE, {0, 5}, 60000).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  cUnitSceneSafesOrRecallFilter filter;
  filter.Reset();
  filter.mGPIOControllers[0].mInputs[4] = false;
  cVIDurMessage filters;
  sMessageWriter writer(filters);
  writer.WriteUWORD(5);
  filter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  Send(scenes, cUnitSceneManager::M_SET_RECALL_FILTERS,
       tBytes(filters.GetDataBuffer(), filters.GetDataBuffer() + filters.GetLength()));

  set(false);
  const tBytes changed = inputs([](int) { return false; });
  ASSERT_EQ(current(changed.size()), changed);
  Send(scenes, cSceneManager::RECALL, {0, 5});
  const tBytes recalled = inputs([](int n) { return n != 4; });
  EXPECT_TRUE(Spin([&] { return current(recalled.size()) == recalled; })) << UnitOutput();

  // Method 10 with the stored settings changes input 5 as well.
  tBytes status = Request(box, M_ALL_GET_CURRENT_STORE).mPayload;
  ASSERT_GE(status.size(), stored.size());
  std::copy(stored.begin(), stored.end(), status.begin());
  Send(box, M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(current(stored.size()), stored);
}

// The factory's soft switches by function, made for the inputs of a box: a made switch
// exists by its name, a refused one does not.
TEST_F(IPControllerProgramTest, BoxInputsMakeTheFactorysSoftSwitches) {
  typedef cSoftControlSetting S;
  const VX_NET_DATA_SCALE box = Find("KPGPIO Manager 01");
  ASSERT_NE(box, INVALID_HANDLE);
  struct sCase {
    cUnitSoftControlSetting mSetting;
    bool mMade;
    const char* mLog;  // nullptr: no trace expected
  };
  const sCase cases[] = {
      {Setting({{0, S::UNUSED}}), false, nullptr},
      {Setting({{0, S::STATIC_LED}, {4, 3}}), false, nullptr},
      {Setting({{0, S::LEVEL_SENSING}}), false, "Invalid Soft Control Function = 8"},
      {Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE), true, nullptr},
      {Mute(S::ZONE_MUTE, 2, 0, S::MUTE_ON), true, nullptr},
      {Mute(S::GROUP_MUTE, 64, 0, S::MUTE_ON), false, nullptr},
      {Mute(S::INPUT_CROSSPOINT_MUTE, 1, 2, S::MUTE_OFF), true, nullptr},
      {Mute(S::ZONE_CROSSPOINT_MUTE, 1, 40, S::MUTE_OFF), false, nullptr},  // the unit has 32 zones
      {Scene(7), true, nullptr},
      {Setting({{0, S::CUSTOM_MIDI_STRING}, {4, 1}, {5, 0x90}}), true, nullptr},
      {Setting({{0, S::LAYER}, {4, 2}}), true, nullptr},
      {Setting({{0, S::AUDIO_PLAYBACK}}), true, nullptr},
      {Level(S::INPUT_LEVEL_UP, 1, 0, 10, 20, true), true, nullptr},
      {Level(S::ZONE_CROSSPOINT_LEVEL, 1, 2, 10, 20, true), true, nullptr},
      {Level(S::ROOM_LEVEL_DOWN, 16, 0, 10, 20, true), false, nullptr},
      {Level(S::GROUP_LEVEL, 31, 0, 10, 20, true), true, nullptr},
      {Paging(3, {1}), true, nullptr},
      {Paging(192, {1}), false, nullptr},
      {Setting({{0, S::CUSTOM_IP}, {26, 1}}), true, nullptr},
      {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 40}}), false, nullptr},
      {Setting({{0, S::SCENE_SELECT}}), true, nullptr},
      {Setting({{0, S::ROOM_DIVIDER}, {4, 1}, {5, 3}}), true, nullptr},
      {Setting({{0, S::ROOM_DIVIDER}, {4, 3}, {5, 1}}), true, "Invalid room divider, RoomNumber1 = 3, RoomNumber2 = 1"},
      {Setting({{0, S::ROOM_CONTROL_SOURCE}, {4, 7}}), true, nullptr},
      {Setting({{0, S::DEVICE_CONTROL}}), true, nullptr},
      {Setting({{0, S::RESET_FBA}}), true, nullptr},
  };
  const int count = int(sizeof(cases) / sizeof(cases[0]));
  auto name = [](int input, int function) {
    char text[64];
    std::snprintf(text, sizeof(text), "GPIO - 1 Soft Switch Press %02d - Type = %02d", input + 1, function);
    return std::string(text);
  };
  // Eight at a time, one on each input.
  for (int first = 0; first < count; first += 8) {
    const int last = std::min(count, first + 8);
    for (int k = first; k < last; ++k) Send(box, VX_NET_DATA_SCALE(4114 + k - first), Packed(cases[k].mSetting));
    for (int k = first; k < last; ++k) {
      const sCase& c = cases[k];
      SCOPED_TRACE(k);
      const std::string made = name(k - first, int(c.mSetting.GetFunction()));
      // Made while the box takes the setting.
      if (c.mMade) {
        EXPECT_NE(Find(made), INVALID_HANDLE) << made;
      }
      if (c.mLog) {
        EXPECT_TRUE(mUnit->WaitForOutput(c.mLog)) << c.mLog;
      }
    }
    for (int k = first; k < last; ++k) {
      if (!cases[k].mMade) {
        EXPECT_EQ(Find(name(k - first, int(cases[k].mSetting.GetFunction()))), INVALID_HANDLE) << k;
      }
    }
  }
}

// A KP4 on its first slot: at the handshake its LEDs and brightness object get their
// values and its keys are subscribed to; a key of default settings is only relayed.
TEST_F(IPControllerProgramTest, KP4LinksItsKeysLEDsAndBrightness) {
  const QString address = nTestAddresses::Host(109);
  cFakeController fake(ControllerArguments(address, "17,V1.50,0,Wall KP4", "KP4"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP4FirmwareVersion.txt", "V1.50");
  const VX_NET_DATA_SCALE manager = Find("KP4 Manager 01");
  ASSERT_NE(manager, INVALID_HANDLE);
  // Layer statuses: a KP4 has one layer.
  EXPECT_EQ(Request(manager, 257).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  const sReceived status = Request(manager, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  ASSERT_GE(status.mPayload.size(), 5u);
  EXPECT_EQ(tBytes(status.mPayload.begin(), status.mPayload.begin() + 5), (tBytes{3, 0, 9, 0, 0}));

  Subscribe(Holder(), KP4_STATUS);
  Send(Holder(), KP4_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP4_STATUS, {3, 0})) << fake.Read().constData();
  for (int n = 1; n <= 4; ++n) {
    const QByteArray led = QByteArray("RECV IP Controller Soft LED 0") + QByteArray::number(n) + " ";
    EXPECT_TRUE(fake.Heard(led)) << n << fake.Read().constData();
  }
  // Level 9: 918 three times.
  EXPECT_TRUE(fake.Heard(" 4096 039603960396")) << fake.Read().constData();
  EXPECT_EQ(fake.Count("RECV IP Controller Brightness Switch"), 0);

  Subscribe(manager, 4107);
  Subscribe(manager, 4115);
  ASSERT_TRUE(fake.Subscribed("IP Controller Soft Switch 02")) << fake.Read().constData();
  fake.Command("set IP Controller Soft Switch 02 0 01");
  ASSERT_TRUE(Spin([&] { return !Informed(4107).empty(); })) << fake.Read().constData() << UnitOutput();
  EXPECT_EQ(Informed(4107).back(), tBytes{1});
  // The manager relays the key while it takes it; a control of the key would pass it on.
  Settle(2);
  EXPECT_TRUE(Informed(4115).empty());
}

// A KP6: identify blinks its screens, automatic dimming darkens them after 10 s without
// activity and a key brings them back; a layer it lacks is refused.
TEST_F(IPControllerProgramTest, KP6IdentifyDimmingAndLayers) {
  const QString address = nTestAddresses::Host(110);
  cFakeController fake(ControllerArguments(address, "3,V1.50,0,Hall KP6", "KP6"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP6FirmwareVersion.txt", "V1.50");
  const VX_NET_DATA_SCALE manager = Find("KP6 Manager 01");
  ASSERT_NE(manager, INVALID_HANDLE);
  Subscribe(Holder(), KP6_STATUS);
  Send(Holder(), KP6_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP6_STATUS, {3, 0})) << fake.Read().constData();
  ASSERT_TRUE(fake.Heard("RECV IP Controller LCD Screen 06 ")) << fake.Read().constData();
  ASSERT_TRUE(fake.Heard(" 4096 039603960396")) << fake.Read().constData();

  // Identify: 50 and 918 alternate every half second.
  const QByteArray dark = " 4096 003200320032", bright = " 4096 039603960396";
  const int bright0 = fake.Count(bright);
  Send(manager, 4104, {1});
  ASSERT_TRUE(Spin([&] { return fake.Count(dark) >= 1 && fake.Count(bright) > bright0; }))
      << fake.Read().constData();
  // Identify off. A brightness level sent after it reaches the controller after every
  // blink sent before: levels 8 and then 7, three blink periods of the unit's ticks
  // apart, have no dark between them.
  Send(manager, 4104, {0});
  Send(manager, 4101, {8});
  ASSERT_TRUE(fake.Heard(" 4096 033003300330")) << fake.Read().constData();
  const int darkAfter = fake.Count(dark);
  ASSERT_TRUE(TicksPassed(75));
  Send(manager, 4101, {7});
  ASSERT_TRUE(fake.Heard(" 4096 02ca02ca02ca")) << fake.Read().constData();
  EXPECT_EQ(fake.Count(dark), darkAfter);
  Send(manager, 4101, {9});

  // Automatic dimming after 500 idle ticks; the brightness key is activity as well.
  Send(manager, 4103, {1});
  ASSERT_TRUE(Spin([&] { return fake.Count(dark) > darkAfter; })) << fake.Read().constData();
  const int brightBefore = fake.Count(bright);
  fake.Command("set IP Controller Soft Switch 01 0 01");
  EXPECT_TRUE(Spin([&] { return fake.Count(bright) > brightBefore; })) << fake.Read().constData();

  // Layer 6 does not exist: the current layer is informed unchanged.
  Subscribe(manager, 4102);
  const size_t before = mClient->mInforms.size();
  Send(manager, 4102, {6});
  ASSERT_TRUE(Spin([&] { return !Informed(4102, before).empty(); }));
  EXPECT_EQ(Informed(4102, before).back(), tBytes{0});
}

// A KP6's brightness level from a client and from its brightness key (10 wraps to 0);
// a press setting of layer 2 acts only once 4102 selects that layer.
TEST_F(IPControllerProgramTest, KP6BrightnessLevelsAndASecondLayerKey) {
  typedef cSoftControlSetting S;
  const QString address = nTestAddresses::Host(108);
  cFakeController fake(ControllerArguments(address, "3,V1.50,0,Bar KP6", "KP6"));
  ASSERT_TRUE(fake.Heard("READY")) << fake.Read().constData();
  PutFirmwareFile("KP6FirmwareVersion.txt", "V1.50");
  const VX_NET_DATA_SCALE manager = Find("KP6 Manager 01");
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(mixer, INVALID_HANDLE);
  // Key 1 of layer 2 toggles input 4's mute; layer 1 keeps its default.
  Send(manager, VX_NET_DATA_SCALE(4192 + 19), Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Send(mixer, 0x7083, {0});
  Subscribe(Holder(), KP6_STATUS);
  Send(Holder(), KP6_TARGET, Text(address.toStdString()));
  ASSERT_TRUE(StatusBecomes(KP6_STATUS, {3, 0})) << fake.Read().constData();
  ASSERT_TRUE(fake.Heard(" 4096 039603960396")) << fake.Read().constData();

  // Level 3 from a client: 306 three times; 11 is ignored.
  Subscribe(manager, 4101);
  Send(manager, 4101, {3});
  EXPECT_TRUE(fake.Heard(" 4096 013201320132")) << fake.Read().constData();
  const size_t levels = mClient->mInforms.size();
  const int brightness = fake.Count("RECV IP Controller Brightness Object");
  // 11 is refused: the sender hears the level held, and the controller's next brightness
  // is that of level 10, sent after it.
  Send(manager, 4101, {11});
  ASSERT_TRUE(Spin([&] { return !Informed(4101, levels).empty(); }));
  EXPECT_EQ(Informed(4101, levels), std::vector<tBytes>{tBytes{3}});
  Send(manager, 4101, {10});
  ASSERT_TRUE(fake.Heard(" 4096 03fc03fc03fc")) << fake.Read().constData();
  EXPECT_EQ(fake.Count("RECV IP Controller Brightness Object"), brightness + 1);
  // The brightness key at level 10 goes to 0, then to 1.
  const size_t before = mClient->mInforms.size();
  fake.Command("set IP Controller Brightness Switch 0 01");
  EXPECT_TRUE(fake.Heard(" 4096 000000000000")) << fake.Read().constData();
  fake.Command("set IP Controller Brightness Switch 0 00");
  fake.Command("set IP Controller Brightness Switch 0 01");
  EXPECT_TRUE(fake.Heard(" 4096 006600660066")) << fake.Read().constData();
  EXPECT_TRUE(Spin([&] { return Informed(4101, before).size() >= 2; }));
  EXPECT_EQ(Informed(4101, before).front(), tBytes{0});
  EXPECT_EQ(Informed(4101, before).back(), tBytes{1});

  // Key 1 on layer 1 leaves the mute alone; on layer 2 it toggles it. The manager relays
  // the key's state as it takes it: once press and release are relayed (and what a
  // control of the key passed on has been taken), the mute has had its chance.
  const VX_NET_DATA_SCALE keyOne = nIPCtlrLayout::FirstMethod(IPCTLR_KP6, nIPCtlrLayout::BLOCK_KEY_STATES);
  Subscribe(manager, keyOne);
  Subscribe(mixer, 0x7083, true);
  ASSERT_TRUE(Spin([&] { return !Informed(0x7083).empty(); }));
  EXPECT_EQ(Informed(0x7083).back(), tBytes{0});
  const size_t mutes = Informed(0x7083).size();
  const size_t keys = Informed(keyOne).size();
  fake.Command("set IP Controller Soft Switch 01 0 01");
  fake.Command("set IP Controller Soft Switch 01 0 00");
  ASSERT_TRUE(Spin([&] { return Informed(keyOne).size() >= keys + 2; })) << fake.Read().constData();
  Settle(2);
  EXPECT_EQ(Informed(0x7083).size(), mutes);
  // The layer's control is made as the layer changes; its links are made then.
  Send(manager, 4102, {1});
  ASSERT_TRUE(LinksMade());
  EXPECT_NE(Find("KP6 - 1 Soft Switch Press 01 - Type = 01"), INVALID_HANDLE) << UnitOutput();
  fake.Command("set IP Controller Soft Switch 01 0 01");
  fake.Command("set IP Controller Soft Switch 01 0 00");
  EXPECT_TRUE(Spin([&] { return !Informed(0x7083).empty() && Informed(0x7083).back() == tBytes{1}; }))
      << fake.Read().constData() << UnitOutput();
}

// A screen image of a KP6 slot follows its LED settings: an unused key's label, paging.
TEST_F(IPControllerProgramTest, ScreenImageFollowsTheLEDSettings) {
  const VX_NET_DATA_SCALE manager = Find("KP6 Manager 01");
  const VX_NET_DATA_SCALE screen = Find("KP6 - 1 LCD Screen Manager 01");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(screen, INVALID_HANDLE);
  Subscribe(screen, 4098, true);
  ASSERT_TRUE(Spin([&] { return !Informed(4098).empty(); }));
  EXPECT_EQ(Informed(4098).back(), (tBytes{0, 0}));

  cSoftControlSetting label;
  label.SetUnused("Lobby");
  const struct {
    cSoftControlSetting mSetting;
    tBytes mNorth;
  } cases[] = {
      {label, {0, 'L', 'o', 'b', 'b', 'y', 0}},
      {Paging(2, {1}), {1, 0, 2, 0, 'P', 'a', 'g', 'e', 0}},
  };
  for (const auto& c : cases) {
    const size_t before = mClient->mInforms.size();
    Send(manager, 4420, Packed(c.mSetting));
    EXPECT_TRUE(Spin([&] { return !Informed(4098, before).empty() && Informed(4098, before).back() == c.mNorth; }))
        << int(c.mSetting.GetFunction()) << UnitOutput();
  }
}


// A scene-recall LED shows the scene's name from the holder's header cache: a rename
// through "Unit Scene Manager" redraws it, junk to the cache changes nothing and after a
// restart the name comes from the cache's fill.
TEST_F(IPControllerProgramTest, SceneRecallScreenFollowsTheSceneName) {
  const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
  ASSERT_NE(scenes, INVALID_HANDLE);
  auto rename = [&](const char* name) {
    tBytes payload{0, 4};
    const tBytes text = Text(name);
    payload.insert(payload.end(), text.begin(), text.end());
    ASSERT_EQ(Request(scenes, cSceneManager::M_SET_NAME, payload).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  };
  auto north = [](const std::string& text) {
    tBytes out{1, 0, 2, 0};
    out.resize(4 + text.size() + 1);  // ends in the text's 0
    std::copy(text.begin(), text.end(), out.begin() + 4);
    return out;
  };
  auto shows = [&](const std::string& text, size_t before) {
    return Spin([&] { return !Informed(4098, before).empty() && Informed(4098, before).back() == north(text); });
  };
  rename("Lobby Preset");
  const VX_NET_DATA_SCALE manager = Find("KP6 Manager 01");
  VX_NET_DATA_SCALE screen = Find("KP6 - 1 LCD Screen Manager 01");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(screen, INVALID_HANDLE);
  Subscribe(screen, 4098, true);
  ASSERT_TRUE(Spin([&] { return !Informed(4098).empty(); }));
  size_t before = mClient->mInforms.size();
  Send(manager, 4420, Packed(Scene(4)));
  EXPECT_TRUE(shows("Lobby Pres", before)) << UnitOutput();

  before = mClient->mInforms.size();
  rename("Grand Ballroom");
  EXPECT_TRUE(shows("Grand Ball", before)) << UnitOutput();

  const VX_NET_DATA_SCALE cache = Find("IP Controller Scene Header Getter");
  ASSERT_NE(cache, INVALID_HANDLE);
  Send(cache, M_REPLY_OK, tBytes(40, 0xA5));
  // Taken by the cache; a redraw it caused would follow through the screen manager.
  Settle(2);
  ASSERT_EQ(mUnit->mProcess.state(), QProcess::Running);
  EXPECT_EQ(Informed(4098).back(), north("Grand Ball"));
  // The cache still takes the next rename as that scene's header.
  before = mClient->mInforms.size();
  rename("Terrace");
  EXPECT_TRUE(shows("Terrace", before)) << UnitOutput();

  Reconnect();
  screen = Find("KP6 - 1 LCD Screen Manager 01");
  ASSERT_NE(screen, INVALID_HANDLE);
  before = mClient->mInforms.size();
  Subscribe(screen, 4098, true);
  EXPECT_TRUE(shows("Terrace", before)) << UnitOutput();
}

// --- Rotaries and faders

tBytes PackedController(const cIPCtlrContinuousControllerSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
cIPCtlrContinuousControllerSetting Rotary(UBYTE function, UBYTE channel, UBYTE selector = 0, bool shiftToMute = false) {
  return cIPCtlrContinuousControllerSetting(function, channel, 0, 0x4500, 0x8A00, true, selector, false, true,
                                            shiftToMute, "");
}
QByteArray Hex(const tBytes& bytes) {
  QByteArray out;
  for (UBYTE b : bytes) out += QByteArray::number(b, 16).rightJustified(2, '0');
  return out;
}
QByteArray HexText(const std::string& text) { return Hex(Text(text)); }

class IPControllerRotaryProgramTest : public IPControllerProgramTest {
protected:
  // A fake controller of model on address, connected to the first slot of its model.
  std::unique_ptr<cFakeController> Connect(const QString& address, const char* identity, const char* model,
                                           VX_NET_DATA_SCALE target, VX_NET_DATA_SCALE status) {
    std::unique_ptr<cFakeController> fake(new cFakeController(ControllerArguments(address, identity, model)));
    EXPECT_TRUE(fake->Heard("READY")) << fake->Read().constData();
    Subscribe(Holder(), status);
    Send(Holder(), target, Text(address.toStdString()));
    EXPECT_TRUE(StatusBecomes(status, {3, 0})) << fake->Read().constData() << UnitOutput();
    return fake;
  }
  // Whether object on the fake received method with payload (hex) after the fake's output
  // had from bytes.
  static bool Got(cFakeController& fake, const char* object, VX_NET_DATA_SCALE method, const QByteArray& hex,
                  int from = 0, int timeoutMs = 60000) {
    const QByteArray head = QByteArray("RECV ") + object + " ";
    const QByteArray tail = " " + QByteArray::number(int(method)) + " " + hex;
    return Spin([&] {
      for (const QByteArray& line : fake.Read().mid(from).split('\n'))
        if (line.startsWith(head) && line.endsWith(tail)) return true;
      return false;
    }, timeoutMs);
  }
  // Waits until the last value informed on method is wanted (the first call subscribes
  // with sync; a second subscription would not be synced).
  bool Becomes(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method, const tBytes& wanted) {
    if (mWatched.insert(method).second) Subscribe(object, method, true);
    return Spin([&] { return !Informed(method).empty() && Informed(method).back() == wanted; });
  }
  std::set<VX_NET_DATA_SCALE> mWatched;
};

// A KP6's first rotary set to an input level: its range, a move sets the level and draws
// the value and fader, a client's level write moves the rotary; an odd stereo member is
// "SETTING"/"INVALID"; a zone source selector selects on release or times out.
TEST_F(IPControllerRotaryProgramTest, KP6RotariesDriveLevelsAndSourceSelection) {
  typedef cIPCtlrSoftCCSettingManager M;
  const QString address = nTestAddresses::Host(111);
  std::unique_ptr<cFakeController> fake = Connect(address, "3,V9.99,0,Rotary KP6", "KP6", KP6_TARGET, KP6_STATUS);
  const VX_NET_DATA_SCALE manager = Find("KP6 Manager 01");
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(mixer, INVALID_HANDLE);
  const VX_NET_DATA_SCALE settings = nIPCtlrLayout::FirstMethod(IPCTLR_KP6, nIPCtlrLayout::BLOCK_CONTROLLER_SETTINGS);
  ASSERT_TRUE(fake->Heard("RECV IP Controller LCD Screen 06 ")) << fake->Read().constData();

  // Input 3's level on the first rotary.
  int from = fake->Read().size();
  Send(manager, settings, PackedController(Rotary(1, 2)));
  EXPECT_TRUE(Got(*fake, "IP Controller Continuous Ctlr 01", 4098, "45008a0001", from)) << fake->Read().constData();
  // The unit hears the rotary once the links of the new setting are made.
  ASSERT_TRUE(LinksMade());
  from = fake->Read().size();
  fake->Command("set IP Controller Continuous Ctlr 01 0 7e00");
  EXPECT_TRUE(Becomes(mixer, 0x7002, {0x7E, 0x00})) << UnitOutput();
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 01", 4101, HexText(" -2.0"), from)) << fake->Read().constData();
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 01", 4103, Hex({M::EastFaderValue(0x7E00)}), from))
      << fake->Read().constData();
  from = fake->Read().size();
  Send(mixer, 0x7002, {0x85, 0x00});
  EXPECT_TRUE(Got(*fake, "IP Controller Continuous Ctlr 01", 4096, "8500", from)) << fake->Read().constData();
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 01", 4103, Hex({M::EastFaderValue(0x8500)}), from))
      << fake->Read().constData();

  // Inputs 5 and 6 a stereo pair: the second rotary on input 6 is refused.
  tBytes pairs(16, 0);
  pairs[2] = 1;
  Send(Find("Mixer Configuration"), 4098, pairs);
  ASSERT_TRUE(LinksMade());
  Subscribe(mixer, 0x7005, true);
  ASSERT_TRUE(Spin([&] { return !Informed(0x7005).empty(); }));
  const tBytes right = Informed(0x7005).back();
  from = fake->Read().size();
  Send(manager, settings + 1, PackedController(Rotary(1, 5)));
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 02", 4100, HexText("SETTING"), from)) << fake->Read().constData();
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 02", 4101, HexText("INVALID"), from)) << fake->Read().constData();
  // The manager relays the move as it takes it; a level it set would follow in two hops.
  const VX_NET_DATA_SCALE valueTwo = nIPCtlrLayout::FirstMethod(IPCTLR_KP6, nIPCtlrLayout::BLOCK_VALUES) + 1;
  Subscribe(manager, valueTwo);
  fake->Command("set IP Controller Continuous Ctlr 02 0 8800");
  ASSERT_TRUE(Spin([&] { return !Informed(valueTwo).empty() && Informed(valueTwo).back() == tBytes({0x88, 0x00}); }))
      << UnitOutput();
  Settle(2);
  EXPECT_EQ(Informed(0x7005).back(), right);

  // Zone 1's source selector with four sources on the third column's second row.
  const VX_NET_DATA_SCALE selector = Find("Source Select Controller 01");
  ASSERT_NE(selector, INVALID_HANDLE);
  tBytes sources(80, 0);
  for (int s = 0; s < 4; ++s) {
    sources[size_t(s * 4)] = 1;
    sources[size_t(s * 4 + 3)] = UBYTE(s);
  }
  Send(selector, 4096, sources);
  for (int s = 0; s < 4; ++s) Send(selector, VX_NET_DATA_SCALE(4117 + s), Text("Desk " + std::to_string(s + 1)));
  Send(selector, 4160, {0});
  from = fake->Read().size();
  Send(manager, settings + 8, PackedController(Rotary(3, 0, 0)));
  EXPECT_TRUE(Got(*fake, "IP Controller Continuous Ctlr 09", 4098, "000003ff00", from)) << fake->Read().constData();
  ASSERT_TRUE(LinksMade());
  ASSERT_TRUE(fake->Subscribed("IP Controller Multi CC Switch 03")) << fake->Read().constData();
  ASSERT_TRUE(fake->Subscribed("IP Controller Continuous Ctlr 09")) << fake->Read().constData();
  // Pushed, then turned: one connection keeps the order.
  from = fake->Read().size();
  fake->Command("set IP Controller Multi CC Switch 03 0 01");
  fake->Command("set IP Controller Continuous Ctlr 09 0 02bc");
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 03", 4101, HexText("Desk 3"), from)) << fake->Read().constData();
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 03", 4100, HexText("Desk 2"), from)) << fake->Read().constData();
  fake->Command("set IP Controller Multi CC Switch 03 0 00");
  EXPECT_TRUE(Becomes(selector, 4160, {2})) << UnitOutput();

  // Pushed and turned, then left alone: after 10 s the unit releases the push and the
  // selection is not applied.
  from = fake->Read().size();
  fake->Command("set IP Controller Multi CC Switch 03 0 01");
  fake->Command("set IP Controller Continuous Ctlr 09 0 0310");
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 03", 4101, HexText("Desk 4"), from)) << fake->Read().constData();
  EXPECT_TRUE(Got(*fake, "IP Controller Multi CC Switch 03", 4096, "00", from)) << fake->Read().constData();
  EXPECT_TRUE(Got(*fake, "IP Controller Continuous Ctlr 09", 4096, "0200", from)) << fake->Read().constData();
  Settle(2);
  EXPECT_EQ(Informed(4160).back(), tBytes{2});
}

// A KP1 whose rotary has shift to mute shows the "Mute" button; a push toggles the mute.
TEST_F(IPControllerRotaryProgramTest, KP1ShiftToMuteTogglesTheInputMute) {
  const QString address = nTestAddresses::Host(112);
  const VX_NET_DATA_SCALE KP1_TARGET = 4128, KP1_STATUS = 4296;
  std::unique_ptr<cFakeController> fake = Connect(address, "5,V9.99,0,Desk KP1", "KP1", KP1_TARGET, KP1_STATUS);
  const VX_NET_DATA_SCALE manager = Find("KP1 Manager 01");
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(manager, INVALID_HANDLE);
  Send(mixer, 0x7087, {0});
  int from = fake->Read().size();
  Send(manager, nIPCtlrLayout::FirstMethod(IPCTLR_KP1, nIPCtlrLayout::BLOCK_CONTROLLER_SETTINGS),
       PackedController(Rotary(1, 7, 0, true)));
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 01", 4105, "010001004d75746500", from))
      << fake->Read().constData();
  from = fake->Read().size();
  fake->Command("set IP Controller Multi CC Switch 01 0 01");
  EXPECT_TRUE(Becomes(mixer, 0x7087, {1})) << UnitOutput();
  EXPECT_TRUE(Got(*fake, "IP Controller LCD Screen 01", 4105, "010001014d75746500", from))
      << fake->Read().constData();
  fake->Command("set IP Controller Multi CC Switch 01 0 00");
  fake->Command("set IP Controller Multi CC Switch 01 0 01");
  EXPECT_TRUE(Becomes(mixer, 0x7087, {0})) << UnitOutput();
}

}  // namespace
