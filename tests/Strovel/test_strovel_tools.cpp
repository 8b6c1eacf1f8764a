// The tools page's backends (analyser, meter ballistics, chromatic meter, signal
// generators) against objects of this process that stand in for the unit's, and the whole
// page against a real 32-channel unit program on this test's own loopback address.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QSignalSpy>
#include <QThread>
#include <functional>
#include <memory>
#include <thread>

#include "ChromaticMeterBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "MeteringBallisticsBackend.h"
#include "MeteringRepeaterBase.h"
#include "MirrorParts.h"
#include "RTABackend.h"
#include "SignalGeneratorBackend.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/QmlPageHarness.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "ToolsPage.h"
#include "ToolsRows.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitObjectMessages.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {

// Registering happens while this constant is initialised, before main runs the tests. GoogleTest
// takes ownership of the environment, sets it up before the first test and tears it down after the
// last, so nothing here may delete it. The constant exists only to make the call happen.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;
typedef sChromaticMeterRows C;
typedef sSignalGeneratorRows G;

QList<int> Rgb(int r, int g, int b) { return {r, g, b}; }
// An 8-bit colour as the backends hold it (16-bit components, each times 257).
QColor Rgb64(int r, int g, int b) { return QColor::fromRgba64(ushort(r * 257), ushort(g * 257), ushort(b * 257)); }

// A hub's parameter as the unit's answer delivers it.
void Deliver(cParamHub* hub, VX_NET_DATA_SCALE method, const tBytes& payload) {
  {
    // The lock covers only the entry into the hub. It is released at the end of this block, so the
    // slots run by the posted events below do not run under it.
    cSyscallLocker lock;
    cVIDurMessage message = MakeMessage(LOCAL_CONNECTION_ID, hub->GetHandle(), 0xFFFFFFFF, method, payload);
    hub->EntrypointMessage(message);
  }
  // What the hub posted to objects of this thread is handled here, before the caller looks at the
  // backend.
  QCoreApplication::sendPostedEvents();
}

// An object's parameter informed to the objects linked to it.
void Inform(cRecordingObject& from, VX_NET_DATA_SCALE method, const tBytes& payload) {
  // Unlike Deliver, this starts at the recording object and travels over the links made to it. A
  // test therefore has to wait for LinksDone first, or there is nobody to inform.
  cVIDurMessage message = MakeMessage(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, method, payload);
  cSyscallLocker lock;
  from.InformOtherObjects(message);
}

// The last payload of method the object received, once check holds for it.
bool Sees(cRecordingObject& object, VX_NET_DATA_SCALE method, const std::function<bool(const tBytes&)>& check) {
  // Only the newest payload of the method counts: an earlier mismatch does no harm, but an equal
  // payload left from an earlier step satisfies the check at once. Use a value that differs from
  // the one sent before.
  return WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    const auto got = WithMethod(object.Received(), method);
    return !got.empty() && check(got.back().mPayload);
  });
}

}  // namespace

// Both backends without a unit: "Chromatic Meter", "Signal Generator 01" and "03" and the
// meter repeater are objects of this process.
class ToolsLocal : public ::testing::Test {
 protected:
  // The recording objects are made first, under the registry lock, so that they exist when the
  // backends look them up by name. Finding and linking go on after the constructors return, hence
  // the two waits at the end.
  void SetUp() override {
    {
      cSyscallLocker lock;
      mMeter.reset(new cRecordingObject("Chromatic Meter", C::NUMBER_OF_PARAMETERS));
      mGenerator1.reset(new cRecordingObject("Signal Generator 01", G::NUMBER_OF_PARAMETERS));
      mGenerator3.reset(new cRecordingObject("Signal Generator 03", G::NUMBER_OF_PARAMETERS));
      mRepeater.reset(new cRecordingObject(cUnitMirror::METER_REPEATER_NAME, cMeteringRepeaterBase::NUMBER_OF_PARAMETERS));
    }
    mChrom.reset([](cMirrorParts& parts) { return parts.Own(new cChromaticMeterBackend(nullptr)); });
    mSigGen.reset([](cMirrorParts& parts) { return parts.Own(new cSignalGeneratorBackend(nullptr)); });
    ASSERT_TRUE(nConnectedPC::LinksDone());
    // The meter's handle stays negative until the look-up has answered. reset() sends nothing
    // before that.
    ASSERT_TRUE(WaitFor([&] { return mChrom->MeterHandle() >= 0; }));
  }
  // The reverse of SetUp: the backends go first, while the objects they are linked to still exist.
  void TearDown() override {
    mSigGen.reset();
    mChrom.reset();
    // Deletions asked for with deleteLater wait for an event loop, which is not running here.
    // Asking for this event type by name carries them out now, before the recording objects go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mRepeater.reset();
    mGenerator3.reset();
    mGenerator1.reset();
    mMeter.reset();
  }
  // The list holds plain QObject pointers, hence the cast. It gives null if the entry is of
  // another class.
  cChromaticMeterStepBackend* Step(int s) const { return qobject_cast<cChromaticMeterStepBackend*>(mChrom->steps().at(s)); }

  tOwned<cRecordingObject> mMeter, mGenerator1, mGenerator3, mRepeater;
  tPartsOf<cChromaticMeterBackend> mChrom;
  tPartsOf<cSignalGeneratorBackend> mSigGen;
};

TEST_F(ToolsLocal, EveryPaletteColourGoesOutAsItsBytesAndReadsBackAfterTheEcho) {
  struct sCase {
    int index;
    const char* label;
    tBytes bytes;
  };
  const sCase cases[] = {
      {0, "White", {204, 204, 204}},  {1, "Red", {255, 0, 0}},        {2, "Orange", {255, 102, 0}},
      {3, "Orange/Yellow", {210, 159, 0}}, {4, "Yellow", {204, 204, 0}}, {5, "Green", {0, 210, 0}},
      {6, "Green/Blue", {0, 153, 99}}, {7, "Blue", {0, 0, 255}},      {8, "Blue/Red", {128, 0, 255}},
      {9, "Off", {0, 0, 0}},
  };
  ASSERT_EQ(cChromaticMeterBackend::mappedColourLabels().size(), 10);
  ASSERT_EQ(mChrom->steps().size(), C::STEPS);
  EXPECT_EQ(Step(4)->label(), QStringLiteral("Active 'Open Mic'"));
  for (const sCase& c : cases) {
    // The remainder keeps the step within the list when the palette index runs past the last step,
    // so one loop covers the whole palette and uses the steps in turn.
    const int s = c.index % C::STEPS;
    cChromaticMeterStepBackend* step = Step(s);
    EXPECT_EQ(cChromaticMeterBackend::mappedColourLabels().at(c.index), QLatin1String(c.label));
    step->setMappedColour(c.index);
    // The set itself sends the bytes to the meter. The Deliver that follows plays the unit's echo
    // of them, without which the driver could stay pending.
    EXPECT_TRUE(Sees(*mMeter, C::METHOD_COLOUR + s, [&](const tBytes& b) { return b == c.bytes; })) << c.label;
    Deliver(mChrom->Hub(), C::METHOD_COLOUR + s, c.bytes);
    EXPECT_TRUE(WaitFor([&] {
      QCoreApplication::sendPostedEvents();
      // Both conditions are needed: the index is worked out from the bytes held, and pending()
      // tells whether the set still waits for its echo.
      return step->mappedColour() == c.index && !step->ColourDriver()->pending();
    })) << c.label;
    // QColor compares its 16-bit components, so the expected colour has to be built at that depth:
    // 204 becomes 204 * 257 = 52428, and 255 becomes the full 65535.
    const QColor expected = Rgb64(c.bytes[0], c.bytes[1], c.bytes[2]);
    EXPECT_EQ(step->rgbColour(), expected) << c.label;
  }
}

TEST_F(ToolsLocal, AColourOffThePaletteReadsMinusOneAndAnIndexOffItIsRefused) {
  cChromaticMeterStepBackend* step = Step(1);
  QSignalSpy changed(step, &cChromaticMeterStepBackend::mappedColourChanged);
  // One component is a single step away from White's 204, 204, 204. The palette is matched exactly
  // and not by the nearest colour, so this reads as -1 while rgbColour still gives the true value.
  Deliver(mChrom->Hub(), C::METHOD_COLOUR + 1, {205, 204, 204});
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    return step->rgbColour() == Rgb64(205, 204, 204);
  }));
  EXPECT_EQ(step->mappedColour(), -1);
  EXPECT_GE(changed.count(), 1);
  Deliver(mChrom->Hub(), C::METHOD_COLOUR + 1, {204, 204, 204});
  ASSERT_TRUE(WaitFor([&] { return step->mappedColour() == 0; }));

  // An index beyond the palette changes and sends nothing.
  const size_t before = mMeter->Received().size();
  // The palette's ten entries have the indices 0 to 9, so these are the nearest values outside it
  // on either side.
  for (int bad : {-1, 10}) {
    cTraceCapture traces;
    step->setMappedColour(bad);
    EXPECT_TRUE(traces.Contains("no mapped colour")) << bad;
  }
  EXPECT_EQ(step->mappedColour(), 0);
  // The next set is the next message the meter gets.
  step->setMappedColour(5);
  EXPECT_TRUE(Sees(*mMeter, C::METHOD_COLOUR + 1, [](const tBytes& b) { return b == tBytes{0, 210, 0}; }));
  // Exactly one message more than before the refused calls: anything sent for -1 or 10 would have
  // been counted as well.
  EXPECT_EQ(mMeter->Received().size(), before + 1);
}

TEST_F(ToolsLocal, TheColourOfTheMomentIsFollowedOnlyWhileAskedFor) {
  EXPECT_FALSE(mChrom->currentStatusUpdatesActive());
  EXPECT_EQ(mChrom->currentStatus(), QColor(Qt::black));
  QSignalSpy active(mChrom.get(), &cChromaticMeterBackend::currentStatusUpdatesActiveChanged);
  mChrom->setCurrentStatusUpdatesActive(true);
  // The hub counts its drivers from 0, while the method numbers start at PARAMETER_BASE, hence the
  // subtraction. This driver exists only while the updates are active.
  QObject* driver = mChrom->Hub()->Driver(C::METHOD_COLOUR_OUT - PARAMETER_BASE);
  ASSERT_NE(driver, nullptr);
  // Asking a second time keeps the same driver and signals nothing, so the count stays at 1.
  mChrom->setCurrentStatusUpdatesActive(true);
  EXPECT_EQ(mChrom->Hub()->Driver(C::METHOD_COLOUR_OUT - PARAMETER_BASE), driver);
  EXPECT_EQ(active.count(), 1);
  ASSERT_TRUE(nConnectedPC::LinksDone());

  // The unit informs the colour it shows.
  QSignalSpy status(mChrom.get(), &cChromaticMeterBackend::currentStatusChanged);
  Inform(*mMeter, C::METHOD_COLOUR_OUT, {0, 210, 0});
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    return mChrom->currentStatus() == Rgb64(0, 210, 0);
  }));
  EXPECT_GE(status.count(), 1);

  mChrom->setCurrentStatusUpdatesActive(false);
  EXPECT_EQ(mChrom->Hub()->Driver(C::METHOD_COLOUR_OUT - PARAMETER_BASE), nullptr);
  // Switching off removes the driver and puts the colour back to black, so a stale colour is not
  // left showing.
  EXPECT_EQ(mChrom->currentStatus(), QColor(Qt::black));
  EXPECT_EQ(active.count(), 2);
  mChrom->setCurrentStatusUpdatesActive(false);
  // One change to on and one to off make 2. The repeated off adds none.
  EXPECT_EQ(active.count(), 2);
}

TEST(ToolsAlone, AColourOfMissingOrOutOfRangeComponentsIsInvalid) {
  EXPECT_TRUE(cChromaticMeterBackend::ColourOf(Rgb(255, 0, 255)).isValid());
  // Each component has to lie within 0 to 255: 256 and -1 are one step outside at either end. A
  // list that is too short is refused as well.
  EXPECT_FALSE(cChromaticMeterBackend::ColourOf(Rgb(256, 0, 0)).isValid());
  EXPECT_FALSE(cChromaticMeterBackend::ColourOf(Rgb(0, -1, 0)).isValid());
  EXPECT_FALSE(cChromaticMeterBackend::ColourOf({1, 2}).isValid());
}

// Before its look-up has found "Chromatic Meter", reset() sends nothing.
TEST(ToolsAlone, AResetBeforeTheMeterIsFoundSendsNothing) {
  // This test uses no fixture and makes no "Chromatic Meter" of its own, so the look-up has
  // nothing to find and reset() has to return false.
  tPartsOf<cChromaticMeterBackend> chrom;
  chrom.reset([](cMirrorParts& parts) { return parts.Own(new cChromaticMeterBackend(nullptr)); });
  cTraceCapture traces;
  EXPECT_FALSE(chrom->reset());
  EXPECT_TRUE(traces.Contains("reset not sent"));
}

TEST_F(ToolsLocal, AnotherGeneratorTakesTheHubAndTheMeterAlong) {
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // The pointer is taken once and used on both sides of the index change: the meter is pointed at
  // another source, and its driver stays the same object.
  cQtSignalSlotMeterDriver* meter = mSigGen->meterDriver();
  // Generator 1 and its utility meter first.
  mSigGen->signalTypeDriver()->set(2);
  EXPECT_TRUE(Sees(*mGenerator1, G::METHOD_TYPE, [](const tBytes& b) { return b == tBytes{2}; }));
  // Levels are signed 16-bit words in steps of 1/256 dB: 0xF400 is -3072, and -3072 / 256 = -12.
  // The payload carries the word twice.
  Inform(*mRepeater, cMeteringRepeaterBase::UTILITY, {0xF4, 0x00, 0xF4, 0x00});  // -12 dB
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    return meter->gainValue() == GAIN(0xF400);
  }));

  QSignalSpy index(mSigGen.get(), &cSignalGeneratorBackend::indexChanged);
  // The index counts from 0 and the objects' names from 01, so index 2 is "Signal Generator 03".
  // Choosing the same index again signals nothing.
  mSigGen->setIndex(2);
  EXPECT_EQ(index.count(), 1);
  mSigGen->setIndex(2);
  EXPECT_EQ(index.count(), 1);
  ASSERT_TRUE(nConnectedPC::LinksDone());

  // The hub's sets go to generator 3 only.
  const size_t toFirst = WithMethod(mGenerator1->Received(), G::METHOD_GAIN).size();
  // Gains are sent with an offset of 32768, so 0x8000 stands for 0 dB.
  mSigGen->gainDriver()->set(0x8000);
  EXPECT_TRUE(Sees(*mGenerator3, G::METHOD_GAIN, [](const tBytes& b) { return b == tBytes{0x80, 0x00}; }));
  mSigGen->muteDriver()->set(true);
  EXPECT_TRUE(Sees(*mGenerator3, G::METHOD_MUTE, [](const tBytes& b) { return b == tBytes{1}; }));
  // Compared with the count taken before the set, and only after generator 3 has received both the
  // gain and the later mute.
  EXPECT_EQ(WithMethod(mGenerator1->Received(), G::METHOD_GAIN).size(), toFirst);

  // The meter follows 5450, no longer 5448.
  Inform(*mRepeater, cMeteringRepeaterBase::UTILITY + 2, {0xFA, 0x00, 0xFA, 0x00});  // -6 dB
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    return meter->gainValue() == GAIN(0xFA00);
  }));
  // The generator left behind moves to -16 dB first, then the chosen one to -5 dB. The meter has
  // to end on the second.
  Inform(*mRepeater, cMeteringRepeaterBase::UTILITY, {0xF0, 0x00, 0xF0, 0x00});
  Inform(*mRepeater, cMeteringRepeaterBase::UTILITY + 2, {0xFB, 0x00, 0xFB, 0x00});
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    return meter->gainValue() == GAIN(0xFB00);
  }));

  // A generator the unit lacks is refused.
  for (int bad : {-1, 8}) {
    cTraceCapture traces;
    mSigGen->setIndex(bad);
    EXPECT_TRUE(traces.Contains("no signal generator")) << bad;
    // A refused index leaves the old choice in place, and the signal count after the loop shows
    // that nobody was told of a change.
    EXPECT_EQ(mSigGen->index(), 2);
  }
  EXPECT_EQ(index.count(), 1);
}

// ---------------------------------------------------------------- the analyser's bands

namespace {

// The repeater's summary: the 31 levels big-endian, then the loudest band.
tBytes Summary(const std::vector<GAIN>& levels, int bytes = 63) {
  tBytes out;
  for (GAIN level : levels) {
    // The level is made unsigned before the shift so that its sign does not spread: -0x0C00
    // becomes 0xF400 and goes out as F4, 00.
    out.push_back(UBYTE(UWORD(level) >> 8));
    out.push_back(UBYTE(UWORD(level) & 0xFF));
  }
  // 31 levels take 62 bytes. The default of 63 adds one zero byte for the loudest band, 61 cuts
  // the last level in half, and 64 adds a byte more than the summary has.
  out.resize(size_t(bytes), 0);
  return out;
}

// Delivered to the combined object as its link does, from a thread of its own (the
// syscall thread's part), under the registry lock.
void DeliverCombined(cRTANetObject* combined, const tBytes& payload) {
  // The lambda holds references to the arguments, which is sound only because of the join below.
  // On return the object has taken the message in, and what is left is whatever it posted to the
  // GUI thread.
  std::thread syscall([&] {
    cSyscallLocker lock;
    cVIDurMessage message = MakeMessage(LOCAL_CONNECTION_ID, combined->GetHandle(), 0xFFFFFFFF, PARAMETER_BASE, payload);
    combined->EntrypointMessage(message);
  });
  syscall.join();
}

}  // namespace

class RTALocal : public ::testing::Test {
 protected:
  // As in the other fixture, the objects have to exist before the backend that looks for them.
  // Here they are the repeater, which feeds the analyser's meters, and the monitor's manager.
  void SetUp() override {
    {
      cSyscallLocker lock;
      mRepeater.reset(new cRecordingObject(cUnitMirror::METER_REPEATER_NAME, cMeteringRepeaterBase::NUMBER_OF_PARAMETERS));
      mMonitor.reset(new cRecordingObject("Monitor Manager", 3));
    }
    mRTA.reset([](cMirrorParts& parts) { return parts.Own(new cRTABackend(nullptr)); });
    ASSERT_TRUE(nConnectedPC::LinksDone());
  }
  void TearDown() override {
    // The backend and its deferred deletions go before the two objects it is linked to.
    mRTA.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mMonitor.reset();
    mRepeater.reset();
  }
  cRTABand* Band(int b) const { return mRTA->rtaMetersCombined()->at(b); }

  tOwned<cRecordingObject> mRepeater, mMonitor;
  tPartsOf<cRTABackend> mRTA;
};

TEST_F(RTALocal, ShapeNamesAndLabels) {
  EXPECT_EQ(mRTA->metersL().size(), 31);
  EXPECT_EQ(mRTA->metersR().size(), 31);
  EXPECT_EQ(mRTA->rtaMetersCombined()->count(), 31);
  const QStringList labels = cRTABackend::bandLabels();
  ASSERT_EQ(labels.size(), 31);
  EXPECT_EQ(labels.first(), QStringLiteral("20"));
  // The labels follow the usual third-octave series. Below 1 kHz a fraction has a decimal point,
  // and above it the "k" takes the point's place: 1.25 kHz is "1k25".
  EXPECT_EQ(labels.at(2), QStringLiteral("31.5"));
  EXPECT_EQ(labels.at(18), QStringLiteral("1k25"));
  EXPECT_EQ(labels.at(22), QStringLiteral("3k15"));
  EXPECT_EQ(labels.last(), QStringLiteral("20k"));
  // Bands count from 0 in the lists and from 01 in the objects' names, so the last one, 30, is
  // "31".
  EXPECT_EQ(qobject_cast<cQtSignalSlotMeterDriver*>(mRTA->metersL().at(0))->netObjectName(),
            QStringLiteral("SV RTA Meter L 01"));
  EXPECT_EQ(qobject_cast<cQtSignalSlotMeterDriver*>(mRTA->metersR().at(30))->netObjectName(),
            QStringLiteral("SV RTA Meter R 31"));
  EXPECT_EQ(Band(0)->value(), 0.0f);
}

TEST_F(RTALocal, BandValuesClampIntoTheirMeterAndSignalOnlyOnAChange) {
  struct sCase {
    GAIN level;
    float value;
  };
  // A value is the level's place between the meter's bottom, -0x3000 or -48 dB, and its top, 0 dB.
  // For -0x0C00, or -12 dB, that is (48 - 12) / 48 = 0.75. Levels above the top give 1, and those
  // below the bottom, GAIN_OFF among them, give 0.
  const sCase cases[] = {{GAIN(0x0400), 1.0f}, {GAIN(0), 1.0f}, {GAIN(-0x0C00), 0.75f}, {GAIN(-0x3000), 0.0f},
                         {GAIN(-0x4000), 0.0f}, {GAIN_OFF, 0.0f}};
  for (const sCase& c : cases) {
    DeliverCombined(mRTA->Combined(), Summary(std::vector<GAIN>(31, c.level)));
    QCoreApplication::sendPostedEvents();
    for (int b : {0, 15, 30}) EXPECT_FLOAT_EQ(Band(b)->value(), c.value) << c.level << " band " << b;
  }

  // The same 31 levels again: no band signals.
  std::vector<QSignalSpy*> spies;
  // Made only now, so that the changes of the loop above are not counted. That loop ended on
  // GAIN_OFF, which is what the next summary repeats.
  for (int b = 0; b < 31; ++b) spies.push_back(new QSignalSpy(Band(b), &cRTABand::valueChanged));
  DeliverCombined(mRTA->Combined(), Summary(std::vector<GAIN>(31, GAIN_OFF)));
  QCoreApplication::sendPostedEvents();
  int signalled = 0;
  for (QSignalSpy* spy : spies) signalled += spy->count();
  EXPECT_EQ(signalled, 0);
  // One band changed: that band alone.
  std::vector<GAIN> levels(31, GAIN_OFF);
  // -0x1800 is -24 dB, halfway up a 48 dB scale, hence the 0.5 below.
  levels[7] = GAIN(-0x1800);
  DeliverCombined(mRTA->Combined(), Summary(levels));
  QCoreApplication::sendPostedEvents();
  for (int b = 0; b < 31; ++b) EXPECT_EQ(spies[size_t(b)]->count(), b == 7 ? 1 : 0) << b;
  EXPECT_FLOAT_EQ(Band(7)->value(), 0.5f);
  for (QSignalSpy* spy : spies) delete spy;

  // A meter's top or bottom set to what it is signals nothing.
  QSignalSpy value(Band(7), &cRTABand::valueChanged);
  QSignalSpy top(Band(7), &cRTABand::topOfMeterChanged);
  Band(7)->setTopOfMeter(0);
  Band(7)->setBottomOfMeter(cRTABand::DEFAULT_BOTTOM);
  EXPECT_EQ(value.count(), 0);
  EXPECT_EQ(top.count(), 0);
  // Moving the top to -12 dB shortens the scale to 36 dB. The level of -24 dB lies 24 dB above the
  // bottom, so the value goes from 0.5 to 24 / 36 = 2 / 3 and both signals fire without a new
  // level.
  Band(7)->setTopOfMeter(GAIN(-0x0C00));
  EXPECT_EQ(top.count(), 1);
  EXPECT_EQ(value.count(), 1);
  EXPECT_FLOAT_EQ(Band(7)->value(), 2.0f / 3.0f);
}

TEST_F(RTALocal, LevelsReachTheBandsOnTheGuiThreadAndAShortSummaryIsDropped) {
  // Filled in by a direct connection, which runs the lambda on the thread that emits. With a
  // queued one it would run on the band's own thread and show nothing about the emitter.
  QThread* signalledOn = nullptr;
  QObject::connect(Band(3), &cRTABand::valueChanged, Band(3), [&] { signalledOn = QThread::currentThread(); },
                   Qt::DirectConnection);
  std::vector<GAIN> levels(31, GAIN(-0x2000));
  levels[3] = GAIN(-0x0600);
  // 62 bytes are the least that is accepted: all 31 levels, without the byte for the loudest band.
  DeliverCombined(mRTA->Combined(), Summary(levels, 62));
  // Nothing changes before the GUI thread takes the levels.
  EXPECT_EQ(Band(3)->value(), 0.0f);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(signalledOn, QThread::currentThread());
  EXPECT_EQ(Band(3)->Level(), GAIN(-0x0600));

  // 61 bytes: dropped with a trace; 64: its first 62 read.
  {
    cTraceCapture traces;
    DeliverCombined(mRTA->Combined(), Summary(std::vector<GAIN>(31, GAIN(-0x0100)), 61));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(traces.Contains("dropped"));
  }
  // Bands 3 and 30 both keep their levels: a short summary is dropped whole, although 30 of its
  // levels were complete.
  EXPECT_EQ(Band(3)->Level(), GAIN(-0x0600));
  EXPECT_EQ(Band(30)->Level(), GAIN(-0x2000));
  DeliverCombined(mRTA->Combined(), Summary(std::vector<GAIN>(31, GAIN(-0x0100)), 64));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Band(30)->Level(), GAIN(-0x0100));
}

// ---------------------------------------------------------------- the ballistics

// Before its look-up has found "SV Meter Repeater", neither reset sends anything.
TEST(ToolsAlone, BallisticsResetsBeforeTheRepeaterIsFoundSendNothing) {
  tPartsOf<cMeteringBallisticsBackend> ballistics;
  // With null for all three arguments there is no channel to offer as the example, so it stays
  // null below whatever grid item is chosen.
  ballistics.reset([](cMirrorParts& parts) { return parts.Own(new cMeteringBallisticsBackend(nullptr, nullptr, nullptr)); });
  cTraceCapture traces;
  EXPECT_FALSE(ballistics->peakHoldReset());
  EXPECT_FALSE(ballistics->reset());
  // One trace for each of the two refused calls.
  EXPECT_EQ(traces.Count("not found yet"), 2);
  EXPECT_EQ(ballistics->exampleChannelBackend(), nullptr);
  ballistics->gridItemChosen(0, 1, 1);
  EXPECT_EQ(ballistics->exampleChannelBackend(), nullptr);
}

TEST_F(ToolsLocal, BallisticsGoToTheRepeaterAndAHoldBeyondTheTopGoesAsZero) {
  tPartsOf<cMeteringBallisticsBackend> ballistics;
  ballistics.reset([](cMirrorParts& parts) { return parts.Own(new cMeteringBallisticsBackend(nullptr, nullptr, nullptr)); });
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // Made links are not enough for the resets: they go to the repeater's handle, which is negative
  // until the look-up has answered.
  ASSERT_TRUE(WaitFor([&] { return ballistics->RepeaterHandle() >= 0; }));
  typedef cMeteringRepeaterBase R;
  struct sCase {
    cParamHubCCDriver* driver;
    int set;
    VX_NET_DATA_SCALE method;
    tBytes sent;
  };
  // The words go out high byte first: 40000 is 0x9C40. 50000 is above the top of 32768 + 40 * 256
  // = 43008, which is 0xA800. Neighbouring rows of one method expect different bytes, so the
  // payload left by the row before cannot pass for the new one.
  const sCase cases[] = {
      {ballistics->attackDriver(), 40000, R::ATTACK, {0x9C, 0x40}},
      {ballistics->attackDriver(), 50000, R::ATTACK, {0xA8, 0x00}},  // clamped to +40 dB
      {ballistics->decayDriver(), 32000, R::DECAY, {0x7D, 0x00}},
      {ballistics->peakHoldDriver(), 250, R::HOLD, {0x00, 0xFA}},
      {ballistics->peakHoldDriver(), 500, R::HOLD, {0x01, 0xF4}},
      {ballistics->peakHoldDriver(), 600, R::HOLD, {0x00, 0x00}},  // beyond the top: held for good
  };
  for (const sCase& c : cases) {
    c.driver->set(c.set);
    EXPECT_TRUE(Sees(*mRepeater, c.method, [&](const tBytes& b) { return b == c.sent; })) << c.set;
  }
  EXPECT_TRUE(ballistics->peakHoldReset());
  EXPECT_TRUE(WaitFor([&] { return !mRepeater->Received(R::PEAK_RESET).empty(); }));
  // The peak reset carries no value; its arrival is the whole message.
  EXPECT_TRUE(mRepeater->Received(R::PEAK_RESET).back().mPayload.empty());
}

// The page's backends against a real 32-channel unit program, with a VIDur client of this
// process linked to the unit's "Chromatic Meter" 4096 to 4110, "Signal Generator 03" 4096
// to 4099 and "Metering Repeater" 5587 to 5590 (its own 4096 to 4110, 4112 to 4115 and
// 4116 to 4119).
class ToolsOnAUnit : public nQmlHarness::tUnitTest<ToolsOnAUnit> {
 public:
  // These three constants are what the unit test base is given: the board to run, the host number
  // for this test's address and a prefix.
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_32;
  static constexpr int HOST = 15;
  static constexpr const char* PREFIX = "T";
  static constexpr VX_NET_DATA_SCALE PROBE_GENERATOR = 4112;
  static constexpr VX_NET_DATA_SCALE PROBE_REPEATER = 4116;

 protected:
  // The probe goes first because its links lead to the unit, which the base class deals with
  // afterwards.
  void TearDown() override {
    mProbe.reset();
    tUnitTest::TearDown();
  }
  // Gives null while the unit, its mirror or the tools page is not there yet, so it can be called
  // again and again in a wait.
  static cToolsPage* Tools(cUnitManager* unit) {
    return unit && unit->mirror() ? unit->mirror()->toolsSlot()->Model() : nullptr;
  }
  // The unit's tools once the meter's look-up has answered and the links are made.
  static cToolsPage* Ready(cUnitManager* unit) {
    // Each wait builds on the one before: the page has to exist before its meter can be asked for,
    // and the links and the round trip come last. Any step that fails gives null, so callers
    // assert on the result before using it.
    cToolsPage* tools = nullptr;
    if (!WaitFor([&] { return (tools = Tools(unit)) != nullptr; })) return nullptr;
    if (!WaitFor([&] { return tools->chromaticMeterBackend()->MeterHandle() >= 0; })) return nullptr;
    return nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sUnit->Address()) ? tools : nullptr;
  }
  // The three paths are kept in named arrays because the calls below take plain character pointers
  // into them. A temporary would be gone before its pointer was used.
  void MakeProbe() {
    const QByteArray meter = (sUnit->Address() + QStringLiteral("/Chromatic Meter")).toLatin1();
    const QByteArray generator = (sUnit->Address() + QStringLiteral("/Signal Generator 03")).toLatin1();
    const QByteArray repeater = (sUnit->Address() + QStringLiteral("/Metering Repeater")).toLatin1();
    cSyscallLocker lock;
    // 24 parameters reach from 4096 to 4119: 4112 to 4115 hold the generator's and 4116 to 4119
    // the repeater's.
    mProbe.reset(new cRecordingObject("Tools Probe", 24));
    // The end is exclusive, so the colour of the moment is not linked. The meter's parameters keep
    // their own numbers on the probe.
    for (VX_NET_DATA_SCALE p = C::METHOD_THRESHOLD; p < C::METHOD_COLOUR_OUT; ++p)
      QueueParameterLink(meter.constData(), p, "Tools Probe", p, true, true);
    for (VX_NET_DATA_SCALE p = 0; p < G::NUMBER_OF_PARAMETERS; ++p)
      QueueParameterLink(generator.constData(), G::METHOD_TYPE + p, "Tools Probe", PROBE_GENERATOR + p, true, true);
    // The fourth is the peak reset. It has no value to hand over, and its link is queued with the
    // first flag false, unlike the others.
    for (VX_NET_DATA_SCALE p = 0; p < 4; ++p)
      QueueParameterLink(repeater.constData(), cMeteringRepeaterBase::ATTACK + p, "Tools Probe", PROBE_REPEATER + p,
                         p < 3, true);
  }
  // Looks at the newest payload only, as Sees does. It can be met by what the link delivered at
  // the start as well as by a later change.
  bool ProbeSees(VX_NET_DATA_SCALE p, const std::function<bool(const tBytes&)>& check) {
    return WaitFor([&] {
      const auto got = mProbe->Received(p);
      return !got.empty() && check(got.back().mPayload);
    });
  }
  // A level sent to the unit's "Chromatic Meter" (method 256) as a metering source does.
  void SendLevel(cChromaticMeterBackend* chrom, SWORD level) {
    // The signed level goes out as two bytes, high byte first: -1024 is 0xFC00 and is sent as FC,
    // 00.
    QByteArray payload;
    payload.append(char(UWORD(level) >> 8));
    payload.append(char(UWORD(level) & 0xFF));
    // Copies of what the backend holds at this moment, so nothing done to them in the call reaches
    // the backend. A caller that repeats the send picks up the current values each time.
    std::atomic<int> connection{chrom->MeterConnectionId()};
    std::atomic<int> handle{chrom->MeterHandle()};
    nUnitObjectMessages::SendToFound(*mProbe, C::OBJECT_NAME, connection, handle, C::M_METER_LEVEL, payload, "level");
  }

  // A request to an object of the unit from the probe; the method of its answer (0: none).
  VX_NET_DATA_SCALE Request(const char* object, VX_NET_DATA_SCALE method, const tBytes& payload) {
    // Two steps: the local registry is asked for the object by its full path, then the request
    // goes to the handle it answers with. A 0 comes back if the object is not found or if either
    // answer fails to arrive in time.
    const QByteArray path = (sUnit->Address() + QLatin1Char('/') + QLatin1String(object)).toLatin1();
    tBytes find(path.begin(), path.end());
    // The path is sent as a C string, so its closing zero belongs to the payload.
    find.push_back(0);
    const sRecordedMessage found = Ask(LOCAL_CONNECTION_ID, 0, M_REG_FIND_OBJECT, find);
    if (found.mMethod != M_REPLY_OK || found.mPayload.size() != 4) return 0;
    // The handle comes as four bytes, high byte first: 00, 00, 01, 2C make 300. The bytes are
    // widened before shifting, so that the top one is not shifted within an int. The second
    // request uses the connection named in the reply.
    const VX_NET_DATA_SCALE handle = VX_NET_DATA_SCALE(found.mPayload[0]) << 24 |
                                     VX_NET_DATA_SCALE(found.mPayload[1]) << 16 |
                                     VX_NET_DATA_SCALE(found.mPayload[2]) << 8 | found.mPayload[3];
    return Ask(found.mConnectionId, handle, method, payload).mMethod;
  }
  sRecordedMessage Ask(UWORD connection, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                       const tBytes& payload) {
    // Replies are told apart from the linked parameters by their method alone and are not matched
    // to a request. Ask therefore works for one request at a time.
    auto replies = [&] {
      std::vector<sRecordedMessage> out;
      for (const sRecordedMessage& m : mProbe->Received())
        if (m.mMethod == M_REPLY_OK || m.mMethod == M_REPLY_FAIL) out.push_back(m);
      return out;
    };
    // Counted before sending, so that the first reply beyond this number is the answer. A count
    // taken after the send could already include it.
    const size_t before = replies().size();
    {
      // The probe's own handle is given as the sender, which is where the reply goes. The lock
      // ends with this block and is not held during the wait.
      cVIDurMessage m = MakeMessage(connection, destination, mProbe->GetHandle(), method, payload);
      cSyscallLocker lock;
      SyscallSendMessage(m);
    }
    // Method 0 is what the caller sees if the wait runs out, so the result of WaitFor needs no
    // check of its own.
    sRecordedMessage answer{0, 0, 0, 0, {}};
    WaitFor([&] {
      const auto got = replies();
      if (got.size() <= before) return false;
      answer = got[before];
      return true;
    });
    return answer;
  }
  // Simulated raw analyser meters (linear, 0 silent, 32767 full scale) of the monitor's
  // left channel from band first on, as the board's meter store holds them (after 22
  // arrays of 64 meters and 8 utility words).
  bool InjectBands(int first, const std::vector<UWORD>& raw) {
    // 22 * 64 + 8 = 1416 is the word of band 0. Band 5 would be 1421, or 0x058D, sent as 05, 8D
    // ahead of the values.
    const UWORD index = UWORD(22 * 64 + 8 + first);
    tBytes payload{UBYTE(index >> 8), UBYTE(index)};
    for (UWORD value : raw) {
      payload.push_back(UBYTE(value >> 8));
      payload.push_back(UBYTE(value));
    }
    return Request("DSP Simulator", 259, payload) == VX_NET_DATA_SCALE(M_REPLY_OK);
  }

  tOwned<cRecordingObject> mProbe;
};

// Goes from the unit to the page with the analyser, then from the page to the unit and on to a
// second PC with the monitor and the ballistics. The probe shows what the unit itself holds in
// between. The values changed on the way are put back at the end.
TEST_F(ToolsOnAUnit, AnalyserMonitorAndBallisticsReachTheUnitAndComeBack) {
  cTraceCapture traces;
  // Started before Connect, so that traces written while the links are being made are counted too.
  cUnitManager* unit = Connect();
  cToolsPage* tools = Ready(unit);
  ASSERT_NE(tools, nullptr);
  // The page's links to this PC's own objects ask none of them for a sync it cannot give
  // (the footer would show an error on every connection).
  EXPECT_EQ(traces.Count("needs overloading to enable sync-up"), 0);
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->MeteringLinked(); }));
  MakeProbe();
  ASSERT_TRUE(nConnectedPC::LinksDone());

  // Band 12 (250 Hz) near full scale, the others well down: its meter, its combined level
  // (the louder channel's) and the loudest band follow.
  cRTABackend* rta = tools->rtaBackend();
  std::vector<UWORD> raw(31, 0x0040);
  // 0x7000 is 28672 of 32768, about -1.2 dB and well above the -12 dB asked for below. The other
  // bands' 0x0040 is about -54 dB, under the bottom of the scale.
  raw[12] = 0x7000;
  ASSERT_TRUE(InjectBands(0, raw));
  auto* left = qobject_cast<cQtSignalSlotMeterDriver*>(rta->metersL().at(12));
  cRTABand* combined = rta->rtaMetersCombined()->at(12);
  EXPECT_TRUE(WaitFor([&] {
    // The three values come from different parameters and need not arrive together, so they are
    // tested as one condition until a pass finds them all in place.
    return combined->Level() > GAIN(-0x0C00) && left->gainValue() == combined->Level() &&
           rta->peakBandDriver()->value() == 12;
  })) << left->gainValue() << " " << combined->Level() << " " << rta->peakBandDriver()->value();
  EXPECT_GT(combined->value(), 0.75f);
  EXPECT_LT(rta->rtaMetersCombined()->at(3)->value(), 0.25f);

  // The monitor's level and mute reach "Monitor Manager": a second PC shows them.
  rta->levelDriver()->set(0x7800);
  rta->muteDriver()->set(true);
  cMeteringBallisticsBackend* ballistics = tools->meteringBallisticsBackend();
  ASSERT_TRUE(WaitFor([&] { return ballistics->RepeaterHandle() >= 0; }));
  ballistics->decayDriver()->set(32000);
  ballistics->peakHoldDriver()->set(600);
  // The sets have to be confirmed before the second PC connects, so that what it reads on
  // connecting is already the new state.
  ASSERT_TRUE(WaitFor([&] {
    return !rta->muteDriver()->pending() && !rta->levelDriver()->pending() && !ballistics->decayDriver()->pending() &&
           !ballistics->peakHoldDriver()->pending();
  }));
  cToolsPage* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    return other->rtaBackend()->levelDriver()->word() == 0x7800 && other->rtaBackend()->muteDriver()->value();
  }));
  // The ballistics reached the unit's "Metering Repeater" (a hold beyond the top as 0) and
  // come back to the other PC through its own repeater.
  EXPECT_TRUE(ProbeSees(PROBE_REPEATER + 1, [](const tBytes& b) { return b == tBytes{0x7D, 0x00}; }));
  // The page was given 600, beyond the slider's top, and the unit holds 0.
  EXPECT_TRUE(ProbeSees(PROBE_REPEATER + 2, [](const tBytes& b) { return b == tBytes{0x00, 0x00}; }));
  EXPECT_TRUE(WaitFor([&] {
    return other->meteringBallisticsBackend()->decayDriver()->word() == 32000 &&
           other->meteringBallisticsBackend()->peakHoldDriver()->word() == 0 &&
           other->meteringBallisticsBackend()->peakHoldDriver()->fraction() == 1.0f;
  })) << other->meteringBallisticsBackend()->peakHoldDriver()->word();

  // The example: input 1 at first, then a chosen input or zone; a zone the unit lacks gives
  // none.
  cUnitMirror* mirror = unit->mirror();
  EXPECT_EQ(ballistics->exampleChannelBackend(), mirror->inputs()->At(0));
  QSignalSpy example(ballistics, &cMeteringBallisticsBackend::exampleChannelBackendChanged);
  // The last argument picks the kind, 0 for inputs and 1 for zones, and the one before it is the
  // channel counted from 0.
  ballistics->gridItemChosen(0, 2, 0);
  EXPECT_EQ(ballistics->exampleChannelBackend(), mirror->inputs()->At(2));
  const int zones = mirror->zones()->numberOfZones();
  ASSERT_GT(zones, 0);
  ballistics->gridItemChosen(0, zones - 1, 1);
  EXPECT_EQ(ballistics->exampleChannelBackend(), mirror->zones()->At(zones - 1));
  // The number of zones is one past the last valid index, the nearest zone the unit lacks.
  ballistics->gridItemChosen(0, zones, 1);
  EXPECT_EQ(ballistics->exampleChannelBackend(), nullptr);
  // Input 1 to input 3, on to the last zone, then to none: three changes. The first look at the
  // example is not one.
  EXPECT_EQ(example.count(), 3);
  ballistics->gridItemChosen(0, 0, 0);

  // "Reset" brings the unit's defaults back everywhere: +40 dB, -1.5 dB, 25 frames.
  EXPECT_TRUE(ballistics->reset());
  EXPECT_TRUE(WaitFor([&] {
    cMeteringBallisticsBackend* seen = other->meteringBallisticsBackend();
    // In steps of 1/256 dB around 32768: 384 / 256 = 1.5 below it and 10240 / 256 = 40 above. The
    // decay's 32384 is the 0x7E80 the probe sees next.
    return ballistics->decayDriver()->word() == 32768 - 384 && seen->decayDriver()->word() == 32768 - 384 &&
           seen->peakHoldDriver()->word() == 25 && seen->attackDriver()->word() == 32768 + 10240;
  })) << other->meteringBallisticsBackend()->decayDriver()->word();
  EXPECT_TRUE(ProbeSees(PROBE_REPEATER + 1, [](const tBytes& b) { return b == tBytes{0x7E, 0x80}; }));
  EXPECT_TRUE(ballistics->peakHoldReset());
  EXPECT_TRUE(WaitFor([&] { return !mProbe->Received(PROBE_REPEATER + 3).empty(); }));

  // Back as they were for the other cases.
  rta->muteDriver()->set(false);
  ASSERT_TRUE(WaitFor([&] { return !rta->muteDriver()->pending(); }));
  // Silences the simulated bands, which would otherwise keep their levels after this test.
  ASSERT_TRUE(InjectBands(0, std::vector<UWORD>(31, 0)));
}

TEST_F(ToolsOnAUnit, StepsStatusResetAndGeneratorsReachTheUnitAndAnotherPC) {
  cToolsPage* tools = Ready(Connect());
  ASSERT_NE(tools, nullptr);
  cChromaticMeterBackend* chrom = tools->chromaticMeterBackend();
  // Casts the list's plain QObject pointer at each use. The index has to be within the list.
  auto step = [&](int s) { return qobject_cast<cChromaticMeterStepBackend*>(chrom->steps().at(s)); };
  // The unit's defaults: the top step orange, the lowest green/blue, all "Variable 2".
  ASSERT_TRUE(WaitFor([&] { return step(0)->mappedColour() == 2 && step(4)->mappedColour() == 6; }));
  EXPECT_EQ(step(0)->intensityDriver()->value(), 2);

  // Step 0 white and fixed, step 2's threshold at -40 dB; generator 3 band-pass noise.
  step(0)->setMappedColour(0);
  step(0)->intensityDriver()->set(0);
  // 0x5800 is 22528, which is 10240 below 32768, and 10240 / 256 = 40 dB.
  step(2)->levelDriver()->set(0x5800);
  cSignalGeneratorBackend* sigGen = tools->signalGeneratorBackend();
  sigGen->setIndex(2);
  // Choosing a generator links the hub to another object. The sets that follow wait for those
  // links, so that they reach generator 3.
  ASSERT_TRUE(nConnectedPC::LinksDone());
  sigGen->signalTypeDriver()->set(3);
  sigGen->frequencyDriver()->set(40000);
  sigGen->gainDriver()->set(0x7000);
  sigGen->muteDriver()->set(true);
  // The mute is the last of the generator's sets, so the wait is on it and not on each driver in
  // turn.
  ASSERT_TRUE(WaitFor([&] { return !sigGen->muteDriver()->pending() && !step(0)->ColourDriver()->pending(); }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));

  // Byte for byte on the unit: a client linked now is given what it holds.
  MakeProbe();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  EXPECT_TRUE(ProbeSees(C::METHOD_COLOUR, [](const tBytes& b) { return b == tBytes{204, 204, 204}; }));
  EXPECT_TRUE(ProbeSees(C::METHOD_MODE, [](const tBytes& b) { return b == tBytes{0}; }));
  EXPECT_TRUE(ProbeSees(C::METHOD_THRESHOLD + 2, [](const tBytes& b) { return b == tBytes{0x58, 0x00}; }));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR, [](const tBytes& b) { return b == tBytes{3}; }));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR + 1, [](const tBytes& b) { return b == tBytes{0x9C, 0x40}; }));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR + 2, [](const tBytes& b) { return b == tBytes{0x70, 0x00}; }));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR + 3, [](const tBytes& b) { return b == tBytes{1}; }));

  // The client's changes reach the page.
  Inform(*mProbe, C::METHOD_COLOUR + 3, {0, 0, 255});
  Inform(*mProbe, PROBE_GENERATOR + 3, {0});
  EXPECT_TRUE(WaitFor([&] { return step(3)->mappedColour() == 7 && !sigGen->muteDriver()->value(); }));

  // A level in the top step shows its colour, fixed, while the status is followed.
  chrom->setCurrentStatusUpdatesActive(true);
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // (The unit's own loudest meter feeds the meter too: the level goes until its colour shows.)
  EXPECT_TRUE(WaitFor([&] {
    // Sent again on every pass, because a level of the unit's own can replace this one at any
    // time. -1024 is -4 dB, which lies in the top step.
    SendLevel(chrom, -1024);
    return chrom->currentStatus() == Rgb64(204, 204, 204);
  })) << chrom->currentStatus().name().toStdString();

  // A second PC shows the unit's values.
  cToolsPage* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  cSignalGeneratorBackend* otherGen = other->signalGeneratorBackend();
  // Which generator a page shows is that PC's own choice and does not come over from the first, so
  // it is set here too.
  otherGen->setIndex(2);
  auto otherStep = [&](int s) {
    return qobject_cast<cChromaticMeterStepBackend*>(other->chromaticMeterBackend()->steps().at(s));
  };
  EXPECT_TRUE(WaitFor([&] {
    return otherStep(0)->mappedColour() == 0 && otherStep(3)->mappedColour() == 7 &&
           otherStep(2)->levelDriver()->word() == 0x5800 && otherGen->signalTypeDriver()->value() == 3 &&
           otherGen->frequencyDriver()->word() == 40000;
  }));

  // The reset brings the unit's defaults back to both PCs.
  EXPECT_TRUE(chrom->reset());
  // Step 3 was made blue by the probe. Its return to green/blue on the second PC shows that the
  // reset also covers values this page did not set.
  EXPECT_TRUE(WaitFor([&] {
    return step(0)->mappedColour() == 2 && step(0)->intensityDriver()->value() == 2 && otherStep(3)->mappedColour() == 6;
  }));
  // Generator 3 back as it was for the other cases.
  sigGen->signalTypeDriver()->set(0);
  sigGen->muteDriver()->set(false);
  ASSERT_TRUE(WaitFor([&] { return !sigGen->muteDriver()->pending() && !sigGen->signalTypeDriver()->pending(); }));
}

TEST_F(ToolsOnAUnit, ThePageAsAUserMeetsIt) {
  // The window is opened before there is a unit, so the page has to appear and fill in by itself
  // once Connect has one.
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("tools"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& main = *window;
  cUnitManager* unit = Connect();
  cToolsPage* tools = Ready(unit);
  ASSERT_NE(tools, nullptr);
  cChromaticMeterBackend* chrom = tools->chromaticMeterBackend();
  ASSERT_NE(main.WaitShown(QStringLiteral("toolsPage")), nullptr);
  MakeProbe();
  ASSERT_TRUE(nConnectedPC::LinksDone());

  // The analyser first: band 5 (63 Hz) loudest, its bar up and marked.
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->MeteringLinked(); }));
  std::vector<UWORD> raw(31, 0x0040);
  // 0x7800 is 30720 of 32768, about -0.6 dB. On a scale of 48 dB that is a bar of nearly 0.99,
  // above the 0.9 asked for.
  raw[5] = 0x7800;
  ASSERT_TRUE(InjectBands(0, raw));
  QQuickItem* bar = main.WaitShown(QStringLiteral("rtaBar5"));
  QQuickItem* quiet = main.WaitShown(QStringLiteral("rtaBar20"));
  QQuickItem* peak = main.WaitShown(QStringLiteral("rtaPeakBand"));
  ASSERT_TRUE(bar && quiet && peak);
  EXPECT_TRUE(WaitFor([&] {
    return bar->property("level").toReal() > 0.9 && quiet->property("level").toReal() < 0.25 &&
           peak->property("band").toInt() == 5;
  }));
  // The marker has to stand over its bar. One pixel is left for rounding.
  EXPECT_NEAR(peak->x(), bar->x(), 1.0);
  // The picture is taken after a further frame, so that it holds what was just checked. An empty
  // page would have very few colours, hence the lower bound of 8.
  ASSERT_TRUE(main.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(main.Save(QStringLiteral("tools_analyser.png"))), 8) << "blank screenshot";
  ASSERT_TRUE(InjectBands(0, std::vector<UWORD>(31, 0)));

  // The meters: the decay reaches the unit; input 1 is the example.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("toolsMetersTab")));
  QQuickItem* decay = main.WaitShown(QStringLiteral("ballisticsDecay"));
  ASSERT_NE(decay, nullptr);
  // Emits the slider's own signal with an exact value. A drag with the mouse would end on a value
  // that depends on the slider's size. 32600 is 0x7F58.
  ASSERT_TRUE(QMetaObject::invokeMethod(decay, "networkValueEdited", Q_ARG(int, 32600)));
  EXPECT_TRUE(ProbeSees(PROBE_REPEATER + 1, [](const tBytes& b) { return b == tBytes{0x7F, 0x58}; }));
  EXPECT_NE(main.WaitShown(QStringLiteral("ballisticsExampleMeter")), nullptr);
  QQuickItem* example = main.WaitShown(QStringLiteral("ballisticsExampleName"));
  ASSERT_NE(example, nullptr);
  EXPECT_TRUE(example->property("text").toString().startsWith(QLatin1String("1")))
      << example->property("text").toString().toStdString();
  ASSERT_TRUE(main.ClickShown(QStringLiteral("ballisticsReset")));
  EXPECT_TRUE(ProbeSees(PROBE_REPEATER + 1, [](const tBytes& b) { return b == tBytes{0x7E, 0x80}; }));

  // The chromatic meter's tab follows the colour of the moment while it shows.
  EXPECT_FALSE(chrom->currentStatusUpdatesActive());
  ASSERT_TRUE(main.ClickShown(QStringLiteral("toolsChromTab")));
  ASSERT_TRUE(WaitFor([&] { return chrom->currentStatusUpdatesActive(); }));
  // Showing the tab is what asks for the colour's link. It has to be made before a level is sent,
  // or the colour would have no way back.
  ASSERT_TRUE(nConnectedPC::LinksDone());

  ASSERT_TRUE(main.Choose(QStringLiteral("chromStep0Colour"), QStringLiteral("White")));
  ASSERT_TRUE(main.Choose(QStringLiteral("chromStep0Intensity"), QStringLiteral("Fixed")));
  EXPECT_TRUE(ProbeSees(C::METHOD_COLOUR, [](const tBytes& b) { return b == tBytes{204, 204, 204}; }));
  EXPECT_TRUE(ProbeSees(C::METHOD_MODE, [](const tBytes& b) { return b == tBytes{0}; }));
  QQuickItem* status = main.WaitShown(QStringLiteral("chromStatus"));
  ASSERT_NE(status, nullptr);
  // The unit's own loudest meter feeds the meter too: the level goes until its colour shows.
  EXPECT_TRUE(WaitFor([&] {
    SendLevel(chrom, -1024);
    return chrom->currentStatus() == Rgb64(204, 204, 204);
  })) << chrom->currentStatus().name().toStdString();
  // The item's colour follows the backend through a binding, so it gets a wait of its own.
  // QColor(204, 204, 204) keeps each component times 257 and so equals the Rgb64 colour above.
  EXPECT_TRUE(WaitFor([&] { return status->property("color").value<QColor>() == QColor(204, 204, 204); }))
      << status->property("color").value<QColor>().name().toStdString();
  QQuickItem* swatch = main.Find(QStringLiteral("chromStep0Swatch"));
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->property("color").value<QColor>(), QColor(204, 204, 204));
  ASSERT_TRUE(main.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(main.Save(QStringLiteral("tools_chromatic.png"))), 8) << "blank screenshot";
  ASSERT_TRUE(main.ClickShown(QStringLiteral("chromReset")));
  // The reset asks first. Nothing is sent by the button alone, so the dialog has to be found and
  // accepted.
  QObject* confirm = main.Object(QStringLiteral("chromResetDialog"));
  ASSERT_NE(confirm, nullptr);
  // "opened" turns true only when the dialog has finished appearing, so it is accepted in a
  // settled state.
  ASSERT_TRUE(WaitFor([&] { return confirm->property("opened").toBool(); }));
  ASSERT_TRUE(QMetaObject::invokeMethod(confirm, "accept"));
  // A dialog still on its way out could take the click meant for the next tab.
  ASSERT_TRUE(WaitFor([&] { return !confirm->property("visible").toBool(); }));
  EXPECT_TRUE(ProbeSees(C::METHOD_COLOUR, [](const tBytes& b) { return b == tBytes{255, 102, 0}; }));

  // The generators' tab: generator 3, band-pass noise at a frequency of the slider.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("toolsSigGenTab")));
  // Leaving the tab ends the following again; it is tied to the tab being shown and not to the
  // page.
  ASSERT_TRUE(WaitFor([&] { return !chrom->currentStatusUpdatesActive(); }));
  ASSERT_TRUE(main.Choose(QStringLiteral("sigGenIndex"), QStringLiteral("3")));
  cSignalGeneratorBackend* sigGen = tools->signalGeneratorBackend();
  EXPECT_EQ(sigGen->index(), 2);
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(main.Choose(QStringLiteral("sigGenType"), QStringLiteral("White Noise")));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR, [](const tBytes& b) { return b == tBytes{1}; }));
  // Find is used because the slider exists without being shown: white noise has no frequency to
  // choose. WaitShown would wait for something that must not happen.
  QQuickItem* frequency = main.Find(QStringLiteral("sigGenFrequency"));
  ASSERT_NE(frequency, nullptr);
  EXPECT_FALSE(nQmlHarness::Shown(frequency));
  ASSERT_TRUE(main.Choose(QStringLiteral("sigGenType"), QStringLiteral("Band Pass")));
  frequency = main.WaitShown(QStringLiteral("sigGenFrequency"));
  ASSERT_NE(frequency, nullptr);
  // 30000 is 0x7530, the two bytes the probe has to receive.
  ASSERT_TRUE(QMetaObject::invokeMethod(frequency, "networkValueEdited", Q_ARG(int, 30000)));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR + 1, [](const tBytes& b) { return b == tBytes{0x75, 0x30}; }));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("sigGenMute")));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR + 3, [](const tBytes& b) { return b == tBytes{1}; }));

  // A second PC shows them.
  cToolsPage* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  // The second PC starts on its own choice of generator and has to be moved to the same one before
  // the values can be compared.
  other->signalGeneratorBackend()->setIndex(2);
  EXPECT_TRUE(WaitFor([&] {
    return other->signalGeneratorBackend()->signalTypeDriver()->value() == 3 &&
           other->signalGeneratorBackend()->frequencyDriver()->word() == 30000 &&
           other->signalGeneratorBackend()->muteDriver()->value();
  }));
  ASSERT_TRUE(main.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(main.Save(QStringLiteral("tools_generators.png"))), 8) << "blank screenshot";

  // Generator 3 back as it was.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("sigGenMute")));
  ASSERT_TRUE(main.Choose(QStringLiteral("sigGenType"), QStringLiteral("Sine")));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR + 3, [](const tBytes& b) { return b == tBytes{0}; }));
  EXPECT_TRUE(ProbeSees(PROBE_GENERATOR, [](const tBytes& b) { return b == tBytes{0}; }));
}
