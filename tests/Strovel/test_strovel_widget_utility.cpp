// Widget helpers: repaint requests from other threads, key labels, touch-to-mouse events,
// object name paths and self-naming widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QThread>
#include <QTouchEvent>
#include <QWidget>
#include <atomic>
#include <thread>

#include "SquishableWidget.h"
#include "TraceCapture.h"
#include "UIUtility.h"

namespace {

// Counts its paints and remembers the thread of the last one.
class cPaintCounter : public QWidget {
 public:
  // Paints since the last reset; ShowSettled sets it back to zero.
  std::atomic<int> mPaints{0};
  QThread* mPaintThread = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Stored before the count goes up, so a test that has seen the count change finds the thread
    // already set.
    mPaintThread = QThread::currentThread();
    ++mPaints;
  }
};

// Shows a widget as a window of its own and waits until its first paints are done.
void ShowSettled(cPaintCounter& widget) {
  // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
  // calling test.
  widget.resize(40, 20);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QTRY_VERIFY(widget.mPaints.load() > 0);
  // Repaints still queued from showing the window are run before the reset, so that later counts
  // come from the requests under test.
  QCoreApplication::processEvents();
  widget.mPaints = 0;
}

void RequestFromWorker(QWidget* widget) {
  std::thread worker([widget] { cUIUtility::RequestUpdate(widget); });
  // Once this returns the request has been made in full, and the widget pointer is no longer used
  // by the worker.
  worker.join();
}

}  // namespace

TEST(UIUtility, RepaintRequestedFromAWorkerRunsOnTheGuiThread) {
  cPaintCounter widget;
  ShowSettled(widget);
  RequestFromWorker(&widget);
  // Repeats the check while running the GUI thread's events, which the repaint needs in order to
  // happen.
  QTRY_VERIFY(widget.mPaints.load() > 0);
  EXPECT_EQ(widget.mPaintThread, QCoreApplication::instance()->thread());
}

// Hidden and update-disabled widgets get no repaint; a shown sibling window's repaint is the
// event that proves the requests were handled.
TEST(UIUtility, RepaintNotRequestedForHiddenDisabledOrNullWidgets) {
  cPaintCounter witness, disabled, hidden;
  ShowSettled(witness);
  ShowSettled(disabled);
  // Switched off after the first paints, which ShowSettled waits for and would otherwise miss.
  disabled.setUpdatesEnabled(false);
  hidden.resize(40, 20);
  RequestFromWorker(nullptr);
  RequestFromWorker(&disabled);
  RequestFromWorker(&hidden);
  // Asked last, so that when its paint arrives the other three requests have already been made.
  RequestFromWorker(&witness);
  QTRY_VERIFY(witness.mPaints.load() > 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(disabled.mPaints.load(), 0);
  EXPECT_EQ(hidden.mPaints.load(), 0);
}

TEST(UIUtility, KeyboardButtonLabels) {
  struct sCase {
    uint key;
    const char* label;
    bool traced;
  };
  // 32 and 126 are the two ends of the printable ASCII range, and 127 is the first code beyond it.
  // A key without a label gives an empty string and a trace, so an empty label means unknown.
  const sCase cases[] = {
      {65, "A", false},
      {32, " ", false},
      {126, "~", false},
      {127, "", true},
      {Qt::Key_Tab, "Tab", false},
      {Qt::Key_Backspace, "Backspace", false},
      {Qt::Key_Return, "Return", false},
      {Qt::Key_Shift, "Shift", false},
      {Qt::Key_Control, "Ctrl", false},
      {Qt::Key_Alt, "Alt", false},
      {Qt::Key_CapsLock, "Caps", false},
      {Qt::Key_F1, "", true},
  };
  for (const sCase& one : cases) {
    // A new capture for each key keeps one key's trace from counting for the next.
    cTraceCapture traces;
    EXPECT_EQ(cUIUtility::GetKeyboardButtonLabel(one.key), QString::fromLatin1(one.label)) << one.key;
    // The id is traced as a decimal number: Qt::Key_F1 is 0x01000030, so the text begins with
    // 16777264.
    const std::string expected = std::to_string(int(one.key)) + " is an unknown key Id";
    EXPECT_EQ(traces.Contains(expected), one.traced) << one.key;
  }
}

TEST(UIUtility, TouchEventsBecomeLeftButtonMouseEvents) {
  struct sCase {
    QEvent::Type touch;
    QEventPoint::State state;
    QEvent::Type mouse;
    // As in Qt's own mouse events, button is the one that changed and buttons are those held
    // afterwards. A move changes none but holds the left one; a release names the left one and
    // holds none.
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
  };
  const sCase cases[] = {
      {QEvent::TouchBegin, QEventPoint::State::Pressed, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton},
      {QEvent::TouchUpdate, QEventPoint::State::Updated, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton},
      {QEvent::TouchEnd, QEventPoint::State::Released, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton},
  };
  for (const sCase& one : cases) {
    // The second finger is at other coordinates, so the checks below would fail if any point but
    // the first were used.
    const QList<QEventPoint> points = {QEventPoint(1, one.state, QPointF(12, 7), QPointF(112, 207)),
                                       QEventPoint(2, one.state, QPointF(50, 50), QPointF(150, 250))};
    QTouchEvent touch(one.touch, nullptr, Qt::ShiftModifier, points);
    const std::unique_ptr<QMouseEvent> mouse = cUIUtility::SynthesiseMouseEvent(&touch);
    ASSERT_TRUE(mouse) << one.touch;
    EXPECT_EQ(mouse->type(), one.mouse);
    EXPECT_EQ(mouse->position(), touch.points().first().position());
    EXPECT_EQ(mouse->scenePosition(), QPointF(12, 7));
    EXPECT_EQ(mouse->globalPosition(), QPointF(112, 207));
    EXPECT_EQ(mouse->button(), one.button);
    EXPECT_EQ(mouse->buttons(), one.buttons);
    EXPECT_EQ(mouse->modifiers(), Qt::ShiftModifier);
    EXPECT_EQ(mouse->pointingDevice(), QPointingDevice::primaryPointingDevice());
  }
  cTraceCapture traces;
  QMouseEvent notTouch(QEvent::MouseMove, QPointF(), QPointF(), QPointF(), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
  // An event of another type gives a null pointer and a trace, so callers have to test the result
  // before using it.
  EXPECT_FALSE(cUIUtility::SynthesiseMouseEvent(reinterpret_cast<QTouchEvent*>(&notTouch)));
  EXPECT_TRUE(traces.Contains("Not a touch event"));
}

TEST(UIUtility, ObjectParentPathFromTheOutermostAncestor) {
  // Declared from parent to child, so the children are destroyed first and no parent tries to
  // delete an object on the stack.
  QObject outer, middle(&outer), leaf(&middle);
  outer.setObjectName(QStringLiteral("outer"));
  leaf.setObjectName(QStringLiteral("leaf"));
  {
    cTraceCapture traces;
    // The unnamed middle object still takes its place as an empty part between two dots, and is
    // traced once.
    EXPECT_EQ(cUIUtility::PrintObjectParentPath(&leaf), QStringLiteral("outer..leaf"));
    EXPECT_EQ(traces.Count("Invalid Object Path: Empty object name in path"), 1);
  }
  middle.setObjectName(QStringLiteral("inner"));
  cTraceCapture traces;
  EXPECT_EQ(cUIUtility::PrintObjectParentPath(&leaf), QStringLiteral("outer.inner.leaf"));
  EXPECT_FALSE(traces.Contains("Invalid Object Path"));
}

TEST(SquishableWidget, NamesDropOneLeadingLowerCaseMOrC) {
  struct sCase {
    const char* name;
    const char* objectName;
  };
  // One letter at most is removed, and only in lower case: "mmDouble" keeps its second m, and "m"
  // alone becomes empty.
  const sCase cases[] = {
      {"mFader", "Fader"}, {"cRotary", "Rotary"}, {"mmDouble", "mDouble"}, {"Meter", "Meter"},
      {"MFader", "MFader"}, {"CRotary", "CRotary"}, {"m", ""}, {"", ""},
  };
  for (const sCase& one : cases) {
    cSquishableWidget widget;
    widget.SetObjectName(QString::fromLatin1(one.name));
    EXPECT_EQ(widget.objectName(), QString::fromLatin1(one.objectName)) << one.name;
    // An unset property reads as false, so only dynamically named widgets carry the mark.
    EXPECT_FALSE(widget.property("DynamicWidget").toBool());
  }
  struct sDynamicCase {
    const char* base;
    UBYTE index;
    const char* objectName;
  };
  const sDynamicCase dynamicCases[] = {
      {"mChannel", 3, "Channel3"}, {"Mute", 255, "Mute255"}, {"Mix", 0, "Mix0"}, {"Cue", 12, "Cue12"}};
  for (const sDynamicCase& one : dynamicCases) {
    cSquishableWidget widget;
    // The prefix is dropped and the index appended in decimal: "mChannel" with 3 becomes
    // "Channel3". The base name property keeps the text as given, prefix included.
    widget.SetDynamicName(QString::fromLatin1(one.base), one.index);
    EXPECT_EQ(widget.objectName(), QString::fromLatin1(one.objectName)) << one.base;
    EXPECT_TRUE(widget.property("DynamicWidget").toBool());
    EXPECT_EQ(widget.property("DynamicBaseName").toString(), QString::fromLatin1(one.base));
  }
}
