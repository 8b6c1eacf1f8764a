// Switches of every kind in a real window: found by object name, clicked with the mouse
// and touched on a touch screen, and screenshots of the normal, pressed and disabled
// looks saved to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointingDevice>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "BasicSwitchImageFactory.h"
#include "FontManager.h"
#include "SwitchWidget.h"
#include "TextDisplay.h"
#include "TraceCapture.h"

namespace {

QString ScreenFolder() {
  const QByteArray folder = qgetenv("ZMX_SCREEN_FOLDER");
  return folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
}

// What the display shows of the window.
QImage ScreenShot(QWidget& window) {
  QScreen* screen = window.windowHandle()->screen();
  return screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

void Save(const QImage& shot, const char* name) {
  const QString file = ScreenFolder() + QStringLiteral("/switch_window_%1.png").arg(QString::fromLatin1(name));
  EXPECT_TRUE(shot.save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
}

// Mean colour of an area of a screenshot.
QColor Mean(const QImage& shot, const QRect& area) {
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      r += qRed(p);
      g += qGreen(p);
      b += qBlue(p);
      ++n;
    }
  return n == 0 ? QColor() : QColor(int(r / n), int(g / n), int(b / n));
}

struct sSpies {
  explicit sSpies(cSwitchWidget* widget)
      : changed(widget, &cSwitchWidget::StateChangedSignal),
        pressed(widget, &cSwitchWidget::Pressed),
        released(widget, &cSwitchWidget::Released) {}
  QSignalSpy changed, pressed, released;
};

}  // namespace

TEST(SwitchWindow, SwitchesClickedAndTouchedByName) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  cFontManager::Init(1.0f);
  cSwitchImageFactoryInterface* previous = gSwitchImageFactory;
  cBasicSwitchImageFactory basic;
  gSwitchImageFactory = &basic;
  cTraceCapture traces;
  {
    sScaledFont font;
    font.mFont = cFontManager::Instance()->BaseFont(15);
    font.mFont.setPixelSize(14);
    const QColor white(255, 255, 255), black(0, 0, 0), grey(150, 150, 150);
    const sTextStyle off{&font, &white}, on{&font, &black}, disabled{&font, &grey};

    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    window.setStyleSheet(QStringLiteral("background-color: rgb(20, 20, 24);"));
    window.resize(560, 120);

    // Built the way a screen builds them: parent, size, fonts, texts, style.
    const auto make = [&](const QRect& geometry, const QString& offText, const QString& onText) {
      auto* widget = new cSwitchWidget(&window);
      widget->setGeometry(geometry);
      widget->SetFonts(off, on, disabled);
      widget->SetLabelText(offText, onText);
      widget->SetLabelAlignment(Qt::AlignCenter);
      return widget;
    };
    cSwitchWidget* toggle = make(QRect(20, 30, 110, 50), QStringLiteral("Mute"), QStringLiteral("Muted"));
    toggle->SetStyle(QStringLiteral("BASIC_GREEN_RECT_BUTTON"));
    cSwitchWidget* momentary = make(QRect(150, 30, 110, 50), QStringLiteral("Talk"), QStringLiteral("Talking"));
    momentary->SetStyle(QStringLiteral("MOMENTARY_BASIC_RED_RECT_BUTTON"));
    cSwitchWidget* hold = make(QRect(280, 30, 110, 50), QStringLiteral("Hold"), QStringLiteral("Held"));
    hold->SetStyle(QStringLiteral("BASIC_BLUE_RECT_BUTTON"));
    hold->SetPressAndHold(true);
    cSwitchWidget* painted = make(QRect(410, 30, 110, 50), QStringLiteral("Lamp"), QStringLiteral("Lamp on"));
    painted->SetManualOnColour(QColor(255, 150, 0));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Named after their off texts.
    ASSERT_EQ(window.findChild<cSwitchWidget*>(QStringLiteral("Mute")), toggle);
    ASSERT_EQ(window.findChild<cSwitchWidget*>(QStringLiteral("Talk")), momentary);
    ASSERT_EQ(window.findChild<cSwitchWidget*>(QStringLiteral("Hold")), hold);
    ASSERT_EQ(window.findChild<cSwitchWidget*>(QStringLiteral("Lamp")), painted);
    EXPECT_NE(toggle->GetSwitchImages(), nullptr);
    EXPECT_EQ(painted->GetSwitchImages(), nullptr);
    // A momentary style is no basic style: no pictures, only the label shows.
    EXPECT_TRUE(traces.Contains("Unhandled Style: MOMENTARY_BASIC_RED_RECT_BUTTON"));
    EXPECT_TRUE(traces.Contains("Unhandled Switch Style: MOMENTARY_BASIC_RED_RECT_BUTTON *OFF*"));

    QImage normal;
    QTRY_VERIFY((normal = ScreenShot(window), Mean(normal, QRect(40, 70, 60, 6)).green() > 20));
    Save(normal, "normal");
    const QColor paintedOff = Mean(normal, QRect(425, 70, 70, 6));

    // Mouse clicks.
    {
      sSpies spies(toggle);
      QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
      EXPECT_EQ(toggle->property("State").toUInt(), 1u);
      EXPECT_TRUE(toggle->property("OnOff").toBool());
      EXPECT_EQ(toggle->property("LabelText").toString(), QStringLiteral("Muted"));
      EXPECT_EQ(spies.changed.count(), 1);
      EXPECT_EQ(spies.pressed.count(), 1);
      EXPECT_EQ(spies.released.count(), 1);
    }
    {
      sSpies spies(painted);
      QTest::mouseClick(painted, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
      EXPECT_EQ(painted->property("State").toUInt(), 1u);
      EXPECT_EQ(painted->GetLabel()->Text(), QStringLiteral("Lamp on"));
    }
    // The momentary switch is on only while held; the hold switch changes after its hold.
    sSpies momentarySpies(momentary);
    sSpies holdSpies(hold);
    QTest::mousePress(momentary, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
    EXPECT_EQ(momentary->property("State").toUInt(), 1u);
    QTest::mousePress(hold, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
    EXPECT_EQ(hold->property("State").toUInt(), 0u);
    EXPECT_TRUE(holdSpies.changed.wait(5000));
    EXPECT_EQ(hold->property("State").toUInt(), 1u);
    EXPECT_TRUE(hold->IsPressed());

    QImage pressed;
    const auto darkest = [](const QImage& shot, const QRect& area) {
      int lowest = 255;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) lowest = std::min(lowest, QColor(shot.pixel(x, y)).lightness());
      return lowest;
    };
    // The lamp lit and the hold switch's label turned to its black on text.
    QTRY_VERIFY((pressed = ScreenShot(window),
                 Mean(pressed, QRect(425, 70, 70, 6)) != paintedOff && darkest(pressed, QRect(300, 45, 70, 20)) < 60));
    Save(pressed, "pressed");
    // The lamp is on: its body took the manual colour.
    const QColor lamp = Mean(pressed, QRect(425, 62, 70, 10));
    EXPECT_GT(lamp.red(), lamp.blue() + 60);
    EXPECT_GT(lamp.red(), paintedOff.red() + 60);

    QTest::mouseRelease(momentary, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
    QTest::mouseRelease(hold, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
    EXPECT_EQ(momentary->property("State").toUInt(), 0u);
    EXPECT_EQ(momentarySpies.pressed.count(), 1);
    EXPECT_EQ(momentarySpies.released.count(), 1);
    EXPECT_EQ(holdSpies.pressed.count(), 1);
    EXPECT_EQ(holdSpies.released.count(), 1);

    // Touches on a touch screen: each switch acts once per touch (no mouse event made
    // from the touch acts again), and a second finger is ignored.
    QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    {
      sSpies spies(toggle);
      QTest::touchEvent(&window, screen).press(0, QPoint(30, 20), toggle);
      QTest::touchEvent(&window, screen).stationary(0).press(1, QPoint(80, 20), toggle);
      QTest::touchEvent(&window, screen).release(0, QPoint(30, 20), toggle).stationary(1);
      QTest::touchEvent(&window, screen).release(1, QPoint(80, 20), toggle);
      EXPECT_EQ(toggle->property("State").toUInt(), 0u);
      EXPECT_EQ(spies.changed.count(), 1);
      EXPECT_EQ(spies.pressed.count(), 1);
      EXPECT_EQ(spies.released.count(), 1);  // when the tracked finger lifted
      EXPECT_FALSE(toggle->IsPressed());
    }
    {
      sSpies spies(painted);
      QTest::touchEvent(&window, screen).press(3, QPoint(40, 20), painted);
      QTest::touchEvent(&window, screen).release(3, QPoint(40, 20), painted);
      EXPECT_EQ(painted->property("State").toUInt(), 0u);
      EXPECT_EQ(spies.changed.count(), 1);
      EXPECT_EQ(spies.pressed.count(), 1);
      EXPECT_EQ(spies.released.count(), 1);
    }
    {
      sSpies spies(momentary);
      QTest::touchEvent(&window, screen).press(4, QPoint(40, 20), momentary);
      EXPECT_EQ(momentary->property("State").toUInt(), 1u);
      QTest::touchEvent(&window, screen).release(4, QPoint(40, 20), momentary);
      EXPECT_EQ(momentary->property("State").toUInt(), 0u);
      EXPECT_EQ(spies.pressed.count(), 1);
      EXPECT_EQ(spies.released.count(), 1);
    }

    // Disabled: the veil, the disabled label colour, and no reaction.
    toggle->SetState(1);
    for (cSwitchWidget* widget : {toggle, momentary, hold, painted}) widget->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(55, 25));
    EXPECT_EQ(toggle->property("State").toUInt(), 1u);
    // Waits for the veil over the toggle: darker than its enabled on look.
    const QColor enabledOn = Mean(pressed, QRect(40, 60, 60, 10));
    QImage veiled;
    const auto brightest = [](const QImage& shot, const QRect& area) {
      int highest = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) highest = std::max(highest, QColor(shot.pixel(x, y)).lightness());
      return highest;
    };
    // Every label in its grey disabled style (no white, no black text) and the veil on.
    QTRY_VERIFY((veiled = ScreenShot(window), brightest(veiled, QRect(170, 45, 70, 20)) < 200 &&
                                                  darkest(veiled, QRect(300, 45, 70, 20)) > 60 &&
                                                  Mean(veiled, QRect(40, 60, 60, 10)).lightness() < enabledOn.lightness() - 20));
    Save(veiled, "disabled");
    const QColor lampVeiled = Mean(veiled, QRect(425, 62, 70, 10));
    EXPECT_LT(lampVeiled.lightness(), paintedOff.lightness() + 10);
  }
  cSwitchImageFactory::DeleteInstance();
  gSwitchImageFactory = previous;
}
