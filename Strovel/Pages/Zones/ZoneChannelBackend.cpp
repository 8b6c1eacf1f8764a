/*
 * Gives one zone and its limiters the drivers, meters and hubs they work through. Keyed drivers
 * and zone meters are made with the zone, while other links wait for becameVisible, which makes
 * them once through LinkZoneObjects; SetStereoStatus can run that again when pairing or crossover
 * ways change. CreateCrossBackends collects the zone's crosspoints, whose changes lead to a
 * delayed rebuild of the active list. The routing popup writes to the crosspoints' assign
 * switches, so its choices come back by the same path. The halves of a stereo pair reach each
 * other through mPartner.
 */
#include "ZoneChannelBackend.h"

#include "Conversions.h"
#include "DynamicsBackends.h"
#include "ParamHub.h"
#include "SourceSelectorBackend.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "TextChecks.h"
#include "UnitMirror.h"
#include "ZonesPage.h"
#include "GridSelectionBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "Trace.h"
#include "UserProfile.h"
#include "ZoneExpanderCrossBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"
#include <QTimer>
#include "ObjectNames.h"
#include "UnitHubRows.h"
#include "ZoneChainRows.h"

namespace {

QByteArray Repeater(const cUnitMirror* unit) {
  return cUnitNaming::LocalNameOf(unit, cUnitMirror::METER_REPEATER_NAME);
}

const cStrovelMixerConfigurationDiscovery* Mirror(const cUnitMirror* unit) {
  return unit ? unit->MixerConfiguration() : nullptr;
}

const char* const METER_NAMES[cZoneChannelBackend::METERS] = {"PostExtIn", "PostMatrix",   "PostPEQ", "PostComp",
                                                               "PostFader", "PostLimiter", "PostGeq"};
// The meter repeater's mix value v (from 1) of each meter.
constexpr int MixValue(int v) { return cMeteringRepeaterBase::MIX_BASE + (v - 1) * cMeteringRepeaterBase::MAX_CHANNELS; }
// Listed in the order of METER_NAMES, because the constructor reads both arrays with one index:
// PostGeq comes last but has mix value 4. MixValue(3), for example, is MIX_BASE + 2 *
// MAX_CHANNELS, and the zone number is added to that.
const int METER_BASES[cZoneChannelBackend::METERS] = {MixValue(1), MixValue(2), MixValue(3), MixValue(5),
                                                      MixValue(6), MixValue(7), MixValue(4)};
const GAIN METER_BOTTOM = GAIN(0xD000);
const GAIN GR_METER_BOTTOM = GAIN(0xE700);
const GAIN METER_ATTACK = 0x7FFF;
const GAIN METER_DECAY = GAIN(0xFD00);
const int ZONE_CROSSPOINTS_REBUILD_MS = 20;
// Mix routing: its grid type and the kinds of its items.
const int MIX_ROUTING_GRID = 2;
// The kind goes out with each popup item and comes back in gridItemsChanged as the second number
// of a pair, so both methods must use the same values.
enum eRoutingKind { ROUTE_INPUT, ROUTE_ZONE, ROUTE_EXPANDER_RETURN };

bool ReturnAssigned(const cParamHubBoolDriver* assign) { return assign && assign->value(); }

// Index of the first entry of type T, or -1 if there is none. RebuildActiveCrosspoints adds the
// kinds in blocks, so this and ActiveCountOf together mark out one block: three inputs followed by
// two zones give first 3 and count 2 for the zones.
template <class T>
int FirstActiveOf(const QList<QObject*>& list) {
  for (int k = 0; k < list.size(); ++k)
    if (qobject_cast<T*>(list.at(k))) return k;
  return -1;
}
template <class T>
int ActiveCountOf(const QList<QObject*>& list) {
  int count = 0;
  for (QObject* entry : list)
    if (qobject_cast<T*>(entry)) ++count;
  return count;
}


}  // namespace

// ---------------------------------------------------------------------------

cLimiterBackend::cLimiterBackend(cUnitMirror* unitManager, cZoneChannelBackend* zone, int way)
    : QObject(nullptr),
      mUnitManager(unitManager),
      mZone(zone),
      mWay(way),
      mNoFader(InertDriver<cParamHubCCDriver>(this, UWORD(nMixer::FADER_MINIMUM), UWORD(nMixer::FADER_MAXIMUM), true,
                                              false)),
      mNoPolarity(InertDriver<cParamHubBoolDriver>(this, false)),
      mFader(nullptr),
      mPolarity(nullptr) {
  // A negative way stands for the whole zone's limiter, any other for one crossover way. Names
  // count from one: zone 2 with way 1 gives "SV ZoneXOver Limiter Inter Hub 3 2".
  const int z = zoneNumber();
  const QString name = way < 0 ? QString::asprintf("SV Zone Limiter Inter Hub %d", z + 1)
                               : QString::asprintf("SV ZoneXOver Limiter Inter Hub %d %d", z + 1, way + 1);
  // The threshold, attack, release and bypass drivers are taken from this hub straight away,
  // whereas its remote object is set later, in RecreateLinks.
  mHub.reset(new cParamHub(cUnitNaming::LocalNameOf(unitManager, name).constData(), nullptr, HUB_PARAMETERS));
  const sObjectContract& limiter = nZoneChainRows::LIMITER;
  mThreshold = nKeyedHandles::DriverOn<cParamHubCCDriver>(*mHub, limiter, "threshold");
  mAttack = nKeyedHandles::DriverOn<cParamHubCCDriver>(*mHub, limiter, "attack");
  mRelease = nKeyedHandles::DriverOn<cParamHubCCDriver>(*mHub, limiter, "release");
  mBypass = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mHub, limiter, "bypass");
  auto meter = [this](GAIN bottom, UBYTE selector) {
    return new cQtSignalSlotMeterDriver(nullptr, bottom, 0, METER_ATTACK, METER_DECAY, false, selector, this);
  };
  auto history = [this](GAIN bottom, UBYTE selector) {
    return new cHistoryMeterDriver(nullptr, bottom, 0, METER_ATTACK, METER_DECAY, false, selector, this);
  };
  mInput = meter(METER_BOTTOM, 1);
  mInputRHS = meter(METER_BOTTOM, 1);
  mGR = history(GR_METER_BOTTOM, 0);
  mGRRHS = history(GR_METER_BOTTOM, 0);
  mOutput = meter(METER_BOTTOM, 1);
  mOutputRHS = meter(METER_BOTTOM, 1);
  mNoMeter = new cMeterHandle(this, sHandleRow::Meter(-1, METER_BOTTOM, 0));
  mNoHistory = new cMeterHandle(this, sHandleRow::Meter(-1, GR_METER_BOTTOM, 0));
}

// The hub leaves the network; the meters go as children with their net objects.
cLimiterBackend::~cLimiterBackend() = default;

int cLimiterBackend::zoneNumber() const { return mZone ? mZone->channelNumber() : 0; }

QObject* cLimiterBackend::zoneChannelBackend() const { return mZone; }

// In a stereo pair with a mono sub, way 0 serves both sides and so has no right half, while way 1
// of the same zone has one. A zone that is not a left half has none at all.
bool cLimiterBackend::HasRightHand() const {
  if (mZone == nullptr || !mZone->isStereoLHS()) return false;
  return !(mWay == 0 && mZone->xoverMonoSub());
}

// May run again whenever the zone's ways or pairing change. The fader and polarity members are
// replaced only when a keyed driver is found, so a lookup that finds nothing keeps the earlier
// pointer.
void cLimiterBackend::RecreateLinks() {
  const int z = zoneNumber();
  const cStrovelMixerConfigurationDiscovery* mirror = Mirror(mUnitManager);
  const int mixes = mUnitManager ? mUnitManager->unitNumberOfMixes() : 0;
  // For the whole zone the metering channel is the zone number; for a way the mirror looks it up.
  // Without a mirror c becomes mixes, so the test below fails and the meters are left alone.
  const int c = mWay < 0 ? z : (mirror ? mirror->MixChannelForZoneWay(z, mWay) : mixes);
  cSyscallLocker lock;
  if (c < mixes) {
    struct sMeter {
      cQtSignalSlotMeterDriver* mDriver;
      const char* mZoneKind;
      const char* mWayKind;
      int mBase;
      bool mRightHand;
    };
    const sMeter meters[] = {{mInput, "LimiterIn", "In", INPUT_METER_BASE, false},
                             {mInputRHS, "LimiterInRHS", "InRHS", INPUT_METER_BASE, true},
                             {mOutput, "LimiterOut", "Out", OUTPUT_METER_BASE, false},
                             {mOutputRHS, "LimiterOutRHS", "OutRHS", OUTPUT_METER_BASE, true},
                             {mGR, "LimiterGR", "GR", GR_METER_BASE, false},
                             {mGRRHS, "LimiterGRRHS", "GRRHS", GR_METER_BASE, true}};
    const bool pair = mZone && mZone->isStereoLHS();
    // The right half lies one channel further on for a whole zone, but a full set of ways further
    // on for a crossover: with three ways, a left meter on channel 9 has its right one on channel
    // 12. The lower bound of 1 keeps the two off the same channel when no ways are reported.
    const int rightOffset = mWay < 0 ? 1 : std::max(1, mZone ? mZone->numberOfXOvers() : 1);
    const QByteArray repeater = Repeater(mUnitManager);
    for (const sMeter& m : meters) {
      // The net object goes before the name changes, so the new link is made under the new name.
      // Right-hand meters of an unpaired zone are renamed too but stay unlinked, so their earlier
      // link does not outlive the pairing.
      m.mDriver->DeleteNetObject();
      const QString name = mWay < 0 ? QString::asprintf("SV Zone Meter %s %02d", m.mZoneKind, z + 1)
                                    : QString::asprintf("SV ZoneXOver LtrMeter %s %d %d", m.mWayKind, z + 1, mWay + 1);
      m.mDriver->setNetObjectName(QString::fromLatin1(cUnitNaming::LocalNameOf(mUnitManager, name)));
      if (!m.mRightHand)
        m.mDriver->Link(repeater.constData(), UWORD(m.mBase + c), 0);
      else if (pair)
        m.mDriver->Link(repeater.constData(), UWORD(m.mBase + c + rightOffset), 0);
    }
  }
  const int zones = mUnitManager ? mUnitManager->zones()->numberOfZones() : 0;
  // A right half's hub is not linked, while its fader is still looked up.
  if (mWay < 0) {
    if (z < zones && !(mZone && mZone->isStereoRHS()))
      mHub->LinkToObject(
          cUnitNaming::PathOf(mUnitManager, QString::asprintf(nObjectNames::ZONE_LIMITER_INTERMEDIATE, z + 1)));
    if (mUnitManager)
      if (auto* fader = mUnitManager->KeyedDriver<cParamHubCCDriver>(nUnitHubRows::MIXER, "zoneGain", z)) mFader = fader;
  } else if (mZone && mWay < mZone->numberOfXOvers() && z < zones) {
    // Reached just for ways the zone has: with two ways, the limiters of way 2 and above leave
    // their hubs alone.
    mHub->LinkToObject(
        cUnitNaming::PathOf(mUnitManager,
                             QString::asprintf(nObjectNames::XOVER_WAY_LIMITER_INTERMEDIATE, z + 1, mWay + 1)),
        true);
    if (mUnitManager) {
      const sObjectContract& levels = nZoneChainRows::XOVER_LEVELS;
      if (auto* fader = mUnitManager->KeyedDriver<cParamHubCCDriver>(levels, "level", z, mWay)) mFader = fader;
      if (auto* polarity = mUnitManager->KeyedDriver<cParamHubBoolDriver>(levels, "polarity", z, mWay))
        mPolarity = polarity;
    }
  }
  emit linksRecreated();
}

// ---------------------------------------------------------------------------

cZoneChannelBackend::cZoneChannelBackend(cUnitMirror* unitManager, int zone, cZoneChannelBackend* partner)
    : cQObjectCppOwned(nullptr),
      mUnitManager(unitManager),
      mZone(zone),
      mPartner(nullptr),
      mFader(nullptr),
      mMute(nullptr),
      mTotalGain(nullptr),
      mColourIndex(nullptr),
      mName(nullptr),
      mBalance(nullptr),
      mRoomCombined(nullptr),
      mLinksDone(false),
      mChannelConnectionCompleted(false),
      mOutputsValid(false) {
  // The five values below come from the mirror as it is now. Without one they describe a mono zone
  // that does not exist; SetStereoStatus updates them later.
  const cStrovelMixerConfigurationDiscovery* mirror = Mirror(unitManager);
  mIsStereoLHS = mirror && mirror->ZoneIsStereoLeft(zone);
  mIsStereoRHS = mirror && mirror->ZoneIsStereoRight(zone);
  mNumberOfXOvers = mirror ? mirror->ZoneXOverWays(zone) : 0;
  mXOverMonoSub = mirror && mirror->ZoneXOverMonoSub(zone);
  mZoneExists = mirror && zone < mirror->NumberOfZones();

  const QByteArray repeater = Repeater(unitManager);
  for (int m = 0; m < METERS; ++m) {
    const QByteArray name =
        cUnitNaming::LocalNameOf(unitManager, QString::asprintf("SV Zone Meter %s %02d", METER_NAMES[m], zone + 1));
    mMeters[m] = new cQtSignalSlotMeterDriver(name.constData(), METER_BOTTOM, 0, METER_ATTACK, METER_DECAY, false, 1,
                                              this);
    mMeters[m]->Link(repeater.constData(), UWORD(METER_BASES[m] + zone), 0);
  }
  // The second half to be built sets the pointers of both, so the first one has no partner until
  // then.
  if (partner) {
    mPartner = partner;
    partner->mPartner = this;
  }
  mPEQInterface.reset(new cPEQBandDriverInterface(nullptr, unitManager, cPEQBandDriverInterface::KIND_ZONE, zone, -1));

  // The mixer's and the name manager's rows of this zone by key; inert without a built mirror.
  const sObjectContract& mixer = nUnitHubRows::MIXER;
  typedef cUnitMirror U;
  mFader = U::KeyedOrInert<cParamHubCCDriver>(unitManager, this, mixer, "zoneGain", zone, 0,
                                               UWORD(nMixer::FADER_MINIMUM), UWORD(nMixer::FADER_MAXIMUM), true, false);
  mMute = U::KeyedOrInert<cParamHubBoolDriver>(unitManager, this, mixer, "zoneMute", zone, 0, false);
  mTotalGain = U::KeyedOrInert<cParamHubCCDriver>(unitManager, this, mixer, "totalZoneGain", zone, 0, UWORD(0),
                                                   UWORD(0xFFFF), false, false);
  mBalance = U::KeyedOrInert<cParamHubCCDriver>(unitManager, this, mixer, "zoneBalance", zone, 0, UWORD(0),
                                                 UWORD(74), false, false);
  const sObjectContract& names = nUnitHubRows::ZONE_NAMES;
  mColourIndex = U::KeyedOrInert<cParamHubUBYTEDriver>(unitManager, this, names, "colour", zone, 0);
  mName = U::KeyedOrInert<cParamHubStringDriver>(unitManager, this, names, "name", zone, 0);
  connect(mColourIndex, &cParamHubUBYTEDriver::valueChanged, this, &cZoneChannelBackend::colourChangedSlot);
  connect(mName, &cParamHubStringDriver::valueChanged, this, &cZoneChannelBackend::nameChangedSlot);

  // The zone's delay by key; its hub links when the zone asks.
  const sObjectContract& delay = nZoneChainRows::DELAY;
  mDelayValue = U::KeyedOrInert<cParamHubCCDriver>(unitManager, this, delay, "amount", zone, 0, UWORD(0),
                                                    UWORD(0xFFFF), false, false);
  mDelayBypass = U::KeyedOrInert<cParamHubBoolDriver>(unitManager, this, delay, "bypass", zone, 0, false);

  // Without a unit the selector is built from a local name instead, so it exists in either case
  // and the connection below needs no null test.
  if (unitManager)
    mSourceSelector.reset(new cSourceSelectorBackend(unitManager, zone, nullptr));
  else
    mSourceSelector.reset(new cSourceSelectorBackend(
        nullptr, nullptr, zone, QString::asprintf("SV Source Select Ctlr %02d", zone + 1).toLatin1().constData(),
        nullptr));
  connect(this, &cZoneChannelBackend::nameChanged, mSourceSelector.get(),
          &cSourceSelectorBackend::fullSourcesNamesChanged);

  mCompressor.reset(new cCompressorBackend(unitManager, nullptr, this));
  connect(mCompressor.get(), &cCompressorBackend::initialLinksCompleted, this,
          &cZoneChannelBackend::initialLinksCompletedSlot);
  // Slot 0 holds the whole zone's limiter and slot w + 1 that of way w. The limiters ask this zone
  // for its number while it is still being built, so mZone must be set by now.
  for (int w = -1; w < WAYS; ++w) mLimiters[w + 1].reset(new cLimiterBackend(unitManager, this, w));
  mNoMeter = new cMeterHandle(this, sHandleRow::Meter(-1, METER_BOTTOM, 0));

  if (unitManager)
    for (int g = 0; g < GROUPS; ++g) {
      mGroups[g] = unitManager->KeyedDriver<cParamHubBoolDriver>(mixer, "zoneInGroup", zone, g);
      if (mGroups[g])
        connect(mGroups[g], &cParamHubBoolDriver::valueChanged, this, &cZoneChannelBackend::groupGainSummaryChanged);
    }
  // The crossover's levels, polarities and links of ways 0 to 2, linked as they are made.
  if (unitManager)
    for (int w = 0; w < 3; ++w)
      for (const char* row : {"level", "polarity", "link"}) unitManager->Handle(nZoneChainRows::XOVER_LEVELS, row, zone, w);
  mRoomCombined =
      unitManager ? unitManager->KeyedDriver<cParamHubMultiValDriver>(nUnitHubRows::MIX_MIXER, "combining", zone) : nullptr;
  if (mRoomCombined)
    connect(mRoomCombined, &cParamHubMultiValDriver::valueChanged, this, &cZoneChannelBackend::roomCombinedChanged);
}

cParamHub* cZoneChannelBackend::XOverLevelsHub() const {
  return mUnitManager ? mUnitManager->KeyedHub(nZoneChainRows::XOVER_LEVELS, mZone) : nullptr;
}

// Members go in reverse order: limiters, compressor, selector and hubs leave the network,
// meters with their net objects as children.
cZoneChannelBackend::~cZoneChannelBackend() = default;

QObject* cZoneChannelBackend::unitManager() const { return mUnitManager; }

// Only a left half with a partner gives the partner's post-fader meter; otherwise the placeholder
// mNoMeter is returned, so a caller gets a handle without testing the pairing.
cMeterHandle* cZoneChannelBackend::rhsMeterDriver() const {
  return mIsStereoLHS && mPartner ? mPartner->meterPostFaderDriver() : mNoMeter;
}

cParamHubBoolDriver* cZoneChannelBackend::GroupDriver(int group) const {
  return group >= 0 && group < GROUPS ? mGroups[group] : nullptr;
}

cCompressorBackend* cZoneChannelBackend::compressorBackend() const { return mCompressor.get(); }

// Takes -1 for the whole zone's limiter and 0 to WAYS - 1 for a way; the shift by one makes that
// the array index. Anything else gives null.
cLimiterBackend* cZoneChannelBackend::LimiterBackend(int way) const {
  return way >= -1 && way < WAYS ? mLimiters[way + 1].get() : nullptr;
}

QColor cZoneChannelBackend::colour() const { return cTextChecks::colourForIndex(UBYTE(colourIndex())); }

int cZoneChannelBackend::colourIndex() const { return mColourIndex ? mColourIndex->value() : 0; }

void cZoneChannelBackend::setColourIndex(int index) {
  if (mColourIndex) mColourIndex->setValue(UBYTE(index));
}

QString cZoneChannelBackend::name() const { return mName ? mName->value() : QString(); }

// Longer names are cut to NAME_CHARACTERS, counted in QString's UTF-16 units and not in bytes of
// encoded text.
void cZoneChannelBackend::setName(const QString& name) {
  if (mName) mName->setValue(name.left(NAME_CHARACTERS));
}

// Both halves of a pair answer with the left half's text: with mZone 2 and the name Bar the left
// gives "3/4: Bar", and the right gets the same through mPartner. A mono zone gives "3: Bar". A
// right half without a partner uses its own number and name.
QString cZoneChannelBackend::numberedName() const {
  if (mIsStereoRHS && mPartner) return mPartner->numberedName();
  if (mIsStereoLHS) return QStringLiteral("%1/%2: %3").arg(mZone + 1).arg(mZone + 2).arg(name());
  return QStringLiteral("%1: %2").arg(mZone + 1).arg(name());
}

// The driver's list holds the combined flag first and the zone second. An empty list means not
// combined.
bool cZoneChannelBackend::isRoomCombined() const {
  const QList<int> value = mRoomCombined ? mRoomCombined->value() : QList<int>();
  return !value.isEmpty() && UBYTEToBool(UBYTE(value.at(0)));
}

// A missing second value gives 0, which can't be told from a stored 0, so isRoomCombined has to be
// asked first.
int cZoneChannelBackend::roomCombinedZone() const {
  const QList<int> value = mRoomCombined ? mRoomCombined->value() : QList<int>();
  return value.size() > 1 ? value.at(1) : 0;
}

void cZoneChannelBackend::colourChangedSlot() {
  emit colourChanged();
  if (mUnitManager) mUnitManager->ChannelRenamed();
}

void cZoneChannelBackend::nameChangedSlot() {
  emit nameChanged();
  if (mUnitManager) mUnitManager->ChannelRenamed();
}

// Called through the compressor's signal; from then on SetStereoStatus may link the zone's objects
// again.
void cZoneChannelBackend::initialLinksCompletedSlot() {
  mChannelConnectionCompleted = true;
  emit channelConnectionCompletedChanged();
}

// Does its work at the first call only. A zone that does not exist, or is a right half, counts as
// connected without any links, so that SetStereoStatus can link it should it become a zone of its
// own.
void cZoneChannelBackend::becameVisible(bool ShowBusy) {
  Q_UNUSED(ShowBusy);
  if (mLinksDone) return;
  mLinksDone = true;
  if (!mZoneExists || mIsStereoRHS) {
    mChannelConnectionCompleted = true;
    return;
  }
  LinkZoneObjects();
}

// Also runs after stereo or crossover changes, so each step has to bear repeating. The limiters
// ask the zone for its pairing and ways in RecreateLinks, so those fields must be current before
// the call.
void cZoneChannelBackend::LinkZoneObjects() {
  mPEQInterface->LinkToChannel();
  if (mUnitManager) mUnitManager->LinkKeyed(nZoneChainRows::DELAY, mZone);
  if (mCompressor) mCompressor->LinkHubs();
  for (auto& limiter : mLimiters)
    if (limiter) limiter->RecreateLinks();
  // From now on an assigned crosspoint of this zone has its level and mute.
  for (QObject* crosspoint : mInputCross) static_cast<cZoneInputCrossBackend*>(crosspoint)->EnableAdditionalDrivers();
  for (QObject* crosspoint : mZoneCross) static_cast<cZoneZoneCrossBackend*>(crosspoint)->EnableAdditionalDrivers();
  for (QObject* crosspoint : mExpanderCross)
    static_cast<cZoneExpanderCrossBackend*>(crosspoint)->ResetAndCreateAdditionalDrivers();
}

// Appends to the three lists, so ForgetCrossBackends has to run before a second call or each
// crosspoint would be listed twice. The zone count is followed too, because the active list leaves
// out zones beyond it.
void cZoneChannelBackend::CreateCrossBackends() {
  if (mUnitManager == nullptr) return;
  cZonesPage* zones = mUnitManager->zones();
  connect(zones, &cZonesPage::numberOfZonesChanged, this, &cZoneChannelBackend::allActiveCrosspointsChangedNotify);
  // tCross is taken from the argument, so one lambda serves all three crosspoint classes, which
  // must offer both signals under the same names.
  auto follow = [this](auto* crosspoint) {
    typedef std::remove_pointer_t<decltype(crosspoint)> tCross;
    connect(crosspoint, &tCross::assignStatusChanged, this, &cZoneChannelBackend::allActiveCrosspointsChangedNotify);
    connect(crosspoint, &tCross::isStereoRHSChanged, this, &cZoneChannelBackend::allActiveCrosspointsChangedNotify);
  };
  for (int i = 0; i < mUnitManager->unitNumberOfInputs(); ++i)
    if (cZoneInputCrossBackend* crosspoint = zones->InputCross(mZone, i)) {
      mInputCross.append(crosspoint);
      follow(crosspoint);
    }
  for (int i = 0; i < mUnitManager->unitNumberOfMixes(); ++i)
    if (cZoneZoneCrossBackend* crosspoint = zones->ZoneCross(mZone, i)) {
      mZoneCross.append(crosspoint);
      follow(crosspoint);
    }
  for (int i = 0; i < mUnitManager->unitNumberOfExpanderReturns(); ++i)
    if (auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(zones->zoneExpanderCrossBackend(mZone, i))) {
      mExpanderCross.append(crosspoint);
      follow(crosspoint);
    }
  emit inputCrossBackendsChanged();
  emit zoneCrossBackendsChanged();
  emit expanderCrossBackendsChanged();
  RebuildActiveCrosspoints();
}

// Drops the pointers without deleting the crosspoints. It has to run before they are destroyed, or
// a later rebuild would read dead objects.
void cZoneChannelBackend::ForgetCrossBackends() {
  mInputCross.clear();
  mZoneCross.clear();
  mExpanderCross.clear();
  mActiveCrosspoints.clear();
}

// Gathers a burst into one rebuild: changes at 0, 5 and 15 ms give a single rebuild about 20 ms
// after the first, since later ones do not restart the timer. With this as its context, the timer
// does nothing if the zone is destroyed first.
void cZoneChannelBackend::allActiveCrosspointsChangedNotify() {
  if (mCrosspointsPending) return;
  mCrosspointsPending = true;
  QTimer::singleShot(ZONE_CROSSPOINTS_REBUILD_MS, this, &cZoneChannelBackend::allActiveCrosspointsChangedApply);
}

void cZoneChannelBackend::allActiveCrosspointsChangedApply() {
  // Cleared before the rebuild, so a change that arrives during it starts a new timer instead of
  // being lost.
  mCrosspointsPending = false;
  RebuildActiveCrosspoints();
}

// The order of inputs, zones and expander returns matters, as the first and total queries rely on
// unbroken blocks. Right halves are left out so that a stereo pair appears once, and crosspoints
// of zones at or beyond the current count are left out even if still assigned.
void cZoneChannelBackend::RebuildActiveCrosspoints() {
  const int zones = mUnitManager ? mUnitManager->zones()->numberOfZones() : 0;
  mActiveCrosspoints.clear();
  for (QObject* entry : mInputCross) {
    auto* crosspoint = static_cast<cZoneInputCrossBackend*>(entry);
    if (crosspoint->Assigned() && !crosspoint->isInputStereoRHS()) mActiveCrosspoints.append(crosspoint);
  }
  for (QObject* entry : mZoneCross) {
    auto* crosspoint = static_cast<cZoneZoneCrossBackend*>(entry);
    if (crosspoint->Assigned() && !crosspoint->isZoneToStereoRHS() && !crosspoint->isZoneFromStereoRHS() &&
        crosspoint->zoneToNumber() < zones && crosspoint->zoneFromNumber() < zones)
      mActiveCrosspoints.append(crosspoint);
  }
  for (QObject* entry : mExpanderCross) {
    auto* crosspoint = static_cast<cZoneExpanderCrossBackend*>(entry);
    if (ReturnAssigned(crosspoint->assignSwitchDriver()) && !crosspoint->isZoneStereoRHS() &&
        crosspoint->zoneNumber() < zones)
      mActiveCrosspoints.append(crosspoint);
  }
  emit allActiveCrosspointsChanged();
}

int cZoneChannelBackend::firstActiveZoneZoneCrosspoint() const {
  return FirstActiveOf<cZoneZoneCrossBackend>(mActiveCrosspoints);
}

int cZoneChannelBackend::totalActiveZoneZoneCrosspoints() const {
  return ActiveCountOf<cZoneZoneCrossBackend>(mActiveCrosspoints);
}

int cZoneChannelBackend::firstActiveZoneExpanderCrosspoint() const {
  return FirstActiveOf<cZoneExpanderCrossBackend>(mActiveCrosspoints);
}

int cZoneChannelBackend::totalActiveZoneExpanderCrosspoints() const {
  return ActiveCountOf<cZoneExpanderCrossBackend>(mActiveCrosspoints);
}

// Builds one grid each for inputs and zones, and a third for AEC returns if the unit has AEC. Each
// item carries a channel index and a routing kind, which gridItemsChanged takes back as a pair.
// Without a unit the popup comes back with no grids.
cGridSelectionTabsBackend* cZoneChannelBackend::createMixRoutingGridSelection() {
  auto* popup = new cGridSelectionTabsBackend(nullptr, MIX_ROUTING_GRID, 4,
                                              QStringLiteral("Channels Routed to %1").arg(numberedName()), this, 0,
                                              QString(), false, -1, -1, 200, 100);
  popup->SetUnitManagerAndPermission(mUnitManager, cUserProfile::ASSIGN_XPOINTS_PERMISSION);
  if (mUnitManager == nullptr) return popup;
  cZonesPage* zones = mUnitManager->zones();
  QList<cGridSelectionBackend*> grids;

  auto* inputs = new cGridSelectionBackend(popup, QStringLiteral("Inputs"), 8, 100, 30, QString(), true);
  QList<cGridSelectionBackendItem*> items;
  for (int i = 0; i < mUnitManager->unitNumberOfInputs(); ++i) {
    cInputChannelBackend* input = mUnitManager->inputs()->At(i);
    if (input == nullptr) continue;
    if (input->isStereoRHS()) {
      // A right half still gets an entry, without text or selection, so the items after it keep
      // their positions.
      items.append(new cGridSelectionBackendItem(inputs, QString(), false, true, false, false, i, ROUTE_INPUT, 10));
      continue;
    }
    const cZoneInputCrossBackend* crosspoint = zones->InputCross(mZone, i);
    auto* item = new cGridSelectionBackendItem(inputs, input->numberedName(),
                                               crosspoint && crosspoint->Assigned(), true, false, true, i,
                                               ROUTE_INPUT, 10);
    item->setBorderColour(input->colour());
    items.append(item);
  }
  inputs->AddItems(items);
  grids.append(inputs);

  auto* others = new cGridSelectionBackend(popup, QStringLiteral("Zones"), 8, 100, 30, QString(), true);
  items.clear();
  for (int j = 0; j < zones->numberOfZones(); ++j) {
    cZoneChannelBackend* zone = zones->At(j);
    if (zone == nullptr) continue;
    if (zone->isStereoRHS()) {
      items.append(new cGridSelectionBackendItem(others, QString(), false, true, false, false, j, ROUTE_ZONE, 10));
      continue;
    }
    const cZoneZoneCrossBackend* crosspoint = zones->ZoneCross(mZone, j);
    auto* item = new cGridSelectionBackendItem(others, zone->numberedName(), crosspoint && crosspoint->Assigned(),
                                               true, false, true, j, ROUTE_ZONE, 10);
    item->setBorderColour(cTextChecks::colourForIndex(UBYTE(zone->colourIndex())));
    items.append(item);
  }
  others->AddItems(items);
  grids.append(others);

  if (mUnitManager->hasAEC()) {
    auto* returns = new cGridSelectionBackend(popup, QStringLiteral("AEC SR Returns"), 8, 100, 30, QString(), true);
    items.clear();
    // Entries are numbered from 1 for display, while k, counted from 0, goes along as the return's
    // index.
    for (int k = 0; k < mUnitManager->unitNumberOfAECChannels(); ++k) {
      auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(zones->zoneExpanderCrossBackend(mZone, k));
      items.append(new cGridSelectionBackendItem(returns, QString::number(k + 1),
                                                 crosspoint && ReturnAssigned(crosspoint->assignSwitchDriver()), true, false,
                                                 true, k, ROUTE_EXPANDER_RETURN, 10));
    }
    returns->AddItems(items);
    grids.append(returns);
  }
  popup->SetGrids(grids);
  return popup;
}

// Each write goes through the crosspoint's assign switch; the active list follows its
// change. A channel or return the unit lacks is skipped.
void cZoneChannelBackend::gridItemsChanged(int GridType, const QList<int>& Params, const QList<bool>& RoutingState) {
  if (GridType != MIX_ROUTING_GRID || mUnitManager == nullptr) return;
  cZonesPage* zones = mUnitManager->zones();
  // Params holds the channel first and the kind second: {4, 0, 2, 1} with {true, false} routes
  // input index 4 and takes zone index 2 off. The bound stops at the last whole pair, so three
  // params with two states handle just one item.
  for (int k = 0; k < RoutingState.size() && 2 * k + 1 < Params.size(); ++k) {
    const int c = Params.at(2 * k);
    const int kind = Params.at(2 * k + 1);
    const bool state = RoutingState.at(k);
    if (kind == ROUTE_INPUT) {
      cInputChannelBackend* input = mUnitManager->inputs()->At(c);
      cZoneInputCrossBackend* crosspoint = zones->InputCross(mZone, c);
      if (input == nullptr || crosspoint == nullptr || crosspoint->assignSwitchDriver() == nullptr) {
        ERR_TRACE("Zone %d: no input %d to route", mZone + 1, c);
        continue;
      }
      if (!input->isStereoRHS()) crosspoint->assignSwitchDriver()->setValue(state);
    } else if (kind == ROUTE_ZONE) {
      cZoneChannelBackend* zone = zones->At(c);
      cZoneZoneCrossBackend* crosspoint = zones->ZoneCross(mZone, c);
      if (zone == nullptr || crosspoint == nullptr || crosspoint->assignSwitchDriver() == nullptr) {
        ERR_TRACE("Zone %d: no zone %d to route", mZone + 1, c);
        continue;
      }
      if (!zone->isStereoRHS()) crosspoint->assignSwitchDriver()->setValue(state);
    } else {
      auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(zones->zoneExpanderCrossBackend(mZone, c));
      if (crosspoint == nullptr || crosspoint->assignSwitchDriver() == nullptr) {
        ERR_TRACE("Zone %d: no expander return %d to route", mZone + 1, c);
        continue;
      }
      crosspoint->assignSwitchDriver()->setValue(state);
    }
  }
}

// The fields are stored before LinkZoneObjects and the signals, since limiters and handlers read
// them in response. Only an odd zero-based zone can be a right half and only an even one a left:
// index 3, shown as zone 4, pairs with index 2.
void cZoneChannelBackend::SetStereoStatus(bool zoneExists, int ways, bool monoSub, bool stereo) {
  bool lhsChanged = false;
  bool rhsChanged = false;
  if (mZone % 2 == 1) {
    if (stereo != mIsStereoRHS) {
      mIsStereoRHS = stereo;
      cParamHub* mixer = mUnitManager ? mUnitManager->Hub(cUnitMirror::MIXER_HUB) : nullptr;
      if (!stereo && mLinksDone && mixer) {
        // The left half drove these while paired: this zone's own values come back.
        mixer->LinkParam(sMixerRows::Of(sMixerRows::ZONE_GAIN, mZone));
        mixer->LinkParam(sMixerRows::Of(sMixerRows::ZONE_MUTE, mZone));
        for (int g = 0; g < GROUPS; ++g) mixer->LinkParam(sMixerRows::InGroup(sMixerRows::ZONE_IN_GROUP, mZone, g));
      }
      rhsChanged = true;
    }
  } else if (stereo != mIsStereoLHS) {
    mIsStereoLHS = stereo;
    lhsChanged = true;
  }
  mZoneExists = zoneExists;
  const int oldWays = mNumberOfXOvers;
  const bool oldMonoSub = mXOverMonoSub;
  mNumberOfXOvers = ways;
  mXOverMonoSub = monoSub;
  // Links again even if the ways and pairing stayed the same, provided the first linking has
  // completed. A right half takes no part.
  if (mZoneExists && mChannelConnectionCompleted && !mIsStereoRHS) LinkZoneObjects();
  if (oldWays != ways) emit xOversChanged();
  if (oldMonoSub != monoSub) emit xOverMonoSubChanged();
  InvalidateOutputs();
  emit outputChangedSignal();
  if (lhsChanged) emit isStereoLHSChanged();
  if (rhsChanged) emit isStereoRHSChanged();
  // numberedName depends on the pairing, so the name is announced although the stored text is the
  // same.
  emit nameChanged();
  if (mIsStereoRHS && mPartner) {
    mPartner->InvalidateOutputs();
    emit mPartner->outputChangedSignal();
  }
}

// Only a right half passes the change on to its partner; OutputsChanged, by contrast, tells the
// partner from either side.
void cZoneChannelBackend::NotifyInsertsChanged() {
  emit insertsChanged();
  emit insertLabelsChanged();
  if (mIsStereoRHS && mPartner) {
    emit mPartner->insertsChanged();
    emit mPartner->insertLabelsChanged();
  }
}

void cZoneChannelBackend::OutputsChanged() {
  // The outputs are invalidated before the signal, so that handlers reading them in response do
  // not get the earlier ones.
  InvalidateOutputs();
  emit outputChangedSignal();
  if (mPartner) {
    mPartner->InvalidateOutputs();
    emit mPartner->outputChangedSignal();
  }
}

QStringList cZoneChannelBackend::zoneOutputs() const {
  // With a crossover, entry 0 covers the full range and way w stands at w + 1, the same layout as
  // mLimiters. Four or more ways share the default list.
  switch (mNumberOfXOvers) {
    case 0:
      return {QStringLiteral("Output")};
    case 1:
      return {QStringLiteral("Full Range"), QStringLiteral("1-Way Out")};
    case 2:
      return {QStringLiteral("Full Range"), QStringLiteral("Low"), QStringLiteral("High")};
    case 3:
      return {QStringLiteral("Full Range"), QStringLiteral("Low"), QStringLiteral("Mid"), QStringLiteral("High")};
    default:
      return {QStringLiteral("Full Range"), QStringLiteral("Low"), QStringLiteral("Low Mid"),
              QStringLiteral("High Mid"), QStringLiteral("High")};
  }
}

// Blank lines are dropped before names are handed out, so they do not skip a zone. Trimming also
// removes the carriage return of Windows line ends.
void cZoneChannelBackend::pasteMultiple(const QString& text) {
  QStringList parts;
  for (const QString& part : text.split(QLatin1Char('\n'))) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) parts.append(trimmed);
  }
  if (parts.isEmpty() || mUnitManager == nullptr) return;
  // Stops at the last zone: starting at index 5 with four names and eight zones, last is min(8, 7)
  // = 7, so indexes 5 to 7 are named and the fourth name goes unused.
  const int last = std::min(mZone + int(parts.size()) - 1, mUnitManager->zones()->numberOfZones() - 1);
  for (int k = mZone; k <= last; ++k)
    if (auto* zone = qobject_cast<cZoneChannelBackend*>(mUnitManager->zones()->zoneChannelBackend(k)))
      zone->setName(parts.at(k - mZone));
}
