// One tracked touch per widget, and the mouse events made from touches swallowed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <vector>

#include "SingleTouchWidget.h"
#include "TouchEvents.h"

namespace {

// One handler call as the recorder saw it. The same type holds the expected calls, so a step
// passes only when kinds, positions, order and number of calls all agree.
struct sCall {
  char kind;  // 'p'ress, 'm'ove, 'r'elease, 'M'ouse press reaching the widget
  QPoint position;
  bool operator==(const sCall& other) const { return kind == other.kind && position == other.position; }
};

// GoogleTest finds this operator through the argument's namespace and uses it in failure messages,
// so a wrong call prints as p(10,10) and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const sCall& call) {
  return out << call.kind << '(' << call.position.x() << ',' << call.position.y() << ')';
}

// Turns the widget's handler calls into a list that can be compared. Nothing is forwarded to the
// base handlers, so the list holds just what the base class decided to hand on.
class cTouchRecorder : public cSingleTouchWidget {
 public:
  std::vector<sCall> mCalls;

 protected:
  void SingleTouchPressEvent(QPoint position) override { mCalls.push_back({'p', position}); }
  void SingleTouchMoveEvent(QPoint position) override { mCalls.push_back({'m', position}); }
  void SingleTouchReleaseEvent(QPoint position) override { mCalls.push_back({'r', position}); }
  void mousePressEvent(QMouseEvent* event) override {
    mCalls.push_back({'M', event->position().toPoint()});
  }
};

using nTouchEvents::SendTouch;
using nTouchEvents::sPoint;
using nTouchEvents::TouchScreen;

constexpr auto kPressed = QEventPoint::State::Pressed;
constexpr auto kMoved = QEventPoint::State::Updated;
constexpr auto kStill = QEventPoint::State::Stationary;
constexpr auto kReleased = QEventPoint::State::Released;

// One touch event sent to the widget. An empty calls list is a check too: the event must be
// accepted and yet reach no handler.
struct sStep {
  QEvent::Type type;
  std::vector<sPoint> points;
  std::vector<sCall> calls;  // what this step hands to the widget
};

// Steps run in order on one widget, so which finger is tracked carries over from each step to the
// next.
struct sSequence {
  const char* name;
  std::vector<sStep> steps;
};

}  // namespace

// Drives the widget through whole touch sequences and compares the calls after every event,
// because the right answer for a point depends on which finger was pressed earlier.
TEST(SingleTouchWidget, FollowsOneTouchAtATime) {
  // A tracked point that is stationary is still reported as a move: finger 5 at rest on (1,2)
  // gives m(1,2) while finger 6 moves. Once the tracked finger lifts, a finger that stayed down is
  // not adopted; the next press comes with a new TouchBegin. In the rounding rows -0.5 becomes -1
  // and -2.5 becomes -3, while -1.49 becomes -1.
  const sSequence sequences[] = {
      {"second finger ignored until lifted, first lifted first",
       {{QEvent::TouchBegin, {{1, kPressed, {10, 10}}}, {{'p', {10, 10}}}},
        {QEvent::TouchUpdate, {{1, kMoved, {12, 10}}, {2, kPressed, {30, 30}}}, {{'m', {12, 10}}}},
        // The tracked finger lifts while the other stays down: its release.
        {QEvent::TouchUpdate, {{1, kReleased, {12, 11}}, {2, kMoved, {31, 30}}}, {{'r', {12, 11}}}},
        {QEvent::TouchUpdate, {{2, kMoved, {32, 30}}}, {}},
        {QEvent::TouchUpdate, {{2, kMoved, {33, 30}}}, {}},
        {QEvent::TouchEnd, {{2, kReleased, {33, 30}}}, {}},
        // The lifted finger's id is free again.
        {QEvent::TouchBegin, {{2, kPressed, {40, 5}}}, {{'p', {40, 5}}}},
        {QEvent::TouchEnd, {{2, kReleased, {41, 5}}}, {{'r', {41, 5}}}}}},
      {"two fingers in one event: the first is tracked",
       {{QEvent::TouchBegin, {{5, kPressed, {1, 2}}, {6, kPressed, {50, 2}}}, {{'p', {1, 2}}}},
        {QEvent::TouchUpdate, {{5, kStill, {1, 2}}, {6, kMoved, {51, 2}}}, {{'m', {1, 2}}}},
        {QEvent::TouchEnd, {{5, kReleased, {3, 2}}, {6, kReleased, {52, 2}}}, {{'r', {3, 2}}}},
        {QEvent::TouchBegin, {{6, kPressed, {7, 8}}}, {{'p', {7, 8}}}}}},
      {"a new finger while the tracked one stays down",
       {{QEvent::TouchBegin, {{1, kPressed, {10, 10}}}, {{'p', {10, 10}}}},
        {QEvent::TouchUpdate, {{1, kStill, {10, 10}}, {3, kPressed, {20, 20}}}, {{'m', {10, 10}}}},
        {QEvent::TouchUpdate, {{1, kStill, {10, 10}}, {3, kReleased, {20, 20}}}, {{'m', {10, 10}}}},
        {QEvent::TouchEnd, {{1, kReleased, {11, 10}}}, {{'r', {11, 10}}}}}},
      // Qt delivers a cancel without points.
      {"a cancel ends the touch without a release",
       {{QEvent::TouchBegin, {{1, kPressed, {10, 10}}}, {{'p', {10, 10}}}},
        {QEvent::TouchUpdate, {{1, kMoved, {11, 10}}}, {{'m', {11, 10}}}},
        {QEvent::TouchCancel, {}, {}},
        {QEvent::TouchBegin, {{4, kPressed, {9, 9}}}, {{'p', {9, 9}}}},
        {QEvent::TouchCancel, {}, {}},
        {QEvent::TouchBegin, {{1, kPressed, {8, 8}}}, {{'p', {8, 8}}}}}},
      {"points rounded half away from zero",
       {{QEvent::TouchBegin, {{1, kPressed, {10.5, -0.5}}}, {{'p', {11, -1}}}},
        {QEvent::TouchUpdate, {{1, kMoved, {2.49, 3.5}}}, {{'m', {2, 4}}}},
        {QEvent::TouchUpdate, {{1, kMoved, {-2.5, -1.49}}}, {{'m', {-3, -1}}}},
        {QEvent::TouchEnd, {{1, kReleased, {0.51, 7.0}}}, {{'r', {1, 7}}}}}},
  };
  for (const sSequence& sequence : sequences) {
    // Some sequences end with a finger still down, so each gets its own widget and no tracked
    // touch leaks into the next one.
    cTouchRecorder widget;
    widget.resize(100, 50);
    int index = 0;
    for (const sStep& step : sequence.steps) {
      // Cleared before each event, so that the comparison covers this step alone and the printed
      // index names the step that went wrong.
      widget.mCalls.clear();
      EXPECT_TRUE(SendTouch(&widget, step.type, step.points)) << sequence.name << " step " << index;
      EXPECT_EQ(widget.mCalls, step.calls) << sequence.name << " step " << index;
      ++index;
    }
  }
}

TEST(SingleTouchWidget, DisabledWidgetIgnoresTouches) {
  cTouchRecorder widget;
  widget.resize(100, 50);
  // Qt delivers touch events only to widgets with this attribute. The recorder does not set it, so
  // it has to come from the base class.
  EXPECT_TRUE(widget.testAttribute(Qt::WA_AcceptTouchEvents));
  widget.setEnabled(false);
  // Both ends of the touch must be reported as not handled, in contrast to an ignored second
  // finger, whose events are accepted.
  EXPECT_FALSE(SendTouch(&widget, QEvent::TouchBegin, {{1, kPressed, {10, 10}}}));
  EXPECT_FALSE(SendTouch(&widget, QEvent::TouchEnd, {{1, kReleased, {10, 10}}}));
  EXPECT_TRUE(widget.mCalls.empty());
  widget.setEnabled(true);
  // The same id is pressed again after enabling: the refused touch must not have left the widget
  // believing that a finger is already down.
  EXPECT_TRUE(SendTouch(&widget, QEvent::TouchBegin, {{1, kPressed, {10, 10}}}));
  EXPECT_EQ(widget.mCalls, (std::vector<sCall>{{'p', {10, 10}}}));
}

// Sends one mouse event per case and checks that only the event from a real mouse arrives at the
// widget's handler.
TEST(SingleTouchWidget, MouseEventsMadeFromTouchesAreSwallowed) {
  struct sCase {
    QEvent::Type type;
    Qt::MouseEventSource source;
    bool reachesWidget;
  };
  const sCase cases[] = {
      {QEvent::MouseButtonPress, Qt::MouseEventSynthesizedBySystem, false},
      {QEvent::MouseButtonPress, Qt::MouseEventSynthesizedByQt, false},
      {QEvent::MouseButtonRelease, Qt::MouseEventSynthesizedBySystem, false},
      {QEvent::MouseButtonDblClick, Qt::MouseEventSynthesizedByQt, false},
      {QEvent::MouseMove, Qt::MouseEventSynthesizedBySystem, false},
      {QEvent::MouseButtonPress, Qt::MouseEventNotSynthesized, true},
  };
  for (const sCase& one : cases) {
    cTouchRecorder widget;
    widget.resize(100, 50);
    // With tracking on, Qt delivers moves whether or not a button is held.
    widget.setMouseTracking(true);
    // The buttons argument is the state after the event, so a release carries no button while the
    // other types still hold the left one.
    QMouseEvent event(one.type, QPointF(5, 6), QPointF(5, 6), widget.mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                      one.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier,
                      one.source, TouchScreen());
    // Qt events start out accepted. The flag is cleared so that finding it set afterwards shows
    // that the event was really taken.
    event.setAccepted(false);
    QCoreApplication::sendEvent(&widget, &event);
    const bool reached = !widget.mCalls.empty();
    EXPECT_EQ(reached, one.reachesWidget) << one.type << " source " << one.source;
    // The recorder notes presses but has no handler for moves and releases, so for those the
    // accepted flag is what shows the swallowing.
    if (!one.reachesWidget) {
      EXPECT_TRUE(event.isAccepted()) << one.type << " source " << one.source;
    }
  }
}
