// The continuous controls as widgets: external-control state and glow, the rotary's
// geometry, angles, artwork and drags, the fader's cap, track, travel and drags.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "FaderWidget.h"
#include "LabeledComponent.h"
#include "RotaryWidget.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UISettings.h"

namespace {

// The base alone: positions stored clamped, nothing painted.
class cPlainControl : public cUserControl {
 public:
  using cUserControl::cUserControl;
  // The order of the arguments matters for NaN: std::max(0.0f, NaN) returns its first argument
  // because the comparison is false, so NaN is stored as 0. Out of range, 1.5 becomes 1 and -0.2
  // becomes 0. No signal is sent from here.
  void SetPosition(float position) override { mPosition.store(std::min(1.0f, std::max(0.0f, position))); }
  // Compares the stored values, after clamping, and not the argument. With 1.0 stored, a call with
  // 3.0 stores 1.0 again and stays silent.
  void SetPositionAndNotify(float position) override {
    const float before = mPosition.load();
    SetPosition(position);
    if (mPosition.load() != before) emit PositionChanged(mPosition.load());
  }

 protected:
  // Touches are swallowed, so with this class the signals a test sees come from the calls the test
  // makes itself.
  void SingleTouchPressEvent(QPoint) override {}
  void SingleTouchMoveEvent(QPoint) override {}
  void SingleTouchReleaseEvent(QPoint) override {}
};

// The theme and settings objects of the program, as the application makes them.
class ControlsTest : public ::testing::Test {
 protected:
  // Runs before each test, so no test inherits theme or settings changed by another. Controls
  // built in a test body find both globals already set.
  void SetUp() override {
    gThemeColours = new cThemeColours();
    gUISettings = new cUISettings();
  }
  // Sets the globals to null after deleting. One test deletes and nulls them itself, and deleting
  // a null pointer here afterwards does nothing.
  void TearDown() override {
    delete gThemeColours;
    gThemeColours = nullptr;
    delete gUISettings;
    gUISettings = nullptr;
  }
};

// The names of the control's signals in the order they came.
class cSignalLog : public QObject {
 public:
  // Passing this as the context ties the connections to the log: when the log goes, they go.
  // Sender and log live on the same thread, so the lambdas run inside the emit and the entries
  // keep the order of emission.
  explicit cSignalLog(cUserControl* control) {
    connect(control, &cUserControl::ToggleConnection, this, [this] { mLog << "Toggle"; });
    connect(control, &cUserControl::ConnectionRequested, this, [this] { mLog << "Requested"; });
    connect(control, &cUserControl::DisconnectionRequested, this, [this] { mLog << "DisconnectRequested"; });
    connect(control, &cUserControl::DisplayAsConnected, this,
            [this](bool on) { mLog << QStringLiteral("Display(%1)").arg(on); });
    connect(control, &cUserControl::ConnectionChanged, this,
            [this](bool on) { mLog << QStringLiteral("Connection(%1)").arg(on); });
    connect(control, &cUserControl::DraggingChanged, this,
            [this](bool on) { mLog << QStringLiteral("Dragging(%1)").arg(on); });
  }
  // Hands over the entries and leaves the log empty, so each expectation covers just the signals
  // since the last Take(). Several tests call it with the result unused, to drop the signals of
  // their preparation.
  QStringList Take() {
    QStringList log;
    log.swap(mLog);
    return log;
  }

 private:
  QStringList mLog;
};

// Created at the first call and shared from then on, so that all touch events come from one and
// the same device.
QPointingDevice* TouchScreen() {
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

// Plain average with integer division: orange at 255, 165, 0 gives 140. Alpha is left out, so a
// fully transparent pixel reads as 0, the same as black.
int Brightness(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return (c.red() + c.green() + c.blue()) / 3;
}

// Alpha is compared along with the colours; without it, transparent black and opaque black would
// pass for each other. The tolerance is per channel and leaves room for rounding in blending and
// format conversion.
bool Near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

::testing::AssertionResult Is(const QImage& image, QPoint at, const QColor& expected, int tolerance = 3) {
  const QColor found = image.pixelColor(at);
  if (Near(found, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << at.x() << "," << at.y() << ") is " << found.red() << ","
                                       << found.green() << "," << found.blue() << "," << found.alpha()
                                       << ", expected " << expected.red() << "," << expected.green() << ","
                                       << expected.blue() << "," << expected.alpha();
}

// The widget's own painting over transparency (no window background).
QImage Grab(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents. The fill makes an unpainted pixel read as alpha 0, which
  // many of the pixel checks rely on.
  image.fill(Qt::transparent);
  // Passing DrawChildren alone leaves out DrawWindowBackground, which is among the default flags
  // and would fill the transparent areas.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image.convertToFormat(QImage::Format_ARGB32);
}

// A rotary image set: red, green and translucent blue backgrounds, a white knob with a black
// notch at its top.
sRotaryImages TestImages() {
  sRotaryImages images;
  images.mNormalBackground = QImage(60, 60, QImage::Format_ARGB32);
  images.mNormalBackground.fill(QColor(200, 0, 0));
  images.mConnectedBackground = QImage(60, 60, QImage::Format_ARGB32);
  images.mConnectedBackground.fill(QColor(0, 200, 0));
  images.mDisabledOverlay = QImage(60, 60, QImage::Format_ARGB32);
  images.mDisabledOverlay.fill(QColor(0, 0, 255, 128));
  images.mKnob = QImage(40, 40, QImage::Format_ARGB32);
  images.mKnob.fill(Qt::transparent);
  QPainter painter(&images.mKnob);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255));
  painter.drawEllipse(QRect(0, 0, 40, 40));
  painter.setBrush(QColor(0, 0, 0));
  // The notch makes the knob's rotation visible, as a plain disc looks the same at any angle. It
  // covers x 18 to 21 and y 0 to 11 of the 40-pixel image.
  painter.drawRect(QRect(18, 0, 4, 12));
  // Painting ends before the set is returned, so that no active painter is attached to the knob
  // image when it is handed on.
  painter.end();
  // With 3 degrees per step these 100 steps make the 300-degree span the artwork test expects. The
  // insets of 5 on both sides of the 60-pixel background give its minimum size of 5 + 60 + 5 = 70.
  images.mNumSteps = 100;
  images.mKnobRotationOffset = 0;
  images.mXInset = 5;
  images.mYInset = 5;
  images.mDegreesPerStep = 3;
  return images;
}

}  // namespace

// Flag bit 0 makes the control connectable. Bit 1 asks for the touch highlight but yields to bit
// 0: 2 highlights, 3 connects and does not highlight. Flags 6 show that bit 2 changes neither
// answer.
TEST_F(ControlsTest, ConstructorFlagsDecideConnectionAndTouchHighlight) {
  struct sCase {
    int flags;
    bool connectable, highlight;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, false}, {6, false, true}};
  for (const sCase& c : cases) {
    cPlainControl control(c.flags);
    EXPECT_EQ(control.IsConnectable(), c.connectable) << c.flags;
    EXPECT_EQ(control.HighlightsOnTouch(), c.highlight) << c.flags;
    EXPECT_EQ(control.ContinuousControllerType(), CC);
    EXPECT_FLOAT_EQ(control.GetPosition(), 0.0f);
  }
}

// Connection and display are two separate states. Connecting switches the display on first and
// then reports the connection; disconnecting reports in the same order. A call that changes
// neither state sends nothing.
TEST_F(ControlsTest, ExternalControlSequencesSignalInOrder) {
  cPlainControl control(1);
  cSignalLog log(&control);
  control.ConnectedToExternalControl();
  EXPECT_EQ(log.Take(), QStringList({"Display(1)", "Connection(1)"}));
  EXPECT_TRUE(control.property("ControlConnected").toBool());
  control.ConnectedToExternalControl();
  EXPECT_TRUE(log.Take().isEmpty());
  control.DisplayAsConnectedToExternalControl();
  EXPECT_TRUE(log.Take().isEmpty());

  // Changes the display alone: no Connection entry appears, and the control is still connected
  // when it is switched back on.
  control.SetDisplayAsConnectedToExternalControl(false);
  EXPECT_EQ(log.Take(), QStringList({"Display(0)"}));
  control.SetDisplayAsConnectedToExternalControl(true);
  EXPECT_EQ(log.Take(), QStringList({"Display(1)"}));

  control.DisconnectedFromExternalControl();
  EXPECT_EQ(log.Take(), QStringList({"Display(0)", "Connection(0)"}));
  EXPECT_FALSE(control.property("ControlConnected").toBool());
  control.DisconnectedFromExternalControl();
  EXPECT_TRUE(log.Take().isEmpty());

  // Shown as disconnected while connected: the disconnection only reports the connection.
  control.ConnectedToExternalControl();
  control.DisplayAsDisconnectedFromExternalControl();
  // Drops the signals of the preparation. The display is already off at this point, so the
  // disconnection below has one state left to report.
  log.Take();
  control.DisconnectedFromExternalControl();
  EXPECT_EQ(log.Take(), QStringList({"Connection(0)"}));

  // Inhibiting while connected asks for the disconnection.
  control.SetConnectionInhibited(true);
  // The control was disconnected before it was inhibited, so there is nothing to ask for.
  // Inhibiting again while connected, further down, brings the request.
  EXPECT_TRUE(log.Take().isEmpty());
  control.SetConnectionInhibited(false);
  control.ConnectedToExternalControl();
  log.Take();
  control.SetConnectionInhibited(true);
  // Inhibiting asks and does not act: no Display(0) or Connection(0) follows. Whoever listens to
  // the request has to carry out the disconnection.
  EXPECT_EQ(log.Take(), QStringList({"DisconnectRequested"}));
}

// Reads as a truth table. The latch silences the toggle once the control is connected, but not an
// explicit request. Inhibition blocks toggle and request, while a disconnection can still be asked
// for. Without flag 1 all three calls are silent.
TEST_F(ControlsTest, PublicConnectionRequestsFollowTheFlags) {
  struct sCase {
    int flags;
    bool inhibited, latch, connected;
    QStringList toggle, request, disconnect;
  } cases[] = {
      {1, false, false, false, {"Toggle"}, {"Requested"}, {"DisconnectRequested"}},
      {1, false, false, true, {"Toggle"}, {"Requested"}, {"DisconnectRequested"}},
      {1, false, true, false, {"Toggle"}, {"Requested"}, {"DisconnectRequested"}},
      {1, false, true, true, {}, {"Requested"}, {"DisconnectRequested"}},
      {1, true, false, false, {}, {}, {"DisconnectRequested"}},
      {0, false, false, false, {}, {}, {}},
  };
  for (const sCase& c : cases) {
    cPlainControl control(c.flags);
    control.SetLatchConnection(c.latch);
    if (c.connected) control.ConnectedToExternalControl();
    control.SetConnectionInhibited(c.inhibited);
    // Created after latch, connection and inhibition are set, because connecting and inhibiting
    // send signals of their own that do not belong to the three calls under test.
    cSignalLog log(&control);
    control.PublicToggleConnection();
    EXPECT_EQ(log.Take(), c.toggle) << c.flags << c.inhibited << c.latch << c.connected;
    control.PublicRequestConnection();
    EXPECT_EQ(log.Take(), c.request) << c.flags << c.inhibited << c.latch << c.connected;
    control.PublicRequestDisconnection();
    EXPECT_EQ(log.Take(), c.disconnect) << c.flags << c.inhibited << c.latch << c.connected;
  }
}

// The Position property presents the 0 to 1 position as an integer from 0 to 255. Writing 128
// stores 128 / 255, about 0.502, and reads back as 128; writing 300 is traced, stored as 1 and
// read back as 255.
TEST_F(ControlsTest, PropertiesOfTheControl) {
  cTraceCapture traces;
  cPlainControl control(0);
  QSignalSpy changed(&control, &cUserControl::PositionChanged);
  struct sCase {
    int written;
    float position;
    int read;
  } cases[] = {{128, 128.0f / 255.0f, 128}, {255, 1.0f, 255}, {0, 0.0f, 0}, {300, 1.0f, 255}, {-5, 0.0f, 0}};
  for (const sCase& c : cases) {
    EXPECT_TRUE(control.setProperty("Position", c.written));
    EXPECT_FLOAT_EQ(control.GetPosition(), c.position) << c.written;
    EXPECT_EQ(control.property("Position").toInt(), c.read) << c.written;
  }
  // One signal per row: the rows alternate so that each write changes the stored value, even the
  // clamped ones, where 300 moves it from 0 to 1 and -5 moves it back to 0.
  EXPECT_EQ(changed.count(), 5);
  EXPECT_TRUE(traces.Contains("Pos 300 is greater than 255"));
  EXPECT_TRUE(traces.Contains("Pos -5 is negative"));
  control.SetPosition(0.5f);
  // 0.5 × 255 is 127.5, so reading the property rounds to the nearest integer; cutting off would
  // give 127.
  EXPECT_EQ(control.property("Position").toInt(), 128);

  for (const char* name : {"MousePressRedirect", "MouseReleaseRedirect"}) {
    control.setProperty(name, true);
    // These properties read back false even straight after true was written to them.
    EXPECT_FALSE(control.property(name).toBool()) << name;
  }
  EXPECT_EQ(control.GetTextDisplay(), nullptr);
  EXPECT_TRUE(traces.Contains("GetTextDisplay was not overloaded"));

  // Shown and hidden from another thread.
  QWidget window;
  auto* inside = new cPlainControl(0, &window);
  window.show();
  // Hidden first, since a child shown along with its window would already satisfy the wait for
  // visibility below.
  inside->hide();
  // Widgets belong to the GUI thread, so a request emitted elsewhere has to be carried over to it.
  // The join ensures the emit has finished; QTRY_VERIFY then processes events while it waits,
  // where a plain check could come too early.
  std::thread([inside] { emit inside->RequestShow(); }).join();
  QTRY_VERIFY(inside->isVisible());
  std::thread([inside] { emit inside->RequestHide(); }).join();
  QTRY_VERIFY(!inside->isVisible());
}

// The effect is placed on a cLabeledComponent parent when there is one, so the label glows along
// with the control; otherwise it is placed on the control itself. An ordinary parent, here the
// window, does not receive it.
TEST_F(ControlsTest, GlowGoesOnTheLabelledParentOrTheControl) {
  for (bool labelled : {false, true}) {
    QWidget window;
    auto* holder = labelled ? static_cast<QWidget*>(new cLabeledComponent(&window)) : &window;
    auto* control = new cPlainControl(0, holder);
    // The glow has to be enabled explicitly. The next test shows that a control without this call
    // is displayed as connected but gets no effect at all.
    control->SetGlowEnabled(true);
    control->DisplayAsConnectedToExternalControl();
    QGraphicsDropShadowEffect* glow = control->GlowEffect();
    ASSERT_NE(glow, nullptr) << labelled;
    EXPECT_EQ(labelled ? holder->graphicsEffect() : control->graphicsEffect(), glow) << labelled;
    if (labelled) {
      EXPECT_EQ(control->graphicsEffect(), nullptr);
    }
    EXPECT_TRUE(glow->isEnabled());
    EXPECT_EQ(glow->color(), gThemeColours->tftActiveColour());
    // No offset with a blur of 20 spreads the drop shadow evenly around the widget, which turns it
    // into a halo.
    EXPECT_EQ(glow->blurRadius(), 20);
    EXPECT_EQ(glow->offset(), QPointF(0, 0));
    control->DisplayAsDisconnectedFromExternalControl();
    // Switched off and not removed, so the same effect object can be switched on again at the next
    // connection, as the pointer comparison below confirms.
    EXPECT_FALSE(glow->isEnabled());
    control->DisplayAsConnectedToExternalControl();
    EXPECT_EQ(control->GlowEffect(), glow);  // made once
    EXPECT_TRUE(glow->isEnabled());
  }
}

TEST_F(ControlsTest, NoGlowWhenDisabledOrWithoutTheme) {
  cPlainControl disabled(0);
  disabled.DisplayAsConnectedToExternalControl();
  EXPECT_TRUE(disabled.IsDisplayedAsConnected());
  EXPECT_EQ(disabled.GlowEffect(), nullptr);
  EXPECT_EQ(disabled.graphicsEffect(), nullptr);

  // Without theme and settings: shown as connected, no glow, nothing dereferenced.
  cTraceCapture traces;
  delete gThemeColours;
  gThemeColours = nullptr;
  delete gUISettings;
  gUISettings = nullptr;
  // Built after both globals are gone, so construction, connection and the missing glow are all
  // covered without them. The state signals must come as usual; the traced message is the other
  // visible trace.
  cPlainControl bare(1);
  bare.SetGlowEnabled(true);
  cSignalLog log(&bare);
  bare.ConnectedToExternalControl();
  EXPECT_EQ(log.Take(), QStringList({"Display(1)", "Connection(1)"}));
  EXPECT_EQ(bare.GlowEffect(), nullptr);
  EXPECT_TRUE(traces.Contains("gThemeColours is NULL"));
}

// The angle counts clockwise from straight down: 45 is lower left, 180 the top and 315 lower
// right. The arcs use Qt's convention, counter-clockwise from the right, so 90 is the top, 225 the
// lower left, and negative spans run clockwise.
TEST_F(ControlsTest, RotaryGeometryAnglesAndArc) {
  QWidget window;
  auto* rotary = new cRotaryWidget(0, &window);
  window.show();
  rotary->resize(100, 60);
  // The radius is 0.8 of half the shorter side: 0.8 × 30 = 24. The knob is centred, which leaves
  // 30 - 24 = 6 above it and 50 - 24 = 26 beside it.
  EXPECT_FLOAT_EQ(rotary->KnobRadius(), 24.0f);
  EXPECT_FLOAT_EQ(rotary->KnobDiameter(), 48.0f);
  EXPECT_FLOAT_EQ(rotary->YInset(), 6.0f);
  EXPECT_FLOAT_EQ(rotary->XInset(), 26.0f);
  EXPECT_EQ(rotary->KnobRect(), QRect(26, 6, 48, 48));
  EXPECT_EQ(rotary->minimumSizeHint(), QSize(15, 15));
  EXPECT_EQ(rotary->sizeHint(), QSize(15, 15));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct sCase {
    float set, stored;
    // Plain 45 + 270 × position would give 180 at 0.5 and 314 after cutting at 0.999. The table
    // expects one degree less in both cases, 179 and 313, while the two ends are met exactly. The
    // arcs follow from the angle: 180 - 179 = 1 from the centre, 45 - 179 = -134 from the minimum.
    int angle, arcFromCentre, arcFromMinimum;
  } cases[] = {{0.0f, 0.0f, 45, 135, 0},      {0.5f, 0.5f, 179, 1, -134}, {1.0f, 1.0f, 315, -135, -270},
               {1.5f, 1.0f, 315, -135, -270}, {-0.2f, 0.0f, 45, 135, 0},  {nan, 0.0f, 45, 135, 0},
               {0.999f, 0.999f, 313, -133, -268}};
  for (const sCase& c : cases) {
    rotary->SetPosition(c.set);
    EXPECT_FLOAT_EQ(rotary->GetPosition(), c.stored) << c.set;
    EXPECT_EQ(rotary->Angle(), c.angle) << c.set;
    // Style 2 measures the arc from the top, style 1 from the minimum at the lower left, and style
    // 0 switches it off. The position stays the same between the two readings.
    rotary->SetArcStyle(2);
    EXPECT_EQ(rotary->ArcStart(), 90);
    EXPECT_EQ(rotary->ArcSpan(), c.arcFromCentre) << c.set;
    rotary->SetArcStyle(1);
    EXPECT_EQ(rotary->ArcStart(), 225);
    EXPECT_EQ(rotary->ArcSpan(), c.arcFromMinimum) << c.set;
  }
  EXPECT_TRUE(rotary->ArcEnabled());
  rotary->SetArcStyle(0);
  EXPECT_FALSE(rotary->ArcEnabled());

  // The indicator line runs from the knob's rim to the widget's edge.
  rotary->SetIndicatorPosition(0.5f);
  // The indicator angle counts clockwise from the right, as sine and cosine do with y pointing
  // down, so it lies 90 degrees above the knob angle: 179 + 90 = 269, just short of straight up.
  EXPECT_EQ(rotary->IndicatorAngle(), 269);
  const double theta = 269.0 / 360.0 * 2.0 * M_PI;
  // With the centre at (50, 30) and a radius of 24, the line starts near (49.6, 6.0). Its outer
  // end lies on the ellipse with half axes 50 and 30, near (49.1, 0.0), so it reaches the edge of
  // a widget that is not square.
  const QLineF line = rotary->IndicatorLine();
  EXPECT_NEAR(line.x1(), 50 + 24 * std::cos(theta), 1e-4);
  EXPECT_NEAR(line.y1(), 30 + 24 * std::sin(theta), 1e-4);
  EXPECT_NEAR(line.x2(), 50 + 50 * std::cos(theta), 1e-4);
  EXPECT_NEAR(line.y2(), 30 + 30 * std::sin(theta), 1e-4);

  QSignalSpy changed(rotary, &cUserControl::PositionChanged);
  rotary->SetPositionAndNotify(0.25f);
  rotary->SetPositionAndNotify(0.25f);
  rotary->SetPositionAndNotify(3.0f);
  rotary->SetPositionAndNotify(1.0f);
  // Four calls and two changes: 0.999 to 0.25, then 0.25 to 1 by the clamped 3.0. The repeated
  // 0.25 and the final 1.0 store what is already there.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_FLOAT_EQ(changed.at(1).at(0).toFloat(), 1.0f);
}

TEST_F(ControlsTest, RotaryStandardSizesAndBackground) {
  cTraceCapture traces;
  // The index is the size number handed to SetStandardSize. Minimum and maximum are set to the
  // same side, which fixes the widget to a square.
  const int sides[] = {80, 56, 40, 35, 20};
  for (int size = 0; size < 5; ++size) {
    cRotaryWidget rotary(0);
    rotary.SetStandardSize(size);
    EXPECT_EQ(rotary.minimumSize(), QSize(sides[size], sides[size]));
    EXPECT_EQ(rotary.maximumSize(), QSize(sides[size], sides[size]));
    EXPECT_EQ(rotary.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  }
  cRotaryWidget rotary(0);
  EXPECT_EQ(rotary.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
  rotary.SetStandardSize(2);
  // One past the last size. It is traced and changes nothing, so the 40 pixels of size 2 remain.
  rotary.SetStandardSize(5);
  EXPECT_TRUE(traces.Contains("SetStandardSize unhandled Size: 5"));
  EXPECT_EQ(rotary.maximumSize(), QSize(40, 40));

  rotary.SetBackgroundColour(QColor(10, 20, 30, 100));
  // The opaque attribute is a promise to Qt that the widget paints all its pixels, and Qt then no
  // longer clears what lies behind. A colour with alpha 100 cannot keep that promise, so the
  // attribute must stay off for it.
  EXPECT_FALSE(rotary.testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(rotary.styleSheet().isEmpty());
  rotary.SetBackgroundColour(QColor(10, 20, 30));
  EXPECT_TRUE(rotary.testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_EQ(rotary.styleSheet(), QStringLiteral("background-color: rgb(77, 77, 79);"));
}

// The bright point lies on the pointer and the dark one beside it on the knob. At position 0 the
// pointer aims at the lower left, so (26, 54) is bright and its mirror image (54, 54) dark;
// position 1 swaps them, and 0.5 points up.
TEST_F(ControlsTest, RotaryVectorKnobPointsAtItsAngle) {
  // 80 x 80: radius 32, insets 8; the pointer starts down and turns clockwise with the angle.
  struct sCase {
    float position;
    QPoint bright, dark;
  } cases[] = {{0.0f, {26, 54}, {54, 54}}, {1.0f, {54, 54}, {26, 54}}, {0.5f, {40, 20}, {40, 60}}};
  for (const sCase& c : cases) {
    cRotaryWidget rotary(0);
    rotary.resize(80, 80);
    rotary.show();
    rotary.SetPosition(c.position);
    const QImage image = Grab(rotary);
    EXPECT_GT(Brightness(image, c.bright.x(), c.bright.y()), 180) << c.position;
    EXPECT_LT(Brightness(image, c.dark.x(), c.dark.y()), 130) << c.position;
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);  // outside the knob
  }
  // Displayed as connected: the orange outline at the top of the knob.
  cRotaryWidget rotary(0);
  rotary.resize(80, 80);
  rotary.show();
  QImage image = Grab(rotary);
  // Taken before connecting: red and blue are close together, so the pixel is nearly grey. Without
  // this check, a knob that is orange from the start would pass too. The point lies 30 above the
  // centre, just inside the rim at 32.
  EXPECT_LT(image.pixelColor(40, 10).red() - image.pixelColor(40, 10).blue(), 60);
  rotary.DisplayAsConnectedToExternalControl();
  image = Grab(rotary);
  const QColor outline = image.pixelColor(40, 10);
  EXPECT_GT(outline.red(), 200);
  EXPECT_GT(outline.green(), 140);
  EXPECT_LT(outline.blue(), 100);
}

TEST_F(ControlsTest, RotaryImageArtwork) {
  cTraceCapture traces;
  // Declared before the widget, so the images outlive it. The test thereby holds whether the
  // widget keeps the pointer or takes a copy.
  const sRotaryImages images = TestImages();
  cRotaryWidget rotary(0);
  rotary.SetPosition(0.5f);
  rotary.SetRotaryImages(&images, true);
  EXPECT_TRUE(rotary.UsesImages());
  EXPECT_EQ(rotary.minimumSize(), QSize(70, 70));
  // The artwork replaces the built-in 45 to 315 degrees: with a rotation offset of 0 the range
  // runs from 0 to 100 × 3 = 300. The position of 0.5 set earlier is kept and now means 150
  // degrees.
  EXPECT_EQ(rotary.MinAngle(), 0);
  EXPECT_EQ(rotary.MaxAngle(), 300);
  EXPECT_EQ(rotary.AngleSpan(), 300);
  EXPECT_EQ(rotary.Angle(), 150);
  rotary.SetIndicatorPosition(0.0f);
  EXPECT_EQ(rotary.IndicatorAngle(), 135);
  rotary.SetIndicatorPosition(0.0f);
  rotary.show();
  EXPECT_EQ(rotary.KnobRect(), QRect(5, 5, 60, 60));

  // Background in the corners of the knob rectangle, the knob in the middle.
  rotary.SetPosition(0.0f);
  QImage image = Grab(rotary);
  // (7, 7) lies inside the knob rectangle but outside its circle, so the background shows there.
  // The notch points fit the 40-pixel knob stretched to 60: unturned it covers y 5 to 22, and
  // after half a turn y 47 to 64.
  EXPECT_TRUE(Is(image, {7, 7}, QColor(200, 0, 0)));
  EXPECT_TRUE(Is(image, {35, 45}, QColor(255, 255, 255)));
  EXPECT_TRUE(Is(image, {35, 10}, QColor(0, 0, 0), 20));  // the notch, unturned at angle 0
  rotary.SetPosition(0.6f);  // 180 degrees: the notch at the bottom
  image = Grab(rotary);
  EXPECT_TRUE(Is(image, {35, 10}, QColor(255, 255, 255), 20));
  EXPECT_TRUE(Is(image, {35, 60}, QColor(0, 0, 0), 20));
  rotary.ConnectedToExternalControl();
  image = Grab(rotary);
  EXPECT_TRUE(Is(image, {7, 7}, QColor(0, 200, 0)));
  // Disabled: the normal background under the overlay, no knob.
  rotary.setEnabled(false);
  image = Grab(rotary);
  // Blue at alpha 128 over the normal red: 200 × 127 / 255 is about 100 red, and 255 × 128 / 255
  // is 128 blue. The control is still connected, so a green share here would mean the wrong
  // background was used.
  const QColor overlaid(100, 0, 128);
  EXPECT_TRUE(Is(image, {7, 7}, overlaid, 4));
  EXPECT_TRUE(Is(image, {35, 45}, overlaid, 4));

  // Sets without steps or degrees are refused; the artwork stays.
  struct sBad {
    UWORD steps, degrees;
  } bad[] = {{0, 3}, {100, 0}, {100, 256}};
  // Each set is tried on two widgets: one without artwork, which must keep its drawn knob and
  // 270-degree span, and one with artwork, which must keep its 300 degrees. 256 degrees per step
  // is refused just like 0.
  for (const sBad& b : bad) {
    sRotaryImages broken = TestImages();
    broken.mNumSteps = b.steps;
    broken.mDegreesPerStep = b.degrees;
    cRotaryWidget vector(0);
    traces.Clear();
    vector.SetRotaryImages(&broken, true);
    EXPECT_TRUE(traces.Contains("Rotary images need steps and degrees per step above 0"));
    EXPECT_FALSE(vector.UsesImages());
    EXPECT_EQ(vector.AngleSpan(), 270);
    rotary.SetRotaryImages(&broken, false);
    EXPECT_EQ(rotary.AngleSpan(), 300);
  }
}

// Right and up raise the position, left and down lower it, and the two directions add up: 27 right
// and 27 down cancel. One pixel is worth one degree of the 270, so 27 pixels move 0.1; with
// Control the same way counts an eighth, 0.0125.
TEST_F(ControlsTest, RotaryMouseDrags) {
  struct sCase {
    const char* name;
    int flags;
    bool intRange;
    Qt::KeyboardModifiers modifiers;
    QPoint to;
    float expected;
    QStringList pressLog, releaseLog;
  } cases[] = {
      {"27 pixels right", 0, false, Qt::NoModifier, {77, 40}, 0.6f, {"Dragging(1)"}, {"Dragging(0)"}},
      {"27 pixels up, fine", 0, false, Qt::ControlModifier, {50, 13}, 0.5125f, {"Dragging(1)"}, {"Dragging(0)"}},
      {"27 right and 27 down cancel", 0, false, Qt::NoModifier, {77, 67}, 0.5f, {"Dragging(1)"}, {"Dragging(0)"}},
      {"one pixel up over 100 units", 1, true, Qt::NoModifier, {50, 39}, 0.51f, {"Dragging(1)", "Toggle"},
       {"Dragging(0)"}},
      {"touch highlight", 2, false, Qt::NoModifier, {60, 40}, 0.5f + 10.0f / 270.0f,
       {"Dragging(1)", "Display(1)"}, {"Dragging(0)", "Display(0)"}},
  };
  for (const sCase& c : cases) {
    cRotaryWidget rotary(c.flags);
    rotary.resize(100, 80);
    rotary.show();
    // With an integer range and this controller type a pixel is worth one unit and not one degree:
    // one pixel over 100 units moves 0.01, from 0.5 to 0.51.
    if (c.intRange) {
      rotary.SetIntRange(0, 100, false);
      rotary.SetContinuousControllerType(NON_LINEAR);
    }
    rotary.SetPosition(0.5f);
    cSignalLog log(&rotary);
    QSignalSpy pressed(&rotary, &cRotaryWidget::Pressed);
    QSignalSpy changed(&rotary, &cUserControl::PositionChanged);
    // Pressed without modifiers in all cases; Control comes with the move alone. The fine setting
    // is thus taken from the move event and not remembered from the press.
    QTest::mousePress(&rotary, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    EXPECT_EQ(pressed.count(), 1) << c.name;
    EXPECT_EQ(log.Take(), c.pressLog) << c.name;
    EXPECT_TRUE(rotary.IsDragging()) << c.name;
    EXPECT_EQ(rotary.cursor().shape(), Qt::BlankCursor) << c.name;
    QTest::mouseEvent(QTest::MouseMove, &rotary, Qt::NoButton, c.modifiers, c.to);
    EXPECT_NEAR(rotary.GetPosition(), c.expected, 1e-5) << c.name;
    // One move gives at most one signal. In the cancelling case the position is still exactly 0.5
    // and no signal may come, although the pointer has travelled.
    EXPECT_EQ(changed.count(), rotary.GetPosition() != 0.5f ? 1 : 0) << c.name;
    QTest::mouseRelease(&rotary, Qt::LeftButton, Qt::NoModifier, c.to);
    EXPECT_EQ(log.Take(), c.releaseLog) << c.name;
    EXPECT_FALSE(rotary.IsDragging()) << c.name;
    EXPECT_NE(rotary.cursor().shape(), Qt::BlankCursor) << c.name;
  }

  // Drags disabled: no drag, moves do nothing; the right button does nothing at all.
  cRotaryWidget rotary(0);
  rotary.resize(100, 80);
  rotary.show();
  rotary.SetDragDisabled(true);
  cSignalLog log(&rotary);
  QTest::mousePress(&rotary, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
  QTest::mouseMove(&rotary, QPoint(90, 10));
  QTest::mouseRelease(&rotary, Qt::LeftButton, Qt::NoModifier, QPoint(90, 10));
  // 0 is the position a new rotary starts with; it was not set here. The press and the long move
  // leave it unchanged, and the empty log shows that not even a drag was announced.
  EXPECT_FLOAT_EQ(rotary.GetPosition(), 0.0f);
  EXPECT_TRUE(log.Take().isEmpty());
  // Takes precedence over the disabled drags, which are still set: the left press further down
  // starts a drag again.
  rotary.SetDragAlwaysAllowed(true);
  QSignalSpy pressed(&rotary, &cRotaryWidget::Pressed);
  QTest::mousePress(&rotary, Qt::RightButton, Qt::NoModifier, QPoint(50, 40));
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_TRUE(log.Take().isEmpty());
  // The right button is let go first, so that the left press that follows is not taken together
  // with a button still held.
  QTest::mouseRelease(&rotary, Qt::RightButton, Qt::NoModifier, QPoint(50, 40));
  QTest::mousePress(&rotary, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
  EXPECT_EQ(log.Take(), QStringList({"Dragging(1)"}));
  QTest::mouseRelease(&rotary, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
}

// The travel is the widget's height less the cap's: 300 - 40 = 260. The offset counts up from the
// bottom while the cap's y counts down from the top, so position 0.5 gives offset 130 and y 260 -
// 130 = 130.
TEST_F(ControlsTest, FaderTravelAndCap) {
  QWidget window;
  auto* fader = new cFaderWidget(0, &window);
  EXPECT_EQ(fader->CapHeight(), 40);
  // A new fader starts at the top, unlike the rotary, which starts at 0. Its cap rectangle
  // therefore begins at y 0 a few lines below.
  EXPECT_FLOAT_EQ(fader->GetPosition(), 1.0f);
  EXPECT_TRUE(fader->testAttribute(Qt::WA_AcceptTouchEvents));
  window.show();
  fader->resize(40, 300);
  EXPECT_EQ(fader->Travel(), 260);
  EXPECT_EQ(fader->GetCapRect(), QRect(0, 0, 40, 40));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct sCase {
    // Unlike the rotary, the fader stores values outside 0 to 1 as they are and limits the cap's
    // offset instead: 1.5 is read back as 1.5 with the cap at 260. NaN becomes 0. The offset is
    // cut and not rounded: 0.999 × 260 = 259.74 gives 259.
    float set, stored;
    int offset;
  } cases[] = {{0.5f, 0.5f, 130}, {1.5f, 1.5f, 260}, {-1.0f, -1.0f, 0}, {0.0f, 0.0f, 0},
               {nan, 0.0f, 0},    {1e30f, 1e30f, 260}, {0.999f, 0.999f, 259}};
  for (const sCase& c : cases) {
    fader->SetPosition(c.set);
    EXPECT_FLOAT_EQ(fader->GetPosition(), c.stored) << c.set;
    EXPECT_EQ(fader->CapOffset(), c.offset) << c.set;
    EXPECT_EQ(fader->GetCapRect(), QRect(0, 260 - c.offset, 40, 40)) << c.set;
  }
  // A new cap height changes the travel and keeps the position.
  fader->SetPosition(0.5f);
  fader->SetCapHeight(100);
  // 300 - 100 leaves 200, and half of that is the new offset. The position is the lasting value,
  // and the offset is worked out again from it.
  EXPECT_EQ(fader->Travel(), 200);
  EXPECT_EQ(fader->CapOffset(), 100);

  // No travel: nothing moves and the cap stays at the bottom of nothing.
  for (int height : {40, 30}) {
    // Height 40 equals the cap and leaves no travel; height 30 is smaller than the cap. A drag
    // turned into a share of the travel would divide by zero or by a negative number, so position
    // and offset have to stay put.
    cFaderWidget tight(0);
    tight.resize(40, height);
    tight.show();
    tight.SetPosition(0.5f);
    EXPECT_EQ(tight.CapOffset(), 0) << height;
    // Each statement sends one event: the temporary sequence delivers its points when it is
    // destroyed at the end of the statement.
    QTest::touchEvent(&tight, TouchScreen()).press(0, QPoint(20, 10));
    QTest::touchEvent(&tight, TouchScreen()).move(0, QPoint(20, 0));
    QTest::touchEvent(&tight, TouchScreen()).release(0, QPoint(20, 0));
    EXPECT_FLOAT_EQ(tight.GetPosition(), 0.5f) << height;
    EXPECT_EQ(tight.CapOffset(), 0) << height;
  }
}

// At 0.5 the cap covers y 130 to 169, so 150 and 140 hit it and 250 does not. 26 pixels of the 260
// are 0.1, or 0.0125 with Control. A mouse press off the cap moves nothing, while a finger there
// shifts the position without starting a drag.
TEST_F(ControlsTest, FaderMouseAndTouchDrags) {
  struct sCase {
    const char* name;
    bool touch;
    QPoint press;
    int dy;
    Qt::KeyboardModifiers modifiers;
    float expected;
    bool dragging;
  } cases[] = {
      {"mouse on the cap, 26 up", false, {20, 150}, -26, Qt::NoModifier, 0.6f, true},
      {"mouse on the cap, 26 up, fine", false, {20, 150}, -26, Qt::ControlModifier, 0.5125f, true},
      {"mouse on the cap, 52 down", false, {20, 140}, 52, Qt::NoModifier, 0.3f, true},
      {"mouse below the cap", false, {20, 250}, -26, Qt::NoModifier, 0.5f, false},
      {"touch on the cap", true, {20, 150}, -26, Qt::NoModifier, 0.6f, true},
      {"touch below the cap", true, {20, 250}, -26, Qt::NoModifier, 0.6f, false},
  };
  for (const sCase& c : cases) {
    cFaderWidget fader(0);
    fader.resize(40, 300);
    fader.show();
    fader.SetPosition(0.5f);
    cSignalLog log(&fader);
    QSignalSpy changed(&fader, &cUserControl::PositionChanged);
    const QPoint to = c.press + QPoint(0, c.dy);
    if (c.touch) {
      QTest::touchEvent(&fader, TouchScreen()).press(0, c.press);
      EXPECT_EQ(fader.IsDragging(), c.dragging) << c.name;
      QTest::touchEvent(&fader, TouchScreen()).move(0, to);
    } else {
      QTest::mousePress(&fader, Qt::LeftButton, Qt::NoModifier, c.press);
      EXPECT_EQ(fader.IsDragging(), c.dragging) << c.name;
      // Holds for all mouse rows, also for the press at y 250. CapPressed therefore does not tell
      // whether the cap was hit; IsDragging does.
      EXPECT_TRUE(fader.CapPressed()) << c.name;
      QTest::mouseEvent(QTest::MouseMove, &fader, Qt::NoButton, c.modifiers, to);
    }
    EXPECT_NEAR(fader.GetPosition(), c.expected, 1e-5) << c.name;
    // Adding 0.5 before the cast keeps a float product such as 155.99999 from being cut to 155.
    // The fine drag gives 133.25 and so 133.
    EXPECT_EQ(fader.CapOffset(), int(260 * c.expected + 0.5f)) << c.name;
    // The finger below the cap also sends its change, although no Dragging signal goes with it.
    // Listeners cannot count on position changes being framed by a drag.
    EXPECT_EQ(changed.count(), c.expected != 0.5f ? 1 : 0) << c.name;
    if (c.touch)
      QTest::touchEvent(&fader, TouchScreen()).release(0, to);
    else
      QTest::mouseRelease(&fader, Qt::LeftButton, Qt::NoModifier, to);
    // A finger lift ends the drag as the mouse release does.
    EXPECT_EQ(log.Take(), c.dragging ? QStringList({"Dragging(1)", "Dragging(0)"}) : QStringList()) << c.name;
    EXPECT_FALSE(fader.IsDragging()) << c.name;
    EXPECT_FALSE(fader.CapPressed()) << c.name;
    EXPECT_NE(fader.cursor().shape(), Qt::BlankCursor) << c.name;
  }
}

// Mouse and touch must send the same signals in the same order. A press toggles a connectable
// fader when it is not connected; once connected, it just starts the drag.
TEST_F(ControlsTest, FaderConnectionAndTouchHighlight) {
  struct sCase {
    int flags;
    bool connected;
    QStringList press, release;
  } cases[] = {
      {1, false, {"Dragging(1)", "Toggle"}, {"Dragging(0)"}},
      {1, true, {"Dragging(1)"}, {"Dragging(0)"}},
      {2, false, {"Dragging(1)", "Display(1)"}, {"Display(0)", "Dragging(0)"}},
  };
  for (bool touch : {false, true}) {
    for (const sCase& c : cases) {
      cFaderWidget fader(c.flags);
      fader.resize(40, 300);
      fader.show();
      fader.SetPosition(0.5f);
      // Connected before the log exists, so the Display and Connection signals of this step stay
      // out of the expected press sequence.
      if (c.connected) fader.ConnectedToExternalControl();
      cSignalLog log(&fader);
      if (touch)
        QTest::touchEvent(&fader, TouchScreen()).press(0, QPoint(20, 150));
      else
        QTest::mousePress(&fader, Qt::LeftButton, Qt::NoModifier, QPoint(20, 150));
      EXPECT_EQ(log.Take(), c.press) << c.flags << c.connected << touch;
      if (touch)
        QTest::touchEvent(&fader, TouchScreen()).release(0, QPoint(20, 150));
      else
        QTest::mouseRelease(&fader, Qt::LeftButton, Qt::NoModifier, QPoint(20, 150));
      EXPECT_EQ(log.Take(), c.release) << c.flags << c.connected << touch;
    }
  }
}

TEST_F(ControlsTest, FaderCapAndTrackPixels) {
  QWidget window;
  auto* fader = new cFaderWidget(0, &window);
  window.show();
  fader->resize(40, 300);
  // The cap and the track are separate pixmaps that can be examined without the widget being
  // painted. toImage() gives a snapshot, so the track is fetched anew after each change of
  // connection below.
  const QImage cap = fader->ImageData()->CapPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(cap.size(), QSize(40, 40));
  const QColor edge(55, 56, 57), black(0, 0, 0), white(255, 255, 255), outline(102, 102, 102);
  EXPECT_TRUE(Is(cap, {20, 20}, white));    // middle line, 3 wide
  EXPECT_TRUE(Is(cap, {20, 19}, white));
  // 0.2 and 0.8 of the 40-pixel height are y 8 and y 32, so rows 10 and 30 both fall into the
  // black stretch.
  EXPECT_TRUE(Is(cap, {20, 10}, black));    // gradient between 0.2 and 0.8
  EXPECT_TRUE(Is(cap, {20, 30}, black));
  EXPECT_TRUE(Is(cap, {20, 2}, edge, 6));   // gradient ends
  EXPECT_TRUE(Is(cap, {20, 37}, edge, 6));
  EXPECT_TRUE(Is(cap, {20, 1}, outline));   // 2-pixel outline
  EXPECT_TRUE(Is(cap, {1, 20}, outline));
  EXPECT_TRUE(Is(cap, {38, 20}, outline));
  EXPECT_EQ(cap.pixelColor(0, 0).alpha(), 0);  // rounded corner
  // The outline has to be drawn after the white middle line; in the other order the line would run
  // through to the edge. At x 3, past the two outline pixels, the line is white again.
  EXPECT_TRUE(Is(cap, {0, 20}, outline));   // the outline over the middle line's ends
  EXPECT_TRUE(Is(cap, {3, 20}, white));

  QImage track = fader->ImageData()->TrackPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(track.size(), QSize(40, 300));
  EXPECT_TRUE(Is(track, {20, 150}, black));
  EXPECT_TRUE(Is(track, {17, 150}, black));
  EXPECT_TRUE(Is(track, {22, 150}, black));
  // Columns 17 and 22 are solid black, 15 and 24 empty. The columns between them, 16 and 23, are
  // left unchecked.
  EXPECT_EQ(track.pixelColor(15, 150).alpha(), 0);
  EXPECT_EQ(track.pixelColor(24, 150).alpha(), 0);
  EXPECT_EQ(track.pixelColor(5, 5).alpha(), 0);
  // Connected: orange at alpha 170 over the black.
  fader->ConnectedToExternalControl();
  track = fader->ImageData()->TrackPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  // An orange of 255, 165, 0 at alpha 170 keeps 170 / 255, two thirds, over black: 170, 110, 0.
  EXPECT_TRUE(Is(track, {20, 150}, QColor(170, 110, 0)));
  fader->DisconnectedFromExternalControl();
  track = fader->ImageData()->TrackPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(Is(track, {20, 150}, black));

  // The painted widget: track above and below the cap, the cap only when it may show.
  fader->SetPosition(0.5f);
  QImage image = Grab(*fader);
  EXPECT_TRUE(Is(image, {20, 50}, black));
  EXPECT_TRUE(Is(image, {20, 150}, white));
  // (5, 140) is on the cap but well beside the narrow track, so black here can come from the cap
  // alone. With the cap hidden the same pixel must be transparent, whereas (20, 150) shows the
  // track beneath.
  EXPECT_TRUE(Is(image, {5, 140}, black));
  fader->setEnabled(false);
  image = Grab(*fader);
  EXPECT_TRUE(Is(image, {20, 150}, black));
  EXPECT_EQ(image.pixelColor(5, 140).alpha(), 0);
  fader->SetShowCapWhenDisabled(true);
  image = Grab(*fader);
  EXPECT_TRUE(Is(image, {20, 150}, white));
}

TEST_F(ControlsTest, FaderImageDataSubclassAndClip) {
  // A look whose cap is see-through: with the clip the track is left out under the cap.
  class cHollowCap : public cFaderImageData {
   public:
    // The clip choice is made in the constructor, before the fader receives the object. BuildCap,
    // in contrast, needs the owner for its sizes and can run only once SetImageData has set it.
    explicit cHollowCap(bool clip) { mClipCapFromTrack = clip; }
    void BuildCap() override {
      mCapPixmap = QPixmap(mOwner->width(), mOwner->CapHeight());
      mCapPixmap.fill(Qt::transparent);
    }
  };
  for (bool clip : {false, true}) {
    QWidget window;
    auto* fader = new cFaderWidget(0, &window);
    auto* data = new cHollowCap(clip);
    fader->SetImageData(data);
    EXPECT_EQ(fader->ImageData(), data);
    EXPECT_EQ(data->Owner(), fader);
    window.show();
    fader->resize(40, 300);
    fader->SetPosition(0.5f);
    const QImage image = Grab(*fader);
    EXPECT_TRUE(Is(image, {20, 50}, QColor(0, 0, 0))) << clip;
    // Both rounds look at the middle of the cap, y 150. Without the clip the black track shows
    // through the empty cap; with it the track is left out there and nothing has been painted.
    if (clip) {
      EXPECT_EQ(image.pixelColor(20, 150).alpha(), 0);
    } else {
      EXPECT_TRUE(Is(image, {20, 150}, QColor(0, 0, 0)));
    }
  }
  // The appearance flag rebuilds only when it changes.
  cFaderWidget fader(0);
  QSignalSpy rebuilt(&fader, &cFaderWidget::RequestPixmapUpdate);
  fader.SetAppearanceFlag(true);
  fader.SetAppearanceFlag(true);
  fader.SetAppearanceFlag(false);
  // Setting the flag to true and back to false asks for one rebuild each; the repeated true adds
  // none.
  EXPECT_EQ(rebuilt.count(), 2);
  fader.SetImageData(nullptr);
  // Passing null does not leave the fader without image data, so code that calls ImageData() still
  // gets an object.
  EXPECT_NE(fader.ImageData(), nullptr);

  // Both the widget and its base announce the deletion.
  for (cUserControl* control : {static_cast<cUserControl*>(new cFaderWidget(0)),
                                static_cast<cUserControl*>(new cRotaryWidget(0))}) {
    QSignalSpy deleted(control, &cUserControl::AboutToBeDeleted);
    delete control;
    // The signal is sent twice for one deletion, so a slot connected to it has to cope with a
    // second call. The spy belongs to the test and keeps its count after the control is gone.
    EXPECT_EQ(deleted.count(), 2);
  }
}

TEST_F(ControlsTest, OneFingerDrivesAControl) {
  // The rotary follows its first finger; a second one goes unheard until it is lifted. (Every
  // finger is sent where it is: the test library's stationary points carry no position.)
  cRotaryWidget rotary(0);
  rotary.resize(100, 80);
  rotary.show();
  rotary.SetPosition(0.5f);
  QTest::touchEvent(&rotary, TouchScreen()).press(0, QPoint(50, 40));
  QTest::touchEvent(&rotary, TouchScreen()).move(0, QPoint(50, 40)).press(1, QPoint(80, 40));
  // The second finger moves 10 right and 30 up, which would be worth 40 / 270 if it were followed.
  // The first one is sent at its old place, so the position must not change.
  QTest::touchEvent(&rotary, TouchScreen()).move(0, QPoint(50, 40)).move(1, QPoint(90, 10));
  EXPECT_FLOAT_EQ(rotary.GetPosition(), 0.5f);
  // Now the first finger moves 27 pixels to the right: 27 / 270 = 0.1.
  QTest::touchEvent(&rotary, TouchScreen()).move(0, QPoint(77, 40)).move(1, QPoint(90, 10));
  EXPECT_NEAR(rotary.GetPosition(), 0.6f, 1e-5);
  QTest::touchEvent(&rotary, TouchScreen()).move(0, QPoint(77, 40)).release(1, QPoint(90, 60));
  EXPECT_NEAR(rotary.GetPosition(), 0.6f, 1e-5);
  // Lifting the second finger must not end the drag, which belongs to the first one.
  EXPECT_TRUE(rotary.IsDragging());
  QTest::touchEvent(&rotary, TouchScreen()).release(0, QPoint(77, 40));
  EXPECT_FALSE(rotary.IsDragging());

  // The fader tracks the last of the fingers that come down together.
  cFaderWidget fader(0);
  fader.resize(40, 300);
  fader.show();
  fader.SetPosition(0.5f);
  QSignalSpy dragging(&fader, &cUserControl::DraggingChanged);
  QTest::touchEvent(&fader, TouchScreen()).press(0, QPoint(20, 250)).press(1, QPoint(20, 150));
  ASSERT_EQ(dragging.count(), 1);  // the cap was touched
  // Finger 0 went down off the cap and moves 50 pixels up; finger 1, on the cap, stays. An
  // unchanged position shows that finger 0 is not the one tracked.
  QTest::touchEvent(&fader, TouchScreen()).move(0, QPoint(20, 200)).move(1, QPoint(20, 150));
  EXPECT_FLOAT_EQ(fader.GetPosition(), 0.5f);
  // Finger 1 moves from 150 to 124, 26 pixels of the 260, and the position follows by 0.1. The
  // second touch sequence therefore begins with the cap at y 104 to 143, which is why its press at
  // 110 hits it.
  QTest::touchEvent(&fader, TouchScreen()).move(0, QPoint(20, 200)).move(1, QPoint(20, 124));
  EXPECT_NEAR(fader.GetPosition(), 0.6f, 1e-5);
  QTest::touchEvent(&fader, TouchScreen()).release(0, QPoint(20, 200)).release(1, QPoint(20, 124));
  EXPECT_EQ(dragging.count(), 2);
  EXPECT_FALSE(fader.IsDragging());
  // The tracked finger lifted first: the drag ends when the other one is lifted too.
  QTest::touchEvent(&fader, TouchScreen()).press(0, QPoint(20, 250)).press(1, QPoint(20, 110));
  QTest::touchEvent(&fader, TouchScreen()).move(0, QPoint(20, 250)).release(1, QPoint(20, 110));
  EXPECT_TRUE(fader.IsDragging());
  QTest::touchEvent(&fader, TouchScreen()).release(0, QPoint(20, 250));
  EXPECT_FALSE(fader.IsDragging());
  // Two complete drags, each with one start and one end. Lifting the tracked finger in the second
  // one sent no signal of its own.
  EXPECT_EQ(dragging.count(), 4);
  EXPECT_NEAR(fader.GetPosition(), 0.6f, 1e-5);
}
