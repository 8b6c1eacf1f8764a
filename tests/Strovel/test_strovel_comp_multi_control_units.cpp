// The compressor multi-edit against two unit programs over TCP (a ZMX-32 and a ZMX-16):
// a change a VIDur client makes on the primary's compressor reaches every included
// member's compressor on its unit, in each mode, and undo and redo put the units back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantMap>
#include <cstdlib>
#include <memory>

#include "CompMultiControl.h"
#include "Support/ConnectedPC.h"
#include "Support/QmlPageHarness.h"
#include "DynamicsBackends.h"
#include "DynamicsRows.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "KeyedHandles.h"
#include "ParamHub.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubCCDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "TraceCapture.h"
#include "UnitMirror.h"

namespace {

using nConnectedPC::WaitFor;

// A VIDur client's view of one compressor of a unit.
struct sClient {
  cParamHub* mHub = nullptr;
  cParamHubCCDriver* mThreshold = nullptr;
  cParamHubCCDriver* mRatio = nullptr;
  cParamHubBoolDriver* mSoftKnee = nullptr;
  cParamHubUBYTEDriver* mType = nullptr;
};

class CompMultiControlUnitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sA.reset(new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName("CA"), 2));
    sB.reset(new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_16, nTestAddresses::UniqueName("CB"), 3));
    sStarted = sA->WaitBooted() && sB->WaitBooted();
  }
  static void TearDownTestSuite() {
    sA.reset();
    sB.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sA->Output().constData() << sB->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sA->Name()) && mPC->WaitListed(sB->Name()));
    mA = mPC->Connect(sA->Name());
    ASSERT_NE(mA, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
    mB = mPC->ConnectAnother(sB->Name());
    ASSERT_NE(mB, nullptr);
    mEditor = mPC->Shell()->compMultiControl();
    ASSERT_NE(mEditor, nullptr);
  }
  void TearDown() override {
    if (mEditor) mEditor->requestClose();
    for (cParamHub* hub : mClientHubs) sRegistryDeleteLater()(hub);
    mClientHubs.clear();
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }
  static cInputChannelBackend* Input(cUnitManager* unit, int channel) { return unit->mirror()->inputs()->At(channel); }
  // The channel's compressor linked, as its page does when it shows the channel.
  static cInputChannelBackend* Shown(cUnitManager* unit, int channel) {
    cInputChannelBackend* input = Input(unit, channel);
    input->compressorBackend()->LinkHubs();
    return input;
  }
  sClient Client(const nConnectedPC::cSimulatedUnit& unit, int channel) {
    const QByteArray path =
        (unit.Name() + QLatin1Char('/') + QString::asprintf(nObjectNames::INPUT_COMPRESSOR_INTERMEDIATE, channel + 1))
            .toLatin1();
    const QByteArray local = "Comp Client " + QByteArray::number(mClientHubs.size());
    sClient client;
    {
      cSyscallLocker lock;
      client.mHub = new cParamHub(local.constData(), path.constData(), nDynamicsRows::INPUT_COMPRESSOR.mParameters);
      mClientHubs.append(client.mHub);
    }
    const sObjectContract& c = nDynamicsRows::INPUT_COMPRESSOR;
    client.mThreshold = nKeyedHandles::DriverOn<cParamHubCCDriver>(*client.mHub, c, "threshold");
    client.mRatio = nKeyedHandles::DriverOn<cParamHubCCDriver>(*client.mHub, c, "ratio");
    client.mSoftKnee = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*client.mHub, c, "softKnee");
    client.mType = nKeyedHandles::DriverOn<cParamHubUBYTEDriver>(*client.mHub, c, "type");
    return client;
  }
  bool UnitsAnswered() {
    return nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sA->Name()) && nConnectedPC::RoundTrip(sB->Name());
  }
  // Input 1 of A (primary), input 2 of A and input 5 of B, with their clients.
  void OpenThree() {
    mEditor->requestOpenForInput(Shown(mA, 0), true, true);
    ASSERT_FALSE(mEditor->addOrRemoveInput(Shown(mA, 1)));
    ASSERT_FALSE(mEditor->addOrRemoveInput(Shown(mB, 4)));
    mClients[0] = Client(*sA, 0);
    mClients[1] = Client(*sA, 1);
    mClients[2] = Client(*sB, 4);
    ASSERT_TRUE(UnitsAnswered()) << "hubs and clients linked with their first values";
    ASSERT_EQ(mEditor->Members().size(), 3);
    EXPECT_EQ(mEditor->Members().at(2)->UnitId(), mB->uniqueId());
  }
  cCompMultiControlMember* Member(int i) const { return mEditor->Members().at(i); }
  // A threshold word the client sets on the primary's unit object, away from both ends.
  static int Moved(int word, int delta) { return word + (word > (20992 + 37376) / 2 ? -delta : delta); }

  static inline std::unique_ptr<nConnectedPC::cSimulatedUnit> sA;
  static inline std::unique_ptr<nConnectedPC::cSimulatedUnit> sB;
  static inline bool sStarted = false;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cUnitManager* mA = nullptr;
  cUnitManager* mB = nullptr;
  cCompMultiControl* mEditor = nullptr;
  QList<cParamHub*> mClientHubs;
  sClient mClients[3];
};

// Relative mode: each member's compressor moves by the primary's change on its own unit;
// an excluded member's compressor receives nothing.
TEST_F(CompMultiControlUnitsTest, UnitChangeOfThePrimaryReachesEveryIncludedMember) {
  ASSERT_NO_FATAL_FAILURE(OpenThree());
  // Distinct starting points, set on the units by the clients while nothing is carried over.
  mEditor->setMemberExclusion(Member(1), true);
  mEditor->setMemberExclusion(Member(2), true);
  const int START[] = {24000, 30000, 35000};
  for (int i = 0; i < 3; ++i) mClients[i].mThreshold->setValueUWORD(START[i]);
  ASSERT_TRUE(WaitFor([&] {
    for (int i = 0; i < 3; ++i)
      if (Member(i)->thresholdDriver()->valueUWORD() != START[i] || mClients[i].mThreshold->pending()) return false;
    return true;
  }));
  mEditor->includeAll();

  mClients[0].mThreshold->setValueUWORD(START[0] + 1600);
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(WaitFor([&] { return std::abs(mClients[i].mThreshold->valueUWORD() - (START[i] + 1600)) <= 1; }))
        << i << ": " << mClients[i].mThreshold->valueUWORD();
    EXPECT_TRUE(nConnectedPC::WaitConfirmed(Member(i)->thresholdDriver()));
  }

  mEditor->excludeOnlyMember(Member(2));
  const int before[] = {mClients[1].mThreshold->valueUWORD(), mClients[2].mThreshold->valueUWORD()};
  mClients[0].mThreshold->setValueUWORD(START[0]);
  EXPECT_TRUE(WaitFor([&] { return std::abs(mClients[1].mThreshold->valueUWORD() - (before[0] - 1600)) <= 1; }));
  ASSERT_TRUE(UnitsAnswered());
  EXPECT_EQ(mClients[2].mThreshold->valueUWORD(), before[1]);
  EXPECT_FALSE(Member(2)->thresholdDriver()->pending());
}

// Mirror copies the primary's fields to the units; undo and redo step every unit back and
// forth through whole snapshots.
TEST_F(CompMultiControlUnitsTest, MirrorThenUndoAndRedoOnTheUnits) {
  ASSERT_NO_FATAL_FAILURE(OpenThree());
  const int original[] = {mClients[0].mThreshold->valueUWORD(), mClients[1].mThreshold->valueUWORD(),
                          mClients[2].mThreshold->valueUWORD()};
  // The primary's own settings, made through the editor as its page does.
  Member(0)->thresholdDriver()->setValueUWORD(Moved(original[0], 2000));
  Member(0)->softKneeDriver()->setValue(!Member(0)->softKneeDriver()->value());
  Member(0)->setRatio(1.0f, 3.0f);
  ASSERT_TRUE(nConnectedPC::WaitConfirmed(Member(0)->thresholdDriver()));
  mEditor->requestHistoryPoint();
  ASSERT_EQ(mEditor->History().size(), 2);
  mEditor->setMode(cPEQMultiControl::MultiControlMirror);
  ASSERT_EQ(mEditor->History().size(), 3);
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(WaitFor([&] {
      return mClients[i].mThreshold->valueUWORD() == mClients[0].mThreshold->valueUWORD() &&
             mClients[i].mRatio->valueUWORD() == mClients[0].mRatio->valueUWORD() &&
             mClients[i].mSoftKnee->value() == mClients[0].mSoftKnee->value() &&
             mClients[i].mType->value() == mClients[0].mType->value();
    })) << i;
  }
  const int mirrored = mClients[0].mThreshold->valueUWORD();

  // Back to the first point: every unit's compressor as it was when the members joined.
  mEditor->undo();
  EXPECT_EQ(mEditor->mode(), cPEQMultiControl::MultiControlRelative);
  mEditor->undo();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(WaitFor([&] { return mClients[i].mThreshold->valueUWORD() == original[i]; }))
        << i << ": " << mClients[i].mThreshold->valueUWORD() << " for " << original[i];
  mEditor->redo();
  mEditor->redo();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(WaitFor([&] { return mClients[i].mThreshold->valueUWORD() == mirrored; })) << i;
}

// Bad grid results from QML are dropped with a trace, the rest kept.
TEST_F(CompMultiControlUnitsTest, GridChoiceOfBothUnitsSkipsBadEntries) {
  std::unique_ptr<cGridSelectionTabsMultiBackend> popup(mEditor->getGridSelection());
  ASSERT_EQ(popup->tabbedGrids()->count(), 2);
  QVariantList items;
  auto element = [](cUnitManager* unit, const QVariant& params) {
    QVariantMap map;
    map.insert(QStringLiteral("resultObject"), QVariant::fromValue<QObject*>(unit));
    map.insert(QStringLiteral("gridId"), 0);
    map.insert(QStringLiteral("allSelected"), false);
    map.insert(QStringLiteral("params"), params);
    return QVariant(map);
  };
  items << element(mA, QVariantList{0, 0, 500, 0, 3, 1, 7})  // input 501 does not exist; 7 unpaired
        << element(mB, QStringLiteral("not a list")) << element(mB, QVariantList{4, 0, 2, 9});  // kind 9 unknown
  cTraceCapture traces;
  mEditor->multiGridItemsChosen(0, items);
  EXPECT_TRUE(traces.Contains("No input channel 500"));
  EXPECT_TRUE(traces.Contains("unpaired last value dropped"));
  EXPECT_TRUE(traces.Contains("its params are not a list"));
  ASSERT_EQ(mEditor->Members().size(), 3);
  EXPECT_EQ(Member(0)->Key(), (sMultiControlKey{MULTI_CONTROL_INPUT, 0, -1, mA->uniqueId()}));
  EXPECT_EQ(Member(1)->Key(), (sMultiControlKey{MULTI_CONTROL_ZONE, 3, -1, mA->uniqueId()}));
  EXPECT_EQ(Member(2)->Key(), (sMultiControlKey{MULTI_CONTROL_INPUT, 4, -1, mB->uniqueId()}));
  EXPECT_EQ(mEditor->primary(), Member(0));

  // The next popup marks the members.
  std::unique_ptr<cGridSelectionTabsMultiBackend> again(mEditor->getGridSelection());
  const cGridSelectionTabsBackend* tabB = again->tabbedGrids()->at(1);
  ASSERT_EQ(tabB->grids()->at(0)->title(), QStringLiteral("Inputs"));
  EXPECT_TRUE(tabB->grids()->at(0)->items()->at(4)->selected());
  EXPECT_FALSE(tabB->grids()->at(0)->items()->at(3)->selected());
  EXPECT_EQ(tabB->grids()->at(1)->title(), QStringLiteral("Zones"));
  EXPECT_EQ(again->multiItemsGrid()->items()->at(0)->text(), mA->unitName());
  EXPECT_TRUE(again->multiItemsGrid()->items()->at(0)->selected());
  EXPECT_FALSE(again->multiItemsGrid()->items()->at(1)->selected());
}

// The editor's page in the main window: header, a typed threshold carried to a member,
// undo and redo, the mode, excluding a member by its cell, and closing.
TEST_F(CompMultiControlUnitsTest, FullPageInTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(OpenThree());
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Main(mPC->Shell());
  ASSERT_TRUE(window && window->Window());
  mEditor->requestOpenForInput(Shown(mA, 0), false, true);
  mEditor->addOrRemoveInput(Shown(mA, 1));
  ASSERT_TRUE(UnitsAnswered());
  QQuickItem* header = window->WaitShown(QStringLiteral("multiHeader"));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->property("text").toString(), QStringLiteral("Comp MultiEdit: ") + Member(0)->name());

  // A threshold typed for the primary moves the member by as much, with an undo point.
  QQuickItem* edit = window->WaitShown(QStringLiteral("multiPrimaryThreshold"));
  ASSERT_NE(edit, nullptr);
  QQuickItem* field = nQmlHarness::FindItem(edit, [](QQuickItem* item) { return item->inherits("QQuickTextField"); });
  ASSERT_NE(field, nullptr);
  const int member = Member(1)->thresholdDriver()->valueUWORD();
  const int primary = Member(0)->thresholdDriver()->valueUWORD();
  const double target = primary > 32768 ? -10.0 : 5.0;
  field->setProperty("text", QString::number(target));
  QMetaObject::invokeMethod(field, "accepted");
  // The format reads the text back to the nearest word it shows.
  EXPECT_NEAR(Member(0)->thresholdDriver()->valueUWORD(), 32768 + target * 256, 8);
  const int moved = member + (Member(0)->thresholdDriver()->valueUWORD() - primary);
  EXPECT_TRUE(WaitFor([&] { return std::abs(mClients[1].mThreshold->valueUWORD() - moved) <= 1; }))
      << mClients[1].mThreshold->valueUWORD() << " for " << moved;
  EXPECT_EQ(mEditor->History().size(), 2);

  EXPECT_TRUE(window->ClickShown(QStringLiteral("multiUndo")));
  EXPECT_TRUE(WaitFor([&] { return mClients[1].mThreshold->valueUWORD() == member; }));
  EXPECT_TRUE(window->ClickShown(QStringLiteral("multiRedo")));
  EXPECT_TRUE(WaitFor([&] { return std::abs(mClients[1].mThreshold->valueUWORD() - moved) <= 1; }));
  EXPECT_TRUE(window->Choose(QStringLiteral("multiMode"), QStringLiteral("Mirror")));
  EXPECT_EQ(mEditor->mode(), cPEQMultiControl::MultiControlMirror);

  EXPECT_TRUE(window->ClickShown(QStringLiteral("multiMember1")));
  EXPECT_TRUE(Member(1)->isExcluded());
  EXPECT_TRUE(window->ClickShown(QStringLiteral("multiMember0")));  // the primary stays in
  EXPECT_FALSE(Member(0)->isExcluded());
  EXPECT_GT(nQmlHarness::Colours(window->Save(QStringLiteral("comp_multi_page.png"))), 1);
  EXPECT_TRUE(window->ClickShown(QStringLiteral("multiClose")));
  EXPECT_FALSE(mEditor->popupVisible());
  EXPECT_TRUE(mEditor->members().isEmpty());
  EXPECT_TRUE(window->NoWarnings());
}

}  // namespace

int RegisterNetwork = (::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork()), 0);
