// Controller and front-panel simulators against a real 32-channel unit program on this
// test's own loopback address, opened from the controllers page of the main window: a
// simulated KP6 drives the unit as a controller does and shows what the unit sends it; the
// front panel mirrors the unit's screen and reaches its keys; windows closed, or left by a
// unit program that is killed, leave no network object and no QML warning.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <QRegularExpression>
#include <memory>
#include <mutex>
#include <vector>

#include "ControllersPage.h"
#include "FrontPanelScreen.h"
#include "GridSelectionBackend.h"
#include "IPCStatusHub.h"
#include "IPCSimulators.h"
#include "IPControllers/IPCtlrManagerBase.h"
#include "IPControllers/IPCtlrManagerLayout.h"
#include "IPCtlrContinuousControllerSetting.h"
#include "PageSlot.h"
#include "SoftControlSetting.h"
#include "Support/QmlPageHarness.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "UnitManager.h"
#include "UnitFinder.h"
#include "UnitMirror.h"

namespace {

// The program's network environment comes with its controllers cases.
using nConnectedPC::WaitFor;

// A VIDur client in this process linked both ways to parameters of one unit object (sync
// on: it hears their values at once): it keeps every payload of each, in order, and sets
// them.
class cClient : public cNetObject {
 public:
  cClient(const char* name, const QString& objectPath, const std::vector<VX_NET_DATA_SCALE>& unitIds)
      : cNetObject(name, VX_NET_DATA_SCALE(unitIds.size())), mUnitIds(unitIds), mLast(unitIds.size()),
        mAll(unitIds.size()) {
    const QByteArray path = objectPath.toLatin1();
    for (size_t k = 0; k < unitIds.size(); ++k)
      QueueControlLink(path.constData(), unitIds[k], GetName(), VX_NET_DATA_SCALE(4096 + k), false, true, true);
  }
  ~cClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= 4096 && message.mMethod < 4096 + mUnitIds.size()) {
      std::lock_guard<std::mutex> lock(mMutex);
      mLast[message.mMethod - 4096] = sRecordedMessage::From(message).mPayload;
      mAll[message.mMethod - 4096].push_back(mLast[message.mMethod - 4096]);
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  tBytes Last(VX_NET_DATA_SCALE unitId) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLast[Index(unitId)];
  }
  // The payloads of unitId from the from-th on.
  std::vector<tBytes> Since(VX_NET_DATA_SCALE unitId, size_t from) {
    std::lock_guard<std::mutex> lock(mMutex);
    const std::vector<tBytes>& all = mAll[Index(unitId)];
    return std::vector<tBytes>(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
  }
  size_t Count(VX_NET_DATA_SCALE unitId) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAll[Index(unitId)].size();
  }
  void Send(VX_NET_DATA_SCALE unitId, const tBytes& payload) {
    cSyscallLocker lock;
    mInformMessage.mConnectionId = LOCAL_CONNECTION_ID;
    mInformMessage.mSource = mHandle;
    mInformMessage.mMethod = VX_NET_DATA_SCALE(4096 + Index(unitId));
    mInformMessage.SetLength(VX_NET_DATA_SCALE(payload.size()));
    for (size_t i = 0; i < payload.size(); ++i) mInformMessage.SetDataBufferUBYTE(payload[i], VX_NET_DATA_SCALE(i));
    InformOtherObjects(mInformMessage);
  }

 private:
  size_t Index(VX_NET_DATA_SCALE unitId) const {
    size_t k = 0;
    while (k < mUnitIds.size() && mUnitIds[k] != unitId) ++k;
    EXPECT_LT(k, mUnitIds.size());
    return k < mUnitIds.size() ? k : 0;
  }
  std::vector<VX_NET_DATA_SCALE> mUnitIds;
  std::mutex mMutex;
  std::vector<tBytes> mLast;
  std::vector<std::vector<tBytes>> mAll;
};

template <class tSetting>
tBytes PackedSetting(const tSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
// An input mute of input 1, toggled.
tBytes InputMute() {
  UBYTE record[cSoftControlSetting::RECORD_SIZE] = {};
  record[0] = cSoftControlSetting::INPUT_MUTE;
  cSoftControlSetting setting;
  EXPECT_TRUE(setting.FromRecord(record));
  return PackedSetting(setting);
}
// The first layer's setting of a KP6 block's item.
VX_NET_DATA_SCALE KP6(nIPCtlrLayout::eBlock block, int item) {
  return VX_NET_DATA_SCALE(nIPCtlrLayout::FirstMethod(IPCTLR_KP6, block) + item);
}
UWORD Word(const tBytes& bytes) { return bytes.size() >= 2 ? UWORD(bytes[0] << 8 | bytes[1]) : 0; }

const VX_NET_DATA_SCALE MIXER_INPUT_LEVEL_1 = 0x7000;
const VX_NET_DATA_SCALE MIXER_INPUT_MUTE_1 = 0x7080;

// A screenshot's file, one per platform: the offscreen run and the run on a display keep
// their own.
QString ShotPath(const char* name) {
  const QString platform = QGuiApplication::platformName();
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name) +
         (platform == QStringLiteral("offscreen") ? QString() : QLatin1Char('_') + platform) + QStringLiteral(".png");
}

// The top-level window of that name, once shown.
QQuickWindow* WaitWindow(const QString& name) {
  QQuickWindow* found = nullptr;
  WaitFor([&] {
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->objectName() == name && w->isExposed()) found = qobject_cast<QQuickWindow*>(w);
    return found != nullptr;
  });
  return found;
}
QQuickItem* In(QQuickWindow* window, const QString& name) {
  return nQmlHarness::FindItem(window->contentItem(), [&](QQuickItem* item) { return item->objectName() == name; });
}
QPoint Centre(const QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
QString Text(QQuickWindow* window, const char* name) {
  QQuickItem* item = In(window, QString::fromLatin1(name));
  return item ? item->property("text").toString() : QStringLiteral("<none>");
}
bool Registered(const QByteArray& name) {
  cSyscallLocker lock;
  return gRegistryRouter->GetHandle(name.constData()) != INVALID_HANDLE;
}

class SimulatorsOnAUnit : public nQmlHarness::tUnitTest<SimulatorsOnAUnit> {
 public:
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_32;
  static constexpr int HOST = 12;
  static constexpr const char* PREFIX = "S";

 protected:
  // The main window on the controllers page of the connected unit.
  cUnitManager* OpenPage(std::unique_ptr<nQmlHarness::cWindow>& main) {
    main = nQmlHarness::cWindow::Main(mPC->Shell());
    if (!main->Window()) return nullptr;
    cUnitManager* unit = Connect();
    if (!unit || !nConnectedPC::LinksDone() || !nConnectedPC::RoundTrip(sName)) return nullptr;
    if (!main->OpenPage(QStringLiteral("controllers")) || !main->WaitShown(QStringLiteral("controllersPage")))
      return nullptr;
    return unit;
  }
  static cIPCPopoutManager* Popouts(cUnitManager* unit) {
    cPageSlot* slot = unit->mirror()->pageSlot(QStringLiteral("controllers"));
    auto* page = qobject_cast<cControllersPage*>(slot->ModelObject());
    return page ? page->ipcPopoutManager() : nullptr;
  }
  static QString UnitPath(const char* object) { return sName + QLatin1Char('/') + QLatin1String(object); }
  static QImage UnitScreen() {
    QFile file(sUnit->Process().mRoot.path() + QStringLiteral("/sim/lcd.rgb"));
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const QByteArray bytes = file.readAll();
    if (bytes.size() != 160 * 128 * 3) return QImage();
    QImage image(160, 128, QImage::Format_RGB32);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 160; ++x) {
        const char* p = bytes.constData() + (y * 160 + x) * 3;
        image.setPixel(x, y, qRgb(UBYTE(p[0]), UBYTE(p[1]), UBYTE(p[2])));
      }
    return image;
  }
};

TEST_F(SimulatorsOnAUnit, AKP6DrivesTheUnitAndShowsWhatItSends) {
  std::unique_ptr<nQmlHarness::cWindow> window;
  cUnitManager* unit = OpenPage(window);
  ASSERT_NE(unit, nullptr);
  nQmlHarness::cWindow& main = *window;

  // A client of the unit sets slot 2's key 3 and LED 3 to input 1's mute, its first rotary to
  // input 1's level and its second to a plain text; another watches the mixer and the name.
  using namespace nIPCtlrLayout;
  std::unique_ptr<cClient> kp6, mixer, names;
  {
    cSyscallLocker lock;
    kp6.reset(new cClient("Simulator Test KP6 Client", UnitPath("KP6 Manager 02"),
                          {KP6(BLOCK_PRESS_SETTINGS, 2), KP6(BLOCK_LED_SETTINGS, 2), KP6(BLOCK_CONTROLLER_SETTINGS, 0),
                           KP6(BLOCK_CONTROLLER_SETTINGS, 1), FIRST_BLOCK_METHOD + 2}));
    mixer.reset(
        new cClient("Simulator Test Mixer Client", UnitPath("Mixer"), {MIXER_INPUT_MUTE_1, MIXER_INPUT_LEVEL_1}));
    names.reset(new cClient("Simulator Test Name Client", UnitPath("Input Channel Name Colour Manager"), {4096}));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  kp6->Send(KP6(BLOCK_PRESS_SETTINGS, 2), InputMute());
  kp6->Send(KP6(BLOCK_LED_SETTINGS, 2), InputMute());
  // Function 1: an input's level; 0: unused, with a text.
  using cCC = cIPCtlrContinuousControllerSetting;
  kp6->Send(KP6(BLOCK_CONTROLLER_SETTINGS, 0),
            PackedSetting(cCC(1, 0, 0, 0x4500, 0x8A00, false, 0, false, false, false, "")));
  kp6->Send(KP6(BLOCK_CONTROLLER_SETTINGS, 1),
            PackedSetting(cCC(0, 0, 0, 0x4500, 0x8A00, false, 0, false, false, false, "Lectern")));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  ASSERT_EQ(mixer->Last(MIXER_INPUT_MUTE_1).size(), 1u);
  const bool muted = mixer->Last(MIXER_INPUT_MUTE_1)[0] != 0;
  const UWORD level = Word(mixer->Last(MIXER_INPUT_LEVEL_1));
  const tBytes nameBytes = names->Last(4096);
  const QString inputName = QString::fromUtf8(reinterpret_cast<const char*>(nameBytes.data())).left(9);
  ASSERT_FALSE(inputName.isEmpty());

  // Slot 2 of the KP6 controllers, simulated.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerType0")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerSlot1")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerSimulate")));
  QPointer<QQuickWindow> sim = WaitWindow(QStringLiteral("simulatorWindow"));
  ASSERT_FALSE(sim.isNull());
  EXPECT_EQ(sim->title(), QStringLiteral("KP6 Slot 2"));
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  cIPCPopoutManager* popouts = Popouts(unit);
  ASSERT_NE(popouts, nullptr);
  EXPECT_EQ(popouts->OpenCount(), 1);

  // The screens show what the unit draws: the key's mute button, the rotaries' names.
  EXPECT_TRUE(WaitFor([&] { return Text(sim, "simScreenNorth2") == QStringLiteral("Mute"); }))
      << Text(sim, "simScreenNorth2").toStdString();
  EXPECT_TRUE(WaitFor([&] { return Text(sim, "simScreenMid21") == QStringLiteral("Lectern"); }));
  EXPECT_TRUE(WaitFor([&] { return Text(sim, "simScreenMid20") == inputName; }))
      << Text(sim, "simScreenMid20").toStdString();
  EXPECT_EQ(Text(sim, "simScreenMid10"), QString());

  // Key 3 held toggles the mute; the unit's LED and the screen's button follow, both ways.
  QQuickItem* key = In(sim, QStringLiteral("simKey2_0"));
  QQuickItem* led = In(sim, QStringLiteral("simLED2_0"));
  ASSERT_NE(key, nullptr);
  ASSERT_NE(led, nullptr);
  const VX_NET_DATA_SCALE keyState = VX_NET_DATA_SCALE(FIRST_BLOCK_METHOD + 2);
  for (bool expected : {!muted, muted}) {
    QTest::mousePress(sim, Qt::LeftButton, Qt::NoModifier, Centre(key));
    ASSERT_TRUE(WaitFor([&] { return (kp6->Last(keyState) == tBytes{1}); })) << "the unit sees the key held";
    QTest::mouseRelease(sim, Qt::LeftButton, Qt::NoModifier, Centre(key));
    ASSERT_TRUE(WaitFor([&] { return (kp6->Last(keyState) == tBytes{0}); }));
    ASSERT_TRUE(WaitFor([&] { return (mixer->Last(MIXER_INPUT_MUTE_1) == tBytes{UBYTE(expected)}); }));
    EXPECT_TRUE(WaitFor([&] { return (led->property("value").toInt() != 0) == expected; })) << expected;
  }

  // The first rotary dragged up raises input 1's level.
  QQuickItem* rotary = In(sim, QStringLiteral("simRotary0"));
  ASSERT_TRUE(nQmlHarness::Shown(rotary));
  ASSERT_TRUE(WaitFor([&] { return rotary->property("to").toInt() == 0x8A00; }));
  const QPoint from = Centre(rotary);
  QTest::mousePress(sim, Qt::LeftButton, Qt::NoModifier, from);
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(sim, from - QPoint(0, step * 8));
  QTest::mouseRelease(sim, Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 80));
  EXPECT_TRUE(WaitFor([&] { return Word(mixer->Last(MIXER_INPUT_LEVEL_1)) > level; })) << level;

  // One look at it.
  QSignalSpy swapped(sim.data(), &QQuickWindow::frameSwapped);
  sim->requestUpdate();
  swapped.wait(10000);
  const QImage shot = sim->grabWindow();
  shot.save(ShotPath("simulator_kp6"));
  EXPECT_GT(nQmlHarness::Colours(shot), 8) << "blank screenshot";

  // The same slot again raises the same window; closed, its network objects are gone.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerSimulate")));
  EXPECT_EQ(popouts->OpenCount(), 1);
  auto* backend = qobject_cast<cIPCSimulatorBackend*>(popouts->addIPSimulator(1, nStrovelControllers::KP_6_TYPE));
  ASSERT_NE(backend, nullptr);
  const QByteArray driver = backend->NetworkName() + "IP Controller Soft Switch 03";
  EXPECT_TRUE(Registered(driver));
  sim->close();
  EXPECT_FALSE(Registered(driver));
  EXPECT_EQ(popouts->OpenCount(), 0);
  EXPECT_TRUE(WaitFor([&] { return sim.isNull(); }));
  EXPECT_TRUE(main.NoWarnings());
}

TEST_F(SimulatorsOnAUnit, TheFrontPanelMirrorsTheUnitsScreenAndReachesItsKeys) {
  std::unique_ptr<nQmlHarness::cWindow> window;
  cUnitManager* unit = OpenPage(window);
  ASSERT_NE(unit, nullptr);
  nQmlHarness::cWindow& main = *window;
  std::unique_ptr<cClient> panelClient;
  {
    cSyscallLocker lock;
    panelClient.reset(new cClient("Simulator Test Panel Client", UnitPath("Unit Front Panel"), {4099}));
  }

  ASSERT_TRUE(main.ClickShown(QStringLiteral("frontPanelSimulate")));
  QPointer<QQuickWindow> panelWindow = WaitWindow(QStringLiteral("frontPanelWindow"));
  ASSERT_FALSE(panelWindow.isNull());
  EXPECT_EQ(panelWindow->title(), QStringLiteral("Front Panel"));
  ASSERT_TRUE(nConnectedPC::LinksDone());
  auto* screen = qobject_cast<cFrontPanelScreen*>(In(panelWindow, QStringLiteral("frontPanelScreen")));
  ASSERT_NE(screen, nullptr);
  auto* backend = qobject_cast<cFrontPanelBackend*>(screen->backend());
  ASSERT_NE(backend, nullptr);
  ASSERT_NE(In(panelWindow, QStringLiteral("frontPanelKey7")), nullptr) << "a 32-channel unit has 8 soft keys";

  // The frame the unit shows arrives whole.
  const auto same = [&] {
    const QImage shown = backend->GetScreen().convertToFormat(QImage::Format_RGB32);
    const QImage unitScreen = UnitScreen();
    return !unitScreen.isNull() && shown == unitScreen;
  };
  ASSERT_TRUE(WaitFor(same));
  const QImage first = UnitScreen();

  // Down moves the unit's menu: its screen changes and the window follows.
  QQuickItem* down = In(panelWindow, QStringLiteral("frontPanelDown"));
  ASSERT_NE(down, nullptr);
  QTest::mousePress(panelWindow, Qt::LeftButton, Qt::NoModifier, Centre(down));
  ASSERT_TRUE(WaitFor([&] { return UnitScreen() != first; }));
  QTest::mouseRelease(panelWindow, Qt::LeftButton, Qt::NoModifier, Centre(down));
  ASSERT_TRUE(WaitFor(same));
  EXPECT_TRUE(WaitFor([&] {
    const QImage shown = screen->Image();
    return !shown.isNull() && shown.size() == QSize(int(screen->width()), int(screen->height()));
  }));
  QSignalSpy swapped(panelWindow.data(), &QQuickWindow::frameSwapped);
  panelWindow->requestUpdate();
  swapped.wait(10000);
  const QImage shot = panelWindow->grabWindow();
  shot.save(ShotPath("simulator_front_panel"));
  EXPECT_GT(nQmlHarness::Colours(shot), 8) << "blank screenshot";

  // Soft key 1 reaches the unit's panel.
  QQuickItem* key = In(panelWindow, QStringLiteral("frontPanelKey0"));
  ASSERT_NE(key, nullptr);
  QTest::mousePress(panelWindow, Qt::LeftButton, Qt::NoModifier, Centre(key));
  EXPECT_TRUE(WaitFor([&] { return (panelClient->Last(4099) == tBytes{1}); }));
  QTest::mouseRelease(panelWindow, Qt::LeftButton, Qt::NoModifier, Centre(key));
  EXPECT_TRUE(WaitFor([&] { return (panelClient->Last(4099) == tBytes{0}); }));

  const QByteArray name = backend->GetName();
  panelWindow->close();
  EXPECT_FALSE(Registered(name));
  EXPECT_TRUE(WaitFor([&] { return panelWindow.isNull(); }));
  EXPECT_TRUE(main.NoWarnings());
}

// The unit's own GPIO: its first input set to input 1's mute, its first output to that
// mute's LED; the simulated input toggles the mute and the output follows.
TEST_F(SimulatorsOnAUnit, TheUnitsGPIOInputRunsItsSetting) {
  std::unique_ptr<nQmlHarness::cWindow> window;
  cUnitManager* unit = OpenPage(window);
  ASSERT_NE(unit, nullptr);
  nQmlHarness::cWindow& main = *window;
  const VX_NET_DATA_SCALE INPUT_1 = 4096, PRESS_1 = 4100, OUTPUT_SETTING_1 = 4104;
  std::unique_ptr<cClient> gpioClient, mixer;
  {
    cSyscallLocker lock;
    gpioClient.reset(new cClient("Simulator Test GPIO Client", UnitPath("GPIO Manager"),
                                 {INPUT_1, PRESS_1, OUTPUT_SETTING_1}));
    mixer.reset(new cClient("Simulator Test GPIO Mixer Client", UnitPath("Mixer"), {MIXER_INPUT_MUTE_1}));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  gpioClient->Send(PRESS_1, InputMute());
  gpioClient->Send(OUTPUT_SETTING_1, InputMute());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  ASSERT_EQ(mixer->Last(MIXER_INPUT_MUTE_1).size(), 1u);
  const bool muted = mixer->Last(MIXER_INPUT_MUTE_1)[0] != 0;

  ASSERT_TRUE(main.ClickShown(QStringLiteral("unitGPIOSimulate")));
  QPointer<QQuickWindow> gpio = WaitWindow(QStringLiteral("simulatorWindow"));
  ASSERT_FALSE(gpio.isNull());
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  QQuickItem* input = In(gpio, QStringLiteral("simKey0_0"));
  QQuickItem* output = In(gpio, QStringLiteral("simLED0_0"));
  ASSERT_TRUE(nQmlHarness::Shown(input));
  ASSERT_TRUE(nQmlHarness::Shown(output));
  for (bool expected : {!muted, muted}) {
    QTest::mousePress(gpio, Qt::LeftButton, Qt::NoModifier, Centre(input));
    ASSERT_TRUE(WaitFor([&] { return (gpioClient->Last(INPUT_1) == tBytes{1}); })) << "the unit sees the input on";
    QTest::mouseRelease(gpio, Qt::LeftButton, Qt::NoModifier, Centre(input));
    ASSERT_TRUE(WaitFor([&] { return (gpioClient->Last(INPUT_1) == tBytes{0}); }));
    ASSERT_TRUE(WaitFor([&] { return (mixer->Last(MIXER_INPUT_MUTE_1) == tBytes{UBYTE(expected)}); }));
    EXPECT_TRUE(WaitFor([&] { return (output->property("value").toInt() != 0) == expected; })) << expected;
  }
  gpio->close();
  EXPECT_TRUE(WaitFor([&] { return gpio.isNull(); }));
  EXPECT_TRUE(main.NoWarnings());
}

// Last: it ends the unit program (the next case starts it again).
// A controller on the network (the test node as a KP6 in slot 1) and the simulator of slot
// 2, side by side: a VIDur client linked to both slots' managers sees the simulator's key
// press and release and its rotary's move as exactly the messages the controller's give.
TEST_F(SimulatorsOnAUnit, AClientSeesTheSimulatorAsItSeesAControllerOnTheNetwork) {
  using namespace nIPCtlrLayout;
  const QString name = nTestAddresses::UniqueName(QStringLiteral("KP6-"));
  QProcess node;
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(QString::fromUtf8(ZMX_TEST_NODE),
             {"--listen", "51321", "--listen-address", nTestAddresses::Host(104), "--announce", "KP 6 Find," + name,
              "--ip-controller", "3,V9.99,0," + name, "--ip-controller-objects", "KP6", "--keepalive-period", "10000"});
  QByteArray output;
  auto heard = [&](const QByteArray& text) {
    return WaitFor([&] {
      output += node.readAll();
      return output.contains(text);
    }, 60000);
  };
  auto command = [&](const QByteArray& line) { node.write(line + '\n'); };
  ASSERT_TRUE(heard("READY")) << output.constData();
  gMultiUnitFinder->StartFindingUnits(QStringLiteral("KP 6 Find"), false);

  cUnitManager* unit = Connect();
  ASSERT_TRUE(unit && nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sName));
  cIPCStatusHub* hub = unit->mirror()->ipcHub();
  ASSERT_NE(hub, nullptr);
  hub->ipcManagerSelectionChanged(nStrovelControllers::KP_6_TYPE, 0);
  ASSERT_TRUE(WaitFor([&] { return hub->ipcAvailableDevices().contains(name); }));
  std::unique_ptr<cGridSelectionTabsBackend> grid(hub->createIpcAvailableDevicesGrid());
  hub->gridItemChosen(0, hub->DeviceList().indexOf(name), 0);
  ASSERT_TRUE(WaitFor([&] { return hub->StatusManager(nStrovelControllers::KP_6_TYPE, 0)->unitConnected(); }, 120000))
      << output.constData();

  cIPCPopoutManager* popouts = Popouts(unit);
  ASSERT_NE(popouts, nullptr);
  auto* sim = qobject_cast<cIPCSimulatorBackend*>(popouts->addIPSimulator(1, nStrovelControllers::KP_6_TYPE));
  ASSERT_NE(sim, nullptr);
  ASSERT_EQ(sim->StripList()->count(), 6);

  // Key 4 and the third rotary, set up on neither slot.
  const VX_NET_DATA_SCALE key = VX_NET_DATA_SCALE(FIRST_BLOCK_METHOD + 3);
  const VX_NET_DATA_SCALE value = KP6(BLOCK_VALUES, 2);
  std::unique_ptr<cClient> real, simulated;
  {
    cSyscallLocker lock;
    real.reset(new cClient("Side By Side Controller Client", UnitPath("KP6 Manager 01"), {key, value}));
    simulated.reset(new cClient("Side By Side Simulator Client", UnitPath("KP6 Manager 02"), {key, value}));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));

  // Each press is seen before its release, as a hand does.
  const size_t realKeys = real->Count(key);
  const size_t simulatedKeys = simulated->Count(key);
  command("set IP Controller Soft Switch 04 0 01");
  ASSERT_TRUE(WaitFor([&] { return real->Count(key) > realKeys; })) << output.constData();
  command("set IP Controller Soft Switch 04 0 00");
  ASSERT_TRUE(WaitFor([&] { return real->Count(key) > realKeys + 1; }));
  cIPCSimulatorStripBackend* strip = sim->StripList()->at(3);
  strip->upperSwitchDriver()->setValue(true);
  ASSERT_TRUE(WaitFor([&] { return simulated->Count(key) > simulatedKeys; }));
  strip->upperSwitchDriver()->setValue(false);
  ASSERT_TRUE(WaitFor([&] { return simulated->Count(key) > simulatedKeys + 1; }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  const std::vector<tBytes> pressed{{1}, {0}};
  EXPECT_EQ(real->Since(key, realKeys), pressed);
  EXPECT_EQ(simulated->Since(key, simulatedKeys), real->Since(key, realKeys));

  // The rotary turned to one word on both. The unit links a controller's rotaries after its
  // keys and sends each its value as the link is made: turned before that, the value is lost.
  const QRegularExpression rotaryLinked(QStringLiteral("RECV IP Controller Continuous Ctlr 03 \\d+ \\d+ 4096 "));
  ASSERT_TRUE(WaitFor([&] {
    output += node.readAll();
    return rotaryLinked.match(QString::fromLatin1(output)).hasMatch();
  })) << output.constData();
  const size_t realValues = real->Count(value);
  const size_t simulatedValues = simulated->Count(value);
  command("set IP Controller Continuous Ctlr 03 0 6000");
  ASSERT_TRUE(WaitFor([&] { return real->Count(value) > realValues; })) << output.constData();
  sim->StripList()->at(2)->mainContinuousControllerDriver()->setNetworkValue(0x6000);
  ASSERT_TRUE(WaitFor([&] { return simulated->Count(value) > simulatedValues; }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  EXPECT_EQ(real->Since(value, realValues), (std::vector<tBytes>{{0x60, 0x00}}));
  EXPECT_EQ(simulated->Since(value, simulatedValues), real->Since(value, realValues));

  popouts->removeIpSimulator(sim);
  command("quit");
  node.waitForFinished(10000);
}

TEST_F(SimulatorsOnAUnit, WindowsOpenOutliveAKilledUnitProgram) {
  std::unique_ptr<nQmlHarness::cWindow> window;
  cUnitManager* unit = OpenPage(window);
  ASSERT_NE(unit, nullptr);
  nQmlHarness::cWindow& main = *window;
  ASSERT_TRUE(main.ClickShown(QStringLiteral("unitGPIOSimulate")));
  QPointer<QQuickWindow> gpio = WaitWindow(QStringLiteral("simulatorWindow"));
  ASSERT_FALSE(gpio.isNull());
  EXPECT_EQ(gpio->title(), QStringLiteral("Unit GPIO Slot 1"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("frontPanelSimulate")));
  QPointer<QQuickWindow> panel = WaitWindow(QStringLiteral("frontPanelWindow"));
  ASSERT_FALSE(panel.isNull());
  ASSERT_TRUE(main.NextFrame());
  ASSERT_TRUE(main.NoWarnings());

  sUnit->Process().Kill();
  EXPECT_TRUE(WaitFor([&] { return gpio.isNull() && panel.isNull(); }, 120000));
  EXPECT_TRUE(main.NoWarnings());
}

}  // namespace
