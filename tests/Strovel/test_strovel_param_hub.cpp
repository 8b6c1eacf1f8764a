// The parameter hub and its drivers: links, the send-once-per-tick rule, wire forms both
// ways, the factories' checks and the drivers' arithmetic, against a recording object
// standing for the unit object.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "OwnedLater.h"
#include "ParamHub.h"
#include "ParameterObject.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

const int N = 16;
const VX_NET_DATA_SCALE P = PARAMETER_BASE;

// Counts the calls made through gParamHubUpdateCallback. The global holds a bare pointer, so the
// test that installs one has to clear it while the object still exists.
class cCountingCallback : public cParamHubUpdateCallback {
 public:
  void ParameterUpdated() override { ++mCount; }
  int mCount = 0;
};

// Stands for the unit object: a new subscriber is synced with the word 42.
class cUnitStandIn : public cRecordingObject {
 public:
  cUnitStandIn(const char* name, VX_NET_DATA_SCALE parameters) : cRecordingObject(name, parameters) {}
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE) override {
    // Answers the new subscriber directly, under the method it asked for. A parameter linked with
    // syncing gets the word 42, while one linked without it keeps its initial 0, and the linking
    // test tells the two apart by that.
    cVIDurMessage message(2);
    message.mConnectionId = connectionId;
    message.mDestination = handle;
    message.mSource = GetHandle();
    message.mMethod = method;
    message.SetDataBufferUWORD(42, 0);
    SyscallSendMessage(message);
  }
};

// Joins a hub with a recording object on a router that the test drives by hand. Nothing moves by
// itself: a changed driver value reaches mUnit at Tick(), and a value from the unit reaches its
// driver by the end of FromUnit().
class ParamHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mUnit.reset(new cUnitStandIn("Unit Object", N));
    mHub = new cParamHub("Hub", nullptr, N);
  }
  void TearDown() override {
    // mHub is null where a test has already handed the hub over. No event loop runs here to carry
    // out the deferred delete, so it is forced on the next line, while the unit objects and the
    // router still exist.
    if (mHub) sRegistryDeleteLater()(mHub);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mUnit.reset();
    mSecond.reset();
  }
  // GUI events, then whatever they queued for the router.
  void Events() {
    QCoreApplication::processEvents();
    Drain();
  }
  // One action tick as the tick driver gives it, and the GUI thread's turn after it.
  void Tick() {
    // The router's tick comes first, so that the GUI turn and the drain after it also deal with
    // what the tick gave rise to.
    RouterTick();
    Events();
  }
  // The unit object hears the hub's parameter i, as a link makes it.
  void Hear(int i) {
    cSyscallLocker lock;
    // One way only, hub to unit, and under the same id on both sides, so a recorded method minus P
    // is the parameter's index. No driver is needed for it. A parameter that is not heard leaves
    // no trace in Sent(), whatever its driver does.
    mHub->AddObjectToInformList(LOCAL_CONNECTION_ID, mUnit->GetHandle(), P + VX_NET_DATA_SCALE(i),
                                P + VX_NET_DATA_SCALE(i), 0, 0, false);
  }
  // A value from the unit object.
  void FromUnit(int i, const tBytes& payload) {
    mRouter.Send(mHub, P + VX_NET_DATA_SCALE(i), payload, mUnit.get());
    // The driver lives on the GUI side, so its turn is run here and callers can check the driver's
    // value straight away.
    Events();
  }
  // Every parameter message mUnit has received since the start of the test, in order of arrival;
  // methods below P are left out. The list is never reset, so later checks index past the earlier
  // messages or compare sizes.
  std::vector<sRecordedMessage> Sent() {
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : mUnit->Received())
      if (m.mMethod >= P) out.push_back(m);
    return out;
  }
  bool LinkedBothWays(cNetObject* unit, int i) {
    return Informs(mHub, P + VX_NET_DATA_SCALE(i), unit, P + VX_NET_DATA_SCALE(i)) &&
           Informs(unit, P + VX_NET_DATA_SCALE(i), mHub, P + VX_NET_DATA_SCALE(i));
  }

  // Declared first, so it is constructed before the unit objects and destroyed after them.
  cTestRouter mRouter{true};
  std::unique_ptr<cUnitStandIn> mUnit;
  std::unique_ptr<cUnitStandIn> mSecond;
  // A plain pointer, because the hub is deleted through the event queue and not by a destructor
  // here. A test that deletes the hub itself must set this to null, or TearDown() would delete it
  // a second time.
  cParamHub* mHub = nullptr;
};

TEST_F(ParamHubTest, SendsEachChangedParameterOncePerTickInFirstChangeOrder) {
  cParamHubCCDriver* level = mHub->CCDriverForParam(P + 3, 0, 1000, false);
  cParamHubUBYTEDriver* other = mHub->UBYTEDriverForParam(P + 1);
  ASSERT_TRUE(level && other);
  Hear(3);
  Hear(1);
  // Ten changes within one tick, 10 up to 100, collapse into one message with the last value, 100,
  // sent as 00 64.
  for (int k = 1; k <= 10; ++k) level->setValueUWORD(k * 10);
  Tick();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].mPayload, (tBytes{0x00, 100}));
  Tick();
  EXPECT_EQ(Sent().size(), 1u) << "nothing pending, nothing sent";

  level->setValueUWORD(500);
  other->setValue(7);
  // Parameter 3 changes first and last, with parameter 1 between. It keeps its place from the
  // first change but carries the latest value, so 600 (02 58) goes out ahead of the 7.
  level->setValueUWORD(600);
  Tick();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].mMethod, P + 3);
  EXPECT_EQ(sent[1].mPayload, (tBytes{0x02, 0x58}));
  EXPECT_EQ(sent[2].mMethod, P + 1);
  EXPECT_EQ(sent[2].mPayload, (tBytes{7}));
  EXPECT_EQ(sent[1].mSource, mHub->GetHandle());
}

TEST_F(ParamHubTest, ValueFromTheUnitIsNotSentBack) {
  cParamHubCCDriver* level = mHub->CCDriverForParam(P + 2, 0, 1000, false);
  // The hub's link to the unit is in place, so an echo of the received value would be recorded.
  // Without this line the empty Sent() at the end would prove nothing.
  Hear(2);
  QSignalSpy changed(level, &cParamHubCCDriver::valueChanged);
  // 0x01F4 is 500, which is 0.5 of the range 0 to 1000.
  FromUnit(2, {0x01, 0xF4});
  EXPECT_EQ(level->valueUWORD(), 500);
  EXPECT_FLOAT_EQ(level->value(), 0.5f);
  EXPECT_EQ(changed.count(), 1);
  Tick();
  EXPECT_TRUE(Sent().empty());
}

// A unit object that stores a level of at most 800 and tells a sender of more what it took.
class cClampingUnitObject : public cParameterObject {
 public:
  cClampingUnitObject() : cParameterObject("Clamping Unit Object", 1, TABLE) {}
  ~cClampingUnitObject() override {
    // Unregisters under the lock while mLevel and the SetParameter override still exist; by the
    // time the base destructor runs, both are gone.
    cSyscallLocker lock;
    Unregister();
  }
  UWORD mLevel = 0;

 protected:
  eSetResult SetParameter(const sParameter&, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin) override {
    // The level actually stored is written back into the message before PARAMETER_INFORM is
    // returned, so 950 turns into 800 both in mLevel and in what the hub hears.
    mLevel = value.Word() > 800 ? UWORD(800) : value.Word();
    nParameterValue::SetUWORD(message, mLevel);
    return PARAMETER_INFORM;
  }

 private:
  static constexpr sParameterRow ROWS[] = {ParameterRow(PARAMETER_BASE, 2, PARAMETER_UWORD, PARAMETER_SETTABLE)};
  static const cParameterTable TABLE;
};
// ROWS is a constant expression, so it is complete whenever this table is constructed at start-up.
const cParameterTable cClampingUnitObject::TABLE(cClampingUnitObject::ROWS);

TEST_F(ParamHubTest, ADriverShowsTheValueTheUnitObjectTookNotTheOneSent) {
  // The driver's own range reaches 1000, so it accepts 950 unclamped and the 800 seen later can
  // only come from the unit object.
  cParamHubCCDriver* level = mHub->CCDriverForParam(P + 0, 0, 1000, false);
  std::unique_ptr<cClampingUnitObject> unit;
  {
    cSyscallLocker lock;
    unit.reset(new cClampingUnitObject);
    // Both directions are linked by hand: the first carries the driver's value out, the second
    // brings the correction back.
    mHub->AddObjectToInformList(LOCAL_CONNECTION_ID, unit->GetHandle(), P, P, 0, 0, false);
    unit->AddObjectToInformList(LOCAL_CONNECTION_ID, mHub->GetHandle(), P, P, 0, 0, false);
  }
  level->setValueUWORD(950);
  Tick();
  // Tick() ends by draining the router, so an answer which that drain hands to the GUI thread is
  // still waiting. This second turn delivers it to the driver.
  Events();
  EXPECT_EQ(unit->mLevel, 800);
  EXPECT_EQ(level->valueUWORD(), 800);
  // Taken as sent: nothing comes back, the driver keeps its value.
  QSignalSpy changed(level, &cParamHubCCDriver::valueChanged);
  level->setValueUWORD(300);
  Tick();
  Events();
  EXPECT_EQ(unit->mLevel, 300);
  EXPECT_EQ(level->valueUWORD(), 300);
  // The one signal is the setter's own change to 300.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ParamHubTest, WireFormsSent) {
  // Parameters 0 to 8 are heard and then set in the same order, so message i belongs to parameter
  // i and can be compared with expected[i].
  for (int i = 0; i < 9; ++i) Hear(i);
  mHub->BoolDriverForParam(P + 0, true)->setValue(true);  // inverted: true goes out as 0
  mHub->BoolDriverForParam(P + 1)->setValue(true);
  // Halfway through the range: 0x2000 + 0.5 * 0x6000 = 0x5000, high byte first.
  mHub->CCDriverForParam(P + 2, 0x2000, 0x8000, false)->setValue(0.5f);
  mHub->UBYTEDriverForParam(P + 3)->setValue(200);
  mHub->SWORDDriverForParam(P + 4, -100, 100)->setValueSWORD(-2);
  // Each item goes out as its low 16 bits, so 0x12345 is sent as 23 45. The byte list below
  // likewise cuts 0x1FF to FF.
  mHub->SWORDListDriverForParam(P + 5, 0)->setValue({-1, 0x12345});
  mHub->UBYTEListDriverForParam(P + 6, 0)->setValue({1, 0x1FF});
  mHub->MultiValDriverForParam(P + 7, false, 2, 0, false)->setValue({0x1234});
  // Text goes out as Latin-1 with a closing zero: the e acute is the single byte E9, and the euro
  // sign, which Latin-1 lacks, becomes a question mark.
  mHub->StringDriverForParam(P + 8)->setValue(QStringLiteral("Kick \u00e9\u20ac"));
  mHub->RangeDriverForParam(P + 9);
  Tick();
  const auto sent = Sent();
  const std::vector<tBytes> expected = {
      {0}, {1}, {0x50, 0x00}, {200}, {0xFF, 0xFE}, {0xFF, 0xFF, 0x23, 0x45}, {1, 0xFF}, {0x12, 0x34},
      {'K', 'i', 'c', 'k', ' ', 0xE9, '?', 0}};
  ASSERT_EQ(sent.size(), expected.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].mMethod, P + i);
    EXPECT_EQ(sent[i].mPayload, expected[i]) << "parameter " << i;
  }
}

TEST_F(ParamHubTest, WireFormsReceivedAndShortPayloadsDropped) {
  cParamHubBoolDriver* mute = mHub->BoolDriverForParam(P + 0, true);
  cParamHubCCDriver* level = mHub->CCDriverForParam(P + 1, 0, 0x8000, false);
  cParamHubUBYTEDriver* colour = mHub->UBYTEDriverForParam(P + 2);
  cParamHubSWORDDriver* trim = mHub->SWORDDriverForParam(P + 3, -1000, 1000);
  cParamHubMultiValDriver* fixed = mHub->FixedUBYTEListDriverForParam(P + 4, 3);
  cParamHubMultiValDriver* words = mHub->SWORDListDriverForParam(P + 5, 0);
  cParamHubStringDriver* name = mHub->StringDriverForParam(P + 6);
  cParamHubRangeDriver* range = mHub->RangeDriverForParam(P + 7);
  cTraceCapture traces;

  // Short or unterminated payloads: each dropped with a trace, nothing changes.
  FromUnit(1, {0x12});
  FromUnit(3, {});
  FromUnit(0, {});
  FromUnit(4, {1, 2});
  FromUnit(6, {'a', 'b'});
  FromUnit(7, {0, 1, 0, 2});
  EXPECT_EQ(traces.Count("dropped"), 6);
  EXPECT_EQ(level->valueUWORD(), 0);
  EXPECT_EQ(fixed->value(), (QList<int>{0, 0, 0}));
  EXPECT_TRUE(name->value().isEmpty());

  // The driver is inverted, so a received 0 reads as true.
  FromUnit(0, {0});
  // Surplus bytes are ignored: the word is 0x4000 and the 99 is not looked at. The same goes for
  // the fourth item sent to the three-item list below.
  FromUnit(1, {0x40, 0x00, 0x99});
  FromUnit(2, {9});
  FromUnit(3, {0xFF, 0x38});
  FromUnit(4, {1, 2, 3, 4});
  // Signed words, high byte first: 80 00 is -32768 and 00 05 is 5. The single byte left over makes
  // no item.
  FromUnit(5, {0x80, 0x00, 0x00, 0x05, 0x07});
  // C3 A9 is the UTF-8 form of e acute, so received text is decoded as UTF-8 although sent text is
  // Latin-1. Reading stops at the zero, which leaves out the x.
  FromUnit(6, {'B', 'a', 's', 's', ' ', 0xC3, 0xA9, 0, 'x'});
  QSignalSpy ranges(range, &cParamHubRangeDriver::rangeChanged);
  // Two words and a flag: 0x0080, 0x0C00 and true. The identical message is sent twice because a
  // range is reported per message and not per change.
  FromUnit(7, {0x00, 0x80, 0x0C, 0x00, 1});
  FromUnit(7, {0x00, 0x80, 0x0C, 0x00, 1});
  EXPECT_TRUE(mute->value());
  EXPECT_EQ(level->valueUWORD(), 0x4000);
  EXPECT_EQ(colour->value(), 9);
  EXPECT_EQ(trim->valueSWORD(), -200);
  EXPECT_EQ(fixed->value(), (QList<int>{1, 2, 3}));
  EXPECT_EQ(words->value(), (QList<int>{-32768, 5}));
  EXPECT_EQ(name->value(), QStringLiteral("Bass \u00e9"));
  ASSERT_EQ(ranges.count(), 2) << "every range message is reported";
  EXPECT_EQ(ranges.at(1).at(0).toInt(), 0x80);
  EXPECT_EQ(ranges.at(1).at(1).toInt(), 0xC00);
  EXPECT_TRUE(ranges.at(1).at(2).toBool());
  Tick();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ParamHubTest, EveryParameterMessageIsCountedAndTheFirstIsAnnouncedBeforeItsValue) {
  cCountingCallback callback;
  {
    cSyscallLocker lock;
    gParamHubUpdateCallback = &callback;
  }
  cParamHubBoolDriver* good = mHub->BoolDriverForParam(P + 1);
  std::vector<std::string> order;
  QObject::connect(mHub, &cParamHub::firstMessageReceivedSignal, [&] { order.push_back("first"); });
  QObject::connect(good, &cParamHubBoolDriver::valueChanged, [&] { order.push_back("value"); });
  // Only a message for P + 1 ends this wait, and only once: the earlier message for P + 0 does not
  // count, and the second one for P + 1 brings just its value.
  mHub->RequestFirstMessageNotification(P + 1);
  FromUnit(0, {1});  // no driver: counted, dropped, not the awaited method
  FromUnit(1, {1});
  FromUnit(1, {0});
  EXPECT_EQ(order, (std::vector<std::string>{"first", "value", "value"}));
  EXPECT_EQ(callback.mCount, 3);

  // With 0 any parameter message ends the wait, even one for a parameter without a driver such as
  // P + 5. It too is announced once, so two messages add one entry to the order but two to the
  // count.
  mHub->RequestFirstMessageNotification(0);
  FromUnit(5, {1});
  FromUnit(5, {1});
  EXPECT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), "first");
  EXPECT_EQ(callback.mCount, 5);
  cSyscallLocker lock;
  // The callback is a local of this test, so the global must be cleared before it goes. The test
  // uses EXPECT checks throughout, so that a failed one does not return early and skip this line.
  gParamHubUpdateCallback = nullptr;
}

TEST_F(ParamHubTest, FactoriesRefuseBadIdsAndOtherTypesAndTraceMismatches) {
  cTraceCapture traces;
  // The ids just outside the range on either side: P - 1 is 4095 and P + 16 is 4112.
  EXPECT_EQ(mHub->UBYTEDriverForParam(P - 1), nullptr);
  EXPECT_EQ(mHub->UBYTEDriverForParam(P + N), nullptr);
  EXPECT_TRUE(traces.Contains("Invalid param 4095 requested"));
  EXPECT_TRUE(traces.Contains("Invalid param 4112 requested"));

  ASSERT_NE(mHub->BoolDriverForParam(P + 2), nullptr);
  EXPECT_EQ(mHub->UBYTEDriverForParam(P + 2), nullptr);
  EXPECT_TRUE(traces.Contains("Requested UBYTE driver for param 4098 but Boolw driver already in use"));
  EXPECT_EQ(mHub->UBYTEListDriverForParam(P + 2, 3), nullptr);
  EXPECT_TRUE(traces.Contains("Requested MultiVal driver for param 4098 but Bool driver already in use"));
  // A request with other settings gets the existing driver, unchanged, and a trace. A request for
  // another type gets null, as above.
  EXPECT_EQ(mHub->BoolDriverForParam(P + 2, true), mHub->BoolDriverForParam(P + 2));
  EXPECT_TRUE(traces.Contains("Bool driver requested with different param"));

  cParamHubCCDriver* cc = mHub->CCDriverForParam(P + 3, 10, 20, false);
  EXPECT_EQ(mHub->CCDriverForParam(P + 3, 10, 20, true), cc);
  // The first request's setting stands; the second caller's zeroAtMin of true is not applied.
  EXPECT_EQ(cc->zeroAtMin(), false);
  EXPECT_TRUE(traces.Contains(
      "Requested CCDriver, one already exists for that param but with different range or zero behaviour"));
  cParamHubSWORDDriver* sword = mHub->SWORDDriverForParam(P + 4, -5, 5);
  EXPECT_EQ(mHub->SWORDDriverForParam(P + 4, -5, 6), sword);
  EXPECT_TRUE(traces.Contains(
      "Requested SWORDDriver, one already exists for that param but with different range or zero behaviour"));

  // Cleared so that the check for no lines at all sees only the two matching requests that follow.
  traces.Clear();
  cParamHubMultiValDriver* list = mHub->FixedUBYTEListDriverForParam(P + 5, 3);
  EXPECT_EQ(mHub->FixedUBYTEListDriverForParam(P + 5, 3), list);
  EXPECT_TRUE(traces.Lines().empty());
  // Sign, item size and fixed size all differ from the existing list of three unsigned bytes, and
  // each has its own trace. Both lists are of fixed size, so that setting raises none.
  EXPECT_EQ(mHub->MultiValDriverForParam(P + 5, true, 2, 4, true), list);
  EXPECT_TRUE(traces.Contains("param 4101 but one exists with differing underlying sign"));
  EXPECT_TRUE(traces.Contains("param 4101 but one exists with differing underlying item size"));
  EXPECT_TRUE(traces.Contains("Requested fixed-size MultiVal driver for param 4101 but one exists with differing fixed size"));
  EXPECT_FALSE(traces.Contains("differing setting for fixed size"));

  const char* names[] = {"None", "Bool", "CC", "UBYTE", "SWORD", "MultiVal", "String", "Range", "Unknown"};
  for (int type = 0; type <= 8; ++type) EXPECT_STREQ(cParamHub::DriverTypeName(type), names[type]);
  EXPECT_STREQ(cParamHub::DriverTypeName(-1), "Unknown");
}

TEST_F(ParamHubTest, LinksOnlyDrivenParametersAndRelinksToAnotherObject) {
  {
    cSyscallLocker lock;
    mSecond.reset(new cUnitStandIn("Second Object", N));
  }
  mHub->LinkToObject("Unit Object");
  mHub->BoolDriverForParam(P + 0);
  // Set before the builder makes the links, since it decides whether linking pushes the unit
  // object's value.
  mHub->SetParamLinkFlags(P + 5, 0);
  cParamHubCCDriver* quiet = mHub->CCDriverForParam(P + 5, 0, 100, false);
  cParamHubCCDriver* synced = mHub->CCDriverForParam(P + 6, 0, 100, false);
  // LinkToObject() and the factories only ask for links; the checks on them hold once the builder
  // has run. Events() then brings the synced value to the driver.
  RunBuilder();
  Events();
  EXPECT_TRUE(LinkedBothWays(mUnit.get(), 0));
  EXPECT_TRUE(LinkedBothWays(mUnit.get(), 5));
  EXPECT_FALSE(Informs(mHub, P + 1, mUnit.get(), P + 1));
  EXPECT_EQ(quiet->valueUWORD(), 0) << "sync byte 0: no value pushed";
  EXPECT_EQ(synced->valueUWORD(), 42);

  mHub->LinkToObject("Second Object", true);  // kept: the old links stay
  RunBuilder();
  EXPECT_TRUE(LinkedBothWays(mUnit.get(), 0));
  EXPECT_TRUE(LinkedBothWays(mSecond.get(), 0));

  mHub->LinkToObject("Unit Object");  // the second object's links go
  RunBuilder();
  EXPECT_FALSE(Informs(mHub, P + 0, mSecond.get(), P + 0));
  EXPECT_FALSE(Informs(mSecond.get(), P + 0, mHub, P + 0));
  EXPECT_TRUE(LinkedBothWays(mUnit.get(), 5));

  mHub->RemoveDriverForParam(P + 5);
  RunBuilder();
  EXPECT_FALSE(Informs(mHub, P + 5, mUnit.get(), P + 5));
  // DriverType() takes the index, 5, where the calls around it take the id, P + 5.
  EXPECT_EQ(mHub->DriverType(5), PARAM_HUB_DRIVER_NONE);

  mHub->LinkToObject(nullptr);
  RunBuilder();
  EXPECT_FALSE(mHub->IsLinked());
  EXPECT_FALSE(Informs(mHub, P + 0, mUnit.get(), P + 0));
  // A driver made after unlinking stays without links, since the hub no longer has an object to
  // link to.
  mHub->UBYTEDriverForParam(P + 7);
  RunBuilder();
  EXPECT_FALSE(Informs(mHub, P + 7, mUnit.get(), P + 7));
}

TEST(ParamHubLinking, AHubWithoutPathLinksNothingUntilGivenOne) {
  cTestRouter router(true);
  std::unique_ptr<cUnitStandIn> unit;
  cParamHub* hub = nullptr;
  {
    cSyscallLocker lock;
    unit.reset(new cUnitStandIn("Unit Object", 4));
    hub = new cParamHub("Hub", "", 4);
  }
  hub->UBYTEDriverForParam(P + 2);
  RunBuilder();
  EXPECT_FALSE(Informs(hub, P + 2, unit.get(), P + 2));
  hub->LinkToObject("Unit Object");
  RunBuilder();
  EXPECT_TRUE(Informs(hub, P + 2, unit.get(), P + 2));
  EXPECT_TRUE(Informs(unit.get(), P + 2, hub, P + 2));
  EXPECT_FALSE(Informs(hub, P + 1, unit.get(), P + 1));
  // Without the fixture the test deletes the hub itself, while the unit and the router, both
  // locals, still exist.
  sRegistryDeleteLater()(hub);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ParamHubTest, DeleteHubWhilePendingSendsNothingMore) {
  Hear(0);
  mHub->UBYTEDriverForParam(P + 0)->setValue(3);
  sRegistryDeleteLater()(mHub);
  // Keeps TearDown() from deleting the hub again. The deferred delete is run only after the tick,
  // so the tick comes while the deletion is still pending and must not send the 3.
  mHub = nullptr;
  RouterTick();  // the tick that would have sent it
  Events();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Sent().empty());
}

// Driver arithmetic: CC fraction and word rules.
struct sCCCase {
  const char* what;
  UWORD min, max;
  bool zeroAtMin, zeroInfAtMax;
  UWORD startWord;  // set from the unit first (0: none)
  float setFraction;  // < -9: not used
  int setWord;  // < 0: not used
  int expectWord;
  float expectFraction;
  // True where the next tick must add exactly one message, with expectWord as its payload.
  bool sent;
};

TEST_F(ParamHubTest, CCDriverArithmetic) {
  // With zeroAtMin the bottom of travel is word 0 and not min, and a word below min also becomes
  // 0. With zeroInfAtMax a word beyond max, 150 of 100, becomes word 0 but still shows 1.0, while
  // fraction 1.0 itself gives max, 100. Rounding: 0.5 * 3 = 1.5 gives 2.
  const sCCCase cases[] = {
      {"half", 0x2000, 0x8000, false, false, 0, 0.5f, -1, 0x5000, 0.5f, true},
      {"above one", 0x2000, 0x8000, false, false, 0, 1.5f, -1, 0x8000, 1.0f, true},
      {"below zero", 0x2000, 0x8000, false, false, 0x3000, -0.2f, -1, 0x2000, 0.0f, true},
      {"zero at min", 0x2000, 0x8000, true, false, 0x3000, 0.0f, -1, 0, 0.0f, true},
      {"word below min", 0x2000, 0x8000, true, false, 0, -10, 0x1000, 0, 0.0f, false},
      {"inf word beyond max", 0, 100, false, true, 50, -10, 150, 0, 1.0f, true},
      {"inf top of travel", 0, 100, false, true, 50, 1.0f, -1, 100, 1.0f, true},
      {"rounds half away", 0, 3, false, false, 0, 0.5f, -1, 2, 0.5f, true},
  };
  int i = 0;
  for (const sCCCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own parameter, because a second request for the same one would return the
    // first case's driver with its old range.
    cParamHubCCDriver* d = mHub->CCDriverForParam(P + i, c.min, c.max, c.zeroAtMin, c.zeroInfAtMax);
    Hear(i);
    // Moves the driver off its initial 0 where the expected word is 0 or min, so that the set
    // which follows is a real change and has something to send.
    if (c.startWord) FromUnit(i, {UBYTE(c.startWord >> 8), UBYTE(c.startWord)});
    if (c.setFraction > -9) d->setValue(c.setFraction);
    if (c.setWord >= 0) d->setValueUWORD(c.setWord);
    EXPECT_EQ(d->valueUWORD(), c.expectWord);
    EXPECT_FLOAT_EQ(d->value(), c.expectFraction);
    const size_t before = Sent().size();
    Tick();
    const auto sent = Sent();
    if (c.sent) {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back().mPayload, (tBytes{UBYTE(c.expectWord >> 8), UBYTE(c.expectWord)}));
    }
    ++i;
  }
}

TEST_F(ParamHubTest, CCDriverReceivedWordsAndRangeChanges) {
  cParamHubCCDriver* inf = mHub->CCDriverForParam(P + 0, 0, 100, false, true);
  FromUnit(0, {0, 50});
  // With zeroInfAtMax a received word 0 stands for the top, so the fraction is 1.0 although the
  // word is 0.
  FromUnit(0, {0, 0});
  EXPECT_EQ(inf->valueUWORD(), 0);
  EXPECT_FLOAT_EQ(inf->value(), 1.0f);

  cParamHubCCDriver* d = mHub->CCDriverForParam(P + 1, 0, 1000, false);
  FromUnit(1, {0x07, 0xD0});  // 2000, beyond max: kept as received
  EXPECT_EQ(d->valueUWORD(), 2000);
  EXPECT_FLOAT_EQ(d->value(), 1.0f);

  cParamHubCCDriver* r = mHub->CCDriverForParam(P + 2, 128, 3072, false);
  Hear(2);
  FromUnit(2, {0x07, 0xD0});
  QSignalSpy ranges(r, &cParamHubCCDriver::rangeChanged);
  // The received 2000 lies above the new maximum and is pulled down to 1024. Unlike the value as
  // received, this is a local change, so it goes out on the next tick as 04 00.
  r->setRange(128, 1024, false);
  EXPECT_EQ(ranges.count(), 1);
  EXPECT_EQ(r->valueUWORD(), 1024);
  EXPECT_FLOAT_EQ(r->value(), 1.0f);
  EXPECT_EQ(r->range(), 896);
  Tick();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].mPayload, (tBytes{0x04, 0x00}));
  r->setValue(0.5f);
  // 128 + 0.5 * 896 = 576.
  EXPECT_EQ(r->valueUWORD(), 576);
}

TEST_F(ParamHubTest, SWORDBoolStringAndListDrivers) {
  cParamHubSWORDDriver* s = mHub->SWORDDriverForParam(P + 0, 10, 20);
  EXPECT_EQ(s->valueSWORD(), 10) << "0 clamped into the range";
  EXPECT_FLOAT_EQ(s->value(), 0.0f);
  s->setValue(0.25f);
  EXPECT_EQ(s->valueSWORD(), 13);  // 12.5 rounds away from zero
  s->setValueSWORD(99);
  EXPECT_EQ(s->valueSWORD(), 20);
  EXPECT_FLOAT_EQ(s->value(), 1.0f);
  s->setRange(-4, 4);
  EXPECT_EQ(s->valueSWORD(), 4);

  // An empty range has no span to divide by, so the fraction is defined as 0. Set and received
  // values both end up at 5: this driver clamps what it receives, where the CC driver keeps it.
  cParamHubSWORDDriver* flat = mHub->SWORDDriverForParam(P + 1, 5, 5);
  EXPECT_FLOAT_EQ(flat->value(), 0.0f);
  flat->setValueSWORD(9);
  FromUnit(1, {0, 7});
  EXPECT_EQ(flat->valueSWORD(), 5);
  EXPECT_FLOAT_EQ(flat->value(), 0.0f);

  cParamHubBoolDriver* mute = mHub->BoolDriverForParam(P + 2, true);
  Hear(2);
  FromUnit(2, {0});
  EXPECT_TRUE(mute->value());
  // Inverted, so false goes out as 1, the first payload below.
  mute->setValue(false);
  cParamHubStringDriver* name = mHub->StringDriverForParam(P + 3);
  Hear(3);
  QSignalSpy named(name, &cParamHubStringDriver::valueChanged);
  name->setValue(QStringLiteral("Vox"));
  name->setValue(QStringLiteral("Vox"));
  EXPECT_EQ(named.count(), 1);
  cTraceCapture traces;
  cParamHubMultiValDriver* list = mHub->FixedUBYTEListDriverForParam(P + 4, 3);
  Hear(4);
  // Equal to the list's initial value, so it changes nothing.
  list->setValue({0, 0, 0});
  // Both faults are traced but the list is still taken: four items are sent, with 300 cut to its
  // low byte, 44.
  list->setValue({1, 2, 3, 300});
  EXPECT_TRUE(traces.Contains("cParamHubMultiValDriver has fixed size 3 but attempting to set with 4 ints"));
  EXPECT_TRUE(traces.Contains("cParamHubMultiValDriver::setValue non-byte value submitted"));
  Tick();
  const auto sent = Sent();
  // Only parameters 2, 3 and 4 are heard, so the changes to the two SWORD drivers do not show
  // here. The name, set twice to the same text, counts once.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].mPayload, (tBytes{1}));
  EXPECT_EQ(sent[1].mPayload, (tBytes{'V', 'o', 'x', 0}));
  EXPECT_EQ(sent[2].mPayload, (tBytes{1, 2, 3, 44}));
}

}  // namespace
