// Rotaries and faders bound to unit parameters through the widget controller drivers and
// their wrapper, on the real router, tick path and system builder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "ExternalControllerManagerBase.h"
#include "FaderWidget.h"
#include "RotaryWidget.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UserControlDrivers.h"
#include "VXCCFormat.h"

namespace {

// Base of the parameter numbers used below: P carries the value, P + 1 the touched state, P + 2
// the range and P + 4 deltas.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
// Given to the widgets in the external control test, where the other tests pass 0.
const int CONNECTABLE = 1;

// The least that makes the abstract manager usable. The path it returns is the name of the net
// object that gets linked, so a test has to create a recording object called "Hardware
// Controller".
class cManager : public cExternalControllerManagerBase {
 public:
  const char* GetObjectPath() const override { return "Hardware Controller"; }
  void ControllerConnected() override {}
  void ControllerDisconnected() override {}
};

// Builds a payload with the high byte first: 1000 is 0x03E8 and becomes {0x03, 0xE8}.
tBytes Word(int value) { return tBytes{UBYTE(value >> 8), UBYTE(value)}; }
// Goes through the signed type so that a negative delta travels as two's complement: -1 becomes
// {0xFF, 0xFF}.
tBytes Delta(int delta) { return Word(UWORD(SWORD(delta))); }

// Each test gets its own router. Messages are observed through the router's probe, which takes the
// place of a unit listening to the widget.
class WidgetDriverTest : public ::testing::Test {
 protected:
  // Deletes what was handed to deleteLater while the router and the format still exist, since
  // fixture members are destroyed after this call.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // The probe hears one parameter of the wrapper's net object.
  cRecordingObject* Listen(cUserControlDriverWrapper& wrapper, VX_NET_DATA_SCALE parameter) {
    // The same number is used at both ends, so Heard can look messages up by the parameter they
    // were sent from.
    AddSubscriber(wrapper.GetNetObject(), parameter, mRouter.Probe(), parameter);
    return mRouter.Probe();
  }
  // Keeps the payloads in order of arrival, so a test can compare a whole sequence and notice
  // extra messages.
  std::vector<tBytes> Heard(VX_NET_DATA_SCALE parameter) {
    std::vector<tBytes> payloads;
    for (const sRecordedMessage& m : mRouter.Probe()->Received(parameter)) payloads.push_back(m.mPayload);
    return payloads;
  }
  cTestRouter mRouter{true};
  // Shows and reads plain words, so a typed "300" is the value 300 with no scaling in between.
  cVXCCFormat mFormat{cVXCCFormat::NO_UNITS, cVXCCFormat::NO_DECIMAL_PLACES, false};
};

// ---------------------------------------------------------------- values both ways

TEST_F(WidgetDriverTest, WidgetPositionAndUnitValueConvertBothWays) {
  struct sCase {
    UWORD mMin, mMax;
    bool mLevel;
    float mPosition;  // the widget's position, read on the next tick
    int mRead;
    int mUnit;  // a value from the unit, moving the widget
    float mUnitPosition;
    int mShown;  // as the net object hands it on (clamped, the level-type minimum as 0)
  };
  // A position maps to minimum + position * range, rounded to the nearest: 0.25 of 0x6800..0x9800
  // is 0x6800 + 0xC00 = 0x7400, and 0.9996 of 1000 is 999.6, so 1000. With a level range the
  // bottom reads as 0 rather than as the minimum of 10. Values from the unit are clamped before
  // they move the widget, so 0x6000 ends at 0x6800.
  const std::vector<sCase> cases = {
      {10, 100, true, 0.0f, 0, 0, 0.0f, 0},  // the minimum stands for off
      {10, 100, true, 1.0f, 100, 10, 0.0f, 0},
      {0, 1000, false, 0.5f, 500, 250, 0.25f, 250},
      {0, 1000, false, 0.9996f, 1000, 2000, 1.0f, 1000},  // above the maximum: the maximum
      {0x6800, 0x9800, false, 0.25f, 0x7400, 0x6000, 0.0f, 0x6800},
  };
  for (int type : {CC, CC_DELTA}) {
    for (const sCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << type << " range " << c.mMin << ".." << c.mMax << " at "
                                      << c.mPosition);
      // Drops what earlier cases recorded; the check for exactly one message depends on it.
      mRouter.RenewProbes();
      cRotaryWidget rotary(0);
      // Not deleted here: the wrapper is a child of the widget and goes when the rotary leaves
      // scope.
      auto* wrapper = new cUserControlDriverWrapper(&mFormat, &rotary, "Rotary Driver", c.mMin, c.mMax, c.mLevel,
                                                    nullptr, type, 0, 0, 0);
      Listen(*wrapper, P);
      // Picks a starting position that differs from the one under test, so the second move is a
      // real change and has something to send.
      rotary.SetPositionAndNotify(c.mPosition > 0.5f ? 0.1f : 0.7f);
      RouterTick();  // the first tick records without sending
      rotary.SetPositionAndNotify(c.mPosition);
      RouterTick();
      ASSERT_EQ(Heard(P).size(), 1u);
      EXPECT_EQ(Heard(P)[0], Word(c.mRead));
      mRouter.Send(wrapper->GetNetObject(), P, Word(c.mUnit));
      // The widget follows the unit at once, while the interpreter's value is queued and needs the
      // event loop to run first.
      EXPECT_FLOAT_EQ(rotary.GetPosition(), c.mUnitPosition);
      // The interpreter shows the value as it came to the driver.
      QCoreApplication::processEvents();
      EXPECT_EQ(wrapper->GetInterpreter()->GetValue(), c.mShown);
    }
  }
}

TEST_F(WidgetDriverTest, DragSendsTouchedAtStartAndEnd) {
  cRotaryWidget rotary(0);
  // Gives the widget a known size, so that the click at 40, 40 falls inside it.
  rotary.resize(80, 80);
  auto* wrapper = new cUserControlDriverWrapper(&mFormat, &rotary, "Rotary Driver", 0, 1000, false, nullptr, CC, 0,
                                                0, 0);
  Listen(*wrapper, P + 1);
  RouterTick();
  // Pressed and released at the same point: the touched messages must come from the grip itself
  // and not from a movement.
  QTest::mousePress(&rotary, Qt::LeftButton, {}, QPoint(40, 40));
  // The press is given its own ticks before the release, so that the start and the end are two
  // separate messages.
  RouterTick(2);
  QTest::mouseRelease(&rotary, Qt::LeftButton, {}, QPoint(40, 40));
  RouterTick(2);
  EXPECT_EQ(Heard(P + 1), (std::vector<tBytes>{{1}, {0}}));
}

TEST_F(WidgetDriverTest, TypedValuesArePostedWithinTheRange) {
  struct sCase {
    const char* mText;
    int mSent;
  };
  // "5000" parses as a word but lies above the maximum, so it is posted as 1000 and not refused.
  for (const sCase& c : std::vector<sCase>{{"5000", 1000}, {"300", 300}}) {
    SCOPED_TRACE(c.mText);
    mRouter.RenewProbes();
    cFaderWidget fader(0);
    auto* wrapper =
        new cUserControlDriverWrapper(&mFormat, &fader, "Fader Driver", 0, 1000, false, nullptr, CC, 0, 0, 0);
    Listen(*wrapper, P);
    RouterTick();
    wrapper->GetInterpreter()->TextInputReceived(c.mText);
    // The typed value travels as a message, so the queue has to be emptied before the result can
    // be seen.
    Drain();
    EXPECT_EQ(Heard(P), std::vector<tBytes>{Word(c.mSent)});
    // The widget that was typed into moves as well, 300 of 1000 giving position 0.3.
    EXPECT_FLOAT_EQ(fader.GetPosition(), c.mSent / 1000.0f);
  }
}

// ---------------------------------------------------------------- deltas

TEST_F(WidgetDriverTest, DeltasMoveByFineStepsCurveAndGrid) {
  struct sCase {
    const char* mName;
    UWORD mMin, mMax;
    UWORD mGridDivisor, mGridStep, mGridOrigin;
    int mStart;
    std::vector<int> mDeltas;
    // Has to be as long as mDeltas, since both are read with the same index.
    std::vector<int> mValues;  // after each delta
  };
  // The grid has points at origin + n * step, here 5, 15, 25 and so on, and the divisor is how
  // many deltas make one step: with divisor 2, -4 moves 25 down to 5. From 21 the value snaps to
  // 25 and then steps to 35. In fine mode the remainder is kept: with divisor 10, four deltas of 3
  // make 12, one unit with 2 left over, and -25 then leaves -23, two units down. On the curve,
  // large deltas gain weight: of 1000, a delta of 5 moves 5 and a delta of 10 moves 40.
  const std::vector<sCase> cases = {
      {"grid", 0, 100, 2, 10, 5, 25, {1, 1, -1, -1, -4}, {25, 35, 35, 25, 5}},
      {"grid snaps off-grid values", 0, 100, 1, 10, 5, 21, {1}, {35}},
      {"grid at the limits", 0, 100, 1, 10, 5, 95, {1, -30}, {100, 0}},
      {"fine, divisor 10", 0, 10, 0, 0, 0, 5, {3, 3, 3, 3, -25}, {5, 5, 5, 6, 4}},
      {"fine, divisor 1", 0, 100, 0, 0, 0, 50, {1, -2, 3}, {51, 49, 52}},
      {"curve, small deltas one unit each", 0, 1000, 0, 0, 0, 500, {1, 2, -2}, {501, 503, 501}},
      {"curve, fraction of the range", 0, 1000, 0, 0, 0, 500, {5, 10, -27}, {505, 545, 370}},
      {"curve, at least one unit", 0, 65535, 0, 0, 0, 1000, {3}, {1007}},
      {"curve at the maximum", 0, 1000, 0, 0, 0, 1000, {30}, {1000}},
  };
  // The two delta types differ in when they send, not in how far a delta moves, so they share one
  // table.
  for (int type : {CC_DELTA, DELAYED_CC_DELTA}) {
    for (const sCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.mName << ", type " << type);
      cFaderWidget fader(0);
      auto* wrapper = new cUserControlDriverWrapper(&mFormat, &fader, "Fader Driver", c.mMin, c.mMax, false, nullptr,
                                                    type, c.mGridDivisor, c.mGridStep, c.mGridOrigin);
      // Sets the start value from the unit's side, before the first delta arrives.
      mRouter.Send(wrapper->GetNetObject(), P, Word(c.mStart));
      for (size_t k = 0; k < c.mDeltas.size(); ++k) {
        mRouter.Send(wrapper->GetNetObject(), P + 4, Delta(c.mDeltas[k]));
        // Turns the position back into a value for the comparison. The driver carries its
        // remainder from one delta to the next, so the deltas of a case have to be sent in order
        // to the same driver.
        EXPECT_EQ(cUserControlSteps::PositionToInt(fader.GetPosition(), c.mMin, c.mMax, false), c.mValues[k])
            << "after delta " << k;
      }
    }
  }
}

// Grid mode needs three things at once: a delta type, a divisor and a step. A zero divisor or step
// given at construction leaves the driver in its ordinary stepping.
TEST_F(WidgetDriverTest, GridValuesCountOnlyForDeltaTypesWithDivisorAndStep) {
  struct sCase {
    int mType;
    UWORD mDivisor, mStep;
    bool mGrid;
  };
  const std::vector<sCase> cases = {{CC_DELTA, 2, 10, true},  {DELAYED_CC_DELTA, 2, 10, true},
                                    {CC_DELTA, 0, 10, false}, {CC_DELTA, 2, 0, false},
                                    {CC, 2, 10, false},       {NON_LINEAR, 2, 10, false}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.mType << " grid " << c.mDivisor << "/" << c.mStep);
    cRotaryWidget rotary(0);
    // On the stack and declared after the rotary, so it is destroyed first and removes itself from
    // its parent before the widget goes.
    cUserControlDriverWrapper wrapper(&mFormat, &rotary, "Rotary Driver", 0, 100, false, nullptr, c.mType,
                                      c.mDivisor, c.mStep, 5);
    EXPECT_EQ(rotary.ContinuousControllerType(), c.mType);
    cUserControlCCDeltaDriver* delta = wrapper.GetDeltaDriver();
    // The pointer is tested first because a wrapper of another type has no delta driver to ask.
    EXPECT_EQ(delta && delta->GridMode(), c.mGrid);
    // A later SetGrid with a zero divisor or step leaves grid mode as it was.
    wrapper.SetGrid(0, 10, 0);
    wrapper.SetGrid(10, 0, 0);
    EXPECT_EQ(delta && delta->GridMode(), c.mGrid);
  }
}

TEST_F(WidgetDriverTest, DelayedFormSendsOnlyAValueHeldStillFor50Ticks) {
  cRotaryWidget rotary(0);
  auto* wrapper = new cUserControlDriverWrapper(&mFormat, &rotary, "Delayed Driver", 0, 1000, false, nullptr,
                                                DELAYED_CC_DELTA, 0, 0, 0);
  Listen(*wrapper, P);
  RouterTick();
  // Starts a hold that is broken after 30 ticks. If the count carried on from there, 0.4 would be
  // sent too early, within the 50 ticks that follow.
  rotary.SetPositionAndNotify(0.2f);
  RouterTick(30);
  rotary.SetPositionAndNotify(0.4f);  // moved again: the hold starts anew
  RouterTick(50);
  EXPECT_TRUE(Heard(P).empty());
  // Nothing is sent through the 50th tick after the last move; the next one sends 0.4 * 1000 =
  // 400.
  RouterTick();
  EXPECT_EQ(Heard(P), std::vector<tBytes>{Word(400)});
  // A held value is sent once and not repeated while it stays still.
  RouterTick(60);
  EXPECT_EQ(Heard(P).size(), 1u);
}

// ---------------------------------------------------------------- non-linear

TEST_F(WidgetDriverTest, NonLinearWidgetSelectsTheTableIndexOnTheNextTick) {
  static const UWORD TABLE[] = {100, 200, 300, 400};
  cRotaryWidget rotary(0);
  // The 3 is the last index and not the number of entries, as the maximum of 400 below shows.
  auto* wrapper = new cUserControlDriverWrapper(&mFormat, &rotary, "Table Driver", cNonLinearLookup(TABLE, 3), nullptr);
  EXPECT_EQ(rotary.ContinuousControllerType(), NON_LINEAR);
  EXPECT_EQ(rotary.MaxInt(), 3);
  EXPECT_EQ(wrapper->GetMinimum(), 100);
  EXPECT_EQ(wrapper->GetMaximum(), 400);
  Listen(*wrapper, P);
  AddSubscriber(wrapper->GetNetObject(), P + 4, mRouter.Probe(), P + 4);
  RouterTick();
  // Half of index 3 is 1.5, which rounds to index 2 and so to the value 300.
  rotary.SetPositionAndNotify(0.5f);
  EXPECT_TRUE(Heard(P + 4).empty());
  RouterTick();
  // The index goes out on P + 4 and the value it selects on P, so a listener can follow either of
  // them.
  EXPECT_EQ(Heard(P + 4), std::vector<tBytes>{Word(2)});
  EXPECT_EQ(Heard(P), std::vector<tBytes>{Word(300)});
  EXPECT_FLOAT_EQ(rotary.GetPosition(), 2.0f / 3.0f) << "the widget shows the index it selected";

  // The unit's value moves the widget; typed text goes through the table.
  mRouter.Send(wrapper->GetNetObject(), P, Word(400));
  EXPECT_FLOAT_EQ(rotary.GetPosition(), 1.0f);
  // 100 is the first entry, index 0, which puts the widget at the bottom.
  wrapper->GetInterpreter()->TextInputReceived("100");
  EXPECT_FLOAT_EQ(rotary.GetPosition(), 0.0f);
}

// A table fixes its own range, so range links and posted values are refused with a trace. A
// wrapper without a driver has to take the same calls silently.
TEST_F(WidgetDriverTest, NonLinearAndDriverlessWrappersRefuseRangesAndPosts) {
  static const UWORD TABLE[] = {100, 200};
  cTraceCapture traces;
  cRotaryWidget rotary(0);
  cUserControlDriverWrapper table(&mFormat, &rotary, "Table Driver", cNonLinearLookup(TABLE, 1), nullptr);
  table.LinkRange("Unit", P + 2, 0);
  table.ReverseLinkRange("Unit", P + 2, 0);
  table.PostContinuousControllerValue(150);
  table.PostContinuousControllerRangeAndValue(0, 10, 5);
  // Counts two because the forward and the reverse link report under the same text.
  EXPECT_EQ(traces.Count("LinkRange called for NON_LINEAR"), 2);
  EXPECT_TRUE(traces.Contains("PostContinuousControllerValue called for NON_LINEAR"));
  EXPECT_TRUE(traces.Contains("PostContinuousControllerRangeAndValue called for NON_LINEAR"));
  // The refusal comes before anything is handed to the system builder, so no half-made link is
  // left in its queue.
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);

  cFaderWidget fader(0);
  // Type 4 gets no driver here, so the range 0 to 100 is not kept: both limits read 0 and there is
  // no net object.
  cUserControlDriverWrapper none(&mFormat, &fader, "No Driver", 0, 100, false, nullptr, 4, 1, 1, 0);
  EXPECT_EQ(none.GetMinimum(), 0);
  EXPECT_EQ(none.GetMaximum(), 0);
  EXPECT_EQ(none.GetNetObject(), nullptr);
  // From here each call has to cope with the missing driver; the test passes if none of them
  // crashes or registers an object.
  none.Link("Unit", P, 0, true);
  none.ReverseLink("Unit", P, 0, true);
  none.LinkRange("Unit", P + 2, 0);
  none.PostContinuousControllerValue(5);
  none.PostContinuousControllerRangeAndValue(0, 10, 5);
  none.SetGrid(1, 1, 0);
  EXPECT_FALSE(Exists("No Driver"));
}

// ---------------------------------------------------------------- links and lifetime

TEST_F(WidgetDriverTest, WrapperLinksTheNetObjectAndNamesTheWidget) {
  // The other end of the links, under the name that the Link calls use to find it.
  cRecordingObject unit("Unit Object", 5);
  cRotaryWidget rotary(0);
  cUserControlDriverWrapper wrapper(&mFormat, &rotary, "mRotary Driver", 0, 1000, false, nullptr, CC, 0, 0, 0);
  // The widget's name loses the leading "m", while the net object keeps the full name, which the
  // link checks below rely on.
  EXPECT_EQ(rotary.objectName(), "Rotary Driver");
  wrapper.Link("Unit Object", P, 0, true);
  wrapper.LinkRange("Unit Object", P + 2, 0);
  // Links are queued with the builder and take effect when it runs, so checking before this would
  // find nothing.
  RunBuilder();
  EXPECT_TRUE(Informs("Unit Object", P, "mRotary Driver", P));
  // Link with true as its last argument works both ways, so the unit hears the widget and the
  // widget hears the unit.
  EXPECT_TRUE(Informs("mRotary Driver", P, "Unit Object", P));
  EXPECT_TRUE(Informs("Unit Object", P + 2, "mRotary Driver", P + 2));
  // A range from the unit reaches the widget.
  mRouter.Send(wrapper.GetNetObject(), P + 2, tBytes{0, 10, 0, 20, 0});
  EXPECT_EQ(wrapper.GetMinimum(), 10);
  EXPECT_EQ(rotary.MinInt(), 10);
  EXPECT_EQ(rotary.MaxInt(), 20);
}

// Widget and wrapper may go in either order. The net object has to leave the router in both cases,
// or messages would still be routed to a deleted driver.
TEST_F(WidgetDriverTest, DeletingWidgetOrWrapperUnregistersTheNetObject) {
  for (bool widgetFirst : {true, false}) {
    SCOPED_TRACE(widgetFirst);
    auto rotary = std::make_unique<cRotaryWidget>(0);
    // A QPointer becomes null when its object is destroyed, which lets the test see that deleting
    // the widget took the wrapper along.
    QPointer<cUserControlDriverWrapper> wrapper = new cUserControlDriverWrapper(
        &mFormat, rotary.get(), "Rotary Driver", 0, 100, false, nullptr, CC_DELTA, 0, 0, 0);
    ASSERT_TRUE(Exists("Rotary Driver"));
    if (widgetFirst) {
      // The widget says it goes twice; the wrapper, its child, goes with it.
      emit rotary->AboutToBeDeleted();
      EXPECT_FALSE(Exists("Rotary Driver"));
      EXPECT_EQ(wrapper->GetMinimum(), 0);
      EXPECT_EQ(wrapper->GetMaximum(), 0);
      emit rotary->AboutToBeDeleted();
      wrapper->PostContinuousControllerValue(3);
      rotary.reset();
      EXPECT_TRUE(wrapper.isNull());
    } else {
      delete wrapper.data();
      EXPECT_FALSE(Exists("Rotary Driver"));
      // The widget outlives its driver here; moving it and ticking must not reach the object that
      // is gone.
      rotary->SetPositionAndNotify(0.5f);
      RouterTick();
    }
  }
}

// ---------------------------------------------------------------- external control

TEST_F(WidgetDriverTest, ExternalControllerTakesTheWidgetOnToggle) {
  struct sCase {
    int mType;
    // A range of 0 means that none is handed over: a controller on CC gets the value and its
    // range, one on a delta type just sends deltas to P + 4.
    VX_NET_DATA_SCALE mValue, mRange, mManagerParameter;
  };
  const std::vector<sCase> cases = {
      {CC, P, P + 2, P}, {CC_DELTA, P + 4, 0, P + 4}, {DELAYED_CC_DELTA, P + 4, 0, P + 4}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mType);
    // Carries the name that the manager returns as its path, so that the builder can find the
    // other end of the link.
    cRecordingObject hardware("Hardware Controller", 5);
    // Declared before the rotary, so it outlives the widget it keeps a record of.
    cManager manager;
    cRotaryWidget rotary(CONNECTABLE);
    auto* wrapper = new cUserControlDriverWrapper(&mFormat, &rotary, "Rotary Driver", 0, 1000, false, &manager,
                                                  c.mType, 0, 0, 0);
    // The manager's record is filled in directly, but the links to the hardware wait for the
    // builder, which is why it runs before Informs is asked.
    emit rotary.ToggleConnection();
    RunBuilder();
    EXPECT_EQ(manager.Widget(), &rotary);
    EXPECT_STREQ(manager.ObjectName(), "Rotary Driver");
    EXPECT_EQ(manager.ValueParameter(), c.mValue);
    EXPECT_EQ(manager.RangeParameter(), c.mRange);
    EXPECT_TRUE(rotary.IsConnectedToExternalControl());
    EXPECT_TRUE(Informs("Rotary Driver", c.mValue, "Hardware Controller", c.mManagerParameter));
    // Checks both directions of the rule: the range link exists for CC and is absent for the delta
    // types.
    EXPECT_EQ(Informs("Rotary Driver", P + 2, "Hardware Controller", P + 2), c.mRange != 0);
    // A request while connected changes nothing; a toggle disconnects.
    emit rotary.ConnectionRequested();
    EXPECT_EQ(manager.Widget(), &rotary);
    emit rotary.ToggleConnection();
    RunBuilder();
    EXPECT_EQ(manager.Widget(), nullptr);
    EXPECT_FALSE(rotary.IsConnectedToExternalControl());
    EXPECT_FALSE(Informs("Rotary Driver", c.mValue, "Hardware Controller", c.mManagerParameter));
    // Disconnecting when nothing is connected changes nothing; the request that follows connects
    // again, which sets up the deletion below.
    emit rotary.DisconnectionRequested();
    emit rotary.ConnectionRequested();
    EXPECT_EQ(manager.Widget(), &rotary);

    // The connected driver goes: the record is cleared, the widget hears no more.
    delete wrapper;
    EXPECT_EQ(manager.Widget(), nullptr);
    EXPECT_EQ(manager.ObjectName(), nullptr);
    EXPECT_EQ(manager.ValueParameter(), 0);
    // A second widget uses the same manager. If the rotary were still subscribed, its connected
    // flag would change along with the other widget's.
    cRotaryWidget other(CONNECTABLE);
    manager.ConnectWidget(&other, "Other", P, 0, cExternalControllerManagerBase::CONTROL_VALUE);
    EXPECT_TRUE(rotary.IsConnectedToExternalControl()) << "left as it was shown";
    manager.DisconnectWidget(&other);
    EXPECT_TRUE(rotary.IsConnectedToExternalControl()) << "not told of the other widget";
    // Lets the builder finish what this case still has queued before the next case creates objects
    // with the same names.
    RunBuilder();
  }
}

TEST_F(WidgetDriverTest, ValueChangedReachesTheWrapperSignal) {
  cRotaryWidget rotary(0);
  cUserControlDriverWrapper wrapper(&mFormat, &rotary, "Rotary Driver", 0, 1000, false, nullptr, CC, 0, 0, 0);
  int told = 0;
  // Uses the wrapper's own signal, so code that holds just the wrapper can learn of a change
  // without knowing the driver.
  QObject::connect(&wrapper, &cUserControlDriverWrapper::ValueChangedSignal, [&] { ++told; });
  // The first tick sets the baseline; the move after it is then the one change that is reported.
  RouterTick();
  rotary.SetPositionAndNotify(0.25f);
  RouterTick();
  // The report goes through the interpreter's queue, so the count stays at 0 until the event loop
  // has run.
  QCoreApplication::processEvents();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(wrapper.GetInterpreter()->GetValue(), 250);
}

}  // namespace
