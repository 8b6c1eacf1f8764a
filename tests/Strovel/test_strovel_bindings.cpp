// Library bindings the application offers but does not create, on the real router and
// system builder: the string driver and its net object, the meter hub with its lookups
// and drivers, and the plain mixer-configuration discovery object.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QPointer>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "MeterHub.h"
#include "QMLControlBackends.h"
#include "QQmlVariantListModel.h"
#include "QtContinuousControllerDriver.h"
#include "QtSwitchDrivers.h"
#include "RegisterTypes.h"
#include "Support/ExternalControllerManager.h"
#include "MixerConfigurationDiscovery.h"
#include "QtStringDriver.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {

const VX_NET_DATA_SCALE P = PARAMETER_BASE;

// Encodes levels as the unit sends them, signed 16-bit with the high byte first. -256 becomes FF
// 00 and -9216 becomes DC 00.
tBytes Levels(const std::vector<int>& levels) {
  tBytes bytes;
  for (int v : levels) {
    bytes.push_back(UBYTE(UWORD(v) >> 8));
    bytes.push_back(UBYTE(v));
  }
  return bytes;
}

// Gives each test its own router. Deferred deletions run in TearDown, while that router still
// exists.
class BindingsTest : public ::testing::Test {
 protected:
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  cTestRouter mRouter{true};
};

// ---------------------------------------------------------------- string driver

TEST_F(BindingsTest, StringDriverSendsEachNewTextOnceWithItsNul) {
  cQtSignalSlotStringDriver driver("SV Name");
  cRecordingObject* probe = mRouter.Probe();
  // Without a subscriber on the driver's parameter the probe would record nothing.
  mRouter.Subscribe(driver.NetObject(), P);
  QSignalSpy changed(&driver, &cQtSignalSlotStringDriver::ValueChanged);

  struct sCase {
    QString mText;
    tBytes mSent;  // empty: nothing sent
  };
  // An empty text is still sent, as a lone NUL, which is why an empty mSent can stand for no
  // message at all. The last text shows that the bytes sent are UTF-8, with two bytes for the
  // accented letter and three for the currency sign.
  const std::vector<sCase> cases = {
      {QStringLiteral("Lobby"), {'L', 'o', 'b', 'b', 'y', 0}},
      {QStringLiteral("Lobby"), {}},
      {QString(), {0}},
      {QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"), {'C', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x82, 0xAC, 0}},
  };
  // The probe is not cleared between cases, so this running total tells a new message from earlier
  // ones.
  size_t sent = 0;
  for (const sCase& c : cases) {
    driver.SetValue(c.mText);
    Drain();
    const auto received = probe->Received(P);
    if (c.mSent.empty()) {
      EXPECT_EQ(received.size(), sent) << c.mText.toStdString();
      continue;
    }
    ASSERT_EQ(received.size(), ++sent) << c.mText.toStdString();
    EXPECT_EQ(received.back().mPayload, c.mSent);
    EXPECT_EQ(driver.value(), c.mText);
  }
  // Four texts were set and one was a repeat, so three changes are signalled.
  EXPECT_EQ(changed.count(), 3);

  // A new subscriber is synced with the stored text; other parameters are refused.
  EXPECT_EQ(mRouter.SyncValue(driver.NetObject(), P), cases.back().mSent);
  cTraceCapture capture;
  cRecordingObject other("Other Sync");
  {
    cSyscallLocker lock;
    // Asks for the parameter after the driver's only one. The base class must answer with its
    // trace and send nothing.
    driver.NetObject()->UpdateNewObject(LOCAL_CONNECTION_ID, other.GetHandle(), P, P + 1);
  }
  Drain();
  EXPECT_TRUE(capture.Contains("Method undefined at this level"));
  EXPECT_TRUE(other.Received().empty());
}

TEST_F(BindingsTest, StringDriverTakesUnitTextsUpToTheirNul) {
  cQtSignalSlotStringDriver driver("SV Unit Name");
  mRouter.Subscribe(driver.NetObject(), P);
  QSignalSpy changed(&driver, &cQtSignalSlotStringDriver::ValueChanged);
  struct sCase {
    tBytes mPayload;
    QString mValue;
    int mChanges;  // total ValueChanged so far
  };
  const std::vector<sCase> cases = {
      {{'S', 't', 'a', 'g', 'e', 0}, QStringLiteral("Stage"), 1},
      {{'S', 't', 'a', 'g', 'e', 0}, QStringLiteral("Stage"), 1},     // equal: nothing
      {{'S', 't', 'a', 'g', 'e', 0, 'X', 0}, QStringLiteral("Stage"), 1},  // beyond the NUL: not read
      {{'B', 'a', 'r'}, QStringLiteral("Bar"), 2},                    // no NUL: to the end
      {{0xC3, 0x9C, 'b', 'e', 'r', 0}, QString::fromUtf8("\xC3\x9C" "ber"), 3},
      {{}, QString(), 4},
  };
  for (const sCase& c : cases) {
    mRouter.Send(driver.NetObject(), P, c.mPayload);
    // Runs what the message has posted to the Qt side, so that the value and the signal count are
    // up to date.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(driver.value(), c.mValue);
    EXPECT_EQ(changed.count(), c.mChanges) << driver.value().toStdString();
  }
  // A text received from the unit is stored and signalled but not sent on, which would otherwise
  // make two linked ends answer each other.
  EXPECT_TRUE(mRouter.Received(P).empty()) << "nothing from the unit is passed on";
  // The PC's text equal to the unit's sends nothing.
  driver.SetValue(QString());
  EXPECT_TRUE(mRouter.Received(P).empty());
}

TEST_F(BindingsTest, StringDriverReplacesItsNetObjectAndLinksBothWays) {
  cTraceCapture capture;
  cQtSignalSlotStringDriver driver;
  driver.SetValue(QStringLiteral("kept"));  // no net object: kept, nothing sent
  EXPECT_EQ(driver.netObjectName(), QString());
  // With no net object yet, an empty name has nothing to replace, hence no trace.
  driver.setNetObjectName(QString());
  EXPECT_EQ(capture.Count("Driver already has a net object"), 0);
  driver.setNetObjectName(QStringLiteral("SV Old Text"));
  const int before = CountObjects();
  driver.setNetObjectName(QStringLiteral("SV New Text"));
  EXPECT_EQ(capture.Count("Driver already has a net object"), 1);
  // An equal count means that the old object has gone as the new one came. The replacement is
  // reported by a trace but still carried out.
  EXPECT_EQ(CountObjects(), before);
  EXPECT_FALSE(Exists("SV Old Text"));

  cRecordingObject unit("Unit Names", 4);
  // Only queues the link. RunBuilder below makes it, and both objects must exist by then.
  QueueParameterLink("Unit Names", P + 2, "SV New Text", P, false, true);
  RunBuilder();
  EXPECT_TRUE(Informs("SV New Text", P, "Unit Names", P + 2));
  driver.SetValue(QStringLiteral("Foyer"));
  Drain();
  ASSERT_EQ(unit.Received(P + 2).size(), 1u);
  EXPECT_EQ(unit.Received(P + 2)[0].Text(), "Foyer");
  {
    // Deleted under the lock with the driver.
    cQtSignalSlotStringDriver gone("SV Gone Text");
    EXPECT_TRUE(Exists("SV Gone Text"));
  }
  // No events are processed between the end of the scope and this check, so the driver removes its
  // net object in its destructor and not through a deferred deletion.
  EXPECT_FALSE(Exists("SV Gone Text"));
}

// ---------------------------------------------------------------- meter hub

// The displayed level and peak of one element after each message.
struct sBallistics {
  // One run of messages through a fresh lookup, with the expected result after each message.
  // Levels count 256 to the decibel: a step of 384 is 1.5 dB and the floor of -18432 is -72 dB.
  const char* mName;
  std::vector<int> mReceived;
  std::vector<int> mDisplayed;  // after each
  std::vector<int> mPeak;       // after each (empty: not checked)
};

TEST_F(BindingsTest, MeterLookupBallistics) {
  // The display starts at -32767 and rises by at most 10240 a message: -22527, then -12287, then
  // -5000 because the next step would overshoot. The peak skips this limit and is right from the
  // first message. A received -32767 counts as the floor, so its second step stops at -18432.
  std::vector<sBallistics> cases = {
      {"three -5000", {-5000, -5000, -5000}, {-22527, -12287, -5000}, {-5000, -5000, -5000}},
      {"minus infinity", {-32767, -32767}, {-22527, -18432}, {-18432, -18432}},
  };
  // Up to 0 (four messages), then -20000 falls by 1.5 dB a message: the floor after 48.
  sBallistics fall{"falling", {0, 0, 0, 0}, {-22527, -12287, -2047, 0}, {}};
  for (int k = 1; k <= 49; ++k) {
    fall.mReceived.push_back(-20000);
    // The fall starts from 0 and loses 384 with each message. -20000 is below the floor, so the
    // display ends at -18432, reached exactly at 48 * 384.
    fall.mDisplayed.push_back(std::max(-18432, -384 * k));
  }
  // Checks the table built here, not the lookup. Entry 4 + 46 belongs to the 47th falling message,
  // 47 * 384 = 18048.
  ASSERT_EQ(fall.mDisplayed[4 + 46], -18048) << "47 messages: not yet";
  ASSERT_EQ(fall.mDisplayed[4 + 47], -18432);
  cases.push_back(fall);
  // A peak of -1000, then -5000: held for 24 messages, released with the 25th.
  sBallistics hold{"hold", {-1000}, {}, {-1000}};
  for (int k = 1; k <= 26; ++k) {
    hold.mReceived.push_back(-5000);
    // The lower level must arrive 25 times before the peak follows it. mDisplayed stays empty, so
    // this run checks the peak only.
    hold.mPeak.push_back(k < 25 ? -1000 : -5000);
  }
  cases.push_back(hold);

  for (const sBallistics& c : cases) {
    SCOPED_TRACE(c.mName);
    // Level, peak and hold count carry over from message to message, so each case needs a new
    // lookup.
    cMeterHubLookup lookup(1);
    std::vector<int> displayed, peak;
    for (int v : c.mReceived) {
      // One element in two bytes. GetLevelAndPeak then gives the smoothed level first and the held
      // peak second.
      lookup.ProcessLevels(Levels({v}).data(), 2, 1);
      displayed.push_back(lookup.GetLevelAndPeak(0).first);
      peak.push_back(lookup.GetLevelAndPeak(0).second);
    }
    if (!c.mDisplayed.empty()) {
      EXPECT_EQ(displayed, c.mDisplayed);
    }
    if (!c.mPeak.empty()) {
      EXPECT_EQ(peak, c.mPeak);
    }
  }
}

TEST_F(BindingsTest, MeterLookupReadsOnlyWhatThePayloadHolds) {
  cMeterHubLookup lookup(3);
  // Three elements in six bytes set known values, so that the shorter messages below show which
  // ones they touch.
  lookup.ProcessLevels(Levels({-100, -200, -300}).data(), 6, 3);
  // A short payload: the third element keeps its value; an odd byte is not read.
  const tBytes shortPayload = {0xFF, 0x00, 0xFE};
  // FF 00 is -256 for element 0. The single FE is half a level, so element 1 keeps -200.
  lookup.ProcessLevels(shortPayload.data(), VX_NET_DATA_SCALE(shortPayload.size()), 3);
  EXPECT_EQ(lookup.GetRawLevel(0), -256);
  EXPECT_EQ(lookup.GetRawLevel(1), -200);
  EXPECT_EQ(lookup.GetRawLevel(2), -300);
  // With length 0 the data pointer is not read, so null is accepted.
  lookup.ProcessLevels(nullptr, 0, 3);
  EXPECT_EQ(lookup.GetRawLevel(2), -300);
  // An index past the end gives the same -32767 that stands for no signal.
  EXPECT_EQ(lookup.GetRawLevel(7), -32767) << "beyond the array";
}

// Adds a unit session and its meter hub to the bindings fixture.
class MeterHubTest : public BindingsTest {
 protected:
  // The shape is set before the hub is made, because the lookups are sized from it: 16 inputs with
  // 5 meters each give the 80 elements checked below. The session number 7 appears as the prefix
  // of the hub's name.
  void SetUp() override {
    mSession.reset(new cUnitManager(nullptr, 7, QStringLiteral("Hub"), QStringLiteral("Admin"), 0));
    sUnitShape shape;
    shape.mInputs = 16;
    shape.mMixes = 16;
    mSession->mirror()->SetShape(shape);
    cSyscallLocker lock;
    mHub.reset(new cMeterHub(mSession.get()));
  }
  // The order matters: the hub goes first, the base then runs the deferred deletion of its
  // lookups, and the session the hub was built on goes last.
  void TearDown() override {
    mHub.reset();
    BindingsTest::TearDown();
    mSession.reset();
  }
  // Sends one array of levels to the hub and runs posted events, so that the signals of the
  // drivers can be counted on return.
  void Deliver(VX_NET_DATA_SCALE method, const std::vector<int>& levels) {
    mRouter.Send(mHub.get(), method, Levels(levels));
    QCoreApplication::sendPostedEvents();
  }
  std::unique_ptr<cUnitManager> mSession;
  std::unique_ptr<cMeterHub> mHub;
};

TEST_F(MeterHubTest, LookupsLinksAndDriverSelection) {
  EXPECT_TRUE(Exists("U7-SV MeterHub"));
  EXPECT_EQ(mHub->GetNumberOfParameters(), 9);
  struct sSize {
    VX_NET_DATA_SCALE mParameter;
    int mSize;
  };
  // The sizes follow from 16 channels: 16 * 5 = 80, 16 * 4 = 64 and 16 * 10 = 160. The fourth
  // lookup, with 70 elements, is not a multiple of the channels.
  for (const sSize& c : std::vector<sSize>{{4097, 80}, {4098, 64}, {4099, 160}, {4103, 70}})
    EXPECT_EQ(mHub->Lookup(c.mParameter)->Size(), c.mSize) << c.mParameter;
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u) << "no links at construction";

  // Linked from the unit's "Metering Sources" (the plain name: a unit in this process), by
  // data-gram, one way; unlinked again.
  cRecordingObject sources("Metering Sources", 8);
  // Returns 0 for no link, 1 for an ordinary link and 2 for a data-gram link to the hub. It walks
  // the inform list of the source, which is indexed from the first parameter, under the lock
  // because the builder changes such lists.
  const auto linked = [&](VX_NET_DATA_SCALE parameter) {
    cSyscallLocker lock;
    for (const sInformListEntry* e = sources.GetInformList(parameter - P); e; e = e->mNext)
      if (e->mHandle == mHub->GetHandle() && e->mMethod == parameter) return e->mDatagram != 0 ? 2 : 1;
    return 0;
  };
  mHub->LinkToMeteringSources();
  // One queued request for each of the four lookups. Nothing is linked until the builder runs.
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 4u);
  RunBuilder();
  for (VX_NET_DATA_SCALE parameter : {4097, 4098, 4099, 4103}) {
    EXPECT_EQ(linked(parameter), 2) << parameter;
    EXPECT_FALSE(Informs("U7-SV MeterHub", parameter, "Metering Sources", parameter)) << "one way";
  }
  for (VX_NET_DATA_SCALE parameter : {4100, 4101, 4102, 4104}) EXPECT_EQ(linked(parameter), 0) << parameter;
  mHub->UnlinkFromMeteringSources();
  // Unlinking is queued as well, so the links stay until this run.
  RunBuilder();
  for (VX_NET_DATA_SCALE parameter : {4097, 4098, 4099, 4103}) EXPECT_EQ(linked(parameter), 0) << parameter;

  // One request for a driver, with the lookup and element it must be bound to.
  struct sType {
    int mType, mChannel;
    VX_NET_DATA_SCALE mLookup;  // 0: no driver
    int mElement;
  };
  // The element is channel * meters per channel + the type's offset. Type 4 on channel 2 is 2 * 5
  // + 3 = 13, and type 8 on channel 3 is 3 * 4 + 3 = 15. Types 23 and 24 start at element 39 of
  // the last lookup, so channel 5 is 44 and channel 30 is 69, the last one. Channel 31 would be 70
  // and gives no driver.
  const std::vector<sType> types = {
      {1, 2, 4097, 10},  {4, 2, 4097, 13},  {5, 3, 4098, 12},  {8, 3, 4098, 15},  {9, 1, 4099, 10},
      {14, 1, 4099, 15}, {16, 1, 4099, 18}, {17, 1, 4099, 19}, {21, 1, 4099, 19}, {18, 1, 4099, 16},
      {22, 5, 4103, 5},  {23, 5, 4103, 44}, {24, 5, 4103, 44}, {0, 0, 0, 0},      {15, 0, 0, 0},
      {19, 0, 0, 0},     {20, 0, 0, 0},     {25, 0, 0, 0},     {1, 16, 0, 0},     {9, 16, 0, 0},
      {22, 70, 0, 0},    {23, 31, 0, 0},    {23, 30, 4103, 69}, {1, -1, 0, 0},
  };
  for (const sType& c : types) {
    cMeterHubDriver* driver = mHub->CreateMeterDriver(c.mType, c.mChannel, -18432, 0, false);
    // An unknown type, a negative channel and a channel past the end give a null pointer, so
    // callers have to check.
    if (c.mLookup == 0) {
      EXPECT_EQ(driver, nullptr) << c.mType << "/" << c.mChannel;
      continue;
    }
    ASSERT_NE(driver, nullptr) << c.mType << "/" << c.mChannel;
    EXPECT_EQ(driver->Lookup(), mHub->Lookup(c.mLookup)) << c.mType;
    EXPECT_EQ(driver->Index(), c.mElement) << c.mType;
    // The lookup is the driver's Qt parent and deletes it.
    EXPECT_EQ(driver->parent(), mHub->Lookup(c.mLookup));
  }
}

TEST_F(MeterHubTest, DriversFollowTheirElement) {
  // The last argument makes a driver live, which means that it signals changes. Type 1 on channel
  // 0 reads element 0 and type 2 reads element 1.
  cMeterHubDriver* live = mHub->CreateMeterDriver(1, 0, -18432, 0, true);
  cMeterHubDriver* still = mHub->CreateMeterDriver(1, 0, -18432, 0, false);
  cMeterHubDriver* other = mHub->CreateMeterDriver(2, 0, -18432, 0, true);
  QSignalSpy liveSpy(live, &cMeterHubDriver::StateChanged);
  QSignalSpy stillSpy(still, &cMeterHubDriver::StateChanged);
  QSignalSpy otherSpy(other, &cMeterHubDriver::StateChanged);
  const int inputs = mHub->Lookup(4097)->Size();
  // A full-length array, with the elements not looked at held at -32767.
  std::vector<int> levels(size_t(inputs), -32767);
  levels[0] = -9216;
  levels[1] = -18432;
  // Element 0 shows -22527, -12287 and -9216 and then stays there, so four messages are enough to
  // settle it.
  for (int k = 0; k < 4; ++k) Deliver(4097, levels);
  EXPECT_EQ(live->gainValue(), -9216);
  // -9216 is halfway between -18432 and 0.
  EXPECT_FLOAT_EQ(live->value(), 0.5f);
  EXPECT_EQ(still->gainValue(), -9216) << "read at every read";
  EXPECT_EQ(stillSpy.count(), 0) << "a driver that is not live never signals";
  const int changes = liveSpy.count();
  EXPECT_GE(changes, 2);
  // Element 1 reached the floor after the first two messages and stayed.
  EXPECT_EQ(otherSpy.count(), 2);
  Deliver(4097, levels);
  EXPECT_EQ(liveSpy.count(), changes) << "unchanged: nothing";
  // From here on both drivers signal with each message, even when nothing has changed. For a
  // driver that was not live the call also turns it live, as checked below.
  other->NotifyOnEveryUpdate();
  still->NotifyOnEveryUpdate();
  Deliver(4097, levels);
  EXPECT_EQ(otherSpy.count(), 3);
  EXPECT_EQ(stillSpy.count(), 1);
  EXPECT_TRUE(still->Live());

  // Fractions over -18432..0, single precision and clamped.
  struct sFraction {
    GAIN mGain;
    float mFraction;
  };
  // The fraction is (gain + 18432) / 18432, held between 0 and 1: -30000 is below the range and
  // gives 0, 500 is above it and gives 1.
  for (const sFraction& c : std::vector<sFraction>{{-9216, 0.5f}, {-30000, 0.0f}, {500, 1.0f}, {0, 1.0f}})
    EXPECT_FLOAT_EQ(live->FractionOfGain(c.mGain), c.mFraction) << c.mGain;
  EXPECT_EQ(live->RawLevel(), -9216);
  EXPECT_EQ(live->LevelAndPeak(), (QPair<GAIN, GAIN>(-9216, -9216)));

  // Other methods go to the base; a short array changes only what it holds.
  cTraceCapture capture;
  mRouter.Send(mHub.get(), 4100, {1, 2});
  // A single byte is less than one level, so element 0 keeps its value.
  mRouter.Send(mHub.get(), 4097, {0xF0});
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(live->gainValue(), -9216);
}

// The net object has to leave the registry at once, while the Qt objects that it owns are removed
// by a deferred deletion.
TEST_F(MeterHubTest, DestroyedHubLeavesTheRegistryAtOnceAndItsLookupsLater) {
  cMeterHubDriver* driver = mHub->CreateMeterDriver(22, 0, -18432, 0, true);
  // The guards turn null when their objects are deleted, so the test can look at them afterwards
  // without touching freed memory.
  QPointer<cMeterHubDriver> guard(driver);
  QPointer<cMeterHubLookup> lookup(mHub->Lookup(4103));
  mHub.reset();
  EXPECT_FALSE(Exists("U7-SV MeterHub"));
  EXPECT_FALSE(lookup.isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(lookup.isNull());
  // The driver is a child of the lookup and goes with it.
  EXPECT_TRUE(guard.isNull());
}

// ---------------------------------------------------------------- mixer-configuration discovery

class cReportingDiscovery : public cMixerConfigurationDiscovery {
 public:
  using cMixerConfigurationDiscovery::cMixerConfigurationDiscovery;
  // The hooks add their entries here in the order in which they are called, so the tests check the
  // order as well as the content.
  std::vector<std::string> mReports;

 protected:
  void ZoneCountChanged(UBYTE previous, UBYTE now) override {
    // to_string promotes the byte to an integer, so the report shows a number and not a character.
    mReports.push_back("zones " + std::to_string(previous) + ">" + std::to_string(now));
  }
  void InputStereoPairChanged(UBYTE pair) override { mReports.push_back("input " + std::to_string(pair)); }
  // Reads the flag back inside the hook, so the new flag must be stored before the hook is called.
  // With the order reversed the report would show the old state.
  void ZoneStereoPairChanged(UBYTE pair) override {
    mReports.push_back("pair " + std::to_string(pair) + (IsZonePairStereo(pair) ? " on" : " off"));
  }
  void XOverWaysChanged() override { mReports.push_back("ways"); }
};

// 16 mixes: zone count, 16 ways, 8 stereo flags, 8 mono-sub flags.
tBytes Zones(UBYTE count, const std::vector<UBYTE>& ways, const std::vector<UBYTE>& stereo,
             const std::vector<UBYTE>& monoSubs) {
  // Lists shorter than their field are filled with zeros, so the result always has 1 + 16 + 8 + 8
  // = 33 bytes. Tests of short payloads write their bytes out instead.
  tBytes bytes{count};
  for (size_t k = 0; k < 16; ++k) bytes.push_back(k < ways.size() ? ways[k] : 0);
  for (size_t k = 0; k < 8; ++k) bytes.push_back(k < stereo.size() ? stereo[k] : 0);
  for (size_t k = 0; k < 8; ++k) bytes.push_back(k < monoSubs.size() ? monoSubs[k] : 0);
  return bytes;
}

// Runs the discovery object with 16 inputs and 16 mixes, beside a recorder that carries the unit's
// plain object name.
class DiscoveryTest : public BindingsTest {
 protected:
  void SetUp() override {
    mUnit.reset(new cRecordingObject("Mixer Configuration", 4));
    cSyscallLocker lock;
    mDiscovery.reset(new cReportingDiscovery("", "U3-Mixer Configuration", 16, 16));
  }
  // The discovery object goes before the recorder and both go before the base fixture finishes.
  void TearDown() override {
    mDiscovery.reset();
    mUnit.reset();
    BindingsTest::TearDown();
  }
  std::unique_ptr<cRecordingObject> mUnit;
  std::unique_ptr<cReportingDiscovery> mDiscovery;
};

TEST_F(DiscoveryTest, ZoneLayoutIsStoredAndReportedOncePerChange) {
  cReportingDiscovery& d = *mDiscovery;
  EXPECT_EQ(d.GetNumberOfParameters(), 4);
  EXPECT_EQ(d.GetZonesInUse(), 0);
  // Its two links to "<host>/Mixer Configuration" are queued (made against a unit over TCP).
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 2u);
  // Drops the two queued links. The tests send their reports straight to the object and need none
  // of them.
  gSystemBuilder->AbortAllLinksAndExitbusy();

  // Zone count 4: ways of zones 5 and 6 dropped; pairs 0 to 2 taken, 3 to 7 false; a mono
  // sub of a pair that is not stereo dropped.
  const tBytes layout = Zones(4, {2, 0, 3, 1, 0, 4, 2}, {1, 0, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1});
  mRouter.Send(&d, P, layout);
  // The zone count is reported first, then the ways once for the whole array, then each changed
  // pair in rising order. Pair 1 was off and stays off, so it is not named, and mono-sub flags
  // have no report of their own.
  const std::vector<std::string> first = {"zones 0>4", "ways", "pair 0 on", "pair 2 on"};
  EXPECT_EQ(d.mReports, first);
  const std::vector<int> ways = {2, 0, 3, 1, 0, 0, 0};
  for (size_t z = 0; z < ways.size(); ++z) EXPECT_EQ(d.GetXOverWays(UBYTE(z)), ways[z]) << z;
  // Pairs 3 to 7 are set in the message and must still read false, because they lie beyond the
  // pairs taken for four zones.
  for (int p = 0; p < 8; ++p) EXPECT_EQ(d.IsZonePairStereo(UBYTE(p)), p == 0 || p == 2) << p;
  // Flags 1, 2 and 3 are set in the message. Pair 1 is not stereo and pair 3 was dropped, so only
  // pair 2 keeps its mono sub.
  for (int p = 0; p < 8; ++p) EXPECT_EQ(d.IsMonoSub(UBYTE(p)), p == 2) << p;

  // The same report again: nothing.
  d.mReports.clear();
  mRouter.Send(&d, P, layout);
  EXPECT_TRUE(d.mReports.empty());
  EXPECT_TRUE(mRouter.Received(P).empty()) << "nothing passed on";

  // Fewer zones: the count first, then the ways and the pairs it drops.
  mRouter.Send(&d, P, Zones(2, {2, 0, 3, 1}, {1, 0, 1}, {}));
  // The message still sets pair 2 and the ways of zones 2 and 3. With two zones they are dropped,
  // and that loss is what gets reported. Pair 0 is unchanged and not named.
  EXPECT_EQ(d.mReports, (std::vector<std::string>{"zones 4>2", "ways", "pair 2 off"}));
  EXPECT_EQ(d.GetXOverWays(2), 0);
  EXPECT_TRUE(d.IsZonePairStereo(0));
  // The mono sub goes together with the stereo pair it belonged to.
  EXPECT_FALSE(d.IsMonoSub(2));
  d.mReports.clear();
  mRouter.Send(&d, P, Zones(0, {}, {}, {}));
  EXPECT_EQ(d.mReports, (std::vector<std::string>{"zones 2>0", "ways", "pair 0 off"}));
}

TEST_F(DiscoveryTest, InputPairsAndShortPayloads) {
  cReportingDiscovery& d = *mDiscovery;
  cTraceCapture capture;
  // One byte for each of the 8 input pairs. The 2 is not a proper boolean but still counts as
  // true, with a trace.
  mRouter.Send(&d, P + 2, {1, 0, 2, 0, 0, 0, 0, 1});
  EXPECT_EQ(d.mReports, (std::vector<std::string>{"input 0", "input 2", "input 7"}));
  EXPECT_TRUE(d.IsInputPairStereo(2));
  EXPECT_TRUE(capture.Contains("Bad conversion to boolean for UBYTE with value 0x2"));

  // Short payloads: read as far as they go, the rest stays; the trace names the length.
  d.mReports.clear();
  mRouter.Send(&d, P + 2, {0, 0});
  // Pair 1 is also in the payload, but it was false already, so only pair 0 is reported.
  EXPECT_EQ(d.mReports, std::vector<std::string>{"input 0"});
  EXPECT_TRUE(d.IsInputPairStereo(2));
  EXPECT_TRUE(capture.Contains("input pairs of 2 bytes"));
  // A full layout gives known values, so that the 3-byte message below shows what it leaves alone.
  mRouter.Send(&d, P, Zones(4, {1, 1, 1, 1}, {1, 1}, {1}));
  d.mReports.clear();
  // Holds only the count and the ways of zones 0 and 1. The stereo and mono-sub flags are missing
  // and keep their values.
  mRouter.Send(&d, P, {6, 2, 2});
  EXPECT_EQ(d.mReports, (std::vector<std::string>{"zones 4>6", "ways"}));
  EXPECT_EQ(d.GetXOverWays(1), 2);
  EXPECT_EQ(d.GetXOverWays(2), 1) << "beyond the payload: kept";
  EXPECT_TRUE(d.IsZonePairStereo(1));
  EXPECT_TRUE(d.IsMonoSub(0));
  EXPECT_TRUE(capture.Contains("zone layout of 3 bytes"));
  d.mReports.clear();
  mRouter.Send(&d, P, {});
  EXPECT_TRUE(d.mReports.empty());
  // An empty payload does not even hold the count, so it must not be read as zero zones.
  EXPECT_EQ(d.GetZonesInUse(), 6);
}

// ---------------------------------------------------------------- QML control backends

// Names of the signals seen, in order, with their arguments.
class cBackendLog : public QObject {
 public:
  // Logs the three signals that a choice gives, as text and in the order of emission, so that one
  // comparison covers their order, number and arguments.
  explicit cBackendLog(cQMLListBoxBackend* list) {
    connect(list, &cQMLListBoxBackend::currentIndexChanged, this,
            [this](int i) { mSeen.push_back("index " + std::to_string(i)); });
    connect(list, &cQMLListBoxBackend::currentDescriptionChanged, this,
            [this](const QString& d) { mSeen.push_back("description " + d.toStdString()); });
    connect(list, &cQMLListBoxBackend::valueChanged, this,
            [this](UBYTE v) { mSeen.push_back("value " + std::to_string(v)); });
  }
  // Logs the signals for external control instead. A list backend passed directly would match the
  // other constructor, so a caller who wants this one has to cast it.
  explicit cBackendLog(cQMLUserControl* control) {
    connect(control, &cQMLUserControl::displayAsConnectedChanged, this,
            [this](bool on) { mSeen.push_back(on ? "displayed" : "not displayed"); });
    connect(control, &cQMLUserControl::ConnectionChanged, this,
            [this](bool on) { mSeen.push_back(on ? "connected" : "disconnected"); });
    for (auto signal : {&cQMLUserControl::ToggleConnection, &cQMLUserControl::ConnectionRequested,
                        &cQMLUserControl::DisconnectionRequested})
      connect(control, signal, this, [this, signal] {
        // The three requests carry no argument, so each slot keeps the signal it was connected to
        // and takes the name from that.
        mSeen.push_back(signal == &cQMLUserControl::ToggleConnection      ? "toggle"
                        : signal == &cQMLUserControl::ConnectionRequested ? "request"
                                                                          : "disconnect request");
      });
  }
  // Returns the log and empties it, so each check sees only what has happened since the one
  // before.
  std::vector<std::string> Take() {
    std::vector<std::string> seen;
    seen.swap(mSeen);
    return seen;
  }
  std::vector<std::string> mSeen;
};

TEST_F(BindingsTest, ListBackendFollowsTheUnitAndItsDescriptions) {
  QObject owner;
  // The values belonging to the three texts are 0, 5 and 9. The length is given because the first
  // value is a NUL, which would otherwise end the string at once.
  auto* list = new cQMLListBoxBackend("SV Choice", {"Off", "Low", "High"}, QByteArray("\x00\x05\x09", 3),
                                      cControlData(), &owner);
  EXPECT_EQ(list->Driver()->parent(), &owner) << "the driver's Qt parent is the backend's";
  EXPECT_EQ(list->descriptions()->parent(), list);
  EXPECT_EQ(list->descriptions()->count(), 3);
  cBackendLog log(list);

  struct sCase {
    UBYTE mUnitValue;
    std::vector<std::string> mSeen;
  };
  // A value from the unit gives the three signals twice over, in the same order. 7 is not one of
  // the choices: the index becomes -1 and the description empty, but the value is stored, since it
  // is what the unit holds.
  const std::vector<sCase> cases = {
      {5, {"index 1", "description Low", "value 5", "index 1", "description Low", "value 5"}},
      {7, {"index -1", "description ", "value 7", "index -1", "description ", "value 7"}},
  };
  for (const sCase& c : cases) {
    mRouter.Send(Object("SV Choice"), P, {c.mUnitValue});
    EXPECT_EQ(log.Take(), c.mSeen) << int(c.mUnitValue);
    EXPECT_EQ(list->value(), c.mUnitValue);
  }
  EXPECT_TRUE(list->currentDescription().isEmpty());

  // From QML: once for a change, sent on the driver's next poll.
  mRouter.Subscribe(Object("SV Choice"), P);
  RouterTick();  // the object's first poll takes the value it holds
  // Index 2 stands for the value 9. A change from the PC side gives the three signals once, not
  // twice as for the unit.
  list->setCurrentIndex(2);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"index 2", "description High", "value 9"}));
  list->setValue(5);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"index 1", "description Low", "value 5"}));
  // Unlike a value from the unit, one set here must be among the choices. 8 is ignored and the
  // backend stays at 5.
  list->setValue(8);  // not a choice
  EXPECT_TRUE(log.Take().empty());
  // Nothing has been sent so far, as the driver waits for its poll. The poll then sends 5, the
  // last value set.
  EXPECT_TRUE(mRouter.Received(P).empty());
  RouterTick();
  ASSERT_FALSE(mRouter.Received(P).empty());
  EXPECT_EQ(mRouter.Received(P).back().mPayload, tBytes{5});

  // Cleared choices: no descriptions, the value kept.
  list->ClearChoices();
  EXPECT_EQ(list->descriptions()->count(), 0);
  EXPECT_EQ(list->value(), 5);
  // With no choices left the kept value matches none, hence -1.
  EXPECT_EQ(list->currentIndex(), -1);
}

TEST_F(BindingsTest, ListBackendWithFewerDescriptionsThanValuesTraces) {
  cTraceCapture capture;
  // Three values but only two texts. The number of values decides which indexes are valid, so
  // index 2 can be selected and merely has no description.
  cQMLListBoxBackend list("SV Short List", {"A", "B"}, QByteArray("\x01\x02\x03", 3), cControlData(), nullptr);
  list.setCurrentIndex(1);
  EXPECT_EQ(list.currentDescription(), QStringLiteral("B"));
  EXPECT_EQ(capture.Count("List box index out of range"), 0);
  list.setCurrentIndex(2);
  EXPECT_EQ(list.currentIndex(), 2);
  EXPECT_TRUE(list.currentDescription().isNull());
  // At least one trace is asked for and not an exact number, since the description can be looked
  // up more than once.
  EXPECT_GE(capture.Count("List box index out of range"), 1);
}

TEST_F(BindingsTest, ListBackendDriverIsDeletedOnceWhoeverGoesFirst) {
  // The shared parent goes, in both orders of its children: the backend before the driver
  // (the backend deletes it), and the driver before the backend (the parent deletes it).
  for (bool driverFirst : {false, true}) {
    auto* owner = new QObject();
    auto* list = new cQMLListBoxBackend("SV Owned List", {"A"}, QByteArray("\x01", 1), cControlData(), owner);
    QPointer<cQtSignalSlotListBoxDriver> driver(list->Driver());
    QPointer<cQMLListBoxBackend> backend(list);
    if (driverFirst) {
      // QObject deletes its children in list order. Taking the backend out and adding it again
      // puts it behind the driver, so the driver goes first.
      list->setParent(nullptr);
      list->setParent(owner);  // now after the driver
      // Makes sure that the reordering worked, as otherwise both rounds would test the same order.
      ASSERT_EQ(owner->children().first(), driver.data());
    }
    delete owner;
    EXPECT_TRUE(driver.isNull());
    EXPECT_TRUE(backend.isNull());
    EXPECT_FALSE(Exists("SV Owned List"));
  }

  // The driver gone first (its parent's other children went before the backend).
  QObject parent;
  auto* second = new cQMLListBoxBackend("SV Second List", {"A"}, QByteArray("\x01", 1), cControlData(), &parent);
  QSignalSpy about(second, &cQMLUserControl::AboutToBeDeleted);
  // The backend has to notice that its driver has gone. From here on Driver() is null, the index
  // reads -1, and setting an index or asking for external control does nothing.
  delete second->Driver();
  EXPECT_EQ(second->Driver(), nullptr);
  EXPECT_EQ(second->currentIndex(), -1);
  second->setCurrentIndex(0);  // nothing to drive
  second->requestToggleExternalControl();
  // Deleting the backend takes it off the parent's list, so the parent does not delete it again at
  // the end of the test.
  delete second;
  EXPECT_FALSE(Exists("SV Second List"));
}

TEST_F(BindingsTest, ContinuousBackendValuesRangeAndZero) {
  struct sZero {
    UWORD mMinimum, mMaximum;
    double mZero;
  };
  // The zero value is where 0x8000 lies in the range, as a fraction. For 0x7600 to 0x8A00 that is
  // 0x0A00 / 0x1400 = 0.5. A range wholly below 0x8000 gives 1, one wholly above gives 0, and an
  // empty range gives 0 instead of dividing by zero.
  for (const sZero& c : std::vector<sZero>{
           {0x7600, 0x8A00, 0.5}, {0, 0x7FFF, 1.0}, {0x9000, 0xA000, 0.0}, {0x8000, 0x8000, 0.0}, {0, 0xFFFF, 0x8000 / 65535.0}}) {
    cQMLContinuousControllerBackend backend(nullptr, cControlData(), c.mMinimum, c.mMaximum, false);
    EXPECT_NEAR(backend.zeroValue(), c.mZero, 1e-6) << c.mMinimum << ".." << c.mMaximum;
  }

  cQMLContinuousControllerBackend backend("SV Level", cControlData(), 0, 1000, false);
  // Here the driver is a child of the backend itself, unlike the list backend, whose driver shares
  // its parent.
  EXPECT_EQ(backend.Driver()->parent(), &backend);
  EXPECT_EQ(backend.parent(), nullptr);
  QSignalSpy value(&backend, &cQMLContinuousControllerBackend::ValueChanged);
  QSignalSpy property(&backend, &cQMLContinuousControllerBackend::ValuePropertyChanged);
  QSignalSpy range(&backend, &cQMLContinuousControllerBackend::rangeChanged);
  backend.setValue(0.25);
  // The value is a fraction of the range and the network value lies within it: 0.25 of 0 to 1000
  // is 250.
  EXPECT_EQ(backend.networkValue(), 250);
  EXPECT_DOUBLE_EQ(backend.value(), 0.25);
  EXPECT_EQ(property.count(), 1);
  backend.SetNetworkValue(500);
  EXPECT_DOUBLE_EQ(backend.property("value").toDouble(), 0.5);
  // 0x0320 is 800, high byte first, which reads as 0.8 of the range.
  mRouter.Send(Object("SV Level"), P, {0x03, 0x20});  // 800 from the unit
  EXPECT_EQ(backend.property("network_value").toInt(), 800);
  EXPECT_GE(value.count(), 1);
  EXPECT_FLOAT_EQ(value.back()[0].toFloat(), 0.8f);
  backend.setRange(100, 300, false);
  EXPECT_EQ(range.count(), 2);
  // The range is the distance between the ends, 300 - 100, not the maximum.
  EXPECT_EQ(backend.range(), 200);

  // Linked through the driver; sent on the next tick.
  cRecordingObject unit("Unit Level", 4);
  backend.Link("Unit Level", P + 1, false, true);
  RunBuilder();
  EXPECT_TRUE(Informs("SV Level", P, "Unit Level", P + 1));
  EXPECT_TRUE(Informs("Unit Level", P + 1, "SV Level", P));
  // Lets the object's first poll pass before the value is changed, so that the next tick sends
  // 150.
  RouterTick();
  backend.SetNetworkValue(150);
  RouterTick();
  ASSERT_FALSE(unit.Received(P + 1).empty());
  // The network value itself goes out in two bytes, not its fraction of the range, which would be
  // 0.25.
  EXPECT_EQ(unit.Received(P + 1).back().mPayload, (tBytes{0, 150}));
}

TEST_F(BindingsTest, ExternalControlOfTheBackends) {
  // The manager holds one widget at a time. The test follows how that place is taken, handed over
  // and given up, and what each control signals on the way.
  cTestControllerManager manager;
  cRecordingObject hardware("Hardware Controller", 5);
  // Only a control with the CONNECTABLE flag may ask for the hardware controller.
  const cControlData connectable(&manager, cControlData::CONNECTABLE);

  // The list steps by deltas (4097 to the manager's delta parameter), without a range.
  cQMLListBoxBackend list("SV Toggle List", {"A", "B"}, QByteArray("\x01\x02", 2), connectable, nullptr);
  // The cast selects the log of connection signals. Without it the log would follow index,
  // description and value.
  cBackendLog listLog(static_cast<cQMLUserControl*>(&list));
  list.requestToggleExternalControl();
  // The request queues links, and they exist only after the builder has run.
  RunBuilder();
  EXPECT_EQ(manager.Widget(), &list);
  EXPECT_EQ(manager.ValueParameter(), 4097);
  // 0 means that no range parameter is given.
  EXPECT_EQ(manager.RangeParameter(), 0);
  EXPECT_EQ(manager.ManagerParameter(), UWORD(cExternalControllerManagerBase::MANAGER_DELTA));
  EXPECT_TRUE(Informs("Hardware Controller", 4100, "SV Toggle List", 4097));
  EXPECT_EQ(listLog.Take(), (std::vector<std::string>{"displayed", "connected"}));
  EXPECT_TRUE(list.displayAsConnected());

  // The continuous backend takes over: values to 4096 with the range from 4098.
  cQMLContinuousControllerBackend level("SV Toggle Level", connectable, 0, 1000, false);
  cBackendLog levelLog(&level);
  // The list still holds the controller. Asking for the level replaces it without a disconnect
  // request for the list.
  level.requestToggleExternalControl();
  RunBuilder();
  EXPECT_EQ(manager.Widget(), &level);
  EXPECT_EQ(manager.ValueParameter(), 4096);
  EXPECT_EQ(manager.RangeParameter(), 4098);
  EXPECT_EQ(manager.ManagerParameter(), UWORD(cExternalControllerManagerBase::MANAGER_VALUE));
  EXPECT_TRUE(Informs("SV Toggle Level", 4098, "Hardware Controller", 4098));
  EXPECT_TRUE(Informs("Hardware Controller", 4096, "SV Toggle Level", 4096));
  // The control that lost the controller is told as well, first that it is no longer shown as
  // connected, then that it is disconnected.
  EXPECT_EQ(listLog.Take(), (std::vector<std::string>{"not displayed", "disconnected"}));
  EXPECT_EQ(levelLog.Take(), (std::vector<std::string>{"displayed", "connected"}));

  // Not the manager's widget: the list's disconnect request does nothing; the level's
  // toggle disconnects it.
  list.requestDisconnectExternalControl();
  EXPECT_EQ(manager.Widget(), &level);
  level.requestToggleExternalControl();
  // The links are taken down through the builder too, so the absence of a link can be checked only
  // after this run.
  RunBuilder();
  EXPECT_EQ(manager.Widget(), nullptr);
  EXPECT_EQ(levelLog.Take(), (std::vector<std::string>{"not displayed", "disconnected"}));
  EXPECT_FALSE(Informs("Hardware Controller", 4096, "SV Toggle Level", 4096));

  // Shown as connected first: connecting then only reports the connection.
  level.DisplayAsConnectedToExternalControl();
  // Each of these calls is made twice. The repeat finds the state already set and signals nothing.
  level.DisplayAsConnectedToExternalControl();
  level.ConnectedToExternalControl();
  level.ConnectedToExternalControl();
  EXPECT_EQ(levelLog.Take(), (std::vector<std::string>{"displayed", "connected"}));

  // The two display requests serve controls that are not connectable only.
  level.DisconnectedFromExternalControl();
  // Discards the signals of the disconnection, so that the next check sees the display request
  // alone.
  levelLog.Take();
  level.requstDisplayAsConnectedToExternalControl();
  EXPECT_TRUE(levelLog.Take().empty());
  // It has a manager but not the CONNECTABLE flag, so the display requests work for it. The
  // repeated first request again signals only once.
  cQMLContinuousControllerBackend plain("SV Plain Level", cControlData(&manager), 0, 1000, false);
  cBackendLog plainLog(&plain);
  plain.requstDisplayAsConnectedToExternalControl();
  plain.requstDisplayAsConnectedToExternalControl();
  plain.requstDisplayAsDisconnectedFromExternalControl();
  EXPECT_EQ(plainLog.Take(), (std::vector<std::string>{"displayed", "not displayed"}));

  // Requests from the control: connectable, not inhibited, not latched while connected.
  struct sRequest {
    // The state of a control before the requests are made, and the signals that must come out.
    bool mConnectable, mInhibited, mLatched, mConnected;
    std::vector<std::string> mSeen;  // after toggle, request, disconnect request
  };
  // Inhibiting stops the toggle and the connect request but not the disconnect request, so a
  // control can still be released. The latch stops only the toggle, and only while connected,
  // because a toggle would then disconnect. A control that is not connectable passes on none of
  // them.
  const std::vector<sRequest> requests = {
      {true, false, false, false, {"toggle", "request", "disconnect request"}},
      {true, true, false, false, {"disconnect request"}},
      {true, false, true, true, {"request", "disconnect request"}},
      {true, false, true, false, {"toggle", "request", "disconnect request"}},
      {false, false, false, false, {}},
  };
  for (const sRequest& r : requests) {
    cQMLUserControl control(cControlData(nullptr, r.mConnectable ? cControlData::CONNECTABLE : 0), nullptr);
    control.SetConnectionInhibited(r.mInhibited);
    control.SetLatchConnection(r.mLatched);
    // Done before the log exists, so that the signals of this connection do not appear among the
    // expected ones.
    if (r.mConnected) control.ConnectedToExternalControl();
    cBackendLog log(&control);
    control.PublicToggleConnection();
    control.PublicRequestConnection();
    control.PublicRequestDisconnection();
    // There is no manager to ask, so this request must add nothing to the log.
    control.RequestToggleExternalControl("SV Toggle Level", 4096, 0, cExternalControllerManagerBase::CONTROL_VALUE);
    EXPECT_EQ(log.Take(), r.mSeen) << r.mConnectable << r.mInhibited << r.mLatched << r.mConnected;
  }
}

TEST_F(BindingsTest, ListBackendWithoutNetObjectAsksNoLink) {
  cTestControllerManager manager;
  cTraceCapture capture;
  // It is connectable and has a manager but was given no net object name, so there is nothing that
  // could be linked. The request must end in a trace, with no widget set and no link queued.
  cQMLListBoxBackend list(nullptr, {"A"}, QByteArray("\x01", 1), cControlData(&manager, cControlData::CONNECTABLE),
                          nullptr);
  list.requestToggleExternalControl();
  EXPECT_EQ(manager.Widget(), nullptr);
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), 0u);
  EXPECT_TRUE(capture.Contains("without a net object"));
}

TEST_F(BindingsTest, MeterHubDriverIsAKnownMetaType) {
  // Looking up a type by its name finds it only once it is registered, so this call has to come
  // first. The text must match the registered name, including the asterisk.
  RegisterTypes();
  EXPECT_TRUE(QMetaType::fromName("cMeterHubDriver*").isValid());
}

}  // namespace
