// The switch widget: states, press and release by mouse and touch, press and hold, the
// label, named widgets and pictures by style.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "BasicSwitchImageFactory.h"
#include "FontManager.h"
#include "SwitchControl.h"
#include "SwitchWidget.h"
#include "TextDisplay.h"
#include "TouchEvents.h"
#include "TraceCapture.h"

namespace {

using nTouchEvents::SendTouch;

// Sends hand-made mouse and touch events to cSwitchWidget and checks the states, signals, label
// and pictures that follow. Events go straight to the widget through sendEvent, so most tests need
// no shown window; parents are shown where resize events matter. cPointer hides the difference
// between mouse and finger, which lets one case table run for both. The fixture swaps the global
// gSwitchImageFactory for its own factory and puts the old one back. Signal spies count from their
// construction on, so each test builds them after the widget is set up and before it acts.
void SendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  // Qt expects the button that caused the event and, separately, the buttons still held after it:
  // a left release has LeftButton as cause and NoButton held. The one position serves as both
  // local and window position.
  QMouseEvent event(type, position, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

// One pointer, either the left mouse button or a finger.
class cPointer {
 public:
  // The widget is not owned; it has to outlive the pointer.
  cPointer(QWidget* widget, bool touch) : mWidget(widget), mTouch(touch) {}
  void Press(QPointF at) {
    if (mTouch)
      SendTouch(mWidget, QEvent::TouchBegin, {{mId, QEventPoint::State::Pressed, at}});
    else
      SendMouse(mWidget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  }
  // A mouse move has no causing button, but the left button stays in the held set, which marks it
  // as a drag.
  void Move(QPointF to) {
    if (mTouch)
      SendTouch(mWidget, QEvent::TouchUpdate, {{mId, QEventPoint::State::Updated, to}});
    else
      SendMouse(mWidget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  }
  void Release(QPointF at) {
    if (mTouch)
      SendTouch(mWidget, QEvent::TouchEnd, {{mId, QEventPoint::State::Released, at}});
    else
      SendMouse(mWidget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // Press, moves and release of one touch share an id, and the next touch gets a new one: the
    // first sequence uses 1, the second 2. The count also runs for the mouse, where it has no
    // effect.
    ++mId;
  }
  const char* Name() const { return mTouch ? "touch" : "mouse"; }

 private:
  QWidget* mWidget;
  bool mTouch;
  int mId = 1;
};

// Fonts for the label and the basic picture factory, for each test.
class SwitchWidget : public ::testing::Test {
 protected:
  // Puts the fixture's own factory in the global pointer. The old pointer is kept because mBasic
  // dies with the fixture, and a global still pointing at it would dangle.
  void SetUp() override {
    cFontManager::Init(1.0f);
    mPrevious = gSwitchImageFactory;
    gSwitchImageFactory = &mBasic;
    // A fixed pixel size keeps the label's font from depending on the default font size of the
    // machine.
    mFont.mFont.setPixelSize(11);
  }
  void TearDown() override {
    // Fetched picture sets are shared by size and style, so the instance goes after each test to
    // let the next one start with its own sets.
    cSwitchImageFactory::DeleteInstance();
    gSwitchImageFactory = mPrevious;
  }
  // The style holds pointers to the font and the colour, not copies. The callers pass fixture
  // members, which outlive the widgets of a test; a temporary colour would leave a dangling
  // pointer.
  sTextStyle Style(const QColor* colour) { return {&mFont, colour}; }

  cBasicSwitchImageFactory mBasic;
  cSwitchImageFactoryInterface* mPrevious = nullptr;
  sScaledFont mFont;
  const QColor mWhite{255, 255, 255};
  const QColor mYellow{255, 255, 0};
  const QColor mGrey{128, 128, 128};
};

struct sSignals {
  // Build this after the setup calls: a SetState() made earlier is then left out of the counts.
  explicit sSignals(cSwitchWidget* widget)
      : changed(widget, &cSwitchWidget::StateChangedSignal),
        pressed(widget, &cSwitchWidget::Pressed),
        released(widget, &cSwitchWidget::Released) {}
  QSignalSpy changed, pressed, released;
};

}  // namespace

TEST_F(SwitchWidget, StartsAsTheTableSays) {
  cSwitchWidget widget;
  // The real size stays 1 x 1 until someone resizes the widget; the hint of 40 x 20 is a separate
  // value and is not applied by itself.
  EXPECT_EQ(widget.size(), QSize(1, 1));
  EXPECT_EQ(widget.sizeHint(), QSize(40, 20));
  EXPECT_EQ(widget.GetNumberOfStates(), 2);
  EXPECT_EQ(widget.property("State").toUInt(), 0u);
  EXPECT_FALSE(widget.property("OnOff").toBool());
  EXPECT_EQ(widget.GetSwitchImages(), nullptr);
  EXPECT_EQ(widget.GetLabel(), nullptr);
  EXPECT_TRUE(widget.testAttribute(Qt::WA_AcceptTouchEvents));

  // Writing either redirect property stores false.
  EXPECT_TRUE(widget.setProperty("MousePressRedirect", true));
  EXPECT_TRUE(widget.setProperty("MouseReleaseRedirect", true));
  // setProperty() returned true because the properties exist and accept a bool; reading them back
  // shows that the value itself was dropped.
  EXPECT_FALSE(widget.property("MousePressRedirect").toBool());
  EXPECT_FALSE(widget.property("MouseReleaseRedirect").toBool());

  // The State property takes the low byte.
  widget.SetNumberOfStates(4);
  // 0x103 is 259 and its low byte is 3. Four states are set first because 3 would be out of range
  // with the default two. OnOff is then true, as state 3 is not 0.
  widget.setProperty("State", 0x103u);
  EXPECT_EQ(widget.GetCurrentState(), 3);
  EXPECT_TRUE(widget.property("OnOff").toBool());
}

// A count outside 1 to 256 leaves the widget at two states and traces once. A state outside the
// count is refused, with the old state kept.
TEST_F(SwitchWidget, NumberOfStatesAndOutOfRangeStates) {
  struct sCase {
    int count;
    int expected;
    // Null means that the count is legal and nothing at all may be traced.
    const char* trace;
  };
  const sCase cases[] = {
      {256, 256, nullptr},
      {1, 1, nullptr},
      {257, 2, "NumberOfStates must be less that 256, the maximum number of discrete states a UBYTE can have"},
      {0, 2, "NumberOfStates must be at least 1"},
  };
  for (const sCase& one : cases) {
    // A new capture and a new widget for each row keep the trace counts apart; the capture comes
    // first so that it also hears the constructor.
    cTraceCapture traces;
    cSwitchWidget widget;
    // The type has to be wider than a byte: cut to a byte, 257 would become 1 and pass as a legal
    // count.
    widget.SetNumberOfStates(UWORD(one.count));
    EXPECT_EQ(widget.GetNumberOfStates(), one.expected) << one.count;
    if (one.trace != nullptr) {
      EXPECT_EQ(traces.Count(one.trace), 1) << one.count;
    } else {
      EXPECT_TRUE(traces.Lines().empty()) << one.count;
    }
  }

  cSwitchWidget widget;
  widget.setObjectName(QStringLiteral("Mute"));
  sSignals spies(&widget);
  cTraceCapture traces;
  // With two states the legal values are 0 and 1, so 2 is the first one refused. The refusal
  // traces two lines, the second with the object name.
  widget.SetState(2);
  EXPECT_EQ(traces.Count("SwitchValue out of range (2), mNumberOfStates: 2,  mCurrentState: 0"), 1);
  EXPECT_EQ(traces.Count("For: Mute"), 1);
  EXPECT_EQ(widget.GetCurrentState(), 0);
  widget.SetState(0);
  // Zero covers both calls above: the refused 2 and the 0 that was already current.
  EXPECT_EQ(spies.changed.count(), 0);
  widget.SetState(1);
  ASSERT_EQ(spies.changed.count(), 1);
  EXPECT_EQ(spies.changed.at(0).at(0).value<UBYTE>(), 1);
  // The next state wraps: 1 + 1 reaches the count of 2 and becomes 0.
  EXPECT_EQ(widget.GetNextState(), 0);
  widget.SetState(1);
  // Setting the current state again sends no signal, so the count stays at 1.
  EXPECT_EQ(spies.changed.count(), 1);
}

// Plays each row's actions on a new widget, first by mouse and then by touch, and expects the same
// result from both.
TEST_F(SwitchWidget, PressAndReleaseByMouseAndTouch) {
  struct sAction {
    char kind;  // 'p'ress, 'r'elease, 'm'ove
    QPointF at;
  };
  struct sCase {
    const char* name;
    std::function<void(cSwitchWidget&)> setUp;
    std::vector<sAction> actions;
    // The final state and the total number of Pressed and Released signals after all actions of
    // the row.
    int state, pressed, released;
  };
  // The widget is 60 x 30: "near" reaches x -20 .. 79 and y -20 .. 49.
  const sCase cases[] = {
      {"change on press", [](cSwitchWidget&) {}, {{'p', {10, 10}}, {'r', {10, 10}}}, 1, 1, 1},
      {"two presses wrap round", [](cSwitchWidget&) {},
       {{'p', {10, 10}}, {'r', {10, 10}}, {'p', {10, 10}}, {'r', {10, 10}}}, 0, 2, 2},
      {"change on release, 15 outside", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'r', {74, 10}}}, 1, 1, 1},
      {"change on release, 25 outside", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'r', {84, 10}}}, 0, 1, 0},
      {"change on release, edge of near", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'r', {-20, 49}}}, 1, 1, 1},
      {"change on release, just beyond", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'r', {-20, 50}}}, 0, 1, 0},
      {"release point rounded", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'r', {79.4, -20.4}}}, 1, 1, 1},
      {"release point rounded away", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'r', {79.5, 10}}}, 0, 1, 0},
      {"momentary", [](cSwitchWidget& w) { w.SetMomentary(true); }, {{'p', {10, 10}}}, 1, 1, 0},
      {"momentary released", [](cSwitchWidget& w) { w.SetMomentary(true); },
       {{'p', {10, 10}}, {'r', {200, 10}}}, 0, 1, 0},
      {"momentary with one state",
       [](cSwitchWidget& w) {
         // With one state the only legal value is 0, so the press has no on state to go to; both
         // signals are still sent.
         w.SetNumberOfStates(1);
         w.SetMomentary(true);
       },
       {{'p', {10, 10}}, {'r', {10, 10}}}, 0, 1, 1},
      {"only from off, in state 1",
       [](cSwitchWidget& w) {
         // Starting in state 1, a normal press would wrap to 0. Only-from-off keeps it at 1,
         // though Pressed is still sent.
         w.SetState(1);
         w.SetOnlyFromOff(true);
       },
       {{'p', {10, 10}}}, 1, 1, 0},
      {"only from off, in state 0", [](cSwitchWidget& w) { w.SetOnlyFromOff(true); }, {{'p', {10, 10}}}, 1, 1, 0},
      {"read only", [](cSwitchWidget& w) { w.SetReadOnly(true); }, {{'p', {10, 10}}, {'r', {10, 10}}}, 0, 1, 1},
      {"disabled", [](cSwitchWidget& w) { w.setEnabled(false); }, {{'p', {10, 10}}, {'r', {10, 10}}}, 0, 0, 0},
      {"dragged out and back, released inside", [](cSwitchWidget& w) { w.SetChangeOnPress(false); },
       {{'p', {10, 10}}, {'m', {100, 10}}, {'m', {10, 10}}, {'r', {10, 10}}}, 1, 1, 1},
  };
  for (const bool touch : {false, true}) {
    for (const sCase& one : cases) {
      // The parent owns the widget and deletes it at the end of the round. The spies and the
      // pointer are declared later and so go first, while the widget still exists.
      QWidget parent;
      auto* widget = new cSwitchWidget(&parent);
      widget->resize(60, 30);
      one.setUp(*widget);
      // Created after setUp, so that a SetState(1) made there is not counted.
      sSignals spies(widget);
      cPointer pointer(widget, touch);
      for (const sAction& action : one.actions) {
        if (action.kind == 'p') pointer.Press(action.at);
        if (action.kind == 'm') pointer.Move(action.at);
        if (action.kind == 'r') pointer.Release(action.at);
      }
      EXPECT_EQ(widget->GetCurrentState(), one.state) << one.name << " by " << pointer.Name();
      EXPECT_EQ(spies.pressed.count(), one.pressed) << one.name << " by " << pointer.Name();
      EXPECT_EQ(spies.released.count(), one.released) << one.name << " by " << pointer.Name();
    }
  }

  // Other mouse buttons do nothing.
  QWidget parent;
  auto* widget = new cSwitchWidget(&parent);
  widget->resize(60, 30);
  sSignals spies(widget);
  // Both points lie inside the widget, so the button alone is the reason that nothing happens.
  SendMouse(widget, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
  SendMouse(widget, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(widget->GetCurrentState(), 0);
  EXPECT_EQ(spies.pressed.count() + spies.released.count(), 0);
}

// The hold runs on a single-shot child timer, which the test finds through the object tree to see
// when it starts and stops.
TEST_F(SwitchWidget, PressAndHold) {
  for (const bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "touch" : "mouse");
    // Held: the state changes when the hold completes; Pressed came with the press.
    {
      QWidget parent;
      auto* widget = new cSwitchWidget(&parent);
      widget->resize(60, 30);
      widget->SetPressAndHold(true);
      auto* timer = widget->findChild<QTimer*>();
      ASSERT_NE(timer, nullptr);
      EXPECT_TRUE(timer->isSingleShot());
      EXPECT_EQ(timer->interval(), 1000);
      // Switching the mode off and on again must reuse the timer; a second one could complete the
      // same hold twice.
      widget->SetPressAndHold(false);
      widget->SetPressAndHold(true);
      EXPECT_EQ(widget->findChildren<QTimer*>().size(), 1);

      sSignals spies(widget);
      cPointer pointer(widget, touch);
      pointer.Press({10, 10});
      // The state waits for the timer although Pressed has already been sent.
      EXPECT_EQ(widget->GetCurrentState(), 0);
      EXPECT_EQ(spies.pressed.count(), 1);
      EXPECT_TRUE(timer->isActive());
      // Dragging out cancels the hold, dragging back restarts it.
      pointer.Move({100, 10});
      // x = 100 lies outside the 60 wide widget, so the pressed look ends and the timer stops with
      // it.
      EXPECT_FALSE(timer->isActive());
      EXPECT_FALSE(widget->IsPressed());
      pointer.Move({12, 10});
      EXPECT_TRUE(timer->isActive());
      EXPECT_TRUE(widget->IsPressed());
      // Runs the event loop until the signal comes. The hold takes 1000 ms, so 5000 leaves room on
      // a slow machine.
      ASSERT_TRUE(spies.changed.wait(5000));
      EXPECT_EQ(widget->GetCurrentState(), 1);
      pointer.Release({12, 10});
      EXPECT_EQ(spies.released.count(), 1);
      // The hold already made the change, so the release adds only its signal and does not step
      // the state again.
      EXPECT_EQ(widget->GetCurrentState(), 1);
    }
    // Held with only-from-off: Pressed waits for the hold and no state changes.
    {
      QWidget parent;
      auto* widget = new cSwitchWidget(&parent);
      widget->resize(60, 30);
      widget->SetPressAndHold(true);
      widget->SetOnlyFromOff(true);
      auto* timer = widget->findChild<QTimer*>();
      sSignals spies(widget);
      cPointer pointer(widget, touch);
      pointer.Press({10, 10});
      EXPECT_EQ(spies.pressed.count(), 0);
      // Here Pressed itself is the sign that the hold is complete, so the wait is on that spy; the
      // state stays at 0.
      ASSERT_TRUE(spies.pressed.wait(5000));
      EXPECT_EQ(spies.pressed.count(), 1);
      EXPECT_EQ(spies.changed.count(), 0);
      pointer.Release({10, 10});
      EXPECT_EQ(spies.released.count(), 1);
      EXPECT_FALSE(timer->isActive());

      // Released before the hold completes: only Released, and the hold is off.
      spies.pressed.clear();
      spies.released.clear();
      pointer.Press({10, 10});
      EXPECT_TRUE(timer->isActive());
      // No event loop runs between press and release, so the timer cannot fire in between. A
      // listener can thus get Released without a Pressed before it.
      pointer.Release({10, 10});
      EXPECT_FALSE(timer->isActive());
      EXPECT_EQ(spies.pressed.count(), 0);
      EXPECT_EQ(spies.released.count(), 1);
      EXPECT_EQ(widget->GetCurrentState(), 0);
    }
  }
}

TEST_F(SwitchWidget, LabelFollowsTheDisplayedState) {
  QWidget parent;
  parent.resize(200, 100);
  parent.show();  // resize events reach shown widgets only
  auto* widget = new cSwitchWidget(&parent);
  widget->show();
  widget->resize(80, 40);
  widget->SetNumberOfStates(3);
  widget->SetFonts(Style(&mWhite), Style(&mYellow), Style(&mGrey));
  cTextDisplay* label = widget->GetLabel();
  ASSERT_NE(label, nullptr);
  // The label is set in by 2 at the left and 1 at the top: 80 - 4 = 76 wide and 40 - 2 = 38 high.
  EXPECT_EQ(label->geometry(), QRect(2, 1, 76, 38));
  widget->SetLabelText(QStringLiteral("Off"), QStringLiteral("On"));
  EXPECT_EQ(label->Text(), QStringLiteral("Off"));
  // The widget had no object name, so it takes the off text as its name.
  EXPECT_EQ(widget->objectName(), QStringLiteral("Off"));

  // Showing the next state: state 2 shows state 0's label.
  widget->SetShowNextState(true);
  EXPECT_EQ(widget->GetDisplayedState(), 1);
  EXPECT_EQ(label->Text(), QStringLiteral("On"));
  // With three states the next one after 2 wraps to 0, so the off text shows although the switch
  // itself is not off.
  widget->SetState(2);
  EXPECT_EQ(widget->GetDisplayedState(), 0);
  EXPECT_EQ(label->Text(), QStringLiteral("Off"));
  EXPECT_EQ(widget->property("LabelText").toString(), QStringLiteral("Off"));
  widget->SetShowNextState(false);
  // State 2 shows the on text just as state 1 did; there are two texts for three states.
  EXPECT_EQ(label->Text(), QStringLiteral("On"));

  // The one-text slot, the property, placement and resizing.
  widget->setProperty("LabelText", QStringLiteral("Both"));
  EXPECT_EQ(label->Text(), QStringLiteral("Both"));
  // The name given by the first text stays; a later text does not rename the widget.
  EXPECT_EQ(widget->objectName(), QStringLiteral("Off"));
  widget->SetLabelX(6);
  EXPECT_EQ(label->geometry(), QRect(6, 1, 76, 38));
  widget->resize(100, 30);
  // The left edge set by SetLabelX() survives the resize, while the size is worked out anew: 100 -
  // 4 = 96 and 30 - 2 = 28.
  EXPECT_EQ(label->geometry(), QRect(6, 1, 96, 28));
  widget->SetLabelAlignment(0x1000 | Qt::AlignLeft | Qt::AlignTop);
  // The extra bit 0x1000 does not come back; just the alignment flags do.
  EXPECT_EQ(label->Alignment(), int(Qt::AlignLeft | Qt::AlignTop));
  // Rotation turns the label.
  QSignalSpy visuals(label, &cTextDisplay::UpdateVisuals);
  widget->SetRotated(true);
  EXPECT_GE(visuals.count(), 1);
}

TEST_F(SwitchWidget, LabelFollowsPressWhenAsked) {
  QWidget parent;
  auto* widget = new cSwitchWidget(&parent);
  widget->resize(80, 40);
  widget->SetStyle(QStringLiteral("BASIC_GREY_RECT_BUTTON"), true);
  widget->SetFonts(Style(&mWhite), Style(&mYellow));
  // The state then changes at the release, so the moves in between show the effect of the pressed
  // look alone.
  widget->SetChangeOnPress(false);
  cPointer pointer(widget, false);
  pointer.Press({10, 10});
  pointer.Move({11, 10});  // no change of pressed look: the label stays
  EXPECT_EQ(widget->GetLabel()->pos(), QPoint(2, 1));
  pointer.Move({200, 10});
  EXPECT_EQ(widget->GetLabel()->pos(), QPoint(2, 1));
  pointer.Move({10, 10});
  // Coming back inside turns the pressed look on again, and that change moves the label one pixel
  // down.
  EXPECT_EQ(widget->GetLabel()->pos(), QPoint(2, 2));
  pointer.Release({10, 10});  // the state change refreshes the label
  EXPECT_EQ(widget->GetLabel()->pos(), QPoint(2, 1));
}

// An unnamed widget takes its name from the off text after clean-up. In the third row the quote,
// the backslash and the line break go, which leaves "clickme", and then the leading c goes, like
// the m of "mute". The label keeps the text unchanged.
TEST_F(SwitchWidget, LabelTextBeforeFontsNamesTheWidget) {
  struct sCase {
    const char* name;  // existing object name
    const char* off;
    const char* expected;
  };
  const sCase cases[] = {
      {"", "Bypass", "Bypass"},
      {"", "mute", "ute"},
      {"", "c'li\\ck\nme", "lickme"},
      {"Named", "Bypass", "Named"},
  };
  for (const sCase& one : cases) {
    cTraceCapture traces;
    QWidget parent;
    auto* widget = new cSwitchWidget(&parent);
    widget->resize(80, 40);
    widget->setObjectName(QString::fromLatin1(one.name));
    widget->SetLabelText(QString::fromLatin1(one.off), QStringLiteral("On"));
    EXPECT_EQ(traces.Count("Call to SetLabelText() for unconstructed label! (use SetFonts() initially). Using "
                           "default styles for now."),
              1)
        << one.off;
    ASSERT_NE(widget->GetLabel(), nullptr);
    EXPECT_EQ(widget->GetLabel()->Text(), QString::fromLatin1(one.off));
    EXPECT_EQ(widget->objectName(), QString::fromLatin1(one.expected));
  }
}

TEST_F(SwitchWidget, LabelPointsBeforeTheLabelExists) {
  const QColor background(0, 0, 0);
  // The bounding box of the label's drawn text.
  const auto textBox = [&](cSwitchWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawChildren alone leaves out the widget's own background, so any pixel that is not black
    // comes from the label.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
  };
  for (const bool rotated : {false, true}) {
    QWidget parent;
    auto* widget = new cSwitchWidget(&parent);
    widget->resize(rotated ? QSize(40, 120) : QSize(120, 40));
    widget->SetPaintingSuppressed(true);
    // Position, alignment and rotation are set while there is no label yet; the widget has to
    // remember them for the label that SetFonts() creates.
    widget->SetLabelX(9);
    widget->SetLabelAlignment(Qt::AlignLeft);
    widget->SetRotated(rotated);
    widget->SetFonts(Style(&mWhite), Style(&mYellow));
    ASSERT_NE(widget->GetLabel(), nullptr);
    EXPECT_EQ(widget->GetLabel()->geometry(), QRect(9, 1, widget->width() - 4, widget->height() - 2));
    // The new label takes the orientation of the rotation.
    widget->SetLabelText(QStringLiteral("A long label"));
    const QRect box = textBox(widget);
    // An empty box must stop the test: its 0 > 0 is false, which would pass the unrotated case
    // with nothing drawn.
    ASSERT_FALSE(box.isEmpty()) << rotated;
    EXPECT_EQ(box.height() > box.width(), rotated) << box.width() << "x" << box.height();
  }
}

// Sets are shared by size and style, so comparing pointers shows whether two widgets got the same
// one.
TEST_F(SwitchWidget, StylesFetchSharedPictures) {
  QWidget parent;
  parent.resize(200, 100);
  parent.show();  // resize events reach shown widgets only
  cTraceCapture traces;
  auto* first = new cSwitchWidget(&parent);
  auto* second = new cSwitchWidget(&parent);
  auto* third = new cSwitchWidget(&parent);
  for (QWidget* widget : {first, second, third}) widget->show();
  // Parented and sized: pictures now; unsized: at the first resize.
  first->resize(80, 40);
  first->SetStyle(QStringLiteral("BASIC_GREEN_RECT_BUTTON"));
  ASSERT_NE(first->GetSwitchImages(), nullptr);
  second->SetStyle(QStringLiteral("BASIC_GREEN_RECT_BUTTON"));
  EXPECT_EQ(second->GetSwitchImages(), nullptr);
  second->resize(80, 40);
  EXPECT_EQ(second->GetSwitchImages(), first->GetSwitchImages());
  third->resize(60, 40);
  third->SetStyle(QStringLiteral("BASIC_GREEN_RECT_BUTTON"));
  EXPECT_NE(third->GetSwitchImages(), first->GetSwitchImages());
  // Back to a size seen before: the same set again.
  third->resize(80, 40);
  EXPECT_EQ(third->GetSwitchImages(), first->GetSwitchImages());
  EXPECT_EQ(first->GetNumberOfStates(), 2);
  // Rotated: the pictures are asked for turned.
  first->SetRotated(true);
  // The widget is still 80 x 40; turned, it asks for 40 x 80, so the same request made directly
  // gives the same set.
  EXPECT_EQ(first->GetSwitchImages(), cSwitchImageFactory::Instance()->GetSwitchImages(
                                          QSize(40, 80), QStringLiteral("BASIC_GREEN_RECT_BUTTON")));
  // Has to stay ahead of the MOMENTARY_ style below, which does trace an unhandled style.
  EXPECT_FALSE(traces.Contains("Unhandled"));

  // "MOMENTARY_" makes the switch momentary; other styles leave the flag alone.
  auto* momentary = new cSwitchWidget(&parent);
  momentary->resize(80, 40);
  momentary->SetStyle(QStringLiteral("MOMENTARY_BASIC_RED_RECT_BUTTON"));
  momentary->SetStyle(QStringLiteral("BASIC_RED_RECT_BUTTON"));
  sSignals spies(momentary);
  cPointer pointer(momentary, false);
  pointer.Press({10, 10});
  // The second style has no prefix, yet the switch still springs back from 1 to 0 on release, so
  // the flag was kept.
  EXPECT_EQ(momentary->GetCurrentState(), 1);
  pointer.Release({10, 10});
  EXPECT_EQ(momentary->GetCurrentState(), 0);

  // Manual colour with pictures: the trace.
  traces.Clear();
  first->SetManualOnColour(Qt::red);
  EXPECT_EQ(traces.Count("SetManualOnColour called but mSwitchImages have been set. Manual painting ignored."), 1);
  // Pictures given directly set the count; a set without states gives one state.
  cSwitchImages three(3), none(0);
  first->SetSwitchImages(&three);
  EXPECT_EQ(first->GetNumberOfStates(), 3);
  first->SetSwitchImages(&none);
  EXPECT_EQ(first->GetNumberOfStates(), 1);
  // Both sets are locals that die before the parent and its widgets, so the widget must let go of
  // them here.
  first->SetSwitchImages(nullptr);
}

TEST_F(SwitchWidget, AboutToBeDeletedFromEveryControl) {
  int widgetCount = 0, objectCount = 0;
  auto* widget = new cSwitchWidget;
  QObject::connect(widget, &cSwitchControlWidget::AboutToBeDeleted, [&widgetCount] { ++widgetCount; });
  widget->SetControlName("mGain");
  EXPECT_EQ(widget->objectName(), QStringLiteral("Gain"));
  delete widget;
  // One delete sends the signal twice for this widget and once for the plain object below, so a
  // slot connected here must cope with a second call.
  EXPECT_EQ(widgetCount, 2);

  struct cPlain : cSwitchControlObject {
    void SetState(UBYTE state) override { mCurrentState = state; }
  };
  auto* plain = new cPlain;
  QObject::connect(plain, &cSwitchControlObject::AboutToBeDeleted, [&objectCount] { ++objectCount; });
  // The two bytes are the UTF-8 form of one character, and the name must come out with that single
  // character. The leading m stays here, whereas the widget turned "mGain" into "Gain".
  plain->SetControlName("mGain \xc3\xa4");
  EXPECT_EQ(plain->objectName(), QStringLiteral("mGain \u00e4"));
  delete plain;
  EXPECT_EQ(objectCount, 1);
}
