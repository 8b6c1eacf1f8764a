// The zones and inputs pages' crosspoints against a real 32-channel unit program on this
// test's own loopback address: the mix routing and zones popups, the mix section's level
// and mute, a probe of this process linked to the unit's "Mixer" and "Mix Mixer", and a
// second PC session that follows.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "ObjectNames.h"
#include "ParamHubCCDriver.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/QmlPageHarness.h"
#include "Support/RecordingObject.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"
#include "ZonesPage.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// The probe's parameters and the unit's they follow.
enum eProbe : VX_NET_DATA_SCALE {
  INPUT3_TO_ZONE0 = PARAMETER_BASE,  // "Mixer" 0x5000 + 3 * 64 + 0
  ZONE2_TO_ZONE0,                    // "Mix Mixer" 0x5000 + 2 * 64 + 0
  INPUT3_TO_ZONE0_LEVEL,             // "Mixer" 0x2000 + 3 * 64 + 0
  INPUT3_TO_ZONE0_MUTE,              // "Mixer" 0x4000 + 3 * 64 + 0
  INPUT2_TO_ZONE1,                   // "Mixer" 0x5000 + 2 * 64 + 1
  PROBE_PARAMETERS = 5
};

class ZonesOnAUnit : public nQmlHarness::tUnitTest<ZonesOnAUnit> {
 public:
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_32;
  static constexpr int HOST = 12;
  static constexpr const char* PREFIX = "Z";

 protected:
  void TearDown() override {
    mProbe.reset();
    tUnitTest::TearDown();
  }
  // Eight unpaired zones, every zone linked and its crosspoints ready for their drivers.
  static bool Ready(cUnitManager* unit) {
    if (unit == nullptr || !nConnectedPC::LinksDone()) return false;
    cZonesPage* zones = unit->mirror()->zones();
    if (zones->numberOfZones() != 8 || zones->zonesStereoConfig().contains(true))
      zones->setZonesConfig(8, {}, {}, {});
    return WaitFor([&] {
      return zones->numberOfZones() == 8 && !zones->zonesStereoConfig().contains(true) && zones->At(0) &&
             zones->At(0)->LinksDone() && !zones->InputCross(0, 3)->Pending() && !unit->isBusy();
    });
  }
  void MakeProbe() {
    const QByteArray mixer = (sUnit->Address() + QStringLiteral("/") + nObjectNames::MIXER).toLatin1();
    const QByteArray mixMixer = (sUnit->Address() + QStringLiteral("/") + nObjectNames::MIX_MIXER).toLatin1();
    cSyscallLocker lock;
    mProbe.reset(new cRecordingObject("Zones Probe", PROBE_PARAMETERS));
    QueueParameterLink(mixer.constData(), 0x5000 + 3 * 64, "Zones Probe", INPUT3_TO_ZONE0, true, false);
    QueueParameterLink(mixMixer.constData(), 0x5000 + 2 * 64, "Zones Probe", ZONE2_TO_ZONE0, true, false);
    QueueParameterLink(mixer.constData(), 0x2000 + 3 * 64, "Zones Probe", INPUT3_TO_ZONE0_LEVEL, true, false);
    QueueParameterLink(mixer.constData(), 0x4000 + 3 * 64, "Zones Probe", INPUT3_TO_ZONE0_MUTE, true, false);
    QueueParameterLink(mixer.constData(), 0x5000 + 2 * 64 + 1, "Zones Probe", INPUT2_TO_ZONE1, true, false);
  }
  // The probe's last value of p, as a number (big-endian), once it satisfies check.
  bool ProbeSees(VX_NET_DATA_SCALE p, const std::function<bool(int)>& check) {
    return WaitFor([&] {
      const auto got = mProbe->Received(p);
      if (got.empty() || got.back().mPayload.empty()) return false;
      int value = 0;
      for (UBYTE b : got.back().mPayload) value = value * 256 + b;
      return check(value);
    });
  }

  tOwned<cRecordingObject> mProbe;
};

TEST_F(ZonesOnAUnit, RoutingFromBothPagesReachesTheUnitAndTheOtherPC) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Main(mPC->Shell());
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& main = *window;
  cUnitManager* unit = Connect();
  ASSERT_TRUE(Ready(unit));
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_TRUE(Ready(other));
  MakeProbe();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  cZonesPage* zones = unit->mirror()->zones();
  cZonesPage* otherZones = other->mirror()->zones();
  for (cZonesPage* page : {zones, otherZones})
    for (int z : {0, 1}) ASSERT_TRUE(page->At(z)->activeCrosspoints().isEmpty()) << "a fresh unit routes nothing";

  // "Channels Routed to 1: ...": input 4 and zone 3 ticked.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("zonesTab")));
  QObject* popup = main.Object(QStringLiteral("zoneMixRoutingPopup"));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("zoneMixRouting0")));
  ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
  QQuickItem* title = main.WaitShown(QStringLiteral("gridPopupTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->property("text").toString().startsWith(QStringLiteral("Channels Routed to 1: ")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("gridCell0_3")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("gridTab1")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("gridCell1_2")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("gridOk")));
  ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));
  EXPECT_TRUE(ProbeSees(INPUT3_TO_ZONE0, [](int v) { return v == 1; }));
  EXPECT_TRUE(ProbeSees(ZONE2_TO_ZONE0, [](int v) { return v == 1; }));

  // Both PCs list the two; the mix section shows the input's fader and mute.
  for (cZonesPage* page : {zones, otherZones})
    EXPECT_TRUE(WaitFor([&] {
      return page->At(0)->activeCrosspoints() ==
             QList<QObject*>{page->InputCross(0, 3), page->ZoneCross(0, 2)};
    }));
  EXPECT_EQ(zones->At(0)->firstActiveZoneZoneCrosspoint(), 1);
  cZoneInputCrossBackend* crosspoint = zones->InputCross(0, 3);
  ASSERT_TRUE(WaitFor([&] { return crosspoint->faderDriver() && crosspoint->muteSwitchDriver(); }));
  QQuickItem* fader = main.WaitShown(QStringLiteral("zoneXpointFader0_0"));
  ASSERT_NE(fader, nullptr);
  // The mix section starts the strip's scrolled part: shown from its start, clear of the
  // number and name kept in view over it.
  QObject* list = main.Object(QStringLiteral("zoneList"));
  ASSERT_NE(list, nullptr);
  main.Reveal(fader);
  list->setProperty("contentX", 0);
  ASSERT_TRUE(main.NextFrame());
  const int levelWas = crosspoint->faderDriver()->valueUWORD();
  QTest::mouseClick(main.Window(), Qt::LeftButton, Qt::NoModifier,
                    fader->mapToScene(QPointF(fader->width() * 0.9, fader->height() / 2)).toPoint());
  EXPECT_TRUE(WaitFor([&] { return crosspoint->faderDriver()->valueUWORD() != levelWas; }));
  const int level = crosspoint->faderDriver()->valueUWORD();
  EXPECT_TRUE(ProbeSees(INPUT3_TO_ZONE0_LEVEL, [level](int v) { return v == level; }));
  const bool muteWas = crosspoint->muteSwitchDriver()->value();
  QQuickItem* mute = main.WaitShown(QStringLiteral("zoneXpointMute0_0"));
  ASSERT_NE(mute, nullptr);
  main.Click(mute);
  EXPECT_TRUE(ProbeSees(INPUT3_TO_ZONE0_MUTE, [muteWas](int v) { return v == (muteWas ? 0 : 1); }));
  EXPECT_TRUE(WaitFor([&] { return otherZones->InputCross(0, 3)->muteSwitchDriver() &&
                                   otherZones->InputCross(0, 3)->muteSwitchDriver()->value() != muteWas; }));

  // The other PC's level and mute reach this one's drivers.
  cZoneInputCrossBackend* otherCrosspoint = otherZones->InputCross(0, 3);
  ASSERT_TRUE(WaitFor([&] { return otherCrosspoint->faderDriver() != nullptr; }));
  otherCrosspoint->faderDriver()->setValueUWORD(0x7000);
  otherCrosspoint->muteSwitchDriver()->setValue(muteWas);
  EXPECT_TRUE(WaitFor([&] {
    return crosspoint->faderDriver()->valueUWORD() == 0x7000 && crosspoint->muteSwitchDriver()->value() == muteWas;
  }));
  EXPECT_TRUE(ProbeSees(INPUT3_TO_ZONE0_LEVEL, [](int v) { return v == 0x7000; }));

  // The other PC assigns input 3 to zone 2: both lists of this PC follow.
  cInputChannelBackend* input = unit->mirror()->inputs()->At(2);
  otherZones->InputCross(1, 2)->assignSwitchDriver()->setValue(true);
  EXPECT_TRUE(ProbeSees(INPUT2_TO_ZONE1, [](int v) { return v == 1; }));
  EXPECT_TRUE(WaitFor([&] { return input->activeCrosspoints() == QList<QObject*>{zones->InputCross(1, 2)}; }));
  EXPECT_TRUE(WaitFor([&] { return zones->At(1)->activeCrosspoints() == QList<QObject*>{zones->InputCross(1, 2)}; }));

  // "Zones Using 3: ...": zone 2 unticked on the inputs page.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("inputsTab")));
  QQuickItem* count = main.WaitShown(QStringLiteral("inputActiveZones2"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->property("text").toString(), QStringLiteral("1"));
  QObject* zonesPopup = main.Object(QStringLiteral("inputZonesPopup"));
  ASSERT_NE(zonesPopup, nullptr);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("inputZones2")));
  ASSERT_TRUE(WaitFor([&] { return zonesPopup->property("opened").toBool(); }));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("gridCell0_1")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("gridOk")));
  ASSERT_TRUE(WaitFor([&] { return !zonesPopup->property("visible").toBool(); }));
  EXPECT_TRUE(ProbeSees(INPUT2_TO_ZONE1, [](int v) { return v == 0; }));
  EXPECT_TRUE(WaitFor([&] { return otherZones->At(1)->activeCrosspoints().isEmpty(); }));
  EXPECT_TRUE(WaitFor([&] { return count->property("text").toString() == QStringLiteral("0"); }));
  EXPECT_TRUE(WaitFor([&] { return otherZones->At(0)->activeCrosspoints().size() == 2; })) << "zone 1 keeps its two";

  // The other PC pairs zones 5 and 6: this PC's crosspoints of both take their halves, and
  // leave them again.
  otherZones->setZonesConfig(8, {false, false, true}, {}, {});
  EXPECT_TRUE(WaitFor([&] {
    return zones->ZoneCross(5, 0)->isZoneToStereoRHS() && zones->ZoneCross(0, 5)->isZoneFromStereoRHS() &&
           zones->ZoneCross(4, 1)->isZoneToStereoLHS() && zones->InputCross(5, 3)->isZoneStereoRHS() &&
           zones->InputCross(4, 3)->isZoneStereoLHS();
  }));
  otherZones->setZonesConfig(8, {}, {}, {});
  EXPECT_TRUE(WaitFor([&] {
    return !zones->ZoneCross(5, 0)->isZoneToStereoRHS() && !zones->ZoneCross(0, 5)->isZoneFromStereoRHS() &&
           !zones->InputCross(5, 3)->isZoneStereoRHS() && !zones->InputCross(4, 3)->isZoneStereoLHS();
  }));
  EXPECT_TRUE(WaitFor([&] { return zones->At(0)->activeCrosspoints().size() == 2; }));
}

}  // namespace
