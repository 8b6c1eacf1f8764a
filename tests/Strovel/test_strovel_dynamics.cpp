// The compressor and gate backends without a unit: ratio choice, drivers, meters, the
// side-chain filter drivers and the side-chain source texts; with a built mirror, each
// control is the handle of its row in the unit object's hub, at the object's method.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "DynamicsBackends.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {

// Both deltas go in as Y then X and the result is an index into COMPRESSOR_RATIOS. A rise of 10
// over 20 is a slope of 0.5, a 2:1 ratio, and gives index 16. A flat or falling line (0/7, -3/3)
// gives the last index, 40, while the undefined 0/0 gives 0, the 1:1 entry.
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
  // The entry labelled Infinity holds a finite 60, so its slope is 1/60 and not zero.
  EXPECT_EQ(COMPRESSOR_RATIOS[40].mRatio, 60.0);
}

// Fixture for backends with no mirror behind them: one zone backend, the compressor it owns, and a
// gate built on that same zone.
class DynamicsBackendsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    // The channel index 2 is zero-based. It shows as 2 in the traces, as 3 in the popup titles and
    // as 03 in the meter names.
    mZone.reset(new cZoneChannelBackend(nullptr, 2, nullptr));
    mCompressor = mZone->compressorBackend();
    // The gate sits on a zone here, so its own source is kind 1, channel 2, although its traces
    // and meter names speak of an input.
    mGate.reset(new cGateBackend(nullptr, nullptr, mZone.get()));
  }
  void TearDown() override {
    // The gate was handed a raw pointer to the zone, so it goes first. Resetting the zone also
    // ends mCompressor, which must not be used after this.
    mGate.reset();
    mZone.reset();
    // No event loop runs in these tests, so objects released with deleteLater would stay alive. A
    // null receiver delivers the pending deletions of all objects in this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Declared before the backends, so it is constructed first and destroyed last.
  cTestRouter mRouter{true};
  std::unique_ptr<cZoneChannelBackend> mZone;
  cCompressorBackend* mCompressor = nullptr;  // the zone's own
  std::unique_ptr<cGateBackend> mGate;
};

// Without a built mirror every row is an inert driver with the row's range and form.
TEST_F(DynamicsBackendsTest, CompressorRowsWithoutAUnitAndMeters) {
  cCompressorBackend& c = *mCompressor;
  EXPECT_EQ(c.Hub(), nullptr);
  EXPECT_EQ(c.SideChainSelectHub(), nullptr);
  // The cast yields null if the object is of another type, hence the assertion before the table
  // below calls through it.
  auto* face = qobject_cast<cSideChainPEQDriverInterface*>(c.sideChainPEQBackend());
  ASSERT_NE(face, nullptr);
  struct sCC {
    cParamHubCCDriver* mDriver;
    int mMin, mMax;
  };
  // The ratio row differs from the others: its range 0 to 40 is the span of indexes in
  // COMPRESSOR_RATIOS, not a scaled level, time or frequency.
  const sCC CCS[] = {{c.thresholdDriver(), 20992, 37376},    {c.ratioDriver(), 0, 40},
                     {c.attackDriver(), 8801, 32633},        {c.releaseDriver(), 27996, 37541},
                     {c.gainDriver(), 32768, 37376},         {face->hpfFreqDriver(), 10699, 47406},
                     {face->lpfFreqDriver(), 22611, 56622},  {face->bandPassFreqDriver(), 16791, 53226}};
  for (const sCC& cc : CCS) {
    // A fatal assertion, since the next lines dereference the driver. The minimum is printed to
    // tell which row failed.
    ASSERT_NE(cc.mDriver, nullptr) << cc.mMin;
    EXPECT_EQ(cc.mDriver->min(), cc.mMin);
    EXPECT_EQ(cc.mDriver->max(), cc.mMax);
    EXPECT_FALSE(cc.mDriver->zeroAtMin());
    EXPECT_FALSE(cc.mDriver->zeroInfAtMax());
  }
  // The compressor's bypass is inverted while the bypass of its side-chain filter is not, so the
  // two can't be handled alike.
  EXPECT_TRUE(c.bypassDriver()->Inverted());
  EXPECT_FALSE(c.softKneeDriver()->Inverted());
  EXPECT_FALSE(face->bypassDriver()->Inverted());
  // One driver object serves both the meter and the history, so this compares pointers, not
  // values.
  EXPECT_EQ(c.meterGRDriver(), c.historyGRDriver());
  EXPECT_EQ(c.historyGRDriver()->netObjectName(), QStringLiteral("SV Zone Meter CompGR 03"));
  EXPECT_EQ(c.meterSCDriver()->netObjectName(), QStringLiteral("SV Zone Meter CompSC 03"));
  // The compressor is the QObject parent, so the driver is destroyed with it and needs no delete
  // of its own.
  EXPECT_EQ(c.historyGRDriver()->parent(), &c);

  // The filter interface hears its drivers.
  QSignalSpy bypass(face, &cPEQDriverInterface::FullyBypassedChanged);
  face->bypassDriver()->NetworkUpdate(true);
  // A lower bound: the signal may come more than once for a single update.
  EXPECT_GE(bypass.count(), 1);
}

TEST_F(DynamicsBackendsTest, GateRowsAndSideChainFilter) {
  cGateBackend& g = *mGate;
  auto* face = qobject_cast<cSideChainPEQDriverInterface*>(g.sideChainPEQBackend());
  ASSERT_NE(face, nullptr);
  struct sCC {
    cParamHubCCDriver* mDriver;
    int mMin, mMax;
  };
  // The last three rows repeat the compressor's filter limits, so both side-chain filters must
  // keep the same frequency ranges.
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
    // The source as the driver carries it: channel type first (0 input, 1 zone), then the
    // zero-based channel number. An empty list means no source has been received.
    QList<int> mList;
    const char* mText;
    const char* mTrace;  // null: none
  };
  // {1, 2} is this zone itself and needs no lookup. {1, 3} and {0, 2} have valid types but name
  // channels that don't exist here, and type 2 is no known kind. Each of these three leaves the
  // text empty and is traced.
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
  // The text is passed as a callable so that it is read after the update. It is declared auto
  // because the two call sites pass closures of different types.
  auto check = [](cParamHubMultiValDriver* list, auto text, const sCase& c) {
    // A new capture for each case keeps a message from an earlier list from satisfying or failing
    // this one.
    cTraceCapture traces;
    list->NetworkUpdate(c.mList);
    EXPECT_EQ(text(), QString::fromLatin1(c.mText)) << c.mText;
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mTrace;
    } else {
      // This fragment occurs in each expected message above, so its absence shows that neither the
      // empty list nor self keying is reported as bad data.
      EXPECT_FALSE(traces.Contains("SideChainSelectDriver"));
    }
  };
  QSignalSpy changed(mCompressor, &cCompressorBackend::sideChainSourceStringChanged);
  for (const sCase& c : COMPRESSOR)
    check(mCompressor->SideChainSelectDriver(), [&] { return mCompressor->sideChainSourceString(); }, c);
  EXPECT_GE(changed.count(), 3);
  for (const sCase& c : GATE)
    check(mGate->SideChainSelectDriver(), [&] { return mGate->sideChainSourceString(); }, c);
}

// The side-chain popup from plain channel lists: tabs, highlight, placeholders, the
// "Self Keyed" choice and the tab it opens on.
TEST(SideChainPopup, ListsInputsAndZonesAroundTheCurrentSource) {
  QList<sSideChainChannel> inputs;
  for (int i = 0; i < 10; ++i) inputs.append({QStringLiteral("%1: In").arg(i + 1), false});
  inputs[0].mName = QStringLiteral("1/2: Pair");
  // The second half of a pair keeps its slot, flagged as a placeholder. Dropping it would shift
  // later items, and an item's position is its channel number.
  inputs[1] = {QString(), true};  // inputs 1 and 2 paired
  QList<sSideChainChannel> zones;
  for (int j = 0; j < 6; ++j) zones.append({QStringLiteral("%1: Zone").arg(j + 1), false});
  // Declared before the popups, so it outlives each of them.
  QObject result;

  struct sCase {
    const char* what;
    int ownKind, ownChannel;
    QList<int> current;
    int initialTab;
    bool selfActive;
    int highlightedInput, highlightedZone;  // -1: none
  };
  // The current source is {kind, channel}: {1, 4} is zone 5, so tab 1 opens with item 4
  // highlighted. Self keying also highlights the own channel in its tab. An empty list highlights
  // nothing and opens tab 0.
  const sCase cases[] = {
      {"input 3 keyed from zone 5", 0, 2, {1, 4}, 1, false, -1, 4},
      {"zone 2 keyed from itself", 1, 1, {1, 1}, 1, true, -1, 1},
      {"input 3 keyed from input 8", 0, 2, {0, 7}, 0, false, 7, -1},
      {"input 1 self keyed", 0, 0, {0, 0}, 0, true, 0, -1},
      {"no answer yet", 0, 2, {}, 0, false, -1, -1},
  };
  for (const sCase& c : cases) {
    std::unique_ptr<cGridSelectionTabsBackend> popup(
        BuildSideChainSelectGrid(&result, QStringLiteral("T"), c.ownKind, c.ownChannel, c.current, inputs, zones));
    // With no parent, the popup belongs to the caller, which is why it is held in a unique_ptr.
    EXPECT_EQ(popup->parent(), nullptr);
    EXPECT_EQ(popup->gridType(), 2) << c.what;
    EXPECT_TRUE(popup->isSingleSelectionMode()) << c.what;
    EXPECT_EQ(popup->resultObject(), &result);
    EXPECT_EQ(popup->initialTab(), c.initialTab) << c.what;
    EXPECT_EQ(popup->topLevelChoice(), QStringLiteral("Self Keyed"));
    EXPECT_EQ(popup->topLevelChoiceActive(), c.selfActive) << c.what;
    // The parameters run channel then kind, the reverse of the order in the source list.
    EXPECT_EQ(popup->topLevelChoiceParam1(), c.ownChannel);
    EXPECT_EQ(popup->topLevelChoiceParam2(), c.ownKind);
    EXPECT_EQ(popup->width(), 800);
    // Ten inputs in eight columns need two rows of 30, and the six zones only one, so the taller
    // tab sets the height: 60 + 120 = 180.
    EXPECT_EQ(popup->height(), 30 * 2 + 120);
    ASSERT_EQ(popup->grids()->count(), 2);
    const cGridSelectionBackend* tabs[] = {popup->grids()->at(0), popup->grids()->at(1)};
    EXPECT_EQ(tabs[0]->title(), QStringLiteral("Inputs"));
    EXPECT_EQ(tabs[1]->title(), QStringLiteral("Zones"));
    for (int kind = 0; kind < 2; ++kind) {
      const cGridSelectionBackend* grid = tabs[kind];
      EXPECT_EQ(grid->columns(), 8);
      EXPECT_EQ(grid->itemWidth(), 100);
      EXPECT_EQ(grid->itemHeight(), 30);
      EXPECT_TRUE(grid->elideLabels());
      // The value -1 equals no item index, so every item in that tab must then be unhighlighted.
      const int highlighted = kind == 0 ? c.highlightedInput : c.highlightedZone;
      for (int i = 0; i < grid->items()->count(); ++i) {
        const cGridSelectionBackendItem* item = grid->items()->at(i);
        EXPECT_EQ(item->param1(), i);
        EXPECT_EQ(item->param2(), kind);
        EXPECT_TRUE(item->selectable());
        // The current source is marked by the highlight alone; no item starts out selected.
        EXPECT_FALSE(item->selected());
        EXPECT_EQ(item->highlighted(), i == highlighted) << c.what << " kind " << kind << " item " << i;
        EXPECT_EQ(item->minimumPixelSize(), 10);
        EXPECT_EQ(item->parent(), grid->items());
      }
    }
    // The hidden half of the pair still passed the loop above: it keeps its parameters and counts
    // as selectable.
    const cGridSelectionBackendItem* placeholder = tabs[0]->items()->at(1);
    EXPECT_FALSE(placeholder->visible());
    EXPECT_TRUE(placeholder->text().isEmpty());
    EXPECT_EQ(tabs[0]->items()->at(0)->text(), QStringLiteral("1/2: Pair"));
    EXPECT_TRUE(tabs[0]->items()->at(2)->visible());
    EXPECT_EQ(tabs[1]->items()->at(5)->text(), QStringLiteral("6: Zone"));
  }
}

TEST_F(DynamicsBackendsTest, SideChainPopupTitles) {
  std::unique_ptr<cGridSelectionTabsBackend> comp(mCompressor->createSideChainSelectGrid());
  std::unique_ptr<cGridSelectionTabsBackend> gate(mGate->createSideChainSelectGrid());
  EXPECT_EQ(comp->title(), QStringLiteral("Side Chain Source for Zone 3 Compressor"));
  EXPECT_EQ(gate->title(), QStringLiteral("Side Chain Source for Zone 3 Gate"));
  EXPECT_EQ(comp->resultObject(), mCompressor);
  EXPECT_EQ(gate->resultObject(), mGate.get());
  // Without a unit there is nothing to set: the choice changes nothing.
  const QList<int> before = mGate->SideChainSelectDriver()->value();
  // The last two arguments are channel 7 and kind 0, which is input 8.
  mGate->gridItemChosen(2, 7, 0);
  EXPECT_EQ(mGate->SideChainSelectDriver()->value(), before);
  EXPECT_FALSE(mGate->SideChainSelectDriver()->pending());
}

// With a built mirror (no unit reached) the controls are the unit objects' handles: a set
// shows at once, pending.
class DynamicsKeyedTest : public ::testing::Test {
 protected:
  // The backends fetched here belong to the mirror, so the raw pointers are valid only while
  // mSession lives. Index 2 is the third zone and the third input.
  void SetUp() override {
    mSession = new cUnitManager(nullptr, 1, QStringLiteral("Dynamics"), QStringLiteral("Admin"), 0);
    mSession->mirror()->BuildUnreached(8, 8, 4);
    auto* zone = qobject_cast<cZoneChannelBackend*>(mSession->mirror()->zones()->zoneChannelBackend(2));
    auto* input = qobject_cast<cInputChannelBackend*>(mSession->mirror()->inputs()->inputChannelBackend(2));
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so the
    // session is deleted either way.
    ASSERT_TRUE(zone && input);
    mCompressor = zone->compressorBackend();
    mGate = input->gateBackend();
  }
  void TearDown() override {
    delete mSession;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cTestRouter mRouter{true};
  cUnitManager* mSession = nullptr;
  cCompressorBackend* mCompressor = nullptr;  // zone 3's
  cGateBackend* mGate = nullptr;              // input 3's
};

TEST_F(DynamicsKeyedTest, RatioIsSetAsATableIndex) {
  cCompressorBackend& c = *mCompressor;
  // The arguments are rise then run, as in RatioIndexForSlope: 0 over 12 is flat and gives index
  // 40, and 6 over 12 gives index 16, which reads back as 2.0.
  c.setRatio(0.0f, 12.0f);
  EXPECT_EQ(c.ratioDriver()->valueUWORD(), 40);
  EXPECT_FLOAT_EQ(c.actualRatio(), 60.0f);
  c.setRatio(6.0f, 12.0f);
  EXPECT_EQ(c.ratioDriver()->valueUWORD(), 16);
  EXPECT_FLOAT_EQ(c.actualRatio(), 2.0f);
  // The serial is read at this moment, so the confirmation matches the second setRatio and not the
  // first.
  c.ratioDriver()->Confirm(c.ratioDriver()->Serial(), false);  // the unit has taken it
  // Index 41 is one past the end of the table. It reads as 1:1, the same as index 0, and is not
  // clamped to the last entry's 60.
  c.ratioDriver()->NetworkUpdate(41);
  EXPECT_FLOAT_EQ(c.actualRatio(), 1.0f);
  c.ratioDriver()->NetworkUpdate(0);
  EXPECT_FLOAT_EQ(c.actualRatio(), 1.0f);
}

// A popup choice arrives as (param1 channel, param2 kind); "Self Keyed" is the own channel.
TEST_F(DynamicsKeyedTest, SideChainChoice) {
  // Channel 7 and kind 0 are stored swapped, as {0, 7}.
  mCompressor->gridItemChosen(0, 7, 0);
  EXPECT_EQ(mCompressor->SideChainSelectDriver()->value(), (QList<int>{0, 7}));
  EXPECT_TRUE(mCompressor->SideChainSelectDriver()->pending());
  std::unique_ptr<cGridSelectionTabsBackend> gate(mGate->createSideChainSelectGrid());
  EXPECT_EQ(gate->title(), QStringLiteral("Side Chain Source for Input 3 Gate"));
  mGate->gridItemChosen(2, 7, 1);
  EXPECT_EQ(mGate->SideChainSelectDriver()->value(), (QList<int>{1, 7}));
  // Feeds back the popup's own parameters, channel 2 and kind 0. They become {0, 2}, which is this
  // input itself, so the text reads as self keyed even with real inputs to name.
  mGate->gridItemChosen(2, gate->topLevelChoiceParam1(), gate->topLevelChoiceParam2());
  EXPECT_EQ(mGate->SideChainSelectDriver()->value(), (QList<int>{0, 2}));
  EXPECT_EQ(mGate->sideChainSourceString(), QStringLiteral("Self Keyed"));
}

}  // namespace
