// The Qt drivers of unit parameters on the real router, tick path and system builder:
// switches, continuous controllers (plain, non-linear, delayed), meters with history,
// the external controller manager, and their QML registration.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "ExternalControllerManagerBase.h"
#include "GraphPaths.h"
#include "NonLinearContCntr.h"
#include "QtContinuousControllerDriver.h"
#include "QtMeterDrivers.h"
#include "QtSwitchDrivers.h"
#include "RegisterTypes.h"
#include "Support/ExternalControllerManager.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// Drives the switch, controller and meter drivers through net objects on a test router. A value
// set on a driver goes out when RouterTick polls its object and is recorded by a subscribed probe;
// a value sent to the object comes back through the driver's Write methods and shows up in its
// signals. Links requested with Link or ConnectWidget wait in the system builder until RunBuilder
// applies them, and Informs then tells whether one exists. Parameters are given as offsets from P.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
// For drivers that need no named net object, in tests that call the driver's methods directly and
// send no messages.
const char* const NO_NAME = nullptr;

// Names of the signals a spy list saw, in order.
class cSignalLog : public QObject {
 public:
  template <class Sender, class Signal>
  void Watch(Sender* sender, Signal signal, const char* name) {
    // The log itself is the context object, so a connection ends when either the sender or the log
    // is destroyed and the lambda cannot run on a dead log.
    QObject::connect(sender, signal, this, [this, name] { mNames.push_back(name); });
  }
  // One list for all watched signals, so their order across signals can be compared. Tests clear
  // it between rows.
  std::vector<std::string> mNames;
};

class DriverTest : public ::testing::Test {
 protected:
  // No event loop runs between tests, so objects given to deleteLater would linger. This deletes
  // them while the router, a member of the fixture, still exists.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // A listener of a net object's parameter, as a link makes it.
  cRecordingObject* Listen(const QString& objectName, VX_NET_DATA_SCALE parameter) {
    // The probe is informed under the same parameter number, so tests look up what it received by
    // the parameter of the driver.
    AddSubscriber(Object(objectName.toStdString()), parameter, mRouter.Probe(), parameter);
    return mRouter.Probe();
  }
  cTestRouter mRouter{true};
};

// ---------------------------------------------------------------- switches

TEST_F(DriverTest, BooleanSwitchSendsOnTheNextTickOnlyWhenItsObjectScans) {
  for (bool scan : {true, false}) {
    SCOPED_TRACE(scan);
    // The second pass must not see messages recorded in the first.
    mRouter.RenewProbes();
    cQtBooleanSwitchDriver driver(scan ? "SV Scan" : "SV NoScan", 50, scan);
    cRecordingObject* probe = Listen(driver.netObjectName(), P);
    // A poll before any change; the empty check below also shows that the starting value is not
    // sent.
    RouterTick();
    driver.setValue(true);
    EXPECT_TRUE(probe->Received(P).empty()) << "only stored until the poll";
    // Two ticks but one message expected: an unchanged value is not sent again.
    RouterTick(2);
    const auto sent = probe->Received(P);
    if (scan) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].mPayload, tBytes{1});
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST_F(DriverTest, SwitchReadFiresEveryPeriodThPoll) {
  struct sCase {
    UBYTE mPeriod;
    int mPolls;
    std::vector<int> mFiredAt;
  };
  // With a period of 50, a hundred polls signal at the 50th and the 100th; a period of 1 signals
  // at each poll.
  for (const sCase& c : std::vector<sCase>{{50, 100, {50, 100}}, {1, 3, {1, 2, 3}}}) {
    cQtIntegerSwitchDriver driver(NO_NAME, c.mPeriod);
    driver.setValue(7);
    std::vector<int> firedAt;
    // Declared outside the loop because the lambda reads it by reference to note at which poll it
    // was called.
    int poll = 0;
    QObject::connect(&driver, &cQtIntegerSwitchDriver::SwitchRead, [&](int value) {
      EXPECT_EQ(value, 7);
      firedAt.push_back(poll);
    });
    // Each poll returns the value, whether or not it also signals.
    for (poll = 1; poll <= c.mPolls; ++poll) EXPECT_EQ(driver.ReadSwitch(), 7);
    EXPECT_EQ(firedAt, c.mFiredAt) << int(c.mPeriod);
  }
}

TEST_F(DriverTest, SwitchViewsOfOneValue) {
  cQtIntegerSwitchDriver integer;
  QSignalSpy changed(&integer, &cQtIntegerSwitchDriver::ValueChanged);
  integer.setValue(300);
  // The switch stores one byte, so 300 becomes 300 - 256 = 44.
  EXPECT_EQ(integer.ReadSwitch(), 44);
  integer.setValue(300);  // the int still differs from the stored byte
  ASSERT_EQ(changed.count(), 2);
  // The signal carries the int as it was given, not the stored byte.
  EXPECT_EQ(changed[1][0].toInt(), 300);
  // 44 equals the stored byte, so this is no change and nothing is signalled.
  integer.setValue(44);
  EXPECT_EQ(changed.count(), 2);

  // Values set here only mark the property; values from the unit are told both ways.
  cQtSignalSlotSwitchDriver both;
  QSignalSpy property(&both, &cQtSignalSlotSwitchDriver::ValuePropertyChanged);
  QSignalSpy integerProperty(&both, &cQtSignalSlotSwitchDriver::IntegerValuePropertyChanged);
  QSignalSpy fromUnit(&both, QOverload<int>::of(&cQtSignalSlotSwitchDriver::ValueChanged));
  both.SetValue(2);
  both.setValue(true);
  EXPECT_EQ(property.count(), 2);
  EXPECT_EQ(integerProperty.count(), 2);
  // The int signal is reserved for values coming from the unit; the two local changes above must
  // not raise it.
  EXPECT_EQ(fromUnit.count(), 0);
  both.WriteSwitch(3);
  both.WriteSwitch(3);
  // The second identical write from the unit is no news, so both counts rise by one for the two
  // calls.
  EXPECT_EQ(fromUnit.count(), 1);
  EXPECT_EQ(integerProperty.count(), 3);

  // Any value but 0 and 1 reads as true, with a trace.
  cTraceCapture capture;
  cQtBooleanSwitchDriver boolean;
  boolean.WriteSwitch(5);
  EXPECT_TRUE(boolean.value());
  EXPECT_TRUE(capture.Contains("Bad conversion to boolean for UBYTE with value 0x5"));
}

TEST_F(DriverTest, ListBoxMapsIndexesToUnitValuesAndStepsByDeltas) {
  // The bytes are the unit's values for indexes 0, 1 and 2. The list starts on the first entry,
  // hence the value 5.
  cQtSignalSlotListBoxDriver list(nullptr, "SV List", QByteArray("\x05\x07\x09", 3));
  EXPECT_EQ(list.Value(), 5);
  cSignalLog log;
  log.Watch(&list, &cQtSignalSlotListBoxDriver::CurrentIndexChanged, "index");
  log.Watch(&list, &cQtSignalSlotListBoxDriver::ValueChanged, "value");
  list.SetCurrentIndex(1);
  EXPECT_EQ(list.ReadSwitch(), 7);
  // A choice made here signals the index alone, while the writes from the unit below signal the
  // value first and then the index.
  EXPECT_EQ(log.mNames, std::vector<std::string>{"index"});

  struct sUnitValue {
    UBYTE mValue;
    int mIndex;
    UWORD mPosition;
  };
  // The position is the index times 256, so index 2 gives 512. The value 8 is not in the table: it
  // gives index -1, whose position wraps to 0xFF00 in the unsigned word.
  for (const sUnitValue& c : std::vector<sUnitValue>{{9, 2, 512}, {8, -1, 0xFF00}, {5, 0, 0}}) {
    log.mNames.clear();
    list.WriteSwitch(c.mValue);
    EXPECT_EQ(list.currentIndex(), c.mIndex) << int(c.mValue);
    EXPECT_EQ(list.Position(), c.mPosition) << int(c.mValue);
    EXPECT_EQ(log.mNames, (std::vector<std::string>{"value", "index"}));
  }

  // Deltas from the unit, through the net object; three entries step by 6/256, and a
  // new choice puts the position on it.
  struct sDelta {
    SWORD mDelta;
    UWORD mPosition;
    int mIndex;
  };
  list.WriteSwitch(9);
  // From 512, +1 stays at the upper end. -1 moves 6 down to 506, still index 2. -100 would move
  // 600 and stops at 0. 43 moves 258, which changes the index to 1 and snaps the position to 256.
  for (const sDelta& c : std::vector<sDelta>{{1, 512, 2}, {-1, 506, 2}, {-100, 0, 0}, {43, 256, 1}}) {
    // The delta travels as a signed word, high byte first: -100 is 0xFF9C. The cast to UWORD
    // avoids shifting a negative number.
    mRouter.Send(Object("SV List"), P + 1, {UBYTE(UWORD(c.mDelta) >> 8), UBYTE(c.mDelta)});
    EXPECT_EQ(list.Position(), c.mPosition) << c.mDelta;
    EXPECT_EQ(list.currentIndex(), c.mIndex) << c.mDelta;
  }
  // A value not in the table is refused.
  list.SetValue(8);
  // Index 1 from the last delta is still chosen, so the value stays 7.
  EXPECT_EQ(list.Value(), 7);
  list.SetValue(9);
  EXPECT_EQ(list.currentIndex(), 2);
}

// A second name replaces the object: nothing polls the old one, the new one links.
TEST_F(DriverTest, SecondNameReplacesTheNetObject) {
  cTraceCapture capture;
  cQtBooleanSwitchDriver boolean("SV Old Switch");
  cQtSignalSlotContinuousControllerDriver controller("SV Old Controller", 0, 1000);
  cQtSignalSlotMeterDriver meter("SV Old Meter");
  // Taken with the three old objects in place. An equal count later means that each was replaced
  // and none left behind.
  const int before = CountObjects();
  QSignalSpy named(&boolean, &cQtBooleanSwitchDriver::netObjectNameChanged);
  boolean.setNetObjectName(QStringLiteral("SV New Switch"));
  controller.setNetObjectName(QStringLiteral("SV New Controller"));
  meter.setNetObjectName(QStringLiteral("SV New Meter"));
  boolean.setNetObjectName(QString());  // ignored
  // Three traces for four calls and one name signal for the switch: the empty name neither
  // replaces nor announces anything.
  EXPECT_EQ(capture.Count("Driver already has a net object"), 3);
  EXPECT_EQ(named.count(), 1);
  EXPECT_EQ(CountObjects(), before);
  for (const char* gone : {"SV Old Switch", "SV Old Controller", "SV Old Meter"}) EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_EQ(boolean.netObjectName(), QStringLiteral("SV New Switch"));

  // Linked to a unit object through the system builder, both ways.
  cRecordingObject unit("Unit Object", 4);
  boolean.Link("Unit Object", P + 1, false, false, true);
  controller.Link("Unit Object", P, false, true);
  // The links above are only queued; the checks below would fail without this.
  RunBuilder();
  // The switch and the unit object inform each other, so the link has to be found in both
  // directions, between different parameter numbers.
  EXPECT_TRUE(Informs("SV New Switch", P, "Unit Object", P + 1));
  EXPECT_TRUE(Informs("Unit Object", P + 1, "SV New Switch", P));
  EXPECT_TRUE(Informs("SV New Controller", P, "Unit Object", P));
  // A poll with the links in place but before the changes, so the counts below belong to the two
  // new values.
  RouterTick();
  boolean.setValue(true);
  controller.SetNetworkValue(500);
  RouterTick();
  EXPECT_EQ(unit.Received(P + 1).size(), 1u);
  ASSERT_EQ(unit.Received(P).size(), 1u);
  // 500 is 0x01F4 and goes out high byte first.
  EXPECT_EQ(unit.Received(P)[0].mPayload, (tBytes{0x01, 0xF4}));

  // Removes the object and its name; the driver itself lives on and takes further calls.
  boolean.DeleteNetObject();
  EXPECT_EQ(boolean.netObjectName(), QString());
  EXPECT_FALSE(Exists("SV New Switch"));
  boolean.Link("Unit Object", P + 1, false, false, true);  // nothing without an object
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
}

// ---------------------------------------------------------------- continuous controllers

TEST_F(DriverTest, ContinuousValuesFloatsAndLevelType) {
  cQtSignalSlotContinuousControllerDriver level(NO_NAME, 0, 1000);
  QSignalSpy told(&level, &cQtSignalSlotContinuousControllerDriver::ValuePropertyChanged);
  level.SetValue(0.3333f);
  // 0.3333 of the range of 1000 is 333.3, stored as 333. Setting the same float again gives the
  // same number and no signal.
  EXPECT_EQ(level.networkValue(), 333);
  level.SetValue(0.3333f);
  EXPECT_EQ(told.count(), 1);
  level.SetValue(7.0f);
  // Values set on this side are limited to the range, as floats and as network values alike.
  EXPECT_EQ(level.networkValue(), 1000);
  level.SetNetworkValue(-5);
  EXPECT_EQ(level.networkValue(), 0);
  // From the unit: stored as sent and always told.
  level.WriteControllerValue(1200);
  level.WriteControllerValue(1200);
  EXPECT_EQ(level.networkValue(), 1200);
  // The stored 1200 lies above the maximum of 1000, but the float view ends at 1.
  EXPECT_FLOAT_EQ(level.value(), 1.0f);
  // One for the first 0.3333, one each for 7.0 and -5, and two for the writes from the unit, which
  // signal even when equal.
  EXPECT_EQ(told.count(), 5);

  // With the last argument true the lowest position means off: it is stored as 0, although the
  // range starts at 100.
  cQtSignalSlotContinuousControllerDriver off(NO_NAME, 100, 1100, true);
  EXPECT_EQ(off.ReadControllerValue(), 0) << "the minimum reads as 0";
  off.SetValue(0.5f);
  // 100 + 0.5 * 1000 = 600; a float below zero ends at off, not at the minimum of 100.
  EXPECT_EQ(off.networkValue(), 600);
  off.SetValue(-0.5f);
  EXPECT_EQ(off.networkValue(), 0);
  off.SetNetworkValue(600);
  off.SetNetworkValue(0);
  EXPECT_EQ(off.networkValue(), 0);
  EXPECT_FLOAT_EQ(off.valueFromNetworkValue(0), 0.0f);
  // (350 - 100) / 1000 = 0.25. Off lies below the range and still reads as 0.
  EXPECT_FLOAT_EQ(off.valueFromNetworkValue(350), 0.25f);

  // Minimum and maximum are equal, so a position cannot be worked out by dividing by the range; it
  // has to read as 0, and deltas have nothing to move.
  cQtSignalSlotContinuousControllerDriver flat(NO_NAME, 100, 100);
  EXPECT_FLOAT_EQ(flat.valueFromNetworkValue(100), 0.0f);
  flat.WriteControllerDelta(5);
  EXPECT_EQ(flat.networkValue(), 100);

  QSignalSpy range(&flat, &cQtSignalSlotContinuousControllerDriver::rangeChanged);
  // A maximum below the minimum counts as a range of 0 and not as -5. The single call raises
  // rangeChanged twice.
  flat.setRange(10, 5, false);
  EXPECT_EQ(flat.range(), 0);
  EXPECT_EQ(range.count(), 2);
}

TEST_F(DriverTest, ContinuousDeltasMoveByTheRangesRule) {
  struct sCase {
    UWORD mMinimum, mMaximum, mStart;
    std::vector<SWORD> mDeltas;
    std::vector<int> mValues;  // after each delta
  };
  // Small ranges collect deltas until the divisor is reached: in 0..20 six steps of 1 move the
  // value by one, and -13 together with the kept -1 makes -14, two steps down with -2 left. Large
  // ranges move faster for larger deltas: in 0..1000 a delta of 3 moves 3, but 8 moves 20. Results
  // stop at the ends of the range.
  const std::vector<sCase> cases = {
      {0, 99, 50, {1, -1, -1}, {51, 50, 49}},                              // fine, divisor 1
      {0, 20, 10, {1, 1, 1, 1, 1, 1, -1}, {10, 10, 10, 10, 10, 11, 11}},   // fine, divisor 6
      {0, 20, 10, {-6, -13}, {9, 7}},                                      // remainder -1 kept
      {0, 65535, 1000, {3, -3, 1, -1}, {1007, 1000, 1001, 1000}},          // 0.0001 of the range
      {0, 1000, 500, {3, -3, 2, 8}, {503, 500, 502, 522}},
      {0, 1000, 1000, {1, 30}, {1000, 1000}},                              // at the maximum
      {10, 1000, 12, {-8}, {10}},
  };
  for (const sCase& c : cases) {
    // A new driver for each row, so that no remainder of an earlier row is carried over.
    cQtSignalSlotContinuousControllerDriver driver(NO_NAME, c.mMinimum, c.mMaximum);
    driver.WriteControllerValue(c.mStart);
    std::vector<int> values;
    for (SWORD d : c.mDeltas) {
      driver.WriteControllerDelta(d);
      values.push_back(driver.networkValue());
    }
    EXPECT_EQ(values, c.mValues) << c.mMinimum << ".." << c.mMaximum << " from " << c.mStart;
  }
}

TEST_F(DriverTest, NonLinearDriverFollowsItsTable) {
  static const UWORD TABLE[] = {0, 10, 20, 30};
  cTraceCapture capture;
  // The 3 is the last index of the table, not its length of 4.
  cNonLinearContCntrDriver driver("SV Table", cNonLinearLookup(TABLE, 3));
  struct sCase {
    UWORD mValue;
    UWORD mStoredValue;
    UWORD mIndex;
  };
  // 15 lies between two entries: the value is kept as given and the index is that of the next
  // entry up. 40 is beyond the table and is cut to its last entry, 30.
  for (const sCase& c : std::vector<sCase>{{15, 15, 2}, {40, 30, 3}, {10, 10, 1}, {0, 0, 0}}) {
    driver.SetValue(c.mValue);
    EXPECT_EQ(driver.GetValue(), c.mStoredValue) << c.mValue;
    EXPECT_EQ(driver.GetIndex(), c.mIndex) << c.mValue;
  }
  // Half of the last index 3 is 1.5, which gives index 2 and so the value 20.
  EXPECT_EQ(driver.SetIndexFromPosition(0.5f), 2);
  EXPECT_EQ(driver.GetValue(), 20);

  // Over the network: the index sets the value, touched is refused and not passed on,
  // changes made here go out on the next tick.
  cNetObject* object = Object("SV Table");
  // Fresh probes, so that the counts below start from zero for this part.
  mRouter.RenewProbes();
  cRecordingObject* probe = mRouter.Other();
  for (VX_NET_DATA_SCALE m : {P, P + 1, P + 4}) AddSubscriber(object, m, probe, m);
  RouterTick();
  // Index 1 in two bytes, high byte first; the driver looks up 10 for it.
  mRouter.Send(object, P + 4, {0, 1});
  EXPECT_EQ(driver.GetValue(), 10);
  mRouter.Send(object, P + 1, {1});
  EXPECT_TRUE(capture.Contains("M_CONTINUOUS_CONTROLLER_TOUCHED - is read only"));
  EXPECT_TRUE(probe->Received(P + 1).empty());
  mRouter.Send(object, P, {0});  // short: dropped with a trace
  EXPECT_EQ(driver.GetValue(), 10);
  // The index from the network was passed on; its value goes out on the next tick.
  ASSERT_EQ(probe->Received(P + 4).size(), 1u);
  RouterTick();
  ASSERT_EQ(probe->Received(P).size(), 1u);
  EXPECT_EQ(probe->Received(P)[0].mPayload, (tBytes{0, 10}));
  // Still one: the index was passed on when it arrived, and the tick adds the value without
  // repeating the index.
  EXPECT_EQ(probe->Received(P + 4).size(), 1u);
  // A change made here sends both on the next tick: the value 30 under P and the index 3 under P +
  // 4.
  driver.SetIndex(3);
  RouterTick();
  ASSERT_EQ(probe->Received(P).size(), 2u);
  EXPECT_EQ(probe->Received(P)[1].mPayload, (tBytes{0, 30}));
  EXPECT_EQ(probe->Received(P + 4).back().mPayload, (tBytes{0, 3}));

  // A new subscriber is synced with the ranges.
  cRecordingObject late("Late");
  // The last argument asks for the current state at once, so the messages arrive without a tick.
  AddSubscriber(object, P + 2, &late, P + 2, true);
  AddSubscriber(object, P + 5, &late, P + 5, true);
  ASSERT_EQ(late.Received().size(), 2u);
  // The ranges are sent as two words, lowest then highest: 0 to 30 for the value and 0 to 3 for
  // the index, followed by a zero byte.
  EXPECT_EQ(late.Received()[0].mPayload, (tBytes{0, 0, 0, 30, 0}));
  EXPECT_EQ(late.Received()[1].mPayload, (tBytes{0, 0, 0, 3, 0}));
}

// A widget driver standing for the one a delayed controller serves.
class cStillFader : public cContinuousControllerWithDeltaDriver {
 public:
  explicit cStillFader(const char* name) : cContinuousControllerWithDeltaDriver(nullptr, 0, 1000, false, false) {
    // Swaps the object of the base class for a delayed one that polls this driver through the Read
    // methods below.
    ReplaceControllerObject(new cDelayedContinuousControllerWithDelta(name, this));
  }
  // Removes the object while the overrides still exist. Left to the base destructor, a poll could
  // arrive when this part of the fader is already gone.
  ~cStillFader() override { DestroyAudioObject(); }
  UBYTE ReadControllerTouched() override { return mTouched; }
  UWORD ReadControllerValue() override { return mValue; }
  SWORD ReadControllerDelta() override { return 0; }
  void WriteControllerValue(UWORD value) override { mValue = value; }
  void WriteControllerDelta(SWORD) override {}
  // Tests write these fields directly and no signal is raised, so the object learns of a change
  // only by polling.
  UWORD mValue = 0;
  UBYTE mTouched = 0;
};

TEST_F(DriverTest, DelayedControllerSendsOnceAfterFiftyStillTicks) {
  cStillFader fader("SV Delayed");
  cRecordingObject* probe = Listen(QStringLiteral("SV Delayed"), P);
  AddSubscriber(Object("SV Delayed"), P + 1, probe, P + 1);
  RouterTick();
  // The value changes on almost each tick, which restarts the wait every time. The last one is 99
  // * 5 = 495.
  for (int k = 0; k < 100; ++k) {
    fader.mValue = UWORD(k * 5);
    RouterTick();
  }
  EXPECT_TRUE(probe->Received(P).empty()) << "moving all the time";
  // 49 still ticks are one too few; the single tick after them completes the fifty and sends.
  RouterTick(49);
  EXPECT_TRUE(probe->Received(P).empty());
  RouterTick();
  ASSERT_EQ(probe->Received(P).size(), 1u);
  // 0x01EF is 495: the final value goes out and the ones in between are never sent.
  EXPECT_EQ(probe->Received(P)[0].mPayload, (tBytes{0x01, 0xEF}));
  RouterTick(100);
  EXPECT_EQ(probe->Received(P).size(), 1u);
  fader.mTouched = 1;
  // The touched state does not take part in the wait, so a single tick is enough.
  RouterTick();
  EXPECT_EQ(probe->Received(P + 1).size(), 1u) << "touched goes at once";
}

// ---------------------------------------------------------------- meters

TEST_F(DriverTest, MeterValuesPeaksAndTheirSignals) {
  cQtSignalSlotMeterDriver meter("SV Meter", -6000, 0);
  cSignalLog log;
  log.Watch(&meter, &cQtSignalSlotMeterDriver::GainValueChanged, "gain");
  log.Watch(&meter, &cQtSignalSlotMeterDriver::FloatValueChanged, "float");
  log.Watch(&meter, &cQtSignalSlotMeterDriver::ValueChanged, "value");
  log.Watch(&meter, &cQtSignalSlotMeterDriver::PeakChanged, "peak");
  log.Watch(&meter, &cQtSignalSlotMeterDriver::MeterValuesChanged1, "values1");
  log.Watch(&meter, &cQtSignalSlotMeterDriver::MeterValuesChanged, "values");
  struct sCase {
    GAIN mValue, mPeak, mShownPeak;
    std::vector<std::string> mSignals;
  };
  // A peak below the value is raised to it, so -1000 with -2000 shows -1000. Repeating the same
  // pair signals nothing. A new peak alone leaves out the three value signals. In the last row the
  // value -300 lies above the sent peak of -500 and becomes the peak as well.
  const std::vector<sCase> cases = {
      {-1000, -2000, -1000, {"gain", "float", "value", "peak", "values1", "values"}},
      {-1000, -2000, -1000, {}},
      {-1000, -500, -500, {"peak", "values1", "values"}},
      {-300, -500, -300, {"gain", "float", "value", "peak", "values1", "values"}},
  };
  for (const sCase& c : cases) {
    log.mNames.clear();
    meter.WriteMeterValues(c.mValue, c.mPeak);
    EXPECT_EQ(meter.gainPeak(), c.mShownPeak) << c.mValue << "/" << c.mPeak;
    EXPECT_EQ(log.mNames, c.mSignals) << c.mValue << "/" << c.mPeak;
  }
  struct sView {
    GAIN mGain;
    float mView;
  };
  // Gains map linearly from bottom to top: -3000 is half of -6000..0. Anything outside ends at 0
  // or 1.
  for (const sView& c : std::vector<sView>{{-9000, 0.0f}, {-3000, 0.5f}, {200, 1.0f}})
    EXPECT_FLOAT_EQ(meter.getFloatForUWORD(UWORD(c.mGain)), c.mView) << c.mGain;
  // Bottom and top now coincide, so there is no span to divide by and the view must be 0.
  meter.setTopOfMeter(-6000);
  EXPECT_FLOAT_EQ(meter.peak(), 0.0f) << "bottom equal to top";

  // Defaults, and the object's ballistics on the way in.
  cQtSignalSlotMeterDriver plain("SV Plain");
  EXPECT_EQ(plain.gainValue(), GAIN_OFF);
  EXPECT_EQ(plain.bottomOfMeter(), GAIN(-15360));
  EXPECT_EQ(plain.decayStep(), GAIN(-768));
  mRouter.Send(Object("SV Plain"), P, {0xF0, 0x00, 0});
  // 0xF000 is -4096 and 0xE000 is -8192. Falling values move at most one decay step per message,
  // so the meter shows -4096 - 768 = -4864.
  mRouter.Send(Object("SV Plain"), P, {0xE0, 0x00, 0});
  EXPECT_EQ(plain.gainValue(), GAIN(-4096 - 768));
  // Forgets the level reached, so the next message is shown as it is and does not decay towards
  // it.
  plain.resetMeterBallistics();
  mRouter.Send(Object("SV Plain"), P, {0xE0, 0x00, 0});
  EXPECT_EQ(plain.gainValue(), GAIN(-8192));
  // A step of -32767 is larger than the fall from -8192 to -16384, so the decay no longer holds
  // the value back.
  plain.setDecayStep(-0x7FFF);
  mRouter.Send(Object("SV Plain"), P, {0xC0, 0x00, 0});
  EXPECT_EQ(plain.gainValue(), GAIN(-16384));
}

TEST_F(DriverTest, MeterLinksToValueOrToLevelAndPeak) {
  cRecordingObject unit("Unit Meters", 4);
  cQtSignalSlotMeterDriver ballistic("SV Ballistic");
  // This meter works without ballistics, and that decides which of its parameters Link uses.
  cQtSignalSlotMeterDriver direct("SV Direct", -6000, 0, 0x7FFF, -768, true, 1);
  EXPECT_TRUE(direct.noBallistics());
  EXPECT_EQ(direct.gainValue(), 0);
  ballistic.Link("Unit Meters", P + 2, 0);
  direct.Link("Unit Meters", P + 3, 0);
  RunBuilder();
  EXPECT_TRUE(Informs("Unit Meters", P + 2, "SV Ballistic", P));
  // Linked to P + 1, which carries level and peak together, while the ballistic meter is linked to
  // P with its single value.
  EXPECT_TRUE(Informs("Unit Meters", P + 3, "SV Direct", P + 1));
  EXPECT_FALSE(Informs("SV Direct", P + 1, "Unit Meters", P + 3)) << "one way";
  // Two signed words, high byte first: level 0xF000 is -4096 and peak 0xF800 is -2048. Both are
  // shown without decay.
  mRouter.Send(Object("SV Direct"), P + 1, {0xF0, 0x00, 0xF8, 0x00});
  EXPECT_EQ(direct.gainValue(), GAIN(-4096));
  EXPECT_EQ(direct.gainPeak(), GAIN(-2048));
  // The same call with a last argument of 1 takes the link away again, also by way of the builder.
  ballistic.Link("Unit Meters", P + 2, 1);
  RunBuilder();
  EXPECT_FALSE(Informs("Unit Meters", P + 2, "SV Ballistic", P));
}

TEST_F(DriverTest, HistoryKeepsFourHundredNinetyNineValuesAndDrawsThem) {
  cHistoryMeterDriver history("SV History");
  QSignalSpy drawn(history.path(), &QPainterPathWrapper::painterPathChanged);
  history.setWidth(500);
  EXPECT_EQ(history.path()->painterPath().elementCount(), 1) << "empty history: the start point only";
  // Alternates 0 and -3200, starting with 0. 600 writes are 101 more than the history keeps.
  for (int k = 0; k < 600; ++k) history.WriteMeterValues(GAIN(-(k % 2) * 3200), 0);
  EXPECT_EQ(history.HistorySize(), 0u) << "handled on the GUI thread's turn";
  // The writes are only posted; this lets the GUI thread take them in.
  QCoreApplication::processEvents();
  EXPECT_EQ(history.HistorySize(), 499u);
  EXPECT_EQ(history.path()->painterPath().elementCount(), 1) << "no height: nothing drawn";
  history.setHeight(64);
  const QPainterPath path = history.path()->painterPath();
  // The start point, one point for each of the 499 values, and two more that bring the outline
  // back to the top right and close it.
  ASSERT_EQ(path.elementCount(), 1 + 499 + 1 + 1);
  EXPECT_DOUBLE_EQ(path.elementAt(1).x, 1.0);
  EXPECT_DOUBLE_EQ(path.elementAt(499).x, 499.0);
  EXPECT_DOUBLE_EQ(path.elementAt(499).y, 32.0) << "-12.5 dB halfway down";
  EXPECT_DOUBLE_EQ(path.elementAt(500).x, 500.0);
  EXPECT_DOUBLE_EQ(path.elementAt(500).y, 0.0);
  // A lower bound, since the number of redraws for the posted writes is not fixed here.
  EXPECT_GE(drawn.count(), 3);
}

// ---------------------------------------------------------------- external controller

// A widget with the two slots the manager calls.
class cWidget : public QObject {
  Q_OBJECT
 public:
  std::vector<std::string> mTold;
 public slots:
  // Slots need the meta object code, and because this class sits in a source file, the .moc
  // include at the end has to supply it. Without that include the test would not link.
  void ConnectedToExternalControl() { mTold.push_back("connected"); }
  void DisconnectedFromExternalControl() { mTold.push_back("disconnected"); }
};

using cManager = cTestControllerManager;

TEST_F(DriverTest, ExternalControllerTakesOneWidgetAtATime) {
  cRecordingObject hardware("Hardware Controller", 5);
  cRecordingObject rotary("Rotary Driver", 5);
  cRecordingObject combo("Combo Driver", 5);
  cManager manager;
  // Held by pointer because the last part of the test deletes this widget while the manager still
  // knows it.
  auto a = std::make_unique<cWidget>();
  cWidget b;

  // A rotary: range with sync, value both ways with sync.
  manager.ConnectWidget(a.get(), "Rotary Driver", P, P + 2, cExternalControllerManagerBase::CONTROL_VALUE);
  // Both the new links and the removal of old ones are queued, so the builder runs before each
  // group of Informs checks.
  RunBuilder();
  EXPECT_TRUE(Informs("Rotary Driver", P + 2, "Hardware Controller", P + 2));
  EXPECT_TRUE(Informs("Rotary Driver", P, "Hardware Controller", P));
  EXPECT_TRUE(Informs("Hardware Controller", P, "Rotary Driver", P));
  EXPECT_EQ(a->mTold, std::vector<std::string>{"connected"});

  // A combo box takes over: the rotary is told and unlinked; deltas, no range.
  manager.ConnectWidget(&b, "Combo Driver", P + 1, 0, cExternalControllerManagerBase::CONTROL_DELTA);
  RunBuilder();
  // The old widget hears of its loss without calling the manager itself; connecting another one is
  // enough.
  EXPECT_EQ(a->mTold, (std::vector<std::string>{"connected", "disconnected"}));
  EXPECT_FALSE(Informs("Rotary Driver", P + 2, "Hardware Controller", P + 2));
  EXPECT_FALSE(Informs("Rotary Driver", P, "Hardware Controller", P));
  EXPECT_FALSE(Informs("Hardware Controller", P, "Rotary Driver", P));
  // Deltas use P + 4 on the hardware side, not P, and the link goes both ways like the value link.
  // The range parameter given was 0, so no range is linked.
  EXPECT_TRUE(Informs("Combo Driver", P + 1, "Hardware Controller", P + 4));
  EXPECT_TRUE(Informs("Hardware Controller", P + 4, "Combo Driver", P + 1));
  EXPECT_EQ(b.mTold, std::vector<std::string>{"connected"});

  manager.DisconnectWidget(a.get());  // not the connected one
  // A request from a widget that has already been replaced must not cut off its successor.
  EXPECT_EQ(manager.Widget(), &b);
  manager.DisconnectWidget(&b);
  RunBuilder();
  EXPECT_EQ(manager.Widget(), nullptr);
  EXPECT_FALSE(Informs("Combo Driver", P + 1, "Hardware Controller", P + 4));
  EXPECT_EQ(b.mTold, (std::vector<std::string>{"connected", "disconnected"}));

  // An unknown type links nothing at all.
  cTraceCapture capture;
  // 2 is neither of the two types used above. The call leaves a trace, queues nothing, and does
  // not remember the widget either.
  manager.ConnectWidget(&b, "Combo Driver", P + 1, P + 2, cExternalControllerManagerBase::eControlType(2));
  EXPECT_TRUE(capture.Contains("Unhandled eControlType"));
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  EXPECT_EQ(manager.Widget(), nullptr);

  // A deleted widget is forgotten without unlinking.
  manager.ConnectWidget(a.get(), "Rotary Driver", P, 0, cExternalControllerManagerBase::CONTROL_VALUE);
  RunBuilder();
  // The manager notices the deletion by itself and clears widget and parameter. The links stay, as
  // the last check shows, because nothing is queued for the builder.
  a.reset();
  EXPECT_EQ(manager.Widget(), nullptr);
  EXPECT_EQ(manager.ValueParameter(), 0);
  EXPECT_TRUE(Informs("Rotary Driver", P, "Hardware Controller", P));
}

// ---------------------------------------------------------------- QML

TEST_F(DriverTest, QmlCreatesTheDriversOfVXDrivers) {
  // Comes before the component is loaded, as the import of ZMXStrovel can only resolve types that
  // are registered.
  RegisterTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick 2.15\n"
      "import ZMXStrovel\n"
      "Item {\n"
      "  QtSignalSlotSwitchDriver { netObjectName: \"Q Switch\" }\n"
      "  QtSignalSlotContinuousControllerDriver { netObjectName: \"Q Controller\" }\n"
      "  QtSignalSlotMeterDriver { netObjectName: \"Q Meter\" }\n"
      "  QtIntegerSwitchDriver { netObjectName: \"Q Integer\"; value: 3 }\n"
      "  QtBooleanSwitchDriver { netObjectName: \"Q Boolean\"; value: true }\n"
      "}\n",
      QUrl());
  std::unique_ptr<QObject> root(component.create());
  // A QML error gives a null root, so the error text is printed with the failure.
  ASSERT_TRUE(root) << component.errorString().toStdString();
  // Setting netObjectName in QML is enough to create the net object; no C++ call is made for it.
  for (const char* name : {"Q Switch", "Q Controller", "Q Meter", "Q Integer", "Q Boolean"})
    EXPECT_TRUE(Exists(name)) << name;
  root.reset();
  // The net objects may go by deleteLater, so the pending deletes are run before the name is
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Exists("Q Boolean"));
}

}  // namespace

#include "test_strovel_drivers.moc"
