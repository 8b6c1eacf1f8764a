// The compressor and gate backends without a unit: ratio choice, hubs and drivers,
// meters, the side-chain filter drivers and the side-chain source texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "DynamicsBackends.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "ZoneChannelBackend.h"

namespace {

const int P = PARAMETER_BASE;

TEST(CompressorRatio, SlopeChoosesTheClosestRatioLowerIndexOnATie) {
  struct sCase {
    float mDeltaY, mDeltaX;
    int mIndex;
  };
  const sCase CASES[] = {
      {0.0f, 7.0f, 40},   {0.0f, 0.5f, 40},  {7.0f, 7.0f, 0},   {10.0f, 20.0f, 16},
      {1.0f, 3.0f, 20},   {5.0f, 40.0f, 34}, {0.0f, 0.0f, 0},  {-3.0f, 3.0f, 40},
  };
  for (const sCase& c : CASES)
    EXPECT_EQ(cCompressorBackend::RatioIndexForSlope(c.mDeltaY, c.mDeltaX), c.mIndex) << c.mDeltaY << "/" << c.mDeltaX;
  EXPECT_STREQ(COMPRESSOR_RATIOS[0].mLabel, "1  : 1");
  EXPECT_STREQ(COMPRESSOR_RATIOS[40].mLabel, "Infinity");
  EXPECT_EQ(COMPRESSOR_RATIOS[40].mRatio, 60.0);
}

class DynamicsBackendsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mZone.reset(new cZoneChannelBackend(nullptr, 2, nullptr));
    mCompressor = mZone->compressorBackend();
    mGate.reset(new cGateBackend(nullptr, nullptr, mZone.get()));
  }
  void TearDown() override {
    mGate.reset();
    mZone.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cTestRouter mRouter{true};
  std::unique_ptr<cZoneChannelBackend> mZone;
  cCompressorBackend* mCompressor = nullptr;  // the zone's own
  std::unique_ptr<cGateBackend> mGate;
};

TEST_F(DynamicsBackendsTest, CompressorHubsDriversAndMeters) {
  cCompressorBackend& c = *mCompressor;
  cParamHub* hub = c.Hub();
  ASSERT_NE(hub, nullptr);
  EXPECT_STREQ(hub->GetName(), "SV Comp Intermediate Z 3");
  EXPECT_EQ(hub->ParameterCount(), 53);
  EXPECT_STREQ(c.SideChainSelectHub()->GetName(), "SV CompSCSelect Inter Hub Zone 3");
  struct sCC {
    cParamHubCCDriver* mDriver;
    int mIndex, mMin, mMax;
  };
  auto* face = qobject_cast<cSideChainPEQDriverInterface*>(c.sideChainPEQBackend());
  ASSERT_NE(face, nullptr);
  const sCC CCS[] = {{c.thresholdDriver(), 0, 20992, 37376},    {c.ratioDriver(), 2, 0, 40},
                     {c.attackDriver(), 3, 8801, 32633},        {c.releaseDriver(), 4, 27996, 37541},
                     {c.gainDriver(), 6, 32768, 37376},         {face->hpfFreqDriver(), 43, 10699, 47406},
                     {face->lpfFreqDriver(), 44, 22611, 56622}, {face->bandPassFreqDriver(), 37, 16791, 53226}};
  for (const sCC& cc : CCS) {
    ASSERT_NE(cc.mDriver, nullptr) << cc.mIndex;
    EXPECT_EQ(hub->Driver(cc.mIndex), cc.mDriver) << cc.mIndex;
    EXPECT_EQ(cc.mDriver->min(), cc.mMin) << cc.mIndex;
    EXPECT_EQ(cc.mDriver->max(), cc.mMax) << cc.mIndex;
    EXPECT_FALSE(cc.mDriver->zeroAtMin());
    EXPECT_FALSE(cc.mDriver->zeroInfAtMax());
  }
  EXPECT_EQ(hub->Driver(1), c.softKneeDriver());
  EXPECT_EQ(hub->Driver(7), c.bypassDriver());
  EXPECT_TRUE(c.bypassDriver()->Inverted());
  EXPECT_FALSE(c.softKneeDriver()->Inverted());
  EXPECT_EQ(hub->Driver(8), c.typeDriver());
  EXPECT_EQ(hub->Driver(47), face->highPassBandTypeDriver());
  EXPECT_EQ(hub->Driver(48), face->lowPassBandTypeDriver());
  EXPECT_EQ(hub->Driver(36), face->bandPassEnableDriver());
  EXPECT_EQ(hub->Driver(35), face->bypassDriver());
  EXPECT_EQ(c.meterGRDriver(), c.historyGRDriver());
  EXPECT_EQ(c.historyGRDriver()->netObjectName(), QStringLiteral("SV Zone Meter CompGR 03"));
  EXPECT_EQ(c.meterSCDriver()->netObjectName(), QStringLiteral("SV Zone Meter CompSC 03"));
  EXPECT_EQ(c.historyGRDriver()->parent(), &c);

  // The filter interface hears its drivers.
  QSignalSpy bypass(face, &cPEQDriverInterface::FullyBypassedChanged);
  face->bypassDriver()->NetworkUpdate(true);
  EXPECT_GE(bypass.count(), 1);
}

TEST_F(DynamicsBackendsTest, RatioIsSetAsATableIndex) {
  cCompressorBackend& c = *mCompressor;
  c.setRatio(0.0f, 12.0f);
  EXPECT_EQ(c.ratioDriver()->valueUWORD(), 40);
  EXPECT_FLOAT_EQ(c.actualRatio(), 60.0f);
  c.setRatio(6.0f, 12.0f);
  EXPECT_EQ(c.ratioDriver()->valueUWORD(), 16);
  EXPECT_FLOAT_EQ(c.actualRatio(), 2.0f);
  c.ratioDriver()->NetworkUpdate(41);
  EXPECT_FLOAT_EQ(c.actualRatio(), 1.0f);
  c.ratioDriver()->NetworkUpdate(0);
  EXPECT_FLOAT_EQ(c.actualRatio(), 1.0f);
}

TEST_F(DynamicsBackendsTest, GateHubsAndSideChainFilter) {
  cGateBackend& g = *mGate;
  auto* face = qobject_cast<cSideChainPEQDriverInterface*>(g.sideChainPEQBackend());
  ASSERT_NE(face, nullptr);
  struct sCC {
    cParamHubCCDriver* mDriver;
    int mMin, mMax;
  };
  const sCC CCS[] = {{g.thresholdDriver(), 14336, 35840},    {g.attackDriver(), 10123, 32633},
                     {g.holdDriver(), 23832, 39912},         {g.depthDriver(), 32768, 48128},
                     {g.releaseDriver(), 23832, 35747},      {face->hpfFreqDriver(), 10699, 47406},
                     {face->lpfFreqDriver(), 22611, 56622},  {face->bandPassFreqDriver(), 16791, 53226}};
  for (const sCC& cc : CCS) {
    ASSERT_NE(cc.mDriver, nullptr);
    EXPECT_EQ(cc.mDriver->min(), cc.mMin);
    EXPECT_EQ(cc.mDriver->max(), cc.mMax);
  }
  ASSERT_NE(g.typeDriver(), nullptr);
  EXPECT_TRUE(g.bypassDriver()->Inverted());
  ASSERT_NE(face->highPassBandTypeDriver(), nullptr);
  ASSERT_NE(face->lowPassBandTypeDriver(), nullptr);
  ASSERT_NE(face->bandPassEnableDriver(), nullptr);
  ASSERT_NE(face->bypassDriver(), nullptr);
  EXPECT_EQ(g.historyGateGRDriver(), g.meterGateGRDriver());
  EXPECT_EQ(g.meterGateSCDriver()->netObjectName(), QStringLiteral("SV Input Meter GateSC 03"));
  EXPECT_EQ(g.historyGateGRDriver()->netObjectName(), QStringLiteral("SV Input Meter GateGR 03"));
}

// Without a unit there are no inputs or zones: only self keying names a source.
TEST_F(DynamicsBackendsTest, SideChainTextsAndBadDataTraces) {
  struct sCase {
    QList<int> mList;
    const char* mText;
    const char* mTrace;  // null: none
  };
  const sCase COMPRESSOR[] = {
      {{}, "", nullptr},
      {{1, 2}, "Self Keyed", nullptr},
      {{1, 3}, "", "ZONE 2: Compressor for SideChainSelectDriver received bad data: Channel Type 1, Channel Number 3"},
      {{0, 2}, "", "ZONE 2: Compressor for SideChainSelectDriver received bad data: Channel Type 0, Channel Number 2"},
      {{2, 0}, "", "ZONE 2: Compressor for SideChainSelectDriver received bad data: Channel Type 2, Channel Number 0"},
  };
  const sCase GATE[] = {
      {{}, "", nullptr},
      {{1, 2}, "Self Keyed", nullptr},
      {{0, 200}, "", "INPUT 2: Gate for SideChainSelectDriver received bad data: Channel Type 0, Channel Number 200"},
      {{5, 1}, "", "INPUT 2: Gate for SideChainSelectDriver received bad data: Channel Type 5, Channel Number 1"},
  };
  auto check = [](cParamHubMultiValDriver* list, auto text, const sCase& c) {
    cTraceCapture traces;
    list->NetworkUpdate(c.mList);
    EXPECT_EQ(text(), QString::fromLatin1(c.mText)) << c.mText;
    if (c.mTrace)
      EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mTrace;
    else
      EXPECT_FALSE(traces.Contains("SideChainSelectDriver"));
  };
  QSignalSpy changed(mCompressor, &cCompressorBackend::sideChainSourceStringChanged);
  for (const sCase& c : COMPRESSOR)
    check(mCompressor->SideChainSelectDriver(), [&] { return mCompressor->sideChainSourceString(); }, c);
  EXPECT_GE(changed.count(), 3);
  for (const sCase& c : GATE)
    check(mGate->SideChainSelectDriver(), [&] { return mGate->sideChainSourceString(); }, c);

  // A popup choice arrives as (param1 number, param2 type).
  mCompressor->gridItemChosen(0, 7, 0);
  EXPECT_EQ(mCompressor->SideChainSelectDriver()->value(), (QList<int>{0, 7}));
}

}  // namespace
