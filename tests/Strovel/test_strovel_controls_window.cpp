// The rotary and the fader in a real window: found by object name, dragged with the mouse
// and with a finger, the cursor put back after a mouse drag, and screenshots of the normal,
// connected and disabled looks saved to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include "FaderWidget.h"
#include "FontManager.h"
#include "LabeledComponent.h"
#include "RotaryWidget.h"
#include "ThemeColours.h"
#include "UISettings.h"

namespace {

// Builds one window with two rotaries and two faders, drives them with synthetic mouse and touch
// events, and compares positions, signals, cursor and pixels with worked values. The helpers
// supply the image rotary's pictures, one shared touch device and the folder the screenshots go
// to. The steps depend on their order: a drag starts from the position that the control's earlier
// drag left, and the screenshot taken before the first drag is the baseline for the glow checks.
// Disabling the controls comes last, since disabled widgets take no more input.
QString ShotFolder() {
  const QByteArray folder = qgetenv("ZMX_SCREEN_FOLDER");
  return folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
}

QPointingDevice* Finger() {
  // The static is created on the first call and reused, so press, move and release all come from
  // the same device.
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

sRotaryImages WindowImages() {
  sRotaryImages images;
  images.mNormalBackground = QImage(60, 60, QImage::Format_ARGB32);
  images.mNormalBackground.fill(QColor(60, 60, 90));
  images.mConnectedBackground = QImage(60, 60, QImage::Format_ARGB32);
  images.mConnectedBackground.fill(QColor(40, 120, 60));
  images.mDisabledOverlay = QImage(60, 60, QImage::Format_ARGB32);
  images.mDisabledOverlay.fill(QColor(0, 0, 0, 150));
  images.mKnob = QImage(50, 50, QImage::Format_ARGB32);
  images.mKnob.fill(Qt::transparent);
  QPainter painter(&images.mKnob);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(220, 220, 220));
  painter.drawEllipse(QRect(1, 1, 48, 48));
  painter.setBrush(QColor(200, 30, 30));
  painter.drawRect(QRect(23, 2, 4, 16));
  // The painter has to let go of the knob image before the structure holding it is returned.
  painter.end();
  // 90 steps of 3 degrees make a sweep of 270 degrees.
  images.mNumSteps = 90;
  images.mKnobRotationOffset = 225;
  // The 60 pixel background plus an inset of 10 on both sides equals the 80 by 80 size that the
  // test expects of the image rotary.
  images.mXInset = 10;
  images.mYInset = 10;
  images.mDegreesPerStep = 3;
  return images;
}

// Pixels of the theme's glow colour around a widget, outside it.
int GlowPixels(const QImage& shot, const QRect& around) {
  const QColor glow = gThemeColours->tftActiveColour();
  int count = 0;
  // Only the eight rows directly above the rectangle are scanned, so the widget needs that much
  // room above it inside the screenshot.
  for (int y = around.top() - 8; y < around.top(); ++y)
    for (int x = around.left(); x <= around.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // An orange pixel has red well above blue and green above blue; the window's own background
      // (20, 20, 24) already fails the first condition. The last condition looks at the theme and
      // not at the pixel: with a glow colour that is not redder than blue the count is 0.
      if (c.red() > 40 && c.red() > c.blue() + 25 && c.green() > c.blue() && glow.red() > glow.blue()) ++count;
    }
  return count;
}

}  // namespace

TEST(ControlsWindow, RotariesAndFadersDraggedInAWindow) {
  // The cursor is moved and read back below, which needs a real window system, so an offscreen run
  // fails here at once.
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  gThemeColours = new cThemeColours();
  gUISettings = new cUISettings();
  cFontManager* fonts = cFontManager::Init(1.0f);
  sScaledFont font;
  font.mFont = fonts->BaseFont(12);
  font.mFont.setPixelSize(14);
  const QColor white(255, 255, 255);
  // The style holds the addresses of the font and the colour, so both are declared outside the
  // block and outlive the window.
  const sTextStyle style{&font, &white};
  const sRotaryImages images = WindowImages();
  {
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    window.setStyleSheet(QStringLiteral("background-color: rgb(20, 20, 24);"));
    window.resize(560, 380);

    auto* vector = new cRotaryWidget(1, &window);
    // The lookup further down asks for "VectorRotary", so the leading "m" has to be dropped when
    // the name is set, as does the "c" of "cImageRotary". "PlainFader" has no such prefix and is
    // found unchanged.
    vector->SetObjectName(QStringLiteral("mVectorRotary"));
    vector->SetStandardSize(cRotaryWidget::ROTARY_SIZE_80);
    vector->move(30, 40);
    vector->SetArcStyle(2);
    vector->SetIndicatorPosition(0.75f);
    vector->SetPosition(0.5f);

    auto* image = new cRotaryWidget(0, &window);
    image->SetObjectName(QStringLiteral("cImageRotary"));
    image->SetRotaryImages(&images, true);
    image->move(150, 40);
    image->SetIntRange(0, 100, false);
    image->SetContinuousControllerType(NON_LINEAR);
    image->SetPosition(0.5f);

    auto* plain = new cFaderWidget(0, &window);
    plain->SetObjectName(QStringLiteral("PlainFader"));
    plain->setGeometry(290, 40, 40, 300);
    plain->SetPosition(0.5f);

    // Made without a parent and handed to the labelled component; the search from the window finds
    // it later, which shows that it has joined the window's tree.
    auto* labelledFader = new cFaderWidget(2, nullptr);
    labelledFader->SetObjectName(QStringLiteral("LabelledFader"));
    labelledFader->setFixedSize(40, 300);
    labelledFader->SetGlowEnabled(true);
    labelledFader->SetPosition(0.5f);
    auto* labelled = new cLabeledComponent(QStringLiteral("Level"), style, labelledFader, &window);
    labelled->setGeometry(400, 20, 100, 340);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    // Found by name as a driver or a test finds them.
    cRotaryWidget* vectorRotary = window.findChild<cRotaryWidget*>(QStringLiteral("VectorRotary"));
    cRotaryWidget* imageRotary = window.findChild<cRotaryWidget*>(QStringLiteral("ImageRotary"));
    cFaderWidget* plainFader = window.findChild<cFaderWidget*>(QStringLiteral("PlainFader"));
    cFaderWidget* glowFader = window.findChild<cFaderWidget*>(QStringLiteral("LabelledFader"));
    ASSERT_TRUE(vectorRotary && imageRotary && plainFader && glowFader);
    EXPECT_EQ(imageRotary->size(), QSize(80, 80));
    // A fader 300 pixels high has 260 pixels of travel, so the drags of 26 pixels below are worth
    // 0.1.
    EXPECT_EQ(glowFader->Travel(), 260);

    // Pending events are handled first so that the grab shows the current state. The ARGB32 copy
    // returned is what the pixel counts read.
    const auto save = [&](const char* name) {
      QApplication::processEvents();
      const QImage shot = window.grab().toImage();
      EXPECT_FALSE(shot.isNull());
      EXPECT_TRUE(shot.save(ShotFolder() + QStringLiteral("/%1.png").arg(QLatin1String(name))));
      return shot.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage normal = save("controls_normal");
    // The fader's geometry is relative to the component around it, hence the mapping into the
    // window's coordinates that the screenshots use.
    const QRect glowArea(labelled->mapTo(&window, glowFader->geometry().topLeft()), glowFader->size());

    // Mouse drags: the position moves and the cursor comes back to where the drag began.
    struct sMouseDrag {
      cUserControl* control;
      QPoint press, to;
      Qt::KeyboardModifiers modifiers;
      float expected;
    } mouseDrags[] = {
        {vectorRotary, {40, 40}, {67, 40}, Qt::NoModifier, 0.6f},
        {vectorRotary, {40, 40}, {40, 13}, Qt::ControlModifier, 0.6125f},
        {imageRotary, {40, 40}, {40, 35}, Qt::NoModifier, 0.52f},
        {plainFader, {20, 150}, {20, 124}, Qt::NoModifier, 0.6f},
        {plainFader, {20, 120}, {20, 94}, Qt::ControlModifier, 0.6125f},
    };
    // The rows run in order on the same controls. The vector rotary goes from 0.5 to 0.6 with 27
    // pixels, then the same distance with Ctrl adds an eighth of that, 0.0125. The plain fader
    // does the same with 26 pixels. For the image rotary 5 pixels at the same rate would give
    // 0.5185, and the expected 0.52 is that value rounded to its range of 0 to 100.
    for (const sMouseDrag& drag : mouseDrags) {
      const QString name = drag.control->objectName();
      const float before = drag.control->GetPosition();
      const bool fader = qobject_cast<cFaderWidget*>(drag.control) != nullptr;
      const int offsetBefore = fader ? static_cast<cFaderWidget*>(drag.control)->CapOffset() : 0;
      QSignalSpy changed(drag.control, &cUserControl::PositionChanged);
      QSignalSpy dragging(drag.control, &cUserControl::DraggingChanged);
      const QPoint start = drag.control->mapToGlobal(drag.press);
      QCursor::setPos(start);
      // Moving the cursor may take effect later, so the test waits until it has arrived before
      // pressing.
      QTRY_COMPARE(QCursor::pos(), start);
      QTest::mousePress(drag.control, Qt::LeftButton, Qt::NoModifier, drag.press);
      EXPECT_EQ(drag.control->cursor().shape(), Qt::BlankCursor) << qPrintable(name);
      // The general mouse event call is used because it takes keyboard modifiers, which the Ctrl
      // rows need.
      QTest::mouseEvent(QTest::MouseMove, drag.control, Qt::NoButton, drag.modifiers, drag.to);
      QCursor::setPos(start + QPoint(200, 100));  // where a hidden pointer may have wandered
      // Without this detour the cursor would already be at the start and the check of its return
      // would prove little.
      QTRY_COMPARE(QCursor::pos(), start + QPoint(200, 100));
      QTest::mouseRelease(drag.control, Qt::LeftButton, Qt::NoModifier, drag.to);
      EXPECT_NEAR(drag.control->GetPosition(), drag.expected, 1e-5) << qPrintable(name) << " from " << before;
      EXPECT_EQ(changed.count(), 1) << qPrintable(name);
      // The count is asserted because the next two lines read both entries: true at the press,
      // false at the release.
      ASSERT_EQ(dragging.count(), 2) << qPrintable(name);
      EXPECT_TRUE(dragging.at(0).at(0).toBool());
      EXPECT_FALSE(dragging.at(1).at(0).toBool());
      // A rotary puts the cursor back where it was pressed; a fader at the grabbed point of
      // the cap, which followed the pointer.
      const int moved = fader ? static_cast<cFaderWidget*>(drag.control)->CapOffset() - offsetBefore : 0;
      // The cap's movement is subtracted because y grows downwards. A cap that rose by 26 from a
      // press at 150 puts the cursor at 124; with Ctrl it rises only about 3 pixels, although the
      // pointer moved 26.
      const QPoint back =
          fader ? QPoint(start.x(), drag.control->mapToGlobal(drag.press - QPoint(0, moved)).y()) : start;
      QTRY_COMPARE(QCursor::pos(), back);
      EXPECT_NE(drag.control->cursor().shape(), Qt::BlankCursor) << qPrintable(name);
    }

    // Finger drags: a fader moves from wherever the finger went down, the touch highlight
    // lights the glow on the labelled component while the finger is down.
    struct sTouchDrag {
      cUserControl* control;
      QPoint press, to;
      float expected;
    } touchDrags[] = {
        {vectorRotary, {40, 40}, {40, 67}, 0.5125f},
        {imageRotary, {40, 40}, {45, 40}, 0.54f},
        {plainFader, {20, 280}, {20, 254}, 0.7125f},
        {glowFader, {20, 150}, {20, 124}, 0.6f},
    };
    // Positions carry on from the mouse drags: 27 pixels down take the vector rotary from 0.6125
    // to 0.5125, and 26 up take the plain fader from 0.6125 to 0.7125, though the finger lands far
    // below its cap.
    for (const sTouchDrag& drag : touchDrags) {
      const QString name = drag.control->objectName();
      QSignalSpy dragging(drag.control, &cUserControl::DraggingChanged);
      // Each temporary touch sequence sends its event at the end of the statement, so press and
      // move arrive separately.
      QTest::touchEvent(&window, Finger()).press(0, drag.press, drag.control);
      QTest::touchEvent(&window, Finger()).move(0, drag.to, drag.control);
      if (drag.control == glowFader) {
        ASSERT_NE(glowFader->GlowEffect(), nullptr);
        EXPECT_EQ(labelled->graphicsEffect(), glowFader->GlowEffect());
        EXPECT_TRUE(glowFader->GlowEffect()->isEnabled());
        // Taken between move and release, because the glow is on only while the finger is down.
        const QImage touched = save("controls_touched");
        EXPECT_GT(GlowPixels(touched, glowArea), 0);
        EXPECT_EQ(GlowPixels(normal, glowArea), 0);
      }
      QTest::touchEvent(&window, Finger()).release(0, drag.to, drag.control);
      EXPECT_NEAR(drag.control->GetPosition(), drag.expected, 1e-5) << qPrintable(name);
      EXPECT_FALSE(drag.control->IsDragging()) << qPrintable(name);
      if (drag.control != plainFader) {
        EXPECT_EQ(dragging.count(), 2) << qPrintable(name);
      }
    }
    EXPECT_FALSE(glowFader->GlowEffect()->isEnabled());

    // Connected: the rotary's outline, the image rotary's connected background, the faders'
    // orange tracks and the glow; then disabled.
    for (cUserControl* control : {static_cast<cUserControl*>(vectorRotary), static_cast<cUserControl*>(imageRotary),
                                  static_cast<cUserControl*>(plainFader), static_cast<cUserControl*>(glowFader)})
      control->ConnectedToExternalControl();
    // No finger is down now, so the glow counted here comes from the external connection alone.
    const QImage connected = save("controls_connected");
    EXPECT_GT(GlowPixels(connected, glowArea), 0);
    for (QWidget* control : {static_cast<QWidget*>(vectorRotary), static_cast<QWidget*>(imageRotary),
                             static_cast<QWidget*>(plainFader), static_cast<QWidget*>(glowFader)})
      control->setEnabled(false);
    // Nothing compares this picture; the helper still checks that it was grabbed and written.
    save("controls_disabled");
  }
  // The window and its children are gone when the block above closes, so no widget outlives the
  // theme and the settings.
  delete gThemeColours;
  gThemeColours = nullptr;
  delete gUISettings;
  gUISettings = nullptr;
}
