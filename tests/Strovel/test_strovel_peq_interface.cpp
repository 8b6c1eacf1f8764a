// The PEQ band interfaces: names, the parameters the hub binds on the unit's EQ
// intermediate, values both ways, the DSP-side find and reset, and the filter and
// side-chain pairs over fixture drivers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "OwnedLater.h"
#include "PEQDriverInterface.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// Parameter number i of a hub or of the intermediate has the method id P + i.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
const char* const INTERMEDIATE = "Parametric EQ, Input Channel 01 - Intermediate";
const char* const DSP_EQ = "Parametric EQ, Input Channel 01";

// Channel and way count from 0 and are printed from 1 with two digits: channel 11 gives 12. A way
// of -1 means no crossover way. With a way the interface and hub names put the way before the
// channel, so channel 1, way 2 reads 03 02.
TEST(PEQInterfaceNames, EveryKindAndWay) {
  struct sCase {
    // mXOvers goes only into the DSP object's name, as the closing 04 of the last row.
    int mKind, mChannel, mWay, mXOvers;
    const char *mInterface, *mHub, *mIntermediate, *mDSP;
  };
  const sCase CASES[] = {
      {0, 0, -1, 0, "SV PEQ INTERFACE Input 01", "SV PEQ HUB IP 01", "Parametric EQ, Input Channel 01 - Intermediate",
       "Parametric EQ, Input Channel 01"},
      {1, 11, -1, 0, "SV PEQ INTERFACE Zone 12", "SV PEQ HUB ZN 12", "Parametric EQ, Zone Channel 12 - Intermediate",
       "Parametric EQ, Zone 12"},
      {2, 2, -1, 0, "SV PEQ INTERFACE ZN SEC 03", "SV PEQ HUB ZN SEC 03",
       "Second Parametric EQ, Zone Channel 03 - Intermediate", "GEQ-PEQ, Zone 03"},
      {2, 1, 2, 4, "SV PEQ INTERFACE XO 03 02", "SV PEQ HUB ZN SEC XO 03 02",
       "Second Parametric EQ,, XOver 02 Way 03 - Intermediate", "GEQ-PEQ, XOver Zone 02 Way 03 - 04"},
  };
  for (const sCase& c : CASES) {
    EXPECT_EQ(cPEQBandDriverInterface::InterfaceName(c.mKind, c.mChannel, c.mWay), QString::fromLatin1(c.mInterface));
    EXPECT_EQ(cPEQBandDriverInterface::HubName(c.mKind, c.mChannel, c.mWay), QString::fromLatin1(c.mHub));
    EXPECT_EQ(cPEQBandDriverInterface::IntermediateName(c.mKind, c.mChannel, c.mWay),
              QString::fromLatin1(c.mIntermediate));
    EXPECT_EQ(cPEQBandDriverInterface::DSPObjectName(c.mKind, c.mChannel, c.mWay, c.mXOvers),
              QString::fromLatin1(c.mDSP));
  }
}

// Stands for the unit's intermediate: records, and has nothing to sync (values come by hand).
class cIntermediateStandIn : public cRecordingObject {
 public:
  cIntermediateStandIn() : cRecordingObject(INTERMEDIATE, cPEQBandDriverInterface::PARAMETER_COUNT) {}
  void UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) override {}
};

// Stands for the DSP-side EQ: counts the resets it is sent.
class cEqStandIn : public cNetObject {
 public:
  cEqStandIn() : cNetObject(DSP_EQ, 0) {}
  // Leaves the registry, under the lock, while the object is still whole. Once this body ends
  // mResets is destroyed and EntrypointMessage no longer reaches this class.
  ~cEqStandIn() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    // Only the reset is recorded; other messages that arrive here are dropped, so the size of
    // mResets is the number of resets.
    if (message.mMethod != M_ALL_COPY_DEFAULT_TO_CURRENT_STORE) return;
    mResets.push_back(sRecordedMessage::From(message));
  }
  std::vector<sRecordedMessage> mResets;
};

class PEQInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mIntermediate.reset(new cIntermediateStandIn());
    mDSP.reset(new cEqStandIn());
    mInterface.reset(new cPEQBandDriverInterface(nullptr, nullptr, cPEQBandDriverInterface::KIND_INPUT, 0, -1));
  }
  void TearDown() override {
    // The interface goes first, while the objects it is linked to still exist.
    mInterface.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mIntermediate.reset();
    mDSP.reset();
  }
  // Lets Qt's events run first and drains the router afterwards, so messages queued by a Qt
  // handler are delivered in the same call.
  void Events() {
    QCoreApplication::processEvents();
    Drain();
  }
  // Values written to the drivers leave at the router's tick, so a test that looks at what was
  // sent calls this before Sent().
  void Tick() {
    RouterTick();
    Events();
  }
  // Carries a link through to its end: the request, the builder's run, then the events that
  // follow. Calling it again repeats the find, which the reset test uses after the EQ has gone.
  void Link() {
    mInterface->LinkToChannel();
    RunBuilder();
    Events();
  }
  // Plays the unit: sends the hub one parameter with the intermediate as the source, and returns
  // when it has been handled. The index is the plain parameter number, 0 to 61.
  void FromUnit(int index, const tBytes& payload) {
    mRouter.Send(mInterface->Hub(), P + VX_NET_DATA_SCALE(index), payload, mIntermediate.get());
    Events();
  }
  // What the hub sent the intermediate since the last look.
  std::vector<sRecordedMessage> Sent() {
    // mSeen moves to the end on each call, so a message is returned once. Calling this and
    // ignoring the result discards what came before.
    std::vector<sRecordedMessage> out;
    const auto all = mIntermediate->Received();
    for (size_t i = mSeen; i < all.size(); ++i)
      if (all[i].mMethod >= P) out.push_back(all[i]);
    mSeen = all.size();
    return out;
  }

  // Declared first and so destroyed last, after the objects that are registered with it.
  cTestRouter mRouter{true};
  std::unique_ptr<cIntermediateStandIn> mIntermediate;
  std::unique_ptr<cEqStandIn> mDSP;
  tOwned<cPEQBandDriverInterface> mInterface;
  size_t mSeen = 0;
};

// The map is six single parameters followed by seven blocks of eight, one entry per band: 6 + 7 *
// 8 = 62. Band b of a block that starts at s is parameter s + b, so the width of band 2 is 22 + 2
// = 24.
TEST_F(PEQInterfaceTest, HubBindsTheIntermediatesParameterMap) {
  cParamHub* hub = mInterface->Hub();
  ASSERT_EQ(hub->ParameterCount(), 62);
  // Parameter 3 is the bypass of the whole EQ, the only one of the first six with a driver.
  EXPECT_EQ(hub->DriverType(3), PARAM_HUB_DRIVER_BOOL);
  for (int index : {0, 1, 2, 4, 5}) EXPECT_EQ(hub->DriverType(index), PARAM_HUB_DRIVER_NONE) << index;
  for (uint b = 0; b < 8; ++b) {
    cPEQBandDrivers* band = mInterface->Band(b);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(hub->Driver(6 + int(b)), band->gainDriver());
    EXPECT_EQ(hub->Driver(14 + int(b)), band->frequencyDriver());
    EXPECT_EQ(hub->Driver(22 + int(b)), band->widthDriver());
    EXPECT_EQ(hub->Driver(30 + int(b)), band->bandTypeDriver());
    EXPECT_EQ(hub->Driver(38 + int(b)), band->FrequencyRangeDriver());
    EXPECT_EQ(hub->Driver(46 + int(b)), band->WidthRangeDriver());
    EXPECT_EQ(hub->Driver(54 + int(b)), band->bypassDriver());
    EXPECT_EQ(band->frequencyDriver()->min(), 10699);
    EXPECT_EQ(band->frequencyDriver()->max(), 56622);
    EXPECT_EQ(band->widthDriver()->min(), 128);
    EXPECT_EQ(band->widthDriver()->max(), 3072);
    // The gain word carries an offset of 0x8000: 0x8F00 - 0x8000 = 3840, which is 15 * 256, and
    // 0x7100 is the same distance below.
    EXPECT_EQ(band->gainDriver()->min(), 0x7100);
    EXPECT_EQ(band->gainDriver()->max(), 0x8F00);
  }
  EXPECT_EQ(mInterface->bands().size(), 8);
  EXPECT_FALSE(mInterface->inMultiPEQ());

  Link();
  for (int index = 3; index < 62; ++index) {
    // These two have no driver, so no link is expected for them.
    if (index == 4 || index == 5) continue;
    // The link joins equal parameter numbers on both sides.
    EXPECT_TRUE(Informs(hub, P + VX_NET_DATA_SCALE(index), mIntermediate.get(), P + VX_NET_DATA_SCALE(index)))
        << index;
  }
}

// The unit's ranges, then its values: each reaches its own driver and nothing goes back.
TEST_F(PEQInterfaceTest, UnitValuesReachTheInterfaceSignalsAndAreNotSentBack) {
  Link();
  // Drops what the link itself caused, so that the check for messages sent back starts clean.
  Sent();
  // The two limits are words with the high byte first: 0x29CB is 10699 and 0xDD2E is 56622.
  FromUnit(38 + 2, {0x29, 0xCB, 0xDD, 0x2E, 0});  // 10699..56622
  FromUnit(46 + 2, {0x00, 0x80, 0x0C, 0x00, 0});  // 128..3072
  // The spies come after the range messages, so the counts below belong to the six values alone.
  QSignalSpy gains(mInterface.get(), &cPEQDriverInterface::GainChanged);
  QSignalSpy freqs(mInterface.get(), &cPEQDriverInterface::FreqChanged);
  QSignalSpy ranges(mInterface.get(), &cPEQDriverInterface::FreqRangeChanged);
  QSignalSpy types(mInterface.get(), &cPEQDriverInterface::TypeChanged);
  QSignalSpy bypasses(mInterface.get(), &cPEQDriverInterface::BypassChanged);
  QSignalSpy whole(mInterface.get(), &cPEQDriverInterface::FullyBypassedChanged);
  QSignalSpy widths(mInterface.get(), &cPEQDriverInterface::QualityFactorChanged);
  cPEQBandDrivers* band = mInterface->Band(2);
  QSignalSpy typeValue(band, &cPEQBandDrivers::peqTypeValueChanged);

  FromUnit(14 + 2, {0x8F, 0x62});                 // 36706
  // 0x40 is 64, below the minimum of 128 set above, and is still read back as 64. A value from the
  // unit is taken as it is; only values written on this side are limited.
  FromUnit(22 + 2, {0x00, 0x40});
  // 0x8600 less the offset 0x8000 is 0x600, or +6 dB.
  FromUnit(6 + 2, {0x86, 0x00});
  FromUnit(30 + 2, {16});
  FromUnit(54 + 2, {1});
  FromUnit(3, {1});
  EXPECT_EQ(mInterface->GetBandFreq(2), 36706);
  EXPECT_EQ(mInterface->GetBandQualityFactor(2), 0x40);
  EXPECT_EQ(mInterface->GetBandGain(2), 0x600);
  EXPECT_EQ(mInterface->GetBandType(2), 16);
  EXPECT_TRUE(mInterface->GetBandBypassed(2));
  EXPECT_TRUE(mInterface->GetFullyBypassed());
  ASSERT_EQ(freqs.count(), 1);
  // The first argument of each signal is the band, the value follows.
  EXPECT_EQ(freqs.at(0).at(0).toUInt(), 2u);
  EXPECT_EQ(freqs.at(0).at(1).value<UWORD>(), 36706);
  // The range message came before this spy existed, so the signal counted here was emitted while
  // the values arrived.
  ASSERT_EQ(ranges.count(), 1);
  EXPECT_EQ(ranges.at(0).at(1).value<UWORD>(), 10699);
  EXPECT_EQ(ranges.at(0).at(2).value<UWORD>(), 56622);
  ASSERT_EQ(gains.count(), 1);
  EXPECT_EQ(gains.at(0).at(1).value<GAIN>(), 0x600);
  ASSERT_EQ(widths.count(), 1);
  ASSERT_EQ(types.count(), 1);
  EXPECT_EQ(types.at(0).at(1).value<UBYTE>(), 16);
  EXPECT_EQ(typeValue.count(), 1);
  // Type 16 is the last of the seven listed types, index 6; the signal and the property use the
  // index, not the type.
  EXPECT_EQ(band->peqTypeValue(), 6);
  ASSERT_EQ(bypasses.count(), 1);
  EXPECT_TRUE(bypasses.at(0).at(1).toBool());
  ASSERT_EQ(whole.count(), 1);
  // Two ticks give an echo time to leave. Any parameter the intermediate received since the Sent()
  // above fails the test with its number.
  Tick();
  Tick();
  for (const sRecordedMessage& m : Sent()) ADD_FAILURE() << "sent back: parameter " << m.mMethod - P;

  // A notch's width range reaches the width driver only.
  FromUnit(46 + 2, {0x00, 0x00, 0x03, 0x80, 0});
  EXPECT_EQ(band->widthDriver()->min(), 0);
  EXPECT_EQ(band->widthDriver()->max(), 896);
  EXPECT_EQ(band->frequencyDriver()->min(), 10699);
  EXPECT_EQ(mInterface->GetBandQualityFactor(2), 0x40);
}

// Each write goes into a driver at once, and the parameter is sent at the next tick.
TEST_F(PEQInterfaceTest, OperationsWriteTheDriversAndQueueTheParameters) {
  Link();
  Tick();
  // Clears the record, so that the map below holds the results of these writes only.
  Sent();
  mInterface->SetBandGain(1, 0x300);
  mInterface->SetBandFreq(1, 36706);
  // Unlike a value from the unit, this one is limited before it is stored and sent: 3072 is
  // 0x0C00.
  mInterface->SetBandQualityFactor(1, 5000);  // clamps to 3072
  mInterface->SetBandType(1, 3);
  mInterface->SetBandBypassed(1, true);
  mInterface->SetFullyBypassed(true);
  mInterface->SetBandFreqRange(1, 20000, 30000);
  Tick();
  // Keyed by method, so a parameter sent twice would keep its last payload. The order of sending
  // is not tested.
  std::map<VX_NET_DATA_SCALE, tBytes> sent;
  for (const sRecordedMessage& m : Sent()) sent[m.mMethod] = m.mPayload;
  // 0x300 plus the offset 0x8000. The operations take the signed gain and the wire carries the
  // offset word.
  EXPECT_EQ(sent[P + 6 + 1], (tBytes{0x83, 0x00}));
  EXPECT_EQ(sent[P + 14 + 1], (tBytes{0x8F, 0x62}));
  EXPECT_EQ(sent[P + 22 + 1], (tBytes{0x0C, 0x00}));
  EXPECT_EQ(sent[P + 30 + 1], (tBytes{3}));
  EXPECT_EQ(sent[P + 54 + 1], (tBytes{1}));
  EXPECT_EQ(sent[P + 3], (tBytes{1}));
  // One entry for each of the six writes before the range. A seventh key would mean something else
  // had been sent.
  EXPECT_EQ(sent.size(), 6u) << "a frequency range is never sent";
  // The range belongs to the unit: the write changes neither limit on this side.
  EXPECT_EQ(mInterface->GetBandFreqRangeMin(1), 10699);
  EXPECT_EQ(mInterface->GetBandFreqRangeMax(1), 56622);
}

// The list index equals the type up to 4, then 5 stands for type 10 and 6 for type 16. A change to
// the list must keep both directions in step.
TEST_F(PEQInterfaceTest, PeqTypeValueIndexesTheSevenBandTypes) {
  cPEQBandDrivers* band = mInterface->Band(0);
  const struct {
    int mIndex;
    UBYTE mType;
  } CASES[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 10}, {6, 16}};
  for (const auto& c : CASES) {
    band->setPeqTypeValue(c.mIndex);
    EXPECT_EQ(band->bandTypeDriver()->value(), c.mType);
    EXPECT_EQ(band->peqTypeValue(), c.mIndex);
  }
  // A type that is not in the list reads back as index -1, while the driver keeps the type itself.
  band->bandTypeDriver()->setValue(17);
  EXPECT_EQ(band->peqTypeValue(), -1);
  band->setPeqTypeValue(7);
  EXPECT_EQ(band->bandTypeDriver()->value(), 17) << "an index beyond the list changes nothing";
}

TEST_F(PEQInterfaceTest, BandIndexOutOfRangeIsRefusedWithATrace) {
  cTraceCapture traces;
  // A refused read returns 0 or false, which a caller cannot tell from a real value; only the
  // trace shows the refusal.
  EXPECT_EQ(mInterface->GetBandGain(8), 0);
  EXPECT_EQ(mInterface->GetBandFreq(8), 0);
  EXPECT_FALSE(mInterface->GetBandBypassed(9));
  mInterface->SetBandGain(8, 0x100);
  mInterface->SetBandType(100, 2);
  // Two reads and one write used index 8, and each leaves its own trace.
  EXPECT_EQ(traces.Count("Band index out of range 8"), 3);
  EXPECT_EQ(traces.Count("Band index out of range 9"), 1);
  EXPECT_EQ(traces.Count("Band index out of range 100"), 1);
  Link();
  Tick();
  // Covers all that was sent since the start, so neither the refused writes nor the link put a
  // parameter on the wire.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PEQInterfaceTest, ResetGoesToTheFoundEqOnlyAfterTheFind) {
  cTraceCapture traces;
  mInterface->reset();
  EXPECT_TRUE(traces.Contains("PEQ reset before the EQ was found"));
  Drain();
  EXPECT_TRUE(mDSP->mResets.empty());

  Link();
  EXPECT_EQ(mInterface->DSPConnectionId(), LOCAL_CONNECTION_ID);
  EXPECT_EQ(mInterface->DSPHandle(), mDSP->GetHandle());
  mInterface->reset();
  Drain();
  const auto resets = mDSP->mResets;
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_TRUE(resets[0].mPayload.empty());
  // The reset comes from the interface itself and not from its hub.
  EXPECT_EQ(resets[0].mSource, mInterface->GetHandle());

  // The EQ gone: the next link's find fails and reset sends nothing again.
  mDSP.reset();
  Link();
  // 0xFFFF marks that no EQ is known. The failed find must clear the old target, or reset would go
  // to a handle that no longer exists.
  EXPECT_EQ(mInterface->DSPConnectionId(), 0xFFFF);
  // Without this the trace of the first reset would satisfy the check below.
  traces.Clear();
  mInterface->reset();
  EXPECT_TRUE(traces.Contains("PEQ reset before the EQ was found"));
}

// ---------------------------------------------------------------------------------------
// Filter and side-chain pairs over drivers of a plain hub.
class PEQPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    // Sixteen parameters with no unit behind them; the tests set the drivers by hand and watch the
    // signals of the pair.
    mHub = new cParamHub("Pair Hub", nullptr, 16);
  }
  void TearDown() override {
    // The interfaces are locals of the test bodies and are gone by now, so none of them is left
    // with drivers of a deleted hub.
    sRegistryDeleteLater()(mHub);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Makes the frequency driver for parameter P + i with its limits, which the interface reports as
  // the range of its band.
  cParamHubCCDriver* Freq(int i, UWORD min, UWORD max) { return mHub->CCDriverForParam(P + i, min, max, false); }
  cTestRouter mRouter{false};
  cParamHub* mHub = nullptr;
};

// Two frequency drivers are shown as a graph of two bands. The types are fixed, and gain and
// bypass, which the pair does not have, read as 0 and false.
TEST_F(PEQPairTest, FilterPairReadsHighPassAsBandZeroAndLowPassAsBandOne) {
  cFilterPEQDriverInterface filter(nullptr);
  cParamHubCCDriver* high = Freq(0, 10000, 30000);
  cParamHubCCDriver* low = Freq(1, 30000, 56000);
  filter.SetDrivers(high, low);
  // Created after SetDrivers, so it counts just the two value changes that follow.
  QSignalSpy freqs(&filter, &cPEQDriverInterface::FreqChanged);
  high->setValueUWORD(20000);
  low->setValueUWORD(40000);
  EXPECT_EQ(filter.GetBandFreq(0), 20000);
  EXPECT_EQ(filter.GetBandFreq(1), 40000);
  EXPECT_EQ(filter.GetBandFreqRangeMin(0), 10000);
  EXPECT_EQ(filter.GetBandFreqRangeMax(1), 56000);
  EXPECT_EQ(filter.GetBandType(0), nPEQ::PEQ_HPASS_BUTT_12);
  EXPECT_EQ(filter.GetBandType(1), nPEQ::PEQ_LPASS_BUTT_12);
  EXPECT_FALSE(filter.GetFullyBypassed());
  EXPECT_EQ(filter.GetBandGain(0), 0);
  ASSERT_EQ(freqs.count(), 2);
  EXPECT_EQ(freqs.at(0).at(0).toUInt(), 0u);
  EXPECT_EQ(freqs.at(1).at(0).toUInt(), 1u);
  filter.SetBandFreq(1, 50000);
  EXPECT_EQ(low->valueUWORD(), 50000);
  // The type write is dropped: band 1 stays a low pass.
  filter.SetBandType(1, 0);
  EXPECT_EQ(filter.GetBandType(1), nPEQ::PEQ_LPASS_BUTT_12);
}

// The side chain has two modes. Normally band 0 is the high pass and band 1 the low pass; with the
// band pass enabled, band 0 shows the band-pass frequency, range and type 0. Switching modes
// announces the bands again, as the graph has no other way to learn of the change.
TEST_F(PEQPairTest, SideChainBandPassTakesOverBandZero) {
  cSideChainPEQDriverInterface sideChain(nullptr);
  cSideChainPEQDriverInterface::sDrivers drivers;
  drivers.mHighPassFreq = Freq(0, 10000, 30000);
  drivers.mLowPassFreq = Freq(1, 30000, 56000);
  drivers.mBandPassFreq = Freq(2, 20000, 50000);
  drivers.mHighPassType = mHub->UBYTEDriverForParam(P + 3);
  drivers.mLowPassType = mHub->UBYTEDriverForParam(P + 4);
  drivers.mBandPassEnable = mHub->BoolDriverForParam(P + 5);
  drivers.mBypass = mHub->BoolDriverForParam(P + 6);
  sideChain.SetDrivers(drivers);
  // Set before the spies exist, so these start values do not appear in the recorded order.
  drivers.mHighPassFreq->setValueUWORD(15000);
  drivers.mLowPassFreq->setValueUWORD(45000);
  drivers.mBandPassFreq->setValueUWORD(36706);
  drivers.mHighPassType->setValue(11);
  drivers.mLowPassType->setValue(5);

  QSignalSpy freqs(&sideChain, &cPEQDriverInterface::FreqChanged);
  QSignalSpy types(&sideChain, &cPEQDriverInterface::TypeChanged);
  // Turns the recorded signals into short texts, F or T with band and value, and clears the spies,
  // so each call covers only what happened since the last. How frequencies and types were mixed in
  // time is lost.
  auto order = [&] {
    std::vector<std::string> out;
    // Frequencies, then types, each in the order emitted.
    for (const auto& f : freqs) out.push_back("F" + std::to_string(f.at(0).toUInt()) + ":" +
                                              std::to_string(f.at(1).value<UWORD>()));
    for (const auto& t : types) out.push_back("T" + std::to_string(t.at(0).toUInt()) + ":" +
                                              std::to_string(t.at(1).value<UBYTE>()));
    freqs.clear();
    types.clear();
    return out;
  };

  drivers.mBandPassEnable->setValue(true);
  // Only band 0 changes its meaning, so band 1 is not announced again.
  EXPECT_EQ(order(), (std::vector<std::string>{"F0:36706", "T0:0"}));
  EXPECT_EQ(sideChain.GetBandFreq(0), 36706);
  // The range comes from the band-pass driver as well; the high pass would give 10000.
  EXPECT_EQ(sideChain.GetBandFreqRangeMin(0), 20000);
  EXPECT_EQ(sideChain.GetBandType(0), 0);
  EXPECT_EQ(sideChain.GetBandType(1), 5);
  sideChain.SetBandType(0, 12);
  sideChain.SetBandType(1, 6);
  EXPECT_EQ(drivers.mHighPassType->value(), 11) << "type writes are ignored in band-pass mode";
  EXPECT_EQ(drivers.mLowPassType->value(), 5);
  // Only the band-pass frequency is reported in this mode.
  drivers.mHighPassFreq->setValueUWORD(16000);
  // These changes are stored in their drivers without a signal, and come out when the mode ends.
  drivers.mLowPassFreq->setValueUWORD(46000);
  drivers.mHighPassType->setValue(12);
  drivers.mBandPassFreq->setValueUWORD(30000);
  EXPECT_EQ(order(), (std::vector<std::string>{"F0:30000"}));
  // The write goes to the driver that band 0 shows at the moment, here the band pass.
  sideChain.SetBandFreq(0, 31000);
  EXPECT_EQ(drivers.mBandPassFreq->valueUWORD(), 31000);
  // Removes the signal of the write above, so the next check holds only the mode change.
  freqs.clear();

  drivers.mBandPassEnable->setValue(false);
  // Both bands are announced with what their drivers hold now, including the 46000, 16000 and 12
  // set during the band-pass mode. Within each kind band 1 comes before band 0.
  EXPECT_EQ(order(), (std::vector<std::string>{"F1:46000", "F0:16000", "T1:5", "T0:12"}));
  // The band pass is off, so its frequency belongs to no band and is not reported; the type change
  // after it is.
  drivers.mBandPassFreq->setValueUWORD(32000);
  drivers.mLowPassType->setValue(7);
  EXPECT_EQ(order(), (std::vector<std::string>{"T1:7"}));

  QSignalSpy bypass(&sideChain, &cPEQDriverInterface::FullyBypassedChanged);
  drivers.mBypass->setValue(true);
  ASSERT_EQ(bypass.count(), 1);
  // This signal has no band argument: the bypass state is its first value.
  EXPECT_TRUE(bypass.at(0).at(0).toBool());
  EXPECT_TRUE(sideChain.GetFullyBypassed());
}

}  // namespace
