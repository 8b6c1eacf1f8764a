/*
 * Gives QML the handles of one input channel and links them to the unit in stages. The constructor
 * finds or makes the drivers and links the meters and direct output; the rest of the chain waits
 * for becameVisible or a change of pairing, which go through LinkInputObjects, and the
 * compressor's first answer then marks the channel as connected. Pairing decides much of the
 * control flow: a right half leaves linking to its left half, and both point at each other through
 * mPartner. Source changes go through SetSourceShared, which moves the mic pre and digital input
 * links. Zone crosspoints belong elsewhere and are held as bare pointers between
 * CreateCrossBackends and ForgetCrossBackends.
 */
#include "InputChannelBackend.h"

#include <QTimer>

#include "ChannelMapperManager.h"
#include "GridSelectionBackend.h"
#include "UserProfile.h"
#include "ZoneChannelBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZonesPage.h"
#include "ChannelStatusBackend.h"
#include "DynamicsBackends.h"
#include "InputChainRows.h"
#include "InputSourceRows.h"
#include "UnitHubRows.h"
#include "ObjectNames.h"
#include "ParamHub.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Trace.h"
#include "InputsPage.h"
#include "TextChecks.h"
#include "UnitMirror.h"
#include "UnitNaming.h"

namespace {

// Indexed by eMeter, as is METER_POINTS below: a new meter needs its entry at the same position in
// the enum and in both tables, or a name goes with the wrong pick-off point.
const char* const METER_NAMES[cInputChannelBackend::METERS] = {"PostPEQ", "PostDigAtt", "PostComp", "PostDelay",
                                                                "PostFader"};
// k of each meter's pick-off point.
const int METER_POINTS[cInputChannelBackend::METERS] = {1, 0, 2, 3, 9};
const GAIN METER_BOTTOM = -12288;
const GAIN METER_DECAY = -768;
// Counted as QString counts, in UTF-16 units, when pasteMultiple cuts a name.
const int NAME_CHARACTERS = 16;
// Highest zero-based source number HandleMicPreLinks accepts for the two port types; unit analogue
// sockets are limited by the unit's own mic pre count instead.
const UWORD LAST_SOCKET = 127;
const int INPUT_CROSSPOINTS_REBUILD_MS = 20;

// The digital input object carrying a source (two channels each), or null.
const char* DigitalInputFormat(ULONG sourceType) {
  // Null for other source types is what makes LinkDigitalInput return false, so a new digital
  // source type has to be added here first.
  if (sourceType == AUDIO_SOURCE_PORT_B) return nObjectNames::PORT_B_DIGITAL_INPUT;
  if (sourceType == AUDIO_SOURCE_EXPANSION_PORT) return nObjectNames::ORVIX_DIGITAL_INPUT;
  return nullptr;
}
// A row of a channel's object by key, or an inert stand-in while the mirror is not built.
template <class T, class... Arguments>
T* ChainDriver(cUnitMirror* mirror, QObject* owner, const sObjectContract& object, const char* row, int channel,
               Arguments... arguments) {
  // The 0 stands in for the second index, which a channel's own objects do not need; group
  // membership in the mixer is a row that does.
  return cUnitMirror::KeyedOrInert<T>(mirror, owner, object, row, channel, 0, arguments...);
}
// A row of an object of the whole unit (the mixer, the name manager): by key with a mirror,
// without one from the hub the caller gives (a benchmark's), else inert.
template <class T, class... Arguments>
T* UnitRowDriver(cUnitMirror* mirror, cParamHub* hub, QObject* owner, const sObjectContract& object, const char* row,
                 int channel, int second, Arguments... arguments) {
  // With a mirror the hub argument is ignored, even when the mirror can give no more than an inert
  // driver.
  if (mirror) return cUnitMirror::KeyedOrInert<T>(mirror, owner, object, row, channel, second, arguments...);
  sHandleRow handleRow;
  const sContractRow* entry = object.Row(row);
  // The hub's handle is taken when the row exists, resolves for this channel and has the requested
  // driver type; failing any of these, the inert driver below is returned, so callers need no null
  // check.
  if (hub && entry && nKeyedHandles::RowOf(*entry, channel, second, handleRow))
    if (T* driver = qobject_cast<T*>(hub->HandleForRow(handleRow))) return driver;
  return InertDriver<T>(owner, arguments...);
}

}  // namespace

cInputChannelBackend::cInputChannelBackend(cUnitMirror* unitManager, int channel, cInputChannelBackend* partner,
                                           cParamHub* namesHub, cParamHub* mixerHub)
    : cQObjectCppOwned(nullptr),
      mUnitManager(unitManager),
      mChannel(channel),
      mPartner(partner),
      mName(UnitRowDriver<cParamHubStringDriver>(unitManager, namesHub, this, nUnitHubRows::INPUT_NAMES, "name", channel,
                                                 0)),
      mColourIndex(UnitRowDriver<cParamHubUBYTEDriver>(unitManager, namesHub, this, nUnitHubRows::INPUT_NAMES, "colour",
                                                       channel, 0)),
      mLevel(UnitRowDriver<cParamHubCCDriver>(unitManager, mixerHub, this, nUnitHubRows::MIXER, "inputGain", channel, 0,
                                              UWORD(FADER_MIN), UWORD(FADER_MAX), true, false)),
      mMute(UnitRowDriver<cParamHubBoolDriver>(unitManager, mixerHub, this, nUnitHubRows::MIXER, "inputMute", channel, 0,
                                               false)),
      mPEQInterface(new cPEQBandDriverInterface(nullptr, unitManager, cPEQBandDriverInterface::KIND_INPUT, channel, -1)),
      mEqualiserLinked(false),
      mLinksRequested(false),
      mChannelConnectionCompleted(false),
      mSource(AudioSource(AUDIO_SOURCE_NONE, 0)) {
  // The stereo flags are set here directly, without signals, and before the first code that asks
  // isStereoRHS: the direct output link further down would otherwise treat a right half as a mono
  // channel.
  if (const cStrovelMixerConfigurationDiscovery* mirror = unitManager ? unitManager->MixerConfiguration() : nullptr) {
    mStereoLHS = mirror->InputIsStereoLeft(channel);
    mStereoRHS = mirror->InputIsStereoRight(channel);
  }
  // The callback looks up the right half's mic pre hub when it is called, not now. A left half is
  // built before its partner, so mPartner is still null at this point, and the pairing can change
  // later.
  mMicPre.reset(new cMicPreHub(this,
                               cUnitNaming::LocalNameOf(unitManager, "SV Input MicPreHub %02d", channel).constData(),
                               [this]() { return isStereoLHS() && mPartner ? mPartner->mMicPre.get() : nullptr; }));
  mTotalGain = UnitRowDriver<cParamHubCCDriver>(unitManager, mixerHub, this, nUnitHubRows::MIXER, "totalInputGain",
                                                 channel, 0, UWORD(0), UWORD(0xFFFF), false, false);
  connect(mName, &cParamHubStringDriver::valueChanged, this, &cInputChannelBackend::nameChanged);
  connect(mColourIndex, &cParamHubUBYTEDriver::valueChanged, this, &cInputChannelBackend::colourChanged);
  // Just the odd channel receives a partner as an argument, so these connections run from the even
  // channel to the odd one.
  if (mPartner) connect(mPartner->mName, &cParamHubStringDriver::valueChanged, this, &cInputChannelBackend::nameChanged);
  // A right half shows its left half's numbered name.
  if (mPartner) connect(mPartner, &cInputChannelBackend::isStereoLHSChanged, this, &cInputChannelBackend::nameChanged);
  // The two halves of a pair point at each other for life.
  if (mPartner && !mPartner->mPartner) {
    mPartner->mPartner = this;
    // The left half's flag has not changed here, but stereoRHSBackend and rhsMeterDriver depend on
    // mPartner and use this signal as their notifier.
    emit mPartner->isStereoLHSChanged();
  }

  auto hub = [&](const char* format, int parameters) {
    return new cParamHub(cUnitNaming::LocalNameOf(unitManager, format, channel).constData(), nullptr, parameters);
  };
  // The channel's own hub follows the digital input its source comes through.
  mSRCBypassHub.reset(hub("SV Input SRCBypass %02d", int(sDigitalInputRows::NUMBER_OF_PARAMETERS)));
  // The driver sits on the channel's own hub, so the handle given to QML stays the same while
  // LinkDigitalInput moves the hub from one digital input to another.
  mSRCBypass = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mSRCBypassHub, nInputSourceRows::DIGITAL_INPUT, "srcBypass");
  // The attenuator's rows by key; inert without a built mirror.
  const sObjectContract& attenuator = nDigitalAttenuatorRows::CONTRACT;
  mTrim = unitManager ? unitManager->KeyedDriver<cParamHubCCDriver>(attenuator, "trim", channel) : nullptr;
  if (mTrim == nullptr) mTrim = InertDriver<cParamHubCCDriver>(this, UWORD(TRIM_MIN), UWORD(TRIM_MAX), false, false);
  mPolarity = unitManager ? unitManager->KeyedDriver<cParamHubBoolDriver>(attenuator, "polarity", channel) : nullptr;
  if (mPolarity == nullptr) mPolarity = InertDriver<cParamHubBoolDriver>(this, false);
  // The chain's objects by key; their hubs link when the channel asks.
  const sObjectContract& delay = nInputChainRows::DELAY;
  mDelayValue = ChainDriver<cParamHubCCDriver>(unitManager, this, delay, "amount", channel, UWORD(0), UWORD(0xFFFF),
                                               false, false);
  mDelayBypass = ChainDriver<cParamHubBoolDriver>(unitManager, this, delay, "bypass", channel, false);

  const QByteArray repeater =
      unitManager ? unitManager->Naming().LocalName(cUnitMirror::METER_REPEATER_NAME) : QByteArray();
  for (int m = 0; m < METERS; ++m) {
    // The channel marker is left in the text for LocalNameOf, which is given the channel below.
    const QByteArray format = QByteArray("SV Input Meter ") + METER_NAMES[m] + " %02d";
    mMeters[m] =
        new cQtSignalSlotMeterDriver(cUnitNaming::LocalNameOf(unitManager, format.constData(), channel).constData(),
                                     METER_BOTTOM, 0, 0x7FFF, METER_DECAY, false, 1, this);
    // Each pick-off point owns a block of MAX_CHANNELS parameters. With 64 channels, the
    // post-delay meter (point 3) of channel 5 is at 3 * 64 + 5 = 197 past INPUT_METER_BASE, and
    // its post-fader meter (point 9) at 9 * 64 + 5 = 581.
    const int point = cMeteringRepeaterBase::MAX_CHANNELS * METER_POINTS[m];
    mMeters[m]->Link(repeater.constData(), UWORD(INPUT_METER_BASE + point + channel), 0);
  }
  mNoMeter = new cMeterHandle(this, sHandleRow::Meter(-1, METER_BOTTOM, 0));

  const sObjectContract& image = nInputChainRows::STEREO_IMAGE;
  mStereoImageWidth = ChainDriver<cParamHubCCDriver>(unitManager, this, image, "width", channel, UWORD(0),
                                                     UWORD(sStereoImageIntermediateRows::WIDTH_MAXIMUM), false, false);
  mStereoImageMode = ChainDriver<cParamHubUBYTEDriver>(unitManager, this, image, "mode", channel);

  mGate.reset(new cGateBackend(unitManager, this, nullptr));
  mCompressor.reset(new cCompressorBackend(unitManager, this, nullptr));

  // Index 0 is insert A and index 1 insert B, as the accessors in the class take them.
  for (int k = 0; k < 2; ++k) {
    const sObjectContract& object = nInputChainRows::INSERTS[k];
    sInsert& insert = mInserts[k];
    insert.mOperatingLevel = ChainDriver<cParamHubUBYTEDriver>(unitManager, this, object, "operatingLevel", channel);
    insert.mBypass = ChainDriver<cParamHubBoolDriver>(unitManager, this, object, "bypass", channel, false);
    insert.mAssigned = ChainDriver<cParamHubBoolDriver>(unitManager, this, object, "assigned", channel, false);
  }

  mDirectOutLevel = ChainDriver<cParamHubCCDriver>(unitManager, this, nInputChainRows::DIRECT_OUTPUT, "trim", channel,
                                                   UWORD(FADER_MIN), UWORD(FADER_MAX), true, false);
  // The direct output is linked now instead of waiting for becameVisible. A right half is left out
  // because its left half sends its level there; a left half also sets up that second link in this
  // call.
  if (!isStereoRHS()) LinkDirectOut(false);

  // The ducker's rows of this input, by key; inert with their ranges without a built mirror.
  auto priority = [this, unitManager, channel](const char* row, const sParameterRow& range) {
    // The row's text key finds the live driver; the range passed along is used just for the inert
    // one.
    cParamHubCCDriver* driver =
        unitManager ? unitManager->KeyedDriver<cParamHubCCDriver>(nDuckerRows::CONTRACT, row, channel) : nullptr;
    return driver ? driver
                  : InertDriver<cParamHubCCDriver>(this, UWORD(range.mMinimum), UWORD(range.mMaximum), false, false);
  };
  // The rows list the threshold first, so the indexes here must follow the table and not the order
  // of these three statements.
  mPriorityDepth = priority("depth", nDuckerRows::ROWS[1]);
  mPriorityRelease = priority("release", nDuckerRows::ROWS[2]);
  mPriorityThreshold = priority("threshold", nDuckerRows::ROWS[0]);

  if (cChannelStatusBackend* status = unitManager ? unitManager->ChannelStatusBackend() : nullptr)
    connect(status, &cChannelStatusBackend::audioSourceInputTypesChanged, this,
            &cInputChannelBackend::audioSourceInputTypesChangedSlot);
  // Connected before anything can call LinkInputObjects, so the compressor's first answer is not
  // missed.
  connect(mCompressor.get(), &cCompressorBackend::initialLinksCompleted, this,
          &cInputChannelBackend::initialLinksCompletedSlot);
  // Without a mirror or a mixer hub no membership row could be found, and the loop would only make
  // inert drivers.
  if (unitManager || mixerHub)
    for (int g = 0; g < GROUPS; ++g) {
      auto* member = UnitRowDriver<cParamHubBoolDriver>(unitManager, mixerHub, this, nUnitHubRows::MIXER,
                                                        "inputInGroup", channel, g, false);
      // The member drivers are not kept: they serve here to turn a change of membership into
      // groupGainSummaryChanged.
      if (member->valid())
        connect(member, &cParamHubBoolDriver::valueChanged, this, &cInputChannelBackend::groupGainSummaryChanged);
    }
}

// Members go in reverse order: dynamics and hubs leave the network, meters with their
// net objects as children.
cInputChannelBackend::~cInputChannelBackend() = default;

cMeterHandle* cInputChannelBackend::rhsMeterDriver() const {
  // Mono channels and right halves get the placeholder meter, so QML is handed an object in either
  // case and can stay bound to it.
  return isStereoLHS() && mPartner ? mPartner->meterPostFaderDriver() : mNoMeter;
}

void cInputChannelBackend::LinkDelay() {
  if (mUnitManager) mUnitManager->LinkKeyed(nInputChainRows::DELAY, mChannel);
}

QObject* cInputChannelBackend::unitManager() const { return mUnitManager; }
QObject* cInputChannelBackend::name() const { return mName; }
QObject* cInputChannelBackend::colourIndex() const { return mColourIndex; }
QObject* cInputChannelBackend::level() const { return mLevel; }
QObject* cInputChannelBackend::mute() const { return mMute; }

bool cInputChannelBackend::isStereoLHS() const { return mStereoLHS; }
bool cInputChannelBackend::isStereoRHS() const { return mStereoRHS; }

QColor cInputChannelBackend::colour() const {
  return cTextChecks::colourForIndex(mColourIndex ? mColourIndex->value() : 0);
}

// Channel 4 named Lectern gives "5: Lectern" when mono and "5/6: Lectern" as a left half; channel
// 5 as its right half returns that same text. The name is substituted last, so a name containing
// "%1" is not taken for a place marker.
QString cInputChannelBackend::numberedName() const {
  const QString own = mName ? mName->value() : QString();
  if (isStereoLHS()) return QStringLiteral("%1/%2: %3").arg(mChannel + 1).arg(mChannel + 2).arg(own);
  if (isStereoRHS() && mPartner) return mPartner->numberedName();
  return QStringLiteral("%1: %2").arg(mChannel + 1).arg(own);
}

void cInputChannelBackend::linkEqualiser() {
  // A right half returns before the flag is set, so if it later becomes a mono channel its
  // equaliser can still be linked.
  if (mEqualiserLinked || isStereoRHS()) return;
  mEqualiserLinked = true;
  mPEQInterface->LinkToChannel();
}

void cInputChannelBackend::becameVisible(bool visible) {
  if (visible || mLinksRequested) return;
  mLinksRequested = true;
  if (isStereoRHS()) {
    // Its left half's intermediates drive it: nothing to wait for.
    mChannelConnectionCompleted = true;
    if (mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(mChannel);
    return;
  }
  LinkInputObjects();
  // A channel still waiting for its compressor is reported from initialLinksCompletedSlot instead.
  if (mChannelConnectionCompleted && mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(mChannel);
}

void cInputChannelBackend::LinkStereoImage() {
  if (mUnitManager) mUnitManager->LinkKeyed(nInputChainRows::STEREO_IMAGE, mChannel);
}

void cInputChannelBackend::LinkInserts() {
  if (mUnitManager)
    for (const sObjectContract& insert : nInputChainRows::INSERTS) mUnitManager->LinkKeyed(insert, mChannel);
}

void cInputChannelBackend::LinkInputObjects() {
  {
    // The lock is held in two short scopes around the direct link calls and released before the
    // gate, the crosspoints and the compressor link their own hubs. Merging the scopes would hold
    // it through the gate's linking too.
    cSyscallLocker lock;
    LinkDelay();
    if (isStereoLHS()) LinkStereoImage();
  }
  if (mGate) mGate->LinkHubs();
  {
    cSyscallLocker lock;
    LinkInserts();
  }
  // The cast relies on CreateCrossBackends being the one place that fills the list. Before it has
  // run the list is empty and the loop does nothing.
  for (QObject* crosspoint : mInputCross)
    static_cast<cZoneInputCrossBackend*>(crosspoint)->CreateAdditionalDriversIfAssigned();
  if (mCompressor) mCompressor->LinkHubs();  // last: its first answer completes the channel
}

void cInputChannelBackend::CreateCrossBackends() {
  if (mUnitManager == nullptr) return;
  cZonesPage* zones = mUnitManager->zones();
  connect(zones, &cZonesPage::numberOfZonesChanged, this, &cInputChannelBackend::activeCrosspointsChangedNotify);
  // Crosspoints are appended in zone order from zone 0, because gridItemsChanged uses a zone's
  // number as its position in this list. The loop covers the unit's mixes, not just the zones in
  // use; the rebuild filters by the current zone count.
  for (int z = 0; z < mUnitManager->unitNumberOfMixes(); ++z)
    if (cZoneInputCrossBackend* crosspoint = zones->InputCross(z, mChannel)) {
      mInputCross.append(crosspoint);
      connect(crosspoint, &cZoneInputCrossBackend::assignStatusChanged, this,
              &cInputChannelBackend::activeCrosspointsChangedNotify);
      connect(crosspoint, &cZoneInputCrossBackend::isStereoRHSChanged, this,
              &cInputChannelBackend::activeCrosspointsChangedNotify);
    }
  emit inputCrossBackendsChanged();
  // The first list is built at once instead of through the timer, so it is ready when this method
  // returns.
  activeCrosspointsChangedApply();
}

// Must run before the crosspoints are deleted, since both lists hold bare pointers to them. A
// rebuild still waiting on the timer then finds an empty list.
void cInputChannelBackend::ForgetCrossBackends() {
  mInputCross.clear();
  mActiveCrosspoints.clear();
}

void cInputChannelBackend::activeCrosspointsChangedNotify() {
  if (mCrosspointsPending) return;
  mCrosspointsPending = true;
  // Passing this as the context lets Qt drop the call if the backend is destroyed before the timer
  // fires.
  QTimer::singleShot(INPUT_CROSSPOINTS_REBUILD_MS, this, &cInputChannelBackend::activeCrosspointsChangedApply);
}

void cInputChannelBackend::activeCrosspointsChangedApply() {
  // Cleared before the work, so a change arriving from a handler of the signal below queues
  // another rebuild instead of being lost.
  mCrosspointsPending = false;
  const int zones = mUnitManager ? mUnitManager->zones()->numberOfZones() : 0;
  mActiveCrosspoints.clear();
  for (QObject* entry : mInputCross) {
    auto* crosspoint = static_cast<cZoneInputCrossBackend*>(entry);
    // A stereo zone is listed once, through its left half. Zone numbers start at 0, so with 8
    // zones a crosspoint of zone 8 is left out even if it is still assigned. Without a unit the
    // count is 0 and the list stays empty.
    if (crosspoint->Assigned() && !crosspoint->isZoneStereoRHS() && crosspoint->zoneNumber() < zones)
      mActiveCrosspoints.append(crosspoint);
  }
  emit activeCrosspointsChanged();
}

cGridSelectionTabsBackend* cInputChannelBackend::createMixRoutingGridSelection() {
  auto* popup = new cGridSelectionTabsBackend(nullptr, 0, 3, QStringLiteral("Zones Using %1").arg(numberedName()), this,
                                              0, QString(), false, -1, -1, 200, 100);
  popup->SetUnitManagerAndPermission(mUnitManager, cUserProfile::ASSIGN_XPOINTS_PERMISSION);
  // Without a unit the caller still gets a popup, but one with no grid.
  if (mUnitManager == nullptr) return popup;
  cZonesPage* zones = mUnitManager->zones();
  auto* grid = new cGridSelectionBackend(popup, QStringLiteral("Zones"), 8, 100, 30, QString(), true);
  QList<cGridSelectionBackendItem*> items;
  for (int z = 0; z < zones->numberOfZones(); ++z) {
    cZoneChannelBackend* zone = zones->At(z);
    if (zone == nullptr) continue;
    // A right half gets an item without text, because its left half's item already carries both
    // numbers, as in "3/4: Foyer" for z = 2.
    if (zone->isStereoRHS()) {
      items.append(new cGridSelectionBackendItem(grid, QString(), false, true, false, false, z, 0, 10));
      continue;
    }
    const QString text = zone->isStereoLHS() ? QStringLiteral("%1/%2: %3").arg(z + 1).arg(z + 2).arg(zone->name())
                                             : QStringLiteral("%1: %2").arg(z + 1).arg(zone->name());
    // The item starts in the crosspoint's current state; a zone without a crosspoint shows as
    // unassigned.
    const cZoneInputCrossBackend* crosspoint = zones->InputCross(z, mChannel);
    auto* item = new cGridSelectionBackendItem(grid, text, crosspoint && crosspoint->Assigned(), true, false, true, z,
                                               0, 10);
    item->setBorderColour(zone->colour());
    items.append(item);
  }
  grid->AddItems(items);
  popup->SetGrids({grid});
  return popup;
}

// Every listed zone's crosspoint with this input takes its state, in list order; a zone
// outside the list is skipped.
void cInputChannelBackend::gridItemsChanged(int GridType, const QList<int>& Params, const QList<bool>& RoutingState) {
  // The popup is made with a single grid, so its type tells nothing apart.
  Q_UNUSED(GridType);
  // Stops at the shorter list, so a zone without a matching state is left as it is.
  for (int k = 0; k < Params.size() && k < RoutingState.size(); ++k) {
    const int z = Params.at(k);
    if (z < 0 || z >= mInputCross.size()) {
      ERR_TRACE("Input %d: no zone %d to route to", mChannel + 1, z);
      continue;
    }
    if (cParamHubBoolDriver* assign = static_cast<cZoneInputCrossBackend*>(mInputCross.at(z))->assignSwitchDriver())
      assign->setValue(RoutingState.at(k));
  }
}

void cInputChannelBackend::LinkDirectOut(bool remove) {
  // LinkKeyed takes the opposite sense to remove: true makes the link.
  if (mUnitManager) mUnitManager->LinkKeyed(nInputChainRows::DIRECT_OUTPUT, mChannel, !remove);
  if (isStereoLHS()) LinkDirectOutToPartner(false);
}

// A left half's level also goes to its right half's direct output (one way).
void cInputChannelBackend::LinkDirectOutToPartner(bool remove) {
  cParamHub* hub = mUnitManager ? mUnitManager->KeyedHub(nInputChainRows::DIRECT_OUTPUT, mChannel) : nullptr;
  if (hub == nullptr) return;
  cSyscallLocker lock;
  // The right half is the next channel up. The path is kept in a local so that its text outlives
  // the call that uses it.
  const QByteArray partner = cUnitNaming::PathOf(mUnitManager, nObjectNames::INPUT_DIRECT_OUTPUT, mChannel + 1);
  hub->LinkParamTo(sDirectOutputRows::METHOD_TRIM, partner.constData(), remove);
}

// The pairing of the left half. A channel that is already connected links its objects again at
// once, which brings in the stereo image for a new pair; one not yet connected leaves that to
// becameVisible.
void cInputChannelBackend::SetStereoLHS(bool lhs) {
  if (lhs == mStereoLHS) return;
  mStereoLHS = lhs;
  if (mChannelConnectionCompleted) {
    mLinksRequested = true;
    if (!isStereoRHS()) LinkInputObjects();
  }
  // A new pair adds the link to the right half's direct output, and a split pair removes it.
  LinkDirectOutToPartner(!lhs);
  emit isStereoLHSChanged();
  // The source label changes between its single and pair forms with the pairing, as does the
  // numbered name below.
  emit sourceStringChanged();
  emit nameChanged();
}

void cInputChannelBackend::SetStereoRHS(bool rhs) {
  if (rhs == mStereoRHS) return;
  mStereoRHS = rhs;
  if (rhs) {
    // The channel's own direct output link goes, so that the left half's level is what drives this
    // output.
    LinkDirectOut(true);
    mLinksRequested = true;
    mChannelConnectionCompleted = true;  // the left half drives it from now on
  } else {
    if (mLinksRequested) {
      // The mixer hub is shared by the channels, so just this channel's fader, mute and group rows
      // are linked again.
      if (cParamHub* mixer = mUnitManager ? mUnitManager->Hub(cUnitMirror::MIXER_HUB) : nullptr) {
        cSyscallLocker lock;
        mixer->LinkParam(MIXER_FADER_BASE + mChannel);
        mixer->LinkParam(MIXER_MUTE_BASE + mChannel);
        // Memberships lie in runs of GROUPS per channel: with 32 groups, channel 3 and group 2
        // give 3 * 32 + 2 = 98 past the base.
        for (int g = 0; g < GROUPS; ++g) mixer->LinkParam(GROUP_MEMBER_BASE + mChannel * GROUPS + g);
      }
    }
    LinkDirectOut(false);
    // Set before linking so that a later becameVisible does not link the channel a second time.
    mLinksRequested = true;
    LinkInputObjects();
  }
  emit isStereoRHSChanged();
}

void cInputChannelBackend::pasteMultiple(const QString& text) {
  QStringList names;
  // Blank lines, and lines of spaces alone, do not use up a channel: "Vox", an empty line and "
  // Bass " pasted at channel 4 name channel 4 Vox and channel 5 Bass. Trimming also removes the
  // carriage return of Windows line ends.
  for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) names.append(trimmed);
  }
  const int inputs = mUnitManager ? mUnitManager->unitNumberOfInputs() : 0;
  // Names beyond the last input are dropped. Without a unit the count is 0, so the loop body may
  // use mUnitManager unchecked.
  for (int k = 0; k < names.size() && mChannel + k < inputs; ++k) {
    auto* target = qobject_cast<cInputChannelBackend*>(mUnitManager->inputs()->inputChannelBackend(mChannel + k));
    if (target && target->mName) target->mName->setValue(names.at(k).left(NAME_CHARACTERS));
  }
}

void cInputChannelBackend::initialLinksCompletedSlot() {
  // Set before the signal so that its handlers read the new state. From here on SetStereoLHS links
  // the channel again by itself when the pairing changes.
  mChannelConnectionCompleted = true;
  emit channelConnectionCompletedChanged();
  if (mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(mChannel);
}

QString cInputChannelBackend::AudioSourceLabel(const sAudioSource& source, bool stereo) {
  const char* mono = nullptr;
  const char* pair = nullptr;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE:
      mono = "Local Input %1", pair = "Local Input %1/%2";
      break;
    case AUDIO_SOURCE_NONE:
      return QStringLiteral("Unassigned");
    case AUDIO_SOURCE_SERIAL_IO:
      mono = "Playback %1", pair = "Playback %1/%2";
      break;
    case AUDIO_SOURCE_MONITOR_SIG_GEN:
      // Both forms share one pointer on purpose: the comparison at the end of the method sees this
      // and fills in a single number even for a stereo channel.
      mono = pair = "Sig Gen %1";
      break;
    case AUDIO_SOURCE_EXPANDER_AEC:
      mono = "AEC %1", pair = "AEC %1/%2";
      break;
    case AUDIO_SOURCE_PORT_B:
      mono = "I/O Port Input %1", pair = "I/O Port Input %1/%2";
      break;
    case AUDIO_SOURCE_EXPANSION_PORT:
      mono = "Orvix Input %1", pair = "Orvix Input %1/%2";
      break;
    case AUDIO_SOURCE_ZONE_OUTPUT:
      mono = "Zone %1", pair = "Zone %1/%2";
      break;
    case AUDIO_SOURCE_EXPANDER_FBA:
      mono = "FBS %1", pair = "FBS %1/%2";
      break;
    default:
      return QString();
  }
  const int number = source.mSourceNumber;
  QString text = QString::fromLatin1(stereo ? pair : mono).arg(number + 1);
  // For a stereo local source number 2 the line above yields "Local Input 3/%2" and this one
  // "Local Input 3/4".
  return stereo && pair != mono ? text.arg(number + 2) : text;
}

QString cInputChannelBackend::DisabledSourceLabel(const sAudioSource& source, bool stereo) {
  int n = 0;
  QString name;
  if (source.mSourceType == AUDIO_SOURCE_EXPANDER_AEC) {
    // Four source numbers share one AEC: number 5 gives 5 / 4 = 1, shown as "AEC 2 (Disabled)", or
    // "AEC 2/3 (Disabled)" in stereo.
    n = source.mSourceNumber / 4;
    name = QStringLiteral("AEC");
  } else if (source.mSourceType == AUDIO_SOURCE_EXPANDER_FBA) {
    // Two source numbers share one label, and numbers above 23 are first moved down by 16: number
    // 26 becomes 10, then 5, shown as "FBS 6 (Disabled)".
    n = (source.mSourceNumber > 23 ? source.mSourceNumber - 16 : source.mSourceNumber) / 2;
    name = QStringLiteral("FBS");
  } else {
    return QString();
  }
  if (stereo) return QStringLiteral("%1 %2/%3 (Disabled)").arg(name).arg(n + 1).arg(n + 2);
  return QStringLiteral("%1 %2 (Disabled)").arg(name).arg(n + 1);
}

QString cInputChannelBackend::sourceString() const {
  bool stereo = isStereoLHS();
  if (mSource.mSourceType == AUDIO_SOURCE_ZONE_OUTPUT) {
    // A zone's stereo state, not the channel's.
    const cStrovelMixerConfigurationDiscovery* mirror = mUnitManager ? mUnitManager->MixerConfiguration() : nullptr;
    // A mono channel fed by zone 2, the left half of a pair, therefore reads "Zone 3/4". Without
    // the mirror the single form is used.
    stereo = mirror && mirror->ZoneIsStereoLeft(mSource.mSourceNumber);
  }
  return AudioSourceLabel(mSource, stereo);
}

void cInputChannelBackend::SetSource(int sourceType, int sourceNumber) {
  SetSourceShared(AudioSource(eAudioSourceType(sourceType), UWORD(sourceNumber)));
}

void cInputChannelBackend::SetSourceFromChannelMapper() {
  const cChannelMapperManager* mapper = mUnitManager ? mUnitManager->ChannelMapperManager() : nullptr;
  // Without a mapper the channel keeps the source it has.
  if (mapper == nullptr) return;
  SetSourceShared(mapper->GetSourceForPatch(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, UWORD(mChannel)));
}

int cInputChannelBackend::SourceInputType(const sAudioSource& source) const {
  const cChannelStatusBackend* status = mUnitManager ? mUnitManager->ChannelStatusBackend() : nullptr;
  return status ? status->SourceInputType(source) : 0;
}

bool cInputChannelBackend::micPreActive() const {
  const int type = SourceInputType(mSource);
  return type == 2 || type == 3;
}

bool cInputChannelBackend::isAES() const { return SourceInputType(mSource) == 1; }

void cInputChannelBackend::HandleMicPreLinks() {
  if (!mMicPre) return;
  if (micPreActive()) {
    const ULONG type = mSource.mSourceType;
    const UWORD number = mSource.mSourceNumber;
    const int micPres = mUnitManager ? mUnitManager->unitNumberOfMicPres() : 0;
    const char* format = nullptr;
    // The count is 0 without a unit, so no local socket passes then.
    if (type == AUDIO_SOURCE_UNIT_ANALOGUE && number < micPres)
      format = nObjectNames::UNIT_ANALOGUE_INPUT;
    else if (type == AUDIO_SOURCE_PORT_B && number <= LAST_SOCKET)
      format = nObjectNames::PORT_B_ANALOGUE_INPUT;
    else if (type == AUDIO_SOURCE_EXPANSION_PORT && number <= LAST_SOCKET)
      format = nObjectNames::ORVIX_ANALOGUE_INPUT;
    if (format) {
      const QByteArray socket = cUnitNaming::PathOf(mUnitManager, format, number);
      cSyscallLocker lock;
      mMicPre->LinkTo(socket.constData());
      return;
    }
    // The input type asks for a mic pre but the source has no socket in range; control goes on to
    // the unlinking below.
    ERR_TRACE("Invalid channel source requesting mic pre links %d", int(type));
  }
  cSyscallLocker lock;
  // Detaches the hub from the previous socket, so the channel's mic pre controls no longer act on
  // an input it has left.
  mMicPre->LinkTo(nullptr);
}

bool cInputChannelBackend::LinkDigitalInput(const sAudioSource& source, bool remove) {
  const char* format = DigitalInputFormat(source.mSourceType);
  if (!format) return false;
  // Sources 6 and 7 both give digital input 3, so two channels fed from that pair share one
  // converter bypass.
  const QByteArray input = cUnitNaming::PathOf(mUnitManager, format, source.mSourceNumber / 2);
  cSyscallLocker lock;
  mSRCBypassHub->LinkToObject(remove ? nullptr : input.constData());
  // True means that the source type has a digital input object, not that the unit has answered.
  return true;
}

// The order matters: the old digital link is removed while mSource still names the old source,
// then the new source is stored, because HandleMicPreLinks reads it from there, and last a digital
// source gets its link.
void cInputChannelBackend::SetSourceShared(const sAudioSource& source) {
  if (mDigitalLinksActive) {
    if (!LinkDigitalInput(mSource, true))
      ERR_TRACE("Invalid channel source requesting digital input links %d", int(mSource.mSourceType));
    mDigitalLinksActive = false;
  }
  // The argument may be mSource itself, as audioSourceInputTypesChangedSlot passes it, so mSource
  // must not be cleared before this assignment.
  mSource = source;
  HandleMicPreLinks();
  if (SourceInputType(source) == 1) {
    mDigitalLinksActive = LinkDigitalInput(source, false);
    if (!mDigitalLinksActive)
      ERR_TRACE("Invalid channel source requesting digital input links %d", int(source.mSourceType));
  }
  // Sent once the source and its links are settled, and even for an unchanged source, because its
  // input type may be what changed.
  emit sourceStringChanged();
  emit micPreActiveChanged();
  emit isAESChanged();
}

void cInputChannelBackend::audioSourceInputTypesChangedSlot() {
  // These two source types have both an analogue and a digital input object, so a new input type
  // can mean swapping the mic pre link for the digital one or back. Running the same source
  // through again does that.
  if (mSource.mSourceType == AUDIO_SOURCE_PORT_B || mSource.mSourceType == AUDIO_SOURCE_EXPANSION_PORT)
    SetSourceShared(mSource);
}

void cInputChannelBackend::NotifyInsertsChanged() {
  emit insertsChanged();
  // A left half's labels may cover both halves, so a change on the right one is passed on to it.
  if (isStereoRHS() && mPartner) emit mPartner->insertsChanged();
}
