// The simulators' windows on their backends, made as the controllers page makes them: the
// controls each controller type shows, keys and rotaries driving the drivers, LEDs and
// screens following them, and both ways of closing, with no QML warning.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "FrontPanelScreen.h"
#include "IPCSimulators.h"
#include "StrovelTestSupport.h"
#include "Support/QmlModule.h"
#include "Support/TestRouter.h"
#include "Support/WaitFor.h"

namespace {

using namespace nStrovelControllers;

// Opens a window on a backend as the controllers page does.
constexpr const char* OPENER = R"(
import QtQuick
import ZMXStrovel

Window {
    id: opener
    visible: true
    Component { id: simulator; ControllerSimulatorWindow {} }
    Component { id: frontPanel; FrontPanelWindow {} }
    function open(backend, panel) {
        return (panel ? frontPanel : simulator).createObject(opener, { "backend": backend })
    }
}
)";

// Walks the visual tree depth first through childItems(), which can differ from the QObject tree,
// and returns the first item with that objectName. Null comes back for a null start or no match.
// Visibility plays no part, so a hidden item is found too.
QQuickItem* FindIn(QQuickItem* from, const QString& name) {
  if (!from) return nullptr;
  if (from->objectName() == name) return from;
  for (QQuickItem* child : from->childItems())
    if (QQuickItem* found = FindIn(child, name)) return found;
  return nullptr;
}

// Each test gets its own engine, opener window and simulator manager. A test asks Manager() for a
// backend, passes it to Open() for a window, then finds items by objectName and compares them with
// the backend's drivers.
class SimulatorWindowTest : public ::testing::Test {
 protected:
  SimulatorWindowTest() : mRouter(true), mWarnings(nStrovelTest::cWarningCapture::QML_ONLY) {
    nTestQml::UseModule(&mEngine);
    QQmlComponent opener(&mEngine);
    opener.setData(OPENER, QUrl(QStringLiteral("qrc:/ZMXStrovel/SimulatorOpener.qml")));
    mOpener.reset(opener.create());
    EXPECT_NE(mOpener, nullptr) << opener.errorString().toStdString();
  }
  // The order matters. The opener goes first, taking the windows parented to it while their
  // backends still exist, then the manager with its backends. Flushing the deferred deletes runs
  // what is still pending, so warnings raised during teardown are logged before Take() collects
  // them. A single captured warning fails the test.
  ~SimulatorWindowTest() override {
    mOpener.reset();
    mManager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList logged = mWarnings.Take();
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
  }
  // Built on first use and kept for the rest of the test. The unit has eight front panel switches,
  // which is why the front panel test expects frontPanelKey7 but no frontPanelKey8.
  cIPCPopoutManager& Manager() {
    if (!mManager) {
      cIPCPopoutManager::sUnit unit;
      unit.mFrontPanel.mSwitches = 8;
      unit.mFrontPanel.mUnitType = 1;
      mManager = std::make_unique<cIPCPopoutManager>(unit);
    }
    return *mManager;
  }
  // Returns the new window once it is exposed, so items are laid out and mouse events can reach
  // them. Failures are reported with EXPECT because the function returns a value; the caller gets
  // null and must check it before going on.
  QQuickWindow* Open(QObject* backend) {
    QVariant window;
    // The backend's own class picks the component: FrontPanelWindow for a cFrontPanelBackend,
    // ControllerSimulatorWindow for anything else.
    const bool panel = qobject_cast<cFrontPanelBackend*>(backend) != nullptr;
    EXPECT_TRUE(QMetaObject::invokeMethod(mOpener.get(), "open", Q_RETURN_ARG(QVariant, window),
                                          Q_ARG(QVariant, QVariant::fromValue(backend)), Q_ARG(QVariant, panel)));
    auto* made = qobject_cast<QQuickWindow*>(window.value<QObject*>());
    EXPECT_NE(made, nullptr);
    if (made) EXPECT_TRUE(QTest::qWaitForWindowExposed(made));
    return made;
  }
  // Shown: visible with a size.
  static QQuickItem* Shown(QQuickWindow* window, const QString& name) {
    // Null covers a missing item, an invisible one and one without size alike. isVisible() also
    // takes hidden parents into account, so an item inside a hidden group counts as not shown.
    QQuickItem* item = FindIn(window->contentItem(), name);
    return item && item->isVisible() && item->width() > 0 && item->height() > 0 ? item : nullptr;
  }
  // Scene coordinates are the window's own, which is what the QTest mouse calls take. The item
  // must not be null.
  static QPoint Centre(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }

  // Members are destroyed in reverse order, so the router and the warning capture, declared first,
  // outlive the engine, the windows and the backends.
  cTestRouter mRouter;
  nStrovelTest::cWarningCapture mWarnings;
  QQmlEngine mEngine;
  std::unique_ptr<QObject> mOpener;
  std::unique_ptr<cIPCPopoutManager> mManager;
};

TEST_F(SimulatorWindowTest, EachTypeShowsItsControls) {
  struct sCase {
    eControllerType mType;
    const char* mTitle;
    std::vector<const char*> mShown;
    std::vector<const char*> mHidden;
  };
  // In key and LED names the first number is the strip and the second the row, 0 upper and 1
  // lower: simKey5_1 is the lower key of the sixth strip. An entry such as simKey6_0 under KP6
  // marks where the strips end. Titles count slots from 1, so slot 0 reads "Slot 1".
  const std::vector<sCase> cases = {
      {KP_6_TYPE, "KP6 Slot 1",
       {"simKey0_0", "simLED0_0", "simKey5_1", "simLED5_1", "simScreen5", "simScreenMid10", "simRotary5",
        "simShiftRotary5", "simLatch5", "simViewKey", "simLayerKey0", "simLayerKey5"},
       {"simFader0", "simKey6_0"}},
      {KP_8_TYPE, "KP8 Slot 1",
       {"simKey7_0", "simKey7_1", "simScreen7", "simFader7", "simViewKey", "simLayerKey5"},
       {"simRotary0", "simShiftRotary0", "simLatch0"}},
      {KP_1_TYPE, "KP1 Slot 1",
       {"simScreen0", "simRotary0", "simShiftRotary0", "simLatch0"},
       {"simKey0_0", "simKey0_1", "simViewKey", "simScreen1"}},
      {KP_4_TYPE, "KP4 Slot 1", {"simKey0_0", "simLED0_0", "simKey3_0"}, {"simScreen0", "simKey0_1", "simRotary0"}},
      {KP_GPIO_TYPE, "GPIO Slot 1", {"simKey7_0", "simLED7_0"}, {"simScreen0", "simViewKey"}},
      {INTERNAL_GPIO_TYPE, "Unit GPIO Slot 1", {"simKey1_0", "simLED1_0"}, {"simKey2_0", "simScreen0"}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mTitle);
    QObject* sim = Manager().addIPSimulator(0, c.mType);
    // QPointer turns null when the window is destroyed, which is how the end of the loop body can
    // tell that closing deleted it.
    QPointer<QQuickWindow> window = Open(sim);
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->objectName(), QStringLiteral("simulatorWindow"));
    EXPECT_EQ(window->title(), QString::fromLatin1(c.mTitle));
    for (const char* name : c.mShown) EXPECT_NE(Shown(window, QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : c.mHidden) EXPECT_EQ(Shown(window, QString::fromLatin1(name)), nullptr) << name;
    window->close();
    // No event loop runs here to deliver deferred deletes, so they are sent by hand. The window is
    // then gone before the next type opens in the same slot.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
  }
  EXPECT_EQ(Manager().OpenCount(), 0) << "each window let go of its simulator";
}

TEST_F(SimulatorWindowTest, KeysAndRotariesDriveTheDriversAndLEDsAndScreensFollowThem) {
  auto* sim = qobject_cast<cIPCSimulatorBackend*>(Manager().addIPSimulator(1, KP_6_TYPE));
  QQuickWindow* window = Open(sim);
  ASSERT_NE(window, nullptr);
  // Strips count from 0, so strip 2 goes with the items whose strip number is 2, such as simKey2_0
  // and simRotary2.
  cIPCSimulatorStripBackend* strip = sim->StripList()->at(2);

  // A key is on while held.
  QQuickItem* key = Shown(window, QStringLiteral("simKey2_0"));
  ASSERT_NE(key, nullptr);
  // Press and release are sent apart so the driver can be read while the key is held. The lower
  // switch staying off shows that each row has its own driver.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, Centre(key));
  EXPECT_TRUE(strip->upperSwitchDriver()->value());
  EXPECT_FALSE(strip->lowerSwitchDriver()->value());
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, Centre(key));
  EXPECT_FALSE(strip->upperSwitchDriver()->value());
  // Layer keys belong to the utility strip and not to a numbered strip; simLayerKey3 drives its
  // layer switch 3.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, Centre(Shown(window, QStringLiteral("simLayerKey3"))));
  EXPECT_TRUE(sim->UtilityStrip()->LayerSwitches()->at(3)->value());
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, Centre(Shown(window, QStringLiteral("simLayerKey3"))));

  // The LED the unit drives, by its colour number.
  QQuickItem* led = FindIn(window->contentItem(), QStringLiteral("simLED2_1"));
  ASSERT_NE(led, nullptr);
  strip->lowerLEDDriver()->WriteSwitch(2);
  // The item follows the driver through the event loop, so the test waits for the value before it
  // reads the colour. Number 2 is the green 46, 204, 113.
  ASSERT_TRUE(nTestWait::WaitFor([&] { return led->property("value").toInt() == 2; }));
  EXPECT_EQ(led->property("color").value<QColor>(), QColor(46, 204, 113));

  // A rotary dragged up raises its controller's value within the unit's range.
  cQtSignalSlotContinuousControllerDriver* main = strip->mainContinuousControllerDriver();
  const int before = main->networkValue();
  QQuickItem* rotary = Shown(window, QStringLiteral("simRotary2"));
  ASSERT_NE(rotary, nullptr);
  const QPoint from = Centre(rotary);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
  // Screen y grows downwards, so dragging up subtracts. Eight moves of 6 pixels end 48 above the
  // start, and the release happens at that same point and adds no further travel.
  for (int step = 1; step <= 8; ++step) QTest::mouseMove(window, from - QPoint(0, step * 6));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 48));
  EXPECT_GT(main->networkValue(), before);
  EXPECT_LE(main->networkValue(), int(cIPCSimulatorStripBackend::RANGE_MAX));

  // The screen shows what its driver holds: texts, the north button in its on colour.
  cQtSignalSlotLCDScreenDriver* screen = strip->screenDriver();
  screen->SetMidAreaText1("Lectern");
  screen->SetMidAreaText2("Stage left");
  screen->SetNorthWidgetType(1);
  screen->SetNorthButtonImages(0, 1);
  screen->SetNorthWidgetState(true);
  screen->SetNorthButtonText("Mute");
  screen->SetLCDChannelColour(2);
  const auto text = [&](const char* name) {
    QQuickItem* item = FindIn(window->contentItem(), QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<none>");
  };
  ASSERT_TRUE(nTestWait::WaitFor([&] { return text("simScreenMid12") == QStringLiteral("Lectern"); }));
  // "Stage left" has ten characters and the screen shows nine, so the last letter is dropped.
  EXPECT_EQ(text("simScreenMid22"), QStringLiteral("Stage lef"));
  EXPECT_EQ(text("simScreenNorth2"), QStringLiteral("Mute"));
  EXPECT_EQ(text("simScreenMid11"), QString());
  // The named item is the button's text; the colour sits on its parent.
  QQuickItem* north = FindIn(window->contentItem(), QStringLiteral("simScreenNorth2"))->parentItem();
  EXPECT_EQ(north->property("color").value<QColor>(), QColor(237, 28, 36));
  QQuickItem* frame = FindIn(window->contentItem(), QStringLiteral("simScreen2"));
  // The channel colour appears as the frame's border. border is a grouped property, so it is read
  // as an object first and its colour second. Colour 2 is the same green as on the LED above.
  EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor(46, 204, 113));
}

TEST_F(SimulatorWindowTest, TheSameSimulatorAgainAndBothWaysOfClosing) {
  // Closed by the user: the simulator goes, its network objects at once.
  const int before = CountObjects();
  QObject* sim = Manager().addIPSimulator(0, KP_8_TYPE);
  QPointer<QQuickWindow> window = Open(sim);
  ASSERT_FALSE(window.isNull());
  // Asking again for the same slot and type gives back the open simulator instead of a second one.
  EXPECT_EQ(Manager().addIPSimulator(0, KP_8_TYPE), sim);
  window->close();
  // Checked before the deferred deletes are sent: the simulator and its counted objects must go
  // within close() itself, while the window may wait for the flush below.
  EXPECT_EQ(Manager().OpenCount(), 0);
  EXPECT_EQ(CountObjects(), before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());

  // Removed by the program: the window closes itself.
  QObject* panel = Manager().addIPSimulator(0, FRONT_PANEL_TYPE);
  window = Open(panel);
  ASSERT_FALSE(window.isNull());
  // A second simulator of another type in slot 0 stays open beside the panel, so removing all has
  // two windows to close.
  QObject* gpio = Manager().addIPSimulator(0, INTERNAL_GPIO_TYPE);
  QPointer<QQuickWindow> gpioWindow = Open(gpio);
  Manager().RemoveAllSimulators();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(gpioWindow.isNull());
  EXPECT_EQ(CountObjects(), before);
}

TEST_F(SimulatorWindowTest, TheFrontPanelWindowShowsTheScreenAndDrivesTheKeys) {
  auto* panel = qobject_cast<cFrontPanelBackend*>(Manager().addIPSimulator(0, FRONT_PANEL_TYPE));
  ASSERT_NE(panel, nullptr);
  QQuickWindow* window = Open(panel);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName(), QStringLiteral("frontPanelWindow"));
  EXPECT_EQ(window->title(), QStringLiteral("Front Panel"));
  for (const char* name : {"frontPanelScreen", "frontPanelUp", "frontPanelDown", "frontPanelSelect", "frontPanelKey0",
                           "frontPanelKey7", "frontPanelLED0", "frontPanelLED7"})
    EXPECT_NE(Shown(window, QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(Shown(window, QStringLiteral("frontPanelKey8")), nullptr);

  // Pairs an item name with a function that reads the matching driver. The state is read at each
  // call, so one entry serves both the pressed and the released check.
  struct sKey {
    const char* mName;
    std::function<bool()> mOn;
  };
  const std::vector<sKey> keys = {
      {"frontPanelUp", [&] { return panel->upSwitchDriver()->value(); }},
      {"frontPanelDown", [&] { return panel->downSwitchDriver()->value(); }},
      {"frontPanelSelect", [&] { return panel->selectSwitchDriver()->value(); }},
      {"frontPanelKey4", [&] { return panel->SwitchList()->at(4)->value(); }},
  };
  for (const sKey& k : keys) {
    const QPoint at = Centre(Shown(window, QString::fromLatin1(k.mName)));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(k.mOn()) << k.mName;
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(k.mOn()) << k.mName;
  }
  panel->LEDList()->at(5)->WriteSwitch(1);
  QQuickItem* led = Shown(window, QStringLiteral("frontPanelLED5"));
  ASSERT_TRUE(nTestWait::WaitFor([&] { return led->property("value").toInt() == 1; }));

  // A frame of one red block: the screen item, bound to the backend, shows it scaled.
  auto* screen = qobject_cast<cFrontPanelScreen*>(Shown(window, QStringLiteral("frontPanelScreen")));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->backend(), panel);
  // Four header bytes, then 160 pixels of three bytes each, 480 in all. The 160 in the header
  // matches the number of pixels that follow.
  tBytes block = {0, 0, 160, 1};
  for (int x = 0; x < 160; ++x) block.insert(block.end(), {255, 0, 0});
  mRouter.Send(panel, 4116, block);
  ASSERT_TRUE(nTestWait::WaitFor([&] {
    // The null check comes first because the image may not exist until the frame has arrived. The
    // pixel tested is the middle of the top row, where the red block lands after scaling.
    const QImage shown = screen->Image();
    return !shown.isNull() && shown.pixel(shown.width() / 2, 0) == qRgb(255, 0, 0);
  }));
  // The image is scaled to the item's size, with fractions of a pixel cut off, and not kept at the
  // size of the frame.
  EXPECT_EQ(screen->Image().size(), QSize(int(screen->width()), int(screen->height())));
}

}  // namespace
