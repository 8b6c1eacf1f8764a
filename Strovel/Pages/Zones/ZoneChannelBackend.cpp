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
#include "ZoneExpanderCrossBackend.h"
#include "ObjectNames.h"

namespace {

QByteArray Repeater(const cUnitMirror* unit) {
  return cUnitNaming::LocalNameOf(unit, cUnitMirror::METER_REPEATER_NAME);
}

const cStrovelMixerConfigurationDiscovery* Mirror(const cUnitMirror* unit) {
  return unit ? unit->MixerConfiguration() : nullptr;
}

const char* const METER_NAMES[cZoneChannelBackend::METERS] = {"PostExtIn", "PostMatrix",   "PostPEQ", "PostComp",
                                                               "PostFader", "PostLimiter", "PostGeq"};
const int METER_BASES[cZoneChannelBackend::METERS] = {4744, 4808, 4872, 5000, 5064, 5128, 4936};
const GAIN METER_BOTTOM = GAIN(0xD000);
const GAIN GR_METER_BOTTOM = GAIN(0xE700);
const GAIN METER_ATTACK = 0x7FFF;
const GAIN METER_DECAY = GAIN(0xFD00);
const VX_NET_DATA_SCALE DELAY_AMOUNT = 4096;
const VX_NET_DATA_SCALE DELAY_BYPASS = 4097;

int Method(int index) { return PARAMETER_BASE + index; }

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
  const int z = zoneNumber();
  const QString name = way < 0 ? QString::asprintf("SV Zone Limiter Inter Hub %d", z + 1)
                               : QString::asprintf("SV ZoneXOver Limiter Inter Hub %d %d", z + 1, way + 1);
  mHub.reset(new cParamHub(cUnitNaming::LocalNameOf(unitManager, name).constData(), nullptr, HUB_PARAMETERS));
  mThreshold = mHub->CCDriverForParam(Method(0), 27648, 37376, false, false);
  mAttack = mHub->CCDriverForParam(Method(1), 9545, 33376, false, false);
  mRelease = mHub->CCDriverForParam(Method(2), 27996, 35747, false, false);
  mBypass = mHub->BoolDriverForParam(Method(3), false);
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

bool cLimiterBackend::HasRightHand() const {
  if (mZone == nullptr || !mZone->isStereoLHS()) return false;
  return !(mWay == 0 && mZone->xoverMonoSub());
}

void cLimiterBackend::RecreateLinks() {
  const int z = zoneNumber();
  const cStrovelMixerConfigurationDiscovery* mirror = Mirror(mUnitManager);
  const int mixes = mUnitManager ? mUnitManager->unitNumberOfMixes() : 0;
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
    const int rightOffset = mWay < 0 ? 1 : std::max(1, mZone ? mZone->numberOfXOvers() : 1);
    const QByteArray repeater = Repeater(mUnitManager);
    for (const sMeter& m : meters) {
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
  if (mWay < 0) {
    if (z < zones && !(mZone && mZone->isStereoRHS()))
      mHub->LinkToObject(
          cUnitNaming::PathOf(mUnitManager, QString::asprintf(nObjectNames::ZONE_LIMITER_INTERMEDIATE, z + 1)));
    cParamHub* mixer = mUnitManager ? mUnitManager->Hub(cUnitMirror::MIXER_HUB) : nullptr;
    if (mixer) mFader = mixer->CCDriverForParam(sMixerRows::Of(sMixerRows::ZONE_GAIN, z), nMixer::FADER_MINIMUM, nMixer::FADER_MAXIMUM, true);
  } else if (mZone && mWay < mZone->numberOfXOvers() && z < zones) {
    mHub->LinkToObject(
        cUnitNaming::PathOf(mUnitManager,
                             QString::asprintf("Limiter, XOver %02d Way %02d - Intermediate", z + 1, mWay + 1)),
        true);
    if (cParamHub* levels = mZone->XOverLevelsHub()) {
      mFader = levels->CCDriverForParam(cZoneChannelBackend::XOVER_LEVEL + mWay, nMixer::FADER_MINIMUM,
                                        nMixer::FADER_MAXIMUM, true);
      mPolarity = levels->BoolDriverForParam(cZoneChannelBackend::XOVER_POLARITY + mWay, false);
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
  if (partner) {
    mPartner = partner;
    partner->mPartner = this;
  }
  mPEQInterface.reset(new cPEQBandDriverInterface(nullptr, unitManager, cPEQBandDriverInterface::KIND_ZONE, zone, -1));

  cParamHub* mixer = unitManager ? unitManager->Hub(cUnitMirror::MIXER_HUB) : nullptr;
  if (mixer) {
    mFader = mixer->CCDriverForParam(sMixerRows::Of(sMixerRows::ZONE_GAIN, zone), nMixer::FADER_MINIMUM, nMixer::FADER_MAXIMUM, true);
    mMute = mixer->BoolDriverForParam(sMixerRows::Of(sMixerRows::ZONE_MUTE, zone));
    mTotalGain = mixer->CCDriverForParam(sMixerRows::Of(sMixerRows::TOTAL_ZONE_GAIN, zone), 0, 0xFFFF, false);
    mBalance = mixer->BalanceDriverForParam(sMixerRows::Of(sMixerRows::ZONE_BALANCE, zone));
  } else {
    mFader = InertDriver<cParamHubCCDriver>(this, UWORD(nMixer::FADER_MINIMUM), UWORD(nMixer::FADER_MAXIMUM), true, false);
    mMute = InertDriver<cParamHubBoolDriver>(this, false);
    mTotalGain = InertDriver<cParamHubCCDriver>(this, UWORD(0), UWORD(0xFFFF), false, false);
    mBalance = InertDriver<cParamHubCCDriver>(this, UWORD(0), UWORD(74), false, false);
  }
  if (cParamHub* names = unitManager ? unitManager->Hub(cUnitMirror::ZONE_NAMES_HUB) : nullptr) {
    mColourIndex = names->UBYTEDriverForParam(COLOUR_BASE + zone);
    mName = names->StringDriverForParam(NAME_BASE + zone);
  } else {
    mColourIndex = InertDriver<cParamHubUBYTEDriver>(this);
    mName = InertDriver<cParamHubStringDriver>(this);
  }
  connect(mColourIndex, &cParamHubUBYTEDriver::valueChanged, this, &cZoneChannelBackend::colourChangedSlot);
  connect(mName, &cParamHubStringDriver::valueChanged, this, &cZoneChannelBackend::nameChangedSlot);

  mDelayHub.reset(new cParamHub(
      cUnitNaming::LocalNameOf(unitManager, QString::asprintf("SV Zone Delay %02d", zone + 1)).constData(), nullptr,
      2));
  mDelayValue = mDelayHub->CCDriverForParam(DELAY_AMOUNT, 0, 0xFFFF, false);
  mDelayBypass = mDelayHub->BoolDriverForParam(DELAY_BYPASS);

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
  for (int w = -1; w < WAYS; ++w) mLimiters[w + 1].reset(new cLimiterBackend(unitManager, this, w));
  mNoMeter = new cMeterHandle(this, sHandleRow::Meter(-1, METER_BOTTOM, 0));

  if (mixer)
    for (int g = 0; g < GROUPS; ++g) {
      mGroups[g] = mixer->BoolDriverForParam(sMixerRows::InGroup(sMixerRows::ZONE_IN_GROUP, zone, g));
      if (mGroups[g])
        connect(mGroups[g], &cParamHubBoolDriver::valueChanged, this, &cZoneChannelBackend::groupGainSummaryChanged);
    }
  mXOverLevelsHub.reset(new cParamHub(
      cUnitNaming::LocalNameOf(unitManager, QString::asprintf("SV XOver Levels %02d", zone + 1)).constData(),
      cUnitNaming::PathOf(unitManager, QString::asprintf(nObjectNames::ZONE_XOVER_LEVELS, zone + 1)).constData(),
      XOVER_LEVELS_PARAMETERS));
  for (int w = 0; w < 3; ++w) {
    mXOverLevelsHub->CCDriverForParam(XOVER_LEVEL + w, nMixer::FADER_MINIMUM, nMixer::FADER_MAXIMUM, true);
    mXOverLevelsHub->BoolDriverForParam(XOVER_POLARITY + w);
    mXOverLevelsHub->BoolDriverForParam(XOVER_LINK + w);
  }
  if (cParamHub* mixMixer = unitManager ? unitManager->Hub(cUnitMirror::MIX_MIXER_HUB) : nullptr) {
    mRoomCombined = mixMixer->FixedUBYTEListDriverForParam(ROOM_COMBINED_BASE + zone, 2);
    if (mRoomCombined)
      connect(mRoomCombined, &cParamHubMultiValDriver::valueChanged, this, &cZoneChannelBackend::roomCombinedChanged);
  }
}

// Members go in reverse order: limiters, compressor, selector and hubs leave the network,
// meters with their net objects as children.
cZoneChannelBackend::~cZoneChannelBackend() = default;

QObject* cZoneChannelBackend::unitManager() const { return mUnitManager; }

cMeterHandle* cZoneChannelBackend::rhsMeterDriver() const {
  return mIsStereoLHS && mPartner ? mPartner->meterPostFaderDriver() : mNoMeter;
}

cParamHubBoolDriver* cZoneChannelBackend::GroupDriver(int group) const {
  return group >= 0 && group < GROUPS ? mGroups[group] : nullptr;
}

cCompressorBackend* cZoneChannelBackend::compressorBackend() const { return mCompressor.get(); }

cLimiterBackend* cZoneChannelBackend::LimiterBackend(int way) const {
  return way >= -1 && way < WAYS ? mLimiters[way + 1].get() : nullptr;
}

QColor cZoneChannelBackend::colour() const { return cTextChecks::colourForIndex(UBYTE(colourIndex())); }

int cZoneChannelBackend::colourIndex() const { return mColourIndex ? mColourIndex->value() : 0; }

void cZoneChannelBackend::setColourIndex(int index) {
  if (mColourIndex) mColourIndex->setValue(UBYTE(index));
}

QString cZoneChannelBackend::name() const { return mName ? mName->value() : QString(); }

void cZoneChannelBackend::setName(const QString& name) {
  if (mName) mName->setValue(name.left(NAME_CHARACTERS));
}

QString cZoneChannelBackend::numberedName() const {
  if (mIsStereoRHS && mPartner) return mPartner->numberedName();
  if (mIsStereoLHS) return QStringLiteral("%1/%2: %3").arg(mZone + 1).arg(mZone + 2).arg(name());
  return QStringLiteral("%1: %2").arg(mZone + 1).arg(name());
}

bool cZoneChannelBackend::isRoomCombined() const {
  const QList<int> value = mRoomCombined ? mRoomCombined->value() : QList<int>();
  return !value.isEmpty() && UBYTEToBool(UBYTE(value.at(0)));
}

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

void cZoneChannelBackend::initialLinksCompletedSlot() {
  mChannelConnectionCompleted = true;
  emit channelConnectionCompletedChanged();
}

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

void cZoneChannelBackend::LinkZoneObjects() {
  mPEQInterface->LinkToChannel();
  {
    cSyscallLocker lock;
    mDelayHub->LinkToObject(
        cUnitNaming::PathOf(mUnitManager, QString::asprintf(nObjectNames::ZONE_DELAY_INTERMEDIATE, mZone + 1))
            .constData());
  }
  if (mCompressor) mCompressor->LinkHubs();
  for (auto& limiter : mLimiters)
    if (limiter) limiter->RecreateLinks();
  // The input and zone crosspoints join once the zone's crosspoint lists exist.
  if (mUnitManager)
    for (int r = 0; r < mUnitManager->unitNumberOfExpanderReturns(); ++r)
      if (auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(mUnitManager->zones()->zoneExpanderCrossBackend(mZone, r)))
        crosspoint->ResetAndCreateAdditionalDrivers();
}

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
  if (mZoneExists && mChannelConnectionCompleted && !mIsStereoRHS) LinkZoneObjects();
  if (oldWays != ways) emit xOversChanged();
  if (oldMonoSub != monoSub) emit xOverMonoSubChanged();
  InvalidateOutputs();
  emit outputChangedSignal();
  if (lhsChanged) emit isStereoLHSChanged();
  if (rhsChanged) emit isStereoRHSChanged();
  emit nameChanged();
  if (mIsStereoRHS && mPartner) {
    mPartner->InvalidateOutputs();
    emit mPartner->outputChangedSignal();
  }
}

void cZoneChannelBackend::NotifyInsertsChanged() {
  emit insertsChanged();
  emit insertLabelsChanged();
  if (mIsStereoRHS && mPartner) {
    emit mPartner->insertsChanged();
    emit mPartner->insertLabelsChanged();
  }
}

void cZoneChannelBackend::OutputsChanged() {
  InvalidateOutputs();
  emit outputChangedSignal();
  if (mPartner) {
    mPartner->InvalidateOutputs();
    emit mPartner->outputChangedSignal();
  }
}

QStringList cZoneChannelBackend::zoneOutputs() const {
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

void cZoneChannelBackend::pasteMultiple(const QString& text) {
  QStringList parts;
  for (const QString& part : text.split(QLatin1Char('\n'))) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) parts.append(trimmed);
  }
  if (parts.isEmpty() || mUnitManager == nullptr) return;
  const int last = std::min(mZone + int(parts.size()) - 1, mUnitManager->zones()->numberOfZones() - 1);
  for (int k = mZone; k <= last; ++k)
    if (auto* zone = qobject_cast<cZoneChannelBackend*>(mUnitManager->zones()->zoneChannelBackend(k)))
      zone->setName(parts.at(k - mZone));
}
